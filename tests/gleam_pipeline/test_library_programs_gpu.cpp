// The shader library's filters, luminance histogram, compose, post-process and smooth-normal
// programs on the Vulkan driver with the validation layer, each run once over a small input and
// compared with a CPU reference of its arithmetic in doubles (float inputs and outputs within
// 1e-4, 8-bit outputs within one step).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "gleam_descriptor_sets.hpp"
#include "gleam_shader_library.hpp"
#include "library_gpu_suite.hpp"
#include "vulkan_test_support.hpp"

using namespace Gleam;

namespace {

using Texel = std::array<float, 4>;

// A picture of RGBA float texels in rows.
struct Image {
    // Holds width times height texels, row after row. Reading through at repeats the edge texels,
    // so the CPU references may ask for coordinates outside the picture: at(-2, 0) gives the texel
    // at 0, 0. The coordinates are signed for that reason, and they are clamped before the
    // conversion to size_t. The picture must have at least one texel.
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Texel> texels;
    const Texel &at(int x, int y) const {
        x = std::clamp(x, 0, int(width) - 1);
        y = std::clamp(y, 0, int(height) - 1);
        return texels[size_t(y) * width + size_t(x)];
    }
};

Image randomImage(uint32_t width, uint32_t height, uint32_t seed) {
    // A fixed seed makes the picture the same from run to run, so a failure can be repeated.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Image image{width, height, {}};
    // A braced list evaluates its elements from left to right, so the four draws go to the
    // channels in order.
    for (uint32_t k = 0; k < width * height; k++) image.texels.push_back({unit(random), unit(random), unit(random), unit(random)});
    return image;
}

// The helpers are static so that the free functions below, which have no fixture object, can use
// them along with the suite's device and library.
struct LibraryProgramsGpuTest : test::LibraryGpuSuite<LibraryProgramsGpuTest> {
    // GoogleTest calls this once before the suite's first test, so the tests share one device and
    // library.
    static void SetUpTestSuite() { setUpSuite("Library Programs", true); }

    static std::unique_ptr<RenderBuffer> buffer(uint64_t size, RenderHeapType heap, RenderBufferFlags flags = RenderBufferFlag::NONE) {
        RenderBufferDesc desc;
        desc.size = size;
        desc.heapType = heap;
        desc.flags = flags;
        return device->createBuffer(desc);
    }

    static std::unique_ptr<RenderTexture> texture(uint32_t width, uint32_t height, RenderFormat format, RenderTextureFlags flags) {
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = width;
        desc.height = height;
        desc.format = format;
        desc.flags = flags;
        return device->createTexture(desc);
    }

    // A float texture holding the image, ready to be read by shaders.
    static std::unique_ptr<RenderTexture> upload(const Image &image, RenderTextureFlags flags = RenderTextureFlag::NONE) {
        std::unique_ptr<RenderTexture> result = texture(image.width, image.height, RenderFormat::R32G32B32A32_FLOAT, flags);
        const uint64_t bytes = image.texels.size() * sizeof(Texel);
        // The staging buffer is released when this function returns, so the copy has to be
        // finished by the time record returns.
        std::unique_ptr<RenderBuffer> staging = buffer(bytes, RenderHeapType::UPLOAD);
        std::memcpy(staging->map(), image.texels.data(), bytes);
        staging->unmap();
        record([&](RenderWorker *w) {
            RenderCommandList *list = w->commandList.get();
            const RenderTextureBarrier toCopy = {result.get(), RenderTextureLayout::COPY_DEST};
            list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            // The row length passed last equals the width in texels, so rows are read without
            // padding, just as the memcpy above wrote them.
            list->copyTextureRegion(RenderTextureCopyLocation::Subresource(result.get()),
                                    RenderTextureCopyLocation::PlacedFootprint(staging.get(), RenderFormat::R32G32B32A32_FLOAT, image.width, image.height, 1,
                                                                               image.width));
            // Made visible to all stages, because the same helper feeds compute filters and
            // full-screen draws.
            const RenderTextureBarrier toRead = {result.get(), RenderTextureLayout::SHADER_READ};
            list->barriers(RenderBarrierStage::ALL, nullptr, 0, &toRead, 1);
        });
        return result;
    }

    // The texels of a texture of four-float, four-byte or one-float texels, as floats.
    static Image readBack(RenderTexture *source, uint32_t width, uint32_t height, RenderFormat format) {
        const bool bytes = format == RenderFormat::R8G8B8A8_UNORM;
        // The conditional applies to the whole test before it: four-byte and one-float texels take
        // 4 bytes, and other formats are treated as four floats of 16 bytes. An 8 by 2 byte target
        // therefore needs 64 bytes.
        const uint64_t texelSize = bytes || format == RenderFormat::R32_FLOAT ? 4 : 16;
        const uint64_t size = uint64_t(width) * height * texelSize;
        std::unique_ptr<RenderBuffer> readback = buffer(size, RenderHeapType::READBACK);
        record([&](RenderWorker *w) {
            RenderCommandList *list = w->commandList.get();
            // The source is left in the copy layout afterwards. A caller that goes on using the
            // texture must move it back first, as the histogram test does.
            const RenderTextureBarrier toCopy = {source, RenderTextureLayout::COPY_SOURCE};
            list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), format, width, height, 1, width),
                                    RenderTextureCopyLocation::Subresource(source));
        });
        // Texels start at zero, so a one-float format leaves channels 1 to 3 at 0.
        Image image{width, height, std::vector<Texel>(size_t(width) * height)};
        const auto *mapped = static_cast<const uint8_t *>(readback->map());
        for (size_t k = 0; k < image.texels.size(); k++) {
            if (bytes) {
                // Turns the stored byte back into the range 0 to 1: 255 gives 1 and 51 gives 0.2.
                for (int c = 0; c < 4; c++) image.texels[k][size_t(c)] = float(mapped[k * 4 + size_t(c)]) / 255.0f;
            } else {
                // Copies 16 bytes for four floats, or 4 bytes into the first channel alone.
                std::memcpy(image.texels[k].data(), mapped + k * texelSize, texelSize);
            }
        }
        readback->unmap();
        return image;
    }

    static std::unique_ptr<RenderBuffer> storage(const void *data, uint64_t size) {
        // Lives in the upload heap although shaders may write to it, so the CPU can fill it here
        // and map the same buffer again in contents, with no copy between.
        std::unique_ptr<RenderBuffer> result = buffer(size, RenderHeapType::UPLOAD, RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS);
        std::memcpy(result->map(), data, size);
        result->unmap();
        return result;
    }

    template <typename T> static std::vector<T> contents(RenderBuffer *source, size_t count) {
        // The buffer must be one the CPU can map and must hold at least count values. Read it only
        // after the dispatch that writes it has been recorded and run.
        std::vector<T> values(count);
        std::memcpy(values.data(), source->map(), count * sizeof(T));
        source->unmap();
        return values;
    }

    // Runs a full-screen pipeline into a target of the given format and reads it back.
    static Image drawFullScreen(const RenderPipeline *pipeline, const RenderPipelineLayout *layout, RenderDescriptorSet *set, uint32_t width, uint32_t height,
                                RenderFormat format) {
        std::unique_ptr<RenderTexture> target = texture(width, height, format, RenderTextureFlag::RENDER_TARGET);
        const RenderTexture *targets[] = {target.get()};
        RenderFramebufferDesc desc;
        // The description only points at the local array, so the array has to exist until the
        // framebuffer has been created.
        desc.colorAttachments = targets;
        desc.colorAttachmentsCount = 1;
        std::unique_ptr<RenderFramebuffer> framebuffer = device->createFramebuffer(desc);
        record([&](RenderWorker *w) {
            RenderCommandList *list = w->commandList.get();
            const RenderTextureBarrier toWrite = {target.get(), RenderTextureLayout::COLOR_WRITE};
            list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
            list->setFramebuffer(framebuffer.get());
            // The clear to zero is part of the expected results: blending by source alpha over
            // black leaves the colour multiplied by alpha.
            list->clearColor(0, RenderColor{0.0f, 0.0f, 0.0f, 0.0f});
            list->setPipeline(pipeline);
            list->setGraphicsPipelineLayout(layout);
            list->setGraphicsDescriptorSet(set, 0);
            const RenderViewport viewport = {0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
            const RenderRect scissor = {0, 0, int32_t(width), int32_t(height)};
            list->setViewports(&viewport);
            list->setScissors(&scissor);
            // No vertex buffer is bound, so the vertex program has to place the three vertices
            // itself, as one triangle that covers the viewport.
            list->drawInstanced(3, 1, 0, 0);
        });
        return readBack(target.get(), width, height, format);
    }
};

// Asks the reference once per texel and compares the four channels separately. The counter is
// reached only for a channel that is out of tolerance, so the first 12 differences are reported
// and later ones stay silent, which keeps a wholly wrong picture readable.
void expectImagesNear(const Image &actual, const std::function<Texel(int, int)> &expected, double tolerance) {
    int wrong = 0;
    for (uint32_t y = 0; y < actual.height; y++) {
        for (uint32_t x = 0; x < actual.width; x++) {
            const Texel want = expected(int(x), int(y));
            for (size_t c = 0; c < 4; c++) {
                if (std::fabs(double(actual.at(int(x), int(y))[c]) - double(want[c])) > tolerance && wrong++ < 12) {
                    ADD_FAILURE() << "texel " << x << "," << y << " channel " << c << ": " << actual.at(int(x), int(y))[c] << " for " << want[c];
                }
            }
        }
    }
}

// Catmull-Rom weight of a tap at distance d.
double catmullRom(double d) {
    // The weight depends only on distance, not on side. Halfway between two texels the taps lie at
    // 1.5, 0.5, 0.5 and 1.5 and weigh -0.0625, 0.5625, 0.5625 and -0.0625, which add up to 1, so
    // the caller needs no normalisation.
    d = std::fabs(d);
    if (d < 1.0) return 1.5 * d * d * d - 2.5 * d * d + 1.0;
    if (d < 2.0) return -0.5 * d * d * d + 2.5 * d * d - 4.0 * d + 2.0;
    return 0.0;
}

// Runs a filter program over the input into a float output of the given size.
template <typename Set, typename Constants>
Image runFilter(const RenderPipeline *pipeline, const RenderPipelineLayout *layout, const Image &input, uint32_t width, uint32_t height,
                const Constants &constants) {
    using Suite = LibraryProgramsGpuTest;
    // The upload leaves the input ready for shader reads, the layout it is bound with below. The
    // output is bound as GENERAL and gets that layout from the barrier recorded before the
    // dispatch.
    std::unique_ptr<RenderTexture> source = Suite::upload(input);
    std::unique_ptr<RenderTexture> output =
        Suite::texture(width, height, RenderFormat::R32G32B32A32_FLOAT, RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS);
    Set set(Suite::library->samplerLibrary, Suite::device);
    set.get()->setTexture(set.gInput, source.get(), RenderTextureLayout::SHADER_READ);
    set.get()->setTexture(set.gOutput, output.get(), RenderTextureLayout::GENERAL);
    Suite::record([&](RenderWorker *w) {
        RenderCommandList *list = w->commandList.get();
        const RenderTextureBarrier toWrite = {output.get(), RenderTextureLayout::GENERAL};
        list->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, &toWrite, 1);
        list->setPipeline(pipeline);
        list->setComputePipelineLayout(layout);
        list->setComputeDescriptorSet(set.get(), 0);
        list->setComputePushConstants(0, &constants);
        // Rounds up to whole groups of 8 by 8 so that a partial block at the edge is still
        // covered: a 9 by 7 output takes 2 by 1 groups.
        list->dispatch((width + 7) / 8, (height + 7) / 8, 1);
    });
    return Suite::readBack(output.get(), width, height, RenderFormat::R32G32B32A32_FLOAT);
}

} // namespace

// Bicubic scaling: every output texel is the Catmull-Rom weighting of the 4 x 4 input texels
// around its centre, edges repeated.
TEST_F(LibraryProgramsGpuTest, BicubicScalingWeighsSixteenTexels) {
    const Image input = randomImage(5, 4, 11);
    // Neither side is a whole multiple of the input's 5 by 4, so the taps fall at many different
    // fractions of a texel.
    constexpr uint32_t W = 9, H = 7;
    const BicubicCB constants = {{input.width, input.height}, {W, H}};
    const Image output = runFilter<BicubicScalingDescriptorSet>(library->bicubicScalingPipeline.get(), library->bicubicScalingLayout.get(), input, W, H, constants);
    expectImagesNear(
        output,
        [&](int x, int y) {
            // Maps the centre of an output texel to input texel coordinates. For x = 0 that is 0.5
            // * 5 / 9 - 0.5, about -0.22, and for x = 4 it is exactly 2.
            const double px = (x + 0.5) * input.width / W - 0.5, py = (y + 0.5) * input.height / H - 0.5;
            // Rounds down, not towards zero: -0.22 must give -1, so that the four taps are -2 to
            // 1. The clamping in at takes care of the negative ones.
            const int bx = int(std::floor(px)), by = int(std::floor(py));
            Texel sum = {};
            for (int j = -1; j <= 2; j++) {
                for (int i = -1; i <= 2; i++) {
                    const double weight = catmullRom(px - (bx + i)) * catmullRom(py - (by + j));
                    for (size_t c = 0; c < 4; c++) sum[c] += float(weight * input.at(bx + i, by + j)[c]);
                }
            }
            return sum;
        },
        1e-4);
}

// The 3 x 3 Gaussian filter: colour weighted 1 2 1 by 1 2 1 over 16, edges repeated; alpha kept.
TEST_F(LibraryProgramsGpuTest, GaussianFilterBlursColourAndKeepsAlpha) {
    const Image input = randomImage(6, 5, 12);
    // The filter is given the size and its reciprocal, the step from one texel to the next in
    // normalised coordinates.
    const TextureCB constants = {{input.width, input.height}, {1.0f / float(input.width), 1.0f / float(input.height)}};
    const Image output = runFilter<GaussianFilterDescriptorSet>(library->gaussianFilterRGB3x3Pipeline.get(), library->gaussianFilterRGB3x3Layout.get(), input,
                                                                input.width, input.height, constants);
    // The products of the row and column weights add up to 16: the centre counts 4/16, a side
    // neighbour 2/16 and a corner 1/16.
    const double weights[3] = {1, 2, 1};
    expectImagesNear(
        output,
        [&](int x, int y) {
            Texel sum = {};
            for (int j = -1; j <= 1; j++) {
                for (int i = -1; i <= 1; i++) {
                    for (size_t c = 0; c < 3; c++) sum[c] += float(weights[i + 1] * weights[j + 1] / 16.0 * input.at(x + i, y + j)[c]);
                }
            }
            // Taken from the centre texel alone, since the loop above covers only the three colour
            // channels.
            sum[3] = input.at(x, y)[3];
            return sum;
        },
        1e-5);
}

namespace {

// A descriptor set of the given ranges, made on the suite's device.
std::unique_ptr<RenderDescriptorSet> adHocSet(const std::function<void(RenderDescriptorSetBuilder &)> &ranges) {
    // The callback adds its ranges between begin and end. The set is later filled by the position
    // of a range in that order, not by the binding number given to the range.
    RenderDescriptorSetBuilder builder;
    builder.begin();
    ranges(builder);
    builder.end();
    return builder.create(LibraryProgramsGpuTest::device);
}

// The last two arguments count thread groups, not texels. Pass null constants for a program whose
// layout has no push constants, as the clear does.
void dispatch(const RenderPipeline *pipeline, const RenderPipelineLayout *layout, RenderDescriptorSet *set, const void *constants, uint32_t x, uint32_t y) {
    LibraryProgramsGpuTest::record([&](RenderWorker *w) {
        RenderCommandList *list = w->commandList.get();
        list->setPipeline(pipeline);
        list->setComputePipelineLayout(layout);
        list->setComputeDescriptorSet(set, 0);
        if (constants != nullptr) list->setComputePushConstants(0, constants);
        list->dispatch(x, y, 1);
    });
}

// The Rec. 709 weights for linear colour. They add up to 1, so white has luminance 1, and alpha
// plays no part.
double luminanceOf(const Texel &t) { return 0.2126 * t[0] + 0.7152 * t[1] + 0.0722 * t[2]; }

} // namespace

// The exposure chain: the clear zeroes every bin (one group of 64 for 256 bins), the histogram
// counts pixels by log2 luminance with black ones in bin 0, the set stores a starting average,
// and the average eases from it towards the histogram's mean by 1 - exp(-timeDelta * tau).
TEST_F(LibraryProgramsGpuTest, LuminanceHistogramAndItsAverage) {
    Image input = randomImage(16, 8, 13);
    // Blackens every fifth texel from 0 to 95 of the 128, so bin 0 is sure to have at least 20
    // entries.
    for (uint32_t k = 0; k < 20; k++) input.texels[k * 5] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Covers luminances from 2 to the -8 up to 2 to the 2, that is 1/256 to 4.
    const float minLog = -8.0f, logRange = 10.0f;

    // Each bin starts with all bits set, so a bin that the clear skipped would show up as a wrong
    // value.
    std::vector<uint32_t> garbage(256, 0xFFFFFFFFu);
    std::unique_ptr<RenderBuffer> bins = storage(garbage.data(), garbage.size() * 4);
    std::unique_ptr<RenderTexture> hdr = upload(input);
    std::unique_ptr<RenderTexture> average = texture(1, 1, RenderFormat::R32_FLOAT, RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS);
    // Needed once before the first write, since the texture is new, and again after each read back
    // that is followed by more shader use.
    auto averageToGeneral = [&]() {
        record([&](RenderWorker *w) {
            const RenderTextureBarrier toGeneral = {average.get(), RenderTextureLayout::GENERAL};
            w->commandList->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, &toGeneral, 1);
        });
    };
    averageToGeneral();

    std::unique_ptr<RenderDescriptorSet> clearSet = adHocSet([](RenderDescriptorSetBuilder &b) { b.addReadWriteByteAddressBuffer(0); });
    clearSet->setBuffer(0, bins.get(), 256 * 4);
    dispatch(library->histogramClearPipeline.get(), library->histogramClearLayout.get(), clearSet.get(), nullptr, 1, 1);
    EXPECT_EQ(contents<uint32_t>(bins.get(), 256), std::vector<uint32_t>(256, 0u));

    std::unique_ptr<RenderDescriptorSet> countSet = adHocSet([](RenderDescriptorSetBuilder &b) {
        b.addTexture(1);
        b.addReadWriteByteAddressBuffer(2);
    });
    // Slot 0 is the first range added, which is binding 1 in the shader, and slot 1 is binding 2.
    countSet->setTexture(0, hdr.get(), RenderTextureLayout::SHADER_READ);
    countSet->setBuffer(1, bins.get(), 256 * 4);
    // The range is passed as its reciprocal, so the program multiplies where the reference below
    // divides.
    const LuminanceHistogramCB count = {input.width, input.height, minLog, 1.0f / logRange};
    // Two groups of 8 by 8 texels cover the 16 by 8 picture.
    dispatch(library->luminanceHistogramPipeline.get(), library->luminanceHistogramLayout.get(), countSet.get(), &count, 2, 1);
    std::vector<uint32_t> expectedBins(256, 0u);
    for (const Texel &t : input.texels) {
        const double l = luminanceOf(t);
        // Near-black goes to bin 0. The rest are scaled to 1 to 255 and truncated, so dim texels
        // below the range land in bin 1 and never mix with the black ones. Luminance 0.5 has log2
        // -1, which gives 0.7 of the range and 0.7 * 254 + 1 = 178.8, so bin 178.
        const uint32_t bin = l < 1.0 / 65536.0 ? 0u : uint32_t(std::clamp((std::log2(l) - minLog) / logRange, 0.0, 1.0) * 254.0 + 1.0);
        expectedBins[bin]++;
    }
    const std::vector<uint32_t> counted = contents<uint32_t>(bins.get(), 256);
    EXPECT_EQ(counted, expectedBins);

    std::unique_ptr<RenderDescriptorSet> setSet = adHocSet([](RenderDescriptorSetBuilder &b) { b.addReadWriteTexture(1); });
    setSet->setTexture(0, average.get(), RenderTextureLayout::GENERAL);
    const HistogramSetCB start = {0.25f};
    dispatch(library->histogramSetPipeline.get(), library->histogramSetLayout.get(), setSet.get(), &start, 1, 1);
    // Compared exactly, because 0.25 has an exact float value and the program only stores it.
    EXPECT_EQ(readBack(average.get(), 1, 1, RenderFormat::R32_FLOAT).texels[0][0], 0.25f);
    // The read back left the texture in the copy layout, but the averaging step reads and writes
    // it as GENERAL.
    averageToGeneral();

    std::unique_ptr<RenderDescriptorSet> averageSet = adHocSet([](RenderDescriptorSetBuilder &b) {
        b.addByteAddressBuffer(1);
        b.addReadWriteTexture(2);
    });
    averageSet->setBuffer(0, bins.get(), 256 * 4);
    averageSet->setTexture(1, average.get(), RenderTextureLayout::GENERAL);
    // The two last values multiply to 1, so the average moves 1 - exp(-1), about 63 percent, of
    // the way from 0.25 to the target.
    const HistogramAverageCB averageConstants = {input.width * input.height, minLog, logRange, 0.5f, 2.0f};
    dispatch(library->histogramAveragePipeline.get(), library->histogramAverageLayout.get(), averageSet.get(), &averageConstants, 1, 1);
    double weighted = 0;
    // Starts at bin 1, and the division below leaves out the count of bin 0 as well, so black
    // texels don't pull the average down.
    for (uint32_t b = 1; b < 256; b++) weighted += double(b) * counted[b];
    const double meanBin = weighted / double(input.texels.size() - counted[0]);
    // Reverses the binning to get a luminance: bin 178 gives 177 / 254 * 10 - 8, about -1.03, and
    // so about 0.49. That is slightly under the 0.5 that went in, because the binning truncates.
    const double target = std::exp2((meanBin - 1.0) / 254.0 * logRange + minLog);
    const double eased = 0.25 + (target - 0.25) * (1.0 - std::exp(-0.5 * 2.0));
    // The tolerance is relative to the expected value, one part in ten thousand.
    EXPECT_NEAR(readBack(average.get(), 1, 1, RenderFormat::R32_FLOAT).texels[0][0], eased, 1e-4 * eased);
}

// Smooth normals: a vertex's normal sums the area-weighted normals of the run's triangles that
// touch its position with its colour; a vertex at a shared position with another colour keeps
// its own triangle's normal, and vertices outside the run are left alone.
TEST_F(LibraryProgramsGpuTest, SmoothNormalsSumTheTrianglesAtAPositionOfOneColour) {
    // Two triangles folded along the edge (0,0,0)-(0,1,0): one in the plane z = 0, one in x = 0.
    // Vertices 0-2 the first, 3-5 the second: 4 shares 1's position and colour, 3 shares 0's
    // position with another colour. Vertex 6 belongs to a triangle after the run.
    const std::vector<std::array<float, 4>> positions = {{0, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}, {0, 0, 0, 1},
                                                         {0, 1, 0, 1}, {0, 0, 2, 1}, {0, 0, 0, 1}};
    const std::vector<uint32_t> colors = {7, 7, 7, 9, 7, 7, 9};
    // The third triangle uses vertices 4 and 5 as well as 6. Were it summed too, the shared normal
    // would lean further towards x, so the test notices a run that goes too far.
    const std::vector<uint32_t> faces = {0, 1, 2, 3, 5, 4, 6, 5, 4};
    std::unique_ptr<RenderBuffer> posBuffer = storage(positions.data(), positions.size() * 16);
    std::unique_ptr<RenderBuffer> colBuffer = storage(colors.data(), colors.size() * 4);
    std::unique_ptr<RenderBuffer> faceBuffer = storage(faces.data(), faces.size() * 4);
    // A marker value that no normalised result can contain, so a vertex that was not written is
    // easy to tell.
    std::vector<float> untouched(positions.size() * 4, 5.0f);
    std::unique_ptr<RenderBuffer> normals = storage(untouched.data(), untouched.size() * 4);
    RSPSmoothNormalDescriptorSet set(device);
    const RenderBufferStructuredView vec4View = {16, 0}, wordView = {4, 0};
    set.get()->setBuffer(set.srcWorldPos, posBuffer.get(), 0, &vec4View);
    set.get()->setBuffer(set.srcCol, colBuffer.get(), 0, &wordView);
    set.get()->setBuffer(set.srcFaceIndices, faceBuffer.get(), 0, &wordView);
    set.get()->setBuffer(set.dstWorldNorm, normals.get(), 0, &vec4View);
    // The first two triangles only: the third (vertex 6's) lies outside the run.
    const RSPSmoothNormalCB constants = {0, 6};
    dispatch(library->rspSmoothNormalPipeline.get(), library->rspSmoothNormalLayout.get(), set.get(), &constants, 1, 1);
    const std::vector<float> result = contents<float>(normals.get(), untouched.size());

    // The cross product of two edges is left unnormalised: its length is twice the triangle's
    // area, which is what weights the sum by area. Swapping b and c would flip the normal.
    auto cross = [](const std::array<float, 4> &a, const std::array<float, 4> &b, const std::array<float, 4> &c) {
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        return std::array<double, 3>{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    };
    const std::array<double, 3> n0 = cross(positions[0], positions[1], positions[2]);
    // Takes the vertices in the order of the index list, 3, 5, 4, so that the sign agrees with the
    // program's.
    const std::array<double, 3> n1 = cross(positions[3], positions[5], positions[4]);
    // The fourth component comes out as 0, which the program must write too.
    auto normalized = [](std::array<double, 3> n) {
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        return std::array<double, 4>{n[0] / length, n[1] / length, n[2] / length, 0.0};
    };
    // The sum is (0, 0, -1) + (-2, 0, 0). The second triangle has twice the area and so counts
    // double, giving about (-0.894, 0, -0.447).
    const std::array<double, 4> shared = normalized({n0[0] + n1[0], n0[1] + n1[1], n0[2] + n1[2]});
    // Vertices 1 and 4 share position and colour and get the sum. Vertices 0 and 3 share only the
    // position and keep their own triangle's normal. Vertex 6 keeps the marker.
    const std::array<double, 4> expected[7] = {normalized(n0), shared, normalized(n0), normalized(n1), shared, normalized(n1), {5, 5, 5, 5}};
    for (size_t v = 0; v < 7; v++) {
        for (size_t c = 0; c < 4; c++) EXPECT_NEAR(result[v * 4 + c], expected[v][c], 1e-5) << "vertex " << v << " component " << c;
    }
}

// Compose: diffuse times the sum of direct and indirect light, plus reflection and refraction,
// under the transparent layer by its alpha; alpha is the diffuse's. Drawn over a cleared target
// with the pass's blending (source alpha), so the colour arrives multiplied by that alpha.
TEST_F(LibraryProgramsGpuTest, ComposeAddsTheLightingLayers) {
    // Sides of powers of two: the texel centres the linear sampler meets are exact in binary.
    constexpr uint32_t W = 4, H = 4;
    Image layers[6];
    std::unique_ptr<RenderTexture> textures[6];
    RaytracingComposeDescriptorSet set(library->samplerLibrary, device);
    // This order fixes what each index into layers means in the reference below: 0 is diffuse, 1
    // direct, 2 indirect, 3 reflection, 4 refraction and 5 transparent.
    const uint32_t bindings[6] = {set.gDiffuse, set.gDirectLight, set.gIndirectLight, set.gReflection, set.gRefraction, set.gTransparent};
    for (uint32_t k = 0; k < 6; k++) {
        layers[k] = randomImage(W, H, 20 + k);
        for (Texel &t : layers[k].texels) {
            // Only the colour is scaled down; alpha keeps its full range. The lit sum can then
            // reach at most 0.25 * 0.5 + 0.25 + 0.25 = 0.625.
            for (size_t c = 0; c < 3; c++) t[c] *= 0.25f;
        }
        // The array keeps the textures alive until the draw, after the loop has ended.
        textures[k] = upload(layers[k]);
        set.get()->setTexture(bindings[k], textures[k].get(), RenderTextureLayout::SHADER_READ);
    }
    // The set has a binding for this texture too, so it is given a valid one. The expected colour
    // takes nothing from it.
    std::unique_ptr<RenderTexture> reserved = upload(layers[0]);
    set.get()->setTexture(set.gReserved, reserved.get(), RenderTextureLayout::SHADER_READ);
    const Image output = drawFullScreen(library->composePipeline.get(), library->composeLayout.get(), set.get(), W, H, RenderFormat::R32G32B32A32_FLOAT);
    expectImagesNear(
        output,
        [&](int x, int y) {
            const Texel &d = layers[0].at(x, y), &dl = layers[1].at(x, y), &il = layers[2].at(x, y), &rl = layers[3].at(x, y), &rr = layers[4].at(x, y),
                        &tr = layers[5].at(x, y);
            Texel out;
            for (size_t c = 0; c < 3; c++) {
                // With a lit colour of 0.4, a transparent layer of 0.2 at alpha 0.5 and a diffuse
                // alpha of 0.5, the mix is 0.3 and the blended result 0.15.
                const double color = d[c] * (dl[c] + il[c]) + rl[c] + rr[c];
                out[c] = float((color + (tr[c] - color) * tr[3]) * d[3]);
            }
            // Alpha is not multiplied by itself: the blending scales the colour by source alpha
            // but lets alpha through as it is.
            out[3] = d[3];
            return out;
        },
        1e-4);
}

// Post process: five taps along the scaled flow averaged, exposed by key / average luminance and
// tone-mapped by c / (1 + c). Rows are constant, and the flow moves by whole and half texels,
// so each tap is one texel or the mean of two neighbours.
TEST_F(LibraryProgramsGpuTest, PostProcessBlursAlongTheFlowAndExposes) {
    constexpr uint32_t W = 8, H = 2;
    Image input = randomImage(W, 1, 30);
    input.height = H;
    input.texels.insert(input.texels.end(), input.texels.begin(), input.texels.end());
    // The flow is in fractions of the width: 2 / 8 of the picture is two texels to the side, with
    // no vertical movement.
    Image flow{W, H, std::vector<Texel>(W * H, Texel{2.0f / W, 0.0f, 0.0f, 0.0f})};
    Image luma{1, 1, {Texel{0.5f, 0.0f, 0.0f, 0.0f}}};
    std::unique_ptr<RenderTexture> inputTexture = upload(input), flowTexture = upload(flow), lumaTexture = upload(luma);
    // The first value scales the flow, which turns two texels into one. The second is the exposure
    // key, which over the average luminance of 0.5 gives a factor of 0.5.
    const std::array<float, 4> params = {0.5f, 0.25f, 0.0f, 0.0f};
    std::unique_ptr<RenderBuffer> paramsBuffer = buffer(256, RenderHeapType::UPLOAD, RenderBufferFlag::CONSTANT);
    std::memcpy(paramsBuffer->map(), params.data(), sizeof(params));
    paramsBuffer->unmap();
    PostProcessDescriptorSet set(library->samplerLibrary, device);
    set.get()->setBuffer(set.rtParams, paramsBuffer.get(), sizeof(params));
    set.get()->setTexture(set.gInput, inputTexture.get(), RenderTextureLayout::SHADER_READ);
    set.get()->setTexture(set.gFlow, flowTexture.get(), RenderTextureLayout::SHADER_READ);
    set.get()->setTexture(set.gLumaAvg, lumaTexture.get(), RenderTextureLayout::SHADER_READ);
    // The byte target rounds its result to steps of 1/255, so the comparison allows one and a half
    // steps instead of the small tolerance of the float tests.
    const Image output = drawFullScreen(library->postProcessPipeline.get(), library->postProcessLayout.get(), set.get(), W, H, RenderFormat::R8G8B8A8_UNORM);
    expectImagesNear(
        output,
        [&](int x, int y) {
            // Taps at -0.5, -0.25, 0, 0.25, 0.5 of one texel's flow (2 texels x 0.5).
            Texel mean = {};
            for (int k = 0; k < 5; k++) {
                const double offset = (double(k) / 4.0 - 0.5) * 1.0;
                const double position = x + offset;
                // Rounding down matters at the left edge: the first tap of x = 0 lies at -0.5,
                // between texels -1 and 0, and both resolve to texel 0 by clamping.
                const int left = int(std::floor(position));
                const double f = position - left;
                // Does the linear sampler's work by hand, then takes a fifth of each tap. Alpha is
                // averaged along with the colour.
                for (size_t c = 0; c < 4; c++) mean[c] += float(((1 - f) * input.at(left, y)[c] + f * input.at(left + 1, y)[c]) / 5.0);
            }
            Texel out;
            for (size_t c = 0; c < 3; c++) {
                // A mean of 0.8 is exposed to 0.4 and tone-mapped to 0.4 / 1.4, about 0.286. The
                // factor of mean alpha in the next line comes from blending over the cleared
                // target.
                const double exposed = mean[c] * 0.25 / 0.5;
                out[c] = float(exposed / (1.0 + exposed) * mean[3]);
            }
            out[3] = mean[3];
            return out;
        },
        1.5 / 255.0);
}
