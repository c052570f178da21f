// Guest-callable helpers of the shell that the native boot and print patches call (arguments in
// the context's registers, no result register written).
#pragma once

#include <kiln/context.hpp>

extern "C" {

// Writes the low word of a1 bytes of the guest text at a0 to standard output (those that lie in
// guest memory).
void kiln_puts(uint8_t* rdram, kiln_context* ctx);
// load_overlays(rom = low word of a0, ram = a1, size = low word of a2).
void kiln_load_overlays(uint8_t* rdram, kiln_context* ctx);
// Reads a3 bytes of ROM at offset a1 into guest memory at a2; a0 (the direction) is ignored.
void boot_osPiRawStartDma(uint8_t* rdram, kiln_context* ctx);
// yield_self_1ms under the game-function signature, for the manual patch symbol table.
void yield_self_1ms_kiln(uint8_t* rdram, kiln_context* ctx);

} // extern "C"
