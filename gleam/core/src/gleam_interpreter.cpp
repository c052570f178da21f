/*
 * Walks guest command lists and calls a handler for each command. Display lists go through the
 * table of the current microcode, which loadUCodeGBI selects from its addresses; raw RDP lists use
 * a table of their own and may split a command between two calls. Both walks stop at a command
 * limit and keep their reads inside guest memory. setup must supply the state before a list is
 * processed or a microcode loaded.
 */
#include "gleam_interpreter.hpp"

#include <algorithm>
#include <cstring>

#include "gleam_common.hpp"
#include "gleam_state.hpp"

namespace Gleam {

Interpreter::Interpreter() { extendedFunction = gbiManager.getExtendedFunction(); }

void Interpreter::setup(State *newState) { state = newState; }

void Interpreter::loadUCodeGBI(uint32_t textAddress, uint32_t dataAddress, bool fromTask) {
    // A load from within a display list comes while earlier commands may still be pending, so they
    // are flushed before the table and state change.
    if (!fromTask) {
        state->flush();
    }
    textAddress &= 0xFFFFF8;
    dataAddress &= 0xFFFFF8;
    // Recognition runs again only if an address changes. An unknown microcode is remembered too,
    // as a null table, so repeating it costs no new search. The reset below runs in either case.
    if (textAddress != lastTextAddress || dataAddress != lastDataAddress) {
        currentGBI = gbiManager.getGBIForUCode(state->rdram, textAddress, dataAddress);
        if (currentGBI != nullptr) {
            state->rsp->setGBI(currentGBI);
        }
        lastTextAddress = textAddress;
        lastDataAddress = dataAddress;
    }
    if (currentGBI != nullptr) {
        GBIResetFunction reset = fromTask ? currentGBI->resetFromTask : currentGBI->resetFromLoad;
        if (reset != nullptr) {
            reset(state);
        }
    }
}

void Interpreter::processDisplayLists(uint32_t dlAddress, DisplayList *dl) {
    state->displayListTimer.start();
    state->displayListAddress = dlAddress;
    state->displayListCounter++;
    state->checkRDRAM();
    // A walk stopped early leaves return addresses that must not lead the next one.
    state->returnAddressStack.clear();
    if (currentGBI != nullptr) {
        DisplayList *cursor = dl;
        // A handler ends the walk by setting the cursor to null. The limit stops a list that loops
        // back on itself.
        for (walkedCommands = 0; cursor != nullptr && walkedCommands < commandLimit; walkedCommands++) {
            // A switch to a microcode that is not recognised leaves no table: the walk ends.
            if (currentGBI == nullptr || !state->commandsInRDRAM(cursor, 1)) {
                break;
            }
            const uint8_t op = static_cast<uint8_t>(cursor->w0 >> 24);
            if (extendedOpCode != 0 && op == extendedOpCode) {
                if (extendedFunction != nullptr) {
                    extendedFunction(state, &cursor);
                }
            } else if (GBIFunction function = currentGBI->functions[op]; function != nullptr) {
                function(state, &cursor);
            }
            if (cursor == nullptr) {
                break;
            }
            // This step follows each handler, so one that jumps must leave the cursor one command
            // before its target.
            cursor++;
        }
    }
    state->displayListTimer.end();
}

// Runs the commands from start up to, but not including, end. A command cut off by the end is kept
// in the RDP and completed by the next call.
void Interpreter::processRDPLists(uint32_t address, DisplayList *start, DisplayList *end) {
    state->displayListTimer.start();
    state->displayListAddress = address;
    state->displayListCounter++;
    state->checkRDRAM();
    // Only whole words of guest memory are read.
    const uintptr_t base = reinterpret_cast<uintptr_t>(state->rdram);
    const uintptr_t limit = base + RDRAMSize;
    uintptr_t first = reinterpret_cast<uintptr_t>(start);
    // The end is clamped to guest memory, then both ends are rounded down to 4 bytes. An empty or
    // reversed range is turned away by the check below.
    uintptr_t last = std::min(reinterpret_cast<uintptr_t>(end), limit);
    first = base + ((first - base) & ~uintptr_t(3));
    last = base + ((last - base) & ~uintptr_t(3));
    if (start == nullptr || end == nullptr || first < base || first >= last) {
        state->displayListTimer.end();
        return;
    }
    RDP &rdp = *state->rdp;
    if (rdp.gbi == nullptr) {
        rdp.gbi = gbiManager.getGBIForRDP();
    }
    if (rdp.pendingCommandBytes > 0) {
        // Completes the command left over from the last call. If 8 of 16 bytes were stored and 4
        // arrive now, the counts become 12 stored and 4 pending, and the command waits again.
        const uint32_t n = static_cast<uint32_t>(std::min<uintptr_t>(last - first, rdp.pendingCommandBytes));
        std::memcpy(reinterpret_cast<uint8_t *>(rdp.partialCommand.data()) + rdp.partialCommandBytes, reinterpret_cast<const void *>(first), n);
        first += n;
        if (n < rdp.pendingCommandBytes) {
            rdp.partialCommandBytes += n;
            rdp.pendingCommandBytes -= n;
            state->displayListTimer.end();
            return;
        }
        DisplayList *buffered = reinterpret_cast<DisplayList *>(rdp.partialCommand.data());
        if (GBIFunction function = rdp.gbi->functions[(rdp.partialCommand[0] >> 24) & 0x3F]; function != nullptr) {
            function(state, &buffered);
        }
        rdp.partialCommandBytes = 0;
        rdp.pendingCommandBytes = 0;
    }
    DisplayList *cursor = reinterpret_cast<DisplayList *>(first);
    DisplayList *stop = reinterpret_cast<DisplayList *>(last);
    for (walkedCommands = 0; cursor != nullptr && cursor < stop && walkedCommands < commandLimit; walkedCommands++) {
        // RDP opcodes have six bits, so 0xE4 is looked up as 0x24.
        const uint32_t cmd = (cursor->w0 >> 24) & 0x3F;
        uint32_t length = 1;
        if (extendedOpCode != 0 && cmd == extendedOpCode) {
            if (extendedFunction != nullptr) {
                extendedFunction(state, &cursor);
            }
        } else {
            length = rdp.commandWordLengths[cmd];
            const uintptr_t available = reinterpret_cast<uintptr_t>(stop) - reinterpret_cast<uintptr_t>(cursor);
            // Lengths count 8-byte units. A command that does not fit is stored with its missing
            // byte count, and its handler is not called until the rest arrives.
            if (uintptr_t(length) * 8 > available) {
                std::memcpy(rdp.partialCommand.data(), cursor, available);
                rdp.partialCommandBytes = static_cast<uint32_t>(available);
                rdp.pendingCommandBytes = length * 8 - static_cast<uint32_t>(available);
                break;
            }
            if (GBIFunction function = rdp.gbi->functions[cmd]; function != nullptr) {
                // The handler moves a copy; the walk itself advances by the table length, whatever
                // the handler does to its pointer.
                DisplayList *copy = cursor;
                function(state, &copy);
            }
        }
        if (cursor == nullptr) {
            break;
        }
        cursor += length;
    }
    state->displayListTimer.end();
}

// Selects a table without looking at microcode in memory. The remembered addresses are untouched,
// so a later loadUCodeGBI with the same pair keeps this table.
void Interpreter::bindGBIForTesting(GBIUCode kind) {
    currentGBI = gbiManager.getGBIForKind(kind);
    if (currentGBI != nullptr && state != nullptr) {
        state->rsp->setGBI(currentGBI);
    }
}

} // namespace Gleam
