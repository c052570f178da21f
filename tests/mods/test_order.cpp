/*
 * Tests the load order of mods, which of them are enabled, and how both are kept in "mods.json".
 * OrderFixture writes one folder per mod, scans, and only then applies the list, since the list is
 * matched against the mods that opened. Tests then change the order or the enabled state through
 * the context and look at its answers or at the saved file. Saving is queued, so a test that reads
 * the file first flushes the queue, waits for the file, or destroys the context. One test also
 * loads the mods, to see which callbacks a toggle causes while they are in use.
 */
#include <gtest/gtest.h>

#include <functional>

#include "mod_test_support.hpp"

namespace mods = kiln::mods;
namespace fs = std::filesystem;
using mod_test::ContextFolder;
using mod_test::json;
using mod_test::manifest;
using namespace std::chrono_literals;
using Ids = std::vector<std::string>;

namespace {

// The defaults keep the test tables short: {"A"} is a mod for game1 without dependencies that
// starts disabled.
struct ModSpec {
    std::string id;
    Ids dependencies = {};
    bool enabled_by_default = false;
    std::string game = "game1";
};

// Opens the mods (indices in the order given) with "mods.json" holding list_text (none when
// empty) and applies the load-order rule.
struct OrderFixture : ContextFolder {
    OrderFixture(const std::vector<ModSpec>& specs, const std::string& list_text) {
        context->register_game("game1");
        context->register_game("game2");
        // The folders are named a, b, c and so on, so that a scan, which goes by name, opens the
        // mods in the order of specs whatever their ids are.
        char prefix = 'a';
        for (const ModSpec& spec : specs) {
            json extra = {{"dependencies", spec.dependencies}, {"enabled_by_default", spec.enabled_by_default}};
            mod_test::write_folder_mod(mods() / std::string(1, prefix++), {{"mod.json", manifest(spec.id, spec.game, extra)}});
        }
        if (!list_text.empty()) {
            mod_test::write_text(list(), list_text);
        }
        // A dependency that is not there is no error at this stage, so specs may name ids that do
        // not exist.
        EXPECT_TRUE(scan().empty());
        context->load_mods_config();
    }

    Ids order() const {
        Ids ids;
        // An empty game id asks for the mods of every game, in load order.
        for (const auto& details : context->get_all_mod_details("")) {
            ids.push_back(details.mod_id);
        }
        return ids;
    }
    // The result follows the order of candidates, not the load order, so expected values do not
    // change when mods are moved. It holds mods enabled by the user or by default; those on only
    // as dependencies are in auto_enabled.
    Ids enabled(const Ids& candidates) const {
        Ids out;
        for (const std::string& id : candidates) {
            if (context->is_mod_enabled(id)) {
                out.push_back(id);
            }
        }
        return out;
    }
    Ids auto_enabled(const Ids& candidates) const {
        Ids out;
        for (const std::string& id : candidates) {
            if (context->is_mod_auto_enabled(id)) {
                out.push_back(id);
            }
        }
        return out;
    }
};

std::vector<ModSpec> abcd() {
    return {{"A"}, {"B"}, {"C"}, {"D"}};
}

} // namespace

TEST(ModLoadOrder, TheListNamesTheOrderAndTheEnabledMods) {
    struct Case {
        const char* what;
        std::string list;
        Ids order;
        Ids enabled;
    };
    // Mods the list does not name come first in the order they were opened, then the named ones.
    // For C, X, A that gives B, D, C, A, with X dropped. B is enabled by default, but only while
    // the list does not name it: in the repeated-id case "mod_order" has B and "enabled_mods" does
    // not, so B stays off.
    const Case cases[] = {
        {"no list", "", {"A", "B", "C", "D"}, {"B"}},
        {"unknown ids are ignored", R"({"mod_order": ["C", "X", "A"], "enabled_mods": ["C", "X"]})",
         {"B", "D", "C", "A"}, {"B", "C"}},
        {"a repeated id keeps its last place", R"({"mod_order": ["A", "B", "A"]})", {"C", "D", "B", "A"}, {}},
        {"a list with a non-string is ignored whole", R"({"enabled_mods": ["A", 5], "mod_order": ["D"]})",
         {"A", "B", "C", "D"}, {"B"}},
        {"enabled_mods as an object", R"({"enabled_mods": {"A": true}})", {"A", "B", "C", "D"}, {"B"}},
        {"a top-level array", R"(["A"])", {"A", "B", "C", "D"}, {"B"}},
        {"unparsable", R"({"mod_order": )", {"A", "B", "C", "D"}, {"B"}},
    };
    for (const Case& c : cases) {
        std::vector<ModSpec> specs = abcd();
        specs[1].enabled_by_default = true;
        OrderFixture f(specs, c.list);
        EXPECT_EQ(f.order(), c.order) << c.what;
        EXPECT_EQ(f.enabled({"A", "B", "C", "D"}), c.enabled) << c.what;
    }
}

TEST(ModLoadOrder, TheBackupListIsReadWhenTheListDoesNotParse) {
    std::vector<ModSpec> specs = abcd();
    OrderFixture f(specs, "{");
    mod_test::write_text(f.folder.path() / "mods.json.bak", R"({"mod_order": ["D"], "enabled_mods": ["A"]})");
    // The constructor has already applied the unusable list without a backup. Scanning again
    // starts from fresh mods, so what follows comes from the backup alone.
    ASSERT_TRUE(f.scan().empty());
    f.context->load_mods_config();
    EXPECT_EQ(f.order(), (Ids{"A", "B", "C", "D"}));
    EXPECT_EQ(f.context->get_mod_order_index("D"), 3);
    // A is enabled by the backup's "enabled_mods" although its "mod_order" does not mention it.
    EXPECT_EQ(f.enabled({"A", "B", "C", "D"}), Ids{"A"});
}

// A list longer than 16 MiB is not read; its backup is, when there is one.
TEST(ModLoadOrder, AnOversizedListIsNotRead) {
    runtime_test::TempFolder folder;
    fs::path path = folder.path() / "mods.json";
    const std::string list = R"({"mod_order": ["D"], "enabled_mods": ["A"]})";
    std::unordered_set<std::string> enabled;
    std::vector<std::string> order;
    // The padding brings the file to 16777216 + 1 bytes, one over the limit. Blanks after the
    // value are valid JSON, so length is the sole reason to refuse it.
    mod_test::write_text(path, list + std::string((16u << 20) - list.size() + 1, ' '));
    EXPECT_FALSE(kiln::mods::parse_mods_config(path, enabled, order));
    EXPECT_TRUE(order.empty());
    mod_test::write_text(folder.path() / "mods.json.bak", R"({"mod_order": ["B"]})");
    ASSERT_TRUE(kiln::mods::parse_mods_config(path, enabled, order));
    EXPECT_EQ(order, Ids{"B"});
}

// Mods named in the list that did not open this time (moved away for a while, for another game,
// a package that fails to read) keep their entries: enabled stays enabled, and each keeps its
// place after the opened mod it followed.
TEST(ModLoadOrder, ModsThatDidNotOpenKeepTheirEntries) {
    struct Case {
        const char* what;
        std::function<void(mods::ModContext&)> change;
        Ids order;
        Ids enabled;
    };
    const std::string list =
        R"({"enabled_mods": ["A", "Gone1"], "mod_order": ["Gone0", "A", "Gone1", "Gone0", "C", "Gone2"]})";
    // Each missing mod moves with the opened mod before it. With C at the front, Gone2 goes along
    // behind C and Gone1 stays behind A, while Gone0 follows no opened mod and so remains first.
    // Gone0 is listed twice but written once, at its first place.
    const Case cases[] = {
        {"C enabled", [](mods::ModContext& c) { c.enable_mod("C", true, true); },
         {"Gone0", "A", "Gone1", "C", "Gone2"}, {"A", "C", "Gone1"}},
        {"A disabled", [](mods::ModContext& c) { c.enable_mod("A", false, true); },
         {"Gone0", "A", "Gone1", "C", "Gone2"}, {"Gone1"}},
        {"C moved to the front", [](mods::ModContext& c) { c.set_mod_index("", "C", 0); },
         {"Gone0", "C", "Gone2", "A", "Gone1"}, {"A", "Gone1"}},
    };
    for (const Case& c : cases) {
        OrderFixture f({{"A"}, {"C"}}, list);
        c.change(*f.context);
        // The change is written later from a queue, so the file may be read only after the flush
        // has succeeded.
        ASSERT_TRUE(f.context->flush_configuration(30s));
        json written = json::parse(mod_test::read_text(f.list()));
        EXPECT_EQ(written["mod_order"], json(c.order)) << c.what;
        EXPECT_EQ(written["enabled_mods"], json(c.enabled)) << c.what;
    }

    // Away for one start, in which the list was saved: back, they are as the user left them.
    OrderFixture f({{"A"}, {"B", {}, true}}, R"({"enabled_mods": ["A"], "mod_order": ["B", "A"]})");
    EXPECT_EQ(f.enabled({"A", "B"}), Ids{"A"});
    fs::rename(f.mods() / "a", f.folder.path() / "a");
    fs::rename(f.mods() / "b", f.folder.path() / "b");
    mod_test::write_folder_mod(f.mods() / "c", {{"mod.json", manifest("C")}});
    ASSERT_TRUE(f.scan().empty());
    f.context->load_mods_config();
    // Enabling C makes the context save the list while A and B are away, which is the moment their
    // entries could be lost.
    f.context->enable_mod("C", true, true);
    ASSERT_TRUE(f.context->flush_configuration(30s));
    fs::rename(f.folder.path() / "a", f.mods() / "a");
    fs::rename(f.folder.path() / "b", f.mods() / "b");
    ASSERT_TRUE(f.scan().empty());
    f.context->load_mods_config();
    // Had the save dropped B from "mod_order", B would now look like a new mod and be enabled by
    // default.
    EXPECT_EQ(f.enabled({"A", "B", "C"}), (Ids{"A", "C"})) << "B was disabled by the user";
    EXPECT_EQ(f.order(), (Ids{"B", "A", "C"}));
}

TEST(ModEnabling, DependenciesAreEnabledWithTheModThatNeedsThem) {
    // A and D both need B, B needs C, and C needs a mod that is not there. Enabling A therefore
    // reaches B, C and "missing" through the chain.
    OrderFixture f({{"A", {"B"}}, {"B", {"C"}}, {"C", {"missing"}}, {"D", {"B"}}}, "");
    Ids all = {"A", "B", "C", "D", "missing"};
    f.context->enable_mod("A", true, false);
    // Enabling by the user and enabling as a dependency are kept apart: B and C are auto-enabled
    // but not reported as enabled.
    EXPECT_EQ(f.enabled(all), Ids{"A"});
    EXPECT_EQ(f.auto_enabled(all), (Ids{"B", "C", "missing"}));
    f.context->enable_mod("D", true, false);
    f.context->enable_mod("A", false, false);
    EXPECT_EQ(f.enabled(all), Ids{"D"});
    EXPECT_EQ(f.auto_enabled(all), (Ids{"B", "C", "missing"})) << "D still needs B";
    f.context->enable_mod("D", false, false);
    EXPECT_TRUE(f.auto_enabled(all).empty());
    // The earlier calls pass false as the last argument and so queue no save. This one passes
    // true, but the id is unknown, so the file must still not exist after the flush.
    f.context->enable_mod("unknown", true, true);
    ASSERT_TRUE(f.context->flush_configuration(30s));
    EXPECT_FALSE(fs::exists(f.list())) << "nothing queued for an unknown mod";
}

namespace {

// The callbacks are plain functions with no access to the test's locals, so they write to this
// shared string. A test has to clear it before the calls it wants to observe.
std::string toggle_log;
void log_enabled(mods::ModContext&, const mods::ModHandle& mod) {
    toggle_log += "+" + mod.manifest.mod_id + " ";
}
void log_disabled(mods::ModContext&, const mods::ModHandle& mod) {
    toggle_log += "-" + mod.manifest.mod_id + " ";
}

} // namespace

// While the game runs, a mod's content hears of it being switched on or off only when it really
// is: enabled by the user or needed by an enabled mod, before and after the change.
TEST(ModEnabling, TogglesWhileLoadedCallBackOnlyOnRealChanges) {
    struct Case {
        const char* what;
        std::string enabled; // "mods.json"'s enabled_mods
        std::vector<std::pair<std::string, bool>> toggles;
        std::string log;
    };
    // In the third case, switching B off changes nothing while A needs it, so "-B" comes only
    // after "-A". In the fourth, enabling B by hand is silent because it was already on for A, and
    // it then outlives A. In the fifth, B goes off when D, the last mod needing it, does.
    const Case cases[] = {
        {"a dependent on and off, its dependency enabled by the user", R"(["B"])",
         {{"A", true}, {"A", false}}, "+A -A "},
        {"a dependent on and off, its dependency off", "[]", {{"A", true}, {"A", false}}, "+A +B -A -B "},
        {"the dependency off while still needed, then the dependent", R"(["B"])",
         {{"A", true}, {"B", false}, {"A", false}}, "+A -A -B "},
        {"a needed mod enabled by the user, then no longer needed", "[]",
         {{"A", true}, {"B", true}, {"A", false}}, "+A +B -A "},
        {"two dependents of one mod", "[]", {{"A", true}, {"D", true}, {"A", false}, {"D", false}},
         "+A +B +D -A -D -B "},
    };
    // The project version is global, so it is restored at the end for the tests that run after
    // this one.
    const kiln::Version saved = kiln::get_project_version();
    kiln::set_project_version({1, 2, 5, ""});
    for (const Case& c : cases) {
        ContextFolder f;
        f.context->register_game("game1");
        f.context->register_content_type({"tex.bin", true, log_enabled, log_disabled, nullptr});
        for (const char* id : {"A", "B", "D"}) {
            // B is the shared dependency and has none itself; A and D each depend on it.
            json extra = std::string(id) == "B" ? json::object() : json{{"dependencies", {"B"}}};
            mod_test::write_folder_mod(f.mods() / id, {{"mod.json", manifest(id, "game1", extra)}, {"tex.bin", "x"}});
        }
        mod_test::write_text(f.list(), R"({"mod_order": ["A", "B", "D"], "enabled_mods": )" + c.enabled + "}");
        ASSERT_TRUE(f.scan().empty());
        f.context->load_mods_config();
        kiln::GameEntry entry;
        entry.mod_game_id = "game1";
        entry.mod_rom_provider = [] { return std::vector<uint8_t>{}; };
        uint32_t used = 0;
        // Keeps what loading prints out of the test's output. A capture has to be ended before the
        // next one starts, so the text is fetched although it is not used.
        testing::internal::CaptureStdout();
        // 0x81000000 is larger than the highest int32_t, so the cast gives the negative number
        // with the same 32 bits.
        auto errors = f.context->load_mods(entry, nullptr, static_cast<int32_t>(0x81000000), used);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(errors.empty()) << c.what;
        // Loading may already have called back for mods that start enabled. Clearing here leaves
        // only the effects of the toggles.
        toggle_log.clear();
        for (const auto& [id, on] : c.toggles) {
            f.context->enable_mod(id, on, false);
        }
        EXPECT_EQ(toggle_log, c.log) << c.what;
        f.context->unload_mods();
    }
    kiln::set_project_version(saved);
}

TEST(ModEnabling, EnablingAnEnabledModStillSavesTheList) {
    OrderFixture f(abcd(), R"({"mod_order": ["A", "B", "C", "D"], "enabled_mods": ["A"]})");
    // With the file removed, its return proves that a save happened even though the enabled state
    // did not change.
    fs::remove(f.list());
    f.context->enable_mod("A", true, true);
    EXPECT_TRUE(mod_test::wait_for_file(f.list()));
    EXPECT_EQ(f.enabled({"A", "B", "C", "D"}), Ids{"A"});
}

TEST(ModLoadOrder, MovingAModInTheOrder) {
    struct Case {
        const char* what;
        std::string game;
        std::string mod;
        size_t index;
        Ids order;
    };
    // The index counts places after the mod has been taken out: without A the list is B, C, D, and
    // index 2 puts A between C and D. An index past the end, such as 10, means the last place.
    const Case cases[] = {
        {"D to 1", "", "D", 1, {"A", "D", "B", "C"}},
        {"A to 10", "", "A", 10, {"B", "C", "D", "A"}},
        {"A to 2", "", "A", 2, {"B", "C", "A", "D"}},
        {"own position", "", "B", 1, {"A", "B", "C", "D"}},
        {"unknown mod", "", "X", 0, {"A", "B", "C", "D"}},
        {"unregistered game", "game9", "B", 0, {"A", "B", "C", "D"}},
    };
    for (const Case& c : cases) {
        OrderFixture f(abcd(), "");
        fs::remove(f.list());
        f.context->set_mod_index(c.game, c.mod, c.index);
        EXPECT_EQ(f.order(), c.order) << c.what;
        f.context.reset(); // writes what was queued
        // Moving a mod to its own position still saves the list. An unknown mod or an unregistered
        // game saves nothing.
        EXPECT_EQ(fs::exists(f.list()), c.mod != "X" && c.game.empty()) << c.what;
    }
}

TEST(ModLoadOrder, MovingWithinOneGamesList) {
    // T, X, B where X is for another game.
    OrderFixture f({{"T"}, {"X", {}, false, "game2"}, {"B"}}, "");
    // The game1 list is T, B. Taking T out leaves X, B overall, and index 1 of the game's list is
    // behind B, giving X, B, T.
    f.context->set_mod_index("game1", "T", 1);
    EXPECT_EQ(f.order(), (Ids{"X", "B", "T"}));
    // A mod that the game's list does not show stays where it is, once.
    f.context->set_mod_index("game1", "X", 0);
    EXPECT_EQ(f.order(), (Ids{"X", "B", "T"}));
    // The game2 list has one place, so 5 is cut down to 0 and X does not move. With an empty game
    // id below, the same 5 is cut to the end of the whole list instead.
    f.context->set_mod_index("game2", "X", 5);
    EXPECT_EQ(f.order(), (Ids{"X", "B", "T"})) << "the only mod of game2 is at its place";
    f.context->set_mod_index("", "X", 5);
    EXPECT_EQ(f.order(), (Ids{"B", "T", "X"}));

    // A, X, B, C: the mod ends at the index of game1's list, whatever game's mod comes next.
    struct Case {
        std::string mod;
        size_t index;
        Ids order;
    };
    // For C to 1, the game1 list without C is A, B, so C goes directly before B and after X: A, X,
    // C, B. For A to 1, it is B, C, so A goes before C: X, B, A, C. A to 0 is its own place, so it
    // stays ahead of X.
    const Case cases[] = {
        {"A", 0, {"A", "X", "B", "C"}}, {"A", 1, {"X", "B", "A", "C"}}, {"A", 2, {"X", "B", "C", "A"}},
        {"B", 0, {"B", "A", "X", "C"}}, {"B", 2, {"A", "X", "C", "B"}}, {"C", 0, {"C", "A", "X", "B"}},
        {"C", 1, {"A", "X", "C", "B"}},
    };
    for (const Case& c : cases) {
        // Each case gets a new fixture, because a move changes the order the next case would start
        // from.
        OrderFixture moving({{"A"}, {"X", {}, false, "game2"}, {"B"}, {"C"}}, "");
        moving.context->set_mod_index("game1", c.mod, c.index);
        EXPECT_EQ(moving.order(), c.order) << c.mod << " to " << c.index;
    }
}
