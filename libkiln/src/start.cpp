#include "kiln/start.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "hostos/error_handling.hpp"
#include "hostos/game_status.hpp"
#include "hostos/gfx.hpp"
#include "hostos/hostos.hpp"
#include "hostos/threads.hpp"
#include "hostos/time.hpp"
#include "kiln/context.hpp"
#include "kiln/functions.hpp"
#include "kiln/game.hpp"
#include "kiln/heap.hpp"
#include "kiln/memory.hpp"
#include "kiln/mods.hpp"
#include "kiln/overlays.hpp"
#include "kiln/pi.hpp"
#include "kiln/rdram.hpp"
#include "kiln/registers.hpp"
#include "kiln/saves.hpp"

namespace {

// The started game's callback run before every guest thread's entry. Kept from the start on,
// so that threads starting while a quit clears the current game still find it.
std::atomic<kiln_func_t> thread_create_callback = nullptr;

std::mutex started_entry_mutex;
std::optional<kiln::GameEntry> started_entry; // the entry of the started game
std::optional<std::u8string> started_game_id;  // and its id, kept after a quit

constexpr uint32_t entry_copy_rom = 0x1000;
constexpr uint32_t entry_copy_size = 0x100000;
constexpr uint32_t patch_code_address = 0x80801000;
constexpr uint32_t mod_load_address = 0x81000000;
constexpr uint32_t rom_bus_base = 0x10000000;

// One attempt at booting the started game; true when the Game Start Thread is done.
bool boot(uint8_t* rdram, kiln_context* ctx) {
    hostos::GameStatus status = hostos::get_game_status();
    while (status == hostos::GameStatus::None) {
        status = hostos::wait_for_game_status_change(hostos::GameStatus::None);
    }
    if (status != hostos::GameStatus::Running) {
        return true;
    }
    std::optional<std::u8string> game_id = hostos::get_current_game();
    if (!game_id && hostos::has_exited()) {
        return true; // the program quit as the game was started: nothing to boot, nothing to report
    }
    std::optional<kiln::GameEntry> entry = game_id ? kiln::get_game_entry(*game_id) : std::nullopt;
    if (!entry || !kiln::load_stored_rom(*game_id)) {
        // Nothing to copy from: back to the launcher, where the user can pick the ROM again.
        hostos::error_handling::message_box("Error opening stored ROM! Please restart this program.");
        hostos::set_game_status(hostos::GameStatus::None);
        return false;
    }

    kiln::overlays::init_overlays();
    const uint32_t entry_address = static_cast<uint32_t>(entry->entrypoint_address);
    load_overlays(entry_copy_rom, static_cast<int32_t>(entry_address), entry_copy_size);
    kiln::do_rom_read(rdram, entry->entrypoint_address, rom_bus_base + entry_copy_rom, entry_copy_size);
    kiln::overlays::read_patch_data(rdram, patch_code_address);

    kiln::set_float_mode(ctx, false);
    kiln::guest_u32(rdram, 0x80000300) = 1;                                       // TV type
    *reinterpret_cast<uint64_t*>(rdram + kiln::guest_offset(0x80000308)) = 0xB0000000; // ROM base, reset type
    kiln::guest_u32(rdram, 0x80000318) = 0x800000;                                // memory size

    if (entry->init_callback) {
        entry->init_callback(rdram, ctx);
    }

    uint32_t heap_start = mod_load_address;
    if (!entry->mod_game_id.empty()) {
        uint32_t ram_used = 0;
        std::vector<kiln::mods::ModLoadErrorDetails> errors;
        {
            std::lock_guard lock(kiln::mods::mod_context_mutex());
            errors = kiln::mods::mod_registry().load_mods(*entry, rdram, static_cast<int32_t>(mod_load_address),
                                                          ram_used);
        }
        if (!errors.empty()) {
            std::string text = "Error loading mods:\n\n";
            for (const auto& error : errors) {
                text += error.mod_id + ": " + kiln::mods::error_to_string(error.error);
                if (!error.error_param.empty()) {
                    text += " (" + error.error_param + ")";
                }
                text += "\n";
            }
            hostos::error_handling::message_box(text.c_str());
            hostos::set_game_status(hostos::GameStatus::None);
            return false;
        }
        heap_start += ram_used;
    }
    kiln::init_heap(rdram, heap_start);
    kiln::set_save_type(entry->save_type);
    hostos::init_saving(rdram);

    try {
        entry->entrypoint(rdram, ctx);
    } catch (const hostos::thread_terminated&) {
    }
    return true;
}

void game_start_thread(hostos::renderer::WindowHandle window, uint8_t* rdram) {
    std::printf("[Kiln] Starting\n");
    std::fflush(stdout);
    hostos::set_own_thread_name("Game Start Thread");
    hostos::preinit(rdram, window);
    kiln_context ctx{};
    while (!boot(rdram, &ctx)) {
    }
}

} // namespace

namespace kiln {

void start(const Version& version, hostos::renderer::WindowHandle window, const rsp::callbacks_t& rsp,
           const hostos::renderer::callbacks_t& renderer, const hostos::audio_callbacks_t& audio,
           const hostos::input::callbacks_t& input, const hostos::gfx_callbacks_t& gfx,
           const hostos::events::callbacks_t& events, const hostos::error_handling::callbacks_t& error_handling,
           const hostos::threads::callbacks_t& threads) {
    set_project_version(version);
    check_all_stored_roms();
    rsp::set_callbacks(rsp);
    const hostos::rsp::callbacks_t os_rsp{rsp::constants_init, rsp::run_task};
    hostos::set_callbacks(os_rsp, renderer, audio, input, gfx, events, error_handling, threads);
    hostos::threads::set_run_thread_function(run_thread_function);

    void* gfx_data = gfx.create_gfx ? gfx.create_gfx() : nullptr;
    if (window.empty() && gfx.create_window) {
        window = gfx.create_window(gfx_data);
    }

    mods::initialize_mods();
    mods::scan_mods();

    uint8_t* rdram = reserve_guest_memory();
    if (rdram == nullptr) {
        return;
    }

    register_heap_exports();
    mods::register_config_exports();

    std::atomic<bool> game_thread_done{false};
    std::thread game_thread([&game_thread_done, window, rdram] {
        game_start_thread(window, rdram);
        game_thread_done = true;
    });

    while (!hostos::has_exited()) {
        hostos::sleep_milliseconds(1);
        if (gfx.update_gfx) {
            gfx.update_gfx(gfx_data);
        }
    }

    hostos::allow_graphics_shutdown();
    // A quit that came before the renderer was set up (the window closed at once, a signal during
    // the start) finds the Game Start Thread still waiting for the Gfx Thread, whose set-up asks
    // the main thread for the window's work: the main thread serves it until the thread is done.
    while (!game_thread_done) {
        hostos::sleep_milliseconds(1);
        if (gfx.update_gfx) {
            gfx.update_gfx(gfx_data);
        }
    }
    game_thread.join();
    hostos::join_event_threads();
    hostos::join_thread_cleaner_thread();
    hostos::join_saving_thread();
    // Guest threads are never joined: one may still be running (the game's audio or VI thread
    // woken by a last retrace) and reading guest memory. The block stays mapped until the process
    // ends, which follows at once; unmapping it here crashed such a thread.
}

void start_game(std::u8string game_id) {
    std::optional<GameEntry> entry = get_game_entry(game_id);
    thread_create_callback.store(entry ? entry->thread_create_callback : nullptr);
    {
        std::lock_guard lock(started_entry_mutex);
        started_entry = entry;
        started_game_id = game_id;
    }
    hostos::set_current_game(std::move(game_id));
    hostos::set_game_status(hostos::GameStatus::Running);
}

std::u8string current_game_id() {
    std::optional<std::u8string> game = hostos::get_current_game();
    if (!game && hostos::has_exited()) {
        // A quit clears the current game while the started one may still be booting or saving.
        std::lock_guard lock(started_entry_mutex);
        if (started_game_id) {
            return *started_game_id;
        }
    }
    if (!game) {
        hostos::error_handling::fatal_error("The current game id was asked for while no game is running\n");
    }
    return *game;
}

std::string current_mod_game_id() {
    std::lock_guard lock(started_entry_mutex);
    return started_entry ? started_entry->mod_game_id : std::string();
}

} // namespace kiln

void run_thread_function(uint8_t* rdram, uint64_t entry, uint64_t sp, uint64_t arg) {
    kiln_context ctx{};
    ctx.r29 = sp;
    ctx.r4 = arg;
    kiln::set_float_mode(&ctx, false);
    if (kiln_func_t callback = thread_create_callback.load()) {
        callback(rdram, &ctx);
    }
    get_function(static_cast<int32_t>(entry))(rdram, &ctx);
}

extern "C" void osGetMemSize_kiln(uint8_t*, kiln_context* ctx) {
    kiln::set_result_s32(ctx, 0x800000);
}
