// The microcode behind the runtime's RSP task dispatch, as the game's audio tasks reach it.
#include <gtest/gtest.h>

#include <cstring>

#include "asp_fixture.hpp"

using namespace asp_test;

namespace {

constexpr uint32_t data_segment = 0x8000;

class AspDispatch : public testing::Test {
protected:
    void SetUp() override {
        clear_dmem();
        kiln::rsp::set_callbacks({[](const OSTask*) -> kiln::rsp::MicrocodeFunction { return aspMain; }});
        // The game's microcode data, in guest memory with guest memory's word layout.
        write_data_segment();
        std::memcpy(memory.data() + data_segment, dmem, kiln::rsp::dmem_data_size);
        clear_dmem();
    }
    void TearDown() override { kiln::rsp::set_callbacks({}); }

    OSTask audio_task(const std::vector<Command>& list) {
        for (size_t i = 0; i < list.size(); i++) {
            memory.set_u32(list_address + 8 * static_cast<uint32_t>(i), list[i].w0);
            memory.set_u32(list_address + 8 * static_cast<uint32_t>(i) + 4, list[i].w1);
        }
        OSTask task{};
        task.type = 2;
        task.ucode = 0x80001080;
        task.ucode_data = 0x80000000 | data_segment;
        task.ucode_data_size = kiln::rsp::dmem_data_size;
        task.data_ptr = 0x80000000 | list_address; // a KSEG0 address: DMA keeps its low 24 bits
        task.data_size = 8 * static_cast<uint32_t>(list.size());
        return task;
    }

    GuestMemory memory;
};

TEST_F(AspDispatch, AudioTaskRunsToItsEnd) {
    for (uint32_t i = 0; i < 16; i++) {
        memory.u8(0x3000 + i) = static_cast<uint8_t>(i + 1);
    }
    const OSTask task = audio_task({
        command(op_set_buffers, 0, 0x40, (0x40u << 16) | 16),
        command(op_load, 0, 0, 0x80003000),
        command(op_mix, 0, 0x7FFF, (0x40u << 16) | 0x80),
        command(op_set_buffers, 0, 0x40, (0x80u << 16) | 32),
        command(op_save, 0, 0, 0x80004000),
    });
    ASSERT_TRUE(kiln::rsp::run_task(memory.data(), &task));
    // The loaded samples were mixed at (almost) full gain into a cleared buffer and saved.
    for (uint32_t i = 0; i < 8; i++) {
        const auto loaded = static_cast<int16_t>(((2 * i + 1) << 8) | (2 * i + 2));
        EXPECT_NEAR(static_cast<int16_t>(memory.u16(0x4000 + 2 * i)), loaded, 1) << i;
    }
    EXPECT_EQ(memory.u16(0x4000 + 16), 0);
}

TEST_F(AspDispatch, UnknownJumpTargetFailsTheTask) {
    // Opcode 16's table entry is the first word of the nibble masks: no code there.
    const OSTask task = audio_task({command(16, 0, 0, 0)});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(kiln::rsp::run_task(memory.data(), &task));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Unhandled jump target 0x1000 in microcode aspMain"),
              std::string::npos);
}

// A data segment named just below the top of the 24-bit space is read on from 0, as the RSP's
// transfer wraps; nothing past 16 MiB is read.
TEST_F(AspDispatch, DataSegmentAtTheTopOfThe24BitSpaceWrapsToZero) {
    GuestMemory top(0x1000000);
    std::vector<uint8_t> segment(kiln::rsp::dmem_data_size);
    std::memcpy(segment.data(), memory.data() + data_segment, segment.size());
    std::memcpy(top.data() + 0xFFFFF8, segment.data(), 8);
    std::memcpy(top.data(), segment.data() + 8, segment.size() - 8);
    for (uint32_t i = 0; i < 16; i++) {
        top.u8(0x3000 + i) = static_cast<uint8_t>(i + 1);
    }
    const std::vector<Command> list = {
        command(op_set_buffers, 0, 0x40, (0x40u << 16) | 16),
        command(op_load, 0, 0, 0x80003000),
        command(op_save, 0, 0, 0x80004000),
    };
    for (size_t i = 0; i < list.size(); i++) {
        top.set_u32(0x2000 + 8 * static_cast<uint32_t>(i), list[i].w0);
        top.set_u32(0x2000 + 8 * static_cast<uint32_t>(i) + 4, list[i].w1);
    }
    OSTask task = audio_task({});
    task.ucode_data = 0x80FFFFF8;
    task.data_ptr = 0x80002000;
    task.data_size = 8 * static_cast<uint32_t>(list.size());
    ASSERT_TRUE(kiln::rsp::run_task(top.data(), &task));
    EXPECT_EQ(top.read(0x4000, 16), top.read(0x3000, 16));
}

} // namespace
