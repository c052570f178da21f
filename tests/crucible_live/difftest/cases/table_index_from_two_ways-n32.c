/* A random program (n32 -Os) whose function h0 dispatches through a table whose index comes by two
   ways (masked on one, zero-extended on the other), is checked against its bound where they meet and
   narrowed in the check's delay slot: the check bounded nothing, the table was read on into the next
   switch's, and the function was refused as a table on some ways only. */
typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;
/* The words follow the 64 bytes directly. Accesses stay in their array through & 63u and & 15u,
   or, for the wider reads of the bytes, through a remainder or a mask plus a fixed offset that
   leaves room for the width. */
struct globals { unsigned char b[64]; u32 w[16]; };
struct globals G = {{246, 196, 254, 108, 144, 63, 63, 200, 100, 235, 49, 211, 12, 252, 92, 59, 232, 43, 36, 56, 182, 79, 255, 105, 6, 165, 91, 101, 215, 68, 36, 24, 116, 83, 20, 153, 177, 236, 139, 142, 198, 65, 18, 120, 234, 29, 58, 3, 183, 35, 37, 135, 64, 159, 19, 23, 116, 168, 79, 233, 234, 105, 231, 44}, {0xaf479ba0u, 0xf7eabef7u, 0x2717772fu, 0x3a96437cu, 0x1745de01u, 0x3cc1b8d7u, 0x3bec2dafu, 0x3f9ab648u, 0xf63d1494u, 0xa3875fbeu, 0x6ec1780cu, 0x2d2bcdb6u, 0x71936b3au, 0xc9bb0f43u, 0x7d81f65cu, 0xbe2949dfu}};
struct __attribute__((packed)) unaligned { u32 v; };
/* The 32-bit word is returned as 64 bits, so its upper half is 0 and a set top bit does not make
   it negative. The offset must have been masked with & 56u, which keeps the four bytes between 1
   and 60. */
static inline u64 load_unaligned(u32 at) { return ((struct unaligned*)(G.b + at + 1))->v; }
/* Callers cut their 64-bit values to 32 bits before passing them, so four bytes change. Offset 56
   ends at byte 60, short of the words. */
static inline void store_unaligned(u32 at, u32 v) { ((struct unaligned*)(G.b + at + 1))->v = v; }
typedef unsigned char u8; typedef signed char s8; typedef unsigned short u16; typedef short s16;
/* These packed wrappers have an alignment of 1, so a read or write of two, four or eight bytes may
   begin at any byte. */
struct __attribute__((packed)) pu16 { u16 v; };
struct __attribute__((packed)) pu32 { u32 v; };
struct __attribute__((packed)) pu64 { u64 v; };
/* The macros give an lvalue, so they serve on either side of an assignment. The pointer is not
   checked: callers must leave room, with % 63u for two bytes, % 61u for four and % 57u for eight.
   The last start for eight bytes is 56, which ends exactly at byte 63. */
#define UN16(p) (((struct pu16 *)(p))->v)
#define UN32(p) (((struct pu32 *)(p))->v)
#define UN64(p) (((struct pu64 *)(p))->v)
#define INLINE static inline __attribute__((always_inline))
/* The product is formed in 64 bits and its upper half returned, so 0x80000000 times 2 gives 1, and
   two small factors give 0. */
INLINE u32 mulhu(u32 a, u32 b) { return (u32)(((u64)a * (u64)b) >> 32); }
/* Going through s32 first sign-extends the factors. Then -1 times 1 is -1 and the upper half is
   0xffffffff, where the unsigned form would give 0. */
INLINE u32 mulhs(u32 a, u32 b) { return (u32)((u64)((s64)(s32)a * (s64)(s32)b) >> 32); }
/* A divisor of 0 gives back the dividend, as C leaves that division undefined and MIPS leaves its
   outcome unpredictable. Callers rely on this and pass divisors that can be 0. */
INLINE u32 udiv32(u32 a, u32 b) { return b == 0 ? a : a / b; }
INLINE u32 umod32(u32 a, u32 b) { return b == 0 ? a : a % b; }
/* Besides 0, the lowest value divided by -1 is caught, since its quotient does not fit in 32 bits.
   Both cases return the dividend, so 0x80000000 by -1 stays 0x80000000. */
INLINE s32 sdiv32(u32 a, u32 b) { return (s32)b == 0 || ((s32)a == (s32)0x80000000u && (s32)b == -1) ? (s32)a : (s32)a / (s32)b; }
/* The same two cases return the dividend here too, so 0x80000000 by -1 gives 0x80000000 and not
   the mathematical remainder 0. An ordinary remainder takes the sign of the dividend: -7 by 5 is
   -2. */
INLINE s32 smod32(u32 a, u32 b) { return (s32)b == 0 || ((s32)a == (s32)0x80000000u && (s32)b == -1) ? (s32)a : (s32)a % (s32)b; }
INLINE u64 udiv64(u64 a, u64 b) { return b == 0 ? a : a / b; }
INLINE u64 umod64(u64 a, u64 b) { return b == 0 ? a : a % b; }
/* The parameters are unsigned, so a 32-bit constant passed in is widened with zeros: 0xfffffffd
   arrives as 4294967293, not as -3. */
INLINE s64 sdiv64(u64 a, u64 b) { return (s64)b == 0 || ((s64)a == (s64)0x8000000000000000ull && (s64)b == -1) ? (s64)a : (s64)a / (s64)b; }
INLINE s64 smod64(u64 a, u64 b) { return (s64)b == 0 || ((s64)a == (s64)0x8000000000000000ull && (s64)b == -1) ? (s64)a : (s64)a % (s64)b; }
/* h0 mixes two 32-bit arguments through two counted loops and folds its state into the result. The
   first loop also stores into G.b, so calls are not independent: the same arguments can give
   another result once the table has changed. 64-bit arguments from the callers are cut to their
   low halves. */
__attribute__((noinline)) s32 h0(s32 x, s32 y) {
    /* Both ways of the conditional are y, sign-extended to 64 bits, and the shift is its remainder
       by 0x9669, cut to six bits. y = 5 gives 5 >> 5 = 0, while y = 64 gives a shift of 0 and
       stays 64. */
    s64 v0 = (s64)((u64)((s64)((u64)x != (u64)y ? (u64)y : (u64)y) >> (((u64)y % (0x9669ull | 1u)) & 63u)));
    /* 0x9aa8 % 16 is 8. The divisor is over half of the 64-bit range, so the quotient is 0 for a
       non-negative x and 1 for a negative one, whose sign-extended form is huge. v1 therefore
       starts as 8 or 7. */
    s32 v1 = (s32)(((u64)umod32((u32)(0x9aa8ull), (u32)(16u)) - ((u64)x / (0xa764e83efabbb443ull | 1u))));
    { s16 i3 = 0; while (i3 < 7 && ((u64)(u32)(0x3ab71ce3a6f3d3f6ull))) {
        /* Counting up first means the body sees 1 to 7, never 0. */
        i3++;
        { s32 i5 = 0; while (i5 < 1 && ((u64)(u32)((u32)(u16)((u32)v1)))) {
            /* The inner loop makes at most one pass, with i5 equal to 1 in its body, and none when
               the low 16 bits of v1 are 0. Having the count raised up front also lets the continue
               further down end the loop instead of repeating it. */
            i5++;
            /* The byte offset is 1 shifted by y, cut to 32 bits and reduced by 57, so a shift of
               32 or more gives offset 0. Eight bytes are read, but only the low 32 bits are
               reduced by 4. */
            switch (umod32((u32)((u64)UN64(G.b + (u32)(((u64)i5 << ((u64)y & 63u))) % 57u)), 4u)) {
            case 0u:
                /* The comparison is true only while i3 is 1, so the word is shifted by 1 on the
                   first outer pass and by 0 later. The break leaves the switch, not the loop, so
                   line after line v0 grows only if the shifted word is 0. */
                if ((u64)((s64)(u64)G.w[(u64)x & 15u] >> ((u64)((s64)(u64)i5 >= (s64)(u64)i3) & 63u))) break;
                v0 = (s64)((u64)v0 + (u64)G.w[(u64)udiv64((u64)x, 16u) & 15u]);
                break;
            case 1u:
                /* The first time through, v1 is 8 or 7 and takes the default, which squares it: 8
                   becomes 64 and 7 becomes 49. */
                switch (((u64)v1) & 15u) {
                case 1u:
                    x = (s32)((u32)x + ((u32)((s32)(u32)G.w[(u32)umod32((u32)((u32)i5), (u32)(0x546a965u)) & 15u] >= (s32)(~(u32)i5)) + (u32)((s32)((s32)(u32)i3 < (s32)(u32)v0 ? (u32)v0 : (u32)v0) >> ((u32)v1 & 31u))));
                    break;
                case 2u:
                    y = (s32)((u32)y - (u32)i3);
                    /* y takes the low 32 bits of v0, and the arm then goes on through 3 into the
                       default: x / 16 is added to y, x is read from a word, and v1 is squared
                       last, after it has served in the index. */
                    y = (s32)((u64)v0);
                case 3u:
                    y = (s32)((u64)y + (u64)udiv32((u32)((u64)x), (u32)(16u)));
                    x = (s32)((u64)G.w[(u64)umod32((u32)(((u64)v1 & ((u64)i5 % (0xb367ull | 1u)))), (u32)((u64)(u32)((u32)G.w[(u32)v1 & 15u]))) & 15u]);
                default:
                    v1 = (s32)((u64)v1 * (u64)v1);
                }
                break;
            case 2u:
                /* The continue belongs to the inner loop, whose count is already 1, so a non-zero
                   x simply ends it. The next line therefore runs with x equal to 0, and the xor
                   sets x to the complement of the chosen word. */
                if ((u64)x) continue;
                x = (s32)((u32)x ^ (~(u32)G.w[(u32)umod32((u32)(((u32)v1 - (u32)x)), (u32)((u32)G.w[(u32)v1 & 15u])) & 15u]));
                break;
            case 3u:
                switch ((((u64)sdiv32((u32)((u64)x), (u32)((u64)v1)) != (u64)umod32((u32)((u64)i3), (u32)((u64)y)) ? (7ull + (u64)x) : (u64)umod32((u32)((u64)i3), (u32)((u64)y)))) & 15u) {
                case 0u:
                    x = (s32)((u32)y);
                    break;
                case 1u:
                    x = (s32)((u32)y);
                    break;
                case 2u:
                    /* i3 is at most 7, so & 56 gives 0 and the word always comes from bytes 1 to
                       4. */
                    v1 = (s32)((u64)v1 - (u64)load_unaligned((u64)i3 & 56u));
                    y = (s32)((u64)y + (~(u64)x));
                    break;
                case 3u:
                    /* Only the low half of the constant survives the cast, so y becomes
                       0x1df4b48b. */
                    y = (s32)(0xeed178141df4b48bull);
                    break;
                case 4u:
                    v1 = (s32)(((s32)(u32)((s32)((u32)v1 | (u32)v1) >> (((s32)(u32)x == (s32)(u32)i5 ? (u32)x : 0u) & 31u)) == (s32)(u32)G.b[(u32)(u8)((u32)i3) & 63u] ? (((u32)v0 & 0x4374u) ^ (u32)(u8)((u32)v0)) : (u32)G.w[(u32)smod32((u32)((u32)G.w[(u32)v0 & 15u]), (u32)(((u32)y * 3u))) & 15u]));
                    /* The complements cancel and i5 is 1, so this is 1 shifted left by word 4 & 63
                       and cut to 32 bits. The starting word 0x1745de01 gives a shift of 1 and v1 =
                       2; a shift of 32 or more would give 0. */
                    v1 = (s32)(((~(~(u64)i5)) << ((u64)(s8)((u64)G.w[4ull & 15u]) & 63u)));
                    break;
                case 5u:
                    /* 1 / 100 is 0, so the word is always word 0, with bit 1 forced on. */
                    v0 = (s64)((2ull | (u64)G.w[(u64)sdiv32((u32)((u64)i5), (u32)(100u)) & 15u]));
                    break;
                case 6u:
                    x = (s32)((u32)x ^ (u32)mulhs((u32)(s16)(0xb0591166u), (u32)G.b[(u32)load_unaligned((u32)y & 56u) & 63u]));
                    y = (s32)((u64)y ^ 8ull);
                    break;
                case 7u:
                    /* 14 >> 11 is 0, leaving x times 14 << 53. The low 32 bits of that product are
                       all zero, so x becomes 0. */
                    x = (s32)((u64)x * ((14ull << 53u) | (14ull >> 11u)));
                    break;
                default:
                    x = (s32)((u32)G.w[(u32)umod32((u32)((u32)G.w[(0x64133a9fu | (u32)v1) & 15u]), (u32)(12u)) & 15u]);
                }
                break;
            default:
                if ((u64)load_unaligned(0x19adb50d783a226ull & 56u)) {
                    v0 = (s64)((u64)v1);
                } else {
                    x = (s32)((u64)UN32(G.b + (u32)((u64)G.w[(u64)G.w[(u64)x & 15u] & 15u]) % 61u));
                }
            }
        } }
        /* The shift is 0xb7 & 63 = 55, and the two halves around the or rotate the 64-bit result
           left by 4. The mask allows an offset of up to 52, whose eight bytes end at 59; with i3
           from 1 to 7 the offsets actually used are 22 to 28. */
        v1 = (s32)((u64)v1 ^ (((u64)((s64)(u64)UN64(G.b + ((u32)((u64)i3) & 31u) + 21u) >> ((u64)(u32)(0xc61fbe8af4b39ab7ull) & 63u)) << 4u) | ((u64)((s64)(u64)UN64(G.b + ((u32)((u64)i3) & 31u) + 21u) >> ((u64)(u32)(0xc61fbe8af4b39ab7ull) & 63u)) >> 60u)));
        for (u8 i73 = 0; i73 < 2; i73++) {
            /* This is the store by which h0 changes the table. Four bytes starting at i3 are
               widened to eight, so half of the bytes written are 0. The target comes from bytes 1
               to 4, which the first of the two passes may have overwritten, so the second can land
               elsewhere. */
            UN64(G.b + (u32)((u64)load_unaligned((u64)i3 & 56u)) % 57u) = (u64)((u64)UN32(G.b + (u32)((u64)i3) % 61u));
        }
    } }
    { s16 i77 = 0; while (i77 < 5 && ((u64)(u32)((u64)y))) {
        /* The loop tests y before each pass and y is changed inside, so it stops after five passes
           or as soon as y is 0. A y of 0 left by the first loop skips it altogether. */
        i77++;
        x = (s32)((u32)x - (u32)y);
        /* The count runs from 1 down to 0, so there is a single pass with i80 equal to 1. It
           begins by clearing x, so the sums below build x up from 0. */
        for (u8 i80 = 1; i80 > 0; i80--) {
            x = (s32)((u64)x ^ (u64)x);
            { u32 i82 = 0; while (i82 < 2 && ((u64)G.w[(u64)load_unaligned(11ull & 56u) & 15u])) {
                /* i82 is 1 on the first pass and 2 on the second. The condition reads a word
                   chosen through bytes 9 to 12 and stops early if that word is 0. */
                i82++;
                v0 = (s64)((u64)v0 ^ (u64)y);
                for (u32 i85 = 0; i85 < 9; i85++) {
                    v1 = (s32)((u32)i80);
                    /* i82 ^ 9 is 8 on the first pass and 11 on the second, and the 16-bit value
                       read must exceed it for the shifted constant to be used; otherwise i77 is.
                       The offset is at most 62, which leaves room for two bytes. */
                    x = (s32)((u64)x + (((s64)(u64)UN16(G.b + (u32)((u64)v0) % 63u) > (s64)((u64)i82 ^ 9ull) ? (0x4974026ec3ed9d28ull >> (0x151aull & 63u)) : (u64)i77) ^ (u64)(u16)((~(u64)v0))));
                    v0 = (s64)((u64)v0 + (u64)i85);
                }
                for (u32 i90 = 3; i90 > 0; i90--) {
                    v1 = (s32)((u32)(s16)((u32)i77));
                    /* The upper half of i90 * i90 is 0 for 3, 2 and 1, so the divisor is 0 and
                       sdiv32 hands back the dividend. That is the comparison -2 <= 0 or 1, which
                       is true, so v1 ends as i77 - 1. */
                    v1 = (s32)((u32)v1 - (u32)sdiv32((u32)((u32)((s32)(~(u32)i80) <= (s32)((u32)i80 % (i82 | 1u)))), (u32)((((u32)mulhu(i90, i90) << 10u) | ((u32)mulhu(i90, i90) >> 22u)))));
                    x = (s32)((u64)x + (u64)i90);
                }
                /* The two passes raise y by 1 and then by 2, and the sum can wrap to 0, which the
                   test at the head of the i77 loop would see. */
                y = (s32)((u64)y + (u64)i82);
            } }
            v1 = (s32)((u64)v1 + (u64)i80);
        }
        for (u32 i99 = 0; i99 < 7; i99++) {
            /* The selector is taken from y on each of the seven passes. Several arms assign y, so
               one pass can steer the next to another arm. */
            switch (((u64)y) & 15u) {
            case 2u:
                v1 = (s32)((u32)v1 ^ (0u % ((u32)G.b[(u32)((s32)11u >> (i99 & 31u)) & 63u] | 1u)));
                break;
            case 3u:
                /* The continue goes to the next i99 and so skips the mixing of v1 after the
                   switch; a break would still run it. */
                if (((u64)(u32)((u64)i99) & (u64)(u32)((u32)v1))) continue;
                break;
            case 4u:
                /* With the starting words, 0xffff631e reduced by word 1 is 0x0814a427, which picks
                   word 7. That is 0x3f9ab648, whose remainder by 16 is 8, so the default arm runs. */
                switch (((u64)G.w[(u64)umod32((u32)((~0x9ce1ull)), (u32)((u64)G.w[1ull & 15u])) & 15u]) % 16u) {
                case 10u:
                    v0 = (s64)((u64)v0 * (u64)(u32)((u32)mulhu((u32)G.w[(u32)sdiv32((u32)((u32)y), (u32)(3u)) & 15u], (~i99))));
                    x = (s32)((u64)x ^ (~((u64)((s64)(u64)y >> ((u64)v0 & 63u)) - (u64)UN32(G.b + ((u32)(6ull) & 31u) + 16u))));
                    break;
                case 11u:
                    /* Adding the bits that v1 lacks cannot carry, so this is v1 | 0x88306ec1. The
                       arm then runs on through 12 and 13 into the default. */
                    v1 = (s32)((u32)v1 + ((~(u32)v1) & 0x88306ec1u));
                case 12u:
                    v0 = (s64)((u64)G.w[(u64)umod64((u64)G.w[((u64)v0 & (u64)v0) & 15u], (u64)y) & 15u]);
                    y = (s32)((u32)((((u64)y - (u64)((s64)(u64)x < (s64)0x2fadull))) >> 20u));
                case 13u:
                    /* ~7 is -8 and the outer complement negates and takes off 1, so y becomes 7 -
                       v1. A v1 of 3 gives 4. */
                    y = (s32)((~((u64)v1 + (~7ull))));
                    v1 = (s32)(((s64)((((u64)i99 / (0x8913c2d5e3738df3ull | 1u)) << 16u) | (((u64)i99 / (0x8913c2d5e3738df3ull | 1u)) >> 48u)) <= (s64)13ull ? (u64)(u32)((u32)G.w[(u32)v1 & 15u]) : (u64)G.w[((u64)i77 * (u64)v0) & 15u]));
                default:
                    /* The left side is negative and the right side is 0 or 0x1ffffff, so the
                       comparison is false and y is multiplied by 0. The next pass then finds a
                       selector of 0. */
                    y = (s32)((u32)y * (u32)((s32)(~0x77f8252bu) >= (s32)((u32)(((u64)y) >> 39u) % ((~0x6847u) | 1u))));
                }
                break;
            case 5u:
                switch ((((u64)((s64)(u64)i77 >= (s64)(u64)v1) | ((u64)y ^ (u64)i99))) & 15u) {
                case 3u:
                    v1 = (s32)((u64)x);
                    break;
                case 4u:
                    /* Each offset is cut to 0..31 before the fixed part is added, so the outer
                       read starts at 54 at the latest and the inner one at 49. Both end before
                       byte 64. */
                    y = (s32)((u64)UN64(G.b + ((u32)(((u64)UN64(G.b + ((u32)((u64)i77) & 31u) + 18u) == (u64)(u32)((u64)y) ? ((u64)x ^ (u64)v0) : (u64)(u32)((u64)y))) & 31u) + 23u));
                    break;
                case 5u:
                    y = (s32)((u64)y - 19ull);
                    v0 = (s64)((u64)v0 ^ ((((u64)x | 14ull) % ((u64)((s64)(u64)i77 >> ((u64)i77 & 63u)) | 1u)) % (17ull | 1u)));
                    break;
                case 8u:
                    v1 = (s32)((u64)v1 * (u64)(u16)(5ull));
                    break;
                case 9u:
                    v0 = (s64)((u64)v0 + (u64)(u32)((((~(u32)y) << 5u) | ((~(u32)y) >> 27u))));
                    break;
                case 10u:
                    v0 = (s64)((u64)v0 * 0x1de73861ea58fd84ull);
                    v0 = (s64)((u64)x);
                    break;
                case 11u:
                    v1 = (s32)((u64)v1 + (u64)G.w[(17ull ^ (~(u64)v0)) & 15u]);
                    break;
                case 12u:
                    v0 = (s64)((u64)v0 * (u64)load_unaligned((u64)(u32)((u64)v1) & 56u));
                    v1 = (s32)((u64)v1 ^ (u64)y);
                    break;
                default:
                    v0 = (s64)((u64)((s64)(u64)v1 >> ((u64)load_unaligned((u64)G.b[(u64)i99 & 63u] & 56u) & 63u)));
                }
                break;
            case 6u:
                { s32 i159 = 0; do {
                    /* The body runs at least once and repeats only while x is non-zero. Nothing
                       here changes x, so there is one pass, adding 0 to v0, or there are six,
                       adding 15. */
                    y = (s32)((u32)y - (((u32)G.b[6u & 63u] - (~(u32)y)) & (~(u32)(unsigned short)((u32)x))));
                    /* The masked constant is 11, so the two-byte read is fixed at offset 31. It
                       supplies the offset of the load, and y gets the same word on each pass. */
                    y = (s32)((u64)load_unaligned((u64)UN16(G.b + ((u32)((0xb208ull | 0x40e648b607611ae3ull)) & 31u) + 20u) & 56u));
                    v0 = (s64)((u64)v0 + (u64)i159);
                } while (++i159 < 6 && ((u64)x)); }
                break;
            default:
                v1 = (s32)(((s32)((u32)(((u64)y) >> 20u) | (u32)((s32)(u32)i77 >> ((u32)y & 31u))) == (s32)(u32)i77 ? 0xef14u : (u32)load_unaligned((u32)G.w[(u32)i77 & 15u] & 56u)));
            }
            /* The chosen word is rotated left by 27, v1 is added, and the sum is xored into v1. v1
               stands on both sides, so swapping the addition and the xor would change the outcome. */
            v1 = (s32)((u32)v1 ^ ((((u32)G.w[(u32)v0 & 15u] << 27u) | ((u32)G.w[(u32)v0 & 15u] >> 5u)) + (u32)v1));
        }
        /* This sum is what the loop condition tests next. A y left at 0 by the switch becomes i77,
           so the loop can go on. */
        y = (s32)((u64)y + (u64)i77);
    } }
    y = (s32)((u32)load_unaligned((u32)(((u64)((s64)(u64)v0 >> ((u64)v0 & 63u))) >> 12u) & 56u));
    /* The shift is 2x & 63, an even number, and any shift of 8 or more empties the byte. With the
       starting table x = 1 gives 196 >> 2 = 49. */
    v1 = (s32)((u64)(u32)(((u64)G.b[(u64)x & 63u] >> (((u64)x + (u64)x) & 63u))));
    /* Multiplication binds tighter than the xor, so each step scales what has been gathered and
       then mixes in the next variable. All four take part, but v0 only with its low half. */
    return (s32)((((u32)x * 3u ^ (u32)y) * 3u ^ (u32)v0) * 2654435761u ^ (u32)v1); }
/* h1 reads its tables through g, while the calls of h0 always work on G; the two agree only when g
   points to G. The result is cut to 16 bits. */
__attribute__((noinline)) u16 h1(struct globals *g, u32 x, s32 y) {
    /* The shift comes from a call of h0, so the table can change before anything below is read. A
       shift of 32 or more leaves the low half empty and v0 at 0. */
    s32 v0 = (s32)((0x63b662189da62b3eull << ((u64)h0((u64)y, 6ull) & 63u)));
    u32 v1 = (u32)((u64)x);
    /* v1 was widened from unsigned, so the signed comparison behaves like an unsigned one. An x up
       to 0xeb0c takes the low byte of word 6, a larger one the two low bits of v0. */
    u8 v2 = (u8)(((s64)(u64)v1 <= (s64)0xeb0cull ? (u64)g->w[6ull & 15u] : ((u64)v0 & 3ull)));
    u64 v3 = (u64)(0x819d16976f1e54f0ull);
    /* The initial values are cut to 16 bits and read as signed, so 0xb4d1 is stored as -19247.
       Indexes into the eight entries are masked with & 7u. */
    s16 ar0[8] = {(u64)y, (u64)y, 0xb4d1ull, 3ull, 0xd85ull, 2ull, (u64)x, 0x62bd17ff57f73e1ull};
    y = (s32)(u64)h0((u64)h0(((u64)v0 << ((u64)x & 63u)), (0xe101ull <= (u64)v1 ? 14ull : (u64)v1)), (u64)v2);
    /* The signed result is sign-extended to 64 bits before the remainder by 15 is taken, so -10
       selects arm 6. Remainders without an arm go to the default. */
    switch (((u64)h0((u64)v2, 15ull)) % 15u) {
    case 6u:
        /* v0 fits in 32 bits and cannot exceed the large constant, so v1 is used. v3 still has its
           starting value, and shifted by 16 it ends in 14, so the selector is v1 & 14, an even
           number. */
        switch (((((s64)0x66b98a24ecb64678ull < (s64)(u64)v0 ? 0x920cull : (u64)v1) & (v3 >> (16ull & 63u)))) & 15u) {
        case 2u:
            v2 = (u8)(u64)h0((u64)v2, (u64)v0);
            for (s16 i12 = 4; i12 > 0; i12--) {
                { s32 i13 = 0; while (i13 < 5 && ((u64)sdiv64((u64)(u32)((u32)v2), 7u))) {
                    /* The condition divides v2 by 7 and v2 does not change inside, so a v2 below 7
                       gives no pass and any other gives five. Five passes add 15 to v0. */
                    i13++;
                    v1 = (u32)(((x >> ((u32)y & 31u)) % (v1 | 1u)));
                    ar0[(5u) & 7u] = (s16)((u32)load_unaligned((u32)(unsigned short)(1u) & 56u));
                    y = (s32)((u32)y * (u32)mulhu((((u32)ar0[((u32)v0) & 7u] << 9u) | ((u32)ar0[((u32)v0) & 7u] >> 23u)), (u32)mulhu((u32)mulhs(v1, 0x939b645fu), (v1 ^ (u32)i13))));
                    v0 = (s32)((u64)v0 + (u64)i13);
                } }
                /* The word is widened from 32 bits and moved up by 6, so its three lowest bits are
                   0 and the entry written is always ar0[0]. */
                ar0[((((u64)g->w[(u64)y & 15u] << 6u) | ((u64)g->w[(u64)y & 15u] >> 58u))) & 7u] = (s16)((u64)(s32)(((u32)v2 ^ x)));
                y = (s32)((u32)y * (((v1 - 0xafeb535bu) + (~(u32)v0)) >> (((u32)sdiv32((u32)((u32)v3), (u32)(16u)) & 0x3ef18b15u) & 31u)));
            }
            break;
        case 3u:
            switch (umod32((u32)((u64)y), 11u)) {
            case 0u:
                switch ((v3) % 10u) {
                case 0u:
                    v3 = (u64)(v3 - (u64)((s64)(u64)(s8)((u64)y) < (s64)(u64)h0((u64)v2, (u64)y)));
                    /* A factor of 0 makes both high products 0, so the shift is 0 and y is xored
                       with byte 13. */
                    y = (s32)((u64)y ^ (u64)((s64)(u64)g->b[(u64)(s8)(13ull) & 63u] >> ((u64)mulhu((u64)x, (u64)mulhu((u64)v0, 0ull)) & 63u)));
                    break;
                case 1u:
                    ar0[((u64)v0) & 7u] = (s16)(((u64)smod64((u64)v2, (u64)v1) >> (((u64)y / ((u64)y | 1u)) & 63u)));
                    y = (s32)((u32)y * x);
                    break;
                case 2u:
                    y = (s32)((u64)(u32)(11u));
                    break;
                case 3u:
                    v2 = (u8)((u64)v2 * (u64)v0);
                    v3 = (u64)(v3 - (u64)g->w[(u64)((s64)(u64)g->w[0x39f627a9816c70c0ull & 15u] < (s64)(u64)y) & 15u]);
                    break;
                case 4u:
                    v1 = (u32)((u64)v1 + 0xb409ull);
                    /* The shift is at least 10, which takes 20 down to 0, and the complement of
                       that is -1. v2 therefore drops by 1, and 0 wraps to 255. */
                    v2 = (u8)((u64)v2 + (~(u64)((s64)20ull >> ((10ull | (u64)v2) & 63u))));
                    break;
                case 5u:
                    v0 = (s32)((u64)v0 ^ v3);
                    v1 = (u32)((u64)v1 - ((u64)((s64)(u64)(u32)((u64)v1) >> ((u64)umod32((u32)((u64)v2), (u32)((u64)y)) & 63u)) * (u64)UN16(g->b + ((u32)((v3 * 0xbe3432a369bf04a1ull)) & 31u) + 26u)));
                    break;
                case 6u:
                    ar0[((u64)h0((0x25c1ull ^ (u64)v0), (u64)((s64)(u64)y < (s64)v3))) & 7u] = (s16)(((s64)(u64)(u32)((u64)x) < (s64)((u64)v0 - v3) ? 15ull : (u64)v2));
                    break;
                case 7u:
                    v2 = (u8)((u32)UN16(g->b + (u32)((u32)(((u64)x % ((u64)y | 1u)))) % 63u));
                    break;
                case 8u:
                    x = (u32)(x * (((u32)v0 & 0x7bf6a057u) | (u32)g->w[v1 & 15u]));
                    break;
                case 9u:
                    v3 = (u64)(v3 - v3);
                    v1 = (u32)(v1 - (u32)((s32)(u32)UN64(g->b + ((u32)((u32)load_unaligned((u32)v3 & 56u)) & 31u) + 2u) >> ((u32)((s32)(0x4a1au + (u32)v3) >> (((u32)v3 < (u32)y ? (u32)v3 : (u32)y) & 31u)) & 31u)));
                    break;
                default:
                    x = (u32)((x >> ((u32)UN32(g->b + ((u32)((u32)((s32)(u32)v3 >> (0x11180f7u & 31u))) & 31u) + 10u) & 31u)));
                }
                break;
            case 2u:
                /* 15 is below the divisor, so the index is 15 & 7 = 7. The product has 25 in its
                   low five bits, which puts the four-byte read at offset 29. */
                ar0[((u32)smod32((u32)((u32)(unsigned short)(15u)), (u32)(0xd7d972bu))) & 7u] = (s16)((u32)UN32(g->b + ((u32)((0x16ffu * 0x2dd87587u)) & 31u) + 4u));
                v0 = (s32)((u64)v0 + (16ull | (u64)g->w[(u64)udiv32((u32)((u64)((s64)1ull <= (s64)v3)), (u32)((v3 & (u64)x))) & 15u]));
                break;
            case 3u:
                /* There is no break, so the arm goes on into the next with v1 already replaced.
                   The h0 calls in this expression can also have changed the bytes that the next
                   arm reads. */
                v1 = (u32)((u64)h0(((u64)mulhu(v3, (u64)y) | (u64)x), ((u64)h0((u64)y, (u64)v2) <= (11ull % ((u64)v0 | 1u)) ? (u64)UN64(g->b + ((u32)((u64)v1) & 31u) + 16u) : (11ull % ((u64)v0 | 1u)))));
            case 4u:
                if (v3) {
                    v0 = (s32)((u64)(s8)((u64)g->w[(u64)sdiv64((u64)g->w[v3 & 15u], 3u) & 15u]));
                    y = (s32)((u64)y ^ (u64)h0(((u64)((s64)0x2d05f62a9a41a4a4ull < (s64)(u64)v0) * (u64)mulhs(v3, 0x1e27ull)), (u64)load_unaligned((u64)v2 & 56u)));
                    v0 = (s32)((u32)g->b[(u32)load_unaligned(x & 56u) & 63u]);
                }
                break;
            case 5u:
                switch (umod32((u32)((u64)udiv32((u32)((u64)g->b[0x3865ull & 63u]), (u32)(((u64)v0 % (v3 | 1u))))), 13u)) {
                case 0u:
                    ar0[((u32)sdiv32((u32)(((u32)v0 << ((u32)v3 & 31u))), (u32)(5u))) & 7u] = (s16)((u32)load_unaligned((u32)(u8)(v1) & 56u));
                    y = (s32)((~(u64)(u32)((x % ((u32)v2 | 1u)))));
                    break;
                case 1u:
                    v2 = (u8)((u64)v2 - ((u64)v0 % ((u64)x | 1u)));
                    break;
                case 2u:
                    v2 = (u8)((u64)v2 + ((u64)x >> ((~(u64)v2) & 63u)));
                    break;
                case 3u:
                    v3 = (u64)(v3 - ((u64)g->w[(u64)((s64)v3 < (s64)(u64)x) & 15u] < (u64)mulhu((u64)v1, (u64)(s16)((u64)v0)) ? (((u64)v2 - (u64)x) - v3) : (u64)mulhu((u64)v1, (u64)(s16)((u64)v0))));
                    /* 2 to the 64 minus 3 leaves 1 when divided by 12, so this reads ar0[1],
                       sign-extended on the way to 64 bits. */
                    v1 = (u32)((u64)ar0[((u64)umod64((~2ull), 12u)) & 7u]);
                    break;
                case 4u:
                    ar0[((u64)h0((u64)v1, 19ull)) & 7u] = (s16)((~(u64)g->w[(u64)umod32((u32)(v3), (u32)((u64)v1)) & 15u]));
                    x = (u32)(x - (u32)((s32)((u32)(unsigned short)((u32)y) + (u32)((s32)v1 >> ((u32)v2 & 31u))) >> (((~(u32)v3) >> ((x > 1u ? x : 1u) & 31u)) & 31u)));
                    break;
                case 5u:
                    v0 = (s32)((u64)v0 ^ (u64)v0);
                /* Arms 5, 6 and 7 run as a chain. Coming from 5, v0 is 0, so the word used for y
                   is word 0; entering at 6 uses whatever v0 selects. A divisor of 0 makes umod64
                   return y. */
                case 6u:
                    v2 = (u8)((u32)v2 - (u32)((s32)(u32)(s32)(v1) >> (((u32)((u64)y) | (u32)h0((u32)y, 4u)) & 31u)));
                    y = (s32)((u64)y + (u64)umod64((u64)y, ((u64)v2 | (u64)g->w[(u64)v0 & 15u])));
                case 7u:
                    v3 = (u64)(((u64)v1 | (u64)h0((u64)h0(11ull, 0x6093ull), ((u64)v0 >> ((u64)v2 & 63u)))));
                    break;
                case 8u:
                    v1 = (u32)((u64)(s32)((u32)g->w[(u32)v0 & 15u]));
                case 10u:
                    v0 = (s32)(x);
                    ar0[((~(u64)load_unaligned(0xf57f344875a82c4dull & 56u))) & 7u] = (s16)(v3);
                    break;
                default:
                    v1 = (u32)((u64)h0(v3, (u64)v0));
                }
                break;
            case 6u:
                /* When the two sides differ the offset is 0x50 & 56 = 16. When they are equal the
                   remainder is between 0 and 4, and the mask turns it into 0. The store thus goes
                   to bytes 17 to 20 or 1 to 4. */
                store_unaligned((((u64)v2 & 0x96fdull) != (u64)smod32((u32)(v3), (u32)(5u)) ? 0xf7dc433979521750ull : (u64)smod32((u32)(v3), (u32)(5u))) & 56u, (u32)((u64)x));
                v0 = (s32)((u64)v0 ^ (u64)load_unaligned(((u64)g->w[(u64)sdiv32((u32)(0x60f63ac49130392bull), (u32)(16u)) & 15u] ^ ((u64)v0 ^ (u64)x)) & 56u));
                break;
            case 8u:
                { s32 i124 = 0; while (i124 < 5 && ((u64)h0((u64)g->b[(u64)v2 & 63u], (u64)v0))) {
                    /* h0 is called again before each of the up to five passes, with the same
                       arguments. Since it stores into G.b, its answer, and with it the number of
                       passes, can still change. */
                    i124++;
                    y = (s32)((u64)x);
                    v1 = (u32)((u64)v1 + (u64)(u32)((u64)(u32)((u64)g->b[(u64)y & 63u])));
                    v1 = (u32)(v1 + x);
                    v3 = (u64)(v3 + (u64)i124);
                } }
                break;
            case 9u:
                ar0[((u64)smod32((u32)((u64)UN32(g->b + (u32)(4ull) % 61u)), (u32)(((s64)(u64)x <= (s64)20ull ? 4ull : (u64)y)))) & 7u] = (s16)((u64)load_unaligned((u64)v0 & 56u));
                break;
            case 10u:
                switch ((u32)ar0[((u64)(s32)((u32)v0)) & 7u] & 15u) {
                case 2u:
                    v2 = (u8)((u32)v0);
                    v3 = (u64)(v3 + (u64)g->w[(u64)(s32)(0x225du) & 15u]);
                    break;
                case 4u:
                    x = (u32)((u64)x - (u64)g->w[(u64)x & 15u]);
                    v0 = (s32)((u64)v0 - (u64)g->w[(u64)((s64)((u64)y | (u64)v1) >= (s64)(u64)h0((u64)x, 0x28fbull)) & 15u]);
                case 5u:
                    v3 = (u64)(((u64)(s32)(0xf38ull) - (u64)load_unaligned((~0x9517ull) & 56u)));
                    break;
                case 6u:
                    v2 = (u8)(((((u64)v1 << 7u) | ((u64)v1 >> 57u)) ^ 8ull));
                    /* v1 has 32 bits, so the part moved down by 57 is 0 and this is v1 times 128
                       with bit 3 flipped. Cut to a byte, only the lowest bit of v1 remains, in bit
                       7, giving 8 or 136. */
                    break;
                case 7u:
                    v1 = (u32)((u64)((s64)(u64)g->w[(v3 - (u64)v2) & 15u] <= (s64)(u64)((s64)((u64)v0 * (u64)y) < (s64)(u64)g->w[v3 & 15u])));
                    break;
                case 8u:
                    v2 = (u8)((u64)v2 - (u64)h0(0xc778ull, 0x90444000b7ad5c97ull));
                    break;
                case 9u:
                    /* 6 rotated left by 11 is 12288. The comparison yields 1 or 0, so v1 becomes
                       0xfffffffe when v3 is below that, read as signed, and 0xffffffff otherwise. */
                    v1 = (u32)((~(u32)((s32)(u32)v3 < (s32)((6u << 11u) | (6u >> 21u)))));
                    break;
                default:
                    x = (u32)(x * 11u);
                }
                /* 0x1e28 >> 25 is 0, so y is lowered by v2 itself. This follows each arm of the
                   switch above. */
                y = (s32)((u32)y - (u32)(u8)(((u32)((u64)v2) + (u32)((0x1e28ull) >> 25u))));
                break;
            default:
                y = (s32)((u32)y * (u32)g->b[v1 & 63u]);
            }
            v3 = (u64)(((((u64)v1 >> ((u64)v0 & 63u)) | (u64)y) >> (v3 & 63u)));
            break;
        case 4u:
            /* The masked offset plus 18 is at most 49, so the four bytes end at 52. Only the upper
               half of the signed product goes into v1, so a small x with a small difference
               multiplies v1 by 0 or, if the product is negative, by -1. */
            v1 = (u32)(v1 * (u32)mulhs((u32)((s32)(x - (u32)y) >> ((u32)UN32(g->b + ((u32)((u32)v3) & 31u) + 18u) & 31u)), x));
            break;
        case 5u:
            v0 = (s32)((u64)g->w[((s64)(u64)(u32)(0x4f29u) != (s64)(u64)x ? 0xd391202aadb4c704ull : ((u64)y << ((u64)y & 63u))) & 15u]);
            /* The loaded word was widened with zeros, so shifting it right by 32 leaves 0, and x
               becomes 0 for any divisor, 0 included. */
            x = (u32)((u32)smod32((u32)((u32)(((u64)load_unaligned((u64)y & 56u)) >> 32u)), (u32)((((u32)((s32)(u32)v0 >> ((u32)v2 & 31u)) << 27u) | ((u32)((s32)(u32)v0 >> ((u32)v2 & 31u)) >> 5u)))));
            break;
        case 9u:
            v1 = (u32)((u64)v1);
            v0 = (s32)((u64)v0 * 0x2cdd5288ce90f85bull);
            break;
        default:
            v0 = (s32)((u64)v0 - 0xe19dull);
        }
        break;
    case 7u:
        y = (s32)((u32)y + (u32)v2);
        /* 8 >> 17 is 0, so the offset is 0 and v3 is multiplied by the word in bytes 1 to 4. The
           arm then runs on into 8, where the new v3 and y choose the entries that are written. */
        v3 = (u64)(v3 * (u64)load_unaligned(((8ull >> (17ull & 63u)) % ((v3 << ((u64)x & 63u)) | 1u)) & 56u));
    case 8u:
        ar0[((u32)umod32((u32)((u32)v3), (u32)((u32)y))) & 7u] = (s16)(((u32)UN16(g->b + (u32)((u32)v3) % 63u) ^ (u32)h0(11u, (u32)v2)));
        /* The divisor is -3, so the quotient can be negative, and the mask folds it back into the
           array: 9 gives -3, which masks to entry 5. */
        ar0[((u32)sdiv32((u32)((u32)v3), (u32)(0xfffffffdu))) & 7u] = (s16)(((u32)h0(x, (u32)v3) - v1));
        break;
    case 9u:
        v2 = (u8)((u32)v2 + (u32)h0((u32)(s16)((u32)y), (u32)y));
    case 10u:
        /* The 16-bit entry is sign-extended, so a negative one fills the upper half of x with
           ones. After arm 9 the index uses the v2 raised there. */
        x = (u32)((u32)ar0[((~(u32)v2)) & 7u]);
        v2 = (u8)((u32)v2 + (u32)load_unaligned((u32)(unsigned short)(14u) & 56u));
        break;
    case 11u:
        /* v2 and x are replaced before the default arm below, which uses them as arguments for h0. */
        v2 = (u8)((~(u32)v3));
        x = (u32)((u32)y);
    default:
        /* The calls in the comparison are not reused: if the second way is chosen, h0 is called
           once more, on a table that the earlier calls may have changed. */
        v3 = (u64)(v3 * ((u64)h0(((u64)v1 >> (v3 & 63u)), (u64)x) > (u64)h0((u64)mulhu((u64)v2, (u64)v1), (u64)v0) ? (u64)g->w[(u64)UN32(g->b + (u32)((u64)v1) % 61u) & 15u] : (u64)h0((u64)mulhu((u64)v2, (u64)v1), (u64)v0)));
    }
    v0 = (s32)((u64)(u32)((u32)g->w[(u32)(unsigned short)((u32)y) & 15u]));
    /* The five variables are folded in turn and one array entry, chosen by the final v1, is added
       last. Narrow signed values are sign-extended before they are mixed, and the sum is cut to 16
       bits. */
    return (u16)((((((x * 31u ^ (u32)y) * 31u ^ (u32)v0) * 2654435761u ^ v1) * 31u ^ (u32)v2) * 33u ^ (u32)v3) + (u32)ar0[v1 & 7u]); }
/* h2 keeps ten variables and two small arrays going through a loop of at most three passes, whose
   arm is picked by an entry of ar1. As in h1, direct reads go through g and the calls of h0 work
   on G. */
static u32 h2(struct globals *g, s64 x, s16 y, u32 z) {
    /* The complement of z equals -z - 1 in 64 bits, so v0 is the word minus z minus 1. It wraps to
       a huge value when z is not below the word. */
    u64 v0 = (u64)(((u64)g->w[(u64)x & 15u] + (~(u64)z)));
    u32 v1 = (u32)(v0);
    s64 v2 = (s64)((u64)(u16)((u64)h0((u64)y, (u64)z)));
    s64 v3 = (s64)((u64)mulhu((u64)x, (15ull - v0)));
    /* The divisor is 0xfffffff9, so a non-negative y is its own remainder and selects word y & 15.
       y = -1 becomes 0xffffffff, leaves 6, and selects word 6. */
    s32 v4 = (s32)(((u64)g->w[(u64)umod32((u32)((u64)y), (u32)((u32)-7)) & 15u] - 0ull));
    u32 v5 = (u32)((u64)(s32)(((u32)v3 * 0x509d45dbu)));
    u8 v6 = (u8)((u64)((s64)(u64)(s8)((u64)v1) < (s64)(u64)y));
    /* With the starting words, word 10 ends in 0x0c, so the constant is shifted by 12 and v7 is
       the low 16 bits of that, 0x593b. */
    s16 v7 = (s16)((u64)((s64)0x38f1ee774593bbdaull >> ((u64)g->w[10ull & 15u] & 63u)));
    /* If v4 is 0 the helper returns 12 itself, so z is shifted by 12. A shift of 32 or more
       empties the low half and gives v8 = 0. */
    u32 v8 = (u32)(((u64)z << ((u64)umod32((u32)(12ull), (u32)((u64)v4)) & 63u)));
    s64 v9 = (s64)((((u64)y | (u64)v8) != ((u64)v5 * 4ull) ? (u64)v2 : ((u64)v5 * 4ull)));
    u8 ar0[4] = {(u64)v9, (u64)x, 0x768fde20288705f3ull, (u64)v4};
    u32 ar1[4] = {(u64)v3, 12ull, 0x2c00ull, 0xe4eaull};
    v4 = (s32)(u64)h0((u64)h0((u64)load_unaligned((u64)v4 & 56u), (u64)udiv64((u64)v2, 5u)), (u64)v7);
    { s16 i14 = 0; do {
        for (s32 i15 = 6; i15 > 0; i15--) {
            /* As long as v2 holds its first 16-bit value, the product is at most 255 * 65535,
               which stays below 2 to the 32. The upper half is then 0, and each of the six passes
               takes byte 0 from y. */
            y = (s16)((u32)y - (u32)g->b[(u32)mulhu((u32)g->b[(u32)v6 & 63u], ((u32)x & (u32)v2)) & 63u]);
            v1 = (u32)((u64)v1 + (u64)i15);
        }
        /* 0x1047 ends in binary 11, so the entry is (v3 + 3) & 3. On the first pass v3 = 5 reads
           entry 0, which holds v3, and takes arm 5; v3 = 2 reads entry 1, which holds 12, and
           takes the default. */
        switch ((u32)ar1[(((u64)v3 + 0x1047ull)) & 3u] & 15u) {
        case 3u:
            v0 = (u64)(v0 ^ ((u64)g->w[(~(u64)v8) & 15u] == 10ull ? (u64)load_unaligned((u64)((s64)(u64)v5 >> ((u64)z & 63u)) & 56u) : 10ull));
            if ((u64)load_unaligned((0x6defull & (u64)v7) & 56u)) {
                v7 = (s16)((u64)v7 * (((u64)g->w[13ull & 15u] + ((u64)v7 / ((u64)v1 | 1u))) | (u64)g->w[((u64)v6 - (u64)v5) & 15u]));
                v9 = (s64)(v0);
            } else {
                switch (umod32((u32)(v0), 7u)) {
                case 0u:
                    v2 = (s64)((u64)v2 - (((~(u64)v7) + (u64)(u32)((u64)z)) * (u64)g->b[(u64)g->b[v0 & 63u] & 63u]));
                    ar1[((u64)udiv32((u32)((u64)ar0[(18ull) & 3u]), (u32)(((u64)v6 | 0xc249ull)))) & 3u] = (u32)((u64)y);
                    break;
                case 2u:
                    ar0[((u64)ar1[(((u64)v6 - (u64)v8)) & 3u]) & 3u] = (u8)((11ull == ((u64)i14 ^ (u64)v3) ? 3ull : ((u64)i14 ^ (u64)v3)));
                    break;
                case 3u:
                    v9 = (s64)((u64)x);
                /* This arm runs on through 5 and 6. v9 is set to x first, so the comparison in the
                   next arm picks its word by x, and v3 becomes 0 or 1 there before the last step
                   lowers it. */
                case 5u:
                    ar0[((u32)((s32)(u32)load_unaligned((u32)x & 56u) >> ((u32)y & 31u))) & 3u] = (u8)((((0xe19ab195u << 2u) | (0xe19ab195u >> 30u)) - (0xb8cu ^ v1)));
                    v3 = (s64)((u64)((s64)(u64)v4 < (s64)(u64)g->w[(u64)(u32)((u64)v9) & 15u]));
                case 6u:
                    v3 = (s64)((u64)v3 - (u64)mulhs((~(u64)ar0[((u64)y) & 3u]), (u64)(s32)((u32)mulhs((u32)v0, (u32)v3))));
                    break;
                default:
                    v1 = (u32)(((u32)((s32)(u32)(unsigned short)(0x8e10c197u) >> (0x8687u & 31u)) & (u32)(unsigned short)((~v1))));
                }
            }
            break;
        case 5u:
            /* One byte is written through g. The remainder by 3 can be negative, so v0 ending in
               -1 reads word 15 and -2 reads word 14. The value is cut to eight bits, and the index
               always contains the low bits of word 3. */
            g->b[(((u64)v6 << ((u64)y & 63u)) | (u64)g->w[0x8743ull & 15u]) & 63u] = (u8)(((u64)g->w[(u64)smod32((u32)(v0), (u32)(3u)) & 15u] == (u64)y ? (u64)load_unaligned((u64)v5 & 56u) : (u64)y));
            break;
        case 6u:
            { u8 i51 = 0; do {
                if ((u64)(u32)((u64)((s64)1ull >> (1ull & 63u)))) {
                    ar1[((~(u64)g->w[(u64)v6 & 15u])) & 3u] = (u32)((u64)(u32)(((u64)v4 * 0x594eec6fdc113e6aull)));
                }
                /* v2 does not change in this loop, so it makes one pass if v2 is 0 and three
                   otherwise, raising v8 by 0 or by 3. */
                v8 = (u32)((u64)v8 + (u64)i51);
            } while (++i51 < 3 && ((u64)v2)); }
            /* The shift is a multiple of 8, so it picks one byte of word 3, or 0 from 32 on. With
               the starting word 0x3a96437c, v4 = 1 gives 3 and v4 = 2 gives 6. */
            switch (((u64)((s64)(u64)g->w[0x39cf04b8fbbfde93ull & 15u] >> ((8ull * (u64)v4) & 63u))) & 15u) {
            case 2u:
                v1 = (u32)(v1 * (u32)(s8)((u32)v3));
                switch (((u64)(u32)((u64)v2)) % 12u) {
                case 1u:
                    v3 = (s64)((u64)(s32)(((~0x56a2u) - (u32)smod32((u32)(0x3f9bu), (u32)((u32)x)))));
                case 2u:
                    v8 = (u32)((u64)v8 - (u64)(u32)(((u64)(u32)((u64)v7) & (u64)z)));
                    v8 = (u32)((u64)((s64)(u64)y >> ((u64)i14 & 63u)));
                    break;
                case 3u:
                    ar1[((u32)umod32((u32)((u32)v2), (u32)(3u))) & 3u] = (u32)((u32)g->w[(u32)v4 & 15u]);
                    break;
                case 4u:
                    x = (s64)((u64)x - (u64)((s64)((u64)g->b[(u64)v1 & 63u] % (0x9f07ull | 1u)) >= (s64)((u64)g->b[(u64)v9 & 63u] & (~(u64)v9))));
                case 5u:
                    /* Arm 4 continues here with x already lowered by 0 or 1. The byte divided by 7
                       is at most 36, and the mask brings that into the four entries. */
                    v2 = (s64)((u64)ar1[((u64)sdiv32((u32)((u64)g->b[((u64)v2 / ((u64)v7 | 1u)) & 63u]), (u32)(7u))) & 3u]);
                    y = (s16)((u64)y + (u64)v1);
                    break;
                case 6u:
                    v8 = (u32)(v8 - (u32)g->b[(0x2d917c54u ^ (u32)((s32)(u32)x >> ((u32)v4 & 31u))) & 63u]);
                    ar0[((u64)sdiv64((~0x3617091183c739d5ull), 16u)) & 3u] = (u8)(((u64)umod32((u32)((u64)v3), (u32)(v0)) & (u64)v4));
                    break;
                case 8u:
                    v4 = (s32)((u64)v4 * (u64)v2);
                    break;
                case 9u:
                    ar1[((u64)UN32(g->b + ((u32)((u64)g->w[(u64)umod64((u64)v1, (u64)v6) & 15u]) & 31u) + 2u)) & 3u] = (u32)((u64)(s32)((u32)ar0[(v1) & 3u]));
                    break;
                default:
                    v5 = (u32)((u64)g->b[(~(u64)mulhs((u64)z, (u64)x)) & 63u]);
                }
                break;
            case 3u:
                v9 = (s64)(10ull);
                /* v9 was just set to 10, which is below the divisor, so word 10 is read. The
                   comparison gives 0 or 1, so any non-zero word selects 13 and v0 becomes ~13. */
                v0 = (u64)((~((u64)((s64)(u64)x < (s64)(u64)z) <= (u64)g->w[(u64)umod32((u32)((u64)v9), (u32)(0xaf0d922975446a23ull)) & 15u] ? 13ull : (u64)g->w[(u64)umod32((u32)((u64)v9), (u32)(0xaf0d922975446a23ull)) & 15u])));
                break;
            case 4u:
                v9 = (s64)((u64)mulhs(((u64)ar1[((u64)umod32((u32)(0x3ebeull), (u32)((u64)v4))) & 3u] * ((u64)i14 ^ (u64)z)), (((u64)v3 ^ v0) - 0x1aaull)));
                if ((~((0xbb0full << 5u) | (0xbb0full >> 59u)))) {
                    z = (u32)((u64)z ^ (u64)g->w[((~(u64)v9) / ((u64)sdiv64((u64)v1, 12u) | 1u)) & 15u]);
                    z = (u32)(z * z);
                    z = (u32)(((u64)v8 | (u64)v5));
                } else {
                    v0 = (u64)(v0 * (((~v0) & (u64)v1) + (u64)ar0[((u64)v2) & 3u]));
                    v8 = (u32)((((19u >> ((u32)x & 31u)) + (u32)(unsigned short)((u32)v0)) ^ (u32)v2));
                    v7 = (s16)((u32)v7 * (u32)g->w[(u32)(unsigned short)((u32)(unsigned short)(z)) & 15u]);
                }
                break;
            case 6u:
                for (u32 i107 = 9; i107 > 0; i107--) {
                    v4 = (s32)(((u32)((s32)0x4c0d62ecu >= (s32)(v8 / (0u | 1u))) << ((u32)g->b[((u32)x + (u32)v6) & 63u] & 31u)));
                    /* The read starts at 56 at the latest and ends at byte 59. v3 is assigned anew
                       on each pass, so the last one, with i107 = 1 and load offset 0, decides its
                       value. */
                    v3 = (s64)(((u64)UN32(g->b + ((u32)((u64)(s32)((u32)v0)) & 31u) + 25u) | (u64)ar1[((u64)load_unaligned((u64)i107 & 56u)) & 3u]));
                }
                break;
            default:
                /* The complement is 0xfffedd15 in 32 bits. If v4 and z are both 0 the helper
                   returns it unchanged, and its low nibble selects arm 5. */
                switch (udiv32((u32)((~(0x4862ull + 0xda88ull))), (u32)(((u64)v4 | (u64)z))) & 15u) {
                case 3u:
                    v3 = (s64)((u64)smod32((u32)((u64)(u32)((u64)v7)), (u32)(10u)));
                    break;
                case 4u:
                    v4 = (s32)((u64)g->w[(u64)v3 & 15u]);
                    ar0[((u64)((s64)(u64)(s16)((u64)z) >> ((u64)g->w[(u64)v2 & 15u] & 63u))) & 3u] = (u8)((u64)(s32)((u64)(s16)(v0)));
                case 5u:
                    v9 = (s64)((~(~(u64)g->b[(u64)v4 & 63u])));
                    break;
                case 6u:
                    ar0[((((u32)ar1[((u32)v0) & 3u] << 18u) | ((u32)ar1[((u32)v0) & 3u] >> 14u))) & 3u] = (u8)((u32)v6);
                    /* Adding 16 does not alter the two lowest bits, so the index is the ar0 entry
                       & 3. Arm 6 then runs on through 7 and 8, and arm 7 reads ar1 after this
                       store. */
                    ar1[(((u64)ar0[((u64)v5) & 3u] + 16ull)) & 3u] = (u32)(12ull);
                case 7u:
                    z = (u32)(((s32)((u32)ar1[(0x2e3bd1ebu) & 3u] ^ (u32)g->w[(u32)v9 & 15u]) > (s32)(((~20u) << 21u) | ((~20u) >> 11u)) ? (u32)UN64(g->b + ((u32)((u32)sdiv32((u32)(0x4932u), (u32)(0xbcefu))) & 31u) + 8u) : (2u * (~v1))));
                case 8u:
                    /* v6 has eight bits, so nothing wraps round in the rotation and v9 is simply
                       v6 * 8, at most 2040. */
                    v9 = (s64)((((u64)v6 << 3u) | ((u64)v6 >> 61u)));
                    v3 = (s64)((u64)ar0[(((u64)y % ((u64)umod32((u32)((u64)i14), (u32)((u64)x)) | 1u))) & 3u]);
                    break;
                case 10u:
                    x = (s64)((u64)x ^ (u64)(u32)((u64)v7));
                    ar0[((u64)y) & 3u] = (u8)(((u64)z / ((~(u64)x) | 1u)));
                    break;
                case 11u:
                    v5 = (u32)(v5 - 0xc78eu);
                    v9 = (s64)((u64)v9 - ((v0 & ((s64)v0 == (s64)(u64)y ? (u64)v5 : (u64)y)) - ((s64)(u64)load_unaligned((u64)v1 & 56u) == (s64)(9ull | 0x206bcaf7ab22f4b6ull) ? (u64)v5 : ((u64)v4 % ((u64)v2 | 1u)))));
                    break;
                default:
                    v0 = (u64)((u64)x);
                }
            }
            break;
        case 8u:
            switch ((((u64)UN64(g->b + ((u32)((u64)v2) & 31u) + 18u) ^ (((u64)z << 2u) | ((u64)z >> 62u)))) & 15u) {
            case 2u:
                { s16 i148 = 0; do {
                    v7 = (s16)(((u64)(u32)((u64)g->w[(u64)v1 & 15u]) / (((u64)ar0[(0x16ec3a752a0657d1ull) & 3u] & (u64)v1) | 1u)));
                    ar1[(((u64)g->w[(u64)v3 & 15u] >> (v0 & 63u))) & 3u] = (u32)(((v0 ^ v0) | (u64)g->b[(u64)v2 & 63u]));
                    v9 = (s64)((u64)v9 + (u64)i148);
                } while (++i148 < 6 && ((u64)g->b[(u64)g->w[(u64)v6 & 15u] & 63u])); }
                ar1[((u32)g->w[((u32)v3 >> (v1 & 31u)) & 15u]) & 3u] = (u32)(7u);
                break;
            case 3u:
                v8 = (u32)(v8 - ((s32)(u32)UN32(g->b + ((u32)((u32)v0) & 31u) + 18u) == (s32)((3u * (u32)v9) > z ? (2u ^ (u32)v2) : z) ? (u32)udiv32((u32)(6u), (u32)(0xfffffffdu)) : (u32)load_unaligned((u32)v6 & 56u)));
                { u32 i157 = 0; do {
                    /* The condition at the end compares a negative constant with 0 or 1 and is
                       false, so the body runs once. Control then goes on into arm 5, since there
                       is no break after the loop. */
                    v2 = (s64)((u64)g->w[(u64)ar0[(9ull) & 3u] & 15u]);
                    ar0[((u32)((s32)(u32)g->w[(u32)smod32((u32)((u32)v6), (u32)(v1)) & 15u] >= (s32)(u32)g->w[(u32)i14 & 15u])) & 3u] = (u8)((u32)g->w[((u32)v7 % (v8 | 1u)) & 15u]);
                    z = (u32)(z ^ 0x6b21u);
                    v6 = (u8)((u64)v6 + (u64)i157);
                } while (++i157 < 7 && ((u64)((s64)(~0x477c95e02c4773abull) >= (s64)(u64)((s64)(u64)i14 <= (s64)(u64)v3)))); }
            case 5u:
                ar0[((u64)udiv32((u32)((u64)UN16(g->b + (u32)((u64)v6) % 63u)), (u32)(((s64)(u64)z > (s64)(u64)i14 ? 0x6ccf19e6803c8eb3ull : 0xe20cad1edea945a3ull)))) & 3u] = (u8)(((u64)y * (u64)g->w[(u64)v6 & 15u]));
                ar1[((u32)sdiv32((u32)((0xf1fdu | z)), (u32)(10u))) & 3u] = (u32)(((u32)(unsigned short)(0x22b179f3u) * (u32)v9));
                break;
            case 6u:
                v0 = (u64)(v0 ^ ((u64)UN16(g->b + ((u32)(0x59f2f4c472447bd7ull) & 31u) + 2u) ^ (u64)i14));
                ar0[((~(u64)sdiv32((u32)((u64)v7), (u32)((u64)v5)))) & 3u] = (u8)((((0x73f5ull << 58u) | (0x73f5ull >> 6u)) % ((u64)(s8)((u64)v5) | 1u)));
                break;
            case 7u:
                v3 = (s64)((u64)v9);
                break;
            default:
                /* A 32-bit word shifted right by 34 is 0, so v8 is xored with the word in bytes 1
                   to 4. The inner switch has no break behind it, so outer arm 8 goes on into arm
                   9. */
                v8 = (u32)(v8 ^ (u32)load_unaligned((u32)(((u64)g->w[0x8462ull & 15u]) >> 34u) & 56u));
            }
        case 9u:
            /* The divisor is widened from 32 bits, so the remainder is below 2 to the 32. 14 * 9 &
               63 is 62, and a shift that long leaves 0, so v0 becomes 0. */
            v0 = (u64)(v0 * (u64)((s64)((~v0) % ((u64)mulhs((u64)v8, 0x5f99ull) | 1u)) >> ((14ull * (u64)(u32)(9ull)) & 63u)));
            v7 = (s16)((u64)v5);
            break;
        default:
            v2 = (s64)((u64)v2 + (u64)UN32(g->b + ((u32)(((s64)(u64)v5 <= (s64)(u64)g->b[0x61c2ull & 63u] ? (v0 % ((u64)v1 | 1u)) : (u64)v7)) & 31u) + 18u));
        }
    } while (++i14 < 3 && (((u64)g->b[(u64)z & 63u] ^ (u64)h0((u64)v3, 0x3786ull)))); }
    z = (u32)(v8);
    /* Each variable is scaled into the sum in a fixed order, followed by one entry from each
       array. z was set to v8 just before, so v8 counts twice, and x and v8 also choose the two
       entries. */
    return (u32)(((((((((((((((u32)x * 31u ^ (u32)y) * 31u ^ z) * 31u ^ (u32)v0) * 33u ^ v1) * 31u ^ (u32)v2) * 3u ^ (u32)v3) * 31u ^ (u32)v4) * 3u ^ v5) * 3u ^ (u32)v6) * 2654435761u ^ (u32)v7) * 31u ^ v8) * 33u ^ (u32)v9) + (u32)ar0[(u32)x & 3u]) + (u32)ar1[v8 & 3u]); }
/* The four arguments seed ten variables of different widths. A block picked by the low bits of b
   reworks them, and everything is folded into one 64-bit result. h0 is called on the way and
   changes G.b, so reads before and after a call can differ. */
u64 test_entry(u64 a, u64 b, u64 c, u64 d) {
    u16 v0 = (u16)((~(d | a)));
    u32 v1 = (u32)(0x58efull);
    /* The low byte of 0x58ef is 0xef, so v2 starts as -17 and is sign-extended wherever it is
       widened. */
    s8 v2 = (s8)((u64)v1);
    s64 v3 = (s64)(((u64)(u32)(v1) + (u64)UN16(G.b + ((u32)(4ull) & 31u) + 18u)));
    /* -17 gives 0xffef in 16 bits, and 0xffffffef / 16 is 0x0ffffffe, so v4 always starts as
       0x1000ffed. */
    s64 v4 = (s64)(((u64)(u16)((u64)v2) + (u64)udiv32((u32)((u64)v2), (u32)(16u))));
    u64 v5 = (u64)((u64)((s64)d >= (s64)(~c)));
    /* ~10 already has bit 0 set and the quotient is at most 1, so v6 starts as -11 for any
       arguments. */
    s64 v6 = (s64)(((~10ull) | (v5 / (a | 1u))));
    /* 6 / 0x58ef is 0, so v7 is the low 16 bits of b. */
    u32 v7 = (u32)(((6ull / ((u64)v1 | 1u)) + (u64)(u16)(b)));
    s32 v8 = (s32)((u64)h0((u64)G.w[d & 15u], ((u64)v6 - b)));
    /* This read follows the call in the line above, so it sees the table as h0 left it. Moving it
       up could give another v9. */
    u16 v9 = (u16)((u64)load_unaligned(a & 56u));
    /* Multiplying v7 by 0xffffffef and keeping the upper half gives v7 - 1, or 0 for v7 = 0. The
       xor is 0 only if that equals 0x58ef, so the block is skipped just when the low 16 bits of b
       are 0x58f0. */
    if (((u64)v1 ^ (u64)mulhu((u64)v7, (u64)v2))) {
        /* The constant keeps high bits set whatever a is, and the xor with 3 touches only the two
           lowest, so the condition holds and h0 supplies v6. */
        if (((0x76a2109ed774a7bfull | a) ^ (u64)(u32)(3ull))) {
            v6 = (s64)(u64)h0((~0x43715222c937334dull), v5);
        } else {
            v3 = (s64)(u64)h0((u64)(s32)(((u32)v2 % ((u32)v2 | 1u))), (u64)((s64)(u64)G.w[(u64)v1 & 15u] >> ((u64)G.w[b & 15u] & 63u)));
            UN64(G.b + (u32)((u64)v6) % 57u) = (u64)(((u64)h0((u64)v3, (u64)v7) > ((u64)v0 ^ (u64)v7) ? (u64)((s64)(u64)v3 >> (d & 63u)) : ((u64)v0 ^ (u64)v7)));
            store_unaligned((u64)(s16)((u64)(u32)(0xe72245b6c2acea72ull)) & 56u, (u32)((u64)h0(((u64)v0 >> ((u64)v0 & 63u)), c)));
        }
        /* v7 still holds the low half of b, so the last four bits of b choose the arm. */
        switch (((u64)v7) & 15u) {
        case 0u:
            d = (u64)((u64)G.b[(u64)(u16)((u64)(u32)((u64)v8)) & 63u]);
            break;
        case 1u:
            v7 = (u32)(((u32)G.w[((u32)a != (u32)v4 ? 0xe36u : (u32)v4) & 15u] == (u32)UN16(G.b + (u32)((u32)load_unaligned((u32)v6 & 56u)) % 63u) ? (((u32)c << (19u & 31u)) << ((u32)((v5) >> 14u) & 31u)) : (u32)UN16(G.b + (u32)((u32)load_unaligned((u32)v6 & 56u)) % 63u)));
            /* Subtracting the complement adds d + 1, so v7 grows by the low half of d plus 1. */
            v7 = (u32)(v7 - (~(u32)d));
            break;
        case 2u:
            if (((u64)load_unaligned((u64)v0 & 56u) ^ (u64)((s64)0x6f76fc3c9d863722ull >> ((u64)v7 & 63u)))) {
                for (u32 i29 = 0; i29 < 1; i29++) {
                    v5 = (u64)(((u64)v1 << ((u64)h0((0x6492120ee8c49a0aull / ((u64)v3 | 1u)), ((u64)v0 + a)) & 63u)));
                    d = (u64)((((u64)h0(0x2701ull, (u64)v4) == ((u64)v2 * (u64)v0) ? (u64)v6 : ((u64)v2 * (u64)v0)) + ((u64)(u32)((u64)v0) % ((0xcabaull & (u64)v0) | 1u))));
                    a = (u64)(a ^ (u64)mulhu((u64)h0((((u64)v6 << 60u) | ((u64)v6 >> 4u)), (u64)load_unaligned((u64)v7 & 56u)), (u64)(s8)((u64)mulhs((u64)v6, 0x81498db6e2180e74ull))));
                }
                for (s32 i34 = 2; i34 > 0; i34--) {
                    v6 = (s64)((u64)(s32)((u64)((s64)(u64)v0 >> ((1ull | (u64)v4) & 63u))));
                    v9 = (u16)((u64)v9 + (u64)i34);
                }
            }
            /* The remainder by 5 limits the choice to words 0 to 4, and the word is rotated left
               by 8. There is no break, so the loop of arm 4 follows with this v7. */
            v7 = (u32)((((u32)G.w[(u32)umod32((u32)(((u32)c & (u32)b)), (u32)(5u)) & 15u] << 8u) | ((u32)G.w[(u32)umod32((u32)(((u32)c & (u32)b)), (u32)(5u)) & 15u] >> 24u)));
        case 4u:
            for (u32 i41 = 2; i41 > 0; i41--) {
                /* v1 is still 0x58ef here, so the two passes take their offsets from words 1 and
                   0. With the starting words those are 48 and 32, and bytes 49 to 52 and then 33
                   to 36 receive the low half of -17 - a. */
                store_unaligned((u64)G.w[((u64)i41 + (u64)v1) & 15u] & 56u, (u32)(((u64)(s8)((u64)v2) - a)));
                { u8 i43 = 0; while (i43 < 5 && ((~((u64)v3 <= (u64)v6 ? a : (u64)v6)))) {
                    i43++;
                    v3 = (s64)((u64)((s64)((u64)UN32(G.b + ((u32)(6ull) & 31u) + 17u) + (u64)G.w[18ull & 15u]) >> ((u64)UN64(G.b + (u32)((u64)load_unaligned(c & 56u)) % 57u) & 63u)));
                    v3 = (s64)((u64)v3 + (u64)i43);
                    /* v9 does not change in this loop, so the same value is xored in each time:
                       two passes cancel out, and five leave it applied once. In between, c does
                       steer the read above. */
                    c = (u64)(c ^ (u64)(u32)((u64)(s32)((u32)((s32)(u32)v9 >> ((u32)v9 & 31u)))));
                } }
                switch ((((u64)((s64)(u64)v0 >= (s64)a) >> ((u64)v6 & 63u))) & 15u) {
                case 1u:
                    v7 = (u32)((u32)mulhs((u32)b, ((~(u32)v9) + (u32)(u16)((u32)v2))));
                    /* The divisor is the positive number 4294967293 here, because the constant is
                       widened without its sign. An a smaller than that, taken as non-negative,
                       picks word 0. */
                    v5 = (u64)(v5 ^ (u64)G.w[(u64)sdiv64(a, 0xfffffffdu) & 15u]);
                    break;
                case 2u:
                    a = (u64)((((((u64)v9 ^ (u64)v7) / ((~(u64)v0) | 1u)) << 22u) | ((((u64)v9 ^ (u64)v7) / ((~(u64)v0) | 1u)) >> 42u)));
                    v0 = (u16)((u32)v0 + (u32)G.w[(u32)smod32((u32)((u32)v6), (u32)(7u)) & 15u]);
                    break;
                case 3u:
                    b = (u64)((u64)G.w[(~(u64)mulhu(6ull, (u64)v0)) & 15u]);
                default:
                    v9 = (u16)((u32)a);
                }
                v4 = (s64)((u64)v4 + (u64)i41);
            }
            break;
        case 5u:
            v1 = (u32)(u64)h0((u64)v7, ((u64)load_unaligned(v5 & 56u) ^ ((u64)v6 * d)));
            break;
        case 7u:
            /* The rotation keeps all bits, so this asks whether v3 + v7 is non-zero. v3 starts at
               0x58ef or more and v7 is not negative, so it is. */
            if (((((u64)v3 + (u64)v7) << 9u) | (((u64)v3 + (u64)v7) >> 55u))) {
                /* v5 is 0 or 1, so the constant taken off is 0x2798 or 0x13cc, and v4 ends in 13.
                   With d = 1 and v5 = 0 the selector is 13 - 8 = 5. */
                switch (((((u64)v4 * d) - (u64)((s64)0x2798ull >> (v5 & 63u)))) & 15u) {
                case 3u:
                    v6 = (s64)((u64)v6 * (u64)v0);
                    v8 = (s32)((d % ((u64)load_unaligned((u64)UN16(G.b + (u32)(5ull) % 63u) & 56u) | 1u)));
                    break;
                case 4u:
                    b = (u64)(((u64)G.w[(u64)(u32)(0x772640524f9f5bull) & 15u] >> ((u64)(u16)(((u64)v3 / ((u64)v7 | 1u))) & 63u)));
                    v4 = (s64)((u64)v2);
                    break;
                case 5u:
                    v0 = (u16)((u32)G.w[(u32)sdiv32((u32)(((u32)mulhu(v1, (u32)b) >> ((u32)v5 & 31u))), (u32)(v7)) & 15u]);
                    break;
                case 7u:
                    /* Subtracting a complement adds the value plus 1, so c grows by the loaded
                       word plus 1, or by d - a + 1. */
                    c = (u64)(c - (~((s64)((u64)v8 | 18ull) == (s64)(u64)G.w[(u64)udiv64(3ull, (u64)v2) & 15u] ? (u64)load_unaligned(c & 56u) : (d - a))));
                    break;
                default:
                    d = (u64)(d * ((u64)G.w[(u64)sdiv32((u32)((0x5308609e0e8807c9ull ^ v5)), (u32)(0x9209ull)) & 15u] | a));
                }
                for (s32 i89 = 7; i89 > 0; i89--) {
                    a = (u64)((u64)G.b[((c >> ((u64)v3 & 63u)) / ((u64)(u32)((u64)v8) | 1u)) & 63u]);
                    v8 = (s32)((u32)v8 + (u32)G.w[(u32)v9 & 15u]);
                    /* The factor is 0, so b is 0 after the first pass, and the call of h0 that
                       follows the loop gets 0 as its second argument. */
                    b = (u64)(b * (u64)(s32)((0u * (u32)v2)));
                }
                switch (((u64)G.b[(u64)h0(c, b) & 63u]) & 15u) {
                case 2u:
                    v3 = (s64)((u64)v3 ^ (u64)v0);
                    c = (u64)((u64)G.b[(u64)v6 & 63u]);
                    break;
                case 3u:
                    v9 = (u16)(((u32)(unsigned short)(((u32)v3 | (u32)v2)) | (u32)udiv32((u32)((u32)UN64(G.b + ((u32)((u32)v3) & 31u) + 20u)), (u32)((u32)v5))));
                    break;
                case 4u:
                    v7 = (u32)((~((((u32)v5 & (u32)v9) << 16u) | (((u32)v5 & (u32)v9) >> 16u))));
                    v7 = (u32)(v7 * (((u32)load_unaligned((u32)(unsigned short)((u32)v4) & 56u) << 23u) | ((u32)load_unaligned((u32)(unsigned short)((u32)v4) & 56u) >> 9u)));
                    break;
                case 5u:
                    c = (u64)(c * ((u64)G.w[(u64)v1 & 15u] & ((u64)v3 | (u64)v9)));
                case 6u:
                    /* v3 is rotated left by 30 and its low 16 bits are added to v7. Arm 5 arrives
                       here too, after c has been multiplied. */
                    v7 = (u32)(v7 + (u32)(unsigned short)((((u32)v3 << 30u) | ((u32)v3 >> 2u))));
                    v7 = (u32)((u32)v3);
                    break;
                default:
                    a = (u64)((u64)mulhs((u64)G.w[(u64)smod32((u32)((a & 0xfa40ull)), (u32)((17ull / ((u64)v8 | 1u)))) & 15u], (u64)h0((u64)G.w[d & 15u], (u64)(u32)((u64)v6))));
                }
            } else {
                v9 = (u16)(u64)h0((u64)h0(b, (u64)v2), (u64)v3);
                G.w[(u64)G.w[(u64)udiv64(c, 0x4915ull) & 15u] & 15u] = (u32)((v5 >> (((u64)v8 - d) & 63u)));
                v9 = (u16)(u64)h0((0x8060ull % ((u64)v7 | 1u)), (~(u64)(s32)((u64)v2)));
            }
            break;
        case 8u:
            v3 = (s64)((u64)v9);
            break;
        case 9u:
            v8 = (s32)((u32)v8 + (u32)v3);
            v2 = (s8)((~(u32)((s32)v7 >> ((u32)((s32)(u32)v0 >> ((u32)v9 & 31u)) & 31u))));
            break;
        case 10u:
            /* v1 - v1 is 0, so word 0 chooses the arm. The starting word 0xaf479ba0 ends in 0 and
               leads to arm 0. */
            switch (((u64)G.w[(u64)smod64(((u64)v1 - (u64)v1), 10u) & 15u]) & 15u) {
            case 0u:
                for (u32 i131 = 7; i131 > 0; i131--) {
                    v2 = (s8)((u32)G.w[(u32)((s32)(u32)mulhs((u32)v4, 0x16adu) >= (s32)(u32)v9) & 15u]);
                    v2 = (s8)((u32)v2 - ((u32)UN64(G.b + ((u32)((u32)G.w[(u32)b & 15u]) & 31u) + 4u) + (u32)G.b[((u32)v9 - 2u) & 63u]));
                    /* The low half of the constant leaves 59 when divided by 61, so bytes 59 to 62
                       are read. Nothing in the loop stores into the table, so d is the same after
                       each pass. */
                    d = (u64)((u64)UN32(G.b + (u32)(0x59c193befcc43588ull) % 61u));
                }
                break;
            case 1u:
                a = (u64)(a * (u64)load_unaligned((u64)((s64)d >= (s64)v5) & 56u));
                v7 = (u32)(v7 * (u32)b);
                break;
            case 2u:
                v9 = (u16)((u32)v9 * 3u);
                b = (u64)(((u64)load_unaligned((0x6030ull & (u64)v4) & 56u) / ((u64)v2 | 1u)));
                break;
            case 3u:
                { s32 i146 = 0; while (i146 < 7 && ((u64)v9)) {
                    i146++;
                    /* v9 is both the loop condition and the value assigned here, so a chosen word
                       whose low 16 bits are 0 ends the loop early. The arm then runs on into 5. */
                    v9 = (u16)((u64)G.w[(~(v5 * (u64)v0)) & 15u]);
                    a = (u64)((u64)v3);
                    v4 = (s64)((u64)v4 + (u64)i146);
                } }
            case 5u:
                v9 = (u16)((u32)v9 ^ (((u32)h0((u32)G.w[(u32)v9 & 15u], (u32)v6) << 29u) | ((u32)h0((u32)G.w[(u32)v9 & 15u], (u32)v6) >> 3u)));
                break;
            case 6u:
                v8 = (s32)(9ull);
                v1 = (u32)(v1 + ((u32)((s32)(u32)UN32(G.b + ((u32)((u32)v6) & 31u) + 5u) >= (s32)(u32)((s32)(u32)v5 >> ((u32)a & 31u))) / ((u32)v9 | 1u)));
                break;
            case 7u:
                if (v5) {
                    d = (u64)((u64)((s64)(v5 << ((u64)(u32)((u64)v8) & 63u)) >> (((0xfbbeull + (u64)v7) % (d | 1u)) & 63u)));
                    v4 = (s64)((u64)v4 ^ (u64)G.w[(u64)udiv32((u32)((u64)G.w[(u64)sdiv32((u32)(a), (u32)(12u)) & 15u]), (u32)((u64)G.w[(u64)((s64)c >> (0xc9dc30046b6a9977ull & 63u)) & 15u])) & 15u]);
                    v1 = (u32)(v1 + ((u32)v2 | (u32)load_unaligned((20u / (v7 | 1u)) & 56u)));
                }
                break;
            default:
                v1 = (u32)(v1 - (u32)G.w[(u32)G.b[(u32)h0((u32)a, (u32)v9) & 63u] & 15u]);
            }
            break;
        case 11u:
            v4 = (s64)((u64)v1);
            v0 = (u16)((u64)v0 + (u64)G.b[8ull & 63u]);
            break;
        default:
            /* v1 is 0x58ef here and is shifted right by 47, which leaves 0. The high product is
               then 0 too, and b grows by the word in bytes 1 to 4. */
            b = (u64)(b + (u64)load_unaligned((u64)mulhu(((u64)v1 >> ((u64)v1 & 63u)), ((u64)v9 << (b & 63u))) & 56u));
        }
        /* If v0 exceeds v8, v8 is or-ed with its own complement and d becomes all ones. A negative
           v8 is widened to a huge value, so this needs v8 to be non-negative and below v0. */
        d = (u64)(((u64)v3 | (((u64)v0 <= (u64)v8 ? (u64)v9 : (u64)v8) | (~(u64)v8))));
    }
    /* This runs even when the block above was skipped. The inner call has to finish first, as its
       result gives the offset, at most 54, of the two bytes passed to the outer one. */
    v0 = (u16)((u32)v0 + (u32)h0((u32)UN16(G.b + ((u32)((u32)h0(0x5408ee9eu, (u32)v6)) & 31u) + 23u), (~(u32)G.w[(u32)v4 & 15u])));
    /* The arguments, as reworked above, and the ten variables are folded in a fixed order in 64
       bits. The signed ones are sign-extended first, so a negative v2 or v8 also affects the upper
       half. */
    return (u64)(((((((((((((a * 3u ^ b) * 31u ^ c) * 2654435761u ^ d) * 3u ^ (u64)v0) * 33u ^ (u64)v1) * 2654435761u ^ (u64)v2) * 31u ^ (u64)v3) * 33u ^ (u64)v4) * 2654435761u ^ v5) * 2654435761u ^ (u64)v6) * 3u ^ (u64)v7) * 31u ^ (u64)v8) * 2654435761u ^ (u64)v9); }
