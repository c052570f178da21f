// The test build's game unit: the program's own main and start-up (app/program) run the
// synthetic game instead of the real one. It opens on the launcher like the program; tests drive
// it from outside (keys, clicks, the file dialog's double on PATH), or have it start the game
// stored in the application folder at once (the test puts its ROM there first).
//
// Environment (all optional):
//   E2E_START=1         the first presented frame starts the stored game, as the launcher's start
//                       does, without input (E2E_WATCH, E2E_KEYS and E2E_BENCHMARK imply it);
//   E2E_DROP=<path>     once the launcher is drawn, drop this file on the window (an SDL_DROPFILE
//                       through SDL's queue, as the window system delivers a drop);
//   E2E_WATCH=1         watch the run: once the game saved, played and drew, take screenshots
//                       (E2E_SHOTS=<prefix>, "-a.ppm" and "-b.ppm"), then close the window;
//   E2E_FRAMES=<n>      game frames to wait for (40), E2E_SECONDS=<s> time limit (30);
//   E2E_INSPECTOR=1     the test opens the developer window (F1) once the game plays: no first shot,
//                       the second is taken 15 presented frames after the window is open (its
//                       picture is covered, so the shot does not wait for it);
//   E2E_GAME_HZ=20      hold L on controller 0, which makes the synthetic game run at 20 Hz; the
//                       watcher then reports the renderer's pacing ("e2e: pacing ...") and how
//                       often the window changed against the game's frames;
//   E2E_WINDOW=<w>x<h>  resize the program's window once made (a smaller window is quicker to draw
//                       and to read back on the software device);
//   E2E_SETUP_RESULT=n  the renderer's set-up reports n instead of setting up;
//   E2E_SECOND_CONNECTION=box  once the game runs, a thread of its own shows SDL's own message
//                       box (titled "Starwatch Native message"), as the menus do where zenity is
//                       missing; =thread: a thread of its own opens an X connection of its own,
//                       prints "e2e: second connection open" and waits on it for events;
//   E2E_BENCHMARK=1     time the start-up and the frames instead (see program_benchmark below);
//   E2E_KEYS=1          once the picture is drawn, press F2, F3 and F4 twice each with xdotool on the
//                       window, reporting the renderer's three developer flags around each press
//                       ("e2e: key F2 press 1 flags 000 -> 100": workload debug, show RAM,
//                       replacements); with E2E_REPLACEMENTS=<pack folder> the pack is loaded
//                       first, and E2E_SHOTS takes "-on.ppm" with it in use and "-off.ppm" after
//                       the first F4. graphics.json must turn developer mode on.
//   E2E_DEBUGGER=1      once the picture is drawn, drive the display-list debugger (debugger_run.hpp);
//                       E2E_DIALOG_ANSWER=<file> is what the zenity on PATH answers, written before
//                       each dialog; libraries and dumps go to the working folder.
// The watcher prints one "e2e: ..." line per observation; the test reads them. Message boxes go
// to standard output as "e2e: message box <text>". Always: the first frame the menus draw
// ("e2e: first frame rom valid <0|1> text <its texts, '|' for each line end>"), and every change
// of the menu shown or of its focused widget ("e2e: ui menu <n> focus <name>", followed by one
// "e2e: item <name> <x0> <y0> <x1> <y1>" line per widget in window pixels), and "e2e: game
// running" once the game runs, and "e2e: pointer <x> <y>" whenever the menus' last frame had the
// pointer somewhere new (window pixels).
//
// Timed (E2E_BENCHMARK=1, run by hand under xvfb-run, with the ROM stored in the application
// folder): the ROM check, the boot up to the game's entry point, the live build, the first
// presented frame, then presented frames per second and the CPU time per presented frame of the
// Gfx thread and of every renderer thread over E2E_FRAMES presented frames (600 by default),
// against the 60 Hz frame budget.
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "gamecode/game_tables.hpp"
#include "gamecode/live_build.hpp"
#include "child_process.hpp"
#if SV_HAS_RENDERER_APPLICATION
#include "gleam_application.hpp"
#endif
#include "gleam_gbi_database.hpp"
#include "gleam_render_hooks.hpp"
#include "hostos/renderer.hpp"
#include "kiln/game.hpp"
#include "kiln/start.hpp"
#include "hostos/game_status.hpp"
#include "kilnui/launcher.hpp"
#include "kilnui/menus.hpp"
#include "kilnui/ui_context.hpp"
#include "picture.h"
#include "rsp/asp_main.hpp"
#include "screenshot.hpp"
#include "synthetic_game_entry.hpp"
#if SV_HAS_RENDERER_APPLICATION
#include "debugger_run.hpp"
#endif
#include "vale/audio.hpp"
#if SV_HAS_RENDERER_APPLICATION
#include "vale/gleam_renderer_application.hpp"
#endif
#include "vale/input_bindings.hpp"
#include "vale/input_devices.hpp"
#include "vale/input_devices.hpp"
#include "vale/program.hpp"
#include "vale/render_context.hpp"
#include "vale/renderer_application.hpp"

// Last: the X11 headers behind it define macros (None, Status) the renderer's headers use as names.
#include <SDL2/SDL_syswm.h>

namespace {

namespace os = hostos::renderer;
using Clock = std::chrono::steady_clock;

int environment_number(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0 ? std::atoi(value) : fallback;
}

struct Options {
    bool watch = false;
    bool benchmark = false;
    bool start = false;
    std::string drop;
    bool keys = false;
    bool debugger = false;
    std::string replacements;
    std::string shots;
    int frames = 40;
    int seconds = 30;
    int game_hz = 0;
    bool inspector = false;
    int setup_result = 0;
    std::string second_connection;
    int width = 0;
    int height = 0;
};

Options read_options() {
    Options options;
    options.benchmark = environment_number("E2E_BENCHMARK", 0) != 0;
    options.keys = environment_number("E2E_KEYS", 0) != 0;
    options.debugger = environment_number("E2E_DEBUGGER", 0) != 0;
    options.watch = options.benchmark || options.keys || options.debugger || environment_number("E2E_WATCH", 0) != 0;
    options.start = options.watch || environment_number("E2E_START", 0) != 0;
    if (const char* drop = std::getenv("E2E_DROP")) {
        options.drop = drop;
    }
    if (const char* pack = std::getenv("E2E_REPLACEMENTS")) {
        options.replacements = pack;
    }
    if (const char* shots = std::getenv("E2E_SHOTS")) {
        options.shots = shots;
    }
    options.frames = environment_number("E2E_FRAMES", options.benchmark ? 600 : 40);
    options.seconds = environment_number("E2E_SECONDS", options.benchmark ? 120 : 30);
    options.game_hz = environment_number("E2E_GAME_HZ", 0);
    options.inspector = environment_number("E2E_INSPECTOR", 0) != 0;
    options.setup_result = environment_number("E2E_SETUP_RESULT", 0);
    if (const char* second = std::getenv("E2E_SECOND_CONNECTION")) {
        options.second_connection = second;
    }
    if (const char* size = std::getenv("E2E_WINDOW")) {
        std::sscanf(size, "%dx%d", &options.width, &options.height);
    }
    return options;
}

Options options;

std::atomic<int> tasks{0};
std::atomic<int> swaps{0};
std::atomic<size_t> samples{0};
std::atomic<int> audio_tasks{0};
// Start-up time points of the benchmark.
Clock::time_point process_started = Clock::now();
std::atomic<bool> game_started_seen{false};
Clock::time_point game_started;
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
// The Gfx thread's id (threads it starts, the graphics driver's among them, inherit its name), and
// the wall time it spent in the renderer's send_dl and update_screen, with the longest send_dl.
std::atomic<int> gfx_thread_id{0};
std::atomic<int64_t> send_dl_nanoseconds{0};
std::atomic<int64_t> send_dl_longest{0};
std::atomic<int64_t> update_screen_nanoseconds{0};

int64_t nanoseconds_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

// The program's callbacks as main made them, wrapped below.
vale::ProgramCallbacks program;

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
        gfx_thread_id = int(gettid());
        in_send_dl = true;
        const Clock::time_point start = Clock::now();
        inner_->send_dl(task);
        const int64_t spent = nanoseconds_since(start);
        in_send_dl = false;
        send_dl_nanoseconds += spent;
        int64_t longest = send_dl_longest.load();
        while (spent > longest && !send_dl_longest.compare_exchange_weak(longest, spent)) {
        }
        tasks++;
    }
    void update_screen(uint32_t vi_origin, const os::ViState& vi) override {
        const Clock::time_point start = Clock::now();
        inner_->update_screen(vi_origin, vi);
        update_screen_nanoseconds += nanoseconds_since(start);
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

std::unique_ptr<os::RendererContext> counted_render_context(uint8_t* rdram, os::WindowHandle handle, bool developer) {
    return std::make_unique<CountingContext>(program.renderer.create_render_context(rdram, handle, developer));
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

#if SV_HAS_RENDERER_APPLICATION
// The renderer the program made, kept for looking inside it.
std::atomic<vale::renderer::RendererApplication*> renderer_application{nullptr};

std::unique_ptr<vale::renderer::RendererApplication> kept_application(const vale::renderer::ApplicationCore& core,
                                                                      const vale::renderer::ApplicationConfiguration& configuration) {
    std::unique_ptr<vale::renderer::RendererApplication> application =
        vale::renderer::make_gleam_application(core, configuration);
    renderer_application = application.get();
    return application;
}
#endif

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

kiln::rsp::MicrocodeFunction counted_microcode(const OSTask* task) {
    const kiln::rsp::MicrocodeFunction microcode = program.rsp.get_rsp_microcode(task);
    return microcode == aspMain ? counted_asp_main : microcode;
}

// The menus' draw hook, which count_present calls first.
Gleam::RenderHookDraw menus_draw = nullptr;

// With E2E_START, the first shown frame starts the stored game as the launcher's start does.
void count_present(Gleam::RenderCommandList* commandList, Gleam::RenderFramebuffer* framebuffer) {
    if (menus_draw != nullptr) {
        menus_draw(commandList, framebuffer);
    }
    if (presents++ == 0) {
        first_present = Clock::now();
        first_present_seen = true;
        if (options.start) {
            game_started = Clock::now();
            game_started_seen = true;
            kilnui::start_game();
        }
    }
}

void print_first_frame(const std::string& text) {
    std::string line = text;
    for (char& c : line) {
        c = c == '\n' ? '|' : c;
    }
    std::printf("e2e: first frame rom valid %d text %s\n", kilnui::launcher_rom_valid() ? 1 : 0, line.c_str());
    std::printf("e2e: sdl video %d game controller %d\n", SDL_WasInit(SDL_INIT_VIDEO) != 0 ? 1 : 0,
                SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0 ? 1 : 0);
    std::fflush(stdout);
}

void print_frame_text(const std::string& text) {
    std::string line = text;
    for (char& c : line) {
        c = c == '\n' ? '|' : c;
    }
    std::printf("e2e: frame text %s\n", line.c_str());
    std::fflush(stdout);
}

// The keyboard bindings' texts, one "<input> <slot 0>|<slot 1>" each.
std::vector<std::string> keyboard_binding_texts() {
    std::vector<std::string> texts;
    for (size_t i = 0; i < kiln::get_num_inputs(); i++) {
        const auto input = static_cast<kiln::GameInput>(i);
        texts.push_back(kiln::get_input_enum_name(input) + " " +
                        kiln::get_input_binding(input, 0, kiln::InputDevice::Keyboard).to_string() + "|" +
                        kiln::get_input_binding(input, 1, kiln::InputDevice::Keyboard).to_string());
    }
    return texts;
}

// The menus' watcher is a detached thread that reads the program's globals. A run that ends
// before the runtime runs (the guest memory refused) returns from main while it is at work: at
// exit, before those globals are destroyed, it is told to stop and awaited (for two seconds at
// most).
std::atomic<bool> watcher_stopping{false};
std::atomic<bool> watcher_running{false};

void stop_watcher_at_exit() {
    watcher_stopping = true;
    for (int waited = 0; watcher_running && waited < 2000; waited++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// What a person sees of the menus, as lines on standard output: the menu shown, its focused
// widget and where its widgets are, at every change; the drop asked for once the launcher is
// drawn; the game running.
void watch_menus() {
    if (watcher_stopping) {
        return;
    }
    kilnui::UIState last;
    bool printed = false;
    std::vector<std::string> bindings = keyboard_binding_texts();
    bool dropped = options.drop.empty();
    bool running = false;
    bool scanning = false;
    ImVec2 pointer{-FLT_MAX, -FLT_MAX};
    while (!hostos::has_exited() && !watcher_stopping) {
        const kilnui::UIState state = kilnui::get_ui_state();
        // The widgets again whenever one moves too: a menu's first frames lay out before they settle.
        const bool same_items = state.items.size() == last.items.size() &&
                                std::equal(state.items.begin(), state.items.end(), last.items.begin(), [](const auto& a, const auto& b) {
                                    return a.first == b.first && a.second.x == b.second.x && a.second.y == b.second.y &&
                                           a.second.z == b.second.z && a.second.w == b.second.w;
                                });
        if (state.exists && (!printed || state.shown != last.shown || state.focused != last.focused || !same_items)) {
            std::printf("e2e: ui menu %d focus %s\n", int(state.shown), state.focused.c_str());
            for (const auto& [name, rect] : state.items) {
                std::printf("e2e: item %s %d %d %d %d\n", name.c_str(), int(rect.x), int(rect.y), int(rect.z), int(rect.w));
            }
            std::fflush(stdout);
            last = state;
            printed = true;
        }
        if (!dropped && state.shown == kilnui::Menu::Launcher && !state.items.empty()) {
            // One file dropped: SDL sends the file, then the end of the drop.
            SDL_Event drop{};
            drop.type = SDL_DROPFILE;
            drop.drop.file = SDL_strdup(options.drop.c_str());
            drop.drop.windowID = SDL_GetWindowID(window);
            SDL_PushEvent(&drop);
            SDL_Event complete{};
            complete.type = SDL_DROPCOMPLETE;
            complete.drop.windowID = drop.drop.windowID;
            SDL_PushEvent(&complete);
            std::printf("e2e: dropped %s\n", options.drop.c_str());
            std::fflush(stdout);
            dropped = true;
        }
        // A binding capture waiting for its key: a test presses the key only once this is said.
        if (const bool now = kiln::all_input_disabled(); now != scanning) {
            std::printf("e2e: scanning input %d\n", now ? 1 : 0);
            std::fflush(stdout);
            scanning = now;
        }
        // A binding made in the controls tab: its text, then the text of the next frame drawn.
        if (std::vector<std::string> now = keyboard_binding_texts(); now != bindings) {
            for (size_t i = 0; i < now.size(); i++) {
                if (now[i] != bindings[i]) {
                    std::printf("e2e: binding %s\n", now[i].c_str());
                }
            }
            std::fflush(stdout);
            bindings = std::move(now);
            kilnui::log_next_frame_text(print_frame_text);
        }
        // Where the menus' last frame had the pointer: a test clicks once its move was taken.
        if (state.exists && (state.pointer.x != pointer.x || state.pointer.y != pointer.y)) {
            pointer = state.pointer;
            if (pointer.x != -FLT_MAX) {
                std::printf("e2e: pointer %d %d\n", int(pointer.x), int(pointer.y));
                std::fflush(stdout);
            }
        }
        if (!running && hostos::get_game_status() == hostos::GameStatus::Running) {
            std::printf("e2e: game running\n");
            std::fflush(stdout);
            running = true;
            if (options.second_connection == "box") {
                std::thread([] {
                    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Starwatch Native message", "A message of the test", nullptr);
                }).detach();
            } else if (options.second_connection == "thread") {
                std::thread([] {
                    Display* display = XOpenDisplay(nullptr);
                    std::printf("e2e: second connection %s\n", display != nullptr ? "open" : "failed");
                    std::fflush(stdout);
                    while (display != nullptr) {
                        XEvent event;
                        XNextEvent(display, &event);
                    }
                }).detach();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void install_render_hooks() {
    kilnui::set_render_hooks();
    menus_draw = Gleam::GetRenderHookDraw();
    Gleam::SetRenderHooks(Gleam::GetRenderHookInit(), count_present, Gleam::GetRenderHookDeinit());
}

bool input_holding_l(int controller, uint16_t* buttons, float* x, float* y) {
    const bool known = program.input.get_input(controller, buttons, x, y);
    if (controller != 0 || options.game_hz != 20) {
        return known;
    }
    if (!known) {
        *buttons = 0;
        *x = 0;
        *y = 0;
    }
    *buttons |= 0x0020;
    return true;
}

void counted_queue_samples(int16_t* data, size_t count) {
    program.audio.queue_samples(data, count);
    samples += count;
}

os::WindowHandle resized_window(void* gfx_data) {
    const os::WindowHandle handle = program.gfx.create_window(gfx_data);
    if (options.width > 0 && options.height > 0) {
        SDL_SetWindowSize(window, options.width, options.height);
    }
    return handle;
}

void print_message_box(const char* text) {
    std::printf("e2e: message box %s\n", text);
    std::fflush(stdout);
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

std::filesystem::path save_path() { return kiln::get_config_path() / "saves" / "svnat.synthetic.bin"; }

bool saved() {
    const std::vector<uint8_t> bytes = read_file(save_path());
    return bytes.size() >= 4 && bytes[0] == 0x53 && bytes[1] == 0x59 && bytes[2] == 0x4E && bytes[3] == 0x31;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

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

// Waits until the program's event loop has taken every event SDL held when this was called and
// those the window system had sent by then: two marks through SDL's queue, the second queued
// once the first was taken (behind whatever the loop read from the window system meanwhile).
void wait_events_taken() {
    static const Uint32 mark_type = SDL_RegisterEvents(1);
    for (int i = 0; i < 2 && mark_type != Uint32(-1); i++) {
        SDL_Event mark{};
        mark.type = mark_type;
        SDL_PushEvent(&mark);
        wait_until(Clock::now(), [] { return !SDL_HasEvent(mark_type); });
    }
}

// Closing the window quits, as a user would.
void quit_program() {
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

// The renderer's own counts of what it did with the game's frames over a stretch of them, and the
// window read back until it has changed more often than the game made frames meanwhile: counts of
// what happened, not rates over wall time, so that a loaded machine only makes the run longer.
struct PacingCounts {
    uint64_t workloads = 0, plain = 0, owed = 0, drawn = 0, dropped_late = 0, cut_short = 0, yielded = 0, shown = 0, skipped = 0;
};

// Whether the renderer's developer window is open.
bool inspector_open() {
#if SV_HAS_RENDERER_APPLICATION
    Gleam::Application* app = renderer_application != nullptr ? vale::renderer::gleam_application_of(*renderer_application) : nullptr;
    if (app == nullptr || app->presentQueue == nullptr) {
        return false;
    }
    std::lock_guard lock(app->presentQueue->inspectorMutex);
    return app->presentQueue->inspector != nullptr;
#else
    return false;
#endif
}

PacingCounts pacing_counts() {
    PacingCounts counts;
#if SV_HAS_RENDERER_APPLICATION
    Gleam::Application* app = renderer_application != nullptr ? vale::renderer::gleam_application_of(*renderer_application) : nullptr;
    if (app == nullptr || app->workloadThread == nullptr || app->presentThread == nullptr) {
        return counts;
    }
    const Gleam::WorkloadFrameTally::Counts tally = app->workloadThread->tally.read();
    counts.workloads = tally.workloads;
    counts.plain = tally.plain;
    counts.owed = tally.owed;
    counts.drawn = tally.drawn;
    counts.dropped_late = tally.droppedLate;
    counts.cut_short = tally.cutShort;
    counts.yielded = tally.yielded;
    counts.shown = app->presentThread->framesShown.load();
    counts.skipped = app->presentThread->presentsSkipped.load();
#endif
    return counts;
}

void report_pacing(Clock::time_point start) {
    constexpr uint64_t stretch = 20;
    const PacingCounts before = pacing_counts();
    const bool counted = wait_until(start, [&] { return pacing_counts().workloads >= before.workloads + stretch; });
    const PacingCounts after = pacing_counts();
    const auto delta = [&](uint64_t PacingCounts::*count) { return (unsigned long long)(after.*count - before.*count); };
    std::printf("e2e: pacing %d over %llu game frames (%llu not interpolated) the renderer owed %llu frames: %llu drawn, %llu "
                "dropped late, %llu cut short, %llu yielded; %llu shown, %llu presents skipped\n",
                counted, delta(&PacingCounts::workloads), delta(&PacingCounts::plain), delta(&PacingCounts::owed),
                delta(&PacingCounts::drawn), delta(&PacingCounts::dropped_late), delta(&PacingCounts::cut_short),
                delta(&PacingCounts::yielded), delta(&PacingCounts::shown), delta(&PacingCounts::skipped));
    // The window read back until it changed more often than once and a half per game frame made
    // meanwhile (at least 5 of them), or the time limit passed.
    const int tasks_before = tasks;
    Image previous = capture_window(window);
    int changes = 0, captures = 0;
    auto enough = [&] {
        const int frames = tasks - tasks_before;
        return frames >= 5 && changes * 2 > frames * 3;
    };
    while (!enough() && seconds_since(start) < options.seconds) {
        Image image = capture_window(window);
        captures++;
        changes += image.rgb != previous.rgb ? 1 : 0;
        previous = std::move(image);
    }
    std::printf("e2e: the window changed %d times in %d captures while the game made %d frames\n", changes, captures,
                tasks - tasks_before);
}

// Texels of the picture (red above blue, which the fill is not) in the middle third.
bool shows_picture(const Image& image) {
    for (int y = image.height / 3; y < 2 * image.height / 3; y++) {
        for (int x = image.width / 3; x < 2 * image.width / 3; x++) {
            const uint8_t* p = image.at(x, y);
            if (int(p[0]) > int(p[2]) + 24) {
                return true;
            }
        }
    }
    return false;
}

void watch() {
    const Clock::time_point start = Clock::now();
    const bool game_saved = wait_until(start, saved);
    std::printf("e2e: saved %d\n", game_saved);
    const bool played = wait_until(start, [] { return samples > 0 && audio_tasks > 1; });
    std::printf("e2e: played %d\n", played);
    std::fflush(stdout);
    // The shots are some way apart in the game's frames and in the presented ones.
    const bool drawn = wait_until(start, [] { return picture_swaps >= options.frames / 2 && presents >= 5; });
    const int presented = presents;
    // The host threads' names while the game runs, as the system shows them.
    std::string names = "|";
    for (const auto& [id, time] : thread_times()) {
        names += time.name + "|";
    }
    std::printf("e2e: threads %s\n", names.c_str());
    // The picture's texture comes from the texture threads some frames after the first draws, more
    // on a busy machine: a shot waits (within the run's time limit) until the middle third holds
    // the picture's colours.
    auto shot_of_picture = [&](const std::string& path) {
        while (!shows_picture(capture_window(window)) && seconds_since(start) < options.seconds) {
            const int target = presents + 2;
            wait_until(start, [target] { return presents >= target; });
        }
        take_window_screenshot(window, path);
    };
    if (drawn && !options.shots.empty() && !options.inspector) {
        shot_of_picture(options.shots + "-a.ppm");
    }
    // The developer window comes with a key the test sends from outside, later on a busy machine:
    // the frames before the second shot count from its opening.
    int counted_from = presented;
    if (options.inspector && wait_until(start, inspector_open)) {
        counted_from = presents;
    }
    const bool all = wait_until(start, [&] { return picture_swaps >= options.frames && presents >= counted_from + 15; });
    if (all && !options.shots.empty()) {
        if (options.inspector) {
            take_window_screenshot(window, options.shots + "-b.ppm");
        } else {
            shot_of_picture(options.shots + "-b.ppm");
        }
    }
    if (all && options.game_hz == 20) {
        report_pacing(start);
    }
    std::printf("e2e: presents %d\n", presents.load());
    std::printf("e2e: tasks %d swaps %d audio tasks %d samples %zu within limit %d\n", tasks.load(), swaps.load(),
                audio_tasks.load(), samples.load(), all);
    std::fflush(stdout);
    quit_program();
}

// The benchmark: start-up phases, then frames per second and CPU time per frame by thread.
void measure() {
    const Clock::time_point start = Clock::now();
    if (!wait_until(start, [] { return game_started_seen.load() && picture_swaps > 0 && presents > 1; })) {
        std::printf("no picture frame was presented within %d s (picture frames handed to the renderer: %d)\n",
                    options.seconds, picture_swaps.load());
        quit_program();
        return;
    }
    const double to_first = seconds_since(process_started);
    const double to_game = std::chrono::duration<double>(game_started - process_started).count();
    const double first_frame_seconds = to_first - to_game - boot_seconds - live_build_seconds;
    std::printf("start to the first presented picture frame: %.3f s\n", to_first);
    const struct {
        const char* phase;
        double seconds;
    } phases[] = {{"program start to the first present (renderer set-up)", to_game},
                  {"boot (ROM load, to the entry point)", boot_seconds},
                  {"live build", live_build_seconds},
                  {"first frame (entry point to the picture shown)", first_frame_seconds}};
    for (const auto& phase : phases) {
        std::printf("  %-52s %8.3f s  %5.1f%% of the start\n", phase.phase, phase.seconds,
                    100.0 * phase.seconds / to_first);
    }
#if SV_HAS_RENDERER_APPLICATION
    // Part of the phases above: the time any thread of the start spent blocked on the shader
    // library's pipelines.
    if (Gleam::Application* app = vale::renderer::gleam_application_of(*renderer_application);
        app != nullptr && app->shaderLibrary != nullptr) {
        const double library = double(app->shaderLibrary->waitedNanoseconds.load()) * 1e-9;
        std::printf("  %-52s %8.3f s  %5.1f%% of the start\n", "of which waiting for the shader library", library,
                    100.0 * library / to_first);
    }
#endif
    std::fflush(stdout);

    const int first = presents;
    const int first_tasks = tasks;
    const int first_swaps = swaps;
    const int64_t send_dl_before = send_dl_nanoseconds;
    const int64_t update_screen_before = update_screen_nanoseconds;
    send_dl_longest = 0;
    const std::map<int, ThreadTime> before = thread_times();
    const Clock::time_point counted = Clock::now();
    const bool all = wait_until(counted, [&] { return presents >= first + options.frames; });
    const double wall = seconds_since(counted);
    const std::map<int, ThreadTime> after = thread_times();
    const int frames = presents - first;
    const int game_frames = tasks - first_tasks;
    const double budget = 1.0 / 60.0;
    std::printf("%d presented frames%s (%d game frames) in %.3f s: %.2f presented frames per second, %.3f of the 60 Hz "
                "rate; %.2f game frames per second, %.2f presents per game frame\n",
                frames, all ? "" : " (time limit)", game_frames, wall, frames / wall, frames / wall / 60.0,
                game_frames / wall, game_frames > 0 ? double(frames) / game_frames : 0.0);
    const int game_swaps = swaps - first_swaps;
    std::printf("the Gfx thread's wall time in the renderer: %.3f ms per game frame (longest %.3f ms), %.3f ms per "
                "swap (%d swaps)\n",
                game_frames > 0 ? double(send_dl_nanoseconds - send_dl_before) * 1e-6 / game_frames : 0.0,
                double(send_dl_longest.load()) * 1e-6,
                game_swaps > 0 ? double(update_screen_nanoseconds - update_screen_before) * 1e-6 / game_swaps : 0.0,
                game_swaps);
    std::map<std::string, std::pair<int, double>> by_name;
    for (const auto& [id, time] : after) {
        const auto earlier = before.find(id);
        const double used = time.seconds - (earlier != before.end() ? earlier->second.seconds : 0.0);
        // The threads the Gfx thread starts inherit its name: the graphics driver's queue and
        // shader threads among them.
        auto& entry = by_name[id == gfx_thread_id ? time.name + " itself" : time.name];
        entry.first++;
        entry.second += used;
    }
    std::printf("CPU time per presented frame by thread name (threads), and its share of a 60 Hz frame (%.2f ms):\n",
                budget * 1000);
    for (const auto& [name, entry] : by_name) {
        const double per_frame = frames > 0 ? entry.second / frames : 0.0;
        if (per_frame >= 1e-5) {
            std::printf("  %-20s (%2d) %8.3f ms  %6.3f\n", name.c_str(), entry.first, per_frame * 1000,
                        per_frame / budget);
        }
    }
    std::fflush(stdout);
    quit_program();
}

#if SV_HAS_RENDERER_APPLICATION
// The renderer's developer flags as three digits: workload debug (F2), show RAM (F3), replacements
// in use (F4).
std::string developer_flags(Gleam::Application& app) {
    std::string digits;
    digits += app.workloadQueue->debug ? '1' : '0';
    digits += app.presentQueue->showRAM ? '1' : '0';
    digits += app.textureCache->textureMap.replacementMapEnabled ? '1' : '0';
    return digits;
}

bool xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    return run_program_and_wait(std::move(arguments));
}

// Once the picture is drawn: the pack loaded, then F2, F3 and F4 pressed twice each as real key
// events of the X server into the window (xdotool's XTEST input to the focused window).
void press_developer_keys() {
    const Clock::time_point start = Clock::now();
    const bool drawn = wait_until(start, [] { return picture_swaps >= 10 && presents >= 5 && renderer_application != nullptr; });
    Gleam::Application* app = drawn ? vale::renderer::gleam_application_of(*renderer_application) : nullptr;
    if (app == nullptr || app->textureCache == nullptr) {
        std::printf("e2e: keys: no picture drawn\n");
        quit_program();
        return;
    }
    auto after_presents = [](int count) {
        const int target = presents + count;
        wait_until(Clock::now(), [target] { return presents >= target; });
    };
    // The texture threads bring a switched pack's textures (or the game's own again) some frames
    // later, more on a busy machine: a shot waits, a minute at most, until the picture's middle third
    // holds texels of the colour the test looks for (green: the pack's, red: the game's own).
    auto shot_showing = [&](const std::string& path, bool green) {
        const auto shows = [green](const Image& image) {
            int n = 0;
            for (int y = image.height / 3; y < 2 * image.height / 3; y++) {
                for (int x = image.width / 3; x < 2 * image.width / 3; x++) {
                    const uint8_t* p = image.at(x, y);
                    n += green ? (p[1] > p[0] + 24 && p[1] > p[2] + 24) : (p[0] > p[1] + 24 && p[0] > p[2] + 24);
                }
            }
            return !image.empty() && n > image.width * image.height / 100;
        };
        // The picture turns: the shot is the capture that showed the colour, not a later one.
        const auto until = Clock::now() + std::chrono::seconds(60);
        after_presents(20);
        Image image = capture_window(window);
        while (!shows(image) && Clock::now() < until) {
            after_presents(5);
            image = capture_window(window);
        }
        write_ppm(image, path);
    };
    if (!options.replacements.empty()) {
        const bool loaded = app->textureCache->loadReplacementDirectory({options.replacements, ""});
        std::printf("e2e: pack loaded %d\n", loaded);
        if (!options.shots.empty()) {
            shot_showing(options.shots + "-on.ppm", true);
        } else {
            after_presents(20);
        }
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const bool x11 = SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11;
    const bool focused = x11 && xdotool({"windowfocus", "--sync", std::to_string(info.info.x11.window)});
    std::printf("e2e: keys: window focused %d\n", focused);
    for (const char* key : {"F2", "F3", "F4"}) {
        for (int press = 1; press <= 2; press++) {
            const std::string before = developer_flags(*app);
            const bool sent = xdotool({"key", key});
            wait_until(Clock::now(), [&] { return developer_flags(*app) != before || seconds_since(start) > options.seconds; });
            // A second flip would come with the key's events: read the flags once they are all taken.
            wait_events_taken();
            std::printf("e2e: key %s press %d sent %d flags %s -> %s\n", key, press, sent, before.c_str(), developer_flags(*app).c_str());
            std::fflush(stdout);
            if (std::string(key) == "F4" && press == 1 && !options.replacements.empty() && !options.shots.empty()) {
                shot_showing(options.shots + "-off.ppm", false);
            }
        }
    }
    quit_program();
}

// Once the picture is drawn: the debugger's run, then quitting.
void drive_debugger() {
    const bool drawn = wait_until(Clock::now(), [] { return picture_swaps >= 10 && presents >= 5 && renderer_application != nullptr; });
    Gleam::Application* app = drawn ? vale::renderer::gleam_application_of(*renderer_application) : nullptr;
    if (app == nullptr || app->textureCache == nullptr) {
        std::printf("e2e: debugger: no picture drawn\n");
        quit_program();
        return;
    }
    DebuggerRun run;
    run.window = window;
    run.app = app;
    run.tasks = [] { return tasks.load(); };
    run.presents = [] { return presents.load(); };
    run.xdotool = xdotool;
    const char* answer = std::getenv("E2E_DIALOG_ANSWER");
    run.dialogAnswer = answer != nullptr ? answer : "dialog-answer.txt";
    run.folder = std::filesystem::current_path().string();
    run_debugger(run);
    std::printf("e2e: debugger done\n");
    std::fflush(stdout);
    quit_program();
}
#else
// Builds without the GPU renderer have no developer flags to flip and no debugger.
void press_developer_keys() {
    std::printf("e2e: keys: no renderer in this build\n");
    quit_program();
}

void drive_debugger() {
    std::printf("e2e: debugger: no renderer in this build\n");
    quit_program();
}
#endif

} // namespace

std::vector<kiln::GameEntry> supported_games = {synthetic_game::entry(timed_entrypoint)};

void vale::prepare_start(ProgramCallbacks& callbacks) {
    options = read_options();
    install_fatal_signal_report();
    kilnui::set_message_box_sink(print_message_box);
#if SV_HAS_RENDERER_APPLICATION
    vale::renderer::set_application_factory(options.setup_result != 0 ? make_failing_application : kept_application);
#else
    if (options.setup_result != 0) {
        vale::renderer::set_application_factory(make_failing_application);
    }
#endif
    vale::renderer::set_render_hooks_installer(install_render_hooks);
    // The game's own microcode is recognised by its hashes, registered beside the shipped table.
    const uint32_t ucode_size = PICTURE_UCODE_WORDS * 4;
    Gleam::GBIManager::addSegmentForTesting(
        true, Gleam::GBISegment{ucode_size, XXH3_64bits(picture_ucode_text, ucode_size), {&Gleam::F3D_BRASSEL}});
    Gleam::GBIManager::addSegmentForTesting(
        false, Gleam::GBISegment{ucode_size, XXH3_64bits(picture_ucode_data, ucode_size), {&Gleam::F3D_BRASSEL}});

    program = callbacks;
    callbacks.rsp.get_rsp_microcode = counted_microcode;
    callbacks.renderer.create_render_context = counted_render_context;
    callbacks.audio.queue_samples = counted_queue_samples;
    callbacks.input.get_input = input_holding_l;
    callbacks.gfx.create_window = resized_window;
    kilnui::log_next_frame_text(print_first_frame);
    if (!options.benchmark) {
        watcher_running = true;
        std::atexit(stop_watcher_at_exit);
        std::thread([] {
            while (window == nullptr && !watcher_stopping) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            watch_menus();
            watcher_running = false;
        }).detach();
    }
    if (options.watch) {
        // The watcher starts once the window exists: the runtime creates it first thing.
        std::thread([] {
            while (window == nullptr) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (options.benchmark) {
                measure();
            } else if (options.keys) {
                press_developer_keys();
            } else if (options.debugger) {
                drive_debugger();
            } else {
                watch();
            }
        }).detach();
    }
}
