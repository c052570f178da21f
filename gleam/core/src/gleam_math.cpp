/*
 * Implements fixed-point rectangles, 16.16 matrix elements and the float matrix maths for
 * splitting, blending and rebuilding transforms. Matrices act on row vectors, with translation in
 * row 3 and perspective in column 3. Interpolating a transform takes three steps: decomposeMatrix
 * splits both ends, lerpTransforms blends the parts and recomposeMatrix multiplies them back in
 * the matching order. Nothing here keeps state between calls.
 */
#include "gleam_math.hpp"

#include <algorithm>
#include <cmath>

namespace Gleam {

namespace {

constexpr float Epsilon = 1.1920928955078125e-07f;

bool matrixIsFinite(const float4x4 &m) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            if (!std::isfinite(m[r][c])) return false;
    return true;
}

// 16.16 fixed-point bits of a matrix element, truncated toward zero.
uint32_t toFixedBits(float v) { return static_cast<uint32_t>(static_cast<int64_t>(v * 65536.0f)); }

// The bits are read as signed, so 0xFFFF8000 is -0.5.
float fromFixedBits(uint32_t bits) { return static_cast<float>(static_cast<int32_t>(bits)) / 65536.0f; }

// The float nearest below a 16.16 value. Its integer part is the value's integer half, so a later
// write of the other half reads this one back unchanged; the nearest float may round a fraction
// near one up into the next integer.
float fromFixedBitsBelow(uint32_t bits) {
    const float v = fromFixedBits(bits);
    // The comparison runs in double, which holds both sides exactly. For 0x7FFFFFFF the nearest
    // float is 32768.0, which lies above the value, so one step down gives about 32767.998 and the
    // integer half still reads 0x7FFF.
    return static_cast<double>(v) * 65536.0 > static_cast<double>(static_cast<int32_t>(bits)) ? std::nextafter(v, -INFINITY) : v;
}

} // namespace

// FixedRect

void FixedRect::reset() { *this = FixedRect(); }

// A rectangle of zero width or height is empty but not null; isNull needs the edges to have
// crossed.
bool FixedRect::isEmpty() const { return lrx <= ulx || lry <= uly; }

bool FixedRect::isNull() const { return lrx < ulx || lry < uly; }

void FixedRect::merge(const FixedRect &other) {
    ulx = std::min(ulx, other.ulx);
    uly = std::min(uly, other.uly);
    lrx = std::max(lrx, other.lrx);
    lry = std::max(lry, other.lry);
}

// Coordinates carry two fraction bits. Edges round outward to whole pixels before and after
// scaling, so the result covers the source. At scale 1.5 an upper-left 5 (1.25 pixels) becomes
// floor(1.5 * 1) = 1 pixel, stored as 4, and a lower-right 5 becomes ceil(1.5 * 2) = 3 pixels,
// stored as 12.
FixedRect FixedRect::scaled(float sx, float sy) const {
    // Scaling the null rectangle must stay representable, so the products saturate.
    auto toFixed = [](float pixels) {
        return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(pixels) * 4, INT32_MIN, INT32_MAX));
    };
    auto down = [&](float s, int32_t v) { return toFixed(std::floor(s * static_cast<float>(v >> 2))); };
    auto up = [&](float s, int32_t v) { return toFixed(std::ceil(s * static_cast<float>((static_cast<int64_t>(v) + 3) >> 2))); };
    return {down(sx, ulx), down(sy, uly), up(sx, lrx), up(sy, lry)};
}

// The sum is taken in 64 bits so that adding 3 cannot overflow near INT32_MAX. Rounding down or
// up, 5 gives 1 or 2 and -5 gives -2 or -1.
static int32_t toPixels(int32_t v, bool roundUp) {
    return static_cast<int32_t>(roundUp ? (static_cast<int64_t>(v) + 3) >> 2 : v >> 2);
}

int32_t FixedRect::left(bool roundUp) const { return toPixels(ulx, roundUp); }
int32_t FixedRect::top(bool roundUp) const { return toPixels(uly, roundUp); }
int32_t FixedRect::right(bool roundUp) const { return toPixels(lrx, roundUp); }
int32_t FixedRect::bottom(bool roundUp) const { return toPixels(lry, roundUp); }

int32_t FixedRect::width(bool roundLeft, bool roundRight) const { return right(roundRight) - left(roundLeft); }

int32_t FixedRect::height(bool roundTop, bool roundBottom) const { return bottom(roundBottom) - top(roundTop); }

FixedRect FixedRect::intersection(const FixedRect &other) const {
    if (ulx > lrx || uly > lry || other.ulx > other.lrx || other.uly > other.lry) {
        return FixedRect();
    }
    // Rectangles that do not meet come out with crossed edges, which isNull reports.
    return {std::max(ulx, other.ulx), std::max(uly, other.uly), std::min(lrx, other.lrx), std::min(lry, other.lry)};
}

// All four edges count as inside, and the point is in the same fixed-point units as the rectangle.
bool FixedRect::contains(int32_t x, int32_t y) const {
    if (ulx > lrx || uly > lry) return false;
    return x >= ulx && x <= lrx && y >= uly && y <= lry;
}

// Tests that other lies within this rectangle, not the reverse; shared edges are allowed.
bool FixedRect::fullyInside(const FixedRect &other) const {
    return other.ulx >= ulx && other.uly >= uly && other.lrx <= lrx && other.lry <= lry;
}

// FixedMatrix

float FixedMatrix::fixedToFloat(int16_t integer, uint16_t fraction) {
    // The fraction counts upward from the integer half even for negative values: integer -1 with
    // fraction 0x8000 is -0.5.
    return fromFixedBits((static_cast<uint32_t>(static_cast<uint16_t>(integer)) << 16) | fraction);
}

float FixedMatrix::toFloat(uint32_t row, uint32_t column) const {
    // The 16-bit halves are stored swapped in pairs, so columns 0, 1, 2, 3 read slots 1, 0, 3, 2.
    uint32_t index = row * 4 + (column ^ 1);
    return fixedToFloat(integer[index], fraction[index]);
}

float4x4 FixedMatrix::toMatrix4x4() const {
    float4x4 m;
    for (uint32_t r = 0; r < 4; r++)
        for (uint32_t c = 0; c < 4; c++) m[r][c] = toFloat(r, c);
    return m;
}

// Replaces the upper 16 bits of the element's 16.16 form and keeps the fraction: 1.5 is
// 0x00018000, and writing integer 3 gives 0x00038000, which is 3.5.
void FixedMatrix::modifyMatrix4x4Integer(float4x4 &m, uint32_t row, uint32_t column, int16_t integer) {
    uint32_t bits = toFixedBits(m[row][column]);
    bits = (bits & 0xFFFFu) | (static_cast<uint32_t>(static_cast<uint16_t>(integer)) << 16);
    m[row][column] = fromFixedBitsBelow(bits);
}

// The counterpart for the lower 16 bits: writing fraction 0x8000 to 2.25 gives 2.5. The two halves
// may be written in either order.
void FixedMatrix::modifyMatrix4x4Fraction(float4x4 &m, uint32_t row, uint32_t column, uint16_t fraction) {
    uint32_t bits = toFixedBits(m[row][column]);
    bits = (bits & 0xFFFF0000u) | fraction;
    m[row][column] = fromFixedBitsBelow(bits);
}

// Matrix functions

float sqr(float x) { return x * x; }

// The tolerance is absolute and equals the gap between 1 and the next float, so two floats of 1 or
// more pass only when they are equal.
bool epsilonEqual(float a, float b) { return std::fabs(a - b) < Epsilon; }

bool matrixIsNaN(const float4x4 &m) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            if (std::isnan(m[r][c])) return true;
    return false;
}

bool isMatrixAffine(const float4x4 &m) { return m[0][3] == 0.0f && m[1][3] == 0.0f && m[2][3] == 0.0f && m[3][3] == 1.0f; }

bool isMatrixIdentity(const float4x4 &m) {
    const float4x4 identity = float4x4::identity();
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            if (m[r][c] != identity[r][c]) return false;
    return true;
}

// This element is 1 in an affine matrix and 0 in a plain perspective projection, so a value away
// from both is taken as a product of view and projection.
bool isMatrixViewProj(const float4x4 &m) { return std::fabs(1.0f - m[3][3]) >= 1e-6f && std::fabs(m[3][3]) >= 1e-6f; }

float4x4 matrixScale(float s) { return matrixScale(float3(s, s, s)); }

float4x4 matrixScale(const float3 &v) {
    float4x4 m = float4x4::identity();
    m[0][0] = v.x;
    m[1][1] = v.y;
    m[2][2] = v.z;
    return m;
}

float4x4 matrixTranslation(const float3 &t) {
    float4x4 m = float4x4::identity();
    m[3] = float4(t, 1.0f);
    return m;
}

float3x3 matrixRotationX(float a) {
    float3x3 m;
    m[0][0] = std::cos(a);
    m[0][1] = -std::sin(a);
    m[1][0] = std::sin(a);
    m[1][1] = std::cos(a);
    m[2][2] = 1.0f;
    return m;
}

float3x3 matrixRotationY(float a) {
    float3x3 m;
    m[0][0] = std::cos(a);
    m[0][2] = std::sin(a);
    m[2][0] = -std::sin(a);
    m[2][2] = std::cos(a);
    m[1][1] = 1.0f;
    return m;
}

float3x3 matrixRotationZ(float a) {
    float3x3 m;
    m[1][1] = std::cos(a);
    m[1][2] = -std::sin(a);
    m[2][1] = std::sin(a);
    m[2][2] = std::cos(a);
    m[0][0] = 1.0f;
    return m;
}

float3x3 extract3x3(const float4x4 &m) { return {{m[0].xyz(), m[1].xyz(), m[2].xyz()}}; }

// Unit rows remove the scale, but rows that are skewed against each other stay skewed.
float3x3 rotationFrom3x3(const float3x3 &m) { return {{normalize(m[0]), normalize(m[1]), normalize(m[2])}}; }

float traceFrom3x3(const float3x3 &m) { return m[0][0] + m[1][1] + m[2][2]; }

float matrixDifference(const float4x4 &a, const float4x4 &b) {
    float sum = 0.0f;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) sum += std::fabs(a[r][c] - b[r][c]);
    return sum;
}

// Weight 1 is b itself: a + (b - a) rounds away from b when the two elements are far apart.
float4x4 lerpMatrix(const float4x4 &a, const float4x4 &b, float t) { return t == 1.0f ? b : a + (b - a) * t; }

float4x4 lerpMatrix3x3(const float4x4 &a, const float4x4 &b, float t) { return lerpMatrixComponents(a, b, false, true, false, t); }

float4x4 lerpMatrixComponents(const float4x4 &a, const float4x4 &b, bool translation, bool rotationScale, bool perspective, float t) {
    // Starting from b means that each part whose flag is off is taken from b, not from a.
    float4x4 r = b;
    // Every part, interpolated or not, is b's at weight 1 (see lerpMatrix).
    if (t == 1.0f) return r;
    auto lerpElement = [&](int row, int column) { r[row][column] = a[row][column] + (b[row][column] - a[row][column]) * t; };
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            if (rotationScale) lerpElement(i, j);
        }
        if (translation) lerpElement(3, i);
    }
    for (int i = 0; perspective && i < 4; i++) lerpElement(i, 3);
    return r;
}

// Solves clip z = -w for the view distance. With p[2][2] = -2, p[2][3] = -1, p[3][2] = -3 and
// p[3][3] = 0 the near plane is -3 / -3 = 1, and the far plane below, from clip z = w, is -3 / -1
// = 3.
float nearPlaneFromProj(const float4x4 &p) { return std::max((p[3][2] + p[3][3]) / (p[2][2] + p[2][3]), 1e-5f); }

float farPlaneFromProj(const float4x4 &p) { return std::max((p[3][2] - p[3][3]) / (p[2][2] - p[2][3]), 1e-4f); }

// The angle is in radians: with p[2][3] = -1 and p[1][1] = 1 it is 2 * atan(1), or 90 degrees.
float fovFromProj(const float4x4 &p) { return std::max(2.0f * std::atan(-p[2][3] / p[1][1]), 0.01f); }

// Splits m = view x proj, assuming a projection whose w is the negated view z. Column 3 of m then
// gives view column 2 directly, and the remaining terms follow from it. Results are built in
// locals, so m may be the same object as view or proj.
void matrixDecomposeViewProj(const float4x4 &m, float4x4 &view, float4x4 &proj) {
    float4x4 v = float4x4::identity();
    float4x4 p = float4x4::identity();
    p[2][3] = -1.0f;
    p[3][3] = 0.0f;
    for (int r = 0; r < 4; r++) v[r][2] = -m[r][3];
    p[2][2] = m[0][2] / v[0][2];
    p[3][2] = m[3][2] - p[2][2] * v[3][2];
    // Columns of a view rotation have unit length, so the length of a column of m is the
    // projection scale. It is never negative, which leaves a mirrored axis in the view.
    float sx = length(float3(m[0][0], m[1][0], m[2][0]));
    float sy = length(float3(m[0][1], m[1][1], m[2][1]));
    p[0][0] = sx;
    p[1][1] = sy;
    for (int r = 0; r < 4; r++) {
        v[r][0] = m[r][0] / sx;
        v[r][1] = m[r][1] / sy;
    }

    // A matrix that is no view-projection product divides by zero on the way: the quotients are
    // infinite as well as NaN, and neither may leave here.
    if (!matrixIsFinite(v) || !matrixIsFinite(p)) {
        // Identity and m still multiply to m, so callers can use the pair without a separate
        // failure check.
        v = float4x4::identity();
        p = m;
    }
    view = v;
    proj = p;
}

// The caller owns the seed, and equal seeds repeat the same sequence. The low 24 bits fit a float
// exactly, so the result is at least 0 and below 1.
float pseudoRandom(uint32_t &seed) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed & 0xFFFFFFu) / 16777216.0f;
}

// Returns the weights of b and c; the weight of a is 1 minus both. The triangle must have area, as
// the denominator is zero otherwise.
float2 barycentricCoordinates(const float2 &p, const float2 &a, const float2 &b, const float2 &c) {
    float2 ab = b - a, ac = c - a, ap = p - a;
    float denominator = cross(ab, ac);
    return {cross(ap, ac) / denominator, cross(ab, ap) / denominator};
}

float3 vecCombine(const float3 &a, const float3 &b, float as, float bs) { return a * as + b * bs; }

// The qualified name is needed because the parameter hides the length function. A zero vector has
// no direction to scale and must not be passed.
float3 vecScale(const float3 &v, float length) { return v * (length / Gleam::length(v)); }

// The outputs are written only at the very end, so a false result leaves them untouched.
bool decomposeMatrix(const float4x4 &matrix, quaternion &rotation, float3 &scale, float3 &skew, float3 &translation, float4 &perspective) {
    if (std::fabs(matrix[3][3]) < Epsilon) return false;
    const float4x4 m = matrix / matrix[3][3];

    // The affine part: everything the perspective column multiplies.
    float4x4 affine = m;
    affine[0][3] = affine[1][3] = affine[2][3] = 0.0f;
    affine[3][3] = 1.0f;
    // A flat affine part has no inverse and would lead to divisions by a zero row length below.
    if (std::fabs(determinant(affine)) < Epsilon) return false;

    // m = affine x P, where P is the identity with the perspective as column 3, so the column
    // of m is the affine part applied to the perspective (as a column vector).
    float4 outPerspective(0.0f, 0.0f, 0.0f, 1.0f);
    if (std::fabs(m[0][3]) >= Epsilon || std::fabs(m[1][3]) >= Epsilon || std::fabs(m[2][3]) >= Epsilon) {
        const float4 column(m[0][3], m[1][3], m[2][3], m[3][3]);
        outPerspective = mul(column, transpose(inverse(affine)));
    }

    float3 outScale, outSkew;
    float3 row[3] = {m[0].xyz(), m[1].xyz(), m[2].xyz()};
    // Each row is made unit length after its share along the earlier rows is taken out and kept as
    // skew, so the rows must be handled in this order. Rows 0 and 1 of (2, 0, 0) and (1, 3, 0)
    // give scales 2 and 3 and skew.z = 1 / 3.
    outScale.x = length(row[0]);
    row[0] /= outScale.x;
    outSkew.z = dot(row[0], row[1]);
    row[1] -= row[0] * outSkew.z;
    outScale.y = length(row[1]);
    row[1] /= outScale.y;
    outSkew.z /= outScale.y;
    outSkew.y = dot(row[0], row[2]);
    row[2] -= row[0] * outSkew.y;
    outSkew.x = dot(row[1], row[2]);
    row[2] -= row[1] * outSkew.x;
    outScale.z = length(row[2]);
    row[2] /= outScale.z;
    outSkew.y /= outScale.z;
    outSkew.x /= outScale.z;

    // A mirrored basis is no rotation, and a quaternion cannot hold it. Negating both the rows and
    // the scales leaves their products unchanged and turns the basis into a rotation.
    if (dot(row[0], cross(row[1], row[2])) < 0.0f) {
        outScale = -outScale;
        for (float3 &r : row) r = -r;
    }

    quaternion q;
    float trace = row[0][0] + row[1][1] + row[2][2];
    // Each branch takes its square root from a quaternion component that is large enough to divide
    // by, which keeps s near 1 or above. The identity has trace 3, so s is 2 and the result is (0,
    // 0, 0, 1).
    if (trace > 0.0f) {
        float s = std::sqrt(trace + 1.0f);
        float f = 0.5f / s;
        q.w = 0.5f * s;
        q.x = f * (row[1][2] - row[2][1]);
        q.y = f * (row[2][0] - row[0][2]);
        q.z = f * (row[0][1] - row[1][0]);
    } else {
        static constexpr int Next[3] = {1, 2, 0};
        int i = row[1][1] > row[0][0] ? 1 : 0;
        if (row[2][2] > row[i][i]) i = 2;
        int j = Next[i];
        int k = Next[j];
        float s = std::sqrt(row[i][i] - row[j][j] - row[k][k] + 1.0f);
        float f = 0.5f / s;
        q[i] = 0.5f * s;
        q[j] = f * (row[i][j] + row[j][i]);
        q[k] = f * (row[i][k] + row[k][i]);
        q.w = f * (row[j][k] - row[k][j]);
    }

    rotation = q;
    scale = outScale;
    skew = outSkew;
    translation = m[3].xyz();
    perspective = outPerspective;
    return true;
}

float4x4 recomposeMatrix(const quaternion &rotation, const float3 &scale, const float3 &skew, const float3 &translation, const float4 &perspective) {
    float4x4 m = float4x4::identity();
    for (int r = 0; r < 4; r++) m[r][3] = perspective[r];

    // The perspective column is already in place, so translation passes through it: translation
    // (5, 0, 0) with perspective (0.1, 0, 0, 1) makes row 3 (5, 0, 0, 1.5).
    m[3] += m[0] * translation.x + m[1] * translation.y + m[2] * translation.z;

    const float x = rotation.x, y = rotation.y, z = rotation.z, w = rotation.w;
    const float3x3 rotationMatrix = {{
        {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w)},
        {2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w)},
        {2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y)},
    }};
    // Each new row mixes all three old ones, so they are copied before any is overwritten.
    const float4 rows[3] = {m[0], m[1], m[2]};
    for (int i = 0; i < 3; i++) {
        m[i] = rows[0] * rotationMatrix[i][0] + rows[1] * rotationMatrix[i][1] + rows[2] * rotationMatrix[i][2];
    }

    auto applies = [](float v) { return v != 0.0f && !std::isnan(v); };
    // Row 2 takes its skew first, while row 1 is still unskewed, because decomposeMatrix measured
    // both terms against orthogonal unit rows.
    if (applies(skew.x)) m[2] += m[1] * skew.x;
    if (applies(skew.y)) m[2] += m[0] * skew.y;
    if (applies(skew.z)) m[1] += m[0] * skew.z;

    // Scale comes last because the stored skews were already divided by the scale of their row.
    m[0] *= scale.x;
    m[1] *= scale.y;
    m[2] *= scale.z;
    return m;
}

// Check valid before using the other members, as a failed split writes none of them.
DecomposedTransform::DecomposedTransform(const float4x4 &m) { valid = decomposeMatrix(m, rotation, scale, skew, translation, perspective); }

DecomposedTransform lerpTransforms(const DecomposedTransform &a, const DecomposedTransform &b, float t, bool translation, bool rotation, bool scale,
                                   bool skew, bool perspective, bool slerp) {
    // Parts whose flag is off keep b's values. Both inputs must be valid, since the result is
    // marked valid without a check.
    DecomposedTransform r = b;
    r.valid = true;
    if (translation) r.translation = a.translation + (b.translation - a.translation) * t;
    if (scale) r.scale = a.scale + (b.scale - a.scale) * t;
    if (skew) r.skew = a.skew + (b.skew - a.skew) * t;
    if (perspective) r.perspective = a.perspective + (b.perspective - a.perspective) * t;
    if (rotation) {
        // Take the shorter arc.
        const quaternion e = dot(a.rotation, b.rotation) > 0.0f ? b.rotation : -b.rotation;
        // Weights of a and e: linear, or along the great arc for slerp.
        float fa = 1.0f - t, fe = t;
        if (slerp) {
            // Rounding can carry the dot product just past 1, where acos would return NaN.
            const float theta = std::acos(std::clamp(dot(a.rotation, e), -1.0f, 1.0f));
            const float sinTheta = std::sin(theta);
            // Equal rotations have no arc to divide by, so the linear weights stay.
            if (sinTheta != 0.0f) {
                fa = std::sin((1.0f - t) * theta) / sinTheta;
                fe = std::sin(t * theta) / sinTheta;
            }
        }
        const quaternion q = a.rotation * fa + e * fe;
        // Blended weights can shorten the quaternion, and recomposeMatrix expects unit length.
        r.rotation = q / length(q);
    }
    return r;
}

} // namespace Gleam
