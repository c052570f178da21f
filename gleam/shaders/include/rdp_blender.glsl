// The RDP's blender: per cycle P * a + M * (b + 1) >> 5 with 5-bit factors, inputs P and M the
// combined colour (or the first cycle's blend), memory, blend and fog colours; A the pixel, fog or
// shade alpha or zero; B one minus A, memory alpha, one or zero. Without FORCE_BL the last cycle
// of a fully covered pixel passes P through. The memory colour is not readable here: a cycle
// that mixes with memory leaves that mix to the blend unit through the dual-source factor
// (result = colour × factor + target × (1 − factor)), which uses the exact factor, not the 5-bit
// one. Two-cycle blends against memory in both cycles use the approximations of flags bits 5-6:
// cycle 0's P with the product of both cycles' alphas as the factor.

struct RdpBlendResult {
    ivec3 color;
    float factor; // 1: the colour replaces the target; 0: the target is kept
};

ivec3 rdpBlenderColor(uint sel, ivec3 combined, ivec3 blendColor, ivec3 fogColor) {
    return sel == 0u ? combined : sel == 2u ? blendColor : fogColor;
}

int rdpBlenderAlpha(uint sel, int pixelAlpha, int fogAlpha, int shadeAlpha) {
    return sel == 0u ? pixelAlpha : sel == 1u ? fogAlpha : sel == 2u ? shadeAlpha : 0;
}

// The B factor as 5 bits; memory alpha reads as full (covered pixels).
int rdpBlenderB(uint sel, int a) { return sel == 0u ? ((~a & 0xFF) >> 3) : sel == 3u ? 0 : 31; }

// One cycle of the blender. cycle 0 reads bits 30, 26, 22, 18; cycle 1 bits 28, 24, 20, 16.
RdpBlendResult rdpBlenderCycle(uint omL, uint cycle, bool blend, ivec3 combined, int pixelAlpha, int shadeAlpha, ivec4 blendColor, ivec4 fogColor) {
    uint base = cycle == 0u ? 18u : 16u;
    uint P = (omL >> (base + 12u)) & 3u;
    uint A = (omL >> (base + 8u)) & 3u;
    uint M = (omL >> (base + 4u)) & 3u;
    uint B = (omL >> base) & 3u;
    RdpBlendResult result;
    if (!blend) {
        result.color = rdpBlenderColor(P, combined, blendColor.rgb, fogColor.rgb);
        result.factor = P == 1u ? 0.0 : 1.0;
        return result;
    }
    int a = rdpBlenderAlpha(A, pixelAlpha, fogColor.a, shadeAlpha);
    // Memory under a zero weight (P with A zero, M with B zero) is not read: at most 1/32 of it
    // would reach the result. The pipelines of such modes do not blend, so the factor must be 1
    // here for the uber pipeline, which always blends, to draw what they draw.
    bool readsP = P == 1u && A != 3u;
    bool readsM = M == 1u && B != 3u;
    if (!readsP && !readsM) {
        ivec3 p = P == 1u ? ivec3(0) : rdpBlenderColor(P, combined, blendColor.rgb, fogColor.rgb);
        ivec3 m = M == 1u ? ivec3(0) : rdpBlenderColor(M, combined, blendColor.rgb, fogColor.rgb);
        result.color = clamp((p * (a >> 3) + m * (rdpBlenderB(B, a) + 1)) >> 5, 0, 255);
        result.factor = 1.0;
    } else if (P == 1u && M == 1u) {
        result.color = ivec3(0);
        result.factor = 0.0;
    } else if (M == 1u) {
        result.color = rdpBlenderColor(P, combined, blendColor.rgb, fogColor.rgb);
        // Exact for B = 1 - A; other B inputs against memory are approximated the same way.
        result.factor = float(a) / 255.0;
    } else {
        // Memory in P: the target is weighted by A and M by B.
        result.color = rdpBlenderColor(M, combined, blendColor.rgb, fogColor.rgb);
        result.factor = 1.0 - float(a) / 255.0;
    }
    return result;
}

// Both cycles: cycleType 0 or 1; approximation from flags bits 5-6.
RdpBlendResult rdpBlender(uint omL, uint cycleType, uint approximation, ivec3 combined, int pixelAlpha, int shadeAlpha, ivec4 blendColor, ivec4 fogColor) {
    bool force = (omL & (1u << 14)) != 0u;
    if (cycleType != 1u) {
        return rdpBlenderCycle(omL, 0u, force, combined, pixelAlpha, shadeAlpha, blendColor, fogColor);
    }
    if (approximation != 0u) {
        uint P0 = (omL >> 30) & 3u;
        int a0 = rdpBlenderAlpha((omL >> 26) & 3u, pixelAlpha, fogColor.a, shadeAlpha);
        int a1 = rdpBlenderAlpha((omL >> 24) & 3u, pixelAlpha, fogColor.a, shadeAlpha);
        RdpBlendResult result;
        result.color = rdpBlenderColor(P0, combined, blendColor.rgb, fogColor.rgb);
        result.factor = (float(a0) / 255.0) * (float(a1) / 255.0);
        return result;
    }
    RdpBlendResult first = rdpBlenderCycle(omL, 0u, true, combined, pixelAlpha, shadeAlpha, blendColor, fogColor);
    // A second cycle that passes its P through unblended, P being the first cycle's blend, gives
    // that blend as it is: its mix with memory included.
    if (!force && ((omL >> 28) & 3u) == 0u) {
        return first;
    }
    return rdpBlenderCycle(omL, 1u, force, first.color, pixelAlpha, shadeAlpha, blendColor, fogColor);
}

// Alpha compare (other mode L bit 0): against the blend colour's alpha, or a random threshold
// when alpha dither (bit 1) is on. False when the pixel is dropped.
bool rdpAlphaCompare(uint omL, int alpha, int blendAlpha, int randomThreshold) {
    if ((omL & 1u) == 0u) {
        return true;
    }
    int threshold = (omL & 2u) != 0u ? randomThreshold : blendAlpha;
    return alpha >= threshold;
}

// The pixel's alpha after coverage: alpha from coverage (L bit 13) is full inside a primitive,
// coverage times alpha (bit 12 with 13) keeps the alpha.
int rdpCoverageAlpha(uint omL, int alpha) { return ((omL & (1u << 13)) != 0u && (omL & (1u << 12)) == 0u) ? 255 : alpha; }

// Whether the pixel is written after coverage: coverage times alpha (L bit 12) leaves a pixel
// inside a primitive (full coverage, eight eighths) with alpha >> 5 eighths, and with anti-aliasing
// (bit 3) a pixel left without coverage is not written: the texels of a texture edge whose alpha
// is below 32.
bool rdpCoverageKept(uint omL, int alpha) { return (omL & ((1u << 3) | (1u << 12))) != ((1u << 3) | (1u << 12)) || alpha >= 32; }
