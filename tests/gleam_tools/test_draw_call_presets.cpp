// Draw-call presets: the key's hash against libxxhash, matching, the older JSON forms and the
// material cache.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <xxhash.h>

#include "allocation_counter.hpp"
#include "gleam_preset_draw_call.hpp"
#include "gleam_presets.hpp"

using namespace Gleam;


namespace {

// The key's 88-byte form assembled field by field, little-endian, the tail zero.
std::vector<uint8_t> keyBytes(const DrawCallKey &k) {
    std::vector<uint8_t> bytes;
    // Emits the lowest byte first by shifting, so the result does not depend on the host's byte
    // order: 0x0102 in 4 bytes becomes 02 01 00 00.
    auto put = [&](uint64_t v, int size) {
        for (int i = 0; i < size; i++) {
            bytes.push_back(uint8_t(v >> (8 * i)));
        }
    };
    for (uint64_t h : k.tmemHashes) {
        put(h, 8);
    }
    // The eight hashes take 64 bytes and the five words 20; the extra zero word is the tail that
    // brings the total to 88.
    for (uint32_t w : {k.combineL, k.combineH, k.otherModeL, k.otherModeH, k.geometryMode, 0u}) {
        put(w, 4);
    }
    return bytes;
}

DrawCallKey someKey() {
    DrawCallKey k;
    for (int i = 0; i < 8; i++) {
        // Multiplying by i + 1 keeps the hashes distinct and non-zero; a zero would end the list
        // when keys are matched.
        k.tmemHashes[i] = 0x0123456789ABCDEFull * uint64_t(i + 1);
    }
    k.combineL = 0xFC121824;
    k.combineH = 0xFF33FFFF;
    k.otherModeL = 0x00552078;
    k.otherModeH = 0xEF182CF0;
    k.geometryMode = 0x00220405;
    return k;
}

// Bits of mask.attribute. Each one switches on one of the comparisons that matches() makes.
constexpr uint64_t Combine = 1ull << 7, Texture = 1ull << 8, OtherMode = 1ull << 9, GeometryMode = 1ull << 11;

// The attribute argument replaces the one in the mask, so a mask passed in counts only for its
// other mode and geometry words.
PresetDrawCall preset(const DrawCallKey &key, uint64_t attribute, DrawCallMask mask = DrawCallMask::defaultAll()) {
    PresetDrawCall p;
    p.key = key;
    p.mask = mask;
    p.mask.attribute = attribute;
    return p;
}

// Slots beyond the list stay zero, which ends the list for matching. The array has eight slots and
// the index is not checked, so pass at most eight values.
DrawCallKey hashes(std::initializer_list<uint64_t> list) {
    DrawCallKey k;
    size_t i = 0;
    for (uint64_t h : list) {
        k.tmemHashes[i++] = h;
    }
    return k;
}

} // namespace

TEST(DrawCallKeys, HashIsXxh3OfTheAssembledBytes) {
    const DrawCallKey k = someKey();
    const std::vector<uint8_t> bytes = keyBytes(k);
    // Fatal, because comparing hashes says nothing if the assembled form has the wrong length.
    ASSERT_EQ(bytes.size(), 88u);
    EXPECT_EQ(k.hash(), XXH3_64bits_withSeed(bytes.data(), bytes.size(), 0));

    // Built over memory full of ones, the key is still zero where the form says so.
    alignas(DrawCallKey) unsigned char storage[sizeof(DrawCallKey)];
    // Any byte that construction leaves unset would keep its ones and change the hash.
    std::memset(storage, 0xFF, sizeof(storage));
    // Without parentheses nothing is zeroed on the caller's behalf, so the zeros have to come from
    // the type's own initialisation.
    DrawCallKey *over = new (storage) DrawCallKey;
    over->tmemHashes[1] = 0xABCD;
    over->combineH = 7;
    const std::vector<uint8_t> overBytes = keyBytes(*over);
    EXPECT_EQ(over->hash(), XXH3_64bits_withSeed(overBytes.data(), overBytes.size(), 0));
    EXPECT_EQ(DrawCallKey().hash(), XXH3_64bits_withSeed(std::vector<uint8_t>(88, 0).data(), 88, 0));
}

TEST(DrawCallKeys, Matching) {
    const DrawCallKey base = someKey();
    DrawCallKey oneWord = base, bothWords = base, otherLow = base, geometry = base;
    // Each variant flips single bits of the base key, so that a case turns on one field only.
    oneWord.combineH ^= 1;
    bothWords.combineL ^= 1;
    bothWords.combineH ^= 1;
    otherLow.otherModeL ^= 0x10;
    geometry.geometryMode ^= 0x4;
    // The flipped bits, 0x10 in otherModeL and 0x4 in geometryMode, lie outside the masks 0x0F and
    // 0x3 set here. The same keys therefore differ under the full mask and agree under this one.
    DrawCallMask lowBitsOnly = DrawCallMask::defaultAll();
    lowBitsOnly.otherModeL = 0x0F;
    lowBitsOnly.geometryMode = 0x3;

    struct Case {
        const char *what;
        PresetDrawCall preset;
        DrawCallKey call;
        bool matches;
    };
    // Texture hashes are compared as unordered lists that stop at the first zero. A preset of {1,
    // 0, 2} counts as {1}, so a call with {2, 1} has a hash it lacks and does not match. For the
    // combiner one equal word of the two is enough.
    const Case cases[] = {
        {"a zero in the key ends its list, even against the same key", preset(hashes({0, 0x55}), Texture), hashes({0, 0x55}), false},
        {"hashes in another order", preset(hashes({1, 2, 3}), Texture), hashes({3, 1, 2}), true},
        {"a zero in the preset ends its list as well", preset(hashes({1, 0, 2}), Texture), hashes({2, 1}), false},
        {"trailing zeros", preset(hashes({7, 8, 0, 0}), Texture), hashes({8, 7}), true},
        {"a hash the call lacks", preset(hashes({1, 2}), Texture), hashes({1}), false},
        {"a hash the preset lacks", preset(hashes({1}), Texture), hashes({1, 2}), false},
        {"all-ones hashes against an ordinary call", preset(hashes({~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull}), Texture),
         hashes({1}), false},
        {"textures not compared", preset(hashes({1}), Combine | OtherMode | GeometryMode), hashes({2}), true},
        {"one combiner word equal", preset(base, Combine), oneWord, true},
        {"both combiner words differ", preset(base, Combine), bothWords, false},
        {"both words differ, combiner not compared", preset(base, Texture | OtherMode | GeometryMode), bothWords, true},
        {"other mode bit in the mask", preset(base, OtherMode), otherLow, false},
        {"other mode bit outside the mask", preset(base, OtherMode, lowBitsOnly), otherLow, true},
        {"geometry bit in the mask", preset(base, GeometryMode), geometry, false},
        {"geometry bit outside the mask", preset(base, GeometryMode, lowBitsOnly), geometry, true},
        {"a zero mask matches anything", preset(base, 0, DrawCallMask()), DrawCallKey(), true},
        {"attribute bits that matching does not read", preset(base, ~(Combine | Texture | OtherMode | GeometryMode)), bothWords, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.preset.matches(c.call), c.matches) << c.what;
    }
}

TEST(DrawCallKeys, JsonFormsOldAndNew) {
    using nlohmann::json;
    PresetDrawCall written;
    written.key = someKey();
    // Bits 63 and 0 are both set, so the value fits neither a signed 64-bit integer nor a double
    // exactly; a detour through either in the JSON code would show.
    written.mask = {1, 2, 3, 0x8000000000000001ull};
    written.materialPresetName = "shiny";
    json j;
    ASSERT_TRUE(written.writeJson(j));
    EXPECT_EQ(j["key"]["tmemHashes"].size(), 8u);
    PresetDrawCall back;
    ASSERT_TRUE(back.readJson(j));
    EXPECT_TRUE(back.key == written.key);
    EXPECT_EQ(back.mask.attribute, written.mask.attribute);
    EXPECT_EQ(back.materialPresetName, "shiny");

    PresetDrawCall old;
    // The old form packs both combiner words into one number: 8589934593 is 2 * 2^32 + 1, so the
    // low word 1 goes to combineL and the high word 2 to combineH.
    ASSERT_TRUE(old.readJson(json::parse(R"({"filter": {"textureHashes": [5], "combine": 8589934593, "otherModeH": 9,
                                                       "enabledAttributes": 256}, "materialPresetName": "m"})")));
    // The listed hash 5 is not carried over; all eight slots are set to ones instead.
    for (uint64_t h : old.key.tmemHashes) {
        EXPECT_EQ(h, ~0ull);
    }
    EXPECT_EQ(old.key.combineL, 1u);
    EXPECT_EQ(old.key.combineH, 2u);
    EXPECT_EQ(old.key.otherModeH, 9u);
    // The old form has no masks for these words, and they are read as full masks.
    EXPECT_EQ(old.mask.otherModeL, 0xFFFFFFFFu);
    EXPECT_EQ(old.mask.otherModeH, 0xFFFFFFFFu);
    EXPECT_EQ(old.mask.geometryMode, 0xFFFFFFFFu);
    EXPECT_EQ(old.mask.attribute, Texture);
    // The JSON has no entry for this flag, and the preset comes out switched off.
    EXPECT_FALSE(old.enabled);
    // Its all-ones hashes match no call with an ordinary hash.
    EXPECT_FALSE(old.matches(hashes({~0ull, 5})));
    EXPECT_FALSE(old.matches(hashes({5})));
    // The key still matches itself though the preset is off: matches() does not look at enabled.
    EXPECT_TRUE(old.matches(old.key));

    PresetDrawCall shortList;
    ASSERT_TRUE(shortList.readJson(json::parse(R"({"key": {"tmemHashes": [4, 5], "combineH": 6}})")));
    // A short list is accepted: the remaining hashes and the absent words are zero.
    EXPECT_TRUE(shortList.key == [] {
        DrawCallKey k = hashes({4, 5});
        k.combineH = 6;
        return k;
    }());
    EXPECT_EQ(shortList.mask.attribute, 0u) << "no mask: a zero mask";
}

namespace {

// The exponent serves as a label by which the tests tell one material, or one copy of it, from
// another.
PresetMaterial material(float exponent) {
    PresetMaterial m;
    m.extraParams.specularExponent = exponent;
    return m;
}

// Key and mask keep their defaults, and the tests below rely on such a preset matching whatever
// key they look up.
PresetDrawCall choosing(const char *material) {
    PresetDrawCall p;
    p.materialPresetName = material;
    return p;
}

} // namespace

TEST(DrawCallLibraries, MaterialCache) {
    PresetDrawCallLibrary library;
    PresetMaterialLibrary materials;
    const DrawCallKey key = someKey();

    // An empty library marks the hash as evaluated and finds nothing.
    EXPECT_TRUE(library.findMaterialsInCache(key, materials).empty());
    // at() throws if the hash has no entry, so a lookup that found nothing must still have left
    // its mark.
    EXPECT_TRUE(library.evaluatedHashes.at(key.hash()));

    materials.presetMap["gold"] = material(1.0f);
    materials.presetMap["wood"] = material(2.0f);
    // Inserted out of order on purpose of the check below, which expects results by name.
    library.presetMap["c"] = choosing("wood");
    library.presetMap["a"] = choosing("gold");
    library.presetMap["b"] = choosing("missing");
    library.presetMap["d"] = choosing("gold");
    PresetDrawCall off = choosing("wood");
    off.enabled = false;
    library.presetMap["e"] = off;
    // The mark left by the first lookup hides the presets added since; after an edit to the map,
    // clearCache has to come before the next lookup.
    EXPECT_TRUE(library.findMaterialsInCache(key, materials).empty()) << "an evaluated hash is not looked at again";

    library.clearCache();
    const std::vector<uint32_t> found = library.findMaterialsInCache(key, materials);
    // In preset name order: a (gold), b names a missing material, c (wood), d (gold again).
    ASSERT_EQ(found.size(), 3u);
    // The results are indices into materialCache. Presets a and d both choose gold and share one
    // entry, so three results need only two copies.
    ASSERT_EQ(library.materialCache.size(), 2u) << "each material copied once";
    EXPECT_EQ(library.materialCache[found[0]].extraParams.specularExponent, 1.0f);
    EXPECT_EQ(library.materialCache[found[1]].extraParams.specularExponent, 2.0f);
    EXPECT_EQ(found[2], found[0]);

    // Enabling e changes nothing until the cache is cleared.
    library.presetMap["e"].enabled = true;
    EXPECT_EQ(library.findMaterialsInCache(key, materials).size(), 3u);
    library.clearCache();
    // Now a, c, d and e contribute; b still names a material that does not exist.
    EXPECT_EQ(library.findMaterialsInCache(key, materials).size(), 4u);

    // Updating reaches only the materials in the cache.
    library.updateMaterialInCache("wood", material(7.0f));
    library.updateMaterialInCache("stone", material(9.0f));
    // The index is looked up by name, as clearing and refilling the cache may place a material
    // elsewhere.
    EXPECT_EQ(library.materialCache[library.materialIndexMap.at("wood")].extraParams.specularExponent, 7.0f);
    EXPECT_EQ(library.materialCache.size(), 2u);
    EXPECT_EQ(library.materialIndexMap.count("stone"), 0u);
    EXPECT_EQ(materials.presetMap["wood"].extraParams.specularExponent, 2.0f) << "the material library is not touched";

    // A lookup of an evaluated hash allocates nothing.
    size_t total = 0;
    // The lookups above have already evaluated this key, so the loop measures only the repeated
    // path. Building a new vector for each result would show up as allocations.
    const size_t allocations = allocationsDuring([&] {
        for (int i = 0; i < 100; i++) {
            total += library.findMaterialsInCache(key, materials).size();
        }
    });
    // 100 lookups of 4 materials each, which proves that the counted calls returned the full
    // result.
    EXPECT_EQ(total, 400u);
    EXPECT_EQ(allocations, 0u);
}

// Every frame looks up the key of each of its calls, and a key holds the hashes of the call's
// textures: textures whose texels keep changing bring new keys frame after frame. The memo of
// evaluated keys stays within its limit over such a run, and what a lookup finds is unchanged by
// it: the materials stay the copies taken at their first use.
TEST(DrawCallLibraries, MatchCacheStaysBoundedOverKeysThatComeAndGo) {
    PresetDrawCallLibrary library;
    PresetMaterialLibrary materials;
    materials.presetMap["gold"] = material(1.0f);
    library.presetMap["every call"] = choosing("gold");
    DrawCallKey key = someKey();
    // A thousand more distinct keys than the memo may hold, so the run is certain to pass the
    // limit.
    const uint64_t lookups = uint64_t(PresetDrawCallLibrary::EvaluatedHashLimit) + 1000;
    uint64_t found = 0;
    for (uint64_t i = 0; i < lookups; i++) {
        // Each round makes a new key. Counting from 1 avoids a zero, which would end the key's
        // texture list.
        key.tmemHashes[0] = i + 1;
        found += library.findMaterialsInCache(key, materials).size();
        if (i == 0) {
            // Edited without the editors: the cached copy stays the one in use.
            materials.presetMap["gold"] = material(5.0f);
        }
    }
    // The single preset gives one material per lookup, including those made after the memo reached
    // its limit.
    EXPECT_EQ(found, lookups);
    EXPECT_LE(library.evaluatedHashes.size(), PresetDrawCallLibrary::EvaluatedHashLimit);
    // The marks and the material lists are separate containers, and each has to respect the limit
    // by itself.
    EXPECT_LE(library.hashMaterials.size(), PresetDrawCallLibrary::EvaluatedHashLimit);
    // Dropping memo entries must neither duplicate the cached material nor lose it.
    ASSERT_EQ(library.materialCache.size(), 1u);
    // Returns to the key of the first round. Even if its entry is gone and it is evaluated again,
    // the result must point to the copy with exponent 1, not to the edited material with 5.
    key.tmemHashes[0] = 1;
    const std::vector<uint32_t> &first = library.findMaterialsInCache(key, materials);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(library.materialCache[first[0]].extraParams.specularExponent, 1.0f);
}
