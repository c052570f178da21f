// Draws the marked pixels of a change over the viewport the change covers; pixels the mask
// leaves out keep the target's contents.
layout(push_constant, scalar) uniform FbChangesDrawCommonCB {
    uvec2 Resolution;
} gConstants;

layout(set = 0, binding = 1) uniform texture2D gPixel;
layout(set = 0, binding = 2) uniform texture2D gPixelCopy;
layout(set = 0, binding = 3) uniform utexture2D gMask;

layout(location = 0) in vec2 inTexcoord;
layout(location = 0) out vec4 resultColor;

// The change's pixel under this fragment, or discards it when the mask leaves it out.
vec4 changePixel() {
    uvec2 size = max(gConstants.Resolution, uvec2(1u));
    ivec2 pixel = ivec2(min(uvec2(max(floor(inTexcoord * vec2(size)), vec2(0.0))), size - 1u));
    if (texelFetch(gMask, pixel, 0).r == 0u) {
        discard;
    }
    return texelFetch(gPixel, pixel, 0);
}
