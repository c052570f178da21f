// What the parser and the optimizer share: opcode numbers, the operand walk and instruction
// shape checks.
#pragma once

#include <cstdint>

#include "ostrel.hpp"

namespace Ostrel::detail {

enum Op : uint32_t {
    OpUndef = 1,
    OpSource = 3,
    OpName = 5,
    OpMemberName = 6,
    OpExtInstImport = 11,
    OpExtInst = 12,
    OpEntryPoint = 15,
    OpTypeBool = 20,
    OpTypeInt = 21,
    OpTypeFloat = 22,
    OpConstantTrue = 41,
    OpConstantFalse = 42,
    OpConstant = 43,
    OpSpecConstantTrue = 48,
    OpSpecConstantFalse = 49,
    OpSpecConstant = 50,
    OpFunction = 54,
    OpFunctionParameter = 55,
    OpFunctionEnd = 56,
    OpFunctionCall = 57,
    OpDecorate = 71,
    OpMemberDecorate = 72,
    OpBitcast = 124,
    OpIAdd = 128,
    OpISub = 130,
    OpIMul = 132,
    OpUDiv = 134,
    OpSDiv = 135,
    OpLogicalEqual = 164,
    OpLogicalNotEqual = 165,
    OpLogicalOr = 166,
    OpLogicalAnd = 167,
    OpLogicalNot = 168,
    OpSelect = 169,
    OpIEqual = 170,
    OpINotEqual = 171,
    OpUGreaterThan = 172,
    OpSGreaterThan = 173,
    OpUGreaterThanEqual = 174,
    OpSGreaterThanEqual = 175,
    OpULessThan = 176,
    OpSLessThan = 177,
    OpULessThanEqual = 178,
    OpSLessThanEqual = 179,
    OpShiftRightLogical = 194,
    OpShiftRightArithmetic = 195,
    OpShiftLeftLogical = 196,
    OpBitwiseOr = 197,
    OpBitwiseXor = 198,
    OpBitwiseAnd = 199,
    OpNot = 200,
    OpPhi = 245,
    OpLoopMerge = 246,
    OpSelectionMerge = 247,
    OpLabel = 248,
    OpBranch = 249,
    OpBranchConditional = 250,
    OpSwitch = 251,
    OpUnreachable = 255,
};

constexpr uint32_t DecorationSpecId = 1;
// GLSL.std.450 instructions that write through a pointer operand.
constexpr uint32_t GLSLstd450Modf = 35;
constexpr uint32_t GLSLstd450Frexp = 51;

inline uint32_t opcodeOf(uint32_t word) { return word & 0xFFFFu; }
// The sampling, fetch, gather, read and write instructions: their fixed operands may be followed
// by an image operands mask and the ids of the operands it names (level, bias, gradients, offsets,
// sample, minimum level).
inline bool takesImageOperands(uint32_t opcode) { return opcode >= 87 && opcode <= 99; }
inline uint32_t wordCountOf(uint32_t word) { return word >> 16; }
inline bool isTerminator(uint32_t opcode) { return opcode >= OpBranch && opcode <= OpUnreachable; }

struct OperandRow {
    uint8_t first = 0, count = 0, stride = 0, ids = 0;
    bool string = false;
    bool present = false;
};

// The operand table as an array indexed by opcode (every walked opcode is at most 400).
const OperandRow &operandRow(uint32_t opcode);

// Words taken by the nul-terminated string at `words`, never more than `available`.
inline uint32_t stringWords(const uint32_t *words, uint32_t available) {
    for (uint32_t i = 0; i < available; i++) {
        const uint32_t w = words[i];
        if ((w & 0xFFu) == 0 || (w & 0xFF00u) == 0 || (w & 0xFF0000u) == 0 || (w & 0xFF000000u) == 0) return i + 1;
    }
    return available;
}

// Calls f(word position) for each id operand of the instruction at `ins` (of `wordCount` words,
// read from its first word's opcode), in order, never past the instruction's end. OpEntryPoint's
// interface ids after its name, OpExtInst's operands after its instruction number and an image
// instruction's operands after its image operands mask count as id operands: what they name must
// stay. Stops early and returns false when f does.
template <typename F>
inline bool forEachIdOperand(const uint32_t *ins, uint32_t wordCount, F &&f) {
    const uint32_t opcode = opcodeOf(ins[0]);
    const OperandRow &row = operandRow(opcode);
    if (!row.present) return true;
    uint32_t pos = row.first;
    for (uint32_t n = 0; (row.count == 255 || n < row.count) && pos < wordCount; n++) {
        if (row.ids == 255 || n < row.ids) {
            if (!f(pos)) return false;
            pos += row.stride;
        } else if (row.string) {
            pos += stringWords(ins + pos, wordCount - pos);
            if (opcode == OpEntryPoint) {
                for (; pos < wordCount; pos++) {
                    if (!f(pos)) return false;
                }
                return true;
            }
        } else if (opcode == OpExtInst || takesImageOperands(opcode)) {
            // The extended instruction's number, then its operands: ids in every instruction set
            // a shader imports. The image operands mask, then the operands it names: all ids.
            for (pos++; pos < wordCount; pos++) {
                if (!f(pos)) return false;
            }
            return true;
        } else {
            pos++;
        }
    }
    return true;
}

} // namespace Ostrel::detail
