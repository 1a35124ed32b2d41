// The pass award celebration as game task 4 over the scripted cartridge: the
// promotion table as cases, the scene's set-up, the phase timeline traced
// frame by frame with the free frame slots scripted, and the hand-back to the
// race flow, which opens the credits after the last level.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/frontend/ScreenFlow.h"
#include "game/kernel/ViewportConfiguration.h"
#include "tests/game/screens/award/AwardTestSupport.h"

namespace phc::test::award_test {
namespace {

namespace addr = game::addr;
using Sounds = std::vector<int>;

constexpr uint32_t kScreen = game::kScreenTask;
constexpr uint32_t kFlow = game::kRaceFlowTask;
// Bit c stands for course c, so 0x1F covers courses 0 to 4 and 0x7FF below covers courses 0 to 10.
constexpr uint32_t kCourses0To4 = 0x1F;
constexpr uint32_t kCourse5 = 1u << 5, kCourse6 = 1u << 6, kCourse9 = 1u << 9;
constexpr uint32_t kAllCourses = 0x7FF;
// The slots the screen loads, in their load order (the bank first).
constexpr uint32_t kLoadedSlots[] = {game::kSceneModelAnimationBankSlot, game::kConfettiSheetSlot,
                                     game::kPassAwardSheetSlot,          game::kPodiumModelSlot,
                                     game::kPodiumTextureSlot,           game::kCourseBackdropModelSlot,
                                     game::kCourseBackdropTextureSlot};

// Shared readers over the fixture's memory. They go back to memory at each call, so a test can
// call them after every pass and see that frame's state.
class Celebration : public AwardWorld {
protected:
    // A slot counts as loaded when its handle differs from the no-block value, so the same check
    // proves both the loading and the later release.
    bool loaded(uint32_t slot) { return game::getAssetHandle(rdram(), slot) != game::kNoRelocatableHeapBlock; }
    uint8_t creditsFlag() { return kernel.memory.u8(game::pendingEndingCreditsFlag); }
    int16_t fade() { return s16(game::menuFadeAlpha); }
    uint32_t currentCamera() { return kernel.memory.u32(game::currentRaceCamera); }
    // This counter counts free records, so it goes down as particles are spawned: 76 after the
    // set-up, 71 after five frames with one particle each.
    uint32_t freeConfetti() { return kernel.memory.u16(game::callbackTaskKindFreeCounter(game::kConfettiKind)); }
    // A qualifying one-player race for the level after `level`.
    void qualifyFor(uint8_t level, uint8_t winner) {
        // Indexed by the current level, with entries for levels 0 to 2. Level 3 has no next level
        // and would read past the end, so callers must not pass it. Level 0 gives 0x1F | 0x200 =
        // 0x21F.
        const uint32_t places[] = {kCourses0To4 | kCourse9, kCourse5, kCourse6};
        setSave(level, places[level]);
        setRace(0, 1, winner);
    }
};

// ---- The promotion table ----

struct PromotionCase {
    const char* name;
    uint8_t level;
    uint32_t firstPlaces;  // bit c: best place 1 on course c
    // Applies to each course whose bit is clear in firstPlaces. With courses 0 to 4 set and a
    // value of 2, course 9 holds a second place, which must not count as a win.
    uint8_t otherPlace;    // the best place on the other courses
    uint8_t mode;
    uint8_t players;
    uint8_t newLevel;
    bool credits;
    // True when the screen task must be gone after its first pass; false when it must have reached
    // the intro delay with the race flow suspended.
    bool endsAtOnce;
};
class Promotion : public Celebration, public ::testing::WithParamInterface<PromotionCase> {};

// A single pass after opening is enough for either outcome, because the level and the credits flag
// are already written in the set-up frame, before anything is shown.
TEST_P(Promotion, RaisesTheStoredLevelByAtMostOneStepOrEndsInTheFirstPassWithNothingLoaded) {
    const PromotionCase& c = GetParam();
    setSave(c.level, c.firstPlaces, c.otherPlace);
    // The winner is fixed at 1, since the table varies only the stored places, the mode and the
    // player count.
    setRace(c.mode, c.players, 1);
    open();
    pass();
    EXPECT_EQ(storedLevel(), c.newLevel);
    EXPECT_EQ(creditsFlag(), c.credits ? 1 : 0);
    if (c.endsAtOnce) {
        EXPECT_EQ(task(kScreen), 0u);
        // The flow must be running again in the same pass that removes the screen task, otherwise
        // nothing would carry the game on.
        EXPECT_NE(state(kFlow), game::kGameTaskSuspended);
        for (uint32_t slot : kLoadedSlots)
            EXPECT_FALSE(loaded(slot)) << "slot " << slot;
        EXPECT_TRUE(liveTasks().empty());
    } else {
        EXPECT_EQ(phase(kScreen), addr::updatePassAwardCelebrationIntroDelay);
        EXPECT_EQ(state(kFlow), game::kGameTaskSuspended);
    }
}

// Each level looks at its own courses: level 0 needs 0 to 4 and 9, level 1 needs 5, level 2 needs
// 6. Wins for later levels do not add up, so level 0 with every one of these courses won still
// gives 1, and level 1 with course 6 but not 5 stays at 1.
const PromotionCase kPromotionCases[] = {
    {"Level0WithCourses0To4And9", 0, kCourses0To4 | kCourse9, 0, 0, 1, 1, false, false},
    {"Level0WithoutCourse9", 0, kCourses0To4, 0, 0, 1, 0, false, true},
    {"Level0WithCourse9SecondIsNotEnough", 0, kCourses0To4, 2, 0, 1, 0, false, true},
    {"Level0WithEverythingGivesLevel1Only", 0, kCourses0To4 | kCourse5 | kCourse6 | kCourse9, 0, 0, 1, 1, false, false},
    {"Level1WithCourse5", 1, kCourse5, 0, 0, 1, 2, false, false},
    {"Level1WithCourse6Only", 1, kCourse6 | kCourses0To4 | kCourse9, 0, 0, 1, 1, false, true},
    {"Level2WithCourse6SetsTheCredits", 2, kCourse6, 0, 0, 1, 3, true, false},
    {"Level2WithCourse5Only", 2, kCourse5, 3, 0, 1, 2, false, true},
    {"Level3StaysWhateverTheRaces", 3, kAllCourses, 0, 0, 1, 3, false, true},
    {"ModeNotZero", 0, kAllCourses, 0, 1, 1, 0, false, true},
    {"Mode3", 2, kAllCourses, 0, 3, 1, 2, false, true},
    {"TwoPlayers", 0, kAllCourses, 0, 0, 2, 0, false, true},
    {"NoPlayerCount", 1, kAllCourses, 0, 0, 0, 1, false, true},
};
// The case name becomes the test's suffix, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, Promotion, ::testing::ValuesIn(kPromotionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The set-up ----

TEST_F(Celebration, TheSetUpLoadsInOrderAndBuildsTheScene) {
    qualifyFor(2, 2);
    // Camera 3 starts with a mode of 7 so that the 0 expected below proves the set-up wrote it,
    // rather than finding memory that was already zero.
    kernel.memory.set_u16(game::raceCameraRecord(3) + game::race_camera::mode, 7);
    open();
    pass();
    ASSERT_EQ(phase(kScreen), addr::updatePassAwardCelebrationIntroDelay);
    // Every asset in its slot, each block after the one loaded before it.
    uint32_t previous = 0;
    // Strictly rising base addresses show the load order, so kLoadedSlots must be kept in the
    // order the screen loads.
    for (uint32_t slot : kLoadedSlots) {
        SCOPED_TRACE(slot);
        ASSERT_TRUE(loaded(slot));
        EXPECT_GT(assetBase(slot), previous);
        previous = assetBase(slot);
    }
    // The raw podium data is copied as it stands (the ROM holds zeros there).
    EXPECT_EQ(kernel.memory.bytes(assetBase(game::kPodiumModelSlot), 16), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(kernel.memory.bytes(assetBase(game::kPodiumTextureSlot), 4), std::vector<uint8_t>(4, 3));
    // Layout 2: every kind-5 record free, kind 0 less the eight widgets.
    EXPECT_EQ(freeConfetti(), 76u);
    EXPECT_EQ(kernel.memory.u16(game::callbackTaskKindFreeCounter(0)), 100u - 8u);
    EXPECT_EQ(kernel.memory.u16(game::callbackTaskKindFreeCounter(1)), 24u);
    for (uint32_t camera = 0; camera < 4; ++camera)
        EXPECT_EQ(s16(game::raceCameraRecord(camera) + game::race_camera::mode), camera < 3 ? 29 : 0) << camera;
    // The first three viewports share one rectangle and are enabled, and only the last of them
    // clears depth. Viewport 3 stays off, so its rectangle is not checked.
    for (uint32_t v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        const uint32_t record = game::viewportRecord(v);
        EXPECT_EQ(kernel.memory.u8(record + game::viewport::enabled), v < 3 ? 1 : 0);
        EXPECT_EQ(kernel.memory.u8(record + game::viewport::depthClear), v == 2 ? 1 : 0);
        if (v < 3) {
            EXPECT_EQ(s16(record + game::viewport::left), 16);
            EXPECT_EQ(s16(record + game::viewport::top), 24);
            EXPECT_EQ(s16(record + game::viewport::right), 304);
            EXPECT_EQ(s16(record + game::viewport::bottom), 216);
        }
    }
    EXPECT_EQ(fade(), 255);
    EXPECT_EQ(word(kScreen, 0), 5);
    // The widgets in the order they run, with their user ids.
    struct Widget {
        uint32_t callback;
        int16_t userId;
    };
    // The opponents' user ids count on from the winner and wrap after 5: with winner 2 they are 3,
    // 4, 5 and 0.
    const Widget expected[] = {{addr::initPassAwardPodium, 2},      {addr::initCongratulationsBannerModel, 0},
                               {addr::initPassAwardLabelFadeIn, 2}, {addr::initPassAwardWinner, 2},
                               {addr::initPassAwardOpponent, 3},    {addr::initPassAwardOpponent, 4},
                               {addr::initPassAwardOpponent, 5},    {addr::initPassAwardOpponent, 0}};
    const std::vector<uint32_t> tasks = liveTasks();
    ASSERT_EQ(tasks.size(), std::size(expected));
    for (size_t i = 0; i < tasks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kernel.memory.u32(tasks[i] + game::callback_task::callback), expected[i].callback);
        EXPECT_EQ(s16(tasks[i] + game::callback_task::userId), expected[i].userId);
        EXPECT_EQ(kernel.memory.u16(tasks[i] + game::callback_task::kindAndFlags) & 0xFF, 0);
        // Entries 4 to 7 are the opponents, which take model slots 1 to 4 in the order they were
        // created.
        if (i >= 4) {
            EXPECT_EQ(s32(tasks[i] + game::pass_award_opponent::modelSlot), static_cast<int32_t>(i - 3));
        }
    }
}

// ---- The timeline ----

// Every frame from the intro to the hand-back: the countdown, the fade, the
// music requests, the winner's voice, the last camera updated, one particle a
// frame, the hold and the release once both frame slots are free.
TEST_F(Celebration, ThePhasesRunTheirFramesAndHandBackOnceNoFrameIsInFlight) {
    qualifyFor(0, 1);
    // One free slot means a frame is still in flight, which keeps the finish phase waiting until
    // the test sets the count to 2.
    kernel.memory.set_u8(game::freeRenderTaskCount, 1);
    // A nonzero start makes the reset to 0 at the release visible.
    kernel.memory.set_u8(game::renderSkipInterval, 3);
    open();
    pass();
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(::testing::Message() << "intro frame " << i);
        EXPECT_TRUE(pass().empty());
        EXPECT_EQ(fade(), 255);
        // Comparing with i == 5 checks both sides: the request must appear on the last intro frame
        // and must not appear on the four before it.
        EXPECT_EQ(musicKind() == 1 && musicValue() == 4, i == 5);
        // The task's first word counts 4, 3, 2, 1, and on the fifth frame it is reloaded with 300,
        // the length of the next phase.
        EXPECT_EQ(word(kScreen, 0), i == 5 ? 300 : 5 - i);
        EXPECT_EQ(phase(kScreen),
                  i == 5 ? addr::updatePassAwardCelebrationFadeIn : addr::updatePassAwardCelebrationIntroDelay);
        EXPECT_EQ(currentCamera(), game::raceCameraRecord(2)) << "camera 2 is updated, last";
        EXPECT_EQ(freeConfetti(), 76u - i) << "one particle a frame";
    }
    // The record's address is kept because its callback is replaced later, after which a search by
    // the update callback would no longer find it.
    const uint32_t winner = tasksWith(addr::updatePassAwardWinner).at(0);
    for (int i = 1; i <= 300; ++i) {
        SCOPED_TRACE(::testing::Message() << "show frame " << i);
        const Sounds sounds = pass();
        // Frame 31 gives 255 - 248 = 7. Frame 32 would give -1 and is clamped to 0, and that is
        // the frame in which the voice plays.
        EXPECT_EQ(fade(), std::max(255 - 8 * i, 0));
        EXPECT_EQ(sounds, i == 32 ? Sounds{static_cast<int>(kWinnerVoiceBase) + 1} : Sounds{})
            << "the voice once, after the fade";
        EXPECT_EQ(musicKind() == 2 && musicValue() == 126, i == 300);
        EXPECT_EQ(musicKind() == 0, i != 300);
        EXPECT_EQ(currentCamera(), game::raceCameraRecord(1)) << "camera 2 keeps its state";
        ASSERT_EQ(phase(kScreen),
                  i == 300 ? addr::updatePassAwardCelebrationFadeOut : addr::updatePassAwardCelebrationFadeIn);
    }
    // The same task record must now hold the stop callback once the last show frame has run.
    EXPECT_EQ(kernel.memory.u32(winner + game::callback_task::callback), addr::stopPassAwardWinner);
    for (int i = 1; i <= 64; ++i) {
        SCOPED_TRACE(::testing::Message() << "fade-out frame " << i);
        EXPECT_TRUE(pass().empty());
        EXPECT_EQ(fade(), 4 * i) << "unclamped: 256 at the end";
        // A reading of 2 means the pass left the hold untouched, 1 that it set the hold, and 0
        // that it released it.
        EXPECT_EQ(holdAfterPass, i == 64 ? 1 : 2) << "the hold comes with the last step";
        ASSERT_EQ(phase(kScreen), i == 64 ? addr::finishPassAwardCelebration : addr::updatePassAwardCelebrationFadeOut);
    }
    EXPECT_EQ(word(kScreen, 0), 255);
    EXPECT_EQ(fade() & 0xFF, 0) << "the overlay's low byte reads clear: the held frame is never shown";
    // One frame in flight: nothing changes, however long it takes.
    const size_t widgets = liveTasks().size();
    for (int i = 0; i < 3; ++i) {
        pass();
        EXPECT_EQ(phase(kScreen), addr::finishPassAwardCelebration);
        EXPECT_EQ(holdAfterPass, 2) << "the wait leaves the hold alone";
        EXPECT_TRUE(loaded(game::kConfettiSheetSlot));
        EXPECT_EQ(liveTasks().size(), widgets) << "no widget runs while the screen waits";
    }
    // With both slots free, a single pass must do the whole hand-back: release the hold, free the
    // assets, remove the screen task and resume the flow.
    kernel.memory.set_u8(game::freeRenderTaskCount, 2);
    pass();
    EXPECT_EQ(holdAfterPass, 0);
    EXPECT_EQ(kernel.memory.u8(game::renderSkipInterval), 0);
    EXPECT_EQ(task(kScreen), 0u);
    EXPECT_NE(state(kFlow), game::kGameTaskSuspended);
    for (uint32_t slot : kLoadedSlots)
        EXPECT_FALSE(loaded(slot)) << "slot " << slot;
    EXPECT_EQ(storedLevel(), 1);
    // The flow goes on: no credits pending, so the splitscreen select is next.
    pass();
    EXPECT_EQ(phase(kFlow), addr::openRaceSplitscreenSelectFlow);
    EXPECT_EQ(task(kScreen), 0u);
}

TEST_F(Celebration, TheLastLevelHandsBackToAFlowThatOpensTheCredits) {
    qualifyFor(2, 4);
    // Both slots are free from the start, so the finish phase has nothing to wait for and takes
    // exactly one pass.
    kernel.memory.set_u8(game::freeRenderTaskCount, 2);
    open();
    int passes = 0;
    // The limit of 400 ends the test with a failure instead of a hang if the screen never closes;
    // the expected run is 371 passes.
    while (task(kScreen) != 0 && passes < 400) {
        pass();
        ++passes;
    }
    // One set-up pass, 5 of intro, 300 of show, 64 of fade-out and one for the hand-back.
    EXPECT_EQ(passes, 1 + 5 + 300 + 64 + 1);
    EXPECT_EQ(storedLevel(), 3);
    pass();
    // The screen task id is in use again, now by the credits, and the flow is suspended behind
    // them. After a lower level the flow goes to the splitscreen select instead.
    EXPECT_EQ(phase(kScreen), addr::initEndingCreditsFlow);
    EXPECT_EQ(state(kFlow), game::kGameTaskSuspended);
}

}  // namespace
}  // namespace phc::test::award_test
