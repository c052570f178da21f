// The four settings files as the program finds them on disk: a main file and its ".bak" copy, each
// of any contents (or the main file missing, or a folder in its place). Loading never throws; it
// applies exactly what the read with its backup fall-back gives (the defaults when neither reads,
// the file then written anew), and a second load finds the same values.
//
// Input: byte 0 picks the file (bits 0-1) and its state (bit 2: no main file, bit 3: a folder in
// its place, bit 4: no ".bak"), bytes 1-2 the main file's length (little-endian), then the main
// file's contents and the ".bak" copy's.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>

#include "settings_snapshot.hpp"

using namespace settings_fuzz;

namespace {

struct SettingsFile {
    const char* name;
    bool (*load)(const fs::path&);
    void (*apply)(const nlohmann::json&);
};

const SettingsFile files[] = {
    {"general.json", vale::load_general_config, [](const nlohmann::json& j) { vale::set_general_settings_from_json(j); }},
    {"graphics.json", vale::load_graphics_config, apply_graphics},
    {"controls.json", vale::load_controls_config, vale::load_controls_from_json},
    {"sound.json", vale::load_sound_config, [](const nlohmann::json& j) { vale::load_sound_from_json(j); }},
};

void reset() {
    vale::reset_input_bindings();
    vale::reset_graphics_options();
}

void write(const fs::path& path, const uint8_t* bytes, size_t count) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const uint8_t mode = data[0];
    const SettingsFile& file = files[mode & 3];
    const size_t main_length = std::min<size_t>(data[1] | (size_t{data[2]} << 8), size - 3);
    const uint8_t* main_bytes = data + 3;
    const uint8_t* backup_bytes = main_bytes + main_length;
    const size_t backup_length = size - 3 - main_length;

    const fs::path folder = scratch_folder() / "files";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    const fs::path path = folder / file.name;
    if ((mode & 8) != 0) {
        fs::create_directories(path, ec);
    } else if ((mode & 4) == 0) {
        write(path, main_bytes, main_length);
    }
    if ((mode & 16) == 0) {
        write(fs::path(path.string() + ".bak"), backup_bytes, backup_length);
    }

    try {
        nlohmann::json expected;
        const bool readable = vale::read_json_with_backups(path, expected);
        reset();
        SV_FUZZ_CHECK(file.load(path) == readable);
        const Snapshot loaded = take_snapshot();
        if (readable) {
            reset();
            file.apply(expected);
            SV_FUZZ_CHECK(take_snapshot() == loaded);
        }
        // What was loaded (or the defaults written in place of an unreadable file) loads again the
        // same, unless a folder stands where the file would be written.
        if ((mode & 8) == 0) {
            reset();
            file.load(path);
            SV_FUZZ_CHECK(take_snapshot() == loaded);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "escaped: %s\n", e.what());
        std::abort();
    }
    return 0;
}
