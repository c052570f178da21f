/*
 * Converts draw call presets to and from JSON, accepting an older layout as well as the current
 * one. The field helpers list each key word once and are run with either a FieldWriter or a
 * FieldReader, so names stay the same in both directions. Writing uses only the current layout;
 * reading chooses by which members are present.
 */
#include "gleam_preset_draw_call.hpp"

#include "gleam_preset_json.hpp"

namespace Gleam {

using namespace presetjson;

namespace {

// The key's words beside the texture hashes; the combiner words are read from the older form too.
template <typename K, typename Io> void combinerFields(K &key, Io &&io) {
    io("combineL", key.combineL, 0u);
    io("combineH", key.combineH, 0u);
}

template <typename K, typename Io> void modeFields(K &key, Io &&io) {
    io("otherModeL", key.otherModeL, 0u);
    io("otherModeH", key.otherModeH, 0u);
    io("geometryMode", key.geometryMode, 0u);
}

template <typename M, typename Io> void maskFields(M &mask, Io &&io) {
    modeFields(mask, io);
    io("attribute", mask.attribute, uint64_t(0));
}

} // namespace

void to_json(json &j, const DrawCallKey &key) {
    j = json::object();
    j["tmemHashes"] = json::array();
    // Pushed as unsigned integers, so all 64 bits of a hash survive; a double could not hold them.
    for (uint64_t h : key.tmemHashes) {
        j["tmemHashes"].push_back(h);
    }
    combinerFields(key, FieldWriter{j});
    modeFields(key, FieldWriter{j});
}

void from_json(const json &j, DrawCallKey &key) {
    // Starts from defaults, so nothing of the key's former contents remains.
    key = DrawCallKey();
    if (member(j, "textureHashes") != nullptr) {
        // With "textureHashes" present the stored hashes are not read; every slot becomes all
        // ones.
        for (uint64_t &h : key.tmemHashes) {
            h = ~uint64_t(0);
        }
    } else if (const json *hashes = member(j, "tmemHashes")) {
        within("tmemHashes", [&] {
            if (!hashes->is_array()) {
                throw PresetFormatError("", "is not an array of numbers");
            }
            // A shorter list leaves the remaining slots at their defaults; elements past the
            // eighth are ignored.
            for (size_t i = 0; i < hashes->size() && i < 8; i++) {
                key.tmemHashes[i] = within("[" + std::to_string(i) + "]", [&] { return readUint64((*hashes)[i]); });
            }
        });
    }
    // One 64-bit number carries both words, low half first: 0x1111111122222222 gives combineL
    // 0x22222222 and combineH 0x11111111. It takes precedence over separate words.
    if (const json *combine = member(j, "combine")) {
        const uint64_t words = within("combine", [&] { return readUint64(*combine); });
        key.combineL = uint32_t(words);
        key.combineH = uint32_t(words >> 32);
    } else {
        combinerFields(key, FieldReader{j});
    }
    modeFields(key, FieldReader{j});
}

void to_json(json &j, const DrawCallMask &mask) {
    j = json::object();
    maskFields(mask, FieldWriter{j});
}

void from_json(const json &j, DrawCallMask &mask) { maskFields(mask, FieldReader{j}); }

bool PresetDrawCall::readJson(const json &j) {
    if (!PresetBase::readJson(j)) {
        return false;
    }
    if (const json *filter = member(j, "filter")) {
        // The older form: the key's words all compared, the attributes from the filter.
        within("filter", [&] {
            from_json(*filter, key);
            mask = DrawCallMask::defaultAll();
            // Has to follow defaultAll, which replaces the whole mask.
            mask.attribute = uint64Or(*filter, "enabledAttributes", 0);
        });
    } else {
        key = valueOr(j, "key", DrawCallKey(), [](const json &v) {
            DrawCallKey k;
            from_json(v, k);
            return k;
        });
        mask = valueOr(j, "mask", DrawCallMask(), [](const json &v) {
            DrawCallMask m;
            from_json(v, m);
            return m;
        });
    }
    // Read the same way for both layouts.
    materialPresetName = stringOr(j, "materialPresetName", "");
    return true;
}

bool PresetDrawCall::writeJson(json &j) const {
    if (!PresetBase::writeJson(j)) {
        return false;
    }
    j["key"] = key;
    j["mask"] = mask;
    j["materialPresetName"] = materialPresetName;
    return true;
}

} // namespace Gleam
