/*
 * Checks the file trees a texture pack is read from: a folder, a zip archive, and a combination in
 * which later members win. Most tests write files or a purpose-built archive into a temporary
 * folder, open a tree on it and compare what it lists, finds and loads with the bytes that went
 * in. Damaged archives are made by cutting the bytes short, giving entries false sizes or
 * overwriting header fields, and must fail by return value. Later tests cover paths and links that
 * leave the pack, reads with a size bound, and special files in place of ordinary ones.
 */
#include <algorithm>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "gleam_file_system.hpp"
#include "gleam_replacement_database.hpp"
#include "hostile_files.hpp"
#include "pipeline_test_support.hpp"

namespace Gleam::test {
namespace {

std::set<std::string> listed(const FileSystem &fileSystem) {
    std::set<std::string> paths;
    for (FileSystem::Iterator it = fileSystem.begin(), end = fileSystem.end(); it != end; ++it) paths.insert(*it);
    return paths;
}

// Asks for the size, then loads into a buffer of just that size. A failed load and an empty file
// both give an empty vector, so a comparison proves a read when the expected bytes are not empty.
std::vector<uint8_t> loadAll(const FileSystem &fileSystem, const std::string &path) {
    std::vector<uint8_t> bytes(fileSystem.getSize(path));
    if (!fileSystem.load(path, bytes.data(), bytes.size())) return {};
    return bytes;
}

// Returns null when the bytes do not open as an archive. The counter gives each archive its own
// file name, so several can stand in one folder; it is a plain static, so call this from one
// thread at a time.
std::unique_ptr<FileSystem> zipFromBytes(const TempDir &dir, const std::vector<uint8_t> &bytes, const std::string &basePath = "") {
    static int counter = 0;
    const std::filesystem::path path = dir.path() / ("archive" + std::to_string(counter++) + ".glz");
    writeFile(path, bytes);
    return FileSystemZip::create(path, basePath);
}

TEST(FileSystemZip, BasePathShowsOnlyTheFilesBelowIt) {
    for (const char *archive : {"stored.zip", "deflate.zip"}) {
        // The base path has to match a whole folder name. texturesX shares its first eight
        // letters, and a plain prefix test would let its file in as X/b.dds, which the checks
        // below exclude.
        auto fileSystem = FileSystemZip::create(fixturePath(archive), "textures");
        ASSERT_NE(fileSystem, nullptr) << archive;
        EXPECT_EQ(listed(*fileSystem), (std::set<std::string>{"a.dds", "sub/c.png"})) << archive;
        EXPECT_EQ(loadAll(*fileSystem, "a.dds"), fixture("zip_textures_a.dds")) << archive;
        EXPECT_EQ(loadAll(*fileSystem, "sub/c.png"), std::vector<uint8_t>(1000, 'c')) << archive;
        EXPECT_FALSE(fileSystem->exists("texturesX/b.dds")) << archive;
        EXPECT_FALSE(fileSystem->exists("X/b.dds")) << archive;
        EXPECT_EQ(fileSystem->makeCanonical("sub/c.png"), "sub/c.png");

        auto whole = FileSystemZip::create(fixturePath(archive));
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(listed(*whole), (std::set<std::string>{"a.dds", "textures/a.dds", "textures/sub/c.png", "texturesX/b.dds"})) << archive;
        EXPECT_EQ(loadAll(*whole, "a.dds"), bytesOf("root level a")) << archive;
    }
}

TEST(FileSystemZip, ReadsStoredDeflatedAndZstdEntries) {
    TempDir dir;
    const std::vector<uint8_t> data = patternBytes(70000, 7);
    // Methods 0, 8 and 93 are stored, deflate and Zstandard in the zip format; the same data goes
    // in under each, so one expected result serves the three. The name ending in a slash is a
    // folder entry, which is neither listed nor found.
    auto fileSystem = zipFromBytes(dir, buildZip({{"s.png", 0, data}, {"d.png", 8, data}, {"z.dds", 93, data}, {"b.dds", 12, data}, {"dir/", 0, {}}}));
    ASSERT_NE(fileSystem, nullptr);
    EXPECT_EQ(listed(*fileSystem), (std::set<std::string>{"s.png", "d.png", "z.dds"}));
    for (const char *name : {"s.png", "d.png", "z.dds"}) {
        EXPECT_EQ(fileSystem->getSize(name), data.size()) << name;
        EXPECT_EQ(loadAll(*fileSystem, name), data) << name;

        // One byte short: fails and leaves the buffer as it was.
        std::vector<uint8_t> shortBuffer(data.size() - 1, 0xEE);
        EXPECT_FALSE(fileSystem->load(name, shortBuffer.data(), shortBuffer.size())) << name;
        EXPECT_EQ(std::count(shortBuffer.begin(), shortBuffer.end(), 0xEE), ptrdiff_t(shortBuffer.size())) << name;
    }
    // A method the tree does not know is absent.
    EXPECT_FALSE(fileSystem->exists("b.dds"));
    EXPECT_EQ(fileSystem->getSize("b.dds"), 0u);
    EXPECT_FALSE(fileSystem->exists("dir"));
    EXPECT_FALSE(fileSystem->exists("dir/"));
}

TEST(FileSystemZip, EntriesThatInflateShortOrLongFail) {
    TempDir dir;
    const std::vector<uint8_t> data = patternBytes(5000, 8);
    // The directory claims one byte more (or fewer) than the compressed data holds.
    auto fileSystem = zipFromBytes(dir, buildZip({{"short.dds", 93, data, 1},
                                                   {"short.png", 8, data, 1},
                                                   {"long.dds", 93, data, -1},
                                                   {"long.png", 8, data, -1},
                                                   {"garbage.png", 8, bytesOf("not deflate data at all"), 0, true}}));
    ASSERT_NE(fileSystem, nullptr);
    for (const char *name : {"short.dds", "short.png", "long.dds", "long.png", "garbage.png"}) {
        // The 16 spare bytes rule out a buffer that is too small as the cause. The load has to
        // fail because the unpacked length and the declared size disagree, 5000 bytes against 5001
        // or 4999, or because the data does not decode.
        std::vector<uint8_t> buffer(fileSystem->getSize(name) + 16);
        EXPECT_FALSE(fileSystem->load(name, buffer.data(), buffer.size())) << name;
    }
}

TEST(FileSystemZip, RepeatedNameReadsTheLaterEntry) {
    TempDir dir;
    // The entries differ in method and length, 5 bytes against 12, so a size taken from one and
    // data from the other would fail the comparison.
    auto fileSystem = zipFromBytes(dir, buildZip({{"a.png", 0, bytesOf("first")}, {"a.png", 8, bytesOf("second entry")}}));
    ASSERT_NE(fileSystem, nullptr);
    EXPECT_EQ(loadAll(*fileSystem, "a.png"), bytesOf("second entry"));
}

TEST(FileSystemZip, DamagedArchivesFailCleanly) {
    TempDir dir;
    const std::vector<uint8_t> archive = buildZip({{"a.png", 0, patternBytes(300, 9)}, {"b.png", 8, patternBytes(3000, 9)}});
    // Every cut through the directory's end makes the archive unreadable.
    for (size_t size : {size_t(0), size_t(10), archive.size() - 22, archive.size() - 1}) {
        // The end record takes the last 22 bytes. Cutting the whole of it, or just its final byte,
        // leaves no complete record to find the directory by.
        EXPECT_EQ(zipFromBytes(dir, std::vector<uint8_t>(archive.begin(), archive.begin() + ptrdiff_t(size))), nullptr) << size;
    }
    EXPECT_EQ(FileSystemZip::create(dir.path() / "missing.glz"), nullptr);

    // Entries whose data would lie outside the archive fail at load.
    const size_t centralA = archive.size() - 22 - 2 * (46 + 5);
    const size_t centralB = centralA + 46 + 5;
    struct Change {
        size_t offset;
        uint32_t value;
        const char *entry;
    };
    // In a directory header, byte 42 holds the position of the entry's local header and byte 20
    // its packed size. 100000 is plainly longer than the archive; 0xFFFFFFF0 is near the 32-bit
    // limit, where adding it to a position in 32 bits would wrap round to a small number and look
    // as if it fitted.
    for (const Change &change : {Change{centralB + 42, 0x7FFFFFF0, "b.png"}, Change{centralA + 20, 100000, "a.png"},
                                 Change{centralA + 20, 0xFFFFFFF0, "a.png"}, Change{centralB + 20, 0xFFFFFFF0, "b.png"}}) {
        std::vector<uint8_t> damaged = archive;
        setU32(damaged, change.offset, change.value);
        auto fileSystem = zipFromBytes(dir, damaged);
        if (fileSystem == nullptr) continue;
        std::vector<uint8_t> buffer(fileSystem->getSize(change.entry));
        EXPECT_FALSE(fileSystem->load(change.entry, buffer.data(), buffer.size())) << change.entry << " at " << change.offset;
    }
}

TEST(FileSystemZip, ThreadsLoadAtOnce) {
    TempDir dir;
    std::vector<ZipEntrySpec> entries;
    for (int i = 0; i < 48; i++) {
        // Entries rotate through the three methods and differ in length and content, 4000 bytes
        // for e0, 4037 for e1 and so on, so data mixed up between threads would not compare equal.
        entries.push_back({"e" + std::to_string(i) + ".dds", uint16_t(i % 3 == 0 ? 0 : i % 3 == 1 ? 8 : 93), patternBytes(4000 + i * 37, i)});
    }
    auto fileSystem = zipFromBytes(dir, buildZip(entries));
    ASSERT_NE(fileSystem, nullptr);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; round++) {
                for (size_t i = 0; i < entries.size(); i++) {
                    // Each thread starts five entries after the one before it, so at a given
                    // moment they tend to read different entries, of different methods: thread 3
                    // begins at entry 15. The remainder wraps the index back to 0 after 47.
                    const ZipEntrySpec &entry = entries[(i + t * 5) % entries.size()];
                    if (loadAll(*fileSystem, entry.name) != entry.data) failures++;
                }
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(FileSystemDirectory, ListsFilesRecursivelyAndResolvesCanonicalPaths) {
    TempDir dir;
    writeFile(dir.path() / "a.png", "aaaa");
    writeFile(dir.path() / "x" / "b.dds", "bbbbbb");
    std::filesystem::create_directories(dir.path() / "empty");
    FileSystemDirectory fileSystem(dir.path());

    EXPECT_EQ(listed(fileSystem), (std::set<std::string>{"a.png", "x/b.dds"}));
    EXPECT_TRUE(fileSystem.exists("x"));
    EXPECT_TRUE(fileSystem.exists("empty"));
    EXPECT_FALSE(fileSystem.exists(""));
    EXPECT_FALSE(fileSystem.exists("nothing.png"));
    EXPECT_EQ(fileSystem.getSize("x/b.dds"), 6u);
    EXPECT_EQ(fileSystem.getSize("missing"), 0u);
    EXPECT_EQ(fileSystem.makeCanonical("x/../a.png"), "a.png");
    // A path is resolved against what is on disk, so a missing file gives the empty string instead
    // of a tidied path.
    EXPECT_EQ(fileSystem.makeCanonical("x/../missing.png"), "");
    EXPECT_EQ(loadAll(fileSystem, "x/b.dds"), bytesOf("bbbbbb"));

    // Only a whole file that fits is a success.
    std::vector<uint8_t> small(5);
    EXPECT_FALSE(fileSystem.load("x/b.dds", small.data(), small.size()));
    std::vector<uint8_t> roomy(10);
    EXPECT_TRUE(fileSystem.load("x/b.dds", roomy.data(), roomy.size()));
    EXPECT_FALSE(fileSystem.load("missing", roomy.data(), roomy.size()));
    EXPECT_FALSE(fileSystem.load("x", roomy.data(), roomy.size()));

    FileSystemDirectory emptyTree(dir.path() / "empty");
    EXPECT_TRUE(emptyTree.begin() == emptyTree.end());
}

// A pack is read only inside its own tree: absolute paths, ".." that climbs above the root and
// symbolic links that lead elsewhere are refused by the folder and the zip reader alike.
TEST(FileSystemTrees, PathsOutsideThePackAreNeverRead) {
    TempDir dir;
    const std::filesystem::path pack = dir.path() / "pack";
    writeFile(dir.path() / "secret.png", "secret");
    writeFile(dir.path() / "elsewhere" / "hidden.png", "hidden");
    writeFile(pack / "a.png", "aaaa");
    writeFile(pack / "sub" / "b.png", "bb");
    // Three links separate the cases: out.png and outdir lead outside the pack and are refused,
    // while in.png leads to a file inside it and stays readable. The zip built below has the two
    // plain files and no links.
    std::filesystem::create_symlink(dir.path() / "secret.png", pack / "out.png");
    std::filesystem::create_directory_symlink(dir.path() / "elsewhere", pack / "outdir");
    std::filesystem::create_symlink(pack / "a.png", pack / "in.png");
    FileSystemDirectory folder(pack);
    auto zip = zipFromBytes(dir, buildZip({{"a.png", 0, bytesOf("aaaa")}, {"sub/b.png", 0, bytesOf("bb")}}));
    ASSERT_NE(zip, nullptr);

    // One path with the answers of both trees. An empty canonical means that the path is refused.
    // in.png resolves to a.png because the canonical form follows links.
    struct Case {
        std::string path;
        bool folderReads;   // the folder may read it (inside, and present)
        bool zipReads;      // the same for the zip
        std::string canonical;
    };
    const Case cases[] = {
        {"a.png", true, true, "a.png"},
        {"sub/../a.png", true, true, "a.png"},
        {"./sub//b.png", true, true, "sub/b.png"},
        {"../secret.png", false, false, ""},
        {"sub/../../secret.png", false, false, ""},
        {"../pack/a.png", false, false, ""},
        {(dir.path() / "secret.png").string(), false, false, ""},
        {"/etc/passwd", false, false, ""},
        {"out.png", false, false, ""},
        {"outdir/hidden.png", false, false, ""},
        {"in.png", true, false, "a.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(folder.contains(c.path), c.folderReads);
        EXPECT_EQ(folder.exists(c.path), c.folderReads);
        EXPECT_EQ(folder.getSize(c.path) > 0, c.folderReads);
        std::vector<uint8_t> buffer(16);
        EXPECT_EQ(folder.load(c.path, buffer.data(), buffer.size()), c.folderReads);
        EXPECT_EQ(folder.makeCanonical(c.path), c.canonical);
        // For the zip, contains() judges the text of the path and not whether the entry exists, so
        // out.png counts as inside though the archive lacks it. sub/../a.png stays inside;
        // sub/../../secret.png contains /../.. and leaves. This shortcut suits the paths listed
        // above and is not a general test.
        const bool insideForZip = c.path.front() != '/' && c.path.rfind("..", 0) != 0 && c.path.find("/../..") == std::string::npos;
        EXPECT_EQ(zip->contains(c.path), insideForZip);
        if (c.zipReads) {
            EXPECT_EQ(zip->makeCanonical(c.path), c.canonical);
        } else if (!insideForZip) {
            EXPECT_EQ(zip->makeCanonical(c.path), "");
        }
    }
    // Links that lead out are not listed either.
    EXPECT_EQ(listed(folder), (std::set<std::string>{"a.png", "in.png", "sub/b.png"}));
}

TEST(FileSystemCombined, LaterMembersWinAndLookupsAreNotConverted) {
    TempDir first, second;
    writeFile(first.path() / "a.png", "first a");
    writeFile(first.path() / "dir" / "only_first.png", "only in first");
    writeFile(second.path() / "a.png", "second a");
    std::vector<std::unique_ptr<FileSystem>> members;
    members.push_back(FileSystemDirectory::create(first.path()));
    // Added last, so its a.png hides the folder's. Its second name is written with a backslash, to
    // see it listed and read as dir/b.png.
    members.push_back(zipFromBytes(second, buildZip({{"a.png", 8, bytesOf("second a")}, {"dir\\b.png", 0, bytesOf("backslash")}})));
    FileSystemCombined combined(members);
    EXPECT_TRUE(members.empty());

    EXPECT_EQ(listed(combined), (std::set<std::string>{"a.png", "dir/only_first.png", "dir/b.png"}));
    EXPECT_EQ(loadAll(combined, "a.png"), bytesOf("second a"));
    EXPECT_EQ(loadAll(combined, "dir/only_first.png"), bytesOf("only in first"));
    // Backslashes are turned into slashes in the names an archive holds, not in the paths a caller
    // looks up.
    EXPECT_FALSE(combined.exists("dir\\only_first.png"));
    EXPECT_EQ(combined.getSize("dir\\only_first.png"), 0u);
    EXPECT_EQ(combined.makeCanonical("dir/only_first.png"), "dir/only_first.png");
    EXPECT_EQ(combined.makeCanonical("missing.png"), "");
    // A member's backslash name is read under slashes.
    EXPECT_TRUE(combined.exists("dir/b.png"));
    EXPECT_EQ(loadAll(combined, "dir/b.png"), bytesOf("backslash"));
}

// Archives written with backslash separators: every entry is found, listed and read under the
// slash path the rest of the pack machinery forms, with or without a base path.
TEST(FileSystemZip, BackslashSeparatorsReadAsSlashes) {
    TempDir dir;
    const std::vector<uint8_t> archive = buildZip({{"textures\\sub\\c.png", 8, bytesOf("c")},
                                                   {"textures\\0123456789abcdef.png", 0, bytesOf("auto")},
                                                   {"textures\\folder\\", 0, {}},
                                                   {"other\\d.png", 0, bytesOf("d")}});
    const struct {
        const char *basePath;
        std::set<std::string> paths;
        const char *prefix;
    } cases[] = {
        {"", {"textures/sub/c.png", "textures/0123456789abcdef.png", "other/d.png"}, "textures/"},
        {"textures", {"sub/c.png", "0123456789abcdef.png"}, ""},
    };
    for (const auto &c : cases) {
        auto fileSystem = zipFromBytes(dir, archive, c.basePath);
        ASSERT_NE(fileSystem, nullptr) << c.basePath;
        EXPECT_EQ(listed(*fileSystem), c.paths) << c.basePath;
        const std::string prefix = c.prefix;
        EXPECT_EQ(loadAll(*fileSystem, prefix + "sub/c.png"), bytesOf("c")) << c.basePath;
        EXPECT_FALSE(fileSystem->exists(prefix + "sub\\c.png")) << c.basePath;

        // Both a listed entry and an unlisted file found by its name resolve to a readable path.
        ReplacementDatabase db = nlohmann::json::parse(R"({"textures": [{"path": ")" + prefix + R"(sub/c", "hashes": {"gleam": "1"}},
            {"hashes": {"gleam": "0123456789abcdef"}}]})").get<ReplacementDatabase>();
        std::unordered_map<uint64_t, ReplacementResolvedPath> resolved;
        // The first database entry gives a path without extension and hash 1, and must find
        // sub/c.png; the second has a hash alone and must be found by the file named after it. The
        // map is keyed by the hash as a number, with the text read as hexadecimal.
        db.resolvePaths(fileSystem.get(), resolved, false);
        ASSERT_EQ(resolved.size(), 2u) << c.basePath;
        EXPECT_EQ(loadAll(*fileSystem, resolved.at(1).relativePath), bytesOf("c")) << c.basePath;
        EXPECT_EQ(loadAll(*fileSystem, resolved.at(0x0123456789abcdef).relativePath), bytesOf("auto")) << c.basePath;
    }
    // A base path written with backslashes still names its folder.
    auto nested = zipFromBytes(dir, archive, "textures\\sub");
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(listed(*nested), std::set<std::string>{"c.png"});
    EXPECT_EQ(loadAll(*nested, "c.png"), bytesOf("c"));
}

} // namespace

// A whole read within the caller's bound: the size is checked before any memory is taken,
// whatever a zip entry declares or a sparse file claims; a refusal is one line naming the file.
TEST(FileSystemTrees, ReadsTakeNoMoreThanTheirBound) {
    TempDir dir;
    const uint64_t Huge = uint64_t(1) << 62;
    const std::filesystem::path archive = dir.path() / "pack.glz";
    writeFile(archive, buildZip({{"small.png", 0, bytesOf("abc")},
                                 {"declared.png", 0, bytesOf("x"), 0, false, Huge},
                                 {"inflated.png", 8, patternBytes(10, 3), 100000},
                                 {"unpacked.png", 93, patternBytes(10, 3), 100000000}}));
    auto zip = FileSystemZip::create(archive);
    ASSERT_NE(zip, nullptr);
    // An entry whose packed bytes claim more than the archive holds, which a ratio of the
    // declared sizes alone would let through.
    const std::filesystem::path claiming = dir.path() / "claiming.glz";
    std::vector<uint8_t> claimingBytes = buildZip({{"claimed.png", 93, patternBytes(10, 3), 100000000}});
    const uint8_t centralSignature[4] = {0x50, 0x4B, 0x01, 0x02};
    const size_t central = size_t(std::search(claimingBytes.begin(), claimingBytes.end(), centralSignature, centralSignature + 4) - claimingBytes.begin());
    ASSERT_LT(central, claimingBytes.size());
    // Byte 20 of the directory header is the packed size. At almost 4 GiB it exceeds the declared
    // 100000010 bytes, so the entry does not look as if it expands at all.
    setU32(claimingBytes, central + 20, 0xFFFFFFF0);
    writeFile(claiming, claimingBytes);
    auto claimingZip = FileSystemZip::create(claiming);
    ASSERT_NE(claimingZip, nullptr);
    writeFile(dir.path() / "folder" / "small.png", "abc");
    writeFile(dir.path() / "folder" / "sparse.png", "");
    // Sets the length to 4 TiB without writing data, so the file claims 4398046511104 bytes and
    // takes next to no disk space where the file system supports sparse files.
    std::filesystem::resize_file(dir.path() / "folder" / "sparse.png", uint64_t(1) << 42);
    FileSystemDirectory folder(dir.path() / "folder");
    std::vector<std::unique_ptr<FileSystem>> members;
    members.push_back(FileSystemZip::create(archive));
    // The folder comes second and wins for small.png, so the combined tree's message must name the
    // folder; declared.png is in the archive alone and is refused in the archive's words.
    members.push_back(FileSystemDirectory::create(dir.path() / "folder"));
    FileSystemCombined combined(members);

    const std::string inArchive = "\"" + archive.string() + "\" entry ";
    // The two trees quote differently: a zip names the archive and then the entry in separate
    // quotes, a folder puts the whole path in one pair, which is why this string ends inside an
    // open quote.
    const std::string inFolder = "\"" + (dir.path() / "folder").string() + "/";
    struct Case {
        const FileSystem *tree;
        const char *path;
        uint64_t bound;
        std::string failure; // empty: read whole ("abc"), or absent when missing is set
        bool missing = false;
    };
    // The bound is inclusive: small.png has 3 bytes, so 3 reads it and 2 refuses it. inflated.png
    // declares 10 + 100000 = 100010 bytes, well within its bound of 1048576, and is refused
    // because so little packed data cannot hold that much.
    const Case cases[] = {
        {zip.get(), "small.png", 3, ""},
        {zip.get(), "small.png", 2, inArchive + "\"small.png\": is 3 bytes, more than the 2 this file can be"},
        {zip.get(), "declared.png", 1u << 20, inArchive + "\"declared.png\": is " + std::to_string(Huge) + " bytes, more than the 1048576 this file can be"},
        {zip.get(), "inflated.png", 1u << 20, inArchive + "\"inflated.png\": declares 100010 bytes, more than its data can hold"},
        {zip.get(), "unpacked.png", 1u << 30, inArchive + "\"unpacked.png\": declares 100000010 bytes, more than its data can hold"},
        {claimingZip.get(), "claimed.png", 1u << 30,
         "\"" + claiming.string() + "\" entry \"claimed.png\": declares 100000010 bytes, more than its data can hold"},
        {zip.get(), "missing.png", 1u << 20, "", true},
        {&folder, "small.png", 3, ""},
        {&folder, "small.png", 2, inFolder + "small.png\": is 3 bytes, more than the 2 this file can be"},
        {&folder, "sparse.png", 1u << 20, inFolder + "sparse.png\": is 4398046511104 bytes, more than the 1048576 this file can be"},
        {&folder, "missing.png", 1u << 20, "", true},
        // The member that holds the file reads it.
        {&combined, "declared.png", 1u << 20, inArchive + "\"declared.png\": is " + std::to_string(Huge) + " bytes, more than the 1048576 this file can be"},
        {&combined, "small.png", 2, inFolder + "small.png\": is 3 bytes, more than the 2 this file can be"},
        {&combined, "missing.png", 1u << 20, "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " within " + std::to_string(c.bound));
        // Both outputs start with leftovers, so the checks show that read() clears them even when
        // it fails. A missing file gives false with an empty failure, which is how a caller tells
        // absence from refusal.
        std::vector<uint8_t> bytes{1, 2};
        std::string failure = "before";
        const bool read = c.tree->read(c.path, c.bound, bytes, failure);
        EXPECT_EQ(read, c.failure.empty() && !c.missing);
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(bytes, read ? bytesOf("abc") : std::vector<uint8_t>());
    }
}

// A pack whose files, or which itself, turn out to be folders, FIFOs, devices, huge or unreadable
// files or links that lead nowhere: refused at once, nothing read past the caller's size.
TEST(TexturePackHostileFiles, AreRefusedWithoutBlocking) {
    for (const test_support::HostileCase &hostile : test_support::hostile_cases()) {
        SCOPED_TRACE(hostile.name);
        TempDir dir;
        writeFile(dir.path() / "pack" / "a.png", "aaaa");
        if (!test_support::make_hostile_file(hostile.kind, dir.path() / "pack" / "b.png")) continue;
        FileSystemDirectory fileSystem(dir.path() / "pack");
        std::vector<uint8_t> roomy(1u << 20);
        EXPECT_FALSE(fileSystem.load("b.png", roomy.data(), roomy.size()));
        // The ordinary file beside it still loads: one bad entry does not spoil the pack.
        EXPECT_TRUE(fileSystem.load("a.png", roomy.data(), roomy.size()));

        // The result is not checked here: if the file was not made, create() must still return
        // null, for want of an archive.
        test_support::make_hostile_file(hostile.kind, dir.path() / "pack.glz");
        testing::internal::CaptureStderr();
        EXPECT_EQ(FileSystemZip::create(dir.path() / "pack.glz"), nullptr);
        testing::internal::GetCapturedStderr();
    }
}

} // namespace Gleam::test
