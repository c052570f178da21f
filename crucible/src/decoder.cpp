// Table-driven VR4300 decoder. One row per instruction says where it is encoded, which fields
// must be zero, how its operands are written and which registers it writes; the lookup tables
// of every opcode level and the per-id properties are derived from these rows at compile time.

#include "crucible/decoder.hpp"

#include <array>
#include <initializer_list>
#include <cstdio>

namespace Crucible {

namespace {

// Where an instruction is encoded, and by which field within that place.
enum class Group : uint8_t {
    Main,        // opcode (bits 31-26)
    Special,     // opcode 0, function (bits 5-0)
    Regimm,      // opcode 1, rt
    CopMove,     // opcode 16 + z, rs below 16
    CopBranch,   // opcode 16 + z, rs 8, rt (the low two bits: true, likely)
    Cop0Op,      // opcode 16, rs 16 and above, function
    Cop1Format,  // opcode 17, rs = format S/D/W/L, function
    Pseudo,      // not encoded on its own
};

// How the operands are written in the assembly text.
enum class Layout : uint8_t {
    None,
    Rd,           // mfhi rd
    Rs,           // jr rs
    RsRt,         // mult rs,rt
    // "zero" is printed as a fixed first operand; the rows with this layout require the rd field
    // to be zero.
    ZeroRsRt,     // div zero,rs,rt
    RdRsRt,       // addu rd,rs,rt
    RdRtRs,       // sllv rd,rt,rs
    RdRtSa,       // sll rd,rt,sa
    RdRt,         // negu rd,rt
    Jalr,         // jalr rs | jalr rd,rs
    RsRtCode,     // teq rs,rt[,code]
    RsImm,        // teqi rs,imm
    RsTarget,     // bgez rs,target
    RsRtTarget,   // beq rs,rt,target
    Target,       // j target
    RtRsImm,      // addiu rt,rs,imm
    RtRsHex,      // ori rt,rs,0xffff
    RtHex,        // lui rt,0x8000
    RtMem,        // lw rt,offset(base)
    FtMem,        // lwc1 $fN,offset(base)
    CopRegMem,    // lwc2 $N,offset(base)
    CacheMem,     // cache op,offset(base)
    Syscall,      // syscall[ code]
    Break,        // break[ code[,code]]
    RtCopReg,     // mfc0 rt,$N
    RtFs,         // mfc1 rt,$fN
    RtFcr,        // cfc1 rt,c1_fcsr
    FdFsFt,       // add.s fd,fs,ft
    FdFs,         // mov.s fd,fs
    FsFt,         // c.eq.s fs,ft
};

// The two write flags cover general registers named by a field of the word. FPU destinations are
// worked out from the layout in facts_of, and the implied write of ra by jal or bgezal shows up
// only as a link. jr and jalr carry neither Branch nor Jump, because their target comes from a
// register.
enum Flags : uint8_t {
    WritesRd = 1 << 0,
    WritesRt = 1 << 1,
    Branch = 1 << 2, // target relative to the delay slot
    Jump = 1 << 3,   // target in the delay slot's 256 MiB region
};

// Fields that must be zero.
constexpr uint32_t kRs = 0x03E00000;
constexpr uint32_t kRt = 0x001F0000;
constexpr uint32_t kRd = 0x0000F800;
constexpr uint32_t kSa = 0x000007C0;
// Bits 10-0, which the coprocessor moves leave unused.
constexpr uint32_t kLow11 = 0x000007FF;
// Bits 20-18, the part of rt that lookup drops when it indexes with the low two bits.
constexpr uint32_t kCoprocessorCc = 0x001C0000; // bc1 condition code: only code 0 exists here
// Bit 25 is left out because rs 16 sets it. A word with rs 17 has bit 21 set as well and is
// rejected.
constexpr uint32_t kCop0Op = 0x01FFFFC0;        // tlb*, eret: everything between rs and function
constexpr uint32_t kSync = 0x03FFFFC0;

// One instruction, filled in by position, so the field order must match the rows below. For addu
// the row says Special, function 0x21 and sa zero: 0x00851021 decodes as addu v0,a0,a1, while
// 0x00851061, with sa 1, is invalid.
struct Row {
    InstrId id;
    Group group;
    uint8_t coprocessor; // CopMove, CopBranch; the format (16, 17, 20, 21) for Cop1Format
    // The index into the group's table: opcode, function, rt or rs, and for CopBranch the low two
    // bits of rt.
    uint8_t code;
    Layout layout;
    uint32_t zero_mask;
    uint8_t flags;
};

using enum InstrId;
using enum Group;
using enum Layout;

// Main opcodes in the order of the opcode map.
constexpr Row kRows[] = {
    {j, Main, 0, 0x02, Target, 0, Jump},
    {jal, Main, 0, 0x03, Target, 0, Jump},
    {beq, Main, 0, 0x04, RsRtTarget, 0, Branch},
    {bne, Main, 0, 0x05, RsRtTarget, 0, Branch},
    {blez, Main, 0, 0x06, RsTarget, kRt, Branch},
    {bgtz, Main, 0, 0x07, RsTarget, kRt, Branch},
    {addi, Main, 0, 0x08, RtRsImm, 0, WritesRt},
    {addiu, Main, 0, 0x09, RtRsImm, 0, WritesRt},
    {slti, Main, 0, 0x0A, RtRsImm, 0, WritesRt},
    {sltiu, Main, 0, 0x0B, RtRsImm, 0, WritesRt},
    {andi, Main, 0, 0x0C, RtRsHex, 0, WritesRt},
    {ori, Main, 0, 0x0D, RtRsHex, 0, WritesRt},
    {xori, Main, 0, 0x0E, RtRsHex, 0, WritesRt},
    {lui, Main, 0, 0x0F, RtHex, kRs, WritesRt},
    {beql, Main, 0, 0x14, RsRtTarget, 0, Branch},
    {bnel, Main, 0, 0x15, RsRtTarget, 0, Branch},
    {blezl, Main, 0, 0x16, RsTarget, kRt, Branch},
    {bgtzl, Main, 0, 0x17, RsTarget, kRt, Branch},
    {daddi, Main, 0, 0x18, RtRsImm, 0, WritesRt},
    {daddiu, Main, 0, 0x19, RtRsImm, 0, WritesRt},
    {ldl, Main, 0, 0x1A, RtMem, 0, WritesRt},
    {ldr, Main, 0, 0x1B, RtMem, 0, WritesRt},
    {lb, Main, 0, 0x20, RtMem, 0, WritesRt},
    {lh, Main, 0, 0x21, RtMem, 0, WritesRt},
    {lwl, Main, 0, 0x22, RtMem, 0, WritesRt},
    {lw, Main, 0, 0x23, RtMem, 0, WritesRt},
    {lbu, Main, 0, 0x24, RtMem, 0, WritesRt},
    {lhu, Main, 0, 0x25, RtMem, 0, WritesRt},
    {lwr, Main, 0, 0x26, RtMem, 0, WritesRt},
    {lwu, Main, 0, 0x27, RtMem, 0, WritesRt},
    {sb, Main, 0, 0x28, RtMem, 0, 0},
    {sh, Main, 0, 0x29, RtMem, 0, 0},
    {swl, Main, 0, 0x2A, RtMem, 0, 0},
    {sw, Main, 0, 0x2B, RtMem, 0, 0},
    {sdl, Main, 0, 0x2C, RtMem, 0, 0},
    {sdr, Main, 0, 0x2D, RtMem, 0, 0},
    {swr, Main, 0, 0x2E, RtMem, 0, 0},
    {cache, Main, 0, 0x2F, CacheMem, 0, 0},
    {ll, Main, 0, 0x30, RtMem, 0, WritesRt},
    {lwc1, Main, 0, 0x31, FtMem, 0, 0},
    {lwc2, Main, 0, 0x32, CopRegMem, 0, 0},
    {lld, Main, 0, 0x34, RtMem, 0, WritesRt},
    {ldc1, Main, 0, 0x35, FtMem, 0, 0},
    {ldc2, Main, 0, 0x36, CopRegMem, 0, 0},
    {ld, Main, 0, 0x37, RtMem, 0, WritesRt},
    {sc, Main, 0, 0x38, RtMem, 0, WritesRt}, // rt receives the success flag
    {swc1, Main, 0, 0x39, FtMem, 0, 0},
    {swc2, Main, 0, 0x3A, CopRegMem, 0, 0},
    {scd, Main, 0, 0x3C, RtMem, 0, WritesRt},
    {sdc1, Main, 0, 0x3D, FtMem, 0, 0},
    {sdc2, Main, 0, 0x3E, CopRegMem, 0, 0},
    {sd, Main, 0, 0x3F, RtMem, 0, 0},

    {sll, Special, 0, 0x00, RdRtSa, kRs, WritesRd},
    {srl, Special, 0, 0x02, RdRtSa, kRs, WritesRd},
    {sra, Special, 0, 0x03, RdRtSa, kRs, WritesRd},
    {sllv, Special, 0, 0x04, RdRtRs, kSa, WritesRd},
    {srlv, Special, 0, 0x06, RdRtRs, kSa, WritesRd},
    {srav, Special, 0, 0x07, RdRtRs, kSa, WritesRd},
    {jr, Special, 0, 0x08, Rs, kRt | kRd | kSa, 0},
    {jalr, Special, 0, 0x09, Jalr, kRt | kSa, WritesRd},
    {syscall, Special, 0, 0x0C, Syscall, 0, 0},
    {break_, Special, 0, 0x0D, Break, 0, 0},
    {sync, Special, 0, 0x0F, None, kSync, 0},
    {mfhi, Special, 0, 0x10, Rd, kRs | kRt | kSa, WritesRd},
    {mthi, Special, 0, 0x11, Rs, kRt | kRd | kSa, 0},
    {mflo, Special, 0, 0x12, Rd, kRs | kRt | kSa, WritesRd},
    {mtlo, Special, 0, 0x13, Rs, kRt | kRd | kSa, 0},
    {dsllv, Special, 0, 0x14, RdRtRs, kSa, WritesRd},
    {dsrlv, Special, 0, 0x16, RdRtRs, kSa, WritesRd},
    {dsrav, Special, 0, 0x17, RdRtRs, kSa, WritesRd},
    {mult, Special, 0, 0x18, RsRt, kRd | kSa, 0},
    {multu, Special, 0, 0x19, RsRt, kRd | kSa, 0},
    {div, Special, 0, 0x1A, ZeroRsRt, kRd | kSa, 0},
    {divu, Special, 0, 0x1B, ZeroRsRt, kRd | kSa, 0},
    {dmult, Special, 0, 0x1C, RsRt, kRd | kSa, 0},
    {dmultu, Special, 0, 0x1D, RsRt, kRd | kSa, 0},
    {ddiv, Special, 0, 0x1E, ZeroRsRt, kRd | kSa, 0},
    {ddivu, Special, 0, 0x1F, ZeroRsRt, kRd | kSa, 0},
    {add, Special, 0, 0x20, RdRsRt, kSa, WritesRd},
    {addu, Special, 0, 0x21, RdRsRt, kSa, WritesRd},
    {sub, Special, 0, 0x22, RdRsRt, kSa, WritesRd},
    {subu, Special, 0, 0x23, RdRsRt, kSa, WritesRd},
    {and_, Special, 0, 0x24, RdRsRt, kSa, WritesRd},
    {or_, Special, 0, 0x25, RdRsRt, kSa, WritesRd},
    {xor_, Special, 0, 0x26, RdRsRt, kSa, WritesRd},
    {nor, Special, 0, 0x27, RdRsRt, kSa, WritesRd},
    {slt, Special, 0, 0x2A, RdRsRt, kSa, WritesRd},
    {sltu, Special, 0, 0x2B, RdRsRt, kSa, WritesRd},
    {dadd, Special, 0, 0x2C, RdRsRt, kSa, WritesRd},
    {daddu, Special, 0, 0x2D, RdRsRt, kSa, WritesRd},
    {dsub, Special, 0, 0x2E, RdRsRt, kSa, WritesRd},
    {dsubu, Special, 0, 0x2F, RdRsRt, kSa, WritesRd},
    {tge, Special, 0, 0x30, RsRtCode, 0, 0},
    {tgeu, Special, 0, 0x31, RsRtCode, 0, 0},
    {tlt, Special, 0, 0x32, RsRtCode, 0, 0},
    {tltu, Special, 0, 0x33, RsRtCode, 0, 0},
    {teq, Special, 0, 0x34, RsRtCode, 0, 0},
    {tne, Special, 0, 0x36, RsRtCode, 0, 0},
    {dsll, Special, 0, 0x38, RdRtSa, kRs, WritesRd},
    {dsrl, Special, 0, 0x3A, RdRtSa, kRs, WritesRd},
    {dsra, Special, 0, 0x3B, RdRtSa, kRs, WritesRd},
    {dsll32, Special, 0, 0x3C, RdRtSa, kRs, WritesRd},
    {dsrl32, Special, 0, 0x3E, RdRtSa, kRs, WritesRd},
    {dsra32, Special, 0, 0x3F, RdRtSa, kRs, WritesRd},

    {bltz, Regimm, 0, 0x00, RsTarget, 0, Branch},
    {bgez, Regimm, 0, 0x01, RsTarget, 0, Branch},
    {bltzl, Regimm, 0, 0x02, RsTarget, 0, Branch},
    {bgezl, Regimm, 0, 0x03, RsTarget, 0, Branch},
    {tgei, Regimm, 0, 0x08, RsImm, 0, 0},
    {tgeiu, Regimm, 0, 0x09, RsImm, 0, 0},
    {tlti, Regimm, 0, 0x0A, RsImm, 0, 0},
    {tltiu, Regimm, 0, 0x0B, RsImm, 0, 0},
    {teqi, Regimm, 0, 0x0C, RsImm, 0, 0},
    {tnei, Regimm, 0, 0x0E, RsImm, 0, 0},
    {bltzal, Regimm, 0, 0x10, RsTarget, 0, Branch},
    {bgezal, Regimm, 0, 0x11, RsTarget, 0, Branch},
    {bltzall, Regimm, 0, 0x12, RsTarget, 0, Branch},
    {bgezall, Regimm, 0, 0x13, RsTarget, 0, Branch},

    {mfc0, CopMove, 0, 0x00, RtCopReg, kLow11, WritesRt},
    {dmfc0, CopMove, 0, 0x01, RtCopReg, kLow11, WritesRt},
    {cfc0, CopMove, 0, 0x02, RtCopReg, kLow11, WritesRt},
    {mtc0, CopMove, 0, 0x04, RtCopReg, kLow11, 0},
    {dmtc0, CopMove, 0, 0x05, RtCopReg, kLow11, 0},
    {ctc0, CopMove, 0, 0x06, RtCopReg, kLow11, 0},
    {bc0f, CopBranch, 0, 0x00, Target, kCoprocessorCc, Branch},
    {bc0t, CopBranch, 0, 0x01, Target, kCoprocessorCc, Branch},
    {bc0fl, CopBranch, 0, 0x02, Target, kCoprocessorCc, Branch},
    {bc0tl, CopBranch, 0, 0x03, Target, kCoprocessorCc, Branch},
    {tlbr, Cop0Op, 0, 0x01, None, kCop0Op, 0},
    {tlbwi, Cop0Op, 0, 0x02, None, kCop0Op, 0},
    {tlbwr, Cop0Op, 0, 0x06, None, kCop0Op, 0},
    {tlbp, Cop0Op, 0, 0x08, None, kCop0Op, 0},
    {eret, Cop0Op, 0, 0x18, None, kCop0Op, 0},

    {mfc1, CopMove, 1, 0x00, RtFs, kLow11, WritesRt},
    {dmfc1, CopMove, 1, 0x01, RtFs, kLow11, WritesRt},
    {cfc1, CopMove, 1, 0x02, RtFcr, kLow11, WritesRt},
    {mtc1, CopMove, 1, 0x04, RtFs, kLow11, 0},
    {dmtc1, CopMove, 1, 0x05, RtFs, kLow11, 0},
    {ctc1, CopMove, 1, 0x06, RtFcr, kLow11, 0},
    {bc1f, CopBranch, 1, 0x00, Target, kCoprocessorCc, Branch},
    {bc1t, CopBranch, 1, 0x01, Target, kCoprocessorCc, Branch},
    {bc1fl, CopBranch, 1, 0x02, Target, kCoprocessorCc, Branch},
    {bc1tl, CopBranch, 1, 0x03, Target, kCoprocessorCc, Branch},

#define CRUCIBLE_FPU_FORMAT(fmt, fmt_code)                                                          \
    {add_##fmt, Cop1Format, fmt_code, 0x00, FdFsFt, 0, 0},                                         \
    {sub_##fmt, Cop1Format, fmt_code, 0x01, FdFsFt, 0, 0},                                         \
    {mul_##fmt, Cop1Format, fmt_code, 0x02, FdFsFt, 0, 0},                                         \
    {div_##fmt, Cop1Format, fmt_code, 0x03, FdFsFt, 0, 0},                                         \
    {sqrt_##fmt, Cop1Format, fmt_code, 0x04, FdFs, kRt, 0},                                        \
    {abs_##fmt, Cop1Format, fmt_code, 0x05, FdFs, kRt, 0},                                         \
    {mov_##fmt, Cop1Format, fmt_code, 0x06, FdFs, kRt, 0},                                         \
    {neg_##fmt, Cop1Format, fmt_code, 0x07, FdFs, kRt, 0},                                         \
    {round_l_##fmt, Cop1Format, fmt_code, 0x08, FdFs, kRt, 0},                                     \
    {trunc_l_##fmt, Cop1Format, fmt_code, 0x09, FdFs, kRt, 0},                                     \
    {ceil_l_##fmt, Cop1Format, fmt_code, 0x0A, FdFs, kRt, 0},                                      \
    {floor_l_##fmt, Cop1Format, fmt_code, 0x0B, FdFs, kRt, 0},                                     \
    {round_w_##fmt, Cop1Format, fmt_code, 0x0C, FdFs, kRt, 0},                                     \
    {trunc_w_##fmt, Cop1Format, fmt_code, 0x0D, FdFs, kRt, 0},                                     \
    {ceil_w_##fmt, Cop1Format, fmt_code, 0x0E, FdFs, kRt, 0},                                      \
    {floor_w_##fmt, Cop1Format, fmt_code, 0x0F, FdFs, kRt, 0},                                     \
    {cvt_w_##fmt, Cop1Format, fmt_code, 0x24, FdFs, kRt, 0},                                       \
    {cvt_l_##fmt, Cop1Format, fmt_code, 0x25, FdFs, kRt, 0},                                       \
    {c_f_##fmt, Cop1Format, fmt_code, 0x30, FsFt, kSa, 0},                                         \
    {c_un_##fmt, Cop1Format, fmt_code, 0x31, FsFt, kSa, 0},                                        \
    {c_eq_##fmt, Cop1Format, fmt_code, 0x32, FsFt, kSa, 0},                                        \
    {c_ueq_##fmt, Cop1Format, fmt_code, 0x33, FsFt, kSa, 0},                                       \
    {c_olt_##fmt, Cop1Format, fmt_code, 0x34, FsFt, kSa, 0},                                       \
    {c_ult_##fmt, Cop1Format, fmt_code, 0x35, FsFt, kSa, 0},                                       \
    {c_ole_##fmt, Cop1Format, fmt_code, 0x36, FsFt, kSa, 0},                                       \
    {c_ule_##fmt, Cop1Format, fmt_code, 0x37, FsFt, kSa, 0},                                       \
    {c_sf_##fmt, Cop1Format, fmt_code, 0x38, FsFt, kSa, 0},                                        \
    {c_ngle_##fmt, Cop1Format, fmt_code, 0x39, FsFt, kSa, 0},                                      \
    {c_seq_##fmt, Cop1Format, fmt_code, 0x3A, FsFt, kSa, 0},                                       \
    {c_ngl_##fmt, Cop1Format, fmt_code, 0x3B, FsFt, kSa, 0},                                       \
    {c_lt_##fmt, Cop1Format, fmt_code, 0x3C, FsFt, kSa, 0},                                        \
    {c_nge_##fmt, Cop1Format, fmt_code, 0x3D, FsFt, kSa, 0},                                       \
    {c_le_##fmt, Cop1Format, fmt_code, 0x3E, FsFt, kSa, 0},                                        \
    {c_ngt_##fmt, Cop1Format, fmt_code, 0x3F, FsFt, kSa, 0},
    CRUCIBLE_FPU_FORMAT(s, 16)
    CRUCIBLE_FPU_FORMAT(d, 17)
#undef CRUCIBLE_FPU_FORMAT
    {cvt_d_s, Cop1Format, 16, 0x21, FdFs, kRt, 0},
    {cvt_s_d, Cop1Format, 17, 0x20, FdFs, kRt, 0},
    {cvt_s_w, Cop1Format, 20, 0x20, FdFs, kRt, 0},
    {cvt_d_w, Cop1Format, 20, 0x21, FdFs, kRt, 0},
    {cvt_s_l, Cop1Format, 21, 0x20, FdFs, kRt, 0},
    {cvt_d_l, Cop1Format, 21, 0x21, FdFs, kRt, 0},

    {mfc2, CopMove, 2, 0x00, RtCopReg, kLow11, WritesRt},
    {dmfc2, CopMove, 2, 0x01, RtCopReg, kLow11, WritesRt},
    {cfc2, CopMove, 2, 0x02, RtCopReg, kLow11, WritesRt},
    {mtc2, CopMove, 2, 0x04, RtCopReg, kLow11, 0},
    {dmtc2, CopMove, 2, 0x05, RtCopReg, kLow11, 0},
    {ctc2, CopMove, 2, 0x06, RtCopReg, kLow11, 0},
    {bc2f, CopBranch, 2, 0x00, Target, kCoprocessorCc, Branch},
    {bc2t, CopBranch, 2, 0x01, Target, kCoprocessorCc, Branch},
    {bc2fl, CopBranch, 2, 0x02, Target, kCoprocessorCc, Branch},
    {bc2tl, CopBranch, 2, 0x03, Target, kCoprocessorCc, Branch},

    {nop, Pseudo, 0, 0, None, 0, 0},
    {b, Pseudo, 0, 0, Target, 0, Branch},
    {negu, Pseudo, 0, 0, RdRt, 0, WritesRd},
};

// The lookup tables lead from the bits of a word to an id, and rows leads from the id back to its
// description. Each table has a slot for every value its index can take in lookup, so an
// unassigned encoding reads an invalid slot instead of running past the end.
struct Tables {
    std::array<InstrId, 64> main{};
    std::array<InstrId, 64> special{};
    std::array<InstrId, 32> regimm{};
    // Indexed by coprocessor number, then rs. Slot 8 stays invalid, since lookup treats rs 8 as a
    // branch.
    std::array<std::array<InstrId, 16>, 3> cop_move{};
    std::array<std::array<InstrId, 4>, 3> cop_branch{};
    std::array<InstrId, 64> cop0_op{};
    std::array<std::array<InstrId, 64>, 4> cop1_format{}; // S, D, W, L
    std::array<const Row*, instruction_id_count> rows{};
};

// Packs the four sparse format codes into indices 0 to 3. lookup checks for the -1 of other codes;
// build_tables does not need to, because an index out of range in constant evaluation is a compile
// error.
constexpr int cop1_format_index(uint32_t format) {
    switch (format) {
    case 16: return 0;
    case 17: return 1;
    case 20: return 2;
    case 21: return 3;
    default: return -1;
    }
}

// Every slot starts out `invalid` (the enum's zero); each row fills its own. A row that claims a
// filled slot, or an id with two rows or none, stops the compilation.
constexpr Tables build_tables() {
    Tables t;
    // A throw that is reached cannot be part of a constant expression, which is how a clash
    // becomes a compile error.
    auto place = [](InstrId& slot, InstrId id) {
        if (slot != invalid) {
            throw "two instructions share one encoding";
        }
        slot = id;
    };
    for (const Row& row : kRows) {
        auto& owner = t.rows[static_cast<size_t>(row.id)];
        if (owner != nullptr) {
            throw "an instruction has two rows";
        }
        owner = &row;
        switch (row.group) {
        case Main: place(t.main[row.code], row.id); break;
        case Special: place(t.special[row.code], row.id); break;
        case Regimm: place(t.regimm[row.code], row.id); break;
        case CopMove: place(t.cop_move[row.coprocessor][row.code], row.id); break;
        case CopBranch: place(t.cop_branch[row.coprocessor][row.code], row.id); break;
        case Cop0Op: place(t.cop0_op[row.code], row.id); break;
        case Cop1Format: place(t.cop1_format[cop1_format_index(row.coprocessor)][row.code], row.id); break;
        // nop, b and negu need a row for their layout and flags but own no slot; decode
        // substitutes them for the real encoding.
        case Pseudo: break;
        }
    }
    // Starts at 1 because id 0 is invalid, which has no row.
    for (size_t id = 1; id < instruction_id_count; id++) {
        if (t.rows[id] == nullptr) {
            throw "an instruction id has no row";
        }
    }
    return t;
}

constexpr Tables kTables = build_tables();

constexpr bool is_one_of(InstrId id, std::initializer_list<InstrId> ids) {
    for (InstrId other : ids) {
        if (id == other) {
            return true;
        }
    }
    return false;
}

// The FPU fields (ft = rt, fs = rd, fd = sa) of a format operation, and which of them hold 64-bit
// values: the sources those of the operation's format, the destination that of its result.
constexpr void format_operation_facts(const Row& row, InstructionFacts& f) {
    const bool wide_source = row.coprocessor == 17 || row.coprocessor == 21; // D, L
    // Arithmetic, moves and the like keep the width of their source; the codes listed below are
    // conversions with a fixed result width.
    bool wide_result = wide_source;
    switch (row.code) {
    case 0x08: case 0x09: case 0x0A: case 0x0B: wide_result = true; break;  // round.l ... floor.l
    case 0x0C: case 0x0D: case 0x0E: case 0x0F: wide_result = false; break; // round.w ... floor.w
    case 0x20: wide_result = false; break;                                  // cvt.s
    case 0x21: wide_result = true; break;                                   // cvt.d
    case 0x24: wide_result = false; break;                                  // cvt.w
    case 0x25: wide_result = true; break;                                   // cvt.l
    default: break;
    }
    switch (row.layout) {
    case FdFsFt:
        f.fpr_reads = field_rd | field_rt;
        f.fpr_writes = field_sa;
        break;
    case FdFs:
        f.fpr_reads = field_rd;
        f.fpr_writes = field_sa;
        break;
    default: // FsFt: compares, which write the condition flag
        f.fpr_reads = field_rd | field_rt;
        break;
    }
    // trunc.w.d (format 17, code 0x0D) reads a wide fs and writes a narrow fd, so only field_rd is
    // marked. cvt.d.w (format 20, code 0x21) is the reverse and marks only field_sa.
    f.fpr_wide = (wide_source ? f.fpr_reads : 0) | (wide_result ? f.fpr_writes : 0);
}

// Derives register use and category from a row, so that a new row needs no second description
// unless it belongs in one of the id lists below. The field_ masks name places in the word: the
// same field_rd means a general register in gpr_reads and an FPU register in fpr_reads.
constexpr InstructionFacts facts_of(const Row& row) {
    InstructionFacts f;
    if (row.id == invalid) {
        return f;
    }
    f.gpr_writes = static_cast<uint8_t>(((row.flags & WritesRd) != 0 ? field_rd : 0) |
                                        ((row.flags & WritesRt) != 0 ? field_rt : 0));
    // rt is a source unless the instruction only writes it; the unaligned loads merge into it and
    // the conditional stores store it before they write the flag.
    const bool merges_rt = is_one_of(row.id, {lwl, lwr, ldl, ldr, sc, scd});
    // sw does not write rt, so it reads it; lw only writes it; lwl does both, because it replaces
    // just part of the register.
    const uint8_t rt_source = (row.flags & WritesRt) == 0 || merges_rt ? field_rt : 0;
    switch (row.layout) {
    // For CopRegMem, CacheMem and FtMem the rt field is no general register but a coprocessor
    // register, a cache operation or an FPU register, so only the base counts.
    case Rs: case Jalr: case RsImm: case RsTarget: case CopRegMem: case CacheMem: case FtMem:
    case RtRsImm: case RtRsHex:
        f.gpr_reads = field_rs;
        break;
    case RsRt: case ZeroRsRt: case RdRsRt: case RdRtRs: case RsRtCode: case RsRtTarget:
        f.gpr_reads = field_rs | field_rt;
        break;
    case RdRtSa: case RdRt:
        f.gpr_reads = field_rt;
        break;
    case RtMem:
        f.gpr_reads = static_cast<uint8_t>(field_rs | rt_source);
        break;
    case RtCopReg: case RtFs: case RtFcr:
        f.gpr_reads = rt_source;
        break;
    // What remains either has no register source, like lui and j, or works on FPU registers, which
    // are handled below.
    default:
        break;
    }
    if (row.layout == RtFs) { // mfc1, dmfc1 read fs; mtc1, dmtc1 write it
        ((row.flags & WritesRt) != 0 ? f.fpr_reads : f.fpr_writes) = field_rd;
        // Codes 0x01 and 0x05 are dmfc1 and dmtc1, the 64-bit moves.
        f.fpr_wide = row.code == 0x01 || row.code == 0x05 ? field_rd : 0;
    } else if (row.layout == FtMem) { // lwc1, ldc1 write ft; swc1, sdc1 read it
        (is_one_of(row.id, {lwc1, ldc1}) ? f.fpr_writes : f.fpr_reads) = field_rt;
        f.fpr_wide = is_one_of(row.id, {ldc1, sdc1}) ? field_rt : 0;
    } else if (row.group == Cop1Format) {
        format_operation_facts(row, f);
    }
    f.multiplies = is_one_of(row.id, {mult, multu, dmult, dmultu});
    f.divides = is_one_of(row.id, {div, divu, ddiv, ddivu});
    // Marks only 64-bit multiplies and divides; daddu or dsll leave it false.
    f.doubleword = is_one_of(row.id, {dmult, dmultu, ddiv, ddivu});
    f.hi_lo = f.multiplies || f.divides || is_one_of(row.id, {mfhi, mthi, mflo, mtlo});
    f.unaligned_load = is_one_of(row.id, {lwl, lwr, ldl, ldr});
    f.unaligned_store = is_one_of(row.id, {swl, swr, sdl, sdr});
    // The likely forms bltzall and bgezall link too. For jalr the link register is the rd field,
    // so it also appears in gpr_writes.
    f.links = is_one_of(row.id, {jal, jalr, bltzal, bgezal, bltzall, bgezall});
    f.coprocessor = row.group == CopMove || row.group == CopBranch || row.group == Cop0Op ||
                    row.group == Cop1Format || is_one_of(row.id, {lwc1, ldc1, swc1, sdc1});
    return f;
}

constexpr std::array<InstructionFacts, instruction_id_count> build_facts() {
    std::array<InstructionFacts, instruction_id_count> facts{};
    for (size_t id = 1; id < instruction_id_count; id++) {
        // The dereference is sound because build_tables refuses to compile when an id above 0 has
        // no row. Slot 0 keeps the facts it was initialised with.
        facts[id] = facts_of(*kTables.rows[id]);
    }
    return facts;
}

constexpr std::array<InstructionFacts, instruction_id_count> kFacts = build_facts();

// Indexed by the number of the id, so the order of the list must match the values of InstrId. The
// assertion below catches a different count, not two entries swapped.
constexpr std::string_view kNames[] = {
#define CRUCIBLE_INSTRUCTION_NAME(id, name) name,
    CRUCIBLE_INSTRUCTIONS(CRUCIBLE_INSTRUCTION_NAME)
#undef CRUCIBLE_INSTRUCTION_NAME
};
static_assert(std::size(kNames) == instruction_id_count);

// Describes words that decode to nothing: the empty mask lets them through the zero check in
// decode, and the layout None makes them disassemble to the bare name.
constexpr Row kInvalidRow = {invalid, Pseudo, 0, 0, None, 0, 0};

// Spares callers the null entry of the invalid id. The index is not checked, so the id must be
// below instruction_id_count.
const Row& row_of(InstrId id) {
    const Row* row = kTables.rows[static_cast<size_t>(id)];
    return row != nullptr ? *row : kInvalidRow;
}

// Picks the table by opcode and the slot by the field that the opcode leaves open. 0x8FBF0014 has
// opcode 0x23 and is found directly in main as lw. Must-be-zero fields and aliases are left to
// decode.
InstrId lookup(uint32_t word) {
    const uint32_t opcode = word >> 26;
    const uint32_t rs = (word >> 21) & 31;
    const uint32_t rt = (word >> 16) & 31;
    const uint32_t function = word & 63;
    switch (opcode) {
    case 0x00: return kTables.special[function];
    case 0x01: return kTables.regimm[rt];
    case 0x10:
    case 0x11:
    case 0x12: {
        const uint32_t coprocessor = opcode - 0x10;
        // Has to precede the test for rs below 16, which 8 would also pass, ending in an empty
        // move slot.
        if (rs == 8) {
            // Drops the upper three bits of rt: rt 4 finds the same slot as rt 0, and the zero
            // mask in decode then rejects the word.
            return kTables.cop_branch[coprocessor][rt & 3];
        }
        if (rs < 16) {
            return kTables.cop_move[coprocessor][rs];
        }
        if (coprocessor == 0) {
            return kTables.cop0_op[function];
        }
        // Also computed for coprocessor 2, where the result is discarded: its words with rs 16 and
        // above are invalid.
        const int format = cop1_format_index(rs);
        return coprocessor == 1 && format >= 0 ? kTables.cop1_format[format][function] : invalid;
    }
    default: return kTables.main[opcode];
    }
}

// Turns a word into an id in three steps: look up the encoding, reject set bits where the row
// demands zeros, then swap in an alias. The zero word is taken out first, because the lookup would
// call it sll.
InstrId decode(uint32_t word) {
    if (word == 0) {
        return nop;
    }
    const InstrId id = lookup(word);
    // Comes before the aliases, so that a malformed subu cannot pass as negu, whose own row has no
    // mask.
    if ((word & row_of(id).zero_mask) != 0) {
        return invalid;
    }
    const uint32_t rs = (word >> 21) & 31;
    const uint32_t rt = (word >> 16) & 31;
    // The two registers are equal by definition, so the branch is unconditional. As b it also
    // stops reporting rs and rt as sources.
    if (id == beq && rs == 0 && rt == 0) {
        return b;
    }
    // 0x00041023 is subu v0,zero,a0 and becomes negu v0,a0.
    if (id == subu && rs == 0) {
        return negu;
    }
    return id;
}

constexpr const char* kGprNames[32] = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra",
};

// Appends printf-style text.
template <typename... Args>
void append(std::string& out, const char* format, Args... args) {
    // Each piece must stay under 64 characters: snprintf returns the length the full text would
    // have, and that many characters are then copied from the buffer. Register names and numbers
    // fit easily; a label has no such limit, so disassemble appends it directly.
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof(buffer), format, args...);
    out.append(buffer, static_cast<size_t>(length));
}

} // namespace

namespace decoder_detail {
// Filled at compile time, like the tables it comes from.
constinit const InstructionFacts facts_by_id[instruction_id_count] = {
#define CRUCIBLE_INSTRUCTION_FACTS(id, name) kFacts[static_cast<size_t>(InstrId::id)],
    CRUCIBLE_INSTRUCTIONS(CRUCIBLE_INSTRUCTION_FACTS)
#undef CRUCIBLE_INSTRUCTION_FACTS
};
} // namespace decoder_detail

// An id out of range gets the first name, the one at the position of invalid.
std::string_view instruction_name(InstrId id) {
    const auto index = static_cast<size_t>(id);
    return index < instruction_id_count ? kNames[index] : kNames[0];
}

Instruction::Instruction(uint32_t word, uint32_t vram) : word_(word), vram_(vram), id_(decode(word)) {
    // Kept in the object so that asking for the kind of transfer needs no table lookup. For b the
    // flag comes from its own row, not from that of beq.
    const uint8_t flags = row_of(id_).flags;
    transfer_ = static_cast<uint8_t>(((flags & Branch) != 0 ? transfer_branch : 0) | ((flags & Jump) != 0 ? transfer_jump : 0));
}

// Concerns general registers only: mtc0 names its destination in the rd field too, but that is a
// coprocessor register, so the answer is false.
bool Instruction::writes_rd() const {
    return (row_of(id_).flags & WritesRd) != 0;
}

// True for sc and scd, which put their success flag in rt, and false for lwc1, whose rt field is
// an FPU register.
bool Instruction::writes_rt() const {
    return (row_of(id_).flags & WritesRt) != 0;
}


// Builds the operands according to the row's layout and puts the name in front at the end. A
// non-empty target_label replaces the numeric address of a branch or jump; other instructions
// ignore it.
std::string Instruction::disassemble(std::string_view target_label) const {
    std::string text;
    const Row& row = row_of(id_);
    const char* rs_name = kGprNames[rs()];
    const char* rt_name = kGprNames[rt()];
    const char* rd_name = kGprNames[rd()];
    // The cast sign-extends the 16-bit field: 0xFFF0 prints as -16. The logical instructions and
    // lui print the unsigned value in hex instead.
    const int simm = static_cast<int16_t>(immediate());
    auto target = [&] {
        if (target_label.empty()) {
            append(text, "0x%x", branch_target());
        } else {
            text += target_label;
        }
    };
    switch (row.layout) {
    case None: break;
    case Rd: text += rd_name; break;
    case Rs: text += rs_name; break;
    case RsRt: append(text, "%s,%s", rs_name, rt_name); break;
    case ZeroRsRt: append(text, "zero,%s,%s", rs_name, rt_name); break;
    case RdRsRt: append(text, "%s,%s,%s", rd_name, rs_name, rt_name); break;
    case RdRtRs: append(text, "%s,%s,%s", rd_name, rt_name, rs_name); break;
    case RdRtSa: append(text, "%s,%s,0x%x", rd_name, rt_name, sa()); break;
    case RdRt: append(text, "%s,%s", rd_name, rt_name); break;
    case Jalr:
        // ra is the usual link register and is left out: jalr t9, but jalr s0,t9.
        if (rd() != 31) {
            append(text, "%s,", rd_name);
        }
        text += rs_name;
        break;
    case RsRtCode: {
        append(text, "%s,%s", rs_name, rt_name);
        // The ten code bits lie where rd and sa would be, which is why the trap rows demand no
        // zero fields.
        const uint32_t code = (word_ >> 6) & 0x3FF;
        if (code != 0) {
            append(text, ",0x%x", code);
        }
        break;
    }
    case RsImm: append(text, "%s,%d", rs_name, simm); break;
    case RsTarget: append(text, "%s,", rs_name); target(); break;
    case RsRtTarget: append(text, "%s,%s,", rs_name, rt_name); target(); break;
    case Target: target(); break;
    case RtRsImm: append(text, "%s,%s,%d", rt_name, rs_name, simm); break;
    case RtRsHex: append(text, "%s,%s,0x%x", rt_name, rs_name, immediate()); break;
    case RtHex: append(text, "%s,0x%x", rt_name, immediate()); break;
    case RtMem: append(text, "%s,%d(%s)", rt_name, simm, rs_name); break;
    case FtMem: append(text, "$f%u,%d(%s)", ft(), simm, rs_name); break;
    case CopRegMem: append(text, "$%u,%d(%s)", rt(), simm, rs_name); break;
    // The rt field holds the cache operation, hence a number and not a register name.
    case CacheMem: append(text, "0x%x,%d(%s)", rt(), simm, rs_name); break;
    case Syscall:
        if (const uint32_t code = (word_ >> 6) & 0xFFFFF; code != 0) {
            append(text, "0x%x", code);
        }
        break;
    case Break: {
        const uint32_t code = (word_ >> 16) & 0x3FF;
        const uint32_t low_code = (word_ >> 6) & 0x3FF;
        // The low half is tested first because printing it alone would read as the upper one:
        // 0x0007000D gives break 0x7, and 0x0000004D gives break 0x0,0x1.
        if (low_code != 0) {
            append(text, "0x%x,0x%x", code, low_code);
        } else if (code != 0) {
            append(text, "0x%x", code);
        }
        break;
    }
    case RtCopReg: append(text, "%s,$%u", rt_name, rd()); break;
    case RtFs: append(text, "%s,$f%u", rt_name, fs()); break;
    case RtFcr:
        // Only control registers 0 and 31 are printed by name; the others appear as plain numbers.
        if (fs() == 0) {
            append(text, "%s,c1_fir", rt_name);
        } else if (fs() == 31) {
            append(text, "%s,c1_fcsr", rt_name);
        } else {
            append(text, "%s,$%u", rt_name, fs());
        }
        break;
    case FdFsFt: append(text, "$f%u,$f%u,$f%u", fd(), fs(), ft()); break;
    case FdFs: append(text, "$f%u,$f%u", fd(), fs()); break;
    case FsFt: append(text, "$f%u,$f%u", fs(), ft()); break;
    }
    // Without operands only the name is returned, with no trailing space.
    return text.empty() ? std::string(name()) : std::string(name()) + ' ' + text;
}

} // namespace Crucible
