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
    // As the menus leave it between their frames (this test is the only thread).
    ImGui::SetCurrentContext(menus);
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
