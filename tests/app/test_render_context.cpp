/*
 * Exercises GleamContext and the configuration helpers against a fake renderer that writes down
 * the calls made of it. The fixture passes the context a factory, which builds a
 * RecordingApplication, copies the arguments it was given and leaves a raw pointer to the new
 * object for the test. The fake answers capability and setup queries from a static Script, so a
 * test fills that in before it constructs a context. It then compares the ordered call strings,
 * and the configuration objects the context wrote into, with what it expects. The script, the
 * pointer and the OS layer's graphics config are shared between tests, and the fixture resets
 * them.
 */
#include "vale/render_context.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vale/render_capabilities.hpp"

namespace {

namespace os = hostos::renderer;
using UserConfig = Gleam::UserConfiguration;
using vale::renderer::ApplicationConfiguration;
using vale::renderer::ApplicationCore;
using vale::renderer::GleamContext;
using vale::renderer::RendererApplication;

// What the next application made by the factory is set up with.
struct Script {
    // Zero is success. The failure test uses 1, 4, 5 and 0xFFFFFFFF, each of which must leave the
    // context invalid.
    uint32_t setupResult = 0;
    bool sampleLocations = false;
    // Bit n stands for 2^n samples, so 0xF adds bit 3, which is 8 samples.
    uint32_t colorSamples = 0x7; // 1, 2 and 4 samples
    uint32_t depthSamples = 0x7;
    bool hdr = false;
    uint32_t swapChainHeight = 480;
    uint32_t refreshRate = 60;
};

// Records every call the context makes of the renderer, in order.
struct RecordingApplication : RendererApplication {
    // The fake reads this at the time of each query and keeps no copy, so a change also alters the
    // answers of an application that already exists.
    static inline Script script;
    // Not an owner: the unique_ptr returned by make is. Nothing clears this when the application
    // is destroyed, so use it only while the context that made it is alive.
    static inline RecordingApplication *last = nullptr;
    static inline ApplicationCore lastCore;
    static inline ApplicationConfiguration lastConfiguration;

    // These three are handed out by reference, so what the context writes through the accessors
    // can be read here directly.
    UserConfig user;
    Gleam::EmulatorConfiguration emulator;
    Gleam::EnhancementConfiguration enhancement;
    std::vector<std::string> calls;

    // Passed as a plain function pointer, which can carry no state of its own; that is why the
    // script and the results are static members.
    static std::unique_ptr<RendererApplication> make(const ApplicationCore &core, const ApplicationConfiguration &configuration) {
        lastCore = core;
        lastConfiguration = configuration;
        auto app = std::make_unique<RecordingApplication>();
        // Taken before the unique_ptr is handed over. Moving the owner does not move the object on
        // the heap, so the address stays good.
        last = app.get();
        return app;
    }

    uint32_t setup(uint32_t windowId) override {
        // The tests pass an empty WindowHandle and expect "setup 0".
        calls.push_back("setup " + std::to_string(windowId));
        return script.setupResult;
    }
    void end() override { calls.push_back("end"); }
    void setFullScreen(bool fullScreen) override { calls.push_back(fullScreen ? "fullscreen on" : "fullscreen off"); }
    UserConfig &userConfig() override { return user; }
    Gleam::EmulatorConfiguration &emulatorConfig() override { return emulator; }
    Gleam::EnhancementConfiguration &enhancementConfig() override { return enhancement; }
    // The flag is dropped, so a test sees that the call happened but not which value it carried.
    void updateUserConfig(bool) override { calls.push_back("user config"); }
    void updateEnhancementConfig() override { calls.push_back("enhancement config"); }
    void updateMultisampling() override { calls.push_back("multisampling"); }
    void updateScreen() override { calls.push_back("screen"); }
    void resetRSP() override { calls.push_back("reset rsp"); }
    void loadUCodeGBI(uint32_t text, uint32_t data, bool fromTask) override {
        // The longest line, "ucode FFFFFFFF FFFFFFFF 1", takes 25 characters and a terminator. %X
        // prints no prefix or leading zeros, so expected strings read like "ucode 123458 234560
        // 1".
        char line[64];
        std::snprintf(line, sizeof line, "ucode %X %X %d", text, data, fromTask);
        calls.push_back(line);
    }
    // The memory pointer is left out of the recorded line, so expected strings never depend on a
    // host address. The fake does not read through it either.
    void processDisplayLists(uint8_t *, uint32_t start, uint32_t end, bool hle) override {
        char line[64];
        std::snprintf(line, sizeof line, "lists %X %X %d", start, end, hle);
        calls.push_back(line);
    }
    bool sampleLocationsSupported() const override { return script.sampleLocations; }
    // A format other than the two target formats gets an empty mask, which
    // compute_max_supported_aa turns into level 0.
    uint32_t sampleCountsSupported(uint32_t format) const override {
        return format == vale::renderer::ColorTargetFormat ? script.colorSamples
             : format == vale::renderer::DepthTargetFormat ? script.depthSamples
                                                           : 0;
    }
    bool highPrecisionColor() const override { return script.hdr; }
    uint32_t swapChainHeight() const override { return script.swapChainHeight; }
    uint32_t displayRefreshRate() const override { return script.refreshRate; }
};

class RenderContextTest : public ::testing::Test {
protected:
    // Statics and the OS layer's config outlive a test, so without this one test's settings would
    // reach the next. Within a single test nothing is reset between contexts, so a loop must set
    // whatever its row depends on.
    void SetUp() override {
        RecordingApplication::script = Script{};
        RecordingApplication::last = nullptr;
        os::set_graphics_config(os::GraphicsConfig{});
    }
    // Leaves the default config behind for whatever runs next in the same process.
    void TearDown() override { os::set_graphics_config(os::GraphicsConfig{}); }

    // The context takes its options from the graphics config during construction, so
    // set_graphics_config and the script come first. The false is the developer mode argument; a
    // test that wants it on constructs the context itself.
    std::unique_ptr<GleamContext> make(uint32_t rdramSize = GleamContext::DefaultRdramSize) {
        return std::make_unique<GleamContext>(rdram.data(), os::WindowHandle{}, false, &RecordingApplication::make,
                                              rdramSize);
    }
    // Needs a context made earlier in the test, since SetUp leaves the pointer null. After a
    // second make it means the newer application.
    RecordingApplication &app() { return *RecordingApplication::last; }

    // Only 4 KiB, although the contexts are told of a larger block. That is enough because the
    // fake never reads guest memory; a fake that did would need a buffer as large as the size
    // passed to make.
    std::vector<uint8_t> rdram = std::vector<uint8_t>(0x1000);
};

TEST_F(RenderContextTest, ResolutionFromResolutionAndDownsampleSettings) {
    // A fixed resolution multiplies its scale by the downsample factor: Original2x with 3 gives 2
    // * 3 = 6.0 and a downsample of 3. Factors 0, 1 and -3 all count as 1, so Original2x with 0
    // gives 2.0 and 1. Auto and the out-of-range 9 both select the window-scale mode, which
    // ignores the factor 4 and sets downsample to 1.
    const struct {
        os::Resolution res;
        int32_t ds;
        UserConfig::Resolution mode;
        double multiplier;
        int32_t downsample;
    } cases[] = {
        {os::Resolution::Original, 0, UserConfig::Resolution::Manual, 1.0, 1},
        {os::Resolution::Original, 1, UserConfig::Resolution::Manual, 1.0, 1},
        {os::Resolution::Original, -3, UserConfig::Resolution::Manual, 1.0, 1},
        {os::Resolution::Original, 2, UserConfig::Resolution::Manual, 2.0, 2},
        {os::Resolution::Original2x, 3, UserConfig::Resolution::Manual, 6.0, 3},
        {os::Resolution::Original2x, 0, UserConfig::Resolution::Manual, 2.0, 1},
        {os::Resolution::Auto, 4, UserConfig::Resolution::WindowIntegerScale, 5.5, 1},
        {static_cast<os::Resolution>(9), 4, UserConfig::Resolution::WindowIntegerScale, 5.5, 1},
    };
    for (const auto &c : cases) {
        // Built directly instead of through make, so no context is involved and
        // RecordingApplication::last stays untouched.
        RecordingApplication application;
        application.user.resolutionMultiplier = 5.5; // kept by the window-scale mode
        // No row expects 7, so a downsample multiplier that was never written shows up in the
        // window-scale rows too.
        application.user.downsampleMultiplier = 7;
        os::GraphicsConfig config;
        config.res_option = c.res;
        config.ds_option = c.ds;
        vale::renderer::set_application_user_config(application, config);
        SCOPED_TRACE(testing::Message() << "res " << int(c.res) << " ds " << c.ds);
        EXPECT_EQ(application.user.resolution, c.mode);
        EXPECT_EQ(application.user.resolutionMultiplier, c.multiplier);
        EXPECT_EQ(application.user.downsampleMultiplier, c.downsample);
    }
}

TEST_F(RenderContextTest, HudRatioAspectRefreshAndColourFormat) {
    // Only Clamp16x9 writes the aspect target. The other rows expect the 1.25 set beforehand to
    // survive, and an unknown mode acts as Original.
    const struct {
        os::HUDRatioMode hr;
        UserConfig::AspectRatio ext;
        double target;
    } hud[] = {
        {os::HUDRatioMode::Clamp16x9, UserConfig::AspectRatio::Manual, 16.0 / 9.0},
        {os::HUDRatioMode::Full, UserConfig::AspectRatio::Expand, 1.25},
        {os::HUDRatioMode::Original, UserConfig::AspectRatio::Original, 1.25},
        {static_cast<os::HUDRatioMode>(5), UserConfig::AspectRatio::Original, 1.25},
    };
    for (const auto &c : hud) {
        RecordingApplication application;
        // 1.25 has an exact binary representation, so the exact comparison below is sound.
        application.user.extAspectTarget = 1.25;
        os::GraphicsConfig config;
        config.hr_option = c.hr;
        vale::renderer::set_application_user_config(application, config);
        EXPECT_EQ(application.user.extAspectRatio, c.ext) << int(c.hr);
        // Exactly the double 16/9, not the float the renderer's default is made from.
        EXPECT_EQ(application.user.extAspectTarget, c.target) << int(c.hr);
    }

    const struct {
        os::HighPrecisionFramebuffer hpfb;
        UserConfig::InternalColorFormat format;
    } formats[] = {
        {os::HighPrecisionFramebuffer::Auto, UserConfig::InternalColorFormat::Automatic},
        {os::HighPrecisionFramebuffer::On, UserConfig::InternalColorFormat::High},
        {os::HighPrecisionFramebuffer::Off, UserConfig::InternalColorFormat::Standard},
        {static_cast<os::HighPrecisionFramebuffer>(7), UserConfig::InternalColorFormat::Standard},
    };
    // An unknown value falls back to Standard, not to Automatic as one might assume from the other
    // settings.
    for (const auto &c : formats) {
        EXPECT_EQ(vale::renderer::to_gleam(c.hpfb), c.format) << int(c.hpfb);
    }

    // Named values keep their name across the two enums. Out-of-range values fall back to Original
    // for the aspect ratio and refresh rate, and to None for antialiasing.
    EXPECT_EQ(vale::renderer::to_gleam(os::AspectRatio::Expand), UserConfig::AspectRatio::Expand);
    EXPECT_EQ(vale::renderer::to_gleam(os::AspectRatio::Manual), UserConfig::AspectRatio::Manual);
    EXPECT_EQ(vale::renderer::to_gleam(static_cast<os::AspectRatio>(-1)), UserConfig::AspectRatio::Original);
    EXPECT_EQ(vale::renderer::to_gleam(os::Antialiasing::MSAA8X), UserConfig::Antialiasing::MSAA8X);
    EXPECT_EQ(vale::renderer::to_gleam(static_cast<os::Antialiasing>(5)), UserConfig::Antialiasing::None);
    EXPECT_EQ(vale::renderer::to_gleam(os::RefreshRate::Manual), UserConfig::RefreshRate::Manual);
    EXPECT_EQ(vale::renderer::to_gleam(static_cast<os::RefreshRate>(4)), UserConfig::RefreshRate::Original);

    RecordingApplication application;
    // Chosen to differ from the Vulkan requested in the config below, so an overwrite of the API
    // would be noticed.
    application.user.graphicsAPI = UserConfig::GraphicsAPI::D3D12;
    application.user.developerMode = true;
    os::GraphicsConfig config;
    config.ar_option = os::AspectRatio::Expand;
    config.msaa_option = os::Antialiasing::MSAA4X;
    config.rr_option = os::RefreshRate::Manual;
    config.rr_manual_value = 144;
    config.api_option = os::GraphicsApi::Vulkan;
    vale::renderer::set_application_user_config(application, config);
    EXPECT_EQ(application.user.aspectRatio, UserConfig::AspectRatio::Expand);
    EXPECT_EQ(application.user.antialiasing, UserConfig::Antialiasing::MSAA4X);
    EXPECT_EQ(application.user.refreshRate, UserConfig::RefreshRate::Manual);
    EXPECT_EQ(application.user.refreshRateTarget, 144);
    // The API and developer mode are the constructor's business.
    EXPECT_EQ(application.user.graphicsAPI, UserConfig::GraphicsAPI::D3D12);
    EXPECT_TRUE(application.user.developerMode);
}

TEST_F(RenderContextTest, MsaaLevelFromSampleMasks) {
    // In these rows the level counts the unbroken run of sample counts from 2 upwards. Mask 0x5
    // has 1 and 4 samples but not 2, so it gives 0; 0xB has 1, 2 and 8, stops at the missing 4 and
    // gives 1; 0xF gives 3.
    const struct {
        uint32_t mask;
        int level;
    } masks[] = {{0x1, 0}, {0x3, 1}, {0x5, 0}, {0x7, 2}, {0xB, 1}, {0xF, 3}, {0x0, 0}};
    for (const auto &c : masks) {
        EXPECT_EQ(vale::renderer::compute_max_supported_aa(c.mask), c.level) << c.mask;
    }

    const struct {
        bool locations;
        uint32_t color;
        uint32_t depth;
        int level;
    } devices[] = {
        {true, 0xF, 0x7, 2},  // the depth format limits the colour format's 8 samples
        {true, 0xF, 0xF, 3},
        {false, 0xF, 0xF, 0}, // no sample locations: no MSAA whatever the counts
        {false, 0x5, 0x5, 0}, // this machine's software device: 1 and 4 samples, no locations
    };
    // The script is filled in before make because the capabilities are taken from the renderer
    // while the context is constructed.
    for (const auto &c : devices) {
        RecordingApplication::script.sampleLocations = c.locations;
        RecordingApplication::script.colorSamples = c.color;
        RecordingApplication::script.depthSamples = c.depth;
        // High precision colour shares the locations flag, so the rows cover it both on and off
        // without a column of its own.
        RecordingApplication::script.hdr = c.locations;
        auto context = make();
        ASSERT_TRUE(context->valid());
        // These are free functions that take no context: they report process-wide state, which
        // each new context replaces with its own renderer's answers.
        EXPECT_EQ(vale::renderer::GleamMaxMSAA(), c.level);
        EXPECT_EQ(vale::renderer::GleamSamplePositionsSupported(), c.locations);
        EXPECT_EQ(vale::renderer::GleamHighPrecisionFBEnabled(), c.locations);
    }
}

TEST_F(RenderContextTest, ConstructionConfiguresTheRenderer) {
    os::GraphicsConfig config;
    config.wm_option = os::WindowMode::Fullscreen;
    config.api_option = os::GraphicsApi::Vulkan;
    config.res_option = os::Resolution::Original2x;
    os::set_graphics_config(config);
    // Constructed by hand because the fixture's make passes false where this test needs developer
    // mode on.
    auto context = std::make_unique<GleamContext>(rdram.data(), os::WindowHandle{}, true, &RecordingApplication::make);
    ASSERT_TRUE(context->valid());
    EXPECT_EQ(context->get_setup_result(), 0u);
    EXPECT_EQ(context->get_chosen_api(), os::GraphicsApi::Vulkan);
    // Comparing the whole list fixes the order, setup before the window mode, and also shows that
    // construction makes none of the update calls.
    EXPECT_EQ(app().calls, (std::vector<std::string>{"setup 0", "fullscreen on"}));
    EXPECT_EQ(app().user.graphicsAPI, UserConfig::GraphicsAPI::Vulkan);
    EXPECT_EQ(app().user.resolutionMultiplier, 2.0);
    EXPECT_TRUE(app().user.developerMode);
    EXPECT_TRUE(app().emulator.ditherPostBlendNoiseNegative);
    EXPECT_TRUE(app().enhancement.f3dexForceBranch);
    EXPECT_TRUE(app().enhancement.texturesScaleLOD);
    EXPECT_EQ(app().enhancement.presentationMode, Gleam::EnhancementConfiguration::PresentationMode::SkipBuffering);

    // The copy that make took of the core it was given, still readable after the constructor has
    // returned.
    const ApplicationCore &core = RecordingApplication::lastCore;
    EXPECT_EQ(core.rdram, rdram.data());
    ASSERT_NE(core.dmem, nullptr);
    ASSERT_NE(core.imem, nullptr);
    // Reads the block's last byte, so the memory behind dmem must span MemoryBlockSize bytes.
    EXPECT_EQ(core.dmem[GleamContext::MemoryBlockSize - 1], 0);
    // Each register pointer must lead to the word of the same index in the context's own array, so
    // that what the renderer writes through the core appears in registers().
    for (size_t i = 0; i < core.registers.size(); i++) {
        EXPECT_EQ(core.registers[i], &context->registers()[i]);
    }
    EXPECT_NE(core.checkInterrupts, nullptr);
    EXPECT_EQ(RecordingApplication::lastConfiguration.appId, "gleam");
    EXPECT_TRUE(RecordingApplication::lastConfiguration.detectDataPath);
    EXPECT_FALSE(RecordingApplication::lastConfiguration.useConfigurationFile);

    // Auto leaves the renderer to choose: Vulkan on this platform.
    os::set_graphics_config(os::GraphicsConfig{});
    // The first context is still alive, but app() now refers to this one's application. Its user
    // config keeps Automatic while get_chosen_api reports the resolved API, and the window mode
    // call is made even when fullscreen is off.
    auto automatic = make();
    EXPECT_EQ(app().user.graphicsAPI, UserConfig::GraphicsAPI::Automatic);
    EXPECT_EQ(automatic->get_chosen_api(), os::GraphicsApi::Vulkan);
    EXPECT_EQ(app().calls, (std::vector<std::string>{"setup 0", "fullscreen off"}));
}

TEST_F(RenderContextTest, FailedSetupLeavesAnInvalidContextWithItsResult) {
    // 1 and 4 lie in the handled range, which ends at 4. 5 and 0xFFFFFFFF lie beyond it and must
    // print the message.
    for (uint32_t result : {1u, 4u, 5u, 0xFFFFFFFFu}) {
        RecordingApplication::script.setupResult = result;
        // An unknown result is named on stderr, not acted on here: the OS layer ends the process.
        ::testing::internal::CaptureStderr();
        // The message is printed during construction, so the capture has to start before this line
        // and end right after it.
        auto context = make();
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, result <= 4 ? "" : vale::renderer::UnhandledSetupResultMessage) << result;
        EXPECT_FALSE(context->valid());
        EXPECT_EQ(context->get_setup_result(), result);
        EXPECT_EQ(vale::renderer::is_handled_setup_result(result), result <= 4);
        // An invalid context must return before it looks at the task, so even a null one is
        // accepted. The scale falls back to 1.0 in the same state.
        context->send_dl(nullptr);
        EXPECT_EQ(context->get_resolution_scale(), 1.0f);
    }
    EXPECT_STREQ(vale::renderer::UnhandledSetupResultMessage, "Unhandled `Gleam::Application::SetupResult` ?\n");

    // A null factory gives no application to ask for a result, and the context reports 1 itself.
    auto noRenderer = std::make_unique<GleamContext>(rdram.data(), os::WindowHandle{}, false, nullptr);
    EXPECT_FALSE(noRenderer->valid());
    EXPECT_EQ(noRenderer->get_setup_result(), 1u);
}

TEST_F(RenderContextTest, UpdateConfigAppliesOnlyWhatChanged) {
    auto context = make();
    // Drops the setup and window mode calls recorded during construction.
    app().calls.clear();
    os::GraphicsConfig old;
    EXPECT_FALSE(context->update_config(old, old));
    EXPECT_TRUE(app().calls.empty());

    // The expected lists also fix the order: a window mode change comes before the user config
    // update, a multisampling change after it. The captureless lambdas convert to the plain
    // function pointer in the row.
    const struct {
        const char *name;
        void (*change)(os::GraphicsConfig &);
        std::vector<std::string> calls;
    } cases[] = {
        {"manual rate", [](os::GraphicsConfig &c) { c.rr_manual_value = 60; }, {"user config"}},
        {"window mode", [](os::GraphicsConfig &c) { c.wm_option = os::WindowMode::Fullscreen; },
         {"fullscreen on", "user config"}},
        {"msaa", [](os::GraphicsConfig &c) { c.msaa_option = os::Antialiasing::MSAA4X; },
         {"user config", "multisampling"}},
        {"api", [](os::GraphicsConfig &c) { c.api_option = os::GraphicsApi::D3D12; }, {"user config"}},
        {"developer", [](os::GraphicsConfig &c) { c.developer_mode = true; }, {"user config"}},
    };
    for (const auto &c : cases) {
        app().calls.clear();
        // Each row changes one setting of the same old config. The result depends on the two
        // arguments and not on what earlier rows applied: the msaa row follows the fullscreen one,
        // yet expects no "fullscreen off".
        os::GraphicsConfig changed = old;
        c.change(changed);
        EXPECT_TRUE(context->update_config(old, changed)) << c.name;
        EXPECT_EQ(app().calls, c.calls) << c.name;
    }
    // Applied at the next start only.
    EXPECT_EQ(app().user.graphicsAPI, UserConfig::GraphicsAPI::Automatic);
    // The last two rows asked for another API and for developer mode. Both returned true and
    // updated the user config, yet neither value may reach it.
    EXPECT_FALSE(app().user.developerMode);

    // The manual rate row above checked only the calls; this one also checks that the target value
    // arrives.
    os::GraphicsConfig rate = old;
    rate.rr_option = os::RefreshRate::Manual;
    rate.rr_manual_value = 60;
    context->update_config(old, rate);
    EXPECT_EQ(app().user.refreshRateTarget, 60);
}

TEST_F(RenderContextTest, ResolutionScale) {
    // With Auto the scale is the swap chain height over 240, rounded up and at least 1: 721 gives
    // 4, 720 gives exactly 3, and 0 and 1 give 1. The fixed resolutions ignore the height:
    // Original2x with a factor of 3 is 6 even at 721, and Original stays 1 at 2160.
    const struct {
        os::Resolution res;
        int32_t ds;
        uint32_t height;
        float scale;
    } cases[] = {
        {os::Resolution::Auto, 0, 721, 4.0f},  {os::Resolution::Auto, 0, 720, 3.0f},
        {os::Resolution::Auto, 0, 0, 1.0f},    {os::Resolution::Auto, 0, 1, 1.0f},
        {os::Resolution::Original2x, 3, 721, 6.0f}, {os::Resolution::Original, 0, 2160, 1.0f},
    };
    for (const auto &c : cases) {
        os::GraphicsConfig config;
        config.res_option = c.res;
        config.ds_option = c.ds;
        os::set_graphics_config(config);
        RecordingApplication::script.swapChainHeight = c.height;
        auto context = make();
        EXPECT_EQ(context->get_resolution_scale(), c.scale) << int(c.res) << " " << c.height;
    }
    RecordingApplication::script.refreshRate = 75;
    auto context = make();
    // No row of the resolution table produces this mode, so it is written straight into the
    // renderer's config to reach that case.
    app().user.resolution = UserConfig::Resolution::Original;
    EXPECT_EQ(context->get_resolution_scale(), 1.0f);
    EXPECT_EQ(context->get_display_framerate(), 75u);
}

TEST_F(RenderContextTest, TasksRunWithMaskedAddresses) {
    auto context = make();
    app().calls.clear();
    OSTask task{};
    task.type = 1;
    // The mask keeps the low 26 bits, so the 0x80000000 and 0xA0000000 forms both become plain
    // offsets: 0xA0234560 turns into 0x234560.
    task.ucode = 0x80123458;
    task.ucode_data = 0xA0234560;
    task.data_ptr = 0x80345678;
    context->send_dl(&task);
    // The RSP is reset and the microcode loaded before the list runs. The trailing 1 of the ucode
    // line is fromTask; the lists line ends with an end address of 0 and hle set.
    EXPECT_EQ(app().calls, (std::vector<std::string>{"reset rsp", "ucode 123458 234560 1", "lists 345678 0 1"}));
}

TEST_F(RenderContextTest, TasksOutsideGuestMemoryAreRefused) {
    // A block of 1 MiB: addresses within the 26-bit mask but beyond its end name no memory.
    const uint32_t size = 0x100000;
    // The size is what the context checks addresses against; the fixture's buffer stays at 4 KiB,
    // which is fine as long as nothing reads the list.
    auto context = make(size);
    // A command is 8 bytes. The list at offset 0xFFFF8 ends exactly at 0x100000 and runs, while
    // one at 0xFFFFC would need four bytes past the end. 0x83FFFFF8 masks to 0x3FFFFF8, inside the
    // 26 bits but far outside the block.
    const struct {
        uint32_t ucode, data, list;
        bool runs;
    } cases[] = {
        {0x80000000, 0x80000100, 0x800FFFF8, true},  // the last command of the block
        {0x80000000, 0x80000100, 0x800FFFFC, false}, // a command cut by the end
        {0x80000000, 0x80000100, 0x80100000, false},
        {0x80000000, 0x80000100, 0x83FFFFF8, false},
        {0x80200000, 0x80000100, 0x80000000, false}, // microcode text
        {0x80000000, 0x80300000, 0x80000000, false}, // microcode data
    };
    for (const auto &c : cases) {
        app().calls.clear();
        // The type stays 0 here and the first row still runs, so send_dl does not depend on it
        // being 1.
        OSTask task{};
        task.ucode = c.ucode;
        task.ucode_data = c.data;
        task.data_ptr = c.list;
        testing::internal::CaptureStderr();
        context->send_dl(&task);
        const std::string message = testing::internal::GetCapturedStderr();
        SCOPED_TRACE(testing::Message() << std::hex << c.list);
        // A refused task must leave no call at all, not even "reset rsp", so all three addresses
        // are checked before the renderer is touched.
        EXPECT_EQ(app().calls.empty(), !c.runs);
        // Checks both ways: a refusal is reported on stderr, and a task that runs prints no such
        // message.
        EXPECT_EQ(message.find("Graphics task refused") != std::string::npos, !c.runs) << message;
    }
}

TEST_F(RenderContextTest, ScreenUpdatesAndEarlyPresent) {
    auto context = make();
    app().calls.clear();
    os::ViState vi;
    // The four fields are given distinct values, so a word stored under the wrong index would not
    // match its expectation.
    vi.status = 0x3216;
    vi.origin = 0x100280;
    vi.width = 320;
    vi.y_scale = 0x400;
    // The origin passed differs from vi.origin, 0x100280, so the check below can tell which of the
    // two was stored.
    context->update_screen(0x200280, vi);
    const auto &words = context->registers();
    EXPECT_EQ(words[9], 0x3216u);                                // VI_STATUS_REG
    EXPECT_EQ(words[GleamContext::ViOriginRegister], 0x200280u); // the origin passed wins
    EXPECT_EQ(words[11], 320u);
    EXPECT_EQ(words[22], 0x400u); // VI_Y_SCALE_REG, the last
    EXPECT_EQ(words[0], 0u);      // MI_INTR_REG is not a VI word
    EXPECT_EQ(app().calls, (std::vector<std::string>{"screen"}));

    app().calls.clear();
    context->enable_instant_present();
    // Construction had set SkipBuffering. Changing the field is not enough by itself: the renderer
    // is also told through updateEnhancementConfig.
    EXPECT_EQ(app().enhancement.presentationMode, Gleam::EnhancementConfiguration::PresentationMode::PresentEarly);
    EXPECT_EQ(app().calls, (std::vector<std::string>{"enhancement config"}));

    app().calls.clear();
    // Checked while the context still exists, so the single "end" comes from shutdown itself and
    // not from the destructor.
    context->shutdown();
    EXPECT_EQ(app().calls, (std::vector<std::string>{"end"}));
}

} // namespace
