// The two dispatch tables that connect guest code to mod functions: events (one list of callbacks
// per global event index: the game's base events first, then each code mod's) and hooks (one
// list of functions per hook slot).
//
// The tables are sized and filled only while mods load, before any guest thread runs; the
// dispatchers read them afterwards without a lock. Every function of an entry runs with the
// registers as they were when the event was raised or the hook reached, and the caller finds
// its registers unchanged afterwards. An index beyond the table ends the process with status 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kiln/mod_handle.hpp"

namespace kiln::mods {

void setup_events(size_t count);
void register_event_callback(size_t event_index, const FunctionValue& callback);
void reset_events();
size_t num_registered_events();

void setup_hooks(size_t count);
void register_hook(size_t hook_slot, const FunctionValue& callback);
void reset_hooks();
size_t num_registered_hook_slots();

void run_hook(uint8_t* rdram, kiln_context* ctx, size_t hook_slot);

} // namespace kiln::mods

// Looked up by this name in native mod libraries.
extern "C" void kiln_trigger_event(uint8_t* rdram, kiln_context* ctx, uint32_t event_index);
