// Fuzz entry: any bytes as a recorded frame whose counts and indices disagree with its arrays in
// every way a game's display lists could make them: calls past their projections' live counts,
// face, vertex, load, tile, matrix and group indices past their arrays, unknown projection types
// and warning kinds, stale popup entries. The debugger colours and counts it, picks calls under a
// point, follows every warning and draws its whole panel (every header and node open) in a
// headless ImGui frame. No input may crash or reach undefined behaviour.
#include <cstdint>
#include <cstring>
#include <memory>

#include <imgui.h>
#include <imgui_internal.h>

#include "fuzz_check.hpp"
#include "gleam_debugger_views.hpp"
#include "gleam_framebuffer_manager.hpp"
#include "gleam_presets.hpp"
#include "gleam_texture_cache.hpp"
#include "gleam_vi.hpp"
#include "gleam_workload.hpp"
#include "texture_cache_double.hpp"

using namespace Gleam;

namespace {

// Turns one fuzz input into a recorded frame and runs the debugger's helpers and panel on it,
// checking a few invariants on the way. This reader deals out the bytes in order; fillWorkload
// spends them first, and what remains chooses the selection, the picked point and the video
// registers. Once the bytes run out each read gives zero, so an input of any length makes a
// complete and repeatable run. The host with its texture cache and ImGui context outlives the
// single input, while the debugger is made anew for each.
struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;

    // A read that does not fit returns zero and also skips the remaining bytes: with 2 bytes left,
    // a uint32_t gives 0 and later one-byte reads give 0 as well. Copying with memcpy avoids
    // unaligned access.
    template <typename T> T get() {
        T value{};
        if (at + sizeof(T) <= size) {
            std::memcpy(&value, data + at, sizeof(T));
            at += sizeof(T);
        } else {
            at = size;
        }
        return value;
    }
    // Gives 0 to limit - 1 from one byte, so 200 with a limit of 14 gives 4. The limit must not be
    // 0, and one above 256 would never be reached.
    uint32_t below(uint32_t limit) { return get<uint8_t>() % limit; }
};

// Member order matters: the workers and the cache take pointers to the device, the workers and the
// library, so those are built before them and destroyed after them.
struct Host {
    test::CacheDoubleDevice device;
    ShaderLibrary library{false, false};
    RenderWorker direct{&device, "Texture Direct", RenderCommandListType::DIRECT};
    RenderWorker copy{&device, "Texture Copy", RenderCommandListType::COPY};
    TextureCache cache{&direct, &copy, 1, &library, true};
    FramebufferManager framebufferManager;
    ImGuiContext *context = nullptr;

    Host() {
        context = ImGui::CreateContext();
        ImGui::SetCurrentContext(context);
        ImGuiIO &io = ImGui::GetIO();
        // Without a file name ImGui neither loads nor saves window settings, so nothing carries
        // over from one run of the program to the next.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1600.0f, 4000.0f);
        unsigned char *pixels = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels builds the font atlas, which NewFrame needs when no rendering
        // back-end does it; the pixels themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        // ImGui's automatic opening during logging leaves collapsing headers out, so they need
        // this switch of their own.
        debuggerTestHooks().openHeaders = true;
    }
};

// The order of the reads is the input format: adding, removing or moving one changes what existing
// corpus inputs mean from that point on. Array sizes are drawn independently of each other, so
// arrays that normally run in parallel can differ in length.
void fillWorkload(Reader &r, Workload &w) {
    w.reset();
    DrawData &d = w.drawData;
    // Takes one byte for the length and then four for each value. Any bit pattern is accepted, so
    // NaN and infinity occur as well.
    auto floats = [&](std::vector<float> &v, uint32_t limit) {
        v.resize(r.below(limit));
        for (float &f : v) f = r.get<float>();
    };
    auto vec4s = [&](std::vector<float4> &v, uint32_t limit) {
        v.resize(r.below(limit));
        for (float4 &f : v) f = float4(r.get<float>(), r.get<float>(), r.get<float>(), r.get<float>());
    };
    d.positions.resize(r.below(40));
    d.texcoords.resize(r.below(28));
    d.colorNormals.resize(r.below(56));
    d.viewProjIndices.resize(r.below(14));
    d.worldIndices.resize(r.below(14));
    d.fogIndices.resize(r.below(14));
    d.lightIndices.resize(r.below(14));
    d.lightCounts.resize(r.below(14));
    d.lookAtIndices.resize(r.below(14));
    vec4s(d.transformedPositions, 14);
    vec4s(d.screenPositions, 14);
    d.faceIndices.resize(r.below(24));
    // Indices reach 19 while the per-vertex index arrays hold at most 13 entries, so a face can
    // name a vertex that has no matrix index.
    for (uint32_t &f : d.faceIndices) f = r.below(20);
    floats(d.triPositions, 48);
    floats(d.triTexcoords, 24);
    floats(d.triColors, 48);
    d.transformGroups.resize(r.below(4));
    for (TransformGroup &g : d.transformGroups) g.matrixId = r.get<uint32_t>();
    d.worldTransformGroupIndices.resize(r.below(6));
    // Values run to 7 although there are at most 3 groups.
    for (uint32_t &g : d.worldTransformGroupIndices) g = r.below(8);
    d.worldTransforms.resize(r.below(6));
    d.worldTransformSegmentedAddresses.resize(r.below(6));
    d.worldTransformPhysicalAddresses.resize(r.below(6));
    d.viewTransforms.resize(r.below(4));
    d.projTransforms.resize(r.below(4));
    // The fixed -1 takes w from the negated z, as in a perspective matrix, while the scale and
    // depth terms may be anything.
    for (float4x4 &m : d.projTransforms) m[0][0] = r.get<float>(), m[2][2] = r.get<float>(), m[3][2] = r.get<float>(), m[2][3] = -1.0f;
    d.viewProjTransforms.resize(r.below(4));
    d.rspViewports.resize(r.below(4));
    for (interop::RSPViewport &v : d.rspViewports) v.scale.x = r.get<float>(), v.translate.y = r.get<float>();
    d.rspLights.resize(r.below(3));
    for (interop::RSPLight &l : d.rspLights) l.kc = r.get<float>(), l.kq = r.get<float>();
    d.rspFogs.resize(r.below(2));
    d.modifyPositions.resize(r.below(5));
    for (uint32_t &m : d.modifyPositions) m = r.get<uint32_t>();
    d.callTiles.resize(r.below(6));
    for (DrawCallTile &t : d.callTiles) {
        // With four possible hashes, several tiles often share one.
        t.tmemHash = r.below(4);
        t.tileCopyUsed = r.below(2) != 0;
        t.loadTile.fmt = r.get<uint8_t>();
        t.loadTile.cms = r.get<uint8_t>();
        t.sampledRect = FixedRect(r.get<int8_t>(), r.get<int8_t>(), r.get<int8_t>(), r.get<int8_t>());
    }
    d.rdpTiles.resize(r.below(6));
    for (interop::RDPTile &t : d.rdpTiles) t.nativeSampler = r.below(3);
    d.loadOperations.resize(r.below(4));
    for (LoadOperation &op : d.loadOperations) {
        op.type = LoadOperation::Type(r.below(5));
        op.texture.siz = r.get<uint8_t>();
    }

    w.fbPairs.resize(r.below(3));
    for (FramebufferPair &pair : w.fbPairs) {
        pair.flushReason = FramebufferPair::FlushReason(r.below(8));
        pair.colorSiz = r.get<uint8_t>();
        pair.startOperations.resize(r.below(3));
        for (FramebufferOperation &op : pair.startOperations) op.type = FramebufferOperation::Type(r.below(5));
        pair.projections.resize(r.below(3));
        for (Projection &projection : pair.projections) {
            projection.type = Projection::Type(r.below(6));
            projection.transformIndex = r.below(6);
            projection.gameCalls.resize(r.below(4));
            for (GameCall &call : projection.gameCalls) {
                DrawCall &c = call.callDesc;
                // A start of 29 with 3 triangles asks for face indices 29 to 37, while the array
                // holds at most 23.
                c.triangleCount = r.below(4);
                call.faceIndexStart = r.below(30);
                call.rawVertexStart = r.below(20);
                // The two ends are drawn separately, so the minimum can lie above the maximum.
                c.minWorldMatrix = r.get<uint16_t>();
                c.maxWorldMatrix = r.get<uint16_t>();
                // Start and count both reach 7, so a range can begin or end beyond the 5 tiles
                // there can be.
                c.tileIndex = r.below(8);
                c.tileCount = r.below(8);
                c.loadIndex = r.below(8);
                c.loadCount = r.below(8);
                c.rect = FixedRect(r.get<int16_t>(), r.get<int16_t>(), r.get<int16_t>(), r.get<int16_t>());
                c.otherMode.L = r.get<uint32_t>();
                c.otherMode.H = r.get<uint32_t>();
                c.drawStatus = r.get<uint32_t>();
                c.geometryMode = r.get<uint32_t>();
            }
            // The live count is independent of the array: 3 calls with a count of 1 leave two
            // stale ones behind it, and a count of 4 exceeds the array. The projection and pair
            // counts below work the same way.
            projection.gameCallCount = r.below(5);
        }
        pair.projectionCount = r.below(4);
    }
    w.fbPairCount = r.below(4);
    w.gameCallCount = r.below(12);

    w.commandWarnings.resize(r.below(4));
    for (CommandWarning &warning : w.commandWarnings) {
        warning.indexType = CommandWarning::IndexType(r.below(4));
        warning.message = "warning";
        // Each part can exceed the largest frame made here, which has 2 pairs, 2 projections in a
        // pair and 3 calls in a projection.
        warning.gameCall = {r.below(4), r.below(4), r.below(5)};
    }
    w.s2dCommands.resize(r.below(3));
    for (SpriteCommand &command : w.s2dCommands) command = {r.below(4), r.below(4), r.below(5), r.below(6), r.below(4)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Built on the first input and kept, which saves creating the cache and the font atlas for
    // each one.
    static Host host;
    static Workload workload;
    Reader r{data, size};
    fillWorkload(r, workload);

    DebuggerInspector debugger;
    // Starts from -1, one below the first index, up to 3, which is more than the pairs a frame can
    // have.
    debugger.renderer.framebufferIndex = int32_t(r.below(5)) - 1;
    debugger.renderer.drawCallIndex = int32_t(r.below(14)) - 1;
    if (r.below(2) != 0) debugger.popupHoveredCall = DebuggerInspector::CallIndices{r.below(4), r.below(4), r.below(5)};
    // Runs the colouring plainly, then by native sampler, then by transform group, since each mode
    // looks up different arrays.
    for (uint32_t mode = 0; mode < 3; mode++) {
        debugger.viewNativeSamplers = mode == 1;
        debugger.viewTransformGroups = mode == 2;
        const DebuggerFrameStats stats = colorAndCountCalls(debugger, workload);
        SV_FUZZ_CHECK(stats.framebufferPairs == workload.fbPairCount);
    }
    const float2 point(r.get<float>(), r.get<float>());
    const std::vector<DebuggerInspector::CallIndices> picked = pickCalls(workload, point);
    // A picked call must exist in the workload, whatever the counts claim.
    for (const DebuggerInspector::CallIndices &call : picked) SV_FUZZ_CHECK(findGameCall(workload, call) != nullptr);
    for (const CommandWarning &warning : workload.commandWarnings) {
        // A warning may lead nowhere, but one reported as selected must leave a selection that can
        // be found.
        if (selectWarningTarget(debugger, workload, warning)) SV_FUZZ_CHECK(findGameCall(workload, debugger.selectedCall) != nullptr);
    }
    debugger.revealSelection = r.below(2) != 0;

    VI vi;
    vi.STATUS = r.get<uint32_t>();
    vi.BURST = r.get<uint32_t>();
    DrawCallKey key;
    bool createDrawCallMod = false;
    ImGui::SetCurrentContext(host.context);
    // The second frame meets the popup entries, selection and ImGui state left by the first.
    for (int frame = 0; frame < 2; frame++) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("Game editor");
        debugger.rightClick(workload, point);
        // Adds an entry that may name no existing call, placed before checkPopup so that the popup
        // has to cope with it.
        debugger.popupCalls.push_back({r.below(4), r.below(4), r.below(5)});
        debugger.checkPopup(workload);
        // Logging starts from the current window's tree depth, so it has to stand between Begin
        // and End, and LogFinish ends it before the window closes.
        ImGui::LogToBuffer(64); // opens every tree node
        debugger.inspect(nullptr, vi, workload, host.framebufferManager, host.cache, key, createDrawCallMod, nullptr);
        ImGui::LogFinish();
        ImGui::End();
        ImGui::Render();
    }
    // Drawing the panel must bring the index back into range: with 2 pairs, 3 has to become 1 or
    // less. The cast comes before the subtraction, so that no pairs gives -1 and not a huge
    // unsigned number.
    SV_FUZZ_CHECK(debugger.renderer.framebufferIndex <= int32_t(workload.fbPairCount) - 1);
    // One past the last call is allowed here: with 4 calls, 4 passes and 5 does not.
    SV_FUZZ_CHECK(debugger.renderer.drawCallIndex <= int32_t(workload.gameCallCount));
    return 0;
}
