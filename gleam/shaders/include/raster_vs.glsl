// The raster vertex programs. SPEC_CONSTANTS: the draw's words come from specialization
// constants instead of the draw's records. Every variant writes the colour twice, interpolated
// and flat; the pixel program reads the one its shading uses.
#include "raster.glsl"
#ifdef SPEC_CONSTANTS
#include "raster_spec_constants.glsl"
#endif

layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec2 inTexcoord;
layout(location = 2) in vec4 inColor;

layout(location = 0) out vec4 outSmoothColor;
layout(location = 1) out vec2 outTexcoord;
layout(location = 2) flat out vec4 outFlatColor;

const uint VS_FLAG_RECTANGLE = 1u << 0;

void main() {
#ifdef SPEC_CONSTANTS
    uint flags = rpFlagsValue;
#else
    uint flags = rasterDynamicParams(rasterRenderIndex()).flags;
#endif
    if ((flags & VS_FLAG_RECTANGLE) != 0u) {
        // A rectangle's six corners are in clip space with y pointing up, and its viewport is
        // the rectangle itself: the corners land on its edges, top row first.
        gl_Position = vec4(inPosition.x, -inPosition.y, inPosition.z, 1.0);
    } else {
        // Screen positions are in native pixels with the clip w in the fourth component. The
        // half-pixel offset is given for clip space with y pointing up (right and down by half a
        // pixel); here y points down, as the screen's rows do, so its y turns over.
        float w = inPosition.w;
        vec2 ndc = inPosition.xy / gFramebufferParams.resolution * 2.0 - 1.0;
        vec2 halfPixel = vec2(gConstants.halfPixelOffset.x, -gConstants.halfPixelOffset.y);
        gl_Position = vec4((ndc + halfPixel) * w, inPosition.z * w, w);
    }
    outSmoothColor = inColor;
    outFlatColor = inColor;
    outTexcoord = inTexcoord;
}
