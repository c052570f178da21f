// The display-list debugger driven as a developer would, inside the test build (E2E_DEBUGGER=1):
// F1, F4 and clicks as X events through xdotool, the preset editors shown in windows of the
// overlay by a host of the test build's own (no window of the renderer shows them), buttons that
// are no real input's business (editor buttons, the debugger's colour mode) pressed through
// ImGui's own item activation, and the file dialogs answered by the zenity on PATH. Each
// observation is one "e2e: debugger ..." line on standard output, which the test reads.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct SDL_Window;

namespace Gleam {
struct Application;
}

struct DebuggerRun {
    SDL_Window* window = nullptr;
    Gleam::Application* app = nullptr;
    // The graphics tasks the game has handed over so far, and the frames presented.
    std::function<int()> tasks;
    std::function<int()> presents;
    std::function<bool(std::vector<std::string>)> xdotool;
    // The file the zenity on PATH prints as its answer (E2E_DIALOG_ANSWER), and where to save
    // libraries and dumps.
    std::string dialogAnswer;
    std::string folder;
};

// Runs the whole sequence, then returns; the caller quits the program.
void run_debugger(const DebuggerRun& run);
