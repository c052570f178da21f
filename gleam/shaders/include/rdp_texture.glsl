// Texels of the RDP's tiles. A coordinate in texels becomes 10.5 fixed point after the tile's
// shift and upper-left corner; each axis is clamped, mirrored and masked as the RDP does; the texel
// is read from the decoded texture or from the raw TMEM bytes in the RDP's layout (odd rows with
// swapped 32-bit words, RGBA32 split into halves, palettes in the upper half). Every TMEM address
// wraps inside the 4096 bytes. Filters: point, the console's three-point and plain bilinear, all
// with 5-bit fractions, computed on integers.
// Needs raster.glsl.

const uint RDP_FILTER_POINT = 0u;
const uint RDP_FILTER_THREE_POINT = 1u;
const uint RDP_FILTER_BILINEAR = 2u;

// Flags of a GPU tile.
const uint GPU_TILE_FRAMEBUFFER = 4u;

int rdpAddressTexel(int coordinate, uint mode, uint maskExtent, int clampMax) {
    if ((mode & 2u) != 0u) {
        coordinate = clamp(coordinate, 0, max(clampMax, 0));
    }
    if (maskExtent != 0u) {
        if ((mode & 1u) != 0u && (uint(coordinate) & maskExtent) != 0u) {
            coordinate = ~coordinate;
        }
        coordinate = int(uint(coordinate) & (maskExtent - 1u));
    }
    return coordinate;
}

// The last texel of a clamping axis from its 10.2 bounds; inverted bounds clamp to texel 0.
int rdpClampMax(float ul, float lr) { return max(0, (int(lr) >> 2) - (int(ul) >> 2)); }

uint rdpTMEMByte(uint slot, uint index) { return texelFetch(gTMEM[slot], int(index & 4095u), 0).r & 0xFFu; }

ivec4 rdpRGBA16(uint v) {
    uvec3 c = uvec3(v >> 11, (v >> 6) & 31u, (v >> 1) & 31u);
    return ivec4(ivec3((c << 3) | (c >> 2)), (v & 1u) != 0u ? 255 : 0);
}

// The byte at offset o of a tile row; odd rows swap the 32-bit halves of each 64-bit word.
uint rdpTileByte(uint slot, RDPTile tile, uint o, uint highHalf, bool oddRow, uint mask) {
    uint a = tile.address + o;
    if (oddRow) {
        uint rowStart = tile.stride != 0u ? (o / tile.stride) * tile.stride : 0u;
        a = tile.address + rowStart + (((o - rowStart) >> 2) ^ 1u) * 4u + (o & 3u);
    }
    return rdpTMEMByte(slot, (a & mask) | highHalf);
}

// The texel at integer tile coordinates (already addressed) from raw TMEM; tlut is the other-mode
// H word's palette mode in place (0, 0x8000 RGBA16, 0xC000 IA16).
ivec4 rdpFetchTMEM(uint slot, RDPTile tile, int s, int t, uint tlut) {
    bool rgba32 = tile.fmt == 0u && tile.siz == 3u;
    uint shift = rgba32 ? 2u : min(tile.siz, 3u);
    uint mask = (rgba32 || tlut != 0u) ? 2047u : 4095u;
    bool oddRow = (uint(t) & 1u) != 0u;
    uint off = uint(t) * tile.stride + ((uint(s) << shift) >> 1);
    uint b0 = rdpTileByte(slot, tile, off, 0u, oddRow, mask);
    uint b1 = rdpTileByte(slot, tile, off + 1u, 0u, oddRow, mask);
    uint nibble = (s & 1) == 0 ? (b0 >> 4) : (b0 & 15u);
    if (tlut != 0u) {
        uint entry = tile.siz == 0u ? 2048u + tile.palette * 128u + nibble * 8u : 2048u + b0 * 8u;
        uint v = rdpTMEMByte(slot, entry) * 256u + rdpTMEMByte(slot, entry + 1u);
        if (tlut == 0x8000u) {
            return rdpRGBA16(v);
        }
        if (tlut == 0xC000u) {
            return ivec4(ivec3(int(v >> 8)), int(v & 255u));
        }
        return ivec4(0, 0, 0, 255);
    }
    uint fmt = tile.fmt;
    if (fmt == 1u) {
        return ivec4(0, 0, 0, 255);
    }
    switch (tile.siz) {
    case 0u: {
        if (fmt == 3u) {
            int i = int(nibble & 14u);
            int wide = (i << 4) | (i << 1) | (i >> 2);
            return ivec4(ivec3(wide), (nibble & 1u) != 0u ? 255 : 0);
        }
        int e = fmt == 2u ? int(tile.palette * 16u + nibble) & 255 : int(nibble) * 17;
        return ivec4(e);
    }
    case 1u:
        if (fmt == 3u) {
            return ivec4(ivec3(int(b0 >> 4) * 17), int(b0 & 15u) * 17);
        }
        return ivec4(int(b0));
    case 2u:
        if (fmt == 0u) {
            return rdpRGBA16(b0 * 256u + b1);
        }
        if (fmt == 3u) {
            return ivec4(ivec3(int(b0)), int(b1));
        }
        return ivec4(int(b0), int(b1), int(b0), int(b1));
    case 3u: {
        if (fmt == 0u) {
            return ivec4(int(b0), int(b1), int(rdpTileByte(slot, tile, off, 2048u, oddRow, mask)), int(rdpTileByte(slot, tile, off + 1u, 2048u, oddRow, mask)));
        }
        if ((s & 1) != 0) {
            return ivec4(int(b0), int(b1), int(b0), int(b1));
        }
        int b2 = int(rdpTileByte(slot, tile, off + 2u, 0u, oddRow, mask));
        int b3 = int(rdpTileByte(slot, tile, off + 3u, 0u, oddRow, mask));
        return ivec4(b2, b3, b2, b3);
    }
    }
    return ivec4(0, 0, 0, 255);
}

// The texel at integer tile coordinates from the decoded texture; the texture may be a scaled
// replacement or a framebuffer copy. Positions outside the texture repeat inside it.
ivec4 rdpFetchDecoded(GPUTile gpuTile, int s, int t) {
    ivec2 size = max(textureSize(gTextures[gpuTile.textureIndex], 0), ivec2(1));
    precise vec2 scaled = (vec2(s, t) + 0.5) * gpuTile.tcScale;
    ivec2 p = ivec2(floor(scaled));
    if ((gpuTile.flags & GPU_TILE_FRAMEBUFFER) != 0u) {
        p = ivec2((uvec2(p) + gpuTile.texelShift) & gpuTile.texelMask);
    }
    p = ((p % size) + size) % size;
    return ivec4(round(clamp(texelFetch(gTextures[gpuTile.textureIndex], p, 0), 0.0, 1.0) * 255.0));
}

ivec4 rdpFetchTexel(RDPTile tile, GPUTile gpuTile, bool rawTMEM, uint tlut, int s, int t) {
    int ss = rdpAddressTexel(s, tile.cms, tile.masks, rdpClampMax(tile.uls, tile.lrs));
    int tt = rdpAddressTexel(t, tile.cmt, tile.maskt, rdpClampMax(tile.ult, tile.lrt));
    if (rawTMEM) {
        return rdpFetchTMEM(gpuTile.textureIndex, tile, ss, tt, tlut);
    }
    return rdpFetchDecoded(gpuTile, ss, tt);
}

int rdpLerp5(int a, int b, int f) { return a + (((b - a) * f + 16) >> 5); }

// The hardware sampler of a tile whose addressing a native sampler reproduces (index 1 to 9 in
// the order wrap, mirror, clamp of S, then of T).
vec4 rdpSampleNative(GPUTile gpuTile, uint index, bool linear, vec2 uv) {
    uint slot = gpuTile.textureIndex;
    if (linear) {
        switch (index) {
        case 1u: return textureLod(sampler2D(gTextures[slot], gLinearWrapWrapSampler), uv, 0.0);
        case 2u: return textureLod(sampler2D(gTextures[slot], gLinearWrapMirrorSampler), uv, 0.0);
        case 3u: return textureLod(sampler2D(gTextures[slot], gLinearWrapClampSampler), uv, 0.0);
        case 4u: return textureLod(sampler2D(gTextures[slot], gLinearMirrorWrapSampler), uv, 0.0);
        case 5u: return textureLod(sampler2D(gTextures[slot], gLinearMirrorMirrorSampler), uv, 0.0);
        case 6u: return textureLod(sampler2D(gTextures[slot], gLinearMirrorClampSampler), uv, 0.0);
        case 7u: return textureLod(sampler2D(gTextures[slot], gLinearClampWrapSampler), uv, 0.0);
        case 8u: return textureLod(sampler2D(gTextures[slot], gLinearClampMirrorSampler), uv, 0.0);
        default: return textureLod(sampler2D(gTextures[slot], gLinearClampClampSampler), uv, 0.0);
        }
    }
    switch (index) {
    case 1u: return textureLod(sampler2D(gTextures[slot], gNearestWrapWrapSampler), uv, 0.0);
    case 2u: return textureLod(sampler2D(gTextures[slot], gNearestWrapMirrorSampler), uv, 0.0);
    case 3u: return textureLod(sampler2D(gTextures[slot], gNearestWrapClampSampler), uv, 0.0);
    case 4u: return textureLod(sampler2D(gTextures[slot], gNearestMirrorWrapSampler), uv, 0.0);
    case 5u: return textureLod(sampler2D(gTextures[slot], gNearestMirrorMirrorSampler), uv, 0.0);
    case 6u: return textureLod(sampler2D(gTextures[slot], gNearestMirrorClampSampler), uv, 0.0);
    case 7u: return textureLod(sampler2D(gTextures[slot], gNearestClampWrapSampler), uv, 0.0);
    case 8u: return textureLod(sampler2D(gTextures[slot], gNearestClampMirrorSampler), uv, 0.0);
    default: return textureLod(sampler2D(gTextures[slot], gNearestClampClampSampler), uv, 0.0);
    }
}

// The texel coordinates of st (texels, before the tile's shift) in 10.5 after the tile's shift
// and upper-left corner. fineGrid: st may lie anywhere (a triangle's), not on 1/128 of a step (a
// rectangle's).
ivec2 rdpTileCoordinates(RDPTile tile, vec2 st, bool fineGrid) {
    // Non-finite coordinates (from degenerate geometry) read texel 0.
    // (A comparison is false for NaN.)
    st = mix(vec2(0.0), st, lessThan(abs(st), vec2(1.0e30)));
    st = clamp(st, vec2(-32768.0), vec2(32767.0));
    // S and T in the RDP's 10.5 fixed point. Interpolated values carry rounding errors, so they
    // are taken to the nearest step of a grid before the fraction is dropped: a value on a whole
    // step stays on it. A rectangle's values lie on 1/128 of a step (steps of 1/1024 texel per
    // pixel over quarter pixels), which is its grid. A triangle's may lie anywhere, and one just
    // below a whole step must stay below: each one's grid is the finest that still takes in the
    // device's interpolation errors at its size (some tens of units in the last place; 1/32768
    // texel up to 8 texels).
    // (The grid is 2 ^ (17 - e) per texel for S or T in [2 ^ e, 2 ^ (e + 1)), from 2 ^ 12 to 2 ^ 15,
    // built from the exponent bits.)
    ivec2 exponent = ((floatBitsToInt(max(abs(st), vec2(1.0))) >> 23) & 0xFF) - 127;
    vec2 grid = fineGrid ? intBitsToFloat((clamp(17 - exponent, ivec2(12), ivec2(15)) + 127) << 23) : vec2(4096.0);
    precise vec2 fine = round(st * grid);
    ivec2 fixedST = ivec2(floor(fine * (32.0 / grid)));
    // The shift moves the fixed-point value (a right shift drops bits, a left shift adds zero
    // fractions), then the tile's upper-left corner is taken off.
    return ivec2(floor(vec2(fixedST) * vec2(tile.shifts, tile.shiftt))) - ivec2(round(vec2(tile.uls, tile.ult) * 8.0));
}

// One tile sampled at st (texels, before the tile's shift). nativeSampler: 0 for manual
// addressing, else the sampler index. copyTexel: in copy mode, which of the texels along S from
// st's own the pixel writes (0 otherwise). fineGrid as in rdpTileCoordinates.
ivec4 rdpSampleTile(RDPTile tile, GPUTile gpuTile, vec2 st, uint filterMode, bool rawTMEM, uint tlut, uint nativeSampler, int copyTexel,
                    bool fineGrid) {
    ivec2 c = rdpTileCoordinates(tile, st, fineGrid);
    // The device's filter is not the RDP's (three-point triangles, 1/32 fractions): filtered taps
    // of textures at the RDP's own size are taken one by one below; only scaled replacements
    // filter with the sampler.
    bool scaled = any(notEqual(gpuTile.tcScale, vec2(1.0)));
    if (nativeSampler != 0u && !rawTMEM && (filterMode == RDP_FILTER_POINT || scaled)) {
        vec2 size = max(gpuTile.textureDimensions.xy, vec2(1.0));
        // Point sampling reads the centre of the texel the RDP picks; filtering puts the RDP's texel
        // origin on the sampler's texel centre.
        precise vec2 texel = filterMode == RDP_FILTER_POINT ? vec2((c >> 5) + ivec2(copyTexel, 0)) + 0.5 : vec2(c) / 32.0 + 0.5;
        precise vec2 uv = texel * gpuTile.tcScale / size;
        return ivec4(round(clamp(rdpSampleNative(gpuTile, nativeSampler, filterMode != RDP_FILTER_POINT, uv), 0.0, 1.0) * 255.0));
    }
    ivec2 i0 = c >> 5;
    if (filterMode == RDP_FILTER_POINT) {
        i0.x += copyTexel;
        return rdpFetchTexel(tile, gpuTile, rawTMEM, tlut, i0.x, i0.y);
    }
    ivec2 f = c & 31;
    // A clamping axis at or past its bounds samples the edge texel without a fraction.
    if ((tile.cms & 2u) != 0u && (i0.x < 0 || i0.x >= rdpClampMax(tile.uls, tile.lrs))) f.x = 0;
    if ((tile.cmt & 2u) != 0u && (i0.y < 0 || i0.y >= rdpClampMax(tile.ult, tile.lrt))) f.y = 0;
    ivec4 t00 = rdpFetchTexel(tile, gpuTile, rawTMEM, tlut, i0.x, i0.y);
    ivec4 t10 = rdpFetchTexel(tile, gpuTile, rawTMEM, tlut, i0.x + 1, i0.y);
    ivec4 t01 = rdpFetchTexel(tile, gpuTile, rawTMEM, tlut, i0.x, i0.y + 1);
    ivec4 t11 = rdpFetchTexel(tile, gpuTile, rawTMEM, tlut, i0.x + 1, i0.y + 1);
    ivec4 result;
    if (filterMode == RDP_FILTER_BILINEAR) {
        for (int k = 0; k < 4; k++) {
            result[k] = rdpLerp5(rdpLerp5(t00[k], t10[k], f.x), rdpLerp5(t01[k], t11[k], f.x), f.y);
        }
    } else if (f.x + f.y < 32) {
        result = t00 + (((t10 - t00) * f.x + (t01 - t00) * f.y + 16) >> 5);
    } else {
        result = t11 + (((t01 - t11) * (32 - f.x) + (t10 - t11) * (32 - f.y) + 16) >> 5);
    }
    return clamp(result, 0, 255);
}

// The bits a 4- or 8-bit texel without a palette has in texture memory, from its colour as
// rdpFetchTexel gives it.
uint rdpTexelBits(RDPTile tile, ivec4 texel) {
    uvec4 c = uvec4(clamp(texel, 0, 255));
    if (tile.siz == 1u) {
        return tile.fmt == 3u ? ((c.r / 17u) << 4) | (c.a / 17u) : c.r;
    }
    if (tile.fmt == 3u) {
        return ((c.r >> 4) & 14u) | (c.a != 0u ? 1u : 0u);
    }
    return tile.fmt == 2u ? c.r & 15u : c.r / 17u;
}

// The word copy mode writes into a 16-bit image from a 4- or 8-bit tile without a palette, at st
// (the four's first pixel's S and T): two bytes of texture memory from the byte of the four's
// first texel, the two after them for the four's pixels after the first (copyTexel 1 to 3). Each
// texel is addressed as the tile says.
uint rdpCopyBytePair(RDPTile tile, GPUTile gpuTile, vec2 st, bool rawTMEM, int copyTexel) {
    ivec2 i0 = rdpTileCoordinates(tile, st, false) >> 5;
    // Two 8-bit texels from the first, or four 4-bit ones from the even texel at or before it.
    bool eight = tile.siz == 1u;
    int count = eight ? 2 : 4;
    int first = (eight ? i0.x : i0.x & ~1) + (copyTexel == 0 ? 0 : count);
    uint bits = eight ? 8u : 4u;
    uint word = 0u;
    for (int k = 0; k < count; k++) {
        word = (word << bits) | rdpTexelBits(tile, rdpFetchTexel(tile, gpuTile, rawTMEM, 0u, first + k, i0.y));
    }
    return word;
}

// The console's level of detail from the texel step per pixel: the tile step from the first tile
// and the fraction (0 to 255).
ivec2 rdpLevelOfDetail(float texelsPerPixel, int maxLevel, float minLOD) {
    float step = abs(texelsPerPixel) < 1.0e30 ? min(abs(texelsPerPixel), 1023.0) : 0.0;
    int lod = int(floor(step * 32.0 + 1.0 / 64.0));
    lod = max(lod, int(floor(clamp(minLOD, 0.0, 1023.0) * 32.0)));
    bool magnify = lod < 32;
    int level = (lod >> 5) > 1 ? findMSB(lod >> 5) : 0;
    bool distant = (lod & 0x6000) != 0 || level >= maxLevel;
    int fraction = ((lod << 3) >> level) & 0xFF;
    if (distant) {
        fraction = 0xFF;
        level = maxLevel;
    } else if (magnify) {
        fraction = 0;
    }
    return ivec2(max(level, 0), fraction);
}
