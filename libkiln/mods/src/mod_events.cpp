/*
 * Holds one process-wide table with a list of callbacks per event index, run in the order they
 * were registered. setup_events has to size the table before register_event_callback fills it,
 * since registration doesn't check the index. reset_events drops the slots too, so sizing must
 * come first again.
 */
#include <cstdio>
#include <vector>

#include "hostos/error_handling.hpp"
#include "kiln/mod_dispatch.hpp"

namespace mods = kiln::mods;

namespace {

// Never destroyed: a game thread may still run a patched game function as the process exits.
std::vector<std::vector<mods::FunctionValue>>& event_callbacks() {
    static std::vector<std::vector<mods::FunctionValue>>& table = *new std::vector<std::vector<mods::FunctionValue>>();
    return table;
}

} // namespace

void mods::setup_events(size_t count) {
    event_callbacks().resize(count);
}

void mods::register_event_callback(size_t event_index, const FunctionValue& callback) {
    event_callbacks()[event_index].push_back(callback);
}

void mods::reset_events() {
    event_callbacks().clear();
}

size_t mods::num_registered_events() {
    return event_callbacks().size();
}

extern "C" void kiln_trigger_event(uint8_t* rdram, kiln_context* ctx, uint32_t event_index) {
    const auto& table = event_callbacks();
    if (event_index >= table.size()) {
        std::printf("Event %u triggered, but only %zu events have been registered!\n", event_index, table.size());
        hostos::error_handling::message_box("Encountered an error with loaded mods: event index out of bounds");
        hostos::error_handling::quick_exit(__FILE__, __LINE__, "kiln_trigger_event", 1);
    }
    // Put back after each callback, so the next callback and the caller both see the context as it
    // was at the trigger.
    const kiln_context saved = *ctx;
    for (const mods::FunctionValue& callback : table[event_index]) {
        std::get<kiln_func_t>(callback)(rdram, ctx);
        *ctx = saved;
    }
}
