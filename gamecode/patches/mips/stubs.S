# The main loop, the scheduler loop and the intro sequence exist only as native functions. Their
# places in the image hold a stub that names the function and stops, should the image's own code
# ever be run in their place.
    .set noreorder

    .macro untranslated name, text
    .section .text.\name, "ax"
    .globl \name
    .type \name, @function
\name:
    lui   $a0, %hi(1f)
    addiu $a0, $a0, %lo(1f)
    jal   kiln_puts
    li    $a1, 2f - 1f
    break
    nop
    .size \name, .-\name
1:  .ascii "\text"
2:  .balign 4
    .endm

    untranslated renderGunbarrelEyeIntroSequence, "renderGunbarrelEyeIntroSequence: the image's code is not run\n"
    untranslated bossMainloop, "bossMainloop: the image's code is not run\n"
    untranslated __scMain, "__scMain: the image's code is not run\n"
