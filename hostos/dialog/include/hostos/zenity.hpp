// File dialogs shown by zenity, run as a child process.
//
// zenity is found on PATH and started without a shell, with the arguments as given: each one
// reaches it as one word, unchanged, whatever blanks, quotes or "$(...)" it holds. Its standard
// output is read through a pipe; its exit status decides the answer: 0 -> the path it printed,
// with one final newline removed; 1 -> cancelled; any other status, a signal, or no zenity at all
// -> failed, after one line on standard error. A dialog ended from this side (end_dialogs or the
// caller's stop check) counts as cancelled, whatever the process did.
//
// run blocks its thread until the dialog is over; it may be called from any thread, and several
// dialogs may be open at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace hostos::zenity {

enum class Outcome { Chosen, Cancelled, Failed };

struct Answer {
    Outcome outcome = Outcome::Failed;
    std::string path; // only with Chosen
};

// Asked about every 50 ms while a dialog is open; true ends the dialog.
using StopCheck = std::function<bool()>;

// Runs zenity with these arguments (not including the program name) and waits for its answer.
Answer run(const std::vector<std::string>& arguments, const StopCheck& stop = {});

// An open-file dialog: zenity with exactly "--file-selection".
Answer choose_file(const StopCheck& stop = {});

// Ends every dialog open now (each run returns Cancelled). Callable from any thread.
void end_dialogs();

// Whether a dialog (or the scripted back-end) is running.
bool is_open();

// Tests: answers every run with this function instead of starting zenity; an empty function
// brings zenity back. The back-end is called with the arguments run was given.
using Backend = std::function<Answer(const std::vector<std::string>& arguments)>;
void set_backend(Backend backend);

} // namespace hostos::zenity
