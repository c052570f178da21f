// Writers that go through a temporary file and a rename, when the device fills up under them: the
// write fails with a line naming the file and the reason, the file and its backup stay as they
// were, and no ".temp" file is left behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "hostos/game_status.hpp"
#include "kiln/mod_context.hpp"
#include "kiln/mod_manifest.hpp"
#include "kiln/saves.hpp"
#include "kiln/start.hpp"
#include "mod_test_support.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
namespace mods = kiln::mods;

namespace {

// Files may not grow past this in the writer's process: every write below is larger.
constexpr uint64_t file_size_limit = 1024;

// The 16 Kbit EEPROM (2,048 bytes) changed whole, written by the saving thread. It tells its
// failure in its message only.
void write_save(const fs::path& folder) {
    runtime_test::GuestMemory memory;
    kiln::register_config_path(folder);
    kiln::start_game(u8"svfull.us");
    kiln::set_save_type(kiln::SaveType::Eep16k);
    hostos::init_saving(memory.rdram());
    const std::vector<uint8_t> changed(2048, 0x5A);
    kiln::save_write_ptr(changed.data(), 0, 2048);
    hostos::quit();
    hostos::join_saving_thread();
}

bool write_mods_config(const fs::path& path) {
    std::vector<std::string> order;
    for (int i = 0; i < 100; i++) {
        order.push_back("a_mod_with_a_long_name_" + std::to_string(i));
    }
    return mods::save_mods_config(path, {order.begin(), order.end()}, order);
}

bool write_mod_config(const fs::path& path) {
    const std::string text = mod_test::manifest(
        "m", "game1", {{"config_schema", {{"options", {{{"id", "text"}, {"name", "Text"}, {"type", "String"}}}}}}});
    mods::ModManifest manifest;
    std::string param;
    if (mods::parse_manifest(manifest, std::vector<char>(text.begin(), text.end()), param) != mods::ModOpenError::Good) {
        std::fprintf(stderr, "the test's manifest was refused\n");
        std::_Exit(9);
    }
    mods::ConfigStorage storage;
    storage.value_map["text"] = std::string(4000, 'x');
    return mods::save_mod_config_storage(path, "m", kiln::Version{1, 0, 0, ""}, kiln::Version{1, 2, 0, "-dev"}, storage,
                                         manifest.config_schema);
}

} // namespace

TEST(FailedWrites, LeaveNoTemporaryFileBehind) {
    struct Writer {
        const char* name;
        fs::path file; // relative to the application folder
        // Runs in the limited process: whether the writer said that it failed.
        std::function<bool(const fs::path& folder)> failed;
    };
    const Writer writers[] = {
        {"save file", "saves/svfull.us.bin",
         [](const fs::path& folder) {
             write_save(folder);
             return true; // said in its message, looked for below
         }},
        {"mods list", "mods.json", [](const fs::path& folder) { return !write_mods_config(folder / "mods.json"); }},
        {"mod configuration", "mod_config/m.json",
         [](const fs::path& folder) { return !write_mod_config(folder / "mod_config" / "m.json"); }},
        {"any file", "any.bin",
         [](const fs::path& folder) {
             return !kiln::write_output_file_with_backup(folder / "any.bin", std::string(5000, 'y'));
         }},
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        runtime_test::TempFolder folder;
        const fs::path file = folder.path() / writer.file;
        fs::create_directories(file.parent_path());
        // What the file held before: a whole earlier write.
        runtime_test::write_bytes(file, {'o', 'l', 'd'});

        ChildResult result = run_in_child([&] {
            limit_file_size(file_size_limit);
            std::exit(writer.failed(folder.path()) ? 0 : 7);
        });
        EXPECT_EQ(result.exit_status, 0) << "the write did not fail\n" << result.out << result.err;
        const std::string reported = "Could not write \"" + file.string() + "\" (File too large)";
        EXPECT_EQ(count_occurrences(result.err, reported), 1) << result.err;
        if (writer.file.parent_path() == "saves") {
            EXPECT_NE(result.err.find("Failed to write to the save file"), std::string::npos) << result.err;
        }

        std::vector<std::string> left;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder.path())) {
            if (entry.is_regular_file()) {
                left.push_back(entry.path().lexically_relative(folder.path()).string());
            }
        }
        EXPECT_EQ(left, std::vector<std::string>{writer.file.string()});
        EXPECT_EQ(runtime_test::read_bytes(file), (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
}
