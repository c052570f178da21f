# MIPS III cases for the live translation, checked against qemu running the same code (README.md).
# Every function takes a0 = a 32-byte scratch area (8-aligned), a1-a3 = inputs, and leaves its
# result in v0 and in the scratch area. Outside m3_fpr_pairs and m3_fpr_wide only even FPU
# registers are used, so the code means the same with the FR bit set (qemu's n32) or clear: the
# translated code runs it both ways. Those two functions are meant for one mode each.
    .set noreorder
    .set noat
    .set gp=64
    .text

#define FUNCTION(name) .globl name; .type name, @function; name:
#define END(name) .size name, .-name

FUNCTION(m3_dadd)
    daddu   $v0, $a1, $a2
    dsubu   $t0, $a1, $a2
    sd      $t0, 16($a0)
    daddiu  $t1, $a1, -32768
    jr      $ra
    sd      $t1, 24($a0)
END(m3_dadd)

FUNCTION(m3_dshift_var)
    dsllv   $v0, $a1, $a2
    dsrlv   $t0, $a1, $a2
    sd      $t0, 16($a0)
    dsrav   $t1, $a1, $a2
    jr      $ra
    sd      $t1, 24($a0)
END(m3_dshift_var)

FUNCTION(m3_dshift_imm)
    dsll    $v0, $a1, 7
    dsll32  $t0, $a1, 4
    sd      $t0, 0($a0)
    dsrl    $t0, $a1, 9
    sd      $t0, 8($a0)
    dsrl32  $t0, $a1, 1
    sd      $t0, 16($a0)
    dsra32  $t0, $a1, 3
    jr      $ra
    sd      $t0, 24($a0)
END(m3_dshift_imm)

FUNCTION(m3_ld_sd)
    ld      $v0, 0($a0)
    daddu   $t0, $v0, $a1
    jr      $ra
    sd      $t0, 8($a0)
END(m3_ld_sd)

FUNCTION(m3_ldl_ldr)
    daddu   $t0, $a0, $a2
    ldl     $v0, 0($t0)
    jr      $ra
    ldr     $v0, 7($t0)
END(m3_ldl_ldr)

FUNCTION(m3_ldl)
    or      $v0, $a3, $zero
    daddu   $t0, $a0, $a2
    jr      $ra
    ldl     $v0, 0($t0)
END(m3_ldl)

FUNCTION(m3_ldr)
    or      $v0, $a3, $zero
    daddu   $t0, $a0, $a2
    jr      $ra
    ldr     $v0, 0($t0)
END(m3_ldr)

FUNCTION(m3_sdl_sdr)
    daddu   $t0, $a0, $a2
    sdl     $a1, 0($t0)
    sdr     $a1, 7($t0)
    jr      $ra
    or      $v0, $zero, $zero
END(m3_sdl_sdr)

FUNCTION(m3_sdl)
    daddu   $t0, $a0, $a2
    sdl     $a1, 0($t0)
    jr      $ra
    or      $v0, $zero, $zero
END(m3_sdl)

FUNCTION(m3_sdr)
    daddu   $t0, $a0, $a2
    sdr     $a1, 0($t0)
    jr      $ra
    or      $v0, $zero, $zero
END(m3_sdr)

FUNCTION(m3_lwl_lwr)
    daddu   $t0, $a0, $a2
    lwl     $v0, 0($t0)
    jr      $ra
    lwr     $v0, 3($t0)
END(m3_lwl_lwr)

FUNCTION(m3_lwl)
    or      $v0, $a3, $zero
    daddu   $t0, $a0, $a2
    jr      $ra
    lwl     $v0, 0($t0)
END(m3_lwl)

FUNCTION(m3_lwr)
    or      $v0, $a3, $zero
    daddu   $t0, $a0, $a2
    jr      $ra
    lwr     $v0, 0($t0)
END(m3_lwr)

FUNCTION(m3_swl_swr)
    daddu   $t0, $a0, $a2
    swl     $a1, 0($t0)
    swr     $a1, 3($t0)
    jr      $ra
    or      $v0, $zero, $zero
END(m3_swl_swr)

FUNCTION(m3_swl)
    daddu   $t0, $a0, $a2
    swl     $a1, 0($t0)
    jr      $ra
    or      $v0, $zero, $zero
END(m3_swl)

FUNCTION(m3_swr)
    daddu   $t0, $a0, $a2
    swr     $a1, 0($t0)
    jr      $ra
    or      $v0, $zero, $zero
END(m3_swr)

FUNCTION(m3_dmult)
    dmult   $a1, $a2
    mflo    $v0
    mfhi    $t0
    sd      $t0, 16($a0)
    dmultu  $a1, $a2
    mflo    $t0
    sd      $t0, 24($a0)
    mfhi    $t0
    jr      $ra
    sd      $t0, 8($a0)
END(m3_dmult)

FUNCTION(m3_ddiv)
    ddiv    $zero, $a1, $a2
    mflo    $v0
    mfhi    $t0
    sd      $t0, 16($a0)
    ddivu   $zero, $a1, $a2
    mflo    $t0
    sd      $t0, 24($a0)
    mfhi    $t0
    jr      $ra
    sd      $t0, 8($a0)
END(m3_ddiv)

FUNCTION(m3_mult_div)
    mult    $a1, $a2
    mflo    $v0
    mfhi    $t0
    sd      $t0, 0($a0)
    multu   $a1, $a2
    mflo    $t0
    sd      $t0, 8($a0)
    div     $zero, $a1, $a2
    mflo    $t0
    sd      $t0, 16($a0)
    divu    $zero, $a1, $a2
    mfhi    $t0
    jr      $ra
    sd      $t0, 24($a0)
END(m3_mult_div)

FUNCTION(m3_cvt_from_int)
    mtc1    $a1, $f0
    cvt.s.w $f2, $f0
    mfc1    $v0, $f2
    cvt.d.w $f4, $f0
    sdc1    $f4, 0($a0)
    sd      $a2, 8($a0)
    ldc1    $f6, 8($a0)
    cvt.d.l $f8, $f6
    sdc1    $f8, 16($a0)
    cvt.s.l $f10, $f6
    jr      $ra
    swc1    $f10, 24($a0)
END(m3_cvt_from_int)

FUNCTION(m3_cvt_to_int)
    mtc1    $a1, $f0
    trunc.w.s $f2, $f0
    mfc1    $v0, $f2
    round.w.s $f4, $f0
    swc1    $f4, 0($a0)
    ceil.w.s $f4, $f0
    swc1    $f4, 4($a0)
    floor.w.s $f4, $f0
    swc1    $f4, 8($a0)
    cvt.w.s $f4, $f0
    swc1    $f4, 12($a0)
    sd      $a2, 16($a0)
    ldc1    $f6, 16($a0)
    cvt.l.d $f8, $f6
    sdc1    $f8, 16($a0)
    trunc.w.d $f8, $f6
    swc1    $f8, 24($a0)
    floor.w.d $f8, $f6
    jr      $ra
    swc1    $f8, 28($a0)
END(m3_cvt_to_int)

FUNCTION(m3_float_ops)
    mtc1    $a1, $f0
    mtc1    $a2, $f2
    add.s   $f4, $f0, $f2
    mfc1    $v0, $f4
    mul.s   $f4, $f0, $f2
    swc1    $f4, 0($a0)
    div.s   $f4, $f0, $f2
    swc1    $f4, 4($a0)
    neg.s   $f4, $f0
    swc1    $f4, 8($a0)
    abs.s   $f4, $f0
    swc1    $f4, 12($a0)
    cvt.d.s $f6, $f0
    cvt.d.s $f8, $f2
    sub.d   $f10, $f6, $f8
    sdc1    $f10, 16($a0)
    sqrt.d  $f10, $f6
    cvt.s.d $f10, $f10
    jr      $ra
    swc1    $f10, 24($a0)
END(m3_float_ops)

# Conversions in the rounding mode written from a1 to the control register, which is set back to
# round to nearest before the return. a2 holds a single, a3 a double (or a word and a doubleword).
FUNCTION(m3_cvt_word_in_mode)
    ctc1    $a1, $31
    mtc1    $a2, $f0
    cvt.w.s $f2, $f0
    swc1    $f2, 0($a0)
    cvt.l.s $f4, $f0
    sdc1    $f4, 8($a0)
    sd      $a3, 16($a0)
    ldc1    $f6, 16($a0)
    cvt.w.d $f8, $f6
    mfc1    $v0, $f8
    cvt.l.d $f10, $f6
    sdc1    $f10, 16($a0)
    jr      $ra
    ctc1    $zero, $31
END(m3_cvt_word_in_mode)

FUNCTION(m3_cvt_long_in_mode)
    ctc1    $a1, $31
    mtc1    $a2, $f0
    cvt.l.s $f2, $f0
    sdc1    $f2, 0($a0)
    sd      $a3, 8($a0)
    ldc1    $f4, 8($a0)
    cvt.l.d $f6, $f4
    sdc1    $f6, 8($a0)
    cvt.s.l $f8, $f6
    swc1    $f8, 16($a0)
    cvt.d.l $f10, $f2
    sdc1    $f10, 24($a0)
    or      $v0, $zero, $zero
    jr      $ra
    ctc1    $zero, $31
END(m3_cvt_long_in_mode)

FUNCTION(m3_float_formats_in_mode)
    ctc1    $a1, $31
    mtc1    $a2, $f0
    sd      $a3, 16($a0)
    ldc1    $f2, 16($a0)
    cvt.s.d $f4, $f2
    swc1    $f4, 0($a0)
    mul.s   $f6, $f0, $f0
    swc1    $f6, 4($a0)
    cvt.d.s $f8, $f0
    sdc1    $f8, 8($a0)
    addiu   $t0, $zero, 3
    mtc1    $t0, $f10
    cvt.d.w $f10, $f10
    div.d   $f12, $f2, $f10
    sdc1    $f12, 16($a0)
    mtc1    $t0, $f14
    cvt.s.w $f14, $f14
    div.s   $f14, $f0, $f14
    mfc1    $v0, $f14
    jr      $ra
    ctc1    $zero, $31
END(m3_float_formats_in_mode)

FUNCTION(m3_int_to_float_in_mode)
    ctc1    $a1, $31
    mtc1    $a2, $f0
    cvt.s.w $f2, $f0
    swc1    $f2, 0($a0)
    cvt.d.w $f4, $f0
    sdc1    $f4, 8($a0)
    sd      $a3, 16($a0)
    ldc1    $f6, 16($a0)
    cvt.s.l $f8, $f6
    swc1    $f8, 4($a0)
    cvt.d.l $f10, $f6
    sdc1    $f10, 16($a0)
    add.d   $f12, $f4, $f10
    sdc1    $f12, 24($a0)
    mul.s   $f14, $f2, $f8
    mfc1    $v0, $f14
    jr      $ra
    ctc1    $zero, $31
END(m3_int_to_float_in_mode)

# v0 bits: 0 c.lt.s, 1 c.le.s, 2 c.eq.s, 3 c.lt.d, 4 c.le.d, 5 c.eq.d (the operands as doubles).
FUNCTION(m3_float_compare)
    mtc1    $a1, $f0
    mtc1    $a2, $f2
    or      $v0, $zero, $zero
    c.lt.s  $f0, $f2
    nop
    bc1f    1f
    nop
    ori     $v0, $v0, 1
1:  c.le.s  $f0, $f2
    nop
    bc1f    2f
    nop
    ori     $v0, $v0, 2
2:  c.eq.s  $f0, $f2
    nop
    bc1fl   3f
    nop
    ori     $v0, $v0, 4
3:  cvt.d.s $f4, $f0
    cvt.d.s $f6, $f2
    c.lt.d  $f4, $f6
    nop
    bc1tl   4f
    ori     $v0, $v0, 8
4:  c.le.d  $f4, $f6
    nop
    bc1f    5f
    nop
    ori     $v0, $v0, 16
5:  c.eq.d  $f4, $f6
    nop
    bc1t    6f
    nop
    jr      $ra
    nop
6:  jr      $ra
    ori     $v0, $v0, 32
END(m3_float_compare)

# Delay slots that change what their branch reads: the branch decides on the old value.
FUNCTION(m3_slot_writes_condition)
    or      $v0, $zero, $zero
    beq     $a1, $a2, 1f
    daddiu  $a1, $a1, 1
    ori     $v0, $v0, 1
1:  sd      $a1, 0($a0)
    bne     $a2, $zero, 2f
    ld      $a2, 8($a0)
    ori     $v0, $v0, 2
2:  sd      $a2, 16($a0)
    beql    $a3, $zero, 3f
    daddiu  $a3, $a3, 5
    ori     $v0, $v0, 4
3:  jr      $ra
    sd      $a3, 24($a0)
END(m3_slot_writes_condition)

# A loop whose counter steps down in the delay slot of its branch.
FUNCTION(m3_slot_counts_down)
    or      $v0, $zero, $zero
1:  daddu   $v0, $v0, $a1
    bgtz    $a1, 1b
    daddiu  $a1, $a1, -1
    jr      $ra
    sd      $a1, 0($a0)
END(m3_slot_counts_down)

# Branches that land on another branch's delay slot.
FUNCTION(m3_slot_is_a_target)
    or      $v0, $zero, $zero
    bne     $a1, $zero, 2f
    nop
    beq     $a2, $zero, 1f
2:  daddiu  $v0, $v0, 5
    ori     $v0, $v0, 0x100
    bnel    $a3, $zero, 4f
3:  daddiu  $v0, $v0, 0x20
1:  jr      $ra
    nop
4:  b       3b
    ori     $v0, $v0, 0x1000
END(m3_slot_is_a_target)

# A call whose delay slot changes its argument; ra is kept in t3.
FUNCTION(m3_call_slot)
    or      $t3, $ra, $zero
    jal     m3_double_a1
    daddiu  $a1, $a1, 3
    or      $ra, $t3, $zero
    jr      $ra
    daddu   $v0, $v0, $a1
END(m3_call_slot)

FUNCTION(m3_double_a1)
    jr      $ra
    daddu   $v0, $a1, $a1
END(m3_double_a1)

# Unaligned halves in other orders and places: the right half first, the second half in a
# delay slot, two pairs interleaved, a base that moves between the halves, two destinations.
FUNCTION(m3_lwr_lwl)
    daddu   $t0, $a0, $a2
    lwr     $v0, 3($t0)
    jr      $ra
    lwl     $v0, 0($t0)
END(m3_lwr_lwl)

FUNCTION(m3_interleaved_pairs)
    daddu   $t0, $a0, $a2
    lwl     $t1, 4($t0)
    lwl     $v0, 0($t0)
    lwr     $t1, 7($t0)
    lwr     $v0, 3($t0)
    dsll32  $v0, $v0, 0
    jr      $ra
    xor     $v0, $v0, $t1
END(m3_interleaved_pairs)

FUNCTION(m3_pair_base_moves)
    daddu   $t0, $a0, $a2
    lwl     $v0, 0($t0)
    daddiu  $t0, $t0, 1
    lwr     $v0, 3($t0)
    swl     $a1, 8($t0)
    daddiu  $t0, $t0, 2
    jr      $ra
    swr     $a1, 11($t0)
END(m3_pair_base_moves)

FUNCTION(m3_pair_two_destinations)
    or      $v0, $a3, $zero
    or      $v1, $a3, $zero
    daddu   $t0, $a0, $a2
    lwl     $v0, 0($t0)
    lwr     $v1, 3($t0)
    dsll32  $v0, $v0, 0
    jr      $ra
    xor     $v0, $v0, $v1
END(m3_pair_two_destinations)

FUNCTION(m3_swr_swl)
    daddu   $t0, $a0, $a2
    swr     $a1, 3($t0)
    sdr     $a1, 23($t0)
    or      $v0, $zero, $zero
    jr      $ra
    sdl     $a1, 16($t0)
END(m3_swr_swl)

# A loop of word shifts and 64-bit xors: its registers cross the loop's label as words when the
# function's inputs are words, and the same code keeps all 64 bits of an input that is not one.
FUNCTION(m3_word_loop)
    or      $v0, $zero, $zero
    or      $t2, $a3, $zero
    blez    $a2, 2f
    or      $t1, $zero, $zero
1:  sll     $t0, $a1, 13
    xor     $a1, $t0, $a1
    srl     $t0, $a1, 17
    xor     $t0, $t0, $a1
    sll     $a1, $t0, 5
    xor     $a1, $a1, $t0
    xor     $v0, $v0, $a1
    addiu   $t1, $t1, 1
    bne     $a2, $t1, 1b
    addu    $t2, $t1, $a3
2:  sd      $a1, 0($a0)
    sd      $t2, 16($a0)
    jr      $ra
    sd      $t1, 8($a0)
END(m3_word_loop)

# A label that one way reaches with a word and the other with a doubleword, read whole there.
FUNCTION(m3_label_meets_wide)
    addiu   $t0, $a1, 1
    beq     $a2, $zero, 1f
    or      $t2, $zero, $zero
    dsll32  $t0, $a1, 0
1:  daddu   $v0, $t0, $t0
    sd      $t0, 0($a0)
    jr      $ra
    sd      $t2, 8($a0)
END(m3_label_meets_wide)

# A word that the loop turns into a doubleword on its way back, with unsigned compares of words.
FUNCTION(m3_loop_turns_wide)
    or      $v0, $zero, $zero
    addiu   $t0, $a1, 0
1:  addiu   $t1, $t0, 3
    daddu   $v0, $v0, $t0
    dsll    $t0, $t0, 12
    sltu    $t2, $t1, $a3
    addiu   $a2, $a2, -1
    bgtz    $a2, 1b
    daddu   $v0, $v0, $t2
    sd      $t1, 0($a0)
    jr      $ra
    sd      $t0, 8($a0)
END(m3_loop_turns_wide)

# Signed and unsigned compares and branches on words either side of the sign boundary.
FUNCTION(m3_word_compares)
    addu    $t0, $a1, $zero
    addu    $t1, $a2, $zero
    sltu    $v0, $t0, $t1
    slt     $t2, $t0, $t1
    dsll    $v0, $v0, 1
    or      $v0, $v0, $t2
    beq     $t0, $t1, 1f
    addiu   $t3, $zero, 1
    bltz    $t0, 1f
    addiu   $t3, $t3, 2
    sltu    $t3, $t1, $t0
1:  dsll32  $v1, $t0, 0
    sd      $v1, 8($a0)
    jr      $ra
    sd      $t3, 0($a0)
END(m3_word_compares)

# Unaligned pairs in a loop whose words stay in their low halves across the pairs' aligned and
# unaligned ways.
FUNCTION(m3_pair_loop)
    or      $v0, $zero, $zero
    daddu   $t0, $a0, $a2
    addiu   $t1, $zero, 2
1:  lwl     $t2, 0($t0)
    andi    $t3, $t1, 0xff
    lwr     $t2, 3($t0)
    xor     $t2, $t2, $t3
    swl     $t2, 16($t0)
    addiu   $t1, $t1, -1
    swr     $t2, 19($t0)
    addu    $v0, $v0, $t2
    bgtz    $t1, 1b
    daddiu  $t0, $t0, 4
    jr      $ra
    nop
END(m3_pair_loop)

# Unaligned copies in a loop from every offset to every offset (a2 the source's, a1 the
# destination's): each word copied is read whole as well, in a 64-bit sum.
FUNCTION(m3_pair_copy)
    or      $v0, $zero, $zero
    daddu   $t0, $a0, $a2
    daddu   $t1, $a0, $a1
    addiu   $t3, $zero, 3
1:  lwl     $t2, 0($t0)
    lwr     $t2, 3($t0)
    daddu   $v0, $v0, $t2
    swl     $t2, 16($t1)
    swr     $t2, 19($t1)
    addiu   $t3, $t3, -1
    daddiu  $t1, $t1, 4
    bgtz    $t3, 1b
    daddiu  $t0, $t0, 4
    jr      $ra
    nop
END(m3_pair_copy)

# A doubleword pair loaded into a register that held a word in its low half.
FUNCTION(m3_dpair_after_word)
    addiu   $t2, $a1, 1
    daddu   $t0, $a0, $a2
    ldl     $t2, 0($t0)
    ldr     $t2, 7($t0)
    jr      $ra
    daddu   $v0, $t2, $zero
END(m3_dpair_after_word)

# A branch that links (ra kept in t3): the code after it is reached from the call as well, which
# may leave a doubleword in a register that held a word in its low half before the branch.
FUNCTION(m3_wide_callee)
    jr      $ra
    dsll32  $t2, $a1, 0
END(m3_wide_callee)

FUNCTION(m3_link_branch)
    or      $t3, $ra, $zero
    addiu   $t2, $a1, 1
    bgezal  $a2, m3_wide_callee
    addiu   $t2, $t2, 1
    daddu   $v0, $t2, $zero
    or      $ra, $t3, $zero
    jr      $ra
    nop
END(m3_link_branch)

# A likely branch whose slot leaves a word in the low half of a register that the way not taken
# (which skips the slot) needs whole.
FUNCTION(m3_likely_slot)
    daddu   $12, $5, $5
    beql    $12, $0, 1f
    sll     $12, $12, 0
1:  jr      $ra
    or      $2, $12, $0
END(m3_likely_slot)

# The same as gcc -Os emits it for n32 (`bnel` back edge with `sll v0,v0,0` in its slot) in a
# function that also has a switch:
#     uint64 m3_likely_loop(char* scratch, uint64 x, uint64 c, uint32 bs) {
#         uint32 b = bs >> 4;
#         switch (bs & 15) { case 0: x += 3; break; case 1: x ^= c; break; case 2: x -= b; break;
#                            case 3: x *= 5; break; case 4: x |= 1; break; default: break; }
#         for (uint32 n = b & 7; n != 0; n--) x = c << (((uint32)x ^ b) & 31);
#         return x;
#     }
FUNCTION(m3_likely_loop)
    srl     $4, $7, 4
    andi    $7, $7, 0xf
    sltu    $2, $7, 5
    beq     $2, $0, 2f
    lui     $2, %hi(m3_likely_loop_table)
    sll     $7, $7, 2
    addiu   $2, $2, %lo(m3_likely_loop_table)
    addu    $2, $2, $7
    lw      $2, 0($2)
    jr      $2
    nop
8:  daddiu  $5, $5, 3
2:  andi    $3, $4, 0x7
    or      $2, $5, $0
9:  bnel    $3, $0, 10f
    sll     $2, $2, 0
    jr      $ra
    nop
7:  b       2b
    xor     $5, $5, $6
6:  dsll    $2, $4, 32
    dsrl    $2, $2, 32
    b       2b
    dsubu   $5, $5, $2
5:  dsll    $2, $5, 2
    b       2b
    daddu   $5, $2, $5
3:  b       2b
    ori     $5, $5, 0x1
10: xor     $2, $2, $4
    andi    $5, $2, 0x1f
    dsll    $2, $6, $5
    b       9b
    addiu   $3, $3, -1
END(m3_likely_loop)

    .section .rodata
    .align  2
m3_likely_loop_table:
    .word   8b, 7b, 6b, 5b, 3b

# Switches as today's compilers lay them out. The table's base is set up once, in front of the
# loop that dispatches through it, and the block laid out between them (the exit) writes the
# base register: what the base holds at the dispatch is what every way into it brings.
FUNCTION(m3_table_hoisted)
    lui     $t0, %hi(m3_hoisted_table)
    addiu   $t0, $t0, %lo(m3_hoisted_table)
    b       2f
    or      $v0, $zero, $zero
1:  addiu   $t0, $zero, 7
    jr      $ra
    daddu   $v0, $v0, $t0
2:  beq     $a1, $zero, 1b
    andi    $t1, $a1, 3
    sll     $t1, $t1, 2
    addu    $t1, $t1, $t0
    lw      $t1, 0($t1)
    jr      $t1
    addiu   $a1, $a1, -1
3:  b       2b
    daddiu  $v0, $v0, 1
4:  b       2b
    daddiu  $v0, $v0, 10
5:  b       2b
    daddiu  $v0, $v0, 100
6:  b       2b
    daddiu  $v0, $v0, 1000
END(m3_table_hoisted)
    .section .rodata
    .align  2
m3_hoisted_table:
    .word   3b, 4b, 5b, 6b
    .text

# The base spilled to the stack and loaded again at the dispatch; the exit, laid out in front of
# it, stores something else to the same stack word.
FUNCTION(m3_table_spilled)
    addiu   $sp, $sp, -16
    lui     $t0, %hi(m3_spilled_table)
    addiu   $t0, $t0, %lo(m3_spilled_table)
    sw      $t0, 8($sp)
    b       2f
    or      $v0, $zero, $zero
1:  sw      $zero, 8($sp)
    jr      $ra
    addiu   $sp, $sp, 16
2:  beq     $a1, $zero, 1b
    andi    $t1, $a1, 3
    lw      $t2, 8($sp)
    sll     $t1, $t1, 2
    addu    $t1, $t1, $t2
    lw      $t1, 0($t1)
    jr      $t1
    addiu   $a1, $a1, -1
3:  b       2b
    daddiu  $v0, $v0, 3
4:  b       2b
    daddiu  $v0, $v0, 30
5:  b       2b
    daddiu  $v0, $v0, 300
6:  b       2b
    daddiu  $v0, $v0, 3000
END(m3_table_spilled)
    .section .rodata
    .align  2
m3_spilled_table:
    .word   3b, 4b, 5b, 6b
    .text

# The saved return address as scratch: the switch jumps through ra, loaded from the table; the
# function returns later, through ra loaded back from the stack.
FUNCTION(m3_table_through_ra)
    addiu   $sp, $sp, -16
    sw      $ra, 12($sp)
    andi    $t1, $a1, 3
    lui     $ra, %hi(m3_ra_table)
    addiu   $ra, $ra, %lo(m3_ra_table)
    sll     $t1, $t1, 2
    addu    $ra, $ra, $t1
    lw      $ra, 0($ra)
    jr      $ra
    or      $v0, $zero, $zero
1:  b       5f
    daddiu  $v0, $v0, 1
2:  b       5f
    daddiu  $v0, $v0, 20
3:  b       5f
    daddiu  $v0, $v0, 300
4:  daddiu  $v0, $v0, 4000
5:  lw      $ra, 12($sp)
    daddu   $v0, $v0, $a2
    jr      $ra
    addiu   $sp, $sp, 16
END(m3_table_through_ra)
    .section .rodata
    .align  2
m3_ra_table:
    .word   1b, 2b, 3b, 4b
    .text

# Two dispatches through one table (the compiler duplicated the dispatch block).
FUNCTION(m3_table_shared)
    andi    $t1, $a1, 3
    sll     $t1, $t1, 2
    beq     $a2, $zero, 1f
    lui     $t0, %hi(m3_shared_table)
    addiu   $t2, $t0, %lo(m3_shared_table)
    addu    $t2, $t2, $t1
    lw      $t2, 0($t2)
    jr      $t2
    daddiu  $v0, $zero, 5000
1:  addiu   $t3, $t0, %lo(m3_shared_table)
    addu    $t3, $t3, $t1
    lw      $t3, 0($t3)
    jr      $t3
    daddiu  $v0, $zero, 7000
2:  jr      $ra
    daddiu  $v0, $v0, 1
3:  jr      $ra
    daddiu  $v0, $v0, 20
4:  jr      $ra
    daddiu  $v0, $v0, 300
5:  jr      $ra
    daddiu  $v0, $v0, 4000
END(m3_table_shared)
    .section .rodata
    .align  2
m3_shared_table:
    .word   2b, 3b, 4b, 5b
    .text

# Two switches, the second through a base that lies inside the first one's table (its cases are
# the first one's last four): the first table's extent comes from its bound check, not from where
# the second one starts. The cases lead back to the second dispatch once.
FUNCTION(m3_table_overlap)
    or      $v0, $zero, $zero
    or      $t3, $zero, $zero
    andi    $t1, $a1, 7
    sltiu   $t2, $t1, 6
    beqz    $t2, 9f
    sll     $t1, $t1, 2
    lui     $t0, %hi(m3_overlap_table)
    addu    $t0, $t0, $t1
    lw      $t0, %lo(m3_overlap_table)($t0)
    jr      $t0
    nop
1:  b       8f
    daddiu  $v0, $v0, 1
2:  b       8f
    daddiu  $v0, $v0, 20
3:  b       8f
    daddiu  $v0, $v0, 300
4:  b       8f
    daddiu  $v0, $v0, 4000
5:  b       8f
    daddiu  $v0, $v0, 5
6:  b       8f
    daddiu  $v0, $v0, 60
8:  bnez    $t3, 9f
    andi    $t1, $a2, 3
    sll     $t1, $t1, 2
    lui     $t0, %hi(m3_overlap_table + 8)
    addu    $t0, $t0, $t1
    lw      $t0, %lo(m3_overlap_table + 8)($t0)
    ori     $t3, $zero, 1
    jr      $t0
    dsll    $v0, $v0, 4
9:  jr      $ra
    daddiu  $v0, $v0, 7
END(m3_table_overlap)
    .section .rodata
    .align  2
m3_overlap_table:
    .word   1b, 2b, 3b, 4b, 5b, 6b
    .text

# One dispatch reached with the bases of two tables (the compiler merged two switches' dispatch
# blocks): the jump goes to the entry of whichever table the way in brought.
FUNCTION(m3_table_two_bases)
    andi    $t1, $a1, 3
    sll     $t1, $t1, 2
    beq     $a2, $zero, 1f
    lui     $t0, %hi(m3_two_bases_first)
    b       2f
    addiu   $t0, $t0, %lo(m3_two_bases_first)
1:  lui     $t0, %hi(m3_two_bases_second)
    addiu   $t0, $t0, %lo(m3_two_bases_second)
2:  addu    $t0, $t0, $t1
    lw      $t0, 0($t0)
    jr      $t0
    or      $v0, $zero, $zero
3:  jr      $ra
    daddiu  $v0, $v0, 1
4:  jr      $ra
    daddiu  $v0, $v0, 20
5:  jr      $ra
    daddiu  $v0, $v0, 300
6:  jr      $ra
    daddiu  $v0, $v0, 4000
7:  jr      $ra
    daddiu  $v0, $v0, 30000
END(m3_table_two_bases)
    .section .rodata
    .align  2
m3_two_bases_first:
    .word   3b, 4b, 5b, 6b
m3_two_bases_second:
    .word   7b, 6b, 4b, 3b
    .text

# Entries of two tables loaded on two ways, jumped through at one dispatch.
FUNCTION(m3_table_two_loads)
    andi    $t1, $a1, 3
    sll     $t1, $t1, 2
    lui     $t0, %hi(m3_two_loads_first)
    addiu   $t0, $t0, %lo(m3_two_loads_first)
    lui     $t2, %hi(m3_two_loads_second)
    beq     $a2, $zero, 1f
    addiu   $t2, $t2, %lo(m3_two_loads_second)
    addu    $t3, $t0, $t1
    b       2f
    lw      $t3, 0($t3)
1:  addu    $t3, $t2, $t1
    lw      $t3, 0($t3)
2:  jr      $t3
    daddiu  $v0, $zero, 7
3:  jr      $ra
    daddiu  $v0, $v0, 1
4:  jr      $ra
    daddiu  $v0, $v0, 20
5:  jr      $ra
    daddiu  $v0, $v0, 300
6:  jr      $ra
    daddiu  $v0, $v0, 4000
7:  jr      $ra
    daddiu  $v0, $v0, 30000
END(m3_table_two_loads)
    .section .rodata
    .align  2
m3_two_loads_first:
    .word   6b, 5b, 4b, 3b
m3_two_loads_second:
    .word   3b, 7b, 5b, 7b
    .text

# The table's base register is reused on the way that ends the loop: on that way the base holds no
# table, but the loop ends before the dispatch.
FUNCTION(m3_table_base_reused)
    lui     $t2, %hi(m3_base_reused_table)
    addiu   $t2, $t2, %lo(m3_base_reused_table)
    or      $v0, $zero, $zero
    or      $t0, $zero, $zero
1:  andi    $t1, $a1, 3
    sll     $t1, $t1, 2
    addu    $t1, $t2, $t1
    lw      $t1, 0($t1)
    jr      $t1
    addiu   $a1, $a1, 1
2:  b       5f
    daddiu  $v0, $v0, 1
3:  b       5f
    daddiu  $v0, $v0, 20
4:  ori     $t2, $zero, 5
    ori     $t0, $zero, 2
    daddiu  $v0, $v0, 300
5:  addiu   $t0, $t0, 1
    sltiu   $t3, $t0, 3
    bnez    $t3, 1b
    nop
    jr      $ra
    daddu   $v0, $v0, $a2
END(m3_table_base_reused)
    .section .rodata
    .align  2
m3_base_reused_table:
    .word   2b, 3b, 4b, 2b
    .text

# A dispatch whose register holds a table entry on one way and a function's address on the other:
# a target of the table is jumped to, anything else is a tail call (after the slot, once).
FUNCTION(m3_table_or_call)
    beq     $a2, $zero, 1f
    andi    $t1, $a1, 3
    lui     $t0, %hi(m3_or_call_table)
    addiu   $t0, $t0, %lo(m3_or_call_table)
    sll     $t1, $t1, 2
    addu    $t0, $t0, $t1
    b       2f
    lw      $t0, 0($t0)
1:  lui     $t0, %hi(m3_dadd)
    addiu   $t0, $t0, %lo(m3_dadd)
2:  jr      $t0
    daddiu  $a2, $a2, 9
3:  jr      $ra
    daddiu  $v0, $a2, 1
4:  jr      $ra
    daddiu  $v0, $a2, 20
END(m3_table_or_call)
    .section .rodata
    .align  2
m3_or_call_table:
    .word   3b, 4b, 4b, 3b
    .text

# One dispatch block reached with the base in t0 and the index in t1 on one way, the other way
# round on the other.
FUNCTION(m3_table_either_register)
    andi    $t1, $a1, 3
    beq     $a2, $zero, 1f
    sll     $t1, $t1, 2
    lui     $t0, %hi(m3_either_table)
    b       2f
    addiu   $t0, $t0, %lo(m3_either_table)
1:  or      $t0, $t1, $zero
    lui     $t1, %hi(m3_either_table)
    addiu   $t1, $t1, %lo(m3_either_table)
2:  addu    $t0, $t0, $t1
    lw      $t0, 0($t0)
    jr      $t0
    or      $v0, $zero, $zero
3:  jr      $ra
    daddiu  $v0, $v0, 1
4:  jr      $ra
    daddiu  $v0, $v0, 20
5:  jr      $ra
    daddiu  $v0, $v0, 300
END(m3_table_either_register)
    .section .rodata
    .align  2
m3_either_table:
    .word   3b, 4b, 5b, 4b
    .text

# As m3_table_base_reused, the base register reused for another address (an unaligned one, no
# table's) on the way that ends the loop.
FUNCTION(m3_table_base_reused_address)
    lui     $t2, %hi(m3_reused_address_table)
    addiu   $t2, $t2, %lo(m3_reused_address_table)
    or      $v0, $zero, $zero
    or      $t0, $zero, $zero
1:  andi    $t1, $a1, 3
    sll     $t1, $t1, 2
    addu    $t1, $t2, $t1
    lw      $t1, 0($t1)
    jr      $t1
    addiu   $a1, $a1, 1
2:  b       5f
    daddiu  $v0, $v0, 1
3:  b       5f
    daddiu  $v0, $v0, 20
4:  lui     $t2, %hi(m3_reused_address_table + 1)
    addiu   $t2, $t2, %lo(m3_reused_address_table + 1)
    lbu     $t3, 0($t2)
    ori     $t0, $zero, 2
    daddu   $v0, $v0, $t3
5:  addiu   $t0, $t0, 1
    sltiu   $t3, $t0, 3
    bnez    $t3, 1b
    nop
    jr      $ra
    daddu   $v0, $v0, $a2
END(m3_table_base_reused_address)
    .section .rodata
    .align  2
m3_reused_address_table:
    .word   2b, 3b, 4b, 2b
    .text

# A jump or call through a register that its delay slot writes goes to the value read before the
# slot. Here to a local label: the slot moves the register past the target.
FUNCTION(m3_slot_jr_local)
    lui     $t0, %hi(2f)
    addiu   $t0, $t0, %lo(2f)
    jr      $t0
    addiu   $t0, $t0, 8
1:  jr      $ra
    daddiu  $v0, $a1, 1
2:  jr      $ra
    daddiu  $v0, $a1, 20
3:  jr      $ra
    daddiu  $v0, $a1, 300
END(m3_slot_jr_local)

# Through ra, which holds a function's address (a2 = 0) or a local label's (otherwise): the slot
# puts the return address back, so the function jumped to returns to the caller.
FUNCTION(m3_slot_jr_ra)
    or      $t0, $ra, $zero
    bne     $a2, $zero, 1f
    lui     $ra, %hi(m3_slot_first)
    addiu   $ra, $ra, %lo(m3_slot_first)
    jr      $ra
    or      $ra, $t0, $zero
1:  lui     $ra, %hi(2f)
    addiu   $ra, $ra, %lo(2f)
    jr      $ra
    or      $ra, $t0, $zero
    jr      $ra
    daddiu  $v0, $a1, 7
2:  jr      $ra
    daddiu  $v0, $a1, 70
END(m3_slot_jr_ra)

# A return whose slot writes ra: ra held the return address before the slot.
FUNCTION(m3_slot_return)
    daddiu  $v0, $a1, 9
    jr      $ra
    or      $ra, $zero, $zero
END(m3_slot_return)

# Calls through t9 and through t1, each with a slot that moves the register 16 bytes on, to
# m3_slot_second.
FUNCTION(m3_slot_jalr)
    addiu   $sp, $sp, -16
    sd      $ra, 8($sp)
    sd      $s0, 0($sp)
    lui     $t9, %hi(m3_slot_first)
    addiu   $t9, $t9, %lo(m3_slot_first)
    jalr    $t9
    addiu   $t9, $t9, 16
    or      $s0, $v0, $zero
    lui     $t1, %hi(m3_slot_first)
    addiu   $t1, $t1, %lo(m3_slot_first)
    jalr    $t1
    addiu   $t1, $t1, 16
    dsll    $s0, $s0, 16
    daddu   $v0, $v0, $s0
    ld      $s0, 0($sp)
    ld      $ra, 8($sp)
    jr      $ra
    addiu   $sp, $sp, 16
END(m3_slot_jalr)

# Four instructions each: m3_slot_second starts 16 bytes after m3_slot_first.
FUNCTION(m3_slot_first)
    daddiu  $v0, $a1, 100
    jr      $ra
    nop
    nop
END(m3_slot_first)
FUNCTION(m3_slot_second)
    jr      $ra
    daddiu  $v0, $a1, 200
END(m3_slot_second)

# A switch whose slot moves the entry's register on.
FUNCTION(m3_slot_table)
    andi    $t1, $a1, 3
    sll     $t1, $t1, 2
    lui     $t0, %hi(m3_slot_index_table)
    addu    $t0, $t0, $t1
    lw      $t0, %lo(m3_slot_index_table)($t0)
    jr      $t0
    addiu   $t0, $t0, 8
1:  jr      $ra
    daddiu  $v0, $zero, 1
2:  jr      $ra
    daddiu  $v0, $zero, 20
3:  jr      $ra
    daddiu  $v0, $zero, 300
4:  jr      $ra
    daddiu  $v0, $zero, 4000
5:  jr      $ra
    daddiu  $v0, $zero, 7
6:  jr      $ra
    daddiu  $v0, $zero, 7
END(m3_slot_table)
    .section .rodata
    .align  2
m3_slot_index_table:
    .word   1b, 2b, 3b, 4b
    .text

# As m3_slot_table, through one of two tables (a dispatch by target).
FUNCTION(m3_slot_table_by_target)
    andi    $t1, $a1, 3
    sll     $t1, $t1, 2
    beq     $a2, $zero, 1f
    lui     $t0, %hi(m3_slot_first_table)
    b       2f
    addiu   $t0, $t0, %lo(m3_slot_first_table)
1:  lui     $t0, %hi(m3_slot_second_table)
    addiu   $t0, $t0, %lo(m3_slot_second_table)
2:  addu    $t0, $t0, $t1
    lw      $t0, 0($t0)
    jr      $t0
    addiu   $t0, $t0, 8
3:  jr      $ra
    daddiu  $v0, $zero, 1
4:  jr      $ra
    daddiu  $v0, $zero, 20
5:  jr      $ra
    daddiu  $v0, $zero, 300
6:  jr      $ra
    daddiu  $v0, $zero, 4000
7:  jr      $ra
    daddiu  $v0, $zero, 7
8:  jr      $ra
    daddiu  $v0, $zero, 7
END(m3_slot_table_by_target)
    .section .rodata
    .align  2
m3_slot_first_table:
    .word   3b, 4b, 5b, 6b
m3_slot_second_table:
    .word   6b, 5b, 4b, 3b
    .text

# A switch whose index the compiler folded on one way (a2 = 0): the entry is loaded from a fixed
# address; a2 = 1 loads a function's address from a fixed address instead (a tail call).
FUNCTION(m3_table_fixed_entry)
    andi    $t1, $a1, 3
    beq     $a2, $zero, 1f
    sll     $t1, $t1, 2
    ori     $t2, $zero, 1
    beq     $a2, $t2, 2f
    lui     $t0, %hi(m3_fixed_table)
    addu    $t0, $t0, $t1
    lw      $t0, %lo(m3_fixed_table)($t0)
    jr      $t0
    nop
1:  lui     $t0, %hi(m3_fixed_table + 8)
    lw      $t0, %lo(m3_fixed_table + 8)($t0)
    jr      $t0
    nop
2:  lui     $t0, %hi(m3_fixed_pointer)
    lw      $t0, %lo(m3_fixed_pointer)($t0)
    jr      $t0
    nop
3:  jr      $ra
    daddiu  $v0, $zero, 1
4:  jr      $ra
    daddiu  $v0, $zero, 20
5:  jr      $ra
    daddiu  $v0, $zero, 300
6:  jr      $ra
    daddiu  $v0, $zero, 4000
END(m3_table_fixed_entry)
    .section .rodata
    .align  2
m3_fixed_table:
    .word   3b, 4b, 5b, 6b
m3_fixed_pointer:
    .word   m3_slot_first
    .text

# The entry's address parked in lo under register pressure, the bound check moved through another
# register and taken by a likely branch.
FUNCTION(m3_table_through_lo)
    ori     $t2, $zero, 5
    divu    $zero, $a1, $t2
    lui     $t0, %hi(m3_lo_table)
    addiu   $t0, $t0, %lo(m3_lo_table)
    mfhi    $t1
    sll     $t3, $t1, 2
    addu    $t0, $t0, $t3
    sltiu   $t1, $t1, 4
    mtlo    $t0
    or      $t2, $t1, $zero
    or      $t0, $zero, $zero
    mflo    $t3
    beqzl   $t2, 9f
    daddiu  $v0, $zero, 77
    lw      $t1, 0($t3)
    jr      $t1
    nop
1:  jr      $ra
    daddiu  $v0, $zero, 1
2:  jr      $ra
    daddiu  $v0, $zero, 20
3:  jr      $ra
    daddiu  $v0, $zero, 300
4:  jr      $ra
    daddiu  $v0, $zero, 4000
9:  jr      $ra
    daddu   $v0, $v0, $a2
END(m3_table_through_lo)
    .section .rodata
    .align  2
m3_lo_table:
    .word   1b, 2b, 3b, 4b
    .text
/* A table address saved to a stack word between stores of a halfword, a byte and an unaligned
   word beside it, none of which writes the word. */
FUNCTION(m3_table_beside_halfwords)
    addiu   $sp, $sp, -16
    lui     $t0, %hi(m3_beside_table)
    addiu   $t0, $t0, %lo(m3_beside_table)
    sw      $t0, 8($sp)
    sh      $a2, 6($sp)
    sb      $a2, 12($sp)
    swr     $a2, 3($sp)
    andi    $t1, $a1, 3
    lw      $t2, 8($sp)
    sll     $t1, $t1, 2
    addu    $t1, $t1, $t2
    lw      $t1, 0($t1)
    jr      $t1
    lhu     $v0, 6($sp)
1:  b       9f
    daddiu  $v0, $v0, 1
2:  lbu     $t3, 12($sp)
    b       9f
    daddu   $v0, $v0, $t3
3:  lw      $t3, 0($sp)
    b       9f
    dsubu   $v0, $v0, $t3
4:  daddiu  $v0, $v0, 4000
9:  jr      $ra
    addiu   $sp, $sp, 16
END(m3_table_beside_halfwords)
    .section .rodata
    .align  2
m3_beside_table:
    .word   1b, 2b, 3b, 4b
    .text

# The entry's address is computed below the dispatch, in a block the code reaches first and
# leaves by a branch back up to it: the offset is kept at the addition, after the jump in the
# code's order.
FUNCTION(m3_table_set_up_below)
    b       3f
    andi    $t1, $a1, 3
1:  lw      $t0, 0($t3)
    nop
    jr      $t0
    nop
4:  b       8f
    daddiu  $v0, $zero, 1
5:  b       8f
    daddiu  $v0, $zero, 20
6:  b       8f
    daddiu  $v0, $zero, 300
7:  daddiu  $v0, $zero, 4000
8:  jr      $ra
    daddu   $v0, $v0, $a2
3:  lui     $t3, %hi(m3_below_table)
    sll     $t2, $t1, 2
    addiu   $t3, $t3, %lo(m3_below_table)
    b       1b
    addu    $t3, $t3, $t2
END(m3_table_set_up_below)
    .section .rodata
    .align  2
m3_below_table:
    .word   4b, 5b, 6b, 7b
    .text

# A switch whose index comes by two ways (masked on one, only zero-extended on the other), checked
# against its bound where the ways meet, and narrowed to a word in the check's delay slot. Its
# table lies just before a second switch's, whose base is set in full only on the way to that
# switch (its upper half before): read past its bound, the first table would take the second's
# targets, which loop back to the second switch, as ways into it.
FUNCTION(m3_table_index_joined)
    lui     $t8, %hi(m3_joined_second)
    beqz    $a3, 1f
    andi    $t1, $a1, 15
    dsll32  $t1, $a1, 0
    dsrl32  $t1, $t1, 0
1:  sltiu   $t2, $t1, 4
    beqz    $t2, 9f
    sll     $t1, $t1, 0
    sll     $t1, $t1, 2
    lui     $t3, %hi(m3_joined_first)
    addiu   $t3, $t3, %lo(m3_joined_first)
    addu    $t3, $t3, $t1
    lw      $t3, 0($t3)
    jr      $t3
    daddiu  $v0, $zero, 0
2:  b       5f
    daddiu  $v0, $v0, 1
3:  b       5f
    daddiu  $v0, $v0, 20
4:  daddiu  $v0, $v0, 300
5:  addiu   $t8, $t8, %lo(m3_joined_second)
6:  andi    $t9, $a2, 3
    sll     $t9, $t9, 2
    addu    $t9, $t8, $t9
    lw      $t9, 0($t9)
    jr      $t9
    nop
7:  daddiu  $v0, $v0, 4000
    daddiu  $a2, $a2, -1
    bgez    $a2, 6b
    nop
    jr      $ra
    nop
8:  daddiu  $v0, $v0, 50000
    daddiu  $a2, $a2, -3
    bgez    $a2, 6b
    nop
    jr      $ra
    nop
9:  jr      $ra
    daddiu  $v0, $zero, 77
END(m3_table_index_joined)
    .section .rodata
    .align  2
m3_joined_first:
    .word   2b, 3b, 4b, 4b
m3_joined_second:
    .word   7b, 8b, 7b, 8b
    .text

# A function that runs on past its last word into the code that follows, as hand-written code may:
# the tail runs and returns to the first function's caller. The early return keeps a way out.
FUNCTION(m3_runs_on)
    beqz    $a2, 1f
    daddu   $v0, $a1, $a1
    daddiu  $v0, $v0, 7
    sd      $v0, 0($a0)
    b       2f
    nop
1:  jr      $ra
    sd      $v0, 8($a0)
2:  daddiu  $v0, $v0, 100
END(m3_runs_on)

FUNCTION(m3_runs_on_tail)
    dsll    $v0, $v0, 4
    sd      $v0, 16($a0)
    jr      $ra
    daddiu  $v0, $v0, 3
END(m3_runs_on_tail)

# Every compare condition that translates, on singles (a1, a2) and on doubles (a1, a2 as double
# bit patterns): bit i of v0 is set through bc1tl (whose slot runs only when the condition holds),
# bit i of the scratch's doubleword 3 through bc1fl (whose slot runs only when it does not).
# Conditions in bit order: lt nge olt ult le ngt ole ule eq ueq ngl seq.
.macro compare_bits fmt, cond, bit
    c.\cond\().\fmt $f0, $f2
    nop
    bc1tl   91f
    ori     $v0, $v0, \bit
91: c.\cond\().\fmt $f0, $f2
    nop
    bc1fl   92f
    ori     $t0, $t0, \bit
92:
.endm

.macro compare_all fmt
    or      $v0, $zero, $zero
    or      $t0, $zero, $zero
    compare_bits \fmt, lt, 0x1
    compare_bits \fmt, nge, 0x2
    compare_bits \fmt, olt, 0x4
    compare_bits \fmt, ult, 0x8
    compare_bits \fmt, le, 0x10
    compare_bits \fmt, ngt, 0x20
    compare_bits \fmt, ole, 0x40
    compare_bits \fmt, ule, 0x80
    compare_bits \fmt, eq, 0x100
    compare_bits \fmt, ueq, 0x200
    compare_bits \fmt, ngl, 0x400
    compare_bits \fmt, seq, 0x800
    jr      $ra
    sd      $t0, 24($a0)
.endm

FUNCTION(m3_compare_conditions_s)
    mtc1    $a1, $f0
    mtc1    $a2, $f2
    compare_all s
END(m3_compare_conditions_s)

FUNCTION(m3_compare_conditions_d)
    sd      $a1, 0($a0)
    ldc1    $f0, 0($a0)
    sd      $a2, 8($a0)
    ldc1    $f2, 8($a0)
    compare_all d
END(m3_compare_conditions_d)

# Moves, sign changes, square roots and the rounding conversions of doubles not met above: a1 a
# single, a2 a double (neither NaN; the single not negative).
FUNCTION(m3_float_moves)
    mtc1    $a1, $f0
    sd      $a2, 8($a0)
    ldc1    $f2, 8($a0)
    sqrt.s  $f4, $f0
    swc1    $f4, 0($a0)
    mov.s   $f6, $f4
    sub.s   $f6, $f6, $f0
    swc1    $f6, 4($a0)
    mov.d   $f8, $f2
    neg.d   $f8, $f8
    sdc1    $f8, 16($a0)
    abs.d   $f10, $f8
    mul.d   $f10, $f10, $f2
    sdc1    $f10, 24($a0)
    round.w.d $f12, $f2
    mfc1    $v0, $f12
    ceil.w.d $f14, $f2
    swc1    $f14, 8($a0)
    lwc1    $f16, 0($a0)
    neg.s   $f16, $f16
    jr      $ra
    swc1    $f16, 12($a0)
END(m3_float_moves)

# The forms of addition and subtraction that trap on overflow (no input overflows), negu and
# dsra: a1, a2 words for the word forms, a1 and a3 for the doubleword ones.
FUNCTION(m3_trapping_arith)
    add     $v0, $a1, $a2
    sub     $t0, $a1, $a2
    sd      $t0, 0($a0)
    addi    $t0, $a1, -5
    sd      $t0, 8($a0)
    negu    $t0, $a2
    sd      $t0, 16($a0)
    dadd    $t0, $a1, $a3
    jr      $ra
    sd      $t0, 24($a0)
END(m3_trapping_arith)

FUNCTION(m3_trapping_darith)
    dsub    $v0, $a1, $a3
    daddi   $t0, $a3, -32768
    sd      $t0, 0($a0)
    dsra    $t0, $a3, 13
    jr      $ra
    sd      $t0, 8($a0)
END(m3_trapping_darith)

# The branches that link, taken or not: the callee counts its calls in t2, each slot sets its own
# bit (a likely slot only when its branch is taken). ra is kept in t3.
FUNCTION(m3_count_callee)
    jr      $ra
    daddiu  $t2, $t2, 1
END(m3_count_callee)

FUNCTION(m3_link_forms)
    or      $t3, $ra, $zero
    or      $t2, $zero, $zero
    bltzal  $a1, m3_count_callee
    ori     $t2, $t2, 0x10
    dsll    $t2, $t2, 8
    bltzall $a1, m3_count_callee
    ori     $t2, $t2, 0x20
    dsll    $t2, $t2, 8
    bgezall $a1, m3_count_callee
    ori     $t2, $t2, 0x40
    dsll    $t2, $t2, 8
    bgezal  $a2, m3_count_callee
    ori     $t2, $t2, 0x80
    or      $ra, $t3, $zero
    jr      $ra
    daddu   $v0, $t2, $zero
END(m3_link_forms)

# Operations whose sources and destination share registers: shifts by a register that is also
# shifted or written, products and quotients of a register by itself, and an unaligned load
# through the register it merges into (the byte it keeps, of the scratch's address, left out).
FUNCTION(m3_shared_registers)
    or      $t0, $a1, $zero
    dsllv   $t0, $t0, $t0
    sd      $t0, 0($a0)
    or      $t1, $a2, $zero
    dsrav   $t1, $a1, $t1
    sll     $t2, $a2, 0
    srav    $t2, $t2, $t2
    sllv    $t3, $t2, $a1
    xor     $t1, $t1, $t3
    sd      $t1, 8($a0)
    or      $t0, $a1, $zero
    dsrlv   $t0, $a2, $t0
    sll     $t1, $a1, 0
    srlv    $t1, $t1, $t1
    dsll32  $t1, $t1, 0
    xor     $t0, $t0, $t1
    sd      $t0, 16($a0)
    sll     $t2, $a2, 0
    mult    $t2, $t2
    mfhi    $t3
    dmultu  $a1, $a1
    mflo    $t1
    daddu   $t3, $t3, $t1
    ori     $t2, $a2, 1
    ddivu   $zero, $t2, $t2
    mflo    $t1
    daddu   $t3, $t3, $t1
    daddu   $t0, $a0, $a3
    sd      $t3, 24($a0)
    lwl     $t0, 1($t0)
    jr      $ra
    dsra    $v0, $t0, 8
END(m3_shared_registers)

# The condition flag read right after the compare, set in a delay slot, and read by a likely branch
# whose slot is skipped: v0 bits say which ways ran.
FUNCTION(m3_condition_flow)
    mtc1    $a1, $f0
    mtc1    $a2, $f2
    or      $v0, $zero, $zero
    c.lt.s  $f0, $f2
    bc1t    1f
    ori     $v0, $v0, 1
    ori     $v0, $v0, 2
1:  beq     $zero, $zero, 2f
    c.eq.s  $f0, $f2
    ori     $v0, $v0, 4
2:  bc1f    3f
    nop
    ori     $v0, $v0, 8
3:  c.le.s  $f2, $f0
    bc1fl   4f
    ori     $v0, $v0, 0x10
    ori     $v0, $v0, 0x20
4:  c.ult.s $f0, $f2
    bc1tl   5f
    ori     $v0, $v0, 0x40
    ori     $v0, $v0, 0x80
5:  jr      $ra
    nop
END(m3_condition_flow)

# Loads and stores through a base past the data, with negative offsets: v1 = scratch + 16 for the
# aligned accesses, t0 = v1 + a2 for the unaligned ones.
FUNCTION(m3_negative_offsets)
    daddiu  $v1, $a0, 16
    daddu   $t0, $v1, $a2
    lb      $t1, -15($v1)
    lhu     $t2, -14($v1)
    dsll32  $t2, $t2, 0
    xor     $v0, $t1, $t2
    lwu     $t1, -12($v1)
    lh      $t2, -10($v1)
    dsll    $t2, $t2, 16
    xor     $t1, $t1, $t2
    lwl     $t3, -9($t0)
    lwr     $t3, -6($t0)
    ldl     $t2, -15($t0)
    ldr     $t2, -8($t0)
    xor     $t1, $t1, $t2
    xor     $t1, $t1, $t3
    sdl     $t1, -7($t0)
    sdr     $t1, 0($t0)
    swl     $a1, -3($t0)
    swr     $a1, -1($t0)
    sb      $a1, -16($v1)
    jr      $ra
    sh      $a1, -2($v1)
END(m3_negative_offsets)

# Odd float registers, which name the upper word of an even-odd pair while the FR bit is clear
# (m3_fpr_pairs) and registers of their own while it is set (m3_fpr_wide). Each runs only in its
# mode: a3 fills whole registers first, a1 and a2 are words moved into odd ones. The assembler
# takes no odd float register for this ABI, so those instructions are written as words; the
# temporaries are v1, t8 and t9, which both ABIs name alike.
#define FPR_RT(op, rt, fs) .word (op) | ((rt) << 16) | ((fs) << 11)
#define MTC1(rt, fs) FPR_RT(0x44800000, rt, fs)
#define MFC1(rt, fs) FPR_RT(0x44000000, rt, fs)
#define FPR_MEM(op, ft, offset, base) .word (op) | ((base) << 21) | ((ft) << 16) | ((offset) & 0xFFFF)
#define LWC1(ft, offset, base) FPR_MEM(0xC4000000, ft, offset, base)
#define SWC1(ft, offset, base) FPR_MEM(0xE4000000, ft, offset, base)
#define LDC1(ft, offset, base) FPR_MEM(0xD4000000, ft, offset, base)
#define SDC1(ft, offset, base) FPR_MEM(0xF4000000, ft, offset, base)
#define FPR_OP(op, fd, fs, ft) .word (op) | ((ft) << 16) | ((fs) << 11) | ((fd) << 6)
#define MOV_S(fd, fs) FPR_OP(0x46000006, fd, fs, 0)
#define MOV_D(fd, fs) FPR_OP(0x46200006, fd, fs, 0)
#define ADD_S(fd, fs, ft) FPR_OP(0x46000000, fd, fs, ft)
#define MUL_D(fd, fs, ft) FPR_OP(0x46200002, fd, fs, ft)
#define CVT_S_W(fd, fs) FPR_OP(0x46800020, fd, fs, 0)
#define CVT_D_W(fd, fs) FPR_OP(0x46800021, fd, fs, 0)
#define CVT_D_S(fd, fs) FPR_OP(0x46000021, fd, fs, 0)

FUNCTION(m3_fpr_pairs)
    sd      $a3, 0($a0)
    LDC1(0, 0, 4)
    LDC1(2, 0, 4)
    MTC1(5, 1)               # a1 into the upper word of f0
    SDC1(0, 8, 4)
    MFC1(2, 1)               # v0
    LWC1(3, 4, 4)            # the low word of a3 into the upper word of f2
    SDC1(2, 16, 4)
    MFC1(24, 3)
    daddu   $v0, $v0, $24
    LDC1(4, 0, 4)
    MFC1(24, 5)              # the upper word of a3
    MTC1(6, 4)               # a2 into the lower word of f4
    MOV_D(6, 4)
    SWC1(7, 28, 4)
    MTC1(5, 7)
    MFC1(25, 6)
    dsll32  $25, $25, 0
    daddu   $v0, $v0, $25
    xor     $v0, $v0, $24
    SWC1(5, 24, 4)
    SDC1(6, 0, 4)
    MOV_S(2, 4)              # the lower word of f2 alone: f3 keeps the low word of a3
    MFC1(25, 3)
    xor     $v0, $v0, $25
    CVT_D_W(8, 6)
    jr      $ra
    SDC1(8, 8, 4)
END(m3_fpr_pairs)

FUNCTION(m3_fpr_wide)
    sd      $a3, 0($a0)
    LDC1(0, 0, 4)
    LDC1(1, 0, 4)
    LDC1(3, 0, 4)
    MTC1(5, 1)               # a1 into the lower word of f1
    SDC1(0, 8, 4)
    SDC1(1, 16, 4)
    MFC1(2, 1)               # v0
    LWC1(3, 4, 4)
    MFC1(24, 3)
    daddu   $v0, $v0, $24
    MTC1(6, 5)
    CVT_S_W(5, 5)
    MOV_S(7, 5)
    ADD_S(7, 7, 5)
    SWC1(7, 24, 4)
    CVT_D_S(9, 7)
    MUL_D(9, 9, 3)
    jr      $ra
    SDC1(9, 0, 4)
END(m3_fpr_wide)

# Float operations whose destination is one of their sources, and conversions in place, which
# change the format the register holds: a1 a single, a2 a double (neither NaN, both in the range
# of a word).
FUNCTION(m3_float_in_place)
    mtc1    $a1, $f0
    sd      $a2, 8($a0)
    ldc1    $f2, 8($a0)
    add.s   $f0, $f0, $f0
    mul.s   $f0, $f0, $f0
    neg.s   $f0, $f0
    swc1    $f0, 0($a0)
    sub.d   $f4, $f2, $f2
    div.d   $f2, $f2, $f2
    add.d   $f2, $f2, $f4
    sdc1    $f2, 8($a0)
    ldc1    $f2, 8($a0)
    c.eq.d  $f2, $f2
    bc1f    1f
    cvt.s.d $f2, $f2
    cvt.d.s $f2, $f2
1:  sdc1    $f2, 16($a0)
    ld      $t0, 8($a0)
    sd      $a2, 8($a0)
    ldc1    $f6, 8($a0)
    cvt.d.s $f0, $f0
    add.d   $f6, $f6, $f0
    trunc.w.d $f6, $f6
    mfc1    $v0, $f6
    cvt.s.w $f6, $f6
    cvt.w.s $f6, $f6
    cvt.d.w $f6, $f6
    cvt.l.d $f6, $f6
    cvt.s.l $f6, $f6
    swc1    $f6, 4($a0)
    mtc1    $a1, $f8
    cvt.w.s $f8, $f8
    cvt.s.w $f8, $f8
    abs.s   $f8, $f8
    sqrt.s  $f8, $f8
    swc1    $f8, 24($a0)
    jr      $ra
    sw      $t0, 28($a0)
END(m3_float_in_place)
