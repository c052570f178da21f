// The developer tools' three blocking file dialogs (a folder, a file to open, a file to save),
// shown by zenity through the host's dialog runner, and one process-wide flag saying whether such a
// dialog is on screen.
//
// isOpen is true exactly while at least one of the three dialogs runs (the developer window's
// editors may run two at once, each on its own thread: the first to close leaves the count at one);
// the renderer's event filter reads it before it takes the present queue's mutex, so that events
// keep reaching the host meanwhile.
// A cancelled or failed dialog yields an empty string: callers take it as no choice.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Gleam {

// One entry of a dialog's type list: the text shown ("JSON") and the extensions it admits,
// comma-separated and without dots ("json" or "png,dds").
struct FileFilter {
    std::string label;
    std::string extensionList;
};

struct FileDialog {
    // Dialogs running now.
    static std::atomic<uint32_t> openCount;
    static bool isOpen() { return openCount.load(std::memory_order_acquire) > 0; }

    // Nothing to start or stop: zenity runs as a process per dialog. Kept so the application's
    // set-up and end have one place for it.
    static void initialize();
    static void finish();

    static std::string getDirectoryPath();
    static std::string getOpenFilename(const std::vector<FileFilter> &filters);
    static std::string getSaveFilename(const std::vector<FileFilter> &filters);
};

} // namespace Gleam
