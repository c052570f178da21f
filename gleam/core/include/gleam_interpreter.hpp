// Walks display lists and raw RDP command streams, handing every command to the handler its
// microcode's table holds for the opcode.
//
// A walk never leaves guest memory: it stops when the cursor, or the commands a handler reads,
// would pass its end, and after commandLimit commands (repeated work counted as commands).
#pragma once

#include <cstdint>

#include "gleam_gbi.hpp"

namespace Gleam {

struct Interpreter {
    // Far above any frame's command count.
    static constexpr uint64_t DefaultCommandLimit = uint64_t(1) << 20;

    State *state = nullptr;
    GBIManager gbiManager;
    GBI *currentGBI = nullptr;
    // 0 = the extended command set is off.
    uint8_t extendedOpCode = 0;
    GBIFunction extendedFunction = nullptr;
    uint32_t lastTextAddress = 0;
    uint32_t lastDataAddress = 0;
    uint64_t commandLimit = DefaultCommandLimit;
    // Commands the walk in progress (of a display list or a raw stream) has taken, plus the work
    // its commands charged.
    uint64_t walkedCommands = 0;

    Interpreter();
    void setup(State *state);
    void loadUCodeGBI(uint32_t textAddress, uint32_t dataAddress, bool fromTask);
    // Interprets the display list at dl (guest memory plus dlAddress) to its end. Nothing is
    // interpreted while no microcode is known.
    void processDisplayLists(uint32_t dlAddress, DisplayList *dl);
    // Interprets the raw commands in [start, end); a command cut at end is completed by the next
    // call.
    void processRDPLists(uint32_t address, DisplayList *start, DisplayList *end);
    // A command that repeats its work (a background's strips, a vertex load's vertices) counts
    // each repetition as a command, so that a list that runs it over and over ends within the
    // limit as well, and within bounded memory.
    void chargeCommands(uint64_t commands) { walkedCommands += commands; }
    // Makes the table of a kind current, as a recognised microcode would.
    void bindGBIForTesting(GBIUCode kind);
};

} // namespace Gleam
