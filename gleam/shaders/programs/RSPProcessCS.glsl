#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// Transforms, lights, fogs and projects the vertices [vertexStart, vertexStart + vertexCount)
// into screen positions, texture coordinates and colours. Matrices are row-major with points
// as row vectors on the left: loaded as GLSL matrices they are transposed, so p × M is M * p
// here and the column product M · d is d * M.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant, scalar) uniform RSPProcessCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
} gConstants;

struct RSPViewport {
    vec3 scale;
    vec3 translate;
};

struct RSPFog {
    float mul;
    float offset;
};

struct RSPLight {
    vec3 posDir;
    vec3 col;
    vec3 colc;
    float kc;
    float kl;
    float kq;
};

struct RSPLookAt {
    vec3 x;
    vec3 y;
};

layout(set = 0, binding = 1) uniform itextureBuffer srcPos;
layout(set = 0, binding = 2) uniform itextureBuffer srcVel;
layout(set = 0, binding = 3) uniform textureBuffer srcTc;
layout(set = 0, binding = 4) uniform utextureBuffer srcCol;
layout(set = 0, binding = 5) uniform itextureBuffer srcNorm;
layout(set = 0, binding = 6) uniform utextureBuffer srcViewProjIndices;
layout(set = 0, binding = 7) uniform utextureBuffer srcWorldIndices;
layout(set = 0, binding = 8) uniform utextureBuffer srcFogIndices;
layout(set = 0, binding = 9) uniform utextureBuffer srcLightIndices;
layout(set = 0, binding = 10) uniform utextureBuffer srcLightCounts;
layout(set = 0, binding = 11) uniform utextureBuffer srcLookAtIndices;
layout(set = 0, binding = 12, scalar) readonly buffer RSPViewportVector { RSPViewport values[]; } rspViewportVector;
layout(set = 0, binding = 13, scalar) readonly buffer RSPFogVector { RSPFog values[]; } rspFogVector;
layout(set = 0, binding = 14, scalar) readonly buffer RSPLightVector { RSPLight values[]; } rspLightVector;
layout(set = 0, binding = 15, scalar) readonly buffer RSPLookAtVector { RSPLookAt values[]; } rspLookAtVector;
layout(set = 0, binding = 16, scalar) readonly buffer ViewProjTransforms { mat4 values[]; } viewProjTransforms;
layout(set = 0, binding = 17, scalar) readonly buffer WorldTransforms { mat4 values[]; } worldTransforms;
layout(set = 0, binding = 18, scalar) buffer DstPos { vec4 values[]; } dstPos;
layout(set = 0, binding = 19, scalar) buffer DstTc { vec2 values[]; } dstTc;
layout(set = 0, binding = 20, scalar) buffer DstCol { vec4 values[]; } dstCol;

const float PI = 3.14159265358979;

vec3 normalizedOrZero(vec3 v) {
    float length2 = dot(v, v);
    return length2 > 0.0 ? v * inversesqrt(length2) : v;
}

void main() {
    uint index = gl_GlobalInvocationID.x;
    if (index >= gConstants.vertexCount) {
        return;
    }
    uint v = gConstants.vertexStart + index;
    vec3 P = vec3(texelFetch(srcPos, int(v * 3u)).r, texelFetch(srcPos, int(v * 3u + 1u)).r, texelFetch(srcPos, int(v * 3u + 2u)).r);
    vec3 V = vec3(texelFetch(srcVel, int(v * 3u)).r, texelFetch(srcVel, int(v * 3u + 1u)).r, texelFetch(srcVel, int(v * 3u + 2u)).r);
    vec2 T = vec2(texelFetch(srcTc, int(v * 2u)).r, texelFetch(srcTc, int(v * 2u + 1u)).r);
    vec4 C = vec4(texelFetch(srcCol, int(v * 4u)).r, texelFetch(srcCol, int(v * 4u + 1u)).r, texelFetch(srcCol, int(v * 4u + 2u)).r,
                  texelFetch(srcCol, int(v * 4u + 3u)).r) / 255.0;
    vec3 N = vec3(texelFetch(srcNorm, int(v * 4u)).r, texelFetch(srcNorm, int(v * 4u + 1u)).r, texelFetch(srcNorm, int(v * 4u + 2u)).r) / 127.0;
    uint viewProjIndex = texelFetch(srcViewProjIndices, int(v)).r;
    uint worldIndex = texelFetch(srcWorldIndices, int(v)).r;
    uint fogIndex = texelFetch(srcFogIndices, int(v)).r;
    uint lightIndex = texelFetch(srcLightIndices, int(v)).r;
    uint lightCount = texelFetch(srcLightCounts, int(v)).r;
    uint lookAtIndex = texelFetch(srcLookAtIndices, int(v)).r;

    mat4 VP = viewProjTransforms.values[viewProjIndex];
    mat4 W = worldTransforms.values[worldIndex];
    vec3 Q = P - V * (1.0 - gConstants.curFrameWeight);
    vec4 clip = VP * (W * vec4(Q, 1.0));
    // A vertex on the eye plane is projected as if it were just in front of it; the fog uses
    // the same guarded w.
    float w = clip.w == 0.0 ? 0.000001 : clip.w;

    float alpha = C.a;
    if (fogIndex != 0u) {
        RSPFog fog = rspFogVector.values[fogIndex - 1u];
        alpha = clamp((max(clip.z, 0.0) / w * fog.mul + fog.offset) / 255.0, 0.0, 1.0);
    }

    vec2 texcoord = T;
    if ((lookAtIndex & 1u) != 0u) {
        RSPLookAt lookAt = rspLookAtVector.values[lookAtIndex >> 2];
        vec3 X = normalizedOrZero((vec4(lookAt.x, 0.0) * W).xyz);
        vec3 Y = normalizedOrZero((vec4(lookAt.y, 0.0) * W).xyz);
        vec2 d = clamp(vec2(dot(N, X), dot(N, Y)), -1.0, 1.0);
        vec2 g = (lookAtIndex & 2u) != 0u ? acos(-d) * 1024.0 / PI : (d + 1.0) * 512.0;
        texcoord = T / 65536.0 * g;
    }

    vec3 rgb = C.rgb;
    if (lightCount != 0u) {
        uint ambient = lightIndex + lightCount - 1u;
        vec3 S = rspLightVector.values[ambient].col;
        for (uint l = lightIndex; l < ambient; l++) {
            RSPLight light = rspLightVector.values[l];
            if (light.kc == 0.0) {
                // Light sets with no directional light hold a black one with no direction: its
                // term is 0 (a zero vector normalised is NaN, and max(NaN, 0) is not 0 everywhere).
                vec3 direction = normalizedOrZero((vec4(light.posDir, 0.0) * W).xyz);
                S += light.col * max(dot(N, direction), 0.0);
            } else {
                vec3 Pw = (W * vec4(P, 1.0)).xyz;
                vec3 D = light.posDir - Pw;
                float dist = sqrt(D.x * D.x + D.y * D.y + 2.0 * D.z * D.z);
                vec3 Dn = dist > 0.0 ? D / dist : D;
                float intensity = clamp(dot(N, (vec4(Dn, 0.0) * W).xyz) * 4.0, 0.0, 1.0);
                float attenuation = 0.5 + light.kc / 16.0 + light.kl * dist / 32768.0 + light.kq * dist * dist / 524288.0;
                float inverse = 1.0 / attenuation;
                const float period = 1.0000009536743164;
                // Floating remainder with the sign of the dividend.
                float factor = inverse - period * trunc(inverse / period);
                S += light.col * intensity * factor;
            }
        }
        rgb = min(S, vec3(1.0));
    }

    RSPViewport viewport = rspViewportVector.values[viewProjIndex];
    vec3 screen = vec3(clip.x / w, clip.y / -w, clip.z / w) * viewport.scale + viewport.translate;
    dstPos.values[v] = vec4(screen, w);
    dstTc.values[v] = texcoord;
    dstCol.values[v] = vec4(rgb, alpha);
}
