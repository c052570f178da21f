// The raster vertex programs. FLAT: colours not interpolated; SPEC_CONSTANTS: the draw's words
// come from specialization constants instead of the draw's records.
#include "raster.glsl"
#ifdef SPEC_CONSTANTS
#include "raster_spec_constants.glsl"
#endif

#ifdef FLAT
#define COLOR_INTERPOLATION flat
#else
#define COLOR_INTERPOLATION
#endif

layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec2 inTexcoord;
layout(location = 2) in vec4 inColor;

layout(location = 0) COLOR_INTERPOLATION out vec4 outColor;
layout(location = 1) out vec2 outTexcoord;

void main() {
    uint renderIndex = rasterRenderIndex();
#ifdef SPEC_CONSTANTS
    uint flags = rpFlagsValue;
#else
    uint flags = DynamicRenderParams_.words[renderIndex * 5u];
#endif
    uint drawWord = rasterDrawWord(renderIndex);
    vec2 offset = gConstants.halfPixelOffset * inPosition.w;
    gl_Position = vec4(inPosition.xy + offset, inPosition.zw);
    outColor = inColor;
    if ((flags & 0x1u) != 0u) {
        outColor.a = 1.0;
    }
    outTexcoord = inTexcoord + vec2(float(drawWord & 0u));
}
