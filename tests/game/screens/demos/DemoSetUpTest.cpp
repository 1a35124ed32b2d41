// The demos' set-ups on the race flow's test world (the race harness, the
// synthetic race ROM behind a scripted cartridge): the recorded demo's field
// writes, views and quotas for five synthetic entries of the demo table (one
// with the mode byte not 0: one racer and one view; two whose recording
// ranges cannot be one: no recording loaded), and the title demo's set-up.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/race/RaceMemoryMap.h"
#include "game/screens/demos/FrontEndRaces.h"
#include "tests/fixtures/RunStepFunction.h"
#include "tests/game/race/RaceHarness.h"
#include "tests/game/race/flow/RaceFlowWorld.h"
#include "tests/game/screens/ScreenPasses.h"

namespace {

using namespace race_flow_test;

// Guest address at which the recorded-demo test builds its own table. Entries are 16 bytes apart,
// so entry 2 sits at 0x80252020 and the five of them end before 0x80252050.
constexpr uint32_t kDemoTable = 0x80252000;

// Fixture for running a single set-up phase and reading back what it left in guest memory. The
// view helpers work on the four edges stored in a viewport record, so a test can state a view as a
// height and a centre.
class DemoSetUp : public ::testing::Test, public SetUpWorld {
protected:
    DemoSetUp() { exposeFolder<34>(); }
    // Sets the table address back to 0 after each test, so the one registered by the recorded-demo
    // test does not outlive its fixture.
    ~DemoSetUp() override { setDemoDataAddress(DemoData::mainMenuDemoTable, 0); }
    // Runs one phase of the game task by itself. `address` and `id` must name the same phase: the
    // first is what guest memory holds in the task's slot 0, the second picks the function to run.
    void runPhase(uint32_t address, game::FunctionId id) {
        releaseMenuAssetHandles(rdram());
        // Slot 0 starts out holding the phase's own address, so a test that expects the next
        // phase's address sees a change made by this run and not a value left by an earlier one.
        m().set_u32(gameTaskSlot(task, 0), address);
        relux_context registers{};
        // Guest registers are 64 bits wide and hold 32-bit addresses sign-extended: 0x80252000,
        // for example, becomes 0xFFFFFFFF80252000. All other registers start at zero.
        registers.r[phc::guest::sp] = phc::guest::sign_extend32(phc::test::RaceHarness::kStackPointer);
        phc::test::run_function(rdram(), id, registers);
    }
    int32_t word(uint32_t n) { return m().s32(gameTaskUserWord(task, n)); }
    // Height together with centreY fixes both edges: a height of 176 around 120 means top 32 and
    // bottom 208.
    int16_t height(uint32_t viewport) {
        const uint32_t v = viewports + kViewportSize * viewport;
        return static_cast<int16_t>(m().s16(v + viewport::bottom) - m().s16(v + viewport::top));
    }
    // The sum is formed in int, so two large 16-bit edges cannot overflow before the halving; an
    // odd sum loses its half.
    int16_t centreX(uint32_t viewport) {
        const uint32_t v = viewports + kViewportSize * viewport;
        return static_cast<int16_t>((m().s16(v + viewport::left) + m().s16(v + viewport::right)) / 2);
    }
    int16_t centreY(uint32_t viewport) {
        const uint32_t v = viewports + kViewportSize * viewport;
        return static_cast<int16_t>((m().s16(v + viewport::top) + m().s16(v + viewport::bottom)) / 2);
    }
};

TEST_F(DemoSetUp, FiveRecordedDemosWriteTheirFieldsViewsAndQuotas) {
    // The fields down to `characters` are what goes into the table; those after it are the
    // expected results. The rows below are filled by position, so a new field has to be added at
    // the same place in each of them.
    struct Entry {
        const char* name;
        uint8_t course, mode, raceType, layout;
        uint32_t romStart, romEnd;
        std::vector<uint8_t> characters;
        // What the set-up leaves.
        uint8_t racers, players;
        std::vector<uint8_t> racing;
        bool fourViews;
        bool recordingLoaded;
        std::vector<uint32_t> quotas;
    };
    // Expected quotas for the two sizes of demo: the first for entries with four racers, the
    // second for those with one.
    const std::vector<uint32_t> fieldQuotas = quotasOf(1);
    const std::vector<uint32_t> soloQuotas = quotasOf(2);
    // Mode decides the number of racers: 0 gives four, while 1 and 2 both give one. The third row
    // repeats the second's layout 1 to show that mode overrides it. In the last row the start lies
    // below the end, so comparing the two is not enough to refuse it; the range runs 0x10 bytes
    // beyond 0x04000000.
    const std::vector<Entry> entries = {
        {"one view, four racers",
         1,
         0,
         0,
         0,
         kRaceHudAssetRomStart,
         kRaceHudAssetRomEnd,
         {5, 4, 3, 2},
         4,
         4,
         {1, 1, 1, 1},
         false,
         true,
         fieldQuotas},
        {"four views",
         2,
         0,
         1,
         1,
         kRaceHudAssetRomStart,
         kRaceHudAssetRomEnd,
         {0, 1, 2, 3},
         4,
         4,
         {1, 1, 1, 1},
         true,
         true,
         fieldQuotas},
        {"mode byte 1: one racer, one view whatever the layout",
         3,
         1,
         2,
         1,
         kRaceHudAssetRomStart,
         kRaceHudAssetRomEnd,
         {2, 0, 1, 4},
         1,
         1,
         {1, 0, 0, 0},
         false,
         true,
         soloQuotas},
        {"a recording ending at its start loads nothing",
         4,
         0,
         0,
         0,
         0x300000,
         0x300000,
         {1, 2, 3, 4},
         4,
         4,
         {1, 1, 1, 1},
         false,
         false,
         fieldQuotas},
        {"a recording past the cartridge loads nothing",
         5,
         2,
         3,
         0,
         0x03FFFFF0,
         0x04000010,
         {3, 3, 3, 3},
         1,
         1,
         {1, 0, 0, 0},
         false,
         false,
         soloQuotas},
    };
    for (uint32_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        // Entry format: four single bytes, then the recording's start and end as 32-bit words at
        // offsets 4 and 8, then one character byte per racer at 12 to 15.
        const uint32_t at = kDemoTable + 16 * i;
        m().set_u8(at + 0, e.course);
        m().set_u8(at + 1, e.mode);
        m().set_u8(at + 2, e.raceType);
        m().set_u8(at + 3, e.layout);
        m().set_u32(at + 4, e.romStart);
        m().set_u32(at + 8, e.romEnd);
        for (uint32_t r = 0; r < 4; ++r)
            m().set_u8(at + 12 + r, e.characters[r]);
    }
    setDemoDataAddress(DemoData::mainMenuDemoTable, kDemoTable);
    for (uint32_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        SCOPED_TRACE(e.name);
        // All five entries run in the same world, so each pass has to start from a used state and
        // not from what the pass before happened to set up.
        leaveAPreviousRace();
        // The index runs from 5 to 9. Used without the remainder, 5 would already point at
        // 0x80252050, just past the last entry written above.
        m().set_u8(mainMenuDemoIndexCell(), static_cast<uint8_t>(i + 5));  // taken mod 5
        // A marker value, compared again at the end of the pass.
        m().set_u16(gameFrameCounter, 77);
        // A negative handle stands for nothing loaded. Without this, a handle from an earlier pass
        // could make the two entries with unusable ranges look as if they had loaded a recording.
        setAssetHandle(rdram(), kReplayInputSlot, -1);
        runPhase(addr::initMainMenuDemoRaceIntro, fn::initMainMenuDemoRaceIntro);

        EXPECT_EQ(phase(), addr::waitForMainMenuDemoRaceIntroStart);
        EXPECT_EQ(m().s16(raceSession + session::courseId), e.course);
        EXPECT_EQ(m().u8(frontEndSession + front_end_session::gameMode), e.mode);
        EXPECT_EQ(m().u8(raceSession + session::raceType), e.raceType);
        EXPECT_EQ(m().u8(raceSession + session::activeRacerCount), e.racers);
        EXPECT_EQ(m().u8(raceSession + session::playerCount), e.players);
        EXPECT_EQ(m().s16(raceSession + session::lapTotal), 2);
        // Flags belonging to the other kinds of race must be off; the failure message prints the
        // offset of the offending field.
        for (uint32_t field : {session::freezeFlag, session::cameraModeLock, session::titleDemoFlag,
                               session::trainingFlag, session::modePreviewIndex}) {
            EXPECT_EQ(m().u8(raceSession + field), 0) << field;
        }
        // All four racer records are checked even when only one races: character, board and
        // playback bytes are filled in for the idle ones too, and only isRacing tells them apart.
        for (uint32_t r = 0; r < 4; ++r) {
            EXPECT_EQ(racerByte(r, rp::characterId), e.characters[r]) << r;
            EXPECT_EQ(racerByte(r, rp::boardId), 6);
            EXPECT_EQ(racerByte(r, rp::boardTextureIndex), r + 1);
            EXPECT_EQ(racerByte(r, rp::isRacing), e.racing[r]) << r;
            EXPECT_EQ(racerByte(r, rp::cpuControlled), 0);
            EXPECT_EQ(racerByte(r, rp::playbackInput), 5);
            EXPECT_EQ(racerByte(r, rp::recordInput), 0);
        }
        EXPECT_EQ(quotas(), e.quotas);
        EXPECT_EQ(getAssetHandle(rdram(), kReplayInputSlot) >= 0, e.recordingLoaded);
        // Of the five entries, only the one with four views expects a skip interval of 1; the
        // single-view ones expect 0.
        EXPECT_EQ(m().u8(renderSkipInterval), e.fourViews ? 1 : 0);
        if (e.fourViews) {
            // Views are numbered down the columns: 0 and 1 on the left, 2 and 3 on the right. With
            // a height of 104, view 0 spans 15 to 119 and view 1 spans 121 to 225, leaving a gap
            // of two lines.
            const int16_t centres[4][2] = {{87, 67}, {87, 173}, {233, 67}, {233, 173}};
            for (uint32_t v = 0; v < 4; ++v) {
                EXPECT_EQ(centreX(v), centres[v][0]) << v;
                EXPECT_EQ(centreY(v), centres[v][1]) << v;
                EXPECT_EQ(height(v), 104);
                EXPECT_EQ(m().u8(raceCameraRecord(v) + race_camera::viewState), 1);
            }
        } else {
            EXPECT_EQ(height(0), 208);
            EXPECT_EQ(m().u8(raceCameraRecord(0) + race_camera::viewState), 1);
        }
        EXPECT_EQ(m().s16(menuFadeAlpha), 255);
        EXPECT_EQ(m().u8(rumbleGate), 0);
        // Compared as one vector so that a failure prints all four task words together. The title
        // demo differs only in the first, 1185 in place of 900.
        EXPECT_EQ(std::vector<int32_t>({word(0), word(1), word(2), word(3)}), std::vector<int32_t>({900, 0, 0, 20}));
        EXPECT_NE(m().s16(gameFrameCounter), 77) << "the gameplay generator is reset";
        EXPECT_EQ(m().u8(mainMenuDemoIndexCell()), i + 5) << "the set-up leaves the index";
    }
}

// No demo table is written here, so the course, racers and characters are the set-up's own:
// character r for racer r, and titleDemoFlag at 1 where the recorded demos leave it 0.
TEST_F(DemoSetUp, TheTitleDemosFieldsAndItsLetterboxView) {
    leaveAPreviousRace();
    runPhase(addr::initTitleDemoRaceIntro, fn::initTitleDemoRaceIntro);
    EXPECT_EQ(phase(), addr::waitForTitleDemoRaceIntroStart);
    EXPECT_EQ(m().s16(raceSession + session::courseId), 0);
    EXPECT_EQ(m().s16(raceSession + session::lapTotal), 2);
    EXPECT_EQ(m().u8(raceSession + session::activeRacerCount), 4);
    EXPECT_EQ(m().u8(raceSession + session::playerCount), 4);
    EXPECT_EQ(m().u8(raceSession + session::titleDemoFlag), 1);
    EXPECT_EQ(m().s16(raceSession + session::orderCounter), 100);
    for (uint32_t field : {session::freezeFlag, session::cameraModeLock, session::trainingFlag,
                           session::modePreviewIndex, session::resultState}) {
        EXPECT_EQ(m().u8(raceSession + field), 0) << field;
    }
    for (uint32_t r = 0; r < 4; ++r) {
        EXPECT_EQ(racerByte(r, rp::characterId), r);
        EXPECT_EQ(racerByte(r, rp::boardId), 6);
        EXPECT_EQ(racerByte(r, rp::boardTextureIndex), r + 1);
        EXPECT_EQ(racerByte(r, rp::isRacing), 1);
        EXPECT_EQ(racerByte(r, rp::playbackInput), 5);
    }
    EXPECT_EQ(height(0), 176);
    EXPECT_EQ(centreY(0), 120);
    EXPECT_EQ(m().u8(raceCameraRecord(0) + race_camera::viewState), 1);
    const std::vector<uint32_t> after = quotas();
    EXPECT_EQ(after, quotasOf(1));
    EXPECT_EQ(std::vector<int32_t>({word(0), word(1), word(2), word(3)}), std::vector<int32_t>({1185, 0, 0, 20}));
    EXPECT_EQ(m().u8(titleDemoLetterboxHeight), 0);
    EXPECT_EQ(m().s16(menuFadeAlpha), 255);
}

// Each case stores a lesson number, runs the set-up over deliberately dirtied fields and checks
// the result. The lesson decides the course and who races; laps, player count, view and widgets
// are the same for all cases.
TEST_F(DemoSetUp, TheTrainingSetUpByLesson) {
    struct Case {
        uint8_t stored;
        uint8_t lesson;
        int16_t course;
        uint8_t racers;
        std::vector<uint8_t> racing;
    };
    // Lesson 7 is the one case with four racers. Lessons 7 and 9 share course 9, so the course
    // alone does not settle the number of racers.
    const std::vector<Case> cases = {
        {1, 1, 0, 1, {1, 0, 0, 0}},  {6, 6, 0, 1, {1, 0, 0, 0}}, {7, 7, 9, 4, {1, 1, 1, 1}},
        {9, 9, 9, 1, {1, 0, 0, 0}},  {0, 1, 0, 1, {1, 0, 0, 0}},  // a stray 0 is lesson 1
        {40, 9, 9, 1, {1, 0, 0, 0}},                              // past 9: lesson 9
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.stored));
        leaveAPreviousRace();
        // Filled with 3 so that the zeros expected afterwards must have been written by the set-up
        // and were not there already.
        for (uint32_t field : {session::cameraModeLock, session::titleDemoFlag, session::modePreviewIndex,
                               session::challengeType, session::resultState}) {
            m().set_u8(raceSession + field, 3);
        }
        m().set_u8(frontEndSession + front_end_session::gameMode, 2);
        // 9 is a value no check below accepts: these bytes should end up 0, or the racer's own
        // number 0 to 3 for targetLane.
        for (uint32_t r = 0; r < 4; ++r) {
            for (uint32_t field : std::initializer_list<uint32_t>{rp::boardId, rp::isGhost, rp::recordInput,
                                                                  rp::playbackInput, rp::targetLane}) {
                m().set_u8(racePlayerRecord(r) + field, 9);
            }
        }
        m().set_u8(menuSelectionDone, 4);
        // Every pass ends with 7 requested, so the request is cleared first; otherwise the
        // previous pass's value would satisfy the check. The current bank is likewise set to
        // something other than 7.
        m().set_u32(phc::test::kMusicRequestValue, 0);
        m().set_u32(phc::test::kCurrentMusicBank, 0xFFFFFFFF);
        // This byte is both input and output: the set-up reads the lesson from it and writes back
        // the number brought into 1 to 9, so 40 comes back as 9.
        m().set_u8(raceSession + session::trainingFlag, c.stored);
        runPhase(addr::initTrainingCourseRace, fn::initTrainingCourseRace);
        EXPECT_EQ(phase(), addr::fadeInTrainingCourseRace);
        EXPECT_EQ(m().u8(raceSession + session::trainingFlag), c.lesson);
        EXPECT_EQ(m().s16(raceSession + session::courseId), c.course);
        EXPECT_EQ(m().u8(raceSession + session::activeRacerCount), c.racers);
        EXPECT_EQ(m().u8(raceSession + session::playerCount), 1);
        EXPECT_EQ(m().s16(raceSession + session::lapTotal), 5);
        EXPECT_EQ(m().s16(raceSession + session::orderCounter), 100);
        for (uint32_t field : {session::freezeFlag, session::cameraModeLock, session::titleDemoFlag,
                               session::modePreviewIndex, session::challengeType, session::resultState}) {
            EXPECT_EQ(m().u8(raceSession + field), 0) << field;
        }
        EXPECT_EQ(m().u8(frontEndSession + front_end_session::gameMode), 0);
        // Racers 1 to 3 are marked as computer-driven in every lesson, also where isRacing is 0
        // for them. That is why playerCount stays 1 even with four racers on the course.
        const uint8_t computer[4] = {0, 1, 1, 1};
        const uint8_t variant[4] = {3, 5, 6, 7};
        for (uint32_t r = 0; r < 4; ++r) {
            EXPECT_EQ(racerByte(r, rp::isRacing), c.racing[r]) << r;
            EXPECT_EQ(racerByte(r, rp::cpuControlled), computer[r]) << r;
            EXPECT_EQ(racerByte(r, rp::characterId), r);
            EXPECT_EQ(racerByte(r, rp::boardId), 0);
            EXPECT_EQ(racerByte(r, rp::boardTextureIndex), variant[r]);
            EXPECT_EQ(racerByte(r, rp::targetLane), r);
            for (uint32_t field : std::initializer_list<uint32_t>{rp::isGhost, rp::recordInput, rp::playbackInput}) {
                EXPECT_EQ(racerByte(r, field), 0) << r << " " << field;
            }
        }
        // The three widgets in the task list, which keeps equal priorities in
        // their creation order: the dialog before the masks, the title panel
        // after both; bank 7 asked for.
        EXPECT_EQ(m().u8(menuSelectionDone), 0);
        std::vector<std::pair<uint32_t, uint16_t>> widgets;
        // The list is circular: the walk begins after the head and stops on returning to it, or at
        // a null link. The head itself is never examined.
        for (uint32_t t = m().u32(callbackTaskListHead + callback_task::next); t != 0 && t != callbackTaskListHead;
             t = m().u32(t + callback_task::next)) {
            const uint32_t callback = m().u32(t + callback_task::callback);
            // Other tasks may be in the list, so only the three widgets are collected. The exact
            // comparison that follows then fails on a missing widget, a wrong order, or a
            // duplicate left from the previous pass.
            if (callback == addr::initTrainingCourseOpeningDialog ||
                callback == addr::initTrainingCourseLessonTitlePanel ||
                callback == addr::initRaceSetupPreviewCornerMasks) {
                widgets.emplace_back(callback, m().u16(t + callback_task::priority));
            }
        }
        EXPECT_EQ(widgets,
                  (std::vector<std::pair<uint32_t, uint16_t>>{{addr::initTrainingCourseOpeningDialog, 100},
                                                              {addr::initRaceSetupPreviewCornerMasks, 100},
                                                              {addr::initTrainingCourseLessonTitlePanel, 99}}));
        EXPECT_EQ(m().s32(phc::test::kMusicRequestValue), 7);
        EXPECT_EQ(m().u8(raceCameraRecord(0) + race_camera::viewState), 1);
        EXPECT_EQ(m().u8(rumbleGate), 0);
        EXPECT_EQ(m().s32(screenExitCode), 1) << "no pad moves a racer before the run";
        EXPECT_EQ(height(0), 120);
        EXPECT_EQ(centreX(0), 160);
        EXPECT_EQ(centreY(0), 80);
        EXPECT_EQ(m().s16(menuFadeAlpha), 255);
    }
}

// Quit after lesson 9: the way out loads the closing screen's sheets, empties
// the task pool for its ending dialog and covers the screen; after any other
// lesson it goes straight back to the main menu.
TEST_F(DemoSetUp, QuitAfterLessonNineShowsTheClosingScreen) {
    m().set_u8(raceSession + session::trainingFlag, 9);
    runPhase(addr::finishTrainingCourse, fn::finishTrainingCourse);
    EXPECT_EQ(phase(), addr::fadeInTrainingCourseEndingDialog);
    EXPECT_EQ(m().u8(menuSelectionDone), 0);
    EXPECT_EQ(m().u8(renderSkipInterval), 0);
    EXPECT_EQ(m().s16(menuFadeAlpha), 255);
    // Exactly one dialog task is expected, so creating it twice would fail as well.
    EXPECT_EQ(tasksWith(addr::initTrainingCourseEndingDialog).size(), 1u);
    // The second half reuses the same world. runPhase puts finishTrainingCourse back into slot 0,
    // so the phase reached after lesson 9 cannot be mistaken for this run's result.
    m().set_u8(raceSession + session::trainingFlag, 3);
    runPhase(addr::finishTrainingCourse, fn::finishTrainingCourse);
    EXPECT_EQ(phase(), addr::returnToMainMenuFromTrainingCourse);
}

}  // namespace
