/*
 * Builds the game's code from a ROM image and a symbol context while the test runs, then calls it
 * by guest address. The build happens once per process and leaves its tables and lookup map in
 * shared state, so each case runs in a child or a death test and starts fresh; environment changes
 * stay there too. A child prints what it saw, and the parent compares the captured output, error
 * text and exit status. In the dispatch tests the build must come first, after which live_call
 * runs an address, live_resolver returns its function, and a forwarder such as sinf_kiln leads
 * into the same lookup.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <kiln/functions.hpp>
#include <kiln/memory.hpp>

#include "child_process.hpp"
#include "game_shaped.hpp"
#include "gamecode/dispatch.hpp"
#include "gamecode/live_build.hpp"

extern "C" void sinf_kiln(uint8_t*, kiln_context*);

namespace {

// A fresh, empty folder made the temporary folder of the process.
std::filesystem::path private_tmpdir() {
    // mkdtemp writes the chosen name over the X characters, so it needs this writable string; the
    // returned pointer refers to it and is copied into the path before the string goes away.
    std::string pattern = (std::filesystem::temp_directory_path() / "bridge-tmp-XXXXXX").string();
    std::filesystem::path folder = mkdtemp(pattern.data());
    // temp_directory_path consults TMPDIR first, so temporary files made through it after this
    // call land in the new folder, where leftovers can be seen.
    setenv("TMPDIR", folder.c_str(), 1);
    return folder;
}

bool is_empty_folder(const std::filesystem::path& folder) {
    return std::filesystem::is_empty(folder);
}

// Serves by its address: the dispatch test registers it and compares live_resolver's result with
// this pointer.
void marker_function(uint8_t*, kiln_context* ctx) {
    ctx->r3 = 0x600D;
}

} // namespace

TEST(LiveBuild, GameShapedContextGivesTheGamesCounts) {
    ChildResult result = run_in_child([] {
        const std::filesystem::path tmp = private_tmpdir();
        const bool ok = game_shaped::build();
        std::printf("ok=%d map=%zu tmp_empty=%d\n", ok, gamecode::live_lookup_map_size(), is_empty_folder(tmp));
        for (const gamecode::SectionTable& table : gamecode::live_section_tables()) {
            size_t filled = 0;
            for (kiln_func_t f : table.functions) {
                // A null slot is an address without translated code, so this counts functions
                // while functions.size() counts words.
                filled += f != nullptr;
            }
            std::printf("table %08X %X %zu %zu\n", table.vram, table.size, table.functions.size(), filled);
        }
        // Comes after the emptiness check, and deletes the folder only if it is empty.
        std::filesystem::remove(tmp);
    });
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.out.find("live_gamecode: 81 libultra addresses without a runtime shim "
                              "(11 implemented here, 70 inert stubs)\n"),
              std::string::npos)
        << result.out;
    // The sum of the filled slots in the tables below: 1 + 488 + 0 + 8 + 2487 = 2984.
    EXPECT_NE(result.out.find("live_gamecode: recompiled 2984 functions from ROM at runtime\n"), std::string::npos);
    // 21 more entries than the 155 of a build without overrides.
    EXPECT_NE(result.out.find("ok=1 map=176 tmp_empty=1\n"), std::string::npos) << result.out;
    // One slot per 4 bytes of each section; ".csegment" has no functions.
    EXPECT_NE(result.out.find("table 80020B90 3C550 61780 0\n"), std::string::npos) << result.out;
    // 0x50 bytes are 80, which makes 20 slots, one of them filled.
    EXPECT_NE(result.out.find("table 80000400 50 20 1\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("table 80200000 15A0 1384 8\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("table 80400000 E2D50 232276 2487\n"), std::string::npos) << result.out;
    // ".code": 654 functions less 73 shimmed, 81 libultra routines without a shim and 12 labels.
    EXPECT_NE(result.out.find("table 80000450 20740 33232 488\n"), std::string::npos) << result.out;
}

// The 155 entries are 73 runtime shims, the 81 libultra addresses without one (11 helpers and 70
// stubs) and the shim for cosf.
TEST(LiveBuild, WithoutOverridesTheMapHoldsShimsHelpersStubsAndTheCosfShim) {
    ChildResult result = run_in_child([] {
        game_shaped::build(false);
        std::printf("map=%zu\n", gamecode::live_lookup_map_size());
    });
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.out.find("map=155\n"), std::string::npos) << result.out;
}

// Each failed build must return false, print its reason to standard error and leave the private
// temporary folder empty.
TEST(LiveBuild, FailuresReportOneLineAndLeaveNoTemporaryFiles) {
    struct Case {
        const char* what;
        size_t rom_size; // 0: no ROM; SIZE_MAX: the whole image
        std::string_view text;
        const char* message;
    };
    const std::string_view text = game_shaped::context_text();
    const Case cases[] = {
        {"no ROM", 0, text, "live_gamecode: no ROM loaded\n"},
        {"truncated ROM", 0x2000, text, "live_gamecode: the loaded ROM is 8192 bytes, shorter than the "},
        {"text that is not a context", SIZE_MAX, "[[section]\n", "live_gamecode: failed to parse symbol context\n"},
    };
    for (const Case& c : cases) {
        ChildResult result = run_in_child([&] {
            const std::filesystem::path tmp = private_tmpdir();
            std::vector<uint8_t> rom = game_shaped::rom();
            // Cuts the image to the case's size: 0 empties it, 0x2000 leaves the 8192 bytes that
            // the message names, and SIZE_MAX keeps it whole because the smaller value wins.
            rom.resize(std::min(rom.size(), c.rom_size));
            const bool ok = gamecode::build_live_gamecode({c.text, std::move(rom), {}});
            std::printf("ok=%d tmp_empty=%d\n", ok, is_empty_folder(tmp));
            std::filesystem::remove(tmp);
        });
        // Compares the whole output, so a failed build may print nothing of its own on standard
        // output.
        EXPECT_EQ(result.out, "ok=0 tmp_empty=1\n") << c.what << "\n" << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << "\n" << result.err;
    }
}

// The section has 0x10 bytes and so 4 slots, 0 to 3. The second function starts at 0x80000410,
// which would be slot 4, the first one past the table.
TEST(LiveBuild, AFunctionOutsideItsSectionFailsTheBuildInsteadOfWritingPastItsTable) {
    ChildResult result = run_in_child([] {
        const std::string text = "[[section]]\nname = \".text\"\nrom = 0x0\nvram = 0x80000400\nsize = 0x10\n\n"
                                 "functions = [\n    { name = \"inside\", vram = 0x80000400, size = 0x8 },\n"
                                 "    { name = \"beyond\", vram = 0x80000410, size = 0x8 },\n]\n";
        // The ROM of 0x100 bytes more than covers the section, so its length cannot be what fails
        // the build.
        std::printf("ok=%d\n", gamecode::build_live_gamecode({text, std::vector<uint8_t>(0x100, 0), {}}));
    });
    EXPECT_EQ(result.out, "ok=0\n") << result.err;
    EXPECT_NE(result.err.find("live_gamecode: function beyond at 0x80000410 lies outside its section\n"),
              std::string::npos)
        << result.err;
}

// The first call runs the builder and its result is kept. The self test and the third call get
// that result back without another build, hence three times 1 and a single count.
TEST(LiveBuild, BuildsOnceForEveryCaller) {
    ChildResult result = run_in_child([] {
        int builds = 0;
        auto counted = [&] {
            builds++;
            return true;
        };
        const bool first = gamecode::run_live_build_once(counted);
        const bool second = live_gamecode_selftest();
        const bool third = gamecode::run_live_build_once(counted);
        std::printf("%d %d %d builds=%d\n", first, second, third, builds);
    });
    EXPECT_EQ(result.out, "1 1 1 builds=1\n");
}

// Walks one build through the kinds of target an address can have: shim, override, helper, stub,
// translated code and the runtime's own map. The calls share one context, so each step first sets
// the registers it depends on.
TEST(Dispatch, AddressesResolveByPrecedence) {
    ChildResult result = run_in_child([] {
        uint8_t* rdram = game_shaped::guest_memory();
        if (!game_shaped::build()) {
            // A status of its own, so a failed build can be told from a failed check.
            std::exit(3);
        }
        kiln_context ctx{};
        // cosf: f12 += pi/2 in single precision, then sinf's code, which returns its argument.
        ctx.f12.u64 = 0;
        // With f12 at 0 the sum is pi/2, 3FC90FDB as a single-precision float. Finding it in f0 as
        // well shows that the sinf code ran on the changed argument.
        live_call(0x80457EA0, rdram, &ctx);
        std::printf("cosf f12=%08X f0=%08X\n", ctx.f12.u32l, ctx.f0.u32l);
        // The override beats the game's own translated init.
        ctx.r3 = 0;
        // The override leaves its own address in r3, which was cleared just before, so 800004A0 in
        // the output proves that it ran.
        live_call(0x800004A0, rdram, &ctx);
        std::printf("init v1=%08llX\n", static_cast<unsigned long long>(ctx.r3));
        // __ll_mod(-7, 2) through its helper.
        ctx.r4 = 0xFFFFFFFF, ctx.r5 = 0xFFFFFFF9, ctx.r6 = 0, ctx.r7 = 2;
        live_call(0x8000EC38, rdram, &ctx);
        std::printf("ll_mod v0=%016llX v1=%016llX\n", static_cast<unsigned long long>(ctx.r2),
                    static_cast<unsigned long long>(ctx.r3));
        // osDpGetCounters: four zero words at a0, v0 untouched.
        for (uint32_t i = 0; i < 6; i++) {
            // Fills six words although four get written: a0 points at the second, so the first and
            // the last must keep EEEEEEEE and would show a write outside the four.
            kiln::guest_u32(rdram, 0x80100000 + 4 * i) = 0xEEEEEEEE;
        }
        ctx.r4 = 0xFFFFFFFF80100004ull;
        ctx.r2 = 0x77;
        live_call(0x8000E1C0, rdram, &ctx);
        std::printf("counters %08X %08X %08X %08X %08X %08X v0=%llX\n", kiln::guest_u32(rdram, 0x80100000),
                    kiln::guest_u32(rdram, 0x80100004), kiln::guest_u32(rdram, 0x80100008),
                    kiln::guest_u32(rdram, 0x8010000C), kiln::guest_u32(rdram, 0x80100010),
                    kiln::guest_u32(rdram, 0x80100014), static_cast<unsigned long long>(ctx.r2));
        // Inert stubs: reported once per address by the resolver only, and v0 = 0.
        live_call(0x8000EA40, rdram, &ctx);
        for (int i = 0; i < 3; i++) {
            // A nonzero value before each call, so that the final 0 must come from the stub.
            ctx.r2 = 5;
            live_resolver(static_cast<int32_t>(0x8000EA40))(rdram, &ctx);
        }
        // Resolved twice and not called: the report belongs to the lookup and must still appear
        // just once.
        live_resolver(static_cast<int32_t>(0x8001F520));
        live_resolver(static_cast<int32_t>(0x8001F520));
        std::printf("inert v0=%llu\n", static_cast<unsigned long long>(ctx.r2));
        // Generated code for a translated function; the runtime's map for what the tables lack.
        std::printf("generated=%d\n", live_resolver(static_cast<int32_t>(0x80003AC0)) != nullptr);
        // This address is the second instruction of init, so its table slot exists but is null.
        // The next one, 0x80801410, lies past the last section, which ends at 0x804E2D50. Both
        // must fall through to the runtime's map.
        kiln::overlays::add_loaded_function(static_cast<int32_t>(0x800004A4), marker_function);
        kiln::overlays::add_loaded_function(static_cast<int32_t>(0x80801410), marker_function);
        std::printf("null slot=%d patch image=%d\n",
                    live_resolver(static_cast<int32_t>(0x800004A4)) == marker_function,
                    live_resolver(static_cast<int32_t>(0x80801410)) == marker_function);
        // A forwarder hands its address to live_call.
        ctx.f12.fl = 0.25f;
        sinf_kiln(rdram, &ctx);
        std::printf("sinf f0=%g\n", ctx.f0.fl);
    });
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const std::string expected_out[] = {
        "cosf f12=3FC90FDB f0=3FC90FDB\n",
        "init v1=800004A0\n",
        "ll_mod v0=FFFFFFFFFFFFFFFF v1=FFFFFFFFFFFFFFFF\n",
        "counters EEEEEEEE 00000000 00000000 00000000 00000000 EEEEEEEE v0=77\n",
        "inert v0=0\n",
        "generated=1\n",
        "null slot=1 patch image=1\n",
        "sinf f0=0.25\n",
    };
    for (const std::string& line : expected_out) {
        EXPECT_NE(result.out.find(line), std::string::npos) << line << "in\n" << result.out;
    }
    EXPECT_EQ(count_occurrences(result.err, "[stub] game called unimplemented libultra routine: __ull_rshift (0x8000EA40)\n"), 1)
        << result.err;
    EXPECT_EQ(count_occurrences(result.err, "[stub] game called unimplemented libultra routine: __osSiDeviceBusy (0x8001F520)\n"), 1)
        << result.err;
    // The total rules out a report for some other address, which the two counts above would miss.
    EXPECT_EQ(count_occurrences(result.err, "[stub]"), 2) << result.err;
}

namespace {

// Set by a child whose game code is still running as the process ends: guest threads are never
// joined, so a game thread woken by a last timer or retrace may call into the translated code
// after the program's own objects are destroyed.
bool call_game_code_at_exit = false;

// Runs as an exit handler in every process of this program, so it does nothing unless a child has
// raised the flag.
void call_game_code_after_everything() {
    if (!call_game_code_at_exit) {
        return;
    }
    kiln_context ctx{};
    ctx.f12.fl = 0.25f;
    sinf_kiln(game_shaped::guest_memory(), &ctx); // a forwarder into the generated sinf
    // Ends the process at once with a status the parent can read: 0 if sinf gave its argument
    // back, 2 if not. A crash in the call shows as a signal instead.
    std::_Exit(ctx.f0.fl == 0.25f ? 0 : 2);
}

// Registered before any object of the program is built, so it runs after all are destroyed.
__attribute__((constructor(101))) void register_call_at_exit() { std::atexit(call_game_code_after_everything); }

} // namespace

TEST(Dispatch, GameCodeRunsWhileTheProcessEnds) {
    ChildResult result = run_in_child([] {
        if (!game_shaped::build()) {
            std::exit(3);
        }
        // Raised only after a good build, so the exit with 3 above passes through the handler and
        // keeps its status.
        call_game_code_at_exit = true;
    });
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 0) << result.err;
}

namespace {

// Set by a child whose game still calls unimplemented routines through registers as the process
// ends (see call_game_code_at_exit): one reported before, one not yet.
bool resolve_stubs_at_exit = false;

void resolve_stubs_after_everything() {
    if (!resolve_stubs_at_exit) {
        return;
    }
    // The first address was reported before the process began to end, the second is new here. The
    // record of reported addresses must therefore still be readable and still accept an entry at
    // this point.
    const bool both = live_resolver(static_cast<int32_t>(0x8000EA40)) == unimplemented_libultra_stub &&
                      live_resolver(static_cast<int32_t>(0x8001F520)) == unimplemented_libultra_stub;
    // _Exit need not flush open streams, so the report is pushed out before it.
    std::fflush(stderr);
    std::_Exit(both ? 0 : 2);
}

// Independent of the other exit handler, whichever runs first, because each returns at once while
// its own flag is false.
__attribute__((constructor(101))) void register_resolve_at_exit() { std::atexit(resolve_stubs_after_everything); }

} // namespace

TEST(Dispatch, InertStubsAreResolvedAndReportedWhileTheProcessEnds) {
    ChildResult result = run_in_child([] {
        if (!game_shaped::build()) {
            std::exit(3);
        }
        live_resolver(static_cast<int32_t>(0x8000EA40));
        resolve_stubs_at_exit = true;
    });
    // Checked apart from the status, because a process killed by a signal has no exit code of its
    // own.
    EXPECT_EQ(result.signal, 0);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(count_occurrences(result.err, "[stub] game called unimplemented libultra routine: __ull_rshift (0x8000EA40)\n"), 1)
        << result.err;
    EXPECT_EQ(count_occurrences(result.err, "[stub] game called unimplemented libultra routine: __osSiDeviceBusy (0x8001F520)\n"), 1)
        << result.err;
}

// Calls three addresses: one inside the routed range, one below it, and one inside it that also
// has an override. Each prints r3, which tells whose code ran.
TEST(Dispatch, HybridRoutingStaysInItsRangeAndYieldsToOverrides) {
    ChildResult result = run_in_child([] {
        setenv("SV_LIVE_HYBRID", HYBRID_LIBRARY, 1);
        // Hexadecimal without a prefix. No upper bound is set, and the report then shows FFFFFFFF
        // as the end. Both variables are set before the build, which does the routing.
        setenv("SV_HYB_LO", "80400000", 1);
        uint8_t* rdram = game_shaped::guest_memory();
        if (!game_shaped::build()) {
            std::exit(3);
        }
        kiln_context ctx{};
        for (uint32_t vram : {0x80400000u, 0x80003AC0u, 0x80498A2Cu}) {
            // Cleared for each call, so the 0 printed for 0x80003AC0 means that its code left r3
            // alone and is no remnant of the routed call.
            ctx.r3 = 0;
            live_call(vram, rdram, &ctx);
            std::printf("%08X -> %llX\n", vram, static_cast<unsigned long long>(ctx.r3));
        }
    });
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.err.find("hybrid: routed 2 functions [80400000..FFFFFFFF) to static code\n"), std::string::npos)
        << result.err;
    EXPECT_NE(result.out.find("80400000 -> 4B1D\n"), std::string::npos) << result.out; // routed
    EXPECT_NE(result.out.find("80003AC0 -> 0\n"), std::string::npos) << result.out;    // below the range
    EXPECT_NE(result.out.find("80498A2C -> 80498A2C\n"), std::string::npos) << result.out; // override wins
}

TEST(Dispatch, AHybridLibraryThatCannotBeOpenedIsReportedAndSkipped) {
    ChildResult result = run_in_child([] {
        setenv("SV_LIVE_HYBRID", "/nonexistent/hybrid.so", 1);
        std::printf("ok=%d\n", game_shaped::build());
    });
    // The build prints lines of its own to standard output first, so only the part from the last
    // "ok=" is compared.
    EXPECT_EQ(result.out.substr(result.out.rfind("ok=")), "ok=1\n");
    EXPECT_NE(result.err.find("hybrid: dlopen failed: "), std::string::npos) << result.err;
}

TEST(DispatchDeathTest, LiveCallAbortsWithoutCode) {
    // This style starts the test program anew for each death check, so no build result carries
    // over from one to the next.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    kiln_context ctx{};
    EXPECT_DEATH(
        {
            game_shaped::build();
            live_call(0x800004A4, game_shaped::guest_memory(), &ctx);
        },
        "live_gamecode: no generated code for vram 0x800004A4\n");
    // A build that returned false is remembered, so live_call aborts without trying another. In
    // the last check nothing has been built, and live_call itself starts the program's own build,
    // which fails for want of a ROM.
    EXPECT_DEATH(
        {
            gamecode::run_live_build_once([] { return false; });
            live_call(0x80000400, game_shaped::guest_memory(), &ctx);
        },
        "live_gamecode: game code unavailable \\(vram 0x80000400\\)\n");
    // The program's own build has no ROM here.
    EXPECT_DEATH(live_call(0x80000400, game_shaped::guest_memory(), &ctx),
                 "live_gamecode: no ROM loaded\n(.|\n)*live_gamecode: game code unavailable \\(vram 0x80000400\\)");
}
