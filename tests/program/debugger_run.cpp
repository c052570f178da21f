/*
 * Drives the debugger overlay of a running application from a script and prints an "e2e:" line for
 * each finding; it judges nothing itself. Keys and clicks go through xdotool, while anything that
 * touches ImGui or the application's state is handed as a step to EditorHost, which runs it inside
 * an overlay frame and wakes the script. The stages build on each other: pause, find a pixel, pick
 * its call, make presets from it, resume and check the records, then save, load and dump. A closed
 * overlay, a missing pixel or an empty pick list ends the run early.
 */
#include "debugger_run.hpp"

#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "gleam_application.hpp"
#include "gleam_call_shading.hpp"
#include "gleam_debugger_views.hpp"
#include "gleam_inspector.hpp"
#include "gleam_state.hpp"
#include "gleam_state_inspector.hpp"
#include "screenshot.hpp"

// Last: the X11 headers behind it define macros (None, Status) the renderer's headers use as names.
#include <SDL2/SDL_syswm.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Gleam::Application;
using Gleam::Inspector;
using Gleam::State;

// The values go to printf unchanged, so a std::string has to be passed as c_str(). Flushing each
// line keeps the output complete up to the last step, even if the program dies later.
void say(const char* format, auto... values) {
    std::printf(format, values...);
    std::printf("\n");
    std::fflush(stdout);
}

// Presses the widget of this ID in the next frame of the current context, the way keyboard
// navigation activates it.
void activate(ImGuiID id) {
    GImGui->NavNextActivateId = id;
    GImGui->NavNextActivateFlags = ImGuiActivateFlags_None;
}

ImGuiID windowId(const char* name) { return ImHashStr(name); }
// Hashes the label with the scope as seed, as ImGui does for its ID stack, so an ID is built from
// the outside in: window, tab bar, tab, widget. The 0 means that the label is read up to its
// terminator.
ImGuiID idIn(ImGuiID scope, const char* label) { return ImHashStr(label, 0, scope); }

// The developer window's tab bar and one of its tabs.
ImGuiID developerTabs() { return idIn(windowId("Game editor"), "##tabs"); }
ImGuiID developerTab(const char* label) { return idIn(developerTabs(), label); }

void selectDeveloperTab(const char* label) {
    // The bar is found only once it has been drawn; before that the call does nothing. The
    // selection takes effect when the bar is next laid out, so callers wait some frames before
    // using the tab.
    if (ImGuiTabBar* bar = GImGui->TabBars.GetByKey(developerTabs())) {
        bar->NextSelectedTabId = developerTab(label);
    }
}

// Shows the four preset editors in windows of the overlay, runs the steps the script hands it
// inside the overlay's frames, and the editors' file dialogs after them.
class EditorHost final : public Gleam::InspectorHost {
public:
    using Step = std::function<void(Application&, State&, Inspector&)>;

    std::atomic<bool> showEditors{false};
    std::atomic<uint64_t> frames{0};

    // Runs the step in one of the next frames; false when no frame came within the limit.
    bool inFrame(Step step, int seconds = 60) {
        // There is one slot for a step, so steps are handed over one at a time. A true result
        // means the step has finished, and what it wrote through its captures can be read here;
        // the mutex orders the two threads.
        std::unique_lock lock(mutex_);
        pending_ = std::move(step);
        const uint64_t done = ++requested_;
        return condition_.wait_for(lock, std::chrono::seconds(seconds), [&] { return completed_ >= done; });
    }

    // Waits for this many more overlay frames.
    bool waitFrames(uint64_t count, int seconds = 60) {
        // A frame already under way counts as the first, so a count of 1 does not promise a whole
        // new frame.
        const uint64_t target = frames + count;
        const Clock::time_point start = Clock::now();
        while (frames < target) {
            if (Clock::now() - start > std::chrono::seconds(seconds)) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    void frame(Application& app, State& state, Inspector& inspector) override {
        Gleam::DeveloperTools& tools = *app.developerTools;
        if (showEditors) {
            // FirstUseEver sets place and size only for windows ImGui has no settings for. The
            // four stack down the left edge, 100 pixels each.
            auto place = [](const char* title, float y) {
                ImGui::SetNextWindowPos(ImVec2(0.0f, y), ImGuiCond_FirstUseEver);
                ImGui::SetNextWindowSize(ImVec2(220.0f, 100.0f), ImGuiCond_FirstUseEver);
                return ImGui::Begin(title);
            };
            if (place(tools.drawCallEditor.windowTitle, 0.0f)) {
                tools.drawCallEditor.inspectLibrary(state.drawCallLibrary);
                tools.drawCallEditor.inspectSelection(state.drawCallLibrary, state.materialLibrary);
            }
            // ImGui wants End after every Begin, even when Begin returned false for a collapsed or
            // hidden window, so it stands outside the if.
            ImGui::End();
            if (place("Material library", 100.0f)) {
                tools.materialEditor.inspectLibrary(state.materialLibrary, state.drawCallLibrary);
                tools.materialEditor.inspectSelection(state.materialLibrary, state.lightsLibrary, state.drawCallLibrary);
            }
            ImGui::End();
            if (place("Scene library", 200.0f)) {
                tools.sceneEditor.inspectLibrary(tools.sceneLibrary);
                tools.sceneEditor.inspectSelection(tools.sceneLibrary);
            }
            ImGui::End();
            if (place("Light library", 300.0f)) {
                tools.lightsEditor.inspectLibrary(state.lightsLibrary, inspector.gizmo());
                tools.lightsEditor.inspectSelection(state.lightsLibrary, inspector.gizmo());
            }
            ImGui::End();
        }
        Step step;
        uint64_t number = 0;
        {
            // The step is taken out under the lock but runs without it: wait_for has to get the
            // mutex back before it can return, so a slow step holding it would stretch the
            // caller's time limit.
            std::lock_guard lock(mutex_);
            if (requested_ > completed_) {
                step = std::move(pending_);
                number = requested_;
            }
        }
        if (step) {
            step(app, state, inspector);
            {
                std::lock_guard lock(mutex_);
                completed_ = number;
            }
            condition_.notify_all();
        }
        // Counted after the step has woken its caller. A waitFrames right after inFrame may
        // therefore still count the step's own frame, which is why the script asks for at least
        // two.
        frames++;
    }

    void afterFrame(Application& app, State& state) override {
        Gleam::DeveloperTools& tools = *app.developerTools;
        tools.drawCallEditor.runFileDialog(state.drawCallLibrary);
        // True from the material dialog drops the draw-call library's cache as well, since
        // draw-call presets refer to materials by name.
        if (tools.materialEditor.runFileDialog(state.materialLibrary)) {
            state.drawCallLibrary.clearCache();
        }
        tools.sceneEditor.runFileDialog(tools.sceneLibrary);
        tools.lightsEditor.runFileDialog(state.lightsLibrary);
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    Step pending_;
    // Requests are numbered from 1. A step is waiting while requested_ is above completed_; after
    // it has run, completed_ takes the number that was read together with the step.
    uint64_t requested_ = 0;
    uint64_t completed_ = 0;
};

// Compares the first three channels and leaves out the fourth; a tolerance of 0 asks for equal
// values.
bool near(const uint8_t* a, const uint8_t* b, int tolerance) {
    for (int i = 0; i < 3; i++) {
        if (std::abs(int(a[i]) - int(b[i])) > tolerance) {
            return false;
        }
    }
    return true;
}

// The picture's pixels, as a person sees them: the middle of the window, left of the developer
// window.
bool samePicture(const Image& a, const Image& b) {
    if (a.empty() || a.width != b.width || a.height != b.height) {
        return false;
    }
    // For a 640 by 480 window this covers x 160 to 399 and y 120 to 359, clear of the developer
    // window, which then starts at x 440.
    for (int y = a.height / 4; y < 3 * a.height / 4; y++) {
        for (int x = a.width / 4; x < 5 * a.width / 8; x++) {
            if (!near(a.at(x, y), b.at(x, y), 0)) {
                return false;
            }
        }
    }
    return true;
}

// A pixel of the turning picture's texture near the middle (red or yellow, lit); false while the
// picture is seen edge on.
bool findPicturePixel(const Image& image, int& px, int& py) {
    // Scans growing squares around the middle in steps of 2, so the first hit is close to the
    // centre. Red has to exceed blue by more than 24: (200, 180, 20) passes, while a grey with
    // equal channels does not.
    for (int radius = 0; radius < image.height / 4; radius += 2) {
        for (int dy = -radius; dy <= radius; dy += 2) {
            for (int dx = -radius; dx <= radius; dx += 2) {
                const int x = image.width / 2 + dx, y = image.height / 2 + dy;
                const uint8_t* p = image.at(x, y);
                if (int(p[0]) > int(p[2]) + 24 && p[0] >= 40) {
                    px = x;
                    py = y;
                    return true;
                }
            }
        }
    }
    return false;
}

// The stream closes on return, so the text is in the file before the caller presses the button
// whose dialog reads it.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A folder that cannot be opened counts as 0 files: with an error_code the iterator is built as
// the end instead of throwing.
int countFiles(const fs::path& folder, const char* extension) {
    int count = 0;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        count += entry.path().extension() == extension ? 1 : 0;
    }
    return count;
}

} // namespace

void run_debugger(const DebuggerRun& run) {
    Application& app = *run.app;
    // Left in place until the program ends: the Gfx thread may be inside one of its frames.
    static EditorHost host;
    app.developerTools->host = &host;
    // The condition is tested before the clock, so one that already holds returns at once. The
    // limit is checked only between polls; a condition that itself waits in inFrame can take
    // longer.
    auto waitFor = [](int seconds, const std::function<bool()>& condition) {
        const Clock::time_point start = Clock::now();
        while (!condition()) {
            if (Clock::now() - start > std::chrono::seconds(seconds)) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    };
    // Lets a change reach the window before it is captured. Running into the 30 seconds is not
    // reported here.
    auto afterPresents = [&](int count) {
        const int target = run.presents() + count;
        waitFor(30, [&] { return run.presents() >= target; });
    };
    auto paused = [&] {
        bool value = false;
        host.inFrame([&](Application&, State& s, Inspector&) { value = s.debuggerInspector.paused; });
        return value;
    };
    // The recorded frame's own number (its sequence) and the id it was last handed over with: a
    // paused frame is handed over again at every screen update.
    auto lastWorkload = [&] {
        std::pair<uint64_t, uint64_t> ids;
        host.inFrame([&](Application& a, State& s, Inspector&) {
            const Gleam::Workload& w = a.workloadQueue->workloads[s.lastWorkloadCursor];
            ids = {w.sequence, w.workloadId};
        });
        return ids;
    };

    SDL_SysWMinfo info;
    // SDL reads this version to know the layout of the struct, so it must be filled in before
    // SDL_GetWindowWMInfo is called.
    SDL_VERSION(&info.version);
    const bool x11 = SDL_GetWindowWMInfo(run.window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11;
    const std::string xWindow = x11 ? std::to_string(info.info.x11.window) : "0";
    const bool focused = x11 && run.xdotool({"windowfocus", "--sync", xWindow});
    // Each part runs only if the one before succeeded; without X11 no key is sent at all. Three
    // overlay frames are the evidence that F1 opened it.
    const bool opened = focused && run.xdotool({"key", "F1"}) && host.waitFrames(3);
    say("e2e: debugger overlay open %d", opened);
    if (!opened) {
        return;
    }
    // The developer window to the right of the picture, on its "Debugger" tab (where F4 pauses).
    int width = 0, height = 0;
    SDL_GetWindowSize(run.window, &width, &height);
    host.inFrame([&](Application&, State&, Inspector&) {
        ImGui::SetWindowPos("Game editor", ImVec2(float(width) - 200.0f, 0.0f));
        ImGui::SetWindowSize("Game editor", ImVec2(200.0f, float(height)));
        selectDeveloperTab("Debugger");
    });
    // Parks the pointer in the bottom left corner, off the picture and the developer window.
    run.xdotool({"mousemove", "--window", xWindow, "2", std::to_string(height - 2)});
    host.waitFrames(5);

    // F4 pauses: the game's tasks keep coming while the workload and the picture stay.
    int px = 0, py = 0;
    bool found = false;
    // Up to four angles are tried. After a fourth miss the game is left running; the pause line is
    // still printed, and the check on found then ends the run.
    for (int attempt = 0; attempt < 4 && !found; attempt++) {
        run.xdotool({"key", "F4"});
        waitFor(30, paused);
        afterPresents(5);
        found = findPicturePixel(capture_window(run.window), px, py);
        if (!found) {
            // Edge on: on to another angle.
            run.xdotool({"key", "F4"});
            waitFor(30, [&] { return !paused(); });
            afterPresents(10);
        }
    }
    const bool isPaused = paused();
    const int tasksBefore = run.tasks();
    const std::pair<uint64_t, uint64_t> idBefore = lastWorkload();
    const Image before = capture_window(run.window);
    // The game's tasks go on while paused: a paused frame is one more than ten of them away.
    waitFor(60, [&] { return run.tasks() - tasksBefore > 10; });
    afterPresents(5);
    const Image after = capture_window(run.window);
    const std::pair<uint64_t, uint64_t> idAfter = lastWorkload();
    say("e2e: debugger paused %d tasks meanwhile %d workload same %d handed over again %d picture same %d", isPaused,
        run.tasks() - tasksBefore, idBefore.first == idAfter.first ? 1 : 0, idAfter.second > idBefore.second ? 1 : 0,
        samePicture(before, after) ? 1 : 0);
    say("e2e: debugger picture pixel %d %d found %d", px, py, found);
    if (!found) {
        return;
    }
    // px and py come from an earlier capture than this one. They fit both because the picture
    // stands still while paused.
    const uint8_t* shown = before.at(px, py);
    say("e2e: debugger picture colour %d %d %d", shown[0], shown[1], shown[2]);

    // A right click on the picture lists the calls under it, nearest first.
    run.xdotool({"mousemove", "--window", xWindow, std::to_string(px), std::to_string(py)});
    afterPresents(2);
    run.xdotool({"click", "3"});
    Gleam::DebuggerInspector::CallIndices first;
    ImVec2 popup;
    const bool listed = waitFor(30, [&] {
        bool open = false;
        host.inFrame([&](Application& a, State& s, Inspector&) {
            const Gleam::DebuggerInspector& debugger = s.debuggerInspector;
            // ImGui puts a popup on the stack when it is opened but fills in its Window only once
            // it is drawn, so the position can be read only after that. Until then the step
            // returns and the poll tries again.
            if (debugger.popupCalls.empty() || GImGui->OpenPopupStack.empty() || GImGui->OpenPopupStack.back().Window == nullptr) {
                return;
            }
            // Copied out, because later stages use the call's indices and the popup's position on
            // the script's side, after the popup has gone.
            first = debugger.popupCalls.front();
            popup = GImGui->OpenPopupStack.back().Window->Pos;
            const Gleam::Workload& w = a.workloadQueue->workloads[s.lastWorkloadCursor];
            const Gleam::Projection& projection = w.fbPairs[first.framebufferPairIndex].projections[first.projectionIndex];
            say("e2e: debugger pick first %u %u %u projection %u candidates %zu", first.framebufferPairIndex, first.projectionIndex,
                first.callIndex, unsigned(projection.type), debugger.popupCalls.size());
            open = true;
        });
        return open;
    });
    if (!listed) {
        say("e2e: debugger pick nothing listed");
        return;
    }
    // A left click on its first row reveals that call in the tree.
    run.xdotool({"mousemove", "--window", xWindow, std::to_string(int(popup.x) + 40), std::to_string(int(popup.y) + 14)});
    afterPresents(2);
    run.xdotool({"click", "1"});
    bool revealed = false;
    waitFor(20, [&] {
        host.inFrame([&](Application&, State& s, Inspector&) {
            const auto& selected = s.debuggerInspector.selectedCall;
            // Two signs are needed: the popup has closed, so the click was taken, and all three
            // indices match the listed call.
            revealed = GImGui->OpenPopupStack.empty() && selected.framebufferPairIndex == first.framebufferPairIndex &&
                       selected.projectionIndex == first.projectionIndex && selected.callIndex == first.callIndex;
        });
        return revealed;
    });
    say("e2e: debugger revealed %d", revealed);
    run.xdotool({"mousemove", "--window", xWindow, "2", std::to_string(height - 2)});

    // "View Draw Call": 0 draws the fill alone, -1 everything again.
    for (int index : {0, -1}) {
        host.inFrame([&](Application&, State& s, Inspector&) { s.debuggerInspector.renderer.drawCallIndex = index; });
        afterPresents(6);
        const Image image = capture_window(run.window);
        const uint8_t* p = image.empty() ? shown : image.at(px, py);
        say("e2e: debugger view draw call %d colour %d %d %d", index, p[0], p[1], p[2]);
    }

    // "View Native Samplers": the fill, which samples no texture, in the grey of calls without
    // tiles, mixed over it by that grey's alpha.
    const int fx = width / 16, fy = height - 1 - height / 16;
    const Image plain = capture_window(run.window);
    Gleam::debuggerTestHooks().pressLabel.clear();
    host.inFrame([&](Application&, State&, Inspector&) { Gleam::debuggerTestHooks().pressLabel = "View Native Samplers"; });
    bool samplers = false;
    waitFor(20, [&] {
        host.inFrame([&](Application&, State& s, Inspector&) { samplers = s.debuggerInspector.viewNativeSamplers; });
        return samplers;
    });
    afterPresents(6);
    const Image grey = capture_window(run.window);
    if (!plain.empty() && !grey.empty()) {
        const uint8_t* a = plain.at(fx, fy);
        const uint8_t* b = grey.at(fx, fy);
        say("e2e: debugger native samplers %d fill %d %d %d then %d %d %d", samplers, a[0], a[1], a[2], b[0], b[1], b[2]);
    }
    // The same press switches the view off again, and the wait makes sure of it before the next
    // stage.
    host.inFrame([&](Application&, State&, Inspector&) { Gleam::debuggerTestHooks().pressLabel = "View Native Samplers"; });
    waitFor(20, [&] {
        host.inFrame([&](Application&, State& s, Inspector&) { samplers = s.debuggerInspector.viewNativeSamplers; });
        return !samplers;
    });

    // "Create draw call mod" on the revealed call: the draw-call editor's next preset holds the
    // call's key.
    host.showEditors = true;
    host.waitFrames(2);
    host.inFrame([&](Application&, State&, Inspector&) { Gleam::debuggerTestHooks().pressLabel = "Create draw call mod"; });
    Gleam::DrawCallKey key;
    bool prompted = false;
    waitFor(20, [&] {
        host.inFrame([&](Application& a, State& s, Inspector&) {
            const Gleam::DeveloperTools& tools = *a.developerTools;
            // The label is emptied once the button has been pressed. Before that the editor's
            // template does not hold this call's key yet, so there is nothing to compare.
            if (!Gleam::debuggerTestHooks().pressLabel.empty()) {
                return;
            }
            const Gleam::Workload& w = a.workloadQueue->workloads[s.lastWorkloadCursor];
            const Gleam::GameCall& call =
                w.fbPairs[first.framebufferPairIndex].projections[first.projectionIndex].gameCalls[first.callIndex];
            // Built afresh from the recorded call to compare with the key the editor stored. The
            // hash check rules out two keys that agree merely because neither has a texture hash.
            key = Gleam::DrawCallKey::fromDrawCall(call.callDesc, w.drawData, a.textureCache.get());
            prompted = true;
            say("e2e: debugger preset key equal %d hashes %d", tools.drawCallEditor.newPresetTemplate.key == key ? 1 : 0,
                key.tmemHashes[0] != 0 ? 1 : 0);
        });
        return prompted;
    });

    // The name dialog the prompt opened creates the preset; the material editor makes the
    // material it names, which mixes the diffuse colour fully red.
    host.waitFrames(2);
    // Writes the name straight into the editor's buffer, cut to its size, and presses OK in the
    // same step. Both editors title this dialog alike, so the first must have closed before the
    // second is opened.
    auto nameDialogOK = [&](auto& editor, const char* name) {
        host.inFrame([&](Application&, State&, Inspector&) {
            std::snprintf(editor.newPresetName, sizeof(editor.newPresetName), "%s", name);
            activate(idIn(windowId("New preset name"), "OK"));
        });
        host.waitFrames(2);
    };
    Gleam::DeveloperTools& tools = *app.developerTools;
    nameDialogOK(tools.drawCallEditor, "red call");
    host.inFrame([&](Application&, State&, Inspector&) { activate(idIn(windowId("Material library"), "New preset")); });
    host.waitFrames(2);
    nameDialogOK(tools.materialEditor, "red");
    bool created = false;
    host.inFrame([&](Application&, State& s, Inspector&) {
        auto call = s.drawCallLibrary.presetMap.find("red call");
        auto material = s.materialLibrary.presetMap.find("red");
        created = call != s.drawCallLibrary.presetMap.end() && material != s.materialLibrary.presetMap.end();
        if (!created) {
            return;
        }
        say("e2e: debugger created preset key equal %d mask all %d template key cleared %d", call->second.key == key ? 1 : 0,
            call->second.mask.attribute == Gleam::DrawCallMask::defaultAll().attribute ? 1 : 0,
            tools.drawCallEditor.newPresetTemplate.key == Gleam::DrawCallKey() ? 1 : 0);
        call->second.materialPresetName = "red";
        material->second.extraParams.diffuseColorMix = {1.0f, 0.0f, 0.0f, 1.0f};
        material->second.extraParams.enabledAttributes = Gleam::ExtraParamsBits::DiffuseColorMix;
        // The presets were changed directly in their maps, so the cache is cleared by hand to have
        // calls matched against the new values.
        s.drawCallLibrary.clearCache();
    });
    say("e2e: debugger presets created %d", created);

    // Resumed, the frames' records of calls of that key carry the material; the fill keeps the
    // defaults.
    run.xdotool({"key", "F4"});
    const bool resumed = waitFor(30, [&] { return !paused(); });
    const int resumedTasks = run.tasks();
    // Five more tasks let a frame recorded after the presets were made become the one inspected
    // below.
    waitFor(30, [&] { return run.tasks() >= resumedTasks + 5; });
    host.inFrame([&](Application& a, State& s, Inspector&) {
        // The frame being inspected, whose shading parameters are set by then.
        const Gleam::Workload& w = a.workloadQueue->workloads[s.lastWorkloadCursor];
        // The default parameters depend on this mix, so the expected record must be built with the
        // value in force, or 0 when it is switched off.
        const float mix = s.rspLightDiffuseMixEnabled ? s.rspLightDiffuseMix : 0.0f;
        int matching = 0, holding = 0, others = 0, defaults = 0;
        uint32_t index = 0;
        Gleam::forEachGameCall(w, [&](const Gleam::DebuggerInspector::CallIndices&, const Gleam::Projection&, const Gleam::GameCall& call) {
            const Gleam::DrawCall& c = call.callDesc;
            // Records are numbered in the order the calls are visited: the third call has index 2
            // and reads extraParams[2]. A call past the end of the table falls back to its own
            // parameters. The index has to advance for every call, matching or not, or the later
            // records would be paired with the wrong calls.
            const interop::ExtraParams& record = index < w.drawData.extraParams.size() ? w.drawData.extraParams[index] : c.extraParams;
            index++;
            if (Gleam::DrawCallKey::fromDrawCall(c, w.drawData, a.textureCache.get()) == key) {
                matching++;
                const bool red = record.diffuseColorMix.x == 1.0f && record.diffuseColorMix.y == 0.0f && record.diffuseColorMix.z == 0.0f &&
                                 record.diffuseColorMix.w == 1.0f;
                holding += red ? 1 : 0;
            } else {
                others++;
                const interop::ExtraParams expected = Gleam::defaultExtraParams(c.otherMode, mix);
                defaults += std::memcmp(&record, &expected, sizeof(expected)) == 0 ? 1 : 0;
            }
        });
        say("e2e: debugger resumed %d records matching %d holding %d others %d defaults %d", resumed, matching, holding, others, defaults);
    });

    // Both libraries saved and loaded again through their editors' buttons and file dialogs.
    auto pressAndWait = [&](const char* window, const char* button, const std::string& answer) {
        // The answer must be in place before the press, because the dialog runs in afterFrame soon
        // after it.
        writeText(run.dialogAnswer, answer + "\n");
        host.inFrame([&](Application&, State&, Inspector&) { activate(idIn(windowId(window), button)); });
        host.waitFrames(3);
    };
    const std::string folder = run.folder;
    using Library = std::pair<const char*, const char*>;
    for (const auto& [window, file] : {Library{tools.drawCallEditor.windowTitle, "draw_calls"}, Library{"Material library", "materials"}}) {
        const std::string saved = folder + "/" + file + ".json";
        pressAndWait(window, "Save library", saved);
        pressAndWait(window, "Load library", saved);
        // Saving once more after loading gives a second file; comparing it with the first shows
        // whether the round trip lost anything.
        pressAndWait(window, "Save library", folder + "/" + file + "-again.json");
        say("e2e: debugger library %s saved %d", file, int(fs::exists(saved)));
    }
    host.inFrame([&](Application&, State& s, Inspector&) {
        // operator[] would insert an empty preset for a missing name, so count is asked first.
        say("e2e: debugger libraries after loading %zu %zu material name %s", s.drawCallLibrary.presetMap.size(), s.materialLibrary.presetMap.size(),
            s.drawCallLibrary.presetMap.count("red call") != 0 ? s.drawCallLibrary.presetMap["red call"].materialPresetName.c_str() : "-");
    });
    host.showEditors = false;

    // Texture dumps into the folder the dialog names; stopping and starting again dumps anew.
    host.inFrame([&](Application&, State&, Inspector&) { selectDeveloperTab("Textures"); });
    host.waitFrames(3);
    // ImGui pushes a tab's ID while its contents are drawn, so the dump buttons are looked up with
    // the tab as scope, not the window.
    const ImGuiID texturesTab = developerTab("Textures");
    for (const char* dump : {"dump-1", "dump-2"}) {
        // Each round has its own folder, so files counted in dump-2 can only come from the second
        // start.
        const std::string path = folder + "/" + dump;
        fs::create_directories(path);
        writeText(run.dialogAnswer, path + "\n");
        host.inFrame([&](Application&, State&, Inspector&) { activate(idIn(texturesTab, "Start dumping textures")); });
        const bool dumped = waitFor(30, [&] { return countFiles(path, ".tmem") > 0; });
        say("e2e: debugger %s dumped %d files %d", dump, dumped, countFiles(path, ".tmem"));
        host.inFrame([&](Application&, State&, Inspector&) { activate(idIn(texturesTab, "Stop dumping textures")); });
        // Stop needs its own frames: ImGui keeps a single pending activation, and pressing Start
        // too soon would replace it.
        host.waitFrames(3);
    }
}
