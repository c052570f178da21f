// Hand-assembled MIPS programs for the translation tests: instruction encoders and a builder that
// lays functions and data words out in one section and fills a Context from them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "crucible/context.hpp"

namespace translate_test {

// Register numbers.
constexpr uint32_t zero = 0, v0 = 2, a0 = 4, a1 = 5, t0 = 8, t1 = 9, t9 = 25, sp = 29, ra = 31;

namespace mips {

// The mask keeps a negative immediate from overwriting the register fields: -16 is stored as
// 0xFFF0. addiu(a0, a0, 1) encodes to 0x24840001.
inline uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, int32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (static_cast<uint32_t>(imm) & 0xFFFF);
}
// The opcode field stays 0, and funct selects the operation: jr(ra) is 31 << 21 | 8 = 0x03E00008.
inline uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t funct) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
// Branch offsets are counted in instructions from the delay slot.
inline int32_t branch_offset(uint32_t from, uint32_t to) {
    // The difference is made signed before the division, so backward targets give negative counts.
    // From 0x80000008 to 0x80000014 the offset is 2; a branch to itself gives -1.
    return static_cast<int32_t>(to - (from + 4)) / 4;
}

constexpr uint32_t nop = 0;
inline uint32_t lui(uint32_t rt, uint32_t imm) { return i_type(0x0F, 0, rt, static_cast<int32_t>(imm)); }
inline uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(0x09, rs, rt, imm); }
inline uint32_t lw(uint32_t rt, int32_t offset, uint32_t base) { return i_type(0x23, base, rt, offset); }
inline uint32_t sw(uint32_t rt, int32_t offset, uint32_t base) { return i_type(0x2B, base, rt, offset); }
inline uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x21); }
inline uint32_t jr(uint32_t rs) { return r_type(rs, 0, 0, 0, 0x08); }
// rd receives the return address, so it is a destination here, while jr leaves the field 0.
inline uint32_t jalr(uint32_t rd, uint32_t rs) { return r_type(rs, 0, rd, 0, 0x09); }
inline uint32_t teq(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x34); }
inline uint32_t mult(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x18); }
inline uint32_t syscall() { return 0x0C; }
// Only 26 bits of the word address fit; the processor takes the top four bits from the address of
// the delay slot. Target 0x80000018 encodes to 0x08000006, and caller and target must share the
// same 256 MB region.
inline uint32_t j(uint32_t target) { return 0x02u << 26 | (target >> 2 & 0x03FFFFFF); }
inline uint32_t jal(uint32_t target) { return 0x03u << 26 | (target >> 2 & 0x03FFFFFF); }
// Branches need their own address to encode the target.
inline uint32_t beq(uint32_t rs, uint32_t rt, uint32_t from, uint32_t to) { return i_type(0x04, rs, rt, branch_offset(from, to)); }
inline uint32_t bne(uint32_t rs, uint32_t rt, uint32_t from, uint32_t to) { return i_type(0x05, rs, rt, branch_offset(from, to)); }
// A likely branch: its delay slot runs only when the branch is taken.
inline uint32_t beql(uint32_t rs, uint32_t rt, uint32_t from, uint32_t to) { return i_type(0x14, rs, rt, branch_offset(from, to)); }
// Register zero always equals itself, so this branch is unconditional.
inline uint32_t b(uint32_t from, uint32_t to) { return beq(0, 0, from, to); }
// For opcode 1 the rt field holds the branch kind, here 0x13, instead of a register.
inline uint32_t bgezall(uint32_t rs, uint32_t from, uint32_t to) { return i_type(0x01, rs, 0x13, branch_offset(from, to)); }
inline uint32_t bc1t(uint32_t from, uint32_t to) { return i_type(0x11, 0x08, 0x01, branch_offset(from, to)); }
// ft sits where integer instructions have rt, and fs where they have rd. The result goes to
// condition flag 0, the one bc1t above tests.
inline uint32_t c_eq_s(uint32_t fs, uint32_t ft) { return 0x11u << 26 | 0x10u << 21 | ft << 16 | fs << 11 | 0x32; }
// Unaligned halves: lwl, lwr, swl, swr, ldl, ldr, sdl, sdr.
inline uint32_t lwl(uint32_t rt, int32_t offset, uint32_t base) { return i_type(0x22, base, rt, offset); }
// On a big-endian machine lwl takes the address of the first byte and lwr that of the last, so an
// unaligned word at offset 1 needs lwl with 1 and lwr with 4.
inline uint32_t lwr(uint32_t rt, int32_t offset, uint32_t base) { return i_type(0x26, base, rt, offset); }
inline uint32_t swl(uint32_t rt, int32_t offset, uint32_t base) { return i_type(0x2A, base, rt, offset); }
inline uint32_t swr(uint32_t rt, int32_t offset, uint32_t base) { return i_type(0x2E, base, rt, offset); }
inline uint32_t ldl(uint32_t rt, int32_t offset, uint32_t base) { return i_type(0x1A, base, rt, offset); }
inline uint32_t ldr(uint32_t rt, int32_t offset, uint32_t base) { return i_type(0x1B, base, rt, offset); }
inline uint32_t sdl(uint32_t rt, int32_t offset, uint32_t base) { return i_type(0x2C, base, rt, offset); }
inline uint32_t sdr(uint32_t rt, int32_t offset, uint32_t base) { return i_type(0x2D, base, rt, offset); }
inline uint32_t mfc0(uint32_t rt, uint32_t rd) { return 0x10u << 26 | 0x00u << 21 | rt << 16 | rd << 11; }
// Differs from mfc0 only in the rs field; rt stays the general register in both directions.
inline uint32_t mtc0(uint32_t rt, uint32_t rd) { return 0x10u << 26 | 0x04u << 21 | rt << 16 | rd << 11; }
inline uint32_t cfc1(uint32_t rt, uint32_t fs) { return 0x11u << 26 | 0x02u << 21 | rt << 16 | fs << 11; }
inline uint32_t ctc1(uint32_t rt, uint32_t fs) { return 0x11u << 26 | 0x06u << 21 | rt << 16 | fs << 11; }

} // namespace mips

// One section starting at `base` (ROM offset 0), filled in order with functions and data words.
class ProgramBuilder {
public:
    explicit ProgramBuilder(uint32_t base = 0x80000000) : base_(base) {}

    // Functions and data share this one running address, so the order of the add calls decides
    // where everything lands.
    uint32_t next_address() const { return base_ + static_cast<uint32_t>(4 * words_.size()); }

    // Appends a function whose instructions are produced by `make` from their own addresses.
    template <typename Make>
    size_t add_function(const std::string& name, size_t count, Make make) {
        Crucible::Function function;
        function.name = name;
        function.vram = next_address();
        // The section starts at ROM offset 0, so the offset from base_ is also the ROM position.
        function.rom = function.vram - base_;
        for (size_t i = 0; i < count; i++) {
            // make gets the instruction's own address because the branch encoders need it.
            uint32_t word = make(function.vram + static_cast<uint32_t>(4 * i), i);
            words_.push_back(word);
            // The function's copy is byte-swapped, while words_ keeps the plain value that build
            // later splits into bytes.
            function.words.push_back(__builtin_bswap32(word));
        }
        functions_.push_back(std::move(function));
        // build copies the functions in this order, so the index is also valid in the Context's
        // function list.
        return functions_.size() - 1;
    }

    size_t add_function(const std::string& name, const std::vector<uint32_t>& code) {
        return add_function(name, code.size(), [&](uint32_t, size_t i) { return code[i]; });
    }

    // Returns the address of the first word. Code added earlier that refers to the data has to
    // work out this address beforehand.
    uint32_t add_data(const std::vector<uint32_t>& data) {
        uint32_t address = next_address();
        words_.insert(words_.end(), data.begin(), data.end());
        return address;
    }

    // Builds a new Context on each call and leaves the builder unchanged, so it can be called
    // again after more words are added.
    Crucible::Context build() const {
        Crucible::Context context;
        for (uint32_t word : words_) {
            // Writes the highest byte first, the big-endian order of the guest: 0x24840001 becomes
            // 24 84 00 01.
            for (int shift = 24; shift >= 0; shift -= 8) {
                context.rom.push_back(static_cast<uint8_t>(word >> shift));
            }
        }
        Crucible::Section& section = context.sections.emplace_back();
        section.name = ".text";
        section.vram = base_;
        // Takes the size from the bytes written above, so the ROM must be filled first.
        section.size = static_cast<uint32_t>(context.rom.size());
        // Runs parallel to the section list: this entry belongs to section 0 and receives the
        // function indices below.
        context.section_functions.emplace_back();
        for (const Crucible::Function& function : functions_) {
            size_t index = context.functions.size();
            context.functions.push_back(function);
            context.section_functions[0].push_back(index);
            // Several functions can share an address, so this keeps a list, while a repeated name
            // keeps only the last index.
            context.functions_by_vram[function.vram].push_back(index);
            context.functions_by_name[function.name] = index;
        }
        return context;
    }

private:
    uint32_t base_;
    std::vector<uint32_t> words_;
    std::vector<Crucible::Function> functions_;
};

// Standard output and standard error of a piece of code.
struct Captured {
    std::string out;
    std::string err;
};

// Runs the body once and returns what it printed. The body must return normally and must not start
// a capture of its own, because the capture is only closed after it and googletest allows one per
// stream at a time.
template <typename Body>
Captured capture_output(Body body) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    body();
    // Flushing while the capture is active puts text that is still in the stdio buffers into the
    // captured result.
    std::fflush(stdout);
    std::fflush(stderr);
    Captured captured;
    captured.err = testing::internal::GetCapturedStderr();
    captured.out = testing::internal::GetCapturedStdout();
    return captured;
}

} // namespace translate_test
