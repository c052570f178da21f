/* The patch image: two code sections with every function at its fixed offset, then the data
   area. A function longer than its place stops the link ("cannot move location counter
   backwards"); code or data outside these places stops it too (.stray must stay empty). */
OUTPUT_ARCH(mips)
ENTRY(waitForNextFrame2)
SECTIONS
{
    .text 0x80801000 : AT(0x0) {
        KEEP(*(.text.waitForNextFrame2))
        . = 0x90;   KEEP(*(.text.__floatundisf))
        . = 0xDC;   KEEP(*(.text.__fixunssfdi))
        . = 0x1B0;  KEEP(*(.text.proutPrintf))
        . = 0x1D4;  KEEP(*(.text.kiln_printf))
        . = 0x220;  KEEP(*(.text.strtol_kiln))
        . = 0x408;  KEEP(*(.text.InitFrameRateControl))
        . = 0x410;
    }
    .kiln_patch 0x80801410 : AT(0x410) {
        KEEP(*(.text.musicTrack1Play))
        . = 0x1DC;  KEEP(*(.text.musicTrack2Play))
        . = 0x3B8;  KEEP(*(.text.musicTrack3Play))
        . = 0x594;  KEEP(*(.text.init))
        . = 0x65C;  KEEP(*(.text.rmonCreateThread))
        . = 0x664;  KEEP(*(.text.skyRenderTri))
        . = 0x780;  KEEP(*(.text.skyRenderFull))
        . = 0x89C;  KEEP(*(.text.zbufClearCurrentPlayer))
        . = 0xA44;  KEEP(*(.text.bgScissorCurrentPlayerView))
        . = 0xA6C;  KEEP(*(.text.modelSetDistanceDisabled))
        . = 0xA8C;  KEEP(*(.text.currentPlayerDrawFade))
        . = 0xC64;  KEEP(*(.text.bgUpdateCurrentPlayerScreenMinMax))
        . = 0xFDC;  KEEP(*(.text.getinstsize))
        . = 0x1074; KEEP(*(.text.getPlayer_c_lodscalez))
        . = 0x1090; KEEP(*(.text.titleRenderFolderMenuBackgroundLines))
        . = 0x13A8; KEEP(*(.text.joyRumblePakInit))
        . = 0x13C4; KEEP(*(.text.renderGunbarrelEyeIntroSequence))
        . = 0x1840; KEEP(*(.text.bossMainloop))
        . = 0x231C; KEEP(*(.text.interface_menu00_legalscreen))
        . = 0x2410; KEEP(*(.text.select_ramrom_to_play))
        . = 0x24B8; KEEP(*(.text.__scMain))
        . = 0x25F8;
    }
    .patch_data 0x80803A08 : AT(0x2A08) {
        KEEP(*(.patch_data))
        ASSERT(. == 0x1BC, "the patch image data area must end at 0x80803BC4");
    }
    .stray 0x80900000 : AT(0x10000) {
        *(.text .text.* .rodata .rodata.* .data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON)
    }
    ASSERT(SIZEOF(.stray) == 0, "the patch image's code brings data or code outside its places")
    /DISCARD/ : {
        *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.note*) *(.gnu.attributes)
        *(.mdebug*) *(.eh_frame)
    }
}

/* The runtime functions the image calls, at their manual patch symbol addresses. */
kiln_puts = 0x8F000000;
osRecvMesg_kiln = 0x8F000010;
osViGetCurrentFramebuffer_kiln = 0x8F000058;
kiln_load_overlays = 0x8F000090;
osStartThread_kiln = 0x8F0000E0;
yield_self_1ms = 0x8F0000F8;
osCreateThread_kiln = 0x8F0000FC;
boot_osPiRawStartDma = 0x8F000100;
osGetCount_kiln = 0x8F000104;
