// The rounding-mode helper of the generated code and the id derivation.

#include <gtest/gtest.h>

#include <cfenv>
#include <utility>

#include "game/frame/FunctionSpec.h"

extern "C" void set_cop1_cs(uint32_t value);
extern "C" const char* get_rom_name();

TEST(GeneratedCode, OnlyTheRoundingFieldSelectsTheHostMode) {
    const int before = std::fegetround();
    const std::pair<uint32_t, int> cases[] = {{0, FE_TONEAREST}, {1, FE_TOWARDZERO},        {2, FE_UPWARD},
                                              {3, FE_DOWNWARD},  {0x01000003, FE_DOWNWARD}, {0xFFFFFFFC, FE_TONEAREST}};
    for (const auto& [value, mode] : cases) {
        set_cop1_cs(value);
        EXPECT_EQ(std::fegetround(), mode) << value;
    }
    std::fesetround(before);
    EXPECT_STREQ(get_rom_name(), "powderhopcrew.z64");
}

TEST(FunctionIds, SectionAndOffsetMakeTheId) {
    using game::detail::function_id;
    EXPECT_EQ(function_id(0x80000400u), 0x0000100100000000ull);
    EXPECT_EQ(function_id(0x8004209Cu), 0x0000105100041C4Cull);
    EXPECT_EQ(function_id(0x80000450u), 0x0000105100000000ull);
}

// The address assignment and the list checks are the generator's
// (tests/game/frame/FunctionGeneratorTest.py); the id rule is shared with it.
TEST(FunctionIds, StaticNamesAreUnlisted) {
    EXPECT_TRUE(game::detail::is_unlisted("static_5_800A28D8"));
    EXPECT_FALSE(game::detail::is_unlisted("fixtureMain"));
}
