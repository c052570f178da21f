# The data area of the patch image: single-precision constants, strings, jump tables and
# initialised words, from 0x80803A08 (image offset 0x2A08) to 0x80803BC4.
    .section .patch_data, "a"

# Constants, by their bits.
    .globl k_m640, k_10000, k_600, k_m80, k_100, k_m1280, k_299, k_6, k_3, k_2p31, k_1390
    .globl k_4_3, k_64, k_4, k_intro_step, k_255, k_m12, k_0_125, k_60, k_1, k_2pm15
k_m640:       .word 0xC4200000   # 0x80803A08: -640.0
k_10000:      .word 0x461C4000   # 10000.0
k_600:        .word 0x44160000   # 600.0
k_m80:        .word 0xC2A00000   # -80.0
k_100:        .word 0x42C80000   # 100.0
k_m1280:      .word 0xC4A00000   # -1280.0
k_299:        .word 0x43958000   # 299.0
k_6:          .word 0x40C00000   # 6.0
k_3:          .word 0x40400000   # 3.0
k_2p31:       .word 0x4F000000   # 2147483648.0
k_1390:       .word 0x44ADC000   # 1390.0
k_4_3:        .word 0x3FAAAAAB   # 0x80803A34: 1.3333334
k_64:         .word 0x42800000   # 64.0
k_4:          .word 0x40800000   # 4.0
k_intro_step: .word 0xC0BA2FBD   # 0x80803A40: -5.8183274
k_255:        .word 0x437F0000   # 255.0
k_m12:        .word 0xC1400000   # -12.0
k_0_125:      .word 0x3E000000   # 0.125
k_60:         .word 0x42700000   # 60.0
k_1:          .word 0x3F800000   # 1.0
k_2pm15:      .word 0x38000000   # 0x80803A58: 2^-15

# Strings, packed, from 0x80803A5C.
    .globl s_render_start, s_taskgrab, s_hard, s_no_objdesc, s_sc_msg, s_ma, s_no_objinst
    .globl s_retrace, s_level, s_skip, s_submitting
s_render_start: .asciz "[trace] render start\n"
s_taskgrab:     .asciz "u64.taskgrab.%d.core"
s_hard:         .asciz "-hard"
s_no_objdesc:   .asciz "getinstsize: no objdesc!\n"
s_sc_msg:       .asciz "[sc] msg=%d rsp=%08X rdp=%08X gfxq=%08X\n"
s_ma:           .asciz "-ma"
s_no_objinst:   .asciz "getinstsize: no objinst!\n"
s_retrace:      .asciz "[trace] retrace#%d stage=%d pending=%d demo=%d sgf=%d\n"
s_level:        .asciz "-level_"
s_skip:         .asciz "[trace] skip#%d elapsed=%d interval=%d\n"
s_submitting:   .asciz "[trace] submitting gfx task %p..%p\n"
    .balign 4

# Jump tables, from 0x80803B7C: the intro's stages 2-8 and the scheduler's messages 666-669.
# Both functions are stubs in the image (stubs.S), so every entry leads to its stub.
    .globl intro_stage_table, sc_message_table
intro_stage_table:
    .rept 7
    .word renderGunbarrelEyeIntroSequence
    .endr
sc_message_table:
    .rept 4
    .word __scMain
    .endr

# Initialised words, from 0x80803BA8; the last is the main loop's dump-name counter.
    .word 0, 0, 1, 0, 0, 0
    .globl dump_name_counter
dump_name_counter:
    .word 1
