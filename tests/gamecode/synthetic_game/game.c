/* The synthetic game: boots like the game (init loads ".game" and starts the main thread 3 at
   0x8000074C with priority 10) and then exercises the console OS as a game does: messages
   between threads, a timer, the controller, a graphics and an audio task, the audio interface,
   the 64-bit helpers and the save memory. It records what it saw in the save memory, which the
   tests read back from the save file. Then its main loop draws a picture each frame, its VI
   thread shows the frames and its audio thread plays a tone. */

typedef unsigned char u8;
typedef signed char s8;
typedef unsigned short u16;
typedef int s32;
typedef unsigned int u32;
typedef long long s64;
typedef unsigned long long u64;
typedef u32 OSMesg;

typedef struct { u32 recv_list, send_list; s32 count, first, capacity; u32 messages; } OSMesgQueue;
typedef struct { u64 words[0x1B0 / 8]; } OSThread;
typedef struct { u64 words[4]; } OSTimer;
typedef struct { u32 words[6]; } OSIoMesg;
typedef struct { u32 words[16]; } OSTask;
typedef struct { u16 button; s8 stick_x, stick_y; u8 err_no; u8 pad; } OSContPad;
typedef struct { u16 type; u8 status, err_no; } OSContStatus;

#define OS_MESG_NOBLOCK 0
#define OS_MESG_BLOCK 1
#define OS_EVENT_SP 4
#define OS_EVENT_SI 5
#define OS_EVENT_AI 6
#define OS_EVENT_DP 9

/* Console-OS routines (libultra.S): the runtime supplies them by address. */
void osInitialize(void);
void osCreateMesgQueue(OSMesgQueue* mq, OSMesg* messages, s32 count);
s32 osSendMesg(OSMesgQueue* mq, OSMesg message, s32 flag);
s32 osJamMesg(OSMesgQueue* mq, OSMesg message, s32 flag);
s32 osRecvMesg(OSMesgQueue* mq, OSMesg* message, s32 flag);
void osCreateThread(OSThread* thread, s32 id, void (*entry)(void*), void* arg, void* stack_top, s32 priority);
void osStartThread(OSThread* thread);
s32 osPiStartDma(OSIoMesg* io, s32 priority, s32 direction, u32 device_address, void* ram, u32 size, OSMesgQueue* mq);
s32 osSetTimer(OSTimer* timer, u64 countdown, u64 interval, OSMesgQueue* mq, OSMesg message);
void osSetEventMesg(u32 event, OSMesgQueue* mq, OSMesg message);
s32 osContInit(OSMesgQueue* mq, u8* bit_pattern, OSContStatus* status);
s32 osContStartReadData(OSMesgQueue* mq);
void osContGetReadData(OSContPad* pads);
s32 osEepromLongWrite(OSMesgQueue* mq, u8 block, u8* buffer, s32 size);
void osSpTaskLoad(OSTask* task);
void osSpTaskStartGo(OSTask* task);
s32 osAiSetFrequency(u32 frequency);
s32 osAiSetNextBuffer(void* buffer, u32 size);
void osDpGetCounters(u32* counters);
void osViSwapBuffer(void* framebuffer);
void osViSetMode(void* mode);
s64 __ll_mod(s64 a, s64 b);
u64 __ull_rshift(u64 a, u64 b);
void tlbRandomGetNext(void);

/* What the tests read back: 32 words at the start of the save memory. */
enum {
    SAVE_MAGIC,        /* 0x53594E31 once everything ran */
    SAVE_TV_TYPE,      /* the boot words */
    SAVE_ROM_BASE,
    SAVE_RESET_TYPE,
    SAVE_MEM_SIZE,
    SAVE_LL_MOD_HIGH,  /* __ll_mod(-7, 2) */
    SAVE_LL_MOD_LOW,
    SAVE_ULL_RSHIFT,   /* high word of __ull_rshift(0x100000000, 4): 0 from the inert stub */
    SAVE_FULL_SEND,    /* osSendMesg on a full queue without blocking: -1 */
    SAVE_JAM_FIRST,    /* the jammed message comes out first */
    SAVE_TIMER,        /* the timer's message */
    SAVE_BUTTONS,      /* controller 0's buttons */
    SAVE_GFX_FIRST,    /* graphics task: SP message, then DP message */
    SAVE_GFX_SECOND,
    SAVE_AUDIO,        /* audio task: SP message */
    SAVE_DMA,          /* a word of ".game" after init's DMA */
    SAVE_STUBBED,      /* v0 after a stubbed routine: unchanged */
    SAVE_COUNTERS,     /* osDpGetCounters: the four words summed: 0 */
    SAVE_ORDER_COUNT,  /* number of steps logged below */
    SAVE_ORDER,        /* the order in which the two threads ran, one byte per step */
    SAVE_WORDS = 32
};

u32 save_words[SAVE_WORDS] __attribute__((aligned(8)));
static u8 order_log[48];
static u32 order_count;

/* The threads' stacks lie in a region of their own (".stacks" in game.ld), apart from the game's
   code, data and variables. Each has a guard of 16 doublewords below it, which the entry point
   fills with a pattern (start.S) like the rest of the region: a stack that runs over breaks its
   guard instead of changing a game variable under the port. */
#define STACK_IN(section_name, name, doublewords)                                                 \
    struct { u64 guard[16]; u64 words[doublewords]; } name __attribute__((section(section_name), aligned(16)))
#define STACK(name, doublewords) STACK_IN(".stacks", name, doublewords)
static OSThread main_thread, worker_thread, idle_thread;
static STACK(main_stack, 0x800);
static STACK(worker_stack, 0x400);
static STACK(idle_stack, 0x100);
STACK(boot_stack, 0x400); /* start.S: its top is boot_stack + 0x2080 */
/* The main thread's stack as the port's boot patch gives it (0x8000 bytes below 0x803B3950, where
   game.ld places it), at the top of the region: the patched boot's main loop runs on it. */
STACK_IN(".stacks.patched_main", patched_main_stack, 0x1000);
/* The main loop's queue and its messages, whose first halfword is the type. */
#define MAIN_QUEUE ((OSMesgQueue*)0x8005D7A0)
static OSMesg main_messages[8];
static u16 retrace_message[2] = {1, 0};
static u16 frame_done_message[2] = {2, 0};
static u16 sp_done_message[2] = {3, 0};
void osViSetEvent(OSMesgQueue* mq, OSMesg message, u32 retrace_count);
/* The game's frame interval in retraces: 0 or 1 every retrace, 3 for 20 Hz. The main loop names
   the rate in each frame's list; the retraces reach it only once per interval. */
#define FRAME_INTERVAL ((volatile u32*)0x80048298)
void bossMainloop(void);

static OSMesgQueue dma_queue, work_queue, reply_queue, full_queue, timer_queue, si_queue, rsp_queue;
static OSMesg dma_messages[1], work_messages[1], reply_messages[2], full_messages[2], timer_messages[1],
    si_messages[1], rsp_messages[4];
static OSIoMesg dma_io;
static OSTimer timer;
static OSTask gfx_task, audio_task;
static u32 display_list[8] __attribute__((aligned(16)));
static u32 audio_buffer[256] __attribute__((aligned(16)));
static u32 counters[4];

/* The VI thread shows each picture frame once the frame's task has been started (the stand-ins'
   rspGfxTaskStart sends it the frame's framebuffer), so the renderer gets the swap after the task. */
OSMesgQueue picture_swap_queue;
static OSMesg swap_messages[4];
static OSThread vi_thread, audio_thread;
static STACK(vi_stack, 0x200);
static STACK(audio_stack, 0x200);

/* The audio thread runs an audio task and hands the audio interface a buffer at every retrace. */
#define AUDIO_FRAMES 536u /* a little more than a 60th of a second at 32 kHz, in whole 8 bytes */
static OSMesgQueue audio_queue;
static OSMesg audio_messages[2];
static OSTask frame_audio_task;
static u32 audio_commands[4] __attribute__((aligned(16))); /* two no-op commands */
/* Outside the game's own data segment: the port's main loop reads the game's globals there (the
   stage words among them), which a buffer rewritten at every retrace would change under it. */
static u32 audio_frames[2][AUDIO_FRAMES] __attribute__((aligned(16), section(".game.data")));
/* The audio microcode's data segment: the command jump table at 0x10 is all a list of no-ops
   needs. */
static u16 audio_ucode_data[0xF80 / 2] __attribute__((aligned(16)));
static const u16 audio_jump_table[16] = {
    0x1118, 0x1470, 0x11DC, 0x1B38, 0x1214, 0x187C, 0x1254, 0x12D0,
    0x12EC, 0x1328, 0x140C, 0x1294, 0x1DC8, 0x138C, 0x170C, 0x144C,
};

static void note(u8 step) {
    order_log[order_count++] = step;
}

void bzero(void* buffer, u32 size) {
    u8* p = buffer;
    while (size-- != 0) {
        *p++ = 0;
    }
}

void mainproc(void* arg) __attribute__((section(".text.mainproc")));

__attribute__((section(".text.init"))) void init(void) {
    osInitialize();
    osCreateMesgQueue(&dma_queue, dma_messages, 1);
    /* ".game" lies beyond the megabyte the boot copies: load it as the game does. */
    osPiStartDma(&dma_io, 0, 0, 0x5F280, (void*)0x80400000, 0xE2D50, &dma_queue);
    osCreateThread(&main_thread, 3, mainproc, 0, main_stack.words + 0x800, 10);
    osStartThread(&main_thread);
}

static void worker(void* arg) {
    OSMesg message;
    for (;;) {
        osRecvMesg(&work_queue, &message, OS_MESG_BLOCK);
        note(0x20 | (u8)message);
        osSendMesg(&reply_queue, message + 0x10, OS_MESG_BLOCK);
        note(0x30 | (u8)message);
    }
}

static void idle(void* arg) {
    for (;;) {
    }
}

/* The video mode: 320x240, 16-bit colour, NTSC, non-interlaced, without gamma correction, so the
   window shows the framebuffer's colours as they are (the registers' words at their offsets in the
   console OS's mode record). */
static const u32 vi_mode[20] __attribute__((aligned(8))) = {
    0x02000000, 0x00003112, 320,        0x03E52239, 0x0000020D, 0x00000C15, 0x0C150C15, 0x006C02EC,
    0x00000200, 0,          0x00000280, 0x00000400, 0x002501FF, 0x000E0204, 0x00000002, 0x00000280,
    0x00000400, 0x002501FF, 0x000E0204, 0x00000002,
};

static void vi(void* arg) {
    OSMesg framebuffer;
    osViSetMode((void*)vi_mode);
    for (;;) {
        osRecvMesg(&picture_swap_queue, &framebuffer, OS_MESG_BLOCK);
        osViSwapBuffer((void*)framebuffer);
    }
}

static void audio(void* arg) {
    OSMesg message;
    u32 frame = 0;
    frame_audio_task.words[0] = 2;
    frame_audio_task.words[6] = (u32)audio_ucode_data;
    frame_audio_task.words[7] = sizeof audio_ucode_data;
    frame_audio_task.words[12] = (u32)audio_commands;
    frame_audio_task.words[13] = sizeof audio_commands;
    for (;;) {
        u32* samples = audio_frames[frame & 1];
        osRecvMesg(&audio_queue, &message, OS_MESG_BLOCK);
        /* A 500 Hz square wave on both channels. */
        for (u32 i = 0; i < AUDIO_FRAMES; i++) {
            samples[i] = ((frame * AUDIO_FRAMES + i) & 32) != 0 ? 0x18001800u : 0xE800E800u;
        }
        osSpTaskLoad(&frame_audio_task);
        osSpTaskStartGo(&frame_audio_task);
        osAiSetNextBuffer(samples, AUDIO_FRAMES * 4);
        frame++;
    }
}

static void exchange_messages(void) {
    OSMesg message = 0;
    osCreateMesgQueue(&work_queue, work_messages, 1);
    osCreateMesgQueue(&reply_queue, reply_messages, 2);
    /* The worker runs at once (higher priority) and blocks on the empty queue. */
    osCreateThread(&worker_thread, 4, worker, 0, worker_stack.words + 0x400, 12);
    note(0x01);
    osStartThread(&worker_thread);
    note(0x02);
    /* Each send wakes the worker, which runs before this thread goes on. */
    osSendMesg(&work_queue, 1, OS_MESG_BLOCK);
    note(0x03);
    osSendMesg(&work_queue, 2, OS_MESG_BLOCK);
    note(0x04);
    osRecvMesg(&reply_queue, &message, OS_MESG_BLOCK);
    note((u8)message);
    osRecvMesg(&reply_queue, &message, OS_MESG_BLOCK);
    note((u8)message);

    osCreateMesgQueue(&full_queue, full_messages, 2);
    osSendMesg(&full_queue, 5, OS_MESG_NOBLOCK);
    osSendMesg(&full_queue, 6, OS_MESG_NOBLOCK);
    save_words[SAVE_FULL_SEND] = (u32)osSendMesg(&full_queue, 7, OS_MESG_NOBLOCK);
    osRecvMesg(&full_queue, &message, OS_MESG_NOBLOCK);
    osJamMesg(&full_queue, 8, OS_MESG_NOBLOCK);
    osRecvMesg(&full_queue, &message, OS_MESG_NOBLOCK);
    save_words[SAVE_JAM_FIRST] = message;
}

static void run_tasks(void) {
    OSMesg message = 0;
    osCreateMesgQueue(&rsp_queue, rsp_messages, 4);
    osSetEventMesg(OS_EVENT_SP, &rsp_queue, 0x51);
    osSetEventMesg(OS_EVENT_DP, &rsp_queue, 0x52);
    display_list[0] = 0xDF000000; /* end of display list */
    gfx_task.words[0] = 1;
    gfx_task.words[12] = (u32)display_list;
    gfx_task.words[13] = sizeof display_list;
    osSpTaskLoad(&gfx_task);
    osSpTaskStartGo(&gfx_task);
    osRecvMesg(&rsp_queue, &message, OS_MESG_BLOCK);
    save_words[SAVE_GFX_FIRST] = message;
    osRecvMesg(&rsp_queue, &message, OS_MESG_BLOCK);
    save_words[SAVE_GFX_SECOND] = message;

    audio_task.words[0] = 2;
    audio_task.words[6] = (u32)audio_ucode_data;
    audio_task.words[7] = sizeof audio_ucode_data;
    audio_task.words[12] = (u32)audio_buffer;
    audio_task.words[13] = 8;
    osSpTaskLoad(&audio_task);
    osSpTaskStartGo(&audio_task);
    osRecvMesg(&rsp_queue, &message, OS_MESG_BLOCK);
    save_words[SAVE_AUDIO] = message;

    osAiSetFrequency(32000);
    for (u32 i = 0; i < 256; i++) {
        audio_buffer[i] = 0x01000100u * (i & 7);
    }
    osAiSetNextBuffer(audio_buffer, sizeof audio_buffer);
}

__attribute__((section(".text.mainproc"))) void mainproc(void* arg) {
    OSMesg message = 0;
    u8 pattern = 0;
    OSContStatus status[4];
    OSContPad pads[4];
    s64 remainder;
    u32 stubbed_v0;

    bzero(save_words, sizeof save_words);
    save_words[SAVE_TV_TYPE] = *(volatile u32*)0x80000300;
    save_words[SAVE_ROM_BASE] = *(volatile u32*)0x80000308;
    save_words[SAVE_RESET_TYPE] = *(volatile u32*)0x8000030C;
    save_words[SAVE_MEM_SIZE] = *(volatile u32*)0x80000318;
    save_words[SAVE_DMA] = *(volatile u32*)0x80400000;

    osCreateThread(&idle_thread, 1, idle, 0, idle_stack.words + 0x100, 1);
    osStartThread(&idle_thread);

    remainder = __ll_mod(-7, 2);
    save_words[SAVE_LL_MOD_HIGH] = (u32)((u64)remainder >> 32);
    save_words[SAVE_LL_MOD_LOW] = (u32)remainder;
    save_words[SAVE_ULL_RSHIFT] = (u32)(__ull_rshift(0x100000000ull, 4) >> 32);
    __asm__ volatile("li $v0, 0x5AFE\n\tjal tlbRandomGetNext\n\tnop\n\tmove %0, $v0" : "=r"(stubbed_v0) : : "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "ra", "memory");
    save_words[SAVE_STUBBED] = stubbed_v0;
    for (u32 i = 0; i < 16; i++) {
        audio_ucode_data[8 + i] = audio_jump_table[i];
    }
    counters[0] = counters[1] = counters[2] = counters[3] = 0x11111111;
    osDpGetCounters(counters);
    save_words[SAVE_COUNTERS] = counters[0] + counters[1] + counters[2] + counters[3];

    exchange_messages();

    osCreateMesgQueue(&timer_queue, timer_messages, 1);
    osSetTimer(&timer, 46875, 0, &timer_queue, 0x77);
    osRecvMesg(&timer_queue, &message, OS_MESG_BLOCK);
    save_words[SAVE_TIMER] = message;

    osCreateMesgQueue(&si_queue, si_messages, 1);
    osSetEventMesg(OS_EVENT_SI, &si_queue, 0x66);
    osContInit(&si_queue, &pattern, status);
    osContStartReadData(&si_queue);
    osRecvMesg(&si_queue, &message, OS_MESG_BLOCK);
    osContGetReadData(pads);
    save_words[SAVE_BUTTONS] = pads[0].button;
    /* L held at boot: the game runs at 20 Hz, as the game does on busy stages. */
    if ((pads[0].button & 0x0020) != 0) {
        *FRAME_INTERVAL = 3;
    }

    run_tasks();

    save_words[SAVE_ORDER_COUNT] = order_count;
    for (u32 i = 0; i < order_count; i++) {
        ((u8*)&save_words[SAVE_ORDER])[i] = order_log[i];
    }
    save_words[SAVE_MAGIC] = 0x53594E31;
    osEepromLongWrite(&si_queue, 0, (u8*)save_words, sizeof save_words);

    /* Done: the game's main loop takes over (the port's native one when it has its patches).
       Its queue gets the retraces (type 1), the end of each frame's task (type 2) and the RSP's
       completions (type 3, which it ignores). */
    osCreateMesgQueue(MAIN_QUEUE, main_messages, 8);
    osViSetEvent(MAIN_QUEUE, (OSMesg)retrace_message, *FRAME_INTERVAL > 1 ? *FRAME_INTERVAL : 1);
    osSetEventMesg(OS_EVENT_SP, MAIN_QUEUE, (OSMesg)sp_done_message);
    osSetEventMesg(OS_EVENT_DP, MAIN_QUEUE, (OSMesg)frame_done_message);
    /* The VI thread shows the frames; the audio thread plays at every retrace. */
    osCreateMesgQueue(&picture_swap_queue, swap_messages, 4);
    osCreateThread(&vi_thread, 5, vi, 0, vi_stack.words + 0x200, 13);
    osStartThread(&vi_thread);
    osCreateMesgQueue(&audio_queue, audio_messages, 2);
    osSetEventMesg(OS_EVENT_AI, &audio_queue, 0x61);
    osCreateThread(&audio_thread, 10, audio, 0, audio_stack.words + 0x200, 11);
    osStartThread(&audio_thread);
    bossMainloop();
}

/* A routine of the game's decompressor, which the recompiler renames, at the start of its
   section. */
__attribute__((section(".inflate"))) u32 huft_build(u32 a, u32 b) {
    return a * 3 + b;
}

/* The first function of ".game". */
__attribute__((section(".game.head"))) u32 initGameData(u32 a) {
    return huft_build(a, 1) + 0x600D;
}
