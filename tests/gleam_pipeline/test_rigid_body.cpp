// The motion model of matched transforms. GLM's quaternion slerp is the outside reference for
// decomposed rotation; a GLM matrix filled element for element from one of ours is our matrix
// in GLM's column-vector convention.
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "frame_builder.hpp"
#include "gleam_rigid_body.hpp"

namespace Gleam::test {
namespace {

void expectNear(const float4x4 &a, const float4x4 &b, float tolerance) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) EXPECT_NEAR(a[r][c], b[r][c], tolerance) << "element [" << r << "][" << c << "]";
}

// Two consecutive steps of a translation, and whether the second one should be interpolated.
struct LinearCase {
    const char *name;
    float3 firstStep;
    float3 secondStep;
    bool interpolates;
};

TEST(RigidBody, AutomaticTranslationSnapsOnDiscontinuities) {
    // A step is judged against the one before it. After a step of 1, a step of 8 passes and 20
    // snaps, while 40 passes after 30 because the ratio is small. Direction counts too: a
    // right-angle turn snaps, but a bend of 0.1 sideways per unit forward does not. Steps of a few
    // millionths are treated as noise in either direction.
    const LinearCase cases[] = {
        {"no movement", {}, {}, true},
        {"start from rest, long enough to snap", {}, {1e-5f, 0, 0}, false},
        {"start from rest, below the noise floor", {}, {4e-6f, 0, 0}, true},
        {"steady, under 5 units", {1, 0, 0}, {4, 0, 0}, true},
        {"steady, longer but under ten times the last step", {1, 0, 0}, {8, 0, 0}, true},
        {"steady, twenty times the last step", {1, 0, 0}, {20, 0, 0}, false},
        {"steady, long steps in a row", {30, 0, 0}, {40, 0, 0}, true},
        {"reversal", {1, 0, 0}, {-1, 0, 0}, false},
        {"tiny reversal", {1, 0, 0}, {-4e-6f, 0, 0}, true},
        {"reversal under 1e-5 of the last step", {10, 0, 0}, {-9e-5f, 0, 0}, true},
        {"right-angle turn", {1, 0, 0}, {0, 1, 0}, false},
        {"slight bend", {1, 0, 0}, {1, 0.1f, 0}, true},
    };
    for (const LinearCase &c : cases) {
        SCOPED_TRACE(c.name);
        const float4x4 a = translation(2, 3, 4);
        const float4x4 b = translation(2 + c.firstStep.x, 3 + c.firstStep.y, 4 + c.firstStep.z);
        // Starting from b's stored row keeps the second step accurate to float rounding. Near 2
        // the spacing of floats is about 2.4e-7, so a step of 4e-6 is still represented.
        const float4x4 m = translation(b[3].x + c.secondStep.x, b[3].y + c.secondStep.y, b[3].z + c.secondStep.z);
        RigidBody body;
        body.updateLinear(a, b, RigidBody::Automatic);
        // The first update only supplies the previous step; the checks below look at the result of
        // this one.
        body.updateLinear(b, m, RigidBody::Automatic);
        EXPECT_EQ(body.interpolateLinear, c.interpolates);
        // The velocity is the plain difference of the translations, recorded even when the step
        // snaps. The z steps are zero throughout the table.
        EXPECT_NEAR(body.linearVelocity.x, c.secondStep.x, 1e-5f);
        EXPECT_NEAR(body.linearVelocity.y, c.secondStep.y, 1e-5f);
    }
}

// Two consecutive turns in radians, the modes for the second one and the expected flags. In the
// mode columns 0 stands for never, 1 for always and 2 for automatic.
struct AngularCase {
    const char *name;
    float firstTurn;
    float secondTurn;
    uint8_t rotationMode, scaleMode, skewMode;
    bool rotation, scale, skew;
};

TEST(RigidBody, RotationScaleAndSkewFollowTheTurnOrTheirModes) {
    // From rest a turn of 0.3 passes and 0.5 snaps, yet 0.5 passes after a turn of 0.1. Scale and
    // skew in automatic mode take over the outcome for rotation, so they are off in the row that
    // never rotates, even though its turn is only 0.01.
    const AngularCase cases[] = {
        {"small turn from rest", 0.0f, 0.3f, 2, 2, 2, true, true, true},
        {"large turn from rest", 0.0f, 0.5f, 2, 2, 2, false, false, false},
        {"large turn under ten times the last", 0.1f, 0.5f, 2, 2, 2, true, true, true},
        {"turn of ten times the last", 0.1f, 1.5f, 2, 2, 2, false, false, false},
        {"scale and skew by their own modes", 0.0f, 0.5f, 2, 1, 0, false, true, false},
        {"never rotates", 0.0f, 0.01f, 0, 2, 2, false, false, false},
        {"always rotates", 0.0f, 2.5f, 1, 0, 1, true, false, true},
    };
    for (const AngularCase &c : cases) {
        SCOPED_TRACE(c.name);
        const float4x4 a = rotationZ(0.2f), b = rotationZ(0.2f + c.firstTurn), m = rotationZ(0.2f + c.firstTurn + c.secondTurn);
        RigidBody body;
        // The first turn is always fed in automatic mode, because a fixed rotation mode records an
        // angular velocity of 0 and the second turn would then have nothing to be compared with.
        body.updateAngular(a, b, RigidBody::Automatic, RigidBody::Automatic, RigidBody::Automatic);
        body.updateAngular(b, m, c.rotationMode, c.scaleMode, c.skewMode);
        EXPECT_EQ(body.interpolateRotation, c.rotation);
        EXPECT_EQ(body.interpolateScale, c.scale);
        EXPECT_EQ(body.interpolateSkew, c.skew);
        EXPECT_NEAR(body.angularVelocity, c.rotationMode == RigidBody::Automatic ? c.secondTurn : 0.0f, 1e-4f);
    }
}

TEST(RigidBody, FixedModesOverrideTheMotion) {
    const float4x4 a = translation(0, 0, 0), teleport = translation(1000, 0, 0);
    RigidBody body;
    body.updateLinear(a, teleport, RigidBody::Always);
    EXPECT_TRUE(body.interpolateLinear);
    // A fixed mode records no velocity, even for a jump of 1000 units.
    EXPECT_EQ(length(body.linearVelocity), 0.0f);
    body.updateLinear(a, a, RigidBody::Never);
    // Automatic mode would interpolate a matrix that does not move, so the false result here comes
    // from the mode alone.
    EXPECT_FALSE(body.interpolateLinear);
    body.updatePerspective(a, teleport, RigidBody::Always);
    EXPECT_TRUE(body.interpolatePerspective);
    body.updatePerspective(a, teleport, RigidBody::Automatic);
    // The same pair of matrices was interpolated under Always just before; automatic mode switches
    // perspective off again.
    EXPECT_FALSE(body.interpolatePerspective);
}

// Two updates so that both decomposition slots hold a matrix.
RigidBody bodyBetween(const float4x4 &prev, const float4x4 &cur, bool decompose) {
    RigidBody body;
    // Always is used for each part so that no discontinuity check can snap a component and hide
    // what the blend does.
    body.updateLinear(prev, cur, RigidBody::Always);
    body.updateAngular(prev, cur, RigidBody::Always, RigidBody::Always, RigidBody::Always);
    body.updatePerspective(prev, cur, RigidBody::Always);
    // The order matters: the matrix given last is the current one, and the one before it becomes
    // the previous.
    body.updateDecomposition(prev, decompose);
    body.updateDecomposition(cur, decompose);
    return body;
}

TEST(RigidBody, WeightsZeroAndOneGiveThePreviousAndTheCurrentMatrix) {
    const float4x4 prev = rotationZ(0.3f, {1, 2, 3, 1}), cur = rotationZ(0.7f, {4, -2, 3, 1});
    // Both ways of blending must reproduce the end points, so a switch between them cannot show at
    // weights 0 and 1.
    for (bool decompose : {true, false}) {
        SCOPED_TRACE(decompose ? "decomposed" : "element-wise");
        const RigidBody body = bodyBetween(prev, cur, decompose);
        expectNear(body.lerp(0.0f, prev, cur, true), prev, 1e-5f);
        expectNear(body.lerp(1.0f, prev, cur, true), cur, 1e-5f);
    }
}

TEST(RigidBody, WithoutDecompositionElementsAreInterpolated) {
    const float4x4 prev = rotationZ(0.0f, {0, 0, 0, 1}), cur = rotationZ(1.5f, {4, 8, 0, 1});
    const RigidBody body = bodyBetween(prev, cur, false);
    EXPECT_FALSE(body.decomposed);
    // The mean of two rotations 1.5 radians apart is not a rotation: its x and y rows shrink to a
    // length of cos 0.75, about 0.73. A slerp would keep them at 1, so this check tells the two
    // methods apart.
    expectNear(body.lerp(0.5f, prev, cur, true), (prev + cur) * 0.5f, 1e-6f);

    // A body decomposed only once has a single valid slot: element-wise as well.
    RigidBody fresh;
    fresh.updateLinear(prev, cur, RigidBody::Always);
    fresh.updateAngular(prev, cur, RigidBody::Always, RigidBody::Always, RigidBody::Always);
    fresh.updateDecomposition(cur, true);
    expectNear(fresh.lerp(0.5f, prev, cur, true), (prev + cur) * 0.5f, 1e-6f);
}

TEST(RigidBody, DecomposedRotationAtHalfWeightIsTheQuaternionSlerp) {
    const struct {
        float3 axis;
        float from, to;
    } cases[] = {{{0, 0, 1}, 0.2f, 1.1f}, {{1, 1, 0}, -0.4f, 0.9f}, {{0.3f, -1, 0.5f}, 0.0f, 2.5f}};
    for (const auto &c : cases) {
        const glm::vec3 axis = glm::normalize(glm::vec3(c.axis.x, c.axis.y, c.axis.z));
        // Flipping y gives the second rotation another axis unless the axis is z. Only the middle
        // case has two real turns about different axes, since the third starts from angle 0, which
        // is the identity. There the expected midpoint is a turn of 1.25 about the flipped axis.
        const glm::quat qa = glm::angleAxis(c.from, axis), qb = glm::angleAxis(c.to, axis * glm::vec3(1, -1, 1));
        auto ours = [](const glm::mat4 &g) {
            float4x4 m;
            for (int i = 0; i < 4; i++)
                for (int j = 0; j < 4; j++) m[i][j] = g[i][j];
            return m;
        };
        const float4x4 prev = ours(glm::mat4_cast(qa)), cur = ours(glm::mat4_cast(qb));
        const RigidBody body = bodyBetween(prev, cur, true);
        // The weight is passed both to our blend and to GLM's, and the matrices are compared after
        // conversion, so the sign of a quaternion (q and -q are the same rotation) cannot cause a
        // mismatch.
        expectNear(body.lerp(0.5f, prev, cur, true), ours(glm::mat4_cast(glm::slerp(qa, qb, 0.5f))), 1e-5f);
    }
}

} // namespace
} // namespace Gleam::test
