// The inspector's interface context without a GPU or a window: frames built between newFrame and
// endFrame leave the menus' ImGui context current and usable, window placement survives closing
// through the ini file, and without a window no event is fed.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "gleam_inspector.hpp"
#include "kilnui/imgui_lock.hpp"

namespace {

using Gleam::Inspector;
using Gleam::UserConfiguration;

std::unique_ptr<Inspector> makeInspector(SDL_Window *window = nullptr) {
    return std::make_unique<Inspector>(nullptr, nullptr, nullptr, UserConfiguration::GraphicsAPI::Vulkan, window);
}

void frame(Inspector &inspector, const std::function<void()> &build) {
    inspector.newFrame();
    build();
    inspector.endFrame();
}

TEST(Inspector, FramesLeaveTheMenusContextCurrent) {
    ImGuiContext *menus = nullptr;
    {
        kilnui::ImGuiLock lock(nullptr);
        menus = ImGui::CreateContext();
    }
    // As the menus leave it between their frames (this test is the only thread); like theirs, it
    // keeps no placement file.
    ImGui::SetCurrentContext(menus);
    ImGui::GetIO().IniFilename = nullptr;
    for (int open = 0; open < 2; open++) {
        auto inspector = makeInspector();
        for (int i = 0; i < 3; i++) {
            frame(*inspector, [] {
                ImGui::Begin("Game editor");
                ImGui::Text("Frame");
                ImGui::End();
            });
            EXPECT_EQ(ImGui::GetCurrentContext(), menus);
        }
        EXPECT_EQ(inspector->finishedFrames(), 3u);
    }
    EXPECT_EQ(ImGui::GetCurrentContext(), menus);
    // The menus' context still builds frames.
    kilnui::ImGuiLock lock(menus);
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(320.0f, 240.0f);
    unsigned char *pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // A window that fits itself shows from its second frame.
    for (int i = 0; i < 2; i++) {
        ImGui::NewFrame();
        ImGui::Text("Menus");
        ImGui::Render();
    }
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
    ImGui::DestroyContext(menus);
}

TEST(Inspector, PlacementSurvivesClosingThroughTheIniFile) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("inspector-ini-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path ini = folder / "gleam-imgui.ini";
    auto place = [](ImVec2 *seen, bool move) {
        ImGui::SetNextWindowPos(ImVec2(10.0f, 10.0f), ImGuiCond_FirstUseEver);
        ImGui::Begin("Game editor");
        if (move) {
            ImGui::SetWindowPos(ImVec2(123.0f, 45.0f));
        }
        *seen = ImGui::GetWindowPos();
        ImGui::End();
    };
    ImVec2 seen;
    {
        auto inspector = makeInspector();
        inspector->setIniPath(ini);
        frame(*inspector, [&] { place(&seen, false); });
        EXPECT_EQ(seen.x, 10.0f);
        frame(*inspector, [&] { place(&seen, true); });
        frame(*inspector, [&] { place(&seen, false); });
        EXPECT_EQ(seen.x, 123.0f);
    }
    ASSERT_TRUE(std::filesystem::exists(ini));
    EXPECT_FALSE(std::filesystem::exists(folder / "gleam-imgui.ini.tmp"));
    {
        auto inspector = makeInspector();
        inspector->setIniPath(ini);
        frame(*inspector, [&] { place(&seen, false); });
        EXPECT_EQ(seen.x, 123.0f);
        EXPECT_EQ(seen.y, 45.0f);
    }
    std::filesystem::remove_all(folder);
}

// Without a placement file (no user folder), window placement is not kept anywhere: nothing is
// written into the working folder.
TEST(Inspector, WithoutAPlacementFileNothingIsWrittenIntoTheWorkingFolder) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("inspector-cwd-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    {
        auto inspector = makeInspector();
        for (int i = 0; i < 2; i++) {
            frame(*inspector, [] {
                ImGui::Begin("Game editor");
                ImGui::Text("Frame");
                ImGui::End();
            });
        }
    }
    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "a file was left in " << folder;
    std::filesystem::remove_all(folder);
}

// The gizmo layer's frame is the inspector's: it starts with ImGui's display size, cursor and left
// button and the view the host set, and ends in the frame's foreground list.
TEST(Inspector, FramesCarryTheGizmoLayer) {
    auto inspector = makeInspector();
    auto mouse = [&](float x, float y, bool down) {
        kilnui::ImGuiLock lock(inspector->context());
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = ImVec2(640.0f, 480.0f);
        io.MousePos = ImVec2(x, y);
        io.MouseDown[ImGuiMouseButton_Left] = down;
    };
    Gleam::float4x4 view = Gleam::float4x4::identity();
    view[3] = {5.0f, 6.0f, 7.0f, 1.0f};
    inspector->setGizmoView(view, Gleam::float4x4::identity());
    // A window away from the cursor, then one under it.
    auto window = [](ImVec2 at) {
        ImGui::SetNextWindowPos(at);
        ImGui::SetNextWindowSize(ImVec2(100.0f, 100.0f));
        ImGui::Begin("Light library");
        ImGui::End();
    };

    mouse(200.0f, 150.0f, false);
    frame(*inspector, [&] { window(ImVec2(400.0f, 300.0f)); });
    const size_t withoutGizmo = inspector->keptVertexCount();
    mouse(200.0f, 150.0f, true);
    frame(*inspector, [&] {
        const Gleam::Gizmo3DInput &input = inspector->gizmo().input();
        EXPECT_EQ(input.viewportSize.x, 640.0f);
        EXPECT_EQ(input.viewportSize.y, 480.0f);
        EXPECT_EQ(input.cursorPos.x, 200.0f);
        EXPECT_EQ(input.cursorPos.y, 150.0f);
        EXPECT_TRUE(input.leftDown);
        EXPECT_TRUE(input.leftClicked);
        EXPECT_EQ(input.viewMatrix[3].z, 7.0f);
        window(ImVec2(400.0f, 300.0f));
        inspector->gizmo().drawLine({-0.5f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}, 4.0f, {1.0f, 1.0f, 1.0f, 1.0f});
        EXPECT_EQ(inspector->gizmo().primitiveCount(), 1u);
    });
    EXPECT_GT(inspector->keptVertexCount(), withoutGizmo) << "the line reached the frame's draw data";
    EXPECT_EQ(inspector->gizmo().primitiveCount(), 0u);

    // The button held over one of the overlay's windows grabs nothing in the 3D view.
    mouse(200.0f, 150.0f, false);
    frame(*inspector, [&] { window(ImVec2(150.0f, 100.0f)); });
    mouse(200.0f, 150.0f, true);
    frame(*inspector, [&] {
        EXPECT_FALSE(inspector->gizmo().input().leftDown);
        EXPECT_FALSE(inspector->gizmo().input().leftClicked);
        window(ImVec2(150.0f, 100.0f));
    });
    frame(*inspector, [&] { window(ImVec2(150.0f, 100.0f)); });
    EXPECT_EQ(inspector->keptVertexCount(), withoutGizmo) << "a frame without primitives draws none of the last one's";
}

TEST(InspectorWithoutWindow, FeedsNothing) {
    auto inspector = makeInspector();
    SDL_Event down = {};
    down.type = SDL_KEYDOWN;
    down.key.keysym.scancode = SDL_SCANCODE_F1;
    SDL_Event click = {};
    click.type = SDL_MOUSEBUTTONDOWN;
    EXPECT_FALSE(inspector->handleSdlEvent(&down));
    EXPECT_FALSE(inspector->handleSdlEvent(&click));
}

} // namespace
