// The zenity runner against a double on PATH: the arguments and the answer pass unchanged, the
// exit status decides the outcome, zenity's error output shows only on failure, an answer longer
// than a path fails, and a dialog can be ended from outside.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "hostos/zenity.hpp"
#include "zenity_double.hpp"

namespace {

using hostos::zenity::Answer;
using hostos::zenity::Outcome;
using namespace std::chrono_literals;

// Blanks, quotes, a command substitution in both spellings, a glob and a line break: a shell
// anywhere on the way would change or run some of it.
const std::string hostile = "/tmp/my roms/it's \"quoted\" $(touch pwned) `touch pwned2` *.z64\nsecond line";

// Polls for up to 3000 x 10 ms, about 30 seconds. The predicate is asked once more at the end, so
// it must stay true once it has become true.
template <typename Predicate> bool wait_until(Predicate predicate) {
    for (int i = 0; i < 3000 && !predicate(); i++) {
        std::this_thread::sleep_for(10ms);
    }
    return predicate();
}

TEST(Zenity, FileSelectionPassesExactlyItsArgument) {
    ZenityDouble zenity;
    // The trailing newline is part of what the double prints and must be missing from the path
    // below.
    zenity.answer("/roms/game.z64\n");
    const Answer answer = hostos::zenity::choose_file();
    EXPECT_EQ(answer.outcome, Outcome::Chosen);
    EXPECT_EQ(answer.path, "/roms/game.z64");
    EXPECT_EQ(zenity.calls(), 1);
    EXPECT_EQ(zenity.last_arguments(), std::vector<std::string>{"--file-selection"});
}

// The program ignores some signals (a write to an ended pipe or past the file size limit fails
// instead of ending it) and its threads block others: zenity starts with none of that.
TEST(Zenity, StartsWithTheDefaultSignalActions) {
    ZenityDouble zenity;
    zenity.answer("/roms/game.z64\n");
    // An ignored signal stays ignored across exec, so without a reset zenity would inherit all
    // four.
    const int ignored[] = {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM};
    struct sigaction ignore = {}, saved[std::size(ignored)] = {};
    ignore.sa_handler = SIG_IGN;
    for (size_t i = 0; i < std::size(ignored); i++) {
        sigaction(ignored[i], &ignore, &saved[i]);
    }
    sigset_t blocked, old_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGUSR1);
    // The mask belongs to the calling thread and is inherited by a process it starts. SIGTERM is
    // thus both ignored and blocked, SIGUSR1 only blocked.
    pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);
    const Answer answer = hostos::zenity::choose_file();
    // Mask and actions are restored before any check, so a failed one does not leave them changed
    // for later tests.
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    for (size_t i = 0; i < std::size(ignored); i++) {
        sigaction(ignored[i], &saved[i], nullptr);
    }
    EXPECT_EQ(answer.outcome, Outcome::Chosen);
    // The whole mask must be empty, not just the two signals blocked above.
    EXPECT_EQ(zenity.last_signal_mask("SigBlk"), 0u);
    for (int signal : ignored) {
        // Signal n is bit n - 1 of the mask: SIGINT, number 2, is 0x2. Only the four signals set
        // here are tested, since the test process may itself have been started with others
        // ignored.
        EXPECT_EQ(zenity.last_signal_mask("SigIgn") & (uint64_t{1} << (signal - 1)), 0u) << signal;
    }
}

TEST(Zenity, ArgumentsAndAnswerArriveUnchanged) {
    ZenityDouble zenity;
    const std::filesystem::path cwd = std::filesystem::current_path();
    // The commands in the hostile text name relative files. With the double's folder as working
    // directory, a shell that ran them would leave pwned or pwned2 where the checks below look.
    std::filesystem::current_path(zenity.folder());
    // The text has a line break of its own. Only the one added here may be removed, and reading
    // must not stop at the first.
    zenity.answer(hostile + "\n");
    // The empty last argument must arrive as an argument too. Joining and splitting a command line
    // would lose it.
    const Answer answer = hostos::zenity::run({"--file-selection", "--filename=" + hostile, ""});
    std::filesystem::current_path(cwd);
    EXPECT_EQ(answer.outcome, Outcome::Chosen);
    EXPECT_EQ(answer.path, hostile);
    EXPECT_EQ(zenity.last_arguments(), (std::vector<std::string>{"--file-selection", "--filename=" + hostile, ""}));
    EXPECT_FALSE(std::filesystem::exists(zenity.folder() / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(zenity.folder() / "pwned2"));
}

TEST(Zenity, ExitStatusDecidesTheOutcome) {
    // One run of the double: what it prints and its exit status, then the expected outcome, path
    // and whether a line goes to standard error.
    struct Case {
        const char* output;
        int status;
        Outcome outcome;
        const char* path;
        bool error_line;
    };
    const Case cases[] = {
        {"/a/b\n", 0, Outcome::Chosen, "/a/b", false},
        {"/a/b", 0, Outcome::Chosen, "/a/b", false},         // no newline to remove
        {"/a/b\n\n", 0, Outcome::Chosen, "/a/b\n", false},   // only one removed
        {"", 1, Outcome::Cancelled, "", false},
        {"/a/b\n", 1, Outcome::Cancelled, "", false},        // output of a cancelled dialog is not a choice
        {"", 5, Outcome::Failed, "", true},
        {"/a/b\n", 255, Outcome::Failed, "", true},
    };
    ZenityDouble zenity;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.output) + " status " + std::to_string(c.status));
        zenity.answer(c.output, c.status);
        // Captured anew for each case, so a message from one status cannot satisfy or spoil the
        // check of the next.
        testing::internal::CaptureStderr();
        const Answer answer = hostos::zenity::choose_file();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer.outcome, c.outcome);
        // For every status other than 0 the expected path is empty, even where the double printed
        // one.
        EXPECT_EQ(answer.path, c.path);
        if (c.error_line) {
            EXPECT_EQ(err, "File dialog: zenity ended with status " + std::to_string(c.status) + "\n");
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

// A dialog ended from outside by a signal that asks it to end (a Ctrl+C in the terminal reaches
// the whole process group) was dismissed: no failure, no second box in its place. One that
// crashed failed.
TEST(Zenity, ASignalFromOutsideDismissesTheDialogACrashFailsIt) {
    const struct {
        int signal;
        Outcome outcome;
    } cases[] = {{SIGINT, Outcome::Cancelled}, {SIGTERM, Outcome::Cancelled}, {SIGHUP, Outcome::Cancelled}, {SIGSEGV, Outcome::Failed}};
    ZenityDouble zenity;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        // The double ends by the signal itself, not by an exit status, so the runner has to tell
        // the two kinds of ending apart.
        zenity.killed_by(c.signal);
        testing::internal::CaptureStderr();
        const Answer answer = hostos::zenity::run({"--error", "--text=Failed to open ROM file."});
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer.outcome, c.outcome);
        // Both directions are checked: a dismissed dialog prints nothing, and a crash must print
        // something. The text itself is left open.
        EXPECT_EQ(err.empty(), c.outcome == Outcome::Cancelled) << err;
    }
}

TEST(Zenity, ErrorOutputIsShownOnlyWhenTheDialogFails) {
    const std::string warnings = "(zenity:1): dconf-WARNING **: unable to open file\nGtk-Message: GtkDialog mapped without a transient parent.\n";
    struct Case {
        int status;
        Outcome outcome;
        const char* line; // the runner's line on failure; null: nothing on standard error
    };
    const Case cases[] = {
        {0, Outcome::Chosen, nullptr},
        {1, Outcome::Cancelled, nullptr},
        {5, Outcome::Failed, "File dialog: zenity ended with status 5"},
    };
    ZenityDouble zenity;
    // Set once and in force for every case, so successful and cancelled dialogs have warnings to
    // keep quiet about as well.
    zenity.warn(warnings);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        zenity.answer("/a/b\n", c.status);
        testing::internal::CaptureStderr();
        const Answer answer = hostos::zenity::choose_file();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer.outcome, c.outcome);
        if (c.line == nullptr) {
            EXPECT_EQ(err, "");
            EXPECT_EQ(answer.error, "");
        } else {
            // The parentheses build a std::string first, as two C strings cannot be added. The
            // runner's own line comes first, then zenity's output unchanged.
            EXPECT_EQ(err, c.line + ("\n" + warnings));
            // The error in the answer is the same text without its last newline, so that it can be
            // shown in a box; one is added here for the comparison.
            EXPECT_EQ(answer.error + "\n", c.line + ("\n" + warnings));
        }
    }
}

TEST(Zenity, AnAnswerLongerThanAPathFailsTheDialog) {
    const size_t limit = hostos::zenity::answer_limit();
    // One slash and limit - 2 letters make limit - 1 bytes, and the newline fills the limit
    // exactly. With a limit of 100 that is 99 + 1; the next case has 101 bytes and fails.
    const std::string longest = "/" + std::string(limit - 2, 'a');
    struct Case {
        const char* name;
        std::string output;
        // Selects a double that keeps writing. A runner that read to the end of the output before
        // checking its length would never return.
        bool endless;
        Outcome outcome;
    };
    const Case cases[] = {
        {"the longest path", longest + "\n", false, Outcome::Chosen},
        {"one byte more", longest + "a\n", false, Outcome::Failed},
        {"16 MiB", std::string(16 << 20, 'b'), false, Outcome::Failed},
        {"an endless stream", "/roms/game.z64", true, Outcome::Failed},
    };
    ZenityDouble zenity;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.endless) {
            zenity.stream(c.output);
        } else {
            // The 16 MiB answer is far larger than a pipe's usual buffer, so the double may still
            // be writing when the limit is passed.
            zenity.answer(c.output);
        }
        testing::internal::CaptureStderr();
        const Answer answer = hostos::zenity::choose_file();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer.outcome, c.outcome);
        if (c.outcome == Outcome::Chosen) {
            EXPECT_EQ(answer.path, longest);
            EXPECT_EQ(err, "");
        } else {
            // A too long answer is dropped whole. A shortened path could name a different file.
            EXPECT_EQ(answer.path, "");
            EXPECT_EQ(err, "File dialog: zenity's answer is longer than a path can be (" + std::to_string(limit) + " bytes)\n");
        }
        // Giving up on the output early must still close the dialog's entry, also for the endless
        // stream.
        EXPECT_FALSE(hostos::zenity::is_open());
    }
}

TEST(Zenity, NoZenityOnPathIsMissingWithOneLine) {
    // Copied into a string, because the pointer from getenv may become invalid once setenv changes
    // the variable.
    const std::string old_path = std::getenv("PATH");
    // A writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/no-zenity-XXXXXX";
    const std::string empty = mkdtemp(pattern);
    setenv("PATH", empty.c_str(), 1);
    testing::internal::CaptureStderr();
    const Answer answer = hostos::zenity::choose_file();
    const std::string err = testing::internal::GetCapturedStderr();
    setenv("PATH", old_path.c_str(), 1);
    // Removes only an empty folder, which it still is, as nothing was written to it.
    std::filesystem::remove(empty);
    EXPECT_EQ(answer.outcome, Outcome::Missing);
    EXPECT_EQ(err, "File dialog: zenity is not installed (not found on PATH)\n");
    EXPECT_EQ(answer.error, "File dialog: zenity is not installed (not found on PATH)");
    EXPECT_FALSE(hostos::zenity::is_open());
}

TEST(Zenity, EndingAnOpenDialogCancelsIt) {
    ZenityDouble zenity;
    zenity.hold();
    // choose_file blocks until the dialog ends, so it needs a thread of its own while this one
    // ends the dialog.
    auto answer = std::async(std::launch::async, [] { return hostos::zenity::choose_file(); });
    // Ending dialogs before the double is up could find none to end, and the call would then wait
    // on a dialog that stays open.
    ASSERT_TRUE(wait_until([&] { return zenity.holding(); }));
    EXPECT_TRUE(hostos::zenity::is_open());
    const auto start = std::chrono::steady_clock::now();
    hostos::zenity::end_dialogs();
    ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
    // The long wait above keeps a hang from blocking the test run; this bound is the actual
    // demand, that the dialog ends promptly.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(answer.get().outcome, Outcome::Cancelled);
    // The answer alone would not show that the process is gone, so the double is asked as well.
    EXPECT_FALSE(zenity.holding());
    EXPECT_FALSE(hostos::zenity::is_open());
}

TEST(Zenity, StopCheckEndsTheDialog) {
    ZenityDouble zenity;
    zenity.hold();
    // Atomic, because the dialog's thread polls it. It is declared before the future, whose
    // destructor waits for that thread, so it outlives every poll.
    std::atomic<bool> stop{false};
    auto answer = std::async(std::launch::async, [&] { return hostos::zenity::choose_file([&] { return stop.load(); }); });
    ASSERT_TRUE(wait_until([&] { return zenity.holding(); }));
    stop = true;
    ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(answer.get().outcome, Outcome::Cancelled);
}

TEST(Zenity, TheProcessWideStopCheckEndsEveryDialog) {
    ZenityDouble zenity;
    zenity.hold();
    std::atomic<bool> quitting{false};
    // Applies to dialogs that were given no check of their own, such as the run call below.
    hostos::zenity::set_stop_check([&] { return quitting.load(); });
    auto answer = std::async(std::launch::async, [] { return hostos::zenity::run({"--file-selection", "--save"}); });
    ASSERT_TRUE(wait_until([&] { return zenity.holding(); }));
    quitting = true;
    // The result is kept instead of asserted at once, so that the check is removed first. It
    // refers to a local variable and must not remain installed when a failed assertion leaves the
    // test.
    const bool ended = answer.wait_for(30s) == std::future_status::ready;
    hostos::zenity::set_stop_check({});
    ASSERT_TRUE(ended);
    EXPECT_EQ(answer.get().outcome, Outcome::Cancelled);
    EXPECT_FALSE(zenity.holding());
}

TEST(Zenity, ScriptedBackendAnswersInsteadOfTheProcess) {
    std::vector<std::string> seen;
    bool open_meanwhile = false;
    // The backend takes the place of the process, so no double is set up. It receives the same
    // argument list that zenity would.
    hostos::zenity::set_backend([&](const std::vector<std::string>& arguments) {
        seen = arguments;
        // Asked from inside the backend, because a scripted dialog counts as open just while its
        // call lasts.
        open_meanwhile = hostos::zenity::is_open();
        return Answer{Outcome::Chosen, "/scripted"};
    });
    const Answer answer = hostos::zenity::choose_file();
    // Removed before the locals it captures by reference go out of scope, and so that later
    // dialogs use the process again.
    hostos::zenity::set_backend({});
    EXPECT_EQ(answer.outcome, Outcome::Chosen);
    EXPECT_EQ(answer.path, "/scripted");
    EXPECT_EQ(seen, std::vector<std::string>{"--file-selection"});
    EXPECT_TRUE(open_meanwhile);
    EXPECT_FALSE(hostos::zenity::is_open());
}

} // namespace
