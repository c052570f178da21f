// Callback holders, error handling, the graphics configuration and the small libultra routines.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdio>
#include <string>

#include "child_process.hpp"
#include "hostos/callbacks.hpp"
#include "hostos/error_handling.hpp"
#include "hostos/hostos.hpp"
#include "hostos/renderer.hpp"

namespace {

using hostos::renderer::GraphicsApi;

// Groups not passed here are set empty, and the tests use install({}) to drop callbacks set
// earlier in the same process.
void install(const hostos::renderer::callbacks_t& renderer, const hostos::error_handling::callbacks_t& errors = {}) {
    hostos::set_callbacks({}, renderer, {}, {}, {}, {}, errors, {});
}

} // namespace

// Neither pending text ends in a newline, so the first could still sit in the stdout buffer at
// exit; finding it in the result shows that it was flushed. The pending error and the exit message
// therefore share one line.
TEST(ErrorHandling, QuickExitFlushesAndNamesTheCaller) {
    ChildResult result = run_in_child([] {
        std::printf("pending output");
        std::fprintf(stderr, "pending error, ");
        hostos::error_handling::quick_exit("some_file.cpp", 12, "some_function", 3);
    });
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(result.out, "pending output");
    EXPECT_EQ(result.err, "pending error, Exiting with exit status '3'. Function some_function, at file some_file.cpp:12\n");
}

namespace {
// The callback receives nothing but the text, so it leaves it in a global. It is set in the child,
// which prints it for the parent to compare.
std::string shown_text;
void record_message_box(const char* text) {
    shown_text = text;
}
} // namespace

// The first call runs before any callback is installed and must still reach standard error. Only
// the second text may appear on standard output, since that is what the callback recorded.
TEST(ErrorHandling, MessageBoxWritesToStandardErrorAndTheCallback) {
    ChildResult result = run_in_child([] {
        hostos::error_handling::message_box("without a callback");
        install({}, {record_message_box});
        hostos::error_handling::message_box("with a callback");
        std::printf("%s", shown_text.c_str());
    });
    ASSERT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "without a callback\nwith a callback\n");
    EXPECT_EQ(result.out, "with a callback");
}

TEST(RenderContextHolder, MissingCreateCallbackIsFatal) {
    // The expected message names the line of the create_render_context call, so that call must
    // stay directly below this one; even a comment between them would break the test.
    constexpr int line = __LINE__ + 1;
    ChildResult result = run_in_child([] { hostos::renderer::create_render_context(nullptr, {}, false); });
    EXPECT_EQ(result.exit_status, 1);
    // The message holds the bare file name, while __FILE__ may include directories, so the path is
    // cut to its last part.
    EXPECT_EQ(result.err, "[Error] The mandatory render callback `create_render_context` was not registered\n"
                          "Exiting with exit status '1'. Function create_render_context, at file " +
                              std::filesystem::path(__FILE__).filename().string() + ":" +
                              std::to_string(line) + "\n");
}

namespace {

// A context that does no rendering. It sets chosen_api and keeps the flag it was built with, so a
// test can tell that the object it got back is the one the callback made.
class FakeContext : public hostos::renderer::RendererContext {
public:
    explicit FakeContext(bool developer_mode) : developer_mode(developer_mode) { chosen_api = GraphicsApi::Vulkan; }
    bool valid() override { return true; }
    bool update_config(const hostos::renderer::GraphicsConfig&, const hostos::renderer::GraphicsConfig&) override {
        return false;
    }
    void enable_instant_present() override {}
    void send_dl(const OSTask*) override {}
    void update_screen(uint32_t, const hostos::renderer::ViState&) override {}
    void shutdown() override {}
    uint32_t get_display_framerate() override { return 60; }
    float get_resolution_scale() override { return 1.0f; }

    bool developer_mode;
};

std::unique_ptr<hostos::renderer::RendererContext> create_fake_context(uint8_t*, hostos::renderer::WindowHandle,
                                                                       bool developer_mode) {
    return std::make_unique<FakeContext>(developer_mode);
}

// Gives names unlike the built-in ones, so a result shows which source it came from.
std::string api_display_name(GraphicsApi api) {
    return "API " + std::to_string(static_cast<int>(api));
}

} // namespace

// This runs in the test process itself, not in a child, so the callbacks are cleared at the end
// for the tests that follow. The cast is valid because create_fake_context is the callback
// installed here.
TEST(RenderContextHolder, CreatesThroughTheCallback) {
    install({create_fake_context, nullptr});
    auto context = hostos::renderer::create_render_context(nullptr, {}, true);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(static_cast<FakeContext&>(*context).developer_mode);
    EXPECT_EQ(context->get_setup_result(), 0u);
    EXPECT_EQ(context->get_chosen_api(), GraphicsApi::Vulkan);
    install({});
}

// Without a callback the built-in names apply, and the values 4 and 7 get the unknown text. With
// one installed its answer wins: Metal, value 3, becomes "API 3".
TEST(RenderContextHolder, GraphicsApiNames) {
    install({});
    const std::pair<int, const char*> names[] = {
        {0, "Auto"}, {1, "D3D12"}, {2, "Vulkan"}, {3, "Metal"}, {4, "[Unknown graphics API]"}, {7, "[Unknown graphics API]"},
    };
    for (auto [api, name] : names) {
        EXPECT_EQ(hostos::renderer::get_graphics_api_name(static_cast<GraphicsApi>(api)), name) << api;
    }
    install({nullptr, api_display_name});
    EXPECT_EQ(hostos::renderer::get_graphics_api_name(GraphicsApi::Metal), "API 3");
    install({});
}

// The first check needs a process in which no configuration was stored before, or in which it was
// put back to zero, as the last line does.
TEST(GraphicsConfig, StartsZeroedAndStoresCopies) {
    hostos::renderer::GraphicsConfig config;
    EXPECT_EQ(hostos::renderer::get_graphics_config(), config);

    config.res_option = hostos::renderer::Resolution::Auto;
    config.rr_option = hostos::renderer::RefreshRate::Manual;
    config.rr_manual_value = 120;
    hostos::renderer::set_graphics_config(config);
    config.rr_manual_value = 30; // the stored configuration is a copy
    EXPECT_EQ(hostos::renderer::get_graphics_config().rr_manual_value, 120);
    EXPECT_EQ(hostos::renderer::get_graphics_config().res_option, hostos::renderer::Resolution::Auto);
    hostos::renderer::set_graphics_config({});
}

// Addresses from 0x80000000 to 0xBFFFFFFF lose their top three bits: 0xA0000400 & 0x1FFFFFFF is
// 0x400. Others come back unchanged, and 0x7FFFFFFF and 0xC0000000 test the values just outside
// both ends of that range.
TEST(Libultra, VirtualToPhysical) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0x80000000u, 0x00000000u}, {0x80123456u, 0x00123456u}, {0xA0000400u, 0x00000400u},
        {0xBFFFFFFFu, 0x1FFFFFFFu}, {0xC0000000u, 0xC0000000u}, {0x7FFFFFFFu, 0x7FFFFFFFu},
        {0x00001234u, 0x00001234u},
    };
    for (auto [address, physical] : cases) {
        EXPECT_EQ(osVirtualToPhysical(address), physical) << std::hex << address;
    }
}
