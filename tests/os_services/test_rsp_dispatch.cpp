/*
 * Runs kiln::rsp::run_task on a hand-written task with a fake microcode and checks the DMEM it
 * sets up, its result and its messages. The lookup and the fake are plain functions without access
 * to the fixture object, so they share static members with the tests, which SetUp resets. The last
 * case checks the division tables on their own.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <vector>

#include "kiln/memory.hpp"
#include "hostos/gfx.hpp"
#include "kiln/rsp.hpp"

namespace {

constexpr uint32_t task_address = 0x80001000;

struct RspDispatch : ::testing::Test {
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x200000);
    uint8_t* rdram = memory.data();

    static inline int next_exit_reason = 1;
    static inline uint32_t seen_ucode = 0;
    static inline std::vector<uint8_t> dmem_seen;

    static int fake_microcode(uint8_t*, uint32_t ucode) {
        seen_ucode = ucode;
        dmem_seen.assign(dmem, dmem + sizeof(dmem));
        return next_exit_reason;
    }

    static kiln::rsp::MicrocodeFunction lookup(const OSTask* task) {
        return task->type == hostos::task_type_audio ? fake_microcode : nullptr;
    }

    void SetUp() override {
        kiln::rsp::set_callbacks({lookup});
        next_exit_reason = 1;
        seen_ucode = 0;
        dmem_seen.clear();
    }

    OSTask* task() { return kiln::guest_ptr<OSTask>(rdram, task_address); }

    void write_task(uint32_t type, uint32_t ucode_data) {
        for (uint32_t i = 0; i < 16; i++) {
            // Each word gets its own value, so the final comparison of all 64 bytes would show a
            // lost or swapped one.
            kiln::guest_u32(rdram, task_address + 4 * i) = 0x1000 + i;
        }
        task()->type = type;
        task()->ucode = 0x80200000;
        task()->ucode_data = ucode_data;
    }
};

} // namespace

TEST_F(RspDispatch, PlacesTheDataSegmentAndTheTaskInDmem) {
    // The data address has its low bits set: the copy starts at the 8-byte boundary below it.
    write_task(hostos::task_type_audio, 0x80123457);
    // 0x80123457 rounds down to 0x80123450. The pattern runs on to 0x1000 bytes, past the 0xF80
    // that are copied, so a copy that went too far would overwrite the 0xEE bytes.
    for (uint32_t i = 0; i < 0x1000; i++) {
        kiln::guest_u8(rdram, 0x80123450 + i) = static_cast<uint8_t>(i * 7 + 1);
    }
    std::memset(dmem + 0xF80, 0xEE, 0x40);

    ASSERT_TRUE(kiln::rsp::run_task(rdram, task()));
    EXPECT_EQ(seen_ucode, 0x80200000u);
    ASSERT_EQ(dmem_seen.size(), 0x1000u);
    // DMEM keeps the bytes of each 32-bit word in reverse order: guest byte 0 (value 1) is at
    // index 3, byte 1 (value 8) at index 2.
    for (uint32_t i = 0; i < 0xF80; i++) {
        ASSERT_EQ(dmem_seen[i ^ 3], static_cast<uint8_t>(i * 7 + 1)) << "DMEM byte " << i;
    }
    for (uint32_t i = 0xF80; i < 0xFC0; i++) {
        ASSERT_EQ(dmem_seen[i], 0xEE) << "DMEM byte " << i << " must keep the previous task's value";
    }
    uint32_t type_word;
    std::memcpy(&type_word, &dmem_seen[0xFC0], 4);
    EXPECT_EQ(type_word, hostos::task_type_audio);
    EXPECT_EQ(std::memcmp(&dmem_seen[0xFC0], task(), 64), 0);
}

TEST_F(RspDispatch, MissingMicrocodeLeavesDmemAlone) {
    write_task(7, 0x80100000);
    std::memset(dmem, 0x42, sizeof(dmem));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kiln::rsp::run_task(rdram, task()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No registered RSP ucode for 7 (returned `nullptr`)\n");
    for (uint8_t byte : dmem) {
        ASSERT_EQ(byte, 0x42);
    }
}

TEST_F(RspDispatch, AnyExitButOneIsAFailure) {
    write_task(hostos::task_type_audio, 0x80100000);
    // The 2 in the expected text is the audio task's type and stays the same for each reason.
    for (int reason : {0, 2, 3}) {
        next_exit_reason = reason;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(kiln::rsp::run_task(rdram, task()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "RSP ucode 2 exited unexpectedly. exit_reason: " + std::to_string(reason) + "\n");
    }
}

TEST(RspTables, HoldTheDivisionTables) {
    kiln::rsp::constants_init();
    EXPECT_EQ(rspReciprocals[0], 0xFFFF);
    EXPECT_EQ(rspReciprocals[1], 0xFF00);
    EXPECT_EQ(rspReciprocals[256], 0x5555);
    EXPECT_EQ(rspReciprocals[511], 0x0040);
    EXPECT_EQ(rspInverseSquareRoots[0], 0x6A09);
    EXPECT_EQ(rspInverseSquareRoots[1], 0xFFFF);
    // Every entry is the largest x with a * x^2 < 2^44, halved; found here by bisection.
    for (uint64_t i = 0; i < 512; i++) {
        uint64_t a = (i + 512) >> (i & 1);
        // Keeps a * low^2 < 2^44 <= a * high^2. For i = 1, a is 256 and 2^18 hits the bound
        // exactly, so low ends at 262143; halved and cut to 16 bits that is 0xFFFF.
        uint64_t low = 0, high = 1ull << 20;
        while (high - low > 1) {
            uint64_t mid = (low + high) / 2;
            (a * mid * mid < (1ull << 44) ? low : high) = mid;
        }
        ASSERT_EQ(rspInverseSquareRoots[i], static_cast<uint16_t>(low >> 1)) << "entry " << i;
    }
}
