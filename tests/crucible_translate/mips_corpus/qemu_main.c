/* The reference side of the translation oracle: runs every case of corpus_cases.h natively under
 * qemu-mips and prints one result line per function and input (corpus_format.h). */

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "corpus_cases.h"
#include "corpus_format.h"

/* Prints the reference lines by expanding the case list twice: once here to declare each function
   with the signature of its kind, and once in main to run it. Each run_ function refills the
   scratch bytes, calls the case with one input vector and prints the result bits together with the
   scratch bytes the call left behind. That order must hold, because the functions write to the
   same buffer. */
#define DECLARE(name, kind) DECLARE_##kind(name)
#define DECLARE_INT_INTS(name) int name(int, int, int, int);
#define DECLARE_LONG_INTS(name) long long name(int, int, int, int);
#define DECLARE_FLOAT_INTS(name) float name(int, int, int, int);
#define DECLARE_DOUBLE_INTS(name) double name(int, int, int, int);
#define DECLARE_FLOAT_FLOATS(name) float name(float, float);
#define DECLARE_INT_FLOATS(name) int name(float, float);
#define DECLARE_DOUBLE_DOUBLES(name) double name(double, double);
#define DECLARE_INT_DOUBLES(name) int name(double, double);
CORPUS_CASES(DECLARE)
unsigned char* corpus_scratch(void);

static const int int_inputs[CORPUS_INT_VECTOR_COUNT][4] = {CORPUS_INT_VECTORS};
/* Kept as doubles for both precisions; the float kinds narrow each value at the call, so 0.1 is
   rounded to single there. */
static const double float_inputs[CORPUS_FLOAT_VECTOR_COUNT][2] = {CORPUS_FLOAT_VECTORS};

/* Undoes what the previous call wrote. The pattern is cut to a byte: byte 7 is 7 * 37 + 11 = 270,
   stored as 14. */
static void reset_scratch(void) {
    unsigned char* scratch = corpus_scratch();
    for (int i = 0; i < CORPUS_SCRATCH_SIZE; i++) scratch[i] = CORPUS_SCRATCH_PATTERN(i);
}

/* Reads the scratch bytes at the time of printing, so it has to come after the call under test and
   before the next reset. */
static void print_result(const char* name, int input, int is_nan, unsigned long long result) {
    char line[CORPUS_LINE_SIZE];
    corpus_format_line(line, sizeof(line), name, input, is_nan, result, corpus_scratch());
    puts(line);
}

/* Copies the representation instead of converting the value, so 1.5f gives 0x3fc00000 with zeros
   above it. */
static unsigned long long float_bits(float value) {
    unsigned int bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

static unsigned long long double_bits(double value) {
    unsigned long long bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

/* One function per signature kind: call with every input of the kind, print the result. */
#define RUN_INTS(kind, result_type, is_nan, bits)                                                  \
    static void run_##kind(const char* name, result_type (*f)(int, int, int, int)) {               \
        for (int i = 0; i < CORPUS_INT_VECTOR_COUNT; i++) {                                        \
            const int* in = int_inputs[i];                                                         \
            reset_scratch();                                                                       \
            result_type r = f(in[0], in[1], in[2], in[3]);                                         \
            print_result(name, i, is_nan, bits);                                                   \
        }                                                                                          \
    }
/* is_nan and bits are expressions that mention r. They are expanded after the call, so the local
   variable must keep that name. */
#define RUN_FLOATS(kind, result_type, argument_type, is_nan, bits)                                 \
    static void run_##kind(const char* name, result_type (*f)(argument_type, argument_type)) {     \
        for (int i = 0; i < CORPUS_FLOAT_VECTOR_COUNT; i++) {                                      \
            const double* in = float_inputs[i];                                                    \
            reset_scratch();                                                                       \
            result_type r = f((argument_type)in[0], (argument_type)in[1]);                         \
            print_result(name, i, is_nan, bits);                                                   \
        }                                                                                          \
    }

/* The cast to unsigned zero-extends the result: -1 is printed as 00000000ffffffff. */
RUN_INTS(INT_INTS, int, 0, (unsigned)r)
RUN_INTS(LONG_INTS, long long, 0, (unsigned long long)r)
RUN_INTS(FLOAT_INTS, float, isnan(r), float_bits(r))
RUN_INTS(DOUBLE_INTS, double, isnan(r), double_bits(r))
RUN_FLOATS(FLOAT_FLOATS, float, float, isnan(r), float_bits(r))
RUN_FLOATS(INT_FLOATS, int, float, 0, (unsigned)r)
RUN_FLOATS(DOUBLE_DOUBLES, double, double, isnan(r), double_bits(r))
RUN_FLOATS(INT_DOUBLES, int, double, 0, (unsigned)r)

int main(void) {
/* Pastes the kind into the name of the runner, so t_add becomes run_INT_INTS("t_add", t_add). A
   kind without a run_ function does not compile. */
#define RUN(name, kind) run_##kind(#name, name);
    /* The order of the list is the order of the output lines. */
    CORPUS_CASES(RUN)
    return 0;
}
