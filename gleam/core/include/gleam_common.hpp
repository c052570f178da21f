// Values shared by the whole renderer core.
#pragma once

#include <cstdint>

namespace Gleam {

// Bytes of the guest memory block the renderer reads and writes. Every range taken from display
// lists or from framebuffer records is kept inside it.
constexpr uint32_t RDRAMSize = 0x20000000;

// The length of [start, start + size) that lies inside guest memory.
constexpr uint32_t rdramBytesFrom(uint64_t start, uint64_t size) {
    if (start >= RDRAMSize) {
        return 0;
    }
    return static_cast<uint32_t>(size < RDRAMSize - start ? size : RDRAMSize - start);
}

} // namespace Gleam
