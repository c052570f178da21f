# Cases whose results come from the translator's rules rather than from qemu: division by zero,
# 64-bit operations, unaligned accesses, float conversions out of range or in other rounding
# modes, and the idle loop. Results are left in v0 and v1; corpus_runner.cpp lists the expected
# values.

    .set noreorder
    .set noat
    .set mips3

    .data
    .align 3
rule_bytes:
    .byte 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77
    .byte 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff
rule_old:
    .word 0xdeadbeef, 0xcafebabe
rule_store:
    .word 0, 0, 0, 0
rule_word:
    .word 0x81223344

    .text

.macro rule name
    .globl \name
    .type \name, @function
\name:
.endm
.macro end_rule name
    jr $ra
    nop
    .size \name, .-\name
.endm

# lo and hi of a0 / a1.
rule r_div
    div $zero, $a0, $a1
    mflo $v0
    mfhi $v1
end_rule r_div

rule r_divu
    divu $zero, $a0, $a1
    mflo $v0
    mfhi $v1
end_rule r_divu

rule r_ddiv
    ddiv $zero, $a0, $a1
    mflo $v0
    mfhi $v1
end_rule r_ddiv

# -2^63 / -1.
rule r_ddiv_overflow
    lui $t0, 0x8000
    dsll32 $t0, $t0, 0
    addiu $t1, $zero, -1
    ddiv $zero, $t0, $t1
    mflo $v0
    mfhi $v1
end_rule r_ddiv_overflow

rule r_mult
    mult $a0, $a1
    mflo $v0
    mfhi $v1
end_rule r_mult

rule r_dmultu
    dmultu $a0, $a1
    mflo $v0
    mfhi $v1
end_rule r_dmultu

# srl by 0 of 0x80000000 held zero-extended; sllv by a1.
rule r_word_shifts
    lui $t0, 0x8000
    dsll32 $t0, $t0, 0
    dsrl32 $t0, $t0, 0
    srl $v0, $t0, 0
    sllv $v1, $a0, $a1
end_rule r_word_shifts

rule r_lui
    lui $v0, 0x8000
    lui $v1, 0x7fff
end_rule r_lui

# lwr at offset 3 into a cleared register; lwl at offset 1 and lwr at offset 1 into
# 0xdeadbeefcafebabe.
rule r_lwl_lwr
    lui $t0, %hi(rule_word)
    addiu $t0, $t0, %lo(rule_word)
    lui $t1, %hi(rule_old)
    addiu $t1, $t1, %lo(rule_old)
    or $v0, $zero, $zero
    lwr $v0, 3($t0)
    ld $v1, 0($t1)
    lwl $v1, 1($t0)
end_rule r_lwl_lwr

rule r_lwr_keeps_upper
    lui $t0, %hi(rule_word)
    addiu $t0, $t0, %lo(rule_word)
    lui $t1, %hi(rule_old)
    addiu $t1, $t1, %lo(rule_old)
    ld $v0, 0($t1)
    lwr $v0, 1($t0)
    ld $v1, 0($t1)
end_rule r_lwr_keeps_upper

# The doubleword at rule_bytes + 3, by ldl and ldr; and ld of the aligned doubleword.
rule r_ldl_ldr
    lui $t0, %hi(rule_bytes)
    addiu $t0, $t0, %lo(rule_bytes)
    ldl $v0, 3($t0)
    ldr $v0, 10($t0)
    ld $v1, 8($t0)
end_rule r_ldl_ldr

# 0x0102030405060708 stored at rule_store + 3 by sdl and sdr, read back as two doublewords.
rule r_sdl_sdr
    lui $t0, %hi(rule_store)
    addiu $t0, $t0, %lo(rule_store)
    sd $zero, 0($t0)
    sd $zero, 8($t0)
    lui $t1, 0x0102
    ori $t1, $t1, 0x0304
    dsll32 $t1, $t1, 0
    lui $t2, 0x0506
    ori $t2, $t2, 0x0708
    dsll32 $t2, $t2, 0
    dsrl32 $t2, $t2, 0
    or $t1, $t1, $t2
    sdl $t1, 3($t0)
    sdr $t1, 10($t0)
    ld $v0, 0($t0)
    ld $v1, 8($t0)
end_rule r_sdl_sdr

# Float conversions of f12 (single) or f12/f13 (double) into v0.
rule r_round_w_s
    round.w.s $f0, $f12
    mfc1 $v0, $f0
end_rule r_round_w_s

rule r_ceil_w_s
    ceil.w.s $f0, $f12
    mfc1 $v0, $f0
end_rule r_ceil_w_s

rule r_trunc_w_s
    trunc.w.s $f0, $f12
    mfc1 $v0, $f0
end_rule r_trunc_w_s

rule r_ceil_w_d
    ceil.w.d $f0, $f12
    mfc1 $v0, $f0
end_rule r_ceil_w_d

rule r_floor_w_d
    floor.w.d $f0, $f12
    mfc1 $v0, $f0
end_rule r_floor_w_d

# cvt.w.s of f12 in the rounding mode written from a0; v1 reads the control register back.
rule r_cvt_w_s_mode
    ctc1 $a0, $31
    cvt.w.s $f0, $f12
    mfc1 $v0, $f0
    cfc1 $v1, $31
    ctc1 $zero, $31
end_rule r_cvt_w_s_mode

rule r_round_w_d
    round.w.d $f0, $f12
    mfc1 $v0, $f0
end_rule r_round_w_d

rule r_trunc_w_d
    trunc.w.d $f0, $f12
    mfc1 $v0, $f0
end_rule r_trunc_w_d

rule r_floor_w_s
    floor.w.s $f0, $f12
    mfc1 $v0, $f0
end_rule r_floor_w_s

# cvt.w.d, cvt.l.s and cvt.l.d of f12 in the rounding mode written from a0; the 64-bit results
# are read back through memory.
rule r_cvt_w_d_mode
    ctc1 $a0, $31
    cvt.w.d $f0, $f12
    mfc1 $v0, $f0
    ctc1 $zero, $31
end_rule r_cvt_w_d_mode

rule r_cvt_l_s_mode
    lui $t0, %hi(rule_store)
    addiu $t0, $t0, %lo(rule_store)
    ctc1 $a0, $31
    cvt.l.s $f0, $f12
    sdc1 $f0, 0($t0)
    ld $v0, 0($t0)
    ctc1 $zero, $31
end_rule r_cvt_l_s_mode

rule r_cvt_l_d_mode
    lui $t0, %hi(rule_store)
    addiu $t0, $t0, %lo(rule_store)
    ctc1 $a0, $31
    cvt.l.d $f0, $f12
    sdc1 $f0, 0($t0)
    ld $v0, 0($t0)
    ctc1 $zero, $31
end_rule r_cvt_l_d_mode

# The idle loop: waits once, then goes on with its delay slot.
rule r_idle
    b r_idle
    addiu $v0, $zero, 5
    addiu $v1, $zero, 6
end_rule r_idle
