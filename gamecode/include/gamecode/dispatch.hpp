// Guest-address dispatch: how native code and translated code find the native code of a guest
// address once the game code is built.
//
// An address resolves, first match wins, to: an entry of the live lookup map (the cosf
// fall-through shim, native patch functions, runtime entry points, native helpers and stubs for
// the game's libultra routines), then the generated code of the section holding it. live_call
// ends the process when neither has code; live_resolver falls back to the runtime's function
// map (get_function), which ends the process itself when it has nothing either.
#pragma once

#include <cstdint>
#include <span>

#include <kiln/context.hpp>

#include "gamecode/config_ignored.hpp"

namespace gamecode {

// A guest address bound to native code.
struct AddressBinding {
    uint32_t vram;
    kiln_func_t func;
};

// The game's libultra routines that the runtime implements, by guest address (ascending).
std::span<const AddressBinding> live_shim_list();
// Game functions replaced by native patch functions.
std::span<const AddressBinding> live_override_list();

} // namespace gamecode

extern "C" {

// Builds the game code on first use, then runs the native code of `vram`. Aborts the process
// when the build failed or no code exists for the address.
void live_call(uint32_t vram, uint8_t* rdram, kiln_context* ctx);

// Writes four zero words at guest a0 (the caller's counter array).
void osDpGetCounters_stub(uint8_t* rdram, kiln_context* ctx);
// Stands for every libultra routine without a native version: v0 = 0.
void unimplemented_libultra_stub(uint8_t* rdram, kiln_context* ctx);
// The game's cosf is sinf's prologue: f12 += pi/2 (single), then the code of sinf runs.
void cosf_fallthrough_shim(uint8_t* rdram, kiln_context* ctx);

} // extern "C"

// The native function for a guest address; what translated code calls for every call it makes.
// An inert stub is reported on standard error the first time each address is resolved.
kiln_func_t live_resolver(int32_t vram);
