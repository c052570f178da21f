/* A switch on a local word that the function writes through a pointer as well: h0 stores into
   its own array at an index held in a register, h1 hands the word's address to a callee. The word
   was taken to still hold what the function stored into it through sp (a value below 4), which
   kept its switch's table to four of its ten entries: an index of 4 to 9 left the table. */
typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;
struct globals { unsigned char b[64]; u32 w[16]; };
struct globals G = {{1, 2, 3}, {5, 6, 7}};
__attribute__((noinline)) u32 h0(u32 x, u32 y, u32 z) {
    u32 arr[4];
    arr[0] = y & 3u;
    arr[1] = x;
    arr[2] = z;
    arr[3] = x ^ z;
    arr[x & 3u] = z;
    u32 r = arr[(y >> 2) & 3u];
    switch (arr[0]) {
    case 0u: r += x * 3u; break;
    case 1u: r ^= 0x1234u; break;
    case 2u: r -= y; break;
    case 3u: r = z << 3; break;
    case 4u: r += 77u; break;
    case 5u: r ^= x >> 1; break;
    case 6u: r = ~r; break;
    case 7u: r *= 5u; break;
    case 8u: r += 0x900u; break;
    case 9u: r -= 0x31u; break;
    default: r = 0; break;
    }
    return r;
}
__attribute__((noipa)) void put(u32 *at, u32 v) { *at = v; }
__attribute__((noinline)) u32 h1(u32 x, u32 y, u32 z) {
    u32 k = y & 3u;
    u32 r = x + 5u;
    put(&k, z);
    switch (k) {
    case 0u: r += x * 3u; break;
    case 1u: r ^= 0x1234u; break;
    case 2u: r -= y; break;
    case 3u: r = z << 3; break;
    case 4u: r += 77u; break;
    case 5u: r ^= x >> 1; break;
    case 6u: r = ~r; break;
    case 7u: r *= 5u; break;
    case 8u: r += 0x900u; break;
    case 9u: r -= 0x31u; break;
    default: r = 0; break;
    }
    return r;
}
u32 test_entry(u32 a, u32 b, u32 c, u32 d) {
    G.w[0] = h0(b, c, d);
    G.w[1] = h0(c, b, d);
    G.w[2] = h1(b, c, d);
    return G.w[0] + a;
}
