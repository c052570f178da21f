// Known contents for every array that a workload uploads itself, and the table of the buffer
// pair, usage and typed views each one goes to; shared by the tests on the host-memory device
// and on the Vulkan driver.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "gleam_workload.hpp"

namespace Gleam::test {

// Appends count elements whose bytes follow a pattern of the seed.
template <typename T>
void appendPattern(std::vector<T> &array, size_t count, uint32_t seed) {
    const size_t first = array.size();
    array.resize(first + count);
    auto *bytes = reinterpret_cast<uint8_t *>(array.data() + first);
    uint32_t state = seed * 2654435761u + uint32_t(first);
    for (size_t i = 0; i < count * sizeof(T); i++) {
        state = state * 1103515245u + 12345u;
        bytes[i] = uint8_t(state >> 23);
    }
}

// Appends n vertices, n calls' worth of per-call records and n of each RSP record to every
// uploaded array (components per vertex as recorded).
inline void appendDrawData(Workload &w, size_t n, uint32_t seed) {
    DrawData &d = w.drawData;
    appendPattern(d.positions, 3 * n, seed + 1);
    appendPattern(d.positionDeltas, 3 * n, seed + 2);
    appendPattern(d.texcoords, 2 * n, seed + 3);
    appendPattern(d.colorNormals, 4 * n, seed + 4);
    appendPattern(d.viewProjIndices, n, seed + 5);
    appendPattern(d.worldIndices, n, seed + 6);
    appendPattern(d.fogIndices, n, seed + 7);
    appendPattern(d.lightIndices, n, seed + 8);
    appendPattern(d.lightCounts, n, seed + 9);
    appendPattern(d.lookAtIndices, n, seed + 10);
    appendPattern(d.faceIndices, 3 * n, seed + 11);
    appendPattern(d.modifyPositions, n, seed + 12);
    appendPattern(d.rdpParams, n, seed + 13);
    appendPattern(d.renderParams, n, seed + 14);
    appendPattern(d.rdpTiles, n, seed + 15);
    appendPattern(d.rspViewports, n, seed + 16);
    appendPattern(d.rspFogs, n, seed + 17);
    appendPattern(d.rspLights, n, seed + 18);
    appendPattern(d.rspLookAts, n, seed + 19);
    appendPattern(d.triPositions, 4 * n, seed + 20);
    appendPattern(d.triTexcoords, 2 * n, seed + 21);
    appendPattern(d.triColors, 4 * n, seed + 22);
}

struct UploadedArray {
    const char *name;
    DrawBuffers::Index pair;
    const void *data;
    uint64_t bytes;
    uint64_t stride;
    RenderBufferFlags flags;
    std::vector<RenderFormat> formats;
};

template <typename T>
UploadedArray uploaded(const char *name, DrawBuffers::Index pair, const std::vector<T> &array, RenderBufferFlags flags,
                       std::vector<RenderFormat> formats = {}) {
    return {name, pair, array.data(), array.size() * sizeof(T), sizeof(T), flags, std::move(formats)};
}

// The 22 arrays that uploadDrawData copies, with the usage and views their pairs get.
inline std::vector<UploadedArray> uploadedArrays(const Workload &w, bool raytracing) {
    const DrawData &d = w.drawData;
    using B = DrawBuffers;
    using F = RenderFormat;
    return {
        uploaded("positions", B::PositionsBuffer, d.positions, 0x10, {F::R16_SINT}),
        uploaded("positionDeltas", B::PositionDeltasBuffer, d.positionDeltas, 0x10, {F::R16_SINT}),
        uploaded("texcoords", B::TexcoordsBuffer, d.texcoords, 0x11, {F::R32_FLOAT}),
        uploaded("colorNormals", B::ColorNormalsBuffer, d.colorNormals, 0x14, {F::R8_UINT, F::R8_SINT}),
        uploaded("viewProjIndices", B::ViewProjIndicesBuffer, d.viewProjIndices, 0x14, {F::R16_UINT}),
        uploaded("worldIndices", B::WorldIndicesBuffer, d.worldIndices, 0x14, {F::R16_UINT}),
        uploaded("fogIndices", B::FogIndicesBuffer, d.fogIndices, 0x14, {F::R16_UINT}),
        uploaded("lightIndices", B::LightIndicesBuffer, d.lightIndices, 0x14, {F::R16_UINT}),
        uploaded("lightCounts", B::LightCountsBuffer, d.lightCounts, 0x14, {F::R8_UINT}),
        uploaded("lookAtIndices", B::LookAtIndicesBuffer, d.lookAtIndices, 0x14, {F::R16_UINT}),
        uploaded("faceIndices", B::FaceIndicesBuffer, d.faceIndices, raytracing ? 0x46u : 0x06u),
        uploaded("modifyPositions", B::ModifyPositionsBuffer, d.modifyPositions, 0x10, {F::R32_UINT}),
        uploaded("rdpParams", B::RDPParamsBuffer, d.rdpParams, 0x4),
        uploaded("renderParams", B::RenderParamsBuffer, d.renderParams, 0x4),
        uploaded("rdpTiles", B::RDPTilesBuffer, d.rdpTiles, 0x4),
        uploaded("rspViewports", B::RSPViewportsBuffer, d.rspViewports, 0x4),
        uploaded("rspFogs", B::RSPFogsBuffer, d.rspFogs, 0x4),
        uploaded("rspLights", B::RSPLightsBuffer, d.rspLights, 0x4),
        uploaded("rspLookAts", B::RSPLookAtsBuffer, d.rspLookAts, 0x4),
        uploaded("triPositions", B::TriPositionsBuffer, d.triPositions, 0x1),
        uploaded("triTexcoords", B::TriTexcoordsBuffer, d.triTexcoords, 0x1),
        uploaded("triColors", B::TriColorsBuffer, d.triColors, 0x1),
    };
}

} // namespace Gleam::test
