/*
 * Bridges guest calls to host routines: each function takes its arguments from the guest registers
 * and passes them to the runtime, for text output, overlay loading, ROM reads and a short yield.
 */
#include "gamecode/guest_helpers.hpp"

#include <cstdio>

#include <hostos/threads.hpp>
#include <kiln/bounds.hpp>
#include <kiln/memory.hpp>
#include <kiln/overlays.hpp>
#include <kiln/pi.hpp>
#include <kiln/registers.hpp>

extern "C" void kiln_puts(uint8_t* rdram, kiln_context* ctx) {
    const uint32_t address = static_cast<uint32_t>(ctx->r4);
    // A text that runs past the end of guest memory, or lies outside it, is written up to there.
    const uint32_t count = kiln::clip_to_guest_memory(address, kiln::arg_u32(ctx, 1));
    for (uint32_t i = 0; i < count; i++) {
        std::putchar(kiln::guest_u8(rdram, static_cast<uint32_t>(address + i)));
    }
}

extern "C" void kiln_load_overlays(uint8_t*, kiln_context* ctx) {
    load_overlays(kiln::arg_u32(ctx, 0), static_cast<int32_t>(ctx->r5), kiln::arg_u32(ctx, 2));
}

extern "C" void boot_osPiRawStartDma(uint8_t* rdram, kiln_context* ctx) {
    // The guest gives an offset into the ROM; adding 0x10000000, where the console's bus maps the
    // cartridge, turns 0x1000 into 0x10001000.
    kiln::do_rom_read(rdram, ctx->r6, kiln::arg_u32(ctx, 1) + 0x10000000u, kiln::arg_u32(ctx, 3));
}

extern "C" void yield_self_1ms_kiln(uint8_t* rdram, kiln_context*) {
    yield_self_1ms(rdram);
}
