/*
 * Calls the OS functions the way translated guest code does: arguments go into a register context
 * and onto the guest stack, the entry point runs, and results are read back from r2, r3 or guest
 * memory. The tests check what this layer adds to the plain functions, namely how 32-bit results
 * are widened, how 64-bit values are split in two, and which byte order records are written in.
 * The fixture fills the result registers with a marker first, so that a register the call never
 * wrote can be recognised.
 */
#include <gtest/gtest.h>

#include <thread>

#include "fake_clock.hpp"
#include "guest_fixture.hpp"
#include "hostos/audio.hpp"
#include "hostos/callbacks.hpp"
#include "hostos/controllers.hpp"
#include "hostos/threads.hpp"
#include "kiln/registers.hpp"
#include "kiln/ultra_entry_points.hpp"
#include "timer_queue.hpp"

namespace {

using namespace std::chrono_literals;

// Its upper half is neither all zeros nor all ones, so no sign-extended or zero-extended 32-bit
// result can equal it.
constexpr gpr untouched = 0x0123456789ABCDEFull;
constexpr uint32_t stack_pointer = 0x80100000;

class EntryPoints : public GuestTest {
protected:
    kiln_context ctx{};

    void SetUp() override {
        GuestTest::SetUp();
        ctx = {};
        ctx.r2 = untouched;
        ctx.r3 = untouched;
        ctx.r29 = kiln::sign_extend(stack_pointer);
    }

    // The cases below change the library's audio rate and channel count, which would carry over
    // into later tests.
    void TearDown() override {
        hostos::set_audio_frequency(48000);
        osContSetCh(hostos::max_controllers);
        GuestTest::TearDown();
    }

    // Loads a0-a3 as translated code would: 32-bit values sign-extended.
    void args(std::initializer_list<uint32_t> values) {
        // Steps through r4 to r7 as neighbouring fields of the context, so it takes at most four
        // values; further arguments go through stack_word.
        gpr* reg = &ctx.r4;
        for (uint32_t value : values) {
            *reg++ = kiln::sign_extend(value);
        }
    }

    // Word k counts from the stack pointer. The first four words belong to a0-a3 in the calling
    // convention, so the fifth argument word is k = 4, at 0x80100010.
    void stack_word(int k, uint32_t value) { kiln::guest_u32(rdram, stack_pointer + 4 * k) = value; }
};

} // namespace

TEST_F(EntryPoints, ResultsAreExtendedAsDocumented) {
    struct Case {
        const char* name;
        kiln_func_t entry;
        uint32_t a0;
        gpr v0;
    };
    const Case cases[] = {
        {"osVirtualToPhysical zero-extends", osVirtualToPhysical_kiln, 0x80201234, 0x00201234},
        {"osVirtualToPhysical keeps other addresses", osVirtualToPhysical_kiln, 0xC0000000, 0xC0000000},
        {"osAiSetFrequency returns its rate zero-extended", osAiSetFrequency_kiln, 0x80000000, 0x80000000},
        {"osSpTaskYielded", osSpTaskYielded_kiln, 0, 0},
        {"__osSetFpcCsr", __osSetFpcCsr_kiln, 0x1000000, 0},
        {"osAiGetStatus", osAiGetStatus_kiln, 0, 0},
        {"osContSetCh takes the low byte", osContSetCh_kiln, 0x102, 0},
        {"osSetIntMask leaves v0", osSetIntMask_kiln, 1, untouched},
        {"__osDisableInt leaves v0", __osDisableInt_kiln, 0, untouched},
        {"osViSetXScale leaves v0", osViSetXScale_kiln, 0, untouched},
        {"osYieldThread leaves v0", osYieldThread_kiln, 0, untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have written r2, so the marker is set again; otherwise an entry
        // that leaves v0 alone could not be checked.
        ctx.r2 = untouched;
        args({c.a0});
        c.entry(rdram, &ctx);
        EXPECT_EQ(ctx.r2, c.v0);
        EXPECT_EQ(ctx.r3, untouched);
    }
}

TEST_F(EntryPoints, TimeSplitsTheCountOverTheResultRegisters) {
    // 137438954 microseconds after start the count is 2^32 + 2^31 + 24.
    FakeClock clock(hostos::get_start() + 137438954us);
    ASSERT_EQ(osGetTime(), (1ull << 32) + (1ull << 31) + 24);

    osGetTime_kiln(rdram, &ctx);
    // The high word goes to r2 and the low word to r3, each sign-extended on its own: 0x80000018
    // fills the upper half of r3 with ones.
    EXPECT_EQ(ctx.r2, 1u);
    EXPECT_EQ(ctx.r3, 0xFFFFFFFF80000018ull);

    osGetCount_kiln(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0x80000018ull) << "the count is zero-extended";
}

TEST_F(EntryPoints, SetTimerTakesItsArgumentsFromRegistersAndStack) {
    FakeClock clock(hostos::get_start() + 1s);
    constexpr uint32_t timer = 0x80007000;
    // A 64-bit argument starts at an even register, so a1 is only padding and the countdown is
    // a2:a3, high word first: 2^32 + 16. The interval follows in stack words 4 and 5 as
    // 0x2:0x80000000, whose low word would wipe out the high one if it were sign-extended when
    // joined.
    args({timer, 0, 1, 16});
    stack_word(4, 0x2);
    stack_word(5, 0x80000000);
    stack_word(6, timer_queue);
    stack_word(7, 0xCAFE);
    osSetTimer_kiln(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0u);
    // The due time is absolute: the fake clock's one second since the start, plus the countdown.
    EXPECT_EQ(hostos::read_timer_u64(rdram, timer, hostos::os_timer::due), hostos::ticks_per_second + (1ull << 32) + 16);
    EXPECT_EQ(hostos::read_timer_u64(rdram, timer, hostos::os_timer::interval), 0x280000000ull);
    EXPECT_EQ(kiln::guest_u32(rdram, timer + hostos::os_timer::queue), timer_queue);
    EXPECT_EQ(kiln::guest_u32(rdram, timer + hostos::os_timer::message), 0xCAFEu);

    ctx.r2 = untouched;
    args({timer});
    osStopTimer_kiln(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0u);
}

TEST_F(EntryPoints, FramebufferAddressesAreSignExtended) {
    osViSwapBuffer(rdram, 0x80200000);
    osViGetNextFramebuffer_kiln(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0xFFFFFFFF80200000ull);
}

// Flags come in pairs, clear then set, for each of the three low state bits: 0x1/0x2, 0x4/0x8 and
// 0x10/0x20. Giving both of a pair changes nothing, as 0x3 and 0x30 show. From 0x86, 0x14 clears
// bits 1 and 2 and leaves 0x80. The cases build on each other, so their order matters.
TEST_F(EntryPoints, DpStatusPairsSetOrClearOneBit) {
    struct Case {
        uint32_t flags;
        uint32_t state;
    };
    // Applied one after another, starting from 0x80.
    const Case cases[] = {
        {0x3, 0x80},  {0x2, 0x81},  {0x8, 0x83},  {0x20, 0x87}, {0x30, 0x87},
        {0x1, 0x86},  {0x14, 0x80}, {0x0, 0x80},  {0x2A, 0x87},
    };
    for (const Case& c : cases) {
        args({c.flags});
        osDpSetStatus_kiln(rdram, &ctx);
        osDpGetStatus_kiln(rdram, &ctx);
        EXPECT_EQ(ctx.r2, c.state) << std::hex << "flags 0x" << c.flags;
    }
    // Clears all three bits, returning the state to the 0x80 that this test starts from.
    args({0x15});
    osDpSetStatus_kiln(rdram, &ctx);
}

TEST_F(EntryPoints, MessageCallsReturnTheirResultSignExtended) {
    constexpr uint32_t queue = 0x80008000;
    // A full queue refuses a message without blocking; only a game thread sends directly.
    std::thread([&] {
        hostos::set_main_thread();
        // Room for a single message, so the second send finds the queue full and the second
        // receive finds it empty.
        args({queue, 0x80008100, 1});
        osCreateMesgQueue_kiln(rdram, &ctx);
        args({queue, 0x11, 0});
        osSendMesg_kiln(rdram, &ctx);
        EXPECT_EQ(ctx.r2, 0u);
        // Sends again with the registers as they are; the jam below relies on them too, so the
        // calls must leave the argument registers alone.
        osSendMesg_kiln(rdram, &ctx);
        EXPECT_EQ(ctx.r2, ~0ull);
        osJamMesg_kiln(rdram, &ctx);
        EXPECT_EQ(ctx.r2, ~0ull);
        args({queue, 0x80008200, 0});
        osRecvMesg_kiln(rdram, &ctx);
        EXPECT_EQ(ctx.r2, 0u);
        EXPECT_EQ(kiln::guest_u32(rdram, 0x80008200), 0x11u);
        osRecvMesg_kiln(rdram, &ctx);
        EXPECT_EQ(ctx.r2, ~0ull);
    }).join();
}

namespace {

bool fake_get_input(int controller, uint16_t* buttons, float* x, float* y) {
    if (controller != 1) {
        return false;
    }
    *buttons = 0xA1B2;
    *x = -1.0f;
    *y = 0.5f;
    return true;
}

std::pair<uint32_t, uint32_t> fake_device_info(int controller) {
    return controller == 1 ? std::pair<uint32_t, uint32_t>{1, 1} : std::pair<uint32_t, uint32_t>{0, 0};
}

} // namespace

TEST_F(EntryPoints, ControllerRecordsAreWrittenInTheGuestByteOrder) {
    hostos::set_callbacks({}, {}, {}, {nullptr, fake_get_input, nullptr, fake_device_info}, {}, {}, {}, {});
    // An odd address on purpose: guest bytes sit in host memory at their address ^ 3, so the
    // pattern is found at 0x9002.
    constexpr uint32_t pattern = 0x80009001;
    constexpr uint32_t status = 0x80009010;
    args({0, pattern, status});
    osContInit_kiln(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0u);
    EXPECT_EQ(memory[0x9001 ^ 3], 0x2);
    EXPECT_EQ(memory[(0x9014 + 3) ^ 3], 0) << "controller 1 answered";

    constexpr uint32_t pads = 0x8000A000;
    // A nonzero filler shows that records without a controller get their buttons cleared, not just
    // an error code.
    std::fill(memory.begin() + 0xA000, memory.begin() + 0xA020, 0xEE);
    args({pads});
    osContGetReadData_kiln(rdram, &ctx);
    // Record 1, six bytes from 0x8000A006: buttons A1 B2, x -127, y 63, error 0.
    const uint8_t expected_record_1[] = {0xA1, 0xB2, 0x81, 0x3F, 0x00};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(kiln::guest_u8(rdram, pads + 6 + i), expected_record_1[i]) << "byte " << i;
    }
    for (int record : {0, 2, 3}) {
        EXPECT_EQ(kiln::guest_u8(rdram, pads + 6 * record + 4), 8) << "record " << record;
        EXPECT_EQ(kiln::guest_u16(rdram, pads + 6 * record), 0) << "record " << record;
    }
    // Each record takes 6 bytes but only 5 are written.
    EXPECT_EQ(kiln::guest_u8(rdram, pads + 6 * 3 + 5), 0xEE) << "the byte after a record's error code is not written";
    // The fixture does not remove callbacks, so the fakes have to be taken out here.
    hostos::set_callbacks({}, {}, {}, {}, {}, {}, {}, {});
}
