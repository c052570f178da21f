// Helpers of the preset tests: a scratch folder, whole-file reads and writes, random presets of
// every type, and bit-exact comparisons of presets.
#pragma once

#include <bit>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "child_process.hpp"

#include "gleam_presets.hpp"

namespace preset_test {

// Gives the preset tests their inputs, files and comparisons. ScratchFolder owns a temporary
// directory for as long as the object lives, and the read and write helpers move whole files in
// and out of it unchanged. A Python child process writes reference JSON beside the files it is
// given. RandomValues draws presets from one seeded engine, so the order of the draws is part of
// the result. The comparisons work upwards: same() on one float, sameFields on one preset,
// sameLibrary on two maps of presets.
class ScratchFolder {
public:
    ScratchFolder() {
        // mkdtemp needs a name that ends in six X's and overwrites them in place, which is why the
        // pattern is a mutable string passed through data().
        std::string pattern = (std::filesystem::temp_directory_path() / "gleam_presets_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            // Records the failure without returning: gtest's fatal ASSERT macros cannot be used in
            // a constructor.
            ADD_FAILURE() << "no scratch folder";
        }
        path_ = pattern;
    }
    ~ScratchFolder() {
        // With an error_code, remove_all reports filesystem errors there instead of throwing,
        // since an exception leaving a destructor would end the test program.
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    // Joins the paths and creates nothing on disk.
    std::string file(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Writes, beside each file, what Python's json module makes of it (".python"): its canonical form
// with four spaces, sorted keys and the text as it is.
inline void writePythonCanonical(const std::vector<std::string> &paths) {
    // execv replaces the process that calls it, so it has to run in a child for the test program
    // to go on.
    const ChildResult r = run_in_child([&] {
        const char *script = "import json, sys\n"
                             "for path in sys.argv[1:]:\n"
                             "    with open(path, encoding='utf-8') as f:\n"
                             "        text = json.dumps(json.load(f), indent=4, sort_keys=True, ensure_ascii=False) + '\\n'\n"
                             "    with open(path + '.python', 'wb') as f:\n"
                             "        f.write(text.encode('utf-8'))\n";
        // The first element is the program's own name by convention. Python run with -c sees "-c"
        // as sys.argv[0], so the paths appended below begin at sys.argv[1], where the script's
        // loop starts.
        std::vector<const char *> argv = {SV_PYTHON3, "-c", script};
        for (const std::string &path : paths) {
            argv.push_back(path.c_str());
        }
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(SV_PYTHON3, const_cast<char *const *>(argv.data()));
        // Reached only if execv failed, since on success it does not return. _exit skips the exit
        // handlers and stdio buffers inherited from the parent, and the non-zero status trips the
        // assertion below.
        _exit(127);
    });
    // A fatal failure returns from this helper only; the calling test carries on unless it checks
    // for it.
    ASSERT_EQ(r.exit_status, 0) << r.err;
}

// Binary mode keeps each byte as stored. A file that cannot be opened gives an empty string, just
// as an empty file does.
inline std::string readText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeText(const std::string &path, const std::string &text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file, so a reader may open it as soon as the function returns. Earlier content is truncated.
    std::ofstream(path, std::ios::binary) << text;
}

// Random values that cover the whole range of each field: any finite float (NaN and infinities
// have no JSON form), any 32- or 64-bit word.
class RandomValues {
public:
    explicit RandomValues(uint32_t seed) : engine_(seed) {}

    float f() {
        for (;;) {
            const float v = std::bit_cast<float>(uint32_t(engine_()));
            // Rejects patterns whose exponent bits are all ones, such as 0x7F800000 (infinity).
            // They are 1 in 256 of all patterns, so the loop rarely repeats; negative zero and
            // denormals pass.
            if (std::isfinite(v)) {
                return v;
            }
        }
    }
    uint32_t u32() { return uint32_t(engine_()); }
    uint64_t u64() { return engine_(); }
    bool b() { return (engine_() & 1) != 0; }
    // Braces evaluate their elements left to right, unlike function arguments, so a seed gives the
    // same vector with every compiler.
    interop::float3 f3() { return {f(), f(), f()}; }
    interop::float4 f4() { return {f(), f(), f(), f()}; }
    std::string name() { return "n" + std::to_string(engine_() % 1000); }

    // Each field takes the next draw, so adding or moving a line changes all later values for the
    // same seed.
    Gleam::PresetScene scene() {
        Gleam::PresetScene s;
        s.enabled = b();
        s.estimateAmbientLight = b();
        s.ambientLightIntensity = f();
        s.ambientBaseColor = {f(), f(), f()};
        s.ambientNoGIColor = {f(), f(), f()};
        s.eyeLightDiffuseColor = {f(), f(), f()};
        s.eyeLightSpecularColor = {f(), f(), f()};
        s.giDiffuseStrength = f();
        s.giBackgroundStrength = f();
        s.tonemapExposure = f();
        s.tonemapWhite = f();
        s.tonemapBlack = f();
        s.minLuminance = f();
        s.luminanceRange = f();
        s.lumaUpdateTime = f();
        return s;
    }

    Gleam::PresetMaterial material() {
        Gleam::PresetMaterial m;
        m.enabled = b();
        // A reference, so the values land in m. The reserved member gets no draw, and sameFields
        // leaves it out.
        interop::ExtraParams &p = m.extraParams;
        p.rspLightDiffuseMix = f();
        p.ignoreNormalFactor = f();
        p.uvDetailScale = f();
        p.reflectionFactor = f();
        p.reflectionFresnelFactor = f();
        p.roughnessFactor = f();
        p.refractionFactor = f();
        p.shadowCatcherFactor = f();
        p.specularColor = f3();
        p.specularExponent = f();
        p.solidAlphaMultiplier = f();
        p.shadowAlphaMultiplier = f();
        p.depthOrderBias = f();
        p.depthDecalBias = f();
        p.shadowRayBias = f();
        p.selfLight = f3();
        p.lightGroupMaskBits = u32();
        p.diffuseColorMix = f4();
        p.enabledAttributes = u32();
        m.lightPresetName = name();
        m.lightPrimColorTint = f();
        m.lightPrimAlphaAttenuation = f();
        m.lightEnvColorTint = f();
        m.lightEnvAlphaAttenuation = f();
        m.lightScale = f();
        m.interpolationEnabled = b();
        return m;
    }

    interop::PointLight pointLight() {
        // Filled by position: the order of vectors, floats and the final word has to follow the
        // members of PointLight.
        return {f3(), f3(), f3(), f(), f(), f(), f(), f3(), f(), f(), f(), u32()};
    }

    Gleam::PresetLights lights() {
        Gleam::PresetLights l;
        l.enabled = b();
        const uint32_t count = u32() % 4;
        for (uint32_t i = 0; i < count; i++) {
            // A repeated name replaces the earlier light, so the map may hold fewer than count
            // entries. The right side of an assignment is evaluated first, so the light and its
            // flag are drawn before the name.
            l.lights[name()] = {pointLight(), b()};
        }
        return l;
    }

    Gleam::PresetDrawCall drawCall() {
        Gleam::PresetDrawCall d;
        d.enabled = b();
        for (uint64_t &h : d.key.tmemHashes) {
            h = u64();
        }
        d.key.combineL = u32();
        d.key.combineH = u32();
        d.key.otherModeL = u32();
        d.key.otherModeH = u32();
        d.key.geometryMode = u32();
        d.mask = {u32(), u32(), u32(), u64()};
        d.materialPresetName = b() ? name() : "";
        return d;
    }

private:
    std::mt19937_64 engine_;
};

// Comparing bits tells 0.0f from -0.0f, which == would call equal.
inline bool same(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
template <typename V> bool sameVector(const V &a, const V &b) {
    // The element count comes from the size, 3 for a 12-byte vector, so V must consist of floats
    // alone, without padding.
    for (size_t i = 0; i < sizeof(V) / sizeof(float); i++) {
        if (!same(reinterpret_cast<const float *>(&a)[i], reinterpret_cast<const float *>(&b)[i])) {
            return false;
        }
    }
    return true;
}

// Bit-exact equality of the fields each preset type carries in its file.
inline bool sameFields(const Gleam::PresetScene &a, const Gleam::PresetScene &b) {
    return a.enabled == b.enabled && a.estimateAmbientLight == b.estimateAmbientLight && same(a.ambientLightIntensity, b.ambientLightIntensity) &&
           sameVector(a.ambientBaseColor, b.ambientBaseColor) && sameVector(a.ambientNoGIColor, b.ambientNoGIColor) &&
           sameVector(a.eyeLightDiffuseColor, b.eyeLightDiffuseColor) && sameVector(a.eyeLightSpecularColor, b.eyeLightSpecularColor) &&
           same(a.giDiffuseStrength, b.giDiffuseStrength) && same(a.giBackgroundStrength, b.giBackgroundStrength) &&
           same(a.tonemapExposure, b.tonemapExposure) && same(a.tonemapWhite, b.tonemapWhite) && same(a.tonemapBlack, b.tonemapBlack) &&
           same(a.minLuminance, b.minLuminance) && same(a.luminanceRange, b.luminanceRange) && same(a.lumaUpdateTime, b.lumaUpdateTime);
}

inline bool sameFields(const Gleam::PresetMaterial &a, const Gleam::PresetMaterial &b) {
    // Every field of the parameters but the one presets do not carry.
    interop::ExtraParams pa = a.extraParams, pb = b.extraParams;
    // Cleared in the local copies, so the memcmp below cannot differ on it.
    pa.reserved = pb.reserved = 0.0f;
    return a.enabled == b.enabled && std::memcmp(&pa, &pb, sizeof(pa)) == 0 && a.lightPresetName == b.lightPresetName &&
           same(a.lightPrimColorTint, b.lightPrimColorTint) && same(a.lightPrimAlphaAttenuation, b.lightPrimAlphaAttenuation) &&
           same(a.lightEnvColorTint, b.lightEnvColorTint) && same(a.lightEnvAlphaAttenuation, b.lightEnvAlphaAttenuation) &&
           same(a.lightScale, b.lightScale) && a.interpolationEnabled == b.interpolationEnabled;
}

inline bool sameFields(const Gleam::PresetLights &a, const Gleam::PresetLights &b) {
    // Equal sizes are a precondition of the loop below, which tests only the first iterator
    // against its end.
    if (a.enabled != b.enabled || a.lights.size() != b.lights.size()) {
        return false;
    }
    // Pairs entries by position, which relies on both maps iterating in the same key order.
    for (auto i = a.lights.begin(), j = b.lights.begin(); i != a.lights.end(); ++i, ++j) {
        if (i->first != j->first || i->second.enabled != j->second.enabled ||
            std::memcmp(&i->second.pointLight, &j->second.pointLight, sizeof(interop::PointLight)) != 0) {
            return false;
        }
    }
    return true;
}

inline bool sameFields(const Gleam::PresetDrawCall &a, const Gleam::PresetDrawCall &b) {
    return a.enabled == b.enabled && a.key == b.key && a.mask.otherModeL == b.mask.otherModeL && a.mask.otherModeH == b.mask.otherModeH &&
           a.mask.geometryMode == b.mask.geometryMode && a.mask.attribute == b.mask.attribute && a.materialPresetName == b.materialPresetName;
}

// The overload of sameFields is picked by T. One added to this namespace for a new preset type
// must be declared above this template, or the lookup will not find it.
template <typename T> bool sameLibrary(const Gleam::PresetLibrary<T> &a, const Gleam::PresetLibrary<T> &b) {
    if (a.presetMap.size() != b.presetMap.size()) {
        return false;
    }
    for (auto i = a.presetMap.begin(), j = b.presetMap.begin(); i != a.presetMap.end(); ++i, ++j) {
        if (i->first != j->first || !sameFields(i->second, j->second)) {
            return false;
        }
    }
    return true;
}

} // namespace preset_test
