// Measures how many audio tasks of a typical game frame the native microcode runs per second on
// one core: 16 voices, each loaded, ADPCM-decoded, resampled and envelope-mixed into four
// 184-sample buffers, then the dry pair interleaved and saved.
//
//   rsp_benchmark [seconds]
//
// The reference is the same microcode on the plain C++ vector unit, run first over a sequence of
// tasks in which every voice's stream goes on from task to task. Every timed task must leave every
// word of the saved output and of the voices' state records as the reference task did; on a
// difference the benchmark names the word and exits with status 1. SV_BENCH_PERTURB=1 flips one
// bit of one result word, to show that the check catches it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "asp_fixture.hpp"

// The microcode built on the plain C++ vector unit (reference_asp_main.cpp).
extern "C" int reference_aspMain(uint8_t* rdram, uint32_t ucode_addr);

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

// Tasks in one sequence; the voices' streams go on from task to task.
constexpr int sequence_length = 50;
// What a task leaves: the saved output and the state records of every voice, as host words.
constexpr uint32_t output_words = 2 * samples_bytes / 4;
constexpr uint32_t state_words = voices * 0x100 / 4;

void capture_results(GuestMemory& memory, uint32_t* words) {
    std::memcpy(words, memory.data() + output, 4 * output_words);
    std::memcpy(words + output_words, memory.data() + states, 4 * state_words);
}

// Runs one sequence on memory as it starts (a copy of the initial memory) and a cleared DMEM,
// keeping every task's results. False when a task failed.
bool run_sequence(GuestMemory& memory, const std::vector<Command>& list, kiln::rsp::MicrocodeFunction microcode,
                  std::vector<uint32_t>& results) {
    clear_dmem();
    results.resize(sequence_length * (output_words + state_words));
    for (int task = 0; task < sequence_length; task++) {
        if (run_task(memory, list, list_address, UINT32_MAX, microcode) != 1) {
            return false;
        }
        capture_results(memory, &results[task * (output_words + state_words)]);
    }
    return true;
}

// Tasks per second of a microcode over whole sequences for about `seconds`; every sequence's
// results are compared with the reference's when one is given. -1 on a failed task or a
// difference.
double tasks_per_second(const GuestMemory& initial, const std::vector<Command>& list,
                        kiln::rsp::MicrocodeFunction microcode, double seconds, const std::vector<uint32_t>* reference,
                        bool perturb) {
    using clock = std::chrono::steady_clock;
    std::vector<uint32_t> results;
    double elapsed = 0;
    long tasks = 0;
    do {
        GuestMemory memory = initial;
        const auto start = clock::now();
        bool ran = run_sequence(memory, list, microcode, results);
        elapsed += std::chrono::duration<double>(clock::now() - start).count();
        if (!ran) {
            std::fprintf(stderr, "a task of the benchmark failed\n");
            return -1;
        }
        tasks += sequence_length;
        if (perturb) {
            results[results.size() / 2] ^= 1;
        }
        if (reference != nullptr && results != *reference) {
            size_t word = 0;
            while ((*reference)[word] == results[word]) {
                word++;
            }
            const size_t per_task = output_words + state_words;
            const size_t in_task = word % per_task;
            std::fprintf(stderr, "task %zu of the sequence, %s word %zu: 0x%08X, the reference 0x%08X\n", word / per_task,
                         in_task < output_words ? "output" : "state",
                         in_task < output_words ? in_task : in_task - output_words, results[word], (*reference)[word]);
            return -1;
        }
    } while (elapsed < seconds);
    return tasks / elapsed;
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

    std::vector<uint32_t> reference;
    GuestMemory reference_memory = memory;
    if (!run_sequence(reference_memory, list, reference_aspMain, reference)) {
        std::fprintf(stderr, "the benchmark's task failed on the reference\n");
        return 1;
    }
    const char* perturb = std::getenv("SV_BENCH_PERTURB");
    const double native = tasks_per_second(memory, list, aspMain, seconds, &reference, perturb != nullptr && *perturb != 0);
    if (native < 0) {
        std::fprintf(stderr, "FAILED: results differ from the reference\n");
        return 1;
    }
    const double portable = tasks_per_second(memory, list, reference_aspMain, seconds / 2, nullptr, false);
    std::printf("%d voices, %d commands per task: %.0f tasks per second (%.1f us per task); plain C++ vector unit: "
                "%.0f tasks per second (%.2fx)\n",
                voices, static_cast<int>(list.size()), native, 1e6 / native, portable, native / portable);
    return 0;
}
