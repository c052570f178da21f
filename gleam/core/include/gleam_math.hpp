// Fixed-point rectangles and matrices as the console stores them, and the matrix functions used
// for frame interpolation and by the debugger camera.
#pragma once

#include <cstdint>

#include "gleam_vector_math.hpp"

namespace Gleam {

// A rectangle in 10.2 fixed point (quarter pixels). The null rectangle seeds merges.
struct FixedRect {
    int32_t ulx = INT32_MAX;
    int32_t uly = INT32_MAX;
    int32_t lrx = INT32_MIN;
    int32_t lry = INT32_MIN;

    constexpr FixedRect() = default;
    constexpr FixedRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) : ulx(ulx), uly(uly), lrx(lrx), lry(lry) {}

    void reset();
    bool isEmpty() const;
    bool isNull() const;
    void merge(const FixedRect &other);
    FixedRect scaled(float sx, float sy) const;
    int32_t left(bool roundUp) const;
    int32_t top(bool roundUp) const;
    int32_t right(bool roundUp) const;
    int32_t bottom(bool roundUp) const;
    int32_t width(bool roundLeft, bool roundRight) const;
    int32_t height(bool roundTop, bool roundBottom) const;
    FixedRect intersection(const FixedRect &other) const;
    bool contains(int32_t x, int32_t y) const;
    bool fullyInside(const FixedRect &other) const;

    bool operator==(const FixedRect &) const = default;
};

// The console's 16.16 matrix as it lies in guest memory: 16 integer halves, then 16 fraction
// halves. Guest words are stored in host order, so element (r, c) is halfword r * 4 + (c ^ 1).
struct FixedMatrix {
    int16_t integer[16];
    uint16_t fraction[16];

    float toFloat(uint32_t row, uint32_t column) const;
    float4x4 toMatrix4x4() const;
    static float fixedToFloat(int16_t integer, uint16_t fraction);
    static void modifyMatrix4x4Integer(float4x4 &m, uint32_t row, uint32_t column, int16_t integer);
    static void modifyMatrix4x4Fraction(float4x4 &m, uint32_t row, uint32_t column, uint16_t fraction);
};

static_assert(sizeof(FixedMatrix) == 64);

struct DecomposedTransform {
    quaternion rotation;
    float3 scale;
    float3 skew;
    float3 translation;
    float4 perspective;
    bool valid = false;

    DecomposedTransform() = default;
    explicit DecomposedTransform(const float4x4 &m);
};

float sqr(float x);
bool epsilonEqual(float a, float b);
bool matrixIsNaN(const float4x4 &m);
bool isMatrixAffine(const float4x4 &m);
bool isMatrixIdentity(const float4x4 &m);
bool isMatrixViewProj(const float4x4 &m);
float4x4 matrixScale(float s);
float4x4 matrixScale(const float3 &v);
float4x4 matrixTranslation(const float3 &t);
// Note the planes: matrixRotationX turns in the x-y plane and matrixRotationZ in the y-z plane.
float3x3 matrixRotationX(float a);
float3x3 matrixRotationY(float a);
float3x3 matrixRotationZ(float a);
float3x3 extract3x3(const float4x4 &m);
float3x3 rotationFrom3x3(const float3x3 &m);
float traceFrom3x3(const float3x3 &m);
float matrixDifference(const float4x4 &a, const float4x4 &b);
float4x4 lerpMatrix(const float4x4 &a, const float4x4 &b, float t);
float4x4 lerpMatrix3x3(const float4x4 &a, const float4x4 &b, float t);
float4x4 lerpMatrixComponents(const float4x4 &a, const float4x4 &b, bool translation, bool rotationScale, bool perspective, float t);
float nearPlaneFromProj(const float4x4 &p);
float farPlaneFromProj(const float4x4 &p);
float fovFromProj(const float4x4 &p);
void matrixDecomposeViewProj(const float4x4 &viewProj, float4x4 &view, float4x4 &proj);
float pseudoRandom(uint32_t &seed);
float2 barycentricCoordinates(const float2 &p, const float2 &a, const float2 &b, const float2 &c);
float3 vecCombine(const float3 &a, const float3 &b, float as, float bs);
float3 vecScale(const float3 &v, float length);
bool decomposeMatrix(const float4x4 &m, quaternion &rotation, float3 &scale, float3 &skew, float3 &translation, float4 &perspective);
float4x4 recomposeMatrix(const quaternion &rotation, const float3 &scale, const float3 &skew, const float3 &translation, const float4 &perspective);
DecomposedTransform lerpTransforms(const DecomposedTransform &a, const DecomposedTransform &b, float t, bool translation, bool rotation, bool scale,
                                   bool skew, bool perspective, bool slerp);

} // namespace Gleam
