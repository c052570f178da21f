// A Generator that writes C text.
//
// Each translated function becomes
//     KILN_FUNC void name(uint8_t* rdram, kiln_context* ctx) { ... }
// whose statements name macros and helpers of a runtime header that the text is compiled against
// (memory access in the guest byte order, ADD32, the unaligned load and store helpers, the
// relocation macros, LOOKUP_FUNC, CHECK_FR, NAN_CHECK, the trace macros) and the runtime traps.
// They mean what the native back end's code does: the guest memory base is `rdram`, hi, lo and
// the FPU condition live in the function's locals `hi`, `lo` and `c1cs`, and the context's hi
// word, which they leave alone, keeps a jump's target across its delay slot.
//
// A body that can run on past its last word (as the console runs on into the code that follows)
// ends by calling that code through LOOKUP_FUNC and returning, when the generator is told where
// the function ends.
//
// Writes to general register 0 produce no text. A relocation other than R_MIPS_HI16 or
// R_MIPS_LO16 on an immediate, or an unknown store type, throws std::runtime_error.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "crucible/generator.hpp"

namespace Crucible {

class CGenerator final : private Generator {
public:
    explicit CGenerator(std::ostream& output) : output_(output) {}
    // `end` is the guest address after the function's last word; `traced` marks trace mode.
    CGenerator(std::ostream& output, uint32_t end, bool traced) : output_(output), end_(end), traced_(traced) {}

    void process_binary_op(const BinaryOp& op, const InstructionContext& ctx) const override;
    void process_unary_op(const UnaryOp& op, const InstructionContext& ctx) const override;
    void process_store_op(const StoreOp& op, const InstructionContext& ctx) const override;
    void emit_function_start(const std::string& function_name, size_t function_index) const override;
    void emit_function_end() const override;
    void emit_function_call_lookup(uint32_t address) const override;
    void emit_function_call_by_register(int reg) const override;
    void emit_keep_jump_target(int reg) const override;
    void emit_function_call_reference_symbol(const Context& context, uint16_t section_index,
                                             size_t symbol_index,
                                             uint32_t target_section_offset) const override;
    void emit_function_call(const Context& context, size_t function_index) const override;
    void emit_named_function_call(const std::string& function_name) const override;
    void emit_goto(const std::string& label) const override;
    void emit_label(const std::string& label) const override;
    void emit_jtbl_addend_declaration(const JumpTable& table, int reg) const override;
    void emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) const override;
    void emit_branch_close() const override;
    void emit_switch(const Context& context, const JumpTable& table, int reg) const override;
    void emit_case(uint32_t case_value, const std::string& target_label) const override;
    void emit_switch_error(uint32_t instr_vram, uint32_t table_vram) const override;
    void emit_switch_close() const override;
    void emit_return(const Context& context, size_t function_index) const override;
    void emit_check_fr(int fpr) const override;
    void emit_check_nan(int fpr, bool is_double) const override;
    void emit_cop0_status_read(int reg) const override;
    void emit_cop0_status_write(int reg) const override;
    void emit_cop1_cs_read(int reg) const override;
    void emit_cop1_cs_write(int reg) const override;
    void emit_muldiv(InstrId instr_id, int reg1, int reg2) const override;
    void emit_syscall(uint32_t instr_vram) const override;
    void emit_do_break(uint32_t instr_vram) const override;
    void emit_pause_self() const override;
    void emit_trigger_event(uint32_t event_index) const override;
    void emit_comment(const std::string& comment) const override;
    void emit_jtbl_addend_variable(const JumpTable& table) const override;

private:
    // Whether the next statement can run: false after a return or a goto at the body's top level,
    // true again at a label. Statements inside an `if` or a `switch` leave it alone.
    void top_level_exit() const;

    std::ostream& output_;
    std::optional<uint32_t> end_;
    bool traced_ = false;
    mutable int depth_ = 0;
    mutable bool reachable_ = true;
};

} // namespace Crucible
