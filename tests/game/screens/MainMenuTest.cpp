// The main menu as game task 3, pass by pass: the fade-in that ignores
// presses, the music delay, the cursor, the idle timer that moves do not
// reset, the fade-out and the wait for both framebuffers, the route table,
// and the hidden sequence matcher.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/kernel/AssetLoading.h"
#include "game/screens/MainMenu.h"
#include "tests/game/screens/ScreenPasses.h"

namespace phc::test {
namespace main_menu_test {

namespace addr = game::addr;
namespace mm = game::main_menu_task;
using Sounds = std::vector<int>;

// Runs task 3 one pass at a time and compares the words it keeps, the sounds and music it requests
// and the phases of the tasks it leads to. The base fixture creates the task directly in its
// update phase, and the two table-driven fixtures build on it. Tests of moves, delays and routes
// first call fadeIn(), because input and both counters stand still until the alpha reaches 0. The
// sequence matcher is driven alone with a short sequence, then through whole menu passes with the
// game's own.
constexpr uint32_t kMenu = game::kMainMenuTask;
constexpr uint32_t kA = 0x8000, kStart = 0x1000, kUp = 0x0800, kDown = 0x0400;

// Task 3 in its per-pass phase with the words initMainMenu leaves.
class MainMenuPasses : public ScreenPasses {
protected:
    MainMenuPasses() {
        game::initMenuAssetHandles(rdram());
        // Created at the update phase, the task never runs its set-up, so the words below have to
        // be written by hand.
        game::createGameTask(rdram(), kMenu, addr::updateMainMenu, 100);
        setWord(kMenu, mm::fadeAlpha, 255);
        setWord(kMenu, mm::cursor, 0);
        setWord(kMenu, mm::musicDelay, 50);
        setWord(kMenu, mm::idleTimer, 1200);
        kernel.memory.set_u8(game::menuFadeOverlayFlag, 1);
    }
    // The 16 passes of the fade-in, each with `held` on port 0.
    void fadeIn(uint32_t held = 0) {
        // Releasing the pad on odd passes makes each even pass a new press. The last pass (i = 15)
        // is a release, so a test's next word also counts as newly pressed.
        for (int i = 0; i < 16; ++i)
            pass(i % 2 == 0 ? held : 0);
    }
    int32_t cursor() { return word(kMenu, mm::cursor); }
};

TEST_F(MainMenuPasses, TheFadeInTakesSixteenPassesAndIgnoresPressesTheMusicDelayAndTheIdleTimer) {
    std::vector<int32_t> alphas;
    for (int i = 0; i < 16; ++i) {
        const Sounds sounds = pass(i % 2 == 0 ? (kDown | kA) : 0);
        EXPECT_TRUE(sounds.empty()) << "pass " << i;
        alphas.push_back(word(kMenu, mm::fadeAlpha));
        // The overlay flag stays set through alpha 15 and clears on the same pass that brings the
        // alpha to 0.
        EXPECT_EQ(kernel.memory.u8(game::menuFadeOverlayFlag), i == 15 ? 0 : 1);
    }
    // The alpha falls by 16 a pass: 255 - 16 = 239 after the first, 255 - 15 x 16 = 15 after the
    // fifteenth, and the sixteenth stops at 0 instead of going negative.
    EXPECT_EQ(alphas.front(), 239);
    EXPECT_EQ(alphas[14], 15);
    EXPECT_EQ(alphas.back(), 0);
    EXPECT_EQ(kernel.memory.s16(game::menuFadeAlpha), 0);
    EXPECT_EQ(cursor(), 0);
    EXPECT_EQ(word(kMenu, mm::musicDelay), 50);
    EXPECT_EQ(word(kMenu, mm::idleTimer), 1200);
    EXPECT_EQ(phase(kMenu), addr::updateMainMenu);
}

TEST_F(MainMenuPasses, TheMusicStartsFiftyPassesAfterTheFadeIn) {
    fadeIn();
    // Passes 1 to 49 must stay silent; the delay of 50 runs out on the pass after the loop.
    for (int i = 1; i < 50; ++i) {
        pass();
        ASSERT_EQ(musicKind(), 0) << "pass " << i;
    }
    pass();
    EXPECT_EQ(musicKind(), 1);
    EXPECT_EQ(musicValue(), 0);
    pass();
    EXPECT_EQ(musicKind(), 0) << "requested once";
}

// Cursor moves by newly pressed words: (cursor before, pad, cursor after, sounds).
struct MoveCase {
    const char* name;
    int32_t before;
    uint32_t pad;
    int32_t after;
    Sounds sounds;
};
class MainMenuMoves : public MainMenuPasses, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MainMenuMoves, TheCursorMovesWithoutWrappingAndUpAndDownBothApplyInOnePass) {
    fadeIn();
    setWord(kMenu, mm::cursor, GetParam().before);
    EXPECT_EQ(pass(GetParam().pad), GetParam().sounds);
    EXPECT_EQ(cursor(), GetParam().after);
}

// Up is applied before down. From 0, up is blocked and down gives 1 with one sound; from 2, up
// gives 1 and down returns to 2 with two sounds, where the opposite order would end on 1. A is
// read after the moves, so it confirms the entry just reached.
const MoveCase kMoves[] = {
    {"UpOnTheFirstIsSilent", 0, kUp, 0, {}},
    {"DownOnTheLastIsSilent", 2, kDown, 2, {}},
    {"Down", 0, kDown, 1, {25}},
    {"Up", 2, kUp, 1, {25}},
    {"UpAndDownFromTheMiddle", 1, kUp | kDown, 1, {25, 25}},
    {"UpAndDownFromTheFirst", 0, kUp | kDown, 1, {25}},
    {"UpAndDownFromTheLast", 2, kUp | kDown, 2, {25, 25}},
    {"DownAndAConfirmsTheNewOption", 1, kDown | kA, 2, {25, 1}},
};
INSTANTIATE_TEST_SUITE_P(Table, MainMenuMoves, ::testing::ValuesIn(kMoves),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainMenuPasses, TheDemoFollows1200PassesAfterTheFadeInWhateverTheMoves) {
    fadeIn();
    for (int i = 1; i < 1200; ++i) {
        // Every third pass presses down or up in turn, with empty passes between, so each is a new
        // press. No confirm button is used, which leaves the timer as the only way out.
        pass(i % 3 == 0 ? (i % 2 == 0 ? kUp : kDown) : 0);
        ASSERT_EQ(phase(kMenu), addr::updateMainMenu) << "pass " << i;
    }
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(phase(kMenu), addr::fadeOutMainMenu);
    EXPECT_EQ(word(kMenu, mm::idleTimer), 0);
    EXPECT_EQ(musicKind(), 2);
    EXPECT_EQ(musicValue(), 12);
}

// The fade-out and the route: (cursor, idle timer, demo pending) -> what follows.
struct RouteCase {
    const char* name;
    int32_t cursor;
    bool timeout;
    uint8_t demoPending;
    uint32_t menuPhase;  // task 3's phase after the route (0: task 3 gone)
    uint32_t screen;     // task 4's phase (0: none)
    uint32_t flow;       // task 2's phase (0: none)
};
class MainMenuRoutes : public MainMenuPasses, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(MainMenuRoutes, TheFadeOutTakesSevenPassesThenWaitsForBothFramebuffersAndRoutes) {
    const RouteCase& c = GetParam();
    fadeIn();
    kernel.memory.set_u8(game::mainMenuDemoPending, c.demoPending);
    setWord(kMenu, mm::cursor, c.cursor);
    if (c.timeout) {
        // A timer of 1 runs out on the next pass, which spares the 1200-pass wait.
        setWord(kMenu, mm::idleTimer, 1);
        pass();
    } else {
        EXPECT_EQ(pass(kStart), Sounds{1});
    }
    ASSERT_EQ(phase(kMenu), addr::fadeOutMainMenu);
    // Steps of 40, with the seventh held at 255 because 240 + 40 = 280 would overshoot.
    const std::vector<int32_t> expected = {40, 80, 120, 160, 200, 240, 255};
    for (int32_t alpha : expected) {
        pass();
        EXPECT_EQ(word(kMenu, mm::fadeAlpha), alpha);
        EXPECT_EQ(holdAfterPass, alpha == 255 ? 1 : 2);
    }
    kernel.memory.set_u8(game::freeFramebufferCount, 1);
    // The 5 is a marker: if the task released its assets too early, this slot would change.
    guest::store(rdram(), game::assetHandleAddress(33), 5);
    for (int i = 0; i < 3; ++i) {
        pass();
        ASSERT_EQ(phase(kMenu), addr::fadeOutMainMenu);
        ASSERT_EQ(kernel.memory.s16(game::assetHandleAddress(33)), 5) << "nothing is freed while a frame is held";
    }
    kernel.memory.set_u8(game::freeFramebufferCount, 2);
    // The marker stands for no block allocated here, so the slot returns to -1 before the pass
    // that goes on to route.
    guest::store(rdram(), game::assetHandleAddress(33), int16_t{-1});
    pass();
    EXPECT_EQ(holdAfterPass, 0);
    EXPECT_EQ(phase(kMenu), c.menuPhase);
    EXPECT_EQ(phase(game::kScreenTask), c.screen);
    EXPECT_EQ(phase(game::kRaceFlowTask), c.flow);
    if (c.screen != 0) {
        EXPECT_EQ(state(kMenu), game::kGameTaskSuspended);
        EXPECT_EQ(kernel.memory.u8(game::mainMenuDemoPending), 0);
    }
}

// The demo flag counts only on a timeout: the first two rows set it and still follow the cursor.
// On a timeout the cursor is ignored, so 2 does not open the settings and 0 does not begin a new
// game.
const RouteCase kRoutes[] = {
    {"StartBeginsANewGame", 0, false, 1, 0, 0, addr::initNewGameSaveData},
    {"ModeSelect", 1, false, 1, addr::initMainMenuModeSelect, 0, 0},
    {"Settings", 2, false, 0, addr::initMainMenuSettings, 0, 0},
    {"TimeoutPlaysTheDemoRace", 2, true, 1, addr::initMainMenu, addr::initMainMenuDemoRaceIntro, 0},
    {"TimeoutWithoutADemoPendingPlaysTheTitleDemo", 0, true, 0, addr::enterMainMenuFromRace, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, MainMenuRoutes, ::testing::ValuesIn(kRoutes),
                         [](const auto& info) { return std::string(info.param.name); });

// The matcher over a test sequence with a stick word and a repeated step.
class SecretCode : public ScreenPasses {
protected:
    static constexpr uint32_t kSequence[] = {0x10000, 0x8000, 0x0004, 0x0010};
    uint32_t step(uint32_t held) {
        kernel.memory.set_u32(game::inputHeld, held);
        return game::matchSecretCodeStep(rdram(), kSequence, 4);
    }
    // The index of the step awaited next, or 255 once a wrong word has ended the matching.
    uint8_t progress() { return kernel.memory.u8(game::mainMenuSecretCodeProgress); }
};

TEST_F(SecretCode, HeldAndEmptyWordsWaitAWrongWordEndsMatchingAndTheLastStepMatchesWhileHeld) {
    // Before the first step wrong words are ignored.
    for (uint32_t w : {0x0001u, 0x8000u, 0u})
        EXPECT_EQ(step(w), 0u);
    EXPECT_EQ(progress(), 0);
    // Progress goes 1, 1, 1, 2, 2, 2, 3, 3: a word still held from the step before and an empty
    // word both leave it alone.
    const std::vector<uint32_t> words = {0x10000, 0x10000, 0, 0x8000, 0x8000, 0, 0x0004, 0};
    for (uint32_t w : words)
        EXPECT_EQ(step(w), 0u);
    EXPECT_EQ(progress(), 3);
    EXPECT_EQ(step(0x0010), 1u);
    EXPECT_EQ(step(0x0010), 1u) << "the held last word matches again";
    // A full match does not advance the progress, which is why the held last word can match again.
    EXPECT_EQ(progress(), 3);

    kernel.memory.set_u8(game::mainMenuSecretCodeProgress, 0);
    step(0x10000);
    // With one step matched, 0x0400 is neither the awaited 0x8000 nor the held 0x10000, so
    // matching ends.
    EXPECT_EQ(step(0x0400), 0u);
    EXPECT_EQ(progress(), 255);
    EXPECT_EQ(step(0x10000), 0u);
    EXPECT_EQ(step(0x8000), 0u);
    EXPECT_EQ(progress(), 255) << "off until the menu is set up again";
}

TEST_F(MainMenuPasses, TheGameSequenceSetsTheHiddenFlagAndRepeatsSound38WhileTheLastButtonIsHeld) {
    const size_t last = std::size(game::kMainMenuSecretCode) - 1;
    // There is no fadeIn() here: the sequence starts while the fade still runs, so the matcher
    // reads the pad even when the cursor does not.
    for (size_t i = 0; i < last; ++i) {
        EXPECT_TRUE(pass(game::kMainMenuSecretCode[i]).empty());
        pass(0);
    }
    EXPECT_EQ(kernel.memory.u8(game::hiddenModeFlag), 0);
    EXPECT_EQ(pass(game::kMainMenuSecretCode[last]), Sounds{38});
    EXPECT_EQ(kernel.memory.u8(game::hiddenModeFlag), 1);
    EXPECT_EQ(pass(game::kMainMenuSecretCode[last]), Sounds{38}) << "held: matched again";
}

}  // namespace main_menu_test
}  // namespace phc::test
