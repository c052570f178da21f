/*
 * Pins the three sets of function names declared in symbol_lists.hpp: their sizes, how two of them
 * relate, and which set holds a few sample names.
 */
#include "crucible/symbol_lists.hpp"

#include <gtest/gtest.h>

using namespace Crucible;

TEST(SymbolLists, SizesAndContainment) {
    // Exact counts, so adding or dropping a name means updating these numbers too.
    EXPECT_EQ(reimplemented_funcs.size(), 113u);
    EXPECT_EQ(ignored_funcs.size(), 357u);
    EXPECT_EQ(renamed_funcs.size(), 80u);
    // Every reimplemented name must also be ignored; the reverse doesn't hold, as
    // __osDispatchThread shows below.
    for (const std::string& name : reimplemented_funcs) {
        EXPECT_TRUE(ignored_funcs.contains(name)) << name;
    }
}

TEST(SymbolLists, Membership) {
    struct Case {
        const char* name;
        bool reimplemented, ignored, renamed;
    };
    const Case cases[] = {
        {"osCreateThread", true, true, false},
        {"__osDispatchThread", false, true, false},
        {"func_8025C240", false, true, false},
        {"setjmp", false, true, true},
        {"longjmp", false, true, true},
        {"memcpy", false, false, true},
        {"bcopy", false, false, true},
        {"sprintf", false, false, true},
        {"__udivdi3", false, false, true},
        {"oscreateThread", false, false, false},
        {"Memcpy", false, false, false},
        {"osCreateThread_kiln", false, false, false},
    };
    // The last three samples differ from listed names only in case or by a suffix, so a lookup
    // must match the whole name exactly.
    for (const Case& c : cases) {
        EXPECT_EQ(reimplemented_funcs.contains(c.name), c.reimplemented) << c.name;
        EXPECT_EQ(ignored_funcs.contains(c.name), c.ignored) << c.name;
        EXPECT_EQ(renamed_funcs.contains(c.name), c.renamed) << c.name;
    }
}
