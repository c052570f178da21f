// Fuzz entry: hostile display lists and raw RDP streams recorded and closed by full syncs whose
// GPU work runs on the Vulkan device (lavapipe) with the validation layer: uploads, the vertex
// pass, textures and, with Render to RAM on, the framebuffer pairs rendered into guest memory;
// then the render thread draws each workload as it would on screen. Every input must end without
// a crash, a sanitizer report, a validation error or a hang.
//
// Input: byte 0 selects the walk (bit 0: raw stream, bit 1: extended RDRAM, bit 2: Render to
// RAM, bits 3-5 and 7: the command table of display lists, bit 6: the extended command set with
// byte 1 as its opcode), bytes 1-3 give up to three cut points for raw streams, and the rest is the
// commands (words in host order, as guest memory holds them). One device, one shader library and
// one recorder serve every input, as they serve every frame of a game.
//
// An input may hold any number of full-sync commands, and every one of them does its GPU work as
// it would in a game. A raw stream is walked once, word by word, so its work is bounded by its
// size: it runs whole, however long. A display list can branch back into itself: its walk stops
// at the interpreter's own limit (Interpreter::DefaultCommandLimit), as a game's does.
//
// One input is a short run of frames of a 20 Hz game shown at 60 Hz: its commands are recorded
// FramesPerInput times, each time closed by a full sync, so read-backs into guest memory, CPU
// writes over them, render targets grown by a later frame and tile copies made again meet what
// the input's earlier frames left. The render thread ("Gleam Workload", with the present thread
// played in it: render_thread_harness.hpp) draws every workload the full syncs publish at twice
// the native size: it matches each game frame with the one before and, once an image of the
// input is on screen, draws the two frames in between into the interpolation targets. The
// harness goes on at the end of each of the input's frames once the render thread has caught up.
// Then EvictionFrames empty frames let the texture cache evict the textures the input loaded (an
// unused texture stays for at least TextureMap::MinimumGraceFrames frames) and the render thread
// release them.
//
// The renderer keeps what a game draws with for the whole run: a render target and a framebuffer
// record per image address and format, a compiled shader per combination of modes. A game's set of
// these is small and reused frame after frame; every input here is a game of its own, so across
// inputs the set only grows (in a 3,000-input run: 25 -> 119 shaders, 48 -> 161 render targets).
// Every RenewEvery inputs the harness therefore starts a new renderer on the same device, as a
// user starting the program for another game would (SV_FUZZ_RENEW_EVERY=<n> sets another period,
// 0 never renews: for measuring the growth).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "../gleam/fuzz/display_list_input.hpp"
#include "full_sync_gpu_harness.hpp"
#include "render_thread_harness.hpp"

namespace {

// The list may fill the rest of the console's 8 MiB of memory.
constexpr uint32_t MaxListBytes = 0x800000 - fuzz_input::ListAddress;
constexpr uint32_t FramesPerInput = 3;
constexpr uint32_t EvictionFrames = 9;
constexpr uint32_t RenewEvery = 64;
// Vertical intervals per game frame (a 20 Hz game), the rate shown and the scale drawn at.
constexpr uint32_t IntervalsPerFrame = 3;
constexpr uint32_t ShownRate = 60;
constexpr uint32_t Scale = 2;

// The device, made once, and the renderer on it (workers, uploaders, caches, the recorder and
// the render thread using them), made anew every renewEvery inputs.
struct Harness {
    Gleam::test::RendererDevice gpu;
    std::unique_ptr<Gleam::test::FullSyncGpuHarness> frames;
    std::unique_ptr<Gleam::test::RenderThreadHarness> renderThread;
    Recorder *recorder = nullptr;
    uint32_t renewEvery = RenewEvery;
    uint32_t inputsSinceRenewal = 0;

    Harness() {
        using namespace Gleam;
        // Validation errors stop the process (SIGTRAP), which the fuzzer reports as a crash.
        setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 0);
        setenv("VK_LAYER_SETTINGS_PATH", SV_TEST_VALIDATION_SETTINGS_DIR, 0);
        if (!gpu.create()) {
            std::fprintf(stderr, "fuzz_full_sync_gpu: no Vulkan device\n");
            std::abort();
        }
        if (const char *every = std::getenv("SV_FUZZ_RENEW_EVERY"); every != nullptr) {
            renewEvery = uint32_t(std::strtoul(every, nullptr, 10));
        }
        makeRenderer();
    }

    void makeRenderer() {
        using namespace Gleam;
        frames = std::make_unique<test::FullSyncGpuHarness>(gpu);
        recorder = frames->recorder.get();
        recorder->interpreter.bindGBIForTesting(GBIUCode::None);
        for (size_t i = 0; i < recorder->state->viHistory.factors.size(); i++) {
            recorder->state->viHistory.pushFactor(IntervalsPerFrame);
        }
        frames->setup();
        renderThread = std::make_unique<test::RenderThreadHarness>(gpu, *frames, Scale, ShownRate);
        inputsSinceRenewal = 0;
    }

    // Before an input: a new renderer once the current one has served renewEvery inputs. The old
    // one is released first (its state, then the services, caches and workers), then the shaders
    // compiled for it.
    void renewWhenDue() {
        if (renewEvery == 0 || ++inputsSinceRenewal <= renewEvery) {
            return;
        }
        Recorder::active = nullptr;
        recorder = nullptr;
        renderThread.reset();
        frames.reset();
        gpu.shaderCache->waitForAll();
        gpu.shaderCache->destroyAll();
        makeRenderer();
        inputsSinceRenewal = 1;
    }
};

Harness *liveHarness = nullptr;

Harness &harness() {
    if (liveHarness == nullptr) {
        liveHarness = new Harness();
        // The fuzzer ends with exit(): stop the shader compilation threads and release the device
        // before the layer and driver libraries unload, or a compilation still running crashes in them.
        std::atexit([] {
            delete liveHarness;
            liveHarness = nullptr;
        });
    }
    return *liveHarness;
}

} // namespace

// A validation error stops the process with SIGTRAP: the sanitizer reports it as a deadly signal,
// so that the fuzzer keeps the input.
extern "C" const char *__asan_default_options() { return "handle_sigtrap=1"; }

// The software driver leaves a few small blocks of its own unreachable (48 bytes each, a few dozen
// per input, all in the driver's library): leaks are looked for in everything else. Every device
// object the renderer makes is destroyed: the validation layer reports any object still alive at
// vkDestroyDevice, when the harness releases the device at exit.
extern "C" const char *__lsan_default_suppressions() { return "leak:libvulkan_lvp.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Harness &h = harness();
    if (size < 4) {
        return 0;
    }
    h.renewWhenDue();
    Recorder &r = *h.recorder;
    Recorder::active = &r;
    r.emulatorConfig.framebufferRenderToRAM = (data[0] & 4) != 0;
    r.interpreter.commandLimit = Gleam::Interpreter::DefaultCommandLimit;
    for (uint32_t frame = 0; frame < FramesPerInput + EvictionFrames; frame++) {
        if (frame < FramesPerInput) {
            fuzz_input::record(r, data, size, MaxListBytes);
        }
        r.state->fullSync();
        r.state->dpInterrupt();
        h.renderThread->waitForWorkloads(r.state->workloadCounter);
    }
    return 0;
}
