// The recorder's side of a frame's GPU steps: replaying each call's loads and uploading what its
// tiles sample, reinterpreted tile copies, and the order in which the frame pipeline's services
// are asked for uploads, the vertex pass, rendering to RAM and eviction, also when they fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "recorder_fixture.hpp"

using namespace Gleam;
using namespace cmd;

namespace {

constexpr uint32_t TextureAddress = 0x200000;
constexpr uint32_t ColorAddress = 0x100000;

std::vector<uint32_t> textureImage(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address) {
    return {0xFD000000u | (fmt << 21) | (siz << 19) | (width - 1), address};
}
std::vector<uint32_t> tile(uint32_t tile, uint32_t fmt, uint32_t siz, uint32_t line, uint32_t tmem, uint32_t palette = 0) {
    return {0xF5000000u | (fmt << 21) | (siz << 19) | (line << 9) | tmem, (tile << 24) | (palette << 20)};
}
std::vector<uint32_t> load(uint32_t op, uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
    return {(op << 24) | (uls << 12) | ult, (tile << 24) | (lrs << 12) | lrt};
}

// A 16x16 16-bit texture loaded as a block into TMEM 0 and drawn 1:1 with a copy-mode rectangle.
std::vector<uint32_t> texturedFrame() {
    return join({colorImage(0, 2, 320, ColorAddress), scissor(0, 0, 320 << 2, 240 << 2), otherMode(Copy, 0),
                 textureImage(0, 2, 16, TextureAddress), tile(7, 0, 2, 0, 0), load(0xF3, 7, 0, 0, 255, 0x800), tile(0, 0, 2, 4, 0),
                 load(0xF2, 0, 0, 0, 15 << 2, 15 << 2), texRect(0, 0, 15 << 2, 15 << 2, 0, 0, 0, 4 << 10, 1 << 10), fullSync()});
}

// Counts what the recorder asks of the frame pipeline and answers as told.
struct ScriptedServices : FrameServices {
    std::vector<std::string> calls;
    bool uploadWorks = true;
    bool rendersPairs = true;
    std::vector<uint64_t> toEvict;
    uint64_t evictFrame = 0;

    void submitShader(const ShaderDescription &) override {}
    bool usesHDR() const override { return false; }
    bool uploadDrawData(Workload &) override {
        calls.push_back("upload");
        return uploadWorks;
    }
    bool processRSP(Workload &) override {
        calls.push_back("rsp");
        return true;
    }
    void waitForUberPipelines(const Workload &) override { calls.push_back("uber"); }
    bool renderFramebufferPairs(State &state, Workload &w, uint32_t &loadCursor, uint32_t &tileCursor) override {
        calls.push_back("render");
        if (rendersPairs) {
            for (uint32_t i = 0; i < w.fbPairCount; i++) {
                state.fullSyncFramebufferPairTiles(w, w.fbPairs[i], loadCursor, tileCursor);
            }
        }
        return rendersPairs;
    }
    bool submitUploads(Workload &) override {
        calls.push_back("submit");
        return true;
    }
    bool evictTextures(uint64_t frame, const std::vector<uint64_t> &, std::vector<uint64_t> &evicted) override {
        calls.push_back("evict");
        evictFrame = frame;
        evicted = toEvict;
        return !evicted.empty();
    }
    void endRenderToRAM() override { calls.push_back("end"); }
    void advanceFramebufferRenderer() override { calls.push_back("advance"); }
    uint32_t multisamplingUpdates = 0;
    uint32_t samples = 1;
    void updateMultisampling() override { multisamplingUpdates++; }
    uint32_t sampleCount() const override { return samples; }
};

struct FullSyncRecorder : Recorder {
    ScriptedServices services;

    FullSyncRecorder() {
        playsRenderThread = true;
        for (uint32_t k = 0; k < 16 * 16 * 2; k++) {
            ram.writeByte(TextureAddress + k, uint8_t(k * 7 + 1));
        }
    }
    void attachServices() {
        Gleam::State::External ext = state->ext;
        ext.frameServices = &services;
        state->setup(ext);
    }
    const std::vector<TextureUploadRecorder::Upload> &uploads() const { return state->textureUploadRecorder.uploads; }
};

// One pair with one game call that owns the given tiles and loads of the current workload.
GameCall &addCall(Workload &w, uint32_t tileIndex, uint32_t tileCount, uint32_t loadIndex, uint32_t loadCount) {
    w.addFramebufferPair(ColorAddress, 0, 2, 320, 0);
    FramebufferPair &pair = w.fbPairs[w.fbPairCount - 1];
    if (pair.projections.size() < 1) pair.projections.resize(1);
    pair.projectionCount = 1;
    Projection &projection = pair.projections[0];
    if (projection.gameCalls.size() < 1) projection.gameCalls.resize(1);
    projection.gameCallCount = 1;
    GameCall &call = projection.gameCalls[0];
    call.callDesc.tileIndex = tileIndex;
    call.callDesc.tileCount = tileCount;
    call.callDesc.loadIndex = loadIndex;
    call.callDesc.loadCount = loadCount;
    return call;
}

} // namespace

TEST(FullSyncTiles, TexturedCallReplaysItsLoadAndUploadsWhatItSamples) {
    FullSyncRecorder r;
    r.raw(0x300000, texturedFrame());
    const Workload &w = r.handedOver();
    ASSERT_EQ(w.drawData.callTiles.size(), 1u);
    const DrawCallTile &t = w.drawData.callTiles[0];
    ASSERT_TRUE(t.valid);
    ASSERT_NE(t.tmemHash, 0u);
    ASSERT_EQ(r.uploads().size(), 1u);
    const TextureUploadRecorder::Upload &upload = r.uploads()[0];
    EXPECT_EQ(upload.hash, t.tmemHash);
    EXPECT_EQ(upload.width, 16);
    EXPECT_EQ(upload.height, 16);
    EXPECT_TRUE(upload.decodeTMEM);
    // The replayed block: the first TMEM word holds the texture's first eight bytes.
    ASSERT_EQ(upload.bytes.size(), 4096u);
    for (uint32_t k = 0; k < 8; k++) {
        EXPECT_EQ(upload.bytes[k], uint8_t(k * 7 + 1)) << k;
    }
    EXPECT_EQ(r.state->textureManager.hashes.count(t.tmemHash), 1u);
    EXPECT_EQ(w.drawData.gpuTiles.size(), w.drawData.callTiles.size());

    // The same texture in the next frame is not uploaded again; changed texels are.
    r.raw(0x300000, texturedFrame());
    EXPECT_EQ(r.uploads().size(), 1u);
    EXPECT_EQ(r.handedOver().drawData.callTiles[0].tmemHash, t.tmemHash);
    r.ram.writeByte(TextureAddress + 3, 0xEE);
    r.raw(0x300000, texturedFrame());
    ASSERT_EQ(r.uploads().size(), 2u);
    EXPECT_NE(r.uploads()[1].hash, t.tmemHash);
}

// A frame whose first draw changes none of the draw state samples the same tiles as the last draw
// of the frame before; the new workload's tile arrays start empty, so those tiles are recorded in
// it again (the call's tile indices never point into the workload handed over).
TEST(FullSyncTiles, FirstCallOfAFrameWithUnchangedStateRecordsItsTilesAgain) {
    FullSyncRecorder r;
    r.raw(0x300000, texturedFrame());
    const uint64_t hash = r.handedOver().drawData.callTiles.at(0).tmemHash;
    ASSERT_NE(hash, 0u);

    // The next frame only draws the rectangle again: same modes, same tile, same TMEM.
    r.raw(0x300000, join({texRect(0, 0, 15 << 2, 15 << 2, 0, 0, 0, 4 << 10, 1 << 10), fullSync()}));
    const Workload &w = r.handedOver();
    ASSERT_EQ(w.fbPairCount, 1u);
    ASSERT_EQ(w.fbPairs[0].projectionCount, 1u);
    ASSERT_EQ(w.fbPairs[0].projections[0].gameCallCount, 1u);
    const DrawCall &call = w.fbPairs[0].projections[0].gameCalls[0].callDesc;
    ASSERT_EQ(call.tileCount, 1u);
    ASSERT_LE(uint64_t(call.tileIndex) + call.tileCount, w.drawData.callTiles.size());
    ASSERT_EQ(w.drawData.gpuTiles.size(), w.drawData.callTiles.size());
    const DrawCallTile &t = w.drawData.callTiles[call.tileIndex];
    EXPECT_TRUE(t.valid);
    EXPECT_EQ(t.tmemHash, hash);
}

// TMEM keeps what a frame loaded after its last call (or in a frame that drew nothing): the next
// frame's calls that draw from it without loading again sample those texels.
TEST(FullSyncTiles, LoadsAfterTheLastCallOfAFrameReachTheNextFrame) {
    FullSyncRecorder reference;
    reference.raw(0x300000, texturedFrame());
    const uint64_t expected = reference.handedOver().drawData.callTiles.at(0).tmemHash;
    ASSERT_NE(expected, 0u);

    const std::vector<uint32_t> loads = join({cmd::textureImage(0, 2, 16, TextureAddress), tile(7, 0, 2, 0, 0), load(0xF3, 7, 0, 0, 255, 0x800),
                                              tile(0, 0, 2, 4, 0), load(0xF2, 0, 0, 0, 15 << 2, 15 << 2)});
    struct Case {
        const char *name;
        std::vector<uint32_t> before;
    };
    const Case cases[] = {
        {"a frame that drew nothing", {}},
        {"after the frame's last call", join({otherMode(Fill, 0), fillRect(0, 0, 40, 40), otherMode(Copy, 0)})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FullSyncRecorder r;
        std::vector<uint32_t> first = join({colorImage(0, 2, 320, ColorAddress), scissor(0, 0, 320 << 2, 240 << 2), otherMode(Copy, 0)});
        first.insert(first.end(), c.before.begin(), c.before.end());
        first.insert(first.end(), loads.begin(), loads.end());
        const std::vector<uint32_t> end = fullSync();
        first.insert(first.end(), end.begin(), end.end());
        r.raw(0x300000, first);
        r.raw(0x300000, join({texRect(0, 0, 15 << 2, 15 << 2, 0, 0, 0, 4 << 10, 1 << 10), fullSync()}));
        const Workload &w = r.handedOver();
        ASSERT_EQ(w.drawData.callTiles.size(), 1u);
        EXPECT_EQ(w.drawData.callTiles[0].tmemHash, expected);
        ASSERT_FALSE(r.uploads().empty());
        const TextureUploadRecorder::Upload &upload = r.uploads().back();
        ASSERT_EQ(upload.bytes.size(), 4096u);
        for (uint32_t k = 0; k < 8; k++) {
            EXPECT_EQ(upload.bytes[k], uint8_t(k * 7 + 1)) << k;
        }
    }
}

TEST(FullSyncTiles, KindOfUploadByTile) {
    struct Case {
        const char *name;
        uint64_t presetHash;
        bool overflow;
        bool decoded;
        bool bytes;
    };
    const Case cases[] = {
        {"a keyed replacement gets an empty slot under its key", 0x1234, false, false, false},
        {"a tile sampling past TMEM gets the raw TMEM bytes", 0, true, false, true},
        {"any other tile gets its texture decoded", 0, false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FullSyncRecorder r;
        Workload &w = r.current();
        DrawCallTile &t = w.drawData.callTiles.emplace_back();
        t.valid = true;
        t.tmemHash = c.presetHash;
        t.tmemOverflow = c.overflow;
        t.sampleWidth = 8;
        t.sampleHeight = 4;
        w.drawData.rdpTiles.emplace_back();
        addCall(w, 0, 1, 0, 0);
        uint32_t loadCursor = 0;
        uint32_t tileCursor = 0;
        r.state->fullSyncFramebufferPairTiles(w, w.fbPairs[0], loadCursor, tileCursor);
        EXPECT_EQ(tileCursor, 1u);
        ASSERT_EQ(r.uploads().size(), 1u);
        EXPECT_EQ(r.uploads()[0].decodeTMEM, c.decoded);
        EXPECT_EQ(!r.uploads()[0].bytes.empty(), c.bytes);
        EXPECT_EQ(r.uploads()[0].hash, w.drawData.callTiles[0].tmemHash);
        if (c.presetHash != 0) {
            EXPECT_EQ(w.drawData.callTiles[0].tmemHash, c.presetHash);
        }
    }
}

// A framebuffer copy too small for what its call samples is dropped at the tile checks: the tile
// then takes its texture from TMEM like any other, not an empty texture under the copy's id.
TEST(FullSyncTiles, ATileWhoseCopyIsDroppedSamplesTMEM) {
    FullSyncRecorder r;
    Workload &w = r.current();
    DrawCallTile &t = w.drawData.callTiles.emplace_back();
    t.valid = true;
    t.loadTile.cms = 2;
    t.loadTile.cmt = 2;
    t.loadTile.lrs = 60;
    t.loadTile.lrt = 60;
    t.loadTile.line = 4;
    t.loadTile.siz = 2;
    t.sampleWidth = 16;
    t.sampleHeight = 16;
    t.tileCopyUsed = true;
    t.tmemHash = 77;  // the copy's id
    t.copyWidth = 8;  // 16 texels wide are sampled
    t.copyHeight = 16;
    w.drawData.rdpTiles.emplace_back();
    addCall(w, 0, 1, 0, 0);
    r.state->checkCallTiles(w);
    ASSERT_FALSE(t.tileCopyUsed);
    uint32_t loadCursor = 0;
    uint32_t tileCursor = 0;
    r.state->fullSyncFramebufferPairTiles(w, w.fbPairs[0], loadCursor, tileCursor);
    ASSERT_EQ(r.uploads().size(), 1u);
    EXPECT_TRUE(r.uploads()[0].decodeTMEM);
    EXPECT_EQ(r.uploads()[0].width, 16);
    EXPECT_NE(t.tmemHash, 77u);
    EXPECT_EQ(r.uploads()[0].hash, t.tmemHash);
}

TEST(FullSyncTiles, ReinterpretedTileCopyBecomesAStartOperation) {
    struct Case {
        const char *name;
        int16_t rectDsdx;
        uint32_t tlut;
        uint8_t palette;
        uint32_t sMask0;
        uint32_t sOffset0;
        bool palettized;
    };
    const Case cases[] = {
        {"integer step 4 from uls 40", 0x1000, 0, 0, 0xFFFFFFFC, 2, false},
        {"a fractional step keeps the defaults", 0x1200, 0, 0, 0xFFFFFFFF, 0, false},
        // The last palette's range would run 128 bytes past TMEM.
        {"a 4-bit tile with the last palette", 0x1200, 0x8000, 15, 0xFFFFFFFF, 0, true},
        // A 4-bit CI texel without a palette reads as its value plus 16 times the palette number.
        {"a tile without a palette keeps its palette number", 0x1200, 0, 9, 0xFFFFFFFF, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FullSyncRecorder r;
        Workload &w = r.current();
        DrawCallTile &t = w.drawData.callTiles.emplace_back();
        t.valid = true;
        t.tileCopyUsed = true;
        t.reinterpret = true;
        t.tmemHash = 77;  // the copy's id
        t.copySiz = 2;
        t.copyFmt = 0;
        t.copyWidth = 10;
        t.copyHeight = 8;
        t.tlut = c.tlut;
        t.loadTile.siz = c.palettized ? 0 : 1;
        t.loadTile.fmt = c.palettized ? 2 : 4;
        t.loadTile.uls = 40;
        t.loadTile.palette = c.palette;
        w.drawData.rdpTiles.emplace_back();
        addCall(w, 0, 1, 0, 0).callDesc.rectDsdx = c.rectDsdx;
        uint32_t loadCursor = 0;
        uint32_t tileCursor = 0;
        r.state->fullSyncFramebufferPairTiles(w, w.fbPairs[0], loadCursor, tileCursor);
        const FramebufferPair &pair = w.fbPairs[0];
        ASSERT_EQ(pair.startOperations.size(), 1u);
        const FramebufferOperation &op = pair.startOperations[0];
        EXPECT_EQ(op.type, FramebufferOperation::Type::ReinterpretTile);
        EXPECT_EQ(op.sourceId, 77u);
        EXPECT_EQ(op.sourceSiz, 2);
        EXPECT_EQ(op.destinationSiz, t.loadTile.siz);
        EXPECT_EQ(op.sMask[0], c.sMask0);
        EXPECT_EQ(op.sMask[1], 0xFFFFFFFFu);
        EXPECT_EQ(op.sOffset[0], c.sOffset0);
        EXPECT_EQ(op.sOffset[1], 0u);
        EXPECT_EQ(op.paletteMode, c.tlut);
        EXPECT_EQ(op.paletteHash != 0, c.palettized);
        EXPECT_EQ(op.tilePalette, c.palette);
        EXPECT_NE(op.destinationId, 0u);
        EXPECT_EQ(w.drawData.callTiles[0].tmemHash, op.destinationId);
        // Only the palette was uploaded, as raw TMEM bytes.
        EXPECT_EQ(r.uploads().size(), c.palettized ? 1u : 0u);
    }
}

TEST(FullSyncTiles, GuestIndicesPastTheArraysStopAtTheirEnds) {
    FullSyncRecorder r;
    Workload &w = r.current();
    LoadOperation &op = w.drawData.loadOperations.emplace_back();
    op.type = LoadOperation::Type::Block;
    DrawCallTile &t = w.drawData.callTiles.emplace_back();
    t.valid = true;
    t.sampleWidth = 4;
    t.sampleHeight = 4;
    w.drawData.rdpTiles.emplace_back();
    // The call claims far more loads and tiles than were recorded.
    addCall(w, 0, 0x7FFFFFFF, 0, 0xFFFFFFF0);
    uint32_t loadCursor = 0;
    uint32_t tileCursor = 0;
    r.state->fullSyncFramebufferPairTiles(w, w.fbPairs[0], loadCursor, tileCursor);
    EXPECT_EQ(loadCursor, 1u);
    EXPECT_EQ(tileCursor, 1u);
    EXPECT_EQ(r.uploads().size(), 1u);
}

TEST(FullSyncSteps, ServicesAreAskedInOrder) {
    struct Case {
        const char *name;
        bool configRenderToRAM;
        uint8_t extendedRenderToRAM;
        bool uploadWorks;
        bool rendersPairs;
        std::vector<std::string> calls;
        bool rdramCheckRearmed;
    };
    const Case cases[] = {
        {"not rendering to RAM", false, 255, true, true, {"upload", "uber", "submit", "evict"}, false},
        {"rendering to RAM", true, 255, true, true, {"upload", "rsp", "uber", "render", "evict", "end", "advance"}, true},
        {"the frame's switch turns it off for one frame", true, 0, true, true, {"upload", "uber", "submit", "evict"}, false},
        {"the frame's switch turns it on", false, 1, true, true, {"upload", "rsp", "uber", "render", "evict", "end", "advance"}, true},
        {"a failed upload skips the frame's GPU work", true, 255, false, true, {"upload", "uber", "submit", "evict"}, false},
        {"pairs that could not be rendered still get their textures", true, 255, true, false,
         {"upload", "rsp", "uber", "render", "submit", "evict", "end"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FullSyncRecorder r;
        r.emulatorConfig.framebufferRenderToRAM = c.configRenderToRAM;
        r.services.uploadWorks = c.uploadWorks;
        r.services.rendersPairs = c.rendersPairs;
        r.attachServices();
        r.state->checkRDRAMPending = false;
        std::vector<uint32_t> words = texturedFrame();
        if (c.extendedRenderToRAM != 255) {
            r.state->setRenderToRAM(c.extendedRenderToRAM);
        }
        r.raw(0x300000, words);
        EXPECT_EQ(r.services.calls, c.calls);
        EXPECT_EQ(r.state->checkRDRAMPending, c.rdramCheckRearmed);
        // Whichever path ran, the call's texture was made once.
        EXPECT_EQ(r.uploads().size(), 1u);
        EXPECT_NE(r.handedOver().drawData.callTiles[0].tmemHash, 0u);
        // The frame's switch lasts one frame.
        EXPECT_EQ(r.state->extendedRenderToRAM, 255);
    }
}

// The sample-count code of the shader flags follows the sample count of the render targets the
// frame pipeline reports, at setup and at every multisampling change; a count the flags cannot
// hold keeps the code it had.
TEST(FullSyncSteps, ShaderFlagsCarryTheRenderTargetsSampleCount) {
    FullSyncRecorder r;
    r.services.samples = 4;
    r.attachServices();
    EXPECT_EQ(r.services.multisamplingUpdates, 1u) << "setup gives the targets their pattern";
    EXPECT_EQ(r.state->renderFlagSampleCount, 2u);
    const struct {
        uint32_t samples;
        uint32_t code;
    } cases[] = {{1, 0}, {2, 1}, {8, 3}, {3, 3}, {4, 2}, {16, 2}};
    for (const auto &c : cases) {
        r.services.samples = c.samples;
        r.state->updateMultisampling();
        EXPECT_EQ(r.state->renderFlagSampleCount, c.code) << c.samples << " samples";
        r.raw(0x300000, texturedFrame());
        const Workload &w = r.handedOver();
        ASSERT_EQ(w.fbPairs[0].projections[0].gameCallCount, 1u);
        EXPECT_EQ(w.fbPairs[0].projections[0].gameCalls[0].shaderDescription.flags >> 30, c.code) << c.samples << " samples";
    }
    EXPECT_EQ(r.services.multisamplingUpdates, 7u);
}

TEST(FullSyncSteps, EvictedTexturesAreForgottenAndUploadedAgain) {
    FullSyncRecorder r;
    r.emulatorConfig.framebufferRenderToRAM = false;
    r.attachServices();
    r.raw(0x300000, texturedFrame());
    const uint64_t key = r.handedOver().drawData.callTiles[0].tmemHash;
    ASSERT_EQ(r.uploads().size(), 1u);
    // Eviction runs on the clock the textures were stamped with: the frame that recorded them.
    EXPECT_EQ(r.services.evictFrame, r.handedOver().sequence);

    r.services.toEvict = {key};
    r.raw(0x300000, texturedFrame());
    EXPECT_EQ(r.state->textureManager.hashes.count(key), 0u);
    r.services.toEvict.clear();
    r.raw(0x300000, texturedFrame());
    EXPECT_EQ(r.uploads().size(), 2u);
}
