// A small recorded frame for the debugger's tests: two framebuffer pairs with perspective,
// orthographic and rectangle projections, textured calls (one tile native, one a framebuffer tile
// copy), transform groups, warnings of the three kinds and one sprite command.
//
//   pair 0 (flush reason 3): projection 0 perspective, slot 0: calls 0 and 1 (two triangles each)
//                            projection 1 orthographic, slot 1: call 0
//   pair 1 (flush reason 5): projection 0 rectangle: calls 0 and 1, overlapping at (20, 20)
//                            projection 1 perspective, slot 2: call 0
#pragma once

#include "gleam_math.hpp"
#include "gleam_workload.hpp"

namespace Gleam::test {

inline float4x4 perspectiveMatrix(float nearPlane, float farPlane) {
    float4x4 m = {};
    m[0][0] = 1.5f;
    m[1][1] = 2.0f;
    m[2][2] = farPlane / (nearPlane - farPlane);
    m[2][3] = -1.0f;
    m[3][2] = nearPlane * farPlane / (nearPlane - farPlane);
    return m;
}

inline GameCall triangleCall(uint32_t faceIndexStart, uint32_t triangles, uint16_t minWorldMatrix) {
    GameCall call;
    call.faceIndexStart = faceIndexStart;
    call.callDesc.triangleCount = triangles;
    call.callDesc.minWorldMatrix = minWorldMatrix;
    call.callDesc.maxWorldMatrix = minWorldMatrix;
    return call;
}

inline GameCall rectangleCall(FixedRect rect) {
    GameCall call;
    call.callDesc.rect = rect;
    call.callDesc.triangleCount = 2;
    return call;
}

inline Projection projection(Projection::Type type, uint32_t slot, std::vector<GameCall> calls) {
    Projection p;
    p.type = type;
    p.transformIndex = slot;
    p.gameCallCount = uint32_t(calls.size());
    p.gameCalls = std::move(calls);
    return p;
}

// Screen vertex (x, y, z, w) appended to the per-vertex arrays.
inline void addVertex(DrawData &d, float x, float y, float z) {
    d.positions.insert(d.positions.end(), {int16_t(x), int16_t(y), int16_t(z)});
    d.texcoords.insert(d.texcoords.end(), {0.0f, 0.0f});
    d.colorNormals.insert(d.colorNormals.end(), {1, 2, 3, 4});
    d.viewProjIndices.push_back(0);
    d.worldIndices.push_back(0);
    d.fogIndices.push_back(0);
    d.lightIndices.push_back(0);
    d.lightCounts.push_back(0);
    d.lookAtIndices.push_back(0);
    d.transformedPositions.push_back(float4(x, y, z, 1.0f));
    d.screenPositions.push_back(float4(x, y, z, 1.0f));
}

inline void syntheticWorkload(Workload &w) {
    w.reset();
    DrawData &d = w.drawData;
    // Vertices 0-2 and 3-5: two triangles over (0..100, 0..100) at depth 0.6 (call 0 of pair 0);
    // 6-8 the same square's first half at depth 0.25 twice (call 1), 9-11 behind the far plane.
    const float tri[4][3] = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {100, 100, 0}};
    auto square = [&](float z) {
        for (int v : {0, 1, 2, 1, 3, 2}) addVertex(d, tri[v][0], tri[v][1], z);
    };
    square(0.6f);
    square(0.25f);
    square(1.5f);
    for (uint32_t i = 0; i < 18; i++) d.faceIndices.push_back(i);

    // Transform groups: 0 = none, 1 = id 7, 2 = id 0.
    d.transformGroups.resize(3);
    d.transformGroups[1].matrixId = 7;
    d.transformGroups[2].matrixId = 0;
    d.worldTransformGroupIndices = {0, 1, 1, 2};
    d.worldTransforms.assign(4, float4x4::identity());
    d.worldTransformSegmentedAddresses = {0x06000000, 0x06000040, 0x06000080, 0x060000C0};
    d.worldTransformPhysicalAddresses = {0x100000, 0x100040, 0x100080, 0x1000C0};

    float4x4 view0 = float4x4::identity();
    view0[3][0] = 10.0f;
    float4x4 view2 = float4x4::identity();
    view2[3][1] = 20.0f;
    d.viewTransforms = {view0, float4x4::identity(), view2};
    d.projTransforms = {perspectiveMatrix(1.0f, 100.0f), float4x4::identity(), perspectiveMatrix(2.0f, 500.0f)};
    d.viewProjTransforms = d.projTransforms;
    d.rspViewports = {{{160.0f, -120.0f, 511.0f}, {160.0f, 120.0f, 511.0f}}, {}, {}};

    // Two tiles of call (0, 0, 0): a texture whose sampler is native and a framebuffer tile copy.
    d.callTiles.resize(2);
    d.callTiles[0].tmemHash = 0x1F;
    d.callTiles[0].loadTile.fmt = 1;
    d.callTiles[1].tmemHash = 99;
    d.callTiles[1].tileCopyUsed = true;
    d.rdpTiles.resize(2);
    d.rdpTiles[0].nativeSampler = 1;
    d.rdpTiles[1].nativeSampler = 0;
    d.loadOperations.resize(1);

    GameCall textured = triangleCall(0, 2, 0);
    textured.callDesc.tileIndex = 0;
    textured.callDesc.tileCount = 2;
    textured.callDesc.loadIndex = 0;
    textured.callDesc.loadCount = 1;
    GameCall nearer = triangleCall(6, 2, 1);
    nearer.callDesc.otherMode.H = 1u << 20; // two cycles
    nearer.callDesc.otherMode.L = (1u << 14) | 0x00500000u;
    GameCall behind = triangleCall(12, 2, 2);

    w.fbPairs.resize(2);
    FramebufferPair &p0 = w.fbPairs[0];
    p0.colorAddress = 0x100000;
    p0.colorSiz = 2;
    p0.colorWidth = 320;
    p0.depthAddress = 0x200000;
    p0.flushReason = FramebufferPair::FlushReason::ColorImageChanged;
    p0.projections = {projection(Projection::Type::Perspective, 0, {textured, nearer}), projection(Projection::Type::Orthographic, 1, {behind})};
    p0.projectionCount = 2;
    FramebufferPair &p1 = w.fbPairs[1];
    p1.colorAddress = 0x300000;
    p1.depthAddress = 0x400000;
    p1.flushReason = FramebufferPair::FlushReason::ProcessDisplayListsEnd;
    p1.projections = {projection(Projection::Type::Rectangle, 0, {rectangleCall({0, 0, 160, 160}), rectangleCall({40, 40, 200, 200})}),
                      projection(Projection::Type::Perspective, 2, {triangleCall(0, 0, 3)})};
    p1.projectionCount = 2;
    w.fbPairCount = 2;
    w.gameCallCount = 6;

    CommandWarning load;
    load.indexType = CommandWarning::IndexType::LoadOperation;
    load.message = "Load warning";
    load.loadOperation.index = 0;
    CommandWarning tile;
    tile.indexType = CommandWarning::IndexType::TextureTile;
    tile.message = "Tile warning";
    tile.textureTile.index = 1;
    CommandWarning call;
    call.indexType = CommandWarning::IndexType::GameCall;
    call.message = "Call warning";
    call.gameCall.fbPairIndex = 1;
    call.gameCall.projectionIndex = 0;
    call.gameCall.callIndex = 1;
    w.commandWarnings = {load, tile, call};
    w.s2dCommands = {{1, 0, 0, 2, 0xABC}};
    w.workloadId = 3;
}

} // namespace Gleam::test
