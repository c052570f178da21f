// Parameter, buffer and mixing commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "asp_fixture.hpp"

using namespace asp_test;

namespace {

class AspCommands : public testing::Test {
protected:
    // DMEM is shared by the whole process, so each test must start it from zero; guest memory is a
    // member and comes new and zeroed with each fixture object.
    void SetUp() override { clear_dmem(); }
    GuestMemory memory;
};

void fill_dmem(uint32_t from, uint32_t to, uint8_t value) {
    for (uint32_t a = from; a < to; a++) {
        dmem_u8(a) = value;
    }
}

// Set-loop stores its segment-resolved address at 0x370: base 0x200000 plus 0x1234. Set-volume
// with flag 0x02 stores its operand at 0x370 and its second word at 0x372, so the word read at
// 0x370 holds 0x7ABC followed by the upper half 0x1122.
TEST_F(AspCommands, SetLoopAndLeftRateShareTheirBytes) {
    std::vector<Command> list = {
        command(op_segment, 0, 0, (3u << 24) | 0x200000),
        command(op_set_loop, 0, 0, (3u << 24) | 0x001234),
    };
    ASSERT_EQ(run_task(memory, list), 1);
    EXPECT_EQ(dmem_u32(0x370), 0x201234u);

    ASSERT_EQ(run_task(memory, {command(op_set_volume, 0x02, 0x7ABC, 0x11223344)}), 1);
    EXPECT_EQ(dmem_u32(0x370), 0x7ABC1122u);
    EXPECT_EQ(dmem_u32(0x372), 0x11223344u);
}

// The order of the list matters: the last set-volume command lands on the gains that the one
// before it wrote, while 0x366 and 0x368 must keep 0x1111 and 0x2222, which shows that flag 0x08
// overrides 0x04 and 0x02.
TEST_F(AspCommands, SetVolumeAndSetBuffersWriteTheirParameters) {
    std::vector<Command> list = {
        command(op_set_volume, 0x04 | 0x02, 0x1111, 0),         // left volume
        command(op_set_volume, 0x04, 0x2222, 0),                // right volume
        command(op_set_volume, 0x00, 0x3333, 0x44445555),       // right target and rate
        command(op_set_volume, 0x08, 0x6666, 0x7777),           // dry and wet gain
        command(op_set_volume, 0x08 | 0x04 | 0x02, 0x1234, 0x5678), // auxiliary wins
        set_buffers(0x10, 0x20, 0x30),
        command(op_set_buffers, 0x08, 0x40, (0x50u << 16) | 0x60), // leaves input, output and count
    };
    ASSERT_EQ(run_task(memory, list), 1);
    EXPECT_EQ(dmem_u16(0x366), 0x1111);
    EXPECT_EQ(dmem_u16(0x368), 0x2222);
    EXPECT_EQ(dmem_u16(0x376), 0x3333);
    EXPECT_EQ(dmem_u32(0x378), 0x44445555u);
    EXPECT_EQ(dmem_u16(0x37C), 0x1234);
    EXPECT_EQ(dmem_u16(0x37E), 0x5678);
    EXPECT_EQ(dmem_u16(0x360), buffers + 0x10);
    EXPECT_EQ(dmem_u16(0x362), buffers + 0x20);
    EXPECT_EQ(dmem_u16(0x364), 0x30);
    EXPECT_EQ(dmem_u16(0x36A), buffers + 0x40);
    EXPECT_EQ(dmem_u16(0x36C), buffers + 0x50);
    EXPECT_EQ(dmem_u16(0x36E), buffers + 0x60);
}

TEST_F(AspCommands, SegmentsAbove15ReachPastTheTable) {
    // Segment 16's entry is the input and output buffer pair of the parameter block.
    ASSERT_EQ(run_task(memory, {command(op_segment, 0, 0, (16u << 24) | 0x00ABCD)}), 1);
    // The segment table starts at 0x320 with four bytes per entry, so entry 16 falls on 0x320 + 64
    // = 0x360; the index is not cut to four bits.
    EXPECT_EQ(dmem_u32(0x360), 0x00ABCDu);
}

// How many bytes each buffer command touches for a given count.
struct CountCase {
    const char* name;
    uint16_t count;
    uint32_t touched; // bytes written at the destination
};

TEST_F(AspCommands, BufferCommandsRoundTheirCountsUp) {
    const CountCase cases[] = {{"count 1", 1, 16}, {"count 16", 16, 16}, {"count 17", 17, 32}};
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clear: zero bytes from the buffer on.
        clear_dmem();
        fill_dmem(0x600, 0x700, 0x55);
        ASSERT_EQ(run_task(memory, {command(op_clear, 0, 0x600 - buffers, c.count)}), 1);
        for (uint32_t a = 0x600; a < 0x640; a++) {
            EXPECT_EQ(dmem_u8(a), a < 0x600 + c.touched ? 0 : 0x55) << std::hex << a;
        }
        // Move: whole 16-byte blocks.
        clear_dmem();
        for (uint32_t a = 0; a < 0x40; a++) {
            dmem_u8(0x600 + a) = static_cast<uint8_t>(a + 1);
        }
        ASSERT_EQ(run_task(memory, {command(op_move, 0, 0x600 - buffers, ((0x700 - buffers) << 16) | c.count)}), 1);
        for (uint32_t a = 0; a < 0x40; a++) {
            EXPECT_EQ(dmem_u8(0x700 + a), a < c.touched ? a + 1 : 0) << a;
        }
        // Interleave: 16 input bytes per side become 32 output bytes per step.
        clear_dmem();
        for (uint32_t i = 0; i < 32; i++) {
            dmem_set_u16(0x600 + 2 * i, static_cast<uint16_t>(0x1000 + i));
            dmem_set_u16(0x680 + 2 * i, static_cast<uint16_t>(0x2000 + i));
        }
        ASSERT_EQ(run_task(memory, {set_buffers(0, 0x800 - buffers, c.count),
                                    command(op_interleave, 0, 0, ((0x600 - buffers) << 16) | (0x680 - buffers))}),
                  1);
        for (uint32_t i = 0; i < 32; i++) {
            // Pair i takes four output bytes, and the output is twice as long as one side's
            // rounded input. Count 17 rounds to 32 bytes per side, giving 64 output bytes, so
            // pairs 0 to 15 are written.
            const bool written = 4 * i < 2 * c.touched;
            EXPECT_EQ(dmem_u16(0x800 + 4 * i), written ? 0x1000 + i : 0) << i;
            EXPECT_EQ(dmem_u16(0x800 + 4 * i + 2), written ? 0x2000 + i : 0) << i;
        }
    }
}

TEST_F(AspCommands, MoveTowardsHigherAddressesRepeatsSourceBlocks) {
    for (uint32_t a = 0; a < 16; a++) {
        dmem_u8(0x600 + a) = static_cast<uint8_t>(a + 1);
    }
    // Source and destination overlap by 32 bytes. The blocks are copied in ascending order, so the
    // second reads the 16 bytes the first has just written, and the pattern spreads to 0x63F. A
    // copy with memmove's behaviour would leave zeros from 0x620 on.
    ASSERT_EQ(run_task(memory, {command(op_move, 0, 0x600 - buffers, ((0x610 - buffers) << 16) | 48)}), 1);
    for (uint32_t a = 0; a < 64; a++) {
        EXPECT_EQ(dmem_u8(0x600 + a), (a % 16) + 1) << a;
    }
}

TEST_F(AspCommands, MixAddsTheScaledInputWithClamping) {
    std::mt19937 rng(99);
    const int16_t gains[] = {0x7FFF, -0x8000, 0x4000, -0x1234, 0};
    for (int16_t gain : gains) {
        SCOPED_TRACE(gain);
        clear_dmem();
        std::vector<int16_t> in(48), out(48);
        for (int i = 0; i < 48; i++) {
            in[i] = static_cast<int16_t>(rng());
            out[i] = static_cast<int16_t>(rng());
        }
        dmem_set_samples(0x600, in);
        dmem_set_samples(0x700, out);
        // 40 bytes: two steps of 32 bytes, so 32 samples; the rest stays.
        ASSERT_EQ(run_task(memory, {set_buffers(0, 0, 40),
                                    command(op_mix, 0, static_cast<uint16_t>(gain),
                                            ((0x600 - buffers) << 16) | (0x700 - buffers))}),
                  1);
        const std::vector<int16_t> result = dmem_samples(0x700, 48);
        for (int i = 0; i < 48; i++) {
            int16_t expected = out[i];
            if (i < 32) {
                // The old output is scaled too, by 0x7FFF rather than exactly 1, so it can lose a
                // step: with gain 0, an output of 20000 gives 1310712768, and the shift by 16
                // yields 19999. The sum needs 64 bits, since extreme products exceed the 32-bit
                // range before the clamp.
                const int64_t acc = 2 * int64_t{out[i]} * k_vector[6] + 2 * int64_t{in[i]} * gain + 0x8000;
                expected = static_cast<int16_t>(std::clamp<int64_t>(acc >> 16, -32768, 32767));
            }
            EXPECT_EQ(result[i], expected) << i;
        }
    }
}

TEST_F(AspCommands, MixWithCountOneProcesses32Bytes) {
    for (uint32_t i = 0; i < 32; i++) {
        dmem_set_u16(0x600 + 2 * i, 0x1000);
    }
    // Output offset 0x1C0 is DMEM 0x780. The 32 bytes are 16 samples, and the loop below looks at
    // four more to see them untouched. Scaling 0x1000 by 0x7FFF gives 4095.875, which rounding
    // brings back to 0x1000.
    ASSERT_EQ(run_task(memory, {set_buffers(0, 0, 1), command(op_mix, 0, 0x7FFF, ((0x600 - buffers) << 16) | 0x1C0)}), 1);
    for (uint32_t i = 0; i < 20; i++) {
        EXPECT_EQ(dmem_u16(0x780 + 2 * i), i < 16 ? 0x1000 : 0) << i;
    }
}

// Load fills the input buffer and save reads the output buffer; giving both the same address
// passes the three bytes straight through. Neither command rounds its count, so the fourth byte
// keeps its filler on both sides.
TEST_F(AspCommands, LoadAndSaveMoveExactlyTheCount) {
    for (uint32_t i = 0; i < 16; i++) {
        memory.u8(0x3000 + i) = static_cast<uint8_t>(0xC0 + i);
        memory.u8(0x4000 + i) = 0xEE;
    }
    fill_dmem(0x600, 0x620, 0x11);
    std::vector<Command> list = {
        set_buffers(0x600 - buffers, 0x600 - buffers, 3),
        command(op_load, 0, 0, 0x3000),
        command(op_save, 0, 0, 0x4000),
    };
    ASSERT_EQ(run_task(memory, list), 1);
    EXPECT_EQ(dmem_read(0x600, 4), (std::vector<uint8_t>{0xC0, 0xC1, 0xC2, 0x11}));
    EXPECT_EQ(memory.read(0x4000, 4), (std::vector<uint8_t>{0xC0, 0xC1, 0xC2, 0xEE}));

    // A count of 0 moves nothing.
    fill_dmem(0x600, 0x620, 0x22);
    ASSERT_EQ(run_task(memory, {set_buffers(0x600 - buffers, 0x600 - buffers, 0), command(op_load, 0, 0, 0x3000),
                                command(op_save, 0, 0, 0x4008)}),
              1);
    EXPECT_EQ(dmem_u8(0x600), 0x22);
    EXPECT_EQ(memory.u8(0x4008), 0xEE);
}

TEST_F(AspCommands, LoadCodebookCopiesItsCountToTheCodebook) {
    for (uint32_t i = 0; i < 40; i++) {
        memory.u8(0x5000 + i) = static_cast<uint8_t>(i + 1);
    }
    // The count comes from the command's own operand, not from set-buffers. 34 is no multiple of
    // 8, and guest byte 34 holds 35, so a zero after the copy shows that the length is exact.
    ASSERT_EQ(run_task(memory, {command(op_codebook, 0, 34, 0x5000)}), 1);
    EXPECT_EQ(dmem_read(0x4C0, 34), memory.read(0x5000, 34));
    EXPECT_EQ(dmem_u8(0x4C0 + 34), 0);
}

TEST_F(AspCommands, BuffersWrapAtTheEndOfDmem) {
    // A clear from 0xFF8 runs on at 0x000, over the constant vector's first four elements.
    ASSERT_EQ(run_task(memory, {command(op_clear, 0, static_cast<uint16_t>(0xFF8 - buffers), 16)}), 1);
    for (uint32_t a = 0xFF8; a < 0x1008; a++) {
        EXPECT_EQ(dmem_u8(a), 0) << std::hex << a;
    }
    EXPECT_EQ(dmem_u16(0x008), static_cast<uint16_t>(k_vector[4]));
}

} // namespace
