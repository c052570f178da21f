// The game's audio microcode, compiled natively.
#pragma once

#include <cstdint>

// Runs one audio task: DMEM 0x000-0xF7F must hold the microcode's data segment and DMEM
// 0xFC0-0xFFF the task record. Returns 1 when the command list ran to its end, 3 when a computed
// jump met an unknown code address or a jump-table entry led to a fetch past the end of the list
// (after printing what happened and a register dump).
extern "C" int aspMain(uint8_t* rdram, uint32_t ucode_addr);

namespace kiln::rsp {

inline constexpr int exit_reason_unhandled_jump = 3;

} // namespace kiln::rsp
