/*
 * Tests how a mod's native libraries are found, checked for their API version and searched for
 * exports, using real shared libraries copied into the mods folder. NativeFixture opens one
 * package mod there, and its loads go through that mod's handle, which gathers the libraries in
 * native_libraries. Later lookups of functions read the same handle, so a load sees the exports
 * left by the loads before it. Where a test needs the mod's own code as well, FakeCode supplies it
 * with a function whose address is known.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "crucible/context.hpp"
#include "kiln/mod_handle.hpp"
#include "mod_test_support.hpp"

namespace mods = kiln::mods;
namespace fs = std::filesystem;
using mod_test::ContextFolder;
using mod_test::json;
using mod_test::manifest;
using C = mods::CodeModLoadError;

namespace {

// Two copies of one built library are separate files, so the loader can open fx.so and fy.so side
// by side, each with its own handle and symbol addresses.
void install_library(const fs::path& built, const fs::path& as) {
    fs::copy_file(built, as, fs::copy_options::overwrite_existing);
}

// A context with one package mod "m.kpk" beside the libraries of the mods folder.
struct NativeFixture : ContextFolder {
    NativeFixture() {
        // The game has to be registered before the scan, or the mod would be reported as made for
        // a different game and get_opened_mod(0) would have nothing to return.
        context->register_game("game1");
        mod_test::write_package(mods() / "m.kpk", {{"mod.json", manifest("m")}});
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function with a
        // value and so does not compile in a constructor.
        EXPECT_TRUE(scan().empty());
    }
    mods::ModHandle& mod() { return context->get_opened_mod(0); }
    C load(const std::string& name, std::vector<std::string> exports, std::string& param) {
        return mod().load_native_library(mods::NativeLibraryManifest{name, std::move(exports)}, param);
    }
};

void stand_in(uint8_t*, kiln_context*) {}

// A code handle whose every function is stand_in.
class FakeCode final : public mods::ModCodeHandle {
public:
    bool good() override { return true; }
    uint32_t get_api_version() override { return 1; }
    void set_imported_function(size_t, const mods::FunctionValue&) override {}
    C populate_reference_symbols(const Crucible::Context&, std::string&) override { return C::Good; }
    // A nonzero base shows that a global event index is this base plus the event's place in the
    // mod's own list.
    uint32_t get_base_event_index() override { return 40; }
    void set_local_section_address(size_t, int32_t) override {}
    mods::FunctionValue get_function_handle(size_t) override { return stand_in; }
};

} // namespace

TEST(ModNativeLibraries, LibrariesBesideTheModAreOpenedAndChecked) {
    NativeFixture f;
    install_library(MOD_TEST_LIB_V1, f.mods() / "fx.so");
    install_library(MOD_TEST_LIB_V1, f.mods() / "fy.so");
    install_library(MOD_TEST_LIB_V2, f.mods() / "v2.so");
    install_library(MOD_TEST_LIB_NONE, f.mods() / "none.so");
    install_library(MOD_TEST_LIB_V1, f.folder.path() / "outside.so");
    struct Case {
        std::string name;
        std::vector<std::string> exports;
        C error;
        std::string param;
    };
    // The cases run in this order on one handle and build on each other. "fx" exports f first, so
    // "fy" gets h registered and then fails on f. The last case opens fx.so again and asks for g,
    // which the library does not have. The parameter names the file, the file with its version, or
    // the export at fault.
    const Case cases[] = {
        {"missing", {}, C::FailedToLoadNativeLibrary, "missing.so"},
        {"none", {}, C::NoSpecifiedApiVersion, "none.so"},
        {"v2", {}, C::UnsupportedApiVersion, "v2.so:2"},
        {"../outside", {}, C::FailedToLoadNativeLibrary, "../outside.so"},
        {(f.folder.path() / "outside").string(), {}, C::FailedToLoadNativeLibrary,
         (f.folder.path() / "outside.so").string()},
        {"fx", {"f"}, C::Good, ""},
        {"fy", {"h", "f"}, C::DuplicateExport, "f"},
        {"fx", {"g"}, C::FailedToFindNativeExport, "fx:g"},
    };
    for (const Case& c : cases) {
        std::string param;
        EXPECT_EQ(f.load(c.name, c.exports, param), c.error) << c.name;
        EXPECT_EQ(param, c.param) << c.name;
    }
    // Every library opened is kept; names that are no plain file name open nothing.
    EXPECT_EQ(f.mod().native_libraries.size(), std::size(cases) - 2);
    mods::FunctionValue found;
    ASSERT_TRUE(f.mod().get_export_function("h", found)) << "kept from before the duplicate";
    // Index 4 is fy.so: missing, none, v2 and fx take places 0 to 3. Comparing addresses proves
    // that h comes from this copy and not from fx.so, which has the same contents.
    EXPECT_EQ(reinterpret_cast<void*>(std::get<kiln_func_t>(found)),
              dlsym(f.mod().native_libraries[4]->handle, "h"));
    EXPECT_FALSE(f.mod().get_export_function("g", found));

    // Closing the mods closes every library.
    f.context->close_mods();
    for (const char* name : {"fx.so", "fy.so", "v2.so", "none.so"}) {
        // RTLD_NOLOAD loads nothing and gives a handle only if the library is still in the
        // process. Such a handle adds a reference, which is why a leaked library is closed again
        // below.
        void* still = dlopen((f.mods() / name).c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(still, nullptr) << name;
        if (still != nullptr) {
            dlclose(still);
        }
    }
}

TEST(ModNativeLibraries, TheModsCodeWinsOverItsLibraries) {
    NativeFixture f;
    install_library(MOD_TEST_LIB_V1, f.mods() / "fx.so");
    std::string param;
    ASSERT_EQ(f.load("fx", {"f", "h"}, param), C::Good);
    Crucible::Context& symbols = *f.mod().recompiler_context;
    // Function 0 stays unnamed and unexported, so the export "f" has to be resolved through the
    // function index 1 and not through its place 0 in the export list.
    symbols.functions.resize(2);
    symbols.functions[1].name = "f";
    symbols.exported_functions = {1};
    symbols.event_symbols = {{{"boom", 0, 0, false}}, {{"bang", 0, 0, false}}, {{"boom", 0, 0, false}}};
    // Both calls build their lookups from the symbols set above, so they come after them.
    f.mod().populate_exports();
    f.mod().populate_events();
    f.mod().code_handle = std::make_unique<FakeCode>();
    // Only the export of the mod's code is counted; f and h from fx.so are not.
    EXPECT_EQ(f.mod().num_exports(), 1u);
    EXPECT_EQ(f.mod().num_events(), 3u);

    mods::FunctionValue found;
    ASSERT_TRUE(f.mod().get_export_function("f", found));
    // The name f exists in both places, and the address of stand_in shows that the code was asked
    // first. The name h is only in the library, so its address must differ.
    EXPECT_EQ(std::get<kiln_func_t>(found), &stand_in);
    ASSERT_TRUE(f.mod().get_export_function("h", found));
    EXPECT_NE(std::get<kiln_func_t>(found), &stand_in);

    size_t event = 0;
    ASSERT_TRUE(f.mod().get_global_event_index("bang", event));
    // "bang" is at place 1, and 40 + 1 = 41. "boom" is at places 0 and 2, and the lower one gives
    // 40 + 0 = 40.
    EXPECT_EQ(event, 41u);
    ASSERT_TRUE(f.mod().get_global_event_index("boom", event));
    EXPECT_EQ(event, 40u) << "the first of a name";
    EXPECT_FALSE(f.mod().get_global_event_index("none", event));
}

TEST(ModNativeLibraries, ApiVersionsAndErrorTexts) {
    std::string param = "kept";
    EXPECT_EQ(mods::validate_api_version(1, param), C::Good);
    // The highest 32-bit value means that no version was given, and it leaves the parameter alone.
    // One less, 0xFFFFFFFE, is an ordinary unsupported version and is written out in decimal.
    EXPECT_EQ(mods::validate_api_version(0xFFFFFFFF, param), C::NoSpecifiedApiVersion);
    EXPECT_EQ(param, "kept");
    EXPECT_EQ(mods::validate_api_version(0, param), C::UnsupportedApiVersion);
    EXPECT_EQ(param, "0");
    EXPECT_EQ(mods::validate_api_version(0xFFFFFFFE, param), C::UnsupportedApiVersion);
    EXPECT_EQ(param, "4294967294");

    EXPECT_EQ(mods::error_to_string(C::Good), "Good");
    EXPECT_EQ(mods::error_to_string(C::FailedToLoadNativeLibrary), "Failed to load mod library");
    EXPECT_EQ(mods::error_to_string(C::BaseKilnConflict),
              "Attempted to replace a function that's been patched by the base kiln");
    EXPECT_EQ(mods::error_to_string(C::UnsupportedApiVersion), "Mod DLL has an unsupported API version");
}

// A mod without a folder of its own (opened from memory) has no place for libraries: its names
// are never handed to the system's library search, which would find any library already loaded
// under that name. A mod opened by a path without a folder uses the current folder.
TEST(ModNativeLibraries, OnlyTheModsOwnFolderIsSearched) {
    const fs::path built = MOD_TEST_LIB_V1;
    // Holding the library open makes its soname known to the loader, so a bare name passed to
    // dlopen would succeed and the failure expected below would not happen.
    void* already = dlopen(built.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(already, nullptr);
    const std::string loaded_name = built.stem().string(); // its file name is also its soname
    {
        ContextFolder f;
        f.context->register_game("game1");
        const std::vector<uint8_t> bytes = mod_test::package_bytes({{"mod.json", manifest("mem")}});
        f.context->register_embedded_mod("mem", bytes);
        ASSERT_TRUE(f.scan().empty()) << f.scan_output;
        ASSERT_EQ(f.context->num_opened_mods(), 1u);
        std::string param;
        EXPECT_EQ(f.context->get_opened_mod(0).load_native_library({loaded_name, {}}, param),
                  C::FailedToLoadNativeLibrary);
        EXPECT_EQ(param, loaded_name + ".so");
        EXPECT_TRUE(f.context->get_opened_mod(0).native_libraries.empty());
    }
    {
        ContextFolder f;
        f.context->register_game("game1");
        mod_test::write_package(f.mods() / "m.kpk", {{"mod.json", manifest("m")}});
        install_library(MOD_TEST_LIB_V1, f.mods() / "fx.so");
        // The current folder belongs to the whole process. It is put back before the assertions,
        // since a failed ASSERT leaves the test at once and later tests would run in the wrong
        // folder.
        const fs::path previous = fs::current_path();
        fs::current_path(f.mods());
        std::string error_param;
        const mods::ModOpenError opened = f.context->open_mod_from_path("m.kpk", error_param, {}, true);
        std::string param;
        // The handle may be asked for only when the mod opened; otherwise InternalError keeps the
        // result from passing as Good.
        const C loaded = opened == mods::ModOpenError::Good
                             ? f.context->get_opened_mod(0).load_native_library({"fx", {"f"}}, param)
                             : C::InternalError;
        fs::current_path(previous);
        ASSERT_EQ(opened, mods::ModOpenError::Good) << error_param;
        EXPECT_EQ(loaded, C::Good) << param;
    }
    dlclose(already);
}
