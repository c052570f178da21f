/*
 * Decodes video interface registers into the address, size and scale of the framebuffer being
 * shown, and keeps short histories of past states and rate factors. Everything is computed from
 * the raw register fields on demand, so nothing needs refreshing when a register changes.
 */
#include "gleam_vi.hpp"

#include <cmath>
#include <cstring>

namespace Gleam {

// 1 / 2.2 rounded once, to 0.45454547; 1.0f / 2.2f would round twice.
float VI::gamma() const { return (STATUS & 0x8) != 0 ? float(1.0 / 2.2) : 1.0f; }

bool VI::visible() const { return type() != 0 && ((H_START >> 16) & 0x3FF) != 0; }

uint32_t VI::fbSiz() const {
    switch (type()) {
    case 2:
        return 2;
    case 3:
        return 3;
    default:
        return 0;
    }
}

uint32_t VI::fbAddress() const {
    if (type() < 2) {
        return ORIGIN;
    }
    // Type 2 has 2 bytes per pixel and type 3 has 4, so a WIDTH of 320 gives lines of 640 or 1280
    // bytes.
    uint32_t lineBytes = WIDTH << (type() - 1);
    if (serrate() && (V_CURRENT & 1) != 0) {
        lineBytes *= 2;
    }
    // Steps back one line, or two on the odd field; an origin smaller than that is kept, as the
    // unsigned subtraction would wrap.
    return ORIGIN < lineBytes ? ORIGIN : ORIGIN - lineBytes;
}

VI::Size VI::fbSize() const {
    uint32_t w = WIDTH;
    const uint32_t wOrig = w;
    const float xScale = float(X_SCALE & 0xFFF);
    const float yScale = float(Y_SCALE & 0xFFF);
    if (serrate()) {
        const int32_t hSpan = int32_t(H_START & 0x3FF) - int32_t((H_START >> 16) & 0x3FF);
        // With WIDTH 640, a span of 640 and a scale of 512, 640 / 2 = 320 is below 341.3, so the
        // width becomes 320.
        if (float(hSpan) / (1024.0f / xScale) < float(wOrig) / 1.875f) {
            w /= 2;
        }
    }
    const int32_t vSpan = int32_t(V_START & 0x3FF) - int32_t((V_START >> 16) & 0x3FF);
    // A vertical span of 474 at scale 1024 and full width gives 237; adding 2 and rounding to a
    // multiple of 4 gives 240. A halved width doubles h0.
    const float h0 = std::round(float(vSpan) / ((float(w) / float(wOrig)) * (1024.0f / yScale) * 2.0f));
    const float height = 4.0f * std::round((h0 + 2.0f) / 4.0f);
    // Degenerate registers (a scale or width of 0) give no size rather than an undefined one.
    const auto toSize = [](float v) { return std::isfinite(v) && v > 0.0f && v < 65536.0f ? uint32_t(v) : 0u; };
    return {w, toSize(height)};
}

// Leaves ORIGIN out, so two buffers of the same layout match, whereas operator!= compares every
// byte.
bool VI::compatibleWith(const VI &other) const {
    return WIDTH == other.WIDTH && (H_START & 0x03FF03FF) == (other.H_START & 0x03FF03FF) && (V_START & 0x03FF03FF) == (other.V_START & 0x03FF03FF) &&
           (X_SCALE & 0x0FFF0FFF) == (other.X_SCALE & 0x0FFF0FFF) && (Y_SCALE & 0x0FFF0FFF) == (other.Y_SCALE & 0x0FFF0FFF);
}

bool VI::operator!=(const VI &other) const {
    return std::memcmp(this, &other, sizeof(VI)) != 0;
}

float VI::xScaleFloat() const { return 1024.0f / float(X_SCALE & 0xFFF); }
float VI::yScaleFloat() const { return 1024.0f / float(Y_SCALE & 0xFFF); }
float VI::xOffsetFloat() const { return float((X_SCALE >> 16) & 0xFFF) / 1024.0f; }
float VI::yOffsetFloat() const { return float((Y_SCALE >> 16) & 0xFFF) / 1024.0f; }

void VIHistory::pushVI(const VI &vi, uint32_t width) {
    viIndex = (viIndex + 1) % 3;
    entries[viIndex] = {vi, width};
}

void VIHistory::pushFactor(uint32_t factor) {
    factorIndex = (factorIndex + 1) % 3;
    factors[factorIndex] = factor;
}

// A rate needs three equal factors: 2, 2, 2 gives 30, while a mix or a zero gives 0.
uint32_t VIHistory::logicalRateFromFactors() const {
    const uint32_t f = factors[0];
    if (f == 0 || factors[1] != f || factors[2] != f) {
        return 0;
    }
    return 60 / f;
}

} // namespace Gleam
