/* What the tests and the translated C share: the table that translate_to_c writes after the
 * functions, and the hooks of the C runtime (c_runtime.h) that a test sets. C and C++. */
#ifndef C_RUNTIME_HOOKS_H
#define C_RUNTIME_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct kiln_context;
typedef void (*c_runtime_func)(uint8_t* rdram, struct kiln_context* ctx);

struct TranslatedFunction {
    const char* name;
    uint32_t vram;
    c_runtime_func function;
};

/* The translated function at a guest address, for calls by address or through a register. */
extern c_runtime_func (*c_runtime_function_lookup)(uint32_t vram);
/* How often the idle loop waited. */
extern int c_runtime_pause_self_calls;

#ifdef __cplusplus
}
#endif

#endif
