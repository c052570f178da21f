// Benchmark of the live translation, run by hand (not by CTest):
//
//   build/tests/crucible_live/crucible_live_benchmark
//
// 1. Translation throughput: MIPS instructions translated per second over a generated program of
//    more than 100,000 instructions of straight-line code with forward branches and calls
//    (decoding, analysis, emission and code layout included), over single functions of 2,000,
//    8,000 and 32,000 instructions, over single functions that store to 2,000 and 8,000 stack
//    words before as many branches and a jump through a table, and over a compiled program of
//    loops, calls and switches with jump tables.
// 2. Run time of eight compute kernels (loops over memory, a register-only loop, calls, a jump
//    table, unaligned copies): translated live, compiled natively with -O2, and run under
//    qemu-mips (the median of five runs), all on the same inputs. Every result word of the
//    translated kernels must equal the native one, and qemu's digest of every result word must
//    equal the native digest; on any difference the benchmark names it and exits with status 1.
//
//   crucible_live_benchmark translation [case] runs part 1 alone (all cases, or the one whose
//   name begins with `case`, such as "straight" or "one function of 32000").
//
// SV_BENCH_DUMP=<folder> writes the code of each translation case (its last run) to
// <folder>/<case>.bin, to compare the code of two builds byte for byte (absolute addresses of
// helpers and tables aside).
//
// SV_BENCH_PERTURB=<kernel 0-7> flips one bit of one result word of the translated kernel, to
// show that the check catches a difference.
#include <algorithm>
#include <chrono>
#include <cstdlib>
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

// A context of one function "large" at 0x80000000 made of `code`.
Crucible::Context one_function(const std::vector<uint32_t>& code) {
    Crucible::Context context;
    Crucible::Section& section = context.sections.emplace_back();
    section.name = ".text";
    section.vram = 0x80000000;
    context.section_functions.emplace_back();
    Crucible::Function function;
    function.name = "large";
    function.vram = 0x80000000;
    for (uint32_t word : code) {
        function.words.push_back(__builtin_bswap32(word));
        for (int shift = 24; shift >= 0; shift -= 8) {
            context.rom.push_back(static_cast<uint8_t>(word >> shift));
        }
    }
    section.size = static_cast<uint32_t>(context.rom.size());
    context.functions_by_vram[function.vram].push_back(0);
    context.functions_by_name[function.name] = 0;
    context.section_functions[0].push_back(0);
    context.functions.push_back(std::move(function));
    return context;
}

// One function that stores to `words` stack words, then branches `words` times, then jumps
// through a table: the jump-table analysis follows it with every word known at every branch,
// unless it bounds what it keeps.
Crucible::Context stack_words_function(uint32_t words) {
    std::vector<uint32_t> code = {i_type(0x0F, 0, 8, 0x8000), i_type(0x09, 8, 8, 0)}; // lui, addiu t0 (the table)
    for (uint32_t word = 0; word < words; word++) {
        code.push_back(i_type(0x2B, 29, 10, 4 * word)); // sw t2, 4*word(sp)
    }
    for (uint32_t branch = 0; branch < words; branch++) {
        code.push_back(i_type(0x04, 5, 0, 1)); // beq a1, zero over the next
        code.push_back(0);
    }
    uint32_t table = 0x80000000 + 4 * static_cast<uint32_t>(code.size() + 6);
    code[0] = i_type(0x0F, 0, 8, (table + 0x8000) >> 16);
    code[1] = i_type(0x09, 8, 8, table & 0xFFFF);
    uint32_t target = 0x80000000 + 4 * static_cast<uint32_t>(code.size() + 4);
    code.push_back(r_type(8, 4, 8, 0, 0x21)); // addu t0, t0, a0
    code.push_back(i_type(0x23, 8, 8, 0));    // lw t0, 0(t0)
    code.push_back(r_type(8, 0, 0, 0, 0x08)); // jr t0
    code.push_back(0);
    code.push_back(r_type(31, 0, 0, 0, 0x08)); // jr ra
    code.push_back(0);
    code.push_back(target);
    code.push_back(target);
    return one_function(code);
}

// One function of about `length` instructions: blocks of ALU work, a stack store and load and a
// forward `beq` over part of the next block, no calls and no tables.
Crucible::Context large_function(size_t length) {
    std::mt19937 random(678);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    auto gpr = [&] { return 2 + pick(24); };
    std::vector<uint32_t> code;
    while (code.size() + 16 < length) {
        for (int k = 0; k < 6; k++) {
            switch (pick(4)) {
            case 0: code.push_back(r_type(gpr(), gpr(), gpr(), 0, 0x21 + 2 * pick(3))); break; // addu subu or
            case 1: code.push_back(i_type(0x09, gpr(), gpr(), pick(65536))); break;         // addiu
            case 2: code.push_back(r_type(0, gpr(), gpr(), 1 + pick(31), 0x02)); break;     // srl
            default: code.push_back(r_type(gpr(), gpr(), gpr(), 0, 0x26)); break;          // xor
            }
        }
        uint32_t slot = 4 * pick(32);
        code.push_back(i_type(0x2B, 29, gpr(), slot)); // sw
        code.push_back(i_type(0x23, 29, gpr(), slot)); // lw
        code.push_back(i_type(0x04, gpr(), gpr(), 1 + pick(6))); // beq, forward into the next block
        code.push_back(r_type(gpr(), gpr(), gpr(), 0, 0x21));
    }
    while (code.size() + 2 < length) {
        code.push_back(0);
    }
    code.push_back(r_type(31, 0, 0, 0, 0x08)); // jr ra
    code.push_back(0);
    return one_function(code);
}

// Dummy traps: the programs are translated, never run, and the kernels never reach them.
void no_pause(uint8_t*) {}
void no_switch_error(const char*, uint32_t, uint32_t) {}
kiln_func_t no_function(int32_t) { return nullptr; }

Crucible::LiveGeneratorInputs bench_inputs() {
    Crucible::LiveGeneratorInputs inputs{};
    inputs.pause_self = no_pause;
    inputs.switch_error = no_switch_error;
    inputs.get_function = no_function;
    return inputs;
}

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

// Reads a program built by sv_add_mips_fixture: its image and symbol context.
bool read_fixture(const char* image_path, const char* context_path, std::vector<uint8_t>& image,
                  Crucible::Context& context) {
    std::ifstream image_file(image_path, std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(image_file), std::istreambuf_iterator<char>());
    std::vector<uint8_t> copy = image;
    return !image.empty() && Crucible::Context::from_symbol_file(context_path, std::move(copy), context, false);
}

// Writes the code of a translation to SV_BENCH_DUMP/<name>.bin when that folder is set.
void dump_code(const char* name, const Crucible::LiveGeneratorOutput& output) {
    const char* folder = std::getenv("SV_BENCH_DUMP");
    if (folder == nullptr || output.code == nullptr) {
        return;
    }
    std::ofstream file(std::string(folder) + "/" + name + ".bin", std::ios::binary);
    file.write(static_cast<const char*>(output.code), static_cast<std::streamsize>(output.code_size));
}

// With `translation <case>` on the command line, the one case whose name begins so.
const char* only_case = nullptr;

// False when the program did not translate.
bool translation_throughput(const char* name, const Crucible::Context& context) {
    if (only_case != nullptr && std::strncmp(name, only_case, std::strlen(only_case)) != 0) {
        return true;
    }
    size_t instructions = 0;
    for (const Crucible::Function& function : context.functions) {
        instructions += function.words.size();
    }
    Crucible::LiveGeneratorInputs inputs = bench_inputs();
    double best = 1e9;
    size_t code_size = 0, jump_tables = 0;
    for (int run = 0; run < 5; run++) {
        Clock::time_point start = Clock::now();
        Crucible::LiveGeneratorOutput output = build(context, inputs);
        best = std::min(best, seconds_since(start));
        if (!output.good) {
            std::fprintf(stderr, "the %s did not translate\n", name);
            return false;
        }
        code_size = output.code_size;
        jump_tables = output.jump_tables.size();
        if (run == 4) {
            dump_code(name, output);
        }
    }
    std::printf("translation, %s: %zu MIPS instructions in %.1f ms: %.2f million instructions per second "
                "(%zu functions, %zu jump tables, %zu bytes of code, best of 5)\n",
                name, instructions, best * 1e3, instructions / best / 1e6, context.functions.size(), jump_tables,
                code_size);
    return true;
}

bool translation_throughputs() {
    bool good = translation_throughput("straight-line program", generated_program(1000, 128));
    // A large function is translated at its first call: the time should grow with its length, no faster.
    for (size_t length : {2000, 8000, 32000}) {
        std::string name = "one function of " + std::to_string(length) + " instructions";
        good = translation_throughput(name.c_str(), large_function(length)) && good;
    }
    // However many stack words the jump-table analysis could keep at each branch.
    for (uint32_t words : {2000, 8000}) {
        std::string name = "one function of " + std::to_string(3 * words + 10) + " instructions storing to " +
                           std::to_string(words) + " stack words";
        good = translation_throughput(name.c_str(), stack_words_function(words)) && good;
    }
    std::vector<uint8_t> image;
    Crucible::Context program;
    if (!read_fixture(BENCH_PROGRAM_IMAGE, BENCH_PROGRAM_CONTEXT, image, program)) {
        std::fprintf(stderr, "cannot read the program of loops, calls and jump tables\n");
        return false;
    }
    return translation_throughput("loops, calls and jump tables", program) && good;
}

// ---- Kernels -----------------------------------------------------------------------------------

constexpr uint32_t bytes_vram = 0x80100000, values_vram = 0x80200000, a_vram = 0x80300000, b_vram = 0x80310000,
                   c_vram = 0x80320000, floats_vram = 0x80400000, copy_vram = 0x80500000, stack_vram = 0x80F00000;

uint64_t guest_pointer(uint32_t vram) { return 0xFFFFFFFF00000000ull | vram; }

struct Kernels {
    Crucible::Context context;
    Crucible::LiveGeneratorOutput output;
    std::vector<uint8_t> memory = std::vector<uint8_t>(16 << 20);

    kiln_func_t function(const char* name) const {
        return output.functions[context.functions_by_name.at(name)];
    }
    std::vector<uint8_t> bytes(uint32_t vram, size_t count) const {
        std::vector<uint8_t> out(count);
        for (size_t i = 0; i < count; i++) {
            out[i] = memory[(vram - 0x80000000u + i) ^ 3];
        }
        return out;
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
// a run of none, which leaves out qemu's start-up. `result` is what the run of `iterations` printed.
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

// The median over five qemu measurements; `results` collects what every run printed.
double qemu_median_seconds(int kernel, int iterations, std::vector<std::string>& results) {
    std::vector<double> times;
    for (int i = 0; i < 5; i++) {
        std::string result;
        times.push_back(qemu_seconds(kernel, iterations, result));
        results.push_back(result);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The first word where two result lists differ, or -1.
long first_difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) {
        return static_cast<long>(std::min(a.size(), b.size()));
    }
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i] != b[i]) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// False when a result differs from the reference.
bool kernel_times() {
    Kernels k;
    std::vector<uint8_t> image;
    if (!read_fixture(BENCH_IMAGE, BENCH_CONTEXT, image, k.context)) {
        std::fprintf(stderr, "cannot read the kernels\n");
        return false;
    }
    // The kernels' constants are read from the image in guest memory.
    k.put_bytes(0x80000400, image.data(), image.size());
    Crucible::LiveGeneratorInputs inputs = bench_inputs();
    k.output = build(k.context, inputs);
    if (!k.output.good) {
        std::fprintf(stderr, "the kernels did not translate\n");
        return false;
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

    // Each row runs its kernel (timed) and then reads every word of its result (not timed).
    auto guest_words = [&](uint32_t vram, size_t count) {
        std::vector<uint32_t> words(count);
        std::memcpy(words.data(), &k.memory[vram - 0x80000000u], 4 * count);
        return words;
    };
    auto host_words = [](const void* data, size_t count) {
        std::vector<uint32_t> words(count);
        std::memcpy(words.data(), data, 4 * count);
        return words;
    };
    auto packed = [](const uint8_t* data, size_t count) {
        std::vector<uint32_t> words(count / 4);
        bench_pack_bytes(data, static_cast<uint32_t>(count), words.data());
        return words;
    };
    static uint8_t copy[BENCH_BYTES];
    constexpr size_t copy_bytes = 4 * BENCH_COPY_WORDS;
    uint32_t live_scalar = 0, native_scalar = 0;
    struct Row {
        const char* name;
        int qemu_kernel;
        int iterations;
        std::function<void()> live;
        std::function<void()> native;
        std::function<std::vector<uint32_t>()> live_result;
        std::function<std::vector<uint32_t>()> native_result;
    };
    std::vector<Row> rows = {
        {"checksum (64 KiB)", 0, 2000,
         [&] { live_scalar = static_cast<uint32_t>(k.call("kernel_checksum", guest_pointer(bytes_vram), BENCH_BYTES).r2); },
         [&] { native_scalar = kernel_checksum(bytes, BENCH_BYTES); },
         [&] { return std::vector<uint32_t>{live_scalar}; }, [&] { return std::vector<uint32_t>{native_scalar}; }},
        {"insertion sort (1024)", 1, 200,
         [&] {
             bench_fill_sort(values);
             k.put_words(values_vram, values, sizeof values);
             k.call("kernel_sort", guest_pointer(values_vram), BENCH_SORT_COUNT);
         },
         [&] {
             bench_fill_sort(values);
             kernel_sort(values, BENCH_SORT_COUNT);
         },
         [&] { return guest_words(values_vram, BENCH_SORT_COUNT); }, [&] { return host_words(values, BENCH_SORT_COUNT); }},
        {"matrix multiply (48x48)", 2, 1000,
         [&] { k.call("kernel_matmul", guest_pointer(a_vram), guest_pointer(b_vram), guest_pointer(c_vram), BENCH_MATRIX); },
         [&] { kernel_matmul(a, b, c, BENCH_MATRIX); },
         [&] { return guest_words(c_vram, BENCH_MATRIX * BENCH_MATRIX); },
         [&] { return host_words(c, BENCH_MATRIX * BENCH_MATRIX); }},
        {"float loop (16384)", 3, 500,
         [&] { live_scalar = k.call("kernel_float", guest_pointer(floats_vram), BENCH_FLOATS).f0.u32l; },
         [&] {
             float f = kernel_float(floats, BENCH_FLOATS);
             std::memcpy(&native_scalar, &f, 4);
         },
         [&] { return std::vector<uint32_t>{live_scalar}; }, [&] { return std::vector<uint32_t>{native_scalar}; }},
        {"xorshift loop (100000)", 4, 3000,
         [&] { live_scalar = static_cast<uint32_t>(k.call("kernel_xorshift", BENCH_XORSHIFT_SEED, BENCH_XORSHIFT_COUNT).r2); },
         [&] { native_scalar = kernel_xorshift(BENCH_XORSHIFT_SEED, BENCH_XORSHIFT_COUNT); },
         [&] { return std::vector<uint32_t>{live_scalar}; }, [&] { return std::vector<uint32_t>{native_scalar}; }},
        {"calls (8 x 2304)", 5, 300,
         [&] {
             live_scalar = static_cast<uint32_t>(
                 k.call("kernel_calls", guest_pointer(a_vram), BENCH_MATRIX * BENCH_MATRIX, BENCH_CALL_ROUNDS).r2);
         },
         [&] { native_scalar = static_cast<uint32_t>(kernel_calls(a, BENCH_MATRIX * BENCH_MATRIX, BENCH_CALL_ROUNDS)); },
         [&] { return std::vector<uint32_t>{live_scalar}; }, [&] { return std::vector<uint32_t>{native_scalar}; }},
        {"jump table (64 KiB)", 6, 300,
         [&] { live_scalar = static_cast<uint32_t>(k.call("kernel_interpret", guest_pointer(bytes_vram), BENCH_BYTES).r2); },
         [&] { native_scalar = kernel_interpret(bytes, BENCH_BYTES); },
         [&] { return std::vector<uint32_t>{live_scalar}; }, [&] { return std::vector<uint32_t>{native_scalar}; }},
        {"unaligned copy (64 KiB)", 7, 500,
         [&] { k.call("kernel_unaligned_copy", guest_pointer(copy_vram + 3), guest_pointer(bytes_vram + 1), BENCH_COPY_WORDS); },
         [&] { kernel_unaligned_copy(copy + 3, bytes + 1, BENCH_COPY_WORDS); },
         [&] {
             std::vector<uint8_t> result = k.bytes(copy_vram + 3, copy_bytes);
             return packed(result.data(), copy_bytes);
         },
         [&] { return packed(copy + 3, copy_bytes); }},
    };
    const char* perturb = std::getenv("SV_BENCH_PERTURB");
    const int perturbed_row = perturb != nullptr && *perturb != 0 ? std::atoi(perturb) : -1;

    bool agree = true;
    std::vector<double> live_native, qemu_live;
    std::printf("%-26s %12s %12s %12s %10s %10s\n", "kernel", "live", "native -O2", "qemu-mips", "live/nat", "qemu/live");
    for (size_t r = 0; r < rows.size(); r++) {
        const Row& row = rows[r];
        double live = timed(15, row.live);
        std::vector<uint32_t> live_result = row.live_result();
        double native = timed(15, row.native);
        std::vector<uint32_t> native_result = row.native_result();
        if (static_cast<int>(r) == perturbed_row && !live_result.empty()) {
            live_result[live_result.size() / 2] ^= 1;
        }
        std::vector<std::string> qemu_results;
        double qemu = qemu_median_seconds(row.qemu_kernel, row.iterations, qemu_results);
        std::printf("%-26s %9.3f ms %9.3f ms %9.3f ms %9.2fx %9.2fx\n", row.name, live * 1e3, native * 1e3, qemu * 1e3,
                    live / native, qemu / live);
        live_native.push_back(live / native);
        qemu_live.push_back(qemu / live);

        if (long word = first_difference(live_result, native_result); word >= 0) {
            agree = false;
            std::fprintf(stderr, "%s: translated result word %ld of %zu is 0x%08X, native 0x%08X\n", row.name, word,
                         native_result.size(), word < static_cast<long>(live_result.size()) ? live_result[word] : 0,
                         word < static_cast<long>(native_result.size()) ? native_result[word] : 0);
        }
        // qemu prints the sum over its iterations of the digest of every result word.
        const uint32_t expected_qemu =
            bench_digest(native_result.data(), static_cast<uint32_t>(native_result.size())) * static_cast<uint32_t>(row.iterations);
        for (const std::string& result : qemu_results) {
            if (result.empty() || std::strtoul(result.c_str(), nullptr, 10) != expected_qemu) {
                agree = false;
                std::fprintf(stderr, "%s: qemu printed \"%s\", the native digest gives %u\n", row.name,
                             result.empty() ? "" : result.substr(0, result.find('\n')).c_str(), expected_qemu);
                break;
            }
        }
    }
    std::sort(live_native.begin(), live_native.end());
    std::printf("median live/native %.2fx (target <= 3), slowest against qemu: qemu/live %.2fx (target >= 1)\n",
                live_native[live_native.size() / 2], *std::min_element(qemu_live.begin(), qemu_live.end()));
    return agree;
}

} // namespace

int main(int argc, char** argv) {
    // `translation [case]`: the translation throughputs alone (for a profiler), all or the one case
    // whose name begins with `case`.
    bool translation_only = argc > 1 && std::strcmp(argv[1], "translation") == 0;
    if (translation_only && argc > 2) {
        only_case = argv[2];
    }
    bool translated = translation_throughputs();
    if (translation_only) {
        return translated ? 0 : 1;
    }
    bool agree = kernel_times();
    if (!translated || !agree) {
        std::fprintf(stderr, "FAILED: %s\n", !translated ? "a program did not translate" : "results differ from the reference");
        return 1;
    }
    return 0;
}
