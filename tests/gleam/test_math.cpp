// Vector math, fixed-point records and matrix functions. GLM serves as the outside reference:
// it stores matrices column by column and multiplies column vectors, so a GLM matrix filled
// element for element from one of ours is our matrix transposed, in GLM's convention.
#include <gtest/gtest.h>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/matrix_decompose.hpp>

#include <cmath>
#include <cstring>
#include <random>

#include "gleam_math.hpp"

using namespace Gleam;

namespace {

// Indexing the same way on both sides turns row i of ours into GLM's column i. A translation in
// our row 3 so lands in GLM's column 3, where GLM keeps it.
glm::mat4 toGlm(const float4x4 &m) {
    glm::mat4 g;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) g[i][j] = m[i][j];
    return g;
}

void expectNear(const float4x4 &a, const float4x4 &b, float tolerance) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) EXPECT_NEAR(a[r][c], b[r][c], tolerance) << "element [" << r << "][" << c << "]";
}

void expectNear(const float3 &a, const glm::vec3 &b, float tolerance) {
    for (int i = 0; i < 3; i++) EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

// Takes the generator by reference, so successive calls give different matrices. Nothing here
// rules out a nearly singular one, which callers that invert the result must allow for.
float4x4 randomMatrix(std::mt19937 &rng) {
    std::uniform_real_distribution<float> d(-3.0f, 3.0f);
    float4x4 m;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) m[r][c] = d(rng);
    return m;
}

} // namespace

TEST(VectorMath, ProductsInverseAndDeterminantAgreeWithGlm) {
    std::mt19937 rng(7);
    for (int n = 0; n < 20; n++) {
        const float4x4 a = randomMatrix(rng), b = randomMatrix(rng);
        const float4 v(1.0f, -2.0f, 0.5f, 1.0f);

        // Row vector times matrix is the transposed matrix times a column vector.
        const glm::vec4 gv = toGlm(a) * glm::vec4(v.x, v.y, v.z, v.w);
        const float4 rv = mul(v, a);
        for (int i = 0; i < 4; i++) EXPECT_NEAR(rv[i], gv[i], 1e-4f);

        // mul(a, b) applies a first: (a b)^T = b^T a^T.
        const glm::mat4 gab = toGlm(b) * toGlm(a);
        const float4x4 ab = mul(a, b);
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) EXPECT_NEAR(ab[r][c], gab[r][c], 1e-4f);

        // A determinant does not change under transposition, so this one needs no swap of
        // conventions.
        EXPECT_NEAR(determinant(a), glm::determinant(toGlm(a)), 1e-3f);
        const glm::mat4 gi = glm::inverse(toGlm(a));
        const float4x4 ia = inverse(a);
        // Inverting and transposing can be done in either order, so equal indices still match. The
        // tolerance grows with the element because a nearly singular matrix has a large inverse
        // with a larger absolute error: an element of 50 may be off by 0.05, one below 1 by 0.001.
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) EXPECT_NEAR(ia[r][c], gi[r][c], 1e-3f * std::max(1.0f, std::fabs(gi[r][c])));

        const float3x3 a3 = extract3x3(a);
        EXPECT_NEAR(determinant(a3), glm::determinant(glm::mat3(toGlm(a))), 1e-3f);
        const float3x3 i3 = mul(a3, inverse(a3));
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) EXPECT_NEAR(i3[r][c], r == c ? 1.0f : 0.0f, 1e-3f);
    }
}

// Decomposition of random transforms, built the way recomposeMatrix builds them: scale, skew,
// rotation, translation, then the perspective column.
struct DecomposeCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char *name;
    // Negates the y scale, which makes the determinant negative; no rotation can produce that, so
    // the scale has to carry it.
    bool mirrored;
    bool sheared;
    bool perspective;
};

class DecomposeMatrix : public testing::TestWithParam<DecomposeCase> {};

// The parts are compared with GLM's and not with the inputs, because one matrix can be split in
// several ways, for instance with the mirroring on other axes. The recomposition check then ties
// the parts back to the matrix itself.
TEST_P(DecomposeMatrix, RecomposesAndAgreesWithGlm) {
    const DecomposeCase &c = GetParam();
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> scaleRange(0.5f, 3.0f);

    for (int n = 0; n < 50; n++) {
        glm::quat q = glm::normalize(glm::quat(unit(rng), unit(rng), unit(rng), unit(rng)));
        // Scales start at 0.5 so that no axis collapses; a zero scale would make the matrix
        // singular and the decomposition fail.
        float3 scale(scaleRange(rng), scaleRange(rng), scaleRange(rng));
        if (c.mirrored) scale.y = -scale.y;
        float3 skew;
        if (c.sheared) skew = float3(0.5f * unit(rng), 0.5f * unit(rng), 0.5f * unit(rng));
        const float3 translation(5.0f * unit(rng), 5.0f * unit(rng), 5.0f * unit(rng));
        float4 perspective(0.0f, 0.0f, 0.0f, 1.0f);
        // Kept small against the translation: m[3][3] comes to 1 plus the dot product of the two,
        // and with components up to 5 and 0.05 it stays within 0.25 to 1.75, clear of the zero
        // that cannot be decomposed.
        if (c.perspective) perspective = float4(0.05f * unit(rng), 0.05f * unit(rng), 0.05f * unit(rng), 1.0f);

        // The matrix comes from GLM's own rotation and plain products, not from recomposeMatrix.
        const glm::mat3 gr = glm::mat3_cast(q);
        float4x4 rotationMatrix = float4x4::identity();
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) rotationMatrix[i][j] = gr[i][j];
        float4x4 skewMatrix = float4x4::identity();
        // With row vectors, row 2 is what z adds to the result: skew.x is the share of z added to
        // y, skew.y the share of z added to x, and skew.z the share of y added to x.
        skewMatrix[2][1] = skew.x;
        skewMatrix[2][0] = skew.y;
        skewMatrix[1][0] = skew.z;
        float4x4 perspectiveMatrix = float4x4::identity();
        for (int r = 0; r < 4; r++) perspectiveMatrix[r][3] = perspective[r];
        // Row vectors meet the leftmost factor first, so scale is applied first and perspective
        // last. Another order would give a matrix whose parts are not the ones set up above.
        const float4x4 m = mul(mul(mul(mul(matrixScale(scale), skewMatrix), rotationMatrix), matrixTranslation(translation)), perspectiveMatrix);

        quaternion rotation;
        float3 outScale, outSkew, outTranslation;
        float4 outPerspective;
        // Fatal on failure, because a failed decomposition leaves the outputs unwritten and the
        // comparisons below would mean nothing.
        ASSERT_TRUE(decomposeMatrix(m, rotation, outScale, outSkew, outTranslation, outPerspective));
        // The decomposition drops the overall factor of the matrix, so the result can only match m
        // after division by m[3][3]. Without perspective that element is 1 and the division
        // changes nothing.
        expectNear(recomposeMatrix(rotation, outScale, outSkew, outTranslation, outPerspective), m / m[3][3], 1e-4f);

        glm::vec3 gScale, gTranslation, gSkew;
        glm::quat gRotation;
        glm::vec4 gPerspective;
        ASSERT_TRUE(glm::decompose(toGlm(m), gScale, gRotation, gTranslation, gSkew, gPerspective));
        expectNear(outScale, gScale, 1e-4f);
        expectNear(outTranslation, gTranslation, 1e-4f);
        // A quaternion and its negation are the same rotation. A negative dot product means that
        // the two libraries chose opposite signs, so GLM's is flipped before comparing components.
        const float sign = (rotation.w * gRotation.w + rotation.x * gRotation.x + rotation.y * gRotation.y + rotation.z * gRotation.z) < 0.0f ? -1.0f : 1.0f;
        EXPECT_NEAR(rotation.x, sign * gRotation.x, 1e-4f);
        EXPECT_NEAR(rotation.y, sign * gRotation.y, 1e-4f);
        EXPECT_NEAR(rotation.z, sign * gRotation.z, 1e-4f);
        EXPECT_NEAR(rotation.w, sign * gRotation.w, 1e-4f);
        for (int i = 0; i < 4; i++) EXPECT_NEAR(outPerspective[i], gPerspective[i], 1e-4f);
        // Only the sign of the product is checked: mirroring one axis equals mirroring all three
        // followed by a half turn, so the decomposition is free to choose which scales are
        // negative.
        if (c.mirrored) {
            EXPECT_LT(outScale.x * outScale.y * outScale.z, 0.0f);
        }
    }
}

// The last argument names each run after its case, as in
// Transforms/DecomposeMatrix.RecomposesAndAgreesWithGlm/Affine. The prefix also keeps these runs
// apart from the plain DecomposeMatrix tests below.
INSTANTIATE_TEST_SUITE_P(Transforms, DecomposeMatrix,
                         testing::Values(DecomposeCase{"Affine", false, false, false}, DecomposeCase{"Mirrored", true, false, false},
                                         DecomposeCase{"Sheared", false, true, false}, DecomposeCase{"Perspective", false, false, true},
                                         DecomposeCase{"Everything", true, true, true}),
                         [](const testing::TestParamInfo<DecomposeCase> &info) { return info.param.name; });

TEST(DecomposeMatrix, IdentityGivesNeutralParts) {
    DecomposedTransform t(float4x4::identity());
    ASSERT_TRUE(t.valid);
    EXPECT_EQ(t.rotation.w, 1.0f);
    EXPECT_EQ(t.rotation.x, 0.0f);
    EXPECT_EQ(t.scale.x, 1.0f);
    EXPECT_EQ(t.scale.z, 1.0f);
    EXPECT_EQ(t.skew.y, 0.0f);
    EXPECT_EQ(t.translation.x, 0.0f);
    EXPECT_EQ(t.perspective.w, 1.0f);
    EXPECT_EQ(t.perspective.x, 0.0f);
}

// The first matrix has nothing to normalize by, as its [3][3] is zero; the second keeps [3][3] but
// flattens z, so its determinant is zero. The nines are marks that would show a partial write
// before the failure is noticed.
TEST(DecomposeMatrix, SingularMatricesFailAndLeaveOutputsUntouched) {
    float4x4 noW = float4x4::identity();
    noW[3][3] = 0.0f;
    float4x4 flat = float4x4::identity();
    flat[2][2] = 0.0f;
    for (const float4x4 &m : {noW, flat}) {
        quaternion rotation(9.0f, 9.0f, 9.0f, 9.0f);
        float3 scale(9.0f, 9.0f, 9.0f), skew(9.0f, 9.0f, 9.0f), translation(9.0f, 9.0f, 9.0f);
        float4 perspective(9.0f, 9.0f, 9.0f, 9.0f);
        EXPECT_FALSE(decomposeMatrix(m, rotation, scale, skew, translation, perspective));
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(rotation[i], 9.0f);
            EXPECT_EQ(perspective[i], 9.0f);
        }
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(scale[i], 9.0f);
            EXPECT_EQ(skew[i], 9.0f);
            EXPECT_EQ(translation[i], 9.0f);
        }
        EXPECT_FALSE(DecomposedTransform(m).valid);
    }
}

// b has z = -0.141 and w = -0.990, a turn of about 16 degrees. Blended as stored, the halfway
// point would be near (0, 0, -0.07, 0.005), which normalizes to almost a half turn. Negating b
// first gives (0, 0, 0.07, 0.995) and a w of about 0.997 once normalized, hence the bound of 0.99.
TEST(LerpTransforms, OppositeSignQuaternionsTakeTheShortArc) {
    DecomposedTransform a(float4x4::identity()), b(float4x4::identity());
    const float h = std::sqrt(0.5f);
    a.rotation = quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    b.rotation = quaternion(0.0f, 0.0f, -h * 0.2f, -std::sqrt(1.0f - 0.02f));  // a small turn, stored negated
    b.translation = float3(10.0f, 0.0f, 0.0f);
    for (bool slerp : {false, true}) {
        DecomposedTransform r = lerpTransforms(a, b, 0.5f, true, true, false, false, false, slerp);
        EXPECT_TRUE(r.valid);
        EXPECT_GT(r.rotation.w, 0.99f) << "slerp " << slerp;
        EXPECT_NEAR(length(r.rotation), 1.0f, 1e-6f);
        EXPECT_FLOAT_EQ(r.translation.x, 5.0f);
    }
}

// The console writes a matrix as 16 integer halfwords, then 16 fraction halfwords, big-endian;
// guest memory keeps each 32-bit word in host order, so guest byte A lies at host byte A ^ 3.
static FixedMatrix guestMatrix(const int16_t integer[16], const uint16_t fraction[16]) {
    // Built in console order first, high byte before low, so that the reordering for the host is
    // one separate step.
    uint8_t consoleBytes[64];
    for (int i = 0; i < 16; i++) {
        consoleBytes[i * 2] = uint8_t(uint16_t(integer[i]) >> 8);
        consoleBytes[i * 2 + 1] = uint8_t(integer[i]);
        consoleBytes[32 + i * 2] = uint8_t(fraction[i] >> 8);
        consoleBytes[32 + i * 2 + 1] = uint8_t(fraction[i]);
    }
    alignas(4) uint8_t host[64];
    // The exclusive or reverses the bytes within each word: 0 goes to 3, 1 to 2. It maps 0 to 63
    // onto itself, so all of host is written.
    for (int a = 0; a < 64; a++) host[a ^ 3] = consoleBytes[a];
    FixedMatrix m;
    // Copies the raw bytes, which requires FixedMatrix to be exactly the 64 bytes of the guest
    // layout.
    std::memcpy(&m, host, sizeof(m));
    return m;
}

TEST(FixedMatrix, ReadsTheGuestLayout) {
    // Console element order is row-major: halfword r * 4 + c.
    int16_t integer[16] = {};
    uint16_t fraction[16] = {};
    for (int i = 0; i < 4; i++) integer[i * 4 + i] = 1;
    EXPECT_TRUE(isMatrixIdentity(guestMatrix(integer, fraction).toMatrix4x4()));

    // The integer half is signed and the fraction is added upward: -1 + 0x8000/65536 is -0.5, and
    // further down 2 + 0x4000/65536 is 2.25. Both elements lie off the diagonal, so a swap of row
    // and column would show, as the check of [2][1] confirms.
    integer[1 * 4 + 2] = int16_t(0xFFFF);
    fraction[1 * 4 + 2] = 0x8000;
    integer[3 * 4 + 0] = 2;
    fraction[3 * 4 + 0] = 0x4000;
    const FixedMatrix m = guestMatrix(integer, fraction);
    EXPECT_EQ(m.toFloat(1, 2), -0.5f);
    EXPECT_EQ(m.toFloat(3, 0), 2.25f);
    const float4x4 f = m.toMatrix4x4();
    EXPECT_EQ(f[1][2], -0.5f);
    EXPECT_EQ(f[3][0], 2.25f);
    EXPECT_EQ(f[2][1], 0.0f);
    EXPECT_EQ(FixedMatrix::fixedToFloat(int16_t(0xFFFF), 0x8000), -0.5f);
}

TEST(FixedMatrix, ModifyingOneHalfKeepsTheOther) {
    float4x4 m = float4x4::identity();
    m[1][2] = 2.25f;  // 0x0002.4000
    // 2.25 splits into 2 and 0x4000. Replacing the integer gives -3 + 0.25 = -2.75, and the new
    // fraction then gives -3 + 0.5 = -2.5.
    FixedMatrix::modifyMatrix4x4Integer(m, 1, 2, -3);
    EXPECT_EQ(m[1][2], -3.0f + 0.25f);
    FixedMatrix::modifyMatrix4x4Fraction(m, 1, 2, 0x8000);
    EXPECT_EQ(m[1][2], -3.0f + 0.5f);
    EXPECT_EQ(m[2][1], 0.0f);
    EXPECT_EQ(m[1][1], 1.0f);

    // Truncation toward zero: -0.75 is 0xFFFF.4000 exactly; -2^-17 truncates to zero.
    m[0][0] = -0.75f;
    FixedMatrix::modifyMatrix4x4Fraction(m, 0, 0, 0xC000);
    EXPECT_EQ(m[0][0], -0.25f);
    // In units of 1/65536 this is -0.5. Rounding down would store 0xFFFF.FFFF, and the integer
    // written next would then read as nearly 2 instead of 1.
    m[0][1] = -1.0f / 131072.0f;
    FixedMatrix::modifyMatrix4x4Integer(m, 0, 1, 1);
    EXPECT_EQ(m[0][1], 1.0f);
}

// A matrix element written one half after the other, as two word writes of a display list put
// a large value together: the integer half written first is read back unchanged when the
// fraction half follows, whatever fraction it was first stored with (rounded to the nearest
// float, a fraction near one carried into the integer: 1000 became 1001, 32767 became -32768).
TEST(FixedMatrix, AnIntegerHalfWrittenFirstOutlastsTheFractionWritten) {
    struct Case {
        int16_t oldInteger;
        uint16_t oldFraction;
        int16_t integer;
        uint16_t fraction;
        double expected;
    };
    // A float has 24 significant bits. 1000 uses 10 of them and leaves 14 for a 16-bit fraction;
    // 20000 leaves 9, so fractions there go in steps of 128/65536 and 0xFFC1 is the first past the
    // midpoint below 20001. The expected values fit a float exactly, which allows an exact
    // comparison.
    const Case cases[] = {
        {-1, 0xFFFF, 1000, 0x8000, 1000.5},
        {-1, 0xFFFF, -300, 0x4000, -299.75},
        {-1, 0xFFC1, 20000, 0x0000, 20000.0},
        {0, 0xFFFF, 32767, 0x1000, 32767.0625},
        {7, 0x0001, -32768, 0xC000, -32767.25},
    };
    for (const Case &c : cases) {
        float4x4 m = float4x4::identity();
        m[3][1] = FixedMatrix::fixedToFloat(c.oldInteger, c.oldFraction);
        FixedMatrix::modifyMatrix4x4Integer(m, 3, 1, c.integer);
        FixedMatrix::modifyMatrix4x4Fraction(m, 3, 1, c.fraction);
        EXPECT_EQ(m[3][1], c.expected) << c.oldInteger << " + " << c.oldFraction << "/65536, then " << c.integer << " + " << c.fraction << "/65536";
    }
}

TEST(FixedRect, Cases) {
    FixedRect r;
    EXPECT_TRUE(r.isNull());
    EXPECT_TRUE(r.isEmpty());
    r.merge({4, 8, 40, 80});
    EXPECT_EQ(r, FixedRect(4, 8, 40, 80));
    r.reset();
    EXPECT_EQ(r, FixedRect());

    // Zero width is empty yet not null; a right edge left of the left edge makes a rectangle null.
    EXPECT_TRUE(FixedRect(0, 0, 0, 10).isEmpty());
    EXPECT_FALSE(FixedRect(0, 0, 0, 10).isNull());
    EXPECT_TRUE(FixedRect(5, 0, 4, 10).isNull());

    // Coordinates are quarter pixels, and the flag picks rounding up over rounding down: 5 is 1.25
    // pixels, so 2 or 1. The negative cases show that it is a true floor and ceiling, not
    // truncation toward zero.
    EXPECT_EQ(FixedRect(5, 0, 0, 0).left(true), 2);
    EXPECT_EQ(FixedRect(5, 0, 0, 0).left(false), 1);
    EXPECT_EQ(FixedRect(-5, 0, 0, 0).left(true), -1);
    EXPECT_EQ(FixedRect(-5, 0, 0, 0).left(false), -2);
    // Each flag rounds its own edge: x runs from 1.25 down to 1 and from 10.25 up to 11, y from
    // 1.5 up to 2 and from 20.75 down to 20.
    EXPECT_EQ(FixedRect(5, 6, 41, 83).width(false, true), 11 - 1);
    EXPECT_EQ(FixedRect(5, 6, 41, 83).height(true, false), 20 - 2);

    const FixedRect box(0, 0, 40, 40);
    EXPECT_TRUE(box.contains(0, 0));
    // The lower-right edge counts as inside.
    EXPECT_TRUE(box.contains(40, 40));
    EXPECT_FALSE(box.contains(41, 40));
    EXPECT_FALSE(FixedRect(40, 0, 0, 40).contains(20, 20));
    EXPECT_TRUE(box.fullyInside({0, 4, 40, 8}));
    EXPECT_FALSE(box.fullyInside({0, 4, 44, 8}));

    EXPECT_EQ(box.intersection({20, -8, 60, 20}), FixedRect(20, 0, 40, 20));
    // Disjoint rectangles give the larger upper-left and the smaller lower-right corner unclamped,
    // so the result is inverted and contains nothing.
    EXPECT_EQ(box.intersection({60, 60, 80, 80}), FixedRect(60, 60, 40, 40));
    EXPECT_EQ(box.intersection(FixedRect()), FixedRect());

    // Whole pixels (1, 2)-(3, 5), scaled by 1.5 and 2 and rounded outward.
    EXPECT_EQ(FixedRect(5, 9, 10, 18).scaled(1.5f, 2.0f), FixedRect(4, 16, 20, 40));
    // The left edge at -1 pixel scales to -1.5 and rounds outward to -2, which is -8 in quarter
    // pixels.
    EXPECT_EQ(FixedRect(-4, 0, 4, 4).scaled(1.5f, 1.0f), FixedRect(-8, 0, 8, 4));
    EXPECT_TRUE(FixedRect().scaled(2.0f, 2.0f).isNull());
}

TEST(MatrixFunctions, SmallHelpers) {
    uint32_t seed = 0;
    // The seed is advanced in place and its low 24 bits are divided by 2^24: 1013904223 modulo
    // 16777216 is 7271263. A float holds 24 bits exactly, so the result stays below 1.
    EXPECT_EQ(pseudoRandom(seed), 7271263.0f / 16777216.0f);
    EXPECT_EQ(seed, 1013904223u);

    // The results are the weights of the second and third corners: 0.25 * (4, 0) + 0.5 * (0, 2) is
    // (1, 1).
    const float2 uv = barycentricCoordinates({1.0f, 1.0f}, {0.0f, 0.0f}, {4.0f, 0.0f}, {0.0f, 2.0f});
    EXPECT_FLOAT_EQ(uv.x, 0.25f);
    EXPECT_FLOAT_EQ(uv.y, 0.5f);

    // Floats just above 1 are about 1.2e-7 apart, so this sum rounds back to exactly 1; the next
    // one is eight steps away.
    EXPECT_TRUE(epsilonEqual(1.0f, 1.0f + 1e-8f));
    EXPECT_FALSE(epsilonEqual(1.0f, 1.0f + 1e-6f));
    EXPECT_TRUE(isMatrixAffine(matrixTranslation({1.0f, 2.0f, 3.0f})));
    EXPECT_FALSE(isMatrixViewProj(float4x4::identity()));

    // The rotation helpers turn in the planes their definitions give.
    const float3 x(1.0f, 0.0f, 0.0f);
    // A quarter turn takes x to -y here, and matrixRotationZ takes y to -z. Choose these helpers
    // by the plane they turn in, not by the letter in their names.
    const float3 turned = mul(x, matrixRotationX(std::acos(-1.0f) / 2.0f));
    EXPECT_NEAR(turned.y, -1.0f, 1e-6f);
    EXPECT_NEAR(mul(float3(0.0f, 1.0f, 0.0f), matrixRotationZ(std::acos(-1.0f) / 2.0f)).z, -1.0f, 1e-6f);

    float4x4 a = float4x4::identity(), b = matrixTranslation({4.0f, 0.0f, 0.0f});
    b[0][0] = 3.0f;
    b[0][3] = 2.0f;
    // Groups whose flag is off are taken from b, not from a: only [3][0] is halved to 2, while
    // [0][0] and [0][3] keep b's values. lerpMatrix3x3 treats the translation the same way.
    const float4x4 onlyTranslation = lerpMatrixComponents(a, b, true, false, false, 0.5f);
    EXPECT_EQ(onlyTranslation[3][0], 2.0f);
    EXPECT_EQ(onlyTranslation[0][0], 3.0f);
    EXPECT_EQ(onlyTranslation[0][3], 2.0f);
    const float4x4 rotationScale = lerpMatrix3x3(a, b, 0.5f);
    EXPECT_EQ(rotationScale[0][0], 2.0f);
    EXPECT_EQ(rotationScale[3][0], 4.0f);
    EXPECT_EQ(matrixDifference(lerpMatrix(a, b, 1.0f), b), 0.0f);
}

// Weight 1 is the current game frame: a matched transform interpolated element-wise must then be
// the recorded matrix itself, however far it moved (a + (b - a) * 1 rounds away from b when the
// two are far apart), or it no longer lines up with unmatched geometry drawn with that matrix.
TEST(MatrixFunctions, ElementLerpsEndOnTheCurrentMatrix) {
    // The pairs differ widely in size and cover the 3x3 part, the translation row and the
    // perspective column. Near 1000 floats are about 6e-5 apart, so a difference taken there loses
    // the low digits of 0.37.
    float4x4 previous = matrixTranslation({1000.0f, -30000.0f, 0.1f}), current = matrixTranslation({0.37f, 0.7f, -2.9f});
    previous[0][0] = 3.0f;
    current[0][0] = 0.1f;
    previous[1][2] = -7.3f;
    current[1][2] = 0.013f;
    previous[2][3] = 1000.0f;
    current[2][3] = 0.37f;
    const struct {
        const char *name;
        float4x4 (*lerp)(const float4x4 &, const float4x4 &, float);
    } cases[] = {
        {"lerpMatrix", lerpMatrix},
        {"lerpMatrix3x3", lerpMatrix3x3},
        {"lerpMatrixComponents", [](const float4x4 &a, const float4x4 &b, float t) { return lerpMatrixComponents(a, b, true, true, true, t); }},
    };
    for (const auto &c : cases) {
        const float4x4 end = c.lerp(previous, current, 1.0f);
        for (int r = 0; r < 4; r++)
            for (int col = 0; col < 4; col++) EXPECT_EQ(end[r][col], current[r][col]) << c.name << " element [" << r << "][" << col << "]";
    }
    // Only lerpMatrix is checked at weight 0, since lerpMatrix3x3 takes its translation from the
    // current matrix at any weight.
    const float4x4 start = lerpMatrix(previous, current, 0.0f);
    EXPECT_EQ(matrixDifference(start, previous), 0.0f);
}

TEST(MatrixFunctions, ViewProjectionSplit) {
    // A camera turned about the vertical axis and moved, with a perspective projection.
    const float angle = 0.3f;
    float4x4 view = float4x4::identity();
    view[0][0] = std::cos(angle);
    view[0][2] = std::sin(angle);
    view[2][0] = -std::sin(angle);
    view[2][2] = std::cos(angle);
    view[3] = float4(1.0f, -2.0f, -5.0f, 1.0f);
    float4x4 proj;
    const float n = 1.0f, f = 100.0f;
    proj[0][0] = 1.5f;
    proj[1][1] = 2.0f;
    // With near 1 and far 100 this is -101/99, and [3][2] is -200/99. As w is -z, z = -1 maps to
    // depth -1 and z = -100 to depth 1.
    proj[2][2] = -(f + n) / (f - n);
    proj[2][3] = -1.0f;
    proj[3][2] = -2.0f * f * n / (f - n);

    float4x4 outView, outProj;
    matrixDecomposeViewProj(mul(view, proj), outView, outProj);
    expectNear(outView, view, 1e-5f);
    expectNear(outProj, proj, 1e-4f);
    // The vertical scale of 2 is the cotangent of half the angle, which gives 2 * atan(0.5), about
    // 53 degrees; the horizontal 1.5 plays no part.
    EXPECT_NEAR(fovFromProj(proj), 2.0f * std::atan(0.5f), 1e-6f);
    EXPECT_NEAR(nearPlaneFromProj(proj), n, 1e-5f);
    // The far plane follows from [3][2] / ([2][2] + 1), whose divisor is only about -0.02, so
    // rounding weighs more and the tolerance is wider.
    EXPECT_NEAR(farPlaneFromProj(proj), f, 1e-3f);

    // No perspective column: the split divides by zero and gives up.
    for (const float4x4 &affine : {float4x4::identity(), mul(matrixScale(2.0f), matrixTranslation({1.0f, 2.0f, 3.0f}))}) {
        float4x4 rotated = affine;
        rotated[0][2] = 0.5f;
        for (const float4x4 &m : {affine, rotated}) {
            // The outputs still hold an earlier result, so these checks show that giving up writes
            // them: identity for the view and the input itself for the projection, whose product
            // is still the input.
            matrixDecomposeViewProj(m, outView, outProj);
            EXPECT_TRUE(isMatrixIdentity(outView));
            EXPECT_EQ(matrixDifference(outProj, m), 0.0f);
        }
    }
}
