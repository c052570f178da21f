// What the game-side render context needs of the renderer's application object, and the records
// it builds that object from. The context talks to the renderer only through this interface, so
// that the renderer's top-level object is plugged in by whoever builds it (and a recording double
// in tests).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "gleam_emulator_configuration.hpp"
#include "gleam_enhancement_configuration.hpp"
#include "gleam_user_configuration.hpp"

namespace vale::renderer {

// The guest side handed to the renderer: the window, the memory blocks and the 23 register words
// in hardware order (MI_INTR, eight DPC words, fourteen VI words).
struct ApplicationCore {
    static constexpr size_t RegisterCount = 23;

    void *window = nullptr;
    void *layer = nullptr;
    uint8_t *header = nullptr;
    uint8_t *rdram = nullptr;
    uint8_t *dmem = nullptr;
    uint8_t *imem = nullptr;
    std::array<uint32_t *, RegisterCount> registers = {};
    void (*checkInterrupts)() = nullptr;
};

struct ApplicationConfiguration {
    std::string appId;
    std::string dataPath;
    bool detectDataPath = false;
    // False: the renderer reads and writes no configuration file of its own.
    bool useConfigurationFile = false;
};

// The renderer's render formats whose sample counts decide the MSAA level.
inline constexpr uint32_t ColorTargetFormat = 20; // 8-bit RGBA
inline constexpr uint32_t DepthTargetFormat = 32; // 32-bit float depth

class RendererApplication {
public:
    virtual ~RendererApplication() = default;

    // 0 on success; 1-4 the known failures.
    virtual uint32_t setup(uint32_t windowId) = 0;
    virtual void end() = 0;
    virtual void setFullScreen(bool fullScreen) = 0;

    virtual Gleam::UserConfiguration &userConfig() = 0;
    virtual Gleam::EmulatorConfiguration &emulatorConfig() = 0;
    virtual Gleam::EnhancementConfiguration &enhancementConfig() = 0;
    // Hand the configurations to the renderer's threads.
    virtual void updateUserConfig(bool discardFramebuffers) = 0;
    virtual void updateEnhancementConfig() = 0;
    virtual void updateMultisampling() = 0;

    // Takes the screen the VI registers now name.
    virtual void updateScreen() = 0;
    virtual void resetRSP() = 0;
    virtual void loadUCodeGBI(uint32_t textAddress, uint32_t dataAddress, bool fromTask) = 0;
    virtual void processDisplayLists(uint8_t *rdram, uint32_t start, uint32_t end, bool hle) = 0;

    // The device's capabilities, valid after a successful setup.
    virtual bool sampleLocationsSupported() const = 0;
    // Bit n set: 2^n samples are supported for the format.
    virtual uint32_t sampleCountsSupported(uint32_t renderFormat) const = 0;
    // Whether setup chose the high-precision colour format.
    virtual bool highPrecisionColor() const = 0;

    virtual uint32_t swapChainHeight() const = 0;
    virtual uint32_t displayRefreshRate() const = 0;
};

using ApplicationFactory = std::unique_ptr<RendererApplication> (*)(const ApplicationCore &core,
                                                                     const ApplicationConfiguration &configuration);

// The factory render contexts build their application with. Null until the renderer registers
// one; a context made without a factory is invalid with setup result 1 (libraries missing).
void set_application_factory(ApplicationFactory factory);
ApplicationFactory get_application_factory();

} // namespace vale::renderer
