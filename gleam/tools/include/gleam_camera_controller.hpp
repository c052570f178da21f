// Flies the debugger's free camera with the mouse: with the middle button held, a drag pans, with
// the left Control key held it dollies along the view axis, with the left Alt key held it turns.
//
// Every operation that changes one of the camera's two matrices sets the other to its inverse, so
// viewMatrix and invViewMatrix always agree; none of them ever writes a NaN: a step that would
// leave a matrix not finite (a depth range that is not finite, a singular view) is not taken.
#pragma once

#include <cstdint>

#include "gleam_debugger_records.hpp"
#include "gleam_vector_math.hpp"

namespace Gleam {

struct int2 {
    int32_t x = 0;
    int32_t y = 0;
};

// The state of the mouse and keys one step reads, as the caller has them from its interface
// library: whether the middle button is down, whether the interface wants the mouse (the cursor is
// over one of its windows), and whether the left Control and left Alt keys are down.
struct CameraInput {
    bool middleButtonDown = false;
    bool interfaceWantsMouse = false;
    bool leftCtrlDown = false;
    bool leftAltDown = false;
};

class CameraController {
public:
    // The cursor position of the previous step, in window pixels.
    int2 prevCursorPos;

    // One step: moves an enabled camera by the cursor's movement since the previous step, as a
    // fraction of the window, scaled by a fifth of the camera's depth range (a drag across the
    // whole window with Alt turns by 5 radians). Nothing moves while the interface wants the mouse
    // or the window is empty. The cursor position is stored in every case.
    void moveCursor(DebuggerCamera &camera, int2 cursorPos, int2 windowSize, const CameraInput &input);

    // viewMatrix times the translation of the offset: the scene shifts by the offset in view space.
    static void movePerspective(DebuggerCamera &camera, const float3 &offset);
    // Turns the camera where it stands: the yaw about the world's Y axis, the pitch about the
    // camera's own right axis, so it never rolls.
    static void rotatePerspective(DebuggerCamera &camera, float yaw, float pitch);
    // Places the camera at position looking at target with the world's Y axis up (its Z axis when
    // looking straight up or down). Coincident points change nothing.
    static void lookAtPerspective(DebuggerCamera &camera, const float3 &position, const float3 &target);
};

} // namespace Gleam
