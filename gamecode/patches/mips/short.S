# Two functions whose places in the image are one instruction shorter than what the compiler
# makes of them.
    .set noreorder
    .set noat

# f0 = the current player's level-of-detail factor (+0x10F8) x 0.125.
    .section .text.getPlayer_c_lodscalez, "ax"
    .globl getPlayer_c_lodscalez
    .type getPlayer_c_lodscalez, @function
getPlayer_c_lodscalez:
    lui   $t0, 0x8008
    lw    $t0, -0x6150($t0)          # 0x80079EB0: the current player record
    lui   $at, %hi(k_0_125)
    lwc1  $f4, %lo(k_0_125)($at)
    lwc1  $f6, 0x10F8($t0)
    jr    $ra
    mul.s $f0, $f6, $f4
    .size getPlayer_c_lodscalez, .-getPlayer_c_lodscalez

# The pak of controller a0 counts as present (word 0x800266D8 + 4 a0 = 1); v0 = 1.
    .section .text.joyRumblePakInit, "ax"
    .globl joyRumblePakInit
    .type joyRumblePakInit, @function
joyRumblePakInit:
    sll   $a0, $a0, 2
    lui   $at, 0x8002
    addu  $at, $at, $a0
    li    $v0, 1
    jr    $ra
    sw    $v0, 0x66D8($at)
    .size joyRumblePakInit, .-joyRumblePakInit
