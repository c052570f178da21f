// The peripheral interface: ROM reads, DMA to and from the cartridge and its SRAM window,
// EEPROM and the controller-pak entry points (which report that no pak is present).
//
// Bus addresses: 0x10000000 and up is the ROM (offset P - 0x10000000 of the loaded image),
// 0x08000000-0x0FFFFFFF the SRAM window (offset P - 0x08000000 of the save buffer), anything
// lower no device. Copies past the end of the ROM image or the save buffer are clipped: bytes
// read from beyond the end are 0, bytes written beyond it are dropped, with a warning. The same
// holds for the guest memory side: bytes that would land past its end are dropped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kiln/context.hpp"

namespace kiln {

// Copies ROM bytes at bus address physical_addr to guest memory; sends no message.
void do_rom_read(uint8_t* rdram, uint64_t ram_address, uint32_t physical_addr, size_t num_bytes);
// The same for one word.
void do_rom_pio(uint8_t* rdram, uint64_t ram_address, uint32_t physical_addr);
// One PI DMA: direction 0 reads from the device into guest memory, any other value writes to
// the device. The copy is done when the completion message 0 is sent to the queue.
void do_dma(uint8_t* rdram, uint32_t queue, uint64_t ram_address, uint32_t physical_addr, uint32_t size,
            uint32_t direction);

} // namespace kiln

// Game functions: arguments in the guest registers, results in v0.
extern "C" {

void osPiStartDma_kiln(uint8_t* rdram, kiln_context* ctx);
void osEPiStartDma_kiln(uint8_t* rdram, kiln_context* ctx);
void osEPiReadIo_kiln(uint8_t* rdram, kiln_context* ctx);
void osPiGetStatus_kiln(uint8_t* rdram, kiln_context* ctx);
void osCartRomInit_kiln(uint8_t* rdram, kiln_context* ctx);
void osDriveRomInit_kiln(uint8_t* rdram, kiln_context* ctx);
void __osPiGetAccess_kiln(uint8_t* rdram, kiln_context* ctx);
void __osPiRelAccess_kiln(uint8_t* rdram, kiln_context* ctx);
void osCreatePiManager_kiln(uint8_t* rdram, kiln_context* ctx);
void osPiRawStartDma_kiln(uint8_t* rdram, kiln_context* ctx);
void osEPiRawStartDma_kiln(uint8_t* rdram, kiln_context* ctx);

void osEepromProbe_kiln(uint8_t* rdram, kiln_context* ctx);
void osEepromWrite_kiln(uint8_t* rdram, kiln_context* ctx);
void osEepromLongWrite_kiln(uint8_t* rdram, kiln_context* ctx);
void osEepromRead_kiln(uint8_t* rdram, kiln_context* ctx);
void osEepromLongRead_kiln(uint8_t* rdram, kiln_context* ctx);

void osPfsInitPak_kiln(uint8_t* rdram, kiln_context* ctx);
void osPfsFreeBlocks_kiln(uint8_t* rdram, kiln_context* ctx);
void osPfsAllocateFile_kiln(uint8_t* rdram, kiln_context* ctx);
void osPfsDeleteFile_kiln(uint8_t* rdram, kiln_context* ctx);
void osPfsFileState_kiln(uint8_t* rdram, kiln_context* ctx);
void osPfsFindFile_kiln(uint8_t* rdram, kiln_context* ctx);
void osPfsReadWriteFile_kiln(uint8_t* rdram, kiln_context* ctx);
void osPfsChecker_kiln(uint8_t* rdram, kiln_context* ctx);
void osPfsRepairId_kiln(uint8_t* rdram, kiln_context* ctx);
void osPfsNumFiles_kiln(uint8_t* rdram, kiln_context* ctx);

} // extern "C"
