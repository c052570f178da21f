// The debugger's panels in headless ImGui frames over the synthetic workload, their text read
// through ImGui's log: the controls and what they change, the sections, the tree and a call's
// panel, picking, the texture replacement row and the dumps, with the dialogs answered by a
// scripted back-end and the texture cache on the frame pipeline's device double.
#include <gtest/gtest.h>

#include <SDL2/SDL_scancode.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <fstream>
#include <functional>
#include <string_view>

#include "gleam_debugger_views.hpp"
#include "gleam_framebuffer_manager.hpp"
#include "gleam_presets.hpp"
#include "gleam_raster_shader.hpp"
#include "gleam_texture_cache.hpp"
#include "gleam_vi.hpp"
#include "hostos/zenity.hpp"
#include "imgui_frame.hpp"
#include "pipeline_test_support.hpp"
#include "synthetic_workload.hpp"
#include "texture_cache_double.hpp"

namespace Gleam::test {
namespace {

using CallIndices = DebuggerInspector::CallIndices;
using hostos::zenity::Answer;
using hostos::zenity::Outcome;

// Reads the file in binary, so a dump can be compared byte for byte. A file that cannot be opened
// yields an empty string rather than an error, so a check that some text is absent would also pass
// on a missing log.
std::string fileText(const std::filesystem::path &path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Each test gets its own workload, texture cache, headless ImGui context and temporary folder. The
// usual path is press(), which draws one panel frame with a control activated, then a change to
// `answer`, then runPendingActions(), which is where the scripted dialog is asked. The debugger's
// test hooks and the dialog back-end live outside the fixture, so TearDown has to put them back.
class DebuggerPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        syntheticWorkload(workload);
        directWorker = std::make_unique<RenderWorker>(&device, "Texture Direct", RenderCommandListType::DIRECT);
        copyWorker = std::make_unique<RenderWorker>(&device, "Texture Copy", RenderCommandListType::COPY);
        cache = std::make_unique<TextureCache>(directWorker.get(), copyWorker.get(), 1, &library, true);
        // The back-end captures `this` and reads `answer` only when a dialog runs, so a test may
        // set the answer after the press that queued the action. `dialogs` counts cancelled
        // dialogs too.
        hostos::zenity::set_backend([this](const std::vector<std::string> &) {
            dialogs++;
            return answer;
        });
    }

    void TearDown() override {
        // The installed lambda points at this fixture, so it must be gone before the fixture is
        // destroyed. The hooks are cleared as well, otherwise openHeaders or an unused pressLabel
        // would leak into the next test.
        hostos::zenity::set_backend({});
        debuggerTestHooks() = {};
        // The cache was built with raw pointers to both workers, so it goes first while they still
        // exist.
        cache.reset();
        copyWorker.reset();
        directWorker.reset();
    }

    // One inspector frame drawing the debugger; returns the text it drew. `before` runs in the
    // frame before the window (where the State offers picking).
    std::string frame(const std::function<void()> &before = {}) {
        // Logging starts after Begin, because ImGui logs relative to the current window, and
        // finishes before End. LogFinish closes the file, so the text is complete on disk when
        // loggedText() reads it after the frame.
        imgui.frame([&] {
            if (before) before();
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("Game editor");
            startLog();
            debugger.inspect(nullptr, vi, workload, framebufferManager, *cache, key, createDrawCallMod, nullptr);
            ImGui::LogFinish();
            ImGui::End();
        });
        return loggedText();
    }

    // ImGui's log of what a frame drew, through a file: the end of any top-level window (a popup
    // included) ends logging, and a buffer log would lose its text then.
    void startLog() {
        // ImGui opens its log file for appending. Without the removal, a frame's text would still
        // hold the lines of earlier frames, and the checks that something is no longer drawn would
        // fail.
        std::filesystem::remove(logPath());
        // The 64 is ImGui's automatic opening depth: while logging, plain tree nodes above that
        // depth are opened, but collapsing headers keep their own state.
        ImGui::LogToFile(64, logPath().c_str());
    }
    std::string loggedText() const { return fileText(logPath()); }
    std::filesystem::path logPath() const { return temp.path() / "imgui.log"; }

    // Draws one frame in which the control with this label acts as if clicked. The panel empties
    // pressLabel when it reaches the control, so a label still set afterwards means the control
    // was not drawn. If several controls share the label, the first one drawn takes the press. The
    // returned text belongs to the frame of the press itself, so the effects may only be visible
    // in the next one.
    std::string press(const std::string &label) {
        debuggerTestHooks().pressLabel = label;
        std::string text = frame();
        EXPECT_TRUE(debuggerTestHooks().pressLabel.empty()) << label << " was not drawn";
        return text;
    }

    void uploadTexture(uint64_t hash, const std::vector<uint8_t> &bytes) {
        LoadTile tile;
        tile.siz = 2;
        tile.line = 2;
        cache->queueGPUUploadTMEM(hash, 1, bytes.data(), int32_t(bytes.size()), 8, 8, 0, tile, false);
        // The upload is queued, so the wait is what makes the texture available to the panel frame
        // that follows.
        cache->waitForGPUUploads();
    }

    // frame() sizes its window to this display, which leaves 60000 units of height for a panel
    // with every header open.
    kilnui::test::HeadlessImGui imgui{2400.0f, 60000.0f};
    CacheDoubleDevice device;
    ShaderLibrary library{false, false};
    // Declared after the device and before the cache: members are destroyed in reverse order, so
    // the users go before what they point to even if TearDown did not run.
    std::unique_ptr<RenderWorker> directWorker, copyWorker;
    std::unique_ptr<TextureCache> cache;
    FramebufferManager framebufferManager;
    Workload workload;
    DebuggerInspector debugger;
    VI vi;
    // inspect() writes the key and the flag below when "Create draw call mod" is pressed.
    DrawCallKey key;
    bool createDrawCallMod = false;
    Answer answer{Outcome::Cancelled, ""};
    int dialogs = 0;
    TempDir temp;
};

// Checks one fully opened frame against the numbers of the synthetic workload. The triangles add
// up as 2 + 2 + 2 in pair 0 and 2 + 2 + 0 in pair 1, which gives 10. The viewport of 320 by 240
// around (160, 120) is printed in quarter pixels as 0 0 1280 960, and the rectangle 40 40 200 200
// is shown again divided by 4.
TEST_F(DebuggerPanelTest, FrameShowsStatsSectionsTreeAndCallPanels) {
    debuggerTestHooks().openHeaders = true;
    // The low two bits hold the type, 2 being 16_BIT, and bit 3 turns gamma correction on. Bit 4
    // stays clear, hence "Divot Enable: 0" below.
    vi.STATUS = 2 | (1u << 3);
    vi.ORIGIN = 0x280;
    // Tile 1 of the first call is a framebuffer copy with hash 99, and that hash is the key under
    // which the panel finds the copy and its width.
    framebufferManager.tileCopies[99].id = 99;
    framebufferManager.tileCopies[99].width = 64;
    const std::string text = frame();
    for (const char *expected : {"Pause (F4)", "Frame stats", "Draw calls: 6", "Triangles: 10", "Framebuffer Pairs: 2", "RDRAM Synchronizations: 1",
                                 "Type: 16_BIT", "Gamma Correction Enable: 1", "Divot Enable: 0", "Origin: 640 / 0x280", "Load warning",
                                 "Call warning", "Command #0", "Hash 0x0000000000000abc", "Framebuffers #0", "Framebuffers #1", "Perspective #0",
                                 "Orthographic #1", "Rectangle #0", "Flush Reason: The color image was changed.",
                                 "Flush Reason: All display lists were processed.", "Viewport Rect: 0 0 1280 960", "Call #1",
                                 "Color format: Unknown (1)", "Hash 0x000000000000001f", "Tile Copy ID 99", "Width 64", "Vertex contents",
                                 "Triangle contents", "Blender approximation: 1", "Blender simple emulation: 1", "Cycle type: G_CYC_2CYCLE",
                                 "Min matrix segmented address: 0x06000000", "Rect: 40 40 200 200 (10.00 10.00 50.00 50.00)"}) {
        EXPECT_TRUE(contains(text, expected)) << expected;
    }
    // Rectangle calls have no vertex contents: one "Vertex contents" per viewport call (four).
    size_t count = 0;
    // The search resumes one character past each match. The count includes pair 1's perspective
    // call, which has no triangles, so an empty call still gets the heading.
    for (size_t at = text.find("Vertex contents"); at != std::string::npos; at = text.find("Vertex contents", at + 1)) count++;
    EXPECT_EQ(count, 4u);
}

// Both values are checked at their upper limits first. With 2 pairs and 6 calls, pair index 1 and
// call value 6 are kept: the pair slider ends at count - 1, while the call slider includes the
// count itself.
TEST_F(DebuggerPanelTest, NoPairsMeansNoTreeAndSmallerFramesClampTheSliders) {
    debugger.renderer.framebufferIndex = 1;
    debugger.renderer.drawCallIndex = 6;
    frame();
    EXPECT_EQ(debugger.renderer.framebufferIndex, 1);
    EXPECT_EQ(debugger.renderer.drawCallIndex, 6);

    // Only the counts shrink; the fbPairs vector keeps both entries. The panel must therefore go
    // by fbPairCount and gameCallCount, not by the vector's size.
    workload.fbPairCount = 1;
    workload.gameCallCount = 2;
    frame();
    EXPECT_EQ(debugger.renderer.framebufferIndex, 0);
    EXPECT_EQ(debugger.renderer.drawCallIndex, 2);

    workload.fbPairCount = 0;
    workload.gameCallCount = 0;
    debuggerTestHooks().openHeaders = true;
    const std::string text = frame();
    // With no pairs, count - 1 gives -1, which means that no pair is selected. The call value
    // stops at 0.
    EXPECT_EQ(debugger.renderer.framebufferIndex, -1);
    EXPECT_EQ(debugger.renderer.drawCallIndex, 0);
    EXPECT_TRUE(contains(text, "Framebuffer Pairs: 0"));
    EXPECT_TRUE(contains(text, "Status:"));
    EXPECT_FALSE(contains(text, "Framebuffers #"));
}

// The editor window opens 560 wide; with the menus' larger faces (a font about twice ImGui's own)
// every control and its label stays inside the debugger's panel.
TEST_F(DebuggerPanelTest, TheControlsAndTheirLabelsFitTheEditorsWidthWithLargeText) {
    float reached = 0.0f;
    float right = 0.0f;
    // ImGui decides on scrollbars from the content size of the previous frame, so the first pass
    // settles the layout and the second overwrites both measurements with the final ones.
    for (int i = 0; i < 2; i++) {
        imgui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(560.0f, 640.0f));
            ImGui::Begin("Game editor");
            ImGui::SetWindowFontScale(2.0f);
            debugger.inspect(nullptr, vi, workload, framebufferManager, *cache, key, createDrawCallMod, nullptr);
            for (ImGuiWindow *window : ImGui::GetCurrentContext()->Windows) {
                // A child window's full name contains its parent's name and its own id, so the
                // panel is found by a part of the name. CursorMaxPos.x is the rightmost point its
                // items reached, and the vertical scrollbar's width is taken off the usable edge.
                if (std::string_view(window->Name).find("##debugger") != std::string_view::npos) {
                    reached = window->DC.CursorMaxPos.x;
                    right = window->Pos.x + window->Size.x - window->ScrollbarSizes.x;
                }
            }
            ImGui::End();
        });
    }
    // If no window matched, both values would still be 0 and the comparison below would pass
    // without having measured anything.
    ASSERT_GT(right, 0.0f);
    EXPECT_LE(reached, right);
}

// The last pair is pair 1. Its projection 0 is a rectangle and is passed over, so the camera comes
// from projection 1 in slot 2: a view moved by 20 in y, whose inverse moves by -20, and the planes
// 2 and 500. Slot 0 has the planes 1 and 100, and the last comparison of the far planes tells the
// two apart.
TEST_F(DebuggerPanelTest, FreeCameraStartsAtTheLastPairsFirstPerspectiveProjection) {
    press("Free Camera Enabled");
    ASSERT_TRUE(debugger.camera.enabled);
    EXPECT_EQ(debugger.camera.viewMatrix[3][1], 20.0f);
    EXPECT_EQ(debugger.camera.invViewMatrix[3][1], -20.0f);
    EXPECT_EQ(debugger.camera.projMatrix[3][2], workload.drawData.projTransforms[2][3][2]);
    const float4x4 &projection = workload.drawData.projTransforms[2];
    EXPECT_EQ(debugger.camera.nearPlane, nearPlaneFromProj(projection));
    EXPECT_EQ(debugger.camera.farPlane, farPlaneFromProj(projection));
    EXPECT_EQ(debugger.camera.fovRadians, fovFromProj(projection));
    EXPECT_NE(debugger.camera.farPlane, farPlaneFromProj(workload.drawData.projTransforms[0]));

    // Off, then on over a frame without perspective projections: only the flag changes.
    press("Free Camera Enabled");
    EXPECT_FALSE(debugger.camera.enabled);
    // Retyping these two leaves no perspective projection in either pair, so there is nothing to
    // copy and the camera keeps the view it took the first time.
    workload.fbPairs[0].projections[0].type = Projection::Type::Orthographic;
    workload.fbPairs[1].projections[1].type = Projection::Type::Orthographic;
    press("Free Camera Enabled");
    EXPECT_TRUE(debugger.camera.enabled);
    EXPECT_EQ(debugger.camera.viewMatrix[3][1], 20.0f);
}

TEST_F(DebuggerPanelTest, F4AndTheButtonTogglePause) {
    imgui.frame([] {}); // F4 counts as pressed in the frame it goes down
    {
        // The key state belongs to the headless context, so it is changed under that context's
        // lock. KeysDown is indexed by SDL scancode here.
        kilnui::ImGuiLock lock(imgui.context);
        ImGui::GetIO().KeysDown[SDL_SCANCODE_F4] = true;
    }
    frame();
    EXPECT_TRUE(debugger.paused);
    frame(); // held without auto-repeat yet: no second toggle
    EXPECT_TRUE(debugger.paused);
    {
        kilnui::ImGuiLock lock(imgui.context);
        // The key is released before the button is tried, so the next toggle can only come from
        // the button.
        ImGui::GetIO().KeysDown[SDL_SCANCODE_F4] = false;
    }
    // The pressed frame still shows "Resume (F4)", because the label is drawn before the press
    // takes effect. The following frame shows the new one.
    EXPECT_TRUE(contains(press("Resume (F4)"), "Resume (F4)"));
    EXPECT_FALSE(debugger.paused);
    EXPECT_TRUE(contains(frame(), "Pause (F4)"));
}

TEST_F(DebuggerPanelTest, CreateDrawCallModFillsTheMatchingKey) {
    debuggerTestHooks().openHeaders = true;
    frame();
    EXPECT_FALSE(createDrawCallMod);
    press("Create draw call mod");
    ASSERT_TRUE(createDrawCallMod);
    // The first such button drawn belongs to pair 0, projection 0, call 0, so the expected key is
    // built from that call.
    const GameCall &call = workload.fbPairs[0].projections[0].gameCalls[0];
    EXPECT_EQ(key, DrawCallKey::fromDrawCall(call.callDesc, workload.drawData, cache.get()));
    EXPECT_EQ(key.tmemHashes[1], 0u); // the framebuffer tile's slot
    // The flag lasts for one frame: a draw without the press lowers it again.
    frame();
    EXPECT_FALSE(createDrawCallMod);
}

TEST_F(DebuggerPanelTest, PickingListsCallsAndChoosingOneRevealsIt) {
    // Picking runs in the State's frame before its window; popups belong to the window they
    // were opened in.
    auto pickingFrame = [&](const std::function<void()> &body) {
        imgui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(800.0f, 800.0f));
            ImGui::Begin("Picking");
            startLog();
            body();
            ImGui::LogFinish();
            ImGui::End();
        });
        return loggedText();
    };
    // A point no call covers opens nothing and keeps the last list.
    debugger.popupCalls = {{1, 0, 0}};
    pickingFrame([&] {
        // The triangles end at 100 and the rectangles at 50, so (150, 150) lies outside all of
        // them.
        debugger.rightClick(workload, {150.0f, 150.0f});
        EXPECT_FALSE(ImGui::IsPopupOpen("##popupCallindices"));
    });
    EXPECT_EQ(debugger.popupCalls, (std::vector<CallIndices>{{1, 0, 0}}));

    pickingFrame([&] {
        debugger.rightClick(workload, {20.0f, 20.0f});
        debugger.popupCalls.push_back({7, 0, 0}); // stale: the frame has two pairs
        debugger.checkPopup(workload);
    });
    // The click finds four calls and the stale entry makes five. checkPopup() leaves the list
    // alone and skips the stale row only when drawing.
    EXPECT_EQ(debugger.popupCalls.size(), 5u);
    std::string text = pickingFrame([&] { debugger.checkPopup(workload); });
    // The nearest call comes first. If the second row were missing, find() would return npos and
    // this comparison would still hold, so the next line checks that row separately.
    EXPECT_LT(text.find("Framebuffers #0 - Perspective #0 - Call #1"), text.find("Framebuffers #1 - Rectangle #0 - Call #1")) << text;
    EXPECT_NE(text.find("Framebuffers #1 - Rectangle #0 - Call #1"), std::string::npos) << text;
    EXPECT_FALSE(contains(text, "Framebuffers #7"));
    EXPECT_FALSE(debugger.popupHoveredCall.has_value());

    // Set beforehand to show that choosing a call clears an earlier load highlight instead of
    // leaving it on the wrong call.
    debugger.highlightedLoadIndex = 0;
    debuggerTestHooks().pressLabel = "Framebuffers #1 - Rectangle #0 - Call #0";
    bool revealed = false;
    pickingFrame([&] { revealed = debugger.checkPopup(workload); });
    EXPECT_TRUE(revealed);
    EXPECT_EQ(debugger.selectedCall, (CallIndices{1, 0, 0}));
    EXPECT_EQ(debugger.highlightedLoadIndex, DebuggerInspector::NoIndex);
    EXPECT_EQ(debugger.highlightedTileIndex, DebuggerInspector::NoIndex);

    // The next panel draw opens the tree along the selection only, then lowers the flag.
    text = frame();
    // openHeaders is off here, so what is open comes from the selection alone: pair 1's flush
    // reason is visible and pair 0's is not.
    EXPECT_TRUE(contains(text, "Flush Reason: All display lists were processed."));
    EXPECT_FALSE(contains(text, "Flush Reason: The color image was changed."));
    EXPECT_TRUE(contains(text, "Rect: 0 0 160 160"));
    EXPECT_FALSE(debugger.revealSelection);
    // Once the popup is found closed its list is dropped.
    pickingFrame([&] { debugger.checkPopup(workload); });
    EXPECT_TRUE(debugger.popupCalls.empty());
}

TEST_F(DebuggerPanelTest, ClickingAWarningRevealsItsTile) {
    debuggerTestHooks().openHeaders = true;
    frame();
    // The headers opened in the previous frame keep their stored state, so the warning can still
    // be pressed. With the hook off, the later text shows what the reveal did.
    debuggerTestHooks().openHeaders = false;
    press("Tile warning");
    // The warning names tile 1, and call (0, 0, 0) holds tiles 0 and 1, so that call is selected.
    EXPECT_EQ(debugger.selectedCall, (CallIndices{0, 0, 0}));
    EXPECT_EQ(debugger.highlightedTileIndex, 1u);
    const std::string text = frame();
    EXPECT_TRUE(contains(text, "Texture tile #1:"));
    EXPECT_FALSE(debugger.revealSelection);
}

// Texture replacement row (first "Replace" drawn: the sprite command's, hash 0xABC).
class DebuggerReplacementTest : public DebuggerPanelTest {
protected:
    void SetUp() override {
        DebuggerPanelTest::SetUp();
        debuggerTestHooks().openHeaders = true;
        pack = temp.path() / "pack";
        writeFile(pack / "sub" / "x.png", fixture("rgba.png"));
        // The same image as the one inside the pack, so only its location can explain why it is
        // refused.
        writeFile(temp.path() / "outside.png", fixture("rgba.png"));
    }

    void writeDatabase(uint32_t hashVersion) {
        // An otherwise empty database in which only the hash version varies. The tests below use 4
        // as an outdated version and 5 as one that accepts replacements.
        writeFile(pack / "gleam.json", R"({"configuration": {"autoPath": "gleam", "configurationVersion": 2, "hashVersion": )" +
                                           std::to_string(hashVersion) + R"(}, "textures": [], "operationFilters": [], "extraFiles": []})");
    }

    std::string replacementPath(uint64_t hash) {
        // The map is shared with the cache's own work, so it is read under its mutex. The path is
        // returned by value and stays valid after the lock is released.
        std::lock_guard lock(cache->textureMapMutex);
        return cache->textureMap.replacementMap.db.getReplacement(hash).path;
    }

    std::filesystem::path pack;
};

TEST_F(DebuggerReplacementTest, TwoPacksOrAnOutdatedDatabaseOpenTheirPopupsAndNoDialog) {
    // The same folder listed twice counts as two directories, which is enough to make the panel
    // refuse the replacement.
    ASSERT_TRUE(cache->loadReplacementDirectories({{pack, ""}, {pack, ""}}));
    // A popup shows from the frame after the one that opened it.
    press("Replace");
    EXPECT_TRUE(contains(frame(), "Textures can only be replaced when loading a texture pack as a single directory."));
    EXPECT_TRUE(debugger.pendingActions.empty());
    // The popup is still drawn in the frame in which its Close button is pressed, and is gone from
    // the next one. The part after ## is an ImGui id and tells this button from the other popups'
    // Close buttons.
    EXPECT_TRUE(contains(press("Close##replaceDirectoryOnly"), "Textures can only be replaced"));
    EXPECT_FALSE(contains(frame(), "Textures can only be replaced"));

    writeDatabase(4);
    ASSERT_TRUE(cache->loadReplacementDirectories({{pack, ""}}));
    press("Replace");
    EXPECT_TRUE(contains(frame(), "The texture database must be upgraded"));
    debugger.runPendingActions();
    EXPECT_EQ(dialogs, 0);
}

TEST_F(DebuggerReplacementTest, CopyHashCopiesTheSixteenDigitsAlone) {
    press("Copy hash");
    std::string copied;
    // The clipboard is read inside a frame, where the headless context is the current one.
    imgui.frame([&] { copied = ImGui::GetClipboardText(); });
    EXPECT_EQ(copied, "0000000000000abc");
}

TEST_F(DebuggerReplacementTest, AFileInThePackIsBoundByItsRelativePathAndOneOutsideIsRefused) {
    writeDatabase(5);
    ASSERT_TRUE(cache->loadReplacementDirectories({{pack, ""}}));
    press("Replace");
    answer = {Outcome::Chosen, (pack / "sub" / "x.png").string()};
    debugger.runPendingActions();
    EXPECT_EQ(dialogs, 1);
    // The binding is relative to the pack and drops the extension: sub/x.png becomes "sub/x".
    EXPECT_EQ(replacementPath(0xABC), "sub/x");
    EXPECT_FALSE(contains(frame(), "The texture must be relative"));

    // Outside the pack (a "../" path): the error popup, nothing bound.
    press("Replace");
    answer = {Outcome::Chosen, (temp.path() / "outside.png").string()};
    debugger.runPendingActions();
    cache->waitForGPUUploads();
    EXPECT_EQ(replacementPath(0xABC), "sub/x");
    // This frame opens the error popup, and the one after it is the first to show its text.
    frame();
    EXPECT_TRUE(contains(frame(), "The texture must be relative to the current texture pack's directory."));

    // A cancelled dialog does nothing.
    press("Close##replaceError");
    press("Replace");
    answer = {Outcome::Cancelled, ""};
    debugger.runPendingActions();
    // Three dialogs: the accepted file, the refused one and the cancelled one. The refusal comes
    // after the choice, not in place of the dialog.
    EXPECT_EQ(dialogs, 3);
    EXPECT_FALSE(contains(frame(), "The texture must be relative"));
}

TEST_F(DebuggerPanelTest, DumpsWriteExactlyTheKeptBytesOrTheShaderText) {
    debuggerTestHooks().openHeaders = true;
    std::vector<uint8_t> bytes(256);
    // Because 7 is odd, i * 7 + 1 takes each of the 256 byte values once. The dump therefore
    // contains zero and line-end bytes, which a text-mode or string-based write would damage.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 7 + 1);
    // 0x1F is the hash of the first call's first tile, whose "Dump TMEM" button is the first one
    // drawn.
    uploadTexture(0x1F, bytes);

    const std::filesystem::path tmem = temp.path() / "tmem.bin";
    press("Dump TMEM");
    answer = {Outcome::Chosen, tmem.string()};
    debugger.runPendingActions();
    EXPECT_EQ(fileText(tmem), std::string(bytes.begin(), bytes.end()));

    const ShaderDescription &description = workload.fbPairs[0].projections[0].gameCalls[0].shaderDescription;
    const auto texts = RasterShader::generateShaderText(description, true);
    struct Case {
        const char *button;
        // generateShaderText() returns the vertex text first and the pixel text second.
        std::string expected;
    } cases[] = {{"Dump Pixel Shader", texts.second}, {"Dump Vertex Shader", texts.first}};
    for (const Case &c : cases) {
        const std::filesystem::path path = temp.path() / (std::string(c.button) + ".hlsl");
        press(c.button);
        answer = {Outcome::Chosen, path.string()};
        debugger.runPendingActions();
        EXPECT_EQ(fileText(path), c.expected) << c.button;
    }

    // Cancelled: nothing written. A file that cannot be opened: one line naming it.
    const std::filesystem::path cancelled = temp.path() / "cancelled.hlsl";
    press("Dump Pixel Shader");
    answer = {Outcome::Cancelled, ""};
    debugger.runPendingActions();
    EXPECT_FALSE(std::filesystem::exists(cancelled));
    // The folder "missing" does not exist, so opening the file fails.
    const std::string unwritable = (temp.path() / "missing" / "x.bin").string();
    press("Dump TMEM");
    answer = {Outcome::Chosen, unwritable};
    testing::internal::CaptureStderr();
    debugger.runPendingActions();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "Unable to write the dump file " + unwritable + ": No such file or directory.\n");
}

// Nothing was uploaded under the tile's hash, so there are no bytes to save. The press must leave
// no action behind, and running the empty list asks for no file name.
TEST_F(DebuggerPanelTest, DumpTMEMOfATextureTheCacheDoesNotHoldOpensNoDialog) {
    debuggerTestHooks().openHeaders = true;
    press("Dump TMEM");
    EXPECT_TRUE(debugger.pendingActions.empty());
    debugger.runPendingActions();
    EXPECT_EQ(dialogs, 0);
}

} // namespace
} // namespace Gleam::test
