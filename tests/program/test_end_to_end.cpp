// The program under a virtual X server on the software Vulkan device, with SDL's disk audio
// driver and a temporary home and application folder.
//
// The program proper (no game data): its window, its settings files, the controller-mapping line,
// the self test alone, and closing the window. The test build on the synthetic game
// (starwatch_synthetic, the program's own main): the stored game boots on the first frame, its
// code is translated live, its threads run under their names, its frames are drawn into the
// window, its audio plays and its save is written, and closing the window ends it with status 0.
// The main run happens once; its cases read what it left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "program_harness.hpp"
#include "screenshot.hpp"

namespace {

using namespace program_test;

// The program proper without game data: it opens its window, writes its settings and quits when
// the window is closed.
TEST(Program, OpensItsWindowWritesItsSettingsAndQuitsWhenTheWindowCloses) {
    TempFolder folder;
    Program program(PROGRAM, folder.path(), {}, 120);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XWindowFound window;
    const bool shown = wait_until(60, [&] {
        window = find_window(display, DefaultRootWindow(display), "Starwatch Native");
        return window.id != 0;
    });
    const fs::path app_folder = folder.path() / ".local/share/StarwatchKiln";
    const bool written = wait_until(30, [&] {
        for (const char* name : settings_files) {
            if (!fs::exists(app_folder / name)) {
                return false;
            }
        }
        return true;
    });
    // The renderer is up once the VI thread runs (it starts when the Gfx thread reports ready);
    // its set-up on the software device may take long on a loaded machine, and ending waits for it.
    const bool ready = wait_until(120, [&] { return program_threads(program.program_pid()).contains("VI Thread"); });
    const Clock::time_point closing = Clock::now();
    if (shown) {
        close_window(display, window.id);
    }
    XCloseDisplay(display);
    const ProgramResult run = program.wait(60);
    const double seconds = std::chrono::duration<double>(Clock::now() - closing).count();
    ASSERT_TRUE(shown) << run.out << run.err;
    EXPECT_EQ(window.width, 1600);
    EXPECT_EQ(window.height, 900);
    EXPECT_TRUE(written) << run.err;
    EXPECT_TRUE(ready) << run.err;
    EXPECT_EQ(run.exit_status, 0) << run.err;
    // Ending joins the renderer's threads, the uber shader's pipeline compilations among them,
    // which the software device may still be working on: seconds on a loaded machine.
    EXPECT_LT(seconds, 30.0);
    // A normal start is quiet: no word on the optional controller mappings file nobody made, nor
    // on the preload this platform does not need.
    EXPECT_EQ(count_occurrences(run.err, "gamecontrollerdb.txt"), 0) << run.err;
    EXPECT_EQ(count_occurrences(run.err, "controller mappings"), 0) << run.err;
    EXPECT_EQ(count_occurrences(run.err, "preload"), 0) << run.err;
    EXPECT_EQ(run.out.find("[ERROR]"), std::string::npos) << run.out;
}

// A FIFO named "gamecontrollerdb.txt" in the working folder (nobody writes to it): the mappings
// are refused at once with one line, the window shows, and SIGTERM quits the program.
TEST(Program, AFifoForTheControllerMappingsHoldsNothingUp) {
    TempFolder folder;
    ASSERT_EQ(mkfifo((folder.path() / "gamecontrollerdb.txt").c_str(), 0644), 0);
    Program program(PROGRAM, folder.path(), {}, 180);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const bool shown = wait_until(60, [&] { return find_window(display, DefaultRootWindow(display), "Starwatch Native").id != 0; });
    XCloseDisplay(display);
    // Once the renderer is up (the VI thread runs), as a person would quit it.
    const bool ready = shown && wait_until(120, [&] { return program_threads(program.program_pid()).contains("VI Thread"); });
    kill(program.program_pid(), SIGTERM);
    const ProgramResult run = program.wait(60);
    EXPECT_TRUE(shown) << run.out.substr(0, 4000) << run.err;
    EXPECT_TRUE(ready) << run.err;
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(count_occurrences(run.err, "Controller mappings in \"gamecontrollerdb.txt\" not loaded: is not a regular file"), 1)
        << run.err;
}

TEST(Program, AnEmptySelfTestVariableRunsTheSelfTestAlone) {
    TempFolder folder;
    const ProgramResult run = Program(PROGRAM, folder.path(), {"SV_LIVE_SELFTEST="}, 60).wait();
    // Without the game's data the live build fails at once.
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_TRUE(run.out.ends_with("live selftest: FAILED\n")) << run.out;
    EXPECT_EQ(run.err.find("controller mappings"), std::string::npos) << run.err;
    // Nothing but the run's own output files: no settings, no application folder.
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        entries.push_back(entry.path().filename().string());
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"stderr.txt", "stdout.txt"}));
}

// The two screenshots of a synthetic run: the fill in the corners, the picture's colours in the
// middle, nothing else outside it, and the picture turned between the shots.
void expect_fill_and_turning_picture(const fs::path& folder, const std::string& presents) {
    const Image a = read_ppm((folder / "shot-a.ppm").string());
    const Image b = read_ppm((folder / "shot-b.ppm").string());
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    // The window as the test build resized it: the game's 4:3 picture fills it.
    EXPECT_EQ(a.width, 640);
    EXPECT_EQ(a.height, 480);
    const int w = a.width, h = a.height;
    auto at = [](const Image& image, int x, int y) { return image.at(x, y); };
    // The corners lie outside the picture's triangles: the fill colour.
    const int corners[4][2] = {{w / 16, h / 16}, {w - 1 - w / 16, h / 16}, {w / 16, h - 1 - h / 16}, {w - 1 - w / 16, h - 1 - h / 16}};
    int filled = 0;
    for (const auto& c : corners) {
        filled += near_fill(at(a, c[0], c[1])) ? 1 : 0;
    }
    const uint8_t* corner = at(a, corners[0][0], corners[0][1]);
    ASSERT_GT(filled, 0) << "no frame in the window (corner pixel " << int(corner[0]) << "," << int(corner[1]) << ","
                         << int(corner[2]) << "): " << presents;
    EXPECT_EQ(filled, 4);
    // The middle third holds the quad: the picture's colours there, in both shots.
    auto picture_pixels = [&](const Image& image) {
        int count = 0;
        for (int y = h / 3; y < 2 * h / 3; y += 2) {
            for (int x = w / 3; x < 2 * w / 3; x += 2) {
                count += picture_colour(at(image, x, y)) ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_GT(picture_pixels(a), 0);
    EXPECT_GT(picture_pixels(b), 0);
    // Everything else is the fill: the quad and the triangle above it stay in the middle of the
    // screen at every angle (a pixel of tolerance for the edges).
    for (const Image* image : {&a, &b}) {
        int outside = 0;
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                const bool inside = x >= w / 5 && x < w - w / 5 && y >= h / 12 && y < h - h / 6;
                outside += !inside && !near_fill(at(*image, x, y)) ? 1 : 0;
            }
        }
        EXPECT_LE(outside, w / 4) << (image == &a ? "first" : "second") << " shot";
    }
    // Some twenty frames apart, the picture has turned: the shots differ in the middle.
    int differing = 0;
    for (int y = h / 4; y < 3 * h / 4; y++) {
        for (int x = w / 4; x < 3 * w / 4; x++) {
            const uint8_t* p = at(a, x, y);
            const uint8_t* q = at(b, x, y);
            differing += (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 48) ? 1 : 0;
        }
    }
    EXPECT_GT(differing, w * h / 200);
}

// One frame of the game at the window's 1x scale is quick to draw on the software device.
const char* const original_resolution = R"({"res_option": "Original"})";

struct SyntheticRun {
    TempFolder folder;
    ProgramResult run;
};

class EndToEnd : public ::testing::Test {
protected:
    static inline SyntheticRun* run = nullptr;

    static void SetUpTestSuite() {
        run = new SyntheticRun;
        prepare_synthetic_folder(run->folder.path(), original_resolution);
        const std::string shots = (run->folder.path() / "shot").string();
        run->run = Program(SYNTHETIC_PROGRAM, run->folder.path(),
                           {"E2E_WATCH=1", "E2E_WINDOW=640x480", "E2E_SHOTS=" + shots, "E2E_FRAMES=40", "E2E_SECONDS=150"})
                       .wait();
    }

    static void TearDownTestSuite() {
        delete run;
        run = nullptr;
    }

    const ProgramResult& result() const { return run->run; }

    std::string line(const char* start) const {
        const std::string& out = result().out;
        const size_t at = out.find(start);
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    }

    // Where the frames stopped, when the run could not end normally: the test build ends itself
    // with status 75 when the Gfx thread stays inside the renderer, and names the thread of a
    // fatal signal. Empty otherwise.
    std::string stopReason() const {
        if (result().exit_status == 75 && !line("e2e: stalled: ").empty()) {
            return "Frames stopped at the workload ring: " + line("e2e: stalled: ") + ".\n";
        }
        const std::string fatal = line("e2e: fatal signal ");
        return fatal.empty() ? std::string() : "The run ended with " + fatal + ".\n";
    }
    fs::path path(const std::string& name) const { return run->folder.path() / name; }
};

TEST_F(EndToEnd, TheGameBootsIsTranslatedLiveRunsSavesAndPlays) {
    ASSERT_EQ(result().exit_status, 0) << stopReason() << result().out.substr(0, 4000) << result().err;
    const std::string& out = result().out;
    EXPECT_EQ(count_occurrences(out, "live_gamecode: recompiled "), 1);
    EXPECT_NE(out.find("e2e: saved 1\n"), std::string::npos);
    EXPECT_NE(out.find("e2e: played 1\n"), std::string::npos);
    EXPECT_EQ(out.find("e2e: message box"), std::string::npos) << line("e2e: message box");

    const std::vector<uint8_t> save = read_file(path("saves/svnat.synthetic.bin"));
    ASSERT_GE(save.size(), 128u);
    EXPECT_EQ(big_endian_word(save, 0), 0x53594E31u);
    // The boot's audio task ran through the audio microcode.
    EXPECT_EQ(big_endian_word(save, 14), 0x51u);

    // The audio device (float stereo) received the game's square wave, not only silence.
    const std::vector<uint8_t> audio = read_file(path("audio.raw"));
    size_t loud = 0;
    for (size_t i = 0; i + 4 <= audio.size(); i += 4) {
        float sample;
        std::memcpy(&sample, &audio[i], 4);
        loud += std::abs(sample) > 0.05f ? 1 : 0;
    }
    EXPECT_GT(loud, 4000u) << "of " << audio.size() / 4 << " samples";
}

TEST_F(EndToEnd, GuestThreadsCarryTheirNames) {
    ASSERT_EQ(result().exit_status, 0) << stopReason();
    // The synthetic game's threads: its main thread (id 3) and its graphics thread (id 4) have
    // names; the others are named by their ids.
    const std::string threads = line("e2e: threads ");
    EXPECT_NE(threads.find("|[Game] MAIN|"), std::string::npos) << threads;
    EXPECT_NE(threads.find("|[Game] GRAPH|"), std::string::npos) << threads;
    EXPECT_NE(threads.find("|Gfx Thread|"), std::string::npos) << threads;
    // The program's own thread names are cut to the system's limit without a word.
    EXPECT_EQ(count_occurrences(result().out, "will be truncated"), 0) << line("[Thread] The thread name");
}

TEST_F(EndToEnd, QuittingJoinsEveryThreadAndExitsZero) {
    ASSERT_EQ(result().exit_status, 0) << stopReason() << result().err;
    EXPECT_NE(result().out.find("within limit 1\n"), std::string::npos) << line("e2e: tasks");
    // The program's stand-in launcher started the stored game: no message box, no error.
    EXPECT_EQ(result().out.find("[ERROR]"), std::string::npos);
    for (const char* name : settings_files) {
        EXPECT_TRUE(fs::exists(path(name))) << name;
    }
}

TEST_F(EndToEnd, TheWindowShowsTheFillAndTheTurningPicture) {
    ASSERT_EQ(result().exit_status, 0) << stopReason() << result().err;
    expect_fill_and_turning_picture(run->folder.path(), line("e2e: presents "));
}

// On a device that reports no ray tracing (the Vulkan back-end's test switch) the frame pipeline
// lays out its descriptor sets and buffers without it, and the window shows the same picture.
TEST(EndToEndWithoutRaytracing, TheWindowShowsTheSamePicture) {
    TempFolder folder;
    prepare_synthetic_folder(folder.path(), original_resolution);
    const std::string shots = (folder.path() / "shot").string();
    const ProgramResult run = Program(SYNTHETIC_PROGRAM, folder.path(),
                                      {"SV_TEST_NO_RAYTRACING=1", "E2E_WATCH=1", "E2E_WINDOW=640x480", "E2E_SHOTS=" + shots,
                                       "E2E_FRAMES=40", "E2E_SECONDS=150"})
                                  .wait();
    ASSERT_EQ(run.exit_status, 0) << run.out.substr(0, 4000) << run.err;
    const size_t at = run.out.find("e2e: presents ");
    const std::string presents = at == std::string::npos ? std::string() : run.out.substr(at, run.out.find('\n', at) - at);
    expect_fill_and_turning_picture(folder.path(), presents);
}

// The game at 20 Hz on a display refreshed at 60 Hz (set by hand): every game frame is presented
// three times, and the frames between are drawn at intermediate angles, so the window changes more
// often than the game makes frames. Checked on what the program counted, not on rates over wall
// time: a loaded machine makes the run longer, and makes the renderer leave frames out only by its
// own rules, which it counts.
TEST(EndToEndPacing, AGameAt20HzIsPresentedThreeTimesAFrameAtIntermediateAngles) {
    TempFolder folder;
    prepare_synthetic_folder(folder.path(),
                             R"({"res_option": "Original", "rr_option": "Manual", "rr_manual_value": 60})");
    auto run = [&](const char* frames) {
        return Program(SYNTHETIC_PROGRAM, folder.path(),
                       {"E2E_WATCH=1", "E2E_WINDOW=640x480", "E2E_GAME_HZ=20", std::string("E2E_FRAMES=") + frames, "E2E_SECONDS=150",
                        "MESA_SHADER_CACHE_DIR=" + (folder.path() / "shader-cache").string()})
            .wait();
    };
    // The software device compiles the interpolating pipelines slowly the first time, and while it
    // does the render thread keeps up with the game frames only: a first run fills its cache.
    const ProgramResult warm_up = run("10");
    ASSERT_EQ(warm_up.exit_status, 0) << warm_up.out.substr(0, 4000) << warm_up.err;
    const ProgramResult result = run("20");
    ASSERT_EQ(result.exit_status, 0) << result.out.substr(0, 4000) << result.err;
    // The renderer's own counts over 20 game frames. Each game frame owes three frames at 60 Hz,
    // and each of them is drawn, or left out by the render thread's own rules: dropped because
    // it would come late, cut short by a newer game frame, or yielded to a present thread that made
    // it wait (a loaded machine makes those). A game frame that is not interpolated owes the one
    // frame drawn as it is: the game's rate is known only after three frames at one rate, which a
    // game thread kept late by a loaded machine can break; most frames are interpolated still.
    // Every frame drawn is shown, except those of presents skipped because a newer one was queued.
    const size_t at = result.out.find("e2e: pacing ");
    ASSERT_NE(at, std::string::npos) << result.out.substr(0, 4000);
    const std::string pacing = result.out.substr(at, result.out.find('\n', at) - at);
    int counted = 0;
    unsigned long long frames = 0, plain = 0, owed = 0, drawn = 0, late = 0, cut = 0, yielded = 0, shown = 0, skipped = 0;
    ASSERT_EQ(std::sscanf(pacing.c_str(),
                          "e2e: pacing %d over %llu game frames (%llu not interpolated) the renderer owed %llu frames: %llu drawn, "
                          "%llu dropped late, %llu cut short, %llu yielded; %llu shown, %llu presents skipped",
                          &counted, &frames, &plain, &owed, &drawn, &late, &cut, &yielded, &shown, &skipped),
              10)
        << pacing;
    ASSERT_EQ(counted, 1) << pacing;
    ASSERT_GE(frames, 20u) << pacing;
    EXPECT_LE(plain * 4, frames) << pacing;
    EXPECT_EQ(owed, 3 * (frames - plain) + plain) << pacing;
    // A game frame's owed frames may straddle either end of the stretch (three at most).
    EXPECT_LE(drawn + late + cut + yielded, owed + 3) << pacing;
    EXPECT_GE(drawn + late + cut + yielded + 3, owed) << pacing;
    EXPECT_GE(drawn, frames) << "every game frame drawn at least once: " << pacing;
    // A present and the frames drawn for it may straddle either end of the stretch.
    EXPECT_LE(shown, drawn + 3) << pacing;
    EXPECT_GE(shown + 3 * (skipped + 1), drawn) << pacing;

    // The frames between game frames reach the window at their own angles: it changes more often
    // than once and a half per game frame, where a change only at game frames would give at most one.
    const size_t window_at = result.out.find("e2e: the window changed ");
    ASSERT_NE(window_at, std::string::npos) << result.out.substr(0, 4000);
    const std::string window = result.out.substr(window_at, result.out.find('\n', window_at) - window_at);
    int changes = 0, captures = 0, game_frames = 0;
    ASSERT_EQ(std::sscanf(window.c_str(), "e2e: the window changed %d times in %d captures while the game made %d frames", &changes,
                          &captures, &game_frames),
              3)
        << window;
    EXPECT_GE(game_frames, 5) << window;
    EXPECT_GT(changes * 2, game_frames * 3) << window;
    // The figures of a passing run, for a look at how a loaded machine shifts them.
    std::printf("%s\n%s\n", pacing.c_str(), window.c_str());
}

// A resolution past the device's largest image through "graphics.json": the largest downsampling
// (a hostile 1e9 is brought down to 16) at twice the original resolution asks for 32 times the
// picture, 10240 pixels across, on a device that makes images of at most 1024 (the back-end's test
// switch). The renderer's targets stop at 1024: the game runs, frames are presented and the
// program quits normally.
TEST(EndToEndLargestImage, AResolutionPastTheDevicesLimitStillDraws) {
    TempFolder folder;
    prepare_synthetic_folder(folder.path(), R"({"res_option": "Original2x", "ds_option": 1000000000})");
    const ProgramResult run = Program(SYNTHETIC_PROGRAM, folder.path(),
                                      {"SV_TEST_MAX_TEXTURE_SIZE=1024", "E2E_WATCH=1", "E2E_WINDOW=640x480",
                                       "E2E_FRAMES=10", "E2E_SECONDS=150"})
                                  .wait();
    ASSERT_EQ(run.exit_status, 0) << run.out.substr(0, 4000) << run.err;
    EXPECT_NE(run.err.find("graphics.json: \"ds_option\" 1000000000 lies outside 1 to 16; 16 is used instead.\n"),
              std::string::npos)
        << run.err;
    const size_t at = run.out.find("e2e: presents ");
    ASSERT_NE(at, std::string::npos) << run.out.substr(0, 4000);
    EXPECT_GT(std::atoi(run.out.c_str() + at + std::strlen("e2e: presents ")), 5) << run.out.substr(at, 40);
    EXPECT_NE(run.out.find("within limit 1"), std::string::npos) << run.out.substr(0, 4000);
}

// The developer keys as a user presses them: F2, F3 and F4 reach the running game's window as key
// events of the X server (xdotool), and each press flips its own flag once (developer mode on). A
// small texture pack replaces the picture's red and yellow texture with a green one; F4 turns
// replacements off and the window shows the game's own texture again.
TEST(EndToEndKeys, EachDeveloperKeyFlipsItsFlagOncePerPressAndF4TurnsTheReplacementOff) {
    TempFolder folder;
    prepare_synthetic_folder(folder.path(), R"({"res_option": "Original", "developer_mode": true})");
    const std::string shots = (folder.path() / "shot").string();
    const ProgramResult run =
        Program(SYNTHETIC_PROGRAM, folder.path(),
                {"E2E_KEYS=1", "E2E_WINDOW=640x480", "E2E_SHOTS=" + shots,
                 std::string("E2E_REPLACEMENTS=") + SYNTHETIC_REPLACEMENT_PACK, "E2E_SECONDS=150"})
            .wait();
    ASSERT_EQ(run.exit_status, 0) << run.out.substr(0, 4000) << run.err;
    EXPECT_NE(run.out.find("e2e: pack loaded 1\n"), std::string::npos) << run.out.substr(0, 4000);
    // Flags: workload debug (F2), show RAM (F3), replacements in use (F4).
    const char* const presses[] = {
        "e2e: key F2 press 1 sent 1 flags 001 -> 101\n", "e2e: key F2 press 2 sent 1 flags 101 -> 001\n",
        "e2e: key F3 press 1 sent 1 flags 001 -> 011\n", "e2e: key F3 press 2 sent 1 flags 011 -> 001\n",
        "e2e: key F4 press 1 sent 1 flags 001 -> 000\n", "e2e: key F4 press 2 sent 1 flags 000 -> 001\n",
    };
    for (const char* press : presses) {
        EXPECT_NE(run.out.find(press), std::string::npos) << press << run.out.substr(0, 4000);
    }
    // The picture's middle third: green texels with the pack in use, red ones without.
    auto count = [](const Image& image, bool green) {
        int n = 0;
        for (int y = image.height / 3; y < 2 * image.height / 3; y++) {
            for (int x = image.width / 3; x < 2 * image.width / 3; x++) {
                const uint8_t* p = image.at(x, y);
                n += green ? (p[1] > p[0] + 24 && p[1] > p[2] + 24) : (p[0] > p[1] + 24 && p[0] > p[2] + 24);
            }
        }
        return n;
    };
    const Image on = read_ppm((folder.path() / "shot-on.ppm").string());
    const Image off = read_ppm((folder.path() / "shot-off.ppm").string());
    ASSERT_FALSE(on.empty());
    ASSERT_FALSE(off.empty());
    EXPECT_GT(count(on, true), on.width * on.height / 100);
    EXPECT_EQ(count(on, false), 0);
    EXPECT_GT(count(off, false), off.width * off.height / 100);
    EXPECT_EQ(count(off, true), 0);
}

// A run ended by the loss of its X server ends as a quit does: status 1, one line naming the
// display, none of Xlib's own, no abort and no fatal signal, its settings and the game's save
// written.
void expect_ended_by_the_lost_display(const ProgramResult& run, const std::string& display, const fs::path& folder) {
    EXPECT_EQ(run.exit_status, 1) << run.out.substr(0, 4000) << run.err;
    const std::string lost = "Starwatch Native lost its display \"" + display + "\": ";
    EXPECT_EQ(count_occurrences(run.err, lost), 1) << run.err;
    EXPECT_EQ(count_occurrences(run.err, "X connection to"), 0) << run.err;
    EXPECT_EQ(count_occurrences(run.err, "XIO"), 0) << run.err;
    EXPECT_EQ(run.err.find("terminate called"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("e2e: fatal signal"), std::string::npos) << run.out.substr(0, 4000);
    for (const char* name : settings_files) {
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    }
    const std::vector<uint8_t> bytes = read_file(folder / "saves/svnat.synthetic.bin");
    ASSERT_GE(bytes.size(), 128u);
    EXPECT_EQ(big_endian_word(bytes, 0), 0x53594E31u);
    EXPECT_FALSE(fs::exists(folder / "saves/svnat.synthetic.bin.temp"));
}

// The X server goes away under the running game (killed, as by a crash): the program ends as a
// quit does, its settings and the game's save written, with status 1 and one line naming the
// cause, where it used to abort.
TEST(EndToEndLostDisplay, TheProgramEndsWithStatusOneAndItsFilesWrittenWhenTheXServerGoes) {
    TempFolder folder;
    prepare_synthetic_folder(folder.path(), original_resolution);
    XServer server;
    ASSERT_TRUE(server.started()) << "Xvfb did not start";
    Program program(SYNTHETIC_PROGRAM, folder.path(), {"DISPLAY=" + server.display(), "E2E_START=1", "E2E_WINDOW=640x480"},
                    300);
    const fs::path save = folder.path() / "saves/svnat.synthetic.bin";
    const bool saved = wait_until(200, [&] {
        const std::vector<uint8_t> bytes = read_file(save);
        return bytes.size() >= 4 && big_endian_word(bytes, 0) == 0x53594E31u;
    });
    const bool playing = saved && wait_for_output(folder.path(), "e2e: game running\n", 30);
    server.stop();
    const ProgramResult run = program.wait(120);
    ASSERT_TRUE(playing) << run.out.substr(0, 4000) << run.err;
    expect_ended_by_the_lost_display(run, server.display(), folder.path());
}

// The same with a second X connection of the program's up when the server goes. SDL shows its own
// message box (as the menus do where zenity is missing) from a child process, a copy of the
// program without its threads, over a connection of its own: that copy ends at once and silently,
// without running the program's exit, and the program notices the loss on its own connection. A
// connection of the program's own process (a thread's) asks for the same quit as the window's.
TEST(EndToEndLostDisplay, ASecondXConnectionUpWhenTheXServerGoesEndsTheProgramTheSameWay) {
    struct Case {
        const char* second;  // E2E_SECOND_CONNECTION
    };
    for (const Case& c : {Case{"box"}, Case{"thread"}}) {
        SCOPED_TRACE(c.second);
        TempFolder folder;
        prepare_synthetic_folder(folder.path(), original_resolution);
        XServer server(true);
        ASSERT_TRUE(server.started()) << "Xvfb did not start";
        // No zenity on PATH: SDL would show its box with zenity where its own failed.
        Program program(SYNTHETIC_PROGRAM, folder.path(),
                        {"DISPLAY=" + server.display(), "E2E_START=1", "E2E_WINDOW=640x480",
                         std::string("E2E_SECOND_CONNECTION=") + c.second, "PATH=" + folder.path().string()},
                        300);
        const fs::path save = folder.path() / "saves/svnat.synthetic.bin";
        const bool saved = wait_until(200, [&] {
            const std::vector<uint8_t> bytes = read_file(save);
            return bytes.size() >= 4 && big_endian_word(bytes, 0) == 0x53594E31u;
        });
        bool open = false;
        if (saved && wait_for_output(folder.path(), "e2e: game running\n", 30)) {
            if (std::string(c.second) == "box") {
                // The test's own connection goes before the server does.
                if (Display* display = XOpenDisplay(server.display().c_str())) {
                    open = wait_until(60, [&] {
                        return find_window(display, DefaultRootWindow(display), "Starwatch Native message").id != 0;
                    });
                    XCloseDisplay(display);
                }
            } else {
                open = wait_for_output(folder.path(), "e2e: second connection open\n", 30);
            }
        }
        // Time for the box to be drawn and wait on its connection.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        server.stop();
        const ProgramResult run = program.wait(120);
        ASSERT_TRUE(open) << run.out.substr(0, 4000) << run.err;
        expect_ended_by_the_lost_display(run, server.display(), folder.path());
        // Nothing of the program is left running in its folder (the box's copy used to hang in the
        // exit handlers of libraries whose threads it does not have); what is, is ended here.
        std::vector<int> left;
        wait_until(10, [&] {
            left = processes_in(folder.path());
            return left.empty();
        });
        EXPECT_EQ(left, std::vector<int>{}) << run.err;
        for (int pid : left) {
            kill(pid, SIGKILL);
        }
    }
}

TEST(EndToEndSetup, ARendererThatFailsToStartEndsTheProgramWithItsMessage) {
    struct Case {
        const char* result;
        const char* message;
    };
    const Case cases[] = {
        {"4", "e2e: message box An error has been encountered on startup: Unable to find compatible graphics device."},
        {"7", "Unhandled `Gleam::Application::SetupResult` ?\n"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        prepare_synthetic_folder(folder.path(), original_resolution);
        const ProgramResult result =
            Program(SYNTHETIC_PROGRAM, folder.path(), {std::string("E2E_SETUP_RESULT=") + c.result}, 60).wait();
        // Ended by the OS layer with status 1, before any retrace or game thread.
        EXPECT_EQ(result.exit_status, 1) << "setup result " << c.result << "\n" << result.out << result.err;
        EXPECT_NE((result.out + result.err).find(c.message), std::string::npos) << "setup result " << c.result << "\n" << result.out << result.err;
        EXPECT_NE(result.err.find("Failed to initialize the renderer\n"), std::string::npos) << result.err;
        EXPECT_EQ(result.out.find("e2e: fatal signal"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("[Thread] Thread created"), std::string::npos) << result.out;
    }
}

// Under an address-space limit too small for the guest memory the runtime gives up before any
// game thread: the program says so and ends with status 1, not as a run that went well.
TEST(EndToEndSetup, GuestMemoryThatCannotBeReservedEndsTheProgramWithStatusOne) {
    TempFolder folder;
    prepare_synthetic_folder(folder.path(), original_resolution);
    const ProgramResult result =
        Program("/usr/bin/prlimit", folder.path(), {}, 60, {"--as=3221225472", SYNTHETIC_PROGRAM}).wait();
    EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
    EXPECT_NE(result.out.find("e2e: message box Failed to allocate memory!"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("e2e: fatal signal"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("[Thread] Thread created"), std::string::npos) << result.out;
}

} // namespace

namespace {

// Developer mode on: F1, typed with xdotool into the running program once the game plays, opens the
// renderer's developer window over the picture, while the fill outside it keeps its colour; the
// program still quits with every thread ended. The validation layer stops the run at its first error.
TEST(EndToEndDeveloperTools, F1OpensTheDeveloperWindowOverThePicture) {
    TempFolder folder;
    prepare_synthetic_folder(folder.path(), R"({"res_option": "Original", "developer_mode": true})");
    const std::string shots = (folder.path() / "shot").string();
    Program program(SYNTHETIC_PROGRAM, folder.path(),
                    {"E2E_WATCH=1", "E2E_INSPECTOR=1", "E2E_WINDOW=640x480", "E2E_SHOTS=" + shots, "E2E_FRAMES=160", "E2E_SECONDS=150",
                     "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation",
                     std::string("VK_LAYER_SETTINGS_PATH=") + SV_TEST_VALIDATION_SETTINGS_DIR},
                    200);
    bool playing = false;
    for (int i = 0; i < 1500 && !playing; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        playing = read_text(folder.path() / "stdout.txt").find("e2e: played 1\n") != std::string::npos;
    }
    bool typed = false;
    if (playing) {
        typed = std::system("xdotool search --sync --name 'Starwatch Native' windowfocus --sync >/dev/null 2>&1") == 0 &&
                std::system("xdotool key F1") == 0;
    }
    const ProgramResult run = program.wait();
    ASSERT_TRUE(playing) << run.out << run.err;
    ASSERT_TRUE(typed) << "xdotool could not type into the program's window";
    ASSERT_EQ(run.exit_status, 0) << run.out.substr(0, 4000) << run.err;
    EXPECT_NE(run.out.find("within limit 1\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Validation Error"), std::string::npos) << run.out;

    // The shot, 160 game frames in and 15 presented ones after F1 opened the window ("Game editor",
    // 560 x 640 at (60, 60)): it covers its part of the picture, the fill around it is unchanged.
    const Image shot = read_ppm(shots + "-b.ppm");
    ASSERT_FALSE(shot.empty());
    const int w = shot.width, h = shot.height;
    for (const auto& corner : {std::pair{w / 16, h / 16}, std::pair{w - 1 - w / 16, h / 16}, std::pair{w / 16, h - 1 - h / 16}}) {
        const uint8_t* p = shot.at(corner.first, corner.second);
        EXPECT_TRUE(near_fill(p)) << corner.first << ", " << corner.second << ": " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
    }
    // Beside the picture (which lies within the middle three fifths) only the fill would show
    // there without the window.
    int changed = 0, samples = 0;
    for (int y = 64; y < h - 12; y += 4) {
        for (int x = 64; x < w - 24; x += 4) {
            if (x >= w / 5 && x < w - w / 5 && y < h - h / 6) {
                continue;
            }
            changed += near_fill(shot.at(x, y)) ? 0 : 1;
            samples++;
        }
    }
    EXPECT_GT(changed, samples * 9 / 10) << changed << " of " << samples << " pixels of the window's area changed";
}

} // namespace

namespace {

// The numbers of the first output line that starts with `prefix`; empty when there is none.
std::vector<int> printed_numbers(const std::string& out, const std::string& prefix) {
    std::vector<int> numbers;
    const size_t at = out.find(prefix);
    if (at == std::string::npos) {
        return numbers;
    }
    std::istringstream line(out.substr(at + prefix.size(), out.find('\n', at) - at - prefix.size()));
    for (std::string word; line >> word;) {
        char* end = nullptr;
        const long value = std::strtol(word.c_str(), &end, 10);
        if (end != word.c_str() && *end == 0) {
            numbers.push_back(int(value));
        }
    }
    return numbers;
}

// The display-list debugger as a developer uses it, in the test build with developer mode on:
// F1 opens the overlay, F4 pauses and resumes (xdotool), a right click on the picture lists its
// calls, a left click reveals the first; the draw-call limit and the sampler colouring show in
// the window; the preset made for the picked call changes that call's records once resumed; the
// two libraries go through their editors' save and load; texture dumps go to the folder the
// dialog names, again after stopping and starting. The validation layer stops the run at its
// first error; quitting ends every thread.
TEST(EndToEndDeveloperTools, TheDebuggerPausesPicksViewsMakesPresetsAndDumps) {
    TempFolder folder;
    prepare_synthetic_folder(folder.path(), R"({"res_option": "Original", "developer_mode": true})");
    // The file dialogs: a zenity first on PATH that answers what the run wrote last.
    const fs::path tools = folder.path() / "tools";
    fs::create_directories(tools);
    const fs::path answer = folder.path() / "dialog-answer.txt";
    {
        std::ofstream script(tools / "zenity");
        script << "#!/bin/sh\ncat \"$E2E_DIALOG_ANSWER\"\n";
    }
    fs::permissions(tools / "zenity", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    const ProgramResult run = Program(SYNTHETIC_PROGRAM, folder.path(),
                                      {"E2E_DEBUGGER=1", "E2E_WINDOW=640x480", "E2E_SECONDS=200", "E2E_DIALOG_ANSWER=" + answer.string(),
                                       "PATH=" + tools.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
                                       "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation",
                                       std::string("VK_LAYER_SETTINGS_PATH=") + SV_TEST_VALIDATION_SETTINGS_DIR},
                                      400)
                                  .wait();
    const std::string& out = run.out;
    ASSERT_EQ(run.exit_status, 0) << out.substr(0, 6000) << run.err;
    EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out;
    ASSERT_NE(out.find("e2e: debugger done\n"), std::string::npos) << out.substr(0, 6000);
    // Every observation of the run beside any failure below.
    std::string observed;
    for (size_t at = out.find("e2e: debugger"); at != std::string::npos; at = out.find("e2e: debugger", at + 1)) {
        observed += out.substr(at, out.find('\n', at) + 1 - at);
    }
    SCOPED_TRACE(observed);
    EXPECT_NE(out.find("e2e: debugger overlay open 1\n"), std::string::npos);

    // Paused: tasks keep coming, the workload and the picture stay.
    const std::vector<int> paused = printed_numbers(out, "e2e: debugger paused ");
    ASSERT_EQ(paused.size(), 5u);
    EXPECT_EQ(paused[0], 1);
    EXPECT_GT(paused[1], 10) << "tasks while paused";
    EXPECT_EQ(paused[2], 1) << "the recorded frame stays";
    EXPECT_EQ(paused[3], 1) << "and is handed over again";
    EXPECT_EQ(paused[4], 1) << "the picture stays";

    // The pick lists a call of the perspective projection first; the click reveals it.
    const std::vector<int> pick = printed_numbers(out, "e2e: debugger pick first ");
    ASSERT_EQ(pick.size(), 5u) << out;
    EXPECT_EQ(pick[3], 1) << "a perspective projection's call";
    EXPECT_NE(out.find("e2e: debugger revealed 1\n"), std::string::npos) << out;

    // "View Draw Call" 0: the fill alone where the picture was; -1: the picture again.
    const std::vector<int> only_fill = printed_numbers(out, "e2e: debugger view draw call 0 colour ");
    const std::vector<int> all = printed_numbers(out, "e2e: debugger view draw call -1 colour ");
    ASSERT_EQ(only_fill.size(), 3u) << out;
    ASSERT_EQ(all.size(), 3u) << out;
    const uint8_t fill_pixel[3] = {uint8_t(only_fill[0]), uint8_t(only_fill[1]), uint8_t(only_fill[2])};
    const uint8_t all_pixel[3] = {uint8_t(all[0]), uint8_t(all[1]), uint8_t(all[2])};
    EXPECT_TRUE(near_fill(fill_pixel)) << only_fill[0] << "," << only_fill[1] << "," << only_fill[2];
    EXPECT_TRUE(picture_colour(all_pixel)) << all[0] << "," << all[1] << "," << all[2];

    // "View Native Samplers": the fill (a fill-mode rectangle, drawn as a clear, with no texture)
    // in the grey of calls without tiles, 0.25 of full scale.
    const std::vector<int> samplers = printed_numbers(out, "e2e: debugger native samplers ");
    ASSERT_EQ(samplers.size(), 7u);
    EXPECT_EQ(samplers[0], 1);
    for (int c = 0; c < 3; c++) {
        EXPECT_NEAR(samplers[4 + c], 0.25 * 255.0, 2.0) << "channel " << c;
    }

    // The preset button's key is the call's; the preset made from it holds the key and every mask
    // bit; once resumed, the records of calls of that key carry its material, the others (the
    // fill) the defaults.
    EXPECT_NE(out.find("e2e: debugger preset key equal 1"), std::string::npos) << out;
    EXPECT_NE(out.find("e2e: debugger created preset key equal 1 mask all 1 template key cleared 1\n"), std::string::npos) << out;
    const std::vector<int> records = printed_numbers(out, "e2e: debugger resumed ");
    ASSERT_EQ(records.size(), 5u) << out;
    EXPECT_EQ(records[0], 1);
    EXPECT_GE(records[1], 1);
    EXPECT_EQ(records[2], records[1]) << "matching calls holding the material";
    EXPECT_GE(records[3], 1);
    EXPECT_EQ(records[4], records[3]) << "other calls with the default parameters";

    // Saved, loaded and saved again: the same bytes, which are Python's json re-dump of them.
    EXPECT_NE(out.find("e2e: debugger libraries after loading 1 1 material name red\n"), std::string::npos) << out;
    std::vector<std::string> files;
    for (const char* name : {"draw_calls", "materials"}) {
        const fs::path saved = folder.path() / (std::string(name) + ".json");
        const std::string text = read_text(saved);
        ASSERT_FALSE(text.empty()) << saved;
        EXPECT_EQ(text, read_text(folder.path() / (std::string(name) + "-again.json"))) << name;
        files.push_back(saved.string());
    }
    std::string command = "python3 -c \"import json, sys\n"
                          "for path in sys.argv[1:]:\n"
                          "    text = json.dumps(json.load(open(path, encoding='utf-8')), indent=4, sort_keys=True, ensure_ascii=False) + '\\\\n'\n"
                          "    open(path + '.python', 'wb').write(text.encode('utf-8'))\"";
    for (const std::string& file : files) {
        command += " '" + file + "'";
    }
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const std::string& file : files) {
        EXPECT_EQ(read_text(file), read_text(file + ".python")) << file;
    }

    // The synthetic texture dumped into the chosen folder, and again after Stop, Start.
    EXPECT_NE(out.find("e2e: debugger dump-1 dumped 1"), std::string::npos) << out;
    EXPECT_NE(out.find("e2e: debugger dump-2 dumped 1"), std::string::npos) << out;
    std::set<std::string> names[2];
    for (int i = 0; i < 2; i++) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.path() / ("dump-" + std::to_string(i + 1)))) {
            names[i].insert(entry.path().filename().string());
        }
    }
    EXPECT_FALSE(names[0].empty());
    EXPECT_EQ(names[0], names[1]);
}

} // namespace
