#include "hostos/audio.hpp"

#include "hostos/callbacks.hpp"
#include "kiln/bounds.hpp"
#include "kiln/memory.hpp"

namespace {

uint32_t sample_rate = 48000;
// The share of a 60 Hz frame's worth of stereo samples not counted as queued.
constexpr float buffer_offset_frames = 0.5f;

} // namespace

void hostos::init_audio() {
    set_audio_frequency(48000);
}

void hostos::set_audio_frequency(uint32_t rate) {
    if (auto* set_frequency = get_audio_callbacks().set_frequency) {
        set_frequency(rate);
    }
    sample_rate = rate;
}

void hostos::queue_audio_buffer(uint8_t* rdram, uint32_t buffer, uint32_t byte_count) {
    auto* queue_samples = get_audio_callbacks().queue_samples;
    if (byte_count > 1 && queue_samples != nullptr) {
        // A buffer that runs past guest memory plays up to its end.
        byte_count = kiln::clip_to_guest_memory(buffer, byte_count);
        if (byte_count > 1) {
            queue_samples(kiln::guest_ptr<int16_t>(rdram, buffer), byte_count / 2);
        }
    }
}

uint32_t hostos::get_remaining_audio_bytes() {
    auto* get_frames_remaining = get_audio_callbacks().get_frames_remaining;
    // 16-bit stereo frames; without an audio output a small fixed amount stands in.
    uint32_t queued = get_frames_remaining ? static_cast<uint32_t>(get_frames_remaining()) * 4 : 100;
    auto allowance = static_cast<uint32_t>(buffer_offset_frames * 2 * static_cast<float>(sample_rate / 60));
    return queued >= allowance ? queued - allowance : 0;
}
