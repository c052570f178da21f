// The main loop, the scheduler loop and the intro, driven by messages posted to their queues
// with the guest count on a fake clock.
#include <gtest/gtest.h>

#include "patch_fixture.hpp"

namespace {

using patch_test::context;
using patch_test::Guest;

// Ends a loop when its script of messages has run out.
struct ScriptEnd {};

// Each record is a halfword holding its own type, four bytes from the next. The main loop receives
// the record's address, not the type itself.
constexpr uint32_t messages = 0x80180000; // type records: messages + 4 * type
constexpr uint32_t dl = 0x80190000;
// Also stored as the count of the last frame, so a message's elapsed time is its count minus 1000.
constexpr uint32_t last_frame = 1000;

struct Message {
    // What the receive writes to the caller's buffer: the address of a type record for the main
    // loop, a plain message number for the scheduler.
    uint32_t value;
    uint32_t count; // the guest count when it arrives
};

// Blocking receives take the script's messages in order; non-blocking ones find the queue empty.
void post(std::vector<Message> script) {
    // The position is shared so that copies of the stored callback advance one script together
    // instead of each starting over.
    auto next = std::make_shared<size_t>(0);
    doubles::on("osRecvMesg_kiln", [script, next](uint8_t* rdram, kiln_context* ctx) {
        // The third argument is the blocking flag. A non-blocking receive returns -1 and uses up
        // no message, so polling does not disturb the script.
        if (ctx->r6 != 1) {
            ctx->r2 = kiln::sign_extend(0xFFFFFFFF);
            return;
        }
        if (*next == script.size()) {
            // The exception unwinds out of a loop that would otherwise wait for more messages. A
            // function that returns by itself must get its ending message before the script runs
            // out.
            throw ScriptEnd{};
        }
        const Message& message = script[(*next)++];
        kiln::guest_u32(rdram, static_cast<uint32_t>(ctx->r5)) = message.value;
        // The clock is set before the receive returns, so the loop's next reading of the count
        // sees this message's arrival time.
        doubles::count = message.count;
        ctx->r2 = 0;
    });
}

Message of_type(uint16_t type, uint32_t count = last_frame) {
    // run_main_loop writes records for types 0 to 7, so larger types would point at memory it has
    // not set up.
    return {messages + 4 * type, count};
}

// The main loop with the game's state set for stage 5 and nothing pending, until the script ends.
void run_main_loop(const Guest& guest, std::vector<Message> script, uint32_t interval = 2, uint32_t demo = 0) {
    for (uint16_t type = 0; type < 8; type++) {
        kiln::guest_u16(guest.rdram(), messages + 4 * type) = type;
    }
    guest.word(0x80023FA8) = 5;
    // -1 here means that no stage change is requested; the stage change test writes 7 and sees the
    // word return to -1.
    guest.word(0x800240FC) = 0xFFFFFFFF;
    guest.word(0x80048298) = interval;
    // Written on each call, so a value a test stores here beforehand is replaced.
    guest.word(0x800482B0) = last_frame;
    guest.word(gamecode::patches::demo_flag) = demo;
    doubles::returns("dynGetMasterDisplayList", dl);
    // Returning the list pointer unchanged stands for drawing nothing, so the commands the main
    // loop writes itself stay next to each other.
    doubles::returns_a0("lvlRender");
    doubles::returns_a0("debmenuDraw");
    doubles::on("_Printf", patch_test::printf_double);
    post(std::move(script));
    kiln_context ctx = context();
    // The expected exit is the exhausted script. If the loop returned normally, this would fail.
    EXPECT_THROW(bossMainloop(guest.rdram(), &ctx), ScriptEnd);
}

size_t frames() {
    // Counts since the last doubles::reset, so tests with several runs reset between them.
    return doubles::calls_of("rspGfxTaskStart").size();
}

class MainLoop : public testing::Test {
protected:
    void SetUp() override {
        patch_test::register_with_runtime();
        doubles::reset();
    }
    // One guest memory per test: words left by a first run_main_loop are still there for a second
    // one unless run_main_loop sets them again.
    Guest guest;
};

TEST_F(MainLoop, RetraceTraceEvery120Retraces) {
    // Each retrace arrives 100 counts after the last frame, far below the 387937 needed, so the
    // script exercises tracing without drawing.
    std::vector<Message> script(241, of_type(1, last_frame + 100));
    run_main_loop(guest, script);
    const std::string& out = doubles::printed();
    EXPECT_NE(out.find("[trace] retrace#1 stage=-1 pending=0 demo=0 sgf=2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[trace] retrace#121 stage=-1"), std::string::npos) << out;
    EXPECT_NE(out.find("[trace] retrace#241 stage=-1"), std::string::npos) << out;
    // The trailing space matters: without it the search would also match retrace#241.
    EXPECT_EQ(out.find("[trace] retrace#2 "), std::string::npos) << out;
    EXPECT_EQ(out.find("[trace] retrace#120 "), std::string::npos) << out;
    // elapsed is the message count minus the last frame's count: 1100 - 1000 = 100.
    EXPECT_NE(out.find("[trace] skip#1 elapsed=100 interval=387937\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[trace] skip#241 elapsed=100 interval=387937\n"), std::string::npos) << out;
    EXPECT_EQ(guest.word(gamecode::patches::retrace_trace_counter), 241u);
    EXPECT_EQ(frames(), 0u);
}

TEST_F(MainLoop, AFrameIsDueAfterHalfAFrame) {
    run_main_loop(guest, {of_type(1, last_frame + 387936)});
    EXPECT_EQ(frames(), 0u);
    doubles::reset();
    // The threshold is inclusive: 387936 elapsed counts are too few and 387937 are enough. The
    // reset above drops the first run's calls from the count.
    run_main_loop(guest, {of_type(1, last_frame + 387937)});
    EXPECT_EQ(frames(), 1u);
    // The count difference wraps in 32 bits.
    doubles::reset();
    guest.word(0x800482B0) = 0xFFFFFF00;
    run_main_loop(guest, {of_type(1, 387937 - 0x100)});
    EXPECT_EQ(frames(), 0u);
}

TEST_F(MainLoop, DemoPlaybackWaitsForWholeFrames) {
    // With the demo flag set, the wait is the interval times 775874, here 1551748 counts, instead
    // of half a frame. One count less draws nothing.
    run_main_loop(guest, {of_type(1, last_frame + 2 * 775874 - 1)}, 2, 1);
    EXPECT_EQ(frames(), 0u);
    doubles::reset();
    run_main_loop(guest, {of_type(1, last_frame + 2 * 775874)}, 2, 1);
    EXPECT_EQ(frames(), 1u);
}

// Each frame done before the next retrace: every due retrace draws one.
TEST_F(MainLoop, EveryDueRetraceDrawsAFrameWhileTheLastOneIsDone) {
    const uint32_t due = last_frame + 400000;
    // Type 1 is a retrace and type 2 reports a finished frame. Each frame's completion arrives
    // before the next retrace, so all four retraces draw.
    run_main_loop(guest, {of_type(1, due), of_type(2), of_type(1, due), of_type(2), of_type(1, due), of_type(2),
                          of_type(1, due), of_type(7)});
    EXPECT_EQ(frames(), 4u);
}

TEST_F(MainLoop, PendingFramesHoldRendering) {
    const uint32_t due = last_frame + 400000;
    // The first retrace finds 4 pending, two completions bring that to 2 for the second, and one
    // more brings it to 1. The third retrace draws and returns it to 2, which holds back the last
    // two.
    run_main_loop(guest, {of_type(5), of_type(1, due), of_type(2), of_type(2), of_type(1, due), of_type(2),
                          of_type(1, due), of_type(1, due), of_type(1, due), of_type(7)});
    // Pending 4, 3, 2: held; 1: one frame, which makes it 2: held again.
    EXPECT_EQ(frames(), 1u);
}

TEST_F(MainLoop, TheMasterListStartsWithTheAnnouncement) {
    const uint32_t due = last_frame + 400000;
    run_main_loop(guest, {of_type(1, due)}, 2);
    ASSERT_EQ(frames(), 1u);
    // The fourth word follows the interval: 30 for an interval of 2, and 0 for an interval of 0 in
    // the second run below. The list closes with a full sync and an end command.
    EXPECT_EQ(guest.words(dl, 8), (std::vector<uint32_t>{0x00474C6D, 0x10000064, 0x64000009, 30, 0xE9000000, 0,
                                                         0xB8000000, 0}));
    const doubles::Call task = doubles::calls_of("rspGfxTaskStart").at(0);
    EXPECT_EQ(task.args[0], dl);
    // The end address is exclusive: eight words are 32 bytes, printed below as 80190000..80190020.
    EXPECT_EQ(task.args[1], dl + 32);
    EXPECT_EQ(task.args[2], 0u);
    EXPECT_NE(doubles::printed().find("[trace] render start\n[trace] submitting gfx task 80190000..80190020\n"),
              std::string::npos)
        << doubles::printed();

    doubles::reset();
    run_main_loop(guest, {of_type(1, due)}, 0);
    EXPECT_EQ(guest.words(dl, 4), (std::vector<uint32_t>{0x00474C6D, 0x10000064, 0x64000009, 0}));
}

TEST_F(MainLoop, AStageChangeReloadsOnceNothingIsPending) {
    doubles::on("lvlStageLoad", [&](uint8_t* rdram, kiln_context*) {
        // The second load is of the next stage; the first asks for it.
        if (kiln::guest_u32(rdram, 0x80023FA8) == 5) {
            kiln::guest_u32(rdram, 0x800240FC) = 7;
        }
    });
    run_main_loop(guest, {of_type(1, last_frame + 400000), of_type(3)});
    EXPECT_EQ(doubles::calls_of("lvlStageLoad").size(), 2u);
    EXPECT_EQ(doubles::calls_of("lvlStageLoad").at(1).args[0], 7u);
    EXPECT_EQ(guest.word(0x800240FC), 0xFFFFFFFFu);
    // The retrace was due by its count, but the requested stage change leaves no frame drawn.
    EXPECT_EQ(frames(), 0u);
}

TEST_F(MainLoop, StageStartFromTheCommandLineTokens) {
    // "-level_" picks the stage, "-hard" the difficulty, "-ma" the stage memory in KiB (the product
    // wraps in 32 bits, as the game's code computes it).
    constexpr uint32_t level = 0x801B0000, hard = 0x801B0010, ma = 0x801B0020;
    guest.write_string(level, "21");
    guest.write_string(hard, "2");
    // 4194305 * 1024 = 2^32 + 1024, which leaves 1024 in 32 bits.
    guest.write_string(ma, "4194305");
    doubles::on("tokenFind", [](uint8_t* rdram, kiln_context* ctx) {
        std::string token;
        for (uint32_t p = static_cast<uint32_t>(ctx->r5); kiln::guest_u8(rdram, p) != 0; p++) {
            token += static_cast<char>(kiln::guest_u8(rdram, p));
        }
        // Returns the guest address of the token's value, or 0 when the token was not given.
        // Addresses are sign-extended as they would be in a guest register.
        ctx->r2 = kiln::sign_extend(token == "-level_" ? level : token == "-hard" ? hard : token == "-ma" ? ma : 0);
    });
    // With no messages the loop ends at its first blocking receive, so what follows comes from
    // startup alone. Stage 21 replaces the 5 that run_main_loop stores.
    run_main_loop(guest, {});
    EXPECT_EQ(guest.word(0x80023FA8), 21u);
    EXPECT_EQ(doubles::calls_of("set_solo_and_ptr_briefing").at(0).args[0], 21u);
    EXPECT_EQ(doubles::calls_of("lvlSetSelectedDifficulty").at(0).args[0], 2u);
    // The second call is the one that carries the command line's difficulty.
    EXPECT_EQ(doubles::calls_of("set_selected_difficulty").at(1).args[0], 2u);
    EXPECT_EQ(guest.word(0x80023FB0), 1024u);
    EXPECT_EQ(doubles::calls_of("memaReset").at(0).args[1], 1024u);
    EXPECT_EQ(doubles::calls_of("lvlStageLoad").at(0).args[0], 21u);
}

TEST(SchedulerLoop, TracesAllButMostRetraces) {
    patch_test::register_with_runtime();
    Guest guest;
    doubles::reset();
    doubles::on("_Printf", patch_test::printf_double);
    constexpr uint32_t scheduler = 0x801A0000;
    guest.word(scheduler + 0xC8) = 0xAB;
    guest.word(scheduler + 0xCC) = 0xCD;
    guest.word(scheduler + 0xBC) = 0xEF;
    // With the next entry this makes 240 messages of 666, which print a single line between them;
    // the other four messages print one line each.
    std::vector<Message> script(239, Message{666, 0});
    script.push_back({666, 0});
    script.push_back({667, 0});
    script.push_back({668, 0});
    script.push_back({12, 0});
    // Message 669 ends the loop, so __scMain returns normally before the script is exhausted and
    // no ScriptEnd is thrown.
    script.push_back({669, 0});
    post(script);
    kiln_context ctx = context({scheduler});
    __scMain(guest.rdram(), &ctx);
    EXPECT_EQ(doubles::printed(), "[sc] msg=666 rsp=000000AB rdp=000000CD gfxq=000000EF\n"
                                  "[sc] msg=667 rsp=000000AB rdp=000000CD gfxq=000000EF\n"
                                  "[sc] msg=668 rsp=000000AB rdp=000000CD gfxq=000000EF\n"
                                  "[sc] msg=12 rsp=000000AB rdp=000000CD gfxq=000000EF\n"
                                  "[sc] msg=669 rsp=000000AB rdp=000000CD gfxq=000000EF\n");
    EXPECT_EQ(doubles::calls_of("__scHandleRetrace").size(), 240u);
    EXPECT_EQ(doubles::calls_of("__scHandleRSP").size(), 1u);
    EXPECT_EQ(doubles::calls_of("__scHandleRDP").size(), 1u);
    EXPECT_EQ(doubles::calls_of("__scHandleRSP").at(0).args[0], scheduler);
    // All messages count, including the one that ends the loop: 240 + 4 = 244.
    EXPECT_EQ(guest.word(gamecode::patches::scheduler_message_counter), 244u);
    // The function must give back its stack frame on the way out.
    EXPECT_EQ(ctx.r29, kiln::sign_extend(patch_test::stack_top));
}

TEST(IntroSequence, StagesOutsideTheTableOnlyWait) {
    Guest guest;
    doubles::reset();
    kiln::guest_u8(guest.rdram(), 0x8002A5D4) = 9;
    guest.word(0x800482B4) = 1;
    guest.word(0x80048298) = 2;
    // Each reading of the count moves the clock on by 400000. The second reading satisfies the
    // wait of one frame, since (400000 + 387937) / 775875 = 1; hence two osGetCount_kiln calls.
    doubles::count_step = 400000;
    kiln_context ctx = context({dl});
    renderGunbarrelEyeIntroSequence(guest.rdram(), &ctx);
    EXPECT_EQ(patch_test::v0(ctx), dl);
    // The returned pointer equals the one passed in, and no commands were written behind it.
    EXPECT_EQ(guest.words(dl, 4), std::vector<uint32_t>(4, 0));
    EXPECT_EQ(doubles::call_names(),
              (std::vector<std::string>{"osGetCount_kiln", "osGetCount_kiln", "updateFrameCounters"}));
    // The wait word is reloaded from the interval at 0x80048298, which was set to 2 above.
    EXPECT_EQ(guest.word(0x800482B4), 2u);
    EXPECT_EQ(guest.word(0x8002A5D0), 1u);
}

TEST(IntroSequence, TheBarrelMovesUntilItLeavesStage2) {
    Guest guest;
    doubles::reset();
    doubles::returns_a0("manipulateGunbarrelAndLogoMatrices");
    kiln::guest_u8(guest.rdram(), 0x8002A5D4) = 2;
    guest.set_float(0x80069374, 100.0f);
    kiln::guest_u16(guest.rdram(), 0x80069384) = 0xFFFF; // A < 0
    kiln_context ctx = context({dl});
    renderGunbarrelEyeIntroSequence(guest.rdram(), &ctx);
    // One step moves the barrel by 6, and the second coordinate mirrors it: 100 + 6 and 100 - 6.
    EXPECT_EQ(guest.get_float(0x80069374), 106.0f);
    EXPECT_EQ(guest.get_float(0x8006937C), 94.0f);
    // 0xFFFF is -1 as a signed halfword; a negative value restarts at 200. The next call leaves
    // 194, a step of 6.
    EXPECT_EQ(kiln::guest_u16(guest.rdram(), 0x80069384), 200);
    // No count is read and no frame counter updated, so stage 2 is not paced.
    EXPECT_EQ(doubles::call_names(), std::vector<std::string>{"manipulateGunbarrelAndLogoMatrices"});

    guest.set_float(0x80069374, 1385.0f);
    doubles::reset();
    doubles::returns_a0("manipulateGunbarrelAndLogoMatrices");
    renderGunbarrelEyeIntroSequence(guest.rdram(), &ctx);
    EXPECT_EQ(kiln::guest_u8(guest.rdram(), 0x8002A5D4), 3);
    // Starting from 1385, the barrel is not simply moved 6 further: the stage becomes 3 and the
    // position is set to 1276.
    EXPECT_EQ(guest.get_float(0x80069374), 1276.0f);
    EXPECT_EQ(kiln::guest_u16(guest.rdram(), 0x80069384), 194);
    // Stage 3 now: the frame is paced.
    EXPECT_EQ(doubles::calls().back().name, "updateFrameCounters");
}

} // namespace
