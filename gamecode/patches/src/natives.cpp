// The small native patch functions and the display-list writers.
#include "support.hpp"

using namespace gamecode::patches::detail;
using gamecode::patches::demo_flag;
using gamecode::patches::runtime_calls;

// Section 1 ---------------------------------------------------------------------------------------

// Busy-waits on the guest count until the frames to wait have passed, then starts the next wait.
extern "C" void waitForNextFrame2(uint8_t* rdram, kiln_context* ctx) {
    // A frames_to_wait of 0 passes on the first turn, because the unsigned comparison with 0 is
    // then true.
    for (;;) {
        const uint32_t count = call(runtime_calls().get_count, rdram, ctx);
        // Rounds the elapsed ticks to the nearest frame of 775875 ticks, since 387937 is half of
        // that. 1,100,000 ticks give 1 frame and 1,200,000 give 2. The unsigned subtraction stays
        // right when the guest counter wraps past zero between the two readings.
        const uint32_t frames = (count - word(rdram, last_frame_count) + 387937u) / 775875u;
        if (frames >= word(rdram, frames_to_wait)) {
            break;
        }
    }
    word(rdram, frames_to_wait) = word(rdram, frame_interval);
    call(updateFrameCounters, rdram, ctx);
}

// f0 = a0 as an unsigned 32-bit value, the bits below the 24 significant ones dropped.
extern "C" void __floatundisf(uint8_t*, kiln_context* ctx) {
    uint32_t value = kiln::arg_u32(ctx, 0);
    // Zero has no top bit to find, so the shifting loop below would never end for it.
    if (value == 0) {
        set_f0(ctx, 0.0f);
        return;
    }
    // 158 is the float exponent bias 127 plus 31, the exponent for a value whose bit 31 is set.
    // Each left shift takes one off. For 5 there are 29 shifts, which leaves exponent 129 and
    // mantissa 0x200000, that is 1.25 * 4.
    uint32_t exponent = 158;
    while ((value & 0x80000000u) == 0) {
        value <<= 1;
        exponent--;
    }
    // The mask removes the leading one, which a float implies rather than stores. The shift drops
    // the low 8 bits without rounding, so 0xFFFFFFFF becomes 4294967040.0 and not 4294967296.0.
    const uint32_t bits = (exponent << 23) | ((value >> 8) & 0x7FFFFF);
    float result;
    std::memcpy(&result, &bits, sizeof result);
    set_f0(ctx, result);
}

// v0:v1 = f12 toward zero as an unsigned 64-bit value: 0 below 1.0 (and for every negative value),
// all ones from 2^64 on, for infinity and for NaN.
extern "C" void __fixunssfdi(uint8_t*, kiln_context* ctx) {
    const float value = ctx->f12.fl;
    uint64_t result;
    // The range tests come before the cast because C++ leaves the conversion of NaN, or of a value
    // outside the 64-bit range, undefined.
    if (std::isnan(value) || value >= 18446744073709551616.0f) {
        result = ~0ull;
    } else if (!(value >= 1.0f)) {
        result = 0;
    } else {
        result = static_cast<uint64_t>(value);
    }
    kiln::set_result_64(ctx, result);
}

// The output routine of kiln_printf: kiln_puts(text = a1, length = a2); v0 = 1 (go on).
extern "C" void proutPrintf(uint8_t* rdram, kiln_context* ctx) {
    const uint32_t text = kiln::arg_u32(ctx, 1);
    const uint32_t length = kiln::arg_u32(ctx, 2);
    {
        GuestFrame frame(ctx, 0x18);
        call(runtime_calls().puts, rdram, ctx, text, length);
    }
    // Written after the call, so whatever puts left in r2 does not reach the caller.
    ctx->r2 = 1;
}

// printf for patch code: the game's _Printf with proutPrintf as the output, over the caller's
// argument slots (a1-a3 are stored into them first).
extern "C" void kiln_printf(uint8_t* rdram, kiln_context* ctx) {
    // Taken before GuestFrame is built, so the slots addressed below are the caller's own.
    const uint32_t sp = static_cast<uint32_t>(ctx->r29);
    const uint32_t format = kiln::arg_u32(ctx, 0);
    // With a1-a3 stored at sp + 4, + 8 and + 12 they join the arguments the caller already put
    // from sp + 16 on. _Printf can then walk one unbroken list starting at sp + 4.
    word(rdram, sp + 4) = kiln::arg_u32(ctx, 1);
    word(rdram, sp + 8) = kiln::arg_u32(ctx, 2);
    word(rdram, sp + 12) = kiln::arg_u32(ctx, 3);
    GuestFrame frame(ctx, 0x18);
    call(_Printf, rdram, ctx, prout_printf_address, 0, format, sp + 4);
}

// strtol of the C library without overflow checks: the value wraps in 32 bits.
extern "C" void strtol_kiln(uint8_t* rdram, kiln_context* ctx) {
    const uint32_t text = kiln::arg_u32(ctx, 0);
    const uint32_t end = kiln::arg_u32(ctx, 1);
    int32_t base = kiln::arg_s32(ctx, 2);
    // Bytes are read as signed, so those from 0x80 up turn negative, match none of the character
    // ranges below and end the number.
    auto at = [&](uint32_t address) { return static_cast<int8_t>(byte(rdram, address)); };
    uint32_t p = text;
    // Moves only when the digit loop accepts a digit. If it accepts none, the end pointer handed
    // back is the start of the text, before any skipped blanks or sign.
    uint32_t last = text;
    uint32_t value = 0;
    uint32_t sign = 1;
    while (at(p) == ' ' || (at(p) >= 9 && at(p) <= 13)) {
        p++;
    }
    if (at(p) == '+') {
        p++;
    } else if (at(p) == '-') {
        sign = static_cast<uint32_t>(-1);
        p++;
    }
    // The prefix is skipped for base 16 as well as for base 0, and in both cases the digits are
    // read as base 16. "-0x1F" with base 0 gives 31 and then 0xFFFFFFE1 after the sign.
    if ((base == 16 || base == 0) && at(p) == '0' && (at(p + 1) == 'x' || at(p + 1) == 'X')) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        if (at(p) == '0') {
            base = 8;
            p++;
        } else {
            base = 10;
        }
    }
    for (;;) {
        const int32_t c = at(p);
        int32_t digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'z') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'Z') {
            digit = c - 'A' + 10;
        } else {
            break;
        }
        // A digit too large for the base ends the number like any other foreign character: "19" in
        // base 8 gives 1, with the end at the '9'.
        if (digit >= base) {
            break;
        }
        value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
        p++;
        last = p;
    }
    // A null end pointer means the caller does not want the stop position.
    if (end != 0) {
        word(rdram, end) = last;
    }
    // Multiplying by 0xFFFFFFFF negates modulo 2^32, so the unsigned arithmetic gives the right
    // signed bits: 42 becomes 0xFFFFFFD6.
    kiln::set_result_s32(ctx, value * sign);
}

// Changes neither guest memory nor registers, so r2 still holds its earlier value on return.
extern "C" void InitFrameRateControl(uint8_t*, kiln_context*) {}

// Section 2 ---------------------------------------------------------------------------------------

namespace {

// What differs between the three music players, so that play_music can serve them all. The first
// four members are functions to call. The others are guest addresses, and they are not all used
// alike: current, player and buffer are addresses of words to read, while sequence is passed on as
// it is.
struct MusicTrack {
    kiln_func_t play;
    kiln_func_t stop;
    kiln_func_t get_volume;
    kiln_func_t apply_volume;
    // Address of the word with the number of the track last requested; 0 there means there is
    // nothing to stop.
    uint32_t current;
    uint32_t player;
    uint32_t buffer;
    uint32_t sequence;
};

// Where the native frame of the music patches keeps the decompressor's scratch area.
constexpr uint32_t music_frame_size = 0x2138;
// Leaves the first 0x18 bytes of the frame free and gives the scratch area the remaining 0x2120.
// Both constants must change together if the decompressor needs more room.
constexpr uint32_t music_scratch_offset = 0x18;

// A missing track (ROM address below 0x10000) plays track 1 instead, once: when track 1 is
// missing too, nothing plays.
void play_music(const MusicTrack& t, uint8_t* rdram, kiln_context* ctx) {
    const uint32_t track = kiln::arg_u32(ctx, 0);
    GuestFrame frame(ctx, music_frame_size);
    // Leaves before anything is touched: the running track goes on and its recorded number stays.
    if (byte(rdram, 0x800241F8) != 0) {
        return;
    }
    if (word(rdram, t.current) != 0) {
        call(t.stop, rdram, ctx);
    }
    word(rdram, t.current) = track;
    // The player must have reached state 0, stopped, before its buffer and sequence are
    // overwritten below. Yielding in the loop lets other threads run meanwhile.
    while (call(alCSPGetState, rdram, ctx, word(rdram, t.player)) != 0) {
        call(runtime_calls().yield_1ms, rdram, ctx);
    }
    // Entries are 8 bytes apart and start 4 bytes into the table, so track 5 has its ROM address
    // at table + 44.
    const uint32_t rom = word(rdram, word(rdram, 0x80063534) + track * 8 + 4);
    if ((rom >> 16) == 0) {
        // The retry goes through the guest entry point with track 1. This test stops it from
        // calling itself without end when track 1 is the missing one.
        if (track != 1) {
            call(t.play, rdram, ctx, 1);
        }
        return;
    }
    // Both sizes are rounded up to 16 bytes, and the unpacked one gets 0x40 bytes of slack. 0x1234
    // becomes 0x1240 and then 0x1280. The mask keeps bit 16, so a size such as 0xFFFF can round up
    // to 0x10000.
    const uint32_t unpacked = ((kiln::guest_u16(rdram, 0x80063538 + track * 2) + 15u) & 0x1FFF0) + 0x40;
    const uint32_t packed = (kiln::guest_u16(rdram, 0x800635B8 + track * 2) + 15u) & 0x1FFF0;
    const uint32_t buffer = word(rdram, t.buffer);
    // The packed data goes to the tail of the same buffer and is unpacked toward the front, so no
    // second buffer is needed. With unpacked 0x1280 and packed 0x810 it is loaded at buffer +
    // 0xA70. The slack keeps the output further behind the input still to be read.
    call(romCopy, rdram, ctx, buffer + unpacked - packed, rom, packed);
    call(decompressdata, rdram, ctx, buffer + unpacked - packed, buffer, frame.sp() + music_scratch_offset);
    call(alCSeqNew, rdram, ctx, t.sequence, buffer);
    call(alCSPSetSeq, rdram, ctx, word(rdram, t.player), t.sequence);
    // The volume is fetched and applied before alCSPPlay, so the new sequence starts at the
    // track's volume.
    const uint32_t volume = call(t.get_volume, rdram, ctx);
    call(t.apply_volume, rdram, ctx, volume);
    call(alCSPPlay, rdram, ctx, word(rdram, t.player));
}

} // namespace

// Passes itself as the play member, so the fallback to track 1 stays on the same player, buffer
// and sequence.
extern "C" void musicTrack1Play(uint8_t* rdram, kiln_context* ctx) {
    play_music({musicTrack1Play, musicTrack1Stop, musicTrack1GetVolume, musicTrack1ApplySeqpVol, 0x80024134,
                0x80063528, 0x80063638, 0x80063660},
               rdram, ctx);
}

// Same layout as for the first player: the current words lie 8 bytes apart, the player and buffer
// pointers 4, and the sequences 0xF8.
extern "C" void musicTrack2Play(uint8_t* rdram, kiln_context* ctx) {
    play_music({musicTrack2Play, musicTrack2Stop, musicTrack2GetVolume, musicTrack2ApplySeqpVol, 0x8002413C,
                0x8006352C, 0x8006363C, 0x80063758},
               rdram, ctx);
}

extern "C" void musicTrack3Play(uint8_t* rdram, kiln_context* ctx) {
    play_music({musicTrack3Play, musicTrack3Stop, musicTrack3GetVolume, musicTrack3ApplySeqpVol, 0x80024144,
                0x80063530, 0x80063640, 0x80063850},
               rdram, ctx);
}

// The boot function: loads the game's code sections, then creates and starts the main thread.
extern "C" void init(uint8_t* rdram, kiln_context* ctx) {
    const auto& runtime = runtime_calls();
    GuestFrame frame(ctx, 40);
    call(runtime.load_overlays, rdram, ctx, 0x1050, 0x80000450, 0x20740);
    call(runtime.initialize, rdram, ctx);
    call(runtime.load_overlays, rdram, ctx, 0x5F280, 0x80400000, 0xE2D50);
    // Copies the same ROM range to the same address as the load_overlays call above; the three
    // values must match in both.
    call(runtime.pi_raw_dma, rdram, ctx, 0, 0x5F280, 0x80400000, 0xE2D50);
    const uint32_t stack_top = call(setSPToEnd, rdram, ctx, 0x803AB950, 0x8000);
    // The fifth and sixth arguments of a MIPS call go on the stack at sp + 0x10 and sp + 0x14.
    // Here they are the thread's stack top and its priority, 10, and must be stored before
    // create_thread is called.
    word(rdram, frame.sp() + 0x10) = stack_top;
    word(rdram, frame.sp() + 0x14) = 10;
    call(runtime.create_thread, rdram, ctx, 0x8005D440, 3, 0x8000074C, 0);
    call(runtime.start_thread, rdram, ctx, 0x8005D440);
    // A starting value; modelSetDistanceDisabled sets it again from the stage.
    word(rdram, distance_disabled) = 1;
}

// Creates no thread and leaves guest memory and registers as they were.
extern "C" void rmonCreateThread(uint8_t*, kiln_context*) {}

namespace {

// The sky as a fill of the whole colour image with the fog colour.
void sky_fill(uint8_t* rdram, kiln_context* ctx) {
    const uint32_t dl = kiln::arg_u32(ctx, 0);
    GuestFrame frame(ctx, 0x20);
    const uint32_t x = call(viGetX, rdram, ctx);
    const uint32_t y = call(viGetY, rdram, ctx);
    const uint32_t fog = call(fogGetCurrentEnvironmentp, rdram, ctx);
    const uint32_t framebuffer = call(runtime_calls().current_framebuffer, rdram, ctx);
    // Packs three 8-bit channels into a 5-5-5-1 pixel with the last bit set. The channels 0x80,
    // 0x40 and 0xC0 give 0x8231.
    const uint32_t colour = ((uint32_t{byte(rdram, fog + 8)} << 8) & 0xF800) |
                            ((uint32_t{byte(rdram, fog + 9)} << 3) & 0x7C0) | (byte(rdram, fog + 10) >> 2) | 1;
    // The fill colour holds the 16-bit pixel twice, as the fill writes pixels in pairs. Rectangle
    // corners are inclusive and in quarter pixels, hence the - 1 and the shifts: 320 by 240 gives
    // 0xF64FC3BC. The colour image is set here too, because zbufClearCurrentPlayer leaves it
    // pointing at the depth buffer.
    const uint32_t words[] = {
        0xE7000000, 0,
        0xBA001402, 0x00300000,
        0xFF100000 | ((x - 1) & 0xFFF), framebuffer,
        0xF7000000, (colour << 16) | colour,
        0xF6000000 | (((x - 1) << 14) & 0xFFC000) | (((y - 1) << 2) & 0xFFC), 0,
        0xE7000000, 0,
    };
    for (uint32_t i = 0; i < std::size(words); i++) {
        word(rdram, dl + 4 * i) = words[i];
    }
    // Returns the address after the 12 words written, where the caller's next command belongs. The
    // other display-list writers here do the same, so a change in the number of words must change
    // this offset.
    kiln::set_result_s32(ctx, dl + 0x30);
}

} // namespace

// Draws the same fill as skyRenderFull.
extern "C" void skyRenderTri(uint8_t* rdram, kiln_context* ctx) {
    sky_fill(rdram, ctx);
}

extern "C" void skyRenderFull(uint8_t* rdram, kiln_context* ctx) {
    sky_fill(rdram, ctx);
}

// Clears the depth buffer inside the current player's view (the extended scissor first).
extern "C" void zbufClearCurrentPlayer(uint8_t* rdram, kiln_context* ctx) {
    const uint32_t dl = kiln::arg_u32(ctx, 0);
    GuestFrame frame(ctx, 0x20);
    const uint32_t width = word(rdram, 0x8008E110);
    const uint32_t height = word(rdram, 0x8008E114);
    const uint32_t depth = word(rdram, 0x8004E900);
    uint32_t right;
    uint32_t left = 0;
    // With one or two players each view spans the full width, so only three or more need a left
    // and a right half.
    if (static_cast<int32_t>(call(getPlayerCount, rdram, ctx)) < 3) {
        right = call(viGetX, rdram, ctx) - 1;
    } else {
        const int32_t player = static_cast<int32_t>(call(get_cur_playernum, rdram, ctx));
        const int32_t x = static_cast<int32_t>(call(viGetX, rdram, ctx));
        // Players 0 and 2 have the left half, the others the right. At a width of 320 the left
        // half ends at 159 and the right one runs from 160 to 319.
        if (player == 0 || player == 2) {
            right = static_cast<uint32_t>(x / 2) - 1;
        } else {
            left = (static_cast<uint32_t>(x / 2) << 14) & 0xFFC000;
            right = static_cast<uint32_t>(x) - 1;
        }
    }
    const uint32_t words[] = {
        0xE7000000, 0,
        0xB900031D, 0,
        0xFF100000 | ((width - 1) & 0xFFF), depth ^ 0x80000000,
        0xBA001402, 0x00300000,
        0xF7000000, 0xFFFCFFFC,
        0x64000005, 0x01000000,
        0, 0x3C0,
        0xF6000000 | (((right << 14) + 0x3C0000) & 0xFFC000) | (((height << 2) + 0xFFC) & 0xFFC), left,
        0xE7000000, 0,
    };
    for (uint32_t i = 0; i < std::size(words); i++) {
        word(rdram, dl + 4 * i) = words[i];
    }
    kiln::set_result_s32(ctx, dl + 0x48);
}

// The renderer's extended scissor command in place of the game's view scissor.
extern "C" void bgScissorCurrentPlayerView(uint8_t* rdram, kiln_context* ctx) {
    const uint32_t dl = kiln::arg_u32(ctx, 0);
    // The same four words stand inside the list of zbufClearCurrentPlayer; keep the two in step.
    word(rdram, dl) = 0x64000005;
    word(rdram, dl + 4) = 0x01000000;
    word(rdram, dl + 8) = 0;
    word(rdram, dl + 12) = 0x3C0;
    kiln::set_result_s32(ctx, dl + 0x10);
}

// Gives 0 in stage 37 and 1 in every other, replacing the value set by init.
extern "C" void modelSetDistanceDisabled(uint8_t* rdram, kiln_context*) {
    word(rdram, distance_disabled) = sword(rdram, current_stage) != 37 ? 1 : 0;
}

// A full-screen rectangle in the current player's fade colour.
extern "C" void currentPlayerDrawFade(uint8_t* rdram, kiln_context* ctx) {
    const uint32_t dl = kiln::arg_u32(ctx, 0);
    float fade;
    uint32_t red = 0, green = 0, blue = 0;
    // When either word is set, the player's own fade is not consulted: the colour stays black and
    // the strength is k_1.
    if ((word(rdram, 0x80036230) | word(rdram, 0x80036234)) != 0) {
        fade = load_float(rdram, k_1);
    } else {
        const uint32_t player = word(rdram, current_player);
        fade = load_float(rdram, player + 0x3DC);
        // Nothing to draw: the list pointer goes back unchanged and no command is added.
        if (fade <= 0.0f) {
            kiln::set_result_s32(ctx, dl);
            return;
        }
        red = word(rdram, player + 0x3D0);
        green = word(rdram, player + 0x3D4);
        blue = word(rdram, player + 0x3D8);
    }
    // The fraction is cut off, not rounded: with k_255 at 255, a fade of 0.5 gives an alpha of
    // 127.
    const uint32_t alpha = static_cast<uint32_t>(truncate_word(fade * load_float(rdram, k_255)));
    // The rectangle is a fixed 320 by 240, whatever the player's view is. The last three pairs set
    // three of the modes changed at the top to other values, so later drawing does not inherit the
    // fade's settings for them; the remaining modes stay as the fade left them.
    const uint32_t words[] = {
        0xE7000000, 0,
        0xBA001402, 0,
        0xBA000602, 0x000000C0,
        0xBA001301, 0,
        0xB9000002, 0,
        0xBA001001, 0,
        0xBA000C02, 0x00002000,
        0xBA000903, 0x00000C00,
        0xBA000E02, 0,
        0xB900031D, 0x00504340,
        0xFCFFFFFF, 0xFFFDF6FB,
        0xFA000000, (red << 24) | ((green << 16) & 0xFF0000) | ((blue << 8) & 0xFF00) | (alpha & 0xFF),
        0xF65003C0, 0,
        0xE7000000, 0,
        0xBA000602, 0x00000040,
        0xBA001301, 0x00080000,
        0xBA001001, 0x00010000,
    };
    for (uint32_t i = 0; i < std::size(words); i++) {
        word(rdram, dl + 4 * i) = words[i];
    }
    kiln::set_result_s32(ctx, dl + 0x88);
}

namespace {

// Gives a when the values are equal or when either is NaN; max_float does the same.
float min_float(float a, float b) {
    return b < a ? b : a;
}
float max_float(float a, float b) {
    return b > a ? b : a;
}

} // namespace

// The current player's screen bounds: a fixed rectangle during demos and in one stage, else
// 1280 pixels beyond the view's left and right edges, within -640 and 3X.
extern "C" void bgUpdateCurrentPlayerScreenMinMax(uint8_t* rdram, kiln_context* ctx) {
    GuestFrame frame(ctx, 0x30);
    const uint32_t player = word(rdram, current_player);
    auto as_float = [&](kiln_func_t function) {
        // The cast to signed comes first so that a negative result stays negative instead of
        // becoming a float near 4294967296.
        return static_cast<float>(static_cast<int32_t>(call(function, rdram, ctx)));
    };
    const float x = as_float(viGetX);
    const float y = as_float(viGetY);
    const float left = as_float(viGetViewLeft);
    const float top = as_float(viGetViewTop);
    const float width = as_float(viGetViewWidth);
    const float height = as_float(viGetViewHeight);
    float min_x, min_y, max_x, max_y;
    if (word(rdram, demo_flag) != 0 || (sword(rdram, current_stage) == 37 && word(rdram, 0x800362A8) == 1)) {
        // r0 and r1 are lower limits for the left and top, while r2 and r3 are offsets added to
        // the screen size to form the upper limits. The upper limit is applied last, so it wins if
        // the two conflict.
        const float r0 = static_cast<float>(sword(rdram, 0x80041204));
        const float r1 = static_cast<float>(sword(rdram, 0x80041208));
        const float r2 = static_cast<float>(sword(rdram, 0x8004120C));
        const float r3 = static_cast<float>(sword(rdram, 0x80041210));
        min_x = min_float(x + r2, max_float(left, r0));
        min_y = min_float(y + r3, max_float(top, r1));
        max_x = min_float(x + r2, max_float(r0, left + width));
        max_y = min_float(y + r3, max_float(r1, top + height));
    } else {
        // Subtracting m1280 adds 1280 on the right. For a view from 0 to 320 on a 320-wide screen,
        // the left bound is raised from -1280 to -640 and the right one cut from 1600 to 960. The
        // vertical bounds get no margin and stay between 0 and Y.
        const float right_limit = x * load_float(rdram, k_3);
        const float m1280 = load_float(rdram, k_m1280);
        const float m640 = load_float(rdram, k_m640);
        min_x = min_float(right_limit, max_float(left + m1280, m640));
        min_y = min_float(max_float(top, 0.0f), y);
        max_x = min_float(right_limit, max_float(left + width - m1280, m640));
        max_y = min_float(max_float(top + height, 0.0f), y);
    }
    store_float(rdram, player + 0x1118, min_x);
    store_float(rdram, player + 0x111C, min_y);
    store_float(rdram, player + 0x1120, max_x);
    store_float(rdram, player + 0x1124, max_y);
}

// f0 = the instance's size; a null instance or description is reported and gives 0.0 (the
// game's code would read through the null pointer).
extern "C" void getinstsize(uint8_t* rdram, kiln_context* ctx) {
    const uint32_t instance = kiln::arg_u32(ctx, 0);
    GuestFrame frame(ctx, 0x18);
    // The description pointer is read only once the instance is known not to be null.
    const uint32_t description = instance == 0 ? 0 : word(rdram, instance + 8);
    if (instance == 0 || description == 0) {
        call(osSyncPrintf, rdram, ctx, instance == 0 ? s_no_objinst : s_no_objdesc);
        call(return_null, rdram, ctx);
        // Set after both calls, so nothing they leave in f0 can replace the 0.0.
        set_f0(ctx, 0.0f);
        return;
    }
    // The instance's own scale times the size in its description, enlarged by k_4 outside demos.
    // With k_4 at 4, a scale of 1.5 and a size of 2.0 give 3.0 in a demo and 12.0 otherwise.
    float size = load_float(rdram, instance + 0x14) * load_float(rdram, description + 0x10);
    if (word(rdram, demo_flag) == 0) {
        size = size * load_float(rdram, k_4);
    }
    set_f0(ctx, size);
}

// Scales only the returned copy; the player's stored value is unchanged, so repeated calls do not
// compound the factor.
extern "C" void getPlayer_c_lodscalez(uint8_t* rdram, kiln_context* ctx) {
    set_f0(ctx, load_float(rdram, word(rdram, current_player) + 0x10F8) * load_float(rdram, k_0_125));
}

// The pak of controller a0 counts as present, without probing it.
extern "C" void joyRumblePakInit(uint8_t* rdram, kiln_context* ctx) {
    // One word per controller: number 2 is marked at 0x800266E0.
    word(rdram, 0x800266D8 + kiln::arg_u32(ctx, 0) * 4) = 1;
    ctx->r2 = 1;
}

extern "C" void interface_menu00_legalscreen(uint8_t* rdram, kiln_context* ctx) {
    GuestFrame frame(ctx, 0x18);
    // Float arguments are placed in f12 and f14 by hand, as the calls here pass only integers in
    // their argument list.
    ctx->f12.fl = load_float(rdram, k_60);
    call(viSetFovY, rdram, ctx);
    ctx->f12.fl = load_float(rdram, k_4_3);
    call(viSetAspect, rdram, ctx);
    ctx->f12.fl = load_float(rdram, k_100);
    ctx->f14.fl = load_float(rdram, k_10000);
    call(viSetZRange, rdram, ctx);
    call(viSetUseZBuf, rdram, ctx, 0);
    word(rdram, demo_flag) = 0;
    // The timer grows by the word at 0x80048174 and not by one per call. In steps of 2 from 0, it
    // passes the limit of 241 on the 121st call.
    word(rdram, 0x8002A6CC) += word(rdram, 0x80048174);
    // Buttons are read only while the word at 0x8002A72C is 0; otherwise only the timer leaves
    // this screen.
    if (word(rdram, 0x8002A72C) == 0 && call(joyGetButtonsPressedThisFrame, rdram, ctx, 0, 0xFFFF) != 0) {
        call(frontChangeMenu, rdram, ctx, word(rdram, 0x8002A730) == 0 ? 5 : 1, 1);
    }
    if (sword(rdram, 0x8002A6CC) >= 241) {
        // Menu 22 needs both no controller and a nonzero word at 0x8002A72C; in any other case the
        // timeout leads to menu 1.
        const bool no_controller = static_cast<int32_t>(call(joyGetControllerCount, rdram, ctx)) < 1;
        call(frontChangeMenu, rdram, ctx, no_controller && word(rdram, 0x8002A72C) != 0 ? 22 : 1, 1);
    }
}

// Picks a demo recording among those of unlocked stages; with none, the demo flag is cleared and
// nothing is replayed (the game's code would divide by zero).
extern "C" void select_ramrom_to_play(uint8_t* rdram, kiln_context* ctx) {
    GuestFrame frame(ctx, 0x18);
    word(rdram, demo_flag) = 1;
    const int32_t highest = static_cast<int32_t>(call(fileGetHighestStageUnlockedAnyFolder, rdram, ctx));
    uint32_t count = 0;
    // Each entry holds a recording's address and its stage number, and a zero address ends the
    // table. Counting stops at the first stage above the highest one unlocked, so entries must be
    // in rising stage order for all the unlocked ones to be found.
    while (word(rdram, 0x800481F0 + count * 8) != 0 && sword(rdram, 0x800481F4 + count * 8) <= highest) {
        count++;
    }
    if (count == 0) {
        // getinstsize and bgUpdateCurrentPlayerScreenMinMax also act on this flag, so it must not
        // stay set when no demo runs.
        word(rdram, demo_flag) = 0;
        return;
    }
    // The remainder is always a valid index below count: a random 7 with 3 recordings picks entry
    // 1.
    const uint32_t pick = call(randomGetNext, rdram, ctx) % count;
    call(replay_recorded_ramrom_at_address, rdram, ctx, word(rdram, 0x800481F0 + pick * 8));
}
