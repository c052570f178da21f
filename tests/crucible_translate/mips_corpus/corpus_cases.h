/* The cases of the translation oracle: every test function of corpus.c with its signature kind,
 * and the inputs every function of a kind runs on. Shared by the qemu program (C) and the host
 * runner (C++). */
#ifndef MIPS_CORPUS_CASES_H
#define MIPS_CORPUS_CASES_H

#define CORPUS_SCRATCH_SIZE 64

/* Signature kinds, named result_arguments:
 *   INT_INTS     int f(int, int, int, int)         a0-a3 -> v0
 *   LONG_INTS    long long f(int, int, int, int)   a0-a3 -> v0 (high word), v1 (low word)
 *   FLOAT_INTS   float f(int, int, int, int)       a0-a3 -> f0
 *   DOUBLE_INTS  double f(int, int, int, int)      a0-a3 -> f0/f1
 *   FLOAT_FLOATS float f(float, float)             f12, f14 -> f0
 *   INT_FLOATS   int f(float, float)               f12, f14 -> v0
 *   DOUBLE_DOUBLES double f(double, double)        f12/f13, f14/f15 -> f0/f1
 *   INT_DOUBLES  int f(double, double)             f12/f13, f14/f15 -> v0 */
#define CORPUS_CASES(X)                                                                            \
    X(t_add, INT_INTS) X(t_mul, INT_INTS) X(t_mulhi, INT_INTS) X(t_umulhi, INT_INTS)               \
    X(t_div, INT_INTS) X(t_mod, INT_INTS) X(t_udiv, INT_INTS) X(t_umod, INT_INTS)                  \
    X(t_shifts, INT_INTS) X(t_logic, INT_INTS) X(t_compare, INT_INTS) X(t_minmax, INT_INTS)        \
    X(t_abs, INT_INTS) X(t_popcount, INT_INTS) X(t_clz, INT_INTS) X(t_constants, INT_INTS)         \
    X(t_extend, INT_INTS)                                                                          \
    X(t_sum_squares, INT_INTS) X(t_fib, INT_INTS) X(t_gcd, INT_INTS) X(t_collatz, INT_INTS)        \
    X(t_nested, INT_INTS) X(t_search, INT_INTS)                                                    \
    X(t_switch, INT_INTS) X(t_switch_sparse, INT_INTS) X(t_switch_calls, INT_INTS)                 \
    X(t_call, INT_INTS) X(t_stack_args, INT_INTS) X(t_recursion, INT_INTS)                         \
    X(t_pointer_calls, INT_INTS) X(t_tail_call, INT_INTS)                                          \
    X(t_store_bytes, INT_INTS) X(t_store_halves, INT_INTS) X(t_store_words, INT_INTS)              \
    X(t_load_mixed, INT_INTS) X(t_unaligned, INT_INTS) X(t_copy, INT_INTS)                         \
    X(t_stack_array, INT_INTS) X(t_struct, INT_INTS)                                               \
    X(t_ll_add, LONG_INTS) X(t_ll_mul, LONG_INTS) X(t_ll_compare, LONG_INTS)                       \
    X(t_ll_store, LONG_INTS)                                                                       \
    X(t_fadd, FLOAT_FLOATS) X(t_fmuldiv, FLOAT_FLOATS) X(t_fminmax, FLOAT_FLOATS)                  \
    X(t_fsqrt, FLOAT_FLOATS) X(t_fneg, FLOAT_FLOATS) X(t_fpoly, FLOAT_FLOATS)                      \
    X(t_dadd, DOUBLE_DOUBLES) X(t_dmuldiv, DOUBLE_DOUBLES) X(t_dminmax, DOUBLE_DOUBLES)            \
    X(t_dsqrt, DOUBLE_DOUBLES) X(t_dmixed, DOUBLE_DOUBLES)                                         \
    X(t_ftoi, INT_FLOATS) X(t_dtoi, INT_DOUBLES) X(t_itof, FLOAT_INTS) X(t_itod, DOUBLE_INTS)      \
    X(t_fcompare, INT_FLOATS) X(t_dcompare, INT_DOUBLES) X(t_float_memory, INT_FLOATS)            \
    X(t_fcompare_unordered, INT_INTS)

#define CORPUS_INT_VECTOR_COUNT 8
#define CORPUS_INT_VECTORS                                                                         \
    {0, 0, 0, 0}, {1, 2, 3, 4}, {-1, 7, -3, 100}, {0x7fffffff, 1, (int)0x80000000, -1},            \
    {12345, -678, 31, 5}, {0x55aa55aa, 0x0f0f0f0f, 17, -17}, {-100000, 3, 9, 2},                   \
    {42, 42, 0x1234, 0xffff}

/* Float-to-integer conversions of these stay inside the integer range. */
#define CORPUS_FLOAT_VECTOR_COUNT 8
#define CORPUS_FLOAT_VECTORS                                                                       \
    {0.0, 0.0}, {1.5, 2.25}, {-3.75, 0.5}, {1e9, -2e-3}, {2.5, -2.5}, {123456.79, 3.0},            \
    {-0.0, 7.0}, {0.1, 1e-30}

/* Byte i of `scratch` before every call. */
#define CORPUS_SCRATCH_PATTERN(i) ((unsigned char)((i) * 37 + 11))

#endif
