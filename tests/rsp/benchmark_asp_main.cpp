// Measures how many audio tasks of a typical game frame the native microcode runs per second on
// one core: 16 voices, each loaded, ADPCM-decoded, resampled and envelope-mixed into four
// 184-sample buffers, then the dry pair interleaved and saved.
//
//   rsp_benchmark [seconds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "asp_fixture.hpp"

using namespace asp_test;

namespace {

constexpr int voices = 16;
constexpr uint16_t samples_bytes = 368; // 184 output samples per buffer
constexpr int adpcm_frames = 12;        // 192 decoded samples per voice

// DMEM buffers (RSP addresses).
constexpr uint32_t dry_left = 0x5C0, dry_right = 0x730, wet_left = 0x8A0, wet_right = 0xA10;
constexpr uint32_t adpcm_in = 0xB80, adpcm_out = 0xBF0, resampled = 0xD90, interleaved = 0xB80;

// Guest memory.
constexpr uint32_t codebook_at = 0x20000, voice_data = 0x30000, states = 0x40000, output = 0x50000;

uint16_t offset(uint32_t dmem_address) {
    return static_cast<uint16_t>(dmem_address - 0x5C0);
}

Command set_buffers(uint32_t in, uint32_t out, uint16_t count) {
    return command(op_set_buffers, 0, offset(in), (uint32_t{offset(out)} << 16) | count);
}

std::vector<Command> frame_list() {
    std::vector<Command> list;
    for (uint32_t buffer : {dry_left, dry_right, wet_left, wet_right}) {
        list.push_back(command(op_clear, 0, offset(buffer), samples_bytes));
    }
    for (uint32_t v = 0; v < voices; v++) {
        const uint32_t state = states + 0x100 * v;
        list.push_back(command(op_codebook, 0, 64, codebook_at));
        list.push_back(set_buffers(adpcm_in, 0, 9 * adpcm_frames));
        list.push_back(command(op_load, 0, 0, voice_data + 0x100 * v));
        list.push_back(set_buffers(adpcm_in, adpcm_out, 32 * adpcm_frames));
        list.push_back(command(op_adpcm, 0, 0, state));
        list.push_back(set_buffers(adpcm_out + 32, resampled, samples_bytes));
        list.push_back(command(op_resample, 0, static_cast<uint16_t>(0x5000 + 0x400 * v), state + 0x20));
        list.push_back(command(op_set_volume, 0x06, 0x2000, 0));
        list.push_back(command(op_set_volume, 0x04, 0x1800, 0));
        list.push_back(command(op_set_volume, 0x02, 0x4000, 0x00200000));
        list.push_back(command(op_set_volume, 0x00, 0x1000, 0xFFF00000));
        list.push_back(command(op_set_volume, 0x08, 0x5000, 0x2000));
        list.push_back(set_buffers(resampled, dry_left, samples_bytes));
        list.push_back(command(op_set_buffers, 0x08, offset(dry_right),
                               (uint32_t{offset(wet_left)} << 16) | offset(wet_right)));
        list.push_back(command(op_envmix, v == 0 ? 0x09 : 0x08, 0, state + 0x40));
    }
    list.push_back(set_buffers(0x5C0, interleaved, samples_bytes));
    list.push_back(command(op_interleave, 0, 0, (uint32_t{offset(dry_left)} << 16) | offset(dry_right)));
    list.push_back(set_buffers(0x5C0, interleaved, 2 * samples_bytes));
    list.push_back(command(op_save, 0, 0, output));
    return list;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    GuestMemory memory;
    std::mt19937 rng(42);
    for (uint32_t i = 0; i < 64; i += 2) {
        memory.set_u16(codebook_at + i, static_cast<uint16_t>(static_cast<int>(rng() % 0x1000) - 0x800));
    }
    for (uint32_t i = 0; i < voices * 0x100u; i++) {
        memory.u8(voice_data + i) = static_cast<uint8_t>(rng());
    }
    for (int v = 0; v < voices; v++) {
        for (int f = 0; f < adpcm_frames; f++) {
            memory.u8(voice_data + 0x100 * v + 9 * f) = static_cast<uint8_t>(((5 + f % 6) << 4) | (f % 2));
        }
    }
    const std::vector<Command> list = frame_list();
    clear_dmem();
    if (run_task(memory, list) != 1) {
        std::fprintf(stderr, "the benchmark's task failed\n");
        return 1;
    }

    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    long tasks = 0;
    double elapsed = 0;
    do {
        for (int i = 0; i < 50; i++) {
            run_task(memory, list);
        }
        tasks += 50;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    } while (elapsed < seconds);
    std::printf("%d voices, %d commands per task: %.0f tasks per second (%.1f us per task)\n", voices,
                static_cast<int>(list.size()), tasks / elapsed, 1e6 * elapsed / tasks);
    return 0;
}
