// Test harness for the native audio microcode: guest memory, a synthetic microcode data segment
// (jump table, constant vectors, resampler coefficients) and command lists built in the test.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "rsp/asp_main.hpp"
#include "rsp/vector_unit.hpp"

namespace asp_test {

using kiln::rsp::dmem_set_u16;
using kiln::rsp::dmem_set_u32;
using kiln::rsp::dmem_u16;
using kiln::rsp::dmem_u32;
using kiln::rsp::dmem_u8;

// Opcodes of the test's jump table (the game's table decides these; any mapping works).
enum Opcode : uint8_t {
    op_noop,
    op_adpcm,
    op_clear,
    op_envmix,
    op_load,
    op_resample,
    op_save,
    op_segment,
    op_set_buffers,
    op_set_volume,
    op_move,
    op_codebook,
    op_mix,
    op_interleave,
    op_pole,
    op_set_loop,
};

// Entries follow the order of Opcode. write_data_segment stores entry n at DMEM 0x010 + 2 * n, so
// op_envmix (3) has its handler address 0x1B38 at 0x016. The nibble masks follow directly at
// 0x030, and opcode 16 reads its entry there.
inline constexpr uint16_t handler_of[16] = {
    0x1118, 0x1470, 0x11DC, 0x1B38, 0x1214, 0x187C, 0x1254, 0x12D0,
    0x12EC, 0x1328, 0x140C, 0x1294, 0x1DC8, 0x138C, 0x170C, 0x144C,
};

// Constant vectors of the synthetic data segment.
// K4, K5 and K6 are used; the others only need to be visible.
inline constexpr int16_t k_vector[8] = {0x0101, 0x0202, 0x0303, 0x0404, 32, 0x0800, 0x7FFF, 0x0808};
inline constexpr uint16_t nibble_masks[4] = {0xF000, 0x0F00, 0x00F0, 0x000F};
// Multiplier n moves the nibble that mask n keeps into the top four bits: 0x0ABC & 0x0F00 is
// 0x0A00, and times 0x10 that gives 0xA000.
inline constexpr int16_t nibble_multipliers[4] = {1, 0x10, 0x100, 0x1000};
inline constexpr int16_t c40[8] = {2, 4, 6, 8, 10, 12, 14, 16};
inline constexpr int16_t c50[8] = {1, 1, 1, 1, 1, 1, 1, 1};
inline constexpr int16_t c60[8] = {0, 0, 2, 0, 8, 0, 0, 0};
inline constexpr int16_t c70[8] = {1, 0, 0, 0, 1, 0, 0, 0};
inline constexpr int16_t c80[8] = {0, 1, 0, 0, 0, 1, 0, 0};
inline constexpr int16_t c90[8] = {0, 0, 1, 0, 0, 0, 1, 0};
inline constexpr int16_t ca0[8] = {0, 0, 0, 1, 0, 0, 0, 1};
inline constexpr int16_t cb0[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// Resampler coefficient row r (64 rows of four taps at DMEM 0x0C0).
inline int16_t resample_coefficient(int row, int tap) {
    static constexpr int16_t base[4] = {0x0400, 0x3000, 0x3800, 0x0200};
    // Even taps grow by 37 per row and odd taps shrink by as much, so the four taps of a row
    // always sum to 0x6E00. Row 63 moves by 2331 and gives 3355, 9957, 16667 and -1819, still
    // inside int16_t.
    return static_cast<int16_t>(base[tap] + (tap % 2 ? -1 : 1) * row * 37);
}

inline void put_vector(uint32_t address, const int16_t (&values)[8]) {
    for (int k = 0; k < 8; k++) {
        dmem_set_u16(address + 2 * k, static_cast<uint16_t>(values[k]));
    }
}

// Fills DMEM 0x000 to 0x2BF (the 64 coefficient rows take 0x200 bytes from 0x0C0) and leaves the
// rest alone, so parameters and buffers that a test or an earlier task put higher up survive.
inline void write_data_segment() {
    for (uint32_t op = 0; op < 16; op++) {
        dmem_set_u16(0x010 + 2 * op, handler_of[op]);
    }
    put_vector(0x000, k_vector);
    for (int k = 0; k < 4; k++) {
        dmem_set_u16(0x030 + 2 * k, nibble_masks[k]);
        dmem_set_u16(0x038 + 2 * k, static_cast<uint16_t>(nibble_multipliers[k]));
    }
    put_vector(0x040, c40);
    put_vector(0x050, c50);
    put_vector(0x060, c60);
    put_vector(0x070, c70);
    put_vector(0x080, c80);
    put_vector(0x090, c90);
    put_vector(0x0A0, ca0);
    put_vector(0x0B0, cb0);
    for (int row = 0; row < 64; row++) {
        for (int tap = 0; tap < 4; tap++) {
            dmem_set_u16(0x0C0 + 8 * row + 2 * tap, static_cast<uint16_t>(resample_coefficient(row, tap)));
        }
    }
}

// Guest physical memory, word-swapped like the runtime's.
class GuestMemory {
public:
    static constexpr uint32_t size = 0x200000;

    // The memory starts out zeroed. Tests of the wrap at 16 MiB pass a larger size than the
    // default 2 MiB.
    explicit GuestMemory(uint32_t bytes = size) : bytes_(bytes) {}

    uint8_t* data() { return bytes_.data(); }
    // The xor turns a big-endian guest address into the index inside a little-endian host word:
    // guest byte 0x3000 lies at index 0x3003. at() throws for an index past the end, and the
    // returned reference serves for writing too.
    uint8_t& u8(uint32_t address) { return bytes_.at(address ^ 3); }
    uint16_t u16(uint32_t address) { return static_cast<uint16_t>((u8(address) << 8) | u8(address + 1)); }
    void set_u16(uint32_t address, uint16_t value) {
        u8(address) = static_cast<uint8_t>(value >> 8);
        u8(address + 1) = static_cast<uint8_t>(value);
    }
    void set_u32(uint32_t address, uint32_t value) {
        set_u16(address, static_cast<uint16_t>(value >> 16));
        set_u16(address + 2, static_cast<uint16_t>(value));
    }
    std::vector<uint8_t> read(uint32_t address, uint32_t length) {
        std::vector<uint8_t> out(length);
        for (uint32_t i = 0; i < length; i++) {
            out[i] = u8(address + i);
        }
        return out;
    }
    void write(uint32_t address, const std::vector<uint8_t>& data) {
        for (uint32_t i = 0; i < data.size(); i++) {
            u8(address + i) = data[i];
        }
    }
    std::vector<int16_t> samples(uint32_t address, int count) {
        std::vector<int16_t> out(count);
        for (int i = 0; i < count; i++) {
            out[i] = static_cast<int16_t>(u16(address + 2 * i));
        }
        return out;
    }
    void set_samples(uint32_t address, const std::vector<int16_t>& samples) {
        for (size_t i = 0; i < samples.size(); i++) {
            set_u16(address + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(samples[i]));
        }
    }

private:
    std::vector<uint8_t> bytes_;
};

struct Command {
    uint32_t w0, w1;
};

// Packs the first word as opcode, flags and operand from the top down: op_set_volume (9) with
// flags 0x02 and operand 0x7ABC gives 0x09027ABC.
inline Command command(uint8_t op, uint8_t flags, uint16_t operand, uint32_t w1) {
    return {(uint32_t{op} << 24) | (uint32_t{flags} << 16) | operand, w1};
}

// The DMEM address the set-buffers command's offsets count from.
inline constexpr uint32_t buffers = 0x5C0;

// Both offsets are relative to DMEM 0x5C0 and the count is in bytes. The flags stay 0, since flag
// 0x08 makes the same command set the three auxiliary addresses instead.
inline Command set_buffers(uint16_t in, uint16_t out, uint16_t count) {
    return command(op_set_buffers, 0, in, (uint32_t{out} << 16) | count);
}

// DMEM helpers in RSP byte order.
inline std::vector<uint8_t> dmem_read(uint32_t address, uint32_t length) {
    std::vector<uint8_t> out(length);
    for (uint32_t i = 0; i < length; i++) {
        out[i] = dmem_u8(address + i);
    }
    return out;
}

inline void dmem_write(uint32_t address, const std::vector<uint8_t>& data) {
    for (uint32_t i = 0; i < data.size(); i++) {
        dmem_u8(address + static_cast<uint32_t>(i)) = data[i];
    }
}

inline std::vector<int16_t> dmem_samples(uint32_t address, int count) {
    std::vector<int16_t> out(count);
    for (int i = 0; i < count; i++) {
        out[i] = static_cast<int16_t>(dmem_u16(address + 2 * i));
    }
    return out;
}

inline void dmem_set_samples(uint32_t address, const std::vector<int16_t>& samples) {
    for (size_t i = 0; i < samples.size(); i++) {
        dmem_set_u16(address + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(samples[i]));
    }
}

inline constexpr uint32_t list_address = 0x1000;

// Writes the list to guest memory, places the task record like the RSP task dispatch, writes the
// data segment and runs the microcode.
inline int run_task(GuestMemory& memory, const std::vector<Command>& list, uint32_t address = list_address,
                    uint32_t size_bytes = UINT32_MAX, kiln::rsp::MicrocodeFunction microcode = aspMain) {
    for (size_t i = 0; i < list.size(); i++) {
        memory.set_u32(address + 8 * static_cast<uint32_t>(i), list[i].w0);
        memory.set_u32(address + 8 * static_cast<uint32_t>(i) + 4, list[i].w1);
    }
    // Written anew for each task, because a task can overwrite the constants, as a clear that
    // wraps to 0x000 does. A test that needs an altered jump table therefore cannot start its task
    // through this function.
    write_data_segment();
    dmem_set_u32(0xFF0, address);
    // UINT32_MAX stands for the full list. A smaller size cuts it off, even inside a command: 12
    // bytes cover one command and the first word of the next.
    dmem_set_u32(0xFF4, size_bytes == UINT32_MAX ? 8 * static_cast<uint32_t>(list.size()) : size_bytes);
    return microcode(memory.data(), 0);
}

// DMEM is a global that outlives a test, so the fixtures call this in SetUp. It wipes the data
// segment too; run_task puts that back.
inline void clear_dmem() {
    std::memset(dmem, 0, sizeof dmem);
}

} // namespace asp_test
