#include "gleam_framebuffer_storage.hpp"

#include <cstring>

namespace Gleam {

void FramebufferStorage::store(uint32_t pairIndex, uint32_t address, const uint8_t *src, uint32_t size) {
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
