/*
 * Answers the guest's controller and rumble calls from the registered input callbacks. The start
 * routines only poll and send the SI message; the matching get routines do the reading when
 * called. Both loops are bounded by controller_count, which osContInit sets and osContSetCh can
 * change.
 */
#include "hostos/controllers.hpp"

#include <algorithm>
#include <cmath>

#include "hostos/callbacks.hpp"
#include "hostos/events.hpp"
#include "kiln/memory.hpp"

namespace {

// Zero until osContInit runs, so earlier queries and reads touch no records.
int32_t controller_count = 0;

constexpr uint16_t cont_type_normal = 5;
// Offset of the channel field in a controller-accessory record.
constexpr uint32_t pfs_channel = 0x08;

// Fills the guest status records of the first `controller_count` controllers. Returns the bit
// pattern of the controllers that answered.
uint8_t query_controllers(uint8_t* rdram, uint32_t status, int32_t count) {
    auto* device_info = hostos::get_input_callbacks().get_connected_device_info;
    uint8_t pattern = 0;
    for (int32_t i = 0; i < count; i++) {
        uint32_t record = status + 4 * i;
        // Without the callback every controller counts as absent.
        auto [device, accessory] = device_info ? device_info(i) : std::pair<uint32_t, uint32_t>{0, 0};
        if (device == 0) {
            // Only the error byte is written; the record's type and accessory bytes keep their old
            // contents.
            kiln::guest_u8(rdram, record + 3) = hostos::cont_no_response_error;
            continue;
        }
        kiln::guest_u16(rdram, record) = device == 1 ? cont_type_normal : 0;
        kiln::guest_u8(rdram, record + 2) = accessory != 0 ? 1 : 0;
        kiln::guest_u8(rdram, record + 3) = 0;
        // Controllers 0 and 2 answering give binary 101, which is 5.
        pattern |= 1 << i;
    }
    return pattern;
}

// A stick axis from -1 to 1 as the console's signed byte, -127 to 127, truncated toward zero.
// Values outside the range are clamped first, so the conversion is always defined.
int8_t stick_byte(float axis) {
    // std::clamp would pass NaN through, and converting NaN to an integer is undefined.
    if (std::isnan(axis)) {
        return 0;
    }
    // For example 0.5 gives 63.5 and becomes 63, -0.5 becomes -63, and 2.0 is clamped to 127.
    return static_cast<int8_t>(std::clamp(axis, -1.0f, 1.0f) * 127);
}

void set_rumble(uint8_t* rdram, uint32_t pfs, bool on) {
    if (auto* rumble = hostos::get_input_callbacks().set_rumble) {
        // The channel comes from the guest record, where osMotorInit must have stored it first.
        rumble(static_cast<int32_t>(kiln::guest_u32(rdram, pfs + pfs_channel)), on);
    }
}

} // namespace

void hostos::measure_input_latency() {}

extern "C" int32_t osContInit(uint8_t* rdram, uint32_t, uint8_t* bit_pattern, uint32_t status) {
    controller_count = hostos::max_controllers;
    *bit_pattern = query_controllers(rdram, status, controller_count);
    return 0;
}

extern "C" int32_t osContReset(uint8_t*, uint32_t, uint32_t) {
    return 0;
}

extern "C" int32_t osContStartQuery(uint8_t* rdram, uint32_t) {
    hostos::send_si_message(rdram);
    return 0;
}

extern "C" void osContGetQuery(uint8_t* rdram, uint32_t status) {
    query_controllers(rdram, status, controller_count);
}

extern "C" int32_t osContStartReadData(uint8_t* rdram, uint32_t) {
    // Polling comes before the message, so whoever waits for that message reads input already
    // refreshed.
    if (auto* poll_input = hostos::get_input_callbacks().poll_input) {
        poll_input();
    }
    hostos::send_si_message(rdram);
    return 0;
}

extern "C" void osContGetReadData(OSContPad* pads) {
    auto* get_input = hostos::get_input_callbacks().get_input;
    for (int32_t i = 0; i < controller_count; i++) {
        uint16_t buttons = 0;
        float x = 0.0f;
        float y = 0.0f;
        if (get_input != nullptr && get_input(i, &buttons, &x, &y)) {
            pads[i] = {buttons, stick_byte(x), stick_byte(y), 0};
        } else {
            // Buttons and stick keep their previous values here, so the caller must check err_no
            // before using them.
            pads[i].err_no = hostos::cont_no_response_error;
        }
    }
}

extern "C" int32_t osContSetCh(uint8_t channels) {
    // Larger requests are cut to max_controllers; 0 makes later queries and reads do nothing.
    controller_count = std::min<int32_t>(channels, hostos::max_controllers);
    return 0;
}

extern "C" int32_t osMotorInit(uint8_t* rdram, uint32_t, uint32_t pfs, int32_t channel) {
    kiln::guest_u32(rdram, pfs + pfs_channel) = static_cast<uint32_t>(channel);
    return 0;
}

extern "C" int32_t osMotorStart(uint8_t* rdram, uint32_t pfs) {
    set_rumble(rdram, pfs, true);
    return 0;
}

extern "C" int32_t osMotorStop(uint8_t* rdram, uint32_t pfs) {
    set_rumble(rdram, pfs, false);
    return 0;
}

extern "C" int32_t __osMotorAccess(uint8_t* rdram, uint32_t pfs, uint32_t flag) {
    set_rumble(rdram, pfs, flag != 0);
    return 0;
}
