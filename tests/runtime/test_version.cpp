/*
 * Checks version parsing from both sides: accepted text must yield its numbers and suffix and
 * print back unchanged, while rejected text must return false without altering the caller's
 * object.
 */
#include <gtest/gtest.h>

#include "kiln/version.hpp"

TEST(Version, ParsesNumbersAndKeepsTheSuffixWithItsSign) {
    struct Case {
        const char* text;
        int major, minor, patch;
        const char* suffix;
    };
    const Case cases[] = {
        {"1.2.0-dev", 1, 2, 0, "-dev"},
        {"1.2.0+build.5", 1, 2, 0, "+build.5"},
        {"65535.0.12", 65535, 0, 12, ""},
    };
    for (const Case& c : cases) {
        kiln::Version version;
        ASSERT_TRUE(kiln::Version::from_string(c.text, version)) << c.text;
        EXPECT_EQ(version.major, c.major) << c.text;
        EXPECT_EQ(version.minor, c.minor) << c.text;
        EXPECT_EQ(version.patch, c.patch) << c.text;
        EXPECT_EQ(version.suffix, c.suffix) << c.text;
        EXPECT_EQ(version.to_string(), c.text);
    }
}

TEST(Version, RejectsMalformedTextAndLeavesTheResultUntouched) {
    // 65535 is accepted above, so 70000 shows that a larger number is refused, not wrapped to 16
    // bits as 4464.
    const char* rejected[] = {"1.2", "1.2.", "1.2.x", "1..2.3", "70000.0.0", "1.2.3.4", "", ".1.2", "+1.2.3",
                              "1.-2.3", "1.2.-3", "1.2.3x", "a.b.c"};
    for (const char* text : rejected) {
        // Non-default values in every field expose a partial write, for example from "1.2.x" after
        // its first two numbers.
        kiln::Version version{7, 8, 9, "-keep"};
        EXPECT_FALSE(kiln::Version::from_string(text, version)) << text;
        EXPECT_EQ(version.to_string(), "7.8.9-keep") << text;
    }
}
