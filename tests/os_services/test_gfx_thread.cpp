/*
 * Exercises the handling of graphics work at two levels. Most cases queue actions with
 * submit_rsp_task, osViSwapBuffer or set_graphics_config, let handle_all work them off, and then
 * compare its count, the calls logged by FakeRenderContext and the messages in the guest queues.
 * The death tests instead start the real event threads in a child process, because a failing start
 * or task ends the whole process. The graphics configuration is shared by the process, so cases
 * that change it put the defaults back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <atomic>
#include <memory>
#include <thread>

#include "gfx_fixture.hpp"
#include "hostos/callbacks.hpp"
#include "hostos/gfx.hpp"
#include "kiln/rsp.hpp"

namespace {

// These cases read the scheduling trace, which is printed only on request.
const bool scheduling_trace_on = setenv("SV_TRACE_THREADS", "1", 1) == 0;

constexpr uint32_t graphics_task = 0x80003000;
constexpr uint32_t audio_task = 0x80003040;

class GfxThread : public GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        osSetEventMesg(rdram, hostos::event_sp, sp_queue, 0x5);
        osSetEventMesg(rdram, hostos::event_dp, dp_queue, 0xD);
        write_task(graphics_task, hostos::task_type_graphics, 0x80300000);
        write_task(audio_task, hostos::task_type_audio, 0x80310000);
    }

    // Clears the whole record first, so only the type and data_ptr are non-zero. data_ptr is the
    // value a test later finds in the log: 0x80300000 becomes "send_dl 80300000".
    void write_task(uint32_t address, uint32_t type, uint32_t data) {
        auto* task = kiln::guest_ptr<OSTask>(rdram, address);
        *task = {};
        task->type = type;
        task->data_ptr = data;
    }
};

} // namespace

TEST_F(GfxThread, SpCompletesBeforeTheDisplayListAndDpAfter) {
    hostos::submit_rsp_task(rdram, graphics_task);
    // The record is copied at submission: the game may reuse it at once.
    write_task(graphics_task, hostos::task_type_graphics, 0x80999999);

    // The exact text fixes both the order (SP, display list, DP) and the source: 80300000 rather
    // than 80999999 shows that the copy made at submission was used.
    testing::internal::CaptureStderr();
    EXPECT_EQ(handle_all(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[complete] SP -> mq 80001200 msg 00000005\n"
              "send_dl 80300000\n"
              "[complete] DP -> mq 80001300 msg 0000000D\n");
    EXPECT_EQ(take_messages(sp_queue), std::vector<uint32_t>{0x5});
    EXPECT_EQ(take_messages(dp_queue), std::vector<uint32_t>{0xD});
}

TEST_F(GfxThread, SwapQueuedAfterATaskIsShownAfterIt) {
    hostos::submit_rsp_task(rdram, graphics_task);
    osViSwapBuffer(rdram, 0x80200000);
    // The next framebuffer changes as soon as the swap is queued, while the current one is
    // compared only after handle_all has shown it.
    EXPECT_EQ(osViGetNextFramebuffer(), 0x80200000u);

    testing::internal::CaptureStderr();
    EXPECT_EQ(handle_all(), 2);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(FakeRenderContext::log.size(), 2u);
    EXPECT_EQ(FakeRenderContext::log[0], "send_dl 80300000");
    EXPECT_THAT(FakeRenderContext::log[1], testing::StartsWith("update_screen 002"));
    EXPECT_EQ(osViGetCurrentFramebuffer(), 0x80200000u);
    EXPECT_EQ(hostos::get_display_refresh_rate(), 144u);
    EXPECT_EQ(hostos::get_resolution_scale(), 2.0f);
}

TEST_F(GfxThread, InstantPresentStartsWithTheFirstTaskOfAGame) {
    testing::internal::CaptureStderr();
    // This task is handled before the game status is Running, so it must not enable instant
    // present. Of the two submitted afterwards only the first does, so the log holds the call
    // once, before the second send_dl.
    hostos::submit_rsp_task(rdram, graphics_task);
    handle_all();
    hostos::set_game_status(hostos::GameStatus::Running);
    hostos::submit_rsp_task(rdram, graphics_task);
    hostos::submit_rsp_task(rdram, graphics_task);
    handle_all();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(FakeRenderContext::log,
              (std::vector<std::string>{"send_dl 80300000", "enable_instant_present", "send_dl 80300000",
                                        "send_dl 80300000"}));
}

TEST_F(GfxThread, ConfigurationChangesApplyTheLatestStoredConfiguration) {
    hostos::renderer::GraphicsConfig config;
    config.msaa_option = hostos::renderer::Antialiasing::MSAA4X;
    hostos::renderer::set_graphics_config(config);
    // Storing an equal configuration still queues an action, hence the count of 2. Both are
    // handled after the second store, so the first already applies the final values (true) and the
    // second finds nothing new (false).
    hostos::renderer::set_graphics_config(config);
    EXPECT_EQ(handle_all(), 2);
    EXPECT_EQ(FakeRenderContext::config_changes, (std::vector<bool>{true, false}));
    hostos::renderer::set_graphics_config({});
    EXPECT_EQ(handle_all(), 1);
}

TEST_F(GfxThread, OtherTasksGoToTheSpTaskQueue) {
    hostos::submit_rsp_task(rdram, audio_task);
    EXPECT_EQ(handle_all(), 0);
    OSTask* task = nullptr;
    ASSERT_TRUE(hostos::take_sp_task(task, std::chrono::microseconds(0))) << "the audio task was dropped";
    // Unlike a graphics task, this one is handed over as a pointer to the guest record, not as a
    // copy, so the record must stay intact until its use.
    EXPECT_EQ(task, kiln::guest_ptr<OSTask>(rdram, audio_task));
    EXPECT_FALSE(hostos::take_sp_task(task, std::chrono::microseconds(0)));
}

TEST(TargetFramerate, FollowsTheRefreshRateSetting) {
    hostos::renderer::GraphicsConfig config;
    config.rr_manual_value = 90;
    hostos::renderer::set_graphics_config(config);
    EXPECT_EQ(hostos::get_target_framerate(30), 30u);
    config.rr_option = hostos::renderer::RefreshRate::Manual;
    hostos::renderer::set_graphics_config(config);
    EXPECT_EQ(hostos::get_target_framerate(30), 90u);
    config.rr_option = hostos::renderer::RefreshRate::Display;
    hostos::renderer::set_graphics_config(config);
    EXPECT_EQ(hostos::get_target_framerate(30), hostos::get_display_refresh_rate());
    hostos::renderer::set_graphics_config({});
}

// The menus and the settings writer set the configuration while the Gfx thread and the frame-rate
// queries read it: every read sees one whole record. Run under ThreadSanitizer too.
TEST_F(GfxThread, ConfigurationReadsSeeWholeRecordsWhileAnotherThreadSetsIt) {
    hostos::renderer::GraphicsConfig first;
    first.rr_option = hostos::renderer::RefreshRate::Manual;
    first.rr_manual_value = 90;
    first.ds_option = 1;
    // The records differ in two fields, so a mixed read, such as a manual value of 90 with
    // ds_option 2, equals neither of them.
    hostos::renderer::GraphicsConfig second = first;
    second.rr_manual_value = 120;
    second.ds_option = 2;
    // Stored before the writer starts, as the reader would otherwise count the earlier
    // configuration as torn.
    hostos::renderer::set_graphics_config(first);

    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; i++) {
            hostos::renderer::set_graphics_config(i % 2 == 0 ? second : first);
        }
        done = true;
    });
    int torn = 0;
    int unexpected_rates = 0;
    while (!done) {
        hostos::renderer::GraphicsConfig config = hostos::renderer::get_graphics_config();
        torn += config != first && config != second;
        // Both records select Manual, so the argument 30 must not come back. The rate may belong
        // to a later record than the one read above, hence the check against both values.
        uint32_t rate = hostos::get_target_framerate(30);
        unexpected_rates += rate != 90 && rate != 120;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(unexpected_rates, 0);
    hostos::renderer::set_graphics_config({});
}

// Starting the event threads for real, in a child process each.
namespace {

uint32_t next_setup_result = 0;

std::unique_ptr<hostos::renderer::RendererContext> create_fake_context(uint8_t*, hostos::renderer::WindowHandle,
                                                                      bool) {
    return std::make_unique<FakeRenderContext>(next_setup_result, hostos::renderer::GraphicsApi::Vulkan);
}

int failing_microcode(uint8_t*, uint32_t) {
    return 2;
}

kiln::rsp::MicrocodeFunction find_failing_microcode(const OSTask*) {
    return failing_microcode;
}

std::atomic<bool> microcode_done{false};

int finishing_microcode(uint8_t*, uint32_t) {
    microcode_done = true;
    return kiln::rsp::exit_reason_done;
}

kiln::rsp::MicrocodeFunction find_finishing_microcode(const OSTask*) {
    return finishing_microcode;
}

std::atomic<int> gfx_inits{0};

void count_gfx_init() {
    gfx_inits++;
}

// Registers the callbacks before init_events, as the threads started there use them. A non-zero
// setup_result makes the renderer's set-up fail.
void start_event_threads(uint8_t* rdram, uint32_t setup_result) {
    next_setup_result = setup_result;
    hostos::set_callbacks({kiln::rsp::constants_init, kiln::rsp::run_task}, {create_fake_context, nullptr}, {}, {},
                          {}, {nullptr, count_gfx_init}, {}, {});
    hostos::init_events(rdram, {});
}

} // namespace

using GfxThreadDeathTest = GfxThread;

TEST_F(GfxThreadDeathTest, RendererStartFailuresEndTheProcess) {
    // The threadsafe style runs the test binary anew in the child, so no thread of an earlier test
    // is carried into it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(start_event_threads(rdram, 2), testing::ExitedWithCode(1),
                "An error has been encountered on startup: Vulkan is not supported on this platform\\. Please "
                "select a different graphics API\\.\n(.|\n)*Failed to initialize the renderer\nExiting with exit status '1'");
    EXPECT_EXIT(start_event_threads(rdram, 4), testing::ExitedWithCode(1),
                "An error has been encountered on startup: Unable to find compatible graphics device\\.\n"
                "Please make sure your GPU drivers and your OS are up to date\\.");
    // A cause that needs no message box still ends the process, without a box.
    EXPECT_EXIT(start_event_threads(rdram, 5), testing::ExitedWithCode(1),
                testing::AllOf(testing::HasSubstr("Failed to initialize the renderer"),
                               testing::Not(testing::HasSubstr("An error has been encountered"))));
}

TEST_F(GfxThreadDeathTest, FailedSpTaskEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the expected text the first 2 is the task type and the 2 after exit_reason is the
    // microcode's result. The sleep gives the task thread time to end the process; if it does not,
    // the block returns and the test fails.
    EXPECT_EXIT(
        {
            start_event_threads(rdram, 0);
            kiln::rsp::set_callbacks({find_failing_microcode});
            hostos::submit_rsp_task(rdram, audio_task);
            std::this_thread::sleep_for(std::chrono::seconds(5));
        },
        testing::ExitedWithCode(1),
        // The VI thread's dummy swaps may show up in between.
        "RSP ucode 2 exited unexpectedly\\. exit_reason: 2\n(.|\n)*Failed to execute task type: 2\n(.|\n)*"
        "Exiting with exit status '1'\\. Function task_thread_func");
}

// The happy path, in a child process of its own: the threads start, serve and shut down.
TEST_F(GfxThreadDeathTest, EventThreadsStartServeAndJoin) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The result becomes the child's exit status and names the stage that failed: 2 for serving
    // the task and the screen, 3 for the initial callbacks, 4 for the renderer's shutdown.
    auto run = [&] {
        start_event_threads(rdram, 0);
        kiln::rsp::set_callbacks({find_finishing_microcode});
        osSetEventMesg(rdram, hostos::event_sp, sp_queue, 0x5);
        hostos::submit_rsp_task(rdram, audio_task);

        // The SP message of an audio task comes once its microcode has returned; dummy swaps
        // keep the launcher drawn.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::vector<uint32_t> sp_messages;
        while ((sp_messages.empty() || FakeRenderContext::screen_updates < 2) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            auto taken = take_messages(sp_queue);
            sp_messages.insert(sp_messages.end(), taken.begin(), taken.end());
        }
        // Comparing the whole list also rejects a second SP message, which the loop condition lets
        // through.
        if (sp_messages != std::vector<uint32_t>{0x5} || !microcode_done || FakeRenderContext::screen_updates < 2) {
            return 2;
        }
        // constants_init fills the table, so 0x5555 at entry 256 shows that this callback ran in
        // the child.
        if (gfx_inits != 1 || rspReciprocals[256] != 0x5555) {
            return 3;
        }

        // The join waits for the threads, so both calls that let them end come first, and
        // shut_down is read only after they have finished.
        hostos::quit();
        hostos::allow_graphics_shutdown();
        hostos::join_event_threads();
        return FakeRenderContext::shut_down ? 0 : 4;
    };
    EXPECT_EXIT(std::_Exit(run()), testing::ExitedWithCode(0), "");
}
