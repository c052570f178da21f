// Which instruction may run right after which in one function.

#include "flow.hpp"

#include <algorithm>

namespace Crucible {

bool transfers(const Instruction& instruction) {
    InstrId id = instruction.id();
    return instruction.has_target() || id == InstrId::jr || id == InstrId::jalr;
}

bool likely_branch(InstrId id) {
    switch (id) {
    case InstrId::beql: case InstrId::bnel: case InstrId::blezl: case InstrId::bgtzl:
    case InstrId::bltzl: case InstrId::bgezl: case InstrId::bltzall: case InstrId::bgezall:
    case InstrId::bc0fl: case InstrId::bc0tl: case InstrId::bc1fl: case InstrId::bc1tl:
    case InstrId::bc2fl: case InstrId::bc2tl:
        return true;
    default:
        return false;
    }
}

std::optional<size_t> instruction_index(std::span<const Instruction> instructions, uint32_t address) {
    if (instructions.empty()) {
        return std::nullopt;
    }
    uint32_t start = instructions[0].vram();
    if (address < start || (address - start) % 4 != 0 || (address - start) / 4 >= instructions.size()) {
        return std::nullopt;
    }
    return (address - start) / 4;
}

FunctionFlow function_flow(std::span<const Instruction> instructions, bool extra_ways) {
    size_t n = instructions.size();
    FunctionFlow flow;
    flow.edges.resize(n);
    std::vector<FlowEdges>& edges = flow.edges;
    // The delay slots that a branch or jump of the function lands on (few, if any).
    std::vector<size_t> landed_slots;
    for (const Instruction& instruction : instructions) {
        if (instruction.has_target()) {
            std::optional<size_t> target = instruction_index(instructions, instruction.branch_target());
            if (target && *target > 0 && transfers(instructions[*target - 1])) {
                landed_slots.push_back(*target);
            }
        }
    }
    for (size_t i = 0; i < n; i++) {
        const Instruction& instruction = instructions[i];
        if (transfers(instruction)) {
            if (i + 1 >= n || transfers(instructions[i + 1])) {
                flow.complete = false;
            }
            if (instruction.id() == InstrId::j && instruction.branch_target() == instruction.vram()) {
                flow.complete = false;
            }
            if (i + 1 < n) {
                edges[i].push_back({static_cast<uint32_t>(i + 1), false});
            }
            if (likely_branch(instruction.id()) && i + 2 < n) {
                edges[i].push_back({static_cast<uint32_t>(i + 2), false}); // not taken: the slot is skipped
            }
            continue;
        }
        if (i > 0 && transfers(instructions[i - 1])) {
            // A delay slot: where its transfer goes.
            const Instruction& transfer = instructions[i - 1];
            InstrId id = transfer.id();
            if (id == InstrId::jr) {
                if (transfer.rs() != 31) {
                    flow.complete = false;
                }
                continue; // a return, a tail call or a switch
            }
            if (transfer.facts().links || id == InstrId::jal || id == InstrId::jalr) {
                if (i + 1 < n) {
                    edges[i].push_back({static_cast<uint32_t>(i + 1), true});
                }
                continue;
            }
            if (std::optional<size_t> target = instruction_index(instructions, transfer.branch_target())) {
                edges[i].push_back({static_cast<uint32_t>(*target), false});
            }
            // A conditional branch not taken. With extra ways, also after a likely one's slot (which
            // the branch skips then) and after `b`: one more edge than there is keeps some results
            // safe.
            bool conditional = id != InstrId::j && (extra_ways || id != InstrId::b);
            if (conditional && (extra_ways || !likely_branch(id)) && i + 1 < n) {
                edges[i].push_back({static_cast<uint32_t>(i + 1), false});
            }
            continue;
        }
        if (i + 1 < n) {
            edges[i].push_back({static_cast<uint32_t>(i + 1), false});
        }
    }
    // A delay slot that a branch or jump lands on runs there as any other instruction: the next
    // one follows it (a slot that transfers has its own ways).
    for (size_t i : landed_slots) {
        if (i + 1 >= n || transfers(instructions[i]) ||
            std::any_of(edges[i].begin(), edges[i].end(), [&](const FlowEdge& edge) { return edge.to == i + 1; })) {
            continue;
        }
        edges[i].push_back({static_cast<uint32_t>(i + 1), false});
    }
    return flow;
}

} // namespace Crucible
