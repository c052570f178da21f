/*
 * Builds the renderer, feeds it the game's display lists and screen updates, and takes it down
 * again. setup creates the objects in order of dependency and wires the State last; after that,
 * work passes from the interpreter through the State into two queues, each served by its own
 * thread. Those threads see configuration only as copies in the shared queue resources, written
 * under configurationMutex. Rebuilding anything they draw with requires both queues to be idle
 * first. end stops the threads and then releases the objects, users before what they use, and the
 * destructor relies on it.
 */
#include "gleam_application.hpp"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <system_error>
#include <thread>

#include <SDL2/SDL.h>

#include "gleam_file_dialog.hpp"
#include "gleam_inspector.hpp"
#include "gleam_raster_shader.hpp"
#include "gleam_state_inspector.hpp"
#include "gleam_render_hooks.hpp"
#include "gleam_render_target.hpp"
#include "gleam_vulkan.hpp"
#include "hostos/input_file.hpp"
#include "hostos/output_file.hpp"

namespace Gleam {

namespace {

uint32_t readRegister(const uint32_t *reg, uint32_t mask = 0xFFFFFFFFu) { return reg == nullptr ? 0 : (*reg & mask); }

constexpr uint64_t MinimumReplacementPool = 512ull * 1024 * 1024;

// The configuration file holds a few dozen settings: far larger is not one.
constexpr uint64_t ConfigurationFileMaxSize = 1024 * 1024;

} // namespace

// Each value is raised to a floor before the arithmetic, so no count falls below 1 and the
// unsigned subtraction cannot wrap. With 8 hardware threads the counts are 4, 6 and 2; with 1 they
// are 1, 1 and 1.
ApplicationThreadCounts applicationThreadCounts(uint32_t hardwareThreads) {
    const uint32_t v = std::max<uint32_t>(hardwareThreads, 1);
    ApplicationThreadCounts counts;
    counts.shaderCompilationThreads = std::max<uint32_t>(v, 2) / 2;
    counts.uberShaderThreads = std::max<uint32_t>(v, 3) - 2;
    counts.textureStreamThreads = std::max<uint32_t>(v, 4) / 4;
    return counts;
}

uint32_t swapChainTextureCount(UserConfiguration::DisplayBuffering displayBuffering) {
    return displayBuffering == UserConfiguration::DisplayBuffering::Triple ? 3 : 2;
}

uint64_t replacementPoolMaxSize(uint64_t dedicatedVideoMemory) {
    // Multiplying before dividing leaves just one rounding. The floor decides up to 768 MiB of
    // video memory: 600 MiB would give 400 MiB and so yields 512 MiB, while 6 GiB gives 4 GiB.
    const uint64_t twoThirds = (2 * dedicatedVideoMemory) / 3;
    return twoThirds > MinimumReplacementPool ? twoThirds : MinimumReplacementPool;
}

VI Application::Core::decodeVI() const {
    VI vi;
    vi.STATUS = readRegister(VI_STATUS_REG);
    // A mask drops the bits outside the field before the value reaches the VI: a width register
    // holding 0x1140 reads as 0x140, or 320. Registers read without a mask pass on the whole word.
    vi.ORIGIN = readRegister(VI_ORIGIN_REG, 0xFFFFFF);
    vi.WIDTH = readRegister(VI_WIDTH_REG, 0xFFF);
    vi.V_INTR = readRegister(VI_INTR_REG, 0x3FF);
    vi.V_CURRENT = readRegister(VI_V_CURRENT_LINE_REG, 0x3FF);
    vi.BURST = readRegister(VI_TIMING_REG);
    vi.V_SYNC = readRegister(VI_V_SYNC_REG, 0x3FF);
    vi.H_SYNC = readRegister(VI_H_SYNC_REG);
    vi.LEAP = readRegister(VI_LEAP_REG);
    vi.H_START = readRegister(VI_H_START_REG);
    vi.V_START = readRegister(VI_V_START_REG);
    vi.V_BURST = readRegister(VI_V_BURST_REG);
    vi.X_SCALE = readRegister(VI_X_SCALE_REG);
    vi.Y_SCALE = readRegister(VI_Y_SCALE_REG);
    return vi;
}

Application::Application(const Core &core, const ApplicationConfiguration &appConfig)
    : Application(core, appConfig, std::thread::hardware_concurrency()) {}

Application::Application(const Core &core, const ApplicationConfiguration &appConfig, uint32_t hardwareThreads)
    : core(core), appConfig(appConfig), developerTools(std::make_unique<DeveloperTools>()) {
    threadCount = std::max<uint32_t>(hardwareThreads, 1);
    FileDialog::initialize();
    // The parameter has the same name as the member and is const, so `this->` is what makes the
    // detected path land in the stored copy that later calls read.
    if (this->appConfig.detectDataPath) {
        this->appConfig.dataPath = UserPaths::detectDataPath(this->appConfig.appId);
    }
    userPaths.setupPaths(this->appConfig.dataPath);
    if (!userPaths.isEmpty()) {
        // The result is ignored here because saveConfiguration checks the directory again before
        // it writes.
        checkDirectoryCreated(userPaths.dataPath);
    }
}

Application::~Application() {
    // end() does nothing on a second call, so an explicit end() before destruction is fine. The
    // window goes after it because the swap chain, released in end(), was made from the window's
    // handle. The interpreter goes last since the State holds a pointer to it.
    end();
    appWindow.reset();
    state.reset();
    interpreter.reset();
}

Application::SetupResult Application::setup(uint32_t threadId) {
    // A file that is there but does not read as a configuration (a typo, a comment, a value of
    // the wrong kind) stays as the user left it, to be mended; only a missing one is made, with
    // the configuration in use.
    if (!loadConfiguration() && !configurationFilePresent()) {
        saveConfiguration();
    }

    interpreter = std::make_unique<Interpreter>();
    // The State exists from here on but receives its GPU objects in state->setup at the very end.
    // A failure return in between leaves it constructed but not set up, along with whatever else
    // was made; end() releases those.
    state = std::make_unique<State>(core.rdram, core.MI_INTR_REG, core.checkInterrupts);
    interpreter->setup(state.get());

    appWindow = std::make_unique<ApplicationWindow>();
    // Without a host window the renderer opens one of its own.
    if (core.window.window != nullptr) {
        appWindow->setup(core.window, this, threadId);
    } else {
        appWindow->setup("Gleam", this);
    }
    appWindow->detectRefreshRate();

    // Turns the configured choice into a concrete one, which the drawers, the State and the
    // inspector are later given. Vulkan is the one case that goes on; the others return before any
    // device is made.
    chosenGraphicsAPI = UserConfiguration::resolveGraphicsAPI(userConfig.graphicsAPI);
    switch (chosenGraphicsAPI) {
    case UserConfiguration::GraphicsAPI::Vulkan:
        renderInterface = CreateVulkanInterface();
        break;
    case UserConfiguration::GraphicsAPI::D3D12:
        std::fprintf(stderr, "D3D12 is not supported on this platform. Please select a different Graphics API.\n");
        return UnsupportedGraphicsAPI;
    case UserConfiguration::GraphicsAPI::Metal:
        std::fprintf(stderr, "Metal is not supported on this platform. Please select a different Graphics API.\n");
        return UnsupportedGraphicsAPI;
    default:
        std::fprintf(stderr, "Unknown Graphics API specified in configuration.\n");
        return UnsupportedGraphicsAPI;
    }

    if (renderInterface == nullptr) {
        std::fprintf(stderr, "Unable to initialize graphics API.\n");
        return GraphicsAPIFailed;
    }
    device = renderInterface->createDevice();
    if (device == nullptr) {
        std::fprintf(stderr, "Unable to find compatible graphics device.\n");
        return NoCompatibleDevice;
    }

    const bool usesHardwareResolve = userConfig.hardwareResolve != UserConfiguration::HardwareResolve::Disabled;
    bool usesHDR = false;
    switch (userConfig.internalColorFormat) {
    case UserConfiguration::InternalColorFormat::High:
        usesHDR = true;
        break;
    case UserConfiguration::InternalColorFormat::Automatic:
        // Automatic leaves the choice to the device's capabilities, which is why the format is
        // settled after the device is created.
        usesHDR = device->getCapabilities().preferHDR;
        break;
    default:
        break;
    }

    // May change userConfig.antialiasing, so it has to run before the sample pattern is generated
    // from that setting and before userConfig is copied into the shared resources.
    dropUnsupportedAntialiasing(usesHDR);
    multisampling = RasterShader::generateMultisamplingPattern(userConfig.msaaSampleCount(), device->getCapabilities().sampleLocations);

    // As soon as the library's flags and sample pattern are known, its pipelines are made in the
    // background, on as many threads as the uber shader's, while the rest is set up and the game
    // starts; each pass's first use waits for that pass alone.
    const ApplicationThreadCounts threads = applicationThreadCounts(threadCount);
    shaderLibrary = std::make_unique<ShaderLibrary>(usesHDR, usesHardwareResolve, threads.uberShaderThreads);
    shaderLibrary->setupInBackground(renderInterface.get(), device.get(), multisampling);

    // The hook gets a live interface and device. No return lies between the device check and this
    // call, so in end() an existing device means this point was passed.
    if (RenderHookInit init = GetRenderHookInit()) {
        init(renderInterface.get(), device.get());
    }

    for (auto &uploader : stateUploaders) uploader = std::make_unique<BufferUploader>(device.get());
    for (auto &uploader : workloadUploaders) uploader = std::make_unique<BufferUploader>(device.get());

    framebufferGraphicsWorker = std::make_unique<RenderWorker>(device.get(), "Framebuffer Graphics", RenderCommandListType::DIRECT);
    textureDirectWorker = std::make_unique<RenderWorker>(device.get(), "Texture Direct", RenderCommandListType::DIRECT);
    textureCopyWorker = std::make_unique<RenderWorker>(device.get(), "Texture Copy", RenderCommandListType::COPY);
    workloadGraphicsWorker = std::make_unique<RenderWorker>(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
    presentGraphicsWorker = std::make_unique<RenderWorker>(device.get(), "Present Graphics", RenderCommandListType::DIRECT);

    // The swap chain comes from the present worker's command queue, so end() releases it before
    // that worker.
    swapChain = presentGraphicsWorker->commandQueue->createSwapChain(appWindow->windowHandle, swapChainTextureCount(userConfig.displayBuffering),
                                                                     RenderFormat::B8G8R8A8_UNORM);
    // Nothing could be shown (the window's surface cannot be made, as when its display went away):
    // the present thread needs a swap chain, so the set-up fails here, before any thread starts.
    if (swapChain == nullptr) {
        std::fprintf(stderr, "Unable to create a swap chain for the window.\n");
        return GraphicsAPIFailed;
    }

    rasterShaderCache = std::make_unique<RasterShaderCache>(threads.shaderCompilationThreads, threads.uberShaderThreads);
    rasterShaderCache->setup(device.get(), renderInterface->getCapabilities().shaderFormat, shaderLibrary.get(), multisampling);

    textureCache = std::make_unique<TextureCache>(textureDirectWorker.get(), textureCopyWorker.get(), threads.textureStreamThreads,
                                                  shaderLibrary.get(), userConfig.developerMode);
    textureCache->setReplacementPoolMaxSize(replacementPoolMaxSize(device->getDescription().dedicatedVideoMemory));

    workloadQueue = std::make_unique<WorkloadQueue>();
    presentQueue = std::make_unique<PresentQueue>();
    sharedQueueResources = std::make_unique<SharedQueueResources>();
    SharedQueueResources &shared = *sharedQueueResources;
    {
        // The same hand-over as updateUserConfig makes: the change flag goes up and the applied
        // flag down, so the first configuration is treated like an edit.
        std::lock_guard lock(shared.configurationMutex);
        shared.userConfig = userConfig;
        shared.userConfigChanged = true;
        shared.discardFramebuffers = false;
        shared.configApplied = false;
    }
    {
        std::lock_guard lock(shared.configurationMutex);
        shared.emulatorConfig = emulatorConfig;
    }
    {
        std::lock_guard lock(shared.configurationMutex);
        shared.enhancementConfig = enhancementConfig;
    }
    {
        std::lock_guard lock(shared.configurationMutex);
        shared.swapChainWidth = swapChain != nullptr ? swapChain->getWidth() : 0;
        shared.swapChainHeight = swapChain != nullptr ? swapChain->getHeight() : 0;
        // The initial size is announced as a change, so that it is picked up like a later resize.
        shared.swapChainSizeChanged = true;
    }
    {
        std::lock_guard lock(shared.configurationMutex);
        shared.swapChainRate = appWindow->getRefreshRate();
    }
    // Set without renderTargetMutex because the queue threads are not set up until further down;
    // updateMultisampling, which runs beside them, takes the lock.
    shared.renderTargetManager.setMultisampling(multisampling);
    shared.renderTargetManager.setUsesHDR(usesHDR);

    // The drawer borrows these objects as raw pointers. They must outlive it, so end() releases
    // the drawer before any of them.
    WorkloadDrawer::External drawerExt;
    drawerExt.device = device.get();
    drawerExt.workerWorkload = workloadGraphicsWorker.get();
    drawerExt.uploaderA = workloadUploaders[0].get();
    drawerExt.uploaderB = workloadUploaders[1].get();
    drawerExt.uploaderC = workloadUploaders[2].get();
    drawerExt.queue = workloadQueue.get();
    drawerExt.sharedResources = sharedQueueResources.get();
    drawerExt.rasterShaderCache = rasterShaderCache.get();
    drawerExt.textureCache = textureCache.get();
    drawerExt.shaderLibrary = shaderLibrary.get();
    drawerExt.graphicsAPI = chosenGraphicsAPI;
    workloadDrawer = std::make_unique<WorkloadDrawer>(drawerExt);
    WorkloadThread::External threadExt;
    threadExt.queue = workloadQueue.get();
    threadExt.sharedResources = sharedQueueResources.get();
    threadExt.drawer = workloadDrawer.get();
    PresentQueue *presents = presentQueue.get();
    // The render thread can wait on the present queue here, while the present thread is given the
    // workload queue to wait on. This mutual dependency is why end() stops both queues before it
    // joins either thread.
    threadExt.waitForPresentId = [presents](uint64_t id) { presents->waitForPresentId(id); };
    threadExt.dropLateFrames = dropLateFrames;
    workloadThread = std::make_unique<WorkloadThread>();
    workloadThread->setup(threadExt);

    SwapChainFrameDrawer::External presentDrawerExt;
    presentDrawerExt.device = device.get();
    presentDrawerExt.swapChain = swapChain.get();
    presentDrawerExt.worker = presentGraphicsWorker.get();
    presentDrawerExt.queue = presentQueue.get();
    presentDrawerExt.sharedResources = sharedQueueResources.get();
    presentDrawerExt.shaderLibrary = shaderLibrary.get();
    ApplicationWindow *window = appWindow.get();
    // These callbacks hold a plain pointer to the window. It stays valid because the window is
    // released in the destructor, after end() has stopped the present thread and dropped its
    // drawer.
    presentDrawerExt.windowMoved = [window] { return window->detectWindowMoved(); };
    // With `detect` false this returns the rate found last time without querying the display
    // again.
    presentDrawerExt.windowRefreshRate = [window](bool detect) {
        if (detect) {
            window->detectRefreshRate();
        }
        return window->getRefreshRate();
    };
    presentDrawerExt.shownImage = shownImageObserver;
    presentDrawer = std::make_unique<SwapChainFrameDrawer>(presentDrawerExt);
    PresentThread::External presentExt;
    presentExt.queue = presentQueue.get();
    presentExt.workloadQueue = workloadQueue.get();
    presentExt.sharedResources = sharedQueueResources.get();
    presentExt.drawer = presentDrawer.get();
    presentThread = std::make_unique<PresentThread>();
    presentThread->setup(presentExt);

    State::External stateExt;
    stateExt.app = this;
    stateExt.appWindow = appWindow.get();
    stateExt.interpreter = interpreter.get();
    stateExt.device = device.get();
    stateExt.swapChain = swapChain.get();
    stateExt.framebufferGraphicsWorker = framebufferGraphicsWorker.get();
    stateExt.shaderLibrary = shaderLibrary.get();
    stateExt.drawDataUploader = stateUploaders[0].get();
    stateExt.transformsUploader = stateUploaders[1].get();
    stateExt.tilesUploader = stateUploaders[2].get();
    stateExt.workloadQueue = workloadQueue.get();
    stateExt.presentQueue = presentQueue.get();
    stateExt.sharedResources = sharedQueueResources.get();
    stateExt.rasterShaderCache = rasterShaderCache.get();
    stateExt.textureCache = textureCache.get();
    // The State gets pointers to the application's own configurations, so it sees an edit at once.
    // The queue threads work from the copies in the shared resources and need the update functions
    // to see one.
    stateExt.emulatorConfig = &emulatorConfig;
    stateExt.enhancementConfig = &enhancementConfig;
    stateExt.userConfig = &userConfig;
    stateExt.presentTimer = &updateScreenApiTimer;
    stateExt.workloadTimer = &displayListApiTimer;
    stateExt.graphicsAPI = uint32_t(chosenGraphicsAPI);
    // Constructed from the same External, so the fields it needs must be filled in above this
    // line. Its own pointer is added afterwards, for the State alone.
    frameServices = std::make_unique<FrameGPUServices>(stateExt);
    stateExt.frameServices = frameServices.get();
    stateExt.inspect = [this](State &inspected) { inspectState(*this, inspected); };
    state->setup(stateExt);
    state->rdp->setGBI();
    return Success;
}

void Application::processDisplayLists(uint8_t *rdram, uint32_t dlStart, uint32_t dlEnd, bool isHLE) {
    // While the debugger pauses, the list is skipped but its completion is still signalled, so a
    // game waiting for the interrupt is not left hanging. The SP interrupt belongs to HLE lists
    // alone, as in the normal path below.
    if (state->debuggerInspector.paused) {
        state->dpInterrupt();
        if (isHLE) state->spInterrupt();
        return;
    }
    if (isHLE) {
        displayListApiTimer.logAndRestart();
        // dlStart is used as a byte offset into rdram with no masking or range check here, so the
        // caller must pass a physical offset inside the memory, not a guest virtual address.
        interpreter->processDisplayLists(dlStart, reinterpret_cast<DisplayList *>(rdram + dlStart));
        state->spInterrupt();
    } else {
        // An end of 0 means no end was given and is passed on as null; adding it to rdram would
        // instead point at the start of memory.
        interpreter->processRDPLists(dlStart, reinterpret_cast<DisplayList *>(rdram + dlStart),
                                     dlEnd == 0 ? nullptr : reinterpret_cast<DisplayList *>(rdram + dlEnd));
    }
    // An edited configuration is saved once the render thread has applied it.
    if (state->userConfigurationChanged && sharedQueueResources != nullptr) {
        bool applied = false;
        {
            std::lock_guard lock(sharedQueueResources->configurationMutex);
            applied = sharedQueueResources->configApplied;
        }
        // Until the render thread reports the edit as applied, the flag stays set and the check
        // repeats with the next display list. The lock covers just the read, so the file is
        // written without holding up the other threads. The flag is cleared whether or not the
        // save succeeds.
        if (applied) {
            saveConfiguration();
            state->userConfigurationChanged = false;
        }
    }
}

void Application::updateScreen() {
    appWindow->sdlCheckFilterInstallation();
    updateScreenApiTimer.logAndRestart();
    // The window outlives end() but the State does not, so a late call is stopped here. Before
    // setup there is no window either, and this function must not be called.
    if (state != nullptr) {
        state->updateScreen(core.decodeVI(), false);
    }
}

// Before setup this does nothing, which loses nothing because setup copies userConfig itself. The
// copy and its flags change under one lock, so a reader holding the lock cannot see a new
// configuration with old flags.
void Application::updateUserConfig(bool discardFramebuffers) {
    if (sharedQueueResources == nullptr) return;
    std::lock_guard lock(sharedQueueResources->configurationMutex);
    sharedQueueResources->userConfig = userConfig;
    sharedQueueResources->userConfigChanged = true;
    sharedQueueResources->discardFramebuffers = discardFramebuffers;
    sharedQueueResources->configApplied = false;
}

// No change flag goes with this copy, nor with the enhancement copy below; readers find the new
// values the next time they look.
void Application::updateEmulatorConfig() {
    if (sharedQueueResources == nullptr) return;
    std::lock_guard lock(sharedQueueResources->configurationMutex);
    sharedQueueResources->emulatorConfig = emulatorConfig;
}

void Application::updateEnhancementConfig() {
    if (sharedQueueResources == nullptr) return;
    std::lock_guard lock(sharedQueueResources->configurationMutex);
    sharedQueueResources->enhancementConfig = enhancementConfig;
}

// The first two waits cover the work the State has counted so far, workloads before presents.
// Reaching an id does not yet mean the thread has settled, hence the second pair. Nothing here
// keeps new work from being queued, so the caller must be on the thread that feeds the State or
// hold that thread off.
void Application::waitForQueuesIdle() {
    workloadQueue->waitForWorkloadId(state->workloadCounter);
    presentQueue->waitForPresentId(state->presentCounter);
    workloadQueue->waitForIdle();
    presentQueue->waitForIdle();
}

void Application::dropUnsupportedAntialiasing(bool usesHDR) {
    const RenderSampleCounts colorCounts = device->getSampleCountsSupported(RenderTarget::colorBufferFormat(usesHDR));
    const RenderSampleCounts depthCounts = device->getSampleCountsSupported(RenderTarget::depthBufferFormat());
    // The counts are bit masks, and a sample count is its own bit. It has to be in both masks:
    // with colour supporting 1, 2, 4 and 8 (15) and depth 1 and 2 (3), the common mask is 3, and 3
    // & 4 is 0, so 4 samples fall back to none.
    if (((colorCounts & depthCounts) & userConfig.msaaSampleCount()) == 0) {
        userConfig.antialiasing = UserConfiguration::Antialiasing::None;
    }
}

void Application::updateMultisampling() {
    if (device == nullptr || state == nullptr || !device->getCapabilities().sampleLocations) {
        return;
    }
    bool usesHDR = false;
    {
        std::lock_guard lock(sharedQueueResources->renderTargetMutex);
        // Takes the format the targets were set up with; deriving it from userConfig again could
        // give another answer if that setting was edited since.
        usesHDR = sharedQueueResources->renderTargetManager.usesHDR;
    }
    dropUnsupportedAntialiasing(usesHDR);
    waitForQueuesIdle();
    // Idle queues do not mean idle compilers. Shaders still being built have to finish before
    // destroyAll, or one could arrive after it with the old sample count.
    rasterShaderCache->waitForAll();
    rasterShaderCache->destroyAll();
    multisampling = RasterShader::generateMultisamplingPattern(userConfig.msaaSampleCount(), true);
    // The library is rebuilt before the cache is set up again, because the cache takes its shaders
    // from the library and both must use the same pattern.
    shaderLibrary->setupMultisamplingShaders(renderInterface.get(), device.get(), multisampling);
    rasterShaderCache->setup(device.get(), renderInterface->getCapabilities().shaderFormat, shaderLibrary.get(), multisampling);
    SharedQueueResources &shared = *sharedQueueResources;
    {
        std::lock_guard lock(shared.interpolationMutex);
        for (FrameCountRecord &slot : shared.interpolationSlots) {
            slot.reset = true;
        }
    }
    {
        std::lock_guard lock(shared.renderTargetMutex);
        // Old targets go before the new pattern is set, so that none with the previous sample
        // count stays in the manager.
        shared.renderTargetManager.destroyAll();
        shared.renderTargetManager.setMultisampling(multisampling);
    }
    workloadDrawer->updateMultisampling();
    state->updateMultisampling();
    // The specialized shaders were just dropped, so the uber shader has to be ready before drawing
    // resumes. This is part of why the call blocks.
    rasterShaderCache->getGPUShaderUber()->waitForPipelineCreation();
}

// Unlike updateMultisampling, this does not set the cache up again: the sample pattern is
// unchanged, so the existing setup still holds.
void Application::destroyShaderCache() {
    if (state == nullptr || rasterShaderCache == nullptr) {
        return;
    }
    waitForQueuesIdle();
    rasterShaderCache->waitForAll();
    rasterShaderCache->destroyAll();
}

void Application::setFullScreen(bool fullScreen) {
    if (appWindow != nullptr) appWindow->setFullScreen(fullScreen);
}

bool Application::loadConfiguration() {
    if (!appConfig.useConfigurationFile || userPaths.isEmpty()) return false;
    const hostos::FileBytes file = hostos::read_whole_file(userPaths.configurationPath, ConfigurationFileMaxSize);
    if (!file.ok()) {
        // A missing file is normal on a first start and stays silent; any other failure is
        // reported. Both return false, and setup tells them apart with configurationFilePresent.
        if (!file.missing) std::fprintf(stderr, "%s\n", file.error.c_str());
        return false;
    }
    std::istringstream stream(std::string(file.bytes.begin(), file.bytes.end()));
    const bool result = ConfigurationJSON::read(userConfig, stream);
    // Runs even when reading failed, so whatever userConfig now holds is validated before setup
    // uses it.
    userConfig.validate();
    return result;
}

bool Application::configurationFilePresent() const {
    if (userPaths.isEmpty()) return false;
    std::error_code error;
    // symlink_status does not follow links. An error other than "not found", such as a directory
    // that may not be searched, gives a different type and counts as present, so setup does not
    // write over a file it could not examine.
    return std::filesystem::symlink_status(userPaths.configurationPath, error).type() != std::filesystem::file_type::not_found;
}

bool Application::saveConfiguration() {
    if (!appConfig.useConfigurationFile || userPaths.isEmpty() || !checkDirectoryCreated(userPaths.dataPath)) return false;
    std::ostringstream stream;
    // Serialized to memory first, so a failure here leaves the file on disk untouched.
    if (!ConfigurationJSON::write(userConfig, stream)) return false;
    const std::string error = hostos::write_whole_file(userPaths.configurationPath, stream.str());
    if (!error.empty()) {
        std::fprintf(stderr, "Unable to save the configuration to %s: %s.\n", userPaths.configurationPath.string().c_str(), error.c_str());
        return false;
    }
    return true;
}

bool Application::checkDirectoryCreated(const std::filesystem::path &path) {
    std::error_code ec;
    // Asked first because create_directories returns false when the directory already exists,
    // which would look like a failure.
    if (std::filesystem::is_directory(path, ec)) return true;
    return std::filesystem::create_directories(path, ec) && !ec;
}

bool Application::usesWindowMessageFilter() { return userConfig.developerMode; }

bool Application::sdlEventFilter(SDL_Event *event) {
    std::lock_guard ending(eventFilterMutex);
    // False passes the event on. After shutdown, the check keeps a direct call away from objects
    // that are gone.
    if (ended) return false;
    // The overlay sees events first, unless a file dialog it opened is on screen: the thread that
    // holds the inspector's lock is waiting on the dialog then, and the host keeps its events.
    if (userConfig.developerMode && presentQueue != nullptr && state != nullptr && !FileDialog::isOpen()) {
        // Held through handleSdlEvent, since the inspector can be closed and destroyed under this
        // same lock.
        std::lock_guard lock(presentQueue->inspectorMutex);
        if (Inspector *inspector = static_cast<Inspector *>(presentQueue->inspector.get());
            inspector != nullptr && inspector->handleSdlEvent(event)) {
            return true;
        }
    }
    // The inspector's lock is free again by now, which F1 needs because ToggleInspector takes it
    // itself. The four shortcut keys count as consumed even when the shortcut has no effect, for
    // example F1 without developer mode.
    if (event->type != SDL_KEYDOWN) return false;
    switch (event->key.keysym.scancode) {
    case SDL_SCANCODE_F1:
        processDeveloperShortcut(DeveloperShortcut::ToggleInspector);
        return true;
    case SDL_SCANCODE_F2:
        processDeveloperShortcut(DeveloperShortcut::ToggleWorkloadFlag);
        return true;
    case SDL_SCANCODE_F3:
        processDeveloperShortcut(DeveloperShortcut::TogglePresentFromRAM);
        return true;
    case SDL_SCANCODE_F4:
        processDeveloperShortcut(DeveloperShortcut::ToggleReplacements);
        return true;
    default:
        return false;
    }
}

void Application::processDeveloperShortcut(DeveloperShortcut shortcut) {
    switch (shortcut) {
    case DeveloperShortcut::ToggleInspector:
        if (!userConfig.developerMode) {
            std::printf("Inspector is not available: developer mode is not enabled in the configuration.\n");
        } else if (presentQueue != nullptr) {
            std::lock_guard lock(presentQueue->inspectorMutex);
            if (presentQueue->inspector != nullptr) {
                presentQueue->inspector.reset();
            } else {
                // Built and given its settings path before it is stored, all under the lock, so
                // the present thread does not meet a half-prepared inspector.
                auto inspector = std::make_unique<Inspector>(renderInterface.get(), device.get(), swapChain.get(), chosenGraphicsAPI,
                                                             appWindow != nullptr ? appWindow->sdlWindow : nullptr);
                if (!userPaths.isEmpty()) {
                    inspector->setIniPath(userPaths.imguiPath);
                }
                presentQueue->inspector = std::move(inspector);
                // Set on opening; the closing branch above leaves it set.
                inspectorOpened = true;
            }
        }
        break;
    case DeveloperShortcut::ToggleWorkloadFlag:
        if (workloadQueue != nullptr) {
            workloadQueue->debug = !workloadQueue->debug;
        }
        break;
    case DeveloperShortcut::TogglePresentFromRAM:
        if (presentQueue != nullptr) {
            presentQueue->showRAM = !presentQueue->showRAM;
        }
        break;
    case DeveloperShortcut::ToggleReplacements:
        if (textureCache != nullptr) {
            textureCache->toggleReplacementMapEnabled();
        }
        break;
    }
}

void Application::end() {
    // The event filter goes first, before anything it reads: SDL runs it on whichever thread
    // queues an event, the main thread among them.
    if (appWindow != nullptr) appWindow->removeEventFilter();
    {
        std::lock_guard filtering(eventFilterMutex);
        if (ended) return;
        // Taking the lock waits for a filter call already running, and later ones see the flag.
        // From here on nothing in the filter touches what is released below.
        ended = true;
    }
    // Both queues stop first: each thread may wait on the other's queue, and every such wait
    // ends once the queue it waits on stops. The render thread stops before the objects it
    // draws with go away.
    if (workloadQueue != nullptr) workloadQueue->stop();
    if (presentQueue != nullptr) presentQueue->stop();
    if (workloadThread != nullptr) workloadThread->stop();
    workloadThread.reset();
    // Goes after its thread is stopped and destroyed, and before the uploaders, caches and worker
    // it borrows.
    workloadDrawer.reset();
    // The State holds a pointer to the frame services, so it is released before them.
    state.reset();
    frameServices.reset();
    // The present thread waits on the workload queue: it is joined before that queue goes.
    if (presentThread != nullptr) presentThread->stop();
    workloadQueue.reset();
    presentThread.reset();
    presentDrawer.reset();
    // The queue owns the inspector, which was built on the device and the swap chain, so it has to
    // go before both.
    presentQueue.reset();
    if (RenderHookDeinit deinit = GetRenderHookDeinit(); deinit != nullptr && device != nullptr) {
        deinit();
    }
    for (auto &uploader : stateUploaders) uploader.reset();
    for (auto &uploader : workloadUploaders) uploader.reset();
    // Holds the render target manager, whose targets were made from the device, so it goes while
    // the device still exists.
    sharedQueueResources.reset();
    rasterShaderCache.reset();
    textureCache.reset();
    framebufferGraphicsWorker.reset();
    textureDirectWorker.reset();
    textureCopyWorker.reset();
    swapChain.reset();
    workloadGraphicsWorker.reset();
    presentGraphicsWorker.reset();
    // Released after the drawers, the State and both caches, which were all given pointers to it.
    shaderLibrary.reset();
    // Everything made from the device is gone by now; the interface that created it follows.
    device.reset();
    renderInterface.reset();
    // Pairs with FileDialog::initialize in the constructor, so it runs even when setup failed or
    // was never called.
    FileDialog::finish();
}

} // namespace Gleam
