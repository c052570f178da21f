// Writes seed inputs for the audio microcode's fuzz target: a task record, then guest memory
// from physical address 0x1000 holding the tests' synthetic microcode data at 0x1000 and a
// command list at 0x2000.
//   fuzz_make_asp_seeds <output directory>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "asp_fixture.hpp"
#include "hostos/ultra.hpp"

using namespace asp_test;

namespace {

constexpr uint32_t data_address = 0x1000, list_at = 0x2000;

bool write_seed(const std::filesystem::path& path, const std::vector<Command>& list) {
    clear_dmem();
    write_data_segment();
    std::vector<uint8_t> memory(list_at - data_address + 8 * list.size());
    for (uint32_t i = 0; i < kiln::rsp::dmem_data_size; i++) {
        memory[i] = dmem_u8(i);
    }
    for (size_t i = 0; i < list.size(); i++) {
        for (int b = 0; b < 4; b++) {
            memory[list_at - data_address + 8 * i + b] = static_cast<uint8_t>(list[i].w0 >> (24 - 8 * b));
            memory[list_at - data_address + 8 * i + 4 + b] = static_cast<uint8_t>(list[i].w1 >> (24 - 8 * b));
        }
    }
    OSTask task{};
    task.type = 2;
    task.ucode_data = data_address;
    task.ucode_data_size = kiln::rsp::dmem_data_size;
    task.data_ptr = list_at;
    task.data_size = static_cast<uint32_t>(8 * list.size());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&task), sizeof(task));
    out.write(reinterpret_cast<const char*>(memory.data()), static_cast<std::streamsize>(memory.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_asp_seeds <output directory>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const Command segment = command(op_segment, 0, 0, (1u << 24) | 0x3000);
    const std::vector<std::vector<Command>> lists = {
        // Load, mix and save.
        {segment, set_buffers(0, 0x100, 0x40), command(op_load, 0, 0, (1u << 24) | 0x0000),
         command(op_mix, 0, 0x4000, (0u << 16) | 0x100), command(op_save, 0, 0, (1u << 24) | 0x0400)},
        // Decoding with a codebook, then resampling and the envelope mixer.
        {segment, command(op_codebook, 0, 0x20, (1u << 24) | 0x0100), set_buffers(0, 0x80, 0x40),
         command(op_adpcm, 0x01, 0, (1u << 24) | 0x0200), set_buffers(0x80, 0x100, 0x40),
         command(op_resample, 0x01, 0x8000, (1u << 24) | 0x0300), command(op_set_volume, 0x06, 0x7000, 0),
         command(op_set_volume, 0x04, 0x7000, 0), command(op_set_volume, 0x08, 0x4000, 0x2000),
         command(op_envmix, 0x01, 0, (1u << 24) | 0x0400)},
        // Buffer moves, clears and interleaving, and the pole filter.
        {segment, command(op_clear, 0, 0x40, 0x80), command(op_move, 0, 0x40, (0x200u << 16) | 0x40),
         set_buffers(0, 0x100, 0x40), command(op_interleave, 0, 0, (0x40u << 16) | 0x80),
         command(op_pole, 0x01, 0x7FFF, (1u << 24) | 0x0500)},
    };
    for (size_t i = 0; i < lists.size(); i++) {
        if (!write_seed(dir / ("list" + std::to_string(i)), lists[i])) {
            return 1;
        }
    }
    return 0;
}
