#include "vale/program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <SDL2/SDL.h>

#include "gamecode/game_tables.hpp"
#include "gamecode/live_build.hpp"
#include "hostos/error_handling.hpp"
#include "hostos/game_status.hpp"
#include "hostos/input_file.hpp"
#include "hostos/zenity.hpp"
#include "kiln/mod_context.hpp"
#include "kiln/overlays.hpp"
#include "kiln/start.hpp"
#include "kiln/version.hpp"
#include "lost_display.hpp"
#include "vale/icon.hpp"
#include "kilnui/menus.hpp"
#include "kilnui/graphics_model.hpp"
#include "kilnui/screens.hpp"
#include "rsp/asp_main.hpp"
#include "vale/audio.hpp"
#include "vale/input_devices.hpp"
#include "vale/render_context.hpp"
#include "vale/rom_converter.hpp"
#include "vale/settings_files.hpp"
#ifdef SV_HAS_RENDERER
#include "vale/gleam_renderer_application.hpp"
#endif

SDL_Window* window = nullptr;

namespace vale {

namespace {

constexpr int window_width = 1600;
constexpr int window_height = 900;

// Names of guest threads by id; ids 0 and 2 are named by their priority instead.
struct ThreadName {
    int32_t id;
    const char* name;
};
constexpr ThreadName thread_names[] = {
    {1, "IDLE"},      {3, "MAIN"},      {4, "GRAPH"},   {5, "SCHED"},   {7, "PADMGR"},
    {10, "AUDIOMGR"}, {13, "FLASHROM"}, {18, "DMAMGR"}, {19, "IRQMGR"},
};

constexpr int window_icon_size = 64;

// SDL's controller mappings, one line a controller: the community's whole file is some hundred
// kilobytes.
constexpr const char* controller_mappings_file = "gamecontrollerdb.txt";
constexpr uint64_t max_controller_mappings_size = 16ull * 1024 * 1024;

std::mutex rom_to_drop_mutex;
std::string rom_to_drop;

bool unset(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr || value[0] == '\0';
}

// Why the window cannot be made: no display at all when neither display variable is set and SDL
// was not sent to a driver of the user's choosing, else SDL's own reason.
std::string window_failure_reason() {
    if (unset("DISPLAY") && unset("WAYLAND_DISPLAY") && unset("SDL_VIDEODRIVER")) {
        return "no display (DISPLAY/WAYLAND_DISPLAY unset)";
    }
    return SDL_GetError();
}

// A start-up failure before anything runs: one line, then the end (the mod configuration is
// written by the quick-exit handler).
[[noreturn]] void fail_start(const std::string& reason) {
    std::fprintf(stderr, "Starwatch Native cannot open its window: %s\n", reason.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    std::quick_exit(1);
}

void set_window_icon(SDL_Window* sdl_window) {
    std::vector<uint8_t> pixels = draw_icon(window_icon_size);
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), window_icon_size, window_icon_size, 32,
                                                           window_icon_size * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon != nullptr) {
        SDL_SetWindowIcon(sdl_window, icon);
        SDL_FreeSurface(icon);
    }
}

// The ROM named on the command line, dropped on the window as a person would drop it: the file,
// then the end of the drop.
void drop_rom(SDL_Window* sdl_window) {
    std::string path;
    {
        std::lock_guard lock(rom_to_drop_mutex);
        path = std::move(rom_to_drop);
        rom_to_drop.clear();
    }
    if (path.empty()) {
        return;
    }
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    drop.drop.file = SDL_strdup(path.c_str());
    drop.drop.windowID = SDL_GetWindowID(sdl_window);
    if (SDL_PushEvent(&drop) != 1) {
        SDL_free(drop.drop.file);
        return;
    }
    SDL_Event complete{};
    complete.type = SDL_DROPCOMPLETE;
    complete.drop.windowID = drop.drop.windowID;
    SDL_PushEvent(&complete);
}

} // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool options_done = false;
    for (const std::string& argument : arguments) {
        if (!options_done && argument == "--") {
            options_done = true;
        } else if (!options_done && (argument == "--help" || argument == "-h")) {
            return {CommandLine::Action::Help, {}, {}};
        } else if (!options_done && argument == "--version") {
            return {CommandLine::Action::Version, {}, {}};
        } else if (!options_done && argument.size() > 1 && argument[0] == '-') {
            return {CommandLine::Action::Error, {}, "unknown option '" + argument + "'"};
        } else if (argument.empty()) {
            return {CommandLine::Action::Error, {}, "an empty ROM file name"};
        } else if (!line.rom.empty()) {
            return {CommandLine::Action::Error, {}, "one ROM file at most"};
        } else {
            line.rom = argument;
        }
    }
    return line;
}

std::string usage_text() {
    return "Usage: starwatch [ROM]\n"
           "Starts Starwatch Native on its launcher. A ROM file named here is taken as if it were\n"
           "dropped on the window.\n"
           "\n"
           "  -h, --help     print this help and exit\n"
           "      --version  print the version and exit\n";
}

void set_rom_to_drop(std::string path) {
    std::lock_guard lock(rom_to_drop_mutex);
    rom_to_drop = std::move(path);
}

const std::array<SdlHint, 6> sdl_hints = {{
    {"SDL_WINDOWS_DPI_AWARENESS", "permonitorv2"},
    {"SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0"},
    {"SDL_JOYSTICK_HIDAPI_PS4_RUMBLE", "1"},
    {"SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1"},
    {"SDL_MOUSE_FOCUS_CLICKTHROUGH", "1"},
    {"SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1"},
}};

// A hangup (the terminal the program was started from closed) quits as a termination does: SDL
// turns SIGTERM into the quit a closed window asks for. A hangup the program was started to ignore
// stays ignored.
void forward_hangup(int) {
    kill(getpid(), SIGTERM);
}

void quit_on_hangup() {
    struct sigaction previous {};
    if (sigaction(SIGHUP, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction hangup {};
    hangup.sa_handler = forward_hangup;
    sigemptyset(&hangup.sa_mask);
    sigaction(SIGHUP, &hangup, nullptr);
}

void* create_gfx() {
    for (const SdlHint& hint : sdl_hints) {
        SDL_SetHint(hint.name, hint.value);
    }
    // Without a display SDL would try every driver it knows, some printing their own complaints.
    if (unset("DISPLAY") && unset("WAYLAND_DISPLAY") && unset("SDL_VIDEODRIVER")) {
        fail_start(window_failure_reason());
    }
    report_lost_display_from_start();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) < 0) {
        fail_start(window_failure_reason());
    }
    quit_on_hangup();
    return nullptr;
}

hostos::renderer::WindowHandle create_window(void*) {
    window = SDL_CreateWindow("Starwatch Native", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, window_width,
                              window_height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_VULKAN);
    if (window == nullptr) {
        fail_start(window_failure_reason());
    }
    set_window_icon(window);
    watch_display_connection(window);
    kilnui::set_window(window);
    drop_rom(window);
    // The renderer makes its Vulkan surface from the SDL window; there is no layer to hand over.
    return hostos::renderer::WindowHandle{window, nullptr};
}

void update_gfx(void*) {
    kiln::handle_events();
#ifdef SV_HAS_RENDERER
    vale::renderer::run_renderer_main_thread_tasks();
#endif
}

kiln::rsp::MicrocodeFunction get_rsp_microcode(const OSTask* task) {
    if (task->type == 2) {
        return aspMain;
    }
    std::fprintf(stderr, "Unknown task: %u\n", task->type);
    return nullptr;
}

std::string get_game_thread_name(const OSThread_t* thread) {
    const int32_t id = thread->id;
    const int32_t priority = thread->priority;
    const char* name = nullptr;
    if (id == 0) {
        name = priority == 254 ? "VIMGR" : priority == 150 ? "PIMGR" : nullptr;
    } else if (id == 2) {
        name = priority == 5 ? "SLOWLY" : priority == 127 ? "FAULT" : nullptr;
    } else {
        for (const ThreadName& entry : thread_names) {
            if (entry.id == id) {
                name = entry.name;
            }
        }
    }
    return std::string("[Game] ") + (name != nullptr ? std::string(name) : std::to_string(id));
}

void register_overlays() {
    kiln::overlays::register_overlays({section_table, section_table_size, game_section_count},
                                      {overlay_sections_by_index, overlay_sections_by_index_size});
}

bool preload_executable(PreloadContext&) { return false; }

void release_preload(PreloadContext&) {}

ProgramCallbacks program_callbacks() {
    ProgramCallbacks callbacks{};
    callbacks.rsp = {get_rsp_microcode};
    callbacks.renderer = {vale::renderer::create_render_context, nullptr};
    callbacks.audio = {vale::queue_samples, vale::get_frames_remaining, vale::set_frequency};
    callbacks.input = {kiln::poll_inputs, kiln::get_n64_input, kiln::set_rumble, kiln::get_connected_device_info};
    callbacks.gfx = {create_gfx, create_window, update_gfx};
    callbacks.events = {kiln::update_rumble, kilnui::update_supported_options};
    callbacks.error_handling = {kilnui::message_box};
    callbacks.threads = {get_game_thread_name};
    return callbacks;
}

namespace {

// A start-up failure ends the process with quick_exit, past the mod context's destructor: the
// mod configuration collected so far is written first.
void flush_mod_configuration() {
    if (!kiln::mods::install_mod_context().flush_configuration(std::chrono::seconds(2))) {
        std::fprintf(stderr, "The mod configuration could not be written before the program ended.\n");
    }
}

// Standard input, output or error closed at start (as some launchers leave them) are opened on
// /dev/null. Otherwise the first files and connections the program opens take their places, and
// what it prints goes into them: into its X connection, whose requests it garbles (the program
// then waits for ever for a reply), or into a file it writes.
void open_closed_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

// The mappings file is optional: only one that is there but unusable is reported. It is read
// through the one reader, so that a FIFO or a device of that name is refused at once instead of
// holding up the start (where a signal that broke the wait would be taken for a quit).
void load_controller_mappings() {
    const hostos::FileBytes mappings = hostos::read_whole_file(controller_mappings_file, max_controller_mappings_size);
    if (mappings.missing) {
        return;
    }
    if (mappings.ok() && mappings.bytes.empty()) {
        return; // nothing to add
    }
    if (!mappings.ok()) {
        std::fprintf(stderr, "Controller mappings in \"%s\" not loaded: %s\n", controller_mappings_file,
                     mappings.reason.c_str());
        return;
    }
    SDL_RWops* stream = SDL_RWFromConstMem(mappings.bytes.data(), static_cast<int>(mappings.bytes.size()));
    if (stream == nullptr || SDL_GameControllerAddMappingsFromRW(stream, 1) < 0) {
        std::fprintf(stderr, "Controller mappings in \"%s\" not loaded: %s\n", controller_mappings_file, SDL_GetError());
    }
}

std::terminate_handler default_terminate = nullptr;

// A thread that cannot be started ends the program with one line saying so and status 1, wherever
// it is started: the program's threads are started where nothing catches (inside other threads,
// while the renderer is set up, for the game's threads), and the limit is a person's (`ulimit -u`
// on processes and threads, or `ulimit -v` leaving no room for a new thread's stack). Any other
// exception that escapes ends the program as before.
[[noreturn]] void end_on_unstartable_thread() {
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::system_error& error) {
            if (error.code() == std::errc::resource_unavailable_try_again) {
                std::fprintf(stderr,
                             "Starwatch Native could not start a thread: %s (the limit on processes and threads, or on "
                             "memory, was reached)\n",
                             error.what());
                std::_Exit(1);
            }
        } catch (...) {
        }
    }
    if (default_terminate != nullptr) {
        default_terminate();
    }
    std::abort();
}

} // namespace

int run_program(const char* version_text, int argc, char** argv) {
    open_closed_standard_streams();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc && argv != nullptr; i++) {
        arguments.emplace_back(argv[i]);
    }
    const CommandLine command_line = parse_command_line(arguments);
    switch (command_line.action) {
    case CommandLine::Action::Help:
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::printf("Starwatch Native %s\n", version_text);
        return 0;
    case CommandLine::Action::Error:
        std::fprintf(stderr, "starwatch: %s\n%s", command_line.error.c_str(), usage_text().c_str());
        return 2;
    case CommandLine::Action::Run:
        break;
    }
    // What the program prints is only for whoever reads it: output piped into something that has
    // ended (`starwatch | head`, a pager quit) is dropped instead of ending the program mid-run,
    // with its settings and the game's save unwritten. zenity starts with the default again.
    signal(SIGPIPE, SIG_IGN);
    // A file that would grow past the process's file size limit (ulimit -f) fails its write, as
    // on a full disk, instead of ending the program: the stored ROM copy is refused with its
    // message, settings and saves keep their files as they were.
    signal(SIGXFSZ, SIG_IGN);
    if (const std::terminate_handler previous = std::set_terminate(end_on_unstartable_thread);
        previous != end_on_unstartable_thread) {
        default_terminate = previous;
    }
    if (!command_line.rom.empty()) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(command_line.rom, error);
        set_rom_to_drop(error ? command_line.rom : absolute.string());
    }

    // The live-build self test replaces everything else.
    if (std::getenv("SV_LIVE_SELFTEST") != nullptr) {
        const bool ok = live_gamecode_selftest();
        std::printf("live selftest: %s\n", ok ? "OK" : "FAILED");
        return ok ? 0 : 1;
    }

    kiln::Version version;
    if (!kiln::Version::from_string(version_text, version)) {
        // No message box exists yet: the text reaches standard error only.
        const std::string text = std::string("Invalid version string: ") + version_text;
        hostos::error_handling::message_box(text.c_str());
        return 1;
    }

    std::at_quick_exit(flush_mod_configuration);

    // Nothing is preloaded on this platform; that is no error.
    PreloadContext preload;
    preload_executable(preload);

    SDL_InitSubSystem(SDL_INIT_AUDIO);
    vale::reset_audio(48000);

    load_controller_mappings();

    // Every file dialog (the launcher's and the developer tools') ends when the program quits.
    hostos::zenity::set_stop_check([] { return hostos::has_exited(); });

    for (const kiln::GameEntry& game : supported_games) {
        kiln::register_game(game);
    }
    vale::register_rom_conversion();
    register_overlays();
    register_patches();

    kiln::register_config_path(vale::get_app_folder_path());
    vale::load_config();

    kilnui::register_menu_services();
    // The program opens on the launcher, for the first supported game.
    kilnui::install_menu_screens(supported_games.front().game_id);
    vale::renderer::set_render_hooks_installer(kilnui::set_render_hooks);
#ifdef SV_HAS_RENDERER
    // Render contexts made from here on own the renderer.
    vale::renderer::register_gleam_application();
#endif

    ProgramCallbacks callbacks = program_callbacks();
    prepare_start(callbacks);
    kiln::start(version, {}, callbacks.rsp, callbacks.renderer, callbacks.audio, callbacks.input, callbacks.gfx,
                callbacks.events, callbacks.error_handling, callbacks.threads);
    // The runtime returns only after a quit, or at once, having said why, when it cannot reserve
    // the guest memory: the program did not run.
    if (!hostos::has_exited()) {
        return 1;
    }
    // A lost display ended the run as a quit does; the status tells it from a quit of the person's.
    return display_lost() ? 1 : 0;
}

} // namespace vale
