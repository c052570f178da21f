/* What the translator's C text needs to compile and run on the host, for the tests: the memory
 * macros in the guest byte order, the 32-bit arithmetic and conversion helpers, the multiply and
 * divide helpers, the unaligned load and store helpers, the relocation macros, the function lookup
 * and the runtime traps. Each means what the native back end's code does.
 *
 * The text is C (it declares a jump table's offset variable after labels that gotos jump over,
 * which C++ forbids), so the register context is declared here in C with the layout of
 * kiln/context.hpp, checked below. Compile it with -frounding-math: guest code changes the
 * rounding mode, and with -fno-strict-aliasing: memory is read and written as words, halves and
 * bytes. */
#ifndef C_RUNTIME_H
#define C_RUNTIME_H

#include <fenv.h>
#include <limits.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "c_runtime_hooks.h"

typedef uint64_t gpr;

typedef union fpr {
    double d;
    struct {
        float fl;
        float fh;
    };
    struct {
        uint32_t u32l;
        uint32_t u32h;
    };
    uint64_t u64;
} fpr;

typedef struct kiln_context {
    gpr r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, r13, r14, r15,
        r16, r17, r18, r19, r20, r21, r22, r23, r24, r25, r26, r27, r28, r29, r30, r31;
    fpr f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15,
        f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31;
    uint64_t hi, lo;
    uint32_t* f_odd;
    uint32_t status_reg;
    uint8_t mips3_float_mode;
} kiln_context;

_Static_assert(offsetof(kiln_context, r31) == 248, "kiln_context layout");
_Static_assert(offsetof(kiln_context, f0) == 256, "kiln_context layout");
_Static_assert(offsetof(kiln_context, f31) == 504, "kiln_context layout");
_Static_assert(offsetof(kiln_context, f_odd) == 528, "kiln_context layout");
_Static_assert(offsetof(kiln_context, status_reg) == 536, "kiln_context layout");
_Static_assert(offsetof(kiln_context, mips3_float_mode) == 540, "kiln_context layout");

/* Guest memory: registers hold sign-extended addresses; only the low 32 bits matter. */
static inline void* c_memory(uint8_t* rdram, uint64_t address) {
    return rdram + ((uint32_t)address - 0x80000000u);
}

/* Float to integer with saturation; NaN converts to 0. */
static inline int64_t c_saturate(double value, double low, double high, int64_t low_int, int64_t high_int) {
    if (isnan(value)) return 0;
    if (value <= low) return low_int;
    if (value >= high) return high_int;
    return (int64_t)value;
}
static inline int32_t c_s32_from_double(double value) {
    return (int32_t)c_saturate(value, (double)INT32_MIN, (double)INT32_MAX, INT32_MIN, INT32_MAX);
}
static inline int64_t c_s64_from_double(double value) {
    /* 2^63 is the first double beyond the range. */
    return c_saturate(value, -9223372036854775808.0, 9223372036854775808.0, INT64_MIN, INT64_MAX);
}
static inline int32_t c_s32_from_int(int64_t value) { return (int32_t)value; }
static inline int64_t c_s64_from_int(int64_t value) { return value; }

#define S32(x) _Generic((x), float: c_s32_from_double, double: c_s32_from_double, default: c_s32_from_int)(x)
#define S64(x) _Generic((x), float: c_s64_from_double, double: c_s64_from_double, default: c_s64_from_int)(x)
#define U32(x) ((uint32_t)(x))
#define U64(x) ((uint64_t)(x))
#define SIGNED(x) ((int64_t)(x))

static inline gpr ADD32(uint64_t a, uint64_t b) { return (gpr)(int64_t)(int32_t)((uint32_t)a + (uint32_t)b); }
static inline gpr SUB32(uint64_t a, uint64_t b) { return (gpr)(int64_t)(int32_t)((uint32_t)a - (uint32_t)b); }

static inline float MUL_S(float a, float b) { return a * b; }
static inline double MUL_D(double a, double b) { return a * b; }
static inline float DIV_S(float a, float b) { return a / b; }
static inline double DIV_D(double a, double b) { return a / b; }

/* Conversions. To an integer: cvt rounds in the current mode, trunc toward zero; out of range,
 * cvt.w keeps the low word of the saturated 64-bit result and trunc saturates. */
static inline float CVT_S_W(uint32_t word) { return (float)(int32_t)word; }
static inline double CVT_D_W(uint32_t word) { return (double)(int32_t)word; }
static inline float CVT_S_L(uint64_t value) { return (float)(int64_t)value; }
static inline double CVT_D_L(uint64_t value) { return (double)(int64_t)value; }
static inline double CVT_D_S(float value) { return value; }
static inline float CVT_S_D(double value) { return (float)value; }
static inline int32_t CVT_W_S(float value) { return (int32_t)c_s64_from_double(nearbyintf(value)); }
static inline int32_t CVT_W_D(double value) { return (int32_t)c_s64_from_double(nearbyint(value)); }
static inline int64_t CVT_L_S(float value) { return c_s64_from_double(nearbyintf(value)); }
static inline int64_t CVT_L_D(double value) { return c_s64_from_double(nearbyint(value)); }
static inline int32_t TRUNC_W_S(float value) { return c_s32_from_double(truncf(value)); }
static inline int32_t TRUNC_W_D(double value) { return c_s32_from_double(trunc(value)); }
static inline int64_t TRUNC_L_S(float value) { return c_s64_from_double(truncf(value)); }
static inline int64_t TRUNC_L_D(double value) { return c_s64_from_double(trunc(value)); }

/* 64-bit products into lo and hi. */
static inline void DMULT(int64_t a, int64_t b, uint64_t* lo, uint64_t* hi) {
    __int128 product = (__int128)a * b;
    *lo = (uint64_t)product;
    *hi = (uint64_t)(product >> 64);
}
static inline void DMULTU(uint64_t a, uint64_t b, uint64_t* lo, uint64_t* hi) {
    unsigned __int128 product = (unsigned __int128)a * b;
    *lo = (uint64_t)product;
    *hi = (uint64_t)(product >> 64);
}

/* Quotient into lo, remainder into hi. A zero divisor gives hi = the dividend and lo = -1, or 1
 * for a negative signed dividend; -2^63 / -1 gives -2^63 and 0. */
static inline void DDIV(int64_t a, int64_t b, uint64_t* lo, uint64_t* hi) {
    if (b == 0) {
        *lo = a < 0 ? 1 : UINT64_MAX;
        *hi = (uint64_t)a;
    } else if (a == INT64_MIN && b == -1) {
        *lo = (uint64_t)a;
        *hi = 0;
    } else {
        *lo = (uint64_t)(a / b);
        *hi = (uint64_t)(a % b);
    }
}
static inline void DDIVU(uint64_t a, uint64_t b, uint64_t* lo, uint64_t* hi) {
    *lo = b == 0 ? UINT64_MAX : a / b;
    *hi = b == 0 ? a : a % b;
}
/* The word forms take sign- or zero-extended words; their results are sign-extended words. */
static inline void DIV(int64_t a, int64_t b, uint64_t* lo, uint64_t* hi) {
    DDIV(a, b, lo, hi);
    *lo = (uint64_t)(int64_t)(int32_t)*lo;
    *hi = (uint64_t)(int64_t)(int32_t)*hi;
}
static inline void DIVU(uint32_t a, uint32_t b, uint64_t* lo, uint64_t* hi) {
    DDIVU(a, b, lo, hi);
    *lo = (uint64_t)(int64_t)(int32_t)*lo;
    *hi = (uint64_t)(int64_t)(int32_t)*hi;
}

/* A doubleword is the high word at the address and the low word after it. */
static inline uint64_t c_load_doubleword(uint8_t* rdram, uint64_t address) {
    return (uint64_t)*(uint32_t*)c_memory(rdram, address) << 32 | *(uint32_t*)c_memory(rdram, address + 4);
}
static inline void c_store_doubleword(uint8_t* rdram, uint64_t address, uint64_t value) {
    *(uint32_t*)c_memory(rdram, address) = (uint32_t)(value >> 32);
    *(uint32_t*)c_memory(rdram, address + 4) = (uint32_t)value;
}

/* Unaligned loads: the bytes from the address to the end of its word (left) or from the start of
 * the word to the address (right), merged into the register's old value. lwl sign-extends; lwr
 * sign-extends only when it loads the whole word. */
static inline gpr do_lwl(uint8_t* rdram, uint64_t old, uint64_t base, uint64_t offset) {
    uint64_t address = base + offset;
    unsigned shift = (unsigned)(address & 3) * 8;
    uint32_t word = *(uint32_t*)c_memory(rdram, address & ~(uint64_t)3);
    uint64_t mask = (uint64_t)(int64_t)(int32_t)(0xFFFFFFFFu << shift);
    uint64_t value = (uint64_t)(int64_t)(int32_t)(word << shift);
    return (value & mask) | (old & ~mask);
}
static inline gpr do_lwr(uint8_t* rdram, uint64_t old, uint64_t base, uint64_t offset) {
    uint64_t address = base + offset;
    unsigned shift = (3 - (unsigned)(address & 3)) * 8;
    uint64_t word = (uint64_t)(int64_t)*(int32_t*)c_memory(rdram, address & ~(uint64_t)3);
    uint64_t mask = (uint64_t)(int64_t)(int32_t)(0xFFFFFFFFu >> shift);
    return ((word >> shift) & mask) | (old & ~mask);
}
static inline gpr do_ldl(uint8_t* rdram, uint64_t old, uint64_t base, uint64_t offset) {
    uint64_t address = base + offset;
    unsigned shift = (unsigned)(address & 7) * 8;
    uint64_t mask = UINT64_MAX << shift;
    return ((c_load_doubleword(rdram, address & ~(uint64_t)7) << shift) & mask) | (old & ~mask);
}
static inline gpr do_ldr(uint8_t* rdram, uint64_t old, uint64_t base, uint64_t offset) {
    uint64_t address = base + offset;
    unsigned shift = (7 - (unsigned)(address & 7)) * 8;
    uint64_t mask = UINT64_MAX >> shift;
    return ((c_load_doubleword(rdram, address & ~(uint64_t)7) >> shift) & mask) | (old & ~mask);
}

/* Unaligned stores: the value's high bytes from the address to the end of its word (left), or
 * its low bytes from the start of the word to the address (right). */
static inline void do_swl(uint8_t* rdram, uint64_t offset, uint64_t base, uint64_t value) {
    uint64_t address = base + offset;
    unsigned shift = (unsigned)(address & 3) * 8;
    uint32_t* word = (uint32_t*)c_memory(rdram, address & ~(uint64_t)3);
    uint32_t mask = 0xFFFFFFFFu >> shift;
    *word = (((uint32_t)value >> shift) & mask) | (*word & ~mask);
}
static inline void do_swr(uint8_t* rdram, uint64_t offset, uint64_t base, uint64_t value) {
    uint64_t address = base + offset;
    unsigned shift = (3 - (unsigned)(address & 3)) * 8;
    uint32_t* word = (uint32_t*)c_memory(rdram, address & ~(uint64_t)3);
    uint32_t mask = 0xFFFFFFFFu << shift;
    *word = (((uint32_t)value << shift) & mask) | (*word & ~mask);
}
static inline void do_sdl(uint8_t* rdram, uint64_t offset, uint64_t base, uint64_t value) {
    uint64_t address = base + offset;
    uint64_t aligned = address & ~(uint64_t)7;
    unsigned shift = (unsigned)(address & 7) * 8;
    uint64_t mask = UINT64_MAX >> shift;
    c_store_doubleword(rdram, aligned, ((value >> shift) & mask) | (c_load_doubleword(rdram, aligned) & ~mask));
}
static inline void do_sdr(uint8_t* rdram, uint64_t offset, uint64_t base, uint64_t value) {
    uint64_t address = base + offset;
    uint64_t aligned = address & ~(uint64_t)7;
    unsigned shift = (7 - (unsigned)(address & 7)) * 8;
    uint64_t mask = UINT64_MAX << shift;
    c_store_doubleword(rdram, aligned, ((value << shift) & mask) | (c_load_doubleword(rdram, aligned) & ~mask));
}

/* Relocated immediates: the halves of a section's run-time address plus an offset, the high half
 * adjusted for the sign of the low half; and a section's run-time address, from which a switch on
 * the address jumped to counts its cases. The tests' programs are not relocatable: the tables are
 * empty and the macros unused. */
extern const int32_t* c_runtime_local_section_addresses;
extern const int32_t* c_runtime_reference_section_addresses;
static inline uint32_t c_hi16(uint32_t address) { return ((address + 0x8000) >> 16) & 0xFFFF; }
static inline uint32_t c_lo16(uint32_t address) { return address & 0xFFFF; }
#define RELOC_HI16(section, offset) c_hi16((uint32_t)c_runtime_local_section_addresses[section] + (offset))
#define RELOC_LO16(section, offset) c_lo16((uint32_t)c_runtime_local_section_addresses[section] + (offset))
#define SECTION_ADDRESS(section) ((uint32_t)c_runtime_local_section_addresses[section])
#define REF_RELOC_HI16(section, offset) c_hi16((uint32_t)c_runtime_reference_section_addresses[section] + (offset))
#define REF_RELOC_LO16(section, offset) c_lo16((uint32_t)c_runtime_reference_section_addresses[section] + (offset))

/* Runtime traps. */
static inline gpr cop0_status_read(kiln_context* ctx) { return (gpr)(int64_t)(int32_t)ctx->status_reg; }
static inline void cop0_status_write(kiln_context* ctx, uint64_t value) {
    int fr = (value & 0x4000000) != 0;
    ctx->status_reg = (uint32_t)value;
    ctx->mips3_float_mode = (uint8_t)fr;
    /* Odd registers: the high half of the even register below (FR=0) or a slot of their own. */
    ctx->f_odd = (uint32_t*)((uint8_t*)ctx + (fr ? offsetof(kiln_context, f1) : offsetof(kiln_context, f0) + 4));
}

/* The FPU control register holds only the rounding mode: 0 nearest, 1 toward zero, 2 up, 3 down. */
static inline uint32_t get_cop1_cs(void) {
    switch (fegetround()) {
    case FE_TOWARDZERO: return 1;
    case FE_UPWARD: return 2;
    case FE_DOWNWARD: return 3;
    default: return 0;
    }
}
static inline void set_cop1_cs(uint64_t value) {
    static const int modes[] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    fesetround(modes[value & 3]);
}

static inline void switch_error(const char* function, uint32_t vram, uint32_t table) {
    printf("Switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X\n", function, vram, table);
    exit(1);
}
static inline void do_break(uint32_t vram) {
    printf("Encountered break at original vram 0x%08X\n", vram);
    exit(1);
}
static inline void kiln_syscall_handler(uint8_t* rdram, kiln_context* ctx, uint32_t vram) {
    printf("Encountered syscall at original vram 0x%08X\n", vram);
    exit(1);
}
static inline void pause_self(uint8_t* rdram) { c_runtime_pause_self_calls++; }
static const uint32_t base_event_index = 0;
static inline void kiln_trigger_event(uint8_t* rdram, kiln_context* ctx, uint32_t event_index) {}

static inline c_runtime_func c_lookup_function(uint64_t vram) {
    c_runtime_func function = c_runtime_function_lookup ? c_runtime_function_lookup((uint32_t)vram) : NULL;
    if (function == NULL) {
        fprintf(stderr, "Failed to find function at 0x%08X\n", (uint32_t)vram);
        exit(1);
    }
    return function;
}

#define KILN_FUNC
#define MEM_W(a, b) (*(int32_t*)c_memory(rdram, (uint64_t)(a) + (uint64_t)(b)))
#define MEM_WU(a, b) (*(uint32_t*)c_memory(rdram, (uint64_t)(a) + (uint64_t)(b)))
#define MEM_H(a, b) (*(int16_t*)c_memory(rdram, ((uint64_t)(a) + (uint64_t)(b)) ^ 2))
#define MEM_HU(a, b) (*(uint16_t*)c_memory(rdram, ((uint64_t)(a) + (uint64_t)(b)) ^ 2))
#define MEM_B(a, b) (*(int8_t*)c_memory(rdram, ((uint64_t)(a) + (uint64_t)(b)) ^ 3))
#define MEM_BU(a, b) (*(uint8_t*)c_memory(rdram, ((uint64_t)(a) + (uint64_t)(b)) ^ 3))
#define LD(a, b) c_load_doubleword(rdram, (uint64_t)(a) + (uint64_t)(b))
#define SD(value, offset, base) c_store_doubleword(rdram, (uint64_t)(offset) + (uint64_t)(base), (uint64_t)(value))
#define LOOKUP_FUNC(vram) c_lookup_function((uint64_t)(vram))
/* The float mode decides where odd registers live (the context's odd-float view), and NaN
 * operands compute as the host computes them: neither needs a check here. */
#define CHECK_FR(ctx, fpr) ((void)0)
#define NAN_CHECK(value) ((void)0)
#define TRACE_ENTRY()
#define TRACE_RETURN()

#endif
