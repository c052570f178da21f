// The CPU side of a frame's completion: shader descriptions with the blender analysis, the light
// manager, the per-call shading parameters with presets, and the arithmetic of framebuffer
// operations.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <thread>

#include "gleam_call_shading.hpp"
#include "gleam_framebuffer_operations.hpp"
#include "gleam_light_manager.hpp"
#include "gleam_presets.hpp"
#include "recorder_fixture.hpp"

using namespace Gleam;
using namespace cmd;

namespace {

// Keeps a copy of each description passed to submitShader, so a test can tell how many calls asked
// for a shader and with which modes. usesHDR answers true so that the HDR bit can be seen arriving
// in the render parameters.
struct CountingServices : FrameServices {
    std::vector<ShaderDescription> submitted;
    void submitShader(const ShaderDescription &d) override { submitted.push_back(d); }
    bool usesHDR() const override { return true; }
};

// A light record as the RSP keeps it: guest words in host order.
std::array<uint32_t, 4> lightRecord(uint8_t r, uint8_t g, uint8_t b, int8_t x, int8_t y, int8_t z, uint8_t pointByte = 0) {
    // The colour fills the top three bytes of the first two words, and only the first word carries
    // pointByte in its lowest byte. The direction bytes go through uint8_t before widening: a y of
    // -1 must become 0x00FF0000, while a directly widened -1 would shift to 0xFFFF0000 and
    // overwrite x.
    return {(uint32_t(r) << 24) | (uint32_t(g) << 16) | (uint32_t(b) << 8) | pointByte, (uint32_t(r) << 24) | (uint32_t(g) << 16) | (uint32_t(b) << 8),
            (uint32_t(uint8_t(x)) << 24) | (uint32_t(uint8_t(y)) << 16) | (uint32_t(uint8_t(z)) << 8), 0};
}

// Sets only the fields these tests vary; the rest of the tile stays zero from the empty
// initialiser.
interop::RDPTile rdpTile(uint32_t fmt, uint32_t siz, uint32_t cms, uint32_t cmt, uint32_t sampler) {
    interop::RDPTile t = {};
    t.fmt = fmt;
    t.siz = siz;
    t.cms = cms;
    t.cmt = cmt;
    t.nativeSampler = sampler;
    return t;
}

} // namespace

TEST(ShaderDescriptions, BlenderAnalysisByPattern) {
    // Bit 14 of the low other-mode word. The first two rows differ in it as well as in the cycle
    // type, and fill mode shows that the bit alone does not make a call blend.
    constexpr uint32_t ForceBlend = 1u << 14;
    struct Case {
        const char *name;
        uint32_t cycleH;
        uint32_t L;
        bool fast;
        uint32_t approximation;
    };
    // The blender selectors sit in the top half of L, two bits each, first cycle above second: P
    // at 30 and 28, A at 26 and 24, M at 22 and 20, B at 18 and 16. So 0x00500000 puts 1 (memory)
    // into M of both cycles and leaves the other selectors 0. In the last row A is 3 (zero) and B
    // is 0 (one minus A), so the first cycle yields 0 * P + 1 * M, its input colour unchanged.
    const Case cases[] = {
        {"one cycle without FORCE_BL blends nothing", OneCycle, 0x00500000, true, 0},
        {"fill mode blends nothing", Fill, 0xFFFF0000 | ForceBlend, true, 0},
        {"one cycle standard alpha blend over memory", OneCycle, 0x00500000 | ForceBlend, true, 0},
        // P memory, A shade alpha, M blend colour, B "1" input (2): not the standard form.
        {"one cycle non-standard reading memory", OneCycle, (1u << 30) | (2u << 26) | (2u << 22) | (2u << 18) | ForceBlend, false, 0},
        {"two cycles alpha blend against memory in both", TwoCycle, 0x00500000 | ForceBlend, false, 1},
        {"two cycles second only against memory", TwoCycle, (2u << 30) | 0x00500000 | ForceBlend, false, 2},
        {"two cycles passthrough first", TwoCycle, (3u << 26) | ForceBlend, true, 0},
    };
    for (const Case &c : cases) {
        // The mode pair takes the low word first and the high word second, the reverse of the
        // order in Case.
        const BlenderAnalysis a = analyzeBlender({c.L, c.cycleH});
        EXPECT_EQ(a.fastPath, c.fast) << c.name;
        EXPECT_EQ(a.approximation, c.approximation) << c.name;
    }
}

TEST(ShaderDescriptions, TileSlotsUnderTextureLOD) {
    DrawCall call;
    // Bit 16 of the high word turns texture LOD on. The first two blocks below depend on it, and
    // it is cleared again before the one-to-one mapping of tiles to slots is checked.
    call.otherMode = {0, 1u << 16};
    call.tileCount = 2;
    DrawCallTile callTiles[2];
    callTiles[0].valid = callTiles[1].valid = true;
    const ShaderFlagsConfig config;
    // Shifts the field down and masks it to its width: for 2 bits the mask is (1 << 2) - 1 = 3.
    // The width must stay below 32, or the shift of 1u would be undefined.
    auto field = [](uint32_t flags, uint32_t shift, uint32_t bits) { return (flags >> shift) & ((1u << bits) - 1); };

    // Same cms, cmt, fmt and siz: both slots carry tile 0.
    interop::RDPTile same[2] = {rdpTile(0, 2, 2, 1, 5), rdpTile(0, 2, 2, 1, 7)};
    uint32_t flags = computeShaderFlags(call, Projection::Type::Perspective, same, callTiles, config).flags;
    EXPECT_EQ(flags & ShaderFlags::DynamicTiles, 0u);
    EXPECT_EQ(field(flags, ShaderFlags::Cms0Shift, 2), 2u);
    EXPECT_EQ(field(flags, ShaderFlags::Cmt1Shift, 2), 1u);
    EXPECT_EQ(field(flags, ShaderFlags::NativeSampler0Shift, 4), 5u);
    // The second tile has sampler 7, yet slot 1 reports 5. A differing sampler therefore does not
    // make the tiles dynamic, and slot 1 is filled from tile 0 rather than from its own tile.
    EXPECT_EQ(field(flags, ShaderFlags::NativeSampler1Shift, 4), 5u);

    // Different formats: dynamic tiles, empty slots.
    interop::RDPTile different[2] = {rdpTile(0, 2, 2, 1, 5), rdpTile(4, 1, 2, 1, 7)};
    flags = computeShaderFlags(call, Projection::Type::Perspective, different, callTiles, config).flags;
    EXPECT_NE(flags & ShaderFlags::DynamicTiles, 0u);
    // Eighteen bits from bit 9 cover the slots' fields at once, so a value left behind in either
    // slot fails here.
    EXPECT_EQ(field(flags, ShaderFlags::Cms0Shift, 18), 0u) << "bits 9 to 26 stay empty";

    // Without LOD the second slot takes tile 1; one tile fills both.
    call.otherMode = {0, 0};
    // The same two differing tiles as before: with LOD off their formats no longer matter, and
    // slot 1 takes sampler 7 from tile 1.
    flags = computeShaderFlags(call, Projection::Type::Perspective, different, callTiles, config).flags;
    EXPECT_EQ(field(flags, ShaderFlags::NativeSampler1Shift, 4), 7u);
    // tile 1 is still in the array, but the count now excludes it, so slot 1 must fall back to
    // sampler 5 of tile 0.
    call.tileCount = 1;
    flags = computeShaderFlags(call, Projection::Type::Perspective, different, callTiles, config).flags;
    EXPECT_EQ(field(flags, ShaderFlags::NativeSampler1Shift, 4), 5u);

    // An overflowing tile asks for raw TMEM sampling.
    callTiles[0].tmemOverflow = true;
    // The count is still 1, so the overflow of tile 0 is enough to set the flag.
    EXPECT_NE(computeShaderFlags(call, Projection::Type::Perspective, different, callTiles, config).flags & ShaderFlags::RawTMEM, 0u);
}

// Perspective calls scale even in Original mode. For rectangles the result depends on the mode, on
// the texture step and, in Original mode, on the extended flags.
TEST(ShaderDescriptions, UpscaleByMode) {
    using U = UserConfiguration::Upscale2D;
    struct Case {
        Projection::Type type;
        U mode;
        int16_t dsdx;
        uint32_t extended;
        bool upscale;
    };
    // The steps have 10 fractional bits: 0x400 is 1.0, one texel per pixel, and 0x200 is 0.5, a
    // rectangle stretched to twice its texels. ScaledOnly scales the second and leaves the first
    // alone, while Original refuses both unless the extended flags are set.
    const Case cases[] = {
        {Projection::Type::Perspective, U::Original, 0, 0, true},   {Projection::Type::Rectangle, U::Original, 0x400, 0, false},
        {Projection::Type::Rectangle, U::Original, 0x200, 0, false}, {Projection::Type::Rectangle, U::Original, 0x400, 1, true},
        {Projection::Type::Rectangle, U::ScaledOnly, 0x400, 0, false}, {Projection::Type::Rectangle, U::ScaledOnly, 0x200, 0, true},
        {Projection::Type::Rectangle, U::All, 0x400, 0, true},
    };
    for (const Case &c : cases) {
        DrawCall call;
        call.rectDsdx = c.dsdx;
        // Held at 1.0, so that in ScaledOnly mode the horizontal step alone decides.
        call.rectDtdy = 0x400;
        call.extendedRDPFlags = c.extended;
        ShaderFlagsConfig config;
        config.upscale2D = c.mode;
        // These calls have no tiles to describe, so null stands in for both arrays and only the
        // Upscale bit is looked at.
        const uint32_t flags = computeShaderFlags(call, c.type, nullptr, nullptr, config).flags;
        EXPECT_EQ((flags & ShaderFlags::Upscale) != 0, c.upscale) << int(c.type) << " mode " << int(c.mode) << " dsdx " << c.dsdx;
    }
}

// Both rectangles must get render, RDP and extra parameters, because later stages index these per
// call. Only the shader request is left out for fill mode.
TEST(ShaderDescriptions, FillRectangleGetsDescriptionWithoutShaderRequest) {
    Recorder r;
    CountingServices services;
    r.state->ext.frameServices = &services;
    // Rectangle and scissor coordinates are in quarter pixels: 1280 by 960 is the full 320 by 240
    // image, and 400 by 80 is a rectangle of 100 by 20 pixels. The full sync at the end closes the
    // frame, so that handedOver has a workload to return.
    r.raw(0x200000, join({colorImage(0, 2, 320, 0x100000), scissor(0, 0, 1280, 960), otherMode(Fill, 0), fillColor(0xFFFEFFFE), fillRect(0, 0, 400, 80),
                          otherMode(OneCycle, 0x30), fillRect(0, 0, 400, 80), fullSync()}));
    Workload &w = r.handedOver();
    ASSERT_EQ(w.drawData.renderParams.size(), 2u);
    ASSERT_EQ(w.drawData.rdpParams.size(), 2u);
    // Bits 20 and 21 of the high word hold the cycle type, and both set means fill. This ties the
    // first record to the fill rectangle.
    EXPECT_EQ(w.drawData.renderParams[0].omH & 0x300000u, 0x300000u);
    EXPECT_NE(w.drawData.renderParams[0].flags & ShaderFlags::UsesHDR, 0u);
    ASSERT_EQ(services.submitted.size(), 1u) << "only the one-cycle call asks for a shader";
    // 0x30 was given only to the one-cycle mode, so it identifies which of the two calls was
    // submitted.
    EXPECT_EQ(services.submitted[0].omL, 0x30u);
    EXPECT_EQ(w.drawData.extraParams.size(), 2u);
}

// Lights with the same direction share one entry that sums their weights and colours, and the
// entry with the largest weight becomes the sun.
TEST(LightManager, DirectionsWeightedByColour) {
    LightManager m;
    m.addLight(lightRecord(255, 0, 0, 0, 127, 0), false);
    m.addLight(lightRecord(0, 255, 0, 0, 127, 0), false);
    ASSERT_EQ(m.directionals.size(), 1u);
    EXPECT_FLOAT_EQ(m.directionals[0].weightSum, 2.0f);
    EXPECT_FLOAT_EQ(m.directionals[0].colorSum.x, 1.0f);
    EXPECT_FLOAT_EQ(m.directionals[0].colorSum.y, 1.0f);
    // The first argument scales the colour and the second is the distance along the direction. The
    // summed colour (1, 1, 0) over the weight 2 gives (0.5, 0.5, 0), and the direction (0, 1, 0)
    // times 100 puts the sun at y = 100.
    const interop::PointLight sun = m.estimatedSunLight(1.0f, 100.0f);
    EXPECT_FLOAT_EQ(sun.diffuseColor.x, 0.5f);
    EXPECT_FLOAT_EQ(sun.diffuseColor.y, 0.5f);
    EXPECT_FLOAT_EQ(sun.diffuseColor.z, 0.0f);
    EXPECT_FLOAT_EQ(sun.position.y, 100.0f);
    // Compared by bits, so even a rounding difference in the last place fails.
    EXPECT_EQ(std::bit_cast<uint32_t>(sun.attenuationRadius), 0x51BA43B7u);
    EXPECT_FLOAT_EQ(sun.pointRadius, 1.0f);
    EXPECT_EQ(sun.groupBits, 1u);

    // An equal weight later does not replace the first; a point light adds nothing.
    m.addLight(lightRecord(0, 0, 255, 127, 0, 0), false);
    // This second blue light lifts the x direction to weight 2, level with the y direction. With
    // one light it would weigh 1 and the tie would go untested.
    m.addLight(lightRecord(0, 0, 255, 127, 0, 0), false);
    m.addLight(lightRecord(255, 255, 255, 0, 0, 127, 1), true);
    EXPECT_EQ(m.directionals.size(), 2u);
    EXPECT_FLOAT_EQ(m.estimatedSunLight(1.0f, 1.0f).direction.y, 1.0f);
}

TEST(LightManager, BlackLightsGiveTheDefaultSun) {
    LightManager m;
    // Black gives the direction no weight, so no entry can win although a light was added.
    m.addLight(lightRecord(0, 0, 0, 0, 127, 0), false);
    const interop::PointLight sun = m.estimatedSunLight(2.0f, 10.0f);
    EXPECT_FLOAT_EQ(sun.direction.x, 0.5f);
    EXPECT_FLOAT_EQ(sun.direction.y, 1.0f);
    EXPECT_FLOAT_EQ(sun.direction.z, 0.0f);
    EXPECT_FLOAT_EQ(sun.diffuseColor.x, 1.6f);
    EXPECT_FLOAT_EQ(sun.diffuseColor.y, 1.4f);
    EXPECT_FLOAT_EQ(sun.diffuseColor.z, 1.2f);
    EXPECT_FLOAT_EQ(sun.specularColor.x, 0.8f);
    // The default direction (0.5, 1, 0) is returned unnormalised, but the position uses its unit
    // form: the length is sqrt(0.25 + 1), about 1.118, so x is 10 * 0.5 / 1.118, about 4.47.
    EXPECT_NEAR(sun.position.x, 10.0f * 0.5f / std::sqrt(1.25f), 1e-4f);
}

TEST(ShadingParameters, DefaultsByDepthMode) {
    struct Case {
        uint32_t L;
        float bias;
        float selfLight;
        uint32_t mask;
    };
    // 0x0C00 selects the decal depth mode, 0x10 is depth compare and 0x20 depth update. Decal
    // calls get the bias. A call with neither decal mode nor depth use lights itself and takes no
    // light groups, and comparing depth is enough to return to the neutral values.
    const Case cases[] = {
        {0x0C30, 0.02f, 0.0f, 0xFFFFFFFF}, // decal wins over the depth rule
        {0x0C00, 0.02f, 0.0f, 0xFFFFFFFF},
        {0x0000, 0.0f, 1.0f, 0},
        {0x0010, 0.0f, 0.0f, 0xFFFFFFFF},
    };
    for (const Case &c : cases) {
        const interop::ExtraParams p = defaultExtraParams({c.L, 0}, 0.0f);
        EXPECT_FLOAT_EQ(p.depthOrderBias, c.bias) << std::hex << c.L;
        EXPECT_FLOAT_EQ(p.depthDecalBias, c.bias) << std::hex << c.L;
        EXPECT_FLOAT_EQ(p.selfLight.y, c.selfLight) << std::hex << c.L;
        EXPECT_EQ(p.lightGroupMaskBits, c.mask) << std::hex << c.L;
        EXPECT_FLOAT_EQ(p.specularExponent, 5.0f);
        EXPECT_FLOAT_EQ(p.uvDetailScale, 1.0f);
    }
}

// Draw call presets name materials, and materials may name a light preset. All of these are
// resolved at full sync, so the libraries must be filled before the commands run.
TEST(ShadingParameters, MaterialsAndLightsAtFullSync) {
    Recorder r;
    State &s = *r.state;
    PresetMaterial first;
    first.extraParams.specularExponent = 9.0f;
    first.extraParams.roughnessFactor = 0.25f;
    // enabledAttributes decides which fields a material writes. The second material enables only
    // the exponent, so it replaces 9 with 12 while the roughness of 0.25 survives from the first.
    first.extraParams.enabledAttributes = ExtraParamsBits::SpecularExponent | ExtraParamsBits::RoughnessFactor;
    PresetMaterial second;
    second.extraParams.specularExponent = 12.0f;
    second.extraParams.enabledAttributes = ExtraParamsBits::SpecularExponent;
    second.interpolationEnabled = false;
    second.lightPresetName = "lamp";
    s.materialLibrary.presetMap["first"] = first;
    s.materialLibrary.presetMap["second"] = second;
    PresetDrawCall a;
    a.materialPresetName = "first";
    PresetDrawCall b;
    b.materialPresetName = "second";
    // Names a material that is not in the library. The lookup has to pass over it without
    // disturbing what the other presets set.
    PresetDrawCall missing;
    missing.materialPresetName = "nowhere";
    s.drawCallLibrary.presetMap["a"] = a;
    s.drawCallLibrary.presetMap["b"] = b;
    s.drawCallLibrary.presetMap["c"] = missing;
    PresetLights lamp;
    lamp.enabled = false; // a disabled preset still lends its lights to materials
    lamp.lights["on"].pointLight.attenuationRadius = 10.0f;
    lamp.lights["on"].pointLight.position = {1.0f, 2.0f, 3.0f};
    // The preset's own switch and the switch of each light act separately: this light stays out
    // even when a material asks for the preset.
    lamp.lights["off"].enabled = false;
    s.lightsLibrary.presetMap["lamp"] = lamp;

    r.raw(0x200000, join({colorImage(0, 2, 320, 0x100000), scissor(0, 0, 1280, 960), otherMode(OneCycle, 0x0C00), fillRect(0, 0, 400, 80), fullSync()}));
    Workload &w = r.handedOver();
    ASSERT_EQ(w.drawData.extraParams.size(), 1u);
    const interop::ExtraParams &p = w.drawData.extraParams[0];
    EXPECT_FLOAT_EQ(p.specularExponent, 12.0f) << "the later material wins";
    EXPECT_FLOAT_EQ(p.roughnessFactor, 0.25f);
    // 0.02 is the decal default from the mode 0x0C00. Neither material enables this field, so the
    // default must come through the merge untouched.
    EXPECT_FLOAT_EQ(p.depthDecalBias, 0.02f);
    EXPECT_FALSE(w.fbPairs[0].projections[0].gameCalls[0].interpolationEnabled);
    ASSERT_EQ(w.pointLights.size(), 1u) << "one enabled light of the named preset, none of the disabled preset itself";
    EXPECT_FLOAT_EQ(w.pointLights[0].position.z, 3.0f);
}

// In developer mode the developer window looks at the frame at its full sync: by then the frame's
// per-call records hold what the materials set, and say which fields they set.
TEST(ShadingParameters, TheDeveloperWindowSeesTheFramesFilledRecords) {
    Recorder r;
    State &s = *r.state;
    r.userConfig.developerMode = true;
    PresetMaterial shiny;
    shiny.extraParams.specularExponent = 9.0f;
    shiny.extraParams.roughnessFactor = 0.25f;
    shiny.extraParams.enabledAttributes = ExtraParamsBits::SpecularExponent | ExtraParamsBits::RoughnessFactor;
    s.materialLibrary.presetMap["shiny"] = shiny;
    PresetDrawCall call;
    call.materialPresetName = "shiny";
    s.drawCallLibrary.presetMap["call"] = call;
    std::vector<interop::ExtraParams> seen;
    int inspections = 0;
    // Runs inside the processing of the full sync. Assigning the vector copies the records at that
    // moment, so nothing done to the workload afterwards can make the checks on them pass.
    s.ext.inspect = [&](State &inspected) {
        inspections++;
        seen = r.queue->workloads[inspected.lastWorkloadCursor].drawData.extraParams;
    };

    r.raw(0x200000, join({colorImage(0, 2, 320, 0x100000), scissor(0, 0, 1280, 960), otherMode(OneCycle, 0x0C00), fillRect(0, 0, 400, 80), fullSync()}));
    ASSERT_EQ(inspections, 1);
    ASSERT_EQ(seen.size(), 1u) << "the records of the frame inspected";
    EXPECT_FLOAT_EQ(seen[0].specularExponent, 9.0f);
    EXPECT_FLOAT_EQ(seen[0].roughnessFactor, 0.25f);
    EXPECT_EQ(seen[0].enabledAttributes, uint32_t(ExtraParamsBits::SpecularExponent | ExtraParamsBits::RoughnessFactor));
    // The handed-over workload must carry the same field mask as the inspected one.
    EXPECT_EQ(r.handedOver().drawData.extraParams[0].enabledAttributes, seen[0].enabledAttributes);
}

TEST(Presets, KeySkipsTileCopiesAndEmptyHashes) {
    DrawData data;
    // tile 0 keeps an empty hash and lies before the call's range, so reading from the start of
    // the array instead of tileIndex would shift the key and fail.
    data.callTiles.resize(4);
    data.callTiles[1].tmemHash = 0x1111;
    data.callTiles[2].tmemHash = 0x2222;
    data.callTiles[2].tileCopyUsed = true;
    data.callTiles[3].tmemHash = 0x3333;
    DrawCall call;
    call.tileIndex = 1;
    call.tileCount = 3;
    call.colorCombiner = {0xAA, 0xBB};
    call.otherMode = {0xCC, 0xDD};
    call.geometryMode = 0xEE;
    // Slot i of the key stands for tile tileIndex + i, here tiles 1, 2 and 3. The tile copy leaves
    // its slot 0 instead of moving the next hash up, so each hash keeps its position.
    const DrawCallKey key = DrawCallKey::fromDrawCall(call, data, nullptr);
    EXPECT_EQ(key.tmemHashes[0], 0x1111u);
    EXPECT_EQ(key.tmemHashes[1], 0u);
    EXPECT_EQ(key.tmemHashes[2], 0x3333u);
    EXPECT_EQ(key.combineH, 0xBBu);
    EXPECT_EQ(key.otherModeL, 0xCCu);
    EXPECT_EQ(key.geometryMode, 0xEEu);

    // A call whose tiles run past the array keeps the slots it cannot read empty.
    call.tileIndex = 3;
    // Slot 0 reads tile 3, the last of four; slots 1 and 2 would need tiles 4 and 5.
    EXPECT_EQ(DrawCallKey::fromDrawCall(call, data, nullptr).tmemHashes[1], 0u);
}

TEST(FramebufferOperations, ReinterpretationParameters) {
    struct Case {
        int16_t dsdx;
        uint16_t uls;
        uint8_t copySiz;
        uint8_t tileSiz;
        uint32_t sMask0;
        uint32_t sOffset0;
    };
    // With 10 fractional bits 0x1000 is a step of 4.0, and the first row answers with a mask that
    // clears the low two bits (7 becomes 4) and an offset of 2. The rows after it spoil one
    // condition each and get the neutral mask and offset: a step of 4.5, a start of 41, a step of
    // 3.0, the two sizes swapped, and a negative step.
    const Case cases[] = {
        {0x1000, 40, 2, 1, 0xFFFFFFFC, 2}, {0x1200, 40, 2, 1, 0xFFFFFFFF, 0}, {0x1000, 41, 2, 1, 0xFFFFFFFF, 0},
        {0x0C00, 40, 2, 1, 0xFFFFFFFF, 0}, {0x1000, 40, 1, 2, 0xFFFFFFFF, 0}, {-0x1000, 40, 2, 1, 0xFFFFFFFF, 0},
    };
    for (const Case &c : cases) {
        const ReinterpretParams p = computeReinterpretParams(c.copySiz, c.tileSiz, c.dsdx, c.uls, false);
        EXPECT_EQ(p.sMask[0], c.sMask0) << std::hex << c.dsdx << " " << std::dec << c.uls;
        EXPECT_EQ(p.sMask[1], 0xFFFFFFFFu);
        EXPECT_EQ(p.sOffset[0], c.sOffset0) << std::hex << c.dsdx << " " << std::dec << c.uls;
        EXPECT_EQ(p.sOffset[1], 0u);
        EXPECT_TRUE(p.scaleS);
    }
    EXPECT_TRUE(computeReinterpretParams(2, 1, 0x1000, 40, true).scaleS);
    // With the last argument true scaleS depends on the start: 40 keeps it and 4 clears it. With
    // false it holds for every row above.
    EXPECT_FALSE(computeReinterpretParams(2, 1, 0x1000, 4, true).scaleS);
}

TEST(FramebufferOperations, TileCopyAndReinterpretSizes) {
    // The arguments are left, top, right and bottom, then the scale: (10 - 0) * 2 = 20 wide and (8
    // - 0) * 2 = 16 high.
    TileCopyGeometry g = scaleTileCopy(0, 0, 10, 8, {2.0f, 2.0f});
    EXPECT_EQ(g.width, 20u);
    EXPECT_EQ(g.height, 16u);
    EXPECT_EQ(tileCopyTextureSize(g.width), 32u);
    // A height of 16 also gives 32, so a size that is already a power of two is not returned as it
    // stands.
    EXPECT_EQ(tileCopyTextureSize(g.height), 32u);
    // The size comes from the unscaled extent, (13 - 3) * 2.5 = 25 and (13 - 5) * 2.5 = 20, while
    // the corner is rounded by itself: 7.5 to 8 and 12.5 to 13.
    g = scaleTileCopy(3, 5, 13, 13, {2.5f, 2.5f});
    EXPECT_EQ(g.width, 25u);
    EXPECT_EQ(g.height, 20u);
    EXPECT_EQ(g.left, 8u) << "7.5 rounds away from zero";
    EXPECT_EQ(g.top, 13u);
    // An empty width and a reversed height both come out as 1, so no texture is ever asked for
    // with a zero or negative size.
    g = scaleTileCopy(5, 5, 5, 2, {1.0f, 1.0f});
    EXPECT_EQ(g.width, 1u);
    EXPECT_EQ(g.height, 1u);
    // 100000 * 4 is far beyond what a texture can hold, so the width stops at the limit.
    g = scaleTileCopy(0, 0, 100000, 100000, {4.0f, 4.0f});
    EXPECT_EQ(g.width, MaxTextureDimension);

    // Each size code doubles the bits per texel, from 4 at code 0 to 32 at code 3. The bytes of a
    // row stay the same: 40 texels of 16 bits are 80 of 8 bits, or 20 of 32 bits in the next case,
    // and texelScale is old width over new.
    ReinterpretGeometry r = reinterpretGeometry(40, 8, 2, 1);
    EXPECT_EQ(r.width, 80u);
    EXPECT_FLOAT_EQ(r.texelScale, 0.5f);
    r = reinterpretGeometry(40, 8, 2, 3);
    EXPECT_EQ(r.width, 20u);
    EXPECT_FLOAT_EQ(r.texelScale, 2.0f);
    // One 4-bit texel is an eighth of a 32-bit one and the height is 0; both sizes are raised to
    // 1.
    r = reinterpretGeometry(1, 0, 0, 3);
    EXPECT_EQ(r.width, 1u);
    EXPECT_EQ(r.height, 1u);
}

namespace {

// A recorder with a present ring whose present thread frees every slot at once.
struct ScreenRecorder : Recorder {
    PresentQueue presents;
    uint32_t published = 0;

    ScreenRecorder() { state->ext.presentQueue = &presents; }

    // Whether the update published a present.
    bool update(const VI &vi, bool early = false) {
        // A publish is recognised by the write cursor moving, so the cursor has to be read before
        // updateScreen runs.
        const int32_t before = presents.writeCursor;
        state->updateScreen(vi, early);
        if (presents.writeCursor == before) {
            return false;
        }
        // Takes the part of the present thread by releasing the slot just written. Without it
        // repeated updates would fill the ring.
        presents.threadAdvanceBarrier();
        published++;
        return true;
    }
    // The write cursor points at the slot to be written next, so the newest present lies one
    // before it.
    const Present &last() const { return presents.presents[presents.previousWriteCursor()]; }
};

// A 16-bit 320 x 240 image at the address.
VI viShowing(uint32_t address) {
    VI vi;
    vi.STATUS = 2;
    vi.WIDTH = 320;
    // The origin lies one line of 320 * 2 = 640 bytes past the start of the image; the start
    // itself has to be worked back from it.
    vi.ORIGIN = address + 640;
    // The horizontal range runs from 0x6C = 108 to 0x2EC = 748, 640 screen pixels. X_SCALE of
    // 0x200 is a step of 0.5, which gives the 320 pixels of the image.
    vi.H_START = 0x006C02EC;
    vi.V_START = 0x002501FF;
    vi.X_SCALE = 0x200;
    vi.Y_SCALE = 0x400;
    return vi;
}

} // namespace

TEST(ScreenUpdate, PublishesWhenTheShownImageChanges) {
    ScreenRecorder r;
    const VI vi = viShowing(0x100000);
    ASSERT_EQ(vi.fbSize().width, 320u);
    ASSERT_EQ(vi.fbSize().height, 240u);
    // An odd multiplier modulo 2^32 gives each word a different value, so a copy taken from the
    // wrong offset or with the wrong line width fails the memcmp.
    for (uint32_t i = 0; i < 320 * 240 * 2; i += 4) {
        r.ram.writeWord(0x100000 + i, i * 2654435761u);
    }
    ASSERT_TRUE(r.update(vi));
    ASSERT_EQ(r.last().ramCopy.size(), 320u * 240u * 2u);
    EXPECT_EQ(std::memcmp(r.last().ramCopy.data(), r.ram.data() + 0x100000, r.last().ramCopy.size()), 0);
    EXPECT_EQ(r.last().presentId, r.state->presentCounter);

    EXPECT_FALSE(r.update(vi)) << "same VI, same RAM";
    EXPECT_FALSE(r.update(vi));
    EXPECT_EQ(r.state->viUnchangedCount, 2u);

    // One byte inside the image changes while the VI registers stay equal, so only the comparison
    // of the memory contents can cause this publish.
    r.ram.data()[0x100000 + 1234] ^= 0xFF;
    EXPECT_TRUE(r.update(vi));
    EXPECT_EQ(r.state->viHistory.factors[r.state->viHistory.factorIndex], 3u) << "the unchanged count, this update included, becomes a factor";
    EXPECT_EQ(r.state->viUnchangedCount, 0u);
    EXPECT_EQ(r.last().ramCopy[1234], r.ram.data()[0x100000 + 1234]);

    // An 8-bit image is never copied; an invisible VI publishes only when its registers change.
    VI small = vi;
    small.STATUS = 1;
    EXPECT_TRUE(r.update(small));
    EXPECT_TRUE(r.last().ramCopy.empty());
    EXPECT_FALSE(r.update(small));
}

namespace {

// Frame services that note the framebuffer work asked of them.
struct NotingServices : FrameServices {
    // Names in the order of arrival, because the test checks that the operations run between begin
    // and end and not only that they happen.
    std::vector<std::string> calls;
    size_t operationCount = 0;
    void submitShader(const ShaderDescription &) override {}
    bool usesHDR() const override { return false; }
    bool beginFramebufferWork() override {
        calls.push_back("begin");
        return true;
    }
    void endFramebufferWork() override { calls.push_back("end"); }
    void performFramebufferOperations(State &, const FramebufferChangePool &, const std::vector<FramebufferOperation> &operations) override {
        calls.push_back("perform");
        operationCount = operations.size();
    }
};

} // namespace

// The shown framebuffer overwritten by the CPU: its upload and the operations that write the
// changes into this side's render targets run in one execution of the framebuffer worker, and
// the present carries the same operations for the present thread.
TEST(ScreenUpdate, ACPUOverwrittenFramebufferIsUploadedAndItsOperationsPerformed) {
    ScreenRecorder r;
    r.raw(0x200000, join({colorImage(0, 2, 320, 0x100000), scissor(0, 0, 1280, 960), otherMode(Fill, 0), fillColor(0xFFFEFFFE), fillRect(0, 0, 1276, 956),
                          fullSync()}));
    NotingServices services;
    // Attached after the fill has been processed, so that the log starts with the screen updates.
    r.state->ext.frameServices = &services;
    const VI vi = viShowing(0x100000);
    // Guest memory never received the fill (not rendered to RAM): the first update uploads it as
    // the CPU's, the second finds it unchanged.
    r.update(vi);
    services.calls.clear();
    r.update(vi);
    EXPECT_TRUE(services.calls.empty());
    // 640 * 10 is the start of the eleventh line, so this rewrites its first 32 pixels with values
    // that differ from the image seen before.
    for (uint32_t i = 0; i < 64; i++) r.ram.writeByte(0x100000 + 640 * 10 + i, uint8_t(i));
    ASSERT_TRUE(r.update(vi));
    EXPECT_EQ(services.calls, (std::vector<std::string>{"begin", "perform", "end"}));
    EXPECT_GT(services.operationCount, 0u);
    EXPECT_EQ(r.last().fbOperations.size(), services.operationCount);
    // services is declared after r and so is destroyed first; the pointer is taken back before
    // that.
    r.state->ext.frameServices = nullptr;
}

TEST(ScreenUpdate, ImagePastGuestMemoryIsClipped) {
    ScreenRecorder r;
    // Leaves 1000 bytes of guest memory for an image of 153600.
    const uint32_t address = Gleam::RDRAMSize - 1000;
    ASSERT_TRUE(r.update(viShowing(address)));
    // The guest block ends inside the image: only what lies inside it is copied.
    EXPECT_LE(r.last().ramCopy.size(), size_t(Gleam::RDRAMSize) - address);
}

// While paused, the developer window marks calls of the last workload (their highlight colours):
// it looks at that workload only once the render thread has drawn it and let it go.
TEST(ScreenUpdate, APausedFrameIsInspectedOnlyOnceTheRenderThreadIsDoneWithIt) {
    ScreenRecorder r;
    State &s = *r.state;
    r.userConfig.developerMode = true;
    s.debuggerInspector.paused = true;
    s.workloadCounter = 5;
    r.queue->start();
    // The render thread stands at 4 while the last workload is 5, so that workload still counts as
    // being drawn when the update begins.
    r.queue->threadAdvanceWorkloadId(4);
    bool drawnWhenInspected = false;
    s.ext.inspect = [&](State &) {
        // threadWorkloadId is advanced from the other thread, so it is read under its mutex.
        std::lock_guard lock(r.queue->workloadIdMutex);
        drawnWhenInspected = r.queue->threadWorkloadId >= 5;
    };
    std::thread renderThread([&] {
        // The delay gives an update that does not wait time to inspect first, which would record
        // false.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        r.queue->threadAdvanceWorkloadId(5);
    });
    r.update(viShowing(0x100000));
    // Joined before the queue stops, so the advance to 5 has finished by then.
    renderThread.join();
    r.queue->stop();
    EXPECT_TRUE(drawnWhenInspected);
    EXPECT_EQ(s.workloadCounter, 6u) << "the paused frame is handed over again";
}

TEST(ScreenUpdate, PresentEarlyAndTheGameRate) {
    ScreenRecorder r;
    r.enhancementConfig.presentationMode = EnhancementConfiguration::PresentationMode::PresentEarly;
    const VI a = viShowing(0x100000);
    // The second buffer of the swap. The sequence ends on it, so it is the shown image when the
    // pair at 0x140000 is drawn.
    const VI b = viShowing(0x140000);
    // Each image stays two swaps: three factors of 2.
    for (const VI *vi : {&a, &a, &b, &b, &a, &a, &b}) {
        EXPECT_FALSE(r.update(*vi)) << "early mode publishes from full sync only";
    }
    // An image held for two updates at 60 per second makes a rate of 60 / 2 = 30.
    EXPECT_EQ(r.state->viHistory.logicalRateFromFactors(), 30u);
    // More than a single clear: the pair is worth presenting.
    r.raw(0x200000, join({colorImage(0, 2, 320, 0x140000), scissor(0, 0, 1280, 960), otherMode(Fill, 0), fillRect(0, 0, 1276, 956), fillColor(0xFFFEFFFE),
                          fillRect(0, 0, 400, 400), fullSync()}));
    EXPECT_EQ(r.handedOver().gameRate, 30u);
    // published counts only what update itself put out, so the single entry in the ring must come
    // from the full sync.
    EXPECT_EQ(r.published, 0u);
    EXPECT_EQ(r.presents.writeCursor, 1) << "the pair drawing the shown image presents early";
    EXPECT_EQ(r.last().vi.ORIGIN, b.ORIGIN);
}

TEST(FullSync, TileChecksKeepOnlyCopiesLargeEnough) {
    Recorder r;
    r.userConfig.developerMode = true;
    Workload &w = r.current();
    // Tile corners are in quarter texels and inclusive: an lrs of 60 is column 15, which with a
    // left edge of 0 makes 16 columns. A 16-bit row of 16 texels takes 32 bytes, the 4 words of 8
    // bytes set as line.
    auto clampedTile = [](uint16_t lrs, uint16_t lrt) {
        DrawCallTile t;
        t.valid = true;
        t.loadTile.cms = 2;
        t.loadTile.cmt = 2;
        t.loadTile.lrs = lrs;
        t.loadTile.lrt = lrt;
        t.loadTile.line = 4;
        t.loadTile.siz = 2;
        return t;
    };
    // 16 x 16 texels sampled: a 16 x 16 copy is enough, an 8 x 16 one is not.
    DrawCallTile enough = clampedTile(60, 60);
    enough.tileCopyUsed = true;
    // Set beforehand, so the check has to clear it for a tile whose copy is kept.
    enough.tmemOverflow = true;
    enough.copyWidth = 16;
    enough.copyHeight = 16;
    DrawCallTile tooSmall = enough;
    tooSmall.copyWidth = 8;
    tooSmall.tmemOverflow = false;
    // A huge clamp extent that the sampled texels bound again.
    DrawCallTile huge = clampedTile(60, 60);
    huge.tmemOverflow = true;
    huge.sampleWidth = 5000;
    huge.sampleHeight = 5000;
    // The sampled area spans 7 by 7 from the tile's origin, so both sizes must drop from 5000 to
    // 7, and with them the overflow goes away.
    huge.sampledRect = FixedRect(0, 0, 7, 7);
    // Clamped with its right edge left of its left one.
    DrawCallTile reversed = clampedTile(0, 60);
    reversed.loadTile.uls = 40;
    // A huge extent whose sampled texels lie left of the tile's first column: it still samples
    // that column (no texture of width 0).
    DrawCallTile leftOfTile = huge;
    leftOfTile.loadTile.uls = 400;
    // Columns 100 to 115, still 16 wide, while the sampled area ends at 7. The width is therefore
    // held at 1, and the height, whose range is unchanged, still comes out as 7.
    leftOfTile.loadTile.lrs = 460;
    // The order matters: the warning names a tile by its index here, and the reversed tile is
    // number 3.
    w.drawData.callTiles = {enough, tooSmall, huge, reversed, leftOfTile};

    // Works on the workload's tiles in place, so the results are read from the same array.
    r.state->checkCallTiles(w);
    const std::vector<DrawCallTile> &t = w.drawData.callTiles;
    EXPECT_TRUE(t[0].tileCopyUsed);
    EXPECT_FALSE(t[0].tmemOverflow);
    EXPECT_FALSE(t[1].tileCopyUsed);
    EXPECT_EQ(t[2].sampleWidth, 7u);
    EXPECT_EQ(t[2].sampleHeight, 7u);
    EXPECT_FALSE(t[2].tmemOverflow);
    EXPECT_EQ(t[4].sampleWidth, 1u);
    EXPECT_EQ(t[4].sampleHeight, 7u);
    ASSERT_EQ(w.commandWarnings.size(), 1u);
    EXPECT_EQ(w.commandWarnings[0].textureTile.index, 3u);
    EXPECT_NE(w.commandWarnings[0].message.find("horizontal clamp"), std::string::npos);
}
