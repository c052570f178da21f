// Clipping of guest-requested copies to the host buffer they read or write.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "kiln/memory.hpp"

namespace kiln {

// How many of the count bytes at offset lie inside a buffer of size bytes. When not all of them
// do, prints one warning naming the buffer: the caller reads the rest as 0 and drops writes.
inline uint32_t clip_to_buffer(const char* buffer_name, uint64_t offset, uint64_t count, uint64_t size) {
    uint64_t inside = offset < size ? std::min(count, size - offset) : 0;
    if (inside < count) {
        std::fprintf(stderr, "[WARN] Access of 0x%llX bytes at 0x%llX runs past the %s (0x%llX bytes); clipped\n",
                     static_cast<unsigned long long>(count), static_cast<unsigned long long>(offset), buffer_name,
                     static_cast<unsigned long long>(size));
    }
    return static_cast<uint32_t>(inside);
}

// How many of the count bytes from guest_address lie in usable guest memory (with the warning
// when not all of them do).
inline uint32_t clip_to_guest_memory(uint32_t guest_address, uint32_t count) {
    return clip_to_buffer("guest memory", guest_offset(guest_address), count, rdram_usable_size);
}

} // namespace kiln
