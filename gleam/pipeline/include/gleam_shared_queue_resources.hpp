// The record through which the Gfx Thread, the render thread and the present thread exchange the
// swap-chain size, refresh rates, configuration copies, change flags and frame counts. Each group
// of members is guarded by the mutex named for it.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "gleam_emulator_configuration.hpp"
#include "gleam_enhancement_configuration.hpp"
#include "gleam_framebuffer_manager.hpp"
#include "gleam_render_target.hpp"
#include "gleam_render_target_manager.hpp"
#include "gleam_user_configuration.hpp"

namespace Gleam {

// How far the present thread has shown the frames the render thread counted for one present.
struct FrameCountRecord {
    uint32_t presented = 0;
    uint32_t produced = 0;
    uint32_t total = 0;
    // The render thread stopped the sequence before `total` (a newer workload was waiting).
    bool skipped = false;
    // Raised by a multisampling change: the interpolation targets are rebuilt.
    bool reset = false;
};

struct SharedQueueResources {
    // Guarded by configurationMutex.
    uint32_t swapChainWidth = 0;
    uint32_t swapChainHeight = 0;
    // The display refresh rate in Hz, 0 when unknown.
    uint32_t swapChainRate = 0;
    std::array<float, 4> resolutionScale = {1.0f, 1.0f, 0.0f, 0.0f};
    uint32_t targetRate = 0;
    // The game's frame rate of the workload being drawn.
    uint32_t gameRate = 0;
    UserConfiguration userConfig;
    EnhancementConfiguration enhancementConfig;
    EmulatorConfiguration emulatorConfig;
    bool swapChainSizeChanged = false;
    bool userConfigChanged = true;
    bool discardFramebuffers = true;
    bool configApplied = false;
    std::mutex configurationMutex;

    FramebufferManager framebufferManager;
    RenderTargetManager renderTargetManager;
    // Guards the early-present candidates and framebuffer, render-target and tile-copy teardown.
    std::mutex framebufferMutex;
    std::vector<uint32_t> colorImageAddresses;
    std::unordered_set<uint32_t> colorImageAddressSet;

    std::vector<std::unique_ptr<RenderTarget>> interpolationTargets;
    // Two alternating frame-count records, selected by interpolationSlotIndex; guarded by
    // interpolationMutex, changes announced on interpolationCondition.
    std::array<FrameCountRecord, 2> interpolationSlots;
    uint32_t interpolationSlotIndex = 0;
    std::mutex interpolationMutex;
    std::condition_variable interpolationCondition;

    // Guards renderTargetManager between the two queue threads.
    std::mutex renderTargetMutex;

    SharedQueueResources();
    ~SharedQueueResources();
    SharedQueueResources(const SharedQueueResources &) = delete;
    SharedQueueResources &operator=(const SharedQueueResources &) = delete;

    FrameCountRecord &currentFrameCounts() { return interpolationSlots[interpolationSlotIndex]; }
};

} // namespace Gleam
