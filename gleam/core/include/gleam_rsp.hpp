// The emulated RSP: the geometry state the console's microcode keeps (segments, matrix stacks,
// viewports, the vertex buffer, lights, fog, texture and render modes). It records raw vertices
// with per-vertex indices into transform, viewport, light, fog and look-at records of the
// current workload, and triangles as face indices of the current draw call; transforming and
// lighting for display happen later on the GPU.
//
// Records are appended lazily, once per change, and never edited afterwards (except the vertex
// modifications and group edits below). Every index taken from a display list is range-checked
// before it reaches a table or a workload array.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "gleam_game_call.hpp"
#include "gleam_gbi.hpp"
#include "gleam_vector_math.hpp"
#include "gleam_workload.hpp"

namespace Gleam {

struct State;

struct RSP {
    static constexpr int32_t ModelViewStackLimit = 32;
    static constexpr int32_t ProjectionStackLimit = 16;
    static constexpr int32_t ViewportStackLimit = 16;
    static constexpr int32_t ModeStackLimit = 16;
    static constexpr int32_t GroupStackLimit = 256;
    static constexpr uint32_t VertexSlots = 256;
    static constexpr uint32_t LightSlots = 8;
    // Directional lights that reach records; the ambient light follows them.
    static constexpr uint32_t MaxDirectionalLights = LightSlots - 1;
    // The global index of a slot whose vertex lies in an earlier workload: past every vertex.
    static constexpr uint32_t NoVertex = 0xFFFFFFFFu;

    // Geometry-mode bits shared by every microcode family.
    static constexpr uint32_t GeometryFog = 0x00010000;
    static constexpr uint32_t GeometryLighting = 0x00020000;
    static constexpr uint32_t GeometryTextureGen = 0x00040000;
    static constexpr uint32_t GeometryTextureGenLinear = 0x00080000;
    static constexpr uint32_t GeometryPointLighting = 0x00400000;

    struct Viewport {
        float3 scale;
        float3 translate;
    };

    struct OtherModeWords {
        uint32_t low = 0;
        uint32_t high = 0;
    };

    State *state = nullptr;

    float4x4 modelViewStack[ModelViewStackLimit] = {};
    uint32_t modelViewSegmentedAddresses[ModelViewStackLimit] = {};
    uint32_t modelViewPhysicalAddresses[ModelViewStackLimit] = {};
    int32_t modelViewStackSize = 1;
    float4x4 viewStack[ProjectionStackLimit] = {};
    float4x4 projStack[ProjectionStackLimit] = {};
    float4x4 viewProjStack[ProjectionStackLimit] = {};
    float4x4 invViewProjStack[ProjectionStackLimit] = {};
    uint32_t projSegmentedAddresses[ProjectionStackLimit] = {};
    uint32_t projPhysicalAddresses[ProjectionStackLimit] = {};
    int32_t projectionStackSize = 1;
    uint16_t curViewProjIndex = 0;
    uint16_t curWorldIndex = 0;
    uint16_t curFogIndex = 0;
    uint16_t curLightIndex = 0;
    uint16_t curLookAtIndex = 0;
    uint8_t curLightCount = 0;
    uint8_t projectionChanged = 0;
    uint8_t invViewProjValid = 0;
    uint8_t viewportChanged = 0;
    float4x4 modelViewProj = {};
    uint8_t modelViewProjChanged = 0;
    uint8_t modelViewProjInserted = 0;
    // The next vertex load appends the current world transform again: the records belong to the
    // previous workload, or the combined matrix was computed without one.
    uint8_t worldTransformStale = 0;
    // The world transform appended last, or the one to append next.
    float4x4 worldTransform = {};
    // The current projection record in the current pair; -1 = none.
    int32_t curProjectionIndex = -1;
    Viewport viewportStack[ViewportStackLimit] = {};
    int32_t viewportStackSize = 1;

    // Raw console vertices, four guest words each.
    std::array<std::array<uint32_t, 4>, VertexSlots> vertices = {};
    // The global index of the vertex in each slot.
    std::array<uint32_t, VertexSlots> vertexIndices = {};
    // Slots a triangle used since their load.
    std::bitset<VertexSlots> usedVertexBits;
    // Raw console lights, four guest words each: directional lights, then the ambient one.
    std::array<std::array<uint32_t, 4>, LightSlots> lights = {};
    uint32_t lightCount = 0;
    int32_t fogRecordIndex = 0;
    int32_t lightRecordIndex = 0;
    int32_t lightRecordCount = 0;
    int32_t lookAtRecordIndex = 0;
    uint32_t vertexColorAddress = 0;
    uint8_t fogChanged = 1;
    uint8_t lightsChanged = 0;
    uint8_t lookAtChanged = 1;
    float3 lookAtX;
    float3 lookAtY;
    float fogMul = 0.0f;
    float fogOffset = 0.0f;

    OtherModeWords otherModeStack[ModeStackLimit] = {};
    int32_t otherModeStackSize = 1;
    uint32_t geometryModeStack[ModeStackLimit] = {};
    int32_t geometryModeStackSize = 1;
    uint8_t textureTile = 0;
    uint8_t textureLevels = 0;
    uint8_t textureOn = 0;
    uint16_t textureScaleS = 0;
    uint16_t textureScaleT = 0;
    // Kept across resets.
    uint32_t objRenderMode = 0;
    // The 2D sprite microcodes' copy of an object record and their texture status words; kept
    // across resets (only those microcodes' own resets clear them).
    std::array<uint8_t, 256> objectBuffer = {};
    std::array<uint32_t, 4> textureStatus = {};

    // Copied from the bound microcode by setGBI.
    const GBI *gbi = nullptr;
    uint8_t noNearClipping = 0;
    uint32_t cullBothMask = 0;
    uint32_t cullFrontMask = 0;
    uint32_t projectionMatrixBit = 0;
    uint32_t loadMatrixBit = 0;
    uint32_t pushMatrixBit = 0;
    uint32_t shadingSmoothMask = 0;

    uint32_t segments[16] = {};
    uint16_t viewportAlignOrigin = 0x800;
    int16_t viewportAlignOffsetX = 0;
    int16_t viewportAlignOffsetY = 0;
    // 0 none, 1 testing a vertex, 2 ending a test.
    uint8_t vertexTestZState = 0;
    uint32_t vertexTestZIndex = 0;
    uint16_t lastViewportOrigin = 0x800;
    std::array<TransformGroup, GroupStackLimit> modelViewGroupStack = {};
    int32_t modelViewGroupStackSize = 1;
    uint8_t modelViewGroupChanged = 0;
    uint32_t modelViewGroupIndex = 0;
    std::array<TransformGroup, GroupStackLimit> projectionGroupStack = {};
    int32_t projectionGroupStackSize = 1;
    uint8_t projectionGroupChanged = 0;
    uint32_t projectionGroupIndex = 0;
    uint8_t forceBranch = 0;

    explicit RSP(State *state);
    void reset();
    void clearExtended();
    // The workload changed under the RSP (a full sync): the next vertex load appends fresh
    // projection, world-transform, light, fog and look-at records for the unchanged state, and
    // the slots loaded before hold no vertex of the new workload.
    void invalidateRecords();
    void setGBI(const GBI *gbi);

    // Segmented addresses.
    void setSegment(uint32_t index, uint32_t address);
    uint32_t fromSegmented(uint32_t address) const;
    uint32_t fromSegmentedMasked(uint32_t address) const;
    uint32_t fromSegmentedMaskedNX(uint32_t address) const;
    // The cursor that makes the walk continue at a segmented display-list address: the command
    // before it. Commands lie on 8-byte boundaries, also in the extended range.
    DisplayList *branchCursor(uint32_t address) const;

    // Matrices and projections.
    void matrix(uint32_t address, uint8_t params);
    void popMatrix(uint32_t count);
    void pushProjectionMatrix();
    void popProjectionMatrix();
    void insertMatrix(uint32_t offset, uint32_t value);
    void forceMatrix(uint32_t address);
    void computeModelViewProj();
    void setModelViewProjChanged(bool changed) { modelViewProjChanged = changed ? 1 : 0; }
    Projection::Type getCurrentProjectionType() const;
    void addCurrentProjection(Projection::Type type);
    void setClipRatio(uint32_t) {}
    void setPerspNorm(uint32_t) {}

    // Viewports.
    void setViewport(uint32_t address);
    void setViewport(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY);
    void setViewportAlign(uint16_t origin, int16_t offsetX, int16_t offsetY);
    void pushViewport();
    void popViewport();

    // Transform groups of the extended commands.
    void matrixId(uint32_t id, bool push, bool projection, bool decompose, uint8_t pos, uint8_t rot, uint8_t scale, uint8_t skew, uint8_t persp,
                  uint8_t vert, uint8_t tile, uint8_t order, uint8_t editable, bool idIsAddress, bool editGroup);
    void popMatrixId(uint32_t count, bool projection);

    // Vertices, lights, fog and look-at.
    void setVertex(uint32_t address, uint8_t count, uint32_t dstIndex);
    void setVertexNX(uint32_t address, uint8_t count, uint32_t dstIndex);
    void setVertexColorNX(uint32_t address);
    void setVertexEXV1(uint32_t address, uint8_t count, uint32_t dstIndex);
    void setLight(uint32_t index, uint32_t address);
    void setLightColor(uint32_t index, uint32_t color);
    void setLightCount(uint32_t count);
    void setLookAt(uint32_t index, uint32_t address);
    void setLookAtVectors(const float3 &x, const float3 &y);
    void setFog(int16_t mul, int16_t offset);
    void modifyVertex(uint32_t index, uint32_t where, uint32_t value);
    void branchZ(uint32_t address, uint32_t index, uint32_t z, DisplayList **dl);
    void branchW(uint32_t address, uint32_t index, uint32_t w, DisplayList **dl);
    void setForceBranch(bool force) { forceBranch = force ? 1 : 0; }
    // The directional lights that reach records and draw calls.
    uint32_t usedLightCount() const { return lightCount < MaxDirectionalLights ? lightCount : MaxDirectionalLights; }

    // Triangles and render modes.
    void drawIndexedTri(uint32_t a, uint32_t b, uint32_t c) { drawIndexedTri(a, b, c, false); }
    void drawIndexedTri(uint32_t a, uint32_t b, uint32_t c, bool rawGlobalIndices);
    void setGeometryMode(uint32_t bits);
    void clearGeometryMode(uint32_t bits);
    void modifyGeometryMode(uint32_t keepMask, uint32_t setBits);
    void pushGeometryMode();
    void popGeometryMode();
    void setOtherMode(uint32_t high, uint32_t low);
    void setOtherModeL(uint32_t size, uint32_t shift, uint32_t data);
    void setOtherModeH(uint32_t size, uint32_t shift, uint32_t data);
    void pushOtherMode();
    void popOtherMode();
    void setTexture(uint8_t tile, uint8_t levels, uint8_t on, uint16_t scaleS, uint16_t scaleT);
    void setObjRenderMode(uint32_t mode);
    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setDepthImage(uint32_t address);
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void vertexTestZ(uint32_t slot);
    void endVertexTestZ();

    uint32_t geometryMode() const { return geometryModeStack[geometryModeStackSize - 1]; }
    const OtherModeWords &otherMode() const { return otherModeStack[otherModeStackSize - 1]; }
    const Viewport &viewport() const { return viewportStack[viewportStackSize - 1]; }

private:
    // Guest memory at a resolved address.
    const uint8_t *guest(uint32_t physical) const;
    float4x4 readMatrix(uint32_t physical) const;
    void appendWorldTransform(const float4x4 &world);
    // The common part of every vertex load, over slots [first, first + count).
    void processVertices(uint32_t first, uint32_t count, bool appendVelocity);
    bool branchForced() const;
};

} // namespace Gleam
