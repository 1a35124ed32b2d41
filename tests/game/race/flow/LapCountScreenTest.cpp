// The lap-count screen's phases on the race harness, run as the flow task's
// phase: the course's default lap count on the paths that skip the screen (the
// path that shows it loads its assets on a guest thread, which this harness
// does not run), a race set-up out of range refused before any course table is
// read, the passes of the choice as a table, the fade-out and the close that
// waits for both frame buffers.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/frontend/ScreenFlow.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/flow/RaceControl.h"
#include "tests/game/race/RaceHarness.h"

namespace {

using namespace game;

class LapCountScreen : public ::testing::Test {
public:
    LapCountScreen() {
        initGameTaskScheduler(rdram());
        task_ = createGameTask(rdram(), 2, addr::initRaceRecordSettingsFlow, 100);
        memory().set_u32(currentGameTask, task_);
        // Course 3's default is 4 laps, course 7's 2.
        memory().set_u16(raceCourseRecordTable + kRaceCourseRecordSize * 3 + kRaceCourseDefaultLapCount, 4);
        memory().set_u16(raceCourseRecordTable + kRaceCourseRecordSize * 7 + kRaceCourseDefaultLapCount, 2);
        arrange(3, 2, 0, 1);
    }
    phc::test::GuestRdram& memory() { return race.memory; }
    uint8_t* rdram() { return race.rdram(); }
    void arrange(int16_t course, uint8_t players, uint8_t mode, uint8_t lapChoice) {
        memory().set_u16(raceSession + race_session::courseId, static_cast<uint16_t>(course));
        memory().set_u8(raceSession + race_session::playerCount, players);
        memory().set_u8(frontEndSession + front_end_session::gameMode, mode);
        memory().set_u8(lapChoiceOption, lapChoice);
    }
    uint32_t phase() { return memory().u32(gameTaskSlot(task_, 0)); }
    int16_t laps() { return static_cast<int16_t>(memory().u16(raceSession + race_session::lapCount)); }
    void run(game::FunctionId phaseFunction) { race.run(phaseFunction); }
    // One pass of the choice with `pressed` new on port 0.
    void choicePass(uint32_t pressed) {
        memory().set_u32(inputPressed, pressed);
        run(fn::updateRaceRecordSettingsFlow);
    }

    phc::test::RaceHarness race;
    uint32_t task_ = 0;
};

TEST_F(LapCountScreen, SkipsStillStoreTheCoursesDefault) {
    struct Case {
        const char* name;
        int16_t course;
        uint8_t players, mode, lapChoice;
        int16_t laps;
        bool shown;
        // The race type screen's highlight, which its "back" leaves behind.
        uint8_t challenge = 0;
    };
    const std::vector<Case> cases = {
        {"one player", 3, 1, 0, 1, 4, false},
        {"a challenge", 3, 2, 1, 1, 4, false},
        {"a time trial", 3, 4, 2, 1, 4, false},
        {"the option off", 3, 4, 0, 0, 4, false},
        {"course 7", 7, 2, 0, 0, 2, false},
        {"a field race after the race type screen's back", 3, 1, 0, 1, 4, false, 3},
        {"a time trial after the race type screen's back", 7, 1, 2, 1, 2, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memory().set_u32(gameTaskSlot(task_, 0), addr::initRaceRecordSettingsFlow);
        memory().set_u16(raceSession + race_session::lapCount, 0x77);
        memory().set_u32(screenExitCode, 0);
        memory().set_u8(raceSession + race_session::challengeType, c.challenge);
        arrange(c.course, c.players, c.mode, c.lapChoice);
        run(fn::initRaceRecordSettingsFlow);
        EXPECT_EQ(laps(), c.laps);
        EXPECT_EQ(phase(), c.shown ? addr::updateRaceRecordSettingsFlow : addr::initRaceSceneFlow);
        EXPECT_EQ(memory().u32(screenExitCode), 0u) << "not refused";
    }
}

TEST_F(LapCountScreen, ASetUpOutOfRangeIsRefusedAsIfThePlayerBackedOut) {
    struct Case {
        const char* name;
        std::function<void(LapCountScreen&)> spoil;
    };
    const std::vector<Case> cases = {
        {"course 11", [](LapCountScreen& t) { t.arrange(11, 2, 0, 1); }},
        {"course -1", [](LapCountScreen& t) { t.arrange(-1, 2, 0, 1); }},
        {"no players", [](LapCountScreen& t) { t.arrange(3, 0, 0, 1); }},
        {"five players", [](LapCountScreen& t) { t.arrange(3, 5, 0, 1); }},
        {"race mode 3", [](LapCountScreen& t) { t.arrange(3, 2, 3, 1); }},
        {"a challenge of type 3",
         [](LapCountScreen& t) {
             t.arrange(3, 2, 1, 1);
             t.memory().set_u8(raceSession + race_session::challengeType, 3);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arrange(3, 2, 0, 1);
        memory().set_u8(raceSession + race_session::challengeType, 0);
        memory().set_u16(raceSession + race_session::lapCount, 0x77);
        memory().set_u32(screenExitCode, 0);
        c.spoil(*this);
        run(fn::initRaceRecordSettingsFlow);
        EXPECT_EQ(phase(), addr::handleMultiplayerCourseSelectFlow);
        EXPECT_EQ(memory().u32(screenExitCode), 1u);
        EXPECT_EQ(laps(), 0x77) << "no course table is read";
    }
}

TEST_F(LapCountScreen, ThePassesOfTheChoice) {
    constexpr uint32_t kDown = 0x20000, kDpadDown = 0x0400, kUp = 0x10000, kDpadUp = 0x0800;
    constexpr uint32_t kA = 0x8000, kStart = 0x1000, kB = 0x4000;
    struct Pass {
        int16_t alphaBefore;
        uint32_t pressed;
        int16_t laps;
        bool confirmed;
    };
    struct Case {
        const char* name;
        int16_t start;
        std::vector<Pass> passes;
    };
    const std::vector<Case> cases = {
        {"the fade-in ignores input", 4, {{32, kDown, 4, false}, {16, kA, 4, false}, {0, kDown, 5, false}}},
        {"stops at 9", 8, {{0, kDown, 9, false}, {0, kDpadDown, 9, false}}},
        {"stops at 1", 2, {{0, kUp, 1, false}, {0, kDpadUp, 1, false}}},
        {"up and down in one pass cancel", 4, {{0, kUp | kDown, 4, false}}},
        {"down at 9 with up is 8", 9, {{0, kUp | kDown, 8, false}}},
        {"B does nothing", 4, {{0, kB, 4, false}}},
        {"Start confirms", 4, {{0, kStart | kDown, 5, true}}},
        {"A confirms", 1, {{0, kA, 1, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memory().set_u16(raceSession + race_session::lapCount, static_cast<uint16_t>(c.start));
        memory().set_u32(screenExitCode, 0);
        memory().set_u32(gameTaskSlot(task_, 0), addr::updateRaceRecordSettingsFlow);
        for (const Pass& p : c.passes) {
            memory().set_u16(menuFadeAlpha, static_cast<uint16_t>(p.alphaBefore));
            choicePass(p.pressed);
            EXPECT_EQ(laps(), p.laps);
            EXPECT_EQ(memory().u32(screenExitCode), p.confirmed ? 1u : 0u);
            EXPECT_EQ(phase(), p.confirmed ? addr::fadeOutRaceRecordSettingsFlow : addr::updateRaceRecordSettingsFlow);
        }
    }
}

TEST_F(LapCountScreen, TheFadeOutTakesSixteenPassesAndTheCloseWaitsForBothFrameBuffers) {
    memory().set_u16(menuFadeAlpha, 0);
    memory().set_u32(gameTaskSlot(task_, 0), addr::fadeOutRaceRecordSettingsFlow);
    int passes = 0;
    while (phase() == addr::fadeOutRaceRecordSettingsFlow && passes < 40) {
        run(fn::fadeOutRaceRecordSettingsFlow);
        ++passes;
    }
    EXPECT_EQ(passes, 16);
    EXPECT_EQ(memory().u16(menuFadeAlpha), 255);
    EXPECT_EQ(memory().u8(renderHold), 1);
    EXPECT_EQ(phase(), addr::closeRaceRecordSettingsFlow);
    for (const uint8_t free : {0, 1}) {
        memory().set_u8(freeRenderTaskCount, free);
        run(fn::closeRaceRecordSettingsFlow);
        EXPECT_EQ(phase(), addr::closeRaceRecordSettingsFlow);
        EXPECT_EQ(memory().u8(renderHold), 1);
    }
    memory().set_u8(freeRenderTaskCount, 2);
    memory().set_u8(renderSkipInterval, 3);
    run(fn::closeRaceRecordSettingsFlow);
    EXPECT_EQ(phase(), addr::initRaceSceneFlow);
    EXPECT_EQ(memory().u8(renderHold), 0);
    EXPECT_EQ(memory().u8(renderSkipInterval), 0);
}

}  // namespace
