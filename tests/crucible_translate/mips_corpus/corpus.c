/* Test functions for the translation oracle. Each one is compiled twice with the same flags: into
 * the fixture image that the translators read, and into a static program that runs under
 * qemu-mips and prints the reference results. Their signatures are listed in corpus_cases.h.
 *
 * The functions use no C library and nothing from libgcc, keep divisors away from zero and
 * float-to-integer conversions inside the integer range (those cases follow the translator's
 * own rules, which rules.s checks), and touch no memory but their stack and `scratch`. */

#include "corpus_cases.h"

/* Each function named t_ is one case of the list in corpus_cases.h and aims at one group of
   instructions: arithmetic, loops, switches, calls, memory, register pairs or floats. The noinline
   helpers exist so that some cases contain real calls. Results come back through the return value
   and, for the memory cases, also through `scratch`, which corpus_scratch hands to the caller.
   `scratch` is the only writable state that outlives a call, so the cases can run in any order if
   it is refilled first. */
#define NOINLINE __attribute__((noinline))

/* The alignment lets cases cast offsets such as 16 and 40 to double and long long pointers;
   t_unaligned breaks the alignment on purpose through a packed struct. */
unsigned char scratch[CORPUS_SCRATCH_SIZE] __attribute__((aligned(8)));

unsigned char* corpus_scratch(void) {
    return scratch;
}

/* Integer arithmetic. */

int t_add(int a, int b, int c, int d) { return a + b - c + (d << 1); }
int t_mul(int a, int b, int c, int d) { return a * b + c * 7; }
/* Widening a before the multiplication gives the full signed 64-bit product. For a = -1 and b = 7
   it is -7, so the high word is -1. */
int t_mulhi(int a, int b, int c, int d) { return (int)(((long long)a * b) >> 32); }
/* The casts to unsigned come before the widening, so a = -1 counts as 0xffffffff: times 7 the
   product is 0x6fffffff9 and the high word is 6, where t_mulhi gives -1. */
int t_umulhi(int a, int b, int c, int d) { return (int)(((unsigned long long)(unsigned)a * (unsigned)b) >> 32); }
/* The all-zero input has b = 0, which is replaced by 3. */
int t_div(int a, int b, int c, int d) { return a / (b ? b : 3); }
/* The remainder takes the sign of a: -100000 % 3 is -1, while t_umod gives 0 for the same input
   because it divides 4294867296. */
int t_mod(int a, int b, int c, int d) { return a % (b ? b : 3); }
int t_udiv(int a, int b, int c, int d) { return (int)((unsigned)a / (unsigned)(b ? b : 3)); }
int t_umod(int a, int b, int c, int d) { return (int)((unsigned)a % (unsigned)(b ? b : 3)); }
int t_shifts(int a, int b, int c, int d) {
    /* Masking keeps the counts in 0 to 31, since C leaves larger shifts of an int undefined; d =
       100 shifts by 4. The cast makes the first right shift of c logical, while the other two
       right shifts work on signed values. */
    return (a << (b & 31)) ^ (int)((unsigned)c >> (d & 31)) ^ (c >> 3) ^ (a >> (d & 31));
}
int t_logic(int a, int b, int c, int d) { return (a & b) | (c ^ ~d); }
int t_compare(int a, int b, int c, int d) {
    /* Each compare owns one bit, so a wrong result shows which compare failed. For {-1, 7, -3,
       100} only a < b and d >= -17 hold, which gives 1 + 16 = 17. */
    return (a < b) + 2 * ((unsigned)a < (unsigned)b) + 4 * (a == c) + 8 * (b > 100) + 16 * (d >= -17) +
           32 * ((unsigned)d < 40u);
}
int t_minmax(int a, int b, int c, int d) {
    int lo = a < b ? a : b;
    return lo > c ? lo : c;
}
int t_abs(int a, int b, int c, int d) {
    if (a < 0) a = -a;
    /* Unlike the test above, this one includes zero; negating zero changes nothing, so the result
       is still the absolute value. */
    if (b <= 0) b = -b;
    return a + b;
}
int t_popcount(int a, int b, int c, int d) {
    unsigned x = (unsigned)a;
    int n = 0;
    /* The shift is on an unsigned value and brings in zeros, so the loop also ends for a negative
       a: -1 takes 32 rounds and gives 32. */
    while (x) {
        n += x & 1;
        x >>= 1;
    }
    return n;
}
int t_clz(int a, int b, int c, int d) {
    unsigned x = (unsigned)a;
    int n = 0;
    /* Without this return the loop below would never end for zero, because no shift would bring a
       set bit to the top. */
    if (!x) return 32;
    while (!(x & 0x80000000u)) {
        x <<= 1;
        n++;
    }
    return n;
}
/* None of the three constants fits the 16-bit immediate field of a MIPS instruction. */
int t_constants(int a, int b, int c, int d) { return a * 0x12345 + (int)0xdeadbeef - (b | 0x7f00ff); }
int t_extend(int a, int b, int c, int d) {
    /* The signed types extend the sign and the unsigned ones extend with zeros. For {42, 42,
       0x1234, 0xffff} the sum is 42 + 42 + 52 + 65535 = 65671. */
    return (signed char)a + (short)b + (unsigned char)c + (unsigned short)d;
}

/* Loops. */

int t_sum_squares(int a, int b, int c, int d) {
    int sum = 0;
    /* The mask limits the loop to 63 rounds and makes a negative a usable: -1 gives 63 rounds and
       the sum 81375. */
    for (int i = 0; i < (a & 63); i++) sum += i * i;
    return sum;
}
int t_fib(int a, int b, int c, int d) {
    int x = 0, y = 1;
    /* At most 31 steps keep both x and y inside an int. a = 42 gives 42 & 31 = 10 steps and
       returns 55. */
    for (int i = 0; i < (a & 31); i++) {
        int t = x + y;
        x = y;
        y = t;
    }
    return x;
}
int t_gcd(int a, int b, int c, int d) {
    unsigned x = (unsigned)a, y = (unsigned)b;
    /* With b = 0 the loop is skipped and a is returned, so the remainder never sees a zero
       divisor. When x is smaller than y, the first round only swaps them: (1, 2) becomes (2, 1),
       then (1, 0). */
    while (y) {
        unsigned t = x % y;
        x = y;
        y = t;
    }
    return (int)x;
}
int t_collatz(int a, int b, int c, int d) {
    /* The start value lies in 1 to 65536, never 0, which halving would leave at 0. a = 2 starts at
       3 and reaches 1 in 7 steps; the cap of 200 bounds the loop for any start. */
    unsigned x = ((unsigned)a & 0xffff) + 1;
    int steps = 0;
    while (x != 1 && steps < 200) {
        x = (x & 1) ? 3 * x + 1 : x / 2;
        steps++;
    }
    return steps;
}
int t_nested(int a, int b, int c, int d) {
    int sum = 0;
    /* The masks allow at most 49 inner rounds, and c | 1 is never zero, so the factor cannot wipe
       out the sum. {1, 2, 3, 4} adds 0 and 1 * 3, giving 3. */
    for (int i = 0; i < (a & 7); i++)
        for (int j = 0; j < (b & 7); j++) sum += (i ^ j) * (c | 1);
    return sum;
}
int t_search(int a, int b, int c, int d) {
    int i;
    for (i = 0; i < 32; i++) {
        /* Stops at the lowest bit set in both values, so 42 and 42 give 1. With no common bit, as
           for 1 and 2, the loop runs out and returns 32. */
        if (((unsigned)a >> i & 1) && ((unsigned)b >> i & 1)) break;
    }
    return i;
}

/* Switches: jump tables. */

int t_switch(int a, int b, int c, int d) {
    /* The mask maps a negative a into 0 to 7 as well; only 7 reaches the default, so a = -1
       returns 77. */
    switch (a & 7) {
    case 0: return b + c;
    case 1: return b - c;
    case 2: return b * c;
    case 3: return b ^ d;
    case 4: return b << 3;
    case 5: return c >> 2;
    case 6: return -d;
    default: return 77;
    }
}
int t_switch_sparse(int a, int b, int c, int d) {
    int r = 0;
    /* The selector runs from 10 to 25. The first case is not zero, and 13, 16 and 20 to 25 have no
       case, so they take the default: a = 42 selects 20 and returns -1 + 42 = 41. */
    switch ((a & 15) + 10) {
    case 10: r = b; break;
    /* Falling through adds d to c, whereas selector 12 adds d to the initial 0. {1, 2, 3, 4}
       selects 11 and returns 3 + 4 + 1 = 8. */
    case 11: r = c; /* fall through */
    case 12: r += d; break;
    case 14: r = b * 3; break;
    case 15: r = c - 9; break;
    case 17: r = b & c; break;
    case 18: r = 1234; break;
    case 19: r = b | d; break;
    default: r = -1; break;
    }
    return r + a;
}
static NOINLINE int leaf(int x) { return x * 3 + 1; }
int t_switch_calls(int a, int b, int c, int d) {
    int r = 0;
    for (int i = 0; i < 4; i++) {
        /* The remainder of a negative sum is negative, so it is negated to keep the selector in 0
           to 5. a = -1 selects 1, 0, 1 and 2 in turn. Since r carries over from round to round,
           the order of the cases matters. */
        switch ((a + i) % 6 < 0 ? -((a + i) % 6) : (a + i) % 6) {
        case 0: r += leaf(b); break;
        case 1: r -= leaf(c); break;
        case 2: r ^= leaf(d); break;
        case 3: r += 5; break;
        case 4: r *= 2; break;
        default: r = leaf(r); break;
        }
    }
    return r;
}

/* Calls. */

NOINLINE int h_weighted(int a, int b, int c, int d, int e, int f) { return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f; }
int t_call(int a, int b, int c, int d) { return leaf(a) + leaf(b) * leaf(c); }
/* Under the o32 calling convention the first four arguments travel in registers and the last two
   on the stack. Adding 1 afterwards keeps this from being a tail call. {1, 2, 3, 4} gives 87 + 1 =
   88. */
int t_stack_args(int a, int b, int c, int d) { return h_weighted(a, b, c, d, a ^ b, c ^ d) + 1; }
NOINLINE int h_factorial(int n) { return n <= 1 ? 1 : n * h_factorial(n - 1); }
/* The mask bounds the recursion depth and turns a negative a into 0 to 15; a = 42 computes the
   factorial of 10, 3628800. */
int t_recursion(int a, int b, int c, int d) { return h_factorial(a & 15); }
NOINLINE int h_double(int x) { return x * 2; }
NOINLINE int h_negate(int x) { return -x; }
NOINLINE int h_square(int x) { return x * x; }
int (*const h_operations[3])(int) = {h_double, h_negate, h_square};
int t_pointer_calls(int a, int b, int c, int d) {
    /* Taking the remainder as unsigned keeps the index in 0 to 2. a = -1 picks entry 0, while a
       signed remainder would be -1 and read in front of the table. */
    int (*op)(int) = h_operations[(unsigned)a % 3];
    return op(b) + h_operations[(unsigned)c % 3](d);
}
/* The result is returned unchanged, so the call may be compiled as a jump; the swapped pairs mean
   no argument register can be overwritten before its old value is saved. */
int t_tail_call(int a, int b, int c, int d) { return h_weighted(b, a, d, c, 1, 2); }

/* Memory: `scratch` starts with a fixed pattern before every call. */

int t_store_bytes(int a, int b, int c, int d) {
    for (int i = 0; i < 16; i++) scratch[i] = (unsigned char)(a + i * b);
    return scratch[3];
}
int t_store_halves(int a, int b, int c, int d) {
    unsigned short* h = (unsigned short*)(scratch + 16);
    for (int i = 0; i < 8; i++) h[i] = (unsigned short)(b * i + c);
    return h[5];
}
int t_store_words(int a, int b, int c, int d) {
    /* Sixteen words fill `scratch` to its last byte, so the count is tied to CORPUS_SCRATCH_SIZE. */
    int* w = (int*)scratch;
    for (int i = 0; i < 16; i++) w[i] = a * i + d;
    return w[15];
}
int t_load_mixed(int a, int b, int c, int d) {
    signed char* sb = (signed char*)scratch;
    short* sh = (short*)scratch;
    int* sw = (int*)scratch;
    int i = a & 7;
    /* Reads the same bytes at different widths, with and without sign extension. The index reaches
       7, so the furthest access ends at byte 31. With a = 0, scratch[8] holds the pattern value
       307 cut to a byte, 51. */
    return sb[i] + scratch[i + 8] + sh[i] + ((unsigned short*)scratch)[i + 8] + sw[i];
}
/* Packing puts word at offset 1 and half at offset 5, so the compiler may not assume they are
   aligned. */
struct __attribute__((packed)) unaligned {
    char pad;
    int word;
    short half;
};
int t_unaligned(int a, int b, int c, int d) {
    struct unaligned* u = (struct unaligned*)(scratch + (a & 7));
    /* Must be read before the store below replaces it. */
    int old = u->word;
    u->word = b;
    u->half = (short)c;
    /* The stores end at byte 13 at the latest, so the word at bytes 34 to 37 still holds the
       starting pattern. */
    return old + ((struct unaligned*)(scratch + 33))->word;
}
int t_copy(int a, int b, int c, int d) {
    int n = (a & 15) + 1;
    /* The source ends at byte 30 at the latest and the target spans 32 to 62, so the two never
       overlap and stay inside `scratch`. {1, 2, 3, 4} copies bytes 2 and 3 to 35 and 36 and
       returns 122. */
    int from = b & 15, to = 32 + (c & 15);
    for (int i = 0; i < n; i++) scratch[to + i] = scratch[from + i];
    return scratch[to + n - 1];
}
int t_stack_array(int a, int b, int c, int d) {
    int values[12];
    for (int i = 0; i < 12; i++) values[i] = a * i - b;
    /* The unsigned remainder keeps the index in 0 to 11 for a negative c: -3 selects entry 1. */
    values[(unsigned)c % 12] = d;
    int sum = 0;
    for (int i = 0; i < 12; i++) sum += values[i] ^ i;
    return sum;
}
/* Natural alignment leaves a gap at offset 1 and one after flags, at offset 11; t_struct does not
   write them, so they keep the pattern of `scratch`. */
struct record {
    char tag;
    short count;
    int value;
    unsigned char flags[3];
};
int t_struct(int a, int b, int c, int d) {
    struct record* r = (struct record*)(scratch + 8);
    r->tag = (char)a;
    r->count = (short)b;
    r->value = c;
    r->flags[0] = (unsigned char)d;
    /* flags[1] is not written here and still holds the pattern of byte 17, which is 128, so
       flags[2] becomes 129. */
    r->flags[2] = r->flags[1] + 1;
    return r->tag + r->count + r->flags[2];
}

/* 64-bit values in register pairs. */

long long t_ll_add(int a, int b, int c, int d) {
    /* The cast to unsigned stops a negative b from spreading its sign over the high word. */
    long long x = ((long long)a << 32) | (unsigned)b;
    long long y = ((long long)c << 32) | (unsigned)d;
    return x + y - (x >> 7);
}
long long t_ll_mul(int a, int b, int c, int d) { return (long long)a * b + (long long)c * d; }
long long t_ll_compare(int a, int b, int c, int d) {
    long long x = ((long long)a << 32) | (unsigned)b;
    long long y = ((long long)c << 32) | (unsigned)d;
    /* With equal high words the low words decide, and they compare as unsigned. Equal values add
       1, so the all-zero input returns 1. */
    return (x < y ? x : y) + (x == y);
}
long long t_ll_store(int a, int b, int c, int d) {
    long long* p = (long long*)(scratch + 40);
    p[0] = ((long long)a << 32) | (unsigned)b;
    p[1] = p[0] + c;
    /* d is sign-extended to 64 bits first, so a negative d also flips the high word. */
    return p[1] ^ d;
}

/* Single precision. */

float t_fadd(float a, float b) { return a + b * 2.0f - 0.5f; }
/* A zero divisor is replaced by 4, so the all-zero input does not produce a NaN. */
float t_fmuldiv(float a, float b) { return a * b - a / (b != 0.0f ? b : 4.0f); }
/* The added constants show which compares held: {0, 0} gives 0 + 1 + 8 = 9, and {2.5, -2.5} gives
   -2.5 + 0.25 = -2.25. */
float t_fminmax(float a, float b) { return (a < b ? a : b) + (a <= b ? 1.0f : 0.25f) + (a == b ? 8.0f : 0.0f); }
float t_fsqrt(float a, float b) { return __builtin_sqrtf(__builtin_fabsf(a)) + __builtin_fabsf(b); }
float t_fneg(float a, float b) { return -a * b + -b; }
float t_fpoly(float a, float b) {
    float r = 0.0f;
    /* Evaluates by Horner's rule, ending at b * (a^3 + 2a^2 + 3a + 4) apart from rounding, so the
       order of the operations affects the last bits. */
    for (int i = 0; i < 5; i++) r = r * a + (float)i * b;
    return r;
}

/* Double precision. */

double t_dadd(double a, double b) { return a + b * 2.0 - 0.5; }
double t_dmuldiv(double a, double b) { return a * b - a / (b != 0.0 ? b : 4.0); }
double t_dminmax(double a, double b) { return (a < b ? a : b) + (a <= b ? 1.0 : 0.25) + (a == b ? 8.0 : 0.0); }
double t_dsqrt(double a, double b) { return __builtin_sqrt(__builtin_fabs(a)) - __builtin_fabs(b); }
/* Both casts drop precision on purpose: a is rounded to single and widened again, and the
   difference is rounded before it joins the double sum. */
double t_dmixed(double a, double b) { return (double)(float)a * b + (float)(a - b); }

/* Conversions and float comparisons. */

int t_ftoi(float a, float b) { return (int)(a / 1024.0f) + (int)b; }
int t_dtoi(double a, double b) { return (int)(a / 1024.0) - (int)(b * 3.0); }
/* b | 1 is never zero, so the division needs no other guard. */
float t_itof(int a, int b, int c, int d) { return (float)a / (float)(b | 1) + (float)(short)c; }
/* The cast makes c count as unsigned: 0x80000000 enters as +2147483648. */
double t_itod(int a, int b, int c, int d) { return (double)a * 0.5 + (double)b / 3.0 - (double)(unsigned)c; }
/* One bit per compare, as in t_compare: {1.5, 2.25} gives 1 + 2 + 16 = 19. */
int t_fcompare(float a, float b) { return (a < b) + 2 * (a <= b) + 4 * (a == b) + 8 * (a > b) + 16 * (a >= 1.5f); }
int t_dcompare(double a, double b) { return (a < b) + 2 * (a <= b) + 4 * (a == b) + 8 * (a > b) + 16 * (b >= 1.5); }

/* The unordered float compares, which are also true when an operand is NaN, on the bit patterns
 * a and b as singles and (converted) as doubles: one result bit per compare. Several of the
 * integer inputs are NaN as floats (0x7fffffff, -1, -678, -100000). */
int t_fcompare_unordered(int a, int b, int c, int d) {
    int result;
    /* Each compare sets the condition flag, and bc1f jumps over the ori when it is false. The nop
       fills the delay slot, because an ori there would run on both paths. The last two compares
       swap the operands. With a = -1, a NaN, all 14 bits are set and the result is 16383; with a =
       b = 0 it is 11702. Each double takes a register pair, hence the clobber list from $f0 to
       $f7. */
    __asm__(
        "mtc1 %1, $f0\n\t"
        "mtc1 %2, $f2\n\t"
        "cvt.d.s $f4, $f0\n\t"
        "cvt.d.s $f6, $f2\n\t"
        "move %0, $zero\n\t"
        "c.ult.s $f0, $f2\n\t"
        "bc1f 100f\n\t"
        "nop\n\t"
        "ori %0, %0, 1\n"
        "100:\n\t"
        "c.ule.s $f0, $f2\n\t"
        "bc1f 101f\n\t"
        "nop\n\t"
        "ori %0, %0, 2\n"
        "101:\n\t"
        "c.ueq.s $f0, $f2\n\t"
        "bc1f 102f\n\t"
        "nop\n\t"
        "ori %0, %0, 4\n"
        "102:\n\t"
        "c.nge.s $f0, $f2\n\t"
        "bc1f 103f\n\t"
        "nop\n\t"
        "ori %0, %0, 8\n"
        "103:\n\t"
        "c.ngt.s $f0, $f2\n\t"
        "bc1f 104f\n\t"
        "nop\n\t"
        "ori %0, %0, 16\n"
        "104:\n\t"
        "c.ngl.s $f0, $f2\n\t"
        "bc1f 105f\n\t"
        "nop\n\t"
        "ori %0, %0, 32\n"
        "105:\n\t"
        "c.ult.d $f4, $f6\n\t"
        "bc1f 106f\n\t"
        "nop\n\t"
        "ori %0, %0, 64\n"
        "106:\n\t"
        "c.ule.d $f4, $f6\n\t"
        "bc1f 107f\n\t"
        "nop\n\t"
        "ori %0, %0, 128\n"
        "107:\n\t"
        "c.ueq.d $f4, $f6\n\t"
        "bc1f 108f\n\t"
        "nop\n\t"
        "ori %0, %0, 256\n"
        "108:\n\t"
        "c.nge.d $f4, $f6\n\t"
        "bc1f 109f\n\t"
        "nop\n\t"
        "ori %0, %0, 512\n"
        "109:\n\t"
        "c.ngt.d $f4, $f6\n\t"
        "bc1f 110f\n\t"
        "nop\n\t"
        "ori %0, %0, 1024\n"
        "110:\n\t"
        "c.ngl.d $f4, $f6\n\t"
        "bc1f 111f\n\t"
        "nop\n\t"
        "ori %0, %0, 2048\n"
        "111:\n\t"
        "c.ult.s $f2, $f0\n\t"
        "bc1f 112f\n\t"
        "nop\n\t"
        "ori %0, %0, 4096\n"
        "112:\n\t"
        "c.ule.d $f6, $f4\n\t"
        "bc1f 113f\n\t"
        "nop\n\t"
        "ori %0, %0, 8192\n"
        "113:\n\t"
        : "=&r"(result)
        : "r"(a), "r"(b)
        : "$f0", "$f1", "$f2", "$f3", "$f4", "$f5", "$f6", "$f7");
    return result;
}
int t_float_memory(float a, float b) {
    /* The floats take bytes 4 to 11 and the doubles 16 to 31, so the stores do not overlap. {2.5,
       -2.5} stores -7.5, 5 and 10 after the first float and returns 0 + 1. */
    float* f = (float*)(scratch + 4);
    double* dp = (double*)(scratch + 16);
    f[0] = a;
    f[1] = b * 3.0f;
    dp[0] = (double)a - (double)b;
    dp[1] = dp[0] * 2.0;
    return (int)(f[1] / 1024.0f) + (dp[1] > 0.0);
}
