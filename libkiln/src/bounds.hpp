// Clipping of guest-requested copies to the host buffer they read or write.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>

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

} // namespace kiln
