// The rounding-mode helper of the generated code and the id derivation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <string>
#include <vector>

#include "game/frame/FunctionSpec.h"

// Checks the helpers that generated code relies on and the compile-time rules for function tables.
// One test drives the host's rounding mode through the guest's control word, and the others turn
// guest addresses into ids, give addresses to specs that carry none, and confirm that unsound
// tables are refused. Much of this runs in constant expressions, so some failures stop the build
// instead of failing a test.
extern "C" void set_cop1_cs(uint32_t value);
extern "C" const char* get_rom_name();

TEST(GeneratedCode, OnlyTheRoundingFieldSelectsTheHostMode) {
    const int before = std::fegetround();
    // Only the low two bits count: 0x01000003 selects mode 3 despite its high bit, and 0xFFFFFFFC
    // selects mode 0 although every other bit is set.
    const std::pair<uint32_t, int> cases[] = {{0, FE_TONEAREST}, {1, FE_TOWARDZERO},
                                              {2, FE_UPWARD}, {3, FE_DOWNWARD},
                                              {0x01000003, FE_DOWNWARD}, {0xFFFFFFFC, FE_TONEAREST}};
    for (const auto& [value, mode] : cases) {
        set_cop1_cs(value);
        EXPECT_EQ(std::fegetround(), mode) << value;
    }
    // The rounding mode outlives the test, so later floating-point work on this thread would
    // inherit the last case without this.
    std::fesetround(before);
    EXPECT_STREQ(get_rom_name(), "powderhopcrew.z64");
}

TEST(FunctionIds, SectionAndOffsetMakeTheId) {
    using game::detail::function_id;
    EXPECT_EQ(function_id(0x80000400u), 0x0000100100000000ull);
    // The low half is the distance from the section start at 0x80000450: 0x4209C - 0x450 =
    // 0x41C4C.
    EXPECT_EQ(function_id(0x8004209Cu), 0x0000105100041C4Cull);
    EXPECT_EQ(function_id(0x80000450u), 0x0000105100000000ull);
}

TEST(FunctionIds, AssignedAddressesAreUniqueStableAndNeverOnAnInstructionBoundary) {
    using namespace game::detail;
    // Names that land on the same slot keep apart by stepping on.
    constexpr std::array<FunctionSpec, 4> specs = {{
        {"alpha", kAutoAddress, 0, 0, FunctionKind::Step},
        {"beta", 0x80001000u, 0, 0, FunctionKind::Step},
        {"gamma", kAutoAddress, 0, 0, FunctionKind::Plain},
        {"alpha2", kAutoAddress, 0, 0, FunctionKind::Step},
    }};
    constexpr auto first = assign_addresses(specs, 3);
    constexpr auto again = assign_addresses(specs, 3);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first[1], 0x80001000u);
    // Index 1 is left out because its address was given explicitly.
    for (size_t i : {0u, 2u, 3u}) {
        // Instructions sit on multiples of four, so a remainder of 2 cannot collide with a real
        // function's address.
        EXPECT_EQ(first[i] & 3, 2u);
        EXPECT_GE(first[i], kMainVram + 3 * kFolderStride);
        EXPECT_LT(first[i], kMainVram + 4 * kFolderStride);
    }
    EXPECT_NE(first[0], first[2]);
    EXPECT_NE(first[0], first[3]);

    // Every slot of a folder taken but one: the last name still finds it.
    static std::array<FunctionSpec, kFolderSlots> crowd{};
    static std::array<std::string, kFolderSlots> names;
    for (uint32_t i = 0; i < kFolderSlots; ++i) {
        names[i] = "f" + std::to_string(i);
        crowd[i] = {names[i], kAutoAddress, 0, 0, FunctionKind::Step};
    }
    const auto crowded = assign_addresses(crowd, 0);
    std::vector<uint32_t> sorted(crowded.begin(), crowded.end());
    std::sort(sorted.begin(), sorted.end());
    // Sorting puts equal addresses side by side, so finding no equal neighbours proves them all
    // distinct.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(sorted.front(), kMainVram + 2);
    // Slot n lies at n * 4 + 2 past the folder's start, so the last slot is in use too.
    EXPECT_EQ(sorted.back(), kMainVram + (kFolderSlots - 1) * 4 + 2);
}

TEST(FunctionIds, FolderChecksRefuseDuplicatesMisalignmentAndPlainWatchedFunctions) {
    using namespace game::detail;
    constexpr std::array<FunctionSpec, 2> twice = {{{"a", 0x80001000u, 0, 0, FunctionKind::Step},
                                                    {"b", 0x80001000u, 0, 0, FunctionKind::Step}}};
    constexpr std::array<FunctionSpec, 1> odd = {{{"a", 0x80001002u, 0, 0, FunctionKind::Step}}};
    constexpr std::array<FunctionSpec, 1> outside = {{{"a", 0x80100000u, 0, 0, FunctionKind::Step}}};
    // Neither entry gives an address, so the repeated name is what gets refused.
    constexpr std::array<FunctionSpec, 2> same_name = {{{"a", kAutoAddress, 0, 0, FunctionKind::Step},
                                                        {"a", kAutoAddress, 0, 0, FunctionKind::Step}}};
    static_assert(!folder_is_sound(twice));
    static_assert(!folder_is_sound(odd));
    static_assert(!folder_is_sound(outside));
    static_assert(!folder_is_sound(same_name));
    constexpr std::array<FunctionSpec, 1> watched = {
        {{"updateRaceSetupPlayerCountMenu", kAutoAddress, 0, 0, FunctionKind::Plain}}};
    static_assert(!no_watched_plain(watched));
    EXPECT_TRUE(is_unlisted("static_5_800A28D8"));
}
