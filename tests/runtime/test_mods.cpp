/*
 * Checks the mod registry through its public functions: folder creation and an empty scan,
 * container type registration, error texts, a repeated load and locking. The registry belongs to
 * the process, so what one test registers or loads stays in place for tests that run after it in
 * the same process. The repeated-load test therefore has to make the first load of the process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kiln/mods.hpp"
#include "test_support.hpp"

namespace mods = kiln::mods;
namespace fs = std::filesystem;

TEST(ModRegistry, StartUpCreatesTheFoldersAndAnEmptyScanPrintsNothing) {
    runtime_test::TempFolder folder;
    kiln::register_config_path(folder.path());
    mods::initialize_mods();
    EXPECT_TRUE(fs::is_directory(folder.path() / "mods"));
    EXPECT_TRUE(fs::is_directory(folder.path() / "mod_config"));
    EXPECT_EQ(mods::get_mods_directory(), folder.path() / "mods");

    testing::internal::CaptureStdout();
    mods::scan_mods();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(mods::get_details_for_mod("any.mod").has_value());
    EXPECT_EQ(mods::get_mod_order_index("any.mod"), -1);
}

TEST(ModRegistry, ContainerTypesNeedKnownContentTypesAndAPlainExtension) {
    mods::ModContentTypeId code = mods::register_mod_content_type({"test_syms.bin"});
    EXPECT_TRUE(mods::register_mod_container_type("testpkg", {code}, true));
    EXPECT_FALSE(mods::register_mod_container_type("testpkg", {code}, true)) << "registered before";
    EXPECT_FALSE(mods::register_mod_container_type("test.pkg", {code}, true));
    // No content type was registered under this id, so the container is refused although its
    // extension is new and plain.
    EXPECT_FALSE(mods::register_mod_container_type("otherpkg", {mods::ModContentTypeId{code.value + 100}}, true));
}

TEST(ModRegistry, ErrorTextsNameUnknownValues) {
    EXPECT_EQ(mods::error_to_string(mods::ModOpenError::Good), "Good");
    EXPECT_EQ(mods::error_to_string(mods::ModOpenError{19}), "Unknown mod opening error: 19");
    EXPECT_EQ(mods::error_to_string(mods::ModOpenError{-1}), "Unknown mod opening error: -1");
    EXPECT_EQ(mods::error_to_string(mods::ModLoadError{3}), "Missing dependency");
    EXPECT_EQ(mods::error_to_string(mods::ModLoadError{9}), "Unknown mod loading error 9");
}

TEST(ModRegistry, LoadingTwiceLoadsNothingMore) {
    mods::ModRegistry& context = mods::mod_registry();
    // The 77 is a marker: reading 0 afterwards proves that load_mods wrote the value even though
    // it loaded nothing.
    uint32_t used = 77;
    EXPECT_TRUE(context.load_mods(kiln::GameEntry{}, nullptr, static_cast<int32_t>(0x81000000), used).empty());
    EXPECT_EQ(used, 0u);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(context.load_mods(kiln::GameEntry{}, nullptr, static_cast<int32_t>(0x81000000), used).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Mods already loaded!\n");
}

TEST(ModRegistry, WrappersWaitWhileTheRegistryIsInUse) {
    std::atomic<bool> answered = false;
    std::unique_lock lock(mods::mod_context_mutex());
    std::thread caller([&] {
        mods::is_mod_enabled("any.mod");
        answered = true;
    });
    // Gives the caller time to reach the mutex. A slow thread start cannot fail the check below,
    // since the flag then simply stays false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(answered);
    // Must come before the join: the caller is waiting for this mutex, so joining first would
    // deadlock.
    lock.unlock();
    caller.join();
    EXPECT_TRUE(answered);
}
