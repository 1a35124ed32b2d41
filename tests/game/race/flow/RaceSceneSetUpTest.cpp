// The race scene set-up as the race task's phase, on the race harness with the
// heap and the frame's scratch of the bring-up, the synthetic race ROM behind
// a scripted cartridge (the controller thread answering the Rumble Pak
// requests): a table of races (mode, players, course, stored replay,
// characters) against the control block, the racers' set-up bytes, the
// quotas, viewport 0, the tasks and the next phase; the choices out of
// range refused before anything is read; a heap without room for the time
// trial's blocks; the ghost a decoded record makes; and the
// set-up driven from a copy of its frames at every resume point.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseAssets.h"
#include "game/race/flow/RaceControl.h"
#include "game/race/hud/RaceHudMemoryMap.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/fixtures/RunStepFunction.h"
#include "tests/fixtures/ScriptedCartridge.h"
#include "tests/game/race/RaceHarness.h"
#include "tests/game/race/course/CourseSceneSupport.h"
#include "tests/game/race/flow/RaceFlowWorld.h"

namespace {

using namespace race_flow_test;

// Each test lays out a race's choices in emulated memory with arrange, lets run drive the race
// task's set-up phase, and reads the result back from the session block, the racer records, the
// task pool and the asset handles. The fixture joins the shared world to a gtest fixture, so a
// TEST_F starts in a world of its own, while the cases looped over inside one test share that
// world and have to reset what an earlier case left. Two tests also call the input history, stored
// replay and ghost steps directly. The resume test builds its worlds by hand, because it compares
// two of them.
class SceneSetUp : public ::testing::Test, public SetUpWorld {};

// One racer's set-up bytes after the set-up.
struct Racer {
    // The order of the fields is the order of the values in the expected rows and in the reads
    // from memory, so the three have to change together. The row {1, 3, 23, 103, 1, 0, 0, 0} is a
    // computer racer with character 3, board 23 and texture 103 that is racing, with no ghost,
    // recording or playback.
    uint8_t cpu, character, board, variant, racing, ghost, record, playback;
    bool operator==(const Racer&) const = default;
};
std::string describe(const Racer& r) {
    // The bytes are widened to int because a uint8_t would be printed as a character rather than
    // as a plain number.
    return testing::PrintToString(
        std::vector<int>{r.cpu, r.character, r.board, r.variant, r.racing, r.ghost, r.record, r.playback});
}

TEST_F(SceneSetUp, ATableOfRaces) {
    enum class Replay { None, Stored };
    struct Case {
        const char* name;
        uint8_t mode, players;
        int16_t course;
        // One character for each human player, in player order; the racers after them are filled
        // from the course's candidates.
        std::vector<uint8_t> characters;
        Replay replay;
        // The expected racer count, which is 1 in a challenge or a time trial even though four
        // racer records are filled in.
        uint8_t active;
        int16_t laps;
        // Expected in both the action and the item chance of all four racers. With one player the
        // rows hold 0x40 plus the course number, such as 0x46 for course 6; with two or more
        // players they hold 0.
        uint8_t chance;
        // Four rows in every case; racers that sit out still get a character and a board, with
        // racing at 0. Computer racers take the first candidates no player holds: on course 1 the
        // candidates are 1, 2, 3 and 4, the players hold 3 and 1, so racers 2 and 3 get 2 and 4
        // with boards 12 and 14 and variants 102 and 104. On course 6 the candidates wrap to 0, 1,
        // 2 and 3. Human racer i is expected on board 20 + i with variant 30 + i.
        std::vector<Racer> racers;
        // Selects the expected quotas through quotasOf: 1 in the field race rows, 2 in the
        // challenge and time trial rows.
        uint32_t layout;
        uint32_t next;
    };
    // Course c's candidates are c, c+1, c+2, c+3 (mod 6); a computer racer k
    // of course c with character x rides board 10c + x, variant 100 + x.
    const std::vector<Case> cases = {
        {"one player holding the first candidate: the next one free, each offered once",
         0,
         1,
         2,
         {2},
         Replay::None,
         4,
         3,
         0x42,
         {{0, 2, 20, 30, 1, 0, 0, 0},
          {1, 3, 23, 103, 1, 0, 0, 0},
          {1, 4, 24, 104, 1, 0, 0, 0},
          {1, 5, 25, 105, 1, 0, 0, 0}},
         1,
         addr::fadeOutPassAwardCelebrationFlow},
        {"two players: the chances 0, candidates the players hold passed over",
         0,
         2,
         1,
         {3, 1},
         Replay::None,
         4,
         3,
         0,
         {{0, 3, 20, 30, 1, 0, 0, 0},
          {0, 1, 21, 31, 1, 0, 0, 0},
          {1, 2, 12, 102, 1, 0, 0, 0},
          {1, 4, 14, 104, 1, 0, 0, 0}},
         1,
         addr::fadeOutPassAwardCelebrationFlow},
        {"four players: no computer racer",
         0,
         4,
         3,
         {0, 1, 2, 3},
         Replay::None,
         4,
         3,
         0,
         {{0, 0, 20, 30, 1, 0, 0, 0},
          {0, 1, 21, 31, 1, 0, 0, 0},
          {0, 2, 22, 32, 1, 0, 0, 0},
          {0, 3, 23, 33, 1, 0, 0, 0}},
         1,
         addr::fadeOutPassAwardCelebrationFlow},
        {"course 6 field race",
         0,
         1,
         6,
         {1},
         Replay::None,
         4,
         3,
         0x46,
         {{0, 1, 20, 30, 1, 0, 0, 0},
          {1, 0, 60, 100, 1, 0, 0, 0},
          {1, 2, 62, 102, 1, 0, 0, 0},
          {1, 3, 63, 103, 1, 0, 0, 0}},
         1,
         addr::fadeOutPassAwardCelebrationFlow},
        {"a challenge: racer 0 alone, one lap",
         1,
         1,
         4,
         {4},
         Replay::None,
         1,
         1,
         0x44,
         {{0, 4, 20, 30, 1, 0, 0, 0},
          {1, 5, 45, 105, 0, 0, 0, 0},
          {1, 0, 40, 100, 0, 0, 0, 0},
          {1, 1, 41, 101, 0, 0, 0, 0}},
         2,
         addr::startRaceGameplayFlow},
        {"a time trial with a stored run the decoder leaves inactive: recorded, no ghost",
         2,
         1,
         8,
         {1},
         Replay::Stored,
         1,
         1,
         0x48,
         {{0, 1, 20, 30, 1, 0, 1, 0},
          {1, 2, 82, 102, 0, 0, 0, 0},
          {1, 3, 83, 103, 0, 0, 0, 0},
          {1, 4, 84, 104, 0, 0, 0, 0}},
         2,
         addr::startRaceGameplayFlow},
        {"a course 7 time trial: no stored run looked up, still recorded",
         2,
         1,
         7,
         {0},
         Replay::Stored,
         1,
         1,
         0x47,
         {{0, 0, 20, 30, 1, 0, 1, 0},
          {1, 1, 71, 101, 0, 0, 0, 0},
          {1, 2, 72, 102, 0, 0, 0, 0},
          {1, 3, 73, 103, 0, 0, 0, 0}},
         2,
         addr::startRaceGameplayFlow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arrange(c.mode, c.players, c.course, c.characters);
        leaveAPreviousRace();
        // Every course's directory entry holds a length: the course's own is
        // looked up, course 7 has none.
        for (uint32_t slot = 0; slot < kRaceReplaySlotCount; ++slot) {
            // Entries are four bytes apart and the length is the halfword at the start of each; a
            // length of 0 stands for no stored run.
            m().set_u16(raceReplayDirectory + 4 * slot, c.replay == Replay::Stored ? 0x100 : 0);
        }
        // -1 means no block. Both slots are emptied for each case because the handle checks at the
        // end of the loop would otherwise see a block left by an earlier time trial.
        setAssetHandle(rdram(), kRaceStoredReplaySlot, -1);
        setAssetHandle(rdram(), kRaceInputHistorySlot, -1);
        // The set-up replaces this word with the next phase when it finishes, so it is pointed
        // back at the set-up before each run.
        m().set_u32(gameTaskSlot(task, 0), addr::initRaceSceneFlow);
        // The requests are counted as a difference, so those made by earlier cases do not add to
        // this one.
        const size_t requestsBefore = rumbleRequests().size();
        run();

        EXPECT_EQ(phase(), c.next);
        EXPECT_EQ(m().u8(raceSession + session::activeRacerCount), c.active);
        EXPECT_EQ(m().s16(raceSession + session::lapTotal), c.laps);
        EXPECT_EQ(m().s16(raceSession + session::orderCounter), 100);
        for (uint32_t field :
             {session::freezeFlag, session::pauseCursor, session::cameraModeLock, session::titleDemoFlag,
              session::trainingFlag, session::modePreviewIndex, session::resultState}) {
            EXPECT_EQ(m().u8(raceSession + field), 0) << "field +" << field;
        }
        EXPECT_EQ(m().u8(pendingEndingCreditsFlag), 0);
        for (uint32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const Racer got = {racerByte(i, rp::cpuControlled), racerByte(i, rp::characterId),
                               racerByte(i, rp::boardId),       racerByte(i, rp::boardTextureIndex),
                               racerByte(i, rp::isRacing),      racerByte(i, rp::isGhost),
                               racerByte(i, rp::recordInput),   racerByte(i, rp::playbackInput)};
            EXPECT_EQ(got, c.racers[i]) << describe(got);
            EXPECT_EQ(racerByte(i, rp::actionUseChance), c.chance);
            EXPECT_EQ(racerByte(i, rp::itemUseChance), c.chance);
            EXPECT_EQ(racerByte(i, rp::targetLane), i);
        }
        EXPECT_EQ(m().u32(screenExitCode), race_exit::inputHeld);
        EXPECT_EQ(m().s16(menuFadeAlpha), 255);
        EXPECT_EQ(m().u8(rumbleGate), 1);
        EXPECT_EQ(m().u8(renderSkipInterval), 0);
        EXPECT_EQ(m().u8(raceCameraRecord(0) + race_camera::viewState), 1);
        // The ports' Rumble Paks, one request each, in order.
        EXPECT_EQ(rumbleRequests().size() - requestsBefore, c.players);

        // Viewport 0: the full view through the course's configure function.
        const std::vector<uint8_t> view = viewport0();
        // The bytes the set-up produced are already copied into view, so the test can now
        // configure viewport 0 itself and compare the two results. Course 6 needs both its own
        // aspect and its own configure function.
        RaceViewRect full = kRaceFullView;
        full.aspect = c.course == 6 ? kCourse6Aspect : kAspect;
        if (c.course == 6) {
            configureRaceViewport(rdram(), full);
        } else {
            configureViewport(rdram(), full);
        }
        EXPECT_EQ(viewport0(), view);

        // The tasks: the field race's banner and markers, or the countdown.
        const bool field = c.mode == 0;
        EXPECT_EQ(tasksWith(addr::initCourseRecordBannerFadeOut).size(), field ? 1u : 0u);
        // One value comes back for each matching task, so the check covers both the number of
        // marker tasks and their order: 0 to 3 in a field race, none otherwise.
        EXPECT_EQ(tasksWith(addr::waitForRaceStartPlayerEffect),
                  field ? (std::vector<int16_t>{0, 1, 2, 3}) : std::vector<int16_t>{});
        EXPECT_EQ(tasksWith(addr::initRaceCountdownPrompt).size(), field ? 0u : 1u);
        EXPECT_EQ(tasksWith(addr::initRaceStartOverlay).size(), field ? 0u : 1u);
        if (field) {
            EXPECT_EQ(m().u32(raceTaskWord(task, 0)), 0u);
            EXPECT_EQ(m().u32(raceTaskWord(task, 1)), 0u);
            EXPECT_EQ(m().u32(raceTaskWord(task, 2)), 30u);
        }
        const std::vector<uint32_t> quotasNow = quotas();
        EXPECT_EQ(quotasNow, quotasOf(c.layout));

        // A time trial's history in slot 43.
        const RelocatableHeapHandle history = getAssetHandle(rdram(), kRaceInputHistorySlot);
        if (c.mode == 2) {
            // A fatal check, since the reads below need a valid handle to find the block. A
            // failure here leaves the whole test, so the remaining cases do not run.
            ASSERT_GE(history, 0);
            const uint32_t block = getRelocatableHeapBlockBase(rdram(), history);
            EXPECT_EQ(m().u32(block + race_input_history::frameCursor), 0u);
            EXPECT_EQ(m().u8(block + race_input_history::active), 1);
            // The history's header has to name the same course, character, board and variant that
            // racer 0 was given, so the recording can be matched to its race.
            EXPECT_EQ(m().u8(block + race_input_history::courseId), c.course);
            EXPECT_EQ(m().u8(block + race_input_history::characterId), c.racers[0].character);
            EXPECT_EQ(m().u8(block + race_input_history::boardId), c.racers[0].board);
            EXPECT_EQ(m().u8(block + race_input_history::boardVariant), c.racers[0].variant);
            // Both time trial rows fill the whole directory, so the missing block on course 7
            // comes from the course and not from an empty entry. On course 8 the block stays
            // allocated although its record yields no ghost.
            EXPECT_EQ(getAssetHandle(rdram(), kRaceStoredReplaySlot) >= 0, c.course != 7) << "the stored run's block";
        } else {
            EXPECT_LT(history, 0);
        }
    }
}

// The second run follows without another arrange, so the choices of the first run must survive it
// while the race state is rebuilt from them.
TEST_F(SceneSetUp, RacingAgainClearsWhatTheLastRaceLeftAndBuildsTheSameRace) {
    arrange(0, 2, 5, {1, 2});
    run();
    const uint8_t active = m().u8(raceSession + session::activeRacerCount);
    // Kept from the first run for comparison: if the second run added to the old pool instead of
    // starting a new one, the list would hold each marker twice.
    std::vector<int16_t> markers = tasksWith(addr::waitForRaceStartPlayerEffect);
    // The race is paused, quit and raced again from the pause menu.
    leaveAPreviousRace();
    // A nonzero cursor makes the later check for zero meaningful.
    m().set_u8(raceSession + session::pauseCursor, 2);
    m().set_u32(gameTaskSlot(task, 0), addr::initRaceSceneFlow);
    run();
    // One halfword read covers two neighbouring bytes, the freeze flag and the pause cursor after
    // it.
    EXPECT_EQ(m().u16(raceSession + session::freezeFlag), 0) << "freeze flag and pause cursor";
    EXPECT_EQ(m().u8(raceSession + session::resultState), 0);
    EXPECT_EQ(m().u8(raceSession + session::activeRacerCount), active);
    EXPECT_EQ(tasksWith(addr::waitForRaceStartPlayerEffect), markers) << "the task pool starts afresh";
    EXPECT_EQ(phase(), addr::fadeOutPassAwardCelebrationFlow);
}

TEST_F(SceneSetUp, ChoicesOutOfRangeAreRefusedBeforeAnythingIsRead) {
    struct Case {
        const char* name;
        // Arranges a race with one choice out of range; the other choices are values that the
        // table of races accepts.
        std::function<void(SceneSetUp&)> spoil;
    };
    const std::vector<Case> cases = {
        {"course 11", [](SceneSetUp& t) { t.arrange(0, 1, 11, {0}); }},
        {"course -3", [](SceneSetUp& t) { t.arrange(0, 1, -3, {0}); }},
        {"five players", [](SceneSetUp& t) { t.arrange(0, 5, 2, {0}); }},
        {"race mode 4", [](SceneSetUp& t) { t.arrange(4, 1, 2, {0}); }},
        {"challenge type 3", [](SceneSetUp& t) { t.arrange(1, 1, 2, {0}, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil(*this);
        // The 9 is a marker: a set-up that got as far as resetting the session would turn it into
        // 0. The exit code is cleared so that the 1 expected below has to come from this run.
        m().set_u8(raceSession + session::resultState, 9);
        m().set_u32(screenExitCode, 0);
        m().set_u32(gameTaskSlot(task, 0), addr::initRaceSceneFlow);
        run();
        // A refusal ends in the multiplayer course select phase with exit code 1, where an
        // accepted race leaves race_exit::inputHeld.
        EXPECT_EQ(phase(), addr::handleMultiplayerCourseSelectFlow);
        EXPECT_EQ(m().u32(screenExitCode), 1u);
        EXPECT_EQ(m().u8(raceSession + session::resultState), 9) << "nothing of the race is touched";
        EXPECT_TRUE(cartridge.calls().empty()) << "nothing is loaded";
    }
}

// The race type screen's "back" leaves its highlight, 3, in the challenge
// type; only a challenge reads it.
TEST_F(SceneSetUp, AFieldRaceOrTimeTrialIgnoresAChallengeTypeLeftByTheRaceTypeScreen) {
    struct Case {
        const char* name;
        uint8_t mode;
        int16_t course;
        uint32_t next;
    };
    const std::vector<Case> cases = {
        {"field race", 0, 2, addr::fadeOutPassAwardCelebrationFlow},
        {"time trial", 2, 7, addr::startRaceGameplayFlow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument is the challenge type. The same 3 is refused in mode 1 by the test
        // above, so passing here shows that the range check depends on the mode.
        arrange(c.mode, 1, c.course, {0}, 3);
        m().set_u32(screenExitCode, 0);
        run();
        EXPECT_EQ(phase(), c.next);
        EXPECT_EQ(m().u32(screenExitCode), race_exit::inputHeld);
        EXPECT_EQ(m().u8(raceSession + session::activeRacerCount), c.mode == 0 ? 4 : 1);
        EXPECT_FALSE(cartridge.calls().empty()) << "the course is loaded";
    }
}

// The two allocating steps are called directly instead of through run, first with the heap full
// and then with room again.
TEST_F(SceneSetUp, WithoutRoomForItsBlocksATimeTrialRunsUnrecordedAndWithoutAGhost) {
    arrange(2, 1, 3, {2});
    // Set beforehand so that the 0 expected after the failed allocation shows the step clearing
    // it.
    m().set_u8(racePlayerRecord(0) + rp::recordInput, 1);
    std::vector<RelocatableHeapHandle> filler;
    // Each size is allocated until the heap returns a negative handle, then the next smaller size
    // fills the gaps that remain. At the end not even a block of 0x10 bytes can be had.
    for (const uint32_t size : {0x10000u, 0x400u, 0x10u}) {
        for (RelocatableHeapHandle h = allocRelocatableHeapBlock(rdram(), size); h >= 0;
             h = allocRelocatableHeapBlock(rdram(), size)) {
            filler.push_back(h);
        }
    }
    startRaceInputHistory(rdram());
    EXPECT_EQ(getAssetHandle(rdram(), kRaceInputHistorySlot), -1);
    EXPECT_EQ(racerByte(0, rp::recordInput), 0) << "no recording without a history";
    EXPECT_FALSE(allocateRaceStoredReplayBlock(rdram()));
    EXPECT_EQ(getAssetHandle(rdram(), kRaceStoredReplaySlot), -1);
    // Room again: both blocks are had, and the history is set up.
    for (RelocatableHeapHandle h : filler) {
        freeRelocatableHeapBlock(rdram(), h);
    }
    // The failed attempt cleared the flag, so it has to be set again before the second try.
    m().set_u8(racePlayerRecord(0) + rp::recordInput, 1);
    startRaceInputHistory(rdram());
    EXPECT_GE(getAssetHandle(rdram(), kRaceInputHistorySlot), 0);
    EXPECT_EQ(racerByte(0, rp::recordInput), 1);
    EXPECT_TRUE(allocateRaceStoredReplayBlock(rdram()));
}

TEST_F(SceneSetUp, ACourseTenTimeTrialLooksUpNoStoredRunPastTheNineSlots) {
    // (Course 10's board table entry lies over the chance table; the test
    // gives it one.)
    m().set_u32(raceCpuBoardTable + 4 * 10, kBoardTable);
    arrange(2, 1, 10, {1});
    // The word past the nine directory entries holds a length.
    m().set_u16(raceReplayDirectory + 4 * kRaceReplaySlotCount, 0x100);
    // Course 9 has entry 8 in the resume test, so counting on, course 10 would reach entry 9, one
    // past the end. Without a bound on the lookup, the length planted there would be taken for a
    // stored run and the replay slot would no longer be -1.
    run();
    EXPECT_EQ(getAssetHandle(rdram(), kRaceStoredReplaySlot), -1) << "no stored run looked up";
    EXPECT_GE(getAssetHandle(rdram(), kRaceInputHistorySlot), 0) << "still recorded";
    EXPECT_EQ(racerByte(0, rp::recordInput), 1);
    EXPECT_EQ(phase(), addr::startRaceGameplayFlow);
}

TEST_F(SceneSetUp, ADecodedStoredRecordMakesRacerOneTheGhost) {
    arrange(2, 1, 4, {2});
    run();
    ASSERT_EQ(getAssetHandle(rdram(), kRaceStoredReplaySlot), -1) << "no stored run in the directory";
    // The directory gave no stored run, so the test puts a block into the slot itself and writes
    // the header fields a decoded record would hold.
    const RelocatableHeapHandle handle = allocRelocatableHeapBlock(rdram(), kRaceInputHistoryBlockSize);
    setAssetHandle(rdram(), kRaceStoredReplaySlot, handle);
    const uint32_t record = getRelocatableHeapBlockBase(rdram(), handle);
    // The inactive record has to come first: racer 1 is then still as the set-up left it, and a
    // ghost flag set by the active pass would spoil the check for 0.
    for (const uint8_t active : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(active));
        // The 77 shows whether the record was rewound: it stays for an inactive record and becomes
        // 0 when the ghost starts playing from the first frame.
        m().set_u32(record + race_input_history::frameCursor, 77);
        m().set_u8(record + race_input_history::active, active);
        m().set_u8(record + race_input_history::characterId, 5);
        m().set_u8(record + race_input_history::boardId, 6);
        m().set_u8(record + race_input_history::boardVariant, 7);
        startRaceGhostFromStoredRecord(rdram());
        const Racer ghost = {racerByte(1, rp::cpuControlled), racerByte(1, rp::characterId),
                             racerByte(1, rp::boardId),       racerByte(1, rp::boardTextureIndex),
                             racerByte(1, rp::isRacing),      racerByte(1, rp::isGhost),
                             racerByte(1, rp::recordInput),   racerByte(1, rp::playbackInput)};
        if (active == 0) {
            EXPECT_EQ(m().u8(raceSession + session::activeRacerCount), 1);
            EXPECT_EQ(ghost.ghost, 0);
            EXPECT_EQ(m().u32(record + race_input_history::frameCursor), 77u);
        } else {
            EXPECT_EQ(m().u8(raceSession + session::activeRacerCount), 2);
            // The ghost takes character 5, board 6 and variant 7 from the record. It counts as
            // neither a computer racer nor a recorded one, and it races from played back input.
            EXPECT_EQ(ghost, (Racer{0, 5, 6, 7, 1, 1, 0, 1})) << describe(ghost);
            EXPECT_EQ(m().u32(record + race_input_history::frameCursor), 0u);
            // The ghost raises the number of active racers to 2 but is not a player, so the player
            // count stays at 1.
            EXPECT_EQ(m().u8(raceSession + session::playerCount), 1);
        }
    }
}

// RaceSession, the racers and the task pool.
std::vector<uint8_t> raceSnapshot(const uint8_t* rdram) {
    // The three regions lie end to end: 0x40 bytes of session, then the four racer records, then
    // the task pool. The size here must equal the sum of the three reads below, or they would run
    // past the buffer.
    std::vector<uint8_t> bytes(0x40 + 4 * kRacePlayerSize + kCallbackTaskCount * kCallbackTaskSize);
    phc::guest::read_bytes(rdram, raceSession, bytes.data(), 0x40);
    phc::guest::read_bytes(rdram, racePlayers, bytes.data() + 0x40, 4 * kRacePlayerSize);
    phc::guest::read_bytes(rdram, callbackTaskPool, bytes.data() + 0x40 + 4 * kRacePlayerSize,
                           kCallbackTaskCount * kCallbackTaskSize);
    return bytes;
}

TEST(SceneSetUpResumed, DrivenFromACopyOfItsFramesAtEveryResumePointItBuildsTheSameRace) {
    struct Case {
        uint8_t mode, players;
        int16_t course;
    };
    // A recorded time trial and a three player field race, so both kinds of set-up are driven
    // through their resume points.
    for (const Case& c : {Case{2, 1, 9}, Case{0, 3, 6}}) {
        SCOPED_TRACE(c.course);
        std::vector<uint8_t> straight;
        uint32_t phaseAfter = 0;
        {
            // The uninterrupted run gives the reference. Its world ends with this block, and only
            // the snapshot and the phase are carried over.
            SetUpWorld world;
            world.arrange(c.mode, c.players, c.course, {3, 4, 0});
            world.m().set_u16(raceReplayDirectory + 4 * 8, 0x40);
            world.run();
            straight = raceSnapshot(world.rdram());
            phaseAfter = world.phase();
        }
        SetUpWorld world;
        world.arrange(c.mode, c.players, c.course, {3, 4, 0});
        // The directory entry has to match the first world's, since any difference in the starting
        // memory could show up as a difference in the result.
        world.m().set_u16(raceReplayDirectory + 4 * 8, 0x40);
        relux_context registers{};
        // The guest's registers are 64 bits wide and hold a 32-bit address sign-extended, so the
        // stack pointer is widened the same way before the function is entered directly.
        registers.r[phc::guest::sp] = phc::guest::sign_extend32(phc::test::RaceHarness::kStackPointer);
        // The DMA waits, the sound thread's stop and start and the Rumble Pak
        // requests are resume points; the copies answer them at once.
        phc::test::drive_from_copies(world.rdram(), fn::initRaceSceneFlow, registers, world.rom.image, 1000000,
                                     {"osStopThread_relux", "osStartThread_relux", "osSendMesg_relux"});
        EXPECT_EQ(world.phase(), phaseAfter);
        // Compared as a single truth value, so a failure says that the snapshots differ but not at
        // which byte.
        EXPECT_TRUE(raceSnapshot(world.rdram()) == straight);
    }
}

}  // namespace
