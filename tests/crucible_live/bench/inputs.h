/* The benchmark's inputs, the same on every side. C and C++. */
#ifndef BENCH_INPUTS_H
#define BENCH_INPUTS_H

#include <stdint.h>

#include "kernels.h"

static inline uint32_t bench_random(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

/* FNV-1a over the words' values, low byte first: the same on a big-endian guest and the host. */
static inline uint32_t bench_digest(const uint32_t* words, uint32_t count) {
    uint32_t hash = 2166136261u;
    uint32_t i;
    int shift;
    for (i = 0; i < count; i++) {
        for (shift = 0; shift < 32; shift += 8) {
            hash ^= (words[i] >> shift) & 0xFF;
            hash *= 16777619u;
        }
    }
    return hash;
}

/* Bytes as little-endian words, so that every side digests a byte string the same way. */
static inline void bench_pack_bytes(const uint8_t* bytes, uint32_t count, uint32_t* words) {
    uint32_t i;
    for (i = 0; i < count / 4; i++) {
        words[i] = (uint32_t)bytes[4 * i] | (uint32_t)bytes[4 * i + 1] << 8 | (uint32_t)bytes[4 * i + 2] << 16 |
                   (uint32_t)bytes[4 * i + 3] << 24;
    }
}

static inline void bench_fill_sort(int32_t* values) {
    uint32_t state = 7;
    int i;
    for (i = 0; i < BENCH_SORT_COUNT; i++) {
        values[i] = (int32_t)bench_random(&state) - 0x800000;
    }
}

static inline void bench_fill_inputs(uint8_t* bytes, int32_t* values, int32_t* a, int32_t* b, float* floats) {
    uint32_t state = 1;
    int i;
    for (i = 0; i < BENCH_BYTES; i++) {
        bytes[i] = (uint8_t)bench_random(&state);
    }
    bench_fill_sort(values);
    for (i = 0; i < BENCH_MATRIX * BENCH_MATRIX; i++) {
        a[i] = (int32_t)(bench_random(&state) % 200) - 100;
        b[i] = (int32_t)(bench_random(&state) % 200) - 100;
    }
    for (i = 0; i < BENCH_FLOATS; i++) {
        floats[i] = (float)(int32_t)(bench_random(&state) % 2000 - 1000) / 100.0f;
    }
}

#endif
