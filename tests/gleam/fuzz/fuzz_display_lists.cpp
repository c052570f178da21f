// Fuzz entry: random display lists and raw RDP streams, the raw ones cut at random points, run
// through the recorder. Every walk must end within its command limit, without a crash or a
// sanitizer report.
//
// Input: byte 0 selects the walk (bit 0: raw stream, bit 1: extended RDRAM, bit 2: run a full
// sync at the end, bits 3-5: the command table of display lists, bit 6: the extended command set
// switched on with byte 1 as its opcode), bytes 1-3 give up to three cut points for raw streams,
// and the rest is the commands. The RSP keeps its vertices and records between inputs, as it
// does between tasks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "../recorder_fixture.hpp"

namespace {

constexpr uint32_t ListAddress = 0x400000;
constexpr uint32_t MaxListBytes = 0x10000;
constexpr uint64_t CommandLimit = 4096;

// Display-list tables by the bits 3-5 of the mode byte.
constexpr Gleam::GBIUCode Tables[8] = {Gleam::GBIUCode::None,    Gleam::GBIUCode::F3D,  Gleam::GBIUCode::F3DBRASSEL, Gleam::GBIUCode::F3DNX,
                                       Gleam::GBIUCode::F3DWAVE, Gleam::GBIUCode::None, Gleam::GBIUCode::F3DBRASSEL, Gleam::GBIUCode::F3D};

// The recorder with a small command limit.
struct Harness : Recorder {
    Harness() {
        playsRenderThread = true;
        interpreter.bindGBIForTesting(Gleam::GBIUCode::None);
        interpreter.commandLimit = CommandLimit;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Harness harness;
    Recorder::active = &harness;  // other recorders may have come and gone since the last input
    if (size < 4) {
        return 0;
    }
    const uint8_t mode = data[0];
    const uint8_t cuts[3] = {data[1], data[2], data[3]};
    data += 4;
    size = std::min<size_t>(size - 4, MaxListBytes);

    std::memset(harness.ram.data() + ListAddress, 0, MaxListBytes + 64);
    std::memcpy(harness.ram.data() + ListAddress, data, size);
    harness.state->rsp->reset();
    harness.interpreter.bindGBIForTesting(Tables[(mode >> 3) & 7]);
    if (Gleam::GBIResetFunction reset = harness.interpreter.currentGBI->resetFromTask; reset != nullptr) {
        reset(harness.state.get());
    }
    harness.interpreter.extendedOpCode = (mode & 0x40) != 0 ? cuts[0] : 0;
    harness.state->setExtendedRDRAM((mode & 2) != 0);
    harness.state->rdp->partialCommandBytes = 0;
    harness.state->rdp->pendingCommandBytes = 0;

    if ((mode & 1) != 0) {
        // Cut points on word boundaries, in order, inside the stream.
        const uint32_t words = uint32_t(size) / 4;
        uint32_t from = 0;
        for (uint8_t cut : cuts) {
            const uint32_t to = std::min<uint32_t>(words, from + cut) * 4;
            harness.interpreter.processRDPLists(ListAddress + from, harness.at(ListAddress + from), harness.at(ListAddress + to));
            from = to;
        }
        harness.interpreter.processRDPLists(ListAddress + from, harness.at(ListAddress + from), harness.at(ListAddress + words * 4));
    } else {
        harness.interpreter.processDisplayLists(ListAddress, harness.at(ListAddress));
    }
    const Gleam::DrawData &recorded = harness.state->workload().drawData;
    if ((mode & 4) != 0 || recorded.triPositions.size() > (1u << 20) || recorded.worldIndices.size() > (1u << 18)) {
        harness.state->fullSync();
        harness.state->dpInterrupt();
    }
    return 0;
}
