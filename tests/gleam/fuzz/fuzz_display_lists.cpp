// Fuzz entry: random display lists and raw RDP streams, the raw ones cut at random points, run
// through the recorder. Every walk must end within its command limit, without a crash or a
// sanitizer report.
//
// Input: byte 0 selects the walk (bit 0: raw stream, bit 1: extended RDRAM, bit 2: run a full
// sync at the end), bytes 1-3 give up to three cut points for raw streams, and the rest is the
// commands.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "../guest_ram.hpp"
#include "gleam_interpreter.hpp"
#include "gleam_state.hpp"

namespace {

constexpr uint32_t ListAddress = 0x400000;
constexpr uint32_t MaxListBytes = 0x10000;
constexpr uint64_t CommandLimit = 4096;

struct Harness {
    GuestMemory ram;
    uint32_t miIntr = 0;
    std::unique_ptr<Gleam::WorkloadQueue> queue = std::make_unique<Gleam::WorkloadQueue>();
    Gleam::Interpreter interpreter;
    Gleam::EmulatorConfiguration emulatorConfig;
    std::unique_ptr<Gleam::State> state;

    static Harness *current;

    // Plays the render thread: every published workload is drawn at once.
    static void onInterrupt() { current->queue->threadAdvanceBarrier(); }

    Harness() {
        current = this;
        state = std::make_unique<Gleam::State>(ram.data(), &miIntr, &Harness::onInterrupt);
        Gleam::State::External ext;
        ext.interpreter = &interpreter;
        ext.workloadQueue = queue.get();
        ext.emulatorConfig = &emulatorConfig;
        interpreter.setup(state.get());
        state->setup(ext);
        interpreter.bindGBIForTesting(Gleam::GBIUCode::None);
        interpreter.commandLimit = CommandLimit;
    }

    Gleam::DisplayList *at(uint32_t address) const { return reinterpret_cast<Gleam::DisplayList *>(ram.data() + address); }
};

Harness *Harness::current = nullptr;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Harness harness;
    if (size < 4) {
        return 0;
    }
    const uint8_t mode = data[0];
    const uint8_t cuts[3] = {data[1], data[2], data[3]};
    data += 4;
    size = std::min<size_t>(size - 4, MaxListBytes);

    std::memset(harness.ram.data() + ListAddress, 0, MaxListBytes + 64);
    std::memcpy(harness.ram.data() + ListAddress, data, size);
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
    if ((mode & 4) != 0 || harness.state->workload().drawData.triPositions.size() > (1u << 20)) {
        harness.state->fullSync();
        harness.state->dpInterrupt();
    }
    return 0;
}
