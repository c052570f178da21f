// The texture map's slots, replacements and least-recently-used eviction, without a GPU.
#include <gtest/gtest.h>

#include <memory>

#include "gleam_texture_map.hpp"

using namespace Gleam;

namespace {

// Builds a texture with sizes but no GPU resource. The tests never delete the pointer; they hand
// it to a map. The memory size matters for replacements, where it counts towards the used pool.
Texture *makeTexture(uint32_t width, uint32_t height, uint32_t mipmaps = 1, uint64_t memorySize = 0) {
    auto *texture = new Texture();
    texture->width = width;
    texture->height = height;
    texture->mipmaps = mipmaps;
    texture->memorySize = memorySize;
    return texture;
}

// The defaults are values that the lookups in these tests would not write together, so an output
// that was left untouched shows.
struct UseResult {
    bool found = false;
    uint32_t index = 99;
    interop::float2 scale = {-1.0f, -1.0f};
    interop::float3 dimensions = {-1.0f, -1.0f, -1.0f};
    bool replaced = true;
    bool mipmaps = true;
};

UseResult use(TextureMap &map, uint64_t hash, uint64_t frame) {
    UseResult r;
    r.found = map.use(hash, frame, r.index, r.scale, r.dimensions, r.replaced, r.mipmaps);
    return r;
}

} // namespace

TEST(TextureMapTest, EvictionWaitsForTheGraceThatGrowsWithAge) {
    struct Case {
        const char *name;
        uint64_t created, lastUsed, keptAt, freedAt;
    };
    // The grace is the texture's age at its last use, held between 8 and 128 frames, and counts
    // from that use. Created at 10 and used at 30, it gets 20 frames and goes at 50. Age 0 still
    // gets 8, and age 300 gets 128.
    const Case cases[] = {
        {"used only when created", 100, 100, 107, 108},
        {"age 300 clamps to 128", 0, 300, 427, 428},
        {"age 20", 10, 30, 49, 50},
    };
    for (const Case &c : cases) {
        TextureMap map;
        map.add(0xA, c.created, makeTexture(8, 8));
        if (c.lastUsed != c.created) use(map, 0xA, c.lastUsed);
        // The stale contents show that evict empties the list even when it frees nothing.
        std::vector<uint64_t> evicted = {1, 2, 3};
        EXPECT_FALSE(map.evict(c.keptAt, evicted)) << c.name;
        EXPECT_TRUE(evicted.empty()) << c.name;
        EXPECT_TRUE(map.evict(c.freedAt, evicted)) << c.name;
        EXPECT_EQ(evicted, std::vector<uint64_t>{0xA}) << c.name;
        EXPECT_EQ(map.get(0), nullptr) << c.name;
        EXPECT_FALSE(use(map, 0xA, c.freedAt).found) << c.name;
        // The texture waits for deferred deletion.
        EXPECT_EQ(map.evictedTextures.size(), 1u) << c.name;
    }
}

TEST(TextureMapTest, EvictStopsAtAnEntryUsedThisFrameWithinItsGrace) {
    // An add with an old creation frame lands in front of an entry used later, so the list is
    // not ordered by frame: the walk must stop at the fresh entry and never reach the old one.
    for (const uint64_t lastUseOfFresh : {uint64_t(100), uint64_t(99)}) {
        TextureMap map;
        map.add(0xF, 90, makeTexture(8, 8));
        use(map, 0xF, lastUseOfFresh);
        map.add(0x0, 10, makeTexture(8, 8));
        std::vector<uint64_t> evicted;
        map.evict(100, evicted);
        // With its last use at 99, the fresh entry has been idle for one frame of its nine. It is
        // kept, but the walk goes on to hash 0, which has been idle for 90 frames. A last use at
        // 100 is the current frame and ends the walk.
        if (lastUseOfFresh == 100) {
            EXPECT_TRUE(evicted.empty());
        }
        else EXPECT_EQ(evicted, std::vector<uint64_t>{0x0});
        EXPECT_NE(map.hashMap.count(0xF), 0u);
    }
}

TEST(TextureMapTest, EmptyMapEvictsNothing) {
    TextureMap map;
    std::vector<uint64_t> evicted = {7};
    EXPECT_FALSE(map.evict(1000, evicted));
    EXPECT_TRUE(evicted.empty());
}

TEST(TextureMapTest, FreedSlotsAreReusedLastFreedFirstWithTheNextVersion) {
    TextureMap map;
    map.add(0x1, 0, makeTexture(8, 8));
    map.add(0x2, 0, makeTexture(8, 8));
    map.add(0x3, 0, makeTexture(8, 8));
    // Hash 3 keeps frame 0 as its last use, hash 2 gets frame 1 and hash 1 gets frame 2. At frame
    // 11 they have been idle for 11, 10 and 9 frames, all past the minimum grace of 8, so one call
    // frees all three.
    use(map, 0x2, 1);
    use(map, 0x1, 2);
    std::vector<uint64_t> evicted;
    // Walk from the least recently used: slot 2 (hash 3), then slot 1 (hash 2), then slot 0.
    ASSERT_TRUE(map.evict(11, evicted));
    EXPECT_EQ(evicted, (std::vector<uint64_t>{0x3, 0x2, 0x1}));
    EXPECT_EQ(map.freeSlots, (std::vector<uint32_t>{2, 1, 0}));
    const uint32_t versionBefore = map.versions[0];
    const uint32_t globalBefore = map.globalVersion;

    map.add(0x4, 20, makeTexture(16, 4));
    // The free list works as a stack, so slot 0, pushed last, is taken first. The slot's version
    // and the global one each rise by one to mark the new content, and the number of slots stays
    // at three.
    EXPECT_EQ(map.hashMap.at(0x4), 0u);
    EXPECT_EQ(map.versions[0], versionBefore + 1);
    EXPECT_EQ(map.globalVersion, globalBefore + 1);
    EXPECT_EQ(map.getMaxIndex(), 3u);
    const UseResult r = use(map, 0x4, 20);
    EXPECT_EQ(r.index, 0u);
    EXPECT_EQ(r.dimensions.x, 16.0f);
    EXPECT_EQ(r.dimensions.y, 4.0f);
    EXPECT_EQ(r.dimensions.z, 1.0f);
}

TEST(TextureMapTest, ReplacementScaleDimensionsAndTheDeveloperSwitch) {
    TextureMap map;
    map.add(0x10, 0, makeTexture(32, 16));
    Texture *replacement = makeTexture(64, 64, 7, 4096);
    // The texture is registered under its path first, so that binding it finds an entry whose
    // references it can count.
    map.replacementMap.addLoadedTexture(replacement, "a.dds", true);
    map.replace(0x10, replacement, true);

    UseResult r = use(map, 0x10, 1);
    EXPECT_TRUE(r.found);
    EXPECT_TRUE(r.replaced);
    EXPECT_TRUE(r.mipmaps);
    // The scale is the replacement's size over the original's: 64 / 32 = 2 across and 64 / 16 = 4
    // down.
    EXPECT_EQ(r.scale.x, 2.0f);
    EXPECT_EQ(r.scale.y, 4.0f);
    EXPECT_EQ(r.dimensions.x, 64.0f);
    EXPECT_EQ(r.dimensions.y, 64.0f);
    EXPECT_EQ(r.dimensions.z, 7.0f);

    // The switch takes effect at the next lookup without any rebinding: the same slot now reports
    // the original 32x16 texture with scale 1.
    map.replacementMapEnabled = false;
    r = use(map, 0x10, 2);
    EXPECT_FALSE(r.replaced);
    EXPECT_FALSE(r.mipmaps);
    EXPECT_EQ(r.scale.x, 1.0f);
    EXPECT_EQ(r.scale.y, 1.0f);
    EXPECT_EQ(r.dimensions.x, 32.0f);
    EXPECT_EQ(r.dimensions.y, 16.0f);
    EXPECT_EQ(r.dimensions.z, 1.0f);
}

TEST(TextureMapTest, BindingTheSameReplacementTwiceChangesNothing) {
    TextureMap map;
    map.add(0x10, 0, makeTexture(32, 16));
    Texture *replacement = makeTexture(64, 64, 1, 4096);
    map.replacementMap.addLoadedTexture(replacement, "a.png", true);
    map.replace(0x10, replacement, true);
    const uint32_t version = map.versions[0];
    const uint32_t global = map.globalVersion;
    // Binding the same texture again must not count a second reference. Freeing the slot releases
    // just one, so the entry would never become evictable.
    map.replace(0x10, replacement, true);
    EXPECT_EQ(map.versions[0], version);
    EXPECT_EQ(map.globalVersion, global);
    // Held by reference, so the checks further down see the live count.
    const ReplacementMap::MapEntry &entry = map.replacementMap.loadedTextureMap.at(ReplacementMap::hashFromRelativePath("a.png"));
    EXPECT_EQ(entry.references, 1u);
    EXPECT_EQ(map.replacementMap.usedPoolSize, 4096u);

    // An unknown hash binds nothing.
    map.replace(0x99, replacement, true);
    EXPECT_EQ(entry.references, 1u);

    // Freeing the slot releases its reference; the replacement goes back to the evictable list.
    std::vector<uint64_t> evicted;
    // Created and last used at frame 0, the texture reaches the end of its minimum grace at frame
    // 8.
    ASSERT_TRUE(map.evict(8, evicted));
    EXPECT_EQ(entry.references, 0u);
    // The used size covers referenced textures only. The replacement itself stays loaded in the
    // unreferenced list.
    EXPECT_EQ(map.replacementMap.usedPoolSize, 0u);
    EXPECT_EQ(map.replacementMap.unreferencedTextureList.size(), 1u);
}

TEST(TextureMapTest, RebindingReleasesTheOldReferenceAndClearKeepsReferences) {
    TextureMap map;
    map.add(0x10, 0, makeTexture(16, 16));
    Texture *first = makeTexture(32, 32, 1, 100);
    Texture *second = makeTexture(64, 64, 1, 200);
    map.replacementMap.addLoadedTexture(first, "first.png", true);
    map.replacementMap.addLoadedTexture(second, "second.png", true);
    map.replace(0x10, first, true);
    map.replace(0x10, second, true);
    // Binding the second texture gives back the 100 of the first. A total of 300 would mean that
    // its reference was kept.
    EXPECT_EQ(map.replacementMap.usedPoolSize, 200u);

    const uint32_t version = map.versions[0];
    const uint32_t global = map.globalVersion;
    // Clearing empties the slot's replacement but leaves the hash mapped. The versions rise
    // because the slot now resolves to a different texture.
    map.clearReplacements();
    EXPECT_EQ(map.replacements[0], nullptr);
    EXPECT_FALSE(map.replacementReferenced[0]);
    EXPECT_EQ(map.versions[0], version + 1);
    EXPECT_EQ(map.globalVersion, global + 1);
    EXPECT_FALSE(use(map, 0x10, 1).replaced);
}

TEST(TextureMapTest, UnknownHashGivesSlotZeroAndLeavesTheOtherOutputs) {
    TextureMap map;
    map.add(0x10, 0, makeTexture(32, 16));
    // A miss writes only the index and the scale; the other outputs keep the defaults of
    // UseResult. Slot 0 belongs to another hash here, so a caller must check the return value and
    // not the index.
    const UseResult r = use(map, 0x77, 1);
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.index, 0u);
    EXPECT_EQ(r.scale.x, 1.0f);
    EXPECT_EQ(r.scale.y, 1.0f);
    EXPECT_EQ(r.dimensions.x, -1.0f);
    EXPECT_TRUE(r.replaced);
    EXPECT_TRUE(r.mipmaps);
}
