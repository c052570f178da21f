// The raster pipelines' interface: push constants for both stages; set 0 the framebuffer
// renderer's common set, set 1 the textures, set 2 the TMEM copies, set 3 the framebuffer set.
// Define MULTISAMPLED before including for the programs that draw into multisampled targets, and
// NO_PUSH_CONSTANTS for the layout without push constants.

#ifndef NO_PUSH_CONSTANTS
layout(push_constant, scalar) uniform RasterConstants {
    uint renderIndex;
    vec2 halfPixelOffset;
} gConstants;
#endif

layout(set = 0, binding = 1, scalar) uniform FrParams {
    uvec4 frameWords;
} gFrameParams;
layout(set = 0, binding = 2, scalar) readonly buffer InstanceRDPParams { uint words[]; } instanceRDPParams;
layout(set = 0, binding = 3, scalar) readonly buffer RDPTiles { uint words[]; } RDPTiles_;
layout(set = 0, binding = 4, scalar) readonly buffer GPUTiles { uint words[]; } GPUTiles_;
layout(set = 0, binding = 5, scalar) readonly buffer InstanceRenderIndices { uint words[]; } instanceRenderIndices;
layout(set = 0, binding = 6, scalar) readonly buffer DynamicRenderParams { uint words[]; } DynamicRenderParams_;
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

layout(set = 3, binding = 0, scalar) uniform FbParams {
    uvec4 fbWords;
    uint fbFlags;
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

// Reads the per-draw records of a render index.
uint rasterDrawWord(uint renderIndex) {
    return instanceRenderIndices.words[renderIndex * 5u] ^ instanceRDPParams.words[renderIndex * 32u] ^ RDPTiles_.words[renderIndex * 16u] ^
           GPUTiles_.words[renderIndex * 13u] ^ DynamicRenderParams_.words[renderIndex * 5u] ^ gFrameParams.frameWords.x;
}

// Samples the draw's texture and TMEM and reads the framebuffer set.
vec4 rasterTexel(uint textureIndex, vec2 uv, ivec2 pixel) {
    vec4 texel = texture(sampler2D(gTextures[textureIndex], gLinearWrapWrapSampler), uv);
    texel += texture(sampler2D(gTextures[textureIndex], gNearestClampClampSampler), uv);
    uint tmem = texelFetch(gTMEM[textureIndex], int(pixel.x) & 4095, 0).r;
    vec4 background = texelFetch(gBackgroundColor, pixel, 0);
#ifdef MULTISAMPLED
    float depth = texelFetch(gBackgroundDepth, pixel, 0).r;
#else
    float depth = texelFetch(gBackgroundDepth, pixel, 0).r;
#endif
    return texel * 0.5 + background * float(tmem & 1u) + vec4(depth * float(gFramebufferParams.fbFlags & 1u));
}
