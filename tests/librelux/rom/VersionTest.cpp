// The version record's text form, both ways.
#include <gtest/gtest.h>

#include "librelux/src/rom/Rom.h"

namespace {

using relux::Version;

TEST(Version, TextFormJoinsTheNumbersAndKeepsTheSuffix) {
    // The suffix brings its own "-" or "+"; nothing is put between it and the third number.
    EXPECT_EQ(Version(1, 2, 3, "-beta").to_string(), "1.2.3-beta");
    EXPECT_EQ(Version(0, 0, 0, "").to_string(), "0.0.0");
    EXPECT_EQ(Version(-1, 20, 300, "+x").to_string(), "-1.20.300+x");
}

TEST(Version, ParsesWellFormedTexts) {
    struct Case {
        const char* text;
        Version want;
    };
    // 65535 is the largest number accepted, and a lone "-" is a complete suffix.
    for (const Case& c :
         {Case{"1.2.3", {1, 2, 3, ""}}, Case{"1.2.3-rc1", {1, 2, 3, "-rc1"}}, Case{"1.2.3+build", {1, 2, 3, "+build"}},
          Case{"65535.0.65535", {65535, 0, 65535, ""}}, Case{"0.0.0-", {0, 0, 0, "-"}}}) {
        Version out;
        EXPECT_TRUE(Version::from_string(c.text, out)) << c.text;
        EXPECT_EQ(out, c.want) << c.text;
    }
}

TEST(Version, RejectsMalformedTextsAndLeavesTheOutputAlone) {
    // 65536 is the first value out of range, signs and spaces before a number are refused, and a
    // suffix must start with "-" or "+".
    for (const char* text : {"", "1.2", "1..3", ".1.2", "1.2.3x", "1.2.65536", "-1.2.3", "1.", "1.2.", "1.2.-3",
                             " 1.2.3", "1.+2.3", "65536.1.1", "1.2.3.4x"}) {
        // Distinct starting values reveal a partial write, such as 1 and 2 stored from "1.2.65536"
        // before the third number fails.
        Version out(7, 8, 9, "keep");
        EXPECT_FALSE(Version::from_string(text, out)) << text;
        EXPECT_EQ(out, Version(7, 8, 9, "keep")) << text;
    }
}

}  // namespace
