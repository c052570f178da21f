// Small vector and matrix types for the renderer.
//
// Matrices are stored row-major: m[r][c] is row r, column c. Points are row vectors multiplied on
// the left (p' = mul(p, M)), so a translation lives in row 3 and mul(A, B) applies A first.
#pragma once

#include <cmath>
#include <concepts>
#include <cstddef>

namespace Gleam {

// The components are declared in index order with nothing between them, so index 0 is x and 1 is
// y. Indexing does no range check, here and in the larger types; i must stay below the number of
// components.
struct float2 {
    float x = 0.0f, y = 0.0f;

    constexpr float2() = default;
    constexpr float2(float x, float y) : x(x), y(y) {}
    constexpr float &operator[](size_t i) { return (&x)[i]; }
    constexpr const float &operator[](size_t i) const { return (&x)[i]; }
};

struct float3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr float3() = default;
    constexpr float3(float x, float y, float z) : x(x), y(y), z(z) {}
    constexpr float &operator[](size_t i) { return (&x)[i]; }
    constexpr const float &operator[](size_t i) const { return (&x)[i]; }
};

struct float4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

    constexpr float4() = default;
    constexpr float4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
    // With the row-vector convention, w = 1 makes a point that row 3 of a matrix translates, and w
    // = 0 a direction that it leaves unmoved.
    constexpr float4(const float3 &v, float w) : x(v.x), y(v.y), z(v.z), w(w) {}
    constexpr float &operator[](size_t i) { return (&x)[i]; }
    constexpr const float &operator[](size_t i) const { return (&x)[i]; }
    constexpr float3 xyz() const { return {x, y, z}; }
};

// A rotation as a unit quaternion (x, y, z, w); w is the real part.
struct quaternion {
    // The default is all zeros, which is not a rotation; start from identity() where "no rotation"
    // is meant.
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

    constexpr quaternion() = default;
    constexpr quaternion(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
    constexpr float &operator[](size_t i) { return (&x)[i]; }
    constexpr const float &operator[](size_t i) const { return (&x)[i]; }
    static constexpr quaternion identity() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
};

// Component-wise arithmetic, shared by every vector type of N floats.
namespace detail {
// Counts components by size, so float3 gives 12 / 4 = 3. A vector type may hold nothing but its
// floats, or the loops below would run past them.
template <typename T> constexpr size_t componentCount = sizeof(T) / sizeof(float);

// Builds the result in a fresh T and leaves both inputs untouched, so a and b may be the same
// object and the compound operators can assign back into their own operand.
template <typename T, typename F> constexpr T componentWise(const T &a, const T &b, F f) {
    T r;
    for (size_t i = 0; i < componentCount<T>; i++) {
        r[i] = f(a[i], b[i]);
    }
    return r;
}

// Indexing must yield a float. A matrix yields a row instead, so it fails this test and takes its
// own overloads further down. quaternion passes, which gives it the operators below.
template <typename T> concept FloatVector =
    requires(T v) { { v[0] } -> std::same_as<float &>; } && (sizeof(T) % sizeof(float) == 0);
} // namespace detail

template <detail::FloatVector T> constexpr T operator+(const T &a, const T &b) {
    return detail::componentWise(a, b, [](float u, float v) { return u + v; });
}
template <detail::FloatVector T> constexpr T operator-(const T &a, const T &b) {
    return detail::componentWise(a, b, [](float u, float v) { return u - v; });
}
// Multiplies component by component for quaternions too; this does not compose two rotations.
template <detail::FloatVector T> constexpr T operator*(const T &a, const T &b) {
    return detail::componentWise(a, b, [](float u, float v) { return u * v; });
}
// Passes a twice because componentWise takes two operands; the lambda ignores the second one.
template <detail::FloatVector T> constexpr T operator*(const T &a, float s) {
    return detail::componentWise(a, a, [s](float u, float) { return u * s; });
}
template <detail::FloatVector T> constexpr T operator*(float s, const T &a) { return a * s; }
template <detail::FloatVector T> constexpr T operator/(const T &a, float s) {
    return detail::componentWise(a, a, [s](float u, float) { return u / s; });
}
template <detail::FloatVector T> constexpr T operator-(const T &a) { return a * -1.0f; }
template <detail::FloatVector T> constexpr T &operator+=(T &a, const T &b) { return a = a + b; }
template <detail::FloatVector T> constexpr T &operator-=(T &a, const T &b) { return a = a - b; }
template <detail::FloatVector T> constexpr T &operator*=(T &a, float s) { return a = a * s; }
template <detail::FloatVector T> constexpr T &operator/=(T &a, float s) { return a = a / s; }

// For a quaternion this is the four-component product, so length and normalize work on quaternions
// as well.
template <detail::FloatVector T> constexpr float dot(const T &a, const T &b) {
    float sum = 0.0f;
    for (size_t i = 0; i < detail::componentCount<T>; i++) {
        sum += a[i] * b[i];
    }
    return sum;
}
template <detail::FloatVector T> inline float length(const T &v) { return std::sqrt(dot(v, v)); }
// Divides by the length, so (3, 4) becomes (0.6, 0.8). The vector must not be zero: 0 / 0 makes
// every component NaN.
template <detail::FloatVector T> inline T normalize(const T &v) { return v / length(v); }

// The z component of the 3D cross product, a signed parallelogram area: (1, 0) with (0, 1) gives
// 1, swapping them gives -1, and parallel vectors give 0.
constexpr float cross(const float2 &a, const float2 &b) { return a.x * b.y - a.y * b.x; }
constexpr float3 cross(const float3 &a, const float3 &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Square matrix of N rows of the vector type Row.
template <typename Row, size_t N> struct matrix {
    // Kept as a plain aggregate so that a matrix can be written as a braced list of rows, as the
    // 3x3 inverse does.
    Row rows[N];

    constexpr Row &operator[](size_t r) { return rows[r]; }
    constexpr const Row &operator[](size_t r) const { return rows[r]; }

    static constexpr matrix identity() {
        // The rows' default constructors zero every element, so only the diagonal is left to set.
        matrix m;
        for (size_t i = 0; i < N; i++) {
            m.rows[i][i] = 1.0f;
        }
        return m;
    }
};

using float3x3 = matrix<float3, 3>;
using float4x4 = matrix<float4, 4>;

template <typename Row, size_t N>
constexpr matrix<Row, N> operator+(const matrix<Row, N> &a, const matrix<Row, N> &b) {
    matrix<Row, N> r;
    for (size_t i = 0; i < N; i++) r[i] = a[i] + b[i];
    return r;
}
template <typename Row, size_t N>
constexpr matrix<Row, N> operator-(const matrix<Row, N> &a, const matrix<Row, N> &b) {
    matrix<Row, N> r;
    for (size_t i = 0; i < N; i++) r[i] = a[i] - b[i];
    return r;
}
template <typename Row, size_t N> constexpr matrix<Row, N> operator*(const matrix<Row, N> &a, float s) {
    matrix<Row, N> r;
    for (size_t i = 0; i < N; i++) r[i] = a[i] * s;
    return r;
}
template <typename Row, size_t N> constexpr matrix<Row, N> operator/(const matrix<Row, N> &a, float s) {
    matrix<Row, N> r;
    for (size_t i = 0; i < N; i++) r[i] = a[i] / s;
    return r;
}

// Row vector times matrix.
template <typename Row, size_t N> constexpr Row mul(const Row &v, const matrix<Row, N> &m) {
    Row r;
    // Sums the rows weighted by the components of v. For (x, y, z, 1) the last step adds row 3
    // once, which is the translation.
    for (size_t k = 0; k < N; k++) r += m[k] * v[k];
    return r;
}

// Matrix product: the transform that applies a, then b.
template <typename Row, size_t N>
constexpr matrix<Row, N> mul(const matrix<Row, N> &a, const matrix<Row, N> &b) {
    matrix<Row, N> r;
    // Row i of the product is row i of a sent through b, which is why a acts first on a row
    // vector.
    for (size_t i = 0; i < N; i++) r[i] = mul(a[i], b);
    return r;
}

template <typename Row, size_t N> constexpr matrix<Row, N> transpose(const matrix<Row, N> &m) {
    matrix<Row, N> r;
    for (size_t i = 0; i < N; i++)
        for (size_t j = 0; j < N; j++) r[i][j] = m[j][i];
    return r;
}

// The triple product of the rows; it is 0 when they are linearly dependent.
constexpr float determinant(const float3x3 &m) { return dot(m[0], cross(m[1], m[2])); }

constexpr float3x3 inverse(const float3x3 &m) {
    // The adjugate's columns are the cross products of the rows.
    float3 c0 = cross(m[1], m[2]), c1 = cross(m[2], m[0]), c2 = cross(m[0], m[1]);
    // Expands the determinant along row 0 and reuses c0. A singular matrix divides by zero here
    // and yields no finite inverse.
    float invDet = 1.0f / dot(m[0], c0);
    // The cross products are entered as rows, so the transpose turns them into columns. For
    // diag(2, 4, 5), c0 is (20, 0, 0) and the determinant 40, giving 20 / 40 = 0.5 at the top
    // left.
    return transpose(float3x3{{c0, c1, c2}}) * invDet;
}

// Determinant and inverse of a 4x4 matrix through its 2x2 sub-determinants.
namespace detail {
// s holds the 2x2 determinants of rows 0 and 1, c those of rows 2 and 3. Both list the column
// pairs in the order 01, 02, 03, 12, 13, 23; determinant and inverse depend on that order.
struct Minors4x4 {
    float s[6], c[6];

    constexpr explicit Minors4x4(const float4x4 &m)
        : s{m[0][0] * m[1][1] - m[1][0] * m[0][1], m[0][0] * m[1][2] - m[1][0] * m[0][2],
            m[0][0] * m[1][3] - m[1][0] * m[0][3], m[0][1] * m[1][2] - m[1][1] * m[0][2],
            m[0][1] * m[1][3] - m[1][1] * m[0][3], m[0][2] * m[1][3] - m[1][2] * m[0][3]},
          c{m[2][0] * m[3][1] - m[3][0] * m[2][1], m[2][0] * m[3][2] - m[3][0] * m[2][2],
            m[2][0] * m[3][3] - m[3][0] * m[2][3], m[2][1] * m[3][2] - m[3][1] * m[2][2],
            m[2][1] * m[3][3] - m[3][1] * m[2][3], m[2][2] * m[3][3] - m[3][2] * m[2][3]} {}

    constexpr float determinant() const {
        // Each s is paired with the c of the two columns it leaves out, such as 01 with 23, hence
        // indices that add up to 5. Pairs 02 and 13 take the minus sign.
        return s[0] * c[5] - s[1] * c[4] + s[2] * c[3] + s[3] * c[2] - s[4] * c[1] + s[5] * c[0];
    }
};
} // namespace detail

constexpr float determinant(const float4x4 &m) { return detail::Minors4x4(m).determinant(); }

// Fills r with the adjugate, then divides by the determinant. Result columns 0 and 1 combine rows
// 1 and 0 of m with c, columns 2 and 3 combine rows 3 and 2 with s. No affine form is assumed, so
// projections work too. For a pure translation by tx, r[3][0] reduces to c[1] = -tx.
constexpr float4x4 inverse(const float4x4 &m) {
    detail::Minors4x4 k(m);
    const float *s = k.s, *c = k.c;
    float4x4 r;
    r[0] = {m[1][1] * c[5] - m[1][2] * c[4] + m[1][3] * c[3], -m[0][1] * c[5] + m[0][2] * c[4] - m[0][3] * c[3],
            m[3][1] * s[5] - m[3][2] * s[4] + m[3][3] * s[3], -m[2][1] * s[5] + m[2][2] * s[4] - m[2][3] * s[3]};
    r[1] = {-m[1][0] * c[5] + m[1][2] * c[2] - m[1][3] * c[1], m[0][0] * c[5] - m[0][2] * c[2] + m[0][3] * c[1],
            -m[3][0] * s[5] + m[3][2] * s[2] - m[3][3] * s[1], m[2][0] * s[5] - m[2][2] * s[2] + m[2][3] * s[1]};
    r[2] = {m[1][0] * c[4] - m[1][1] * c[2] + m[1][3] * c[0], -m[0][0] * c[4] + m[0][1] * c[2] - m[0][3] * c[0],
            m[3][0] * s[4] - m[3][1] * s[2] + m[3][3] * s[0], -m[2][0] * s[4] + m[2][1] * s[2] - m[2][3] * s[0]};
    r[3] = {-m[1][0] * c[3] + m[1][1] * c[1] - m[1][2] * c[0], m[0][0] * c[3] - m[0][1] * c[1] + m[0][2] * c[0],
            -m[3][0] * s[3] + m[3][1] * s[1] - m[3][2] * s[0], m[2][0] * s[3] - m[2][1] * s[1] + m[2][2] * s[0]};
    // The matrix must be invertible; a zero determinant makes the factor infinite and the result
    // useless.
    return r * (1.0f / k.determinant());
}

} // namespace Gleam
