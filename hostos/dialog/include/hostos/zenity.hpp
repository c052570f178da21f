// File dialogs shown by zenity, run as a child process.
//
// zenity is found on PATH and started without a shell, with the arguments as given: each one
// reaches it as one word, unchanged, whatever blanks, quotes or "$(...)" it holds. Its standard
// output is read through a pipe, up to what a path can be (PATH_MAX and a line break: more is no
// path, and the dialog is ended as failed); its error output (GTK's and dconf's warnings) is kept
// apart, its last part only, and shown only when the dialog fails. Its exit status decides the
// answer: 0 -> the path it printed, with one final newline removed; 1 -> cancelled; any other
// status, a signal, an answer too long for a path, or no zenity at all -> failed (or missing),
// after one line on standard error followed by zenity's own error output. A dialog ended from this
// side (end_dialogs, the process-wide stop check or the caller's) counts as cancelled, whatever
// the process did.
//
// run blocks its thread until the dialog is over; it may be called from any thread, and several
// dialogs may be open at once.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace hostos::zenity {

// Missing: zenity is not on PATH (the program cannot show a file dialog at all).
enum class Outcome { Chosen, Cancelled, Failed, Missing };

struct Answer {
    Answer() = default;
    Answer(Outcome outcome, std::string path = {}, std::string error = {})
        : outcome(outcome), path(std::move(path)), error(std::move(error)) {}

    Outcome outcome = Outcome::Failed;
    std::string path;  // only with Chosen
    std::string error; // with Failed and Missing: the reason (one line), then zenity's error output
};

// The most a chosen path's answer may hold: PATH_MAX bytes and the line break after them.
std::size_t answer_limit();

// Asked about every 50 ms while a dialog is open; true ends the dialog.
using StopCheck = std::function<bool()>;

// Runs zenity with these arguments (not including the program name) and waits for its answer.
Answer run(const std::vector<std::string>& arguments, const StopCheck& stop = {});

// An open-file dialog: zenity with exactly "--file-selection".
Answer choose_file(const StopCheck& stop = {});

// A check asked, like each call's own, while any dialog is open (the program's quit); empty: none.
void set_stop_check(StopCheck stop);

// Ends every dialog open now (each run returns Cancelled). Callable from any thread.
void end_dialogs();

// Whether a dialog (or the scripted back-end) is running.
bool is_open();

// Tests: answers every run with this function instead of starting zenity; an empty function
// brings zenity back. The back-end is called with the arguments run was given.
using Backend = std::function<Answer(const std::vector<std::string>& arguments)>;
void set_backend(Backend backend);

} // namespace hostos::zenity
