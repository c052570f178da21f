// Replaying TMEM loads: the largest load a command can hold (0xFFF x 0xFFF coordinates, 16-bit
// texels of a 1024-texel image: 1024 rows of 256 words, 512 times TMEM's size) against a load
// that fills TMEM once (64 x 32 16-bit texels), both replayed through RDP::replayLoadOperations
// in the same run; the ratio says how far the largest load's work stays from TMEM's size. The
// same large load written word by word in order (every row, every word) is timed as well.
//
// Usage: gleam_tmem_replay_benchmark [repetitions]
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "../recorder_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t TextureAddress = 0x200000;

// Seconds per replay of the one load recorded with these coordinates.
double timeReplay(Recorder &r, uint16_t width, uint16_t lrs, uint16_t lrt, uint16_t line, int repetitions) {
    r.state->workload().drawData.loadOperations.clear();
    r.state->rdp->setTextureImage(0, 2, width, TextureAddress);
    r.state->rdp->setTile(0, 0, 2, line, 0, 0, 0, 0, 0, 0, 0, 0);
    r.state->rdp->loadTile(0, 0, 0, lrs, lrt);
    const Gleam::LoadOperation op = r.state->workload().drawData.loadOperations.back();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < repetitions; i++) {
        r.state->rdp->replayLoadOperations(&op, 1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / repetitions;
}

// The same load written in order, every word of every row.
double timeInOrder(Recorder &r, int repetitions) {
    const uint8_t *rdram = r.ram.data();
    std::array<uint8_t, 4096> &tmem = r.state->rdp->tmem;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < repetitions; i++) {
        uint32_t rowDst = 0;
        for (uint32_t row = 0; row < 1024; row++) {
            const uint32_t swap = (row & 1) << 2;
            for (uint32_t w = 0; w < 256; w++) {
                const uint32_t dst = (rowDst + w * 8) & 0xFFF, src = TextureAddress + row * 2048 + w * 8;
                for (uint32_t k = 0; k < 8; k++) tmem[((dst + k) ^ swap) & 0xFFF] = rdram[(src + k) ^ 3];
            }
            rowDst = (rowDst + 0x1FF * 8) & 0xFFF;
        }
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / repetitions;
}

} // namespace

int main(int argc, char **argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    Recorder r;
    for (uint32_t k = 0; k < 0x200000; k += 4) r.ram.writeWord(TextureAddress + k, k * 2654435761u);
    const double small = timeReplay(r, 64, 63 << 2, 31 << 2, 16, repetitions);
    const double large = timeReplay(r, 1024, 0xFFF, 0xFFF, 0x1FF, repetitions);
    const double inOrder = timeInOrder(r, std::max(1, repetitions / 20));
    std::printf("replay of a load filling TMEM once:       %10.2f us\n", small * 1e6);
    std::printf("replay of the largest load (512x TMEM):   %10.2f us  (%.2fx the TMEM-sized load)\n", large * 1e6, large / small);
    std::printf("the largest load written word by word:    %10.2f us  (%.2fx the TMEM-sized load)\n", inOrder * 1e6, inOrder / small);
    return 0;
}
