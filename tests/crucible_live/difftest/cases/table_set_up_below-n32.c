/* A random program (n32 -Os) whose function h0 computes a switch's entry address (lui/addiu,
   addu s3) in a block below the dispatch, which it reaches by a branch back: the C translation
   declared the kept offset at that addition, after the switch that reads it, and did not compile. */
typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;
/* Both array sizes are powers of two, so the masks 63 and 15 keep each element index in bounds.
   Wider accesses into b limit their start offset instead: 31 plus a constant, or a remainder by
   57, 61 or 63 for eight, four or two bytes. Changing a size means changing these limits too. */
struct globals { unsigned char b[64]; u32 w[16]; };
struct globals G = {{46, 208, 80, 157, 36, 146, 213, 200, 16, 49, 211, 192, 242, 249, 75, 206, 245, 224, 28, 203, 67, 143, 204, 91, 124, 173, 246, 76, 242, 151, 244, 37, 25, 139, 6, 224, 85, 87, 135, 160, 27, 2, 244, 129, 124, 179, 250, 5, 57, 241, 49, 130, 116, 186, 93, 186, 213, 175, 73, 29, 31, 222, 179, 162}, {0xe918acb9u, 0xa0589f1cu, 0x1ca1a6eeu, 0xfb91fe4bu, 0x117fec7bu, 0x3cf3c6efu, 0xe5726905u, 0x931205e5u, 0xa6931f4bu, 0xfcb8daau, 0xaa97c981u, 0x8af3a1d8u, 0x423f4a80u, 0x83292184u, 0x88b51847u, 0x7366ef91u}};
/* Packing drops the alignment requirement to one byte, so the compiler must emit an access that
   works at an odd address. */
struct __attribute__((packed)) unaligned { u32 v; };
/* Callers mask the offset with 56, so it is a multiple of 8 up to 56. The added 1 makes the
   address misaligned, and the last byte reached is b[60]. The u32 result is zero-extended to 64
   bits. */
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
/* Both operands are sign-extended before the multiplication, but the high word comes back as u32.
   A negative high word therefore becomes a large positive value when a caller widens it: mulhs(-1,
   1) gives 0xffffffff, not a 64-bit -1. */
INLINE u32 mulhs(u32 a, u32 b) { return (u32)((u64)((s64)(s32)a * (s64)(s32)b) >> 32); }
/* C leaves division by zero undefined, so this helper and those below return the dividend for it,
   remainders included: umod32(3, 0) is 3. */
INLINE u32 udiv32(u32 a, u32 b) { return b == 0 ? a : a / b; }
INLINE u32 umod32(u32 a, u32 b) { return b == 0 ? a : a % b; }
/* The smallest s32 divided by -1 does not fit in s32, so that pair also returns the dividend. The
   signed remainder helpers do the same rather than return 0. */
INLINE s32 sdiv32(u32 a, u32 b) { return (s32)b == 0 || ((s32)a == (s32)0x80000000u && (s32)b == -1) ? (s32)a : (s32)a / (s32)b; }
INLINE s32 smod32(u32 a, u32 b) { return (s32)b == 0 || ((s32)a == (s32)0x80000000u && (s32)b == -1) ? (s32)a : (s32)a % (s32)b; }
INLINE u64 udiv64(u64 a, u64 b) { return b == 0 ? a : a / b; }
INLINE u64 umod64(u64 a, u64 b) { return b == 0 ? a : a % b; }
INLINE s64 sdiv64(u64 a, u64 b) { return (s64)b == 0 || ((s64)a == (s64)0x8000000000000000ull && (s64)b == -1) ? (s64)a : (s64)a / (s64)b; }
INLINE s64 smod64(u64 a, u64 b) { return (s64)b == 0 || ((s64)a == (s64)0x8000000000000000ull && (s64)b == -1) ? (s64)a : (s64)a % (s64)b; }
/* Reads and writes G, so the result depends on earlier calls as well as on the arguments. Any
   first argument is cut to a signed byte. The two locals start from bytes of G.b chosen by y,
   three passes of the main loop change them, and the return value mixes them with x and y. */
static u64 h0(s8 x, s64 y) {
    s64 v0 = (s64)((u64)load_unaligned(((u64)y & (u64)y) & 56u));
    /* The cast binds before the remainder, so only the low word of y picks the offset, from 0 to
       56. With y = 13 the eight bytes start at b[13], and their low six bits index b again. */
    s8 v1 = (s8)((u64)G.b[(u64)UN64(G.b + (u32)((u64)y) % 57u) & 63u]);
    { u32 i3 = 0; while (i3 < 4 && ((u64)G.w[(u64)G.b[(u64)v1 & 63u] & 15u])) {
        i3++;
        /* smod32 of x by itself is 0 even for x = 0, so the offset comes from G.w[0]: its initial
           low five bits are 25, giving b[40]. Nothing in this loop changes G or v1, so the
           condition keeps its value and the loop runs four times or not at all. */
        v0 = (s64)((u64)v0 * (u64)G.w[(u64)UN16(G.b + ((u32)((u64)G.w[(u64)smod32((u32)((u64)x), (u32)((u64)x)) & 15u]) & 31u) + 15u) & 15u]);
    } }
    { s32 i7 = 0; do {
        /* The selector is 0 to 5, and 0 and 3 go to default. For x = 0, ~x is -1, the remainder is
           -1 and the mask makes it 15; the initial G.w[15] modulo 6 is 1, so case 1 runs. The
           enclosing loop makes three passes, because the complement of a zero-extended word is
           nonzero. */
        switch (umod32((u32)((u64)G.w[(u64)smod64((~(u64)x), 10u) & 15u]), 6u)) {
        case 1u:
            /* i7 is at most 2, so the product with 14 has a zero high word and the byte written is
               b[0]. */
            G.b[(u64)mulhu((u64)((s64)(u64)i7 >> ((u64)v1 & 63u)), (u64)(u32)(14ull)) & 63u] = (u8)((u64)v0);
            { s32 i11 = 0; do {
                v0 = (s64)((u64)v0 + (u64)v1);
                /* i11 is at most 3, so the store starts at b[2] to b[5]. It leaves b[0] and b[1]
                   alone, the only bytes the loop condition can test, so this loop runs either once
                   or four times. */
                UN64(G.b + ((u32)((u64)(u32)(((u64)i11 & (u64)v0))) & 31u) + 2u) = (u64)((u64)v0);
                x = (s8)((u64)x + (u64)i11);
            } while (++i11 < 4 && ((u64)G.b[(u64)mulhu((u64)i7, (u64)v1) & 63u])); }
        /* Case 1 falls through to here with the v0, x and G.b it has just changed. */
        case 2u:
            for (u32 i17 = 0; i17 < 6; i17++) {
                /* The constant cut to s16 is -24101, which as an unsigned 64-bit value leaves 5
                   modulo 10. The low four bits of G.w[5] choose the case; its initial value ends
                   in 15, which selects default. */
                switch (((u64)G.w[(u64)umod64((u64)(s16)(0x5eeb117b8ea4a1dbull), 10u) & 15u]) & 15u) {
                case 3u:
                    y = (s64)((u64)i7);
                    break;
                case 4u:
                    v1 = (s8)((u64)v1 * (u64)i17);
                    break;
                case 6u:
                    /* Setting the low bit of the divisor keeps it from being zero. The case then
                       falls through to case 7, which replaces v1, so v0 is what this case
                       contributes. */
                    v0 = (s64)((u64)mulhs((~((u64)i17 / ((u64)v1 | 1u))), (u64)G.w[((u64)y * 0x1a0full) & 15u]));
                    v1 = (s8)((u32)v1 - (u32)G.w[(u32)udiv32((u32)((u32)y), (u32)(5u)) & 15u]);
                case 7u:
                    v1 = (s8)(i17);
                    v1 = (s8)((u64)(s32)((u32)load_unaligned(((s32)(u32)v1 < (s32)(u32)v0 ? (u32)v0 : (u32)y) & 56u)));
                    break;
                case 8u:
                    v1 = (s8)((u64)v1 - ((u64)y * (~(u64)((s64)(u64)x < (s64)15ull))));
                    /* The rotated i17 has a zero low byte for 0 to 5. The remainder is at most 3
                       and the shift is at least 2 (6 ^ 4), so the subtracted term is 0 and v1
                       becomes 0. */
                    v1 = (s8)(((u32)(unsigned short)(((i17 << 11u) | (i17 >> 21u))) - (u32)((s32)(u32)umod32((u32)(3u), (u32)((u32)v0)) >> ((6u ^ i17) & 31u))));
                    break;
                default:
                    x = (s8)((u64)x ^ 0x564ull);
                }
                /* v1 is a signed byte and cannot reach 0x8ce9, so the index is 0 and the low four
                   bits of G.w[0] choose the case. Values 8 to 15 go to default, as the initial 9
                   does. */
                switch (((u64)G.w[(u64)((s64)(u64)v1 >= (s64)0x8ce9ull) & 15u]) & 15u) {
                case 0u:
                    /* Cases 0 and 1 run on into case 2, so all three end with x set to 0x38, the
                       low byte of its constant. */
                    v1 = (s8)((u32)v1 - (u32)i7);
                case 1u:
                    v1 = (s8)((u64)v1 - (u64)(s32)((u32)G.w[i17 & 15u]));
                case 2u:
                    x = (s8)(0xa938ull);
                    break;
                case 3u:
                    /* For i7 of 0, 1 and 2 this gives -1, -2 and -5. */
                    v1 = (s8)((~((u32)i7 * (u32)i7)));
                    v0 = (s64)((u64)(s32)((((u32)x << 22u) | ((u32)x >> 10u))));
                    break;
                case 4u:
                    v1 = (s8)((u32)i7);
                    v0 = (s64)((u64)(s32)(i17));
                    break;
                case 5u:
                    x = (s8)(((u32)i7 + (u32)v1));
                    v0 = (s64)((u64)UN64(G.b + ((u32)((~((u64)v0 % (0xe8074509000b26d7ull | 1u)))) & 31u) + 5u));
                    break;
                case 6u:
                    x = (s8)((u32)(s8)(0x6796424du));
                    break;
                case 7u:
                    v1 = (s8)(0x8433ull);
                    break;
                default:
                    /* At i17 = 0 the helper returns 0xf0bc itself, whose low four bits select
                       G.w[12]. For i17 from 1 to 5 the remainders are 0, 0, 2, 0 and 3. */
                    v1 = (s8)((((u32)G.w[(u32)umod32((u32)(0xf0bcu), (u32)(i17)) & 15u] % (0x658eu | 1u)) & (u32)x));
                }
                y = (s64)((u64)y + (u64)i17);
            }
            /* The part shifted left by 40 is lost in the cast to u32. What remains is the top byte
               of the sign-extended v1, so the word stored is 0 or 255. */
            G.w[(u64)(u32)(((u64)v1 >> ((u64)v0 & 63u))) & 15u] = (u32)((((u64)(u32)((u64)v1) << 40u) | ((u64)(u32)((u64)v1) >> 24u)));
            break;
        case 4u:
            /* The store below happens only on the first pass with x equal to 0. The comparison in
               it is then 1, so G.w[1] supplies the offset: its initial value gives 24, which means
               b[25] to b[28]. */
            if (((u64)i7 | (u64)x)) break;
            store_unaligned((u64)G.w[(u64)smod32((u32)((u64)((s64)(u64)x <= (s64)(u64)i7)), (u32)(10u)) & 15u] & 56u, (u32)((u64)load_unaligned((u64)smod32((u32)(0xc313ull), (u32)((u64)y)) & 56u)));
            break;
        case 5u:
            /* The masked value is below 65536, so the shift by 32 leaves x at 0. */
            x = (s8)((u32)(((0x9da5ull & ((s64)(u64)v0 == (s64)(u64)v1 ? 0xa838bfd53aac1fe1ull : (u64)i7))) >> 32u));
            break;
        default:
            for (s16 i80 = 0; i80 < 7; i80++) {
                /* The first pass has i80 = 0 and so writes G.w[0], whatever x and y are. The loop
                   writes only G.w, so every pass stores the same byte; with the initial table,
                   b[3] is 157, which selects b[29], or 151. */
                G.w[(((u64)y * (u64)i80) * (~(u64)x)) & 15u] = (u32)((u64)G.b[(u64)G.b[3ull & 63u] & 63u]);
            }
        }
        /* The square of a signed byte is at most 16384, so its high word is 0. Every path out of
           the switch arrives here, and v1 is 0 for the rest of the pass. */
        v1 = (s8)((u32)mulhs((u32)v1, (u32)v1));
        if ((u64)i7) {
            G.b[(u64)mulhs((u64)x, ((u64)v0 & (u64)v0)) & 63u] = (u8)((u64)mulhs(0x7d8bull, ((u64)y >> ((u64)v1 & 63u))));
        } else {
            { u32 i88 = 0; while (i88 < 8 && ((u64)UN64(G.b + (u32)((u64)x) % 57u))) {
                i88++;
                /* The low five bits of the difference are 20, so the test reads b[44] to b[51].
                   This loop does not write G, and each pass takes the same branch. */
                if ((u64)UN64(G.b + ((u32)((0xb812abd5b6055222ull - 0x8ed86299558ffa6eull)) & 31u) + 24u)) {
                    x = (s8)(9ull);
                } else {
                    /* i7 is 0 in this branch, so the comparison holds only when the low 16 bits of
                       v0 are zero. x becomes -74 then and -75 otherwise. */
                    x = (s8)(((u32)((s32)(u32)(unsigned short)((u32)v0) <= (s32)((u32)i7 % (0x91e6u | 1u))) - 0x804bu));
                    v0 = (s64)(13ull);
                }
                { u8 i96 = 0; while (i96 < 3 && (((u64)(u32)((u64)x) * (((u64)v1 << 47u) | ((u64)v1 >> 17u))))) {
                    i96++;
                    v0 = (s64)((u64)G.w[(u64)((s64)((u64)x / ((u64)i88 | 1u)) >> (((u64)v1 << ((u64)y & 63u)) & 63u)) & 15u]);
                    y = (s64)((u64)y - (u64)load_unaligned((u64)G.w[(u64)sdiv64((u64)((s64)(u64)i96 >> ((u64)v1 & 63u)), ((u64)i96 & 3ull)) & 15u] & 56u));
                    y = (s64)((u64)y + (u64)i96);
                } }
                y = (s64)((u64)y + (u64)i88);
            } }
            /* With i7 = 0 the inner shift count is 0, so the low six bits of the loaded value say
               how far y is shifted. */
            v0 = (s64)((u64)v0 ^ (u64)((s64)(u64)y >> ((u64)((s64)(u64)UN64(G.b + ((u32)((u64)y) & 31u) + 18u) >> ((u64)((s64)(u64)i7 >> ((u64)y & 63u)) & 63u)) & 63u)));
        }
    } while (++i7 < 3 && ((~(u64)G.w[(u64)y & 15u]))); }
    return (u64)((((u64)x * 2654435761u ^ (u64)y) * 33u ^ (u64)v0) * 3u ^ (u64)v1); }
/* Each local and parameter goes into the returned mix, so a wrong value in one of them can show in
   the result. Wrong stores to G show in the result only if something later reads them. */
u64 test_entry(u64 a, u64 b, u64 c, u64 d) {
    u32 v0 = (u32)((~(b << (b & 63u))));
    u32 v1 = (u32)(((u64)load_unaligned(d & 56u) >> (b & 63u)));
    s8 v2 = (s8)(d);
    u16 v3 = (u16)(0xaef814f0e8058907ull);
    /* A zero d leaves the byte undivided. With b = 0 and d = 0, v0 is 0xffffffff, b[63] is 162,
       and its low four bits select G.w[2]. A d above 255 gives index 0. */
    u8 v4 = (u8)((u64)G.w[(u64)udiv64((u64)G.b[(u64)v0 & 63u], d) & 15u]);
    s64 v5 = (s64)((u64)G.w[((s64)d < (s64)(u64)v3 ? 0x240a4c0101805336ull : a) & 15u]);
    /* The comparison adds 0 or 1, so the word goes to b[3] or b[4]. It is stored before the first
       call of h0, which reads G.b. */
    UN32(G.b + ((u32)((u64)((s64)((u64)v0 ^ d) < (s64)(0x1378ull - (u64)v5))) & 31u) + 3u) = (u32)((0x782full | (u64)(u32)((u32)v2)));
    for (u32 i8 = 0; i8 < 1; i8++) {
        /* v3 still holds 0x8907, so the shift is 7 and the low 57 bits of the result decide the
           branch. The call's changes to G stay in place for both branches. */
        if ((h0(b, 13ull) << ((u64)v3 & 63u))) {
            for (u32 i10 = 7; i10 > 0; i10--) {
                /* The remainder keeps the dividend's sign, and negative values go to default. For
                   d = 0 the dividend is -1. The second switch can change d, so the case may differ
                   between the seven passes. */
                switch (smod32((u32)((u64)(s32)((~(u32)d))), 8u)) {
                case 1:
                    v5 = (s64)((u64)v5 * (a % ((0xdfefull ^ (0x446e41b684dc0192ull * (u64)i8)) | 1u)));
                    c = (u64)(c ^ (u64)G.w[(u64)G.b[((s64)(u64)v5 == (s64)a ? (u64)i10 : (u64)v1) & 63u] & 15u]);
                    break;
                case 2:
                    /* v0 is zero-extended and so not below i8, which is 0; the dividend is -1. A
                       divisor of 0 or 1 therefore adds 1 to v5, a divisor of -1 subtracts 1, and
                       others leave it unchanged. */
                    v5 = (s64)((u64)v5 - (u64)sdiv64((~(u64)((s64)(u64)v0 < (s64)(u64)i8)), (u64)UN64(G.b + ((u32)(((u64)v1 * b)) & 31u) + 22u)));
                    v0 = (u32)((u64)v0 * (u64)((s64)(u64)G.b[(u64)i10 & 63u] <= (s64)(u64)v4));
                    break;
                case 4:
                    a = (u64)((u64)(u32)((((u64)v5 + (u64)v1) ^ (u64)load_unaligned((u64)i10 & 56u))));
                    v0 = (u32)(v0 ^ (u32)((s32)(u32)G.w[v0 & 15u] <= (s32)((u32)v2 <= (u32)G.w[(u32)sdiv32((u32)(i10), (u32)(100u)) & 15u] ? (u32)((s32)v0 >> ((u32)v5 & 31u)) : (u32)G.w[(u32)sdiv32((u32)(i10), (u32)(100u)) & 15u])));
                    break;
                case 5:
                    b = (u64)((~(u64)mulhs((d * 0xbe7eac9e0659f189ull), (u64)sdiv64((u64)v5, 0x8008ull))));
                    /* The quotient is at most 2 and the shift count is 4, so v5 becomes 0. */
                    v5 = (s64)((u64)((s64)((u64)(s16)(2ull) / (((u64)v4 * (u64)v0) | 1u)) >> (0x92980a29b1b35b04ull & 63u)));
                    break;
                default:
                    v1 = (u32)(v1 * (u32)v3);
                }
                switch (smod32((u32)((u64)load_unaligned(((u64)v0 ^ c) & 56u)), 6u)) {
                case -5:
                    a = (u64)(((u64)(u32)(((u64)i10 + b)) | (((u64)i10 % (0x1ed3ull | 1u)) * (u64)G.w[(u64)i10 & 15u])));
                    v1 = (u32)((u64)v1 + ((13ull << 33u) | (13ull >> 31u)));
                    break;
                /* Cases -4 and -3 run on through case -2, which replaces c and multiplies a by v0,
                   its second term being 0 while i8 is 0. */
                case -4:
                    c = (u64)((u64)v2);
                    v3 = (u16)((u64)v3 * (u64)G.w[6ull & 15u]);
                case -3:
                    v4 = (u8)((u32)v4 - (u32)G.b[(u32)(unsigned short)((u32)load_unaligned(v0 & 56u)) & 63u]);
                    v1 = (u32)(v1 + (u32)d);
                case -2:
                    c = (u64)((~0xcd255ef0b662448eull));
                    a = (u64)(a * ((u64)v0 + ((0x50b3f591195d9c27ull - 4ull) & (u64)((s64)(u64)i8 >> ((u64)i10 & 63u)))));
                    break;
                case -1:
                    d = (u64)(d - ((u64)(s32)((u32)b) | (u64)load_unaligned((~(u64)v2) & 56u)));
                case 0:
                    v3 = (u16)((u64)v3 + (((u64)G.b[(u64)G.w[d & 15u] & 63u] << 20u) | ((u64)G.b[(u64)G.w[d & 15u] & 63u] >> 44u)));
                    break;
                case 1:
                    d = (u64)(d + (((5ull * (u64)i8) ^ a) * (u64)((s64)(~(u64)i10) >> ((u64)G.b[a & 63u] & 63u))));
                    a = (u64)(a - ((u64)v3 != (u64)UN16(G.b + ((u32)(c) & 31u) + 11u) ? (u64)v5 : (u64)UN16(G.b + ((u32)(c) & 31u) + 11u)));
                    break;
                case 2:
                    b = (u64)(b * ((u64)((s64)(u64)(u32)((u64)v0) >> ((u64)v2 & 63u)) & (u64)(u32)((a >> ((u64)i8 & 63u)))));
                    break;
                case 3:
                    v2 = (s8)((u64)v2 * (u64)(u32)(14ull));
                    a = (u64)(a - (u64)mulhs((u64)((s64)((s64)d != (s64)(u64)i8 ? (u64)v4 : 0xd8faull) >> ((5ull | (u64)i8) & 63u)), (u64)G.w[(d >> (17ull & 63u)) & 15u]));
                    break;
                case 4:
                    v2 = (s8)((u32)v2 + v0);
                default:
                    v5 = (s64)((u64)v0);
                }
                v5 = (s64)((u64)v5 ^ (u64)((s64)(~(u64)UN64(G.b + (u32)(d) % 57u)) >> ((u64)load_unaligned(((u64)v1 & a) & 56u) & 63u)));
                v2 = (s8)((u64)v2 + (u64)i10);
            }
        } else {
            switch ((h0(9ull, (a + 14ull))) & 31u) {
            case 10u:
                for (u32 i73 = 6; i73 > 0; i73--) {
                    c = (u64)((u64)mulhs(((u64)G.w[(u64)i73 & 15u] | ((0xcdd916e9812dbefull << 1u) | (0xcdd916e9812dbefull >> 63u))), (2ull | 0x20e85406e5b04174ull)));
                    v1 = (u32)(v1 + (u32)G.w[(u32)load_unaligned((u32)G.b[(u32)v5 & 63u] & 56u) & 15u]);
                    a = (u64)(a + (u64)i73);
                }
                UN16(G.b + ((u32)(0xda650267a7547cbaull) & 31u) + 9u) = (u16)(((u64)((s64)(u64)v5 >= (s64)0xa1eeull) - (u64)v2));
                break;
            case 12u:
                /* i8 is 0, so the inner remainder is by 1 and the outer divisor is 1. The index is
                   0. */
                G.b[((u64)v5 % (((u64)v4 % ((u64)i8 | 1u)) | 1u)) & 63u] = (u8)((u64)mulhu((c & d), (u64)v0));
                break;
            case 13u:
                switch (smod32((u32)((u64)G.w[(u64)(s8)(d) & 15u]), 9u)) {
                case -5:
                    v2 = (s8)((((u64)v4 << 57u) | ((u64)v4 >> 7u)));
                case -4:
                    v2 = (s8)((u32)((s32)((v1 * (u32)v4) << ((7u - (u32)v4) & 31u)) >> ((u32)((s32)(u32)G.b[(u32)v4 & 63u] >> ((u32)((s32)(u32)v2 >> ((u32)c & 31u)) & 31u)) & 31u)));
                    break;
                case -3:
                    v2 = (s8)((u32)v2 * (v1 - (u32)c));
                    break;
                case -2:
                    v5 = (s64)((u64)v5 ^ (u64)((s64)(u64)(u32)((u32)G.b[7u & 63u]) >> ((((u64)v2 & (u64)v2) & (u64)((s64)c >> ((u64)v1 & 63u))) & 63u)));
                    break;
                case -1:
                    v0 = (u32)(v0 * (u32)udiv32((u32)((u32)c), (u32)(7u)));
                default:
                    v3 = (u16)((u64)v3 + 2ull);
                }
                if (((s64)((s64)(u64)v1 < (s64)(u64)v5 ? 12ull : (u64)i8) > (s64)(u64)((s64)(u64)v2 < (s64)d) ? (u64)(u8)((u64)v4) : (u64)G.w[a & 15u])) break;
                break;
            case 14u:
                G.w[9ull & 15u] = (u32)((u64)v0);
                break;
            case 15u:
                UN32(G.b + (u32)((u64)(u32)((u64)((s64)b >> ((u64)v0 & 63u)))) % 61u) = (u32)((((s64)(u64)v2 < (s64)(u64)v2 ? a : b) < (u64)v4 ? (0x81feull | (u64)v4) : (u64)v4));
                break;
            case 16u:
                if (((u64)v4 ^ (u64)mulhu(15ull, c))) {
                    b = (u64)(a);
                    v4 = (u8)(((s64)((u64)UN64(G.b + (u32)((u64)v3) % 57u) & (u64)(s32)((u32)c)) < (s64)((d * (u64)i8) << ((u64)i8 & 63u)) ? ((u64)v1 + (u64)G.b[a & 63u]) : (~(b / (0x4489ull | 1u)))));
                    d = (u64)((u64)(u32)(((u32)((s32)(u32)v3 < (s32)v1) * (u32)v2)));
                } else {
                    v3 = (u16)(((u32)h0((u32)load_unaligned((u32)v3 & 56u), (u32)(s16)((u32)c)) & (u32)G.w[(u32)smod32((u32)((u32)(unsigned short)((u32)v5)), (u32)(10u)) & 15u]));
                }
            case 17u:
                { u8 i118 = 0; while (i118 < 4 && ((u64)mulhu((((u64)v1 << 62u) | ((u64)v1 >> 2u)), (u64)mulhs(c, d)))) {
                    i118++;
                    /* The loop condition uses only v1, c and d, which stay the same here, so there
                       are four passes or none. Four passes add ten times the chosen word to v4. */
                    v4 = (u8)((u32)v4 + ((u32)G.w[(u32)G.w[(u32)v3 & 15u] & 15u] * (u32)i118));
                } }
                break;
            case 18u:
                /* v3 ^ v3 is 0, which makes both products and c equal to 0. */
                c = (u64)((u64)mulhu((u64)(u32)(0x25be244b16162739ull), (u64)mulhs((u64)G.w[(u64)udiv64((u64)v5, 10ull) & 15u], ((u64)v3 ^ (u64)v3))));
                switch (umod32((u32)((u64)(u32)(((u64)v4 << (0x6936ull & 63u)))), 6u)) {
                case 0u:
                    d = (u64)(((u64)G.w[(u64)(u32)((u64)v2) & 15u] - h0((u64)v3, ((u64)v4 / ((u64)v3 | 1u)))));
                    v0 = (u32)((u32)load_unaligned(((u32)UN16(G.b + ((u32)(0x5170u) & 31u) + 3u) | (u32)((u64)v2)) & 56u));
                    break;
                case 1u:
                    b = (u64)(d);
                    v1 = (u32)(v1 * (u32)h0((u32)h0(v1, (u32)c), (u32)d));
                case 2u:
                    d = (u64)(d + ((u64)G.w[((u64)v0 >> (a & 63u)) & 15u] * ((c % (b | 1u)) & (u64)((s64)(u64)v4 >> ((u64)v4 & 63u)))));
                    v2 = (s8)((u32)v2 - (~(u32)((s32)((u32)v2 << (19u & 31u)) <= (s32)(u32)a)));
                case 4u:
                    d = (u64)(d ^ ((u64)G.w[(u64)sdiv64((u64)((s64)0x492a7a6c1bef8cfdull <= (s64)b), (u32)-7) & 15u] ^ (u64)G.w[(u64)v2 & 15u]));
                    break;
                case 5u:
                    v3 = (u16)((u64)(u32)((u32)b));
                    break;
                default:
                    d = (u64)((u64)(s32)(((u32)G.w[(u32)smod32((u32)((u32)v3), (u32)((u32)d)) & 15u] * (u32)h0((u32)c, i8))));
                }
                break;
            default:
                v3 = (u16)((u32)v2);
            }
            switch (smod32((u32)((u64)((s64)((u64)v5 << ((u64)v1 & 63u)) >> ((u64)v1 & 63u))), 8u)) {
            case -7:
                { u32 i151 = 0; do {
                    /* d is 0 from here on, so the loop condition calls h0(1, 0) after each pass
                       but the sixth. Those calls change G, so the test may differ from pass to
                       pass. */
                    d = (u64)((u64)i8);
                    a = (u64)(a ^ (u64)G.b[((u64)load_unaligned((u64)v5 & 56u) != (~c) ? (u64)(s32)((u32)b) : (~c)) & 63u]);
                    v3 = (u16)(((((u32)v5 | (u32)v5) | (u32)((s32)(u32)v5 >> (v1 & 31u))) % (((u32)G.w[(u32)a & 15u] + i8) | 1u)));
                } while (++i151 < 6 && ((u64)UN16(G.b + ((u32)(h0(1ull, d)) & 31u) + 6u))); }
                v1 = (u32)h0((u64)UN16(G.b + ((u32)((((u64)v1 << 24u) | ((u64)v1 >> 40u))) & 31u) + 19u), (u64)load_unaligned((c - c) & 56u));
                break;
            case -6:
                for (u32 i159 = 4; i159 > 0; i159--) {
                    v3 = (u16)((u64)v3 * (u64)((s64)(u64)G.w[(u64)v4 & 15u] >= (s64)(((~(u64)i8) << 4u) | ((~(u64)i8) >> 60u))));
                    b = (u64)(b ^ ((u64)G.w[d & 15u] + (u64)load_unaligned(((u64)i8 / (0x5bc3ull | 1u)) & 56u)));
                    v4 = (u8)((u64)v4 + (u64)i159);
                }
                break;
            case -5:
                d = (u64)(d * (u64)((s64)(u64)udiv64((u64)G.b[a & 63u], 10u) >> ((u64)v5 & 63u)));
                break;
            case -4:
                v0 = (u32)(v0 - i8);
                break;
            case -3:
                a = (u64)((u64)UN32(G.b + ((u32)((u64)umod32((u32)((u64)(u32)(v0)), (u32)(3u))) & 31u) + 18u));
                a = (u64)((((u64)G.b[(u64)(u32)((u64)v1) & 63u] << 44u) | ((u64)G.b[(u64)(u32)((u64)v1) & 63u] >> 20u)));
            default:
                v2 = (s8)((u64)v2 * ((u64)load_unaligned((u64)mulhu(c, 0x49b4ffaab3f2ad76ull) & 56u) & (u64)mulhs((b | (u64)v1), (u64)umod32((u32)(10ull), (u32)(0xfffffffdu)))));
            }
        }
        v0 = (u32)(v0 ^ 0xdabd3a8du);
        v3 = (u16)((u64)v3 ^ (u64)i8);
    }
    d = (u64)(((s64)(u64)(u32)((u64)G.b[c & 63u]) <= (s64)a ? (u64)mulhu(((u64)v1 * a), (u64)UN16(G.b + (u32)(0x76ee7d4f75153b00ull) % 63u)) : (c != 0x83beull ? c : 0x83beull)));
    a = (u64)(a * 10ull);
    /* The comparison of constants holds, so this takes ~v4 modulo 0x7988f0fd, which equals
       0x0cee1e05 - v4. The next statement then leaves v4 six lower, modulo 256: 0xee becomes 0xe8. */
    v0 = (u32)(((~(0x5941u < 0xe892f8ceu ? (u32)v4 : 0xe892f8ceu)) % (0x7988f0fcu | 1u)));
    v4 = (u8)((u64)(u32)((~(u64)v0)));
    return (u64)(((((((((a * 3u ^ b) * 33u ^ c) * 3u ^ d) * 33u ^ (u64)v0) * 3u ^ (u64)v1) * 2654435761u ^ (u64)v2) * 3u ^ (u64)v3) * 2654435761u ^ (u64)v4) * 31u ^ (u64)v5); }
