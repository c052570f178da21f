// The guest memory reservation and the register context of a new guest thread.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cerrno>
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

// The host reaches guest records through a pointer to their first byte: a record that starts at
// the last 32-bit offsets ends past them, where nothing else of the process may lie.
TEST(GuestMemoryReservation, NothingElseCanBeMappedRightBehindIt) {
    uint8_t* rdram = kiln::reserve_guest_memory();
    ASSERT_NE(rdram, nullptr);
    uint8_t* behind = rdram + kiln::rdram_reserved_size;
    void* neighbour = mmap(behind, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    EXPECT_EQ(neighbour, MAP_FAILED) << "a page of the process's own was mapped where a record past the top lands";
    if (neighbour != MAP_FAILED) {
        munmap(neighbour, 4096);
    } else {
        EXPECT_EQ(errno, EEXIST);
    }
    kiln::release_guest_memory(rdram);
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
