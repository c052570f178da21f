// Specializes SPIR-V modules on the CPU: a module that uses 32-bit specialization constants is
// parsed once into a Shader, and Optimizer::run turns it into a plain module for one set of
// constant values (constants patched, integer and boolean arithmetic over constants folded,
// branches and switches on constants resolved, dead blocks and unused results removed, phis
// compacted, debug names stripped).
//
// A parsed Shader is never modified by run: any number of threads may specialize one Shader at
// once, each with its own output vector. Every failure prints one line to standard error and
// returns false; a failed parse leaves the Shader cleared, a failed run leaves the output empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Ostrel {

// Highest id bound a module may declare (SPIR-V's universal limit).
constexpr uint32_t MaxIdBound = 4194303;
// Word of an instruction whose first word holds this value: removed during specialization.
constexpr uint32_t RemovedWord = 0xFFFFFFFFu;
constexpr uint32_t None = 0xFFFFFFFFu;

struct Instruction {
    uint32_t wordIndex;          // first word of the instruction
    uint32_t adjacentListIndex;  // head of its list in Shader::listNodes, None when empty
};

struct Result {
    uint32_t instructionIndex;   // None: the id is not defined
};

struct Specialization {
    uint32_t specId;
    uint32_t constantInstructionIndex;
    uint32_t decorationInstructionIndex;
};

struct Decoration {
    uint32_t instructionIndex;
};

struct Phi {
    uint32_t instructionIndex;
};

struct ListNode {
    uint32_t instructionIndex;
    uint32_t nextListIndex;      // None at the end of the list
};

// A block: its label and its last instruction (the terminator, or what comes before the next
// label or the function's end when it has none).
struct Block {
    uint32_t labelIndex;
    uint32_t endIndex;
};

struct InstructionSort {
    uint32_t instructionIndex;
    uint32_t level;
};

// Looks up the id operands an instruction has (see the operand table in ostrel_operands.cpp):
// operands start at word `first`; up to `count` operands are walked (255 = until the end of the
// instruction); the first `ids` of them (255 = all) are ids, `stride` words apart; any further
// operand is a one-word literal or, with `string`, a nul-terminated string. False when the
// opcode has no walked operands.
bool SpvHasOperands(uint32_t opcode, uint32_t &first, uint32_t &count, uint32_t &stride, uint32_t &ids, bool &string);

// The name of a SPIR-V opcode ("OpIAdd"), "Unknown" for numbers the grammar does not define.
const char *SpvOpName(uint32_t opcode);

// A parsed module. The words are the caller's: they are not copied and must outlive the Shader.
// Edges of the instruction graph run from an instruction that defines a result to each one that
// uses it (as result type or id operand, including the interface ids of OpEntryPoint, the
// operands of OpExtInst and the image operands of image instructions), from the label of each
// phi parent to the phi, and from merge and branch instructions to their labels.
struct Shader {
    const uint32_t *words = nullptr;
    size_t wordCount = 0;
    std::vector<Instruction> instructions;          // in module order
    std::vector<uint32_t> instructionInDegrees;
    std::vector<uint32_t> instructionOutDegrees;
    std::vector<uint32_t> instructionOrder;         // processing order: dependencies first
    std::vector<Result> results;                    // per result id, sized to the id bound
    std::vector<Specialization> specializations;    // sorted by SpecId, one entry per SpecId
    std::vector<Decoration> decorations;            // OpDecorate and OpMemberDecorate
    std::vector<Phi> phis;
    std::vector<ListNode> listNodes;
    std::vector<Block> blocks;                      // in module order
    std::vector<uint32_t> entryBlocks;              // the first block of each function
    std::vector<uint32_t> labelBlocks;              // per instruction: the block an OpLabel starts
    uint32_t defaultSwitchOpConstantInt = None;     // first OpConstant of an integer type
    bool hasSwitch = false;

    Shader() = default;
    // As parse; the result is not reported (a failure leaves the Shader cleared).
    Shader(const void *data, size_t size);

    // Reads a module of `size` bytes at `data` (4-byte aligned). False, with one line on standard
    // error, when the module cannot be specialized; the Shader is then cleared.
    bool parse(const void *data, size_t size);
    void clear();
    bool empty() const { return instructions.empty(); }

    // The Specialization of a SpecId, nullptr when the module has none.
    const Specialization *findSpecialization(uint32_t specId) const;

private:
    bool parseWords();
    bool process();
    bool sort();
    void addEdge(uint32_t from, uint32_t to);
};

struct SpecConstant {
    uint32_t specId = 0;
    std::vector<uint32_t> values;   // one word per 32-bit scalar
};

// Resolution of one result id during a run.
struct Resolution {
    enum Kind : uint32_t { Unresolved = 0, Constant = 1, Variable = 2 };
    uint32_t kind = Unresolved;
    uint32_t value = 0;
};

// Flag word of a run. Bit 0 enables folding, branch and switch resolution, dead-code removal and
// the stripping of OpSource, OpName and OpMemberName.
using Options = uint32_t;
constexpr Options OptionOptimize = 1u;

struct Optimizer {
    // Writes the module specialized with `count` constants into `output` (bytes). SpecIds the
    // module does not declare are ignored. False on failure, with `output` left empty.
    static bool run(const Shader &shader, const SpecConstant *constants, uint32_t count, std::vector<uint8_t> &output, Options options);
};

} // namespace Ostrel
