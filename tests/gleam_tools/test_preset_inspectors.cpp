// The preset editors' widgets in headless ImGui frames: the name dialog, promptForNew, the match
// cache, duplicates, the material and scene panels, loading and saving through the file dialog,
// and the light editor's picking.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor_host.hpp"
#include "gleam_draw_call.hpp"
#include "gleam_preset_inspector.hpp"
#include "gleam_preset_light_inspector.hpp"
#include "hostos/zenity.hpp"
#include "preset_test_support.hpp"

using namespace Gleam;
using namespace preset_test;

namespace {

// combineL is the same in all keys made here, so a mask that looks only at the combine words
// matches them whatever their hash. The cache tests look up hash 1 and rely on it matching a
// preset of hash 7.
DrawCallKey keyWithHash(uint64_t hash) {
    DrawCallKey key;
    key.tmemHashes[0] = hash;
    key.combineL = 0x1234;
    return key;
}

// The zenity runner answers every dialog with this path (empty: cancelled) while it lives.
class ScriptedDialog {
public:
    // The backend keeps a pointer to this object, so the object must stay where it is while
    // installed. The path is looked up when a dialog is asked for, which lets answer() change
    // later replies without a new backend.
    explicit ScriptedDialog(const std::string &path) {
        hostos::zenity::set_backend([this](const std::vector<std::string> &arguments) {
            calls.push_back(arguments);
            return path_.empty() ? hostos::zenity::Answer{hostos::zenity::Outcome::Cancelled, ""}
                                 : hostos::zenity::Answer{hostos::zenity::Outcome::Chosen, path_};
        });
        path_ = path;
    }
    // Puts an empty function in the backend's place, so no later dialog calls into an object that
    // is gone.
    ~ScriptedDialog() { hostos::zenity::set_backend({}); }
    void answer(const std::string &path) { path_ = path; }

    // One entry for each dialog asked for, so a test can tell how many there were.
    std::vector<std::vector<std::string>> calls;

private:
    std::string path_;
};

} // namespace

TEST(PresetInspectors, NameDialogRefusesEmptyAndTakenNamesCreatesAndRenames) {
    PresetMaterialLibraryInspector editor;
    PresetMaterialLibrary library;
    PresetMaterial shiny;
    shiny.lightScale = 4.0f;
    library.presetMap["shiny"] = shiny;
    PresetDrawCallLibrary drawCalls;
    EditorHost host("Materials");
    // The host runs this for each frame it makes, also for those that carry a press or typed text,
    // so a change shows up as it would in the running editor.
    auto draw = [&] { editor.inspectLibrary(library, drawCalls); };
    const Scope window = host.window();
    // The popup is a window of its own, so the ids of its widgets start from its title and not
    // from the host window.
    const Scope dialog = Scope::window("New preset name");

    host.frame(draw);
    struct Refusal {
        const char *typed;
        const char *text;
    };
    for (const Refusal &r : {Refusal{"", "Please enter a valid name."}, Refusal{"shiny", "That name is already being used."}}) {
        host.press(window.id("New preset"), draw);
        ASSERT_TRUE(host.popupOpen("New preset name"));
        // Nothing is typed in the empty case, so the dialog has to come up with an empty field by
        // itself.
        if (*r.typed != '\0') {
            host.type(dialog.id("##newPresetName"), r.typed, draw);
        }
        EXPECT_STREQ(editor.newPresetName, r.typed);
        EXPECT_TRUE(host.shows(r.text)) << r.typed;
        host.press(dialog.id("OK"), draw);
        // The press on OK must have no effect at all: the popup stays open and no preset is added.
        EXPECT_TRUE(host.popupOpen("New preset name")) << "OK is disabled for \"" << r.typed << "\"";
        EXPECT_EQ(library.presetMap.size(), 1u);
    }

    host.press(window.id("New preset"), draw);
    host.type(dialog.id("##newPresetName"), "dull", draw);
    EXPECT_FALSE(host.shows("Please enter a valid name.") || host.shows("That name is already being used."));
    host.press(dialog.id("OK"), draw);
    host.frame(draw);
    EXPECT_FALSE(host.popupOpen("New preset name"));
    ASSERT_EQ(library.presetMap.count("dull"), 1u);
    // The existing preset has a scale of 4, so a value of 1 shows that the new one was not copied
    // from it.
    EXPECT_EQ(library.presetMap.at("dull").lightScale, 1.0f) << "a copy of the default preset";
    EXPECT_TRUE(editor.selectedPresetName.empty());

    // Rename "shiny": the dialog starts with its name, which is no problem while renaming.
    const Scope shinyRow = window.child("##materialPresets").push("shiny");
    // Nothing was selected before this press, yet the renamed preset is the selected one at the
    // end. The text after ## counts for the widget's id but is not shown.
    host.press(shinyRow.id("Rename##preset"), draw);
    ASSERT_TRUE(host.popupOpen("New preset name"));
    EXPECT_STREQ(editor.newPresetName, "shiny");
    EXPECT_FALSE(host.shows("That name is already being used."));
    host.type(dialog.id("##newPresetName"), "dull", draw);
    EXPECT_TRUE(host.shows("That name is already being used."));
    host.type(dialog.id("##newPresetName"), "glossy", draw);
    host.press(dialog.id("OK"), draw);
    EXPECT_EQ(library.presetMap.count("shiny"), 0u);
    ASSERT_EQ(library.presetMap.count("glossy"), 1u);
    EXPECT_EQ(library.presetMap.at("glossy").lightScale, 4.0f) << "the data moves with the name";
    EXPECT_EQ(editor.selectedPresetName, "glossy");

    // Deleting the selected preset through its row clears the selection.
    const Scope glossyRow = window.child("##materialPresets").push("glossy");
    // The list has to be drawn once under the new name before its row can be pressed.
    host.frame(draw);
    host.press(glossyRow.id("Delete##preset"), draw);
    ASSERT_TRUE(host.popupOpen("Delete preset"));
    EXPECT_TRUE(host.shows("Are you sure you want to delete this preset?"));
    // The row's button only asks; the preset goes when this second window is confirmed.
    host.press(Scope::window("Delete preset").id("OK##deletePopup"), draw);
    EXPECT_EQ(library.presetMap.count("glossy"), 0u);
    EXPECT_TRUE(editor.selectedPresetName.empty());
    EXPECT_EQ(library.presetMap.size(), 1u);
}

TEST(PresetInspectors, PromptForNewCreatesAPresetOfThePickedKeyWithEveryMaskBit) {
    PresetDrawCallLibraryInspector editor;
    PresetDrawCallLibrary library;
    PresetMaterialLibrary materials;
    EditorHost host(editor.windowTitle);
    auto draw = [&] {
        editor.inspectLibrary(library);
        editor.inspectSelection(library, materials);
    };
    // The host window starts collapsed; the prompt opens it.
    host.imgui.frame([&] {
        ImGui::SetNextWindowCollapsed(true);
        ImGui::Begin(editor.windowTitle);
        ImGui::End();
    });
    const DrawCallKey picked = keyWithHash(0xABCDEF);
    // The prompt is given in a frame that does not draw the editor, and the dialog opens in the
    // next one, so the request and the picked key have to last from one frame to the next.
    host.imgui.frame([&] { editor.promptForNew(picked); });
    host.frame(draw);
    ASSERT_TRUE(host.popupOpen("New preset name"));
    {
        // The window is looked up in the current ImGui context, so the lock is held around the
        // lookup. The inner block gives it up before the host draws again.
        kilnui::ImGuiLock lock(host.imgui.context);
        EXPECT_FALSE(ImGui::FindWindowByName(editor.windowTitle)->Collapsed);
    }
    host.type(Scope::window("New preset name").id("##newPresetName"), "picked", draw);
    host.press(Scope::window("New preset name").id("OK"), draw);

    ASSERT_EQ(library.presetMap.count("picked"), 1u);
    const PresetDrawCall &made = library.presetMap.at("picked");
    EXPECT_EQ(made.key, picked);
    const DrawCallMask all = DrawCallMask::defaultAll();
    // The new preset starts out comparing everything in the picked key, and the user then takes
    // bits away to make it match more draw calls.
    EXPECT_EQ(made.mask.attribute, all.attribute);
    EXPECT_EQ(made.mask.otherModeL, all.otherModeL);
    EXPECT_EQ(made.mask.otherModeH, all.otherModeH);
    EXPECT_EQ(made.mask.geometryMode, all.geometryMode);
    // Otherwise the next preset made with the "New preset" button would start with the key of this
    // draw call.
    EXPECT_EQ(editor.newPresetTemplate.key, DrawCallKey()) << "the template's key is reset";
    EXPECT_TRUE(made.enabled);
}

TEST(PresetInspectors, DrawCallEditsClearTheMatchCacheAndSelectingDoesNot) {
    PresetDrawCallLibraryInspector editor;
    PresetDrawCallLibrary library;
    PresetMaterialLibrary materials;
    materials.presetMap["red"] = PresetMaterial();
    materials.presetMap["blue"] = PresetMaterial();
    PresetDrawCall preset;
    preset.key = keyWithHash(7);
    // With only the combine bit set, the preset matches on the combine words and ignores the hash,
    // so the lookup with hash 1 below finds it.
    preset.mask.attribute = uint64_t(1) << uint32_t(DrawAttribute::Combine);
    preset.materialPresetName = "red";
    library.presetMap["p"] = preset;
    library.presetMap["q"] = preset;
    editor.selectedPresetName = "p";

    EditorHost host(editor.windowTitle);
    auto draw = [&] {
        editor.inspectLibrary(library);
        editor.inspectSelection(library, materials);
    };
    const Scope window = host.window();
    const Scope list = window.child("##drawCallPresets");
    const Scope row = list.push("p");
    const Scope selection = window.push("p");
    // ImGui itself gives the popup of a first-level combo box this window name.
    const Scope combo = Scope::window("##Combo_00");

    // done() confirms that the edit really took place. Without it, a press that missed its widget
    // would pass for one that rightly left the cache alone.
    struct Edit {
        const char *what;
        std::function<void()> act;
        bool clears;
        std::function<bool()> done;
    };
    // The edits build on each other in one library: "p" stays disabled from the second one on, and
    // "clearing the material" takes away the "blue" set just before. Selecting a row is the one
    // action that must leave the cache as it is.
    const std::vector<Edit> edits = {
        {"selecting a row", [&] { host.press(list.push("q").id("q"), draw); }, false, [&] { return editor.selectedPresetName == "q"; }},
        {"the enable box", [&] { host.press(row.id("##enabled"), draw); }, true, [&] { return !library.presetMap.at("p").enabled; }},
        {"a mask bit", [&] { host.press(selection.push("Texture hashes").id("##Checkbox"), draw); }, true,
         [&] { return (library.presetMap.at("p").mask.attribute >> 8 & 1) == 1; }},
        {"a key word", [&] { host.type(selection.push("Combine").id("##colorCombinerH"), "99", draw); }, true,
         [&] { return library.presetMap.at("p").key.combineH == 99; }},
        {"a material",
         [&] {
             host.press(selection.id("Material preset"), draw);
             host.press(combo.id("blue"), draw);
         },
         true, [&] { return library.presetMap.at("p").materialPresetName == "blue"; }},
        // Taking the material away must also reach the cache, or the old material keeps applying.
        {"clearing the material",
         [&] {
             host.press(selection.id("Material preset"), draw);
             host.press(combo.id("Clear"), draw);
         },
         true, [&] { return library.presetMap.at("p").materialPresetName.empty(); }},
    };
    host.frame(draw);
    for (const Edit &edit : edits) {
        // The first edit selects "q", while the widgets of the others belong to "p", so the
        // selection is set back each time.
        editor.selectedPresetName = "p";
        host.frame(draw);
        // The lookup fills the cache, so that a clearing can be seen. The key need not match for
        // this: the cache remembers that it was looked at.
        library.findMaterialsInCache(keyWithHash(1), materials);
        ASSERT_FALSE(library.evaluatedHashes.empty());
        edit.act();
        EXPECT_TRUE(edit.done()) << edit.what;
        EXPECT_EQ(library.evaluatedHashes.empty(), edit.clears) << edit.what;
    }
}

TEST(PresetInspectors, DuplicatesListOnlyOtherPresetsOfAnEqualKey) {
    PresetDrawCallLibraryInspector editor;
    PresetDrawCallLibrary library;
    PresetMaterialLibrary materials;
    PresetDrawCall same;
    same.key = keyWithHash(5);
    PresetDrawCall other;
    other.key = keyWithHash(6);
    // alpha, gamma and delta share the key of hash 5; beta alone has hash 6.
    library.presetMap["alpha"] = same;
    library.presetMap["beta"] = other;
    library.presetMap["gamma"] = same;
    library.presetMap["delta"] = same;
    EditorHost host(editor.windowTitle);
    auto draw = [&] {
        editor.inspectLibrary(library);
        editor.inspectSelection(library, materials);
    };

    editor.selectedPresetName = "beta";
    host.frame(draw);
    EXPECT_FALSE(host.shows("Duplicate calls:")) << "no other preset has beta's key";

    editor.selectedPresetName = "alpha";
    host.frame(draw);
    const std::string &text = host.text;
    const size_t heading = text.find("Duplicate calls:");
    ASSERT_NE(heading, std::string::npos);
    // The search starts at the heading because the list of presets, drawn earlier in the frame,
    // shows all the names, including the two that must not turn up here.
    const std::string listed = text.substr(heading);
    EXPECT_NE(listed.find("delta"), std::string::npos);
    EXPECT_NE(listed.find("gamma"), std::string::npos);
    EXPECT_EQ(listed.find("alpha"), std::string::npos) << "never the selected preset";
    EXPECT_EQ(listed.find("beta"), std::string::npos) << "nor one of another key";

    host.press(host.window().push("alpha").id("gamma"), draw);
    EXPECT_EQ(editor.selectedPresetName, "gamma");
    // The list is drawn before the selection's panel, so it cannot act on the flag in the frame of
    // the press. The flag stays set until the next frame, which scrolls and clears it.
    EXPECT_TRUE(editor.scrollToSelected);
    host.frame(draw);
    EXPECT_FALSE(editor.scrollToSelected) << "the list scrolled to it";
}

TEST(PresetInspectors, MaterialRowsSetTheirBitsAndLightRowsFollowTheLightPreset) {
    PresetMaterialLibraryInspector editor;
    PresetMaterialLibrary library;
    PresetLightsLibrary lights;
    lights.presetMap["torches"] = PresetLights();
    library.presetMap["m"] = PresetMaterial();
    editor.selectedPresetName = "m";
    PresetDrawCallLibrary drawCalls;
    EditorHost host("Materials");
    // The value is overwritten in each frame, so it tells only about the latest one and has to be
    // checked right after the press.
    bool changed = false;
    auto draw = [&] {
        editor.inspectLibrary(library, drawCalls);
        changed = editor.inspectSelection(library, lights, drawCalls);
    };
    const Scope selection = host.window().push("m");
    // This refers to the preset inside the library, so the checks below see the edits without
    // looking it up again.
    const interop::ExtraParams &p = library.presetMap.at("m").extraParams;

    host.frame(draw);
    EXPECT_TRUE(host.shows("Interpolation"));
    EXPECT_FALSE(host.shows("Light scale")) << "no light preset, no light rows";

    host.press(selection.push("Depth decal bias").id(""), draw);
    EXPECT_TRUE(changed);
    // The box turns on bit 18, which is 262144, and no other bit.
    EXPECT_EQ(p.enabledAttributes, 1u << 18);
    host.type(selection.push("Depth decal bias").id("##value"), "2.5", draw);
    EXPECT_EQ(p.depthDecalBias, 2.5f);

    host.press(selection.id("Light preset"), draw);
    host.press(Scope::window("##Combo_00").id("torches"), draw);
    EXPECT_TRUE(changed);
    // One more frame is drawn with the light preset in place, so the rows that depend on it are
    // there to be checked.
    host.frame(draw);
    EXPECT_EQ(library.presetMap.at("m").lightPresetName, "torches");
    EXPECT_TRUE(host.shows("Light scale"));
    EXPECT_TRUE(host.shows("Light env alpha attenuation"));
}

// The draw-call library's match cache holds copies of the materials it matched: an edited
// material reaches its copy at once, and a change of the material list clears the cache.
TEST(PresetInspectors, MaterialEditsReachTheDrawCallMatchCache) {
    PresetMaterialLibraryInspector editor;
    PresetMaterialLibrary materials;
    PresetLightsLibrary lights;
    materials.presetMap["m"] = PresetMaterial();
    PresetDrawCallLibrary drawCalls;
    PresetDrawCall preset;
    // The lookups use hash 1 and still match this preset, because the mask compares only the
    // combine words.
    preset.key = keyWithHash(7);
    preset.mask.attribute = uint64_t(1) << uint32_t(DrawAttribute::Combine);
    preset.materialPresetName = "m";
    drawCalls.presetMap["p"] = preset;
    editor.selectedPresetName = "m";
    EditorHost host("Materials");
    auto draw = [&] {
        editor.inspectLibrary(materials, drawCalls);
        editor.inspectSelection(materials, lights, drawCalls);
    };
    const Scope selection = host.window().push("m");
    host.frame(draw);

    // The result holds indices into materialCache, not the materials themselves.
    const std::vector<uint32_t> matched = drawCalls.findMaterialsInCache(keyWithHash(1), materials);
    ASSERT_EQ(matched.size(), 1u);
    host.press(selection.push("Depth decal bias").id(""), draw);
    host.type(selection.push("Depth decal bias").id("##value"), "2.5", draw);
    ASSERT_EQ(materials.presetMap.at("m").extraParams.depthDecalBias, 2.5f);
    const std::vector<uint32_t> again = drawCalls.findMaterialsInCache(keyWithHash(1), materials);
    // Equal indices mean that the copies were updated where they are. Clearing and matching again
    // for each step of a dragged value would do the same work over and over.
    ASSERT_EQ(again, matched) << "an edit keeps the matches";
    // The reference points into the cache, so it must not be read after the cache is cleared
    // below.
    const interop::ExtraParams &cached = drawCalls.materialCache[again[0]].extraParams;
    EXPECT_EQ(cached.depthDecalBias, 2.5f);
    EXPECT_EQ(cached.enabledAttributes, 1u << 18);

    // The material's enable box changes the list: the cache is cleared.
    host.press(host.window().child("##materialPresets").push("m").id("##enabled"), draw);
    EXPECT_FALSE(materials.presetMap.at("m").enabled);
    EXPECT_TRUE(drawCalls.evaluatedHashes.empty());
    EXPECT_TRUE(drawCalls.materialCache.empty());
}

TEST(PresetInspectors, SceneAmbientWidgetsFollowTheEstimateBox) {
    PresetSceneLibraryInspector editor;
    PresetSceneLibrary library;
    library.presetMap["day"] = PresetScene();
    EditorHost host("Scenes");
    auto draw = [&] {
        editor.inspectLibrary(library);
        editor.inspectSelection(library);
    };
    host.frame(draw);
    EXPECT_FALSE(host.shows("Ambient Intensity")) << "nothing selected";
    // Setting the name directly has the same effect as pressing the row: the panel follows
    // selectedPresetName and nothing else here.
    editor.selectedPresetName = "day";
    host.frame(draw);
    EXPECT_TRUE(host.shows("Ambient Intensity"));
    EXPECT_FALSE(host.shows("Ambient Base Color"));
    host.press(host.window().push("day").id("Estimate Ambient"), draw);
    EXPECT_FALSE(library.presetMap.at("day").estimateAmbientLight);
    EXPECT_FALSE(host.shows("Ambient Intensity")) << "switched in the same frame";
    EXPECT_TRUE(host.shows("Ambient Base Color"));
    EXPECT_TRUE(host.shows("Ambient No GI Color"));
    // The widget's label and the member have different names: this one edits minLuminance.
    host.type(host.window().push("day").id("Eye Adaption Minimum"), "-15", draw);
    EXPECT_EQ(library.presetMap.at("day").minLuminance, -15.0f);
}

// Saves each library through its hosted editor's "Save library", loads it into a fresh editor
// through "Load library", and compares presets and file with Python's re-dump of it.
template <typename Inspector, typename Library, typename Draw>
void saveAndReloadThroughEditors(const Library &original, const std::string &path, Draw draw) {
    ScriptedDialog dialog(path);
    Inspector saving;
    Library library = original;
    EditorHost host("Library");
    // The press only records what was asked for. The dialog itself runs in runFileDialog, called
    // after the frame is done, so the frame does not wait for it.
    host.press(host.window().id("Save library"), [&] { draw(saving, library); });
    EXPECT_EQ(saving.fileRequest, Inspector::FileRequest::Save);
    EXPECT_TRUE(saving.runFileDialog(library));
    // The save must have asked for a path exactly once, with libraryPath still empty in a new
    // editor.
    ASSERT_EQ(dialog.calls.size(), 1u);
    EXPECT_EQ(saving.libraryPath, path);

    Inspector loading;
    Library loaded;
    // The loaded library has to equal the original, so this extra preset must be gone afterwards:
    // the editor's load replaces and does not add.
    loaded.presetMap["dropped by the load"] = typename Library::Preset();
    host.press(host.window().id("Load library"), [&] { draw(loading, loaded); });
    EXPECT_TRUE(loading.runFileDialog(loaded));
    EXPECT_TRUE(sameLibrary(loaded, original)) << path;
}

TEST(PresetInspectors, LibrariesSavedAndReloadedThroughEditorsEqualThemselves) {
    ScratchFolder folder;
    RandomValues random(45);
    PresetDrawCallLibrary drawCalls;
    PresetMaterialLibrary materials;
    PresetLightsLibrary lights;
    PresetSceneLibrary scenes;
    for (const char *name : {"b", "a", "c"}) {
        drawCalls.presetMap[name] = random.drawCall();
        materials.presetMap[name] = random.material();
        lights.presetMap[name] = random.lights();
        scenes.presetMap[name] = random.scene();
    }
    // The draw-call editor offers material presets for choosing, but none are needed to save and
    // load, so an empty library will do.
    PresetMaterialLibrary noMaterials;
    Gizmo3D gizmo;
    const std::vector<std::string> paths = {folder.file("draw_calls.json"), folder.file("materials.json"), folder.file("lights.json"),
                                            folder.file("scenes.json")};
    saveAndReloadThroughEditors<PresetDrawCallLibraryInspector>(drawCalls, paths[0], [&](auto &editor, auto &library) {
        editor.inspectLibrary(library);
        editor.inspectSelection(library, noMaterials);
    });
    // The material editor takes the draw-call library because its match cache holds copies of
    // materials; an empty one is enough here.
    PresetDrawCallLibrary noDrawCalls;
    saveAndReloadThroughEditors<PresetMaterialLibraryInspector>(materials, paths[1], [&](auto &editor, auto &library) {
        editor.inspectLibrary(library, noDrawCalls);
    });
    saveAndReloadThroughEditors<PresetLightsLibraryInspector>(lights, paths[2], [&](auto &editor, auto &library) {
        // The light editor draws with the gizmo, so each of its frames has to be enclosed in the
        // gizmo's own begin and end.
        gizmo.beginFrame({});
        editor.inspectLibrary(library, gizmo);
        gizmo.endFrame(nullptr);
    });
    saveAndReloadThroughEditors<PresetSceneLibraryInspector>(scenes, paths[3], [&](auto &editor, auto &library) {
        editor.inspectLibrary(library);
    });
    // The round trips above are already checked by now, so without Python only the comparison of
    // the files' form is left out.
    if (std::strlen(SV_PYTHON3) == 0) {
        GTEST_SKIP() << "python3 was not found when the build was configured; the files' form is not checked";
    }
    writePythonCanonical(paths);
    for (const std::string &path : paths) {
        EXPECT_EQ(readText(path), readText(path + ".python")) << path;
    }
}

TEST(PresetInspectors, ARejectedOrCancelledLoadKeepsPresetsAndSelection) {
    ScratchFolder folder;
    const std::string bad = folder.file("bad.json");
    // The file is valid JSON, and its one fault is the string where a number belongs.
    writeText(bad, R"({"presets": [{"name": "x", "enabled": true, "key": {"combineL": "not a number"}}]})");
    ScriptedDialog dialog(bad);
    PresetDrawCallLibraryInspector editor;
    PresetDrawCallLibrary library;
    library.presetMap["kept"] = PresetDrawCall();
    editor.selectedPresetName = "kept";
    EditorHost host(editor.windowTitle);
    auto draw = [&] { editor.inspectLibrary(library); };

    // First the dialog gives the bad file, then an empty path, which stands for a cancelled
    // dialog. Both must leave the preset and the selection alone.
    for (const std::string &answer : {bad, std::string()}) {
        dialog.answer(answer);
        host.press(host.window().id("Load library"), draw);
        // The result is not compared because it differs: a refused file still counts as an attempt
        // and gives true, a cancelled dialog gives false.
        editor.runFileDialog(library);
        EXPECT_EQ(library.presetMap.size(), 1u) << answer;
        EXPECT_EQ(library.presetMap.count("kept"), 1u) << answer;
        EXPECT_EQ(editor.selectedPresetName, "kept") << answer;
        // The path follows the answer in both cases, so it is empty after the cancelled dialog.
        EXPECT_EQ(editor.libraryPath, answer);
    }
    // Running the dialog uses up the request, so another call without a new press returns false
    // and the count of dialogs stays at two.
    EXPECT_EQ(editor.fileRequest, PresetDrawCallLibraryInspector::FileRequest::None);
    EXPECT_FALSE(editor.runFileDialog(library)) << "nothing asked, no dialog";
    EXPECT_EQ(dialog.calls.size(), 2u);
}
