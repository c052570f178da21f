/*
 * Pins down where guest accesses land in host memory, plus the register view used for odd floats.
 * Guest addresses from 0x80000000 index the block, and each 32-bit word is kept in host order, so
 * narrower accesses have their low address bits flipped.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kiln/context.hpp"
#include "kiln/memory.hpp"

TEST(GuestMemory, SubWordAccessesUseTheGuestByteOrder) {
    std::vector<uint8_t> block(0x1000);
    uint8_t* rdram = block.data();

    // Offset 0x400 with its low two bits flipped is 0x403.
    kiln::guest_u8(rdram, 0x80000400) = 0xAB;
    EXPECT_EQ(block[0x403], 0xAB);

    // A halfword flips only bit 1, so 0x402 lands at 0x400.
    kiln::guest_u16(rdram, 0x80000402) = 0x1234;
    uint16_t host_half;
    std::memcpy(&host_half, &block[0x400], 2);
    EXPECT_EQ(host_half, 0x1234);

    // Sign-extended register values address the same bytes.
    EXPECT_EQ(&kiln::guest_u32(rdram, 0xFFFFFFFF80000404ull), reinterpret_cast<uint32_t*>(&block[0x404]));
}

TEST(GuestMemory, BigEndianCopiesRoundTrip) {
    std::vector<uint8_t> block(0x100);
    // Five bytes, so the copy ends inside a word.
    const uint8_t src[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    kiln::copy_to_guest(block.data(), 0x80000010, src, sizeof(src));
    EXPECT_EQ(kiln::guest_u32(block.data(), 0x80000010), 0x12345678u);
    uint8_t back[5];
    kiln::copy_from_guest(block.data(), 0x80000010, back, sizeof(back));
    EXPECT_EQ(std::memcmp(src, back, sizeof(src)), 0);
}

TEST(GuestContext, OddFloatViewFollowsTheFrBit) {
    kiln_context ctx{};
    kiln::set_float_mode(&ctx, false);
    ctx.f0.u64 = 0x1111111122222222ull;
    EXPECT_EQ(ctx.f_odd[0], 0x11111111u); // f1 is the high half of f0
    kiln::set_float_mode(&ctx, true);
    ctx.f1.u32l = 0x33333333u;
    EXPECT_EQ(ctx.f_odd[0], 0x33333333u);
    ctx.f3.u32l = 0x44444444u;
    EXPECT_EQ(ctx.f_odd[4], 0x44444444u); // odd register n at f_odd[(n - 1) * 2]
    EXPECT_EQ(ctx.mips3_float_mode, 1);
}
