// The game-side render context: the OS layer's Gfx thread drives the renderer through it. It maps
// the OS layer's graphics settings onto the renderer's user configuration, runs the game's
// graphics tasks and publishes the renderer's capabilities (render_capabilities.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "hostos/renderer.hpp"
#include "vale/renderer_application.hpp"

namespace vale::renderer {

// Writes the renderer's resolution, HUD aspect, aspect, antialiasing, refresh rate and colour
// format settings from the OS layer's configuration. The API and developer mode are left alone.
void set_application_user_config(RendererApplication &application, const hostos::renderer::GraphicsConfig &config);

Gleam::UserConfiguration::AspectRatio to_gleam(hostos::renderer::AspectRatio ratio);
Gleam::UserConfiguration::Antialiasing to_gleam(hostos::renderer::Antialiasing antialiasing);
Gleam::UserConfiguration::RefreshRate to_gleam(hostos::renderer::RefreshRate rate);
Gleam::UserConfiguration::InternalColorFormat to_gleam(hostos::renderer::HighPrecisionFramebuffer hpfb);

// The MSAA level (0 none, 1 2x, 2 4x, 3 8x) for a mask whose bit n means 2^n samples.
int compute_max_supported_aa(uint32_t sampleCountMask);

// Setup results the OS layer has messages for: 0 success, 1 libraries missing, 2 API not usable,
// 3 API initialisation failed, 4 no compatible device.
bool is_handled_setup_result(uint32_t result);
// The message for any other result, which the context prints on standard error when its set-up
// returns it. The context never ends the process: the OS layer does, with status 1, on its own
// thread once it has seen the invalid context (and without running static destructors under the
// threads still alive).
inline constexpr const char *UnhandledSetupResultMessage = "Unhandled `Gleam::Application::SetupResult` ?\n";

class GleamContext final : public hostos::renderer::RendererContext {
public:
    // Bytes of guest memory a task's addresses may name.
    GleamContext(uint8_t *rdram, hostos::renderer::WindowHandle window, bool developerMode, ApplicationFactory factory,
                 uint32_t rdramSize = DefaultRdramSize);
    ~GleamContext() override;

    bool valid() override { return application != nullptr; }
    bool update_config(const hostos::renderer::GraphicsConfig &oldConfig,
                       const hostos::renderer::GraphicsConfig &newConfig) override;
    void enable_instant_present() override;
    // Refuses, with a message, a task whose microcode or display list lies outside guest memory.
    void send_dl(const OSTask *task) override;
    void update_screen(uint32_t viOrigin, const hostos::renderer::ViState &vi) override;
    void shutdown() override;
    uint32_t get_display_framerate() override;
    float get_resolution_scale() override;

    // The register words handed to the renderer, in hardware order.
    const std::array<uint32_t, ApplicationCore::RegisterCount> &registers() const { return registerWords; }

    static constexpr uint32_t DefaultRdramSize = 0x20000000;
    static constexpr uint32_t AddressMask = 0x3FFFFFF;
    static constexpr uint32_t MemoryBlockSize = 4096;
    // Index of VI_ORIGIN_REG among the register words.
    static constexpr size_t ViOriginRegister = 10;

private:
    std::unique_ptr<RendererApplication> application;
    uint8_t *rdram = nullptr;
    uint32_t rdramSize = 0;
    std::array<uint32_t, ApplicationCore::RegisterCount> registerWords = {};
};

// What installs the menus' render hooks (kilnui::set_render_hooks in the program). Every context
// calls it first, before its renderer exists, so that the renderer's set-up finds the hooks.
// Null: nothing is installed (the hooks registered earlier, if any, stay).
using RenderHooksInstaller = void (*)();
void set_render_hooks_installer(RenderHooksInstaller installer);

// The renderer callback of the program entry: a context on the registered application factory.
std::unique_ptr<hostos::renderer::RendererContext> create_render_context(uint8_t *rdram,
                                                                         hostos::renderer::WindowHandle window,
                                                                         bool developerMode);

} // namespace vale::renderer
