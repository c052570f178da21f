// The guest register context and the type of every game function.
//
// Translated code addresses the context's fields by position, so the layout below is fixed:
// it is checked by static assertions at the end of this file.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint64_t gpr;

// One 64-bit floating-point register slot with its views.
union fpr {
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
};

struct kiln_context {
    gpr r0, r1, r2, r3, r4, r5, r6, r7,
        r8, r9, r10, r11, r12, r13, r14, r15,
        r16, r17, r18, r19, r20, r21, r22, r23,
        r24, r25, r26, r27, r28, r29, r30, r31;
    fpr f0, f1, f2, f3, f4, f5, f6, f7,
        f8, f9, f10, f11, f12, f13, f14, f15,
        f16, f17, f18, f19, f20, f21, f22, f23,
        f24, f25, f26, f27, f28, f29, f30, f31;
    uint64_t hi, lo;
    // Odd single-precision register n is f_odd[(n - 1) * 2]. Points at the high half of f0
    // while the FR bit is clear and at f1 while it is set.
    uint32_t* f_odd;
    uint32_t status_reg;
    uint8_t mips3_float_mode;
};

// Every game function, translated or native, takes the guest memory base and a context.
typedef void (*kiln_func_t)(uint8_t* rdram, kiln_context* ctx);

namespace kiln {

// Byte offset of the high half of f0: where f_odd points while the FR bit is clear.
inline constexpr std::size_t odd_float_offset_fr0 = 260;
// Byte offset of f1: where f_odd points while the FR bit is set.
inline constexpr std::size_t odd_float_offset_fr1 = 264;

// Points the odd-float view at its FR=0 or FR=1 position.
inline void set_float_mode(kiln_context* ctx, bool fr) {
    auto* base = reinterpret_cast<uint8_t*>(ctx);
    ctx->f_odd = reinterpret_cast<uint32_t*>(base + (fr ? odd_float_offset_fr1 : odd_float_offset_fr0));
    ctx->mips3_float_mode = fr ? 1 : 0;
}

} // namespace kiln

static_assert(offsetof(kiln_context, r0) == 0);
static_assert(offsetof(kiln_context, r31) == 248);
static_assert(offsetof(kiln_context, f0) == 256);
static_assert(offsetof(kiln_context, f31) == 504);
static_assert(offsetof(kiln_context, hi) == 512);
static_assert(offsetof(kiln_context, lo) == 520);
static_assert(offsetof(kiln_context, f_odd) == 528);
static_assert(offsetof(kiln_context, status_reg) == 536);
static_assert(offsetof(kiln_context, mips3_float_mode) == 540);
static_assert(sizeof(fpr) == 8);
