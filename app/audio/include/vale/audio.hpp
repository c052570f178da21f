// Audio output: the one SDL audio device, in queue mode.
//
// The game hands buffers of 16-bit stereo samples as they lie in guest memory (the two samples of
// each 32-bit word appear swapped). Each buffer is turned into float stereo with the main volume
// applied, resampled from the game's rate to the device's through SDL's converter, and queued.
// Every call's input is preceded by the last four frames of the previous call, and the
// converter's output is trimmed by the edge trim E (output frames of four input frames) so that
// the resampler's edges are not heard: at equal rates a call queues the previous call's last two
// frames and all but the last two of its own. Once a lot is queued, frames are dropped: every
// 2^k-th frame is kept when the queue holds k whole 100,000-unit measures (queued device frames
// counted at the game rate, in microseconds).
//
// reset_audio runs on the main thread before the runtime starts; the other calls run on guest
// threads, one at a time, and share the converter and buffers without a lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include <SDL_audio.h>

namespace vale {

// Opens the default device at this rate (float stereo, 256-frame buffers, no changes allowed)
// and starts playback. Failure prints "SDL error opening audio device: ..." on stderr and ends the
// process with status 1.
void reset_audio(uint32_t rate);
// The game's sample rate. A rate the converter cannot take (0 among them) is reported on stdout
// and leaves the previous rate and converter in use.
void set_frequency(uint32_t rate);
// Queues `count` 16-bit samples (whole stereo frames; an odd last sample is ignored). A failed
// conversion is reported on stdout and the buffer dropped.
void queue_samples(int16_t* samples, size_t count);
// Queued frames at the game rate, less two 1/60-second periods.
size_t get_frames_remaining();
// Rebuilds the converter and the edge trim from the game and device rates. False, with the
// message "Error creating SDL audio converter: ..." on stdout, when SDL cannot build it; the
// previous converter then stays.
bool update_audio_converter();

// The queue calls the output uses; SDL's by default. Tests put in their own where the queued
// length must be exact.
struct AudioQueueCalls {
    int (*queue)(SDL_AudioDeviceID device, const void* data, Uint32 length);
    Uint32 (*queued_size)(SDL_AudioDeviceID device);
};
void set_audio_queue_calls(const AudioQueueCalls& calls);

// The device reset_audio opened (0 before).
SDL_AudioDeviceID get_audio_device();
uint32_t get_game_sample_rate();
uint32_t get_device_sample_rate();
// Output frames of four input frames: (device rate x 4) / game rate.
uint32_t get_edge_trim();

} // namespace vale
