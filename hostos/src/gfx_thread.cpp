#include "gfx_thread.hpp"

#include <blockingconcurrentqueue.h> // also brings its lightweight semaphore

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <variant>

#include "blocking_queue.hpp"
#include "events_internal.hpp"
#include "hostos/callbacks.hpp"
#include "hostos/controllers.hpp"
#include "hostos/error_handling.hpp"
#include "hostos/events.hpp"
#include "hostos/game_status.hpp"
#include "hostos/gfx.hpp"
#include "hostos/threads.hpp"
#include "kiln/memory.hpp"

namespace {

using Semaphore = moodycamel::LightweightSemaphore;
constexpr int semaphore_spins = 10000;

struct SpTaskAction {
    OSTask task;
};

struct SwapBuffersAction {
    uint32_t origin;
    hostos::renderer::ViState vi;
};

struct UpdateConfigAction {};

using GfxAction = std::variant<SpTaskAction, SwapBuffersAction, UpdateConfigAction>;

// Both are never destroyed: guest threads are not joined when the program ends and may still
// submit tasks and swaps while the process exits.
hostos::BlockingQueue<GfxAction>& gfx_action_queue = *new hostos::BlockingQueue<GfxAction>();
// Host pointers to guest task records; null ends the SP task thread.
hostos::BlockingQueue<OSTask*>& sp_task_queue = *new hostos::BlockingQueue<OSTask*>();

std::atomic<uint32_t> renderer_setup_result{0};
std::atomic<hostos::renderer::GraphicsApi> renderer_chosen_api{hostos::renderer::GraphicsApi::Auto};
std::atomic<uint32_t> display_refresh_rate{60};
std::atomic<float> resolution_scale{1.0f};

// Posted by the main thread when graphics may shut down.
Semaphore graphics_shutdown_ready(0, semaphore_spins);

std::thread gfx_thread;
std::thread task_thread;
std::thread vi_thread;

void gfx_thread_func(uint8_t* rdram, Semaphore* ready, hostos::renderer::WindowHandle window) {
    hostos::set_own_thread_name("Gfx Thread");
    hostos::set_native_thread_priority(1);

    hostos::renderer::GraphicsConfig config = hostos::renderer::get_graphics_config();
    auto context = hostos::renderer::create_render_context(rdram, window, config.developer_mode);
    renderer_chosen_api = context->get_chosen_api();
    if (!context->valid()) {
        renderer_setup_result = context->get_setup_result();
        ready->signal();
        return;
    }

    if (auto* gfx_init = hostos::get_events_callbacks().gfx_init_callback) {
        gfx_init();
    }
    hostos::rsp::init();
    ready->signal();

    hostos::GfxWorker worker(std::move(context), config);
    while (!hostos::has_exited()) {
        worker.handle_next_action(std::chrono::microseconds(1000));
    }
    // The render context outlives the game threads' last submissions: it ends only once the
    // main thread says graphics may shut down.
    graphics_shutdown_ready.wait();
    worker.context().shutdown();
}

void task_thread_func(uint8_t* rdram, Semaphore* ready) {
    hostos::set_own_thread_name("SP Task Thread");
    hostos::set_native_thread_priority(1);
    ready->signal();

    OSTask* task;
    while (true) {
        sp_task_queue.wait_dequeue(task);
        if (task == nullptr) {
            return;
        }
        if (!hostos::rsp::run_task(rdram, task)) {
            std::fprintf(stderr, "Failed to execute task type: %u\n", task->type);
            hostos::error_handling::quick_exit(__FILE__, __LINE__, "task_thread_func", 1);
        }
        hostos::sp_complete();
    }
}

// Why the renderer failed to start, for the message box; empty when the cause needs no box.
std::string renderer_failure_text(uint32_t setup_result, hostos::renderer::GraphicsApi api) {
    const std::string update_hint = "\nPlease make sure your GPU drivers and your OS are up to date.";
    switch (setup_result) {
        case 1:
            return "Failed to load dynamic libraries. Make sure the DLLs are next to the kiln executable.";
        case 2:
            return hostos::renderer::get_graphics_api_name(api) +
                   " is not supported on this platform. Please select a different graphics API.";
        case 3:
            return "Unable to initialize " + hostos::renderer::get_graphics_api_name(api) + "." + update_hint;
        case 4:
            return "Unable to find compatible graphics device." + update_hint;
        default:
            return {};
    }
}

[[noreturn]] void fail_renderer_start(uint32_t setup_result) {
    std::string text = renderer_failure_text(setup_result, renderer_chosen_api);
    if (!text.empty()) {
        hostos::error_handling::message_box(("An error has been encountered on startup: " + text).c_str());
    }
    hostos::error_handling::fatal_error("Failed to initialize the renderer\n");
}

} // namespace

hostos::GfxWorker::GfxWorker(std::unique_ptr<renderer::RendererContext> context,
                             const renderer::GraphicsConfig& applied)
    : context_(std::move(context)), applied_config_(applied) {}

bool hostos::GfxWorker::handle_next_action(std::chrono::microseconds timeout) {
    GfxAction action;
    if (!gfx_action_queue.wait_dequeue_timed(action, timeout)) {
        return false;
    }
    if (auto* task = std::get_if<SpTaskAction>(&action)) {
        if (is_game_started() && !instant_present_) {
            context_->enable_instant_present();
            instant_present_ = true;
        }
        // The game may go on as soon as the SP is done; the RDP is done once the display list
        // has been processed.
        sp_complete();
        measure_input_latency();
        context_->send_dl(&task->task);
        dp_complete();
    } else if (auto* swap = std::get_if<SwapBuffersAction>(&action)) {
        present_next_framebuffer();
        context_->update_screen(swap->origin, swap->vi);
        display_refresh_rate = context_->get_display_framerate();
        resolution_scale = context_->get_resolution_scale();
    } else {
        renderer::GraphicsConfig new_config = renderer::get_graphics_config();
        if (context_->update_config(applied_config_, new_config)) {
            applied_config_ = new_config;
        }
    }
    return true;
}

void hostos::queue_swap_buffers(uint32_t origin, const renderer::ViState& vi) {
    gfx_action_queue.enqueue(SwapBuffersAction{origin, vi});
}

void hostos::trigger_config_action() {
    gfx_action_queue.enqueue(UpdateConfigAction{});
}

bool hostos::take_sp_task(OSTask*& task, std::chrono::microseconds timeout) {
    return sp_task_queue.wait_dequeue_timed(task, timeout);
}

void hostos::submit_rsp_task(uint8_t* rdram, uint32_t task_address) {
    auto* task = kiln::guest_ptr<OSTask>(rdram, task_address);
    if (task->type == task_type_graphics) {
        // Copied now: the game may reuse the record at once.
        gfx_action_queue.enqueue(SpTaskAction{*task});
    } else {
        sp_task_queue.enqueue(task);
    }
}

void hostos::init_events(uint8_t* rdram, renderer::WindowHandle window) {
    Semaphore gfx_ready(0, semaphore_spins);
    Semaphore task_ready(0, semaphore_spins);
    set_event_rdram(rdram);

    gfx_thread = std::thread(gfx_thread_func, rdram, &gfx_ready, window);
    task_thread = std::thread(task_thread_func, rdram, &task_ready);
    gfx_ready.wait();
    task_ready.wait();

    // No retrace and no dummy swap happens before the renderer exists.
    if (uint32_t setup_result = renderer_setup_result; setup_result != 0) {
        if (has_exited()) {
            // The program is ending already (its window closed, or its display lost, which may be
            // what failed the set-up): nothing to report, and no retrace to start.
            return;
        }
        fail_renderer_start(setup_result);
    }
    vi_thread = std::thread(vi_thread_func);
}

void hostos::allow_graphics_shutdown() {
    graphics_shutdown_ready.signal();
}

void hostos::join_event_threads() {
    gfx_thread.join();
    if (vi_thread.joinable()) {
        vi_thread.join();
    }
    sp_task_queue.enqueue(nullptr);
    task_thread.join();
}

uint32_t hostos::get_display_refresh_rate() {
    return display_refresh_rate;
}

float hostos::get_resolution_scale() {
    return resolution_scale;
}

uint32_t hostos::get_target_framerate(uint32_t game_rate) {
    const renderer::GraphicsConfig config = renderer::get_graphics_config();
    switch (config.rr_option) {
        case renderer::RefreshRate::Display:
            return get_display_refresh_rate();
        case renderer::RefreshRate::Manual:
            return static_cast<uint32_t>(config.rr_manual_value);
        default:
            return game_rate;
    }
}
