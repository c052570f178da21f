#include "gleam_camera_controller.hpp"

#include <cmath>

#include "gleam_math.hpp"

namespace Gleam {

namespace {

bool isFinite(const float3 &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool isFinite(const float4x4 &m) {
    for (size_t r = 0; r < 4; r++) {
        if (!isFinite(m[r].xyz()) || !std::isfinite(m[r].w)) {
            return false;
        }
    }
    return true;
}

// Takes the new pair only when both matrices are finite: a step from a camera that cannot move
// (a depth range that is not finite, as a degenerate projection gives, or a singular view) leaves
// it where it is rather than at NaN, from where no later step could bring it back.
void place(DebuggerCamera &camera, const float4x4 &viewMatrix, const float4x4 &invViewMatrix) {
    if (isFinite(viewMatrix) && isFinite(invViewMatrix)) {
        camera.viewMatrix = viewMatrix;
        camera.invViewMatrix = invViewMatrix;
    }
}

} // namespace

void CameraController::moveCursor(DebuggerCamera &camera, int2 cursorPos, int2 windowSize, const CameraInput &input) {
    if (camera.enabled && !input.interfaceWantsMouse && input.middleButtonDown && windowSize.x > 0 && windowSize.y > 0) {
        const float scale = (camera.farPlane - camera.nearPlane) / 5.0f;
        // In 64 bits, the difference of two positions cannot overflow.
        const float nx = float(int64_t(cursorPos.x) - prevCursorPos.x) / float(windowSize.x);
        const float ny = float(int64_t(cursorPos.y) - prevCursorPos.y) / float(windowSize.y);
        if (input.leftCtrlDown) {
            movePerspective(camera, {0.0f, 0.0f, scale * (nx + ny)});
        } else if (input.leftAltDown) {
            rotatePerspective(camera, 5.0f * nx, 5.0f * ny);
        } else {
            movePerspective(camera, {scale * nx, -scale * ny, 0.0f});
        }
    }
    prevCursorPos = cursorPos;
}

void CameraController::movePerspective(DebuggerCamera &camera, const float3 &offset) {
    const float4x4 viewMatrix = mul(camera.viewMatrix, matrixTranslation(offset));
    place(camera, viewMatrix, inverse(viewMatrix));
}

void CameraController::rotatePerspective(DebuggerCamera &camera, float yaw, float pitch) {
    const float3x3 turned = mul(mul(matrixRotationZ(pitch), extract3x3(camera.invViewMatrix)), matrixRotationY(yaw));
    float4x4 invViewMatrix = camera.invViewMatrix;
    for (size_t r = 0; r < 3; r++) {
        invViewMatrix[r] = float4(turned[r], invViewMatrix[r].w);
    }
    place(camera, inverse(invViewMatrix), invViewMatrix);
}

void CameraController::lookAtPerspective(DebuggerCamera &camera, const float3 &position, const float3 &target) {
    const float3 toCamera = position - target;
    const float distance = length(toCamera);
    if (!(distance > 0.0f) || !std::isfinite(distance) || !isFinite(position)) {
        return;
    }
    const float3 back = toCamera / distance;
    // right = normalize(cross(up, back)) with the world's Y axis up, or its Z axis when the view
    // runs along Y.
    float3 right = {back.z, 0.0f, -back.x};
    if (length(right) <= 1e-6f) {
        right = cross(float3(0.0f, 0.0f, 1.0f), back);
    }
    right = normalize(right);
    const float3 up = normalize(cross(back, right));
    camera.invViewMatrix = {{float4(right, 0.0f), float4(up, 0.0f), float4(back, 0.0f), float4(position, 1.0f)}};
    camera.viewMatrix = inverse(camera.invViewMatrix);
}

} // namespace Gleam
