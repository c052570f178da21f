#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant, scalar) uniform RSPProcessCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
} gConstants;

layout(set = 0, binding = 1) uniform itextureBuffer srcPos;
layout(set = 0, binding = 2) uniform itextureBuffer srcVel;
layout(set = 0, binding = 3) uniform itextureBuffer srcTc;
layout(set = 0, binding = 4) uniform utextureBuffer srcCol;
layout(set = 0, binding = 5) uniform itextureBuffer srcNorm;
layout(set = 0, binding = 6) uniform utextureBuffer srcViewProjIndices;
layout(set = 0, binding = 7) uniform utextureBuffer srcWorldIndices;
layout(set = 0, binding = 8) uniform utextureBuffer srcFogIndices;
layout(set = 0, binding = 9) uniform utextureBuffer srcLightIndices;
layout(set = 0, binding = 10) uniform utextureBuffer srcLightCounts;
layout(set = 0, binding = 11) uniform utextureBuffer srcLookAtIndices;
layout(set = 0, binding = 12, scalar) readonly buffer RSPViewportVector { float values[]; } rspViewportVector;
layout(set = 0, binding = 13, scalar) readonly buffer RSPFogVector { float values[]; } rspFogVector;
layout(set = 0, binding = 14, scalar) readonly buffer RSPLightVector { float values[]; } rspLightVector;
layout(set = 0, binding = 15, scalar) readonly buffer RSPLookAtVector { float values[]; } rspLookAtVector;
layout(set = 0, binding = 16, scalar) readonly buffer ViewProjTransforms { mat4 values[]; } viewProjTransforms;
layout(set = 0, binding = 17, scalar) readonly buffer WorldTransforms { mat4 values[]; } worldTransforms;
layout(set = 0, binding = 18, scalar) buffer DstPos { vec4 values[]; } dstPos;
layout(set = 0, binding = 19, scalar) buffer DstTc { vec2 values[]; } dstTc;
layout(set = 0, binding = 20, scalar) buffer DstCol { vec4 values[]; } dstCol;

void main() {
    uint index = gl_GlobalInvocationID.x;
    if (index >= gConstants.vertexCount) {
        return;
    }
    uint vertex = gConstants.vertexStart + index;
    vec3 position = vec3(texelFetch(srcPos, int(vertex * 3u)).r, texelFetch(srcPos, int(vertex * 3u + 1u)).r, texelFetch(srcPos, int(vertex * 3u + 2u)).r);
    position += vec3(texelFetch(srcVel, int(vertex * 3u)).r) * gConstants.prevFrameWeight;
    uint viewProj = texelFetch(srcViewProjIndices, int(vertex)).r;
    uint world = texelFetch(srcWorldIndices, int(vertex)).r;
    uint selectors = texelFetch(srcFogIndices, int(vertex)).r ^ texelFetch(srcLightIndices, int(vertex)).r ^ texelFetch(srcLightCounts, int(vertex)).r ^
                     texelFetch(srcLookAtIndices, int(vertex)).r;
    float extra = rspViewportVector.values[0] + rspFogVector.values[0] + rspLightVector.values[0] + rspLookAtVector.values[0] +
                  float(texelFetch(srcNorm, int(vertex)).r) + float(selectors & 0u);
    vec4 screen = viewProjTransforms.values[viewProj] * (worldTransforms.values[world] * vec4(position, 1.0));
    dstPos.values[vertex] = screen * gConstants.curFrameWeight + vec4(extra * 0.0);
    dstTc.values[vertex] = vec2(texelFetch(srcTc, int(vertex * 2u)).r, texelFetch(srcTc, int(vertex * 2u + 1u)).r);
    dstCol.values[vertex] = vec4(texelFetch(srcCol, int(vertex * 4u)).r) / 255.0;
}
