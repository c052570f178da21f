// A device in host memory that records what the interface renderer asks of it: the fake device
// of the frame pipeline's tests, with textures, framebuffers, a chosen set of sample counts, and
// a command list that keeps every command the renderer records.
#pragma once

#include <memory>
#include <set>
#include <variant>
#include <vector>

#include "../gleam_pipeline/fake_render_device.hpp"

namespace kilnui::test {

using namespace Gleam;

// Keeps a copy of its description, from which createFramebuffer later takes the size. There are no
// pixels behind it, and its views are null.
struct RecordedTexture : RenderTexture {
    RenderTextureDesc desc;
    explicit RecordedTexture(const RenderTextureDesc& desc) : desc(desc) {}
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc&) override { return nullptr; }
    void setName(const std::string&) override {}
};

struct RecordedFramebuffer : RenderFramebuffer {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
};

// Buffers that know whether they still exist.
struct TrackedBuffer : Gleam::test::FakeBuffer {
    // Borrowed from the device: the constructor enters the buffer and the destructor takes it out,
    // so the set must outlive the buffer.
    std::set<const RenderBuffer*>* alive;
    TrackedBuffer(const RenderBufferDesc& desc, std::set<const RenderBuffer*>* alive) : FakeBuffer(desc), alive(alive) { alive->insert(this); }
    ~TrackedBuffer() override { alive->erase(this); }
};

// A draw together with the state it ran under: scissor and textureSet are copies of what was set
// when the draw was recorded, so later state changes do not alter it.
struct DrawIndexed {
    uint32_t indexCount, firstIndex;
    int32_t baseVertex;
    RenderRect scissor;
    const RenderDescriptorSet* textureSet;
};
struct Draw {
    uint32_t vertexCount;
    RenderVertexBufferView vertices;
};
struct TextureCopy {
    const RenderTexture* texture;
    RenderTextureCopyLocation source;
};
struct Resolve {
    const RenderTexture* destination;
    const RenderTexture* source;
};
struct FramebufferSet {
    const RenderFramebuffer* framebuffer;
};
struct Clear {
    RenderColor color;
};
using Command = std::variant<DrawIndexed, Draw, TextureCopy, Resolve, FramebufferSet, Clear, Gleam::test::FakeCommandList::Copy>;

// Setters for scissor, descriptor sets and buffers overwrite the current state and record nothing
// themselves; draws copy the state they need into their command. Copies, resolves, framebuffer
// changes and clears go into the same vector, so the order between kinds can be checked.
struct RecordingList : Gleam::test::FakeCommandList {
    std::vector<Command> commands;
    RenderRect scissor;
    // Indexed directly by the set number, so a renderer under test may use sets 0 and 1 and no
    // others.
    const RenderDescriptorSet* sets[2] = {};
    RenderVertexBufferView vertexView;
    RenderIndexBufferView indexView;

    // Returns copies of the commands of one kind, in the order they were recorded. T has to be one
    // of the alternatives of Command, or std::get_if does not compile.
    template <typename T> std::vector<T> all() const {
        std::vector<T> out;
        for (const Command& command : commands) {
            if (const T* found = std::get_if<T>(&command)) out.push_back(*found);
        }
        return out;
    }
    void copyBufferRegion(RenderBufferReference dst, RenderBufferReference src, uint64_t size) override {
        // The base has to run first: it notes the copy in copies, whose last element is then the
        // one to record.
        FakeCommandList::copyBufferRegion(dst, src, size);
        commands.push_back(copies.back());
    }
    // Keeps the first rectangle and ignores the count, so the caller must pass at least one.
    void setScissors(const RenderRect* rects, uint32_t) override { scissor = rects[0]; }
    void setGraphicsDescriptorSet(RenderDescriptorSet* set, uint32_t index) override { sets[index] = set; }
    void setVertexBuffers(uint32_t, const RenderVertexBufferView* views, uint32_t, const RenderInputSlot*) override { vertexView = views[0]; }
    void setIndexBuffer(const RenderIndexBufferView* view) override { indexView = *view; }
    void drawIndexedInstanced(uint32_t count, uint32_t, uint32_t first, int32_t base, uint32_t) override {
        // Set 1 is the one recorded as the draw's texture set; set 0 is kept in the state but not
        // in the command. Instance arguments are dropped.
        commands.push_back(DrawIndexed{count, first, base, scissor, sets[1]});
    }
    void drawInstanced(uint32_t count, uint32_t, uint32_t, uint32_t) override { commands.push_back(Draw{count, vertexView}); }
    // The target position and the source box are not kept, so a test can tell which texture was
    // written and from where, but not which region.
    void copyTextureRegion(const RenderTextureCopyLocation& dst, const RenderTextureCopyLocation& src, uint32_t, uint32_t, uint32_t,
                           const RenderBox*) override {
        commands.push_back(TextureCopy{dst.texture, src});
    }
    void resolveTexture(const RenderTexture* dst, const RenderTexture* src) override { commands.push_back(Resolve{dst, src}); }
    void setFramebuffer(const RenderFramebuffer* framebuffer) override { commands.push_back(FramebufferSet{framebuffer}); }
    void clearColor(uint32_t, RenderColor color, const RenderRect*, uint32_t) override { commands.push_back(Clear{color}); }
};

struct RecordingDevice : Gleam::test::FakeDevice {
    // What the device claims for any format. A test can assign another set before the renderer
    // asks, to steer its choice of multisampling.
    RenderSampleCounts sampleCounts = RenderSampleCount::COUNT_1 | RenderSampleCount::COUNT_4;
    // Buffers write to this set when they are destroyed, so the device must outlive those it
    // created.
    std::set<const RenderBuffer*> alive;
    std::vector<RenderBufferDesc> bufferDescs;
    // Not owned: the renderer holds the buffers and may have freed them, so ask isAlive before
    // following a pointer. Entry i belongs to entry i of bufferDescs, since both grow together.
    std::vector<TrackedBuffer*> buffers;
    std::vector<RenderTextureDesc> textureDescs;
    std::vector<RenderGraphicsPipelineDesc> pipelineDescs;
    int framebuffers = 0;
    // Rises and falls with the textures that exist, whereas textureDescs keeps the description of
    // each one ever created. After two creations and one destruction it is 1, with two
    // descriptions.
    size_t liveTextures = 0;

    struct CountedTexture : RecordedTexture {
        size_t* live;
        CountedTexture(const RenderTextureDesc& desc, size_t* live) : RecordedTexture(desc), live(live) { ++*live; }
        ~CountedTexture() override { --*live; }
    };

    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override {
        auto buffer = std::make_unique<TrackedBuffer>(desc, &alive);
        bufferDescs.push_back(desc);
        buffers.push_back(buffer.get());
        return buffer;
    }
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override {
        textureDescs.push_back(desc);
        return std::make_unique<CountedTexture>(desc, &liveTextures);
    }
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) override {
        framebuffers++;
        auto framebuffer = std::make_unique<RecordedFramebuffer>();
        // The cast relies on the first colour attachment being a texture made by this device; it
        // must not be null. The framebuffer takes its size from that texture alone.
        const auto* texture = static_cast<const RecordedTexture*>(desc.colorAttachments[0]);
        framebuffer->width = texture->desc.width;
        framebuffer->height = texture->desc.height;
        return framebuffer;
    }
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) override {
        pipelineDescs.push_back(desc);
        return FakeDevice::createGraphicsPipeline(desc);
    }
    RenderSampleCounts getSampleCountsSupported(RenderFormat) const override { return sampleCounts; }
    bool isAlive(const RenderBuffer* buffer) const { return alive.count(buffer) != 0; }
};

} // namespace kilnui::test
