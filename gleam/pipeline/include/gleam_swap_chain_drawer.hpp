// The present thread's GPU side: keeps the swap chain sized, chooses the image a present shows
// (the render target of the framebuffer the VI points at, an interpolation target, or the
// present's copy of guest memory drawn into a target of its own) and draws it into a swap-chain
// image with the VI pass, then the draw hook over it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "gleam_framebuffer_changes.hpp"
#include "gleam_native_target_gpu.hpp"
#include "gleam_present_thread.hpp"
#include "gleam_render_worker.hpp"
#include "gleam_rhi.hpp"
#include "gleam_vi.hpp"
#include "gleam_vi_renderer.hpp"

namespace Gleam {

struct ShaderLibrary;

// The image a shown frame draws from, right before the VI pass draws it into the swap chain.
struct ShownImage {
    // The present worker's command list, open; nothing of the swap chain is bound yet.
    RenderCommandList *commandList = nullptr;
    // In the shader-read layout; null when the frame is black.
    RenderTexture *texture = nullptr;
    RenderFormat format = RenderFormat::UNKNOWN;
    // The size the VI pass reads.
    uint32_t width = 0;
    uint32_t height = 0;
};
// May record into the command list; leaves the texture in the shader-read layout.
using ShownImageObserver = std::function<void(const ShownImage &image)>;

class SwapChainFrameDrawer : public PresentFrameDrawer {
public:
    struct External {
        RenderDevice *device = nullptr;
        RenderSwapChain *swapChain = nullptr;
        // The "Present Graphics" worker, used by the present thread alone.
        RenderWorker *worker = nullptr;
        // The ring: its change pool holds the changes of the presents' operations; its show-RAM flag
        // makes every image come from guest memory.
        PresentQueue *queue = nullptr;
        SharedQueueResources *sharedResources = nullptr;
        const ShaderLibrary *shaderLibrary = nullptr;
        // Whether the window moved since the last call (it may have changed displays).
        std::function<bool()> windowMoved;
        // The window display's refresh rate in Hz (0 unknown); `detect` asks the system again.
        std::function<uint32_t(bool detect)> windowRefreshRate;
        // Sees every shown frame's image (tests read the presented frames through it).
        ShownImageObserver shownImage;
    };

    explicit SwapChainFrameDrawer(const External &external);
    ~SwapChainFrameDrawer() override;

    bool threadStart() override;
    void updateSwapChain(bool &swapChainValid) override;
    bool swapChainEmpty() override;
    void performOperations(Present &present, const PresentConfiguration &configuration) override;
    uint32_t prepareImage(Present &present, const PresentConfiguration &configuration, const FrameCountRecord &counts) override;
    bool drawFrame(const Present &present, const PresentConfiguration &configuration, const PresentFrameSource &source, bool &swapChainValid) override;
    void releaseImage() override;
    void presentFrame(bool &swapChainValid) override;
    uint32_t sampleCount() const override;
    void threadEnd() override;

    // The last three VIs shown, with their framebuffer widths.
    VIHistory viHistory;

private:
    void publishRefreshRate(uint32_t rate);
    uint32_t prepareImageFromRAM(const Present &present);
    void pushHistory(const Present &present, uint32_t width);

    External ext;
    std::unique_ptr<RenderCommandSemaphore> acquireSemaphore;
    std::unique_ptr<RenderCommandSemaphore> drawSemaphore;
    std::vector<std::unique_ptr<RenderFramebuffer>> swapFramebuffers;
    std::unique_ptr<VIRenderer> viRenderer;
    // Images read from guest memory: their native upload and the changes it decodes into.
    NativeTarget ramNativeTarget;
    FramebufferChangePool ramChangePool;
    std::vector<uint8_t> ramBytes;
    // What prepareImage chose; the render-target lock is held until the first frame is drawn
    // unless the image is a sequence the render thread interpolated.
    RenderTarget *chosenTarget = nullptr;
    std::unique_lock<std::mutex> targetsLock;
    uint32_t acquiredIndex = 0;
    bool presentWaitSupported = false;
    bool displayTiming = false;
    uint32_t displayRate = 0xFFFFFFFF;
};

} // namespace Gleam
