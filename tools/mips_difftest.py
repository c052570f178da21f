#!/usr/bin/env python3
"""Differential tester of the recompiler.

Generates random, terminating MIPS programs free of undefined behaviour -- C compiled by
mips-linux-gnu-gcc at -O0, -O2, -Os and -O3 for o32 (MIPS II) and n32 (MIPS III, 64-bit types),
and MIPS III assembly of what compilers rarely emit (delay slots that are branch targets,
branch-likely slots, lwl/lwr/ldl/ldr alone, hi/lo moves, words beside doublewords, calls and
switches; with the kind asm-rare also float code, unaligned pairs, edge operands of multiplication
and division, and the rest of AsmProgram's rare forms; with the kinds c-float-o32 and c-float-n32,
rich C programs with float and double values too) -- runs each under qemu (qemu-mips, qemu-mipsn32 -cpu R4000) for the reference, and
through the live generator and the C translation (tests/crucible_live/difftest), comparing the
results, the memory the program writes, and the registers the ABI has a function keep.

    tools/mips_difftest.py --build-dir build [--count N] [--seed S]
                           [--kinds c-o32,c-n32,c-float-o32,c-float-n32,asm,asm-rare]
                           [--levels O0,O2,Os,O3] [--jobs J] [--reduce] [--keep DIR]

Runs N programs from seed S (each C program at every level); prints one line per failure and a
closing "N passed, N failed" line; exits 1 when something failed. A program that does not finish
within its time (a translation or a run that never ends) is a failure. A program the compiler
crashes on (an internal compiler error) tests nothing of the translators: it gets a SKIP line and
is counted as skipped.

    tools/mips_difftest.py --build-dir build --sources FILE... [--kinds ...] [--levels ...]

runs kept programs instead: each C file (test_entry over the globals G) at every level for each C
kind (only its own when its name ends in -o32 or -n32), each assembly file (.s) once, on the
inputs in FILE.inputs (as --keep writes them; for o32, a
value is taken as a word and sign-extended, as an o32 caller holds it). With --reduce, each failing
program is cut down (lines removed while it still fails the same way) and written to --keep (or
the current directory) with the command that shows it.
"""

import argparse
import multiprocessing
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GCC = "mips-linux-gnu-gcc"
LD = "mips-linux-gnu-ld"
OBJCOPY = "mips-linux-gnu-objcopy"
NM = "mips-linux-gnu-nm"
HOST_CC = os.environ.get("CC", "cc")
LINK_ADDRESS = 0x80000400
SCRATCH_SIZE = 32
TIMEOUT = 60  # for what runs a program: a longer run is a hang
BUILD_TIMEOUT = 600  # for the compilers and linkers, slow on a loaded machine

# Without path isolation: gcc puts a trap instruction on a path where it sees a division by zero,
# also one the guards leave unreachable, and the translators take no trap instruction.
COMMON_FLAGS = ["-EB", "-mno-abicalls", "-fno-pic", "-G0", "-ffreestanding", "-nostdlib", "-fno-builtin",
                "-fno-asynchronous-unwind-tables", "-fno-tree-loop-distribute-patterns",
                "-mno-check-zero-division", "-fno-isolate-erroneous-paths-dereference"]
ABI_FLAGS = {"o32": ["-mabi=32", "-march=mips2"], "n32": ["-mabi=n32", "-march=mips3"]}
# The C translation's arithmetic must be defined C, as another compiler or level may rely on it:
# an overflowing signed operation, an out-of-range shift or float conversion, or a division by
# zero traps (the runner dies of SIGILL). Trapping needs no sanitizer library in the runner.
C_CHECKS = ["-fsanitize=shift,signed-integer-overflow,float-cast-overflow,integer-divide-by-zero",
            "-fsanitize-undefined-trap-on-error"]


# ---- Random C programs

C_TYPES = {"u8": 8, "s8": 8, "u16": 16, "s16": 16, "u32": 32, "s32": 32, "u64": 64, "s64": 64}
# Each function on one line: the reducer removes it whole or not at all (a body without its return
# would be undefined).
RICH_PRELUDE = """typedef unsigned char u8; typedef signed char s8; typedef unsigned short u16; typedef short s16;
struct __attribute__((packed)) pu16 { u16 v; };
struct __attribute__((packed)) pu32 { u32 v; };
struct __attribute__((packed)) pu64 { u64 v; };
#define UN16(p) (((struct pu16 *)(p))->v)
#define UN32(p) (((struct pu32 *)(p))->v)
#define UN64(p) (((struct pu64 *)(p))->v)
#define INLINE static inline __attribute__((always_inline))
INLINE u32 mulhu(u32 a, u32 b) { return (u32)(((u64)a * (u64)b) >> 32); }
INLINE u32 mulhs(u32 a, u32 b) { return (u32)((u64)((s64)(s32)a * (s64)(s32)b) >> 32); }
INLINE u32 udiv32(u32 a, u32 b) { return b == 0 ? a : a / b; }
INLINE u32 umod32(u32 a, u32 b) { return b == 0 ? a : a % b; }
INLINE s32 sdiv32(u32 a, u32 b) { return (s32)b == 0 || ((s32)a == (s32)0x80000000u && (s32)b == -1) ? (s32)a : (s32)a / (s32)b; }
INLINE s32 smod32(u32 a, u32 b) { return (s32)b == 0 || ((s32)a == (s32)0x80000000u && (s32)b == -1) ? (s32)a : (s32)a % (s32)b; }"""
RICH_PRELUDE_64 = """INLINE u64 udiv64(u64 a, u64 b) { return b == 0 ? a : a / b; }
INLINE u64 umod64(u64 a, u64 b) { return b == 0 ? a : a % b; }
INLINE s64 sdiv64(u64 a, u64 b) { return (s64)b == 0 || ((s64)a == (s64)0x8000000000000000ull && (s64)b == -1) ? (s64)a : (s64)a / (s64)b; }
INLINE s64 smod64(u64 a, u64 b) { return (s64)b == 0 || ((s64)a == (s64)0x8000000000000000ull && (s64)b == -1) ? (s64)a : (s64)a % (s64)b; }"""
# Float programs (the kinds c-float-o32, c-float-n32): every float or double value is kept within
# 2^16 of zero and at least 2^-10 from it (or zero) by fitf/fitd after each operation that could
# leave that range, so no value overflows, underflows or turns denormal, and none is a NaN or an
# infinity; divisors are kept away from zero, square roots taken of magnitudes (sqrt.s and sqrt.d
# themselves: the library call gcc keeps for errno is not linked), and every conversion to an
# integer is of a value an s32 holds (or of a magnitude, to an unsigned type). No rounding to the
# nearest integer (round.w, whose ties the translators take away from zero).
FLOAT_TYPES = {"f32": 32, "f64": 64}
FIT = {"f32": "fitf", "f64": "fitd"}
FLOAT_PRELUDE = """typedef float f32; typedef double f64;
INLINE f32 fitf(f32 x) { return x > 65536.0f ? 65536.0f : x < -65536.0f ? -65536.0f : x > -0.0009765625f && x < 0.0009765625f ? 0.0f : x; }
INLINE f64 fitd(f64 x) { return x > 65536.0 ? 65536.0 : x < -65536.0 ? -65536.0 : x > -0.0009765625 && x < 0.0009765625 ? 0.0 : x; }
INLINE f32 divf(f32 a, f32 b) { return b > -0.5f && b < 0.5f ? a : a / b; }
INLINE f64 divd(f64 a, f64 b) { return b > -0.5 && b < 0.5 ? a : a / b; }
INLINE f32 absf(f32 x) { return x < 0.0f ? -x : x; }
INLINE f64 absd(f64 x) { return x < 0.0 ? -x : x; }
INLINE f32 sqrtf_(f32 x) { f32 r; __asm__("sqrt.s %0, %1" : "=f"(r) : "f"(__builtin_fabsf(x))); return r; }
INLINE f64 sqrtd_(f64 x) { f64 r; __asm__("sqrt.d %0, %1" : "=f"(r) : "f"(__builtin_fabs(x))); return r; }
INLINE u32 bitsf(f32 x) { union { f32 f; u32 u; } v; v.f = x; return v.u; }
INLINE u64 bitsd(f64 x) { union { f64 f; u64 u; } v; v.f = x; return v.u; }"""
FLOAT_CONSTANTS = ["0.0", "1.0", "-1.0", "0.5", "1.5", "-2.75", "0.1", "3.14159", "100.0", "-0.001953125", "1000.25",
                   "0.3333333", "-7.0", "12345.678", "65536.0", "-0.7", "2.0", "255.5"]
FLOAT_COMPARES = ["<", "<=", ">", ">=", "==", "!="]
TRIPS_MOST = 400  # how often a statement may run in one call of its function
CALL_MOST = 3000  # statements one call in a function may run, its callees' included
LINES_MOST = 160  # a function's lines, past which only plain statements are added


class CProgram:
    """A random C program: helpers that call only earlier helpers, and test_entry.

    A plain program (a quarter of them) computes in one type (u32 for o32, u64 for n32) with a few
    locals. A rich one has 6-10 locals of mixed widths and signedness (64-bit ones in o32 too) and
    small local arrays; computes some statements in the other width; uses high multiplies, guarded
    signed and unsigned division and modulo (also as switch selectors and array indices, signed
    selectors with negative cases among them), unaligned 16/32/64-bit loads and stores; nests
    loops (for, while, do) four deep with break and continue; calls helpers in cases and loops,
    some of which take a pointer to the globals; and grows larger functions. Every loop is
    bounded, every call's cost too (how many statements it runs at most)."""

    def __init__(self, rng, wide, floats=False):
        self.rng = rng
        self.wide = wide
        self.floats = floats  # float and double values too (every such program is rich)
        self.w64 = wide  # the width of the expression being written
        self.helpers = []
        self.lines = []
        self.rich = rng.random() < 0.75 or floats
        # n32 code of doubles moves them through the integer registers whole (dmtc1, dmfc1: not
        # among the instructions the translators take), so n32 programs get float values alone.
        self.ftypes = ["f32"] if wide else list(FLOAT_TYPES)
        self.types = {}  # value -> its C type, in the function being written
        self.targets = []  # values a statement may assign (not the loop counters)
        self.arrays = []  # (name, element type, length) of the function's local arrays
        self.globals = "G."  # how the function reaches the globals
        self.signatures = {}  # helper -> (return type, parameter types, takes the globals' pointer)
        self.costs = {}  # helper -> how many statements one call runs at most
        self.spent = 0  # the same for the function being written
        self.trips = 1  # how often the statement being written runs at most
        self.loops = 0  # loops around it

    @property
    def t(self):
        return "u64" if self.w64 else "u32"

    @property
    def bits(self):
        return 64 if self.w64 else 32

    @property
    def s(self):
        return "s64" if self.w64 else "s32"

    def libcall_free(self):
        """True where 64-bit division and variable shifts would call libgcc (o32)."""
        return self.w64 and not self.wide

    def ref(self, name):
        typ = self.types.get(name, self.t)
        if typ in FLOAT_TYPES:
            return "(%s)(s32)%s" % (self.t, name)  # within 2^16: a word
        return name if typ == self.t else "(%s)%s" % (self.t, name)

    def const(self):
        r = self.rng
        choice = r.random()
        # A 64-bit expression's constants are 64-bit: a shift of a u32 by 32 or more is undefined.
        suffix = "ull" if self.w64 else "u"
        if choice < 0.4:
            return str(r.randint(0, 20)) + suffix
        if choice < 0.7:
            return hex(r.getrandbits(16)) + suffix
        if self.w64:
            return hex(r.getrandbits(64)) + "ull"
        return hex(r.getrandbits(32)) + "u"

    def call(self, a, b):
        """A call of a helper this statement can afford, or None."""
        r = self.rng
        affordable = [h for h in self.helpers if self.trips * self.costs[h] <= CALL_MOST]
        if not affordable:
            return None
        name = r.choice(affordable)
        self.spent += self.trips * self.costs[name]
        returns, params, pointer = self.signatures[name]
        args = [a, b] + [self.ref(r.choice(self.types_names())) for _ in params[2:]]
        if self.floats:
            args = [self.float_arg(arg, typ) for arg, typ in zip(args, params)]
        if pointer:
            args = [("&G" if self.globals == "G." else "g")] + args
        text = "%s(%s)" % (name, ", ".join(args))
        if returns in FLOAT_TYPES:
            return "(%s)(s32)%s" % (self.t, text)
        return text if returns == self.t else "(%s)%s" % (self.t, text)

    def types_names(self):
        return list(self.types)

    # ---- float and double (float programs only)

    def float_names(self, names):
        return [n for n in names if self.types.get(n) in FLOAT_TYPES]

    def fconst(self, typ):
        return self.rng.choice(FLOAT_CONSTANTS) + ("f" if typ == "f32" else "")

    def from_int(self, typ, value):
        """value, an integer expression, as a value of typ (for a float, within range)."""
        if typ not in FLOAT_TYPES:
            return "(%s)%s" % (typ, value)
        r = self.rng
        forms = ["%s((%s)(s32)(%s))", "(%s)(s16)(%s)", "(%s)(u8)(%s)"]
        if not self.wide:
            forms.append("%s((%s)(u32)(%s))")  # in n32, through a doubleword (dmtc1)
        form = r.choice(forms)
        if form.startswith("%s(("):
            return form % (FIT[typ], typ, value)
        return form % (typ, value)

    def float_arg(self, value, typ):
        """An argument for a parameter of typ, given the integer expression value."""
        if typ not in FLOAT_TYPES:
            return value
        if self.rng.random() < 0.6:
            return self.fexpr(typ, 1)
        return self.from_int(typ, value)

    def float_call(self, typ):
        """A call of an affordable helper returning a float or double, as typ, or None."""
        r = self.rng
        affordable = [h for h in self.helpers if self.trips * self.costs[h] <= CALL_MOST
                      and self.signatures[h][0] in FLOAT_TYPES]
        if not affordable:
            return None
        name = r.choice(affordable)
        self.spent += self.trips * self.costs[name]
        returns, params, pointer = self.signatures[name]
        args = []
        for ptyp in params:
            if ptyp in FLOAT_TYPES:
                args.append(self.fexpr(ptyp, 0))
            else:
                args.append(self.ref(r.choice(self.names)))
        if pointer:
            args = [("&G" if self.globals == "G." else "g")] + args
        text = "%s(%s)" % (name, ", ".join(args))
        return text if returns == typ else "(%s)%s" % (typ, text)

    def fexpr(self, typ, depth, names=None):
        """A float (f32) or double (f64) expression within range."""
        r = self.rng
        names = names if names is not None else self.names
        other = "f64" if typ == "f32" and not self.wide else "f32"
        suffix = "f" if typ == "f32" else "d"
        if depth <= 0 or r.random() < 0.2:
            choice = r.random()
            floats = self.float_names(names)
            if choice < 0.45 and floats:
                name = r.choice(floats)
                return name if self.types[name] == typ else "(%s)%s" % (typ, name)
            if choice < 0.65:
                return self.fconst(typ)
            if choice < 0.75:
                index = self.expr(names, 0) if r.random() < 0.5 else str(r.randint(0, 7))
                return "(%s)%s[%s & %du]" % (typ, "F" if self.wide or r.random() < 0.5 else "D", index, 3)
            floats_arrays = [a for a in self.arrays if a[1] in FLOAT_TYPES]
            if choice < 0.8 and floats_arrays:
                name, atyp, length = r.choice(floats_arrays)
                return "(%s)%s[(%s) & %du]" % (typ, name, self.expr(names, 0), length - 1)
            return self.from_int(typ, self.expr(names, max(depth - 1, 0)))
        a = self.fexpr(typ, depth - 1, names)
        b = self.fexpr(typ, depth - 1, names)
        kind = r.randint(0, 11)
        if kind <= 3:
            return "fit%s(%s %s %s)" % (suffix, a, r.choice(["+", "-", "*", "*"]), b)
        if kind == 4:
            return "div%s(%s, %s)" % (suffix, a, b)
        if kind == 5:
            return r.choice(["(-(%s))", "abs%s(%%s)" % suffix, "__builtin_fabs%s(%%s)" % ("f" if typ == "f32" else ""),
                             "sqrt%s(%%s)" % ("f_" if typ == "f32" else "d_")]) % a
        if kind == 6:
            c = self.fexpr(r.choice(self.ftypes), depth - 1, names)
            d = self.fexpr(r.choice(self.ftypes), depth - 1, names)
            return "(%s %s %s ? %s : %s)" % (c, r.choice(FLOAT_COMPARES), d, a, b)
        if kind == 7:
            return "(%s %s %s ? %s : %s)" % (a, r.choice(["<", ">"]), b, a, b)  # min or max
        if kind == 8 and other != typ:
            return "(%s)(%s)" % (typ, self.fexpr(other, depth - 1, names))
        if kind == 9:
            return "(%s)(s32)%s" % (typ, a)  # toward zero
        if kind == 10 and self.helpers:
            called = self.float_call(typ)
            if called:
                return called
        return "(%s ? %s : %s)" % (self.expr(names, 1), a, b)

    def fcompare(self, names, depth):
        r = self.rng
        typ = r.choice(self.ftypes)
        a = self.fexpr(typ, depth, names)
        b = self.fexpr(r.choice([typ] + self.ftypes), depth, names)
        return "%s %s %s" % (a, r.choice(FLOAT_COMPARES), b)

    def float_to_int(self, depth=1):
        """An integer expression (of the width being written) computed from float values."""
        r = self.rng
        t = self.t
        names = self.names
        typ = r.choice(self.ftypes)
        a = self.fexpr(typ, depth, names)
        kind = r.randint(0, 6)
        if kind == 0:
            return "(%s)(s32)%s" % (t, a)
        if kind == 1 and not self.wide:  # in n32, through trunc.l
            return "(%s)(u32)abs%s(%s)" % (t, "f" if typ == "f32" else "d", a)
        if kind == 3:
            return "(%s)bits%s(%s)" % (t, "f" if typ == "f32" else "d", a)
        if kind == 4:
            return "(%s)(%s)" % (t, self.fcompare(names, depth - 1))
        if kind == 5:
            return "(%s ? %s : %s)" % (self.fcompare(names, depth - 1), self.expr(names, depth - 1),
                                       self.expr(names, depth - 1))
        return "(%s)(s16)%s" % (t, a)

    def float_assignment(self, target, pad, out):
        r = self.rng
        typ = self.types[target]
        suffix = "f" if typ == "f32" else "d"
        value = self.fexpr(typ, 3)
        choice = r.random()
        if choice < 0.5:
            out.append("%s%s = %s;" % (pad, target, value))
        elif choice < 0.85:
            out.append("%s%s = fit%s(%s %s %s);" % (pad, target, suffix, target, r.choice(["+", "-", "*"]), value))
        else:
            out.append("%s%s = div%s(%s, %s);" % (pad, target, suffix, target, value))

    def float_statement(self, names, depth, indent, out):
        r = self.rng
        pad = "    " * indent
        self.names = names
        choice = r.random()
        targets = [t for t in self.targets if self.types[t] in FLOAT_TYPES]
        if (depth <= 0 or choice < 0.45 or len(out) > LINES_MOST) and targets:
            self.float_assignment(r.choice(targets), pad, out)
        elif choice < 0.6 or depth <= 0 or len(out) > LINES_MOST:
            g = self.globals
            kind = r.randint(0, 1 if self.wide else 3)
            if kind == 1 and self.wide:
                kind = 2
            if kind == 0:
                out.append("%s%sw[%s & 15u] = bitsf(%s);" % (pad, g, self.expr(names, 1), self.fexpr("f32", 2)))
            elif kind == 1:
                out.append("%sUN64(%sb + %s) = bitsd(%s);" % (pad, g, self.offset(self.expr(names, 1), 8),
                                                             self.fexpr("f64", 2)))
            elif kind == 2:
                out.append("%sF[%s & 7u] = %s;" % (pad, self.expr(names, 1), self.fexpr("f32", 2)))
            else:
                out.append("%sD[%s & 3u] = %s;" % (pad, self.expr(names, 1), self.fexpr("f64", 2)))
        elif choice < 0.8:
            self.if_statement(self.fcompare(names, 1), names, depth, indent, out, self.loops)
        elif choice < 0.88 and self.loops > 0:
            out.append("%sif (%s) %s;" % (pad, self.fcompare(names, 1), r.choice(["break", "continue"])))
        elif self.loops < 4 and self.trips * 2 <= TRIPS_MOST:
            self.loop(names, depth, indent, out)
        elif targets:
            self.float_assignment(r.choice(targets), pad, out)
        else:
            out.append("%sF[%s & 7u] = %s;" % (pad, self.expr(names, 1), self.fexpr("f32", 2)))

    def expr(self, names, depth):
        r = self.rng
        if depth <= 0 or r.random() < 0.25:
            return self.ref(r.choice(names)) if r.random() < 0.75 else self.const()
        if self.rich and r.random() < 0.35:
            return self.rich_expr(names, depth)
        a = self.expr(names, depth - 1)
        b = self.expr(names, depth - 1)
        kind = r.randint(0, 13)
        t = self.t
        if kind <= 3:
            return "(%s %s %s)" % (a, r.choice(["+", "-", "*", "&", "|", "^"]), b)
        if kind == 4:
            if self.libcall_free():
                return "(%s %s %du)" % (a, r.choice(["<<", ">>"]), r.randint(0, 63))
            return "(%s %s (%s & %du))" % (a, r.choice(["<<", ">>"]), b, self.bits - 1)
        if kind == 5:
            if self.libcall_free():
                return "(%s)((%s)%s >> %du)" % (t, self.s, a, r.randint(0, 63))
            return "(%s)((%s)%s >> (%s & %du))" % (t, self.s, a, b, self.bits - 1)
        if kind == 6:
            if self.libcall_free():
                return "(%s)((u32)%s %s ((u32)%s | 1u))" % (t, a, r.choice(["/", "%"]), b)
            return "(%s %s (%s | 1u))" % (a, r.choice(["/", "%"]), b)
        if kind == 7:
            op = r.choice(["<", ">", "<=", "==", "!="])
            if r.random() < 0.5:
                return "((%s)%s %s (%s)%s ? %s : %s)" % (self.s, a, op, self.s, b, self.expr(names, depth - 1),
                                                         self.expr(names, depth - 1))
            return "(%s %s %s ? %s : %s)" % (a, op, b, self.expr(names, depth - 1), b)
        if kind == 8 and self.helpers:
            called = self.call(a, b)
            if called:
                return called
        if kind == 9:
            return "(%s)%sb[%s & 63u]" % (t, self.globals, a)
        if kind == 10:
            return "(%s)%sw[%s & 15u]" % (t, self.globals, a)
        if kind == 11:
            # A word from any byte offset: the compiler may use lwl/lwr.
            return "(%s)load_unaligned(%s & 56u)" % (t, a)
        if kind == 12:
            return "(%s)(u32)(%s)" % (t, a) if self.w64 else "(u32)(unsigned short)(%s)" % a
        return "(~%s)" % a

    def offset(self, a, size):
        """A byte offset into the globals' bytes for an access of size bytes, most often unaligned."""
        r = self.rng
        if r.random() < 0.3:
            return "(u32)(%s) %% %du" % (a, 65 - size)
        return "((u32)(%s) & 31u) + %du" % (a, r.randint(0, 32 - size))

    def divided(self, a, b):
        """A guarded division or modulo of a by b (or by a constant), signed or unsigned."""
        r = self.rng
        if r.random() < 0.4:
            b = r.choice(["3u", "5u", "7u", "10u", "12u", "16u", "100u", "0xfffffffdu", "(u32)-7"])
        if self.w64 and self.wide and r.random() < 0.5:
            return "(u64)%s(%s, %s)" % (r.choice(["udiv64", "umod64", "sdiv64", "smod64"]), a, b)
        return "(%s)%s((u32)(%s), (u32)(%s))" % (self.t, r.choice(["udiv32", "umod32", "sdiv32", "smod32"]), a, b)

    def rich_expr(self, names, depth):
        r = self.rng
        t = self.t
        a = self.expr(names, depth - 1)
        b = self.expr(names, depth - 1)
        kind = r.randint(0, 9)
        if kind == 0:
            return "(%s)%s(%s, %s)" % (t, r.choice(["mulhu", "mulhs"]), a, b)
        if kind == 1:
            return self.divided(a, b)
        if kind == 2 and self.arrays:
            name, typ, length = r.choice(self.arrays)
            index = self.divided(a, b) if r.random() < 0.4 else a
            return "(%s)%s%s[(%s) & %du]" % (t, "(s32)" * (typ in FLOAT_TYPES), name, index, length - 1)
        if kind == 3:
            size = r.choice([2, 4, 8])
            return "(%s)UN%d(%sb + %s)" % (t, 8 * size, self.globals, self.offset(a, size))
        if kind == 4:
            return "(%s)(%s)(%s)" % (t, r.choice(["s8", "u8", "s16", "u16", "s32"]), a)
        if kind == 5:
            return "(%s)((%s)%s %s (%s)%s)" % (t, self.s, a, r.choice(["<", ">=", "<="]), self.s, b)
        if kind == 6:
            # The other width: 64-bit in o32 as well, 32-bit (sign-extended or not) in n32.
            saved = self.w64
            self.w64 = not saved
            inner = self.expr(names, depth - 1)
            self.w64 = saved
            if saved:
                return "(%s)(%s)(%s)" % (t, r.choice(["u32", "s32"]), inner)
            return "(%s)(%s)" % (t, inner) if r.random() < 0.5 else "(%s)((%s) >> %du)" % (t, inner, r.randint(1, 40))
        if kind == 7:
            k = r.randint(1, self.bits - 1)
            return "((%s << %du) | (%s >> %du))" % (a, k, a, self.bits - k)
        if kind == 8 and self.helpers:
            called = self.call(a, b)
            if called:
                return called
        if self.floats and r.random() < 0.5:
            return self.float_to_int()
        return "(%s)%sw[%s & 15u]" % (t, self.globals, self.divided(a, b) if r.random() < 0.5 else a)

    def width_for(self, target):
        """The width a statement assigning target computes in."""
        if C_TYPES.get(self.types.get(target, self.t)) == 64:
            return True
        if self.wide:
            return self.rng.random() < 0.5
        return self.rng.random() < 0.1

    def statement(self, names, depth, indent, out, loop_depth):
        if self.floats:
            self.names = names  # the values in scope, for the float expressions
        if self.rich:
            return self.rich_statement(names, depth, indent, out)
        r = self.rng
        pad = "    " * indent
        choice = r.random()
        self.spent += self.trips
        if depth <= 0 or choice < 0.35 or len(out) > LINES_MOST:
            target = r.choice(names)
            out.append("%s%s %s= %s;" % (pad, target, r.choice(["", "+", "^", "-"]), self.expr(names, 3)))
        elif choice < 0.45:
            where = r.choice(["G.b[%s & 63u] = (unsigned char)(%s);", "G.w[%s & 15u] = (u32)(%s);",
                              "store_unaligned(%s & 56u, (u32)(%s));"])
            out.append(pad + where % (self.expr(names, 2), self.expr(names, 2)))
        elif choice < 0.6:
            self.if_statement(self.expr(names, 2), names, depth, indent, out, loop_depth)
        elif choice < 0.75 and loop_depth < 2:
            var = "i%d" % len(out)
            trips = r.randint(1, 9)
            out.append("%sfor (u32 %s = 0; %s < %du; %s++) {" % (pad, var, var, trips, var))
            saved = self.trips
            self.trips *= trips
            self.block(names, depth - 1, indent + 1, out, loop_depth + 1)
            self.trips = saved
            out.append("%s%s += %s;" % ("    " * (indent + 1), r.choice(names), var))
            out.append(pad + "}")
        else:
            self.switch(names, depth, indent, out, loop_depth)

    def assignment(self, names, pad, out):
        r = self.rng
        target = r.choice(self.targets)
        typ = self.types[target]
        if typ in FLOAT_TYPES:
            return self.float_assignment(target, pad, out)
        saved = self.w64
        self.w64 = self.width_for(target)
        value = self.expr(names, 3)
        if r.random() < 0.5:
            out.append("%s%s = (%s)(%s);" % (pad, target, typ, value))
        else:
            out.append("%s%s = (%s)(%s %s %s);" % (pad, target, typ, self.ref(target), r.choice(["+", "^", "-", "*"]),
                                                    value))
        self.w64 = saved

    def rich_statement(self, names, depth, indent, out):
        r = self.rng
        pad = "    " * indent
        choice = r.random()
        self.spent += self.trips
        if self.floats and r.random() < 0.3:
            return self.float_statement(names, depth, indent, out)
        if depth <= 0 or choice < 0.3 or len(out) > LINES_MOST:
            if self.arrays and r.random() < 0.2:
                name, typ, length = r.choice(self.arrays)
                if typ in FLOAT_TYPES:
                    index = self.expr(names, 2)
                    out.append("%s%s[(%s) & %du] = %s;" % (pad, name, index, length - 1, self.fexpr(typ, 2)))
                    return
                saved = self.w64
                self.w64 = C_TYPES[typ] == 64 or (self.wide and r.random() < 0.5)
                index = self.expr(names, 2) if r.random() < 0.6 else self.divided(self.expr(names, 1),
                                                                                 self.expr(names, 1))
                out.append("%s%s[(%s) & %du] = (%s)(%s);" % (pad, name, index, length - 1, typ, self.expr(names, 2)))
                self.w64 = saved
            else:
                self.assignment(names, pad, out)
        elif choice < 0.4:
            kind = r.randint(0, 4)
            g = self.globals
            if kind == 0:
                out.append("%s%sb[%s & 63u] = (u8)(%s);" % (pad, g, self.expr(names, 2), self.expr(names, 2)))
            elif kind == 1:
                out.append("%s%sw[%s & 15u] = (u32)(%s);" % (pad, g, self.expr(names, 2), self.expr(names, 2)))
            elif kind == 2:
                out.append("%sstore_unaligned(%s & 56u, (u32)(%s));" % (pad, self.expr(names, 2), self.expr(names, 2)))
            else:
                size = r.choice([2, 4, 8])
                saved = self.w64
                self.w64 = size == 8 or self.w64
                out.append("%sUN%d(%sb + %s) = (u%d)(%s);" % (pad, 8 * size, g, self.offset(self.expr(names, 2), size),
                                                            8 * size, self.expr(names, 2)))
                self.w64 = saved
        elif choice < 0.52:
            self.if_statement(self.expr(names, 2), names, depth, indent, out, self.loops)
        elif choice < 0.58 and self.loops > 0:
            out.append("%sif (%s) %s;" % (pad, self.expr(names, 2), r.choice(["break", "continue"])))
        elif choice < 0.64 and self.helpers:
            called = self.call(self.expr(names, 2), self.expr(names, 2))
            if called is None:
                self.assignment(names, pad, out)
            else:
                target = r.choice(self.targets)
                out.append("%s%s = %s;" % (pad, target, self.from_int(self.types[target], called)))
        elif choice < 0.8 and self.loops < 4 and self.trips * 2 <= TRIPS_MOST:
            self.loop(names, depth, indent, out)
        else:
            self.switch(names, depth, indent, out, self.loops)

    def loop(self, names, depth, indent, out):
        r = self.rng
        pad = "    " * indent
        inner = "    " * (indent + 1)
        var = "i%d" % len(out)
        trips = r.randint(1, min(9, TRIPS_MOST // self.trips))
        typ = r.choice(["u32", "u32", "s32", "u8", "s16"])
        shape = r.randint(0, 3)
        condition = self.expr(names, 2)
        if shape == 0:
            out.append("%sfor (%s %s = 0; %s < %d; %s++) {" % (pad, typ, var, var, trips, var))
        elif shape == 1:
            out.append("%sfor (%s %s = %d; %s > 0; %s--) {" % (pad, typ, var, trips, var, var))
        elif shape == 2:
            out.append("%s{ %s %s = 0; while (%s < %d && (%s)) {" % (pad, typ, var, var, trips, condition))
            out.append("%s%s++;" % (inner, var))
        else:
            out.append("%s{ %s %s = 0; do {" % (pad, typ, var))
        saved = self.trips, self.loops
        self.trips *= trips
        self.loops += 1
        self.types[var] = typ
        self.block(names + [var], depth - 1, indent + 1, out, self.loops)
        if r.random() < 0.5:
            target = r.choice(self.targets)
            if self.types[target] in FLOAT_TYPES:
                # A sum carried around the loop.
                typ = self.types[target]
                out.append("%s%s = %s(%s + (%s)%s%s);" % (inner, target, FIT[typ], target, typ, "(s32)" * self.wide, var))
            else:
                out.append("%s%s = (%s)(%s + %s);" % (inner, target, self.types[target], self.ref(target),
                                                      self.ref(var)))
        del self.types[var]
        self.trips, self.loops = saved
        if shape == 3:
            out.append("%s} while (++%s < %d && (%s)); }" % (pad, var, trips, condition))
        elif shape == 2:
            out.append(pad + "} }")
        else:
            out.append(pad + "}")

    def switch(self, names, depth, indent, out, loop_depth):
        r = self.rng
        pad = "    " * indent
        cases = r.randint(4, 12)
        first = r.choice([0, 0, 0, 1, 2, 3, 5, 10])
        mask = 15 if first + cases <= 16 else 31
        selector = self.expr(names, 2)
        suffix = "u"
        choice = r.random() if self.rich else 1.0
        if choice < 0.15:
            # The remainder itself (mfhi after a division, or a multiply by the inverse).
            modulus = r.randint(3, 14)
            first, cases = 0, modulus
            out.append("%sswitch (umod32((u32)(%s), %du)) {" % (pad, selector, modulus))
        elif choice < 0.3:
            modulus = r.randint(4, 9)
            first = r.randint(1 - modulus, 0)
            cases = r.randint(4, modulus - first)
            suffix = ""
            out.append("%sswitch (smod32((u32)(%s), %du)) {" % (pad, selector, modulus))
        elif choice < 0.4:
            out.append("%sswitch (udiv32((u32)(%s), (u32)(%s)) & %du) {" % (pad, selector, self.expr(names, 1), mask))
        elif choice < 0.5 and self.arrays:
            name, typ, length = r.choice(self.arrays)
            out.append("%sswitch ((u32)%s%s[(%s) & %du] & %du) {" % (pad, "(s32)" * (typ in FLOAT_TYPES), name, selector,
                                                                   length - 1, mask))
        elif r.random() < 0.3:
            out.append("%sswitch ((%s) %% %du) {" % (pad, selector, first + cases + r.randint(0, 3)))
        else:
            out.append("%sswitch ((%s) & %du) {" % (pad, selector, mask))
        for value in range(first, first + cases):
            if r.random() < 0.15:
                continue  # a hole: the default
            out.append("%scase %d%s:" % (pad, value, suffix))
            self.block(names, depth - 1, indent + 1, out, loop_depth, 2)
            if r.random() < 0.8:
                out.append(pad + "    break;")
        out.append(pad + "default:")
        self.block(names, depth - 1, indent + 1, out, loop_depth, 1)
        out.append(pad + "}")

    def if_statement(self, condition, names, depth, indent, out, loop_depth):
        """An if on condition, with an else half the time."""
        pad = "    " * indent
        out.append("%sif (%s) {" % (pad, condition))
        self.block(names, depth - 1, indent + 1, out, loop_depth)
        if self.rng.random() < 0.5:
            out.append(pad + "} else {")
            self.block(names, depth - 1, indent + 1, out, loop_depth)
        out.append(pad + "}")

    def block(self, names, depth, indent, out, loop_depth, most=3):
        for _ in range(self.rng.randint(1, most)):
            self.statement(names, depth, indent, out, loop_depth)

    def function(self, name, params, entry):
        t = self.t
        out = []
        attribute = "" if entry else "__attribute__((noinline)) "
        out.append("%s%s %s(%s) {" % (attribute, t, name, ", ".join("%s %s" % (t, p) for p in params)))
        names = list(params)
        self.types = {p: t for p in params}
        self.targets = list(params)
        self.spent = 0
        for k in range(self.rng.randint(1, 3)):
            local = "v%d" % k
            out.append("    %s %s = %s;" % (t, local, self.expr(names, 2)))
            names.append(local)
            self.types[local] = t
            self.targets.append(local)
        self.block(names, 3, 1, out, 0, 4)
        out.append("    return %s; }" % self.expr(names, 2))  # one line: see RICH_PRELUDE
        return out

    def rich_function(self, name, entry):
        r = self.rng
        wide_types = ["u64", "s64"] if self.wide else ["u64"]
        # Float programs draw float and double as often as all the integer types together.
        float_types = self.ftypes * (8 // len(self.ftypes)) if self.floats else []
        if entry:
            returns = self.t
            params = [(self.t, p) for p in ("a", "b", "c", "d")]
            pointer = False
        else:
            returns = r.choice(["u32", "s32", "u16", "s8"] + wide_types + float_types)
            params = [(r.choice(list(C_TYPES) + float_types), p) for p in ("x", "y", "z")[:r.randint(2, 3)]]
            pointer = r.random() < 0.35
        self.globals = "g->" if pointer else "G."
        self.types = {p: typ for typ, p in params}
        self.targets = [p for _, p in params]
        self.arrays = []
        self.names = list(self.targets)
        self.spent = 0
        self.trips, self.loops = 1, 0
        self.w64 = self.wide
        names = list(self.targets)
        out = []
        signature = ", ".join(["struct globals *g"] * pointer + ["%s %s" % (typ, p) for typ, p in params])
        storage = "" if entry else r.choice(["__attribute__((noinline)) ", "__attribute__((noinline)) ",
                                             "static "])
        out.append("%s%s %s(%s) {" % (storage, returns, name, signature))
        for k in range(r.randint(6, 10) if entry or r.random() < 0.5 else r.randint(2, 5)):
            local = "v%d" % k
            typ = r.choice(list(C_TYPES) + ["u32", "s32"] + wide_types + float_types)
            self.w64 = C_TYPES.get(typ) == 64 or self.wide
            if typ in FLOAT_TYPES:
                self.names = names
                out.append("    %s %s = %s;" % (typ, local, self.fexpr(typ, 2)))
            else:
                out.append("    %s %s = (%s)(%s);" % (typ, local, typ, self.expr(names, 2)))
            names.append(local)
            self.types[local] = typ
            self.targets.append(local)
        for k in range(r.choice([0, 1, 1, 2])):
            array = "ar%d" % k
            typ = r.choice(["u8", "s16", "u32", "s32"] + wide_types + float_types)
            length = r.choice([4, 8])
            self.w64 = C_TYPES.get(typ) == 64 or self.wide
            if typ in FLOAT_TYPES:
                self.names = names
                values = [self.fexpr(typ, 1) for i in range(length)]
            else:
                values = [self.ref(r.choice(names)) if i == 0 or r.random() < 0.5 else self.const()
                          for i in range(length)]
            out.append("    %s %s[%d] = {%s};" % (typ, array, length, ", ".join(values)))
            self.arrays.append((array, typ, length))
        self.w64 = self.wide
        self.names = names
        self.block(names, 4, 1, out, 0, 6 if entry else 4)
        # Every value stays live to the end.
        self.w64 = C_TYPES.get(returns) == 64 or (self.wide and returns == self.t)
        mix = self.ref(names[0])
        for value in names[1:]:
            mix = "(%s * %du ^ %s)" % (mix, r.choice([3, 31, 33, 0x9E3779B1]), self.ref(value))
        for array, typ, length in self.arrays:
            mix = "(%s + (%s)%s%s[%s & %du])" % (mix, self.t, "(s32)" * (typ in FLOAT_TYPES), array,
                                                 self.ref(r.choice(names)), length - 1)
        if returns in FLOAT_TYPES:
            # The float values themselves too, beside the integer mix of all.
            fmix = " + ".join(["(%s)%s" % (returns, v) for v in names if self.types.get(v) in FLOAT_TYPES][:4] +
                              ["(%s)(s32)(u16)%s" % (returns, mix)])
            out.append("    return %s(%s); }" % (FIT[returns], fmix))
        else:
            out.append("    return (%s)%s; }" % (returns, mix))
        self.w64 = self.wide
        self.globals = "G."
        if not entry:
            self.signatures[name] = (returns, [typ for typ, _ in params], pointer)
            self.costs[name] = self.spent + 1
        return out

    def source(self):
        r = self.rng
        out = ["typedef unsigned int u32;", "typedef int s32;", "typedef unsigned long long u64;",
               "typedef long long s64;",
               "struct globals { unsigned char b[64]; u32 w[16]; };",
               "struct globals G = {{%s}, {%s}};" % (
                   ", ".join(str(r.randint(0, 255)) for _ in range(64)),
                   ", ".join(hex(r.getrandbits(32)) + "u" for _ in range(16))),
               "struct __attribute__((packed)) unaligned { u32 v; };",
               "static inline %s load_unaligned(u32 at) { return ((struct unaligned*)(G.b + at + 1))->v; }" % self.t,
               "static inline void store_unaligned(u32 at, u32 v) { ((struct unaligned*)(G.b + at + 1))->v = v; }"]
        if not self.rich:
            for k in range(r.randint(0, 3)):
                name = "h%d" % k
                out += self.function(name, ["x", "y"], False)
                self.helpers.append(name)
                self.costs[name] = self.spent + 1
                self.signatures[name] = (self.t, [self.t, self.t], False)
            out += self.function("test_entry", ["a", "b", "c", "d"], True)
            return "\n".join(out) + "\n"
        out.append(RICH_PRELUDE)
        if self.wide:
            out.append(RICH_PRELUDE_64)
        if self.floats:
            out.append(FLOAT_PRELUDE)
            out.append("f32 F[8] = {%s};" % ", ".join(self.fconst("f32") for _ in range(8)))
            if not self.wide:
                out.append("f64 D[4] = {%s};" % ", ".join(self.fconst("f64") for _ in range(4)))
        for k in range(r.randint(1, 5)):
            name = "h%d" % k
            out += self.rich_function(name, False)
            self.helpers.append(name)
        out += self.rich_function("test_entry", True)
        return "\n".join(out) + "\n"


def as_word(value):
    """The register value of a 32-bit word: its low word, sign-extended."""
    value &= 0xFFFFFFFF
    return value | (0xFFFFFFFF00000000 if value & 0x80000000 else 0)


def c_inputs(rng, wide):
    rows = []
    for _ in range(6):
        row = []
        for _ in range(4):
            choice = rng.random()
            if choice < 0.3:
                value = rng.randint(0, 40)
            elif choice < 0.5:
                value = (-rng.randint(1, 40)) & 0xFFFFFFFFFFFFFFFF
            elif wide:
                value = rng.getrandbits(64)  # often not a sign-extended word
            else:
                value = rng.getrandbits(32)
            row.append(value if wide else as_word(value))
        rows.append(row)
    return rows


# ---- Random MIPS III assembly

ASM_TEMPS = ["$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$2", "$3"]
ASM_SOURCES = ASM_TEMPS + ["$5", "$6", "$7"]


# Operands at the edges of multiplication and division (doublewords; the word forms take them
# as words, sign-extended).
ASM_EDGES = [0, 1, 2, 3, -1, -2, 0x7FFFFFFF, -0x80000000, 0x80000000, 0xFFFFFFFF, 0x7FFFFFFFFFFFFFFF,
             -0x8000000000000000, 0x100000000, -0x100000000, 0x5555555555555555, -0x5555555555555556]
# Float values of the rare forms' arithmetic: exact in single precision, from 1/64 to 4096, so
# that three operations in a row stay finite and normal (no NaN, whose bits the host chooses).
ASM_FLOATS = [1.0, -1.0, 2.0, 0.5, -0.75, 3.0, 10.0, -7.25, 0.015625, 100.5, -4096.0, 1234.125, 0.1, -2.7,
              1.0 / 3.0, 6.02, 4096.0, -33.3]
# Values rounded to an integer by round.w: none halfway between two (the translators round ties
# away from zero, the hardware to even).
ASM_ROUNDED = [2.7, -2.7, 0.4, -0.6, 1e6 + 0.25, -3.75, 123456.8, -0.1, 7.0, -8.0, 0.0, 2147483000.0]
# The first line of a program run with the FR bit clear.
FR_CLEAR_MARK = "# The FR bit clear"
# The lines around the random statements of a rare program: the reducer cuts between them alone
# (what sets every register at entry stays, so a cut leaves nothing read unset).
BODY_MARKS = ("# body", "# end of body")
ASM_FP_REGS = ["$f%d" % k for k in range(20)]  # the caller keeps none of these (n32)
ASM_FP_CONDITIONS = ["lt", "nge", "olt", "ult", "le", "ngt", "ole", "ule", "eq", "ueq", "ngl", "seq"]


class AsmProgram:
    """Random MIPS III code: forward branches (likely ones too, some into other branches' delay
    slots), one bounded loop, unaligned accesses alone, hi/lo moves, words beside doublewords, a
    call (also through a register), jumps through a register to a label, and switches through a
    table (or through two tables at one dispatch). Some jumps and calls through a register have a
    delay slot that writes the register: they go to the value read before the slot.

    With rare, plain statements are also forms a compiler seldom emits: unaligned pairs of every
    kind at every alignment and in either order (computations between the halves, the second half
    in a delay slot, a label between), multiplication and division of edge operands (signed
    division too), shifts by any amount, link branches and likely ones whose slot writes what they
    compare, and float code (FR set, odd registers too): arithmetic, conversions between all four
    formats, round/trunc/ceil/floor to words, rounding modes, compares read by bc1t/bc1f and their
    likely forms, and moves to and from the integer registers and memory; half of them with the FR
    bit clear (float values in even registers, words moved into and out of the odd ones)."""

    def __init__(self, rng, rare=False):
        self.rng = rng
        self.rare = rare
        # Half the rare programs run with the FR bit clear, as o32 code does: an odd float register
        # is then the upper word of the even one below, and only words go in and out of it.
        self.fr0 = rare and rng.random() < 0.5
        self.scale = "$f18" if self.fr0 else "$f19"  # the register fp_value scales by
        self.labels = 0
        self.lines = []
        self.pending = []  # forward labels still to place
        self.tables = []
        self.constants = []  # (label, directive, value) of the float constants

    def label(self):
        self.labels += 1
        return "L%d" % self.labels

    def reg(self):
        return self.rng.choice(ASM_TEMPS)

    def src(self):
        return self.rng.choice(ASM_SOURCES)

    def alu(self):
        """One operation, after what makes its sources words where a 32-bit operation needs them
        (its result is unpredictable otherwise): a list of instructions, the operation last."""
        r = self.rng
        d, s, t = self.reg(), self.src(), self.src()
        kind = r.randint(0, 9)
        if kind == 0:
            op = r.choice(["addu", "subu", "and", "or", "xor", "nor", "slt", "sltu"])
            if op in ("addu", "subu"):
                return ["sll $1, %s, 0" % s, "sll $25, %s, 0" % t, "%s %s, $1, $25" % (op, d)]
            return ["%s %s, %s, %s" % (op, d, s, t)]
        if kind == 1:
            return ["%s %s, %s, %s" % (r.choice(["daddu", "dsubu"]), d, s, t)]
        if kind == 2:
            op = r.choice(["sll", "srl", "sra"])
            amount = r.choice([0, 0, 1, 5, 31])
            if op == "sll":
                return ["sll %s, %s, %d" % (d, s, amount)]
            return ["sll $1, %s, 0" % s, "%s %s, $1, %d" % (op, d, amount)]
        if kind == 3:
            return ["%s %s, %s, %d" % (r.choice(["dsll", "dsrl", "dsra", "dsll32", "dsrl32", "dsra32"]), d, s,
                                       r.randint(0, 31))]
        if kind == 4:
            op = r.choice(["addiu", "daddiu", "slti", "sltiu"])
            if op == "addiu":
                return ["sll $1, %s, 0" % s, "addiu %s, $1, %d" % (d, r.randint(-32768, 32767))]
            return ["%s %s, %s, %d" % (op, d, s, r.randint(-32768, 32767))]
        if kind == 5:
            return ["%s %s, %s, %d" % (r.choice(["andi", "ori", "xori"]), d, s, r.randint(0, 65535))]
        if kind == 6:
            op = r.choice(["sllv", "srlv", "srav", "dsllv", "dsrlv", "dsrav"])
            if op in ("srlv", "srav"):
                return ["sll $1, %s, 0" % s, "%s %s, $1, %s" % (op, d, t)]
            return ["%s %s, %s, %s" % (op, d, s, t)]
        if kind == 7:
            return ["lui %s, %d" % (d, r.randint(0, 65535))]
        if kind == 8:
            return ["%s %s, %s, $0" % (r.choice(["or", "daddu"]), d, s)]
        return ["dsubu %s, $0, %s" % (d, s)]

    def memory(self):
        r = self.rng
        d = self.reg()
        kind = r.randint(0, 5)
        if kind == 0:
            # The bytes not loaded keep the register's word.
            return ["sll %s, %s, 0" % (d, d), "%s %s, %d($4)" % (r.choice(["lwl", "lwr"]), d, r.randint(0, SCRATCH_SIZE - 1))]
        if kind == 1:
            return ["%s %s, %d($4)" % (r.choice(["ldl", "ldr"]), d, r.randint(0, SCRATCH_SIZE - 1))]
        if kind == 2:
            return ["%s %s, %d($4)" % (r.choice(["swl", "swr", "sdl", "sdr"]), self.src(), r.randint(0, SCRATCH_SIZE - 1))]
        if kind == 3:
            return ["%s %s, %d($4)" % (r.choice(["lw", "lwu", "lb", "lbu", "lh", "lhu"]), d, 4 * r.randint(0, 7))]
        if kind == 4:
            return ["ld %s, %d($4)" % (d, 8 * r.randint(0, 3))]
        return ["%s %s, %d($4)" % (r.choice(["sw", "sd", "sb", "sh"]), self.src(), 8 * r.randint(0, 3))]

    def hilo(self):
        r = self.rng
        s, t = self.src(), self.src()
        kind = r.randint(0, 3)
        if kind == 0:
            op = r.choice(["mult", "multu", "dmult", "dmultu"])
            words = ["sll $1, %s, 0" % s, "sll $25, %s, 0" % t] if op in ("mult", "multu") else \
                ["or $1, %s, $0" % s, "or $25, %s, $0" % t]
            return words + ["%s $1, $25" % op, "nop", "nop", "%s %s" % (r.choice(["mfhi", "mflo"]), self.reg()),
                            "%s %s" % (r.choice(["mfhi", "mflo"]), self.reg())]
        if kind == 1:
            op = r.choice(["divu", "ddivu"])
            words = op == "divu"
            return ["sll $25, %s, 0" % s if words else "or $25, %s, $0" % s,
                    "ori $1, %s, 1" % t, "sll $1, $1, 0" if words else "nop", "%s $0, $25, $1" % op, "nop", "nop",
                    "mflo %s" % self.reg(), "mfhi %s" % self.reg()]
        return ["%s %s" % (r.choice(["mthi", "mtlo"]), s), "nop", "nop", "%s %s" % (r.choice(["mfhi", "mflo"]), self.reg())]

    def plain(self):
        if self.rare and self.rng.random() < 0.5:
            return self.rare_form()
        r = self.rng.random()
        if r < 0.6:
            return self.alu()
        if r < 0.8:
            return self.memory()
        return self.hilo()

    # ---- Rare forms (rare programs only)

    def load_constant(self, reg, value):
        """Instructions that set reg to a doubleword."""
        value &= 0xFFFFFFFFFFFFFFFF
        signed = value - (1 << 64) if value >> 63 else value
        if -32768 <= signed <= 32767:
            return ["daddiu %s, $0, %d" % (reg, signed)]
        if -0x80000000 <= signed <= 0x7FFFFFFF:
            return ["lui %s, %d" % (reg, (value >> 16) & 0xFFFF), "ori %s, %s, %d" % (reg, reg, value & 0xFFFF)]
        return ["lui %s, %d" % (reg, value >> 48), "ori %s, %s, %d" % (reg, reg, (value >> 32) & 0xFFFF),
                "dsll %s, %s, 16" % (reg, reg), "ori %s, %s, %d" % (reg, reg, (value >> 16) & 0xFFFF),
                "dsll %s, %s, 16" % (reg, reg), "ori %s, %s, %d" % (reg, reg, value & 0xFFFF)]

    def edge_operand(self, reg, nonzero=False, word=False):
        """reg set to an edge value or to a source register (as it is, or made odd); nonzero: in
        the low word too where the operation takes words."""
        r = self.rng
        if r.random() < 0.6:
            mask = 0xFFFFFFFF if word else 0xFFFFFFFFFFFFFFFF
            values = [v for v in ASM_EDGES if v & mask] if nonzero else ASM_EDGES
            out = self.load_constant(reg, r.choice(values))
        elif nonzero:
            out = ["ori %s, %s, 1" % (reg, self.src())]
        else:
            out = ["or %s, %s, $0" % (reg, self.src())]
        return out + (["sll %s, %s, 0" % (reg, reg)] if word else [])

    def rare_form(self):
        r = self.rng
        choice = r.random()
        if choice < 0.2:
            return self.unaligned_pair()
        if choice < 0.25:
            return self.interleaved_pairs() if r.random() < 0.5 else self.carried()
        if choice < 0.45:
            return self.rare_hilo()
        if choice < 0.55:
            return self.rare_shift()
        if choice < 0.65:
            return self.rare_branch()
        return self.fpu()

    def unaligned_pair(self):
        """Both halves of an unaligned access, at any alignment, in either order, with what may or
        may not come between them (so that the pair is taken whole or left as halves)."""
        r = self.rng
        op = r.choice(["lw", "ld", "sw", "sd"])
        size = 8 if op[1] == "d" else 4
        address = r.randint(0, SCRATCH_SIZE - size)
        out = []
        if r.random() < 0.5:
            base, shift = "$4", 0
        else:
            base, shift = "$25", r.randint(-40, 40)
            out.append("daddiu $25, $4, %d" % shift)
        store = op[0] == "s"
        data = self.src() if store else self.reg()
        if not store and op == "lw":
            out.append("sll %s, %s, 0" % (data, data))  # the bytes not loaded keep a word
        halves = ["%sl %s, %d(%s)" % (op, data, address - shift, base),
                  "%sr %s, %d(%s)" % (op, data, address - shift + size - 1, base)]
        if r.random() < 0.3:
            halves.reverse()
        if r.random() < 0.1:
            # The first half in a delay slot: the way taken runs it alone.
            target = self.label()
            out += ["%s %s, %s, %s" % (r.choice(["beq", "bne"]), self.src(), self.src(), target), halves[0]]
            self.pending.append(target)
        else:
            out.append(halves[0])
        for _ in range(r.choice([0, 0, 1, 1, 2, 3])):
            if self.pending and op != "lw" and base == "$4" and r.random() < 0.15:
                # A way in between the halves (not into a word half-loaded: its register may not
                # hold a word there; nor past the base's setting).
                out.append(self.pending.pop(0) + ":")
            line = self.slot()
            while op == "lw" and not store and line.split()[1] == data + "," and not line.startswith("s"):
                line = self.slot()  # (the same for a word half-loaded written over in between)
            out.append(line)
        if r.random() < 0.25:
            # The second half in a delay slot, which runs on every way out.
            way = r.random()
            if way < 0.2:
                out += ["jal %s" % r.choice(["dt_leaf", "dt_reader"]), halves[1]]
            elif way < 0.35:
                target = self.label()
                out += ["b %s" % target, halves[1]]
                self.pending.append(target)
            elif way < 0.5:
                # A likely slot, which runs only on the way taken.
                target = self.label()
                out += ["%s %s, %s, %s" % (r.choice(["beql", "bnel"]), self.src(), self.src(), target), halves[1]]
                self.pending.append(target)
            else:
                target = self.label()
                out += ["%s %s, %s, %s" % (r.choice(["beq", "bne"]), self.src(), self.src(), target), halves[1]]
                self.pending.append(target)
        else:
            out.append(halves[1])
        return out

    def interleaved_pairs(self):
        """Two unaligned loads, their halves interleaved (each pair's halves apart)."""
        r = self.rng
        size = r.choice([4, 8])
        op = "lw" if size == 4 else "ld"
        first, second = r.sample(ASM_TEMPS, 2)
        out = ["sll %s, %s, 0" % (reg, reg) for reg in (first, second)] if size == 4 else []
        halves = []
        for data in (first, second):
            address = r.randint(0, SCRATCH_SIZE - size)
            pair = ["%sl %s, %d($4)" % (op, data, address), "%sr %s, %d($4)" % (op, data, address + size - 1)]
            halves.append(pair if r.random() < 0.7 else pair[::-1])
        order = r.choice([(0, 1, 0, 1), (0, 1, 1, 0)])
        taken = [0, 0]
        for which in order:
            out.append(halves[which][taken[which]])
            taken[which] += 1
        return out

    def carried(self):
        """hi, lo or the compare condition set before a call and read after it (the callee leaves
        them alone)."""
        r = self.rng
        s, t = self.src(), self.src()
        if r.random() < 0.5:
            out = ["or $1, %s, $0" % s, "or $25, %s, $0" % t, "%s $1, $25" % r.choice(["dmult", "dmultu"])]
            reads = ["mfhi %s" % self.reg(), "mflo %s" % self.reg()]
        else:
            a, b = self.fp_reg(), self.fp_reg()
            out = self.fp_value(a, True) + self.fp_value(b, True)
            out.append("c.%s.d %s, %s" % (r.choice(ASM_FP_CONDITIONS), a, b))
            target = self.label()
            reads = ["%s %s" % (r.choice(["bc1t", "bc1f", "bc1tl", "bc1fl"]), target), self.slot()]
            self.pending.append(target)
        way = r.random()
        if way < 0.4:
            out += ["jal %s" % r.choice(["dt_leaf", "dt_reader"]), self.slot()]
        elif way < 0.7:
            out += ["lui $1, %hi(dt_leaf)", "addiu $1, $1, %lo(dt_leaf)", "jalr $1", self.slot()]
        else:
            out += ["%s %s, dt_reader" % (r.choice(["bgezal", "bltzal", "bgezall", "bltzall"]), self.src()),
                    self.slot()]
        return out + reads

    def rare_hilo(self):
        r = self.rng
        op = r.choice(["mult", "multu", "dmult", "dmultu", "div", "divu", "ddiv", "ddivu"])
        divides = "div" in op
        word = op in ("mult", "multu", "div", "divu")
        out = self.edge_operand("$1", word=word) + self.edge_operand("$25", nonzero=divides, word=word)
        out.append("%s $0, $1, $25" % op if divides else "%s $1, $25" % op)
        out += ["nop", "nop", "mflo %s" % self.reg(), "mfhi %s" % self.reg()]
        return out

    def rare_shift(self):
        r = self.rng
        d, s = self.reg(), self.src()
        op = r.choice(["sll", "srl", "sra", "dsll", "dsrl", "dsra", "dsll32", "dsrl32", "dsra32", "dsllv",
                       "dsrlv", "dsrav", "sllv", "srlv", "srav"])
        out = [] if op.startswith("d") or op in ("sll", "sllv") else ["sll %s, %s, 0" % (s, s)]
        if op.endswith("v"):
            amount = r.choice(["$1", self.src()])
            if amount == "$1":
                out += ["daddiu $1, $0, %d" % r.randint(-70, 70)]
            if r.random() < 0.3:
                d = amount if amount != "$1" else d  # the amount in the destination
            return out + ["%s %s, %s, %s" % (op, d, s, amount)]
        return out + ["%s %s, %s, %d" % (op, d, s, r.randint(0, 31))]

    def rare_branch(self):
        """Conditional calls (likely ones too), and likely branches whose slot writes the register
        they compare."""
        r = self.rng
        target = self.label()
        s, t = self.src(), self.src()
        kind = r.random()
        if kind < 0.4:
            # A call made or not (a link branch is a call: the callee returns after its slot).
            op = r.choice(["bgezal", "bltzal", "bgezall", "bltzall"])
            return ["%s %s, dt_leaf" % (op, s), self.slot()]
        if kind < 0.8:
            op = r.choice(["beql", "bnel"])
            out = ["%s %s, %s, %s" % (op, s, t, target), "daddiu %s, %s, %d" % (s, s, r.randint(-3, 3))]
        elif kind < 0.9:
            op = r.choice(["blezl", "bgtzl", "bltzl", "bgezl"])
            out = ["%s %s, %s" % (op, s, target), "dsubu %s, $0, %s" % (s, s)]
        else:
            # The condition of the last compare run, wherever that was.
            out = ["%s %s" % (r.choice(["bc1t", "bc1f", "bc1tl", "bc1fl"]), target), self.slot()]
        self.pending.append(target)
        return out

    def fp_constant(self, value, double):
        name = "F%d" % (len(self.constants) + 1)
        self.constants.append((name, ".double" if double else ".float", value))
        return name

    def fp_value(self, reg, double, nonzero=False, pool=ASM_FLOATS):
        """reg set to a bounded float (double or single): a constant, or a small input converted."""
        r = self.rng
        fmt = "d" if double else "s"
        if r.random() < 0.6 or pool is not ASM_FLOATS:
            values = [v for v in pool if v != 0] if nonzero else pool
            name = self.fp_constant(r.choice(values), double)
            return ["lui $1, %%hi(%s)" % name, "%s %s, %%lo(%s)($1)" % ("ldc1" if double else "lwc1", reg, name)]
        out = ["andi $1, %s, 1023" % self.src()]
        if nonzero:
            out.append("ori $1, $1, 1")
        out += ["daddiu $1, $1, -512", "mtc1 $1, %s" % reg, "cvt.%s.w %s, %s" % (fmt, reg, reg)]
        if r.random() < 0.5:
            scale = self.fp_constant(r.choice([0.25, 0.125, 1.5, -0.5]), double)
            out += ["lui $1, %%hi(%s)" % scale,
                    "%s %s, %%lo(%s)($1)" % ("ldc1" if double else "lwc1", self.scale, scale),
                    "mul.%s %s, %s, %s" % (fmt, reg, reg, self.scale)]
        return out

    def fp_regs(self):
        """The registers that hold float values (not the scale's)."""
        if self.fr0:
            return ASM_FP_REGS[:18:2]
        return ASM_FP_REGS[:19]

    def fp_reg(self):
        return self.rng.choice(self.fp_regs())

    def fp_word_reg(self):
        """A register that words go in and out of: an odd one too with the FR bit clear."""
        return self.rng.choice(ASM_FP_REGS[:18] if self.fr0 else ASM_FP_REGS[:19])

    def fpu(self):
        r = self.rng
        double = r.random() < 0.5
        fmt = "d" if double else "s"
        a, b = self.fp_reg(), self.fp_reg()
        out = []
        if r.random() < 0.15:
            # A rounding mode, kept on; the rest of the control register as it was (the condition
            # of an earlier compare among it).
            out += ["cfc1 $1, $31", "ori $1, $1, 3", "xori $1, $1, %d" % r.randint(0, 3), "ctc1 $1, $31"]
        kind = r.random()
        if kind < 0.1:
            # Words and doublewords through the float registers: moved, stored, converted.
            if r.random() < 0.5:
                out += ["mtc1 %s, %s" % (self.src(), a), r.choice(["mov.s %s, %s" % (b, a), "mov.d %s, %s" % (b, a)]),
                        r.choice(["mfc1 %s, %s" % (self.reg(), b), "swc1 %s, %d($4)" % (b, 4 * r.randint(0, 7))])]
            elif self.fr0:
                # (qemu runs no doubleword format with the FR bit clear.) Words into both halves of
                # a pair, read as a double, or the other way.
                odd = "$f%d" % (int(a[2:]) + 1)
                out += r.choice([["mtc1 %s, %s" % (self.src(), a), "mtc1 %s, %s" % (self.src(), odd),
                                  "mov.d %s, %s" % (b, a), "sdc1 %s, %d($4)" % (b, 8 * r.randint(0, 3))],
                                 ["ldc1 %s, %d($4)" % (a, 8 * r.randint(0, 3)), "lwc1 %s, %d($4)" % (odd, 4 * r.randint(0, 7)),
                                  "mfc1 %s, %s" % (self.reg(), odd), "sdc1 %s, %d($4)" % (a, 8 * r.randint(0, 3))],
                                 ["mov.s %s, %s" % (a, b), "swc1 %s, %d($4)" % (odd, 4 * r.randint(0, 7))]])
            else:
                out += ["sd %s, %d($4)" % (self.src(), 8 * r.randint(0, 3)), "ldc1 %s, %d($4)" % (a, 8 * r.randint(0, 3))]
                out += r.choice([["cvt.d.l %s, %s" % (b, a), "sdc1 %s, %d($4)" % (b, 8 * r.randint(0, 3))],
                                 ["cvt.s.l %s, %s" % (b, a), "mfc1 %s, %s" % (self.reg(), b)],
                                 ["lwc1 %s, %d($4)" % (b, 4 * r.randint(0, 7)), "mfc1 %s, %s" % (self.reg(), b)],
                                 ["sdc1 %s, %d($4)" % (a, 8 * r.randint(0, 3))]])
            return out
        if kind < 0.2:
            # Rounding to an integer, in range.
            src = self.fp_value(a, double, pool=ASM_ROUNDED)
            if b == a:
                regs = self.fp_regs()
                b = regs[(regs.index(a) + 1) % len(regs)]  # a stays the value
            op = r.choice(["round", "trunc", "ceil", "floor", "cvt"])
            out += src + ["%s.w.%s %s, %s" % (op, fmt, b, a), "mfc1 %s, %s" % (self.reg(), b)]
            if r.random() < 0.4 and not self.fr0:
                out += ["cvt.l.%s %s, %s" % (fmt, a, a), "sdc1 %s, %d($4)" % (a, 8 * r.randint(0, 3))]
            return out
        out += self.fp_value(a, double)
        out += self.fp_value(b, double, nonzero=True)
        d = r.choice([a, b, self.fp_reg()])
        for _ in range(r.randint(1, 3)):
            op = r.choice(["add", "sub", "mul", "div", "abs", "neg", "mov", "sqrt"])
            if op == "div":
                out += ["div.%s %s, %s, %s" % (fmt, d, a, b)]
                # The divisor stays a bounded, nonzero value.
            elif op in ("abs", "neg", "mov"):
                out += ["%s.%s %s, %s" % (op, fmt, d, r.choice([a, b]))]
            elif op == "sqrt":
                out += ["abs.%s %s, %s" % (fmt, d, a), "sqrt.%s %s, %s" % (fmt, d, d)]
            else:
                out += ["%s.%s %s, %s, %s" % (op, fmt, d, a, r.choice([a, b]))]
            if d == b:
                out += self.fp_value(b, double, nonzero=True)
            else:
                a = d if r.random() < 0.5 else a
                d = r.choice([d, self.fp_reg()])
                if d == b:
                    d = a
        if self.fr0 and not double and r.random() < 0.3:
            # The single's register with the odd one above it, which its results leave alone.
            out.append("sdc1 %s, %d($4)" % (d, 8 * r.randint(0, 3)))
        final = r.random()
        if final < 0.3:
            out += ["%s %s, %d($4)" % ("sdc1" if double else "swc1", a, (8 if double else 4) * r.randint(0, 7 if not double else 3))]
        elif final < 0.45:
            out += ["mfc1 %s, %s" % (self.reg(), a)]
        elif final < 0.6:
            other = "s" if double else "d"
            out += ["cvt.%s.%s %s, %s" % (other, fmt, a, a),
                    "%s %s, %d($4)" % ("swc1" if double else "sdc1", a, 8 * r.randint(0, 3))]
        else:
            # A compare, read by a branch now or later.
            out += ["c.%s.%s %s, %s" % (r.choice(ASM_FP_CONDITIONS), fmt, a, r.choice([a, b]))]
            if r.random() < 0.3:
                return out  # read by a later branch, if any
            if r.random() < 0.3:
                out.append(self.slot())
            target = self.label()
            out += ["%s %s" % (r.choice(["bc1t", "bc1f", "bc1tl", "bc1fl"]), target), self.slot()]
            self.pending.append(target)
        if r.random() < 0.1:
            out += ["cfc1 $1, $31", "andi %s, $1, 3" % self.reg()]
        return out

    def fpu_slot(self):
        """One float instruction that computes nothing (so makes no NaN of its own)."""
        r = self.rng
        a, b, w = self.fp_reg(), self.fp_reg(), self.fp_word_reg()
        return r.choice(["mov.s %s, %s" % (a, b), "mov.d %s, %s" % (a, b), "mtc1 %s, %s" % (self.src(), w),
                         "mfc1 %s, %s" % (self.reg(), w), "swc1 %s, %d($4)" % (w, 4 * r.randint(0, 7)),
                         "sdc1 %s, %d($4)" % (a, 8 * r.randint(0, 3)), "lwc1 %s, %d($4)" % (w, 4 * r.randint(0, 7)),
                         "ldc1 %s, %d($4)" % (a, 8 * r.randint(0, 3)),
                         "c.%s.%s %s, %s" % (r.choice(ASM_FP_CONDITIONS), r.choice("sd"), a, b)])

    def slot(self):
        """A delay slot: one instruction, never a transfer, needing no words made first."""
        if self.rare and self.rng.random() < 0.2:
            return self.fpu_slot()
        while True:
            candidate = self.alu() if self.rng.random() < 0.7 else self.memory()
            if len(candidate) == 1:
                return candidate[0]

    def emit_body(self, count, allow_loop):
        r = self.rng
        for _ in range(count):
            # Place some of the forward labels here.
            while self.pending and r.random() < 0.4:
                self.lines.append(self.pending.pop(0) + ":")
            choice = r.random()
            if choice < 0.55:
                self.lines += self.plain()
            elif choice < 0.8:
                target = self.label()
                op = r.choice(["beq", "bne", "beql", "bnel", "blez", "bgtz", "bltz", "bgez", "blezl", "bgtzl",
                               "bltzl", "bgezl"])
                if op in ("beq", "bne", "beql", "bnel"):
                    self.lines.append("%s %s, %s, %s" % (op, self.src(), self.src(), target))
                else:
                    self.lines.append("%s %s, %s" % (op, self.src(), target))
                if r.random() < 0.2 and self.pending:
                    # A slot that another branch lands on.
                    self.lines.append(self.pending.pop(0) + ": " + self.slot())
                else:
                    self.lines.append(self.slot())
                self.pending.append(target)
            elif choice < 0.86:
                self.emit_call()
            elif choice < 0.9:
                self.emit_register_jump()
            elif choice < 0.95:
                self.emit_switch()
            elif allow_loop:
                allow_loop = False
                top = self.label()
                self.lines.append("addiu $24, $0, %d" % r.randint(1, 5))
                self.lines.append(top + ":")
                saved = self.pending
                self.pending = []
                self.emit_body(r.randint(2, 6), False)
                self.lines += [p + ":" for p in self.pending]
                self.pending = saved
                if r.random() < 0.5:
                    self.lines += ["bnez $24, %s" % top, "addiu $24, $24, -1"]
                else:
                    self.lines += ["addiu $24, $24, -1", "bnel $24, $0, %s" % top, self.slot()]

    def emit_call(self):
        r = self.rng
        if r.random() < 0.6:
            self.lines += ["jal dt_leaf", self.slot()]
            return
        # Through a scratch register, whose slot may move it on.
        reg = r.choice(["$1", "$25"])
        slot = "addiu %s, %s, 8" % (reg, reg) if r.random() < 0.5 else self.slot()
        self.lines += ["lui %s, %%hi(dt_leaf)" % reg, "addiu %s, %s, %%lo(dt_leaf)" % (reg, reg), "jalr %s" % reg,
                       slot]

    def emit_register_jump(self):
        """A jump through a register to a label further on: a scratch register whose slot may move
        it on, or ra, which the slot puts back (the entry keeps it in s0)."""
        r = self.rng
        target = self.label()
        reg = r.choice(["$1", "$25", "$31"])
        if reg == "$31":
            slot = "or $31, $16, $0"
        else:
            slot = "addiu %s, %s, 8" % (reg, reg) if r.random() < 0.6 else self.slot()
        self.lines += ["lui %s, %%hi(%s)" % (reg, target), "addiu %s, %s, %%lo(%s)" % (reg, reg, target),
                       "jr %s" % reg, slot]
        self.pending.append(target)

    def emit_switch(self):
        r = self.rng
        count = r.randint(2, 5)
        table = "T%d" % (len(self.tables) + 1)
        join = self.label()
        cases = [self.label() for _ in range(count)]
        index = self.reg()
        base = r.choice(["$1", "$25"])
        self.lines += ["andi %s, %s, %d" % (index, self.src(), 3),
                       "sltiu $1, %s, %d" % (index, count),
                       "beqz $1, %s" % join, "sll %s, %s, 2" % (index, index)]
        if r.random() < 0.3:
            # Two tables over the same cases, one dispatch: the way in brings the table's base.
            other = table + "b"
            second, dispatch = self.label(), self.label()
            self.lines += ["beq %s, %s, %s" % (self.src(), self.src(), second),
                           "lui %s, %%hi(%s)" % (base, table), "b %s" % dispatch,
                           "addiu %s, %s, %%lo(%s)" % (base, base, table),
                           second + ": lui %s, %%hi(%s)" % (base, other),
                           "addiu %s, %s, %%lo(%s)" % (base, base, other),
                           dispatch + ": addu %s, %s, %s" % (base, base, index),
                           "lw %s, 0(%s)" % (base, base), "jr %s" % base, self.dispatch_slot(base)]
            self.tables.append((other, [r.choice(cases) for _ in cases]))
        else:
            self.lines += ["lui %s, %%hi(%s)" % (base, table), "addu %s, %s, %s" % (base, base, index),
                           "lw %s, %%lo(%s)(%s)" % (base, table, base), "jr %s" % base, self.dispatch_slot(base)]
        for case in cases:
            self.lines.append(case + ":")
            self.lines += self.plain()
            self.lines += ["b %s" % join, self.slot()]
        self.lines.append(join + ":")
        self.tables.append((table, cases))

    def dispatch_slot(self, base):
        """The slot of a switch's jump: it may move the entry's register on."""
        return "addiu %s, %s, 4" % (base, base) if self.rng.random() < 0.3 else self.slot()

    def source(self):
        r = self.rng
        self.lines = ["or $15, $31, $0"] if False else []
        self.emit_body(r.randint(6, 48 if self.rare else 24), True)
        self.lines += [p + ":" for p in self.pending]
        self.pending = []
        out = ["    .set noreorder", "    .set noat", "    .set gp=64"]
        if self.fr0:
            out.insert(0, FR_CLEAR_MARK)
        if self.rare:
            out += ["    .set fp=64", "    .set oddspreg"]  # the float registers as FR=1 has them
        out += ["    .text",
               "    .globl dt_leaf", "    .type dt_leaf, @function", "dt_leaf:",
               "    daddu $2, $5, $6", "    jr $31", "    xor $3, $2, $7", "    .size dt_leaf, .-dt_leaf",
               "    .globl test_entry", "    .type test_entry, @function", "test_entry:",
               "    or $16, $31, $0"]
        if self.rare:
            # A callee that reads the scratch (what a delay slot stored before the call).
            at = out.index("    .globl test_entry")
            out[at:at] = ["    .globl dt_reader", "    .type dt_reader, @function", "dt_reader:", "    ld $2, 8($4)",
                          "    lwl $3, 13($4)", "    jr $31", "    daddu $2, $2, $3", "    .size dt_reader, .-dt_reader"]
        # The entry keeps ra in s0, which it saves on the stack first (s0 is the caller's).
        out = out[:-1] + ["    addiu $29, $29, -16", "    sd $16, 0($29)", "    or $16, $31, $0"]
        # Every register the code reads starts from the inputs, never from what the caller left.
        out += ["    daddu $8, $5, $0", "    daddu $9, $6, $0", "    daddu $10, $7, $0", "    xor $11, $5, $6",
                "    dsubu $12, $6, $7", "    sll $13, $5, 0", "    sll $14, $6, 3", "    dsll32 $15, $7, 1",
                "    daddiu $2, $0, 1", "    daddiu $3, $0, -2", "    or $24, $0, $0", "    or $25, $0, $0",
                "    or $1, $0, $0", "    mthi $5", "    mtlo $6"]
        if self.rare:
            # The float registers too (the caller's are unknown): doubles, whose low words are
            # singles.
            out += ["    lui $1, %hi(FINIT)", "    addiu $1, $1, %lo(FINIT)"]
            out += ["    ldc1 %s, %d($1)" % (reg, 8 * k) for k, reg in enumerate(ASM_FP_REGS)
                    if not self.fr0 or k % 2 == 0]
            # And the compare condition, which a function finds undefined (as hi and lo).
            out.append("    c.%s.d $f0, $f2" % self.rng.choice(ASM_FP_CONDITIONS))
        if self.rare:
            out.append(BODY_MARKS[0])
        out += ["    " + line if not line.endswith(":") and ": " not in line else line for line in self.lines]
        if self.rare:
            out.append(BODY_MARKS[1])
        if self.rare:
            out.append("    ctc1 $0, $31")  # the caller's rounding mode
        out += ["    daddu $2, $2, $8", "    xor $2, $2, $9", "    daddu $2, $2, $10", "    sd $11, 24($4)",
                "    or $31, $16, $0", "    ld $16, 0($29)", "    jr $31", "    addiu $29, $29, 16",
                "    .size test_entry, .-test_entry", "    .section .rodata", "    .align 2"]
        for table, cases in self.tables:
            out.append(table + ":")
            out += ["    .word %s" % case for case in cases]
        if self.rare:
            out += ["    .align 3", "FINIT:"]
            out += ["    .word 0x%08x, 0x%08x" % (r.getrandbits(32) & 0x7FEFFFFF | 0x00100000, r.getrandbits(32))
                    for _ in ASM_FP_REGS]
        if self.constants:
            out.append("    .align 3")
        for name, directive, value in self.constants:
            out += [name + ":", "    %s %r" % (directive, value)]
        return "\n".join(out) + "\n"


def asm_inputs(rng):
    rows = []
    for _ in range(6):
        row = [0]
        for _ in range(3):
            choice = rng.random()
            if choice < 0.3:
                value = rng.randint(0, 9)
            elif choice < 0.6:
                value = rng.getrandbits(32)
                value = value | (0xFFFFFFFF00000000 if value & 0x80000000 else 0)
            else:
                value = rng.getrandbits(64)
            row.append(value)
        rows.append(row)
    return rows


# ---- The reference harness for qemu (freestanding: raw system calls)

HARNESS = r"""
typedef unsigned long long u64;
#define WRITE %(write)d
#define EXIT %(exit)d
%(declaration)s
extern unsigned char %(dump)s[];
static long sys(long number, long a, long b, long c) {
    register long v0 __asm__("$2") = number;
    register long a0 __asm__("$4") = a;
    register long a1 __asm__("$5") = b;
    register long a2 __asm__("$6") = c;
    register long a3 __asm__("$7");
    __asm__ volatile("syscall" : "+r"(v0), "=r"(a3) : "r"(a0), "r"(a1), "r"(a2)
                     : "memory", "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25",
                       "hi", "lo");
    return v0;
}
static const u64 inputs[][4] = {%(inputs)s};
void __start(void) {
    static const char digits[] = "0123456789abcdef";
    static char line[%(line_size)d];
    unsigned i, k;
%(setup)s
    for (i = 0; i < sizeof inputs / sizeof inputs[0]; i++) {
        u64 v0;
        int n = 0, j;
        if (%(scratch)d) {
            for (k = 0; k < %(dump_size)d; k++) {
                %(dump)s[k] = (unsigned char)(0xA0 + k * 7);
            }
        }
        v0 = %(call)s;
        line[n++] = 'r'; line[n++] = 'e'; line[n++] = 'f'; line[n++] = ' ';
        for (j = 60; j >= 0; j -= 4) {
            line[n++] = digits[(v0 >> j) & 15];
        }
        line[n++] = ' ';
        for (k = 0; k < %(dump_size)d; k++) {
            line[n++] = digits[%(dump)s[k] >> 4];
            line[n++] = digits[%(dump)s[k] & 15];
        }
        line[n++] = ' '; line[n++] = 'a'; line[n++] = 'b'; line[n++] = 'i'; line[n++] = '-'; line[n++] = 'o';
        line[n++] = 'k'; line[n++] = '\n';
        sys(WRITE, 1, (long)line, n);
    }
    sys(EXIT, 0, 0, 0);
}
"""


# prctl's PR_SET_FP_MODE (n32) to clear the FR bit.
FR_CLEAR_SETUP = r"""    if (sys(6153, 45, 0, 0) != 0) {
        static const char message[] = "the FR bit cannot be cleared\n";
        sys(WRITE, 2, (long)message, sizeof message - 1);
        sys(EXIT, 1, 0, 0);
    }"""


def harness_source(kind, abi, inputs, fr_clear=False):
    rows = ", ".join("{%s}" % ", ".join("0x%xull" % v for v in row) for row in inputs)
    if kind == "asm":
        declaration = "u64 test_entry(void*, u64, u64, u64);\nunsigned char dt_scratch[%d] __attribute__((aligned(8)));" % SCRATCH_SIZE
        call = "test_entry(dt_scratch, inputs[i][1], inputs[i][2], inputs[i][3])"
        dump, dump_size, scratch = "dt_scratch", SCRATCH_SIZE, 1
    elif abi == "n32":
        declaration = "u64 test_entry(u64, u64, u64, u64);"
        call = "test_entry(inputs[i][0], inputs[i][1], inputs[i][2], inputs[i][3])"
        dump, dump_size, scratch = "G", 128, 0
    else:
        declaration = "unsigned test_entry(unsigned, unsigned, unsigned, unsigned);"
        call = "(unsigned)test_entry(inputs[i][0], inputs[i][1], inputs[i][2], inputs[i][3])"
        dump, dump_size, scratch = "G", 128, 0
    numbers = {"o32": (4004, 4001), "n32": (6001, 6058)}[abi]
    return HARNESS % {"write": numbers[0], "exit": numbers[1], "declaration": declaration, "dump": dump,
                      "inputs": rows, "line_size": 2 * dump_size + 64, "scratch": scratch,
                      "dump_size": dump_size, "call": call, "setup": FR_CLEAR_SETUP if fr_clear else ""}


# ---- Building and running one case

class Failure(Exception):
    pass


class CompilerCrash(Exception):
    """A program the reference toolchain cannot build: no test of the translators, counted as
    skipped, apart from the passes and failures."""


class Untranslatable(CompilerCrash):
    """A program the compiler built with instructions the translators do not take (in n32 float
    code, dmtc1 and dmfc1, which gcc also uses to keep a float in an integer register): skipped."""


def run(command, cwd, stdin=None, check=True, timeout=TIMEOUT):
    result = subprocess.run(command, cwd=cwd, input=stdin, capture_output=True, text=True, timeout=timeout)
    if check and result.returncode != 0:
        text = (result.stderr or result.stdout).strip()
        # The errors first: a compiler's warnings can fill the start of its output.
        errors = [line.strip() for line in text.splitlines() if "error" in line]
        reason = " / ".join(errors[:3]) if errors else text
        name = os.path.basename(command[0])
        if "internal compiler error" in text:
            raise CompilerCrash("%s crashed (%d): %s" % (name, result.returncode, reason[:400]))
        raise Failure("%s failed (%d): %s" % (name, result.returncode, reason[:400]))
    return result


def to_o32_assembly(text):
    """n32 compiler output assembled for the translated side: same instructions, o32 object (the
    float registers as n32 has them, FR set: doubles in odd registers too)."""
    kept = [line for line in text.splitlines()
            if not re.match(r"\s*\.(module|previous)\b", line) and ".mdebug" not in line]
    return ".set gp=64\n.set fp=64\n.set oddspreg\n" + "\n".join(kept) + "\n"


def fr_clear(case):
    """Whether an assembly case runs with the FR bit clear (its first line says so)."""
    return case["kind"] == "asm" and case["source"].startswith(FR_CLEAR_MARK + "\n")


def build_and_compare(case, tools):
    """Runs one case in a fresh directory; returns None when every line matched, else the reason."""
    work = tempfile.mkdtemp(prefix="mips_difftest_")
    try:
        return compare_in(case, tools, work)
    except Failure as failure:
        return str(failure)
    except CompilerCrash as crash:
        return crash
    except subprocess.TimeoutExpired as timeout:
        return "timed out: %s" % " ".join(timeout.cmd)[:200]
    finally:
        if os.environ.get("MIPS_DIFFTEST_KEEP_WORK"):
            print("work directory of %s: %s" % (case["name"], work), file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)


def difference(way, expected, got, inputs):
    """How one translation's lines differ from the reference's, or None."""
    for i, (want, have) in enumerate(zip(expected, got)):
        if want != have:
            at = next(k for k in range(min(len(want), len(have)) + 1)
                      if k == min(len(want), len(have)) or want[k] != have[k])
            start = max(0, at - 20)
            return "%s differs on input %d (%s) at column %d: expected ...%s, got ...%s" % (
                way, i, " ".join("%x" % v for v in inputs[i]), at, want[start:at + 40], have[start:at + 40])
    if len(got) != len(expected):
        return "%s printed %d lines, the reference %d" % (way, len(got), len(expected))
    return None


def compare_in(case, tools, work):
    kind, abi, level, source, inputs = case["kind"], case["abi"], case["level"], case["source"], case["inputs"]
    flags = ABI_FLAGS[abi] + COMMON_FLAGS
    # The program's assembly: from the compiler, or as generated.
    if kind == "c":
        with open(os.path.join(work, "program.c"), "w") as f:
            f.write(source)
        run([GCC] + flags + ["-" + level, "-S", "program.c", "-o", "program.s"], work, timeout=BUILD_TIMEOUT)
        with open(os.path.join(work, "program.s")) as f:
            assembly = f.read()
        # Local clones (name.constprop.0, name.part.0) get names that C accepts.
        assembly = re.sub(r"\b([A-Za-z_]\w*)((?:\.(?:constprop|isra|part|cold|lto_priv)\.\d+)+)\b",
                          lambda m: m.group(1) + m.group(2).replace(".", "_"), assembly)
        moved = re.search(r"^\s*(dmtc1|dmfc1)\b", assembly, re.M)
        if moved:
            raise Untranslatable("the compiler used %s, which the translators do not take" % moved.group(1))
    else:
        assembly = source
    with open(os.path.join(work, "program.s"), "w") as f:
        f.write(assembly)
    # The reference: the assembly in its own ABI with the harness, under qemu.
    with open(os.path.join(work, "harness.c"), "w") as f:
        f.write(harness_source(kind, abi, inputs, fr_clear(case)))
    ref_flags = (["-mabi=n32", "-march=vr4300"] if kind == "asm" else ABI_FLAGS[abi]) + COMMON_FLAGS
    run([GCC] + ref_flags + ["-O1", "-static", "-Wl,-e,__start", "harness.c", "program.s", "-o", "reference"], work,
        timeout=BUILD_TIMEOUT)
    qemu = [tools["qemu_n32"], "-cpu", "R4000"] if abi == "n32" else [tools["qemu_o32"]]
    reference = run(qemu + ["./reference"], work).stdout.splitlines()
    # The translated side: the same instructions in an o32 object linked at the fixtures' address.
    with open(os.path.join(work, "translated.s"), "w") as f:
        f.write(to_o32_assembly(assembly) if abi == "n32" else assembly)
    run([GCC, "-march=vr4300", "-mabi=32"] + COMMON_FLAGS + ["-c", "translated.s", "-o", "translated.o"], work,
        timeout=BUILD_TIMEOUT)
    with open(os.path.join(ROOT, "cmake", "mips_fixture.ld.in")) as f:
        script = f.read().replace("@SV_FIXTURE_ADDRESS@", hex(LINK_ADDRESS))
    with open(os.path.join(work, "link.ld"), "w") as f:
        f.write(script)
    extra = []
    if kind == "asm":
        extra = ["--defsym=dt_scratch=0x80100000"]
    run([LD, "-EB", "-e", hex(LINK_ADDRESS), "-T", "link.ld"] + extra + ["translated.o", "-o", "program.elf"], work,
        timeout=BUILD_TIMEOUT)
    run([OBJCOPY, "-O", "binary", "program.elf", "program.bin"], work, timeout=BUILD_TIMEOUT)
    run([tools["elf_to_context"], "program.elf", "program.toml"], work)
    if kind == "asm":
        dump, dump_size, scratch = 0x80100000, SCRATCH_SIZE, 1
    else:
        symbols = run([NM, "program.elf"], work).stdout
        match = re.search(r"^([0-9a-f]+) [DdBb] G$", symbols, re.M)
        if not match:
            raise Failure("no G in the program")
        dump, dump_size, scratch = int(match.group(1), 16) & 0xFFFFFFFF, 128, 0
    run([tools["translate_to_c"], "program.toml", "program.bin", "program_c.c", "difftest_c"], work)
    run([HOST_CC, "-shared", "-fPIC", "-O1", "-w", "-frounding-math", "-fno-strict-aliasing"] + C_CHECKS +
        ["-I", os.path.join(ROOT, "tests", "crucible_translate"), "-I", os.path.join(ROOT, "abi", "include"),
         "program_c.c", "-o", "program_c.so"], work, timeout=BUILD_TIMEOUT)
    stdin = "".join("%x %x %x %x\n" % tuple(row) for row in inputs)
    result = run([tools["runner"], "program.toml", "program.bin", "./program_c.so", "test_entry", hex(dump),
                  str(dump_size), str(scratch), ("n32-fr0" if fr_clear(case) else "n32") if abi == "n32" else "o32"],
                 work, stdin, check=False)
    lines = result.stdout.splitlines()
    live = [line[len("live "):] for line in lines if line.startswith("live ")]
    c_text = [line[len("c "):] for line in lines if line.startswith("c ")]
    expected = [line[len("ref "):] for line in reference if line.startswith("ref ")]
    errors = [line for line in lines if line.startswith("error")]
    if result.returncode == -signal.SIGILL:
        return "runner: SIGILL (most likely undefined behaviour in the C translation, trapped by C_CHECKS)"
    if result.returncode != 0 or errors:
        return "runner: %s" % (" ".join(errors) or "exit %d %s" % (result.returncode, result.stderr.strip()[:300]))
    if len(expected) != len(inputs):
        raise Failure("the reference printed %d lines for %d inputs" % (len(expected), len(inputs)))
    # A difference of one translation alone says so: the reducer keeps it that way (a cut that
    # leaves a register unset makes both differ from qemu, which starts from other values).
    reasons = {way: difference(way, expected, got, inputs) for way, got in (("live", live), ("c", c_text))}
    for way, other in (("live", "c"), ("c", "live")):
        if reasons[way]:
            return reasons[way].replace(" differs", " alone differs", 1) if not reasons[other] else reasons[way]
    return None


# ---- Generating the cases

def make_cases(seed, count, kinds, levels):
    cases = []
    for number in range(count):
        rng = random.Random(seed * 1000003 + number)
        kind = kinds[number % len(kinds)]
        if kind in ("asm", "asm-rare"):
            cases.append({"name": "%d-%d-%s" % (seed, number, kind), "kind": "asm", "abi": "n32", "level": "",
                          "source": AsmProgram(rng, kind == "asm-rare").source(), "inputs": asm_inputs(rng),
                          "tally": kind})
            continue
        abi = kind.split("-")[-1]
        floats = kind.startswith("c-float-")
        source = CProgram(rng, abi == "n32", floats).source()
        inputs = c_inputs(rng, abi == "n32")
        for level in levels:
            cases.append({"name": "%d-%d-%s%s-%s" % (seed, number, "float-" * floats, abi, level), "kind": "c",
                          "abi": abi, "level": level, "source": source, "inputs": inputs,
                          "tally": "c-float" if floats else "c"})
    return cases


def file_cases(paths, kinds, levels):
    cases = []
    for path in paths:
        with open(path) as f:
            source = f.read()
        with open(path + ".inputs") as f:
            inputs = [[int(value, 16) for value in line.split()] for line in f if line.strip()]
        name = os.path.splitext(os.path.basename(path))[0]
        if path.endswith(".s"):
            cases.append({"name": name + "-asm", "kind": "asm", "abi": "n32", "level": "", "source": source,
                          "inputs": inputs})
            continue
        for kind in kinds:
            if not kind.startswith("c-"):
                continue
            abi = kind.split("-")[-1]
            if re.search(r"-(o32|n32)$", name) and not name.endswith("-" + abi):
                continue  # a program of one ABI only (64-bit division needs libgcc under o32)
            # An o32 register holds a word, sign-extended (as an o32 caller leaves it): a file's
            # ddcc1672 is ffffffffddcc1672 there, never a doubleword that no o32 code could make.
            abi_inputs = [[as_word(value) for value in row] for row in inputs] if abi == "o32" else inputs
            for level in levels:
                cases.append({"name": "%s-%s-%s" % (name, abi, level), "kind": "c", "abi": abi, "level": level,
                              "source": source, "inputs": abi_inputs})
    return cases


def reduce_case(case, tools, reason):
    """Removes lines while the case still fails the same way (same kind of difference)."""
    signature = reason.split(":")[0].split(" on input")[0]

    def still_fails(lines):
        trial = dict(case, source="\n".join(head + lines + tail) + "\n")
        outcome = build_and_compare(trial, tools)
        return isinstance(outcome, str) and outcome.split(":")[0].split(" on input")[0] == signature and \
            "failed (" not in outcome

    lines = case["source"].splitlines()
    head, tail = [], []
    if lines and lines[0] == FR_CLEAR_MARK:
        head, lines = lines[:1], lines[1:]  # the mode stays
    if BODY_MARKS[0] in lines and BODY_MARKS[1] in lines:
        start, end = lines.index(BODY_MARKS[0]) + 1, lines.index(BODY_MARKS[1])
        head, lines, tail = head + lines[:start], lines[start:end], lines[end:]
    chunk = max(1, len(lines) // 4)
    while chunk >= 1:
        i = 0
        while i < len(lines):
            trial = lines[:i] + lines[i + chunk:]
            if trial and still_fails(trial):
                lines = trial
            else:
                i += chunk
        chunk //= 2
    return dict(case, source="\n".join(head + lines + tail) + "\n")


def run_case(case_and_tools):
    return build_and_compare(*case_and_tools)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--count", type=int, default=20)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--kinds", default="c-o32,c-n32,asm")
    parser.add_argument("--levels", default="O0,O2,Os,O3")
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    parser.add_argument("--reduce", action="store_true")
    parser.add_argument("--keep", default=None, help="where failing (reduced) programs are written")
    parser.add_argument("--only", default=None, help="run only the case of this name")
    parser.add_argument("--sources", nargs="+", default=None, help="kept programs to run instead of seeded ones")
    args = parser.parse_args()

    build = os.path.abspath(args.build_dir)
    tools = {
        "runner": os.path.join(build, "tests", "crucible_live", "mips_difftest_runner"),
        "translate_to_c": os.path.join(build, "tests", "crucible_translate", "translate_to_c"),
        "elf_to_context": os.path.join(build, "tools", "elf_to_context", "sv_elf_to_context"),
        "qemu_o32": shutil.which("qemu-mips") or "qemu-mips",
        "qemu_n32": shutil.which("qemu-mipsn32") or "qemu-mipsn32",
    }
    for name in ("runner", "translate_to_c", "elf_to_context"):
        if not os.path.exists(tools[name]):
            print("mips_difftest: %s is not built (%s)" % (name, tools[name]), file=sys.stderr)
            return 2
    kinds = [k for k in args.kinds.split(",") if k]
    levels = [level for level in args.levels.split(",") if level]
    if args.sources:
        cases = file_cases(args.sources, kinds, levels)
    else:
        cases = make_cases(args.seed, args.count, kinds, levels)
    if args.only:
        cases = [case for case in cases if case["name"] == args.only]
    failed = 0
    skipped = 0
    tally = {}
    # Outcomes in order as they come, so that a long run shows its failures while it runs.
    pool = multiprocessing.Pool(args.jobs)
    outcomes = pool.imap(run_case, [(case, tools) for case in cases])
    for case, outcome in zip(cases, outcomes):
        key = case.get("tally", case["kind"]) + ("-" + case["abi"] + "-" + case["level"] if case["kind"] == "c" else "")
        counts = tally.setdefault(key, [0, 0, 0])
        if outcome is None:
            counts[0] += 1
            continue
        if isinstance(outcome, CompilerCrash):
            counts[2] += 1
            skipped += 1
            print("SKIP %s: %s" % (case["name"], outcome))
            sys.stdout.flush()
            continue
        counts[1] += 1
        failed += 1
        print("FAIL %s: %s" % (case["name"], outcome))
        if args.keep or args.reduce:
            keep = args.keep or os.getcwd()
            os.makedirs(keep, exist_ok=True)
            kept = reduce_case(case, tools, outcome) if args.reduce else case
            extension = ".c" if case["kind"] == "c" else ".s"
            path = os.path.join(keep, case["name"] + extension)
            with open(path, "w") as f:
                f.write(kept["source"])
            with open(path + ".inputs", "w") as f:
                f.write("".join("%x %x %x %x\n" % tuple(row) for row in kept["inputs"]))
            print("     kept in %s (%s)" % (path, "reduced" if args.reduce else "as generated"))
        sys.stdout.flush()
    pool.close()
    pool.join()
    for key in sorted(tally):
        print("%-14s %d passed, %d failed" % (key, tally[key][0], tally[key][1]) +
              (", %d skipped" % tally[key][2] if tally[key][2] else ""))
    print("%d passed, %d failed" % (len(cases) - failed - skipped, failed) +
          (", %d skipped (the compiler crashed on them or used what the translators do not take)" % skipped
           if skipped else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
