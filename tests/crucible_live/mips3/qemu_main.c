/* The reference side: runs every case of cases.h on the code of cases.S under qemu (n32, 64-bit
   registers) and prints one line per case. Freestanding: no C library, raw system calls. */
#include "cases.h"

typedef unsigned long long u64;

#define MIPS3_DECLARE(name) u64 name(void* scratch, u64 a1, u64 a2, u64 a3);
MIPS3_FUNCTIONS(MIPS3_DECLARE)
#undef MIPS3_DECLARE

typedef u64 (*mips3_fn)(void*, u64, u64, u64);

static const mips3_fn functions[] = {
#define MIPS3_POINTER(name) name,
    MIPS3_FUNCTIONS(MIPS3_POINTER)
#undef MIPS3_POINTER
};

static const char* const names[] = {
#define MIPS3_NAME(name) #name,
    MIPS3_FUNCTIONS(MIPS3_NAME)
#undef MIPS3_NAME
};

/* n32 system calls: write 6001, exit 6058, prctl 6153. */
static long system_call(long number, long a, long b, long c) {
    register long v0 __asm__("$2") = number;
    register long a0 __asm__("$4") = a;
    register long a1 __asm__("$5") = b;
    register long a2 __asm__("$6") = c;
    register long a3 __asm__("$7");
    __asm__ volatile("syscall"
                     : "+r"(v0), "=r"(a3)
                     : "r"(a0), "r"(a1), "r"(a2)
                     : "memory", "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24",
                       "$25", "hi", "lo");
    return a3 != 0 ? -1 : v0;
}

/* prctl's PR_SET_FP_MODE with PR_FP_MODE_FR or without: the FR bit. */
#define SET_FP_MODE 45

static u64 scratch[MIPS3_SCRATCH_SIZE / 8];

static void set_fr(int fr) {
    static const char message[] = "the FR bit cannot be changed\n";
    if (system_call(6153, SET_FP_MODE, fr, 0) != 0) {
        system_call(6001, 2, (long)message, sizeof message - 1);
        system_call(6058, 1, 0, 0);
    }
}

/* The rows of one mode (mips3_row_mode). */
static void run_rows(int mode) {
    char line[200];
    unsigned i, b;
    for (i = 0; i < MIPS3_ROW_COUNT; i++) {
        unsigned char* bytes = (unsigned char*)scratch;
        u64 v0;
        if (mips3_row_mode(&mips3_rows[i]) != mode) {
            continue;
        }
        for (b = 0; b < MIPS3_SCRATCH_SIZE; b++) {
            bytes[b] = MIPS3_SCRATCH_BYTE(b);
        }
        v0 = functions[mips3_rows[i].function](scratch, mips3_rows[i].a1, mips3_rows[i].a2, mips3_rows[i].a3);
        system_call(6001, 1, (long)line,
                    mips3_format_line(line, names[mips3_rows[i].function], &mips3_rows[i], v0, bytes));
    }
}

/* The rows for either mode and those for the FR bit set, with the bit set (64-bit integer
   conversions need it here); then those for the bit clear. */
void __start(void) {
    set_fr(1);
    run_rows(0);
    run_rows(2);
    set_fr(0);
    run_rows(1);
    system_call(6058, 0, 0, 0);
}
