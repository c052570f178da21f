// The interface renderer on a recording device in host memory.
#include <gtest/gtest.h>

#include <cstring>

#include "imgui_frame.hpp"
#include "kilnui/imgui_renderer.hpp"
#include "recording_device.hpp"

namespace kilnui::test {
namespace {

// The device and the command list only record what the renderer does, and the tests read those
// records. Each renderer is a local of its test, so it is destroyed before the device it was built
// on. The list keeps its commands across frames until a test clears them.
struct RendererFixture : ::testing::Test {
    Gleam::test::FakeInterface renderInterface;
    RecordingDevice device;
    RecordingList list;
    RecordedFramebuffer framebuffer;
    HeadlessImGui imgui;

    std::unique_ptr<ImGuiRenderInterface> make() {
        // The same size that the tests pass to start. The sample count is chosen while the
        // renderer is built, so a test changes device.sampleCounts before it calls this.
        framebuffer.width = 1920;
        framebuffer.height = 1080;
        return std::make_unique<ImGuiRenderInterface>(UIRenderContext{&renderInterface, &device});
    }
    // One frame drawing `build` and nothing else.
    void drawFrame(ImGuiRenderInterface& renderer, const std::function<void()>& build) {
        // The draw data must be complete before render can read it. Recording then goes start,
        // render, end, and the target framebuffer is handed over only at the end.
        ImDrawData* data = imgui.frame(build);
        renderer.start(&list, 1920, 1080);
        renderer.render(data);
        renderer.end(&list, &framebuffer);
    }
    // Uses the foreground list, which needs no window, so the frame contains just the given
    // rectangle: four vertices and six indices.
    static void rect(float x0, float y0, float x1, float y1) { ImGui::GetForegroundDrawList()->AddRectFilled({x0, y0}, {x1, y1}, IM_COL32(255, 0, 0, 255)); }
};

TEST_F(RendererFixture, EightSamplesOnlyWhenTheDeviceReportsThem) {
    {
        auto renderer = make();
        EXPECT_FALSE(renderer->is_multisampled());
        ASSERT_EQ(device.pipelineDescs.size(), 1u);
        EXPECT_EQ(device.pipelineDescs[0].multisampling.sampleCount, 1u);
        drawFrame(*renderer, [] { rect(10, 10, 20, 20); });
        // Without multisampling ImGui draws straight into the framebuffer already bound. No
        // resolve, no screen triangle and no change of framebuffer may be recorded.
        EXPECT_TRUE(list.all<Resolve>().empty());
        EXPECT_TRUE(list.all<Draw>().empty());
        EXPECT_TRUE(list.all<FramebufferSet>().empty()) << "drawn into the renderer's own framebuffer";
    }
    // Clears the records of the first renderer, so that the indices and counts below refer to the
    // second one alone.
    device.pipelineDescs.clear();
    device.sampleCounts |= RenderSampleCount::COUNT_8;
    list.commands.clear();
    auto renderer = make();
    ASSERT_TRUE(renderer->is_multisampled());
    ASSERT_EQ(device.pipelineDescs.size(), 2u);
    EXPECT_EQ(device.pipelineDescs[0].multisampling.sampleCount, 8u);
    // ImGui's colours are not yet multiplied by their alpha, so this pipeline does it while
    // blending. The second pipeline must not do it again, or translucent parts would come out too
    // dark.
    EXPECT_EQ(device.pipelineDescs[0].renderTargetBlend[0].srcBlend, RenderBlend::SRC_ALPHA);
    EXPECT_EQ(device.pipelineDescs[1].multisampling.sampleCount, 1u);
    EXPECT_EQ(device.pipelineDescs[1].renderTargetBlend[0].srcBlend, RenderBlend::ONE) << "the resolved image is premultiplied";
    // The screen triangle: 60 bytes of vertex data in the upload heap.
    const TrackedBuffer* triangle = nullptr;
    for (TrackedBuffer* buffer : device.buffers) {
        // Asks isAlive first, so that a description is read only from a buffer the device still
        // holds. The triangle is recognised by its size alone: three vertices of 20 bytes.
        if (device.isAlive(buffer) && buffer->desc.size == 60) triangle = buffer;
    }
    ASSERT_NE(triangle, nullptr);
    EXPECT_EQ(triangle->desc.heapType, RenderHeapType::UPLOAD);
    EXPECT_EQ(triangle->desc.flags, RenderBufferFlag::VERTEX);
    float first[2];
    std::memcpy(first, triangle->bytes.data(), sizeof(first));
    EXPECT_EQ(first[0], -1.0f);
    EXPECT_EQ(first[1], 1.0f);

    drawFrame(*renderer, [] { rect(10, 10, 20, 20); });
    // The order is the point: ImGui's own target is bound first, and the real framebuffer only for
    // the screen triangle that copies the resolved image into it.
    const auto framebuffers = list.all<FramebufferSet>();
    ASSERT_EQ(framebuffers.size(), 2u);
    EXPECT_NE(framebuffers[0].framebuffer, &framebuffer) << "ImGui draws into its own target first";
    EXPECT_EQ(framebuffers[1].framebuffer, &framebuffer);
    ASSERT_EQ(list.all<Resolve>().size(), 1u);
    ASSERT_FALSE(list.commands.empty());
    const Draw* last = std::get_if<Draw>(&list.commands.back());
    ASSERT_NE(last, nullptr) << "the frame ends with the screen triangle";
    EXPECT_EQ(last->vertexCount, 3u);
    EXPECT_EQ(last->vertices.buffer.ref, triangle);
    EXPECT_EQ(last->vertices.size, 60u);
}

TEST_F(RendererFixture, AFrameOverTheUploadBufferGrowsItAndKeepsTheOldOneUntilTheNextStart) {
    auto renderer = make();
    // The upload buffer is the first one the renderer creates; the size check below confirms it.
    const TrackedBuffer* first_upload = device.buffers[0];
    ASSERT_EQ(first_upload->desc.size, ImGuiRenderInterface::initial_upload_size);
    // 60,000 rectangles: 240,000 vertices, 4.8 MB.
    ImDrawData* data = imgui.frame([] {
        for (int i = 0; i < 60000; i++) rect(float(i % 1000), float(i / 1000), float(i % 1000) + 1, float(i / 1000) + 1);
    });
    // Needed: the white texture's one row of 256 bytes, then the vertices and indices.
    const uint64_t n = 256 + uint64_t(data->TotalVtxCount) * 20 + uint64_t(data->TotalIdxCount) * 2;
    ASSERT_GT(n, ImGuiRenderInterface::initial_upload_size);
    renderer->start(&list, 1920, 1080);
    renderer->render(data);
    renderer->end(&list, &framebuffer);
    const TrackedBuffer* upload = nullptr;
    // The old buffer is still alive at this point and matches too, so the loop keeps the last
    // match, which is the newer one. The size test leaves out the screen triangle.
    for (TrackedBuffer* buffer : device.buffers) {
        if (device.isAlive(buffer) && buffer->desc.heapType == RenderHeapType::UPLOAD && buffer->desc.size != 60) upload = buffer;
    }
    ASSERT_NE(upload, first_upload);
    // Grows to the need plus half of it, for example 5,520,256 + 2,760,128 = 8,280,384 bytes, so a
    // slightly larger frame does not grow it again.
    EXPECT_EQ(upload->desc.size, n + n / 2);
    EXPECT_TRUE(device.isAlive(first_upload)) << "commands recorded earlier this frame may still read it";
    renderer->start(&list, 1920, 1080);
    EXPECT_FALSE(device.isAlive(first_upload));
    renderer->end(&list, &framebuffer);
    // The vertices were copied once, from the new buffer.
    const auto copies = list.all<Gleam::test::FakeCommandList::Copy>();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].src.ref, upload);
    EXPECT_EQ(copies[0].size, uint64_t(data->TotalVtxCount) * 20);
}

TEST_F(RendererFixture, TextureRowsArePaddedTo256BytesAt512ByteOffsets) {
    auto renderer = make();
    renderer->start(&list, 1920, 1080);
    renderer->render(imgui.frame([] { rect(0, 0, 5, 5); })); // leaves the upload offset off a 512 boundary
    const uint8_t pixel[4] = {1, 2, 3, 4};
    uint64_t small = 0;
    ASSERT_TRUE(renderer->generate_texture(small, pixel, 1, 1));
    std::vector<uint8_t> wide(64 * 2 * 4);
    for (size_t i = 0; i < wide.size(); i++) wide[i] = uint8_t(i);
    uint64_t large = 0;
    ASSERT_TRUE(renderer->generate_texture(large, wide.data(), 64, 2));
    const auto copies = list.all<TextureCopy>();
    ASSERT_EQ(copies.size(), 3u); // the white texture, then the two
    const auto& one = copies[1].source.placedFootprint;
    // The row width is counted in pixels: 64 pixels of 4 bytes make 256 bytes, although the
    // texture is one pixel wide.
    EXPECT_EQ(one.rowWidth, 64u) << "256 bytes";
    EXPECT_EQ(one.offset % 512, 0u);
    EXPECT_GT(one.offset, 0u);
    const auto& two = copies[2].source.placedFootprint;
    EXPECT_EQ(two.rowWidth, 64u);
    EXPECT_EQ(two.offset, one.offset + 512) << "one row of 256 bytes, then the next 512 boundary";
    const auto* upload = static_cast<const TrackedBuffer*>(copies[2].source.buffer);
    EXPECT_EQ(std::memcmp(upload->bytes.data() + one.offset, pixel, 4), 0);
    // One comparison over both rows works only because 64 pixels fill a row exactly. A narrower
    // texture would have padding between its rows and need a comparison for each row.
    EXPECT_EQ(std::memcmp(upload->bytes.data() + two.offset, wide.data(), wide.size()), 0) << "rows of 256 bytes need no padding";
    renderer->end(&list, &framebuffer);

    uint32_t pitch = 0, padding = 0;
    // Rounds up to a multiple of 256: 4 bytes need 252 more, while 256 is already a multiple and
    // gets no padding, not another 256.
    calculate_texture_row_width_padding(4, pitch, padding);
    EXPECT_EQ(pitch, 256u);
    EXPECT_EQ(padding, 252u);
    calculate_texture_row_width_padding(256, pitch, padding);
    EXPECT_EQ(pitch, 256u);
    EXPECT_EQ(padding, 0u);
}

TEST_F(RendererFixture, A70000VertexListDrawsThroughBaseVertices) {
    auto renderer = make();
    ImDrawData* data = imgui.frame([] {
        // 17,500 rectangles of four vertices make 70,000, more than a 16-bit index can address.
        for (int i = 0; i < 17500; i++) rect(float(i % 100), float(i / 100), float(i % 100) + 1, float(i / 100) + 1);
    });
    ASSERT_GE(data->TotalVtxCount, 70000);
    renderer->start(&list, 1920, 1080);
    renderer->render(data);
    renderer->end(&list, &framebuffer);
    const auto draws = list.all<DrawIndexed>();
    ASSERT_GE(draws.size(), 2u);
    // The sum of the index counts shows that no draw was lost in the split, and the highest base
    // shows that the split took place.
    uint32_t indices = 0;
    int32_t highest_base = 0;
    for (const DrawIndexed& draw : draws) {
        indices += draw.indexCount;
        highest_base = std::max(highest_base, draw.baseVertex);
    }
    EXPECT_EQ(indices, uint32_t(data->TotalIdxCount));
    // Dear ImGui starts a new vertex offset when the next four vertices would reach 65,536. That
    // happens after 16,383 rectangles, at 65,532, hence the 4 taken off.
    EXPECT_GE(highest_base, 65536 - 4) << "16-bit indices reach the later vertices through the base vertex";
    EXPECT_EQ(list.indexView.format, RenderFormat::R16_UINT);
}

// The lists share one index and one vertex buffer: a list's commands start at the index and
// vertex counts of the lists before it, plus their own offsets.
TEST_F(RendererFixture, EveryListAfterTheFirstStartsAfterTheIndicesOfTheListsBeforeIt) {
    auto renderer = make();
    ImDrawData* data = imgui.frame([] {
        // The background and foreground lists are separate, so this frame gives at least two lists
        // to place one after the other.
        ImGui::GetBackgroundDrawList()->AddRectFilled({0, 0}, {10, 10}, IM_COL32_WHITE);
        ImGui::GetBackgroundDrawList()->AddTriangleFilled({0, 0}, {10, 0}, {0, 10}, IM_COL32_WHITE);
        rect(20, 20, 30, 30);
    });
    ASSERT_GE(data->CmdListsCount, 2);
    struct Expected {
        uint32_t firstIndex;
        int32_t baseVertex;
    };
    std::vector<Expected> expected;
    uint32_t indicesBefore = 0;
    int32_t verticesBefore = 0;
    // Works out each draw from ImGui's own data. If the first list held 30 indices and 10
    // vertices, a command at offset 0 of the second would start at index 30 with base vertex 10.
    // Callbacks and empty commands are left out because they produce no draw, and the totals grow
    // only after a list's commands are done.
    for (int i = 0; i < data->CmdListsCount; i++) {
        const ImDrawList* drawList = data->CmdLists[i];
        for (const ImDrawCmd& command : drawList->CmdBuffer) {
            if (command.UserCallback == nullptr && command.ElemCount > 0) {
                expected.push_back({indicesBefore + command.IdxOffset, verticesBefore + int32_t(command.VtxOffset)});
            }
        }
        indicesBefore += uint32_t(drawList->IdxBuffer.Size);
        verticesBefore += drawList->VtxBuffer.Size;
    }
    // The first list's vertex and index counts differ, so starting a list at either shows.
    ASSERT_NE(data->CmdLists[0]->IdxBuffer.Size, data->CmdLists[0]->VtxBuffer.Size);
    renderer->start(&list, 1920, 1080);
    renderer->render(data);
    renderer->end(&list, &framebuffer);
    const auto draws = list.all<DrawIndexed>();
    ASSERT_EQ(draws.size(), expected.size());
    for (size_t i = 0; i < draws.size(); i++) {
        EXPECT_EQ(draws[i].firstIndex, expected[i].firstIndex) << "draw " << i;
        EXPECT_EQ(draws[i].baseVertex, expected[i].baseVertex) << "draw " << i;
    }
}

TEST_F(RendererFixture, ClipRectanglesAreClampedEmptyOnesAndUnknownTexturesSkipped) {
    auto renderer = make();
    ImDrawData* data = imgui.frame([] {
        ImDrawList* draw = ImGui::GetForegroundDrawList();
        // Crosses the target's left, top and bottom edges: -50 becomes 0 and 2000 becomes 1080,
        // while the right edge at 100 stays.
        draw->PushClipRect({-50, -50}, {100, 2000});
        draw->AddRectFilled({0, 0}, {10, 10}, IM_COL32_WHITE);
        draw->PopClipRect();
        // Lies wholly to the right of the 1920 pixel target, so clamping leaves no area.
        draw->PushClipRect({3000, 10}, {3100, 20});
        draw->AddRectFilled({0, 0}, {10, 10}, IM_COL32_WHITE);
        draw->PopClipRect();
        draw->AddImage(ImGuiRenderInterface::texture_id(4242), {0, 0}, {5, 5});
    });
    testing::internal::CaptureStderr();
    renderer->start(&list, 1920, 1080);
    // The same data goes through twice, so a message written for each draw would appear twice in
    // the captured text.
    renderer->render(data);
    renderer->render(data);
    renderer->end(&list, &framebuffer);
    const std::string errors = testing::internal::GetCapturedStderr();
    const auto draws = list.all<DrawIndexed>();
    ASSERT_EQ(draws.size(), 2u) << "one clamped draw a frame; the one outside the target and the unknown texture are skipped";
    EXPECT_EQ(draws[0].scissor.left, 0);
    EXPECT_EQ(draws[0].scissor.top, 0);
    EXPECT_EQ(draws[0].scissor.right, 100);
    EXPECT_EQ(draws[0].scissor.bottom, 1080);
    EXPECT_EQ(errors, "Interface texture 4242 is unknown: its draws are skipped.\n") << "one line, however often it is met";
}

TEST_F(RendererFixture, TexturesAreReleasedAtTheNextStart) {
    auto renderer = make();
    renderer->start(&list, 1920, 1080);
    const uint8_t pixel[4] = {};
    uint64_t handle = 0;
    ASSERT_TRUE(renderer->generate_texture(handle, pixel, 1, 1));
    // Counted after the texture was created, so the checks below see just its release.
    const size_t live = device.liveTextures;
    renderer->release_texture(handle);
    EXPECT_FALSE(renderer->has_texture(handle));
    // The handle is gone at once, but the texture itself lives on until the next start, because
    // commands already recorded this frame may still read it.
    EXPECT_EQ(device.liveTextures, live);
    renderer->end(&list, &framebuffer);
    renderer->start(&list, 1920, 1080);
    EXPECT_EQ(device.liveTextures, live - 1);
    uint64_t empty = 99;
    // A texture without area is not an error: the call succeeds, reads no pixels and hands back
    // the white texture's handle in place of the 99.
    EXPECT_TRUE(renderer->generate_texture(empty, nullptr, 0, 4));
    EXPECT_EQ(empty, ImGuiRenderInterface::white_texture);
    renderer->end(&list, &framebuffer);
    // Destroys the renderer while the device still exists, so that whatever it failed to release
    // would show in the device's counts, the white texture included.
    renderer.reset();
    EXPECT_EQ(device.liveTextures, 0u);
    EXPECT_TRUE(device.alive.empty()) << "no buffer outlives the renderer";
}

} // namespace
} // namespace kilnui::test
