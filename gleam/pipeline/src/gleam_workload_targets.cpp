// The render thread's choice of the framebuffer pair that presents a frame, and the size each
// pair is drawn at.
#include <algorithm>

#include "gleam_workload_drawer.hpp"

namespace Gleam {

// Walks the pairs from last to first, so an address is judged by its latest non-empty pair alone.
// The candidates come out latest first, and the search keeps the first one whose framebuffer has
// presentChanged set.
PresentTargetSearch findPresentTarget(const Workload &workload, const FramebufferManager &framebufferManager, std::vector<uint32_t> &candidates,
                                      std::unordered_set<uint32_t> &candidateSet) {
    candidates.clear();
    candidateSet.clear();
    PresentTargetSearch search;
    // Counting down from fbPairCount keeps the unsigned index from wrapping below zero, and a
    // count of 0 skips the loop.
    for (uint32_t i = workload.fbPairCount; i > 0; i--) {
        const uint32_t p = i - 1;
        const FramebufferPair &pair = workload.fbPairs[p];
        if (pair.colorRect.isEmpty() || candidateSet.contains(pair.colorAddress)) {
            continue;
        }
        const bool candidate = pair.earlyPresentCandidate();
        if (candidate) {
            candidates.push_back(pair.colorAddress);
        }
        // A rejected address is recorded too; otherwise an earlier pair at that address could
        // still become a candidate.
        candidateSet.insert(pair.colorAddress);
        if (candidate && search.presentKey.isEmpty()) {
            const Framebuffer *framebuffer = framebufferManager.find(pair.colorAddress);
            if (framebuffer != nullptr && framebuffer->presentChanged) {
                search.presentKey = RenderTargetKey(pair.colorAddress, pair.colorWidth, pair.colorSiz, Framebuffer::Type::Color);
                search.presentPairIndex = int32_t(p);
            }
        }
    }
    return search;
}

PairTargetSize computePairTargetSize(const FramebufferPair &pair, float2 resolutionScale, uint32_t downsampleMultiplier) {
    PairTargetSize size;
    if (pair.colorRect.isEmpty()) {
        return size;
    }
    size.skipped = false;
    size.nativeWidth = pair.colorWidth;
    size.nativeHeight = uint32_t(std::max(pair.colorRect.bottom(true), 0));
    size.resolutionScale = resolutionScale;
    size.downsampleMultiplier = downsampleMultiplier;
    // Tall targets at high scales are drawn at half scale with half the downsampling, never below
    // 1. For height 480, scale 4 by 4 and multiplier 4, the result is scale 2 by 2 and multiplier
    // 2.
    if (size.nativeHeight >= 360 && resolutionScale.y >= 2.0f) {
        size.resolutionScale = float2(std::max(resolutionScale.x / 2.0f, 1.0f), std::max(resolutionScale.y / 2.0f, 1.0f));
        size.downsampleMultiplier = downsampleMultiplier <= 2 ? 1 : downsampleMultiplier / 2;
    }
    // The scale is corrected after the halving, since the correction depends on the scale that
    // will really be used.
    if (size.nativeWidth > 0) {
        size.resolutionScale = RenderTarget::computeFixedResolutionScale(size.nativeWidth, size.resolutionScale);
    }
    RenderTarget::computeScaledSize(size.nativeWidth, size.nativeHeight, size.resolutionScale, size.scaledWidth, size.scaledHeight, size.misalignX);
    return size;
}

} // namespace Gleam
