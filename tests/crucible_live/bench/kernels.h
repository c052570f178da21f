/* Compute kernels of the live-translation benchmark, compiled for MIPS (translated live and run
   under qemu) and for the host. C and C++. */
#ifndef BENCH_KERNELS_H
#define BENCH_KERNELS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BENCH_BYTES 65536
#define BENCH_SORT_COUNT 1024
#define BENCH_MATRIX 48
#define BENCH_FLOATS 16384
#define BENCH_XORSHIFT_SEED 12345u
#define BENCH_XORSHIFT_COUNT 100000
#define BENCH_CALL_ROUNDS 8
/* The unaligned copy reads from byte 1 of the bytes and writes to byte 3 of its destination. */
#define BENCH_COPY_WORDS (BENCH_BYTES / 4 - 1)

uint32_t kernel_checksum(const uint8_t* data, uint32_t length);
void kernel_sort(int32_t* values, int32_t count);
void kernel_matmul(const int32_t* a, const int32_t* b, int32_t* c, int32_t n);
float kernel_float(const float* x, int32_t count);
uint32_t kernel_xorshift(uint32_t seed, int32_t count);
int32_t kernel_mix(int32_t a, int32_t b);
int32_t kernel_calls(const int32_t* values, int32_t count, int32_t rounds);
uint32_t kernel_interpret(const uint8_t* code, uint32_t length);
void kernel_unaligned_copy(uint8_t* destination, const uint8_t* source, uint32_t words);

#ifdef __cplusplus
}
#endif

#endif
