// The renderer's developer window, "Game editor": built in the open inspector's frame by the State
// at every full sync (and at every screen update while the debugger pauses), on the thread that
// interprets display lists. It edits the three configurations live, manages texture replacements
// and dumps, hosts the display-list debugger and shows frame timings and device facts.
//
// Edits reach the render and present threads only through the shared queue resources, in the apply
// step after the frame, with the inspector's lock released.
#pragma once

#include "gleam_emulator_configuration.hpp"
#include "gleam_enhancement_configuration.hpp"
#include "gleam_user_configuration.hpp"
#include "gleam_vector_math.hpp"

namespace Gleam {

struct Application;
struct State;
struct SharedQueueResources;
struct RenderViewport;

// Builds the window when an inspector is open, then applies the edits.
void inspectState(Application &app, State &state);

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
