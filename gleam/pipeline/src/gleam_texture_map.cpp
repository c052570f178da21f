/*
 * Keeps the cached textures in numbered slots, found by hash, each with an optional replacement
 * that is shown in its place. Adding and using a texture move its slot to the front of an access
 * list, and eviction walks that list from the back, freeing slots for reuse. Evicted textures are
 * parked in evictedTextures instead of being deleted at once. The map takes no lock itself, so its
 * users must serialize access, as the pack functions do with textureMapMutex.
 */
#include "gleam_texture_map.hpp"

#include <algorithm>

namespace Gleam {

TextureMap::~TextureMap() {
    for (Texture *texture : textures) delete texture;
    for (Texture *texture : evictedTextures) delete texture;
}

void TextureMap::add(uint64_t hash, uint64_t creationFrame, Texture *texture) {
    uint32_t slot;
    if (!freeSlots.empty()) {
        slot = freeSlots.back();
        freeSlots.pop_back();
    } else {
        // No free slot is left, so every per-slot array grows by one together. They share the slot
        // as index and must stay equally long.
        slot = uint32_t(textures.size());
        textures.push_back(nullptr);
        textureDimensions.push_back({0.0f, 0.0f, 0.0f});
        replacements.push_back(nullptr);
        replacementDimensions.push_back({0.0f, 0.0f, 0.0f});
        replacementReferenced.push_back(false);
        replacementRanks.push_back(0);
        textureScales.push_back({1.0f, 1.0f});
        hashes.push_back(0);
        versions.push_back(0);
        creationFrames.push_back(0);
        accessIterators.push_back(accessList.end());
    }

    hashMap[hash] = slot;
    textures[slot] = texture;
    textureDimensions[slot] = {float(texture->width), float(texture->height), 1.0f};
    replacements[slot] = nullptr;
    replacementReferenced[slot] = false;
    replacementRanks[slot] = 0;
    textureScales[slot] = {1.0f, 1.0f};
    hashes[slot] = hash;
    // The count carries on when a slot is reused, so a holder of the slot number can tell the new
    // texture from the old one.
    versions[slot]++;
    creationFrames[slot] = creationFrame;
    globalVersion++;

    accessList.push_front({slot, creationFrame});
    accessIterators[slot] = accessList.begin();
}

// Unknown hashes are ignored, since the texture may have been evicted in the meantime. The scale
// is replacement size over original size: 256x128 in place of 64x32 gives 4 and 4.
void TextureMap::replace(uint64_t hash, Texture *replacement, bool referenceCounted, uint32_t rank) {
    auto found = hashMap.find(hash);
    if (found == hashMap.end()) return;
    const uint32_t slot = found->second;
    if (replacements[slot] == replacement) return;
    // With rank 2 bound, rank 1 is ignored while 2 or 3 takes over. The maximum rank given by
    // addReplacement therefore passes every time.
    if (replacements[slot] != nullptr && replacementRanks[slot] > rank) return;
    if (replacements[slot] != nullptr && replacementReferenced[slot]) replacementMap.decrementReference(replacements[slot]);

    replacements[slot] = replacement;
    replacementReferenced[slot] = referenceCounted;
    replacementRanks[slot] = rank;
    const Texture *texture = textures[slot];
    textureScales[slot] = {float(replacement->width) / float(texture->width), float(replacement->height) / float(texture->height)};
    replacementDimensions[slot] = {float(replacement->width), float(replacement->height), float(replacement->mipmaps)};
    versions[slot]++;
    globalVersion++;
    if (referenceCounted) replacementMap.incrementReference(replacement);
}

// On a miss only the index and the scale are written, so callers must not read the other outputs
// after a false return.
bool TextureMap::use(uint64_t hash, uint64_t frame, uint32_t &textureIndex, interop::float2 &textureScale, interop::float3 &textureDimensions,
                     bool &textureReplaced, bool &hasMipmaps) {
    auto found = hashMap.find(hash);
    if (found == hashMap.end()) {
        textureIndex = 0;
        textureScale = {1.0f, 1.0f};
        return false;
    }

    const uint32_t slot = found->second;
    textureIndex = slot;
    const Texture *replacement = replacements[slot];
    textureReplaced = replacement != nullptr && replacementMapEnabled.load(std::memory_order_relaxed);
    if (textureReplaced) {
        textureScale = textureScales[slot];
        textureDimensions = replacementDimensions[slot];
        hasMipmaps = replacement->mipmaps > 1;
    } else {
        textureScale = {1.0f, 1.0f};
        textureDimensions = this->textureDimensions[slot];
        hasMipmaps = false;
    }

    // Moving the entry keeps the list's allocation untouched on the hot path.
    auto &position = accessIterators[slot];
    if (position != accessList.end()) {
        position->frame = frame;
        accessList.splice(accessList.begin(), accessList, position);
    } else {
        accessList.push_front({slot, frame});
    }
    position = accessList.begin();
    return true;
}

// A texture that was in use for longer is kept for longer: created at frame 100 and last used at
// 160 it earns 60 frames, limited to the minimum and maximum.
uint64_t TextureMap::graceFrames(uint64_t creationFrame, uint64_t lastUseFrame) {
    const uint64_t age = lastUseFrame - creationFrame;
    return std::clamp(age, MinimumGraceFrames, MaximumGraceFrames);
}

// Walks from the least recently used entry forwards. An entry that survives does not end the walk,
// because a more recently used one may have a shorter grace period. The first entry used in the
// current frame does, since those ahead of it were moved to the front later.
bool TextureMap::evict(uint64_t frame, std::vector<uint64_t> &evictedHashes) {
    evictedHashes.clear();
    auto it = accessList.end();
    while (it != accessList.begin()) {
        --it;
        const uint32_t slot = it->slot;
        const uint64_t lastUse = it->frame;
        if (frame - lastUse >= graceFrames(creationFrames[slot], lastUse)) {
            // Erasing the entry leaves it pointing at the next one towards the back.
            auto next = std::next(it);
            freeSlot(slot, evictedHashes);
            it = next;
        } else if (lastUse == frame) {
            break;
        }
    }
    return !evictedHashes.empty();
}

void TextureMap::freeSlot(uint32_t slot, std::vector<uint64_t> &evictedHashes) {
    const uint64_t hash = hashes[slot];
    // Parked, not deleted. Whatever is still in this list when the map is destroyed is deleted
    // there.
    evictedTextures.push_back(textures[slot]);
    textures[slot] = nullptr;
    textureScales[slot] = {1.0f, 1.0f};
    hashes[slot] = 0;
    creationFrames[slot] = 0;

    freeSlots.push_back(slot);
    accessList.erase(accessIterators[slot]);
    accessIterators[slot] = accessList.end();
    hashMap.erase(hash);
    evictedHashes.push_back(hash);

    if (replacementReferenced[slot] && replacements[slot] != nullptr) {
        replacementMap.decrementReference(replacements[slot]);
        replacements[slot] = nullptr;
        replacementReferenced[slot] = false;
    }
}

// Reference counts are not given back here, so the caller has to empty the replacement map as
// well. Old ranks may stay, because replace ignores them for a slot without a replacement.
void TextureMap::clearReplacements() {
    for (size_t slot = 0; slot < replacements.size(); slot++) {
        if (replacements[slot] == nullptr) continue;
        replacements[slot] = nullptr;
        replacementReferenced[slot] = false;
        versions[slot]++;
    }
    globalVersion++;
}

// Null for an index out of range and also for a slot whose texture was evicted.
Texture *TextureMap::get(uint32_t index) const { return index < textures.size() ? textures[index] : nullptr; }

// One past the highest slot ever used, freed slots included, so loops must stay below it and
// expect null textures.
size_t TextureMap::getMaxIndex() const { return textures.size(); }

} // namespace Gleam
