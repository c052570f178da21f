// The table of test modules and constant values that the specializer's CPU and GPU tests share.
#pragma once

#include <string>
#include <vector>

#include "spirv_tools.hpp"

namespace Ostrel::test {

struct ModuleRow {
    const char *shader;   // the compiled module's name
    uint32_t omL, omH, ccL, ccH, flags;

    std::vector<SpecConstant> constants() const { return rendererConstants(omL, omH, ccL, ccH, flags); }
    std::string label() const {
        return std::string(shader) + " {" + std::to_string(omL) + ", " + std::to_string(omH) + ", " + std::to_string(ccL) + ", " +
               std::to_string(ccH) + ", " + std::to_string(flags) + "}";
    }
};

inline const std::vector<ModuleRow> &moduleTable() {
    static const std::vector<ModuleRow> rows = {
        // if/else on omL == 2, a helper under omH bit 2, a switch on flags >> 1 (case 1 falls into
        // case 2), a branch on ccL > 7.
        {"branches.frag", 0, 0, 0, 0, 0},
        {"branches.frag", 2, 4, 8, 0, 2},
        {"branches.frag", 2, 0, 3, 0, 4},
        {"branches.frag", 1, 4, 9, 0, 6},
        {"branches.frag", 2, 0, 0, 0, 0xFFFFFFFFu},
        // && and || that make phis; the push constants are used only in branches that can go.
        {"phis.frag", 0, 0, 0, 0, 0},
        {"phis.frag", 3, 0, 0, 0, 0},
        {"phis.frag", 3, 0, 0, 0, 2},
        {"phis.frag", 1, 0, 0, 0, 1},
        {"phis.frag", 3, 0, 0, 0, 3},
        // A loop over variables with constant branches inside.
        {"loop.frag", 0, 0, 0, 0, 0},
        {"loop.frag", 3, 0, 0, 0, 4},
        {"loop.frag", 1, 0, 0, 4, 0},
        // A call whose result goes with a branch while its out parameter stays in use.
        {"calls.frag", 0, 0, 0, 0, 0},
        {"calls.frag", 1, 0, 0, 0, 0},
        // Blocks left without a way in that still used values of the blocks that went: loops in
        // and after arms on omL (flags 1 keeps the switch case that does not discard).
        {"unreached.frag", 0, 0, 0, 0, 1},
        {"unreached.frag", 2, 0, 0, 0, 1},
        {"unreached.frag", 3, 0, 0, 0, 1},
        // The vertex stage, mirrored or not.
        {"fullscreen.vert", 0, 0, 0, 0, 0},
        {"fullscreen.vert", 0, 0, 0, 0, 8},
    };
    return rows;
}

} // namespace Ostrel::test
