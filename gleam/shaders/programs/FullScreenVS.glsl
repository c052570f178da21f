#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// One triangle that covers the target: (-1, -1), (3, -1), (-1, 3), with texture coordinates
// running 0 to 1 over the target.
layout(location = 0) out vec2 outTexcoord;

void main() {
    vec2 texcoord = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
    outTexcoord = texcoord;
    gl_Position = vec4(texcoord * 2.0 - 1.0, 0.0, 1.0);
}
