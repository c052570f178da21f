// Builds small synthetic workloads for the frame-matching and interpolation tests and the
// interpolation benchmark: view transforms, world transforms with their groups and vertices,
// projections, game calls and RDP tiles, laid out as the recorder lays them out.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "gleam_workload.hpp"

namespace Gleam::test {

inline float4x4 translation(float x, float y, float z) {
    float4x4 m = float4x4::identity();
    m[3] = {x, y, z, 1.0f};
    return m;
}

// A turn by angle radians in the x-y plane, row-vector convention.
inline float4x4 rotationZ(float angle, float4 translationRow = {0.0f, 0.0f, 0.0f, 1.0f}) {
    float4x4 m = float4x4::identity();
    const float c = std::cos(angle), s = std::sin(angle);
    m[0] = {c, s, 0.0f, 0.0f};
    m[1] = {-s, c, 0.0f, 0.0f};
    m[3] = translationRow;
    return m;
}

inline TransformGroup groupWithId(uint32_t id, uint8_t ordering = 1) {
    TransformGroup g;
    g.matrixId = id;
    g.ordering = ordering;
    return g;
}

struct FrameBuilder {
    Workload &w;

    explicit FrameBuilder(Workload &workload, uint32_t colorAddress = 0x100000) : w(workload) {
        w.begin(1);
        pair(colorAddress);
    }

    // Starts a new framebuffer pair with its own colour image, even when the last one is empty.
    void pair(uint32_t colorAddress) {
        w.fbPairCount++;
        adjustVector(w.fbPairs, w.fbPairCount);
        FramebufferPair &p = w.fbPairs[w.fbPairCount - 1];
        p.reset();
        p.colorAddress = colorAddress;
        p.colorSiz = 2;
        p.colorWidth = 320;
    }

    uint32_t group(const TransformGroup &g) {
        w.drawData.transformGroups.push_back(g);
        return uint32_t(w.drawData.transformGroups.size() - 1);
    }

    uint32_t view(const float4x4 &view, const float4x4 &proj, uint32_t groupIndex = 0, uint16_t origin = 0) {
        DrawData &d = w.drawData;
        d.viewTransforms.push_back(view);
        d.projTransforms.push_back(proj);
        d.viewProjTransforms.push_back(mul(view, proj));
        d.viewProjTransformGroupIndices.push_back(groupIndex);
        d.viewportOrigins.push_back(origin);
        return uint32_t(d.viewTransforms.size() - 1);
    }

    // A world transform and the vertices it owns (three values per vertex).
    uint32_t world(const float4x4 &m, uint32_t groupIndex, const std::vector<int16_t> &positions = {}) {
        DrawData &d = w.drawData;
        d.worldTransforms.push_back(m);
        d.worldTransformGroupIndices.push_back(groupIndex);
        d.worldTransformSegmentedAddresses.push_back(0);
        d.worldTransformPhysicalAddresses.push_back(0);
        d.worldTransformVertexStarts.push_back(uint32_t(d.worldIndices.size()));
        const uint32_t index = uint32_t(d.worldTransforms.size() - 1);
        for (size_t v = 0; v < positions.size() / 3; v++) d.worldIndices.push_back(uint16_t(index));
        d.positions.insert(d.positions.end(), positions.begin(), positions.end());
        d.positionDeltas.resize(d.positions.size(), 0);
        return index;
    }

    uint32_t tile(const interop::RDPTile &tile, uint64_t textureHash) {
        DrawData &d = w.drawData;
        d.rdpTiles.push_back(tile);
        DrawCallTile callTile;
        callTile.tmemHash = textureHash;
        d.callTiles.push_back(callTile);
        return uint32_t(d.rdpTiles.size() - 1);
    }

    uint32_t projection(uint32_t transformIndex, Projection::Type type = Projection::Type::Perspective) {
        return w.fbPairs[w.fbPairCount - 1].changeProjection(transformIndex, type);
    }

    Projection &lastProjection() {
        FramebufferPair &p = w.fbPairs[w.fbPairCount - 1];
        return p.projections[p.projectionCount - 1];
    }

    // A call of the last projection over the world transforms [first, last] (none when last is
    // below first) and the tiles [tileIndex, tileIndex + tileCount).
    GameCall &call(uint32_t first, uint32_t last, uint32_t tileIndex = 0, uint32_t tileCount = 0, uint32_t combinerL = 0x11,
                   FixedRect rect = FixedRect(0, 0, 1280, 960)) {
        GameCall c;
        c.callDesc.minWorldMatrix = uint16_t(first);
        c.callDesc.maxWorldMatrix = uint16_t(last);
        c.callDesc.triangleCount = 2;
        c.callDesc.colorCombiner.L = combinerL;
        c.callDesc.tileIndex = tileIndex;
        c.callDesc.tileCount = tileCount;
        c.callDesc.rect = rect;
        c.callDesc.scissorRect = rect;
        FramebufferPair &p = w.fbPairs[w.fbPairCount - 1];
        p.addGameCall(c);
        p.drawRect.merge(rect);
        w.gameCallCount++;
        Projection &projection = lastProjection();
        return projection.gameCalls[projection.gameCallCount - 1];
    }
};

} // namespace Gleam::test
