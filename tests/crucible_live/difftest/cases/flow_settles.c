/* A random program whose function k3 (o32 -O2: some 1,900 instructions, six switches) kept the
   jump-table analysis from settling: an address lost on one way came back on the next. */

typedef signed char i8; typedef unsigned char u8; typedef short i16; typedef unsigned short u16;
typedef int i32; typedef unsigned int u32; typedef long long i64; typedef unsigned long long u64;
/* Packed structs have an alignment of 1, so the compiler must emit loads and stores that work at
   any address. The L16, L32 and L64 macros go through them and can be used on both sides of an
   assignment. */
struct __attribute__((packed)) pu16 { u16 v; };
struct __attribute__((packed)) pu32 { u32 v; };
struct __attribute__((packed)) pu64 { u64 v; };
/* Packed, the members lie at offsets 0, 1, 5, 7 and 11 and take 12 bytes together. b and d are
   thus words at odd offsets from the start of the record, and c is a halfword at an odd offset. */
struct __attribute__((packed)) prec { u8 a; u32 b; u16 c; u32 d; i8 e; };
/* The B masks turn a value into an aligned offset within the first 256 bytes of a buffer: for a
   word, 0x1ff & 252 is 252, and the access ends at byte 255. */
#define B8(x)  ((u32)(x) & 255u)
#define B16(x) ((u32)(x) & 254u)
#define B32(x) ((u32)(x) & 252u)
#define B64(x) ((u32)(x) & 248u)
/* The UB forms use a remainder so that odd offsets occur too. Each divisor is 257 minus the access
   size: a halfword starts at 254 at most, a word at 252, a doubleword at 248, and each ends by
   byte 255. */
#define UB16(x) ((u32)(x) % 255u)
#define UB32(x) ((u32)(x) % 253u)
#define UB64(x) ((u32)(x) % 249u)
/* The largest record offset is 240, so a 12-byte record ends at byte 251 at the latest. */
#define UREC(x) ((u32)(x) % 241u)
#define L16(p) (((struct pu16 *)(p))->v)
#define L32(p) (((struct pu32 *)(p))->v)
#define L64(p) (((struct pu64 *)(p))->v)
/* The W macros access memory directly, so the address must be aligned for the type. They are
   paired with the B masks, which give aligned offsets; that suffices only if the buffer itself is
   aligned. */
#define W16(p) (*(u16 *)(p))
#define W32(p) (*(u32 *)(p))
#define W64(p) (*(u64 *)(p))
/* A zero divisor returns the dividend instead of dividing. The macros below evaluate their
   arguments more than once, so the arguments must have no side effects. */
#define UDIV32(a, b) ((u32)(b) == 0 ? (u32)(a) : (u32)(a) / (u32)(b))
#define UMOD32(a, b) ((u32)(b) == 0 ? (u32)(a) : (u32)(a) % (u32)(b))
/* Two cases skip the division: a zero divisor, and 0x80000000 by -1, whose quotient doesn't fit an
   i32. Both return the dividend. For the remainder, SMOD32(0x80000000, -1) is thus 0x80000000 and
   not 0; other operands follow C and truncate towards zero, so 16 % -5 is 1. */
#define SDIV32(a, b) ((i32)(b) == 0 || ((i32)(a) == (i32)0x80000000u && (i32)(b) == -1) ? (i32)(a) : (i32)(a) / (i32)(b))
#define SMOD32(a, b) ((i32)(b) == 0 || ((i32)(a) == (i32)0x80000000u && (i32)(b) == -1) ? (i32)(a) : (i32)(a) % (i32)(b))
#define UDIV64(a, b) ((u64)(b) == 0 ? (u64)(a) : (u64)(a) / (u64)(b))
#define UMOD64(a, b) ((u64)(b) == 0 ? (u64)(a) : (u64)(a) % (u64)(b))
#define SDIV64(a, b) ((i64)(b) == 0 || ((i64)(a) == (i64)0x8000000000000000ull && (i64)(b) == -1) ? (i64)(a) : (i64)(a) / (i64)(b))
#define SMOD64(a, b) ((i64)(b) == 0 || ((i64)(a) == (i64)0x8000000000000000ull && (i64)(b) == -1) ? (i64)(a) : (i64)(a) % (i64)(b))
/* The high word of the signed 64-bit product. The product is made unsigned before the shift, so no
   sign bits are shifted in. MULHS(-1, 1) is 0xffffffff because the product is -1, while MULHU of
   the same bits is 0. */
#define MULHS(a, b) ((u32)((u64)((i64)(i32)(a) * (i64)(i32)(b)) >> 32))
#define MULHU(a, b) ((u32)(((u64)(u32)(a) * (u64)(u32)(b)) >> 32))
/* One hash step: xor in a word, then multiply modulo 2^32. The multiplier is odd, so for a given x
   two different values of h stay different. The order of the steps matters, and a changed local
   reaches the result through them. */
#define MIX32(h, x) (h) = ((h) ^ (u32)(x)) * 0x01000193u
#define MIX64(h, x) (h) = ((h) ^ (u64)(x)) * 0x100000001b3ull

/* Hashes a run of conditional updates to its locals, the array ar and buf. v1 starts at 0 and only
   the branch for large a (or a = 0) changes it before the main switch. So for a from 1 to
   0x65abf4f3 the switch takes case 3, which mixes a and b. Larger values of a can reach the other
   cases and their stores to buf. */
static i32 h0(u32 a, i32 b, u8 *buf) {
    u32 h_ = 0x811c9dc5u;
    i32 v0 = ((i32)((u32)((i32)0xb01bd32du) * (u32)(((i32)a) | ((i32)a))));
    /* UMOD32(a, a) is 0 for each a: a zero a returns itself, which is 0 too. v1 therefore starts
       at 0, and v2 and v3, both derived from it, start at 0 as well. */
    u32 v1 = (((u32)UMOD32(a, a)) & ((u32)b));
    i32 v2 = ((i32)((u16)((i32)v1)));
    u32 v3 = ((u32)(((u32)v1 << 22) | ((u32)v1 >> 10)));
    i32 v4 = v0;
    /* With v1, v2 and v3 at 0 the array starts as 0, v0, 0, 0, 0x100, 0x15, 0, a. Its length is
       eight, which is why indices into it are masked with 7. */
    i32 ar[8] = { ((i32)v1), v4, v2, ((i32)v1), ((i32)0x100u), ((i32)0x15u), ((i32)v3), ((i32)a) };
    /* v3 is 0 and can't exceed an unsigned value, so this condition holds. */
    if ((!(v3 > ((u32)v0)))) {
        /* v1 is 0, so this compares -a modulo 2^32. It holds for a = 0 and for a above 0x65abf4f3;
           for a = 1 the left side is 0xffffffff and the test fails. */
        if ((((u32)((u32)v1 - (u32)a)) < ((u32)0x9a540b0du))) {
            if (((((u32)0x1fu) < ((u32)0x9e3779b9u)) && (((u32)v0) < ((u32)v2)))) {
                MIX32(h_, v4);
                L16(buf + UB16(((u32)(i8)a))) = (u16)((u32)v2);
                ar[((u32)((u32)((u32)b) * (u32)((u32)0x12345678u))) & 7u] = ((i32)~((i32)(i16)v4));
            } else {
                /* Sets v1 to 0xffffffff for a moment; the array load after this if replaces it. */
                v1 = ((u32)~v1);
            }
            /* This load decides the main switch. Index 4 gives v1 = 0x100, and 256 % 11 + 3 = 6
               selects case 6. Index 5 gives 0x15, and 21 % 11 + 3 = 13 goes to the default. The
               entries that hold 0 lead to case 3. */
            v1 = (u32)ar[((u32)UMOD32(((u32)v0), a)) & 7u];
            { u32 q1 = 0; do {
                /* The do loops here share one form: the body runs at least once, and the counter
                   in the condition ends it after nine passes. In this loop nothing the condition
                   reads is changed, so it runs nine times for a = 0 and once for a large a, with
                   the same store on each pass. */
                L32(buf + UB32(((u32)((u32)((u32)0xffff8000u) - (u32)v1)))) = ((u32)v2);
                v4 = (i32)ar[((u32)v0) & 7u];
            } while ((!(((u32)0x1du) < a)) && ++q1 < 9u); }
        } else if ((!(((u32)v4) > ((u32)0xa8b22bc1u)))) {
            if ((!(((i32)0x3u) & ((i32)0x100u)))) {
                if ((!(v3 & ((u32)0x2u)))) {
                    /* The index is the low three bits of the signed high word of v4 * 38. For v4 =
                       -1 the high word is 0xffffffff, so ar[7] becomes 12. */
                    ar[((u32)MULHS(((u32)v4), ((u32)0x26u))) & 7u] = ((i32)0xcu);
                    if ((!(((i32)v3) < ((i32)v3)))) {
                        if (((v3 == ((u32)0xb0b29786u)) || (((i32)0x23u) < ((i32)0xffff7fffu)))) {
                            MIX32(h_, v2);
                            v0 = ((i32)v3);
                        }
                        MIX32(h_, v3);
                    } else {
                        v1 = ((((i32)a) != v2) ? ((u32)(u32)v1) : ((u32)((u32)((u32)0x26u) * (u32)((u32)v0))));
                        v3 = ((u32)(((u32)((u32)v2) << 23) | ((u32)((u32)v2) >> 9)));
                    }
                    ((struct prec *)(buf + UREC(((u32)((u32)((u32)v0) * (u32)((u32)b))))))->b = ((u32)((u32)v1 + (u32)v1));
                }
                /* v2 is 0 here and 0x7fffffff is not below it, so v4 becomes 0. The byte copy that
                   follows takes its source from v0 % 200 and writes eight bytes from offset 138,
                   one at a time in rising order. */
                v4 = ((i32)((!(((u32)b) > a)) && (((u32)0x7fffffffu) < ((u32)v2))));
                { u32 s_ = (u32)((u32)v0) % 200u, d_ = (u32)((u32)0x71f4f452u) % 200u; for (u32 c2 = 0; c2 < 8u; c2++) buf[d_ + c2] = buf[s_ + c2]; }
            }
        } else {
            /* v3 is 0, so v2 becomes 0x8161a773 + 1 = 0x8161a774. Of the three ways through this
               chain it is the one that changes v2. */
            v2 = ((i32)((u32)((i32)((u32)((i32)0x8161a773u) + (u32)((i32)v3))) + (u32)0x1ull));
        }
        /* 0xb81b756e >> 16 is 0xb81b, whose low three bits are 3, and the two complements cancel,
           so this puts b in ar[3]. */
        ar[((u32)(((u32)0xb81b756eu) >> 16)) & 7u] = ((i32)~((i32)~b));
        /* Rotating left by 3 brings the top three bits of v0 to the bottom, and they pick the
           entry. This must follow the store above: if those bits are 3, v4 receives b. */
        v4 = (i32)ar[((u32)(((u32)((u32)v0) << 3) | ((u32)((u32)v0) >> 29))) & 7u];
    } else if ((((v2 & ((i32)0x21u)) || (v2 <= ((i32)0xc7ab30a6u))) && (a > v3))) {
        ((struct prec *)(buf + UREC(((u32)MULHU(((u32)v4), a)))))->e = ((u32)UMOD32(v1, ((u32)0x1eu)));
        L32(buf + UB32(((u32)((u32)((u32)0xf185f216u) << (v3 & 31u))))) = v1;
    }
    /* The value is v0 * v0 + 6 - 38, that is v0 * v0 - 32, computed unsigned so that it wraps. v2
       is 0 or 0x8161a774 here, so the slot is ar[0] or ar[4]. */
    ar[((u32)v2) & 7u] = ((i32)((u32)((i32)((u32)v0 * (u32)v0)) + (u32)((i32)((u32)((i32)0x6u) - (u32)((i32)0x26u)))));
    /* The selector runs from 3 to 13. Cases 3 to 8, 10 and 11 exist, so 9, 12 and 13 take the
       default. Cases 5 and 8 have no break and run on into the next label, so the order of the
       cases is part of the behaviour. */
    switch ((u32)((u32)v1 % 11) + 3) {
    case 3:
        MIX32(h_, a);
        MIX32(h_, b);
        break;
    case 4:
        if ((((i32)(i16)L16(buf + UB16(v1))) < v0)) {
            { u32 q3 = 0; while (((((i32)0x7fffffffu) >= v0) || (((u32)b) > ((u32)0x8000u))) && q3 < 12u) { q3++;
                /* Inside the bounded while loops the counter is raised first thing in the body, so
                   a continue can't skip it and twelve passes remain the limit. */
                ar[(((((u32)0x7ffffffeu) < v3) && (((i32)v3) < ((i32)0x3u))) ? ((u32)0x5u) : a) & 7u] = ((i32)buf[B8(((u32)b))]);
                /* The copies in this block move unaligned words in rising order and add the word's
                   index to each. When the ranges overlap with the destination above the source,
                   later reads see words already written, so the direction can't be changed. The
                   first copy has the widest reach: 199 + 4 * 10 + 3 = byte 242. */
                if ((!(v4 < v4))) {
                    { u32 s_ = (u32)((u32)v2) % 200u, d_ = (u32)((u32)b) % 200u; for (u32 c4 = 0; c4 < 11u; c4++) L32(buf + d_ + 4 * c4) = L32(buf + s_ + 4 * c4) + c4; }
                    { u32 s_ = (u32)((u32)b) % 200u, d_ = (u32)v3 % 200u; for (u32 c5 = 0; c5 < 1u; c5++) L32(buf + d_ + 4 * c5) = L32(buf + s_ + 4 * c5) + c5; }
                } else {
                    buf[B8(((u32)b))] = (u8)((u32)((u32)v3 + (u32)((u32)v4)));
                }
                if ((b & ((i32)0xfe8a8712u))) continue;
            } }
            /* The xor leaves the low four bits 0 only if those of a are 2, so the block is skipped
               for a = 0x80000002 and entered for 0x80000003. */
            if (((((u32)0x9a13f232u) ^ a) & ((u32)0xfu))) {
                MIX32(h_, v4);
                if ((((u32)((u32)0x9e3779b9u)) <= v3)) {
                    ar[((u32)UDIV32(a, ((u32)b))) & 7u] = ((i32)v3);
                    a = ((u32)(((u32)~((u32)v2)) >> (((u32)(u16)((u32)0x3u)) & 31u)));
                } else {
                    if (((b == ((i32)0x0u)) || (((i32)v3) != ((i32)0x24u)))) {
                        b = ((i32)buf[B8(((u32)b))]);
                        /* A rotation of a constant by 5: 0xc5729607 becomes 0xae52c0f8, the five
                           top bits 11000 moving to the bottom. */
                        v0 = ((i32)(((u32)((i32)0xc5729607u) << 5) | ((u32)((i32)0xc5729607u) >> 27)));
                        /* Adding 8 doesn't change the low three bits, so the entry read is ar[a &
                           7]. */
                        v1 = (u32)ar[((u32)((u32)a + (u32)0x8ull)) & 7u];
                    } else {
                        v1 = ((u32)~(((u32)0xaaaaaaaau) & ((u32)0x19u)));
                        v2 = ((i32)(((u32)((i32)v1) << 2) | ((u32)((i32)v1) >> 30)));
                    }
                }
            }
        } else {
            v4 = ((i32)L32(buf + UB32(v3)));
            /* Subtracting the negated v4 adds it, so v1 becomes ~a + v4 modulo 2^32. It uses the
               word just loaded, before v4 is replaced after the if. */
            v1 = ((u32)((u32)((u32)~a) - (u32)((u32)(0 - (u32)((u32)v4)))));
        }
        /* The remainder has the sign of the dividend 16: a = -5 gives 1, and a large positive a
           gives 16. */
        v4 = ((i32)SMOD32(((i32)0x10u), ((i32)a)));
        break;
    case 5:
        /* No break: case 5 only sets v4 and then shares the two stores of case 6, so its first
           store goes to ar[a & 7]. */
        v4 = ((i32)a);
    case 6:
        /* ~1 is -2, and negating it gives 2, the value stored. */
        ar[((u32)((u32)v4)) & 7u] = ((i32)(0 - (u32)((i32)~((i32)0x1u))));
        /* The condition holds for each b, so the entry becomes -v0. If both indices are equal,
           this later store wins. */
        ar[((u32)~((u32)v0)) & 7u] = ((!(b > b)) ? ((i32)(0 - (u32)v0)) : ((i32)((u32)((i32)v3) + (u32)0x64ull)));
        break;
    case 7:
        /* The comparison is unsigned, so the block is for b of 31 and more, negative b included;
           smaller b goes to the else chain, which mixes a. */
        if ((!(((u32)0x1fu) > ((u32)b)))) {
            if ((((i32)0x1498e3c3u) & ((i32)0x100u))) {
                /* v3 is still 0 on entry, so this gives 0xffff8000. It is replaced further down,
                   where v3 becomes -v2 = 0, or b >> 5 if v0 is 1. */
                v3 = ((u32)((u32)((u32)((u32)v3 * (u32)((u32)0x7fffu))) + (u32)0xffff8000ull));
                if (((v1 <= ((u32)v2)) && (((i32)v3) <= ((i32)0x7u)))) {
                    v1 = ((u32)(i32)(a | ((u32)v2)));
                    v2 = (((v0 > ((i32)0xbu)) && (((i32)a) <= ((i32)0x2u))) ? v4 : ((i32)~b));
                    v1 = v1;
                } else {
                    v3 = ((u32)UDIV32(((u32)0x27u), ((u32)v4)));
                }
                v3 = ((v0 != ((i32)0x1u)) ? ((u32)(0 - (u32)((u32)v2))) : ((u32)(((u32)b) >> (((u32)0x86cffd25u) & 31u))));
            } else {
                v4 = v4;
                L16(buf + UB16(((u32)(((i32)a) == v4)))) = (u16)((u32)(((u32)v2) >> (((u32)0x23u) & 31u)));
            }
            /* Counts down from 9 to 1 in a 16-bit variable: nine passes. The branches compare b,
               v4 and a as they stand at the time, and v0 changes at the end of each pass, so the
               second pass may choose differently from the first. */
            for (i16 q6 = 9; q6 > 0; q6--) {
                if ((!(((u32)b) != ((u32)0x7ffffffeu)))) {
                    MIX32(h_, v2);
                    v2 = (i32)ar[((u32)0xdeadbeefu) & 7u];
                    ar[((u32)(v3 >> (((u32)0xffff7fffu) & 31u))) & 7u] = ((i32)((u32)((i32)a) << (a & 31u)));
                } else if ((v4 >= ((i32)a))) {
                    MIX32(h_, v0);
                } else {
                    if ((((((i32)q6) > ((i32)0x23u)) || (v1 < ((u32)0x5u))) && (((u32)v0) > ((u32)0x1fu)))) {
                        v4 = ((i32)a);
                        /* 0xe >> 16 is 0, so the quotient goes to the first word of buf. UDIV32
                           stores b itself if v0 is 0. */
                        W32(buf + B32(((u32)(((u32)0xeu) >> 16)))) = ((u32)UDIV32(((u32)b), ((u32)v0)));
                    }
                }
                ((struct prec *)(buf + UREC(((u32)0x80000000u))))->c = v1;
                /* Reduces v0 to 0 or 1. A v1 below 0x80000001 as a signed number can only be
                   0x80000000; otherwise v0 is 1 unless v3 is 0xff. */
                v0 = ((i32)((((i32)v1) < ((i32)0x80000001u)) || (v3 != ((u32)0xffu))));
            }
            for (u8 q7 = 0; q7 < (u8)(((u32)0xffff8000u) & 7u); q7++) {
                ar[((u32)W32(buf + B32(v3))) & 7u] = ((i32)((i16)b));
                v1 = ((u32)((u32)((u32)L16(buf + UB16(((u32)0x100u)))) + (u32)((u32)(((u32)((u32)b) << 26) | ((u32)((u32)b) >> 6)))));
                if (((((u32)0xffffffffu) < ((u32)0x7ffffffeu)) || (v0 == v2))) break;
            }
        } else if (((((u32)0x15u) > ((u32)0x12u)) || (((i32)v1) != ((i32)0xaaaaaaaau)))) {
            MIX32(h_, a);
        } else if ((((i32)a) < ((i32)v3))) {
            { u32 q8 = 0; while ((!(v3 != ((u32)0x8c19549au))) && q8 < 12u) { q8++;
                ar[((u32)UMOD32(((u32)v4), ((u32)0x7fu))) & 7u] = ((i32)((u32)((i32)(0 - (u32)((i32)0x7fffffffu))) - (u32)((i32)SMOD32(v0, v2))));
                if ((!(v4 & ((i32)0x7ffffffeu)))) {
                    a = ((u32)(0 - (u32)((u32)((u32)((u32)v2) + (u32)0x8ull))));
                    ar[((u32)v0) & 7u] = ((i32)v3);
                    L32(buf + UB32(((u32)(((u32)((u32)b) << 11) | ((u32)((u32)b) >> 21))))) = ((u32)v0);
                }
                MIX32(h_, v4);
            } }
        } else if (((((i32)0x2u) & ((i32)0x3u)) || (((u32)0x16u) < ((u32)0x12u)))) {
            v0 = ((i32)((u32)((i32)(((i32)v3) >> (v3 & 31u))) << 1));
        } else {
            for (u8 q9 = 0; q9 < 4; q9++) {
                v0 = ((i32)MULHS(((u32)W16(buf + B16(((u32)v4)))), ((u32)((((u32)b) != ((u32)0x80u)) || (((u32)0xdeadbeefu) & ((u32)0xaaaaaaaau))))));
            }
        }
        break;
    case 8:
        /* A second switch with its own range 0 to 10, chosen by v1 - b modulo 2^32. Breaks inside
           it leave only this switch, after which control reaches the MULHU below and then case 10.
           Labels 7, 9 and 10 take the default, and cases 1, 2 and 3 run on into the next one. */
        switch ((u32)((u32)((u32)((u32)v1 - (u32)((u32)b))) % 11) + 0) {
        case 0:
            { u32 q10 = 0; while ((((i32)a) < ((i32)0x7fffffffu)) && q10 < 12u) { q10++;
                /* a isn't changed in this loop, so it runs twelve times, or not at all for a =
                   0x7fffffff. Each pass uses v4 as an index for the next v4 and so follows a chain
                   through the array. */
                v3 = v1;
                v4 = (i32)ar[((u32)v4) & 7u];
            } }
            for (i32 q11 = 2; q11 > 0; q11--) {
                /* Leaves the for loop when v4 is 0x10000. Neither statement changes v4, so v2 ends
                   as -v0 or keeps its value. */
                if ((!(((u32)v4) != ((u32)0x10000u)))) break;
                v2 = ((i32)(0 - (u32)((i32)v0)));
            }
            break;
        case 1:
            /* The halfword is sign-extended before the unsigned comparison: 0x9000 in memory
               counts as 0xffff9000, so only a very large a exceeds it. */
            if ((a > ((u32)(i16)W16(buf + B16(((u32)b)))))) {
                v3 = ((u32)v2);
                v0 = ((i32)W16(buf + B16(((u32)0xa8976704u))));
            } else if ((a <= ((u32)0xffff7fffu))) {
                /* v3 is 0 here, and v1 >> 31 is 0 or -1, so the test is whether v1 has its top bit
                   set. */
                if ((((i32)v3) != ((i32)(((i32)v1) >> (((u32)0xffffffffu) & 31u))))) {
                    v1 = ((u32)(u32)((u32)MULHU(((u32)v0), ((u32)v4))));
                    if (((!(((i32)v1) != ((i32)0xc07f172bu))) && (((i32)a) & ((i32)0xfffffffeu)))) {
                        ar[((u32)(((u32)((u32)v4) << 5) | ((u32)((u32)v4) >> 27))) & 7u] = ((i32)((u32)(v2 & v0) + (u32)((!(((u32)v2) > ((u32)0x5ac94cf1u))) ? ((i32)v1) : ((i32)v1))));
                        L32(buf + UB32(((u32)0x6856094au))) = ((u32)((u32)((u32)v0) * (u32)((u32)v4)));
                    } else if ((v2 == ((i32)0x80000001u))) {
                        v4 = ((i32)0xffffu);
                    } else if ((((u32)0x65a668a0u) & ((u32)0x8000u))) {
                        if (((b <= v4) || (((u32)v0) > ((u32)v2)))) {
                            if ((((!(b < ((i32)0x7fu))) ? ((u32)0xdc312fbbu) : ((u32)v2)) & ((u32)0x1au))) {
                                buf[B8(((u32)0x2u))] = (u8)((u32)((u16)0x35b7u));
                            } else if ((((i32)v1) <= ((i32)0x1au))) {
                                v1 = ((u32)((u32)v1 - (u32)((u32)(i8)buf[B8(((u32)0xffff8000u))])));
                            } else if ((((i32)v3) > ((i32)v3))) {
                                if (((!(v2 < ((i32)0x20u))) && (((i32)0x9eccb078u) >= ((i32)0xaaaaaaaau)))) {
                                    v4 = ((i32)SDIV32(((i32)a), ((i32)0xaaaaaaaau)));
                                    buf[B8(((u32)(((u32)v0) >> (a & 31u))))] = (u8)((u32)((u32)((u32)v2) << 1));
                                }
                            } else {
                                a = v1;
                                if ((!(((i32)0x22u) & ((i32)0x3u)))) {
                                    L32(buf + UB32(((u32)((u32)v1 * (u32)((u32)v4))))) = ((u32)(i16)v3);
                                } else {
                                    ((struct prec *)(buf + UREC(((u32)UMOD32(a, ((u32)0x1u))))))->c = ((u32)W32(buf + B32(v3)));
                                }
                            }
                        } else {
                            b = ((i32)SMOD32(((i32)v1), ((i32)0xffu)));
                        }
                    }
                } else if (((!(((u32)0x1u) < ((u32)b))) && (v3 < ((u32)0x23u)))) {
                    v2 = ((i32)((struct prec *)(buf + UREC(((u32)v0))))->e);
                    if (((v1 <= v1) && (((i32)v3) & ((i32)0xfee8bbc8u)))) {
                        ar[((u32)b) & 7u] = ((i32)0x55555555u);
                        v4 = ((i32)((u16)v1));
                    }
                }
            } else if (((((u32)b) < ((u32)0xcu)) || (b <= ((i32)0xeu)))) {
                L16(buf + UB16(v3)) = (u16)((u32)((u32)((u32)v0) << 24));
                v0 = ((v4 != ((i32)0x80000000u)) ? ((i32)((u32)v2 + (u32)v0)) : ((i32)(!(v2 >= ((i32)0xda078caau)))));
            } else {
                if ((((u32)UMOD32(((u32)v0), ((u32)0x2u))) < ((u32)((((u32)0xffffu) > ((u32)b)) || (((i32)0xb54a873au) <= v0))))) {
                    if ((((!(((u32)0x55555555u) < ((u32)v4))) && (((u32)v4) & ((u32)0xffffu))) && (((i32)0x80u) <= ((i32)0x27u)))) {
                        MIX32(h_, v0);
                    } else if (((((u32)0x7fu) <= ((u32)0x9100b43eu)) || (v4 < ((i32)0xffffu)))) {
                        v3 = v3;
                    } else if ((v4 != v4)) {
                        L32(buf + UB32(((u32)(0 - (u32)((u32)0xffffu))))) = ((u32)(i8)((u32)0xffff8000u));
                    } else {
                        if ((!(((i32)0x10000u) > ((i32)0xc82ddb52u)))) {
                            MIX32(h_, a);
                            L16(buf + UB16(((u32)0x80u))) = (u16)((u32)((u8)v1));
                            a = ((u32)(i8)((u32)v2));
                        } else {
                            v1 = ((u32)v4);
                            W32(buf + B32((((((i32)a) < v4) || (b > ((i32)v1))) ? a : ((u32)0x7u)))) = ((u32)((u32)((u32)b) - (u32)((u32)0x8u)));
                        }
                    }
                } else if (((((u32)0x2u) & ((u32)0xee61865eu)) || (((i32)v3) > ((i32)v1)))) {
                    ((struct prec *)(buf + UREC(((u32)((u32)v1 + (u32)((u32)b))))))->c = a;
                    if ((((i32)((u32)((i32)a) + (u32)((i32)a))) < ((i32)0x0u))) {
                        v3 = ((u32)((u32)((u32)0x7ebfbaf0u) + (u32)((u32)((u32)v3 - (u32)((u32)v4)))));
                    } else {
                        v1 = ((u32)(((u32)v1 << 26) | ((u32)v1 >> 6)));
                    }
                } else {
                    v1 = ((u32)v0);
                }
            }
        case 2:
            /* 0x55555555 & 7 is 5, so ar[5] becomes v4 + 20. Reached from case 1 as well. */
            ar[((u32)0x55555555u) & 7u] = ((i32)((u32)((i32)0x14u) + (u32)v4));
            /* 0x100 << 1 is 512 and 512 % 255 is 2. A value modulo itself is 0 in UMOD32, also
               when it is 0, so the halfword at offset 2 is cleared. */
            L16(buf + UB16(((u32)((u32)((u32)0x100u) << (((u32)0x1u) & 31u))))) = (u16)((u32)UMOD32(((u32)v0), ((u32)v0)));
        case 3:
            W32(buf + B32(((u32)((u32)((u32)v4) + (u32)0x1ull)))) = ((u32)v0);
            /* Uses v0 and v2 as the earlier cases left them, so the result depends on where the
               switch was entered. */
            v3 = ((u32)MULHU(((u32)v0), ((u32)((u32)((u32)v0) + (u32)((u32)v2)))));
        case 4:
            /* The end of the run from case 1: control entering at 1, 2, 3 or 4 leaves here with a
               equal to v4. */
            a = ((u32)v4);
            break;
        case 5:
            MIX32(h_, v4);
            v2 = (i32)ar[((u32)MULHU(((u32)b), v1)) & 7u];
            break;
        case 6:
            /* b is its own index unless it is 0x55555555, when a takes its place. The new b is
               used by the cases below and in the hash. */
            b = (i32)ar[((((u32)0x55555555u) != ((u32)b)) ? ((u32)b) : a) & 7u];
            /* The third level of switches, with labels 100 to 106. 105 and 106 take the default. A
               break here leads to case 8 of the switch around it, because case 6 has no break of
               its own. */
            switch ((u32)((u32)((u32)(u32)((u32)v4)) % 7) + 100) {
            case 100:
                ar[(((((i32)v3) > ((i32)0xb3a52eeu)) || (((u32)v4) & ((u32)0x23u))) ? v3 : a) & 7u] = ((i32)MULHS(((u32)((u32)((u32)v0) - (u32)v1)), ((u32)((((i32)0xffffu) != ((i32)0xf16fc962u)) || (a & ((u32)0xffff7fffu))))));
                break;
            case 101:
                a = a;
                /* The first operand is v1, since 0x100 < 0x7ffffffe holds. SDIV32(v1, v1) is 1 for
                   each v1 except 0, where it is 0. */
                if (((((v0 & ((i32)0x15u)) || (((i32)0x100u) < ((i32)0x7ffffffeu))) ? ((i32)v1) : b) != ((i32)SDIV32(((i32)v1), ((i32)v1))))) {
                    if ((v4 == ((i32)0x10000u))) {
                        v1 = (u32)ar[((u32)(((u32)v4) >> 13)) & 7u];
                    } else if ((v1 < a)) {
                        b = ((i32)((u32)v0));
                    } else if (((v0 <= ((i32)0x7u)) && (v2 < ((i32)0xaaaaaaaau)))) {
                        ar[((u32)(((u32)((u32)v0) << 31) | ((u32)((u32)v0) >> 1))) & 7u] = v4;
                    } else if (((!(v0 < ((i32)v3))) && (a & ((u32)0x80u)))) {
                        if ((!(((i32)v3) & ((i32)0x7ffffffeu)))) {
                            if (((((i32)v1) == ((i32)0x1u)) || (((u32)0x8000u) & ((u32)0xc8175d9fu)))) {
                                v1 = ((u32)0xdeadbeefu);
                            }
                            v3 = (u32)ar[a & 7u];
                        } else if ((v3 < ((u32)0x12c141e2u))) {
                            MIX32(h_, v0);
                        } else if (((!(((u32)v2) != ((u32)0x2u))) && (((i32)v3) > ((i32)0x24u)))) {
                            if ((!(v3 == ((u32)0x7fffu)))) {
                                b = ((i32)buf[B8(((u32)0x8u))]);
                            } else if ((!(((u32)v0) > ((u32)v4)))) {
                                ar[(((((u32)0xe4b3731eu) < a) && (((u32)v0) == ((u32)v2))) ? ((u32)v4) : v3) & 7u] = (((v1 & ((u32)0xffffu)) || (a >= a)) ? ((!(v4 != v2)) ? ((i32)v1) : v4) : ((i32)0x1eu));
                                ((struct prec *)(buf + UREC(((u32)~((u32)v4)))))->a = ((u32)((i32)0x3424c571u));
                            } else if ((((v3 > ((u32)0xaaaaaaaau)) && (((i32)v1) == ((i32)0xffff8000u))) && (((i32)a) <= ((i32)0xcu)))) {
                                MIX32(h_, v3);
                                v3 = ((((i32)0xffffu) & ((i32)0x2540ea36u)) ? (((((i32)a) != ((i32)0x10000u)) || (v4 == v4)) ? ((u32)0x7u) : ((u32)v0)) : ((u32)buf[B8(v3)]));
                            }
                            v2 = ((i32)(!(((i32)0x3u) < ((i32)v1))));
                        } else if ((((u32)b) < ((u32)0x1u))) {
                            MIX32(h_, v2);
                            MIX32(h_, a);
                        } else if (((!(((u32)b) >= ((u32)0x7aeee2ceu))) && (((i32)0x27e9eb6au) == ((i32)0x7fu)))) {
                            a = ((u32)(i16)W16(buf + B16(((u32)0x9e3779b9u))));
                        }
                        ar[((u32)0xb9886654u) & 7u] = b;
                    } else if (((((u32)0x7u) < ((u32)v2)) || (((i32)0xc7b4b8a3u) & ((i32)0x1bu)))) {
                        W32(buf + B32(((u32)(u8)((u32)v4)))) = ((u32)((u32)((u32)v0) + (u32)((u32)v2)));
                        a = (u32)ar[((u32)buf[B8(((u32)v2))]) & 7u];
                    }
                } else {
                    if ((!(((i32)v1) >= ((i32)v1)))) {
                        v0 = ((i32)v1);
                    } else if ((((i32)v3) >= ((i32)0x80000001u))) {
                        if (((((u32)b) & ((u32)0x8000u)) || (((i32)a) != ((i32)0x80000001u)))) {
                            v4 = ((i32)((u8)((i32)0xffu)));
                            v0 = ((i32)((u32)((i32)((u32)v0 << (v3 & 31u))) + (u32)((i32)(((u32)((i32)v3) << 14) | ((u32)((i32)v3) >> 18)))));
                        } else if (((b > ((i32)0x187e0487u)) || (((u32)0x1du) != ((u32)0x12345678u)))) {
                            if ((((i32)((struct prec *)(buf + UREC(((u32)v4))))->e) != ((i32)0x7291615eu))) {
                                L32(buf + UB32(((u32)((u32)((u32)0xffffffffu) + (u32)0x1ull)))) = ((u32)0xffu);
                                if ((((v3 <= ((u32)0x0u)) || (((i32)0x1u) < ((i32)0x1au))) && (((i32)a) >= ((i32)0x6u)))) {
                                    L32(buf + UB32((((u32)v4) & ((u32)v2)))) = ((u32)((u32)a + (u32)((u32)0xfu)));
                                    v4 = ((i32)(((i32)(0 - (u32)v2)) >> (((u32)((u16)0x7fffu)) & 31u)));
                                    if (((((i32)v1) & ((i32)0xffu)) || (v0 > ((i32)a)))) {
                                        ar[(((u32)v0) & ((u32)b)) & 7u] = ((i32)SMOD32(v0, ((i32)a)));
                                        v3 = ((u32)L16(buf + UB16(v1)));
                                        if ((v2 == ((i32)0x16u))) {
                                            MIX32(h_, v0);
                                        } else {
                                            if ((!(((u32)v4) != ((u32)0xffu)))) {
                                                v2 = ((i32)~((i32)buf[B8(((u32)0xfcb67ea4u))]));
                                                v3 = ((u32)0xa26afbe0u);
                                                MIX32(h_, v2);
                                            } else if ((!(((u32)0x80000001u) >= ((u32)0x3u)))) {
                                                MIX32(h_, v0);
                                            }
                                        }
                                    }
                                }
                                if ((!(((u32)0xcdc4889fu) < ((u32)0x12u)))) {
                                    MIX32(h_, v2);
                                    buf[B8(((u32)(a >> 7)))] = (u8)((u32)((u32)((u32)b) << (v3 & 31u)));
                                } else {
                                    v1 = ((u32)UDIV32(((u32)v2), a));
                                    v0 = (i32)ar[((u32)0xbu) & 7u];
                                }
                            } else {
                                ar[((u32)(i16)W16(buf + B16(((u32)0x9449dfe7u)))) & 7u] = ((i32)((u32)((i32)((u32)((i32)v3) << 13)) - (u32)((i32)((u32)v4 + (u32)0x1ull))));
                            }
                            L16(buf + UB16(((u32)UDIV32(v3, ((u32)0x3u))))) = (u16)((u32)((u32)((u32)v2) << (((u32)0x7u) & 31u)));
                        } else {
                            v4 = v2;
                        }
                        v3 = ((u32)((u32)((u32)(u8)((u32)v4)) + (u32)0x8ull));
                    } else {
                        MIX32(h_, a);
                        ar[((u32)((u32)((u32)v2) << (((u32)v2) & 31u))) & 7u] = ((i32)(((i32)((u32)v0 + (u32)0x64ull)) >> (((u32)~((u32)0x1au)) & 31u)));
                    }
                    L32(buf + UB32(((u32)UDIV32(v3, ((u32)v2))))) = ((u32)0x6931a725u);
                }
            /* Also reached from case 101, which ends without a break, so v3 and v0 may have been
               changed there before this test. */
            case 102:
                if (((v3 == a) || (v0 > ((i32)v3)))) {
                    /* A signed value is at most 0x7fffffff, so the first factor is 1. 1 * -32769
                       is negative, its high word is all ones, and v1 becomes 0xffffffff. */
                    v1 = ((u32)MULHS(((u32)(((i32)v3) <= ((i32)0x7fffffffu))), ((u32)0xffff7fffu)));
                    /* The slot is 0xdfb51d43 & 7 = 3. With v1 as -1 the product negates the
                       remainder: v4 = 65 gives 65 % 30 = 5 and stores -5. */
                    ar[((u32)0xdfb51d43u) & 7u] = ((i32)((u32)((i32)v1) * (u32)((i32)SMOD32(v4, ((i32)0x1eu)))));
                    MIX32(h_, b);
                }
                break;
            case 103:
                { u32 s_ = (u32)((u32)0xfffffff0u) % 200u, d_ = (u32)((u32)0x815b8413u) % 200u; for (u32 c12 = 0; c12 < 5u; c12++) L32(buf + d_ + 4 * c12) = L32(buf + s_ + 4 * c12) + c12; }
                /* Rotating 0x10215188 left by 10 gives 0x85462040. The rotation is written as two
                   shifts of an unsigned value, so no signed shift is involved. */
                b = ((i32)(((u32)((i32)0x10215188u) << 10) | ((u32)((i32)0x10215188u) >> 22)));
                break;
            case 104:
                a = (u32)ar[v1 & 7u];
                break;
            default:
                /* The index is 1 if b is 0x80000001 and 0 otherwise. */
                v4 = (i32)ar[((u32)(!(b != ((i32)0x80000001u)))) & 7u];
            }
        case 8:
            /* Case 6 arrives here too, from any of its inner cases, so a and v4 may be fresh
               values by now. */
            W32(buf + B32(v1)) = ((u32)((u32)a - (u32)((u32)v4)));
            break;
        default:
            { u32 q13 = 0; do {
                /* The condition compares 0x10000 with -2 and holds, so the counter ends the loop
                   after nine passes. Each pass gives the same a, the two low bits of v2. */
                a = ((u32)(((u32)v2) & ((u32)0x3u)));
            } while ((((i32)0x10000u) > ((i32)0xfffffffeu)) && ++q13 < 9u); }
        }
        /* Reached from each way out of the inner switch. The second factor is 0x13 if v3 equals v2
           and v2 otherwise. With no break, control goes on to the copy of case 10. */
        v1 = ((u32)MULHU((((u32)0x5u) ^ v1), (((((u32)0xffffffffu) < ((u32)0x80000000u)) || (v3 == ((u32)v2))) ? ((u32)0x13u) : ((u32)v2))));
    case 10:
        { u32 s_ = (u32)a % 200u, d_ = (u32)((u32)v4) % 200u; for (u32 c14 = 0; c14 < 4u; c14++) L32(buf + d_ + 4 * c14) = L32(buf + s_ + 4 * c14) + c14; }
        break;
    case 11:
        /* A halfword read through W16 is zero-extended, so this adds 0 to 65535 to v4. */
        v1 = ((u32)((u32)((u32)v4) + (u32)((u32)W16(buf + B16(v3)))));
        break;
    default:
        MIX32(h_, v0);
    }
    /* The condition is made of constants and holds, so a becomes v0 * b modulo 2^32. The incoming
       a can still reach the hash through case 3 and through ar[7]. */
    a = (((((u32)0x8000u) != ((u32)0x9e3779b9u)) || (((u32)0xfffffffeu) & ((u32)0x9e3779b9u))) ? ((u32)((u32)((u32)v0) * (u32)((u32)b))) : ((u32)((u32)((u32)b) + (u32)0x7fffull)));
    if ((!(v4 > v2))) {
        MIX32(h_, v1);
        if ((!(((i32)0x1u) >= ((i32)0x7ffffffeu)))) {
            /* The product is formed unsigned and then shifted as a signed number by the low five
               bits of buf[1], so a store to that byte in an earlier step changes the result. */
            v2 = ((i32)(((i32)((u32)v2 * (u32)b)) >> (((u32)buf[B8(((u32)0x1u))]) & 31u)));
        } else {
            MIX32(h_, v4);
        }
        /* Rotating left by 19 brings bits 13 to 15 of b to the bottom. b = 0x6000 thus selects
           ar[3], which becomes 1 or 0 by the comparison. */
        ar[((u32)(((u32)((u32)b) << 19) | ((u32)((u32)b) >> 13))) & 7u] = ((i32)(!(v1 > ((u32)0xe3cbdbe2u))));
    } else {
        v3 = ((u32)((u32)v3 - (u32)((u32)((u32)v3 * (u32)v3))));
    }
    /* The locals and then the eight array entries are mixed in a fixed order, so a wrong value in
       any one of them reaches the returned hash. Stores to buf are not mixed here; they show in
       later reads. */
    MIX32(h_, a);
    MIX32(h_, b);
    MIX32(h_, v0);
    MIX32(h_, v1);
    MIX32(h_, v2);
    MIX32(h_, v3);
    MIX32(h_, v4);
    for (u32 z_ = 0; z_ < 8u; z_++) MIX32(h_, ar[z_]);
    return (i32)h_;
}

/* Hashes values derived from a, b and two reads of buf, and writes one word back. It has no calls.
   b is replaced by 0 before the mixing, so its incoming value counts through v1 and the array,
   where it was saved at the start. */
static i32 h1(i32 a, u32 b, u8 *buf) {
    u32 h_ = 0x811c9dc5u;
    /* The top byte of the wrapped sum a + b, so v0 is 0 to 255. */
    u32 v0 = ((u32)(((u32)((u32)b + (u32)((u32)a))) >> 24));
    /* The first factor is b, except for a = -1 with b at most 1 as a signed number, when it is 7.
       v0 has only eight bits, so the rotation by 24 moves it to the top byte: v0 = 2 and b = 3
       give 0x06000000. */
    u32 v1 = ((u32)((u32)(((((i32)0xffffffffu) != a) || (((i32)b) > ((i32)0x1u))) ? b : ((u32)0x7u)) * (u32)((u32)(((u32)v0 << 24) | ((u32)v0 >> 8)))));
    u32 v2 = v0;
    /* v2 is at most 255, so v3 is 1 for v2 below 255, and b for exactly 255. */
    u32 v3 = (((((u32)0x55555555u) == ((u32)0x5u)) || (((i32)0xffu) > ((i32)v2))) ? ((u32)(!(((i32)v2) == ((i32)0xfffffffeu)))) : ((u32)((i32)b)));
    /* The last byte of the record at offset v0 % 241, read as signed. v0 up to 255 wraps for 241
       and above: 250 gives offset 9. */
    i32 v4 = ((i32)((struct prec *)(buf + UREC(v0)))->e);
    u32 ar[8] = { v1, ((u32)0x55555555u), ((u32)0x12345678u), v0, ((u32)v4), ((u32)0x1eu), b, v2 };
    /* 0x80000001 % 253 is 168, so the unaligned word at offset 168 is read. The array above must
       be filled first, because it keeps the old v0. */
    v0 = ((u32)((u32)((u32)L32(buf + UB32(((u32)0x80000001u)))) - (u32)((u32)(((u32)v1 << 26) | ((u32)v1 >> 6)))));
    if ((((u32)UDIV32(((u32)0xffffffffu), v1)) & ((u32)0x0u))) {
        { u32 q15 = 0; do {
            v1 = ((u32)(i32)v0);
        } while ((a != v4) && ++q15 < 9u); }
        for (i16 q16 = 9; q16 > 0; q16--) {
            { u32 s_ = (u32)b % 200u, d_ = (u32)((u32)v4) % 200u; for (u32 c17 = 0; c17 < 8u; c17++) buf[d_ + c17] = buf[s_ + c17]; }
            { u32 q18 = 0; do {
                if ((!(((u32)q16) == ((u32)0x8000u)))) {
                    buf[B8(((u32)((u32)v3 + (u32)0xffff8000ull)))] = (u8)((u32)0x100u);
                    a = ((i32)(((u32)((i32)q16) << 7) | ((u32)((i32)q16) >> 25)));
                    ar[((u32)(0 - (u32)((u32)v4))) & 7u] = v3;
                } else {
                    v0 = (u32)ar[((u32)((b > ((u32)0x2u)) || (((u32)0x2u) > ((u32)v4)))) & 7u];
                }
            } while ((((u32)0x6u) <= ((u32)0x5u)) && ++q18 < 9u); }
        }
    } else {
        /* A value and 0 is 0, so control comes here. The word read lies at an odd offset within
           its record and the store goes to an aligned offset, so both kinds of access appear in
           one statement. */
        W32(buf + B32(b)) = ((u32)((struct prec *)(buf + UREC(v1)))->b);
        v2 = ((u32)0x994ddbd6u);
    }
    /* 0 / 12 is 0; from here on b counts as 0 in the hash. */
    b = ((u32)UDIV32(((u32)0x0u), ((u32)0xcu)));
    MIX32(h_, a);
    MIX32(h_, b);
    MIX32(h_, v0);
    MIX32(h_, v1);
    MIX32(h_, v2);
    MIX32(h_, v3);
    MIX32(h_, v4);
    for (u32 z_ = 0; z_ < 8u; z_++) MIX32(h_, ar[z_]);
    return (i32)h_;
}

/* Fills an array from one halfword of buf and a, calls h0 once and hashes the lot. The incoming b
   lives on only in ar[5], as the loop below replaces the parameter, and is lost too if a & 7 is 5. */
static i32 h2(u32 a, u32 b, u8 *buf) {
    u32 h_ = 0x811c9dc5u;
    /* The mask makes offset 5 into 4. The halfword is sign-extended, so 0x8001 becomes 0xffff8001,
       and both halves swap places in v2. */
    u32 v0 = ((u32)(i16)W16(buf + B16(((u32)0x5u))));
    i32 v1 = ((i32)(((i32)0x55555555u) >> 7));
    u32 v2 = ((u32)(((u32)v0 << 16) | ((u32)v0 >> 16)));
    i32 v3 = ((i32)((i32)((u32)((i32)a) + (u32)v1)));
    /* The shift leaves the top four bits of v3, and subtracting 0x7ffffffe adds 0x80000002. v4
       therefore lies between 0x80000002 and 0x80000011. */
    u32 v4 = ((u32)((u32)((u32)(((u32)v3) >> (((u32)0x1cu) & 31u))) - (u32)((u32)0x7ffffffeu)));
    /* The pattern 0x55555555 repeats every two bits, so rotating it by 14 leaves it as it was. */
    i32 v5 = ((i32)(((u32)((i32)0x55555555u) << 14) | ((u32)((i32)0x55555555u) >> 18)));
    u32 ar[8] = { v2, v0, ((u32)v3), ((u32)v3), ((u32)0xffff7fffu), b, v4, ((u32)v5) };
    { u32 q19 = 0; do {
        /* The low byte of v0 is sign-extended before the product, so 0x80 counts as -128. */
        ar[a & 7u] = ((u32)((u32)((u32)(i8)v0) * (u32)((u32)((u32)v4 - (u32)((u32)0x2u)))));
        /* v4 is above 0x55555555, so the quotient is 0 and so is b. The next line then makes b 0 -
           4 = 0xfffffffc, which fails the loop's condition, and the loop ends after one pass. */
        b = ((u32)(0 - (u32)((u32)UDIV32(((u32)0x55555555u), v4))));
        b = ((u32)((u32)((u32)(((u32)0x1u) >= ((u32)v5))) - (u32)((u32)0x4u)));
    } while ((((u32)0x12345678u) >= b) && ++q19 < 9u); }
    for (i32 q20 = 0; q20 < 2; q20++) {
        MIX32(h_, v1);
    }
    /* For a = 0x55555555 h0 keeps v1 at 0 and goes through its case 3, and on that path it writes
       nothing to buf. Its product of a is 0xc54c0ef1, above the limit that would lead to the
       stores. */
    b = (u32)h0(((u32)(((u32)0x55555555u) >> 0)), ((i32)v0), buf);
    MIX32(h_, b);
    /* v0 is replaced after the call that takes it as an argument; swapping the lines would change
       b. */
    v0 = v4;
    MIX32(h_, a);
    MIX32(h_, b);
    MIX32(h_, v0);
    MIX32(h_, v1);
    MIX32(h_, v2);
    MIX32(h_, v3);
    MIX32(h_, v4);
    MIX32(h_, v5);
    for (u32 z_ = 0; z_ < 8u; z_++) MIX32(h_, ar[z_]);
    return (i32)h_;
}

/* Derives three values from a, b and a halfword, calls h0 and stores one byte. b = 0 is allowed,
   since UMOD32 then returns a. */
static u32 h3(u32 a, i32 b, u8 *buf) {
    u32 h_ = 0x811c9dc5u;
    u32 v0 = ((u32)UMOD32(a, ((u32)b)));
    /* Keeps the low 16 bits of v0 as a signed number: 0x12348000 becomes -32768. */
    i32 v1 = ((i32)(u32)((i32)(i16)((i32)v0)));
    u32 v2 = ((u32)((u32)((u32)v1) - (u32)((u32)(i16)W16(buf + B16(((u32)b))))));
    /* h0 may write to buf, so the halfword above must be read before this call and the byte below
       stored after it. The returned hash replaces a and is mixed first. */
    a = (u32)h0(((u32)((u32)v2 + (u32)((u32)b))), ((i32)0x15u), buf);
    /* The stored byte is 0xaa plus the low byte of v1, so v1 = 1 stores 0xab. The offset is v2 -
       v0 reduced to 0 to 255. */
    buf[B8(((u32)((u32)v2 - (u32)v0)))] = (u8)((u32)((u32)((u32)0xaaaaaaaau) + (u32)((u32)v1)));
    MIX32(h_, a);
    MIX32(h_, b);
    MIX32(h_, v0);
    MIX32(h_, v1);
    MIX32(h_, v2);
    return (u32)h_;
}

/* Recurses n deep and xors x >> (n & 7) into the result on the way back, so the work after the
   call needs x and n to survive it. rec(1, 5) calls rec(0, 16), which returns 16 ^ buf[16], and
   xors 5 >> 1 = 2, giving 18 ^ buf[16]. */
static u32 rec(u32 n, u32 x, u8 *buf) { if (n == 0) return x ^ buf[x & 255u]; return rec(n - 1, x * 3u + n, buf) ^ (x >> (n & 7u)); }
/* The mask limits the recursion to seven levels below the first call, whatever count a caller
   passes; n = 8 returns at once with x ^ buf[x & 255]. */
static u32 recw(u32 n, u32 x, u8 *buf) { return rec(n & 7u, x, buf); }
static i32 (*const ftab[])(u32, i32, u8 *) = { h0, h0 };

/* Depends on b and c, and on a only through one comparison: a is replaced by 0 on the path that
   the first condition takes. It stores a single byte, before mixing its locals. */
u32 k0(u32 a, u32 b, u32 c, u8 *buf) {
    u32 h_ = 0x811c9dc5u;
    u32 v0 = b;
    u32 v1 = ((u32)(0 - (u32)(v0 ^ ((u32)0x8000u))));
    u32 v2 = c;
    /* The narrowing keeps the low byte of 0x80000000, which is 0, so v3 is 0 and the condition
       below holds. */
    u32 v3 = ((u32)(i8)((u32)0x80000000u));
    /* v4 is 1 unless a is 0xfffffff0 and c is 0x7fffffff at once, when it is 0. */
    i32 v4 = ((i32)((i32)((((i32)0xfffffff0u) != ((i32)a)) || (((i32)c) != ((i32)0x7fffffffu)))));
    MIX32(h_, b);
    if ((((i32)((i32)v3)) <= ((i32)0x7ffffffeu))) {
        /* v4 * 25 fits in one word, so the inner high word is 0 and a becomes 0 for each c. */
        a = ((u32)MULHU(c, ((u32)MULHU(((u32)v4), ((u32)0x19u)))));
        for (i16 q21 = 2; q21 > 0; q21--) {
            /* Two passes, so b enters the hash here twice, after once before the if. */
            MIX32(h_, b);
            v2 = ((u32)((((u32)q21) < ((u32)0xdfac2951u)) || (v1 < ((u32)0x7u))));
        }
        /* a is 0 and v4 at most 1, so the shift by 24 leaves 0. */
        v2 = ((u32)(((u32)((u32)((u32)v4) + (u32)a)) >> 24));
    } else if (((b < ((u32)0x9e3779b9u)) || (((i32)v1) < ((i32)a)))) {
        if ((((u32)(u16)((u32)0x7fffu)) <= (c ^ ((u32)v4)))) {
            a = ((u32)UDIV32(((u32)v4), v2));
        }
    } else {
        if ((((i32)(i32)((i32)v1)) > ((i32)v0))) {
            v4 = ((i32)((u32)((i32)((i8)v1)) + (u32)0x8ull));
            v0 = (((u32)(u8)v1) & b);
        } else if ((((u32)0x3ea4505fu) >= a)) {
            for (u32 q22 = 0; q22 < 4; q22++) {
                b = (u32)recw(((u32)(v0 >> 24)), v1, buf);
                c = ((u32)((u32)((u32)W32(buf + B32(v0))) * (u32)a));
                W16(buf + B16(((u32)0xfe377f87u))) = (u16)((u32)((u32)a - (u32)((u32)0x80u)));
            }
        }
        { u32 q23 = 0; while (((((i32)v0) & ((i32)0x25u)) && (((i32)v0) & ((i32)0xd6c05dedu))) && q23 < 12u) { q23++;
            if ((((!(v4 != ((i32)0x3u))) && (((i32)c) != ((i32)0x50be6885u))) && (v4 > ((i32)0x63e961fau)))) {
                v0 = ((u32)((u32)((u32)(i16)W16(buf + B16(((u32)0x7fu)))) - (u32)((u32)((u32)v3 + (u32)0x64ull))));
            }
        } }
    }
    /* Adding 0xfffffffc subtracts 4 and wraps: c = 2 gives -2, masked to offset 254. The byte
       stored is v4, so 0 or 1. */
    buf[B8(((u32)((u32)c + (u32)0xfffffffcull)))] = (u8)((u32)v4);
    MIX32(h_, a);
    MIX32(h_, b);
    MIX32(h_, c);
    MIX32(h_, v0);
    MIX32(h_, v1);
    MIX32(h_, v2);
    MIX32(h_, v3);
    MIX32(h_, v4);
    return (u32)h_;
}

/* Hashes a, b and c after a loop of four passes that may store to buf, then two short loops. b and
   c keep their values throughout; a may become b + 8. */
u32 k1(i32 a, i32 b, u32 c, u8 *buf) {
    u32 h_ = 0x811c9dc5u;
    /* Rotates b left by 4 and subtracts 4. For b = 1 that is 16 - 4 = 12, and v1 below becomes 12
       / 127 + 100 = 100. */
    u32 v0 = ((u32)((u32)((u32)(((u32)((u32)b) << 4) | ((u32)((u32)b) >> 28))) + (u32)0xfffffffcull));
    u32 v1 = ((u32)((u32)((u32)UDIV32(v0, ((u32)0x7fu))) + (u32)0x64ull));
    u32 v2 = v0;
    /* The halfword is sign-extended but multiplied as unsigned, so 0xffff in memory counts as
       0xffffffff and gives v0 - 1 for a nonzero v0. */
    i32 v3 = ((i32)MULHU(v0, ((u32)(i16)W16(buf + B16(((u32)b))))));
    /* Only the top bit of the product remains, so v4 is 0 or 1. */
    u32 v4 = ((u32)(((u32)((u32)v0 * (u32)((u32)0xd344edcu))) >> 31));
    i32 v5 = ((i32)SMOD32(((i32)v0), ((i32)0xe57029e5u)));
    /* q24 takes 0, 3, 6 and 9. The test is for inequality, so the step must hit 12 exactly; a step
       that jumped over it would not stop there. */
    for (i16 q24 = 0; q24 != 12; q24 += 3) {
        /* A signed test against -q24. It holds on each pass for c of 0 and more; c = -5 passes
           only for q24 = 6 and 9. */
        if ((((i32)c) >= ((i32)(0 - (u32)((i32)q24))))) {
            { u32 s_ = (u32)((u32)a) % 200u, d_ = (u32)v2 % 200u; for (u32 c25 = 0; c25 < 1u; c25++) L32(buf + d_ + 4 * c25) = L32(buf + s_ + 4 * c25) + c25; }
            /* The number of passes is the low three bits of v0, which doesn't change in the loop,
               so the body runs 0 to 7 times. */
            for (u32 q26 = 0; q26 < (u32)(v0 & 7u); q26++) {
                a = ((i32)((u32)((i32)(u32)b) + (u32)0x8ull));
                v1 = ((u32)((u32)((u32)((u32)q24)) + (u32)0xffff8000ull));
                /* True for b = -8 only, since a was just set to b + 8. v1 is negative at this
                   point, so its sign shift gives -1 and its complement sets v3 to 0. */
                if ((!(a != ((i32)0x0u)))) {
                    v3 = ((i32)~((i32)(((i32)v1) >> 31)));
                    ((struct prec *)(buf + UREC(((u32)c))))->e = ((((u32)0x24u) < q26) ? ((u32)v5) : v2);
                    v1 = ((u32)UMOD32(((u32)0x1f481d81u), ((u32)0x4u)));
                } else {
                    { u32 s_ = (u32)((u32)0x13u) % 200u, d_ = (u32)((u32)0x10000u) % 200u; for (u32 c27 = 0; c27 < 2u; c27++) L32(buf + d_ + 4 * c27) = L32(buf + s_ + 4 * c27) + c27; }
                }
            }
            /* Read after the stores above, which may have changed this byte. */
            v2 = ((u32)buf[B8(((u32)0x22u))]);
        } else if (((((i32)v0) >= v5) || (((u32)0x735dca5fu) & ((u32)0x9e3779b9u)))) {
            /* The low 16 bits of 0x80000000 are 0, so this clears one byte, at -2 * v5 reduced to
               0 to 255. v5 = 3 clears byte 250. */
            buf[B8(((u32)((u32)((u32)0xfffffffeu) * (u32)((u32)v5))))] = (u8)((u32)(u16)((u32)0x80000000u));
        }
    }
    /* v0 takes the current a, which the loop above may have replaced, and later serves as a
       divisor. */
    v0 = ((u32)a);
    v3 = ((i32)v2);
    { u32 q28 = 0; do {
        v2 = (((u32)UMOD32(((u32)a), ((u32)b))) | v4);
        /* The product is -5 * 32768 = -163840, from which c / v5 is taken. The division is
           unsigned, so a negative v5 counts as a large divisor, and v5 = 0 gives c itself. The
           loop's last condition compares constants and fails, so there is one pass. */
        v4 = ((u32)((u32)((u32)((u32)((u32)0x5u) * (u32)((u32)0xffff8000u))) - (u32)((u32)UDIV32(c, ((u32)v5)))));
    } while ((((v0 != ((u32)0xdeadbeefu)) && (v5 > ((i32)0x16u))) && (((u32)0x8000u) > ((u32)0x162e07a5u))) && ++q28 < 9u); }
    for (i32 q29 = 0; q29 < 2; q29++) {
        v2 = ((u32)q29);
        { u32 q30 = 0; do {
            /* The high word of 33 * v1 is at most 32, so the store lands within the first 34
               bytes. The value is 2 for v0 of 0 or 1, 1 for 2, and 0 above. For v2 of 0 or 1 the
               condition holds, so the same store is made nine times. */
            L16(buf + UB16(((u32)MULHU(((u32)0x21u), v1)))) = (u16)((u32)UDIV32(((u32)0x2u), v0));
        } while ((!(((i32)v2) & ((i32)0x8d8eba4u))) && ++q30 < 9u); }
    }
    MIX32(h_, a);
    MIX32(h_, b);
    MIX32(h_, c);
    MIX32(h_, v0);
    MIX32(h_, v1);
    MIX32(h_, v2);
    MIX32(h_, v3);
    MIX32(h_, v4);
    MIX32(h_, v5);
    return (u32)h_;
}

/* Alternates between recursion through recw, calls to k1 and stores to buf over eight outer
   passes. b is mixed before it is overwritten, as the call below replaces it. */
u32 k2(u32 a, i32 b, i32 c, u8 *buf) {
    u32 h_ = 0x811c9dc5u;
    /* Subtracting the negated constant adds it: v0 is c + 0xa1a0b482 modulo 2^32. */
    u32 v0 = ((u32)((u32)((u32)c) - (u32)((u32)(0 - (u32)((u32)0xa1a0b482u)))));
    u32 v1 = ((u32)0xdeadbeefu);
    /* v1 is 0xdeadbeef, above the limit, so v2 becomes 2 - v0. */
    i32 v2 = (((v1 <= ((u32)0xa25600e6u)) && (((i32)0xb1c02ff5u) < ((i32)0xfffffff0u))) ? ((i32)(0 - (u32)b)) : ((i32)((u32)((i32)0x2u) - (u32)((i32)v0))));
    i32 v3 = ((i32)SMOD32(((i32)v0), ((i32)0xb91a786au)));
    { u32 q31 = 0; while ((!(v1 != ((u32)0x7u))) && q31 < 12u) { q31++;
        v0 = ((u32)(((u32)v2) > ((u32)0x6f5d0921u)));
    } }
    MIX32(h_, b);
    /* The depth is v3 % 7 as unsigned, 0 to 6, so the mask inside recw doesn't change it. */
    b = (i32)recw(((u32)UMOD32(((u32)v3), ((u32)0x7u))), a, buf);
    for (i32 q32 = 0; q32 < 8; q32++) {
        /* An unsigned comparison, so a negative v3 counts as very large and the block is entered
           for small v0. */
        if ((!(v0 >= ((u32)v3)))) {
            for (u8 q33 = 6; q33 > 0; q33--) {
                /* On pass 0 v1 is 0xdeadbeef and the shift count is 2, but q32 is 0. At the end of
                   a completed pass v1 is cut to 16 bits, so later the quotient is 0 and b is
                   simply q32 here. */
                b = ((i32)((u32)q32 << (((u32)UDIV32(v1, ((u32)0x66c11f2fu))) & 31u)));
                if (((((i32)v1) != ((i32)0x24u)) || (((u32)q33) > ((u32)q33)))) {
                    if (((v2 < ((i32)0x1cu)) || (v2 > c))) {
                        /* The shift count is 0x84812b42 & 31 = 2. recw uses the low three bits of
                           a >> 2, so bits 2 to 4 of a give the depth, and the low byte of b is the
                           start value. */
                        c = (i32)recw(((u32)(a >> (((u32)0x84812b42u) & 31u))), ((u32)((u8)b)), buf);
                        b = ((i32)((u32)((i32)((((u32)v2) < ((u32)0x1eu)) || (((u32)q32) != a))) + (u32)((i32)0xe117dd4au)));
                        /* The right side reads the b set one line earlier, doubled, then adds bits
                           of q32 or v0 by the test on q33 and v0. */
                        b = (((i32)((u32)b << 1)) | (((((i32)q33) & ((i32)0x65eec6aeu)) && (v0 & ((u32)0x23u))) ? q32 : ((i32)v0)));
                    } else {
                        a = ((u32)q33);
                        v0 = ((u32)(i8)((u32)((((i32)0xfffffffeu) != ((i32)0xfffffffeu)) && (v1 > ((u32)q32)))));
                    }
                } else {
                    ((struct prec *)(buf + UREC(((u32)(u8)((u32)q33)))))->e = ((u32)~((u32)v3));
                    a = ((u32)(i8)((u32)(u32)((u32)0x12345678u)));
                }
            }
            { u32 q34 = 0; do {
                /* Keeps bits 16 to 23 of v2. A second pass shifts a value of at most 255 by 16, so
                   v2 is 0 from then on. */
                v2 = ((i32)(u8)((i32)(v2 >> 16)));
                /* c and a don't change in this loop, so a is mixed either once or nine times. */
                MIX32(h_, a);
            } while (((c & ((i32)0xfffffff0u)) || (((i32)a) <= ((i32)0x0u))) && ++q34 < 9u); }
            if ((((u32)(!(((i32)v1) > ((i32)a)))) > ((u32)0xfffffff0u))) {
                v3 = ((i32)(((i32)0x61f9e9d1u) >> (((u32)~a) & 31u)));
            } else if ((q32 <= ((i32)0x3u))) {
                /* Passes 0 to 3 that enter this block come here. v1 becomes 1 only for a = 2 with
                   v1 below v0, both taken as signed. */
                v1 = ((u32)((a == ((u32)0x2u)) && (((i32)v1) < ((i32)v0))));
            } else if ((!(((i32)0x7fu) != v3))) {
                W32(buf + B32(((u32)~((u32)0x7fffu)))) = ((u32)b);
            } else if (((((u32)0x10000u) < a) || (((u32)0x7u) > ((u32)0x7fu)))) {
                /* Calls another kernel with the same buf, so its stores are seen by the code that
                   follows. Its result goes to v1, which the end of the pass cuts down to b's low
                   half. */
                v1 = (u32)k1(((v3 < v2) ? ((i32)v0) : v3), ((i32)(v3 >> (((u32)0xe80e144u) & 31u))), v1, buf);
            } else if ((!(a != ((u32)0x1u)))) {
                /* Skips the rest of the outer pass, including the update of v1 at its end; q32 is
                   still raised by the for loop. */
                if (((((i32)v0) < ((i32)0x1871a4f9u)) || (v2 & ((i32)0xced86d22u)))) continue;
            } else {
                W32(buf + B32(((u32)(((u32)((u32)v2) << 3) | ((u32)((u32)v2) >> 29))))) = ((u32)((u32)((u32)q32) * (u32)((u32)q32)));
                v0 = ((u32)v2);
            }
        }
        { u32 q35 = 0; while ((((u32)0x8000u) != ((u32)c)) && q35 < 12u) { q35++;
            /* Both comparisons fail for q32 below 8, so v0 is 0 here. */
            v0 = ((u32)((((u32)0x38f19ab7u) > ((u32)0xaaaaaaaau)) || (q32 >= ((i32)0x7e65d8efu))));
            /* The divisor is more than half of 2^31, so c is -1, 0 or 1 afterwards. It can't be
               0x8000 then, so once entered the loop runs its twelve passes. */
            c = ((i32)SDIV32(v3, ((i32)0x47346aa8u)));
            /* The labels run from 100 to 106, and 100, 105 and 106 take the default. c = 0 makes
               UDIV32 return v3 itself. c = -1 divides by 0xffffffff as unsigned, so the quotient
               is 0 and the default is chosen. */
            switch ((u32)((u32)((u32)UDIV32(((u32)v3), ((u32)c))) % 7) + 100) {
            case 101:
                /* q32 - 4 wraps for the first four passes: q32 = 1 writes to byte 253, q32 = 5 to
                   byte 1. */
                buf[B8(((u32)((u32)((u32)q32) + (u32)0xfffffffcull)))] = (u8)((u32)((u32)((u32)0xd26d768au) << (a & 31u)));
                v2 = ((i32)((u32)((i32)(q32 >> 31)) + (u32)((i32)((i32)a))));
                break;
            case 102:
                L16(buf + UB16(((u32)c))) = (u16)((u32)~((u32)q32));
            /* Case 102 arrives here after its store; both leave v0 at 0, as a value modulo itself
               is 0. */
            case 103:
                v0 = ((u32)UMOD32(v1, v1));
                break;
            case 104:
                /* 0xff - 4 is 251, xored with 23 shifted right by the low five bits of v3. A count
                   of 2 gives 251 ^ 5 = 254. */
                b = (((i32)((u32)((i32)0xffu) + (u32)0xfffffffcull)) ^ ((i32)(((i32)0x17u) >> (((u32)v3) & 31u))));
                break;
            default:
                if (((b < ((i32)a)) || (((i32)0x2u) < ((i32)0x10000u)))) {
                    /* Stores 1 for a with a clear top bit and 0 otherwise. The mask rounds q32
                       down to even, so passes 4 and 5 share an offset. */
                    W16(buf + B16(((u32)q32))) = (u16)((u32)(!(((i32)a) & ((i32)0x80000000u))));
                    MIX32(h_, v3);
                    /* a changes after the store that tests it, so the next pass of the while loop
                       may store the other value. */
                    a = ((u32)((u32)((u32)((u32)((u32)q32) * (u32)((u32)v3))) + (u32)0x1ull));
                } else {
                    v1 = ((u32)((u32)((u32)((u32)a + (u32)v0)) - (u32)((u32)((u32)((u32)v3) + (u32)0x1ull))));
                    if (((v3 == ((i32)0x8000u)) || (((u32)q32) <= ((u32)0x8623dd3cu)))) continue;
                }
            }
        } }
        /* Cuts b to 16 bits, so v1 is at most 0xffff when the next pass begins. */
        v1 = ((u32)((u16)((u32)b)));
    }
    MIX32(h_, a);
    MIX32(h_, b);
    MIX32(h_, c);
    MIX32(h_, v0);
    MIX32(h_, v1);
    MIX32(h_, v2);
    MIX32(h_, v3);
    return (u32)h_;
}

/* The longest kernel: a chain that picks one branch from b, c and a, then switches on b and on c,
   with loops and calls to the helpers and the earlier kernels between them. Nearly all locals live
   across those calls and merges. The chain's order matters, since each test relies on the earlier
   ones having failed. */
u32 k3(i32 a, i32 b, i32 c, u8 *buf) {
    u32 h_ = 0x811c9dc5u;
    /* c = 0 gives b, and 0x80000000 / -1 gives 0x80000000, so no operand traps. */
    i32 v0 = ((i32)SDIV32(b, c));
    u32 v1 = ((u32)c);
    i32 v2 = a;
    /* Adding 0xffffffff subtracts 1. v3, v4 and v5 all start as b - 1, and the branches below
       change them apart from each other. */
    u32 v3 = ((u32)((u32)((u32)b) + (u32)0xffffffffull));
    i32 v4 = ((i32)v3);
    u32 v5 = v3;
    /* Taken when b - 1 is below 7 as a signed number. Further down the chain v3 is thus at least
       7. */
    if ((!(((i32)v3) >= ((i32)0x7u)))) {
        { u32 q36 = 0; do {
            /* Loads the unaligned word at bytes 5 to 8. b, c and the memory don't change in the
               loop, so one pass or nine give the same v2. */
            v2 = ((i32)L32(buf + UB32(((u32)0x5u))));
        } while ((((u32)c) < ((u32)b)) && ++q36 < 9u); }
        a = ((i32)((i16)v4));
    } else if (((((i32)v3) == ((i32)0x3u)) || (((u32)c) & ((u32)0xau)))) {
        /* v3 lies between 7 and 0x7fffffff here, so it becomes 0, while v4 and v5 keep b - 1. */
        v3 = ((u32)((v3 > ((u32)0xffff7fffu)) || (v1 > v1)));
    } else if ((v2 < ((i32)0xfffffffeu))) {
        /* Only the low three bits of b * c count as the depth. The call reads buf and writes
           nothing there. */
        c = (i32)recw(((u32)((u32)((u32)b) * (u32)v1)), ((u32)0xe19aa861u), buf);
        /* q37 takes 0, 3, 6, 9 and 12, and the step must meet 15 exactly. The break depends on v4,
           which doesn't change here, so it acts on the first pass or not at all. */
        for (u32 q37 = 0; q37 != 15; q37 += 3) {
            if ((v4 > ((i32)0x55555555u))) break;
            { u32 q38 = 0; while ((((i32)v1) > ((i32)0xffff8000u)) && q38 < 12u) { q38++;
                /* Rotating 7 left by 20 gives 0x00700000. a isn't read by either loop condition,
                   so further passes repeat the same value. */
                a = ((i32)(((u32)((i32)0x7u) << 20) | ((u32)((i32)0x7u) >> 12)));
            } }
        }
    } else if ((!(((u32)a) & ((u32)0x1u)))) {
        { u32 q39 = 0; do {
            { u32 q40 = 0; while ((((u32)0x7fu) != ((u32)0x3d3f8c7u)) && q40 < 12u) { q40++;
                /* 22 is shifted by the low five bits of v4: a count of 4 gives 352, and a count of
                   31 gives 0. */
                v1 = ((u32)((u32)((u32)0x16u) << (((u32)v4) & 31u)));
                if (((((u32)v0) >= ((u32)v2)) || (((i32)v1) > ((i32)0x9e3779b9u)))) {
                    v1 = ((u32)v0);
                    /* v1 has just been set to v0, so the offset comes from v0 + b and the stored
                       word is v0 + v4. */
                    W32(buf + B32(((u32)((u32)v1 + (u32)((u32)b))))) = ((u32)((u32)v1 + (u32)((u32)v4)));
                }
                if ((!(v5 > ((u32)v2)))) continue;
            } }
            if ((v4 >= ((i32)0x7fffu))) {
                MIX32(h_, v4);
                b = ((i32)((((u32)b) & ((u32)0x80u)) || (((i32)v5) < ((i32)0x815a686du))));
            } else if (((!(((u32)0x25u) > ((u32)v0))) && (((u32)0xf9e44a8du) & ((u32)0x2u)))) {
                v4 = ((i32)((u32)((i32)((u32)a * (u32)v2)) + (u32)v4));
            }
            /* With any of the low 31 bits of v0 set, v2 is a signed byte of buf; for v0 of 0 or
               0x80000000 it is 0x80000001 - 4 = 0x7ffffffd. The pass after this one compares
               against the new v2. */
            v2 = (((v4 == v4) && (v0 & ((i32)0x7fffffffu))) ? ((i32)(i8)buf[B8(((u32)v4))]) : ((i32)((u32)((i32)0x80000001u) + (u32)0xfffffffcull)));
        } while ((((i32)0x8000u) < a) && ++q39 < 9u); }
    } else if ((!(v1 & ((u32)0xda189d8u)))) {
        /* The constants add up to 33, from which the high word of v4 squared is taken. For v4
           below 65536 that is 0 and v0 is 33. */
        v0 = ((i32)((u32)((i32)((u32)((i32)0x1cu) + (u32)((i32)0x5u))) - (u32)((i32)MULHU(((u32)v4), ((u32)v4)))));
        if ((v1 < ((u32)v2))) {
            /* Labels 100 to 111 are possible; 101, 102, 108, 110 and 111 have no case and take the
               default. For v0 = 33 the selector is 109. Cases 103, 105, 106 and 109 run on into
               the next label. */
            switch ((u32)((u32)((u32)v0) % 12) + 100) {
            case 100:
                MIX32(h_, v3);
                break;
            case 103:
                W16(buf + B16(((u32)(u32)((u32)v4)))) = (u16)((u32)UMOD32(((u32)0x16u), ((u32)0xffffu)));
            case 104:
                /* The two negations cancel, so a takes v0 before the next line replaces v0. The
                   order of the two must stay. */
                a = ((i32)(0 - (u32)((i32)(0 - (u32)v0))));
                v0 = ((i32)((i32)(0 - (u32)((i32)v1))));
                break;
            case 105:
                /* ~0x7ffffffe is 0x80000001. It runs on through 106 and 107, so b, v2 and a change
                   as well. */
                v0 = ((i32)~((i32)0x7ffffffeu));
            case 106:
                b = ((i32)(((u32)a << 19) | ((u32)a >> 13)));
                /* Takes v2 as set before the switch and overwrites it. h0 may write to buf; case
                   107 then copies its hash to a. */
                v2 = (i32)h0(((u32)((u32)((u32)0x96058ecbu) * (u32)((u32)v2))), c, buf);
            case 107:
                a = v2;
                break;
            case 109:
                if (((((u32)0x7fu) > ((u32)0xdcc3b7acu)) && (((u32)0x7fffffffu) < ((u32)v2)))) {
                    a = ((i32)~((i32)((((u32)a) >= ((u32)0xf39e2bc3u)) && (((i32)0x12345678u) & ((i32)0x13u)))));
                    v0 = ((i32)((i32)((u8)b)));
                } else {
                    v3 = v1;
                }
                /* v4 and v5 are both b - 1 here and not 0, so the remainder is 0 and v2 becomes
                   -3. Control goes on to the default. */
                v2 = ((i32)((u32)((i32)SMOD32(v4, ((i32)v5))) - (u32)((i32)0x3u)));
            default:
                if (((((u32)0xffffffffu) >= ((u32)0x1cu)) || (((u32)0x27u) > ((u32)0x80u)))) {
                    /* a = 0 leaves c as it is. From case 109 and from the unlisted labels a still
                       has its incoming value. */
                    v4 = ((i32)SMOD32(c, a));
                    if (((v4 < a) || (v3 != ((u32)b)))) {
                        /* The returned hash is replaced by the next line, but the call still
                           counts for the stores it makes to buf. */
                        v1 = (u32)h3(((u32)((u16)b)), ((i32)v1), buf);
                        v1 = ((u32)((u32)((u32)((u32)((u32)v4) * (u32)v3)) - (u32)((u32)UMOD32(v3, ((u32)0x6afc5bd1u)))));
                    } else if ((v4 < ((i32)0x10000u))) {
                        W32(buf + B32(((u32)a))) = ((u32)((u32)((u32)v4) + (u32)v1));
                    }
                    /* The count is 0x9ec8b689 & 31 = 9, so a becomes b * 512 modulo 2^32. */
                    a = ((i32)((u32)b << (((u32)0x9ec8b689u) & 31u)));
                }
            }
            /* The bound is 0xdeadbeef & 7 = 7. Each pass carries c, v0, v1, v2 and v5 into the
               next, so the tests at the top of the body see values from the pass before. */
            for (i32 q41 = 0; q41 < (i32)(((u32)0xdeadbeefu) & 7u); q41++) {
                if (((((u32)a) <= ((u32)0x1e262483u)) || (c == v2))) {
                    L16(buf + UB16(((u32)UMOD32(((u32)b), ((u32)0x7u))))) = (u16)((u32)0x20u);
                    v5 = ((u32)MULHS(((u32)~v5), ((u32)c)));
                    v0 = ((i32)((u32)((i32)~((i32)v5)) - (u32)q41));
                } else if ((v2 <= ((i32)v1))) {
                    v1 = ((u32)MULHU(((u32)(0 - (u32)((u32)v4))), (((u32)c) & ((u32)0x7fffu))));
                } else {
                    c = q41;
                    v2 = (((((u32)v4) > v1) || (((u32)v4) > ((u32)0x1cu))) ? ((i32)0x9e3779b9u) : ((v0 >= ((i32)0xffu)) ? v0 : v0));
                }
                /* Subtracting the negated v0 adds it: c is the unaligned word at offset q41 plus
                   v0. Successive passes read words that overlap by three bytes. */
                c = ((i32)((u32)((i32)L32(buf + UB32(((u32)q41)))) - (u32)((i32)(0 - (u32)v0))));
                if ((((i32)~((i32)v5)) == ((i32)0xda9613d8u))) {
                    if ((((i32)((((u32)0x5u) != ((u32)0x10000u)) && (b <= ((i32)0x5u)))) > ((i32)((u32)c * (u32)((i32)0x7ffffffeu))))) {
                        if ((a >= ((i32)0x7a2a5bd6u))) continue;
                        v4 = b;
                        v1 = (u32)recw(((u32)((u32)((u32)a) * (u32)v3)), ((u32)v0), buf);
                    }
                } else if ((!(((u32)0x9e3779b9u) < ((u32)0xffffu)))) {
                    v3 = ((u32)((u32)(((u32)((u32)q41) << 16) | ((u32)((u32)q41) >> 16))));
                    v0 = ((i32)~((i32)~v0));
                } else {
                    v0 = ((i32)(((i32)0x5u) >> 1));
                }
            }
            { u32 q42 = 0; while ((((u32)0xffff7fffu) <= ((u32)0x8u)) && q42 < 12u) { q42++;
                v2 = (((i32)0xffu) | ((i32)(0 - (u32)((i32)0xaaaaaaaau))));
                if ((((!(((i32)v5) > ((i32)0xd3e0e6e9u))) && (((i32)0x19u) > ((i32)v3))) && (c & ((i32)0xffffu)))) {
                    v2 = (i32)k0(((u32)MULHS(v1, v5)), ((u32)((u16)v0)), ((u32)W32(buf + B32(((u32)0x7fffffffu)))), buf);
                    if (((v2 >= c) && (v4 <= ((i32)0x12345678u)))) {
                        v3 = ((u32)v2);
                        v1 = ((u32)((v1 > ((u32)0x422daa38u)) || (((u32)v4) <= v3)));
                    } else if ((((((u32)v0) & ((u32)0xffffffffu)) && (((u32)b) > ((u32)0xbu))) && (((u32)v4) < ((u32)0xffffu)))) {
                        c = ((i32)(0 - (u32)((i32)SMOD32(((i32)0x9u), ((i32)0x12345678u)))));
                    } else if ((((i32)0xdeadbeefu) > c)) {
                        MIX32(h_, c);
                    } else if ((v1 >= ((u32)b))) {
                        v4 = v2;
                        a = c;
                    } else {
                        c = ((i32)((u32)((i32)(c >> (((u32)c) & 31u))) << 7));
                        if (((((i32)0x3u) != ((i32)0x7u)) && (((u32)c) < ((u32)0x80000000u)))) {
                            if (((((i32)v3) <= ((i32)0x80000000u)) || (v5 == v3))) break;
                            { u32 s_ = (u32)((u32)v2) % 200u, d_ = (u32)((u32)v2) % 200u; for (u32 c43 = 0; c43 < 3u; c43++) buf[d_ + c43] = buf[s_ + c43]; }
                        } else {
                            if ((c <= ((i32)v1))) continue;
                        }
                    }
                    W32(buf + B32(((u32)MULHU(((u32)b), ((u32)0x7fffffffu))))) = ((u32)0x1fu);
                } else if ((((u32)v4) != ((u32)0x7fffu))) {
                    v4 = ((i32)(u16)((i32)buf[B8(((u32)a))]));
                } else if (((((u32)v4) < ((u32)0xa8c7d406u)) || (v0 != ((i32)0x2a2bcb40u)))) {
                    v2 = ((i32)(((i32)~c) >> (((u32)(((u32)v0) >> (((u32)v0) & 31u))) & 31u)));
                    v5 = ((u32)v4);
                } else {
                    v0 = ((i32)W32(buf + B32(v3)));
                }
                b = ((i32)((u32)((i32)MULHU(v5, v1)) << (((u32)((c >= ((i32)0x48f47e34u)) && (((i32)0x14u) < ((i32)0x6u)))) & 31u)));
            } }
        } else if (((((i32)0x12345678u) & ((i32)0x8000u)) || (((i32)0x77ee5c9du) & ((i32)0x80000000u)))) {
            for (u32 q44 = 1; q44 > 0; q44--) {
                v0 = ((i32)((((u32)c) > ((u32)0x80000001u)) || (v3 <= ((u32)b))));
            }
        } else if ((((i32)v1) != ((i32)0x3u))) {
            if ((!(v5 > ((u32)0xffff7fffu)))) {
                v1 = ((u32)(((i32)0xffu) > ((i32)0xffu)));
                /* v1 was just set to 0, so h3 gets -1 as its second argument and v0 - 16 as its
                   first. */
                v5 = (u32)h3(((u32)((u32)((u32)0xfffffff0u) + (u32)((u32)v0))), ((i32)~((i32)v1)), buf);
            } else {
                L32(buf + UB32(((u32)~((u32)c)))) = ((u32)(i32)v3);
                if (((v5 != ((u32)0x55555555u)) || (((i32)v1) > ((i32)0x90ebcd51u)))) {
                    v5 = ((u32)((u32)v1 + (u32)0x8ull));
                    v4 = ((((u32)v0) < ((u32)c)) ? ((i32)MULHS(((u32)c), ((u32)a))) : ((i32)((u32)((i32)v1) * (u32)((i32)0x22u))));
                } else if ((((((u32)b) < v1) || (b < ((i32)0x3u))) && (v1 <= v3))) {
                    v2 = ((i32)buf[B8(((u32)v0))]);
                    v5 = (u32)h1(((i32)(i16)b), ((u32)c), buf);
                } else {
                    v5 = (u32)h3(((u32)((i8)v2)), v0, buf);
                    c = (i32)k1(((i32)v1), ((i32)SMOD32(c, ((i32)v5))), ((u32)(0 - (u32)((u32)c))), buf);
                }
            }
            if ((!(((u32)0xc99a7430u) > ((u32)b)))) {
                if ((((i32)(((u32)v0 << 26) | ((u32)v0 >> 6))) > ((i32)(((u32)b << 30) | ((u32)b >> 2))))) {
                    v0 = ((i32)(0 - (u32)a));
                    v5 = (u32)h3(((u32)UDIV32(((u32)0x80000000u), ((u32)0xaaaaaaaau))), ((i32)((u32)a << (((u32)c) & 31u))), buf);
                    v0 = ((i32)((u8)a));
                } else {
                    v4 = ((i32)(((u32)((i32)v3) << 13) | ((u32)((i32)v3) >> 19)));
                }
            } else {
                if (((((i32)v3) < a) || (v1 == ((u32)0x8u)))) {
                    if ((((i32)v5) >= ((i32)0x7u))) {
                        if (((v2 & ((i32)0x10000u)) >= v2)) {
                            b = a;
                            c = ((i32)(((u32)c) >= ((u32)0x4ff22c71u)));
                            /* The rotation by 17 is of a constant, so v2 doesn't depend on the
                               inputs on this path. b takes a, and c becomes 0 or 1 from its own
                               old value. */
                            v2 = ((i32)(((u32)((i32)0x43aac943u) << 17) | ((u32)((i32)0x43aac943u) >> 15)));
                        }
                    } else {
                        if (((v1 <= ((u32)0x5u)) || (((u32)v4) != v1))) {
                            c = ((i32)(((u32)((i32)0x7dde2a84u) << 10) | ((u32)((i32)0x7dde2a84u) >> 22)));
                            MIX32(h_, a);
                            v2 = ((i32)v1);
                        } else if (((((i32)0x80000001u) < v4) || (((i32)0xffffu) >= v0))) {
                            v1 = (u32)recw(((u32)v5), ((u32)(0 - (u32)v5)), buf);
                        }
                        L32(buf + UB32(((u32)((u32)((u32)0x13u) << (((u32)0x7ffffffeu) & 31u))))) = ((u32)(((u32)((u32)b) << 29) | ((u32)((u32)b) >> 3)));
                    }
                    /* Or with 0 changes nothing: b is the signed high word of 0xdeadbeef * a. It
                       matters beyond this branch, as the switch below selects on b. */
                    b = (((i32)0x0u) | ((i32)MULHS(((u32)0xdeadbeefu), ((u32)a))));
                } else if ((((((u32)c) > ((u32)a)) && (((u32)c) > ((u32)0xfffffffeu))) && (a > ((i32)0x26u)))) {
                    v4 = b;
                } else {
                    v4 = (i32)recw(((u32)(!(v1 <= ((u32)0x21u)))), ((u32)UDIV32(((u32)0x1eu), ((u32)0xffff7fffu))), buf);
                    b = ((i32)v1);
                }
            }
        } else {
            MIX32(h_, v4);
        }
    }
    /* b & 0x16 is one of 0, 2, 4, 6, 16, 18, 20 and 22, whose remainders by 9 are 0, 2, 4, 6, 7,
       0, 2 and 4. So 0 and 18 select case 0, 4 and 22 select case 4, and the others go to the
       default. b is taken as the chain above left it. */
    switch ((u32)((u32)(((u32)b) & ((u32)0x16u)) % 9) + 0) {
    case 0:
        MIX32(h_, v0);
        /* b is shifted by the low five bits of v5 and the result masked to an aligned offset. A
           count of 8 or more clears the low byte, so the store then goes to the first word. */
        W32(buf + B32(((u32)((u32)((u32)b) << (v5 & 31u))))) = ((u32)((u32)v5 + (u32)((u32)b)));
        break;
    case 1:
        a = (i32)k0(((u32)UMOD32(((u32)0xaaaaaaaau), ((u32)v0))), ((u32)UMOD32(((u32)c), ((u32)a))), ((u32)v4), buf);
        break;
    case 3:
        c = (i32)h3((((((u32)v2) > v5) && (((i32)v5) != ((i32)0x13u))) ? ((u32)0x5u) : v1), (((v1 != ((u32)0x7ffffffeu)) && (v1 >= ((u32)b))) ? ((i32)0xe388be05u) : a), buf);
        break;
    case 4:
        { u32 q45 = 0; while ((((u32)0x3a16d828u) >= ((u32)0x80u)) && q45 < 12u) { q45++;
            /* Unsigned arithmetic: a remainder of 0 plus -4 wraps to 0xfffffffc, and the label -4
               is converted to the same value. The remainders 0 to 6 stand for -4 to 2, and -1, 1
               and 2 take the default. The while condition is a constant that holds, and breaks
               here leave only the switch, so it runs twelve times. */
            switch ((u32)((u32)((u32)v4) % 7) + -4) {
            case -4:
                MIX32(h_, v0);
                /* The first factor is 0x20587942, so the high word is below that. The new v4
                   selects the case on the next pass. */
                v4 = ((i32)MULHU(((u32)~((u32)0xdfa786bdu)), ((u32)c)));
                break;
            case -3:
                if (((((u32)v0) <= v5) || (v3 > ((u32)0xffff8000u)))) {
                    ((struct prec *)(buf + UREC(((u32)L32(buf + UB32(((u32)b)))))))->b = ((u32)MULHS(((u32)0x4u), v5));
                } else if ((((((u32)a) != ((u32)0x60efe406u)) && (((i32)0x8485e11du) > ((i32)0x14u))) && (((i32)v3) > ((i32)0xffff7fffu)))) {
                    c = (i32)k0(((u32)0xa1e70e93u), ((u32)((u32)((u32)v2) - (u32)v5)), ((u32)((u32)v5 << 7)), buf);
                    v5 = ((u32)((u32)((u32)((i32)v3)) - (u32)((v3 < ((u32)0x7fffffffu)) ? v3 : v1)));
                } else if ((v4 >= ((i32)0x40acaee4u))) {
                    b = ((i32)~((i32)(0 - (u32)((i32)0x2e9f0e5cu))));
                    v1 = ((u32)(((u32)((u32)0xffff7fffu) << 26) | ((u32)((u32)0xffff7fffu) >> 6)));
                } else {
                    c = ((i32)((u32)((i32)(i16)W16(buf + B16(((u32)a)))) - (u32)((i32)((i8)c))));
                }
                if (((((u32)0x7fffu) != ((u32)v4)) || (((u32)b) <= v5))) break;
                break;
            case -2:
                v0 = ((v0 > ((i32)0xeu)) ? ((i32)((u32)b << (((u32)c) & 31u))) : ((i32)((u32)((i32)v3) - (u32)v2)));
                /* v0 is shifted by the low five bits of v4. v4 isn't changed in this case, so the
                   next pass comes back to the same label with the new v0 and v5. */
                v5 = ((u32)((u32)((u32)v0) << (((u32)(i16)((u32)v4)) & 31u)));
                break;
            case 0:
                /* The halfword at offset 6 gives the offset, reduced to a byte, and 0xfd is
                   stored. If that offset is 6 or 7 the store changes the next pass's offset. */
                buf[B8(((u32)(i16)W16(buf + B16(((u32)0x7u)))))] = (u8)((u32)~((u32)0x2u));
                break;
            default:
                /* The alternative is 24 >> 26 = 0, so v5 is either 0x805869ed or 0. */
                v5 = ((((c == ((i32)0x5881b461u)) || (v3 < ((u32)a))) && (v2 != ((i32)v1))) ? ((u32)0x805869edu) : ((u32)(((u32)0x18u) >> (((u32)0xe43d29fau) & 31u))));
            }
        } }
        /* A second selector that wraps in the same way: ~b % 6 gives -4 to 1, with 0 and 1 for the
           default. It uses b after the loop. Each case ends in a break except -2. */
        switch ((u32)((u32)((u32)~((u32)b)) % 6) + -4) {
        case -4:
            /* The first argument is 0 or 1, and for both h0 ends up in its case 3 and mixes v4
               there as its b. */
            c = (i32)h0(((u32)((((i32)v5) == ((i32)v1)) && (v5 <= ((u32)0xb1cccd31u)))), v4, buf);
            /* Reads v3 for the second argument before the result replaces it. The byte of a is
               sign-extended, so k1's unsigned c may be very large. */
            v3 = (u32)k1(((i32)(((u32)v4 << 30) | ((u32)v4 >> 2))), ((i32)MULHU(((u32)0x14u), v3)), ((u32)(i8)((u32)a)), buf);
            break;
        case -3:
            /* The low byte of b times b + 1, high word only, so the new b is below 256. */
            b = ((i32)MULHU(((u32)((u8)b)), ((u32)((u32)((u32)b) + (u32)0x1ull))));
            /* A third level, with labels 3 to 10 from the low three bits of v2. 7, 9 and 10 take
               the default. Each case breaks out of this switch alone, and the break after it then
               leaves case -3. */
            switch ((i32)((u32)((u32)v2) % 8) + 3) {
            case 3:
                if (((((i32)0xffu) < v2) && (((u32)c) < ((u32)0xf03c1faeu)))) {
                    L32(buf + UB32(((u32)(i16)((u32)b)))) = ((u32)(0 - (u32)((u32)v0)));
                    L16(buf + UB16(((u32)W16(buf + B16(((u32)0x55555555u)))))) = (u16)((u32)(0 - (u32)((u32)0x193cb27cu)));
                    a = ((i32)0x3u);
                } else if (((((u32)0x55555555u) > ((u32)0x18u)) || (((u32)v2) >= ((u32)0xc425fa0u)))) {
                    /* Entered for v1 of 1 and below, negative values included, as the comparison
                       is signed. */
                    if ((((i32)v1) <= ((i32)0x1u))) {
                        if ((((i32)(((u32)c << 29) | ((u32)c >> 3))) & ((i32)0x80u))) {
                            W16(buf + B16(((u32)MULHU(((u32)v0), v5)))) = (u16)((u32)(((u32)((u32)v0) << 18) | ((u32)((u32)v0) >> 14)));
                            b = ((i32)(0 - (u32)((i32)~((i32)0xfc86a02fu))));
                            if ((((i32)(u16)v4) > ((i32)0x7ffffffeu))) {
                                b = (i32)k0(v5, ((u32)((i8)v1)), ((u32)((u32)((u32)v2) << 0)), buf);
                                v0 = ((((i32)0x7fffffffu) < ((i32)0x7fffu)) ? ((i32)L16(buf + UB16(((u32)0xau)))) : ((i32)(0 - (u32)c)));
                                ((struct prec *)(buf + UREC(((u32)((i8)a)))))->e = ((u32)(i8)buf[B8(((u32)v0))]);
                            }
                        } else {
                            v2 = ((i32)v3);
                        }
                        a = (i32)h1(((i32)((u32)((i32)v1) + (u32)0xffffffffull)), ((u32)MULHS(v5, ((u32)b))), buf);
                        MIX32(h_, c);
                    } else {
                        v3 = ((u32)0x80000001u);
                    }
                    v5 = ((u32)~((u32)MULHS(((u32)v2), ((u32)b))));
                } else {
                    v5 = ((((v5 < v3) && (((u32)0x7ffffffeu) > ((u32)0x100u))) ? v1 : v1) ^ ((u32)(0 - (u32)((u32)a))));
                }
                break;
            case 4:
                /* h0 may write to buf, and b is replaced before the tests below; the halfword
                   store and the copy that follow come after its stores. */
                b = (i32)h0((((u32)a) & ((u32)b)), ((i32)MULHU(((u32)v0), ((u32)c))), buf);
                if (((((u32)v0) == ((u32)0x1du)) || (v0 < ((i32)v1)))) {
                    v3 = ((u32)(0 - (u32)((u32)(u16)((u32)v4))));
                    W16(buf + B16(v1)) = (u16)((u32)v2);
                    { u32 s_ = (u32)v5 % 200u, d_ = (u32)((u32)b) % 200u; for (u32 c46 = 0; c46 < 1u; c46++) L32(buf + d_ + 4 * c46) = L32(buf + s_ + 4 * c46) + c46; }
                } else if ((((i32)0xbu) != c)) {
                    v5 = (u32)h2(((u32)v0), ((u32)((i8)a)), buf);
                }
                break;
            case 5:
                if ((!(((u32)v2) <= ((u32)0xffffffffu)))) {
                    a = ((i32)SMOD32(c, ((i32)v3)));
                    buf[B8(((u32)~((u32)0x55555555u)))] = (u8)((u32)MULHS(((u32)v2), ((u32)0x24a9d5abu)));
                    b = ((i32)((u16)((u32)b)));
                } else if ((((((u32)v2) <= ((u32)0x1dc57f02u)) && (v2 >= ((i32)0x1au))) && (v0 != ((i32)0x1au)))) {
                    c = ((i32)((u32)(((i32)v1) ^ c) + (u32)((i32)(0 - (u32)((i32)0x7fffu)))));
                    b = ((i32)((i32)SMOD32(((i32)0xfcd1394bu), ((i32)0x1u))));
                } else {
                    MIX32(h_, v3);
                    v4 = ((i32)(((i32)((u32)c + (u32)0x64ull)) >> (v5 & 31u)));
                }
                break;
            case 6:
                /* Both factors are read before v0 changes: v2 plus a constant, and v0 rotated left
                   by 11. */
                v0 = ((i32)MULHU(((u32)((u32)((u32)v2) + (u32)((u32)0x5cfa3643u))), ((u32)(((u32)((u32)v0) << 11) | ((u32)((u32)v0) >> 21)))));
                break;
            case 8:
                L32(buf + UB32(v1)) = ((u32)((u32)((u32)0x392ef42eu) + (u32)0xffffffffull));
                break;
            default:
                L16(buf + UB16(((u32)((u32)v3 * (u32)((u32)b))))) = (u16)(((((i32)0x30545445u) < ((i32)0x4229f01au)) || (((i32)v5) < b)) ? ((u32)v4) : ((u32)v2));
            }
            break;
        /* Copies six words from offset 80, as 0xfffffff0 % 200 is 80, to offset 4, adding 0 to 5.
           The ranges, 80 to 103 and 4 to 27, don't overlap. There is no break, so case -1 follows. */
        case -2:
            { u32 s_ = (u32)((u32)0xfffffff0u) % 200u, d_ = (u32)((u32)0x4u) % 200u; for (u32 c47 = 0; c47 < 6u; c47++) L32(buf + d_ + 4 * c47) = L32(buf + s_ + 4 * c47) + c47; }
        case -1:
            { u32 q48 = 0; do {
                /* a - 4 shifted right by 16 as a signed number, so a = 0 gives -1. The condition
                   reads v1 and v5, which stay as they are, so further passes repeat the same
                   value. */
                v4 = ((i32)(((i32)((u32)a + (u32)0xfffffffcull)) >> 16));
            } while (((((i32)v1) <= ((i32)0x80000000u)) || (v5 & ((u32)0x1u))) && ++q48 < 9u); }
            if ((((u32)~((u32)v4)) != ((u32)((u32)((u32)a) - (u32)((u32)0x55555555u))))) {
                ((struct prec *)(buf + UREC(((u32)((i16)b)))))->c = ((u32)(v5 >> 24));
            }
            break;
        default:
            MIX32(h_, v5);
        }
        break;
    case 5:
        for (u8 q49 = 0; q49 < (u8)(((u32)v2) & 7u); q49++) {
            for (i32 q50 = 0; q50 != 27; q50 += 3) {
                if ((((((u32)c) > ((u32)0x0u)) && (v2 != a)) && (((u32)c) < ((u32)0x18u)))) {
                    v3 = ((u32)((u32)((u32)(u8)((u32)v4)) << (((u32)UMOD32(((u32)q50), ((u32)c))) & 31u)));
                    if ((v0 <= ((i32)0x100u))) continue;
                    ((struct prec *)(buf + UREC(((u32)0x18u))))->e = ((u32)(!(((u32)v0) == ((u32)q49))));
                } else if ((!(v0 > ((i32)0xaaaaaaaau)))) {
                    v3 = ((u32)((u32)((u32)q50) + (u32)(v1 & ((u32)q50))));
                }
            }
            v5 = ((u32)v4);
        }
        if ((!(v0 > ((i32)0x0u)))) {
            buf[B8((((((u32)v4) != ((u32)0x0u)) && (v2 < ((i32)0xff90d84du))) ? ((u32)v2) : ((u32)0x9e3779b9u)))] = (u8)((u32)(0 - (u32)((u32)0x41972338u)));
        } else if ((!(b == v2))) {
            v3 = ((u32)~((u32)W32(buf + B32(((u32)b)))));
        } else if (((((i32)v1) >= ((i32)0x1eu)) || (((i32)v1) <= ((i32)0x7ffffffeu)))) {
            switch ((i32)((u32)((u32)~v3) % 12) + 3) {
            case 4:
                MIX32(h_, v2);
                break;
            case 5:
                c = ((i32)((u32)((i32)((u32)c << 1)) - (u32)((i32)((u32)a * (u32)((i32)v1)))));
                break;
            case 6:
                if ((a & ((i32)0x80000001u))) {
                    MIX32(h_, v0);
                }
                break;
            case 8:
                W32(buf + B32((((u32)0x17u) ^ ((u32)0x80000000u)))) = v3;
                break;
            case 9:
                W32(buf + B32(((u32)UDIV32(((u32)b), ((u32)0x55555555u))))) = ((u32)b);
                if ((((u32)b) > ((u32)((u8)0x0u)))) {
                    v0 = v0;
                    { u32 s_ = (u32)((u32)0xffu) % 200u, d_ = (u32)((u32)c) % 200u; for (u32 c51 = 0; c51 < 4u; c51++) L32(buf + d_ + 4 * c51) = L32(buf + s_ + 4 * c51) + c51; }
                    v4 = (i32)h2(((u32)MULHS(v3, ((u32)a))), (((u32)v0) | ((u32)v4)), buf);
                } else {
                    v3 = v1;
                    MIX32(h_, v0);
                }
                break;
            case 10:
                if ((((u32)(((u32)v0) >> (((u32)0xffffu) & 31u))) != ((u32)0x3u))) {
                    v5 = ((u32)~((u32)(u8)v3));
                } else {
                    v3 = ((u32)v4);
                }
                MIX32(h_, v0);
                break;
            case 11:
                ((struct prec *)(buf + UREC(((u32)0x8u))))->d = ((u32)(u32)((u32)0x7fffffffu));
                buf[B8(((u32)(((u32)0x21u) <= ((u32)0x55555555u))))] = (u8)((u32)((u32)((u32)0x1du) + (u32)0x1ull));
                break;
            default:
                v0 = (i32)h2(((u32)((u32)v1 * (u32)((u32)0xef7acd9bu))), ((u32)(v1 >> (((u32)0xe530fad4u) & 31u))), buf);
            }
            switch ((u32)((u32)((u32)((u32)v3 - (u32)v1)) % 7) + 100) {
            case 100:
                v0 = c;
                v4 = ((i32)((u32)(v0 | ((i32)v1)) * (u32)((i32)0x9e3779b9u)));
                break;
            case 101:
                v3 = ((u32)c);
                break;
            case 102:
                W32(buf + B32(v5)) = v1;
                v2 = (i32)k0(((u32)((u32)((u32)0x20u) << 31)), ((u32)W16(buf + B16(((u32)c)))), ((u32)v4), buf);
            case 103:
                v1 = ((u32)(((u32)v1 << 3) | ((u32)v1 >> 29)));
                break;
            case 104:
                { u32 s_ = (u32)((u32)c) % 200u, d_ = (u32)((u32)a) % 200u; for (u32 c52 = 0; c52 < 9u; c52++) buf[d_ + c52] = buf[s_ + c52]; }
                c = (((i32)~((i32)0x22u)) | ((i32)(i8)buf[B8(((u32)0x2u))]));
                break;
            default:
                W16(buf + B16(((u32)((u32)((u32)v4) << 31)))) = (u16)(((u32)b) & ((u32)a));
            }
        }
        break;
    default:
        /* v3 is rotated left by 2, then a signed byte of buf is subtracted. A byte of 0xff counts
           as -1, so it raises the result by 1. */
        v3 = ((u32)((u32)((u32)(((u32)v3 << 2) | ((u32)v3 >> 30))) - (u32)((u32)(i8)buf[B8(((u32)c))])));
    }
    /* b is mixed here and again at the end, so the value it has now counts even if a case below
       replaces it. */
    MIX32(h_, b);
    /* At most seven passes, by the low three bits of a, which doesn't change in the loop. A
       multiple of 8 skips it. The halfword stored at the end of the body keeps the value of the
       last pass. */
    for (i32 q53 = 0; q53 < (i32)(((u32)a) & 7u); q53++) {
        if ((((i32)((u32)a + (u32)0xffffffffull)) == b)) {
            /* UMOD32(25, v0) is 25 at most, so the high word is at most 24 and v0 is small after
               the first pass. v0 = 0 makes the remainder 25. */
            v0 = ((i32)MULHU(((u32)UMOD32(((u32)0x19u), ((u32)v0))), ((u32)(((u32)((u32)c) << 3) | ((u32)((u32)c) >> 29)))));
        } else {
            v1 = ((u32)((u8)((u32)a)));
        }
        ((struct prec *)(buf + UREC(((u32)((u32)((u32)0x3u) * (u32)((u32)v2))))))->c = ((u32)MULHU(((u32)q53), ((u32)b)));
    }
    /* The second comparison is between unequal constants, so the signed test of v3 against v4
       decides. */
    if (((((i32)v3) < v4) || (((u32)0xfffffffeu) == ((u32)0x53d8941bu)))) {
        /* c is rotated left by 21 and reduced to 0 to 9. Labels 102, 108 and 109 have no case and
           take the default, and each case ends in its own break. Breaks inside the loops leave
           only the loop. */
        switch ((u32)((u32)((u32)(((u32)((u32)c) << 21) | ((u32)((u32)c) >> 11))) % 10) + 100) {
        case 100:
            { u32 q54 = 0; while (((v3 > ((u32)0x44be8a9cu)) || (((u32)a) > v5)) && q54 < 12u) { q54++;
                if ((((i32)MULHS(v3, v5)) & ((i32)0x3d37c1ccu))) {
                    v0 = (v2 & ((i32)~((i32)v3)));
                } else {
                    { u32 s_ = (u32)v5 % 200u, d_ = (u32)v3 % 200u; for (u32 c55 = 0; c55 < 5u; c55++) buf[d_ + c55] = buf[s_ + c55]; }
                    MIX32(h_, v2);
                }
                if (((((i32)0x22u) > c) || (((i32)v3) < ((i32)0x11ee3044u)))) break;
            } }
            break;
        case 101:
            /* The low 16 bits of 0x10000 are 0, so v3 is 0 and the next line passes h1 a zero and
               the first word of buf. */
            v3 = ((u32)((u16)((i32)0x10000u)));
            v4 = (i32)h1(((i32)v3), ((u32)L32(buf + UB32(v3))), buf);
            break;
        case 103:
            { u32 q56 = 0; do {
                a = ((i32)(((i32)W16(buf + B16(v3))) >> 0));
                /* 34 / -16 truncates to -2. As unsigned that is far above 0x1e, so the loop's
                   condition fails after one pass unless c is changed below. */
                c = ((i32)SDIV32(((i32)0x22u), ((i32)0xfffffff0u)));
                if (((!(((u32)v4) & ((u32)0x7u))) && (v2 < ((i32)0xaaaaaaaau)))) {
                    c = ((i32)((u32)((i32)MULHS(((u32)b), ((u32)a))) - (u32)((i32)((u32)b + (u32)0xfffffffcull))));
                    /* v4 is a multiple of 8 here, so the product with 0x80000000 wraps to 0 and c
                       becomes -1. If v0 isn't the compared constant, c then takes v2, which is
                       below 0xaaaaaaaa as signed and so still large as unsigned. */
                    c = ((i32)~((i32)((u32)v4 * (u32)((i32)0x80000000u))));
                    if ((((u32)v0) != ((u32)0xdd348638u))) {
                        c = v2;
                    } else if ((((((u32)0x24u) == ((u32)0x819adcf1u)) || (((u32)b) >= ((u32)0x80000000u))) && (((u32)c) >= ((u32)v4)))) {
                        v2 = ((i32)~((i32)((u32)v4 - (u32)((i32)v5))));
                    }
                }
            } while ((((u32)0x1eu) > ((u32)c)) && ++q56 < 9u); }
            a = ((i32)(((u32)0x5u) >= ((u32)0x8e7ed8efu)));
            break;
        case 104:
            if ((((u32)UMOD32(((u32)b), ((u32)0x1bu))) <= ((u32)UMOD32(v1, ((u32)v4))))) {
                /* h0 is called only if b % 27 is at most v1 % v4; the division by v4 = 0 gives v1. */
                v5 = (u32)h0((((u32)v0) ^ ((u32)0x5u)), ((i32)a), buf);
            }
            break;
        case 105:
            { u32 q57 = 0; do {
                /* The high word of 0x80000000 * v4 is v4 >> 1, stored as a halfword. Rotating v5
                   left by 20 and taking the remainder by 255 gives an offset that may be odd. */
                L16(buf + UB16(((u32)(((u32)v5 << 20) | ((u32)v5 >> 12))))) = (u16)((u32)MULHU(((u32)0x80000000u), ((u32)v4)));
                if (((v5 != ((u32)0xffffu)) || (a & ((i32)0xeae8a25eu)))) break;
            } while (((((u32)a) < ((u32)0x1fu)) || (((i32)0x12345678u) & ((i32)0x7fu))) && ++q57 < 9u); }
            break;
        case 106:
            { u32 q58 = 0; do {
                /* Each pass uses the b of the pass before, so passes differ and the store below
                   moves. c and v0 stay, so the loop runs once or nine times. */
                b = ((i32)((u32)((i32)((u32)((i32)v1) * (u32)c)) - (u32)(((i32)v3) | b)));
                L32(buf + UB32(((u32)b))) = ((u32)((i16)0x10u));
            } while (((c >= ((i32)0x7ffffffeu)) || (((u32)v0) == ((u32)0x1021eb81u))) && ++q58 < 9u); }
            break;
        case 107:
            for (i16 q59 = 0; q59 < (i16)(v1 & 7u); q59++) {
                /* v5, v0, v1 and c don't change in this loop, so b, the first word of buf and v3
                   get the same values on each pass. With v1 & 7 at 0 they keep their old ones. */
                b = ((i32)(((u32)0x55555555u) >= v5));
                W32(buf + B32(((u32)((u32)((u32)0x99b3940fu) << 24)))) = ((u32)~((u32)c));
                v3 = (((u32)((((u32)a) > v1) || (((u32)0x100u) < ((u32)0x660a464bu)))) ^ ((u32)((u32)((u32)v0) - (u32)v1)));
            }
            { u32 s_ = (u32)((u32)0x9e3779b9u) % 200u, d_ = (u32)v5 % 200u; for (u32 c60 = 0; c60 < 5u; c60++) buf[d_ + c60] = buf[s_ + c60]; }
            break;
        default:
            if ((((i32)((u32)((i32)0x7ffce501u) << 31)) < ((i32)(0 - (u32)((i32)0xaaaaaaaau))))) {
                /* The constants make the condition hold: 0x80000000 is below 0x55555556 as signed.
                   The product is a multiple of 256, so the byte stored is 0. Its offset is bits 8
                   to 15 of v3: v3 = 0x1234 clears byte 0x12. */
                buf[B8(((u32)(((u32)v3 << 24) | ((u32)v3 >> 8))))] = (u8)((u32)((u32)((u32)0x100u) * (u32)((u32)c)));
            }
        }
        if ((((((i32)0x5u) == ((i32)0x3u)) && (a > v0)) && (((u32)v4) < ((u32)0x3u)))) {
            v0 = ((i32)(((i32)MULHU(v5, ((u32)v0))) >> (((u32)((u32)((u32)c) << (((u32)0x1du) & 31u))) & 31u)));
            for (i32 q61 = 4; q61 > 0; q61--) {
                { u32 s_ = (u32)((u32)q61) % 200u, d_ = (u32)((u32)b) % 200u; for (u32 c62 = 0; c62 < 5u; c62++) L32(buf + d_ + 4 * c62) = L32(buf + s_ + 4 * c62) + c62; }
                v4 = ((i32)((u32)((i32)~((i32)v1)) + (u32)((i32)v3)));
                b = ((i32)((u32)((i32)SMOD32(((i32)v1), a)) + (u32)((i32)((u32)v4 - (u32)((i32)v5)))));
            }
        } else if ((((u32)b) != ((u32)v4))) {
            ((struct prec *)(buf + UREC(((u32)MULHU(((u32)b), v1)))))->c = ((u32)((u16)v0));
        } else if ((((((u32)a) < ((u32)0x7fffu)) || (((i32)0x19u) > ((i32)0xffffffffu))) && (((i32)v5) > a))) {
            W32(buf + B32((((u32)b) ^ ((u32)0xfffffffeu)))) = ((u32)(((u32)((u32)v0) << 23) | ((u32)((u32)v0) >> 9)));
            c = (i32)recw(((u32)((u32)((u32)a) * (u32)((u32)0xffff7fffu))), ((u32)((u32)((u32)b) + (u32)((u32)b))), buf);
        }
    } else {
        /* The low byte of 0xffff * v4 equals that of -v4, so v4 = 1 stores 0xff. The offset is 255
           minus the low byte of v2. */
        buf[B8(((u32)~((u32)v2)))] = (u8)((u32)((u32)((u32)0xffffu) * (u32)((u32)v4)));
    }
    /* v0 = 0 gives a itself. This must stay behind the last use of v4 above, which the code still
       reads with its old value. */
    v4 = ((i32)SMOD32(a, v0));
    for (i32 q63 = 0; q63 < 2; q63++) {
        /* The same assignment twice, so v2 enters the hash as b. */
        v2 = b;
        a = a;
    }
    /* The mixing takes the parameters first and then the locals in order, with the hash already
       carrying b and whatever the taken cases added. */
    MIX32(h_, a);
    MIX32(h_, b);
    MIX32(h_, c);
    MIX32(h_, v0);
    MIX32(h_, v1);
    MIX32(h_, v2);
    MIX32(h_, v3);
    MIX32(h_, v4);
    MIX32(h_, v5);
    return (u32)h_;
}

/* Three nested-loop passes, a switch on a % 10, and a loop of nine passes that may call helpers or
   store to buf. c is replaced in the first loop, so its incoming value counts only through v3. */
u32 k4(u32 a, i32 b, i32 c, u8 *buf) {
    u32 h_ = 0x811c9dc5u;
    i32 v0 = ((i32)((u32)b - (u32)((i32)((u32)((i32)a) + (u32)0x64ull))));
    /* A sign-extended byte at offset 14; 0x80 there gives v1 = 0xffffff80, and v3 uses it as a
       large unsigned factor. */
    u32 v1 = ((u32)(i8)buf[B8(((u32)0xeu))]);
    i32 v2 = ((i32)0x6u);
    u32 v3 = ((u32)MULHU((v1 | ((u32)0x19u)), ((u32)c)));
    u32 v4 = a;
    /* The low halves cancel in the xor. The upper half of v5 is that of a, inverted if bit 15 of a
       is set: a = 0x8000 gives 0xffff0000, and a below 0x8000 gives 0. */
    i32 v5 = (((i32)(i16)((i32)v4)) ^ ((i32)v4));
    for (u32 q64 = 0; q64 != 9; q64 += 3) {
        /* The constant is 0x12345680, less q64, so c is set afresh on each outer pass and ends
           with 6 taken off unless the inner loop replaces it. */
        c = ((i32)((u32)((i32)((u32)((i32)0x12345678u) + (u32)0x8ull)) - (u32)((i32)(u32)((i32)q64))));
        for (u32 q65 = 3; q65 > 0; q65--) {
            /* Holds when neither comparison does, that is when b is at least a as unsigned and v5
               is at most 29. */
            if ((((u32)((((u32)b) < a) || (((i32)0x1du) < v5))) < ((u32)0x1u))) {
                ((struct prec *)(buf + UREC((((u32)0x10u) & ((u32)0x23u)))))->d = ((u32)((u32)a - (u32)q65));
                /* True on the first inner pass only, since q65 counts down from 3. */
                if ((q65 == ((u32)0x3u))) {
                    if ((!(((i32)0xf75b5c85u) & ((i32)0x10000u)))) {
                        W16(buf + B16(v1)) = (u16)((u32)(0 - (u32)((u32)c)));
                    } else if (((v3 < ((u32)v5)) || (((i32)0x4fbe5bd8u) <= ((i32)0x6839498u)))) {
                        v1 = ((u32)(((u32)a << 18) | ((u32)a >> 14)));
                        if ((((u32)((u32)((u32)0xb08bac1du) + (u32)0x64ull)) & ((u32)0xffffffffu))) {
                            /* Rotating 3 by 16 gives 0x30000, whose low three bits are 0, so recw
                               returns without recursing. The comparison of a negative constant
                               with q64 picks v0 as the start value, and b becomes v0 ^ buf[v0 &
                               255]. */
                            b = (i32)recw(((u32)(((u32)q65 << 16) | ((u32)q65 >> 16))), ((!(((i32)0xa6bc3898u) < ((i32)q64))) ? ((u32)b) : ((u32)v0)), buf);
                            MIX32(h_, v5);
                            /* Keeps the low byte of v5 and subtracts 3, as q65 is 3 here; a low
                               byte of 0 gives -3. */
                            v5 = ((i32)((u32)((i32)(u8)v5) - (u32)((i32)q65)));
                        } else if ((((i32)0xaaaaaaaau) > ((i32)0x6u))) {
                            if (((((((i32)a) <= ((i32)0x876f4a9cu)) || (((u32)c) <= ((u32)0x9e3779b9u))) ? ((i32)v1) : ((i32)q65)) > v2)) {
                                v2 = ((i32)(0 - (u32)((i32)0x80000001u)));
                                c = ((i32)q64);
                                v2 = ((i32)q64);
                            } else {
                                v1 = ((u32)((u32)((u32)((i16)q65)) << (((u32)v2) & 31u)));
                                if ((((u32)0x0u) < ((u32)0x22f3669cu))) continue;
                            }
                            v5 = ((i32)((u8)((u32)v0)));
                        }
                    } else {
                        v1 = ((u32)((u32)((u32)c) << 0));
                        /* Narrowed to 16 bits and sign-extended, the constant is -32768, which
                           replaces the copy of c from the line before. */
                        v1 = ((u32)((i16)((i32)0xffff8000u)));
                    }
                    v2 = ((i32)W32(buf + B32(v3)));
                    c = v5;
                } else {
                    v5 = ((i32)(i16)W16(buf + B16(((u32)0x1eu))));
                    /* The shift by 31 leaves the sign, so b is -1 or the halfword just loaded into
                       v5. */
                    b = (((v4 < ((u32)v0)) || (v0 == ((i32)0xffff7fffu))) ? ((i32)(((i32)0x886e20dbu) >> 31)) : v5);
                }
                /* Moves the lowest byte of a to the top of v1; v4 still holds a throughout these
                   loops. */
                v1 = ((u32)((u32)v4 << 24));
            }
        }
    }
    /* v4 is still a, so this selects on a % 10; 7, 8 and 9 take the default. Cases 0 and 1 run on
       to the break of case 2, and cases 5 and 6 run on into the default. */
    switch ((i32)((u32)v4 % 10) + 0) {
    case 0:
        MIX32(h_, a);
        for (u8 q66 = 0; q66 < 6; q66++) {
            /* Six calls, each with the current b and c. The first argument, 0 or 1, reaches k0's
               hash in the same way for both values, so a depends on c and on nothing in buf. */
            a = (u32)k0(((u32)((((u32)b) >= ((u32)0x19u)) || (((i32)0x3u) >= ((i32)a)))), ((u32)0xdeadbeefu), ((u32)c), buf);
            MIX32(h_, v4);
            { u32 q67 = 0; while (((c >= ((i32)0x15u)) || (v2 & ((i32)0x5u))) && q67 < 12u) { q67++;
                /* c, v2 and v3 don't change in this loop, so it runs twelve times or not at all,
                   and each pass loads the same word. */
                v4 = ((u32)W32(buf + B32(v3)));
                v5 = c;
            } }
        }
    case 1:
        /* The mask makes 0x7f into 0x7e. The halfword found there gives the offset of the store,
           which is why the load comes first even if both turn out to be the same place. */
        L16(buf + UB16(((u32)W16(buf + B16(((u32)0x7fu)))))) = (u16)((u32)((u8)v5));
        MIX32(h_, c);
    case 2:
        { u32 q68 = 0; do {
            if ((!(c < ((i32)0x100u)))) {
                v4 = ((u32)((i16)v3));
            }
        } while ((((((u32)0x20695363u) != ((u32)0x10000u)) && (v4 > ((u32)0x4u))) && (v2 & ((i32)0xfffffffeu))) && ++q68 < 9u); }
        break;
    case 3:
        if ((((u32)(v1 >> 1)) < ((u32)0x26u))) {
            /* The low 16 bits of b are zero-extended before the product, so b = -1 multiplies by
               65535. */
            c = ((i32)((u32)c * (u32)((i32)(u16)b)));
            L16(buf + UB16(((u32)((u32)((u32)0xdu) << 7)))) = (u16)((u32)((u32)v3 << (v4 & 31u)));
            v4 = v1;
        } else if ((!(((u32)0x8c56c9dau) < ((u32)b)))) {
            v3 = (u32)h2(((u32)((u32)((u32)0x14u) + (u32)0x1ull)), ((u32)((u32)v1 << 13)), buf);
        } else {
            v5 = ((i32)(v5 >> (((((i32)v1) > ((i32)0xaaaaaaaau)) ? ((u32)0x642f629du) : ((u32)v2)) & 31u)));
            v3 = v1;
        }
        break;
    case 4:
        /* The remainder uses v4 before the next line replaces it with 0xfffffff7. v5 = 0 leaves
           v4's value in v5. */
        v5 = ((i32)SMOD32(((i32)v4), v5));
        v4 = ((u32)~((u32)0x8u));
        break;
    case 5:
        /* The bound is read again before each pass. The body sets c to 0 and so v2 to 0, which
           ends the loop after one pass; a v2 with its low three bits at 0 skips it. */
        for (i32 q69 = 0; q69 < (i32)(((u32)v2) & 7u); q69++) {
            c = ((i32)((u32)(v5 | ((i32)0xd9219544u)) * (u32)((i32)0x0u)));
            v2 = ((i32)SMOD32(c, q69));
            v0 = ((i32)(0 - (u32)(v5 | b)));
        }
        MIX32(h_, v0);
    case 6:
        /* 0x22 & 7 is 2, so there are two outer passes, and the inner loop runs by the low three
           bits of b. */
        for (u32 q70 = 0; q70 < (u32)(((u32)0x22u) & 7u); q70++) {
            for (u32 q71 = 0; q71 < (u32)(((u32)b) & 7u); q71++) {
                v1 = ((u32)((u8)v5));
                v3 = ((u32)v5);
                if ((c <= v2)) {
                    ((struct prec *)(buf + UREC((((u32)b) & v1))))->a = ((u32)~a);
                    MIX32(h_, v2);
                }
            }
            /* The sum is 0x9e37f9b9 and the mask leaves 0x1204e8b1, so the second outer pass
               compares c with that constant rather than with the old v2. */
            v2 = (((i32)((u32)((i32)0x9e3779b9u) + (u32)((i32)0x8000u))) & ((i32)0x3204eef3u));
            v5 = v5;
        }
    default:
        /* The first argument is 0 or 1, for which h0 takes its case 3. Cases 5 and 6 arrive here
           too, with the v1 and v2 they set. */
        v0 = (i32)h0(((u32)(!(((i32)v1) < v2))), ((i32)~((i32)a)), buf);
    }
    v2 = ((i32)MULHS(v1, ((u32)v2)));
    { u32 q72 = 0; do {
        { u32 q73 = 0; while ((!(v0 != ((i32)0x5657f060u))) && q73 < 12u) { q73++;
            /* The loop around this switch runs only while v0 is 0x5657f060, which is 1448603744.
               Its remainder by 9 is 5, so the selector is 105 as long as v0 stays. A continue
               inside the switch goes back to the while condition; a break leaves only the switch. */
            switch ((i32)((u32)((u32)v0) % 9) + 100) {
            case 100:
                c = ((i32)0x22u);
                buf[B8(((u32)b))] = (u8)((u32)v0);
                break;
            case 101:
                v3 = ((u32)(((u32)v4 << 24) | ((u32)v4 >> 8)));
                { u32 s_ = (u32)((u32)b) % 200u, d_ = (u32)((u32)0x0u) % 200u; for (u32 c74 = 0; c74 < 5u; c74++) L32(buf + d_ + 4 * c74) = L32(buf + s_ + 4 * c74) + c74; }
                break;
            case 103:
                L16(buf + UB16(((u32)(((u32)0x55555555u) >> 16)))) = (u16)((u32)v5);
                v5 = b;
                break;
            case 104:
                v4 = ((u32)((u32)((u32)((u32)((u32)v0) * (u32)((u32)v2))) + (u32)((u32)UMOD32(((u32)v5), ((u32)0xeu)))));
                break;
            case 105:
                /* The offset masks to 0. The halfword is zero-extended, so for b of 0 and more v3
                   is below 32768, and for negative b it is a small negative number or 0. */
                v3 = ((u32)MULHS(((u32)W16(buf + B16(((u32)0xffff8000u)))), ((u32)b)));
                if (((((((u32)b) & ((u32)0xeu)) || (v3 < ((u32)0xaaaaaaaau))) && (((i32)v4) < ((i32)v1))) && (((u32)0x4u) & ((u32)0x6c7a2a8fu)))) {
                    if ((!(v0 & ((i32)0x244cecbau)))) {
                        v5 = ((i32)MULHS((((u32)v0) | a), ((u32)~a)));
                        if ((((u32)b) > ((u32)c))) continue;
                    } else if ((((u32)0x7u) > v3)) {
                        if ((((i32)((u8)0xefu)) & ((i32)0x2u))) {
                            if (((((i32)0x25u) >= ((i32)a)) && (((u32)b) <= ((u32)0x80000000u)))) {
                                MIX32(h_, v3);
                            } else if (((((u32)v2) > ((u32)0x5u)) || (((i32)0x97a20382u) > ((i32)a)))) {
                                MIX32(h_, v1);
                                MIX32(h_, v5);
                            }
                            /* Both values are taken over before v2 changes after the switch: v1
                               from v2, and v4 from v5 and b. */
                            v1 = ((u32)v2);
                            v4 = ((u32)((u32)((u32)(0 - (u32)((u32)v5))) + (u32)((u32)MULHS(((u32)0x5u), ((u32)b)))));
                        } else {
                            if (((((i32)0x9e3779b9u) > ((i32)0xdeadbeefu)) || (c != ((i32)0xa124c822u)))) {
                                if ((((u32)MULHU(v4, ((u32)v0))) < (v3 ^ a))) {
                                    if ((!(v4 < ((u32)0x5u)))) {
                                        v1 = ((u32)(!(((i32)v3) == ((i32)0x7fu))));
                                        v4 = v1;
                                    } else {
                                        { u32 s_ = (u32)((u32)v2) % 200u, d_ = (u32)a % 200u; for (u32 c75 = 0; c75 < 1u; c75++) L32(buf + d_ + 4 * c75) = L32(buf + s_ + 4 * c75) + c75; }
                                    }
                                } else if (((c >= v2) || (((u32)0x19u) <= ((u32)0x20u)))) {
                                    v5 = ((i32)(u32)((i32)0xb63e7b40u));
                                    v3 = v3;
                                } else {
                                    if (((v1 ^ ((u32)0x6u)) <= ((u32)((u32)((u32)v0) * (u32)((u32)0x80u))))) {
                                        v3 = ((u32)(i16)W16(buf + B16(((u32)b))));
                                        if (((((u32)c) & ((u32)0x10000u)) && (((i32)0x7fffffffu) >= ((i32)0xa8e8adddu)))) continue;
                                    } else {
                                        if ((((u32)0x3u) > ((u32)((i32)v4)))) {
                                            if ((!(((i32)0xdeadbeefu) == ((i32)v4)))) {
                                                W32(buf + B32((a ^ a))) = ((u32)v0);
                                            } else if ((((u32)v5) < ((u32)0xd92975afu))) {
                                                v5 = ((i32)((u32)((i32)(0 - (u32)((i32)v3))) << (((u32)b) & 31u)));
                                            } else if ((v4 & ((u32)0x10000u))) {
                                                b = v0;
                                            } else {
                                                L16(buf + UB16(((u32)((u32)((u32)v2) + (u32)0xffffffffull)))) = (u16)(((v4 <= ((u32)0xffff7fffu)) && (((u32)0xffff7fffu) < ((u32)0x1u))) ? ((u32)v0) : ((u32)c));
                                            }
                                        }
                                    }
                                    if ((((u32)0x5u) != ((u32)v5))) break;
                                }
                            }
                        }
                        /* v4 is 1 only if v3 equals the constant. On this branch v3 is below 7, so
                           v4 becomes 0. */
                        v4 = ((u32)(!(((i32)v3) != ((i32)0xf82480c4u))));
                    } else if ((((v4 & ((u32)0x7fffu)) || (((u32)v2) != ((u32)0x7fffu))) && (b < c))) {
                        a = ((u32)v2);
                        b = ((i32)~v2);
                    } else if (((((i32)0x100u) < v5) || (v4 > ((u32)0x7fffffffu)))) {
                        if ((((u32)c) < ((u32)0x9e3779b9u))) break;
                        if ((v4 > ((u32)0x10000u))) continue;
                    } else if ((((i32)0x1u) <= b)) {
                        if (((!(b != ((i32)0x7ffffffeu))) && (((i32)v4) < c))) {
                            v1 = (((a == v3) || (((u32)v0) >= ((u32)c))) ? ((u32)(((u32)0x26u) >> 31)) : ((u32)((u32)v3 + (u32)0x64ull)));
                            v3 = (u32)recw(((u32)(u16)((u32)v0)), (a | ((u32)v5)), buf);
                        }
                    } else if (((((u32)0xfffffffeu) < ((u32)0x7fffffffu)) && (c > ((i32)0x7fffu)))) {
                        v1 = ((u32)((u32)((u32)((i32)v3)) * (u32)((u32)(!(v2 != v5)))));
                        b = ((i32)((i32)(u8)((i32)0x7ffffffeu)));
                    }
                    /* c is narrowed to a signed halfword and b - a is added, with b and a as the
                       branches above left them. */
                    c = ((i32)((u32)((i32)((i16)c)) + (u32)((i32)((u32)b - (u32)((i32)a)))));
                }
                break;
            case 106:
                c = (((i32)v1) | ((i32)MULHU(v3, ((u32)b))));
                v3 = ((u32)(0 - (u32)(((((u32)v5) > a) && (c >= ((i32)0x0u))) ? v4 : ((u32)b))));
                break;
            default:
                { u32 s_ = (u32)((u32)0x56977e7fu) % 200u, d_ = (u32)((u32)0x4u) % 200u; for (u32 c76 = 0; c76 < 3u; c76++) L32(buf + d_ + 4 * c76) = L32(buf + s_ + 4 * c76) + c76; }
            }
            /* Runs after each way out of the switch by break, but not after a continue, which
               skips it and the loop below. */
            v2 = ((i32)((u32)((i32)v3) + (u32)0xfffffffcull));
            { u32 q77 = 0; do {
                /* The complement of v3 is stored as a halfword. The next line reads offset 12, so
                   b sees this store if v3 % 255 is 11, 12 or 13. */
                L16(buf + UB16(v3)) = (u16)((u32)~v3);
                b = ((i32)(i16)W16(buf + B16(((u32)0xdu))));
            } while ((v0 <= v5) && ++q77 < 9u); }
        } }
        /* Compares v1 + 22 with the word at offset 1 of a record chosen by v0 % 241. The buffer
           may have been changed by the loop above, so the choice can differ from pass to pass. */
        if ((((u32)((u32)((u32)0x16u) + (u32)v1)) > ((u32)((struct prec *)(buf + UREC(((u32)v0))))->b))) {
            v2 = (((i32)v4) & ((i32)0x80u));
        } else if (((((i32)v4) != ((i32)v4)) || (((u32)c) >= ((u32)0xb8a8779cu)))) {
            for (u8 q78 = 0; q78 < (u8)(((u32)v0) & 7u); q78++) {
                c = ((i32)v4);
            }
            v3 = ((u32)(v3 < ((u32)c)));
        } else if ((!(((i32)0xfffffff0u) == v5))) {
            if ((((i32)(!(((u32)v2) > ((u32)0x10000u)))) != ((i32)((u32)0x22u)))) {
                /* The comparison before this is between 0 or 1 and 0x22, so it holds. b takes a,
                   and the tests below use the new b. */
                b = ((i32)a);
                if ((!(b <= ((i32)0x7fffffffu)))) {
                    MIX32(h_, v4);
                    v0 = ((i32)((u32)v2 + (u32)0x7fffull));
                } else if ((!(((u32)b) == ((u32)v2)))) {
                    /* The remainder by 256 keeps the sign of v0: -300 gives -44. A continue
                       follows, which in a do loop goes to the condition, so the counter still
                       rises and nine passes remain the limit. */
                    v5 = ((i32)SMOD32(v0, ((i32)0x100u)));
                    if ((((u32)0x10000u) <= ((u32)0xffff8000u))) continue;
                } else {
                    /* Swapping the halves of 0xfa2d737d gives 0x737dfa2d. */
                    v3 = ((u32)(((u32)((u32)0xfa2d737du) << 16) | ((u32)((u32)0xfa2d737du) >> 16)));
                    v4 = ((u32)MULHS(v4, ((u32)W16(buf + B16(((u32)0x7fffu))))));
                }
            }
        } else {
            if (((v0 == ((i32)0xd0925154u)) || (((u32)v5) & ((u32)0x2u)))) continue;
        }
    } while ((!(((i32)0x80000000u) >= ((i32)0x14u))) && ++q72 < 9u); }
    /* Each parameter is mixed with its final value; a, b and c may have been replaced several
       times by now. */
    MIX32(h_, a);
    MIX32(h_, b);
    MIX32(h_, c);
    MIX32(h_, v0);
    MIX32(h_, v1);
    MIX32(h_, v2);
    MIX32(h_, v3);
    MIX32(h_, v4);
    MIX32(h_, v5);
    return (u32)h_;
}

/* Loads its array from the parameters, changes it in loops and a switch, and hashes it with the
   locals. The loop bounds are mostly fixed on entry, as the bodies leave the tested values alone. */
u32 k5(u32 a, i32 b, i32 c, u8 *buf) {
    u32 h_ = 0x811c9dc5u;
    /* The signed high word of a * c, cut to 16 bits and sign-extended again. a = 3 and c = -5 give
       -15, whose high word is -1, so v0 is 0xffffffff. */
    u32 v0 = ((u32)(i16)((u32)MULHS(a, ((u32)c))));
    i32 v1 = ((i32)a);
    u32 v2 = ((u32)(((u32)((u32)0x7u) << 8) | ((u32)((u32)0x7u) >> 24)));
    /* v2 is 7 rotated left by 8, so 0x700. A negative b counts as large, so then, or for b above
       1792, v3 is the signed low byte of c; otherwise it is a + 1. */
    u32 v3 = ((((u32)b) > v2) ? ((u32)(i8)((u32)c)) : ((u32)((u32)((u32)v1) + (u32)0x1ull)));
    /* The constant modulo 253 is 249, so the unaligned word at bytes 249 to 252 is read. */
    i32 v4 = ((i32)MULHS(((u32)((u16)v1)), ((u32)L32(buf + UB32(((u32)0x9e3779b9u))))));
    i32 v5 = (((((u32)0xc9f6662au) <= ((u32)0x44348c02u)) || (v2 != ((u32)0xfb576668u))) ? ((i32)((u32)((i32)v0) + (u32)0x7fffull)) : ((i32)MULHS(v0, ((u32)b))));
    i32 ar[8] = { ((i32)a), ((i32)v3), b, b, c, b, v5, ((i32)0xeffa1c4du) };
    { u32 q79 = 0; while (((!(v0 <= v2)) && (((u32)0x10u) > a)) && q79 < 12u) { q79++;
        /* The loop is entered for a of 1 to 15 with a negative c, where v0 is close to 2^32.
           Neither a, v0 nor v2 changes, so there are twelve passes. */
        if ((b & ((i32)0x1du))) {
            { u32 q80 = 0; do {
                /* v2 & 7 is 0 and ar[0] holds a, so v4 becomes a. That equals v1, so the inner do
                   loop ends after one pass. */
                v4 = (i32)ar[v2 & 7u];
                W32(buf + B32(((u32)(((u32)v4) >> (v0 & 31u))))) = ((u32)((u32)a + (u32)((u32)v5)));
                { u32 s_ = (u32)a % 200u, d_ = (u32)((u32)v4) % 200u; for (u32 c81 = 0; c81 < 3u; c81++) buf[d_ + c81] = buf[s_ + c81]; }
            } while ((((u32)v4) < ((u32)v1)) && ++q80 < 9u); }
        }
    } }
    /* Rotates v3 left by 3 and replaces b. The incoming b lives on in ar[2], ar[3] and ar[5]. */
    b = ((i32)(((u32)((i32)v3) << 3) | ((u32)((i32)v3) >> 29)));
    /* Here the remainder is made signed before 4 is subtracted, so the selector is a plain -4 to
       1, with 0 and 1 for the default. Cases -2 and -1 run on into the next label. */
    switch ((i32)((u32)v3 % 6) + -4) {
    case -4:
        /* ~0xd ends in the bits 010, so ar[2] becomes 0x700 and the copy of b there is lost. */
        ar[((u32)~((u32)0xdu)) & 7u] = ((i32)v2);
        break;
    case -3:
        /* k0 stores one byte at its c - 4, here 0x95ab699d - 4, so offset 0x99 of buf. */
        b = (i32)k0(((u32)((u32)((u32)v5) + (u32)v2)), ((u32)0x4ee9d00au), ((u32)0x95ab699du), buf);
        MIX32(h_, c);
        break;
    case -2:
        /* The old a must be mixed here, since case -1 replaces it right after. */
        MIX32(h_, a);
    case -1:
        /* The first argument is 256 + 100 = 356. h3 may write to buf before the seven bytes from
           offset 5 are copied; control then goes on to the default. */
        a = (u32)h3(((u32)((u32)((u32)0x100u) + (u32)0x64ull)), (c ^ ((i32)v2)), buf);
        { u32 s_ = (u32)((u32)0x5u) % 200u, d_ = (u32)((u32)0x78ec7569u) % 200u; for (u32 c82 = 0; c82 < 7u; c82++) buf[d_ + c82] = buf[s_ + c82]; }
    default:
        /* Keeps the low 16 bits of a without their sign, so v0 may now be up to 65535. After case
           -1 a is the hash from h3. */
        v0 = ((u32)(i32)((u32)(u16)a));
    }
    /* The complement of 0 or 1 gives -1 or -2: -2 for b of 0x10000 and above, -1 below. */
    ar[((u32)((u32)((u32)b) - (u32)((u32)0xef5777ffu))) & 7u] = ((i32)~((i32)(!(b < ((i32)0x10000u)))));
    { u32 q83 = 0; while (((!(((i32)0xffu) < ((i32)0x0u))) && (((u32)v4) > ((u32)0xa613c8c4u))) && q83 < 12u) { q83++;
        /* v4 and v0 aren't changed in this loop, so it runs twelve times or not at all, with the
           same branch on each pass. */
        if ((((i32)v0) <= ((i32)0xfffffffeu))) {
            for (i16 q84 = 0; q84 < 4; q84++) {
                /* Four stores to the same unaligned offset, v3 - 1 modulo 255, so the last one
                   stays: v3 | 3. */
                L16(buf + UB16(((u32)((u32)v3 + (u32)0xffffffffull)))) = (u16)(v3 | ((u32)q84));
            }
            /* From here a is a constant, which also feeds the comparison of a with b in the next
               loop. */
            a = ((u32)0x4957a4d9u);
            MIX32(h_, v0);
        } else {
            for (i32 q85 = 0; q85 < (i32)(a & 7u); q85++) {
                c = ((i32)MULHU(((u32)W32(buf + B32(v2))), ((u32)((u32)((u32)0x9141777au) + (u32)v0))));
                ((struct prec *)(buf + UREC(((v4 == ((i32)0x5u)) ? ((u32)q85) : v2))))->b = ((u32)((u32)((u32)0x7ffffffeu) - (u32)v3));
            }
            v2 = (u32)ar[((u32)v5) & 7u];
        }
    } }
    { u32 q86 = 0; while (((((i32)v2) > ((i32)0x16u)) || (a != ((u32)b))) && q86 < 12u) { q86++;
        if ((((i32)((u32)((i32)v0) + (u32)0x64ull)) > ((i32)((i32)0x87dafe2cu)))) {
            /* For b up to 10 c takes v5, as the divisor is larger in size than any v5 here;
               otherwise the shift count is 0 and c takes v0. */
            c = ((!(((u32)0xau) < ((u32)b))) ? ((i32)SMOD32(v5, ((i32)0x80000001u))) : ((i32)(((i32)v0) >> (((u32)0xffff8000u) & 31u))));
            ((struct prec *)(buf + UREC(((u32)((u32)v2 + (u32)((u32)0x12345678u))))))->d = ((u32)UDIV32(v2, ((u32)v4)));
            for (i32 q87 = 6; q87 > 0; q87--) {
                /* v3 and a stay the same, so the six passes repeat one value. The division into
                   the record just before uses the old v4 on the first outer pass and this one
                   later. */
                v4 = (((i32)~((i32)v3)) ^ ((i32)MULHU(a, a)));
            }
        } else if (((v2 >= ((u32)b)) || (((i32)0x0u) >= ((i32)0x1eu)))) {
            if (((((u32)0xa7636674u) > ((u32)0x47297ddau)) || (((i32)v2) < ((i32)0x3u)))) {
                if (((v4 != v4) && (((u32)0x9e3779b9u) < v3))) {
                    b = ((i32)(((u32)v5 << 21) | ((u32)v5 >> 11)));
                } else {
                    ar[((u32)(i16)W16(buf + B16(((u32)0x24u)))) & 7u] = ((i32)((u32)((i32)(((i32)a) >> (v0 & 31u))) + (u32)0x64ull));
                    b = (i32)ar[((u32)v5) & 7u];
                }
                b = ((i32)MULHU((v3 | ((u32)0x14u)), ((u32)((u32)v3 << 0))));
                buf[B8(((u32)(b < v4)))] = (u8)((u32)0x9u);
            }
        } else {
            for (i32 q88 = 6; q88 > 0; q88--) {
                ((struct prec *)(buf + UREC(((u32)q88))))->e = ((u32)((i16)a));
                b = ((i32)((v5 > ((i32)0xf512126bu)) && (((i32)0x12u) != ((i32)0xdeadbeefu))));
            }
        }
        ((struct prec *)(buf + UREC(((u32)0xffffu))))->e = ((u32)(0 - (u32)((u32)0x1au)));
    } }
    /* The hash takes the scalars first and then the eight array entries, so both the slot and the
       value of a store count. */
    MIX32(h_, a);
    MIX32(h_, b);
    MIX32(h_, c);
    MIX32(h_, v0);
    MIX32(h_, v1);
    MIX32(h_, v2);
    MIX32(h_, v3);
    MIX32(h_, v4);
    MIX32(h_, v5);
    for (u32 z_ = 0; z_ < 8u; z_++) MIX32(h_, ar[z_]);
    return (u32)h_;
}

/* Fixes most values from b and c, then calls k1 or not, and finally h0. b ends as h0's result and
   a as v1 or as k1's hash, so the parameters count through v0, v1 and the array. */
u32 k6(u32 a, i32 b, i32 c, u8 *buf) {
    u32 h_ = 0x811c9dc5u;
    u32 v0 = ((u32)c);
    /* b shifted left by the low five bits of c, combined by or with b rotated left by 20. b = 1
       and c = 4 give 16 | 0x100000 = 0x100010. */
    i32 v1 = (((i32)((u32)b << (v0 & 31u))) | ((i32)(((u32)b << 20) | ((u32)b >> 12))));
    u32 v2 = ((u32)((u32)((u32)0x1u) + (u32)0x64ull));
    i32 ar[8] = { c, ((i32)v2), v1, ((i32)0xa54d0aa3u), b, ((i32)v2), c, ((i32)0x55555555u) };
    for (i16 q89 = 0; q89 != 24; q89 += 3) {
        /* c modulo 0xffffffff is c, or 0 for c = -1. None of the values changes in the loop, so
           the eight passes, q89 from 0 to 21 in steps of 3, make the same store. */
        L32(buf + UB32(((u32)UMOD32(((u32)c), ((u32)0xffffffffu))))) = (((((u32)0xffffffffu) > ((u32)v1)) && (((u32)0x7fu) > a)) ? ((u32)v1) : ((u32)0xffu));
    }
    for (u8 q90 = 2; q90 > 0; q90--) {
        /* The first pass sets ar[2] from the incoming b. b is then 2, so the second pass computes
           the high word of 101 * 2, which is 0, for ar[1]. */
        ar[((u32)q90) & 7u] = ((i32)((u32)MULHS(v2, ((u32)b))));
        a = ((u32)v1);
        /* Must follow the use of b above. After the loop b is 1 and a is v1. */
        b = ((i32)(i8)((i32)q90));
    }
    /* b is 1 by now, so the first test decides, and it amounts to v1 > 7 as unsigned. */
    if (((a > ((u32)0x7u)) || (((u32)b) >= ((u32)0x19u)))) {
        /* a equals v1, so the remainder is 0 and ar[0] becomes 0 or -1, the sign of c shifted left
           by the low five bits of a. */
        ar[((u32)UMOD32(a, ((u32)v1))) & 7u] = ((i32)(((i32)((u32)c << (a & 31u))) >> 31));
        /* The array store above must come first, as it reads a before k1's hash replaces it. */
        a = (u32)k1(c, v1, ((u32)(0 - (u32)((u32)v1))), buf);
    } else {
        if ((!(((u32)v1) <= ((u32)v1)))) {
            W32(buf + B32(((u32)((u32)v0 + (u32)v0)))) = ((u32)((u32)a + (u32)0xfffffffcull));
        } else if (((((u32)c) == ((u32)0x5u)) || (((i32)a) == ((i32)0x0u)))) {
            /* 38 - 1 = 37 replaces the copy of c in v0. Reached for c = 5 or a = 0, in the branch
               where v1 is at most 7. */
            v0 = ((u32)((u32)((u32)0x26u) + (u32)0xffffffffull));
        }
    }
    /* For this a, 0xfffffff2, h0 reads ar[2] of its own array, which is 0, so it takes its case 3.
       On the way it clears the word at offset 203 of buf, as 0xffff8000 % 253 is 203. */
    b = (i32)h0(((u32)~((u32)0xdu)), ((i32)L32(buf + UB32(((u32)0x8806e371u)))), buf);
    MIX32(h_, a);
    MIX32(h_, b);
    MIX32(h_, c);
    MIX32(h_, v0);
    MIX32(h_, v1);
    MIX32(h_, v2);
    for (u32 z_ = 0; z_ < 8u; z_++) MIX32(h_, ar[z_]);
    return (u32)h_;
}

/* Replaces b from its array before the first use, so the incoming b doesn't count. The loop over
   the low three bits of v1 then picks a branch on each pass by b, c and v0. */
u32 k7(i32 a, i32 b, i32 c, u8 *buf) {
    u32 h_ = 0x811c9dc5u;
    u32 v0 = ((u32)c);
    u32 v1 = ((u32)a);
    /* c divided by itself: 1, or 0 for c = 0, where SDIV32 returns the dividend. */
    i32 v2 = ((i32)(u16)((i32)SDIV32(c, ((i32)v0))));
    u32 ar[8] = { ((u32)v2), v1, ((u32)0xfffffff0u), v0, ((u32)a), ((u32)0x13a85fc8u), v1, ((u32)c) };
    /* The index is the low three bits of c: c = 2 gives b = -16, and c = 5 gives b = 0x13a85fc8. */
    b = (i32)ar[((u32)((i32)v0)) & 7u];
    /* Stores -(b + 100) at the slot (a + c) & 7. It must follow the load above, which may read the
       same slot. */
    ar[((u32)((u32)v1 + (u32)v0)) & 7u] = ((u32)(0 - (u32)((u32)((u32)((u32)b) + (u32)0x64ull))));
    /* At most seven passes; v1 holds a, so a multiple of 8 skips the loop. */
    for (i32 q91 = 0; q91 < (i32)(v1 & 7u); q91++) {
        if (((((u32)b) & v0) > ((u32)((u32)((u32)0xdfe74d4bu) - (u32)((u32)v2))))) {
            if ((((i32)(0 - (u32)b)) == ((i32)(c >> (((u32)a) & 31u))))) {
                buf[B8(((u32)b))] = (u8)((u32)(((u32)((u32)b) << 26) | ((u32)((u32)b) >> 6)));
            }
            L32(buf + UB32((((((i32)0xffff7fffu) == q91) && (((i32)0xaaaaaaaau) < ((i32)0x3d6abdfeu))) ? ((u32)a) : ((u32)a)))) = ((u32)MULHS(((u32)a), ((u32)c)));
            for (i32 q92 = 9; q92 > 0; q92--) {
                /* On the first pass this is the low byte of v0 with its sign. v0 is then loaded
                   from buf, so the eight later passes store a byte of that halfword. */
                ar[(((u32)b) | ((u32)a)) & 7u] = ((u32)(i8)((u32)v0));
                L16(buf + UB16(v1)) = (u16)v1;
                v0 = ((u32)(i16)W16(buf + B16(((u32)q91))));
            }
        } else if ((b != c)) {
            for (i32 q93 = 0; q93 < 4; q93++) {
                /* Mixes 0, 1, 2 and 3, which makes the number of outer passes through this branch
                   count in the hash. */
                MIX32(h_, q93);
            }
        } else if (((!(((i32)v0) < ((i32)0x12u))) && (((i32)0x835edb01u) < ((i32)0x1bu)))) {
            a = ((i32)((u32)((i32)v0) << 7));
            /* 0x13 & 0x11 isn't 0, so the outer loop ends here, after a has taken v0 * 128. */
            if ((((u32)0x13u) & ((u32)0x11u))) break;
        } else if (((q91 <= b) || (((u32)c) != ((u32)0x12a74a5u)))) {
            /* a becomes -1 and v0 takes b, so the tests on v0 see the new value on the next outer
               pass. */
            a = ((i32)0xffffffffu);
            { u32 q94 = 0; do {
                v0 = ((u32)b);
            } while ((((u32)q91) >= ((u32)v2)) && ++q94 < 9u); }
        } else if ((((u32)b) <= ((u32)b))) {
            for (u8 q95 = 0; q95 < 9; q95++) {
                b = (i32)ar[((u32)0x7u) & 7u];
            }
            if (((((u32)0x12345678u) != ((u32)a)) && (v2 < ((i32)v0)))) {
                ar[((u32)W32(buf + B32(((u32)0x13u)))) & 7u] = ((u32)((u32)((u32)((u32)((u32)a) - (u32)((u32)v2))) << (v1 & 31u)));
            } else if ((b < ((i32)0xfffffff0u))) {
                a = (i32)k1(((i32)((u32)b << (((u32)v2) & 31u))), ((i32)(0 - (u32)((i32)0xbe8cbb73u))), ((u32)(((u32)v1 << 30) | ((u32)v1 >> 2))), buf);
            } else {
                if ((((i32)((u32)((i32)0x23u) * (u32)((i32)0x12345678u))) & ((i32)0xcu))) {
                    v1 = ((u32)((u32)((u32)0x80u) + (u32)0xffffffffull));
                    v0 = ((u32)((i16)q91));
                    if ((!(q91 >= ((i32)0x8000u)))) {
                        if ((((u32)buf[B8(((u32)0x7fffffffu))]) < (((u32)0x1u) | ((u32)a)))) {
                            v1 = (u32)ar[((u32)((u32)((u32)b) + (u32)((u32)b))) & 7u];
                            L32(buf + UB32(((u32)MULHU(((u32)a), ((u32)0xffffffffu))))) = ((u32)MULHU(v0, ((u32)q91)));
                        } else {
                            b = ((q91 == b) ? ((i32)((u32)((i32)0x18u) - (u32)((i32)v1))) : b);
                        }
                        MIX32(h_, v2);
                        W32(buf + B32(((u32)(i16)W16(buf + B16(((u32)0x14cd5e7eu)))))) = ((u32)(((u32)0x8000u) >> (v1 & 31u)));
                    }
                } else if (((((u32)0xffffffffu) > ((u32)0xdeadbeefu)) || (q91 > v2))) {
                    if ((((u32)((u32)((u32)c) + (u32)0x64ull)) > ((u32)0x0u))) {
                        v0 = ((u32)~(((u32)q91) & ((u32)0xffff8000u)));
                    } else {
                        L16(buf + UB16(((u32)q91))) = (u16)((u32)((((u32)0x24u) < ((u32)0x287c1cbu)) || (((i32)v1) > ((i32)0xffff7fffu))));
                        W16(buf + B16(((u32)(v0 >> 31)))) = (u16)((!(v1 < ((u32)0x17u))) ? ((u32)b) : ((u32)a));
                    }
                    if ((!(v2 < ((i32)0x12345678u)))) break;
                }
            }
        } else {
            { u32 q96 = 0; do {
                buf[B8(((u32)(((u32)((u32)a) << 9) | ((u32)((u32)a) >> 23))))] = (u8)((u32)(((u32)0xfe85b7dbu) >> 24));
                if ((((i32)((u32)((i32)0xffff8000u) + (u32)0xffffffffull)) <= ((i32)0x0u))) {
                    ((struct prec *)(buf + UREC(((u32)(v1 >> 31)))))->b = ((u32)(((u32)((u32)q91) << 1) | ((u32)((u32)q91) >> 31)));
                }
                v1 = ((u32)((u32)((u32)~((u32)0x1u)) - (u32)(((u32)0xfffffffeu) | v1)));
            } while ((!(((u32)0x2b969742u) & ((u32)0x80000000u))) && ++q96 < 9u); }
        }
    }
    v1 = v1;
    /* a, b and v0 may have changed in the loop, and the array entries follow the scalars. */
    MIX32(h_, a);
    MIX32(h_, b);
    MIX32(h_, c);
    MIX32(h_, v0);
    MIX32(h_, v1);
    MIX32(h_, v2);
    for (u32 z_ = 0; z_ < 8u; z_++) MIX32(h_, ar[z_]);
    return (u32)h_;
}


/* The harness's entry: every kernel in turn on the inputs, over the globals' bytes, their results
   mixed. The harness passes words under o32 and doublewords under n32; the kernels take words. */
#if defined(_ABIN32) && _MIPS_SIM == _ABIN32
typedef u64 arg;
#else
/* The type of the entry's parameters follows the ABI's register width; each kernel call narrows
   them to 32 bits again, so only the low words count. */
typedef u32 arg;
#endif
/* 512 bytes, while the offset macros and copies stay within the first 256. As a static object it
   begins as zeros until something is stored in it. */
struct globals { u8 b[512]; };
struct globals G;
/* d only seeds the hash; a, b and c go unchanged to each kernel. The kernels share G.b, so the
   stores of one are input to the next, and to a later call of this function. */
u32 test_entry(arg a, arg b, arg c, arg d) {
    u32 h_ = (u32)d;
    /* k3 runs first and sees the buffer as the caller left it. Changing the order of these lines
       would change both the contents of G.b seen by each kernel and the order of mixing. */
    MIX32(h_, k3((i32)a, (i32)b, (i32)c, G.b));
    MIX32(h_, k0((u32)a, (u32)b, (u32)c, G.b));
    MIX32(h_, k1((i32)a, (i32)b, (u32)c, G.b));
    MIX32(h_, k2((u32)a, (i32)b, (i32)c, G.b));
    MIX32(h_, k4((u32)a, (i32)b, (i32)c, G.b));
    MIX32(h_, k5((u32)a, (i32)b, (i32)c, G.b));
    MIX32(h_, k6((u32)a, (i32)b, (i32)c, G.b));
    MIX32(h_, k7((i32)a, (i32)b, (i32)c, G.b));
    return h_;
}
