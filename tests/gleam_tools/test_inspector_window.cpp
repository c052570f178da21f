// The inspector's event feeding on a real SDL window under a virtual X server: events over the
// overlay are withheld from the host, keys only while a text field takes them, text never.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gleam_inspector.hpp"

namespace {

using Gleam::Inspector;
using Gleam::UserConfiguration;

std::unique_ptr<Inspector> makeInspector(SDL_Window *window) {
    return std::make_unique<Inspector>(nullptr, nullptr, nullptr, UserConfiguration::GraphicsAPI::Vulkan, window);
}

void frame(Inspector &inspector, const std::function<void()> &build) {
    inspector.newFrame();
    build();
    inspector.endFrame();
}

class InspectorEvents : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
        window = SDL_CreateWindow("inspector", 0, 0, 640, 480, SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        inspector = makeInspector(window);
    }
    void TearDown() override {
        inspector.reset();
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
    }

    // An overlay window over (0, 0)-(200, 200) and, when asked, a text field taking the keyboard.
    void overlayFrame(bool focusText) {
        frame(*inspector, [&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(200.0f, 200.0f));
            ImGui::Begin("Overlay");
            if (focusText) {
                ImGui::SetKeyboardFocusHere();
            }
            ImGui::InputText("Name", text, sizeof(text));
            ImGui::End();
        });
    }

    // Moves the pointer and lets SDL see it enter the window.
    void moveMouse(int x, int y) {
        SDL_WarpMouseInWindow(window, x, y);
        for (int i = 0; i < 50 && SDL_GetMouseFocus() != window; i++) {
            SDL_PumpEvents();
            SDL_Delay(10);
        }
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    SDL_Window *window = nullptr;
    std::unique_ptr<Inspector> inspector;
    char text[64] = {};
};

SDL_Event mouseEvent(uint32_t type) {
    SDL_Event event = {};
    event.type = type;
    if (type == SDL_MOUSEWHEEL) {
        event.wheel.y = 1;
    } else if (type != SDL_MOUSEMOTION) {
        event.button.button = SDL_BUTTON_LEFT;
    }
    return event;
}

SDL_Event keyEvent(uint32_t type, SDL_Scancode scancode) {
    SDL_Event event = {};
    event.type = type;
    event.key.keysym.scancode = scancode;
    return event;
}

TEST_F(InspectorEvents, MouseOverTheOverlayNeverReachesTheHost) {
    struct Case {
        int x;
        int y;
        bool withheld;
    };
    for (const Case c : {Case{50, 50, true}, Case{500, 400, false}, Case{199, 10, true}, Case{210, 10, false}}) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        moveMouse(c.x, c.y);
        overlayFrame(false);
        overlayFrame(false);
        for (uint32_t type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL}) {
            SDL_Event event = mouseEvent(type);
            EXPECT_EQ(inspector->handleSdlEvent(&event), c.withheld) << "event type " << type;
        }
    }
}

TEST_F(InspectorEvents, KeysAreWithheldOnlyWhileATextFieldIsActive) {
    moveMouse(500, 400);
    overlayFrame(false);
    overlayFrame(false);
    SDL_Event down = keyEvent(SDL_KEYDOWN, SDL_SCANCODE_A);
    SDL_Event up = keyEvent(SDL_KEYUP, SDL_SCANCODE_A);
    EXPECT_FALSE(inspector->handleSdlEvent(&down));
    EXPECT_FALSE(inspector->handleSdlEvent(&up));

    overlayFrame(true);
    overlayFrame(false);
    overlayFrame(false);
    EXPECT_TRUE(inspector->handleSdlEvent(&down));
    EXPECT_TRUE(inspector->handleSdlEvent(&up));
    // Text reaches ImGui and the host alike.
    SDL_Event typed = {};
    typed.type = SDL_TEXTINPUT;
    std::snprintf(typed.text.text, sizeof(typed.text.text), "q");
    EXPECT_FALSE(inspector->handleSdlEvent(&typed));
    overlayFrame(false);
    EXPECT_STREQ(text, "q");
}

// Frames come at the game's pace: a key pressed and released between two of them still shows as
// one press in the next frame (the debugger's F4), and as released in the frame after; a key held
// stays down.
TEST_F(InspectorEvents, APressAndReleaseBetweenTwoFramesIsSeenOnce) {
    moveMouse(500, 400);
    overlayFrame(false);
    SDL_Event down = keyEvent(SDL_KEYDOWN, SDL_SCANCODE_F4);
    SDL_Event up = keyEvent(SDL_KEYUP, SDL_SCANCODE_F4);
    inspector->handleSdlEvent(&down);
    inspector->handleSdlEvent(&up);
    std::vector<std::pair<bool, bool>> seen; // pressed, down
    for (int i = 0; i < 3; i++) {
        frame(*inspector, [&] { seen.emplace_back(ImGui::IsKeyPressed(SDL_SCANCODE_F4, true), ImGui::IsKeyDown(SDL_SCANCODE_F4)); });
    }
    EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{true, true}, {false, false}, {false, false}}));

    seen.clear();
    inspector->handleSdlEvent(&down);
    for (int i = 0; i < 2; i++) {
        frame(*inspector, [&] { seen.emplace_back(ImGui::IsKeyPressed(SDL_SCANCODE_F4, false), ImGui::IsKeyDown(SDL_SCANCODE_F4)); });
    }
    inspector->handleSdlEvent(&up);
    frame(*inspector, [&] { seen.emplace_back(ImGui::IsKeyPressed(SDL_SCANCODE_F4, false), ImGui::IsKeyDown(SDL_SCANCODE_F4)); });
    EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{true, true}, {false, true}, {false, false}}));
}

} // namespace
