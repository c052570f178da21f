// Unaligned access pairs: an `lwl` and an `lwr` (or `ldl`/`ldr`, `swl`/`swr`, `sdl`/`sdr`) that
// together read or write one word (doubleword) at an address of any alignment. Compilers emit
// them for packed data and for copies of unknown alignment; each half alone merges bytes into a
// register or into memory, but a proven pair is one plain access, which the code generators can
// make much cheaper than the two halves.
//
// A pair is proven when, within a few instructions of each other:
//   - the two halves have the same base register, the same data register, and offsets k (the
//     left half) and k + 3 (k + 7 for doublewords), in either order;
//   - no instruction between them writes the base or the data register, reads the data register
//     of a load pair, stores to memory, or (for a store pair) reads memory;
//   - no branch lands between them or on the second half, the first half is not a delay slot,
//     and the only control transfer between them is one whose delay slot is the second half
//     (and which always runs it: not a branch-likely);
//   - neither half carries a relocation;
//   - for loads, the data register is not the base (the first half would move the base).
// The first half then performs the whole access and the second one does nothing: between them
// nothing can see the difference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "crucible/decoder.hpp"

namespace Crucible {

struct UnalignedPair {
    size_t first;   // index of the half that comes first
    size_t second;  // index of the other half
    int16_t offset; // the left half's offset: the access's lowest address from the base
};

// The pairs among a function's decoded instructions, in order of `first`. `labelled[i]` is set
// when a label is placed in front of instruction i (a branch may land there), `relocated[i]`
// when the instruction carries a relocation.
std::vector<UnalignedPair> find_unaligned_pairs(std::span<const Instruction> instructions,
                                                const std::vector<bool>& labelled,
                                                const std::vector<bool>& relocated);

} // namespace Crucible
