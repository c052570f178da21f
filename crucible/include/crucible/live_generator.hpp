// The live generator: translates MIPS functions into native code in executable memory.
//
// One generator serves one build. Construct it with the number of functions of the context and
// the build's inputs, translate each function with recompile_function_live, then call finish once;
// the output owns the code and must outlive every thread that may run it.
//
// Every function becomes a native function with the game-function signature. Inside it, the guest
// memory base plus 0x80000000 stays in a saved register, so that a sign-extended KSEG0 address
// held in a general register is added to it directly; hi, lo and the FPU condition bit live in
// saved registers too and are not stored in the context. The code is reentrant: any number of
// threads may run it at once, each with its own context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "crucible/generator.hpp"
#include "crucible/live_build.hpp"

namespace Crucible {

namespace live {
class Emitter;
}

struct LiveGeneratorContext;

class LiveGenerator final : public Generator {
public:
    LiveGenerator(size_t num_functions, const LiveGeneratorInputs& inputs);
    ~LiveGenerator();
    LiveGenerator(const LiveGenerator&) = delete;
    LiveGenerator& operator=(const LiveGenerator&) = delete;

    // Lays out the code of every translated function. Not good when an operation could not be
    // translated, a function that was called was never started, or no memory was left.
    LiveGeneratorOutput finish();

    void process_binary_op(const BinaryOp& op, const InstructionContext& ctx) const override;
    void process_unary_op(const UnaryOp& op, const InstructionContext& ctx) const override;
    void process_store_op(const StoreOp& op, const InstructionContext& ctx) const override;
    void emit_function_start(const std::string& function_name, size_t function_index) const override;
    void emit_function_end() const override;
    void emit_function_call_lookup(uint32_t address) const override;
    void emit_function_call_by_register(int reg) const override;
    void emit_keep_jump_target(int reg) const override;
    void emit_function_call_reference_symbol(const Context& context, uint16_t section_index, size_t symbol_index,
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
    friend bool recompile_function_live(LiveGenerator& generator, const Context& context, size_t function_index,
                                        std::ostream& output, std::span<std::vector<uint32_t>> static_functions,
                                        bool mark_reference_relocs);

    void emit_switch_by_target(const Context& context, const JumpTable& table, int reg) const;

    LiveGeneratorInputs inputs;
    std::unique_ptr<live::Emitter> compiler;
    std::unique_ptr<LiveGeneratorContext> context;
    mutable bool errored = false;
};

// Translates one function of `context` with the live generator; false when it could not be
// translated (the reason is printed). The text output receives the driver's own text.
bool recompile_function_live(LiveGenerator& generator, const Context& context, size_t function_index,
                             std::ostream& output, std::span<std::vector<uint32_t>> static_functions,
                             bool mark_reference_relocs);

} // namespace Crucible
