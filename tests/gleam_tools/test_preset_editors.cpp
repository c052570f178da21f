// The editors' operations on libraries: names, selection, loading and saving, and the light editor.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gleam_preset_editor.hpp"
#include "gleam_preset_light.hpp"
#include "preset_test_support.hpp"

using namespace Gleam;
using namespace preset_test;

// One editor and one library go through all the steps, so each step relies on the names left
// before it: shiny, then shiny and dull, then glossy and dull, then an empty map.
TEST(PresetEditors, CreateRenameDelete) {
    PresetLibraryEditor<PresetMaterialLibrary> editor;
    PresetMaterialLibrary library;
    PresetMaterial shiny;
    shiny.lightScale = 3.0f;

    PresetEdit edit = editor.createPreset(library, "shiny", shiny);
    EXPECT_TRUE(edit.changed);
    EXPECT_EQ(library.presetMap.at("shiny").lightScale, 3.0f) << "a copy of the template";
    EXPECT_TRUE(editor.selectedPresetName.empty()) << "a new preset is not selected";

    struct Refusal {
        const char *name;
        PresetNameProblem problem;
        const char *text;
    };
    // The same refusal has to come from createPreset and from checkName, so a caller can ask about
    // a name before it tries to use it.
    for (const Refusal &r : {Refusal{"", PresetNameProblem::Empty, "Please enter a valid name."},
                             Refusal{"shiny", PresetNameProblem::Taken, "That name is already being used."}}) {
        edit = editor.createPreset(library, r.name, PresetMaterial());
        EXPECT_FALSE(edit.changed) << r.name;
        EXPECT_EQ(edit.problem, r.problem) << r.name;
        EXPECT_STREQ(presetNameProblemText(edit.problem), r.text);
        EXPECT_EQ(editor.checkName(library, r.name), r.problem);
    }
    // The size is still one, so neither refusal left an entry behind, not even one under the empty
    // name.
    EXPECT_EQ(library.presetMap.size(), 1u);

    ASSERT_TRUE(editor.createPreset(library, "dull", PresetMaterial()).changed);
    editor.selectedPresetName = "shiny";
    // The answer depends on the selection: the same "shiny" was Taken above while nothing was
    // selected.
    EXPECT_EQ(editor.checkName(library, "shiny"), PresetNameProblem::None) << "its own name, while renaming";
    edit = editor.renameSelected(library, "dull");
    EXPECT_EQ(edit.problem, PresetNameProblem::Taken);
    EXPECT_FALSE(editor.renameSelected(library, "shiny").changed) << "the same name changes nothing";
    EXPECT_EQ(editor.renameSelected(library, "").problem, PresetNameProblem::Empty);
    edit = editor.renameSelected(library, "glossy");
    EXPECT_TRUE(edit.changed);
    // The selection has to follow the rename, or it would point at a name the map no longer holds.
    EXPECT_EQ(editor.selectedPresetName, "glossy");
    EXPECT_EQ(library.presetMap.count("shiny"), 0u);
    EXPECT_EQ(library.presetMap.at("glossy").lightScale, 3.0f) << "the data moves with the name";

    EXPECT_TRUE(editor.deletePreset(library, "dull"));
    EXPECT_EQ(editor.selectedPresetName, "glossy") << "deleting another keeps the selection";
    EXPECT_TRUE(editor.deletePreset(library, "glossy"));
    EXPECT_TRUE(editor.selectedPresetName.empty()) << "deleting the selected clears it";
    EXPECT_TRUE(library.presetMap.empty());
}

TEST(PresetEditors, LoadReplacesOnlyAfterAGoodRead) {
    ScratchFolder folder;
    PresetLibraryEditor<PresetDrawCallLibrary> editor;
    PresetDrawCallLibrary library;
    library.presetMap["one"] = PresetDrawCall();
    library.presetMap["two"] = PresetDrawCall();
    const std::string good = folder.file("good.json");
    // The good file is written by the library's own save, which lets the end of the test compare a
    // second save with it byte for byte.
    PresetDrawCallLibrary fileContent;
    fileContent.presetMap["three"].materialPresetName = "m";
    ASSERT_TRUE(fileContent.save(good));

    EXPECT_FALSE(editor.loadLibrary(library, "")) << "a cancelled dialog";
    EXPECT_EQ(library.presetMap.size(), 2u);

    const std::string bad = folder.file("bad.json");
    // The text is valid JSON; it is refused because "enabled" holds a string where true or false
    // is required.
    writeText(bad, R"({"presets": [{"name": "x", "enabled": "yes"}]})");
    // The message itself is not checked here; capturing it keeps it out of the test's output.
    testing::internal::CaptureStderr();
    // True means that a load was tried, not that it worked, so a caller has to look at the presets
    // to tell. The path is recorded even for the bad file.
    EXPECT_TRUE(editor.loadLibrary(library, bad)) << "the attempt counts as a change";
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(library.presetMap.size(), 2u) << "a bad file loses nothing";
    EXPECT_EQ(editor.libraryPath, bad);

    EXPECT_TRUE(editor.loadLibrary(library, good));
    // The editor replaces the presets, whereas the library's own load adds to those already there.
    ASSERT_EQ(library.presetMap.size(), 1u) << "presets the file does not name are gone";
    EXPECT_EQ(library.presetMap.at("three").materialPresetName, "m");

    const std::string saved = folder.file("saved.json");
    EXPECT_TRUE(editor.saveLibrary(library, saved));
    EXPECT_EQ(readText(saved), readText(good));
    // An empty path makes the save return false, and it still ends up in libraryPath.
    EXPECT_FALSE(editor.saveLibrary(library, ""));
    EXPECT_TRUE(editor.libraryPath.empty());
}

TEST(LightPresets, FreeNames) {
    struct Case {
        const char *base;
        std::vector<const char *> taken;
        const char *name;
    };
    // A number at the end of the base is counted up and keeps its width, so 09 gives 10 and 99
    // grows to 100. Counting starts one above the base even when the base itself is free. A base
    // without a number gets _000 first, then _001 if that is taken.
    const Case cases[] = {
        {"point_00", {}, "point_01"},
        {"point_00", {"point_01", "point_02"}, "point_03"},
        {"point_09", {}, "point_10"},
        {"point_99", {}, "point_100"},
        {"99", {}, "100"},
        {"9", {"10"}, "11"},
        {"lamp", {}, "lamp_000"},
        {"lamp", {"lamp_000"}, "lamp_001"},
        {"lamp_000", {"lamp_000"}, "lamp_001"},
        {"", {}, "_000"},
    };
    for (const Case &c : cases) {
        PresetLightMap lights;
        for (const char *name : c.taken) {
            lights[name] = {};
        }
        EXPECT_EQ(makeFreeLightName(c.base, lights), c.name) << c.base;
    }
    PresetLightMap crowded;
    // The loop takes lamp_000 to lamp_999, every name with three digits, so the next free one has
    // to grow to four.
    for (int i = 0; i < 1000; i++) {
        char name[16];
        std::snprintf(name, sizeof(name), "lamp_%03d", i);
        crowded[name] = {};
    }
    EXPECT_EQ(makeFreeLightName("lamp", crowded), "lamp_1000");
}

TEST(LightPresets, EditorOperations) {
    PresetLightsLibrary library;
    library.presetMap["room"] = PresetLights();
    PresetLightsEditor editor;

    EXPECT_FALSE(editor.newLight(library, "hall", {0, 0, 0}, {0, 0, -1})) << "no such preset";
    ASSERT_TRUE(editor.newLight(library, "room", {10.0f, 20.0f, 30.0f}, {0.0f, 0.0f, -1.0f}));
    EXPECT_EQ(editor.selectedPresetName, "room");
    EXPECT_EQ(editor.selectedLightName, "point_01");
    const PresetLights::Light &made = library.presetMap["room"].lights.at("point_01");
    EXPECT_TRUE(made.enabled);
    // The start is z = 30 and the vector passed in has z = -1, so 30 - 150 * -1 = 180: the offset
    // runs against the sign of that vector.
    EXPECT_EQ(made.pointLight.position.z, 180.0f) << "150 units ahead along the view";
    EXPECT_EQ(made.pointLight.direction.y, -1.0f);
    EXPECT_EQ(made.pointLight.pointRadius, 15.0f);

    // The value 8 marks this light, so that the copy and later the renamed light can be recognised
    // by it.
    library.presetMap["room"].lights.at("point_01").pointLight.shadowOffset = 8.0f;
    ASSERT_TRUE(editor.duplicateSelectedLight(library));
    EXPECT_EQ(editor.selectedLightName, "point_02");
    EXPECT_EQ(library.presetMap["room"].lights.at("point_02").pointLight.shadowOffset, 8.0f);

    // The duplicate, point_02, is the selected light now, which makes point_01 another light's
    // name and so Taken.
    EXPECT_EQ(editor.renameSelectedLight(library, "point_01").problem, PresetNameProblem::Taken);
    EXPECT_EQ(editor.renameSelectedLight(library, "").problem, PresetNameProblem::Empty);
    PresetEdit edit = editor.renameSelectedLight(library, "lamp");
    EXPECT_TRUE(edit.changed);
    EXPECT_EQ(editor.selectedLightName, "lamp");
    EXPECT_EQ(library.presetMap["room"].lights.at("lamp").pointLight.shadowOffset, 8.0f);
    EXPECT_EQ(library.presetMap["room"].lights.count("point_02"), 0u);

    ASSERT_TRUE(editor.duplicateSelectedLight(library));
    // "lamp" does not end in a number, so its copy gets the first suffix, _000, rather than a
    // number counted up.
    EXPECT_EQ(editor.selectedLightName, "lamp_000");

    ASSERT_TRUE(editor.deleteSelectedLight(library));
    // Deleting a light clears the preset's name as well as the light's, although the preset stays
    // in the library with point_01 and lamp.
    EXPECT_TRUE(editor.selectedLightName.empty());
    EXPECT_TRUE(editor.selectedPresetName.empty());
    EXPECT_EQ(library.presetMap["room"].lights.size(), 2u);
    EXPECT_FALSE(editor.duplicateSelectedLight(library)) << "nothing selected";
    EXPECT_FALSE(editor.deleteSelectedLight(library));
}

TEST(LightPresets, FalloffNeverExceedsTheMaximumCosine) {
    interop::PointLight light = newPointLight({0, 0, 0});
    light.spotFalloffCosine = 0.9f;
    light.spotMaxCosine = 0.5f;
    // The clamp only ever lowers the falloff: 0.9 comes down to the maximum of 0.5, while 0.2 is
    // already below it and stays.
    clampSpotFalloff(light);
    EXPECT_EQ(light.spotFalloffCosine, 0.5f);
    light.spotFalloffCosine = 0.2f;
    clampSpotFalloff(light);
    EXPECT_EQ(light.spotFalloffCosine, 0.2f);
}
