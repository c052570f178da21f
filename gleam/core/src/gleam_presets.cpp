/*
 * Finds the material presets that apply to a draw call and remembers the answer. fromDrawCall
 * condenses a call into a key, and findMaterialsInCache tests a new key against the enabled
 * presets, then returns indices into materialCache. Those indices hold until clearCache, which
 * empties the four containers together because they refer to one another.
 */
#include "gleam_presets.hpp"

#include <cstring>

#include <xxhash.h>

#include "gleam_draw_call.hpp"
#include "gleam_workload.hpp"

namespace Gleam {

namespace {

// Every non-zero hash of a is found in b's list, which ends at its first zero.
bool contains(const DrawCallKey &a, const DrawCallKey &b) {
    for (uint64_t h : a.tmemHashes) {
        if (h == 0) {
            continue;
        }
        bool found = false;
        for (uint64_t other : b.tmemHashes) {
            if (other == 0) {
                break;
            }
            if (other == h) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

} // namespace

DrawCallKey DrawCallKey::fromDrawCall(const DrawCall &call, const DrawData &drawData, const TextureCache *) {
    DrawCallKey key;
    key.combineL = call.colorCombiner.L;
    key.combineH = call.colorCombiner.H;
    key.otherModeL = call.otherMode.L;
    key.otherModeH = call.otherMode.H;
    key.geometryMode = call.geometryMode;
    const size_t tiles = drawData.callTiles.size();
    for (uint32_t i = 0; i < call.tileCount && i < 8; i++) {
        const size_t index = size_t(call.tileIndex) + i;
        // A tile range that runs past callTiles is cut short.
        if (index >= tiles) {
            break;
        }
        const DrawCallTile &tile = drawData.callTiles[index];
        if (!tile.tileCopyUsed && tile.tmemHash != 0) {
            key.tmemHashes[i] = tile.tmemHash;
        }
    }
    return key;
}

// Hashing and operator== both read the raw bytes, so a field added to the key must not bring in
// unset padding, or equal keys could differ.
uint64_t DrawCallKey::hash() const { return XXH3_64bits(this, sizeof(DrawCallKey)); }

bool DrawCallKey::operator==(const DrawCallKey &other) const { return std::memcmp(this, &other, sizeof(DrawCallKey)) == 0; }

DrawCallMask DrawCallMask::defaultAll() { return {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, ~uint64_t(0)}; }

// Bits of the mask's attribute choose which tests run; a part whose bit is clear cannot reject the
// call.
bool PresetDrawCall::matches(const DrawCallKey &other) const {
    const uint64_t a = mask.attribute;
    if ((a & (1ull << 8)) != 0 && !(contains(key, other) && contains(other, key))) {
        return false;
    }
    if ((a & (1ull << 7)) != 0 && key.combineL != other.combineL && key.combineH != other.combineH) {
        return false;
    }
    // The XOR leaves the differing bits and the mask keeps those that matter: with mask 0xF0,
    // modes 0x12 and 0x13 differ only in bit 0 and still match.
    if ((a & (1ull << 9)) != 0 &&
        ((mask.otherModeL & (key.otherModeL ^ other.otherModeL)) != 0 || (mask.otherModeH & (key.otherModeH ^ other.otherModeH)) != 0)) {
        return false;
    }
    if ((a & (1ull << 11)) != 0 && (mask.geometryMode & (key.geometryMode ^ other.geometryMode)) != 0) {
        return false;
    }
    return true;
}

// The returned reference points into hashMaterials, so use it before the next call, which may
// clear the memo.
const std::vector<uint32_t> &PresetDrawCallLibrary::findMaterialsInCache(const DrawCallKey &key, const PresetMaterialLibrary &materials) {
    const uint64_t h = key.hash();
    const auto known = evaluatedHashes.find(h);
    if (known != evaluatedHashes.end() && known->second) {
        return hashMaterials[h];
    }
    // A key holds the hashes of the call's textures, so textures whose texels keep changing bring
    // new keys every frame: past its limit the memo of evaluated keys starts over. The materials
    // keep the copies taken at their first use.
    if (evaluatedHashes.size() >= EvaluatedHashLimit) {
        evaluatedHashes.clear();
        hashMaterials.clear();
    }
    std::vector<uint32_t> &indices = hashMaterials[h];
    // Keys without a match are marked too, so they are not searched again.
    evaluatedHashes[h] = true;
    for (const auto &[name, preset] : presetMap) {
        if (!preset.enabled || !preset.matches(key)) {
            continue;
        }
        auto material = materials.presetMap.find(preset.materialPresetName);
        // Since the key is already marked, a material added to the library later is picked up for
        // it only after the memo is cleared.
        if (material == materials.presetMap.end()) {
            continue;
        }
        // Presets that name the same material share one copy and one index.
        auto cached = materialIndexMap.find(preset.materialPresetName);
        uint32_t index;
        if (cached != materialIndexMap.end()) {
            index = cached->second;
        } else {
            index = uint32_t(materialCache.size());
            materialCache.push_back(material->second);
            materialIndexMap.emplace(preset.materialPresetName, index);
        }
        indices.push_back(index);
    }
    return indices;
}

void PresetDrawCallLibrary::clearCache() {
    materialCache.clear();
    materialIndexMap.clear();
    hashMaterials.clear();
    evaluatedHashes.clear();
}

void PresetDrawCallLibrary::updateMaterialInCache(const std::string &name, const PresetMaterial &material) {
    auto cached = materialIndexMap.find(name);
    if (cached != materialIndexMap.end()) {
        // Overwriting in place keeps the indices already handed out correct. A name not cached yet
        // needs nothing, as its first use copies the material from the library.
        materialCache[cached->second] = material;
    }
}

} // namespace Gleam
