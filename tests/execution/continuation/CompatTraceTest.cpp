// The compatibility trace: coverage events, navigation milestones, input frames.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "execution/continuation/Continuation.h"
#include "game/frame/WatchTable.h"
#include "tests/fixtures/GuestRdram.h"

namespace phc::compat {
namespace {

// A trace printing into memory.
class TraceOutput {
public:
    // The stream is given the addresses of buffer_ and size_, so both must be declared before
    // file_. Declared after it, their initial values would be written once the stream was already
    // open on them.
    TraceOutput() : file_(open_memstream(&buffer_, &size_)) {}
    // fclose() makes the last update to buffer_, and the memory then belongs to the caller, so
    // free() has to follow it.
    ~TraceOutput() {
        std::fclose(file_);
        std::free(buffer_);
    }
    FILE* file() { return file_; }
    // buffer_ and size_ are current only after a flush. The text is never cleared, so a later call
    // returns the earlier lines too.
    std::string text() {
        std::fflush(file_);
        return std::string(buffer_, size_);
    }

private:
    char* buffer_ = nullptr;
    size_t size_ = 0;
    FILE* file_;
};

class CompatTraceTest : public ::testing::Test {
protected:
    // The trace knows the game's screens from the watch table the module installs.
    CompatTraceTest() { continuation::register_watch_table(game::kWatchTable); }

    void calls(Trace& trace, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            trace.on_call(rdram.rdram(), name);
        }
    }
    test::GuestRdram rdram;
    // The traces are locals of the tests that print here, so they are gone before the fixture
    // closes the stream.
    TraceOutput out;
};

TEST_F(CompatTraceTest, NoSwitchPrintsNothing) {
    // The three switches are, in order, compat_trace, manual and live_navigation; empty braces
    // leave all of them off.
    Trace trace({}, out.file());
    calls(trace, {"initMainMenu", "initCharacterSelectMenu", "updateControllerInputState", "initRaceSceneFlow"});
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(trace.milestones(), 0u);
    EXPECT_EQ(trace.navigation_stage(), 0u);
}

TEST_F(CompatTraceTest, SwitchesAreOnWhenTheVariableExistsEvenEmpty) {
    // Presence alone decides: both the empty text here and the "0" given to live navigation count
    // as on.
    setenv("PHC_COMPAT_TRACE", "", 1);
    unsetenv("PHC_P4A_MANUAL");
    setenv("PHC_P4A_LIVE_NAVIGATION", "0", 1);
    const TraceSwitches switches = read_trace_switches();
    EXPECT_TRUE(switches.compat_trace);
    EXPECT_FALSE(switches.manual);
    EXPECT_TRUE(switches.live_navigation);
    unsetenv("PHC_COMPAT_TRACE");
    unsetenv("PHC_P4A_LIVE_NAVIGATION");
    EXPECT_FALSE(read_trace_switches().any());
}

TEST_F(CompatTraceTest, NavigationInOrderReachesEveryMilestoneOnce) {
    Trace trace({false, true, false}, out.file());
    // Each step opens the way to the next one. The repeated gameplay calls, the second visit to
    // the main menu and the second finish add no line, because a milestone is reported once per
    // trace.
    calls(trace,
          {"initMainMenu", "initCharacterSelectMenu", "initCourseSelectMenu", "initRaceSceneFlow",
           "updateRaceGameplayFlow", "updateRaceGameplayFlow", "updateRaceGameplayFlow", "updateRaceGameplayFlow",
           "updateRaceGameplayFlow", "waitRaceFinishResultsFlow", "initMainMenu", "waitRaceFinishResultsFlow"});
    EXPECT_EQ(out.text(),
              "P4A milestone: menu_navigation (initMainMenu)\n"
              "P4A milestone: character_select (initCharacterSelectMenu)\n"
              "P4A milestone: course_select (initCourseSelectMenu)\n"
              "P4A milestone: interactive_race_scene (initRaceSceneFlow)\n"
              "P4A milestone: race_active (updateRaceGameplayFlow)\n"
              "P4A milestone: race_finish (waitRaceFinishResultsFlow)\n");
    // Six bits for the six lines printed: 2 + 4 + 8 + 64 + 16 + 1024 = 1118.
    EXPECT_EQ(trace.milestones(), (1u << 1) | (1u << 2) | (1u << 3) | (1u << 6) | (1u << 4) | (1u << 10));
    // The stage follows the present position while milestones() keeps all that was reached, so
    // entering the menu again drops the race bits from the stage only.
    EXPECT_EQ(trace.navigation_stage(), 2u);  // the main menu entered again
}

TEST_F(CompatTraceTest, RaceStageKeepsItsBitsOverManyGameplayFrames) {
    // The race-running bit is set, not added: frames after the first must keep
    // the race interactive and the finish reachable.
    Trace trace({false, true, false}, out.file());
    // The multiplayer course menu serves as the course step just as the single one does.
    calls(trace, {"initMainMenu", "initCharacterSelectMenu", "initMultiplayerCourseSelectMenu", "initRaceSceneFlow"});
    for (int frame = 0; frame < 7; ++frame) {
        trace.on_call(rdram.rdram(), "updateRaceGameplayFlow");
    }
    // 78 is 64 + 8 + 4 + 2, the steps up to the race scene, and setting bit 0x10 makes it 94
    // however many frames pass. Adding 16 on seven frames would give 78 + 112 = 190.
    EXPECT_EQ(trace.navigation_stage(), 78u | 0x10u);
    // Race players make a milestone only after the title demo was entered, so in this normal race
    // they print nothing, and the finish is still reached.
    calls(trace, {"initRacePlayers", "waitRaceFinishResultsFlow"});
    const std::string text = out.text();
    EXPECT_EQ(text.find("demo_race_players"), std::string::npos);
    EXPECT_NE(text.find("P4A milestone: race_finish (waitRaceFinishResultsFlow)\n"), std::string::npos);
}

TEST_F(CompatTraceTest, StepsOutOfOrderReachNoMilestone) {
    Trace trace({false, false, true}, out.file());
    // Without the main menu first, none of the later steps counts and the stage stays 0.
    calls(trace, {"initCharacterSelectMenu", "initCourseSelectMenu", "initRaceSceneFlow", "updateRaceGameplayFlow",
                  "waitRaceFinishResultsFlow"});
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(trace.navigation_stage(), 0u);
    // Demo races: the title demo resets the stage, and its race players count.
    calls(trace, {"initMainMenu", "initTitleDemoRaceIntro", "initRacePlayers", "initRacePlayers",
                  "initControllerPakReplaySaveMessageFlow", "initRaceSetupSaveMenu", "updateRaceSetupRumblePrompt",
                  "initMainMenuDemoRaceIntro"});
    // The second initRacePlayers adds no line. The controller pak, save and rumble screens are
    // reported although the stage is 0, so they do not depend on the menu order.
    EXPECT_EQ(out.text(),
              "P4A milestone: menu_navigation (initMainMenu)\n"
              "P4A milestone: title_demo_entered (initTitleDemoRaceIntro)\n"
              "P4A milestone: demo_race_players (initRacePlayers)\n"
              "P4A milestone: controller_pak (initControllerPakReplaySaveMessageFlow)\n"
              "P4A milestone: save_select (initRaceSetupSaveMenu)\n"
              "P4A milestone: rumble_prompt (updateRaceSetupRumblePrompt)\n");
    EXPECT_EQ(trace.navigation_stage(), 0u);
}

TEST_F(CompatTraceTest, LiveNavigationCountsInputFrames) {
    Trace live({false, false, true}, out.file());
    calls(live, {"updateControllerInputState", "updateControllerInputState"});
    // Unlike milestones, input frames print on each call, with a count that starts at 1. The
    // manual switch alone does not print them.
    EXPECT_EQ(out.text(), "P4A input_frame=1\nP4A input_frame=2\n");
    TraceOutput manual_out;
    Trace manual({false, true, false}, manual_out.file());
    manual.on_call(rdram.rdram(), "updateControllerInputState");
    EXPECT_EQ(manual_out.text(), "");
    // A null function name must be accepted; the test only needs the call to return.
    manual.on_call(rdram.rdram(), nullptr);
}

TEST_F(CompatTraceTest, CoverageLinesCarryTheGuestSnapshot) {
    rdram.set_u8(0x800EC9C2, 3);
    rdram.set_u16(0x80121B50, 0xFFFE);  // course is signed
    // The character is an unsigned byte: read as signed, 200 would print as -56.
    rdram.set_u8(0x80121D85, 200);
    rdram.set_u8(0x80121B55, 2);
    rdram.set_u8(0x80122292, 0);
    rdram.set_u8(0x80121B5F, 1);
    rdram.set_u8(0x8010ADF9, 9);
    Trace trace({true, false, false}, out.file());
    // Only the first call is an event. The second name is unknown, and the gameplay frame comes
    // before any race has started.
    calls(trace, {"initMainMenu", "initSomethingUnlisted", "updateRaceGameplayFlow"});
    EXPECT_EQ(out.text(), "COMPAT main_menu mode=3 course=-2 character=200 players=2 item=0 results=1 progression=9\n");
    EXPECT_EQ(trace.milestones(), 0u);  // milestones need their own switch
}

TEST_F(CompatTraceTest, EachRaceHasItsOwnFinishAndItems) {
    Coverage coverage;
    Snapshot snapshot{};
    // Feeds one call to the coverage and gives the event name, or "-" when there is none. The item
    // falls back to 0 whenever a call does not name one.
    auto event = [&](const char* name, int item = 0) -> std::string {
        snapshot.item = item;
        auto observed = coverage.observe(name, snapshot);
        return observed ? observed->name : "-";
    };
    EXPECT_EQ(event("waitRaceFinishResultsFlow"), "-");  // no race yet
    // Item 2 seen before a race is not reported, and it must not count as seen either: the first
    // race below still reports it.
    EXPECT_EQ(event("updateRaceGameplayFlow", 2), "-");
    EXPECT_EQ(event(nullptr), "-");
    std::vector<std::string> seen;
    for (int race = 0; race < 2; ++race) {
        seen.push_back(event("initRaceSceneFlow"));
        // Items 0 and 6 give no event. The first 2 is reported and its repeat is not, then 5 and 1
        // are reported, three item events in each race.
        for (int item : {0, 6, 2, 2, 5, 1}) {
            seen.push_back(event("updateRaceGameplayFlow", item));
        }
        seen.push_back(event("waitRaceFinishResultsFlow"));
        seen.push_back(event("waitRaceFinishResultsFlow"));
    }
    const std::vector<std::string> one_race = {
        "race_start", "-", "-", "item_observed", "-", "item_observed", "item_observed", "race_finish", "-"};
    // Expecting the same list twice shows that a new race scene forgets the items and the finish
    // of the race before.
    std::vector<std::string> both = one_race;
    both.insert(both.end(), one_race.begin(), one_race.end());
    EXPECT_EQ(seen, both);

    // Both course menus share the name course_select, so a coverage line does not tell which of
    // the two was opened.
    const std::pair<const char*, const char*> screens[] = {
        {"initTitleDemoRaceIntro", "title_enter"},
        {"initMainMenuDemoRaceIntro", "attract_enter"},
        {"initMainMenu", "main_menu"},
        {"initMainMenuSettings", "options"},
        {"initRaceSetupMenu", "player_count"},
        {"initRaceSetupSaveMenu", "save_select"},
        {"initCharacterSelectMenu", "character_select"},
        {"initCourseSelectMenu", "course_select"},
        {"initMultiplayerCourseSelectMenu", "course_select"},
        {"initRaceSplitscreenSelectMenu", "splitscreen_select"},
        {"initRaceTypeSelectMenu", "race_type_select"},
        {"initTrainingCourseRace", "training"},
        {"initRaceGhostReplayFlow", "replay"},
        {"initEndingCreditsFlow", "ending"},
    };
    for (const auto& [function, name] : screens) {
        EXPECT_EQ(event(function), name);
        EXPECT_EQ(event(function), name);  // screen events come every time
    }
}

}  // namespace
}  // namespace phc::compat
