// The translation driver: the function loop, the per-instruction frame, relocation fields, the
// instructions handled by hand (control transfers, multiply and divide, traps, coprocessor moves)
// and the dispatch to the instruction tables.

#include "crucible/recompiler.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "crucible/analysis.hpp"
#include "crucible/c_generator.hpp"
#include "crucible/live_generator.hpp"
#include "crucible/unaligned_pairs.hpp"

namespace Crucible {
namespace {

// Symbol index 0 is a real symbol, so the largest value of the type stands for "none".
constexpr size_t no_reference_symbol = std::numeric_limits<size_t>::max();

// The relocation that applies to one instruction, if any.
struct RelocationFields {
    // These defaults describe an instruction without a relocation. relocation_fields returns them
    // unchanged when the entry belongs to another address and when a local target sits at a fixed
    // place.
    RelocType type = RelocType::R_MIPS_NONE;
    uint16_t section = 0;
    uint32_t offset = 0;
    size_t reference_symbol = no_reference_symbol;
};

bool is_hi_lo(RelocType type) {
    return type == RelocType::R_MIPS_HI16 || type == RelocType::R_MIPS_LO16;
}

// The caller supplies the candidate entry, and it counts only if its address is exactly that of
// the instruction. A caller may therefore pass an index that has not reached the instruction's
// relocation, or that stays on the last entry, and gets empty fields.
RelocationFields relocation_fields(const Context& context, const Section& section, size_t reloc_index,
                                   uint32_t address) {
    RelocationFields fields;
    if (reloc_index >= section.relocs.size() || section.relocs[reloc_index].address != address) {
        return fields;
    }
    const Reloc& reloc = section.relocs[reloc_index];
    if (!reloc.reference_symbol) {
        // Only relocations into sections placed at run time need the relocated address.
        if (reloc.target_section == section_absolute || reloc.target_section >= context.sections.size() ||
            !context.sections[reloc.target_section].relocatable) {
            return fields;
        }
        fields.type = reloc.type;
        fields.offset = reloc.target_section_offset;
        fields.section = reloc.target_section;
    } else {
        fields.type = reloc.type;
        fields.offset = reloc.target_section_offset;
        fields.section = reloc.target_section;
        // Only jump targets and the two address halves keep their symbol. For other relocation
        // types reference_symbol stays at "none", so calls and the reference tag treat them as
        // having no symbol.
        if (reloc.type == RelocType::R_MIPS_26 || is_hi_lo(reloc.type)) {
            fields.reference_symbol = reloc.symbol_index;
        }
        // Against a reference section at a fixed address the immediate already holds the final
        // address.
        if (is_hi_lo(reloc.type) && fields.section != section_event && fields.section != section_import &&
            !context.reference_sections_relocatable) {
            // A reference section counts as fixed if it is the absolute one or a known section
            // that is not relocatable. An index beyond reference_sections is not taken as fixed
            // and keeps its relocation.
            bool fixed = fields.section == section_absolute ||
                         (fields.section < context.reference_sections.size() &&
                          !context.reference_sections[fields.section].relocatable);
            if (fixed) {
                fields.type = RelocType::R_MIPS_NONE;
                fields.reference_symbol = no_reference_symbol;
            }
        }
    }
    // The remapping comes last, because the tests above look the section up in this context by its
    // own index. Only the generator sees the new number.
    if (auto remapped = context.section_index_remap.find(fields.section);
        remapped != context.section_index_remap.end()) {
        fields.section = remapped->second;
    }
    return fields;
}

// "L_" and the address in eight upper-case hex digits, built without a format string: the
// translation names a label for every branch.
std::string address_label(uint32_t address) {
    std::string label = "L_00000000";
    for (size_t i = 0; i < 8; i++) {
        // The digits are filled from the right: i = 0 writes the lowest four bits to position 9, i
        // = 7 the highest to position 2. 0x8000012C gives "L_8000012C".
        label[9 - i] = "0123456789ABCDEF"[address >> (4 * i) & 0xF];
    }
    return label;
}

// The FPU register an operand names, if it names one.
std::optional<int> fpr_of(Operand operand, const InstructionContext& ctx) {
    // The different views of one field all name the same register. Operands that are not FPU
    // registers give nullopt, so callers can pass each operand of an operation without sorting
    // them first.
    switch (operand) {
    case Operand::FdAsSingle:
    case Operand::FdAsDouble:
    case Operand::FdAsWord:
    case Operand::FdAsWordHigh:
    case Operand::FdAsDoubleword:
        return ctx.fd;
    case Operand::FsAsSingle:
    case Operand::FsAsDouble:
    case Operand::FsAsWord:
    case Operand::FsAsWordHigh:
    case Operand::FsAsDoubleword:
        return ctx.fs;
    case Operand::FtAsSingle:
    case Operand::FtAsDouble:
    case Operand::FtAsWord:
    case Operand::FtAsWordHigh:
    case Operand::FtAsDoubleword:
        return ctx.ft;
    default:
        return std::nullopt;
    }
}

// Whether a NaN check applies to an operand, and whether it reads a double.
std::optional<bool> nan_check_is_double(Operand operand) {
    // Only the single and double views can hold a NaN. The word and doubleword views carry
    // integers or raw bits and are left out.
    switch (operand) {
    case Operand::FdAsSingle:
    case Operand::FsAsSingle:
    case Operand::FtAsSingle:
        return false;
    case Operand::FdAsDouble:
    case Operand::FsAsDouble:
    case Operand::FtAsDouble:
        return true;
    default:
        return std::nullopt;
    }
}

// The part an instruction plays in an unaligned access pair (unaligned_pairs.hpp): the whole
// access, at the left half's offset, or nothing.
struct PairRole {
    // Whichever half comes first in the function gets Whole and emits the full access; the second
    // gets Nothing. With Whole, `offset` replaces the instruction's own immediate.
    enum class Kind : uint8_t { None, Whole, Nothing };
    Kind kind = Kind::None;
    int16_t offset = 0;
};

// What stays the same for every instruction of one function.
template <typename GeneratorType>
struct FunctionTranslation {
    // Mostly references to locals of recompile_function_impl, so an object of this type must not
    // outlive that call.
    const GeneratorType& generator;
    const Context& context;
    const Function& function;
    size_t function_index;
    const FunctionStats& stats;
    const std::unordered_set<uint32_t>& table_load_sites;
    std::span<const Instruction> instructions;
    const std::vector<bool>& labelled; // a label is placed in front of the instruction
    const std::vector<PairRole>& pair_roles;
    std::ostream& output;
    std::span<std::vector<uint32_t>> static_functions;
    bool mark_reference_relocs;
    // The generator writes text: comments, and the indentation and line breaks that the driver
    // puts in `output` between its statements. The native code generator writes none, so none of
    // that text (the disassembly of every instruction included) is built for it.
    bool comments;

    // The address just behind the last instruction: a function at 0x80001000 with 3 words ends at
    // 0x8000100C, which is no longer inside it.
    uint32_t end_address() const { return function.vram + 4 * static_cast<uint32_t>(function.words.size()); }
    const Section& section() const { return context.sections[function.section_index]; }
};

// Made anew for each translation. A delay slot can be translated twice, once with its transfer and
// once by the walk, and the two requests differ in indentation and in who places the link exit
// label.
struct InstructionRequest {
    size_t index;
    bool indent;         // translated inside a branch body
    bool emit_link_exit; // place the "after_" label of the previous call after this instruction
    int link_exit_index;
    size_t reloc_index;
};

struct InstructionResult {
    bool wants_link_exit = false;    // a call that must skip the linear copy of its delay slot
    bool starts_likely_slot = false; // a branch-likely whose slot is skipped when not taken
    bool consumes_slot = false;      // the delay slot is translated for every path out of here:
                                     // the walk leaves out its linear copy
};

// Declared ahead because the two call each other: it builds an InstructionTranslator, which comes
// back here for a delay slot. The recursion goes one level deep, as translate_delay_slot refuses a
// branch or jump in the slot.
template <typename GeneratorType>
bool process_instruction(const FunctionTranslation<GeneratorType>& fn, const InstructionRequest& request,
                         InstructionResult& result);

// Translates one instruction. Control transfers translate their delay slot through
// process_instruction before the transfer itself.
template <typename GeneratorType>
class InstructionTranslator {
public:
    // The request and the result are kept by reference, so the object is meant for a single
    // translate() call within the expression that creates it.
    InstructionTranslator(const FunctionTranslation<GeneratorType>& fn, const InstructionRequest& request,
                          InstructionResult& result)
        : fn_(fn), gen_(fn.generator), request_(request), result_(result),
          instr_(fn.instructions[request.index]), address_(instr_.vram()) {}

    bool translate();

private:
    void indent() const {
        if (fn_.comments) {
            fn_.output << "    ";
        }
    }
    void line_break() const {
        if (fn_.comments) {
            fn_.output << "\n";
        }
    }
    bool in_range(uint32_t target) const { return target >= fn_.function.vram && target < fn_.end_address(); }
    bool is_known_function(uint32_t target) const { return fn_.context.functions_by_vram.contains(target); }
    const std::string& name() const { return fn_.function.name; }
    std::string disassembly() const;
    void fill_instruction_context(const RelocationFields& reloc);

    bool translate_special_case(InstrId id, bool& handled);
    void translate_unaligned_pair(int16_t offset);
    bool translate_tables(InstrId id, bool& handled);
    void translate_binary_op(const BinaryOp& op);
    void translate_unary_op(const UnaryOp& op);
    void translate_store_op(const StoreOp& op);
    bool translate_conditional_branch(const ConditionalBranchOp& op);
    bool require_control_register(uint32_t reg, uint32_t expected, const char* message) const;

    bool translate_jump();
    bool translate_jr();
    bool translate_jalr();
    bool translate_delay_slot(bool use_indent);
    bool translate_call_to_address(uint32_t target, bool tail_call, bool use_indent);
    bool translate_call_through_register(int reg);
    int keep_jump_register(int reg);
    bool translate_branch(uint32_t target);
    void jump_over_delay_slot_copy();
    bool has_slot() const { return request_.index + 1 < fn_.instructions.size(); }
    void plan_slot(bool every_path_runs_slot);
    bool slot_leaves_condition_alone() const;

    const FunctionTranslation<GeneratorType>& fn_;
    const GeneratorType& gen_;
    const InstructionRequest& request_;
    InstructionResult& result_;
    const Instruction& instr_;
    uint32_t address_;
    RelocationFields reloc_;
    InstructionContext ctx_{};
    // The delay slot is already translated, in front of the transfer.
    bool slot_translated_ = false;
    // The walk translates the slot again after this instruction (so a call must jump over it).
    bool keep_slot_copy_ = true;
};

template <typename GeneratorType>
std::string InstructionTranslator<GeneratorType>::disassembly() const {
    // Branches and `j` show the label of their target, in the same spelling that the gotos use. A
    // `jal` leaves the function, so it shows the plain address.
    if (instr_.is_branch() || instr_.id() == InstrId::j) {
        return instr_.disassemble(address_label(instr_.branch_target()));
    }
    if (instr_.id() == InstrId::jal) {
        return instr_.disassemble(fmt::format("0x{:08X}", instr_.branch_target()));
    }
    return instr_.disassemble();
}

template <typename GeneratorType>
void InstructionTranslator<GeneratorType>::fill_instruction_context(const RelocationFields& reloc) {
    // All register fields are decoded, whether or not this instruction has them; the operation
    // from the tables decides which ones are read.
    ctx_.rd = static_cast<int32_t>(instr_.rd());
    ctx_.rs = static_cast<int32_t>(instr_.rs());
    ctx_.rt = static_cast<int32_t>(instr_.rt());
    ctx_.sa = static_cast<int32_t>(instr_.sa());
    ctx_.fd = static_cast<int32_t>(instr_.fd());
    ctx_.fs = static_cast<int32_t>(instr_.fs());
    ctx_.ft = static_cast<int32_t>(instr_.ft());
    ctx_.cop1_cs = static_cast<int32_t>(instr_.cop1_control_register());
    ctx_.imm16 = instr_.immediate();
    ctx_.reloc_tag_as_reference = reloc.reference_symbol != no_reference_symbol && fn_.mark_reference_relocs;
    ctx_.reloc_type = reloc.type;
    ctx_.reloc_section_index = reloc.section;
    ctx_.reloc_target_section_offset = reloc.offset;
}

template <typename GeneratorType>
bool InstructionTranslator<GeneratorType>::translate() {
    // The result starts out cleared, so the handlers below set only what differs from an ordinary
    // instruction.
    result_ = {};
    // Hooks are keyed by instruction index, with -1 kept for the function entry in
    // recompile_function_impl. A delay slot translated both with its transfer and in the walk
    // carries its hook text in both copies.
    if (auto hook = fn_.function.text_hooks.find(static_cast<int32_t>(request_.index));
        hook != fn_.function.text_hooks.end()) {
        fn_.output << "    " << hook->second << "\n";
        if (request_.indent) {
            indent();
        }
    }
    indent();
    if (fn_.comments) {
        gen_.emit_comment(fmt::format("0x{:08X}: {}", address_, disassembly()));
    }

    // The load of a jump-table entry yields the entry's address instead: the switch works from it.
    InstrId id = fn_.table_load_sites.contains(address_) ? InstrId::addiu : instr_.id();

    reloc_ = relocation_fields(fn_.context, fn_.section(), request_.reloc_index, address_);
    if (request_.indent) {
        indent();
    }
    fill_instruction_context(reloc_);

    // Both translate_special_case and translate_tables run, even after the first has set
    // `handled`. An add depends on this: the first step keeps its jump-table offset, the second
    // translates the addition itself. A special case that already emits everything must therefore
    // have no entry in the tables.
    bool handled = false;
    const PairRole& pair = fn_.pair_roles[request_.index];
    if (pair.kind != PairRole::Kind::None) {
        // The other half of the pair does the whole access.
        if (pair.kind == PairRole::Kind::Whole) {
            translate_unaligned_pair(pair.offset);
        }
        handled = true;
    } else if (!translate_special_case(id, handled) || !translate_tables(id, handled)) {
        return false;
    }
    if (!handled) {
        fmt::print(stderr, "Unhandled instruction: {}\n", instr_.name());
        return false;
    }
    // The previous instruction was a call that jumps past its slot's linear copy. This instruction
    // is that copy, so the label goes behind it.
    if (request_.emit_link_exit) {
        indent();
        gen_.emit_label(fmt::format("after_{}", request_.link_exit_index));
    }
    return true;
}

template <typename GeneratorType>
bool InstructionTranslator<GeneratorType>::require_control_register(uint32_t reg, uint32_t expected,
                                                                     const char* message) const {
    // The message is a format string checked only at run time; its one placeholder receives the
    // register number.
    if (reg != expected) {
        fmt::print(stderr, fmt::runtime(message), reg);
        return false;
    }
    return true;
}

template <typename GeneratorType>
bool InstructionTranslator<GeneratorType>::translate_special_case(InstrId id, bool& handled) {
    // Two separate answers: the return value tells whether the translation may go on, `handled`
    // whether the instruction was recognized here. The default case returns true with `handled`
    // false and leaves the rest to the tables.
    handled = true;
    switch (id) {
    case InstrId::j:
    case InstrId::b:
        return translate_jump();
    case InstrId::jal:
        // Must come before the call is translated, which reads keep_slot_copy_ to decide whether
        // it needs a link exit.
        plan_slot(true);
        return translate_call_to_address(instr_.branch_target(), false, false);
    case InstrId::jr:
        return translate_jr();
    case InstrId::jalr:
        return translate_jalr();
    case InstrId::add:
    case InstrId::addu:
        // Every table whose entry address this addition forms keeps the offset (two jumps can
        // share one addition).
        for (const JumpTable& table : fn_.stats.tables) {
            // Emitted in front of the addition because the addition may overwrite its index
            // register, as in addu $t0, $t0, $t1. Tables whose switch works on the target address
            // have no such offset to keep.
            if (!table.by_target && table.add_site == address_) {
                indent();
                gen_.emit_jtbl_addend_declaration(table, static_cast<int>(table.index_reg));
            }
        }
        return true;
    case InstrId::mult:
    case InstrId::multu:
    case InstrId::dmult:
    case InstrId::dmultu:
    case InstrId::div:
    case InstrId::divu:
    case InstrId::ddiv:
    case InstrId::ddivu:
        indent();
        gen_.emit_muldiv(id, ctx_.rs, ctx_.rt);
        return true;
    case InstrId::syscall:
        indent();
        gen_.emit_syscall(address_);
        indent();
        // Nothing after a syscall runs in this function: the handler's return is followed by a
        // return from the translated function.
        gen_.emit_return(fn_.context, fn_.function_index);
        return true;
    case InstrId::break_:
        indent();
        gen_.emit_do_break(address_);
        return true;
    case InstrId::nop:
        line_break();
        return true;
    case InstrId::mfc0:
        // Register 12 is the coprocessor 0 status register and the only one supported. Any other
        // fails the whole function instead of yielding a made-up value.
        if (!require_control_register(instr_.cop0_register(), 12, "Unhandled cop0 register in mfc0: {}\n")) {
            return false;
        }
        indent();
        gen_.emit_cop0_status_read(ctx_.rt);
        return true;
    case InstrId::mtc0:
        if (!require_control_register(instr_.cop0_register(), 12, "Unhandled cop0 register in mtc0: {}\n")) {
            return false;
        }
        indent();
        gen_.emit_cop0_status_write(ctx_.rt);
        return true;
    case InstrId::cfc1:
        // Control register 31 holds the floating-point control and status bits; other numbers are
        // refused.
        if (!require_control_register(instr_.cop1_control_register(), 31,
                                      "Invalid FP control register for cfc1: {}\n")) {
            return false;
        }
        indent();
        gen_.emit_cop1_cs_read(ctx_.rt);
        return true;
    case InstrId::ctc1:
        if (!require_control_register(instr_.cop1_control_register(), 31,
                                      "Invalid FP control register for ctc1: {}\n")) {
            return false;
        }
        indent();
        gen_.emit_cop1_cs_write(ctx_.rt);
        return true;
    default:
        handled = false;
        return true;
    }
}

template <typename GeneratorType>
bool InstructionTranslator<GeneratorType>::translate_tables(InstrId id, bool& handled) {
    // Each pointer that is set produces its own operation, in the order below. Only the branch can
    // fail, because it alone translates a delay slot and a call.
    const InstructionTableEntries& entries = table_entries(id);
    if (entries.binary != nullptr) {
        translate_binary_op(*entries.binary);
        handled = true;
    }
    if (entries.unary != nullptr) {
        translate_unary_op(*entries.unary);
        handled = true;
    }
    if (entries.branch != nullptr) {
        if (!translate_conditional_branch(*entries.branch)) {
            return false;
        }
        handled = true;
    }
    if (entries.store != nullptr) {
        translate_store_op(*entries.store);
        handled = true;
    }
    return true;
}

template <typename GeneratorType>
void InstructionTranslator<GeneratorType>::translate_unaligned_pair(int16_t offset) {
    InstrId id = instr_.id();
    bool doubleword = id == InstrId::ldl || id == InstrId::ldr || id == InstrId::sdl || id == InstrId::sdr;
    // The two halves carry different immediates, for example lwl at 0($a0) and lwr at 3($a0). The
    // single access must start at the left half's offset, 0 here, even when the right half comes
    // first in the function.
    ctx_.imm16 = static_cast<uint16_t>(offset);
    indent();
    if (instr_.facts().unaligned_store) {
        gen_.process_store_op({doubleword ? StoreOpType::StoreDoublewordUnaligned : StoreOpType::StoreWordUnaligned,
                               Operand::Rt},
                              ctx_);
        return;
    }
    gen_.process_binary_op({doubleword ? BinaryOpType::LoadDoublewordUnaligned : BinaryOpType::LoadWordUnaligned,
                            Operand::Rt,
                            {{UnaryOpType::Identity, UnaryOpType::Identity}, {Operand::Rs, Operand::Imm16Signed}},
                            false,
                            false},
                           ctx_);
}

template <typename GeneratorType>
void InstructionTranslator<GeneratorType>::translate_binary_op(const BinaryOp& op) {
    indent();
    // The register checks come before the operation, and cover the output as well as the inputs,
    // since writing a register depends on the register mode just as reading does.
    if (op.check_fr) {
        for (Operand operand : {op.output, op.operands.sources[0], op.operands.sources[1]}) {
            if (auto fpr = fpr_of(operand, ctx_)) {
                gen_.emit_check_fr(*fpr);
            }
        }
    }
    if (op.check_nan) {
        for (Operand source : op.operands.sources) {
            if (auto is_double = nan_check_is_double(source)) {
                // Dereferencing is sound because every operand that nan_check_is_double accepts is
                // also one that fpr_of names.
                gen_.emit_check_nan(*fpr_of(source, ctx_), *is_double);
            }
        }
        line_break();
        indent();
    }
    gen_.process_binary_op(op, ctx_);
}

template <typename GeneratorType>
void InstructionTranslator<GeneratorType>::translate_unary_op(const UnaryOp& op) {
    indent();
    if (op.check_fr) {
        for (Operand operand : {op.output, op.input}) {
            if (auto fpr = fpr_of(operand, ctx_)) {
                gen_.emit_check_fr(*fpr);
            }
        }
    }
    if (op.check_nan) {
        if (auto is_double = nan_check_is_double(op.input)) {
            gen_.emit_check_nan(*fpr_of(op.input, ctx_), *is_double);
        }
        line_break();
        indent();
    }
    gen_.process_unary_op(op, ctx_);
}

template <typename GeneratorType>
void InstructionTranslator<GeneratorType>::translate_store_op(const StoreOp& op) {
    indent();
    // Of the stores, only this one checks the register mode, and it has no NaN check.
    if (op.type == StoreOpType::StoreDoublewordCop1) {
        if (auto fpr = fpr_of(op.value, ctx_)) {
            gen_.emit_check_fr(*fpr);
        }
    }
    gen_.process_store_op(op, ctx_);
}

template <typename GeneratorType>
bool InstructionTranslator<GeneratorType>::translate_conditional_branch(const ConditionalBranchOp& op) {
    uint32_t target = instr_.branch_target();
    // A slot that does not change what the condition reads runs first, once for both paths;
    // a likely branch runs its slot on the taken path alone.
    bool hoisted = !op.likely && has_slot() && !fn_.labelled[request_.index + 1] && slot_leaves_condition_alone();
    // `bne $t0, $zero` with `addiu $t1, $t1, 4` in its slot is hoisted: the slot runs once, then
    // the condition is tested. With `addiu $t0, $t0, -1` it is not, since the test must see the
    // old $t0; the slot then goes into the taken body and the walk's copy serves the path that
    // falls through.
    plan_slot(op.likely || hoisted);
    if (hoisted) {
        if (!translate_delay_slot(false)) {
            return false;
        }
        // Makes the later translate_delay_slot calls inside the branch body do nothing, so that
        // the slot does not run twice.
        slot_translated_ = true;
    }
    indent();
    gen_.emit_branch_condition(op, ctx_);
    indent();
    // A linking branch is a conditional call: control comes back after the slot. Other branches
    // leave through a goto or a tail call.
    bool ok = op.link ? translate_call_to_address(target, false, false) : translate_branch(target);
    if (!ok) {
        return false;
    }
    indent();
    gen_.emit_branch_close();
    // Only needed when the slot's linear copy stays because something jumps to it. The path that
    // does not take the branch then has to skip that copy.
    result_.starts_likely_slot = op.likely && !result_.consumes_slot;
    return true;
}

// `j` and `b`.
template <typename GeneratorType>
bool InstructionTranslator<GeneratorType>::translate_jump() {
    uint32_t target = instr_.branch_target();
    if (target == address_) {
        // The idle loop: wait for host-side messages instead of spinning.
        indent();
        gen_.emit_pause_self();
        return true;
    }
    plan_slot(true);
    // Tested before the known functions, so a jump back to the function's own first instruction
    // becomes a goto and not a call of itself.
    if (in_range(target)) {
        if (!translate_delay_slot(false)) {
            return false;
        }
        indent();
        gen_.emit_goto(address_label(target));
        jump_over_delay_slot_copy();
        return true;
    }
    if (is_known_function(target)) {
        fmt::print("[Info] Tail call in {} to 0x{:08X}\n", name(), target);
        if (!translate_call_to_address(target, true, false)) {
            return false;
        }
        indent();
        gen_.emit_return(fn_.context, fn_.function_index);
        return true;
    }
    fmt::print(stderr, "Unhandled branch in {} at 0x{:08X} to 0x{:08X}\n", name(), address_, target);
    return false;
}

template <typename GeneratorType>
bool InstructionTranslator<GeneratorType>::translate_jr() {
    int rs = ctx_.rs;
    plan_slot(true);
    // A switch may jump through any register, ra too (once its value is saved).
    for (const JumpTable& table : fn_.stats.tables) {
        if (table.jump_site != address_) {
            continue;
        }
        // The order is fixed: keep the register, run the slot, then switch. If the slot changes
        // the jump register, the switch still has to use the value from before the slot.
        int target = keep_jump_register(rs);
        if (!translate_delay_slot(false)) {
            return false;
        }
        slot_translated_ = true; // a jump through the register after the switch runs it no more
        indent();
        gen_.emit_switch(fn_.context, table, target);
        // Tables that switch on the target use its offset from the start of the code section: with
        // a vram of 0x80001000, the target 0x80001240 becomes case 0x240. The others use the
        // position in the table, so the third entry is case 2.
        uint32_t code_start = table.by_target ? fn_.context.sections[table.code_section_index].vram : 0;
        for (size_t k = 0; k < table.targets.size(); k++) {
            indent();
            indent();
            uint32_t value = table.by_target ? table.targets[k] - code_start : static_cast<uint32_t>(k);
            gen_.emit_case(value, address_label(table.targets[k]));
        }
        // A value matching no case is an error here, unless the jump is known to go elsewhere too;
        // then control falls out of the switch into the call below.
        if (!table.calls_otherwise) {
            indent();
            indent();
            gen_.emit_switch_error(address_, table.address);
        }
        indent();
        gen_.emit_switch_close();
        if (table.calls_otherwise) {
            // No target: the jump as through any other register.
            fmt::print("[Info] Indirect tail call in {}\n", name());
            if (!translate_call_through_register(target)) {
                return false;
            }
            indent();
            gen_.emit_return(fn_.context, fn_.function_index);
        }
        return true;
    }
    // Through ra: a return, unless the slot wrote ra after the function had put something else there.
    const std::vector<uint32_t>& ra_jumps = fn_.stats.ra_jumps;
    if (rs == 31 && std::find(ra_jumps.begin(), ra_jumps.end(), address_) == ra_jumps.end()) {
        if (!translate_delay_slot(false)) {
            return false;
        }
        indent();
        gen_.emit_return(fn_.context, fn_.function_index);
        return true;
    }
    fmt::print("[Info] Indirect tail call in {}\n", name());
    if (!translate_call_through_register(rs)) {
        return false;
    }
    indent();
    gen_.emit_return(fn_.context, fn_.function_index);
    return true;
}

template <typename GeneratorType>
bool InstructionTranslator<GeneratorType>::translate_jalr() {
    // Only jalr with $ra as its link register is supported; any other fails the function.
    if (ctx_.rd != 31) {
        fmt::print(stderr, "Invalid return address reg for jalr: f{}\n", ctx_.rd);
        return false;
    }
    plan_slot(true);
    // The call returns to the point behind the slot. If the walk still emits the slot's copy, the
    // call has to jump over it.
    result_.wants_link_exit = keep_slot_copy_;
    return translate_call_through_register(ctx_.rs);
}

template <typename GeneratorType>
bool InstructionTranslator<GeneratorType>::translate_delay_slot(bool use_indent) {
    size_t slot_index = request_.index + 1;
    // Does nothing when the slot was already placed in front, or when the transfer is the last
    // instruction and has no slot inside this function.
    if (slot_translated_ || slot_index >= fn_.instructions.size()) {
        return true;
    }
    // A transfer in a delay slot has no defined result; translating it would nest the next slot
    // inside this one, once per link of a chain.
    const Instruction& slot = fn_.instructions[slot_index];
    if (slot.has_target() || slot.id() == InstrId::jr || slot.id() == InstrId::jalr) {
        fmt::print(stderr, "Branch or jump in the delay slot at 0x{:08X} in {}\n", slot.vram(), name());
        return false;
    }
    const std::vector<Reloc>& relocs = fn_.section().relocs;
    size_t slot_reloc_index = request_.reloc_index;
    // The request points at the transfer's own relocation if it has one, and the slot's can only
    // come after it. With entries at 0x1000 and 0x1004 and a transfer at 0x1000, the index moves
    // on by one; if the current entry is already at 0x1004 or beyond, it stays.
    if (slot_reloc_index + 1 < relocs.size() && relocs[slot_reloc_index].address < address_ + 4) {
        slot_reloc_index++;
    }
    // A delay slot never asks for a link exit or a likely slot of its own.
    InstructionResult discarded;
    return process_instruction(fn_, {slot_index, use_indent, false, request_.link_exit_index, slot_reloc_index},
                               discarded);
}

// The linear copy of the delay slot serves branches that land on the slot and, unless the slot
// runs on every path out of this instruction, the path that falls through.
template <typename GeneratorType>
void InstructionTranslator<GeneratorType>::plan_slot(bool every_path_runs_slot) {
    // A labelled slot must stay in the walk, because a branch needs a place to land there. Without
    // a label, and with the slot run on each path, the copy would be unreachable or would run the
    // slot a second time, so the walk leaves it out.
    result_.consumes_slot = every_path_runs_slot && has_slot() && !fn_.labelled[request_.index + 1];
    keep_slot_copy_ = !result_.consumes_slot;
}

// Whether the delay slot leaves alone what the branch condition reads, so that it may run before
// the condition is evaluated.
template <typename GeneratorType>
bool InstructionTranslator<GeneratorType>::slot_leaves_condition_alone() const {
    const Instruction& slot = fn_.instructions[request_.index + 1];
    // Both sides are masks with one bit for each general register; a common bit means that the
    // slot would overwrite a register the condition reads.
    if ((instr_.gpr_set(instr_.facts().gpr_reads) & slot.gpr_set(slot.facts().gpr_writes)) != 0) {
        return false;
    }
    // The float condition: compares (and control moves) write it, the coprocessor branches read it.
    return !(instr_.facts().coprocessor && slot.facts().coprocessor);
}

template <typename GeneratorType>
void InstructionTranslator<GeneratorType>::jump_over_delay_slot_copy() {
    // Does nothing unless the call asked for a link exit. The label is placed by the instruction
    // after the call, under the same number; without the jump, the slot would run once before the
    // call and again after it.
    if (result_.wants_link_exit) {
        indent();
        gen_.emit_goto(fmt::format("after_{}", request_.link_exit_index));
    }
}

template <typename GeneratorType>
bool InstructionTranslator<GeneratorType>::translate_call_through_register(int reg) {
    // The kept value has to be saved before the slot is emitted, and the slot has to run before
    // the call.
    int target = keep_jump_register(reg);
    if (!translate_delay_slot(false)) {
        return false;
    }
    indent();
    gen_.emit_function_call_by_register(target);
    jump_over_delay_slot_copy();
    return true;
}

// The register that a jump or call through `reg` goes through: when its delay slot, translated in
// front of it, writes the register, the value read before the slot, kept first.
template <typename GeneratorType>
int InstructionTranslator<GeneratorType>::keep_jump_register(int reg) {
    // Nothing needs keeping when the slot has already been emitted, does not exist, or cannot
    // affect the register: $zero never changes. The last test also keeps the special number
    // kept_jump_target out of the shift below.
    if (slot_translated_ || !has_slot() || reg == 0 || reg == kept_jump_target) {
        return reg;
    }
    const Instruction& slot = fn_.instructions[request_.index + 1];
    // For a jump through $t9, register 25, bit 25 of the slot's write mask decides. Only if it is
    // set does the jump go through the saved copy.
    if ((slot.gpr_set(slot.facts().gpr_writes) & (uint32_t{1} << reg)) == 0) {
        return reg;
    }
    indent();
    gen_.emit_keep_jump_target(reg);
    return kept_jump_target;
}

template <typename GeneratorType>
bool InstructionTranslator<GeneratorType>::translate_call_to_address(uint32_t target, bool tail_call,
                                                                      bool use_indent) {
    const Context& context = fn_.context;
    // For the event section the symbol field holds the event's index, so no callee is looked up
    // and the jump's own target is ignored.
    if (reloc_.section == section_event) {
        result_.wants_link_exit = !tail_call && keep_slot_copy_;
        if (use_indent) {
            indent();
        }
        if (!translate_delay_slot(false)) {
            return false;
        }
        indent();
        gen_.emit_trigger_event(static_cast<uint32_t>(reloc_.reference_symbol));
        jump_over_delay_slot_copy();
        return true;
    }

    enum class CallKind { ReferenceSymbol, Lookup, ByName, ByIndex };
    CallKind kind;
    size_t callee = 0;
    std::string static_name;
    // How to call is settled before anything is emitted for the slot, so an unresolvable target
    // fails first. The call itself is emitted after the slot, in the order in which the processor
    // runs them.
    if (reloc_.reference_symbol != no_reference_symbol) {
        if (reloc_.type != RelocType::R_MIPS_26) {
            fmt::print(stderr, "Unsupported reloc type {} on jal instruction in {}\n",
                       static_cast<int>(reloc_.type), name());
            return false;
        }
        if (!context.skip_reference_addend_check) {
            const ReferenceSymbol* symbol = nullptr;
            if (reloc_.section == section_import) {
                if (reloc_.reference_symbol < context.import_symbols.size()) {
                    symbol = &context.import_symbols[reloc_.reference_symbol].base;
                }
            } else if (reloc_.reference_symbol < context.reference_symbols.size()) {
                symbol = &context.reference_symbols[reloc_.reference_symbol];
            }
            // The relocation may name only the exact start of the symbol. With a symbol at section
            // offset 0x400, a relocation to 0x408 would call into the middle of it and is refused.
            if (symbol == nullptr || symbol->section_offset != reloc_.offset) {
                fmt::print(stderr, "Function {} uses a MIPS_R_26 addend, which is not supported yet\n", name());
                return false;
            }
        }
        kind = CallKind::ReferenceSymbol;
    } else {
        switch (resolve_jal(context, fn_.function.section_index, target, callee)) {
        case JalTargetKind::NotFound:
            fmt::print(stderr, "No function found for jal target: 0x{:08X}\n", target);
            return false;
        case JalTargetKind::Unique:
            kind = CallKind::ByIndex;
            break;
        case JalTargetKind::NewStatic:
            // The name combines section and address, such as static_3_80001234, so equal addresses
            // in different sections do not clash. The target is also recorded in the section's
            // list when the caller passed one; the same target is added again for each call to it.
            static_name = fmt::format("static_{}_{:08X}", fn_.function.section_index, target);
            if (fn_.function.section_index < fn_.static_functions.size()) {
                fn_.static_functions[fn_.function.section_index].push_back(target);
            }
            kind = CallKind::ByName;
            break;
        case JalTargetKind::UseLookup:
        default:
            if (!context.lookup_all_calls) {
                fmt::print(stderr, "[Info] Ambiguous jal target 0x{:08X} in function {}, falling back to function lookup\n",
                           target, name());
            }
            kind = CallKind::Lookup;
            break;
        }
    }

    // A tail call does not come back to this function, so it needs no jump over the slot's copy.
    result_.wants_link_exit = !tail_call && keep_slot_copy_;
    if (use_indent) {
        indent();
    }
    if (!translate_delay_slot(false)) {
        return false;
    }
    indent();
    switch (kind) {
    case CallKind::ReferenceSymbol:
        gen_.emit_function_call_reference_symbol(context, reloc_.section, reloc_.reference_symbol, reloc_.offset);
        break;
    case CallKind::Lookup:
        gen_.emit_function_call_lookup(target);
        break;
    case CallKind::ByName:
        gen_.emit_named_function_call(static_name);
        break;
    case CallKind::ByIndex:
        gen_.emit_function_call(context, callee);
        break;
    }
    jump_over_delay_slot_copy();
    return true;
}

// The taken side of a conditional branch that does not link.
template <typename GeneratorType>
bool InstructionTranslator<GeneratorType>::translate_branch(uint32_t target) {
    if (!in_range(target)) {
        // A branch to another function's start becomes a call followed by a return, inside the
        // branch body.
        if (is_known_function(target)) {
            fmt::print("Tail call in {} to 0x{:08X}\n", name(), target);
            if (!translate_call_to_address(target, true, true)) {
                return false;
            }
            indent();
            gen_.emit_return(fn_.context, fn_.function_index);
            return true;
        }
        fmt::print(stderr, "[Warn] Function {} is branching outside of the function (to 0x{:08X})\n", name(),
                   target);
    }
    // Emits the slot into the taken body, unless it was hoisted in front of the condition.
    if (!translate_delay_slot(true)) {
        return false;
    }
    indent();
    indent();
    gen_.emit_goto(address_label(target));
    return true;
}

template <typename GeneratorType>
bool process_instruction(const FunctionTranslation<GeneratorType>& fn, const InstructionRequest& request,
                         InstructionResult& result) {
    return InstructionTranslator<GeneratorType>(fn, request, result).translate();
}

// The work goes in passes over the whole function: decode, collect branch targets, analyze jump
// tables, place labels, find unaligned pairs, and only then translate. The translation needs the
// labels early, because whether a slot can be hoisted or dropped depends on a label that may come
// from a branch further down.
template <typename GeneratorType>
bool recompile_function_impl(const GeneratorType& generator, const Context& context, size_t function_index,
                             std::ostream& output, std::span<std::vector<uint32_t>> static_functions,
                             bool mark_reference_relocs, std::span<const Instruction> decoded) {
    const Function& function = context.functions[function_index];
    generator.emit_function_start(function.name, function_index);
    if (context.trace_mode) {
        output << "    TRACE_ENTRY()\n";
    }
    // A stub is left before anything is decoded, so it gets neither hooks nor a body.
    if (function.stubbed) {
        generator.emit_function_end();
        return true;
    }
    if (auto hook = function.text_hooks.find(-1); hook != function.text_hooks.end()) {
        output << "    " << hook->second << "\n";
    }

    // The stored words hold the image's big-endian bytes.
    std::vector<Instruction> own_instructions;
    std::span<const Instruction> instructions = decoded;
    // Instructions passed by the caller are used only if their number matches the words; otherwise
    // the function decodes its own. Just the number is compared, so the caller must pass the
    // instructions of this very function.
    if (decoded.size() != function.words.size()) {
        own_instructions.reserve(function.words.size());
        for (size_t i = 0; i < function.words.size(); i++) {
            own_instructions.emplace_back(__builtin_bswap32(function.words[i]),
                                          function.vram + 4 * static_cast<uint32_t>(i));
        }
        instructions = own_instructions;
    }
    // Sorted and without duplicates once the tables' targets are in.
    std::vector<uint32_t> branch_labels;
    for (const Instruction& instr : instructions) {
        // A `jal` adds no label, since its target is called and not jumped to.
        if (instr.is_branch() || instr.id() == InstrId::j) {
            branch_labels.push_back(instr.branch_target());
        }
    }

    FunctionStats stats;
    if (!analyze_function(context, function, instructions, stats)) {
        fmt::print(stderr, "Failed to analyze {}\n", function.name);
        output.clear();
        return false;
    }
    std::unordered_set<uint32_t> table_load_sites;
    for (const JumpTable& table : stats.tables) {
        if (!table.by_target) {
            // Tables that switch on the target keep their real load, because there the loaded
            // value itself selects the case.
            table_load_sites.insert(table.load_site); // the entry's address stands for the entry
            generator.emit_jtbl_addend_variable(table);
        }
        branch_labels.insert(branch_labels.end(), table.targets.begin(), table.targets.end());
    }
    // Sorting comes first because std::unique removes only neighbouring duplicates, and because
    // the placement below walks labels and instructions upward together.
    std::sort(branch_labels.begin(), branch_labels.end());
    branch_labels.erase(std::unique(branch_labels.begin(), branch_labels.end()), branch_labels.end());

    // At most one label goes in front of each instruction, the smallest one not yet placed that
    // is not above the instruction's address.
    std::vector<std::optional<uint32_t>> label_at(instructions.size());
    std::vector<bool> labelled(instructions.size());
    auto next_label = branch_labels.begin();
    for (size_t i = 0; i < instructions.size() && next_label != branch_labels.end(); i++) {
        if (instructions[i].vram() >= *next_label) {
            label_at[i] = *next_label++;
            labelled[i] = true;
        }
    }

    const Section& section = context.sections[function.section_index];
    const std::vector<Reloc>& relocs = section.relocs;
    std::vector<bool> relocated(instructions.size());
    uint32_t end_address = function.vram + 4 * static_cast<uint32_t>(instructions.size());
    // The binary search and the index kept in the walk below both need the section's relocations
    // in ascending address order.
    for (auto reloc = std::lower_bound(relocs.begin(), relocs.end(), function.vram,
                                       [](const Reloc& r, uint32_t address) { return r.address < address; });
         reloc != relocs.end() && reloc->address < end_address; ++reloc) {
        // One flag for each instruction: a relocation at 0x80001008 in a function at 0x80001000
        // marks instruction 2.
        relocated[(reloc->address - function.vram) / 4] = true;
    }
    std::vector<PairRole> pair_roles(instructions.size());
    // The pairs depend on the labels and relocations gathered above, so this cannot move further
    // up.
    for (const UnalignedPair& pair : find_unaligned_pairs(instructions, labelled, relocated)) {
        pair_roles[pair.first] = {PairRole::Kind::Whole, pair.offset};
        pair_roles[pair.second] = {PairRole::Kind::Nothing, 0};
    }

    FunctionTranslation<GeneratorType> fn{generator, context, function, function_index, stats,
                                          table_load_sites, instructions, labelled, pair_roles, output,
                                          static_functions, mark_reference_relocs,
                                          dynamic_cast<const LiveGenerator*>(&generator) == nullptr};
    uint32_t address = function.vram;
    size_t reloc_index = 0;
    bool link_exit_requested = false;
    int link_exit_count = 0;
    bool in_likely_slot = false;
    int likely_slot_count = 0;

    for (size_t i = 0; i < instructions.size(); i++) {
        // Saved before the translation, because the label belongs behind this instruction while
        // the new request is for the next one.
        bool previous_link_exit_request = link_exit_requested;
        // Placed before any label, so that a branch landing on the delay slot still runs it.
        if (in_likely_slot) {
            // A likely branch that was not taken arrives here from above and jumps over the slot.
            generator.emit_goto(fmt::format("skip_{}", likely_slot_count));
        }
        if (label_at[i]) {
            generator.emit_label(address_label(*label_at[i]));
        }
        // Moves to the first relocation at or after this instruction, but stops on the last entry.
        // It starts at the section's first relocation, so the entries of earlier functions are
        // passed over here.
        while (reloc_index + 1 < relocs.size() && relocs[reloc_index].address < address) {
            reloc_index++;
        }

        InstructionResult result;
        if (!process_instruction(fn, {i, false, previous_link_exit_request, link_exit_count, reloc_index}, result)) {
            fmt::print(stderr, "Error in recompiling {}, clearing output file\n", function.name);
            output.clear();
            return false;
        }
        link_exit_requested = result.wants_link_exit;
        // The number rises only after the label is out, so a call's goto and the label behind the
        // next instruction agree: the first call jumps to after_0, its slot's copy is followed by
        // after_0, and the next call uses after_1.
        if (previous_link_exit_request) {
            link_exit_count++;
        }
        if (in_likely_slot) {
            if (fn.comments) {
                output << "    ";
            }
            // Closes the jump placed in front of the slot, under the same number, which rises only
            // afterwards.
            generator.emit_label(fmt::format("skip_{}", likely_slot_count));
            likely_slot_count++;
        }
        in_likely_slot = result.starts_likely_slot;
        address += 4;
        if (result.consumes_slot) {
            // Translated with its transfer; nothing lands on it.
            i++;
            address += 4;
        }
    }

    generator.emit_function_end();
    return true;
}

} // namespace

// Decides how a call finds its target. function_index is written only when the answer is Unique;
// for the other results the caller must not use it.
JalTargetKind resolve_jal(const Context& context, size_t section_index, uint32_t target, size_t& function_index) {
    if (context.lookup_all_calls) {
        return JalTargetKind::UseLookup;
    }
    const Section& section = context.sections[section_index];
    // The end is computed in 64 bits, so a section that reaches the top of the address space still
    // contains its last addresses.
    bool in_own_section = section.vram <= target && uint64_t{target} < uint64_t{section.vram} + section.size;

    // Kept per thread, so that a call costs no allocation.
    thread_local std::vector<size_t> candidates;
    candidates.clear();
    if (auto found = context.functions_by_vram.find(target); found != context.functions_by_vram.end()) {
        for (size_t index : found->second) {
            const Function& function = context.functions[index];
            // A function without words is a call target only in the 0x8F000000 region.
            if (function.words.empty() && (function.vram >> 24) != 0x8F) {
                continue;
            }
            // A function of the caller's own section wins at once, even if other sections have
            // functions at the same address.
            if (function.section_index == section_index) {
                function_index = index;
                return JalTargetKind::Unique;
            }
            // Another section that is placed at run time need not be at this address then, so its
            // function is no candidate for a fixed target.
            if (context.sections[function.section_index].relocatable) {
                continue;
            }
            candidates.push_back(index);
        }
    }
    // The target lies in the caller's section, but no known function starts there. This is tested
    // before the candidates, so that a function of another section at the same address does not
    // take the call.
    if (in_own_section) {
        return JalTargetKind::NewStatic;
    }
    if (candidates.empty()) {
        return JalTargetKind::NotFound;
    }
    if (candidates.size() == 1) {
        function_index = candidates.front();
        return JalTargetKind::Unique;
    }
    // Several sections have a function at this address, and which one is meant can be told only
    // while the program runs.
    return JalTargetKind::UseLookup;
}

bool recompile_function_custom(const Generator& generator, const Context& context, size_t function_index,
                               std::ostream& output, std::span<std::vector<uint32_t>> static_functions,
                               bool mark_reference_relocs, std::span<const Instruction> decoded) {
    return recompile_function_impl(generator, context, function_index, output, static_functions,
                                   mark_reference_relocs, decoded);
}

bool recompile_function(const Context& context, size_t function_index, std::ostream& output,
                        std::span<std::vector<uint32_t>> static_functions, bool mark_reference_relocs) {
    // A body with words can run on into the code after its last one; a stub returns at once.
    std::optional<uint32_t> end;
    // The end is given to the generator only for a function with a real body.
    if (function_index < context.functions.size()) {
        const Function& function = context.functions[function_index];
        if (!function.stubbed && !function.words.empty()) {
            end = function.vram + 4 * static_cast<uint32_t>(function.words.size());
        }
    }
    CGenerator generator = end ? CGenerator(output, *end, context.trace_mode) : CGenerator(output);
    // No decoded instructions are passed, so a function with words is decoded inside.
    return recompile_function_impl(generator, context, function_index, output, static_functions,
                                   mark_reference_relocs, {});
}

// Register 0 is always zero and gets no prefix: with the register number appended, 4 reads as
// "ctx->r4" while 0 reads as the plain constant "0".
std::string ctx_gpr_prefix(int reg) {
    return reg != 0 ? "ctx->r" : "";
}

} // namespace Crucible
