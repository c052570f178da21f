/* The synthetic game: the game's five sections at their ROM and guest addresses and sizes.
   ROM addresses are the load addresses; the 0x1000-byte header is added to the image later. */
OUTPUT_ARCH(mips)
ENTRY(kiln_entrypoint)
SECTIONS
{
    .start 0x80000400 : AT(0x1000) { KEEP(*(.start)) . = 0x50; }
    .code 0x80000450 : AT(0x1050) {
        . = 0x50;   KEEP(*(.text.init))          /* init at 0x800004A0 */
        . = 0x2FC;  KEEP(*(.text.mainproc))      /* the main thread's entry at 0x8000074C */
        . = 0x1570; KEEP(*(.code.tlb))           /* 0x800019C0: the stubbed TLB routines */
        . = 0x1660; *(.text .text.*)             /* the game's own code from 0x80001AB0 */
        . = 0x5A10; KEEP(*(.code.bossMainloop))  /* patched functions at the game's addresses */
        . = 0xA390; KEEP(*(.code.strtol))
        . = 0xB0D8; KEEP(*(.code.libultra))      /* 0x8000B528: console-OS routines */
        . = 0x20740;
    }
    .csegment 0x80020B90 : AT(0x21790) {
        *(.rodata .rodata.*) *(.data .data.*) *(.sdata .sdata.*)
        . = ALIGN(16);
        __bss_start = .;
        *(.bss .bss.*) *(.sbss .sbss.*) *(COMMON)
        . = ALIGN(16);
        __bss_end = .;
        . = 0x3C550;
    }
    /* The synthetic game's own variables end below the game variables the port's main loop and
       patches read and write (from 0x80023FA4 on). */
    ASSERT(__bss_end <= 0x80023FA4, "the synthetic game's variables run into the game variables at 0x80023FA4")
    .inflate 0x80200000 : AT(0x5DCE0) { KEEP(*(.inflate)) . = 0x15A0; }
    /* The stacks, in a region nothing else uses: above the megabyte the boot copies (code, data
       and the game variables the port reads), below the game's ".game" section, away from the
       picture's framebuffers, the patch image and the heap. The threads' stacks come first; the
       region ends with the main thread's stack the port's boot patch gives (0x803AB950 to
       0x803B3950, after its guard). Not in the ROM: the entry point fills it with the guard
       pattern. */
    .stacks 0x803A0000 (NOLOAD) : {
        __stacks_start = .;
        KEEP(*(.stacks))
        . = ALIGN(16);
        __thread_stacks_end = .;
        . = 0xB8D0;
        KEEP(*(.stacks.patched_main))
        __stacks_end = .;
    }
    ASSERT(__thread_stacks_end <= 0x803AB8D0, "the synthetic game's stacks run into the patched boot's main stack")
    ASSERT(patched_main_stack == 0x803AB8D0 && __stacks_end == 0x803B3950,
           "the patched boot's main stack is not at 0x803AB950-0x803B3950")
    .game 0x80400000 : AT(0x5F280) {
        KEEP(*(.game.head)) *(.game.text) *(.game.data)
        . = 0x57EA0; KEEP(*(.game.cosf))         /* cosf at 0x80457EA0 running into sinf */
        . = 0xE2D50;
    }
    /DISCARD/ : {
        *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.note*) *(.gnu.attributes)
        *(.mdebug*) *(.eh_frame)
    }
}
