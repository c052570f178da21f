/*
 * Puts a shell script named zenity first on PATH and steers it through small files in its folder.
 * The methods that choose an answer write or remove those files, and the script looks at them anew
 * on each run. In return the script leaves its arguments, a line per call and its signal state
 * there for the query methods to read.
 */
#include "zenity_double.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

// The double itself. Its behaviour is read from files beside it, so that a test can change it
// while programs that inherited PATH keep finding it.
constexpr const char* script = R"script(#!/bin/sh
here=$(dirname "$0")
: > "$here/arguments"
for argument in "$@"; do
    printf '%s\0' "$argument" >> "$here/arguments"
done
echo run >> "$here/calls"
while IFS= read -r line; do
    case "$line" in SigBlk:*|SigIgn:*) echo "$line" ;; esac
done < /proc/self/status > "$here/signals"
if [ -e "$here/hold" ]; then
    echo $$ > "$here/holding"
    trap 'rm -f "$here/holding"; exit 143' TERM
    while :; do sleep 0.05; done
fi
[ -e "$here/errors" ] && cat "$here/errors" >&2
[ -e "$here/signal" ] && kill -"$(cat "$here/signal")" $$
[ -e "$here/endless" ] && exec yes "$(cat "$here/endless")"
[ -e "$here/output" ] && cat "$here/output"
exit $(cat "$here/status")
)script";

// A file that isn't there reads as an empty string, which is how a double that has not run yet
// gives 0 calls and no arguments.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

ZenityDouble::ZenityDouble() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zenity-double-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    write_file(folder_ / "zenity", script);
    chmod((folder_ / "zenity").c_str(), 0755);
    // The script ends by reading the status file, so one has to exist before the first call.
    exit_with(1);
    if (const char* path = std::getenv("PATH")) {
        had_path_ = true;
        old_path_ = path;
    }
    // The old PATH stays behind the folder because the script itself needs cat, sleep and dirname.
    // Without an old PATH no colon is added, since an empty entry means the current folder.
    const std::string path = folder_.string() + (had_path_ ? ":" + old_path_ : "");
    setenv("PATH", path.c_str(), 1);
}

ZenityDouble::~ZenityDouble() {
    if (had_path_) {
        setenv("PATH", old_path_.c_str(), 1);
    } else {
        unsetenv("PATH");
    }
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
}

void ZenityDouble::answer(std::string_view output, int status) {
    // The script tests hold, signal and endless before output, so a leftover from an earlier mode
    // would win over this answer.
    std::filesystem::remove(folder_ / "hold");
    std::filesystem::remove(folder_ / "endless");
    std::filesystem::remove(folder_ / "signal");
    write_file(folder_ / "output", output);
    write_file(folder_ / "status", std::to_string(status));
}

void ZenityDouble::exit_with(int status) {
    std::filesystem::remove(folder_ / "hold");
    std::filesystem::remove(folder_ / "endless");
    std::filesystem::remove(folder_ / "signal");
    std::filesystem::remove(folder_ / "output");
    write_file(folder_ / "status", std::to_string(status));
}

void ZenityDouble::stream(std::string_view line) {
    std::filesystem::remove(folder_ / "hold");
    std::filesystem::remove(folder_ / "signal");
    write_file(folder_ / "endless", line);
}

void ZenityDouble::warn(std::string_view text) {
    if (text.empty()) {
        std::filesystem::remove(folder_ / "errors");
    } else {
        write_file(folder_ / "errors", text);
    }
}

void ZenityDouble::hold() { write_file(folder_ / "hold", ""); }

int ZenityDouble::calls() const {
    const std::string text = read_file(folder_ / "calls");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

std::vector<std::string> ZenityDouble::last_arguments() const {
    const std::string text = read_file(folder_ / "arguments");
    std::vector<std::string> arguments;
    size_t start = 0;
    // Each argument ends with a NUL, so empty ones survive: the bytes a, NUL, NUL give "a" and "".
    for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        arguments.push_back(text.substr(start, end - start));
    }
    return arguments;
}

uint64_t ZenityDouble::last_signal_mask(std::string_view which) const {
    const std::string text = read_file(folder_ / "signals");
    const std::string key = std::string(which) + ":";
    const size_t at = text.find(key);
    if (at == std::string::npos) {
        return ~uint64_t{0};
    }
    // strtoull skips the tab and reads hex digits up to the line break: 0000000000004000 gives bit
    // 14, signal 15.
    return std::strtoull(text.c_str() + at + key.size(), nullptr, 16);
}

bool ZenityDouble::holding() const {
    const std::string pid = read_file(folder_ / "holding");
    // Signal 0 delivers nothing and just tests that the process exists, so a pid file left by a
    // run that was killed outright doesn't count.
    return !pid.empty() && kill(std::atoi(pid.c_str()), 0) == 0;
}

void ZenityDouble::killed_by(int signal) {
    // This comes first because exit_with removes the signal file that is written next.
    exit_with(1);
    write_file(folder_ / "signal", std::to_string(signal));
}
