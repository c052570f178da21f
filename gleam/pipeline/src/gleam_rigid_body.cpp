/*
 * Decides which parts of a body's motion between two matrices may be interpolated, and computes
 * the matrix in between. The update methods compare the new step or turn with the one stored by
 * the call before and set the interpolate flags. lerp reads those flags and the stored
 * decompositions, so the updates for a step have to come first.
 */
#include "gleam_rigid_body.hpp"

#include <algorithm>
#include <cmath>

namespace Gleam {

namespace {
constexpr float MinLength = 1e-6f;
// A step up to this long always counts as steady motion.
constexpr float SteadyDistance = 5.0f;
// A turn below this many radians always counts as steady rotation.
constexpr float SteadyAngle = 0.35f;
// Otherwise a step or turn is steady while it is less than this many times the previous one.
constexpr float GrowthLimit = 10.0f;
} // namespace

void RigidBody::updateLinear(const float4x4 &prev, const float4x4 &cur, uint8_t mode) {
    if (mode != Automatic) {
        interpolateLinear = (mode == Always);
        linearVelocity = float3();
        return;
    }

    const float3 d = (cur[3] - prev[3]).xyz();
    const float len = length(d);
    const float old = length(linearVelocity);
    const float cosine = dot(d / std::max(len, MinLength), linearVelocity / std::max(old, MinLength));
    // The step as seen along the previous direction of motion: a turn away from it looks long.
    const float projected = len / std::max(cosine, MinLength);
    // After a step of 2, a straight step of 15 gives a ratio of 7.5 and is steady, while 30 gives
    // 15 and is not. A turn of 90 degrees or more has its length divided by 1e-6, so even a step
    // of 1 fails.
    interpolateLinear = (projected < SteadyDistance) || (projected / std::max(old, MinLength) < GrowthLimit);
    linearVelocity = d;
}

void RigidBody::updateAngular(const float4x4 &prev, const float4x4 &cur, uint8_t rotationMode, uint8_t scaleMode, uint8_t skewMode) {
    // Automatic leaves these two off unless the rotation is automatic as well; then they take its
    // result at the end.
    interpolateScale = (scaleMode == Always);
    interpolateSkew = (skewMode == Always);
    if (rotationMode != Automatic) {
        interpolateRotation = (rotationMode == Always);
        angularVelocity = 0.0f;
        return;
    }

    const float3x3 prevRotation = rotationFrom3x3(extract3x3(prev));
    const float3x3 curRotation = rotationFrom3x3(extract3x3(cur));
    const float3x3 relative = mul(inverse(prevRotation), curRotation);
    // A rotation's trace is 1 + 2 cos(angle), so a trace of 1 means 90 degrees. Rounding can push
    // the value past 1 or -1, where acos gives NaN; the clamp prevents that.
    const float angle = std::acos(std::clamp((traceFrom3x3(relative) - 1.0f) * 0.5f, -1.0f, 1.0f));
    const float old = angularVelocity;
    angularVelocity = angle;
    const bool steady = (angle < SteadyAngle) || (angle / std::max(old, MinLength) < GrowthLimit);
    interpolateRotation = steady;
    if (scaleMode == Automatic) interpolateScale = steady;
    if (skewMode == Automatic) interpolateSkew = steady;
}

void RigidBody::updatePerspective(const float4x4 &, const float4x4 &, uint8_t mode) { interpolatePerspective = (mode == Always); }

void RigidBody::updateDecomposition(const float4x4 &cur, bool decompose) {
    // The older slot is overwritten and becomes the current one, which leaves the former current
    // one as the previous. Each call therefore counts as one step.
    const uint8_t slot = currentSlot ^ 1;
    decompositions[slot] = decompose ? DecomposedTransform(cur) : DecomposedTransform();
    currentSlot = slot;
    decomposed = decompose;
}

float4x4 RigidBody::lerp(float weight, const float4x4 &prev, const float4x4 &cur, bool rotationMode) const {
    const DecomposedTransform &previous = decompositions[currentSlot ^ 1];
    const DecomposedTransform &current = decompositions[currentSlot];
    if (decomposed && previous.valid && current.valid) {
        const DecomposedTransform t = lerpTransforms(previous, current, weight, interpolateLinear, interpolateRotation, interpolateScale,
                                                     interpolateSkew, interpolatePerspective, rotationMode);
        return recomposeMatrix(t.rotation, t.scale, t.skew, t.translation, t.perspective);
    }
    // This way works from the matrices passed in and takes no scale or skew flag.
    return lerpMatrixComponents(prev, cur, interpolateLinear, interpolateRotation, interpolatePerspective, weight);
}

} // namespace Gleam
