/*
 * Checks cartridge transfers into guest memory, the answers of the EEPROM and controller pak
 * calls, and ROM reads made while the process ends. The fixture installs a random ROM and a guest
 * message queue; a transfer copies ROM bytes into guest memory and posts a message, which the
 * tests collect to prove that it completed. Guest memory holds the bytes of each 32-bit word in
 * reverse, so the tests either use the guest accessors or work out the swapped host offset. The
 * ROM and the save type belong to the process, so tests set them before relying on them.
 */
#include <gtest/gtest.h>

#include "child_process.hpp"
#include "hostos/messages.hpp"
#include "kiln/game.hpp"
#include "kiln/functions.hpp"
#include "kiln/memory.hpp"
#include "kiln/overlays.hpp"
#include "kiln/pi.hpp"
#include "kiln/rdram.hpp"
#include "kiln/saves.hpp"
#include "test_support.hpp"

namespace {

constexpr uint32_t queue_address = 0x80002000;
constexpr uint32_t queue_slots = 0x80002020;
constexpr uint32_t stack_pointer = 0x80003000;
constexpr uint32_t rom_size = 0x2000;

class PiDma : public ::testing::Test {
protected:
    void SetUp() override {
        // Hands over a copy, because the tests compare guest memory with their own rom afterwards.
        kiln::set_rom_contents(std::vector<uint8_t>(rom));
        osCreateMesgQueue(rdram(), queue_address, queue_slots, 4);
    }

    uint8_t* rdram() { return memory.rdram(); }

    // The next message of the completion queue, or -1 when there is none.
    int64_t take_message() {
        // The marker would show up as the result if a receive reported success without storing a
        // message. The 64-bit return type keeps -1 apart from every 32-bit message value.
        kiln::guest_u32(rdram(), 0x80002100) = 0xDEADBEEF;
        if (osRecvMesg(rdram(), queue_address, 0x80002100, OS_MESG_NOBLOCK) != 0) {
            return -1;
        }
        return kiln::guest_u32(rdram(), 0x80002100);
    }

    // osPiStartDma as guest code calls it: the first four arguments in registers, the rest on
    // the stack.
    kiln_context start_dma(uint32_t direction, uint32_t device_address, uint32_t ram_address, uint32_t size) {
        kiln_context ctx{};
        ctx.r6 = direction;
        ctx.r7 = device_address;
        // Guest registers are 64 bits wide and hold 32-bit addresses sign-extended, so the upper
        // half is all ones for an address from 0x80000000 up.
        ctx.r29 = 0xFFFFFFFF00000000ull | stack_pointer;
        kiln::guest_u32(rdram(), stack_pointer + 0x10) = ram_address;
        kiln::guest_u32(rdram(), stack_pointer + 0x14) = size;
        kiln::guest_u32(rdram(), stack_pointer + 0x18) = queue_address;
        osPiStartDma_kiln(rdram(), &ctx);
        return ctx;
    }

    runtime_test::GuestMemory memory;
    std::vector<uint8_t> rom = runtime_test::random_bytes(rom_size, 7);
};

} // namespace

TEST_F(PiDma, ADmaLandsInTheGuestByteOrderAndSendsItsMessage) {
    testing::internal::CaptureStdout();
    // An unaligned start and an odd size make the byte order visible. Guest byte a lives at host
    // offset a ^ 3, so guest bytes 0x401, 0x402 and 0x403 are host bytes 0x402, 0x401 and 0x400.
    kiln_context ctx = start_dma(0, 0x00001000, 0x80000401, 3);
    // The call adds the cartridge base to the device address: 0x00001000 is reported as
    // 0x10001000.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[pi] DMA from 0x10001000 into 0x80000401 of size 0x00000003\n");
    EXPECT_EQ(ctx.r2, 0u);
    EXPECT_EQ(rdram()[0x402], rom[0x1000]);
    EXPECT_EQ(rdram()[0x401], rom[0x1001]);
    EXPECT_EQ(rdram()[0x400], rom[0x1002]);
    EXPECT_EQ(rdram()[0x403], 0) << "guest byte 0x400 is not part of the copy";
    EXPECT_EQ(rdram()[0x404], 0);
    EXPECT_EQ(take_message(), 0);
    // A second receive finds the queue empty, so the transfer posted exactly one message.
    EXPECT_EQ(take_message(), -1);
}

TEST_F(PiDma, AHandleDmaCombinesTheHandleBaseWithTheRequest) {
    kiln_context ctx{};
    osCartRomInit_kiln(rdram(), &ctx);
    EXPECT_EQ(ctx.r2, 0xFFFFFFFF80800000ull);
    EXPECT_EQ(kiln::guest_u32(rdram(), 0x8080000C), 0xB0000000u);
    osDriveRomInit_kiln(rdram(), &ctx);
    // The drive handle lies 0x5C bytes after the cartridge handle. Both share one layout, with the
    // type at offset 4 and the base address at offset 0x0C, which gives 0x80800060 and 0x80800068
    // below.
    EXPECT_EQ(ctx.r2, 0xFFFFFFFF8080005Cull);
    EXPECT_EQ(kiln::guest_u8(rdram(), 0x80800060), 1) << "drive handle type";
    EXPECT_EQ(kiln::guest_u32(rdram(), 0x80800068), 0xA6000000u);

    constexpr uint32_t request = 0x80004000;
    // The request block holds the queue at 0x04, the RAM address at 0x08, the device address at
    // 0x0C and the size at 0x10.
    kiln::guest_u32(rdram(), request + 0x04) = queue_address;
    kiln::guest_u32(rdram(), request + 0x08) = 0x80000800;
    kiln::guest_u32(rdram(), request + 0x0C) = 0x100;
    kiln::guest_u32(rdram(), request + 0x10) = 8;
    ctx = {};
    // The handle was filled in by osCartRomInit_kiln above; its base 0xB0000000 combined with the
    // request's 0x100 gives the address in the log line.
    ctx.r4 = 0xFFFFFFFF80800000ull;
    ctx.r5 = 0xFFFFFFFF00000000ull | request;
    testing::internal::CaptureStdout();
    osEPiStartDma_kiln(rdram(), &ctx);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[pi] DMA from 0xB0000100 into 0x80000800 of size 0x00000008\n");
    EXPECT_EQ(kiln::guest_u32(rdram(), 0x80000800), uint32_t(rom[0x100] << 24 | rom[0x101] << 16 | rom[0x102] << 8 | rom[0x103]));
    EXPECT_EQ(take_message(), 0);
}

TEST_F(PiDma, ReadIoSkipsTheFirstRomWord) {
    kiln_context ctx{};
    osCartRomInit_kiln(rdram(), &ctx);
    struct Case {
        uint32_t device_address;
        uint32_t expected;
    };
    auto word_at = [this](size_t offset) {
        return uint32_t(rom[offset] << 24 | rom[offset + 1] << 16 | rom[offset + 2] << 8 | rom[offset + 3]);
    };
    // Device address 0 leaves the marker in place yet still reports success. The other two cases
    // are the first word that is read and the last whole word of the 0x2000-byte ROM.
    for (Case c : {Case{0, 0x12345678}, Case{4, word_at(4)}, Case{0x1FFC, word_at(0x1FFC)}}) {
        kiln::guest_u32(rdram(), 0x80000900) = 0x12345678;
        ctx.r4 = 0xFFFFFFFF80800000ull;
        ctx.r5 = c.device_address;
        ctx.r6 = 0xFFFFFFFF80000900ull;
        osEPiReadIo_kiln(rdram(), &ctx);
        EXPECT_EQ(kiln::guest_u32(rdram(), 0x80000900), c.expected) << c.device_address;
        EXPECT_EQ(ctx.r2, 0u);
    }
}

TEST_F(PiDma, ReadsPastTheRomEndAreClippedAndZeroFilled) {
    // Fills both target buffers with a non-zero byte, so the zeros expected past the ROM end must
    // have been written by the read.
    std::fill(rdram() + 0x1000, rdram() + 0x1100, 0xEE);
    testing::internal::CaptureStderr();
    // The read spans 0x1FF8 to 0x2008 and the ROM ends at 0x2000: eight bytes come from the image
    // and eight are zero.
    start_dma(0, 0x1FF8, 0x80001000, 0x10);
    start_dma(0, 0x0FFFFFF0, 0x80001080, 0x10); // entirely past the image
    std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_occurrences(warnings, "[WARN]"), 2) << warnings;
    for (uint32_t i = 0; i < 0x10; i++) {
        EXPECT_EQ(kiln::guest_u8(rdram(), 0x80001000 + i), i < 8 ? rom[0x1FF8 + i] : 0) << i;
        EXPECT_EQ(kiln::guest_u8(rdram(), 0x80001080 + i), 0) << i;
    }
    EXPECT_EQ(take_message(), 0);
    EXPECT_EQ(take_message(), 0);
}

// Guest memory as the runtime reserves it, where an access past the usable part faults: a
// transfer that runs past it, or lands wholly outside it, fills what lies inside and no more.
TEST_F(PiDma, ReadsThatRunPastGuestMemoryStopAtItsEnd) {
    uint8_t* reserved = kiln::reserve_guest_memory();
    ASSERT_NE(reserved, nullptr);
    // This memory is separate from the fixture's, so it needs a queue of its own.
    osCreateMesgQueue(reserved, queue_address, queue_slots, 4);
    // The first guest address past the usable memory; an access here faults.
    constexpr uint32_t top = 0x80000000u + kiln::rdram_usable_size;
    kiln_context ctx{};
    osCartRomInit_kiln(reserved, &ctx);
    ctx.r4 = 0xFFFFFFFF80800000ull;
    struct Case {
        const char* what;
        uint32_t ram_address;
        uint32_t size;
    };
    testing::internal::CaptureStderr();
    for (Case c : {Case{"runs past the top", top - 8, 0x10}, Case{"starts at the top", top, 0x10},
                   Case{"uncached mirror", 0xA0000400, 0x10}, Case{"physical address", 0x00000400, 0x10},
                   Case{"wraps the 32-bit space", 0xFFFFFFF8, 0x10}}) {
        kiln::do_dma(reserved, queue_address, c.ram_address, 0x10000100, c.size, 0);
        // The message arrives even if no byte could be stored. Taking it in every round also
        // matters because the queue has four slots and there are five cases.
        EXPECT_EQ(osRecvMesg(reserved, queue_address, 0x80000200, OS_MESG_NOBLOCK), 0) << c.what;
        // The second word again through osEPiReadIo.
        ctx.r5 = 0x104;
        // ROM offset 0x104 goes to the second word of the target, the same data the DMA put there,
        // so the bytes expected below stay the same. For targets outside the memory this read,
        // too, must store nothing.
        ctx.r6 = c.ram_address + 4;
        osEPiReadIo_kiln(reserved, &ctx);
    }
    std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("runs past the guest memory"), std::string::npos) << warnings;
    // The first case starts eight bytes below the top, so only the first half of its 16 bytes
    // fits.
    for (uint32_t i = 0; i < 8; i++) {
        EXPECT_EQ(kiln::guest_u8(reserved, top - 8 + i), rom[0x100 + i]) << i;
    }
    // Both 0xA0000400 and 0x00000400 would land here if the upper address bits were dropped.
    for (uint32_t address = 0x80000400; address < 0x80000420; address += 4) {
        EXPECT_EQ(kiln::guest_u32(reserved, address), 0u) << "a mirror or physical address is not rebased";
    }
    kiln::release_guest_memory(reserved);
}

TEST_F(PiDma, ADmaToNoDeviceWarnsAndStillCompletes) {
    testing::internal::CaptureStderr();
    kiln::do_dma(rdram(), queue_address, 0x80000400, 0x04000000, 0x10, 0);
    // do_dma takes the physical address as it is, without adding the cartridge base as
    // osPiStartDma does, so 0x00001000 belongs to no device. The last argument, 1, makes this a
    // write.
    kiln::do_dma(rdram(), queue_address, 0x80000400, 0x00001000, 0x10, 1);
    std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("[WARN] PI DMA read from unknown region, phys address 0x04000000"), std::string::npos);
    EXPECT_NE(warnings.find("[WARN] PI DMA write to unknown region, phys address 0x00001000"), std::string::npos);
    // Both transfers post their message although nothing was copied; a guest thread waiting on the
    // queue would otherwise never wake.
    EXPECT_EQ(take_message(), 0);
    EXPECT_EQ(take_message(), 0);
}

TEST_F(PiDma, UnsupportedAccessesEndTheProcess) {
    // Set in the parent, so the child processes that run the fatal calls start with this save
    // type.
    kiln::set_save_type(kiln::SaveType::Eep4k);
    EXPECT_EXIT(kiln::do_dma(rdram(), queue_address, 0x80000400, 0x08000000, 0x10, 0), testing::ExitedWithCode(1),
                "Attempted to use SRAM saving with other save type");
    EXPECT_EXIT(kiln::do_dma(rdram(), queue_address, 0x80000400, 0x10000000, 0x10, 1), testing::ExitedWithCode(1),
                "ROM DMA write unimplemented");
    kiln_context ctx{};
    EXPECT_EXIT(osPiRawStartDma_kiln(rdram(), &ctx), testing::ExitedWithCode(1),
                "Stub `osPiRawStartDma_kiln` function called!(.|\n)*bye and good luck!");

    // SRAM access needs another save type to fail and EEPROM access needs this one, hence the
    // switch between the checks.
    kiln::set_save_type(kiln::SaveType::Sram);
    EXPECT_EXIT(osEepromWrite_kiln(rdram(), &ctx), testing::ExitedWithCode(1),
                "Attempted to use EEPROM saving with other save type");
}

TEST(Eeprom, ProbeAndControllerPakAnswersFollowTheSaveType) {
    struct Case {
        kiln::SaveType type;
        uint64_t probe;
    };
    // The last case is a value outside the named save types; it is answered like a game without
    // EEPROM.
    for (Case c : {Case{kiln::SaveType::None, 0}, Case{kiln::SaveType::Eep4k, 1}, Case{kiln::SaveType::Eep16k, 2},
                   Case{kiln::SaveType::Sram, 0}, Case{kiln::SaveType::Flashram, 0}, Case{kiln::SaveType::AllowAll, 2},
                   Case{kiln::SaveType{9}, 0}}) {
        kiln::set_save_type(c.type);
        kiln_context ctx{};
        // A marker, so that an expected 0 proves that the probe wrote its answer.
        ctx.r2 = 77;
        // The probe is given no guest memory, since its answer depends only on the save type.
        osEepromProbe_kiln(nullptr, &ctx);
        EXPECT_EQ(ctx.r2, c.probe) << static_cast<uint32_t>(c.type);
    }

    std::vector<uint8_t> memory(0x1000, 0xFF);
    kiln_context ctx{};
    ctx.r5 = 0xFFFFFFFF80000010ull;
    ctx.r6 = 0xFFFFFFFF80000020ull;
    osPfsNumFiles_kiln(memory.data(), &ctx);
    EXPECT_EQ(kiln::guest_u32(memory.data(), 0x80000010), 0u);
    EXPECT_EQ(kiln::guest_u32(memory.data(), 0x80000020), 0u);
    EXPECT_EQ(ctx.r2, 1u);
    // Cleared so that the 1 checked next comes from osPfsInitPak_kiln and not from the call
    // before.
    ctx.r2 = 0;
    osPfsInitPak_kiln(memory.data(), &ctx);
    EXPECT_EQ(ctx.r2, 1u);
}

namespace {

// Set by a child whose game is still reading the ROM and calling the code it loaded as the
// process ends: guest threads are never joined, so a game thread woken by a last timer or retrace
// may do both after the program's own objects are destroyed.
uint8_t* rdram_at_exit = nullptr;
constexpr uint32_t exit_rom_size = 0x400000; // large enough to be a mapping of its own
// Lies 0x100 bytes before the end of the image, so the read touches the far end of the ROM.
constexpr uint32_t exit_read_offset = 0x3FFF00;
constexpr uint32_t exit_function_address = 0x80400000;

// Mixes in the higher offset bits so that the pattern does not simply repeat every 256 bytes.
// Offset 0x3FFF00 gives 0xFF, and the next one gives 0x06 after wrapping to 8 bits.
uint8_t exit_rom_byte(uint32_t offset) {
    return static_cast<uint8_t>(offset * 7 + (offset >> 8));
}

void read_rom_after_everything() {
    // The handler is registered in every process of this program, including the test runner
    // itself; the null pointer makes it do nothing outside the child that prepared the data.
    if (rdram_at_exit == nullptr) {
        return;
    }
    kiln::do_rom_read(rdram_at_exit, 0x80000400, 0x10000000 + exit_read_offset, 16);
    for (uint32_t i = 0; i < 16; i++) {
        if (kiln::guest_u8(rdram_at_exit, 0x80000400 + i) != exit_rom_byte(exit_read_offset + i)) {
            // _Exit sets the status from within the exit handler and skips the remaining ones. The
            // status tells the parent what failed: 2 for wrong ROM bytes, 3 for a wrong result
            // from the loaded function.
            std::_Exit(2);
        }
    }
    kiln_context ctx{};
    get_function(static_cast<int32_t>(exit_function_address))(rdram_at_exit, &ctx);
    std::_Exit(ctx.r2 == 0x600D ? 0 : 3);
}

// Registered before any object of the program is built, so it runs after all are destroyed.
__attribute__((constructor(101))) void register_read_at_exit() { std::atexit(read_rom_after_everything); }

} // namespace

TEST(PiDmaAtExit, TheRomAndTheLoadedCodeAreThereWhileTheProcessEnds) {
    ChildResult result = run_in_child([] {
        std::vector<uint8_t> image(exit_rom_size);
        for (uint32_t i = 0; i < exit_rom_size; i++) {
            image[i] = exit_rom_byte(i);
        }
        kiln::set_rom_contents(std::move(image));
        // A lambda without captures converts to a plain function pointer, so the function has no
        // state that could be destroyed before the handler calls it.
        kiln::overlays::add_loaded_function(static_cast<int32_t>(exit_function_address),
                                            [](uint8_t*, kiln_context* ctx) { ctx->r2 = 0x600D; });
        // Never deleted, so the guest memory is still there when the exit handler runs. The
        // pointer is set last, once the ROM and the function are in place, because it switches the
        // handler on.
        rdram_at_exit = (new runtime_test::GuestMemory())->rdram();
    });
    // A ROM or function table already released would show up here as a crash signal, or below as a
    // non-zero status.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 0) << result.err;
}
