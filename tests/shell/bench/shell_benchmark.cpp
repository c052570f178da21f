// Speed of the ROM conversion and of the audio output, run by hand:
//   shell_benchmark [runs]
// Conversion: a 12 MiB image by a patch of about 17,000 records, in MB/s of output, against a
// plain copy of the same number of bytes (target: at least 250 MB/s).
// Audio: queue_samples on 800-frame buffers at 32000 -> 48000 Hz (the queue itself replaced by a
// call that only counts), as a share of the buffer's playing time (target: under 1 %), and the
// allocations made after the first buffers (C++ and SDL's; target: none of ours).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <SDL.h>

#include "../patch_builder.hpp"
#include "kilnui/setting_values.hpp"
#include "vale/audio.hpp"
#include "vale/rom_converter.hpp"

namespace {

std::atomic<uint64_t> cxx_allocations{0};
std::atomic<uint64_t> sdl_allocations{0};

SDL_malloc_func sdl_malloc;
SDL_calloc_func sdl_calloc;
SDL_realloc_func sdl_realloc;
SDL_free_func sdl_free;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

uint64_t queued_bytes = 0;
int count_queue(SDL_AudioDeviceID, const void*, Uint32 length) {
    queued_bytes += length;
    return 0;
}
Uint32 nothing_queued(SDL_AudioDeviceID) {
    return 0;
}

} // namespace

void* operator new(size_t size) {
    cxx_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    // --- ROM conversion ---
    const uint32_t source_size = 12 * 1024 * 1024;
    const std::vector<uint8_t> source = shell_test::pattern_bytes(source_size, 1);
    const std::vector<uint8_t> literal = shell_test::pattern_bytes(4096, 2);
    constexpr int records = 17000;
    uint32_t target_size = 0;
    // Copies of ~1.4 KiB spread over the image alternate with inserts of ~58 bytes, as in a patch
    // that moves code around and adds a little.
    std::vector<std::pair<uint32_t, uint32_t>> copies;
    std::vector<uint32_t> inserts;
    for (int r = 0; r < records / 2; r++) {
        const uint32_t length = 1024 + static_cast<uint32_t>(r % 800);
        const uint32_t offset = static_cast<uint32_t>((uint64_t(r) * 1481) % (source_size - length));
        copies.emplace_back(offset, length);
        inserts.push_back(16 + static_cast<uint32_t>(r % 84));
        target_size += length + inserts.back();
    }
    shell_test::PatchBuilder builder(source_size, target_size);
    for (size_t r = 0; r < copies.size(); r++) {
        builder.copy(copies[r].first, copies[r].second);
        builder.insert(std::span<const uint8_t>(literal.data(), inserts[r]));
    }
    builder.end();
    const std::vector<uint8_t>& patch = builder.bytes();

    // The reference appends the same number of bytes to a fresh vector reserved at the target
    // size, as the conversion does: both pay for fresh pages. Best and mean of the runs.
    double convert_best = 1e9, convert_total = 0, copy_best = 1e9, copy_total = 0;
    std::vector<uint8_t> previous;
    for (int run = 0; run < runs; run++) {
        std::vector<uint8_t> image = source;
        auto start = Clock::now();
        if (!vale::apply_rom_patch(patch, image) || image.size() != target_size) {
            std::fprintf(stderr, "the patch did not apply\n");
            return 1;
        }
        const double convert = seconds_since(start);
        start = Clock::now();
        std::vector<uint8_t> reference;
        reference.reserve(target_size);
        reference.insert(reference.end(), image.begin(), image.end());
        const double copy = seconds_since(start);
        if (reference != image) {
            return 1;
        }
        convert_best = std::min(convert_best, convert);
        copy_best = std::min(copy_best, copy);
        convert_total += convert;
        copy_total += copy;
        previous = std::move(image);
    }
    const double mb = static_cast<double>(target_size) / 1e6;
    std::printf("ROM conversion: %d records, %u bytes out, %zu-byte patch, %d runs\n", records + 1, target_size,
                patch.size(), runs);
    std::printf("  patch applied:  best %8.1f MB/s, mean %8.1f MB/s of output (target >= 250)\n", mb / convert_best,
                mb * runs / convert_total);
    std::printf("  fresh copy:     best %8.1f MB/s, mean %8.1f MB/s; conversion / copy time: best %.2f, mean %.2f\n",
                mb / copy_best, mb * runs / copy_total, convert_best / copy_best, convert_total / copy_total);

    // --- audio output ---
    SDL_GetMemoryFunctions(&sdl_malloc, &sdl_calloc, &sdl_realloc, &sdl_free);
    SDL_SetMemoryFunctions(
        [](size_t size) { sdl_allocations.fetch_add(1); return sdl_malloc(size); },
        [](size_t n, size_t size) { sdl_allocations.fetch_add(1); return sdl_calloc(n, size); },
        [](void* p, size_t size) { sdl_allocations.fetch_add(1); return sdl_realloc(p, size); },
        [](void* p) { sdl_free(p); });
    vale::set_audio_queue_calls({count_queue, nothing_queued});
    vale::set_main_volume(80);
    vale::set_frequency(32000);
    constexpr size_t frames = 800;
    std::vector<int16_t> buffer(frames * 2);
    for (size_t i = 0; i < buffer.size(); i++) {
        buffer[i] = static_cast<int16_t>((i * 2654435761u) >> 16);
    }
    for (int warm = 0; warm < 4; warm++) {
        vale::queue_samples(buffer.data(), buffer.size());
    }
    const uint64_t cxx_before = cxx_allocations.load();
    const uint64_t sdl_before = sdl_allocations.load();
    const int buffers = 400 * runs;
    queued_bytes = 0;
    const auto start = Clock::now();
    for (int b = 0; b < buffers; b++) {
        vale::queue_samples(buffer.data(), buffer.size());
    }
    const double per_buffer = seconds_since(start) / buffers;
    const uint64_t cxx_during = cxx_allocations.load() - cxx_before;
    const uint64_t sdl_during = sdl_allocations.load() - sdl_before;
    const double playing = static_cast<double>(frames) / 32000.0;

    // Reference: SDL's converter alone on the same input (the buffer and four frames of history).
    SDL_AudioCVT cvt;
    SDL_BuildAudioCVT(&cvt, AUDIO_F32SYS, 2, 32000, AUDIO_F32SYS, 2, 48000);
    std::vector<float> floats((frames + 4) * 2 * static_cast<size_t>(cvt.len_mult));
    const auto reference_start = Clock::now();
    for (int b = 0; b < buffers; b++) {
        std::fill(floats.begin(), floats.begin() + static_cast<ptrdiff_t>((frames + 4) * 2), 0.25f);
        cvt.buf = reinterpret_cast<Uint8*>(floats.data());
        cvt.len = static_cast<int>((frames + 4) * 8);
        SDL_ConvertAudio(&cvt);
    }
    const double per_conversion = seconds_since(reference_start) / buffers;
    std::printf("Audio output: %zu-frame buffers, 32000 -> 48000 Hz, %d buffers\n", frames, buffers);
    std::printf("  per buffer:     %8.2f us = %.4f %% of its %.0f ms playing time (target < 1 %%)\n", per_buffer * 1e6,
                100.0 * per_buffer / playing, playing * 1e3);
    std::printf("  SDL converter alone: %8.2f us; queue_samples / converter alone = %.2f\n", per_conversion * 1e6,
                per_buffer / per_conversion);
    std::printf("  queued:         %.1f frames per buffer\n", static_cast<double>(queued_bytes) / 8 / buffers);
    std::printf("  allocations after the first buffers: %llu C++, %llu inside SDL's converter\n",
                static_cast<unsigned long long>(cxx_during), static_cast<unsigned long long>(sdl_during));
    return 0;
}
