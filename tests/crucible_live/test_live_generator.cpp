// The live generator's native code: edge cases of the instruction semantics, builds that must
// fail, traps, unwinding, threads, call-site patching and call trampolines.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <limits>
#include <span>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <hostos/threads.hpp>
#include <kiln/function_map.hpp>
#include <kiln/traps.hpp>

#include "crucible/analysis.hpp"

#include "crucible/float_helpers.hpp"
#include "crucible/live_generator.hpp"
#include "live_build_support.hpp"
#include "mips_program.hpp"

namespace {

using namespace translate_test;
using mips::i_type;
using mips::r_type;
using Crucible::Operand;

// Register numbers as they go into the instruction fields: v1, t2 and t3 are general registers, f2
// and f3 floating-point ones.
constexpr uint32_t v1 = 3, t2 = 10, t3 = 11, f2 = 2, f3 = 3;

// Encoders beyond the shared ones.
uint32_t srl(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 0x02); }
// The arguments follow the assembly order rd, rt, rs, with the shift amount in the last, while
// r_type takes rs first.
uint32_t sllv(uint32_t rd, uint32_t rt, uint32_t rs) { return r_type(rs, rt, rd, 0, 0x04); }
uint32_t mfhi(uint32_t rd) { return r_type(0, 0, rd, 0, 0x10); }
uint32_t mflo(uint32_t rd) { return r_type(0, 0, rd, 0, 0x12); }
// These operations write hi and lo and name no destination, so rd is 0 and a test has to read the
// results with mflo and mfhi.
uint32_t muldiv(uint32_t funct, uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, funct); }
// Takes the operands in the assembly order "rt, offset(base)".
uint32_t mem_op(uint32_t op, uint32_t rt, int32_t offset, uint32_t base) { return i_type(op, base, rt, offset); }
constexpr uint32_t op_sb = 0x28, op_sh = 0x29, op_ld = 0x37, op_lwc1 = 0x31, op_lwl = 0x22, op_lwr = 0x26;
constexpr uint32_t funct_mult = 0x18, funct_div = 0x1A, funct_divu = 0x1B, funct_ddiv = 0x1E;

// The sign-extended form of guest address 0x80000000, as a 64-bit register holds it. It
// corresponds to offset 0 of the memory handed to the translated code.
constexpr uint64_t guest_base = 0xFFFFFFFF80000000ull;

// Guest memory and a context for running translated code.
struct Guest {
    // 64 KiB, so the guest addresses 0x80000000 to 0x8000FFFF are backed by memory.
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000);
    kiln_context ctx{};

    // Clears the FR bit, so f1 is the upper word of f0's slot and f3 that of f2's. Done before the
    // code runs, because odd float registers are reached through what this call sets up in the
    // context.
    Guest() { kiln::set_float_mode(&ctx, false); }
    uint8_t* rdram() { return memory.data(); }
    // Guest words are kept in the host's byte order, so an aligned word can be copied out as it
    // stands. Single bytes lie at offset ^ 3 instead, as the tests that index `memory` directly
    // show.
    uint32_t word(size_t offset) const {
        uint32_t value;
        std::memcpy(&value, &memory[offset], 4);
        return value;
    }
    void set_word(size_t offset, uint32_t value) { std::memcpy(&memory[offset], &value, 4); }
};

// Indexes from r0, which relies on the general registers lying one after another in the context in
// the order of their numbers; `n` has to be below 32.
gpr& reg(kiln_context& ctx, uint32_t n) { return (&ctx.r0)[n]; }

// One function built from `code` followed by `jr ra; nop`.
struct SingleFunction {
    Crucible::Context context;
    Crucible::LiveGeneratorOutput output;

    // Takes the code by value because it appends the return to it. The function starts at
    // 0x80000000, so a branch in `code` can work out its own address and may also aim at the
    // appended `jr ra`, the first word after the given ones.
    explicit SingleFunction(std::vector<uint32_t> code, const Crucible::LiveGeneratorInputs& inputs = {}) {
        code.push_back(mips::jr(ra));
        code.push_back(mips::nop);
        ProgramBuilder builder;
        builder.add_function("f", code);
        context = builder.build();
        output = live_test::build_all(context, inputs);
    }
    // A failed build makes the ASSERT return from this method alone: the guest is left as it was
    // and the calling test goes on to its own checks.
    void run(Guest& guest) {
        ASSERT_TRUE(output.good);
        output.functions[0](guest.rdram(), &guest.ctx);
    }
};

// A function of `code` run on a context holding `inputs`: the registers it leaves.
struct RegisterCase {
    const char* what;
    std::vector<uint32_t> code;
    std::vector<std::pair<uint32_t, uint64_t>> inputs;
    std::vector<std::pair<uint32_t, uint64_t>> expected;
};

// Each case gets its own build and a fresh guest, so registers not listed as inputs start at zero
// and nothing leaks from one case into the next. Only the registers listed as expected are
// compared.
void expect_registers(std::span<const RegisterCase> cases) {
    for (const RegisterCase& c : cases) {
        SingleFunction function(c.code);
        Guest guest;
        for (auto [r, value] : c.inputs) {
            reg(guest.ctx, r) = value;
        }
        function.run(guest);
        for (auto [r, value] : c.expected) {
            EXPECT_EQ(reg(guest.ctx, r), value) << c.what << ": r" << r;
        }
    }
}

TEST(LiveGenerator, RegisterEdgeCases) {
    // For the divisions t0 receives lo, the quotient, and t3 receives hi, the remainder. Division
    // by zero gives -1, or 1 for a negative signed dividend, and leaves the dividend in hi. The
    // overflowing quotients -2^31 / -1 and -2^63 / -1 wrap to the dividend with remainder 0, where
    // a plain host division would trap. A shift by 33 uses the low five bits: 33 & 31 = 1.
    const RegisterCase cases[] = {
        {"lui 0x8000", {mips::lui(t0, 0x8000)}, {}, {{t0, 0xFFFFFFFF80000000ull}}},
        {"addu to r0", {mips::addu(zero, t0, t1)}, {{t0, 1}, {t1, 2}}, {{zero, 0}}},
        {"srl by 0 sign-extends", {srl(t0, t1, 0)}, {{t1, 0x80000000ull}}, {{t0, 0xFFFFFFFF80000000ull}}},
        {"sllv by 33", {sllv(t0, t1, t2)}, {{t1, 1}, {t2, 33}}, {{t0, 2}}},
        {"div -5 by 0", {muldiv(funct_div, t1, t2), mflo(t0), mfhi(t3)}, {{t1, static_cast<uint64_t>(-5)}, {t2, 0}},
         {{t0, 1}, {t3, static_cast<uint64_t>(-5)}}},
        {"div 5 by 0", {muldiv(funct_div, t1, t2), mflo(t0), mfhi(t3)}, {{t1, 5}, {t2, 0}},
         {{t0, ~0ull}, {t3, 5}}},
        {"divu by 0", {muldiv(funct_divu, t1, t2), mflo(t0), mfhi(t3)}, {{t1, 0x80000007ull}, {t2, 0}},
         {{t0, ~0ull}, {t3, 0xFFFFFFFF80000007ull}}},
        {"divu", {muldiv(funct_divu, t1, t2), mflo(t0), mfhi(t3)}, {{t1, 0xFFFFFFFFull}, {t2, 2}},
         {{t0, 0x7FFFFFFF}, {t3, 1}}},
        {"ddiv -2^63 by -1", {muldiv(funct_ddiv, t1, t2), mflo(t0), mfhi(t3)},
         {{t1, 0x8000000000000000ull}, {t2, ~0ull}}, {{t0, 0x8000000000000000ull}, {t3, 0}}},
        {"div -2^31 by -1", {muldiv(funct_div, t1, t2), mflo(t0), mfhi(t3)},
         {{t1, 0xFFFFFFFF80000000ull}, {t2, ~0ull}}, {{t0, 0xFFFFFFFF80000000ull}, {t3, 0}}},
        {"mult -1 by 2", {muldiv(funct_mult, t1, t2), mflo(t0), mfhi(t3)}, {{t1, 0xFFFFFFFF}, {t2, 2}},
         {{t0, static_cast<uint64_t>(-2)}, {t3, ~0ull}}},
    };
    expect_registers(cases);
}

// The code may leave the result of a word operation in a host register without its upper half,
// as long as nothing reads all 64 bits of it: every case reads such a result whole in some way.
TEST(LiveGenerator, WordResultsAreSignExtendedWherever64BitsAreRead) {
    auto sll = [](uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 0x00); };
    auto xor_ = [](uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x26); };
    auto and_ = [](uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x24); };
    auto slt = [](uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x2A); };
    auto daddu = [](uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x2D); };
    auto dsrl32 = [](uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 0x3E); };
    // The chain below on 64-bit registers: word shifts sign-extend their result, xor takes all 64 bits.
    auto xorshift = [](uint64_t t0) {
        // Cuts to 32 bits and sign-extends, the form a 64-bit register holds a word result in.
        auto word = [](uint64_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); };
        uint64_t t1 = word(t0 << 13);
        t0 ^= t1;
        // The right shift works on the low word as an unsigned number, so the cut to 32 bits comes
        // before it; the xor that follows takes the whole of t0 again.
        t1 = word(static_cast<uint32_t>(t0) >> 17) ^ t0;
        return word(t1 << 5) ^ t1;
    };
    // Most cases start with a word result of -1, whose register must read as 64 ones. In the
    // signed compare, -1 < 0 gives 1 and then 1 < -1 gives 0; with the upper half left at zero the
    // word would read as 4294967295 and both answers would flip. The two chains start from the
    // same low word with different upper halves, so a result that ignored the upper half would
    // fail one of them.
    const RegisterCase cases[] = {
        {"kept in the context", {mips::addiu(t0, t0, -1), mips::addiu(t1, t0, 0)}, {{t0, 0}},
         {{t0, ~0ull}, {t1, ~0ull}}},
        {"doubleword add", {mips::addiu(t0, t0, -1), daddu(t1, t0, zero), daddu(t1, t1, zero)}, {{t0, 0}},
         {{t1, ~0ull}}},
        {"doubleword shift", {mips::addiu(t0, t0, -1), dsrl32(t1, t0, 0), dsrl32(t1, t1, 0)}, {{t0, 0}},
         {{t1, 0}}},
        {"signed compare", {mips::addiu(t0, t0, -1), slt(t1, t0, zero), slt(t1, t1, t0)}, {{t0, 0}}, {{t1, 0}}},
        {"xor with a 64-bit value", {mips::addiu(t0, t0, 1), xor_(t1, t0, t2), xor_(t1, t1, t0)},
         {{t0, 0}, {t2, 0x100000000ull}}, {{t1, 0x100000000ull}}},
        {"and with a 64-bit value", {mips::addiu(t0, t0, -1), and_(t1, t2, t0), and_(t1, t1, t0)},
         {{t0, 0}, {t2, 0x100000005ull}}, {{t1, 0x100000005ull}}},
        {"masks", {mips::addiu(t0, t0, -1), i_type(0x0C, t0, t1, 0xFFFF), daddu(t1, t1, zero), and_(t0, t0, t0)},
         {{t0, 0}}, {{t0, ~0ull}, {t1, 0xFFFF}}},
        {"a chain of word and bitwise operations",
         {sll(t1, t0, 13), xor_(t0, t1, t0), srl(t1, t0, 17), xor_(t1, t1, t0), sll(t0, t1, 5), xor_(t0, t0, t1)},
         {{t0, 0xFFFFFFFF9E3779B9ull}}, {{t0, xorshift(0xFFFFFFFF9E3779B9ull)}}},
        {"the same chain from a value that is not a sign-extended word",
         {sll(t1, t0, 13), xor_(t0, t1, t0), srl(t1, t0, 17), xor_(t1, t1, t0), sll(t0, t1, 5), xor_(t0, t0, t1)},
         {{t0, 0x9E3779B9ull}}, {{t0, xorshift(0x9E3779B9ull)}}},
        {"a compare's result xor a 64-bit value", {slt(t0, zero, t1), xor_(t2, t0, t3), xor_(t2, t2, t0)},
         {{t1, 5}, {t3, 0x100000000ull}}, {{t2, 0x100000000ull}}},
        {"a word overwritten by a doubleword, then xor a word",
         {slt(t0, zero, t1), daddu(t0, t0, t3), mips::addiu(t1, zero, 1), xor_(t2, t0, t1), xor_(t2, t2, t1)},
         {{t1, 5}, {t3, 0x100000000ull}}, {{t2, 0x100000001ull}}},
    };
    expect_registers(cases);
}

TEST(LiveGenerator, GuestMemoryByteOrder) {
    // The doubleword load has to put the word at the lower address into the upper half, as a
    // big-endian machine does: 0x11111111 at 8 and 0x22222222 at 12 give 0x1111111122222222. A
    // plain eight-byte load on the host would give the halves the other way round.
    SingleFunction stores({mem_op(op_sb, t1, 1, t0), mem_op(op_sh, t1, 6, t0), mem_op(op_ld, t2, 8, t0),
                           mem_op(op_lwc1, f2, 8, t0), mem_op(op_lwc1, f3, 12, t0)});
    Guest guest;
    guest.ctx.r8 = guest_base;
    guest.ctx.r9 = 0x1234;
    guest.set_word(8, 0x11111111);
    guest.set_word(12, 0x22222222);
    // Both halves are filled with a pattern the loads must replace: f2 takes the lower one and f3
    // the upper one, as the FR bit is clear.
    guest.ctx.f2.u64 = 0xAAAAAAAABBBBBBBBull;
    stores.run(guest);
    EXPECT_EQ(guest.memory[2], 0x34); // byte 0x80000001 lies at host byte 2
    EXPECT_EQ(guest.memory[4], 0x34); // halfword 0x80000006 lies at host bytes 4 and 5
    EXPECT_EQ(guest.memory[5], 0x12);
    EXPECT_EQ(guest.ctx.r10, 0x1111111122222222ull);
    // lwc1 writes one word: f2's own low word, and f3 (FR=0) is the high word of f2's slot.
    EXPECT_EQ(guest.ctx.f2.u64, 0x2222222211111111ull);
}

// The load writes the four low bytes of the slot and nothing else. A load that cleared or extended
// into the upper half would lose the 0xAAAAAAAA there, which is f3 when the FR bit is clear.
TEST(LiveGenerator, LwcOneIntoAnEvenRegisterKeepsTheUpperWord) {
    SingleFunction load({mem_op(op_lwc1, f2, 0, t0)});
    Guest guest;
    guest.ctx.r8 = guest_base;
    guest.set_word(0, 0x3F800000);
    guest.ctx.f2.u64 = 0xAAAAAAAABBBBBBBBull;
    load.run(guest);
    EXPECT_EQ(guest.ctx.f2.u64, 0xAAAAAAAA3F800000ull);
}

TEST(LiveGenerator, UnalignedWordLoadsAtEveryOffset) {
    // lwl at A and lwr at A + 3 load the word at any address A; lwr at offset 3 alone loads the
    // aligned word sign-extended; lwr at a lower offset keeps the upper bytes of the register.
    SingleFunction pair({mem_op(op_lwl, t1, 0, t0), mem_op(op_lwr, t1, 3, t0)});
    // The lone lwr goes through the same four offsets as the pair, so it is checked also where it
    // loads just a part of the word.
    SingleFunction right({mem_op(op_lwr, t1, 0, t0)});
    const uint8_t bytes[] = {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88};
    for (uint32_t k = 0; k < 4; k++) {
        Guest guest;
        for (uint32_t i = 0; i < 8; i++) {
            // Byte i of the guest lies at host offset i ^ 3, so the bytes 0x81, 0x82, ... follow
            // each other in guest order.
            guest.memory[i ^ 3] = bytes[i];
        }
        guest.ctx.r8 = guest_base + k;
        guest.ctx.r9 = 0x5555555555555555ull;
        pair.run(guest);
        // Puts together the big-endian word at offset k: for k = 1 it is 0x82838485. The bytes
        // used all have their top bit set, so a loaded word is negative at each offset and the
        // sign extension shows in the upper half.
        uint32_t word = uint32_t{bytes[k]} << 24 | bytes[k + 1] << 16 | bytes[k + 2] << 8 | bytes[k + 3];
        EXPECT_EQ(guest.ctx.r9, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(word)))) << k;

        guest.ctx.r9 = 0x5555555555555555ull;
        right.run(guest);
        // At offset k, lwr brings in the k + 1 top bytes of the aligned word and puts them at the
        // bottom of the register. For k = 0 that is 0x81, giving 0x5555555555555581; for k = 2 it
        // is 0x818283, giving 0x5555555555818283. At k = 3 the word is complete and gets
        // sign-extended, so the old upper half goes too.
        uint64_t expected = k == 3 ? 0xFFFFFFFF81828384ull
                                   : (0x5555555555555555ull & ~((1ull << (8 * (k + 1))) - 1)) |
                                         (0x81828384ull >> (8 * (3 - k)));
        EXPECT_EQ(guest.ctx.r9, expected) << "lwr at " << k;
    }
}

// A proven pair of unaligned halves is one access: across a page boundary it reaches both pages,
// and an aligned access at the end of the memory touches nothing beyond it.
TEST(LiveGenerator, UnalignedPairsAcrossPagesAndAtTheEndOfMemory) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Two pages of guest memory, then one that faults.
    void* mapping = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    // From here on a touch of the third page ends the test program with a fault, so an access that
    // reads or writes past the end of the second page cannot go unnoticed.
    ASSERT_EQ(mprotect(static_cast<uint8_t*>(mapping) + 2 * page, page, PROT_NONE), 0);
    auto* memory = static_cast<uint8_t*>(mapping);
    // Neighbouring addresses differ by 13 modulo 256, and a value comes back only after 256 bytes,
    // so a byte taken from or put at a nearby wrong place changes the result.
    auto guest_byte = [](size_t address) { return static_cast<uint8_t>(0x80 + address * 13); };
    auto fill = [&] {
        for (size_t i = 0; i < 2 * page; i++) {
            memory[i ^ 3] = guest_byte(i);
        }
    };
    // Reads the bytes one at a time in guest order, which gives the value the translated access
    // should see or leave without relying on an unaligned access of the host.
    auto big_endian = [&](size_t address, size_t size) {
        uint64_t value = 0;
        for (size_t i = 0; i < size; i++) {
            value = value << 8 | memory[(address + i) ^ 3];
        }
        return value;
    };

    SingleFunction load_word({mips::lwl(t1, 0, t0), mips::lwr(t1, 3, t0)});
    SingleFunction load_doubleword({mips::ldl(t1, 0, t0), mips::ldr(t1, 7, t0)});
    SingleFunction store_word({mips::swr(t1, 3, t0), mips::swl(t1, 0, t0)});
    SingleFunction store_doubleword({mips::sdl(t1, 0, t0), mips::sdr(t1, 7, t0)});
    // Across the boundary between the pages, and the last word and doubleword before the fault.
    std::vector<size_t> addresses = {2 * page - 4, 2 * page - 8};
    // Starts 1 to 7 bytes before the page boundary. A doubleword crosses it from all seven, a word
    // from the first three; a word 4 bytes before it ends exactly at the boundary.
    for (size_t d = 1; d <= 7; d++) {
        addresses.push_back(page - d);
    }
    for (size_t address : addresses) {
        for (bool doubleword : {false, true}) {
            size_t size = doubleword ? 8 : 4;
            // Leaves out the doubleword at 2 * page - 4, which would reach four bytes into the
            // protected page.
            if (address + size > 2 * page) {
                continue;
            }
            // The store of the previous round changed the memory, and the checks of the
            // neighbouring bytes compare with the pattern, so it is laid down again.
            fill();
            uint64_t stored = doubleword ? 0x0123456789ABCDEFull : 0x89ABCDEFull;
            Guest guest;
            // The functions are called directly instead of through run, which would hand them the
            // guest's own memory; here r8 has to address the mapping.
            guest.ctx.r8 = guest_base + address;
            (doubleword ? load_doubleword : load_word).output.functions[0](memory, &guest.ctx);
            uint64_t expected = big_endian(address, size);
            if (!doubleword) {
                // A word load extends the sign bit into the upper half, while big_endian returns
                // the four bytes with zeros above them.
                expected = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(expected)));
            }
            EXPECT_EQ(guest.ctx.r9, expected) << "load of " << size << " at " << address;

            guest.ctx.r9 = stored;
            (doubleword ? store_doubleword : store_word).output.functions[0](memory, &guest.ctx);
            // Only the low word of r9 counts for the word store, hence the mask on the expected
            // value.
            EXPECT_EQ(big_endian(address, size), stored & (doubleword ? ~0ull : 0xFFFFFFFFull))
                << "store of " << size << " at " << address;
            // The pair is translated as one access, so it must not spill over either end. The byte
            // before exists for each address used, as the lowest lies 7 below the page size; the
            // byte after is skipped at the end of the second page.
            EXPECT_EQ(memory[(address - 1) ^ 3], guest_byte(address - 1)) << "store at " << address;
            if (address + size < 2 * page) {
                EXPECT_EQ(memory[(address + size) ^ 3], guest_byte(address + size)) << "store at " << address;
            }
        }
    }
    munmap(mapping, 3 * page);
}

// Builds through the generator's operations directly, without the driver.
Crucible::LiveGeneratorOutput build_directly(size_t functions, auto body) {
    // `functions` is the number of function indexes the build knows. The body starts functions by
    // index, and finish then resolves labels and calls and hands the result over. The inputs stay
    // empty, so there is no lookup function for calls by address.
    Crucible::LiveGenerator generator(functions, Crucible::LiveGeneratorInputs{});
    body(generator);
    return generator.finish();
}

TEST(LiveGenerator, BrokenBuildsAreNotGood) {
    Crucible::Context context;
    Crucible::InstructionContext ctx{};
    struct Case {
        const char* what;
        std::function<void(Crucible::LiveGenerator&)> body;
        bool good;
    };
    // The broken bodies differ from the complete one in a single operation. The failure is
    // reported by finish and not by the operation: a goto ahead of its label is fine as long as
    // the label is placed before the build ends, so the two goto cases differ in nothing but the
    // label.
    const Case cases[] = {
        {"a complete function", [&](auto& g) { g.emit_function_start("f", 0); g.emit_return(context, 0); g.emit_function_end(); }, true},
        {"goto a label never placed",
         [&](auto& g) { g.emit_function_start("f", 0); g.emit_goto("L_80000100"); g.emit_return(context, 0); g.emit_function_end(); },
         false},
        {"goto a label placed later",
         [&](auto& g) {
             g.emit_function_start("f", 0);
             g.emit_goto("L_80000100");
             g.emit_label("L_80000100");
             g.emit_return(context, 0);
             g.emit_function_end();
         },
         true},
        {"call of a function never started",
         [&](auto& g) { g.emit_function_start("f", 0); g.emit_function_call(context, 1); g.emit_return(context, 0); g.emit_function_end(); },
         false},
        {"call by name",
         [&](auto& g) { g.emit_function_start("f", 0); g.emit_named_function_call("g"); g.emit_return(context, 0); g.emit_function_end(); },
         false},
        {"an upper-word operand",
         [&](auto& g) {
             g.emit_function_start("f", 0);
             g.process_unary_op({Crucible::UnaryOpType::Identity, Operand::FdAsWordHigh, Operand::Rt, false, false}, ctx);
             g.emit_return(context, 0);
             g.emit_function_end();
         },
         false},
        {"a call by address without a lookup function",
         [&](auto& g) { g.emit_function_start("f", 0); g.emit_function_call_lookup(0x80000100); g.emit_return(context, 0); g.emit_function_end(); },
         false},
        {"a branch closed twice",
         [&](auto& g) { g.emit_function_start("f", 0); g.emit_branch_close(); g.emit_return(context, 0); g.emit_function_end(); },
         false},
    };
    for (const Case& c : cases) {
        // Two indexes, of which the bodies start just 0. Index 1 is therefore a valid number for
        // the call case and still has no code, and in a good build its entry in `functions` must
        // be null.
        Crucible::LiveGeneratorOutput output = build_directly(2, c.body);
        EXPECT_EQ(output.good, c.good) << c.what;
        if (output.good) {
            EXPECT_NE(output.functions[0], nullptr) << c.what;
            EXPECT_EQ(output.functions[1], nullptr) << c.what; // never started
            EXPECT_TRUE(output.jump_tables.empty());
            EXPECT_TRUE(output.string_literals.empty());
        } else {
            // A build that is not good hands out neither code nor a list of functions, so a caller
            // must look at `good` before it indexes `functions`.
            EXPECT_EQ(output.code, nullptr) << c.what;
            EXPECT_TRUE(output.functions.empty()) << c.what;
        }
    }
}

TEST(LiveGenerator, AFunctionTheDriverRefusesLeavesTheBuildNotGood) {
    // Refused halfway through its code, without any generator operation failing.
    struct Case {
        const char* what;
        std::vector<uint32_t> code;
    };
    // The refused function starts at 0x80000008, after the two words of the first. In the second
    // case its first bne is at 0x8000000C and the other bne at 0x80000010, in the delay slot; both
    // aim at the `jr ra` at 0x80000018.
    const Case cases[] = {
        {"an unhandled instruction", {mips::addiu(v0, zero, 1), mips::teq(a0, a1), mips::jr(ra), mips::nop}},
        {"a branch in a delay slot",
         {mips::addiu(v0, zero, 1), mips::bne(a0, a1, 0x8000000C, 0x80000018), mips::bne(a0, a1, 0x80000010, 0x80000018),
          mips::nop, mips::jr(ra), mips::nop}},
    };
    for (const Case& c : cases) {
        ProgramBuilder builder;
        builder.add_function("fine", {mips::jr(ra), mips::addiu(v0, zero, 2)});
        builder.add_function("refused", c.code); // at 0x80000008
        Crucible::Context context = builder.build();
        Crucible::LiveGenerator generator(context.functions.size(), {});
        std::vector<std::vector<uint32_t>> static_functions(context.sections.size());
        std::ostringstream text;
        // Standard error is captured around the two translations and the text is dropped, so what
        // is written there does not end up in the output of the test run.
        testing::internal::CaptureStderr();
        EXPECT_TRUE(Crucible::recompile_function_live(generator, context, 0, text, static_functions, false)) << c.what;
        EXPECT_FALSE(Crucible::recompile_function_live(generator, context, 1, text, static_functions, false)) << c.what;
        testing::internal::GetCapturedStderr();
        // The first function was translated without a complaint, yet it is not handed out: one
        // refused function makes the whole build not good and leaves the list empty.
        Crucible::LiveGeneratorOutput output = generator.finish();
        EXPECT_FALSE(output.good) << c.what;
        EXPECT_TRUE(output.functions.empty()) << c.what;
    }
}

// A function that dispatches on t0 through a two-entry table at 0x80001000; each entry sets v0.
// In a relocatable section, the table lies at its section's address from `section_addresses`.
// `by_target`: t0 holds the address jumped to, not the entry's address.
Crucible::LiveGeneratorOutput switch_function(Crucible::Context& context, const int32_t* section_addresses = nullptr,
                                              bool by_target = false) {
    // The reference stays valid because no further section is added. The section starts at
    // 0x80000000, so the table lies 0x1000 into it and the targets 0x20 and 0x30; a moved section
    // carries these offsets to its new address.
    Crucible::Section& section = context.sections.emplace_back();
    section.vram = 0x80000000;
    section.relocatable = section_addresses != nullptr;
    Crucible::LiveGeneratorInputs inputs{};
    inputs.switch_error = switch_error;
    inputs.local_section_addresses = section_addresses;
    Crucible::LiveGenerator generator(1, inputs);
    Crucible::JumpTable table{};
    table.address = 0x80001000;
    // Does not steer the dispatch; it is the address that the switch error names as the place of
    // the jump.
    table.jump_site = 0x80000010;
    table.targets = {0x80000020, 0x80000030};
    table.by_target = by_target;
    generator.emit_function_start("dispatch", 0);
    generator.emit_switch(context, table, t0);
    Crucible::InstructionContext ctx{};
    ctx.rt = v0;
    for (uint16_t entry = 0; entry < 2; entry++) {
        // The dispatch looks its targets up by label name, so the name has to be "L_" and the
        // target in eight upper-case hex digits. A target without a label would leave the build
        // not good.
        generator.emit_label(fmt::format("L_{:08X}", table.targets[entry]));
        // LoadUpper puts the immediate into the upper half of the low word: entry 0 leaves 0x10000
        // in v0 and entry 1 leaves 0x20000, which tells a test where the dispatch went.
        ctx.imm16 = static_cast<uint16_t>(entry + 1);
        generator.process_unary_op({Crucible::UnaryOpType::LoadUpper, Operand::Rt, Operand::Imm16Unsigned, false, false}, ctx);
        generator.emit_return(context, 0);
    }
    generator.emit_function_end();
    return generator.finish();
}

TEST(LiveGenerator, JumpTableDispatch) {
    Crucible::Context context;
    Crucible::LiveGeneratorOutput output = switch_function(context);
    ASSERT_TRUE(output.good);
    // The output owns the table and the function's name, which the code passes to the switch
    // error. Both have to live as long as the code runs.
    EXPECT_EQ(output.jump_tables.size(), 1u);
    ASSERT_EQ(output.string_literals.size(), 1u);
    EXPECT_STREQ(output.string_literals[0].get(), "dispatch");
    Guest guest;
    // t0 holds the address of the table entry: 0x80001004 - 0x80001000 = 4 bytes, which is entry
    // 1.
    guest.ctx.r8 = 0xFFFFFFFF80001004ull;
    output.functions[0](guest.rdram(), &guest.ctx);
    EXPECT_EQ(guest.ctx.r2, 0x20000u);

    // The section loaded at 0x80100000: its table is at 0x80101000.
    const int32_t moved[] = {static_cast<int32_t>(0x80100000)};
    Crucible::Context relocatable;
    Crucible::LiveGeneratorOutput moved_output = switch_function(relocatable, moved);
    ASSERT_TRUE(moved_output.good);
    // The address of entry 0 in the moved table. Taken against the table's old address it would be
    // 0x100000 bytes out and end in the switch error.
    guest.ctx.r8 = 0xFFFFFFFF80101000ull;
    moved_output.functions[0](guest.rdram(), &guest.ctx);
    EXPECT_EQ(guest.ctx.r2, 0x10000u);
}

// A dispatch through several tables compares the address jumped to with every target, where the
// function's section lies at run time; any other address is out of range.
TEST(LiveGenerator, DispatchByTarget) {
    Crucible::Context context;
    Crucible::LiveGeneratorOutput output = switch_function(context, nullptr, true);
    ASSERT_TRUE(output.good);
    Guest guest;
    // By target, t0 holds the code address itself: 0x80000030 is the second target, so v0 becomes
    // 0x20000 although no table entry lies at that address.
    guest.ctx.r8 = 0xFFFFFFFF80000030ull;
    output.functions[0](guest.rdram(), &guest.ctx);
    EXPECT_EQ(guest.ctx.r2, 0x20000u);
    guest.ctx.r8 = 0x0000000080000020ull; // the low word is the address
    output.functions[0](guest.rdram(), &guest.ctx);
    EXPECT_EQ(guest.ctx.r2, 0x10000u);

    const int32_t moved[] = {static_cast<int32_t>(0x80100000)};
    Crucible::Context relocatable;
    Crucible::LiveGeneratorOutput moved_output = switch_function(relocatable, moved, true);
    ASSERT_TRUE(moved_output.good);
    // The second target moved along with its section: 0x80000030 + 0x100000 = 0x80100030.
    guest.ctx.r8 = 0xFFFFFFFF80100030ull;
    moved_output.functions[0](guest.rdram(), &guest.ctx);
    EXPECT_EQ(guest.ctx.r2, 0x20000u);
}

TEST(LiveGeneratorDeathTest, DispatchByTargetToAnotherAddressCallsSwitchError) {
    const int32_t moved[] = {static_cast<int32_t>(0x80100000)};
    struct Case {
        const int32_t* section_addresses;
        uint64_t address;
    };
    // Between the targets; a target's address where the section does not lie at run time.
    for (const Case& c : {Case{nullptr, 0xFFFFFFFF80000024ull}, Case{moved, 0xFFFFFFFF80000020ull}}) {
        Crucible::Context context;
        Crucible::LiveGeneratorOutput output = switch_function(context, c.section_addresses, true);
        ASSERT_TRUE(output.good);
        Guest guest;
        guest.ctx.r8 = c.address;
        // The statement runs in a child process, since the switch error ends the process. The
        // matcher looks at standard error alone, so standard output is pointed at it first to have
        // the message found there. The message names the original addresses, also for the moved
        // section.
        EXPECT_EXIT(
            {
                dup2(STDERR_FILENO, STDOUT_FILENO);
                output.functions[0](guest.rdram(), &guest.ctx);
            },
            testing::ExitedWithCode(1),
            "Switch-case out of bounds in dispatch at 0x80000010 for jump table at 0x80001000");
    }
}

TEST(LiveGeneratorDeathTest, JumpTableIndexOutOfRangeCallsSwitchError) {
    Crucible::Context context;
    Crucible::LiveGeneratorOutput output = switch_function(context);
    ASSERT_TRUE(output.good);
    Guest guest;
    // Entry 2 of a table with two entries: the first address past its end, where a bound that is
    // off by one would show.
    guest.ctx.r8 = 0xFFFFFFFF80001008ull;
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            output.functions[0](guest.rdram(), &guest.ctx);
        },
        testing::ExitedWithCode(1),
        "Switch-case out of bounds in dispatch at 0x80000010 for jump table at 0x80001000");
}

TEST(LiveGeneratorDeathTest, SyscallWithoutHandlerReportsAndExits) {
    // No handler is given in the inputs, so the code's own fallback reports the call and exits
    // with 1. The instruction is the first word of the function, hence the address 0x80000000 in
    // the message.
    SingleFunction function({mips::syscall()});
    Guest guest;
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            function.run(guest);
        },
        testing::ExitedWithCode(1), "Encountered syscall at original vram 0x80000000");
}

// Packs the fields of a floating-point instruction from the top: opcode 0x11, format, ft, fs, fd
// and function. ft comes before fs, so a call reads in the reverse of the assembly order:
// cop1(fmt_s, 2, 0, 0, 0) is add.s f0, f0, f2.
uint32_t cop1(uint32_t fmt, uint32_t ft, uint32_t fs, uint32_t fd, uint32_t funct) {
    return 0x11u << 26 | fmt << 21 | ft << 16 | fs << 11 | fd << 6 | funct;
}
constexpr uint32_t fmt_s = 0x10, fmt_d = 0x11;

TEST(LiveGenerator, FloatComparesWithNanAreFalse) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        uint32_t funct; // c.eq 0x32, c.lt 0x3C, c.le 0x3E
        float a, b;
        uint64_t taken;
    };
    const Case cases[] = {
        {0x32, 1, 1, 1}, {0x32, 1, 2, 0}, {0x32, nan, nan, 0}, {0x32, 0.0f, -0.0f, 1},
        {0x3C, 1, 2, 1}, {0x3C, 2, 1, 0}, {0x3C, nan, 1, 0},   {0x3C, 1, nan, 0},
        {0x3E, 2, 2, 1}, {0x3E, 3, 2, 0}, {0x3E, nan, 2, 0},   {0x3E, 2, nan, 0},
    };
    // The same table serves both precisions: the values are exact in each, and a NaN stays one
    // when it is widened. The branch in the code below is bc1f with offset 2, counted from its
    // delay slot, so it lands on the appended `jr ra` and skips the instruction that sets v0 to 1.
    // A compare with a NaN must come out false for that branch to be taken. Zero and minus zero
    // count as equal.
    for (uint32_t fmt : {fmt_s, fmt_d}) {
        for (const Case& c : cases) {
            // v0 = 1 when the compare holds.
            SingleFunction function({mips::addiu(v0, zero, 0), cop1(fmt, 4, 2, 0, c.funct),
                                     0x45000000u | 2, mips::nop, mips::addiu(v0, zero, 1)});
            Guest guest;
            if (fmt == fmt_s) {
                guest.ctx.f2.fl = c.a;
                guest.ctx.f4.fl = c.b;
            } else {
                guest.ctx.f2.d = c.a;
                guest.ctx.f4.d = c.b;
            }
            function.run(guest);
            EXPECT_EQ(guest.ctx.r2, c.taken) << "funct " << c.funct << " fmt " << fmt << ": " << c.a << ", " << c.b;
        }
    }
}

TEST(LiveGenerator, TruncatingConversionsSaturateAndTurnNanIntoZero) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        int32_t word;
        int64_t doubleword;
    };
    // Values are cut towards zero, so -1.5 gives -1. Beyond the range of the destination the
    // result is the nearest end of that range, which is why 3e9 saturates as a word but is kept as
    // a doubleword, and 2^63 gives INT64_MAX while -2^63 still fits.
    const Case cases[] = {
        {-1.5, -1, -1},
        {3e9, INT32_MAX, 3000000000},
        {-3e9, INT32_MIN, -3000000000},
        {1e30, INT32_MAX, INT64_MAX},
        {-1e30, INT32_MIN, INT64_MIN},
        {nan, 0, 0},
        {-2147483648.0, INT32_MIN, -2147483648},
        {std::numeric_limits<double>::infinity(), INT32_MAX, INT64_MAX},
        {-std::numeric_limits<double>::infinity(), INT32_MIN, INT64_MIN},
        {9223372036854775808.0, INT32_MAX, INT64_MAX},
        {-9223372036854775808.0, INT32_MIN, INT64_MIN},
        {-0.0, 0, 0},
    };
    Crucible::Context context;
    Crucible::InstructionContext ctx{};
    ctx.fs = 2;
    ctx.fd = 4;
    // The operations take the register numbers from `ctx` as they are emitted, so the fields are
    // changed between the calls. The double in f2 goes to f4 as a word and f6 as a doubleword, the
    // float in f10 to f8 and f12; the four results can then be read after one run.
    Crucible::LiveGeneratorOutput output = build_directly(1, [&](Crucible::LiveGenerator& g) {
        using enum Crucible::UnaryOpType;
        g.emit_function_start("f", 0);
        g.process_unary_op({TruncWD, Operand::FdAsWord, Operand::FsAsDouble, false, false}, ctx);
        ctx.fd = 6;
        g.process_unary_op({TruncLD, Operand::FdAsDoubleword, Operand::FsAsDouble, false, false}, ctx);
        ctx.fd = 8;
        ctx.fs = 10;
        g.process_unary_op({TruncWS, Operand::FdAsWord, Operand::FsAsSingle, false, false}, ctx);
        ctx.fd = 12;
        g.process_unary_op({TruncLS, Operand::FdAsDoubleword, Operand::FsAsSingle, false, false}, ctx);
        g.emit_return(context, 0);
        g.emit_function_end();
    });
    ASSERT_TRUE(output.good);
    for (const Case& c : cases) {
        Guest guest;
        guest.ctx.f2.d = c.value;
        guest.ctx.f10.fl = static_cast<float>(c.value);
        output.functions[0](guest.rdram(), &guest.ctx);
        EXPECT_EQ(static_cast<int32_t>(guest.ctx.f4.u32l), c.word) << c.value;
        EXPECT_EQ(static_cast<int64_t>(guest.ctx.f6.u64), c.doubleword) << c.value;
        EXPECT_EQ(static_cast<int32_t>(guest.ctx.f8.u32l), c.word) << c.value << " as a float";
        if (c.value == -3e9 || c.value == 3e9) {
            continue; // not exact as a float
        }
        EXPECT_EQ(static_cast<int64_t>(guest.ctx.f12.u64), c.doubleword) << c.value << " as a float";
    }
}

TEST(LiveGenerator, OddFloatWordsSeeTheirEvenRegistersDoubleValue) {
    // With the FR bit clear, f1 is the upper word of f0's slot. f0 is used most, so the code
    // keeps it in a register; the words written and read through the odd register must agree.
    auto mtc1 = [](uint32_t rt, uint32_t fs) { return 0x11u << 26 | 4u << 21 | rt << 16 | fs << 11; };
    auto mfc1 = [](uint32_t rt, uint32_t fs) { return 0x11u << 26 | rt << 16 | fs << 11; };
    // The two moves build 1.5 in f0 from its halves, f1 being the upper one. The adds give f2 =
    // 1.5 + 1.5 = 3.0 and f0 = 3.0 + 1.5 = 4.5. Reading f1 must then give 0x40120000, the upper
    // half of the new 4.5, and not the word that was moved in.
    SingleFunction function({mtc1(a0, 0), mtc1(a1, 1), cop1(fmt_d, 0, 0, 2, 0), cop1(fmt_d, 0, 2, 0, 0),
                             mfc1(v0, 1), mfc1(v1, 0)});
    Guest guest;
    guest.ctx.r4 = 0;
    guest.ctx.r5 = 0x3FF80000; // 1.5
    function.run(guest);
    EXPECT_EQ(guest.ctx.f0.d, 4.5);
    EXPECT_EQ(guest.ctx.f2.d, 3.0);
    EXPECT_EQ(guest.ctx.r2, 0x40120000u);
    EXPECT_EQ(guest.ctx.r3, 0u);
}

TEST(LiveGenerator, SingleOperationsKeepTheUpperWordOfTheirSlot) {
    // Only single precision operations and word moves name f0 and f2, so the code keeps just their
    // low words in registers; the upper words (f1 with the FR bit clear, and f2's) must survive,
    // also when f1 is written and read through the odd-float pointer in between.
    auto mtc1 = [](uint32_t rt, uint32_t fs) { return 0x11u << 26 | 4u << 21 | rt << 16 | fs << 11; };
    auto mfc1 = [](uint32_t rt, uint32_t fs) { return 0x11u << 26 | rt << 16 | fs << 11; };
    // The steps are f0 = 1.5, f2 = 1.5 + 1.5 = 3, then f1 is written, f0 = 1.5 + 3 = 4.5 and f2 =
    // 3 * 3 = 9. The write of f1 lands in the upper word of f0's slot while the low word is held
    // in a register; writing the low word back must not cover it, nor may the write of f1 bring
    // back an old low word.
    SingleFunction function({mtc1(a0, 0), cop1(fmt_s, 0, 0, 2, 0), mtc1(a1, 1), cop1(fmt_s, 2, 0, 0, 0),
                             cop1(fmt_s, 2, 2, 2, 2), mfc1(v0, 1), mfc1(v1, 0)});
    Guest guest;
    guest.ctx.r4 = 0x3FC00000; // 1.5f
    guest.ctx.r5 = 0x89ABCDEF;
    guest.ctx.f2.u64 = 0xAAAAAAAABBBBBBBBull;
    function.run(guest);
    EXPECT_EQ(guest.ctx.f0.u64, 0x89ABCDEF40900000ull); // f1, then 1.5f + 3.0f
    EXPECT_EQ(guest.ctx.f2.u64, 0xAAAAAAAA41100000ull); // 3.0f * 3.0f
    // mfc1 sign-extends the word it moves, and bit 31 of this one is set.
    EXPECT_EQ(guest.ctx.r2, 0xFFFFFFFF89ABCDEFull);
    EXPECT_EQ(guest.ctx.r3, 0x40900000u);
}

// What the runtime functions of RuntimeFunctionsReceiveTheirArguments saw.
struct RuntimeCalls {
    // One shared record, because the runtime functions are plain function pointers and their
    // lambdas can capture nothing.
    std::vector<std::string> log;
    uint8_t* rdram = nullptr;
} runtime_calls;

void record(const std::string& line) { runtime_calls.log.push_back(line); }

TEST(LiveGenerator, RuntimeFunctionsReceiveTheirArguments) {
    // The record is global, so what an earlier run left in it has to go first.
    runtime_calls = {};
    Crucible::LiveGeneratorInputs inputs{};
    // Added to the index of each event the code triggers: event 5 arrives as 15.
    inputs.base_event_index = 10;
    inputs.run_hook = [](uint8_t* rdram, kiln_context*, size_t slot) {
        runtime_calls.rdram = rdram;
        record(fmt::format("hook {}", slot));
    };
    inputs.trigger_event = [](uint8_t*, kiln_context*, uint32_t index) { record(fmt::format("event {}", index)); };
    inputs.syscall = [](uint8_t*, kiln_context*, uint32_t vram) { record(fmt::format("syscall {:08X}", vram)); };
    inputs.do_break = [](uint32_t vram) { record(fmt::format("break {:08X}", vram)); };
    inputs.pause_self = [](uint8_t*) { record("pause"); };
    inputs.cop0_status_read = [](kiln_context* ctx) -> uint32_t { return ctx->status_reg; };
    // Bit 26 of the status register is the FR bit. The handler has to switch the float mode along
    // with the stored value, as the context's view of the odd registers depends on it; the code
    // emitted after the write must then use the new view.
    inputs.cop0_status_write = [](kiln_context* ctx, uint32_t value) {
        record(fmt::format("status {:08X}", value));
        ctx->status_reg = value;
        kiln::set_float_mode(ctx, (value & 0x4000000) != 0);
    };
    // Pairs of function index and hook slot: function 0 runs slot 3 on entry and slot 4 before it
    // returns, which puts the two hooks around all the other lines of the log.
    inputs.entry_func_hooks = {{0, 3}};
    inputs.return_func_hooks = {{0, 4}};
    Crucible::Context context;
    Crucible::InstructionContext ctx{};
    Crucible::LiveGenerator generator(1, inputs);
    generator.emit_function_start("f", 0);
    generator.emit_trigger_event(5);
    generator.emit_syscall(0x80000010);
    generator.emit_do_break(0x80000014);
    generator.emit_pause_self();
    generator.emit_cop0_status_write(t0);
    generator.emit_cop0_status_read(t1);
    // With the FR bit now set, f1 is a register of its own.
    ctx.fs = 1;
    ctx.rt = t2;
    generator.process_unary_op({Crucible::UnaryOpType::Identity, Operand::FsAsWord, Operand::Rt, false, false}, ctx);
    generator.emit_cop1_cs_write(t3);
    generator.emit_cop1_cs_read(v0);
    // The earlier write chose the rounding mode 2 for this thread, and later tests run on the same
    // thread. Writing r0 puts the mode back to 0 before the function returns.
    generator.emit_cop1_cs_write(zero);
    generator.emit_return(context, 0);
    generator.emit_function_end();
    Crucible::LiveGeneratorOutput output = generator.finish();
    ASSERT_TRUE(output.good);

    Guest guest;
    guest.ctx.r8 = 0xFFFFFFFF84000000ull; // FR set
    guest.ctx.r10 = 0x12345678;
    guest.ctx.r11 = 2;
    output.functions[0](guest.rdram(), &guest.ctx);
    EXPECT_EQ(runtime_calls.log, (std::vector<std::string>{"hook 3", "event 15", "syscall 80000010", "break 80000014",
                                                            "pause", "status 84000000", "hook 4"}));
    EXPECT_EQ(runtime_calls.rdram, guest.rdram());
    EXPECT_EQ(guest.ctx.r9, 0x84000000u); // zero-extended
    EXPECT_EQ(guest.ctx.f1.u32l, 0x12345678u);
    // With the FR bit clear the word would have landed in the upper half of f0's slot. Zero here
    // and the value in f1 show that the mode set halfway through the function took effect.
    EXPECT_EQ(guest.ctx.f0.u64, 0u);
    EXPECT_EQ(guest.ctx.r2, 2u);
    EXPECT_EQ(Crucible::get_cop1_cs(), 0u);
}

TEST(LiveGenerator, RelocatedAddressesComeFromTheSectionTables) {
    // lui/addiu and lw/sw with HI16/LO16 relocations against section 1 at offset 0x8010, read
    // from the local table, or from the reference table when tagged as a reference.
    int32_t local[2] = {0, static_cast<int32_t>(0x80001000)};
    int32_t reference[2] = {0, static_cast<int32_t>(0x80002000)};
    Crucible::LiveGeneratorInputs inputs{};
    inputs.local_section_addresses = local;
    inputs.reference_section_addresses = reference;
    Crucible::Context context;
    Crucible::LiveGenerator generator(1, inputs);
    Crucible::InstructionContext ctx{};
    ctx.reloc_section_index = 1;
    ctx.reloc_target_section_offset = 0x8010;
    generator.emit_function_start("f", 0);
    // The local address is 0x80001000 + 0x8010 = 0x80009010. Its low half 0x9010 is negative as a
    // signed immediate, so the upper half has to be 0x8001 for the sum to come out right:
    // 0x80010000 - 0x6FF0 = 0x80009010. A plain cut at bit 16 would end 0x10000 too low. The
    // reference table gives 0x8000A010 in the same way.
    for (bool as_reference : {false, true}) {
        ctx.reloc_tag_as_reference = as_reference;
        ctx.rt = as_reference ? t2 : t0;
        // The addiu reads the register that the lui has just written, so source and destination
        // are the same.
        ctx.rs = ctx.rt;
        ctx.reloc_type = Crucible::RelocType::R_MIPS_HI16;
        generator.process_unary_op(Crucible::unary_ops.at(Crucible::InstrId::lui), ctx);
        ctx.reloc_type = Crucible::RelocType::R_MIPS_LO16;
        generator.process_binary_op(Crucible::binary_ops.at(Crucible::InstrId::addiu), ctx);
    }
    ctx.reloc_tag_as_reference = false;
    ctx.rs = a0;
    ctx.rt = t1;
    ctx.reloc_type = Crucible::RelocType::R_MIPS_LO16;
    // With this offset the low half is 0x1010, small enough to be positive, and a0 supplies the
    // rest of the address. The store and the load take the same relocated offset, so t3 must read
    // back what t1 put there.
    ctx.reloc_target_section_offset = 0x10;
    generator.process_store_op(Crucible::store_ops.at(Crucible::InstrId::sw), ctx);
    ctx.rt = t3;
    generator.process_binary_op(Crucible::binary_ops.at(Crucible::InstrId::lw), ctx);
    generator.emit_return(context, 0);
    generator.emit_function_end();
    Crucible::LiveGeneratorOutput output = generator.finish();
    ASSERT_TRUE(output.good);
    Guest guest;
    guest.ctx.r4 = guest_base; // a0 + the low half of 0x80001010 addresses guest 0x80001010
    guest.ctx.r9 = 0xCAFE;
    output.functions[0](guest.rdram(), &guest.ctx);
    EXPECT_EQ(guest.ctx.r8, 0xFFFFFFFF80009010ull);
    EXPECT_EQ(guest.ctx.r10, 0xFFFFFFFF8000A010ull);
    EXPECT_EQ(guest.word(0x1010), 0xCAFEu);
    EXPECT_EQ(guest.ctx.r11, 0xCAFEu);
}

void terminate_thread(uint8_t*, kiln_context*) {
    throw hostos::thread_terminated();
}

TEST(LiveGenerator, ThreadTerminationUnwindsThroughTranslatedFrames) {
    // outer calls inner, which calls an address that resolves to a native routine that throws.
    ProgramBuilder builder;
    // outer has seven words and the data word makes it eight, so inner starts 32 bytes on. The
    // address is needed for the jal before the program is built, and the ASSERT on the built
    // context checks that it was right.
    uint32_t inner_address = 0x80000020;
    builder.add_function("outer", {mips::addiu(sp, sp, -8), mips::sw(ra, 0, sp), mips::jal(inner_address), mips::nop,
                                   mips::lw(ra, 0, sp), mips::jr(ra), mips::addiu(sp, sp, 8)});
    builder.add_data({0});
    builder.add_function("inner", {mips::addiu(sp, sp, -8), mips::sw(ra, 0, sp), mips::jalr(ra, t9), mips::nop,
                                   mips::lw(ra, 0, sp), mips::jr(ra), mips::addiu(sp, sp, 8)});
    Crucible::Context context = builder.build();
    ASSERT_EQ(context.functions[1].vram, inner_address);
    Crucible::LiveGeneratorInputs inputs{};
    // Whatever address t9 holds resolves to the throwing routine, so the jalr needs no real
    // target.
    inputs.get_function = [](int32_t) -> kiln_func_t { return terminate_thread; };
    Crucible::LiveGeneratorOutput output = live_test::build_all(context, inputs);
    ASSERT_TRUE(output.good);
    Guest guest;
    // Both functions store ra below sp, so it has to point into the guest's memory with room
    // underneath; the middle of the 64 KiB will do.
    guest.ctx.r29 = guest_base + 0x8000;
    EXPECT_THROW(output.functions[0](guest.rdram(), &guest.ctx), hostos::thread_terminated);
}

// Copies t0 to v1 before it changes it, so that the test can tell a stale value in the context
// from a change that the caller missed.
void add_hundred_to_t0(uint8_t*, kiln_context* ctx) {
    ctx->r3 = ctx->r8; // what the callee saw
    ctx->r8 += 100;
}

TEST(LiveGenerator, CalleesSeeAndChangeTheCallersRegisters) {
    // t0 is the function's most used register, so the code keeps it in a host register; the
    // callee must still see its current value in the context and its change must reach the code.
    Crucible::LiveGeneratorInputs inputs{};
    inputs.get_function = [](int32_t) -> kiln_func_t { return add_hundred_to_t0; };
    // From 5 the two adds make 7, which the callee must find in the context. It leaves 107, and
    // the add after the call must use that: 107 + 107 = 214. A host register not written back
    // before the call or not reloaded after it would break one of the three checks.
    SingleFunction function({mips::addiu(t0, t0, 1), mips::addiu(t0, t0, 1), mips::jalr(ra, t9), mips::nop,
                             mips::addu(v0, t0, t0)},
                            inputs);
    Guest guest;
    guest.ctx.r8 = 5;
    function.run(guest);
    EXPECT_EQ(guest.ctx.r3, 7u);
    EXPECT_EQ(guest.ctx.r8, 107u);
    EXPECT_EQ(guest.ctx.r2, 214u);
}

// Functions that run on past their last word into the code that follows, as the console does:
// that code runs, and returns to the first function's caller.
kiln_func_t fallthrough_next = nullptr;

TEST(LiveGenerator, AFunctionThatRunsPastItsEndRunsTheCodeThatFollows) {
    struct Case {
        const char* what;
        std::vector<uint32_t> head;
        uint64_t expected;
    };
    // Neither head has a `jr ra`. The lui leaves 0xFFFFFFFFAAAA0000 and the tail adds 1, so the
    // last digit shows that the tail ran once. In the second case the branch compares v0 with
    // itself and is never taken, so the code runs past the delay slot.
    const Case cases[] = {
        {"straight", {mips::lui(v0, 0xAAAA)}, 0xFFFFFFFFAAAA0001ull},
        {"past a branch not taken", {mips::lui(v0, 0xAAAA), mips::bne(v0, v0, 0x80000004, 0x80000000), mips::nop},
         0xFFFFFFFFAAAA0001ull},
    };
    for (const Case& c : cases) {
        ProgramBuilder builder;
        builder.add_function("head", c.head);
        builder.add_function("tail", {mips::addiu(v0, v0, 1), mips::jr(ra), mips::nop});
        const Crucible::Context context = builder.build();
        Crucible::LiveGeneratorInputs inputs{};
        inputs.get_function = [](int32_t) -> kiln_func_t { return fallthrough_next; };
        Crucible::LiveGeneratorOutput output = live_test::build_all(context, inputs);
        ASSERT_TRUE(output.good) << c.what;
        // Set after the build, as the tail has no address before, and ahead of the run, in which
        // the code asks for the function that follows. The lookup ignores the address and answers
        // with this one.
        fallthrough_next = live_test::by_name(context, output, "tail");
        Guest guest;
        live_test::by_name(context, output, "head")(guest.rdram(), &guest.ctx);
        EXPECT_EQ(guest.ctx.r2, c.expected) << c.what;
    }
}

// A function without words (a mod's label, say) has no end to run past: it returns, where a call
// of the code at its own address could find the function itself again.
TEST(LiveGenerator, AFunctionWithoutWordsReturns) {
    ProgramBuilder builder;
    builder.add_function("empty", {});
    builder.add_function("tail", {mips::addiu(v0, v0, 1), mips::jr(ra), mips::nop});
    const Crucible::Context context = builder.build();
    Crucible::LiveGeneratorInputs inputs{};
    inputs.get_function = [](int32_t) -> kiln_func_t { return fallthrough_next; };
    Crucible::LiveGeneratorOutput output = live_test::build_all(context, inputs);
    ASSERT_TRUE(output.good);
    // The lookup answers with the empty function itself, so code that ran on past its end would
    // call itself without an end. v0 must also stay 5: the tail, had it run, would have made it 6.
    fallthrough_next = live_test::by_name(context, output, "empty");
    Guest guest;
    guest.ctx.r2 = 5;
    fallthrough_next(guest.rdram(), &guest.ctx);
    EXPECT_EQ(guest.ctx.r2, 5u);
}

TEST(LiveGenerator, CallsToCompleteFunctionsKeepOnlyWhatTheCalleeLeavesAlone) {
    // The callee (at 0x80000000, translated first) calls nothing; the caller calls it directly or
    // through a middle function that calls only it. The caller keeps its most used registers in
    // host registers across the call, and must still see what the callees change and keep what
    // their own register use overwrites.
    constexpr uint32_t s0 = 16, s1 = 17, t4 = 12, t5 = 13, t6 = 14, t7 = 15, a2 = 6, a3 = 7, f0 = 0, f4 = 4;
    auto mtc1 = [](uint32_t rt, uint32_t fs) { return 0x11u << 26 | 0x04u << 21 | rt << 16 | fs << 11; };
    // Encodes add.s, with the arguments in the assembly order fd, fs, ft.
    auto add_s = [](uint32_t fd, uint32_t fs, uint32_t ft) { return 0x11u << 26 | 16u << 21 | ft << 16 | fs << 11 | fd << 6; };
    struct Case {
        const char* what;
        std::vector<uint32_t> callee;
        std::vector<uint32_t> caller; // before and after `jal callee; nop`
        std::vector<uint32_t> after;
        std::vector<std::pair<uint32_t, uint64_t>> inputs;
        std::vector<std::pair<uint32_t, uint64_t>> expected;
        // When not empty: the caller calls this function instead, which calls the callee after
        // running this code.
        std::vector<uint32_t> middle = {};
    };
    // The first case goes 5 + 2 = 7 in the caller and 107 in the callee, doubled to 214. In the
    // register pressure case s0 is 1 + 2 + 2 = 5 and t0 = 5 * 2 = 10, while the callee makes t4 =
    // 3, t5 = 7, t6 = 10, t7 = 13 and v0 = 20. The float case goes f4 = 4 and f2 = 2 in the
    // caller, f2 = 8 in the callee, then f2 = 8 + 4 = 12 and f4 = 8.
    const Case cases[] = {
        {"the callee changes a register the caller keeps",
         {mips::addiu(t0, t0, 100), mips::addu(v1, t0, zero)},
         {mips::addiu(t0, t0, 1), mips::addiu(t0, t0, 1)},
         {mips::addu(v0, t0, t0)},
         {{t0, 5}},
         {{t0, 107}, {v1, 107}, {v0, 214}}},
        {"the callee reads all 64 bits of a word result the caller keeps",
         {mips::r_type(t0, zero, v1, 0, 0x25), mips::r_type(t0, v1, v1, 0, 0x25)}, // or v1, t0, zero; or v1, t0, v1
         {mips::addiu(t0, t0, -200), mips::addiu(t0, t0, -200)},
         {mips::addu(v0, t0, t0)},
         {{t0, 5}},
         {{t0, static_cast<uint64_t>(-395)}, {v1, static_cast<uint64_t>(-395)}, {v0, static_cast<uint64_t>(-790)}}},
        {"the callee's own registers overwrite where the caller keeps one",
         // Four registers used twice or more: the callee keeps each in a host register.
         {mips::addu(t4, a0, a1), mips::addu(t5, a2, a3), mips::addu(t6, t4, t5), mips::addu(t7, t6, t4),
          mips::addu(v0, t7, t5)},
         // Multiplies and float moves leave the caller no saved register to spare.
         {mips::addu(s0, s0, s1), mips::addu(s0, s0, s1), mips::mult(s0, s1), mflo(t0), mtc1(t0, f0)},
         {mips::addu(v1, s0, s0)},
         {{s0, 1}, {s1, 2}, {a0, 1}, {a1, 2}, {a2, 3}, {a3, 4}},
         {{s0, 5}, {t0, 10}, {v0, 20}, {v1, 10}}},
        {"a word result that the caller keeps unextended across the call",
         {mips::addu(t1, a0, a0), mips::addu(t1, t1, a0)},
         {mips::addiu(t2, t2, -1)},
         {r_type(t2, zero, v0, 0, 0x2D), r_type(0, t2, v1, 0, 0x3E)}, // daddu v0, t2, zero; dsrl32 v1, t2, 0
         {{t2, 0}, {a0, 1}},
         {{t1, 3}, {t2, ~0ull}, {v0, ~0ull}, {v1, 0xFFFFFFFF}}},
        {"the callee's callee changes a register the caller keeps",
         {mips::addiu(t0, t0, 100), mips::addu(v1, t0, zero)},
         {mips::addiu(t0, t0, 1), mips::addiu(t0, t0, 1)},
         {mips::addu(v0, t0, t0)},
         {{t0, 5}},
         {{t0, 107}, {v1, 107}, {v0, 214}, {t1, 2}},
         {mips::addiu(t1, t1, 1), mips::addiu(t1, t1, 1)}},
        {"the callee's callee overwrites where the caller keeps one",
         {mips::addu(t4, a0, a1), mips::addu(t5, a2, a3), mips::addu(t6, t4, t5), mips::addu(t7, t6, t4),
          mips::addu(v0, t7, t5)},
         {mips::addu(s0, s0, s1), mips::addu(s0, s0, s1), mips::mult(s0, s1), mflo(t0), mtc1(t0, f0)},
         {mips::addu(v1, s0, s0)},
         {{s0, 1}, {s1, 2}, {a0, 1}, {a1, 2}, {a2, 3}, {a3, 4}},
         {{s0, 5}, {t0, 10}, {v0, 20}, {v1, 10}},
         {mips::nop}},
        {"the callee changes a float register the caller keeps",
         {add_s(f2, f2, f2), add_s(f2, f2, f2)},
         {add_s(f4, f4, f4), add_s(f2, f2, f2)},
         {add_s(f2, f2, f4), add_s(f4, f4, f4)},
         {},
         {}},
    };
    for (const Case& c : cases) {
        ProgramBuilder builder;
        // Added first, so it lies at 0x80000000 and is translated before its callers, which can
        // then take into account what it changes.
        std::vector<uint32_t> callee = c.callee;
        callee.insert(callee.end(), {mips::jr(ra), mips::nop});
        builder.add_function("callee", callee);
        uint32_t called = 0x80000000;
        if (!c.middle.empty()) {
            std::vector<uint32_t> middle = c.middle;
            middle.insert(middle.end(), {mips::jal(0x80000000), mips::nop, mips::jr(ra), mips::nop});
            // The caller's jal goes to the middle function, which starts right after the callee:
            // with two words of code and the appended two, 16 bytes on at 0x80000010. The size has
            // to be taken after the return was appended.
            called += static_cast<uint32_t>(4 * callee.size());
            builder.add_function("middle", middle);
        }
        std::vector<uint32_t> caller = c.caller;
        caller.insert(caller.end(), {mips::jal(called), mips::nop});
        caller.insert(caller.end(), c.after.begin(), c.after.end());
        caller.insert(caller.end(), {mips::jr(ra), mips::nop});
        builder.add_function("caller", caller);
        Crucible::Context context = builder.build();
        Crucible::LiveGeneratorOutput output = live_test::build_all(context, {});
        ASSERT_TRUE(output.good) << c.what;
        Guest guest;
        for (auto [r, value] : c.inputs) {
            reg(guest.ctx, r) = value;
        }
        // Set in each case: those without float code of their own must leave 1 and 2 in place, and
        // the float case starts from them.
        guest.ctx.f2.fl = 1.0f;
        guest.ctx.f4.fl = 2.0f;
        live_test::by_name(context, output, "caller")(guest.rdram(), &guest.ctx);
        for (auto [r, value] : c.expected) {
            EXPECT_EQ(reg(guest.ctx, r), value) << c.what << ": r" << r;
        }
        // The float case lists no integer inputs, which is how it is told apart here. A new case
        // without inputs would be held to the float results as well.
        bool float_case = c.inputs.empty();
        EXPECT_EQ(guest.ctx.f2.fl, float_case ? 12.0f : 1.0f) << c.what;
        EXPECT_EQ(guest.ctx.f4.fl, float_case ? 8.0f : 2.0f) << c.what;
    }
}

// Resolves guest address 0x80001000 + 4 * i to the i-th of the callees below; the test may
// swap them (and then tells the code that the function map changed).
std::atomic<int> lookups{0};
std::atomic<bool> swapped_callees{false};
void first_target(uint8_t*, kiln_context* ctx);
void second_target(uint8_t*, kiln_context* ctx);
// The comparison of the two truth values swaps the answer: normally 0x80001000 gives the first
// callee and other addresses the second, and with the swap on it is the other way round. The
// counter tells a test how often the code had to ask instead of using what it remembered.
kiln_func_t counted_lookup(int32_t vram) {
    lookups++;
    bool first = (static_cast<uint32_t>(vram) == 0x80001000) != swapped_callees.load();
    return first ? first_target : second_target;
}

TEST(LiveGenerator, CallsThroughARegisterFollowTheirChangingTarget) {
    Crucible::LiveGeneratorInputs inputs{};
    inputs.get_function = counted_lookup;
    SingleFunction function({mips::jalr(ra, t9), mips::nop}, inputs);
    // Makes one call with a fresh guest, so the count of 1 in t0 shows that exactly one callee
    // ran, and returns the number that callee left in t1.
    auto call = [&](uint32_t target) {
        Guest guest;
        guest.ctx.r25 = static_cast<uint64_t>(static_cast<int32_t>(target));
        function.run(guest);
        EXPECT_EQ(guest.ctx.r8, 1u);
        return guest.ctx.r9;
    };
    lookups = 0;
    swapped_callees = false;
    struct Step {
        uint32_t target;
        bool swap; // the function map changes before this call
        uint64_t callee;
        int lookups;
    };
    // The call site remembers its last target alone. The first call asks (1), the repeat does not,
    // the other address asks (2) and going back asks again (3). After the swap the same address
    // asks once more (4) and reaches the second callee, and the last call uses that answer.
    const Step steps[] = {
        {0x80001000, false, 1, 1}, {0x80001000, false, 1, 1}, {0x80001004, false, 2, 2},
        {0x80001000, false, 1, 3}, {0x80001000, true, 2, 4},  {0x80001000, false, 2, 4},
    };
    for (const Step& step : steps) {
        if (step.swap) {
            swapped_callees = !swapped_callees;
            // Tells the call sites that remembered functions may be out of date. The address is
            // the same as in the step before, so without this the site would go on to the first
            // callee.
            kiln::function_map_changed();
        }
        EXPECT_EQ(call(step.target), step.callee) << std::hex << step.target;
        EXPECT_EQ(lookups.load(), step.lookups) << std::hex << step.target;
    }
    swapped_callees = false;
}

TEST(LiveGenerator, ThreadsCallingOneSiteWithDifferentTargetsEachReachTheirOwn) {
    Crucible::LiveGeneratorInputs inputs{};
    inputs.get_function = counted_lookup;
    SingleFunction function({mips::jalr(ra, t9), mips::nop}, inputs);
    ASSERT_TRUE(function.output.good);
    // Counts wrong callees instead of checking in the loop, so each thread reports one number.
    // Both threads keep replacing what the shared call site remembers; a thread that paired its
    // own address with the other's function would count an error.
    auto run = [&](uint32_t target, uint64_t callee) {
        Guest guest;
        int wrong = 0;
        for (int i = 0; i < 20000; i++) {
            guest.ctx.r25 = static_cast<uint64_t>(static_cast<int32_t>(target));
            function.output.functions[0](guest.rdram(), &guest.ctx);
            wrong += guest.ctx.r9 != callee;
        }
        return wrong;
    };
    // The async policy forces a thread of its own for each run; the default could put the work off
    // until get and run the two one after the other.
    std::future<int> first = std::async(std::launch::async, run, 0x80001000, 1);
    std::future<int> second = std::async(std::launch::async, run, 0x80001004, 2);
    EXPECT_EQ(first.get(), 0);
    EXPECT_EQ(second.get(), 0);
}

// sum = a0 + (a0 - 1) + ... + 1 in 32-bit arithmetic.
std::vector<uint32_t> sum_loop() {
    // The branch gives its own address and that of the loop's first add, so the code has to start
    // at 0x80000000. a0 must be at least 1: it is lowered before the test, and from 0 it would
    // pass -1 and go through the whole 32-bit range.
    return {mips::addiu(v0, zero, 0),
            mips::addu(v0, v0, a0),     // 0x80000004
            mips::addiu(a0, a0, -1),
            mips::bne(a0, zero, 0x8000000C, 0x80000004),
            mips::nop};
}

TEST(LiveGenerator, ThreadsRunTheSameCodeWithTheirOwnContexts) {
    SingleFunction function(sum_loop());
    ASSERT_TRUE(function.output.good);
    auto run = [&](uint32_t n) {
        Guest guest;
        guest.ctx.r4 = n;
        function.output.functions[0](guest.rdram(), &guest.ctx);
        return guest.ctx.r2;
    };
    // The sum is cut to 32 bits and sign-extended like the result of addu. For 3000000 it is
    // 4500001500000, whose low word 3170741088 lies above 2^31, so the upper half of v0 is all
    // ones.
    auto expected = [](uint64_t n) {
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(n * (n + 1) / 2))));
    };
    std::future<uint64_t> first = std::async(std::launch::async, run, 3000000);
    std::future<uint64_t> second = std::async(std::launch::async, run, 2000000);
    EXPECT_EQ(first.get(), expected(3000000));
    EXPECT_EQ(second.get(), expected(2000000));
}

TEST(LiveGenerator, RoundingModeChangeStaysInItsThread) {
    SingleFunction write({mips::ctc1(a0, 31), mips::cfc1(v0, 31)});
    SingleFunction read({mips::cfc1(v0, 31)});
    std::promise<void> written;
    uint64_t other = 99;
    // Runs the read after the writer's thread has changed its mode, and starts from 99, which no
    // rounding field can give. A mode shared by the process would show up as 3.
    std::thread reader([&, done = written.get_future()]() mutable {
        done.wait();
        Guest guest;
        read.run(guest);
        other = guest.ctx.r2;
    });
    std::thread writer([&] {
        Guest guest;
        // A bit outside the rounding field is set as well. It must be gone when the code reads the
        // register back, which leaves 3.
        guest.ctx.r4 = 0x01000003;
        write.run(guest);
        EXPECT_EQ(guest.ctx.r2, 3u);
        written.set_value();
    });
    writer.join();
    reader.join();
    EXPECT_EQ(other, 0u);
}

// Counts calls in t0 (one per call) and records the last callee in t1.
void first_target(uint8_t*, kiln_context* ctx) { ctx->r8++; ctx->r9 = 1; }
void second_target(uint8_t*, kiln_context* ctx) { ctx->r8++; ctx->r9 = 2; }

TEST(LiveGenerator, ReferenceAndImportCallSitesArePatched) {
    Crucible::Context context;
    Crucible::LiveGeneratorOutput output = build_directly(1, [&](Crucible::LiveGenerator& g) {
        g.emit_function_start("f", 0);
        for (int i = 0; i < 3; i++) {
            // Three calls of the same import, index 5, give three places to patch. They are filed
            // under that index, apart from the call through section 2, which counts as a reference
            // jump with its section and offset.
            g.emit_function_call_reference_symbol(context, Crucible::section_import, 5, 0);
        }
        g.emit_function_call_reference_symbol(context, 2, 0, 0x40);
        g.emit_return(context, 0);
        g.emit_function_end();
    });
    ASSERT_TRUE(output.good);
    ASSERT_EQ(output.num_reference_symbol_jumps(), 1u);
    EXPECT_EQ(output.get_reference_symbol_jump_details(0).section, 2);
    EXPECT_EQ(output.get_reference_symbol_jump_details(0).section_offset, 0x40u);
    EXPECT_EQ(output.import_jumps_by_index.count(5), 3u);
    for (const auto& [index, site] : output.import_jumps_by_index) {
        // Until it is patched, a site holds a marker in place of a function address: all ones for
        // an import, one less for a reference. The code may run only after both kinds have been
        // filled in.
        EXPECT_EQ(*static_cast<uint64_t*>(site), ~0ull);
    }
    EXPECT_EQ(*static_cast<uint64_t*>(output.reference_symbol_jumps[0].second), ~0ull - 1);

    output.populate_import_symbol_jumps(7, second_target); // no call sites: nothing changes
    output.populate_import_symbol_jumps(5, first_target);
    output.set_reference_symbol_jump(0, second_target);
    Guest guest;
    output.functions[0](guest.rdram(), &guest.ctx);
    // Three calls through the import and one through the reference add up to 4. The reference call
    // comes last in the function, so its callee is the one recorded in t1.
    EXPECT_EQ(guest.ctx.r8, 4u);
    EXPECT_EQ(guest.ctx.r9, 2u);

    // The move hands over the code and the list of call sites, and the source is no longer good.
    // The sites can be patched again through the new owner, and the imports patched before the
    // move still work.
    Crucible::LiveGeneratorOutput moved = std::move(output);
    EXPECT_FALSE(output.good);
    EXPECT_EQ(output.code, nullptr);
    moved.set_reference_symbol_jump(0, first_target);
    moved.functions[0](guest.rdram(), &guest.ctx);
    // The guest is used again without a reset, so the four calls of the second run bring the count
    // from 4 to 8; the last callee is now the first target.
    EXPECT_EQ(guest.ctx.r8, 8u);
    EXPECT_EQ(guest.ctx.r9, 1u);
}

// Stores its arguments in guest registers, the pointer as a number, so the test can compare them
// after the call.
void record_shim_call(uint8_t* rdram, kiln_context* ctx, size_t value) {
    ctx->r2 = value;
    ctx->r3 = reinterpret_cast<uintptr_t>(rdram);
}

TEST(LiveGenerator, ShimFunctionPassesItsValue) {
    // The shim makes a function with the usual two arguments out of one that takes a third: the
    // caller passes memory and context, and the 42 bound here is added on the way.
    Crucible::ShimFunction shim(record_shim_call, 42);
    ASSERT_NE(shim.func, nullptr);
    Guest guest;
    shim.func(guest.rdram(), &guest.ctx);
    EXPECT_EQ(guest.ctx.r2, 42u);
    EXPECT_EQ(guest.ctx.r3, reinterpret_cast<uintptr_t>(guest.rdram()));
}

} // namespace
