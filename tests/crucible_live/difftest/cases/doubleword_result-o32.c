/* A random program whose test_entry (o32 -Os) switches on the low word of a doubleword result,
   which a call leaves in v1: the jump-table analysis took v1 to keep across the call the 0 or 1 it
   held before and read two entries of a table of seven. */

typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;
/* b is 64 bytes, so offsets into it are masked or reduced to keep the access inside; w has 16
   words, hence the & 15u on its indices. */
struct globals { unsigned char b[64]; u32 w[16]; };
struct globals G = {{229, 245, 121, 143, 173, 205, 186, 166, 129, 89, 55, 175, 103, 166, 210, 174, 66, 7, 194, 188, 155, 26, 83, 120, 150, 55, 243, 6, 209, 251, 122, 186, 194, 28, 218, 182, 125, 111, 187, 217, 187, 22, 16, 129, 14, 31, 184, 193, 137, 246, 253, 75, 39, 226, 195, 223, 235, 153, 60, 39, 208, 19, 13, 77}, {0x1f186bb5u, 0x66006a6du, 0x5164fa0au, 0x92cea7a5u, 0x62c30001u, 0xf57e76dfu, 0xd8bcb3b2u, 0x1e8c7827u, 0xe2423a58u, 0x57ffd291u, 0xe4c36f9bu, 0x6a6124d7u, 0xd48936f6u, 0xd1bac1e5u, 0xf5e77c8au, 0xe6c9125eu}};
struct __attribute__((packed)) unaligned { u32 v; };
/* The packed struct tells the compiler that the address may have any alignment. Callers pass at
   masked with 56, a multiple of 8 up to 56, so with the extra 1 the address is odd and the last
   byte touched is b[60]. */
static inline u32 load_unaligned(u32 at) { return ((struct unaligned*)(G.b + at + 1))->v; }
static inline void store_unaligned(u32 at, u32 v) { ((struct unaligned*)(G.b + at + 1))->v = v; }
typedef unsigned char u8; typedef signed char s8; typedef unsigned short u16; typedef short s16;
struct __attribute__((packed)) pu16 { u16 v; };
struct __attribute__((packed)) pu32 { u32 v; };
struct __attribute__((packed)) pu64 { u64 v; };
#define UN16(p) (((struct pu16 *)(p))->v)
#define UN32(p) (((struct pu32 *)(p))->v)
#define UN64(p) (((struct pu64 *)(p))->v)
#define INLINE static inline __attribute__((always_inline))
/* A zero divisor returns the dividend, so random operands can't trap or leave the result
   undefined. */
INLINE u32 udiv32(u32 a, u32 b) { return b == 0 ? a : a / b; }
INLINE u32 umod32(u32 a, u32 b) { return b == 0 ? a : a % b; }
/* Also guards the one signed quotient that doesn't fit: 0x80000000 / -1 returns 0x80000000. */
INLINE s32 sdiv32(u32 a, u32 b) { return (s32)b == 0 || ((s32)a == (s32)0x80000000u && (s32)b == -1) ? (s32)a : (s32)a / (s32)b; }
INLINE s32 smod32(u32 a, u32 b) { return (s32)b == 0 || ((s32)a == (s32)0x80000000u && (s32)b == -1) ? (s32)a : (s32)a % (s32)b; }
/* Returns a doubleword, whose low word test_entry switches on. The result hashes the parameters
   and locals, then adds one entry of each array; G is only read. */
static u64 h0(s16 x, u32 y, s8 z) {
    /* The constant is cut to its low word 0xbc824f09, a negative s32, and divided by x; for x = 0
       it is the dividend itself. The quotient's low four bits choose a word, and the shift by 18
       leaves 14 bits of it. */
    u16 v0 = (u16)((u32)(((u64)G.w[(u64)sdiv32((u32)(0xd9af43bbc824f09ull), (u32)((u64)x)) & 15u]) >> 18u));
    s16 v1 = (s16)((u32)G.w[y & 15u]);
    s8 v2 = (s8)((~(u32)x));
    u8 v3 = (u8)(0xa191u);
    u64 ar0[8] = {(u64)v1, (u64)v3, (u64)v0, 0xc9c35bd983897023ull, (u64)x, 0xfdafull, 0x9bbeull, (u64)x};
    s32 ar1[4] = {(u32)v1, (u32)v2, (u32)z, 18u};
    if ((u32)(((u64)v0) >> 26u)) {
        switch (udiv32((u32)(((u32)UN32(G.b + ((u32)((u32)x) & 31u) + 4u) | (((u32)v2 << 27u) | ((u32)v2 >> 5u)))), (u32)((u32)ar0[((u32)smod32((u32)((u32)v2), (u32)(0xf8044808u))) & 7u])) & 15u) {
            for (s16 i14 = 1; i14 > 0; i14--) {
                for (u32 i15 = 9; i15 > 0; i15--) {
                }
            }
            { s16 i23 = 0; do {
                switch (((~((u32)v3 - (u32)x))) & 15u) {
                }
            } while (++i23 < 6 && (((s32)(~7u) != (s32)(0xc680u * 0x12566dcu) ? (u32)((s32)(u32)v0 >> (0x2f84u & 31u)) : (u32)v0))); }
            { u32 i65 = 0; while (i65 < 7 && ((u32)G.w[((u32)x == y ? (u32)v0 : y) & 15u])) {
            } }
            for (s32 i78 = 5; i78 > 0; i78--) {
                switch ((u32)ar1[((~(u32)v1)) & 3u] & 15u) {
                }
                switch (udiv32((u32)((u32)(unsigned short)((~(u32)z))), (u32)(((u32)z < (u32)v1 ? (u32)v3 : (u32)v1))) & 15u) {
                }
            }
        }
    }
    /* Signed values are sign-extended to 64 bits before mixing, so v1 = -1 contributes all ones
       and picks ar1[3]. The order of the terms matters, as each step multiplies what came before. */
    return (u64)(((((((((u64)x * 31u ^ (u64)y) * 31u ^ (u64)z) * 2654435761u ^ (u64)v0) * 31u ^ (u64)v1) * 3u ^ (u64)v2) * 31u ^ (u64)v3) + (u64)ar0[(u64)v0 & 7u]) + (u64)ar1[(u64)v1 & 3u]); }
static s8 h1(struct globals *g, u16 x, u8 y, s16 z) {
    s32 v0 = (s32)((u32)z);
    s16 v1 = (s16)((u32)x);
    u32 ar0[4] = {(u32)x, (u32)v0, (u32)z, (u32)x};
    switch ((u32)ar0[((u32)v0) & 3u] & 15u) {
        if ((u32)v1) {
            for (u32 i11 = 7; i11 > 0; i11--) {
                if (((u32)g->w[(u32)z & 15u] | ((u32)y + 13u))) {
                }
            }
        }
        { s16 i28 = 0; while (i28 < 9 && (0x829f9ca8u)) {
        } }
        switch (((u32)(unsigned short)(((u32)y - (u32)v1))) % 13u) {
            if ((u32)x) {
                if ((u32)v1) {
                }
            }
            switch (smod32((u32)((~(u32)(unsigned short)(0x8b91u))), 7u)) {
                for (u32 i117 = 0; i117 < 7; i117++) {
                }
            }
            switch (((u32)g->b[(u32)(unsigned short)(0x3c33u) & 63u]) & 15u) {
                { s32 i148 = 0; while (i148 < 9 && ((u32)y)) {
                } }
                switch (udiv32((u32)(((0xf444u == (u32)v1 ? (u32)v0 : (u32)v1) ^ (u32)(u16)((u32)y))), (u32)(((u32)v1 | (u32)x))) & 15u) {
                }
            }
        }
    }
    return (s8)((((((u32)x * 3u ^ (u32)y) * 2654435761u ^ (u32)z) * 33u ^ (u32)v0) * 33u ^ (u32)v1) + (u32)ar0[(u32)z & 3u]); }
u32 test_entry(u32 a, u32 b, u32 c, u32 d) {
    /* The | 1u keeps the divisor from being zero. With a = 2, b = 9 and c = 4 this is 9 / 3 - 13 =
       -10, wrapped as unsigned and then read as signed. */
    s64 v0 = (s64)(((u64)((u32)(u64)b / ((u32)(u64)a | 1u)) - ((u64)b | (u64)c)));
    u64 v1 = (u64)(((u64)load_unaligned((u64)d & 56u) ^ (u64)d));
    /* The numerator is a remainder by an odd divisor, so the quotient by 0xfffffffd is 0, or 1 for
       the two largest remainders. v2 is therefore 0 or 1. */
    u32 v2 = (u32)((u32)udiv32((u32)((a % ((u32)v0 | 1u))), (u32)(0xfffffffdu)));
    u64 v3 = (u64)((((u64)d * 0x9fcf153dce01174full) == 20ull ? 0x393cull : 20ull));
    u32 v4 = (u32)(c);
    /* The remainder by 57 is at most 56, so the eight bytes read end at b[63] at the latest. */
    s64 v5 = (s64)((u64)(u16)((u64)UN64(G.b + (u32)((u64)v0) % 57u)));
    s8 v6 = (s8)((u32)G.w[(u32)udiv32((u32)((0x56bbu * c)), (u32)((u32)umod32((u32)(v4), (u32)(v2)))) & 15u]);
    s8 v7 = (s8)((u32)G.w[c & 15u]);
    u32 v8 = (u32)((u32)sdiv32((u32)(0x5846a16au), (u32)(((u32)v1 >> (a & 31u)))));
    u32 v9 = (u32)((u32)UN16(G.b + ((u32)(((v2 << 26u) | (v2 >> 6u))) & 31u) + 29u));
    /* The low word of h0's result modulo 8 gives 0 to 7. The highest case is 6, so a table from 0
       to 6 has seven entries, with 4 and 5 leading to the default; 7 lies past the table and goes
       there too. */
    switch (((u32)h0((u32)G.w[(u32)smod32((u32)((u32)v3), (u32)((u32)v7)) & 15u], (u32)v1, (u32)v3)) % 8u) {
    case 0u:
        switch (((u32)sdiv32((u32)((u32)v6), (u32)((u32)G.b[b & 63u]))) & 15u) {
            { s32 i15 = 0; do {
                switch (umod32((u32)((u32)((s32)(10u * v2) >= (s32)(u32)v0)), 5u)) {
                }
            } while (++i15 < 1 && ((u32)G.w[v2 & 15u])); }
            if (v9) {
            }
        case 8u:
            if ((u32)G.w[(u32)udiv32((u32)((u32)v0), (u32)(5u)) & 15u]) {
                { s32 i49 = 0; do {
                } while (++i49 < 1 && ((7u >> ((u32)(unsigned short)(16u) & 31u)))); }
                { u32 i54 = 0; while (i54 < 1 && (((u32)G.w[c & 15u] + 0xac3fu))) {
                } }
            }
        }
    /* Also reached from case 0, which has no break, so results 0 and 1 both perform this store.
       The returned value is mixed from the parameters and locals alone, so the store shows in G. */
    case 1u:
        store_unaligned((u32)(((u64)(u32)((u64)c)) >> 14u) & 56u, (u32)(((~(u32)v0) | (u32)h0(a, b, (u32)v0))));
        switch (umod32((u32)((u32)UN64(G.b + ((u32)((u32)load_unaligned(v4 & 56u)) & 31u) + 14u)), 7u)) {
            switch (((1u | (v9 ^ 0xfe7au))) & 15u) {
                { u32 i84 = 0; do {
                } while (++i84 < 3 && ((u32)G.w[(u32)h0((u32)v5, (u32)v6, v8) & 15u])); }
                if ((~(u32)mulhs(b, 0xcf29u))) {
                }
                switch (umod32((u32)((((b >> (c & 31u)) << 11u) | ((b >> (c & 31u)) >> 21u))), 13u)) {
                }
                switch (smod32((u32)(d), 7u)) {
                }
            }
        }
    case 2u:
        break;
    case 3u:
    case 6u:
        /* Runs on into the default, which replaces v1 with a. v2 | 1u is 1 here, so if the
           comparison holds v9 becomes 0; otherwise it is a byte of G.b. */
        v9 = (u32)(((s32)((0xf808u - 11u) + (a | 9u)) == (s32)(u32)G.b[((u32)v3 & 0xa65eu) & 63u] ? ((u32)(unsigned short)(d) % (v2 | 1u)) : (u32)G.b[c & 63u]));
    default:
        v1 = (u64)((u64)a);
    }
    return (u32)(((((((((((((a * 31u ^ b) * 31u ^ c) * 2654435761u ^ d) * 2654435761u ^ (u32)v0) * 3u ^ (u32)v1) * 33u ^ v2) * 3u ^ (u32)v3) * 3u ^ v4) * 2654435761u ^ (u32)v5) * 33u ^ (u32)v6) * 3u ^ (u32)v7) * 2654435761u ^ v8) * 33u ^ v9); }
