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
