// The program's start-up sequence on the synthetic game, as the program entry runs it: SDL, the
// audio device, the game's registration with the stored and selected ROM, the renderer's
// registration and kiln::start with the program's callbacks. A watcher thread starts the game,
// takes X screenshots of the window once frames were shown, and closes the window (SDL_QUIT)
// once the game saved, played and drew, or after a time limit.
//
//   e2e_program <folder> <rom> [--shots <prefix>] [--frames <n>] [--seconds <s>]
//               [--refresh <hz>] [--width <w> --height <h>]
//
// Prints one "e2e: ..." line per observation; the test reads them.
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "gamecode/game_tables.hpp"
#include "gleam_gbi_database.hpp"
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

struct Options {
    std::filesystem::path folder;
    std::filesystem::path rom;
    std::string shots;
    int frames = 40;
    int seconds = 30;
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

bool register_synthetic_game() {
    kiln::register_config_path(options.folder);
    const std::vector<uint8_t> rom = read_file(options.rom);
    kiln::GameEntry entry;
    entry.rom_hash = XXH3_64bits(rom.data(), rom.size());
    entry.internal_name = "SYNTHETIC GAME";
    entry.game_id = game_id;
    entry.save_type = kiln::SaveType::Eep4k;
    entry.is_enabled = true;
    entry.entrypoint_address = get_entrypoint_address();
    entry.entrypoint = kiln_entrypoint;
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
// at once, since quitting would wait for it forever.
[[noreturn]] void report_stall() {
    std::printf("e2e: stalled: the Gfx thread has been inside the renderer's send_dl for 5 s, after %d tasks and %d "
                "swaps\n",
                tasks.load(), swaps.load());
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
        } else if (seconds_since(last_change) > 5) {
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
    const bool drawn = wait_until(start, [] { return swaps >= options.frames / 2; });
    if (drawn && !options.shots.empty()) {
        take_window_screenshot(window, options.shots + "-a.ppm");
    }
    const bool all = wait_until(start, [] { return swaps >= options.frames; });
    if (all && !options.shots.empty()) {
        take_window_screenshot(window, options.shots + "-b.ppm");
    }
    std::printf("e2e: tasks %d swaps %d audio tasks %d samples %zu within limit %d\n", tasks.load(), swaps.load(),
                audio_tasks.load(), samples.load(), all);
    std::fflush(stdout);
    // Closing the window quits, as a user would.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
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
    if (!register_synthetic_game()) {
        std::fprintf(stderr, "e2e: the synthetic ROM was not accepted\n");
        return 3;
    }
    if (options.refresh != 0) {
        os::GraphicsConfig config = os::get_graphics_config();
        config.rr_option = os::RefreshRate::Manual;
        config.rr_manual_value = options.refresh;
        os::set_graphics_config(config);
    }
    vale::renderer::register_gleam_application();
    // The game's own microcode is recognised by its hashes, registered beside the shipped table.
    const uint32_t ucode_size = PICTURE_UCODE_WORDS * 4;
    Gleam::GBIManager::addSegmentForTesting(
        true, Gleam::GBISegment{ucode_size, XXH3_64bits(picture_ucode_text, ucode_size), {&Gleam::F3D_BRASSEL}});
    Gleam::GBIManager::addSegmentForTesting(
        false, Gleam::GBISegment{ucode_size, XXH3_64bits(picture_ucode_data, ucode_size), {&Gleam::F3D_BRASSEL}});

    const kiln::rsp::callbacks_t rsp{get_rsp_microcode};
    const os::callbacks_t renderer{create_render_context, nullptr};
    const hostos::audio_callbacks_t audio{queue_samples, vale::get_frames_remaining, vale::set_frequency};
    const hostos::input::callbacks_t input{kiln::poll_inputs, kiln::get_n64_input, kiln::set_rumble,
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
        watch();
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
