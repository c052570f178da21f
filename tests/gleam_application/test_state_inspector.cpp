// The developer window's apply step (which edits reach the other threads, and which discard the
// framebuffers) and the mapping of a window position into the console's screen for picking.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gleam_rhi_types.hpp"
#include "gleam_shared_queue_resources.hpp"
#include "gleam_state_inspector.hpp"

namespace Gleam {
namespace {

// Covers three helpers behind the developer window: applying edited configurations to the
// resources shared with the other threads, turning a window position into a point on the 320x240
// console screen, and refreshing the debugger's tile copy records. The configuration tests compare
// two snapshots, and only what differs between them may reach the shared state. An entry of this
// type holds one edit, made by its function on a default snapshot, and the four results expected
// from it: whether user settings were sent, framebuffers discarded, enhancement settings sent and
// emulator settings sent.
struct Edit {
    const char *name;
    std::function<void(ConfigurationSnapshot &)> change;
    bool user;
    bool discard;
    bool enhancement;
    bool emulator;
};

// The rows fix which settings matter to whom: a change of resolution or aspect ratio discards the
// framebuffers, while filtering, downsampling and antialiasing are sent without a discard. A new
// setting needs a row here that states its group.
TEST(StateInspector, WhichEditsReachTheQueuesAndDiscardFramebuffers) {
    using UC = UserConfiguration;
    const Edit edits[] = {
        {"nothing", [](ConfigurationSnapshot &) {}, false, false, false, false},
        {"Resolution Mode", [](ConfigurationSnapshot &c) { c.user.resolution = UC::Resolution::Manual; }, true, true, false, false},
        {"Resolution Multiplier", [](ConfigurationSnapshot &c) { c.user.resolutionMultiplier = 3.0; }, true, true, false, false},
        {"Aspect Ratio Mode", [](ConfigurationSnapshot &c) { c.user.aspectRatio = UC::AspectRatio::Expand; }, true, true, false, false},
        {"Aspect Ratio", [](ConfigurationSnapshot &c) { c.user.aspectTarget = 2.0; }, true, true, false, false},
        {"Extended GBI Aspect Ratio", [](ConfigurationSnapshot &c) { c.user.extAspectTarget = 2.0; }, true, false, false, false},
        {"Filtering", [](ConfigurationSnapshot &c) { c.user.filtering = UC::Filtering::Nearest; }, true, false, false, false},
        {"Downsample Multiplier", [](ConfigurationSnapshot &c) { c.user.downsampleMultiplier = 2; }, true, false, false, false},
        {"Antialiasing", [](ConfigurationSnapshot &c) { c.user.antialiasing = UC::Antialiasing::MSAA4X; }, true, false, false, false},
        {"High Performance State", [](ConfigurationSnapshot &c) { c.user.idleWorkActive = false; }, true, false, false, false},
        {"Mode##Presentation",
         [](ConfigurationSnapshot &c) { c.enhancement.presentationMode = EnhancementConfiguration::PresentationMode::PresentEarly; }, false, false,
         true, false},
        {"Fix LR with Scissor", [](ConfigurationSnapshot &c) { c.enhancement.rectFixLRWithScissor = false; }, false, false, true, false},
        {"Scale LOD", [](ConfigurationSnapshot &c) { c.enhancement.texturesScaleLOD = true; }, false, false, true, false},
        // Switches read on the interpreting thread only.
        {"Force Branch", [](ConfigurationSnapshot &c) { c.enhancement.f3dexForceBranch = true; }, false, false, false, false},
        {"Framebuffer Fast Path", [](ConfigurationSnapshot &c) { c.enhancement.s2dexFramebufferFastPath = false; }, false, false, false, false},
        {"Post Blend Noise", [](ConfigurationSnapshot &c) { c.emulator.ditherPostBlendNoise = false; }, false, false, false, true},
        {"Render to RAM", [](ConfigurationSnapshot &c) { c.emulator.framebufferRenderToRAM = false; }, false, false, false, true},
        {"Resolution Mode and Scale LOD",
         [](ConfigurationSnapshot &c) {
             // Two groups change in one step, so both must be reported: sending the user settings
             // must not hide the enhancement edit.
             c.user.resolution = UC::Resolution::Original;
             c.enhancement.texturesScaleLOD = true;
         },
         true, true, true, false},
    };
    for (const Edit &edit : edits) {
        SCOPED_TRACE(edit.name);
        // Both snapshots start from the defaults, so the edit is the only difference the apply
        // step can find.
        const ConfigurationSnapshot before;
        ConfigurationSnapshot after;
        edit.change(after);
        SharedQueueResources shared;
        // Each flag starts at the opposite of what a user edit leaves behind. A flag written
        // without need, or not written when needed, therefore shows up in the checks below.
        shared.userConfigChanged = false;
        shared.discardFramebuffers = false;
        shared.configApplied = true;
        // These two fields stand for their whole configurations: they start at the default values,
        // and the matching edits turn them round.
        shared.enhancementConfig.texturesScaleLOD = false;
        shared.emulatorConfig.framebufferRenderToRAM = true;
        const AppliedEdits applied = applyConfigurationEdits(before, after.user, after.emulator, after.enhancement, shared);
        EXPECT_EQ(applied.user, edit.user);
        EXPECT_EQ(applied.discardFramebuffers, edit.discard);
        EXPECT_EQ(applied.enhancement, edit.enhancement);
        EXPECT_EQ(applied.emulator, edit.emulator);
        // The antialiasing edit alone may report a multisampling change, although the other user
        // edits pass through the same comparison.
        EXPECT_EQ(multisamplingChanged(before, after.user), std::string(edit.name) == "Antialiasing");
        EXPECT_EQ(shared.userConfigChanged, edit.user);
        EXPECT_EQ(shared.discardFramebuffers, edit.discard);
        // A user edit clears the flag, marking the shared configuration as not yet applied;
        // enhancement and emulator edits leave it set.
        EXPECT_EQ(shared.configApplied, !edit.user);
        if (edit.user) {
            EXPECT_TRUE(shared.userConfig == after.user);
        }
        EXPECT_EQ(shared.enhancementConfig.texturesScaleLOD, edit.enhancement && after.enhancement.texturesScaleLOD);
        // Worked for "Render to RAM": the emulator edit is expected and the new value is false, so
        // the shared value must become false. For "Post Blend Noise" the configuration is sent
        // too, but this field is still true in it and stays true.
        EXPECT_EQ(shared.emulatorConfig.framebufferRenderToRAM, !(edit.emulator && !after.emulator.framebufferRenderToRAM));
    }
}

TEST(StateInspector, EditedUserConfigurationIsValidatedBeforeItIsShared) {
    const ConfigurationSnapshot before;
    ConfigurationSnapshot after;
    after.user.resolutionMultiplier = 1000.0;
    SharedQueueResources shared;
    applyConfigurationEdits(before, after.user, after.emulator, after.enhancement, shared);
    EXPECT_LE(shared.userConfig.resolutionMultiplier, double(UserConfiguration::ResolutionMultiplierLimit));
    // The caller's edited copy must hold the same value that was shared, so when 1000.0 is lowered
    // to the limit it is lowered in both.
    EXPECT_EQ(shared.userConfig.resolutionMultiplier, after.user.resolutionMultiplier);
}

// The expected points follow from the offset to the viewport's centre, divided by the viewport
// size, multiplied by the console size and the scale, then added to 160, 120. For the stretched
// case, x = 600 lies 200 right of the centre at 400: 200 / 800 * 320 * 2 = 160, which gives 320.
TEST(StateInspector, WindowPointsInTheConsoleScreen) {
    struct Case {
        float2 mouse;
        RenderViewport viewport;
        float2 scale;
        float2 expected;
    };
    const Case cases[] = {
        {{400.0f, 300.0f}, {0.0f, 0.0f, 800.0f, 600.0f}, {1.0f, 1.0f}, {160.0f, 120.0f}},
        {{0.0f, 0.0f}, {0.0f, 0.0f, 800.0f, 600.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}},
        {{800.0f, 600.0f}, {0.0f, 0.0f, 800.0f, 600.0f}, {1.0f, 1.0f}, {320.0f, 240.0f}},
        // Letterboxed: the centre of the viewport, not of the window.
        {{560.0f, 300.0f}, {160.0f, 0.0f, 800.0f, 600.0f}, {2.0f, 2.0f}, {160.0f, 120.0f}},
        // A wider horizontal scale stretches x only.
        {{600.0f, 300.0f}, {0.0f, 0.0f, 800.0f, 600.0f}, {2.0f, 1.0f}, {320.0f, 120.0f}},
        // An empty viewport maps to the corner instead of dividing by zero.
        {{10.0f, 10.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}},
    };
    for (const Case &c : cases) {
        const float2 point = consoleScreenPoint(c.mouse, c.viewport, c.scale);
        EXPECT_FLOAT_EQ(point.x, c.expected.x) << c.mouse.x << ", " << c.mouse.y;
        EXPECT_FLOAT_EQ(point.y, c.expected.y) << c.mouse.x << ", " << c.mouse.y;
    }
}

// The debugger's "Tile Copy" nodes read the render thread's tile copies, which alone know where
// each copy was taken from; copies the render thread dropped disappear from the records.
TEST(StateInspector, TileCopyRecordsFollowTheRenderThreadsCopies) {
    SharedQueueResources shared;
    FramebufferManager records;
    // A stale record that the shared copies do not contain. It has to vanish, so the refresh
    // replaces the records and does not merely add to them.
    records.tileCopies[3].id = 3;
    records.tileCopies[3].address = 0x2000;
    FramebufferManager::TileCopy &copy = shared.framebufferManager.tileCopies[7];
    copy.id = 7;
    copy.address = 0x1000;
    copy.left = 8;
    copy.top = 16;
    copy.width = 24;
    copy.height = 32;
    copyTileCopyRecords(shared, records);
    ASSERT_EQ(records.tileCopies.size(), 1u);
    const FramebufferManager::TileCopy &record = records.tileCopies.at(7);
    EXPECT_EQ(record.address, 0x1000u);
    EXPECT_EQ(record.left, 8u);
    EXPECT_EQ(record.top, 16u);
    EXPECT_EQ(record.width, 24u);
    EXPECT_EQ(record.height, 32u);
    EXPECT_EQ(record.texture, nullptr);
    // Clearing the map ends the life of the entry that the reference above names, so that
    // reference must not be used from here on.
    shared.framebufferManager.tileCopies.clear();
    copyTileCopyRecords(shared, records);
    EXPECT_TRUE(records.tileCopies.empty());
}

} // namespace
} // namespace Gleam
