// The translated side of the differential tester (tools/mips_difftest.py): runs one MIPS program,
// translated live and, from a shared object built from translate_to_c's text, through the C
// generator, on the inputs given on standard input, and prints what the reference program under
// qemu prints for the same inputs.
//
//   mips_difftest_runner <context.toml> <image.bin> <translated.so or -> <entry> <dump address>
//                        <dump bytes> <scratch pattern: 0 or 1> <abi: o32, n32 or n32-fr0>
//
// The FR bit is set for n32 and clear for o32 and n32-fr0 (n32 code that runs as qemu runs it after
// clearing the bit).
// Each input line holds four hexadecimal register values, a0-a3. With a scratch pattern, a0 is
// replaced by the dump address and the dumped bytes are filled with the pattern before each call
// (the dumped bytes are the function's scratch area); otherwise they are globals that keep their
// values from call to call. Each output line is "<way> <v0> <dumped bytes> <abi>": way "live" or
// "c", v0 in 16 hexadecimal digits (its low word for o32), and "abi-ok" when the function left sp,
// s0-s7, fp and ra as it found them (and, for o32, v0 a sign-extended word), or what it changed.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <kiln/memory.hpp>

#include "c_runtime_hooks.h"
#include "crucible/context.hpp"
#include "crucible/live_generator.hpp"
#include "crucible/recompiler.hpp"

extern "C" {
c_runtime_func (*c_runtime_function_lookup)(uint32_t vram) = nullptr;
int c_runtime_pause_self_calls = 0;
const int32_t* c_runtime_local_section_addresses = nullptr;
const int32_t* c_runtime_reference_section_addresses = nullptr;
}

namespace {

constexpr uint32_t memory_size = 8 << 20;
constexpr uint32_t stack_top = kiln::kseg0_base + memory_size - 0x100;

uint8_t pattern_byte(size_t i) {
    return static_cast<uint8_t>(0xA0 + i * 7);
}

struct Program {
    Crucible::Context context;
    std::vector<kiln_func_t> functions; // by function index
};

const Program* running = nullptr;

// A call through a register to an address where no function starts (a switch taken for a tail
// call) says so, where calling nothing would only crash.
uint32_t missing_function = 0;

void no_function(uint8_t*, kiln_context*) {
    std::printf("error call through a register to 0x%08X, which is no function\n", missing_function);
    std::exit(3);
}

kiln_func_t by_vram(uint32_t vram) {
    auto found = running->context.functions_by_vram.find(vram);
    if (found == running->context.functions_by_vram.end()) {
        missing_function = vram;
        return no_function;
    }
    return running->functions[found->second.front()];
}

void report_switch_error(const char* function, uint32_t instr_vram, uint32_t table_vram) {
    std::printf("error jump-table index out of range in %s at 0x%08X (table 0x%08X)\n", function, instr_vram,
                table_vram);
    std::exit(3);
}

void report_break(uint32_t instr_vram) {
    std::printf("error break at 0x%08X\n", instr_vram);
    std::exit(3);
}

struct Options {
    std::string entry;
    uint32_t dump_address;
    uint32_t dump_size;
    bool scratch;
    bool o32;
    bool fr; // the float mode
};

std::string hex64(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Runs every input on one translation, with memory as the image leaves it.
void run(const char* way, const Program& program, const Options& options,
         const std::vector<std::array<uint64_t, 4>>& inputs) {
    running = &program;
    kiln_func_t entry = nullptr;
    if (auto found = program.context.functions_by_name.find(options.entry);
        found != program.context.functions_by_name.end()) {
        entry = program.functions[found->second];
    }
    if (entry == nullptr) {
        std::printf("error no function %s in the %s translation\n", options.entry.c_str(), way);
        std::exit(2);
    }
    std::vector<uint8_t> memory(memory_size);
    for (const Crucible::Section& section : program.context.sections) {
        if (uint64_t{section.rom} + section.size <= program.context.rom.size() &&
            kiln::guest_offset(section.vram) + uint64_t{section.size} <= memory_size) {
            kiln::copy_to_guest(memory.data(), section.vram, program.context.rom.data() + section.rom, section.size);
        }
    }
    for (const auto& input : inputs) {
        if (options.scratch) {
            for (uint32_t i = 0; i < options.dump_size; i++) {
                kiln::guest_u8(memory.data(), options.dump_address + i) = pattern_byte(i);
            }
        }
        kiln_context ctx{};
        kiln::set_float_mode(&ctx, options.fr);
        ctx.r4 = options.scratch ? static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(options.dump_address)))
                                 : input[0];
        ctx.r5 = input[1];
        ctx.r6 = input[2];
        ctx.r7 = input[3];
        ctx.r29 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(stack_top)));
        gpr* saved[] = {&ctx.r16, &ctx.r17, &ctx.r18, &ctx.r19, &ctx.r20, &ctx.r21,
                        &ctx.r22, &ctx.r23, &ctx.r29, &ctx.r30, &ctx.r31};
        static const char* const saved_names[] = {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "sp", "fp", "ra"};
        gpr before[std::size(saved)];
        for (size_t i = 0; i < std::size(saved); i++) {
            if (saved[i] != &ctx.r29) {
                // o32 code saves and restores words.
                uint64_t value = 0x0123456789ABCDEFull + 0x1111111111111111ull * i;
                *saved[i] = options.o32 ? static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(value))) : value;
            }
            before[i] = *saved[i];
        }
        entry(memory.data(), &ctx);
        std::string abi;
        for (size_t i = 0; i < std::size(saved); i++) {
            if (*saved[i] != before[i]) {
                abi += std::string(abi.empty() ? "" : ",") + saved_names[i];
            }
        }
        if (options.o32 && ctx.r2 != static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(ctx.r2)))) {
            abi += std::string(abi.empty() ? "" : ",") + "v0-not-a-word";
        }
        std::string line = std::string(way) + " " + hex64(options.o32 ? static_cast<uint32_t>(ctx.r2) : ctx.r2) + " ";
        for (uint32_t i = 0; i < options.dump_size; i++) {
            char byte[3];
            std::snprintf(byte, sizeof byte, "%02x", kiln::guest_u8(memory.data(), options.dump_address + i));
            line += byte;
        }
        line += abi.empty() ? " abi-ok" : " abi-changed:" + abi;
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 9) {
        std::fprintf(stderr, "usage: mips_difftest_runner <context.toml> <image.bin> <translated.so or -> <entry> "
                             "<dump address> <dump bytes> <scratch: 0|1> <o32|n32|n32-fr0>\n");
        return 1;
    }
    Options options{argv[4], static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 0)),
                    static_cast<uint32_t>(std::strtoul(argv[6], nullptr, 0)), std::string(argv[7]) == "1",
                    std::string(argv[8]) == "o32", std::string(argv[8]) == "n32"};
    std::ifstream image_file(argv[2], std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(image_file)), std::istreambuf_iterator<char>());
    Program live;
    if (image.empty() || !Crucible::Context::from_symbol_file(argv[1], std::vector<uint8_t>(image), live.context, false)) {
        std::printf("error cannot read %s with %s\n", argv[1], argv[2]);
        return 2;
    }
    std::vector<std::array<uint64_t, 4>> inputs;
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream fields(line);
        std::array<uint64_t, 4> input{};
        for (uint64_t& value : input) {
            fields >> std::hex >> value;
        }
        if (fields) {
            inputs.push_back(input);
        }
    }

    Crucible::LiveGeneratorInputs generator_inputs{};
    generator_inputs.get_function = [](int32_t vram) { return by_vram(static_cast<uint32_t>(vram)); };
    generator_inputs.switch_error = report_switch_error;
    generator_inputs.do_break = report_break;
    generator_inputs.pause_self = [](uint8_t*) {};
    Crucible::LiveGenerator generator(live.context.functions.size(), generator_inputs);
    std::vector<std::vector<uint32_t>> static_functions(live.context.sections.size());
    for (size_t i = 0; i < live.context.functions.size(); i++) {
        std::ostringstream text;
        if (!Crucible::recompile_function_live(generator, live.context, i, text, static_functions, false)) {
            std::printf("error the live generator refused %s\n", live.context.functions[i].name.c_str());
            return 2;
        }
    }
    Crucible::LiveGeneratorOutput output = generator.finish();
    if (!output.good) {
        std::printf("error the live build failed\n");
        return 2;
    }
    live.functions = output.functions;
    run("live", live, options, inputs);

    if (std::string(argv[3]) != "-") {
        void* library = dlopen(argv[3], RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            std::printf("error cannot load %s: %s\n", argv[3], dlerror());
            return 2;
        }
        auto table = static_cast<const TranslatedFunction*>(dlsym(library, "difftest_c_functions"));
        auto count = static_cast<const size_t*>(dlsym(library, "difftest_c_function_count"));
        if (table == nullptr || count == nullptr) {
            std::printf("error %s has no function table\n", argv[3]);
            return 2;
        }
        Program c_text;
        Crucible::Context::from_symbol_file(argv[1], std::move(image), c_text.context, false);
        c_text.functions.assign(c_text.context.functions.size(), nullptr);
        for (size_t i = 0; i < *count; i++) {
            if (auto found = c_text.context.functions_by_name.find(table[i].name);
                found != c_text.context.functions_by_name.end()) {
                c_text.functions[found->second] = reinterpret_cast<kiln_func_t>(table[i].function);
            }
        }
        c_runtime_function_lookup = [](uint32_t vram) { return reinterpret_cast<c_runtime_func>(by_vram(vram)); };
        run("c", c_text, options, inputs);
    }
    return 0;
}
