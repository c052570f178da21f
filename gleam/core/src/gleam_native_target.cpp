/*
 * Backs a native target with plain memory. copyFromRAM keeps a copy of the last upload and reports
 * how many pixels differ from it, while copyToRAM serves rows out of readBack.
 */
#include "gleam_native_target.hpp"

#include <algorithm>
#include <cstring>

namespace Gleam {

uint32_t CpuNativeTarget::copyFromRAM(RenderWorker *, FramebufferChange &, uint32_t width, uint32_t rows, uint32_t, uint8_t siz, uint8_t, const uint8_t *bytes,
                                   bool fullChange, const ShaderLibrary *) {
    const uint32_t size = getNativeSize(width, rows, siz);
    uint32_t changed = width * rows;
    // The first upload and a full change count every pixel without comparing.
    if (!fullChange && uploadedOnce) {
        // A pixel counts once however many of its bytes changed; 4-bit pixels share their byte.
        const uint32_t pixelBytes = std::max<uint32_t>((1u << siz) >> 1, 1);
        // Sizes 0, 1, 2 and 3 take 1, 1, 2 and 4 bytes per step, and a size 0 byte holds two
        // pixels.
        const uint32_t pixelsPerUnit = siz == 0 ? 2 : 1;
        changed = 0;
        for (uint32_t offset = 0; offset < size; offset += pixelBytes) {
            const uint32_t length = std::min(pixelBytes, size - offset);
            // Bytes past the end of the previous upload count as changed.
            const bool known = offset + length <= uploaded.size();
            if (!known || std::memcmp(bytes + offset, uploaded.data() + offset, length) != 0) {
                changed += pixelsPerUnit;
            }
        }
        // Three 4-bit pixels spread over two bytes could count as 4, hence the limit.
        changed = std::min(changed, width * rows);
    }
    uploaded.assign(bytes, bytes + size);
    uploadedOnce = true;
    return changed;
}

void CpuNativeTarget::copyToNative(RenderWorker *, RenderTarget *, uint32_t, uint32_t, uint32_t, uint8_t, uint8_t, uint32_t, uint32_t, const ShaderLibrary *) {}

void CpuNativeTarget::copyToRAM(uint32_t rowStart, uint32_t rowEnd, uint32_t width, uint8_t siz, uint8_t *dst) {
    const uint64_t rowBytes = (uint64_t(width) << siz) >> 1;
    const uint64_t begin = rowBytes * rowStart;
    // Rows beyond readBack leave dst untouched.
    const uint64_t end = std::min<uint64_t>(rowBytes * rowEnd, readBack.size());
    if (end > begin) {
        std::memcpy(dst, readBack.data() + begin, end - begin);
    }
}

} // namespace Gleam
