# The entry point: prepares memory, sets the stack and calls init.
    .set noreorder
    .section .start, "ax"
    .globl kiln_entrypoint
    .type kiln_entrypoint, @function
kiln_entrypoint:
    move  $s0, $ra
    jal   prepare_memory
    nop
    la    $sp, boot_stack + 0x2080
    jal   init
    nop
    move  $ra, $s0
    jr    $ra
    nop
    .size kiln_entrypoint, .-kiln_entrypoint

# Clears the bss and fills the stacks' region with the guard pattern, the words the tests look for
# below each stack after a run. Uses no stack.
    .text
    .globl prepare_memory
    .type prepare_memory, @function
prepare_memory:
    la    $t0, __bss_start
    la    $t1, __bss_end
1:  beq   $t0, $t1, 2f
    nop
    sw    $zero, 0($t0)
    b     1b
    addiu $t0, $t0, 4
2:  la    $t0, __stacks_start
    la    $t1, __stacks_end
    li    $t2, 0x57AC6A5D
3:  beq   $t0, $t1, 4f
    nop
    sw    $t2, 0($t0)
    b     3b
    addiu $t0, $t0, 4
4:  jr    $ra
    nop
    .size prepare_memory, .-prepare_memory

# The TLB routines the port leaves out: each would write a marker into v0 if it ran.
    .section .code.tlb, "ax"
    .macro tlb_routine name, offset
    .org \offset
    .globl \name
    .type \name, @function
\name:
    lui   $v0, 0x7EB0
    jr    $ra
    nop
    .size \name, .-\name
    .endm
    tlb_routine tlbRandomGetNext, 0x00                     # 0x800019C0
    tlb_routine resolve_TLBaddress_for_InvalidHit, 0x50    # 0x80001A10
    tlb_routine initTLBPrepareContext, 0xA0                # 0x80001A60

# cosf is sinf's prologue: it adds pi/2 to its argument and runs on into sinf.
    .section .game.cosf, "ax"
    .globl cosf
    .type cosf, @function
cosf:
    .set noat
    lui   $at, 0x3FC9
    mtc1  $at, $f4
    .set at
    add.s $f12, $f12, $f4
    .size cosf, .-cosf
    .globl sinf
    .type sinf, @function
sinf:                                   # a stand-in: sin x for small x is about x
    jr    $ra
    mov.s $f0, $f12
    .size sinf, .-sinf
