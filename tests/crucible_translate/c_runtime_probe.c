/* The C runtime's multiply and divide helpers with C linkage, for the tests that check them
 * directly. */
#include "c_runtime.h"

void c_runtime_probe_div(uint32_t a, uint32_t b, uint64_t* lo, uint64_t* hi) {
    DIV((int64_t)(int32_t)a, (int64_t)(int32_t)b, lo, hi);
}

void c_runtime_probe_divu(uint32_t a, uint32_t b, uint64_t* lo, uint64_t* hi) {
    DIVU(a, b, lo, hi);
}
