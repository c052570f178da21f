// The renderer's top-level object: owns the display-list interpreter, the per-frame state, the
// window, the GPU interface and device, the swap chain, the workers, uploaders, caches and the
// frame queues, and the resources through which the queues' threads read the configuration.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "gleam_application_window.hpp"
#include "gleam_buffer_uploader.hpp"
#include "gleam_emulator_configuration.hpp"
#include "gleam_frame_gpu_services.hpp"
#include "gleam_enhancement_configuration.hpp"
#include "gleam_interpreter.hpp"
#include "gleam_present.hpp"
#include "gleam_present_thread.hpp"
#include "gleam_raster_shader_cache.hpp"
#include "gleam_render_worker.hpp"
#include "gleam_rhi.hpp"
#include "gleam_shader_library.hpp"
#include "gleam_shared_queue_resources.hpp"
#include "gleam_state.hpp"
#include "gleam_swap_chain_drawer.hpp"
#include "gleam_texture_cache.hpp"
#include "gleam_timer.hpp"
#include "gleam_user_configuration.hpp"
#include "gleam_user_paths.hpp"
#include "gleam_vi.hpp"
#include "gleam_workload.hpp"
#include "gleam_workload_drawer.hpp"
#include "gleam_workload_thread.hpp"

namespace Gleam {

struct DeveloperTools;

struct ApplicationConfiguration {
    std::string appId = "gleam";
    std::filesystem::path dataPath;
    bool detectDataPath = true;
    bool useConfigurationFile = true;
};

// Numbers the application derives from the machine and the configuration.
struct ApplicationThreadCounts {
    uint32_t shaderCompilationThreads = 1;
    uint32_t uberShaderThreads = 1;
    uint32_t textureStreamThreads = 1;
};
ApplicationThreadCounts applicationThreadCounts(uint32_t hardwareThreads);
uint32_t swapChainTextureCount(UserConfiguration::DisplayBuffering displayBuffering);
// Two thirds of the dedicated video memory, at least 512 MiB.
uint64_t replacementPoolMaxSize(uint64_t dedicatedVideoMemory);

struct Application : ApplicationWindow::Listener {

    struct Core {
        RenderWindow window;
        uint8_t *header = nullptr;
        uint8_t *rdram = nullptr;
        uint8_t *DMEM = nullptr;
        uint8_t *IMEM = nullptr;
        uint32_t *MI_INTR_REG = nullptr;
        uint32_t *DPC_START_REG = nullptr;
        uint32_t *DPC_END_REG = nullptr;
        uint32_t *DPC_CURRENT_REG = nullptr;
        uint32_t *DPC_STATUS_REG = nullptr;
        uint32_t *DPC_CLOCK_REG = nullptr;
        uint32_t *DPC_BUFBUSY_REG = nullptr;
        uint32_t *DPC_PIPEBUSY_REG = nullptr;
        uint32_t *DPC_TMEM_REG = nullptr;
        uint32_t *VI_STATUS_REG = nullptr;
        uint32_t *VI_ORIGIN_REG = nullptr;
        uint32_t *VI_WIDTH_REG = nullptr;
        uint32_t *VI_INTR_REG = nullptr;
        uint32_t *VI_V_CURRENT_LINE_REG = nullptr;
        uint32_t *VI_TIMING_REG = nullptr;
        uint32_t *VI_V_SYNC_REG = nullptr;
        uint32_t *VI_H_SYNC_REG = nullptr;
        uint32_t *VI_LEAP_REG = nullptr;
        uint32_t *VI_H_START_REG = nullptr;
        uint32_t *VI_V_START_REG = nullptr;
        uint32_t *VI_V_BURST_REG = nullptr;
        uint32_t *VI_X_SCALE_REG = nullptr;
        uint32_t *VI_Y_SCALE_REG = nullptr;
        void (*checkInterrupts)() = nullptr;

        // The VI registers as the screen update reads them; unset registers read as 0.
        VI decodeVI() const;
    };

    enum SetupResult : uint32_t {
        Success = 0,
        LibrariesMissing = 1,
        UnsupportedGraphicsAPI = 2,
        GraphicsAPIFailed = 3,
        NoCompatibleDevice = 4,
    };

    enum class DeveloperShortcut : uint32_t { ToggleInspector, ToggleWorkloadFlag, TogglePresentFromRAM, ToggleReplacements };

    Core core;
    UserConfiguration userConfig;
    EmulatorConfiguration emulatorConfig;
    EnhancementConfiguration enhancementConfig;
    ApplicationConfiguration appConfig;
    UserConfiguration::GraphicsAPI chosenGraphicsAPI = UserConfiguration::GraphicsAPI::Automatic;
    std::atomic<bool> inspectorOpened = false;
    UserPaths userPaths;
    std::unique_ptr<Interpreter> interpreter;
    std::unique_ptr<State> state;
    std::unique_ptr<ApplicationWindow> appWindow;
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderSwapChain> swapChain;
    std::unique_ptr<RenderWorker> framebufferGraphicsWorker;
    std::array<std::unique_ptr<BufferUploader>, 3> stateUploaders;
    std::array<std::unique_ptr<BufferUploader>, 3> workloadUploaders;
    std::unique_ptr<RenderWorker> textureDirectWorker;
    std::unique_ptr<RenderWorker> textureCopyWorker;
    std::unique_ptr<RenderWorker> workloadGraphicsWorker;
    std::unique_ptr<RenderWorker> presentGraphicsWorker;
    std::unique_ptr<RasterShaderCache> rasterShaderCache;
    std::unique_ptr<TextureCache> textureCache;
    std::unique_ptr<ShaderLibrary> shaderLibrary;
    std::unique_ptr<WorkloadQueue> workloadQueue;
    // The GPU steps of the State's full sync.
    std::unique_ptr<FrameGPUServices> frameServices;
    std::unique_ptr<PresentQueue> presentQueue;
    std::unique_ptr<SharedQueueResources> sharedQueueResources;
    // The render thread and what it draws with; stopped first by end.
    std::unique_ptr<WorkloadDrawer> workloadDrawer;
    std::unique_ptr<WorkloadThread> workloadThread;
    // The "Gleam Present" thread and what it draws with.
    std::unique_ptr<SwapChainFrameDrawer> presentDrawer;
    std::unique_ptr<PresentThread> presentThread;
    uint32_t threadCount = 1;
    ProfilingTimer displayListApiTimer{120};
    ProfilingTimer updateScreenApiTimer{120};
    // The developer window's editors and what it keeps between frames (gleam_state_inspector.hpp).
    std::unique_ptr<DeveloperTools> developerTools;
    // The sample pattern setup chose.
    RenderMultisampling multisampling;
    // Read by setup: whether the render thread drops in-between frames that come late, and an
    // observer of every shown frame's image (WorkloadThread and SwapChainFrameDrawer externals);
    // tests that look at each presented frame set them.
    bool dropLateFrames = true;
    ShownImageObserver shownImageObserver;

    // `hardwareThreads` is what the machine reports; 0 counts as 1.
    Application(const Core &core, const ApplicationConfiguration &appConfig, uint32_t hardwareThreads);
    Application(const Core &core, const ApplicationConfiguration &appConfig);
    ~Application() override;
    Application(const Application &) = delete;
    Application &operator=(const Application &) = delete;

    SetupResult setup(uint32_t threadId);
    void processDisplayLists(uint8_t *rdram, uint32_t dlStart, uint32_t dlEnd, bool isHLE);
    void updateScreen();
    void updateUserConfig(bool discardFramebuffers);
    void updateEmulatorConfig();
    void updateEnhancementConfig();
    void setFullScreen(bool fullScreen);
    // After a change of the configured multisampling: once both queue threads have caught up and
    // gone idle, every shader, pipeline and target that depends on the sample count is made
    // again for the new pattern. A sample count the device cannot draw targets with is taken as
    // no antialiasing, as at setup. Nothing happens on a device without programmable sample
    // locations. Blocks the calling thread meanwhile.
    void updateMultisampling();
    // Drops every specialized raster shader once both queue threads are idle.
    void destroyShaderCache();
    bool loadConfiguration();
    bool saveConfiguration();
    static bool checkDirectoryCreated(const std::filesystem::path &path);
    bool usesWindowMessageFilter() override;
    bool sdlEventFilter(SDL_Event *event) override;
    void processDeveloperShortcut(DeveloperShortcut shortcut);
    // Stops the queues' threads and releases the GPU objects; safe after a failed setup.
    void end();

private:
    // SDL may run the event filter on any thread that queues an event. end() takes the filter out
    // of SDL first (ApplicationWindow::removeEventFilter); calls made directly, as tests make them,
    // are kept off what end() releases by this lock, which the filter holds while it runs and end()
    // while it sets `ended`.
    // Lock order of the event filter: SDL's event-filter lock, then this lock, then the present
    // queue's inspectorMutex, then the inspector's ImGui lock (gleam_event_filter_hook.hpp). The
    // present thread and the thread that builds the inspector's frames hold inspectorMutex and the
    // ImGui lock, never this one, and call no SDL function that queues an event meanwhile.
    std::mutex eventFilterMutex;
    bool ended = false;
    // Returns once the render and present threads finished what the State handed them and are idle.
    void waitForQueuesIdle();
    // Sets the antialiasing to none when the device cannot make colour (of the HDR format or the
    // standard one) and depth targets with its sample count.
    void dropUnsupportedAntialiasing(bool usesHDR);
    // Whether anything (even a dangling link) is under the configuration file's name.
    bool configurationFilePresent() const;
};

} // namespace Gleam
