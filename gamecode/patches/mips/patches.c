/* The image's code: the MIPS versions of the display-list writers and the small patch
   functions, each placed at its offset in the image by image.ld. The native functions of
   gamecode/patches/src do what these do. Constants and strings are the image's own (from
   patch_data.S), so that no function brings data of its own. */

#include <stdarg.h>

typedef unsigned char u8;
typedef unsigned short u16;
typedef int s32;
typedef unsigned int u32;
typedef unsigned long long u64;

/* Volatile, so that each use is a real load or store. The loops that poll a game word, such as
   waitForNextFrame2, could otherwise keep testing one value held in a register. */
#define WORD(address) (*(volatile u32*)(address))
#define SWORD(address) (*(volatile s32*)(address))
#define HALF(address) (*(volatile u16*)(address))
#define BYTE(address) (*(volatile u8*)(address))
#define FLOAT(address) (*(volatile float*)(address))

/* Patch variables above the image. */
#define DEMO_FLAG 0x80803BE0
/* Game variables. */
#define CURRENT_STAGE 0x80023FA8
#define DISTANCE_DISABLED 0x80035E84
/* The word holds the address of the current player's record, so it is loaded first and field
   offsets such as 0x3DC or 0x1118 are added to its value. */
#define CURRENT_PLAYER 0x80079EB0
#define FRAME_INTERVAL 0x80048298
/* A reading in the same unit as osGetCount_kiln, which is what lets waitForNextFrame2 subtract one
   from the other. */
#define LAST_FRAME_COUNT 0x800482B0
#define FRAMES_TO_WAIT 0x800482B4

/* The image's constants. */
extern const float k_m640, k_100, k_10000, k_m1280, k_299, k_3, k_4_3, k_4, k_255, k_0_125, k_60, k_1;
extern const char s_no_objdesc[], s_no_objinst[];

/* Runtime functions at the manual patch symbol addresses. */
void kiln_puts(const char* text, u32 length);
u32 osViGetCurrentFramebuffer_kiln(void);
void kiln_load_overlays(u32 rom, u32 ram, u32 size);
void osStartThread_kiln(u32 thread);
void yield_self_1ms(void);
void osCreateThread_kiln(u32 thread, s32 id, u32 entry, u32 arg, u32 stack_top, s32 priority);
void boot_osPiRawStartDma(s32 direction, u32 device_address, u32 ram, u32 size);
u32 osGetCount_kiln(void);

/* Game functions. */
void osInitialize(void);
u32 setSPToEnd(u32 stack, u32 size);
void updateFrameCounters(void);
s32 viGetX(void);
s32 viGetY(void);
s32 viGetViewLeft(void);
s32 viGetViewTop(void);
s32 viGetViewWidth(void);
s32 viGetViewHeight(void);
u8* fogGetCurrentEnvironmentp(void);
s32 getPlayerCount(void);
s32 get_cur_playernum(void);
void osSyncPrintf(const char* format, ...);
void return_null(void);
void viSetFovY(float fovy);
void viSetAspect(float aspect);
void viSetZRange(float near, float far);
void viSetUseZBuf(s32 use);
s32 joyGetControllerCount(void);
u32 joyGetButtonsPressedThisFrame(s32 controller, u32 mask);
void frontChangeMenu(s32 menu, s32 arg);
s32 fileGetHighestStageUnlockedAnyFolder(void);
u32 randomGetNext(void);
void replay_recorded_ramrom_at_address(u32 address);
s32 _Printf(void* (*output)(void*, const char*, u32), void* argument, const char* format, va_list args);
s32 alCSPGetState(u32 player);
void romCopy(u32 destination, u32 rom, u32 size);
void decompressdata(u32 source, u32 destination, void* scratch);
void alCSeqNew(u32 sequence, u32 buffer);
void alCSPSetSeq(u32 player, u32 sequence);
void alCSPPlay(u32 player);
void musicTrack1Stop(void);
void musicTrack2Stop(void);
void musicTrack3Stop(void);
u32 musicTrack1GetVolume(void);
u32 musicTrack2GetVolume(void);
u32 musicTrack3GetVolume(void);
void musicTrack1ApplySeqpVol(u32 volume);
void musicTrack2ApplySeqpVol(u32 volume);
void musicTrack3ApplySeqpVol(u32 volume);

/* Section 1 ---------------------------------------------------------------------------------- */

void waitForNextFrame2(void) {
    /* Elapsed ticks are rounded to the nearest whole frame of 775875 ticks by adding about half a
       frame first. With 1 frame to wait the loop ends at 387938 ticks, since 387938 + 387937 =
       775875; with 2 it ends at 1163813. The subtraction is unsigned, so it stays right when the
       count wraps between the two readings. */
    while (((osGetCount_kiln() - WORD(LAST_FRAME_COUNT)) + 387937u) / 775875u < WORD(FRAMES_TO_WAIT)) {
    }
    /* The wait is reloaded from the interval after the loop, so a different wait stored in this
       word lasts for one call. */
    WORD(FRAMES_TO_WAIT) = WORD(FRAME_INTERVAL);
    updateFrameCounters();
}

/* a0 as an unsigned 32-bit value, the bits below the 24 significant ones dropped. */
float __floatundisf(u32 value) {
    union {
        u32 bits;
        float f;
    } result;
    /* 158 is the exponent bias 127 plus 31, right for a value whose top bit is bit 31. The loop
       below lowers it by one per shift: 1 is shifted 31 times and ends at 127, which is 1.0. */
    u32 exponent = 158;
    /* Zero has no set bit for the loop below to find, so without this return the loop would not
       end. */
    if (value == 0) {
        return 0.0f;
    }
    while ((value & 0x80000000u) == 0) {
        value <<= 1;
        exponent--;
    }
    /* The leading one is implied by the float format and masked off. The low 8 bits go without
       rounding: 0x01FFFFFF is 0xFFFFFF80 after 7 shifts and gives 33554430.0, not 33554432.0. */
    result.bits = (exponent << 23) | ((value >> 8) & 0x7FFFFF);
    return result.f;
}

/* Toward zero; 0 below 1.0; all ones from 2^64 on, for infinity and for NaN. */
u64 __fixunssfdi(float value) {
    union {
        float f;
        u32 bits;
    } in;
    u32 exponent, mantissa, high, low;
    s32 shift;
    in.f = value;
    exponent = (in.bits >> 23) & 0xFF;
    /* Puts back the leading one that the format leaves implied, which makes the mantissa a 24-bit
       integer. */
    mantissa = (in.bits & 0x7FFFFF) | 0x800000;
    /* Tested before the sign, so a NaN with the sign bit set also gives all ones, while negative
       infinity falls to the next test and gives 0. */
    if (exponent == 0xFF && (in.bits & 0x7FFFFF) != 0) {
        return ~0ull;
    }
    if ((in.bits & 0x80000000u) != 0 || exponent < 127) {
        return 0;
    }
    if (exponent >= 127 + 64) {
        return ~0ull;
    }
    /* The mantissa carries 23 fraction bits, so it stands unshifted at exponent 127 + 23 = 150.
       For 1.0 the exponent is 127 and the shift -23, and 0x800000 >> 23 is 1. */
    shift = (s32)exponent - 150;
    if (shift < 0) {
        high = 0;
        low = mantissa >> -shift;
    } else if (shift == 0) {
        /* Kept apart from the next case, where a shift of 0 would need mantissa >> 32, which C
           leaves undefined. */
        high = 0;
        low = mantissa;
    } else if (shift < 32) {
        /* The two halves are built with 32-bit shifts, and the bits that leave the low word enter
           the high one. 2^32 has shift 9, so high is 0x800000 >> 23 = 1 and low is 0. */
        high = mantissa >> (32 - shift);
        low = mantissa << shift;
    } else {
        /* The exponent is at most 190 here, so shift is at most 40 and the 24-bit mantissa moves
           up by at most 8 bits, which the high word can hold. */
        high = mantissa << (shift - 32);
        low = 0;
    }
    return ((u64)high << 32) | low;
}

/* Output callback that kiln_printf hands to _Printf. The argument is not used, and the result is a
   fixed non-null value, not an address to follow. */
void* proutPrintf(void* argument, const char* text, u32 length) {
    kiln_puts(text, length);
    return (void*)1;
}

s32 kiln_printf(const char* format, ...) {
    va_list args;
    s32 result;
    va_start(args, format);
    result = _Printf(proutPrintf, 0, format, args);
    va_end(args);
    return result;
}

s32 strtol_kiln(const char* text, const char** end, s32 base) {
    const char* p = text;
    /* Moves only when the digit loop accepts a digit, so it marks the end of the digits taken
       there and not the place where scanning stopped. */
    const char* last = text;
    u32 value = 0;
    /* Kept unsigned, with all ones for a minus sign, so that the final multiplication wraps and
       cannot overflow a signed type. */
    u32 sign = 1;
    while (*p == ' ' || (*p >= 9 && *p <= 13)) {
        p++;
    }
    if (*p == '+') {
        p++;
    } else if (*p == '-') {
        sign = (u32)-1;
        p++;
    }
    /* Base 16 allows the 0x prefix and base 0 works the base out from the text: "0x20" gives 32,
       "020" gives 16 and "20" gives 20. */
    if ((base == 16 || base == 0) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        if (*p == '0') {
            base = 8;
            p++;
        } else {
            base = 10;
        }
    }
    for (;;) {
        s32 c = *p;
        s32 digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'z') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'Z') {
            digit = c - 'A' + 10;
        } else {
            break;
        }
        /* A digit too large for the base ends the number just as a foreign character does: '8'
           stops base 8, and 'g', which counts as 16, stops base 16. */
        if (digit >= base) {
            break;
        }
        /* There is no range check. The value wraps modulo 2^32, so "4294967297" in base 10 gives
           1. */
        value = value * (u32)base + (u32)digit;
        p++;
        last = p;
    }
    /* A caller with no use for the end passes 0, as load_stage does. */
    if (end != 0) {
        *end = last;
    }
    return (s32)(value * sign);
}

/* Does nothing, but it has to exist: the section 1 function table gives it the last 8 bytes, at
   0x408. */
void InitFrameRateControl(void) {
}

/* Section 2 ---------------------------------------------------------------------------------- */

/* A missing track (ROM address below 0x10000) plays track 1 instead, once: when track 1 is
   missing too, nothing plays. */
#define MUSIC_TRACK_PLAY(name, n, current, player, buffer_word, sequence)                          \
    void name(u32 track) {                                                                         \
        u8 scratch[0x2100];                                                                        \
        u32 rom, unpacked, packed, buffer;                                                         \
        if (BYTE(0x800241F8) != 0) {                                                               \
            return;                                                                                \
        }                                                                                          \
        if (WORD(current) != 0) {                                                                  \
            musicTrack##n##Stop();                                                                 \
        }                                                                                          \
        WORD(current) = track;                                                                     \
        while (alCSPGetState(WORD(player)) != 0) {                                                 \
            yield_self_1ms();                                                                      \
        }                                                                                          \
        rom = WORD(WORD(0x80063534) + track * 8 + 4);                                              \
        if ((rom >> 16) == 0) {                                                                    \
            if (track != 1) {                                                                      \
                name(1);                                                                           \
            }                                                                                      \
            return;                                                                                \
        }                                                                                          \
        unpacked = ((HALF(0x80063538 + track * 2) + 15) & 0x1FFF0) + 0x40;                         \
        packed = (HALF(0x800635B8 + track * 2) + 15) & 0x1FFF0;                                    \
        buffer = WORD(buffer_word);                                                                \
        romCopy(buffer + unpacked - packed, rom, packed);                                          \
        decompressdata(buffer + unpacked - packed, buffer, scratch);                               \
        alCSeqNew(sequence, buffer);                                                               \
        alCSPSetSeq(WORD(player), sequence);                                                       \
        musicTrack##n##ApplySeqpVol(musicTrack##n##GetVolume());                                   \
        alCSPPlay(WORD(player));                                                                   \
    }

/* The track number indexes 8-byte entries, whose second word is the ROM address, and two halfword
   size tables. Sizes are rounded up to 16, and the unpacked one gets 0x40 more. Packed data is
   loaded at the end of the buffer and unpacked to its start, so one buffer serves both: an
   unpacked size of 0x1234 and a packed size of 0x801 become 0x1280 and 0x810, and the load goes to
   buffer + 0xA70. The old sequence must reach state 0 before its buffer is overwritten. */
MUSIC_TRACK_PLAY(musicTrack1Play, 1, 0x80024134, 0x80063528, 0x80063638, 0x80063660)
MUSIC_TRACK_PLAY(musicTrack2Play, 2, 0x8002413C, 0x8006352C, 0x8006363C, 0x80063758)
MUSIC_TRACK_PLAY(musicTrack3Play, 3, 0x80024144, 0x80063530, 0x80063640, 0x80063850)

void init(void) {
    u32 stack_top;
    /* ROM 0x1050 corresponds to 0x80000450 here, and the range ends at 0x80020B90. It covers the
       thread entry 0x8000074C used below. */
    kiln_load_overlays(0x1050, 0x80000450, 0x20740);
    osInitialize();
    /* This call and the transfer after it take the same ROM address, RAM address and size, so the
       two lines have to change together. */
    kiln_load_overlays(0x5F280, 0x80400000, 0xE2D50);
    boot_osPiRawStartDma(0, 0x5F280, 0x80400000, 0xE2D50);
    /* MIPS stacks grow downward, so the thread is given the end of its stack area and not the
       start. */
    stack_top = setSPToEnd(0x803AB950, 0x8000);
    osCreateThread_kiln(0x8005D440, 3, 0x8000074C, 0, stack_top, 10);
    osStartThread_kiln(0x8005D440);
    /* Starting value; modelSetDistanceDisabled later works the flag out again from the current
       stage. */
    WORD(DISTANCE_DISABLED) = 1;
}

/* The override list puts this empty body over the game's function at 0x80000640, so calling that
   address starts no thread. */
void rmonCreateThread(void) {
}

/* Writes 12 words and returns the next free one. The fog record's bytes 8 to 10 are cut to 5 bits
   each and packed with a low bit of 1: 0x40, 0x80 and 0xFF give 0x4000 | 0x400 | 0x3F = 0x443F,
   stored twice to fill a word. dl[8] holds x - 1 and y - 1, each times 4, in 12-bit fields: 320 by
   240 gives 0xF64FC3BC. */
#define SKY_FILL(name)                                                                             \
    u32* name(u32* dl) {                                                                           \
        u32 x = (u32)viGetX();                                                                     \
        u32 y = (u32)viGetY();                                                                     \
        u8* fog = fogGetCurrentEnvironmentp();                                                     \
        u32 framebuffer = osViGetCurrentFramebuffer_kiln();                                        \
        u32 colour = ((fog[8] << 8) & 0xF800) | ((fog[9] << 3) & 0x7C0) | (fog[10] >> 2) | 1;       \
        dl[0] = 0xE7000000;                                                                        \
        dl[1] = 0;                                                                                 \
        dl[2] = 0xBA001402;                                                                        \
        dl[3] = 0x00300000;                                                                        \
        dl[4] = 0xFF100000 | ((x - 1) & 0xFFF);                                                    \
        dl[5] = framebuffer;                                                                       \
        dl[6] = 0xF7000000;                                                                        \
        dl[7] = (colour << 16) | colour;                                                           \
        dl[8] = 0xF6000000 | (((x - 1) << 14) & 0xFFC000) | (((y - 1) << 2) & 0xFFC);              \
        dl[9] = 0;                                                                                 \
        dl[10] = 0xE7000000;                                                                       \
        dl[11] = 0;                                                                                \
        return dl + 12;                                                                            \
    }

/* Both names get one body, so the two game functions they replace give the same flat fill. */
SKY_FILL(skyRenderTri)
SKY_FILL(skyRenderFull)

u32* zbufClearCurrentPlayer(u32* dl) {
    u32 width = WORD(0x8008E110);
    u32 height = WORD(0x8008E114);
    u32 depth = WORD(0x8004E900);
    u32 right, left = 0;
    /* With one or two players the clear spans the full width. With more, players 0 and 2 take the
       left half and the others the right half. For a width of 320 that is 0 to 159, or 160 to 319. */
    if (getPlayerCount() < 3) {
        right = (u32)viGetX() - 1;
    } else {
        s32 player = get_cur_playernum();
        s32 x = viGetX();
        if (player == 0 || player == 2) {
            right = (u32)(x / 2) - 1;
        } else {
            /* left is shifted into its final place here, because dl[15] takes it as it is, while
               right stays a plain pixel number until dl[14] is built. */
            left = ((u32)(x / 2) << 14) & 0xFFC000;
            right = (u32)x - 1;
        }
    }
    dl[0] = 0xE7000000;
    dl[1] = 0;
    dl[2] = 0xB900031D;
    dl[3] = 0;
    dl[4] = 0xFF100000 | ((width - 1) & 0xFFF);
    /* Clears the top bit of an address in 0x80000000 and up, turning a cached MIPS address into
       the physical one. */
    dl[5] = depth ^ 0x80000000;
    dl[6] = 0xBA001402;
    dl[7] = 0x00300000;
    dl[8] = 0xF7000000;
    dl[9] = 0xFFFCFFFC;
    dl[10] = 0x64000005;
    dl[11] = 0x01000000;
    dl[12] = 0;
    dl[13] = 0x3C0;
    /* Adding 0xFFC within a 12-bit field equals subtracting 4, so the low part is (height - 1) *
       4: 240 gives 0x3C0 + 0xFFC = 0x13BC, masked to 0x3BC. The x part adds 0x3C0000, which is 240
       in the units of right, before masking. */
    dl[14] = 0xF6000000 | (((right << 14) + 0x3C0000) & 0xFFC000) | (((height << 2) + 0xFFC) & 0xFFC);
    dl[15] = left;
    dl[16] = 0xE7000000;
    dl[17] = 0;
    return dl + 18;
}

/* Writes four fixed words, the same four as dl[10] to dl[13] of zbufClearCurrentPlayer, and reads
   nothing of the player. */
u32* bgScissorCurrentPlayerView(u32* dl) {
    dl[0] = 0x64000005;
    dl[1] = 0x01000000;
    dl[2] = 0;
    dl[3] = 0x3C0;
    return dl + 4;
}

void modelSetDistanceDisabled(void) {
    /* Stage 37 is the one stage that clears the flag. bgUpdateCurrentPlayerScreenMinMax singles
       out the same stage. */
    WORD(DISTANCE_DISABLED) = SWORD(CURRENT_STAGE) != 37 ? 1 : 0;
}

u32* currentPlayerDrawFade(u32* dl) {
    float fade;
    u32 red, green, blue, alpha;
    /* Either word being nonzero forces full black and leaves the player's own fade unread. */
    if ((WORD(0x80036230) | WORD(0x80036234)) != 0) {
        fade = k_1;
        red = green = blue = 0;
    } else {
        u32 player = WORD(CURRENT_PLAYER);
        fade = FLOAT(player + 0x3DC);
        /* With no fade the list pointer comes back unchanged, so the caller goes on writing at the
           same place. */
        if (fade <= 0.0f) {
            return dl;
        }
        red = WORD(player + 0x3D0);
        green = WORD(player + 0x3D4);
        blue = WORD(player + 0x3D8);
    }
    /* The fraction is cut, not rounded: with 255 for the constant, a fade of 0.5 gives 127 and 1.0
       gives 255. */
    alpha = (u32)(s32)(fade * k_255);
    dl[0] = 0xE7000000;
    dl[1] = 0;
    dl[2] = 0xBA001402;
    dl[3] = 0;
    dl[4] = 0xBA000602;
    dl[5] = 0x000000C0;
    dl[6] = 0xBA001301;
    dl[7] = 0;
    dl[8] = 0xB9000002;
    dl[9] = 0;
    dl[10] = 0xBA001001;
    dl[11] = 0;
    dl[12] = 0xBA000C02;
    dl[13] = 0x00002000;
    dl[14] = 0xBA000903;
    dl[15] = 0x00000C00;
    dl[16] = 0xBA000E02;
    dl[17] = 0;
    dl[18] = 0xB900031D;
    dl[19] = 0x00504340;
    dl[20] = 0xFCFFFFFF;
    dl[21] = 0xFFFDF6FB;
    dl[22] = 0xFA000000;
    /* Green, blue and alpha are masked so that a component above 255 cannot spill into its
       neighbour; red needs no mask because the shift drops its upper bits. */
    dl[23] = (red << 24) | ((green << 16) & 0xFF0000) | ((blue << 8) & 0xFF00) | (alpha & 0xFF);
    /* Read with the field layout of SKY_FILL this is 320 by 240, a fixed size that does not follow
       viGetX and viGetY. */
    dl[24] = 0xF65003C0;
    dl[25] = 0;
    dl[26] = 0xE7000000;
    dl[27] = 0;
    /* The tail writes the settings of dl[4], dl[6] and dl[10] again with other values, so drawing
       that follows does not keep those three from the fade. */
    dl[28] = 0xBA000602;
    dl[29] = 0x00000040;
    dl[30] = 0xBA001301;
    dl[31] = 0x00080000;
    dl[32] = 0xBA001001;
    dl[33] = 0x00010000;
    return dl + 34;
}

/* If either value is NaN the comparison is false and a comes back, so the order of the arguments
   matters here and in max_f. */
static inline float min_f(float a, float b) {
    return b < a ? b : a;
}
static inline float max_f(float a, float b) {
    return b > a ? b : a;
}

void bgUpdateCurrentPlayerScreenMinMax(void) {
    u32 player = WORD(CURRENT_PLAYER);
    float x = (float)viGetX();
    float y = (float)viGetY();
    float left = (float)viGetViewLeft();
    float top = (float)viGetViewTop();
    float width = (float)viGetViewWidth();
    float height = (float)viGetViewHeight();
    float min_x, min_y, max_x, max_y;
    /* In a demo, or on stage 37 in this state, the view is clamped to a rectangle given by four
       integers: from r0, r1 up to x + r2, y + r3. If they are 0, a full 320-wide view keeps the
       bounds 0 and 320. */
    if (WORD(DEMO_FLAG) != 0 || (SWORD(CURRENT_STAGE) == 37 && WORD(0x800362A8) == 1)) {
        float r0 = (float)SWORD(0x80041204), r1 = (float)SWORD(0x80041208);
        float r2 = (float)SWORD(0x8004120C), r3 = (float)SWORD(0x80041210);
        min_x = min_f(x + r2, max_f(left, r0));
        min_y = min_f(y + r3, max_f(top, r1));
        max_x = min_f(x + r2, max_f(r0, left + width));
        max_y = min_f(y + r3, max_f(r1, top + height));
    } else {
        float right_limit = x * k_3;
        /* The horizontal range is widened on both sides, which is why the negative constant is
           added on the left and subtracted on the right. With -1280, -640 and 3 for the constants,
           a full 320-wide view runs from -640 to 960. The vertical range is just clamped to 0 and
           y. */
        min_x = min_f(right_limit, max_f(left + k_m1280, k_m640));
        min_y = min_f(max_f(top, 0.0f), y);
        max_x = min_f(right_limit, max_f(left + width - k_m1280, k_m640));
        max_y = min_f(max_f(top + height, 0.0f), y);
    }
    FLOAT(player + 0x1118) = min_x;
    FLOAT(player + 0x111C) = min_y;
    FLOAT(player + 0x1120) = max_x;
    FLOAT(player + 0x1124) = max_y;
}

/* A null instance or description is reported and gives 0.0. */
float getinstsize(u32 instance) {
    u32 description;
    float size;
    if (instance == 0) {
        osSyncPrintf(s_no_objinst);
        return_null();
        return 0.0f;
    }
    description = WORD(instance + 8);
    if (description == 0) {
        osSyncPrintf(s_no_objdesc);
        return_null();
        return 0.0f;
    }
    size = FLOAT(instance + 0x14) * FLOAT(description + 0x10);
    /* Outside demos the size is multiplied by k_4; with 4 for it, 2.0 * 3.0 gives 24.0 instead of
       6.0. The flag is read on each call, so the result changes as soon as a demo starts or ends. */
    if (WORD(DEMO_FLAG) == 0) {
        size = size * k_4;
    }
    return size;
}

/* getPlayer_c_lodscalez and joyRumblePakInit are in short.S. */

/* A 299-line gradient from the start colour (a3) to the end colour (stack word 0x10), each line
   a textured rectangle of the renderer's extended set. */
u32* titleRenderFolderMenuBackgroundLines(u32* dl, u32 texture, s32 offset, u32* start, u32* end) {
    u32 i;
    /* Both colours come in as integers and are copied to locals before the stores below, so those
       stores cannot alter the colours used in the loop. */
    float start_red = (float)(s32)start[0], start_green = (float)(s32)start[1], start_blue = (float)(s32)start[2];
    float end_red = (float)(s32)end[0], end_green = (float)(s32)end[1], end_blue = (float)(s32)end[2];
    u32* line = dl + 2;
    FLOAT(0x8002B90C) = end_red;
    FLOAT(0x8002B910) = end_green;
    FLOAT(0x8002B914) = end_blue;
    dl[0] = 0x00474C6D;
    dl[1] = 0x10000064;
    for (i = 0; i < 299; i++, line += 22) {
        float t = (float)(s32)i;
        u32 red = (u32)(s32)(start_red + (end_red - start_red) * t / k_299);
        u32 green = (u32)(s32)(start_green + (end_green - start_green) * t / k_299);
        u32 blue = (u32)(s32)(start_blue + (end_blue - start_blue) * t / k_299);
        line[0] = 0xFD900000;
        line[1] = texture + 440 * i;
        line[2] = 0xF5900000;
        line[3] = 0x07080200;
        line[4] = 0xE6000000;
        line[5] = 0;
        line[6] = 0xF3000000;
        line[7] = 0x070DB026;
        line[8] = 0xE7000000;
        line[9] = 0;
        line[10] = 0xF5886E00;
        line[11] = 0x00080200;
        line[12] = 0xF2000000;
        line[13] = 0x006DC000;
        line[14] = 0xFA000000;
        line[15] = (red << 24) | ((green << 16) & 0xFF0000) | ((blue << 8) & 0xFF00) | 0xFF;
        line[16] = 0x64000002;
        line[17] = 0x01001000;
        /* A positive offset is added to word 18. A negative one leaves that word alone and puts 32
           times its magnitude in the upper half of word 20: -3 gives 0x00600000. The line step 4 *
           i reaches at most 0x4A8, so it stays inside the low 12 bits. */
        line[18] = 0xFC900040 + (offset >= 0 ? (u32)offset << 18 : 0) + 4 * i;
        line[19] = 0x036F0043 + 4 * i;
        line[20] = offset < 0 ? (u32)0 - ((u32)offset << 21) : 0;
        line[21] = 0x04000400;
    }
    FLOAT(0x8002B900) = start_red;
    FLOAT(0x8002B904) = start_green;
    FLOAT(0x8002B908) = start_blue;
    return dl + 2 + 299 * 22;
}

void interface_menu00_legalscreen(void) {
    viSetFovY(k_60);
    viSetAspect(k_4_3);
    viSetZRange(k_100, k_10000);
    viSetUseZBuf(0);
    WORD(DEMO_FLAG) = 0;
    /* Time spent on this screen, summed from a per-call step; the test for 241 below reads it. */
    WORD(0x8002A6CC) += WORD(0x80048174);
    /* A button skips the screen only while this word is 0. The time limit below is a separate
       test, so it can change the menu in the same call, after this one. */
    if (WORD(0x8002A72C) == 0 && joyGetButtonsPressedThisFrame(0, 0xFFFF) != 0) {
        frontChangeMenu(WORD(0x8002A730) == 0 ? 5 : 1, 1);
    }
    if (SWORD(0x8002A6CC) >= 241) {
        frontChangeMenu(joyGetControllerCount() < 1 && WORD(0x8002A72C) != 0 ? 22 : 1, 1);
    }
}

/* With no eligible recording, the demo flag is cleared and nothing is replayed. */
void select_ramrom_to_play(void) {
    s32 highest;
    u32 count = 0;
    WORD(DEMO_FLAG) = 1;
    highest = fileGetHighestStageUnlockedAnyFolder();
    /* Entries are 8 bytes, an address and a stage, ended by a zero address. Counting stops at the
       first stage above the highest unlocked, so the table has to be in ascending order: stages 1,
       3 and 5 with a highest of 3 count 2. */
    while (WORD(0x800481F0 + count * 8) != 0 && SWORD(0x800481F4 + count * 8) <= highest) {
        count++;
    }
    if (count == 0) {
        WORD(DEMO_FLAG) = 0;
        return;
    }
    /* count is at least 1 here, so the remainder is defined and the index stays within the entries
       counted. */
    replay_recorded_ramrom_at_address(WORD(0x800481F0 + (randomGetNext() % count) * 8));
}
