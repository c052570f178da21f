// Mod files whose names turn out to be folders, FIFOs, devices, huge or unreadable files or links
// that lead nowhere: each is refused at once, without taking in more than the reader's limit.
#include <gtest/gtest.h>

#include "hostile_files.hpp"
#include "kiln/mod_context.hpp"
#include "kiln/mod_manifest.hpp"
#include "mod_test_support.hpp"

namespace mods = kiln::mods;
namespace fs = std::filesystem;

namespace {

TEST(ModHostileFiles, EveryReaderRefusesThem) {
    for (const test_support::HostileCase& hostile : test_support::hostile_cases()) {
        SCOPED_TRACE(hostile.name);
        runtime_test::TempFolder folder;
        const long long before = test_support::peak_resident_bytes();
        testing::internal::CaptureStderr();

        // A file of a mod folder.
        fs::create_directories(folder.path() / "mod");
        mods::ModOpenError error = mods::ModOpenError::Good;
        mods::LooseModFileHandle handle(folder.path() / "mod", error);
        ASSERT_EQ(error, mods::ModOpenError::Good);
        if (!test_support::make_hostile_file(hostile.kind, folder.path() / "mod" / "mod.json")) {
            testing::internal::GetCapturedStderr();
            continue;
        }
        bool exists = true;
        EXPECT_TRUE(handle.read_file("mod.json", exists, 1u << 20).empty());
        EXPECT_FALSE(exists);

        // A package opened by name.
        test_support::make_hostile_file(hostile.kind, folder.path() / "package.nrm");
        mods::ZipModFileHandle package(folder.path() / "package.nrm", error);
        EXPECT_NE(error, mods::ModOpenError::Good);

        // The mod list, with its backup read instead.
        test_support::make_hostile_file(hostile.kind, folder.path() / "mods.json");
        mod_test::write_text(folder.path() / "mods.json.bak", R"({"mod_order": ["B"]})");
        std::unordered_set<std::string> enabled;
        std::vector<std::string> order;
        EXPECT_TRUE(mods::parse_mods_config(folder.path() / "mods.json", enabled, order));
        EXPECT_EQ(order, std::vector<std::string>{"B"});

        const std::string printed = testing::internal::GetCapturedStderr();
        if (hostile.kind != test_support::Hostile::Sparse3GiB) {
            EXPECT_NE(printed.find((folder.path() / "mods.json").string()), std::string::npos) << printed;
        }
        EXPECT_LT(test_support::peak_resident_bytes() - before, 64ll << 20);
    }
}

} // namespace
