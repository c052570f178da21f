/* One result line of the translation oracle, written the same way by the qemu program and by the
 * host runner:
 *     <function> <input index> <result: 16 hex digits, or "nan"> <scratch: 2 hex digits per byte>
 * The result is the returned value's bits: a 32-bit integer zero-extended, a long long (v0 high,
 * v1 low), a float's or a double's bits. NaNs are written as "nan": their bits differ between
 * hosts. The scratch bytes are in guest memory order. */
#ifndef MIPS_CORPUS_FORMAT_H
#define MIPS_CORPUS_FORMAT_H

#include <stdio.h>

#include "corpus_cases.h"

static inline void corpus_format_line(char* out, size_t size, const char* name, int input, int is_nan,
                                      unsigned long long result, const unsigned char* scratch) {
    int n = is_nan ? snprintf(out, size, "%s %d nan ", name, input)
                   : snprintf(out, size, "%s %d %016llx ", name, input, result);
    for (int i = 0; i < CORPUS_SCRATCH_SIZE && n > 0 && (size_t)n + 2 < size; i++) {
        n += snprintf(out + n, size - (size_t)n, "%02x", scratch[i]);
    }
}

#define CORPUS_LINE_SIZE (64 + 2 * CORPUS_SCRATCH_SIZE + 32)

#endif
