// The raster pipelines' interface: push constants for both stages; set 0 the framebuffer
// renderer's common set, set 1 the textures, set 2 the TMEM copies, set 3 the framebuffer set.
// Define MULTISAMPLED before including for the programs that draw into multisampled targets, and
// NO_PUSH_CONSTANTS for the layout without push constants. The records mirror the renderer's
// C++ records byte for byte (scalar layout).

#ifndef NO_PUSH_CONSTANTS
layout(push_constant, scalar) uniform RasterConstants {
    uint renderIndex;
    vec2 halfPixelOffset;
} gConstants;
#endif

// The draw's constant colours, 128 bytes.
struct RDPParams {
    vec4 primColor;
    vec2 primLOD;
    vec2 primDepth;
    vec4 envColor;
    vec4 fogColor;
    vec4 blendColor;
    // Arrays rather than vectors: keyScale would straddle a 16-byte boundary.
    float keyCenter[3];
    float keyScale[3];
    int convertK[6];
};

// One RDP tile, 64 bytes.
struct RDPTile {
    uint fmt;
    uint siz;
    uint stride;
    uint address;
    uint palette;
    uint masks;
    uint maskt;
    float shifts;
    float shiftt;
    float uls;
    float ult;
    float lrs;
    float lrt;
    uint cms;
    uint cmt;
    uint nativeSampler;
};

// One tile as the GPU samples it, 52 bytes.
struct GPUTile {
    vec2 ulScale;
    vec2 tcScale;
    uvec2 texelShift;
    uvec2 texelMask;
    uint textureIndex;
    vec3 textureDimensions;
    uint flags;
};

// Where a draw's records are, 20 bytes.
struct RenderIndices {
    uint instanceIndex;
    uint faceIndicesStart;
    uint rdpTileIndex;
    uint rdpTileCount;
    uint highlightColor;
};

// The words of a draw's shader description, 20 bytes.
struct RenderParams {
    uint ccL;
    uint ccH;
    uint omL;
    uint omH;
    uint flags;
};

layout(set = 0, binding = 1, scalar) uniform FrParams {
    uint frameCount;
    uint viewUbershaders;
    float ditherNoiseStrength;
    uint drawRecordCount;
    uint tileRecordCount;
} gFrameParams;
layout(set = 0, binding = 2, scalar) readonly buffer InstanceRDPParams { RDPParams values[]; } instanceRDPParams;
layout(set = 0, binding = 3, scalar) readonly buffer RDPTiles { RDPTile values[]; } RDPTiles_;
layout(set = 0, binding = 4, scalar) readonly buffer GPUTiles { GPUTile values[]; } GPUTiles_;
layout(set = 0, binding = 5, scalar) readonly buffer InstanceRenderIndices { RenderIndices values[]; } instanceRenderIndices;
layout(set = 0, binding = 6, scalar) readonly buffer DynamicRenderParams { RenderParams values[]; } DynamicRenderParams_;
layout(set = 0, binding = 7) uniform sampler gLinearWrapWrapSampler;
layout(set = 0, binding = 8) uniform sampler gLinearWrapMirrorSampler;
layout(set = 0, binding = 9) uniform sampler gLinearWrapClampSampler;
layout(set = 0, binding = 10) uniform sampler gLinearMirrorWrapSampler;
layout(set = 0, binding = 11) uniform sampler gLinearMirrorMirrorSampler;
layout(set = 0, binding = 12) uniform sampler gLinearMirrorClampSampler;
layout(set = 0, binding = 13) uniform sampler gLinearClampWrapSampler;
layout(set = 0, binding = 14) uniform sampler gLinearClampMirrorSampler;
layout(set = 0, binding = 15) uniform sampler gLinearClampClampSampler;
layout(set = 0, binding = 16) uniform sampler gNearestWrapWrapSampler;
layout(set = 0, binding = 17) uniform sampler gNearestWrapMirrorSampler;
layout(set = 0, binding = 18) uniform sampler gNearestWrapClampSampler;
layout(set = 0, binding = 19) uniform sampler gNearestMirrorWrapSampler;
layout(set = 0, binding = 20) uniform sampler gNearestMirrorMirrorSampler;
layout(set = 0, binding = 21) uniform sampler gNearestMirrorClampSampler;
layout(set = 0, binding = 22) uniform sampler gNearestClampWrapSampler;
layout(set = 0, binding = 23) uniform sampler gNearestClampMirrorSampler;
layout(set = 0, binding = 24) uniform sampler gNearestClampClampSampler;

layout(set = 1, binding = 0) uniform texture2D gTextures[8192];
layout(set = 2, binding = 0) uniform utexture1D gTMEM[8192];

// The framebuffer being drawn, 20 bytes: native resolution, scale to target pixels, misalignment.
layout(set = 3, binding = 0, scalar) uniform FbParams {
    vec2 resolution;
    vec2 resolutionScale;
    float horizontalMisalignment;
} gFramebufferParams;
layout(set = 3, binding = 1) uniform texture2D gBackgroundColor;
#ifdef MULTISAMPLED
layout(set = 3, binding = 2) uniform texture2DMS gBackgroundDepth;
#else
layout(set = 3, binding = 2) uniform texture2D gBackgroundDepth;
#endif

// The draw's render index: from the push constants where the layout has them.
uint rasterRenderIndex() {
#ifdef NO_PUSH_CONSTANTS
    return 0u;
#else
    return gConstants.renderIndex;
#endif
}

// The draw's index into the per-draw records, kept inside both record buffers: whatever a list
// made of the indices, the GPU never reads outside a buffer.
uint rasterInstanceIndex(uint renderIndex) {
    return min(instanceRenderIndices.values[renderIndex].instanceIndex, max(gFrameParams.drawRecordCount, 1u) - 1u);
}

// The draw's shader description as its records hold it.
RenderParams rasterDynamicParams(uint renderIndex) { return DynamicRenderParams_.values[rasterInstanceIndex(renderIndex)]; }

RDPParams rasterRDPParams(uint renderIndex) { return instanceRDPParams.values[rasterInstanceIndex(renderIndex)]; }

// Whether a tile index lies inside both tile buffers.
bool rasterTileInside(uint index) { return index < gFrameParams.tileRecordCount; }
