// Jump-table analysis: finds the tables through which a function's `switch` code jumps, so that
// the translation can turn each such `jr` (also a `jr ra` whose ra holds a loaded entry) into a
// switch over the table's targets.
#pragma once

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
    // The register holds an entry of one of several tables (or loaded by one of several `lw`s,
    // or from a fixed address), or a constant address without a table: the dispatch compares the address jumped to with `targets`, the entries of all those
    // tables, each once; the loads stay loads and `index_reg`, `load_site`, `add_site` say
    // nothing. Anything else jumped to is an index out of range.
    bool by_target = false;
    // By target, and on some ways in the register holds something else: an address that is no
    // target is jumped to as through any other register (a tail call), not an index out of range.
    bool calls_otherwise = false;
    uint16_t code_section_index = 0; // section of the function, which holds the targets
};

struct FunctionStats {
    // Ascending address order; dispatches through one table have a record each.
    std::vector<JumpTable> tables;
    // The `jr ra` (by address) whose delay slot writes ra while ra may hold something else than
    // the address the function returns to: each jumps to the value ra held before its slot, as
    // through any other register, instead of returning.
    std::vector<uint32_t> ra_jumps;
};

// Finds the jump tables of a function from its decoded instructions and reads their targets from
// the context's ROM image; a jump through a register that holds a constant address inside the
// function is a dispatch to it (by target, without a table), as is one through a word loaded from
// a fixed address that holds such an address. The analysis follows the function's flow: what a register holds at a
// `jr` is what it holds on every way into it (an entry of one of several tables when the ways
// bring different ones; on some ways only, a dispatch that makes any other address a tail call).
// False after printing the reason (when `report`): among others, a `jr ra` whose register holds a
// table entry on some ways in only, which is neither surely a switch nor surely a return.
bool analyze_function(const Context& context, const Function& function,
                      std::span<const Instruction> instructions, FunctionStats& stats, bool report = true);

} // namespace Crucible
