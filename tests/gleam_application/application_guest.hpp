// Guest memory, the interrupt register and the VI registers of a 16-bit 320 x 240 picture at
// ImageA, and a renderer application over them: what the window tests and the application
// benchmark give the application as the console's side.
#pragma once

#include <cstdint>
#include <memory>

#include "gleam_application.hpp"

namespace Gleam::test {

struct ApplicationGuest {
    static constexpr uint32_t ImageA = 0x100000;
    static constexpr uint32_t Width = 320;
    static constexpr uint32_t Height = 240;

    uint32_t miIntr = 0;
    std::unique_ptr<uint8_t[]> rdram = std::make_unique<uint8_t[]>(0x800000);
    // The VI registers of the picture; the origin is its second row, as the VI counts it.
    uint32_t viStatus = 2, viOrigin = ImageA + Width * 2, viWidth = Width, viHStart = (108 << 16) | 748, viVStart = (37 << 16) | 511,
             viXScale = 0x200, viYScale = 0x400;

    // An application over them, not yet set up, drawing with nearest filtering on Vulkan.
    std::unique_ptr<Application> makeApplication() {
        Application::Core core;
        core.rdram = rdram.get();
        core.MI_INTR_REG = &miIntr;
        core.VI_STATUS_REG = &viStatus;
        core.VI_ORIGIN_REG = &viOrigin;
        core.VI_WIDTH_REG = &viWidth;
        core.VI_H_START_REG = &viHStart;
        core.VI_V_START_REG = &viVStart;
        core.VI_X_SCALE_REG = &viXScale;
        core.VI_Y_SCALE_REG = &viYScale;
        ApplicationConfiguration config;
        config.detectDataPath = false;
        config.useConfigurationFile = false;
        auto app = std::make_unique<Application>(core, config, 2);
        app->userConfig.graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
        app->userConfig.filtering = UserConfiguration::Filtering::Nearest;
        return app;
    }
};

} // namespace Gleam::test
