// A snapshot of the video-interface registers taken when the game swaps buffers, and the last
// three of them with the game's last three refresh factors.
#pragma once

#include <array>
#include <cstdint>

namespace Gleam {

struct VI {
    uint32_t STATUS = 0;
    uint32_t ORIGIN = 0;
    uint32_t WIDTH = 0;
    uint32_t V_INTR = 0;
    uint32_t V_CURRENT = 0;
    uint32_t BURST = 0;
    uint32_t V_SYNC = 0;
    uint32_t H_SYNC = 0;
    uint32_t LEAP = 0;
    uint32_t H_START = 0;
    uint32_t V_START = 0;
    uint32_t V_BURST = 0;
    uint32_t X_SCALE = 0;
    uint32_t Y_SCALE = 0;

    struct Rect {
        int32_t x, y, width, height;
    };

    struct Size {
        uint32_t width, height;
    };

    uint32_t type() const { return STATUS & 3; }
    bool serrate() const { return (STATUS & 0x40) != 0; }
    Rect cropRectangle() const { return {0, 0, 640, 480}; }
    float gamma() const;
    bool visible() const;
    uint32_t fbSiz() const;
    // The RDRAM address of the displayed image's first pixel.
    uint32_t fbAddress() const;
    Size fbSize() const;
    bool compatibleWith(const VI &other) const;
    bool operator!=(const VI &other) const;
    float xScaleFloat() const;
    float yScaleFloat() const;
    float xOffsetFloat() const;
    float yOffsetFloat() const;
};

static_assert(sizeof(VI) == 56);

struct VIHistory {
    struct Entry {
        VI vi;
        uint32_t width = 0;
    };

    std::array<Entry, 3> entries = {};
    std::array<uint32_t, 3> factors = {};
    uint32_t viIndex = 0;
    uint32_t factorIndex = 0;

    void pushVI(const VI &vi, uint32_t width);
    void pushFactor(uint32_t factor);
    // 60 / factor when the three factors agree and are not 0, else 0.
    uint32_t logicalRateFromFactors() const;
    const VI &top() const { return entries[viIndex].vi; }
};

} // namespace Gleam
