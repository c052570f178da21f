#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <future>

#include "child_process.hpp"
#include "hostos/error_handling.hpp"
#include "kiln/mod_manifest.hpp"
#include "kiln/mods.hpp"
#include "mod_test_support.hpp"

namespace mods = kiln::mods;
namespace fs = std::filesystem;
using mod_test::ContextFolder;
using mod_test::json;
using mod_test::manifest;
using namespace std::chrono_literals;

namespace {

json options_schema() {
    return {{"config_schema",
             {{"options",
               {
                   {{"id", "mode"}, {"name", "Mode"}, {"type", "Enum"}, {"options", {"Off", "On", "Auto"}},
                    {"default", "On"}},
                   {{"id", "speed"}, {"name", "Speed"}, {"type", "Number"}, {"max", 10}, {"default", 2.5}},
                   {{"id", "name"}, {"name", "Name"}, {"type", "String"}, {"default", "anon"}},
               }}}}};
}

// A context with one mod "opt" (index 0) declaring the three options. The writer's window is
// wide enough for a burst of calls to stay one batch on a loaded machine.
struct OptionsMod : ContextFolder {
    explicit OptionsMod(std::chrono::milliseconds window = 200ms) : ContextFolder(window) {
        context->register_game("game1");
        mod_test::write_folder_mod(mods() / "opt", {{"mod.json", manifest("opt", "game1", options_schema())}});
        EXPECT_TRUE(scan().empty());
    }
    fs::path file() const { return config() / "opt.json"; }
    // In a child process: the parent's writer thread does not exist there, so the child takes a
    // context of its own, with the mod scanned (ends the child with status 2 when it is not).
    void take_own_context_in_child() {
        (void)context.release();
        context = std::make_unique<mods::ModContext>(std::chrono::milliseconds(60000));
        context->register_game("game1");
        context->set_mods_config_path(list());
        context->set_mod_config_directory(config());
        if (!scan().empty()) {
            std::_Exit(2);
        }
    }
};

template <typename T>
T value_of(const mods::ConfigValueVariant& value) {
    EXPECT_TRUE(std::holds_alternative<T>(value)) << value.index();
    return std::holds_alternative<T>(value) ? std::get<T>(value) : T{};
}

} // namespace

TEST(ModConfigValues, ValuesAreStoredOnlyWhenTheyFitTheirOption) {
    OptionsMod f;
    mods::ModContext& c = *f.context;
    // Defaults by type; undeclared options and unknown mods read as none.
    EXPECT_EQ(value_of<uint32_t>(c.get_mod_config_value(0, "mode")), 1u);
    EXPECT_EQ(value_of<double>(c.get_mod_config_value(0, "speed")), 2.5);
    EXPECT_EQ(value_of<std::string>(c.get_mod_config_value("opt", "name")), "anon");
    EXPECT_EQ(c.get_mod_config_value(0, "undeclared").index(), 0u);
    EXPECT_EQ(c.get_mod_config_value(1, "mode").index(), 0u);
    EXPECT_EQ(c.get_mod_config_value("unknown", "mode").index(), 0u);

    c.set_mod_config_value(0, "mode", uint32_t{2});
    c.set_mod_config_value(0, "mode", uint32_t{3});
    c.set_mod_config_value(0, "mode", 2.0);
    EXPECT_EQ(value_of<uint32_t>(c.get_mod_config_value(0, "mode")), 2u);
    c.set_mod_config_value("opt", "speed", 50.0);
    c.set_mod_config_value("opt", "speed", uint32_t{1});
    EXPECT_EQ(value_of<double>(c.get_mod_config_value(0, "speed")), 50.0) << "the range is not enforced";
    c.set_mod_config_value(0, "name", std::string("zed"));
    c.set_mod_config_value(0, "name", std::monostate{});
    EXPECT_EQ(value_of<std::string>(c.get_mod_config_value(0, "name")), "zed");
    c.set_mod_config_value(5, "mode", uint32_t{0});
    c.set_mod_config_value("unknown", "mode", uint32_t{0});

    ASSERT_TRUE(mod_test::wait_for_file(f.file()));
    ASSERT_TRUE(c.flush_configuration(30s));
    json written = json::parse(mod_test::read_text(f.file()));
    EXPECT_EQ(written["storage"], (json{{"mode", "Auto"}, {"name", "zed"}, {"speed", 50.0}}));
    EXPECT_FALSE(fs::exists(f.config() / "opt.json.bak")) << "one burst, one write";

    // A refused value still has the file written again.
    c.set_mod_config_value(0, "mode", uint32_t{9});
    ASSERT_TRUE(mod_test::wait_for_file(f.config() / "opt.json.bak"));

    // The values are read back when the mods are opened again.
    ASSERT_TRUE(c.flush_configuration(30s));
    EXPECT_TRUE(f.scan().empty());
    EXPECT_EQ(value_of<uint32_t>(c.get_mod_config_value(0, "mode")), 2u);
    EXPECT_EQ(value_of<double>(c.get_mod_config_value(0, "speed")), 50.0);
}

// The changes come 2 ms apart, well within a window that even a thread kept waiting by a loaded
// machine does not outlast.
TEST(ModConfigWriter, ABurstOfChangesGivesOneWriteAfterItEnds) {
    OptionsMod f(2s);
    for (uint32_t i = 0; i < 10; i++) {
        f.context->set_mod_config_value(0, "mode", i % 3);
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_FALSE(fs::exists(f.file())) << "written only once the changes settle";
    ASSERT_TRUE(mod_test::wait_for_file(f.file()));
    ASSERT_TRUE(f.context->flush_configuration(30s));
    EXPECT_FALSE(fs::exists(f.config() / "opt.json.bak")) << "a second write would have kept a backup";
    EXPECT_EQ(json::parse(mod_test::read_text(f.file()))["storage"]["mode"], "Off");
}

TEST(ModConfigWriter, EnablingAndReorderingGiveOneListWrittenAfterTheModFiles) {
    OptionsMod f;
    mod_test::write_folder_mod(f.mods() / "second", {{"mod.json", manifest("second")}});
    ASSERT_TRUE(f.scan().empty());
    f.context->set_mod_config_value(0, "mode", uint32_t{0});
    f.context->enable_mod("opt", true, true);
    f.context->set_mod_index("", "second", 0);
    ASSERT_TRUE(mod_test::wait_for_file(f.list()));
    ASSERT_TRUE(f.context->flush_configuration(30s));
    EXPECT_FALSE(fs::exists(f.folder.path() / "mods.json.bak"));
    EXPECT_EQ(mod_test::read_text(f.list()), R"({
    "enabled_mods": [
        "opt"
    ],
    "mod_order": [
        "second",
        "opt"
    ]
})");
    ASSERT_TRUE(fs::exists(f.file()));
    EXPECT_LE(fs::last_write_time(f.file()), fs::last_write_time(f.list()));
}

// A change made just before the program ends is written, not lost.
TEST(ModConfigWriter, DestructionWritesTheChangesCollectedSoFar) {
    OptionsMod f;
    f.context = std::make_unique<mods::ModContext>(std::chrono::milliseconds(10000));
    f.context->register_game("game1");
    f.context->set_mods_config_path(f.list());
    f.context->set_mod_config_directory(f.config());
    ASSERT_TRUE(f.scan().empty());
    f.context->set_mod_config_value(0, "speed", 4.0);
    f.context->enable_mod("opt", true, true);
    f.context.reset();
    EXPECT_EQ(json::parse(mod_test::read_text(f.file()))["storage"]["speed"], 4.0);
    EXPECT_EQ(json::parse(mod_test::read_text(f.list()))["enabled_mods"], json{"opt"});
}

// A change made just before the process ends without destructors is written when the program
// asks for it, long before the writer's window would have closed.
TEST(ModConfigWriter, AFlushWritesTheChangesCollectedSoFarAtOnce) {
    OptionsMod f;
    f.context = std::make_unique<mods::ModContext>(std::chrono::milliseconds(60000));
    f.context->register_game("game1");
    f.context->set_mods_config_path(f.list());
    f.context->set_mod_config_directory(f.config());
    ASSERT_TRUE(f.scan().empty());
    // Nothing pending: the flush returns at once, writing nothing.
    EXPECT_TRUE(f.context->flush_configuration(5s));
    EXPECT_FALSE(fs::exists(f.file()));
    f.context->set_mod_config_value(0, "speed", 4.0);
    f.context->enable_mod("opt", true, true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(f.context->flush_configuration(30s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(json::parse(mod_test::read_text(f.file()))["storage"]["speed"], 4.0);
    EXPECT_EQ(json::parse(mod_test::read_text(f.list()))["enabled_mods"], json{"opt"});
    // The writer goes on collecting afterwards.
    f.context->set_mod_config_value(0, "speed", 6.0);
    f.context.reset();
    EXPECT_EQ(json::parse(mod_test::read_text(f.file()))["storage"]["speed"], 6.0);
}

// The program's quick exit (a start-up failure after the mod context started) runs the flush it
// registered: the change is on disk although no destructor ran.
TEST(ModConfigWriter, AQuickExitWithTheFlushRegisteredKeepsThePendingChange) {
    OptionsMod f;
    static mods::ModContext* exiting = nullptr;
    const ChildResult result = run_in_child([&] {
        f.take_own_context_in_child();
        exiting = f.context.get();
        std::at_quick_exit([] { exiting->flush_configuration(std::chrono::seconds(10)); });
        f.context->set_mod_config_value(0, "speed", 7.0);
        hostos::error_handling::quick_exit(__FILE__, __LINE__, __func__, 3);
    });
    EXPECT_EQ(result.exit_status, 3) << result.err;
    EXPECT_EQ(json::parse(mod_test::read_text(f.file()))["storage"]["speed"], 7.0);
}

// A mod closed before its first write has no copy to write: an empty file would erase the
// values the user saved.
TEST(ModConfigWriter, AModClosedBeforeItsFirstWriteKeepsItsFile) {
    OptionsMod f;
    mod_test::write_text(f.file(), R"({"mod_id": "opt", "storage": {"speed": 9.0}})");
    ASSERT_TRUE(f.scan().empty());
    f.context->set_mod_config_value(0, "speed", 1.0);
    f.context->close_mods();
    ASSERT_TRUE(f.context->flush_configuration(30s));
    EXPECT_EQ(json::parse(mod_test::read_text(f.file()))["storage"]["speed"], 9.0);
    EXPECT_FALSE(fs::exists(f.config() / "opt.json.bak"));
}

// Changes still waiting for the writer when the mods are scanned again are written before the
// mods close: the reopened mods read them back, and a write while the lists are rebuilt (the
// writer's window closing between the scan and the reading of the lists) leaves "mods.json" alone.
TEST(ModConfigWriter, ChangesWaitingWhenTheModsAreScannedAgainSurviveTheScan) {
    OptionsMod f(std::chrono::hours(1)); // only the flushes write
    mod_test::write_folder_mod(f.mods() / "second",
                               {{"mod.json", manifest("second", "game1", {{"enabled_by_default", false}})}});
    mod_test::write_text(f.list(), R"({"enabled_mods": ["second"], "mod_order": ["second", "opt"]})");
    ASSERT_TRUE(f.scan().empty());
    f.context->load_mods_config();
    f.context->set_mod_config_value("opt", "speed", 7.0);
    f.context->enable_mod("opt", true, true);

    ASSERT_TRUE(f.scan().empty());
    ASSERT_TRUE(f.context->flush_configuration(30s));
    f.context->load_mods_config();
    EXPECT_EQ(value_of<double>(f.context->get_mod_config_value("opt", "speed")), 7.0);
    EXPECT_TRUE(f.context->is_mod_enabled("opt"));
    EXPECT_TRUE(f.context->is_mod_enabled("second")) << "enabled before, untouched since";
    ASSERT_TRUE(f.context->flush_configuration(30s));
    EXPECT_EQ(json::parse(mod_test::read_text(f.file()))["storage"]["speed"], 7.0);
    json list = json::parse(mod_test::read_text(f.list()));
    EXPECT_EQ(list["enabled_mods"], (json{"opt", "second"}));
    EXPECT_EQ(list["mod_order"], (json{"second", "opt"}));
}

// A change that another thread made before a scan or the program's end is written then, also
// when the writer takes the scan's or the end's request out of its queue first (requests of
// different threads leave the queue in no fixed order). The writer is held in the write of an
// earlier batch, on the lock of its temporary file, while the change and that request queue up.
TEST(ModConfigWriter, AChangeFromAnotherThreadBeforeAScanOrTheEndIsWritten) {
    struct Case {
        const char* what;
        std::function<void(OptionsMod&)> then;
    };
    const Case cases[] = {
        {"scan", [](OptionsMod& f) { ASSERT_TRUE(f.scan().empty()); }},
        {"end", [](OptionsMod& f) { f.context.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OptionsMod f;
        mod_test::write_folder_mod(f.mods() / "other", {{"mod.json", manifest("other", "game1", options_schema())}});
        // A context of its own whose first request (the scan's flush) comes from the other thread.
        // Only flushes, scans and the end write.
        f.context = std::make_unique<mods::ModContext>(std::chrono::hours(1));
        f.context->register_game("game1");
        f.context->set_mods_config_path(f.list());
        f.context->set_mod_config_directory(f.config());

        std::promise<void> scanned;
        std::promise<void> go;
        std::promise<void> changed;
        std::promise<void> finish;
        std::thread other([&] {
            EXPECT_TRUE(f.scan().empty());
            scanned.set_value();
            go.get_future().wait();
            f.context->set_mod_config_value("other", "speed", 5.0);
            changed.set_value();
            finish.get_future().wait();
        });

        scanned.get_future().wait();

        // An earlier batch, written from this thread, waits on the lock of "opt.json.temp".
        const fs::path temp = f.config() / "opt.json.temp";
        const int lock_fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        const int watch_fd = ::inotify_init1(IN_CLOEXEC);
        bool held = lock_fd >= 0 && ::flock(lock_fd, LOCK_EX) == 0 && watch_fd >= 0 &&
                    ::inotify_add_watch(watch_fd, temp.c_str(), IN_OPEN) >= 0;
        EXPECT_TRUE(held);
        if (held) {
            f.context->set_mod_config_value("opt", "speed", 1.0);
            f.context->flush_configuration(0ms); // ends the batch: the writer opens the temporary file
            pollfd opened{watch_fd, POLLIN, 0};
            held = ::poll(&opened, 1, 30000) == 1;
            EXPECT_TRUE(held) << "the writer never opened " << temp;
        }
        go.set_value();
        changed.get_future().wait();
        ::close(watch_fd);
        ::close(lock_fd);
        if (held) {
            c.then(f);
        }
        finish.set_value();
        other.join();
        if (!held) {
            continue;
        }

        const fs::path file = f.config() / "other.json";
        EXPECT_TRUE(fs::exists(file));
        if (fs::exists(file)) {
            EXPECT_EQ(json::parse(mod_test::read_text(file))["storage"]["speed"], 5.0);
        }
        if (f.context != nullptr) {
            EXPECT_EQ(value_of<double>(f.context->get_mod_config_value("other", "speed")), 5.0);
        }
    }
}

// An id as long as a file name allows still gets its configuration file; one byte more is a
// manifest error, not values lost at every restart.
TEST(ModConfigWriter, IdsLongerThanTheirFileNamesAllowAreRefused) {
    const std::string longest(mods::max_mod_id_bytes, 'm');
    const std::string too_long(mods::max_mod_id_bytes + 1, 'm');
    ContextFolder f;
    f.context->register_game("game1");
    mod_test::write_folder_mod(f.mods() / "a", {{"mod.json", manifest(longest, "game1", options_schema())}});
    mod_test::write_folder_mod(f.mods() / "b", {{"mod.json", manifest(too_long, "game1", options_schema())}});
    auto errors = f.scan();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].mod_path.filename(), "b");
    EXPECT_EQ(errors[0].error, mods::ModOpenError::InvalidModJsonSchema);
    EXPECT_EQ(errors[0].error_param, "id: longer than " + std::to_string(mods::max_mod_id_bytes) + " bytes");
    f.context->set_mod_config_value(longest, "speed", 3.0);
    ASSERT_TRUE(mod_test::wait_for_file(f.config() / (longest + ".json")));
}

// A configuration that cannot be written is reported once, not on every change.
TEST(ModConfigWriter, AFailedWriteIsReportedOnce) {
    OptionsMod f;
    fs::remove_all(f.config());
    mod_test::write_text(f.config(), "not a folder");
    testing::internal::CaptureStderr();
    f.context->set_mod_config_value(0, "speed", 1.0);
    EXPECT_TRUE(f.context->flush_configuration(30s));
    f.context->set_mod_config_value(0, "speed", 2.0);
    EXPECT_TRUE(f.context->flush_configuration(30s));
    const std::string output = testing::internal::GetCapturedStderr();
    const std::string line = "[WARN] Could not write \"" + f.file().string() +
                             "\" (Not a directory); the file is left as it was\n"
                             "Failed to save the configuration of mod opt to " + f.file().string() + "\n";
    EXPECT_EQ(output, line);

    // Once the folder is back, the values still held are written.
    fs::remove(f.config());
    fs::create_directories(f.config());
    f.context->set_mod_config_value(0, "mode", uint32_t{0});
    ASSERT_TRUE(mod_test::wait_for_file(f.file()));
    EXPECT_EQ(json::parse(mod_test::read_text(f.file()))["storage"]["speed"], 2.0);
}

namespace {

// The program's mod context is made before main and destroyed with the program's other objects,
// after the file writer's own. Set by a child to have its context destroyed last of all.
mods::ModContext* destroyed_at_exit = nullptr;

void destroy_context_after_everything() {
    if (destroyed_at_exit != nullptr) {
        delete destroyed_at_exit;
        // Past the leak check, which would take the parent's threads, absent from this child, for
        // leaks.
        std::_Exit(0);
    }
}

// Registered before any object of the program is built, so it runs after all are destroyed.
__attribute__((constructor(101))) void register_context_destruction() {
    std::atexit(destroy_context_after_everything);
}

} // namespace

// The last changes, written as the program ends, reach their files even when an earlier write of
// the same files failed (the writer's record of failing files is gone by then).
TEST(ModConfigWriter, TheLastBatchAfterAFailedWriteIsWrittenAsTheProgramEnds) {
    OptionsMod f;
    const ChildResult result = run_in_child([&] {
        f.take_own_context_in_child();
        fs::remove_all(f.config());
        mod_test::write_text(f.config(), "not a folder");
        fs::create_directory(f.list().string() + ".temp");
        f.context->set_mod_config_value(0, "speed", 1.0);
        f.context->enable_mod("opt", true, true);
        if (!f.context->flush_configuration(30s) || fs::exists(f.file()) || fs::exists(f.list())) {
            std::_Exit(3);
        }
        fs::remove(f.config());
        fs::create_directories(f.config());
        fs::remove(f.list().string() + ".temp");
        f.context->set_mod_config_value(0, "speed", 8.0);
        f.context->enable_mod("opt", false, true);
        destroyed_at_exit = f.context.release();
    });
    EXPECT_EQ(result.signal, 0) << result.err;
    EXPECT_EQ(result.exit_status, 0) << result.err;
    ASSERT_TRUE(fs::exists(f.file()));
    EXPECT_EQ(json::parse(mod_test::read_text(f.file()))["storage"]["speed"], 8.0);
    EXPECT_EQ(json::parse(mod_test::read_text(f.list()))["enabled_mods"], json::array());
}

// The program's context is never destroyed (game threads may still run its mods' code as the
// process exits), yet the changes still waiting for its writer are written as the program ends.
TEST(ModConfigWriter, TheProgramsContextWritesItsLastChangesAsTheProgramEnds) {
    // Folders only: a context here would leave its writer's memory to the child, where the leak
    // check, not finding the thread, would take it for leaked.
    runtime_test::TempFolder folder;
    const fs::path config = folder.path() / "mod_config";
    fs::create_directories(config);
    mod_test::write_folder_mod(folder.path() / "mods" / "opt",
                               {{"mod.json", manifest("opt", "game1", options_schema())}});
    const ChildResult result = run_in_child([&] {
        mods::ModContext& context = mods::install_mod_context(); // its writer waits a second for more
        context.register_game("game1");
        context.set_mods_config_path(folder.path() / "mods.json");
        context.set_mod_config_directory(config);
        if (!context.scan_mod_folder(folder.path() / "mods").empty()) {
            std::_Exit(2);
        }
        context.set_mod_config_value(0, "speed", 5.0);
    });
    EXPECT_EQ(result.signal, 0) << result.err;
    EXPECT_EQ(result.exit_status, 0) << result.err;
    ASSERT_TRUE(fs::exists(config / "opt.json"));
    EXPECT_EQ(json::parse(mod_test::read_text(config / "opt.json"))["storage"]["speed"], 5.0);
}

TEST(ModContextQueries, DetailsOrderAndGames) {
    ContextFolder f;
    f.context->register_game("game1");
    f.context->register_game("game2");
    f.context->register_game("game1");
    mod_test::write_folder_mod(f.mods() / "a", {{"mod.json", manifest("a", "game1",
                                                                      {{"description", "long"},
                                                                       {"short_description", "short"},
                                                                       {"dependencies", {"b:1.0.0"}},
                                                                       {"enabled_by_default", false}})}});
    mod_test::write_folder_mod(f.mods() / "b", {{"mod.json", manifest("b", "game2")}});
    ASSERT_TRUE(f.scan().empty());
    f.context->set_mod_index("", "a", 1);

    auto ids = [](const std::vector<mods::ModDetails>& details) {
        std::vector<std::string> out;
        for (const auto& d : details) {
            out.push_back(d.mod_id);
        }
        return out;
    };
    EXPECT_EQ(ids(f.context->get_all_mod_details("")), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(ids(f.context->get_all_mod_details("game1")), std::vector<std::string>{"a"});
    EXPECT_TRUE(f.context->get_all_mod_details("game3").empty());
    EXPECT_EQ(f.context->get_mod_order_index("a"), 1);
    EXPECT_EQ(f.context->get_mod_order_index("x"), -1);
    EXPECT_EQ(f.context->get_mod_filename("x"), fs::path());
    EXPECT_FALSE(f.context->get_details_for_mod("x").has_value());
    EXPECT_TRUE(f.context->get_mod_config_schema("x").options.empty());

    mods::ModDetails a = *f.context->get_details_for_mod("a");
    EXPECT_EQ(a.display_name, "a name");
    EXPECT_EQ(a.description, "long");
    EXPECT_EQ(a.short_description, "short");
    EXPECT_EQ(a.authors, std::vector<std::string>{"someone"});
    ASSERT_EQ(a.dependencies.size(), 1u);
    EXPECT_EQ(a.dependencies[0].version.to_string(), "1.0.0");
    EXPECT_FALSE(a.enabled_by_default);
    EXPECT_EQ(f.context->get_mod_version(0).to_string(), "1.0.0");
}

TEST(ModContextLoading, AModNeedingANewerProgramIsRefused) {
    ContextFolder f;
    f.context->register_game("game1");
    mod_test::write_folder_mod(f.mods() / "new", {{"mod.json", manifest("new", "game1",
                                                                        {{"minimum_kiln_version", "1.3.0"}})}});
    mod_test::write_folder_mod(f.mods() / "old", {{"mod.json", manifest("old", "game1",
                                                                        {{"minimum_kiln_version", "1.2.5-rc"}})}});
    ASSERT_TRUE(f.scan().empty());
    kiln::Version saved = kiln::get_project_version();
    kiln::set_project_version({1, 2, 5, "-dev"});
    std::string param;
    EXPECT_EQ(f.context->load_mod(f.context->get_opened_mod(0), param), mods::ModLoadError::MinimumVersionNotMet);
    EXPECT_EQ(param, "1.3.0");
    param.clear();
    EXPECT_EQ(f.context->load_mod(f.context->get_opened_mod(1), param), mods::ModLoadError::Good);
    EXPECT_EQ(param, "");
    kiln::set_project_version(saved);
}

// The runtime's wrappers reach the installed context.
TEST(ModContextLoading, TheRuntimeWrappersForwardToTheInstalledContext) {
    runtime_test::TempFolder folder;
    kiln::register_config_path(folder.path());
    auto context = std::make_unique<mods::ModContext>(std::chrono::milliseconds(20));
    mods::ModContext* raw = context.get();
    mods::set_mod_registry(std::move(context));
    raw->register_game("game1");
    mods::initialize_mods();
    mod_test::write_folder_mod(folder.path() / "mods" / "w", {{"mod.json", manifest("w")}});
    testing::internal::CaptureStdout();
    mods::scan_mods();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(mods::is_mod_enabled("w"));
    EXPECT_EQ(mods::get_mod_id(0), "w");
    mods::enable_mod("w", false);
    EXPECT_TRUE(mod_test::wait_for_file(folder.path() / "mods.json"));
    mods::set_mod_registry(nullptr);
}
