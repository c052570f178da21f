// The display-list fuzz input, shared by the fuzz targets that record frames and by the GPU test
// that runs their seeds: byte 0 selects the walk (bit 0: raw stream, bit 1: extended RDRAM,
// bits 3-5 and 7: the command table of display lists, bit 6: the extended command set switched on
// with byte 1 as its opcode; bit 2 is the caller's), bytes 1-3 give up to three cut points for raw
// streams, and the rest is the commands (words in host order, as guest memory holds them).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../recorder_fixture.hpp"

namespace fuzz_input {

constexpr uint32_t ListAddress = 0x400000;

// Display-list tables by the bits 3-5 and 7 of the mode byte.
constexpr Gleam::GBIUCode Tables[16] = {
    Gleam::GBIUCode::None,    Gleam::GBIUCode::F3D,    Gleam::GBIUCode::F3DBRASSEL, Gleam::GBIUCode::F3DNX,   Gleam::GBIUCode::F3DWAVE, Gleam::GBIUCode::None,
    Gleam::GBIUCode::F3DBRASSEL, Gleam::GBIUCode::F3D, Gleam::GBIUCode::F3DEX,      Gleam::GBIUCode::F3DEX2,  Gleam::GBIUCode::F3DZEX2, Gleam::GBIUCode::S2DEX,
    Gleam::GBIUCode::S2DEX2,  Gleam::GBIUCode::L3DEX2, Gleam::GBIUCode::F3DEX,      Gleam::GBIUCode::S2DEX2,
};

// Puts the commands (at most maxListBytes of them) at ListAddress and runs the walk the mode byte
// selects through the recorder. The RSP keeps its vertices and records between inputs, as it does
// between tasks. False, with nothing run, when the input is shorter than its four leading bytes.
inline bool record(Recorder &r, const uint8_t *data, size_t size, uint32_t maxListBytes) {
    if (size < 4) {
        return false;
    }
    const uint8_t mode = data[0];
    const uint8_t cuts[3] = {data[1], data[2], data[3]};
    data += 4;
    size = std::min<size_t>(size - 4, maxListBytes);

    std::memset(r.ram.data() + ListAddress, 0, maxListBytes + 64);
    std::memcpy(r.ram.data() + ListAddress, data, size);
    r.state->rsp->reset();
    r.interpreter.bindGBIForTesting(Tables[((mode >> 3) & 7) | ((mode >> 4) & 8)]);
    if (Gleam::GBIResetFunction reset = r.interpreter.currentGBI->resetFromTask; reset != nullptr) {
        reset(r.state.get());
    }
    r.interpreter.extendedOpCode = (mode & 0x40) != 0 ? cuts[0] : 0;
    r.state->setExtendedRDRAM((mode & 2) != 0);
    r.state->rdp->partialCommandBytes = 0;
    r.state->rdp->pendingCommandBytes = 0;

    if ((mode & 1) != 0) {
        // Cut points on word boundaries, in order, inside the stream.
        const uint32_t words = uint32_t(size) / 4;
        uint32_t from = 0;
        for (uint8_t cut : cuts) {
            const uint32_t to = std::min<uint32_t>(words, from + cut) * 4;
            r.interpreter.processRDPLists(ListAddress + from, r.at(ListAddress + from), r.at(ListAddress + to));
            from = to;
        }
        r.interpreter.processRDPLists(ListAddress + from, r.at(ListAddress + from), r.at(ListAddress + words * 4));
    } else {
        r.interpreter.processDisplayLists(ListAddress, r.at(ListAddress));
    }
    return true;
}

} // namespace fuzz_input
