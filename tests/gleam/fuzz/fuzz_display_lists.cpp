// Fuzz entry: random display lists and raw RDP streams, the raw ones cut at random points, run
// through the recorder. Every walk must end within the interpreter's own command limit
// (Interpreter::DefaultCommandLimit, as a game's does), without a crash or a sanitizer report.
//
// Every workload handed over keeps its calls in step with their per-call arrays and vertices.
//
// Input: byte 0 selects the walk (bit 0: raw stream, bit 1: extended RDRAM, bit 2: run a full
// sync at the end, bits 3-5 and 7: the command table of display lists, bit 6: the extended
// command set switched on with byte 1 as its opcode), bytes 1-3 give up to three cut points for
// raw streams, and the rest is the commands. The RSP keeps its vertices and records between
// inputs, as it does between tasks. Before each full sync the recorded loads of every draw call
// are replayed into TMEM and its tiles keyed and uploaded, as the frame's end does.
#include <cstddef>
#include <cstdint>

#include "display_list_input.hpp"

namespace {

constexpr uint32_t MaxListBytes = 0x10000;

// Visits the workload's calls pair by pair, in the order they are numbered.
template <typename Visit> void forEachCall(const Gleam::Workload &w, Visit &&visit) {
    for (uint32_t p = 0; p < w.fbPairCount; p++) {
        const Gleam::FramebufferPair &pair = w.fbPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            const Gleam::Projection &projection = pair.projections[j];
            for (uint32_t k = 0; k < projection.gameCallCount; k++) {
                visit(projection, projection.gameCalls[k].callDesc);
            }
        }
    }
}

// What the frame's end does with the recorded loads: each draw call's loads replayed into TMEM,
// then each of its tiles keyed and uploaded.
void replayAndKeyTextures(Gleam::State &state) {
    const Gleam::DrawData &data = state.workload().drawData;
    forEachCall(state.workload(), [&](const Gleam::Projection &, const Gleam::DrawCall &call) {
        for (uint32_t l = call.loadIndex; l < call.loadIndex + call.loadCount && l < data.loadOperations.size(); l++) {
            state.rdp->replayLoadOperations(&data.loadOperations[l], 1);
        }
        for (uint32_t t = 0; t < call.tileCount && size_t(call.tileIndex) + t < data.callTiles.size(); t++) {
            const Gleam::DrawCallTile &tile = data.callTiles[call.tileIndex + t];
            if (tile.valid) {
                state.textureManager.uploadTexture(&state, tile.loadTile, state.textureQueue, 0, tile.sampleWidth, tile.sampleHeight, tile.tlut);
            }
        }
    });
    // The stand-in keeps every upload: keep it from growing over a long run.
    state.textureUploadRecorder.uploads.clear();
    state.textureManager.hashes.clear();
}

// What the frame pipeline relies on in a handed-over workload: its calls, walked pair by pair,
// are numbered in that order and each has its per-call records, and the calls' triangles are
// exactly the recorded vertices (the GPU reads the per-call arrays by call number, and each
// call's vertices from a running count of the triangles before it).
bool callsMatchTheirArrays(const Gleam::Workload &w) {
    const Gleam::DrawData &data = w.drawData;
    uint64_t calls = 0, faceIndices = 0, rawVertices = 0;
    bool numbered = true;
    forEachCall(w, [&](const Gleam::Projection &projection, const Gleam::DrawCall &call) {
        numbered = numbered && call.callIndex == calls++;
        (projection.usesViewport() ? faceIndices : rawVertices) += 3ull * call.triangleCount;
    });
    return numbered && calls == w.gameCallCount && data.rdpParams.size() == calls && data.renderParams.size() == calls &&
           data.extraParams.size() == calls && faceIndices == data.faceIndices.size() && rawVertices * 4 == data.triPositions.size();
}

// The recorder with the interpreter's own command limit.
struct Harness : Recorder {
    Harness() {
        playsRenderThread = true;
        interpreter.bindGBIForTesting(Gleam::GBIUCode::None);
        interpreter.commandLimit = Gleam::Interpreter::DefaultCommandLimit;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Harness harness;
    Recorder::active = &harness;  // other recorders may have come and gone since the last input
    if (!fuzz_input::record(harness, data, size, MaxListBytes)) {
        return 0;
    }
    const uint8_t mode = data[0];
    const Gleam::DrawData &recorded = harness.state->workload().drawData;
    if ((mode & 4) != 0 || recorded.triPositions.size() > (1u << 20) || recorded.worldIndices.size() > (1u << 18) ||
        recorded.loadOperations.size() > (1u << 16)) {
        replayAndKeyTextures(*harness.state);
        harness.state->fullSync();
        harness.state->dpInterrupt();
        if (!callsMatchTheirArrays(harness.handedOver())) {
            __builtin_trap();
        }
    }
    return 0;
}
