#include "gleam_framebuffer_storage.hpp"

#include <cstring>

namespace Gleam {

void FramebufferStorage::store(uint32_t pairIndex, uint32_t address, const uint8_t *src, uint32_t size) {
    // Offsets are 32-bit: a store that would take the total past 4 GiB keeps no bytes (its handle
    // holds none), where the sum would wrap and the copy land past the buffer.
    if (size > UINT32_MAX - usedBytes) {
        handles.push_back({pairIndex, address, usedBytes, 0});
        return;
    }
    const uint32_t offset = usedBytes;
    usedBytes += size;
    if (bytes.size() < usedBytes) {
        bytes.resize(uint64_t(usedBytes) * 3 / 2);
    }
    if (size != 0) {
        std::memcpy(bytes.data() + offset, src, size);
    }
    handles.push_back({pairIndex, address, offset, size});
}

const FramebufferStorage::Handle *FramebufferStorage::get(uint32_t pairIndex, uint32_t address) const {
    for (auto it = handles.rbegin(); it != handles.rend(); ++it) {
        if (it->address == address && it->pairIndex <= pairIndex) {
            return &*it;
        }
    }
    return nullptr;
}

void FramebufferStorage::reset() {
    usedBytes = 0;
    handles.clear();
}

} // namespace Gleam
