// The main loop, the scheduler loop, the intro sequence and the title's gradient.
#include "support.hpp"

using namespace gamecode::patches::detail;
using gamecode::patches::demo_flag;
using gamecode::patches::dump_name_counter;
using gamecode::patches::retrace_trace_counter;
using gamecode::patches::runtime_calls;
using gamecode::patches::scheduler_message_counter;
using gamecode::patches::skip_trace_counter;

namespace {

// Stands for having no playable stage: load_stage then builds no viewports, and render_frame skips
// the per-player view updates.
constexpr uint32_t stage_none = 90;
constexpr uint32_t message_block = 1;
constexpr uint32_t message_no_block = 0;

// Guest ticks of one frame at 60 Hz, and half of it: a frame is due once more than half a frame
// has passed since the last one.
constexpr uint32_t ticks_per_frame = 775874;
// Half of 775874 less one, so that the test "more than this" first passes at 387937 ticks.
constexpr uint32_t half_frame_ticks = 387936;

// The main loop's frame in guest memory: the received message, the task configuration and the
// name of a task dump.
constexpr uint32_t main_frame_size = 0x80;
// The slots do not overlap: the message word is at 0x20, the 32 bytes of task configuration run
// from 0x28 to 0x48, and the dump name has the 0x80 - 0x48 = 56 bytes that remain.
constexpr uint32_t message_slot = 0x20;
constexpr uint32_t task_config_slot = 0x28;
constexpr uint32_t dump_name_slot = 0x48;

uint32_t stage_from_level_token(uint8_t* rdram, uint32_t value) {
    // Takes two decimal digits without checking them: "33" gives 10 * 3 + 3 = 33, and a
    // single-digit stage needs a leading zero.
    return 10 * (uint32_t{byte(rdram, value)} - '0') + (uint32_t{byte(rdram, value + 1)} - '0');
}

void load_stage(uint8_t* rdram, kiln_context* ctx, uint32_t frame) {
    const uint32_t stage = word(rdram, current_stage);
    // Copies eight words into the main loop's frame; render_frame passes this copy with each
    // graphics task.
    for (uint32_t i = 0; i < 32; i += 4) {
        word(rdram, frame + task_config_slot + i) = word(rdram, 0x80024104 + i);
    }
    const uint32_t difficulty = call(lvlGetSelectedDifficulty, rdram, ctx);
    call(test_if_recording_demos_this_stage_load, rdram, ctx, stage, difficulty);
    if (word(rdram, 0x80023FA4) != 0) {
        // Games with two or more players look for the stage number plus 400, so stage 33 becomes
        // 433. If the key is not found the search stops at the zero entry, and that entry's string
        // is used as the default.
        uint32_t key = stage;
        if (stage != stage_none && static_cast<int32_t>(call(get_selected_num_players, rdram, ctx)) >= 2) {
            key = stage + 400;
        }
        uint32_t entry = 0x80023FBC;
        while (word(rdram, entry) != 0 && word(rdram, entry) != key) {
            entry += 8;
        }
        call(tokenSetString, rdram, ctx, word(rdram, entry + 4));
    }
    call(mempResetBank, rdram, ctx, 4);
    call(obBlankResourcesLoadedInBank, rdram, ctx, 4);
    // The "-ma" value is a size in KiB; like the game's code, the product wraps in 32 bits.
    const uint32_t ma = call(tokenFind, rdram, ctx, 1, s_ma);
    if (ma != 0) {
        // The result goes into the game's own word, so a later load that finds no "-ma" still has
        // this size unless something else changes it.
        word(rdram, 0x80023FB0) = call(strtol_kiln, rdram, ctx, ma, 0, 0) * 1024u;
    }
    // Read back after the possible change above, so that the allocation and memaReset work with
    // one and the same size.
    const uint32_t size = word(rdram, 0x80023FB0);
    const uint32_t memory = call(mempAllocBytesInBank, rdram, ctx, size, 4);
    call(memaReset, rdram, ctx, memory, size);
    call(reset_play_data_ptrs, rdram, ctx);
    // Stays 0 without a stage; otherwise a player count below 1 is raised to 1, so a stage gets at
    // least one viewport.
    uint32_t viewports = 0;
    if (stage != stage_none) {
        const int32_t players = static_cast<int32_t>(call(get_selected_num_players, rdram, ctx));
        viewports = players < 1 ? 1 : static_cast<uint32_t>(players);
    }
    call(init_player_data_ptrs_construct_viewports, rdram, ctx, viewports);
    call(dynInitMemory, rdram, ctx);
    call(joyCheckStatusThreadSafe, rdram, ctx);
    call(lvlStageLoad, rdram, ctx, stage);
    call(viInitBuffers, rdram, ctx);
    call(debmenuInit, rdram, ctx);
    call(waitForNextFrame, rdram, ctx);
    call(speedgraphMarkerCommit, rdram, ctx);
    // Empties the queue without blocking until it reports -1. The main loop starts its count of
    // pending tasks at 0 after each load, and a leftover completion message would take that count
    // below zero.
    while (call(runtime_calls().recv_mesg, rdram, ctx, main_queue, frame + message_slot, message_no_block) !=
           static_cast<uint32_t>(-1)) {
    }
}

void render_frame(uint8_t* rdram, kiln_context* ctx, uint32_t frame) {
    // While a recording plays, its own routine takes the place of the usual frame wait.
    if (call(get_is_ramrom_flag, rdram, ctx) != 0) {
        call(iterate_ramrom_entries_handle_camera_out, rdram, ctx);
    } else {
        call(waitForNextFrame, rdram, ctx);
    }
    call(speedgraphRenderGraph, rdram, ctx);
    call(speedgraphMarkerCommit, rdram, ctx);
    call(speedgraphMarkerHandler, rdram, ctx, 0x20000);
    call(joyConsumeSamplesWrapper, rdram, ctx);
    call(permit_stderr, rdram, ctx, 0);
    print(rdram, ctx, s_render_start);

    const uint32_t dl = call(dynGetMasterDisplayList, rdram, ctx);
    const uint32_t interval = word(rdram, frame_interval);
    word(rdram, dl) = 0x00474C6D;
    word(rdram, dl + 4) = 0x10000064;
    word(rdram, dl + 8) = 0x64000009;
    // Frames per second for the interval: 1 gives 60, 2 gives 30 and 3 gives 20. An interval of 0
    // is caught first, since it would divide by zero.
    word(rdram, dl + 12) = interval == 0 ? 0 : (60 / interval) & 0xFFFF;

    // Both bits of the mask must be held; one alone leaves the menu state as it is.
    const bool debug_buttons = (call(joyGetButtons, rdram, ctx, 0, 0x000C) & 0x000C) == 0x000C;
    if (word(rdram, debug_menu_state) != 0 || debug_buttons) {
        const uint32_t x = call(joyGetStickX, rdram, ctx, 0);
        const uint32_t y = call(joyGetStickY, rdram, ctx, 0);
        const uint32_t held = call(joyGetButtons, rdram, ctx, 0, 0xFFFF);
        const uint32_t pressed = call(joyGetButtonsPressedThisFrame, rdram, ctx, 0, 0xFFFF);
        // The processor's result becomes the new menu state, which decides further down whether
        // the menu is drawn and whether this branch runs in the next frame.
        word(rdram, debug_menu_state) = call(debug_menu_processor, rdram, ctx, x, y, held, pressed);
    } else if ((call(joyGetButtons, rdram, ctx, 0, 0x1000) & 0x1000) == 0) {
        word(rdram, 0x80036D6C) = word(rdram, 0x80036D70);
    }
    call(lvlManageMpGame, rdram, ctx);
    call(shuffle_player_ids, rdram, ctx);
    if (word(rdram, current_stage) != stage_none) {
        const int32_t players = static_cast<int32_t>(call(getPlayerCount, rdram, ctx));
        for (int32_t i = 0; i < players; i++) {
            // Has to come before current_player is read, because the record's address depends on
            // the player selected.
            call(set_cur_player, rdram, ctx, i);
            const uint32_t player = word(rdram, current_player);
            // The view fields are halfwords and are sign-extended, so a negative value reaches the
            // game as negative.
            call(viSetViewSize, rdram, ctx, static_cast<int16_t>(kiln::guest_u16(rdram, player + 0x7F0)),
                 static_cast<int16_t>(kiln::guest_u16(rdram, player + 0x7F2)));
            call(viSetViewPosition, rdram, ctx, static_cast<int16_t>(kiln::guest_u16(rdram, player + 0x7F4)),
                 static_cast<int16_t>(kiln::guest_u16(rdram, player + 0x7F6)));
            call(lvlViewMoveTick, rdram, ctx);
        }
    }
    // The list starts 16 bytes in, behind the four words written above. From here p is the write
    // position, and each drawing call takes it and returns where it stopped.
    uint32_t p = call(lvlRender, rdram, ctx, dl + 16);
    if (call(get_debug_VisCVG_flag, rdram, ctx) != 0) {
        const uint32_t x = call(viGetX, rdram, ctx);
        const uint32_t y = call(viGetY, rdram, ctx);
        // These 14 words take 14 * 4 = 0x38 bytes, the amount p moves on. In the rectangle word,
        // adding 0xFFC under the mask takes one line off the height, so y = 240 gives 0x3BC.
        const uint32_t words[] = {
            0xE7000000, 0,          0xBA001402, 0,          0xF9000000, 0xFFFFFFFF, 0xEE000000,
            0xFFFFFFFF, 0xB9000201, 0x00000004, 0xB900031D, 0x0FA54040,
            0xF6000000 | (((x - 1) & 0x3FF) << 14) | (((y << 2) + 0xFFC) & 0xFFC), 0,
        };
        for (uint32_t i = 0; i < std::size(words); i++) {
            word(rdram, p + 4 * i) = words[i];
        }
        p += 0x38;
    }
    p = call(debmenuDraw, rdram, ctx, p);
    if (word(rdram, debug_menu_state) != 0) {
        call(debugmenuUpdate, rdram, ctx);
        p = call(debugmenuRender, rdram, ctx, p);
    }
    word(rdram, p) = 0xE9000000;
    word(rdram, p + 4) = 0;
    word(rdram, p + 8) = 0xB8000000;
    word(rdram, p + 12) = 0;
    p += 16;
    if (word(rdram, 0x80023FB4) != 0) {
        call(nulled_mempLoopAllMemBanks, rdram, ctx);
        call(memaDumpPrePostMerge, rdram, ctx);
        call(dynRemovedFunc, rdram, ctx, p);
        call(nullsub_41, rdram, ctx, 0);
        // Clears the request, so one request gives one memory report.
        word(rdram, 0x80023FB4) = 0;
    }
    if (word(rdram, 0x80023FB8) != 0) {
        p = call(dynDrawMembars, rdram, ctx, p);
    }
    call(dynGetFreeGfx2, rdram, ctx);
    call(dynSwapBuffers, rdram, ctx);
    call(video_related_8, rdram, ctx);
    // One of the two buttons must have gone down in this frame and both must be held, so holding
    // them does not dump again in the next frame.
    if (call(get_debug_taskgrab_val, rdram, ctx) != 0 &&
        (call(joyGetButtonsPressedThisFrame, rdram, ctx, 0, 0xC000) & 0xC000) != 0 &&
        (call(joyGetButtons, rdram, ctx, 0, 0xC000) & 0xC000) == 0xC000) {
        const uint32_t name = frame + dump_name_slot;
        // Looks for a name not yet in use. The counter keeps its value between dumps, so a later
        // search does not begin again at the first name. The formatted name has to fit in the 56
        // bytes of its slot.
        for (;;) {
            call(sprintf_kiln, rdram, ctx, name, s_taskgrab, word(rdram, dump_name_counter));
            if (call(indycommHostCheckFileExists, rdram, ctx, name) == 0) {
                break;
            }
            word(rdram, dump_name_counter) += 1;
        }
        // Sends 0x400000 bytes, 4 MiB, from the start of cached memory.
        call(indycommHostSendDump, rdram, ctx, name, 0x80000000, 0x400000);
    }
    print(rdram, ctx, s_submitting, dl, p);
    // dl and p are the start and end of the finished list, so nothing may move p between the last
    // drawing call and this one.
    call(rspGfxTaskStart, rdram, ctx, dl, p, 0, frame + task_config_slot);
    call(memaSingleDefragPass, rdram, ctx);
    call(speedgraphMarkerHandler, rdram, ctx, 0x10000);
}

// Runs before current_stage changes. Bank 4, released here, is the bank load_stage resets and
// allocates from.
void unload_stage(uint8_t* rdram, kiln_context* ctx) {
    call(lvlUnloadStageTextData, rdram, ctx);
    call(stop_demo_playback, rdram, ctx);
    call(mempNullNextEntryInBank, rdram, ctx, 4);
    call(obBlankResourcesLoadedInBank, rdram, ctx, 4);
}

} // namespace

// The game's main loop: stage loads, and frames paced against the guest count.
extern "C" void bossMainloop(uint8_t* rdram, kiln_context* ctx) {
    GuestFrame guest_frame(ctx, main_frame_size);
    const uint32_t frame = guest_frame.sp();
    call(reset_mem_bank_5, rdram, ctx);
    // A level token replaces the stage before the first load; without one the game's own value
    // stands.
    if (const uint32_t level = call(tokenFind, rdram, ctx, 1, s_level); level != 0) {
        word(rdram, current_stage) = stage_from_level_token(rdram, level);
    }
    const uint32_t stage = word(rdram, current_stage);
    // When the game starts straight in a stage, the menus that would choose these settings have
    // not run, so a folder, a difficulty and the briefing stage are set here.
    if (stage != stage_none) {
        call(fileValidateSaves, rdram, ctx);
        call(fileSetCurrentFolder, rdram, ctx, 0);
        call(set_selected_difficulty, rdram, ctx, 0);
        call(set_solo_and_ptr_briefing, rdram, ctx, stage);
        if (const uint32_t hard = call(tokenFind, rdram, ctx, 1, s_hard); hard != 0) {
            // Reads one digit, so "2" gives 2. It comes after the default of 0 and also sets the
            // level's own difficulty.
            const uint32_t difficulty = uint32_t{byte(rdram, hard)} - '0';
            call(set_selected_difficulty, rdram, ctx, difficulty);
            call(lvlSetSelectedDifficulty, rdram, ctx, difficulty);
        }
    }
    // The seed is the tick count at this moment, so it varies with the time taken to get here.
    call(randomSetSeed, rdram, ctx, call(runtime_calls().get_count, rdram, ctx));

    for (;;) {
        load_stage(rdram, ctx, frame);
        // Graphics tasks submitted and not yet reported done: a rendered frame adds one and a type
        // 2 message takes one off.
        int32_t pending = 0;
        for (;;) {
            call(runtime_calls().recv_mesg, rdram, ctx, main_queue, frame + message_slot, message_block);
            const uint32_t message = word(rdram, frame + message_slot);
            const uint16_t type = kiln::guest_u16(rdram, message);
            if (type == 5) {
                // At 4 both the limit of 2 for rendering and the 0 needed for a stage change are
                // out of reach, so the loop only waits until enough type 2 messages have come in.
                pending = 4;
            } else if (type == 2) {
                pending -= 1;
            } else if (type == 1) {
                const uint32_t retraces = word(rdram, retrace_trace_counter);
                word(rdram, retrace_trace_counter) = retraces + 1;
                // The old value is tested, so the first retrace is printed and then the 121st, the
                // 241st and so on.
                if (retraces % 120 == 0) {
                    print(rdram, ctx, s_retrace, retraces + 1, word(rdram, next_stage), pending, word(rdram, demo_flag),
                          word(rdram, frame_interval));
                }
                // Unsigned, so the difference holds when the count wraps.
                const uint32_t elapsed = call(runtime_calls().get_count, rdram, ctx) - word(rdram, last_frame_count);
                // A demo waits for whole frames, so interval 2 needs 2 * 775874 = 1551748 ticks.
                // In normal play the first retrace past half a frame is enough, and render_frame
                // does the remaining waiting.
                const bool due = word(rdram, demo_flag) == 1
                                     ? elapsed >= word(rdram, frame_interval) * ticks_per_frame
                                     : elapsed > half_frame_ticks;
                if (!due) {
                    const uint32_t skips = word(rdram, skip_trace_counter);
                    word(rdram, skip_trace_counter) = skips + 1;
                    if (skips % 120 == 0) {
                        print(rdram, ctx, s_skip, skips + 1, elapsed, half_frame_ticks + 1);
                    }
                } else if (sword(rdram, next_stage) < 0 && pending < 2) {
                    // Reached only with no stage requested and fewer than two tasks pending, so at
                    // most two are queued. A stage request stops new frames, which lets pending
                    // fall to 0.
                    render_frame(rdram, ctx, frame);
                    pending += 1;
                }
            }
            // Checked after each message of whatever type, because the one that brings pending to
            // 0 is a completion and not a retrace. Waiting for 0 keeps stage memory in place while
            // a task may still read it.
            if (sword(rdram, next_stage) >= 0 && pending == 0) {
                unload_stage(rdram, ctx);
                word(rdram, current_stage) = word(rdram, next_stage);
                // A negative value means that no stage is requested. Without this the next pass
                // would leave the new stage at once.
                word(rdram, next_stage) = static_cast<uint32_t>(-1);
                break;
            }
        }
    }
}

// The scheduler thread's loop (a0 = the scheduler record), with a trace line for every message
// but the retraces, of which every 240th is traced.
extern "C" void __scMain(uint8_t* rdram, kiln_context* ctx) {
    const uint32_t scheduler = kiln::arg_u32(ctx, 0);
    GuestFrame frame(ctx, 0x20);
    const uint32_t slot = frame.sp() + 0x18;
    for (;;) {
        call(runtime_calls().recv_mesg, rdram, ctx, scheduler + 0x40, slot, message_block);
        const uint32_t message = word(rdram, slot);
        // The counter covers messages of all kinds, so a retrace is traced when it falls on a
        // multiple of 240 in the whole sequence.
        const uint32_t count = word(rdram, scheduler_message_counter) + 1;
        word(rdram, scheduler_message_counter) = count;
        if (message != 666 || count % 240 == 0) {
            print(rdram, ctx, s_sc_msg, message, word(rdram, scheduler + 0xC8), word(rdram, scheduler + 0xCC),
                  word(rdram, scheduler + 0xBC));
        }
        switch (message) {
        case 666:
            call(__scHandleRetrace, rdram, ctx, scheduler);
            break;
        case 667:
            call(__scHandleRSP, rdram, ctx, scheduler);
            break;
        case 668:
            call(__scHandleRDP, rdram, ctx, scheduler);
            break;
        case 669:
            // The one way out of the loop; unknown messages are traced and then ignored.
            return;
        default:
            break;
        }
    }
}

namespace {

constexpr uint32_t intro_stage = 0x8002A5D4;
constexpr uint32_t intro_counter = 0x8002A6A0;
constexpr uint32_t intro_blood = 0x8002A6A4;
constexpr uint32_t intro_toggle = 0x8002A5D0;
constexpr uint32_t intro_position = 0x80069374; // P
constexpr uint32_t intro_base = 0x8006937C;     // B
constexpr uint32_t intro_angle = 0x80069384;    // A, a halfword

// Access to the intro's state, which stays in guest memory between calls. Only a, the display list
// position, lives here for the length of one call.
struct Intro {
    uint8_t* rdram;
    kiln_context* ctx;
    uint32_t a;

    float position() const { return load_float(rdram, intro_position); }
    void set_position(float value) { store_float(rdram, intro_position, value); }
    int16_t angle() const { return static_cast<int16_t>(kiln::guest_u16(rdram, intro_angle)); }
    // Stores the low 16 bits, and angle() reads them back as signed, so a growing angle passes
    // from 32767 to negative values.
    void set_angle(int32_t value) { kiln::guest_u16(rdram, intro_angle) = static_cast<uint16_t>(value); }
    int32_t counter() const { return sword(rdram, intro_counter); }
    void set_counter(int32_t value) { word(rdram, intro_counter) = static_cast<uint32_t>(value); }
    void advance() { kiln::guest_u8(rdram, intro_stage) += 1; }
    // Hands the list position to a drawing function and takes back the new one, so the order of
    // the calls is the order in the list.
    void chain(kiln_func_t function) { a = call(function, rdram, ctx, a); }
    void inserts() {
        chain(insert_sniper_sight_eye_intro);
        chain(insert_sight_backdrop_eye_intro);
        chain(insert_hero_eye_intro);
    }
    // The angle gains 0x38E = 910 per call, so a turn of 65536 takes about 72 calls. The position
    // is worked out afresh from the base and does not drift: with 64 and 2^-15 for the constants,
    // a sine of 16384 gives the base plus 32.
    void sway() {
        set_angle(angle() + 0x38E);
        const int32_t sine = static_cast<int16_t>(call(sins, rdram, ctx, static_cast<uint16_t>(angle())));
        set_position(load_float(rdram, intro_base) +
                     static_cast<float>(sine) * load_float(rdram, k_64) * load_float(rdram, k_2pm15));
    }
    void display_list_call() {
        word(rdram, a) = 0x06000000;
        word(rdram, a + 4) = 0x01000000;
        a += 8;
    }
};

} // namespace

// The intro: a stage machine on the game's stage byte, one step per call, paced by
// waitForNextFrame2.
extern "C" void renderGunbarrelEyeIntroSequence(uint8_t* rdram, kiln_context* ctx) {
    GuestFrame frame(ctx, 0x28);
    Intro intro{rdram, ctx, kiln::arg_u32(ctx, 0)};
    // Flips between 0 and 1 on each call, whatever the stage.
    word(rdram, intro_toggle) = 1 - word(rdram, intro_toggle);
    switch (byte(rdram, intro_stage)) {
    case 2:
        intro.chain(manipulateGunbarrelAndLogoMatrices);
        intro.set_position(intro.position() + load_float(rdram, k_6));
        // From 200 the angle drops by 6 per call and is -4 after 34 calls. The call after that
        // records a new base a little behind the position and starts the countdown again.
        if (intro.angle() < 0) {
            store_float(rdram, intro_base, intro.position() + load_float(rdram, k_m12));
            intro.set_angle(200);
        } else {
            intro.set_angle(intro.angle() - 6);
        }
        if (intro.position() > load_float(rdram, k_1390)) {
            // The position is set back to a fixed 1276 before stage 3, whatever the overshoot past
            // the limit was.
            intro.set_position(1276.0f);
            intro.advance();
        }
        break;
    case 3:
        intro.set_counter(intro.counter() + 1);
        intro.sway();
        intro.inserts();
        intro.chain(sub_GAME_7F01CA18);
        // From a counter of 0 this stage lasts 108 calls. It leaves 0 behind, which stage 4 relies
        // on.
        if (intro.counter() >= 108) {
            intro.set_counter(0);
            intro.advance();
        }
        break;
    case 4: {
        // Tests the value from before the decrement, so the 0 left by stage 3 ends this stage on
        // its first call. The counter of 1 makes stage 5 call the blood routine at once.
        const int32_t before = intro.counter();
        intro.inserts();
        intro.set_counter(before - 1);
        if (before <= 0) {
            call(die_blood_image_routine, rdram, ctx, 0);
            intro.set_counter(1);
            word(rdram, intro_blood) = 0;
            intro.advance();
        }
        break;
    }
    case 5:
        intro.set_counter(intro.counter() - 1);
        // After the first call the counter is set to 2, so the blood routine runs on every second
        // call while the drawing below runs on each one.
        if (intro.counter() == 0) {
            word(rdram, intro_blood) = call(die_blood_image_routine, rdram, ctx, 1);
            intro.set_counter(2);
        }
        intro.inserts();
        intro.chain(gunbarrelBloodOverlayDL);
        if (word(rdram, intro_blood) != 0) {
            intro.set_angle(0);
            // Stage 6 moves the position but not this base, so the sway of stage 7 swings around
            // the place recorded here.
            store_float(rdram, intro_base, intro.position());
            intro.set_counter(0);
            intro.advance();
        }
        break;
    case 6:
        intro.display_list_call();
        for (int i = 0; i < 5; i++) {
            intro.chain(clear_framebuffer_black);
        }
        intro.chain(insert_sniper_sight_eye_intro);
        intro.chain(insert_sight_backdrop_eye_intro);
        // The hero is drawn only once the position has come below this limit.
        if (intro.position() < load_float(rdram, k_600)) {
            intro.chain(insert_hero_eye_intro);
        }
        // The stage ends at a low position, so the step must be negative for the end to be
        // reached.
        intro.set_position(intro.position() + load_float(rdram, k_intro_step));
        if (intro.position() <= load_float(rdram, k_m80)) {
            // Stage 7 adds 8 per call to this 20 and ends at 247 or more: after 28 calls it is at
            // 244, and the 29th gives 252.
            intro.set_counter(20);
            intro.advance();
        }
        break;
    case 7:
        intro.sway();
        intro.inserts();
        intro.chain(sub_GAME_7F01CA18);
        intro.set_counter(intro.counter() + 8);
        intro.a = call(sub_GAME_7F007E70, rdram, ctx, intro.a, intro.counter());
        if (intro.counter() >= 247) {
            intro.set_counter(0);
            intro.advance();
        }
        break;
    case 8: {
        const int32_t before = intro.counter();
        intro.display_list_call();
        intro.chain(clear_framebuffer_black);
        intro.set_counter(before + 1);
        // The old value is tested, so from 0 the stage takes 31 calls. The stage byte then becomes
        // 9, which has no case, and the sequence rests there.
        if (before >= 30) {
            intro.set_counter(0);
            intro.advance();
        }
        break;
    }
    default:
        break;
    }
    // Reads the stage again after the switch, so the call that moves from 2 to 3 already waits,
    // while a call that stays in stage 2 does not.
    if (byte(rdram, intro_stage) != 2) {
        waitForNextFrame2(rdram, ctx);
    }
    kiln::set_result_s32(ctx, intro.a);
}

// 299 lines of the title's background, each a textured rectangle of the renderer's extended set
// in a colour between the start (a3) and the end colour (stack word 0x10).
extern "C" void titleRenderFolderMenuBackgroundLines(uint8_t* rdram, kiln_context* ctx) {
    const uint32_t dl = kiln::arg_u32(ctx, 0);
    const uint32_t texture = kiln::arg_u32(ctx, 1);
    const int32_t offset = kiln::arg_s32(ctx, 2);
    const uint32_t start = kiln::arg_u32(ctx, 3);
    // Index 4 is the fifth argument, the first one O32 passes on the stack, at word 0x10.
    const uint32_t end = kiln::stack_arg_u32(rdram, ctx, 4);
    auto component = [&](uint32_t colour, uint32_t i) { return static_cast<float>(sword(rdram, colour + 4 * i)); };
    // Both colours are read before guest memory is written, as in the MIPS version, so the stores
    // below cannot change them.
    const float from[3] = {component(start, 0), component(start, 1), component(start, 2)};
    const float to[3] = {component(end, 0), component(end, 1), component(end, 2)};
    for (uint32_t i = 0; i < 3; i++) {
        store_float(rdram, 0x8002B90C + 4 * i, to[i]);
    }
    word(rdram, dl) = 0x00474C6D;
    word(rdram, dl + 4) = 0x10000064;
    const float lines = load_float(rdram, k_299);
    for (uint32_t i = 0; i < 299; i++) {
        const float t = static_cast<float>(static_cast<int32_t>(i));
        uint32_t c[3];
        for (uint32_t k = 0; k < 3; k++) {
            // Multiplies before dividing, as the MIPS version does; another grouping could round
            // differently and shift a colour by one.
            c[k] = static_cast<uint32_t>(truncate_word(from[k] + (to[k] - from[k]) * t / lines));
        }
        const uint32_t colour = (c[0] << 24) | ((c[1] << 16) & 0xFF0000) | ((c[2] << 8) & 0xFF00) | 0xFF;
        const uint32_t shifted = static_cast<uint32_t>(offset);
        // These 22 words must match line[0] to line[21] of the MIPS version. They take 0x58 bytes,
        // the step between lines.
        const uint32_t words[] = {
            0xFD900000, texture + 440 * i,
            0xF5900000, 0x07080200,
            0xE6000000, 0,
            0xF3000000, 0x070DB026,
            0xE7000000, 0,
            0xF5886E00, 0x00080200,
            0xF2000000, 0x006DC000,
            0xFA000000, colour,
            0x64000002, 0x01001000,
            0xFC900040 + (offset >= 0 ? shifted << 18 : 0) + 4 * i, 0x036F0043 + 4 * i,
            offset < 0 ? 0 - (shifted << 21) : 0, 0x04000400,
        };
        const uint32_t line = dl + 8 + 0x58 * i;
        for (uint32_t w = 0; w < std::size(words); w++) {
            word(rdram, line + 4 * w) = words[w];
        }
    }
    for (uint32_t i = 0; i < 3; i++) {
        store_float(rdram, 0x8002B900 + 4 * i, from[i]);
    }
    // The next free position: 8 bytes of header and 299 * 88 = 26312 bytes of lines.
    kiln::set_result_s32(ctx, dl + 8 + 299 * 0x58);
}
