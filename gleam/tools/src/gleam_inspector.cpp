#include "gleam_inspector.hpp"

#include <SDL.h>
#include <imgui.h>
#include <imgui/backends/imgui_impl_sdl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "gleam_rhi.hpp"
#include "hostos/input_file.hpp"
#include "hostos/output_file.hpp"
#include "kilnui/imgui_lock.hpp"
#include "kilnui/imgui_renderer.hpp"

namespace Gleam {

namespace {

// The atlas's texture id in the frames built before its texture exists; draw puts the real one in.
const ImTextureID FontTextureStandIn = kilnui::ImGuiRenderInterface::texture_id(~uint64_t(0));

} // namespace

// The last finished frame: copies of its draw lists, owned here and independent of the context.
struct Inspector::KeptFrame {
    ImDrawData data;
    std::vector<ImDrawList *> lists;

    ~KeptFrame() { clear(); }
    void clear() {
        for (ImDrawList *list : lists) {
            IM_DELETE(list);
        }
        lists.clear();
        data = ImDrawData();
    }
};

struct Inspector::FrameScope {
    kilnui::ImGuiLock lock;
    explicit FrameScope(ImGuiContext *context) : lock(context) {}
};

Inspector::Inspector(RenderInterface *renderInterface, RenderDevice *device, const RenderSwapChain *swapChain,
                     UserConfiguration::GraphicsAPI graphicsAPI, SDL_Window *sdlWindow)
    : device(device), swapChain(swapChain), graphicsAPI(graphicsAPI), sdlWindow(sdlWindow), renderInterface(renderInterface),
      kept(std::make_unique<KeptFrame>()) {
    kilnui::ImGuiLock lock(nullptr);
    IMGUI_CHECKVERSION();
    imguiContext = ImGui::CreateContext();
    ImGui::SetCurrentContext(imguiContext);
    ImGui::StyleColorsDark();
    ImGuiIO &io = ImGui::GetIO();
    // Window placement is kept only in the file setIniPath names, read and written by us: never
    // in a file ImGui would write into the working folder.
    io.IniFilename = nullptr;
    // The cursor shape stays the host's: changing it would call the window system from the thread
    // that builds the frames.
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.BackendRendererName = "starwatch_rhi";
    io.DisplaySize = ImVec2(1280.0f, 720.0f);
    if (sdlWindow != nullptr) {
        sdlBindingActive = ImGui_ImplSDL2_InitForVulkan(sdlWindow);
    }

    // The atlas is built now: no frame may start without a font, whether or not anything draws.
    unsigned char *pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    fontPixels.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
    fontWidth = uint32_t(width);
    fontHeight = uint32_t(height);
    io.Fonts->SetTexID(FontTextureStandIn);
    io.Fonts->ClearTexData();
}

Inspector::~Inspector() {
    renderer.reset();
    kept.reset();
    kilnui::ImGuiLock lock(imguiContext);
    if (!iniPath.empty()) {
        saveIniFile();
    }
    if (sdlBindingActive) {
        ImGui_ImplSDL2_Shutdown();
    }
    ImGui::DestroyContext(imguiContext);
}

void Inspector::setIniPath(const std::filesystem::path &path) {
    kilnui::ImGuiLock lock(imguiContext);
    iniPath = path;
    // Placement goes through our own reads and writes, the writes whole or not at all.
    ImGui::GetIO().IniFilename = nullptr;
    // Only a regular file, of at most 1 MiB (window placements take a few KiB).
    const hostos::FileBytes file = hostos::read_whole_file(path, 1u << 20);
    if (file.ok()) {
        ImGui::LoadIniSettingsFromMemory(reinterpret_cast<const char *>(file.bytes.data()), file.bytes.size());
    } else if (!file.missing) {
        std::fprintf(stderr, "%s\n", file.error.c_str());
    }
}

void Inspector::saveIniFile() {
    size_t size = 0;
    const char *text = ImGui::SaveIniSettingsToMemory(&size);
    ImGui::GetIO().WantSaveIniSettings = false;
    const std::string error = hostos::write_whole_file(iniPath, text, size);
    if (!error.empty()) {
        std::fprintf(stderr, "Unable to save the inspector's window placement to %s: %s.\n", iniPath.string().c_str(), error.c_str());
    }
}

void Inspector::newFrame(RenderWorker *worker) {
    (void)worker;
    frameLock = std::unique_lock(frameMutex);
    frameScope = std::make_unique<FrameScope>(imguiContext);
    ImGuiIO &io = ImGui::GetIO();
    if (sdlBindingActive) {
        ImGui_ImplSDL2_NewFrame();
    } else {
        static thread_local auto last = std::chrono::steady_clock::now();
        const auto now = std::chrono::steady_clock::now();
        const float delta = std::chrono::duration<float>(now - last).count();
        last = now;
        io.DeltaTime = delta > 0.0f ? std::min(delta, 1.0f) : 1.0f / 60.0f;
        if (swapChain != nullptr && swapChain->getWidth() > 0 && swapChain->getHeight() > 0) {
            io.DisplaySize = ImVec2(float(swapChain->getWidth()), float(swapChain->getHeight()));
        }
    }
    if (io.DeltaTime <= 0.0f) {
        io.DeltaTime = 1.0f / 60.0f;
    }
    showShortPresses(io);
    ImGui::NewFrame();

    Gizmo3DInput input;
    input.viewportSize = float2(io.DisplaySize.x, io.DisplaySize.y);
    input.viewMatrix = gizmoViewMatrix;
    input.projMatrix = gizmoProjMatrix;
    input.cursorPos = float2(io.MousePos.x, io.MousePos.y);
    // A click on one of the overlay's windows grabs nothing behind it.
    input.leftDown = io.MouseDown[ImGuiMouseButton_Left] && !io.WantCaptureMouse;
    input.leftClicked = io.MouseClicked[ImGuiMouseButton_Left] && !io.WantCaptureMouse;
    gizmo3d.beginFrame(input);
}

void Inspector::showShortPresses(ImGuiIO &io) {
    // The keys shown held last frame whose release had already come are released now, unless
    // pressed again meanwhile.
    for (int key : heldForOneFrame) {
        if (std::find(pressedSinceFrame.begin(), pressedSinceFrame.end(), key) == pressedSinceFrame.end() && !keyHeld[size_t(key)]) {
            io.KeysDown[key] = false;
        }
    }
    heldForOneFrame.clear();
    for (int key : pressedSinceFrame) {
        if (!io.KeysDown[key]) {
            io.KeysDown[key] = true;
            heldForOneFrame.push_back(key);
        }
    }
    pressedSinceFrame.clear();
}

void Inspector::setGizmoView(const float4x4 &viewMatrix, const float4x4 &projMatrix) {
    gizmoViewMatrix = viewMatrix;
    gizmoProjMatrix = projMatrix;
}

size_t Inspector::keptVertexCount() const {
    size_t count = 0;
    for (const ImDrawList *list : kept->lists) {
        count += size_t(list->VtxBuffer.Size);
    }
    return count;
}

void Inspector::endFrame() {
    gizmo3d.endFrame(ImGui::GetForegroundDrawList());
    ImGui::Render();
    keepDrawData();
    if (!iniPath.empty() && ImGui::GetIO().WantSaveIniSettings) {
        saveIniFile();
    }
    frameCount++;
    frameScope.reset();
    frameLock.unlock();
}

void Inspector::keepDrawData() {
    kept->clear();
    const ImDrawData *data = ImGui::GetDrawData();
    if (data == nullptr || !data->Valid) {
        return;
    }
    for (int i = 0; i < data->CmdListsCount; i++) {
        kept->lists.push_back(data->CmdLists[i]->CloneOutput());
    }
    kept->data = *data;
    kept->data.CmdLists = kept->lists.data();
    kept->data.CmdListsCount = int(kept->lists.size());
}

void Inspector::draw(RenderCommandList *commandList, const RenderFramebuffer *framebuffer) {
    std::lock_guard lock(frameMutex);
    if (graphicsAPI != UserConfiguration::GraphicsAPI::Vulkan || renderInterface == nullptr || device == nullptr ||
        kept->lists.empty() || commandList == nullptr || framebuffer == nullptr) {
        return;
    }
    if (renderer == nullptr) {
        renderer = std::make_unique<kilnui::ImGuiRenderInterface>(kilnui::UIRenderContext{renderInterface, device});
    }
    renderer->start(commandList, framebuffer->getWidth(), framebuffer->getHeight());
    if (!fontUploaded) {
        fontUploaded = renderer->generate_texture(fontTexture, fontPixels.data(), fontWidth, fontHeight);
    }
    const ImTextureID font = kilnui::ImGuiRenderInterface::texture_id(fontUploaded ? fontTexture : kilnui::ImGuiRenderInterface::white_texture);
    for (ImDrawList *list : kept->lists) {
        for (ImDrawCmd &command : list->CmdBuffer) {
            if (command.TextureId == FontTextureStandIn) {
                command.TextureId = font;
            }
        }
    }
    renderer->render(&kept->data);
    renderer->end(commandList, framebuffer);
}

bool Inspector::handleSdlEvent(const SDL_Event *event) {
    // Without a window there is no binding to feed.
    if (!sdlBindingActive || event == nullptr) {
        return false;
    }
    kilnui::ImGuiLock lock(imguiContext);
    const bool processed = ImGui_ImplSDL2_ProcessEvent(event);
    const ImGuiIO &io = ImGui::GetIO();
    if (processed && (event->type == SDL_KEYDOWN || event->type == SDL_KEYUP)) {
        const int key = event->key.keysym.scancode;
        if (key >= 0 && size_t(key) < keyHeld.size()) {
            keyHeld[size_t(key)] = event->type == SDL_KEYDOWN;
            if (event->type == SDL_KEYDOWN &&
                std::find(pressedSinceFrame.begin(), pressedSinceFrame.end(), key) == pressedSinceFrame.end()) {
                pressedSinceFrame.push_back(key);
            }
        }
    }
    switch (event->type) {
    // The binding takes motion and button releases from the mouse state at the next frame, not
    // from these events: over the overlay they are withheld all the same.
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
        return io.WantCaptureMouse;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return processed && io.WantCaptureKeyboard;
    default:
        return false;
    }
}

} // namespace Gleam
