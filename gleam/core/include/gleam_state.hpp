// The renderer core's per-frame recorder: it owns the emulated RSP and RDP and the current draw
// call, and writes what the display lists produce into the workload at the ring's write cursor.
// Everything runs on the thread that interprets display lists; nothing here locks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gleam_debugger_inspector.hpp"
#include "gleam_draw_call.hpp"
#include "gleam_emulator_configuration.hpp"
#include "gleam_enhancement_configuration.hpp"
#include "gleam_framebuffer_manager.hpp"
#include "gleam_frame_services.hpp"
#include "gleam_gbi.hpp"
#include "gleam_present.hpp"
#include "gleam_presets.hpp"
#include "gleam_rdp.hpp"
#include "gleam_rsp.hpp"
#include "gleam_texture_manager.hpp"
#include "gleam_timer.hpp"
#include "gleam_user_configuration.hpp"
#include "gleam_vi.hpp"
#include "gleam_workload.hpp"

namespace Gleam {

struct Interpreter;
struct Application;
struct ApplicationWindow;
class RenderSwapChain;
struct RenderWorker;
struct ShaderLibrary;
struct BufferUploader;
struct PresentQueue;
struct SharedQueueResources;
struct RasterShaderCache;
struct TextureCache;
class RenderDevice;

struct State {
    // What the application hands over at setup. Pointers to parts that do not exist yet are null.
    struct External {
        Application *app = nullptr;
        ApplicationWindow *appWindow = nullptr;
        Interpreter *interpreter = nullptr;
        RenderDevice *device = nullptr;
        RenderSwapChain *swapChain = nullptr;
        RenderWorker *framebufferGraphicsWorker = nullptr;
        const ShaderLibrary *shaderLibrary = nullptr;
        BufferUploader *drawDataUploader = nullptr;
        BufferUploader *transformsUploader = nullptr;
        BufferUploader *tilesUploader = nullptr;
        WorkloadQueue *workloadQueue = nullptr;
        PresentQueue *presentQueue = nullptr;
        SharedQueueResources *sharedResources = nullptr;
        RasterShaderCache *rasterShaderCache = nullptr;
        TextureCache *textureCache = nullptr;
        const EmulatorConfiguration *emulatorConfig = nullptr;
        const EnhancementConfiguration *enhancementConfig = nullptr;
        const UserConfiguration *userConfig = nullptr;
        ProfilingTimer *presentTimer = nullptr;
        ProfilingTimer *workloadTimer = nullptr;
        uint32_t graphicsAPI = 0;
        // The frame pipeline's side of a full sync; null while recording without a GPU.
        FrameServices *frameServices = nullptr;
        // Builds the developer window ("Game editor") in the open inspector's frame; unset
        // without the developer tools.
        std::function<void(State &)> inspect;
    };

    // Display-list calls nested deeper than this are ignored.
    static constexpr size_t ReturnStackLimit = 64;
    static constexpr uint32_t RDRAMDumpSize = 0x800000;

    uint8_t *rdram = nullptr;
    uint32_t *miIntrReg = nullptr;
    void (*checkInterrupts)() = nullptr;
    // The words of the last two RDP half-word commands.
    uint32_t rdpHalf1 = 0;
    uint32_t rdpHalf2 = 0;
    std::unique_ptr<RSP> rsp;
    std::unique_ptr<RDP> rdp;
    FramebufferManager framebufferManager;
    FramebufferChangePool framebufferChangePool;
    uint64_t frameCounter = 0;
    DrawCall drawCall;
    DrawStatus drawStatus;
    uint32_t spriteFirstPair = 0;
    uint32_t spriteFirstProjection = 0;
    uint32_t spriteFirstCall = 0;
    uint32_t spriteCallCount = 0;
    // 0 = no bracket open.
    uint64_t spriteCommand = 0;
    bool lightsEnabled = false;
    // The sun point light estimated for perspective projections, and the default diffuse mix
    // of the RSP lights in every call's shading parameters.
    float sunLightIntensity = 1.5f;
    float sunLightDistance = 25000.0f;
    bool estimateSunLight = false;
    bool rspLightDiffuseMixEnabled = false;
    float rspLightDiffuseMix = 1.0f;
    // The sample-count code of the raster shaders' flags (0 to 3 for 1, 2, 4, 8 samples).
    uint32_t renderFlagSampleCount = 0;
    // Raised after an edit of a setting the user configuration file keeps; the application saves
    // the file and clears it once the render thread has applied the edit.
    bool userConfigurationChanged = false;
    PresetDrawCallLibrary drawCallLibrary;
    PresetMaterialLibrary materialLibrary;
    PresetLightsLibrary lightsLibrary;
    std::vector<FramebufferOperation> pendingOperations;
    std::vector<uint32_t> pendingDiscards;
    std::vector<DisplayList *> returnAddressStack;
    std::vector<Framebuffer *> changedFramebuffers;
    uint32_t displayListAddress = 0;
    uint64_t displayListCounter = 0;
    bool checkRDRAMPending = true;
    uint32_t lastWorkloadCursor = 0;
    VI lastVI;
    uint64_t lastScreenHash = 0;
    uint32_t viUnchangedCount = 0;
    VIHistory viHistory;
    DebuggerInspector debuggerInspector;
    ProfilingTimer displayListTimer{120};
    ProfilingTimer screenUpdateTimer{120};
    ProfilingTimer viChangedTimer{120};
    uint64_t workloadCounter = 0;
    uint64_t presentCounter = 0;
    uint32_t nativeCopyCounter = 0;
    External ext;
    // 0xFFFF = none.
    uint16_t extendedRefreshRate = 0xFFFF;
    // 255 = none.
    uint8_t extendedRenderToRAM = 255;
    bool vertexTestZActive = false;
    float ditherNoiseStrength = 1.0f;
    bool extendedRDRAM = false;
    TextureManager textureManager;
    // Records the uploads until the texture cache takes them.
    TextureUploadRecorder textureUploadRecorder;
    TextureUploadQueue *textureQueue = &textureUploadRecorder;
    // Textures are dumped into this folder while it is not empty.
    std::string dumpPath;

    State(uint8_t *rdram, uint32_t *miIntrReg, void (*checkInterrupts)());
    ~State();
    State(const State &) = delete;
    State &operator=(const State &) = delete;

    // Takes the pointers and gives the render targets of frames rendered to RAM their sample
    // pattern.
    void setup(const External &ext);
    // After a change of the configured multisampling: new pattern, every render target and render
    // framebuffer of frames rendered to RAM dropped, the flags' sample-count code updated.
    void updateMultisampling();
    // The code for the render targets' sample count; a count other than 1, 2, 4 or 8 keeps it.
    void updateRenderFlagSampleCount();
    void advanceFramebufferRenderer();
    // Counts work a command repeats (a background's strips, a vertex load's vertices) against the
    // command limit of the walk in progress.
    void chargeWalk(uint64_t commands);
    void reset();
    void resetDrawCall();
    void updateDrawStatusAttribute(DrawAttribute attribute) { drawStatus.setChanged(attribute); }
    // Flushes the current call when any attribute changed; the caller then loads the state.
    bool checkDrawState();
    void loadDrawState();
    // Closes the current draw call into the current pair.
    void flush();
    void submitFramebufferPair(FramebufferPair::FlushReason reason);
    void flushFramebufferOperations(FramebufferPair &pair);
    bool hasFramebufferOperationsPending() const { return !pendingOperations.empty() || !pendingDiscards.empty(); }
    void checkRDRAM();
    void dpInterrupt();
    void spInterrupt();
    void pushReturnAddress(DisplayList *dl);
    DisplayList *popReturnAddress();
    void setRefreshRate(uint16_t rate) { extendedRefreshRate = rate; }
    void setRenderToRAM(uint8_t render) { extendedRenderToRAM = render; }
    void setDitherNoiseStrength(float strength) { ditherNoiseStrength = strength; }
    void setExtendedRDRAM(bool extended) { extendedRDRAM = extended; }
    void enableExtendedGBI(uint8_t opCode);
    void disableExtendedGBI();
    void clearExtended();
    void startSpriteCommand(uint64_t command);
    void endSpriteCommand();
    // Ends the frame: closes the last call and pair and hands the workload to the ring.
    void fullSync();
    // Full-sync steps over the closed workload: the tile checks, every game call's shader
    // description with its GPU records, and every call's shading parameters and point lights.
    void checkCallTiles(Workload &w);
    void setupGameCallShaders(Workload &w);
    void setupShadingParameters(Workload &w);
    // Replays the loads of the pair's calls into TMEM without recording them, from loadCursor,
    // and uploads the textures their tiles sample, from tileCursor; a tile that reads a tile copy
    // of another pixel size gets a reinterpretation among the pair's start operations. Both
    // cursors end past the pair's last call.
    void fullSyncFramebufferPairTiles(Workload &w, FramebufferPair &pair, uint32_t &loadCursor, uint32_t &tileCursor);
    // Whether this frame is rendered into guest memory.
    bool rendersToRAM() const;
    // A VI swap (or an early present from full sync): keeps the VI history and publishes a
    // present when what the VI shows changed.
    void updateScreen(const VI &vi, bool fromEarlyPresent);
    // Writes the first 8 MiB of RDRAM to a file; false when it cannot be written.
    bool dumpRDRAM(const std::string &path) const;
    // The developer window in the open inspector's frame (see External::inspect).
    void inspect();

    // The workload at the ring's write cursor.
    Workload &workload() const;
    // Whether count commands from cmd lie inside guest memory.
    bool commandsInRDRAM(const DisplayList *cmd, uint64_t count) const;
};

} // namespace Gleam
