// The synthetic game's frame (tests/gamecode/synthetic_game/picture.c), built by the code the game
// runs and recorded through a Recorder as the game's graphics task: the game's own microcode is
// placed in guest memory and recognised by its hashes, registered beside the shipped entries for
// as long as the object lives.
#pragma once

#include <cstdint>
#include <vector>

#include <xxhash.h>

#include "gleam_gbi_database.hpp"
#include "picture.h"
#include "recorder_fixture.hpp"

namespace Gleam::test {

struct PictureFrames {
    static constexpr uint32_t Block = 0x200000;
    static constexpr uint32_t BlockAddress = 0x80000000u | Block;
    static constexpr uint32_t Framebuffer = 0x100000;
    static constexpr uint32_t Text = 0x180000, Data = 0x181000;

    Recorder &recorder;

    explicit PictureFrames(Recorder &recorder) : recorder(recorder) {
        for (uint32_t i = 0; i < PICTURE_UCODE_WORDS; i++) {
            recorder.ram.writeWord(Text + 4 * i, picture_ucode_text[i]);
            recorder.ram.writeWord(Data + 4 * i, picture_ucode_data[i]);
        }
        addMicrocodeSegments();
    }
    // Registers the game's microcode by the hashes of its words as guest memory holds them (in
    // host order), until GBIManager::restoreSegmentsForTesting.
    static void addMicrocodeSegments() {
        const uint32_t size = PICTURE_UCODE_WORDS * 4;
        GBIManager::addSegmentForTesting(true, GBISegment{size, XXH3_64bits(picture_ucode_text, size), {&F3D_BRASSEL}});
        GBIManager::addSegmentForTesting(false, GBISegment{size, XXH3_64bits(picture_ucode_data, size), {&F3D_BRASSEL}});
    }
    ~PictureFrames() { GBIManager::restoreSegmentsForTesting(); }
    PictureFrames(const PictureFrames &) = delete;
    PictureFrames &operator=(const PictureFrames &) = delete;

    // Builds and runs frame `number` as a graphics task does, up to its full sync; returns the
    // workload it handed over.
    const Workload &frame(uint32_t number) {
        std::vector<picture_u32> block(PICTURE_BLOCK_SIZE / 4);
        const uint32_t words = picture_build_frame(block.data(), BlockAddress, 0x80000000u | Framebuffer, number, 1);
        (void)words;
        for (uint32_t i = 0; i < block.size(); i++) {
            recorder.ram.writeWord(Block + 4 * i, block[i]);
        }
        recorder.state->rsp->reset();
        recorder.interpreter.loadUCodeGBI(0x80000000u | Text, 0x80000000u | Data, true);
        recorder.interpreter.processDisplayLists(Block, recorder.at(Block));
        return recorder.handedOver();
    }
    // The words of frame `number`'s display list.
    static uint32_t listWords(uint32_t number) {
        std::vector<picture_u32> block(PICTURE_BLOCK_SIZE / 4);
        return picture_build_frame(block.data(), BlockAddress, 0x80000000u | Framebuffer, number, 1);
    }
};

} // namespace Gleam::test
