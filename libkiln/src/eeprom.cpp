/*
 * Serves the guest's EEPROM calls from the runtime's save buffer and answers its controller pak
 * calls as if no pak were inserted. Arguments come from the guest's registers and results go back
 * the same way. The single-block and long variants share one read and one write helper and differ
 * only in the byte count.
 */
#include "hostos/error_handling.hpp"
#include "kiln/pi.hpp"
#include "kiln/registers.hpp"
#include "kiln/saves.hpp"

namespace {

constexpr uint32_t eeprom_block_size = 8;
// libultra's result when no controller pak is present.
constexpr uint32_t pfs_no_pak = 1;

// Ends the program with a message when the configured save type does not allow EEPROM, before the
// save is touched.
void require_eeprom(const char* function) {
    if (!kiln::eeprom_allowed()) {
        hostos::error_handling::message_box("Attempted to use EEPROM saving with other save type");
        hostos::error_handling::quick_exit(__FILE__, __LINE__, function, 1);
    }
}

// Save-buffer offset of the block in a1; block numbers wrap at 256.
uint32_t block_offset(const kiln_context* ctx) {
    // Block 5 starts at byte 40, and so does block 0x105.
    return eeprom_block_size * (kiln::arg_u32(ctx, 1) & 0xFF);
}

void eeprom_write(uint8_t* rdram, kiln_context* ctx, const char* function, uint32_t count) {
    require_eeprom(function);
    // Argument 2 is the guest address of the data; the long variants take their byte count from
    // argument 3.
    kiln::save_write(rdram, kiln::arg_u32(ctx, 2), block_offset(ctx), count);
    kiln::set_result_s32(ctx, 0);
}

void eeprom_read(uint8_t* rdram, kiln_context* ctx, const char* function, uint32_t count) {
    require_eeprom(function);
    kiln::save_read(rdram, kiln::arg_u32(ctx, 2), block_offset(ctx), count);
    kiln::set_result_s32(ctx, 0);
}

} // namespace

extern "C" void osEepromProbe_kiln(uint8_t* rdram, kiln_context* ctx) {
    // Unlike reads and writes, probing under another save type is no error: it answers 0. AllowAll
    // reports the larger EEPROM.
    switch (kiln::get_save_type()) {
    case kiln::SaveType::Eep4k:
        kiln::set_result_s32(ctx, 1);
        break;
    case kiln::SaveType::Eep16k:
    case kiln::SaveType::AllowAll:
        kiln::set_result_s32(ctx, 2);
        break;
    default:
        kiln::set_result_s32(ctx, 0);
        break;
    }
}

extern "C" void osEepromWrite_kiln(uint8_t* rdram, kiln_context* ctx) {
    eeprom_write(rdram, ctx, "osEepromWrite_kiln", eeprom_block_size);
}

extern "C" void osEepromLongWrite_kiln(uint8_t* rdram, kiln_context* ctx) {
    eeprom_write(rdram, ctx, "osEepromLongWrite_kiln", kiln::arg_u32(ctx, 3));
}

extern "C" void osEepromRead_kiln(uint8_t* rdram, kiln_context* ctx) {
    eeprom_read(rdram, ctx, "osEepromRead_kiln", eeprom_block_size);
}

extern "C" void osEepromLongRead_kiln(uint8_t* rdram, kiln_context* ctx) {
    eeprom_read(rdram, ctx, "osEepromLongRead_kiln", kiln::arg_u32(ctx, 3));
}

#define PFS_NO_PAK_STUB(name)                                                                                          \
    extern "C" void name(uint8_t* rdram, kiln_context* ctx) {                                                         \
        kiln::set_result_s32(ctx, pfs_no_pak);                                                                             \
    }

PFS_NO_PAK_STUB(osPfsInitPak_kiln)
PFS_NO_PAK_STUB(osPfsFreeBlocks_kiln)
PFS_NO_PAK_STUB(osPfsAllocateFile_kiln)
PFS_NO_PAK_STUB(osPfsDeleteFile_kiln)
PFS_NO_PAK_STUB(osPfsFileState_kiln)
PFS_NO_PAK_STUB(osPfsFindFile_kiln)
PFS_NO_PAK_STUB(osPfsReadWriteFile_kiln)
PFS_NO_PAK_STUB(osPfsChecker_kiln)
PFS_NO_PAK_STUB(osPfsRepairId_kiln)

extern "C" void osPfsNumFiles_kiln(uint8_t* rdram, kiln_context* ctx) {
    // Both outputs are cleared despite the error result, so a caller that ignores it reads zeros,
    // not leftover memory.
    kiln::guest_u32(rdram, kiln::arg_u32(ctx, 1)) = 0;
    kiln::guest_u32(rdram, kiln::arg_u32(ctx, 2)) = 0;
    kiln::set_result_s32(ctx, pfs_no_pak);
}
