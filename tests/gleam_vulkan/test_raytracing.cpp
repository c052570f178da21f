// Ray tracing on the software device: structures sized and built through the interface, a
// pipeline of ray generation, miss and closest hit, its binding table, and a trace whose hits are
// checked pixel by pixel against the scene's geometry.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <gtest/gtest.h>

#include "raytracing_support.hpp"

namespace Gleam {
namespace {

// Edge of the square traced image in pixels. expectedHit uses it to turn pixels into scene
// coordinates, so image and trace must have this size too.
constexpr uint32_t Size = 64;

// Works for alignments that are not powers of two, but not for zero, which would divide by zero.
// 20 at alignment 8 gives 24, and 256 at 256 stays 256.
uint64_t roundUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Adds ray-tracing access to the device fixture: a pointer to the concrete device, and the
// driver's own size query as an independent answer to compare with.
class RaytracingTest : public test::VulkanTest {
protected:
    void SetUp() override {
        test::VulkanTest::SetUp();
        // A fatal failure here in SetUp makes GoogleTest skip the test body, so the tests can use
        // ray tracing without asking again.
        ASSERT_TRUE(device->getCapabilities().raytracing);
        vulkanDevice = static_cast<VulkanDevice *>(device.get());
    }

    std::unique_ptr<RenderBuffer> uploadBuffer(const void *data, uint64_t size, RenderBufferFlags flags) {
        return test::uploadBuffer(*device, data, size, flags);
    }

    // The driver's own sizes of a bottom-level build of one mesh.
    VkAccelerationStructureBuildSizesInfoKHR driverSizes(const RenderBottomLevelASBuildInfo &info, uint32_t primitiveCount) {
        // Type, flags and mode have to match what setBottomLevelASBuildInfo used for the record,
        // since a driver may size a fast-trace build differently. The tests that compare sizes
        // pass false, true for its last two arguments.
        VkAccelerationStructureBuildGeometryInfoKHR geometryInfo = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
        geometryInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
        geometryInfo.flags = VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
        geometryInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
        geometryInfo.geometryCount = 1;
        VkAccelerationStructureGeometryKHR geometry;
        // buildData holds the Vulkan geometry record as raw bytes. Copying it into a typed local
        // avoids relying on the byte vector's alignment. One record is read, so this helper suits
        // a build of one mesh, and buildData must not be empty.
        memcpy(&geometry, info.buildData.data(), sizeof(geometry));
        geometryInfo.pGeometries = &geometry;
        VkAccelerationStructureBuildSizesInfoKHR sizes = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
        vkGetAccelerationStructureBuildSizesKHR(vulkanDevice->vk, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &geometryInfo, &primitiveCount,
                                                &sizes);
        return sizes;
    }

    // Borrowed from the fixture's device, which owns the object.
    VulkanDevice *vulkanDevice = nullptr;
};

// The scene: one mesh of two triangles sharing an edge, placed twice.
const float Vertices[][3] = {{-0.8f, -0.8f, 0.0f}, {-0.2f, -0.8f, 0.0f}, {-0.8f, -0.2f, 0.0f}, {-0.1f, -0.1f, 0.0f}};
// Triangles 0, 1, 2 and 1, 3, 2 share the edge between vertices 1 and 2. The order also fixes
// which corner u and v belong to, so changing it changes the expected barycentrics.
const uint16_t Indices[] = {0, 1, 2, 1, 3, 2};

// One expected hit: the instance's 24-bit id, the triangle's number in the mesh, and the
// barycentric weights of the triangle's second and third corners.
struct Hit {
    uint32_t instance;
    uint32_t primitive;
    float u, v;
};

// What the ray through a pixel's centre hits, from the instances' transforms; nothing when the
// centre lies too near an edge to tell.
std::optional<std::optional<Hit>> expectedHit(uint32_t x, uint32_t y, const RenderTopLevelASInstance *instances, uint32_t instanceCount) {
    // Pixel centres map onto -1 to 1: column 0 gives 0.5 / 64 * 2 - 1 = -0.984375 and column 63
    // gives 0.984375.
    const float px = (x + 0.5f) / Size * 2.0f - 1.0f;
    const float py = (y + 0.5f) / Size * 2.0f - 1.0f;
    // Measured in barycentric units, not pixels. Within this distance of an edge, rounding may
    // decide the hit either way.
    constexpr float Margin = 0.01f;
    for (uint32_t i = 0; i < instanceCount; i++) {
        const auto &m = instances[i].transform;
        // Applies one row of the 3 by 4 transform, with the translation in the last column. Rows 0
        // and 1 are enough, as the comparison is made in the xy plane.
        auto place = [&m](const float *v, int row) { return m[row][0] * v[0] + m[row][1] * v[1] + m[row][2] * v[2] + m[row][3]; };
        for (uint32_t t = 0; t < 2; t++) {
            float corner[3][2];
            for (int c = 0; c < 3; c++) {
                const float *v = Vertices[Indices[t * 3 + c]];
                corner[c][0] = place(v, 0);
                corner[c][1] = place(v, 1);
            }
            // p = a + u (b - a) + v (c - a)
            const float e1x = corner[1][0] - corner[0][0], e1y = corner[1][1] - corner[0][1];
            const float e2x = corner[2][0] - corner[0][0], e2y = corner[2][1] - corner[0][1];
            const float dx = px - corner[0][0], dy = py - corner[0][1];
            // Twice the triangle's signed area. Its sign cancels in the divisions below, so either
            // winding works, but a triangle without area would divide by zero.
            const float det = e1x * e2y - e2x * e1y;
            // For pixel 12,12 the centre is -0.609375 on both axes. In triangle 0 of the unmoved
            // instance dx and dy are 0.190625 and the edges are 0.6 long, so u and v are about
            // 0.318 and w about 0.365: a hit.
            const float u = (dx * e2y - e2x * dy) / det;
            const float v = (e1x * dy - dx * e1y) / det;
            const float w = 1.0f - u - v;
            // Clearly outside goes on to the next triangle; within the margin of an edge gives up
            // on the pixel at once. A centre on the shared edge is therefore undecided, without
            // asking the neighbour.
            if (u < -Margin || v < -Margin || w < -Margin) continue;
            if (u < Margin || v < Margin || w < Margin) return std::nullopt;
            // The first triangle found is returned without comparing depth. That holds because the
            // two placements do not overlap in xy; instances that did would need a nearest-hit
            // choice here.
            return std::optional<Hit>(Hit{instances[i].instanceID & 0xFFFFFF, t, u, v});
        }
    }
    // The outer optional is set and the inner one empty: a certain miss, as opposed to the
    // undecided nullopt above.
    return std::optional<Hit>();
}

// Goes the whole way from buffers to pixels. The steps depend on each other: sizes come before
// structures, the bottom level before the instances that name it, and both builds before the
// trace.
TEST_F(RaytracingTest, TracesTwoInstancesOfTwoTrianglesThroughTheBindingTable) {
    // Geometry and structures.
    std::unique_ptr<RenderBuffer> vertexBuffer = uploadBuffer(Vertices, sizeof(Vertices), RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT);
    std::unique_ptr<RenderBuffer> indexBuffer = uploadBuffer(Indices, sizeof(Indices), RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT);
    RenderBottomLevelASMesh mesh;
    mesh.indexBuffer = indexBuffer.get();
    mesh.vertexBuffer = vertexBuffer.get();
    mesh.indexFormat = RenderFormat::R16_UINT;
    mesh.vertexFormat = RenderFormat::R32G32B32_FLOAT;
    mesh.indexCount = 6;
    mesh.vertexCount = 4;
    mesh.vertexStride = sizeof(Vertices[0]);
    mesh.isOpaque = true;
    RenderBottomLevelASBuildInfo bottomInfo;
    device->setBottomLevelASBuildInfo(bottomInfo, &mesh, 1, false, true);
    EXPECT_EQ(bottomInfo.meshCount, 1u);
    // Six indices make two triangles.
    EXPECT_EQ(bottomInfo.primitiveCount, 2u);
    ASSERT_GT(bottomInfo.accelerationStructureSize, 0u);
    EXPECT_EQ(bottomInfo.accelerationStructureSize % 256, 0u);
    test::BuiltStructure bottom;
    ASSERT_TRUE(bottom.create(*device, RenderAccelerationStructureType::BOTTOM_LEVEL, bottomInfo.accelerationStructureSize));

    // The first instance in place; the second halved and moved up and right, its id beyond 24 bits.
    RenderTopLevelASInstance instances[2];
    instances[0].bottomLevelAS = bottom.buffer.get();
    instances[0].instanceID = 7;
    instances[0].instanceMask = 0xFF;
    const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    memcpy(instances[0].transform, identity, sizeof(identity));
    // The second instance inherits the structure and the mask; its id and transform are replaced
    // below.
    instances[1] = instances[0];
    // Bits 16-23 of the custom index reach the hit too; bits above 24 are not the index's.
    instances[1].instanceID = 0xAB123456;
    // Halves x and y and then shifts them, so corner -0.8,-0.8 lands at 0.6,0.5 and corner
    // -0.1,-0.1 at 0.95,0.85. That is inside the image and away from the first instance.
    const float moved[3][4] = {{0.5f, 0, 0, 1.0f}, {0, 0.5f, 0, 0.9f}, {0, 0, 1, 0.5f}};
    memcpy(instances[1].transform, moved, sizeof(moved));
    RenderTopLevelASBuildInfo topInfo;
    device->setTopLevelASBuildInfo(topInfo, instances, 2, false, true);
    EXPECT_EQ(topInfo.instanceCount, 2u);
    // A Vulkan instance record takes 64 bytes, so two take 128.
    ASSERT_EQ(topInfo.instancesBufferData.size(), 2 * 64u);
    ASSERT_GT(topInfo.accelerationStructureSize, 0u);
    std::unique_ptr<RenderBuffer> instancesBuffer =
        uploadBuffer(topInfo.instancesBufferData.data(), topInfo.instancesBufferData.size(), RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT);
    test::BuiltStructure top;
    ASSERT_TRUE(top.create(*device, RenderAccelerationStructureType::TOP_LEVEL, topInfo.accelerationStructureSize));
    // One scratch buffer serves both builds, so it takes the larger of the two sizes. Sharing it
    // is what makes the barrier between the builds cover scratch as well.
    std::unique_ptr<RenderBuffer> scratch = createBuffer(std::max(bottomInfo.scratchSize, topInfo.scratchSize), RenderHeapType::DEFAULT,
                                                         RenderBufferFlag::UNORDERED_ACCESS);

    // Pipeline: one set with the scene and the image of hits.
    test::TracePipeline trace;
    ASSERT_TRUE(trace.create(*device));
    RenderPipeline *pipeline = trace.pipeline.get();
    // These numbers are also the order of the shader groups, which the handle comparison below
    // relies on: handle g belongs to region g.
    EXPECT_EQ(pipeline->getProgram("RayGen").programIndex, 0u);
    EXPECT_EQ(pipeline->getProgram("Miss").programIndex, 1u);
    EXPECT_EQ(pipeline->getProgram("HitGroup").programIndex, 2u);

    // Binding table: its regions at the device's alignments, holding the driver's handles.
    const RenderShaderBindingTableInfo &tableInfo = trace.tableInfo;
    const VkPhysicalDeviceRayTracingPipelinePropertiesKHR &properties = vulkanDevice->rtPipelineProperties;
    const uint32_t stride = uint32_t(roundUp(roundUp(properties.shaderGroupHandleSize, properties.shaderGroupHandleAlignment),
                                             properties.shaderGroupBaseAlignment));
    ASSERT_FALSE(tableInfo.tableBufferData.empty());
    EXPECT_EQ(tableInfo.tableBufferData.size() % 256, 0u);
    const RenderShaderBindingGroupInfo *placed[] = {&tableInfo.groups.rayGen, &tableInfo.groups.miss, &tableInfo.groups.hitGroup};
    for (uint32_t g = 0; g < 3; g++) {
        // Each of the three groups holds one program, so a region is one stride long and region g
        // starts at g strides.
        EXPECT_EQ(placed[g]->offset, uint64_t(g) * stride);
        EXPECT_EQ(placed[g]->offset % properties.shaderGroupBaseAlignment, 0u);
        EXPECT_EQ(placed[g]->stride, stride);
        EXPECT_EQ(placed[g]->size, stride);
    }
    EXPECT_EQ(tableInfo.groups.callable.size, 0u);
    RenderBuffer *tableBuffer = trace.tableBuffer.get();
    // Offsets alone are not enough: the address given to the trace is buffer address plus offset,
    // and that sum has to meet the base alignment.
    EXPECT_EQ(static_cast<VulkanBuffer *>(tableBuffer)->deviceAddress % properties.shaderGroupBaseAlignment, 0u);
    // The driver returns the handles packed at the handle size, while the table spaces them at the
    // stride. The loop below therefore steps through the two at different rates.
    std::vector<uint8_t> handles(3 * properties.shaderGroupHandleSize);
    ASSERT_EQ(vkGetRayTracingShaderGroupHandlesKHR(vulkanDevice->vk, static_cast<VulkanPipeline *>(pipeline)->vk, 0, 3, handles.size(),
                                                   handles.data()),
              VK_SUCCESS);
    const uint8_t *table = static_cast<const uint8_t *>(tableBuffer->map());
    for (uint32_t g = 0; g < 3; g++) {
        // Compares the handle's own bytes; the padding up to the stride is not looked at.
        EXPECT_EQ(memcmp(table + placed[g]->offset, handles.data() + g * properties.shaderGroupHandleSize, properties.shaderGroupHandleSize), 0) << g;
    }

    // Build both levels, then trace into the image of hits and read it back.
    std::unique_ptr<RenderTexture> hits =
        device->createTexture(texture2D(Size, Size, RenderFormat::R32G32B32A32_FLOAT, RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS));
    // Four floats per texel, 16 bytes, so 65536 bytes for the image.
    std::unique_ptr<RenderBuffer> readback = createBuffer(Size * Size * 16, RenderHeapType::READBACK);
    ASSERT_NE(hits, nullptr);

    commandList->begin();
    commandList->buildBottomLevelAS(bottom.structure.get(), {scratch.get(), 0}, bottomInfo);
    // The top-level build reads the bottom level and reuses the scratch memory, so both buffers
    // need the first build to have finished. Without this the builds could overlap and corrupt
    // each other.
    const RenderBufferBarrier afterBottom[] = {{bottom.buffer.get()}, {scratch.get()}};
    commandList->barriers(RenderBarrierStage::COMPUTE, afterBottom, 2, nullptr, 0);
    commandList->buildTopLevelAS(top.structure.get(), {scratch.get(), 0}, {instancesBuffer.get(), 0}, topInfo);
    // Holds the trace back until the top level is built. The same call moves the image to GENERAL,
    // the layout in which shaders can write a storage image.
    const RenderBufferBarrier afterTop = {top.buffer.get()};
    const RenderTextureBarrier toWrite = {hits.get(), RenderTextureLayout::GENERAL};
    commandList->barriers(RenderBarrierStage::COMPUTE, &afterTop, 1, &toWrite, 1);
    trace.record(*commandList, top.structure.get(), hits.get(), Size, Size);
    const RenderTextureBarrier toCopy = {hits.get(), RenderTextureLayout::COPY_SOURCE};
    commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    commandList->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R32G32B32A32_FLOAT, Size, Size, 1, Size),
                                   RenderTextureCopyLocation::Subresource(hits.get()));
    submitAndWait();

    const float *pixels = static_cast<const float *>(readback->map());
    // Hits counted by instance, then by triangle.
    uint32_t counts[2][2] = {};
    uint32_t misses = 0;
    for (uint32_t y = 0; y < Size; y++) {
        for (uint32_t x = 0; x < Size; x++) {
            const float *p = pixels + (y * Size + x) * 4;
            const auto expected = expectedHit(x, y, instances, 2);
            // The centre is too close to an edge to predict, so the pixel counts neither as a hit
            // nor as a miss.
            if (!expected) continue;
            if (!*expected) {
                // A miss shows -1 in the first component, which no instance id can produce. The
                // 0.25 and 0.75 are the fixed values expected beside it; the second component is
                // not checked.
                EXPECT_EQ(p[0], -1.0f) << x << "," << y;
                EXPECT_EQ(p[2], 0.25f) << x << "," << y;
                EXPECT_EQ(p[3], 0.75f) << x << "," << y;
                misses++;
                continue;
            }
            const Hit &hit = **expected;
            // Exact even for the second instance: 0xAB123456 masked to 24 bits is 0x123456, or
            // 1193046, and a float holds integers up to 2^24 without loss.
            EXPECT_EQ(p[0], float(hit.instance)) << x << "," << y;
            EXPECT_EQ(p[1], float(hit.primitive)) << x << "," << y;
            // The barycentrics are computed separately by driver and test, so they agree only up
            // to rounding.
            EXPECT_NEAR(p[2], hit.u, 1e-3f) << x << "," << y;
            EXPECT_NEAR(p[3], hit.v, 1e-3f) << x << "," << y;
            counts[hit.instance == 7 ? 0 : 1][hit.primitive]++;
        }
    }
    // Every triangle of both instances covers many pixels; most of the image is missed.
    for (auto &instance : counts) {
        // Guards against a loop that skipped its checks. The smallest triangle, the first one of
        // the halved instance, covers about 46 pixels before the margin is taken off.
        for (uint32_t count : instance) EXPECT_GT(count, 20u);
    }
    EXPECT_GT(misses, Size * Size / 2);
    readback->unmap();

    // The bottom level may go before the top level built over it; the back-end does not mind.
    bottom.structure.reset();
    // The structure lying in this buffer has just been released, and submitAndWait has returned,
    // so the GPU no longer uses either.
    bottom.buffer.reset();
    top.structure.reset();
}

// Compares the sizes in the record with the driver's answer for the same geometry, over three mesh
// sizes.
TEST_F(RaytracingTest, BuildSizesAreTheDriversRoundedUpTo256) {
    for (uint32_t triangles : {1u, 100u, 10000u}) {
        // Three vertices of 12 bytes per triangle, 360000 bytes for the largest mesh. The contents
        // are left unset because the test asks for sizes and never builds.
        std::unique_ptr<RenderBuffer> vertices = createBuffer(uint64_t(triangles) * 3 * 12, RenderHeapType::UPLOAD, RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT);
        RenderBottomLevelASMesh mesh;
        mesh.vertexBuffer = vertices.get();
        mesh.vertexFormat = RenderFormat::R32G32B32_FLOAT;
        mesh.vertexCount = triangles * 3;
        mesh.vertexStride = 12;
        RenderBottomLevelASBuildInfo info;
        device->setBottomLevelASBuildInfo(info, &mesh, 1, false, true);
        // Without an index buffer the vertices themselves are taken in threes: 300 vertices make
        // 100 triangles.
        EXPECT_EQ(info.primitiveCount, triangles);
        const VkAccelerationStructureBuildSizesInfoKHR sizes = driverSizes(info, triangles);
        EXPECT_EQ(info.accelerationStructureSize, roundUp(sizes.accelerationStructureSize, 256)) << triangles;
        EXPECT_EQ(info.scratchSize, roundUp(sizes.buildScratchSize, 256)) << triangles;
    }
}

// Asks for one primitive and one instance more than the device allows, and expects empty records
// with an error line for each.
TEST_F(RaytracingTest, RequestsBeyondTheDevicesLimitsGiveEmptyRecords) {
    std::unique_ptr<RenderBuffer> vertices = createBuffer(3 * 12, RenderHeapType::UPLOAD, RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT);
    const VkPhysicalDeviceAccelerationStructurePropertiesKHR &limits = vulkanDevice->accelerationStructureProperties;
    RenderBottomLevelASMesh mesh;
    mesh.vertexBuffer = vertices.get();
    // The same 36-byte buffer stands for the indices. The claimed count goes far beyond it, so the
    // refusal has to come from the counts and not from reading the data.
    mesh.indexBuffer = vertices.get();
    mesh.indexFormat = RenderFormat::R32_UINT;
    mesh.vertexFormat = RenderFormat::R32G32B32_FLOAT;
    // One triangle over the limit. At Vulkan's required minimum limit of 2^29 - 1 this is 2^29 * 3
    // = 1610612736, which still fits 32 bits.
    mesh.indexCount = uint32_t((limits.maxPrimitiveCount + 1) * 3);
    mesh.vertexCount = 3;
    mesh.vertexStride = 12;
    RenderBottomLevelASBuildInfo bottomInfo;
    bottomInfo.scratchSize = 1; // a stale record is emptied
    testing::internal::CaptureStderr();
    device->setBottomLevelASBuildInfo(bottomInfo, &mesh, 1, true, false);
    RenderTopLevelASInstance instance;
    RenderTopLevelASBuildInfo topInfo;
    // A single instance is passed with a count past the limit, so the call must refuse before it
    // walks the array, or it would read beyond it.
    device->setTopLevelASBuildInfo(topInfo, &instance, uint32_t(limits.maxInstanceCount + 1), true, false);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
    EXPECT_EQ(bottomInfo.accelerationStructureSize, 0u);
    EXPECT_EQ(bottomInfo.scratchSize, 0u);
    EXPECT_TRUE(bottomInfo.buildData.empty());
    EXPECT_EQ(topInfo.accelerationStructureSize, 0u);
    EXPECT_TRUE(topInfo.instancesBufferData.empty());

    // Building from the empty records records nothing.
    commandList->begin();
    // Null structures and empty buffer references are passed on purpose: the check for an empty
    // record has to come before any of them is used.
    commandList->buildBottomLevelAS(nullptr, {}, bottomInfo);
    commandList->buildTopLevelAS(nullptr, {}, {}, topInfo);
    submitAndWait();
}

// The layout as a table of group counts and device alignments against the formula: the stride is
// the handle size rounded up to the handle alignment, then to the base alignment; groups follow
// each other in the order ray generation, miss, hit, callable; the table is rounded up to 256.
TEST(ShaderBindingTableLayoutTest, PlacesGroupsAtTheStrideOfTheAlignedHandle) {
    // One row holds the device's numbers, the entries per group, and the expected stride, group
    // offsets and table size. counts and offsets follow the order of the inputs array below.
    struct Case {
        uint32_t handleSize, handleAlignment, baseAlignment;
        uint32_t counts[4];
        uint32_t stride;
        uint64_t offsets[4];
        uint64_t tableSize;
    };
    // In the fourth row a 20-byte handle takes 24. One entry puts miss at 24, five more put hit at
    // 24 + 120 = 144, and four more end at 240, rounded up to 256. In the fifth, 10 entries of 64
    // end at 640, which becomes 768. An empty group gets offset 0 and takes no room.
    const Case cases[] = {
        {32, 32, 64, {2, 1, 0, 0}, 64, {0, 128, 0, 0}, 256},
        {32, 16, 32, {1, 1, 1, 0}, 32, {0, 32, 64, 0}, 256},
        {32, 16, 32, {1, 0, 3, 2}, 32, {0, 0, 32, 128}, 256},
        {20, 8, 8, {1, 5, 4, 0}, 24, {0, 24, 144, 0}, 256},
        {32, 32, 64, {1, 4, 4, 1}, 64, {0, 64, 320, 576}, 768},
        {16, 16, 1, {0, 0, 0, 0}, 0, {0, 0, 0, 0}, 0},
    };
    // Sixteen entries are enough for the largest group, which has five. Program 0 is valid because
    // the pipeline is said to have one group.
    std::vector<uint32_t> programs(16, 0);
    for (const Case &c : cases) {
        RenderShaderBindingGroups groups;
        RenderShaderBindingGroup *inputs[] = {&groups.rayGen, &groups.miss, &groups.hitGroup, &groups.callable};
        for (int g = 0; g < 4; g++) *inputs[g] = {programs.data(), c.counts[g]};
        RenderShaderBindingGroupsInfo layout;
        // Starts at a wrong value so that the row with no entries shows the 0 was really written.
        uint64_t tableSize = 1;
        ASSERT_TRUE(VulkanDevice::layOutShaderBindingTable(groups, 1, c.handleSize, c.handleAlignment, c.baseAlignment, layout, tableSize));
        const RenderShaderBindingGroupInfo *placed[] = {&layout.rayGen, &layout.miss, &layout.hitGroup, &layout.callable};
        for (int g = 0; g < 4; g++) {
            EXPECT_EQ(placed[g]->offset, c.offsets[g]) << g;
            // An empty group has stride 0 as well as size 0, whatever the other groups use.
            EXPECT_EQ(placed[g]->stride, c.counts[g] > 0 ? c.stride : 0u) << g;
            EXPECT_EQ(placed[g]->size, uint64_t(c.stride) * c.counts[g]) << g;
        }
        EXPECT_EQ(tableSize, c.tableSize);
    }
}

TEST(ShaderBindingTableLayoutTest, RefusesTablesBeyond32BitsAndUnknownPrograms) {
    std::vector<uint32_t> programs(4, 0);
    struct Case {
        uint32_t handleSize, baseAlignment, missCount;
        uint32_t program;
    };
    const Case cases[] = {
        {32, 64, 0x4000000, 0},   // 2^26 entries of 64 bytes: 4 GiB
        {32, 0x80000000u, 2, 0},  // one stride past 2^32 once aligned
        {0xFFFFFFFFu, 64, 1, 0},  // a handle whose aligned size needs 33 bits
        {32, 32, 1, 5},           // a program past the pipeline's 3 groups
    };
    for (const Case &c : cases) {
        // Both groups read this entry, so in the last case ray generation and miss each name
        // program 5.
        programs[0] = c.program;
        RenderShaderBindingGroups groups;
        groups.rayGen = {programs.data(), 1};
        // The array has four entries while the first case claims 2^26, so the size has to be
        // refused before the programs are read.
        groups.miss = {programs.data(), c.missCount};
        RenderShaderBindingGroupsInfo layout;
        // Set beforehand so that the checks below show a refusal clears its outputs and does not
        // just leave them untouched.
        layout.rayGen.size = 1;
        uint64_t tableSize = 1;
        testing::internal::CaptureStderr();
        // The 3 is the number of groups in the pipeline, so valid programs are 0 to 2. In the
        // third case 0xFFFFFFFF rounded up to 16 is 2^32, which would wrap to 0 in 32-bit
        // arithmetic.
        EXPECT_FALSE(VulkanDevice::layOutShaderBindingTable(groups, 3, c.handleSize, 16, c.baseAlignment, layout, tableSize));
        const std::string errors = testing::internal::GetCapturedStderr();
        // A refusal prints a single line, even in the last case where two groups name the unknown
        // program.
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_EQ(tableSize, 0u);
        EXPECT_EQ(layout.rayGen.size, 0u);
        EXPECT_EQ(layout.miss.size, 0u);
    }
}

TEST(RaytracingSwitchTest, TheTestSwitchHidesRayTracing) {
    test::enableValidation();
    setenv("SV_TEST_NO_RAYTRACING", "1", 1);
    std::unique_ptr<RenderInterface> renderInterface = CreateVulkanInterface();
    // Removed straight after the interface is made, before an assertion can leave the test, so
    // later tests in the process still see ray tracing. It also means the switch has to take
    // effect while the interface is created.
    unsetenv("SV_TEST_NO_RAYTRACING");
    ASSERT_NE(renderInterface, nullptr);
    std::unique_ptr<RenderDevice> device = renderInterface->createDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->getCapabilities().raytracing);

    // Buffers with the ray-tracing flags are plain buffers there, and no structure is made.
    RenderBufferDesc desc;
    desc.size = 256;
    desc.heapType = RenderHeapType::DEFAULT;
    desc.flags = RenderBufferFlag::INDEX | RenderBufferFlag::STORAGE | RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT;
    std::unique_ptr<RenderBuffer> buffer = device->createBuffer(desc);
    ASSERT_NE(buffer, nullptr);
    // No device address is taken without ray tracing, even though the flags ask for structure
    // input; 0 marks its absence.
    EXPECT_EQ(static_cast<VulkanBuffer *>(buffer.get())->deviceAddress, 0u);
    EXPECT_EQ(device->createAccelerationStructure({RenderAccelerationStructureType::BOTTOM_LEVEL, {buffer.get(), 0}, 256}), nullptr);
    RenderBottomLevelASBuildInfo info;
    // No meshes at all, passed as null with a count of 0: the call must cope with that and leave a
    // record of size 0.
    device->setBottomLevelASBuildInfo(info, nullptr, 0, true, false);
    EXPECT_EQ(info.accelerationStructureSize, 0u);
}

} // namespace
} // namespace Gleam
