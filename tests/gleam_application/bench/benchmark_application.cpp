// Presented frames per second and CPU time per presented frame of the render thread ("Gleam
// Workload") and the present thread ("Gleam Present") of a whole application in its own window,
// at resolution 1x. The reference, measured in the same run on the same window size: presents of
// an image in guest memory only (no workloads, so the render thread idles). Scenes:
//   reference   guest-memory images, one present per screen update
//   game 60 Hz  recorded frames (fill and square), one retrace each
//   game 20->60 recorded frames at 20 Hz with manual refresh rate 60 (interpolated frames)
// Presents are counted through the draw hook; the recorder runs free (queued presents are skipped).
// Run by hand under X: xvfb-run -a -s "-screen 0 1920x1080x24" build/tests/gleam_application/gleam_application_benchmark [presents]
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include <SDL2/SDL.h>

#include "../application_game.hpp"
#include "gleam_render_hooks.hpp"

namespace {

using Gleam::test::ApplicationGame;

std::atomic<uint32_t> presented = 0;
void countHook(Gleam::RenderCommandList *, Gleam::RenderFramebuffer *) { presented++; }

// Seconds on the CPU of the process's threads with the given name, summed.
double threadSeconds(const std::string &name) {
    double seconds = 0.0;
    DIR *dir = opendir("/proc/self/task");
    if (dir == nullptr) return 0.0;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(base + "/comm");
        std::string threadName;
        std::getline(comm, threadName);
        if (threadName != name) continue;
        std::ifstream schedule(base + "/schedstat");
        uint64_t nanoseconds = 0;
        schedule >> nanoseconds;
        seconds += double(nanoseconds) * 1e-9;
    }
    closedir(dir);
    return seconds;
}

struct Figures {
    double framesPerSecond = 0.0;
    double workloadMs = 0.0;
    double presentMs = 0.0;
    double recorderMs = 0.0;
};

enum class Scene { Reference, Game60, Game20To60 };

double ownThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

bool measure(Scene scene, uint32_t presents, Figures &figures) {
    ApplicationGame game;
    Gleam::Application &app = game.make();
    if (scene == Scene::Game20To60) {
        app.userConfig.refreshRate = Gleam::UserConfiguration::RefreshRate::Manual;
        app.userConfig.refreshRateTarget = 60;
    }
    if (app.setup(0) != Gleam::Application::SetupResult(0)) {
        std::fprintf(stderr, "the application did not set up\n");
        return false;
    }
    Gleam::SetRenderHooks(nullptr, countHook, nullptr);
    uint32_t step = 0;
    auto next = [&] {
        if (scene == Scene::Reference) {
            // A new colour in guest memory makes a new present.
            const uint16_t color = ApplicationGame::Colors[step % 4];
            const uint32_t word = (uint32_t(color) << 16) | color;
            for (uint32_t i = 0; i < ApplicationGame::Width * ApplicationGame::Height * 2; i += 4) {
                std::memcpy(game.rdram.get() + ApplicationGame::ImageA + i, &word, 4);
            }
            app.updateScreen();
        } else {
            game.gameFrame(scene == Scene::Game60 ? 1 : 3);
        }
        step++;
    };
    // Warm-up: pipelines built, the game's rate known.
    for (int i = 0; i < 30; i++) next();
    app.presentQueue->waitForPresentId(app.state->presentCounter);
    app.presentQueue->waitForIdle();

    presented = 0;
    const double workloadStart = threadSeconds("Gleam Workload"), presentStart = threadSeconds("Gleam Present"), recorderStart = ownThreadSeconds();
    const auto start = std::chrono::steady_clock::now();
    while (presented.load() < presents) next();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint32_t count = presented.load();
    figures.framesPerSecond = count / seconds;
    figures.workloadMs = (threadSeconds("Gleam Workload") - workloadStart) * 1000.0 / count;
    figures.presentMs = (threadSeconds("Gleam Present") - presentStart) * 1000.0 / count;
    figures.recorderMs = (ownThreadSeconds() - recorderStart) * 1000.0 / count;
    app.end();
    Gleam::SetRenderHooks(nullptr, nullptr, nullptr);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    const uint32_t presents = argc > 1 ? uint32_t(std::atoi(argv[1])) : 600;
    setenv("SDL_VIDEODRIVER", "x11", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    const struct {
        Scene scene;
        const char *name;
    } scenes[] = {{Scene::Reference, "reference (guest-memory images)"}, {Scene::Game60, "game 60 Hz, 1x"}, {Scene::Game20To60, "game 20 -> 60 Hz, 1x"}};
    Figures reference;
    std::printf("%u presents each\n%-34s %9s %8s %16s %16s %16s\n", presents, "scene", "fps", "ratio", "Workload ms/fr", "Present ms/fr",
                "recorder ms/fr");
    for (const auto &s : scenes) {
        Figures f;
        if (!measure(s.scene, presents, f)) return 1;
        if (s.scene == Scene::Reference) reference = f;
        std::printf("%-34s %9.1f %8.2f %16.3f %16.3f %16.3f\n", s.name, f.framesPerSecond, f.framesPerSecond / reference.framesPerSecond,
                    f.workloadMs, f.presentMs, f.recorderMs);
        std::fflush(stdout);
    }
    SDL_Quit();
    return 0;
}
