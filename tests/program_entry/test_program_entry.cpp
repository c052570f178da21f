// The program entry's tables (guest thread names, the RSP microcode lookup, the SDL hints), its
// command line and its version check, which end the start-up before anything is opened.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "sanitizers.hpp"
#include "hostos/output_file.hpp"
#include "rsp/asp_main.hpp"
#include "vale/program.hpp"

// The game unit this test links in place of a game's.
std::vector<kiln::GameEntry> supported_games;
// Both hooks have empty bodies, so they change nothing in the process if the start-up calls them.
void vale::register_patches() {}
void vale::prepare_start(ProgramCallbacks&) {}

namespace {

// Ids 0 and 2 are each shared by several guest threads, so the priority tells them apart: 0 with
// 254 is VIMGR, 0 with 150 is PIMGR. A priority that matches neither falls back to the number, as
// does an id without a name.
TEST(ProgramEntry, GuestThreadsAreNamedByIdAndForIdsZeroAndTwoByPriority) {
    struct Case {
        int32_t id;
        int32_t priority;
        const char* name;
    };
    // Ids 16 and 17 carry the priorities that name id 0's threads and must still come out as
    // numbers. The lowest id is written as a subtraction because 2147483648 does not fit an int.
    const Case cases[] = {
        {0, 254, "[Game] VIMGR"},    {0, 150, "[Game] PIMGR"},   {0, 10, "[Game] 0"},        {0, 255, "[Game] 0"},
        {1, 0, "[Game] IDLE"},       {1, 254, "[Game] IDLE"},    {2, 5, "[Game] SLOWLY"},    {2, 127, "[Game] FAULT"},
        {2, 254, "[Game] 2"},        {2, 150, "[Game] 2"},       {3, 10, "[Game] MAIN"},     {4, 12, "[Game] GRAPH"},
        {5, 13, "[Game] SCHED"},     {6, 1, "[Game] 6"},         {7, 1, "[Game] PADMGR"},    {8, 1, "[Game] 8"},
        {9, 1, "[Game] 9"},          {10, 1, "[Game] AUDIOMGR"}, {11, 1, "[Game] 11"},       {12, 1, "[Game] 12"},
        {13, 1, "[Game] FLASHROM"},  {14, 1, "[Game] 14"},       {15, 1, "[Game] 15"},       {16, 150, "[Game] 16"},
        {17, 254, "[Game] 17"},      {18, 1, "[Game] DMAMGR"},   {19, 1, "[Game] IRQMGR"},   {20, 1, "[Game] 20"},
        {42, 5, "[Game] 42"},        {-1, 254, "[Game] -1"},     {-2147483647 - 1, 0, "[Game] -2147483648"},
    };
    for (const Case& c : cases) {
        // The braces zero the other fields, so the name can depend only on the id and priority set
        // below.
        OSThread_t thread{};
        thread.id = c.id;
        thread.priority = c.priority;
        EXPECT_EQ(vale::get_game_thread_name(&thread), c.name) << c.id << " " << c.priority;
    }
}

// A null result must come with its line on stderr. The empty line expected for type 2 checks that
// the successful lookup stays silent.
TEST(ProgramEntry, OnlyAudioTasksHaveAMicrocode) {
    struct Case {
        uint32_t type;
        kiln::rsp::MicrocodeFunction microcode;
        const char* line;
    };
    const Case cases[] = {
        {2, aspMain, ""},
        {1, nullptr, "Unknown task: 1\n"},
        {0, nullptr, "Unknown task: 0\n"},
        {7, nullptr, "Unknown task: 7\n"},
    };
    for (const Case& c : cases) {
        OSTask task{};
        task.type = c.type;
        // gtest allows one stderr capture at a time, so every pass must end its own with
        // GetCapturedStderr before the next begins.
        testing::internal::CaptureStderr();
        EXPECT_EQ(vale::get_rsp_microcode(&task), c.microcode) << c.type;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
}

TEST(ProgramEntry, SdlHintsAreSetInOrder) {
    const char* const expected[][2] = {
        {"SDL_WINDOWS_DPI_AWARENESS", "permonitorv2"},
        {"SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0"},
        {"SDL_JOYSTICK_HIDAPI_PS4_RUMBLE", "1"},
        {"SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1"},
        {"SDL_MOUSE_FOCUS_CLICKTHROUGH", "1"},
        {"SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1"},
    };
    // This has to be an ASSERT: the loop runs to the program's own count and would read past
    // expected if that were larger.
    ASSERT_EQ(vale::sdl_hints.size(), std::size(expected));
    for (size_t i = 0; i < vale::sdl_hints.size(); i++) {
        EXPECT_STREQ(vale::sdl_hints[i].name, expected[i][0]) << i;
        EXPECT_STREQ(vale::sdl_hints[i].value, expected[i][1]) << i;
    }
}

// The texts cover an empty version, a missing third number, words for numbers, and a bad third
// number before a valid-looking suffix.
TEST(ProgramEntry, AVersionThatDoesNotParseEndsTheStartUpWithItsText) {
    // Removes a value inherited from the shell, so that the outcome depends on the version alone.
    unsetenv("SV_LIVE_SELFTEST");
    for (const char* version : {"", "1.2", "one.two.three", "1.2.x-dev"}) {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_EQ(vale::run_program(version), 1) << version;
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, std::string("Invalid version string: ") + version + "\n");
        EXPECT_EQ(out, "");
    }
    // The program's own version parses.
    EXPECT_STREQ(vale::program_version, "1.2.0-dev");
}

// A file that would grow past the process's file size limit (ulimit -f) is not written, as on a
// full disk, and the program goes on: the writers' failure paths (the stored ROM copy refused with
// its message, settings and saves left as they were) rely on it. The program's start sets this up
// first (here one that ends at once, at its version); it used to leave the limit's signal to end
// the program at the write.
TEST(ProgramEntry, AWritePastTheFileSizeLimitFailsInsteadOfEndingTheProgram) {
    unsetenv("SV_LIVE_SELFTEST");
    // mkdtemp writes the folder's name over the X characters, so it needs a writable string, not a
    // literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "program-entry-XXXXXX").string();
    const std::filesystem::path folder = mkdtemp(pattern.data());
    const std::filesystem::path file = folder / "svnat.us.z64";
    // The limit is set in a child because a lowered hard limit cannot be raised again without
    // privileges and would stay with the tests that follow.
    const ChildResult result = run_in_child([&] {
        vale::run_program("not a version");
        const rlimit limit{4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            // Status 3 means the limit could not be set, 4 below that the write went through, so a
            // failure shows which step went wrong.
            std::_Exit(3);
        }
        // 64 KiB is sixteen times the limit of 4096 bytes, so the write is sure to cross it.
        const std::string bytes(64 * 1024, 'x');
        const std::string reason = hostos::write_whole_file(file, bytes.data(), bytes.size());
        std::printf("%s\n", reason.c_str());
        // std::exit flushes stdout, which is buffered when it is not a terminal; std::_Exit could
        // lose the reason just printed. An empty reason means success, which is the wrong outcome
        // here.
        std::exit(reason.empty() ? 4 : 0);
    });
    // SIGXFSZ ends a process by default when it writes past the limit; no signal here shows that
    // the write returned an error instead.
    EXPECT_EQ(result.signal, 0) << "ended by a signal";
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "File too large\n");
    EXPECT_FALSE(std::filesystem::exists(file));
    // The temporary file must be gone as well, so a failed write leaves nothing behind under
    // either name.
    EXPECT_FALSE(std::filesystem::exists(folder / "svnat.us.z64.temp"));
    std::filesystem::remove_all(folder);
}

TEST(ProgramEntry, AThreadThatCannotBeStartedEndsTheProgramWithALineSayingSo) {
#if defined(SV_TEST_ADDRESS_SANITIZER) || defined(SV_TEST_THREAD_SANITIZER)
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address space limit";
#endif
    unsetenv("SV_LIVE_SELFTEST");
    const ChildResult result = run_in_child([] {
        // Called for what it sets up before it rejects the version: the std::terminate below has
        // to end in the program's own message and status 1.
        vale::run_program("not a version");
        // An address space limit just above what is mapped leaves no room for a new thread's
        // stack, as a small `ulimit -v` (or `ulimit -u` for the thread itself) does mid-run.
        std::ifstream status("/proc/self/status");
        std::string line;
        unsigned long long mapped_kib = 0;
        while (std::getline(status, line)) {
            if (line.rfind("VmSize:", 0) == 0) {
                // Skips the seven characters of "VmSize:"; strtoull then passes over the blanks
                // and stops at the unit, which is kB.
                mapped_kib = std::strtoull(line.c_str() + 7, nullptr, 10);
            }
        }
        // With 100000 KiB mapped the limit is 100512 KiB. The 512 KiB left are far below the usual
        // thread stack of several MiB.
        const rlimit limit{(mapped_kib + 512) * 1024, (mapped_kib + 512) * 1024};
        // Zero means that no VmSize line was found; the limit would then not be related to what is
        // mapped.
        if (mapped_kib == 0 || setrlimit(RLIMIT_AS, &limit) != 0) {
            std::_Exit(3);
        }
        // The program starts its threads where nothing catches (inside other threads, in static
        // initialisers): the exception ends it through std::terminate, as here.
        try {
            std::thread thread([] {});
            // If the thread does start, it must be joined: destroying a joinable thread calls
            // std::terminate and would look like the expected failure.
            thread.join();
        } catch (...) {
            // Called inside the handler, where the exception is still current, so a terminate
            // handler can read its text.
            std::terminate();
        }
        std::_Exit(4);
    });
    // The default terminate handler aborts, which would show here as a signal instead of status 1.
    EXPECT_EQ(result.signal, 0) << "ended by a signal: " << result.err;
    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_NE(result.err.find("Starwatch Native could not start a thread: Resource temporarily unavailable"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("terminate called"), std::string::npos) << result.err;
}

// Help or version wins even after a ROM name, but an unknown option ends the reading first: "-x
// --help" is an error. After "--" a name may begin with a dash, and a lone "-" is a name too.
TEST(ProgramEntry, TheCommandLineHasHelpVersionOneRomOrAnError) {
    using Action = vale::CommandLine::Action;
    struct Case {
        std::vector<std::string> arguments;
        Action action;
        const char* rom;
        const char* error;
    };
    const Case cases[] = {
        {{}, Action::Run, "", ""},
        {{"--help"}, Action::Help, "", ""},
        {{"-h"}, Action::Help, "", ""},
        {{"--version"}, Action::Version, "", ""},
        {{"/roms/game.z64"}, Action::Run, "/roms/game.z64", ""},
        {{"my rom's $(x).z64"}, Action::Run, "my rom's $(x).z64", ""},
        {{"--", "-odd name.z64"}, Action::Run, "-odd name.z64", ""},
        {{"-"}, Action::Run, "-", ""},
        {{"--fullscreen"}, Action::Error, "", "unknown option '--fullscreen'"},
        {{"-x", "--help"}, Action::Error, "", "unknown option '-x'"},
        {{"a.z64", "b.z64"}, Action::Error, "", "one ROM file at most"},
        {{""}, Action::Error, "", "an empty ROM file name"},
        {{"a.z64", "--version"}, Action::Version, "", ""},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& argument : c.arguments) {
            // The brackets keep an empty argument, shown as [], apart from no argument at all.
            joined += "[" + argument + "]";
        }
        SCOPED_TRACE(joined);
        const vale::CommandLine line = vale::parse_command_line(c.arguments);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.rom, c.rom);
        EXPECT_EQ(line.error, c.error);
    }
}

TEST(ProgramEntry, HelpAndVersionPrintAndEndWithZeroAWrongLineWithTwo) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
    };
    // The usage text goes to stdout when it was asked for and to stderr, after the error line,
    // when the command line was wrong.
    const Case cases[] = {
        {{"--help"}, 0, vale::usage_text(), ""},
        {{"--version"}, 0, "Starwatch Native 1.2.0-dev\n", ""},
        {{"--bogus"}, 2, "", "starwatch: unknown option '--bogus'\n" + vale::usage_text()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        std::vector<std::string> words = {"starwatch"};
        words.insert(words.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) {
            // The pointers lead into the strings of words, so words must be complete before this
            // loop and outlive the call.
            argv.push_back(word.data());
        }
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(vale::run_program(vale::program_version, int(argv.size()), argv.data()), c.status);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    }
    // The cases above compare the usage text with itself and would pass if it were empty; these
    // two checks look at its content.
    EXPECT_NE(vale::usage_text().find("--help"), std::string::npos);
    EXPECT_NE(vale::usage_text().find("--version"), std::string::npos);
}

} // namespace
