// The translation driver: turns one function of a Context into code through a Generator.
//
// The driver decodes the function's words, finds its jump tables and walks the instructions in
// address order. MIPS control transfers have a delay slot, which runs once on every path out of
// the transfer (on the taken path only, for a branch-likely). The slot is translated in place:
// in front of a jump, call or return, and in front of a conditional branch too when it changes
// nothing the condition reads; otherwise inside the branch's taken side. The walk then leaves the
// slot out, unless a path still needs it there: the fall-through side of a branch whose slot runs
// inside the taken side, or a branch that lands on the slot. Three kinds of labels keep such a
// second copy consistent:
//   "L_{:08X}"  the guest address of a branch target;
//   "skip_{}"   lets the not-taken side of a branch-likely jump over the linear slot copy;
//   "after_{}"  lets a call jump over the linear slot copy when it returns.
// The "skip_" and "after_" numbers count from 0 in each function.
//
// A left and a right unaligned load or store that are proven to make one access
// (unaligned_pairs.hpp) reach the generator as one operation, at the first of the two; the
// other does nothing.
//
// Besides the generator's calls, the driver writes indentation, blank lines and text hooks to a
// text stream; for C text that is part of the output, live callers discard it.
//
// Failures print one line to standard error and return false; the driver keeps no state between
// calls and may run on several threads, each with its own generator and stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "crucible/context.hpp"
#include "crucible/generator.hpp"

namespace Crucible {

// How a call to a guest address is made.
enum class JalTargetKind : int32_t {
    NotFound = 0,
    Unique = 1,    // a function of the context, by index
    NewStatic = 2, // an unlisted function inside the caller's section: "static_{}_{:08X}"
    UseLookup = 3, // the run-time lookup of the address
};

// Classifies a call from a function of section `section_index` to `target`. On Unique,
// `function_index` receives the callee.
JalTargetKind resolve_jal(const Context& context, size_t section_index, uint32_t target,
                          size_t& function_index);

// Translates function `function_index` through `generator`. `static_functions` holds one list per
// section of the context; a call that creates a static function appends its address to the list
// of the caller's section (it may be empty: the addresses are then not collected).
// `mark_reference_relocs` marks relocations against reference symbols in the instruction context.
// `decoded`, when given, holds the function's words decoded already (one instruction per word).
bool recompile_function_custom(const Generator& generator, const Context& context,
                               size_t function_index, std::ostream& output,
                               std::span<std::vector<uint32_t>> static_functions,
                               bool mark_reference_relocs, std::span<const Instruction> decoded = {});

// The same, printing C text to `output`.
bool recompile_function(const Context& context, size_t function_index, std::ostream& output,
                        std::span<std::vector<uint32_t>> static_functions, bool mark_reference_relocs);

// Prefix of a general register in C text: "ctx->r", or nothing for register 0.
std::string ctx_gpr_prefix(int reg);

} // namespace Crucible
