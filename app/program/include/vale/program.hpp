// The program entry: the start-up sequence of `main` and the callback records it hands to the
// runtime (window, audio output, input, render context, RSP microcode, thread names, message
// boxes).
//
// Everything here runs the same for every game build of the program; what names the game (its
// record and patch code) comes from the executable's game unit, declared at the end, and its
// section tables from the game code it links. The program proper links the game's unit (app/src/game.cpp); the test build links the
// synthetic game's instead, and never the other way round.
//
// Threads: run_program, create_gfx, create_window and update_gfx run on the process's main
// thread; get_rsp_microcode on the OS layer's SP task thread; get_game_thread_name on the starting
// guest thread's host thread.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "hostos/callbacks.hpp"
#include "kiln/game.hpp"
#include "kiln/rsp.hpp"
#include "sv_version.hpp"

struct SDL_Window;

// The games this program runs (one), built before main; the launcher reads it too.
extern std::vector<kiln::GameEntry> supported_games;
// The program's one SDL window, set by create_window; null until then.
extern SDL_Window* window;

namespace vale {

// The version the program reports to the runtime, to mods and to the user: the build's.
inline constexpr const char* program_version = sv::version_text;

// The command line: nothing (the launcher), "--help" or "-h", "--version", or one ROM file (taken
// as if it were dropped on the launcher's window; "--" before it lets a name start with '-').
struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    std::string rom;   // with Run: the ROM given, or empty
    std::string error; // with Error: what is wrong, one line
};
CommandLine parse_command_line(const std::vector<std::string>& arguments);
// The help text "--help" prints (and a wrong command line after its error).
std::string usage_text();

// The eight records handed to kiln::start, in its parameter order.
struct ProgramCallbacks {
    kiln::rsp::callbacks_t rsp;
    hostos::renderer::callbacks_t renderer;
    hostos::audio_callbacks_t audio;
    hostos::input::callbacks_t input;
    hostos::gfx_callbacks_t gfx;
    hostos::events::callbacks_t events;
    hostos::error_handling::callbacks_t error_handling;
    hostos::threads::callbacks_t threads;
};
ProgramCallbacks program_callbacks();

// The whole start-up of main, with the version text to parse and main's arguments (the program's
// name first; none at all is the same as no arguments): the command line first ("--help" and
// "--version" print and return 0; a wrong one prints its error and the usage on stderr and returns
// 2); then the live-build self test instead of everything else when SV_LIVE_SELFTEST is set (also
// empty); else the version, the audio device, the controller mappings (an optional file: only a
// file that is there but unusable is reported), the game's registration, the application folder
// and the settings, then kiln::start until the program quits. Returns the exit status: 1 for a
// version text that does not parse ("Invalid version string: " and the text on stderr), a failed
// self test or a runtime that could not start (no guest memory).
int run_program(const char* version_text, int argc = 0, char** argv = nullptr);

// A ROM named on the command line: dropped on the window once create_window made it.
void set_rom_to_drop(std::string path);


// SDL hints create_gfx sets, in order, before SDL's video and controllers start.
struct SdlHint {
    const char* name;
    const char* value;
};
extern const std::array<SdlHint, 6> sdl_hints;

// The gfx callbacks. create_gfx: the hints and SDL's video and controller subsystems (a failure
// ends the process with status 1 after one line naming the reason: no display, or the driver's);
// returns null. create_window: the 1600 x 900 resizable window titled "Starwatch Native" with the
// program's icon (a failure ends the process with status 1 after one line with SDL's reason); a
// ROM named on the command line is dropped on it; the handle carries the SDL window (the Vulkan
// surface is made from it) and no layer. update_gfx: SDL's events and the
// window work the renderer queued for the main thread.
void* create_gfx();
hostos::renderer::WindowHandle create_window(void* gfx_data);
void update_gfx(void* gfx_data);

// The microcode of a non-graphics RSP task: the audio microcode for type 2; anything else gives
// null after "Unknown task: %u" on stderr.
kiln::rsp::MicrocodeFunction get_rsp_microcode(const OSTask* task);

// "[Game] " and the guest thread's role, named by its id (and for ids 0 and 2 its priority), or
// the id in decimal when it has no name.
std::string get_game_thread_name(const OSThread_t* thread);

// Preloading the executable: nothing to do on this platform, so it reports that nothing was
// preloaded (false), which is no error.
struct PreloadContext {};
bool preload_executable(PreloadContext& context);
void release_preload(PreloadContext& context);

// The game's section tables with the runtime (kiln::overlays::register_overlays): the tables
// generated from the symbol context of the game code the executable links.
void register_overlays();

// --- Defined by the executable's game unit (and the patch code it links) ---

// The game's patch code with the runtime (kiln::overlays::register_patches).
void register_patches();
// Called last before kiln::start, with the records about to be handed over. The program proper
// leaves them alone; the test build wraps some to watch the run and, standing in for the
// launcher, starts the stored game on the first presented frame.
void prepare_start(ProgramCallbacks& callbacks);

} // namespace vale
