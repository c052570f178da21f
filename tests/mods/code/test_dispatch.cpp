// Hook and event dispatch: every function of an entry starts from the registers of the trigger,
// the caller's registers survive, and an index beyond the table ends the process.
#include <unistd.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "kiln/mod_dispatch.hpp"

namespace mods = kiln::mods;

namespace {

// Runs the same checks over event and hook dispatch by way of a table of setup, add and dispatch
// functions. Callbacks append to this shared list and alter registers and memory, so a test can
// tell which ones ran, in what state they started and what they left behind. The list has to be
// cleared before a dispatch whose calls are to be counted. The tables are process-wide too, so
// tests reset them around their own use.
std::vector<uint64_t> seen_a0;

// Each callback records the a0 it sees, then changes registers and guest memory.
template <int N>
void callback(uint8_t* rdram, kiln_context* ctx) {
    seen_a0.push_back(ctx->r4);
    // If registers carried over between callbacks, the second one would see 105 instead of 5.
    ctx->r4 += 100 * N;
    ctx->r2 = N;
    ctx->f0.u64 = N;
    // Writing at its own number shows which callback ran; the buffers of 8 bytes leave room for
    // numbers up to 7.
    rdram[N] = static_cast<uint8_t>(N);
}

struct DispatchCase {
    const char* what;
    void (*setup)(size_t count);
    void (*add)(size_t index, const mods::FunctionValue& func);
    void (*dispatch)(uint8_t* rdram, kiln_context* ctx, size_t index);
};

const DispatchCase dispatch_cases[] = {
    {"event", mods::setup_events, mods::register_event_callback,
     [](uint8_t* rdram, kiln_context* ctx, size_t index) {
         // The wrapper narrows the index to the 32 bits kiln_trigger_event is given here, so both
         // rows share one signature.
         kiln_trigger_event(rdram, ctx, static_cast<uint32_t>(index));
     }},
    {"hook", mods::setup_hooks, mods::register_hook, mods::run_hook},
};

} // namespace

TEST(ModDispatch, CallbacksSeeTheTriggerRegistersAndTheCallerKeepsItsOwn) {
    for (const DispatchCase& c : dispatch_cases) {
        mods::reset_events();
        mods::reset_hooks();
        c.setup(3);
        c.add(2, callback<1>);
        c.add(2, callback<2>);
        c.add(2, callback<3>);
        // Registered on another entry: if dispatching index 2 ran it as well, a fourth value would
        // be recorded and byte 4 would become 4.
        c.add(0, callback<4>);
        seen_a0.clear();
        std::vector<uint8_t> rdram(8, 0);
        kiln_context ctx{};
        ctx.r4 = 5;
        ctx.r2 = 77;
        const kiln_context before = ctx;
        c.dispatch(rdram.data(), &ctx, 2);
        EXPECT_EQ(seen_a0, (std::vector<uint64_t>{5, 5, 5})) << c.what;
        EXPECT_EQ(std::memcmp(&ctx, &before, sizeof(ctx)), 0) << c.what;
        EXPECT_EQ(rdram, (std::vector<uint8_t>{0, 1, 2, 3, 0, 0, 0, 0})) << c.what << ": memory stays written";
        // The last index is in range; an empty entry does nothing.
        seen_a0.clear();
        c.dispatch(rdram.data(), &ctx, 1);
        EXPECT_TRUE(seen_a0.empty()) << c.what;
    }
    mods::reset_events();
    mods::reset_hooks();
}

TEST(ModDispatch, ResetThenSetupGivesEmptyLists) {
    mods::setup_events(2);
    mods::register_event_callback(1, callback<1>);
    mods::reset_events();
    EXPECT_EQ(mods::num_registered_events(), 0u);
    mods::setup_events(4);
    EXPECT_EQ(mods::num_registered_events(), 4u);
    seen_a0.clear();
    std::vector<uint8_t> rdram(8, 0);
    kiln_context ctx{};
    // Index 1 held a callback before the reset, so a list that survived it would record a value
    // here.
    for (uint32_t i = 0; i < 4; i++) {
        kiln_trigger_event(rdram.data(), &ctx, i);
    }
    EXPECT_TRUE(seen_a0.empty());
    mods::reset_events();
}

TEST(ModDispatchDeathTest, IndexAtTableSizeEndsTheProcess) {
    // The threadsafe style runs the test again in a new process for the child, and the statement's
    // changes to the tables stay in that child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<uint8_t> rdram(8, 0);
    kiln_context ctx{};
    EXPECT_EXIT(
        {
            mods::reset_events();
            mods::setup_events(2);
            kiln_trigger_event(rdram.data(), &ctx, 2);
        },
        testing::ExitedWithCode(1),
        "Encountered an error with loaded mods: event index out of bounds");
    // With a table of size 0, even index 0 is out of range.
    EXPECT_EXIT(
        {
            mods::reset_hooks();
            mods::setup_hooks(0);
            mods::run_hook(rdram.data(), &ctx, 0);
        },
        testing::ExitedWithCode(1), "Encountered an error with loaded mods: hook slot out of bounds");
}

TEST(ModDispatchDeathTest, OutOfRangeLinesOnStandardOutput) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<uint8_t> rdram(8, 0);
    kiln_context ctx{};
    // Standard output is sent to standard error so that the death test sees the line.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            mods::reset_events();
            mods::setup_events(2);
            kiln_trigger_event(rdram.data(), &ctx, 2);
        },
        testing::ExitedWithCode(1), "Event 2 triggered, but only 2 events have been registered!\n");
    // Index 7 with 3 slots shows that the line reports the requested index and the table size,
    // each in its own place.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            mods::reset_hooks();
            mods::setup_hooks(3);
            mods::run_hook(rdram.data(), &ctx, 7);
        },
        testing::ExitedWithCode(1), "Hook slot 7 triggered, but only 3 hook slots have been registered!\n");
}
