/*
 * Drives retraces by hand on a fake clock and checks the messages they send, the VI registers and
 * the screen updates that reach a fake render context. A swap is queued with the register values
 * of its moment and reaches the renderer only when the Gfx side handles its actions, so most tests
 * queue first and deliver later through presented(). The registers and the dummy buffer toggle
 * outlive a single test, so a test sets the state it depends on or compares with what it finds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fake_clock.hpp"
#include "gfx_fixture.hpp"
#include "hostos/events.hpp"
#include "kiln/ultra_entry_points.hpp"

namespace {

using namespace std::chrono_literals;

class ViThread : public GfxTest {
protected:
    // Retraces lie on a sixty hertz grid counted from get_start(), so ten seconds in corresponds
    // to step 600.
    FakeClock clock{hostos::get_start() + 10s};

    // The swaps the VI thread queued, as the render context saw them.
    std::vector<std::string> presented() {
        // The log is static and grows with each delivery; clearing it first limits the result to
        // the swaps delivered by this call.
        FakeRenderContext::log.clear();
        handle_all();
        return FakeRenderContext::log;
    }
};

} // namespace

// Until the game status is set to Running, each retrace queues one swap of its own, alternating
// between two fixed origins.
TEST_F(ViThread, SwapsTwoDummyFramebuffersBeforeTheGameStarts) {
    osViSetEvent(rdram, vi_queue, 0x111, 1);
    // The same variable goes into each vi_retrace call, so the spacing of VI messages carries over
    // from one retrace to the next.
    uint32_t countdown = 1;
    const char* expected[] = {"update_screen 00000900", "update_screen 00026100", "update_screen 00000900",
                              "update_screen 00026100"};
    std::vector<std::string> shown;
    for (int i = 0; i < 4; i++) {
        hostos::vi_retrace(countdown);
        for (auto& line : presented()) {
            shown.push_back(line);
        }
    }
    // The toggle lives for the whole process: start from whichever buffer comes next.
    ASSERT_EQ(shown.size(), 4u);
    int offset = shown[0] == expected[0] ? 0 : 1;
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(shown[i], expected[i + offset]);
    }
    EXPECT_EQ(hostos::VI_STATUS_REG, 0x311Eu);
    EXPECT_EQ(hostos::VI_WIDTH_REG, 320u);
    EXPECT_EQ(hostos::VI_V_START_REG, 0x002501FFu);
    EXPECT_EQ(hostos::VI_H_START_REG, 0x006C02ECu);
    EXPECT_TRUE(take_messages(vi_queue).empty()) << "no VI message before the game starts";
}

TEST_F(ViThread, RetraceCountSpacesTheViMessageButNotTheAiMessage) {
    hostos::set_game_status(hostos::GameStatus::Running);
    osViSetEvent(rdram, vi_queue, 0x111, 2);
    osSetEventMesg(rdram, hostos::event_ai, ai_queue, 0x222);
    // Starting at the retrace count of 2 puts the first VI message on the second retrace, which
    // gives the pattern 0, 1, 0, 1.
    uint32_t countdown = 2;

    std::vector<size_t> vi_counts;
    std::vector<size_t> ai_counts;
    // Both queues are emptied after every retrace, so each count belongs to that retrace alone.
    for (int i = 0; i < 6; i++) {
        hostos::vi_retrace(countdown);
        vi_counts.push_back(take_messages(vi_queue).size());
        ai_counts.push_back(take_messages(ai_queue).size());
    }
    EXPECT_EQ(vi_counts, (std::vector<size_t>{0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(ai_counts, (std::vector<size_t>{1, 1, 1, 1, 1, 1}));
    EXPECT_TRUE(presented().empty()) << "no dummy swaps once the game runs";

    // Without a VI queue the retrace message stops; the audio message goes on.
    osViSetEvent(rdram, 0, 0, 1);
    // Two retraces let a countdown left from the old spacing of two run out, so a message that was
    // still being sent would show up.
    hostos::vi_retrace(countdown);
    hostos::vi_retrace(countdown);
    EXPECT_TRUE(take_messages(vi_queue).empty());
    EXPECT_EQ(take_messages(ai_queue), (std::vector<uint32_t>{0x222, 0x222}));
}

TEST_F(ViThread, RetracesFollowTheSixtyHertzGridAndSkipAStall) {
    hostos::set_game_status(hostos::GameStatus::Running);
    osSetEventMesg(rdram, hostos::event_ai, ai_queue, 0x222);
    uint32_t countdown = 1;
    // The time point of retrace k, in whole microseconds, rounded up.
    auto retrace_time = [](uint64_t k) {
        // Adding 59 before dividing by 60 rounds up: k = 2 gives 2000059 / 60 = 33334, where the
        // exact time is 33333.3. Working from the start for each k keeps rounding errors from
        // adding up.
        return hostos::get_start() + std::chrono::microseconds((k * 1'000'000 + 59) / 60);
    };

    // This first retrace brings the count in line with the fixture's clock, so the loop below
    // measures single steps only.
    hostos::vi_retrace(countdown);
    for (int i = 0; i < 5; i++) {
        // The count read before a retrace is also the index of the grid step that the retrace
        // waits for.
        uint64_t next = hostos::get_total_vis();
        hostos::vi_retrace(countdown);
        EXPECT_EQ(FakeClock::now(), retrace_time(next));
        EXPECT_EQ(hostos::get_total_vis(), next + 1) << "one retrace per grid step";
    }
    // Drops the audio messages of the retraces so far, so that the counts below cover only the
    // stall and what follows it.
    take_messages(ai_queue);

    // Held up for five seconds: one retrace at once, then the next one a grid step later.
    FakeClock::advance(5s);
    auto stalled_at = FakeClock::now();
    hostos::vi_retrace(countdown);
    // Five seconds span 300 grid steps. The clock standing still shows that the overdue retrace
    // did not wait, and the single message shows that the missed steps were not replayed.
    EXPECT_EQ(FakeClock::now(), stalled_at);
    EXPECT_EQ(take_messages(ai_queue).size(), 1u);

    hostos::vi_retrace(countdown);
    EXPECT_GT(FakeClock::now(), stalled_at);
    // A whole step is 16666.7 microseconds, rounded up to 16667. The wait may be shorter because
    // the stall need not end on a grid point.
    EXPECT_LE(FakeClock::now() - stalled_at, std::chrono::microseconds(16667));
    EXPECT_EQ(take_messages(ai_queue).size(), 1u) << "no burst of catch-up retraces";
}

TEST_F(ViThread, SwapBufferFollowsTheBlackAndRepeatLineFlags) {
    hostos::set_game_status(hostos::GameStatus::Running);
    // A mode record: h start 0x1234, origin offset 0x500.
    constexpr uint32_t mode = 0x80002000;
    // Gives each of the record's 20 words a value that names its own offset, so a register loaded
    // from the wrong word shows where it came from.
    for (uint32_t offset = 0; offset < 0x50; offset += 4) {
        kiln::guest_u32(rdram, mode + offset) = 0xA0000 + offset;
    }
    kiln::guest_u32(rdram, mode + 0x1C) = 0x1234;
    kiln::guest_u32(rdram, mode + 0x28) = 0x500;
    osViSetMode(rdram, mode);
    EXPECT_EQ(hostos::VI_STATUS_REG, 0xA0004u);
    EXPECT_EQ(hostos::VI_INTR_REG, 0xA0038u);
    EXPECT_EQ(hostos::VI_Y_SCALE_REG, 0xA002Cu);

    // A swap with black on writes 0 to the horizontal start register, and the next swap with black
    // off must bring back the mode's 0x1234.
    osViBlack(1);
    osViSwapBuffer(rdram, 0x80200000);
    EXPECT_EQ(hostos::VI_H_START_REG, 0u);
    osViBlack(0);
    osViSwapBuffer(rdram, 0x80300000);
    EXPECT_EQ(hostos::VI_H_START_REG, 0x1234u);
    // The origin is the physical address plus the mode's offset: 0x80200000 becomes 0x200000, and
    // adding 0x500 gives 0x200500.
    EXPECT_EQ(presented(), (std::vector<std::string>{"update_screen 00200500", "update_screen 00300500"}));

    // With repeat line on, the swap sets the vertical scale to 0 and leaves out the origin offset,
    // so the origin is 0x400000 and not 0x400500.
    osViRepeatLine(1);
    osViSwapBuffer(rdram, 0x80400000);
    EXPECT_EQ(hostos::VI_Y_SCALE_REG, 0u);
    EXPECT_EQ(hostos::VI_ORIGIN_REG, 0x400000u);
    osViRepeatLine(0);
    // The getter returns the guest address as it was passed to the swap, with neither the offset
    // nor the physical mapping applied.
    EXPECT_EQ(osViGetNextFramebuffer(), 0x80400000u);
}

namespace {

// A mode record whose words are `tag` plus their offset, with the given width and origin offset.
void write_mode(uint8_t* rdram, uint32_t mode, uint32_t tag, uint32_t width, uint32_t origin_offset) {
    for (uint32_t offset = 0; offset < 0x50; offset += 4) {
        kiln::guest_u32(rdram, mode + offset) = tag + offset;
    }
    // These two writes must follow the loop, which would otherwise overwrite them with tagged
    // values.
    kiln::guest_u32(rdram, mode + 0x08) = width;
    kiln::guest_u32(rdram, mode + 0x28) = origin_offset;
}

} // namespace

TEST_F(ViThread, EachSwapHandsTheRendererTheRegistersOfItsMoment) {
    hostos::set_game_status(hostos::GameStatus::Running);
    // The records are 0x100 bytes apart and 0x50 bytes long, so filling one leaves the other
    // intact.
    constexpr uint32_t narrow = 0x80002000;
    constexpr uint32_t wide = 0x80002100;
    write_mode(rdram, narrow, 0xA0000, 320, 0x280);
    write_mode(rdram, wide, 0xB0000, 640, 0x500);

    osViSetMode(rdram, narrow);
    osViSwapBuffer(rdram, 0x80200000);
    // The mode does not set the origin and timing registers: they keep what earlier tests left.
    const hostos::renderer::ViState first{0xA0004, hostos::VI_ORIGIN_REG, 320, 0xA0038, 0xA0024, hostos::VI_TIMING_REG,
                                          0xA0010, 0xA0014, 0xA0018, 0xA001C, 0xA0030, 0xA0034, 0xA0020, 0xA002C};
    // The next mode is set before the Gfx thread delivers the first swap.
    osViSetMode(rdram, wide);
    // Black is on only around the second swap and off again before delivery. A renderer that read
    // the live registers at delivery could not be relied on to see the 0 expected for that swap.
    osViBlack(1);
    osViSwapBuffer(rdram, 0x80300000);
    osViBlack(0);

    EXPECT_EQ(presented(), (std::vector<std::string>{"update_screen 00200280", "update_screen 00300500"}));
    ASSERT_EQ(FakeRenderContext::vi_states.size(), 2u);
    EXPECT_EQ(FakeRenderContext::vi_states[0], first);
    EXPECT_EQ(FakeRenderContext::vi_states[1].width, 640u);
    EXPECT_EQ(FakeRenderContext::vi_states[1].h_start, 0u) << "black at its swap";
}

// Run under ThreadSanitizer too: the Gfx thread reads only the values the swaps handed over.
TEST_F(ViThread, SwapsFromAGuestThreadWhileTheGfxThreadDelivers) {
    hostos::set_game_status(hostos::GameStatus::Running);
    constexpr uint32_t narrow = 0x80002000;
    constexpr uint32_t wide = 0x80002100;
    write_mode(rdram, narrow, 0xA0000, 320, 0x280);
    write_mode(rdram, wide, 0xB0000, 640, 0x500);
    constexpr int swaps = 400;

    // The update counter is not reset here, so progress is measured from its value at the start.
    const int start = FakeRenderContext::screen_updates;
    testing::internal::CaptureStderr();
    std::thread guest([&] {
        for (int i = 0; i < swaps; i++) {
            bool is_wide = i % 2 != 0;
            osViSetMode(rdram, is_wide ? wide : narrow);
            osViSwapBuffer(rdram, is_wide ? 0x80300000 : 0x80200000);
        }
    });
    std::thread gfx_thread([&] {
        // Waits for the number of delivered swaps rather than for the guest thread to end, since
        // swaps can still be queued after its last call.
        while (FakeRenderContext::screen_updates - start < swaps) {
            gfx.handle_next_action(std::chrono::milliseconds(10));
        }
    });
    guest.join();
    gfx_thread.join();
    testing::internal::GetCapturedStderr();

    ASSERT_EQ(FakeRenderContext::log.size(), static_cast<size_t>(swaps));
    ASSERT_EQ(FakeRenderContext::vi_states.size(), FakeRenderContext::log.size());
    for (size_t i = 0; i < FakeRenderContext::log.size(); i++) {
        // The origin identifies the mode that belongs to the swap: 0x300000 + 0x500 is the wide
        // one. A wide origin with width 320 would mean that values from two swaps were mixed.
        bool is_wide = FakeRenderContext::log[i] == "update_screen 00300500";
        EXPECT_EQ(FakeRenderContext::vi_states[i].width, is_wide ? 640u : 320u) << FakeRenderContext::log[i];
        EXPECT_EQ(FakeRenderContext::vi_states[i].status, is_wide ? 0xB0004u : 0xA0004u);
    }
}

TEST(ViSpecialFeatures, ApplyTheirBitsInOrder) {
    struct Case {
        uint32_t before;
        uint32_t features;
        uint32_t after;
    };
    // Features 0x03 from 0 ends at 0, so 0x01 sets bit 0x8 before 0x02 clears it. In the last row
    // 0x02 turns 0x3FF into 0x3F7, then 0x40 clears 0x300 and sets 0x10000, giving 0x100F7.
    const Case cases[] = {
        {0x0, 0x01, 0x8},     {0x8, 0x02, 0x0},         {0x0, 0x03, 0x0},  {0x0, 0x04, 0x4},
        {0x4, 0x08, 0x0},     {0x0, 0x10, 0x10},        {0x10, 0x20, 0x0}, {0x300, 0x40, 0x10000},
        {0x10000, 0x80, 0x0}, {0x3FF, 0x40 | 0x02, 0x100F7},
    };
    for (const Case& c : cases) {
        // Written directly so that each row starts from its own value, whatever the row before it
        // left.
        hostos::VI_STATUS_REG = c.before;
        osViSetSpecialFeatures(c.features);
        EXPECT_EQ(hostos::VI_STATUS_REG, c.after) << std::hex << "features 0x" << c.features;
    }
}

TEST_F(ViThread, WaitOneFrameReturnsAfterTheNextRetrace) {
    hostos::set_game_status(hostos::GameStatus::Running);
    uint32_t countdown = 1;
    hostos::vi_retrace(countdown);
    uint64_t before = hostos::get_total_vis();

    // Atomic because the waiter sets it while the main thread polls it.
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        kiln_context ctx{};
        wait_one_frame(rdram, &ctx);
        returned = true;
    });
    // This is real time, while retraces happen only when this test calls vi_retrace, so the waiter
    // must still be blocked afterwards.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned) << "no retrace yet";
    // The waiter may not have read the count yet: retrace until it has seen one go by.
    while (!returned) {
        hostos::vi_retrace(countdown);
        std::this_thread::yield();
    }
    waiter.join();
    EXPECT_GT(hostos::get_total_vis(), before);
}
