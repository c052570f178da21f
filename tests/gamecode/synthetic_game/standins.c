/* Stand-ins under the names of the game functions that the port's native patch functions call or
   replace: empty, or just enough for the native main loop to run frames (a display-list buffer,
   a graphics task through the console OS, a printf formatter). Patched functions sit at the
   game's addresses where a test reaches them by address. */

typedef unsigned char u8;
typedef unsigned short u16;
typedef short s16;
typedef int s32;
typedef unsigned int u32;
typedef u32 OSMesg;

typedef struct { u32 recv_list, send_list; s32 count, first, capacity; u32 messages; } OSMesgQueue;
typedef struct { u32 words[16]; } OSTask;

#include "picture.h"

void osSpTaskLoad(OSTask* task);
void osSpTaskStartGo(OSTask* task);
s32 osSendMesg(OSMesgQueue* mq, OSMesg message, s32 flag);

/* The game's VI thread takes the framebuffers to show from this queue (game.c). */
extern OSMesgQueue picture_swap_queue;
/* The framebuffer lvlRender drew into, and the one the next task start hands to the VI thread. */
static u32 picture_drawn __attribute__((section(".game.data")));
static u32 picture_pending __attribute__((section(".game.data")));

#define GAME __attribute__((section(".game.text"), noinline))

/* The game's printf engine: %d, %u, %X, %08X, %p, %s and %%. The output routine is called through
   its guest address with (argument, text, length) and returns 0 to stop. */
typedef void* (*Output)(void* argument, const char* text, u32 length);

static u32 format_number(char* out, u32 value, u32 base, s32 negative, u32 width) {
    char digits[12];
    u32 count = 0, length = 0;
    do {
        u32 digit = value % base;
        digits[count++] = (char)(digit < 10 ? '0' + digit : 'A' + digit - 10);
        value /= base;
    } while (value != 0);
    if (negative) {
        out[length++] = '-';
    }
    while (count < width) {
        digits[count++] = '0';
    }
    while (count != 0) {
        out[length++] = digits[--count];
    }
    return length;
}

GAME s32 _Printf(Output output, void* argument, const char* format, u32* args) {
    s32 written = 0;
    while (*format != 0) {
        char buffer[16];
        const char* text = format;
        u32 length = 0;
        if (*format != '%') {
            while (format[length] != 0 && format[length] != '%') {
                length++;
            }
            format += length;
        } else {
            u32 width = 0;
            format++;
            while (*format >= '0' && *format <= '9') {
                width = width * 10 + (u32)(*format++ - '0');
            }
            text = buffer;
            switch (*format++) {
            case 'd': {
                s32 value = (s32)*args++;
                length = format_number(buffer, value < 0 ? 0u - (u32)value : (u32)value, 10, value < 0, width);
                break;
            }
            case 'u':
                length = format_number(buffer, *args++, 10, 0, width);
                break;
            case 'X':
                length = format_number(buffer, *args++, 16, 0, width);
                break;
            case 'p':
                length = format_number(buffer, *args++, 16, 0, 8);
                break;
            case 's':
                text = (const char*)*args++;
                while (text[length] != 0) {
                    length++;
                }
                break;
            default:
                buffer[0] = '%';
                length = 1;
                break;
            }
        }
        if (output(argument, text, length) == 0) {
            return -1;
        }
        written += (s32)length;
    }
    return written;
}

/* A display list buffer for the main loop's frames, and a graphics task per frame on the
   picture's microcode. The buffer, rewritten every frame, lies outside the game's own data
   segment, where the game variables the port reads are. */
static u32 master_display_list[0x400] __attribute__((aligned(16), section(".game.data")));
static OSTask frame_task;
static u8 fog[12] = {0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0};

GAME u32 dynGetMasterDisplayList(void) { return (u32)master_display_list; }
GAME void rspGfxTaskStart(u32 start, u32 end, u32 flags, void* config) {
    frame_task.words[0] = 1;
    frame_task.words[4] = (u32)picture_ucode_text;
    frame_task.words[6] = (u32)picture_ucode_data;
    frame_task.words[12] = start;
    frame_task.words[13] = end - start;
    osSpTaskLoad(&frame_task);
    osSpTaskStartGo(&frame_task);
    if (picture_pending != 0) {
        osSendMesg(&picture_swap_queue, picture_pending, 0);
        picture_pending = 0;
    }
}
/* The frame just drawn is shown once its task has started. */
GAME void dynSwapBuffers(void) {
    picture_pending = picture_drawn;
    picture_drawn = 0;
}
/* The stage's picture: each frame calls the list built for it into one of two framebuffers
   (picture.h). */
static u32 picture_frame __attribute__((section(".game.data")));
GAME u32 lvlRender(u32 dl) {
    const u32 which = picture_frame & 1u;
    const u32 block = PICTURE_BLOCKS + which * PICTURE_BLOCK_SIZE;
    picture_drawn = PICTURE_FRAMEBUFFER_0 + which * PICTURE_FRAMEBUFFER_SIZE;
    picture_build_frame((u32*)block, block, picture_drawn, picture_frame, 0);
    picture_frame++;
    ((u32*)dl)[0] = 0x06000000u; /* call the picture's list */
    ((u32*)dl)[1] = block;
    return dl + 8;
}
/* The current player: set_cur_player points the game's current-player word at its record. */
static u32 player_record[0x1200 / 4] __attribute__((aligned(16)));
GAME void set_cur_player(s32 player) { *(volatile u32*)0x80079EB0 = (u32)player_record; }
GAME u32 setSPToEnd(u32 stack, u32 size) { return stack + size; }
GAME s32 viGetX(void) { return 320; }
GAME s32 viGetY(void) { return 240; }
GAME s32 viGetViewLeft(void) { return 0; }
GAME s32 viGetViewTop(void) { return 0; }
GAME s32 viGetViewWidth(void) { return 320; }
GAME s32 viGetViewHeight(void) { return 240; }
GAME u8* fogGetCurrentEnvironmentp(void) { return fog; }
GAME s32 getPlayerCount(void) { return 1; }
GAME s32 get_selected_num_players(void) { return 1; }
GAME s32 joyGetControllerCount(void) { return 1; }
GAME s32 alCSPGetState(u32 player) { return 0; }

/* Functions that take a display list and return it advanced (here: unchanged). */
#define PASS_LIST(name) GAME u32 name(u32 dl) { return dl; }
PASS_LIST(debmenuDraw)
PASS_LIST(debugmenuRender)
PASS_LIST(dynDrawMembars)
PASS_LIST(manipulateGunbarrelAndLogoMatrices)
PASS_LIST(insert_sniper_sight_eye_intro)
PASS_LIST(insert_sight_backdrop_eye_intro)
PASS_LIST(insert_hero_eye_intro)
PASS_LIST(sub_GAME_7F01CA18)
PASS_LIST(gunbarrelBloodOverlayDL)
PASS_LIST(clear_framebuffer_black)
PASS_LIST(sub_GAME_7F007E70)

/* Everything else does nothing and returns 0. */
#define EMPTY(name) GAME u32 name(void) { return 0; }
EMPTY(updateFrameCounters)
EMPTY(get_cur_playernum)
EMPTY(osSyncPrintf)
EMPTY(return_null)
EMPTY(viSetFovY)
EMPTY(viSetAspect)
EMPTY(viSetZRange)
EMPTY(viSetUseZBuf)
EMPTY(joyGetButtonsPressedThisFrame)
EMPTY(frontChangeMenu)
EMPTY(fileGetHighestStageUnlockedAnyFolder)
EMPTY(randomGetNext)
EMPTY(replay_recorded_ramrom_at_address)
EMPTY(romCopy)
EMPTY(decompressdata)
EMPTY(alCSeqNew)
EMPTY(alCSPSetSeq)
EMPTY(alCSPPlay)
EMPTY(musicTrack1Stop)
EMPTY(musicTrack2Stop)
EMPTY(musicTrack3Stop)
EMPTY(musicTrack1GetVolume)
EMPTY(musicTrack2GetVolume)
EMPTY(musicTrack3GetVolume)
EMPTY(musicTrack1ApplySeqpVol)
EMPTY(musicTrack2ApplySeqpVol)
EMPTY(musicTrack3ApplySeqpVol)
EMPTY(reset_mem_bank_5)
EMPTY(tokenFind)
EMPTY(fileValidateSaves)
EMPTY(fileSetCurrentFolder)
EMPTY(set_selected_difficulty)
EMPTY(set_solo_and_ptr_briefing)
EMPTY(lvlSetSelectedDifficulty)
EMPTY(randomSetSeed)
EMPTY(test_if_recording_demos_this_stage_load)
EMPTY(lvlGetSelectedDifficulty)
EMPTY(tokenSetString)
EMPTY(mempResetBank)
EMPTY(obBlankResourcesLoadedInBank)
EMPTY(memaReset)
EMPTY(mempAllocBytesInBank)
EMPTY(reset_play_data_ptrs)
EMPTY(init_player_data_ptrs_construct_viewports)
EMPTY(dynInitMemory)
EMPTY(joyCheckStatusThreadSafe)
EMPTY(lvlStageLoad)
EMPTY(viInitBuffers)
EMPTY(debmenuInit)
EMPTY(waitForNextFrame)
EMPTY(speedgraphMarkerCommit)
EMPTY(lvlUnloadStageTextData)
EMPTY(stop_demo_playback)
EMPTY(mempNullNextEntryInBank)
EMPTY(iterate_ramrom_entries_handle_camera_out)
EMPTY(get_is_ramrom_flag)
EMPTY(speedgraphRenderGraph)
EMPTY(speedgraphMarkerHandler)
EMPTY(joyConsumeSamplesWrapper)
EMPTY(permit_stderr)
EMPTY(joyGetButtons)
EMPTY(debug_menu_processor)
EMPTY(joyGetStickX)
EMPTY(joyGetStickY)
EMPTY(lvlManageMpGame)
EMPTY(shuffle_player_ids)
EMPTY(viSetViewSize)
EMPTY(viSetViewPosition)
EMPTY(lvlViewMoveTick)
EMPTY(get_debug_VisCVG_flag)
EMPTY(debugmenuUpdate)
EMPTY(nulled_mempLoopAllMemBanks)
EMPTY(memaDumpPrePostMerge)
EMPTY(dynRemovedFunc)
EMPTY(nullsub_41)
EMPTY(dynGetFreeGfx2)
EMPTY(video_related_8)
EMPTY(get_debug_taskgrab_val)
EMPTY(indycommHostCheckFileExists)
EMPTY(indycommHostSendDump)
EMPTY(sprintf)
EMPTY(memaSingleDefragPass)
EMPTY(__scHandleRetrace)
EMPTY(__scHandleRSP)
EMPTY(__scHandleRDP)
EMPTY(sins)
EMPTY(die_blood_image_routine)

/* Functions the port replaces by native patch functions; as the game's code they do nothing. */
EMPTY(rmonCreateThread)
EMPTY(__scMain)
EMPTY(musicTrack1Play)
EMPTY(musicTrack2Play)
EMPTY(musicTrack3Play)
EMPTY(joyRumblePakInit)
EMPTY(renderGunbarrelEyeIntroSequence)
EMPTY(interface_menu00_legalscreen)
EMPTY(titleRenderFolderMenuBackgroundLines)
EMPTY(modelSetDistanceDisabled)
EMPTY(getinstsize)
EMPTY(getPlayer_c_lodscalez)
EMPTY(currentPlayerDrawFade)
EMPTY(skyRenderTri)
EMPTY(skyRenderFull)
EMPTY(bgScissorCurrentPlayerView)
EMPTY(bgUpdateCurrentPlayerScreenMinMax)
EMPTY(select_ramrom_to_play)
EMPTY(zbufClearCurrentPlayer)

/* The game's strtol, at its address: decimal only, enough for a translated caller. */
__attribute__((section(".code.strtol"), noinline)) s32 strtol(const char* text, char** end, s32 base) {
    s32 value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + (*text++ - '0');
    }
    if (end != 0) {
        *end = (char*)text;
    }
    return value;
}

/* The game's main loop, at its address. Without the native one, the main thread just waits. */
__attribute__((section(".code.bossMainloop"), noinline)) void bossMainloop(void) {
    static OSMesgQueue queue;
    static OSMesg messages[1];
    OSMesg message;
    void osCreateMesgQueue(OSMesgQueue* mq, OSMesg* messages, s32 count);
    s32 osRecvMesg(OSMesgQueue* mq, OSMesg* message, s32 flag);
    osCreateMesgQueue(&queue, messages, 1);
    for (;;) {
        osRecvMesg(&queue, &message, 1);
    }
}
