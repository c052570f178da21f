// The RSP's data memory, the native microcode interface and the dispatch of non-graphics tasks.
#pragma once

#include <cstdint>

#include "hostos/ultra.hpp"

// The RSP's 4 KiB data memory. Same word layout as guest memory: DMEM byte B is host byte
// B ^ 3, a halfword at B is the host u16 at B ^ 2.
extern "C" uint8_t dmem[0x1000];

// The RSP's division tables, used by its reciprocal and reciprocal-square-root instructions.
extern "C" uint16_t rspReciprocals[512];
extern "C" uint16_t rspInverseSquareRoots[512];

namespace kiln::rsp {

// A natively compiled microcode: runs one task and returns its exit reason (1: ran to the end).
using MicrocodeFunction = int (*)(uint8_t* rdram, uint32_t ucode_addr);

inline constexpr int exit_reason_done = 1;

// Where a task lands in DMEM: the microcode data below the task record.
inline constexpr uint32_t dmem_task_offset = 0xFC0;
inline constexpr uint32_t dmem_data_size = 0xF80;

struct callbacks_t {
    // The native microcode that runs a task, or null when there is none.
    MicrocodeFunction (*get_rsp_microcode)(const OSTask* task);
};

void set_callbacks(const callbacks_t& callbacks);

// Fills the division tables.
void constants_init();

// Runs one non-graphics task: places it and its microcode data in DMEM and runs its microcode.
// True when the microcode ran to its end.
bool run_task(uint8_t* rdram, const OSTask* task);

} // namespace kiln::rsp
