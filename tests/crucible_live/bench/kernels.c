#include "kernels.h"

/* Fletcher-style sums over bytes. */
uint32_t kernel_checksum(const uint8_t* data, uint32_t length) {
    uint32_t a = 1, b = 0, i;
    for (i = 0; i < length; i++) {
        a = (a + data[i]) & 0xFFFF;
        b = (b + a) & 0xFFFF;
    }
    return (b << 16) | a;
}

/* Insertion sort. */
void kernel_sort(int32_t* values, int32_t count) {
    int32_t i, j;
    for (i = 1; i < count; i++) {
        int32_t v = values[i];
        for (j = i - 1; j >= 0 && values[j] > v; j--) {
            values[j + 1] = values[j];
        }
        values[j + 1] = v;
    }
}

void kernel_matmul(const int32_t* a, const int32_t* b, int32_t* c, int32_t n) {
    int32_t i, j, k;
    for (i = 0; i < n; i++) {
        for (j = 0; j < n; j++) {
            int32_t sum = 0;
            for (k = 0; k < n; k++) {
                sum += a[i * n + k] * b[k * n + j];
            }
            c[i * n + j] = sum;
        }
    }
}

/* A damped polynomial over the inputs. */
float kernel_float(const float* x, int32_t count) {
    float sum = 0.0f;
    int32_t i;
    for (i = 0; i < count; i++) {
        float v = x[i];
        sum = sum * 0.999f + (v * v * 0.5f - v * 0.25f + 1.0f) / (v * v + 1.0f);
    }
    return sum;
}

/* A register-only integer loop: shifts, xors and adds. */
uint32_t kernel_xorshift(uint32_t seed, int32_t count) {
    uint32_t x = seed, sum = 0;
    int32_t i;
    for (i = 0; i < count; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        sum += x ^ (uint32_t)i;
    }
    return sum;
}

/* Called once per element by kernel_calls: kept out of line. */
__attribute__((noinline)) int32_t kernel_mix(int32_t a, int32_t b) {
    return (a * 31) ^ (b + (a >> 3));
}

/* A loop around a call. */
int32_t kernel_calls(const int32_t* values, int32_t count, int32_t rounds) {
    int32_t sum = 0, i, r;
    for (r = 0; r < rounds; r++) {
        for (i = 0; i < count; i++) {
            sum = kernel_mix(sum, values[i]);
        }
    }
    return sum;
}

/* A byte-code interpreter: a switch that GCC compiles into a jump table. */
uint32_t kernel_interpret(const uint8_t* code, uint32_t length) {
    uint32_t acc = 0, x = 1, i;
    for (i = 0; i < length; i++) {
        switch (code[i] & 7) {
        case 0: acc += x; break;
        case 1: acc ^= x << 3; break;
        case 2: x = x * 3 + 1; break;
        case 3: acc -= code[i]; break;
        case 4: x ^= acc >> 5; break;
        case 5: acc = (acc << 1) | (acc >> 31); break;
        case 6: x += i; break;
        default: acc += 7; break;
        }
    }
    return acc ^ x;
}

/* Copies `words` words between unaligned addresses, changing each the same way in either byte
   order: unaligned loads and stores. */
void kernel_unaligned_copy(uint8_t* destination, const uint8_t* source, uint32_t words) {
    uint32_t i, w;
    for (i = 0; i < words; i++) {
        __builtin_memcpy(&w, source + 4 * i, 4);
        w ^= (i & 0xFF) * 0x01010101u;
        __builtin_memcpy(destination + 4 * i, &w, 4);
    }
}
