/*
 * Calls the functions the guest reaches through registers and checks what they leave behind. A
 * test fills a kiln_context with a pattern, puts arguments in r4 to r7 or f12 and f14, calls the
 * function, and reads the result from r2, r3 or f0, or from guest memory. Long values travel as
 * two registers with the high word first. Settings, window size, clock and ROM contents are shared
 * by the whole process, so each test sets the ones it depends on before it calls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "guest_memory.hpp"
#include "hostos/game_status.hpp"
#include "hostos/renderer.hpp"
#include "hostos/time.hpp"
#include "kiln/game.hpp"
#include "kiln/memory.hpp"
#include "kiln/rdram.hpp"
#include "kiln/registers.hpp"
#include "kilnui/menus.hpp"
#include "kilnui/setting_values.hpp"
#include "vale/guest_functions.hpp"

namespace renderer = hostos::renderer;

namespace {

// Registers with a pattern in every slot, so that a function that should not touch one shows.
kiln_context patterned_context() {
    kiln_context ctx;
    // Settles any padding and the fields that the loops do not reach. Some tests compare whole
    // contexts with memcmp, which needs every byte to have a known value.
    std::memset(&ctx, 0, sizeof(ctx));
    // Treats r0 and the 31 registers after it as one array, which holds as long as the context
    // keeps them next to each other in order; the floats from f0 on are walked in the same way.
    uint64_t* slots = &ctx.r0;
    for (int i = 0; i < 32; i++) {
        // The low word is 0x89ABCDEF in every slot and the high word differs: slot 0 holds
        // 0x0123456789ABCDEF. No slot looks like a sign-extended 32-bit word, so a result register
        // that was not written, or written only in its low half, fails its comparison.
        slots[i] = 0x0123456700000000ull * static_cast<uint64_t>(i + 1) + 0x89ABCDEFu;
    }
    fpr* floats = &ctx.f0;
    for (int i = 0; i < 32; i++) {
        floats[i].u64 = 0xFEDCBA9800000000ull + static_cast<uint64_t>(i);
    }
    ctx.hi = 0x1111;
    ctx.lo = 0x2222;
    return ctx;
}

// A guest address as a register holds it: sign-extended, here with other high bits as well to show
// that only the low word is used.
constexpr uint64_t reg_address(uint32_t address) {
    return 0x5A5A5A5A00000000ull | address;
}

// Splits a 64-bit argument into two registers, high word first, each half sign-extended. The index
// counts from r4: 0 fills r4 and r5, and 2 fills r6 and r7, so it must not go past 2 if the pair
// is to stay within r4 to r7.
void set_pair(kiln_context& ctx, int first, uint64_t value) {
    uint64_t* args = &ctx.r4;
    args[first] = kiln::sign_extend(static_cast<uint32_t>(value >> 32));
    args[first + 1] = kiln::sign_extend(static_cast<uint32_t>(value));
}

// Joins the low words of r2 (high half) and r3 (low half). The upper 32 bits of both registers are
// dropped here, so a test that cares about their sign extension has to check the registers
// themselves.
uint64_t result_pair(const kiln_context& ctx) {
    return kiln::join_words(static_cast<uint32_t>(ctx.r2), static_cast<uint32_t>(ctx.r3));
}

// Reads the current configuration first and writes it back whole, so that the other graphics
// options keep their values.
void set_aspect_option(renderer::AspectRatio option) {
    renderer::GraphicsConfig config = renderer::get_graphics_config();
    config.ar_option = option;
    renderer::set_graphics_config(config);
}

// The value goes in r4 and r5 and the count in r6 and r7. Only the low six bits of the count
// matter: 65 shifts by 1, and 0xFFFFFFFF0000003F shifts by 63, which leaves bit 0 of the value at
// the top. C++ leaves a shift by 64 or more undefined, so the functions have to reduce the count
// before they shift.
TEST(GuestArithmetic, ShiftsTakeTheCountModulo64) {
    struct Case {
        void (*function)(uint8_t*, kiln_context*);
        uint64_t value;
        uint64_t shift;
        uint64_t expected;
    };
    const Case cases[] = {
        {__ll_lshift_kiln, 0x0123456789ABCDEFull, 0, 0x0123456789ABCDEFull},
        {__ll_lshift_kiln, 0x0123456789ABCDEFull, 4, 0x123456789ABCDEF0ull},
        {__ll_lshift_kiln, 0x0123456789ABCDEFull, 64, 0x0123456789ABCDEFull},
        {__ll_lshift_kiln, 0x0123456789ABCDEFull, 65, 0x02468ACF13579BDEull},
        {__ll_lshift_kiln, 0x0123456789ABCDEFull, 0xFFFFFFFF0000003Full, 0x8000000000000000ull},
        {__ll_rshift_kiln, 0x8000000000000010ull, 4, 0xF800000000000001ull}, // fills with ones
        {__ll_rshift_kiln, 0x8000000000000000ull, 63, 0xFFFFFFFFFFFFFFFFull},
        {__ll_rshift_kiln, 0x7000000000000010ull, 4, 0x0700000000000001ull},
        {__ll_rshift_kiln, 0xF000000000000000ull, 64, 0xF000000000000000ull},
        {__ll_rshift_kiln, 0xF000000000000000ull, 68, 0xFF00000000000000ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.value << " by " << c.shift);
        kiln_context ctx = patterned_context();
        set_pair(ctx, 0, c.value);
        set_pair(ctx, 2, c.shift);
        c.function(nullptr, &ctx);
        EXPECT_EQ(result_pair(ctx), c.expected);
        // Each half must arrive sign-extended on its own: 0xF800000000000001 comes back as
        // 0xFFFFFFFFF8000000 in r2 and 1 in r3. Joining the pair alone would not show a wrong
        // upper half.
        EXPECT_EQ(ctx.r2, kiln::sign_extend(static_cast<uint32_t>(c.expected >> 32)));
        EXPECT_EQ(ctx.r3, kiln::sign_extend(static_cast<uint32_t>(c.expected)));
    }
}

// The float is cut toward zero, values outside the 64-bit range go to the nearest end of it, and
// NaN gives 0. A plain C++ cast is undefined for those inputs, so they need their own handling.
// 2^63 is the first float too large: it becomes 0x7FFFFFFFFFFFFFFF, whose low word 0xFFFFFFFF
// extends to all ones in r3.
TEST(GuestArithmetic, FloatToLongSaturatesAndSignExtendsItsHalves) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        uint64_t v0;
        uint64_t v1;
    };
    const Case cases[] = {
        {0.0f, 0, 0},
        {-1.5f, ~0ull, ~0ull},                                // toward zero: -1
        {3e9f, 0, 0xFFFFFFFFB2D05E00ull},                      // 3,000,000,000: low word negative
        {1099511627776.0f, 0x100, 0},                          // 2^40
        {9223372036854775808.0f, 0x7FFFFFFF, ~0ull},           // 2^63: saturates
        {1e30f, 0x7FFFFFFF, ~0ull},
        {inf, 0x7FFFFFFF, ~0ull},
        {-9223372036854775808.0f, 0xFFFFFFFF80000000ull, 0},   // -2^63 fits
        {-1e30f, 0xFFFFFFFF80000000ull, 0},
        {-inf, 0xFFFFFFFF80000000ull, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        kiln_context ctx = patterned_context();
        ctx.f12.fl = c.value;
        __f_to_ll_kiln(nullptr, &ctx);
        EXPECT_EQ(ctx.r2, c.v0);
        EXPECT_EQ(ctx.r3, c.v1);
    }
}

// The two words are joined before the conversion, so the low one counts as unsigned even when its
// register is negative. The largest long, 2^63 - 1, has no exact double and rounds up to 2^63.
TEST(GuestArithmetic, LongToDoubleAndPowf) {
    struct Case {
        uint64_t a0;
        uint64_t a1;
        double expected;
    };
    const Case cases[] = {
        {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFEull, -2.0},
        {1, 0, 4294967296.0},
        {0, 0xFFFFFFFF80000000ull, 2147483648.0}, // the low word alone, not its sign extension
        {0x7FFFFFFF, 0xFFFFFFFFFFFFFFFFull, 9223372036854775808.0},
        {0xFFFFFFFF80000000ull, 0, -9223372036854775808.0},
    };
    for (const Case& c : cases) {
        kiln_context ctx = patterned_context();
        ctx.r4 = c.a0;
        ctx.r5 = c.a1;
        __ll_to_d_kiln(nullptr, &ctx);
        EXPECT_EQ(ctx.f0.d, c.expected);
    }

    kiln_context ctx = patterned_context();
    ctx.f12.fl = 2.0f;
    ctx.f14.fl = 10.0f;
    kiln_powf(nullptr, &ctx);
    EXPECT_EQ(ctx.f0.fl, 1024.0f);
    // Only the exponent is set again; the base 2 is still in f12 from the first call, so this also
    // relies on the function leaving its arguments in place.
    ctx.f14.fl = 0.5f;
    kiln_powf(nullptr, &ctx);
    EXPECT_EQ(ctx.f0.fl, std::pow(2.0f, 0.5f));
}

TEST(GuestFunctions, EmptyReplacementsLeaveEveryRegister) {
    test_support::GuestMemory memory;
    void (*const functions[])(uint8_t*, kiln_context*) = {osDpGetCounters_kiln, osPiReadIo_kiln,    osPfsInit_kiln,
                                                          rmonPrintf_kiln,      osUnmapTLB_kiln,    __osGetTLBHi_kiln};
    for (auto* function : functions) {
        // The copy is taken before the call and compared byte for byte afterwards, so a changed
        // result register, argument or hi and lo word all show.
        const kiln_context before = patterned_context();
        kiln_context ctx = before;
        function(memory.rdram(), &ctx);
        EXPECT_EQ(std::memcmp(&ctx, &before, sizeof(ctx)), 0);
    }
}

TEST(GuestFunctions, RawDmaCopiesRomBytesFromTheCartridgeAddress) {
    test_support::GuestMemory memory;
    std::vector<uint8_t> rom(0x1000);
    // Multiplying by 13 gives 256 different bytes before the pattern repeats, so a copy from a
    // slightly wrong offset cannot match. The byte just past the copied range, rom[0x245], is
    // 0x82, so copying one byte too many would break the check for 0 below.
    for (size_t i = 0; i < rom.size(); i++) {
        rom[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    // Hands over a copy, because the local vector is still needed for the comparison.
    kiln::set_rom_contents(std::vector<uint8_t>(rom));
    kiln_context ctx = patterned_context();
    ctx.r5 = reg_address(0x234);                  // ROM offset
    ctx.r6 = kiln::sign_extend(0x80001000);       // guest RAM
    ctx.r7 = 0x5A5A5A5A00000011ull;               // 17 bytes
    // Taken after the arguments are set: the function returns nothing, so the context must come
    // back exactly as it was passed in.
    const kiln_context before = ctx;
    boot_osPiRawStartDma(memory.rdram(), &ctx);
    for (uint32_t i = 0; i < 17; i++) {
        EXPECT_EQ(kiln::guest_u8(memory.rdram(), 0x80001000 + i), rom[0x234 + i]) << i;
    }
    EXPECT_EQ(kiln::guest_u8(memory.rdram(), 0x80001000 + 17), 0);
    EXPECT_EQ(std::memcmp(&ctx, &before, sizeof(ctx)), 0);
}

TEST(GuestFunctions, PutsPrintsGuestBytesInTheirOrder) {
    test_support::GuestMemory memory;
    const char text[] = "Hello, guest!";
    // The terminator is not copied, so the length can come only from r5. The odd address makes the
    // 13 characters start and end inside a word, where the order of bytes within a word matters.
    kiln::copy_to_guest(memory.rdram(), 0x80000101, reinterpret_cast<const uint8_t*>(text), sizeof(text) - 1);
    kiln_context ctx = patterned_context();
    ctx.r4 = reg_address(0x80000101);
    ctx.r5 = sizeof(text) - 1;
    testing::internal::CaptureStdout();
    kiln_puts(memory.rdram(), &ctx);
    // The address in r4 is kept from the first call and only the count changes, which prints the
    // first five characters again.
    ctx.r5 = 5;
    kiln_puts(memory.rdram(), &ctx);
    ctx.r5 = 0xFFFFFFFF00000000ull; // a count of 0 in the low word: nothing
    kiln_puts(memory.rdram(), &ctx);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Hello, guest!Hello");
}

// Guest memory as the runtime reserves it, where a read past the usable part faults: a text that
// runs past it is printed up to its end, and one outside it prints nothing.
TEST(GuestFunctions, PutsStopsAtTheEndOfGuestMemory) {
    uint8_t* reserved = kiln::reserve_guest_memory();
    ASSERT_NE(reserved, nullptr);
    constexpr uint32_t top = 0x80000000u + kiln::rdram_usable_size;
    kiln::copy_to_guest(reserved, top - 4, reinterpret_cast<const uint8_t*>("tail"), 4);
    struct Case {
        uint32_t text;
        uint32_t count;
        const char* expected;
    };
    // The range is cut at the top of usable memory and nothing below 0x80000000 or above the top
    // is read. With two bytes left and a count of 0xFFFFFFFF, adding the count to the address in
    // 32 bits would wrap to a small number, so the end has to be worked out without that wrap.
    const Case cases[] = {
        {top - 4, 4, "tail"},
        {top - 4, 0x100, "tail"},    // runs past the top
        {top - 2, 0xFFFFFFFF, "il"}, // a count of -1
        {top, 0x10, ""},             // starts at the top
        {0x00000400, 0x10, ""},      // a physical address
        {0xA0000400, 0x10, ""},      // the uncached mirror
        {0xFFFFFFF8, 0x10, ""},      // wraps the 32-bit space
    };
    for (const Case& c : cases) {
        kiln_context ctx = patterned_context();
        ctx.r4 = kiln::sign_extend(c.text);
        ctx.r5 = c.count;
        testing::internal::CaptureStdout();
        // Error output is captured only to keep it out of the test log; its text is not checked.
        testing::internal::CaptureStderr();
        kiln_puts(reserved, &ctx);
        // Pushes text still held in the C buffer into the capture before the capture is read.
        std::fflush(stdout);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected) << std::hex << c.text << " " << c.count;
    }
    // The loop uses EXPECT and not ASSERT, so a failed case still gets here and the reservation is
    // given back.
    kiln::release_guest_memory(reserved);
}

TEST(GuestFunctions, TimeInMicrosecondsWrapsAt32Bits) {
    // Static for two reasons: a lambda without captures can still read it, and the callbacks stay
    // installed after the test, when an ordinary local would be gone.
    static hostos::clock::time_point fake_now;
    hostos::set_clock_callbacks({[] { return fake_now; }, [](hostos::clock::time_point) {}});
    struct Case {
        int64_t microseconds;
        uint64_t v0;
    };
    const Case cases[] = {
        {1234, 1234},
        {(int64_t{1} << 31) - 1, 0x7FFFFFFF},
        {int64_t{1} << 31, 0xFFFFFFFF80000000ull}, // about 35.8 minutes: negative
        {(int64_t{1} << 32) + 5, 5},
    };
    for (const Case& c : cases) {
        // The extra 999 nanoseconds must be dropped and not rounded up: 1234 microseconds and 999
        // nanoseconds still read as 1234. Time counts from hostos::get_start(), so the fake clock
        // is set relative to it.
        fake_now = hostos::get_start() + std::chrono::microseconds(c.microseconds) + std::chrono::nanoseconds(999);
        kiln_context ctx = patterned_context();
        kiln_time_us(nullptr, &ctx);
        EXPECT_EQ(ctx.r2, c.v0) << c.microseconds;
    }
}

TEST(GuestFunctions, TargetFramerateAsksForTheOriginalRate) {
    renderer::GraphicsConfig config = renderer::get_graphics_config();
    config.rr_option = renderer::RefreshRate::Original;
    renderer::set_graphics_config(config);
    // Under the Original option the answer is 60 divided by the argument: 2 gives 30, and -2 gives
    // -30, sign-extended. An argument of 0 answers 0, since the division cannot be made.
    const int32_t cases[][2] = {{1, 60}, {2, 30}, {3, 20}, {0, 0}, {-2, -30}};
    for (const auto& c : cases) {
        kiln_context ctx = patterned_context();
        ctx.r4 = kiln::sign_extend(static_cast<uint32_t>(c[0]));
        kiln_get_target_framerate(nullptr, &ctx);
        EXPECT_EQ(ctx.r2, kiln::sign_extend(static_cast<uint32_t>(c[1]))) << c[0];
    }
    // With a manual rate the argument no longer matters: 2 would give 30 under Original, but the
    // configured 144 comes back.
    config.rr_option = renderer::RefreshRate::Manual;
    config.rr_manual_value = 144;
    renderer::set_graphics_config(config);
    kiln_context ctx = patterned_context();
    ctx.r4 = 2;
    kiln_get_target_framerate(nullptr, &ctx);
    EXPECT_EQ(ctx.r2, 144u);
}

// The game's own ratio goes in through f12 and comes back unchanged unless the option is Expand
// and the window is wider than it. 1600 by 900 is about 1.78, above 1.33, so it is used; 900 by
// 900 is 1.0, so the game's ratio stays. A height of 0 must be caught before the division.
TEST(GuestFunctions, AspectRatioFollowsTheWindowUnderExpandOnly) {
    struct Case {
        renderer::AspectRatio option;
        int width;
        int height;
        float expected;
    };
    const float game = 4.0f / 3.0f;
    const Case cases[] = {
        {renderer::AspectRatio::Expand, 1600, 900, 1600.0f / 900.0f},
        {renderer::AspectRatio::Original, 1600, 900, game},
        {renderer::AspectRatio::Manual, 1600, 900, game},
        {renderer::AspectRatio::Expand, 900, 900, game}, // narrower than the game
        {renderer::AspectRatio::Expand, 1600, 0, game},  // no height: no infinity
        {renderer::AspectRatio::Expand, 0, 0, game},     // nor NaN
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.option) << " " << c.width << "x" << c.height);
        set_aspect_option(c.option);
        kilnui::set_window_size(c.width, c.height);
        kiln_context ctx = patterned_context();
        ctx.f12.fl = game;
        kiln_get_aspect_ratio(nullptr, &ctx);
        EXPECT_EQ(ctx.f0.fl, c.expected);
    }
    // The last case leaves a window of size 0 by 0 and the Expand option, which would carry over
    // into later tests.
    kilnui::set_window_size(1600, 900);
    set_aspect_option(renderer::AspectRatio::Original);
}

TEST(GuestFunctions, SettingsReadersReturnTheHeldValues) {
    // Volumes are held as percentages and read by the guest as fractions: 37 becomes 0.37, and the
    // ends 0 and 100 become exactly 0 and 1.
    vale::set_bgm_volume(37);
    vale::set_sfx_volume(0);
    vale::set_voice_volume(100);
    kiln_context ctx = patterned_context();
    kiln_get_bgm_volume(nullptr, &ctx);
    EXPECT_EQ(ctx.f0.fl, 0.37f);
    kiln_get_sfx_volume(nullptr, &ctx);
    EXPECT_EQ(ctx.f0.fl, 0.0f);
    kiln_get_voice_volume(nullptr, &ctx);
    EXPECT_EQ(ctx.f0.fl, 1.0f);

    // Pairs a setting with the guest function that reads it. The setters take a bool so that
    // settings of different enum types fit in one table; for targeting, on means Hold.
    struct Flag {
        void (*set)(bool on);
        void (*function)(uint8_t*, kiln_context*);
    };
    const Flag flags[] = {
        {[](bool on) { vale::set_targeting_mode(on ? vale::TargetingMode::Hold : vale::TargetingMode::Switch); },
         kiln_get_targeting_mode},
        {[](bool on) { vale::set_low_health_beeps_enabled(on); }, kiln_get_low_health_beeps_enabled},
        {[](bool on) { vale::set_autosave_mode(on ? vale::AutosaveMode::On : vale::AutosaveMode::Off); },
         kiln_autosave_enabled},
        {[](bool on) { vale::set_analog_cam_mode(on ? vale::AnalogCamMode::On : vale::AnalogCamMode::Off); },
         kiln_analog_cam_enabled},
    };
    for (const Flag& flag : flags) {
        // Both values are set in turn, so a reader that returned a constant or the default would
        // fail one of the two passes.
        for (bool on : {true, false}) {
            flag.set(on);
            kiln_context flag_ctx = patterned_context();
            flag.function(nullptr, &flag_ctx);
            EXPECT_EQ(flag_ctx.r2, on ? 1u : 0u);
        }
    }
    kiln_context hp_ctx = patterned_context();
    kiln_high_precision_fb_enabled(nullptr, &hp_ctx);
    EXPECT_EQ(hp_ctx.r2, 0u);
}

TEST(GuestFunctions, InvertedAxesWordsForEveryMode) {
    test_support::GuestMemory memory;
    struct Case {
        vale::CameraInvertMode mode;
        int32_t x;
        int32_t y;
    };
    const Case cases[] = {
        {vale::CameraInvertMode::InvertNone, 0, 0},
        {vale::CameraInvertMode::InvertX, 1, 0},
        {vale::CameraInvertMode::InvertY, 0, 1},
        {vale::CameraInvertMode::InvertBoth, 1, 1},
    };
    for (const Case& c : cases) {
        vale::set_camera_invert_mode(c.mode);
        // The normal and the analog camera have separate settings; both get the same mode here
        // because the two readers are checked against the same expected words.
        vale::set_analog_camera_invert_mode(c.mode);
        for (auto* function : {kiln_get_inverted_axes, kiln_get_analog_inverted_axes}) {
            // 7 is neither of the two valid answers, so an axis that the function skipped would
            // show. Both words have to be written, also when the answer is 0.
            kiln::guest_s32(memory.rdram(), 0x80000200) = 7;
            kiln::guest_s32(memory.rdram(), 0x80000204) = 7;
            kiln_context ctx = patterned_context();
            ctx.r4 = reg_address(0x80000200);
            ctx.r5 = kiln::sign_extend(0x80000204);
            const kiln_context before = ctx;
            function(memory.rdram(), &ctx);
            EXPECT_EQ(kiln::guest_s32(memory.rdram(), 0x80000200), c.x);
            EXPECT_EQ(kiln::guest_s32(memory.rdram(), 0x80000204), c.y);
            EXPECT_EQ(std::memcmp(&ctx, &before, sizeof(ctx)), 0);
        }
    }
}

TEST(GuestFunctions, CameraInputHasARadialDeadZone) {
    struct Case {
        float x, y, out_x, out_y;
    };
    // Lengths up to 0.05 give zero and the rest is stretched so that full tilt still gives 1, with
    // the direction kept. For (0.3, 0.4) the length is 0.5 and the direction (0.6, 0.8); the new
    // length is (0.5 - 0.05) / 0.95, about 0.474, which gives about (0.284, 0.379). The output
    // starts from 0 at the edge of the zone, so there is no jump there.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f},
        {0.03f, 0.04f, 0.0f, 0.0f}, // length 0.05
        {0.0f, -0.049f, 0.0f, 0.0f},
        {1.0f, 0.0f, 1.0f, 0.0f},
        {0.0f, -1.0f, 0.0f, -1.0f},
        {0.3f, 0.4f, 0.6f * (0.45f / 0.95f), 0.8f * (0.45f / 0.95f)}, // length 0.5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        // Starts from a value outside the stick's range, so that a case which should give 0 fails
        // if nothing is written.
        float x = 9.0f;
        float y = 9.0f;
        vale::camera_input_from_stick(c.x, c.y, &x, &y);
        EXPECT_NEAR(x, c.out_x, 1e-6f);
        EXPECT_NEAR(y, c.out_y, 1e-6f);
    }
    // Without a controller the guest reads (0, 0).
    test_support::GuestMemory memory;
    // As a float this bit pattern is NaN, which compares unequal to everything, so a word that was
    // not written cannot pass as 0.
    kiln::guest_u32(memory.rdram(), 0x80000300) = 0xFFFFFFFF;
    kiln::guest_u32(memory.rdram(), 0x80000304) = 0xFFFFFFFF;
    kiln_context ctx = patterned_context();
    ctx.r4 = kiln::sign_extend(0x80000300);
    ctx.r5 = kiln::sign_extend(0x80000304);
    kiln_get_camera_inputs(memory.rdram(), &ctx);
    EXPECT_EQ(*kiln::guest_ptr<float>(memory.rdram(), 0x80000300), 0.0f);
    EXPECT_EQ(*kiln::guest_ptr<float>(memory.rdram(), 0x80000304), 0.0f);
}

// The function returns to its caller, and the request to quit shows in hostos::has_exited(). That
// state belongs to the whole process and nothing here clears it, so a test added after this one
// would run with it set.
TEST(GuestFunctions, ExitQuitsTheProgram) {
    kiln_context ctx = patterned_context();
    kiln_exit(nullptr, &ctx);
    EXPECT_TRUE(hostos::has_exited());
}

} // namespace
