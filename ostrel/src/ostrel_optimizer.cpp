// Specialization of a parsed module: constants patched, then (with OptionOptimize) one walk in
// dependency order that folds constant results, turns branches and switches on constants into
// plain branches, and removes what thereby became dead; phis are compacted and the surviving
// instructions written out.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#define SPV_ENABLE_UTILITY_CODE
#include <spirv/unified1/spirv.h>

#include "ostrel.hpp"
#include "ostrel_internal.hpp"

namespace Ostrel {

using namespace detail;

namespace {

bool fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
bool fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    return false;
}

struct ResultShape {
    bool hasResult[401] = {};
    bool hasResultType[401] = {};
};

const ResultShape &resultShape() {
    static const ResultShape shape = [] {
        ResultShape s;
        for (uint32_t op = 0; op <= 400; op++) SpvHasResultAndType(SpvOp(op), &s.hasResult[op], &s.hasResultType[op]);
        return s;
    }();
    return shape;
}

// Working state of a run, kept per thread and reused by the next run on the same thread.
struct Scratch {
    std::vector<uint32_t> words;
    std::vector<uint32_t> instructionInDegrees;
    std::vector<uint32_t> instructionOutDegrees;
    std::vector<Resolution> resolutions;
    std::vector<uint32_t> resultStack;
    std::vector<uint32_t> labelStack;
    std::vector<uint32_t> blockStates;
    std::vector<uint32_t> unsolved;
};

thread_local Scratch scratch;

struct OptimizerContext {
    const Shader &shader;
    uint32_t *words;
    std::vector<uint32_t> &inDegrees;
    std::vector<uint32_t> &outDegrees;
    std::vector<Resolution> &resolutions;
    std::vector<uint32_t> &resultStack;
    std::vector<uint32_t> &labelStack;
    std::vector<uint32_t> &blockStates;
    // Pairs of (instruction, operand id): operands whose definition went with a dead block before
    // they were resolved. Only a use that is itself left in dead code may keep such an operand.
    std::vector<uint32_t> &unsolved;
    Options options;
    // Whether a branch or a switch was resolved, which can leave blocks without a way in.
    bool folded = false;

    uint32_t *at(uint32_t instruction) const { return words + shader.instructions[instruction].wordIndex; }
    bool removed(uint32_t instruction) const { return *at(instruction) == RemovedWord; }
    uint32_t indexOf(uint32_t id) const { return shader.results[id].instructionIndex; }

    void remove(uint32_t instruction) {
        uint32_t *ins = at(instruction);
        const uint32_t count = wordCountOf(ins[0]);
        std::fill(ins, ins + count, RemovedWord);
    }

    // Whether an instruction with a result also writes memory: a call (through its pointer
    // arguments or to variables it reaches), and Modf and Frexp of GLSL.std.450, which write
    // through their pointer operand.
    bool writesMemory(const uint32_t *ins, uint32_t opcode) const {
        if (opcode == OpFunctionCall) return true;
        if (opcode != OpExtInst || wordCountOf(ins[0]) < 5 || (ins[4] != GLSLstd450Modf && ins[4] != GLSLstd450Frexp)) return false;
        const uint32_t *set = shader.words + shader.instructions[indexOf(ins[3])].wordIndex;
        static constexpr char Name[] = "GLSL.std.450";
        return opcodeOf(set[0]) == OpExtInstImport && wordCountOf(set[0]) >= 2 + sizeof(Name) / 4 + 1 &&
               std::memcmp(set + 2, Name, sizeof(Name)) == 0;
    }

    // Counts down one use of each id on the result stack; a result left without uses is removed
    // and its own operands counted down in turn. Result types are not counted.
    void reduceResults() {
        while (!resultStack.empty()) {
            const uint32_t id = resultStack.back();
            resultStack.pop_back();
            const uint32_t index = indexOf(id);
            if (removed(index) || outDegrees[index] == 0) continue;
            if (--outDegrees[index] > 0) continue;
            uint32_t *ins = at(index);
            // A function whose calls all went stays whole: its header and parameters frame a body
            // that is not removed with them. What writes memory stays for its writes.
            const uint32_t opcode = opcodeOf(ins[0]);
            if (opcode == OpFunction || opcode == OpFunctionParameter || writesMemory(ins, opcode)) continue;
            forEachIdOperand(ins, wordCountOf(ins[0]), [&](uint32_t pos) {
                resultStack.push_back(ins[pos]);
                return true;
            });
            remove(index);
        }
    }

    // Counts down one incoming edge of each label on the label stack; a block left without any is
    // removed up to its terminator, with the edges and uses it held.
    void reduceLabels() {
        const uint32_t n = uint32_t(shader.instructions.size());
        while (!labelStack.empty()) {
            const uint32_t label = indexOf(labelStack.back());
            labelStack.pop_back();
            if (inDegrees[label] == 0 || --inDegrees[label] > 0) continue;
            for (uint32_t i = label; i < n; i++) {
                uint32_t *ins = at(i);
                if (ins[0] == RemovedWord) continue;
                const uint32_t opcode = opcodeOf(ins[0]);
                const uint32_t count = wordCountOf(ins[0]);
                forEachIdOperand(ins, count, [&](uint32_t pos) {
                    resultStack.push_back(ins[pos]);
                    return true;
                });
                pushLabels(ins, opcode, count);
                remove(i);
                if (isTerminator(opcode)) break;
            }
        }
        reduceResults();
    }

    void pushLabels(const uint32_t *ins, uint32_t opcode, uint32_t count) {
        switch (opcode) {
        case OpLoopMerge:
            labelStack.push_back(ins[1]);
            labelStack.push_back(ins[2]);
            break;
        case OpSelectionMerge:
        case OpBranch:
            labelStack.push_back(ins[1]);
            break;
        case OpBranchConditional:
            labelStack.push_back(ins[2]);
            labelStack.push_back(ins[3]);
            break;
        case OpSwitch:
            for (uint32_t pos = 2; pos < count; pos += 2) labelStack.push_back(ins[pos]);
            break;
        default:
            break;
        }
    }

    // Whether the first terminator after the label at `labelIndex` branches to `target`.
    bool branchesTo(uint32_t labelIndex, uint32_t target) const {
        const uint32_t n = uint32_t(shader.instructions.size());
        for (uint32_t i = labelIndex + 1; i < n; i++) {
            const uint32_t *ins = at(i);
            if (ins[0] == RemovedWord) continue;
            const uint32_t opcode = opcodeOf(ins[0]);
            if (!isTerminator(opcode)) continue;
            const uint32_t count = wordCountOf(ins[0]);
            switch (opcode) {
            case OpBranch:
                return ins[1] == target;
            case OpBranchConditional:
                return ins[2] == target || ins[3] == target;
            case OpSwitch:
                for (uint32_t pos = 2; pos < count; pos += 2) {
                    if (ins[pos] == target) return true;
                }
                return false;
            default:
                return false;
            }
        }
        return false;
    }

    // Keeps the (value, parent) pairs of a phi whose parent block still branches to the phi's
    // block; the values of the others lose a use.
    bool compactPhi(uint32_t phi) {
        uint32_t label = None;
        for (uint32_t i = phi; i-- > 0;) {
            const uint32_t *ins = at(i);
            if (ins[0] != RemovedWord && opcodeOf(ins[0]) == OpLabel) {
                label = ins[1];
                break;
            }
        }
        if (label == None) return fail("Unable to find a label before OpPhi.\n");
        uint32_t *ins = at(phi);
        const uint32_t count = wordCountOf(ins[0]);
        uint32_t kept = 0;
        for (uint32_t pos = 3; pos + 1 < count; pos += 2) {
            const uint32_t value = ins[pos];
            const uint32_t parent = ins[pos + 1];
            const uint32_t parentIndex = indexOf(parent);
            if (!removed(parentIndex) && branchesTo(parentIndex, label)) {
                ins[3 + 2 * kept] = value;
                ins[4 + 2 * kept] = parent;
                kept++;
            } else {
                resultStack.push_back(value);
            }
        }
        const uint32_t newCount = 3 + 2 * kept;
        ins[0] = (newCount << 16) | OpPhi;
        std::fill(ins + newCount, ins + count, RemovedWord);
        reduceResults();
        return true;
    }

    Resolution evaluate(const uint32_t *ins, uint32_t opcode, uint32_t count) const {
        auto value = [&](uint32_t pos) { return resolutions[ins[pos]].value; };
        auto constant = [](uint32_t v) { return Resolution{Resolution::Constant, v}; };
        auto boolean = [](bool b) { return Resolution{Resolution::Constant, b ? 1u : 0u}; };
        auto sdiv = [](int32_t a, int32_t b) -> uint32_t {
            if (b == 0) return 0;
            if (a == INT32_MIN && b == -1) return uint32_t(INT32_MIN);
            return uint32_t(a / b);
        };
        switch (opcode) {
        case OpConstantTrue:
            return constant(1);
        case OpConstantFalse:
            return constant(0);
        case OpConstant: {
            const uint32_t *type = shader.words + shader.instructions[indexOf(ins[1])].wordIndex;
            if (opcodeOf(type[0]) == OpTypeInt && type[2] == 32 && count >= 4) return constant(ins[3]);
            return {Resolution::Variable, 0};
        }
        case OpBitcast: {
            // Only into one 32-bit value: the lanes of a vector are no one value to fold.
            const uint32_t *type = shader.words + shader.instructions[indexOf(ins[1])].wordIndex;
            const uint32_t typeOpcode = opcodeOf(type[0]);
            if ((typeOpcode == OpTypeInt || typeOpcode == OpTypeFloat) && wordCountOf(type[0]) >= 3 && type[2] == 32) return constant(value(3));
            return {Resolution::Variable, 0};
        }
        case OpIAdd: return constant(value(3) + value(4));
        case OpISub: return constant(value(3) - value(4));
        case OpIMul: return constant(value(3) * value(4));
        case OpUDiv: return constant(value(4) == 0 ? 0 : value(3) / value(4));
        case OpSDiv: return constant(sdiv(int32_t(value(3)), int32_t(value(4))));
        case OpLogicalEqual: return boolean((value(3) != 0) == (value(4) != 0));
        case OpLogicalNotEqual: return boolean((value(3) != 0) != (value(4) != 0));
        case OpLogicalOr: return boolean(value(3) != 0 || value(4) != 0);
        case OpLogicalAnd: return boolean(value(3) != 0 && value(4) != 0);
        case OpLogicalNot: return boolean(value(3) == 0);
        case OpSelect: return resolutions[value(3) != 0 ? ins[4] : ins[5]];
        case OpIEqual: return boolean(value(3) == value(4));
        case OpINotEqual: return boolean(value(3) != value(4));
        case OpUGreaterThan: return boolean(value(3) > value(4));
        case OpSGreaterThan: return boolean(int32_t(value(3)) > int32_t(value(4)));
        case OpUGreaterThanEqual: return boolean(value(3) >= value(4));
        case OpSGreaterThanEqual: return boolean(int32_t(value(3)) >= int32_t(value(4)));
        case OpULessThan: return boolean(value(3) < value(4));
        case OpSLessThan: return boolean(int32_t(value(3)) < int32_t(value(4)));
        case OpULessThanEqual: return boolean(value(3) <= value(4));
        case OpSLessThanEqual: return boolean(int32_t(value(3)) <= int32_t(value(4)));
        case OpShiftRightLogical: return constant(value(3) >> (value(4) & 31));
        case OpShiftRightArithmetic: return constant(uint32_t(int32_t(value(3)) >> (value(4) & 31)));
        case OpShiftLeftLogical: return constant(value(3) << (value(4) & 31));
        case OpBitwiseOr: return constant(value(3) | value(4));
        case OpBitwiseXor: return constant(value(3) ^ value(4));
        case OpBitwiseAnd: return constant(value(3) & value(4));
        case OpNot: return constant(~value(3));
        case OpPhi:
            if (count == 5) return resolutions[ins[3]];
            return {Resolution::Variable, 0};
        default:
            return {Resolution::Variable, 0};
        }
    }

    bool resolve(uint32_t instruction, uint32_t opcode, bool hasResultType) {
        if (opcode == OpPhi && !compactPhi(instruction)) return false;
        const uint32_t *ins = at(instruction);
        if (ins[0] == RemovedWord) return true;  // the phi's last use went with its pairs
        const uint32_t count = wordCountOf(ins[0]);
        bool allConstant = true;
        bool solved = forEachIdOperand(ins, count, [&](uint32_t pos) {
            const Resolution &operand = resolutions[ins[pos]];
            if (operand.kind == Resolution::Unresolved) {
                if (opcode != OpPhi) {
                    if (!removed(indexOf(ins[pos]))) return fail("Error in resolution of the operations. Operand %u was not solved.\n", ins[pos]);
                    // Defined in a block that went: this use lies in code that no longer runs
                    // (a loop whose back edge still counts as a way in), unless the module is
                    // broken; removeUnreachableBlocks tells the two apart.
                    unsolved.push_back(instruction);
                    unsolved.push_back(ins[pos]);
                }
                allConstant = false;
            } else if (operand.kind == Resolution::Variable) {
                allConstant = false;
            }
            return true;
        });
        if (!solved) return false;
        resolutions[ins[hasResultType ? 2 : 1]] = allConstant ? evaluate(ins, opcode, count) : Resolution{Resolution::Variable, 0};
        return true;
    }

    void resolveBranch(uint32_t instruction) {
        uint32_t *ins = at(instruction);
        const Resolution &condition = resolutions[ins[1]];
        if (condition.kind != Resolution::Constant) return;
        const uint32_t conditionId = ins[1];
        const uint32_t taken = condition.value != 0 ? ins[2] : ins[3];
        const uint32_t notTaken = condition.value != 0 ? ins[3] : ins[2];
        // A branch back to an earlier block is a loop's back edge, the one a loop must keep: it
        // stays conditional.
        if (indexOf(notTaken) < instruction) return;
        const uint32_t count = wordCountOf(ins[0]);
        const uint32_t wordIndex = shader.instructions[instruction].wordIndex;
        uint32_t *start = ins;
        folded = true;
        labelStack.push_back(notTaken);
        if (instruction > 0 && shader.instructions[instruction - 1].wordIndex + 3 == wordIndex &&
            words[wordIndex - 3] == ((3u << 16) | OpSelectionMerge)) {
            start = ins - 3;
            labelStack.push_back(start[1]);
        }
        start[0] = (2u << 16) | OpBranch;
        start[1] = taken;
        std::fill(start + 2, ins + count, RemovedWord);
        reduceLabels();
        resultStack.push_back(conditionId);
        reduceResults();
    }

    // Whether the case that starts at `target`, a target of the switch at `instruction`, falls
    // through into another target of the switch laid out before the block that falls into it (a
    // default laid out first, entered from a later case). With the switch left to that one
    // target, the other would be entered only through it and so come before the block that
    // dominates it, which a module may not do. Walks the blocks the case reaches inside the
    // switch: past the switch's own block, up to its merge block.
    bool fallsBackIntoAnotherCase(uint32_t instruction, uint32_t target) {
        const uint32_t *ins = at(instruction);
        const uint32_t count = wordCountOf(ins[0]);
        const uint32_t wordIndex = shader.instructions[instruction].wordIndex;
        uint32_t merge = None;
        if (instruction > 0 && shader.instructions[instruction - 1].wordIndex + 3 == wordIndex &&
            words[wordIndex - 3] == ((3u << 16) | OpSelectionMerge)) {
            merge = words[wordIndex - 2];
        }
        const uint32_t mergeIndex = merge == None ? None : indexOf(merge);
        auto isOtherTarget = [&](uint32_t id) {
            if (id == target || id == merge) return false;
            for (uint32_t pos = 2; pos < count; pos += 2) {
                if (ins[pos] == id) return true;
            }
            return false;
        };
        // Blocks are marked with the switch's instruction index, which no other switch shares.
        std::vector<uint32_t> &stack = labelStack;
        auto visit = [&](uint32_t id) {
            const uint32_t label = indexOf(id);
            if (label <= instruction || label >= mergeIndex || removed(label)) return;
            const uint32_t block = shader.labelBlocks[label];
            if (blockStates[block] == instruction) return;
            blockStates[block] = instruction;
            stack.push_back(block);
        };
        bool fallsBack = false;
        visit(target);
        while (!stack.empty() && !fallsBack) {
            const Block &block = shader.blocks[stack.back()];
            stack.pop_back();
            auto follow = [&](uint32_t id) {
                if (isOtherTarget(id) && indexOf(id) < block.labelIndex) fallsBack = true;
                visit(id);
            };
            forEachBranchTarget(block, follow);
        }
        stack.clear();
        return fallsBack;
    }

    // Calls f(instruction) for the last two instructions of `block` that are still there: a
    // merge instruction comes right before the terminator, and a resolved branch stands in one of
    // those two places.
    template <typename F>
    void forEachTailInstruction(const Block &block, F &&f) {
        for (uint32_t i = std::max(block.labelIndex + 1, block.endIndex) - 1; i <= block.endIndex; i++) {
            if (i == block.labelIndex) continue;
            const uint32_t *ins = at(i);
            if (ins[0] != RemovedWord) f(ins);
        }
    }

    // Calls f(label id) for each target of the branch that ends `block`.
    template <typename F>
    void forEachBranchTarget(const Block &block, F &&f) {
        forEachTailInstruction(block, [&](const uint32_t *ins) {
            switch (opcodeOf(ins[0])) {
            case OpBranch:
                f(ins[1]);
                break;
            case OpBranchConditional:
                f(ins[2]);
                f(ins[3]);
                break;
            case OpSwitch:
                for (uint32_t pos = 2; pos < wordCountOf(ins[0]); pos += 2) f(ins[pos]);
                break;
            default:
                break;
            }
        });
    }

    void resolveSwitch(uint32_t instruction) {
        uint32_t *ins = at(instruction);
        const Resolution &selector = resolutions[ins[1]];
        if (selector.kind != Resolution::Constant) return;
        const uint32_t selectorId = ins[1];
        const uint32_t count = wordCountOf(ins[0]);
        uint32_t targetPos = 2;
        for (uint32_t pos = 3; pos + 1 < count; pos += 2) {
            if (ins[pos] == selector.value) targetPos = pos + 1;
        }
        // Such a switch stays whole: its constant selector still picks the one case.
        if (fallsBackIntoAnotherCase(instruction, ins[targetPos])) return;
        for (uint32_t pos = 2; pos < count; pos += 2) {
            if (pos != targetPos) labelStack.push_back(ins[pos]);
        }
        const uint32_t target = ins[targetPos];
        folded = true;
        ins[0] = (3u << 16) | OpSwitch;
        ins[1] = shader.defaultSwitchOpConstantInt;
        ins[2] = target;
        std::fill(ins + 3, ins + count, RemovedWord);
        outDegrees[indexOf(shader.defaultSwitchOpConstantInt)]++;
        reduceLabels();
        resultStack.push_back(selectorId);
        reduceResults();
    }

    // Removes the blocks that no branch from a function's entry reaches any more. Counting the
    // ways into each block misses a dead loop, whose back edge keeps its header counted, and a
    // merge or continue target, which its header names; such blocks would keep using values
    // whose definitions went with the block that dominated them. A target still named by a
    // block that runs stays as a stub: a merge block ends in OpUnreachable, a continue target
    // branches back to its loop header.
    void removeUnreachableBlocks() {
        constexpr uint32_t Unreached = None, Reached = None - 1, MergeStub = None - 2;  // else a loop header's id
        const std::vector<Block> &blocks = shader.blocks;
        blockStates.assign(blocks.size(), Unreached);
        // The block a label id starts (every label a branch or merge names is one).
        auto blockOf = [&](uint32_t id) { return shader.labelBlocks[indexOf(id)]; };
        std::vector<uint32_t> &stack = labelStack;
        stack.clear();
        auto reach = [&](uint32_t id) {
            const uint32_t block = blockOf(id);
            if (blockStates[block] != Reached) {
                blockStates[block] = Reached;
                stack.push_back(block);
            }
        };
        auto name = [&](uint32_t id, uint32_t state) {
            uint32_t &current = blockStates[blockOf(id)];
            if (current == Unreached) current = state;
        };
        for (uint32_t block : shader.entryBlocks) {
            if (removed(blocks[block].labelIndex)) continue;
            blockStates[block] = Reached;
            stack.push_back(block);
        }
        while (!stack.empty()) {
            const Block &block = blocks[stack.back()];
            stack.pop_back();
            // The merge instruction names its targets before the branch reaches its own.
            forEachTailInstruction(block, [&](const uint32_t *ins) {
                if (opcodeOf(ins[0]) == OpSelectionMerge) {
                    name(ins[1], MergeStub);
                } else if (opcodeOf(ins[0]) == OpLoopMerge) {
                    name(ins[1], MergeStub);
                    name(ins[2], at(block.labelIndex)[1]);
                }
            });
            forEachBranchTarget(block, reach);
        }

        for (uint32_t b = 0; b < uint32_t(blocks.size()); b++) {
            const uint32_t state = blockStates[b];
            const Block &block = blocks[b];
            if (state == Reached || removed(block.labelIndex)) continue;
            for (uint32_t i = (state == Unreached) ? block.labelIndex : block.labelIndex + 1; i <= block.endIndex; i++) {
                uint32_t *ins = at(i);
                if (ins[0] == RemovedWord) continue;
                forEachIdOperand(ins, wordCountOf(ins[0]), [&](uint32_t pos) {
                    resultStack.push_back(ins[pos]);
                    return true;
                });
                remove(i);
            }
            // The stub takes the place of the parsed terminator, whose words are all free now.
            const uint32_t terminator = shader.words[shader.instructions[block.endIndex].wordIndex];
            if (state != Unreached && block.endIndex > block.labelIndex && isTerminator(opcodeOf(terminator))) {
                uint32_t *stub = at(block.endIndex);
                if (state != MergeStub && wordCountOf(terminator) >= 2) {
                    stub[0] = (2u << 16) | OpBranch;
                    stub[1] = state;
                } else {
                    stub[0] = (1u << 16) | OpUnreachable;
                }
            }
        }
        reduceResults();
    }

    bool specialize(const SpecConstant *constants, uint32_t count) {
        for (uint32_t c = 0; constants != nullptr && c < count; c++) {
            const Specialization *specialization = shader.findSpecialization(constants[c].specId);
            if (specialization == nullptr) continue;
            uint32_t *ins = at(specialization->constantInstructionIndex);
            const uint32_t opcode = opcodeOf(ins[0]);
            const uint32_t words = wordCountOf(ins[0]);
            if (opcode != OpSpecConstant) return fail("Optimization error. Can't patch opCode %u.\n", opcode);
            if (words < 4) return fail("Optimization error. Specialization constant has less words than expected.\n");
            const std::vector<uint32_t> &values = constants[c].values;
            if (values.size() != words - 3) {
                return fail("Optimization error. Value count for specialization constant %u differs from the expected size.\n", constants[c].specId);
            }
            ins[0] = (words << 16) | OpConstant;
            std::memcpy(ins + 3, values.data(), values.size() * sizeof(uint32_t));
            remove(specialization->decorationInstructionIndex);
        }
        return true;
    }

    bool optimize() {
        const ResultShape &shape = resultShape();
        // The replacement selector of resolved switches must survive the removal of its other uses.
        if (shader.hasSwitch) outDegrees[indexOf(shader.defaultSwitchOpConstantInt)]++;
        blockStates.assign(shader.blocks.size(), None);
        for (uint32_t instruction : shader.instructionOrder) {
            const uint32_t *ins = at(instruction);
            if (ins[0] == RemovedWord) continue;
            const uint32_t opcode = opcodeOf(ins[0]);
            if (shape.hasResult[opcode]) {
                if (!resolve(instruction, opcode, shape.hasResultType[opcode])) return false;
            } else if (opcode == OpBranchConditional) {
                resolveBranch(instruction);
            } else if (opcode == OpSwitch) {
                resolveSwitch(instruction);
            }
        }
        if (folded) removeUnreachableBlocks();
        for (size_t i = 0; i < unsolved.size(); i += 2) {
            if (!removed(unsolved[i])) return fail("Error in resolution of the operations. Operand %u was not solved.\n", unsolved[i + 1]);
        }
        for (const Decoration &decoration : shader.decorations) {
            const uint32_t *ins = at(decoration.instructionIndex);
            if (ins[0] != RemovedWord && removed(indexOf(ins[1]))) remove(decoration.instructionIndex);
        }
        return true;
    }

    void write(std::vector<uint8_t> &output) const {
        const bool strip = (options & OptionOptimize) != 0;
        auto kept = [&](const uint32_t *ins) {
            if (ins[0] == RemovedWord || wordCountOf(ins[0]) == 0) return false;
            const uint32_t opcode = opcodeOf(ins[0]);
            return !(strip && (opcode == OpSource || opcode == OpName || opcode == OpMemberName));
        };
        size_t total = 5;
        for (const Instruction &instruction : shader.instructions) {
            const uint32_t *ins = words + instruction.wordIndex;
            if (kept(ins)) total += wordCountOf(ins[0]);
        }
        output.resize(total * sizeof(uint32_t));
        uint8_t *out = output.data();
        std::memcpy(out, words, 5 * sizeof(uint32_t));
        out += 5 * sizeof(uint32_t);
        for (const Instruction &instruction : shader.instructions) {
            const uint32_t *ins = words + instruction.wordIndex;
            if (!kept(ins)) continue;
            const size_t bytes = wordCountOf(ins[0]) * sizeof(uint32_t);
            std::memcpy(out, ins, bytes);
            out += bytes;
        }
    }
};

} // namespace

bool Optimizer::run(const Shader &shader, const SpecConstant *constants, uint32_t count, std::vector<uint8_t> &output, Options options) {
    output.clear();
    if (shader.empty()) return fail("Optimization error. The shader holds no parsed module.\n");
    Scratch &s = scratch;
    s.words.assign(shader.words, shader.words + shader.wordCount);
    s.instructionInDegrees = shader.instructionInDegrees;
    s.instructionOutDegrees = shader.instructionOutDegrees;
    s.resolutions.assign(shader.results.size(), Resolution{});
    s.resultStack.clear();
    s.labelStack.clear();
    s.unsolved.clear();
    OptimizerContext context{shader, s.words.data(), s.instructionInDegrees, s.instructionOutDegrees, s.resolutions,
                             s.resultStack, s.labelStack, s.blockStates, s.unsolved, options};
    if (!context.specialize(constants, count)) return false;
    if ((options & OptionOptimize) != 0 && !context.optimize()) return false;
    for (const Phi &phi : shader.phis) {
        if (!context.removed(phi.instructionIndex) && !context.compactPhi(phi.instructionIndex)) return false;
    }
    context.write(output);
    return true;
}

} // namespace Ostrel
