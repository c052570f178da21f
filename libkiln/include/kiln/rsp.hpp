// The RSP's data memory and the native microcode interface.
#pragma once

#include <cstdint>

// The RSP's 4 KiB data memory. Same word layout as guest memory: DMEM byte B is host byte
// B ^ 3, a halfword at B is the host u16 at B ^ 2.
extern "C" uint8_t dmem[0x1000];

namespace kiln::rsp {

// A natively compiled microcode: runs one task and returns its exit reason (1: ran to the end).
using MicrocodeFunction = int (*)(uint8_t* rdram, uint32_t ucode_addr);

inline constexpr int exit_reason_done = 1;

} // namespace kiln::rsp
