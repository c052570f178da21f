// The live generator's shared parts: its state between calls, the guest-state operands of the
// generated code and the emission helpers that need the build's inputs. The generator itself is
// spread by concern over control_flow.cpp (functions, labels, branches, switches, calls and
// traps), memory.cpp (loads, stores, relocated addresses), arithmetic.cpp (integer and float
// operations, multiplication and division), register_cache.cpp (which guest registers a function
// keeps in host registers) and output.cpp (the finished code and the shims).
//
// Registers of the generated code: S0 holds the guest memory base plus 0x80000000, S1 the
// register context, S2 the float condition, S3 and S4 hi and lo, S5 the odd-float pointer; R0-R3
// are scratch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "crucible/instruction_tables.hpp"
#include "crucible/live_generator.hpp"
#include "live/emitter.hpp"
#include "live/word_analysis.hpp"

namespace Crucible {

namespace live {

// The guest memory base arrives in S0 and is kept there plus 0x80000000.
inline constexpr int64_t kseg0_base = -0x80000000LL;
inline constexpr int32_t f_odd_offset = offsetof(kiln_context, f_odd);
inline constexpr uint64_t import_placeholder = ~0ull;
inline constexpr uint64_t reference_placeholder = ~0ull - 1;

inline int32_t gpr_offset(int reg) { return static_cast<int32_t>(8 * reg); }
inline int32_t fpr_offset(int reg) { return static_cast<int32_t>(offsetof(kiln_context, f0) + 8 * reg); }

inline Opnd gpr(int reg) {
    return reg == 0 ? Opnd::imm(0) : Opnd::mem(Reg::S1, gpr_offset(reg));
}

// The register a jump or call goes through, `kept_jump_target` included: the value of a jump's
// register read before the jump's delay slot wrote it, kept in the function's frame word.
inline Opnd jump_register(int reg) {
    return reg == kept_jump_target ? Opnd::mem(Reg::Frame, 0) : gpr(reg);
}

// A 32-bit view of an FPU register: the low word of an even slot, or the word the odd-float
// pointer designates.
inline Opnd fpr_word(int reg) {
    if (reg % 2 == 0) {
        return Opnd::mem(Reg::S1, fpr_offset(reg));
    }
    return Opnd::mem(Reg::S5, 8 * (reg - 1));
}

inline bool writes_gpr_zero(Operand output, const InstructionContext& ctx) {
    switch (output) {
    case Operand::Rd:
        return ctx.rd == 0;
    case Operand::Rs:
        return ctx.rs == 0;
    case Operand::Rt:
        return ctx.rt == 0;
    default:
        return false;
    }
}

inline bool is_fpr_word(Operand operand) {
    return operand == Operand::FdAsWord || operand == Operand::FsAsWord || operand == Operand::FtAsWord;
}

inline bool is_immediate(Operand operand) {
    return operand == Operand::Imm16Signed || operand == Operand::Imm16Unsigned;
}

inline bool is_fpr_single(Operand operand) {
    return operand == Operand::FdAsSingle || operand == Operand::FsAsSingle || operand == Operand::FtAsSingle;
}

// Writes a loaded, moved or computed 64-bit value: an FPU word or single receives exactly 32 bits
// (the low word of its slot: the rest is the odd register of a pair while the FR bit is clear).
inline MoveOp result_move(Operand output) {
    return is_fpr_word(output) || is_fpr_single(output) ? MoveOp::Mov32 : MoveOp::Mov;
}

inline Cond integer_condition(BinaryOpType type, bool is_signed) {
    switch (type) {
    case BinaryOpType::Equal:
        return Cond::Equal;
    case BinaryOpType::NotEqual:
        return Cond::NotEqual;
    case BinaryOpType::Less:
        return is_signed ? Cond::Less : Cond::Below;
    case BinaryOpType::LessEqual:
        return is_signed ? Cond::LessEqual : Cond::BelowEqual;
    case BinaryOpType::Greater:
        return is_signed ? Cond::Greater : Cond::Above;
    default:
        return is_signed ? Cond::GreaterEqual : Cond::AboveEqual;
    }
}

inline Cond inverted(Cond cond) {
    switch (cond) {
    case Cond::Equal: return Cond::NotEqual;
    case Cond::NotEqual: return Cond::Equal;
    case Cond::Below: return Cond::AboveEqual;
    case Cond::BelowEqual: return Cond::Above;
    case Cond::Above: return Cond::BelowEqual;
    case Cond::AboveEqual: return Cond::Below;
    case Cond::Less: return Cond::GreaterEqual;
    case Cond::LessEqual: return Cond::Greater;
    case Cond::Greater: return Cond::LessEqual;
    case Cond::GreaterEqual: return Cond::Less;
    }
    return cond;
}

inline bool is_integer_comparison(BinaryOpType type) {
    return type >= BinaryOpType::Equal && type <= BinaryOpType::GreaterEqual;
}


inline const void* address_of(auto function) {
    return reinterpret_cast<const void*>(function);
}

// A runtime function that the build's inputs must supply for the code being emitted: a build that
// would call an empty one fails instead.
inline const void* required(auto function, bool& errored) {
    if (function == nullptr) {
        errored = true;
    }
    return address_of(function);
}

} // namespace live

using namespace live;

struct LiveGeneratorContext {
    struct SwitchErrorJump {
        std::string function_name;
        uint32_t instr_vram;
        uint32_t table_vram;
        LabelId stub;
    };

    std::string function_name;
    size_t function_index = 0;
    // The function is stubbed: the driver emits no body, so its end must return.
    bool return_at_end = false;
    // A label of the body being emitted: not named yet, jumped to before it is placed, or placed.
    struct GuestLabel {
        enum class State : uint8_t { None, Pending, Placed };
        LabelId id = 0;
        State state = State::None;
    };
    // The labels of the guest addresses of the function being emitted ("L_80001234"), one per
    // word from `address_labels_start`, found without hashing; all others by name.
    uint32_t address_labels_start = 0;
    std::vector<GuestLabel> address_labels;
    std::unordered_map<std::string, GuestLabel> labels;
    // Labels that gotos already jump to but that are not placed yet.
    size_t pending_labels = 0;
    std::vector<std::optional<LabelId>> func_labels;
    std::vector<size_t> inner_calls; // callee function indices
    std::vector<std::vector<std::string>> switch_label_names;
    std::vector<std::pair<std::vector<LabelId>, std::unique_ptr<void*[]>>> unlinked_jump_tables;
    std::vector<std::unique_ptr<void*[]>> pending_jump_tables;
    std::vector<size_t> pending_jump_table_sizes;
    std::vector<std::pair<ReferenceJumpDetails, LabelId>> reference_symbol_jumps;
    std::multimap<size_t, LabelId> import_jumps;
    std::vector<SwitchErrorJump> switch_error_jumps;
    std::vector<std::unique_ptr<uint64_t[]>> call_caches;
    std::optional<LabelId> pending_branch;
    // Context offsets of the registers that the next function keeps in host registers, and the
    // saved registers that it has no use for.
    std::vector<int32_t> cached_words;
    std::vector<live::CachedFloatWord> cached_float_words;
    std::vector<Reg> spare_registers;
    // Whether the current function keeps the odd-float pointer in S5.
    bool odd_float_pointer = true;
    // Whether the next function's instructions call anything.
    bool makes_calls = false;
    // Whether the next function reads hi: hi is the function's own, so without a read a multiply
    // need not compute it.
    bool reads_hi = true;
    // Per function index, once the function is complete: what it and its callees touch, when
    // its calls reach only summarized functions.
    std::vector<std::optional<live::CallSummary>> call_summaries;

    // The registers that hold sign-extended words at each instruction of the function being
    // emitted, from its first address on (empty: nothing is known): those the function computes
    // with 32-bit operations (which may arrive stale) and the others (which arrive whole).
    struct KnownWords {
        live::RegisterSet stale = 0;
        live::RegisterSet whole = 0;
    };
    std::vector<KnownWords> words;
    uint32_t words_start = 0;
    // The general variant's, while the guarded one is emitted.
    std::vector<KnownWords> general_words;
    // A function may be emitted twice: first a variant for registers that arrive as sign-extended
    // words (`guarded`), which the entry checks, then the general one, which the entry jumps to
    // when a check fails.
    enum class Variant { Only, Guarded, General };
    Variant variant = Variant::Only;
    live::RegisterSet guarded = 0;
    LabelId general_entry = 0;

    // The words known at a guest address of the function.
    KnownWords words_at(uint32_t address) const {
        size_t index = (address - words_start) / 4;
        if (address < words_start || (address - words_start) % 4 != 0 || index >= words.size()) {
            return {};
        }
        return words[index];
    }
};

// Emission helpers that need the generator's state.
class LiveEmission {
public:
    LiveEmission(const LiveGeneratorInputs& inputs, live::Emitter& emitter, bool& errored)
        : inputs_(inputs), e_(emitter), errored_(errored) {}

    // The operand of an operand kind; sets errored for the kinds the generator does not support.
    Opnd operand(Operand kind, const InstructionContext& ctx) {
        switch (kind) {
        case Operand::Rd: return gpr(ctx.rd);
        case Operand::Rs: return gpr(ctx.rs);
        case Operand::Rt: return gpr(ctx.rt);
        case Operand::FdAsSingle:
        case Operand::FdAsDouble:
        case Operand::FdAsDoubleword: return Opnd::mem(Reg::S1, fpr_offset(ctx.fd));
        case Operand::FsAsSingle:
        case Operand::FsAsDouble:
        case Operand::FsAsDoubleword: return Opnd::mem(Reg::S1, fpr_offset(ctx.fs));
        case Operand::FtAsSingle:
        case Operand::FtAsDouble:
        case Operand::FtAsDoubleword: return Opnd::mem(Reg::S1, fpr_offset(ctx.ft));
        case Operand::FdAsWord: return fpr_word(ctx.fd);
        case Operand::FsAsWord: return fpr_word(ctx.fs);
        case Operand::FtAsWord: return fpr_word(ctx.ft);
        case Operand::Imm16Unsigned: return Opnd::imm(ctx.imm16);
        case Operand::Imm16Signed: return Opnd::imm(static_cast<int16_t>(ctx.imm16));
        case Operand::ShiftAmount: return Opnd::imm(ctx.sa);
        case Operand::ShiftAmountPlus32: return Opnd::imm(ctx.sa + 32);
        case Operand::FpCondition: return Opnd::reg(Reg::S2);
        case Operand::Hi: return Opnd::reg(Reg::S3);
        case Operand::Lo: return Opnd::reg(Reg::S4);
        case Operand::Zero: return Opnd::imm(0);
        default:
            errored_ = true;
            return Opnd::imm(0);
        }
    }

    // ---- Calls and the runtime (control_flow.cpp).

    Opnd guest_base();
    void game_call(LabelId function);
    // Calls the game function at the guest address in the low word of `address`, found by the
    // build's lookup, remembering the last callee at this call site.
    void game_call_by_address(const Opnd& address, LiveGeneratorContext& c);
    void run_hook(size_t slot);
    void reload_odd_float_pointer();

    // ---- Guest memory and relocated addresses (memory.cpp).

    // Guest memory at the guest address in R0, plus `offset`.
    static Opnd guest_memory(int32_t offset = 0) { return Opnd::mem_index(Reg::S0, Reg::R0, offset); }
    // R0 = the relocated section address (section address + target offset), sign-extended.
    void relocated_address(const InstructionContext& ctx);
    // `reg` = entry `index` of a section address table, read when the code runs.
    void section_address(const int32_t* table, size_t index, Reg reg);
    // R0 = the low half of the relocated address, sign-extended: the value that replaces a
    // LO16-relocated immediate.
    Opnd relocated_low(const InstructionContext& ctx);
    // The guest memory at `base + offset` of a word or doubleword access, whose address needs no
    // byte swap: R0 receives the base, the access adds the offset.
    Opnd word_address(const Opnd& base, const Opnd& offset);
    void load(BinaryOpType type, Operand output_kind, const Opnd& out, const Opnd& a, const Opnd& b);
    void unaligned_load(bool doubleword, bool right, const Opnd& out, const Opnd& a, const Opnd& b);
    void unaligned_store(bool doubleword, bool right, const Opnd& value);
    // A proven pair of left and right halves: one load (sign-extended word) or store of the word
    // or doubleword at `a + b` (`base + offset`, which is in R0 for a store). An aligned address
    // takes one host access; any other touches only the two aligned words (doublewords) that the
    // halves would touch.
    void unaligned_pair_load(bool doubleword, const Opnd& out, const Opnd& a, const Opnd& b);
    void unaligned_pair_store(bool doubleword, const Opnd& base, const Opnd& offset, const Opnd& value);
    void unaligned_word_pair_load(const Opnd& out);
    void unaligned_word_pair_store(const Opnd& value);

    // ---- Arithmetic (arithmetic.cpp).

    // A 32-bit operation whose result is sign-extended to 64 bits.
    void word_operation(IntOp op, const Opnd& out, const Opnd& a, const Opnd& b);
    // A conversion through a helper: FR0 = the input, then the helper's integer result in R0.
    void helper_conversion(const void* helper, bool from_double, bool to_64, const Opnd& out, const Opnd& in);
    // The 32-bit (or 64-bit) division of R0 by R1 into hi and lo, with the results of a zero
    // divisor and without the one overflowing signed quotient.
    void division(InstrId id);

private:
    // R0 = guest address `a + b` aligned down to the access size, R1 = the shift in bits that
    // the left (or right) form applies, and the value of the aligned access in `value_reg`.
    void unaligned_prologue(bool doubleword, bool right, Reg value_reg);
    // `reg` = the access mask shifted by R1: all ones for a doubleword, 0xFFFFFFFF shifted as a
    // 32-bit value for a word.
    void shifted_mask(bool doubleword, IntOp shift, Reg reg);

    const LiveGeneratorInputs& inputs_;
    live::Emitter& e_;
    bool& errored_;
};

} // namespace Crucible
