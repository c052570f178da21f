// The pass that puts a frame on screen: the colour image the video interface shows, drawn into
// the swap chain's current image with its aspect ratio kept, the user's filtering and the VI's
// gamma.
#pragma once

#include <cstdint>
#include <memory>

#include "gleam_descriptor_sets.hpp"
#include "gleam_rhi.hpp"
#include "gleam_user_configuration.hpp"
#include "gleam_vector_math.hpp"
#include "gleam_vi.hpp"

namespace Gleam {

struct ShaderLibrary;

struct VIRenderer {
    // The VI's output space the crop rectangle is given in.
    static constexpr float Width = 640.0f;
    static constexpr float Height = 480.0f;

    struct RenderParams {
        RenderDevice *device = nullptr;
        // Recording, with the swap chain's framebuffer set.
        RenderCommandList *commandList = nullptr;
        const RenderTexture *texture = nullptr;
        RenderSwapChain *swapChain = nullptr;
        const ShaderLibrary *shaderLibrary = nullptr;
        float2 resolutionScale = {1.0f, 1.0f};
        uint32_t downsampleMultiplier = 1;
        uint32_t textureSize[2] = {};
        UserConfiguration::Filtering filtering = UserConfiguration::Filtering::Linear;
        const VI *vi = nullptr;
    };

    std::unique_ptr<VideoInterfaceDescriptorSet> descriptorSet;
    // The sampler the set was made with; not owned.
    const RenderSampler *descriptorSetSampler = nullptr;

    VIRenderer() = default;
    ~VIRenderer();
    VIRenderer(const VIRenderer &) = delete;
    VIRenderer &operator=(const VIRenderer &) = delete;

    void render(const RenderParams &params);

    // The letterboxed rectangle of the VI's crop area in a window of the swap chain's size, its
    // scissor, and the size in texels of the image it shows.
    static void getViewportAndScissor(const RenderSwapChain *swapChain, const VI &vi, float2 resolutionScale, uint32_t downsampleMultiplier,
                                      RenderViewport &viewport, RenderRect &scissor, float2 &imageSize);
    // The same for a window of the given size.
    static void getViewportAndScissor(uint32_t windowWidth, uint32_t windowHeight, const VI &vi, float2 resolutionScale, uint32_t downsampleMultiplier,
                                      RenderViewport &viewport, RenderRect &scissor, float2 &imageSize);
};

} // namespace Gleam
