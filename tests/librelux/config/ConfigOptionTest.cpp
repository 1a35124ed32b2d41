// Option values, enumeration entries and their lookups, defaults and rule tables.

#include "librelux/src/config/Config.h"

#include <gtest/gtest.h>

#include <cmath>

namespace relux::config {
namespace {

// Entry lists, a single option and a rule table are built by hand and queried directly, so these
// tests touch no page and no file and share no state. The lookups return iterators, with end() for
// no match. Mode supplies typed values for the entry constructors; its gaps (0, 4, 9) keep a value
// from passing for a position.
enum class Mode : uint32_t { Off = 0, Low = 4, High = 9 };

// The overlaps are deliberate: "Auto" and "auto" are equal once case is folded, and the value 1
// appears twice. The tests expect positions in this list, so new entries belong at the end.
ConfigOptionEnum sample_entries() {
    return ConfigOptionEnum{
        {{0u, "Auto"}, {1u, "auto"}, {2u, ""}, {3u, "\xc3\xa9t\xc3\xa9"}, {1u, "Manual", "By hand"}}, 0};
}

// Folding makes "auto" match entry 0 before its exact twin at 1. Bytes outside ASCII are compared
// as they are, so the capital form of the accented key at 3 is not found.
TEST(ConfigOption, KeyLookupFoldsOnlyAsciiLettersAndFindsTheFirstMatch) {
    const ConfigOptionEnum entries = sample_entries();
    const struct {
        const char* text;
        std::ptrdiff_t expected;  // -1: not found
    } cases[] = {
        {"AUTO", 0},
        {"auto", 0},
        {"aUtO", 0},
        {"", 2},
        {"Auto ", -1},
        {"manual", 4},
        {"MANUALX", -1},
        {"\xc3\xa9t\xc3\xa9", 3},
        {"\xc3\x89T\xc3\x89", -1},
    };
    for (const auto& c : cases) {
        const auto it = entries.find_option_from_string(c.text);
        const std::ptrdiff_t found = it == entries.options.end() ? -1 : it - entries.options.begin();
        EXPECT_EQ(found, c.expected) << '"' << c.text << '"';
    }
    ConfigOptionEnum no_empty{{{0u, "a"}}, 0};
    EXPECT_EQ(no_empty.find_option_from_string(""), no_empty.options.end());
}

TEST(ConfigOption, ValueLookupFindsTheFirstEntryWithThatValue) {
    const ConfigOptionEnum entries = sample_entries();
    EXPECT_EQ(entries.find_option_from_value(1)->key, "auto");
    EXPECT_EQ(entries.find_option_from_value(7), entries.options.end());
}

TEST(ConfigOption, CanAddOptionWhenNeitherKeyNorValueIsTaken) {
    // An empty key and the value 0 are ordinary candidates, not signs of a missing entry.
    EXPECT_TRUE(ConfigOptionEnum{}.can_add_option("", 0));
    const ConfigOptionEnum entries{{{0u, "Auto"}, {5u, "Fast"}}, 0};
    EXPECT_FALSE(entries.can_add_option("auto", 9)) << "key matches without regard to case";
    EXPECT_FALSE(entries.can_add_option("Slow", 5)) << "value taken";
    EXPECT_TRUE(entries.can_add_option("Slow", 6));
}

TEST(ConfigOption, EntriesFromEnumerationsConvertTheirValues) {
    const ConfigOptionEnumOption by_key(Mode::High, "high");
    EXPECT_EQ(by_key.value, 9u);
    EXPECT_EQ(by_key.name, "high") << "the name copies the key";
    const ConfigOptionEnumOption named(Mode::Low, "low", "Low quality");
    EXPECT_EQ(named.value, 4u);
    EXPECT_EQ(named.key, "low");
    EXPECT_EQ(named.name, "Low quality");
}

// The alternative is compared before the payload, so 0u and false differ. Doubles follow their own
// rules: 0.0 equals -0.0, and NaN differs even from itself.
TEST(ConfigOption, ValuesAreEqualOnlyWithTheSameAlternativeAndPayload) {
    EXPECT_NE(ConfigOptionValue(uint32_t{0}), ConfigOptionValue(false));
    EXPECT_NE(ConfigOptionValue(uint32_t{1}), ConfigOptionValue(1.0));
    EXPECT_EQ(ConfigOptionValue(0.0), ConfigOptionValue(-0.0));
    EXPECT_NE(ConfigOptionValue(std::nan("")), ConfigOptionValue(std::nan("")));
    EXPECT_EQ(ConfigOptionValue(), ConfigOptionValue());
    EXPECT_EQ(ConfigOptionValue(std::string("ab")), ConfigOptionValue(std::string("ab")));
    EXPECT_NE(ConfigOptionValue(std::string("ab")), ConfigOptionValue(std::string("ab\0", 3)));
}

// The type chooses which details are read. A mismatch throws, while a type outside the known kinds
// yields an empty value.
TEST(ConfigOption, DefaultComesFromTheDetailsOfTheOptionKind) {
    ConfigOption option{"id", "Name", "", false, ConfigOptionType::Number, ConfigOptionNumber{0, 10, 1, 0, false, 2.5}};
    EXPECT_EQ(option_default_value(option), ConfigOptionValue(2.5));
    option.type = ConfigOptionType::Bool;  // details now disagree with the kind
    EXPECT_THROW(option_default_value(option), std::bad_variant_access);
    option.type = static_cast<ConfigOptionType>(7);
    EXPECT_EQ(option_default_value(option), ConfigOptionValue());
}

// The arguments are dependent, source and trigger values, and the result maps each dependent of
// the source to whether its list contains the value. After the replacement 5 has the list {7}:
// source 0 with 7 gives true for 5 and false for 6, whose list is {3}, and source 1 with 1 gives
// false.
TEST(ConfigOption, DependencyTableTestsTheLastTriggerListOfEachDependent) {
    ConfigOptionDependency rules;
    EXPECT_TRUE(rules.check_option_dependencies(0, uint32_t{1}).empty());
    rules.add_option_dependency(5, 0, {uint32_t{1}, uint32_t{2}});
    rules.add_option_dependency(6, 0, {uint32_t{3}});
    rules.add_option_dependency(5, 1, {uint32_t{7}});  // replaces 5's list for both sources
    const auto from_zero = rules.check_option_dependencies(0, uint32_t{7});
    EXPECT_EQ(from_zero, (std::unordered_map<std::size_t, bool>{{5, true}, {6, false}}));
    EXPECT_EQ(rules.check_option_dependencies(1, uint32_t{1}), (std::unordered_map<std::size_t, bool>{{5, false}}));
}

// The whole string must match, apart from case. Anything else counts as false, including "1" and
// "true " with its trailing space.
TEST(ConfigOption, BoolStringsAcceptOnlyTrueOnYes) {
    for (const char* yes : {"true", "TRUE", "True", "on", "oN", "yes", "YeS"}) {
        EXPECT_TRUE(check_config_option_bool_string(yes)) << yes;
    }
    for (const char* no : {"false", "off", "no", "", "1", "y", "true ", "yess"}) {
        EXPECT_FALSE(check_config_option_bool_string(no)) << no;
    }
}

}  // namespace
}  // namespace relux::config
