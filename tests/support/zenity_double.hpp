// A stand-in for zenity, first on PATH while the object lives: it records the arguments of each
// call and answers as the test says (a path with an exit status, cancel, a failure, staying
// open until it is ended, or an endless answer), with warnings on its error output if asked.
// Child processes started meanwhile find it too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class ZenityDouble {
public:
    // Makes the double in a new temporary folder and puts that folder first on PATH.
    ZenityDouble();
    // Restores PATH and removes the folder.
    ~ZenityDouble();
    ZenityDouble(const ZenityDouble&) = delete;
    ZenityDouble& operator=(const ZenityDouble&) = delete;

    // The next calls print these bytes (nothing else) and exit with `status`.
    void answer(std::string_view output, int status = 0);
    // The next calls print nothing and exit with `status` (1: the user cancelled).
    void exit_with(int status);
    // The next calls end by this signal, as when one is sent to them from outside.
    void killed_by(int signal);
    // The next calls stay open until they are ended.
    void hold();
    // The next calls print this line over and over, never ending by themselves.
    void stream(std::string_view line);
    // The next calls (whatever they answer) first print these bytes on their error output, as
    // GTK's warnings; empty: nothing.
    void warn(std::string_view text);

    // How many times the double ran, and the arguments of its last run (program name left out).
    int calls() const;
    std::vector<std::string> last_arguments() const;
    // The signals its last run started with blocked ("SigBlk") or ignored ("SigIgn"), one bit
    // per signal (bit n - 1 for signal n); all bits when it was not recorded.
    uint64_t last_signal_mask(std::string_view which) const;
    // Whether a run that holds is open now (it started and has not been ended).
    bool holding() const;

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    std::string old_path_;
    bool had_path_ = false;
};
