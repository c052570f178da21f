// The developer overlay's interface context: a Dear ImGui context of its own, fed with the SDL
// window's events through ImGui's SDL2 binding and drawn over the shown frame through the menus'
// ImGui renderer on the render hardware interface. It brackets the frames the developer tools
// build (newFrame ... endFrame) and holds no tool state.
//
// Every ImGui call runs under the process-wide ImGui lock with this context current (the lock is
// taken innermost, after the present queue's inspector mutex and frameMutex). endFrame keeps a copy
// of the finished frame's draw data; draw records that copy on the present thread, again on every
// present until a newer frame is finished, so the overlay stays up between game frames.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "gleam_gizmo3d.hpp"
#include "gleam_present.hpp"
#include "gleam_user_configuration.hpp"

struct ImGuiContext;
struct ImGuiIO;
struct ImDrawList;
struct SDL_Window;
union SDL_Event;

namespace kilnui {
class ImGuiRenderInterface;
}

namespace Gleam {

class RenderDevice;
class RenderInterface;
class RenderSwapChain;
struct RenderWorker;

class Inspector : public PresentOverlay {
public:
    // The font atlas is built here. `renderInterface` and `device` draw the overlay; without them
    // (or on an API other than Vulkan) frames are built and input is taken, but nothing is drawn.
    // `sdlWindow` may be null: then no event is fed.
    Inspector(RenderInterface *renderInterface, RenderDevice *device, const RenderSwapChain *swapChain,
              UserConfiguration::GraphicsAPI graphicsAPI, SDL_Window *sdlWindow);
    // Saves the window placement (when an ini path is set) and releases the context, leaving
    // whichever ImGui context was current (the menus') current.
    ~Inspector() override;
    Inspector(const Inspector &) = delete;
    Inspector &operator=(const Inspector &) = delete;

    // Window placement is loaded from this file now and saved to it (through a temporary file and
    // a rename) whenever ImGui marks it changed and when the inspector closes. Without a call
    // ImGui's own default name applies.
    void setIniPath(const std::filesystem::path &path);

    // Starts an interface frame: locks frameMutex and makes this context current under the ImGui
    // lock until endFrame, on the same thread. `worker` takes no part. The gizmo layer's frame
    // starts with it, with the view set below and ImGui's display size, cursor and left button
    // (the button reads as up while ImGui wants the mouse).
    void newFrame(RenderWorker *worker = nullptr);
    // Finishes the frame (the gizmo layer's primitives go into ImGui's foreground list first),
    // keeps its draw data for draw, and unlocks.
    void endFrame();
    // Records the last finished frame into the list, which has the swap chain's framebuffer bound.
    void draw(RenderCommandList *commandList, const RenderFramebuffer *framebuffer) override;
    // Feeds one event to ImGui. True when the overlay took it and the host must not see it: a
    // mouse event while ImGui wants the mouse, a key event while it wants the keyboard; never for
    // other events (text input included, though ImGui uses it).
    bool handleSdlEvent(const SDL_Event *event);

    // The 3D view the gizmo layer projects with from the next frame on; the host that shows the
    // light editor sets it, on the thread that builds the frames. Identity matrices until then.
    void setGizmoView(const float4x4 &viewMatrix, const float4x4 &projMatrix);
    // The gizmo layer of the frame being built: valid between newFrame and endFrame.
    Gizmo3D &gizmo() { return gizmo3d; }

    ImGuiContext *context() const { return imguiContext; }
    // Vertices of the last finished frame's draw data (tests).
    size_t keptVertexCount() const;
    // Finished frames so far (tests).
    uint64_t finishedFrames() const { return frameCount; }

    RenderDevice *const device;
    const RenderSwapChain *const swapChain;
    const UserConfiguration::GraphicsAPI graphicsAPI;
    SDL_Window *const sdlWindow;

private:
    struct KeptFrame;
    void saveIniFile();
    void showShortPresses(ImGuiIO &io);
    void keepDrawData();

    RenderInterface *renderInterface = nullptr;
    ImGuiContext *imguiContext = nullptr;
    bool sdlBindingActive = false;
    std::mutex frameMutex;
    std::unique_lock<std::mutex> frameLock;
    // The ImGui lock held from newFrame to endFrame.
    struct FrameScope;
    std::unique_ptr<FrameScope> frameScope;
    // The atlas pixels, uploaded at the first draw.
    std::vector<uint8_t> fontPixels;
    uint32_t fontWidth = 0;
    uint32_t fontHeight = 0;
    uint64_t fontTexture = 0;
    bool fontUploaded = false;
    std::unique_ptr<kilnui::ImGuiRenderInterface> renderer;
    std::unique_ptr<KeptFrame> kept;
    std::filesystem::path iniPath;
    uint64_t frameCount = 0;
    // Keys that went down since the last frame started, and keys shown held for one frame only
    // (their release came before that frame): ImGui's binding keeps only whether a key is down, so
    // a press and release between two frames would otherwise never be seen.
    std::vector<int> pressedSinceFrame;
    std::vector<int> heldForOneFrame;
    // Whether each key is down by the events fed so far (ImGui's key array may show it held).
    std::array<bool, 512> keyHeld{};
    Gizmo3D gizmo3d;
    float4x4 gizmoViewMatrix = float4x4::identity();
    float4x4 gizmoProjMatrix = float4x4::identity();
};

} // namespace Gleam
