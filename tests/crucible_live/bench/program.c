/* A program for the translation rate: many functions with loops, calls between functions and
   switches that GCC compiles into jump tables. Translated only, never run. */
#include <stdint.h>

/* Each expansion defines three functions whose names end in the two digits pasted together, so (3,
   4) gives loop_34, table_34 and calls_34. noinline keeps the loop and table functions as real
   calls. The digits also change the arithmetic: loop_34 multiplies by 3 * 10 + 4 + 1 = 35. op & 15
   yields 0 to 15, so the dense cases 0 to 11 suit a jump table and 12 to 15 take the default.
   calls_ passes k & 15 as the length, which is at most k and so stays below count. */
#define PROGRAM_FUNCTIONS(a, b)                                                                      \
    __attribute__((noinline)) int32_t loop_##a##b(const int32_t* values, int32_t count) {           \
        int32_t sum = 0, i;                                                                           \
        for (i = 0; i < count; i++) {                                                                 \
            sum += values[i] * ((a) * 10 + (b) + 1);                                                  \
            if (sum > 100000) {                                                                       \
                sum -= values[i] << 3;                                                                \
            }                                                                                         \
        }                                                                                             \
        return sum;                                                                                   \
    }                                                                                                 \
    __attribute__((noinline)) int32_t table_##a##b(int32_t op, int32_t x) {                          \
        switch (op & 15) {                                                                            \
        case 0: return x + (a);                                                                       \
        case 1: return x * 3 - (b);                                                                   \
        case 2: return x - (a) * (b);                                                                 \
        case 3: return x ^ 0x55;                                                                      \
        case 4: return x << 2;                                                                        \
        case 5: return x >> 1;                                                                        \
        case 6: return x | (b);                                                                       \
        case 7: return x & 0x3F0;                                                                     \
        case 8: return loop_##a##b(&x, 1);                                                            \
        case 9: return x * x;                                                                         \
        case 10: return x / 7;                                                                        \
        case 11: return x % 13;                                                                       \
        default: return -x;                                                                           \
        }                                                                                             \
    }                                                                                                 \
    int32_t calls_##a##b(const int32_t* values, int32_t count) {                                     \
        int32_t sum = 0, k;                                                                           \
        for (k = 0; k < count; k++) {                                                                 \
            sum += table_##a##b(values[k], loop_##a##b(values, k & 15));                              \
        }                                                                                             \
        return sum;                                                                                   \
    }

/* Fixes the first digit and runs the second from 0 to 9, which gives ten groups of three
   functions. The parameter a is replaced before PROGRAM_FUNCTIONS is expanded, so the ## there
   pastes the digit itself: PROGRAM_TEN(3) starts with loop_30, not loop_a0. Both arguments must
   stay plain single digits, because they become part of identifiers as well as operands. */
#define PROGRAM_TEN(a)                                                                                \
    PROGRAM_FUNCTIONS(a, 0) PROGRAM_FUNCTIONS(a, 1) PROGRAM_FUNCTIONS(a, 2) PROGRAM_FUNCTIONS(a, 3)    \
    PROGRAM_FUNCTIONS(a, 4) PROGRAM_FUNCTIONS(a, 5) PROGRAM_FUNCTIONS(a, 6) PROGRAM_FUNCTIONS(a, 7)    \
    PROGRAM_FUNCTIONS(a, 8) PROGRAM_FUNCTIONS(a, 9)

/* The ten lines cover the digit pairs 00 to 99: 100 groups, 300 functions. The multiplier in the
   loop functions runs from 1 for 00 to 100 for 99, so their constants differ. A digit may be used
   here only once, or the functions would be defined twice. */
PROGRAM_TEN(0)
PROGRAM_TEN(1)
PROGRAM_TEN(2)
PROGRAM_TEN(3)
PROGRAM_TEN(4)
PROGRAM_TEN(5)
PROGRAM_TEN(6)
PROGRAM_TEN(7)
PROGRAM_TEN(8)
PROGRAM_TEN(9)
