// The debugger camera controller against glm: the matrices in memory order, which glm's
// column-major, column-vector matrices share with our row-major, row-vector ones.
#include <cmath>
#include <cstring>

#include <glm/ext/matrix_transform.hpp>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "gleam_camera_controller.hpp"

using namespace Gleam;

namespace {

// Checks the camera's look-at, move and rotate steps against the same transforms built with glm,
// and then the mouse handling against those steps. Each test sets up a camera, applies one
// operation, compares the resulting matrix element by element, and confirms that the view and its
// inverse still multiply to the identity. The mouse test takes its expected cameras from
// movePerspective and rotatePerspective, so its results mean something only while the test of
// those two passes.
glm::mat4 toGlm(const float4x4 &m) {
    glm::mat4 g;
    std::memcpy(glm::value_ptr(g), &m, sizeof(g));
    return g;
}

void expectNear(const float4x4 &actual, const glm::mat4 &expected, float tolerance, const char *what) {
    const float *a = &actual[0][0];
    const float *e = glm::value_ptr(expected);
    for (int i = 0; i < 16; i++) {
        // A NaN fails here too, because its difference from any number is not within the
        // tolerance. The check is not fatal, so all the wrong elements of a matrix are reported at
        // once.
        EXPECT_NEAR(a[i], e[i], tolerance) << what << ", element " << i;
    }
}

// The two matrices stay each other's inverse, with no NaN.
void expectConsistent(const DebuggerCamera &camera, const char *what) {
    // A NaN in either matrix spreads into the product, so this one comparison covers both
    // promises.
    expectNear(mul(camera.viewMatrix, camera.invViewMatrix), glm::mat4(1.0f), 1e-4f, what);
}

DebuggerCamera placedCamera() {
    DebuggerCamera camera;
    camera.enabled = true;
    CameraController::lookAtPerspective(camera, {10.0f, 5.0f, 30.0f}, {-2.0f, 1.0f, 0.0f});
    return camera;
}

// With row vectors the translation sits in the fourth row, and that of the inverse view is the
// camera's place in the world.
float3 cameraPosition(const DebuggerCamera &camera) { return camera.invViewMatrix[3].xyz(); }

} // namespace

TEST(CameraController, LookAtMatchesGlm) {
    // Positions and targets are paired by index. None of the four directions is parallel to the Y
    // axis, which glm needs for the up vector passed below.
    const glm::vec3 positions[] = {{10, 5, 30}, {0, 0, 1}, {-3, 7, -2}, {1, 100, 0.5f}};
    const glm::vec3 targets[] = {{-2, 1, 0}, {0, 0, 0}, {4, -1, 6}, {0, 0, 0}};
    for (int i = 0; i < 4; i++) {
        DebuggerCamera camera;
        const glm::vec3 p = positions[i], t = targets[i];
        CameraController::lookAtPerspective(camera, {p.x, p.y, p.z}, {t.x, t.y, t.z});
        expectNear(camera.viewMatrix, glm::lookAtRH(p, t, glm::vec3(0, 1, 0)), 1e-5f, "lookAt");
        expectConsistent(camera, "lookAt");
    }

    // Coincident points change nothing; looking straight down takes the world's Z axis as up.
    DebuggerCamera camera = placedCamera();
    // A copy by value, since the call below works on the camera in place.
    const float4x4 before = camera.viewMatrix;
    CameraController::lookAtPerspective(camera, {1, 2, 3}, {1, 2, 3});
    // Zero tolerance: the matrix must keep its exact values.
    expectNear(camera.viewMatrix, toGlm(before), 0.0f, "coincident");
    CameraController::lookAtPerspective(camera, {0, 10, 0}, {0, 0, 0});
    // The view direction (0, -1, 0) is parallel to the usual up vector, and their cross product
    // would be zero, so glm gets the Z axis instead.
    expectNear(camera.viewMatrix, glm::lookAtRH(glm::vec3(0, 10, 0), glm::vec3(0), glm::vec3(0, 0, 1)), 1e-5f, "straight down");
    expectConsistent(camera, "straight down");
}

TEST(CameraController, MoveAndRotateMatchGlmProducts) {
    DebuggerCamera camera = placedCamera();
    const glm::mat4 view = toGlm(camera.viewMatrix);
    CameraController::movePerspective(camera, {1.5f, -2.0f, 4.0f});
    // The translation stands on the left of the view and so applies after it: the offset is
    // measured along the camera's axes, not the world's.
    expectNear(camera.viewMatrix, glm::translate(glm::mat4(1.0f), glm::vec3(1.5f, -2.0f, 4.0f)) * view, 1e-4f, "move");
    expectConsistent(camera, "move");

    // The yaw turns about the world's Y axis, the pitch about the camera's own right (X) axis; our
    // rotation matrices turn the other way round from glm's.
    camera = placedCamera();
    const float3 position = cameraPosition(camera);
    const glm::mat4 placement = toGlm(camera.invViewMatrix);
    const float yaw = 0.4f, pitch = -0.25f;
    CameraController::rotatePerspective(camera, yaw, pitch);
    // The yaw on the left acts in world space, the pitch on the right in the camera's own. Going
    // through mat3 drops the translation, which the yaw would otherwise swing around the world's
    // origin.
    glm::mat4 expected = glm::rotate(glm::mat4(1.0f), -yaw, glm::vec3(0, 1, 0)) * glm::mat4(glm::mat3(placement)) *
                         glm::rotate(glm::mat4(1.0f), -pitch, glm::vec3(1, 0, 0));
    // Column 3 of a glm matrix is its translation; this puts the camera back where it stood.
    expected[3] = placement[3];
    expectNear(camera.invViewMatrix, expected, 1e-5f, "rotate");
    expectConsistent(camera, "rotate");
    const float3 moved = cameraPosition(camera);
    // Compared exactly, with no tolerance: a turn may not disturb the position even by rounding.
    EXPECT_TRUE(moved.x == position.x && moved.y == position.y && moved.z == position.z) << "turning keeps the position";
    EXPECT_NEAR(camera.invViewMatrix[0].y, 0.0f, 1e-6f) << "no roll: the right axis stays level";
}

TEST(CameraController, MouseSteps) {
    struct Case {
        const char *what;
        // Filled by position. As the rows use them, the flags are the mouse button, the
        // interface's claim on the mouse, dolly and turn; when both of the last two are set, dolly
        // wins.
        CameraInput input;
        int2 from, to, window;
        float nearPlane, farPlane;
        bool enabled;
        // The expected change: an offset of the view, or a turn.
        float3 offset;
        float yaw, pitch;
    };
    // A fifth of the depth range, here 999 / 5 = 199.8 units for a drag across the whole window.
    const float scale = (1000.0f - 1.0f) / 5.0f;
    // In the pan row 50 of 200 pixels and 25 of 100 are each a quarter of the window, so the view
    // shifts by 49.95 in x and -49.95 in y. The dolly row expects both quarters together, 99.9
    // along z. A turn is 5 times the share, 1.25 for a quarter.
    const Case cases[] = {
        {"no motion", {true, false, false, false}, {50, 50}, {50, 50}, {200, 100}, 1, 1000, true, {}, 0, 0},
        {"button up", {false, false, false, false}, {0, 0}, {80, 30}, {200, 100}, 1, 1000, true, {}, 0, 0},
        {"the interface wants the mouse", {true, true, false, false}, {0, 0}, {80, 30}, {200, 100}, 1, 1000, true, {}, 0, 0},
        {"camera off", {true, false, false, false}, {0, 0}, {80, 30}, {200, 100}, 1, 1000, false, {}, 0, 0},
        {"an empty window", {true, false, false, true}, {0, 0}, {80, 30}, {0, 100}, 1, 1000, true, {}, 0, 0},
        {"pan", {true, false, false, false}, {0, 0}, {50, 25}, {200, 100}, 1, 1000, true, {scale * 0.25f, -scale * 0.25f, 0}, 0, 0},
        {"dolly", {true, false, true, false}, {0, 0}, {50, 25}, {200, 100}, 1, 1000, true, {0, 0, scale * 0.5f}, 0, 0},
        {"Ctrl and Alt dolly", {true, false, true, true}, {0, 0}, {50, 25}, {200, 100}, 1, 1000, true, {0, 0, scale * 0.5f}, 0, 0},
        {"far equal to near: no pan", {true, false, false, false}, {0, 0}, {50, 25}, {200, 100}, 7, 7, true, {}, 0, 0},
        {"far equal to near: still turns", {true, false, false, true}, {0, 0}, {50, 25}, {200, 100}, 7, 7, true, {}, 1.25f, 1.25f},
        {"a drag across the whole window turns by 5", {true, false, false, true}, {0, 40}, {200, 40}, {200, 100}, 1, 1000, true, {}, 5.0f, 0},
        // A degenerate projection gives planes that are not finite: the camera stays where it is
        // (it went to NaN, even without motion), and still turns.
        {"far plane NaN: no motion, no change", {true, false, false, false}, {50, 50}, {50, 50}, {200, 100}, 1, NAN, true, {}, 0, 0},
        {"far plane infinite: no pan", {true, false, false, false}, {0, 0}, {50, 25}, {200, 100}, 1, INFINITY, true, {}, 0, 0},
        {"far plane infinite: no dolly", {true, false, true, false}, {0, 0}, {50, 25}, {200, 100}, 1, INFINITY, true, {}, 0, 0},
        {"far plane NaN: still turns", {true, false, false, true}, {0, 0}, {50, 25}, {200, 100}, 1, NAN, true, {}, 1.25f, 1.25f},
    };
    for (const Case &c : cases) {
        DebuggerCamera camera = placedCamera();
        camera.enabled = c.enabled;
        camera.nearPlane = c.nearPlane;
        camera.farPlane = c.farPlane;
        // Copied after the switch and the planes are set, so the two cameras differ only by the
        // movement.
        DebuggerCamera expected = camera;
        // No row has both an offset and a turn, so the order of these two calls does not matter.
        CameraController::movePerspective(expected, c.offset);
        CameraController::rotatePerspective(expected, c.yaw, c.pitch);

        CameraController controller;
        // A step is measured from the previous cursor position, so each case plants its own
        // starting point in a fresh controller.
        controller.prevCursorPos = c.from;
        controller.moveCursor(camera, c.to, c.window, c.input);
        // The position must be recorded even when the camera stays put. Otherwise the motion made
        // with the button up, (80, 30) in that row, would be added to the first step of the next
        // drag.
        EXPECT_EQ(controller.prevCursorPos.x, c.to.x) << c.what;
        EXPECT_EQ(controller.prevCursorPos.y, c.to.y) << c.what;
        expectNear(camera.viewMatrix, toGlm(expected.viewMatrix), 1e-3f, c.what);
        expectConsistent(camera, c.what);
    }
}
