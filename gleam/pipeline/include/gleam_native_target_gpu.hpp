// The native-resolution side of one emulated image on the GPU: uploads of its RDRAM bytes decoded
// into change images (counting the pixels that differ from the previous upload), and rows of a
// render target converted back into native pixels and read back for RDRAM.
//
// Native bytes are in console byte order (as Framebuffer::ramBytes holds them); the passes'
// programs say how they read them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gleam_descriptor_sets.hpp"
#include "gleam_framebuffer_changes.hpp"
#include "gleam_native_target.hpp"
#include "gleam_rhi.hpp"

namespace Gleam {

struct RenderTarget;
struct RenderWorker;
struct ShaderLibrary;

// Gives a change without GPU images its pixel image, mask image and descriptor sets.
void createChangeImages(RenderWorker *worker, FramebufferChange &change, bool usesHDR);

struct NativeTarget {
    // Views of a read buffer: the new pixels of an upload, the previous pixels of a later
    // upload, and the output of a conversion from a render target.
    enum View : uint32_t { NewView = 0, PreviousView = 1, OutputView = 2 };

    struct ReadBuffer {
        std::unique_ptr<RenderBuffer> buffer;
        std::unique_ptr<RenderBuffer> uploadBuffer;
        std::unique_ptr<RenderBufferFormattedView> views[3];
        std::unique_ptr<FramebufferReadChangesDescriptorBufferSet> descriptorSet;
        uint32_t size = 0;
        // The pixel-size code each view was made for; 0xFF for none.
        uint8_t viewSiz[3] = {0xFF, 0xFF, 0xFF};
    };

    struct WriteBuffer {
        std::unique_ptr<FramebufferWriteDescriptorBufferSet> descriptorSet;
        std::unique_ptr<RenderBuffer> readbackBuffer;
        uint32_t size = 0;
        // The byte range the recorded conversion copies into readbackBuffer.
        uint64_t copyBegin = 0;
        uint64_t copyEnd = 0;
    };

    std::unique_ptr<RenderBuffer> changesCounterBuffer;
    std::unique_ptr<RenderBuffer> changesCounterReadback;
    std::unique_ptr<FramebufferClearChangesDescriptorSet> clearChangesDescriptorSet;
    std::vector<ReadBuffer> readBuffers;
    std::vector<WriteBuffer> writeBuffers;
    uint32_t readBufferCount = 0;
    uint32_t writeBufferCount = 0;
    uint32_t writeBufferIndex = 0;

    NativeTarget() = default;
    ~NativeTarget();
    NativeTarget(const NativeTarget &) = delete;
    NativeTarget &operator=(const NativeTarget &) = delete;

    // Once per frame: the buffer used last becomes the previous image of the next frame's first
    // upload.
    void resetBufferHistory();
    void createReadBuffer(RenderWorker *worker, ReadBuffer &readBuffer, uint32_t size);
    static RenderFormat getBufferFormat(uint8_t siz);
    static uint32_t getNativeSize(uint32_t width, uint32_t height, uint8_t siz) { return height * ((width << siz) >> 1); }

    // Uploads width x height native pixels from src and decodes them into the change. Returns
    // the number of pixels that differ from the previous upload when it compared (which waits
    // for the GPU), else width x height.
    uint32_t copyFromRAM(RenderWorker *worker, FramebufferChange &change, uint32_t width, uint32_t height, uint8_t siz, uint8_t fmt, const uint8_t *src,
                         bool fullCopy, const ShaderLibrary *library);
    // Records the conversion of rows [rowStart, rowEnd) of the target into native pixels and
    // their copy into a read-back buffer. word0 is the dither pattern, word1 the dither seed.
    void copyToNative(RenderWorker *worker, RenderTarget *target, uint32_t width, uint32_t rowStart, uint32_t rowEnd, uint8_t siz, uint8_t fmt,
                      uint32_t word0, uint32_t word1, const ShaderLibrary *library);
    // After the GPU finished: copies the rows of the next recorded conversion to dst, which
    // points at row rowStart. Calls pair with copyToNative calls in order.
    void copyToRAM(uint32_t rowStart, uint32_t rowEnd, uint32_t width, uint8_t siz, uint8_t *dst);

private:
    void ensureView(ReadBuffer &readBuffer, View view, uint8_t siz);
};

// The GPU native target behind the core's Framebuffer: the frame pipeline sets a
// GpuNativeTargetFactory as the framebuffer manager's nativeTargetFactory, and every image the
// manager creates afterwards uploads, converts and reads back through a NativeTarget.
struct GpuNativeTarget final : NativeTargetBase {
    NativeTarget target;

    uint32_t copyFromRAM(RenderWorker *worker, FramebufferChange &change, uint32_t width, uint32_t rows, uint32_t rowStart, uint8_t siz, uint8_t fmt,
                         const uint8_t *bytes, bool fullChange, const ShaderLibrary *library) override;
    void copyToNative(RenderWorker *worker, RenderTarget *renderTarget, uint32_t width, uint32_t rowStart, uint32_t rowEnd, uint8_t siz, uint8_t fmt,
                      uint32_t ditherPattern, uint32_t seed, const ShaderLibrary *library) override;
    void copyToRAM(uint32_t rowStart, uint32_t rowEnd, uint32_t width, uint8_t siz, uint8_t *dst) override;
    void resetBufferHistory() override { target.resetBufferHistory(); }
};

struct GpuNativeTargetFactory final : NativeTargetFactory {
    std::unique_ptr<NativeTargetBase> create() override { return std::make_unique<GpuNativeTarget>(); }
};

} // namespace Gleam
