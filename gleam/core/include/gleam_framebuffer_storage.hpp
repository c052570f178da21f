// A per-workload copy of the RDRAM bytes of framebuffers, so that a later thread sees RDRAM as
// it stood when a framebuffer pair was submitted.
#pragma once

#include <cstdint>
#include <vector>

namespace Gleam {

struct FramebufferStorage {
    struct Handle {
        uint32_t pairIndex = 0;
        uint32_t address = 0;
        uint32_t offset = 0;
        uint32_t size = 0;
    };

    uint32_t usedBytes = 0;
    // Kept across resets for reuse.
    std::vector<uint8_t> bytes;
    std::vector<Handle> handles;

    void store(uint32_t pairIndex, uint32_t address, const uint8_t *src, uint32_t size);
    // The last handle stored at the address for a pair index up to pairIndex, or null.
    const Handle *get(uint32_t pairIndex, uint32_t address) const;
    const uint8_t *getRDRAM(const Handle &handle) const { return bytes.data() + handle.offset; }
    void reset();
};

} // namespace Gleam
