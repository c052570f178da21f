// Gizmo3D: the developer tools' small immediate-mode 3D layer over Dear ImGui. During one frame a
// tool draws lines, circles and spheres in world space and moves points with a translation gizmo;
// at the end of the frame the primitives, projected to the screen, go into an ImGui draw list
// (normally the foreground list): sorted ones far to near (no depth test), the others in the order
// they came, the gizmos' handles on top.
//
// Matrices follow the renderer's convention: row vectors, clip = mul(float4(world, 1), view * proj).
// Screen positions are ImGui pixels from the top left of the viewport. Everything here is called
// on the thread that builds the ImGui frame; only endFrame touches ImGui.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gleam_vector_math.hpp"

struct ImDrawList;

namespace Gleam {

struct Gizmo3DInput {
    float2 viewportSize = {1.0f, 1.0f};
    float4x4 viewMatrix = float4x4::identity();
    float4x4 projMatrix = float4x4::identity();
    // The cursor in viewport pixels.
    float2 cursorPos;
    // The left button is held; it went down in this frame. A host leaves both false while the
    // cursor is over one of its ImGui windows (io.WantCaptureMouse), so a click on a widget picks
    // nothing behind it.
    bool leftDown = false;
    bool leftClicked = false;
};

struct Ray3D {
    float3 origin;
    // Unit length.
    float3 direction;
};

// Whether the line of the ray meets the sphere in front of the ray's origin (or around it).
bool intersectRaySphere(const Ray3D &ray, const float3 &center, float radius);

class Gizmo3D {
public:
    // Starts a frame: drops the last frame's primitives and takes the view, the cursor and the
    // buttons. A drag in progress ends when the button is no longer held.
    void beginFrame(const Gizmo3DInput &input);
    // Projects the frame's primitives into `drawList` and drops them.
    void endFrame(ImDrawList *drawList);

    const Gizmo3DInput &input() const { return input_; }
    // The camera's position and its +Z axis in world space (backwards for a right-handed view).
    float3 viewOrigin() const;
    float3 viewDirection() const;
    // The ray from the camera through the cursor.
    Ray3D cursorRay() const;
    // The screen position of a world point and its distance along the view; false for a point
    // behind the camera.
    bool project(const float3 &point, float2 &screen, float &depth) const;
    // The world size at `point` of `pixels` screen pixels.
    float pixelsToWorldSize(const float3 &point, float pixels) const;

    // While sorting is on, primitives are drawn far to near; off, in the order they came.
    void pushEnableSorting(bool enabled);
    void popEnableSorting();

    // Colours are RGBA in 0..1; sizes of lines in pixels. A detail below 0 picks the number of
    // segments from the size on screen.
    void drawLine(const float3 &a, const float3 &b, float size, const float4 &color);
    void drawCircle(const float3 &center, const float3 &normal, float radius, const float4 &color, int detail = -1);
    void drawSphereFilled(const float3 &center, float radius, const float4 &color, int detail = -1);
    void drawSphere(const float3 &center, float radius, const float4 &color, int segments);

    // A translation gizmo for `position`: three axis handles; pressing the left button on one and
    // dragging moves the point along that world axis only. True when the position changed.
    bool gizmoTranslation(const char *id, float3 &position);
    // The gizmo being dragged (0: none) and how many gizmos were drawn in this frame.
    uint32_t activeId() const { return activeId_; }
    uint32_t gizmoCount() const { return gizmoCount_; }
    size_t primitiveCount() const { return primitives_.size(); }

private:
    struct Primitive {
        std::vector<float2> points; // a polyline, or the centre of a disc
        float radius = 0.0f;        // a filled disc when > 0
        float thickness = 1.0f;
        uint32_t color = 0;
        float depth = 0.0f;
        int layer = 0; // 0 in order, 1 sorted, 2 gizmo handles
        uint32_t order = 0;
    };

    float4 clip(const float3 &point) const;
    void addPolyline(const std::vector<float3> &points, bool closed, float size, const float4 &color, int layer);
    int layer() const;

    Gizmo3DInput input_;
    float4x4 viewProj_ = float4x4::identity();
    float4x4 invViewProj_ = float4x4::identity();
    float4x4 invView_ = float4x4::identity();
    std::vector<bool> sorting_;
    std::vector<Primitive> primitives_;
    uint32_t gizmoCount_ = 0;

    uint32_t activeId_ = 0;
    int activeAxis_ = -1;
    float3 dragAnchor_;
    float dragStart_ = 0.0f;
};

} // namespace Gleam
