// The texture cache's table of textures, keyed by TMEM hash. Each texture lives in a numbered
// slot (the texture index the raster shaders receive); per-slot data sits in parallel vectors so
// that the framebuffer renderer can copy them wholesale. A slot may carry a replacement texture
// from a pack beside its own, with the size ratio the shaders need to sample it.
//
// Slots no draw has used for a while are freed least recently used first; the grace period is
// the texture's age between creation and last use, clamped to 8..128 frames. Freed textures wait
// in evictedTextures until the texture cache deletes them.
//
// Nothing here locks: every caller holds the texture cache's texture-map mutex. The one
// exception is replacementMapEnabled, an atomic flag flipped by a developer key on another thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

#include "gleam_interop.hpp"
#include "gleam_replacement_map.hpp"
#include "gleam_texture.hpp"

namespace Gleam {

struct TextureMap {
    struct AccessEntry {
        uint32_t slot = 0;
        // Last frame that used the slot.
        uint64_t frame = 0;
    };

    static constexpr uint64_t MinimumGraceFrames = 8;
    static constexpr uint64_t MaximumGraceFrames = 128;

    std::unordered_map<uint64_t, uint32_t> hashMap;
    // Owned; null for a free slot.
    std::vector<Texture *> textures;
    // (width, height, 1).
    std::vector<interop::float3> textureDimensions;
    // Not owned: the replacement map owns loaded replacements.
    std::vector<Texture *> replacements;
    // (width, height, mip count).
    std::vector<interop::float3> replacementDimensions;
    // The slot's replacement holds a reference in the replacement map.
    std::vector<bool> replacementReferenced;
    // The precedence of the pack the slot's replacement came from (see replace).
    std::vector<uint32_t> replacementRanks;
    std::vector<interop::float2> textureScales;
    std::vector<uint64_t> hashes;
    // Reused last-freed first.
    std::vector<uint32_t> freeSlots;
    std::vector<uint32_t> versions;
    std::vector<uint64_t> creationFrames;
    uint32_t globalVersion = 0;
    // Most recently used first; one entry per live slot.
    std::list<AccessEntry> accessList;
    std::vector<std::list<AccessEntry>::iterator> accessIterators;
    std::vector<Texture *> evictedTextures;
    ReplacementMap replacementMap;
    std::atomic<bool> replacementMapEnabled = true;

    TextureMap() = default;
    ~TextureMap();
    TextureMap(const TextureMap &) = delete;
    TextureMap &operator=(const TextureMap &) = delete;

    // The hash must not be in the map yet.
    void add(uint64_t hash, uint64_t creationFrame, Texture *texture);
    // Binds a replacement to the hash's slot; nothing when the hash is unknown, the same
    // replacement is bound already, or the slot's replacement came with a higher rank (a later
    // pack's, which a file of an earlier pack arriving after it does not displace).
    void replace(uint64_t hash, Texture *replacement, bool referenceCounted, uint32_t rank = 0);
    // Looks a hash up for drawing in the frame and marks its slot used. An unknown hash gives
    // slot 0 and scale (1, 1), leaves the other outputs as they were and returns false.
    bool use(uint64_t hash, uint64_t frame, uint32_t &textureIndex, interop::float2 &textureScale, interop::float3 &textureDimensions,
             bool &textureReplaced, bool &hasMipmaps);
    // Frees the slots whose grace has run out by this frame, reporting their hashes; true when
    // at least one was freed.
    bool evict(uint64_t frame, std::vector<uint64_t> &evictedHashes);
    void clearReplacements();
    Texture *get(uint32_t index) const;
    size_t getMaxIndex() const;

    static uint64_t graceFrames(uint64_t creationFrame, uint64_t lastUseFrame);

private:
    void freeSlot(uint32_t slot, std::vector<uint64_t> &evictedHashes);
};

} // namespace Gleam
