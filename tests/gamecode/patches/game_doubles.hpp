// Recording doubles of the game functions the native patches call (strong definitions that take
// the place of the synthetic game's weak forwarders) and of the runtime functions they call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <kiln/context.hpp>

namespace doubles {

struct Call {
    std::string name;
    uint32_t args[4];
    uint32_t sp;
    float f12, f14;
};

// Every call so far, in order.
std::vector<Call>& calls();
// The calls of one function.
std::vector<Call> calls_of(const std::string& name);
// The names of all calls, in order.
std::vector<std::string> call_names();

// What a double does after recording its call; without one it sets v0 = 0.
using Behaviour = std::function<void(uint8_t* rdram, kiln_context* ctx)>;
void on(const std::string& name, Behaviour behaviour);
// v0 = value.
void returns(const std::string& name, uint32_t value);
// v0 = a0 (display-list functions that return the list unchanged).
void returns_a0(const std::string& name);

// Forgets calls and behaviours, installs the runtime doubles into the patches' runtime calls
// (kiln_puts collects its text, osGetCount_kiln reads the fake count) and sets the fake count.
void reset();

// Text written through kiln_puts since reset.
std::string& printed();
// The guest count osGetCount_kiln returns; each read advances it by `count_step`.
extern uint32_t count;
extern uint32_t count_step;

// Records a call of `name` and runs its behaviour (what every double does).
void record(const char* name, uint8_t* rdram, kiln_context* ctx);

// The double for a name (game or runtime function), or null.
kiln_func_t function(const std::string& name);
// The runtime double at a manual patch symbol address, or null.
kiln_func_t runtime_double(uint32_t address);

} // namespace doubles
