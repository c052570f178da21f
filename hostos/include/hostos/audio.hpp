// Audio output: the game's sample buffers and sample rate, passed on to the shell's audio
// callbacks.
#pragma once

#include <cstdint>

namespace hostos {

// Sets the output rate to 48000 Hz.
void init_audio();
void set_audio_frequency(uint32_t rate);
// Passes `byte_count` bytes of 16-bit samples at guest address `buffer` to the audio output,
// as they lie in guest memory (the two samples of each word appear swapped).
void queue_audio_buffer(uint8_t* rdram, uint32_t buffer, uint32_t byte_count);
// Bytes of audio still queued for output, less an allowance of half a frame's worth.
uint32_t get_remaining_audio_bytes();

} // namespace hostos
