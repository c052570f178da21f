// The program's icon, drawn from a few shapes: a dark blue tile with rounded corners, a light ring
// (the watch) and a four-pointed gold star inside it. Each pixel is the average of 4 x 4 samples,
// so the edges are smooth at every size.
#include <algorithm>
#include <cmath>

#include "vale/icon.hpp"

namespace vale {

namespace {

struct Colour {
    float r, g, b, a;
};

constexpr Colour tile_colour{0.07f, 0.11f, 0.27f, 1.0f};
constexpr Colour ring_colour{0.55f, 0.78f, 1.0f, 1.0f};
constexpr Colour star_colour{1.0f, 0.82f, 0.30f, 1.0f};

// Inside a square of half-size 0.46 with corners rounded by 0.14, centred on 0.
bool in_tile(float x, float y) {
    const float half = 0.46f, radius = 0.14f;
    const float dx = std::max(std::abs(x) - (half - radius), 0.0f);
    const float dy = std::max(std::abs(y) - (half - radius), 0.0f);
    return std::abs(x) <= half && std::abs(y) <= half && dx * dx + dy * dy <= radius * radius;
}

bool in_ring(float x, float y) {
    const float distance = std::sqrt(x * x + y * y);
    return distance >= 0.30f && distance <= 0.37f;
}

// A star with four long points on the axes: |x|^p + |y|^p <= r^p with p below 1 draws its
// concave sides.
bool in_star(float x, float y) {
    const float p = 0.55f, r = 0.27f;
    return std::pow(std::abs(x), p) + std::pow(std::abs(y), p) <= std::pow(r, p);
}

Colour sample(float x, float y) {
    if (in_star(x, y)) {
        return star_colour;
    }
    if (in_ring(x, y)) {
        return ring_colour;
    }
    if (in_tile(x, y)) {
        return tile_colour;
    }
    return {0.0f, 0.0f, 0.0f, 0.0f};
}

uint8_t to_byte(float value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

} // namespace

std::vector<uint8_t> draw_icon(int size) {
    constexpr int samples = 4;
    std::vector<uint8_t> pixels(static_cast<size_t>(std::max(size, 0)) * std::max(size, 0) * 4);
    for (int py = 0; py < size; py++) {
        for (int px = 0; px < size; px++) {
            // Premultiplied sums, so that the edge against the transparent outside keeps its colour.
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < samples; sy++) {
                for (int sx = 0; sx < samples; sx++) {
                    const float x = (px + (sx + 0.5f) / samples) / size - 0.5f;
                    const float y = (py + (sy + 0.5f) / samples) / size - 0.5f;
                    const Colour c = sample(x, y);
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            }
            uint8_t* pixel = &pixels[(static_cast<size_t>(py) * size + px) * 4];
            pixel[0] = to_byte(a > 0 ? r / a : 0);
            pixel[1] = to_byte(a > 0 ? g / a : 0);
            pixel[2] = to_byte(a > 0 ? b / a : 0);
            pixel[3] = to_byte(a / (samples * samples));
        }
    }
    return pixels;
}

} // namespace vale
