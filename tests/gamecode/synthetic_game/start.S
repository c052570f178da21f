# The entry point: clears the bss, sets the stack and calls init.
    .set noreorder
    .section .start, "ax"
    .globl kiln_entrypoint
    .type kiln_entrypoint, @function
kiln_entrypoint:
    move  $s0, $ra
    la    $t0, __bss_start
    la    $t1, __bss_end
1:  beq   $t0, $t1, 2f
    nop
    sw    $zero, 0($t0)
    b     1b
    addiu $t0, $t0, 4
2:  la    $sp, boot_stack + 0x2000
    jal   init
    nop
    move  $ra, $s0
    jr    $ra
    nop
    .size kiln_entrypoint, .-kiln_entrypoint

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
