/*
 * Drives a renderer application object for the OS layer, from settings to displayed screens. The
 * constructor builds that object through a factory, fills in its configuration, then runs setup,
 * and keeps the object only if setup returns 0. From then on a null application marks the context
 * invalid, and the methods that use it test for that first. The factory and hook installer are
 * process-wide pointers, so they must be registered before a context is created. Graphics tasks
 * enter through send_dl, while update_screen passes video state through register words the
 * renderer holds pointers to.
 */
#include "vale/render_context.hpp"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

#include "vale/graphics_api.hpp"
#include "vale/render_capabilities.hpp"

namespace vale::renderer {

namespace {

using UserConfig = Gleam::UserConfiguration;
namespace os = hostos::renderer;

ApplicationFactory registered_factory = nullptr;
RenderHooksInstaller render_hooks_installer = nullptr;

// Memory the renderer may read as the RSP's; zero-filled and never freed, since the renderer's
// threads may outlive any one context.
uint8_t *dmem_block() {
    // Allocated on the first call and shared by all contexts; the vector is never resized, so the
    // returned pointer stays valid.
    static std::vector<uint8_t> *block = new std::vector<uint8_t>(GleamContext::MemoryBlockSize);
    return block->data();
}

uint8_t *imem_block() {
    static std::vector<uint8_t> *block = new std::vector<uint8_t>(GleamContext::MemoryBlockSize);
    return block->data();
}

uint8_t *header_block() {
    static std::vector<uint8_t> *block = new std::vector<uint8_t>(64);
    return block->data();
}

void dummy_check_interrupts() {}

// Whether a guest range [address, address + size) lies inside a block of rdramSize bytes.
bool inside(uint32_t address, uint32_t size, uint32_t rdramSize) {
    // The sum is taken in 64 bits because 0xFFFFFFFC + 8 would wrap to 4 in 32 bits and pass. A
    // range may end exactly at rdramSize.
    return uint64_t(address) + size <= rdramSize;
}

} // namespace

void set_application_factory(ApplicationFactory factory) { registered_factory = factory; }

void set_render_hooks_installer(RenderHooksInstaller installer) { render_hooks_installer = installer; }

ApplicationFactory get_application_factory() { return registered_factory; }

// Values 1 to 3 are cast by number, so both enumerations must agree there; 0 or a stray 7 becomes
// Original.
UserConfig::AspectRatio to_gleam(os::AspectRatio ratio) {
    const int32_t value = static_cast<int32_t>(ratio);
    return (value >= 1 && value <= 3) ? static_cast<UserConfig::AspectRatio>(value) : UserConfig::AspectRatio::Original;
}

// Carried by number like the aspect ratio, but up to 4; values outside 1 to 4 turn antialiasing
// off.
UserConfig::Antialiasing to_gleam(os::Antialiasing antialiasing) {
    const int32_t value = static_cast<int32_t>(antialiasing);
    return (value >= 1 && value <= 4) ? static_cast<UserConfig::Antialiasing>(value) : UserConfig::Antialiasing::None;
}

UserConfig::RefreshRate to_gleam(os::RefreshRate rate) {
    const int32_t value = static_cast<int32_t>(rate);
    return (value >= 1 && value <= 3) ? static_cast<UserConfig::RefreshRate>(value) : UserConfig::RefreshRate::Original;
}

// Mapped case by case, except that 3 is carried over by number. An out-of-range value gives
// Standard, not Automatic.
UserConfig::InternalColorFormat to_gleam(os::HighPrecisionFramebuffer hpfb) {
    switch (static_cast<int32_t>(hpfb)) {
    case 0: return UserConfig::InternalColorFormat::Automatic;
    case 1: return UserConfig::InternalColorFormat::High;
    case 2: return UserConfig::InternalColorFormat::Standard;
    case 3: return static_cast<UserConfig::InternalColorFormat>(3);
    default: return UserConfig::InternalColorFormat::Standard;
    }
}

// Tests the counts upwards and stops at the first gap, so a level is reported only if the lower
// ones exist too: 0xF gives 3, 0x7 gives 2, and 0xB, which lacks 4x, gives 1.
int compute_max_supported_aa(uint32_t sampleCountMask) {
    if ((sampleCountMask & 0x2) == 0) {
        return 0;
    }
    if ((sampleCountMask & 0x4) == 0) {
        return 1;
    }
    return (sampleCountMask & 0x8) != 0 ? 3 : 2;
}

bool is_handled_setup_result(uint32_t result) { return result <= 4; }

// Only edits the configuration object. The caller must get it to the renderer afterwards, through
// setup at start or updateUserConfig later.
void set_application_user_config(RendererApplication &application, const os::GraphicsConfig &config) {
    UserConfig &user = application.userConfig();
    // Anything below 2, negatives included, counts as 1, so the multipliers are never zero.
    const int32_t ds = config.ds_option < 2 ? 1 : config.ds_option;
    switch (config.res_option) {
    case os::Resolution::Original:
        user.resolution = UserConfig::Resolution::Manual;
        user.resolutionMultiplier = ds;
        user.downsampleMultiplier = ds;
        break;
    // The downsampling factor is multiplied in and divided out again: with ds 2 this renders at 4x
    // and reduces by 2, leaving 2x, where Original renders at 2x and ends at 1x.
    case os::Resolution::Original2x:
        user.resolution = UserConfig::Resolution::Manual;
        user.resolutionMultiplier = 2.0 * ds;
        user.downsampleMultiplier = ds;
        break;
    // ds_option is ignored here. resolutionMultiplier keeps its old value, which
    // get_resolution_scale reads only in Manual mode.
    default:
        user.resolution = UserConfig::Resolution::WindowIntegerScale;
        user.downsampleMultiplier = 1;
        break;
    }
    switch (config.hr_option) {
    case os::HUDRatioMode::Clamp16x9:
        user.extAspectRatio = UserConfig::AspectRatio::Manual;
        user.extAspectTarget = 16.0 / 9.0;
        break;
    case os::HUDRatioMode::Full:
        user.extAspectRatio = UserConfig::AspectRatio::Expand;
        break;
    default:
        user.extAspectRatio = UserConfig::AspectRatio::Original;
        break;
    }
    user.aspectRatio = to_gleam(config.ar_option);
    user.antialiasing = to_gleam(config.msaa_option);
    user.refreshRate = to_gleam(config.rr_option);
    user.refreshRateTarget = config.rr_manual_value;
    user.internalColorFormat = to_gleam(config.hpfb_option);
}

GleamContext::GleamContext(uint8_t *rdram, os::WindowHandle window, bool developerMode, ApplicationFactory factory,
                           uint32_t rdramSize)
    : rdram(rdram), rdramSize(rdramSize) {
    if (render_hooks_installer != nullptr) {
        render_hooks_installer();
    }
    ApplicationCore core;
    core.window = window.window;
    core.layer = window.layer;
    core.header = header_block();
    core.rdram = rdram;
    core.dmem = dmem_block();
    core.imem = imem_block();
    // The renderer gets addresses inside this object, so later writes by update_screen reach it
    // without another call, and the context must stay at one address while the application lives.
    for (size_t i = 0; i < registerWords.size(); i++) {
        core.registers[i] = &registerWords[i];
    }
    core.checkInterrupts = &dummy_check_interrupts;

    ApplicationConfiguration configuration;
    configuration.appId = "gleam";
    configuration.detectDataPath = true;
    configuration.useConfigurationFile = false;

    if (factory == nullptr) {
        setup_result = 1;
        return;
    }
    // Both records are locals passed by reference, so the application must copy whatever it needs
    // beyond this constructor.
    application = factory(core, configuration);
    if (application == nullptr) {
        setup_result = 1;
        return;
    }

    const os::GraphicsConfig config = os::get_graphics_config();
    set_application_user_config(*application, config);
    application->userConfig().developerMode = developerMode;
    application->emulatorConfig().ditherPostBlendNoiseNegative = true;
    application->enhancementConfig().f3dexForceBranch = true;
    application->enhancementConfig().texturesScaleLOD = true;
    const UserConfig::GraphicsAPI api = to_gleam(config.api_option);
    // For Automatic nothing is written, so the API the application already had in its
    // configuration stands.
    if (api != UserConfig::GraphicsAPI::Automatic) {
        application->userConfig().graphicsAPI = api;
    }
    // The API the renderer resolves the setting to, for the OS layer's failure messages.
    chosen_api = to_hostos(UserConfig::resolveGraphicsAPI(application->userConfig().graphicsAPI));

    setup_result = application->setup(0);
    if (setup_result != 0) {
        if (!is_handled_setup_result(setup_result)) {
            std::fputs(UnhandledSetupResultMessage, stderr);
        }
        // Dropping the application makes valid() return false, while setup_result and chosen_api
        // remain for the failure message.
        application.reset();
        return;
    }

    application->setFullScreen(config.wm_option == os::WindowMode::Fullscreen);
    const bool sampleLocations = application->sampleLocationsSupported();
    int maxMSAA = 0;
    if (sampleLocations) {
        // A sample count must work for colour and depth together: masks 0xF and 0x7 combine to
        // 0x7, giving level 2. Without sample locations the level stays 0 whatever the masks.
        maxMSAA = compute_max_supported_aa(application->sampleCountsSupported(ColorTargetFormat) &
                                           application->sampleCountsSupported(DepthTargetFormat));
    }
    publish_capabilities(maxMSAA, sampleLocations, application->highPrecisionColor());
}

GleamContext::~GleamContext() = default;

// Returns whether the two configurations differ, not whether the change was applied: without an
// application a difference still gives true.
bool GleamContext::update_config(const os::GraphicsConfig &oldConfig, const os::GraphicsConfig &newConfig) {
    if (oldConfig == newConfig) {
        return false;
    }
    if (application == nullptr) {
        return true;
    }
    if (oldConfig.wm_option != newConfig.wm_option) {
        application->setFullScreen(newConfig.wm_option == os::WindowMode::Fullscreen);
    }
    set_application_user_config(*application, newConfig);
    application->updateUserConfig(true);
    // Runs after the user configuration is written and handed over, so the new antialiasing value
    // is already in place.
    if (oldConfig.msaa_option != newConfig.msaa_option) {
        application->updateMultisampling();
    }
    // A changed API or developer mode takes effect at the next start.
    return true;
}

void GleamContext::enable_instant_present() {
    if (application == nullptr) {
        return;
    }
    application->enhancementConfig().presentationMode = Gleam::EnhancementConfiguration::PresentationMode::PresentEarly;
    application->updateEnhancementConfig();
}

void GleamContext::send_dl(const OSTask *task) {
    if (application == nullptr || task == nullptr) {
        return;
    }
    // Keeps the low 26 bits, turning a guest address such as 0x80123456 into the offset 0x123456.
    const uint32_t text = task->ucode & AddressMask;
    const uint32_t data = task->ucode_data & AddressMask;
    const uint32_t list = task->data_ptr & AddressMask;
    // The microcode is recognised by its first bytes and the list is read a command at a time:
    // every one of them must start inside guest memory.
    const uint32_t command = 8;
    // With the default memory size a masked address always passes; the test matters for smaller
    // blocks, where 0x400000 bytes refuse a list at 0x80400000. The message prints the unmasked
    // addresses.
    if (!inside(text, command, rdramSize) || !inside(data, command, rdramSize) || !inside(list, command, rdramSize)) {
        std::fprintf(stderr,
                     "Graphics task refused: microcode 0x%08X, microcode data 0x%08X or display list 0x%08X lies "
                     "outside the 0x%X bytes of guest memory.\n",
                     task->ucode, task->ucode_data, task->data_ptr, rdramSize);
        return;
    }
    // The order matters: the microcode is loaded after the reset and before the list whose
    // commands are decoded by it.
    application->resetRSP();
    application->loadUCodeGBI(text, data, true);
    application->processDisplayLists(rdram, list, 0, true);
}

void GleamContext::update_screen(uint32_t viOrigin, const os::ViState &vi) {
    // The order here is the register order, starting one place before VI_ORIGIN: the 14 words fill
    // indices 9 to 22.
    const uint32_t words[] = {vi.status, vi.origin,  vi.width,   vi.intr,    vi.v_current_line,
                              vi.timing, vi.v_sync,  vi.h_sync,  vi.leap,    vi.h_start,
                              vi.v_start, vi.v_burst, vi.x_scale, vi.y_scale};
    static_assert(ViOriginRegister - 1 + std::size(words) == ApplicationCore::RegisterCount);
    for (size_t i = 0; i < std::size(words); i++) {
        registerWords[ViOriginRegister - 1 + i] = words[i];
    }
    // Replaces the vi.origin just copied, so it must follow the loop and precede updateScreen,
    // which reads the registers.
    registerWords[ViOriginRegister] = viOrigin;
    if (application != nullptr) {
        application->updateScreen();
    }
}

// Ends the renderer but keeps the object until the context is destroyed, so valid() still returns
// true afterwards.
void GleamContext::shutdown() {
    if (application != nullptr) {
        application->end();
    }
}

uint32_t GleamContext::get_display_framerate() {
    return application != nullptr ? application->displayRefreshRate() : 0;
}

float GleamContext::get_resolution_scale() {
    if (application == nullptr) {
        return 1.0f;
    }
    const UserConfig &user = application->userConfig();
    switch (user.resolution) {
    // Includes the supersampling factor: Original with ds 2 reports 2.
    case UserConfig::Resolution::Manual: return static_cast<float>(user.resolutionMultiplier);
    case UserConfig::Resolution::WindowIntegerScale: {
        const uint32_t height = application->swapChainHeight();
        // Rounds up to whole multiples of 240 lines: 1080 gives 5 and 720 gives 3. A height of 0
        // gives 0, which the next line raises to 1.
        const uint32_t scale = (height + 239) / 240;
        return static_cast<float>(scale < 1 ? 1 : scale);
    }
    default: return 1.0f;
    }
}

std::unique_ptr<os::RendererContext> create_render_context(uint8_t *rdram, os::WindowHandle window,
                                                           bool developerMode) {
    // The result is never null; with no factory registered it is an invalid context, so callers
    // must test valid() rather than the pointer.
    return std::make_unique<GleamContext>(rdram, window, developerMode, get_application_factory());
}

} // namespace vale::renderer
