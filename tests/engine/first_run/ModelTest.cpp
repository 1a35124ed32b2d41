/*
 * Feeds builder output lines and phase changes into the first-run view and checks the state they
 * leave, with no window and no child process. A line goes through on_builder_line, which either
 * reads it as a progress line into phase and counts or treats it as ordinary output for the recent
 * lines. set_phase is the other way in: it stores phase and message, rebuilds the buttons and
 * resets focus and hover. The last checks cover fixed captions and step rows, including values
 * outside the enumerations.
 */
#include "engine/first_run/Model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace phc::first_run {
namespace {

// Nothing is put between the two parts, so kProgressPrefix has to bring its own separator before
// the first field.
std::string progress(const std::string& fields) { return std::string(kProgressPrefix) + fields; }

// One input line and the state expected after it. For a line that must be ignored, the expected
// values are simply the starting ones: ValidateRom, 7 and 9.
struct LineCase {
    const char* name;
    std::string line;
    Phase phase;  // after the line, from phase Welcome
    int32_t done;
    int32_t total;
    bool kept;  // reaches the recent lines
};

// Every line starts from a view in ValidateRom with compile counts 7/9 left over,
// so "changes nothing" shows as those values staying.
TEST(FirstRunModel, ProgressLinesFollowTheProtocolTable) {
    // An accepted line has a known lower-case word and exactly two numbers with 0 <= a <= b <=
    // 2147483647. A prefixed line that breaks this is dropped whole: it changes no state and does
    // not reach the recent lines either. Only compile keeps its numbers, so "rsp 1 2" moves to
    // GenerateAudio and replaces 7/9 with 0/0. Without the exact prefix a line counts as ordinary
    // output.
    const std::vector<LineCase> cases = {
        {"compile", progress("compile 3 10"), Phase::CompileModule, 3, 10, false},
        {"validate", progress("validate 0 0"), Phase::ValidateRom, 0, 0, false},
        {"cpu with blanks", progress(" \t cpu\v 0 \f 0 \t"), Phase::PrepareCpu, 0, 0, false},
        {"rsp", progress("rsp 1 2"), Phase::GenerateAudio, 0, 0, false},
        {"validate_module", progress("validate_module\t0\t0"), Phase::ValidateModule, 0, 0, false},
        {"install", progress("install 0 0"), Phase::InstallModule, 0, 0, false},
        {"signed numbers", progress("compile +2 +5"), Phase::CompileModule, 2, 5, false},
        {"equal counts", progress("compile 10 10"), Phase::CompileModule, 10, 10, false},
        {"a above b", progress("compile 11 10"), Phase::ValidateRom, 7, 9, false},
        {"negative a", progress("compile -1 10"), Phase::ValidateRom, 7, 9, false},
        {"fourth field", progress("compile 1 10 x"), Phase::ValidateRom, 7, 9, false},
        {"one number", progress("compile 1"), Phase::ValidateRom, 7, 9, false},
        {"letter glued", progress("compile 1a 10"), Phase::ValidateRom, 7, 9, false},
        {"no numbers", progress("install"), Phase::ValidateRom, 7, 9, false},
        {"too large", progress("compile 1 2147483648"), Phase::ValidateRom, 7, 9, false},
        {"largest", progress("compile 0 2147483647"), Phase::CompileModule, 0, 2147483647, false},
        {"sign alone", progress("compile + 3"), Phase::ValidateRom, 7, 9, false},
        {"unknown word", progress("link 1 2"), Phase::ValidateRom, 7, 9, false},
        {"word case", progress("Compile 1 2"), Phase::ValidateRom, 7, 9, false},
        {"prefix only", progress(""), Phase::ValidateRom, 7, 9, false},
        {"space not tab", "PHC_PROGRESS compile 1 2", Phase::ValidateRom, 7, 9, true},
        {"short line", "PHC_PROGRES", Phase::ValidateRom, 7, 9, true},
        {"ordinary", "-- Configuring done", Phase::ValidateRom, 7, 9, true},
        {"empty", "", Phase::ValidateRom, 7, 9, false},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        View view;
        view.phase = Phase::ValidateRom;
        view.done = 7;
        view.total = 9;
        view.message = "before";
        RecentLines recent;
        on_builder_line(view, recent, c.line);
        EXPECT_EQ(view.phase, c.phase);
        EXPECT_EQ(view.done, c.done);
        EXPECT_EQ(view.total, c.total);
        EXPECT_EQ(recent.size(), c.kept ? 1u : 0u);
        // The message is replaced only when the phase really changes. "validate 0 0" is accepted
        // and clears the counts, but the view is already in ValidateRom, so "before" stays.
        if (c.phase != Phase::ValidateRom) {
            EXPECT_EQ(view.message, phase_detail(c.phase));
        } else {
            EXPECT_EQ(view.message, "before");
        }
        // Model::line alone gives the same phase and counts.
        Model model{Phase::ValidateRom, 7, 9};
        model.line(c.line);
        EXPECT_EQ(model.phase, c.phase);
        EXPECT_EQ(model.done, c.done);
        EXPECT_EQ(model.total, c.total);
    }
}

TEST(FirstRunModel, RepeatedCompileLinesMoveTheCountsAndKeepTheMessage) {
    View view;
    RecentLines recent;
    on_builder_line(view, recent, progress("compile 3 10"));
    EXPECT_EQ(view.message, "Compiling the game module with your C++ compiler.");
    // A marker text: if the second compile line set the message again, the marker would be lost.
    view.message = "kept";
    on_builder_line(view, recent, progress("compile 4 10"));
    EXPECT_EQ(view.done, 4);
    EXPECT_EQ(view.total, 10);
    EXPECT_EQ(view.message, "kept");
    // A progress line never rebuilds the buttons.
    EXPECT_EQ(view.action_count, 0);
}

TEST(FirstRunModel, RecentLinesKeepTheLastFourAndCutLongLines) {
    View view;
    RecentLines recent;
    for (int i = 1; i <= 6; ++i) {
        on_builder_line(view, recent, "line " + std::to_string(i));
    }
    EXPECT_EQ(recent, (RecentLines{"line 3", "line 4", "line 5", "line 6"}));

    on_builder_line(view, recent, std::string(8192, 'x'));
    EXPECT_EQ(recent.back(), std::string(kShownLineBytes, 'x') + "...");
    // A cut never splits a UTF-8 character: "é" is two bytes.
    std::string accents;
    while (accents.size() < kShownLineBytes + 10) {
        accents += "\xC3\xA9";
    }
    // The leading "a" shifts each two-byte character to an odd offset, so the limit falls between
    // the two bytes of one. That character is dropped whole, which leaves kShownLineBytes - 1
    // bytes plus three dots.
    const std::string cut = shorten_line("a" + accents, kShownLineBytes);
    EXPECT_EQ(cut.size(), kShownLineBytes - 1 + 3);
    EXPECT_EQ(cut.substr(cut.size() - 5), "\xC3\xA9...");
}

TEST(FirstRunModel, SetPhaseRemembersTheFailedPhaseAndClearsCountsOutsideCompile) {
    View view;
    set_phase(view, Phase::CompileModule, "compiling");
    view.done = 3;
    view.total = 10;
    // Setting the same phase again changes the message but must not reset a count that is already
    // under way.
    set_phase(view, Phase::CompileModule, "still compiling");
    EXPECT_EQ(view.done, 3);
    EXPECT_EQ(view.total, 10);
    // Leaving CompileModule clears 3/10, and the phase that was current just before is stored as
    // the failed one. The step list later uses it to mark the row that broke.
    set_phase(view, Phase::NeedsAttention, "broken");
    EXPECT_EQ(view.failed_phase, Phase::CompileModule);
    EXPECT_EQ(view.done, 0);
    EXPECT_EQ(view.total, 0);
    EXPECT_EQ(view.message, "broken");
}

TEST(FirstRunModel, ButtonsFollowThePhase) {
    struct ButtonCase {
        Phase phase;
        bool saved;
        std::vector<Action> actions;
    };
    const std::vector<ButtonCase> cases = {
        {Phase::Welcome, true, {Action::UseSavedRom, Action::ChooseRom, Action::Quit}},
        {Phase::ChooseRom, true, {Action::UseSavedRom, Action::ChooseRom, Action::Quit}},
        {Phase::Welcome, false, {Action::ChooseRom, Action::Quit}},
        {Phase::Ready, false, {Action::Start}},
        {Phase::NeedsAttention, true, {Action::Retry, Action::ChooseRom, Action::Quit}},
        {Phase::ValidateRom, false, {Action::Cancel}},
        {Phase::CompileModule, true, {Action::Cancel}},
        {Phase::InstallModule, false, {Action::Cancel}},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(phase_name(c.phase));
        View view;
        // The ROM name has to be in place before set_phase, because the button list is built
        // during that call and offers UseSavedRom only when a name is there.
        view.saved_rom_name = c.saved ? "game.z64" : "";
        // Left-over focus and hover values, so that the reset to 0 and -1 below is visible.
        view.focus = 2;
        view.hover = 1;
        set_phase(view, c.phase, "");
        // Fatal on a mismatch, since the loop below indexes the view's actions by the expected
        // count.
        ASSERT_EQ(view.action_count, static_cast<int32_t>(c.actions.size()));
        for (size_t i = 0; i < c.actions.size(); ++i) {
            EXPECT_EQ(view.actions[i], c.actions[i]);
        }
        EXPECT_EQ(view.focus, 0);
        EXPECT_EQ(view.hover, -1);
    }
}

TEST(FirstRunModel, NamesAndCaptions) {
    EXPECT_STREQ(phase_name(Phase::Welcome), "Welcome to the slopes");
    EXPECT_STREQ(phase_name(Phase::CompileModule), "Compile game module");
    EXPECT_STREQ(phase_name(Phase::NeedsAttention), "Setup needs attention");
    // Values just past the last phase, negative ones and the largest int32 must take the fallback
    // caption and row -1 instead of indexing a table out of range.
    for (int32_t value : {10, 11, -1, -100, 0x7FFFFFFF}) {
        EXPECT_STREQ(phase_name(static_cast<Phase>(value)), "Setup");
        EXPECT_EQ(step_row(static_cast<Phase>(value)), -1);
    }
    EXPECT_STREQ(action_label(Action::UseSavedRom), "Use saved ROM");
    EXPECT_STREQ(action_label(Action::Quit), "Quit");
    EXPECT_STREQ(action_label(Action::None), "");
    EXPECT_STREQ(action_label(static_cast<Action>(7)), "");
    // Rows run from 0 for ChooseRom to 7 for Ready. Welcome comes before the list and so has no
    // row.
    EXPECT_EQ(step_row(Phase::ChooseRom), 0);
    EXPECT_EQ(step_row(Phase::Ready), 7);
    EXPECT_EQ(step_row(Phase::Welcome), -1);
}

}  // namespace
}  // namespace phc::first_run
