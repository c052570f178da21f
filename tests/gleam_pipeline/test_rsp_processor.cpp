// The vertex passes' bookkeeping on a device in host memory: the vertex range of each run from
// the fill marks, the groups dispatched, the modification pass and the world pass's weights.
#include <gtest/gtest.h>

#include "fake_render_device.hpp"
#include "gleam_render_worker.hpp"
#include "gleam_rsp_processor.hpp"

using namespace Gleam;

namespace {

// Keeps each dispatch together with the pipeline bound at that moment, so a test can tell
// afterwards which pass issued which group count. Starting the list again empties the record, so
// it holds one recording at a time.
struct DispatchList : test::FakeCommandList {
    struct Dispatch {
        const RenderPipeline *pipeline;
        uint32_t groups;
    };
    const RenderPipeline *pipeline = nullptr;
    std::vector<Dispatch> dispatches;

    void begin() override {
        FakeCommandList::begin();
        dispatches.clear();
    }
    void setPipeline(const RenderPipeline *value) override { pipeline = value; }
    // The passes are dispatched along x alone, so x is the whole group count and the other two
    // axes must stay 1.
    void dispatch(uint32_t x, uint32_t y, uint32_t z) override {
        EXPECT_EQ(y, 1u);
        EXPECT_EQ(z, 1u);
        dispatches.push_back({pipeline, x});
    }
};

struct DispatchQueue : test::FakeQueue {
    std::unique_ptr<RenderCommandList> createCommandList(RenderCommandListType) override { return std::make_unique<DispatchList>(); }
};

// The device makes the queue and the queue makes the list, so the worker built on this device ends
// up with a DispatchList. The static_cast in list() relies on both overrides.
struct DispatchDevice : test::FakeDevice {
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType) override { return std::make_unique<DispatchQueue>(); }
};

struct RSPProcessorTest : ::testing::Test {
    // Declared before the worker, which takes its address, so that it is constructed first and
    // destroyed last.
    DispatchDevice device;
    RenderWorker worker{&device, "RSP", RenderCommandListType::DIRECT};
    ShaderLibrary library{false, false};
    DrawData drawData;
    DrawBuffers drawBuffers;
    OutputBuffers outputBuffers;

    void SetUp() override {
        // Stand-ins the processors bind; only their identity matters here.
        library.rspProcessPipeline.reset(new test::FakePipeline());
        library.rspModifyPipeline.reset(new test::FakePipeline());
        library.rspWorldPipeline.reset(new test::FakePipeline());
    }

    DispatchList &list() { return static_cast<DispatchList &>(*worker.commandList); }

    // The processors take the size of worldIndices as the total vertex count; the entries
    // themselves are zeros.
    void setVertexCount(uint32_t count) { drawData.worldIndices.resize(count); }

    // Runs process() before recording, because that step sets the range and counts the dispatches
    // are made from. The output buffers keep their fill marks between calls, so a second call
    // continues where the first ended.
    std::vector<uint32_t> record(RSPProcessor &rsp, float prev = 0.0f, float cur = 1.0f) {
        rsp.process({&worker, &drawData, &drawBuffers, &outputBuffers, prev, cur});
        worker.commandList->begin();
        rsp.recordCommandList(&worker, &library, &outputBuffers);
        std::vector<uint32_t> groups;
        for (const DispatchList::Dispatch &dispatch : list().dispatches) {
            // Vertex dispatches are returned as they are and others get 1000 added: one vertex
            // group followed by two modification groups reads {1, 1002}.
            groups.push_back(dispatch.pipeline == library.rspProcessPipeline.get() ? dispatch.groups : 1000 + dispatch.groups);
        }
        return groups;
    }
};

TEST_F(RSPProcessorTest, GroupsOfSixtyFourVertices) {
    struct Case {
        uint32_t vertices;
        std::vector<uint32_t> groups;
    };
    // Group counts round up: 65 vertices need a second group, and 200 need a fourth because three
    // cover 192.
    for (const Case &c : {Case{1, {1}}, Case{64, {1}}, Case{65, {2}}, Case{200, {4}}}) {
        RSPProcessor rsp(&device);
        // Fresh buffers put the fill marks back to zero; otherwise the second case would start
        // after the first one's vertices.
        outputBuffers = OutputBuffers();
        setVertexCount(c.vertices);
        EXPECT_EQ(record(rsp, 0.25f, 0.5f), c.groups) << c.vertices;
        EXPECT_EQ(rsp.processConstants.vertexStart, 0u);
        EXPECT_EQ(rsp.processConstants.vertexCount, c.vertices);
        EXPECT_EQ(rsp.processConstants.prevFrameWeight, 0.25f);
        EXPECT_EQ(rsp.processConstants.curFrameWeight, 0.5f);
        // Marks are in bytes, 16 a vertex for positions and colours and 8 for texture coordinates:
        // 200 vertices give 3200, 1600 and 3200.
        EXPECT_EQ(outputBuffers[OutputBuffers::ScreenPositionsBuffer].fillMark, 16u * c.vertices);
        EXPECT_EQ(outputBuffers[OutputBuffers::TexcoordsBuffer].fillMark, 8u * c.vertices);
        EXPECT_EQ(outputBuffers[OutputBuffers::ColorsBuffer].fillMark, 16u * c.vertices);
        EXPECT_EQ(outputBuffers[OutputBuffers::WorldPositionsBuffer].fillMark, 0u);
    }
}

TEST_F(RSPProcessorTest, RunsWithoutResetCoverDisjointRanges) {
    RSPProcessor rsp(&device);
    setVertexCount(40);
    EXPECT_EQ(record(rsp), (std::vector<uint32_t>{1}));
    setVertexCount(100);
    EXPECT_EQ(record(rsp), (std::vector<uint32_t>{1}));
    // The first run left the mark at 640 bytes, which is 40 vertices of 16 bytes. The second
    // therefore covers 40 to 99, 60 vertices in one group.
    EXPECT_EQ(rsp.processConstants.vertexStart, 40u);
    EXPECT_EQ(rsp.processConstants.vertexCount, 60u);
    EXPECT_EQ(outputBuffers[OutputBuffers::ScreenPositionsBuffer].fillMark, 1600u);
}

TEST_F(RSPProcessorTest, ModificationsRunEvenWithoutNewVertices) {
    RSPProcessor rsp(&device);
    setVertexCount(10);
    // Each modification takes two entries, so these four values count as two.
    drawData.modifyPositions = {0, 1, 3, 2};
    EXPECT_EQ(record(rsp), (std::vector<uint32_t>{1, 1001}));
    // No new vertices: no vertex dispatch, but every modification again.
    EXPECT_EQ(record(rsp), (std::vector<uint32_t>{1001}));
    EXPECT_EQ(rsp.processConstants.vertexCount, 0u);
    EXPECT_EQ(rsp.modifyConstants.modifyCount, 2u);
    // 130 entries make 65 modifications, one more than a group of 64 holds, hence two groups.
    drawData.modifyPositions.assign(2 * 65, 0);
    EXPECT_EQ(record(rsp), (std::vector<uint32_t>{1002}));
    drawData.modifyPositions.clear();
    EXPECT_TRUE(record(rsp).empty());
}

TEST_F(RSPProcessorTest, WorldPassTakesTheWeightsSwappedBackAndItsOwnMarks) {
    VertexProcessor vertices(&device);
    setVertexCount(70);
    // 80 bytes stand for five vertices already written, so the run starts at 5 and covers the
    // remaining 65 of 70.
    outputBuffers[OutputBuffers::WorldPositionsBuffer].fillMark = 16 * 5;
    vertices.process({&worker, &drawData, &drawBuffers, &outputBuffers, 0.75f, 0.25f});
    EXPECT_EQ(vertices.worldConstants.prevFrameWeight, 0.25f);
    EXPECT_EQ(vertices.worldConstants.curFrameWeight, 0.75f);
    EXPECT_EQ(vertices.worldConstants.vertexStart, 5u);
    EXPECT_EQ(vertices.worldConstants.vertexCount, 65u);
    EXPECT_EQ(outputBuffers[OutputBuffers::WorldPositionsBuffer].fillMark, 16u * 70);
    // This mark began at zero and grows by the 65 new vertices, while the positions' mark ends at
    // all 70.
    EXPECT_EQ(outputBuffers[OutputBuffers::WorldNormalsBuffer].fillMark, 16u * 65);
    EXPECT_EQ(outputBuffers[OutputBuffers::ScreenPositionsBuffer].fillMark, 0u);
    worker.commandList->begin();
    vertices.recordCommandList(&worker, &library, &outputBuffers);
    ASSERT_EQ(list().dispatches.size(), 1u);
    EXPECT_EQ(list().dispatches[0].groups, 2u);
    EXPECT_EQ(list().dispatches[0].pipeline, library.rspWorldPipeline.get());

    // The marks already cover all 70 vertices, so this run has none left and records no dispatch.
    vertices.process({&worker, &drawData, &drawBuffers, &outputBuffers, 1.0f, 0.0f});
    worker.commandList->begin();
    vertices.recordCommandList(&worker, &library, &outputBuffers);
    EXPECT_TRUE(list().dispatches.empty());
}

} // namespace
