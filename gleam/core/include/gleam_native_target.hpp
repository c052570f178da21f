// The native-resolution side of an emulated image: the RDRAM rows uploaded last and the rows
// read back from its render target.
//
// NativeTargetBase is what an image asks of its native side. CpuNativeTarget keeps both on the
// CPU: an upload compares with the previous one pixel by pixel, and a read-back hands over the
// rows a copy left in readBack. The frame pipeline gives images its GPU form through a
// NativeTargetFactory set on the framebuffer manager: its passes decode uploads into change
// images and convert render targets into native pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Gleam {

struct FramebufferChange;
struct RenderTarget;
struct RenderWorker;
struct ShaderLibrary;

struct NativeTargetBase {
    virtual ~NativeTargetBase() = default;

    // Uploads rows rows of native pixels (console byte order) into the change. Returns the
    // number of pixels that differ from the previous upload, or width × rows with fullChange or
    // on the first upload.
    virtual uint32_t copyFromRAM(RenderWorker *worker, FramebufferChange &change, uint32_t width, uint32_t rows, uint32_t rowStart, uint8_t siz, uint8_t fmt,
                                 const uint8_t *bytes, bool fullChange, const ShaderLibrary *library) = 0;
    // Records the conversion of rows [rowStart, rowEnd) of the render target into native pixels.
    virtual void copyToNative(RenderWorker *worker, RenderTarget *target, uint32_t width, uint32_t rowStart, uint32_t rowEnd, uint8_t siz, uint8_t fmt,
                              uint32_t ditherPattern, uint32_t seed, const ShaderLibrary *library) = 0;
    // After the GPU finished: copies rows [rowStart, rowEnd) of the read-back to dst, in console
    // byte order. Rows the read-back does not hold are left as they are.
    virtual void copyToRAM(uint32_t rowStart, uint32_t rowEnd, uint32_t width, uint8_t siz, uint8_t *dst) = 0;
    // Once per frame, before the frame's first read-back.
    virtual void resetBufferHistory() = 0;
};

struct NativeTargetFactory {
    virtual ~NativeTargetFactory() = default;
    virtual std::unique_ptr<NativeTargetBase> create() = 0;
};

struct CpuNativeTarget final : NativeTargetBase {
    // The bytes of the previous upload, in console byte order; empty before the first.
    std::vector<uint8_t> uploaded;
    bool uploadedOnce = false;
    // Rows of the newest read-back buffer, in console byte order.
    std::vector<uint8_t> readBack;

    static uint32_t getNativeSize(uint32_t width, uint32_t rows, uint8_t siz) { return rows * ((width << siz) >> 1); }

    uint32_t copyFromRAM(RenderWorker *worker, FramebufferChange &change, uint32_t width, uint32_t rows, uint32_t rowStart, uint8_t siz, uint8_t fmt,
                         const uint8_t *bytes, bool fullChange, const ShaderLibrary *library) override;
    void copyToNative(RenderWorker *worker, RenderTarget *target, uint32_t width, uint32_t rowStart, uint32_t rowEnd, uint8_t siz, uint8_t fmt,
                      uint32_t ditherPattern, uint32_t seed, const ShaderLibrary *library) override;
    void copyToRAM(uint32_t rowStart, uint32_t rowEnd, uint32_t width, uint8_t siz, uint8_t *dst) override;
    void resetBufferHistory() override {}
};

} // namespace Gleam
