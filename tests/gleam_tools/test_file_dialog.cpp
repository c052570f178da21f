// The developer tools' file dialogs against a stand-in zenity on PATH: the argument vectors each
// dialog builds, the chosen path passed back byte for byte with no shell on the way, anything but
// a choice read as no choice, and the open flag seen from another thread while a dialog runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <condition_variable>
#include <thread>

#include "gleam_file_dialog.hpp"
#include "hostos/zenity.hpp"
#include "zenity_double.hpp"

namespace {

using Gleam::FileDialog;
using Gleam::FileFilter;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

struct Dialog {
    const char *name;
    std::function<std::string()> run;
};

// The extensions are a comma-separated list: "png, dds," has to become "*.png *.dds", with the
// space trimmed and the trailing comma adding no empty pattern.
const std::vector<FileFilter> presetFilters = {{"JSON", "json"}, {"Images", "png, dds,"}};

const Dialog dialogs[] = {
    {"folder", [] { return FileDialog::getDirectoryPath(); }},
    {"open", [] { return FileDialog::getOpenFilename(presetFilters); }},
    {"save", [] { return FileDialog::getSaveFilename(presetFilters); }},
};

TEST(FileDialog, EachDialogRunsZenityWithItsArguments) {
    struct Case {
        const char *name;
        std::function<std::string()> run;
        Strings arguments;
    };
    // An empty filter list adds no --file-filter at all, while a filter with an empty extension
    // string becomes the pattern "*".
    const Case cases[] = {
        {"folder", [] { return FileDialog::getDirectoryPath(); }, {"--file-selection", "--directory"}},
        {"open, no filter", [] { return FileDialog::getOpenFilename({}); }, {"--file-selection"}},
        {"open", [] { return FileDialog::getOpenFilename(presetFilters); },
         {"--file-selection", "--file-filter=JSON | *.json", "--file-filter=Images | *.png *.dds"}},
        {"save, no filter", [] { return FileDialog::getSaveFilename({}); },
         {"--file-selection", "--save", "--confirm-overwrite"}},
        {"save", [] { return FileDialog::getSaveFilename({{"Everything", ""}}); },
         {"--file-selection", "--save", "--confirm-overwrite", "--file-filter=Everything | *"}},
    };
    ZenityDouble zenity;
    // One answer serves all the cases. Its trailing newline is the output's line end, and the
    // result is expected without it.
    zenity.answer("/work/presets/a.json\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(), "/work/presets/a.json");
        EXPECT_EQ(zenity.last_arguments(), c.arguments);
        EXPECT_FALSE(FileDialog::isOpen());
    }
}

TEST(FileDialog, HostileNameReturnsByteExactAndNothingRuns) {
    const std::string hostile = "/tmp/my dumps/it's \"quoted\" $(touch x) `touch y` *.json";
    ZenityDouble zenity;
    const std::filesystem::path cwd = std::filesystem::current_path();
    // The touch commands name relative files, so a shell running them here would leave x or y in
    // the double's folder, where the last two checks look.
    std::filesystem::current_path(zenity.folder());
    zenity.answer(hostile + "\n");
    for (const Dialog &dialog : dialogs) {
        SCOPED_TRACE(dialog.name);
        EXPECT_EQ(dialog.run(), hostile);
    }
    // A label and an extension list with shell syntax reach zenity as one word each.
    EXPECT_EQ(FileDialog::getOpenFilename({{"$(touch x)", "`touch y`"}}), hostile);
    // The extension text has a space but no comma, so it stays a single pattern with "*." in
    // front.
    EXPECT_EQ(zenity.last_arguments(), (Strings{"--file-selection", "--file-filter=$(touch x) | *.`touch y`"}));
    std::filesystem::current_path(cwd);
    EXPECT_FALSE(std::filesystem::exists(zenity.folder() / "x"));
    EXPECT_FALSE(std::filesystem::exists(zenity.folder() / "y"));
}

TEST(FileDialog, AnythingButAChoiceIsEmpty) {
    ZenityDouble zenity;
    for (const int status : {1, 5}) {
        // A path is printed even with status 1 or 5, so an empty result shows that the status
        // decides and not the output.
        zenity.answer("/not/chosen\n", status);
        for (const Dialog &dialog : dialogs) {
            SCOPED_TRACE(std::string(dialog.name) + " status " + std::to_string(status));
            // The capture keeps messages about the failed runs out of the test log. It must be
            // ended by GetCapturedStderr before the next round starts another.
            testing::internal::CaptureStderr();
            EXPECT_EQ(dialog.run(), "");
            testing::internal::GetCapturedStderr();
            EXPECT_FALSE(FileDialog::isOpen());
        }
    }
}

TEST(FileDialog, IsOpenReadsTrueFromAnotherThreadMeanwhile) {
    ZenityDouble zenity;
    zenity.hold();
    EXPECT_FALSE(FileDialog::isOpen());
    // A deferred task would not start until get(), and the loop below would wait for a dialog that
    // never opens.
    auto chosen = std::async(std::launch::async, [] { return FileDialog::getOpenFilename(presetFilters); });
    // Polls for about 30 seconds at most, 3000 rounds of 10 ms, and stops as soon as the dialog is
    // held.
    for (int i = 0; i < 3000 && !zenity.holding(); i++) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(zenity.holding());
    for (int i = 0; i < 5; i++) {
        EXPECT_TRUE(FileDialog::isOpen());
        std::this_thread::sleep_for(10ms);
    }
    hostos::zenity::end_dialogs();
    ASSERT_EQ(chosen.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(chosen.get(), "");
    EXPECT_FALSE(FileDialog::isOpen());
}

TEST(FileDialog, ScriptedBackendSeesTheDialogOpen) {
    bool openMeanwhile = false;
    hostos::zenity::set_backend([&](const Strings &arguments) {
        openMeanwhile = FileDialog::isOpen();
        // Echoes the last argument as the chosen path, which for the folder dialog is
        // "--directory".
        return hostos::zenity::Answer{hostos::zenity::Outcome::Chosen, arguments.back()};
    });
    const std::string chosen = FileDialog::getDirectoryPath();
    hostos::zenity::set_backend({});
    EXPECT_EQ(chosen, "--directory");
    EXPECT_TRUE(openMeanwhile);
    EXPECT_FALSE(FileDialog::isOpen());
}

// Two editors' dialogs at once, each on its own thread: the first to close leaves the other one
// counted, so the flag stays set until the last one ends.
TEST(FileDialog, IsOpenHoldsUntilTheLastOfTwoDialogsEnds) {
    // Guards running and both release flags, which the two backend calls share with the test's
    // thread.
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    bool release_first = false;
    bool release_second = false;
    hostos::zenity::set_backend([&](const Strings &arguments) {
        // The last argument tells the dialogs apart: the folder dialog ends in --directory, the
        // unfiltered save dialog in --confirm-overwrite.
        const bool first = arguments.back() == "--directory";
        std::unique_lock lock(mutex);
        running++;
        changed.notify_all();
        // Waiting gives up the mutex, so the other dialog can enter and raise running to 2.
        changed.wait(lock, [&] { return first ? release_first : release_second; });
        return hostos::zenity::Answer{hostos::zenity::Outcome::Chosen, arguments.back()};
    });
    auto first = std::async(std::launch::async, [] { return FileDialog::getDirectoryPath(); });
    auto second = std::async(std::launch::async, [] { return FileDialog::getSaveFilename({}); });
    // The flag changes under the mutex, so a waiter cannot miss it between its test and its sleep.
    // Both dialogs wait on one condition variable, so notify_one could wake the wrong one.
    auto release = [&](bool &which) {
        std::lock_guard lock(mutex);
        which = true;
        changed.notify_all();
    };
    bool both = false;
    {
        // This lock must end with its block, because release() takes the same non-recursive mutex.
        std::unique_lock lock(mutex);
        both = changed.wait_for(lock, 60s, [&] { return running == 2; });
    }
    EXPECT_TRUE(both) << "both dialogs running";
    EXPECT_TRUE(FileDialog::isOpen());
    release(release_first);
    // get() returns once the first dialog has finished, so the next isOpen() can be true only
    // because of the second.
    EXPECT_EQ(first.get(), "--directory");
    EXPECT_TRUE(FileDialog::isOpen()) << "the second dialog still runs";
    release(release_second);
    EXPECT_EQ(second.get(), "--confirm-overwrite");
    EXPECT_FALSE(FileDialog::isOpen());
    hostos::zenity::set_backend({});
}

} // namespace
