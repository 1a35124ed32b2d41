// The split-screen select and the race type select as game task 4: the
// widgets' handshake pass by pass (the icon column, the cards' settled count,
// the lead card's widgets, the cursor and the description), the input (hold
// and repeat, A waiting for the settled cards, START not, the refused
// option), the confirmation counter and the leave signal, the hand-off by
// option and the fade-out's exit code, each screen from its re-entry phase
// (no assets needed) and, booted, from its entry.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "corevisor/src/pfs/Pfs.h"
#include "game/frontend/ScreenFlow.h"
#include "game/frontend/ScrollingMenuBackdrop.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderScratch.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/select/SelectScreens.h"
#include "tests/fixtures/HuffmanAssetEncoder.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/game/frontend/DrawnSprites.h"
#include "tests/game/frontend/MenuDrawingTestSupport.h"
#include "tests/game/screens/ScreenPasses.h"

namespace phc::test {
namespace select_screens_test {

namespace addr = game::addr;
using Sounds = std::vector<int>;

constexpr uint32_t kScreen = game::kScreenTask;
constexpr uint32_t kA = 0x8000, kB = 0x4000, kStart = 0x1000, kUp = 0x0800, kDown = 0x0400;

// What tells the screens apart for the tests.
struct Screen {
    const char* name;
    uint32_t reentry;
    uint32_t update;
    uint32_t handOff;
    uint32_t fadeOut;
    uint32_t courseMenu;
    uint32_t highlight;
    uint32_t cursorState;
    uint32_t iconUpdate;
    uint32_t cursorUpdate;
    uint32_t portraitUpdate;
    int cards;
    int leavePass;  // passes after the confirm until the leave signal
};
const Screen kSplit{"Splitscreen",
                    addr::returnToRaceSplitscreenSelectMenu,
                    addr::updateRaceSplitscreenSelectMenu,
                    addr::handleRaceSplitscreenSelectMenuSelection,
                    addr::fadeOutRaceSplitscreenSelectMenu,
                    addr::initCharacterSelectCourseMenuFromPlayerSelect,
                    game::splitscreenSelectHighlight,
                    game::splitscreenSelectCursorState,
                    addr::updateRaceSplitscreenSelectPlayerCountIcons,
                    addr::updateRaceSplitscreenSelectCursor,
                    addr::updateRaceSplitscreenSelectPortrait,
                    5,
                    6};
const Screen kRace{"RaceType",
                   addr::returnToRaceTypeSelectMenu,
                   addr::updateRaceTypeSelectMenu,
                   addr::handleRaceTypeSelectMenuSelection,
                   addr::fadeOutRaceTypeSelectMenu,
                   addr::initCharacterSelectCourseMenuFromRaceTypeSelect,
                   game::raceTypeSelectHighlight,
                   game::raceTypeSelectCursorState,
                   addr::updateRaceTypeSelectOptionIcons,
                   addr::updateRaceTypeSelectCursor,
                   addr::updateRaceTypeSelectPortrait,
                   4,
                   7};

// The screens over the front end's harness, opened at their re-entry phase,
// which loads nothing: the widgets come in exactly as after the entry.
class SelectPasses : public ScreenPasses {
protected:
    // A render scratch block, so the widgets' draws queue (nothing runs them:
    // no frame is submitted).
    SelectPasses() {
        expose_folder_functions<31>();
        game::initRelocatableHeap(rdram());
        game::allocRenderCallbackScratchBuffer(rdram());
        game::resetRenderScratchAllocator(rdram());
    }
    void open(const Screen& s, uint8_t highlight) {
        kernel.memory.set_u8(s.highlight, highlight);
        game::createGameTask(rdram(), kScreen, s.reentry, 100);
        kernel.memory.set_u32(game::splitscreenSelectPortraitAlpha, 0);
    }
    // The live record running `callback`, 0 when none.
    uint32_t widget(uint32_t callback) {
        for (uint32_t i = 0; i < game::kCallbackTaskCount; ++i) {
            const uint32_t t = game::callbackTaskRecord(i);
            if (kernel.memory.s16(t + game::callback_task::inUse) != 0 &&
                kernel.memory.u32(t + game::callback_task::callback) == callback)
                return t;
        }
        return 0;
    }
    int32_t settled() { return kernel.memory.s32(game::screenExitCode); }
    uint8_t counter() { return kernel.memory.u8(game::selectConfirmCounter); }
    uint8_t leave() { return kernel.memory.u8(game::selectLeaveSignal); }
    uint8_t highlight(const Screen& s) { return kernel.memory.u8(s.highlight); }
    // Passes until the screen takes input: the cursor in and, on the
    // split-screen screen, the description at full alpha; and every card settled.
    int runToInput(const Screen& s) {
        int passes = 0;
        while (passes < 200 && !(kernel.memory.u8(s.cursorState) == 1 && settled() == s.cards &&
                                 (&s != &kSplit || kernel.memory.s16(game::splitscreenSelectPortraitAlpha) == 256))) {
            pass();
            ++passes;
        }
        EXPECT_LT(passes, 200) << "the input never opened";
        return passes;
    }
    // A press is read on the pass after the pad goes down.
    Sounds press(uint32_t buttons) {
        Sounds sounds = pass(buttons);
        for (int s : pass())
            sounds.push_back(s);
        return sounds;
    }
};

class BothScreens : public SelectPasses, public ::testing::WithParamInterface<const Screen*> {};

// ---- The handshake ----

TEST_F(SelectPasses, ReentryCreatesTheColumnOnItsFirstPassAndTheCardsOnTheColumnsEighteenthPass) {
    open(kSplit, 0);
    pass();  // the re-entry
    EXPECT_EQ(phase(kScreen), addr::updateRaceSplitscreenSelectMenu);
    EXPECT_EQ(word(kScreen, 0), 1);
    pass();
    EXPECT_EQ(word(kScreen, 0), 0);
    ASSERT_NE(widget(addr::updateRaceSplitscreenSelectPlayerCountIcons), 0u)
        << "created before the widgets' run, so it ran its init in the same pass";
    int columnPasses = 0;
    while (widget(addr::updateRaceSplitscreenSelectOption0Frame) == 0 && columnPasses < 40) {
        pass();
        ++columnPasses;
    }
    EXPECT_EQ(columnPasses, 18);
    // The settled count, pass by pass, from the cards' first pass: the four
    // stacked cards wait out of view from their first pass, the lead card
    // counts from its sixth.
    std::vector<int> counts;
    for (int i = 0; i < 7; ++i) {
        pass();
        counts.push_back(settled());
    }
    EXPECT_EQ(counts, (std::vector<int>{4, 4, 4, 4, 4, 5, 5}));
}

TEST_F(SelectPasses, TheRaceTypeColumnCreatesItsFourCardsOnItsSixteenthPass) {
    open(kRace, 0);
    pass();
    pass();
    int columnPasses = 0;
    while (widget(addr::updateRaceTypeSelectOption0Frame) == 0 && columnPasses < 40) {
        pass();
        ++columnPasses;
    }
    EXPECT_EQ(columnPasses, 16);
}

TEST_F(SelectPasses, HighlightFourAtCreationDropsCardsOneToFourTogetherAndCountsFromTheirEighthPass) {
    open(kSplit, 4);
    while (widget(addr::updateRaceSplitscreenSelectOption4Frame) == 0)
        pass();
    std::vector<int> counts;
    for (int i = 0; i < 9; ++i) {
        pass();
        counts.push_back(settled());
    }
    EXPECT_EQ(counts, (std::vector<int>{0, 0, 0, 0, 0, 1, 1, 5, 5}));
}

TEST_P(BothScreens, TheInputOpensOnceTheCursorIsInAndTheWidgetsLayerAsDesigned) {
    const Screen& s = *GetParam();
    open(s, 0);
    runToInput(s);
    // Widgets update by descending priority and are drawn in the reverse
    // order: the cursor (100) runs first and is drawn above the column, the
    // lead card (95) runs last of the cards and is drawn first, the backdrop
    // last of all.
    std::vector<uint32_t> order;
    for (uint32_t t = kernel.memory.u32(game::callbackTaskListHead + 4); t != 0; t = kernel.memory.u32(t + 4))
        order.push_back(kernel.memory.u32(t + game::callback_task::callback));
    const auto at = [&](uint32_t callback) { return std::find(order.begin(), order.end(), callback) - order.begin(); };
    EXPECT_LT(at(s.cursorUpdate), at(s.iconUpdate));
    const uint32_t lead =
        &s == &kSplit ? addr::updateRaceSplitscreenSelectOption0Frame : addr::updateRaceTypeSelectOption0Frame;
    EXPECT_LT(at(s.iconUpdate), at(lead));
    EXPECT_EQ(at(lead), static_cast<long>(order.size()) - 1)
        << "the lead card runs last (the backdrop belongs to the entry, not the re-entry)";
    EXPECT_EQ(kernel.memory.u32(game::menuWidgetTasks), widget(s.cursorUpdate)) << "the lead card keeps the cursor";
}
INSTANTIATE_TEST_SUITE_P(Screens, BothScreens, ::testing::Values(&kSplit, &kRace),
                         [](const auto& info) { return std::string(info.param->name); });

// ---- Moving and the settled cards ----

TEST_F(SelectPasses, AMoveDropsTheNextCardForSevenPassesDuringWhichAAndBWaitButStartConfirms) {
    open(kSplit, 2);
    runToInput(kSplit);
    EXPECT_EQ(press(kDown), Sounds{25});
    EXPECT_EQ(highlight(kSplit), 3);
    EXPECT_EQ(settled(), 4) << "card 3 drops";
    EXPECT_TRUE(press(kA).empty()) << "A waits for five settled cards";
    EXPECT_TRUE(press(kB).empty()) << "so does B";
    EXPECT_EQ(counter(), 0);
    std::vector<int> counts;
    for (int i = 0; i < 4; ++i) {
        pass();
        counts.push_back(settled());
    }
    EXPECT_EQ(counts, (std::vector<int>{4, 5, 5, 5})) << "card 3 lands on its seventh pass, counts from its eighth";
    // Back up: card 3 rises, and START does not wait for it.
    press(kUp);
    EXPECT_EQ(settled(), 4);
    EXPECT_EQ(press(kStart), Sounds{24});
    EXPECT_EQ(counter(), 2);
    EXPECT_EQ(highlight(kSplit), 2);
}

TEST_F(SelectPasses, AReversalInMidDropTurnsTheCardBackOnTheNextPass) {
    open(kSplit, 0);
    runToInput(kSplit);
    const uint32_t card1 = widget(addr::updateRaceSplitscreenSelectOption1Frame);
    ASSERT_NE(card1, 0u);
    pass(kDown);
    pass(kDown);
    EXPECT_EQ(kernel.memory.s16(card1 + game::select_stacked_card::y), -320 + 72);
    pass(kUp);
    EXPECT_EQ(kernel.memory.s16(card1 + game::select_stacked_card::y), -320 + 36) << "rising on the next pass";
    EXPECT_EQ(kernel.memory.u8(card1 + game::select_stacked_card::state), game::select_card_state::rising);
    pass();
    EXPECT_EQ(kernel.memory.s16(card1 + game::select_stacked_card::y), -320);
    EXPECT_EQ(kernel.memory.u8(card1 + game::select_stacked_card::state), game::select_card_state::settled);
}

TEST_F(SelectPasses, RaceTypeThreeBouncesAfterLandingAndCountsFromItsNinthPass) {
    open(kRace, 2);
    runToInput(kRace);
    const uint32_t card = widget(addr::updateRaceTypeSelectOption3Frame);
    ASSERT_NE(card, 0u);
    press(kDown);
    for (int i = 0;
         i < 20 && kernel.memory.u8(card + game::select_bounce_card::state) != game::select_card_state::bounceUp; ++i)
        pass();
    ASSERT_EQ(kernel.memory.s16(card + game::select_bounce_card::y), -72) << "the landing pass";
    std::vector<int> ys;
    std::vector<int> counts;
    for (int i = 0; i < 9; ++i) {
        pass();
        ys.push_back(kernel.memory.s16(card + game::select_bounce_card::y));
        counts.push_back(settled());
    }
    EXPECT_EQ(ys, (std::vector<int>{-80, -72, -76, -72, -74, -72, -73, -72, -72}));
    EXPECT_EQ(counts, (std::vector<int>{3, 3, 3, 3, 3, 3, 3, 3, 4}));
}

// ---- Hold and repeat ----

struct HoldCase {
    const char* name;
    const Screen* screen;
    uint8_t start;
    uint32_t pad;
    int passes;
    std::vector<int> moves;  // the passes (from 1) on which the highlight changed
};
class HoldRepeat : public SelectPasses, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(HoldRepeat, AHeldDirectionStepsOnThePressThenAfterTheScreensDelayThenEveryThree) {
    const HoldCase& c = GetParam();
    open(*c.screen, c.start);
    runToInput(*c.screen);
    std::vector<int> moves;
    uint8_t before = highlight(*c.screen);
    for (int p = 1; p <= c.passes; ++p) {
        pass(c.pad);
        if (highlight(*c.screen) != before)
            moves.push_back(p);
        before = highlight(*c.screen);
    }
    EXPECT_EQ(moves, c.moves);
}
const HoldCase kHoldCases[] = {
    // The press pass, 11 passes later (8 on the race type screen), then every 3.
    {"SplitDownFromZero", &kSplit, 0, kDown, 24, {1, 12, 15, 18}},
    {"SplitUpFromFourOnTheStick", &kSplit, 4, game::kStickUp, 24, {1, 12, 15, 18}},
    {"RaceDownFromZero", &kRace, 0, kDown, 16, {1, 9, 12}},
    {"UpAndDownTogetherGoUp", &kSplit, 2, kUp | kDown, 2, {1}},
    {"UpOnZeroIsStill", &kSplit, 0, kUp, 4, {}},
    {"RaceDownStopsAtThree", &kRace, 2, kDown, 16, {1}},
    {"SplitDownStopsAtFour", &kSplit, 3, kDown, 16, {1}},
};
INSTANTIATE_TEST_SUITE_P(Table, HoldRepeat, ::testing::ValuesIn(kHoldCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelectPasses, TheHoldCounterStaysInTheRepeatingRangeAndAMoveOfTheRaceTypeSetsCourseNine) {
    EXPECT_EQ(game::nextSelectRepeatCounter(0, 12), 0);
    EXPECT_EQ(game::nextSelectRepeatCounter(11, 12), 12);
    EXPECT_EQ(game::nextSelectRepeatCounter(0xFFFE, 12), 12);
    kernel.memory.set_u16(game::raceSession + game::race_session::courseId, 7);
    open(kRace, 0);
    pass();
    EXPECT_EQ(kernel.memory.s16(game::raceSession + game::race_session::courseId), 9) << "7 becomes 9 at re-entry";
    runToInput(kRace);
    kernel.memory.set_u16(game::raceSession + game::race_session::courseId, 4);
    pass();
    EXPECT_EQ(kernel.memory.s16(game::raceSession + game::race_session::courseId), 4) << "no move, no change";
    press(kDown);
    EXPECT_EQ(kernel.memory.s16(game::raceSession + game::race_session::courseId), 9);
}

// ---- Confirming ----

TEST_F(SelectPasses, OptionThreeIsRefusedToCharacterFiveOnlyAndItsDescriptionSaysSo) {
    for (uint8_t character : {5, 2}) {
        SCOPED_TRACE(character);
        kernel.memory.set_u8(game::selectPlayerCharacter, character);
        game::initCallbackTaskScheduler(rdram(), 0);
        game::removeGameTask(rdram(), kScreen);
        open(kSplit, 3);
        runToInput(kSplit);
        EXPECT_EQ(press(kA), character == 5 ? Sounds{70} : Sounds{24});
        EXPECT_EQ(counter(), character == 5 ? 0 : 2);
        EXPECT_EQ(highlight(kSplit), 3);
    }
}

struct LeaveCase {
    const char* name;
    const Screen* screen;
    uint8_t option;
    uint32_t button;
    int sound;
    uint32_t after;       // the phase after the hand-off
    int32_t musicStop;    // the stop the update's hand-over pass posts (0: none)
    int32_t handOffStop;  // the stop the hand-off posts (0: none)
    uint8_t raceTypeChosen;
    int32_t exitCode;        // after the fade-out (or the course menu's 0)
    uint32_t moveFirst = 0;  // a move before the choice (race type 3 is never kept)
};
class Leaving : public SelectPasses, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(Leaving, TheCounterRaisesTheLeaveSignalTheWidgetsLeaveAndTheLeadCardHandsOver) {
    const LeaveCase& c = GetParam();
    const Screen& s = *c.screen;
    game::createGameTask(rdram(), game::kRaceFlowTask, addr::handleRaceSplitscreenSelectFlow, 100);
    game::suspendGameTask(rdram(), game::kRaceFlowTask);
    kernel.memory.set_u8(game::frontEndSession + game::front_end_session::raceTypeChosen, 0);
    open(s, c.option);
    runToInput(s);
    if (c.moveFirst != 0) {
        EXPECT_EQ(press(c.moveFirst), Sounds{25});
        runToInput(s);
    }
    EXPECT_EQ(pass(c.button), Sounds{c.sound});
    EXPECT_EQ(counter(), 1);
    EXPECT_EQ(kernel.memory.u8(s.cursorState), 2) << "the cursor is held";
    EXPECT_EQ(kernel.memory.u8(game::menuBackFlag), c.button == kB ? 1 : 0);
    int passes = 0;
    while (leave() == 0 && passes < 20) {
        EXPECT_TRUE(pass(passes % 2 == 0 ? kA | kB | kStart : 0).empty()) << "no second choice";
        ++passes;
    }
    EXPECT_EQ(passes, s.leavePass) << "the leave signal rises on the pass the counter reaches " << (s.leavePass + 1);
    int leaving = 0;
    while (phase(kScreen) == s.update && leaving < 40) {
        pass();
        ++leaving;
    }
    EXPECT_EQ(leave(), 2);
    EXPECT_EQ(phase(kScreen), s.handOff);
    EXPECT_EQ(musicKind() != 0 ? musicValue() : 0, c.musicStop);
    pass();
    EXPECT_EQ(phase(kScreen), c.after);
    EXPECT_EQ(musicKind() != 0 ? musicValue() : 0, c.handOffStop);
    EXPECT_EQ(kernel.memory.u8(game::frontEndSession + game::front_end_session::raceTypeChosen), c.raceTypeChosen);
    // The course menu takes the screen's task over from here (its own tests
    // run it).
    if (c.after == s.courseMenu) {
        return;
    }
    // On to the end: the fade-out after eight passes and the drain.
    kernel.memory.set_u8(game::freeFramebufferCount, 2);
    for (int i = 0; i < 12 && task(kScreen) != 0; ++i)
        pass();
    EXPECT_EQ(task(kScreen), 0u);
    EXPECT_EQ(state(game::kRaceFlowTask), game::kGameTaskStarting);
    EXPECT_EQ(kernel.memory.s32(game::screenExitCode), c.exitCode);
}
const LeaveCase kLeaveCases[] = {
    {"SplitOption0GoesToTheCourseMenu", &kSplit, 0, kA, 24, kSplit.courseMenu, 4, 0, 0, 0},
    {"SplitOption2GoesToTheCourseMenu", &kSplit, 2, kStart, 24, kSplit.courseMenu, 4, 0, 0, 0},
    {"SplitOption1FadesOut", &kSplit, 1, kA, 24, kSplit.fadeOut, 4, 0, 0, 0},
    {"SplitOption4FadesOut", &kSplit, 4, kA, 24, kSplit.fadeOut, 4, 0, 0, 0},
    {"SplitBackKeepsTheMusic", &kSplit, 0, kB, 1, kSplit.fadeOut, 0, 0, 0, 1},
    {"RaceType1GoesToTheCourseMenu", &kRace, 1, kA, 24, kRace.courseMenu, 4, 0, 1, 0},
    {"RaceType3GoesBack", &kRace, 2, kA, 24, kRace.fadeOut, 4, 8, 1, 1, kDown},
    {"RaceTypeBack", &kRace, 0, kB, 24, kRace.fadeOut, 4, 8, 1, 1},
};
INSTANTIATE_TEST_SUITE_P(Table, Leaving, ::testing::ValuesIn(kLeaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelectPasses, TheChosenIconFlashesOnTheOddCounterPassesAndAHeldCursorLeavesOnTheSignal) {
    open(kSplit, 1);
    runToInput(kSplit);
    press(kA);
    const uint32_t cursor = widget(addr::updateRaceSplitscreenSelectCursor);
    ASSERT_NE(cursor, 0u);
    EXPECT_EQ(kernel.memory.s16(cursor + game::select_cursor::alpha), 256) << "the forced alpha";
    while (leave() == 0)
        pass();
    const std::vector<int> xs = [&] {
        std::vector<int> out;
        for (int i = 0; i < 4; ++i) {
            pass();
            out.push_back(widget(addr::updateRaceSplitscreenSelectCursor) == 0
                              ? 0
                              : kernel.memory.s16(cursor + game::select_cursor::x));
        }
        return out;
    }();
    EXPECT_EQ(xs, (std::vector<int>{-156, -188, -220, 0})) << "leaving from the signal's pass, gone below -239";
    EXPECT_EQ(kernel.memory.u8(game::splitscreenSelectCursorState), 4);
}

// ---- The cursor and the description alone ----

TEST_F(SelectPasses, APulsingCursorIgnoresTheLeaveSignalAndAForcedStateKeepsItsPulseCounter) {
    const uint32_t t = game::createCallbackTask(rdram(), addr::initRaceTypeSelectCursor, 0, 100);
    game::initRaceTypeSelectCursor(rdram(), t);
    kernel.memory.set_u8(game::raceTypeSelectCursorState, 0);
    std::vector<int> alphas;
    for (int i = 0; i < 10; ++i) {
        game::updateRaceTypeSelectCursor(rdram(), t);
        alphas.push_back(kernel.memory.s16(t + game::select_cursor::alpha));
    }
    EXPECT_EQ(alphas, (std::vector<int>{38, 76, 114, 152, 190, 228, 256, 247, 238, 229}));
    EXPECT_EQ(kernel.memory.u8(game::raceTypeSelectCursorState), 1);
    kernel.memory.set_u8(game::selectLeaveSignal, 1);
    game::updateRaceTypeSelectCursor(rdram(), t);
    EXPECT_EQ(kernel.memory.u8(t + game::select_cursor::state), 1) << "still pulsing";
    kernel.memory.set_u8(game::raceTypeSelectCursorState, 2);
    kernel.memory.set_u16(game::raceTypeSelectCursorAlpha, 256);
    const uint8_t pulse = kernel.memory.u8(t + game::select_cursor::pulse);
    game::updateRaceTypeSelectCursor(rdram(), t);
    EXPECT_EQ(kernel.memory.u8(t + game::select_cursor::state), 3) << "held, and the signal is up";
    EXPECT_EQ(kernel.memory.s16(t + game::select_cursor::alpha), 256);
    EXPECT_EQ(kernel.memory.u8(t + game::select_cursor::pulse), pulse);
}

TEST_F(SelectPasses, TheDescriptionPublishesItsAlphaUpTo256AndLeavesItThereAfterItsRemoval) {
    const uint32_t t = game::createCallbackTask(rdram(), addr::initRaceSplitscreenSelectPortrait, 0, 100);
    game::initRaceSplitscreenSelectPortrait(rdram(), t);
    std::vector<int> alphas;
    for (int i = 0; i < 8; ++i) {
        game::updateRaceSplitscreenSelectPortrait(rdram(), t);
        alphas.push_back(kernel.memory.s16(game::splitscreenSelectPortraitAlpha));
    }
    EXPECT_EQ(alphas, (std::vector<int>{38, 76, 114, 152, 190, 228, 256, 256}));
    kernel.memory.set_u8(game::selectLeaveSignal, 1);
    std::vector<int> xs;
    for (int i = 0; i < 5 && kernel.memory.s16(t + game::callback_task::inUse) != 0; ++i) {
        game::updateRaceSplitscreenSelectPortrait(rdram(), t);
        xs.push_back(kernel.memory.s16(t + game::select_panel::x));
    }
    EXPECT_EQ(xs, (std::vector<int>{-132, -164, -196, -228, -260}));
    EXPECT_EQ(kernel.memory.s16(t + game::callback_task::inUse), 0);
    EXPECT_EQ(kernel.memory.s16(game::splitscreenSelectPortraitAlpha), 256);
}

TEST_F(SelectPasses, ALeadCardWithoutATaskIsReportedSinceTheScreenCouldNeverHandOver) {
    const uint32_t icons = game::createCallbackTask(rdram(), addr::initRaceTypeSelectOptionIcons, 0, 98);
    game::initRaceTypeSelectOptionIcons(rdram(), icons);
    // Every other record of the pool taken: the column's cards find none.
    while (game::createCallbackTask(rdram(), addr::initRaceTypeSelectCursor, 0, 1) != 0) {
    }
    testing::internal::CaptureStderr();
    for (int i = 0; i < 16; ++i)
        game::updateRaceTypeSelectOptionIcons(rdram(), icons);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(kernel.memory.u8(icons + game::select_icons::state), 1) << "the cards were asked for";
    EXPECT_NE(said.find("lead card could not be created"), std::string::npos) << said;
}

// ---- Out-of-range highlights ----

TEST_F(SelectPasses, AHighlightOutsideTheScreensRangeStartsAtZero) {
    for (const Screen* s : {&kSplit, &kRace}) {
        SCOPED_TRACE(s->name);
        game::removeGameTask(rdram(), kScreen);
        open(*s, 9);
        pass();
        EXPECT_EQ(highlight(*s), 0);
    }
    game::removeGameTask(rdram(), kScreen);
    open(kRace, 3);
    pass();
    EXPECT_EQ(highlight(kRace), 0) << "race type 3, the way back, starts on 0 too";
    game::removeGameTask(rdram(), kScreen);
    open(kSplit, 3);
    pass();
    EXPECT_EQ(highlight(kSplit), 3) << "the option chosen last is kept";
}

}  // namespace select_screens_test
}  // namespace phc::test

namespace phc::test {
namespace select_screens_test {

std::vector<uint8_t> compressedSheet(uint32_t frames, uint8_t size, bool eightBit) {
    std::vector<menu_test::FrameSpec> specs(frames, menu_test::FrameSpec{size, size, 0, eightBit});
    return encode_compressed_asset(menu_test::sheetBytes(specs, menu_test::distinctPalette(3)), 0);
}

// The booted game with the race flow as task 2 opening the screens: their
// sheets at their ROM ranges, port 0's pad through the controller thread, one
// game frame per pass.
class BootedSelect : public ::testing::Test {
protected:
    void SetUp() override {
        expose_folder_functions<31>();
        ASSERT_TRUE(pfs::bind_native_routines());
        const auto place = [&](const game::SelectScreenAsset& asset) {
            const bool tiles = asset.slot == game::kRaceTypeCardSheetSlot;
            const std::vector<uint8_t> coded =
                asset.slot == 38 ? encode_compressed_asset(menu_test::tilemapAsset(8, 8, 16, false), 0)
                                 : compressedSheet(tiles ? 8 : 60, tiles ? 32 : 16, tiles);
            ASSERT_LE(coded.size(), asset.romEnd - asset.romStart) << "slot " << asset.slot;
            kernel.os.place_rom(asset.romStart, coded);
        };
        for (const auto& asset : game::kRaceTypeSelectAssets)
            place(asset);
        kernel.boot();
        game::removeGameTask(kernel.rdram(), game::kStartupFlowTask);
    }
    Sounds pass(uint16_t buttons = 0) {
        kernel.os.set_pad(0, buttons);
        const uint32_t before = kernel.memory.u32(kSoundEffectQueueWriteIndex);
        const int16_t frame = kernel.memory.s16(game::gameFrameCounter);
        for (int i = 0; i < 4 && kernel.memory.s16(game::gameFrameCounter) == frame; ++i)
            kernel.retrace();
        EXPECT_NE(kernel.memory.s16(game::gameFrameCounter), frame) << "no game frame ran";
        Sounds sounds;
        for (uint32_t i = before; i != kernel.memory.u32(kSoundEffectQueueWriteIndex);
             i = (i + 1) % kSoundEffectQueueLength)
            sounds.push_back(kernel.memory.u8(kSoundEffectQueue + 6 * i + 1));
        return sounds;
    }
    uint32_t task(uint32_t id) {
        for (uint32_t t = game::firstGameTask(kernel.rdram()); t != 0; t = game::nextGameTask(kernel.rdram(), t))
            if (kernel.memory.u8(t + game::game_task::id) == id)
                return t;
        return 0;
    }
    uint32_t phase(uint32_t id) { return task(id) == 0 ? 0 : kernel.memory.u32(game::gameTaskSlot(task(id), 0)); }
    int32_t fade() { return kernel.memory.s32(game::gameTaskUserWord(task(kScreen), 0)); }
    uint32_t widget(uint32_t callback) {
        for (uint32_t i = 0; i < game::kCallbackTaskCount; ++i) {
            const uint32_t t = game::callbackTaskRecord(i);
            if (kernel.memory.s16(t + game::callback_task::inUse) != 0 &&
                kernel.memory.u32(t + game::callback_task::callback) == callback)
                return t;
        }
        return 0;
    }
    void openFlow(uint32_t open) {
        game::createGameTask(kernel.rdram(), game::kRaceFlowTask, open, 100);
        pass();  // the flow opens the screen and sleeps
    }

    FrontEndHarness kernel;
};

TEST_F(BootedSelect, TheSplitscreenEntryLoadsItsSheetsClearsTheSessionBytesAndFadesInOverEightPasses) {
    kernel.memory.set_u8(game::frontEndSession + game::front_end_session::splitscreenStarted, 1);
    kernel.memory.set_u8(game::frontEndSession + game::front_end_session::raceTypeChosen, 1);
    kernel.memory.set_u8(game::selectLeaveSignal, 2);
    kernel.memory.set_u8(game::selectConfirmCounter, 8);
    kernel.memory.set_u8(game::menuBackFlag, 1);
    kernel.memory.set_u8(game::splitscreenSelectHighlight, 3);
    openFlow(addr::openRaceSplitscreenSelectFlow);
    ASSERT_EQ(phase(kScreen), addr::initRaceSplitscreenSelectMenu);
    for (int i = 0; i < 10 && phase(kScreen) != addr::updateRaceSplitscreenSelectMenu; ++i)
        pass();
    ASSERT_EQ(phase(kScreen), addr::updateRaceSplitscreenSelectMenu);
    EXPECT_EQ(kernel.memory.u8(game::frontEndSession + game::front_end_session::splitscreenStarted), 0);
    EXPECT_EQ(kernel.memory.u8(game::frontEndSession + game::front_end_session::raceTypeChosen), 0);
    EXPECT_EQ(kernel.memory.u8(game::selectLeaveSignal), 0);
    EXPECT_EQ(kernel.memory.u8(game::selectConfirmCounter), 0);
    EXPECT_EQ(kernel.memory.u8(game::menuBackFlag), 0);
    EXPECT_EQ(kernel.memory.u8(game::splitscreenSelectHighlight), 3) << "the option chosen last";
    EXPECT_EQ(fade(), 255);
    for (const auto& asset : game::kSplitscreenSelectAssets)
        EXPECT_NE(kernel.memory.s16(game::assetHandles + 2 * asset.slot), -1) << "slot " << asset.slot;
    EXPECT_NE(widget(addr::updateScrollingMenuBackdropActor), 0u) << "the backdrop ran its first step";
    std::vector<int> fades;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(widget(addr::initRaceSplitscreenSelectPlayerCountIcons) != 0 ||
                      widget(addr::updateRaceSplitscreenSelectPlayerCountIcons) != 0,
                  false)
            << "pass " << i;
        pass(kStart);
        fades.push_back(fade());
    }
    EXPECT_EQ(fades, (std::vector<int>{219, 183, 147, 111, 75, 39, 3, 0}));
    EXPECT_NE(widget(addr::updateRaceSplitscreenSelectPlayerCountIcons), 0u) << "created on the eighth pass";
    EXPECT_EQ(kernel.memory.u8(game::selectConfirmCounter), 0) << "no input while fading in";
}

TEST_F(BootedSelect, TheRaceTypeEntryKeepsTheSessionBytesTurnsCourseSevenIntoNineAndStartsRaceTypeThreeOnZero) {
    kernel.memory.set_u8(game::frontEndSession + game::front_end_session::raceTypeChosen, 1);
    kernel.memory.set_u16(game::raceSession + game::race_session::courseId, 7);
    kernel.memory.set_u8(game::raceTypeSelectHighlight, 3);
    openFlow(addr::openRaceTypeSelectFlow);
    for (int i = 0; i < 10 && phase(kScreen) != addr::updateRaceTypeSelectMenu; ++i)
        pass();
    ASSERT_EQ(phase(kScreen), addr::updateRaceTypeSelectMenu);
    EXPECT_EQ(kernel.memory.u8(game::frontEndSession + game::front_end_session::raceTypeChosen), 1);
    EXPECT_EQ(kernel.memory.s16(game::raceSession + game::race_session::courseId), 9);
    EXPECT_EQ(kernel.memory.u8(game::raceTypeSelectHighlight), 0);
    for (const auto& asset : game::kRaceTypeSelectAssets)
        EXPECT_NE(kernel.memory.s16(game::assetHandles + 2 * asset.slot), -1) << "slot " << asset.slot;
}

// Each option of both screens through the flow to where it leads.
struct RoundTrip {
    const char* name;
    uint32_t open;
    uint32_t highlight;
    uint8_t start;
    int downs;         // moves before the choice
    uint16_t button;   // the choosing press
    uint32_t next;     // the flow's phase once the screen has ended
    int32_t exitCode;  // screenExitCode then
};
class RoundTrips : public BootedSelect, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(RoundTrips, EachChoiceReachesItsDestinationThroughTheFlow) {
    const RoundTrip& c = GetParam();
    kernel.memory.set_u8(c.highlight, c.start);
    kernel.memory.set_u8(game::selectPlayerCharacter, 1);
    openFlow(c.open);
    const bool split = c.open == addr::openRaceSplitscreenSelectFlow;
    const uint32_t cursorState = split ? game::splitscreenSelectCursorState : game::raceTypeSelectCursorState;
    const uint32_t handler = split ? addr::handleRaceSplitscreenSelectFlow : addr::handleRaceTypeSelectFlow;
    int downs = c.downs;
    bool chosen = false;
    std::vector<uint32_t> phases;
    // The course menu destinations end where the screen's task is handed to
    // the course menu (its own tests run it on).
    const bool toCourseMenu = c.next == addr::openMultiplayerCourseSelectFlow;
    const auto courseMenuEntered = [&] {
        return phase(kScreen) == addr::initCharacterSelectCourseMenuFromPlayerSelect ||
               phase(kScreen) == addr::initCharacterSelectCourseMenuFromRaceTypeSelect;
    };
    for (int i = 0; i < 400 && phase(game::kRaceFlowTask) == handler && !(toCourseMenu && courseMenuEntered()); ++i) {
        const bool open = kernel.memory.u8(cursorState) == 1 && kernel.memory.u8(game::selectConfirmCounter) == 0 &&
                          kernel.memory.s32(game::screenExitCode) == (split ? 5 : 4) &&
                          (!split || kernel.memory.s16(game::splitscreenSelectPortraitAlpha) == 256);
        uint16_t pad = 0;
        if (open && i % 2 == 0 && !chosen) {
            if (downs > 0) {
                pad = kDown;
                --downs;
            } else {
                pad = c.button;
                chosen = true;
            }
        }
        pass(pad);
        if (phases.empty() || phases.back() != phase(kScreen))
            phases.push_back(phase(kScreen));
    }
    EXPECT_EQ(kernel.memory.u8(c.highlight), c.start + c.downs);
    if (toCourseMenu) {
        EXPECT_TRUE(courseMenuEntered()) << testing::PrintToString(phases);
        return;
    }
    EXPECT_EQ(phase(game::kRaceFlowTask), c.next) << testing::PrintToString(phases);
    EXPECT_EQ(kernel.memory.s32(game::screenExitCode), c.exitCode);
}
constexpr uint32_t kSplitOpen = addr::openRaceSplitscreenSelectFlow;
constexpr uint32_t kRaceOpen = addr::openRaceTypeSelectFlow;
constexpr uint32_t kSplitHighlight = game::splitscreenSelectHighlight;
constexpr uint32_t kRaceHighlight = game::raceTypeSelectHighlight;
const RoundTrip kRoundTrips[] = {
    {"Split0CourseMenu", kSplitOpen, kSplitHighlight, 0, 0, kA, addr::openMultiplayerCourseSelectFlow, 0},
    {"Split1RaceType", kSplitOpen, kSplitHighlight, 0, 1, kStart, addr::openRaceTypeSelectFlow, 0},
    {"Split2CourseMenu", kSplitOpen, kSplitHighlight, 2, 0, kA, addr::openMultiplayerCourseSelectFlow, 0},
    {"Split3CourseSelect", kSplitOpen, kSplitHighlight, 2, 1, kStart, addr::openSinglePlayerCourseSelectFlow, 0},
    {"Split4RecordSave", kSplitOpen, kSplitHighlight, 4, 0, kA, addr::openRaceRecordSaveOptionsFlow, 0},
    {"SplitBackToCharacters", kSplitOpen, kSplitHighlight, 1, 0, kB, addr::openRaceCharacterSelectMenuFlow, 0},
    {"Race0CourseMenu", kRaceOpen, kRaceHighlight, 0, 0, kA, addr::openMultiplayerCourseSelectFlow, 0},
    {"Race2CourseMenu", kRaceOpen, kRaceHighlight, 1, 1, kStart, addr::openMultiplayerCourseSelectFlow, 0},
    {"Race3BackToSplitscreen", kRaceOpen, kRaceHighlight, 2, 1, kStart, addr::openRaceSplitscreenSelectFlow, 0},
    {"RaceBackToSplitscreen", kRaceOpen, kRaceHighlight, 0, 0, kB, addr::openRaceSplitscreenSelectFlow, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, RoundTrips, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

// The split-screen select's icon column and cursor as drawn, over a widget
// sheet of 8 x 8 frames, the origin at (160, 120). Five icons at y -60 +
// 20i (screen 60 + 20i), frame 8 + i, four at rest at x -124 (36) and the
// last still arriving at -140 (20), in their own palette but the
// highlighted one (row 2) in the fixed flash palette while the confirmation
// count is odd and below 8 and nobody went back. The cursor, frame 7 at x
// -128 (32), y -60 + 20 x the highlight, in its alpha.
TEST(SplitscreenSelectDrawn, TheHighlightedIconFlashesOnOddCountsBelow8AndTheCursorStandsOnItsRow) {
    menu_test::MenuWorld world;
    world.setDrawArea(288, 208, 160, 120);
    uint8_t* rdram = world.rdram();
    constexpr uint32_t kFrames = 14;
    const uint32_t sheet = world.placeInSlot(
        game::kSelectWidgetSheetSlot,
        menu_test::sheetBytes(std::vector<menu_test::FrameSpec>(kFrames, menu_test::FrameSpec{8, 8, 0}),
                              menu_test::distinctPalette(5)));
    game::initCallbackTaskScheduler(rdram, 0);
    namespace ic = game::select_icons;
    namespace cu = game::select_cursor;
    const uint32_t icons = game::createCallbackTask(rdram, addr::initRaceSplitscreenSelectPlayerCountIcons, 0, 99);
    game::initRaceSplitscreenSelectPlayerCountIcons(rdram, icons);
    for (uint32_t i = 0; i < 5; ++i)
        world.memory.set_u16(icons + ic::x + 2 * i, static_cast<uint16_t>(i == 4 ? -140 : -124));
    world.memory.set_u16(icons + ic::y, static_cast<uint16_t>(-60));
    world.memory.set_u8(icons + ic::shown, 5);
    const uint32_t cursor = game::createCallbackTask(rdram, addr::initRaceSplitscreenSelectCursor, 0, 100);
    game::initRaceSplitscreenSelectCursor(rdram, cursor);
    world.memory.set_u16(cursor + cu::x, static_cast<uint16_t>(-128));
    world.memory.set_u16(cursor + cu::y, static_cast<uint16_t>(-60));
    world.memory.set_u16(cursor + cu::alpha, 200);
    const auto sprite = [&](uint32_t frame, int x, int y, uint32_t palette, int shade = 256) {
        return menu_test::DrawnSprite{x, y, 8, 8, menu_test::frameImage(rdram, sheet, frame), palette, shade};
    };
    const uint32_t own = menu_test::sheetPalette(sheet, kFrames, 0);
    struct Case {
        const char* what;
        uint8_t highlight, counter, back;
        bool flash;
    };
    const Case cases[] = {
        {"choosing", 2, 0, 0, false}, {"count 3", 2, 3, 0, true},
        {"count 7", 2, 7, 0, true},   {"count 3 after going back", 2, 3, 1, false},
        {"count 8", 2, 8, 0, false},  {"row 0 highlighted, count 4", 0, 4, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.memory.set_u8(game::splitscreenSelectHighlight, c.highlight);
        world.memory.set_u8(game::selectConfirmCounter, c.counter);
        world.memory.set_u8(game::menuBackFlag, c.back);
        std::vector<menu_test::DrawnSprite> expected;
        for (uint32_t i = 0; i < 5; ++i)
            expected.push_back(sprite(8 + i, i == 4 ? 20 : 36, 60 + 20 * static_cast<int>(i),
                                      c.flash && i == c.highlight ? game::menuSpriteFixedPalette : own));
        expected.push_back(sprite(7, 32, 60 + 20 * c.highlight, own, 200));
        world.taken();
        game::drawRaceSplitscreenSelectPlayerCountIcons(rdram, icons);
        game::drawRaceSplitscreenSelectCursor(rdram, cursor);
        EXPECT_EQ(menu_test::drawnSprites(world.taken()), expected);
    }
}

}  // namespace select_screens_test
}  // namespace phc::test
