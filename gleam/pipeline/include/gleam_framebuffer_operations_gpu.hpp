// The GPU side of the framebuffer manager's deferred operations: drawing RAM changes over a render
// target (WriteChanges), copying a region of an upscaled render target into a tile copy's texture
// (CopyTile, one graphics pass per list) and reading a tile copy back as another pixel size or
// format (ReinterpretTile, one compute pass per list).
//
// Every list is handled in two passes: setupOperations creates or grows the copies' textures and
// the render targets they read; recordOperations records the commands on the worker's list (RAM
// writes first, then all copies, then all reinterpretations). The manager keeps its GPU objects
// (tile-copy textures, reinterpretation sets, the dummy palette); one thread drives a manager at
// a time, and the scratch lists of the record pass are per thread.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "gleam_framebuffer.hpp"
#include "gleam_framebuffer_changes.hpp"
#include "gleam_framebuffer_manager.hpp"
#include "gleam_framebuffer_operations.hpp"
#include "gleam_framebuffer_storage.hpp"
#include "gleam_native_target.hpp"
#include "gleam_vector_math.hpp"

namespace Gleam {

struct RenderTarget;
struct RenderTargetManager;
struct RenderWorker;
struct ShaderLibrary;
struct TextureCache;

using RenderTargetSet = std::unordered_set<RenderTarget *>;

// Sizes tile copies and grows the render targets they read; targets that were made anew are
// added to resizedTargets when it is given.
void setupOperations(FramebufferManager &manager, RenderWorker *worker, const std::vector<FramebufferOperation> &operations, float2 resolutionScale,
                     RenderTargetManager &targetManager, RenderTargetSet *resizedTargets);

// Records the operations' commands. changePool holds the changes WriteChanges operations name;
// pairIndex selects the stored RDRAM a resized target is refilled from; frameIndex is the texture
// cache's recency for palette textures. Either storage or textureCache may be null.
void recordOperations(FramebufferManager &manager, RenderWorker *worker, const FramebufferChangePool *changePool, const FramebufferStorage *storage,
                      const ShaderLibrary *library, TextureCache *textureCache, const std::vector<FramebufferOperation> &operations,
                      RenderTargetManager &targetManager, float2 resolutionScale, uint32_t pairIndex, uint64_t frameIndex);

// resetOperations, setupOperations, then recordOperations.
void performOperations(FramebufferManager &manager, RenderWorker *worker, const FramebufferChangePool *changePool, const FramebufferStorage *storage,
                       const ShaderLibrary *library, TextureCache *textureCache, const std::vector<FramebufferOperation> &operations,
                       RenderTargetManager &targetManager, float2 resolutionScale, uint32_t pairIndex, uint64_t frameIndex,
                       RenderTargetSet *resizedTargets);

// Reinterpretation descriptor sets are reused from the first again.
void resetOperations(FramebufferManager &manager);

// Before a pair draws into an image's colour or depth target: an image the pair clears forgets its
// last write; an image last written as the other type is converted from that type's target over
// the written rectangle; the target is cleared when the pair clears the image or nothing is loaded
// into it and nothing was converted (loadedRows then starts again from 0).
void prepareFramebufferTarget(RenderWorker *worker, Framebuffer &framebuffer, RenderTarget &target, Framebuffer::Type type, bool clears,
                              RenderTargetManager &targetManager, const ShaderLibrary *library);

// Draws the image's rows from loadedRows on, as stored for the pair, into its target; afterwards
// every row counts as loaded. Returns whether stored rows were drawn.
bool loadFramebufferRows(RenderWorker *worker, Framebuffer &framebuffer, RenderTarget &target, Framebuffer::Type type, uint8_t fmt,
                         const FramebufferStorage &storage, FramebufferChangePool &pool, uint32_t pairIndex, const ShaderLibrary *library);

// Releases every tile copy's framebuffer and texture and forgets the copies (the output
// resolution changed).
void destroyAllTileCopies(FramebufferManager &manager);

} // namespace Gleam
