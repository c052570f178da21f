/*
 * Turns the game's 16-bit stereo buffers into float samples at the device rate and feeds them to
 * the SDL queue. The game rate and device rate are file-wide state: set_frequency and reset_audio
 * change one each and then rebuild the converter and edge trim from both. queue_samples reads
 * those results, carries the tail of each input over to the next call, and thins its output when
 * the queue is long. The queue is reached through replaceable function pointers, which
 * get_frames_remaining uses as well.
 */
#include "vale/audio.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kilnui/setting_values.hpp"

namespace {

constexpr size_t history_floats = 8; // four stereo frames
constexpr uint32_t bytes_per_frame = 8;

SDL_AudioDeviceID device_id = 0;
uint32_t game_sample_rate = 48000;
uint32_t device_sample_rate = 48000;
// A template without a buffer: queue_samples copies it for each conversion and fills in the copy.
SDL_AudioCVT converter{};
bool converter_built = false;
uint32_t edge_trim = 4;
float history[history_floats] = {};
// Never destroyed: guest threads are not joined when the program ends, and the game's audio
// thread may still queue a buffer while the process exits.
std::vector<float>& work = *new std::vector<float>();
vale::AudioQueueCalls queue_calls{SDL_QueueAudio, SDL_GetQueuedAudioSize};

} // namespace

bool vale::update_audio_converter() {
    SDL_AudioCVT built{};
    // Only a negative result is an error; SDL returns 0 when the formats and rates already match.
    // The result is built in a local, so a failure leaves the converter and edge_trim untouched.
    if (SDL_BuildAudioCVT(&built, AUDIO_F32SYS, 2, static_cast<int>(game_sample_rate), AUDIO_F32SYS, 2,
                          static_cast<int>(device_sample_rate)) < 0) {
        std::printf("Error creating SDL audio converter: %s\n", SDL_GetError());
        std::fflush(stdout);
        return false;
    }
    converter = built;
    converter_built = true;
    // From 32000 to 48000 this gives 48000 * 4 / 32000 = 6 frames; at equal rates it gives 4. The
    // division rounds down.
    edge_trim = game_sample_rate == 0 ? 0 : (device_sample_rate * 4) / game_sample_rate;
    return true;
}

void vale::reset_audio(uint32_t rate) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 256;
    // A null callback selects SDL's queue mode, which SDL_QueueAudio requires.
    want.callback = nullptr;
    device_id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device_id == 0) {
        std::fprintf(stderr, "SDL error opening audio device: %s\n", SDL_GetError());
        std::quick_exit(1);
    }
    // SDL opens devices paused, so nothing would play without this.
    SDL_PauseAudioDevice(device_id, 0);
    const uint32_t previous = device_sample_rate;
    device_sample_rate = rate;
    if (!update_audio_converter()) {
        device_sample_rate = previous;
    }
}

void vale::set_frequency(uint32_t rate) {
    // The rate is stored first because update_audio_converter reads the global, then put back if
    // the build fails.
    const uint32_t previous = game_sample_rate;
    game_sample_rate = rate;
    if (!update_audio_converter()) {
        game_sample_rate = previous;
    }
}

void vale::queue_samples(int16_t* samples, size_t count) {
    // Whole stereo frames only: a last lone sample has no partner in the buffer.
    const size_t n = count & ~size_t{1};
    // The converter is built here on first use if neither rate setter has managed it yet.
    if (n == 0 || (!converter_built && !update_audio_converter())) {
        return;
    }
    const size_t input_floats = n + history_floats;
    const size_t multiplier = static_cast<size_t>(std::max(converter.len_mult, 1));
    // SDL holds lengths as int and converts in place, so the input bytes times len_mult must fit
    // in an int. Dividing the limit avoids overflowing the product.
    if (input_floats > static_cast<size_t>(INT_MAX) / sizeof(float) / multiplier) {
        std::printf("Error using SDL audio converter: %s\n", "buffer too large");
        std::fflush(stdout);
        return;
    }
    const size_t needed = input_floats * multiplier;
    if (work.size() < needed) {
        work.resize(needed);
    }

    std::copy(std::begin(history), std::end(history), work.begin());
    const float factor = static_cast<float>(vale::get_main_volume()) / 100.0f;
    constexpr float scale = 1.0f / 32768.0f;
    for (size_t i = 0; i < n; i += 2) {
        work[history_floats + i] = factor * (static_cast<float>(samples[i + 1]) * scale);
        work[history_floats + i + 1] = factor * (static_cast<float>(samples[i]) * scale);
    }
    // Input floats run from 0 to n + 8, so the last four frames start at n. With n = 2 the new
    // history is three old frames and one new one. It is saved before converting, because the
    // conversion overwrites work.
    std::copy(work.begin() + static_cast<ptrdiff_t>(n), work.begin() + static_cast<ptrdiff_t>(n + history_floats),
              std::begin(history));

    SDL_AudioCVT conversion = converter;
    conversion.buf = reinterpret_cast<Uint8*>(work.data());
    conversion.len = static_cast<int>(input_floats * sizeof(float));
    if (SDL_ConvertAudio(&conversion) < 0) {
        std::printf("Error using SDL audio converter: %s\n", SDL_GetError());
        std::fflush(stdout);
        return;
    }

    // The edges: E frames in all, half of them off the start. The start is a whole frame, so an
    // odd E leaves the extra frame at the end (starting half-way into a frame would pair each
    // frame's second channel with the next frame's first).
    const uint32_t converted = static_cast<uint32_t>(conversion.len_cvt);
    const uint32_t trim_bytes = bytes_per_frame * edge_trim;
    // Output no longer than the trim becomes length 0 instead of wrapping below zero.
    uint32_t length = converted > trim_bytes ? converted - trim_bytes : 0;
    float* data = work.data() + 2 * (edge_trim / 2);

    const uint64_t queued = queue_calls.queued_size(device_id);
    // At a game rate of 48000, 38400 queued bytes are 4800 frames, or 100,000 units, so k is 1 and
    // every second frame is kept.
    const uint64_t measure = game_sample_rate == 0 ? 0 : (queued / bytes_per_frame) * 1000000 / game_sample_rate;
    const uint64_t k = measure / 100000;
    if (k > 0) {
        const uint32_t shift = static_cast<uint32_t>(k % 32);
        // Whole frames only: a fraction of a frame would swap the channels of everything after it.
        length = (length >> shift) & ~(bytes_per_frame - 1);
        const size_t stride = size_t{1} << shift;
        const size_t frames = length / bytes_per_frame;
        // Frame 0 stays in place. Each source lies beyond its destination, so compacting forwards
        // never reads an overwritten frame.
        for (size_t j = 1; j < frames; j++) {
            data[2 * j] = data[2 * j * stride];
            data[2 * j + 1] = data[2 * j * stride + 1];
        }
    }
    if (length >= bytes_per_frame) {
        queue_calls.queue(device_id, data, length);
    }
}

size_t vale::get_frames_remaining() {
    const uint64_t queued = queue_calls.queued_size(device_id);
    const uint64_t at_game_rate =
        device_sample_rate == 0 ? 0 : (2 * static_cast<uint64_t>(game_sample_rate) * queued / device_sample_rate) / 2;
    const uint32_t period = game_sample_rate / 60;
    const float a = static_cast<float>(at_game_rate);
    // Two periods of 8-byte frames, in bytes. With both rates at 48000 and 19200 bytes queued, the
    // allowance is 12800 and the result is 6400 / 8 = 800 frames.
    const float allowance = static_cast<float>(16 * static_cast<uint64_t>(period));
    if (allowance < a) {
        return static_cast<uint32_t>(static_cast<uint64_t>(a - allowance) >> 3);
    }
    return 0;
}

void vale::set_audio_queue_calls(const AudioQueueCalls& calls) {
    queue_calls = calls;
}

SDL_AudioDeviceID vale::get_audio_device() {
    return device_id;
}

uint32_t vale::get_game_sample_rate() {
    return game_sample_rate;
}

uint32_t vale::get_device_sample_rate() {
    return device_sample_rate;
}

uint32_t vale::get_edge_trim() {
    return edge_trim;
}
