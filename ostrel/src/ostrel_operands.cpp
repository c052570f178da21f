// The operand table: which words of each supported instruction are ids. It lists only what the
// specializer follows; it is not the full grammar (OpEntryPoint's interface ids, OpExtInst's
// operands and the operands after an image instruction's image operands mask are walked beside
// it, see forEachIdOperand).
#include "ostrel.hpp"
#include "ostrel_internal.hpp"

namespace Ostrel {

bool SpvHasOperands(uint32_t opcode, uint32_t &first, uint32_t &count, uint32_t &stride, uint32_t &ids, bool &string) {
    first = 2;
    count = 255;
    stride = 1;
    ids = 255;
    string = false;
    auto set = [&](uint32_t f, uint32_t c, uint32_t s, uint32_t i, bool str) {
        first = f;
        count = c;
        stride = s;
        ids = i;
        string = str;
        return true;
    };
    switch (opcode) {
    case 12: // OpExtInst
        return set(3, 255, 1, 1, false);
    case 15: // OpEntryPoint
        return set(2, 255, 1, 1, true);
    case 16: // OpExecutionMode
    case 71: // OpDecorate
    case 72: // OpMemberDecorate
    case 250: // OpBranchConditional
    case 251: // OpSwitch
    case 254: // OpReturnValue
        return set(1, 1, 1, 255, false);
    case 23: // OpTypeVector
    case 25: // OpTypeImage
    case 27: // OpTypeSampledImage
    case 29: // OpTypeRuntimeArray
        return set(2, 1, 1, 255, false);
    case 28: // OpTypeArray
        return set(2, 2, 1, 255, false);
    case 30: // OpTypeStruct
    case 33: // OpTypeFunction
        return set(2, 255, 1, 255, false);
    case 32: // OpTypePointer
    case 61: // OpLoad
    case 81: // OpCompositeExtract
    case 83: // OpCopyObject
    case 84: // OpTranspose
    case 100: // OpImage
    case 106: // OpImageQueryLevels
    case 109: case 110: case 111: case 112: // conversions
    case 124: // OpBitcast
    case 126: // OpSNegate
    case 127: // OpFNegate
    case 154: // OpAny
    case 155: // OpAll
    case 168: // OpLogicalNot
    case 200: // OpNot
    case 204: // OpBitReverse
    case 205: // OpBitCount
    case 207: case 208: case 209: // OpDPdx, OpDPdy, OpFwidth
    case 400: // OpCopyLogical
        return set(3, 1, 1, 255, false);
    case 44: // OpConstantComposite
    case 57: // OpFunctionCall
    case 65: // OpAccessChain
    case 80: // OpCompositeConstruct
        return set(3, 255, 1, 255, false);
    case 54: // OpFunction
    case 59: // OpVariable
        return set(4, 1, 1, 255, false);
    case 62: // OpStore
        return set(1, 2, 1, 255, false);
    case 79: // OpVectorShuffle
    case 82: // OpCompositeInsert
    case 86: // OpSampledImage
    case 103: // OpImageQuerySizeLod
        return set(3, 2, 1, 255, false);
    case 87: case 88: case 91: case 92: case 95: case 98: // sampling, OpImageFetch, OpImageRead
        return set(3, 255, 1, 2, false);
    case 89: case 90: case 93: case 94: case 96: case 97: // depth-reference sampling, gathers
        return set(3, 255, 1, 3, false);
    case 99: // OpImageWrite
        return set(1, 255, 1, 3, false);
    case 169: // OpSelect
    case 202: // OpBitFieldSExtract
    case 203: // OpBitFieldUExtract
        return set(3, 3, 1, 255, false);
    case 201: // OpBitFieldInsert
        return set(3, 4, 1, 255, false);
    case 245: // OpPhi
        return set(3, 255, 2, 255, false);
    default:
        // Binary arithmetic, logic, comparison, shift and bitwise operations.
        if ((opcode >= 128 && opcode <= 152) || (opcode >= 164 && opcode <= 167) || (opcode >= 170 && opcode <= 191) ||
            (opcode >= 194 && opcode <= 199)) {
            return set(3, 2, 1, 255, false);
        }
        return false;
    }
}

const char *SpvOpName(uint32_t opcode) {
    switch (opcode) {
#include "ostrel_opcode_names.inc"
    default:
        return "Unknown";
    }
}

} // namespace Ostrel

namespace Ostrel::detail {

const OperandRow &operandRow(uint32_t opcode) {
    static const auto table = [] {
        struct Table {
            OperandRow rows[401];
        } t;
        for (uint32_t op = 0; op <= 400; op++) {
            uint32_t first, count, stride, ids;
            bool string;
            OperandRow &row = t.rows[op];
            row.present = SpvHasOperands(op, first, count, stride, ids, string);
            row.first = uint8_t(first);
            row.count = uint8_t(count);
            row.stride = uint8_t(stride);
            row.ids = uint8_t(ids);
            row.string = string;
        }
        return t;
    }();
    static const OperandRow none;
    return opcode <= 400 ? table.rows[opcode] : none;
}

} // namespace Ostrel::detail
