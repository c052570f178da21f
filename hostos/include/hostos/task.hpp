// The guest's RSP task record.
#pragma once

#include <cstdint>

// libultra's 64-byte task record, as it lies in guest memory: sixteen words in host word order,
// so a host pointer into guest memory can be read as this struct directly.
struct OSTask {
    uint32_t type;             // 1: graphics task; every other type runs on the SP task thread
    uint32_t flags;
    uint32_t ucode_boot;
    uint32_t ucode_boot_size;
    uint32_t ucode;            // guest address of the microcode text
    uint32_t ucode_size;
    uint32_t ucode_data;       // guest address of the microcode data
    uint32_t ucode_data_size;
    uint32_t dram_stack;
    uint32_t dram_stack_size;
    uint32_t output_buff;
    uint32_t output_buff_size;
    uint32_t data_ptr;         // guest address of the display list or command list
    uint32_t data_size;
    uint32_t yield_data_ptr;
    uint32_t yield_data_size;
};

static_assert(sizeof(OSTask) == 64);

namespace hostos {
inline constexpr uint32_t task_type_graphics = 1;
inline constexpr uint32_t task_type_audio = 2;
} // namespace hostos
