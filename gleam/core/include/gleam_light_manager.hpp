// The distinct light directions the calls of one projection were lit with, weighted by colour
// intensity, and the sun point light and ambient colour estimated from them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gleam_interop.hpp"

namespace Gleam {

struct State;

struct LightManager {
    struct Directional {
        interop::float3 direction;
        interop::float3 colorSum;
        float weightSum;
    };

    // The sun's radius of influence: 1.0e11, the float with the bits 0x51BA43B7.
    static constexpr float SunAttenuationRadius = 1.0e11f;

    // Unique by exact float equality of their directions.
    std::vector<Directional> directionals;
    std::vector<interop::PointLight> pointLights;
    interop::float3 ambientSum = {0.0f, 0.0f, 0.0f};
    int32_t ambientCount = 0;

    void reset();
    // Light index of the RSP's light table; a point light (with point lighting on) adds nothing.
    void processLight(const State *state, uint8_t index, bool pointLighting);
    void processDirLight(const State *state, uint8_t index);
    // Adds the ambient light, the record that follows the directional lights.
    void processAmbientLight(const State *state, uint8_t index);
    // The same from one raw light record (four guest words in host order).
    void addLight(const std::array<uint32_t, 4> &record, bool pointLighting);
    void addDirectional(const std::array<uint32_t, 4> &record);
    void addAmbient(const std::array<uint32_t, 4> &record);
    interop::PointLight estimatedSunLight(float intensity, float distance) const;
    // Black when no ambient light was seen.
    interop::float3 estimatedAmbientLight(float intensity) const;
};

} // namespace Gleam
