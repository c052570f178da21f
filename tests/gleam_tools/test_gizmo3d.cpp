// Gizmo3D against glm (projection, world sizes), its translation gizmo driven by a scripted cursor,
// and the light editor's picking in the 3D view.
#include <cstring>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "editor_host.hpp"
#include "gleam_gizmo3d.hpp"
#include "gleam_preset_light_inspector.hpp"

using namespace Gleam;
using namespace preset_test;

namespace {

// Sets up one fixed glm camera, hands it to Gizmo3D as the input of each frame and checks what
// comes back: projected points, dragged positions, primitive counts or the editor's selection.
// inputAt() builds a frame's input and glmScreen() gives the pixel of a world point, so scripted
// cursors come from glm and not from the code under test. beginFrame() comes before the queries,
// gizmos and draw calls that use its input, and a grabbed handle stays grabbed across frames until
// the button is released. The light editor tests run the same steps inside EditorHost through a
// draw lambda.
constexpr float width = 1280.0f, height = 720.0f;

// glm's matrices act on column vectors; their columns are the rows of ours.
float4x4 fromGlm(const glm::mat4 &m) {
    float4x4 r;
    for (int i = 0; i < 4; i++) {
        // Column i is copied unchanged into row i, so the translation in glm's m[3] lands in r[3]
        // and no transpose is needed.
        r[size_t(i)] = {m[i].x, m[i].y, m[i].z, m[i].w};
    }
    return r;
}

// The camera sits about 313 units from the origin, well between the near plane at 1 and the far
// plane at 5000, and looks mostly along negative z.
const glm::vec3 eye(40.0f, 80.0f, 300.0f);
const glm::mat4 glmView = glm::lookAt(eye, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
const glm::mat4 glmProj = glm::perspective(0.8f, width / height, 1.0f, 5000.0f);

// down means the button is held and clicked marks the frame of the press: a press passes both, a
// drag only down, hovering or a release neither.
Gizmo3DInput inputAt(float2 cursor, bool down = false, bool clicked = false) {
    Gizmo3DInput input;
    input.viewportSize = {width, height};
    input.viewMatrix = fromGlm(glmView);
    input.projMatrix = fromGlm(glmProj);
    input.cursorPos = cursor;
    input.leftDown = down;
    input.leftClicked = clicked;
    return input;
}

// glm's screen position of a point, y measured from the top.
float2 glmScreen(const float3 &p) {
    // glm::project measures y from the bottom, so a result of 700 in the 720 pixel view becomes 20
    // from the top.
    const glm::vec3 s = glm::project(glm::vec3(p.x, p.y, p.z), glmView, glmProj, glm::vec4(0.0f, 0.0f, width, height));
    return {s.x, height - s.y};
}

} // namespace

TEST(Gizmo3D, ProjectionWorldSizeAndCursorRayAgreeWithGlm) {
    Gizmo3D gizmo;
    gizmo.beginFrame(inputAt({0.0f, 0.0f}));
    for (const float3 &p : {float3{0.0f, 0.0f, 0.0f}, float3{10.0f, 20.0f, 30.0f}, float3{-120.0f, 5.0f, -400.0f}}) {
        float2 screen;
        float depth = 0.0f;
        ASSERT_TRUE(gizmo.project(p, screen, depth));
        const float2 expected = glmScreen(p);
        // The tolerance is a share of the viewport: 1e-4 of 1280 is about 0.13 pixels.
        EXPECT_NEAR(screen.x / width, expected.x / width, 1e-4f);
        EXPECT_NEAR(screen.y / height, expected.y / height, 1e-4f);
        // glm's view space looks down negative z, so the negated z is the distance ahead of the
        // camera.
        EXPECT_NEAR(depth, -(glmView * glm::vec4(p.x, p.y, p.z, 1.0f)).z, 1e-3f) << "the distance along the view";

        // A world size of 50 pixels at p spans 50 pixels on screen, up the view.
        const float size = gizmo.pixelsToWorldSize(p, 50.0f);
        // Column 1 of the inverted view is the camera's up axis in world space. Moving along it
        // keeps the depth, so the pixel scale at p still holds.
        const glm::vec3 up = glm::vec3(glm::inverse(glmView)[1]);
        const float2 raised = glmScreen(p + float3{up.x, up.y, up.z} * size);
        EXPECT_NEAR(expected.y - raised.y, 50.0f, 0.05f);

        // The ray through p's screen position passes through p.
        gizmo.beginFrame(inputAt(expected));
        const Ray3D ray = gizmo.cursorRay();
        EXPECT_TRUE(intersectRaySphere(ray, p, 0.05f));
        // A sphere of one pixel radius placed three pixels away must be missed, which bounds the
        // ray's error from the other side.
        EXPECT_FALSE(intersectRaySphere(ray, p + float3{0.0f, 1.0f, 0.0f} * gizmo.pixelsToWorldSize(p, 3.0f), gizmo.pixelsToWorldSize(p, 1.0f)));
    }
    float2 behind;
    float depth = 0.0f;
    // The camera looks towards smaller z, so adding 10 to the eye's z gives a point behind it.
    EXPECT_FALSE(gizmo.project(float3{eye.x, eye.y, eye.z} + float3{0.0f, 0.0f, 10.0f}, behind, depth)) << "behind the camera";
    // The infinite line would cross this sphere at distances -11 to -9, so only a test that
    // rejects negative distances passes.
    EXPECT_FALSE(intersectRaySphere({{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}, {0.0f, 0.0f, -10.0f}, 1.0f)) << "behind the ray";
}

TEST(Gizmo3D, DraggingTheXHandleMovesOnlyX) {
    Gizmo3D gizmo;
    const float3 start = {10.0f, 20.0f, 30.0f};
    float3 position = start;
    gizmo.beginFrame(inputAt({0.0f, 0.0f}));
    // Measured once at the start and kept, so the grabbed point stays at the same offset from the
    // position throughout the drag.
    const float handle = gizmo.pixelsToWorldSize(position, 64.0f);
    // Aims at 0.6 of 64 pixels' worth of world size along x, away from the centre where the
    // handles meet.
    auto handlePoint = [&](const float3 &p) { return glmScreen(p + float3{handle * 0.6f, 0.0f, 0.0f}); };

    // Hovering alone grabs nothing; the press on the x handle does, without moving it yet.
    gizmo.beginFrame(inputAt(handlePoint(position)));
    EXPECT_FALSE(gizmo.gizmoTranslation("GizmoPosition", position));
    EXPECT_EQ(gizmo.activeId(), 0u);
    gizmo.beginFrame(inputAt(handlePoint(position), true, true));
    EXPECT_FALSE(gizmo.gizmoTranslation("GizmoPosition", position));
    EXPECT_NE(gizmo.activeId(), 0u);

    // The cursor follows where the handle would be after 25 units along x, a few pixels off.
    float2 target = handlePoint(start + float3{25.0f, 0.0f, 0.0f});
    // Leaving the axis by 3 pixels shows that only the part along x counts. It also shifts the
    // nearest point on the axis a little, hence the half unit of tolerance on x below.
    target.y += 3.0f;
    gizmo.beginFrame(inputAt(target, true));
    EXPECT_TRUE(gizmo.gizmoTranslation("GizmoPosition", position));
    EXPECT_NEAR(position.x, start.x + 25.0f, 0.5f);
    // Exact equality holds y and z to being untouched, not merely close.
    EXPECT_EQ(position.y, start.y);
    EXPECT_EQ(position.z, start.z);
    // Where the axis passes under the cursor exactly, the drag lands on the point to 1e-4.
    gizmo.beginFrame(inputAt(handlePoint(start + float3{-40.0f, 0.0f, 0.0f}), true));
    gizmo.gizmoTranslation("GizmoPosition", position);
    // The drag is measured from its start, not from the last frame: x goes from about 35 to 10 -
    // 40 = -30. The tolerance is (10 + 40) * 1e-4 = 0.005.
    EXPECT_NEAR(position.x, start.x - 40.0f, (start.x + 40.0f) * 1e-4f);
    EXPECT_EQ(position.y, start.y);
    EXPECT_EQ(position.z, start.z);

    // beginFrame alone drops the grab when the button is up, so the id is already 0 before the
    // gizmo is called again.
    gizmo.beginFrame(inputAt(target));
    EXPECT_EQ(gizmo.activeId(), 0u) << "releasing the button ends the drag";
    EXPECT_FALSE(gizmo.gizmoTranslation("GizmoPosition", position));
    // The count belongs to the frame: one call since beginFrame gives 1, although earlier frames
    // made calls too.
    EXPECT_EQ(gizmo.gizmoCount(), 1u);
    ImDrawList *none = nullptr;
    gizmo.endFrame(none);
    EXPECT_EQ(gizmo.primitiveCount(), 0u);
}

TEST(Gizmo3D, PrimitivesBehindTheCameraAreCutAndDegenerateShapesDrawNothing) {
    Gizmo3D gizmo;
    gizmo.beginFrame(inputAt({0.0f, 0.0f}));
    const float3 camera = {eye.x, eye.y, eye.z};
    // The eye is at z = 300, so the ends at z = 350 and 380 are both behind it.
    gizmo.drawLine(camera + float3{0.0f, 0.0f, 50.0f}, camera + float3{0.0f, 0.0f, 80.0f}, 1.0f, {1, 1, 1, 1});
    EXPECT_EQ(gizmo.primitiveCount(), 0u) << "wholly behind";
    gizmo.drawLine(camera + float3{0.0f, 0.0f, 50.0f}, {0.0f, 0.0f, 0.0f}, 1.0f, {1, 1, 1, 1});
    EXPECT_EQ(gizmo.primitiveCount(), 1u) << "the part in front";
    gizmo.drawCircle({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 5.0f, {1, 1, 1, 1});
    gizmo.drawSphereFilled({0.0f, 0.0f, 0.0f}, 0.0f, {1, 1, 1, 1});
    EXPECT_EQ(gizmo.primitiveCount(), 1u) << "a zero normal or radius";
    // The line kept from above and the three circles make 4. The two degenerate shapes added
    // nothing.
    gizmo.drawSphere({0.0f, 0.0f, 0.0f}, 10.0f, {1, 1, 1, 1}, 64);
    EXPECT_EQ(gizmo.primitiveCount(), 4u) << "three great circles";
}

TEST(LightInspector, ClickingALightsSphereSelectsItWithoutGrabbingTheGizmo) {
    PresetLightsLibraryInspector editor;
    PresetLightsLibrary library;
    PresetLights room;
    interop::PointLight lamp = newPointLight({10.0f, 20.0f, 30.0f});
    lamp.diffuseColor = {0.0f, 0.0f, 0.0f}; // a black light still draws
    room.lights["lamp"] = {lamp, true};
    room.lights["other"] = {newPointLight({-200.0f, 0.0f, 0.0f}), true};
    library.presetMap["room"] = room;

    EditorHost host("Lights");
    Gizmo3D gizmo;
    Gizmo3DInput input = inputAt({0.0f, 0.0f});
    // Reads input by reference, so assigning a new one changes what the next frame sees. It has to
    // run inside a host frame, since the foreground list belongs to ImGui's current frame.
    auto draw = [&] {
        gizmo.beginFrame(input);
        editor.inspectLibrary(library, gizmo);
        editor.inspectSelection(library, gizmo);
        gizmo.endFrame(ImGui::GetForegroundDrawList());
    };
    // ImGui hashes a label together with the ids around it, so the child window and the pushed
    // preset name must match the editor's nesting for the ids to hit its widgets.
    const Scope row = host.window().child("##lightPresets").push("room");
    host.frame(draw);
    host.press(row.id("room"), draw); // opens the header
    EXPECT_TRUE(host.shows("lamp"));

    // The click lands on the sphere's centre, where the gizmo's handles start too.
    input = inputAt(glmScreen({10.0f, 20.0f, 30.0f}), true, true);
    host.frame(draw);
    EXPECT_EQ(editor.selectedPresetName, "room");
    EXPECT_EQ(editor.selectedLightName, "lamp");
    EXPECT_EQ(gizmo.gizmoCount(), 0u) << "no gizmo in the frame of the pick";
    EXPECT_EQ(gizmo.activeId(), 0u);

    // The button stays down over the handles while the click flag is cleared, so a gizmo that
    // grabbed on the held state alone would fail here.
    input.leftClicked = false;
    host.frame(draw);
    EXPECT_EQ(gizmo.gizmoCount(), 1u);
    EXPECT_EQ(gizmo.activeId(), 0u) << "the held button of the pick does not grab it later";
    EXPECT_TRUE(host.shows("Attenuation radius"));

    // A click on nothing keeps the selection.
    input = inputAt({5.0f, 5.0f}, true, true);
    host.frame(draw);
    EXPECT_EQ(editor.selectedLightName, "lamp");

    // New, Duplicate and Delete through the buttons.
    input = inputAt({5.0f, 5.0f});
    host.press(row.id("Duplicate##light"), draw);
    // Each button moves the selection to its result, so the steps build on each other: the Delete
    // below removes point_01, the light New has just made.
    EXPECT_EQ(editor.selectedLightName, "lamp_000");
    host.press(row.id("New##light"), draw);
    EXPECT_EQ(editor.selectedLightName, "point_01");
    const interop::float3 made = library.presetMap.at("room").lights.at("point_01").pointLight.position;
    // A positive dot product puts the light within 90 degrees of the direction from the eye to the
    // origin.
    EXPECT_GT(glm::dot(glm::vec3(made.x, made.y, made.z) - eye, glm::vec3(0.0f) - eye), 0.0f) << "the new light is ahead of the view";
    host.press(row.id("Delete##light"), draw);
    EXPECT_EQ(library.presetMap.at("room").lights.count("point_01"), 0u);
    EXPECT_TRUE(editor.selectedLightName.empty());
}

TEST(LightInspector, NameFieldRenamesOrRefusesAndSpotFalloffFollowsTheMaximum) {
    PresetLightsLibraryInspector editor;
    PresetLightsLibrary library;
    PresetLights room;
    room.lights["lamp"] = {newPointLight({0.0f, 0.0f, 0.0f}), true};
    room.lights["torch"] = {newPointLight({0.0f, 0.0f, 0.0f}), true};
    library.presetMap["room"] = room;
    // Setting the selection directly spares the test the library list and the click, so draw runs
    // only inspectSelection.
    editor.selectedPresetName = "room";
    editor.selectedLightName = "lamp";
    EditorHost host("Lights");
    Gizmo3D gizmo;
    auto draw = [&] {
        gizmo.beginFrame(inputAt({0.0f, 0.0f}));
        editor.inspectSelection(library, gizmo);
        gizmo.endFrame(nullptr);
    };
    host.frame(draw);
    const ImGuiID nameField = host.window().id("Name");

    // A taken name is refused; the light keeps its name.
    host.type(nameField, "torch", draw);
    EXPECT_EQ(editor.selectedLightName, "lamp");
    // Two lights must remain: storing lamp under the taken name would have replaced torch or
    // dropped an entry.
    EXPECT_EQ(library.presetMap.at("room").lights.size(), 2u);
    host.type(nameField, "lantern", draw);
    EXPECT_EQ(editor.selectedLightName, "lantern");
    EXPECT_EQ(library.presetMap.at("room").lights.count("lamp"), 0u);

    // The ids below include the light's name, so this scope is valid only after the rename to
    // lantern.
    const Scope widgets = host.window().push("room_lantern");
    // The falloff is raised to 0.5 first, so the maximum of 0.2 typed next falls below it and has
    // to pull it down.
    host.type(widgets.id("Spot falloff cosine"), "0.5", draw);
    host.type(widgets.id("Spot maximum cosine"), "0.2", draw);
    const interop::PointLight &light = library.presetMap.at("room").lights.at("lantern").pointLight;
    EXPECT_FLOAT_EQ(light.spotMaxCosine, 0.2f);
    EXPECT_FLOAT_EQ(light.spotFalloffCosine, 0.2f) << "pulled down with the maximum";
}
