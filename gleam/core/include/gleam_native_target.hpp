// The native-resolution side of an emulated image: the RDRAM rows uploaded last and the rows
// read back from its render target.
//
// This form keeps both on the CPU: an upload compares with the previous one pixel by pixel, and
// a read-back hands over the rows a copy left in readBack. The frame pipeline's NativeTarget is
// the GPU form: its passes decode uploads into change images and convert render targets into
// native pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace Gleam {

struct FramebufferChange;
struct RenderTarget;
struct RenderWorker;
struct ShaderLibrary;

struct CpuNativeTarget {
    // The bytes of the previous upload, in console byte order; empty before the first.
    std::vector<uint8_t> uploaded;
    bool uploadedOnce = false;
    // Rows of the newest read-back buffer, in console byte order.
    std::vector<uint8_t> readBack;

    static uint32_t getNativeSize(uint32_t width, uint32_t rows, uint8_t siz) { return rows * ((width << siz) >> 1); }

    // Returns the number of pixels that differ from the previous upload, or width × rows with
    // fullChange or on the first upload.
    uint32_t copyFromRAM(RenderWorker *worker, FramebufferChange &change, uint32_t width, uint32_t rows, uint32_t rowStart, uint8_t siz, uint8_t fmt,
                         const uint8_t *bytes, bool fullChange, const ShaderLibrary *library);
    void copyToNative(RenderWorker *worker, RenderTarget *target, uint32_t width, uint32_t rowStart, uint32_t rowEnd, uint8_t siz, uint8_t fmt,
                      uint32_t ditherPattern, uint32_t seed, const ShaderLibrary *library);
    // Copies rows [rowStart, rowEnd) of the read-back rows to dst, in console byte order. Rows the
    // read-back does not hold are left as they are.
    void copyToRAM(uint32_t rowStart, uint32_t rowEnd, uint32_t width, uint8_t siz, uint8_t *dst);
    void resetBufferHistory() {}
};

} // namespace Gleam
