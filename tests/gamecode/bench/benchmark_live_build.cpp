// Benchmark of the game code bridge (README.md, Benchmarks):
//   1. the whole live build of a game-shaped context of about 240,000 instructions (calls, jump
//      tables, floats), split into parsing, translation and tables;
//   2. the boot, from kiln::start_game to the call of the game's entry point, measured against
//      that build.
//
//   gamecode_benchmark [runs]

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "gamecode/game_tables.hpp"
#include "gamecode/live_build.hpp"
#include "hostos/game_status.hpp"
#include "kiln/game.hpp"
#include "kiln/overlays.hpp"
#include "kiln/start.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Repeats the live build in main and keeps the best times, then measures one boot and reports it
// as a fraction of the best build. The boot runs kiln::start with stub callbacks on the main
// thread while a second thread starts the game. The native entry point stops the clock and asks
// the host layer to quit. The two sides share boot_started and boot_seconds.
std::vector<uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts only the processor time of the calling thread, so waiting and work done on other threads
// are left out. Only the difference between two readings on the same thread is meaningful.
double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Set right before start_game and read in the entry point, so the launcher's initial sleep is not
// part of the result.
Clock::time_point boot_started;
// Stays at -1 if the entry point is never called, which shows up as a negative boot time. It is
// atomic because the entry point need not run on the thread that reads the result.
std::atomic<double> boot_seconds{-1};

void entry_point(uint8_t*, kiln_context*) {
    // The clock is read before anything else, so the cost of quitting is not measured.
    boot_seconds = std::chrono::duration<double>(Clock::now() - boot_started).count();
    hostos::quit();
}

kiln::rsp::MicrocodeFunction no_microcode(const OSTask*) {
    return nullptr;
}

std::unique_ptr<hostos::renderer::RendererContext> no_render_context(uint8_t*, hostos::renderer::WindowHandle, bool);

// A render context that draws nothing.
class NullRenderContext : public hostos::renderer::RendererContext {
public:
    bool valid() override { return true; }
    bool update_config(const hostos::renderer::GraphicsConfig&, const hostos::renderer::GraphicsConfig&) override {
        return false;
    }
    void enable_instant_present() override {}
    void send_dl(const OSTask*) override {}
    void update_screen(uint32_t, const hostos::renderer::ViState&) override {}
    void shutdown() override {}
    uint32_t get_display_framerate() override { return 60; }
    float get_resolution_scale() override { return 1.0f; }
};

std::unique_ptr<hostos::renderer::RendererContext> no_render_context(uint8_t*, hostos::renderer::WindowHandle, bool) {
    return std::make_unique<NullRenderContext>();
}

void no_samples(int16_t*, size_t) {}
size_t no_frames() {
    return 0;
}
void no_frequency(uint32_t) {}
void no_message_box(const char* text) {
    std::fprintf(stderr, "%s\n", text);
}

// The boot of the synthetic game, with a native entry point that stops the clock.
double measure_boot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-boot-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's writable buffer. The
    // folder serves as the configuration path for this run and is removed at the end.
    const std::filesystem::path folder = mkdtemp(pattern.data());
    kiln::register_config_path(folder);
    const std::vector<uint8_t> rom = read_file(SYNTHETIC_ROM);
    kiln::GameEntry entry;
    // Computed from the same file that is selected below, so the digest follows the synthetic ROM
    // when its content changes.
    entry.rom_hash = XXH3_64bits(rom.data(), rom.size());
    entry.internal_name = "SYNTHETIC GAME";
    entry.game_id = u8"svnat.bench";
    entry.save_type = kiln::SaveType::Eep4k;
    entry.is_enabled = true;
    entry.entrypoint_address = get_entrypoint_address();
    entry.entrypoint = entry_point;
    kiln::register_game(entry);
    kiln::overlays::register_overlays({section_table, section_table_size, game_section_count},
                                      {overlay_sections_by_index, overlay_sections_by_index_size});
    // Checked before the launcher thread exists, so exiting here leaves no thread waiting to start
    // a game.
    if (kiln::select_rom(SYNTHETIC_ROM, entry.game_id) != kiln::RomAccepted) {
        std::fprintf(stderr, "the synthetic ROM was not accepted\n");
        std::exit(1);
    }
    // A second thread is needed because kiln::start occupies this one until the host layer quits.
    // The lambda refers to the local entry, which therefore has to live until the join.
    std::thread launcher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the OS layer is up
        boot_started = Clock::now();
        kiln::start_game(entry.game_id);
    });
    kiln::Version version;
    kiln::Version::from_string("1.2.0-dev", version);
    kiln::start(version, {}, {no_microcode}, {no_render_context, nullptr}, {no_samples, no_frames, no_frequency},
                {nullptr, nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}, {nullptr, nullptr}, {no_message_box},
                {nullptr});
    // Must come before the function returns: destroying a joinable std::thread terminates the
    // program.
    launcher.join();
    std::filesystem::remove_all(folder);
    return boot_seconds;
}

} // namespace

int main(int argc, char** argv) {
    // Three runs by default. Zero, a negative number or text that is not a number gives one run,
    // so there is always a build to report.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::vector<uint8_t> text_bytes = read_file(RICH_CONTEXT);
    const std::string text(text_bytes.begin(), text_bytes.end());
    const std::vector<uint8_t> rom = read_file(RICH_ROM);

    // Wall time and the building thread's processor time: on a shared machine the second shows
    // what one core does.
    gamecode::LiveBuildTimings best;
    // Larger than any realistic build time, so the first successful run replaces it.
    double best_total = 1e9;
    double best_cpu = 1e9;
    for (int run = 0; run < runs; run++) {
        gamecode::LiveBuildTimings timings;
        const auto start = Clock::now();
        const double cpu_start = thread_cpu_seconds();
        // The build fills timings through the pointer. One failed build ends the benchmark with
        // status 1, before any boot is tried.
        if (!gamecode::build_live_gamecode({text, rom, {}, &timings})) {
            std::fprintf(stderr, "the build failed\n");
            return 1;
        }
        // The best processor time is kept apart from the best wall time, so the two may come from
        // different runs.
        best_cpu = std::min(best_cpu, thread_cpu_seconds() - cpu_start);
        const double total = std::chrono::duration<double>(Clock::now() - start).count();
        if (total < best_total) {
            best_total = total;
            // The instruction count and the three phases are taken from the run with the best wall
            // time, so they match the total they are printed with.
            best = timings;
        }
    }
    // Measured once and outside the loop, as it registers the game and runs the whole host layer.
    const double boot = measure_boot();
    std::fflush(stdout);
    // The rate is instructions over seconds: 240,000 in 0.2 s is 1,200,000 per second. The targets
    // are only printed; missing one does not change the exit status.
    std::fprintf(stderr, "\nwhole build (best of %d): %.3f s for %zu instructions = %.0f instructions/s (target >= 1000000)\n",
                 runs, best_total, best.instructions, best.instructions / best_total);
    std::fprintf(stderr, "  parse %.3f s, translation %.3f s, tables %.3f s\n", best.parse, best.translation, best.tables);
    std::fprintf(stderr, "  processor time of the build (best of %d): %.3f s = %.0f instructions/s\n", runs, best_cpu,
                 best.instructions / best_cpu);
    // A boot of 0.02 s against a build of 0.24 s prints 0.083, which is under the target.
    std::fprintf(stderr, "boot from start_game to the entry call: %.4f s = %.3f of the build (target < 0.1)\n", boot,
                 boot / best_total);
    return 0;
}
