// Disable and hide rules, the states they set and the notices they report.

#include "librelux/src/config/Config.h"

#include <gtest/gtest.h>

namespace relux::config {
namespace {

// The tests pass these values as plain numbers, so the order matters: Original is 0, Original2x 1,
// Auto 2, R720 3, R1080 4, R1440 5 and R2160 6.
enum class Resolution : uint32_t { Original, Original2x, Auto, R720, R1080, R1440, R2160 };
enum class RefreshRate : uint32_t { Original, Display, Manual };

using Update = ConfigOptionUpdateType;

// Gives the update types queued for one option in the order they were reported, or an empty list
// if it has no entry. Nothing here clears the queue, so the results build up over a test.
std::vector<Update> updates_of(const Config& page, std::size_t index) {
    for (const auto& update : page.pending_updates) {
        if (update.option_index == index)
            return update.update_types;
    }
    return {};
}

// The graphics page's two rules.
Config graphics_page(bool edits_need_apply) {
    // Options are numbered in the order they are added, and the tests rely on it: res_option 0,
    // ds_option 1, rr_option 2, rr_manual_value 3, fov 4.
    Config page("Graphics", "graphics", edits_need_apply);
    page.add_enum_option("res_option", "Resolution", "",
                         {{Resolution::Original, "Original"},
                          {Resolution::Original2x, "Original2x"},
                          {Resolution::Auto, "Auto"},
                          {Resolution::R720, "720p"},
                          {Resolution::R1080, "1080p"},
                          {Resolution::R1440, "1440p"},
                          {Resolution::R2160, "2160p"}},
                         0);
    page.add_bool_option("ds_option", "Downsampling", "", false);
    page.add_enum_option(
        "rr_option", "Refresh rate", "",
        {{RefreshRate::Original, "Original"}, {RefreshRate::Display, "Display"}, {RefreshRate::Manual, "Manual"}}, 2);
    // The final true hides this option by definition, which sets it apart from fov, a plain option
    // whose visibility follows its rule.
    page.add_number_option("rr_manual_value", "Manual rate", "", 20, 360, 1, 0, false, 60, true);
    page.add_number_option("fov", "Field of view", "", 0, 0, 0, 0, false, 0);
    // The values after the source's name are the triggers: 2 to 6 disable downsampling, while 0
    // and 1 leave it enabled.
    page.add_option_disable_dependency("ds_option", "res_option", Resolution::Auto, Resolution::R720, Resolution::R1080,
                                       Resolution::R1440, Resolution::R2160);
    page.add_option_hidden_dependency("rr_manual_value", "rr_option", RefreshRate::Original, RefreshRate::Display);
    page.add_option_hidden_dependency("fov", "rr_option", RefreshRate::Original);
    return page;
}

// Going to 3 disables the option and reports it. Going on to 4 hits another trigger, but the state
// stays the same and nothing is added. Going to 1 enables it again, which makes the second report.
TEST(ConfigDependency, ResolutionDisablesDownsamplingAndReportsOnlyChanges) {
    Config page = graphics_page(false);
    page.set_option_value("res_option", uint32_t{3});
    EXPECT_TRUE(page.disabled_indices.contains(1));
    EXPECT_EQ(updates_of(page, 1), std::vector<Update>{Update::DisabledState});
    page.set_option_value("res_option", uint32_t{4});
    EXPECT_EQ(updates_of(page, 1), std::vector<Update>{Update::DisabledState});
    page.set_option_value("res_option", uint32_t{1});
    EXPECT_FALSE(page.disabled_indices.contains(1));
    EXPECT_EQ(updates_of(page, 1), (std::vector<Update>{Update::DisabledState, Update::DisabledState}));
}

// An owner's choice lasts until the source is next set. Setting the resolution to 0 evaluates the
// rule even though 0 is already its value, and the missing match clears the disabled state.
TEST(ConfigDependency, RuleOverridesAnOwnersStateWhenItsSourceIsSet) {
    Config page = graphics_page(false);
    page.update_option_disabled("ds_option", true);
    page.set_option_value("res_option", uint32_t{0});  // no trigger
    EXPECT_FALSE(page.disabled_indices.contains(1));
}

// Neither the owner's call nor a source value outside the triggers may reveal rr_manual_value, and
// no notice is queued for it. Refresh rate 0 then hides fov through its rule, and there the
// owner's later call does take effect.
TEST(ConfigDependency, OptionHiddenByDefinitionIgnoresRulesAndOwners) {
    Config page = graphics_page(false);
    page.update_option_hidden("rr_manual_value", false);
    page.set_option_value("rr_option", uint32_t{2});
    EXPECT_TRUE(page.is_config_option_hidden(3));
    EXPECT_TRUE(updates_of(page, 3).empty());

    page.set_option_value("rr_option", uint32_t{0});
    EXPECT_TRUE(page.is_config_option_hidden(4)) << "a plain option follows its rule";
    EXPECT_EQ(updates_of(page, 4), std::vector<Update>{Update::HiddenState});
    page.update_option_hidden(std::size_t{4}, false);
    EXPECT_FALSE(page.is_config_option_hidden(4));
}

// Unlike the disabled state of a whole option, an entry's state is not compared with the old one
// first: disabling entry 3 twice queues two notices. Entry 4 shows that its neighbours are
// unaffected.
TEST(ConfigDependency, DisablingAnEnumEntryReportsEveryCall) {
    Config page = graphics_page(false);
    EXPECT_FALSE(page.get_enum_option_disabled(0, 3));
    page.update_enum_option_disabled("res_option", 3, true);
    page.update_enum_option_disabled("res_option", 3, true);
    EXPECT_TRUE(page.get_enum_option_disabled(0, 3));
    EXPECT_FALSE(page.get_enum_option_disabled(0, 4));
    EXPECT_EQ(updates_of(page, 0), (std::vector<Update>{Update::EnumValueDisabled, Update::EnumValueDisabled}));
    page.update_enum_option_disabled("res_option", 3, false);
    EXPECT_FALSE(page.get_enum_option_disabled(0, 3));
}

// Triggers are stored per dependent and not per source, so the second call replaces {1} with {0}
// while the first source stays linked. Setting first to 1 leaves the option enabled even though
// second holds 0, which shows that just the source being set is tested.
TEST(ConfigDependency, SecondRuleForADependentReplacesItsTriggersForBothSources) {
    Config page("General", "general", false);
    page.add_enum_option("first", "First", "", {{0u, "a"}, {1u, "b"}}, 0);
    page.add_enum_option("second", "Second", "", {{0u, "a"}, {1u, "b"}}, 0);
    page.add_bool_option("dependent", "Dependent", "", false);
    page.add_option_disable_dependency("dependent", "first", uint32_t{1});
    page.add_option_disable_dependency("dependent", "second", uint32_t{0});
    page.set_option_value("first", uint32_t{1});
    EXPECT_FALSE(page.disabled_indices.contains(2)) << "first now tests the list {0}";
    page.set_option_value("first", uint32_t{0});
    EXPECT_TRUE(page.disabled_indices.contains(2));
}

// A trigger must match in type as well as in number: the unsigned values 1 and 0 do not equal the
// doubles 1.0 and 0.0. Both are set so that each trigger gets its chance.
TEST(ConfigDependency, DoubleTriggersNeverMatchAnEnumSource) {
    Config page("General", "general", false);
    page.add_enum_option("mode", "Mode", "", {{0u, "a"}, {1u, "b"}}, 0);
    page.add_bool_option("dependent", "Dependent", "", false);
    page.add_option_disable_dependency("dependent", "mode", std::vector<ConfigOptionValue>{0.0, 1.0});
    page.set_option_value("mode", uint32_t{1});
    page.set_option_value("mode", uint32_t{0});
    EXPECT_TRUE(page.disabled_indices.empty());
}

// On a page that needs an apply, the new value 5 waits in the temporary config and the stored
// value still reads 0. The rule already acts on 5, so the page shows the right state before
// anything is applied; reverting brings back 0 and enables the option again.
TEST(ConfigDependency, ApplyPageRulesFollowTheTemporaryValue) {
    Config page = graphics_page(true);
    page.set_option_value("res_option", uint32_t{5});
    EXPECT_EQ(page.get_option_value("res_option"), ConfigOptionValue(uint32_t{0}));
    EXPECT_TRUE(page.disabled_indices.contains(1));
    page.revert_temp_config();
    EXPECT_FALSE(page.disabled_indices.contains(1)) << "revert evaluates every rule";
}

// The source already holds its trigger value when the rule is added, yet the dependent stays
// enabled. Code that builds a page must therefore derive all dependencies once afterwards, or set
// the source, before the states can be relied on.
TEST(ConfigDependency, AddingARuleEvaluatesNothing) {
    Config page("General", "general", false);
    page.add_bool_option("source", "Source", "", true);
    page.add_bool_option("dependent", "Dependent", "", false);
    page.add_option_disable_dependency("dependent", "source", {ConfigOptionValue(true)});
    EXPECT_TRUE(page.disabled_indices.empty());
    page.derive_all_config_option_dependencies();
    EXPECT_TRUE(page.disabled_indices.contains(1));
}

}  // namespace
}  // namespace relux::config
