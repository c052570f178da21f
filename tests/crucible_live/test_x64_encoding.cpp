// The emitter's direct encoder against asmjit's assembler: for every form it takes, over every
// register, index, scale and displacement class, the same bytes; for forms it leaves to asmjit,
// no bytes.
#include "live/x64_encoding.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace asmjit;
namespace enc = Crucible::live::x64_encoding;

// Gives the reference bytes: one instruction is assembled into a CodeHolder of its own, so nothing
// emitted earlier can influence it. An error from asmjit is recorded as a failure, and the bytes
// are returned all the same.
std::vector<uint8_t> asmjit_bytes(InstId id, const Operand_& o0, const Operand_& o1) {
    CodeHolder code;
    // The holder must be initialised before an assembler is attached to it.
    code.init(Environment::host());
    x86::Assembler a(&code);
    EXPECT_EQ(a.emit(id, o0, o1), kErrorOk);
    const CodeBuffer& buffer = code.textSection()->buffer();
    // Copies the bytes, because the buffer belongs to code and goes away with it on return.
    return {buffer.data(), buffer.data() + buffer.size()};
}

// Turns bytes into text so that a failed comparison prints both encodings in a readable form.
std::string hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    // Two digits, a space and the terminating zero fill the four characters exactly.
    char digits[4];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x ", byte);
        out += digits;
    }
    return out;
}

// Counts the forms compared, and fails on the first that differs.
void expect_same(InstId id, const Operand_& o0, const Operand_& o1, size_t& compared) {
    // The 16 spare bytes keep a result somewhat longer than max_length inside the array, so that
    // the length check below can report it.
    uint8_t out[enc::max_length + 16] = {};
    size_t length = enc::encode(id, o0, o1, out);
    // A failed ASSERT leaves only this helper, not the test that called it. That is why the long
    // loops below ask HasFailure() themselves.
    ASSERT_NE(length, 0u) << "instruction " << id << " not taken";
    ASSERT_LE(length, enc::max_length);
    std::vector<uint8_t> expected = asmjit_bytes(id, o0, o1);
    std::vector<uint8_t> got(out, out + length);
    ASSERT_EQ(hex(got), hex(expected)) << "instruction " << id;
    // Reached only when the bytes agree, so the totals checked at the end of the tests count
    // matches, not attempts.
    compared++;
}

// Builds 2400 operands: 16 bases times 10 displacements, each once without an index and 14 times
// with one. A size of 0 leaves the operand without a size. Bases 4 and 12 need a SIB byte, and
// bases 5 and 13 need a displacement byte even when the displacement is 0, so running over the 16
// bases meets these exceptions.
std::vector<x86::Mem> memory_operands(uint32_t size) {
    // The values lie on both sides of the signed byte's limits: 127 and -128 fit the one-byte
    // displacement, 128 and -129 need four bytes.
    const int32_t displacements[] = {0, 1, -1, 127, -128, 128, -129, 0x1234, INT32_MIN, INT32_MAX};
    std::vector<x86::Mem> mems;
    for (uint32_t base = 0; base < 16; base++) {
        for (int32_t disp : displacements) {
            mems.push_back(x86::ptr(x86::gpq(base), disp, size));
            // Register 4, rsp, is left out because x64 cannot use it as an index: that number in
            // the SIB byte means no index. Register 12 has the same low three bits but is told
            // apart by its REX bit, so it is in the list.
            for (uint32_t index : {0u, 3u, 5u, 8u, 12u, 13u, 15u}) {
                // The shift is the scale's logarithm: 0 multiplies the index by 1, 3 by 8.
                for (uint32_t shift : {0u, 3u}) {
                    mems.push_back(x86::ptr(x86::gpq(base), x86::gpq(index), shift, disp, size));
                }
            }
        }
    }
    return mems;
}

// Running both operands over 0 to 15 covers the four combinations of low registers and those from
// 8 up, which need their own REX bits, for each of the four moves.
TEST(X64Encoding, RegisterFormsMatchTheAssembler) {
    size_t compared = 0;
    for (uint32_t a = 0; a < 16; a++) {
        for (uint32_t b = 0; b < 16; b++) {
            expect_same(x86::Inst::kIdMov, x86::gpq(a), x86::gpq(b), compared);
            expect_same(x86::Inst::kIdMov, x86::gpd(a), x86::gpd(b), compared);
            expect_same(x86::Inst::kIdMovsxd, x86::gpq(a), x86::gpd(b), compared);
            expect_same(x86::Inst::kIdMovaps, x86::xmm(a), x86::xmm(b), compared);
        }
    }
    // 256 register pairs with four forms each. The exact count shows that no comparison was
    // skipped or ended early.
    EXPECT_EQ(compared, 4u * 256u);
}

// For each instruction and destination, the source is in turn a register, a memory operand without
// a size and an immediate. Since the memory has no size, the width comes from the register.
TEST(X64Encoding, ArithmeticFormsMatchTheAssembler) {
    const InstId ids[] = {x86::Inst::kIdAdd, x86::Inst::kIdOr,  x86::Inst::kIdAnd, x86::Inst::kIdSub,
                          x86::Inst::kIdXor, x86::Inst::kIdCmp, x86::Inst::kIdImul};
    // 127 and -128 still fit the short form with a sign-extended byte, 128 and -129 do not. The
    // 32-bit limits are the furthest a 64-bit instruction can reach here, as its immediate is
    // sign-extended from 32 bits.
    const int64_t immediates[] = {0, 1, -1, 127, -128, 128, -129, 0x1234, INT32_MAX, INT32_MIN};
    size_t compared = 0;
    for (InstId id : ids) {
        for (uint32_t a = 0; a < 16; a++) {
            for (uint32_t b = 0; b < 16; b++) {
                expect_same(id, x86::gpq(a), x86::gpq(b), compared);
                expect_same(id, x86::gpd(a), x86::gpd(b), compared);
            }
            for (const x86::Mem& mem : memory_operands(0)) {
                expect_same(id, x86::gpq(a), mem, compared);
                expect_same(id, x86::gpd(a), mem, compared);
            }
            // imul with an immediate is a three-operand form, which the direct encoder does not
            // take, so the immediates are passed over.
            if (id == x86::Inst::kIdImul) {
                continue;
            }
            for (int64_t value : immediates) {
                expect_same(id, x86::gpq(a), Imm(value), compared);
                expect_same(id, x86::gpd(a), Imm(value), compared);
            }
            // Ends the test once a register has failed, rather than printing thousands of similar
            // failures.
            if (HasFailure()) {
                return;
            }
        }
    }
    // A full run makes 543104 comparisons. The bound is far below that and only guards against
    // loops that compare next to nothing.
    EXPECT_GT(compared, 100000u);
}

// Loads, stores and address computations, with operands that state a size and operands that do
// not. The ten registers mix low ones with ones from 8 up, since the full set would multiply an
// already long run.
TEST(X64Encoding, MemoryFormsMatchTheAssembler) {
    size_t compared = 0;
    for (uint32_t reg : {0u, 1u, 4u, 5u, 7u, 8u, 11u, 12u, 13u, 15u}) {
        for (uint32_t size : {0u, 4u, 8u}) {
            for (const x86::Mem& mem : memory_operands(size)) {
                // Forms that move 8 bytes. They take memory of size 8 or of no size; memory of
                // size 4 would contradict them.
                if (size != 4) {
                    expect_same(x86::Inst::kIdMov, x86::gpq(reg), mem, compared);
                    expect_same(x86::Inst::kIdMov, mem, x86::gpq(reg), compared);
                    expect_same(x86::Inst::kIdLea, x86::gpq(reg), mem, compared);
                    expect_same(x86::Inst::kIdMovsd, x86::xmm(reg), mem, compared);
                    expect_same(x86::Inst::kIdMovsd, mem, x86::xmm(reg), compared);
                }
                // Forms that move 4 bytes. movsxd belongs here despite its 64-bit destination,
                // because what it reads from memory is 4 bytes wide.
                if (size != 8) {
                    expect_same(x86::Inst::kIdMov, x86::gpd(reg), mem, compared);
                    expect_same(x86::Inst::kIdMov, mem, x86::gpd(reg), compared);
                    expect_same(x86::Inst::kIdLea, x86::gpd(reg), mem, compared);
                    expect_same(x86::Inst::kIdMovsxd, x86::gpq(reg), mem, compared);
                    expect_same(x86::Inst::kIdMovss, x86::xmm(reg), mem, compared);
                    expect_same(x86::Inst::kIdMovss, mem, x86::xmm(reg), compared);
                }
                if (HasFailure()) {
                    return;
                }
            }
        }
    }
    // Each operand is used 11 times with size 0, 6 times with size 4 and 5 times with size 8. Over
    // 2400 operands and ten registers that makes 528000.
    EXPECT_GT(compared, 100000u);
}

// The first loop takes the forms with registers and shift amounts, the second the forms that read
// memory, where only sizes that suit the instruction are tried.
TEST(X64Encoding, ExtensionShiftAndScalarFormsMatchTheAssembler) {
    size_t compared = 0;
    // Single and double forms must alternate: the memory loop below tells a double from its odd
    // index.
    const InstId scalar_ids[] = {x86::Inst::kIdAddss, x86::Inst::kIdAddsd, x86::Inst::kIdMulss, x86::Inst::kIdMulsd,
                                 x86::Inst::kIdSubss, x86::Inst::kIdSubsd, x86::Inst::kIdDivss, x86::Inst::kIdDivsd};
    for (uint32_t a = 0; a < 16; a++) {
        // One-operand forms pass an empty Operand_ as the second operand.
        expect_same(x86::Inst::kIdPush, x86::gpq(a), Operand_(), compared);
        expect_same(x86::Inst::kIdPop, x86::gpq(a), Operand_(), compared);
        for (uint32_t cc = 0; cc < 16; cc++) {
            // The sixteen condition codes each select a setcc instruction of their own. Byte
            // registers 4 to 7 are spl, bpl, sil and dil here, which need a REX prefix even though
            // their numbers are below 8; without it the same bits would name ah, ch, dh and bh.
            expect_same(x86::Inst::setccFromCond(static_cast<x86::CondCode>(cc)), x86::gpb(a), Operand_(), compared);
        }
        for (InstId id : {x86::Inst::kIdShl, x86::Inst::kIdShr, x86::Inst::kIdSar}) {
            // A shift by 1 has a shorter encoding without an immediate byte. 32 and 63 are also
            // given to the 32-bit registers: the bytes must agree there too, whatever the
            // processor makes of the amount.
            for (int64_t amount : {0, 1, 2, 31, 32, 63}) {
                expect_same(id, x86::gpq(a), Imm(amount), compared);
                expect_same(id, x86::gpd(a), Imm(amount), compared);
            }
        }
        for (uint32_t b = 0; b < 16; b++) {
            for (InstId id : {x86::Inst::kIdMovzx, x86::Inst::kIdMovsx}) {
                // As with setcc, byte sources 4 to 7 need a REX prefix, even with a 32-bit
                // destination below 8.
                expect_same(id, x86::gpd(a), x86::gpb(b), compared);
                expect_same(id, x86::gpq(a), x86::gpb(b), compared);
                expect_same(id, x86::gpd(a), x86::gpw(b), compared);
                expect_same(id, x86::gpq(a), x86::gpw(b), compared);
            }
            expect_same(x86::Inst::kIdMovd, x86::xmm(a), x86::gpd(b), compared);
            expect_same(x86::Inst::kIdMovd, x86::gpd(a), x86::xmm(b), compared);
            for (InstId id : scalar_ids) {
                expect_same(id, x86::xmm(a), x86::xmm(b), compared);
            }
        }
        if (HasFailure()) {
            return;
        }
    }
    for (uint32_t reg : {0u, 1u, 4u, 5u, 7u, 8u, 11u, 12u, 13u, 15u}) {
        // An extension from memory must state its size: the destination register does not tell
        // whether one or two bytes are read.
        for (uint32_t size : {1u, 2u}) {
            for (const x86::Mem& mem : memory_operands(size)) {
                for (InstId id : {x86::Inst::kIdMovzx, x86::Inst::kIdMovsx}) {
                    expect_same(id, x86::gpd(reg), mem, compared);
                    expect_same(id, x86::gpq(reg), mem, compared);
                }
            }
        }
        for (uint32_t size : {0u, 4u, 8u}) {
            for (const x86::Mem& mem : memory_operands(size)) {
                for (size_t i = 0; i < std::size(scalar_ids); i++) {
                    // Index 3 is mulsd, a double, so it is compared with sizes 0 and 8 and passes
                    // over 4; index 2, mulss, takes 0 and 4.
                    bool dbl = i % 2 == 1;
                    if (size == 0 || size == (dbl ? 8u : 4u)) {
                        expect_same(scalar_ids[i], x86::xmm(reg), mem, compared);
                    }
                }
            }
        }
        if (HasFailure()) {
            return;
        }
    }
    EXPECT_GT(compared, 100000u);
}

// Stores of 8 and 16 bits from registers, then stores of immediates to memory of each size.
TEST(X64Encoding, NarrowAndImmediateStoresMatchTheAssembler) {
    const int64_t immediates[] = {0, 1, -1, 127, -128, 255, 0x1234, -32768, 65535, INT32_MAX, INT32_MIN, UINT32_MAX};
    size_t compared = 0;
    // Register 6 joins the list used elsewhere: as a byte register it is sil, one of those that
    // need a REX prefix.
    for (uint32_t reg : {0u, 1u, 4u, 5u, 6u, 7u, 8u, 11u, 12u, 13u, 15u}) {
        for (uint32_t size : {0u, 1u, 2u}) {
            for (const x86::Mem& mem : memory_operands(size)) {
                // Memory without a size goes through both branches, its width given by the
                // register; memory with a size meets only the register that matches.
                if (size != 2) {
                    expect_same(x86::Inst::kIdMov, mem, x86::gpb(reg), compared);
                }
                if (size != 1) {
                    expect_same(x86::Inst::kIdMov, mem, x86::gpw(reg), compared);
                }
            }
        }
    }
    // With an immediate there is no register to give the width, so size 0 is not among these.
    for (uint32_t size : {1u, 2u, 4u, 8u}) {
        for (const x86::Mem& mem : memory_operands(size)) {
            for (int64_t value : immediates) {
                // Up to 4 bytes a value may be meant as signed or unsigned: 255 and -1 both store
                // FF in one byte. An 8-byte store sign-extends a 32-bit immediate, so UINT32_MAX
                // fits 4 bytes but not 8, where it would be stored as -1.
                bool fits = size == 1   ? value >= INT8_MIN && value <= UINT8_MAX
                            : size == 2 ? value >= INT16_MIN && value <= UINT16_MAX
                            : size == 4 ? value >= INT32_MIN && value <= UINT32_MAX
                                        : value >= INT32_MIN && value <= INT32_MAX;
                if (fits) {
                    expect_same(x86::Inst::kIdMov, mem, Imm(value), compared);
                }
            }
            if (HasFailure()) {
                return;
            }
        }
    }
    // 105600 register stores and 91200 immediate stores, 196800 together.
    EXPECT_GT(compared, 100000u);
}

// Two groups: forms with registers and immediates over the sixteen registers, then vector loads
// and stores over the memory operands.
TEST(X64Encoding, ImmediateMovesTestsIndirectCallsAndVectorFormsMatchTheAssembler) {
    // Values a 32-bit register can take, read as signed or unsigned. 0x80000000 and UINT32_MAX
    // matter for the 64-bit moves: a sign-extended 32-bit immediate would fill their upper half
    // with ones, so they need another form.
    const int64_t words[] = {0, 1, -1, 127, -128, 0x1234, INT32_MAX, INT32_MIN, 0x80000000ll, UINT32_MAX};
    // These fit in 32 bits neither signed nor unsigned, so they are moved to 64-bit registers only
    // and need the full 8-byte immediate.
    const int64_t doublewords[] = {int64_t{1} << 32, -(int64_t{1} << 32) - 1, INT64_MIN, INT64_MAX, 0x123456789ABCDEFll};
    size_t compared = 0;
    for (uint32_t a = 0; a < 16; a++) {
        for (int64_t value : words) {
            expect_same(x86::Inst::kIdMov, x86::gpd(a), Imm(value), compared);
            expect_same(x86::Inst::kIdMov, x86::gpq(a), Imm(value), compared);
        }
        for (int64_t value : doublewords) {
            expect_same(x86::Inst::kIdMov, x86::gpq(a), Imm(value), compared);
        }
        expect_same(x86::Inst::kIdCall, x86::gpq(a), Operand_(), compared);
        expect_same(x86::Inst::kIdJmp, x86::gpq(a), Operand_(), compared);
        for (uint32_t b = 0; b < 16; b++) {
            expect_same(x86::Inst::kIdTest, x86::gpq(a), x86::gpq(b), compared);
            expect_same(x86::Inst::kIdTest, x86::gpd(a), x86::gpd(b), compared);
            expect_same(x86::Inst::kIdMovq, x86::xmm(a), x86::gpq(b), compared);
            expect_same(x86::Inst::kIdMovq, x86::gpq(a), x86::xmm(b), compared);
            for (InstId id : {x86::Inst::kIdXorps, x86::Inst::kIdMovhlps, x86::Inst::kIdPunpcklqdq}) {
                expect_same(id, x86::xmm(a), x86::xmm(b), compared);
            }
            // The source register's width decides between converting a 32-bit and a 64-bit
            // integer; the instruction id is the same for both.
            for (InstId id : {x86::Inst::kIdCvtsi2ss, x86::Inst::kIdCvtsi2sd}) {
                expect_same(id, x86::xmm(a), x86::gpd(b), compared);
                expect_same(id, x86::xmm(a), x86::gpq(b), compared);
            }
        }
        if (HasFailure()) {
            return;
        }
    }
    for (uint32_t reg : {0u, 1u, 4u, 5u, 7u, 8u, 11u, 12u, 13u, 15u}) {
        for (uint32_t size : {0u, 8u, 16u}) {
            for (const x86::Mem& mem : memory_operands(size)) {
                // movq reads 8 bytes and movdqa 16, so each skips the other's size, while memory
                // without a size is tried with both.
                if (size != 16) {
                    expect_same(x86::Inst::kIdMovq, x86::xmm(reg), mem, compared);
                }
                if (size != 8) {
                    expect_same(x86::Inst::kIdMovdqa, x86::xmm(reg), mem, compared);
                    expect_same(x86::Inst::kIdMovdqa, mem, x86::xmm(reg), compared);
                }
            }
        }
        if (HasFailure()) {
            return;
        }
    }
    // 3248 comparisons from the first loop and 144000 from the memory loop.
    EXPECT_GT(compared, 100000u);
}

// A length of 0 is how encode() declines a form. Each case is close to one that is taken,
// differing in a width, an operand kind or the range of an immediate, so a check that is too loose
// shows up here as a nonzero length.
TEST(X64Encoding, OtherFormsAreLeftToTheAssembler) {
    uint8_t out[enc::max_length] = {};
    Label label;
    x86::Mem segmented = x86::ptr(x86::rbx, 8);
    // The segment is set on the finished operand. Base and displacement alone look like a form
    // that is taken, so the encoder has to look at the segment as well.
    segmented.setSegment(x86::fs);
    struct Case {
        InstId id;
        // Operand_ is the common base type, so one table can hold registers, memory, immediates
        // and empty operands.
        Operand_ o0, o1;
    };
    const Case cases[] = {
        {x86::Inst::kIdMov, x86::al, x86::cl},                             // byte registers
        {x86::Inst::kIdMov, x86::ax, x86::ptr(x86::rbx, 8)},               // 16-bit
        {x86::Inst::kIdMov, x86::rax, x86::ecx},                           // sizes differ
        {x86::Inst::kIdMov, x86::eax, x86::ptr(x86::rbx, 8, 8)},           // operand of another size
        {x86::Inst::kIdMov, x86::eax, Imm(int64_t{1} << 32)},              // beyond 32 bits
        {x86::Inst::kIdMov, x86::ax, Imm(5)},                              // 16-bit immediate move
        {x86::Inst::kIdMov, x86::ptr(x86::rbx, 8), Imm(5)},                // memory of no size
        {x86::Inst::kIdMov, x86::ptr(x86::rbx, 8, 8), Imm(int64_t{1} << 31)}, // beyond a signed 32 bits
        {x86::Inst::kIdMov, x86::ptr(x86::rbx, 8, 1), Imm(256)},          // beyond the memory's size
        {x86::Inst::kIdMov, x86::ptr(x86::rbx, 8, 4), x86::ax},           // register of another size
        {x86::Inst::kIdMov, x86::ptr(x86::rbx, 8), x86::ah},              // high byte register
        {x86::Inst::kIdMov, x86::rax, x86::ptr(x86::ebx, 8)},              // 32-bit address
        {x86::Inst::kIdMov, x86::rax, x86::ptr(label, 8)},                 // label base
        {x86::Inst::kIdMov, x86::rax, x86::ptr(x86::rip, 8)},              // rip-relative
        {x86::Inst::kIdMov, x86::rax, x86::ptr(0x1000)},                   // absolute
        {x86::Inst::kIdMov, x86::rax, segmented},                           // segment
        {x86::Inst::kIdMovss, x86::xmm0, x86::xmm1},                       // register to register
        {x86::Inst::kIdMovsd, x86::xmm16, x86::ptr(x86::rbx, 8)},          // EVEX registers
        {x86::Inst::kIdMovaps, x86::xmm0, x86::ptr(x86::rbx, 16)},
        {x86::Inst::kIdAdd, x86::rax, Imm(int64_t{1} << 32)},              // immediate beyond 32 bits
        {x86::Inst::kIdAdd, x86::ptr(x86::rbx, 8, 8), x86::rax},          // memory destination
        {x86::Inst::kIdImul, x86::rax, Imm(3)},                            // three-operand form
        {x86::Inst::kIdAdd, x86::al, x86::cl},
        {x86::Inst::kIdTest, x86::al, x86::cl},
        {x86::Inst::kIdTest, x86::rax, Imm(1)},                            // test of an immediate
        {x86::Inst::kIdTest, x86::rax, x86::ecx},
        {x86::Inst::kIdCall, x86::ptr(x86::rbx, 8), Operand_()},           // through memory
        {x86::Inst::kIdJmp, x86::eax, Operand_()},
        {x86::Inst::kIdMovq, x86::ptr(x86::rbx, 8), x86::xmm0},            // store
        {x86::Inst::kIdMovq, x86::xmm0, x86::xmm1},
        {x86::Inst::kIdMovq, x86::xmm0, x86::ptr(x86::rbx, 8, 4)},         // memory of another size
        {x86::Inst::kIdMovq, x86::xmm0, x86::ecx},
        {x86::Inst::kIdXorps, x86::xmm0, x86::ptr(x86::rbx, 16)},          // memory
        {x86::Inst::kIdMovdqa, x86::xmm0, x86::xmm1},
        {x86::Inst::kIdMovdqa, x86::xmm0, x86::ptr(x86::rbx, 16, 8)},
        {x86::Inst::kIdCvtsi2ss, x86::xmm0, x86::ptr(x86::rbx, 8, 4)},
        {x86::Inst::kIdPush, x86::eax, Operand_()},                        // 32-bit push
        {x86::Inst::kIdMovzx, x86::eax, x86::ptr(x86::rbx, 8)},            // memory of no size
        {x86::Inst::kIdMovzx, x86::eax, x86::ah},                          // high byte register
        {x86::Inst::kIdShl, x86::rax, x86::cl},                            // shift by cl
        {x86::Inst::kIdShl, x86::al, Imm(2)},
        {x86::Inst::kIdSete, x86::ah, Operand_()},
        {x86::Inst::kIdMovd, x86::xmm0, x86::ptr(x86::rbx, 8, 4)},         // memory
        {x86::Inst::kIdAddss, x86::xmm0, x86::ptr(x86::rbx, 8, 8)},        // memory of another size
    };
    for (const Case& c : cases) {
        EXPECT_EQ(enc::encode(c.id, c.o0, c.o1, out), 0u) << "instruction " << c.id;
    }
}

// An assembler that writes jumps and calls to labels and compares with the words at labels with
// the direct encoder, as the emitter does.
class LabelJumpAssembler : public x86::Assembler {
public:
    explicit LabelJumpAssembler(CodeHolder* code) : x86::Assembler(code) {}
    // Counts the instructions the direct encoder took. Equal bytes alone would prove nothing if
    // each one had fallen through to asmjit.
    size_t written = 0;

    // Tries the direct encoder first and hands the instruction on unchanged when it declines. The
    // direct way writes straight into the buffer without enlarging it, so it is tried only with
    // max_length bytes left; asmjit's own _emit enlarges the buffer when needed.
    Error _emit(InstId id, const Operand_& o0, const Operand_& o1, const Operand_& o2, const Operand_* ext) override {
        if (o2.isNone() && (ext == nullptr || ext[0].isNone()) && remainingSpace() >= enc::max_length) {
            // One operand means a jump or call, two a compare. The current offset is passed along
            // because the distance to a label depends on where the instruction stands.
            size_t length = o1.isNone() ? enc::encode_label_jump(*_code, *_section, offset(), id, o0, _bufferPtr)
                                        : enc::encode_label_compare(*_code, *_section, offset(), id, o0, o1, _bufferPtr);
            if (length != 0) {
                _bufferPtr += length;
                // The bytes are later read up to the buffer's size, so the size has to follow the
                // write pointer. Taking the maximum keeps it from shrinking if the writing
                // position lies before the end.
                _section->_buffer._size = std::max(_section->_buffer._size, offset());
                written++;
                return kErrorOk;
            }
        }
        return x86::Assembler::_emit(id, o0, o1, o2, ext);
    }
};

// The bytes written by a, whose labels must all be bound; written gets how many instructions
// the direct encoder took when a is ours.
template <typename Assembler>
std::vector<uint8_t> finished(CodeHolder& code, const Assembler& a, size_t& written) {
    // Jumps ahead are written before their target is known, so a link left open here would mean a
    // distance that was not filled in.
    EXPECT_FALSE(code.hasUnresolvedLinks());
    // The plain assembler has no such member, so the access must be discarded at compile time. For
    // it, written keeps the value the caller gave.
    if constexpr (std::is_same_v<Assembler, LabelJumpAssembler>) {
        written = a.written;
    }
    const CodeBuffer& buffer = code.textSection()->buffer();
    return {buffer.data(), buffer.data() + buffer.size()};
}

void expect_same_bytes(const std::vector<uint8_t>& got, const std::vector<uint8_t>& expected) {
    // Checked first, since the loop below indexes both vectors by the length of got.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); i++) {
        // Stops at the first difference and names its offset, instead of printing two very large
        // buffers.
        ASSERT_EQ(got[i], expected[i]) << "byte " << i;
    }
}

// Jumps, conditional jumps and calls back to bound labels and ahead to labels bound later, over
// distances around the 8-bit form's limits, with more than one jump to a label not bound yet.
template <typename Assembler>
std::vector<uint8_t> label_jumps(size_t& written) {
    CodeHolder code;
    code.init(Environment::host());
    // Without this the new buffer has no room, _emit would pass the first jump to asmjit, and the
    // count of direct jumps would come out short.
    code.reserveBuffer(&code.textSection()->buffer(), 4096); // room for the first jump
    Assembler a(&code);
    std::vector<InstId> ids = {x86::Inst::kIdJmp, x86::Inst::kIdCall};
    for (uint32_t cc = 0; cc < 16; cc++) {
        ids.push_back(x86::Inst::jccFromCond(static_cast<x86::CondCode>(cc)));
    }
    // A distance runs from the end of the jump. Going back over a gap of 126 with a 2-byte short
    // jump gives -128, the last that fits; a gap of 127 gives -129 and needs the 32-bit form. The
    // other values surround that limit, and 70000 is beyond 16 bits.
    const size_t gaps[] = {0, 1, 120, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 300, 70000};
    // As long as the largest gap, because embed() reads that many bytes from it.
    const std::vector<uint8_t> filler(70000, 0x90);
    for (InstId id : ids) {
        for (size_t gap : gaps) {
            Label back = a.newLabel();
            a.bind(back);
            a.embed(filler.data(), gap);
            // The label is bound already, so the distance is known and the shortest form can be
            // chosen at once.
            EXPECT_EQ(a.emit(id, back), kErrorOk);
            Label ahead = a.newLabel();
            EXPECT_EQ(a.emit(id, ahead), kErrorOk);
            // A second jump to the same open label: both have to be remembered and both filled in
            // when the label is bound below.
            EXPECT_EQ(a.emit(id, ahead), kErrorOk);
            a.embed(filler.data(), gap);
            a.bind(ahead);
        }
    }
    return finished(code, a, written);
}

TEST(X64Encoding, LabelJumpsAndCallsMatchTheAssembler) {
    size_t written = 0;
    std::vector<uint8_t> expected = label_jumps<x86::Assembler>(written);
    // Only this run sets written, so the count below belongs to the direct encoder.
    std::vector<uint8_t> got = label_jumps<LabelJumpAssembler>(written);
    // jmp, call and 16 conditional jumps, over 17 gaps, with one jump back and two ahead: 918.
    // Equality means that none was left to asmjit.
    EXPECT_EQ(written, 18u * 17u * 3u);
    expect_same_bytes(got, expected);
    // Not such an instruction, or not a label: left to the assembler.
    uint8_t out[enc::max_length] = {};
    CodeHolder code;
    code.init(Environment::host());
    x86::Assembler a(&code);
    Label label = a.newLabel();
    // A jump through a register has no label to measure a distance to.
    EXPECT_EQ(enc::encode_label_jump(code, *code.textSection(), 0, x86::Inst::kIdJmp, x86::rax, out), 0u);
    EXPECT_EQ(enc::encode_label_jump(code, *code.textSection(), 0, x86::Inst::kIdMov, label, out), 0u);
    // jecxz jumps to a label too, but it exists only with an 8-bit distance, unlike the jumps
    // above.
    EXPECT_EQ(enc::encode_label_jump(code, *code.textSection(), 0, x86::Inst::kIdJecxz, label, out), 0u);
}

// Compares of 4 and 8 bytes at labels bound before (taken by the direct encoder) and at labels
// bound later (left to the assembler, which links them), with displacements from the label,
// immediates of both sizes and distances beyond 8 and 16 bits.
template <typename Assembler>
std::vector<uint8_t> label_compares(size_t& written) {
    CodeHolder code;
    code.init(Environment::host());
    // As with the jumps, an empty buffer would send the first compare to asmjit and lower the
    // count.
    code.reserveBuffer(&code.textSection()->buffer(), 4096); // room for the first compare
    Assembler a(&code);
    // The memory is addressed relative to the end of the instruction, so the immediate's size
    // changes the stored distance. For a 4-byte compare directly after its label, with
    // displacement 0, an immediate of 1 makes 7 bytes and a distance of -7, while 128 makes 10
    // bytes and -10.
    const int64_t immediates[] = {0, 1, -128, 127, 128, -129, 0x54415553, INT32_MIN, INT32_MAX};
    const size_t gaps[] = {0, 1, 100, 70000};
    const std::vector<uint8_t> filler(70000, 0x90);
    for (uint32_t size : {4u, 8u}) {
        // Added to the label's address; it may point before the label as well as after it.
        for (int32_t displacement : {0, 4, -8, 0x10000}) {
            for (size_t gap : gaps) {
                Label back = a.newLabel();
                a.bind(back);
                a.embed(filler.data(), gap);
                Label ahead = a.newLabel();
                for (int64_t value : immediates) {
                    EXPECT_EQ(a.emit(x86::Inst::kIdCmp, x86::ptr(back, displacement, size), Imm(value)), kErrorOk);
                    // This label is still open, so the direct encoder declines and asmjit writes
                    // the compare. Taking turns with the one above also shows that each can
                    // continue where the other stopped.
                    EXPECT_EQ(a.emit(x86::Inst::kIdCmp, x86::ptr(ahead, displacement, size), Imm(value)), kErrorOk);
                }
                a.embed(filler.data(), gap);
                a.bind(ahead);
            }
        }
    }
    return finished(code, a, written);
}

TEST(X64Encoding, CompareWithLabelWordsMatchTheAssembler) {
    size_t written = 0;
    std::vector<uint8_t> expected = label_compares<x86::Assembler>(written);
    std::vector<uint8_t> got = label_compares<LabelJumpAssembler>(written);
    // Two sizes, four displacements, four gaps and nine immediates: 288. Only the compares with
    // the bound label count, not those ahead.
    EXPECT_EQ(written, 2u * 4u * 4u * 9u);
    expect_same_bytes(got, expected);
    // Another instruction, operand or size: left to the assembler.
    uint8_t out[enc::max_length] = {};
    CodeHolder code;
    code.init(Environment::host());
    x86::Assembler a(&code);
    Label label = a.newLabel();
    // Bound, so that the cases below are declined for their form and not because the label's place
    // is unknown.
    a.bind(label);
    struct Case {
        InstId id;
        Operand_ o0, o1;
    };
    const Case cases[] = {
        {x86::Inst::kIdAdd, x86::dword_ptr(label), Imm(1)},
        {x86::Inst::kIdCmp, x86::dword_ptr(label), x86::eax},
        {x86::Inst::kIdCmp, x86::word_ptr(label), Imm(1)},
        {x86::Inst::kIdCmp, x86::ptr(label), Imm(1)},                     // no size
        {x86::Inst::kIdCmp, x86::qword_ptr(label), Imm(int64_t{1} << 32)},
        {x86::Inst::kIdCmp, x86::dword_ptr(label, x86::rax), Imm(1)},     // index
        {x86::Inst::kIdCmp, x86::dword_ptr(x86::rbx), Imm(1)},            // register base
    };
    for (const Case& c : cases) {
        // The offset is 0, where the label itself is bound. A length of 0 tells the caller to use
        // asmjit instead.
        EXPECT_EQ(enc::encode_label_compare(code, *code.textSection(), 0, c.id, c.o0, c.o1, out), 0u)
            << "instruction " << c.id;
    }
}

} // namespace
