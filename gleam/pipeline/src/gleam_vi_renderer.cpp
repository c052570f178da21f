/*
 * Draws the video interface's image into the swap chain's window with a single three-vertex draw,
 * using the pipeline the user's filter setting selects. The crop rectangle is mapped to a viewport
 * and scissor that keep the picture's shape and centre it in the window. One descriptor set is
 * kept between calls and is rebuilt when the sampler changes.
 */
#include "gleam_vi_renderer.hpp"

#include <cmath>

#include "gleam_shader_library.hpp"

namespace Gleam {

VIRenderer::~VIRenderer() { descriptorSet.reset(); }

// Records into params.commandList, which the caller must already have begun and must end and
// execute. The texture has to be in the SHADER_READ layout when the draw runs.
void VIRenderer::render(const RenderParams &params) {
    const ShaderLibrary &library = *params.shaderLibrary;
    const RenderPipeline *pipeline = library.videoInterfaceLinearPipeline.get();
    const RenderPipelineLayout *layout = library.videoInterfaceLinearLayout.get();
    const RenderSampler *sampler = library.samplerLibrary.linear.borderBorder.get();
    switch (params.filtering) {
    case UserConfiguration::Filtering::Nearest:
        pipeline = library.videoInterfaceNearestPipeline.get();
        layout = library.videoInterfaceNearestLayout.get();
        sampler = library.samplerLibrary.nearest.borderBorder.get();
        break;
    // Pixel scaling keeps the linear sampler chosen above, so switching between it and the default
    // filter does not rebuild the descriptor set.
    case UserConfiguration::Filtering::AntiAliasedPixelScaling:
        pipeline = library.videoInterfacePixelPipeline.get();
        layout = library.videoInterfacePixelLayout.get();
        break;
    default:
        break;
    }

    // The sampler is fixed when the set is constructed. The new set is built before the old one is
    // let go, so an exception leaves the old set and its recorded sampler matching.
    if (descriptorSet == nullptr || descriptorSetSampler != sampler) {
        auto replacement = std::make_unique<VideoInterfaceDescriptorSet>(sampler, params.device);
        descriptorSet = std::move(replacement);
        descriptorSetSampler = sampler;
    }
    // Written on each call, since the texture can differ from one call to the next while the set
    // stays the same.
    descriptorSet->get()->setTexture(descriptorSet->gInput, params.texture, RenderTextureLayout::SHADER_READ);

    RenderViewport viewport;
    RenderRect scissor;
    float2 imageSize;
    getViewportAndScissor(params.swapChain, *params.vi, params.resolutionScale, params.downsampleMultiplier, viewport, scissor, imageSize);
    RenderCommandList *list = params.commandList;
    list->setViewports(&viewport);
    list->setScissors(&scissor);

    const VideoInterfaceCB constants = {
        {imageSize.x, imageSize.y},
        {float(params.textureSize[0]), float(params.textureSize[1])},
        params.vi->gamma(),
    };
    list->setPipeline(pipeline);
    list->setGraphicsPipelineLayout(layout);
    list->setGraphicsDescriptorSet(descriptorSet->get(), 0);
    list->setGraphicsPushConstants(0, &constants);
    // No vertex buffer is bound: the vertex shader has to derive the three corners from the vertex
    // index.
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    list->drawInstanced(3, 1, 0, 0);
}

void VIRenderer::getViewportAndScissor(const RenderSwapChain *swapChain, const VI &vi, float2 resolutionScale, uint32_t downsampleMultiplier,
                                       RenderViewport &viewport, RenderRect &scissor, float2 &imageSize) {
    getViewportAndScissor(swapChain->getWidth(), swapChain->getHeight(), vi, resolutionScale, downsampleMultiplier, viewport, scissor, imageSize);
}

void VIRenderer::getViewportAndScissor(uint32_t windowWidth, uint32_t windowHeight, const VI &vi, float2 resolutionScale, uint32_t downsampleMultiplier,
                                       RenderViewport &viewport, RenderRect &scissor, float2 &imageSize) {
    // A multiplier of 0 would divide by zero; it means no downsampling.
    const float downsample = float(downsampleMultiplier == 0 ? 1 : downsampleMultiplier);
    // The downsampling divisor cancels out of the window position, because k grows as srcW and
    // srcH shrink. It does change imageSize, which is measured in texels of the downsampled image.
    const float srcW = resolutionScale.x * Width / downsample;
    const float srcH = resolutionScale.y * Height / downsample;
    const float winW = float(windowWidth);
    const float winH = float(windowHeight);
    const VI::Size fbSize = vi.fbSize();
    imageSize = float2(resolutionScale.x * float(fbSize.width) / downsample, resolutionScale.y * float(fbSize.height) / downsample);

    // Takes the scale at which the whole picture fits. With a 1280x960 source in a 1920x1080
    // window, 1.78 is above 1.33, so height decides: k is 1.125, the picture is 1440 wide and x =
    // 0 maps to 240.
    const float k = (winW / winH > srcW / srcH) ? winH / srcH : winW / srcW;
    const VI::Rect crop = vi.cropRectangle();
    auto mapX = [&](float x) { return winW / 2.0f + ((srcW / Width) * x - srcW / 2.0f) * k; };
    auto mapY = [&](float y) { return winH / 2.0f + ((srcH / Height) * y - srcH / 2.0f) * k; };
    const float left = mapX(float(crop.x));
    const float top = mapY(float(crop.y));
    const float right = mapX(float(crop.x + crop.width));
    const float bottom = mapY(float(crop.y + crop.height));
    viewport = RenderViewport();
    viewport.x = left;
    viewport.y = top;
    viewport.width = right - left;
    viewport.height = bottom - top;
    viewport.minDepth = 0.0f;
    viewport.maxDepth = 1.0f;
    // The scissor needs whole pixels, so its edges are rounded while the viewport keeps the
    // fractions.
    scissor.left = int32_t(std::lround(left));
    scissor.top = int32_t(std::lround(top));
    scissor.right = int32_t(std::lround(right));
    scissor.bottom = int32_t(std::lround(bottom));
}

} // namespace Gleam
