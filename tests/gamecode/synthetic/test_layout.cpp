// The synthetic game's memory map: its threads' stacks, and the main thread's stack the port's
// boot gives, lie in a region of their own, away from every section, the game's addresses the port
// reads and writes, and the buffers the game draws and plays from. A stack over a game variable
// would let the port's reads see stack words, and a thread running deep would change the variable
// under the port: tests would pass or fail for the fixture's sake.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fixture_layout.hpp"
#include "picture.h"

namespace {

using synthetic_layout::Range;

struct GameRange {
    const char* what;
    Range range;
};

// Guest memory the port uses at fixed addresses, beyond the fixture's own sections.
const GameRange game_ranges[] = {
    {"low memory and the megabyte the boot copies (code, data and the game variables the port uses)",
     {0x80000000, 0x80100400}},
    {"the picture's framebuffers",
     {PICTURE_FRAMEBUFFER_0, PICTURE_FRAMEBUFFER_0 + 2 * PICTURE_FRAMEBUFFER_SIZE}},
    {"the picture's frame blocks", {PICTURE_BLOCKS, PICTURE_BLOCKS + 2 * PICTURE_BLOCK_SIZE}},
    {"the cartridge handle, the patch image, mods and the heap", {0x80800000, 0xA0000000}},
};

} // namespace

TEST(SyntheticLayout, TheStacksHaveARegionOfTheirOwn) {
    const auto symbols = synthetic_layout::symbols();
    ASSERT_TRUE(symbols.count("init")) << "no symbols read from " << SYNTHETIC_ELF;
    const auto stacks = synthetic_layout::stacks(symbols);
    for (const char* name : {"boot_stack", "main_stack", "worker_stack", "idle_stack", "vi_stack", "audio_stack",
                             "patched_main_stack"}) {
        EXPECT_TRUE(stacks.count(name)) << name;
    }
    // The main thread's stack the port's boot patch gives (0x803AB950 to 0x803B3950) is one of them,
    // guard included, so that nothing of the game's lies there either.
    if (stacks.count("patched_main_stack")) {
        const Range stack = stacks.at("patched_main_stack");
        EXPECT_EQ(stack.start + synthetic_layout::guard_size, 0x803AB950u);
        EXPECT_EQ(stack.end, 0x803B3950u);
    }
    // Each stack, and the region they share, against the other sections and the game's ranges.
    std::map<std::string, Range> checked = stacks;
    const bool has_region = symbols.count("__stacks_start") && symbols.count("__stacks_end");
    EXPECT_TRUE(has_region) << "the game has no stacks' region";
    const Range region = has_region ? Range{symbols.at("__stacks_start").start, symbols.at("__stacks_end").start} : Range{};
    if (has_region) {
        EXPECT_LT(region.start, region.end);
        checked["the stacks' region"] = region;
    }
    const auto sections = synthetic_layout::sections();
    for (const auto& [name, range] : checked) {
        SCOPED_TRACE(name);
        if (has_region) {
            EXPECT_TRUE(range.start >= region.start && range.end <= region.end) << "outside the stacks' region";
        }
        for (const auto& [section, section_range] : sections) {
            if (section != ".stacks") {
                EXPECT_FALSE(range.overlaps(section_range)) << std::hex << "0x" << range.start << "-0x" << range.end
                                                            << " overlaps " << section;
            }
        }
        for (const GameRange& game : game_ranges) {
            EXPECT_FALSE(range.overlaps(game.range)) << std::hex << "0x" << range.start << "-0x" << range.end
                                                     << " overlaps " << game.what;
        }
    }
}
