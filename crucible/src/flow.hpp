// The flow of one function's instructions: which instruction may run right after which. Shared by
// the jump-table analysis and the live generator's word analysis.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "crucible/decoder.hpp"

namespace Crucible {

// An edge of the flow: to the next instruction that runs; after a call nothing is known of the
// registers that calls may change.
struct FlowEdge {
    uint32_t to;
    bool after_call;
};

// An instruction's edges: at most two (a branch and its not-taken way past a likely slot; a delay
// slot's target and the way on).
struct FlowEdges {
    FlowEdge edge[2];
    uint8_t count = 0;
    void push_back(FlowEdge e) { edge[count++] = e; }
    const FlowEdge* begin() const { return edge; }
    const FlowEdge* end() const { return edge + count; }
    bool empty() const { return count == 0; }
};

struct FunctionFlow {
    std::vector<FlowEdges> edges; // per instruction
    // Every way is followed. Not so after a jump through a register (the slot of a `jr` has no
    // edges: its targets are the jump-table analysis's to add, a `jr ra` is taken for a return),
    // after a transfer in a delay slot (taken as the start of its own transfer) or at a jump to
    // itself (the idle loop, which the code generators treat apart).
    bool complete = true;
};

// Whether an instruction transfers control: branches, jumps, `jr`, `jalr`.
bool transfers(const Instruction& instruction);
// Whether a branch skips its delay slot when not taken.
bool likely_branch(InstrId id);

// With `extra_ways`, the slots of likely branches and of `b` have an edge to the instruction after
// them as well, which no way takes (a likely branch skips its slot when not taken; `b` is always
// taken). A slot that a branch or jump of the function lands on has that edge in either case: a
// way that lands there goes on.
FunctionFlow function_flow(std::span<const Instruction> instructions, bool extra_ways = true);

// The index of the instruction at `address`, when it is one of `instructions`.
std::optional<size_t> instruction_index(std::span<const Instruction> instructions, uint32_t address);

} // namespace Crucible
