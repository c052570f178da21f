// A render device in host memory for the frame pipeline's CPU tests: buffers are byte vectors,
// a command list records what it is given, and executing it performs its buffer copies.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gleam_render_window.hpp"
#include "gleam_rhi.hpp"

namespace Gleam::test {

// Declared ahead because the view points to its buffer, while the buffer's own method creates the
// view.
struct FakeBuffer;

// Remembers which buffer it was made from and in which format. The pointer does not own the
// buffer, so the buffer has to outlive the view.
struct FakeFormattedView : RenderBufferFormattedView {
    FakeBuffer *buffer = nullptr;
    RenderFormat format = RenderFormat::UNKNOWN;
};

// Nothing here resizes the byte vector after construction, so a pointer from map stays valid for
// the life of the buffer. The counters show whether maps and unmaps are balanced.
struct FakeBuffer : RenderBuffer {
    RenderBufferDesc desc;
    std::vector<uint8_t> bytes;
    int maps = 0;
    int unmaps = 0;
    // Range from the latest unmap that passed one. An unmap with null leaves the earlier range in
    // place, so compare the counter too before taking it as new.
    RenderRange lastWritten;

    // In the initializers desc means the parameter, not the member. The bytes start as zero, so
    // whatever was not written reads as zero.
    explicit FakeBuffer(const RenderBufferDesc &desc) : desc(desc), bytes(desc.size) {}
    // Gives the start of the storage whatever subresource or read range is asked for. Writes
    // through the pointer take effect at once and do not wait for unmap.
    void *map(uint32_t, const RenderRange *) override {
        maps++;
        return bytes.data();
    }
    void unmap(uint32_t, const RenderRange *writtenRange) override {
        unmaps++;
        if (writtenRange != nullptr) lastWritten = *writtenRange;
    }
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override {
        auto view = std::make_unique<FakeFormattedView>();
        view->buffer = this;
        view->format = format;
        return view;
    }
    void setName(const std::string &) override {}
};

// Needs no state, because the queue finishes its copies before executeCommandLists returns.
struct FakeFence : RenderCommandFence {};

// Holds nothing itself: the device keeps the description in samplerDescs, and a test can tell
// samplers apart by address.
struct FakeSampler : RenderSampler {};

// What a shader was created from.
struct FakeShader : RenderShader {
    // A plain value that the device's list and the pipelines copy, so it can still be examined
    // after the shader object is destroyed.
    struct Source {
        // Points to the caller's bytecode, which is not copied. Comparing the address tells which
        // blob was used; reading through it requires the caller's data to be alive.
        const void *data = nullptr;
        uint64_t size = 0;
        std::string entryPoint;
        RenderShaderFormat format = RenderShaderFormat::UNKNOWN;
    };
    Source source;
};

// Copy of a layout description that can be examined after the arrays it was built from are gone.
// The outer index of sets is the set number, and the inner order is that of the description.
struct FakeLayout : RenderPipelineLayout {
    struct Range {
        RenderDescriptorRangeType type;
        uint32_t count;
        uint32_t binding;
        // The first immutable sampler, or null.
        const RenderSampler *immutableSampler;
    };
    std::vector<RenderPushConstantRange> pushConstants;
    std::vector<std::vector<Range>> sets;
};

// One type for both kinds of pipeline. The compute path fills computeShader and groupSize; the
// graphics path fills the vertex and pixel shaders, the sample count and the formats. Fields of
// the other kind keep their defaults, so a sampleCount of 0 on a pipeline from this device points
// to compute. The layout pointer is not owned.
struct FakePipeline : RenderPipeline {
    const RenderPipelineLayout *layout = nullptr;
    FakeShader::Source computeShader, vertexShader, pixelShader;
    uint32_t groupSize[3] = {};
    uint32_t sampleCount = 0;
    RenderFormat targetFormat = RenderFormat::UNKNOWN;
    RenderFormat depthFormat = RenderFormat::UNKNOWN;

    RenderPipelineProgram getProgram(const std::string &) const override { return {}; }
};

// Keeps a copy of its description's ranges and records the textures written to it.
struct FakeDescriptorSet : RenderDescriptorSet {
    struct TextureWrite {
        uint32_t index;
        const RenderTexture *texture;
        RenderTextureLayout layout;
    };

    // A shallow copy: an immutableSampler pointer inside a range still refers to the caller's
    // array.
    std::vector<RenderDescriptorRange> ranges;
    // In call order. Writing the same index twice adds a second entry and does not replace the
    // first, so the last entry for an index is the current one.
    std::vector<TextureWrite> textureWrites;
    bool lastRangeIsBoundless = false;
    uint32_t boundlessRangeSize = 0;

    explicit FakeDescriptorSet(const RenderDescriptorSetDesc &desc)
        : ranges(desc.descriptorRanges, desc.descriptorRanges + desc.descriptorRangesCount), lastRangeIsBoundless(desc.lastRangeIsBoundless),
          boundlessRangeSize(desc.boundlessRangeSize) {}
    void setBuffer(uint32_t, const RenderBuffer *, uint64_t, const RenderBufferStructuredView *, const RenderBufferFormattedView *) override {}
    // A null texture adds no entry, so clearing a slot leaves its earlier write as the last one in
    // the list.
    void setTexture(uint32_t index, const RenderTexture *texture, RenderTextureLayout layout, const RenderTextureView *) override {
        if (texture != nullptr) textureWrites.push_back({index, texture, layout});
    }
    void setSampler(uint32_t, const RenderSampler *) override {}
    void setAccelerationStructure(uint32_t, const RenderAccelerationStructure *) override {}
};

// Records barriers and copies; every other command is accepted and ignored.
struct FakeCommandList : RenderCommandList {
    // One entry per barriers call, so a test can check which transitions were grouped together and
    // for which stages.
    struct Barrier {
        RenderBarrierStages stages;
        std::vector<RenderBufferBarrier> buffers;
    };
    // Keeps the buffer references with their offsets, not the data. The source is read at
    // execution, so bytes written to it after recording are copied too.
    struct Copy {
        RenderBufferReference dst, src;
        uint64_t size;
    };

    std::vector<Barrier> barrierCalls;
    std::vector<Copy> copies;
    // True between begin and end. No command here checks it; it is there for a test to read.
    bool open = false;

    // Drops the previous recording, so a reused list holds only the current one. Without this,
    // executing it again would repeat old copies.
    void begin() override {
        barrierCalls.clear();
        copies.clear();
        open = true;
    }
    // Leaves the records in place, because the queue reads the copies after the list has been
    // closed.
    void end() override { open = false; }
    void barriers(RenderBarrierStages stages, const RenderBufferBarrier *bufferBarriers, uint32_t bufferBarriersCount, const RenderTextureBarrier *,
                  uint32_t) override {
        // Texture barriers are dropped, but the call is still recorded: one with texture barriers
        // only adds an entry without buffers.
        barrierCalls.push_back({stages, std::vector<RenderBufferBarrier>(bufferBarriers, bufferBarriers + bufferBarriersCount)});
    }
    // Moves no bytes yet. Both buffers have to stay alive until the list is executed.
    void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) override {
        copies.push_back({dstBuffer, srcBuffer, size});
    }
    // No shader runs, so a buffer that a dispatch would fill keeps its old content. A test that
    // needs such results has to write them itself.
    void dispatch(uint32_t, uint32_t, uint32_t) override {}
    void traceRays(uint32_t, uint32_t, uint32_t, RenderBufferReference, const RenderShaderBindingGroupsInfo &) override {}
    void drawInstanced(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void drawIndexedInstanced(uint32_t, uint32_t, uint32_t, int32_t, uint32_t) override {}
    void setPipeline(const RenderPipeline *) override {}
    void setComputePipelineLayout(const RenderPipelineLayout *) override {}
    void setComputePushConstants(uint32_t, const void *) override {}
    void setComputeDescriptorSet(RenderDescriptorSet *, uint32_t) override {}
    void setGraphicsPipelineLayout(const RenderPipelineLayout *) override {}
    void setGraphicsPushConstants(uint32_t, const void *) override {}
    void setGraphicsDescriptorSet(RenderDescriptorSet *, uint32_t) override {}
    void setRaytracingPipelineLayout(const RenderPipelineLayout *) override {}
    void setRaytracingPushConstants(uint32_t, const void *) override {}
    void setRaytracingDescriptorSet(RenderDescriptorSet *, uint32_t) override {}
    void setIndexBuffer(const RenderIndexBufferView *) override {}
    void setVertexBuffers(uint32_t, const RenderVertexBufferView *, uint32_t, const RenderInputSlot *) override {}
    void setViewports(const RenderViewport *, uint32_t) override {}
    void setScissors(const RenderRect *, uint32_t) override {}
    void setFramebuffer(const RenderFramebuffer *) override {}
    void clearColor(uint32_t, RenderColor, const RenderRect *, uint32_t) override {}
    void clearDepth(bool, float, const RenderRect *, uint32_t) override {}
    void copyTextureRegion(const RenderTextureCopyLocation &, const RenderTextureCopyLocation &, uint32_t, uint32_t, uint32_t, const RenderBox *) override {}
    // Unlike copyBufferRegion this records nothing, so a whole-buffer copy leaves the destination
    // as it was.
    void copyBuffer(const RenderBuffer *, const RenderBuffer *) override {}
    void copyTexture(const RenderTexture *, const RenderTexture *) override {}
    void resolveTexture(const RenderTexture *, const RenderTexture *) override {}
    void resolveTextureRegion(const RenderTexture *, uint32_t, uint32_t, const RenderTexture *, const RenderRect *) override {}
    void buildBottomLevelAS(const RenderAccelerationStructure *, RenderBufferReference, const RenderBottomLevelASBuildInfo &) override {}
    void buildTopLevelAS(const RenderAccelerationStructure *, RenderBufferReference, RenderBufferReference, const RenderTopLevelASBuildInfo &) override {}
};

// Does its work on the calling thread during submission, which is why a fence wait has nothing
// left to wait for. Each queue has counters of its own.
struct FakeQueue : RenderCommandQueue {
    int executions = 0;
    int waits = 0;

    std::unique_ptr<RenderCommandList> createCommandList(RenderCommandListType) override { return std::make_unique<FakeCommandList>(); }
    std::unique_ptr<RenderSwapChain> createSwapChain(RenderWindow, uint32_t, RenderFormat) override { return nullptr; }
    // Runs the recorded copies at once.
    void executeCommandLists(const RenderCommandList **commandLists, uint32_t commandListCount, RenderCommandSemaphore **, uint32_t,
                             RenderCommandSemaphore **, uint32_t, RenderCommandFence *) override {
        // Counts submissions, not lists: three lists in one call add one.
        executions++;
        // Lists run in array order and copies in recorded order, so a later copy sees the result
        // of an earlier one. Executing a list twice without a new begin repeats its copies.
        for (uint32_t i = 0; i < commandListCount; i++) {
            // The cast has no runtime check, so every list must be a FakeCommandList, such as one
            // from createCommandList above.
            for (const FakeCommandList::Copy &copy : static_cast<const FakeCommandList *>(commandLists[i])->copies) {
                // The reference holds a const pointer. Removing const is allowed here because the
                // device creates its buffers as non-const objects.
                auto *dst = const_cast<FakeBuffer *>(static_cast<const FakeBuffer *>(copy.dst.ref));
                auto *src = static_cast<const FakeBuffer *>(copy.src.ref);
                // Offset plus size has to fit both buffers, so a copy of 32 bytes at offset 16
                // needs 48 bytes on that side. The two regions must not overlap, as memcpy
                // requires.
                std::memcpy(dst->bytes.data() + copy.dst.offset, src->bytes.data() + copy.src.offset, copy.size);
            }
        }
    }
    void waitForCommandFence(RenderCommandFence *) override { waits++; }
};

// Hands out the fakes above and logs what was asked for, so a test can look at the requests
// afterwards. Where a create method returns null, the fake has no such resource.
struct FakeDevice : RenderDevice {
    // Guards createdBuffers and shaders, so buffers and shaders can be created from several
    // threads.
    std::mutex mutex;
    // In order of creation and not owned. An entry stays after its buffer is destroyed, so follow
    // a pointer only while the buffer's owner still holds it.
    std::vector<FakeBuffer *> createdBuffers;
    std::vector<RenderSamplerDesc> samplerDescs;
    std::vector<FakeShader::Source> shaders;
    // Returned by reference from getCapabilities, so a test can change a field and callers holding
    // that reference see the new value.
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;

    // Takes the lock because the vector may be growing on another thread. The result counts all
    // buffers ever created, including those already destroyed.
    size_t buffersCreated() {
        std::lock_guard lock(mutex);
        return createdBuffers.size();
    }

    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) override {
        // Built before the lock is taken, so allocating and zeroing a large buffer does not hold
        // up other threads.
        auto buffer = std::make_unique<FakeBuffer>(desc);
        std::lock_guard lock(mutex);
        createdBuffers.push_back(buffer.get());
        return buffer;
    }
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType) override { return std::make_unique<FakeQueue>(); }
    std::unique_ptr<RenderCommandFence> createCommandFence() override { return std::make_unique<FakeFence>(); }
    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc &desc) override {
        return std::make_unique<FakeDescriptorSet>(desc);
    }
    std::unique_ptr<RenderShader> createShader(const void *data, uint64_t size, const char *entryPoint, RenderShaderFormat format) override {
        auto shader = std::make_unique<FakeShader>();
        // The entry point becomes a std::string, so it must not be null. The bytecode is kept by
        // address only.
        shader->source = {data, size, entryPoint, format};
        std::lock_guard lock(mutex);
        shaders.push_back(shader->source);
        return shader;
    }
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc &desc) override {
        samplerDescs.push_back(desc);
        return std::make_unique<FakeSampler>();
    }
    // A null shader gives a default source with null data and size 0, so a pipeline without a
    // pixel shader, for example, can still be recorded. Any other shader must be a FakeShader.
    static FakeShader::Source sourceOf(const RenderShader *shader) {
        return shader != nullptr ? static_cast<const FakeShader *>(shader)->source : FakeShader::Source();
    }
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc &desc) override {
        auto pipeline = std::make_unique<FakePipeline>();
        pipeline->layout = desc.pipelineLayout;
        // Copies the source out of the shader, so the caller may release the shader once the
        // pipeline exists.
        pipeline->computeShader = sourceOf(desc.computeShader);
        pipeline->groupSize[0] = desc.threadGroupSizeX;
        pipeline->groupSize[1] = desc.threadGroupSizeY;
        pipeline->groupSize[2] = desc.threadGroupSizeZ;
        return pipeline;
    }
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc &desc) override {
        auto pipeline = std::make_unique<FakePipeline>();
        pipeline->layout = desc.pipelineLayout;
        pipeline->vertexShader = sourceOf(desc.vertexShader);
        pipeline->pixelShader = sourceOf(desc.pixelShader);
        pipeline->sampleCount = desc.multisampling.sampleCount;
        // Only the first colour target is kept; formats of further targets are not recorded.
        pipeline->targetFormat = desc.renderTargetFormat[0];
        pipeline->depthFormat = desc.depthTargetFormat;
        return pipeline;
    }
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc &, const RenderPipeline *) override { return nullptr; }
    // Code under test has to cope with a null texture or avoid creating one on this device.
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &) override { return nullptr; }
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(const RenderAccelerationStructureDesc &) override { return nullptr; }
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc &) override { return nullptr; }
    // Turns the nested pointer-and-count arrays of the description into vectors, so the caller's
    // arrays may go away after the call.
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc &desc) override {
        auto layout = std::make_unique<FakeLayout>();
        layout->pushConstants.assign(desc.pushConstantRanges, desc.pushConstantRanges + desc.pushConstantRangesCount);
        for (uint32_t s = 0; s < desc.descriptorSetDescsCount; s++) {
            const RenderDescriptorSetDesc &set = desc.descriptorSetDescs[s];
            std::vector<FakeLayout::Range> ranges;
            for (uint32_t r = 0; r < set.descriptorRangesCount; r++) {
                const RenderDescriptorRange &range = set.descriptorRanges[r];
                // The description gives an array of samplers for the range, of which only element
                // 0 is kept. A range without immutable samplers stores null, and the check avoids
                // indexing a null array.
                ranges.push_back({range.type, range.count, range.binding, range.immutableSampler != nullptr ? range.immutableSampler[0] : nullptr});
            }
            // Added even when a set has no ranges, so that the position in sets stays equal to the
            // set number.
            layout->sets.push_back(ranges);
        }
        return layout;
    }
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override { return nullptr; }
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc &) override { return nullptr; }
    // The info structure keeps whatever the caller put in it, so sizes read from it afterwards are
    // not computed here.
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo &, const RenderBottomLevelASMesh *, uint32_t, bool, bool) override {}
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo &, const RenderTopLevelASInstance *, uint32_t, bool, bool) override {}
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo &, const RenderShaderBindingGroups &, const RenderPipeline *, RenderDescriptorSet **,
                                   uint32_t) override {}
    const RenderDeviceCapabilities &getCapabilities() const override { return capabilities; }
    const RenderDeviceDescription &getDescription() const override { return description; }
    // Reports single sampling for every format, so code that asks what is supported finds no
    // multisampling.
    RenderSampleCounts getSampleCountsSupported(RenderFormat) const override { return RenderSampleCount::COUNT_1; }
    bool beginCapture() override { return false; }
    bool endCapture() override { return false; }
};

// Supplies capabilities only. It creates no device, so a test constructs a FakeDevice directly and
// passes the two side by side.
struct FakeInterface : RenderInterface {
    RenderInterfaceCapabilities capabilities;

    // Code that picks shader blobs by the interface's format will choose the SPIR-V ones, and
    // those are what FakeDevice then records.
    FakeInterface() { capabilities.shaderFormat = RenderShaderFormat::SPIRV; }
    std::unique_ptr<RenderDevice> createDevice() override { return nullptr; }
    const RenderInterfaceCapabilities &getCapabilities() const override { return capabilities; }
};

} // namespace Gleam::test
