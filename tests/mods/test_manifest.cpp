/*
 * Checks how the text of a mod.json turns into a ModManifest, both for texts that must be refused
 * and for ones that must be read. The texts start from the small valid manifest of the test
 * support code, get keys added, replaced or removed as JSON, and are dumped back to text. Each
 * goes through one helper to parse_manifest, which returns the error code and reports the key or
 * string at fault through a separate parameter. The last test reads no manifest and compares the
 * messages for the error codes.
 */
#include <gtest/gtest.h>

#include "kiln/mod_manifest.hpp"
#include "mod_test_support.hpp"

namespace mods = kiln::mods;
using mod_test::json;
using mod_test::manifest;
using E = mods::ModOpenError;

namespace {

// Copies the text without a terminator, so the parser has only the vector's size to go by. On
// success param keeps what the caller put there, which is why tests can fill it with a marker.
E parse(const std::string& text, mods::ModManifest& out, std::string& param) {
    return mods::parse_manifest(out, std::vector<char>(text.begin(), text.end()), param);
}

// A manifest with one option in its schema.
std::string with_option(json option) {
    // The braces around option make a list of one entry, the form "options" needs. The game id is
    // spelled out only because the extra keys are the third argument.
    return manifest("m", "game1", {{"config_schema", {{"options", {option}}}}});
}

} // namespace

// Parsing stops at the first fault, so the order in which keys are read is part of what is
// checked. Changing that order changes the error of a text with two faults.
TEST(ModManifest, EachFailureNamesTheFirstKeyAtFault) {
    json base = json::parse(manifest("m"));
    // Works on a copy of the valid manifest. The extra keys go in after the removal, so one text
    // can lack a key and have a bad value in another: without "authors" and with version "x.y.z",
    // the version is reported.
    auto without = [&](const char* key, json extra = json::object()) {
        json document = base;
        document.erase(key);
        document.update(extra);
        return document.dump();
    };
    // update replaces a key's whole value and stores null like any other value. {"id", nullptr}
    // therefore leaves the key present with the wrong type, which is a different error from a
    // missing key.
    auto with = [&](json extra) {
        json document = base;
        document.update(extra);
        return document.dump();
    };
    struct Case {
        std::string text;
        E error;
        std::string param;
    };
    // For a missing key or a wrong type param is the key, but for a bad version or dependency it
    // is the string itself, such as "1.0", which has two numbers instead of three. An option that
    // is not an object, such as 5, counts as one without an "id". Types are not converted: 1 is no
    // boolean for "percent" and 2.5 no whole number for "precision". An Enum default must match a
    // choice exactly, so "on" does not stand for "On".
    const Case cases[] = {
        {"", E::ModJsonParseFailed, ""},
        {"// note\n" + manifest("m"), E::ModJsonParseFailed, ""},
        {manifest("m") + " x", E::ModJsonParseFailed, ""},
        {"[1, 2]", E::InvalidModJsonSchema, ""},
        {"5", E::InvalidModJsonSchema, ""},
        {without("game_id"), E::MissingRequiredField, "game_id"},
        {with({{"game_id", 5}}), E::IncorrectFieldType, "game_id"},
        {without("id"), E::MissingRequiredField, "id"},
        {with({{"id", nullptr}}), E::IncorrectFieldType, "id"},
        {without("display_name"), E::MissingRequiredField, "display_name"},
        {with({{"description", 3}}), E::IncorrectFieldType, "description"},
        {with({{"short_description", true}}), E::IncorrectFieldType, "short_description"},
        {with({{"version", "1.0"}}), E::InvalidVersionString, "1.0"},
        {with({{"version", 1}}), E::IncorrectFieldType, "version"},
        // "version" is read before "authors".
        {without("authors", {{"version", "x.y.z"}}), E::InvalidVersionString, "x.y.z"},
        {without("authors"), E::MissingRequiredField, "authors"},
        {with({{"authors", {"a", 1}}}), E::IncorrectFieldType, "authors"},
        {without("minimum_kiln_version"), E::MissingRequiredField, "minimum_kiln_version"},
        {with({{"minimum_kiln_version", "1.2.3.4"}}), E::InvalidMinimumVersionString, "1.2.3.4"},
        {with({{"enabled_by_default", "yes"}}), E::IncorrectFieldType, "enabled_by_default"},
        {with({{"dependencies", "other"}}), E::IncorrectFieldType, "dependencies"},
        {with({{"dependencies", {"good", "2fast:1.0.0"}}}), E::InvalidDependencyString, "2fast:1.0.0"},
        {with({{"dependencies", {"a:b:c"}}}), E::InvalidDependencyString, "a:b:c"},
        {with({{"dependencies", {""}}}), E::InvalidDependencyString, ""},
        {with({{"dependencies", {"a-b"}}}), E::InvalidDependencyString, "a-b"},
        {with({{"native_libraries", {"fx"}}}), E::IncorrectFieldType, "native_libraries"},
        {with({{"native_libraries", {{"fx", {1}}}}}), E::IncorrectFieldType, "native_libraries"},
        {with({{"config_schema", {1}}}), E::IncorrectFieldType, "config_schema"},
        {with({{"config_schema", json::object()}}), E::MissingConfigSchemaField, "options"},
        {with({{"config_schema", {{"options", json::object()}}}}), E::IncorrectFieldType, "options"},
        {with_option(5), E::MissingConfigSchemaField, "id"},
        {with_option({{"id", 1}}), E::IncorrectConfigSchemaFieldType, "id"},
        {with_option({{"id", "o"}, {"type", "String"}}), E::MissingConfigSchemaField, "name"},
        {with_option({{"id", "o"}, {"name", "O"}}), E::MissingConfigSchemaField, "type"},
        {with_option({{"id", "o"}, {"name", "O"}, {"type", "enum"}}), E::IncorrectConfigSchemaFieldType, "type"},
        {with_option({{"id", "o"}, {"name", "O"}, {"type", 1}}), E::IncorrectConfigSchemaFieldType, "type"},
        {with_option({{"id", "o"}, {"name", "O"}, {"description", 2}, {"type", "Enum"}}),
         E::IncorrectConfigSchemaFieldType, "description"},
        {with_option({{"id", "o"}, {"name", "O"}, {"type", "Enum"}, {"options", "Off"}}),
         E::IncorrectConfigSchemaFieldType, "options"},
        {with_option({{"id", "o"}, {"name", "O"}, {"type", "Enum"}, {"options", {"Off", "On"}}, {"default", "on"}}),
         E::InvalidConfigOptionDefault, "default"},
        {with_option({{"id", "o"}, {"name", "O"}, {"type", "Enum"}, {"options", {"Off", "On"}}, {"default", 1}}),
         E::IncorrectConfigSchemaFieldType, "default"},
        {with_option({{"id", "o"}, {"name", "O"}, {"type", "Number"}, {"min", "0"}}),
         E::IncorrectConfigSchemaFieldType, "min"},
        {with_option({{"id", "o"}, {"name", "O"}, {"type", "Number"}, {"precision", 2.5}}),
         E::IncorrectConfigSchemaFieldType, "precision"},
        {with_option({{"id", "o"}, {"name", "O"}, {"type", "Number"}, {"percent", 1}}),
         E::IncorrectConfigSchemaFieldType, "percent"},
        {with_option({{"id", "o"}, {"name", "O"}, {"type", "Number"}, {"default", "1"}}),
         E::IncorrectConfigSchemaFieldType, "default"},
        {with_option({{"id", "o"}, {"name", "O"}, {"type", "String"}, {"default", 5}}),
         E::IncorrectConfigSchemaFieldType, "default"},
    };
    for (const Case& c : cases) {
        mods::ModManifest parsed;
        std::string param = "untouched";
        E error = parse(c.text, parsed, param);
        EXPECT_EQ(error, c.error) << c.text;
        // Text that is not JSON, or whose top level is not an object, has no key to name, so param
        // is left unchecked for these two codes. The next test does check it for
        // InvalidModJsonSchema, where it names "id".
        if (c.error != E::ModJsonParseFailed && c.error != E::InvalidModJsonSchema) {
            EXPECT_EQ(param, c.param) << c.text;
        }
    }
}

// The id names the mod's configuration file and save folder: only one plain file-name component
// is accepted.
TEST(ModManifest, AnIdThatIsNotOnePlainFileNameIsRefused) {
    // The last string needs its explicit length of 3, or it would end at the zero byte and become
    // the valid id "a". Backslashes are refused as well as slashes.
    for (const std::string& id : std::vector<std::string>{"../x", "/x", "a/b", "..", ".", "", "a\\b", std::string("a\0b", 3)}) {
        mods::ModManifest parsed;
        std::string param;
        EXPECT_EQ(parse(manifest(id), parsed, param), E::InvalidModJsonSchema) << id;
        EXPECT_EQ(param, "id");
    }
    mods::ModManifest parsed;
    std::string param;
    // Dots and hyphens inside a name are fine; only the whole names "." and ".." are refused.
    EXPECT_EQ(parse(manifest("my.mod-1"), parsed, param), E::Good);
}

TEST(ModManifest, TheSmallestManifestTakesTheDefaults) {
    mods::ModManifest parsed;
    std::string param = "untouched";
    ASSERT_EQ(parse(manifest("m"), parsed, param), E::Good);
    EXPECT_EQ(param, "untouched");
    // The game id is a single string in the JSON but is kept as a list, here with one entry.
    EXPECT_EQ(parsed.mod_game_ids, std::vector<std::string>{"game1"});
    EXPECT_EQ(parsed.mod_id, "m");
    EXPECT_EQ(parsed.display_name, "m name");
    EXPECT_EQ(parsed.description, "");
    EXPECT_EQ(parsed.version.to_string(), "1.0.0");
    // Not a default: leaving this key out is an error, as the first test shows, so the value comes
    // from the helper's manifest.
    EXPECT_EQ(parsed.minimum_kiln_version.to_string(), "0.0.0");
    EXPECT_TRUE(parsed.enabled_by_default);
    EXPECT_TRUE(parsed.dependencies.empty());
    EXPECT_TRUE(parsed.native_libraries.empty());
    EXPECT_TRUE(parsed.config_schema.options.empty());
}

TEST(ModManifest, DependenciesLibrariesAndSchemaAreRead) {
    // Holds repeated and unsorted entries on purpose: two dependencies on "other_mod", two options
    // with the id "mode", and "zeta" written before "alpha". The empty export list has to be
    // json::array(), since empty braces would make a null.
    json extra = {
        {"enabled_by_default", false},
        {"version", "1.4.2-beta"},
        {"dependencies", {"other_mod:1.2.3", "base", "*", ".", "other_mod:2.0.0"}},
        {"native_libraries", {{"zeta", {"z1"}}, {"alpha", json::array()}}},
        {"config_schema",
         {{"options",
           {
               {{"id", "mode"}, {"name", "Mode"}, {"type", "Enum"}, {"options", {"Off", "On"}}, {"default", "On"}},
               {{"id", "speed"}, {"name", "Speed"}, {"description", "How fast"}, {"type", "Number"}, {"min", -1},
                {"max", 10.5}, {"step", 0.5}, {"precision", 4294967298ull}, {"percent", true}, {"default", 3}},
               {{"id", "name"}, {"name", "Name"}, {"type", "String"}, {"default", "x"}},
               {{"id", "empty"}, {"name", "Empty"}, {"type", "Enum"}},
               {{"id", "mode"}, {"name", "Again"}, {"type", "String"}},
           }}}},
    };
    mods::ModManifest parsed;
    std::string param;
    ASSERT_EQ(parse(manifest("m", "game1", extra), parsed, param), E::Good) << param;
    EXPECT_FALSE(parsed.enabled_by_default);
    EXPECT_EQ(parsed.version.suffix, "-beta");

    // Dependencies stay in the order written and repeated ids are kept, so the second "other_mod"
    // is still in the list although the index by id leads to the first.
    ASSERT_EQ(parsed.dependencies.size(), 5u);
    EXPECT_EQ(parsed.dependencies[0].mod_id, "other_mod");
    EXPECT_EQ(parsed.dependencies[0].version.to_string(), "1.2.3");
    EXPECT_EQ(parsed.dependencies[1].mod_id, "base");
    // A dependency without a version gets 0.0.0.
    EXPECT_EQ(parsed.dependencies[1].version.to_string(), "0.0.0");
    EXPECT_EQ(parsed.dependencies[2].mod_id, "*");
    EXPECT_EQ(parsed.dependencies[3].mod_id, ".");
    EXPECT_EQ(parsed.dependencies_by_id.at("other_mod"), 0u) << "the first of an id keeps its index";

    ASSERT_EQ(parsed.native_libraries.size(), 2u);
    // Libraries come out in name order, not in the order written above.
    EXPECT_EQ(parsed.native_libraries[0].name, "alpha");
    EXPECT_TRUE(parsed.native_libraries[0].exports.empty());
    EXPECT_EQ(parsed.native_libraries[1].name, "zeta");
    EXPECT_EQ(parsed.native_libraries[1].exports, std::vector<std::string>{"z1"});

    const mods::ConfigSchema& schema = parsed.config_schema;
    // Both options with the id "mode" stay in the list, but a lookup by id finds the first, the
    // Enum at 0. The String at 4 can be reached only by its position.
    ASSERT_EQ(schema.options.size(), 5u);
    EXPECT_EQ(schema.options_by_id.at("mode"), 0u);
    const auto& mode = std::get<mods::ConfigOptionEnum>(schema.options[0].variant);
    EXPECT_EQ(mode.options, (std::vector<std::string>{"Off", "On"}));
    // The default is given as text and stored as a position: "On" is the second of "Off" and "On",
    // so 1.
    EXPECT_EQ(mode.default_value, 1u);
    EXPECT_EQ(schema.options[1].description, "How fast");
    const auto& speed = std::get<mods::ConfigOptionNumber>(schema.options[1].variant);
    // Written as the whole number -1 in the JSON. Number fields take whole numbers and fractions
    // alike and store doubles, as the default of 3 does below.
    EXPECT_EQ(speed.min, -1.0);
    EXPECT_EQ(speed.max, 10.5);
    EXPECT_EQ(speed.step, 0.5);
    // 4294967298 is 2 to the power of 32 plus 2, so 2 is left. A value too large for the field is
    // cut down, not refused.
    EXPECT_EQ(speed.precision, 2) << "the low 32 bits";
    EXPECT_TRUE(speed.percent);
    EXPECT_EQ(speed.default_value, 3.0);
    EXPECT_EQ(std::get<mods::ConfigOptionString>(schema.options[2].variant).default_value, "x");
    const auto& empty = std::get<mods::ConfigOptionEnum>(schema.options[3].variant);
    EXPECT_TRUE(empty.options.empty());
    // An Enum without choices is accepted and still has the index 0, which then points at no
    // entry. Code using the index has to compare it with the size of options first.
    EXPECT_EQ(empty.default_value, 0u);
    EXPECT_EQ(schema.options[4].type, mods::ConfigOptionType::String);
}

TEST(ModManifest, ErrorTexts) {
    EXPECT_EQ(mods::error_to_string(E::Good), "Good");
    EXPECT_EQ(mods::error_to_string(E::InvalidZipFile), "Mod is an invalid zip file");
    EXPECT_EQ(mods::error_to_string(E::ModJsonParseFailed), "Failed to parse mod's mod.json");
    EXPECT_EQ(mods::error_to_string(E::InvalidMinimumVersionString), "Invalid minimum kiln version string in mod.json");
    EXPECT_EQ(mods::error_to_string(E::DifferentGame), "Mod is for a different game");
    EXPECT_EQ(mods::error_to_string(E::ModsLoaded), "Mods cannot be opened again while the game runs them");
    // Values outside the known codes must still give a text, with the number in it. The -1 below
    // shows that the number is printed as signed.
    EXPECT_EQ(mods::error_to_string(E{19}), "Unknown mod opening error: 19");
    EXPECT_EQ(mods::error_to_string(E{-1}), "Unknown mod opening error: -1");
    EXPECT_EQ(mods::error_to_string(mods::ModLoadError::MinimumVersionNotMet),
              "Mod requires a newer version of this project");
    // Loading errors have their own overload, and its text for unknown values has no colon before
    // the number.
    EXPECT_EQ(mods::error_to_string(mods::ModLoadError{9}), "Unknown mod loading error 9");
}
