// The vertex depth test of a block of RSP triangles, one invocation per block. The tested vertex
// is hidden when the depth stored under it is at or in front of its own; then every index of the
// block becomes the tested vertex, so that its triangles collapse to a point and draw nothing.
// Otherwise the block's indices are copied as they are. MULTISAMPLED: the depth target has
// several samples, of which the first is read.
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

layout(push_constant, scalar) uniform RSPVertexTestZCB {
    vec2 resolutionScale;
    uint vertexIndex;
    uint srcIndexStart;
    uint dstIndexStart;
    uint indexCount;
} gConstants;

layout(set = 0, binding = 1, scalar) readonly buffer ScreenPos { vec4 values[]; } screenPos;
layout(set = 0, binding = 2, scalar) readonly buffer SrcFaceIndices { uint values[]; } srcFaceIndices;
layout(set = 0, binding = 3, scalar) buffer DstFaceIndices { uint values[]; } dstFaceIndices;
#ifdef MULTISAMPLED
layout(set = 1, binding = 2) uniform texture2DMS gBackgroundDepth;
ivec2 depthSize() { return textureSize(gBackgroundDepth); }
#else
layout(set = 1, binding = 2) uniform texture2D gBackgroundDepth;
ivec2 depthSize() { return textureSize(gBackgroundDepth, 0); }
#endif

void main() {
    vec4 position = screenPos.values[gConstants.vertexIndex];
    // A vertex off the target reads the nearest edge pixel.
    ivec2 pixel = clamp(ivec2(position.xy * gConstants.resolutionScale), ivec2(0), depthSize() - 1);
    float stored = texelFetch(gBackgroundDepth, pixel, 0).r;
    bool hidden = stored <= position.z;
    for (uint i = 0u; i < gConstants.indexCount; i++) {
        dstFaceIndices.values[gConstants.dstIndexStart + i] = hidden ? gConstants.vertexIndex : srcFaceIndices.values[gConstants.srcIndexStart + i];
    }
}
