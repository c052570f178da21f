// The guest memory reservation and the register context of a new guest thread.
#include <gtest/gtest.h>

#include <cstring>

#include "kiln/functions.hpp"
#include "kiln/memory.hpp"
#include "kiln/rdram.hpp"
#include "kiln/start.hpp"

TEST(GuestMemoryReservation, GuestAddressesMapIntoTheUsablePart) {
    uint8_t* rdram = kiln::reserve_guest_memory();
    ASSERT_NE(rdram, nullptr);

    kiln::guest_u8(rdram, 0x80000400) = 0x5A;
    EXPECT_EQ(rdram[0x403], 0x5A);
    kiln::guest_u16(rdram, 0x80000402) = 0xBEEF;
    uint16_t half;
    std::memcpy(&half, rdram + 0x400, sizeof(half));
    EXPECT_EQ(half, 0xBEEF);

    // The last usable word is readable and writable and starts out zero.
    uint32_t& last = kiln::guest_u32(rdram, 0x80000000u + kiln::rdram_usable_size - 4);
    EXPECT_EQ(last, 0u);
    last = 0x12345678u;
    EXPECT_EQ(last, 0x12345678u);

    kiln::release_guest_memory(rdram);
}

TEST(GuestMemoryReservationDeathTest, AccessPastTheUsablePartFaults) {
    EXPECT_DEATH(
        {
            uint8_t* rdram = kiln::reserve_guest_memory();
            volatile uint32_t* past_end = &kiln::guest_u32(rdram, 0x80000000u + kiln::rdram_usable_size);
            *past_end = 1;
        },
        "");
}

namespace {

kiln_context seen;
bool float_view_at_fr0 = false;

void record_context(uint8_t*, kiln_context* ctx) {
    seen = *ctx;
    float_view_at_fr0 = reinterpret_cast<uint8_t*>(ctx->f_odd) == reinterpret_cast<uint8_t*>(ctx) + 260;
}

} // namespace

TEST(RunThreadFunction, SetsOnlyTheStackPointerArgumentAndFloatView) {
    kiln::overlays::add_loaded_function(static_cast<int32_t>(0x80400000u), record_context);
    run_thread_function(nullptr, 0xFFFFFFFF80400000ull, 0xFFFFFFFF801FFFF0ull, 0x1234);

    EXPECT_EQ(seen.r29, 0xFFFFFFFF801FFFF0ull);
    EXPECT_EQ(seen.r4, 0x1234u);
    EXPECT_TRUE(float_view_at_fr0);
    EXPECT_EQ(seen.mips3_float_mode, 0);
    EXPECT_EQ(seen.status_reg, 0u);
    const gpr* registers = &seen.r0;
    for (int n = 0; n < 32; n++) {
        if (n != 4 && n != 29) {
            EXPECT_EQ(registers[n], 0u) << "r" << n;
        }
    }
    const fpr* floats = &seen.f0;
    for (int n = 0; n < 32; n++) {
        EXPECT_EQ(floats[n].u64, 0u) << "f" << n;
    }
}
