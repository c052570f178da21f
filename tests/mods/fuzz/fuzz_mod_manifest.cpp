/*
 * Parses arbitrary bytes as a mod manifest and, when they are accepted, checks that the id lookups
 * agree with the lists they index. It then collects the default of each option and sends them
 * through a write and a read of the configuration text, which must return the same values.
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

} // namespace

int mods_fuzz::manifest(const uint8_t* data, size_t size) {
    mods::ModManifest parsed;
    std::string param;
    std::vector<char> bytes(data, data + size);
    if (mods::parse_manifest(parsed, bytes, param) != mods::ModOpenError::Good) {
        return 0;
    }
    require(mods::is_plain_file_name(parsed.mod_id));
    require(parsed.mod_game_ids.size() == 1);
    for (const auto& [id, index] : parsed.dependencies_by_id) {
        require(index < parsed.dependencies.size() && parsed.dependencies[index].mod_id == id);
    }
    const mods::ConfigSchema& schema = parsed.config_schema;
    for (const auto& [id, index] : schema.options_by_id) {
        require(index < schema.options.size() && schema.options[index].id == id);
    }

    // Every default that fits its option survives a write and a read of the configuration file.
    mods::ConfigStorage defaults;
    for (const mods::ConfigOption& option : schema.options) {
        // The pointer difference is the option's position. Storage has one value per id, so when
        // several options share an id, only the one the lookup points at supplies the default.
        if (schema.options_by_id.at(option.id) != static_cast<size_t>(&option - schema.options.data())) {
            continue;
        }
        switch (option.type) {
        case mods::ConfigOptionType::Enum: {
            const auto& choices = std::get<mods::ConfigOptionEnum>(option.variant);
            require(choices.options.empty() ? choices.default_value == 0 : choices.default_value < choices.options.size());
            // An enum without choices has no text to write, so it stays out of the expected
            // values.
            if (!choices.options.empty()) {
                // The reader takes the first equal choice.
                auto first = std::find(choices.options.begin(), choices.options.end(),
                                       choices.options[choices.default_value]);
                // With choices a, b, b and a default of 2, the text written is "b" and reads back
                // as 1, so 1 is what gets stored.
                defaults.value_map[option.id] = static_cast<uint32_t>(first - choices.options.begin());
            }
            break;
        }
        case mods::ConfigOptionType::Number:
            defaults.value_map[option.id] = std::get<mods::ConfigOptionNumber>(option.variant).default_value;
            break;
        case mods::ConfigOptionType::String:
            defaults.value_map[option.id] = std::get<mods::ConfigOptionString>(option.variant).default_value;
            break;
        }
    }
    std::string text = mods::mod_config_storage_text(parsed.mod_id, parsed.version, kiln::Version{1, 2, 0, ""},
                                                     defaults, schema);
    mods::ConfigStorage read_back;
    bool parsed_text = false;
    bool read = mods::parse_mod_config_storage_bytes(text, parsed.mod_id, read_back, schema, parsed_text);
    require(parsed_text);
    // Without any defaults the text still parses but the reader returns false.
    require(read == !defaults.value_map.empty());
    require(read_back.value_map == defaults.value_map);
    return 0;
}
