// Decodes an upload of native pixels into a change: its colour or depth image and its mask of
// pixels to draw. With COUNT_CHANGES only pixels that differ from the previous upload are
// marked and counted; otherwise every pixel is.
#include "native_pixels.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant, scalar) uniform FbCommonCB {
    uvec2 offset;
    uvec2 resolution;
    uint fmt;
    uint siz;
    uint ditherPattern;
    uint ditherRandomSeed;
    uint usesHDR;
} gConstants;

layout(set = 0, binding = 1) uniform utextureBuffer gNewInput;
#ifdef COUNT_CHANGES
layout(set = 0, binding = 2) uniform utextureBuffer gCurInput;
#endif
layout(set = 0, binding = 3, scalar) buffer OutputCount { uint count; } gOutputCount;
layout(set = 1, binding = 0) writeonly uniform image2D gOutputChangeColor;
layout(set = 1, binding = 1) writeonly uniform image2D gOutputChangeDepth;
layout(set = 1, binding = 2) writeonly uniform uimage2D gOutputChangeBoolean;

void main() {
    uvec2 pixel = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(pixel, gConstants.resolution))) {
        return;
    }
    uvec2 source = gConstants.offset + pixel;
    uint siz = gConstants.siz;
    uint width = gConstants.resolution.x + gConstants.offset.x;
    if (!nativePixelStored(source.x, width, siz)) {
        // No byte holds it: it is neither read nor drawn.
        imageStore(gOutputChangeBoolean, ivec2(pixel), uvec4(0u));
        return;
    }
    int index = nativeElement(source.x, source.y, width, siz);
    uint newPixel = nativePixel(texelFetch(gNewInput, index).r, source.x, siz);
#ifdef COUNT_CHANGES
    uint curPixel = nativePixel(texelFetch(gCurInput, index).r, source.x, siz);
    bool draw = newPixel != curPixel;
    if (draw) {
        atomicAdd(gOutputCount.count, 1u);
    }
#else
    bool draw = true;
#endif
    if (gConstants.fmt == DepthFmt && siz == 2u) {
        imageStore(gOutputChangeDepth, ivec2(pixel), vec4(depthFromD16(newPixel)));
    } else {
        imageStore(gOutputChangeColor, ivec2(pixel), nativeToColor(newPixel, siz));
    }
    imageStore(gOutputChangeBoolean, ivec2(pixel), uvec4(draw ? 1u : 0u));
}
