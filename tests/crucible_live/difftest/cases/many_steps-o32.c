/* A random program whose test_entry (o32 -O2 and -O3: some 830 instructions) takes the jump-table
   analysis about 26 steps per instruction: one that also counted the stack words of every state
   against its steps ran out of them and left its switches to calls through a register. */

typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;
struct globals { unsigned char b[64]; u32 w[16]; };
/* The stores in this program go into b alone, at offsets that end within its 64 bytes, so w keeps
   these values for the whole run and w[k] with a known k is a known number. */
struct globals G = {{197, 106, 116, 125, 223, 238, 94, 97, 65, 31, 14, 148, 65, 75, 102, 141, 251, 66, 145, 56, 247, 189, 114, 15, 26, 39, 240, 32, 39, 100, 8, 151, 48, 14, 42, 4, 232, 62, 62, 65, 236, 188, 99, 162, 252, 47, 5, 246, 109, 181, 243, 82, 69, 137, 86, 152, 164, 212, 32, 232, 167, 17, 247, 20}, {0xba610352u, 0x59b74452u, 0xf0466686u, 0xf997af7du, 0xf768e9d8u, 0x24f67776u, 0xb8c801b5u, 0xe7e3e573u, 0xbe34eb6fu, 0x4fb1dbd8u, 0x38705aa1u, 0x847401e8u, 0x921e77dbu, 0x9d3e0beau, 0x6f6840ecu, 0x6f34d36eu}};
struct __attribute__((packed)) unaligned { u32 v; };
/* The packed struct lets the compiler load a word that isn't aligned. Callers mask at with 56, so
   the last byte read is at most b[60]. */
static inline u32 load_unaligned(u32 at) { return ((struct unaligned*)(G.b + at + 1))->v; }
typedef unsigned char u8; typedef signed char s8; typedef unsigned short u16; typedef short s16;
struct __attribute__((packed)) pu16 { u16 v; };
struct __attribute__((packed)) pu32 { u32 v; };
struct __attribute__((packed)) pu64 { u64 v; };
#define UN16(p) (((struct pu16 *)(p))->v)
#define UN32(p) (((struct pu32 *)(p))->v)
#define UN64(p) (((struct pu64 *)(p))->v)
#define INLINE static inline __attribute__((always_inline))
INLINE u32 mulhu(u32 a, u32 b) { return (u32)(((u64)a * (u64)b) >> 32); }
INLINE u32 mulhs(u32 a, u32 b) { return (u32)((u64)((s64)(s32)a * (s64)(s32)b) >> 32); }
INLINE u32 udiv32(u32 a, u32 b) { return b == 0 ? a : a / b; }
INLINE u32 umod32(u32 a, u32 b) { return b == 0 ? a : a % b; }
/* Both cases C leaves undefined return the dividend before the division is reached: a divisor of
   0, and 0x80000000 / -1, whose quotient doesn't fit s32. */
INLINE s32 sdiv32(u32 a, u32 b) { return (s32)b == 0 || ((s32)a == (s32)0x80000000u && (s32)b == -1) ? (s32)a : (s32)a / (s32)b; }
/* The same guards make 0x80000000 % -1 give 0x80000000, not 0. Otherwise the remainder takes the
   dividend's sign: modulo 7 it runs from -6 to 6, so a case -1 can match. */
INLINE s32 smod32(u32 a, u32 b) { return (s32)b == 0 || ((s32)a == (s32)0x80000000u && (s32)b == -1) ? (s32)a : (s32)a % (s32)b; }
/* h0 reads g but writes only its own locals and parameters, so it reaches its caller through the
   16-bit result alone. */
static u16 h0(struct globals *g, s8 x, s64 y) {
    u32 v0 = (u32)((u32)x);
    /* 4 rotated left by 11 is 8192. An s8 shifted right stays within -128 to 127, so v1 starts at
       0. */
    u16 v1 = (u16)((u32)((s32)(u32)((s32)(u32)x >> ((u32)x & 31u)) >= (s32)((4u << 11u) | (4u >> 21u))));
    s32 v2 = (s32)((~((u32)x + (u32)y)));
    s8 v3 = (s8)((u32)UN64(g->b + ((u32)((u32)g->w[(u32)udiv32((u32)((u32)y), (u32)((u32)-7)) & 15u]) & 31u) + 6u));
    s8 v4 = (s8)(((~(u32)v2) | (u32)(u16)(18u)));
    /* Each shift is below 64, but together they move y by 69 bits, so v5 is 0 for every y. It
       isn't assigned again: later shifts by v5 & 31 move nothing, and w[v5 & 15] is w[0]. */
    u64 v5 = (u64)((((u64)y << 58u) << 11u));
    /* A byte is at most 255 and can't equal a word holding the bits of 0xbe3ee704, so v6 gets the
       low half of the OR. */
    s16 v6 = (s16)(((u32)g->b[(u32)v4 & 63u] == (0xbe3ee704u | (u32)y) ? (u32)udiv32((u32)(0xdfa1u), (u32)(18u)) : (0xbe3ee704u | (u32)y)));
    u16 v7 = (u16)(((u32)g->b[(u32)v4 & 63u] - (u32)g->w[(u32)umod32((u32)((u32)v3), (u32)(5u)) & 15u]));
    s32 v8 = (s32)((u32)((s32)(u32)v7 <= (s32)(u32)((s32)2u >> ((u32)v5 & 31u))));
    { s32 i10 = 0; while (i10 < 4 && ((u32)((s32)(u32)g->w[(u32)v3 & 15u] >= (s32)((u32)v7 - 17u)))) {
        /* The loop test lets control in here only when w[v3 & 15] has its top bit clear: v7 - 17
           compared as signed is at least -17, and the words with that bit set lie far below it.
           The | 1u keeps the divisor from being 0. */
        if (((v0 >> (11u & 31u)) - ((u32)v8 / ((u32)v7 | 1u)))) {
            switch ((((u32)v6 > (v0 & (u32)x) ? (u32)load_unaligned(0xda95u & 56u) : (v0 & (u32)x))) & 15u) {
                switch (smod32((u32)((((u32)x >> ((u32)v5 & 31u)) / (0xc965u | 1u))), 8u)) {
                }
            case 3u:
                switch (((u32)udiv32((u32)((u32)g->w[(u32)v5 & 15u]), (u32)((v0 < (u32)v8 ? (u32)y : (u32)v8)))) & 15u) {
                }
                switch (((u32)UN32(g->b + ((u32)((12u / ((u32)i10 | 1u))) & 31u) + 17u)) & 15u) {
                }
            case 5u:
                for (s32 i115 = 3; i115 > 0; i115--) {
                    /* x >> 6 is between -2 and 1, never 0xd328, so the divisor is v4 | 1. With v4
                       at 18, w[13] % 19 is 13 and the three passes take 39 from y. */
                    y = (s64)((u64)y - (u64)((u32)(u64)g->w[(~0xc6e2ull) & 15u] % ((u32)((u64)((s64)(u64)x >> 6u) != (u64)(u32)(0xd328ull) ? ((u64)v4 ^ 0ull) : (u64)(u32)(0xd328ull)) | 1u)));
                    x = (s8)((u32)v5);
                }
                switch (smod32((u32)((u32)load_unaligned((u32)g->w[(u32)v5 & 15u] & 56u)), 7u)) {
                case -1:
                    break;
                case 0:
                    break;
                default:
                    v0 = (u32)(v0 + (~(u32)(u16)(12u)));
                }
            }
        } else {
            v6 = (s16)((u32)v6 + (u32)UN32(g->b + ((u32)((((u32)v4 / ((u32)v1 | 1u)) | (u32)smod32((u32)((u32)v5), (u32)((u32)i10)))) & 31u) + 28u));
            /* The zero divisor v5 makes smod32 return its dividend, which selects w[0]. Rotated
               and cut to 32 bits that is 0xd4800000, larger in magnitude than 0xbb2f, so the
               quotient is 0 and y keeps its value. */
            y = (s64)((u64)y - (u64)sdiv32((u32)((u64)((u32)0xbb2full / ((u32)(u64)i10 | 1u))), (u32)((((u64)g->w[(u64)smod32((u32)(0x53b2f6127aac9690ull), (u32)(v5)) & 15u] << 22u) | ((u64)g->w[(u64)smod32((u32)(0x53b2f6127aac9690ull), (u32)(v5)) & 15u] >> 42u)))));
        }
        /* The offset is at most 56, so the eight bytes fit in b. 7 runs on through 9 to the break
           at 10, while 15 runs on into default. */
        switch (((u32)UN64(g->b + (u32)((v0 << (19u & 31u))) % 57u)) % 20u) {
        case 5u:
            /* The cases have no break: entering at 10 runs all five, and each later step sees the
               v3, v0 and v4 left by those before it. */
            switch ((v0) % 16u) {
            case 10u:
                switch ((((u32)g->b[(u32)v3 & 63u] & (u32)umod32((u32)(v0), (u32)(100u)))) & 15u) {
                }
                v3 = (s8)((u32)v3 + (u32)load_unaligned((u32)(s8)((u32)g->b[(u32)v8 & 63u]) & 56u));
            case 11u:
                v3 = (s8)((u32)v3 - (~(u32)((u64)v8)));
            case 12u:
                v0 = (u32)(v0 + ((u32)(unsigned short)((u32)x) << ((u32)(u8)((19u >> ((u32)v3 & 31u))) & 31u)));
            case 13u:
                v4 = (s8)((u32)v4 * (u32)x);
            case 14u:
                /* The comparison is 0 or 1, so v7 becomes either 0 or the low half of ~v8: 0xfffe
                   when v8 is 1. */
                v7 = (u16)(((u64)((s64)((u64)v7 ^ (u64)y) >= (s64)(u64)(u8)((u64)v6)) * (~(u64)v8)));
            }
            break;
        case 7u:
            v1 = (u16)(((u32)g->w[(u32)sdiv32((u32)((~v0)), (u32)((u32)g->w[2u & 15u])) & 15u] / (((u32)((u64)v3) - (u32)g->w[(u32)smod32((u32)((u32)v3), (u32)(0x2834u)) & 15u]) | 1u)));
        case 9u:
            v2 = (s32)((u32)g->w[((u32)v4 << ((u32)mulhs((u32)x, (u32)v2) & 31u)) & 15u]);
        case 10u:
            break;
        case 15u:
            v7 = (u16)(((u32)i10 % ((((u32)v2 << ((u32)v5 & 31u)) % (((u32)v4 ^ (u32)v6) | 1u)) | 1u)));
            v6 = (s16)(((u64)((u32)(u64)v6 / ((u32)((u64)x > (u64)v2 ? (u64)v8 : (u64)v2) | 1u)) * ((u64)v0 + (u64)v4)));
        default:
            v4 = (s8)((u32)v4 - (~v0));
        }
    } }
    x = (s8)((u32)((s32)(u32)UN32(g->b + ((u32)((u32)g->w[0x7c3cu & 15u]) & 31u) + 11u) < (s32)18u));
    return (u16)(((((((((((u32)x * 31u ^ (u32)y) * 33u ^ v0) * 2654435761u ^ (u32)v1) * 33u ^ (u32)v2) * 33u ^ (u32)v3) * 33u ^ (u32)v4) * 33u ^ (u32)v5) * 2654435761u ^ (u32)v6) * 3u ^ (u32)v7) * 31u ^ (u32)v8); }
u32 test_entry(u32 a, u32 b, u32 c, u32 d) {
    s32 v0 = (s32)((b == (0xb4bced44u < d ? d : d) ? b : (0xb4bced44u < d ? d : d)));
    u32 v1 = (u32)(d);
    s32 v2 = (s32)((~(u32)(unsigned short)(b)));
    s8 v3 = (s8)((u32)v2);
    u16 v4 = (u16)((u32)(s32)((d | d)));
    /* v3 holds the same low byte as v2, so this ANDs a byte with its own complement and v5 starts
       at 0. */
    u16 v5 = (u16)(((u32)(u8)((u32)v2) & (~(u32)v3)));
    u64 v6 = (u64)((u64)(s16)((u64)v2));
    u32 ar0[8] = {(u32)v3, 19u, 0x2620u, b, 3u, 1u, c, d};
    /* v3, v5 and v6 are taken from the earlier v2, so this replacement has to come after them. */
    v2 = (s32)((b == (u32)G.w[(u32)((s32)(u32)v4 >> (3u & 31u)) & 15u] ? (v1 - 11u) : (u32)G.w[(u32)((s32)(u32)v4 >> (3u & 31u)) & 15u]));
    { u8 i11 = 0; do {
        /* i11 is 0 on the first pass, so the product is 0 and this block is skipped. Later passes
           need a nonzero result from h0, which isn't called once i11 reaches 9. */
        if (((d * (u32)i11) % ((u32)G.w[a & 15u] | 1u))) {
            if ((u32)v0) {
            }
            switch (udiv32((u32)((u32)v2), (u32)((u32)v0)) & 15u) {
            case 3u:
                break;
            case 6u:
                UN16(G.b + (u32)((u32)v3) % 63u) = (u16)(((u32)i11 & (d ^ 2u)));
                if (((u32)((s32)8u >> (1u & 31u)) / ((10u << (5u & 31u)) | 1u))) {
                }
            case 8u:
                d = (u32)(d * (u32)(unsigned short)((u32)v6));
                a = (u32)((((u32)G.b[0xe498ae99u & 63u] + ((u32)v4 <= v1 ? (u32)v3 : v1)) & (u32)ar0[((u32)((u64)b)) & 7u]));
                break;
            case 9u:
                v6 = (u64)(((s64)((u64)load_unaligned((u64)v5 & 56u) & ((s64)(u64)c <= (s64)v6 ? (u64)i11 : (u64)v0)) == (s64)(u64)i11 ? (u64)((s64)(u64)G.w[(u64)v4 & 15u] >> 5u) : (u64)((s64)((u64)c & v6) <= (s64)7ull)));
            case 10u:
                for (u8 i46 = 8; i46 > 0; i46--) {
                }
                break;
            default:
                v1 = (u32)((u32)G.w[((u32)v2 % ((u32)(unsigned short)((u32)v0) | 1u)) & 15u]);
            }
            for (s32 i55 = 6; i55 > 0; i55--) {
            }
        }
        /* c is 32 bits wide, so c >> 54 is 0 and the offset comes from bytes 1 to 4 of b. It lies
           between 10 and 41, so the store ends by b[48]; the widened halfword leaves six of the
           eight bytes zero. */
        UN64(G.b + ((u32)((u64)load_unaligned(((u64)c >> 54u) & 56u)) & 31u) + 10u) = (u64)((u64)UN16(G.b + ((u32)(((u64)v5 - v6)) & 31u) + 2u));
        if ((u32)load_unaligned((u32)G.w[(u32)v4 & 15u] & 56u)) {
            switch ((u32)ar0[(b) & 7u] & 15u) {
            case 4u:
                switch (umod32((u32)(((u32)(unsigned short)((u32)v3) * (u32)G.w[13u & 15u])), 13u)) {
                case 0u:
                    ar0[((u32)G.w[(u32)i11 & 15u]) & 7u] = (u32)(((u32)G.b[b & 63u] + (u32)v4));
                case 2u:
                    v5 = (u16)((u32)((s32)(~(u32)G.b[c & 63u]) >> ((u32)(u8)(((u32)v5 >> ((u32)v4 & 31u))) & 31u)));
                    break;
                case 10u:
                    b = (u32)((u32)v2);
                }
                v3 = (s8)((u32)(unsigned short)(((v1 & 0xe67e3e2du) != a ? (u32)((s32)(u32)v5 < (s32)16u) : a)));
                break;
            case 6u:
                for (u32 i158 = 0; i158 < 1; i158++) {
                    /* A negative remainder still gives a valid index: with a at 0, ~a is -1, -1 %
                       16 is -1, and -1 & 7 is 7. */
                    ar0[((u32)smod32((u32)((~a)), (u32)(16u))) & 7u] = (u32)((((u32)v0 <= (u32)v4 ? b : (u32)v4) * (0xb37fu + c)));
                }
                /* Adding ~n is subtracting n + 1. When b is 0, sdiv32 hands back d as the
                   quotient. */
                c = (u32)(c + (~((u32)G.w[(u32)v5 & 15u] - (u32)sdiv32((u32)(d), (u32)(b)))));
                break;
            default:
                a = (u32)(a ^ (u32)G.w[(u32)(unsigned short)((u32)((u64)v1)) & 15u]);
            }
        } else {
            b = (u32)(b + (u32)i11);
        }
    } while (++i11 < 9 && ((u32)h0(&G, (u32)ar0[((u32)umod32((u32)(4u), (u32)(16u))) & 7u], (u32)v4))); }
    /* Each multiply and XOR wraps modulo 2^32. G isn't mixed in directly, so the stores into b
       count only through later reads. */
    return (u32)(((((((((((a * 31u ^ b) * 33u ^ c) * 3u ^ d) * 3u ^ (u32)v0) * 2654435761u ^ v1) * 31u ^ (u32)v2) * 3u ^ (u32)v3) * 2654435761u ^ (u32)v4) * 33u ^ (u32)v5) * 2654435761u ^ (u32)v6) + (u32)ar0[c & 7u]); }
