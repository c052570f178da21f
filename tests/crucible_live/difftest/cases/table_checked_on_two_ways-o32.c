/* A random program whose function h0 (o32 -O2) checks a switch's index on two ways, against the
   same bound but of indexes computed apart, and takes the check where they meet: the bound was
   lost, the switch read on into the next switch's words, and their targets, reached with another
   address in that switch's base register, made the translation of the function refuse it. */
typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;
/* The byte array comes first and the words start at offset 64. Byte indexes are cut with & 63u and
   word indexes with & 15u, and those masks alone keep a computed index inside its array, since the
   arithmetic before them can give any 32-bit value. */
struct globals { unsigned char b[64]; u32 w[16]; };
struct globals G = {{43, 217, 82, 241, 214, 63, 29, 230, 193, 84, 70, 155, 144, 4, 185, 84, 69, 16, 164, 12, 62, 207, 223, 143, 252, 171, 210, 201, 251, 216, 210, 68, 11, 195, 108, 155, 7, 6, 148, 58, 147, 222, 190, 182, 197, 16, 195, 103, 205, 193, 103, 160, 164, 151, 140, 172, 247, 165, 78, 153, 232, 190, 252, 149}, {0xd6e8dfb2u, 0x8fad8703u, 0xddc7109fu, 0x649215fu, 0x9b6b4068u, 0x4903780eu, 0x83cd045au, 0xff9ef129u, 0xa7eb9aadu, 0x8876f597u, 0x86c02ff3u, 0x816aa680u, 0xf7d195f6u, 0xc0601511u, 0xa6c1058fu, 0x4cce47e2u}};
/* Packing lowers the alignment to 1, so the compiler may not assume a word boundary. On MIPS an
   ordinary word load from such an address traps, so the access has to be made with the partial
   load and store instructions instead. */
struct __attribute__((packed)) unaligned { u32 v; };
/* Callers pass an offset masked with & 56u, so it is a multiple of 8 from 0 to 56. The added 1
   makes the address miss a word boundary: offset 0 reads bytes 1 to 4 and offset 56 reads bytes 57
   to 60, which still lies inside the 64 bytes. */
static inline u32 load_unaligned(u32 at) { return ((struct unaligned*)(G.b + at + 1))->v; }
/* The store has the same range as the load, bytes 1 to 60, so byte 0 and the words behind the
   array are out of its reach as long as the offset was masked with & 56u. */
static inline void store_unaligned(u32 at, u32 v) { ((struct unaligned*)(G.b + at + 1))->v = v; }
/* The result is four table bytes picked by the final x, but the call also rewrites one word of
   G.w, so a later call can see other data than an earlier one. Keeping the function out of line
   leaves its switches in a body of their own instead of being merged into the callers. */
__attribute__((noinline)) u32 h0(u32 x, u32 y) {
    /* x & x is just x, so this is x shifted right by the low five bits of x & y. With x = 0x100
       and y = 3 the shift is 0 and v0 stays 0x100. */
    u32 v0 = ((x & x) >> ((y & x) & 31u));
    u32 v1 = v0;
    u32 v2 = v1;
    v2 -= y;
    /* The remainder is 0 for an odd v0 and v0 itself for an even one. So v2 becomes v0 + 1 when v0
       is odd (5 gives 6) and (v0 + 1) squared when it is even (4 gives 25), wrapping at 32 bits.
       Either way v2 has the opposite parity of v0. */
    v2 = ((~v0) * (~(v0 % (v0 | 1u))));
    /* Only v1, x and one word change over the nine passes. As v0 and v2 differ in parity, the word
       stored below is never the one read for the shift, so the value xored into v1 is the same on
       each pass. The | 1u on the divisors rules out a division by zero. */
    for (u32 i6 = 0; i6 < 9u; i6++) {
        v1 ^= ((0xc99b49b5u << ((u32)G.w[v0 & 15u] & 31u)) ^ (y % (v2 | 1u)));
        /* The remainder of 19 is at most 19, so the cast to 16 bits loses nothing and the word
           ends up between 0 and 19. */
        G.w[v2 & 15u] = (u32)((u32)(unsigned short)((19u % (v1 | 1u))));
        v1 += (u32)(unsigned short)(((v1 * x) + x));
        /* The passes add 0 + 1 + ... + 8, so x leaves the loop 36 higher than it came in, and the
           switch below picks its byte with that new x. */
        x += i6;
    }
    /* The low five bits of the complemented constant are 0x1d, so bit 1 of the selector is always
       clear. A byte of 217 (0xd9) gives 0x19 = 25 and goes to the default; a byte of 144 (0x90)
       gives 0x10 = 16. */
    switch ((((u32)G.b[x & 63u] & (~0x9f959ba2u))) & 31u) {
    case 10u:
        /* The index is formed on two ways before the remainder is taken: an unaligned word when
           the signed comparison holds, otherwise v0, because 18 > 0x82ab is false. Both then pass
           through % 12u, so the values 0 to 9 have arms and 10 and 11 share the default. */
        switch ((((s32)(y | v1) < (s32)(0xef7c7d14u + v0) ? (u32)load_unaligned(y & 56u) : ((s32)18u > (s32)0x82abu ? x : v0))) % 12u) {
        /* Indexes 0 and 1 have no break: 0 runs its own statement, then that of 1, then that of 2,
           which ends the chain. The order matters, since v0 and v1 changed here feed the
           expression for v2 and the stored word. */
        case 0u:
            v0 -= ((s32)((v0 >> (v2 & 31u)) - (x / (v2 | 1u))) == (s32)((u32)load_unaligned(y & 56u) * (0xea17fd4du & v1)) ? (14u | y) : (u32)(unsigned short)(y));
        case 1u:
            v1 -= ((17u | (v1 - y)) | v2);
        case 2u:
            v2 ^= (((v0 << (v2 & 31u)) % ((v2 | v2) | 1u)) - (u32)load_unaligned((y << (v2 & 31u)) & 56u));
            G.w[y & 15u] = (u32)(v1);
            break;
        case 3u:
            for (u32 i24 = 0; i24 < 1u; i24++) {
                v0 -= (13u & (u32)((s32)(u32)load_unaligned(v2 & 56u) >> ((v1 / (x | 1u)) & 31u)));
                v2 = (~((v2 & y) << ((v1 & x) & 31u)));
                v0 += v0;
                v0 += i24;
            }
            for (u32 i30 = 0; i30 < 9u; i30++) {
                v0 = (((u32)G.b[x & 63u] / ((u32)((s32)x >> (17u & 31u)) | 1u)) & ((0x6a1u + v0) + (u32)(unsigned short)(v1)));
                /* Both lookups are masked, so the word read first, which can hold any value, is
                   still cut to 0..15 before it serves as an index. The inner mask alone would not
                   be enough. */
                v0 += (u32)G.w[(u32)G.w[(~v1) & 15u] & 15u];
                v1 ^= (u32)load_unaligned((u32)G.w[(v1 > x ? v0 : x) & 15u] & 56u);
                v2 += i30;
            }
            break;
        case 4u:
            x -= v1;
            v1 -= (u32)G.w[((~v1) - (u32)((s32)v1 >> (v2 & 31u))) & 15u];
            break;
        case 5u:
            if (v2) {
                x = (u32)((s32)v2 >> (v2 & 31u));
            }
            break;
        case 6u:
            if (((u32)G.w[y & 15u] % ((u32)G.b[y & 63u] | 1u))) {
                v0 -= v0;
                v2 = (v1 / (((0u <= 0xcf33u ? x : 0xcf33u) & (u32)G.b[v1 & 63u]) | 1u));
            }
            /* The inner offset is constant: 0x74 & 56 is 48, so bytes 49 to 52 are read. Their
               value, masked again, gives the offset of the second load, and its remainder by 16
               picks the arm. */
            switch (((u32)load_unaligned((u32)load_unaligned(0xe6c3e374u & 56u) & 56u)) % 16u) {
            case 5u:
                v2 -= (u32)((s32)v0 >> ((u32)G.b[(u32)G.b[y & 63u] & 63u] & 31u));
                v1 -= (u32)G.b[((v2 % (x | 1u)) << ((u32)G.w[0xae6259f6u & 15u] & 31u)) & 63u];
                break;
            case 7u:
                v2 = (((~v1) / ((v2 | 0xe64931bcu) | 1u)) << (((u32)((s32)v0 >> (0x5a66u & 31u)) | (u32)G.w[x & 15u]) & 31u));
                v2 += (~(u32)load_unaligned((v2 | v0) & 56u));
                break;
            case 9u:
                v2 += (u32)load_unaligned((u32)G.w[v1 & 15u] & 56u);
                v1 -= (((u32)((s32)y >> (0x42eeeb6u & 31u)) | (10u - v2)) * ((u32)((s32)v1 >> (y & 31u)) % ((y >> (y & 31u)) | 1u)));
                break;
            /* This arm runs on through 12, 13 and 14: y is replaced first, then v0 and v1 are
               renewed, y is lowered, and only then is v1 mixed. Entering at a later label skips
               the earlier steps, so the arms cannot be reordered freely. */
            case 10u:
                y = (u32)G.b[0u & 63u];
            case 12u:
                v0 -= (~x);
                v1 = (u32)G.w[0xe1a46b5eu & 15u];
            case 13u:
                y -= ((v2 * (~0xdad1u)) == x ? v1 : x);
            case 14u:
                v1 ^= (((v2 / (v0 | 1u)) + (u32)((s32)y >> (v1 & 31u))) + 0xf32bu);
                break;
            default:
                v1 ^= ((s32)(u32)(unsigned short)((0xdcc8c192u / (x | 1u))) <= (s32)(u32)((s32)(14u & y) >> ((~v1) & 31u)) ? (u32)(unsigned short)((u32)((s32)0xc543u >> (v0 & 31u))) : (u32)((s32)x >> (x & 31u)));
            }
            break;
        case 7u:
            v2 ^= (u32)G.w[(x | y) & 15u];
            break;
        case 8u:
            /* The shift can only be 0, 1, 16 or 17, as v0 is masked with 17. The shifted value has
               16 bits, so a shift of 16 or 17 leaves 0 and selects arm 0; otherwise the remainder
               by 12 decides, with 4 and 5 going to the default. */
            switch (((u32)((s32)(u32)(unsigned short)(v1) >> ((v0 & 17u) & 31u))) % 12u) {
            case 0u:
                v2 -= ((s32)(v2 | (v0 >> (v1 & 31u))) <= (s32)(u32)load_unaligned(0x4c36u & 56u) ? ((v2 - y) & (v0 % (v1 | 1u))) : ((x - x) << ((v2 / (v1 | 1u)) & 31u)));
                x ^= (u32)((s32)((~v0) < (u32)G.w[v0 & 15u] ? (x << (v2 & 31u)) : (u32)G.w[v0 & 15u]) >> ((u32)(unsigned short)(((s32)0x5b5bu <= (s32)0x3690f7c1u ? 0x20d8c408u : v0)) & 31u));
                break;
            case 1u:
                /* 5 * 20 | 1 is 101 and 7 / 101 is 0, so the offset is fixed at 0 and x is lowered
                   by the word in bytes 1 to 4. */
                x -= (u32)load_unaligned((7u / ((5u * 20u) | 1u)) & 56u);
                break;
            case 2u:
                v1 -= v0;
                break;
            case 3u:
                v2 -= (((u32)G.b[y & 63u] | (u32)(unsigned short)(v1)) * 0x7923u);
                break;
            case 6u:
                y = ((u32)load_unaligned(((s32)v1 != (s32)20u ? y : v0) & 56u) - ((y - v2) ^ (y - 0x3dfeu)));
                /* The two complements cancel and 0x469f & 31 is 31, so 5 << 31 keeps only its
                   lowest set bit. The amount added is 0x80000000, which flips the top bit of y and
                   nothing else. */
                y += (~(~(5u << (0x469fu & 31u))));
                break;
            case 7u:
                y = (u32)((s32)(v1 % ((v0 + 0xb2aeu) | 1u)) >> (((u32)((s32)y >> (v2 & 31u)) << (v0 & 31u)) & 31u));
                break;
            case 8u:
                x ^= ((u32)load_unaligned(v2 & 56u) - (u32)G.w[(u32)load_unaligned(0x996au & 56u) & 15u]);
                v1 -= v2;
                break;
            case 9u:
                x = ((s32)((y - 0x526bfb81u) + (u32)load_unaligned(v2 & 56u)) == (s32)v0 ? (u32)G.w[(x % (0x2cafb53u | 1u)) & 15u] : (u32)G.b[((s32)y != (s32)v1 ? y : v0) & 63u]);
                break;
            case 10u:
                v0 += (u32)((s32)y >> ((u32)load_unaligned((y + 14u) & 56u) & 31u));
                x += (~(u32)((s32)(v0 - x) >> ((~v2) & 31u)));
                break;
            case 11u:
                x ^= (20u + v1);
                y ^= (v2 < v0 ? (y + v0) : v0);
                break;
            default:
                y += (u32)((s32)0xa36eu >> (((~x) | (u32)G.w[x & 15u]) & 31u));
            }
            break;
        case 9u:
            y -= ((u32)G.w[(v0 >> (y & 31u)) & 15u] % (((s32)v0 > (s32)v2 ? (~v2) : (u32)((s32)0x317ca66du >> (y & 31u))) | 1u));
            break;
        default:
            for (u32 i126 = 0; i126 < 7u; i126++) {
                /* With the complements cancelled this is v1 += v1 * x, so each of the seven passes
                   multiplies v1 by x + 1, modulo 2 to the 32. The counter adds 21 to v2 in all. */
                v1 += (~(~(v1 * x)));
                v2 += i126;
            }
        }
        /* This line is reached from each arm of the inner switch, whose breaks leave only that
           switch. It reduces to v2 & v1. */
        v0 = (~(~(v2 & v1)));
        break;
    case 11u:
        if (((0x3673e2b8u & v0) ^ (u32)((s32)x >> (v2 & 31u)))) {
            /* ~15 & 31 is 16, and a byte shifted right by 16 is 0, so the target is always G.b[0],
               whatever v1 holds. */
            G.b[(u32)((s32)(u32)G.b[v1 & 63u] >> ((~15u) & 31u)) & 63u] = (unsigned char)(16u);
            if (0x7864b860u) {
                /* The constant shift is 0x43d4 >> 13 = 2. The left side of the comparison has been
                   or-ed with at least 6, so it cannot be below 2, and v2 goes up by 2. */
                v2 += (((u32)((s32)x >> (v2 & 31u)) | (y > 6u ? y : 6u)) < (0x43d4u >> (0x9a1bae2du & 31u)) ? (u32)((s32)(u32)(unsigned short)(x) >> ((u32)(unsigned short)(y) & 31u)) : (0x43d4u >> (0x9a1bae2du & 31u)));
            } else {
                y = ((u32)((s32)(u32)load_unaligned(v1 & 56u) >> (v1 & 31u)) <= ((x + x) < x ? (u32)G.b[y & 63u] : x) ? (u32)((s32)(~v0) >> ((y * v2) & 31u)) : ((x + x) < x ? (u32)G.b[y & 63u] : x));
            }
        }
        x += (u32)((s32)((v1 ^ v1) >> (v1 & 31u)) >> ((u32)(unsigned short)((x * x)) & 31u));
        break;
    case 13u:
        for (u32 i145 = 0; i145 < 8u; i145++) {
            /* The selector is worked out anew on each of the eight passes, because v0 is changed
               both in some arms and after the switch. Remainders 0, 1, 2 and 14 take the default,
               which clears v2 and with it what earlier passes gathered there. */
            switch ((v0) % 15u) {
            case 3u:
                v2 -= 0xb89cu;
                break;
            case 4u:
                y -= (u32)G.b[(y & v1) & 63u];
                y += (y | ((u32)G.b[v1 & 63u] - x));
                break;
            case 5u:
                v1 = (u32)G.b[((8u % (x | 1u)) + (v2 * v0)) & 63u];
                v1 -= (u32)(unsigned short)(((s32)20u != (s32)(v2 | v1) ? (u32)((s32)y >> (v1 & 31u)) : (u32)load_unaligned(x & 56u)));
                break;
            case 6u:
                v0 = (~v0);
                x ^= (u32)G.b[v1 & 63u];
                break;
            case 7u:
                v1 += 0xa9f3u;
                break;
            case 8u:
                y -= (y | (u32)load_unaligned((5u < 0x316eu ? v2 : 0x316eu) & 56u));
                v0 = v0;
                break;
            case 9u:
                v0 += ((u32)((s32)(x / (v0 | 1u)) >> (v1 & 31u)) % (v1 | 1u));
                y = (~v2);
                break;
            /* Arm 10 continues into 11 and 12, and 11 into 12. The x lowered here is therefore the
               one compared and shifted by in the next two steps, and the v1 set here picks the
               offset of the load in arm 11. */
            case 10u:
                x -= ((u32)G.b[(~v0) & 63u] & y);
                v1 -= ((x - (~0xd9fu)) | (u32)((s32)(v1 >> (v1 & 31u)) >> (0x89c020c0u & 31u)));
            case 11u:
                x -= ((s32)(~(~x)) < (s32)((x * 0xc9b0fd8du) >> ((u32)load_unaligned(v1 & 56u) & 31u)) ? 0xe2750dccu : y);
            case 12u:
                v1 ^= ((u32)load_unaligned((u32)G.b[v2 & 63u] & 56u) - ((v1 % (6u | 1u)) * v1));
                /* ~0xff9f & 31 is 0, so the last term is plain ~v0. Subtracting it is the same as
                   adding v0 + 1. */
                v1 -= (((s32)(u32)((s32)v1 >> (x & 31u)) == (s32)(0x7732u - 0x3602d77du) ? x : (~0xf2ec7668u)) - (u32)((s32)(~v0) >> ((~0xff9fu) & 31u)));
                break;
            case 13u:
                v0 += (u32)((s32)(u32)(unsigned short)((v0 - v0)) >> ((u32)G.b[v0 & 63u] & 31u));
                break;
            default:
                v2 ^= v2;
            }
            /* The low six bits of the constant are 44, so the second index is the first byte xor
               44, cut to 0..63. With v0 = 0 and the starting table, byte 43 leads to index 7,
               which holds 230, and v0 becomes 230 before the next line lowers it. */
            v0 ^= (u32)G.b[((u32)G.b[v0 & 63u] ^ (u32)(unsigned short)(0x8c81f2cu)) & 63u];
            v0 -= ((u32)G.w[(~v1) & 15u] + (~(0xfe64a69bu != v1 ? 0xd46bu : v1)));
            v2 += i145;
        }
        v2 = (u32)(unsigned short)((v2 % ((~y) | 1u)));
        break;
    case 14u:
        v2 += v0;
    /* Clearing x fixes the result: the return line then reads at offset 0, bytes 1 to 4, whatever
       x was on entry. */
    case 16u:
        v2 = 3u;
        x -= x;
        break;
    case 18u:
        y = (u32)load_unaligned((~(0xaceff0f8u | v1)) & 56u);
        break;
    case 19u:
        v2 ^= ((s32)((u32)G.b[y & 63u] % ((y > v0 ? v2 : v0) | 1u)) != (s32)(~(v1 >> (v2 & 31u))) ? y : x);
        break;
    default:
        v2 -= (u32)G.w[((u32)G.w[x & 15u] ^ (~v2)) & 15u];
    }
    /* The shift by 4 followed by & 56 keeps only the two lowest bits of x, so the offset is 0, 16,
       32 or 48. For x = 3 it is 48 and bytes 49 to 52 are returned. */
    return (u32)load_unaligned((x << (4u & 31u)) & 56u); }
/* h1 changes the byte table and then calls h0, which reads the same table, so the order of stores
   and calls decides the result. v0 keeps the x of entry while x itself is reworked. */
__attribute__((noinline)) u32 h1(u32 x, u32 y) {
    u32 v0 = x;
    G.b[y & 63u] = (unsigned char)((u32)G.w[(3u + v0) & 15u]);
    if ((u32)((s32)h0(x, 0x75486b04u) >> ((u32)load_unaligned(x & 56u) & 31u))) {
        if (v0) {
            /* The call is an argument, so h0 finishes before the four bytes are overwritten; the
               calls in the loop below then read the changed table. */
            store_unaligned(((x - 0x49fdu) >> (y & 31u)) & 56u, (u32)((~h0(x, y))));
            for (u32 i6 = 0; i6 < 2u; i6++) {
                /* Both ways of the conditional give y, so y is the first argument. In the second,
                   y % (y | 1) is 0 for an odd y and y for an even one, or-ed onto word 13. */
                x ^= h0((0x5ea3u > y ? (y & y) : y), ((u32)G.w[0xda16ebfdu & 15u] | (y % (y | 1u))));
                x += v0;
                y += i6;
            }
        } else {
            /* This branch is entered with v0 and x both 0, and x stays 0 through the loop. The
               long conditional is thus 0 as well, and each pass lowers v0 by 6 ^ y: a first y of 6
               leaves v0 at 0. */
            for (u32 i12 = 0; i12 < 3u; i12++) {
                v0 -= ((6u ^ y) - (14u > (0x8ebbu < x ? 0x82f5a48au : x) ? x : (0x8ebbu < x ? 0x82f5a48au : x)));
                y = (((u32)((s32)6u >> (y & 31u)) * (y - x)) >> (h0((u32)((s32)0xd3b1b280u >> (x & 31u)), (y * v0)) & 31u));
                y += i12;
            }
            x -= (u32)G.b[x & 63u];
            if (v0) {
                v0 ^= h0(((u32)load_unaligned(y & 56u) - (u32)(unsigned short)(y)), (u32)((s32)(x + v0) >> ((y << (y & 31u)) & 31u)));
                y += (v0 - (v0 >> ((u32)((s32)0x1d13016du >> (v0 & 31u)) & 31u)));
                x -= (u32)load_unaligned(h0((v0 % (y | 1u)), 0x904762adu) & 56u);
            }
        }
        if (h0((y - x), (19u & 0x5acde98au))) {
            /* The old v0 cancels out of the xor, leaving ~(y & 19). For y = 3 that is 0xfffffffc. */
            v0 ^= (~(v0 ^ (y & 19u)));
        } else {
            /* The low four bits are 8 | 13 = 13, which has no label of its own, so control goes to
               the default arm. */
            switch (((0x8d9d35e8u | 13u)) & 15u) {
            case 0u:
                x = ((u32)((s32)(u32)(unsigned short)(x) >> ((u32)(unsigned short)(x) & 31u)) | h0((u32)G.b[v0 & 63u], (u32)(unsigned short)(y)));
                v0 = (u32)(unsigned short)(((20u - 16u) ^ y));
                break;
            case 1u:
                x += (y ^ v0);
            case 2u:
                y += (u32)load_unaligned(h0((v0 / (0x793e185au | 1u)), (u32)load_unaligned(5u & 56u)) & 56u);
                break;
            case 3u:
                x = y;
                y -= ((((s32)x < (s32)v0 ? v0 : x) | (u32)G.b[x & 63u]) / (((u32)G.b[x & 63u] * (u32)G.w[0xc2d70085u & 15u]) | 1u));
                break;
            case 4u:
                x = (x + ((u32)(unsigned short)(0xf827a884u) % ((x >> (y & 31u)) | 1u)));
                v0 ^= x;
                break;
            case 5u:
                x += (u32)((s32)((s32)(y * v0) == (s32)x ? y : (v0 & v0)) >> ((u32)G.b[(y % (v0 | 1u)) & 63u] & 31u));
                break;
            case 7u:
                x ^= (u32)((s32)(u32)((s32)((s32)y < (s32)0x6f7cu ? y : 0x5e8dcb11u) >> ((y >> (v0 & 31u)) & 31u)) >> ((y * 12u) & 31u));
                break;
            case 8u:
                x = ((s32)(18u >> (h0(y, y) & 31u)) <= (s32)((u32)((s32)v0 >> (v0 & 31u)) & (~v0)) ? (x ^ (v0 ^ x)) : (u32)load_unaligned(0x792u & 56u));
                x = (u32)((s32)((s32)h0(v0, 8u) == (s32)x ? (v0 <= v0 ? y : v0) : (u32)(unsigned short)(x)) >> (((v0 / (y | 1u)) * 0x2c5cae1eu) & 31u));
                break;
            case 9u:
                x += (u32)(unsigned short)((u32)(unsigned short)((y << (y & 31u))));
                break;
            case 10u:
                y ^= y;
                break;
            case 11u:
                y += 0xf1bc3eb9u;
                x ^= (u32)load_unaligned((y | (v0 - v0)) & 56u);
                break;
            default:
                x += ((x << ((y >> (v0 & 31u)) & 31u)) ^ (~15u));
            }
            switch ((y) & 15u) {
            case 5u:
                x -= (u32)G.w[(u32)G.b[(u32)(unsigned short)(y) & 63u] & 15u];
                break;
            case 6u:
                y = y;
                break;
            case 8u:
                /* Adding 0x4260 leaves the low five bits alone, so the shift in the next line is
                   still 8 or 24. Either pushes the low four bits of x out to zero, and y becomes
                   word 0. */
                y += 0x4260u;
                y = (u32)G.w[(u32)(unsigned short)((x << (y & 31u))) & 15u];
                break;
            case 9u:
                x ^= h0((u32)((s32)(u32)(unsigned short)(x) >> ((v0 | 18u) & 31u)), (u32)(unsigned short)((u32)((s32)y >> (x & 31u))));
                break;
            default:
                y += (((u32)((s32)y >> (v0 & 31u)) << ((~v0) & 31u)) ^ 0x6d2c1b0fu);
            }
            y -= (y << (v0 & 31u));
        }
    } else {
        if ((u32)load_unaligned((u32)load_unaligned(v0 & 56u) & 56u)) {
            /* The constants add up to 0x11f19, whose low nibble is 9, so the selector is (y & 15)
               ^ 9. A y ending in 11 takes arm 2, one ending in 10 takes arm 3 and then runs on
               into arm 4. */
            switch ((((0x5f9du + 0xbf7cu) ^ y)) & 15u) {
            case 2u:
                y ^= h0((((s32)x > (s32)x ? y : x) << (h0(x, 0xd32a8b7cu) & 31u)), (u32)load_unaligned((u32)(unsigned short)(x) & 56u));
                x -= (u32)load_unaligned(x & 56u);
                break;
            case 3u:
                x = (u32)((s32)(~h0(v0, 0xae22u)) >> ((u32)((s32)(y & v0) >> ((0xa822u >> (v0 & 31u)) & 31u)) & 31u));
                y += v0;
            case 4u:
                x += ((s32)(u32)load_unaligned((5u << (v0 & 31u)) & 56u) <= (s32)(u32)load_unaligned((u32)G.w[x & 15u] & 56u) ? (u32)G.w[(y ^ 0x21dfu) & 15u] : (~(y >> (x & 31u))));
                break;
            case 5u:
                /* 0x78 - 0x6d is 11, so y becomes the low half of v0 shifted right by 11, a value
                   from 0 to 31. */
                y = (u32)(unsigned short)((u32)((s32)(u32)(unsigned short)(v0) >> ((0xb44e3578u - 0x1f722b6du) & 31u)));
                break;
            case 6u:
                v0 += (u32)G.w[y & 15u];
                x = x;
                break;
            default:
                y -= ((u32)(unsigned short)((u32)(unsigned short)(x)) & ((v0 ^ v0) << ((u32)(unsigned short)(v0) & 31u)));
            }
        }
        /* The first pass uses the incoming y and then sets it to 0. From the second pass on, x is
           therefore xored with word 0 each time, and the test of y further down fails. */
        for (u32 i111 = 0; i111 < 6u; i111++) {
            if (1u) {
                v0 ^= ((y - (0xdd20u >> (0xa0a9u & 31u))) <= (u32)((s32)(u32)load_unaligned(x & 56u) >> ((~x) & 31u)) ? 0x6db4b337u : (u32)((s32)(u32)load_unaligned(x & 56u) >> ((~x) & 31u)));
                x ^= (u32)G.w[y & 15u];
                y -= y;
            } else {
                v0 += (~(~(u32)((s32)y >> (0x2bbf5f52u & 31u))));
            }
            if (y) {
                v0 = (u32)G.w[x & 15u];
                x = (((u32)(unsigned short)(v0) / (v0 | 1u)) & ((x - v0) ^ (u32)((s32)x >> (x & 31u))));
            }
            x += i111;
        }
    }
    x ^= (u32)G.w[x & 15u];
    return h0(x, (y <= x ? v0 : x)); }
/* v0 starts as one table byte, 0 to 255, chosen by a call of h0. Only d is returned, so what
   happens to a, b, c and v0 counts only where it flows into d or into G. */
u32 test_entry(u32 a, u32 b, u32 c, u32 d) {
    u32 v0 = (u32)G.b[h0(a, 0xf04ccbf7u) & 63u];
    /* The shift is 0, so the selector is d - v0 in unsigned arithmetic. It wraps rather than going
       negative: d = 0 with v0 = 1 gives 0xffffffff, whose remainder by 12 is 3, a value handled by
       the default. */
    switch (((d - (u32)((s32)v0 >> (0u & 31u)))) % 12u) {
    case 6u:
        /* Adding the bits of 0x8d05 that a lacks cannot carry, so this equals a | 0x8d05. The arm
           then runs on into 8 with the new a and b. */
        a += ((~a) & 0x8d05u);
        b ^= 0xbcfu;
    case 8u:
        c += (((d + b) / (((s32)d != (s32)a ? a : d) | 1u)) % (((a << (d & 31u)) + (u32)G.b[a & 63u]) | 1u));
        /* v0 fits in eight bits, and the shift of 17 drops those, so the value is 0x364d whatever
           v0 is, and the first branch is taken. */
        if ((u32)((s32)(0x6c9bb6f9u ^ v0) >> (0x9491u & 31u))) {
            if ((u32)G.b[(~0x203e7d70u) & 63u]) {
                v0 ^= b;
                a ^= (u32)load_unaligned((~(u32)(unsigned short)(d)) & 56u);
                b -= (u32)G.w[v0 & 15u];
            }
        } else {
            v0 -= (((u32)load_unaligned(d & 56u) ^ (b / (b | 1u))) > (~b) ? (u32)(unsigned short)(c) : (~b));
            switch ((v0) % 13u) {
            case 2u:
                b = d;
                v0 -= (((a == b ? b : b) ^ (v0 > b ? b : b)) >> ((u32)((s32)(0x86e2u >> (b & 31u)) >> (c & 31u)) & 31u));
                break;
            case 3u:
                b ^= (u32)(unsigned short)(((s32)(c % (c | 1u)) < (s32)(u32)G.b[d & 63u] ? 0x89525ebfu : (u32)(unsigned short)(b)));
                break;
            case 5u:
                v0 -= h0((u32)(unsigned short)(b), (0x750f3b33u << ((u32)((s32)v0 >> (v0 & 31u)) & 31u)));
                break;
            case 6u:
                v0 = (u32)((s32)(u32)((s32)(0xb109u * b) >> ((u32)load_unaligned(b & 56u) & 31u)) >> (((c * d) < (u32)G.b[v0 & 63u] ? (u32)G.w[v0 & 15u] : (u32)G.b[v0 & 63u]) & 31u));
                a -= (((u32)G.b[c & 63u] % ((0x1d08f22u ^ a) | 1u)) & ((0x397cu / (c | 1u)) & c));
                break;
            case 7u:
                v0 ^= (u32)load_unaligned(((a << (d & 31u)) ^ b) & 56u);
                v0 ^= (u32)(unsigned short)(((b > c ? c : c) & (d >> (c & 31u))));
                break;
            case 8u:
                b -= (u32)((s32)(u32)G.b[(v0 << (b & 31u)) & 63u] >> ((~(u32)load_unaligned(v0 & 56u)) & 31u));
                c -= ((s32)c < (s32)h0((u32)(unsigned short)(a), ((s32)0x3915u > (s32)c ? 12u : 15u)) ? (~c) : c);
                break;
            case 9u:
                b ^= 9u;
                break;
            case 11u:
                c -= v0;
                break;
            case 12u:
                b -= ((~(5u | c)) + (~(0x9ed1d5eau >> (a & 31u))));
                v0 = (u32)G.w[(u32)((s32)(0x7218u + 15u) >> (d & 31u)) & 15u];
                break;
            default:
                c ^= d;
            }
            for (u32 i52 = 0; i52 < 9u; i52++) {
                a -= v0;
                d = 0x5e2bu;
                b -= (a >> ((u32)G.b[(~17u) & 63u] & 31u));
                d += i52;
            }
        }
        break;
    case 9u:
        b ^= (u32)(unsigned short)(((u32)((s32)a >> (v0 & 31u)) - (v0 / (b | 1u))));
        b -= (u32)G.b[((a & 0x3c67b9eeu) >> ((u32)load_unaligned(b & 56u) & 31u)) & 63u];
        break;
    default:
        /* Values 0, 1 and 2 have no break and run on down to arm 3, so a selector of 0 goes
           through all four bodies with the values each one leaves behind. */
        switch ((h0((d << (d & 31u)), (v0 % (d | 1u)))) & 15u) {
        case 0u:
            /* The divisor is over half of the 32-bit range, so the quotient is 1 when c is at
               least 0xa48908e7 and 0 otherwise. */
            if ((c / (0xa48908e6u | 1u))) {
                d ^= (u32)((s32)((v0 / (b | 1u)) & (~a)) >> (h0((d | b), (u32)G.b[0x373ea36cu & 63u]) & 31u));
                c ^= (u32)(unsigned short)((~(a >> (c & 31u))));
                b ^= (u32)G.b[h0((0x93d958ceu * c), (8u + d)) & 63u];
            }
            switch ((((s32)(v0 % (d | 1u)) != (s32)v0 ? (u32)G.b[a & 63u] : (u32)(unsigned short)(0x256bu))) & 15u) {
            case 0u:
                b = 18u;
                d -= ((~(b < 11u ? 4u : 11u)) | ((s32)(u32)load_unaligned(d & 56u) <= (s32)c ? (13u - 0x7c8e231au) : (u32)load_unaligned(0x8381e66fu & 56u)));
                break;
            case 1u:
                a += (((c % (b | 1u)) * (u32)G.w[a & 15u]) % (b | 1u));
                break;
            case 3u:
                c ^= ((c & 0xa070e58u) & (u32)load_unaligned(b & 56u));
                break;
            default:
                c -= (u32)((s32)2u >> (a & 31u));
            }
        case 1u:
            store_unaligned((u32)(unsigned short)((u32)G.w[d & 15u]) & 56u, (u32)(h0((0xf5c1857eu * d), (u32)(unsigned short)(b))));
            v0 ^= (u32)((s32)((d ^ c) * (u32)G.b[v0 & 63u]) >> ((u32)load_unaligned((u32)G.w[17u & 15u] & 56u) & 31u));
        case 2u:
            if (v0) {
                c ^= (u32)((s32)a >> ((u32)G.b[h0(9u, c) & 63u] & 31u));
                a += (u32)load_unaligned(h0((0x3352u <= b ? a : b), c) & 56u);
                c -= (((s32)0x7fbcu <= (s32)(v0 | c) ? b : (u32)((s32)a >> (v0 & 31u))) ^ (u32)load_unaligned(0x6626u & 56u));
            }
        case 3u:
            v0 ^= (u32)load_unaligned(((d >> (v0 & 31u)) - c) & 56u);
            break;
        default:
            /* A shift of 5 or more pushes all the bits of d out of the low five, so the selector
               is 0 and the default runs. */
            switch (((d << ((u32)G.w[b & 15u] & 31u))) & 31u) {
            case 10u:
                a = ((s32)d > (s32)0x7421u ? (u32)((s32)(14u + c) >> ((u32)load_unaligned(v0 & 56u) & 31u)) : ((u32)((s32)d >> (b & 31u)) << (0x50b5720cu & 31u)));
                break;
            case 11u:
                c += h0(((u32)G.w[d & 15u] - a), (u32)G.w[(v0 % (17u | 1u)) & 15u]);
                v0 += ((u32)G.w[(u32)G.b[a & 63u] & 15u] >> ((u32)G.b[(u32)((s32)a >> (d & 31u)) & 63u] & 31u));
                break;
            case 12u:
                d = c;
            case 13u:
                d ^= (u32)load_unaligned((u32)G.w[(0x1963u % (v0 | 1u)) & 15u] & 56u);
                a ^= (u32)G.b[(~(c & v0)) & 63u];
            case 14u:
                /* Subtracting a complement adds the value plus 1, so a becomes 2a + v0 + 1: a = 1
                   and v0 = 2 give 5. */
                a -= (~(a + v0));
                a = ((u32)G.w[(u32)(unsigned short)(d) & 15u] - ((s32)18u != (s32)1u ? (u32)((s32)a >> (b & 31u)) : (v0 + a)));
                break;
            case 15u:
                a = c;
                c ^= v0;
                break;
            case 16u:
                d ^= ((u32)(unsigned short)(b) / (h0(a, (u32)(unsigned short)(d)) | 1u));
                d -= ((u32)G.b[(0x970f6873u / (b | 1u)) & 63u] & h0(0xba42u, h0(b, 0x9f47u)));
                break;
            case 17u:
                d += (u32)load_unaligned(((d - a) == (0x9b12c8f1u * 0xaba9u) ? (c / (c | 1u)) : (0x9b12c8f1u * 0xaba9u)) & 56u);
                v0 += ((s32)(u32)G.w[0xe581c792u & 15u] <= (s32)(u32)((s32)(u32)load_unaligned(b & 56u) >> (d & 31u)) ? (h0(d, a) - v0) : 6u);
                break;
            case 18u:
                c = 16u;
            case 19u:
                /* Coming from arm 18, c is 16 and the constant 0x86c9 is used, which has bit 3
                   set. The offset is then 8 or-ed with the masked 4 * b; b = 0 reads bytes 9 to
                   12. */
                c = (u32)load_unaligned(((c > 0x86c9u ? 5u : 0x86c9u) | (4u * b)) & 56u);
                break;
            case 20u:
                c = b;
                break;
            case 21u:
                v0 ^= d;
                c ^= (~((b ^ c) >> (d & 31u)));
                break;
            default:
                b += (u32)load_unaligned((u32)(unsigned short)((~c)) & 56u);
            }
        }
    }
    return d; }
