#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// The menus: positions through the transform, colour and texture coordinate passed on. Vulkan
// clip space has Y pointing down.
layout(push_constant, scalar) uniform InterfaceConstants {
    mat4 transform;
    vec2 translation;
} gConstants;

layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 2) in vec2 inTexcoord;

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec2 outTexcoord;

void main() {
    gl_Position = gConstants.transform * vec4(inPosition + gConstants.translation, 0.0, 1.0);
    gl_Position.y = -gl_Position.y;
    outColor = inColor;
    outTexcoord = inTexcoord;
}
