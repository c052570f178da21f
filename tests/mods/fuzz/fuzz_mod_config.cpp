/*
 * Reads arbitrary bytes as a mod's saved configuration against a fixed schema, then writes the
 * result out and reads it back. Bytes that are refused must leave the storage empty; values that
 * are accepted must match their option's type and come back unchanged, apart from the text and NaN
 * cases allowed below.
 */
#include <cstdlib>

#include "fuzz_targets.hpp"
#include "kiln/mod_manifest.hpp"

namespace mods = kiln::mods;

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// "On" appears twice, so the text matches indices 1 and 2 and shows which one the reader picks.
const mods::ConfigSchema& schema() {
    static const mods::ConfigSchema result = [] {
        mods::ConfigSchema s;
        s.options.push_back({"mode", "Mode", "", mods::ConfigOptionType::Enum, mods::ConfigOptionEnum{{"Off", "On", "On"}, 1}});
        s.options.push_back({"speed", "Speed", "", mods::ConfigOptionType::Number, mods::ConfigOptionNumber{}});
        s.options.push_back({"name", "Name", "", mods::ConfigOptionType::String, mods::ConfigOptionString{"x"}});
        for (size_t i = 0; i < s.options.size(); i++) {
            s.options_by_id.emplace(s.options[i].id, i);
        }
        return s;
    }();
    return result;
}

} // namespace

int mods_fuzz::config(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    mods::ConfigStorage storage;
    bool parsed = false;
    if (!mods::parse_mod_config_storage_bytes(bytes, "m", storage, schema(), parsed)) {
        require(storage.value_map.empty());
        return 0;
    }
    // What was read fits the schema and survives a write and a read.
    for (const auto& [id, value] : storage.value_map) {
        const mods::ConfigOption& option = schema().options[schema().options_by_id.at(id)];
        // The option type's number doubles as the index of the value's alternative in the variant.
        require(value.index() == static_cast<size_t>(option.type));
        if (const uint32_t* index = std::get_if<uint32_t>(&value)) {
            require(*index < 2); // the first of two equal choices
        }
    }
    std::string text = mods::mod_config_storage_text("m", kiln::Version{1, 0, 0, ""}, kiln::Version{1, 0, 0, ""},
                                                     storage, schema());
    mods::ConfigStorage read_back;
    bool read = mods::parse_mod_config_storage_bytes(text, "m", read_back, schema(), parsed);
    // The reader returns false for a configuration without values even when the text parsed, so
    // the two results are checked separately.
    require(parsed && read == !storage.value_map.empty());
    for (const auto& [id, value] : storage.value_map) {
        const mods::ConfigValueVariant& again = read_back.value_map.at(id);
        // Strings that are not UTF-8 are written with replacement characters.
        if (!std::holds_alternative<std::string>(value)) {
            const double* number = std::get_if<double>(&value);
            // A NaN is unequal even to itself, so it is recognised that way and let through.
            require(again == value || (number != nullptr && *number != *number));
        }
    }
    return 0;
}
