// Speed of a 320x240 16-bit image's round trip between RDRAM and an upscaled render target on
// the Vulkan device: the counting upload (which waits for the GPU), the change draw, the
// conversion back to native pixels and the read-back, at scales 1, 2 and 4. References measured
// in the same run: an empty submission and wait on the same worker, and the CPU doing the
// comparison and both copies of the bytes.
//
//   gleam_native_round_trip_benchmark [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gleam_framebuffer_changes.hpp"
#include "gleam_native_target_gpu.hpp"
#include "gleam_render_target.hpp"
#include "gleam_render_worker.hpp"
#include "gleam_shader_library.hpp"
#include "gleam_vulkan.hpp"

using namespace Gleam;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t Width = 320;
constexpr uint32_t Height = 240;

double milliseconds(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    const int frames = argc > 1 ? std::max(3, std::atoi(argv[1])) : 60;
    std::unique_ptr<RenderInterface> renderInterface = CreateVulkanInterface();
    if (renderInterface == nullptr) {
        std::fprintf(stderr, "No Vulkan interface.\n");
        return 1;
    }
    std::unique_ptr<RenderDevice> device = renderInterface->createDevice();
    RenderWorker worker(device.get(), "Framebuffer Graphics", RenderCommandListType::DIRECT);
    ShaderLibrary library(false, false);
    library.setupCommonShaders(renderInterface.get(), device.get());
    library.setupMultisamplingShaders(renderInterface.get(), device.get(), RenderMultisampling());

    const uint32_t size = NativeTarget::getNativeSize(Width, Height, 2);
    std::vector<uint8_t> image(size);
    for (uint32_t i = 0; i < size; i++) image[i] = uint8_t(i * 7 + (i >> 9));
    std::vector<uint8_t> back(size), previous(image);

    // Reference 1: an empty submission and wait.
    std::vector<double> emptyTimes;
    for (int f = 0; f < frames; f++) {
        const Clock::time_point start = Clock::now();
        { RenderWorkerExecution execution(&worker); }
        emptyTimes.push_back(milliseconds(start));
    }
    const double empty = median(emptyTimes);

    // Reference 2: the CPU comparing the image with the previous one and copying it both ways.
    std::vector<double> cpuTimes;
    volatile uint32_t sink = 0;
    for (int f = 0; f < frames; f++) {
        image[(f * 4099) % size] ^= 0x42;
        const Clock::time_point start = Clock::now();
        uint32_t changed = 0;
        for (uint32_t i = 0; i < size; i += 2) changed += (image[i] != previous[i] || image[i + 1] != previous[i + 1]) ? 1 : 0;
        std::memcpy(previous.data(), image.data(), size);
        std::memcpy(back.data(), previous.data(), size);
        sink = sink + changed;
        cpuTimes.push_back(milliseconds(start));
    }
    const double cpu = median(cpuTimes);

    std::printf("320x240 16-bit round trip, median of %d frames (ms)\n", frames);
    std::printf("  reference: empty submission %.3f, CPU compare and copies %.3f\n", empty, cpu);
    for (const float scale : {1.0f, 2.0f, 4.0f}) {
        RenderTarget target(0x100000, Framebuffer::Type::Color, RenderMultisampling(), false);
        uint32_t scaledWidth = 0, scaledHeight = 0, misalign = 0;
        RenderTarget::computeScaledSize(Width, Height, float2(scale, scale), scaledWidth, scaledHeight, misalign);
        NativeTarget native;
        FramebufferChangePool pool;
        {
            RenderWorkerExecution execution(&worker);
            target.resize(&worker, scaledWidth, scaledHeight);
            target.resolutionScale = float2(scale, scale);
            target.clearColorTarget(&worker);
        }
        std::vector<double> times;
        bool exact = true;
        for (int f = 0; f < frames + 2; f++) {
            image[(f * 4099) % size] ^= 0x42;
            const Clock::time_point start = Clock::now();
            native.resetBufferHistory();
            FramebufferChange *change = pool.use(&worker, FramebufferChange::Type::Color, Width, Height, false);
            {
                RenderWorkerExecution execution(&worker);
                native.copyFromRAM(&worker, *change, Width, Height, 2, 0, image.data(), false, &library);
                target.copyFromChanges(&worker, *change, Width, Height, 0, &library);
                native.copyToNative(&worker, &target, Width, 0, Height, 2, 0, 3, 0, &library);
            }
            native.copyToRAM(0, Height, Width, 2, back.data());
            pool.release(change->id);
            // The first two frames make the buffers and change images.
            if (f >= 2) times.push_back(milliseconds(start));
            exact = exact && back == image;
        }
        const double t = median(times);
        std::printf("  scale %.0f (%ux%u): %.3f  = %.1fx the empty submission, %.1fx the CPU copies%s\n", scale, scaledWidth, scaledHeight, t, t / empty,
                    t / cpu, exact ? "" : "  (read-back differs from the image)");
        if (!exact) return 1;
    }
    return 0;
}
