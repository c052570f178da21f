// The whole start: kiln::start with fake gfx, renderer, audio, input and microcode callbacks
// boots the stored synthetic game, which runs its threads and writes what it saw to its save.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "child_process.hpp"
#include "fake_render_context.hpp"
#include "fixture_layout.hpp"
#include "gamecode/game_tables.hpp"
#include "gamecode/patches.hpp"
#include "hostos/game_status.hpp"
#include "kiln/game.hpp"
#include "kiln/memory.hpp"
#include "kiln/overlays.hpp"
#include "kiln/start.hpp"
#include "picture.h"
#include "synthetic_game_entry.hpp"

namespace {

using synthetic_game::game_id;

std::atomic<int> audio_tasks{0};
std::atomic<size_t> samples_queued{0};
std::atomic<uint32_t> audio_rate{0};
std::atomic<int> message_boxes{0};
std::atomic<int> announced_lists{0};
// Frames whose task runs the picture's microcode and whose list calls the picture.
std::atomic<int> picture_frames{0};
// The first model-view word of the first picture frame, and whether a later one differed.
std::atomic<uint32_t> first_turn{0};
std::atomic<bool> turned{false};
// The buttons controller 0 holds, and the frame rate the last announced list named.
std::atomic<uint16_t> held_buttons{0x8000};
std::atomic<uint32_t> announced_rate{0};
// The game's VI has shown each of the two picture framebuffers (0x700000 and 0x725800, one line in).
std::atomic<bool> shown_first{false};
std::atomic<bool> shown_second{false};

// Counts the display lists that begin with the renderer's extended-command announcement.
class ListReader : public FakeRenderContext {
public:
    explicit ListReader(uint8_t* rdram) : rdram_(rdram) {}
    void send_dl(const OSTask* task) override {
        FakeRenderContext::send_dl(task);
        const uint32_t list = 0x80000000u | (task->data_ptr & 0x3FFFFFF);
        if (kiln::guest_u32(rdram_, list) == 0x00474C6D && kiln::guest_u32(rdram_, list + 4) == 0x10000064) {
            const uint32_t ucode = 0x80000000u | (task->ucode & 0x3FFFFFF);
            if (kiln::guest_u32(rdram_, ucode) == picture_ucode_text[0] && kiln::guest_u32(rdram_, list + 16) == 0x06000000) {
                // The fraction halves of the model view's first two elements: they change as it turns.
                const uint32_t turn = kiln::guest_u32(rdram_, kiln::guest_u32(rdram_, list + 20) + PICTURE_MODELVIEW + 32);
                if (picture_frames++ == 0) {
                    first_turn = turn;
                } else if (turn != first_turn) {
                    turned = true;
                }
            }
            announced_rate = kiln::guest_u32(rdram_, list + 12);
            // Counted last: the test reads the picture's counts once two lists were announced.
            announced_lists++;
        }
    }

    void update_screen(uint32_t vi_origin, const hostos::renderer::ViState& vi) override {
        FakeRenderContext::update_screen(vi_origin, vi);
        if (vi_origin == 0x00700280) {
            shown_first = true;
        } else if (vi_origin == 0x00725A80) {
            shown_second = true;
        }
    }

private:
    uint8_t* rdram_;
};

int fake_audio_microcode(uint8_t*, uint32_t) {
    audio_tasks++;
    return kiln::rsp::exit_reason_done;
}

kiln::rsp::MicrocodeFunction get_rsp_microcode(const OSTask* task) {
    return task->type == 2 ? fake_audio_microcode : nullptr;
}

// The game's memory, for the checks made while it runs.
std::atomic<uint8_t*> guest_memory{nullptr};

std::unique_ptr<hostos::renderer::RendererContext> create_render_context(uint8_t* rdram, hostos::renderer::WindowHandle,
                                                                         bool) {
    guest_memory = rdram;
    return std::make_unique<ListReader>(rdram);
}

// What the game had done by each retrace. Its audio thread hands the audio interface a buffer of
// this many samples at every retrace (and the boot one of 512 before), and while it does no other
// guest thread runs, so the counts read there belong together: the retrace messages the main loop
// received and the ones it judged not yet due (the patched loop's own counters), the frames it
// drew (the stage's picture counter) and the messages still waiting in its queue. Every message
// the VI posted before that retrace has reached the queue by then: posted messages are delivered
// in order, none dropped.
constexpr size_t retrace_buffer_samples = 1072;
constexpr uint32_t main_queue = 0x8005D7A0; // the main loop's queue (game.c)
struct RetraceRecord {
    uint32_t received;
    uint32_t not_due;
    uint32_t drawn;
    int32_t waiting;
};
std::mutex records_mutex;
std::vector<RetraceRecord> retrace_records;
// The picture counter's address, set once the test records.
std::atomic<uint32_t> drawn_counter{0};

void queue_samples(int16_t*, size_t count) {
    samples_queued += count;
    uint8_t* rdram = guest_memory;
    const uint32_t drawn = drawn_counter;
    if (count != retrace_buffer_samples || rdram == nullptr || drawn == 0) {
        return;
    }
    const RetraceRecord record{kiln::guest_u32(rdram, gamecode::patches::retrace_trace_counter),
                               kiln::guest_u32(rdram, gamecode::patches::skip_trace_counter),
                               kiln::guest_u32(rdram, drawn),
                               static_cast<int32_t>(kiln::guest_u32(rdram, main_queue + 8))};
    std::lock_guard lock(records_mutex);
    retrace_records.push_back(record);
}
size_t get_frames_remaining() {
    return 0;
}
void set_frequency(uint32_t rate) {
    audio_rate = rate;
}

void poll_input() {}
bool get_input(int controller, uint16_t* buttons, float* x, float* y) {
    if (controller != 0) {
        return false;
    }
    *buttons = held_buttons;
    *x = 0;
    *y = 0;
    return true;
}
void set_rumble(int, bool) {}
std::pair<uint32_t, uint32_t> get_connected_device_info(int controller) {
    return controller == 0 ? std::pair<uint32_t, uint32_t>{1, 1} : std::pair<uint32_t, uint32_t>{0, 0};
}

void message_box(const char* text) {
    message_boxes++;
    std::printf("[message box] %s\n", text);
}

std::string thread_name(const OSThread_t*) {
    return "[Game]";
}

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t big_endian_word(const std::vector<uint8_t>& bytes, size_t index) {
    return uint32_t{bytes[4 * index]} << 24 | uint32_t{bytes[4 * index + 1]} << 16 |
           uint32_t{bytes[4 * index + 2]} << 8 | bytes[4 * index + 3];
}

// Registers the synthetic game and its code sections, as the shell does before kiln::start.
void register_synthetic_game(const std::filesystem::path& folder) {
    kiln::register_config_path(folder);
    kiln::register_game(synthetic_game::entry());
    kiln::overlays::register_overlays({section_table, section_table_size, game_section_count},
                                      {overlay_sections_by_index, overlay_sections_by_index_size});
    gamecode::patches::register_patches();
}

void run_program(const std::function<void()>& launcher) {
    const kiln::rsp::callbacks_t rsp{get_rsp_microcode};
    const hostos::renderer::callbacks_t renderer{create_render_context, nullptr};
    const hostos::audio_callbacks_t audio{queue_samples, get_frames_remaining, set_frequency};
    const hostos::input::callbacks_t input{poll_input, get_input, set_rumble, get_connected_device_info};
    const hostos::gfx_callbacks_t gfx{nullptr, nullptr, nullptr};
    const hostos::events::callbacks_t events{nullptr, nullptr};
    const hostos::error_handling::callbacks_t errors{message_box};
    const hostos::threads::callbacks_t threads{thread_name};
    kiln::Version version;
    kiln::Version::from_string("1.2.0-dev", version);
    std::thread launcher_thread(launcher);
    kiln::start(version, {}, rsp, renderer, audio, input, gfx, events, errors, threads);
    launcher_thread.join();
}

// Waits until a condition holds, for at most the given time.
bool wait_for(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "boot-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace

TEST(Boot, TheStoredSyntheticGameBootsRunsAndSaves) {
    TempFolder folder;
    const auto stacks = synthetic_layout::stacks(synthetic_layout::symbols());
    ASSERT_FALSE(stacks.empty());
    const std::filesystem::path save = folder.path() / "saves" / "svnat.synthetic.bin";
    ChildResult result = run_in_child([&] {
        register_synthetic_game(folder.path());
        if (kiln::select_rom(SYNTHETIC_ROM, game_id) != kiln::RomAccepted) {
            std::exit(3);
        }
        run_program([&] {
            // The stored copy has gone: the boot says so and the launcher is shown again.
            std::filesystem::remove(folder.path() / "svnat.synthetic.z64");
            kiln::start_game(game_id);
            wait_for([] { return message_boxes > 0 && hostos::get_game_status() == hostos::GameStatus::None; });
            std::printf("after a missing copy: status %u loaded %d\n", static_cast<unsigned>(hostos::get_game_status()),
                        kiln::is_rom_loaded());
            // Picked again, it boots.
            kiln::select_rom(SYNTHETIC_ROM, game_id);
            kiln::start_game(game_id);
            const bool saved = wait_for([&] {
                std::vector<uint8_t> bytes = read_file(save);
                return bytes.size() >= 4 && big_endian_word(bytes, 0) == 0x53594E31;
            });
            // The boot's own buffer of 512 samples, then the audio thread's buffers of 1072 at each
            // retrace once the main loop runs.
            const size_t samples = samples_queued.load();
            std::printf("saved %d audio tasks %d samples %zu%s rate %u\n", saved, audio_tasks.load() >= 1,
                        samples < 512 ? samples : size_t{512}, (samples - 512) % 1072 == 0 ? "" : " and a part",
                        audio_rate.load());
            // Then the main thread runs the native main loop, whose frames reach the renderer.
            const bool frames = wait_for([] { return announced_lists >= 2; });
            std::fflush(stdout);
            std::printf("main loop frames %d\n", frames);
            std::printf("picture frames %d turned %d\n", picture_frames.load() >= 2, turned.load());
            // The game's VI thread shows both framebuffers; its audio thread runs a task at every retrace.
            const bool shown = wait_for([] { return shown_first && shown_second && audio_tasks >= 4; });
            std::printf("shown %d audio every retrace %d\n", shown, audio_tasks.load() >= 4);
            // No thread ran below its stack: the guard under each one holds the entry point's pattern.
            for (const auto& [name, stack] : stacks) {
                int broken = 0;
                for (uint32_t address = stack.start; address < stack.start + synthetic_layout::guard_size; address += 4) {
                    broken += kiln::guest_u32(guest_memory, address) != synthetic_layout::guard_word;
                }
                if (broken != 0) {
                    std::printf("the guard under %s has %d words changed\n", name.c_str(), broken);
                }
            }
            std::printf("stack guards checked %zu\n", stacks.size());
            std::printf("version %s mod game id '%s'\n", kiln::get_project_version().to_string().c_str(),
                        kiln::current_mod_game_id().c_str());
            for (const std::string& line : FakeRenderContext::log) {
                std::printf("render: %s\n", line.c_str());
            }
            hostos::quit();
        });
        std::printf("start returned\n");
        // The native main loop still runs on its guest thread, woken by every retrace: leave
        // without destroying static objects under it.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);
    });
    ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("[message box] Error opening stored ROM! Please restart this program.\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("after a missing copy: status 0 loaded 0\n"), std::string::npos) << result.out;
    EXPECT_EQ(count_occurrences(result.out, "[message box]"), 1) << result.out;
    EXPECT_NE(result.out.find("saved 1 audio tasks 1 samples 512 rate 32000\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("render: send_dl "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("main loop frames 1\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("picture frames 1 turned 1\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("shown 1 audio every retrace 1\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("stack guards checked " + std::to_string(stacks.size()) + "\n"), std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("the guard under "), std::string::npos) << result.out;
    // The two picture framebuffers at 0x700000 and 0x725800, one line (640 bytes) in.
    EXPECT_NE(result.out.find("render: update_screen 00700280\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("render: update_screen 00725A80\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("[trace] retrace#1 stage="), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("[trace] render start\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("version 1.2.0-dev mod game id ''\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("start returned\n"), std::string::npos) << result.out;
    // The runtime's own threads ("Game Start Thread" among them) are named without a warning.
    EXPECT_EQ(count_occurrences(result.out, "will be truncated"), 0) << result.out;
    EXPECT_EQ(count_occurrences(result.out, "live_gamecode: recompiled "), 1) << result.out;
    EXPECT_EQ(count_occurrences(result.err, "[stub] game called unimplemented libultra routine: __ull_rshift (0x8000EA40)\n"), 1)
        << result.err;

    const std::vector<uint8_t> bytes = read_file(save);
    ASSERT_GE(bytes.size(), 128u);
    struct Word {
        const char* what;
        size_t index;
        uint32_t expected;
    };
    const Word words[] = {
        {"TV type", 1, 1},
        {"ROM base", 2, 0xB0000000},
        {"reset type", 3, 0},
        {"memory size", 4, 0x800000},
        {"__ll_mod(-7, 2) high", 5, 0xFFFFFFFF},
        {"__ll_mod(-7, 2) low", 6, 0xFFFFFFFF},
        {"__ull_rshift", 7, 0},
        {"send to a full queue", 8, 0xFFFFFFFF},
        {"jammed message first", 9, 8},
        {"timer message", 10, 0x77},
        {"buttons", 11, 0x8000},
        {"graphics task: SP first", 12, 0x51},
        {"graphics task: DP second", 13, 0x52},
        {"audio task", 14, 0x51},
        {"stubbed routine leaves v0", 16, 0x5AFE},
        {"osDpGetCounters", 17, 0},
    };
    for (const Word& word : words) {
        EXPECT_EQ(big_endian_word(bytes, word.index), word.expected) << word.what;
    }
    // ".game" was loaded by init's DMA: its first word is initGameData's first instruction.
    EXPECT_NE(big_endian_word(bytes, 15), 0u);
    // The worker (priority 12) runs as soon as a message reaches it, before the sender goes on.
    const std::vector<uint8_t> expected_order = {0x01, 0x02, 0x21, 0x31, 0x03, 0x22, 0x32, 0x04, 0x11, 0x12};
    ASSERT_EQ(big_endian_word(bytes, 18), expected_order.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 76, bytes.begin() + 76 + expected_order.size()), expected_order);
}

// The main loop's frames against the retraces, counted in what the game did rather than in time:
// over at least 180 retraces, between two retraces at which the main loop had taken every message
// the VI had posted, it received one retrace message per frame interval (3 retraces with L held at
// boot, 20 Hz; otherwise every retrace, 60 Hz), drew frames, never more than it received retrace
// messages, and judged none of those messages not yet due. A message without a frame is one held
// back while two frames were still on their way through the renderer (the main loop's own tests
// check that rule message by message): what a loaded machine shows, a larger gap between frames,
// never a smaller one, and as many of them as the machine is late (over a third of the messages
// on a heavily loaded machine), so their number decides nothing here.
TEST(Boot, TheMainLoopDrawsAtTheGamesRate) {
    const struct {
        uint16_t buttons;
        uint32_t interval;
        const char* expected;
    } cases[] = {{0x8020, 3, "messages every 3 retraces, frames at them, rate 20\n"},
                 {0x8000, 1, "messages every 1 retraces, frames at them, rate "}};
    const uint32_t drawn = synthetic_layout::symbols().at("picture_frame").start;
    for (const auto& c : cases) {
        TempFolder folder;
        ChildResult result = run_in_child([&] {
            held_buttons = c.buttons;
            drawn_counter = drawn;
            register_synthetic_game(folder.path());
            kiln::select_rom(SYNTHETIC_ROM, game_id);
            run_program([&] {
                kiln::start_game(game_id);
                wait_for([] { return announced_lists >= 4; });
                size_t first = 0;
                {
                    std::lock_guard lock(records_mutex);
                    first = retrace_records.size();
                }
                // Two retraces at which the queue was empty, at least 180 apart. The wait is for a
                // count of retraces, as long as a loaded machine takes to make them.
                std::vector<RetraceRecord> records;
                size_t from = 0;
                size_t to = 0;
                const bool counted = wait_for([&] {
                    std::lock_guard lock(records_mutex);
                    records.assign(retrace_records.begin() + static_cast<std::ptrdiff_t>(first), retrace_records.end());
                    from = records.size();
                    to = records.size();
                    for (size_t i = 0; i < records.size(); i++) {
                        if (records[i].waiting != 0) {
                            continue;
                        }
                        if (from == records.size()) {
                            from = i;
                        } else if (i >= from + 180) {
                            to = i;
                            return true;
                        }
                    }
                    return false;
                }, std::chrono::seconds(60));
                if (!counted) {
                    std::printf("%zu retraces recorded\n", records.size());
                    hostos::quit();
                    return;
                }
                const RetraceRecord& a = records[from];
                const RetraceRecord& b = records[to];
                const uint32_t retraces = static_cast<uint32_t>(to - from);
                const uint32_t received = b.received - a.received;
                const uint32_t frames = b.drawn - a.drawn;
                // Frames beyond the messages received since the first record: that record may fall
                // between a message's count and its frame, so one frame may seem to lack its
                // message, never more.
                int64_t extra = 0;
                for (size_t i = from; i <= to; i++) {
                    extra = std::max(extra, (int64_t{records[i].drawn} - a.drawn) - (int64_t{records[i].received} - a.received));
                }
                // Each end may miss the message the loop has taken but not yet counted, and the
                // VI's countdown puts the window's ends anywhere within an interval.
                const bool spaced = received * c.interval + 2 * c.interval >= retraces &&
                                    received * c.interval <= retraces + 2 * c.interval;
                const bool drawing = frames > 0 && extra <= 1 && b.not_due == a.not_due;
                std::printf("%u messages in %u retraces, %u frames (%lld beyond the messages), %u not due\n", received,
                            retraces, frames, static_cast<long long>(extra), b.not_due - a.not_due);
                std::printf("messages every %s retraces, frames %s, rate %u\n",
                            spaced ? std::to_string(c.interval).c_str() : "?", drawing ? "at them" : "not at them",
                            announced_rate.load());
                hostos::quit();
            });
            std::fflush(stdout);
            std::_Exit(0);
        });
        ASSERT_EQ(result.exit_status, 0) << "signal " << result.signal << "\n" << result.out << result.err;
        EXPECT_NE(result.out.find(c.expected), std::string::npos) << result.out;
    }
}

TEST(Boot, QuitBeforeAStartLoadsNoRom) {
    TempFolder folder;
    ChildResult result = run_in_child([&] {
        register_synthetic_game(folder.path());
        kiln::select_rom(SYNTHETIC_ROM, game_id);
        run_program([] { hostos::quit(); });
        std::printf("status %u loaded %d started %d\n", static_cast<unsigned>(hostos::get_game_status()),
                    kiln::is_rom_loaded(), hostos::is_game_started());
    });
    ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("[Kiln] Starting\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("status 2 loaded 0 started 1\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("live_gamecode"), std::string::npos) << result.out;
}
