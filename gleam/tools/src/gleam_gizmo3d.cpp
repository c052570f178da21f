/*
 * Draws lines, circles and spheres over a 3D view and moves points by draggable axis handles.
 * beginFrame stores the input and the matrices the other calls project with, the draw calls turn
 * world points into screen primitives, and endFrame sorts these and passes them to an ImGui draw
 * list. Layer 0 keeps the order of the calls, layer 1 runs from far to near, and layer 2 puts the
 * handles on top. A drag outlives the frame in activeId_, activeAxis_, dragAnchor_ and dragStart_,
 * until beginFrame sees the button up.
 */
#include "gleam_gizmo3d.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <imgui.h>

namespace Gleam {

namespace {

// Points closer to the camera than this (in clip w) are cut off.
constexpr float nearW = 1e-4f;
// Length of a gizmo's axis handles and the distance from a handle that still grabs it, in pixels.
constexpr float handlePixels = 64.0f;
constexpr float grabPixels = 8.0f;

uint32_t hashId(const char *text) {
    uint32_t h = 2166136261u;
    for (const char *c = text; *c != '\0'; c++) {
        h = (h ^ uint8_t(*c)) * 16777619u;
    }
    // 0 in activeId_ means that nothing is dragged, so no gizmo may have it as its id.
    return h == 0 ? 1 : h;
}

uint32_t packColor(const float4 &c) {
    auto channel = [](float v) {
        // NaN goes to 0 like any value below the range.
        const float clamped = v >= 0.0f ? std::min(v, 1.0f) : 0.0f;
        // Adding a half rounds to the nearest step: 0.5 gives 128.
        return uint32_t(clamped * 255.0f + 0.5f);
    };
    return channel(c.x) << IM_COL32_R_SHIFT | channel(c.y) << IM_COL32_G_SHIFT | channel(c.z) << IM_COL32_B_SHIFT |
           channel(c.w) << IM_COL32_A_SHIFT;
}

float distanceToSegment(const float2 &p, const float2 &a, const float2 &b) {
    const float2 ab = b - a;
    const float lengthSquared = dot(ab, ab);
    // Clamping measures to an end point when p lies beyond it: for a (0, 0), b (10, 0) and p (13,
    // 4), t is 1.3, cut to 1, and the distance is 5. A segment of no length counts as the point a.
    const float t = lengthSquared > 0.0f ? std::clamp(dot(p - a, ab) / lengthSquared, 0.0f, 1.0f) : 0.0f;
    return length(p - (a + ab * t));
}

// The parameter s of the point a + s u of a line closest to the line of the ray; false when they
// are parallel.
bool closestOnLine(const Ray3D &ray, const float3 &a, const float3 &u, float &s) {
    const float3 w0 = a - ray.origin;
    const float uu = dot(u, u), ud = dot(u, ray.direction), dd = dot(ray.direction, ray.direction);
    const float denominator = uu * dd - ud * ud;
    // The denominator is uu * dd times the squared sine of the angle between the lines, so the
    // test does not depend on their lengths; it rejects angles below about 0.001 radians.
    if (std::fabs(denominator) < 1e-6f * uu * dd) {
        return false;
    }
    // With a at the origin, u along X and a ray from (3, 0, 5) along -Z, w0 is (-3, 0, -5) and s
    // is 3.
    s = (ud * dot(ray.direction, w0) - dd * dot(u, w0)) / denominator;
    return true;
}

float3 xyz(const float4 &v) { return {v.x, v.y, v.z}; }

} // namespace

// The ray's direction must have length 1, as cursorRay gives it, or `along` is no distance. An
// origin inside the sphere counts as a hit.
bool intersectRaySphere(const Ray3D &ray, const float3 &center, float radius) {
    const float3 toCenter = center - ray.origin;
    const float along = dot(toCenter, ray.direction);
    const float distanceSquared = dot(toCenter, toCenter) - along * along;
    if (distanceSquared > radius * radius) {
        return false;
    }
    // The far intersection must lie ahead of the origin.
    return along + std::sqrt(radius * radius - distanceSquared) >= 0.0f;
}

void Gizmo3D::beginFrame(const Gizmo3DInput &input) {
    input_ = input;
    // Points are row vectors multiplied from the left, so the view comes first; for the same
    // reason row 3 of the inverse view is the camera's position.
    viewProj_ = mul(input.viewMatrix, input.projMatrix);
    invViewProj_ = inverse(viewProj_);
    invView_ = inverse(input.viewMatrix);
    primitives_.clear();
    sorting_.clear();
    gizmoCount_ = 0;
    if (!input.leftDown) {
        activeId_ = 0;
        activeAxis_ = -1;
    }
}

float3 Gizmo3D::viewOrigin() const { return xyz(invView_[3]); }

float3 Gizmo3D::viewDirection() const {
    const float3 axis = xyz(invView_[2]);
    const float l = length(axis);
    return l > 0.0f ? axis / l : axis;
}

Ray3D Gizmo3D::cursorRay() const {
    // Pixels to the range -1 to 1, with Y turned over since pixels count downwards: in an 800 by
    // 600 viewport the cursor (400, 150) becomes (0, 0.5).
    const float x = 2.0f * input_.cursorPos.x / input_.viewportSize.x - 1.0f;
    const float y = 1.0f - 2.0f * input_.cursorPos.y / input_.viewportSize.y;
    auto unproject = [&](float z) {
        const float4 v = mul(float4{x, y, z, 1.0f}, invViewProj_);
        return xyz(v) / v.w;
    };
    // Both depths lie inside either depth convention, -1 to 1 or 0 to 1.
    const float3 nearPoint = unproject(0.0f), farPoint = unproject(0.5f);
    Ray3D ray;
    ray.direction = normalize(farPoint - nearPoint);
    // A perspective projection has its eye at the camera; an orthographic one starts the ray at
    // the front of the depth range (whichever of the two conventions it uses).
    const bool perspective = input_.projMatrix[3][3] == 0.0f;
    ray.origin = perspective ? viewOrigin() : unproject(-1.0f);
    // When depth values fall with distance, 0.5 is the nearer of the two points and the difference
    // points backwards; the ray is turned to face the scene again.
    if (perspective && dot(farPoint - ray.origin, ray.direction) < 0.0f) {
        ray.direction = -ray.direction;
    }
    return ray;
}

float4 Gizmo3D::clip(const float3 &point) const { return mul(float4{point.x, point.y, point.z, 1.0f}, viewProj_); }

bool Gizmo3D::project(const float3 &point, float2 &screen, float &depth) const {
    const float4 c = clip(point);
    // At or behind the eye the division by w would fail or mirror the point; the outputs are then
    // left untouched.
    if (c.w < nearW) {
        return false;
    }
    screen = {(c.x / c.w * 0.5f + 0.5f) * input_.viewportSize.x, (0.5f - c.y / c.w * 0.5f) * input_.viewportSize.y};
    depth = c.w;
    return true;
}

// The world length that covers `pixels` at the depth of the point. With w 10, a projection scale
// of 1 and a viewport 640 high, 64 pixels are 2 units. 0 means that no size can be given.
float Gizmo3D::pixelsToWorldSize(const float3 &point, float pixels) const {
    const float w = std::fabs(clip(point).w);
    const float scale = std::fabs(input_.projMatrix[1][1]);
    if (scale == 0.0f || input_.viewportSize.y <= 0.0f) {
        return 0.0f;
    }
    return pixels * 2.0f * w / (input_.viewportSize.y * scale);
}

void Gizmo3D::pushEnableSorting(bool enabled) { sorting_.push_back(enabled); }

void Gizmo3D::popEnableSorting() {
    if (!sorting_.empty()) {
        sorting_.pop_back();
    }
}

// The innermost pushed value decides; with nothing pushed, sorting is off.
int Gizmo3D::layer() const { return !sorting_.empty() && sorting_.back() ? 1 : 0; }

void Gizmo3D::addPolyline(const std::vector<float3> &points, bool closed, float size, const float4 &color, int layerIndex) {
    const size_t count = points.size();
    if (count < 2) {
        return;
    }
    const size_t segments = closed ? count : count - 1;
    // Each segment is cut at the near plane; the pieces in front become separate polylines.
    Primitive current;
    float depthSum = 0.0f;
    size_t depthCount = 0;
    // Ends the current piece. One with fewer than two points is dropped; the others are sorted by
    // the mean w of their points.
    auto flush = [&] {
        if (current.points.size() >= 2) {
            current.thickness = size;
            current.color = packColor(color);
            current.depth = depthSum / float(depthCount);
            current.layer = layerIndex;
            current.order = uint32_t(primitives_.size());
            primitives_.push_back(std::move(current));
        }
        current = Primitive();
        depthSum = 0.0f;
        depthCount = 0;
    };
    auto toScreen = [&](const float4 &c) {
        depthSum += c.w;
        depthCount++;
        return float2{(c.x / c.w * 0.5f + 0.5f) * input_.viewportSize.x, (0.5f - c.y / c.w * 0.5f) * input_.viewportSize.y};
    };
    for (size_t i = 0; i < segments; i++) {
        float4 a = clip(points[i]), b = clip(points[(i + 1) % count]);
        if (a.w < nearW && b.w < nearW) {
            flush();
            continue;
        }
        const bool cutStart = a.w < nearW, cutEnd = b.w < nearW;
        if (cutStart) {
            // Moves the hidden end to where w equals nearW: from w -1 to w 3 that is about a
            // quarter of the way from a to b.
            a = a + (b - a) * ((nearW - a.w) / (b.w - a.w));
        } else if (cutEnd) {
            b = a + (b - a) * ((nearW - a.w) / (b.w - a.w));
        }
        // A continued piece already ends in a, so only b is added. Here flush must run before
        // toScreen, whose depth sums it resets.
        if (cutStart || current.points.empty()) {
            flush();
            current.points.push_back(toScreen(a));
        }
        current.points.push_back(toScreen(b));
        if (cutEnd) {
            flush();
        }
    }
    flush();
}

void Gizmo3D::drawLine(const float3 &a, const float3 &b, float size, const float4 &color) { addPolyline({a, b}, false, size, color, layer()); }

void Gizmo3D::drawCircle(const float3 &center, const float3 &normal, float radius, const float4 &color, int detail) {
    const float normalLength = length(normal);
    if (!(normalLength > 0.0f) || !(radius > 0.0f)) {
        return;
    }
    const float3 n = normal / normalLength;
    // The helper must not be nearly parallel to n, or the cross product shrinks towards zero and
    // cannot be normalized.
    const float3 helper = std::fabs(n.y) < 0.9f ? float3{0.0f, 1.0f, 0.0f} : float3{1.0f, 0.0f, 0.0f};
    const float3 t = normalize(cross(n, helper));
    const float3 b = cross(n, t);
    int segments = detail;
    if (segments < 0) {
        const float pixel = pixelsToWorldSize(center, 1.0f);
        const float screenRadius = pixel > 0.0f ? radius / pixel : 0.0f;
        // One segment for every 4 pixels of radius, from 8 to 64: a radius of 100 pixels gives 25.
        segments = int(std::clamp(screenRadius / 4.0f, 8.0f, 64.0f));
    }
    segments = std::max(segments, 3);
    std::vector<float3> points(static_cast<size_t>(segments));
    for (int i = 0; i < segments; i++) {
        const float angle = 2.0f * std::numbers::pi_v<float> * float(i) / float(segments);
        points[size_t(i)] = center + (t * std::cos(angle) + b * std::sin(angle)) * radius;
    }
    addPolyline(points, true, 1.0f, color, layer());
}

void Gizmo3D::drawSphereFilled(const float3 &center, float radius, const float4 &color, int detail) {
    float2 screen;
    float depth = 0.0f;
    const float pixel = pixelsToWorldSize(center, 1.0f);
    if (!project(center, screen, depth) || !(pixel > 0.0f) || !(radius > 0.0f)) {
        return;
    }
    Primitive disc;
    disc.points = {screen};
    disc.radius = radius / pixel;
    // A disc is a single point with a radius, and its thickness field carries the segment count
    // for endFrame; 0 leaves the count to ImGui.
    disc.thickness = float(std::max(detail, 0));
    disc.color = packColor(color);
    disc.depth = depth;
    disc.layer = layer();
    disc.order = uint32_t(primitives_.size());
    primitives_.push_back(std::move(disc));
}

void Gizmo3D::drawSphere(const float3 &center, float radius, const float4 &color, int segments) {
    drawCircle(center, {1.0f, 0.0f, 0.0f}, radius, color, segments);
    drawCircle(center, {0.0f, 1.0f, 0.0f}, radius, color, segments);
    drawCircle(center, {0.0f, 0.0f, 1.0f}, radius, color, segments);
}

bool Gizmo3D::gizmoTranslation(const char *idText, float3 &position) {
    const uint32_t id = hashId(idText);
    gizmoCount_++;
    // The handles keep about the same length on screen at any distance.
    const float handle = pixelsToWorldSize(position, handlePixels);
    const Ray3D ray = cursorRay();
    const float3 axes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

    bool changed = false;
    if (activeId_ == id) {
        float s = 0.0f;
        if (closestOnLine(ray, dragAnchor_, axes[activeAxis_], s)) {
            // Measured from the position at the grab, not from the last frame, so errors do not
            // add up and the handle does not jump to the cursor. With the anchor at 10, a grab at
            // s 2 and the cursor now at s 5, the coordinate is 13.
            const float moved = dragAnchor_[size_t(activeAxis_)] + (s - dragStart_);
            if (std::isfinite(moved) && moved != position[size_t(activeAxis_)]) {
                position[size_t(activeAxis_)] = moved;
                changed = true;
            }
        }
    }

    int hovered = -1;
    float2 start;
    float depth = 0.0f;
    // While any gizmo is dragged, none looks for a hovered axis, so a drag cannot pass to another
    // one.
    if (activeId_ == 0 && project(position, start, depth)) {
        float nearest = grabPixels;
        for (int axis = 0; axis < 3; axis++) {
            float2 end;
            if (project(position + axes[axis] * handle, end, depth)) {
                const float d = distanceToSegment(input_.cursorPos, start, end);
                // The limit shrinks with each hit, so the closest axis wins and the earlier one
                // keeps a tie.
                if (d < nearest) {
                    nearest = d;
                    hovered = axis;
                }
            }
        }
        float s = 0.0f;
        // An axis seen end-on is parallel to the ray and cannot be grabbed, since no position
        // along it can be read from the cursor.
        if (hovered >= 0 && input_.leftClicked && closestOnLine(ray, position, axes[hovered], s)) {
            activeId_ = id;
            activeAxis_ = hovered;
            dragAnchor_ = position;
            dragStart_ = s;
        }
    }

    const float4 axisColors[3] = {{1.0f, 0.2f, 0.2f, 1.0f}, {0.2f, 1.0f, 0.2f, 1.0f}, {0.3f, 0.4f, 1.0f, 1.0f}};
    const float4 highlight = {1.0f, 0.9f, 0.2f, 1.0f};
    for (int axis = 0; axis < 3; axis++) {
        const bool lit = axis == hovered || (activeId_ == id && axis == activeAxis_);
        addPolyline({position, position + axes[axis] * handle}, false, 3.0f, lit ? highlight : axisColors[axis], 2);
    }
    return changed;
}

void Gizmo3D::endFrame(ImDrawList *drawList) {
    std::stable_sort(primitives_.begin(), primitives_.end(), [](const Primitive &a, const Primitive &b) {
        if (a.layer != b.layer) {
            return a.layer < b.layer;
        }
        // In layer 1 the farthest primitive is drawn first, so nearer ones cover it.
        return a.layer == 1 ? a.depth > b.depth : a.order < b.order;
    });
    if (drawList != nullptr) {
        for (const Primitive &p : primitives_) {
            if (p.radius > 0.0f) {
                drawList->AddCircleFilled(ImVec2(p.points[0].x, p.points[0].y), p.radius, p.color, int(p.thickness));
                continue;
            }
            std::vector<ImVec2> points;
            points.reserve(p.points.size());
            for (const float2 &q : p.points) {
                points.emplace_back(q.x, q.y);
            }
            // No closing flag is needed: a closed line that was not cut already ends in its first
            // point, and the pieces of a cut one must stay open.
            drawList->AddPolyline(points.data(), int(points.size()), p.color, 0, p.thickness);
        }
    }
    primitives_.clear();
}

} // namespace Gleam
