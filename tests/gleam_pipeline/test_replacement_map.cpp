/*
 * Exercises the pool bookkeeping of the replacement map on bare Texture objects that carry nothing
 * but a size. Streamed textures enter an unreferenced list when added; taking a reference removes
 * them from it and the last release puts them at its back. Eviction takes from the front of that
 * list until the cached size fits the budget, so list order decides what goes first. Evicting and
 * clearing report the removed textures through the caller's vector, and the caller then deletes
 * them.
 */
#include <gtest/gtest.h>

#include "gleam_replacement_map.hpp"

namespace Gleam::test {
namespace {

constexpr uint64_t MiB = 1024 * 1024;

Texture *textureOf(uint64_t size) {
    auto *texture = new Texture();
    texture->memorySize = size;
    return texture;
}

TEST(ReplacementMap, EvictsTheOldestUnreferencedTexturesUntilThePoolFits) {
    ReplacementMap map;
    map.maxPoolSize = 100 * MiB;
    Texture *preloaded = textureOf(60 * MiB);
    map.addLoadedTexture(preloaded, "preloaded.dds", false);
    map.cachedPoolSize += preloaded->memorySize; // what the upload thread adds for preloaded files
    Texture *a = textureOf(30 * MiB), *b = textureOf(30 * MiB), *c = textureOf(30 * MiB);
    map.addLoadedTexture(a, "a.dds", true);
    map.addLoadedTexture(b, "b.dds", true);
    map.addLoadedTexture(c, "c.dds", true);
    map.streamRelativePathSet = {"a.dds", "b.dds", "c.dds"};
    // Adding a streamed texture counts its size and adding a preloaded one does not: 3 × 30 from
    // the calls plus the 60 added by hand gives 150.
    ASSERT_EQ(map.cachedPoolSize, 150 * MiB);

    std::vector<Texture *> evicted;
    map.evict(evicted);
    // The pool shrinks 150 → 120 → 90 MiB and stops at the first size within 100, so c survives.
    // The preloaded texture is the oldest, yet it is not a candidate.
    EXPECT_EQ(evicted, (std::vector<Texture *>{a, b}));
    EXPECT_EQ(map.cachedPoolSize, 90 * MiB);
    EXPECT_EQ(map.getFromRelativePath("a.dds"), nullptr);
    EXPECT_EQ(map.getFromRelativePath("c.dds"), c);
    EXPECT_EQ(map.getFromRelativePath("preloaded.dds"), preloaded);
    EXPECT_EQ(map.streamRelativePathSet, (std::unordered_set<std::string>{"c.dds"}));
    for (Texture *texture : evicted) delete texture;

    // Nothing unreferenced left: over budget, nothing changes.
    map.maxPoolSize = 10 * MiB;
    // c is the last unreferenced streamed texture, so this reference leaves eviction without a
    // candidate although 90 MiB exceeds the budget of 10.
    map.incrementReference(c);
    // The vector still holds the pointers deleted above.
    evicted.clear();
    map.evict(evicted);
    EXPECT_TRUE(evicted.empty());
    EXPECT_EQ(map.cachedPoolSize, 90 * MiB);
}

TEST(ReplacementMap, ReferencesTakeTexturesOutOfTheEvictionOrder) {
    ReplacementMap map;
    Texture *a = textureOf(10), *b = textureOf(20);
    map.addLoadedTexture(a, "a.dds", true);
    map.addLoadedTexture(b, "b.dds", true);
    map.incrementReference(a);
    map.incrementReference(a);
    // The size counts once, at the first reference: 10, not 20.
    EXPECT_EQ(map.usedPoolSize, 10u);
    EXPECT_EQ(map.unreferencedTextureList, (std::list<Texture *>{b}));
    map.decrementReference(a);
    EXPECT_EQ(map.unreferencedTextureList, (std::list<Texture *>{b}));
    EXPECT_EQ(map.usedPoolSize, 10u);
    map.decrementReference(a);
    // Released textures rejoin at the back, so a, though loaded first, would now be evicted after
    // b.
    EXPECT_EQ(map.unreferencedTextureList, (std::list<Texture *>{b, a}));
    EXPECT_EQ(map.usedPoolSize, 0u);
    // A release too many changes nothing.
    map.decrementReference(a);
    EXPECT_EQ(map.unreferencedTextureList, (std::list<Texture *>{b, a}));
    EXPECT_EQ(map.usedPoolSize, 0u);

    // Preloaded textures are not reference counted.
    Texture *preloaded = textureOf(5);
    map.addLoadedTexture(preloaded, "p.dds", false);
    map.incrementReference(preloaded);
    EXPECT_EQ(map.usedPoolSize, 0u);
    // 10 + 20 from the streamed pair; the 5 of the preloaded texture is not counted here.
    EXPECT_EQ(map.cachedPoolSize, 30u);
}

TEST(ReplacementMap, ClearHandsBackEveryTexture) {
    ReplacementMap map;
    Texture *a = textureOf(10), *low = textureOf(4);
    map.addLoadedTexture(a, "a.dds", true);
    map.lowMipCacheTextures["a.dds"] = {low, false};
    map.resolvedPathMap[1] = {"a.dds", ReplacementOperation::Stream};
    map.databaseWritable = true;
    map.maxPoolSize = 77;
    std::vector<Texture *> evicted;
    map.clear(evicted);
    // One from the loaded map and one from the low mip cache.
    EXPECT_EQ(evicted.size(), 2u);
    EXPECT_TRUE(map.loadedTextureMap.empty() && map.lowMipCacheTextures.empty() && map.resolvedPathMap.empty());
    EXPECT_EQ(map.cachedPoolSize, 0u);
    EXPECT_FALSE(map.databaseWritable);
    // The budget is a setting and survives the clear, unlike the writable flag.
    EXPECT_EQ(map.maxPoolSize, 77u);
    ReplacementResolvedPath resolved;
    EXPECT_FALSE(map.getResolvedPathFromHash(1, resolved));
    for (Texture *texture : evicted) delete texture;
}

TEST(ReplacementMap, PrunesDatabaseEntriesThatResolvedToNothing) {
    ReplacementMap map;
    // The first entry stays because it names a path, even though nothing resolved for it. Of the
    // entries without a path, only hash 2 has a resolved file; 3 has no record at all and 4 has
    // one with an empty path, so both go.
    map.db.textures = {{"missing/file", {"1", ""}}, {"", {"2", ""}}, {"", {"3", ""}}, {"", {"4", ""}}};
    map.db.buildHashMaps();
    map.resolvedPathMap[2] = {"auto/2.png", ReplacementOperation::Stream};
    map.resolvedPathMap[4] = {"", ReplacementOperation::Stream};
    map.removeUnusedEntriesFromDatabase();
    ASSERT_EQ(map.db.textures.size(), 2u);
    EXPECT_EQ(map.db.textures[0].path, "missing/file");
    EXPECT_EQ(map.db.textures[1].hashes.gleam, "2");
    EXPECT_EQ(map.db.textureHashMap.at(2), 1u);
    EXPECT_EQ(map.db.textureHashMap.count(3), 0u);
}

} // namespace
} // namespace Gleam::test
