// Preset library files: the writer's form against Python's json module, the values of absent keys,
// bit-exact round trips of every preset type, and files that are turned down without touching the
// library.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "gleam_preset.hpp"
#include "gleam_preset_draw_call.hpp"
#include "gleam_preset_light.hpp"
#include "gleam_preset_material.hpp"
#include "hostile_files.hpp"
#include "preset_test_support.hpp"

using namespace Gleam;
using namespace preset_test;

namespace {

// The names are inserted out of order and one has characters beyond ASCII, so sorting and encoding
// both show in the written file. The values come from the caller's generator.
template <typename T> void fillForWriterCheck(PresetLibrary<T> &library, RandomValues &random) {
    for (const char *name : {"b", "a", "lumière ☀"}) {
        // The branches that do not fit T are discarded, so the lambda has a single return type. A
        // preset type without a branch here would make it return void, and the initialisation
        // would not compile.
        T preset = [&] {
            if constexpr (std::is_same_v<T, PresetScene>) return random.scene();
            if constexpr (std::is_same_v<T, PresetMaterial>) return random.material();
            if constexpr (std::is_same_v<T, PresetLights>) return random.lights();
            if constexpr (std::is_same_v<T, PresetDrawCall>) return random.drawCall();
        }();
        library.presetMap[name] = preset;
    }
}

// Returns the path of a saved library of three presets: random values from a fixed seed, with "a"
// set back to the defaults.
template <typename T> std::string writeForPython(const ScratchFolder &folder, const char *file) {
    PresetLibrary<T> library;
    RandomValues random(7);
    fillForWriterCheck(library, random);
    library.presetMap["a"] = T(); // the defaults too
    if constexpr (std::is_same_v<T, PresetScene>) {
        // Where the forms of numbers change over: fixed from 1e-4 up to 1e16.
        PresetScene &b = library.presetMap["b"];
        b.ambientBaseColor = {1e15f, 9.5e15f, 1e16f};
        b.ambientNoGIColor = {1e-4f, 9.9e-5f, -0.0f};
        // The first value is the smallest positive float, a subnormal, and the second is the
        // largest finite one.
        b.eyeLightDiffuseColor = {1e-45f, 3.4028235e38f, 123456.0f};
    }
    const std::string path = folder.file(file);
    // A failure is only recorded, not fatal, because the ASSERT macros need a function that
    // returns void and this one returns the path.
    EXPECT_TRUE(library.save(path));
    return path;
}

} // namespace

TEST(PresetFiles, WriterMatchesPythonCanonicalForm) {
    // Without an interpreter there is nothing to compare with, so the test is reported as skipped
    // instead of failed.
    if (std::strlen(SV_PYTHON3) == 0) {
        GTEST_SKIP() << "python3 was not found when the build was configured; the writer's form is not checked";
    }
    ScratchFolder folder;
    const std::vector<std::string> paths = {writeForPython<PresetScene>(folder, "scenes.json"),
                                            writeForPython<PresetMaterial>(folder, "materials.json"),
                                            writeForPython<PresetLights>(folder, "lights.json"),
                                            writeForPython<PresetDrawCall>(folder, "draw_calls.json")};
    // Python's version of each file is read back below from the same path with ".python" added.
    writePythonCanonical(paths);
    for (const std::string &path : paths) {
        const std::string text = readText(path);
        EXPECT_EQ(text, readText(path + ".python")) << path;
        // "b" went into the map before "a", so this order shows that the file lists presets by
        // name and not by insertion.
        EXPECT_LT(text.find("\"name\": \"a\""), text.find("\"name\": \"b\"")) << path;
        EXPECT_NE(text.find("lumière ☀"), std::string::npos) << path;
    }
}

TEST(PresetFiles, ExactFloatsWideHashesAndTheEmptyLibrary) {
    ScratchFolder folder;
    PresetSceneLibrary scenes;
    scenes.presetMap["s"] = PresetScene();
    ASSERT_TRUE(scenes.save(folder.file("s.json")));
    // The float nearest to 0.03 is written with all the digits its value needs as a double, not
    // shortened to 0.03. The comma in the searched text makes sure that no further digits follow.
    EXPECT_NE(readText(folder.file("s.json")).find("\"ambientLightIntensity\": 0.029999999329447746,"), std::string::npos);

    PresetDrawCallLibrary calls;
    // All 64 bits set is 18446744073709551615, which fits neither a signed 64-bit number nor a
    // double exactly. A writer or reader that went through either would not give the same hash
    // back.
    calls.presetMap["d"].key.tmemHashes[0] = ~uint64_t(0);
    ASSERT_TRUE(calls.save(folder.file("d.json")));
    EXPECT_NE(readText(folder.file("d.json")).find("18446744073709551615"), std::string::npos);
    PresetDrawCallLibrary back;
    ASSERT_TRUE(back.load(folder.file("d.json")));
    EXPECT_EQ(back.presetMap["d"].key.tmemHashes[0], ~uint64_t(0));

    // An empty library is the value null, and reads back empty.
    PresetMaterialLibrary empty;
    ASSERT_TRUE(empty.save(folder.file("empty.json")));
    EXPECT_EQ(readText(folder.file("empty.json")), "null\n");
    PresetMaterialLibrary loaded;
    // The library is not empty before the load, so the null document can be seen to add nothing
    // and to remove nothing.
    loaded.presetMap["kept"] = PresetMaterial();
    EXPECT_TRUE(loaded.load(folder.file("empty.json")));
    EXPECT_EQ(loaded.presetMap.size(), 1u) << "loading adds to what is there";

    // A light preset without lights keeps its "lights" and survives.
    PresetLightsLibrary lights;
    lights.presetMap["dark"] = PresetLights();
    ASSERT_TRUE(lights.save(folder.file("dark.json")));
    // The two levels differ: an empty library is written as null, but an empty set of lights is
    // written as an empty array.
    EXPECT_NE(readText(folder.file("dark.json")).find("\"lights\": []"), std::string::npos);
    PresetLightsLibrary lightsBack;
    ASSERT_TRUE(lightsBack.load(folder.file("dark.json")));
    EXPECT_EQ(lightsBack.presetMap.count("dark"), 1u);
}

namespace {

// Saves 21 presets, the defaults and 20 random ones, reads them back and saves again. The values
// are compared first and then the two texts, so a difference on either side of the round trip
// shows.
template <typename T, typename Make> void checkRoundTrips(const ScratchFolder &folder, Make make) {
    PresetLibrary<T> library;
    library.presetMap["default"] = T();
    RandomValues random(1234);
    for (int i = 0; i < 20; i++) {
        library.presetMap["random " + std::to_string(i)] = make(random);
    }
    const std::string first = folder.file("first.json"), second = folder.file("second.json");
    // A failed ASSERT leaves only this helper; the test that called it goes on with the next
    // preset type.
    ASSERT_TRUE(library.save(first));
    PresetLibrary<T> back;
    ASSERT_TRUE(back.load(first));
    EXPECT_TRUE(sameLibrary(library, back));
    ASSERT_TRUE(back.save(second));
    EXPECT_EQ(readText(first), readText(second));
}

} // namespace

// The calls share one folder and overwrite each other's first.json and second.json. That works
// because each call finishes its comparisons before the next one starts.
TEST(PresetFiles, RoundTripsAreExact) {
    ScratchFolder folder;
    checkRoundTrips<PresetScene>(folder, [](RandomValues &r) { return r.scene(); });
    checkRoundTrips<PresetMaterial>(folder, [](RandomValues &r) { return r.material(); });
    checkRoundTrips<PresetLights>(folder, [](RandomValues &r) { return r.lights(); });
    checkRoundTrips<PresetDrawCall>(folder, [](RandomValues &r) { return r.drawCall(); });
}

TEST(PresetFiles, AbsentKeysTakeTheFileFormsValues) {
    using nlohmann::json;
    PresetScene scene;
    // readJson takes the object of a single preset, without the library document around it.
    ASSERT_TRUE(scene.readJson(json::parse(R"({"enabled": true})")));
    EXPECT_TRUE(scene.enabled);
    EXPECT_TRUE(scene.estimateAmbientLight);
    // The intensity and the estimate flag have values of their own when absent; the colours and
    // the other numbers checked below read as zero.
    EXPECT_EQ(scene.ambientLightIntensity, 0.03f);
    for (const float3 &c : {scene.ambientBaseColor, scene.ambientNoGIColor, scene.eyeLightDiffuseColor, scene.eyeLightSpecularColor}) {
        EXPECT_TRUE(c.x == 0.0f && c.y == 0.0f && c.z == 0.0f);
    }
    for (float v : {scene.giDiffuseStrength, scene.giBackgroundStrength, scene.tonemapExposure, scene.tonemapWhite, scene.tonemapBlack,
                    scene.minLuminance, scene.luminanceRange, scene.lumaUpdateTime}) {
        EXPECT_EQ(v, 0.0f);
    }

    PresetMaterial material;
    // The value is set before reading, so the check further down shows that the reader writes only
    // the fields it knows and does not reset the whole struct.
    material.extraParams.reserved = 42.0f;
    ASSERT_TRUE(material.readJson(json::parse(R"({"description": {}})")));
    const interop::ExtraParams &p = material.extraParams;
    // A newly built material is enabled, so the reader has to write false here rather than leave
    // the member as it was.
    EXPECT_FALSE(material.enabled) << "no \"enabled\" reads as disabled";
    EXPECT_TRUE(p.specularColor.x == 1.0f && p.specularColor.y == 1.0f && p.specularColor.z == 1.0f);
    EXPECT_EQ(p.specularExponent, 1.0f);
    EXPECT_EQ(p.solidAlphaMultiplier, 1.0f);
    EXPECT_EQ(p.shadowAlphaMultiplier, 1.0f);
    EXPECT_EQ(p.reserved, 42.0f) << "the field presets do not carry is left alone";
    // Of selfLight and diffuseColorMix one component each is checked, standing for the whole
    // vector.
    for (float v : {p.rspLightDiffuseMix, p.ignoreNormalFactor, p.uvDetailScale, p.reflectionFactor, p.reflectionFresnelFactor,
                    p.roughnessFactor, p.refractionFactor, p.shadowCatcherFactor, p.depthOrderBias, p.depthDecalBias, p.shadowRayBias,
                    p.selfLight.x, p.diffuseColorMix.w}) {
        EXPECT_EQ(v, 0.0f);
    }
    EXPECT_EQ(p.enabledAttributes, 0u);
    EXPECT_EQ(p.lightGroupMaskBits, 0u);
    EXPECT_EQ(material.lightScale, 1.0f);
    EXPECT_TRUE(material.interpolationEnabled);
    // An empty "description" was enough above, but the key itself must be there.
    EXPECT_FALSE(PresetMaterial().readJson(json::parse(R"({"enabled": true})"))) << "no \"description\": turned down";

    interop::PointLight light;
    interop::from_json(json::object(), light);
    // These values belong to the file form alone: a light newly placed by the editor has a
    // direction y of -1 and a radius of 15 instead of -10 and 5.
    EXPECT_TRUE(light.direction.x == 0.0f && light.direction.y == -10.0f && light.direction.z == 0.0f);
    EXPECT_EQ(light.pointRadius, 5.0f);
    EXPECT_EQ(light.attenuationRadius, 500.0f);
    EXPECT_EQ(light.groupBits, 1u);
    EXPECT_EQ(light.specularColor.y, 0.5f);

    // The attribute mask is read as a signed 64-bit number and kept in 32 bits.
    for (const auto &[text, bits] : std::vector<std::pair<const char *, uint32_t>>{
             {"4294967295", 0xFFFFFFFF}, {"-1", 0xFFFFFFFF}, {"4294967298", 2}, {"262144", 1u << 18}, {"18446744073709551615", 0xFFFFFFFF}}) {
        interop::ExtraParams q;
        interop::from_json(json::parse(std::string(R"({"enabledAttributes": )") + text + "}"), q);
        EXPECT_EQ(q.enabledAttributes, bits) << text;
    }
}

TEST(PresetFiles, LibraryDocumentsAndTheirElements) {
    ScratchFolder folder;
    const std::string path = folder.file("lib.json");
    struct Case {
        const char *text;
        std::vector<std::string> names;
    };
    // A null document, an empty object and null "presets" are all valid empty libraries. An entry
    // without a name, or with an empty one, is passed over and does not fail the load, so only "x"
    // is left of the three.
    const Case cases[] = {
        {"null", {}},
        {"{}", {}},
        {R"({"presets": null})", {}},
        {R"({"presets": [{"enabled": true}, {"name": ""}, {"name": "x"}]})", {"x"}},
        {R"({"presets": [{"name": "x", "giDiffuseStrength": 1}, {"name": "x", "giDiffuseStrength": 2}]})", {"x"}},
        // Text after the first value is not looked at.
        {R"({"presets": [{"name": "y"}]} trailing words)", {"y"}},
    };
    for (const Case &c : cases) {
        writeText(path, c.text);
        // Each case needs a new library, because loading adds to the presets already there.
        PresetSceneLibrary library;
        ASSERT_TRUE(library.load(path)) << c.text;
        std::vector<std::string> names;
        for (const auto &[name, preset] : library.presetMap) {
            names.push_back(name);
        }
        EXPECT_EQ(names, c.names) << c.text;
    }
    writeText(path, R"({"presets": [{"name": "x", "giDiffuseStrength": 1}, {"name": "x", "giDiffuseStrength": 2}]})");
    PresetSceneLibrary twice;
    ASSERT_TRUE(twice.load(path));
    EXPECT_EQ(twice.presetMap["x"].giDiffuseStrength, 2.0f) << "the later entry of a name wins";

    // The same rule one level down: two lights named "a" leave one, and it has the radius and the
    // enabled flag of the second.
    writeText(path, R"({"presets": [{"name": "l", "lights": [{"name": "a", "description": {"pointRadius": 1}, "enabled": true},
                                                          {"name": "a", "description": {"pointRadius": 2}, "enabled": false}]}]})");
    PresetLightsLibrary lights;
    ASSERT_TRUE(lights.load(path));
    ASSERT_EQ(lights.presetMap["l"].lights.size(), 1u);
    EXPECT_EQ(lights.presetMap["l"].lights["a"].pointLight.pointRadius, 2.0f);
    EXPECT_FALSE(lights.presetMap["l"].lights["a"].enabled);
}

namespace {

struct BadFile {
    const char *text;
    const char *reason; // a part of the line on standard error
};

// Loads each file into the same filled library and expects a refusal with one line on standard
// error that starts with the path and contains the reason.
template <typename T> void checkTurnedDown(const ScratchFolder &folder, const std::vector<BadFile> &files) {
    const std::string path = folder.file("bad.json");
    PresetLibrary<T> library;
    RandomValues random(99);
    fillForWriterCheck(library, random);
    // The copy is compared after each file. A failed load that changed even one preset is
    // therefore reported with the text that caused it.
    const PresetLibrary<T> before = library;
    for (const BadFile &f : files) {
        writeText(path, f.text);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(library.load(path)) << f.text;
        const std::string err = testing::internal::GetCapturedStderr();
        // Searching backwards from position 0 can only match at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(err.rfind("Unable to read file at " + path + ": ", 0), 0u) << err;
        EXPECT_NE(err.find(f.reason), std::string::npos) << f.text << "\n" << err;
        // Exactly one line break means that the whole message is a single line, also when the
        // parser supplies the reason.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(sameLibrary(library, before)) << f.text;
    }
}

} // namespace

TEST(PresetFiles, BadFilesLeaveTheLibraryAsItWas) {
    ScratchFolder folder;
    // In the case with two presets the first, "ok", is valid and the second is not. The library
    // must still be unchanged, so nothing may be added until the whole document has been read. An
    // empty file is a parse error, unlike the word null, and 1e39 is above the largest float,
    // about 3.4e38.
    checkTurnedDown<PresetScene>(folder, {
        {"{\"presets\": [", "parse error"},
        {"", "parse error"},
        {"[1, 2]", "the document is not an object"},
        {R"({"presets": 5})", "presets is not an array"},
        {R"({"presets": [7]})", "presets[0] is not an object"},
        {R"({"presets": [{"name": 5}]})", "presets[0].name is not a string"},
        {R"({"presets": [{"name": "x", "enabled": 1}]})", "presets[0].enabled is not true or false"},
        {R"({"presets": [{"name": "ok"}, {"name": "x", "tonemapWhite": "1"}]})", "presets[1].tonemapWhite is not a number"},
        {R"({"presets": [{"name": "x", "tonemapWhite": 1e39}]})", "beyond the range of a 32-bit float"},
        {R"({"presets": [{"name": "x", "ambientBaseColor": [1, 2]}]})", "presets[0].ambientBaseColor has fewer than 3 numbers"},
        {R"({"presets": [{"name": "x", "ambientBaseColor": [1, 2, null]}]})", "presets[0].ambientBaseColor[2] is not a number"},
        {R"({"presets": [{"name": "x", "ambientBaseColor": {"x": 1}}]})", "is not an array of numbers"},
    });
    // The two masks follow different rules. lightGroupMaskBits has to be between 0 and 4294967295,
    // so -1 and 4294967296 are refused, while enabledAttributes accepts such numbers and cuts them
    // to 32 bits. It still refuses fractions and numbers as large as 1e300.
    checkTurnedDown<PresetMaterial>(folder, {
        {R"({"presets": [{"name": "m", "description": 3}]})", "presets[0].description is not an object"},
        {R"({"presets": [{"name": "m", "description": {"lightGroupMaskBits": -1}}]})", "lightGroupMaskBits is negative"},
        {R"({"presets": [{"name": "m", "description": {"lightGroupMaskBits": 1.5}}]})", "is not a whole number"},
        {R"({"presets": [{"name": "m", "description": {"lightGroupMaskBits": 4294967296}}]})", "too large for 32 bits"},
        {R"({"presets": [{"name": "m", "description": {"enabledAttributes": 1e300}}]})", "too large"},
        {R"({"presets": [{"name": "m", "description": {"enabledAttributes": 0.5}}]})", "is not a whole number"},
        {R"({"presets": [{"name": "m", "description": {"diffuseColorMix": [1, 2, 3]}}]})", "has fewer than 4 numbers"},
    });
    // A light needs its "description" just as a material does, and the message gives the full path
    // down to the light by index.
    checkTurnedDown<PresetLights>(folder, {
        {R"({"presets": [{"name": "l", "lights": [{"name": "a", "enabled": true}]}]})", "presets[0].lights[0] has no \"description\""},
        {R"({"presets": [{"name": "l", "lights": [{"name": "a", "description": {"groupBits": -2}, "enabled": true}]}]})",
         "presets[0].lights[0].description.groupBits is negative"},
        {R"({"presets": [{"name": "l", "lights": "none"}]})", "presets[0].lights is not an array"},
    });
    // Hashes are unsigned 64-bit numbers, so -1 is refused. 1.8446744073709552e19 is 2^64, one
    // more than the largest value that fits.
    checkTurnedDown<PresetDrawCall>(folder, {
        {R"({"presets": [{"name": "d", "key": {"tmemHashes": [1, -1]}}]})", "presets[0].key.tmemHashes[1] is negative"},
        {R"({"presets": [{"name": "d", "key": {"tmemHashes": 1}}]})", "tmemHashes is not an array"},
        {R"({"presets": [{"name": "d", "mask": {"attribute": 1.8446744073709552e19}}]})", "too large"},
        {R"({"presets": [{"name": "d", "filter": {"enabledAttributes": "all"}}]})", "presets[0].filter.enabledAttributes is not a number"},
    });
}

// Whatever the name turns out to be, loading it is the one-line refusal naming it, at once, with the
// library as it was.
TEST(PresetFiles, HostileFilesAreRefusedInOneLine) {
    ScratchFolder folder;
    for (const test_support::HostileCase &hostile : test_support::hostile_cases()) {
        SCOPED_TRACE(hostile.name);
        const std::string path = folder.file(std::string(hostile.name) + ".json");
        // A kind of file that cannot be made on this system is passed over instead of failing the
        // test.
        if (!test_support::make_hostile_file(hostile.kind, path)) {
            continue;
        }
        PresetSceneLibrary library;
        library.presetMap["s"] = PresetScene();
        // The peak never goes down, so the difference at the end is what the load added to it. It
        // has to stay below 32 << 20, which is 33554432 bytes.
        const long long before = test_support::peak_resident_bytes();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(library.load(path));
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed.rfind("Unable to read file at " + path + ": ", 0), 0u) << printed;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        EXPECT_EQ(library.presetMap.size(), 1u);
        EXPECT_LT(test_support::peak_resident_bytes() - before, 32ll << 20);
    }
}

// Whatever lies under the temporary file's name (left there by anyone sharing the folder) is
// replaced, never written through or waited on.
TEST(PresetFiles, SavingNeverReachesAnotherFile) {
    ScratchFolder folder;
    const std::string other = folder.file("other.txt");
    writeText(other, "other");
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Each case is given the temporary file's path and puts something in its place before the save
    // runs.
    struct Case {
        const char *name;
        std::function<void(const std::string &)> make;
    } cases[] = {
        {"a link to a file", [&](const std::string &at) { std::filesystem::create_symlink(other, at); }},
        {"a link to a FIFO", [&](const std::string &at) { std::filesystem::create_symlink(fifo, at); }},
        {"a FIFO", [](const std::string &at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
        {"a stale temporary file", [](const std::string &at) { writeText(at, "stale"); }},
    };
    const std::string path = folder.file("scenes.json");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The test relies on the save using exactly the target's name with ".temp" added. If that
        // name changes, it has to change here too, or the cases no longer put anything in the
        // save's way.
        c.make(path + ".temp");
        PresetSceneLibrary library;
        library.presetMap[c.name] = PresetScene();
        // A save that waits on the FIFO is stopped by the alarm.
        const ChildResult saved = run_in_child([&] {
            // Opening a FIFO for writing blocks until someone reads from it. After ten seconds the
            // signal ends the child, which then has no exit status of 0 to report, and the test
            // itself never hangs.
            alarm(10);
            _exit(library.save(path) ? 0 : 1);
        });
        EXPECT_EQ(saved.exit_status, 0) << saved.err;
        // symlink_status does not follow links, so a link left at the path would fail this check
        // even if it led to a regular file.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
        PresetSceneLibrary back;
        EXPECT_TRUE(back.load(path));
        EXPECT_EQ(back.presetMap.count(c.name), 1u);
        // Asking for the link's own status also finds a link whose target is gone, which a plain
        // exists would report as absent.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path + ".temp")));
        // The next case has to start without a saved file, or a save that did nothing could pass
        // on this one.
        std::filesystem::remove(path);
    }
    // Both link targets are checked after all the cases: the text is unchanged and the FIFO is
    // still a FIFO.
    EXPECT_EQ(readText(other), "other");
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST(PresetFiles, FilesThatCannotBeOpenedOrWritten) {
    ScratchFolder folder;
    PresetSceneLibrary library;
    library.presetMap["s"] = PresetScene();
    const std::string missing = folder.file("missing.json");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(library.load(missing));
    // A file that cannot be opened gets a message of its own, without the reason that follows a
    // file that was opened but could not be read.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to open file at " + missing + ".\n");
    EXPECT_EQ(library.presetMap.size(), 1u);

    // The folders in this path do not exist, and saving does not create them.
    const std::string nowhere = folder.file("no/such/folder.json");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(library.save(nowhere));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to save file to " + nowhere + ".\n");

    // A save that cannot take the file's place leaves the old file and no temporary behind.
    const std::string blocked = folder.file("blocked.json");
    // A directory with something in it stands at the target's path, and a file cannot be renamed
    // onto a directory.
    std::filesystem::create_directories(std::filesystem::path(blocked) / "inside");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(library.save(blocked));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error when saving file to " + blocked + ".\n");
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    EXPECT_FALSE(std::filesystem::exists(blocked + ".temp"));

    // A write that fails half-way (a full device) leaves the old file and no temporary behind.
    const std::string full = folder.file("full.json");
    writeText(full, "what was saved before");
    const ChildResult cut = run_in_child([&] {
        // The limit holds for the whole process, so it is set in a child and does not touch the
        // tests that follow. 64 bytes are too few for even one scene preset, so the write is cut
        // short.
        limit_file_size(64);
        // The exit code is turned round: the child reports 0 when the save fails, as it has to
        // here.
        _exit(library.save(full) ? 1 : 0);
    });
    EXPECT_EQ(cut.exit_status, 0);
    EXPECT_EQ(cut.err, "Error when saving file to " + full + ".\n");
    EXPECT_EQ(readText(full), "what was saved before");
    EXPECT_FALSE(std::filesystem::exists(full + ".temp"));

    // A number typed past the float range (or a NaN) has no form in the file: the save says which
    // preset holds it and leaves the file and the library as they were.
    const std::string kept = folder.file("kept.json");
    writeText(kept, "what was saved before");
    PresetLightsLibrary lights;
    lights.presetMap["sun"].lights["key"] = PresetLights::Light();
    const float notFinite[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN()};
    // Both infinities and NaN are tried one after the other on the same light, so each refused
    // save also has to leave the library usable for the next.
    for (float value : notFinite) {
        lights.presetMap["sun"].lights["key"].pointLight.attenuationRadius = value;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(lights.save(kept));
        const std::string said = testing::internal::GetCapturedStderr();
        // Only the start of the message is compared. It names the preset and ends with the slash
        // that begins the path to the number, so the rest of that path is left open.
        EXPECT_EQ(said.rfind("Error when saving file to " + kept + ": preset \"sun\" holds a number that is not finite at /", 0), 0u) << said;
        EXPECT_EQ(readText(kept), "what was saved before");
        EXPECT_FALSE(std::filesystem::exists(kept + ".temp"));
    }
    EXPECT_EQ(lights.presetMap.size(), 1u);

    // A good save replaces the file whole.
    const std::string path = folder.file("scenes.json");
    // The new content is only "null" and a line break, so any rest of this longer text would show
    // in the comparison.
    writeText(path, "old content that is longer than the new one would be if it were only truncated");
    PresetSceneLibrary empty;
    ASSERT_TRUE(empty.save(path));
    EXPECT_EQ(readText(path), "null\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".temp"));
}
