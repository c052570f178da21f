/* Inputs written as words with the top bit set (80000000, ddcc1672): an o32 caller holds them
   sign-extended, so the function's comparisons and shifts, made on whole registers, see them
   negative under o32 as well as under qemu's 32-bit processor. */
typedef unsigned int u32; typedef int i32; typedef unsigned long long u64;
#if defined(_ABIN32) && _MIPS_SIM == _ABIN32
typedef u64 arg;
#else
typedef u32 arg;
#endif
struct globals { u32 w[32]; };
struct globals G;
u32 test_entry(arg a, arg b, arg c, arg d) {
    G.w[0] = (i32)a < (i32)b;
    G.w[1] = (i32)c < 0;
    G.w[2] = (u32)a < (u32)d;
    G.w[3] = (i32)b >= (i32)d ? (u32)b : (u32)d;
    return (u32)((i32)a >> 4) ^ (u32)c;
}
