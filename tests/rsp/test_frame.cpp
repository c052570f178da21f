// The microcode's frame: the command loop and its refills, the jump table, DMA and the failure
// exit.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "asp_fixture.hpp"

using namespace asp_test;

namespace {

class AspFrame : public testing::Test {
protected:
    void SetUp() override { clear_dmem(); }
    GuestMemory memory;
};

Command set_segment(uint32_t segment, uint32_t base) {
    return command(op_segment, 0, 0, (segment << 24) | base);
}

uint32_t segment_base(uint32_t segment) {
    return dmem_u32(0x320 + 4 * segment);
}

TEST_F(AspFrame, EmptyListRunsTheCommandLeftInTheBufferThenEnds) {
    dmem_set_u32(0x380, set_segment(5, 0x123456).w0);
    dmem_set_u32(0x384, set_segment(5, 0x123456).w1);
    EXPECT_EQ(run_task(memory, {}), 1);
    EXPECT_EQ(segment_base(5), 0x123456u);
}

TEST_F(AspFrame, SegmentZeroIsClearedAtEveryTask) {
    dmem_set_u32(0x320, 0xABCDEF);
    EXPECT_EQ(run_task(memory, {command(op_noop, 0, 0, 0)}), 1);
    EXPECT_EQ(segment_base(0), 0u);
}

TEST_F(AspFrame, RunsThroughTheMicrocodeFunctionType) {
    // The RSP task dispatch calls microcode through this type.
    const kiln::rsp::MicrocodeFunction microcode = aspMain;
    write_data_segment();
    memory.set_u32(list_address, set_segment(9, 0x99).w0);
    memory.set_u32(list_address + 4, set_segment(9, 0x99).w1);
    dmem_set_u32(0xFF0, list_address);
    dmem_set_u32(0xFF4, 8);
    EXPECT_EQ(microcode(memory.data(), 0x04001080), kiln::rsp::exit_reason_done);
    EXPECT_EQ(segment_base(9), 0x99u);
}

TEST_F(AspFrame, LongListsAreFetchedIn320ByteBlocks) {
    // 85 commands: blocks of 40, 40 and 5 commands. Commands at the block edges set segments.
    std::vector<Command> list(85, command(op_noop, 0, 0, 0));
    const int marked[] = {0, 39, 40, 79, 80, 84};
    for (int i = 0; i < 6; i++) {
        list[marked[i]] = set_segment(1 + i, 0x1000 * (i + 1));
    }
    list[45] = command(op_noop, 0, 0, 0x45);
    EXPECT_EQ(run_task(memory, list), 1);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(segment_base(1 + i), 0x1000u * (i + 1)) << "command " << marked[i];
    }
    // The last block replaced only its own 40 bytes of the buffer.
    EXPECT_EQ(dmem_u32(0x380), list[80].w0);
    EXPECT_EQ(dmem_u32(0x3A0 + 4), list[84].w1);
    EXPECT_EQ(dmem_u32(0x3A8 + 4), 0x45u);
}

TEST_F(AspFrame, PartialLastCommandTakesItsSecondWordFromTheBuffer) {
    dmem_set_u32(0x38C, (7u << 24) | 0x0000BEEF); // left there by an earlier task
    std::vector<Command> list = {command(op_noop, 0, 0, 0), set_segment(7, 0)};
    EXPECT_EQ(run_task(memory, list, list_address, 12), 1);
    EXPECT_EQ(segment_base(7), 0xBEEFu);
}

TEST_F(AspFrame, OpcodesFrom0x80UseTheEntryOfTheOpcodeMinus0x80) {
    Command c = set_segment(3, 0x777);
    c.w0 |= 0x80000000;
    EXPECT_EQ(run_task(memory, {c}), 1);
    EXPECT_EQ(segment_base(3), 0x777u);
}

TEST_F(AspFrame, DmaRoundsGuestAddressesDownTo8BytesWithin24Bits) {
    for (uint32_t i = 0; i < 32; i++) {
        memory.u8(0x100000 + i) = static_cast<uint8_t>(0xA0 + i);
    }
    // Segment 2 at 0xFFFFFF plus 0x100009 is 0x1100008: 24 bits and 8-byte rounding give 0x100008.
    std::vector<Command> list = {
        set_segment(2, 0xFFFFFF),
        command(op_set_buffers, 0, 0x10, (0x0 << 16) | 5),
        command(op_load, 0, 0, 0x100003),
        command(op_set_buffers, 0, 0x20, (0x0 << 16) | 5),
        command(op_load, 0, 0, (2u << 24) | 0x100009),
    };
    EXPECT_EQ(run_task(memory, list), 1);
    EXPECT_EQ(dmem_read(0x5D0, 5), memory.read(0x100000, 5));
    EXPECT_EQ(dmem_read(0x5E0, 5), memory.read(0x100008, 5));
    EXPECT_EQ(dmem_u8(0x5D5), 0); // the length is exact
}

// A transfer that runs past the top of the 24-bit space goes on at 0, like its start address:
// what lies above 16 MiB in guest memory (the runtime's own) is out of its reach.
TEST_F(AspFrame, DmaThatRunsPastTheTopOfThe24BitSpaceWrapsToZero) {
    GuestMemory large(0x1000000 + 0x10000);
    std::vector<uint8_t> pattern(16);
    for (uint32_t i = 0; i < 16; i++) {
        pattern[i] = static_cast<uint8_t>(i + 1);
    }
    large.write(0x3000, pattern);
    large.write(0x1000000, std::vector<uint8_t>(8, 0xEE));
    std::vector<Command> list = {
        set_buffers(0x10, 0x10, 16),
        command(op_load, 0, 0, 0x3000),
        command(op_save, 0, 0, 0xFFFFF8),
        set_buffers(0x40, 0x40, 16),
        command(op_load, 0, 0, 0xFFFFF8),
    };
    EXPECT_EQ(run_task(large, list, 0x2000), 1);
    EXPECT_EQ(large.read(0xFFFFF8, 8), std::vector<uint8_t>(pattern.begin(), pattern.begin() + 8));
    EXPECT_EQ(large.read(0x0, 8), std::vector<uint8_t>(pattern.begin() + 8, pattern.end()));
    EXPECT_EQ(large.read(0x1000000, 8), std::vector<uint8_t>(8, 0xEE)); // nothing written above 16 MiB
    EXPECT_EQ(dmem_read(buffers + 0x40, 16), pattern);
}

TEST_F(AspFrame, CommandListAtAnUnalignedAddressIsReadFromTheRoundedAddress) {
    std::vector<Command> list = {set_segment(4, 0x4444)};
    // The list lies at 0x2000; the task names 0x2005.
    memory.set_u32(0x2000, list[0].w0);
    memory.set_u32(0x2004, list[0].w1);
    write_data_segment();
    dmem_set_u32(0xFF0, 0x2005);
    dmem_set_u32(0xFF4, 8);
    EXPECT_EQ(aspMain(memory.data(), 0), 1);
    EXPECT_EQ(segment_base(4), 0x4444u);
}

TEST_F(AspFrame, UnknownJumpTargetReturns3WithTheRegisterDump) {
    std::vector<Command> list = {set_segment(1, 0x10), command(op_noop, 0x12, 0x3456, 0xCAFEF00D)};
    write_data_segment();
    testing::internal::CaptureStdout();
    // Point the no-op's entry at an address without code; bits above 0xFFF are dropped.
    for (size_t i = 0; i < list.size(); i++) {
        memory.set_u32(list_address + 8 * static_cast<uint32_t>(i), list[i].w0);
        memory.set_u32(list_address + 8 * static_cast<uint32_t>(i) + 4, list[i].w1);
    }
    dmem_set_u16(0x010 + 2 * op_noop, 0x7234);
    dmem_set_u32(0xFF0, list_address);
    dmem_set_u32(0xFF4, 16);
    const int result = aspMain(memory.data(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 3);

    const std::regex first_line(R"(Unhandled jump target 0x1234 in microcode aspMain, coming from \[rsp/aspMain:\d+\]\n)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(out, match, first_line)) << out;
    EXPECT_EQ(match.position(0), 0);
    const std::string dump = out.substr(match.length(0));
    char expected[1024];
    std::snprintf(expected, sizeof expected,
                  "Register dump: r0  = %08X r1  = %08X r2  = %08X r3  = %08X r4  = %08X r5  = %08X r6  = %08X r7  = %08X\n"
                  "               r8  = %08X r9  = %08X r10 = %08X r11 = %08X r12 = %08X r13 = %08X r14 = %08X r15 = %08X\n"
                  "               r16 = %08X r17 = %08X r18 = %08X r19 = %08X r20 = %08X r21 = %08X r22 = %08X r23 = %08X\n"
                  "               r24 = %08X r25 = %08X r26 = %08X r27 = %08X r28 = %08X r29 = %08X r30 = %08X r31 = %08X\n",
                  0, 0, 0, 0, 0, 0x10C0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF90, 0x360, 0xCAFEF00D,
                  0x00123456, 0, list_address + 16, 0x390, 0, 0x1178);
    EXPECT_EQ(dump, expected);
    // The first command's work stays done.
    EXPECT_EQ(segment_base(1), 0x10u);
}

TEST_F(AspFrame, AJumpTableEntryBackToTheFetchEndsAtTheEndOfTheList) {
    // The list moves handler addresses over the whole jump table, its own entry included, so
    // that every later command leads straight back to a fetch without the test of what is left
    // of the list (through the refill return, for ever); each such path must stop at the end.
    struct Case {
        const char* name;
        uint16_t handler;
    };
    const Case cases[] = {{"command loop", 0x1130}, {"start", 0x10C0}, {"refill return", 0x1178}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_dmem();
        for (uint32_t i = 0; i < 16; i++) {
            dmem_set_u16(0x5C0 + 2 * i, c.handler);
        }
        // Move 32 bytes from buffer offset 0 to DMEM 0x010 (0x5C0 + 0xA50, wrapped).
        std::vector<Command> list = {command(op_move, 0, 0, (0xA50u << 16) | 32), command(op_noop, 0, 0, 0),
                                     command(op_noop, 0, 0, 0), command(op_noop, 0, 0, 0)};
        testing::internal::CaptureStdout();
        const int result = run_task(memory, list);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, 3);
        EXPECT_TRUE(out.starts_with("Command list overrun in microcode aspMain, coming from [rsp/aspMain:")) << out;
        EXPECT_NE(out.find("Register dump: "), std::string::npos);
    }
}

} // namespace
