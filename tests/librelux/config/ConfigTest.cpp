// A page's values and callbacks: direct pages, pages whose edits need applying,
// reverting, errors for unknown options and the refresh notices.

#include "librelux/src/config/Config.h"

#include <gtest/gtest.h>

#include <cmath>

#include "librelux/src/files/Files.h"
#include "tests/fixtures/TempFolder.h"

namespace relux::config {
namespace {

// Small pages are built in code, edited, and observed in two ways: a Recorder keeps each callback
// as a Call, so that tests can compare whole sequences, and the page collects refresh notices in
// pending_updates until a test clears them. The third constructor argument decides the path of an
// edit. With true it goes to a temporary copy and is committed by save_config; with false it is
// committed at once. The fixture registers a temporary folder first, because saving writes a file.
struct Call {
    ConfigOptionValue new_value;
    ConfigOptionValue old_value;
    OptionChangeContext context;
    bool operator==(const Call&) const = default;
};

// Records every callback of one option.
struct Recorder {
    std::vector<Call> calls;
    // The callback holds a pointer to this Recorder, which must therefore stay in place for as
    // long as the page may call it.
    OptionChangeCallback callback() {
        return [this](const ConfigOptionValue& n, const ConfigOptionValue& o, OptionChangeContext c) {
            calls.push_back({n, o, c});
        };
    }
};

class ConfigPage : public ::testing::Test {
protected:
    void SetUp() override { relux::register_config_path(folder.path()); }
    phc::test::TempFolder folder;
};

// Being dirty means that the temporary value differs from the committed one: setting 2.0 and then
// 1.0 again leaves the page clean, although both edits were reported. A save reports once more as
// Applied, with the last committed value, 1.0, as the old one.
TEST_F(ConfigPage, EditsStayTemporaryUntilSaved) {
    Config page("Graphics", "graphics", true);
    page.add_number_option("scale", "Scale", "", 0, 10, 1, 0, false, 1.0);
    Recorder recorder;
    page.add_option_change_callback("scale", recorder.callback());

    page.set_option_value("scale", 2.0);
    EXPECT_EQ(page.get_option_value("scale"), ConfigOptionValue(1.0));
    EXPECT_EQ(page.get_temp_option_value("scale"), ConfigOptionValue(2.0));
    EXPECT_TRUE(page.is_dirty());
    page.set_option_value("scale", 1.0);
    EXPECT_FALSE(page.is_dirty());
    EXPECT_EQ(recorder.calls,
              (std::vector<Call>{{2.0, 1.0, OptionChangeContext::Edited}, {1.0, 2.0, OptionChangeContext::Edited}}));

    recorder.calls.clear();
    page.set_option_value("scale", 2.0);
    EXPECT_TRUE(page.save_config());
    EXPECT_FALSE(page.is_dirty());
    EXPECT_EQ(page.get_option_value("scale"), ConfigOptionValue(2.0));
    EXPECT_EQ(recorder.calls,
              (std::vector<Call>{{2.0, 1.0, OptionChangeContext::Edited}, {2.0, 1.0, OptionChangeContext::Applied}}));
}

TEST_F(ConfigPage, DirectPageCommitsEveryChangeAtOnce) {
    Config page("General", "general", false);
    page.add_bool_option("rumble", "Rumble", "", true);
    Recorder recorder;
    page.add_option_change_callback("rumble", recorder.callback());
    page.set_option_value("rumble", false);
    EXPECT_EQ(page.get_option_value("rumble"), ConfigOptionValue(false));
    EXPECT_FALSE(page.is_dirty());
    // A direct page reports one Applied call and no Edited call before it.
    EXPECT_EQ(recorder.calls, (std::vector<Call>{{false, true, OptionChangeContext::Applied}}));
    // Applying on a direct page keeps the committed value instead of resetting it.
    page.apply_option_value("rumble");
    EXPECT_EQ(page.get_option_value("rumble"), ConfigOptionValue(false));
    EXPECT_EQ(recorder.calls.size(), 1u);
}

// Setting a source to the value it already has still runs its rules. Here the trigger is true and
// the source is false, so the rule enables dependent again and overrides the state set by hand: a
// disabled state on an option with a rule lasts until its source is next set.
TEST_F(ConfigPage, UnchangedValueCallsNoCallbackButStillEvaluatesRules) {
    Config page("General", "general", false);
    page.add_bool_option("source", "Source", "", false);
    page.add_bool_option("dependent", "Dependent", "", false);
    page.add_option_disable_dependency("dependent", "source", {ConfigOptionValue(true)});
    Recorder recorder;
    page.add_option_change_callback("source", recorder.callback());
    page.update_option_disabled("dependent", true);  // an owner's own state
    page.set_option_value("source", false);          // same value as before
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_FALSE(page.disabled_indices.contains(1)) << "the rule was evaluated again";
}

// A change is detected by comparing values, and NaN is unequal to itself, so setting it twice
// gives two callbacks.
TEST_F(ConfigPage, NanNeverEqualsItselfSoEverySetIsAChange) {
    Config page("Graphics", "graphics", true);
    page.add_number_option("gamma", "Gamma", "", 0, 0, 0, 2, false, 1.0);
    Recorder recorder;
    page.add_option_change_callback("gamma", recorder.callback());
    page.set_option_value("gamma", std::nan(""));
    page.set_option_value("gamma", std::nan(""));
    EXPECT_EQ(recorder.calls.size(), 2u);
    EXPECT_TRUE(page.is_dirty());
}

// Reverting notifies every option, edited or not, since a view has to redraw them all; callbacks
// run just for values that really change. The revert from "y" to "x" is reported as Edited because
// the temporary copy changes and the committed value does not.
TEST_F(ConfigPage, RevertRestoresCommittedValuesAndReportsEveryOption) {
    Config page("Graphics", "graphics", true);
    page.add_bool_option("a", "A", "", false);
    page.add_string_option("b", "B", "", "x");
    Recorder recorder;
    page.add_option_change_callback("b", recorder.callback());

    page.revert_temp_config();
    EXPECT_TRUE(recorder.calls.empty()) << "nothing pending";
    ASSERT_EQ(page.pending_updates.size(), 2u);
    EXPECT_EQ(page.pending_updates[1].update_types,
              std::vector<ConfigOptionUpdateType>{ConfigOptionUpdateType::ValueChanged});

    page.pending_updates.clear();
    recorder.calls.clear();
    page.set_option_value("b", std::string("y"));
    page.revert_temp_config();
    EXPECT_FALSE(page.is_dirty());
    EXPECT_EQ(page.get_temp_option_value("b"), ConfigOptionValue(std::string("x")));
    EXPECT_EQ(recorder.calls.back(), (Call{std::string("x"), std::string("y"), OptionChangeContext::Edited}));

    Config direct("General", "general", false);
    direct.add_bool_option("a", "A", "", false);
    direct.set_option_value("a", true);
    // Drops the notice from the edit, so that an empty list afterwards shows that reverting a
    // direct page does nothing.
    direct.pending_updates.clear();
    direct.revert_temp_config();
    EXPECT_EQ(direct.get_option_value("a"), ConfigOptionValue(true));
    EXPECT_TRUE(direct.pending_updates.empty());
}

// Lookups of the option itself throw, while reading a value gives an empty one and writing has no
// effect. The exceptions are caught by hand because their exact text is part of the test.
TEST_F(ConfigPage, UnknownOptionsThrowOnLookupAndAreIgnoredElsewhere) {
    Config page("General", "general", true);
    for (int i = 0; i < 10; ++i) {
        page.add_bool_option("o" + std::to_string(i), "O", "", false);
    }
    try {
        page.get_option(99);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Option index out of range: 99");
    }
    try {
        page.get_option("missing");
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Option ID not found: missing");
    }
    EXPECT_FALSE(page.has_option("missing"));
    EXPECT_EQ(page.get_option_value("missing"), ConfigOptionValue());
    EXPECT_EQ(page.get_option_default_value("missing"), ConfigOptionValue());
    page.set_option_value("missing", true);
    page.apply_option_value("missing");
    EXPECT_FALSE(page.is_dirty());
    EXPECT_TRUE(page.pending_updates.empty());
}

// The caller chooses just the default. Bounds, step and precision are fixed, and precision 0 means
// that the value is saved as a whole number.
TEST_F(ConfigPage, PercentOptionIsAWholeNumberFromZeroToHundred) {
    Config page("Sound", "sound", false);
    page.add_percent_number_option("volume", "Volume", "", 70);
    const auto& details = std::get<ConfigOptionNumber>(page.get_option("volume").details);
    EXPECT_EQ(details.min, 0);
    EXPECT_EQ(details.max, 100);
    EXPECT_EQ(details.step, 1);
    EXPECT_EQ(details.precision, 0);
    EXPECT_TRUE(details.percent);
    EXPECT_EQ(page.get_option_value("volume"), ConfigOptionValue(70.0));
}

// A repeated id does not replace the first option: both stay in the schema and the first is still
// reached by index 0, but the id now leads to the second. Callbacks differ, as one id holds one
// callback and the later registration discards the earlier.
TEST_F(ConfigPage, LaterCallbackAndLaterOptionTakeOverTheirId) {
    Config page("General", "general", false);
    page.add_bool_option("flag", "First", "", false);
    page.add_bool_option("flag", "Second", "", true);
    EXPECT_EQ(page.get_config_schema().options.size(), 2u);
    EXPECT_EQ(page.get_option("flag").name, "Second");
    EXPECT_EQ(page.get_option(0).name, "First");
    EXPECT_EQ(page.get_option_value("flag"), ConfigOptionValue(true));

    Recorder first, second;
    page.add_option_change_callback("flag", first.callback());
    page.add_option_change_callback("flag", second.callback());
    page.set_option_value("flag", false);
    EXPECT_TRUE(first.calls.empty());
    EXPECT_EQ(second.calls.size(), 1u);
}

// Four reports, for mode, flag, mode and flag, become two entries in the order of each option's
// first report. Within an entry the types keep their order and repeats are not merged, so mode
// lists EnumDetailsText twice.
TEST_F(ConfigPage, NoticesAreGroupedPerOptionInReportOrder) {
    Config page("General", "general", false);
    page.add_enum_option("mode", "Mode", "", {{0u, "a"}, {1u, "b"}}, 0);
    page.add_bool_option("flag", "Flag", "", false);
    page.update_option_enum_details("mode", "text");
    page.update_option_value("flag", true);
    page.update_option_enum_details("mode", "text");  // reported again, same text
    page.update_option_description("flag", "new help");
    EXPECT_EQ(page.get_enum_option_details(0), "text");
    EXPECT_EQ(page.get_enum_option_details(1), "");
    EXPECT_EQ(page.get_option("flag").description, "new help");
    ASSERT_EQ(page.pending_updates.size(), 2u);
    EXPECT_EQ(page.pending_updates[0].option_index, 0u);
    EXPECT_EQ(page.pending_updates[0].update_types,
              (std::vector<ConfigOptionUpdateType>{ConfigOptionUpdateType::EnumDetailsText,
                                                   ConfigOptionUpdateType::EnumDetailsText}));
    EXPECT_EQ(page.pending_updates[1].update_types,
              (std::vector<ConfigOptionUpdateType>{ConfigOptionUpdateType::ValueChanged,
                                                   ConfigOptionUpdateType::DescriptionText}));
}

// While a callback runs, it may replace itself and add enough options for their storage to move.
// The page must therefore not depend on references to its stored callback or options across the
// call.
TEST_F(ConfigPage, CallbackMayEditThePageThatCalledIt) {
    Config page("General", "general", false);
    page.add_bool_option("a", "A", "", false);
    page.add_bool_option("b", "B", "", false);
    int calls = 0;
    page.add_option_change_callback("a",
                                    [&](const ConfigOptionValue& v, const ConfigOptionValue&, OptionChangeContext) {
                                        ++calls;
                                        page.add_option_change_callback("a", {});  // replaces the running callback
                                        for (int i = 0; i < 64; ++i) {
                                            page.add_bool_option("extra" + std::to_string(i), "E", "", false);
                                        }
                                        // Reads v after both changes, so the argument has to
                                        // outlive the replaced callback and the moved options.
                                        page.set_option_value("b", std::get<bool>(v));
                                    });
    page.set_option_value("a", true);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(page.get_option_value("b"), ConfigOptionValue(true));
}

}  // namespace
}  // namespace relux::config
