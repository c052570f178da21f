#include "vale/program.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <SDL2/SDL.h>

#include "gamecode/game_tables.hpp"
#include "gamecode/live_build.hpp"
#include "hostos/error_handling.hpp"
#include "kiln/mod_context.hpp"
#include "kiln/overlays.hpp"
#include "kiln/start.hpp"
#include "kiln/version.hpp"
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

} // namespace

const std::array<SdlHint, 6> sdl_hints = {{
    {"SDL_WINDOWS_DPI_AWARENESS", "permonitorv2"},
    {"SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0"},
    {"SDL_JOYSTICK_HIDAPI_PS4_RUMBLE", "1"},
    {"SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1"},
    {"SDL_MOUSE_FOCUS_CLICKTHROUGH", "1"},
    {"SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1"},
}};

void* create_gfx() {
    for (const SdlHint& hint : sdl_hints) {
        SDL_SetHint(hint.name, hint.value);
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) < 0) {
        std::fprintf(stderr, "Failed to initialize SDL2: %s\n", SDL_GetError());
        hostos::error_handling::quick_exit(__FILE__, __LINE__, __func__, 1);
    }
    return nullptr;
}

hostos::renderer::WindowHandle create_window(void*) {
    window = SDL_CreateWindow("Starwatch Native", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, window_width,
                              window_height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_VULKAN);
    if (window == nullptr) {
        std::fprintf(stderr, "Failed to create window: %s\n", SDL_GetError());
        hostos::error_handling::quick_exit(__FILE__, __LINE__, __func__, 1);
    }
    kilnui::set_window(window);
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

} // namespace

int run_program(const char* version_text) {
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

    PreloadContext preload;
    if (!preload_executable(preload)) {
        std::fprintf(stderr, "Failed to preload executable!\n");
    }

    SDL_InitSubSystem(SDL_INIT_AUDIO);
    vale::reset_audio(48000);

    // A file that does not open keeps SDL's reason (the add call would replace it by its own).
    SDL_RWops* mappings = SDL_RWFromFile("gamecontrollerdb.txt", "rb");
    if (mappings == nullptr || SDL_GameControllerAddMappingsFromRW(mappings, 1) < 0) {
        std::fprintf(stderr, "Failed to load controller mappings: %s\n", SDL_GetError());
    }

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
    return 0;
}

} // namespace vale
