/* A random program (n32 -O2) whose function h1 keeps a switch's table address in a stack word
   (sw 48(sp)) beside a halfword local stored just below it (sh 46(sp)): the halfword store made
   the word unknown, the switch became a call through a register to no function. */
typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;
struct globals { unsigned char b[64]; u32 w[16]; };
/* h0 stores nothing here and h1 writes only to b, within its bounds, so w keeps these values.
   Bytes that one call of h1 changes stay changed for the next. */
struct globals G = {{26, 18, 131, 64, 249, 41, 167, 17, 190, 88, 114, 153, 146, 59, 185, 78, 105, 119, 206, 129, 127, 68, 15, 167, 80, 192, 197, 111, 207, 174, 253, 169, 140, 210, 21, 92, 53, 17, 27, 226, 2, 0, 226, 54, 220, 96, 203, 19, 123, 182, 166, 196, 34, 225, 70, 139, 106, 64, 45, 203, 34, 146, 119, 54}, {0x887c89c1u, 0xe16ad73eu, 0xb1ee8872u, 0x2e4735b9u, 0xcb6b1c1au, 0x3b57cfbcu, 0x92223182u, 0xb1cb85a8u, 0xe06f251u, 0xee042ff2u, 0x7d95e6eu, 0xc61e4bf7u, 0xac4e307bu, 0xdf983653u, 0xf558e64fu, 0x735333ffu}};
struct __attribute__((packed)) unaligned { u32 v; };
/* The u32 field is widened without sign, so the upper half of the result is 0. Callers mask at
   with 56, which keeps the four bytes within b[1] to b[60]. */
static inline u64 load_unaligned(u32 at) { return ((struct unaligned*)(G.b + at + 1))->v; }
static inline void store_unaligned(u32 at, u32 v) { ((struct unaligned*)(G.b + at + 1))->v = v; }
typedef unsigned char u8; typedef signed char s8; typedef unsigned short u16; typedef short s16;
struct __attribute__((packed)) pu16 { u16 v; };
struct __attribute__((packed)) pu32 { u32 v; };
struct __attribute__((packed)) pu64 { u64 v; };
#define UN16(p) (((struct pu16 *)(p))->v)
#define UN32(p) (((struct pu32 *)(p))->v)
#define UN64(p) (((struct pu64 *)(p))->v)
#define INLINE static inline __attribute__((always_inline))
INLINE u32 mulhu(u32 a, u32 b) { return (u32)(((u64)a * (u64)b) >> 32); }
/* The operands are sign-extended before the multiply: -1 times 1 gives 0xffffffff here, where
   mulhu gives 0. 64-bit arguments lose their upper half on the way in. */
INLINE u32 mulhs(u32 a, u32 b) { return (u32)((u64)((s64)(s32)a * (s64)(s32)b) >> 32); }
INLINE u32 udiv32(u32 a, u32 b) { return b == 0 ? a : a / b; }
INLINE u32 umod32(u32 a, u32 b) { return b == 0 ? a : a % b; }
/* The guards stand before the division because || and ?: evaluate it only when it is defined; a
   zero divisor or an overflowing quotient yields a. */
INLINE s32 sdiv32(u32 a, u32 b) { return (s32)b == 0 || ((s32)a == (s32)0x80000000u && (s32)b == -1) ? (s32)a : (s32)a / (s32)b; }
INLINE s32 smod32(u32 a, u32 b) { return (s32)b == 0 || ((s32)a == (s32)0x80000000u && (s32)b == -1) ? (s32)a : (s32)a % (s32)b; }
INLINE u64 udiv64(u64 a, u64 b) { return b == 0 ? a : a / b; }
INLINE u64 umod64(u64 a, u64 b) { return b == 0 ? a : a % b; }
INLINE s64 sdiv64(u64 a, u64 b) { return (s64)b == 0 || ((s64)a == (s64)0x8000000000000000ull && (s64)b == -1) ? (s64)a : (s64)a / (s64)b; }
/* For the lowest s64 and -1 this returns the dividend, not the mathematical remainder 0, in step
   with smod32. */
INLINE s64 smod64(u64 a, u64 b) { return (s64)b == 0 || ((s64)a == (s64)0x8000000000000000ull && (s64)b == -1) ? (s64)a : (s64)a % (s64)b; }
static s32 h0(struct globals *g, s16 x, u16 y) {
    /* The word is zero-extended, so the rotation brings nothing back in at the bottom and v0 has
       its low three bits clear. For w[0] = 0x887c89c1 it is 0x08. A y of 0 makes x itself the
       index. */
    u8 v0 = (u8)((((u64)g->w[(u64)udiv64((u64)x, (u64)y) & 15u] << 3u) | ((u64)g->w[(u64)udiv64((u64)x, (u64)y) & 15u] >> 61u)));
    /* Both arms equal x when they are chosen. The shift count is a multiple of 8, since v0's low
       bits are clear: x = 9 with v0 = 8 gives 9 << 8, or 0x900. */
    s64 v1 = (s64)((((u64)y == (u64)x ? (u64)y : (u64)x) << (((u64)v0 & (u64)x) & 63u)));
    s64 v2 = (s64)(((~(u64)v0) + (((u64)x << 36u) | ((u64)x >> 28u))));
    s16 v3 = (s16)((u64)v1);
    s16 v4 = (s16)((u64)x);
    /* mulhu sees x as an unsigned word, so a negative x counts: x = -1 with v0 = 8 has a high word
       of 7, while a non-negative x gives 0. */
    u32 v5 = (u32)(((u64)v3 - (u64)mulhu((u64)x, (u64)v0)));
    s64 v6 = (s64)((u64)((s64)((s64)(u64)v4 > (s64)0x48abull ? (u64)x : (u64)v3) >= (s64)(~(u64)v1)));
    s32 v7 = (s32)((u64)v6);
    s32 v8 = (s32)((u64)v3);
    s32 v9 = (s32)(((u64)(s16)((u64)y) & (0x6240ull % ((u64)v5 | 1u))));
    for (u32 i11 = 2; i11 > 0; i11--) {
        if ((u64)(u8)((~(u64)v0))) {
            if (5ull) {
            }
            { u8 i17 = 0; do {
                for (u32 i19 = 0; i19 < 4; i19++) {
                }
            } while (++i17 < 7 && ((u64)g->w[(u64)sdiv32((u32)((u64)g->w[(u64)udiv64(0x5ad5ull, 5u) & 15u]), (u32)((u64)y)) & 15u])); }
        }
    }
    switch (udiv32((u32)(0x2b20ba696e849748ull), (u32)((u64)g->w[(u64)v3 & 15u])) & 15u) {
        { u32 i33 = 0; do {
        } while (++i33 < 1 && ((~(~(u64)y)))); }
        switch (smod32((u32)(10ull), 6u)) {
            if (((u64)smod64((u64)v0, 13ull) - 0x6c04e869f0df3c66ull)) {
                if ((u64)v1) {
                }
            }
            switch (((((u64)((s64)19ull >> (7ull & 63u)) << 27u) | ((u64)((s64)19ull >> (7ull & 63u)) >> 37u))) % 12u) {
                switch ((((15ull ^ 1ull) | (u64)g->w[(u64)v1 & 15u])) % 14u) {
                }
                { s32 i128 = 0; do {
                } while (++i128 < 2 && ((u64)g->b[(u64)mulhu((u64)v7, 2ull) & 63u])); }
            }
            if ((u64)v3) {
                for (u32 i137 = 7; i137 > 0; i137--) {
                }
                for (u32 i141 = 1; i141 > 0; i141--) {
                }
            }
            { u8 i148 = 0; do {
            } while (++i148 < 2 && (((u64)UN64(g->b + (u32)(0x3a3dull) % 57u) & (u64)v0))); }
            { u32 i157 = 0; do {
                for (u32 i158 = 0; i158 < 6; i158++) {
                }
            } while (++i157 < 9 && ((((s64)0xeef2ull == (s64)(u64)v0 ? (u64)v9 : 0xa9abull) / (((u64)y / ((u64)v0 | 1u)) | 1u)))); }
        }
        for (u32 i183 = 6; i183 > 0; i183--) {
            switch (umod32((u32)((((u64)v1 + (u64)v7) - (((u64)i183 << 37u) | ((u64)i183 >> 27u)))), 12u)) {
                if (((u64)((s64)(u64)y >> ((u64)v3 & 63u)) / (0xc94c445731e70b38ull | 1u))) {
                }
                { u8 i222 = 0; while (i222 < 4 && (0x80aeull)) {
                } }
                for (u32 i235 = 0; i235 < 1; i235++) {
                }
                for (s32 i243 = 0; i243 < 9; i243++) {
                }
            }
        }
        switch (((u64)(s32)((u32)g->w[(u32)v2 & 15u])) & 15u) {
            switch (((~(u64)((s64)(u64)v2 >> ((u64)v1 & 63u)))) & 15u) {
                switch (((u64)(u32)((u32)(u8)(0x6e072b4au))) & 15u) {
                }
            }
            switch (((u64)((s64)(u64)g->w[(u64)umod64((u64)v9, 100u) & 15u] >> ((2ull ^ (u64)y) & 63u))) & 15u) {
                switch (((u64)g->w[(u64)(s32)((u32)v0) & 15u]) & 15u) {
                }
            }
        }
    }
}
static u32 h1(u16 x, s8 y, s32 z) {
    /* The comparison is 0 or 1, so v0 is 1 only when y <= z and the shift count is 0. With x = 3
       and z = 7, y = 6 gives 1 but y = 7 shifts the 1 away. */
    s16 v0 = (s16)((u64)((s64)(u64)((s64)(u64)y <= (s64)(u64)z) >> (((u64)y % ((u64)x | 1u)) & 63u)));
    s64 v1 = (s64)((u64)h0(&G, 0x9fefull, (u64)G.w[(u64)z & 15u]));
    /* v0 is 0 or 1 here, below the constant, so v2 is simply v0. */
    s64 v2 = (s64)((u64)(u32)((0x343b4548u <= (u32)v0 ? 0x3350u : (u32)v0)));
    /* With v2 at 0 or 1 the remainder is 0 either way, so v3 starts as w[0]. */
    u32 v3 = (u32)((u64)G.w[((u64)v2 % ((u64)v2 | 1u)) & 15u]);
    s64 v4 = (s64)((u64)(u32)((u32)G.w[(u32)y & 15u]));
    s32 v5 = (s32)((u64)G.b[(u64)G.w[(u64)v0 & 15u] & 63u]);
    s64 ar0[4] = {(u64)v0, (u64)v4, (u64)v4, (u64)v4};
    /* Each value is cut to 16 bits and read back signed: 0xf1fc is stored as -3588. */
    s16 ar1[8] = {(u64)v2, 2ull, 18ull, 0xf1fcull, (u64)v1, 4ull, (u64)y, (u64)z};
    /* The product wraps modulo 2^64 and is then rotated left by 10. z is sign-extended first, so z
       below v5 gives a huge unsigned factor, not an error. */
    v4 = (s64)((u64)v4 - (((((u64)z - (u64)v5) * (u64)v3) << 10u) | ((((u64)z - (u64)v5) * (u64)v3) >> 54u)));
    for (u32 i11 = 0; i11 < 6; i11++) {
        /* x is unsigned 16-bit, so the remainder is 0 to 5. 4 runs on through 5 into default, and
           2 leaves at its break. */
        switch (smod32((u32)((u64)x), 6u)) {
        case 2:
            /* w[10] is smaller than w[3], so the quotient and the remainder are 0 and case -3
               isn't chosen. */
            switch (smod32((u32)(((u64)G.w[0xfd0aull & 15u] / ((u64)G.w[0xb9b0257334961df3ull & 15u] | 1u))), 4u)) {
            case -3:
                switch ((u32)ar1[(18ull) & 7u] & 15u) {
                default:
                    z = (s32)((u64)v4);
                }
                { s16 i99 = 0; while (i99 < 1 && ((u64)y)) {
                } }
            }
            if ((u64)load_unaligned((u64)G.w[(u64)v3 & 15u] & 56u)) {
                switch ((((u64)v5 + (((u64)v0 << 16u) | ((u64)v0 >> 48u)))) % 10u) {
                }
            }
            break;
        case 4:
            /* A byte of b picks another byte of b, so v3 falls to at most 255: with v2 = 0 and b
               as initialised, b[0] is 26 and b[26] is 197. */
            v3 = (u32)((u32)G.b[(u32)G.b[(u32)v2 & 63u] & 63u]);
        case 5:
            { s16 i164 = 0; while (i164 < 2 && ((((u64)G.w[(u64)smod32((u32)(0xf0e744d5e2d60d43ull), (u32)((u64)x)) & 15u] << 32u) | ((u64)G.w[(u64)smod32((u32)(0xf0e744d5e2d60d43ull), (u32)((u64)x)) & 15u] >> 32u)))) {
                /* Counting up first means the body sees i164 as 1 and then 2, which the shift and
                   the w index below depend on. */
                i164++;
                /* A remainder of -1 masks to index 7, so ar1 stays in bounds. v5 is a byte value,
                   so the w index is 0 to 2; w[0] would be stored as -30271. */
                ar1[((u64)smod32((u32)((u64)v1), (u32)(7u))) & 7u] = (s16)((u64)G.w[(u64)smod64(((u64)i11 * (u64)v5), 3u) & 15u]);
                for (s16 i167 = 0; i167 < 2; i167++) {
                    /* 0x5279 / 10 is 2111, shifted to 1055 when i164 is 1 and to 527 when it is 2.
                       Nothing here depends on i167, so the second pass repeats the first. */
                    v4 = (s64)((((u64)udiv32((u32)(0x5279ull), (u32)(10u)) >> ((u64)(u16)((u64)i164) & 63u)) ^ 0xc8a9c644b72df67bull));
                }
                if ((u64)G.b[(u64)load_unaligned(0xc4a0ull & 56u) & 63u]) {
                    /* This must use v3 before the next line replaces it. The two counts are masked
                       separately, since one shift by their sum could reach 64 or more. */
                    v2 = (s64)((u64)v2 * (u64)((s64)(u64)((s64)((u64)v5 & (u64)i11) >> ((u64)G.b[0x7ea1ull & 63u] & 63u)) >> ((u64)v3 & 63u)));
                    v3 = (u32)((u32)((s32)18u >> (i11 & 31u)));
                    /* Subtracting ~v5 adds v5 + 1, and the sum is then cut to a signed byte. */
                    y = (s8)(((u64)udiv32((u32)((u64)load_unaligned(0x34bc7b7074fb981bull & 56u)), (u32)((u64)G.w[(u64)i164 & 15u])) - (~(u64)v5)));
                }
            } }
        default:
            switch (((u64)load_unaligned(9ull & 56u)) % 12u) {
                for (u32 i185 = 0; i185 < 4; i185++) {
                }
                switch (((u64)v4) & 15u) {
                }
                switch (smod32((u32)(8ull), 9u)) {
                }
            }
        }
        /* The byte is reread on each pass because z and b can change. With b as initialised, z = 8
           picks b[0] = 26, whose low four bits select case 10. */
        switch (((u64)G.b[((u64)z ^ 8ull) & 63u]) & 15u) {
        case 5u:
            UN32(G.b + ((u32)((u64)G.w[(u64)sdiv32((u32)(((u64)v2 + 0x3fd5ea86c566bed5ull)), (u32)(((u64)v1 == (u64)v5 ? 0xe75full : (u64)v5))) & 15u]) & 31u) + 17u) = (u32)((u64)v5);
            break;
        case 6u:
            /* The offset is 28 to 59, so the halfword ends by b[60]. Control then runs on into
               case 7. */
            UN16(G.b + ((u32)((u64)mulhs((u64)v1, (u64)z)) & 31u) + 28u) = (u16)((u64)((s64)(u64)(u32)((u64)v1) >> ((u64)(u32)(17ull) & 63u)));
        case 7u:
            /* The value is 0 unless i11 + v1 is 10, and the words of w are nonzero, so the store
               in the else branch runs in all other cases. */
            if (((s64)((u64)i11 + (u64)v1) != (s64)10ull ? ((u64)v5 - (u64)v5) : (u64)G.w[(u64)z & 15u])) {
            } else {
                /* On pass 0 the divisor is 1 and the stored word is 0; by pass 5 it can be up to
                   4. */
                store_unaligned((u64)G.w[(u64)(s32)((u32)v4) & 15u] & 56u, (u32)(((0x4d35e74960d77fe8ull >> ((u64)v1 & 63u)) % ((u64)i11 | 1u))));
            }
            break;
        case 10u:
            switch (((u64)((s64)(u64)UN16(G.b + ((u32)(18ull) & 31u) + 24u) >> ((~(u64)z) & 63u))) & 15u) {
                { s32 i418 = 0; do {
                } while (++i418 < 6 && (((u64)G.w[(u64)sdiv64(0x2e92989a8d89783dull, 5u) & 15u] % ((u64)UN32(G.b + ((u32)((u64)y) & 31u) + 6u) | 1u)))); }
            case 11u:
                /* 19 % 6 is 1, so from the next pass on the first switch goes to default. */
                x = (u16)(19ull);
                /* i11 is at most 5, so the test holds. The break leaves only the inner switch, and
                   control runs on into the outer case 11. */
                if ((u64)(u32)((u32)((s32)0x98fau >= (s32)i11))) break;
                for (u32 i435 = 6; i435 > 0; i435--) {
                }
            }
        case 11u:
            switch (((((u64)z & (u64)x) << (((u64)v0 & (u64)y) & 63u))) & 15u) {
            case 1u:
                break;
            default:
                /* The XOR keeps the constant's nonzero upper half, so it can't be below the 32-bit
                   v3, and v3 is what gets stored. The mask keeps the index in ar0: 6 >> 0 becomes
                   2. */
                ar0[(((s64)(u64)v4 < (s64)(u64)(s32)(0x5f7c9daeu) ? (6ull >> ((u64)z & 63u)) : (u64)x)) & 3u] = (s64)(((0x6f465ded6b35c911ull ^ (u64)v3) < (u64)v3 ? (u64)mulhs((u64)v2, (u64)v2) : (u64)v3));
            }
        }
        v0 = (s16)((u64)v0 + (u64)i11);
    }
    /* The left part of the rotation fills bits 41 and up, so v0 receives bits 23 to 38 of the
       loaded value. The offset is at most 32, which keeps the eight bytes inside b. */
    v0 = (s16)((((u64)UN64(G.b + ((u32)((8ull | (u64)v1)) & 31u) + 1u) << 41u) | ((u64)UN64(G.b + ((u32)((8ull | (u64)v1)) & 31u) + 1u) >> 23u)));
    /* The indexes use the final v0 and v3, so this has to follow the reload of v0. */
    return (u32)(((((((((((u32)x * 3u ^ (u32)y) * 2654435761u ^ (u32)z) * 3u ^ (u32)v0) * 3u ^ (u32)v1) * 31u ^ (u32)v2) * 2654435761u ^ v3) * 3u ^ (u32)v4) * 33u ^ (u32)v5) + (u32)ar0[(u32)v0 & 3u]) + (u32)ar1[v3 & 7u]);
}
u64 test_entry(u64 a, u64 b, u64 c, u64 d) {
    s8 v0 = (s8)((u64)h0(&G, a, (u64)(s32)((u32)d)));
    u64 v1 = (u64)(0xe60cull);
    /* mulhs returns a u32, so a negative high word is widened as a large positive one: b =
       0x80000000 gives 0xffff8cfa. If d and a share no set bit, smod64 returns that dividend. */
    u32 v2 = (u32)((u64)G.w[(u64)smod64((u64)mulhs(b, v1), (d & a)) & 15u]);
    s16 v3 = (s16)((u64)h1((u64)v0, b, a));
    /* This read follows the first call of h1, so it sees the bytes that call may have stored. Its
       offset is 15 to 46, ending by b[53]. */
    s32 v4 = (s32)((~(u64)UN64(G.b + ((u32)((u64)v3) & 31u) + 15u)));
    s32 v5 = (s32)(b);
    s64 v6 = (s64)(c);
    /* The arguments narrow to u16, s8 and s32. This call starts from the b that the first one
       left, so swapping the two can change what both read. */
    v4 = (s32)((u64)h1((14ull + ((u64)v5 << ((u64)v2 & 63u))), a, (u64)v3));
    for (s32 i9 = 0; i9 < 3; i9++) {
    }
}
