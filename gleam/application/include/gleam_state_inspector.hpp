// The renderer's developer window, "Game editor": built in the open inspector's frame by the State
// at every full sync (and at every screen update while the debugger pauses), on the thread that
// interprets display lists. It edits the three configurations live, manages texture replacements
// and dumps, hosts the display-list debugger and shows frame timings and device facts.
//
// Edits reach the render and present threads only through the shared queue resources, in the apply
// step after the frame, with the inspector's lock released.
#pragma once

#include <atomic>

#include "gleam_camera_controller.hpp"
#include "gleam_emulator_configuration.hpp"
#include "gleam_enhancement_configuration.hpp"
#include "gleam_framebuffer_manager.hpp"
#include "gleam_preset_inspector.hpp"
#include "gleam_preset_light_inspector.hpp"
#include "gleam_user_configuration.hpp"
#include "gleam_vector_math.hpp"

namespace Gleam {

struct Application;
class Inspector;
struct State;
struct SharedQueueResources;
struct RenderViewport;

// Draws more windows in the developer overlay's frames: the test build shows the preset editors
// through one. Called on the thread that interprets display lists.
struct InspectorHost {
    virtual ~InspectorHost() = default;
    // Inside the inspector's frame, after the developer window.
    virtual void frame(Application &app, State &state, Inspector &inspector) = 0;
    // After the frame, with the inspector's and ImGui's locks released: the place for the
    // editors' file dialogs.
    virtual void afterFrame(Application &app, State &state) { (void)app, (void)state; }
};

// What the developer window keeps beside the State. The preset editors are shown by no window of
// the renderer; the debugger's "Create draw call mod" prepares the draw-call editor's next preset.
struct DeveloperTools {
    PresetDrawCallLibraryInspector drawCallEditor;
    PresetMaterialLibraryInspector materialEditor;
    PresetSceneLibraryInspector sceneEditor;
    PresetLightsLibraryInspector lightsEditor;
    // The scene presets the scene editor edits (the State keeps no scene library).
    PresetSceneLibrary sceneLibrary;
    CameraController cameraController;
    // The render thread's tile copies as of the current frame, for the debugger's "Tile Copy" nodes.
    FramebufferManager tileCopyRecords;
    // Set from any thread; read at each frame.
    std::atomic<InspectorHost *> host{nullptr};
};

// Builds the window when an inspector is open, then applies the edits.
void inspectState(Application &app, State &state);

// Replaces `records`' tile copies with the plain fields (id, address, rectangle, texture size) of
// the render thread's, read under its framebuffer mutex. Run before the inspector's lock is taken:
// the present thread takes that lock while it holds the render-target mutex, which the render
// thread takes while it holds the framebuffer mutex.
void copyTileCopyRecords(SharedQueueResources &shared, FramebufferManager &records);

// The configurations as they were before a frame of the window.
struct ConfigurationSnapshot {
    UserConfiguration user;
    EmulatorConfiguration emulator;
    EnhancementConfiguration enhancement;
};

// What the apply step did.
struct AppliedEdits {
    bool user = false;
    bool discardFramebuffers = false;
    bool enhancement = false;
    bool emulator = false;
};

// The apply step: an edited user configuration is validated and copied to the shared resources
// with the change flag set, the applied flag cleared and the framebuffers discarded exactly when
// the resolution or the aspect ratio changed; the enhancement switches the other threads read
// (presentation mode, rectangle fix, LOD scale) and any emulator switch are copied likewise.
AppliedEdits applyConfigurationEdits(const ConfigurationSnapshot &before, UserConfiguration &user, const EmulatorConfiguration &emulator,
                                     const EnhancementConfiguration &enhancement, SharedQueueResources &shared);

// Whether an edit changed the sample count, which rebuilds the pipelines before the edit is applied.
bool multisamplingChanged(const ConfigurationSnapshot &before, const UserConfiguration &user);

// A window position (pixels) in the console's 320 x 240 screen, through the viewport the VI image
// is shown in; the width is corrected by the ratio of the two resolution scales.
float2 consoleScreenPoint(float2 mouse, const RenderViewport &viewport, float2 resolutionScale);

} // namespace Gleam
