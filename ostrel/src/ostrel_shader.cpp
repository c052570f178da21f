// Parsing: the module's instructions, the graph of their dependencies and the order a run
// processes them in.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#define SPV_ENABLE_UTILITY_CODE
#include <spirv/unified1/spirv.h>

#include "ostrel.hpp"
#include "ostrel_internal.hpp"

namespace Ostrel {

using namespace detail;

namespace {

// The first header word must equal this value in host byte order. A module stored with the
// opposite byte order fails the comparison, because nothing here swaps words.
constexpr uint32_t SpirvMagic = 0x07230203u;
// A SPIR-V version word holds the major number in bits 16 to 23 and the minor number in bits 8 to
// 15, so 0x10600 admits versions up to 1.6.
constexpr uint32_t MaxVersion = 0x10600u;
constexpr uint32_t HeaderWords = 5;

bool fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Prints to stderr and yields false in every case, so callers can report and bail out in one
// return statement. The format attribute on the declaration lets the compiler check the arguments
// against the format string.
bool fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    return false;
}

// The table is built once, on the first call, and later calls only index it. Supporting an opcode
// above 400 means enlarging the array and raising the limit in the return statement together.
bool isSupported(uint32_t opcode) {
    static const auto table = [] {
        struct Table {
            bool supported[401] = {};
        } t;
        auto range = [&](uint32_t from, uint32_t to) {
            for (uint32_t op = from; op <= to; op++) t.supported[op] = true;
        };
        for (uint32_t op : {1u, 3u, 5u, 6u, 32u, 33u, 46u, 50u, 59u, 61u, 62u, 65u, 71u, 72u, 103u, 106u, 124u, 154u, 155u, 400u}) {
            t.supported[op] = true;
        }
        range(10, 12);
        range(14, 17);
        range(19, 30);
        range(41, 44);
        range(54, 57);
        range(79, 84);
        range(86, 100);
        range(109, 112);
        range(126, 152);
        range(164, 191);
        range(194, 205);
        range(207, 209);
        range(245, 255);
        return t;
    }();
    // The bound is tested first, so an opcode past the table is reported as unsupported instead of
    // being read out of range.
    return opcode <= 400 && table.supported[opcode];
}

// Fewest words an instruction needs for the words read at fixed positions while parsing and
// running; 0 when only the operand walk (which stops at the instruction's end) reads it.
uint32_t minimumWords(uint32_t opcode, const uint32_t *ins, uint32_t wordCount) {
    switch (opcode) {
    case OpDecorate:
        // The decoration kind in word 2 may only be read when that word exists. SpecId carries a
        // literal in word 3 and so needs four words; a two-word OpDecorate gets the answer 3 and
        // is rejected by the caller.
        return (wordCount >= 3 && ins[2] == DecorationSpecId) ? 4 : 3;
    case OpMemberDecorate:
        return 4;
    case OpTypeInt:
        return 4;
    case OpLoopMerge:
        return 3;
    case OpSelectionMerge:
    case OpBranch:
        return 2;
    case OpBranchConditional:
        return 4;
    case OpSwitch:
        return 3;
    case OpBitcast:
    case OpLogicalNot:
    case OpNot:
        return 4;
    case OpSelect:
        return 6;
    case OpIAdd: case OpISub: case OpIMul: case OpUDiv: case OpSDiv:
    case OpLogicalEqual: case OpLogicalNotEqual: case OpLogicalOr: case OpLogicalAnd:
    case OpIEqual: case OpINotEqual: case OpUGreaterThan: case OpSGreaterThan: case OpUGreaterThanEqual:
    case OpSGreaterThanEqual: case OpULessThan: case OpSLessThan: case OpULessThanEqual: case OpSLessThanEqual:
    case OpShiftRightLogical: case OpShiftRightArithmetic: case OpShiftLeftLogical:
    case OpBitwiseOr: case OpBitwiseXor: case OpBitwiseAnd:
        return 5;
    default:
        return 0;
    }
}

} // namespace

// A constructor cannot return the parse result; after a failure the object is left in its cleared
// state.
Shader::Shader(const void *data, size_t size) { parse(data, size); }

void Shader::clear() {
    words = nullptr;
    wordCount = 0;
    instructions.clear();
    instructionInDegrees.clear();
    instructionOutDegrees.clear();
    instructionOrder.clear();
    results.clear();
    specializations.clear();
    decorations.clear();
    phis.clear();
    listNodes.clear();
    blocks.clear();
    entryBlocks.clear();
    labelBlocks.clear();
    defaultSwitchOpConstantInt = None;
    hasSwitch = false;
}

// The words are not copied: the shader keeps pointing into the caller's buffer, which must stay
// alive and unchanged for as long as the shader is used. Any earlier module is dropped first, and
// a failure at any stage clears whatever was half built.
bool Shader::parse(const void *data, size_t size) {
    clear();
    if (size < HeaderWords * 4 || data == nullptr) return fail("Not enough words in SPIR-V.\n");
    if (reinterpret_cast<uintptr_t>(data) % alignof(uint32_t) != 0) return fail("SPIR-V words must be 4-byte aligned.\n");
    words = static_cast<const uint32_t *>(data);
    // Division rounds down, so a trailing partial word is ignored: 23 bytes count as 5 words.
    wordCount = size / 4;
    // The order matters. parseWords records where every id is defined, process needs that to
    // resolve ids used before their definition, and sort needs the complete set of edges that
    // process adds.
    if (parseWords() && process() && sort()) return true;
    clear();
    return false;
}

// The binary search relies on process having left the list sorted by specId with no duplicates.
// The result is null for an unknown id; otherwise it points into the vector and is invalidated by
// the next parse or clear.
const Specialization *Shader::findSpecialization(uint32_t specId) const {
    auto it = std::lower_bound(specializations.begin(), specializations.end(), specId,
                               [](const Specialization &s, uint32_t id) { return s.specId < id; });
    return (it != specializations.end() && it->specId == specId) ? &*it : nullptr;
}

// Each instruction's outgoing edges form a linked list threaded through the shared listNodes
// vector and ended by None. New nodes go in at the head, so adding 5 to 7 and then 5 to 9 is
// walked as 9, 7. Repeated edges are kept: an instruction using the same id twice gets two.
void Shader::addEdge(uint32_t from, uint32_t to) {
    listNodes.push_back({to, instructions[from].adjacentListIndex});
    instructions[from].adjacentListIndex = uint32_t(listNodes.size() - 1);
}

bool Shader::parseWords() {
    if (words[0] != SpirvMagic) return fail("Invalid SPIR-V Magic Number on header.\n");
    if (words[1] > MaxVersion) {
        return fail("SPIR-V Version is too new for the library. Max version for the library is 0x%X.\n", MaxVersion);
    }
    const uint32_t bound = words[3];
    if (bound > MaxIdBound) return fail("SPIR-V Parsing error. Id bound %u is above the limit of %u.\n", bound, MaxIdBound);
    // Word positions and instruction indices are stored as uint32_t with None as the "no entry"
    // marker, so the module must be short enough that no real index can reach None.
    if (wordCount >= None) return fail("SPIR-V Parsing error. The module has too many words.\n");

    // Only a guess for reserving memory, capped by the module's real size so that a large declared
    // bound does not inflate it. The vectors still grow if there are more instructions than ids.
    const size_t expected = std::min<size_t>(bound, wordCount);
    instructions.reserve(expected);
    listNodes.reserve(expected);
    results.assign(bound, Result{None});
    bool functionStarted = false, blockOpen = false;
    for (size_t pos = HeaderWords; pos < wordCount;) {
        const uint32_t word = words[pos];
        const uint32_t count = wordCountOf(word);
        const uint32_t opcode = opcodeOf(word);
        // A zero count would leave pos where it is and the loop would never end.
        if (count == 0) return fail("SPIR-V Parsing error. Instruction at word %zu has a word count of 0.\n", pos);
        // Comparing with the remaining words avoids adding count to pos; the subtraction cannot
        // wrap because the loop condition keeps pos below wordCount.
        if (count > wordCount - pos) return fail("SPIR-V Parsing error. Instruction at word %zu runs past the end of the module.\n", pos);
        bool hasResult = false, hasResultType = false;
        SpvHasResultAndType(SpvOp(opcode), &hasResult, &hasResultType);
        const uint32_t index = uint32_t(instructions.size());
        if (hasResult) {
            // When there is a result type it occupies word 1 and pushes the result id to word 2.
            // OpTypeInt therefore has its id in word 1, OpConstant in word 2.
            const uint32_t resultWord = hasResultType ? 2 : 1;
            if (count <= resultWord) return fail("SPIR-V Parsing error. %s at word %zu has too few words.\n", SpvOpName(opcode), pos);
            const uint32_t id = words[pos + resultWord];
            if (id >= bound) return fail("SPIR-V Parsing error. Invalid Result ID: %u.\n", id);
            results[id].instructionIndex = index;
        }
        if (opcode == OpDecorate || opcode == OpMemberDecorate) decorations.push_back({index});
        if (opcode == OpPhi) phis.push_back({index});
        // Closes a block that had no terminator before the next label or the function's end. Its
        // last instruction is the one just before the current one.
        if (blockOpen && (opcode == OpLabel || opcode == OpFunctionEnd)) {
            blocks.back().endIndex = index - 1;
            blockOpen = false;
        }
        if (opcode == OpFunction) {
            functionStarted = true;
        } else if (opcode == OpLabel) {
            // Only the first label after an OpFunction starts an entry block; clearing the flag
            // keeps the function's other labels out of the list.
            if (functionStarted) entryBlocks.push_back(uint32_t(blocks.size()));
            functionStarted = false;
            // labelBlocks is indexed by instruction, not by id. Growing it to this label fills the
            // skipped non-label instructions with None.
            labelBlocks.resize(index + 1, None);
            labelBlocks[index] = uint32_t(blocks.size());
            blocks.push_back({index, index});
            blockOpen = true;
        } else if (blockOpen && isTerminator(opcode)) {
            blocks.back().endIndex = index;
            blockOpen = false;
        }
        // Appended after the block bookkeeping, so that index equals this instruction's position
        // throughout the iteration. None marks an empty edge list.
        instructions.push_back({uint32_t(pos), None});
        pos += count;
    }
    if (blockOpen) blocks.back().endIndex = uint32_t(instructions.size() - 1);
    // Covers the instructions after the last label, so any instruction index is a valid subscript.
    labelBlocks.resize(instructions.size(), None);
    return true;
}

// Edges run from what must be processed first to what depends on it: from a type or operand
// definition to its user, from a branch or merge to its target labels, and from a phi's parent
// labels to the phi.
bool Shader::process() {
    const uint32_t bound = uint32_t(results.size());
    // The instruction defining `id` when it is an OpLabel, None otherwise.
    auto labelIndex = [&](uint32_t id) {
        if (id >= bound || results[id].instructionIndex == None) return None;
        const uint32_t index = results[id].instructionIndex;
        return opcodeOf(words[instructions[index].wordIndex]) == OpLabel ? index : None;
    };
    for (uint32_t i = 0; i < uint32_t(instructions.size()); i++) {
        const uint32_t *ins = words + instructions[i].wordIndex;
        const uint32_t count = wordCountOf(ins[0]);
        const uint32_t opcode = opcodeOf(ins[0]);
        if (!isSupported(opcode)) return fail("%s is not supported yet.\n", SpvOpName(opcode));
        // Past the first three words, OpPhi holds value and parent pairs and OpSwitch literal and
        // label pairs, so the rest must be even: 7 words make two pairs, 6 are rejected. The
        // subtraction cannot wrap, as minimumWords rejects a shorter OpSwitch first and parseWords
        // already required three words of OpPhi.
        if (count < minimumWords(opcode, ins, count) || ((opcode == OpSwitch || opcode == OpPhi) && (count - 3) % 2 != 0)) {
            return fail("SPIR-V Parsing error. %s at word %u has too few words.\n", SpvOpName(opcode), instructions[i].wordIndex);
        }

        bool hasResult = false, hasResultType = false;
        SpvHasResultAndType(SpvOp(opcode), &hasResult, &hasResultType);
        if (hasResultType) {
            const uint32_t typeId = ins[1];
            if (typeId >= bound) return fail("SPIR-V Parsing error. Invalid Type ID: %u.\n", typeId);
            const uint32_t typeIndex = results[typeId].instructionIndex;
            if (typeIndex == None) return fail("SPIR-V Parsing error. Result %u is not valid.\n", typeId);
            addEdge(typeIndex, i);
            // Remembers the result id, not the instruction index, of the first OpConstant whose
            // type is an OpTypeInt.
            if (opcode == OpConstant && defaultSwitchOpConstantInt == None &&
                opcodeOf(words[instructions[typeIndex].wordIndex]) == OpTypeInt) {
                defaultSwitchOpConstantInt = ins[2];
            }
        }

        bool operandsValid = forEachIdOperand(ins, count, [&](uint32_t pos) {
            const uint32_t id = ins[pos];
            if (id >= bound) return fail("SPIR-V Parsing error. Invalid Operand ID: %u.\n", id);
            const uint32_t from = results[id].instructionIndex;
            if (from == None) return fail("SPIR-V Parsing error. Result %u is not valid.\n", id);
            addEdge(from, i);
            return true;
        });
        if (!operandsValid) return false;

        auto labelEdge = [&](uint32_t id) {
            const uint32_t to = labelIndex(id);
            if (to == None) return fail("SPIR-V Parsing error. Invalid Operand ID: %u.\n", id);
            addEdge(i, to);
            return true;
        };
        switch (opcode) {
        case OpPhi:
            // Parent labels sit at words 4, 6 and so on, each after its value. Unlike the branch
            // cases below, the edge leads from the label to this instruction, so the phi comes
            // after all its parents.
            for (uint32_t pos = 4; pos < count; pos += 2) {
                const uint32_t parent = labelIndex(ins[pos]);
                if (parent == None) return fail("SPIR-V Parsing error. Invalid Parent ID: %u.\n", ins[pos]);
                addEdge(parent, i);
            }
            break;
        case OpLoopMerge:
            if (!labelEdge(ins[1]) || !labelEdge(ins[2])) return false;
            break;
        case OpSelectionMerge:
        case OpBranch:
            if (!labelEdge(ins[1])) return false;
            break;
        case OpBranchConditional:
            if (!labelEdge(ins[2]) || !labelEdge(ins[3])) return false;
            break;
        case OpSwitch:
            hasSwitch = true;
            if (!labelEdge(ins[2])) return false;
            // Words 3, 5 and so on are case literals; the labels are at 4, 6 and so on, after the
            // default label in word 2.
            for (uint32_t pos = 4; pos < count; pos += 2) {
                if (!labelEdge(ins[pos])) return false;
            }
            break;
        case OpDecorate:
            if (ins[2] == DecorationSpecId) {
                // The target was checked as an id operand above.
                specializations.push_back({ins[3], results[ins[1]].instructionIndex, i});
            }
            break;
        default:
            break;
        }
    }
    // Tested after the whole pass, so the result does not depend on where the constant stands
    // relative to the switch.
    if (hasSwitch && defaultSwitchOpConstantInt == None) {
        return fail("Unable to find an OpConstantInt to use as replacement for switches. Adding this instruction automatically is not supported yet.\n");
    }

    // One entry per SpecId; a later decoration of the same SpecId replaces an earlier one.
    std::stable_sort(specializations.begin(), specializations.end(),
                     [](const Specialization &a, const Specialization &b) { return a.specId < b.specId; });
    // Compacts in place, with kept as the length of the finished prefix. SpecIds 3, 3, 7 become
    // the second 3 and then 7, with kept at 2.
    size_t kept = 0;
    for (size_t i = 0; i < specializations.size(); i++) {
        if (kept > 0 && specializations[kept - 1].specId == specializations[i].specId) {
            specializations[kept - 1] = specializations[i];
        } else {
            specializations[kept++] = specializations[i];
        }
    }
    specializations.resize(kept);
    return true;
}

// Produces the final order in two steps: a topological sort that also detects cycles, then a
// regrouping by dependency depth.
bool Shader::sort() {
    const uint32_t n = uint32_t(instructions.size());
    instructionInDegrees.assign(n, 0);
    instructionOutDegrees.assign(n, 0);
    for (uint32_t i = 0; i < n; i++) {
        for (uint32_t node = instructions[i].adjacentListIndex; node != None; node = listNodes[node].nextListIndex) {
            instructionOutDegrees[i]++;
            // Repeated edges are counted each time, which matches the loop below, where each one
            // is also subtracted separately.
            instructionInDegrees[listNodes[node].instructionIndex]++;
        }
    }

    // Kahn's algorithm with a LIFO stack.
    std::vector<uint32_t> degrees = instructionInDegrees;
    std::vector<uint32_t> stack;
    for (uint32_t i = 0; i < n; i++) {
        if (degrees[i] == 0) stack.push_back(i);
    }
    instructionOrder.clear();
    instructionOrder.reserve(n);
    while (!stack.empty()) {
        const uint32_t i = stack.back();
        stack.pop_back();
        instructionOrder.push_back(i);
        for (uint32_t node = instructions[i].adjacentListIndex; node != None; node = listNodes[node].nextListIndex) {
            const uint32_t target = listNodes[node].instructionIndex;
            if (--degrees[target] == 0) stack.push_back(target);
        }
    }
    // Instructions on a cycle, and those that depend on them, never reach degree zero and are
    // missing from the order. A loop causes this when a phi feeds the condition of the branch that
    // leads to one of the phi's own parent labels.
    if (instructionOrder.size() < n) {
        return fail("Sorting shader failed, possibly due to a cyclic dependency in the instruction graph (possibly from loop operations).\n");
    }

    // Levels: every instruction lies one level past the deepest instruction it depends on.
    std::vector<uint32_t> levels(n, 0);
    // Walking in topological order guarantees that levels[i] is final before it is passed on. With
    // edges 0 to 2, 1 to 2, 2 to 3 and 0 to 3, the levels are 0, 0, 1 and 2.
    for (uint32_t i : instructionOrder) {
        for (uint32_t node = instructions[i].adjacentListIndex; node != None; node = listNodes[node].nextListIndex) {
            uint32_t &level = levels[listNodes[node].instructionIndex];
            level = std::max(level, levels[i] + 1);
        }
    }
    std::vector<InstructionSort> sorted(n);
    for (uint32_t i = 0; i < n; i++) sorted[i] = {i, levels[i]};
    // Each edge leads to a strictly higher level, so ordering by level still respects all
    // dependencies. The instruction index breaks ties, which makes the order independent of the
    // stack order above and of std::sort not being stable.
    std::sort(sorted.begin(), sorted.end(), [](const InstructionSort &a, const InstructionSort &b) {
        return a.level != b.level ? a.level < b.level : a.instructionIndex < b.instructionIndex;
    });
    for (uint32_t i = 0; i < n; i++) instructionOrder[i] = sorted[i].instructionIndex;
    return true;
}

} // namespace Ostrel
