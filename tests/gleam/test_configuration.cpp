// The user configuration file, its limits, and the renderer's data directory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "gleam_emulator_configuration.hpp"
#include "gleam_enhancement_configuration.hpp"
#include "gleam_user_configuration.hpp"
#include "gleam_user_paths.hpp"

using namespace Gleam;
using Config = UserConfiguration;

// Writes and reads back first the defaults, then a configuration with changed fields. The exact
// text is checked as well, because a round trip alone would not notice a changed key or layout.
TEST(UserConfiguration, DefaultsRoundTripThroughTheFile) {
    std::stringstream file;
    ASSERT_TRUE(ConfigurationJSON::write(Config(), file));
    // str() copies the text without moving the stream's read position, so the read below still
    // starts at the beginning of the file.
    const std::string text = file.str();

    // One member, pretty-printed with four spaces, keys in alphabetical order.
    EXPECT_EQ(text.rfind("{\n    \"configuration\": {\n        \"antialiasing\": \"None\",\n", 0), 0u) << text;
    // 16/9 rounded to a float and then widened to a double, which is why the digits part from
    // 1.7777777777... after the eighth decimal.
    EXPECT_NE(text.find("        \"aspectTarget\": 1.7777777910232544,\n"), std::string::npos);
    EXPECT_NE(text.find("        \"displayBuffering\": 0,\n"), std::string::npos);
    // Matching the closing braces along with the key shows that this is the last member and that
    // the file ends in a newline.
    EXPECT_NE(text.find("        \"upscale2D\": \"ScaledOnly\"\n    }\n}\n"), std::string::npos);

    Config read;
    // The result must equal a fresh Config, so this flag has to be replaced by what the file says.
    read.developerMode = true;
    ASSERT_TRUE(ConfigurationJSON::read(read, file));
    EXPECT_EQ(read, Config());

    Config custom;
    custom.graphicsAPI = Config::GraphicsAPI::Vulkan;
    custom.antialiasing = Config::Antialiasing::MSAA4X;
    custom.displayBuffering = Config::DisplayBuffering::Triple;
    custom.resolutionMultiplier = 3.5;
    custom.developerMode = true;
    std::stringstream customFile;
    ConfigurationJSON::write(custom, customFile);
    // The target holds the defaults from the first read, so every field changed above has to
    // arrive through the file.
    ASSERT_TRUE(ConfigurationJSON::read(read, customFile));
    EXPECT_EQ(read, custom);
}

// Each row: the file's inner object (or the whole file), then what the configuration holds after
// reading and validating it.
struct ReadCase {
    // Becomes the suffix of the generated test's name, so it must be unique and made of characters
    // GoogleTest accepts there.
    const char *name;
    std::string file;
    bool readSucceeds;
    // Edits a fresh default Config into the expected result, so a row names just the fields that
    // differ from the defaults. An empty body expects the defaults throughout. A plain function
    // pointer is enough because the lambdas capture nothing.
    void (*expect)(Config &c);
};

static std::string inner(const std::string &members) { return "{\"configuration\": {" + members + "}}"; }

static const ReadCase ReadCases[] = {
    {"D3D12", inner("\"graphicsAPI\": \"D3D12\""), true, [](Config &c) { c.graphicsAPI = Config::GraphicsAPI::Automatic; }},
    {"UnknownAPI", inner("\"graphicsAPI\": \"Glide\""), true, [](Config &c) { c.graphicsAPI = Config::GraphicsAPI::Automatic; }},
    {"VulkanKept", inner("\"graphicsAPI\": \"Vulkan\""), true, [](Config &c) { c.graphicsAPI = Config::GraphicsAPI::Vulkan; }},
    {"EnumAsNumber", inner("\"filtering\": 1, \"resolution\": \"Manual\""), true,
     [](Config &c) {
         // A number where a name is usual does not fail the read, and the member after it is still
         // applied.
         c.filtering = Config::Filtering::Nearest;
         c.resolution = Config::Resolution::Manual;
     }},
    {"DownsampleZero", inner("\"downsampleMultiplier\": 0"), true, [](Config &c) { c.downsampleMultiplier = 1; }},
    {"DownsampleAbove", inner("\"downsampleMultiplier\": 33"), true, [](Config &c) { c.downsampleMultiplier = 32; }},
    {"RefreshLow", inner("\"refreshRateTarget\": 5"), true, [](Config &c) { c.refreshRateTarget = 10; }},
    {"RefreshHigh", inner("\"refreshRateTarget\": 5000"), true, [](Config &c) { c.refreshRateTarget = 1000; }},
    {"MultiplierNegative", inner("\"resolutionMultiplier\": -1"), true, [](Config &c) { c.resolutionMultiplier = 0.0; }},
    {"MultiplierHigh", inner("\"resolutionMultiplier\": 64"), true, [](Config &c) { c.resolutionMultiplier = 32.0; }},
    {"AspectTiny", inner("\"aspectTarget\": 0.01, \"extAspectTarget\": 500"), true,
     [](Config &c) {
         // The lower limit is 0.1 rounded to a float, so the expected double is not exactly 0.1.
         // The second member checks the upper limit: 500 comes down to 100.
         c.aspectTarget = 0.10000000149011612;
         c.extAspectTarget = 100.0;
     }},
    {"BufferingHigh", inner("\"displayBuffering\": 7"), true, [](Config &c) { c.displayBuffering = Config::DisplayBuffering::Triple; }},
    {"BufferingNegative", inner("\"displayBuffering\": -3"), true, [](Config &c) { c.displayBuffering = Config::DisplayBuffering::Double; }},
    {"IntegersBeyondInt32", inner("\"displayBuffering\": 1e10, \"downsampleMultiplier\": 4294967297, \"refreshRateTarget\": 1e300"), true,
     [](Config &c) {
         // Large numbers must saturate instead of wrapping. 4294967297 is 2^32 + 1, which cut to
         // 32 bits would be 1, a legal multiplier that the limits could not catch; the expected
         // value is the maximum, 32.
         c.displayBuffering = Config::DisplayBuffering::Triple;
         c.downsampleMultiplier = 32;
         c.refreshRateTarget = 1000;
     }},
    {"IntegersFarBelow", inner("\"downsampleMultiplier\": -1e300, \"refreshRateTarget\": -4294967000"), true,
     [](Config &c) {
         // The same from below: -4294967000 cut to 32 bits would be 296, inside the refresh rate's
         // range of 10 to 1000, so wrapping would pass unnoticed by validation. The expected value
         // is the minimum, 10.
         c.downsampleMultiplier = 1;
         c.refreshRateTarget = 10;
     }},
    {"NoConfigurationMember", "{\"other\": 1}", true, [](Config &) {}},
    {"WrongType", inner("\"threePointFiltering\": \"yes\", \"developerMode\": true"), false, [](Config &) {}},
    {"IntegerAsString", inner("\"refreshRateTarget\": \"60\""), false, [](Config &) {}},
    {"EmptyFile", "", false, [](Config &) {}},
    {"ConfigurationNotAnObject", "{\"configuration\": 5}", false, [](Config &) {}},
    {"Malformed", "{\"configuration\": {", false, [](Config &) {}},
};

class ConfigurationRead : public testing::TestWithParam<ReadCase> {};

// Runs one row through read and then validate, the two steps whose combined result the row
// describes. The rows that fail to parse expect plain defaults, so a failed read must neither keep
// the old contents nor leave members applied from a partly usable file, as in the WrongType row.
TEST_P(ConfigurationRead, ReadsAndValidates) {
    const ReadCase &row = GetParam();
    std::istringstream file(row.file);
    Config read;
    // Values for the read to replace: no row expects MSAA8X, so an object left untouched fails the
    // final comparison.
    read.developerMode = true;
    read.antialiasing = Config::Antialiasing::MSAA8X;

    // Only the read is captured. A successful one must print nothing, and a failed one must report
    // a parsing error on a line of its own.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ConfigurationJSON::read(read, file), row.readSucceeds);
    const std::string message = testing::internal::GetCapturedStderr();
    if (row.readSucceeds) {
        EXPECT_EQ(message, "");
    } else {
        EXPECT_EQ(message.rfind("JSON parsing error: ", 0), 0u) << message;
        EXPECT_EQ(message.back(), '\n');
    }

    read.validate();
    // The expected object is not validated itself, so rows have to give the values as they stand
    // after validation, and the defaults must already lie within the limits.
    Config expected;
    row.expect(expected);
    EXPECT_EQ(read, expected);
}

INSTANTIATE_TEST_SUITE_P(Files, ConfigurationRead, testing::ValuesIn(ReadCases),
                         [](const testing::TestParamInfo<ReadCase> &info) { return info.param.name; });

TEST(UserConfiguration, ValidateClampsEnumsAndResetsNaN) {
    Config c;
    c.graphicsAPI = static_cast<Config::GraphicsAPI>(-4);
    c.resolution = static_cast<Config::Resolution>(9);
    c.antialiasing = static_cast<Config::Antialiasing>(7);
    c.hardwareResolve = static_cast<Config::HardwareResolve>(-1);
    // Comparisons with NaN are false, so an ordinary clamp between two limits would let it
    // through; it needs a check of its own.
    c.resolutionMultiplier = std::nan("");
    c.validate();
    EXPECT_EQ(c.graphicsAPI, Config::GraphicsAPI::Automatic);
    EXPECT_EQ(c.resolution, Config::Resolution::Manual);
    EXPECT_EQ(c.antialiasing, Config::Antialiasing::MSAA8X);
    EXPECT_EQ(c.hardwareResolve, Config::HardwareResolve::Disabled);
    EXPECT_EQ(c.resolutionMultiplier, Config().resolutionMultiplier);

    // The graphics API does not go to the nearest end like the other enums: a number too high or
    // too low becomes Automatic.
    c.graphicsAPI = static_cast<Config::GraphicsAPI>(9);
    c.validate();
    EXPECT_EQ(c.graphicsAPI, Config::GraphicsAPI::Automatic);
}

// A NaN (an inspector edit makes one from 0 times 1e999) would be written as null, which the
// next read refuses, so that every setting in the file is lost: validation gives the field its
// default, and the file then reads back as what was validated.
TEST(UserConfiguration, NaNValidatesToTheDefaultAndRoundTripsThroughTheFile) {
    struct Case {
        const char *name;
        double Config::*member;
    };
    const Case cases[] = {
        {"resolutionMultiplier", &Config::resolutionMultiplier},
        {"aspectTarget", &Config::aspectTarget},
        {"extAspectTarget", &Config::extAspectTarget},
    };
    for (const Case &c : cases) {
        Config config;
        config.resolution = Config::Resolution::Manual;
        config.aspectRatio = Config::AspectRatio::Manual;
        config.developerMode = true;
        // Each pass spoils one field through its member pointer, so a failure names the field that
        // validation missed.
        config.*c.member = std::nan("");
        config.validate();
        // NaN is unequal to everything, itself included, so this comparison also fails if the NaN
        // is still there.
        EXPECT_EQ(config.*c.member, Config().*c.member) << c.name;

        std::stringstream file;
        ASSERT_TRUE(ConfigurationJSON::write(config, file)) << c.name;
        Config read;
        // The capture starts after the ASSERT above, which would leave the test at once and the
        // capture open. The check inside is an EXPECT, so the call that ends the capture is always
        // reached.
        testing::internal::CaptureStderr();
        EXPECT_TRUE(ConfigurationJSON::read(read, file)) << c.name << ": " << file.str();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
        EXPECT_EQ(read, config) << c.name;
    }
}

namespace {

// One enum field of the configuration, read and written as its number.
struct EnumField {
    const char *name;
    // The accessors hide each field's own enum type behind int32_t, so that fields of different
    // enums can share one array and one loop.
    std::function<void(Config &, int32_t)> set;
    std::function<int32_t(const Config &)> get;
    // The number of the highest valid enumerator, which larger values are clamped to.
    int32_t last;
};

// E is deduced from both the member pointer and the last enumerator, so pairing a field with
// another enum's value does not compile. The pointer is captured by value, so the returned
// accessors stay usable after this call.
template <typename E> EnumField enumField(const char *name, E Config::*member, E last) {
    return {name, [member](Config &c, int32_t value) { c.*member = static_cast<E>(value); },
            [member](const Config &c) { return static_cast<int32_t>(c.*member); }, static_cast<int32_t>(last)};
}

} // namespace

TEST(UserConfiguration, ValidateKeepsEveryEnumWithinItsValuesUpToTheLast) {
    // A new enumerator added at the end of one of these enums has to be entered here as the last
    // one. graphicsAPI is left out because its validation also replaces values within the range,
    // such as D3D12.
    const EnumField fields[] = {
        enumField("resolution", &Config::resolution, Config::Resolution::Manual),
        enumField("antialiasing", &Config::antialiasing, Config::Antialiasing::MSAA8X),
        enumField("filtering", &Config::filtering, Config::Filtering::AntiAliasedPixelScaling),
        enumField("aspectRatio", &Config::aspectRatio, Config::AspectRatio::Manual),
        enumField("extAspectRatio", &Config::extAspectRatio, Config::AspectRatio::Manual),
        enumField("upscale2D", &Config::upscale2D, Config::Upscale2D::All),
        enumField("refreshRate", &Config::refreshRate, Config::RefreshRate::Manual),
        enumField("internalColorFormat", &Config::internalColorFormat, Config::InternalColorFormat::Automatic),
        enumField("hardwareResolve", &Config::hardwareResolve, Config::HardwareResolve::Automatic),
    };
    for (const EnumField &field : fields) {
        struct Case {
            int32_t value, validated;
        };
        // Both sides of the upper limit, a value far above it, and one below zero. The last value
        // and the one before it must stay as they are, which catches a limit set one too low.
        for (Case c : {Case{field.last, field.last}, Case{field.last - 1, field.last - 1}, Case{field.last + 1, field.last},
                       Case{1000, field.last}, Case{-1, 0}}) {
            Config config;
            field.set(config, c.value);
            config.validate();
            EXPECT_EQ(field.get(config), c.validated) << field.name << " = " << c.value;
        }
    }
}

// Writes without validating first, so the writer itself has to cope with numbers that have no
// name. The D3D12 written here would turn into Automatic once read back and validated.
TEST(UserConfiguration, OutOfRangeEnumsWriteTheFirstName) {
    Config c;
    c.graphicsAPI = static_cast<Config::GraphicsAPI>(12);
    c.internalColorFormat = static_cast<Config::InternalColorFormat>(-2);
    std::stringstream file;
    ConfigurationJSON::write(c, file);
    EXPECT_NE(file.str().find("\"graphicsAPI\": \"D3D12\""), std::string::npos);
    EXPECT_NE(file.str().find("\"internalColorFormat\": \"Standard\""), std::string::npos);
}

TEST(UserConfiguration, ApiAndSampleCounts) {
    EXPECT_EQ(Config::msaaSampleCount(Config::Antialiasing::None), 1u);
    EXPECT_EQ(Config::msaaSampleCount(Config::Antialiasing::MSAA2X), 2u);
    EXPECT_EQ(Config::msaaSampleCount(Config::Antialiasing::MSAA8X), 8u);
    // An unknown value falls back to a single sample instead of continuing the doubling, which
    // would give 1 << 7 = 128.
    EXPECT_EQ(Config::msaaSampleCount(static_cast<Config::Antialiasing>(7)), 1u);
    Config c;
    c.antialiasing = Config::Antialiasing::MSAA4X;
    EXPECT_EQ(c.msaaSampleCount(), 4u);

    EXPECT_FALSE(Config::isGraphicsAPISupported(Config::GraphicsAPI::D3D12));
    EXPECT_FALSE(Config::isGraphicsAPISupported(Config::GraphicsAPI::Metal));
    EXPECT_TRUE(Config::isGraphicsAPISupported(Config::GraphicsAPI::Vulkan));
    EXPECT_TRUE(Config::isGraphicsAPISupported(Config::GraphicsAPI::Automatic));
    // Resolving only replaces Automatic. An explicit choice passes through even when it is
    // unsupported, as D3D12 does here; replacing that is the job of validate.
    EXPECT_EQ(Config::resolveGraphicsAPI(Config::GraphicsAPI::Automatic), Config::GraphicsAPI::Vulkan);
    EXPECT_EQ(Config::resolveGraphicsAPI(Config::GraphicsAPI::D3D12), Config::GraphicsAPI::D3D12);
}

TEST(OtherConfigurations, Defaults) {
    EmulatorConfiguration emulator;
    EXPECT_TRUE(emulator.ditherPostBlendNoise);
    EXPECT_FALSE(emulator.ditherPostBlendNoiseNegative);
    EXPECT_TRUE(emulator.framebufferRenderToRAM);
    EXPECT_TRUE(emulator.framebufferCopyWithGPU);
    EnhancementConfiguration enhancement;
    EXPECT_EQ(enhancement.presentationMode, EnhancementConfiguration::PresentationMode::SkipBuffering);
    // Pins the number itself, so that inserting or reordering enumerators before this one is
    // noticed.
    EXPECT_EQ(static_cast<int>(EnhancementConfiguration::PresentationMode::PresentEarly), 2);
    EXPECT_TRUE(enhancement.framebufferReinterpretationFixULS);
    EXPECT_FALSE(enhancement.f3dexForceBranch);
    EXPECT_FALSE(enhancement.texturesScaleLOD);
}

// Gives each test an empty home directory of its own and points HOME at it. The environment
// belongs to the whole process, so these tests must not run beside other threads that use HOME.
class DataPath : public testing::Test {
protected:
    std::filesystem::path home;
    std::string savedHome;

    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directories.
        home = std::filesystem::temp_directory_path() / ("gleam_home_" + std::to_string(getpid()));
        std::filesystem::create_directories(home);
        // Copied into a string before setenv, which may invalidate the pointer getenv returned.
        // getenv gives null when HOME is unset, and a string cannot be built from that.
        savedHome = getenv("HOME") ? getenv("HOME") : "";
        setenv("HOME", home.c_str(), 1);
    }
    void TearDown() override {
        // Runs after a failed check too, and also puts HOME back for the test that unsets it.
        setenv("HOME", savedHome.c_str(), 1);
        // Removes symbolic links themselves without following them, so the dangling link one test
        // leaves behind goes as well.
        std::filesystem::remove_all(home);
    }
};

// Takes one home directory through three states: no .config, a regular file of that name, and a
// link to nothing. The entry's mere presence moves the data path below it, whatever its type.
TEST_F(DataPath, FollowsTheConfigEntry) {
    EXPECT_EQ(UserPaths::detectDataPath("gleam"), home / ".gleam");
    std::ofstream(home / ".config") << "not a directory";
    EXPECT_EQ(UserPaths::detectDataPath("gleam"), home / ".config" / ".gleam");
    // The link cannot be created while the file still holds the name.
    std::filesystem::remove(home / ".config");
    // The target is never created, so a check that follows links would report .config as absent
    // and choose home/.gleam instead.
    std::filesystem::create_symlink(home / "nowhere", home / ".config");
    EXPECT_EQ(UserPaths::detectDataPath("gleam"), home / ".config" / ".gleam");
}

TEST_F(DataPath, FallsBackToTheUserDatabase) {
    // Without HOME the directory has to come from another source, so this must precede both
    // lookups below.
    unsetenv("HOME");
    const std::filesystem::path fromDatabase = GetHomeDirectory();
    EXPECT_FALSE(fromDatabase.empty());
    const std::filesystem::path detected = UserPaths::detectDataPath("gleam");
    // The directory found is the real user's, which may or may not have a .config entry. Only the
    // beginning and the last component of the path are therefore fixed.
    EXPECT_EQ(detected.filename(), ".gleam");
    EXPECT_EQ(detected.string().rfind(fromDatabase.string(), 0), 0u);
}

TEST(UserPaths, FilesLieInTheDataDirectory) {
    UserPaths paths;
    EXPECT_TRUE(paths.isEmpty());
    // An empty directory is ignored: here the paths stay empty, and at the end of the test the
    // same call keeps those already set.
    paths.setupPaths("");
    EXPECT_TRUE(paths.configurationPath.empty());
    paths.setupPaths("/data/.gleam");
    EXPECT_FALSE(paths.isEmpty());
    EXPECT_EQ(paths.gamesPath, "/data/.gleam/games");
    EXPECT_EQ(paths.configurationPath, "/data/.gleam/gleam.json");
    EXPECT_EQ(paths.imguiPath, "/data/.gleam/gleam-imgui.ini");
    EXPECT_EQ(paths.logPath, "/data/.gleam/gleam.log");
    paths.setupPaths("");
    EXPECT_EQ(paths.logPath, "/data/.gleam/gleam.log");
}
