// Decoder of the VR4300 (MIPS III) instruction set.
//
// Every word decodes to an instruction id named after its mnemonic, the way the GNU disassembler
// spells it ("c.un.s" is `InstrId::c_un_s`; `and`, `or`, `xor` and `break` carry a trailing
// underscore). Two pseudo-instructions are part of the decoding: `beq $0,$0,target` decodes as
// `b` and `subu rd,$0,rt` as `negu`; the word 0 decodes as `nop`. Every other word keeps its
// canonical id (`beq rs,$0` stays `beq`, `or rd,rs,$0` stays `or`, `bgezal $0` stays `bgezal`).
// Words that are not instructions of the VR4300 decode as `InstrId::invalid`; so do encodings
// with a nonzero value in a field that must be zero, and the generic coprocessor operations.
//
// The decoder has no state; any thread may decode at any time.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Crucible {

#define CRUCIBLE_INSTRUCTIONS(X)                                                                   \
    X(invalid, "invalid")                                                                          \
    /* main opcodes */                                                                             \
    X(j, "j") X(jal, "jal") X(beq, "beq") X(bne, "bne") X(blez, "blez") X(bgtz, "bgtz")            \
    X(addi, "addi") X(addiu, "addiu") X(slti, "slti") X(sltiu, "sltiu") X(andi, "andi")            \
    X(ori, "ori") X(xori, "xori") X(lui, "lui") X(beql, "beql") X(bnel, "bnel")                    \
    X(blezl, "blezl") X(bgtzl, "bgtzl") X(daddi, "daddi") X(daddiu, "daddiu") X(ldl, "ldl")        \
    X(ldr, "ldr") X(lb, "lb") X(lh, "lh") X(lwl, "lwl") X(lw, "lw") X(lbu, "lbu") X(lhu, "lhu")    \
    X(lwr, "lwr") X(lwu, "lwu") X(sb, "sb") X(sh, "sh") X(swl, "swl") X(sw, "sw") X(sdl, "sdl")    \
    X(sdr, "sdr") X(swr, "swr") X(cache, "cache") X(ll, "ll") X(lwc1, "lwc1") X(lwc2, "lwc2")      \
    X(lld, "lld") X(ldc1, "ldc1") X(ldc2, "ldc2") X(ld, "ld") X(sc, "sc") X(swc1, "swc1")          \
    X(swc2, "swc2") X(scd, "scd") X(sdc1, "sdc1") X(sdc2, "sdc2") X(sd, "sd")                      \
    /* SPECIAL functions */                                                                        \
    X(sll, "sll") X(srl, "srl") X(sra, "sra") X(sllv, "sllv") X(srlv, "srlv") X(srav, "srav")      \
    X(jr, "jr") X(jalr, "jalr") X(syscall, "syscall") X(break_, "break") X(sync, "sync")           \
    X(mfhi, "mfhi") X(mthi, "mthi") X(mflo, "mflo") X(mtlo, "mtlo") X(dsllv, "dsllv")              \
    X(dsrlv, "dsrlv") X(dsrav, "dsrav") X(mult, "mult") X(multu, "multu") X(div, "div")            \
    X(divu, "divu") X(dmult, "dmult") X(dmultu, "dmultu") X(ddiv, "ddiv") X(ddivu, "ddivu")        \
    X(add, "add") X(addu, "addu") X(sub, "sub") X(subu, "subu") X(and_, "and") X(or_, "or")        \
    X(xor_, "xor") X(nor, "nor") X(slt, "slt") X(sltu, "sltu") X(dadd, "dadd") X(daddu, "daddu")   \
    X(dsub, "dsub") X(dsubu, "dsubu") X(tge, "tge") X(tgeu, "tgeu") X(tlt, "tlt")                  \
    X(tltu, "tltu") X(teq, "teq") X(tne, "tne") X(dsll, "dsll") X(dsrl, "dsrl") X(dsra, "dsra")    \
    X(dsll32, "dsll32") X(dsrl32, "dsrl32") X(dsra32, "dsra32")                                    \
    /* REGIMM */                                                                                   \
    X(bltz, "bltz") X(bgez, "bgez") X(bltzl, "bltzl") X(bgezl, "bgezl") X(tgei, "tgei")            \
    X(tgeiu, "tgeiu") X(tlti, "tlti") X(tltiu, "tltiu") X(teqi, "teqi") X(tnei, "tnei")            \
    X(bltzal, "bltzal") X(bgezal, "bgezal") X(bltzall, "bltzall") X(bgezall, "bgezall")            \
    /* COP0 */                                                                                     \
    X(mfc0, "mfc0") X(dmfc0, "dmfc0") X(cfc0, "cfc0") X(mtc0, "mtc0") X(dmtc0, "dmtc0")            \
    X(ctc0, "ctc0") X(bc0f, "bc0f") X(bc0t, "bc0t") X(bc0fl, "bc0fl") X(bc0tl, "bc0tl")            \
    X(tlbr, "tlbr") X(tlbwi, "tlbwi") X(tlbwr, "tlbwr") X(tlbp, "tlbp") X(eret, "eret")            \
    /* COP1 moves and branches */                                                                  \
    X(mfc1, "mfc1") X(dmfc1, "dmfc1") X(cfc1, "cfc1") X(mtc1, "mtc1") X(dmtc1, "dmtc1")            \
    X(ctc1, "ctc1") X(bc1f, "bc1f") X(bc1t, "bc1t") X(bc1fl, "bc1fl") X(bc1tl, "bc1tl")            \
    /* COP1 single */                                                                              \
    X(add_s, "add.s") X(sub_s, "sub.s") X(mul_s, "mul.s") X(div_s, "div.s")                        \
    X(sqrt_s, "sqrt.s") X(abs_s, "abs.s") X(mov_s, "mov.s") X(neg_s, "neg.s")                      \
    X(round_l_s, "round.l.s") X(trunc_l_s, "trunc.l.s") X(ceil_l_s, "ceil.l.s")                    \
    X(floor_l_s, "floor.l.s") X(round_w_s, "round.w.s") X(trunc_w_s, "trunc.w.s")                  \
    X(ceil_w_s, "ceil.w.s") X(floor_w_s, "floor.w.s") X(cvt_d_s, "cvt.d.s")                        \
    X(cvt_w_s, "cvt.w.s") X(cvt_l_s, "cvt.l.s") X(c_f_s, "c.f.s") X(c_un_s, "c.un.s")              \
    X(c_eq_s, "c.eq.s") X(c_ueq_s, "c.ueq.s") X(c_olt_s, "c.olt.s") X(c_ult_s, "c.ult.s")          \
    X(c_ole_s, "c.ole.s") X(c_ule_s, "c.ule.s") X(c_sf_s, "c.sf.s") X(c_ngle_s, "c.ngle.s")        \
    X(c_seq_s, "c.seq.s") X(c_ngl_s, "c.ngl.s") X(c_lt_s, "c.lt.s") X(c_nge_s, "c.nge.s")          \
    X(c_le_s, "c.le.s") X(c_ngt_s, "c.ngt.s")                                                      \
    /* COP1 double */                                                                              \
    X(add_d, "add.d") X(sub_d, "sub.d") X(mul_d, "mul.d") X(div_d, "div.d")                        \
    X(sqrt_d, "sqrt.d") X(abs_d, "abs.d") X(mov_d, "mov.d") X(neg_d, "neg.d")                      \
    X(round_l_d, "round.l.d") X(trunc_l_d, "trunc.l.d") X(ceil_l_d, "ceil.l.d")                    \
    X(floor_l_d, "floor.l.d") X(round_w_d, "round.w.d") X(trunc_w_d, "trunc.w.d")                  \
    X(ceil_w_d, "ceil.w.d") X(floor_w_d, "floor.w.d") X(cvt_s_d, "cvt.s.d")                        \
    X(cvt_w_d, "cvt.w.d") X(cvt_l_d, "cvt.l.d") X(c_f_d, "c.f.d") X(c_un_d, "c.un.d")              \
    X(c_eq_d, "c.eq.d") X(c_ueq_d, "c.ueq.d") X(c_olt_d, "c.olt.d") X(c_ult_d, "c.ult.d")          \
    X(c_ole_d, "c.ole.d") X(c_ule_d, "c.ule.d") X(c_sf_d, "c.sf.d") X(c_ngle_d, "c.ngle.d")        \
    X(c_seq_d, "c.seq.d") X(c_ngl_d, "c.ngl.d") X(c_lt_d, "c.lt.d") X(c_nge_d, "c.nge.d")          \
    X(c_le_d, "c.le.d") X(c_ngt_d, "c.ngt.d")                                                      \
    /* COP1 word and long */                                                                       \
    X(cvt_s_w, "cvt.s.w") X(cvt_d_w, "cvt.d.w") X(cvt_s_l, "cvt.s.l") X(cvt_d_l, "cvt.d.l")        \
    /* COP2 */                                                                                     \
    X(mfc2, "mfc2") X(dmfc2, "dmfc2") X(cfc2, "cfc2") X(mtc2, "mtc2") X(dmtc2, "dmtc2")            \
    X(ctc2, "ctc2") X(bc2f, "bc2f") X(bc2t, "bc2t") X(bc2fl, "bc2fl") X(bc2tl, "bc2tl")            \
    /* pseudo-instructions */                                                                      \
    X(nop, "nop") X(b, "b") X(negu, "negu")

enum class InstrId : uint16_t {
#define CRUCIBLE_INSTRUCTION_ID(id, name) id,
    CRUCIBLE_INSTRUCTIONS(CRUCIBLE_INSTRUCTION_ID)
#undef CRUCIBLE_INSTRUCTION_ID
        count
};

constexpr size_t instruction_id_count = static_cast<size_t>(InstrId::count);

// The mnemonic of an id ("c.un.s", "break", "invalid").
std::string_view instruction_name(InstrId id);

// Fields of the instruction word that name registers, as bits of a set. For FPU registers rt is
// ft, rd is fs and sa is fd.
enum RegisterField : uint8_t {
    field_rs = 1 << 0,
    field_rt = 1 << 1,
    field_rd = 1 << 2,
    field_sa = 1 << 3,
};

// What an instruction touches besides the value it computes: the facts the code generators need
// to choose host registers. Register fields are sets of `RegisterField`s; registers an instruction
// names only implicitly (ra of `jal`, hi and lo) are not fields.
struct InstructionFacts {
    uint8_t gpr_reads = 0;     // fields naming general registers it reads
    uint8_t gpr_writes = 0;    // and writes
    uint8_t fpr_reads = 0;     // fields naming FPU registers it reads
    uint8_t fpr_writes = 0;    // and writes
    uint8_t fpr_wide = 0;      // of the FPU fields, those accessed as 64-bit values
    bool hi_lo = false;        // reads or writes hi or lo
    bool multiplies = false;   // mult, multu, dmult, dmultu
    bool divides = false;      // div, divu, ddiv, ddivu
    bool doubleword = false;   // a multiplication or division of 64-bit values
    bool unaligned_load = false;  // lwl, lwr, ldl, ldr
    bool unaligned_store = false; // swl, swr, sdl, sdr
    bool links = false;        // a jump or branch that writes the return address
    bool coprocessor = false;  // coprocessor moves and branches, FPU operations, FPU loads and stores
};

namespace decoder_detail {
// The facts of every id, `invalid` first.
extern const InstructionFacts facts_by_id[instruction_id_count];
} // namespace decoder_detail

// The facts of an id; `invalid` has none.
inline const InstructionFacts& instruction_facts(InstrId id) {
    const auto index = static_cast<size_t>(id);
    return decoder_detail::facts_by_id[index < instruction_id_count ? index : 0];
}

class Instruction {
public:
    Instruction(uint32_t word, uint32_t vram);

    InstrId id() const { return id_; }
    uint32_t word() const { return word_; }
    uint32_t vram() const { return vram_; }
    bool valid() const { return id_ != InstrId::invalid; }
    std::string_view name() const { return instruction_name(id_); }

    // Register and immediate fields, read straight from the word.
    uint32_t rs() const { return (word_ >> 21) & 31; }
    uint32_t rt() const { return (word_ >> 16) & 31; }
    uint32_t rd() const { return (word_ >> 11) & 31; }
    uint32_t sa() const { return (word_ >> 6) & 31; }
    uint32_t fs() const { return rd(); }
    uint32_t ft() const { return rt(); }
    uint32_t fd() const { return sa(); }
    uint16_t immediate() const { return static_cast<uint16_t>(word_); }
    uint32_t cop0_register() const { return rd(); }
    uint32_t cop1_control_register() const { return rd(); }

    // Conditional branches (also the likely and linking forms, and `b`), whose target is relative
    // to the delay slot. `j` and `jal` are jumps, not branches; `jr` and `jalr` are neither.
    bool is_branch() const { return (transfer_ & transfer_branch) != 0; }
    // Whether branch_target() means anything: branches, `j` and `jal`.
    bool has_target() const { return transfer_ != 0; }
    // Branches: the delay slot's address plus the sign-extended offset times 4. `j`, `jal`: the
    // 256 MiB region of the delay slot combined with the instruction index times 4.
    uint32_t branch_target() const {
        const uint32_t delay_slot = vram_ + 4;
        if ((transfer_ & transfer_jump) != 0) {
            return (delay_slot & 0xF0000000) | ((word_ & 0x03FFFFFF) << 2);
        }
        const int32_t offset = static_cast<int16_t>(immediate());
        return delay_slot + (static_cast<uint32_t>(offset) << 2);
    }

    // Whether the instruction writes the general register named by rd / rt. Moves into FPU or
    // coprocessor registers and stores do not; `jal` writes ra, which is neither.
    bool writes_rd() const;
    bool writes_rt() const;

    const InstructionFacts& facts() const { return instruction_facts(id_); }
    // The register number in one field (one bit of `RegisterField`).
    uint32_t field(RegisterField field) const {
        switch (field) {
        case field_rs: return rs();
        case field_rt: return rt();
        case field_rd: return rd();
        default: return sa();
        }
    }
    // The general registers that some of rs, rt and rd name (a set of `RegisterField`s, such as
    // facts().gpr_writes), as bit n for register n. Register 0 is left out: it reads 0 whatever
    // is written to it.
    uint32_t gpr_set(uint8_t fields) const {
        uint32_t set = 0;
        if ((fields & field_rs) != 0) {
            set |= 1u << rs();
        }
        if ((fields & field_rt) != 0) {
            set |= 1u << rt();
        }
        if ((fields & field_rd) != 0) {
            set |= 1u << rd();
        }
        return set & ~1u;
    }
    // Whether the instruction may transfer to another function: the linking jumps and branches,
    // and `j` and `jr` through any register but ra, which may be tail calls.
    bool may_call() const { return facts().links || id_ == InstrId::j || (id_ == InstrId::jr && rs() != 31); }

    // A short assembly text for comments, e.g. "addiu sp,sp,-24" or "beq a0,zero,0x80000430".
    // When `target_label` is given, it replaces the target of a branch or jump.
    std::string disassemble(std::string_view target_label = {}) const;

private:
    // Kinds of control transfer, as `transfer_` bits.
    static constexpr uint8_t transfer_branch = 1; // target relative to the delay slot
    static constexpr uint8_t transfer_jump = 2;   // target in the delay slot's 256 MiB region

    uint32_t word_;
    uint32_t vram_;
    InstrId id_;
    uint8_t transfer_; // from the decoder's row of the id
};

// Prepares the decoder before a build. Its pseudo-instruction rules are fixed (see above), so
// there is nothing to set up; translation entry points call this once all the same.
inline void live_recompiler_init() {}

} // namespace Crucible
