// Recording speed of a 10,000-triangle frame in the game's 3D table: loads of 16 vertices,
// four-triangle commands, a model-view matrix every 100 triangles and a combiner change every
// 500, interpreted through the RSP into a workload up to its full sync, on one thread. The
// reference, measured in the same run, is a plain copy of the bytes the frame records.
//
// Usage: gleam_rsp_benchmark [frames]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../f3d_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace f3d;

constexpr uint32_t Triangles = 10000;
constexpr uint32_t VertexAddress = DataAddress + 0x1000;
constexpr uint32_t MatrixAddress = DataAddress + 0x2000;

struct Bench : F3DRecorder {
    Bench() { playsRenderThread = true; }
};

void put(std::vector<uint32_t> &w, const std::vector<uint32_t> &words) { w.insert(w.end(), words.begin(), words.end()); }

std::vector<uint32_t> frame(Bench &bench) {
    // A perspective projection, eight model-view translations and 64 vertices on a grid.
    Rows proj = {};
    proj[0][0] = 1.3f;
    proj[1][1] = 1.73f;
    proj[2][2] = -1.02f;
    proj[2][3] = -1.0f;
    proj[3][2] = -20.2f;
    bench.writeMatrix(MatrixAddress, proj);
    for (uint32_t m = 0; m < 8; m++) {
        Rows model = identity();
        model[3][0] = float(m) * 10.0f - 40.0f;
        model[3][2] = -300.0f - float(m) * 20.0f;
        bench.writeMatrix(MatrixAddress + 0x40 * (m + 1), model);
    }
    std::vector<Vertex> grid;
    for (uint32_t i = 0; i < 64; i++) {
        grid.push_back({int16_t((i % 8) * 20 - 80), int16_t((i / 8) * 20 - 80), int16_t(i % 5), int16_t(i * 32), int16_t(i * 16), uint8_t(i * 4), 128, 255, 255});
    }
    bench.writeVertices(VertexAddress, grid);
    bench.writeViewport(DataAddress, {640, 480, 511}, {640, 480, 511});

    std::vector<uint32_t> w;
    put(w, colorImage());
    put(w, {0xFE000000, 0x200000});
    put(w, fullScissor());
    put(w, segment(1, DataAddress));
    put(w, viewport(0x01000000));
    put(w, mtx(MtxProjection | MtxLoad, 0x01002000));
    put(w, texture(0x8000, 0x8000));
    put(w, geometryMode(CullBack));
    for (uint32_t t = 0; t < Triangles; t += 4) {
        if (t % 100 == 0) {
            put(w, mtx(MtxLoad, 0x01002040 + 0x40 * ((t / 100) % 8)));
        }
        if (t % 500 == 0) {
            put(w, {0xFC000000 | ((t / 500) & 0xFFFFFF), 0xFFFFFFFF});
        }
        if (t % 16 == 0) {
            put(w, vertices(0x01001000 + 0x100 * ((t / 16) % 4), 16, 0));
        }
        // Four triangles over slots 0-15: (k, k+1, k+2) for k = 0, 3, 6, 9 plus an offset.
        const uint32_t o = (t / 4) % 4;
        uint32_t w1 = 0, w0 = 0xB1000000;
        for (uint32_t k = 0; k < 4; k++) {
            const uint32_t a = 3 * k + o, b = a + 1, c = a + 2;
            w1 |= (a | (b << 4)) << (8 * k);
            w0 |= c << (4 * k);
        }
        put(w, {w0, w1});
    }
    put(w, cmd::fullSync());
    put(w, endDl());
    return w;
}

size_t recordedBytes(const Gleam::DrawData &d) {
    auto bytes = [](const auto &v) { return v.size() * sizeof(v[0]); };
    return bytes(d.positions) + bytes(d.positionDeltas) + bytes(d.texcoords) + bytes(d.colorNormals) + bytes(d.viewProjIndices) + bytes(d.worldIndices) +
           bytes(d.fogIndices) + bytes(d.lightIndices) + bytes(d.lightCounts) + bytes(d.lookAtIndices) + bytes(d.faceIndices) +
           bytes(d.transformedPositions) + bytes(d.screenPositions) + bytes(d.worldTransforms) + bytes(d.viewProjTransforms);
}

double copySecondsPerFrame(size_t size, int frames) {
    std::vector<uint8_t> source(size, 1), target(size);
    const auto t0 = Clock::now();
    for (int f = 0; f < frames; f++) {
        source[size_t(f) % source.size()] = uint8_t(f);
        std::memcpy(target.data(), source.data(), source.size());
        asm volatile("" : : "r"(target.data()) : "memory");
    }
    return std::chrono::duration<double>(Clock::now() - t0).count() / frames;
}

} // namespace

int main(int argc, char **argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    Bench bench;
    const std::vector<uint32_t> list = frame(bench);
    bench.write(list, ListAddress);
    auto *start = bench.at(ListAddress);
    // One frame to warm the workloads' capacity and to count what it records.
    bench.interpreter.processDisplayLists(ListAddress, start);
    const Gleam::Workload &recorded = bench.handedOver();
    const size_t bytes = recordedBytes(recorded.drawData);
    std::printf("recorded: %u calls, %zu triangles, %zu vertices, %zu world transforms, %.1f KiB of draw data\n", recorded.gameCallCount,
                recorded.drawData.faceIndices.size() / 3, recorded.drawData.worldIndices.size(), recorded.drawData.worldTransforms.size(), bytes / 1024.0);

    const auto t0 = Clock::now();
    for (int f = 0; f < frames; f++) {
        bench.interpreter.processDisplayLists(ListAddress, start);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count() / frames;
    const double copy = copySecondsPerFrame(bytes, frames);
    std::printf("10,000-triangle frames in the game's table, %d frames\n", frames);
    std::printf("  %8.1f us/frame  %6.2f M triangles/s  %5.1fx a copy of the recorded data (%.1f us)\n", seconds * 1e6, Triangles / seconds / 1e6,
                seconds / copy, copy * 1e6);
    return 0;
}
