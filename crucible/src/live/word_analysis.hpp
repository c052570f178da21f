// Which guest registers hold sign-extended 32-bit values ("words") where, in one function.
//
// Game code keeps almost every value as a word: the 32-bit operations sign-extend their results,
// and so do bitwise operations on words. A host register may then carry just the low half of such
// a value, and 32-bit host instructions suffice to work on it. The analysis below follows the
// function's branches and loops to tell, at each instruction, which registers hold a word on
// every way that reaches it; the generated code uses that at labels, where the ways meet.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "crucible/decoder.hpp"
#include "crucible/unaligned_pairs.hpp"
#include "flow.hpp"

namespace Crucible::live {

// Sets of general registers: bit n for register n.
using RegisterSet = uint32_t;

// The flow of one function's instructions, followed once for both questions below. There is
// none when the flow is not followed: a jump through a register other than ra (a switch or a tail
// call), a jump in a delay slot, or the idle loop (a jump to itself).
class WordAnalysis {
public:
    // `pairs`: the unaligned access pairs that the translation makes one access each. A load
    // pair's first half then writes the whole word (a sign-extended word for `lwl`/`lwr`) without
    // reading the old value, and its second half does nothing.
    static std::optional<WordAnalysis> of(std::span<const Instruction> instructions,
                                          std::span<const UnalignedPair> pairs = {});

    // Per instruction, the registers that hold a word on every way into it when the function
    // starts with the registers of `entry` holding words. Instructions that no way reaches hold
    // nothing.
    std::vector<RegisterSet> words(RegisterSet entry) const;

    // The registers that some way from the function's start reads before writing them and before
    // any call (what is known of them at the start can matter then).
    RegisterSet read_before_written() const;

    // Per instruction, the registers whose value on the way into it may still be read: by an
    // instruction, or by the caller, a callee or the runtime, which may read any register.
    std::vector<RegisterSet> live() const;

private:
    // Per instruction, the registers that some way from it reads before writing them, where
    // the code beyond the function (the caller, a callee, the runtime) reads `beyond`.
    std::vector<RegisterSet> reads(RegisterSet beyond) const;

    using Edge = FlowEdge;
    using Edges = FlowEdges;

    // What an instruction does to the registers, when not what its own facts say.
    enum class Role : uint8_t { Own, PairLoad, Nothing };
    RegisterSet after(size_t index, RegisterSet words) const;
    // The registers an instruction reads and writes.
    RegisterSet reads_of(size_t index) const;
    RegisterSet writes_of(size_t index) const;

    std::span<const Instruction> instructions_;
    std::vector<Edges> edges_;
    std::vector<Role> roles_;
};

using Crucible::instruction_index;

// The registers that some instruction writes with a 32-bit arithmetic, shift or bitwise
// operation: the words a function computes, which may sit in their low halves.
RegisterSet computed_words(std::span<const Instruction> instructions);

} // namespace Crucible::live
