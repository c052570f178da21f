/*
 * Checks the audio and controller services through the callbacks a shell would supply. Recording
 * functions are installed before each test; the tests call the services with guest memory, then
 * compare what reached the callbacks, or what was written back to the guest, with worked values.
 * What the callbacks record and answer is static, so it outlives a test and has to be reset
 * between tests. The audio rate and the controller channel count live in the library itself and
 * are put back when each test ends.
 */
#include <gtest/gtest.h>

#include <map>

#include "guest_fixture.hpp"
#include "hostos/audio.hpp"
#include "hostos/callbacks.hpp"
#include "hostos/controllers.hpp"
#include "kiln/memory.hpp"

namespace {

// Keeps the pointers it is handed, not the samples, so a test can check where in guest memory a
// buffer starts. The setup does not reset frames_remaining: a test that depends on it sets it
// first.
struct AudioOutput {
    static inline std::vector<std::pair<int16_t*, size_t>> queued;
    static inline std::vector<uint32_t> rates;
    static inline size_t frames_remaining = 0;

    static void queue_samples(int16_t* samples, size_t count) { queued.emplace_back(samples, count); }
    static size_t get_frames_remaining() { return frames_remaining; }
    static void set_frequency(uint32_t rate) { rates.push_back(rate); }
};

// Controllers the shell reports, by number: {device, accessory} and the input they give.
struct Input {
    struct Controller {
        uint32_t device;
        uint32_t accessory;
        uint16_t buttons;
        float x;
        float y;
    };
    static inline std::map<int, Controller> controllers;
    static inline std::vector<std::pair<int, bool>> rumble;
    static inline int polls = 0;

    static void poll_input() { polls++; }
    // A controller missing from the map gives false and leaves the outputs unwritten, so the
    // caller must not read them then.
    static bool get_input(int controller, uint16_t* buttons, float* x, float* y) {
        auto it = controllers.find(controller);
        if (it == controllers.end()) {
            return false;
        }
        *buttons = it->second.buttons;
        *x = it->second.x;
        *y = it->second.y;
        return true;
    }
    static void set_rumble(int controller, bool on) { rumble.emplace_back(controller, on); }
    static std::pair<uint32_t, uint32_t> get_connected_device_info(int controller) {
        auto it = controllers.find(controller);
        return it == controllers.end() ? std::pair<uint32_t, uint32_t>{0, 0}
                                       : std::pair{it->second.device, it->second.accessory};
    }
};

// Audio and input are the third and fourth of eight callback groups; the rest are passed empty.
// Calling this with two empty groups takes the recorders out again.
void install(const hostos::audio_callbacks_t& audio, const hostos::input::callbacks_t& input) {
    hostos::set_callbacks({}, {}, audio, input, {}, {}, {}, {});
}

const hostos::audio_callbacks_t audio_output{AudioOutput::queue_samples, AudioOutput::get_frames_remaining,
                                             AudioOutput::set_frequency};
const hostos::input::callbacks_t shell_input{Input::poll_input, Input::get_input, Input::set_rumble,
                                             Input::get_connected_device_info};

class Services : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        AudioOutput::queued.clear();
        AudioOutput::rates.clear();
        Input::controllers.clear();
        Input::rumble.clear();
        Input::polls = 0;
        install(audio_output, shell_input);
    }
    void TearDown() override {
        install({}, {});
        // The callbacks are already gone here, so this resets the library's rate without adding to
        // the recorded ones.
        hostos::set_audio_frequency(48000);
        // A channel count lowered by one test would otherwise hide controllers from the next.
        osContSetCh(4);
        GuestTest::TearDown();
    }
};

} // namespace

// Lengths come in as bytes and go out as 16-bit samples, rounded down: 1 byte holds no whole
// sample and queues nothing, while 7 bytes give 3 samples and drop the odd byte.
TEST_F(Services, AudioBuffersPassWholeSamples) {
    hostos::queue_audio_buffer(rdram, 0x80004000, 1);
    hostos::queue_audio_buffer(rdram, 0x80004000, 7);
    ASSERT_EQ(AudioOutput::queued.size(), 1u);
    EXPECT_EQ(AudioOutput::queued[0].first, reinterpret_cast<int16_t*>(rdram + 0x4000));
    EXPECT_EQ(AudioOutput::queued[0].second, 3u);

    // A buffer that runs past guest memory plays up to its end; one wholly past it, not at all.
    const uint32_t last_bytes = 0x80000000u + kiln::rdram_usable_size - 0x10;
    // Only 0x10 of the 0x200 bytes lie inside guest memory, hence 8 samples.
    hostos::queue_audio_buffer(rdram, last_bytes, 0x200);
    hostos::queue_audio_buffer(rdram, 0x80000000u + kiln::rdram_usable_size, 0x200);
    // An address below 0x80000000 is dropped too, although 0x00100000 would be a valid offset into
    // the memory.
    hostos::queue_audio_buffer(rdram, 0x00100000, 0x100);
    ASSERT_EQ(AudioOutput::queued.size(), 2u);
    EXPECT_EQ(AudioOutput::queued[1].first, reinterpret_cast<int16_t*>(rdram + kiln::rdram_usable_size - 0x10));
    EXPECT_EQ(AudioOutput::queued[1].second, 8u);

    // Starting the audio reports 48000 by itself, which is the first recorded rate.
    hostos::init_audio();
    hostos::set_audio_frequency(32000);
    EXPECT_EQ(AudioOutput::rates, (std::vector<uint32_t>{48000, 32000}));
}

// The expected values fit 4 bytes a frame after taking off rate / 240 frames, never going below
// zero. At 48000 that is 200 frames, so 1000 leave 800 * 4 = 3200 bytes, and both 150 and 200
// leave none. At 32000 it is 133.33 frames, and 3466.67 bytes round up to 3467.
TEST_F(Services, RemainingAudioLeavesHalfAFrameOut) {
    struct Case {
        uint32_t rate;
        size_t frames;
        uint32_t expected;
    };
    const Case cases[] = {{48000, 150, 0}, {48000, 1000, 3200}, {48000, 200, 0}, {32000, 1000, 3467}};
    for (const Case& c : cases) {
        hostos::set_audio_frequency(c.rate);
        AudioOutput::frames_remaining = c.frames;
        EXPECT_EQ(hostos::get_remaining_audio_bytes(), c.expected) << c.rate << " Hz, " << c.frames << " frames";
    }
    // Without an audio output a fixed 100 bytes stand in.
    install({}, {});
    hostos::set_audio_frequency(48000);
    EXPECT_EQ(hostos::get_remaining_audio_bytes(), 0u);
    // At 48000 the deduction of 800 bytes swallows the fixed 100. At 3000 it is 12.5 frames, or 50
    // bytes, so half of them remain.
    hostos::set_audio_frequency(3000);
    EXPECT_EQ(hostos::get_remaining_audio_bytes(), 50u);
}

// Bit i of the pattern stands for controller i, so controllers 0 and 2 give 0x1 + 0x4 = 0x5. Each
// status record takes 4 bytes: a 16-bit type, an accessory byte and an error byte.
TEST_F(Services, ControllerQueryReportsConnectedDevices) {
    constexpr uint32_t status = 0x80005000;
    struct Case {
        std::map<int, Input::Controller> controllers;
        uint8_t pattern;
    };
    const Case cases[] = {
        {{{0, {1, 1, 0, 0, 0}}}, 0x1},
        {{{0, {1, 0, 0, 0, 0}}, {2, {3, 1, 0, 0, 0}}}, 0x5},
        {{}, 0x0},
    };
    for (const Case& c : cases) {
        Input::controllers = c.controllers;
        // Covers all four records with a value no answer uses, so a field left alone can be told
        // from one written as zero.
        std::fill(memory.begin() + 0x5000, memory.begin() + 0x5010, 0xAA);
        uint8_t pattern = 0xFF;
        EXPECT_EQ(osContInit(rdram, 0, &pattern, status), 0);
        EXPECT_EQ(pattern, c.pattern);
        for (int i = 0; i < 4; i++) {
            uint32_t record = status + 4 * i;
            auto it = c.controllers.find(i);
            if (it == c.controllers.end()) {
                EXPECT_EQ(kiln::guest_u8(rdram, record + 3), 8) << "controller " << i;
                EXPECT_EQ(kiln::guest_u16(rdram, record), 0xAAAA) << "other fields are left";
            } else {
                // Only device 1 gets type 5. Device 3 in the second case counts as connected, with
                // its pattern bit set and no error, yet its type is 0.
                EXPECT_EQ(kiln::guest_u16(rdram, record), it->second.device == 1 ? 5 : 0);
                EXPECT_EQ(kiln::guest_u8(rdram, record + 2), it->second.accessory != 0 ? 1 : 0);
                EXPECT_EQ(kiln::guest_u8(rdram, record + 3), 0);
            }
        }
    }
}

TEST_F(Services, ReadDataConvertsSticksAndHonoursTheChannelCount) {
    osSetEventMesg(rdram, hostos::event_si, si_queue, 0x55);
    // Stick values are scaled by 127 and cut towards zero: -0.999 gives -126.87 and so -126, and
    // 0.5 gives 63.5 and so 63. Clamping stops at -127, not -128, and NaN becomes 0.
    Input::controllers = {{0, {1, 1, 0x8001, -0.999f, 1.0f}},
                          {1, {1, 0, 0x0002, 2.5f, -7.0f}},
                          {2, {1, 0, 0x0004, 0.5f, std::numeric_limits<float>::quiet_NaN()}}};
    uint8_t pattern;
    osContInit(rdram, 0, &pattern, 0x80005000);

    // Starting a read polls the shell once and posts the message registered for the SI event,
    // which the guest waits for before it fetches the data.
    EXPECT_EQ(osContStartReadData(rdram, 0), 0);
    EXPECT_EQ(Input::polls, 1);
    EXPECT_EQ(take_messages(si_queue), std::vector<uint32_t>{0x55});

    OSContPad pads[4]{};
    osContGetReadData(pads);
    EXPECT_EQ(pads[0].button, 0x8001);
    EXPECT_EQ(pads[0].stick_x, -126);
    EXPECT_EQ(pads[0].stick_y, 127);
    EXPECT_EQ(pads[0].err_no, 0);
    // Out-of-range values are clamped to the stick's range.
    EXPECT_EQ(pads[1].stick_x, 127);
    EXPECT_EQ(pads[1].stick_y, -127);
    EXPECT_EQ(pads[2].stick_x, 63);
    EXPECT_EQ(pads[2].stick_y, 0);
    EXPECT_EQ(pads[3].err_no, 8);

    osContSetCh(7);
    OSContPad again[4]{};
    // Record 3 has no controller, so its error 8 proves that the fourth record was still written;
    // an untouched one would hold 0.
    osContGetReadData(again);
    EXPECT_EQ(again[3].err_no, 8) << "a count of 7 stays 4";
    osContSetCh(2);
    OSContPad two[4]{};
    osContGetReadData(two);
    EXPECT_EQ(two[1].button, 0x0002);
    EXPECT_EQ(two[2].button, 0) << "records beyond the count are not touched";
    EXPECT_EQ(two[3].err_no, 0);
}

// Start and stop receive only the guest structure, so the channel has to be stored there by the
// init call, at offset 8. Channel 3 is used because a lost channel would show up as 0.
TEST_F(Services, RumbleFollowsTheAccessoryChannel) {
    constexpr uint32_t pfs = 0x80006000;
    EXPECT_EQ(osMotorInit(rdram, 0, pfs, 3), 0);
    EXPECT_EQ(kiln::guest_u32(rdram, pfs + 8), 3u);
    osMotorStart(rdram, pfs);
    osMotorStop(rdram, pfs);
    __osMotorAccess(rdram, pfs, 2);
    __osMotorAccess(rdram, pfs, 0);
    EXPECT_EQ(Input::rumble, (std::vector<std::pair<int, bool>>{{3, true}, {3, false}, {3, true}, {3, false}}));
}

TEST_F(Services, MissingInputCallbacksAnswerNoController) {
    install({}, {});
    // Starts from zero, the value for no error, so the 8 expected in each record must have been
    // written by the call.
    std::fill(memory.begin() + 0x5000, memory.begin() + 0x5010, 0);
    uint8_t pattern = 0xFF;
    osContInit(rdram, 0, &pattern, 0x80005000);
    EXPECT_EQ(pattern, 0);
    OSContPad pads[4]{};
    osContGetReadData(pads);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(kiln::guest_u8(rdram, 0x80005000 + 4 * i + 3), 8);
        EXPECT_EQ(pads[i].err_no, 8);
    }
}
