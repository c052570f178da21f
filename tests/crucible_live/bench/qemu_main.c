/* The kernels under qemu: `bench_qemu <kernel 0-7> <iterations>` runs one kernel on the same
   inputs as the benchmark and prints the sum over the iterations of the digest of every word of
   its result. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kernels.h"
#include "inputs.h"

static uint8_t bytes[BENCH_BYTES];
static int32_t values[BENCH_SORT_COUNT];
static int32_t a[BENCH_MATRIX * BENCH_MATRIX], b[BENCH_MATRIX * BENCH_MATRIX], c[BENCH_MATRIX * BENCH_MATRIX];
static float floats[BENCH_FLOATS];
/* BENCH_BYTES must be at least 4 * BENCH_COPY_WORDS + 3, since kernel 7 packs that many bytes
   starting at copy + 3. */
static uint8_t copy[BENCH_BYTES];
static uint32_t copy_words[BENCH_COPY_WORDS];

int main(int argc, char** argv) {
    /* Both arguments are needed. With fewer, iterations is 0, no kernel runs and the program
       prints 0. */
    int kernel = argc > 2 ? atoi(argv[1]) : 0;
    int iterations = argc > 2 ? atoi(argv[2]) : 0;
    uint32_t result = 0;
    int i;
    bench_fill_inputs(bytes, values, a, b, floats);
    for (i = 0; i < iterations; i++) {
        switch (kernel) {
        case 0: {
            uint32_t sum = kernel_checksum(bytes, BENCH_BYTES);
            result += bench_digest(&sum, 1);
            break;
        }
        case 1:
            /* The sort works in place, so the input is refilled on each pass; otherwise later
               passes would sort sorted data. */
            bench_fill_sort(values);
            kernel_sort(values, BENCH_SORT_COUNT);
            result += bench_digest((const uint32_t*)values, BENCH_SORT_COUNT);
            break;
        case 2:
            kernel_matmul(a, b, c, BENCH_MATRIX);
            result += bench_digest((const uint32_t*)c, BENCH_MATRIX * BENCH_MATRIX);
            break;
        case 4: {
            uint32_t sum = kernel_xorshift(BENCH_XORSHIFT_SEED, BENCH_XORSHIFT_COUNT);
            result += bench_digest(&sum, 1);
            break;
        }
        case 5: {
            int32_t sum = kernel_calls(a, BENCH_MATRIX * BENCH_MATRIX, BENCH_CALL_ROUNDS);
            result += bench_digest((const uint32_t*)&sum, 1);
            break;
        }
        case 6: {
            uint32_t sum = kernel_interpret(bytes, BENCH_BYTES);
            result += bench_digest(&sum, 1);
            break;
        }
        case 7:
            /* If both arrays start on a word boundary, offsets 3 and 1 leave neither pointer word
               aligned. */
            kernel_unaligned_copy(copy + 3, bytes + 1, BENCH_COPY_WORDS);
            /* The digest takes words, so the bytes are first gathered into an aligned word array. */
            bench_pack_bytes(copy + 3, 4 * BENCH_COPY_WORDS, copy_words);
            result += bench_digest(copy_words, BENCH_COPY_WORDS);
            break;
        case 3: {
            float f = kernel_float(floats, BENCH_FLOATS);
            uint32_t bits;
            /* Copying the bits makes the digest cover the exact float: 1.5f gives 0x3FC00000,
               where a conversion would give 1. */
            memcpy(&bits, &f, 4);
            result += bench_digest(&bits, 1);
            break;
        }
        default:
            break;
        }
    }
    printf("%u\n", result);
    return 0;
}
