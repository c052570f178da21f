/*
 * Puts a Gleam::Application behind the RendererApplication interface. Construction translates the
 * guest-side core (window, memory, register pointers) and the configuration into the renderer's
 * own structures and hands both to the application object, to which the methods then forward.
 * Calls that reach into the renderer's state, interpreter, device, shared resources, swap chain or
 * window test that pointer first, and do nothing or answer false or 0 while it is null.
 * Registration installs a plain function as the factory, which ends in the same construction path
 * as a direct call.
 */
#include "vale/gleam_renderer_application.hpp"

#include "gleam_application.hpp"
#include "gleam_rsp.hpp"

// Last: the X11 headers behind it define macros (None, Status) the renderer's headers use as names.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

namespace vale::renderer {

namespace {

// The Vulkan surface is made for the X11 window behind the host's SDL window.
Gleam::RenderWindow render_window(void *window) {
    Gleam::RenderWindow result;
    result.window = static_cast<SDL_Window *>(window);
    // Without a host window the result goes back with its window null, and SDL is not queried.
    if (result.window == nullptr) {
        return result;
    }
    SDL_SysWMinfo info;
    // SDL reads this version to learn which structure layout the caller was compiled with, so it
    // has to be filled in before the query, which fails otherwise.
    SDL_VERSION(&info.version);
    // The X11 members of the union are meaningful only when the subsystem is X11, so both tests
    // come before the reads. If either fails, display and xWindow keep the values a new
    // Gleam::RenderWindow has.
    if (SDL_GetWindowWMInfo(result.window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        result.display = info.info.x11.display;
        result.xWindow = info.info.x11.window;
    }
    return result;
}

Gleam::Application::Core application_core(const ApplicationCore &core) {
    Gleam::Application::Core result;
    result.window = render_window(core.window);
    result.header = core.header;
    result.rdram = core.rdram;
    result.DMEM = core.dmem;
    result.IMEM = core.imem;
    // Hardware order: MI_INTR, eight DPC words, fourteen VI words.
    uint32_t **const slots[ApplicationCore::RegisterCount] = {
        &result.MI_INTR_REG,           &result.DPC_START_REG,    &result.DPC_END_REG,    &result.DPC_CURRENT_REG,
        &result.DPC_STATUS_REG,        &result.DPC_CLOCK_REG,    &result.DPC_BUFBUSY_REG, &result.DPC_PIPEBUSY_REG,
        &result.DPC_TMEM_REG,          &result.VI_STATUS_REG,    &result.VI_ORIGIN_REG,   &result.VI_WIDTH_REG,
        &result.VI_INTR_REG,           &result.VI_V_CURRENT_LINE_REG, &result.VI_TIMING_REG, &result.VI_V_SYNC_REG,
        &result.VI_H_SYNC_REG,         &result.VI_LEAP_REG,      &result.VI_H_START_REG,  &result.VI_V_START_REG,
        &result.VI_V_BURST_REG,        &result.VI_X_SCALE_REG,   &result.VI_Y_SCALE_REG,
    };
    // Each slot is the address of a pointer member, so the loop copies register pointers, not
    // register values, and both sides refer to the same words. Position alone pairs them:
    // registers[0] goes to MI_INTR_REG, registers[1] to DPC_START_REG, registers[9] to
    // VI_STATUS_REG and registers[22] to VI_Y_SCALE_REG. A change of order on one side must be
    // matched on the other.
    for (size_t i = 0; i < ApplicationCore::RegisterCount; i++) {
        *slots[i] = core.registers[i];
    }
    result.checkInterrupts = core.checkInterrupts;
    return result;
}

// Copies field by field between two separate types of the same name, so a setting added to the
// interface's type reaches the renderer only with a line here.
Gleam::ApplicationConfiguration application_configuration(const ApplicationConfiguration &configuration) {
    Gleam::ApplicationConfiguration result;
    result.appId = configuration.appId;
    result.dataPath = configuration.dataPath;
    result.detectDataPath = configuration.detectDataPath;
    result.useConfigurationFile = configuration.useConfigurationFile;
    return result;
}

class GleamRendererApplication final : public RendererApplication {
public:
    GleamRendererApplication(const ApplicationCore &core, const ApplicationConfiguration &configuration)
        : app(application_core(core), application_configuration(configuration)) {}

    uint32_t setup(uint32_t windowId) override { return app.setup(windowId); }
    void end() override { app.end(); }
    void setFullScreen(bool fullScreen) override { app.setFullScreen(fullScreen); }

    // The three configuration getters return references into the application, so a caller's edits
    // land there directly; the update calls below are separate steps.
    Gleam::UserConfiguration &userConfig() override { return app.userConfig; }
    Gleam::EmulatorConfiguration &emulatorConfig() override { return app.emulatorConfig; }
    Gleam::EnhancementConfiguration &enhancementConfig() override { return app.enhancementConfig; }
    void updateUserConfig(bool discardFramebuffers) override { app.updateUserConfig(discardFramebuffers); }
    void updateEnhancementConfig() override { app.updateEnhancementConfig(); }
    void updateMultisampling() override { app.updateMultisampling(); }

    void updateScreen() override {
        if (app.state != nullptr) {
            app.updateScreen();
        }
    }
    // Goes straight to the RSP object inside the state, hence the same null test as for a screen
    // update.
    void resetRSP() override {
        if (app.state != nullptr) {
            app.state->rsp->reset();
        }
    }
    void loadUCodeGBI(uint32_t textAddress, uint32_t dataAddress, bool fromTask) override {
        if (app.interpreter != nullptr) {
            app.interpreter->loadUCodeGBI(textAddress, dataAddress, fromTask);
        }
    }
    void processDisplayLists(uint8_t *rdram, uint32_t start, uint32_t end, bool hle) override {
        if (app.state != nullptr) {
            app.processDisplayLists(rdram, start, end, hle);
        }
    }

    bool sampleLocationsSupported() const override {
        return app.device != nullptr && app.device->getCapabilities().sampleLocations;
    }
    // The format crosses the interface as a plain number and is cast unchanged, so callers must
    // pass Gleam::RenderFormat values. With no device the answer is 0.
    uint32_t sampleCountsSupported(uint32_t renderFormat) const override {
        return app.device != nullptr ? app.device->getSampleCountsSupported(static_cast<Gleam::RenderFormat>(renderFormat)) : 0;
    }
    bool highPrecisionColor() const override {
        return app.sharedQueueResources != nullptr && app.sharedQueueResources->renderTargetManager.usesHDR;
    }

    uint32_t swapChainHeight() const override { return app.swapChain != nullptr ? app.swapChain->getHeight() : 0; }
    uint32_t displayRefreshRate() const override { return app.appWindow != nullptr ? app.appWindow->getRefreshRate() : 0; }

    // Held by value, so it lives exactly as long as this wrapper, and public so that
    // gleam_application_of can hand out its address.
    Gleam::Application app;
};

std::unique_ptr<RendererApplication> factory(const ApplicationCore &core, const ApplicationConfiguration &configuration) {
    return make_gleam_application(core, configuration);
}

} // namespace

std::unique_ptr<RendererApplication> make_gleam_application(const ApplicationCore &core,
                                                            const ApplicationConfiguration &configuration) {
    return std::make_unique<GleamRendererApplication>(core, configuration);
}

// The pointer form of dynamic_cast gives null for another implementation instead of throwing. The
// result is borrowed: it dangles once the wrapper is destroyed.
Gleam::Application *gleam_application_of(RendererApplication &application) {
    GleamRendererApplication *gleam = dynamic_cast<GleamRendererApplication *>(&application);
    return gleam != nullptr ? &gleam->app : nullptr;
}

void register_gleam_application() { set_application_factory(&factory); }

void run_renderer_main_thread_tasks() { Gleam::LinuxWindow::runMainThreadTasks(); }

} // namespace vale::renderer
