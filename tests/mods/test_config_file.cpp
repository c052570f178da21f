/*
 * Saves and parses per-mod configuration files, checking both the exact text on disk and the
 * values that come back. The schema decides what passes: an Enum is held in memory as a choice
 * index but stored by name, a Number is a double, a String is text, and ids the schema lacks are
 * dropped on both sides. The result of a read tells whether a usable file for the mod was found,
 * not whether every value survived. Broken syntax or excessive size sends the reader to the ".bak"
 * file, while a file that parses but does not match is final.
 */
#include <gtest/gtest.h>

#include "kiln/mod_manifest.hpp"
#include "mod_test_support.hpp"

namespace mods = kiln::mods;
namespace fs = std::filesystem;
using mod_test::read_text;
using mod_test::write_text;

namespace {

// Goes through the manifest parser, as options declared in a "mod.json" do. The tests rely on the
// order of the choices: Off is 0, On is 1 and Auto is 2.
mods::ConfigSchema test_schema() {
    std::string param;
    mods::ModManifest manifest;
    std::string text = mod_test::manifest(
        "m", "game1",
        {{"config_schema",
          {{"options",
            {
                {{"id", "mode"}, {"name", "Mode"}, {"type", "Enum"}, {"options", {"Off", "On", "Auto"}}},
                {{"id", "speed"}, {"name", "Speed"}, {"type", "Number"}, {"max", 10}},
                {{"id", "name"}, {"name", "Name"}, {"type", "String"}, {"default", "anon"}},
            }}}}});
    EXPECT_EQ(mods::parse_manifest(manifest, std::vector<char>(text.begin(), text.end()), param),
              mods::ModOpenError::Good);
    return manifest.config_schema;
}

const kiln::Version mod_version{1, 4, 2, "-beta"};
const kiln::Version program_version{1, 2, 0, "-dev"};

} // namespace

TEST(ModConfigFile, TheWriterEmitsSortedKeysIndentedByFour) {
    runtime_test::TempFolder folder;
    fs::path path = folder.path() / "m.json";
    mods::ConfigSchema schema = test_schema();
    mods::ConfigStorage storage;
    // Above the option's maximum of 10, yet written and read back unchanged: neither side enforces
    // the range.
    storage.value_map["speed"] = 50.0;
    storage.value_map["mode"] = uint32_t{2};
    storage.value_map["name"] = std::string("Zed \"Z\"");
    storage.value_map["gone"] = std::string("an option the schema no longer has");
    ASSERT_TRUE(mods::save_mod_config_storage(path, "m", mod_version, program_version, storage, schema));
    EXPECT_EQ(read_text(path), R"({
    "kiln_version": "1.2.0-dev",
    "mod_id": "m",
    "mod_version": "1.4.2-beta",
    "storage": {
        "mode": "Auto",
        "name": "Zed \"Z\"",
        "speed": 50.0
    }
})");
    EXPECT_FALSE(fs::exists(folder.path() / "m.json.temp"));
    // A second JSON parser must accept the file as well; the result is 0 only when python3 ran and
    // exited without an error.
    EXPECT_EQ(std::system(("python3 -c 'import json,sys; json.load(open(sys.argv[1]))' " + path.string()).c_str()), 0);

    mods::ConfigStorage read_back;
    ASSERT_TRUE(mods::parse_mod_config_storage(path, "m", read_back, schema));
    EXPECT_EQ(read_back.value_map.size(), 3u);
    EXPECT_EQ(std::get<uint32_t>(read_back.value_map.at("mode")), 2u);
    EXPECT_EQ(std::get<double>(read_back.value_map.at("speed")), 50.0);
    EXPECT_EQ(std::get<std::string>(read_back.value_map.at("name")), "Zed \"Z\"");

    // Writing again keeps the previous file as the backup.
    storage.value_map.clear();
    ASSERT_TRUE(mods::save_mod_config_storage(path, "m", mod_version, program_version, storage, schema));
    EXPECT_EQ(read_text(path), R"({
    "kiln_version": "1.2.0-dev",
    "mod_id": "m",
    "mod_version": "1.4.2-beta",
    "storage": null
})");
    EXPECT_NE(read_text(folder.path() / "m.json.bak").find("Auto"), std::string::npos);
    mods::ConfigStorage from_null;
    // The backup still holds good values, but null is valid JSON, so the main file counts as read
    // and the backup is not tried.
    EXPECT_FALSE(mods::parse_mod_config_storage(path, "m", from_null, schema)) << "no storage object";
    EXPECT_TRUE(from_null.value_map.empty());
}

TEST(ModConfigFile, TheReaderKeepsOnlyValuesThatFitTheSchema) {
    runtime_test::TempFolder folder;
    fs::path path = folder.path() / "m.json";
    mods::ConfigSchema schema = test_schema();
    struct Case {
        const char* what;
        std::string main;
        std::string backup; // none when empty
        bool result;
        std::vector<std::string> ids; // stored option ids
    };
    // Each case stores at most one id, so the order of value_map cannot affect the comparison. In
    // the first, 7 fits the Number while "Turbo" is no choice, 5 is no string and "extra" is
    // undeclared, yet the read succeeds with speed alone. The oversized file is otherwise valid,
    // 16,777,217 spaces after its object, so only the size limit can send the reader to the
    // backup.
    const Case cases[] = {
        {"integer number, removed choice, wrong types, unknown ids",
         R"({"mod_id": "m", "storage": {"speed": 7, "mode": "Turbo", "name": 5, "extra": "x"}})", "", true, {"speed"}},
        {"text after the value is ignored", R"({"mod_id": "m", "storage": {"mode": "On"}} trailing)", "", true,
         {"mode"}},
        {"another mod's file", R"({"mod_id": "M", "storage": {"mode": "On"}})", "", false, {}},
        {"no storage object", R"({"mod_id": "m", "storage": ["On"]})", "", false, {}},
        {"not an object", R"(["m"])", "", false, {}},
        {"syntax error: the backup is read", R"({"mod_id": "m", )",
         R"({"mod_id": "m", "storage": {"name": "from backup"}})", true, {"name"}},
        {"comments are syntax errors", "// c\n{\"mod_id\": \"m\", \"storage\": {}}",
         R"({"mod_id": "m", "storage": {"speed": 1.5}})", true, {"speed"}},
        {"a parsed file of another mod does not consult the backup", R"({"mod_id": "x", "storage": {}})",
         R"({"mod_id": "m", "storage": {"name": "from backup"}})", false, {}},
        {"a file over 16 MiB is not read: the backup is",
         R"({"mod_id": "m", "storage": {"speed": 2}})" + std::string((16u << 20) + 1, ' '),
         R"({"mod_id": "m", "storage": {"name": "from backup"}})", true, {"name"}},
    };
    for (const Case& c : cases) {
        // Both files go first: a backup left by an earlier case could otherwise answer for a later
        // one whose main file is broken.
        fs::remove(path);
        fs::remove(folder.path() / "m.json.bak");
        write_text(path, c.main);
        if (!c.backup.empty()) {
            write_text(folder.path() / "m.json.bak", c.backup);
        }
        mods::ConfigStorage storage;
        EXPECT_EQ(mods::parse_mod_config_storage(path, "m", storage, schema), c.result) << c.what;
        std::vector<std::string> ids;
        for (const auto& entry : storage.value_map) {
            ids.push_back(entry.first);
        }
        EXPECT_EQ(ids, c.ids) << c.what;
    }
    mods::ConfigStorage storage;
    write_text(path, R"({"mod_id": "m", "storage": {"speed": 7}})");
    ASSERT_TRUE(mods::parse_mod_config_storage(path, "m", storage, schema));
    // std::get throws on another alternative, so this also shows that the integer 7 was stored as
    // a double.
    EXPECT_EQ(std::get<double>(storage.value_map.at("speed")), 7.0);

    fs::remove(path);
    EXPECT_FALSE(mods::parse_mod_config_storage(folder.path() / "missing.json", "m", storage, schema));
}

// Of two options with one id the first is the option: a value read for the second would be of
// another kind, and the writer would then drop it.
TEST(ModConfigFile, OnlyTheFirstOptionOfAnIdIsRead) {
    runtime_test::TempFolder folder;
    fs::path path = folder.path() / "m.json";
    mods::ConfigSchema schema;
    schema.options.push_back({"x", "X", "", mods::ConfigOptionType::String, mods::ConfigOptionString{}});
    // "a" is a valid choice here too: read as this option it would become index 0, and the
    // std::get below would throw.
    schema.options.push_back({"x", "X", "", mods::ConfigOptionType::Enum, mods::ConfigOptionEnum{{"a"}, 0}});
    schema.options_by_id.emplace("x", 0);
    write_text(path, R"({"mod_id": "m", "storage": {"x": "a"}})");
    mods::ConfigStorage storage;
    ASSERT_TRUE(mods::parse_mod_config_storage(path, "m", storage, schema));
    EXPECT_EQ(std::get<std::string>(storage.value_map.at("x")), "a");
}
