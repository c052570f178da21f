#include "crucible/decoder.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Crucible;
using Id = InstrId;

constexpr uint32_t kVram = 0x80000400;

TEST(Decoder, PseudoInstructionRules) {
    const struct {
        uint32_t word;
        InstrId id;
        const char* text;
    } cases[] = {
        {0x00000000, Id::nop, "nop"},
        {0x00000040, Id::sll, "sll zero,zero,0x1"},          // only the zero word is nop
        {0x10000003, Id::b, "b 0x80000410"},                 // beq $0,$0
        {0x10800003, Id::beq, "beq a0,zero,0x80000410"},     // never beqz
        {0x14800003, Id::bne, "bne a0,zero,0x80000410"},     // never bnez
        {0x00052023, Id::negu, "negu a0,a1"},                // subu rd,$0,rt
        {0x00852023, Id::subu, "subu a0,a0,a1"},
        {0x0005202f, Id::dsubu, "dsubu a0,zero,a1"},         // no dnegu
        {0x00a02025, Id::or_, "or a0,a1,zero"},              // never move
        {0x00a0202d, Id::daddu, "daddu a0,a1,zero"},
        {0x00a02027, Id::nor, "nor a0,a1,zero"},             // never not
        {0x04110005, Id::bgezal, "bgezal zero,0x80000418"},  // never bal
    };
    for (const auto& c : cases) {
        const Instruction instruction(c.word, kVram);
        EXPECT_EQ(instruction.id(), c.id) << std::hex << c.word;
        EXPECT_EQ(instruction.disassemble(), c.text);
    }
}

TEST(Decoder, Fields) {
    // addiu sp,sp,-24
    const Instruction addiu(0x27bdffe8, kVram);
    EXPECT_EQ(addiu.rs(), 29u);
    EXPECT_EQ(addiu.rt(), 29u);
    EXPECT_EQ(addiu.immediate(), 0xFFE8);
    // dsll32 a0,a0,0x3
    const Instruction dsll32(0x000420fc, kVram);
    EXPECT_EQ(dsll32.rd(), 4u);
    EXPECT_EQ(dsll32.rt(), 4u);
    EXPECT_EQ(dsll32.sa(), 3u);
    // div.d $f2,$f2,$f4
    const Instruction div_d(0x46241083, kVram);
    EXPECT_EQ(div_d.id(), Id::div_d);
    EXPECT_EQ(div_d.fd(), 2u);
    EXPECT_EQ(div_d.fs(), 2u);
    EXPECT_EQ(div_d.ft(), 4u);
    // mfc0 a0,$12 and ctc1 v0,c1_fcsr
    EXPECT_EQ(Instruction(0x40046000, kVram).cop0_register(), 12u);
    EXPECT_EQ(Instruction(0x44c2f800, kVram).cop1_control_register(), 31u);
}

TEST(Decoder, BranchTargets) {
    const struct {
        uint32_t word;
        uint32_t vram;
        uint32_t target;
        bool branch;
    } cases[] = {
        {0x1085000a, 0x80000408, 0x80000434, true},   // beq forward
        {0x1080ffff, 0x80000430, 0x80000430, true},   // beq to itself
        {0x1a00a076, 0x80000000, 0x7FFE81DC, true},   // blez far back, below 0x80000000
        {0x45030004, 0x80000468, 0x8000047C, true},   // bc1tl
        {0x0c000100, 0x80000410, 0x80000400, false},  // jal
        {0x08100100, 0x80000424, 0x80400400, false},  // j
        {0x0bffffff, 0x8FFFFFFC, 0x9FFFFFFC, false},  // j: the region of the delay slot
    };
    for (const auto& c : cases) {
        const Instruction instruction(c.word, c.vram);
        EXPECT_TRUE(instruction.has_target()) << std::hex << c.word;
        EXPECT_EQ(instruction.is_branch(), c.branch) << std::hex << c.word;
        EXPECT_EQ(instruction.branch_target(), c.target) << std::hex << c.word;
    }
    for (uint32_t word : {0x03e00008u, 0x0320f809u, 0x00000000u}) {  // jr, jalr, nop
        EXPECT_FALSE(Instruction(word, kVram).has_target()) << std::hex << word;
        EXPECT_FALSE(Instruction(word, kVram).is_branch()) << std::hex << word;
    }
}

TEST(Decoder, RegisterWrites) {
    const struct {
        uint32_t word;
        InstrId id;
        bool rd;
        bool rt;
    } cases[] = {
        {0x00852021, Id::addu, true, false},
        {0x27bdffe8, Id::addiu, false, true},
        {0x3c088000, Id::lui, false, true},
        {0x8c820010, Id::lw, false, true},
        {0xac820010, Id::sw, false, false},
        {0xe0820010, Id::sc, false, true},     // the success flag
        {0xc4820010, Id::lwc1, false, false},  // writes an FPU register
        {0x44020000, Id::mfc1, false, true},
        {0x44820000, Id::mtc1, false, false},
        {0x4442f800, Id::cfc1, false, true},
        {0x44c2f800, Id::ctc1, false, false},
        {0x40046000, Id::mfc0, false, true},
        {0x40846000, Id::mtc0, false, false},
        {0x0320f809, Id::jalr, true, false},
        {0x0c000100, Id::jal, false, false},   // writes ra, which is neither
        {0x00004810, Id::mfhi, true, false},
        {0x00850018, Id::mult, false, false},
    };
    for (const auto& c : cases) {
        const Instruction instruction(c.word, kVram);
        EXPECT_EQ(instruction.id(), c.id) << std::hex << c.word;
        EXPECT_EQ(instruction.writes_rd(), c.rd) << instruction.name();
        EXPECT_EQ(instruction.writes_rt(), c.rt) << instruction.name();
    }
}

TEST(Decoder, InvalidWords) {
    for (uint32_t word : {
             0x7c432000u,  // a MIPS32r2 encoding
             0x00000005u,  // a SPECIAL function the VR4300 lacks
             0x0085200bu,  // movn
             0x4c000000u,  // coprocessor 3
             0x40046001u,  // mfc0 with its low bits set
             0x00441810u,  // mfhi with rs and rt set
             0x45040001u,  // bc1f with a condition code other than 0
             0x4680100du,  // trunc.w.w
             0x42000010u,  // an unknown coprocessor-0 operation
             0x7520aa04u,  // jalx
         }) {
        const Instruction instruction(word, kVram);
        EXPECT_EQ(instruction.id(), Id::invalid) << std::hex << word;
        EXPECT_FALSE(instruction.valid());
        EXPECT_FALSE(instruction.writes_rd() || instruction.writes_rt() || instruction.has_target());
    }
}

TEST(Decoder, NamesAndText) {
    EXPECT_EQ(instruction_name(Id::c_un_s), "c.un.s");
    EXPECT_EQ(instruction_name(Id::break_), "break");
    EXPECT_EQ(instruction_name(Id::trunc_l_s), "trunc.l.s");
    EXPECT_EQ(instruction_name(Id::invalid), "invalid");
    // Instructions the translator does not handle still carry their names.
    EXPECT_EQ(Instruction(0xbc990010, kVram).name(), "cache");
    EXPECT_EQ(Instruction(0x42000018, kVram).name(), "eret");
    EXPECT_EQ(Instruction(0x0000000f, kVram).name(), "sync");
    // A label replaces the target.
    EXPECT_EQ(Instruction(0x1085000a, 0x80000408).disassemble("L_80000434"), "beq a0,a1,L_80000434");
    EXPECT_EQ(Instruction(0x0c000100, kVram).disassemble("0x80000400"), "jal 0x80000400");
    EXPECT_EQ(Instruction(0xc4820010, kVram).disassemble(), "lwc1 $f2,16(a0)");
}

} // namespace
