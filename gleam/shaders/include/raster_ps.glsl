// The raster pixel programs. SPEC_CONSTANTS: the draw's words are specialization constants,
// else they come from the draw's records; FLAT: flat shading in a spec-constant program (the
// others choose by flags bit 3); MULTISAMPLED: multisampled targets. Output 0 is the colour,
// output 0 index 1 the dual-source blend factor.
//
// The RDP's pixel pipeline on integers where the console computes on integers: texels of the
// draw's tiles (LOD, filters, decoded or raw TMEM), the two-cycle combiner, coverage, alpha
// compare and the blender, with the memory colour mixed by the blend unit through the factor.
// Depth: the primitive depth as source; decals compare against the background depth.
#include "raster.glsl"
#include "rdp_texture.glsl"
#include "rdp_combiner.glsl"
#include "rdp_blender.glsl"
#include "rdp_noise.glsl"
#ifdef SPEC_CONSTANTS
#include "raster_spec_constants.glsl"
#endif

layout(location = 0) in vec4 inSmoothColor;
layout(location = 1) in vec2 inTexcoord;
#if !defined(SPEC_CONSTANTS) || defined(FLAT)
layout(location = 2) flat in vec4 inFlatColor;
#endif

layout(location = 0, index = 0) out vec4 resultColor;
layout(location = 0, index = 1) out vec4 resultBlend;


const uint FLAG_RECTANGLE = 1u << 0;
const uint FLAG_SMOOTH = 1u << 3;
const uint FLAG_LINEAR = 1u << 4;
const uint FLAG_RAW_TMEM = 1u << 8;
const uint FLAG_TEXTURE0 = 1u << 17;
const uint FLAG_TEXTURE1 = 1u << 18;
const uint FLAG_UPSCALE = 1u << 27;
const uint FLAG_SCALE_LOD = 1u << 28;

ivec4 sampleDrawTile(RenderIndices indices, uint level, vec2 st, uint filterMode, bool rawTMEM, uint tlut, uint nativeSampler, int copyTexel, bool copyMode,
                     bool fineGrid) {
    uint index = indices.rdpTileIndex + level;
    // A tile outside the tile buffers samples nothing.
    if (!rasterTileInside(index)) {
        return ivec4(0);
    }
    GPUTile gpuTile = GPUTiles_.values[index];
    // A tile the renderer found no texture for.
    if (gpuTile.textureIndex == 0xFFFFFFFFu) {
        return ivec4(0);
    }
    RDPTile tile = RDPTiles_.values[index];
    if (copyMode) {
        // Copy mode masks but never clamps: past the tile it reads on through texture memory
        // (the tile's texture holds what the copy reads).
        tile.cms &= ~2u;
        tile.cmt &= ~2u;
    }
    return rdpSampleTile(tile, gpuTile, st, filterMode, rawTMEM, tlut, nativeSampler, copyTexel, fineGrid);
}

// The 16-bit word of a copied texel as texture memory holds it, from its colour: a palette's
// entry or a 16-bit texel; for 4- and 8-bit texels without a palette, two bytes of texture
// memory (rdpCopyBytePair, from the four's S and T st). YUV texels, and those of replacement
// textures and framebuffer copies, keep their colour. Returned as the colour the word is in a
// 16-bit image.
ivec4 rdpCopyWord(RenderIndices indices, ivec4 texel, uint tlut, vec2 st, bool rawTMEM, int copyTexel) {
    uint index = indices.rdpTileIndex;
    if (indices.rdpTileCount == 0u || !rasterTileInside(index)) {
        return texel;
    }
    GPUTile gpuTile = GPUTiles_.values[index];
    if (gpuTile.textureIndex == 0xFFFFFFFFu || any(notEqual(gpuTile.tcScale, vec2(1.0))) || (gpuTile.flags & GPU_TILE_FRAMEBUFFER) != 0u) {
        return texel;
    }
    RDPTile tile = RDPTiles_.values[index];
    if (tlut == 0u && tile.siz <= 1u && tile.fmt != 1u) {
        // Copy mode never clamps.
        tile.cms &= ~2u;
        tile.cmt &= ~2u;
        return rdpRGBA16(rdpCopyBytePair(tile, gpuTile, st, rawTMEM, copyTexel));
    }
    uvec4 c = uvec4(clamp(texel, 0, 255));
    if (tlut == 0xC000u || (tlut == 0u && tile.siz == 2u && tile.fmt == 3u)) {
        // IA16: intensity and alpha are the word's bytes.
        return rdpRGBA16((c.r << 8) | c.a);
    }
    if (tlut == 0u && tile.siz == 2u && (tile.fmt == 2u || tile.fmt >= 4u)) {
        // CI16 and I16 (and formats 5-7, read as intensity) show the word's bytes in red and green.
        return rdpRGBA16((c.r << 8) | c.g);
    }
    return texel;
}

// The debugger's highlight of a draw: RGBA packed 8-8-8-8 with R in the top byte, 0 for none,
// mixed over the draw's colour by its alpha.
vec4 highlighted(vec4 color, uint highlight) {
    if (highlight == 0u) {
        return color;
    }
    vec4 h = vec4(uvec4(highlight >> 24, (highlight >> 16) & 0xFFu, (highlight >> 8) & 0xFFu, highlight & 0xFFu)) / 255.0;
    return vec4(mix(color.rgb, h.rgb, h.a), color.a);
}

void main() {
    uint renderIndex = rasterRenderIndex();
#ifdef SPEC_CONSTANTS
    uint ccL = rpColorCombinerL;
    uint ccH = rpColorCombinerH;
    uint omL = rpOtherModeL;
    uint omH = rpOtherModeH;
    uint flags = rpFlagsValue;
#else
    RenderParams params = rasterDynamicParams(renderIndex);
    uint ccL = params.ccL;
    uint ccH = params.ccH;
    uint omL = params.omL;
    uint omH = params.omH;
    uint flags = params.flags;
#endif
#if defined(SPEC_CONSTANTS) && defined(FLAT)
    vec4 shadeColor = inFlatColor;
#elif defined(SPEC_CONSTANTS)
    vec4 shadeColor = inSmoothColor;
#else
    vec4 shadeColor = (flags & FLAG_SMOOTH) != 0u ? inSmoothColor : inFlatColor;
#endif
    // Derivatives first, while every pixel of the quad runs.
    precise vec2 dstdx = dFdx(inTexcoord);
    precise vec2 dstdy = dFdy(inTexcoord);
    float depthSlope = abs(dFdx(gl_FragCoord.z)) + abs(dFdy(gl_FragCoord.z));

    RDPParams rdp = rasterRDPParams(renderIndex);
    RenderIndices indices = instanceRenderIndices.values[renderIndex];
    uint cycleType = (omH >> 20) & 3u;
    vec2 scale = max(gFramebufferParams.resolutionScale, vec2(1.0));
    uvec2 nativePixel = uvec2(floor(gl_FragCoord.xy / scale));

    // The RDP takes a pixel's texel from S and T at the pixel's upper-left corner. Triangles are
    // drawn half a pixel right of and below their place (the vertex program's offset), so their
    // pixel centres already sample the corners; rectangles that are not upscaled take them at the
    // corner of their native pixel, upscaled ones at the corner of the pixel drawn.
    precise vec2 offset = vec2(0.0);
    if ((flags & FLAG_RECTANGLE) != 0u) {
        offset = (flags & FLAG_UPSCALE) != 0u ? vec2(-0.5) : vec2(nativePixel) * scale - gl_FragCoord.xy;
    }
    precise vec2 st = inTexcoord + dstdx * offset.x + dstdy * offset.y;
    // Copy mode takes S and T once for four pixels in a row, at the first, and writes the four
    // texels along S from there: a rectangle's vertex colour carries its column (0 at the left
    // edge), the vertices its S and T with the step per four pixels spread over the four.
    int copyTexel = 0;
    if (cycleType == 2u && (flags & FLAG_RECTANGLE) != 0u) {
        copyTexel = int(floor(inSmoothColor.r)) & 3;
        st -= dstdx * float(copyTexel);
    }

    // Level of detail from the texel step per native pixel, or per target pixel with scale LOD.
    float lodScale = (flags & FLAG_SCALE_LOD) != 0u ? 1.0 : scale.x;
    float texelsPerPixel = max(max(abs(dstdx.x), abs(dstdx.y)), max(abs(dstdy.x), abs(dstdy.y))) * lodScale;
    int maxLevel = max(int(indices.rdpTileCount) - 1, 0);
    ivec2 lod = rdpLevelOfDetail(texelsPerPixel, maxLevel, rdp.primLOD.y);
    bool textureLOD = (omH & (1u << 16)) != 0u;

    ivec4 texel0 = ivec4(0);
    ivec4 texel1 = ivec4(0);
    bool rawTMEM = (flags & FLAG_RAW_TMEM) != 0u;
    if (indices.rdpTileCount > 0u) {
        bool copyMode = cycleType == 2u;
        uint filterMode = (copyMode || ((omH >> 12) & 3u) == 0u) ? RDP_FILTER_POINT : (flags & FLAG_LINEAR) != 0u ? RDP_FILTER_BILINEAR : RDP_FILTER_THREE_POINT;
        uint tlut = omH & 0xC000u;
        uint level0 = textureLOD ? uint(lod.x) : 0u;
        uint level1 = (textureLOD && lod.y == 0xFF && lod.x == maxLevel) ? level0 : level0 + 1u;
        level0 = min(level0, uint(maxLevel));
        level1 = min(level1, uint(maxLevel));
        // Copy mode addresses texels itself: the samplers would clamp.
        uint native0 = (textureLOD || copyMode) ? 0u : (flags >> 19) & 0xFu;
        uint native1 = textureLOD ? 0u : (flags >> 23) & 0xFu;
        // A rectangle's S and T lie on 1/128 of a 10.5 step; a triangle's may lie anywhere.
        bool triangle = (flags & FLAG_RECTANGLE) == 0u;
        if (copyMode || (flags & FLAG_TEXTURE0) != 0u) {
            texel0 = sampleDrawTile(indices, level0, st, filterMode, rawTMEM, tlut, native0, copyTexel, copyMode, triangle);
        }
        if (!copyMode && (flags & FLAG_TEXTURE1) != 0u) {
            texel1 = sampleDrawTile(indices, level1, st, filterMode, rawTMEM, tlut, native1, copyTexel, false, triangle);
        }
    }

    // Depth: the primitive's own, or the parameters' primitive depth.
    float depth = (omL & (1u << 2)) != 0u ? rdp.primDepth.x : gl_FragCoord.z;
    gl_FragDepth = clamp(depth, 0.0, 1.0);
    if (((omL >> 10) & 3u) == 3u && (omL & (1u << 4)) != 0u && cycleType < 2u) {
#ifdef MULTISAMPLED
        float background = texelFetch(gBackgroundDepth, ivec2(gl_FragCoord.xy), gl_SampleID).r;
#else
        float background = texelFetch(gBackgroundDepth, ivec2(gl_FragCoord.xy), 0).r;
#endif
        if (abs(depth - background) > 1.0 / 65536.0 + depthSlope) {
            discard;
        }
    }

    if (cycleType == 3u) {
        // Fill mode: the recorder gave every vertex the fill colour.
        resultColor = highlighted(shadeColor, indices.highlightColor);
        resultBlend = vec4(1.0);
        return;
    }
    int noise = rdpNoise8(nativePixel, gFrameParams.frameCount, 0u);
    if (cycleType == 2u) {
        // Copy mode writes the texel; alpha compare drops texels without alpha.
        if ((omL & 1u) != 0u && texel0.a == 0) {
            discard;
        }
        // Into a 16-bit image (the rectangle's green) texels go as the words texture memory holds.
        if ((flags & FLAG_RECTANGLE) != 0u && inSmoothColor.g > 0.5) {
            texel0 = rdpCopyWord(indices, texel0, omH & 0xC000u, st, rawTMEM, copyTexel);
        }
        resultColor = highlighted(vec4(texel0) / 255.0, indices.highlightColor);
        resultBlend = vec4(1.0);
        return;
    }

    RdpCombinerInputs inputs;
    inputs.combined = ivec4(0);
    inputs.texel0 = texel0;
    inputs.texel1 = texel1;
    inputs.prim = rdpUnorm8(rdp.primColor);
    inputs.shade = rdpShade8(shadeColor);
    inputs.env = rdpUnorm8(rdp.envColor);
    inputs.keyCenter = rdpUnorm8(vec4(rdp.keyCenter[0], rdp.keyCenter[1], rdp.keyCenter[2], 0.0)).rgb;
    inputs.keyScale = rdpUnorm8(vec4(rdp.keyScale[0], rdp.keyScale[1], rdp.keyScale[2], 0.0)).rgb;
    inputs.lodFraction = lod.y;
    inputs.primLODFraction = rdpUnorm8(vec4(rdp.primLOD.x)).x;
    inputs.noise = noise;
    inputs.k4 = rdp.convertK[4];
    inputs.k5 = rdp.convertK[5];
    ivec4 combined = rdpCombiner(ccL, ccH, cycleType, inputs);

    if (!rdpCoverageKept(omL, combined.a)) {
        discard;
    }
    int pixelAlpha = rdpCoverageAlpha(omL, combined.a);
    ivec4 blendColor = rdpUnorm8(rdp.blendColor);
    if (!rdpAlphaCompare(omL, pixelAlpha, blendColor.a, noise)) {
        discard;
    }
    uint approximation = (flags >> 5) & 3u;
    RdpBlendResult blended = rdpBlender(omL, cycleType, approximation, combined.rgb, pixelAlpha, inputs.shade.a, blendColor, rdpUnorm8(rdp.fogColor));
    resultColor = highlighted(vec4(vec3(blended.color), float(pixelAlpha)) / 255.0, indices.highlightColor);
    resultBlend = vec4(blended.factor);
}
