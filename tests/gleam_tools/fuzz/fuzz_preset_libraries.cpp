// Fuzz entry: any bytes as a preset library file, loaded into a library of each preset type that
// already holds a preset. A file that is turned down leaves the library as it was; one that is read
// saves, reloads and saves again to the same bytes. The same file also reaches a hosted editor's
// "Load library" through its (scripted) dialog: a file turned down keeps the presets and the
// selection, one that is read is drawn by the editor. No input may crash or reach undefined
// behaviour (float-to-integer conversions out of range included).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <imgui.h>

#include "fuzz_check.hpp"
#include "gleam_preset.hpp"
#include "gleam_preset_inspector.hpp"
#include "gleam_preset_light_inspector.hpp"
#include "gleam_presets.hpp"
#include "hostos/zenity.hpp"
#include "imgui_frame.hpp"

namespace fs = std::filesystem;
using namespace Gleam;

namespace {

const fs::path &scratchFolder() {
    static const fs::path folder = [] {
        char pattern[] = "/tmp/sv_fuzz_presets_XXXXXX";
        SV_FUZZ_CHECK(mkdtemp(pattern) != nullptr);
        static char removedAtExit[sizeof(pattern)];
        std::memcpy(removedAtExit, pattern, sizeof(pattern));
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(removedAtExit, ec);
        });
        return fs::path(pattern);
    }();
    return folder;
}

std::string readText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

template <typename T> std::string document(const PresetLibrary<T> &library) {
    nlohmann::json j;
    library.writeJson(j);
    return j.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Runs f with standard error sent to /dev/null: the line that says why a file is turned down is
// kept out of the log.
template <typename F> auto quietly(F &&f) {
    std::fflush(stderr);
    const int saved = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(null);
    const auto result = f();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    return result;
}

template <typename T> void check(const std::string &input) {
    PresetLibrary<T> library;
    library.presetMap["held before"] = T();
    const std::string before = document(library);
    if (!quietly([&] { return library.load(input); })) {
        SV_FUZZ_CHECK(document(library) == before);
        return;
    }
    const std::string first = (scratchFolder() / "first.json").string();
    const std::string second = (scratchFolder() / "second.json").string();
    SV_FUZZ_CHECK(library.save(first));
    PresetLibrary<T> again;
    SV_FUZZ_CHECK(again.load(first));
    SV_FUZZ_CHECK(again.save(second));
    SV_FUZZ_CHECK(readText(first) == readText(second));
}

kilnui::test::HeadlessImGui &imgui() {
    static kilnui::test::HeadlessImGui headless;
    return headless;
}

// One frame of the editor's list and selection panel.
template <typename Inspector, typename Library> void drawEditor(Inspector &editor, Library &library) {
    static PresetMaterialLibrary materials;
    static PresetLightsLibrary lights;
    static Gizmo3D gizmo;
    imgui().frame([&] {
        ImGui::Begin("Editor");
        if constexpr (std::is_same_v<Inspector, PresetLightsLibraryInspector>) {
            gizmo.beginFrame({});
            editor.inspectLibrary(library, gizmo);
            editor.inspectSelection(library, gizmo);
            gizmo.endFrame(ImGui::GetForegroundDrawList());
        } else if constexpr (std::is_same_v<Inspector, PresetDrawCallLibraryInspector>) {
            editor.inspectLibrary(library);
            editor.inspectSelection(library, materials);
        } else if constexpr (std::is_same_v<Inspector, PresetMaterialLibraryInspector>) {
            static PresetDrawCallLibrary drawCalls;
            editor.inspectLibrary(library, drawCalls);
            editor.inspectSelection(library, lights, drawCalls);
        } else {
            editor.inspectLibrary(library);
            editor.inspectSelection(library);
        }
        ImGui::End();
    });
}

template <typename Inspector, typename Library> void checkEditorLoad(const std::string &input) {
    using T = typename Library::Preset;
    Inspector editor;
    Library library;
    library.presetMap["held before"] = T();
    editor.selectedPresetName = "held before";
    const std::string before = document(library);
    const bool readable = quietly([&] {
        PresetLibrary<T> probe;
        return probe.load(input);
    });
    editor.fileRequest = Inspector::FileRequest::Load; // as the "Load library" button asks
    SV_FUZZ_CHECK(quietly([&] { return editor.runFileDialog(library); }));
    if (!readable) {
        // Turned down: nothing changed.
        SV_FUZZ_CHECK(document(library) == before);
        SV_FUZZ_CHECK(editor.selectedPresetName == "held before");
        return;
    }
    if (!library.presetMap.empty()) {
        // Read: the editor draws what came in, with the first preset selected.
        editor.selectedPresetName = library.presetMap.begin()->first;
        if constexpr (std::is_same_v<Inspector, PresetLightsLibraryInspector>) {
            const auto &lights = library.presetMap.begin()->second.lights;
            editor.selectedLightName = lights.empty() ? "" : lights.begin()->first;
        }
    }
    drawEditor(editor, library);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input = (scratchFolder() / "input.json").string();
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    }
    try {
        check<PresetScene>(input);
        check<PresetMaterial>(input);
        check<PresetLights>(input);
        check<PresetDrawCall>(input);
        hostos::zenity::set_backend([&](const std::vector<std::string> &) {
            return hostos::zenity::Answer{hostos::zenity::Outcome::Chosen, input};
        });
        checkEditorLoad<PresetSceneLibraryInspector, PresetSceneLibrary>(input);
        checkEditorLoad<PresetMaterialLibraryInspector, PresetMaterialLibrary>(input);
        checkEditorLoad<PresetLightsLibraryInspector, PresetLightsLibrary>(input);
        checkEditorLoad<PresetDrawCallLibraryInspector, PresetDrawCallLibrary>(input);
        hostos::zenity::set_backend({});
    } catch (const std::exception &e) {
        std::fprintf(stderr, "escaped: %s\n", e.what());
        std::abort();
    }
    return 0;
}
