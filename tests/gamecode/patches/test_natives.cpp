// The display-list writers and the small natives: the words and results they produce, the calls
// they make, and the same on the same inputs from the image's own code translated live.
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include <kiln/functions.hpp>
#include <kiln/overlays.hpp>

#include "patch_fixture.hpp"

namespace {

using patch_test::context;
using patch_test::Guest;
using patch_test::LiveImage;
using patch_test::v0;

// The areas below lie 0x10000 bytes apart. The longest list written here, the gradient's 0x66D0
// bytes, fits without reaching the next area.
constexpr uint32_t dl = 0x80100000;
constexpr uint32_t fog_record = 0x80110000;
constexpr uint32_t player_record = 0x80120000;
constexpr uint32_t scratch = 0x80130000;

// What one run of a function left behind.
struct Outcome {
    // Kept at full width so that a missing sign extension shows up as a difference. f0 is kept as
    // bits for the same reason: an exact comparison also covers NaN and signed zero.
    uint64_t v0, v1;
    uint32_t f0;
    gpr sp, ra;
    std::vector<std::string> calls;
    std::string printed;
    // The requested regions one after another, so an index into a later region starts after the
    // words of those before it.
    std::vector<uint32_t> memory;
};

struct Region {
    uint32_t address;
    size_t words;
};

using Prepare = std::function<void(const Guest&)>;

Outcome run(kiln_func_t function, const Prepare& setup, std::initializer_list<uint32_t> args,
            std::initializer_list<Region> regions, float f12 = 0.0f) {
    // Each run starts from its own guest memory, so nothing the native wrote can reach the
    // translated function.
    Guest guest;
    // Must come before setup, which installs the doubles' behaviour and would otherwise be undone.
    doubles::reset();
    setup(guest);
    kiln_context ctx = context(args);
    ctx.f12.fl = f12;
    // A marker return address: finding it unchanged afterwards shows that the function restored ra
    // after its own calls.
    ctx.r31 = 0x80001234;
    function(guest.rdram(), &ctx);
    // The stack pointer, return address and call log are captured before anything else touches the
    // doubles. The memory words are added below while this guest still exists.
    Outcome outcome{ctx.r2, ctx.r3, ctx.f0.u32l, ctx.r29, ctx.r31, doubles::call_names(), doubles::printed(), {}};
    for (const Region& region : regions) {
        std::vector<uint32_t> words = guest.words(region.address, region.words);
        outcome.memory.insert(outcome.memory.end(), words.begin(), words.end());
    }
    return outcome;
}

// Runs the native and the image's translated function of the same name on the same inputs and
// expects the same outcome; returns the native's.
Outcome run_both(const std::string& name, kiln_func_t native, const Prepare& setup, std::initializer_list<uint32_t> args,
                 std::initializer_list<Region> regions, float f12 = 0.0f) {
    // The native runs first and the translated function second, each with its own reset. After
    // run_both, doubles::calls_of therefore shows the translated function's calls, while the
    // returned outcome is the native's.
    Outcome ours = run(native, setup, args, regions, f12);
    EXPECT_TRUE(LiveImage::get().good());
    kiln_func_t translated = LiveImage::get().function(name);
    EXPECT_NE(translated, nullptr) << name;
    // A missing function is already recorded as a failure; returning here avoids calling through a
    // null pointer and lets the caller check the native's outcome.
    if (translated == nullptr) {
        return ours;
    }
    // Setup runs a second time here, so it has to build any counters or other changing state
    // afresh on each call.
    Outcome image = run(translated, setup, args, regions, f12);
    // Results only: both leave other values in the registers they use as scratch.
    static const std::map<std::string, int> results = {
        {"skyRenderTri", 1}, {"skyRenderFull", 1}, {"zbufClearCurrentPlayer", 1}, {"currentPlayerDrawFade", 1},
        {"bgScissorCurrentPlayerView", 1}, {"titleRenderFolderMenuBackgroundLines", 1}, {"strtol_kiln", 1},
        {"joyRumblePakInit", 1}, {"kiln_printf", 1}, {"__fixunssfdi", 2}, {"__floatundisf", 3},
        {"getinstsize", 3}, {"getPlayer_c_lodscalez", 3}};
    const auto result = results.find(name);
    const int kind = result == results.end() ? 0 : result->second;
    if (kind == 1 || kind == 2) {
        EXPECT_EQ(ours.v0, image.v0) << name;
    }
    if (kind == 2) {
        EXPECT_EQ(ours.v1, image.v1) << name;
    }
    if (kind == 3) {
        EXPECT_EQ(ours.f0, image.f0) << name;
    }
    // Compares the names and order of the calls but not their arguments. Tests that care about
    // arguments look them up in the doubles.
    EXPECT_EQ(ours.calls, image.calls) << name;
    EXPECT_EQ(ours.printed, image.printed) << name;
    // Covers just the regions the caller named; a write elsewhere goes unnoticed, so list each
    // area a function is meant to change.
    EXPECT_EQ(ours.memory, image.memory) << name;
    EXPECT_EQ(ours.sp, image.sp) << name;
    // Equality alone would let both runs lose the same amount of stack, so the native is also held
    // to the starting value.
    EXPECT_EQ(ours.sp, kiln::sign_extend(patch_test::stack_top)) << name;
    EXPECT_EQ(ours.ra, 0x80001234u) << name;
    return ours;
}

// A 320 x 240 screen, for setups that need the screen size.
void screen(const Guest&) {
    doubles::returns("viGetX", 320);
    doubles::returns("viGetY", 240);
}

TEST(PatchDisplayLists, SkyFillsTheColourImageWithTheFog) {
    struct Case {
        uint8_t red, green, blue;
        uint32_t fill;
    };
    // The fill word is the colour in 5-5-5-1 form, written twice. For 255, 128, 0: 31 << 11 | 16
    // << 6 | 0 << 1 | 1 = 0xFC01. Black is 0x0001 because the alpha bit stays set.
    const Case cases[] = {{255, 255, 255, 0xFFFFFFFF}, {0, 0, 0, 0x00010001}, {255, 128, 0, 0xFC01FC01}};
    for (const Case& c : cases) {
        const Prepare setup = [&](const Guest& guest) {
            screen(guest);
            doubles::returns("fogGetCurrentEnvironmentp", fog_record);
            doubles::returns("osViGetCurrentFramebuffer_kiln", 0x80200000);
            kiln::guest_u8(guest.rdram(), fog_record + 8) = c.red;
            kiln::guest_u8(guest.rdram(), fog_record + 9) = c.green;
            kiln::guest_u8(guest.rdram(), fog_record + 10) = c.blue;
        };
        // Both sky functions must produce the same list, so they share one expectation.
        for (auto [name, native] : {std::pair<const char*, kiln_func_t>{"skyRenderTri", skyRenderTri},
                                     std::pair<const char*, kiln_func_t>{"skyRenderFull", skyRenderFull}}) {
            // The list is 12 words (0x30 bytes). The thirteenth is read as well, to show that
            // nothing is written past the returned end.
            Outcome outcome = run_both(name, native, setup, {dl}, {{dl, 13}});
            // The rectangle's corner is in quarter pixels: 0x4FC / 4 = 319 and 0x3BC / 4 = 239,
            // the last column and row of the screen. The low bits of 0xFF10013F hold the width
            // less one, also 319.
            const std::vector<uint32_t> expected = {0xE7000000, 0, 0xBA001402, 0x00300000, 0xFF10013F, 0x80200000,
                                                    0xF7000000, c.fill,     0xF64FC3BC, 0,          0xE7000000, 0, 0};
            EXPECT_EQ(outcome.memory, expected) << name;
            EXPECT_EQ(outcome.v0, kiln::sign_extend(dl + 0x30)) << name;
        }
    }
}

TEST(PatchDisplayLists, DepthClearByPlayerCount) {
    struct Case {
        const char* what;
        uint32_t players, player;
        // The rectangle command's two words: the lower right corner sits in the first, the upper
        // left corner in the second.
        uint32_t rectangle, left;
    };
    // The horizontal fields are in quarter pixels. 0x8BC / 4 = 559 and 0x63C / 4 = 399 are right
    // edges, and 0x280 / 4 = 160 is where the right half starts. Two players use the full width,
    // so the player number matters with four.
    const Case cases[] = {
        {"two players: the full width", 2, 0, 0xF68BC3BC, 0},
        {"four players, player 0: the left half", 4, 0, 0xF663C3BC, 0},
        {"four players, player 1: the right half", 4, 1, 0xF68BC3BC, 0x280000},
        {"four players, player 2: the left half", 4, 2, 0xF663C3BC, 0},
    };
    for (const Case& c : cases) {
        const Prepare setup = [&](const Guest& guest) {
            screen(guest);
            doubles::returns("getPlayerCount", c.players);
            doubles::returns("get_cur_playernum", c.player);
            guest.word(0x8008E110) = 320;
            guest.word(0x8008E114) = 240;
            // The depth buffer's address appears in the list as the physical address 0x00250000,
            // with the segment bits removed.
            guest.word(0x8004E900) = 0x80250000;
        };
        // 0x48 bytes are 18 words; the nineteenth checks the end again.
        Outcome outcome = run_both("zbufClearCurrentPlayer", zbufClearCurrentPlayer, setup, {dl}, {{dl, 19}});
        // Words 10 to 13 are the same four that bgScissorCurrentPlayerView writes by itself. They
        // come before the rectangle they apply to.
        const std::vector<uint32_t> expected = {
            0xE7000000, 0,          0xB900031D, 0, 0xFF10013F, 0x00250000, 0xBA001402, 0x00300000, 0xF7000000,
            0xFFFCFFFC, 0x64000005, 0x01000000, 0, 0x3C0,      c.rectangle, c.left,    0xE7000000, 0,
            0};
        EXPECT_EQ(outcome.memory, expected) << c.what;
        EXPECT_EQ(outcome.v0, kiln::sign_extend(dl + 0x48)) << c.what;
    }
}

TEST(PatchDisplayLists, FadeRectangle) {
    const auto fade_setup = [](float fade, uint32_t red, uint32_t green, uint32_t blue) {
        // The values are captured by copy because the returned setup outlives this call and is run
        // twice.
        return [=](const Guest& guest) {
            guest.word(0x80079EB0) = player_record;
            guest.set_float(player_record + 0x3DC, fade);
            guest.word(player_record + 0x3D0) = red;
            guest.word(player_record + 0x3D4) = green;
            guest.word(player_record + 0x3D8) = blue;
        };
    };
    Outcome half = run_both("currentPlayerDrawFade", currentPlayerDrawFade, fade_setup(0.5f, 255, 128, 0), {dl},
                            {{dl, 35}});
    EXPECT_EQ(half.v0, kiln::sign_extend(dl + 0x88));
    EXPECT_EQ(half.memory[22], 0xFA000000u);
    // The colour is packed as red, green, blue and alpha, one byte each. Alpha is the fade times
    // 255 with the fraction dropped: 127.5 becomes 0x7F.
    EXPECT_EQ(half.memory[23], 0xFF80007Fu);
    // 0x500 / 4 = 320 and 0x3C0 / 4 = 240, so the rectangle reaches the full screen size.
    EXPECT_EQ(half.memory[24], 0xF65003C0u);
    EXPECT_EQ(half.memory[33], 0x00010000u);
    EXPECT_EQ(half.memory[34], 0u);

    Outcome none = run_both("currentPlayerDrawFade", currentPlayerDrawFade, fade_setup(0.0f, 255, 0, 0), {dl}, {{dl, 35}});
    // With no fade the list is left untouched and the pointer comes back as it was passed.
    EXPECT_EQ(none.v0, kiln::sign_extend(dl));
    EXPECT_EQ(none.memory, std::vector<uint32_t>(35, 0));

    // A forced fade (either word set) is opaque black.
    Outcome forced = run_both(
        "currentPlayerDrawFade", currentPlayerDrawFade, [](const Guest& guest) { guest.word(0x80036234) = 1; }, {dl},
        {{dl, 35}});
    EXPECT_EQ(forced.memory[23], 0x000000FFu);

    // Alpha out of range converts as the translated code does: saturated, NaN as 0.
    const float odd_fades[] = {std::numeric_limits<float>::quiet_NaN(), 1e10f, 2.0f};
    // NaN gives 0. 1e10 * 255 exceeds a 32-bit integer and saturates at 0x7FFFFFFF, whose low byte
    // is 0xFF. 2.0 * 255 = 510 = 0x1FE fits, so just its low byte 0xFE remains and the alpha is
    // not clamped to 255.
    const uint32_t alphas[] = {0x00, 0xFF, 0xFE};
    for (size_t i = 0; i < std::size(odd_fades); i++) {
        Outcome odd = run_both("currentPlayerDrawFade", currentPlayerDrawFade, fade_setup(odd_fades[i], 0, 0, 0), {dl},
                               {{dl, 35}});
        EXPECT_EQ(odd.memory[23] & 0xFF, alphas[i]) << odd_fades[i];
    }
}

TEST(PatchDisplayLists, ExtendedScissor) {
    Outcome outcome = run_both("bgScissorCurrentPlayerView", bgScissorCurrentPlayerView, [](const Guest&) {}, {dl},
                               {{dl, 5}});
    // Four words are written and the fifth must stay zero. 0x3C0 is the screen height in quarter
    // pixels, 240 * 4.
    EXPECT_EQ(outcome.memory, (std::vector<uint32_t>{0x64000005, 0x01000000, 0, 0x3C0, 0}));
    EXPECT_EQ(outcome.v0, kiln::sign_extend(dl + 0x10));
}

TEST(PatchDisplayLists, Gradient) {
    constexpr uint32_t start = scratch, end = scratch + 0x10, texture = 0x80400000;
    const auto colours = [](std::array<uint32_t, 3> from, std::array<uint32_t, 3> to) {
        return [=](const Guest& guest) {
            for (uint32_t i = 0; i < 3; i++) {
                guest.word(start + 4 * i) = from[i];
                guest.word(end + 4 * i) = to[i];
            }
            // The end colour's address is the caller's stack word 0x10.
            guest.word(patch_test::stack_top + 0x10) = end;
        };
    };
    // Two words of announcement, 299 lines of 22 words, and one more word that must stay zero. 2 +
    // 6578 = 6580 words are 0x66D0 bytes, the distance the returned pointer moves.
    constexpr size_t words = 2 + 299 * 22 + 1;
    // A positive, a negative and a zero offset. The zero case has no offset words of its own to
    // check below and relies on the comparison inside run_both.
    for (int32_t offset : {2, -3, 0}) {
        Outcome outcome = run_both("titleRenderFolderMenuBackgroundLines", titleRenderFolderMenuBackgroundLines,
                                   colours({0, 64, 255}, {255, 0, 10}), {dl, texture, static_cast<uint32_t>(offset), start},
                                   {{dl, words}, {0x8002B900, 6}});
        EXPECT_EQ(outcome.v0, kiln::sign_extend(dl + 0x66D0));
        const std::vector<uint32_t>& w = outcome.memory;
        EXPECT_EQ(w[0], 0x00474C6Du);
        EXPECT_EQ(w[1], 0x10000064u);
        EXPECT_EQ(w[words - 1], 0u);
        EXPECT_EQ(w[2 + 1], texture);
        EXPECT_EQ(w[2 + 22 * 298 + 1], texture + 440 * 298);
        if (offset == 2) {
            // A positive offset moves the rectangle: the upper half of this word is 8 more than
            // with offset -3, which is 2 pixels in quarter pixels. The texture start in word 20
            // stays 0.
            EXPECT_EQ(w[2 + 18], 0xFC980040u);
            EXPECT_EQ(w[2 + 20], 0u);
        } else if (offset == -3) {
            EXPECT_EQ(w[2 + 18], 0xFC900040u);
            // A negative offset moves the texture instead: 3 texels in steps of 1/32 are 0x60,
            // held in the upper half of the word.
            EXPECT_EQ(w[2 + 20], 0x00600000u);
            // The next line is one pixel further down: its low field grows by 4 quarter pixels,
            // from 0x40 to 0x44.
            EXPECT_EQ(w[2 + 22 + 18], 0xFC900044u);
        }
        EXPECT_EQ(w[2 + 15], 0x0040FFFFu); // line 0: the start colour
        EXPECT_EQ(w[2 + 22 * 298 + 15], 0xFE000AFFu);
        // The colours are kept as floats: the start colour after the end colour.
        EXPECT_EQ(outcome.memory[words + 5], std::bit_cast<uint32_t>(10.0f));
    }
    // With equal ends, each line must have exactly the given colour; an interpolation that drifted
    // would show here. 12, 34 and 56 are 0C, 22 and 38.
    Outcome equal = run_both("titleRenderFolderMenuBackgroundLines", titleRenderFolderMenuBackgroundLines,
                             colours({12, 34, 56}, {12, 34, 56}), {dl, texture, 0, start}, {{dl, words}});
    for (uint32_t line = 0; line < 299; line++) {
        ASSERT_EQ(equal.memory[2 + 22 * line + 15], 0x0C2238FFu) << line;
    }
}

TEST(PatchNatives, InitBootsTheMainThread) {
    const Prepare setup = [](const Guest&) {
        // The address init passes to setSPToEnd plus the size it passes: 0x803AB950 + 0x8000. The
        // same value must come back as the new thread's stack top.
        doubles::returns("setSPToEnd", 0x803B3950);
        doubles::on("osCreateThread_kiln", [](uint8_t* rdram, kiln_context* ctx) {
            // Stack words 0x10 and 0x14: the stack top and the priority.
            doubles::calls().back().args[0] = kiln::guest_u32(rdram, ctx->r29 + 0x10);
            doubles::calls().back().args[1] = kiln::guest_u32(rdram, ctx->r29 + 0x14);
            // The recorded sp is reused as a flag here: 1 when all four register arguments are as
            // expected. The test below reads it in that sense.
            doubles::calls().back().sp = static_cast<uint32_t>(ctx->r4 == kiln::sign_extend(0x8005D440) &&
                                                                ctx->r5 == 3 && ctx->r6 == kiln::sign_extend(0x8000074C) &&
                                                                ctx->r7 == 0);
        });
    };
    Outcome outcome = run_both("init", init, setup, {}, {{0x80035E84, 1}});
    // The order matters at boot: the first code segment is registered before osInitialize, the
    // game segment before its DMA, and the thread is created before it is started.
    const std::vector<std::string> expected = {"kiln_load_overlays", "osInitialize",        "kiln_load_overlays",
                                               "boot_osPiRawStartDma", "setSPToEnd",         "osCreateThread_kiln",
                                               "osStartThread_kiln"};
    EXPECT_EQ(outcome.calls, expected);
    EXPECT_EQ(outcome.memory, std::vector<uint32_t>{1});

    Guest guest;
    doubles::reset();
    setup(guest);
    kiln_context ctx = context();
    // s0 and s1 must survive a call under the MIPS calling convention. run_both does not compare
    // them, so this separate run of the native checks them, along with the native's own call
    // arguments.
    ctx.r16 = 0x1616;
    ctx.r17 = 0x1717;
    init(guest.rdram(), &ctx);
    const auto& calls = doubles::calls();
    // ROM offset, guest address and size. This is the same load that PatchBinding makes before its
    // strtol lookup.
    const uint32_t load_code[] = {0x1050, 0x80000450, 0x20740};
    const uint32_t load_game[] = {0x5F280, 0x80400000, 0xE2D50};
    // The DMA copies exactly the range registered just before it; the leading 0 is the direction,
    // a read into memory.
    const uint32_t dma[] = {0, 0x5F280, 0x80400000, 0xE2D50};
    EXPECT_TRUE(std::equal(std::begin(load_code), std::end(load_code), calls[0].args));
    EXPECT_TRUE(std::equal(std::begin(load_game), std::end(load_game), calls[2].args));
    EXPECT_TRUE(std::equal(std::begin(dma), std::end(dma), calls[3].args));
    EXPECT_EQ(calls[4].args[0], 0x803AB950u);
    EXPECT_EQ(calls[4].args[1], 0x8000u);
    EXPECT_EQ(calls[5].args[0], 0x803B3950u);
    EXPECT_EQ(calls[5].args[1], 10u);
    EXPECT_EQ(calls[5].sp, 1u) << "thread 0x8005D440, id 3, entry 0x8000074C, argument 0";
    EXPECT_EQ(calls[6].args[0], 0x8005D440u);
    EXPECT_EQ(ctx.r16, 0x1616u);
    EXPECT_EQ(ctx.r17, 0x1717u);
    EXPECT_EQ(ctx.r29, kiln::sign_extend(patch_test::stack_top));
}

TEST(PatchNatives, NumberParser) {
    struct Case {
        const char* text;
        int32_t base;
        int32_t value;
        uint32_t end; // characters taken
    };
    // With no digits, or with a base that is not supported, the end stays at the start of the
    // text, as for "z" and base 1. Otherwise it counts spaces, sign and prefix too: "  -0x1A"
    // takes 2 + 1 + 2 + 2 = 7 characters. Letters count as digits in either case, up to 35 in base
    // 36.
    const Case cases[] = {
        {"  -0x1A", 16, -26, 7},
        {"z", 10, 0, 0},
        {"0", 0, 0, 0},
        {"077", 0, 63, 3},
        {"0x7fffffff", 0, 0x7FFFFFFF, 10},
        {"4294967297", 10, 1, 10}, // wraps in 32 bits
        {"\t+42abc", 10, 42, 4},
        {"Zz", 36, 35 * 36 + 35, 2},
        {"-2147483648", 10, std::numeric_limits<int32_t>::min(), 11},
        {"12", 1, 0, 0},
    };
    for (const Case& c : cases) {
        const Prepare setup = [&](const Guest& guest) { guest.write_string(scratch, c.text); };
        // The end pointer is written 0x100 bytes after the start of the text, clear of every
        // string used here.
        Outcome outcome = run_both("strtol_kiln", strtol_kiln, setup, {scratch, scratch + 0x100, static_cast<uint32_t>(c.base)},
                                   {{scratch + 0x100, 1}});
        EXPECT_EQ(static_cast<int32_t>(outcome.v0), c.value) << c.text;
        EXPECT_EQ(outcome.memory[0], scratch + c.end) << c.text;
    }
    // Ordinary inputs agree with the C library.
    for (const char* text : {"123", "-99", "0x10", "010", "  +7", "ff", "-0"}) {
        for (int base : {0, 8, 10, 16}) {
            Guest guest;
            guest.write_string(scratch, text);
            // The end pointer is null here, which the parser must accept without writing through
            // it.
            kiln_context ctx = context({scratch, 0, static_cast<uint32_t>(base)});
            strtol_kiln(guest.rdram(), &ctx);
            EXPECT_EQ(static_cast<int32_t>(v0(ctx)), std::strtol(text, nullptr, base)) << text << " base " << base;
        }
    }
}

TEST(PatchNatives, FloatConversions) {
    struct ToInteger {
        float value;
        uint64_t expected;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    // The fraction is dropped, negative values give 0, and NaN or anything from 2^64 up gives all
    // ones. The largest float below that, 0x1.fffffep63, is 2^64 - 2^40 and converts exactly.
    const ToInteger to_integer[] = {
        {0.5f, 0},           {1.5f, 1},         {0x1p64f, ~0ull},      {infinity, ~0ull},
        {-infinity, 0},      {std::numeric_limits<float>::quiet_NaN(), ~0ull},
        {-5.0f, 0},          {1e-40f, 0},       {0x1.fffffep63f, 0xFFFFFF0000000000ull},
        {123456.75f, 123456}, {0x1p40f, 0x10000000000ull}, {4294967296.0f, 0x100000000ull},
    };
    for (const ToInteger& c : to_integer) {
        Outcome outcome = run_both("__fixunssfdi", __fixunssfdi, [](const Guest&) {}, {}, {}, c.value);
        // A 64-bit result comes back in two 32-bit halves, the upper in v0 and the lower in v1.
        EXPECT_EQ(static_cast<uint32_t>(outcome.v0), static_cast<uint32_t>(c.expected >> 32)) << c.value;
        EXPECT_EQ(static_cast<uint32_t>(outcome.v1), static_cast<uint32_t>(c.expected)) << c.value;
    }
    for (uint32_t value : {0u, 1u, 3u, 0x00FFFFFFu, 0x01000001u, 0x7FFFFFFFu, 0x80000001u, 0xFFFFFFFFu, 0x12345678u}) {
        // The value is passed as one 32-bit word in the first argument register, and the result
        // must be that same number as a float.
        Outcome outcome = run_both("__floatundisf", __floatundisf, [](const Guest&) {}, {value}, {});
        // The host's conversion, rounded toward zero.
        float expected = static_cast<float>(value);
        // The host rounds to nearest, so a result above the input is moved down one float.
        // 0xFFFFFFFF first becomes 4294967296 and then 4294967040. A double holds each 32-bit
        // integer exactly, which makes the comparison reliable.
        if (static_cast<double>(expected) > static_cast<double>(value)) {
            expected = std::nextafter(expected, 0.0f);
        }
        EXPECT_EQ(outcome.f0, std::bit_cast<uint32_t>(expected)) << value;
    }
}

TEST(PatchNatives, SmallPatches) {
    // Level of detail: the player's factor x 0.125.
    Outcome lod = run_both(
        "getPlayer_c_lodscalez", getPlayer_c_lodscalez,
        [](const Guest& guest) {
            guest.word(0x80079EB0) = player_record;
            guest.set_float(player_record + 0x10F8, 8.0f);
        },
        {}, {});
    EXPECT_EQ(lod.f0, std::bit_cast<uint32_t>(1.0f));

    // The accessory counts as present.
    Outcome pak = run_both("joyRumblePakInit", joyRumblePakInit, [](const Guest&) {}, {2}, {{0x800266D8, 4}});
    // One word per controller. Just the one for index 2 changes, so the function neither marks all
    // paks nor uses the wrong index.
    EXPECT_EQ(pak.memory, (std::vector<uint32_t>{0, 0, 1, 0}));
    EXPECT_EQ(pak.v0, 1u);

    // Distance checks stay on only in stage 37.
    for (uint32_t stage : {37u, 36u}) {
        Outcome distance = run_both(
            "modelSetDistanceDisabled", modelSetDistanceDisabled,
            [=](const Guest& guest) { guest.word(0x80023FA8) = stage; }, {5}, {{0x80035E84, 1}});
        // The word follows the stage and not the argument: 5 is passed in both cases, yet 0 or 1
        // is stored.
        EXPECT_EQ(distance.memory[0], stage == 37 ? 0u : 1u);
    }
    // No result is listed for these two functions, so the check is that native and translated code
    // make the same calls, print the same text and leave the stack balanced.
    run_both("rmonCreateThread", rmonCreateThread, [](const Guest&) {}, {}, {});
    run_both("InitFrameRateControl", InitFrameRateControl, [](const Guest&) {}, {}, {});
}

TEST(PatchNatives, ScreenBounds) {
    constexpr uint32_t bounds = player_record + 0x1118;
    const auto view = [](uint32_t demo, std::array<int32_t, 4> box) {
        return [=](const Guest& guest) {
            screen(guest);
            doubles::returns("viGetViewLeft", static_cast<uint32_t>(box[0]));
            doubles::returns("viGetViewTop", static_cast<uint32_t>(box[1]));
            doubles::returns("viGetViewWidth", static_cast<uint32_t>(box[2]));
            doubles::returns("viGetViewHeight", static_cast<uint32_t>(box[3]));
            guest.word(0x80079EB0) = player_record;
            guest.word(gamecode::patches::demo_flag) = demo;
            // The fixed rectangle read when the demo flag is set. Negative entries count back from
            // the far edge of the screen: 320 - 30 = 290 and 240 - 40 = 200.
            const int32_t rectangle[] = {10, 20, -30, -40};
            for (uint32_t i = 0; i < 4; i++) {
                guest.word(0x80041204 + 4 * i) = static_cast<uint32_t>(rectangle[i]);
            }
        };
    };
    const auto as_floats = [](const std::vector<uint32_t>& words) {
        std::vector<float> floats;
        for (uint32_t word : words) {
            floats.push_back(std::bit_cast<float>(word));
        }
        return floats;
    };
    Outcome wide = run_both("bgUpdateCurrentPlayerScreenMinMax", bgUpdateCurrentPlayerScreenMinMax,
                            view(0, {0, 0, 320, 240}), {}, {{bounds, 4}});
    // The horizontal range is widened by 640 on each side of the screen: 0 - 640 and 320 + 640.
    // The vertical range is not widened.
    EXPECT_EQ(as_floats(wide.memory), (std::vector<float>{-640, 0, 960, 240}));
    Outcome half = run_both("bgUpdateCurrentPlayerScreenMinMax", bgUpdateCurrentPlayerScreenMinMax,
                            view(0, {160, 120, 160, 120}), {}, {{bounds, 4}});
    // The vertical bounds follow the view, 120 to 120 + 120, while the horizontal ones stay as for
    // the full screen, even though this view starts at 160.
    EXPECT_EQ(as_floats(half.memory), (std::vector<float>{-640, 120, 960, 240}));
    Outcome fixed = run_both("bgUpdateCurrentPlayerScreenMinMax", bgUpdateCurrentPlayerScreenMinMax,
                             view(1, {0, 0, 320, 240}), {}, {{bounds, 4}});
    EXPECT_EQ(as_floats(fixed.memory), (std::vector<float>{10, 20, 290, 200}));
}

TEST(PatchNatives, InstanceSize) {
    constexpr uint32_t instance = scratch, description = scratch + 0x40;
    const auto sized = [](uint32_t description_word, uint32_t demo) {
        return [=](const Guest& guest) {
            guest.word(instance + 8) = description_word;
            guest.set_float(instance + 0x14, 3.0f);
            guest.set_float(description + 0x10, 2.5f);
            guest.word(gamecode::patches::demo_flag) = demo;
        };
    };
    // The size is the instance's scale times the description's radius, 3.0 * 2.5 = 7.5, and four
    // times that, 30, while the demo flag is clear.
    EXPECT_EQ(run_both("getinstsize", getinstsize, sized(description, 0), {instance}, {}).f0, std::bit_cast<uint32_t>(30.0f));
    // With the demo flag set the factor of four is left out.
    EXPECT_EQ(run_both("getinstsize", getinstsize, sized(description, 1), {instance}, {}).f0, std::bit_cast<uint32_t>(7.5f));

    // A null instance or description is reported and gives 0.0 instead of a read through null.
    const std::vector<std::string> reported = {"osSyncPrintf", "return_null"};
    Outcome no_description = run_both("getinstsize", getinstsize, sized(0, 0), {instance}, {});
    EXPECT_EQ(no_description.calls, reported);
    EXPECT_EQ(no_description.f0, 0u);
    // The address of "getinstsize: no objdesc!" in the image's data, as listed in the data area
    // test. The native must pass the image's own string and not a host pointer.
    EXPECT_EQ(doubles::calls_of("osSyncPrintf").at(0).args[0], 0x80803A8Du);
    Outcome no_instance = run_both("getinstsize", getinstsize, sized(description, 0), {0}, {});
    EXPECT_EQ(no_instance.calls, reported);
    EXPECT_EQ(no_instance.f0, 0u);
    // The other message, "getinstsize: no objinst!", so the two null cases can be told apart.
    EXPECT_EQ(doubles::calls_of("osSyncPrintf").at(0).args[0], 0x80803AD4u);
}

TEST(PatchNatives, DemoRecordingPicker) {
    // Each entry is eight bytes, a recording's address and then its stage. The table ends at the
    // first zero entry, which the untouched guest memory after the last one provides.
    const auto recordings = [](std::vector<std::pair<uint32_t, int32_t>> table, uint32_t highest, uint32_t random) {
        return [=](const Guest& guest) {
            for (size_t i = 0; i < table.size(); i++) {
                guest.word(0x800481F0 + 8 * static_cast<uint32_t>(i)) = table[i].first;
                guest.word(0x800481F4 + 8 * static_cast<uint32_t>(i)) = static_cast<uint32_t>(table[i].second);
            }
            doubles::returns("fileGetHighestStageUnlockedAnyFolder", highest);
            doubles::returns("randomGetNext", random);
        };
    };
    // Three eligible (the fourth's stage is above the highest unlocked; counting stops there).
    Outcome picked = run_both("select_ramrom_to_play", select_ramrom_to_play,
                              recordings({{0xA0, 1}, {0xB0, 2}, {0xC0, 3}, {0xD0, 9}, {0xE0, 1}}, 5, 7), {},
                              {{gamecode::patches::demo_flag, 1}});
    // Random value 7 modulo 3 eligible entries is 1, the second recording. If the entry after the
    // one for stage 9 were counted as well, 7 modulo 4 would pick index 3 instead.
    EXPECT_EQ(doubles::calls_of("replay_recorded_ramrom_at_address").at(0).args[0], 0xB0u);
    EXPECT_EQ(picked.memory[0], 1u);

    // None eligible: no replay, and the demo flag is cleared again (not a division by zero).
    for (auto table : {std::vector<std::pair<uint32_t, int32_t>>{}, {{0xA0, 6}}}) {
        Outcome none = run_both("select_ramrom_to_play", select_ramrom_to_play, recordings(table, 5, 7), {},
                                {{gamecode::patches::demo_flag, 1}});
        // randomGetNext is absent from the calls, so the function leaves before it needs a
        // divisor.
        EXPECT_EQ(none.calls, std::vector<std::string>{"fileGetHighestStageUnlockedAnyFolder"});
        EXPECT_EQ(none.memory[0], 0u);
    }
}

TEST(PatchNatives, LegalScreen) {
    const auto screen_state = [](uint32_t timer, uint32_t pressed, uint32_t flag, uint32_t controllers) {
        return [=](const Guest& guest) {
            guest.word(0x8002A6CC) = timer;
            guest.word(0x80048174) = 2;
            guest.word(0x8002A72C) = flag;
            guest.word(gamecode::patches::demo_flag) = 1;
            doubles::returns("joyGetButtonsPressedThisFrame", pressed);
            doubles::returns("joyGetControllerCount", controllers);
        };
    };
    Outcome waiting = run_both("interface_menu00_legalscreen", interface_menu00_legalscreen, screen_state(10, 0, 0, 1),
                               {}, {{0x8002A6CC, 1}, {gamecode::patches::demo_flag, 1}});
    // The timer advances by the frame step at 0x80048174, 10 + 2 = 12, and the demo flag, preset
    // to 1, is cleared.
    EXPECT_EQ(waiting.memory, (std::vector<uint32_t>{12, 0}));
    EXPECT_TRUE(doubles::calls_of("frontChangeMenu").empty());
    const doubles::Call fov = doubles::calls_of("viSetFovY").at(0);
    EXPECT_EQ(fov.f12, 60.0f);
    // Compared against the exact bits of the 4/3 constant in the image's data, not against a
    // decimal that might round differently.
    EXPECT_EQ(doubles::calls_of("viSetAspect").at(0).f12, std::bit_cast<float>(0x3FAAAAABu));
    // The far distance is the second float argument, which is passed in f14.
    EXPECT_EQ(doubles::calls_of("viSetZRange").at(0).f14, 10000.0f);

    // The timer goes from 239 to 241, which ends the screen without a button press. With the flag
    // set and no controller it leads to menu 22.
    run_both("interface_menu00_legalscreen", interface_menu00_legalscreen, screen_state(239, 0, 1, 0), {}, {});
    EXPECT_EQ(doubles::calls_of("frontChangeMenu").at(0).args[0], 22u);
    // A press ends the screen at once, although the timer has barely started, and leads to menu 5.
    run_both("interface_menu00_legalscreen", interface_menu00_legalscreen, screen_state(10, 0x8000, 0, 1), {}, {});
    EXPECT_EQ(doubles::calls_of("frontChangeMenu").at(0).args[0], 5u);
}

TEST(PatchNatives, PrintfFormatsThroughTheGamesEngine) {
    patch_test::register_with_runtime();
    constexpr uint32_t format = scratch;
    Outcome outcome = run_both(
        "kiln_printf", kiln_printf,
        [](const Guest& guest) {
            guest.write_string(format, "%d-%08X");
            // The formatter itself is a double, so what is tested is how kiln_printf passes on the
            // format and its variable arguments, which arrive partly in registers.
            doubles::on("_Printf", patch_test::printf_double);
        },
        {format, 7, 0xBEEF}, {});
    EXPECT_EQ(outcome.printed, "7-0000BEEF");
    // The return value is the number of characters written: one digit, the dash and eight
    // hexadecimal digits.
    EXPECT_EQ(outcome.v0, 10u);
}

TEST(PatchNatives, MusicWaitsForThePlayerThenPlays) {
    const auto music = [](std::vector<uint32_t> roms, int busy_polls) {
        return [=](const Guest& guest) {
            constexpr uint32_t table = 0x80150000;
            guest.word(0x80063534) = table;
            for (size_t i = 0; i < roms.size(); i++) {
                // Table entries are eight bytes long with the ROM address in the second word; the
                // index in roms is the track number.
                guest.word(table + 8 * static_cast<uint32_t>(i) + 4) = roms[i];
            }
            // The halfword tables are indexed by track number, hence 2 * 2 for track 2. This one
            // holds the unpacked size and the next the packed size.
            kiln::guest_u16(guest.rdram(), 0x80063538 + 2 * 2) = 0x1234;
            kiln::guest_u16(guest.rdram(), 0x800635B8 + 2 * 2) = 0x0FF1;
            guest.word(0x8006352C) = 0x80160000; // track 2's sequence player
            guest.word(0x8006363C) = 0x80170000; // its sequence buffer
            guest.word(0x8002413C) = 9;          // something is playing
            // Created inside the setup, so the native and the translated function each see the
            // full number of busy polls.
            auto polls = std::make_shared<int>(busy_polls);
            // Reports busy for the given number of polls and stopped afterwards. With 2 busy polls
            // the state is read three times, with a yield after each busy answer.
            doubles::on("alCSPGetState", [polls](uint8_t*, kiln_context* ctx) { ctx->r2 = (*polls)-- > 0 ? 1 : 0; });
        };
    };
    Outcome played = run_both("musicTrack2Play", musicTrack2Play, music({0, 0x100000, 0x200000}, 2), {2},
                              {{0x8002413C, 1}});
    // The old track is stopped and waited for before romCopy overwrites the sequence buffer, which
    // the player would otherwise still be reading.
    const std::vector<std::string> expected = {"musicTrack2Stop", "alCSPGetState", "yield_self_1ms", "alCSPGetState",
                                               "yield_self_1ms",  "alCSPGetState", "romCopy",        "decompressdata",
                                               "alCSeqNew",       "alCSPSetSeq",   "musicTrack2GetVolume",
                                               "musicTrack2ApplySeqpVol", "alCSPPlay"};
    EXPECT_EQ(played.calls, expected);
    EXPECT_EQ(played.memory[0], 2u);
    const doubles::Call copy = doubles::calls_of("romCopy").at(0);
    // Unpacked (0x1234 + 15) & 0x1FFF0 = 0x1240, plus 0x40; packed (0xFF1 + 15) & 0x1FFF0 = 0x1000.
    EXPECT_EQ(copy.args[0], 0x80170000u + 0x1280 - 0x1000);
    EXPECT_EQ(copy.args[1], 0x200000u);
    EXPECT_EQ(copy.args[2], 0x1000u);
    EXPECT_EQ(doubles::calls_of("alCSeqNew").at(0).args[0], 0x80063758u);

    // A missing track plays track 1 in its place, once.
    Outcome fallback = run_both("musicTrack2Play", musicTrack2Play, music({0, 0x100000, 0x0000FFFF}, 0), {2},
                                {{0x8002413C, 1}});
    EXPECT_EQ(doubles::calls_of("alCSPPlay").size(), 1u);
    EXPECT_EQ(doubles::calls_of("romCopy").at(0).args[1], 0x100000u);
    // The word for the current track records the replacement, 1, and not the requested 2.
    EXPECT_EQ(fallback.memory[0], 1u);

    // With track 1 missing too, nothing plays, and the fallback does not repeat.
    Outcome silent = run_both("musicTrack2Play", musicTrack2Play, music({0, 0, 0}, 0), {2}, {{0x8002413C, 1}});
    EXPECT_EQ(doubles::calls_of("alCSPPlay").size(), 0u);
    // No poll is busy here, so two reads mean two attempts: the requested track and then its
    // replacement.
    EXPECT_EQ(doubles::calls_of("alCSPGetState").size(), 2u);
    EXPECT_EQ(silent.memory[0], 1u);

    // Muted music (byte 0x800241F8) does nothing.
    Outcome muted = run_both(
        "musicTrack1Play", musicTrack1Play, [](const Guest& guest) { kiln::guest_u8(guest.rdram(), 0x800241F8) = 1; },
        {2}, {});
    // Not even the stop call is made, so muting is tested before any other work.
    EXPECT_TRUE(muted.calls.empty());
}

TEST(PatchNatives, FramePacingWaitsOnTheGuestCount) {
    // Frames to wait, count of the last frame and count at entry. The second case crosses the
    // 32-bit wrap during its wait; the third has nothing to wait for.
    for (auto [wait, last, start] : {std::tuple{2u, 1000u, 1000u}, {1u, 0xFFFFFF00u, 0xFFFFFF00u}, {0u, 5u, 7u}}) {
        // The structured bindings are copied under the same names, because not all compilers can
        // capture them directly.
        const Prepare setup = [wait = wait, last = last, start = start](const Guest& guest) {
            guest.word(0x800482B0) = last;
            guest.word(0x800482B4) = wait;
            guest.word(0x80048298) = 3;
            // Set on each run, since the first run leaves the clock advanced and the second must
            // start from the same count.
            doubles::count = start;
            doubles::count_step = 100000;
        };
        run_both("waitForNextFrame2", waitForNextFrame2, setup, {}, {{0x800482B4, 1}});
        // Frames = (count - last + 387937) / 775875, unsigned: the first count with enough frames.
        const uint32_t needed = wait == 0 ? 0 : wait * 775875 - 387937;
        // The first reading sees the starting count and each later one 100000 more. One frame
        // needs 4 steps and so 5 readings; two frames need 1163813 counts, which takes 12 steps
        // and 13 readings.
        const uint32_t reads = (needed + 99999) / 100000 + 1;
        EXPECT_EQ(doubles::calls_of("osGetCount_kiln").size(), wait == 0 ? 1u : reads) << wait;
        // The frame counters are updated after the wait is over, also when there was nothing to
        // wait for.
        EXPECT_EQ(doubles::calls().back().name, "updateFrameCounters");
    }
}

} // namespace
