#include <cmath>
#include <cstdio>
#include <cstring>

#include "kiln/memory.hpp"
#include "kiln/rsp.hpp"

uint16_t rspReciprocals[512];
uint16_t rspInverseSquareRoots[512];

namespace {

kiln::rsp::callbacks_t rsp_callbacks{};

uint64_t integer_sqrt(uint64_t value) {
    auto root = static_cast<uint64_t>(std::sqrt(static_cast<double>(value)));
    while (root * root > value) {
        root--;
    }
    while ((root + 1) * (root + 1) <= value) {
        root++;
    }
    return root;
}

} // namespace

void kiln::rsp::set_callbacks(const callbacks_t& callbacks) {
    rsp_callbacks = callbacks;
}

void kiln::rsp::constants_init() {
    rspReciprocals[0] = 0xFFFF;
    for (uint64_t i = 1; i < 512; i++) {
        rspReciprocals[i] = static_cast<uint16_t>((((1ull << 34) / (i + 512)) + 1) >> 8);
    }
    for (uint64_t i = 0; i < 512; i++) {
        // Odd entries halve the base. The entry is the largest x with a * x^2 < 2^44, halved.
        uint64_t a = (i + 512) >> (i & 1);
        uint64_t x = integer_sqrt(((1ull << 44) - 1) / a);
        rspInverseSquareRoots[i] = static_cast<uint16_t>(x >> 1);
    }
}

bool kiln::rsp::run_task(uint8_t* rdram, const OSTask* task) {
    MicrocodeFunction microcode = rsp_callbacks.get_rsp_microcode ? rsp_callbacks.get_rsp_microcode(task) : nullptr;
    if (microcode == nullptr) {
        std::fprintf(stderr, "No registered RSP ucode for %u (returned `nullptr`)\n", task->type);
        return false;
    }

    // The task record and the data segment are both in host word order already, and the data
    // address is 8-byte aligned, so whole-word copies keep every byte at its DMEM address. Like
    // every RSP transfer, the copy stays within the 24-bit space: past its top it goes on at 0.
    std::memcpy(dmem + dmem_task_offset, task, sizeof(OSTask));
    const uint32_t data_address = task->ucode_data & 0xFFFFF8;
    const uint32_t below_top = std::min<uint32_t>(dmem_data_size, 0x1000000 - data_address);
    std::memcpy(dmem, rdram + data_address, below_top);
    std::memcpy(dmem + below_top, rdram, dmem_data_size - below_top);

    int exit_reason = microcode(rdram, task->ucode);
    if (exit_reason != exit_reason_done) {
        std::fprintf(stderr, "RSP ucode %u exited unexpectedly. exit_reason: %i\n", task->type, exit_reason);
        return false;
    }
    return true;
}
