// A recorder over the shared guest memory block: a State with its interpreter, configurations
// and workload ring, and helpers that run raw RDP streams and display lists through it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "gleam_interpreter.hpp"
#include "gleam_state.hpp"
#include "guest_ram.hpp"

struct Recorder {
    static inline int interruptChecks = 0;
    // With playsRenderThread set, every published workload counts as drawn at once (fuzzing and
    // benchmarks run frame after frame with no render thread).
    static inline Recorder *active = nullptr;
    bool playsRenderThread = false;
    static void onInterrupt() {
        interruptChecks++;
        if (active != nullptr && active->playsRenderThread) {
            active->queue->threadAdvanceBarrier();
        }
    }

    GuestMemory ram;
    uint32_t miIntr = 0;
    std::unique_ptr<Gleam::WorkloadQueue> queue = std::make_unique<Gleam::WorkloadQueue>();
    Gleam::Interpreter interpreter;
    Gleam::EmulatorConfiguration emulatorConfig;
    Gleam::EnhancementConfiguration enhancementConfig;
    Gleam::UserConfiguration userConfig;
    std::unique_ptr<Gleam::State> state;

    Recorder() {
        interruptChecks = 0;
        active = this;
        state = std::make_unique<Gleam::State>(ram.data(), &miIntr, &Recorder::onInterrupt);
        Gleam::State::External ext;
        ext.interpreter = &interpreter;
        ext.workloadQueue = queue.get();
        ext.emulatorConfig = &emulatorConfig;
        ext.enhancementConfig = &enhancementConfig;
        ext.userConfig = &userConfig;
        interpreter.setup(state.get());
        state->setup(ext);
    }
    ~Recorder() {
        if (active == this) {
            active = nullptr;
        }
    }
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    Gleam::DisplayList *at(uint32_t address) const { return reinterpret_cast<Gleam::DisplayList *>(ram.data() + address); }

    // Runs the words as one raw RDP stream at the address.
    void raw(uint32_t address, const std::vector<uint32_t> &words) {
        for (size_t i = 0; i < words.size(); i++) {
            ram.writeWord(address + uint32_t(i) * 4, words[i]);
        }
        interpreter.processRDPLists(address, at(address), at(address + uint32_t(words.size()) * 4));
    }

    // Runs the words as a raw stream cut into calls at the given byte offsets.
    void rawSplit(uint32_t address, const std::vector<uint32_t> &words, const std::vector<uint32_t> &cuts) {
        for (size_t i = 0; i < words.size(); i++) {
            ram.writeWord(address + uint32_t(i) * 4, words[i]);
        }
        uint32_t from = 0;
        std::vector<uint32_t> ends = cuts;
        ends.push_back(uint32_t(words.size()) * 4);
        for (uint32_t to : ends) {
            interpreter.processRDPLists(address + from, at(address + from), at(address + to));
            from = to;
        }
    }

    // The workload the last full sync handed over.
    Gleam::Workload &handedOver() const { return queue->workloads[queue->previousWriteCursor()]; }
    Gleam::Workload &current() const { return state->workload(); }
};

// Raw command words.
namespace cmd {
inline std::vector<uint32_t> colorImage(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address) {
    return {0xFF000000u | (fmt << 21) | (siz << 19) | (width - 1), address};
}
inline std::vector<uint32_t> depthImage(uint32_t address) { return {0xFE000000u, address}; }
inline std::vector<uint32_t> scissor(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    return {0xED000000u | (ulx << 12) | uly, (lrx << 12) | lry};
}
inline std::vector<uint32_t> otherMode(uint32_t h, uint32_t l) { return {0xEF000000u | (h & 0xFFFFFF), l}; }
inline std::vector<uint32_t> fillColor(uint32_t c) { return {0xF7000000u, c}; }
inline std::vector<uint32_t> primColor(uint32_t c) { return {0xFA000000u, c}; }
inline std::vector<uint32_t> envColor(uint32_t c) { return {0xFB000000u, c}; }
inline std::vector<uint32_t> fillRect(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    return {0xF6000000u | (lrx << 12) | lry, (ulx << 12) | uly};
}
inline std::vector<uint32_t> texRect(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry, uint32_t tile, int16_t s, int16_t t, int16_t dsdx,
                                     int16_t dtdy) {
    return {0xE4000000u | (lrx << 12) | lry, (tile << 24) | (ulx << 12) | uly, (uint32_t(uint16_t(s)) << 16) | uint16_t(t),
            (uint32_t(uint16_t(dsdx)) << 16) | uint16_t(dtdy)};
}
inline std::vector<uint32_t> fullSync() { return {0xE9000000u, 0}; }
inline std::vector<uint32_t> textureImage(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address) {
    return {0xFD000000u | (fmt << 21) | (siz << 19) | (width - 1), address};
}
// A tile's addressing on one axis: clamp/mirror bits (bit 0 mirror, bit 1 clamp), mask and shift.
struct TileAxis {
    uint32_t mode = 0;
    uint32_t mask = 0;
    uint32_t shift = 0;
};
inline std::vector<uint32_t> setTile(uint32_t tile, uint32_t fmt, uint32_t siz, uint32_t line, uint32_t tmem, TileAxis s = {}, TileAxis t = {},
                                     uint32_t palette = 0) {
    return {0xF5000000u | (fmt << 21) | (siz << 19) | (line << 9) | tmem,
            (tile << 24) | (palette << 20) | (t.mode << 18) | (t.mask << 14) | (t.shift << 10) | (s.mode << 8) | (s.mask << 4) | s.shift};
}
// Load-tile (0xF4) and tile-size (0xF2) commands, coordinates in quarter texels.
inline std::vector<uint32_t> loadTile(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
    return {0xF4000000u | (uls << 12) | ult, (tile << 24) | (lrs << 12) | lrt};
}
inline std::vector<uint32_t> tileSize(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
    return {0xF2000000u | (uls << 12) | ult, (tile << 24) | (lrs << 12) | lrt};
}
// One combiner cycle: the colour inputs a, b, c, d and the alpha inputs a, b, c, d.
struct CombinerCycle {
    uint32_t a = 15, b = 15, c = 31, d = 7;
    uint32_t aa = 7, ab = 7, ac = 7, ad = 7;
};
inline std::vector<uint32_t> setCombine(const CombinerCycle &c0, const CombinerCycle &c1) {
    return {0xFC000000u | (c0.a << 20) | (c0.c << 15) | (c0.aa << 12) | (c0.ac << 9) | (c1.a << 5) | c1.c,
            (c0.b << 28) | (c1.b << 24) | (c1.aa << 21) | (c1.ac << 18) | (c0.d << 15) | (c0.ab << 12) | (c0.ad << 9) | (c1.d << 6) | (c1.ab << 3) | c1.ad};
}
inline std::vector<uint32_t> setCombine(const CombinerCycle &both) { return setCombine(both, both); }

// An RDP triangle command from three vertices in pixels, with optional shade and texture
// coefficients. Attributes are affine over the screen: value + perX * x + perY * y.
struct TriangleAttribute {
    double value = 0.0;
    double perX = 0.0;
    double perY = 0.0;
    double at(double x, double y) const { return value + perX * x + perY * y; }
};
struct Triangle {
    double x[3] = {};
    double y[3] = {};
    uint32_t tile = 0;
    bool shade = false;
    TriangleAttribute rgba[4]; // 0..255
    bool texture = false;
    TriangleAttribute s; // texels
    TriangleAttribute t;
};
inline std::vector<uint32_t> triangle(const Triangle &tri) {
    int order[3] = {0, 1, 2};
    std::sort(std::begin(order), std::end(order), [&](int a, int b) { return tri.y[a] < tri.y[b]; });
    const double xh = tri.x[order[0]], yh = tri.y[order[0]];
    const double xm = tri.x[order[1]], ym = tri.y[order[1]];
    const double xl = tri.x[order[2]], yl = tri.y[order[2]];
    auto slope = [](double x0, double y0, double x1, double y1) { return y1 != y0 ? (x1 - x0) / (y1 - y0) : 0.0; };
    const double dxhdy = slope(xh, yh, xl, yl);
    const double dxmdy = slope(xh, yh, xm, ym);
    const double dxldy = slope(xm, ym, xl, yl);
    auto fixed = [](double v) { return uint32_t(int32_t(std::floor(v * 65536.0))); };
    auto quarter = [](double v) { return uint32_t(int32_t(std::lround(v * 4.0))) & 0x3FFF; };
    // Left major: the major edge lies right of the middle vertex.
    const bool leftMajor = xh + dxhdy * (ym - yh) > xm;
    uint32_t op = 0x08 | (tri.shade ? 4u : 0u) | (tri.texture ? 2u : 0u);
    std::vector<uint32_t> words = {(op << 24) | (leftMajor ? 1u << 23 : 0u) | (tri.tile << 16) | quarter(yl), (quarter(ym) << 16) | quarter(yh),
                                   fixed(xm), fixed(dxldy), fixed(xh), fixed(dxhdy), fixed(xh), fixed(dxmdy)};
    // A block of 16 words of up to four 16.16 values: integer halves first, then fractions;
    // values at the major edge's top, per x, per scanline along the major edge, and per y.
    auto block = [&](const TriangleAttribute *const attributes[4], double scale) {
        uint32_t values[4][4] = {};
        for (int k = 0; k < 4; k++) {
            if (attributes[k] == nullptr) continue;
            const TriangleAttribute &a = *attributes[k];
            values[0][k] = fixed(a.at(xh, yh) * scale);
            values[1][k] = fixed(a.perX * scale);
            values[2][k] = fixed((a.perX * dxhdy + a.perY) * scale);
            values[3][k] = fixed(a.perY * scale);
        }
        uint32_t b[16] = {};
        auto put = [&](int integerWord, int fractionWord, const uint32_t v[4]) {
            b[integerWord] = (v[0] & 0xFFFF0000u) | (v[1] >> 16);
            b[integerWord + 1] = (v[2] & 0xFFFF0000u) | (v[3] >> 16);
            b[fractionWord] = (v[0] << 16) | (v[1] & 0xFFFFu);
            b[fractionWord + 1] = (v[2] << 16) | (v[3] & 0xFFFFu);
        };
        put(0, 4, values[0]);
        put(2, 6, values[1]);
        put(8, 12, values[2]);
        put(10, 14, values[3]);
        words.insert(words.end(), std::begin(b), std::end(b));
    };
    if (tri.shade) {
        const TriangleAttribute *const channels[4] = {&tri.rgba[0], &tri.rgba[1], &tri.rgba[2], &tri.rgba[3]};
        block(channels, 1.0);
    }
    if (tri.texture) {
        // S and T in texels x 32; W is left 0 (no perspective).
        const TriangleAttribute *const coordinates[4] = {&tri.s, &tri.t, nullptr, nullptr};
        block(coordinates, 32.0);
    }
    return words;
}

// The cycle types in other-mode H.
constexpr uint32_t OneCycle = 0x000000;
constexpr uint32_t TwoCycle = 0x100000;
constexpr uint32_t Copy = 0x200000;
constexpr uint32_t Fill = 0x300000;

inline std::vector<uint32_t> join(std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> words;
    for (const auto &part : parts) {
        words.insert(words.end(), part.begin(), part.end());
    }
    return words;
}
} // namespace cmd
