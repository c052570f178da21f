/*
 * Turns unit completions and video retraces into guest messages and collects the VI state for the
 * renderer. Guest calls store the registrations; the completion calls and the VI thread's paced
 * loop send to them. Mode and feature calls only change state held here: osViSwapBuffer copies the
 * registers into a queued swap, and the Gfx thread later makes the next framebuffer the current
 * one. set_event_rdram has to run before a host thread sends, because those sends use the stored
 * guest memory pointer.
 */
#include "hostos/events.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "events_internal.hpp"
#include "hostos/callbacks.hpp"
#include "hostos/game_status.hpp"
#include "hostos/hostos.hpp"
#include "hostos/messages.hpp"
#include "hostos/threads.hpp"
#include "hostos/time.hpp"
#include "kiln/memory.hpp"

namespace hostos {
uint32_t VI_STATUS_REG;
uint32_t VI_ORIGIN_REG;
uint32_t VI_WIDTH_REG;
uint32_t VI_INTR_REG;
uint32_t VI_V_CURRENT_LINE_REG;
uint32_t VI_TIMING_REG;
uint32_t VI_V_SYNC_REG;
uint32_t VI_H_SYNC_REG;
uint32_t VI_LEAP_REG;
uint32_t VI_H_START_REG;
uint32_t VI_V_START_REG;
uint32_t VI_V_BURST_REG;
uint32_t VI_X_SCALE_REG;
uint32_t VI_Y_SCALE_REG;
} // namespace hostos

namespace {

struct EventRegistration {
    uint32_t mq = 0;
    uint32_t msg = 0;
};

struct ViRegistration {
    EventRegistration event;
    uint32_t retrace_count = 1; // the VI message goes out every retrace_count-th retrace
};

std::mutex events_mutex;
EventRegistration sp_event;
EventRegistration si_event;
EventRegistration ai_event;
EventRegistration dp_event;
ViRegistration vi_event;

uint8_t* event_rdram = nullptr;

// VI state besides the registers.
uint32_t hstart = 0;
// Bytes added to the framebuffer's address at a swap; 640 is one line of 320 16-bit pixels.
uint32_t vi_origin_offset = 640;
constexpr uint16_t vi_flag_black = 0x20;
constexpr uint16_t vi_flag_repeat_line = 0x40;
uint16_t vi_flags = 0;
// Written by guest threads (swap) and the Gfx thread (present), read by both.
std::atomic<uint32_t> next_framebuffer{0};
std::atomic<uint32_t> current_framebuffer{0};
// Number of the next retrace on the time grid. It is worked out from elapsed time, so it can jump
// when the thread runs late.
std::atomic<uint64_t> total_vis{0};
bool dummy_toggle = false;

// Physical addresses of the two dummy 320x240 16-bit framebuffers swapped before a game runs.
constexpr uint32_t dummy_framebuffers[2] = {0x680, 0x25E80};

// A queue address of 0 means nothing is registered. On a host thread osSendMesg only posts to the
// external queue, so a caller can hold events_mutex here without waiting for room in the guest's
// queue.
void send_event(const EventRegistration& event) {
    if (event.mq != 0) {
        osSendMesg(event_rdram, event.mq, event.msg, OS_MESG_NOBLOCK);
    }
}

void complete(const char* unit, const EventRegistration& event) {
    std::lock_guard lock(events_mutex);
    if (hostos::trace_threads()) {
        std::fprintf(stderr, "[complete] %s -> mq %08X msg %08X\n", unit, event.mq, event.msg);
    }
    send_event(event);
}

hostos::renderer::ViState vi_registers() {
    using namespace hostos;
    // The values go by position, so this order has to follow the one ViState expects.
    return {VI_STATUS_REG, VI_ORIGIN_REG, VI_WIDTH_REG, VI_INTR_REG, VI_V_CURRENT_LINE_REG, VI_TIMING_REG,
            VI_V_SYNC_REG, VI_H_SYNC_REG, VI_LEAP_REG, VI_H_START_REG, VI_V_START_REG, VI_V_BURST_REG,
            VI_X_SCALE_REG, VI_Y_SCALE_REG};
}

void set_flag(uint16_t flag, bool on) {
    vi_flags = on ? (vi_flags | flag) : (vi_flags & ~flag);
}

} // namespace

void hostos::set_event_rdram(uint8_t* rdram) {
    event_rdram = rdram;
}

uint64_t hostos::get_total_vis() {
    return total_vis.load();
}

void hostos::sp_complete() {
    complete("SP", sp_event);
}

void hostos::dp_complete() {
    complete("DP", dp_event);
}

void hostos::send_si_message(uint8_t* rdram) {
    if (si_event.mq != 0) {
        osSendMesg(rdram, si_event.mq, si_event.msg, OS_MESG_NOBLOCK);
    }
}

void hostos::set_dummy_vi() {
    VI_STATUS_REG = 0x311E;
    VI_WIDTH_REG = 320;
    VI_V_SYNC_REG = 525;
    VI_H_SYNC_REG = 0xC15;
    VI_LEAP_REG = 0x0C150C15;
    // Goes to hstart, not to VI_H_START_REG, because osViSwapBuffer rewrites that register at
    // every swap.
    hstart = 0x006C02EC;
    VI_X_SCALE_REG = 0x200;
    VI_V_CURRENT_LINE_REG = 0;
    vi_origin_offset = 640;
    VI_Y_SCALE_REG = 0x400;
    VI_V_START_REG = 0x002501FF;
    VI_V_BURST_REG = 0x000E0204;
    VI_INTR_REG = 2;
}

uint32_t hostos::vi_retrace_count() {
    std::lock_guard lock(events_mutex);
    return vi_event.retrace_count;
}

void hostos::vi_retrace(uint32_t& countdown) {
    using namespace std::chrono;
    const uint64_t retraces_per_second = 60 * get_speed_multiplier();

    // Retraces are paced on an absolute grid from the start time point, so sleep inaccuracy does
    // not add up; a thread far off the grid restarts from the current time instead of bursting.
    // The target is rounded up to whole microseconds: rounded down, a thread that wakes right on
    // time would count the retrace it waited for as not reached yet and run it twice.
    uint64_t retrace = total_vis.load();
    // At 60 retraces per second, retrace 1 is due at (1000000 + 59) / 60 = 16667 microseconds.
    // Waking right then gives 16667000 * 60 / 1000000000 = 1, so 2 is stored below; a target of
    // 16666 would give 0 and store 1 again.
    auto target = get_start() + microseconds((retrace * 1'000'000 + retraces_per_second - 1) / retraces_per_second);
    auto current = now();
    if (target < current || duration_cast<seconds>(target - current) >= seconds(2)) {
        target = current;
    }
    sleep_until(target);
    auto elapsed = static_cast<uint64_t>(time_since_start().count());
    // Counting from the clock skips missed retraces instead of making up for them: at 60 per
    // second, a wake-up at 50 ms stores 4, whatever was stored before.
    total_vis.store(elapsed * retraces_per_second / 1'000'000'000 + 1);

    countdown--;
    {
        std::lock_guard lock(events_mutex);
        if (countdown == 0) {
            // A count changed by osViSetEvent takes effect here, once the running countdown has
            // ended.
            countdown = vi_event.retrace_count;
            if (is_game_started()) {
                send_event(vi_event.event);
            } else {
                set_dummy_vi();
                // Physical addresses pass osVirtualToPhysical unchanged, so the first buffer is
                // queued with origin 0x680 + 640 = 0x900. The swap must not lock events_mutex,
                // which is already held here.
                osViSwapBuffer(event_rdram, dummy_framebuffers[dummy_toggle]);
                dummy_toggle = !dummy_toggle;
            }
        }
        // Sent at each retrace, whatever the countdown and whether or not a game runs.
        send_event(ai_event);
    }
    // Called after the lock is released: a callback that registers an event would otherwise
    // deadlock on events_mutex.
    if (auto* vi_callback = get_events_callbacks().vi_callback) {
        vi_callback();
    }
}

void hostos::vi_thread_func() {
    set_own_thread_name("VI Thread");
    set_native_thread_priority(4);
    uint32_t countdown = vi_retrace_count();
    // A quit is noticed only between retraces. The sleep in between stays under two seconds,
    // because vi_retrace drops targets further ahead.
    while (!has_exited()) {
        vi_retrace(countdown);
    }
}

void hostos::present_next_framebuffer() {
    current_framebuffer = next_framebuffer.load();
}

extern "C" void osSetEventMesg(uint8_t*, uint32_t event, uint32_t mq, uint32_t msg) {
    std::lock_guard lock(events_mutex);
    switch (event) {
        case hostos::event_sp:
            sp_event = {mq, msg};
            break;
        case hostos::event_si:
            si_event = {mq, msg};
            break;
        case hostos::event_ai:
            ai_event = {mq, msg};
            break;
        case hostos::event_dp:
            dp_event = {mq, msg};
            break;
        default:
            break;
    }
}

extern "C" void osViSetEvent(uint8_t*, uint32_t mq, uint32_t msg, uint32_t retrace_count) {
    std::lock_guard lock(events_mutex);
    vi_event = {{mq, msg}, retrace_count};
}

extern "C" void osViSetMode(uint8_t* rdram, uint32_t mode) {
    auto word = [&](uint32_t offset) { return kiln::guest_u32(rdram, mode + offset); };
    hostos::VI_STATUS_REG = word(0x04);
    hostos::VI_WIDTH_REG = word(0x08);
    hostos::VI_V_SYNC_REG = word(0x10);
    hostos::VI_H_SYNC_REG = word(0x14);
    hostos::VI_LEAP_REG = word(0x18);
    hstart = word(0x1C);
    hostos::VI_X_SCALE_REG = word(0x20);
    hostos::VI_V_CURRENT_LINE_REG = word(0x24);
    vi_origin_offset = word(0x28);
    hostos::VI_Y_SCALE_REG = word(0x2C);
    hostos::VI_V_START_REG = word(0x30);
    hostos::VI_V_BURST_REG = word(0x34);
    hostos::VI_INTR_REG = word(0x38);
}

extern "C" void osViSwapBuffer(uint8_t*, uint32_t framebuffer) {
    uint32_t physical = osVirtualToPhysical(framebuffer);
    // Blanking writes 0 but leaves hstart intact, so the first swap after osViBlack(0) brings the
    // mode's value back.
    hostos::VI_H_START_REG = (vi_flags & vi_flag_black) ? 0 : hstart;
    if (vi_flags & vi_flag_repeat_line) {
        hostos::VI_Y_SCALE_REG = 0;
        hostos::VI_ORIGIN_REG = physical;
    }
    // Stored before the swap is queued: the Gfx thread copies it when it handles the swap, and
    // could otherwise make an older address current.
    next_framebuffer = framebuffer;
    hostos::queue_swap_buffers(physical + vi_origin_offset, vi_registers());
}

extern "C" void osViBlack(uint8_t active) {
    set_flag(vi_flag_black, active != 0);
}

extern "C" void osViRepeatLine(uint8_t active) {
    set_flag(vi_flag_repeat_line, active != 0);
}

extern "C" void osViSetSpecialFeatures(uint32_t features) {
    struct Rule {
        uint32_t feature;
        uint32_t clear;
        uint32_t set;
    };
    // Applied in this order, so a set and a clear of the same bit leave it cleared.
    static constexpr Rule rules[] = {
        {0x01, 0, 0x8},    {0x02, 0x8, 0},     {0x04, 0, 0x4},     {0x08, 0x4, 0},
        {0x10, 0, 0x10},   {0x20, 0x10, 0},    {0x40, 0x300, 0x10000}, {0x80, 0x10000, 0},
    };
    for (const Rule& rule : rules) {
        // With status 0x311E, feature 0x40 clears 0x300, which leaves 0x301E, then sets 0x10000,
        // which gives 0x1301E.
        if (features & rule.feature) {
            hostos::VI_STATUS_REG = (hostos::VI_STATUS_REG & ~rule.clear) | rule.set;
        }
    }
}

extern "C" void osViSetXScale(float) {}

extern "C" void osViSetYScale(float) {}

extern "C" uint32_t osViGetNextFramebuffer() {
    return next_framebuffer;
}

extern "C" uint32_t osViGetCurrentFramebuffer() {
    static uint32_t calls = 0;
    // Logs the first call and then every 200th, so calls 1, 201 and 401.
    if (calls++ % 200 == 0) {
        std::fprintf(stderr, "[vi] cur=%08X next=%08X\n", current_framebuffer.load(), next_framebuffer.load());
    }
    return current_framebuffer;
}
