/*
 * Gathers guest light records into directional lights, merged by direction, and an ambient sum,
 * then estimates one sun light and one ambient colour from them. The process methods look a record
 * up by index in the state and hand it to the add methods; the estimate methods only read what was
 * gathered. The sums keep growing until reset clears them, so a new set of lights needs a reset
 * first.
 */
#include "gleam_light_manager.hpp"

#include <cmath>

#include "gleam_state.hpp"

namespace Gleam {

namespace {

// Byte k of a light record in guest order; each word is kept in host order.
uint8_t recordByte(const std::array<uint32_t, 4> &words, uint32_t k) { return uint8_t(words[k / 4] >> (24 - 8 * (k % 4))); }

// A null result covers a missing state, a missing rsp and an index past the end; the process
// methods then add nothing.
const std::array<uint32_t, 4> *lightRecord(const State *state, uint8_t index) {
    if (state == nullptr || state->rsp == nullptr || index >= state->rsp->lights.size()) {
        return nullptr;
    }
    return &state->rsp->lights[index];
}

} // namespace

void LightManager::reset() {
    directionals.clear();
    pointLights.clear();
    ambientSum = {0.0f, 0.0f, 0.0f};
    ambientCount = 0;
}

void LightManager::processLight(const State *state, uint8_t index, bool pointLighting) {
    if (const std::array<uint32_t, 4> *record = lightRecord(state, index)) {
        addLight(*record, pointLighting);
    }
}

void LightManager::processDirLight(const State *state, uint8_t index) {
    if (const std::array<uint32_t, 4> *record = lightRecord(state, index)) {
        addDirectional(*record);
    }
}

void LightManager::processAmbientLight(const State *state, uint8_t index) {
    if (const std::array<uint32_t, 4> *record = lightRecord(state, index)) {
        addAmbient(*record);
    }
}

void LightManager::addLight(const std::array<uint32_t, 4> &record, bool pointLighting) {
    // With point lighting on, a record with a non-zero byte 3 is dropped; with it off, byte 3 is
    // ignored and the record counts as directional.
    if (pointLighting && recordByte(record, 3) != 0) {
        return;
    }
    addDirectional(record);
}

void LightManager::addDirectional(const std::array<uint32_t, 4> &record) {
    const interop::float3 c = {recordByte(record, 0) / 255.0f, recordByte(record, 1) / 255.0f, recordByte(record, 2) / 255.0f};
    // The weight is the squared length of the colour, so bright lights dominate: white weighs 3, a
    // 0.5 grey 0.75 and black 0.
    const float w = c.x * c.x + c.y * c.y + c.z * c.z;
    const interop::float3 d = {float(int8_t(recordByte(record, 8))) / 127.0f, float(int8_t(recordByte(record, 9))) / 127.0f,
                               float(int8_t(recordByte(record, 10))) / 127.0f};
    for (Directional &existing : directionals) {
        // Exact comparison works because equal record bytes give equal quotients.
        if (existing.direction.x == d.x && existing.direction.y == d.y && existing.direction.z == d.z) {
            // The sum holds colour times weight, to be divided by weightSum later. White and a 0.5
            // grey in one direction give (3 + 0.375) / 3.75 = 0.9 per channel.
            existing.colorSum = {existing.colorSum.x + c.x * w, existing.colorSum.y + c.y * w, existing.colorSum.z + c.z * w};
            existing.weightSum += w;
            return;
        }
    }
    directionals.push_back({d, {c.x * w, c.y * w, c.z * w}, w});
}

void LightManager::addAmbient(const std::array<uint32_t, 4> &record) {
    ambientSum.x += recordByte(record, 0) / 255.0f;
    ambientSum.y += recordByte(record, 1) / 255.0f;
    ambientSum.z += recordByte(record, 2) / 255.0f;
    ambientCount++;
}

interop::PointLight LightManager::estimatedSunLight(float intensity, float distance) const {
    const Directional *chosen = nullptr;
    for (const Directional &d : directionals) {
        // Skipping zero weights keeps black lights out and the division below away from zero. On a
        // tie the light added first stays.
        if (d.weightSum > 0.0f && (chosen == nullptr || d.weightSum > chosen->weightSum)) {
            chosen = &d;
        }
    }
    interop::float3 d = {0.5f, 1.0f, 0.0f};
    interop::float3 color = {0.8f, 0.7f, 0.6f};
    if (chosen != nullptr) {
        d = chosen->direction;
        color = {chosen->colorSum.x / chosen->weightSum, chosen->colorSum.y / chosen->weightSum, chosen->colorSum.z / chosen->weightSum};
    }
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    interop::PointLight light = {};
    // A zero direction has no unit vector, so the position then stays at the origin.
    if (length > 0.0f) {
        light.position = {d.x / length * distance, d.y / length * distance, d.z / length * distance};
    }
    light.direction = d;
    light.diffuseColor = {color.x * intensity, color.y * intensity, color.z * intensity};
    light.attenuationRadius = SunAttenuationRadius;
    light.pointRadius = distance * 0.01f;
    light.spotFalloffCosine = 1.0f;
    light.spotMaxCosine = 1.0f;
    light.specularColor = {color.x * intensity * 0.5f, color.y * intensity * 0.5f, color.z * intensity * 0.5f};
    light.shadowOffset = 0.0f;
    light.attenuationExponent = 1.0f;
    light.flickerIntensity = 0.0f;
    light.groupBits = 1;
    return light;
}

interop::float3 LightManager::estimatedAmbientLight(float intensity) const {
    if (ambientCount <= 0) {
        return {0.0f, 0.0f, 0.0f};
    }
    // Dividing by the count makes this the mean of the added colours times the intensity.
    const float f = intensity / float(ambientCount);
    return {ambientSum.x * f, ambientSum.y * f, ambientSum.z * f};
}

} // namespace Gleam
