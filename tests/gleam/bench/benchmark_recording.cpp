// Recording speed of a 10,000-triangle frame (raw triangles, fill rectangles, copy-mode texture
// rectangles): raw RDP streams run through the interpreter into a
// workload and handed to the ring, against a plain copy of the data the frame records, measured
// in the same run.
//
// Usage: gleam_recording_benchmark [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "../recorder_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t StreamAddress = 0x400000;
constexpr uint32_t Triangles = 10000;

// The recorder, drawing every handed-over frame at once as a render thread would.
struct Bench : Recorder {
    Bench() { playsRenderThread = true; }
};

void put(std::vector<uint32_t> &w, std::initializer_list<uint32_t> words) { w.insert(w.end(), words); }

// A frame header: colour and depth image, scissor, other mode.
void header(std::vector<uint32_t> &w, uint32_t cycle) {
    put(w, {0xFF10013F, 0x100000, 0xFE000000, 0x200000, 0xED000000, (1280 << 12) | 960, 0xEF000000 | cycle, 0x20});
}

// 10,000 shaded, depth-tested raw triangles; the prim colour changes every 100, closing a call.
std::vector<uint32_t> triangleFrame() {
    std::vector<uint32_t> w;
    header(w, 0);
    for (uint32_t i = 0; i < Triangles; i++) {
        if (i % 100 == 0) {
            put(w, {0xFA000000, 0x10203040 + i});
        }
        const uint32_t y = (i % 200) * 4;
        const uint32_t x = (i % 300) << 16;
        // Command 0x0D: edges, shade block, depth block (14 words of 8 bytes).
        put(w, {0x0D000000 | ((y + 40) & 0xFFFF), ((y + 20) << 16) | y, x + (40 << 16), 0, x, 0x8000, x, 0});
        for (uint32_t k = 0; k < 16; k++) {
            w.push_back(k < 2 ? 0x00FF0080 : 0x00010001);
        }
        put(w, {0x20000000, 0x00010000, 0x00020000, 0});
    }
    put(w, {0xE9000000, 0});
    return w;
}

// 5,000 fill rectangles of two triangles each, every one a call of its own.
std::vector<uint32_t> rectangleFrame() {
    std::vector<uint32_t> w;
    header(w, 0x300000);
    for (uint32_t i = 0; i < Triangles / 2; i++) {
        const uint32_t x = (i % 300) * 4, y = (i % 200) * 4;
        put(w, {0xF7000000, i, 0xF6000000 | ((x + 16) << 12) | (y + 16), (x << 12) | y});
    }
    put(w, {0xE9000000, 0});
    return w;
}

// 5,000 copy-mode texture rectangles of 16 x 16 texels from a loaded RGBA16 tile, one texel a
// pixel: two triangles each, every one a call of its own.
std::vector<uint32_t> copyFrame() {
    std::vector<uint32_t> w;
    header(w, 0x200000);
    // Texture image, tile 7 loaded with 16 x 16 RGBA16 texels, tile 0 describing them.
    put(w, {0xFD100000 | 15, 0x300000, 0xF5100000 | (4 << 9), 0x07000000, 0xF4000000, 0x07000000 | (60 << 12) | 60, 0xF5100000 | (4 << 9), 0,
            0xF2000000, (60 << 12) | 60});
    for (uint32_t i = 0; i < Triangles / 2; i++) {
        const uint32_t x = (i % 300) * 4, y = (i % 200) * 4;
        put(w, {0xE4000000 | ((x + 60) << 12) | (y + 60), (x << 12) | y, 0, (4096u << 16) | 1024u});
    }
    put(w, {0xE9000000, 0});
    return w;
}

double secondsPerFrame(Bench &bench, const std::vector<uint32_t> &stream, int frames) {
    for (size_t i = 0; i < stream.size(); i++) {
        bench.ram.writeWord(StreamAddress + uint32_t(i) * 4, stream[i]);
    }
    auto *start = reinterpret_cast<Gleam::DisplayList *>(bench.ram.data() + StreamAddress);
    auto *end = reinterpret_cast<Gleam::DisplayList *>(bench.ram.data() + StreamAddress + stream.size() * 4);
    bench.interpreter.processRDPLists(StreamAddress, start, end);  // warm the workloads' capacity
    const Gleam::Workload &recorded = bench.queue->workloads[bench.queue->previousWriteCursor()];
    std::printf("  recorded: %u calls, %zu triangles\n", recorded.gameCallCount, recorded.drawData.triPositions.size() / 12);
    const auto t0 = Clock::now();
    for (int f = 0; f < frames; f++) {
        bench.interpreter.processRDPLists(StreamAddress, start, end);
    }
    return std::chrono::duration<double>(Clock::now() - t0).count() / frames;
}

// The reference: copying the stream and the floats the frame records (positions, texture
// coordinates, colours) once.
double copySecondsPerFrame(size_t streamBytes, int frames) {
    const size_t floatBytes = size_t(Triangles) * 3 * (4 + 2 + 4) * sizeof(float);
    std::vector<uint8_t> source(streamBytes + floatBytes, 1), target(streamBytes + floatBytes);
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
    const std::vector<uint32_t> triangles = triangleFrame();
    const std::vector<uint32_t> rectangles = rectangleFrame();
    const double tri = secondsPerFrame(bench, triangles, frames);
    const double rect = secondsPerFrame(bench, rectangles, frames);
    const std::vector<uint32_t> copies = copyFrame();
    const double copy = secondsPerFrame(bench, copies, frames);
    const double copyCopy = copySecondsPerFrame(copies.size() * 4, frames);
    const double triCopy = copySecondsPerFrame(triangles.size() * 4, frames);
    const double rectCopy = copySecondsPerFrame(rectangles.size() * 4, frames);
    std::printf("10,000-triangle frames, %d frames each\n", frames);
    std::printf("  raw triangles (100 calls):   %8.3f ms/frame  %6.1f M triangles/s  %5.1fx a copy of its data (%.3f ms)\n", tri * 1e3,
                Triangles / tri / 1e6, tri / triCopy, triCopy * 1e3);
    std::printf("  fill rectangles (5000 calls): %8.3f ms/frame  %6.1f M triangles/s  %5.1fx a copy of its data (%.3f ms)\n", rect * 1e3,
                Triangles / rect / 1e6, rect / rectCopy, rectCopy * 1e3);
    std::printf("  copy rectangles (5000 calls): %8.3f ms/frame  %6.1f M triangles/s  %5.1fx a copy of its data (%.3f ms)\n", copy * 1e3,
                Triangles / copy / 1e6, copy / copyCopy, copyCopy * 1e3);
    return 0;
}
