/*
 * Tests which entries of the mods folder open as mods, in what order, and with which error the
 * others are reported. Most tests write packages or folders through the mod_test helpers, register
 * a game, scan, and then query the context by id, index or file name. The list of errors from a
 * scan is reduced to Failure values so that it can be compared with an expected list in one step.
 * Other tests damage the sizes inside a zip, open a path directly, or register further container
 * and content types. Registrations come before the scan, which works with what is registered at
 * that time.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "mod_test_support.hpp"

namespace mods = kiln::mods;
namespace fs = std::filesystem;
using mod_test::ContextFolder;
using mod_test::json;
using mod_test::manifest;
using E = mods::ModOpenError;

namespace {

// An error without its full path, so that expected values can be written down whatever folder the
// test runs in.
struct Failure {
    std::string entry;
    E error;
    std::string param;
    // Comparing whole vectors of failures with EXPECT_EQ needs this operator; the defaulted one
    // compares the three fields in turn.
    bool operator==(const Failure&) const = default;
};

// Keeps the order of the errors, so a comparison also checks the order in which entries were
// reported.
std::vector<Failure> failures(const std::vector<mods::ModOpenErrorDetails>& errors) {
    std::vector<Failure> out;
    for (const auto& error : errors) {
        out.push_back({error.mod_path.filename().string(), error.error, error.error_param});
    }
    return out;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Failure. Without it a failed comparison would print raw bytes.
void PrintTo(const Failure& f, std::ostream* os) {
    *os << "{" << f.entry << ", " << static_cast<int>(f.error) << ", \"" << f.param << "\"}";
}

// Offsets of the size fields of a zip's single entry: the local header's and the central
// directory's uncompressed size.
void set_declared_size(std::vector<uint8_t>& zip, const std::string& name, uint32_t size) {
    auto put = [&](size_t offset) { std::memcpy(zip.data() + offset, &size, 4); };
    // Adding to i instead of subtracting from the size keeps the unsigned bound from wrapping on
    // an archive shorter than a header. The step is one byte because headers follow data of
    // varying length and have no alignment, which is also why memcpy does the reading.
    for (size_t i = 0; i + 46 < zip.size(); i++) {
        uint32_t signature;
        std::memcpy(&signature, zip.data() + i, 4);
        // A local header has 30 fixed bytes before the name, with the uncompressed size at offset
        // 22. A central directory record has 46, with that size at 24. Comparing the name picks
        // out the one entry to change.
        if (signature == 0x04034b50 && zip.size() > i + 30 + name.size() &&
            std::memcmp(zip.data() + i + 30, name.data(), name.size()) == 0) {
            put(i + 22);
        }
        if (signature == 0x02014b50 && zip.size() > i + 46 + name.size() &&
            std::memcmp(zip.data() + i + 46, name.data(), name.size()) == 0) {
            put(i + 24);
        }
    }
}

} // namespace

TEST(ModOpening, AScanOpensPackagesAndFoldersAndReportsEveryFailure) {
    ContextFolder f;
    f.context->register_game("game1");
    mod_test::write_folder_mod(f.mods() / "a_folder", {{"mod.json", manifest("folder_mod")}});
    mod_test::write_package(f.mods() / "b.kpk", {{"mod.json", manifest("package_mod")}, {"mod_syms.bin", "x"}});
    mod_test::write_text(f.mods() / "c.kpk", "this is no zip archive");
    mod_test::write_text(f.mods() / "d.kpk", "");
    mod_test::write_package(f.mods() / "e.KPK", {{"mod.json", manifest("upper")}});
    mod_test::write_folder_mod(f.mods() / "f_empty", {{"readme.txt", "no manifest"}});
    mod_test::write_package(f.mods() / "g.kpk", {{"inner/mod.json", manifest("nested")}});
    mod_test::write_package(f.mods() / "h.kpk", {{"mod.json", manifest("folder_mod")}});
    mod_test::write_package(f.mods() / "i.kpk", {{"mod.json", manifest("other_game", "game2")}});
    // A mod for another game takes no id: the same id for this game opens.
    mod_test::write_package(f.mods() / "j.kpk", {{"mod.json", manifest("other_game")}});
    mod_test::write_package(f.mods() / "k.kpk", {{"mod.json", manifest("../escape")}});
    mod_test::write_text(f.mods() / "notes.txt", "");

    // The failures are expected in the order of the entry names. That order also decides
    // duplicates: a_folder is opened before h.kpk and takes the id "folder_mod", so h.kpk is the
    // one refused. The skipped entries e.KPK and notes.txt are no failures and appear just in the
    // output; the extension is matched with its case.
    std::vector<Failure> expected = {
        {"c.kpk", E::InvalidZipFile, ""},           {"d.kpk", E::InvalidZipFile, ""},
        {"f_empty", E::MissingModJson, ""},         {"g.kpk", E::MissingModJson, ""},
        {"h.kpk", E::DuplicateMod, "folder_mod"},   {"i.kpk", E::DifferentGame, "game2"},
        {"k.kpk", E::InvalidModJsonSchema, "id"},
    };
    EXPECT_EQ(failures(f.scan()), expected);
    EXPECT_NE(f.scan_output.find("Skipping non-mod e.KPK\n"), std::string::npos) << f.scan_output;
    EXPECT_NE(f.scan_output.find("Skipping non-mod notes.txt\n"), std::string::npos);
    EXPECT_NE(f.scan_output.find("Opening mod a_folder\n"), std::string::npos);

    // Left over are a_folder, b.kpk and j.kpk, and their indices follow the order in which they
    // were opened.
    ASSERT_EQ(f.context->num_opened_mods(), 3u);
    EXPECT_EQ(f.context->get_mod_id(0), "folder_mod");
    EXPECT_EQ(f.context->get_mod_id(1), "package_mod");
    EXPECT_EQ(f.context->get_mod_id(2), "other_game");
    EXPECT_EQ(f.context->get_mod_filename("other_game"), f.mods() / "j.kpk");
    EXPECT_EQ(f.context->get_mod_filename("package_mod"), f.mods() / "b.kpk");
    EXPECT_EQ(f.context->get_mod_id_from_filename("b.kpk"), "package_mod");
    EXPECT_EQ(f.context->get_mod_id_from_filename("a_folder"), "folder_mod");
    // A file whose mod was refused gives no id, although another mod with the same id is open.
    EXPECT_EQ(f.context->get_mod_id_from_filename("h.kpk"), "");
    EXPECT_EQ(f.context->get_mod_order_index("package_mod"), 1);
    // The package carries code, which cannot be switched while the game runs.
    EXPECT_TRUE(f.context->get_details_for_mod("folder_mod")->runtime_toggleable);
    EXPECT_FALSE(f.context->get_details_for_mod("package_mod")->runtime_toggleable);
    // The id "../escape" contains a path; refusing it must leave no file of that name above the
    // folder it would have pointed out of.
    EXPECT_FALSE(fs::exists(f.folder.path() / "escape.json"));

    // A second scan starts over.
    EXPECT_EQ(failures(f.scan()), expected);
    EXPECT_EQ(f.context->num_opened_mods(), 3u);
}

TEST(ModOpening, WithoutARegisteredGameEveryManifestModIsForAnotherGame) {
    ContextFolder f;
    mod_test::write_folder_mod(f.mods() / "a", {{"mod.json", manifest("a")}});
    mod_test::write_package(f.mods() / "b.kpk", {{"mod.json", manifest("b")}});
    // The parameter is the game the manifest asks for, which tells the user what the mod was made
    // for.
    std::vector<Failure> expected = {{"a", E::DifferentGame, "game1"}, {"b.kpk", E::DifferentGame, "game1"}};
    EXPECT_EQ(failures(f.scan()), expected);
    EXPECT_EQ(f.context->num_opened_mods(), 0u);
}

TEST(ModOpening, EmbeddedModsOpenAfterTheFolderUnlessTheirIdIsTaken) {
    ContextFolder f;
    f.context->register_game("game1");
    mod_test::write_package(f.mods() / "a.kpk", {{"mod.json", manifest("shared")}});
    std::vector<uint8_t> shared = mod_test::package_bytes({{"mod.json", manifest("shared", "game1")}});
    std::vector<uint8_t> builtin = mod_test::package_bytes({{"mod.json", manifest("builtin")}, {"thumb.png", "P"}});
    std::vector<uint8_t> junk = {1, 2, 3, 4};
    f.context->register_embedded_mod("shared", shared);
    f.context->register_embedded_mod("builtin", builtin);
    f.context->register_embedded_mod("junk", junk);
    // An empty span must fail like a broken archive and not be passed over.
    f.context->register_embedded_mod("empty", std::span<const uint8_t>{});

    std::vector<Failure> got = failures(f.scan());
    // The test does not rely on the order in which embedded mods are opened, so the failures are
    // sorted by name first. An embedded mod's failure carries its registered name in place of a
    // file name.
    std::sort(got.begin(), got.end(), [](const Failure& a, const Failure& b) { return a.entry < b.entry; });
    // The embedded "shared" is missing from the failures: giving way to the mod from the folder is
    // no error, unlike two files with one id.
    std::vector<Failure> expected = {{"empty", E::InvalidZipFile, ""}, {"junk", E::InvalidZipFile, ""}};
    EXPECT_EQ(got, expected);
    ASSERT_EQ(f.context->num_opened_mods(), 2u);
    EXPECT_EQ(f.context->get_mod_id(0), "shared");
    EXPECT_EQ(f.context->get_mod_filename("shared"), f.mods() / "a.kpk");
    EXPECT_EQ(f.context->get_mod_id(1), "builtin");
    // An embedded mod has no file, so its path is empty.
    EXPECT_EQ(f.context->get_mod_filename("builtin"), fs::path());
    EXPECT_EQ(f.context->get_mod_thumbnail("builtin"), std::vector<char>{'P'});
}

TEST(ModOpening, TheDdsThumbnailWinsAndAnEmptyOneEndsTheSearch) {
    ContextFolder f;
    f.context->register_game("game1");
    mod_test::write_package(f.mods() / "both.kpk",
                            {{"mod.json", manifest("both")}, {"thumb.dds", "DDS"}, {"thumb.png", "PNG"}});
    mod_test::write_folder_mod(f.mods() / "png_only", {{"mod.json", manifest("png_only")}, {"thumb.png", "PNG"}});
    mod_test::write_folder_mod(f.mods() / "empty_dds",
                               {{"mod.json", manifest("empty_dds")}, {"thumb.dds", ""}, {"thumb.png", "PNG"}});
    ASSERT_TRUE(f.scan().empty());
    EXPECT_EQ(f.context->get_mod_thumbnail("both"), (std::vector<char>{'D', 'D', 'S'}));
    EXPECT_EQ(f.context->get_mod_thumbnail("png_only"), (std::vector<char>{'P', 'N', 'G'}));
    // An empty thumb.dds counts as found, so thumb.png is not tried and the result is empty. An
    // unknown id also gives an empty result and no error.
    EXPECT_TRUE(f.context->get_mod_thumbnail("empty_dds").empty());
    EXPECT_TRUE(f.context->get_mod_thumbnail("unknown").empty());
}

// Sizes a package declares are not trusted: an entry larger than its file may be is refused before
// anything of that size is allocated, and one whose contents fall short of its declared size
// reads as absent.
TEST(ModOpening, DeclaredEntrySizesAreBoundedAndChecked) {
    ContextFolder f;
    f.context->register_game("game1");
    struct Case {
        const char* name;
        const char* entry;
        uint32_t declared;
        E error;
    };
    // The manifest is required, so a bad size there stops the mod from opening. A thumbnail is
    // optional, so the third mod opens without one. The 4000 bytes declared for the short manifest
    // are more than it really holds.
    const Case cases[] = {
        {"huge_manifest.kpk", "mod.json", 0xFFFFFFF0u, E::ErrorReadingFiles},
        {"short_manifest.kpk", "mod.json", 4000, E::ErrorReadingFiles},
        {"huge_thumbnail.kpk", "thumb.png", 0xFFFFFFF0u, E::Good},
    };
    for (const Case& c : cases) {
        // The file name serves as the id too, which is why the thumbnail is looked up below as
        // "huge_thumbnail.kpk".
        std::vector<uint8_t> bytes = mod_test::package_bytes({{"mod.json", manifest(c.name)}, {"thumb.png", "PNG"}});
        set_declared_size(bytes, c.entry, c.declared);
        runtime_test::write_bytes(f.mods() / c.name, bytes);
    }
    std::vector<Failure> expected = {{"huge_manifest.kpk", E::ErrorReadingFiles, "mod.json"},
                                     {"short_manifest.kpk", E::ErrorReadingFiles, "mod.json"}};
    EXPECT_EQ(failures(f.scan()), expected);
    ASSERT_EQ(f.context->num_opened_mods(), 1u);
    EXPECT_TRUE(f.context->get_mod_thumbnail("huge_thumbnail.kpk").empty());

    // A folder's manifest over the limit reads the same way.
    ContextFolder g;
    g.context->register_game("game1");
    // The description alone is 1 << 20 = 1048576 characters, so the whole manifest is somewhat
    // longer than 1 MiB.
    mod_test::write_folder_mod(g.mods() / "big", {{"mod.json", manifest("big", "game1",
                                                                        {{"description", std::string(1 << 20, 'x')}})}});
    expected = {{"big", E::ErrorReadingFiles, "mod.json"}};
    EXPECT_EQ(failures(g.scan()), expected);
}

TEST(ModOpening, PathsThatAreNoModFailWithTheirOwnCodes) {
    ContextFolder f;
    std::string param = "x";
    EXPECT_EQ(f.context->open_mod_from_path(f.mods() / "missing.kpk", param, {}, true), E::ModDoesNotExist);
    // The old "x" is gone: the parameter is cleared even when the error has nothing to name.
    EXPECT_EQ(param, "");
    // /dev/null exists but is neither a regular file nor a directory, so it gets past the check
    // for existence and fails on its kind.
    EXPECT_EQ(f.context->open_mod_from_path("/dev/null", param, {}, true), E::NotFileOrFolder);
}

TEST(ModOpening, ContainerAndContentTypeRegistrations) {
    ContextFolder f;
    mods::ModContentTypeId first = f.context->register_content_type({"a.bin"});
    mods::ModContentTypeId second = f.context->register_content_type({"b.bin"});
    // Ids are handed out in sequence. The code content type took 0 when the context was made, so
    // the first registration here gets 1.
    EXPECT_EQ(first.value, 1u) << "the code content type is the first";
    EXPECT_EQ(second.value, 2u);
    // This container allows only the second content type, and the false lets it do without a
    // manifest.
    EXPECT_TRUE(f.context->register_container_type("pak", {second}, false));
    EXPECT_FALSE(f.context->register_container_type("pak", {}, true)) << "registered before";
    EXPECT_FALSE(f.context->register_container_type("kpk", {}, true)) << "registered by the context";
    // An extension may not contain a dot.
    EXPECT_FALSE(f.context->register_container_type("a.b", {}, true));
    // Ids 0 to 2 exist at this point, so 3 names no content type and the registration is refused.
    EXPECT_FALSE(f.context->register_container_type("zap", {mods::ModContentTypeId{3}}, true));

    // A container without a required manifest opens with a default one, and detects only its
    // own content types.
    f.context->register_game("game1");
    f.context->register_game("game2");
    // The archive holds files of both types, but only b.bin may be detected, because "pak" was
    // registered without the type of a.bin.
    mod_test::write_package(f.mods() / "plain.pak", {{"a.bin", "1"}, {"b.bin", "2"}});
    ASSERT_TRUE(f.scan().empty());
    std::optional<mods::ModDetails> details = f.context->get_details_for_mod("plain");
    ASSERT_TRUE(details.has_value());
    // With no manifest to read, the id and the display name both come from the file name without
    // its extension.
    EXPECT_EQ(details->display_name, "plain");
    EXPECT_EQ(details->authors, std::vector<std::string>{"Unknown"});
    EXPECT_EQ(details->version.to_string(), "0.0.0");
    EXPECT_TRUE(details->enabled_by_default);
    EXPECT_EQ(f.context->get_all_mod_details("game2").size(), 1u) << "made for every registered game";
    EXPECT_EQ(f.context->get_opened_mod(0).content_types.size(), 1u);
    EXPECT_EQ(f.context->get_opened_mod(0).content_types[0].value, second.value);
}
