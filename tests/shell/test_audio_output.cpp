#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "child_process.hpp"
#include "kilnui/setting_values.hpp"
#include "vale/audio.hpp"

namespace fs = std::filesystem;

namespace {

// The replaceable queue: what was queued, call by call, and a queued size the test sets.
std::vector<std::vector<float>> queued_calls;
Uint32 fake_queued_bytes = 0;

int fake_queue(SDL_AudioDeviceID, const void* data, Uint32 length) {
    EXPECT_EQ(length % 8, 0u) << "a fraction of a frame was queued";
    const float* floats = static_cast<const float*>(data);
    queued_calls.emplace_back(floats, floats + length / sizeof(float));
    return 0;
}

Uint32 fake_queued_size(SDL_AudioDeviceID) {
    return fake_queued_bytes;
}

struct Frame {
    float first;
    float second;
    bool operator==(const Frame&) const = default;
};

std::vector<Frame> frames_of(const std::vector<float>& floats) {
    std::vector<Frame> out;
    for (size_t i = 0; i + 1 < floats.size(); i += 2) {
        out.push_back({floats[i], floats[i + 1]});
    }
    return out;
}

// Distinct, never-zero samples: frame f of buffer b holds (s0, s1) with both non-zero.
std::vector<int16_t> make_buffer(size_t frames, int b) {
    std::vector<int16_t> out;
    for (size_t f = 0; f < frames; f++) {
        out.push_back(static_cast<int16_t>(1000 * b + 2 * f + 1));
        out.push_back(static_cast<int16_t>(-(1000 * b + 2 * f + 2)));
    }
    return out;
}

// The output frame of input frame f: the halves swapped, scaled by 2^-15 and the volume.
Frame expected_frame(const std::vector<int16_t>& buffer, size_t f, float volume = 1.0f) {
    return {volume * (static_cast<float>(buffer[2 * f + 1]) / 32768.0f),
            volume * (static_cast<float>(buffer[2 * f]) / 32768.0f)};
}

class AudioOutput : public testing::Test {
protected:
    void SetUp() override {
        vale::set_audio_queue_calls({fake_queue, fake_queued_size});
        vale::set_frequency(48000);
        vale::set_main_volume(100);
        fake_queued_bytes = 0;
        // Four silent frames of history, as at start-up.
        std::vector<int16_t> silence(8, 0);
        vale::queue_samples(silence.data(), silence.size());
        queued_calls.clear();
    }
    void TearDown() override { vale::set_main_volume(100); }
};

TEST_F(AudioOutput, EqualRatesQueueTheTailOfTheLastCallThenTheNewFrames) {
    EXPECT_EQ(vale::get_edge_trim(), 4u);
    const std::vector<int16_t> a = make_buffer(5, 1);
    const std::vector<int16_t> b = make_buffer(6, 2);
    std::vector<int16_t> a_copy = a;
    std::vector<int16_t> b_copy = b;
    vale::queue_samples(a_copy.data(), a_copy.size());
    vale::queue_samples(b_copy.data(), b_copy.size());
    ASSERT_EQ(queued_calls.size(), 2u);

    // First call: two of the four silent frames, then all but the last two new frames.
    std::vector<Frame> first = {{0, 0}, {0, 0}};
    for (size_t f = 0; f < 3; f++) {
        first.push_back(expected_frame(a, f));
    }
    std::vector<Frame> second = {expected_frame(a, 3), expected_frame(a, 4)};
    for (size_t f = 0; f < 4; f++) {
        second.push_back(expected_frame(b, f));
    }
    EXPECT_EQ(queued_calls[0].size() * sizeof(float), a.size() * 4);
    EXPECT_EQ(queued_calls[1].size() * sizeof(float), b.size() * 4);
    EXPECT_TRUE(frames_of(queued_calls[0]) == first);
    EXPECT_TRUE(frames_of(queued_calls[1]) == second);
}

TEST_F(AudioOutput, MainVolumeScalesOncePerBuffer) {
    const std::vector<int16_t> buffer = make_buffer(8, 3);
    struct Case {
        int volume;
        float factor;
    };
    for (const Case c : {Case{0, 0.0f}, Case{100, 1.0f}, Case{50, 0.5f}}) {
        SCOPED_TRACE(c.volume);
        vale::set_main_volume(c.volume);
        std::vector<int16_t> copy = buffer;
        vale::queue_samples(copy.data(), copy.size());
        vale::queue_samples(copy.data(), copy.size()); // the second call shows the first's tail scaled too
        ASSERT_EQ(queued_calls.size(), 2u);
        EXPECT_EQ(queued_calls[1].size(), buffer.size());
        const std::vector<Frame> got = frames_of(queued_calls[1]);
        for (size_t f = 0; f < got.size(); f++) {
            const size_t input = (f + 6) % 8;
            EXPECT_EQ(got[f], expected_frame(buffer, input, c.factor)) << f;
        }
        queued_calls.clear();
    }
}

TEST_F(AudioOutput, DecimationKeepsEvery2ToTheKthFrameFromTheFirst) {
    // 64 frames in: 64 frames out, D[0..63] = the last call's two tail frames and 62 new ones.
    // The measure counts queued device frames F at the game rate: T = F * 1,000,000 / 48000.
    struct Case {
        Uint32 queued_frames;
        size_t stride; // 0: nothing queued
    };
    const Case cases[] = {
        {4799, 1},   // T = 99,979
        {4800, 2},   // T = 100,000
        {9599, 2},   // T = 199,979
        {9600, 4},   // T = 200,000
        {14399, 4},  // T = 299,979
        {14400, 8},  // T = 300,000
        {153600, 1}, // k = 32: the shift count is taken modulo 32
        {158400, 2}, // k = 33
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queued_frames);
        std::vector<int16_t> previous = make_buffer(64, 4);
        std::vector<int16_t> buffer = make_buffer(64, 5);
        fake_queued_bytes = 0;
        vale::queue_samples(previous.data(), previous.size());
        queued_calls.clear();
        fake_queued_bytes = c.queued_frames * 8;
        vale::queue_samples(buffer.data(), buffer.size());
        ASSERT_EQ(queued_calls.size(), 1u);

        std::vector<Frame> all = {expected_frame(previous, 62), expected_frame(previous, 63)};
        for (size_t f = 0; f < 62; f++) {
            all.push_back(expected_frame(buffer, f));
        }
        std::vector<Frame> expected;
        for (size_t f = 0; f < all.size(); f += c.stride) {
            expected.push_back(all[f]);
        }
        EXPECT_TRUE(frames_of(queued_calls[0]) == expected) << frames_of(queued_calls[0]).size();
        queued_calls.clear();
    }
}

TEST_F(AudioOutput, DecimationQueuesWholeFramesOnly) {
    // Three frames out (24 bytes): halved they are 12 bytes, of which one whole frame is queued;
    // a quarter or less of a frame queues nothing. The next call's frames keep their channels.
    std::vector<int16_t> buffer = make_buffer(3, 6);
    struct Case {
        Uint32 queued_frames;
        size_t frames_out;
    };
    for (const Case c : {Case{4800, 1}, Case{9600, 0}, Case{14400, 0}}) {
        SCOPED_TRACE(c.queued_frames);
        fake_queued_bytes = c.queued_frames * 8;
        vale::queue_samples(buffer.data(), buffer.size());
        if (c.frames_out == 0) {
            EXPECT_TRUE(queued_calls.empty());
        } else {
            ASSERT_EQ(queued_calls.size(), 1u);
            EXPECT_EQ(queued_calls[0].size(), 2 * c.frames_out);
        }
        queued_calls.clear();
    }
    fake_queued_bytes = 0;
    std::vector<int16_t> next = make_buffer(4, 7);
    vale::queue_samples(next.data(), next.size());
    ASSERT_EQ(queued_calls.size(), 1u);
    const std::vector<Frame> expected = {expected_frame(buffer, 1), expected_frame(buffer, 2), expected_frame(next, 0),
                                         expected_frame(next, 1)};
    EXPECT_TRUE(frames_of(queued_calls[0]) == expected);
}

TEST_F(AudioOutput, FramesRemainingLeaveTwoPeriodsOut) {
    struct Case {
        uint32_t game_rate;
        Uint32 queued_bytes;
        size_t frames;
    };
    const Case cases[] = {
        {48000, 0, 0},
        {48000, 12800, 0}, // two 1/60 s periods: 2 x 800 frames
        {48000, 12807, 0},
        {48000, 12808, 1},
        {48000, 384000, 46400},
        {32000, 12792, 0}, // A = 8528 = 16 x 533
        {32000, 12800, 0}, // A = 8533: less than a frame above
        {32000, 12816, 2}, // A = 8544
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.game_rate << " " << c.queued_bytes);
        vale::set_frequency(c.game_rate);
        fake_queued_bytes = c.queued_bytes;
        EXPECT_EQ(vale::get_frames_remaining(), c.frames);
    }
}

TEST_F(AudioOutput, ResamplingTrimsTheEdgesByTheEdgeTrim) {
    vale::set_frequency(32000);
    ASSERT_EQ(vale::get_edge_trim(), 6u);
    for (size_t frames : {size_t{800}, size_t{256}, size_t{3}}) {
        SCOPED_TRACE(frames);
        // What SDL makes of the call's input: the four history frames and the new ones.
        SDL_AudioCVT reference;
        ASSERT_GE(SDL_BuildAudioCVT(&reference, AUDIO_F32SYS, 2, 32000, AUDIO_F32SYS, 2, 48000), 0);
        std::vector<float> buf((frames + 4) * 2 * static_cast<size_t>(reference.len_mult));
        reference.buf = reinterpret_cast<Uint8*>(buf.data());
        reference.len = static_cast<int>((frames + 4) * 8);
        ASSERT_EQ(SDL_ConvertAudio(&reference), 0);

        std::vector<int16_t> buffer = make_buffer(frames, 8);
        vale::queue_samples(buffer.data(), buffer.size());
        ASSERT_EQ(queued_calls.size(), 1u);
        EXPECT_EQ(queued_calls[0].size() * sizeof(float), static_cast<size_t>(reference.len_cvt) - 8 * 6);
        queued_calls.clear();
    }
}

TEST_F(AudioOutput, ResampledFramesKeepTheirChannelsAtEveryEdgeTrim) {
    // A steady tone, first channel +0.5 and second -0.25 (stored swapped in the guest buffer):
    // once the history holds it too, every queued frame is that tone again, whatever the edge
    // trim (odd ones included), never the channels of two neighbouring frames. (The resampler's
    // own edges leave a few per cent on the last frames.)
    struct Case {
        uint32_t rate;
        uint32_t edge_trim;
    };
    for (const Case c : {Case{32000, 6}, Case{38400, 5}, Case{25000, 7}, Case{64000, 3}, Case{11025, 17}}) {
        SCOPED_TRACE(c.rate);
        vale::set_frequency(c.rate);
        ASSERT_EQ(vale::get_edge_trim(), c.edge_trim);
        std::vector<int16_t> tone;
        for (int f = 0; f < 400; f++) {
            tone.push_back(-8192);
            tone.push_back(16384);
        }
        vale::queue_samples(tone.data(), tone.size());
        queued_calls.clear();
        vale::queue_samples(tone.data(), tone.size());
        ASSERT_EQ(queued_calls.size(), 1u);
        const std::vector<Frame> got = frames_of(queued_calls[0]);
        ASSERT_FALSE(got.empty());
        for (size_t f = 0; f < got.size(); f++) {
            ASSERT_NEAR(got[f].first, 0.5f, 0.05f) << "frame " << f << " of " << got.size();
            ASSERT_NEAR(got[f].second, -0.25f, 0.05f) << "frame " << f << " of " << got.size();
        }
        queued_calls.clear();
    }
    vale::set_frequency(48000);
}

TEST_F(AudioOutput, BadRatesKeepThePreviousConverter) {
    for (uint32_t rate : {0u, 0x80000000u}) {
        SCOPED_TRACE(rate);
        testing::internal::CaptureStdout();
        EXPECT_NO_THROW(vale::set_frequency(rate));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind("Error creating SDL audio converter: ", 0), 0u) << out;
        EXPECT_EQ(vale::get_game_sample_rate(), 48000u);
        EXPECT_EQ(vale::get_edge_trim(), 4u);
    }
    std::vector<int16_t> buffer = make_buffer(4, 9);
    vale::queue_samples(buffer.data(), buffer.size());
    ASSERT_EQ(queued_calls.size(), 1u);
    EXPECT_EQ(queued_calls[0].size(), buffer.size());
}

TEST_F(AudioOutput, AnOddCountConvertsWholeFramesOnly) {
    // Exactly seven samples on the heap: reading an eighth is a fault AddressSanitizer reports.
    const std::vector<int16_t> source = make_buffer(4, 10);
    auto odd = std::make_unique<int16_t[]>(7);
    std::memcpy(odd.get(), source.data(), 7 * sizeof(int16_t));
    vale::queue_samples(odd.get(), 7);
    ASSERT_EQ(queued_calls.size(), 1u);
    const std::vector<Frame> expected = {{0, 0}, {0, 0}, expected_frame(source, 0)};
    EXPECT_TRUE(frames_of(queued_calls[0]) == expected);

    int16_t lone = 5;
    vale::queue_samples(&lone, 1); // no whole frame: nothing
    EXPECT_EQ(queued_calls.size(), 1u);
}

TEST_F(AudioOutput, AFailedConversionDropsThatBuffer) {
    // A count too large to convert: reported, nothing read or queued, the next buffer plays.
    int16_t guard[2] = {1, 2};
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(vale::queue_samples(guard, size_t{1} << 40));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Error using SDL audio converter: ", 0), 0u) << out;
    EXPECT_TRUE(queued_calls.empty());
    std::vector<int16_t> buffer = make_buffer(4, 11);
    vale::queue_samples(buffer.data(), buffer.size());
    ASSERT_EQ(queued_calls.size(), 1u);
    EXPECT_EQ(frames_of(queued_calls[0])[0], (Frame{0, 0}));
}

// The device's stream, written to a file by SDL's "disk" driver: the buffers queued while the
// device is paused come out as one run, channels swapped, each call's tail leading the next.
namespace {

// Set by a child whose game still plays a buffer as the process ends: guest threads are never
// joined, so the game's audio thread woken by a last timer or retrace may queue samples after
// the program's own objects are destroyed.
int16_t* samples_at_exit = nullptr;
constexpr size_t exit_frames = 48000; // a second: a buffer large enough to be a mapping of its own
Uint32 bytes_queued_at_exit = 0;

int count_queue(SDL_AudioDeviceID, const void*, Uint32 length) {
    bytes_queued_at_exit += length;
    return 0;
}

Uint32 nothing_queued(SDL_AudioDeviceID) {
    return 0;
}

void queue_samples_after_everything() {
    if (samples_at_exit == nullptr) {
        return;
    }
    vale::queue_samples(samples_at_exit, 2 * exit_frames);
    std::_Exit(bytes_queued_at_exit == 8 * exit_frames ? 0 : 2);
}

// Registered before any object of the program is built, so it runs after all are destroyed.
__attribute__((constructor(101))) void register_queue_at_exit() { std::atexit(queue_samples_after_everything); }

} // namespace

TEST(AudioOutputAtExit, ABufferQueuedWhileTheProcessEndsIsPlayed) {
    ChildResult result = run_in_child([] {
        vale::set_audio_queue_calls({count_queue, nothing_queued});
        vale::set_frequency(48000);
        samples_at_exit = new int16_t[2 * exit_frames]();
        vale::queue_samples(samples_at_exit, 2 * exit_frames);
        bytes_queued_at_exit = 0;
    });
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 0) << result.err;
}

TEST(AudioDevice, DiskDriverPlaysTheQueuedStream) {
    const fs::path file = fs::temp_directory_path() / ("sv_audio_disk_" + std::to_string(getpid()) + ".raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    // Silent history, as at start-up, also after other tests of this process.
    vale::set_audio_queue_calls({fake_queue, fake_queued_size});
    vale::set_frequency(48000);
    std::vector<int16_t> silence(8, 0);
    vale::queue_samples(silence.data(), silence.size());
    queued_calls.clear();
    vale::set_audio_queue_calls({SDL_QueueAudio, SDL_GetQueuedAudioSize});
    vale::set_main_volume(100);
    vale::reset_audio(48000);
    const SDL_AudioDeviceID device = vale::get_audio_device();
    ASSERT_NE(device, 0u);
    EXPECT_EQ(vale::get_edge_trim(), 4u);
    SDL_PauseAudioDevice(device, 1);

    std::vector<std::vector<int16_t>> buffers = {make_buffer(300, 1), make_buffer(200, 2), make_buffer(256, 3)};
    std::vector<Frame> expected;
    std::vector<Frame> inputs;
    for (auto& buffer : buffers) {
        for (size_t f = 0; f < buffer.size() / 2; f++) {
            inputs.push_back(expected_frame(buffer, f));
        }
        vale::queue_samples(buffer.data(), buffer.size());
        EXPECT_EQ(SDL_GetQueuedAudioSize(device), (inputs.size()) * 8);
    }
    // Two silent frames lead (indistinguishable in the file from the silence around the run),
    // then everything but the last call's two tail frames.
    expected.assign(inputs.begin(), inputs.end() - 2);

    SDL_PauseAudioDevice(device, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (SDL_GetQueuedAudioSize(device) > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    SDL_CloseAudioDevice(device); // joins the device thread: everything dequeued is written
    SDL_Quit();

    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fs::remove(file);
    std::vector<float> floats(bytes.size() / sizeof(float));
    std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
    const std::vector<Frame> written = frames_of(floats);
    size_t start = 0;
    while (start < written.size() && written[start] == Frame{0, 0}) {
        start++;
    }
    ASSERT_GE(written.size(), start + expected.size()) << "the device wrote " << written.size() << " frames";
    const std::vector<Frame> run(written.begin() + static_cast<ptrdiff_t>(start),
                                 written.begin() + static_cast<ptrdiff_t>(start + expected.size()));
    EXPECT_TRUE(run == expected);
    // Silence after the run: nothing more was queued.
    for (size_t f = start + expected.size(); f < written.size(); f++) {
        ASSERT_EQ(written[f], (Frame{0, 0})) << f;
    }
}

} // namespace
