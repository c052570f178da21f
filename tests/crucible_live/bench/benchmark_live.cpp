// Benchmark of the live translation, run by hand (not by CTest):
//
//   build/tests/crucible_live/crucible_live_benchmark
//
// 1. Translation throughput: MIPS instructions translated per second over a generated program of
//    more than 100,000 instructions (decoding, analysis, emission and code layout included).
// 2. Run time of four compute kernels: translated live, compiled natively with -O2, and run under
//    qemu-mips, all on the same inputs; the results must agree.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "crucible/context.hpp"
#include "crucible/live_generator.hpp"
#include "inputs.h"
#include "kernels.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- Translation throughput ------------------------------------------------------------------

uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF); }
uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t funct) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
uint32_t cop1(uint32_t fmt, uint32_t ft, uint32_t fs, uint32_t fd, uint32_t funct) {
    return 0x11u << 26 | fmt << 21 | ft << 16 | fs << 11 | fd << 6 | funct;
}

// A program of `functions` functions of `length` instructions each: a mix of arithmetic, logic,
// shifts, loads and stores, multiplies, float operations, forward branches and calls.
Crucible::Context generated_program(size_t functions, size_t length) {
    std::mt19937 random(12345);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    auto gpr = [&] { return 2 + pick(24); };
    auto fpr = [&] { return 2 * pick(16); };
    Crucible::Context context;
    Crucible::Section& section = context.sections.emplace_back();
    section.name = ".text";
    section.vram = 0x80000000;
    context.section_functions.emplace_back();
    std::vector<uint32_t> words;
    for (size_t f = 0; f < functions; f++) {
        Crucible::Function function;
        function.name = "f" + std::to_string(f);
        function.vram = 0x80000000 + static_cast<uint32_t>(4 * words.size());
        function.rom = function.vram - 0x80000000;
        std::vector<uint32_t> code;
        while (code.size() + 4 < length) {
            switch (pick(16)) {
            case 0: code.push_back(r_type(gpr(), gpr(), gpr(), 0, 0x21)); break;          // addu
            case 1: code.push_back(r_type(gpr(), gpr(), gpr(), 0, 0x23 + pick(4))); break; // subu and or xor
            case 2: code.push_back(r_type(gpr(), gpr(), gpr(), 0, 0x2A + pick(2))); break; // slt sltu
            case 3: code.push_back(r_type(0, gpr(), gpr(), pick(32), pick(2) ? 0x00 : 0x03)); break; // sll sra
            case 4: code.push_back(i_type(0x09, gpr(), gpr(), pick(65536))); break;        // addiu
            case 5: code.push_back(i_type(0x0C + pick(3), gpr(), gpr(), pick(65536))); break; // andi ori xori
            case 6: code.push_back(i_type(0x0F, 0, gpr(), pick(65536))); break;            // lui
            case 7: code.push_back(i_type(0x23, 29, gpr(), 4 * pick(64))); break;          // lw
            case 8: code.push_back(i_type(0x2B, 29, gpr(), 4 * pick(64))); break;          // sw
            case 9: code.push_back(i_type(0x20 + 4 * pick(2), 29, gpr(), pick(256))); break; // lb lbu
            case 10: code.push_back(i_type(0x28 + pick(2), 29, gpr(), 2 * pick(128))); break; // sb sh
            case 11:
                code.push_back(r_type(gpr(), gpr(), 0, 0, 0x18)); // mult
                code.push_back(r_type(0, 0, gpr(), 0, 0x12));     // mflo
                break;
            case 12:
                code.push_back(i_type(0x31, 29, fpr(), 4 * pick(64)));          // lwc1
                code.push_back(cop1(0x10, fpr(), fpr(), fpr(), pick(3)));       // add.s sub.s mul.s
                break;
            case 13: {
                // A forward branch within the function, then its delay slot.
                uint32_t remaining = static_cast<uint32_t>(length - 4 - code.size());
                uint32_t skip = 1 + pick(std::min<uint32_t>(remaining, 16));
                code.push_back(i_type(0x04 + pick(2), gpr(), gpr(), skip));
                code.push_back(r_type(gpr(), gpr(), gpr(), 0, 0x21));
                break;
            }
            case 14:
                if (f > 0) {
                    // A call of an earlier function, then its delay slot.
                    uint32_t target = context.functions[pick(static_cast<uint32_t>(f))].vram;
                    code.push_back(0x03u << 26 | (target >> 2 & 0x03FFFFFF));
                    code.push_back(i_type(0x09, gpr(), gpr(), pick(65536)));
                }
                break;
            default: code.push_back(i_type(0x2B, 29, gpr(), 4 * pick(64))); break;
            }
        }
        while (code.size() + 2 < length) {
            code.push_back(0);
        }
        code.push_back(r_type(31, 0, 0, 0, 0x08)); // jr ra
        code.push_back(0);
        for (uint32_t word : code) {
            words.push_back(word);
            function.words.push_back(__builtin_bswap32(word));
        }
        size_t index = context.functions.size();
        context.functions_by_vram[function.vram].push_back(index);
        context.functions_by_name[function.name] = index;
        context.section_functions[0].push_back(index);
        context.functions.push_back(std::move(function));
    }
    for (uint32_t word : words) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            context.rom.push_back(static_cast<uint8_t>(word >> shift));
        }
    }
    section.size = static_cast<uint32_t>(context.rom.size());
    return context;
}

// Dummy traps: the generated program is translated, never run.
void no_pause(uint8_t*) {}

Crucible::LiveGeneratorOutput build(const Crucible::Context& context, const Crucible::LiveGeneratorInputs& inputs) {
    Crucible::LiveGenerator generator(context.functions.size(), inputs);
    std::vector<std::vector<uint32_t>> static_functions(context.sections.size());
    for (size_t i = 0; i < context.functions.size(); i++) {
        std::ostringstream discarded;
        if (!Crucible::recompile_function_live(generator, context, i, discarded, static_functions, false)) {
            std::fprintf(stderr, "cannot translate %s\n", context.functions[i].name.c_str());
        }
    }
    return generator.finish();
}

void translation_throughput() {
    Crucible::Context context = generated_program(1000, 128);
    size_t instructions = 0;
    for (const Crucible::Function& function : context.functions) {
        instructions += function.words.size();
    }
    Crucible::LiveGeneratorInputs inputs{};
    inputs.pause_self = no_pause;
    double best = 1e9;
    size_t code_size = 0;
    for (int run = 0; run < 5; run++) {
        Clock::time_point start = Clock::now();
        Crucible::LiveGeneratorOutput output = build(context, inputs);
        best = std::min(best, seconds_since(start));
        code_size = output.good ? output.code_size : 0;
    }
    std::printf("translation: %zu MIPS instructions in %.1f ms: %.2f million instructions per second "
                "(%zu bytes of code, best of 5)\n",
                instructions, best * 1e3, instructions / best / 1e6, code_size);
}

// ---- Kernels -----------------------------------------------------------------------------------

constexpr uint32_t bytes_vram = 0x80100000, values_vram = 0x80200000, a_vram = 0x80300000, b_vram = 0x80310000,
                   c_vram = 0x80320000, floats_vram = 0x80400000, stack_vram = 0x80F00000;

uint64_t guest_pointer(uint32_t vram) { return 0xFFFFFFFF00000000ull | vram; }

struct Kernels {
    Crucible::Context context;
    Crucible::LiveGeneratorOutput output;
    std::vector<uint8_t> memory = std::vector<uint8_t>(16 << 20);

    kiln_func_t function(const char* name) const {
        return output.functions[context.functions_by_name.at(name)];
    }
    void put_words(uint32_t vram, const void* data, size_t bytes) { std::memcpy(&memory[vram - 0x80000000u], data, bytes); }
    void put_bytes(uint32_t vram, const uint8_t* data, size_t count) {
        for (size_t i = 0; i < count; i++) {
            memory[(vram - 0x80000000u + i) ^ 3] = data[i];
        }
    }
    kiln_context call(const char* name, uint64_t a0, uint64_t a1, uint64_t a2 = 0, uint64_t a3 = 0) {
        kiln_context ctx{};
        kiln::set_float_mode(&ctx, false);
        ctx.r4 = a0;
        ctx.r5 = a1;
        ctx.r6 = a2;
        ctx.r7 = a3;
        ctx.r29 = guest_pointer(stack_vram);
        function(name)(memory.data(), &ctx);
        return ctx;
    }
};

// Median seconds of `runs` timed runs of `body`.
template <typename Body>
double timed(int runs, Body body) {
    std::vector<double> times;
    for (int i = 0; i < runs; i++) {
        Clock::time_point start = Clock::now();
        body();
        times.push_back(seconds_since(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Seconds per iteration of a kernel under qemu: the difference between a run of `iterations` and
// a run of none, which leaves out qemu's start-up.
double qemu_seconds(int kernel, int iterations, std::string& result) {
    auto run = [&](int count) {
        std::string command = std::string(BENCH_QEMU) + " " + BENCH_QEMU_PROGRAM + " " + std::to_string(kernel) + " " +
                              std::to_string(count);
        Clock::time_point start = Clock::now();
        FILE* pipe = popen(command.c_str(), "r");
        char line[64] = {};
        if (pipe == nullptr || std::fgets(line, sizeof line, pipe) == nullptr) {
            line[0] = 0;
        }
        if (pipe != nullptr) {
            pclose(pipe);
        }
        result = line;
        return seconds_since(start);
    };
    double empty = run(0);
    double full = run(iterations);
    return (full - empty) / iterations;
}

void kernel_times() {
    Kernels k;
    std::ifstream image_file(BENCH_IMAGE, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(image_file)), std::istreambuf_iterator<char>());
    // The kernels' constants are read from the image in guest memory.
    k.put_bytes(0x80000400, image.data(), image.size());
    if (!Crucible::Context::from_symbol_file(BENCH_CONTEXT, std::move(image), k.context, false)) {
        std::fprintf(stderr, "cannot read the kernels\n");
        return;
    }
    Crucible::LiveGeneratorInputs inputs{};
    inputs.pause_self = no_pause;
    k.output = build(k.context, inputs);
    if (!k.output.good) {
        std::fprintf(stderr, "the kernels did not translate\n");
        return;
    }

    static uint8_t bytes[BENCH_BYTES];
    static int32_t values[BENCH_SORT_COUNT];
    static int32_t a[BENCH_MATRIX * BENCH_MATRIX], b[BENCH_MATRIX * BENCH_MATRIX], c[BENCH_MATRIX * BENCH_MATRIX];
    static float floats[BENCH_FLOATS];
    bench_fill_inputs(bytes, values, a, b, floats);
    k.put_bytes(bytes_vram, bytes, sizeof bytes);
    k.put_words(a_vram, a, sizeof a);
    k.put_words(b_vram, b, sizeof b);
    k.put_words(floats_vram, floats, sizeof floats);

    struct Row {
        const char* name;
        int qemu_kernel;
        int iterations;
        std::function<uint32_t()> live;
        std::function<uint32_t()> native;
    };
    std::vector<Row> rows = {
        {"checksum (64 KiB)", 0, 2000,
         [&] { return static_cast<uint32_t>(k.call("kernel_checksum", guest_pointer(bytes_vram), BENCH_BYTES).r2); },
         [&] { return kernel_checksum(bytes, BENCH_BYTES); }},
        {"insertion sort (1024)", 1, 200,
         [&] {
             bench_fill_sort(values);
             k.put_words(values_vram, values, sizeof values);
             k.call("kernel_sort", guest_pointer(values_vram), BENCH_SORT_COUNT);
             int32_t middle;
             std::memcpy(&middle, &k.memory[values_vram - 0x80000000u + 4 * (BENCH_SORT_COUNT / 2)], 4);
             return static_cast<uint32_t>(middle);
         },
         [&] {
             bench_fill_sort(values);
             kernel_sort(values, BENCH_SORT_COUNT);
             return static_cast<uint32_t>(values[BENCH_SORT_COUNT / 2]);
         }},
        {"matrix multiply (48x48)", 2, 1000,
         [&] {
             k.call("kernel_matmul", guest_pointer(a_vram), guest_pointer(b_vram), guest_pointer(c_vram), BENCH_MATRIX);
             int32_t value;
             std::memcpy(&value, &k.memory[c_vram - 0x80000000u + 4 * 7], 4);
             return static_cast<uint32_t>(value);
         },
         [&] {
             kernel_matmul(a, b, c, BENCH_MATRIX);
             return static_cast<uint32_t>(c[7]);
         }},
        {"float loop (16384)", 3, 500,
         [&] { return k.call("kernel_float", guest_pointer(floats_vram), BENCH_FLOATS).f0.u32l; },
         [&] {
             float f = kernel_float(floats, BENCH_FLOATS);
             uint32_t bits;
             std::memcpy(&bits, &f, 4);
             return bits;
         }},
    };
    std::printf("%-26s %12s %12s %12s %10s %10s\n", "kernel", "live", "native -O2", "qemu-mips", "live/nat", "qemu/live");
    for (const Row& row : rows) {
        uint32_t live_result = 0, native_result = 0;
        double live = timed(15, [&] { live_result = row.live(); });
        double native = timed(15, [&] { native_result = row.native(); });
        std::string qemu_result;
        double qemu = qemu_seconds(row.qemu_kernel, row.iterations, qemu_result);
        uint32_t expected_qemu = native_result * static_cast<uint32_t>(row.iterations);
        std::printf("%-26s %9.3f ms %9.3f ms %9.3f ms %9.2fx %9.2fx%s\n", row.name, live * 1e3, native * 1e3, qemu * 1e3,
                    live / native, qemu / live,
                    live_result != native_result || std::stoul(qemu_result.empty() ? "0" : qemu_result) != expected_qemu
                        ? "  (results differ!)"
                        : "");
    }
}

} // namespace

int main() {
    translation_throughput();
    kernel_times();
    return 0;
}
