#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"
#include "fb_changes_draw.glsl"

// The change's pixel image holds depths; the colour goes to the depth target's dummy attachment.
void main() {
    vec4 value = changePixel();
    gl_FragDepth = value.r;
    resultColor = vec4(value.r, value.r, value.r, 1.0);
}
