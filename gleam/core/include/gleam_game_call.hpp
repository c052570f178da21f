// A closed draw call as the frame pipeline draws it, and the projections that group the calls
// of a framebuffer pair.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gleam_draw_call.hpp"
#include "gleam_interop.hpp"
#include "gleam_light_manager.hpp"

namespace Gleam {

// The key of a specialized raster shader; two descriptions with the same 20 bytes are the same
// shader.
struct ShaderDescription {
    uint32_t ccL = 0;
    uint32_t ccH = 0;
    uint32_t omL = 0;
    uint32_t omH = 0;
    uint32_t flags = 0;

    // XXH3-64 (seed 0) of the 20 bytes in memory order.
    uint64_t hash() const;
    // The words as assignments to a RenderParams value in the shading language, on one line, in
    // the order omL, omH, ccL, ccH, flags.
    std::string toShader() const;
};

static_assert(sizeof(ShaderDescription) == 20);

struct GameCall {
    DrawCall callDesc;
    ShaderDescription shaderDescription;
    // First raw vertex, for rectangles and raw triangles.
    uint32_t rawVertexStart = 0;
    // First face index, for RSP triangles.
    uint32_t faceIndexStart = 0;
    // RGBA32; 0 = none.
    uint32_t highlightColor = 0;
    bool interpolationEnabled = false;
};

struct Projection {
    enum class Type : uint32_t {
        None = 0,
        Perspective = 1,
        Orthographic = 2,
        Rectangle = 3,
        Triangle = 4,
    };

    Type type = Type::None;
    uint32_t transformIndex = 0;
    // Grown, never shrunk; the live length is gameCallCount.
    std::vector<GameCall> gameCalls;
    uint32_t gameCallCount = 0;
    LightManager lightManager;
    std::vector<interop::PointLight> pointLights;
    uint32_t pointLightCount = 0;
    // The union of the rectangles of its game calls.
    FixedRect rect;
    uint8_t flag = 0;

    void reset();
    void addGameCall(const GameCall &call);
    void addPointLight(const interop::PointLight &light);
    bool usesViewport() const { return type == Type::Perspective || type == Type::Orthographic; }
};

// Grows v to at least count elements, reserving twice the count when the capacity is short.
// Never shrinks; slots past a live count keep their old contents.
template <typename T> void adjustVector(std::vector<T> &v, uint32_t count) {
    if (v.capacity() < count) {
        v.reserve(size_t(count) * 2);
    }
    if (v.size() < count) {
        v.resize(count);
    }
}

} // namespace Gleam
