// The synthetic game's frame, built by the same code the game runs, recorded through the
// renderer core: the microcode is recognised by the hashes of the game's own microcode words and
// the frame's fill, projection, turning model view and lit textured triangles come out.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "picture_frames.hpp"

using namespace Gleam;

namespace {

constexpr uint32_t Framebuffer = test::PictureFrames::Framebuffer;

struct PictureRecorder : Recorder {
    test::PictureFrames frames{*this};

    PictureRecorder() { playsRenderThread = true; }

    const Workload &frame(uint32_t number) {
        EXPECT_LE(test::PictureFrames::listWords(number), uint32_t(PICTURE_LIST_WORDS));
        return frames.frame(number);
    }
};

// The game call of each triangle command, in order: (projection type, triangle count).
std::vector<std::pair<Projection::Type, uint32_t>> calls(const Workload &w) {
    std::vector<std::pair<Projection::Type, uint32_t>> out;
    for (uint32_t p = 0; p < w.fbPairCount; p++) {
        const FramebufferPair &pair = w.fbPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            for (uint32_t c = 0; c < pair.projections[j].gameCallCount; c++) {
                out.emplace_back(pair.projections[j].type, pair.projections[j].gameCalls[c].callDesc.triangleCount);
            }
        }
    }
    return out;
}

TEST(SyntheticPicture, RecordsTheFrameThroughTheGamesMicrocode) {
    PictureRecorder r;
    const Workload &w = r.frame(0);
    ASSERT_NE(r.interpreter.currentGBI, nullptr);
    EXPECT_EQ(r.interpreter.currentGBI->ucode, GBIUCode::F3DBRASSEL);
    EXPECT_EQ(r.interpreter.gbiManager.recognised, &F3D_BRASSEL);

    ASSERT_EQ(w.fbPairCount, 1u);
    const FramebufferPair &pair = w.fbPairs[0];
    EXPECT_EQ(pair.colorAddress, Framebuffer);
    EXPECT_EQ(pair.colorSiz, 2);
    EXPECT_EQ(pair.colorWidth, 320);
    EXPECT_FALSE(pair.fillRectOnly);
    // The fill, then the quad of the game's four-triangle command and the single triangle (one
    // call: nothing changes between them).
    const auto drawn = calls(w);
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_EQ(drawn.front(), std::make_pair(Projection::Type::Rectangle, 2u));
    uint32_t triangles = 0;
    for (size_t i = 1; i < drawn.size(); i++) {
        EXPECT_EQ(drawn[i].first, Projection::Type::Perspective);
        triangles += drawn[i].second;
    }
    EXPECT_EQ(triangles, 3u);
    EXPECT_EQ(w.drawData.faceIndices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6}));

    // The texture came through TMEM.
    EXPECT_FALSE(w.drawData.loadOperations.empty());

    // The perspective projection: w = -z, the 4:3 aspect in the first column.
    ASSERT_FALSE(w.drawData.projTransforms.empty());
    const float4x4 &proj = w.drawData.projTransforms.back();
    EXPECT_NEAR(proj[0][0], 1.299f, 1e-3f);
    EXPECT_NEAR(proj[1][1], 1.732f, 1e-3f);
    EXPECT_FLOAT_EQ(proj[2][3], -1.0f);
    EXPECT_NEAR(proj[3][2], -20.202f, 1e-3f);
    EXPECT_FLOAT_EQ(proj[3][3], 0.0f);
}

TEST(SyntheticPicture, TheModelTurnsEveryFrame) {
    PictureRecorder r;
    const float step = 2.0f * float(M_PI) / PICTURE_TURN_STEPS;
    for (uint32_t frame : {0u, 1u, 2u, 17u, 40u, 63u, 64u}) {
        const Workload &w = r.frame(frame);
        SCOPED_TRACE(frame);
        ASSERT_FALSE(w.drawData.worldTransforms.empty());
        // The model view is the triangles' world transform: a turn about the vertical axis,
        // 200 units away.
        const float4x4 &view = w.drawData.worldTransforms.back();
        const float angle = step * float(frame % PICTURE_TURN_STEPS);
        EXPECT_NEAR(view[0][0], std::cos(angle), 1e-4f);
        EXPECT_NEAR(view[0][2], -std::sin(angle), 1e-4f);
        EXPECT_NEAR(view[2][0], std::sin(angle), 1e-4f);
        EXPECT_NEAR(view[1][1], 1.0f, 1e-6f);
        EXPECT_NEAR(view[3][2], -200.0f, 1e-4f);
        EXPECT_EQ(w.drawData.faceIndices.size(), 9u);
    }
}

// The triangles are lit: every vertex of the frame's triangles names the warm light facing the
// viewer and the grey ambient after it, and carries the normal (0, 0, 127) in its colour bytes.
TEST(SyntheticPicture, TheTrianglesCarryTheLightAndTheirNormals) {
    PictureRecorder r;
    const Workload &w = r.frame(0);
    const DrawData &d = w.drawData;
    ASSERT_EQ(d.faceIndices.size(), 9u);
    for (uint32_t v : d.faceIndices) {
        SCOPED_TRACE(v);
        ASSERT_LT(v, d.lightCounts.size());
        ASSERT_EQ(d.lightCounts[v], 2u);
        const uint32_t first = d.lightIndices[v];
        ASSERT_LT(first + 1u, d.rspLights.size());
        const interop::RSPLight &light = d.rspLights[first];
        const interop::RSPLight &ambient = d.rspLights[first + 1];
        EXPECT_FLOAT_EQ(light.kc, 0.0f);
        EXPECT_FLOAT_EQ(light.posDir.x, 0.0f);
        EXPECT_FLOAT_EQ(light.posDir.y, 0.0f);
        EXPECT_FLOAT_EQ(light.posDir.z, 127.0f);
        EXPECT_FLOAT_EQ(light.col.x, 1.0f);
        EXPECT_FLOAT_EQ(light.col.y, 0xE0 / 255.0f);
        EXPECT_FLOAT_EQ(light.col.z, 0xC0 / 255.0f);
        EXPECT_FLOAT_EQ(ambient.col.x, 0x40 / 255.0f);
        EXPECT_FLOAT_EQ(ambient.col.y, 0x40 / 255.0f);
        EXPECT_FLOAT_EQ(ambient.col.z, 0x40 / 255.0f);
        EXPECT_EQ(d.colorNormals[4 * v + 0], 0);
        EXPECT_EQ(d.colorNormals[4 * v + 1], 0);
        EXPECT_EQ(d.colorNormals[4 * v + 2], 127);
    }
}

} // namespace

// The program's end-to-end test replaces the picture's texture through a small pack whose
// database names it by its key (tests/program/replacement_pack): the key the texture gets.
TEST(SyntheticPicture, TheReplacementPackNamesThePicturesTexture) {
    PictureRecorder r;
    const Workload &w = r.frame(0);
    ASSERT_EQ(w.drawData.callTiles.size(), 1u);
    std::ifstream stream(std::string(SYNTHETIC_REPLACEMENT_PACK) + "/gleam.json");
    const nlohmann::json pack = nlohmann::json::parse(stream, nullptr, false);
    ASSERT_TRUE(pack.is_object());
    const std::string key = pack["textures"][0]["hashes"]["gleam"].get<std::string>();
    EXPECT_EQ(std::stoull(key, nullptr, 16), w.drawData.callTiles[0].tmemHash) << "the pack's key is out of date";
}
