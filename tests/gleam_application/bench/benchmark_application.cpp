// Presented frames per second and CPU time per presented frame of the render thread ("Gleam
// Workload"), the present thread ("Gleam Present") and the recorder (the calling thread) of a
// whole application in its own 1280 x 720 window, at resolution multipliers 1x and 4x (manual
// resolution). The reference, measured in the same run on the same window size: presents of an
// image in guest memory only (no workloads, so the render thread idles). Scenes:
//   reference   guest-memory images, one present per screen update
//   game 60 Hz  recorded frames (fill and square), one retrace each
//   game 20->60 recorded frames at 20 Hz with manual refresh rate 60 (interpolated frames)
// Presents are counted through the draw hook; the recorder runs free (queued presents are skipped).
// The scale column is the multiplier the render thread applied (the reference's never changes),
// the load column the machine's one-minute load average after the scene.
// Run by hand under X: xvfb-run -a -s "-screen 0 1920x1080x24" build/tests/gleam_application/gleam_application_benchmark [presents]
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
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
    // The vertical resolution scale the render thread published: the multiplier in effect.
    float scale = 0.0f;
    double load = 0.0;
    double framesPerSecond = 0.0;
    double workloadMs = 0.0;
    double presentMs = 0.0;
    double recorderMs = 0.0;
};

enum class Scene { Reference, Game60, Game20To60 };

double loadAverage() {
    std::ifstream file("/proc/loadavg");
    double load = 0.0;
    file >> load;
    return load;
}

double ownThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

bool measure(Scene scene, double multiplier, uint32_t presents, Figures &figures) {
    ApplicationGame game;
    Gleam::Application &app = game.make();
    app.userConfig.resolution = Gleam::UserConfiguration::Resolution::Manual;
    app.userConfig.resolutionMultiplier = multiplier;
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
    {
        std::lock_guard lock(app.sharedQueueResources->configurationMutex);
        figures.scale = app.sharedQueueResources->resolutionScale[1];
    }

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
    figures.load = loadAverage();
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
        double multiplier;
        const char *name;
    } scenes[] = {{Scene::Reference, 1.0, "reference (guest-memory images)"},
                  {Scene::Game60, 1.0, "game 60 Hz, 1x"},
                  {Scene::Game20To60, 1.0, "game 20 -> 60 Hz, 1x"},
                  {Scene::Game60, 4.0, "game 60 Hz, 4x"},
                  {Scene::Game20To60, 4.0, "game 20 -> 60 Hz, 4x"}};
    Figures reference;
    std::printf("%u presents each\n%-34s %9s %8s %16s %16s %16s %6s %6s\n", presents, "scene", "fps", "ratio", "Workload ms/fr", "Present ms/fr",
                "recorder ms/fr", "scale", "load");
    for (const auto &s : scenes) {
        Figures f;
        if (!measure(s.scene, s.multiplier, presents, f)) return 1;
        if (s.scene == Scene::Reference) reference = f;
        std::printf("%-34s %9.1f %8.2f %16.3f %16.3f %16.3f %6.1f %6.1f\n", s.name, f.framesPerSecond, f.framesPerSecond / reference.framesPerSecond,
                    f.workloadMs, f.presentMs, f.recorderMs, f.scale, f.load);
        std::fflush(stdout);
    }
    SDL_Quit();
    return 0;
}
