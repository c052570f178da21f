// The dispatch's lookup of a guest address in the sections' function tables.
#include <gtest/gtest.h>

#include <utility>

#include "live_state.hpp"

namespace {

void first(uint8_t*, kiln_context*) {}
void second(uint8_t*, kiln_context*) {}
void beyond(uint8_t*, kiln_context*) {}

// A section's table holds a slot for every 4 bytes of the section and nothing past its size: the
// address one past the end belongs to whatever follows, never to this table. (The table's vector
// is one slot longer than the section here, as memory after a table would be.)
TEST(DispatchTables, AnAddressIsLookedUpOnlyWithinItsSection) {
    using gamecode::detail::find_generated;
    gamecode::detail::LiveState& state = gamecode::detail::live_state();
    std::vector<gamecode::SectionTable> saved = std::move(state.section_tables);
    state.section_tables = {gamecode::SectionTable{0x80100000, 8, {first, second, beyond}}};
    struct Case {
        uint32_t vram;
        kiln_func_t expected;
    };
    const Case cases[] = {
        {0x80100000, first},
        {0x80100004, second},
        {0x80100008, nullptr}, // one past the end
        {0x8010000C, nullptr},
        {0x800FFFFC, nullptr}, // before the start
        {0x80100002, nullptr}, // inside a word: no instruction starts there
        {0x80100001, nullptr},
        {0x80100007, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_generated(c.vram), c.expected) << std::hex << c.vram;
    }
    state.section_tables = std::move(saved);
}

} // namespace
