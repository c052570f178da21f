// The motion model of one matched transform between two game frames. Per component
// (translation, rotation, scale, skew, perspective) it decides whether the in-between frames
// interpolate or snap to the current matrix: because the game asked for it (mode 1 always,
// mode 0 never) or, in mode 2, from the motion, so that teleports and sudden turns snap.
//
// Callers update once per game frame in the order linear, angular, perspective (world
// transforms only), decomposition; lerp then gives the matrix at any weight between the
// previous (0) and the current (1) frame.
#pragma once

#include <cstdint>

#include "gleam_math.hpp"

namespace Gleam {

struct RigidBody {
    enum Mode : uint8_t {
        Never = 0,
        Always = 1,
        Automatic = 2,
    };

    // The previous and the current decomposition; currentSlot names the current one.
    DecomposedTransform decompositions[2];
    float3 linearVelocity;
    float angularVelocity = 0.0f;
    uint8_t currentSlot = 0;
    bool interpolateLinear = false;
    bool interpolateRotation = false;
    bool interpolateScale = false;
    bool interpolateSkew = false;
    bool interpolatePerspective = false;
    bool decomposed = true;

    void updateLinear(const float4x4 &prev, const float4x4 &cur, uint8_t mode);
    void updateAngular(const float4x4 &prev, const float4x4 &cur, uint8_t rotationMode, uint8_t scaleMode, uint8_t skewMode);
    void updatePerspective(const float4x4 &prev, const float4x4 &cur, uint8_t mode);
    void updateDecomposition(const float4x4 &cur, bool decompose);
    float4x4 lerp(float weight, const float4x4 &prev, const float4x4 &cur, bool rotationMode) const;
};

} // namespace Gleam
