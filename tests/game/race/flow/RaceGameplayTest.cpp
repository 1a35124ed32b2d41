// The race after its set-up, on the race flow's world: the field race's
// opening (its 61st frame, the 50 and 12 frames of the fade-in), the race
// views by player count and course as a table, the start that hands over when
// the countdown gives the go, the pause and its menu as a table of frames, the
// finish test as a table, the finish wait's winner, the zoom by layout and the
// exit's wait and next phase, the ghost replay's phases, and a one-player
// field race from its countdown through the booking to the next screen.

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <utility>
#include <vector>

#include "game/audio/SoundManager.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/FrameSubmission.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/kernel/Viewports.h"
#include "game/race/flow/RaceControl.h"
#include "game/race/flow/RaceReplay.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "tests/game/kernel/DrawingTestSupport.h"
#include "tests/game/race/flow/RaceFlowWorld.h"

namespace {

using namespace race_flow_test;

// Input words are 32 bits wide. Start and D-pad up are the N64 controller's own button bits, while
// the stick bit lies above the controller's 16, so a value cut to 16 bits would lose it.
constexpr uint32_t kStart = 0x1000, kUp = 0x0800, kStickDown = 0x20000;

// One fixture, and so one world, serves a whole test. The table tests call setUp again for each
// row, so a row must write every field it depends on and not count on what the row before left
// there.
class Gameplay : public ::testing::Test, public SetUpWorld {
public:
    // A race set up and its phase run pass by pass.
    void setUp(uint8_t mode, uint8_t players, int16_t course) {
        // Where the flow stands after run depends on the mode: the field race tests (mode 0) find
        // it in the opening, the challenge test (mode 1) already at the start phase.
        arrange(mode, players, course, {0, 1, 2, 3});
        run();
    }
    // Counting empties the queue, because each call takes one entry until -1 says that none is
    // left. A second call in the same frame therefore gives 0, and a call whose result is dropped
    // clears old sounds.
    int sounds() {
        int n = 0;
        while (reserveSoundEffectQueueReadIndex(rdram()) != -1) {
            ++n;
        }
        return n;
    }
    // Walks the linked overlay queue from its head to the zero link and looks for the menu's draw
    // function. It only reads, so it can be asked at any point between passes.
    bool pauseMenuQueued() {
        for (uint32_t node = m().u32(screenOverlayRenderQueue); node != 0;
             node = m().u32(node + render_callback_node::next)) {
            if (m().u32(node + render_callback_node::drawFunction) == addr::drawRacePauseMenu) {
                return true;
            }
        }
        return false;
    }
    int16_t cameraMode(uint32_t camera) { return m().s16(raceCameraRecord(camera) + race_camera::mode); }
    // Counts the passes spent in the running race. It starts at 0 because each test gets a new
    // fixture.
    int racingFrames = 0;
};

TEST_F(Gameplay, TheOpeningChangesOnItsSixtyFirstFrameAndTheFadeInTakesFiftyAndTwelve) {
    setUp(0, 1, 3);
    ASSERT_EQ(phase(), addr::fadeOutPassAwardCelebrationFlow);
    int frames = 0;
    // The limit of 100 ends the loop if the phase never changes. The frame count below then fails,
    // where the test would otherwise hang.
    while (phase() == addr::fadeOutPassAwardCelebrationFlow && frames < 100) {
        pass();
        ++frames;
        // Checked after each pass, the one that changes the phase included: the opening stays
        // fully dimmed to its last frame.
        EXPECT_EQ(m().s16(viewports + viewport::dimAlpha), 255);
    }
    EXPECT_EQ(frames, 61);
    EXPECT_EQ(cameraMode(0), 30);
    EXPECT_EQ(phase(), addr::fadeInRaceGameplayViewports);
    int holding = 0, fading = 0;
    while (phase() == addr::fadeInRaceGameplayViewports && holding + fading < 100) {
        // The flag is read before the pass as well as after it, so a pass that sets the flag and a
        // pass that clears it both count as fading. With the later reading alone, a last frame
        // that clears the flag would be counted as holding, giving 51 and 11.
        const bool white = m().u8(menuFadeWhite) != 0;
        pass();
        (m().u8(menuFadeWhite) != 0 || white ? fading : holding) += 1;
    }
    EXPECT_EQ(holding, 50);
    EXPECT_EQ(fading, 12);
    EXPECT_EQ(m().s16(menuFadeAlpha), 255);
    // The camera has gone from mode 30, set at the end of the opening, to mode 1 by the end of the
    // fade-in.
    EXPECT_EQ(cameraMode(0), 1);
    // The countdown and the overlay, created in the last frame, ran their
    // first callbacks in its race frame.
    EXPECT_EQ(tasksWith(addr::updateRaceCountdownInitialDelay).size(), 1u);
    EXPECT_EQ(tasksWith(addr::updateRaceStartOverlayRiseIn).size(), 1u);
    EXPECT_EQ(phase(), addr::startRaceGameplayFlow);
}

TEST_F(Gameplay, TheRaceViewsByPlayerCountAndCourse) {
    struct Case {
        uint8_t players;
        int16_t course;
        // The list's length also says how many views must be on: viewports from that index up to 3
        // are expected to be off.
        std::vector<uint32_t> aspects;  // one aspect word per viewport
        uint8_t interval;
    };
    const std::vector<Case> cases = {
        {1, 3, {0x800E1624}, 0},
        {1, 6, {0x800E1628}, 0},
        {2, 2, {0x800E162C, 0x800E1630}, 1},
        {2, 6, {0x800E1634, 0x800E1638}, 1},
        {3, 0, {0x800E163C, 0x800E1640, 0x800E1644}, 1},
        {4, 6, {0x800E1664, 0x800E1668, 0x800E166C, 0x800E1670}, 1},
    };
    // Indexed by player count less one, then by viewport. Each row holds the index, the centre,
    // the projection size, the scissor size and the aspect. With two players the projections are
    // 104 high around 67 and 173, so they cover 15 to 119 and 121 to 225 and do not meet.
    const RaceViewRect rects[4][4] = {
        {{0, 160, 120, 288, 208, 320, 240, 0}},
        {{0, 160, 67, 288, 104, 320, 120, 0}, {1, 160, 173, 288, 104, 320, 120, 0}},
        {{0, 87, 67, 144, 104, 160, 120, 0}, {1, 87, 173, 144, 104, 160, 120, 0}, {2, 233, 67, 144, 104, 160, 120, 0}},
        {{0, 87, 67, 144, 104, 160, 120, 0},
         {1, 87, 173, 144, 104, 160, 120, 0},
         {2, 233, 67, 144, 104, 160, 120, 0},
         {3, 233, 173, 144, 104, 160, 120, 0}},
    };
    // A distinct aspect in every word.
    for (uint32_t a = 0x800E1624; a <= 0x800E1670; a += 4) {
        // The values run from 1.0625 at the first word to 2.25 at the last in steps of 1/16, all
        // exact as floats, so an aspect taken from a neighbouring word cannot pass for the right
        // one.
        m().set_u32(a, std::bit_cast<uint32_t>(1.0f + static_cast<float>(a - 0x800E1620) / 64.0f));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.players) << " players, course " << c.course);
        setUp(0, c.players, c.course);
        // The task is placed on the fade-in's last frame, with the 50 held frames counted in word
        // 1 and the alpha almost full, so one pass configures the views and moves to the start
        // phase.
        m().set_u32(gameTaskSlot(task, 0), addr::fadeInRaceGameplayViewports);
        m().set_u32(raceTaskWord(task, 1), 50);
        m().set_u16(menuFadeAlpha, 250);
        pass();
        ASSERT_EQ(phase(), addr::startRaceGameplayFlow);
        EXPECT_EQ(m().u8(renderSkipInterval), c.interval);
        for (uint32_t v = 0; v < 4; ++v) {
            SCOPED_TRACE(v);
            // Checked for all four cameras, so a view left on from a case with more players would
            // show.
            EXPECT_EQ(m().u8(raceCameraRecord(v) + race_camera::viewState), v < c.aspects.size() ? 1 : 0);
            if (v >= c.aspects.size()) {
                continue;
            }
            // The record is copied out before the expected view is built, because the configure
            // call below writes to the same viewport in memory.
            std::vector<uint8_t> got(kViewportSize), want(kViewportSize);
            const uint32_t record = viewports + kViewportSize * v;
            phc::guest::read_bytes(rdram(), record, got.data(), kViewportSize);
            // A copy, since the aspect is filled in per case while the table keeps 0 there.
            RaceViewRect view = rects[c.players - 1][v];
            view.aspect = std::bit_cast<float>(m().u32(c.aspects[v]));
            // Course 6 has its own aspect words and its own configure function; the other courses
            // share the plain one.
            if (c.course == 6) {
                configureRaceViewport(rdram(), view);
            } else {
                configureViewport(rdram(), view);
            }
            phc::guest::read_bytes(rdram(), record, want.data(), kViewportSize);
            EXPECT_TRUE(got == want);
        }
    }
}

TEST_F(Gameplay, TheStartHandsOverWhenTheCountdownGivesTheGo) {
    setUp(1, 1, 2);
    ASSERT_EQ(phase(), addr::startRaceGameplayFlow);
    // The fade is put half way by hand. Each pass takes 16 off the alpha, 40 to 24 to 8, whether
    // or not the phase changes in that pass.
    m().set_u8(menuFadeWhite, 1);
    m().set_u16(menuFadeAlpha, 40);
    pass();
    EXPECT_EQ(phase(), addr::startRaceGameplayFlow);
    EXPECT_EQ(m().s16(menuFadeAlpha), 24);
    // A zero exit code is the go that the start phase waits for. The pass before this one, made
    // without it, stayed in the phase.
    m().set_u32(screenExitCode, 0);
    pass();
    EXPECT_EQ(phase(), addr::updateRaceGameplayFlow);
    // The white flag is dropped at the hand-over even though the alpha has not reached 0 yet.
    EXPECT_EQ(m().u8(menuFadeWhite), 0);
    EXPECT_EQ(m().s16(menuFadeAlpha), 8);
}

TEST_F(Gameplay, ThePauseAndItsMenuFrameByFrame) {
    // One pass of the flow: the buttons pressed going in and the state expected coming out. Ports
    // beyond the end of the list are written as 0.
    struct Frame {
        std::vector<uint32_t> pressed;  // by port
        uint8_t freeze, cursor;
        int sounds;
        bool menu;
        uint32_t next;  // 0: still the running race
    };
    struct Case {
        const char* name;
        uint8_t players;
        bool secondIsGhost;
        std::vector<Frame> frames;
    };
    const uint32_t exit = addr::finalizeRaceExitFlow;
    // The items are 0 resume, 1 quit and 2 race again. Ports are handled one after the other
    // within a pass, so two sticks down in one frame move the cursor from 0 to 2 with two sounds.
    // The cursor stops at both ends without a sound, and a choice leaves it where it was, which is
    // how the exit later tells quit from race again.
    const std::vector<Case> cases = {
        {"two Starts in one frame: the first pauses, the menu waits a frame",
         2,
         false,
         {{{kStart, kStart}, 1, 0, 1, false, 0}, {{0, 0}, 1, 0, 0, true, 0}}},
        {"up at item 0 and down at item 2 are silent",
         1,
         false,
         {{{kStart}, 1, 0, 1, false, 0},
          {{kUp}, 1, 0, 0, true, 0},
          {{kStickDown}, 1, 1, 1, true, 0},
          {{kStickDown}, 1, 2, 1, true, 0},
          {{kStickDown | 0x0400}, 1, 2, 0, true, 0}}},
        {"resume, and Start again in the same pass does not pause",
         2,
         false,
         {{{kStart, 0}, 1, 0, 1, false, 0}, {{kStart, kStart}, 0, 0, 2, true, 0}}},
        {"quit",
         1,
         false,
         {{{kStart}, 1, 0, 1, false, 0}, {{kStickDown}, 1, 1, 1, true, 0}, {{kStart}, 0, 1, 1, false, exit}}},
        {"race again",
         2,
         false,
         {{{0, kStart}, 1, 0, 1, false, 0},
          {{kStickDown, kStickDown}, 1, 2, 2, true, 0},
          {{0, kStart}, 0, 2, 1, false, exit}}},
        {"a ghost never pauses", 2, true, {{{0, kStart}, 0, 0, 0, false, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setUp(0, c.players, 3);
        // Written for each case, with 0 as well as 1, so the ghost case cannot affect another one.
        m().set_u8(racePlayerRecord(1) + rp::isGhost, c.secondIsGhost ? 1 : 0);
        m().set_u32(gameTaskSlot(task, 0), addr::updateRaceGameplayFlow);
        m().set_u32(screenExitCode, 0);
        // Drops the sounds queued during the set-up, which would otherwise be counted in the first
        // frame.
        sounds();
        int n = 0;
        for (const Frame& f : c.frames) {
            SCOPED_TRACE(++n);
            for (uint32_t port = 0; port < 4; ++port) {
                // All four ports are written on each frame, so a press lasts for one pass only.
                m().set_u32(inputPressed + 4 * port, port < f.pressed.size() ? f.pressed[port] : 0);
            }
            // The request log grows over the whole test, so only the difference across this pass
            // means anything.
            const size_t rumbleBefore = rumbleRequests().size();
            // The HUD cycle moves on with each race frame, which makes it the sign of whether this
            // pass ran one.
            const int16_t hudCycle = m().s16(raceSession + session::hudCycle);
            // Cleared before the pass, so that a 1 found afterwards was set by this very pass.
            m().set_u8(renderHold, 0);
            pass();
            EXPECT_EQ(m().u8(raceSession + session::freezeFlag), f.freeze);
            EXPECT_EQ(m().u8(raceSession + session::pauseCursor), f.cursor);
            EXPECT_EQ(sounds(), f.sounds);
            EXPECT_EQ(pauseMenuQueued(), f.menu);
            EXPECT_EQ(phase(), f.next == 0 ? addr::updateRaceGameplayFlow : f.next);
            // The frame that pauses is the one that is frozen and has a sound but no menu yet. A
            // cursor move also has a sound, but by then the menu is queued, so the rumble requests
            // are expected on the pausing frame alone.
            const bool pausedNow = n > 0 && f.freeze == 1 && f.sounds == 1 && !f.menu;
            EXPECT_EQ(rumbleRequests().size() - rumbleBefore, pausedNow ? 4u : 0u);
            // Leaving holds the picture, closes the rumble gate and skips the race frame. While
            // the flow stays in this phase the race frame runs even when paused, since the menu is
            // drawn over it.
            if (f.next == exit) {
                EXPECT_EQ(m().u8(renderHold), 1);
                EXPECT_EQ(m().u8(rumbleGate), 0);
                EXPECT_EQ(m().s16(raceSession + session::hudCycle), hudCycle) << "no race frame in this pass";
            } else {
                EXPECT_NE(m().s16(raceSession + session::hudCycle), hudCycle) << "the race frame ran";
            }
        }
    }
}

TEST_F(Gameplay, TheFinishWaitsForThePlayersOnlyAndInAChallengeForRacerZero) {
    struct Case {
        const char* name;
        uint8_t mode, players;
        std::vector<bool> finished;  // racers 0..3
        bool over;
    };
    // In mode 1 the player count does not matter: racer 0 decides alone. In the other modes racers
    // 0 to count - 1 must all be in, so a count of 0 leaves nothing to wait for and gives
    // finished.
    const std::vector<Case> cases = {
        {"field race, both players in", 0, 2, {true, true, false, false}, true},
        {"field race, player 1 still riding", 0, 2, {true, false, true, true}, false},
        {"computer racers are not waited for", 0, 1, {true, false, false, false}, true},
        {"a challenge tests racer 0 alone", 1, 3, {true, false, false, false}, true},
        {"a challenge with racer 0 riding", 1, 1, {false, true, true, true}, false},
        {"no players counts as finished", 2, 0, {false, false, false, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No set-up is needed in this loop: the finish test is called directly on the fields
        // written here.
        m().set_u8(frontEndSession + front_end_session::gameMode, c.mode);
        m().set_u8(raceSession + session::playerCount, c.players);
        for (uint32_t i = 0; i < 4; ++i) {
            m().set_u32(racePlayerRecord(i) + rp::stateFlags, c.finished[i] ? race_player_flag::finished : 0);
        }
        // A bit is already set in the exit code to show that the finish test adds its own bit and
        // keeps the others, and that it leaves the code alone when the race is not over.
        m().set_u32(screenExitCode, race_exit::resultConfirmed);
        EXPECT_EQ(areRacePlayersFinished(rdram()), c.over ? 1u : 0u);
        EXPECT_EQ(m().u32(screenExitCode), race_exit::resultConfirmed | (c.over ? race_exit::allFinished : 0));
    }
    // The running race leaves for the finish wait with word 0 = 60.
    setUp(0, 1, 3);
    m().set_u32(gameTaskSlot(task, 0), addr::updateRaceGameplayFlow);
    // With one player, racer 0's flag is enough to end the race in the next pass.
    m().set_u32(racePlayerRecord(0) + rp::stateFlags, race_player_flag::finished);
    pass();
    EXPECT_EQ(phase(), addr::waitRaceFinishResultsFlow);
    // Word 0 is the finish wait's countdown, loaded by the running race as it leaves.
    EXPECT_EQ(m().u32(raceTaskWord(task, 0)), 60u);
    EXPECT_EQ(m().u8(rumbleGate), 0);
}

// ---- The finish and the winner's zoom ----

TEST_F(Gameplay, TheFinishWaitPicksTheWinnerAmongThePlayers) {
    // The places count from 0, so 0 is first. The code joins layout and winner in one number: two
    // players use 0 and 1, three use 2 to 4, four use 5 to 8. Racer 1 of three gives 2 + 1 = 3,
    // and racer 3 of four gives 5 + 3 = 8.
    struct Case {
        const char* name;
        uint8_t players;
        std::vector<int8_t> places;  // racers 0..3
        uint32_t next;
        int32_t code;  // word 1, -1 not set
    };
    const uint32_t zoom = addr::zoomRaceWinnerViewport, results = addr::prepareRaceResultsFlow;
    // Only the racers of players are compared, so a computer racer in place 0 is passed over. Ties
    // go different ways by layout: with two players racer 0 must be strictly ahead, so a tie gives
    // racer 1, while with three or four the lowest index keeps the win.
    const std::vector<Case> cases = {
        {"one player", 1, {2, 0, 1, 3}, results, -1},
        {"two players, racer 0 ahead", 2, {0, 1, 2, 3}, zoom, 0},
        {"two players, racer 1 ahead", 2, {3, 2, 1, 0}, zoom, 1},
        {"two players tied: racer 1", 2, {1, 1, 0, 2}, zoom, 1},
        {"a computer racer first does not win", 2, {2, 1, 0, 3}, zoom, 1},
        {"three players, racer 1 best", 3, {2, 0, 1, 3}, zoom, 3},
        {"three players tied: the earlier", 3, {1, 0, 0, 3}, zoom, 3},
        {"three players, racer 2 best", 3, {2, 1, 0, 3}, zoom, 4},
        {"four players, racer 3 best", 4, {1, 2, 3, 0}, zoom, 8},
        {"four players tied at the front: racer 0", 4, {0, 1, 0, 0}, zoom, 5},
        {"five players (a savestate): one player's path", 5, {1, 0, 2, 3}, results, -1},
        {"no players: one player's path", 0, {1, 0, 2, 3}, results, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A race is set up with a count from 1 to 4, and the odd counts 0 and 5 are written over
        // it afterwards, so only the finish wait meets them.
        const uint8_t players = c.players >= 1 && c.players <= 4 ? c.players : 1;
        setUp(0, players, 3);
        m().set_u8(raceSession + session::playerCount, c.players);
        m().set_u8(raceSession + session::freezeFlag, 1);  // the places hold
        // A cursor other than 0 going in shows that the wait clears it, and it is found at 0 after
        // the first pass already.
        m().set_u8(raceSession + session::pauseCursor, 2);
        for (uint32_t i = 0; i < 4; ++i) {
            m().set_u8(racePlayerRecord(i) + rp::rank, static_cast<uint8_t>(c.places[i]));
        }
        m().set_u32(gameTaskSlot(task, 0), addr::waitRaceFinishResultsFlow);
        m().set_u32(raceTaskWord(task, 0), 60);
        // A marker that no winner code equals: if it is still there afterwards, the one-player
        // path left word 1 alone.
        m().set_u32(raceTaskWord(task, 1), 0x77);
        m().set_u32(screenExitCode, race_exit::allFinished);
        for (uint32_t v = 0; v < 4; ++v) {
            m().set_u8(raceCameraRecord(v) + race_camera::viewState, 1);  // as the split views left them
        }
        int passes = 0;
        while (phase() == addr::waitRaceFinishResultsFlow && passes < 100) {
            pass();
            ++passes;
            EXPECT_EQ(m().u8(raceSession + session::pauseCursor), 0);
        }
        // Word 0 starts at 60 and goes down by one per pass, so the phase is left on the 60th pass
        // with the word at 0.
        EXPECT_EQ(passes, 60);
        EXPECT_EQ(phase(), c.next);
        // The wait adds its bit to the exit code and keeps the one from the finish test.
        EXPECT_EQ(m().u32(screenExitCode), race_exit::allFinished | race_exit::finishWaitOver);
        EXPECT_EQ(m().u32(raceTaskWord(task, 0)), 0u);
        EXPECT_EQ(static_cast<int32_t>(m().u32(raceTaskWord(task, 1))), c.code < 0 ? 0x77 : c.code);
        // With two players the code is the winner's index, so 1 - code is the loser. The loser's
        // view is already off when the zoom begins.
        if (c.players == 2) {
            EXPECT_EQ(m().u8(raceCameraRecord(1 - c.code) + race_camera::viewState), 0) << "the loser's view";
            EXPECT_EQ(m().u8(raceCameraRecord(c.code) + race_camera::viewState), 1);
        }
    }
}

TEST_F(Gameplay, TheZoomEndsExactlyOnTheFullViewAndTheLosersAreReset) {
    struct Case {
        int32_t code;
        uint8_t players;
        int16_t course;
        uint32_t winner;
        std::vector<uint32_t> losers;
        // The aspect word follows from the layout and the winner. From code 2 on the words lie
        // side by side: code 5 has 0x800E16B0 + 4 * 3 = 0x800E16BC.
        uint32_t finalAspect;
    };
    const std::vector<Case> cases = {
        {0, 2, 3, 0, {1}, 0x800E169C},       {1, 2, 6, 1, {0}, 0x800E16A4},       {2, 3, 2, 0, {1, 2}, 0x800E16B0},
        {3, 3, 6, 1, {0, 2}, 0x800E16B4},    {4, 3, 1, 2, {0, 1}, 0x800E16B8},    {5, 4, 0, 0, {1, 2, 3}, 0x800E16BC},
        {6, 4, 6, 1, {0, 2, 3}, 0x800E16C0}, {7, 4, 5, 2, {0, 1, 3}, 0x800E16C4}, {8, 4, 4, 3, {0, 1, 2}, 0x800E16C8},
    };
    for (uint32_t a = 0x800E1698; a <= 0x800E16C8; a += 4) {
        // Each word gets its own value, from 1.0625 up to 1.4375 in steps of 1/32, so that ending
        // on another layout's aspect would be noticed.
        m().set_u32(a, std::bit_cast<uint32_t>(1.0f + static_cast<float>(a - 0x800E1690) / 128.0f));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        setUp(0, c.players, c.course);
        m().set_u8(raceSession + session::freezeFlag, 1);
        m().set_u32(gameTaskSlot(task, 0), addr::zoomRaceWinnerViewport);
        // Word 0 counts the zoom's steps and word 1 holds the winner code that the finish wait
        // would have left.
        m().set_u32(raceTaskWord(task, 0), 0);
        m().set_u32(raceTaskWord(task, 1), static_cast<uint32_t>(c.code));
        for (uint32_t v = 0; v < 4; ++v) {
            m().set_u8(raceCameraRecord(v) + race_camera::viewState, 1);
        }
        // The zoom takes 15 passes. The losers keep their views through step 14 and lose them on
        // the pass that ends the phase, not gradually.
        for (int t = 1; t <= 15; ++t) {
            ASSERT_EQ(phase(), addr::zoomRaceWinnerViewport) << t;
            pass();
            EXPECT_EQ(m().u32(raceTaskWord(task, 0)), static_cast<uint32_t>(t));
            for (uint32_t loser : c.losers) {
                EXPECT_EQ(m().u8(raceCameraRecord(loser) + race_camera::viewState), t < 15 ? 1 : 0);
            }
        }
        EXPECT_EQ(phase(), addr::prepareRaceResultsFlow);
        EXPECT_EQ(m().u8(raceCameraRecord(c.winner) + race_camera::viewState), 1);
        const auto record = [this](uint32_t v) {
            std::vector<uint8_t> bytes(kViewportSize);
            phc::guest::read_bytes(rdram(), viewports + kViewportSize * v, bytes.data(), kViewportSize);
            return bytes;
        };
        // The winner's view is the full view with the layout's last aspect.
        const std::vector<uint8_t> winner = record(c.winner);
        RaceViewRect full = kRaceFullView;
        full.index = c.winner;
        full.aspect = std::bit_cast<float>(m().u32(c.finalAspect));
        if (c.course == 6) {
            configureRaceViewport(rdram(), full);
        } else {
            configureViewport(rdram(), full);
        }
        EXPECT_TRUE(record(c.winner) == winner);
        for (uint32_t loser : c.losers) {
            // The record is saved, reset once more and compared: if the reset changes nothing, the
            // zoom had already reset it.
            const std::vector<uint8_t> reset = record(loser);
            resetViewport(rdram(), loser);
            EXPECT_TRUE(record(loser) == reset) << "viewport " << loser << " reset";
        }
    }
}

TEST_F(Gameplay, ABetweenViewStepsItsIntegersAndItsAspectFromTheStart) {
    setUp(0, 4, 3);
    // A step at which neither coordinate divides evenly by 15, so the rounding shows. Rounding
    // down would give -136 and -49 where truncation gives -135 and -48.
    const int32_t t = 7;
    m().set_u32(raceTaskWord(task, 0), t);
    // The viewport index comes first, then the start rectangle with its aspect, then the end
    // rectangle with its aspect. Sizes are equal at both ends here, so only the centre and the
    // aspect move.
    interpolateRaceViewport(rdram(), 2, 233, 67, 144, 104, 160, 120, 1.25f, -57, -37, 144, 104, 160, 120, 1.0f);
    std::vector<uint8_t> got(kViewportSize);
    phc::guest::read_bytes(rdram(), viewports + 2 * kViewportSize, got.data(), kViewportSize);
    // (b - a) * t / 15 truncated toward zero: -290 * 7 / 15 = -135, -104 * 7 / 15 = -48.
    RaceViewRect between = {2, 233 - 135, 67 - 48, 144, 104, 160, 120, 1.25f + (-0.25f * 7.0f) / 15.0f};
    // The expected centre is (98, 19). The records are compared byte by byte, so the aspect too
    // must match in its exact float result, with the product taken before the division.
    configureViewport(rdram(), between);
    std::vector<uint8_t> want(kViewportSize);
    phc::guest::read_bytes(rdram(), viewports + 2 * kViewportSize, want.data(), kViewportSize);
    EXPECT_TRUE(got == want);
}

TEST_F(Gameplay, ThePauseMenuDrawsItsTitleAndItemsTheCursorsItemInPalette27) {
    setUp(0, 1, 3);
    const uint32_t table = raceAssetTable(rdram(), kRaceHudSpriteSlot);
    ASSERT_NE(table, 0u);
    const uint32_t record = framebufferRenderTask(0);
    selectMenuRenderScratchBuffer(rdram(), 0);
    m().set_u32(frameWorkArea, record + 0x68);
    // The menu is drawn here without a race frame around it, so the draw area is set by hand: the
    // full 320 x 240 screen with its centre as origin.
    m().set_u16(menuDrawExtentX, 320);
    m().set_u16(menuDrawExtentY, 240);
    m().set_u16(menuDrawOriginX, 160);
    m().set_u16(menuDrawOriginY, 120);
    for (uint8_t cursor = 0; cursor < 3; ++cursor) {
        SCOPED_TRACE(static_cast<int>(cursor));
        m().set_u8(raceSession + session::pauseCursor, cursor);
        const uint32_t from = record + render_task::displayList;
        // Each cursor value writes its display list from the same start, and the cursor afterwards
        // marks the end of what was drawn.
        m().set_u32(displayListCursor, from);
        relux_context registers{};
        // The MIPS registers are 64 bits wide and hold a 32-bit address sign-extended, so the
        // stack pointer must be given in that form.
        registers.r[phc::guest::sp] = phc::guest::sign_extend32(phc::test::RaceHarness::kStackPointer);
        phc::test::run_function(rdram(), fn::drawRacePauseMenu, registers);
        // The images and palettes its texture loads name, in order.
        std::vector<std::pair<int, int>> drawn;  // image, palette
        int palette = -1;
        // Opcode 0xFD is the N64's set-texture-image command. The loads with the exact word
        // 0xFD100000 are matched against the palettes and the others against the images, which
        // turns each address back into a sheet index.
        for (const auto& c : phc::test::gbi::read_commands(rdram(), from, m().u32(displayListCursor))) {
            if (c.w0 != 0xFD100000 && (c.w0 >> 24) != 0xFD) {
                continue;
            }
            for (uint16_t p = 0; p < 28; ++p) {
                if (c.w0 == 0xFD100000 && assetTablePalette(rdram(), table, p) == c.w1) {
                    palette = p;
                }
            }
            for (uint16_t k = 0; k < kHudSheetImages; ++k) {
                if (c.w0 != 0xFD100000 && assetTableImage(rdram(), table, k) == c.w1) {
                    drawn.push_back({k, palette});
                }
            }
        }
        // The title is image 87 and the items are images 88 to 90, drawn in that order.
        std::vector<std::pair<int, int>> want = {{87, 87 % 28}};
        for (int item = 0; item < 3; ++item) {
            want.push_back({88 + item, item == cursor ? 27 : 26});
        }
        // A sprite's palette load may come before or after its image load; the
        // items' palettes are checked by their own loads.
        ASSERT_EQ(drawn.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(drawn[i].first, want[i].first);
        }
        // The second reading of the list keeps palettes 26 and 27 only, which leaves out the
        // title's palette, 87 % 28 = 3. With the cursor at 1 the items must give 26, 27, 26.
        std::vector<int> palettes;
        for (const auto& c : phc::test::gbi::read_commands(rdram(), from, m().u32(displayListCursor))) {
            for (uint16_t p = 26; p <= 27; ++p) {
                if (c.w0 == 0xFD100000 && assetTablePalette(rdram(), table, p) == c.w1) {
                    palettes.push_back(p);
                }
            }
        }
        std::vector<int> itemPalettes;
        for (int item = 0; item < 3; ++item) {
            itemPalettes.push_back(item == cursor ? 27 : 26);
        }
        EXPECT_EQ(palettes, itemPalettes);
    }
}

// ---- The race frame ----

// What the stand-ins saw, in order.
std::vector<std::string>* orderLog = nullptr;
uint32_t lateWidget = 0;  // the N64 address of the widget the racer update creates

// Making the widget inside the racer update proves the order: it can be logged in this frame only
// if the widgets run after the racers.
void logRacer(uint8_t* rdram, relux_context*) {
    orderLog->push_back("racer");
    // A widget made during the racer update, at the race widgets' priority.
    createCallbackTask(rdram, lateWidget, 0, 100);
}

TEST_F(Gameplay, TheRaceFrameRunsItsPartsInTheConsolesOrder) {
    std::vector<std::string> log;
    // The log is local to the test, so the global pointer must be cleared before the test returns.
    orderLog = &log;
    const auto logger = [](const char* name) {
        return drawing_test::defineGameFunction(std::string("flowOrder_") + name,
                                                [name](uint8_t*, relux_context*) { orderLog->push_back(name); });
    };
    const uint32_t racerMode = drawing_test::defineGameFunction("flowOrder_racer", logRacer);
    const uint32_t post = logger("post");
    const uint32_t high = logger("widget");
    const uint32_t low = logger("effect");
    const uint32_t camera = logger("camera");
    lateWidget = high;
    constexpr uint32_t kTestMode = 57;
    struct Case {
        phc::continuation::FunctionId frame;
        bool hud;
    };
    // All three frame functions must run the same order; only the one with course effects also
    // runs the HUD frame.
    for (const Case& c : {Case{fn::updateRaceFlowFrameWithCourseEffects, true}, Case{fn::updateRaceFlowFrame, false},
                          Case{fn::updateRaceReplayFrame, false}}) {
        setUp(1, 1, 3);
        // Drops the entries of the case before.
        log.clear();
        m().set_u32(racePlayerModeTable + 4 * kTestMode, racerMode);
        m().set_u32(racePlayerPostUpdateTable + 4 * kTestMode, post);
        m().set_u16(racePlayerRecord(0) + rp::mode, kTestMode);
        m().set_u32(raceCameraRecord(0) + race_camera::updateFunction, camera);
        initCallbackTaskScheduler(rdram(), 2);
        // Priority 50 against the late widget's 100: the higher one runs before the racer's
        // post-update and the lower one after it, although the lower one was created first.
        createCallbackTask(rdram(), low, 0, 50);
        const int16_t cycle = m().s16(raceSession + session::hudCycle);
        resetRenderScratchAllocator(rdram());
        resetRenderCallbackQueues(rdram());
        relux_context registers{};
        registers.r[phc::guest::sp] = phc::guest::sign_extend32(phc::test::RaceHarness::kStackPointer);
        phc::test::run_function(rdram(), c.frame, registers);
        // Comparing the whole list also shows that each part ran exactly once.
        EXPECT_EQ(log, (std::vector<std::string>{"racer", "widget", "post", "effect", "camera"}));
        EXPECT_EQ(m().s16(raceSession + session::hudCycle) != cycle, c.hud) << "the HUD frame";
    }
    orderLog = nullptr;
}

// ---- The ghost replay ----

TEST_F(Gameplay, WithNothingToReplayTheRaceExitsAtOnce) {
    struct Case {
        const char* name;
        bool history;
        uint8_t active;
    };
    // Each case fails a different condition: no block behind the slot, a block marked inactive,
    // and an active block for which no snapshot was taken. All three end the same way.
    for (const Case& c : {Case{"no history block (slot 43 empty)", false, 1}, Case{"an overflowed history", true, 0},
                          Case{"no snapshot taken", true, 1}}) {
        SCOPED_TRACE(c.name);
        setUp(2, 1, 3);
        const uint32_t block = raceAssetTable(rdram(), kRaceInputHistorySlot);
        ASSERT_NE(block, 0u);
        if (!c.history) {
            setAssetHandle(rdram(), kRaceInputHistorySlot, -1);
        } else {
            m().set_u8(block + race_input_history::active, c.active);
        }
        // These are set to the opposite of what is expected, so the checks below see the phase
        // write them.
        m().set_u8(raceSession + session::freezeFlag, 1);
        m().set_u8(raceSession + session::resultState, 1);
        m().set_u8(renderHold, 0);
        m().set_u32(gameTaskSlot(task, 0), addr::initRaceGhostReplayFlow);
        pass();
        EXPECT_EQ(phase(), addr::finalizeRaceExitFlow);
        EXPECT_EQ(m().u8(renderHold), 1);
        EXPECT_EQ(m().u8(raceSession + session::freezeFlag), 0);
        EXPECT_EQ(m().u8(raceSession + session::cameraModeLock), 1);
        EXPECT_EQ(m().u8(raceSession + session::resultState), 0);
        EXPECT_EQ(m().u8(raceSession + session::activeRacerCount), 1) << "the race is not rebuilt";
    }
}

TEST_F(Gameplay, TheReplayRebuildsOneRacerInItsViewWithTheUnavailableNoteOnlyForARefusedRun) {
    // The replay view: centre (160, 120), scissor 256 x 176, so 160 - 128 =
    // 32 to 160 + 128 = 288 across and 120 - 88 = 32 to 120 + 88 = 208 down;
    // the console viewport's scale is twice the projection size (288 x 208:
    // 576, 416) and its translation four times the centre (640, 480).
    constexpr uint32_t kGrid = 0x80250600;
    // The two values of the best-time state differ only in the message: 0xFF brings the
    // unavailable note, 1 does not. The replay itself is built in both cases.
    for (const uint8_t best : {uint8_t{1}, uint8_t{0xFF}}) {
        SCOPED_TRACE(static_cast<int>(best));
        setUp(2, 1, 3);
        // The table holds one 4-byte address per course, so course 3 is 12 bytes in. The grid list
        // needs its end marker in the second entry, since it is what stops a search past the only
        // snapshot.
        m().set_u32(raceReplayCourseGridTable + 4 * 3, kGrid);
        m().set_u16(kGrid + race_replay_grid_entry::state, 40);  // a snapshot taken at frame 40
        m().set_u16(kGrid + race_replay_grid_entry::size + race_replay_grid_entry::state,
                    static_cast<uint16_t>(race_replay_grid_entry::kEnd));
        const uint32_t history = raceAssetTable(rdram(), kRaceInputHistorySlot);
        ASSERT_NE(history, 0u);
        m().set_u8(history + race_input_history::active, 1);
        m().set_u8(raceSession + session::bestTimeState, best);
        // Racer 2 took part and racer 0 was recorded: the rebuild turns both round.
        m().set_u8(racePlayerRecord(2) + race_player::isRacing, 1);
        m().set_u8(racePlayerRecord(0) + race_player::recordInput, 1);
        // The other three viewports are switched on first, so finding them off shows that the
        // replay reset them.
        for (uint32_t v = 1; v < 4; ++v) {
            m().set_u8(viewportRecord(v) + viewport::enabled, 1);
        }
        m().set_u32(gameTaskSlot(task, 0), addr::initRaceGhostReplayFlow);
        pass();
        ASSERT_EQ(phase(), addr::updateRaceGhostReplayFlow);
        const uint32_t view = viewportRecord(0);
        EXPECT_EQ(m().s16(view + viewport::left), 32);
        EXPECT_EQ(m().s16(view + viewport::top), 32);
        EXPECT_EQ(m().s16(view + viewport::right), 288);
        EXPECT_EQ(m().s16(view + viewport::bottom), 208);
        EXPECT_EQ(m().s16(view + viewport::consoleViewport + 0), 576);
        EXPECT_EQ(m().s16(view + viewport::consoleViewport + 2), 416);
        EXPECT_EQ(m().s16(view + viewport::consoleViewport + 8), 640);
        EXPECT_EQ(m().s16(view + viewport::consoleViewport + 10), 480);
        for (uint32_t v = 1; v < 4; ++v) {
            EXPECT_EQ(m().u8(viewportRecord(v) + viewport::enabled), 0) << "viewport " << v << " reset";
        }
        EXPECT_EQ(tasksWith(addr::updateRaceUiPrizePayoutContinuePrompt).size(), 1u);
        EXPECT_EQ(tasksWith(addr::updateRaceGhostUnavailableMessage).size(), best == 0xFF ? 1u : 0u);
        EXPECT_EQ(m().u8(raceSession + session::activeRacerCount), 1);
        EXPECT_EQ(m().s16(raceSession + session::lapTotal), 1);
        EXPECT_EQ(m().s16(raceSession + session::orderCounter), 100);
        // Only racer 0 rides, and it plays its input back with recording off, so the replay does
        // not write over the history it reads.
        for (uint32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const uint32_t racer = racePlayerRecord(i);
            EXPECT_EQ(m().u8(racer + race_player::cpuControlled), i == 0 ? 0 : 1);
            EXPECT_EQ(m().u8(racer + race_player::isRacing), i == 0 ? 1 : 0);
            EXPECT_EQ(m().u8(racer + race_player::recordInput), 0);
            EXPECT_EQ(m().u8(racer + race_player::playbackInput), i == 0 ? 2 : 0);
        }
        // The history is rewound to its first frame before playback starts.
        EXPECT_EQ(m().s32(history + race_input_history::frameCursor), 0);
    }
}

TEST_F(Gameplay, TheReplayRunsToItsCutsOrToStartThenFadesToTheExit) {
    struct Case {
        const char* name;
        uint16_t firstCut;
        uint32_t startAt;  // the pass on which port 0 presses Start, 0 never
        bool frozen;
        int passes;  // until the fade-out
    };
    // The clock in word 0 stands at 3 after the third pass, so a first cut at frame 3 ends the
    // replay on the fourth. Start ends it on the very pass in which it is pressed, even while the
    // clock is frozen.
    const std::vector<Case> cases = {
        {"a first cut with no snapshot ends it", 3, 0, false, 4},
        {"Start on the first frame", 50, 1, false, 1},
        {"Start later", 50, 6, false, 6},
        {"a frozen clock never reaches the cut", 3, 9, true, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setUp(2, 1, 3);
        m().set_u16(raceGhostReplayCutFrames, c.firstCut);
        m().set_u32(gameTaskSlot(task, 0), addr::updateRaceGhostReplayFlow);
        m().set_u32(raceTaskWord(task, 0), 0);
        m().set_u32(raceTaskWord(task, 1), 0);
        m().set_u8(raceSession + session::freezeFlag, c.frozen ? 1 : 0);
        m().set_u16(menuFadeAlpha, 255);
        int passes = 0;
        while (phase() == addr::updateRaceGhostReplayFlow && passes < 20) {
            ++passes;
            // Start is down on the chosen pass alone; a startAt of 0 never matches, because passes
            // is at least 1 here.
            m().set_u32(inputPressed, static_cast<uint32_t>(passes) == c.startAt ? kStart : 0);
            pass();
            if (!c.frozen) {
                EXPECT_EQ(m().u32(raceTaskWord(task, 0)), static_cast<uint32_t>(passes));
                EXPECT_EQ(m().s16(menuFadeAlpha), passes >= 2 ? 0 : 255) << "cleared on the second frame";
            } else {
                EXPECT_EQ(m().u32(raceTaskWord(task, 0)), 0u) << "the clock holds";
            }
        }
        EXPECT_EQ(passes, c.passes);
        EXPECT_EQ(phase(), addr::fadeOutRaceGhostReplayFlow);
    }
    // The fade-out: 37 frames from 0, then the exit.
    m().set_u16(menuFadeAlpha, 0);
    // Opened by hand so that the end of the fade-out can be seen to close it. The task is still in
    // the fade-out phase that the last case led to.
    m().set_u8(rumbleGate, 1);
    int frames = 0;
    while (phase() == addr::fadeOutRaceGhostReplayFlow && frames < 100) {
        pass();
        ++frames;
    }
    EXPECT_EQ(frames, 37);
    EXPECT_EQ(m().s16(menuFadeAlpha), 255);
    EXPECT_EQ(m().u8(rumbleGate), 0);
    EXPECT_EQ(phase(), addr::finalizeRaceExitFlow);
}

// ---- The exit ----

TEST_F(Gameplay, TheExitWaitsForBothFrameBuffersThenHandsOverByHowTheRaceEnded) {
    struct Case {
        const char* name;
        uint8_t mode, players, pauseCursor;
        uint32_t next;
    };
    // The choice is made in this order: race again wins over everything, then more than one player
    // leads to the Controller Pak prompt, and a lone player goes by mode, the challenge to the
    // race type menu and the other two modes to the award celebration.
    const std::vector<Case> cases = {
        {"race again from the pause menu", 0, 3, 2, addr::initRaceSceneFlow},
        {"race again, one player", 2, 1, 2, addr::initRaceSceneFlow},
        {"a one-player challenge, quit", 1, 1, 1, addr::openRaceTypeSelectFlow},
        {"a one-player challenge at its end", 1, 1, 0, addr::openRaceTypeSelectFlow},
        {"a one-player field race", 0, 1, 0, addr::openPassAwardCelebrationFlow},
        {"a time trial", 2, 1, 0, addr::openPassAwardCelebrationFlow},
        {"two players", 0, 2, 0, addr::openPostRaceControllerPakContinuePromptFlow},
        {"four players, quit", 0, 4, 1, addr::openPostRaceControllerPakContinuePromptFlow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setUp(c.mode, c.players, 4);
        // The slot must be filled before the exit runs, or the -1 checked at the end would prove
        // nothing.
        ASSERT_GE(getAssetHandle(rdram(), kRaceEffectSpriteSlot), 0);
        m().set_u8(raceSession + session::pauseCursor, c.pauseCursor);
        m().set_u8(raceSession + session::cameraModeLock, 1);
        m().set_u8(rumbleGate, 1);
        m().set_u8(renderSkipInterval, 1);
        m().set_u32(screenExitCode, race_exit::resultConfirmed | race_exit::allFinished);
        m().set_u32(gameTaskSlot(task, 0), addr::finalizeRaceExitFlow);
        // One free render task is not enough. The count goes back to 0 after 1 to show that the
        // wait has no memory and looks at the count afresh on each pass.
        for (const uint8_t free : {0, 1, 0}) {
            m().set_u8(freeRenderTaskCount, free);
            m().set_u8(renderHold, 0);
            pass();
            EXPECT_EQ(phase(), addr::finalizeRaceExitFlow) << "a frame is being rendered";
            EXPECT_EQ(m().u8(renderHold), 1) << "the picture is held";
            EXPECT_GE(getAssetHandle(rdram(), kRaceEffectSpriteSlot), 0) << "nothing released yet";
        }
        const size_t rumbleBefore = rumbleRequests().size();
        // With both render tasks free no frame still uses the race's assets, so this pass may
        // release them and hand over.
        m().set_u8(freeRenderTaskCount, 2);
        pass();
        EXPECT_EQ(phase(), c.next);
        EXPECT_EQ(m().u8(renderHold), 0);
        EXPECT_EQ(m().u8(renderSkipInterval), 0);
        EXPECT_EQ(m().u8(rumbleGate), 0);
        EXPECT_EQ(m().u8(raceSession + session::cameraModeLock), 0);
        EXPECT_EQ(m().u32(screenExitCode), 0u);
        EXPECT_EQ(getAssetHandle(rdram(), kRaceEffectSpriteSlot), -1) << "the race's assets are released";
        EXPECT_EQ(rumbleRequests().size() - rumbleBefore, 4u);
    }
}

TEST_F(Gameplay, ATwoPlayerRaceRestartedFromThePauseMenuBuildsItselfAgain) {
    setUp(0, 2, 5);
    // Racers 0 and 1 are copied byte for byte right after the first set-up, to be compared with
    // the second one.
    const std::vector<uint8_t> racersBefore = [this] {
        std::vector<uint8_t> bytes(2 * kRacePlayerSetUpSize);
        for (uint32_t i = 0; i < 2; ++i) {
            phc::guest::read_bytes(rdram(), racePlayerRecord(i), bytes.data() + i * kRacePlayerSetUpSize,
                                   kRacePlayerSetUpSize);
        }
        return bytes;
    }();
    m().set_u32(gameTaskSlot(task, 0), addr::updateRaceGameplayFlow);
    m().set_u32(screenExitCode, 0);
    // Port 1 pauses, port 0 and then port 1 each move the cursor down by one, and port 0 picks
    // item 2. Either player can work the menu, whoever paused it.
    for (const std::vector<uint32_t>& pressed :
         std::vector<std::vector<uint32_t>>{{0, kStart}, {kStickDown, 0}, {0, kStickDown}, {kStart, 0}}) {
        m().set_u32(inputPressed, pressed[0]);
        m().set_u32(inputPressed + 4, pressed[1]);
        pass();
    }
    // The last Start must not stay in memory, or the following passes would read it as a new
    // press.
    m().set_u32(inputPressed, 0);
    m().set_u32(inputPressed + 4, 0);
    ASSERT_EQ(phase(), addr::finalizeRaceExitFlow);
    m().set_u8(freeRenderTaskCount, 2);
    pass();
    ASSERT_EQ(phase(), addr::initRaceSceneFlow) << "race again, not the continue prompt";
    EXPECT_EQ(getAssetHandle(rdram(), kRaceEffectSpriteSlot), -1) << "the first race's assets are gone";
    // The set-up runs again as the task's phase (as the exit left it).
    relux_context registers{};
    registers.r[phc::guest::sp] = phc::guest::sign_extend32(phc::test::RaceHarness::kStackPointer);
    // Memory is not arranged anew here: the set-up runs on what the exit left behind, which is
    // what a restart in the game does.
    phc::test::run_function(rdram(), fn::initRaceSceneFlow, registers);
    EXPECT_EQ(phase(), addr::fadeOutPassAwardCelebrationFlow);
    EXPECT_EQ(m().u8(raceSession + session::pauseCursor), 0);
    // Two players still race in a field of four, so the computer racers have been added again.
    EXPECT_EQ(m().u8(raceSession + session::activeRacerCount), 4);
    EXPECT_GE(getAssetHandle(rdram(), kRaceEffectSpriteSlot), 0);
    std::vector<uint8_t> racersAfter(2 * kRacePlayerSetUpSize);
    for (uint32_t i = 0; i < 2; ++i) {
        phc::guest::read_bytes(rdram(), racePlayerRecord(i), racersAfter.data() + i * kRacePlayerSetUpSize,
                               kRacePlayerSetUpSize);
    }
    EXPECT_TRUE(racersAfter == racersBefore) << "the same players' racers";
}

TEST_F(Gameplay, AOnePlayerFieldRaceRunsFromItsCountdownThroughTheBookingToThePassAwardCelebration) {
    setUp(0, 1, 8);
    // One byte per course, and this is course 8. It is cleared so that the 1 found later must come
    // from the booking.
    m().set_u32(controllerPakSaveImage(0) + controller_pak_save::bestPlacings + 8, 0);
    std::vector<uint32_t> phases;
    int passes = 0;
    while (phase() != addr::finalizeRaceExitFlow && passes < 3000) {
        // A phase is noted when it differs from the last one noted, so the list shows the path and
        // not the time spent in each phase.
        if (phases.empty() || phases.back() != phase()) {
            phases.push_back(phase());
        }
        // Racer 0 crosses the line in first place 30 frames into the running
        // race, and its end-of-race animation is over at once.
        if (phase() == addr::updateRaceGameplayFlow && ++racingFrames == 30) {
            m().set_u8(racePlayerRecord(0) + rp::rank, 0);
            m().set_u32(racePlayerRecord(0) + rp::stateFlags,
                        race_player_flag::finished | race_player_flag::finishPoseShown);
        }
        // Port 0 presses A now and then, as a player at the prize payout would.
        m().set_u32(inputPressed, passes % 8 == 7 ? 0x8000u : 0u);
        pass();
        ++passes;
    }
    m().set_u32(inputPressed, 0);
    ASSERT_EQ(phase(), addr::finalizeRaceExitFlow) << "after " << passes << " passes";
    // The exit phase is not in the list, since the loop stops as soon as it is reached.
    EXPECT_EQ(phases,
              (std::vector<uint32_t>{
                  addr::fadeOutPassAwardCelebrationFlow, addr::fadeInRaceGameplayViewports, addr::startRaceGameplayFlow,
                  addr::updateRaceGameplayFlow, addr::waitRaceFinishResultsFlow, addr::prepareRaceResultsFlow,
                  addr::updateRaceResultsFlow, addr::updateRaceResultsMusicFlow, addr::fadeOutRaceResultsFlow}));
    EXPECT_EQ(m().u8(controllerPakSaveImage(0) + controller_pak_save::bestPlacings + 8), 1) << "booked";
    EXPECT_EQ(m().u8(pendingEndingCreditsFlag), 1);
    // The exit waits for both render tasks, so they are declared free before its single pass.
    m().set_u8(freeRenderTaskCount, 2);
    pass();
    EXPECT_EQ(phase(), addr::openPassAwardCelebrationFlow);
}

}  // namespace
