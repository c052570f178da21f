// The code-emission interface between the translation driver and its back ends.
//
// The driver walks the MIPS instructions of one function and describes each one to a Generator:
// labels, gotos, conditions, calls, returns, switches, runtime traps and the table-driven
// arithmetic, memory and float operations. One back end emits native code, the other C text;
// both implement every operation once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "crucible/context.hpp"
#include "crucible/decoder.hpp"
#include "crucible/instruction_tables.hpp"

namespace Crucible {

struct JumpTable;

// The register number that names, for emit_switch and emit_function_call_by_register, the value
// kept by emit_keep_jump_target.
inline constexpr int kept_jump_target = 32;

// The fields of one instruction, filled by the driver before every table operation.
struct InstructionContext {
    int32_t rd;
    int32_t rs;
    int32_t rt;
    int32_t sa;
    int32_t fd;
    int32_t fs;
    int32_t ft;
    int32_t cop1_cs; // FPU control register field
    uint16_t imm16;
    // The relocation's target lies in the reference program: its address comes from the
    // reference section table rather than the local one.
    bool reloc_tag_as_reference;
    RelocType reloc_type;                 // R_MIPS_NONE when the instruction has none
    uint32_t reloc_section_index;         // section of the relocation's target
    uint32_t reloc_target_section_offset; // offset of the target in that section
};

// Every operation is const: an emitter keeps its mutable state behind pointers. The interface is
// never deleted through a base pointer, so its destructor is protected and not virtual.
class Generator {
public:
    // Table-driven operations (see instruction_tables.hpp).
    virtual void process_binary_op(const BinaryOp& op, const InstructionContext& ctx) const = 0;
    virtual void process_unary_op(const UnaryOp& op, const InstructionContext& ctx) const = 0;
    virtual void process_store_op(const StoreOp& op, const InstructionContext& ctx) const = 0;

    virtual void emit_function_start(const std::string& function_name, size_t function_index) const = 0;
    virtual void emit_function_end() const = 0;

    // Calls: through the run-time lookup of a fixed guest address, through the guest address held
    // in a general register, to a symbol of another program, to a function of this build, and to
    // a function known only by its name.
    virtual void emit_function_call_lookup(uint32_t address) const = 0;
    virtual void emit_function_call_by_register(int reg) const = 0;
    // Keeps the value of general register `reg` for a jump or call through it whose delay slot,
    // run first, writes the register: the jump goes to the value read before the slot, through
    // the register `kept_jump_target`.
    virtual void emit_keep_jump_target(int reg) const = 0;
    virtual void emit_function_call_reference_symbol(const Context& context, uint16_t section_index,
                                                     size_t symbol_index,
                                                     uint32_t target_section_offset) const = 0;
    virtual void emit_function_call(const Context& context, size_t function_index) const = 0;
    virtual void emit_named_function_call(const std::string& function_name) const = 0;

    virtual void emit_goto(const std::string& label) const = 0;
    virtual void emit_label(const std::string& label) const = 0;

    // Keeps a jump table's offset register, at the addition that forms the entry's address, in the
    // table's variable (C text only; emit_jtbl_addend_variable declares it).
    virtual void emit_jtbl_addend_declaration(const JumpTable& table, int reg) const = 0;

    // Opens the block run when the branch is taken; emit_branch_close ends it.
    virtual void emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) const = 0;
    virtual void emit_branch_close() const = 0;

    // Dispatch through a jump table on a register's value. The cases, the out-of-range branch and
    // the close only matter to C text. A case's value is the entry's index in the table, or, for a
    // dispatch by target, the target's offset in the function's section.
    virtual void emit_switch(const Context& context, const JumpTable& table, int reg) const = 0;
    virtual void emit_case(uint32_t case_value, const std::string& target_label) const = 0;
    virtual void emit_switch_error(uint32_t instr_vram, uint32_t table_vram) const = 0;
    virtual void emit_switch_close() const = 0;

    virtual void emit_return(const Context& context, size_t function_index) const = 0;

    // Float-mode and NaN checks placed before the operations they guard (C text only).
    virtual void emit_check_fr(int fpr) const = 0;
    virtual void emit_check_nan(int fpr, bool is_double) const = 0;

    virtual void emit_cop0_status_read(int reg) const = 0;
    virtual void emit_cop0_status_write(int reg) const = 0;
    virtual void emit_cop1_cs_read(int reg) const = 0;
    virtual void emit_cop1_cs_write(int reg) const = 0;

    // Multiply or divide of two general registers into hi and lo.
    virtual void emit_muldiv(InstrId instr_id, int reg1, int reg2) const = 0;

    virtual void emit_syscall(uint32_t instr_vram) const = 0;
    virtual void emit_do_break(uint32_t instr_vram) const = 0;
    // The guest's idle endless loop.
    virtual void emit_pause_self() const = 0;
    virtual void emit_trigger_event(uint32_t event_index) const = 0;
    virtual void emit_comment(const std::string& comment) const = 0;

    // Declares a jump table's offset variable at the function's start, before any label (C text
    // only): the addition that sets it can lie below the jump in the code's order, reached by a
    // branch back, or inside a block that the jump is not in.
    virtual void emit_jtbl_addend_variable(const JumpTable& table) const = 0;

protected:
    Generator() = default;
    Generator(const Generator&) = default;
    Generator& operator=(const Generator&) = default;
    ~Generator() = default;
};

} // namespace Crucible
