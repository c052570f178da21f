/*
 * Runs translated MIPS functions on a small guest machine and checks them in two ways. The corpus
 * cases are called with each row of their input table, and the result and scratch memory become
 * text lines that must equal the reference line by line. The rule cases instead compare the two
 * result registers with values written out in a table. Both go through Machine, which loads the
 * image's sections and finds the scratch buffer when constructed, and both start each call from a
 * fresh register context while guest memory persists between calls.
 */
#include "corpus_runner.hpp"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <kiln/memory.hpp>

#include "corpus_cases.h"
#include "corpus_format.h"

namespace mips_corpus {
namespace {

constexpr uint32_t memory_size = 8 << 20;
// The stack grows down from 256 bytes below the end of guest memory. With the MIPS kseg0 base of
// 0x80000000 that is 0x807FFF00.
constexpr uint32_t stack_top = kiln::kseg0_base + memory_size - 0x100;

const int int_inputs[CORPUS_INT_VECTOR_COUNT][4] = {CORPUS_INT_VECTORS};
// Held as doubles for both precisions; set_arguments narrows them for the single-precision kinds.
const double float_inputs[CORPUS_FLOAT_VECTOR_COUNT][2] = {CORPUS_FLOAT_VECTORS};

// The first word is the result type and the second the argument type, so FLOAT_INTS takes four
// ints and returns a float. A new kind must be added to result_bits, and to takes_ints or the
// branches of set_arguments.
enum class Kind { INT_INTS, LONG_INTS, FLOAT_INTS, DOUBLE_INTS, FLOAT_FLOATS, INT_FLOATS, DOUBLE_DOUBLES, INT_DOUBLES };

struct Case {
    const char* name;
    Kind kind;
};

// Built from the CORPUS_CASES list, which gives each function's name as text together with its
// kind. The list's order is the order of the result lines, so it has to agree with the reference.
constexpr Case cases[] = {
#define CORPUS_CASE(name, kind) {#name, Kind::kind},
    CORPUS_CASES(CORPUS_CASE)
#undef CORPUS_CASE
};

// Decides both which input table a case uses and which registers receive it. Kinds not named here
// read the floating-point table.
bool takes_ints(Kind kind) {
    return kind == Kind::INT_INTS || kind == Kind::LONG_INTS || kind == Kind::FLOAT_INTS || kind == Kind::DOUBLE_INTS;
}

// Sets the o32 argument registers for input `index` of the kind.
void set_arguments(kiln_context& ctx, Kind kind, int index) {
    if (takes_ints(kind)) {
        const int* in = int_inputs[index];
        // Going through int64_t sign-extends the value, as a 64-bit MIPS register holds a 32-bit
        // int: -1 becomes 0xFFFFFFFFFFFFFFFF.
        ctx.r4 = static_cast<gpr>(static_cast<int64_t>(in[0]));
        ctx.r5 = static_cast<gpr>(static_cast<int64_t>(in[1]));
        ctx.r6 = static_cast<gpr>(static_cast<int64_t>(in[2]));
        ctx.r7 = static_cast<gpr>(static_cast<int64_t>(in[3]));
    } else if (kind == Kind::DOUBLE_DOUBLES || kind == Kind::INT_DOUBLES) {
        // The o32 convention passes the first two floating-point arguments in f12 and f14.
        ctx.f12.d = float_inputs[index][0];
        ctx.f14.d = float_inputs[index][1];
    } else {
        ctx.f12.fl = static_cast<float>(float_inputs[index][0]);
        ctx.f14.fl = static_cast<float>(float_inputs[index][1]);
    }
}

// The returned value's bits as the reference prints them; nullopt for a NaN.
std::optional<uint64_t> result_bits(const kiln_context& ctx, Kind kind) {
    switch (kind) {
    case Kind::INT_INTS:
    case Kind::INT_FLOATS:
    case Kind::INT_DOUBLES:
        // Drops the sign extension, so a result of -1 gives 0xFFFFFFFF rather than sixteen F
        // digits.
        return static_cast<uint32_t>(ctx.r2);
    case Kind::LONG_INTS:
        // o32 returns a 64-bit value with its high word in r2 and its low word in r3. The low word
        // must be cut to 32 bits first: for r2 = 1 and a sign-extended r3 of 0xFFFFFFFF80000000
        // the result is 0x180000000, while the uncut r3 would overwrite the high word with ones.
        return (ctx.r2 << 32) | static_cast<uint32_t>(ctx.r3);
    case Kind::FLOAT_INTS:
    case Kind::FLOAT_FLOATS:
        // NaN is reported as such instead of by its bits, so differing NaN encodings don't count
        // as different results.
        return std::isnan(ctx.f0.fl) ? std::nullopt : std::optional<uint64_t>(ctx.f0.u32l);
    case Kind::DOUBLE_INTS:
    case Kind::DOUBLE_DOUBLES:
        return std::isnan(ctx.f0.d) ? std::nullopt : std::optional<uint64_t>(ctx.f0.u64);
    }
    return std::nullopt;
}

// A file that can't be opened gives an empty list, which expect_matches_reference turns into a
// failure.
std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace

std::filesystem::path image_path() { return MIPS_CORPUS_IMAGE; }
std::filesystem::path context_path() { return MIPS_CORPUS_CONTEXT; }
std::filesystem::path reference_path() { return MIPS_CORPUS_REFERENCE; }

bool load_context(Crucible::Context& context) {
    std::ifstream file(image_path(), std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // An unreadable file and an empty one both end up here.
    if (image.empty()) {
        fmt::print(stderr, "Cannot read the corpus image {}\n", image_path().string());
        return false;
    }
    return Crucible::Context::from_symbol_file(context_path(), std::move(image), context, false);
}

std::vector<std::string> read_reference() {
    return read_lines(reference_path());
}

// Copies the sections into guest memory, then asks the guest code where its scratch buffer lies.
// The order matters: the call runs on the loaded memory and needs the resolver already stored.
Machine::Machine(const Crucible::Context& context, FunctionResolver resolve)
    : context_(context), resolve_(std::move(resolve)), memory_(memory_size) {
    for (const Crucible::Section& section : context.sections) {
        // Only a section that lies wholly inside both the image and guest memory is copied; others
        // are skipped without a message. The sums are 64 bits wide because in 32 bits an offset of
        // 0xFFFFFFF0 plus a size of 0x20 would wrap to 0x10 and pass the check.
        if (uint64_t{section.rom} + section.size <= context.rom.size() &&
            kiln::guest_offset(section.vram) + uint64_t{section.size} <= memory_size) {
            kiln::copy_to_guest(rdram(), section.vram, context.rom.data() + section.rom, section.size);
        }
    }
    kiln_context ctx = fresh_context();
    if (call("corpus_scratch", ctx)) {
        scratch_address_ = static_cast<uint32_t>(ctx.r2);
    }
}

// Turns a guest address into host code by way of the function's name, so that the resolver needs
// to know names only. An address at which no function starts gives nullptr.
kiln_func_t Machine::lookup(uint32_t vram) const {
    auto found = context_.functions_by_vram.find(vram);
    if (found == context_.functions_by_vram.end()) {
        return nullptr;
    }
    // When several functions share an address, the first one listed stands for all of them.
    return resolve_(context_.functions[found->second.front()].name);
}

// Starts from zeroed registers, so nothing left by an earlier call can affect the next one.
kiln_context Machine::fresh_context() const {
    kiln_context ctx{};
    kiln::set_float_mode(&ctx, false);
    // The address is made signed before it is widened, so 0x807FFF00 becomes 0xFFFFFFFF807FFF00,
    // the sign-extended form of a 32-bit address. r29 is the MIPS stack pointer.
    ctx.r29 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(stack_top)));
    return ctx;
}

// Arguments go in and results come out through ctx. If the resolver has no function of that name,
// ctx is left untouched and the result is false.
bool Machine::call(const std::string& name, kiln_context& ctx) {
    kiln_func_t function = resolve_(name);
    if (function == nullptr) {
        return false;
    }
    function(rdram(), &ctx);
    return true;
}

// Refills the buffer with a pattern that depends only on the position, so the bytes printed for
// one input don't carry over writes from the previous one.
void Machine::reset_scratch() {
    for (uint32_t i = 0; i < CORPUS_SCRATCH_SIZE; i++) {
        kiln::guest_u8(rdram(), scratch_address_ + i) = CORPUS_SCRATCH_PATTERN(i);
    }
}

std::vector<uint8_t> Machine::scratch_bytes() {
    std::vector<uint8_t> bytes(CORPUS_SCRATCH_SIZE);
    kiln::copy_from_guest(rdram(), scratch_address_, bytes.data(), CORPUS_SCRATCH_SIZE);
    return bytes;
}

// Gives one line for each pair of case and input, in table order. The line's position is what
// matches it to the reference.
std::vector<std::string> Machine::run_cases() {
    std::vector<std::string> lines;
    for (const Case& c : cases) {
        int inputs = takes_ints(c.kind) ? CORPUS_INT_VECTOR_COUNT : CORPUS_FLOAT_VECTOR_COUNT;
        for (int i = 0; i < inputs; i++) {
            reset_scratch();
            kiln_context ctx = fresh_context();
            set_arguments(ctx, c.kind, i);
            if (!call(c.name, ctx)) {
                // A missing function still yields a line, which keeps the later lines aligned with
                // the reference.
                lines.push_back(fmt::format("{} {} not translated", c.name, i));
                continue;
            }
            std::optional<uint64_t> bits = result_bits(ctx, c.kind);
            char line[CORPUS_LINE_SIZE];
            // For a NaN the flag is set and the bits are passed as 0. The temporary vector from
            // scratch_bytes lives until the end of this statement, so its pointer stays valid
            // throughout the call.
            corpus_format_line(line, sizeof(line), c.name, i, !bits.has_value(), bits.value_or(0),
                               scratch_bytes().data());
            lines.emplace_back(line);
        }
    }
    return lines;
}

// Each row holds the function, a0, a1, f12, whether f12 is a double, and the expected v0 and v1.
// An empty v1 is not checked.
std::span<const RuleCase> rule_cases() {
    // The 64-bit pattern of -1, so all - 4 stands for -5 in an unsigned expected value.
    constexpr uint64_t all = ~uint64_t{0};
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Kept in 64 bits so that converting it to uint64_t gives the sign-extended
    // 0xFFFFFFFF80000000.
    constexpr int64_t int_min = std::numeric_limits<int32_t>::min();
    // Static because the returned span refers to the array after the function has ended. Expected
    // values are whole 64-bit registers, so 32-bit results appear sign-extended: 3e9 is
    // 0xB2D05E00, whose top bit is set, and its row expects 0xFFFFFFFFB2D05E00.
    static const RuleCase rules[] = {
        // Division by zero: lo is -1, or 1 for a negative signed dividend; hi is the dividend.
        {"r_div", -5, 0, 0, false, 1, all - 4},
        {"r_div", 7, 0, 0, false, all, 7},
        {"r_div", 7, 2, 0, false, 3, 1},
        {"r_div", int_min, -1, 0, false, static_cast<uint64_t>(int_min), 0},
        {"r_divu", 7, 0, 0, false, all, 7},
        {"r_divu", -5, 0, 0, false, all, all - 4},
        {"r_ddiv", -7, 0, 0, false, 1, all - 6},
        {"r_ddiv_overflow", 0, 0, 0, false, 0x8000000000000000, 0},
        // Products: hi and lo of 32-bit products sign-extended; 64-bit products whole.
        {"r_mult", -1, 2, 0, false, all - 1, all},
        {"r_dmultu", -1, 2, 0, false, all - 1, 1},
        // Word shifts sign-extend their result; variable shifts take the count modulo 32.
        {"r_word_shifts", 3, 33, 0, false, 0xFFFFFFFF80000000, 6},
        {"r_lui", 0, 0, 0, false, 0xFFFFFFFF80000000, 0x7FFF0000},
        // Unaligned loads and stores.
        {"r_lwl_lwr", 0, 0, 0, false, 0xFFFFFFFF81223344, 0x00000000223344BE},
        {"r_lwr_keeps_upper", 0, 0, 0, false, 0xDEADBEEFCAFE8122, 0xDEADBEEFCAFEBABE},
        {"r_ldl_ldr", 0, 0, 0, false, 0x33445566778899AA, 0x8899AABBCCDDEEFF},
        {"r_sdl_sdr", 0, 0, 0, false, 0x0000000102030405, 0x0607080000000000},
        // round rounds ties away from zero; out of range it keeps the low word of the 64-bit
        // result. ceil and floor saturate; trunc saturates too. NaN converts to 0.
        {"r_round_w_s", 0, 0, 2.5, false, 3, {}},
        {"r_round_w_s", 0, 0, -2.5, false, all - 2, {}},
        {"r_round_w_s", 0, 0, 3.5, false, 4, {}},
        {"r_round_w_s", 0, 0, 3e9, false, 0xFFFFFFFFB2D05E00, {}},
        {"r_round_w_s", 0, 0, nan, false, 0, {}},
        {"r_ceil_w_s", 0, 0, 3e9, false, 0x7FFFFFFF, {}},
        {"r_ceil_w_s", 0, 0, -0.5, false, 0, {}},
        {"r_ceil_w_s", 0, 0, nan, false, 0, {}},
        {"r_trunc_w_s", 0, 0, -2.5, false, all - 1, {}},
        {"r_trunc_w_s", 0, 0, 3e9, false, 0x7FFFFFFF, {}},
        {"r_trunc_w_s", 0, 0, -3e9, false, 0xFFFFFFFF80000000, {}},
        {"r_trunc_w_s", 0, 0, nan, false, 0, {}},
        {"r_ceil_w_d", 0, 0, -0.5, true, 0, {}},
        {"r_floor_w_d", 0, 0, -0.5, true, all, {}},
        // Beyond the 64-bit range and infinities: round and cvt take the low word of the
        // saturated 64-bit result, so plus infinity gives -1 and minus infinity 0.
        {"r_round_w_s", 0, 0, 1e30, false, all, {}},
        {"r_round_w_s", 0, 0, -1e30, false, 0, {}},
        {"r_round_w_s", 0, 0, inf, false, all, {}},
        {"r_round_w_s", 0, 0, -inf, false, 0, {}},
        {"r_round_w_s", 0, 0, 2147483648.0, false, 0xFFFFFFFF80000000, {}},
        {"r_round_w_s", 0, 0, -0.5, false, all, {}},
        {"r_round_w_s", 0, 0, -0.0, false, 0, {}},
        {"r_round_w_d", 0, 0, 2147483647.5, true, 0xFFFFFFFF80000000, {}},
        {"r_round_w_d", 0, 0, -2147483648.5, true, 0x7FFFFFFF, {}},
        {"r_round_w_d", 0, 0, 4294967301.0, true, 5, {}},
        {"r_round_w_d", 0, 0, 0.49999999999999994, true, 0, {}},
        {"r_round_w_d", 0, 0, 1e300, true, all, {}},
        {"r_round_w_d", 0, 0, inf, true, all, {}},
        {"r_round_w_d", 0, 0, -inf, true, 0, {}},
        {"r_round_w_d", 0, 0, nan, true, 0, {}},
        {"r_trunc_w_d", 0, 0, 2147483647.9, true, 0x7FFFFFFF, {}},
        {"r_trunc_w_d", 0, 0, 2147483648.0, true, 0x7FFFFFFF, {}},
        {"r_trunc_w_d", 0, 0, -2147483648.9, true, 0xFFFFFFFF80000000, {}},
        {"r_trunc_w_d", 0, 0, -2147483649.0, true, 0xFFFFFFFF80000000, {}},
        {"r_trunc_w_d", 0, 0, inf, true, 0x7FFFFFFF, {}},
        {"r_trunc_w_d", 0, 0, -inf, true, 0xFFFFFFFF80000000, {}},
        {"r_trunc_w_d", 0, 0, -0.0, true, 0, {}},
        {"r_trunc_w_d", 0, 0, nan, true, 0, {}},
        {"r_trunc_w_s", 0, 0, inf, false, 0x7FFFFFFF, {}},
        {"r_trunc_w_s", 0, 0, -inf, false, 0xFFFFFFFF80000000, {}},
        {"r_floor_w_s", 0, 0, inf, false, 0x7FFFFFFF, {}},
        {"r_floor_w_s", 0, 0, -inf, false, 0xFFFFFFFF80000000, {}},
        {"r_floor_w_s", 0, 0, -1e-30, false, all, {}},
        {"r_floor_w_s", 0, 0, -0.0, false, 0, {}},
        {"r_floor_w_s", 0, 0, nan, false, 0, {}},
        {"r_ceil_w_d", 0, 0, -2147483648.5, true, 0xFFFFFFFF80000000, {}},
        {"r_ceil_w_d", 0, 0, 2147483646.5, true, 0x7FFFFFFF, {}},
        {"r_ceil_w_d", 0, 0, inf, true, 0x7FFFFFFF, {}},
        {"r_ceil_w_d", 0, 0, nan, true, 0, {}},
        // cvt.w.d and cvt.l: ties to even in mode 0; the 64-bit forms saturate at the int64
        // limits (2^63 is the first value beyond them).
        {"r_cvt_w_d_mode", 0, 0, 2.5, true, 2, {}},
        {"r_cvt_w_d_mode", 0, 0, 3.5, true, 4, {}},
        {"r_cvt_w_d_mode", 0, 0, -2.5, true, all - 1, {}},
        {"r_cvt_w_d_mode", 0, 0, 2147483647.5, true, 0xFFFFFFFF80000000, {}},
        {"r_cvt_w_d_mode", 1, 0, 2147483648.5, true, 0xFFFFFFFF80000000, {}},
        {"r_cvt_w_d_mode", 2, 0, -0.5, true, 0, {}},
        {"r_cvt_w_d_mode", 3, 0, -0.5, true, all, {}},
        {"r_cvt_w_d_mode", 0, 0, 4294967298.0, true, 2, {}},
        {"r_cvt_w_d_mode", 0, 0, inf, true, all, {}},
        {"r_cvt_w_d_mode", 0, 0, nan, true, 0, {}},
        {"r_cvt_l_s_mode", 0, 0, 2.5, false, 2, {}},
        {"r_cvt_l_s_mode", 2, 0, 2.5, false, 3, {}},
        {"r_cvt_l_s_mode", 3, 0, -2.5, false, all - 2, {}},
        {"r_cvt_l_s_mode", 0, 0, 9223371487098961920.0, false, 0x7FFFFF8000000000, {}},
        {"r_cvt_l_s_mode", 0, 0, 9223372036854775808.0, false, 0x7FFFFFFFFFFFFFFF, {}},
        {"r_cvt_l_s_mode", 0, 0, -9223372036854775808.0, false, 0x8000000000000000, {}},
        {"r_cvt_l_s_mode", 0, 0, -inf, false, 0x8000000000000000, {}},
        {"r_cvt_l_s_mode", 0, 0, nan, false, 0, {}},
        {"r_cvt_l_d_mode", 0, 0, 1.5, true, 2, {}},
        {"r_cvt_l_d_mode", 3, 0, -0.5, true, all, {}},
        {"r_cvt_l_d_mode", 0, 0, 9223372036854774784.0, true, 0x7FFFFFFFFFFFFC00, {}},
        {"r_cvt_l_d_mode", 0, 0, 9223372036854775808.0, true, 0x7FFFFFFFFFFFFFFF, {}},
        {"r_cvt_l_d_mode", 0, 0, -9223372036854775808.0, true, 0x8000000000000000, {}},
        {"r_cvt_l_d_mode", 0, 0, -9223372036854777856.0, true, 0x8000000000000000, {}},
        {"r_cvt_l_d_mode", 0, 0, inf, true, 0x7FFFFFFFFFFFFFFF, {}},
        {"r_cvt_l_d_mode", 0, 0, nan, true, 0, {}},
        // cvt follows the rounding mode written to the control register, which reads back as
        // its rounding field only.
        {"r_cvt_w_s_mode", 0, 0, 2.5, false, 2, 0},
        {"r_cvt_w_s_mode", 2, 0, 2.5, false, 3, 2},
        {"r_cvt_w_s_mode", 1, 0, -2.5, false, all - 1, 1},
        {"r_cvt_w_s_mode", 0x01000003, 0, 2.5, false, 2, 3},
        // The idle loop waits, then runs its delay slot and what follows.
        {"r_idle", 0, 0, 0, false, 5, 6},
    };
    return rules;
}

// Returns an empty string when the rule holds and otherwise a description, so the caller can
// compare with "" and have the differences printed.
std::string run_rule(Machine& machine, const RuleCase& rule) {
    kiln_context ctx = machine.fresh_context();
    // Negative operands keep their sign across all 64 bits: an a0 of -5 reaches the register as
    // 0xFFFFFFFFFFFFFFFB.
    ctx.r4 = static_cast<gpr>(rule.a0);
    ctx.r5 = static_cast<gpr>(rule.a1);
    // The flag has to suit the function's operand type, since a float and a double of the same
    // value have different bits in the register.
    if (rule.f12_is_double) {
        ctx.f12.d = rule.f12;
    } else {
        ctx.f12.fl = static_cast<float>(rule.f12);
    }
    if (!machine.call(rule.function, ctx)) {
        return fmt::format("{} is not translated", rule.function);
    }
    std::string differences;
    if (ctx.r2 != rule.v0) {
        // The width of 18 includes the 0x prefix, which leaves all 16 hex digits visible.
        differences += fmt::format("v0 = {:#018x}, expected {:#018x}. ", ctx.r2, rule.v0);
    }
    if (rule.v1 && ctx.r3 != *rule.v1) {
        differences += fmt::format("v1 = {:#018x}, expected {:#018x}. ", ctx.r3, *rule.v1);
    }
    return differences;
}

void expect_matches_reference(Machine& machine) {
    std::vector<std::string> reference = read_reference();
    std::vector<std::string> results = machine.run_cases();
    // These two checks end the function on failure. The size check must come before the loop,
    // which indexes both lists with the same counter.
    ASSERT_FALSE(reference.empty()) << reference_path();
    ASSERT_EQ(results.size(), reference.size());
    for (size_t i = 0; i < results.size(); i++) {
        // A mismatch doesn't stop the loop, so one run shows every differing line.
        EXPECT_EQ(results[i], reference[i]);
    }
}

// Runs the whole rule table and then checks two effects outside the registers: the host's rounding
// mode and the number of pauses.
void expect_follows_rules(Machine& machine, const std::function<int()>& pause_self_calls) {
    // Read before the rules run, because only the increase is checked and the counter may already
    // be above zero.
    int pauses = pause_self_calls();
    for (const RuleCase& rule : rule_cases()) {
        EXPECT_EQ(run_rule(machine, rule), "") << rule.function << " a0=" << rule.a0 << " a1=" << rule.a1
                                               << " f12=" << rule.f12;
    }
    // Some rules select other rounding modes. The host must be back at round-to-nearest
    // afterwards, or later floating-point code in this thread would round differently.
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    // The table as a whole must add exactly one pause, which belongs to the idle loop of r_idle.
    // Another rule that pauses would need this number raised.
    EXPECT_EQ(pause_self_calls(), pauses + 1);
}

} // namespace mips_corpus
