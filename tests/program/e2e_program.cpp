// The program's start-up sequence on the synthetic game, as the program entry runs it: SDL, the
// audio device, the game's registration with the stored and selected ROM, the renderer's
// registration and kiln::start with the program's callbacks. A watcher thread starts the game,
// takes X screenshots of the window once frames were shown, and closes the window (SDL_QUIT)
// once the game saved, played and drew, or after a time limit.
//
//   e2e_program <folder> <rom> [--shots <prefix>] [--frames <n>] [--seconds <s>]
//               [--refresh <hz>] [--game-hz 20] [--width <w> --height <h>] [--setup-result <n>]
//
// Prints one "e2e: ..." line per observation; the test reads them.
//
// Built as program_benchmark (run by hand, under xvfb-run), the same start-up is timed instead:
// the ROM check, the boot up to the game's entry point, the live build, the first presented frame,
// then presented frames per second and the CPU time per presented frame of the Gfx thread and of
// every renderer thread over --frames presented frames (600 by default), against the 60 Hz frame
// budget.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "gamecode/game_tables.hpp"
#include "gamecode/live_build.hpp"
#include "gleam_gbi_database.hpp"
#include "gleam_render_hooks.hpp"
#include "gamecode/patches.hpp"
#include "hostos/game_status.hpp"
#include "hostos/renderer.hpp"
#include "kiln/game.hpp"
#include "kiln/overlays.hpp"
#include "kiln/start.hpp"
#include "rsp/asp_main.hpp"
#include "picture.h"
#include "screenshot.hpp"
#include "vale/audio.hpp"
#include "vale/gleam_renderer_application.hpp"
#include "vale/input_devices.hpp"
#include "vale/render_context.hpp"

extern "C" void kiln_entrypoint(uint8_t* rdram, kiln_context* ctx);

namespace {

namespace os = hostos::renderer;
using Clock = std::chrono::steady_clock;

const std::u8string game_id = u8"svnat.synthetic";

#ifdef SV_PROGRAM_BENCHMARK
constexpr bool benchmark = true;
#else
constexpr bool benchmark = false;
#endif

struct Options {
    std::filesystem::path folder;
    std::filesystem::path rom;
    std::string shots;
    int frames = benchmark ? 600 : 40;
    int seconds = benchmark ? 120 : 30;
    // 20: L is held at boot, which makes the synthetic game run at 20 Hz.
    int game_hz = 0;
    // Not 0: the renderer application's set-up reports this result instead of setting up.
    int setup_result = 0;
    int refresh = 0;
    int width = 640;
    int height = 480;
};
Options options;

std::atomic<SDL_Window*> window{nullptr};
std::atomic<int> tasks{0};
std::atomic<int> swaps{0};
std::atomic<size_t> samples{0};
std::atomic<int> audio_tasks{0};
// Start-up time points of the benchmark.
Clock::time_point game_started;
double rom_check_seconds = 0;
std::atomic<double> boot_seconds{-1};
std::atomic<double> live_build_seconds{-1};
// Swaps of the picture's framebuffers, which lie from 0x700000.
std::atomic<int> picture_swaps{0};

// Frames the present thread showed (its draw hook runs once for each), and when the first was.
std::atomic<int> presents{0};
std::atomic<bool> first_present_seen{false};
Clock::time_point first_present;

// Set while the Gfx thread is inside the renderer's send_dl.
std::atomic<bool> in_send_dl{false};

// The render context the program makes, counted on its way through.
class CountingContext final : public os::RendererContext {
public:
    explicit CountingContext(std::unique_ptr<os::RendererContext> inner) : inner_(std::move(inner)) {
        setup_result = inner_->get_setup_result();
        chosen_api = inner_->get_chosen_api();
    }
    bool valid() override { return inner_->valid(); }
    bool update_config(const os::GraphicsConfig& old_config, const os::GraphicsConfig& new_config) override {
        return inner_->update_config(old_config, new_config);
    }
    void enable_instant_present() override { inner_->enable_instant_present(); }
    void send_dl(const OSTask* task) override {
        in_send_dl = true;
        inner_->send_dl(task);
        in_send_dl = false;
        tasks++;
    }
    void update_screen(uint32_t vi_origin, const os::ViState& vi) override {
        inner_->update_screen(vi_origin, vi);
        swaps++;
        if (vi_origin >= 0x700000 && vi_origin < 0x760000) {
            picture_swaps++;
        }
    }
    void shutdown() override { inner_->shutdown(); }
    uint32_t get_display_framerate() override { return inner_->get_display_framerate(); }
    float get_resolution_scale() override { return inner_->get_resolution_scale(); }

private:
    std::unique_ptr<os::RendererContext> inner_;
};

std::unique_ptr<os::RendererContext> create_render_context(uint8_t* rdram, os::WindowHandle handle, bool developer) {
    return std::make_unique<CountingContext>(vale::renderer::create_render_context(rdram, handle, developer));
}

// A renderer application whose set-up fails with the chosen result.
class FailingApplication final : public vale::renderer::RendererApplication {
public:
    uint32_t setup(uint32_t) override { return static_cast<uint32_t>(options.setup_result); }
    void end() override {}
    void setFullScreen(bool) override {}
    Gleam::UserConfiguration& userConfig() override { return user; }
    Gleam::EmulatorConfiguration& emulatorConfig() override { return emulator; }
    Gleam::EnhancementConfiguration& enhancementConfig() override { return enhancement; }
    void updateUserConfig(bool) override {}
    void updateEnhancementConfig() override {}
    void updateMultisampling() override {}
    void updateScreen() override {}
    void resetRSP() override {}
    void loadUCodeGBI(uint32_t, uint32_t, bool) override {}
    void processDisplayLists(uint8_t*, uint32_t, uint32_t, bool) override {}
    bool sampleLocationsSupported() const override { return false; }
    uint32_t sampleCountsSupported(uint32_t) const override { return 0; }
    bool highPrecisionColor() const override { return false; }
    uint32_t swapChainHeight() const override { return 0; }
    uint32_t displayRefreshRate() const override { return 0; }

private:
    Gleam::UserConfiguration user;
    Gleam::EmulatorConfiguration emulator;
    Gleam::EnhancementConfiguration enhancement;
};

std::unique_ptr<vale::renderer::RendererApplication> make_failing_application(const vale::renderer::ApplicationCore&,
                                                                              const vale::renderer::ApplicationConfiguration&) {
    return std::make_unique<FailingApplication>();
}

// A fatal signal names the thread it hit, so that the test can tell where a run ended.
void report_fatal_signal(int signal) {
    char name[32] = "?";
    const int file = open("/proc/thread-self/comm", O_RDONLY);
    if (file >= 0) {
        const ssize_t length = read(file, name, sizeof name - 1);
        name[length > 0 ? length - 1 : 0] = 0;
        close(file);
    }
    char line[96] = "e2e: fatal signal ";
    size_t n = std::strlen(line);
    line[n++] = char('0' + signal / 10);
    line[n++] = char('0' + signal % 10);
    for (const char* p = " on thread "; *p != 0; p++) line[n++] = *p;
    for (const char* p = name; *p != 0 && n < sizeof line - 2; p++) line[n++] = *p;
    line[n++] = '\n';
    if (write(STDOUT_FILENO, line, n) < 0) {
    }
    _exit(128 + signal);
}

void install_fatal_signal_report() {
    struct sigaction action {};
    action.sa_handler = report_fatal_signal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        sigaction(signal, &action, nullptr);
    }
}

int counted_asp_main(uint8_t* rdram, uint32_t ucode) {
    audio_tasks++;
    return aspMain(rdram, ucode);
}

kiln::rsp::MicrocodeFunction get_rsp_microcode(const OSTask* task) {
    if (task->type == 2) {
        return counted_asp_main;
    }
    std::fprintf(stderr, "Unknown task: %u\n", task->type);
    return nullptr;
}

void count_present(Gleam::RenderCommandList*, Gleam::RenderFramebuffer*) {
    if (presents++ == 0) {
        first_present = Clock::now();
        first_present_seen = true;
    }
}

bool get_input(int controller, uint16_t* buttons, float* x, float* y) {
    if (!kiln::get_n64_input(controller, buttons, x, y)) {
        if (controller != 0 || options.game_hz != 20) {
            return false;
        }
        *buttons = 0;
        *x = 0;
        *y = 0;
    }
    if (controller == 0 && options.game_hz == 20) {
        *buttons |= 0x0020;
    }
    return true;
}

void queue_samples(int16_t* data, size_t count) {
    vale::queue_samples(data, count);
    samples += count;
}

void* create_gfx() {
    SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
    SDL_SetHint("SDL_MOUSE_FOCUS_CLICKTHROUGH", "1");
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) < 0) {
        std::fprintf(stderr, "Failed to initialize SDL2: %s\n", SDL_GetError());
        std::quick_exit(1);
    }
    return nullptr;
}

os::WindowHandle create_window(void*) {
    SDL_Window* created = SDL_CreateWindow("Starwatch Native", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                           options.width, options.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_VULKAN);
    if (created == nullptr) {
        std::fprintf(stderr, "Failed to create window: %s\n", SDL_GetError());
        std::quick_exit(1);
    }
    window = created;
    return os::WindowHandle{created, nullptr};
}

void update_gfx(void*) {
    kiln::handle_events();
    vale::renderer::run_renderer_main_thread_tasks();
}

std::string thread_name(const OSThread_t*) {
    return "[Game]";
}

void message_box(const char* text) {
    std::printf("e2e: message box %s\n", text);
}

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The game's entry point behind a clock: the boot ends here, and the live build, which the first
// call into game code would run, runs here first under its own clock.
void timed_entrypoint(uint8_t* rdram, kiln_context* ctx) {
    const Clock::time_point entered = Clock::now();
    boot_seconds = std::chrono::duration<double>(entered - game_started).count();
    gamecode::run_live_build_once([] { return gamecode::build_live_gamecode(); });
    live_build_seconds = std::chrono::duration<double>(Clock::now() - entered).count();
    kiln_entrypoint(rdram, ctx);
}

bool register_synthetic_game(bool timed) {
    kiln::register_config_path(options.folder);
    const std::vector<uint8_t> rom = read_file(options.rom);
    kiln::GameEntry entry;
    entry.rom_hash = XXH3_64bits(rom.data(), rom.size());
    entry.internal_name = "SYNTHETIC GAME";
    entry.game_id = game_id;
    entry.save_type = kiln::SaveType::Eep4k;
    entry.is_enabled = true;
    entry.entrypoint_address = get_entrypoint_address();
    entry.entrypoint = timed ? timed_entrypoint : kiln_entrypoint;
    kiln::register_game(entry);
    kiln::overlays::register_overlays({section_table, section_table_size, game_section_count},
                                      {overlay_sections_by_index, overlay_sections_by_index_size});
    gamecode::patches::register_patches();
    return kiln::select_rom(options.rom, game_id) == kiln::RomAccepted;
}

bool saved() {
    const std::vector<uint8_t> bytes = read_file(options.folder / "saves" / "svnat.synthetic.bin");
    return bytes.size() >= 4 && bytes[0] == 0x53 && bytes[1] == 0x59 && bytes[2] == 0x4E && bytes[3] == 0x31;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A Gfx thread that stays inside the renderer cannot shut down: the run is reported and ended
// at once, since quitting would wait for it forever. The first task waits for the software
// device to compile the renderer's pipelines, which takes tens of seconds on a loaded machine
// with an empty shader cache: the limit only catches a hang.
constexpr int stall_seconds = 90;

[[noreturn]] void report_stall() {
    std::printf("e2e: stalled: the Gfx thread has been inside the renderer's send_dl for %d s, after %d tasks and %d "
                "swaps\n",
                stall_seconds, tasks.load(), swaps.load());
    std::fflush(stdout);
    std::_Exit(75);
}

// Waits until the condition holds or the time limit has passed.
template <typename Condition>
bool wait_until(Clock::time_point start, Condition condition) {
    int last_tasks = tasks;
    Clock::time_point last_change = Clock::now();
    while (!condition()) {
        if (seconds_since(start) > options.seconds) {
            return false;
        }
        if (tasks != last_tasks || !in_send_dl) {
            last_tasks = tasks;
            last_change = Clock::now();
        } else if (seconds_since(last_change) > stall_seconds) {
            report_stall();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void watch() {
    const Clock::time_point start = Clock::now();
    kiln::start_game(game_id);
    const bool game_saved = wait_until(start, saved);
    std::printf("e2e: saved %d\n", game_saved);
    const bool played = wait_until(start, [] { return samples > 0 && audio_tasks > 1; });
    std::printf("e2e: played %d\n", played);
    std::fflush(stdout);
    // The shots are some way apart in the game's frames and in the presented ones.
    const bool drawn = wait_until(start, [] { return swaps >= options.frames / 2 && presents >= 5; });
    const int presented = presents;
    if (drawn && !options.shots.empty()) {
        take_window_screenshot(window, options.shots + "-a.ppm");
    }
    const bool all = wait_until(start, [&] { return swaps >= options.frames && presents >= presented + 15; });
    if (all && !options.shots.empty()) {
        take_window_screenshot(window, options.shots + "-b.ppm");
    }
    if (all) {
        // One second of the window as fast as it can be read: how often it changed, against the
        // frames the game made and the presents shown meanwhile.
        const int tasks_before = tasks, presents_before = presents;
        const Clock::time_point sampling = Clock::now();
        Image previous = capture_window(window);
        int changes = 0, captures = 0;
        while (seconds_since(sampling) < 1.0) {
            Image image = capture_window(window);
            captures++;
            changes += image.rgb != previous.rgb ? 1 : 0;
            previous = std::move(image);
        }
        std::printf("e2e: in one second the window changed %d times in %d captures, the game made %d frames and %d "
                    "were presented\n",
                    changes, captures, tasks - tasks_before, presents - presents_before);
    }
    std::printf("e2e: presents %d\n", presents.load());
    std::printf("e2e: tasks %d swaps %d audio tasks %d samples %zu within limit %d\n", tasks.load(), swaps.load(),
                audio_tasks.load(), samples.load(), all);
    std::fflush(stdout);
    // Closing the window quits, as a user would.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

struct ThreadTime {
    std::string name;
    double seconds = 0;
};

// CPU time of every thread of the process so far, by thread id.
std::map<int, ThreadTime> thread_times() {
    std::map<int, ThreadTime> result;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        return result;
    }
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        ThreadTime time;
        std::ifstream comm(base + "/comm");
        std::getline(comm, time.name);
        std::ifstream schedule(base + "/schedstat");
        uint64_t nanoseconds = 0;
        schedule >> nanoseconds;
        time.seconds = double(nanoseconds) * 1e-9;
        result[std::atoi(entry->d_name)] = time;
    }
    closedir(dir);
    return result;
}

void quit_program() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

// The benchmark: start-up phases, then frames per second and CPU time per frame by thread.
void measure() {
    const Clock::time_point start = Clock::now();
    game_started = start;
    kiln::start_game(game_id);
    if (!wait_until(start, [] { return first_present_seen.load(); })) {
        std::printf("no frame was presented within %d s (picture frames handed to the renderer: %d)\n", options.seconds,
                    picture_swaps.load());
        quit_program();
        return;
    }
    const double to_first = std::chrono::duration<double>(first_present - start).count();
    const double first_frame_seconds = to_first - boot_seconds - live_build_seconds;
    const double total = rom_check_seconds + to_first;
    std::printf("start to the first presented frame: %.3f s\n", total);
    const struct {
        const char* phase;
        double seconds;
    } phases[] = {{"ROM check", rom_check_seconds},
                  {"boot (renderer set-up, ROM load, to the entry point)", boot_seconds},
                  {"live build", live_build_seconds},
                  {"first frame (entry point to the first present)", first_frame_seconds}};
    for (const auto& phase : phases) {
        std::printf("  %-52s %8.3f s  %5.1f%% of the start\n", phase.phase, phase.seconds, 100.0 * phase.seconds / total);
    }
    std::fflush(stdout);

    const int first = presents;
    const int first_tasks = tasks;
    const std::map<int, ThreadTime> before = thread_times();
    const Clock::time_point counted = Clock::now();
    const bool all = wait_until(counted, [&] { return presents >= first + options.frames; });
    const double wall = std::chrono::duration<double>(Clock::now() - counted).count();
    const std::map<int, ThreadTime> after = thread_times();
    const int frames = presents - first;
    const int game_frames = tasks - first_tasks;
    const double budget = 1.0 / 60.0;
    std::printf("%d presented frames%s (%d game frames) in %.3f s: %.2f presented frames per second, %.3f of the 60 Hz "
                "rate\n",
                frames, all ? "" : " (time limit)", game_frames, wall, frames / wall, frames / wall / 60.0);
    std::map<std::string, std::pair<int, double>> by_name;
    for (const auto& [id, time] : after) {
        const auto earlier = before.find(id);
        const double used = time.seconds - (earlier != before.end() ? earlier->second.seconds : 0.0);
        auto& entry = by_name[time.name];
        entry.first++;
        entry.second += used;
    }
    std::printf("CPU time per presented frame by thread name (threads), and its share of a 60 Hz frame (%.2f ms):\n",
                budget * 1000);
    for (const auto& [name, entry] : by_name) {
        const double per_frame = frames > 0 ? entry.second / frames : 0.0;
        if (per_frame >= 1e-5) {
            std::printf("  %-20s (%2d) %8.3f ms  %6.3f\n", name.c_str(), entry.first, per_frame * 1000, per_frame / budget);
        }
    }
    std::fflush(stdout);
    quit_program();
}

bool parse(int argc, char** argv) {
    if (argc < 3) {
        return false;
    }
    options.folder = argv[1];
    options.rom = argv[2];
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--shots") options.shots = value;
        else if (name == "--frames") options.frames = std::atoi(value);
        else if (name == "--seconds") options.seconds = std::atoi(value);
        else if (name == "--refresh") options.refresh = std::atoi(value);
        else if (name == "--width") options.width = std::atoi(value);
        else if (name == "--height") options.height = std::atoi(value);
        else if (name == "--setup-result") options.setup_result = std::atoi(value);
        else if (name == "--game-hz") options.game_hz = std::atoi(value);
        else return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (!parse(argc, argv)) {
        std::fprintf(stderr, "usage: e2e_program <folder> <rom> [--shots prefix] [--frames n] [--seconds s] [--refresh hz]\n");
        return 2;
    }
    kiln::Version version;
    if (!kiln::Version::from_string("1.2.0-dev", version)) {
        return 1;
    }
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    vale::reset_audio(48000);
    install_fatal_signal_report();
    const Clock::time_point rom_check_started = Clock::now();
    if (!register_synthetic_game(benchmark)) {
        std::fprintf(stderr, "e2e: the synthetic ROM was not accepted\n");
        return 3;
    }
    if (options.refresh != 0) {
        os::GraphicsConfig config = os::get_graphics_config();
        config.rr_option = os::RefreshRate::Manual;
        config.rr_manual_value = options.refresh;
        os::set_graphics_config(config);
    }
    rom_check_seconds = std::chrono::duration<double>(Clock::now() - rom_check_started).count();
    if (options.setup_result != 0) {
        vale::renderer::set_application_factory(make_failing_application);
    } else {
        vale::renderer::register_gleam_application();
    }
    // The game's own microcode is recognised by its hashes, registered beside the shipped table.
    const uint32_t ucode_size = PICTURE_UCODE_WORDS * 4;
    Gleam::GBIManager::addSegmentForTesting(
        true, Gleam::GBISegment{ucode_size, XXH3_64bits(picture_ucode_text, ucode_size), {&Gleam::F3D_BRASSEL}});
    Gleam::GBIManager::addSegmentForTesting(
        false, Gleam::GBISegment{ucode_size, XXH3_64bits(picture_ucode_data, ucode_size), {&Gleam::F3D_BRASSEL}});

    const kiln::rsp::callbacks_t rsp{get_rsp_microcode};
    const os::callbacks_t renderer{create_render_context, nullptr};
    const hostos::audio_callbacks_t audio{queue_samples, vale::get_frames_remaining, vale::set_frequency};
    Gleam::SetRenderHooks(nullptr, count_present, nullptr);
    const hostos::input::callbacks_t input{kiln::poll_inputs, get_input, kiln::set_rumble,
                                           kiln::get_connected_device_info};
    const hostos::gfx_callbacks_t gfx{create_gfx, create_window, update_gfx};
    const hostos::events::callbacks_t events{kiln::update_rumble, nullptr};
    const hostos::error_handling::callbacks_t errors{message_box};
    const hostos::threads::callbacks_t threads{thread_name};
    // The watcher starts once the window exists: the runtime creates it first thing.
    std::thread starter([&] {
        while (window.load() == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (benchmark) {
            measure();
        } else {
            watch();
        }
    });
    kiln::start(version, {}, rsp, renderer, audio, input, gfx, events, errors, threads);
    starter.join();
    std::printf("e2e: start returned\n");
    SDL_CloseAudioDevice(vale::get_audio_device());
    SDL_Quit();
    std::printf("e2e: exit\n");
    std::fflush(stdout);
    return 0;
}
