// The whole program on the synthetic game under a virtual X server on the software Vulkan device:
// the program's start-up sequence (e2e_program) boots the stored game, translates its code live,
// runs its threads, draws its frames into the window, plays its audio through SDL's disk driver
// and quits when its window is closed. The run happens once; the cases read what it left.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "screenshot.hpp"

namespace {

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t big_endian_word(const std::vector<uint8_t>& bytes, size_t index) {
    return uint32_t{bytes[4 * index]} << 24 | uint32_t{bytes[4 * index + 1]} << 16 | uint32_t{bytes[4 * index + 2]} << 8 |
           bytes[4 * index + 3];
}

// The picture's fill colour, RGBA 5551 0x1121, as 8-bit channels.
constexpr int FillColor[3] = {16, 33, 132};

bool near_fill(const uint8_t* pixel, int tolerance = 12) {
    for (int c = 0; c < 3; c++) {
        if (std::abs(int(pixel[c]) - FillColor[c]) > tolerance) {
            return false;
        }
    }
    return true;
}

// The triangles are red and yellow texels times the light: red above blue, clearly not the fill.
bool picture_colour(const uint8_t* pixel) {
    return !near_fill(pixel, 24) && int(pixel[0]) > int(pixel[2]) + 24;
}

struct ProgramRun {
    std::filesystem::path folder;
    ChildResult result;
};

// The program on the synthetic game in a folder of its own: 40 frames with two shots of the window.
// The extra variable (name and value), if any, is set for the program.
ChildResult run_program(const std::string& folder, const char* variable = nullptr, const char* value = nullptr) {
    return run_in_child([&] {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (folder + "/audio.raw").c_str(), 1);
        setenv("HOME", folder.c_str(), 1);
        if (variable != nullptr) setenv(variable, value, 1);
        const std::string shots = folder + "/shot";
        execl("/usr/bin/timeout", "timeout", "-k", "10", "300", E2E_PROGRAM, folder.c_str(), SYNTHETIC_ROM, "--shots", shots.c_str(),
              "--frames", "40", "--seconds", "150", static_cast<char*>(nullptr));
        _exit(126);
    });
}

// The two shots of a run: the fill at the corners and all around, the picture's colours in the
// middle, turned between the shots.
void expect_fill_and_turning_picture(const std::filesystem::path& folder, const std::string& presents) {
    const Image a = read_ppm((folder / "shot-a.ppm").string());
    const Image b = read_ppm((folder / "shot-b.ppm").string());
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    const int w = a.width, h = a.height;
    // The corners lie outside the picture's triangles: the fill colour.
    const int corners[4][2] = {{w / 16, h / 16}, {w - 1 - w / 16, h / 16}, {w / 16, h - 1 - h / 16}, {w - 1 - w / 16, h - 1 - h / 16}};
    int filled = 0;
    for (const auto& c : corners) {
        filled += near_fill(a.at(c[0], c[1])) ? 1 : 0;
    }
    const uint8_t* corner = a.at(corners[0][0], corners[0][1]);
    ASSERT_GT(filled, 0) << "no frame in the window (corner pixel " << int(corner[0]) << "," << int(corner[1]) << ","
                         << int(corner[2]) << "): " << presents;
    EXPECT_EQ(filled, 4);
    // The middle third holds the quad: the picture's colours there, in both shots.
    auto picture_pixels = [&](const Image& image) {
        int count = 0;
        for (int y = h / 3; y < 2 * h / 3; y += 2) {
            for (int x = w / 3; x < 2 * w / 3; x += 2) {
                count += picture_colour(image.at(x, y)) ? 1 : 0;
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
                outside += !inside && !near_fill(image->at(x, y)) ? 1 : 0;
            }
        }
        EXPECT_LE(outside, w / 4) << (image == &a ? "first" : "second") << " shot";
    }
    // Some twenty frames apart, the picture has turned: the shots differ in the middle.
    int differing = 0;
    for (int y = h / 4; y < 3 * h / 4; y++) {
        for (int x = w / 4; x < 3 * w / 4; x++) {
            const uint8_t* p = a.at(x, y);
            const uint8_t* q = b.at(x, y);
            differing += (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 48) ? 1 : 0;
        }
    }
    EXPECT_GT(differing, w * h / 200);
}

class EndToEnd : public ::testing::Test {
protected:
    static inline ProgramRun* run = nullptr;

    static void SetUpTestSuite() {
        run = new ProgramRun;
        std::string pattern = (std::filesystem::temp_directory_path() / "e2e-XXXXXX").string();
        run->folder = mkdtemp(pattern.data());
        run->result = run_program(run->folder.string());
    }

    static void TearDownTestSuite() {
        std::filesystem::remove_all(run->folder);
        delete run;
        run = nullptr;
    }

    const ChildResult& result() const { return run->result; }
    // Where the frames stopped, when the run could not end normally: the program ends itself with
    // status 75 when the Gfx thread stays inside the renderer, and names the thread of a fatal
    // signal. Empty otherwise.
    std::string presentsLine() const {
        const std::string& out = result().out;
        const size_t at = out.find("e2e: presents ");
        return at == std::string::npos ? std::string("no presents counted") : out.substr(at, out.find('\n', at) - at);
    }

    std::string stopReason() const {
        const std::string& out = result().out;
        auto line = [&](const char* start) {
            const size_t at = out.find(start);
            return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
        };
        if (result().exit_status == 75 && !line("e2e: stalled: ").empty()) {
            return "Frames stopped at the workload ring: " + line("e2e: stalled: ") + ". ";
        }
        const std::string fatal = line("e2e: fatal signal ");
        if (!fatal.empty()) {
            return "The run ended with " + fatal + ". ";
        }
        return {};
    }
    std::filesystem::path path(const std::string& name) const { return run->folder / name; }
};

TEST_F(EndToEnd, TheGameBootsIsTranslatedLiveRunsSavesAndPlays) {
    ASSERT_EQ(result().exit_status, 0) << stopReason() << result().out << result().err;
    const std::string& out = result().out;
    EXPECT_EQ(count_occurrences(out, "live_gamecode: recompiled "), 1) << out;
    EXPECT_NE(out.find("e2e: saved 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("e2e: played 1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("e2e: message box"), std::string::npos) << out;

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

TEST_F(EndToEnd, QuittingJoinsEveryThreadAndExitsZero) {
    ASSERT_EQ(result().exit_status, 0) << stopReason() << result().out << result().err;
    const std::string& out = result().out;
    EXPECT_NE(out.find("within limit 1\n"), std::string::npos) << out;
    // kiln::start returned once every runtime thread was joined, and the program ended normally.
    EXPECT_NE(out.find("e2e: start returned\n"), std::string::npos) << out;
    EXPECT_NE(out.find("e2e: exit\n"), std::string::npos) << out;
}

TEST_F(EndToEnd, TheWindowShowsTheFillAndTheTurningPicture) {
    ASSERT_EQ(result().exit_status, 0) << stopReason() << result().err;
    expect_fill_and_turning_picture(run->folder, presentsLine());
}

// On a device that reports no ray tracing (the Vulkan back-end's test switch) the frame pipeline
// lays out its descriptor sets and buffers without it, and the window shows the same picture.
TEST(EndToEndWithoutRaytracing, TheWindowShowsTheSamePicture) {
    std::string pattern = (std::filesystem::temp_directory_path() / "e2e-XXXXXX").string();
    const std::filesystem::path folder = mkdtemp(pattern.data());
    const ChildResult result = run_program(folder.string(), "SV_TEST_NO_RAYTRACING", "1");
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    expect_fill_and_turning_picture(folder, result.out);
    std::filesystem::remove_all(folder);
}

// The game at 20 Hz on a display refreshed at 60 Hz (set by hand): every game frame is presented
// three times, and the frames between are drawn at intermediate angles, so the window changes more
// often than the game makes frames.
TEST(EndToEndPacing, AGameAt20HzIsPresentedThreeTimesAFrameAtIntermediateAngles) {
    std::string pattern = (std::filesystem::temp_directory_path() / "e2e-XXXXXX").string();
    const std::string folder = mkdtemp(pattern.data());
    auto run = [&](const char* frames) {
        return run_in_child([&] {
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
            setenv("HOME", folder.c_str(), 1);
            setenv("MESA_SHADER_CACHE_DIR", (folder + "/shader-cache").c_str(), 1);
            execl("/usr/bin/timeout", "timeout", "-k", "10", "300", E2E_PROGRAM, folder.c_str(), SYNTHETIC_ROM,
                  "--refresh", "60", "--game-hz", "20", "--frames", frames, "--seconds", "150",
                  static_cast<char*>(nullptr));
            _exit(126);
        });
    };
    // The software device compiles the interpolating pipelines slowly the first time, and while it
    // does the render thread keeps up with the game frames only: a first run fills its cache.
    const ChildResult warm_up = run("10");
    ASSERT_EQ(warm_up.exit_status, 0) << warm_up.out << warm_up.err;
    const ChildResult result = run("20");
    std::filesystem::remove_all(folder);
    ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
    const size_t at = result.out.find("e2e: in one second the window changed ");
    ASSERT_NE(at, std::string::npos) << result.out;
    int changes = 0, captures = 0, frames = 0, presented = 0;
    ASSERT_EQ(std::sscanf(result.out.c_str() + at,
                          "e2e: in one second the window changed %d times in %d captures, the game made %d frames and "
                          "%d were presented",
                          &changes, &captures, &frames, &presented),
              4);
    ASSERT_GT(frames, 5) << result.out.substr(at, 160);
    const double per_frame = double(presented) / frames;
    EXPECT_GE(per_frame, 2.4) << result.out.substr(at, 160);
    EXPECT_LE(per_frame, 3.6) << result.out.substr(at, 160);
    // Captures are far more frequent than presents; a change only at game frames would give at
    // most one change per game frame.
    EXPECT_GT(changes, frames * 3 / 2) << result.out.substr(at, 160);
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
        std::string pattern = (std::filesystem::temp_directory_path() / "e2e-XXXXXX").string();
        const std::string folder = mkdtemp(pattern.data());
        const ChildResult result = run_in_child([&] {
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
            setenv("HOME", folder.c_str(), 1);
            execl("/usr/bin/timeout", "timeout", "-k", "10", "60", E2E_PROGRAM, folder.c_str(), SYNTHETIC_ROM,
                  "--setup-result", c.result, static_cast<char*>(nullptr));
            _exit(126);
        });
        std::filesystem::remove_all(folder);
        // Ended by the OS layer with status 1, before any retrace or game thread.
        EXPECT_EQ(result.exit_status, 1) << c.result << result.out << result.err;
        EXPECT_NE((result.out + result.err).find(c.message), std::string::npos) << c.result << result.out << result.err;
        EXPECT_NE(result.err.find("Failed to initialize the renderer\n"), std::string::npos) << result.err;
        EXPECT_EQ(result.out.find("e2e: fatal signal"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("[Thread] Thread created"), std::string::npos) << result.out;
    }
}

} // namespace
