/*
 * Carries out the guest's PI requests on the host by copying between the ROM image or save data
 * and guest memory. The entry points decode their arguments from registers, the guest stack or
 * guest records, reduce the device address to a physical bus address and hand transfers to do_dma,
 * which chooses the target by address range. The copy is done before the call returns, and the
 * completion message is posted right after it.
 */
#include "kiln/pi.hpp"

#include <cstdio>
#include <string>

#include "hostos/error_handling.hpp"
#include "hostos/messages.hpp"
#include "kiln/bounds.hpp"
#include "kiln/game.hpp"
#include "kiln/registers.hpp"
#include "kiln/saves.hpp"

namespace {

constexpr uint32_t rom_bus_base = 0x10000000;
constexpr uint32_t sram_bus_base = 0x08000000;
// Drops the top three address bits, so that 0xB0001000 becomes 0x10001000 and 0xA8000000 becomes
// 0x08000000.
constexpr uint32_t bus_address_mask = 0x1FFFFFFF;

// Guest PI handle records: type byte at +4, domain byte at +9, base bus address at +0xC.
constexpr uint32_t cart_handle_address = 0x80800000;
constexpr uint32_t drive_handle_address = 0x8080005C;

// PI request record fields.
constexpr uint32_t request_queue = 0x04;
constexpr uint32_t request_ram_address = 0x08;
constexpr uint32_t request_device_address = 0x0C;
constexpr uint32_t request_size = 0x10;
constexpr uint32_t handle_base_address = 0x0C;

// Runs before either save path touches data, so a game set up with another save type stops with a
// message instead.
void require_sram() {
    if (!kiln::sram_allowed()) {
        hostos::error_handling::message_box("Attempted to use SRAM saving with other save type");
        hostos::error_handling::quick_exit(__FILE__, __LINE__, "do_dma", 1);
    }
}

// Writes only the fields named above; the rest of the record keeps whatever guest memory held.
void write_pi_handle(uint8_t* rdram, uint32_t handle, uint8_t type, uint32_t base) {
    kiln::guest_u8(rdram, handle + 0x04) = type;
    kiln::guest_u8(rdram, handle + 0x09) = 0;
    kiln::guest_u32(rdram, handle + handle_base_address) = base;
}

void print_dma(uint32_t device_address, uint32_t ram_address, uint32_t size) {
    std::printf("[pi] DMA from 0x%08X into 0x%08X of size 0x%08X\n", device_address, ram_address, size);
}

// Ends the program, since the raw calls have no implementation to fall back on. The caller's name
// goes into both the message and the exit report.
[[noreturn]] void raw_dma_stub(const char* function) {
    std::string text = std::string("Stub `") + function +
                       "` function called!\n"
                       "Most games do not call this function directly, which means the libultra function\n"
                       "that uses this function was not properly named.\n\n"
                       "If you triggered this message, please make sure you have properly identified\n"
                       "every libultra function on your recompiled game.\n\n"
                       "If the problem remains, please report it to the maintainers of this program, naming the "
                       "game and the steps that make this message appear.\n\n"
                       "The application will close now, bye and good luck!";
    hostos::error_handling::message_box(text.c_str());
    hostos::error_handling::quick_exit(__FILE__, __LINE__, function, 1);
}

} // namespace

void kiln::do_rom_read(uint8_t* rdram, uint64_t ram_address, uint32_t physical_addr, size_t num_bytes) {
    std::span<const uint8_t> rom = get_rom();
    uint32_t rom_offset = physical_addr - rom_bus_base;
    // Only this many bytes come from the ROM; the loop fills the rest with zeros. With 4 bytes of
    // ROM left, a 16-byte read gives those 4 and then 12 zeros.
    uint32_t inside = clip_to_buffer("ROM image", rom_offset, num_bytes, rom.size());
    uint32_t address = static_cast<uint32_t>(ram_address);
    // Bytes that would land past the end of guest memory are dropped.
    uint32_t written = clip_to_buffer("guest memory", guest_offset(address), num_bytes, rdram_usable_size);
    for (uint32_t i = 0; i < written; i++) {
        guest_u8(rdram, address + i) = i < inside ? rom[rom_offset + i] : 0;
    }
}

void kiln::do_rom_pio(uint8_t* rdram, uint64_t ram_address, uint32_t physical_addr) {
    // A direct read transfers one 32-bit word, hence 4 bytes.
    do_rom_read(rdram, ram_address, physical_addr, 4);
}

// Routes by physical address: from 0x10000000 up is ROM, from 0x08000000 up to there is save
// memory, and anything lower matches no device and only logs a warning. A nonzero direction means
// a write from guest memory to the device.
void kiln::do_dma(uint8_t* rdram, uint32_t queue, uint64_t ram_address, uint32_t physical_addr, uint32_t size,
                  uint32_t direction) {
    uint32_t address = static_cast<uint32_t>(ram_address);
    if (physical_addr < sram_bus_base) {
        std::fprintf(stderr, "[WARN] PI DMA %s unknown region, phys address 0x%08X\n",
                     direction != 0 ? "write to" : "read from", physical_addr);
    } else if (direction != 0) {
        if (physical_addr >= rom_bus_base) {
            hostos::error_handling::message_box("ROM DMA write unimplemented");
            hostos::error_handling::quick_exit(__FILE__, __LINE__, "do_dma", 1);
        }
        require_sram();
        // Save offsets count from the start of the SRAM window, so 0x08000100 is offset 0x100.
        save_write(rdram, address, physical_addr - sram_bus_base, size);
    } else if (physical_addr < rom_bus_base) {
        require_sram();
        save_read(rdram, address, physical_addr - sram_bus_base, size);
    } else {
        do_rom_read(rdram, address, physical_addr, size);
    }
    // Sent for every request, also one to no device, so that a thread waiting on it goes on.
    osSendMesg(rdram, queue, 0, OS_MESG_NOBLOCK);
}

extern "C" void osPiStartDma_kiln(uint8_t* rdram, kiln_context* ctx) {
    uint32_t direction = kiln::arg_u32(ctx, 2);
    // Setting the ROM base bit turns a plain ROM offset such as 0x1000 into 0x10001000 and leaves
    // an address that already has the bit unchanged.
    uint32_t device_address = kiln::arg_u32(ctx, 3) | rom_bus_base;
    // Arguments count from zero: the first four are in registers, so number 4 is the first one
    // read from the guest stack.
    uint32_t ram_address = kiln::stack_arg_u32(rdram, ctx, 4);
    uint32_t size = kiln::stack_arg_u32(rdram, ctx, 5);
    uint32_t queue = kiln::stack_arg_u32(rdram, ctx, 6);
    print_dma(device_address, ram_address, size);
    kiln::do_dma(rdram, queue, ram_address, device_address & bus_address_mask, size, direction);
    kiln::set_result_s32(ctx, 0);
}

extern "C" void osEPiStartDma_kiln(uint8_t* rdram, kiln_context* ctx) {
    uint32_t handle = kiln::arg_u32(ctx, 0);
    uint32_t request = kiln::arg_u32(ctx, 1);
    uint32_t direction = kiln::arg_u32(ctx, 2);
    // The handle's base selects the device. The cart base 0xB0000000 with 0x1000 masks to
    // 0x10001000, which is ROM; the drive base 0xA6000000 masks to 0x06000000, which do_dma
    // reports as an unknown region.
    uint32_t device_address = kiln::guest_u32(rdram, handle + handle_base_address) |
                              kiln::guest_u32(rdram, request + request_device_address);
    uint32_t ram_address = kiln::guest_u32(rdram, request + request_ram_address);
    uint32_t size = kiln::guest_u32(rdram, request + request_size);
    print_dma(device_address, ram_address, size);
    kiln::do_dma(rdram, kiln::guest_u32(rdram, request + request_queue), ram_address,
                 device_address & bus_address_mask, size, direction);
    kiln::set_result_s32(ctx, 0);
}

// Combines handle and device address as the DMA call does, but the data goes to the guest address
// in the third argument and no message is posted.
extern "C" void osEPiReadIo_kiln(uint8_t* rdram, kiln_context* ctx) {
    uint32_t handle = kiln::arg_u32(ctx, 0);
    uint32_t physical_addr =
        (kiln::guest_u32(rdram, handle + handle_base_address) | kiln::arg_u32(ctx, 1)) & bus_address_mask;
    if (physical_addr > rom_bus_base) {
        kiln::do_rom_pio(rdram, kiln::arg_u32(ctx, 2), physical_addr);
    }
    kiln::set_result_s32(ctx, 0);
}

extern "C" void osPiGetStatus_kiln(uint8_t* rdram, kiln_context* ctx) {
    // Zero reports neither busy nor error, which fits transfers that finish inside the call that
    // starts them.
    kiln::set_result_s32(ctx, 0);
}

// The record sits at a fixed guest address, so repeated calls rewrite it and return the same
// handle.
extern "C" void osCartRomInit_kiln(uint8_t* rdram, kiln_context* ctx) {
    write_pi_handle(rdram, cart_handle_address, 0, 0xB0000000);
    kiln::set_result_s32(ctx, cart_handle_address);
}

extern "C" void osDriveRomInit_kiln(uint8_t* rdram, kiln_context* ctx) {
    write_pi_handle(rdram, drive_handle_address, 1, 0xA6000000);
    kiln::set_result_s32(ctx, drive_handle_address);
}

// Empty, as is the release below: no transfer is left running between calls, so there is no bus to
// hold.
extern "C" void __osPiGetAccess_kiln(uint8_t* rdram, kiln_context* ctx) {}

extern "C" void __osPiRelAccess_kiln(uint8_t* rdram, kiln_context* ctx) {}

// Needs no manager thread, because do_dma runs on the thread that makes the request.
extern "C" void osCreatePiManager_kiln(uint8_t* rdram, kiln_context* ctx) {}

extern "C" void osPiRawStartDma_kiln(uint8_t* rdram, kiln_context* ctx) {
    raw_dma_stub("osPiRawStartDma_kiln");
}

extern "C" void osEPiRawStartDma_kiln(uint8_t* rdram, kiln_context* ctx) {
    raw_dma_stub("osEPiRawStartDma_kiln");
}
