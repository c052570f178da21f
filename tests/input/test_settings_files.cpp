/*
 * Exercises loading and saving of the four JSON settings files, from a first run through
 * hand-edited, damaged and unwritable ones. Most tests put a text into a fresh folder, load it,
 * and compare the getters, the file on disk and the lines on stderr with what is expected. The
 * settings live in process-wide state that the fixture does not reset, so they are scrambled
 * before a load; otherwise a value left by an earlier test could pass for a loaded one. The
 * loaders share one return rule: true when the file or its backup could be used, false when the
 * defaults had to step in.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "hostile_files.hpp"
#include "hostos/renderer.hpp"
#include "kilnui/setting_ranges.hpp"
#include "kilnui/settings_lists.hpp"
#include "kilnui/setting_values.hpp"
#include "vale/input_bindings.hpp"
#include "vale/settings_files.hpp"

namespace fs = std::filesystem;
using kiln::GameInput;
using kiln::InputDevice;
using kiln::InputField;
namespace renderer = hostos::renderer;

namespace {

// Compared byte for byte with the file a first load writes, so the sorted keys, the four-space
// indentation and the absence of a final newline all count. A changed default has to be entered
// both here and in expect_general_defaults.
const char* const default_general_text = R"({
    "analog_cam_mode": "Off",
    "analog_camera_invert_mode": "InvertNone",
    "autosave_mode": "On",
    "background_input_mode": "On",
    "camera_invert_mode": "InvertY",
    "debug_mode": false,
    "gyro_sensitivity": 50,
    "joystick_deadzone": 5,
    "mouse_sensitivity": 0,
    "rumble_strength": 50,
    "targeting_mode": "Switch"
})";

// Enumerations are stored by name, while "ds_option" and "rr_manual_value" are plain numbers,
// which the loader also keeps within a range.
const char* const default_graphics_text = R"({
    "api_option": "Auto",
    "ar_option": "Expand",
    "developer_mode": false,
    "ds_option": 1,
    "hpfb_option": "Auto",
    "hr_option": "Clamp16x9",
    "msaa_option": "MSAA2X",
    "res_option": "Auto",
    "rr_manual_value": 60,
    "rr_option": "Display",
    "wm_option": "Windowed"
})";

// Also the text expected after a load that found no usable copy, when the defaults replace what
// was on disk.
const char* const default_sound_text = R"({
    "bgm_volume": 100,
    "low_health_beeps": true,
    "main_volume": 100,
    "sfx_volume": 100,
    "voice_volume": 100
})";

// Binary mode returns the bytes as they are. A file that cannot be opened gives an empty string
// and no error, so a missing file shows up as a failed text comparison in the caller.
std::string read_text(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream out;
    out << stream.rdbuf();
    return out.str();
}

// Replaces the whole content but does not create the folder; put() does that. The stream closes on
// return, so a loader called next sees the full text.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << text;
}

// Every value the files hold set to something no default equals.
void scramble_everything() {
    // The setters store -1 unchanged, and it lies below the 0 to 100 range that the loader
    // enforces for these four, so it cannot be mistaken for a loaded value either.
    kiln::set_rumble_strength(-1);
    kiln::set_gyro_sensitivity(-1);
    kiln::set_mouse_sensitivity(-1);
    kiln::set_joystick_deadzone(-1);
    kiln::set_background_input_mode(kiln::BackgroundInputMode::Off);
    vale::set_targeting_mode(vale::TargetingMode::Hold);
    vale::set_autosave_mode(vale::AutosaveMode::Off);
    vale::set_camera_invert_mode(vale::CameraInvertMode::InvertBoth);
    vale::set_analog_cam_mode(vale::AnalogCamMode::On);
    vale::set_analog_camera_invert_mode(vale::CameraInvertMode::InvertX);
    vale::set_debug_mode_enabled(true);
    // The braced list compiles only while the four setters share one signature.
    for (auto set : {vale::set_main_volume, vale::set_bgm_volume, vale::set_sfx_volume, vale::set_voice_volume}) {
        set(3);
    }
    vale::set_low_health_beeps_enabled(false);
    // The other fields are those of a newly made GraphicsConfig. 9 is a legal "ds_option" (1 to
    // 16) but not its default 1, and -5 lies below the lowest "rr_manual_value" of 10.
    renderer::GraphicsConfig config;
    config.rr_manual_value = -5;
    config.ds_option = 9;
    renderer::set_graphics_config(config);
    for (size_t i = 0; i < kiln::get_num_inputs(); i++) {
        for (size_t slot = 0; slot < 2; slot++) {
            // These two fields work as markers: the controls tests look for {1, 99} and {3, 19} to
            // tell which slots a load left alone.
            kiln::set_input_binding(static_cast<GameInput>(i), slot, InputDevice::Keyboard, {1, 99});
            kiln::set_input_binding(static_cast<GameInput>(i), slot, InputDevice::Controller, {3, 19});
        }
    }
}

// An input has two slots but its default list may be shorter, so a slot past the end of the list
// is expected to hold an empty InputField. With one default, slot 0 holds it and slot 1 is empty.
// This fits files written from the defaults and a device key that is absent altogether. An input
// missing from a device that is present follows another rule: slots beyond its default list keep
// their earlier value.
void expect_default_bindings(InputDevice device) {
    const auto& defaults =
        device == InputDevice::Keyboard ? kiln::default_n64_keyboard_mappings : kiln::default_n64_controller_mappings;
    for (size_t i = 0; i < kiln::get_num_inputs(); i++) {
        auto input = static_cast<GameInput>(i);
        const auto& list = defaults.get(input);
        SCOPED_TRACE(kiln::get_input_enum_name(input));
        EXPECT_EQ(kiln::get_input_binding(input, 0, device), list.size() > 0 ? list[0] : InputField{});
        EXPECT_EQ(kiln::get_input_binding(input, 1, device), list.size() > 1 ? list[1] : InputField{});
    }
}

// The in-memory counterpart of default_general_text, with the same eleven settings. The EXPECT
// checks carry on after a mismatch, so one run reports each setting that is wrong.
void expect_general_defaults() {
    EXPECT_EQ(vale::get_targeting_mode(), vale::TargetingMode::Switch);
    EXPECT_EQ(kiln::get_background_input_mode(), kiln::BackgroundInputMode::On);
    EXPECT_EQ(kiln::get_rumble_strength(), 50);
    EXPECT_EQ(kiln::get_gyro_sensitivity(), 50);
    EXPECT_EQ(kiln::get_mouse_sensitivity(), 0);
    EXPECT_EQ(kiln::get_joystick_deadzone(), 5);
    EXPECT_EQ(vale::get_autosave_mode(), vale::AutosaveMode::On);
    EXPECT_EQ(vale::get_camera_invert_mode(), vale::CameraInvertMode::InvertY);
    EXPECT_EQ(vale::get_analog_cam_mode(), vale::AnalogCamMode::Off);
    EXPECT_EQ(vale::get_analog_camera_invert_mode(), vale::CameraInvertMode::InvertNone);
    EXPECT_FALSE(vale::get_debug_mode_enabled());
}

// Matches default_sound_text, and so also what vale::reset_sound_settings gives.
void expect_sound_defaults() {
    EXPECT_EQ(vale::get_main_volume(), 100);
    EXPECT_EQ(vale::get_bgm_volume(), 100);
    EXPECT_EQ(vale::get_sfx_volume(), 100);
    EXPECT_EQ(vale::get_voice_volume(), 100);
    EXPECT_TRUE(vale::get_low_health_beeps_enabled());
}

// Covers the eleven keys of default_graphics_text, read from a single call so that the fields
// belong to one configuration.
void expect_graphics_defaults() {
    renderer::GraphicsConfig config = renderer::get_graphics_config();
    EXPECT_EQ(config.res_option, renderer::Resolution::Auto);
    EXPECT_EQ(config.wm_option, renderer::WindowMode::Windowed);
    EXPECT_EQ(config.hr_option, renderer::HUDRatioMode::Clamp16x9);
    EXPECT_EQ(config.api_option, renderer::GraphicsApi::Auto);
    EXPECT_EQ(config.ds_option, 1);
    EXPECT_EQ(config.ar_option, renderer::AspectRatio::Expand);
    EXPECT_EQ(config.msaa_option, renderer::Antialiasing::MSAA2X);
    EXPECT_EQ(config.rr_option, renderer::RefreshRate::Display);
    EXPECT_EQ(config.hpfb_option, renderer::HighPrecisionFramebuffer::Auto);
    EXPECT_EQ(config.rr_manual_value, 60);
    EXPECT_FALSE(config.developer_mode);
}

// A fresh home folder and working directory per test.
class SettingsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/sv_settings_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "work");
        // Remembered before the change, because TearDown has to return here. The tests run in an
        // empty folder since a "portable.txt" in the working directory would redirect the settings
        // to it.
        old_cwd_ = fs::current_path();
        fs::current_path(root_ / "work");
        // An absolute XDG_DATA_HOME inherited from the caller would win over HOME, so it is unset
        // to make folder_ the right answer. Unsetting it here also undoes what the application
        // folder test leaves in the environment.
        setenv("HOME", (root_ / "home").c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        // Only the path is worked out. The folder itself is left uncreated, so that the first-run
        // test can see load_config make it.
        folder_ = root_ / "home" / ".local" / "share" / "StarwatchKiln";
    }
    // The working directory lies inside root_, so it is left before the tree is removed. Owner
    // permissions are added to root_ first, and passing an error code keeps a failure there from
    // throwing and skipping the removal.
    void TearDown() override {
        fs::current_path(old_cwd_);
        std::error_code ec;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }
    // Joins the path only; nothing has to exist under the name.
    fs::path file(const char* name) const { return folder_ / name; }
    // Creates the folder when needed, as SetUp does not make it and some tests delete it between
    // cases.
    void put(const char* name, const std::string& text) {
        fs::create_directories(folder_);
        write_text(file(name), text);
    }

    fs::path root_;
    fs::path old_cwd_;
    fs::path folder_;
};

// Whether Python's json module, dumping each file's parsed contents with an indentation of 4 and
// sorted keys, gives back the file's exact text. Skipped (true) without a Python interpreter.
bool python_json_matches(const std::vector<fs::path>& paths) {
    // Prefers the system's interpreter and otherwise lets the shell search PATH. The probe then
    // runs an empty program, and a non-zero status from it means that no interpreter is usable.
    const char* python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    if (std::system((std::string(python) + " -c '' 2>/dev/null").c_str()) != 0) {
        return true;
    }
    // The shell receives the program in single quotes, so the Python code must not contain one
    // itself; the line breaks inside the quotes reach Python as they are. The first file that
    // differs ends the run with status 1, and a loop that runs to its end gives status 0.
    std::string command = std::string(python) +
                          " -c 'import json,sys\n"
                          "for p in sys.argv[1:]:\n"
                          "    t=open(p).read()\n"
                          "    sys.exit(1) if json.dumps(json.loads(t), indent=4, sort_keys=True) != t else None'";
    // Quoted for the shell, which holds as long as no path contains a single quote; the names the
    // fixture builds do not.
    for (const fs::path& path : paths) {
        command += " '" + path.string() + "'";
    }
    // std::system returns a wait status and not the exit code: exit code 1 arrives as 256 on
    // Linux. The macros unpack it, and a shell ended by a signal counts as no match.
    int status = std::system(command.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// The first load finds no folder, so it has to create it, apply the defaults over the scrambled
// values and write the four files. The second scramble and load then show that those files are
// read back without being written again.
TEST_F(SettingsFiles, FirstRunWritesTheDefaultsAndReadsThemBack) {
    scramble_everything();
    vale::load_config();
    EXPECT_EQ(vale::get_app_folder_path(), folder_);
    EXPECT_EQ(read_text(file("general.json")), default_general_text);
    EXPECT_EQ(read_text(file("graphics.json")), default_graphics_text);
    EXPECT_EQ(read_text(file("sound.json")), default_sound_text);
    auto controls = nlohmann::json::parse(read_text(file("controls.json")));
    // Each input is a list of two objects, and an unused slot is written as zeros and not left
    // out. Here A has key 44 in slot 0 and nothing in slot 1, the same pair that InputField spells
    // as {1, 44}, type first.
    EXPECT_EQ(controls["keyboard"]["A"],
              nlohmann::json::parse(R"([{"input_id": 44, "input_type": 1}, {"input_id": 0, "input_type": 0}])"));
    EXPECT_EQ(controls["controller"]["APPLY_MENU"],
              nlohmann::json::parse(R"([{"input_id": 2, "input_type": 3}, {"input_id": 6, "input_type": 3}])"));
    // Only two inputs are compared in full, so the counts catch an input dropped from either
    // device on writing.
    EXPECT_EQ(controls["keyboard"].size(), 21u);
    EXPECT_EQ(controls["controller"].size(), 21u);
    // A second JSON implementation confirms the layout, which matters most for "controls.json", as
    // no full text of it is kept above.
    EXPECT_TRUE(python_json_matches(
        {file("general.json"), file("graphics.json"), file("controls.json"), file("sound.json")}));

    scramble_everything();
    vale::load_config();
    expect_general_defaults();
    expect_graphics_defaults();
    expect_sound_defaults();
    expect_default_bindings(InputDevice::Keyboard);
    expect_default_bindings(InputDevice::Controller);
    // Writing over an existing file leaves the earlier text as ".bak", so the absence of one
    // proves that the second load only read.
    for (const char* name : {"general.json", "graphics.json", "controls.json", "sound.json"}) {
        EXPECT_FALSE(fs::exists(file(name).string() + ".bak")) << name << " was rewritten";
    }
}

// The load comes first to create the four files with default texts, so that the save has something
// to keep. Three of the files then get a changed value; the graphics settings are left alone, yet
// that file is expected to gain a backup too, because save_config writes all four.
TEST_F(SettingsFiles, SaveKeepsThePreviousTextAsBackup) {
    vale::load_config();
    kiln::set_rumble_strength(77);
    vale::set_bgm_volume(12);
    kiln::set_input_binding(GameInput::L, 1, InputDevice::Keyboard, {1, 30});
    ASSERT_TRUE(vale::save_config());
    for (const char* name : {"general.json", "graphics.json", "controls.json", "sound.json"}) {
        EXPECT_TRUE(fs::exists(file(name).string() + ".bak")) << name;
        // New text goes through a ".temp" file, which must be gone once a save has succeeded.
        EXPECT_FALSE(fs::exists(file(name).string() + ".temp")) << name;
    }
    // The backup has to hold the text from before the save, not a second copy of the new one.
    EXPECT_EQ(read_text(file("general.json.bak")), default_general_text);
    EXPECT_EQ(read_text(file("sound.json.bak")), default_sound_text);

    // Wipes the changed values from memory, so that 77, 12 and {1, 30} can only come from the
    // saved files.
    scramble_everything();
    vale::load_config();
    EXPECT_EQ(kiln::get_rumble_strength(), 77);
    EXPECT_EQ(vale::get_bgm_volume(), 12);
    EXPECT_EQ(kiln::get_input_binding(GameInput::L, 1, InputDevice::Keyboard), (InputField{1, 30}));
    // Values outside an enumeration's list are written as the list's first string.
    vale::set_camera_invert_mode(static_cast<vale::CameraInvertMode>(9));
    ASSERT_TRUE(vale::save_general_config(file("general.json")));
    EXPECT_EQ(nlohmann::json::parse(read_text(file("general.json")))["camera_invert_mode"], "InvertNone");
}

// Each row pairs a file text with the values expected after loading it. Settings that a row does
// not name must come out as their defaults and not as the scrambled values: {"rumble_strength":
// 80} gives 80 for the rumble and 5 for the dead zone, which was -1 before the load.
TEST_F(SettingsFiles, GeneralValuesTable) {
    struct Case {
        const char* text;
        int rumble;
        int deadzone;
        vale::CameraInvertMode camera;
        bool debug;
    };
    using C = vale::CameraInvertMode;
    // Numbers lose their fraction (7.9 gives 7) and booleans pass for 1 or 0, but 1 does not pass
    // for true. Enumerations have two fallbacks: a missing key gives the default InvertY, while a
    // key with an unknown name or a wrong type gives InvertNone, the first in the list. 4294967296
    // is 2 to the power of 32 and does not fit an int; it has to give the default 5, not wrap
    // round to 0.
    const Case cases[] = {
        {R"({"rumble_strength": 80})", 80, 5, C::InvertY, false},
        {R"({"joystick_deadzone": 7.9})", 50, 7, C::InvertY, false},
        {R"({"joystick_deadzone": true})", 50, 1, C::InvertY, false},
        {R"({"joystick_deadzone": false})", 50, 0, C::InvertY, false},
        {R"({"camera_invert_mode": "Sideways"})", 50, 5, C::InvertNone, false},
        {R"({"camera_invert_mode": 3})", 50, 5, C::InvertNone, false},
        {R"({"camera_invert_mode": null})", 50, 5, C::InvertNone, false},
        {R"({"camera_invert_mode": "InvertBoth", "debug_mode": true})", 50, 5, C::InvertBoth, true},
        // Keys of a type the setting cannot take count as missing.
        {R"({"rumble_strength": "high", "joystick_deadzone": null, "debug_mode": 1})", 50, 5, C::InvertY, false},
        {R"({"rumble_strength": [80], "joystick_deadzone": {"v": 3}, "debug_mode": "true"})", 50, 5, C::InvertY, false},
        {R"({"rumble_strength": 1e300, "joystick_deadzone": 4294967296})", 50, 5, C::InvertY, false},
        // Not an object: every key is missing.
        {R"([1, 2, 3])", 50, 5, C::InvertY, false},
        {R"("text")", 50, 5, C::InvertY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        put("general.json", c.text);
        scramble_everything();
        // True for the array and the bare string as well: text that parses counts as read,
        // whatever JSON type it holds.
        EXPECT_TRUE(vale::load_general_config(file("general.json")));
        EXPECT_EQ(kiln::get_rumble_strength(), c.rumble);
        EXPECT_EQ(kiln::get_joystick_deadzone(), c.deadzone);
        EXPECT_EQ(vale::get_camera_invert_mode(), c.camera);
        EXPECT_EQ(vale::get_debug_mode_enabled(), c.debug);
        // No row names these two settings, so they must be at their defaults in each case.
        EXPECT_EQ(kiln::get_gyro_sensitivity(), 50);
        EXPECT_EQ(vale::get_targeting_mode(), vale::TargetingMode::Switch);
        EXPECT_EQ(read_text(file("general.json")), c.text) << "a file that reads is not rewritten";
    }
}

// The refresh rate shows both enumeration fallbacks: a missing "rr_option" gives the default
// Display, while a present but unusable one gives Original. Names are compared with regard to
// case, so "display" is unknown and ends as Original.
TEST_F(SettingsFiles, GraphicsValuesTable) {
    struct Case {
        const char* text;
        renderer::RefreshRate rr;
        int32_t manual;
    };
    const Case cases[] = {
        {R"({"rr_option": "Display"})", renderer::RefreshRate::Display, 60},
        {R"({"rr_option": "Manual", "rr_manual_value": 144})", renderer::RefreshRate::Manual, 144},
        {R"({"rr_option": 2})", renderer::RefreshRate::Original, 60},
        {R"({"rr_option": "display"})", renderer::RefreshRate::Original, 60},
        {R"({"rr_manual_value": "fast"})", renderer::RefreshRate::Display, 60},
        {R"({})", renderer::RefreshRate::Display, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        put("graphics.json", c.text);
        scramble_everything();
        EXPECT_TRUE(vale::load_graphics_config(file("graphics.json")));
        renderer::GraphicsConfig config = renderer::get_graphics_config();
        EXPECT_EQ(config.rr_option, c.rr);
        EXPECT_EQ(config.rr_manual_value, c.manual);
        // The scramble set this field to 9 and no row names it, so 1 proves that a missing key is
        // filled from the defaults and not left as it was.
        EXPECT_EQ(config.ds_option, 1);
        EXPECT_EQ(config.msaa_option, renderer::Antialiasing::MSAA2X);
    }
}

// Hand-edited numbers the renderer cannot take are brought into range at loading, each with one
// line naming its key, and the file is written anew with the values used.
TEST_F(SettingsFiles, GraphicsNumbersOutsideTheirRangesAreClampedAndRewritten) {
    // The lines field has two uses: it is the exact stderr text expected, and when empty it says
    // that nothing was clamped and the file must stay untouched.
    struct Case {
        const char* text;
        int32_t ds;
        int32_t manual;
        const char* lines;
    };
    // Both bounds belong to the range, as 16 and 1000 in the last row pass unchanged. Each key is
    // clamped on its own, with "ds_option" reported first: -3 and 0 become 1 and 10, in two lines.
    // The message shows the integer that was read, so 1e9 is printed as 1000000000. 1e10 is past
    // the 32-bit limit of 2147483647 and therefore gives the default 60, not the upper bound 1000.
    const Case cases[] = {
        {R"({"ds_option": 0})", 1, 60, "graphics.json: \"ds_option\" 0 lies outside 1 to 16; 1 is used instead.\n"},
        {R"({"ds_option": -3, "rr_manual_value": 0})", 1, 10,
         "graphics.json: \"ds_option\" -3 lies outside 1 to 16; 1 is used instead.\n"
         "graphics.json: \"rr_manual_value\" 0 lies outside 10 to 1000; 10 is used instead.\n"},
        {R"({"ds_option": 1000000000, "rr_manual_value": -60})", 16, 10,
         "graphics.json: \"ds_option\" 1000000000 lies outside 1 to 16; 16 is used instead.\n"
         "graphics.json: \"rr_manual_value\" -60 lies outside 10 to 1000; 10 is used instead.\n"},
        {R"({"rr_manual_value": 1e9})", 1, 1000,
         "graphics.json: \"rr_manual_value\" 1000000000 lies outside 10 to 1000; 1000 is used instead.\n"},
        // Beyond a 32-bit integer the key is unusable: its default, nothing to clamp.
        {R"({"ds_option": 1e300, "rr_manual_value": 1e10})", 1, 60, ""},
        {R"({"ds_option": 16, "rr_manual_value": 1000})", 16, 1000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        put("graphics.json", c.text);
        scramble_everything();
        testing::internal::CaptureStderr();
        // Clamping is not a failed load: the file was read, so the result is still true.
        EXPECT_TRUE(vale::load_graphics_config(file("graphics.json")));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.lines);
        const renderer::GraphicsConfig config = renderer::get_graphics_config();
        EXPECT_EQ(config.ds_option, c.ds);
        EXPECT_EQ(config.rr_manual_value, c.manual);
        const std::string text = read_text(file("graphics.json"));
        // The rewritten file holds the full set of settings, so both keys are looked up even where
        // the row's text named only one. The first row names just "ds_option", and 60 is still
        // expected for the other.
        if (*c.lines != 0) {
            const nlohmann::json written = nlohmann::json::parse(text);
            EXPECT_EQ(written["ds_option"], c.ds);
            EXPECT_EQ(written["rr_manual_value"], c.manual);
        } else {
            EXPECT_EQ(text, c.text) << "a file without clamped values is not rewritten";
        }
    }
}

// Hand-edited numbers of "general.json" and "sound.json" outside the ranges their menus offer are
// brought into them at loading, each with one line naming its key, and the file is written anew.
TEST_F(SettingsFiles, GeneralAndSoundNumbersOutsideTheirRangesAreClampedAndRewritten) {
    struct Case {
        const char* name;
        const char* text;
        const char* key;
        // Reads the one setting a row is about, which lets a single loop serve both files.
        int (*get)();
        int used;
        const char* lines;
    };
    // The fraction is cut before the range is checked: -7.9 is reported as -7 and raised to 0,
    // while 100.9 becomes 100, which is in range, so there is neither a message nor a rewrite.
    // -2147483648 and 2147483647 are the ends of a 32-bit int and still usable, so they are
    // clamped to 0 and 100 and do not fall back to the default.
    const Case cases[] = {
        {"general.json", R"({"rumble_strength": 1000})", "rumble_strength", kiln::get_rumble_strength, 100,
         "general.json: \"rumble_strength\" 1000 lies outside 0 to 100; 100 is used instead.\n"},
        {"general.json", R"({"rumble_strength": -2147483648})", "rumble_strength", kiln::get_rumble_strength, 0,
         "general.json: \"rumble_strength\" -2147483648 lies outside 0 to 100; 0 is used instead.\n"},
        {"general.json", R"({"gyro_sensitivity": 101})", "gyro_sensitivity", kiln::get_gyro_sensitivity, 100,
         "general.json: \"gyro_sensitivity\" 101 lies outside 0 to 100; 100 is used instead.\n"},
        {"general.json", R"({"mouse_sensitivity": -1})", "mouse_sensitivity", kiln::get_mouse_sensitivity, 0,
         "general.json: \"mouse_sensitivity\" -1 lies outside 0 to 100; 0 is used instead.\n"},
        {"general.json", R"({"joystick_deadzone": -7.9})", "joystick_deadzone", kiln::get_joystick_deadzone, 0,
         "general.json: \"joystick_deadzone\" -7 lies outside 0 to 100; 0 is used instead.\n"},
        {"general.json", R"({"joystick_deadzone": 2147483647})", "joystick_deadzone", kiln::get_joystick_deadzone, 100,
         "general.json: \"joystick_deadzone\" 2147483647 lies outside 0 to 100; 100 is used instead.\n"},
        {"sound.json", R"({"main_volume": 1000})", "main_volume", vale::get_main_volume, 100,
         "sound.json: \"main_volume\" 1000 lies outside 0 to 100; 100 is used instead.\n"},
        {"sound.json", R"({"bgm_volume": -5})", "bgm_volume", vale::get_bgm_volume, 0,
         "sound.json: \"bgm_volume\" -5 lies outside 0 to 100; 0 is used instead.\n"},
        {"sound.json", R"({"sfx_volume": 100.9})", "sfx_volume", vale::get_sfx_volume, 100, ""},
        {"sound.json", R"({"voice_volume": 250})", "voice_volume", vale::get_voice_volume, 100,
         "sound.json: \"voice_volume\" 250 lies outside 0 to 100; 100 is used instead.\n"},
        {"general.json", R"({"rumble_strength": 0, "joystick_deadzone": 100})", "rumble_strength",
         kiln::get_rumble_strength, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        put(c.name, c.text);
        scramble_everything();
        testing::internal::CaptureStderr();
        // The file name in the row picks the loader, as each loader knows only the keys of its own
        // file.
        const bool sound = std::string(c.name) == "sound.json";
        EXPECT_TRUE(sound ? vale::load_sound_config(file(c.name)) : vale::load_general_config(file(c.name)));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.lines);
        EXPECT_EQ(c.get(), c.used);
        const std::string text = read_text(file(c.name));
        if (*c.lines != 0) {
            EXPECT_EQ(nlohmann::json::parse(text)[c.key], c.used) << "the file is written with the value used";
        } else {
            EXPECT_EQ(text, c.text) << "a file without clamped values is not rewritten";
        }
    }
}

// The menus' sliders offer the ranges the loader keeps the values in.
TEST(SettingRanges, TheMenusOfferTheLoadersRanges) {
    // Each row is matched with its range by name, and only Integer rows are compared. If a slider
    // and the loader disagreed, a value chosen in the menu could be clamped at the next start.
    for (const kilnui::SettingRow& row : kilnui::general_settings()) {
        if (row.kind == kilnui::SettingRow::Kind::Integer) {
            EXPECT_EQ(row.min, kilnui::setting_range(row.name).low) << row.name;
            EXPECT_EQ(row.max, kilnui::setting_range(row.name).high) << row.name;
        }
    }
    for (const kilnui::SettingRow& row : kilnui::sound_settings()) {
        if (row.kind == kilnui::SettingRow::Kind::Integer) {
            EXPECT_EQ(row.min, kilnui::setting_range(row.name).low) << row.name;
            EXPECT_EQ(row.max, kilnui::setting_range(row.name).high) << row.name;
        }
    }
}

// Whatever a settings file's name turns out to be, the program starts: the file is refused with
// one line naming it, its backup or the defaults are used, and the file is written anew.
TEST_F(SettingsFiles, HostileFilesAreRefusedAndReplaced) {
    for (const test_support::HostileCase& hostile : test_support::hostile_cases()) {
        SCOPED_TRACE(hostile.name);
        // Each case starts from an empty folder, so that neither the odd file nor the default text
        // written by the case before is met again.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // A kind that make_hostile_file reports as not made is passed over and does not fail the
        // test.
        if (!test_support::make_hostile_file(hostile.kind, file("sound.json"))) {
            continue;
        }
        // 40 is neither the default 100 nor the scrambled 3, so it can only have come from the
        // backup.
        put("sound.json.bak", R"({"main_volume": 40})");
        scramble_everything();
        const long long before = test_support::peak_resident_bytes();
        testing::internal::CaptureStderr();
        EXPECT_TRUE(vale::load_sound_config(file("sound.json")));
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(vale::get_main_volume(), 40);
        EXPECT_NE(printed.find(file("sound.json").string()), std::string::npos) << printed;
        // Counting line ends keeps the refusal to a single line, whatever its wording.
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        // 32ll << 20 is 33554432 bytes. The load must raise the peak by less than that, which
        // rules out taking a very large or endless file into memory.
        EXPECT_LT(test_support::peak_resident_bytes() - before, 32ll << 20);

        // Without a backup: the defaults, written in place of what was there.
        fs::remove(file("sound.json.bak"));
        // The text is not checked this time, but the capture still has to be ended so that stderr
        // is restored and the next case can start its own.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(vale::load_sound_config(file("sound.json")));
        testing::internal::GetCapturedStderr();
        expect_sound_defaults();
        // Where a folder holds the file's name, only the defaults in memory are expected, not a
        // written file.
        if (hostile.kind != test_support::Hostile::Folder) {
            EXPECT_EQ(read_text(file("sound.json")), default_sound_text);
        }
        EXPECT_FALSE(fs::exists(file("sound.json.temp")));
    }
}

// The backup must never cost the file: a ".bak" that cannot be replaced is reported once and the
// file is written all the same, without a ".temp" left behind.
TEST_F(SettingsFiles, ABackupThatCannotBeKeptDoesNotStopTheWrite) {
    put("general.json", "{");                          // damaged
    // The entry inside makes the folder non-empty, so neither renaming a file over it nor a plain
    // remove can clear the name.
    fs::create_directories(file("general.json.bak") / "inside"); // a folder where the backup goes
    scramble_everything();
    testing::internal::CaptureStderr();
    // False because the file is damaged and the name of its backup holds no readable file.
    EXPECT_FALSE(vale::load_general_config(file("general.json")));
    // The load above already wrote the defaults in place of the damaged text, and the two saves
    // below write again. All three meet the blocked backup while stderr is captured, yet the
    // report may appear only once.
    kiln::set_rumble_strength(77);
    EXPECT_TRUE(vale::save_general_config(file("general.json")));
    EXPECT_TRUE(vale::save_general_config(file("general.json")));
    const std::string printed = testing::internal::GetCapturedStderr();
    const std::string report = "Could not keep the previous \"" + file("general.json").string() + "\" as \"" +
                               file("general.json.bak").string() + "\"";
    // The second search starts one character after the first hit, so it finds only a repeat.
    const size_t first = printed.find(report);
    EXPECT_NE(first, std::string::npos) << printed;
    EXPECT_EQ(printed.find(report, first + 1), std::string::npos) << "reported once: " << printed;
    // 77 shows that the saves went through and the file does not still hold the defaults from the
    // load.
    EXPECT_EQ(nlohmann::json::parse(read_text(file("general.json")))["rumble_strength"], 77);
    EXPECT_FALSE(fs::exists(file("general.json.temp")));
    EXPECT_TRUE(fs::is_directory(file("general.json.bak")));
}

// A damaged file larger than any settings file can be is refused unread and kept as the backup
// without being copied: the backup is the same file, moved aside.
TEST_F(SettingsFiles, AHugeDamagedFileIsMovedAsideNotCopied) {
    fs::create_directories(folder_);
    std::ofstream(file("general.json")).close();
    // Growing an empty file this way sets its size to 3 GiB without writing the data, which takes
    // little disk space where the file system supports holes. The uintmax_t is needed because 3 <<
    // 30 does not fit a 32-bit int.
    fs::resize_file(file("general.json"), uintmax_t(3) << 30);
    // Taken before the load, since afterwards the name belongs to a newly written file.
    struct stat before {};
    ASSERT_EQ(::stat(file("general.json").c_str(), &before), 0);
    scramble_everything();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(vale::load_general_config(file("general.json")));
    testing::internal::GetCapturedStderr();
    expect_general_defaults();
    EXPECT_EQ(read_text(file("general.json")), default_general_text);
    struct stat backup {};
    ASSERT_EQ(::stat(file("general.json.bak").c_str(), &backup), 0);
    // The same inode on the same device means that the file was renamed, as a copy would have an
    // inode of its own. Both numbers are compared because inodes are unique only within one
    // device.
    EXPECT_EQ(backup.st_ino, before.st_ino);
    EXPECT_EQ(backup.st_dev, before.st_dev);
}

// A file that is not JSON (cut short, edited by hand, another file's bytes) is not used, and one
// line says so, naming the file: the backup's values, else the defaults, take its place.
TEST_F(SettingsFiles, ADamagedFileIsReportedWithItsName) {
    // Five ways of not being JSON: nothing at all, an object cut short, a trailing comma, bytes
    // that are not UTF-8, and plain text. Two of them contain 77, which must not get through: only
    // 31 from the backup or the default 50 is accepted.
    const char* const damaged[] = {"", "{", "{\"rumble_strength\": 77,}", "\xff\xfe{}", "rumble_strength = 77"};
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        for (const bool backup : {true, false}) {
            // Removes the backup of the first round; without this the second round would read it
            // again and never reach the defaults.
            fs::remove_all(folder_);
            put("general.json", text);
            if (backup) {
                put("general.json.bak", R"({"rumble_strength": 31})");
            }
            scramble_everything();
            testing::internal::CaptureStderr();
            // The result follows the backup: true when its values are used, false when the
            // defaults are.
            EXPECT_EQ(vale::load_general_config(file("general.json")), backup);
            const std::string printed = testing::internal::GetCapturedStderr();
            EXPECT_EQ(kiln::get_rumble_strength(), backup ? 31 : 50);
            EXPECT_NE(printed.find("\"" + file("general.json").string() + "\": not valid JSON"), std::string::npos)
                << printed;
            EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        }
    }
}

// Keys that are missing or of the wrong type keep the reset value. 20.5 is cut to 20, but 0 is not
// a boolean, so the beeps stay on. A bare null parses, so the load still returns true, with all
// values at their defaults.
TEST_F(SettingsFiles, SoundStartsFromTheResetValues) {
    struct Case {
        const char* text;
        int main;
        int bgm;
        bool beeps;
    };
    const Case cases[] = {
        {R"({})", 100, 100, true},
        {R"({"main_volume": 40, "low_health_beeps": false})", 40, 100, false},
        {R"({"main_volume": "loud", "bgm_volume": 20.5, "low_health_beeps": 0})", 100, 20, true},
        {R"(null)", 100, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        put("sound.json", c.text);
        scramble_everything();
        EXPECT_TRUE(vale::load_sound_config(file("sound.json")));
        EXPECT_EQ(vale::get_main_volume(), c.main);
        EXPECT_EQ(vale::get_bgm_volume(), c.bgm);
        EXPECT_EQ(vale::get_sfx_volume(), 100);
        EXPECT_EQ(vale::get_voice_volume(), 100);
        EXPECT_EQ(vale::get_low_health_beeps_enabled(), c.beeps);
    }
}

TEST_F(SettingsFiles, ControlsPartialDevices) {
    // The marker that scramble_everything put into each keyboard slot; finding it again means that
    // the load did not touch the slot.
    const InputField kept{1, 99};
    // A list sets as many slots as it has entries, at most two. The empty list for "A" changes
    // neither slot, the single entry for "B" sets slot 0 only, and the third entry for "Z" is
    // ignored. A zero entry is a real value, so it empties slot 1 of "Z". "R" is no list and
    // counts as missing.
    put("controls.json", R"({"keyboard": {
        "A": [],
        "B": [{"input_type": 1, "input_id": 5}],
        "Z": [{"input_type": 1, "input_id": 6}, {"input_type": 0, "input_id": 0}, {"input_type": 1, "input_id": 7}],
        "R": "nope"
    }})");
    const std::string before = read_text(file("controls.json"));
    scramble_everything();
    EXPECT_TRUE(vale::load_controls_config(file("controls.json")));
    auto kb = [](GameInput input, size_t slot) { return kiln::get_input_binding(input, slot, InputDevice::Keyboard); };
    // START is not in the file, so its default list is used by the same rule: it has one entry,
    // which goes to slot 0, and slot 1 keeps the marker. R behaves alike, with 21 as its default.
    EXPECT_EQ(kb(GameInput::START, 0), (InputField{1, 40}));
    EXPECT_EQ(kb(GameInput::START, 1), kept);
    EXPECT_EQ(kb(GameInput::A, 0), kept);
    EXPECT_EQ(kb(GameInput::A, 1), kept);
    EXPECT_EQ(kb(GameInput::B, 0), (InputField{1, 5}));
    EXPECT_EQ(kb(GameInput::B, 1), kept);
    EXPECT_EQ(kb(GameInput::Z, 0), (InputField{1, 6}));
    EXPECT_EQ(kb(GameInput::Z, 1), InputField{});
    EXPECT_EQ(kb(GameInput::R, 0), (InputField{1, 21}));
    EXPECT_EQ(kb(GameInput::R, 1), kept);
    // No "controller" key: every controller default, slot 1 included.
    expect_default_bindings(InputDevice::Controller);
    // A file with gaps is not completed on disk; the defaults fill them in memory only.
    EXPECT_EQ(read_text(file("controls.json")), before);
}

TEST_F(SettingsFiles, ControlsElementsThatAreNotBindingsCountAsMissing) {
    // One unusable element discards the whole list. The first entry of "Z" is a proper {3, 1}, but
    // because of the null after it the input falls back to its default {3, 9}. The other unusable
    // ones are a bare number, a missing field, a type given as a string, a negative type and an id
    // past 32 bits. "C_UP" is usable, with -4.7 cut to -4.
    put("controls.json", R"({"controller": {
        "A": [5],
        "B": [{"input_type": 3}],
        "Z": [{"input_type": 3, "input_id": 1}, null],
        "R": [{"input_type": "3", "input_id": 1}],
        "START": [{"input_type": -1, "input_id": 1}],
        "L": [{"input_type": 3, "input_id": 4294967296}],
        "C_UP": [{"input_type": 4, "input_id": -4.7}]
    }, "keyboard": 7})");
    scramble_everything();
    EXPECT_TRUE(vale::load_controls_config(file("controls.json")));
    auto pad = [](GameInput input, size_t slot) { return kiln::get_input_binding(input, slot, InputDevice::Controller); };
    // The controller marker from scramble_everything.
    const InputField kept{3, 19};
    struct Row {
        GameInput input;
        InputField slot0;
        InputField slot1;
    };
    // C_LEFT is not in the file and has two defaults, so both slots are set. The inputs that fall
    // back to a single default keep the marker in slot 1.
    const Row rows[] = {
        {GameInput::A, {3, 0}, kept},      {GameInput::B, {3, 2}, kept},      {GameInput::Z, {3, 9}, kept},
        {GameInput::R, {3, 10}, kept},     {GameInput::START, {3, 6}, kept},  {GameInput::L, {3, 7}, kept},
        {GameInput::C_UP, {4, -4}, kept},  {GameInput::C_LEFT, {4, -3}, {3, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(kiln::get_input_enum_name(row.input));
        EXPECT_EQ(pad(row.input, 0), row.slot0);
        EXPECT_EQ(pad(row.input, 1), row.slot1);
    }
    // A device value that is not an object: every input as if its key were missing.
    EXPECT_EQ(kiln::get_input_binding(GameInput::A, 0, InputDevice::Keyboard), (InputField{1, 44}));
    // Slot 1 keeps its marker here, whereas an absent "keyboard" key would have emptied it, as the
    // check of the controller defaults in the test before shows.
    EXPECT_EQ(kiln::get_input_binding(GameInput::A, 1, InputDevice::Keyboard), (InputField{1, 99}));
}

// Follows a damaged file through a load and a later save, with a usable backup beside it.
TEST_F(SettingsFiles, TruncatedFileFallsBackToItsBackup) {
    put("graphics.json.bak", R"({"rr_option": "Manual", "rr_manual_value": 90})");
    put("graphics.json", R"({"rr_option": "Orig)");
    scramble_everything();
    EXPECT_TRUE(vale::load_graphics_config(file("graphics.json")));
    EXPECT_EQ(renderer::get_graphics_config().rr_manual_value, 90);
    EXPECT_EQ(renderer::get_graphics_config().rr_option, renderer::RefreshRate::Manual);
    // The backup's values are taken into memory only; the load leaves the damaged text where it
    // is.
    EXPECT_EQ(read_text(file("graphics.json")), R"({"rr_option": "Orig)");

    // The save moves the damaged text over the good backup. The values are not lost, because the
    // new main file now holds them.
    ASSERT_TRUE(vale::save_graphics_config(file("graphics.json")));
    EXPECT_EQ(read_text(file("graphics.json.bak")), R"({"rr_option": "Orig)");
    EXPECT_EQ(nlohmann::json::parse(read_text(file("graphics.json")))["rr_manual_value"], 90);
}

// A folder where a settings file should be opens but cannot be read: it counts as a file that does
// not parse (the backup is read, or the defaults apply), and nothing escapes as an exception.
TEST_F(SettingsFiles, AFolderInPlaceOfTheFileFallsBackToItsBackup) {
    put("graphics.json.bak", R"({"rr_option": "Manual", "rr_manual_value": 90})");
    std::filesystem::create_directories(file("graphics.json"));
    // This one has no backup, so it covers the path to the defaults, while "graphics.json" covers
    // the path to the backup.
    std::filesystem::create_directories(file("sound.json"));
    scramble_everything();
    EXPECT_TRUE(vale::load_graphics_config(file("graphics.json")));
    EXPECT_EQ(renderer::get_graphics_config().rr_manual_value, 90);
    EXPECT_FALSE(vale::load_sound_config(file("sound.json")));
    expect_sound_defaults();
}

// Covers two ways of having no usable copy: the sound file has a backup that is empty, and the
// general file has none at all.
TEST_F(SettingsFiles, BothCopiesBadMeansDefaultsWrittenAnew) {
    put("sound.json", "{");
    put("sound.json.bak", "");
    put("general.json", "\xff\xfe");
    scramble_everything();
    EXPECT_FALSE(vale::load_sound_config(file("sound.json")));
    EXPECT_FALSE(vale::load_general_config(file("general.json")));
    expect_sound_defaults();
    expect_general_defaults();
    EXPECT_EQ(read_text(file("sound.json")), default_sound_text);
    // The damaged main text has replaced the empty backup, so the usual step of keeping the
    // previous file applies to the rewrite as well.
    EXPECT_EQ(read_text(file("sound.json.bak")), "{");
    EXPECT_EQ(read_text(file("general.json")), default_general_text);
}

// A folder under the ".temp" name cannot be opened for writing, so the save has to fail before it
// touches the file or its backup. The texts 1 and 2 differ so that a swap of the two would be
// noticed.
TEST_F(SettingsFiles, UnopenableTemporaryFileLeavesEverythingAsItWas) {
    put("sound.json", R"({"main_volume": 1})");
    put("sound.json.bak", R"({"main_volume": 2})");
    fs::create_directories(file("sound.json.temp"));
    EXPECT_FALSE(vale::save_sound_config(file("sound.json")));
    EXPECT_FALSE(vale::save_config());
    EXPECT_EQ(read_text(file("sound.json")), R"({"main_volume": 1})");
    EXPECT_EQ(read_text(file("sound.json.bak")), R"({"main_volume": 2})");
    // The clean-up after the failure must not remove what the save did not create.
    EXPECT_TRUE(fs::is_directory(file("sound.json.temp")));
}

// One file that cannot be written makes the whole save fail, whichever of the four it is, and the
// other three are still written.
TEST_F(SettingsFiles, OneUnwritableFileFailsTheWholeSave) {
    const char* names[] = {"general.json", "graphics.json", "controls.json", "sound.json"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // Files written in the round before are deleted, so that the ones present after the save
        // can only come from this round.
        for (const char* other : names) {
            fs::remove(file(other));
        }
        const fs::path temporary = file((std::string(name) + ".temp").c_str());
        // Blocks the write of this one file. In the first round it also creates the settings
        // folder above it.
        fs::create_directories(temporary);
        EXPECT_FALSE(vale::save_config());
        for (const char* other : names) {
            // Each file must exist exactly when it is not the blocked one, so the save has to go
            // on past a failure and remember it for its result.
            EXPECT_EQ(fs::exists(file(other)), std::string(other) != name) << other;
        }
        // Lifts the block, as otherwise later rounds and the final save would fail for this file
        // too.
        fs::remove(temporary);
    }
    EXPECT_TRUE(vale::save_config());
}

// The device fills up under the write: the file stays as it was, and so does the folder.
TEST_F(SettingsFiles, AFailedWriteLeavesNoTemporaryFile) {
    struct Writer {
        const char* name;
        // The four savers share this signature, which lets one table drive them.
        bool (*save)(const fs::path&);
    };
    const Writer writers[] = {
        {"general.json", vale::save_general_config},
        {"graphics.json", vale::save_graphics_config},
        {"controls.json", vale::save_controls_config},
        {"sound.json", vale::save_sound_config},
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        put(writer.name, "{}");
        // The size limit applies to a whole process, so it is set in a child; here it would also
        // stop the writes of the tests that follow.
        ChildResult result = run_in_child([&] {
            // 16 bytes are fewer than any of the four texts needs, so the write breaks off part
            // way. The exit code is turned round on purpose: 0 means that the save reported
            // failure, as it should, and 7 that it claimed success.
            limit_file_size(16);
            std::exit(writer.save(file(writer.name)) ? 7 : 0);
        });
        EXPECT_EQ(result.exit_status, 0) << "the write did not fail\n" << result.out << result.err;
        EXPECT_EQ(read_text(file(writer.name)), "{}");
        EXPECT_FALSE(fs::exists(file((std::string(writer.name) + ".temp").c_str())));
        // No backup either: the old file must not be set aside for a write that was never
        // completed.
        EXPECT_FALSE(fs::exists(file((std::string(writer.name) + ".bak").c_str())));
    }
}

// Walks through the choices from weakest to strongest: HOME, then XDG_DATA_HOME, then
// "portable.txt". Each step leaves the earlier settings in place, so it also shows which one wins.
TEST_F(SettingsFiles, ApplicationFolderChoice) {
    EXPECT_EQ(vale::get_app_folder_path(), folder_);
    // A relative path is ignored, in line with the XDG rule that these variables hold absolute
    // paths, and the choice falls back to HOME.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(vale::get_app_folder_path(), folder_);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    EXPECT_EQ(vale::get_app_folder_path(), root_ / "data" / "StarwatchKiln");
    // "portable.txt" in the working directory wins, a folder of that name too.
    fs::create_directories(root_ / "work" / "portable.txt");
    // In portable mode the working directory itself is the settings folder, with no
    // "StarwatchKiln" folder below it.
    EXPECT_EQ(vale::get_app_folder_path(), root_ / "work");
    vale::load_config();
    EXPECT_TRUE(fs::exists(root_ / "work" / "controls.json"));
}

TEST_F(SettingsFiles, UncreatableFolderMeansDefaultsAndNoSaves) {
    // A plain file takes the name of a parent folder, so the settings folder below it cannot be
    // created.
    write_text(root_ / "home" / ".local", "a file where a folder should be");
    scramble_everything();
    testing::internal::CaptureStderr();
    vale::load_config();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(".local"), std::string::npos) << err;
    // One line for the whole load, not one for each of the four files.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    expect_general_defaults();
    expect_graphics_defaults();
    expect_sound_defaults();
    expect_default_bindings(InputDevice::Keyboard);
    expect_default_bindings(InputDevice::Controller);
    // A change made meanwhile cannot be kept either: each save says so.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(vale::save_config());
    err = testing::internal::GetCapturedStderr();
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(err.rfind("[WARN] Could not create the settings folder ", 0), 0u) << err;
    EXPECT_NE(err.find("the settings are not kept"), std::string::npos) << err;
}
