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

uint32_t kernel_checksum(const uint8_t* data, uint32_t length);
void kernel_sort(int32_t* values, int32_t count);
void kernel_matmul(const int32_t* a, const int32_t* b, int32_t* c, int32_t n);
float kernel_float(const float* x, int32_t count);

#ifdef __cplusplus
}
#endif

#endif
