/*
 * Keeps a list of mod callbacks for each hook slot and runs them when a hooked game function
 * triggers that slot. setup_hooks must size the table before register_hook, which indexes it
 * unchecked. run_hook does check the slot, and reports one out of range before calling quick_exit.
 */
#include <cstdio>
#include <vector>

#include "hostos/error_handling.hpp"
#include "kiln/mod_dispatch.hpp"

namespace mods = kiln::mods;

namespace {

// Never destroyed: a game thread may still run a patched game function as the process exits.
std::vector<std::vector<mods::FunctionValue>>& hook_table() {
    static std::vector<std::vector<mods::FunctionValue>>& table = *new std::vector<std::vector<mods::FunctionValue>>();
    return table;
}

} // namespace

void mods::setup_hooks(size_t count) {
    hook_table().resize(count);
}

void mods::register_hook(size_t hook_slot, const FunctionValue& callback) {
    hook_table()[hook_slot].push_back(callback);
}

void mods::reset_hooks() {
    hook_table().clear();
}

size_t mods::num_registered_hook_slots() {
    return hook_table().size();
}

void mods::run_hook(uint8_t* rdram, kiln_context* ctx, size_t hook_slot) {
    const auto& table = hook_table();
    if (hook_slot >= table.size()) {
        std::printf("Hook slot %zu triggered, but only %zu hook slots have been registered!\n", hook_slot,
                    table.size());
        hostos::error_handling::message_box("Encountered an error with loaded mods: hook slot out of bounds");
        hostos::error_handling::quick_exit(__FILE__, __LINE__, "run_hook", 1);
    }
    // Every callback starts from the context as it was when the hook triggered, and the restore
    // after the last one keeps callback changes from the hooked function. Writes to rdram stay.
    const kiln_context saved = *ctx;
    for (const FunctionValue& callback : table[hook_slot]) {
        std::get<kiln_func_t>(callback)(rdram, ctx);
        *ctx = saved;
    }
}
