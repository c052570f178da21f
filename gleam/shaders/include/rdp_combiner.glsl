// The RDP's colour combiner on integers: (A - B) * C + D per channel, each cycle computed as
// ((A - B) * C + D * 256 + 128) >> 8, kept in 9 bits and clamped to 0..255, with 1.0 as 256. The
// set-combine words hold two cycles: L is the first command word, H the second. One-cycle mode
// reads the second cycle's fields, as the console does; in two-cycle mode the second cycle sees
// the texels of the next tile as TEXEL0.

struct RdpCombinerInputs {
    ivec4 combined;
    ivec4 texel0;
    ivec4 texel1;
    ivec4 prim;
    ivec4 shade;
    ivec4 env;
    ivec3 keyCenter;
    ivec3 keyScale;
    int lodFraction;
    int primLODFraction;
    int noise;
    int k4;
    int k5;
};

// The sum keeps 9 bits: 0x100-0x17F has overflowed and is 255, 0x180-0x1FF is negative and 0.
int rdpCombine(int a, int b, int c, int d) {
    int sum = (((a - b) * c + d * 256 + 128) >> 8) & 0x1FF;
    return sum >= 0x180 ? 0 : min(sum, 255);
}

ivec3 rdpCombinerColor(uint slot, uint raw, RdpCombinerInputs inputs) {
    switch (raw) {
    case 0u: return inputs.combined.rgb;
    case 1u: return inputs.texel0.rgb;
    case 2u: return inputs.texel1.rgb;
    case 3u: return inputs.prim.rgb;
    case 4u: return inputs.shade.rgb;
    case 5u: return inputs.env.rgb;
    }
    if (slot == 0u) {
        return raw == 6u ? ivec3(256) : raw == 7u ? ivec3(inputs.noise) : ivec3(0);
    }
    if (slot == 1u) {
        return raw == 6u ? inputs.keyCenter : raw == 7u ? ivec3(inputs.k4) : ivec3(0);
    }
    if (slot == 3u) {
        return raw == 6u ? ivec3(256) : ivec3(0);
    }
    switch (raw) {
    case 6u: return inputs.keyScale;
    case 7u: return ivec3(inputs.combined.a);
    case 8u: return ivec3(inputs.texel0.a);
    case 9u: return ivec3(inputs.texel1.a);
    case 10u: return ivec3(inputs.prim.a);
    case 11u: return ivec3(inputs.shade.a);
    case 12u: return ivec3(inputs.env.a);
    case 13u: return ivec3(inputs.lodFraction);
    case 14u: return ivec3(inputs.primLODFraction);
    case 15u: return ivec3(inputs.k5);
    }
    return ivec3(0);
}

int rdpCombinerAlpha(uint slot, uint raw, RdpCombinerInputs inputs) {
    switch (raw) {
    case 1u: return inputs.texel0.a;
    case 2u: return inputs.texel1.a;
    case 3u: return inputs.prim.a;
    case 4u: return inputs.shade.a;
    case 5u: return inputs.env.a;
    }
    if (slot == 2u) {
        return raw == 0u ? inputs.lodFraction : raw == 6u ? inputs.primLODFraction : 0;
    }
    return raw == 0u ? inputs.combined.a : raw == 6u ? 256 : 0;
}

// One cycle (0 the first field set, 1 the second).
ivec4 rdpCombinerCycle(uint ccL, uint ccH, uint cycle, RdpCombinerInputs inputs) {
    uvec4 rgb;
    uvec4 alpha;
    if (cycle == 0u) {
        rgb = uvec4((ccL >> 20) & 0xFu, (ccH >> 28) & 0xFu, (ccL >> 15) & 0x1Fu, (ccH >> 15) & 7u);
        alpha = uvec4((ccL >> 12) & 7u, (ccH >> 12) & 7u, (ccL >> 9) & 7u, (ccH >> 9) & 7u);
    } else {
        rgb = uvec4((ccL >> 5) & 0xFu, (ccH >> 24) & 0xFu, ccL & 0x1Fu, (ccH >> 6) & 7u);
        alpha = uvec4((ccH >> 21) & 7u, (ccH >> 3) & 7u, (ccH >> 18) & 7u, ccH & 7u);
    }
    ivec3 a = rdpCombinerColor(0u, rgb.x, inputs);
    ivec3 b = rdpCombinerColor(1u, rgb.y, inputs);
    ivec3 c = rdpCombinerColor(2u, rgb.z, inputs);
    ivec3 d = rdpCombinerColor(3u, rgb.w, inputs);
    ivec4 result;
    result.r = rdpCombine(a.r, b.r, c.r, d.r);
    result.g = rdpCombine(a.g, b.g, c.g, d.g);
    result.b = rdpCombine(a.b, b.b, c.b, d.b);
    result.a = rdpCombine(rdpCombinerAlpha(0u, alpha.x, inputs), rdpCombinerAlpha(1u, alpha.y, inputs), rdpCombinerAlpha(2u, alpha.z, inputs),
                          rdpCombinerAlpha(3u, alpha.w, inputs));
    return result;
}

// Both cycles of the draw's cycle type (0 one cycle, 1 two cycles).
ivec4 rdpCombiner(uint ccL, uint ccH, uint cycleType, RdpCombinerInputs inputs) {
    if (cycleType == 1u) {
        inputs.combined = rdpCombinerCycle(ccL, ccH, 0u, inputs);
        ivec4 texel0 = inputs.texel0;
        inputs.texel0 = inputs.texel1;
        inputs.texel1 = texel0;
    }
    return rdpCombinerCycle(ccL, ccH, 1u, inputs);
}

// An 8-bit value of a colour held as a float in 0..1.
ivec4 rdpUnorm8(vec4 v) { return ivec4(round(clamp(v, 0.0, 1.0) * 255.0)); }

// The shade colour as the RDP takes it from its stepped 16.16 values: the integer part. Interpolated
// values carry rounding errors far below 1/4096, which the bias keeps off whole values; a value
// further below a whole value stays below it.
ivec4 rdpShade8(vec4 v) { return ivec4(floor(clamp(v, 0.0, 1.0) * 255.0 + 1.0 / 4096.0)); }
