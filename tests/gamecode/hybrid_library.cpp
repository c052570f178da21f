// Native versions of a few game functions, for the live build's hybrid routing. Each writes a
// marker into v1.
#include <cstdint>

#include <kiln/context.hpp>

extern "C" {
void initGameData(uint8_t*, kiln_context* ctx) { ctx->r3 = 0x4B1D; }
void viSetColorMode32Bit(uint8_t*, kiln_context* ctx) { ctx->r3 = 0x4B1E; }
void skyRenderFull(uint8_t*, kiln_context* ctx) { ctx->r3 = 0x4B1F; }
}
