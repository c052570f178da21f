/*
 * Draws the in-game editor window with ImGui and carries the edits made there to the rest of the
 * renderer. inspectState runs one frame: it snapshots the three configurations, draws the tabs
 * under the present queue's inspector mutex, then releases it for the work that must not hold it.
 * Widgets write straight into the Application's configurations; applyConfigurationEdits finds what
 * changed by comparing with the snapshot and publishes it to the shared queue resources under
 * their own mutex. Actions queued by the textures tab run between those two steps.
 */
#include "gleam_state_inspector.hpp"

#include <SDL2/SDL_scancode.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "gleam_application.hpp"
#include "gleam_camera_controller.hpp"
#include "gleam_file_dialog.hpp"
#include "gleam_inspector.hpp"
#include "gleam_preset_inspector.hpp"
#include "gleam_raster_shader_cache.hpp"
#include "gleam_render_target.hpp"
#include "gleam_shader_library.hpp"
#include "gleam_state.hpp"
#include "gleam_texture_cache.hpp"
#include "gleam_vi_renderer.hpp"
#include "gleam_workload_drawer.hpp"

namespace Gleam {

namespace {

// Work that blocks (file dialogs) or takes the texture cache's locks runs after the frame, with
// the inspector's and ImGui's locks released: presents and the menus go on meanwhile.
using Deferred = std::vector<std::function<void()>>;

// The enum's numeric value is the index into names, so the strings must stand in the order of the
// enumerators, starting at 0, and count must match the array. The value is written back only when
// the user picks an entry.
template <typename E> bool comboEnum(const char *label, E &value, const char *const *names, int count) {
    int index = int(value);
    const bool changed = ImGui::Combo(label, &index, names, count);
    if (changed) {
        value = E(index);
    }
    return changed;
}

bool checkbox(const char *label, bool &value) { return ImGui::Checkbox(label, &value); }

// Edits the Application's configurations in place and reports nothing back; inspectState detects
// the changes afterwards. The last two parameters are storage the caller keeps between frames, for
// the restart notice of the colour format.
void configurationTab(Application &app, State &state, bool &restartColorFormatSeen, UserConfiguration::InternalColorFormat &firstColorFormat) {
    UserConfiguration &user = app.userConfig;
    if (ImGui::CollapsingHeader("User Configuration (persistent)", ImGuiTreeNodeFlags_DefaultOpen)) {
        static const char *apis[] = {"D3D12", "Vulkan", "Metal", "Automatic"};
        comboEnum("Graphics API", user.graphicsAPI, apis, 4);
        // The choice is resolved before it is compared, so picking Automatic shows no restart
        // notice when it resolves to the API already running.
        if (!UserConfiguration::isGraphicsAPISupported(user.graphicsAPI)) {
            ImGui::Text("This API is not available on this platform!");
        } else if (UserConfiguration::resolveGraphicsAPI(user.graphicsAPI) != app.chosenGraphicsAPI) {
            ImGui::Text("You must restart the application for this change to be applied.");
        }
        static const char *resolutions[] = {"Original", "Window Integer Scale", "Manual"};
        comboEnum("Resolution Mode", user.resolution, resolutions, 3);
        if (user.resolution == UserConfiguration::Resolution::Manual) {
            ImGui::InputDouble("Resolution Multiplier", &user.resolutionMultiplier, 0.0, 0.0, "%.6f");
        }
        ImGui::InputInt("Downsample Multiplier", &user.downsampleMultiplier, 1, 100);

        // Only the sample counts the device offers for both the colour and the depth targets.
        const bool sampleLocations = app.device != nullptr && app.device->getCapabilities().sampleLocations;
        static const char *antialiasing[] = {"None", "MSAA 2X", "MSAA 4X", "MSAA 8X"};
        ImGui::BeginDisabled(!sampleLocations);
        // The mask keeps the index inside the four-entry array, whatever value the configuration
        // holds.
        if (ImGui::BeginCombo("Antialiasing", antialiasing[int(user.antialiasing) & 3])) {
            RenderSampleCounts supported = RenderSampleCount::COUNT_1;
            if (app.device != nullptr) {
                const bool usesHDR = app.shaderLibrary != nullptr && app.shaderLibrary->usesHDR;
                // Sample counts are bit flags, so the AND leaves the counts both targets can use.
                // The colour format depends on HDR, which is why the shader library is consulted
                // first. Without a device only the single-sample bit remains set.
                supported = app.device->getSampleCountsSupported(RenderTarget::colorBufferFormat(usesHDR)) &
                            app.device->getSampleCountsSupported(RenderTarget::depthBufferFormat());
            }
            for (int i = 0; i < 4; i++) {
                const auto option = UserConfiguration::Antialiasing(i);
                if ((supported & UserConfiguration::msaaSampleCount(option)) == 0) {
                    continue;
                }
                if (ImGui::Selectable(antialiasing[i], user.antialiasing == option)) {
                    user.antialiasing = option;
                }
            }
            ImGui::EndCombo();
        }
        ImGui::EndDisabled();

        static const char *filtering[] = {"Nearest", "Linear", "Anti-Aliased Pixel Scaling"};
        comboEnum("Filtering", user.filtering, filtering, 3);
        static const char *aspects[] = {"Original", "Expand", "Manual"};
        comboEnum("Aspect Ratio Mode", user.aspectRatio, aspects, 3);
        if (user.aspectRatio == UserConfiguration::AspectRatio::Manual) {
            ImGui::InputDouble("Aspect Ratio", &user.aspectTarget);
        }
        comboEnum("Extended GBI Aspect Ratio Mode", user.extAspectRatio, aspects, 3);
        if (user.extAspectRatio == UserConfiguration::AspectRatio::Manual) {
            ImGui::InputDouble("Extended GBI Aspect Ratio", &user.extAspectTarget);
        }
        static const char *upscales[] = {"Original", "Scaled Only", "All"};
        comboEnum("Upscale 2D Mode", user.upscale2D, upscales, 3);
        static const char *rates[] = {"Original", "Display", "Manual"};
        comboEnum("Refresh Rate Mode", user.refreshRate, rates, 3);
        if (user.refreshRate == UserConfiguration::RefreshRate::Manual) {
            ImGui::InputInt("Refresh Rate Target", &user.refreshRateTarget);
        }
        static const char *colorFormats[] = {"Standard", "High", "Automatic"};
        // The format found the first time this section is drawn stands for the running one. Later
        // choices are compared with it, so the notice disappears again when the user goes back to
        // the first choice.
        if (!restartColorFormatSeen) {
            firstColorFormat = user.internalColorFormat;
            restartColorFormatSeen = true;
        }
        comboEnum("Color Format", user.internalColorFormat, colorFormats, 3);
        if (user.internalColorFormat != firstColorFormat) {
            ImGui::Text("You must restart the application for this change to be applied.");
        }
        static const char *resolves[] = {"Disabled", "Enabled", "Automatic"};
        // Takes effect on the shader library at once, without waiting for the configuration to be
        // published. Automatic counts as enabled here, since only Disabled turns the flag off.
        if (comboEnum("Hardware Resolve", user.hardwareResolve, resolves, 3) && app.shaderLibrary != nullptr) {
            app.shaderLibrary->usesHardwareResolve = user.hardwareResolve != UserConfiguration::HardwareResolve::Disabled;
        }
        checkbox("Three-Point Filtering", user.threePointFiltering);
        checkbox("High Performance State", user.idleWorkActive);
    }

    EmulatorConfiguration &emulator = app.emulatorConfig;
    if (ImGui::CollapsingHeader("Emulator Configuration (not persistent)", ImGuiTreeNodeFlags_DefaultOpen)) {
        if (ImGui::TreeNode("Dither")) {
            checkbox("Post Blend Noise", emulator.ditherPostBlendNoise);
            checkbox("Post Blend Noise Negative", emulator.ditherPostBlendNoiseNegative);
            ImGui::TreePop();
        }
        if (ImGui::TreeNode("Framebuffer")) {
            checkbox("Render to RAM", emulator.framebufferRenderToRAM);
            checkbox("Copy with GPU", emulator.framebufferCopyWithGPU);
            ImGui::TreePop();
        }
    }

    EnhancementConfiguration &enhancement = app.enhancementConfig;
    if (ImGui::CollapsingHeader("Enhancement Configuration (not persistent)", ImGuiTreeNodeFlags_DefaultOpen)) {
        // The emulator section has a tree node labelled Framebuffer too. ImGui derives its IDs
        // from labels, so this extra scope keeps the two nodes from sharing their open state.
        ImGui::PushID("Enhancement");
        if (ImGui::TreeNode("Framebuffer")) {
            checkbox("Reinterpretation Fix ULS", enhancement.framebufferReinterpretationFixULS);
            ImGui::TreePop();
        }
        if (ImGui::TreeNode("Presentation")) {
            static const char *modes[] = {"Console", "Skip Buffering", "Present Early"};
            // ImGui shows only the text before the ## but hashes the whole label into the widget's
            // ID.
            comboEnum("Mode##Presentation", enhancement.presentationMode, modes, 3);
            ImGui::TreePop();
        }
        if (ImGui::TreeNode("Rect")) {
            checkbox("Fix LR with Scissor", enhancement.rectFixLRWithScissor);
            ImGui::TreePop();
        }
        if (ImGui::TreeNode("F3DEX")) {
            checkbox("Force Branch", enhancement.f3dexForceBranch);
            ImGui::TreePop();
        }
        if (ImGui::TreeNode("S2DEX")) {
            checkbox("Fix Bilerp Mismatch", enhancement.s2dexFixBilerpMismatch);
            checkbox("Framebuffer Fast Path", enhancement.s2dexFramebufferFastPath);
            ImGui::TreePop();
        }
        if (ImGui::TreeNode("Textures")) {
            checkbox("Scale LOD", enhancement.texturesScaleLOD);
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
    (void)state;
}

// Asks again and again until a dialog returns nothing; each answer is one directory or pack.
std::vector<ReplacementDirectory> chooseSeveral(const std::function<std::string()> &dialog) {
    std::vector<ReplacementDirectory> chosen;
    for (std::string path = dialog(); !path.empty(); path = dialog()) {
        chosen.push_back(ReplacementDirectory{path, std::string()});
    }
    return chosen;
}

// Draws the list of loaded replacements and the buttons that change it. Apart from stopping a
// dump, the buttons only queue an action; inspectState runs the queue once the frame has ended.
// The queued lambdas outlive this call, so they capture the cache pointer and the filter by value
// and must not refer to locals.
void texturesTab(Application &app, State &state, Deferred &deferred) {
    TextureCache *cache = app.textureCache.get();
    if (cache == nullptr) {
        ImGui::Text("No texture cache.");
        return;
    }
    const std::vector<FileFilter> packFilter = {{"GLZ Files", "glz"}};
    std::vector<ReplacementDirectory> loaded;
    bool databaseLoaded = false;
    {
        // The list and the flag are copied under the lock, so the drawing below works on a private
        // copy and does not hold up other users of the texture map.
        std::lock_guard lock(cache->textureMapMutex);
        loaded = cache->textureMap.replacementMap.replacementDirectories;
        databaseLoaded = cache->textureMap.replacementMap.databaseWritable;
    }
    ImGui::BeginChild("##textureReplacements", ImVec2(0.0f, 100.0f), true);
    for (const ReplacementDirectory &directory : loaded) {
        ImGui::Text("Texture replacement path: %s", directory.dirOrZipPath.string().c_str());
    }
    ImGui::EndChild();

    // An empty path means the dialog gave no choice, and the loaded set is then left as it is.
    auto loadOne = [cache](std::string path) {
        if (!path.empty()) {
            cache->loadReplacementDirectories({ReplacementDirectory{path, std::string()}});
        }
    };
    if (ImGui::Button("Load pack")) {
        deferred.push_back([loadOne, packFilter] { loadOne(FileDialog::getOpenFilename(packFilter)); });
    }
    ImGui::SameLine();
    if (ImGui::Button("Load directory")) {
        deferred.push_back([loadOne] { loadOne(FileDialog::getDirectoryPath()); });
    }
    ImGui::SameLine();
    if (ImGui::Button("Save directory")) {
        deferred.push_back([cache] { cache->saveReplacementDatabase(); });
    }
    // The dump path doubles as the on/off state: empty means no dump is running. Stopping clears
    // it at once, while starting waits for the deferred dialog. If that dialog returns an empty
    // path, the button reads Start again on the next frame.
    if (ImGui::Button(state.dumpPath.empty() ? "Start dumping textures" : "Stop dumping textures")) {
        if (!state.dumpPath.empty()) {
            state.dumpPath.clear();
        } else {
            // State is captured by reference, which holds because the action runs inside the same
            // inspectState call that was given it. Clearing the hashes makes the new dump begin
            // with no texture marked as already written.
            deferred.push_back([&state] {
                state.dumpPath = FileDialog::getDirectoryPath();
                state.textureManager.dumpedHashes.clear();
            });
        }
    }
    // The test comes before the call to Button, so the button is not even drawn unless the
    // database is writable.
    if (databaseLoaded && ImGui::Button("Remove unused entries")) {
        deferred.push_back([cache] { cache->removeUnusedEntriesFromDatabase(); });
    }
    if (!loaded.empty() && ImGui::Button("Unload textures")) {
        deferred.push_back([cache] { cache->clearReplacementDirectories(); });
    }
    if (ImGui::Button("Load packs")) {
        // The inner lambda may capture by reference because chooseSeveral calls it before this
        // action returns. The answers are collected first and loaded in a single call, and
        // choosing nothing leaves the cache untouched.
        deferred.push_back([cache, packFilter] {
            const std::vector<ReplacementDirectory> chosen = chooseSeveral([&] { return FileDialog::getOpenFilename(packFilter); });
            if (!chosen.empty()) {
                cache->loadReplacementDirectories(chosen);
            }
        });
    }
    ImGui::SameLine();
    if (ImGui::Button("Load directories")) {
        deferred.push_back([cache] {
            const std::vector<ReplacementDirectory> chosen = chooseSeveral([] { return FileDialog::getDirectoryPath(); });
            if (!chosen.empty()) {
                cache->loadReplacementDirectories(chosen);
            }
        });
    }
}

// One row of the timing display. The timer is null while the object that owns it does not exist,
// and both loops in renderTab skip such rows. averageFormat must take exactly two doubles:
// milliseconds, then frames per second.
struct PlottedTimer {
    const char *label;
    const char *averageFormat;
    ProfilingTimer *timer;
};

// Shows timings, pool use and device facts, and is largely read-only; the two ubershader
// checkboxes are the only controls. Each optional part of the Application is tested before use, so
// the tab can be drawn while some of them are absent.
void renderTab(Application &app, State &state) {
    const PlottedTimer timers[] = {
        {"Present", "Average Present (OS): %fms (%.1f FPS)\n", app.presentThread != nullptr ? &app.presentThread->presentTimer : nullptr},
        {"Renderer", "Average Renderer: %fms (%.1f FPS)\n", app.workloadThread != nullptr ? &app.workloadThread->renderTimer : nullptr},
        {"Matching", "Average Matching (CPU): %fms (%.1f FPS)\n", app.workloadDrawer != nullptr ? &app.workloadDrawer->matchingTimer : nullptr},
        {"Workload", "Average Workload: %fms (%.1f FPS)\n", app.workloadThread != nullptr ? &app.workloadThread->workloadTimer : nullptr},
        {"Display List (API)", "Average Display List (API): %fms (%.1f FPS)\n", &app.displayListApiTimer},
        {"Display List (CPU)", "Average Display List (CPU): %fms (%.1f FPS)\n", &state.displayListTimer},
        {"Update Screen (API)", "Average Update Screen (API): %fms (%.1f FPS)\n", &app.updateScreenApiTimer},
        {"Update Screen (VI Changed)", "Average Update Screen (VI Changed): %fms (%.1f FPS)\n", &state.viChangedTimer},
        {"Update Screen (CPU)", "Average Update Screen (CPU): %fms (%.1f FPS)\n", &state.screenUpdateTimer},
    };
    ImGui::Text("Frametimes (ms, 0 to 20)");
    std::vector<float> samples;
    for (const PlottedTimer &plotted : timers) {
        if (plotted.timer == nullptr) {
            continue;
        }
        // A copy: the render and present threads keep logging into their timers meanwhile.
        const ProfilingTimer::Samples ring = plotted.timer->samples();
        if (ring.values.empty()) {
            continue;
        }
        samples.assign(ring.values.begin(), ring.values.end());
        // The ring's index is passed as the plot's starting offset, and ImGui wraps round from
        // there. The modulo keeps the offset in range: with 120 samples, an index of 120 becomes
        // 0. The empty check above also protects this modulo from a zero divisor.
        ImGui::PlotLines(plotted.label, samples.data(), int(samples.size()), int(ring.index % samples.size()), nullptr, 0.0f, 20.0f,
                         ImVec2(0.0f, 40.0f));
    }
    for (const PlottedTimer &plotted : timers) {
        if (plotted.timer == nullptr) {
            continue;
        }
        const double average = plotted.timer->average();
        // The rate is derived from the average time: 16 ms gives 62.5 FPS. An average of zero, as
        // before anything was measured, prints 0 instead of dividing by it.
        ImGui::Text(plotted.averageFormat, average, average > 0.0 ? 1000.0 / average : 0.0);
    }
    if (app.textureCache != nullptr) {
        uint64_t used = 0;
        uint64_t cached = 0;
        uint64_t limit = 0;
        app.textureCache->getReplacementPoolStats(used, cached, limit);
        // Megabytes are decimal here: 250000000 prints as 250.0 MB, not as 238.4.
        ImGui::Text("Texture Pool Used: %.1f MB\n", double(used) / 1e6);
        ImGui::Text("Texture Pool Cached: %.1f MB\n", double(cached) / 1e6);
        ImGui::Text("Texture Pool Limit: %1.f MB\n", double(limit) / 1e6);
        // The stream time is divided by 1000 to get milliseconds, so a value of 1500 prints as
        // 1.5.
        ImGui::Text("Average Texture Stream: %fms\n", double(app.textureCache->getAverageStreamLoadTime()) / 1000.0);
    }
    if (app.rasterShaderCache != nullptr) {
        ImGui::Text("Specialized Shaders: %u", app.rasterShaderCache->shaderCount());
    }
    if (app.workloadDrawer != nullptr) {
        // ImGui needs the address of a plain bool, so the shared value is loaded into a local and
        // stored back only on a click. Storing it on each frame could overwrite a change made
        // elsewhere in between.
        bool only = app.workloadDrawer->ubershadersOnly.load() != 0;
        if (ImGui::Checkbox("Ubershaders Only", &only)) {
            app.workloadDrawer->ubershadersOnly = only ? 1 : 0;
        }
        bool visible = app.workloadDrawer->viewUbershaders.load() != 0;
        if (ImGui::Checkbox("Ubershaders Visible", &visible)) {
            app.workloadDrawer->viewUbershaders = visible ? 1 : 0;
        }
    }
    switch (app.chosenGraphicsAPI) {
    case UserConfiguration::GraphicsAPI::D3D12:
        ImGui::Text("Graphics API: D3D12");
        break;
    case UserConfiguration::GraphicsAPI::Vulkan:
        ImGui::Text("Graphics API: Vulkan");
        break;
    case UserConfiguration::GraphicsAPI::Metal:
        ImGui::Text("Graphics API: Metal");
        break;
    default:
        ImGui::Text("Graphics API: Unknown");
        break;
    }
    if (app.appWindow != nullptr) {
        ImGui::Text("Display Refresh Rate (OS): %d\n", int(app.appWindow->getRefreshRate()));
    }
    // What follows describes the device, so the tab ends here without one.
    if (app.device == nullptr) {
        return;
    }
    const RenderDeviceCapabilities &capabilities = app.device->getCapabilities();
    if (capabilities.displayTiming && app.swapChain != nullptr) {
        ImGui::Text("Display Refresh Rate (RHI): %d\n", int(app.swapChain->getRefreshRate()));
    }
    const RenderDeviceDescription &description = app.device->getDescription();
    ImGui::Text("Vendor ID: 0x%08x", description.vendorId);
    ImGui::Text("Driver Version: 0x%016llx", static_cast<unsigned long long>(description.driverVersion));
    ImGui::Text("Raytracing: %d", capabilities.raytracing);
    ImGui::Text("Raytracing State Update: %d", capabilities.raytracingStateUpdate);
    ImGui::Text("Sample Locations: %d", capabilities.sampleLocations);
    ImGui::Text("Descriptor Indexing: %d", capabilities.descriptorIndexing);
    ImGui::Text("Scalar Block Layout: %d", capabilities.scalarBlockLayout);
    ImGui::Text("Present Wait: %d", capabilities.presentWait);
    ImGui::Text("Display Timing: %d", capabilities.displayTiming);
    ImGui::Text("Prefer HDR: %d", capabilities.preferHDR);
}

} // namespace

// Compares the configurations with the snapshot taken before the widgets ran and copies those that
// changed into the shared resources. The result tells the caller which groups were published. The
// user configuration may be altered on the way, because it is validated before it is copied.
AppliedEdits applyConfigurationEdits(const ConfigurationSnapshot &before, UserConfiguration &user, const EmulatorConfiguration &emulator,
                                     const EnhancementConfiguration &enhancement, SharedQueueResources &shared) {
    AppliedEdits applied;
    applied.user = !(user == before.user);
    // These four settings decide the framebuffers' size and shape. Moving the resolution
    // multiplier from 2.0 to 3.0 asks for a discard, while a new filtering mode on its own does
    // not.
    applied.discardFramebuffers = user.resolution != before.user.resolution || user.resolutionMultiplier != before.user.resolutionMultiplier ||
                                  user.aspectRatio != before.user.aspectRatio || user.aspectTarget != before.user.aspectTarget;
    // A difference in one of these fields publishes the whole enhancement configuration, not just
    // the field that differs.
    applied.enhancement = enhancement.presentationMode != before.enhancement.presentationMode ||
                          enhancement.rectFixLRWithScissor != before.enhancement.rectFixLRWithScissor ||
                          enhancement.texturesScaleLOD != before.enhancement.texturesScaleLOD;
    applied.emulator = emulator.ditherPostBlendNoise != before.emulator.ditherPostBlendNoise ||
                       emulator.ditherPostBlendNoiseNegative != before.emulator.ditherPostBlendNoiseNegative ||
                       emulator.framebufferRenderToRAM != before.emulator.framebufferRenderToRAM ||
                       emulator.framebufferCopyWithGPU != before.emulator.framebufferCopyWithGPU;
    // A discard request travels only with a changed user configuration, so the flag is dropped
    // when the two compare equal.
    if (!applied.user) {
        applied.discardFramebuffers = false;
    } else {
        // Validation comes after the comparison and before the lock, so the shared copy receives
        // the validated values and the mutex is held just for the copying.
        user.validate();
    }
    std::lock_guard lock(shared.configurationMutex);
    // The flags are set under the same lock as the copy, so a reader holding the mutex sees the
    // new values and the request to apply them together. configApplied goes back to false because
    // this configuration is still to be picked up.
    if (applied.user) {
        shared.userConfig = user;
        shared.userConfigChanged = true;
        shared.discardFramebuffers = applied.discardFramebuffers;
        shared.configApplied = false;
    }
    if (applied.enhancement) {
        shared.enhancementConfig = enhancement;
    }
    if (applied.emulator) {
        shared.emulatorConfig = emulator;
    }
    return applied;
}

// Compares the resulting sample counts instead of the menu choice, so only a real change of count
// leads to updateMultisampling.
bool multisamplingChanged(const ConfigurationSnapshot &before, const UserConfiguration &user) {
    return user.msaaSampleCount() != before.user.msaaSampleCount();
}

// Maps a window position to the console's 320x240 picture by measuring from the viewport's centre.
// With a 1280x960 viewport at the origin and equal scales, the centre (640, 480) gives (160, 120),
// the top left corner gives (0, 0) and the bottom right corner gives (320, 240). Positions outside
// the viewport are not clamped.
float2 consoleScreenPoint(float2 mouse, const RenderViewport &viewport, float2 resolutionScale) {
    // The VI's full output size; the picture spans half of it in each direction.
    constexpr float ConsoleWidth = 640.0f;
    constexpr float ConsoleHeight = 480.0f;
    const float centreX = viewport.x + viewport.width / 2.0f;
    const float centreY = viewport.y + viewport.height / 2.0f;
    // A horizontal scale larger than the vertical one means a widened picture, so x may leave the
    // 0 to 320 range. Scales of 4 and 3 put the right edge at about 373 and the left edge at about
    // -53. A zero vertical scale falls back to a ratio of 1.
    const float widthRatio = resolutionScale.y != 0.0f ? resolutionScale.x / resolutionScale.y : 1.0f;
    float2 point;
    // An empty viewport yields 0 on that axis instead of a division by zero.
    point.x = viewport.width > 0.0f ? (mouse.x - centreX) / viewport.width * widthRatio * ConsoleWidth / 2.0f + ConsoleWidth / 4.0f : 0.0f;
    point.y = viewport.height > 0.0f ? (mouse.y - centreY) / viewport.height * ConsoleHeight / 2.0f + ConsoleHeight / 4.0f : 0.0f;
    return point;
}

// Replaces the contents of records with the plain fields of the shared tile copies. Other members
// of a TileCopy stay at their defaults, so the result serves for display and not for rendering.
// The records belong to the caller and are cleared before the lock; only reading the shared map
// needs the mutex.
void copyTileCopyRecords(SharedQueueResources &shared, FramebufferManager &records) {
    records.tileCopies.clear();
    std::lock_guard lock(shared.framebufferMutex);
    for (const auto &[id, copy] : shared.framebufferManager.tileCopies) {
        FramebufferManager::TileCopy &record = records.tileCopies[id];
        record.id = copy.id;
        record.textureWidth = copy.textureWidth;
        record.textureHeight = copy.textureHeight;
        record.address = copy.address;
        record.left = copy.left;
        record.top = copy.top;
        record.width = copy.width;
        record.height = copy.height;
    }
}

// Runs one frame of the editor. It returns early, with nothing drawn or applied, when there is no
// present queue or no inspector. Otherwise the order is: draw under the lock, run the deferred
// work, update multisampling, then publish the edits. developerTools is dereferenced without a
// test, so it must exist once there is a present queue.
void inspectState(Application &app, State &state) {
    PresentQueue *queue = app.presentQueue.get();
    if (queue == nullptr) {
        return;
    }
    // Has to be taken before a widget can run, since the widgets overwrite the originals and this
    // copy is the only record of the old values.
    ConfigurationSnapshot before{app.userConfig, app.emulatorConfig, app.enhancementConfig};
    Deferred deferred;
    DeveloperTools &tools = *app.developerTools;
    // Read once, so that frame and afterFrame go to the same host even if the pointer is changed
    // in between.
    InspectorHost *const host = tools.host.load();
    {
        std::unique_lock lock(queue->inspectorMutex);
        if (queue->inspector == nullptr) {
            return;
        }
        if (app.sharedQueueResources != nullptr) {
            // The inspector mutex is released while framebufferMutex is taken, so the two are not
            // held together here and no lock order between them is needed.
            lock.unlock();
            copyTileCopyRecords(*app.sharedQueueResources, tools.tileCopyRecords);
            lock.lock();
        }
        Inspector *inspector = static_cast<Inspector *>(queue->inspector.get());
        // The inspector may have been removed while the mutex was released for the tile copies, so
        // the pointer is read and tested a second time.
        if (inspector == nullptr) {
            return;
        }
        // Must be matched by endFrame below. The early returns all come before this point, and a
        // new one added in between would leave the frame open.
        inspector->newFrame(app.framebufferGraphicsWorker.get());
        DebuggerInspector &debugger = state.debuggerInspector;
        CameraController &cameraController = tools.cameraController;
        const ImGuiIO &io = ImGui::GetIO();
        // The exchange reads and clears the flag in one step, so the reset happens once for each
        // opening and an opening signalled meanwhile is not lost.
        if (app.inspectorOpened.exchange(false)) {
            // Just opened: the debugger's free camera starts switched off.
            debugger.camera.enabled = false;
        } else if (debugger.camera.enabled) {
            CameraInput input;
            input.middleButtonDown = io.MouseDown[ImGuiMouseButton_Middle];
            input.interfaceWantsMouse = io.WantCaptureMouse;
            // The key table is indexed by SDL scancode, so the ImGui backend has to fill it with
            // the same numbering.
            input.leftCtrlDown = io.KeysDown[SDL_SCANCODE_LCTRL];
            input.leftAltDown = io.KeysDown[SDL_SCANCODE_LALT];
            cameraController.moveCursor(debugger.camera, {int32_t(io.MousePos.x), int32_t(io.MousePos.y)},
                                        {int32_t(io.DisplaySize.x), int32_t(io.DisplaySize.y)}, input);
        }

        // Picking: a right click on the game's picture lists the calls under it. A click ImGui has
        // no position for (one that focuses the window) points at nothing.
        Workload *workload = app.workloadQueue != nullptr ? &app.workloadQueue->workloads[state.lastWorkloadCursor] : nullptr;
        if (workload != nullptr && ImGui::IsMouseClicked(ImGuiMouseButton_Right) && ImGui::IsMousePosValid() && !io.WantCaptureMouse &&
            app.swapChain != nullptr) {
            float2 resolutionScale(1.0f, 1.0f);
            if (app.sharedQueueResources != nullptr) {
                // Taken while the inspector mutex is held, which sets the order: inspector first,
                // configuration second. Code that needs both must keep to it to avoid a deadlock.
                std::lock_guard configurationLock(app.sharedQueueResources->configurationMutex);
                resolutionScale = float2(app.sharedQueueResources->resolutionScale[0], app.sharedQueueResources->resolutionScale[1]);
            }
            RenderViewport viewport;
            RenderRect scissor;
            float2 imageSize;
            // The input field accepts numbers below 1 and validation runs only after the frame, so
            // the multiplier is raised to at least 1 before the conversion to unsigned, where a
            // negative value would become huge.
            VIRenderer::getViewportAndScissor(app.swapChain.get(), state.lastVI, resolutionScale, uint32_t(std::max(app.userConfig.downsampleMultiplier, 1)),
                                              viewport, scissor, imageSize);
            debugger.rightClick(*workload, consoleScreenPoint(float2(io.MousePos.x, io.MousePos.y), viewport, resolutionScale));
        }
        // When the popup asks for it, the Debugger tab is selected for this frame only; a lasting
        // flag would keep the user from changing tabs.
        const bool revealDebugger = workload != nullptr && debugger.checkPopup(*workload);
        // Static, so the first colour format seen survives from one frame to the next.
        static bool colorFormatSeen = false;
        static UserConfiguration::InternalColorFormat firstColorFormat = UserConfiguration::InternalColorFormat::Automatic;
        ImGui::SetNextWindowSize(ImVec2(560.0f, 640.0f), ImGuiCond_FirstUseEver);
        // ImGui requires End after Begin whatever Begin returns, whereas EndTabBar and EndTabItem
        // are called only when their Begin returned true.
        ImGui::Begin("Game editor");
        if (ImGui::BeginTabBar("##tabs")) {
            if (ImGui::BeginTabItem("Configuration")) {
                configurationTab(app, state, colorFormatSeen, firstColorFormat);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Textures")) {
                texturesTab(app, state, deferred);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Debugger", nullptr, revealDebugger ? ImGuiTabItemFlags_SetSelected : 0)) {
                if (workload != nullptr && app.textureCache != nullptr) {
                    DrawCallKey drawCallKey;
                    bool createDrawCallMod = false;
                    // The tile copies are the render thread's: the State's records of them hold
                    // only their sizes.
                    debugger.inspect(app.framebufferGraphicsWorker.get(), state.lastVI, *workload,
                                     app.sharedQueueResources != nullptr ? tools.tileCopyRecords : state.framebufferManager, *app.textureCache,
                                     drawCallKey, createDrawCallMod, app.appWindow.get());
                    if (createDrawCallMod) {
                        // The editor keeps the key for the next preset it creates.
                        tools.drawCallEditor.promptForNew(drawCallKey);
                    }
                }
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Render")) {
                renderTab(app, state);
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
        ImGui::End();
        // The host draws before endFrame, so its widgets belong to the same ImGui frame, and it
        // runs with the inspector mutex held.
        if (host != nullptr) {
            host->frame(app, state, *inspector);
        }
        inspector->endFrame();
    }

    // Runs in the order the buttons queued them. A dialog may block this call for as long as it is
    // open, but the scope above has already given up the inspector mutex.
    for (std::function<void()> &action : deferred) {
        action();
    }
    if (host != nullptr) {
        host->afterFrame(app, state);
    }
    // The debugger's dialogs and dumps, outside the ImGui lock like the window's own.
    state.debuggerInspector.runPendingActions();
    // The snapshot dates from before the frame, so this also catches changes that the host's hooks
    // or the pending actions made to the user configuration.
    if (multisamplingChanged(before, app.userConfig)) {
        app.updateMultisampling();
    }
    if (app.sharedQueueResources != nullptr) {
        const AppliedEdits applied =
            applyConfigurationEdits(before, app.userConfig, app.emulatorConfig, app.enhancementConfig, *app.sharedQueueResources);
        if (applied.user) {
            state.userConfigurationChanged = true;
        }
    }
}

} // namespace Gleam
