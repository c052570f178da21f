#version 450
#extension GL_EXT_nonuniform_qualifier : require
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 64) in;

layout(push_constant) uniform Constants {
    uint base;
    uint textureIndex;
} constants;

layout(set = 0, binding = 0) buffer Output {
    uint values[];
} outputBuffer;

// The renderer's boundless texture table; only its size is read.
layout(set = 0, binding = 1) uniform texture2D textures[];

void main() {
    const uint index = gl_GlobalInvocationID.x;
    outputBuffer.values[index] = constants.base + index;
    if (constants.textureIndex != 0xFFFFFFFFu) {
        outputBuffer.values[index] += uint(textureSize(textures[nonuniformEXT(constants.textureIndex)], 0).x);
    }
}
