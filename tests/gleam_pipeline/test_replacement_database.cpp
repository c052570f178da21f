/*
 * Checks how a texture replacement database is read from JSON, written back, searched by hash and
 * matched against files on disk. Most tests build a database from literal JSON through parse,
 * while written goes the other way through a ReplacementMap. The matching, hash and extension
 * helpers are static and are run directly on tables of cases. The ResolvePaths fixture creates a
 * small directory tree, and resolvePaths then fills a map from 64-bit hash to relative path and
 * operation, with optional lists of missing and preloaded hashes. That map is added to and not
 * reset, so a test that reuses one has to clear it unless the carry-over is the point.
 */
#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "gleam_file_system.hpp"
#include "gleam_replacement_database.hpp"
#include "gleam_replacement_map.hpp"
#include "pipeline_test_support.hpp"

namespace Gleam::test {
namespace {

using json = nlohmann::json;

// Syntax errors and conversion errors both leave here as exceptions. The conversion also fills
// textureHashMap, which later tests read straight after parsing.
ReplacementDatabase parse(const std::string &text) { return json::parse(text).get<ReplacementDatabase>(); }

// Saving belongs to ReplacementMap, so the database is copied into a temporary one. A failed save
// marks the test as failed but still returns whatever text was written.
std::string written(const ReplacementDatabase &db) {
    ReplacementMap map;
    map.db = db;
    std::ostringstream stream;
    EXPECT_TRUE(map.saveDatabase(stream));
    return stream.str();
}

TEST(ReplacementDatabase, ReadsDefaultsForMissingKeys) {
    // With no configuration object at all, the versions take the current values, 2 and 5.
    const ReplacementDatabase empty = parse("{}");
    EXPECT_EQ(empty.config.autoPath, ReplacementAutoPath::Gleam);
    EXPECT_EQ(empty.config.configurationVersion, 2u);
    EXPECT_EQ(empty.config.hashVersion, 5u);

    // Once a configuration object is present, a version missing from it reads as 1 and not as the
    // current value. A file that leaves its versions out is therefore treated as old.
    const ReplacementDatabase bare = parse(R"({"configuration": {"autoPath": "rice"}})");
    EXPECT_EQ(bare.config.autoPath, ReplacementAutoPath::Rice);
    EXPECT_EQ(bare.config.configurationVersion, 1u);
    EXPECT_EQ(bare.config.hashVersion, 1u);

    struct Row {
        const char *operation;
        ReplacementOperation expected;
    };
    // A missing operation means Stream, but one that is present and not recognised means Preload.
    // Names are case-sensitive, so "Stream" falls through to Preload, and the number 1 does the
    // same without throwing.
    const Row rows[] = {
        {R"("operation": "preload",)", ReplacementOperation::Preload}, {R"("operation": "stream",)", ReplacementOperation::Stream},
        {R"("operation": "stall",)", ReplacementOperation::Stall},     {R"("operation": "Preload",)", ReplacementOperation::Preload},
        {R"("operation": "Stream",)", ReplacementOperation::Preload},  {R"("operation": 1,)", ReplacementOperation::Preload},
        {"", ReplacementOperation::Stream},
    };
    for (const Row &row : rows) {
        // Each row's text carries its own trailing comma, so the empty row still leaves valid JSON
        // with only the wildcard.
        const ReplacementDatabase db = parse(std::string(R"({"operationFilters": [{)") + row.operation + R"( "wildcard": "a"}]})");
        ASSERT_EQ(db.operationFilters.size(), 1u);
        EXPECT_EQ(db.operationFilters[0].operation, row.expected) << row.operation;
    }

    // Only the exact lower-case text "rice" selects Rice. Other spellings and wrong JSON types
    // fall back to Gleam here, unlike the version fields, which throw.
    for (const char *autoPath : {R"("gleam")", R"("Rice")", "1", "null", "[]"}) {
        EXPECT_EQ(parse(std::string(R"({"configuration": {"autoPath": )") + autoPath + "}}").config.autoPath, ReplacementAutoPath::Gleam) << autoPath;
    }

    // The older key gleamv1 is used only when gleam is absent: the first record yields "abc",
    // while the second keeps "d" and ignores "e". An empty record is kept with empty strings, so
    // record indices still follow the file.
    const ReplacementDatabase legacy = parse(R"({"textures": [{"hashes": {"gleamv1": "abc"}}, {"path": "p", "hashes": {"gleam": "d", "gleamv1": "e"}}, {}]})");
    ASSERT_EQ(legacy.textures.size(), 3u);
    EXPECT_EQ(legacy.textures[0].hashes.gleam, "abc");
    EXPECT_EQ(legacy.textures[0].path, "");
    EXPECT_EQ(legacy.textures[1].hashes.gleam, "d");
    EXPECT_EQ(legacy.textures[2].hashes.gleam, "");
}

TEST(ReplacementDatabase, WrongJSONTypesRaiseTheLibrarysTypeError) {
    // Every text is valid JSON, so the exception comes from the conversion and not from the
    // parser. The library's plain conversion to a narrower integer casts numbers and booleans
    // without a range check, so the version rows need explicit tests of type and range. For
    // example, 4294967296 is 2^32, one more than 32 bits can hold, and a bare cast would turn it
    // into 0.
    for (const char *text : {R"([])", R"({"configuration": 3})", R"({"configuration": {"hashVersion": "5"}})", R"({"textures": {}})",
                             R"({"textures": [3]})", R"({"textures": [{"path": 3}]})", R"({"textures": [{"hashes": {"gleam": 12}}]})",
                             R"({"operationFilters": [{"wildcard": false}]})", R"({"extraFiles": [1]})", R"({"textures": [{"hashes": []}]})",
                             // numbers a version cannot hold: a huge literal arrives as a float
                             R"({"configuration": {"configurationVersion": 1e95}})", R"({"configuration": {"hashVersion": -1}})",
                             R"({"configuration": {"hashVersion": 4294967296}})", R"({"configuration": {"hashVersion": -0.5}})",
                             // nor are true and false
                             R"({"configuration": {"hashVersion": true}})", R"({"configuration": {"configurationVersion": false}})"}) {
        EXPECT_THROW(parse(text), json::type_error) << text;
    }
}

TEST(ReplacementDatabase, WritesSortedFourSpaceJSONWithUnescapedText) {
    // The input differs from the expected output on purpose. Configuration version 1 is written as
    // 2 while hash version 4 is kept, gleamv1 comes back as gleam, "Preload" becomes lower case,
    // missing texture fields appear as empty strings and the unknown key is dropped.
    const ReplacementDatabase db = parse(R"({
        "configuration": {"autoPath": "rice", "configurationVersion": 1, "hashVersion": 4},
        "textures": [{"path": "tex/Größe ü", "hashes": {"gleamv1": "00000000deadbeef", "rice": "1a2b3c4d#0#1"}},
                     {"hashes": {"gleam": "0123456789abcdef"}}],
        "operationFilters": [{"wildcard": "ui/*", "operation": "stall"}, {"wildcard": "*", "operation": "Preload"}],
        "extraFiles": ["readme.txt", "日本.txt"],
        "unknown": true})");
    // What a JSON writer that sorts keys, indents by 4 and keeps non-ASCII text writes.
    const std::string expected =
        "{\n    \"configuration\": {\n        \"autoPath\": \"rice\",\n        \"configurationVersion\": 2,\n        \"hashVersion\": 4\n    },\n    "
        "\"extraFiles\": [\n        \"readme.txt\",\n        \"日本.txt\"\n    ],\n    \"operationFilters\": [\n        {\n            "
        "\"operation\": \"stall\",\n            \"wildcard\": \"ui/*\"\n        },\n        {\n            \"operation\": \"preload\",\n            "
        "\"wildcard\": \"*\"\n        }\n    ],\n    \"textures\": [\n        {\n            \"hashes\": {\n                \"gleam\": "
        "\"00000000deadbeef\",\n                \"rice\": \"1a2b3c4d#0#1\"\n            },\n            \"path\": \"tex/Größe ü\"\n        },\n  "
        "      {\n            \"hashes\": {\n                \"gleam\": \"0123456789abcdef\",\n                \"rice\": \"\"\n            },\n "
        "           \"path\": \"\"\n        }\n    ]\n}\n";
    EXPECT_EQ(written(db), expected);

    // Empty lists are still written, as [] on one line, so a default database names all four
    // top-level keys.
    EXPECT_EQ(written(ReplacementDatabase()), "{\n    \"configuration\": {\n        \"autoPath\": \"gleam\",\n        \"configurationVersion\": 2,\n "
                                              "       \"hashVersion\": 5\n    },\n    \"extraFiles\": [],\n    \"operationFilters\": [],\n    "
                                              "\"textures\": []\n}\n");

    // Out-of-range enumerations are written as their first names.
    ReplacementDatabase odd;
    odd.config.autoPath = static_cast<ReplacementAutoPath>(7);
    odd.operationFilters.push_back({"x", static_cast<ReplacementOperation>(9)});
    const json reread = json::parse(written(odd));
    EXPECT_EQ(reread["configuration"]["autoPath"], "gleam");
    EXPECT_EQ(reread["operationFilters"][0]["operation"], "preload");

    // Text that is not UTF-8 cannot be written: reported, not thrown.
    ReplacementMap map;
    // The bytes 0xff and 0xfe occur in no valid UTF-8 text, and the JSON library throws when asked
    // to write them. saveDatabase has to turn that into a false return.
    map.db.extraFiles.push_back("\xff\xfe");
    std::ostringstream stream;
    EXPECT_FALSE(map.saveDatabase(stream));
}

TEST(ReplacementDatabase, WildcardsMatchWholePathsByteWise) {
    struct Row {
        const char *pattern, *path;
        bool matches;
    };
    // A star may match nothing and also crosses slashes, so "*.png" accepts "dir/x.png". It must
    // be able to retry: for "*ab" against "aab" the star first takes nothing, fails at the second
    // character, then takes one "a" and succeeds. Case matters, and the pattern has to cover the
    // path to its end.
    const Row rows[] = {
        {"a?c", "abc", true},   {"a?c", "ac", false},     {"a?c", "abbc", false}, {"a*c", "ac", true},       {"a*c", "abc", true},
        {"a*c", "abbc", true},  {"a*c", "abcd", false},   {"*.PNG", "x.png", false}, {"*.png", "dir/x.png", true}, {"", "", true},
        {"**", "", true},       {"?", "", false},         {"", "a", false},       {"*a*b", "xaxxab", true},  {"a*b*c", "abxbc", true},
        {"*ab", "aab", true},   {"ui/*", "ui/a.dds", true}, {"ui/*", "uix/a.dds", false},
    };
    // matchWildcard takes the path first and the pattern second, the reverse of the row's field
    // order. Both are strings, so swapping them would still compile.
    for (const Row &row : rows) EXPECT_EQ(ReplacementDatabase::matchWildcard(row.path, row.pattern), row.matches) << row.pattern << " vs " << row.path;

    // Both patterns match "ui/a.dds" and the later filter decides, so a general rule can come
    // first and its exceptions after it. With no filters the answer is Stream.
    const std::vector<ReplacementOperationFilter> filters = {{"*", ReplacementOperation::Preload}, {"ui/*", ReplacementOperation::Stall}};
    EXPECT_EQ(ReplacementDatabase::resolveOperation("ui/a.dds", filters), ReplacementOperation::Stall);
    EXPECT_EQ(ReplacementDatabase::resolveOperation("b.dds", filters), ReplacementOperation::Preload);
    EXPECT_EQ(ReplacementDatabase::resolveOperation("b.dds", {}), ReplacementOperation::Stream);
}

TEST(ReplacementDatabase, HashTextReadsOnlyWholeHexadecimalValues) {
    // Surrounding white space, a plus sign and a 0x prefix are accepted, and letter case is
    // ignored. Anything else that is not one whole 64-bit value gives 0. The limit is on the value
    // and not on the digit count: twenty digits that are nearly all zeros still read as 1, while
    // eighteen f digits overflow and give 0.
    const struct {
        const char *text;
        uint64_t hash;
    } rows[] = {
        {"0123456789abcdef", 0x0123456789abcdef}, {"0123456789ABCDEF", 0x0123456789abcdef}, {"  0x1f", 0x1f}, {"0X1F", 0x1f}, {"+a", 0xa},
        {"\t\n7", 7}, {"abc \n", 0xabc}, {"00000000000000000001", 1}, {"ffffffffffffffff", UINT64_MAX}, {"", 0}, {"zz", 0}, {"0x", 0},
        // No value of its own: never the hash of another texture.
        {"12zz", 0}, {"0123456789abcdeg", 0}, {"01234567 89abcdef", 0}, {"ffffffffffffffffff", 0}, {"10123456789abcdef", 0}, {"-1", 0},
        {"-0123456789abcdef", 0},
    };
    for (const auto &row : rows) EXPECT_EQ(ReplacementDatabase::stringToHash(row.text), row.hash) << row.text;
    // The argument's type sets the width: 16 digits for a 64-bit value and 8 for a 32-bit one. The
    // casts pick the overload, and changing one changes the text.
    EXPECT_EQ(ReplacementDatabase::hashToString(uint64_t(0xABC)), "0000000000000abc");
    EXPECT_EQ(ReplacementDatabase::hashToString(uint32_t(0xABC)), "00000abc");
    // Removal ignores the case of the extension and leaves an unknown one such as .jpg in place.
    EXPECT_EQ(ReplacementDatabase::removeKnownExtension("tex/A.PNG"), "tex/A");
    EXPECT_EQ(ReplacementDatabase::removeKnownExtension("tex/A.Dds"), "tex/A");
    EXPECT_EQ(ReplacementDatabase::removeKnownExtension("tex/A.jpg"), "tex/A.jpg");
    // This check is case-sensitive, unlike the removal above, so an extension has to be in lower
    // case before it is asked about.
    EXPECT_TRUE(ReplacementDatabase::isExtensionKnown(".dds"));
    EXPECT_FALSE(ReplacementDatabase::isExtensionKnown(".DDS"));
}

TEST(ReplacementDatabase, AddAndFixReplacementsKeepTheHashMap) {
    // Both records share hash 0x11. Both stay in the list, but the hash map points at the later
    // one, index 1.
    ReplacementDatabase db = parse(R"({"textures": [{"path": "a", "hashes": {"gleam": "11"}}, {"path": "b", "hashes": {"gleam": "11"}}]})");
    EXPECT_EQ(db.textureHashMap.at(0x11), 1u);
    // A hash already in the map replaces the record it points to and returns that index, so "c"
    // takes the place of "b" and the size stays 2. A new hash, as with "d" below, is appended and
    // its new index returned.
    EXPECT_EQ(db.addReplacement({"c", {"11", ""}}), 1u);
    EXPECT_EQ(db.textures.size(), 2u);
    EXPECT_EQ(db.textures[1].path, "c");
    EXPECT_EQ(db.addReplacement({"d", {"22", ""}}), 2u);
    EXPECT_EQ(db.getReplacement("22").path, "d");
    // An unknown hash gives a record with an empty path, so callers can test the path and need no
    // exception handling.
    EXPECT_EQ(db.getReplacement(uint64_t(0x33)).path, "");

    // The record found under 22 is replaced by one whose own hash is 33. The map must drop the old
    // key as well as add the new one, or 0x22 would still find "e".
    db.fixReplacement("22", {"e", {"33", ""}});
    EXPECT_EQ(db.getReplacement(uint64_t(0x33)).path, "e");
    EXPECT_EQ(db.getReplacement(uint64_t(0x22)).path, "");
    // No record has hash 44, so nothing is changed or appended.
    db.fixReplacement("44", {"f", {"55", ""}});
    EXPECT_EQ(db.textures.size(), 3u);
}

class ResolvePaths : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the names matter, so each file holds a single character and is no real image. The
        // set mixes letter cases, a double extension, a name without one and a text file to
        // exercise the name matching.
        for (const char *path : {"tex/A.dds", "tex/A.png", "only/B.png", "auto/0123456789abcdef.png", "auto/sub/0123456789ABCDEF.extra.dds", "auto/noext",
                                 "auto/readme.txt", "auto/fedcba9876543210.PNG", "rice/GAME NAME#1A2B3C4D#0#1_all.png", "rice/x_y#z.png"}) {
            writeFile(dir.path() / path, "x");
        }
        fileSystem = FileSystemDirectory::create(dir.path());
    }

    // Declared before fileSystem and therefore destroyed after it, so the directory object
    // outlives the file system opened on its path.
    TempDir dir;
    std::unique_ptr<FileSystem> fileSystem;
};

TEST_F(ResolvePaths, ListedPathsTryDDSBeforePNG) {
    // Backslashes in record paths and in wildcards count as slashes. The extension in "tex/A.PNG"
    // does not tie the record to a PNG: tex/A.dds exists and is taken first.
    ReplacementDatabase db = parse(R"({"textures": [
        {"path": "tex/A.PNG", "hashes": {"gleam": "1"}},
        {"path": "only/B", "hashes": {"gleam": "2"}},
        {"path": "missing/C", "hashes": {"gleam": "3"}},
        {"path": "tex\\A", "hashes": {"gleam": "4"}}],
        "operationFilters": [{"wildcard": "*", "operation": "preload"}, {"wildcard": "only\\*", "operation": "stall"}]})");
    std::unordered_map<uint64_t, ReplacementResolvedPath> resolved;
    std::vector<uint64_t> missing;
    std::unordered_set<uint64_t> preload;
    // Hash 2 has no DDS file and falls back to only/B.png, where the later filter makes it Stall,
    // so it stays out of the preload set. Hash 3 has no file and is the only one reported missing.
    db.resolvePaths(fileSystem.get(), resolved, false, &missing, &preload);
    EXPECT_EQ(resolved.at(1).relativePath, "tex/A.dds");
    EXPECT_EQ(resolved.at(1).operation, ReplacementOperation::Preload);
    EXPECT_EQ(resolved.at(2).relativePath, "only/B.png");
    EXPECT_EQ(resolved.at(2).operation, ReplacementOperation::Stall);
    EXPECT_EQ(resolved.at(4).relativePath, "tex/A.dds");
    EXPECT_EQ(resolved.count(3), 0u);
    EXPECT_EQ(missing, std::vector<uint64_t>{3});
    EXPECT_EQ(preload, (std::unordered_set<uint64_t>{1, 4}));

    // With DDS files only, a PNG counts as found but nothing is recorded or reported.
    std::unordered_map<uint64_t, ReplacementResolvedPath> ddsOnly;
    missing.clear();
    db.resolvePaths(fileSystem.get(), ddsOnly, true, &missing, nullptr);
    EXPECT_EQ(ddsOnly.count(2), 0u);
    EXPECT_EQ(ddsOnly.at(1).relativePath, "tex/A.dds");
    EXPECT_EQ(missing, std::vector<uint64_t>{3});
}

TEST_F(ResolvePaths, UnlistedFilesAreFoundByTheirNames) {
    // Records without a path are looked up by file name, where the text before the first dot is
    // read as the hash, whatever its letter case. "noext" and "readme" are not hexadecimal and
    // 5555 has no file, so two keys remain. Records without a path are not reported as missing.
    ReplacementDatabase hashNamed = parse(R"({"textures": [
        {"hashes": {"gleam": "0123456789abcdef"}}, {"hashes": {"gleam": "fedcba9876543210"}}, {"hashes": {"gleam": "noext"}},
        {"hashes": {"gleam": "0123456789ABCDEF"}}, {"hashes": {"gleam": "readme"}}, {"hashes": {"gleam": "5555"}}]})");
    std::unordered_map<uint64_t, ReplacementResolvedPath> resolved;
    std::vector<uint64_t> missing;
    hashNamed.resolvePaths(fileSystem.get(), resolved, false, &missing, nullptr);
    ASSERT_EQ(resolved.count(0x0123456789abcdef), 1u);
    // Both files give the same key: one of them, by iteration order.
    const std::string &path = resolved.at(0x0123456789abcdef).relativePath;
    EXPECT_TRUE(path == "auto/0123456789abcdef.png" || path == "auto/sub/0123456789ABCDEF.extra.dds") << path;
    EXPECT_EQ(resolved.at(0xfedcba9876543210).relativePath, "auto/fedcba9876543210.PNG");
    EXPECT_EQ(resolved.size(), 2u);
    EXPECT_TRUE(missing.empty());

    // In rice mode the key comes from the file name: "GAME NAME#1A2B3C4D#0#1_all.png" gives
    // "1a2b3c4d#0#1" in lower case. The record's own text is not lowered, so the capital spelling
    // under 78 finds nothing.
    ReplacementDatabase riceNamed = parse(R"({"configuration": {"autoPath": "rice"}, "textures": [
        {"hashes": {"gleam": "77", "rice": "1a2b3c4d#0#1"}}, {"hashes": {"gleam": "78", "rice": "1A2B3C4D#0#1"}}, {"hashes": {"gleam": "79", "rice": "y#z"}}]})");
    // resolvePaths keeps existing entries, so the two keys from the first half would otherwise
    // break the size check below.
    resolved.clear();
    riceNamed.resolvePaths(fileSystem.get(), resolved, false, nullptr, nullptr);
    EXPECT_EQ(resolved.at(0x77).relativePath, "rice/GAME NAME#1A2B3C4D#0#1_all.png");
    EXPECT_EQ(resolved.size(), 1u);
}

TEST_F(ResolvePaths, MalformedHashTextAnswersNoOtherHash) {
    ReplacementDatabase db = parse(R"({"textures": [
        {"path": "tex/A", "hashes": {"gleam": "-0123456789abcdef"}},
        {"path": "tex/A", "hashes": {"gleam": "0123456789abcdeg"}},
        {"path": "tex/A", "hashes": {"gleam": "10123456789abcdef"}},
        {"path": "only/B", "hashes": {"gleam": "0123456789abcdef"}}]})");
    std::unordered_map<uint64_t, ReplacementResolvedPath> resolved;
    db.resolvePaths(fileSystem.get(), resolved, false);
    // These are the values a lenient reader would produce from the three bad texts: the negated
    // number wrapped around, the fifteen digits before the "g", and the largest value on overflow.
    // A wrong texture would then answer for each.
    for (const uint64_t other : {uint64_t(0xfedcba9876543211), uint64_t(0x0123456789abcde), UINT64_MAX}) {
        EXPECT_EQ(resolved.count(other), 0u) << std::hex << other;
    }
    EXPECT_EQ(resolved.at(0x0123456789abcdef).relativePath, "only/B.png");
}

// An entry that spells its extension in capitals finds the file it names; the usual spellings and
// DDS before PNG still come first.
TEST(ResolvePathsExtensionCase, TheEntrysOwnSpellingNamesItsFile) {
    TempDir dir;
    // No listed name has a lower-case twin apart from E.png and F.dds, which test the order. The
    // entry "E.DDS" finds its own spelling before E.png, whereas "F.PNG" still yields to F.dds.
    for (const char *path : {"C.PNG", "D.Dds", "E.DDS", "E.png", "F.dds", "F.PNG", "G.PNG"}) writeFile(dir.path() / path, "x");
    auto fileSystem = FileSystemDirectory::create(dir.path());
    const struct {
        const char *path;
        const char *resolved; // empty: missing
    } rows[] = {
        {"C.PNG", "C.PNG"}, {"D.Dds", "D.Dds"}, {"E.DDS", "E.DDS"}, {"F.PNG", "F.dds"}, {"C.png", ""}, {"C", ""}, {"G.pNg", ""},
    };
    for (const auto &row : rows) {
        ReplacementDatabase db = parse(std::string(R"({"textures": [{"path": ")") + row.path + R"(", "hashes": {"gleam": "1"}}]})");
        std::unordered_map<uint64_t, ReplacementResolvedPath> resolved;
        std::vector<uint64_t> missing;
        db.resolvePaths(fileSystem.get(), resolved, false, &missing);
        // A missing entry must both stay out of the map and appear in the missing list. "G.pNg" is
        // such a case, since its spelling equals neither a usual one nor the file's.
        if (*row.resolved == '\0') {
            EXPECT_TRUE(resolved.empty()) << row.path;
            EXPECT_EQ(missing, std::vector<uint64_t>{1}) << row.path;
        } else {
            ASSERT_EQ(resolved.count(1), 1u) << row.path;
            EXPECT_EQ(resolved.at(1).relativePath, row.resolved) << row.path;
            EXPECT_TRUE(missing.empty()) << row.path;
        }
    }
}

TEST_F(ResolvePaths, TheFirstRecordOfAHashWins) {
    ReplacementDatabase db = parse(R"({"textures": [{"path": "only/B", "hashes": {"gleam": "9"}}, {"path": "tex/A", "hashes": {"gleam": "9"}}]})");
    // The hash map points at the last record with a hash, while resolvePaths below keeps the
    // first. The two rules differ, so one cannot stand in for the other.
    EXPECT_EQ(db.textureHashMap.at(9), 1u);
    std::unordered_map<uint64_t, ReplacementResolvedPath> resolved;
    db.resolvePaths(fileSystem.get(), resolved, false);
    EXPECT_EQ(resolved.at(9).relativePath, "only/B.png");

    ReplacementDatabase later = parse(R"({"textures": [{"path": "tex/A", "hashes": {"gleam": "9"}}]})");
    // The map still holds hash 9 from the first database, and that entry is not overwritten. When
    // several databases share one map, the one resolved first takes precedence.
    later.resolvePaths(fileSystem.get(), resolved, false);
    EXPECT_EQ(resolved.at(9).relativePath, "only/B.png");
}

} // namespace
} // namespace Gleam::test

namespace Gleam::test {

// Entries that lead outside the pack are refused by name and never resolved.
TEST(ResolvePathsOutsideThePack, AreRefusedWithOneLineEach) {
    TempDir dir;
    const std::filesystem::path pack = dir.path() / "pack";
    // The files outside the pack really exist, so the entries below are turned down for where they
    // lead and not because nothing is there.
    writeFile(dir.path() / "secret.png", "x");
    writeFile(dir.path() / "elsewhere" / "hidden.png", "x");
    writeFile(pack / "inside.png", "x");
    // The link makes "outdir/hidden" look like an ordinary path inside the pack, with no ".." in
    // it. Comparing path text alone would accept it, so links have to be followed before deciding.
    std::filesystem::create_directory_symlink(dir.path() / "elsewhere", pack / "outdir");
    const std::string absolute = (dir.path() / "secret").string();
    ReplacementDatabase db = parse(R"({"textures": [
        {"path": "../secret", "hashes": {"gleam": "1"}},
        {"path": ")" + absolute + R"(", "hashes": {"gleam": "2"}},
        {"path": "outdir/hidden", "hashes": {"gleam": "3"}},
        {"path": "inside", "hashes": {"gleam": "4"}}]})");
    auto fileSystem = FileSystemDirectory::create(pack);
    std::unordered_map<uint64_t, ReplacementResolvedPath> resolved;
    std::vector<uint64_t> missing;
    // Only the resolvePaths call runs between starting and ending the capture, because the text is
    // compared exactly and any other output to stderr would fail the test.
    testing::internal::CaptureStderr();
    db.resolvePaths(fileSystem.get(), resolved, false, &missing, nullptr, "my_pack");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(resolved.size(), 1u);
    EXPECT_EQ(resolved.at(4).relativePath, "inside.png");
    // Refused entries are also reported as missing, in record order. The messages follow the same
    // order and quote each path as the database gives it, without an added extension.
    EXPECT_EQ(missing, (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(errors, "Texture pack \"my_pack\": refused the entry \"../secret\", which leads outside the pack.\n"
                      "Texture pack \"my_pack\": refused the entry \"" + absolute + "\", which leads outside the pack.\n"
                      "Texture pack \"my_pack\": refused the entry \"outdir/hidden\", which leads outside the pack.\n");
}

} // namespace Gleam::test
