// Jump-table analysis: finds the tables through which a function's `switch` code jumps, so that
// the translation can turn each such `jr` into a switch over the table's targets.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "crucible/context.hpp"
#include "crucible/decoder.hpp"

namespace Crucible {

struct JumpTable {
    uint32_t address;               // guest address of the table
    uint32_t index_reg;             // register holding the byte offset into the table
    uint32_t rom_address;           // ROM offset of the table
    uint32_t load_site;             // the `lw` that loads the entry
    uint32_t add_site;              // the `addu` that adds the offset
    uint32_t jump_site;             // the `jr`
    uint16_t section_index;         // section holding the table
    std::optional<uint32_t> got_slot; // gp-relative offset of the GOT entry of a GOT-relative table
    std::vector<uint32_t> targets;  // the entries as guest addresses, in table order
};

struct FunctionStats {
    std::vector<JumpTable> tables; // ascending address order after the analysis
};

// What is known about how the value of one register or one stack word was built. All fields
// zero: nothing.
struct RegState {
    uint32_t upper;          // value loaded by `lui`
    uint32_t lower;          // sign-extended immediate added by `addiu`
    uint32_t add_site;       // the `addu` that added an index register
    uint8_t index_reg;       // the register that `addu` added
    uint32_t got_slot;       // gp-relative offset of the GOT entry the value came from
    bool has_upper;
    bool has_lower;
    bool has_index;
    bool from_got;
    uint32_t load_site;      // the `lw` that loaded a table entry
    uint32_t load_add_site;
    uint32_t table_address;  // for a GOT table: the low offset only
    uint8_t load_index_reg;
    bool is_table_entry;
    bool is_got_table_entry;
};

using RegisterStates = std::array<RegState, 32>;

// Updates the register and stack-word states for one instruction and records a table at a `jr`
// through a table entry. False (after a message on standard error) for a stack access at a
// negative or unaligned offset.
bool analyze_instruction(const Instruction& instr, FunctionStats& stats, RegisterStates& reg_states,
                         std::vector<RegState>& stack_slots, bool section_has_got);

// Finds the jump tables of a function from its decoded instructions and reads their targets from
// the context's ROM image. False after printing the reason.
bool analyze_function(const Context& context, const Function& function,
                      std::span<const Instruction> instructions, FunctionStats& stats);

} // namespace Crucible
