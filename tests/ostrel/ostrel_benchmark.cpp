// Specializer speed: parse and run times and megabytes of module per second for the largest test
// module and a grown one of about 100 KB, against copying the module's words (the floor of a
// run) in the same process; with a Vulkan driver, pipeline creation from the specialized module
// against the original module given specialization constants.
//
//   ostrel_benchmark [seconds per measurement]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ostrel.hpp"
#ifdef SV_BENCH_VULKAN
#include "gleam_vulkan.hpp"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// A missing file gives an empty vector rather than an error, which main relies on for its check.
std::vector<uint8_t> readShader(const std::string &name) {
    std::ifstream file(std::filesystem::path(SV_OSTREL_SHADER_DIR) / (name + ".spv"), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// Seconds per call of f, measured over about `seconds`.
template <typename F>
double timePerCall(double seconds, F &&f) {
    uint64_t calls = 0;
    const Clock::time_point start = Clock::now();
    Clock::time_point now = start;
    // The clock is read once per 16 calls, so its cost is spread over the batch. The last batch
    // may run past the limit, which is harmless because the result divides the time really spent
    // by the calls really made.
    while (std::chrono::duration<double>(now - start).count() < seconds) {
        for (int i = 0; i < 16; i++) f();
        calls += 16;
        now = Clock::now();
    }
    return std::chrono::duration<double>(now - start).count() / double(calls);
}

// SpecIds 0 to 4 in the renderer's order. In branches.frag the values 2, 4 and 9 satisfy the tests
// omL == 2, omH bit 2 and ccL > 7, so those branches are kept.
const std::vector<Ostrel::SpecConstant> Constants = {{0, {2}}, {1, {4}}, {2, {9}}, {3, {0}}, {4, {0x55}}};

// Times parse, run and a plain copy in that order. The order matters because the last parse leaves
// the shader loaded for the run measurement.
void measure(const char *name, const std::vector<uint8_t> &module, double seconds) {
    // Copied into 32-bit words because parse takes a word pointer, though its size argument is in
    // bytes.
    std::vector<uint32_t> words(module.size() / 4);
    std::memcpy(words.data(), module.data(), words.size() * 4);
    Ostrel::Shader shader;
    const double parse = timePerCall(seconds, [&] {
        if (!shader.parse(words.data(), module.size())) std::exit(1);
    });
    std::vector<uint8_t> output;
    const double run = timePerCall(seconds, [&] {
        if (!Ostrel::Optimizer::run(shader, Constants.data(), uint32_t(Constants.size()), output, Ostrel::OptionOptimize)) std::exit(1);
    });
    // Declared outside the timed call, so after the first assign the storage is reused and the
    // figure reflects copying rather than allocation.
    std::vector<uint32_t> copy;
    const double reference = timePerCall(seconds, [&] {
        copy.assign(words.begin(), words.end());
        // The empty assembly takes the pointer and claims to touch memory, so the compiler has to
        // carry out the copy even though nothing reads it.
        asm volatile("" : : "r"(copy.data()) : "memory");
    });
    // Megabytes are decimal: a module of 100000 bytes specialized in 50 us counts as 0.1 / 0.00005
    // = 2000 MB/s.
    const double megabytes = double(module.size()) / 1e6;
    std::printf("%-22s %7zu bytes -> %7zu  parse %8.1f us  run %8.1f us (%6.1f MB/s)  copy %6.2f us  run/copy %5.1f\n", name,
                module.size(), output.size(), parse * 1e6, run * 1e6, megabytes / run, reference * 1e6, run / reference);
}

#ifdef SV_BENCH_VULKAN
// Returns without output when there is no Vulkan interface or device, so the benchmark still
// succeeds on machines without a driver.
void measurePipelines(const std::vector<uint8_t> &vertex, const std::vector<uint8_t> &pixel, double seconds) {
    using namespace Gleam;
    std::unique_ptr<RenderInterface> renderInterface = CreateVulkanInterface();
    if (renderInterface == nullptr) return;
    std::unique_ptr<RenderDevice> device = renderInterface->createDevice();
    if (device == nullptr) return;
    const RenderPushConstantRange pushRange = {0, 0, 0, 32, RenderShaderStageFlag::PIXEL};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &pushRange;
    layoutDesc.pushConstantRangesCount = 1;
    std::unique_ptr<RenderPipelineLayout> layout = device->createPipelineLayout(layoutDesc);

    // The shader objects are local to the call, so each timing covers creating and releasing them
    // as well as building the pipeline, for both variants alike.
    auto create = [&](const std::vector<uint8_t> &v, const std::vector<uint8_t> &p, const std::vector<RenderSpecConstant> &constants) {
        std::unique_ptr<RenderShader> vs = device->createShader(v.data(), v.size(), "main", RenderShaderFormat::SPIRV);
        std::unique_ptr<RenderShader> ps = device->createShader(p.data(), p.size(), "main", RenderShaderFormat::SPIRV);
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = layout.get();
        desc.vertexShader = vs.get();
        desc.pixelShader = ps.get();
        desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
        desc.renderTargetCount = 1;
        desc.specConstants = constants.empty() ? nullptr : constants.data();
        desc.specConstantsCount = uint32_t(constants.size());
        if (device->createGraphicsPipeline(desc) == nullptr) std::exit(1);
    };
    std::vector<RenderSpecConstant> specConstants;
    // Only the first word of each value is passed on, which is enough because each entry in
    // Constants holds a single word.
    for (const Ostrel::SpecConstant &c : Constants) specConstants.push_back({c.specId, c.values[0]});
    auto specialize = [&](const std::vector<uint8_t> &module) {
        Ostrel::Shader shader(module.data(), module.size());
        std::vector<uint8_t> output;
        if (!Ostrel::Optimizer::run(shader, Constants.data(), uint32_t(Constants.size()), output, Ostrel::OptionOptimize)) std::exit(1);
        return output;
    };
    // Specialized once before the timing starts, so the ratio compares pipeline creation alone and
    // leaves out the cost of specializing.
    const std::vector<uint8_t> vertexSpecialized = specialize(vertex);
    const std::vector<uint8_t> pixelSpecialized = specialize(pixel);
    const double original = timePerCall(seconds, [&] { create(vertex, pixel, specConstants); });
    // No constants are passed here because their values are already built into the modules. A
    // ratio below 1 means that the specialized pair is created faster.
    const double specialized = timePerCall(seconds, [&] { create(vertexSpecialized, pixelSpecialized, {}); });
    std::printf("pipeline creation (grown pixel module): original + constants %8.1f us, specialized %8.1f us, ratio %4.2f\n",
                original * 1e6, specialized * 1e6, specialized / original);
}
#endif

} // namespace

int main(int argc, char **argv) {
    // The time applies to each measurement: at the default of 0.5, three measurements for each of
    // two modules take about 3 seconds, and the pipeline pair adds about one more.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0.5;
    const std::vector<uint8_t> largest = readShader("branches.frag");
    const std::vector<uint8_t> grown = readShader("grown.frag");
    // Checked before any timing, because measure exits without a message when a module fails to
    // parse.
    if (largest.empty() || grown.empty()) {
        std::fprintf(stderr, "ostrel_benchmark: test modules not found in %s\n", SV_OSTREL_SHADER_DIR);
        return 1;
    }
    measure("branches.frag", largest, seconds);
    measure("grown.frag", grown, seconds);
#ifdef SV_BENCH_VULKAN
    measurePipelines(readShader("fullscreen.vert"), grown, seconds);
#endif
    return 0;
}
