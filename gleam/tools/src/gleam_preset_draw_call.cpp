#include "gleam_preset_draw_call.hpp"

#include "gleam_preset_json.hpp"

namespace Gleam {

using namespace presetjson;

void to_json(json &j, const DrawCallKey &key) {
    j = json::object();
    j["tmemHashes"] = json::array();
    for (uint64_t h : key.tmemHashes) {
        j["tmemHashes"].push_back(h);
    }
    j["combineL"] = key.combineL;
    j["combineH"] = key.combineH;
    j["otherModeL"] = key.otherModeL;
    j["otherModeH"] = key.otherModeH;
    j["geometryMode"] = key.geometryMode;
}

void from_json(const json &j, DrawCallKey &key) {
    key = DrawCallKey();
    if (member(j, "textureHashes") != nullptr) {
        for (uint64_t &h : key.tmemHashes) {
            h = ~uint64_t(0);
        }
    } else if (const json *hashes = member(j, "tmemHashes")) {
        within("tmemHashes", [&] {
            if (!hashes->is_array()) {
                throw PresetFormatError("", "is not an array of numbers");
            }
            for (size_t i = 0; i < hashes->size() && i < 8; i++) {
                key.tmemHashes[i] = within("[" + std::to_string(i) + "]", [&] { return readUint64((*hashes)[i]); });
            }
        });
    }
    if (const json *combine = member(j, "combine")) {
        const uint64_t words = within("combine", [&] { return readUint64(*combine); });
        key.combineL = uint32_t(words);
        key.combineH = uint32_t(words >> 32);
    } else {
        key.combineL = uint32Or(j, "combineL", 0);
        key.combineH = uint32Or(j, "combineH", 0);
    }
    key.otherModeL = uint32Or(j, "otherModeL", 0);
    key.otherModeH = uint32Or(j, "otherModeH", 0);
    key.geometryMode = uint32Or(j, "geometryMode", 0);
}

void to_json(json &j, const DrawCallMask &mask) {
    j = json::object();
    j["otherModeL"] = mask.otherModeL;
    j["otherModeH"] = mask.otherModeH;
    j["geometryMode"] = mask.geometryMode;
    j["attribute"] = mask.attribute;
}

void from_json(const json &j, DrawCallMask &mask) {
    mask.otherModeL = uint32Or(j, "otherModeL", 0);
    mask.otherModeH = uint32Or(j, "otherModeH", 0);
    mask.geometryMode = uint32Or(j, "geometryMode", 0);
    mask.attribute = uint64Or(j, "attribute", 0);
}

bool PresetDrawCall::readJson(const json &j) {
    if (!PresetBase::readJson(j)) {
        return false;
    }
    if (const json *filter = member(j, "filter")) {
        // The older form: the key's words all compared, the attributes from the filter.
        within("filter", [&] {
            from_json(*filter, key);
            mask = DrawCallMask::defaultAll();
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
