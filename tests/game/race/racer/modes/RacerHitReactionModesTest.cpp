// The hit-reaction modes on the race harness, with a motion block of known
// lengths: the reaction bits and rumble of every mode's first frame from
// arbitrary prior flags, the countdowns by place and input, every chain of
// reactions run frame by frame to riding, the families' edge cases, the
// terrain falls with the racer update's own fade, the respawn searches and the
// course-trigger mode.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/Viewports.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseGeometry.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/racer/RaceMotionAnimation.h"
#include "game/race/racer/modes/RacerReactionRules.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/game/race/SyntheticRaceBodies.h"
#include "tests/game/race/racer/RacerFrameTestSupport.h"
#include "tests/game/race/racer/modes/RacerModesTestSupport.h"

namespace racer_reaction_modes_test {

using namespace racer_modes_test;
using namespace game::race_player;
namespace flag = game::race_player_flag;
using phc::continuation::FunctionId;

// The handler of each reaction mode, by mode.
FunctionId handlerOf(int16_t mode) {
    // Only the modes listed here have their own case; another number falls through to mode 40's
    // handler without an error. A new reaction mode added to one of the tables below therefore
    // needs a case here first, or its rows would exercise the stun instead.
    switch (mode) {
        case 3:
            return game::fn::updateRacePlayerMode03Nudge;
        case 4:
            return game::fn::updateRacePlayerMode04Spinout;
        case 5:
            return game::fn::updateRacePlayerMode05SpinoutStun;
        case 6:
            return game::fn::updateRacePlayerMode06TerrainFall;
        case 8:
            return game::fn::updateRacePlayerMode08SpinoutRecover;
        case 9:
            return game::fn::updateRacePlayerMode09TerrainCrash;
        case 10:
            return game::fn::updateRacePlayerMode10TerrainCrashSlide;
        case 11:
            return game::fn::updateRacePlayerMode11LaunchHit;
        case 12:
            return game::fn::updateRacePlayerMode12LaunchRecover;
        case 14:
            return game::fn::updateRacePlayerMode14PushHit;
        case 23:
            return game::fn::updateRacePlayerMode23ItemSteal;
        case 24:
            return game::fn::updateRacePlayerMode24HeavyKnockdown;
        case 25:
            return game::fn::updateRacePlayerMode25SpinHit;
        case 26:
            return game::fn::updateRacePlayerMode26Tumble;
        case 27:
            return game::fn::updateRacePlayerMode27Slide;
        case 28:
            return game::fn::updateRacePlayerMode28TerrainFallWithItemEffect;
        case 29:
            return game::fn::updateRacePlayerMode29Crash;
        default:
            return game::fn::updateRacePlayerMode40Stun;
    }
}

// step() picks the handler from its argument, not from the racer's current mode. A loop that keeps
// stepping after a hand-over would go on calling the old mode's handler, so the loops below test
// modeNow() before each call or stop at a known frame.
class ReactionModes : public ModesFixture {
protected:
    // One call of the mode's handler alone.
    void step(int16_t m) { call(handlerOf(m)); }
};

// ---- The reaction bits, rumble and first frame ----

struct FirstFrameRow {
    int16_t mode;
    // The clear comes first and the set second, so a bit in both masks ends up set. Mode 3 has
    // 0x2000 in both: from prior 0xFFFFFFFE the clear leaves 0xFE0C1FFA and the set gives
    // 0xFE0C3FFA.
    uint32_t cleared, set;
    bool frameMovesInFlight;  // the frame itself sets or clears inFlight
    int16_t rumbleFrames;     // -1: no request
    int8_t rumblePattern;
};
// Modes 5, 8, 10 and 12 also clear 0x200, the inFlight bit, while 4, 11, 26 and 27 set it. Mode 29
// stands apart: it clears that one bit, sets nothing and asks for no rumble. The values must agree
// with reactionBitsOf, which the end of the first test compares row by row.
constexpr FirstFrameRow kFirstFrames[] = {
    {3, 0x01F3E004, 0x00002000, true, 3, 0},    {4, 0x01F3E004, 0x00012204, false, 3, 0},
    {5, 0x01F3E204, 0x01012000, true, 1, 0},    {6, 0x01F3E004, 0x00042000, false, 2, 0},
    {8, 0x01F3E204, 0x0000A000, true, -1, 0},   {9, 0x01F3E004, 0x00042000, false, 2, 0},
    {10, 0x01F3E204, 0x01006000, true, 4, 2},   {11, 0x01F3E004, 0x00022200, false, 3, 0},
    {12, 0x01F3E204, 0x01022000, true, 1, 0},   {14, 0x01F3E004, 0x01006000, true, 4, 2},
    {23, 0x01F3E004, 0x00102000, true, 4, 0},   {24, 0x01F3E004, 0x01202000, true, 6, 0},
    {25, 0x01F3E004, 0x00400000, true, 4, 0},   {26, 0x01F3E004, 0x00006204, false, 2, 3},
    {27, 0x01F3E004, 0x00822204, false, 4, 0},  {28, 0x01F3E004, 0x00042000, false, 2, 0},
    {29, 0x00000200, 0x00000000, false, -1, 0}, {40, 0x01F3E004, 0x01006000, true, 4, 2},
};

TEST_F(ReactionModes, EveryModesSetUpClearsItsSetAndSetsItsBitsFromAnyPriorFlags) {
    for (const FirstFrameRow& row : kFirstFrames) {
        // The priors cover no flags, every flag but bit 0, a mixed pattern, the full clear mask
        // with inFlight, and a bit outside every row's masks with inFlight. Together they show
        // both that the row's bits go and that the other bits survive.
        for (const uint32_t prior : {0x00000000u, 0xFFFFFFFEu, 0xA5A5A5A4u, 0x01F3E204u, 0x10000200u}) {
            SCOPED_TRACE(testing::Message() << "mode " << row.mode << " prior 0x" << std::hex << prior);
            enter(row.mode);
            world.set32(0, stateFlags, prior);
            // 77 and 9 appear in no row, so they work as markers. A row with -1 must leave both as
            // they are, and a row with a request must overwrite both.
            world.set16(0, rumbleFrames, 77);
            world.set8(0, rumblePattern, 9);
            step(row.mode);
            // Where the first frame moves inFlight itself, bit 0 and 0x200 depend on the frame's
            // movement and not on the set-up, so they are left out of the flag comparison. The
            // other rows are compared on all 32 bits.
            const uint32_t mask = row.frameMovesInFlight ? ~0x201u : ~0u;
            EXPECT_EQ(flags() & mask, ((prior & ~row.cleared) | row.set) & mask);
            EXPECT_EQ(world.s16(0, subMode), 1);
            EXPECT_EQ(modeNow(), row.mode) << "no reaction ends on its first frame";
            EXPECT_EQ(world.s16(0, rumbleFrames), row.rumbleFrames < 0 ? 77 : row.rumbleFrames);
            EXPECT_EQ(world.s8(0, rumblePattern), row.rumbleFrames < 0 ? 9 : row.rumblePattern);
        }
    }
    // The table the modes use says the same.
    for (const FirstFrameRow& row : kFirstFrames) {
        const game::reaction::ReactionBits bits = game::reaction::reactionBitsOf(row.mode);
        EXPECT_EQ(bits.cleared, row.cleared) << row.mode;
        EXPECT_EQ(bits.set, row.set) << row.mode;
    }
}

// Unlike the table test, this one starts in riding with only a pending hit and runs a whole frame.
// Sub-mode 1 and a timer already one below its start show that the switch, the set-up and the
// first count happen in that one frame: mode 26 starts at 20 and reads 19.
TEST_F(ReactionModes, AHitsReactionRunsItsSetUpAndFirstFrameInTheFrameOfTheHit) {
    struct Case {
        uint16_t bits;
        int16_t mode;
        int32_t timerAfter;
    };
    // The length of mode 40 is 30 plus the random byte divided by 16, rounded down. 0x30 gives 33
    // frames, which read 32 after the first count.
    setRandomBytes(0x30);  // mode 40: 30 + 3 frames
    for (const Case& c : {Case{0x0080, 26, 19}, Case{0x0008, 40, 32}, Case{0x0010, 23, 89}, Case{0x0020, 24, 89}}) {
        SCOPED_TRACE(c.mode);
        enter(0);
        world.set32(0, stateFlags, 0);
        world.set16(0, pendingHitBits, c.bits);
        frame();
        EXPECT_EQ(modeNow(), c.mode);
        EXPECT_EQ(world.s16(0, subMode), 1);
        EXPECT_EQ(world.s32(0, modeTimer), c.timerAfter);
        EXPECT_NE(flags() & flag::hitReaction, 0u);
    }
}

// ---- Countdowns ----

TEST(ReactionCountdown, BasesScaleByPlace) {
    struct Row {
        int32_t base;
        int32_t byRank[4];
    };
    racer_test::RacerWorld world;
    // The expected values are the base less one eighth for each place behind the leader, rounded
    // up. At rank 1, 30 gives 26.25 and so 27; at rank 3, 90 gives 56.25 and so 57; 240 divides
    // evenly to 210, 180 and 150.
    for (const Row& row : {Row{30, {30, 27, 23, 19}}, Row{60, {60, 53, 45, 38}}, Row{90, {90, 79, 68, 57}},
                           Row{240, {240, 210, 180, 150}}}) {
        for (int rank = 0; rank < 4; ++rank) {
            // The field needs its full name here because the loop variable rank hides the constant
            // of the same name.
            world.set8(0, game::race_player::rank, rank);
            EXPECT_EQ(game::reaction::rankScaledCountdown(world.rdram(), world.racer(0), row.base), row.byRank[rank])
                << row.base << " at rank " << rank;
        }
    }
}

TEST_F(ReactionModes, EachModesCountdownStartsFromItsBaseScaledOrNot) {
    struct Row {
        int16_t mode;
        int32_t byRank[4];  // modeTimer after the first frame
    };
    setRandomBytes(0x50);  // mode 40: 30 + 5
    // Each value is the starting countdown less the one count of the first frame. Mode 25 at rank
    // 3 starts from 240 scaled to 150 and reads 149; mode 14 starts from 15 at every rank and
    // reads 14.
    const Row rows[] = {
        {12, {29, 26, 22, 18}},
        {23, {89, 78, 67, 56}},
        {24, {89, 78, 67, 56}},
        {25, {239, 209, 179, 149}},
        {6, {59, 52, 44, 37}},
        // Not scaled by place.
        {10, {29, 29, 29, 29}},
        {14, {14, 14, 14, 14}},
        {26, {19, 19, 19, 19}},
        {40, {34, 34, 34, 34}},
    };
    for (const Row& row : rows) {
        for (int rank = 0; rank < 4; ++rank) {
            SCOPED_TRACE(testing::Message() << "mode " << row.mode << " rank " << rank);
            world.set8(0, game::race_player::rank, rank);
            world.set32(0, stateFlags, 0);
            enter(row.mode);
            step(row.mode);
            EXPECT_EQ(world.s32(0, modeTimer), row.byRank[rank]);
        }
    }
}

TEST_F(ReactionModes, TheLongStunIsNinetyForTheLeaderAndFiftySevenInFourthPlace) {
    for (const auto& [rank, timer] : {std::pair{0, 90}, std::pair{3, 57}}) {
        world.set8(0, game::race_player::rank, rank);
        // The flag has to be in place before the set-up step, because that step chooses the base:
        // 90 with longStun, 30 without. In fourth place these scale to 57 and 19, so the timers
        // read 56 and 18 after the first count.
        world.set32(0, stateFlags, flag::longStun);
        enter(5);
        step(5);
        EXPECT_EQ(world.s32(0, modeTimer), timer - 1) << rank;
        // Without longStun: 30 scaled.
        world.set32(0, stateFlags, 0);
        enter(5);
        step(5);
        EXPECT_EQ(world.s32(0, modeTimer), (rank == 0 ? 30 : 19) - 1) << rank;
    }
}

TEST_F(ReactionModes, ACountdownWithInputNeverGoesBelowZero) {
    struct Case {
        int32_t timer;
        uint32_t held;  // fresh against previousButtons 0
        int32_t after;
        int16_t mode;  // mode 23 hands over at 0
    };
    // A frame takes 1 off the timer, a fresh button 1 more, and a fresh stick direction with a
    // button 2 more. From 4 that leaves 3, 2 and 1. From 1 the same sum would give -2, but the
    // timer stops at 0 and the mode hands over to 4.
    const Case cases[] = {
        {1, game::race_button::stickUp | game::race_button::a, 0, 4},
        {3, game::race_button::stickLeft | game::race_button::b, 0, 4},
        {4, game::race_button::stickLeft | game::race_button::b, 1, 23},
        {4, game::race_button::a, 2, 23},
        {4, 0, 3, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timer);
        world.set32(0, stateFlags, 0);
        enter(23);
        step(23);
        // The timer is overwritten only after one step, since the set-up in that step loads the
        // mode's own countdown and would replace the case's value.
        world.set32(0, modeTimer, c.timer);
        world.set32(0, heldButtons, c.held);
        world.set32(0, previousButtons, 0);
        step(23);
        EXPECT_EQ(world.s32(0, modeTimer), c.after);
        EXPECT_EQ(modeNow(), c.mode);
        world.set32(0, heldButtons, 0);
    }
}

TEST_F(ReactionModes, ACountdownAtItsMostNegativeWrapsAsTheConsoleDoes) {
    // A record from a savestate may hold any timer; the step below it wraps
    // to the most positive value instead of trapping.
    struct Case {
        int16_t mode, subMode;
    };
    // The sub-mode is the phase in which the mode counts down: 3 for modes 9 and 28, which play
    // their motions first, and 1 for the others. Writing it directly skips the set-up, which would
    // load a fresh timer.
    for (const Case c : {Case{5, 1}, Case{6, 1}, Case{9, 3}, Case{10, 1}, Case{12, 1}, Case{14, 1}, Case{23, 1},
                         Case{24, 1}, Case{25, 1}, Case{26, 1}, Case{28, 3}, Case{40, 1}}) {
        SCOPED_TRACE(c.mode);
        world.set32(0, stateFlags, 0);
        enter(c.mode);
        world.set16(0, subMode, c.subMode);
        world.set32(0, modeTimer, INT32_MIN);
        // Taking 1 from INT32_MIN is undefined for a C++ signed integer, so the handler must
        // subtract in a way that wraps. The result also shows that the hold at zero does not catch
        // this value and that the mode does not take it as an ended countdown.
        step(c.mode);
        EXPECT_EQ(world.s32(0, modeTimer), INT32_MAX);
        EXPECT_EQ(modeNow(), c.mode);
    }
}

// ---- The chains, run to riding ----

TEST_F(ReactionModes, EveryChainEndsInRiding) {
    struct Chain {
        const char* name;
        int16_t first;
        // A frame count of 0 in a later run means that its length is not checked, as for mode 4
        // after the item steal, where the flight and the ground decide it.
        std::vector<ModeRun> runsAfterTheFirst;  // the first mode's run is checked apart
        int firstFrames;                         // 0: set by the motion and the ground
    };
    setRandomBytes(0xB0);  // mode 40: 41 frames
    // A run counts the frames after which the mode is showing. The frame that hands over already
    // shows the next mode, so a first run is one short of its length: the push lasts 15 and shows
    // 14. A later run gains the hand-over frame and loses its own last one, so a stun of 30 shows
    // 30. The knockdown has 90 frames of countdown and 12 of regrowth, which show 101.
    const Chain chains[] = {
        {"spin-out", 4, {{5, 30}, {8, kLength17}, {0, 1}}, 0},
        {"launch", 11, {{12, 30}, {8, kLength16}, {0, 1}}, kLength19 - 1},
        {"push", 14, {{12, 30}, {8, kLength16}, {0, 1}}, 14},
        {"stun slide", 40, {{12, 30}, {8, kLength16}, {0, 1}}, 40},
        {"tumble", 26, {{12, 30}, {8, kLength16}, {0, 1}}, 0},
        {"hop and spin", 27, {{8, kLength16}, {0, 1}}, 0},
        {"item steal", 23, {{4, 0}, {5, 30}, {8, kLength17}, {0, 1}}, 89},
        {"heavy knockdown", 24, {{0, 1}}, 89 + 12},
    };
    ground = Ground::Flat;
    for (const Chain& chain : chains) {
        SCOPED_TRACE(chain.name);
        world.place(0, 0, 0, 0);
        world.set32(0, stateFlags, 0x10000000);  // a bit no reaction owns
        // The impulse is nonzero in x and z so that the modes that take their speed from the hit
        // have something to travel with. The item steal has to drop it, which the next test
        // checks.
        world.set32(0, hitImpulseX, 0x30000);
        world.set32(0, hitImpulseZ, -0x20000);
        enter(chain.first);
        const std::vector<ModeRun> runs = runToRiding();
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs.front().mode, chain.first);
        if (chain.firstFrames != 0) {
            EXPECT_EQ(runs.front().frames, chain.firstFrames);
        }
        ASSERT_EQ(runs.size(), chain.runsAfterTheFirst.size() + 1);
        for (size_t i = 0; i < chain.runsAfterTheFirst.size(); ++i) {
            EXPECT_EQ(runs[i + 1].mode, chain.runsAfterTheFirst[i].mode);
            if (chain.runsAfterTheFirst[i].frames != 0) {
                EXPECT_EQ(runs[i + 1].frames, chain.runsAfterTheFirst[i].frames) << "run " << i + 1;
            }
        }
        EXPECT_EQ(flags() & game::reaction::kReactionBits, 0u) << "riding starts with the reaction bits clear";
        EXPECT_NE(flags() & 0x10000000u, 0u) << "the exits clear only the reaction bits";
    }
}

TEST_F(ReactionModes, TheItemStealHandsOverAHopStraightUp) {
    ground = Ground::Flat;
    world.set32(0, hitImpulseX, 0x30000);
    world.set32(0, hitImpulseZ, -0x20000);
    enter(23);
    // The run stops at the first frame that shows mode 4, before that mode's handler has run. The
    // zeros below are therefore the work of mode 23 at its hand-over and not of the hop's own
    // set-up.
    const std::vector<ModeRun> runs = runToRiding(3000, [&] { return modeNow() == 4; });
    EXPECT_EQ(runs.back().mode, 4);
    EXPECT_EQ(world.s32(0, hitImpulseX), 0);
    EXPECT_EQ(world.s32(0, hitImpulseZ), 0);
    runToRiding(3000, [&] { return modeNow() == 5; });
    EXPECT_EQ(world.s32(0, positionX), 0) << "the hop has no horizontal speed";
    EXPECT_EQ(world.s32(0, positionZ), 0);
}

TEST_F(ReactionModes, TheShoveTheObstacleSlideAndTheGlideEndInTheFlightInTheAirAndInRidingOnTheGround) {
    struct Case {
        int16_t mode;
        int frames;  // frames shown in the mode
    };
    // In fourth place the glide's 240 frames shrink to 150, of which 149 show. That stays well
    // under the limit of 400 frames given to the run below.
    world.set8(0, game::race_player::rank, 3);  // the glide: 150 frames
    for (const Case& c : {Case{3, kLength7 - 1}, Case{10, 29}, Case{25, 149}}) {
        for (const bool air : {true, false}) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << (air ? " in the air" : " on the ground"));
            world.place(0, 0, air ? 0x400000 : 0, 0);
            world.set32(0, stateFlags, 0x10000000);
            world.set16(0, hitAngle, 100);  // mode 3: motion 7
            world.set16(0, heading, 0);
            setAirborne(air);
            enter(c.mode);
            // The run ends as soon as the mode changes, so exactly two entries are expected: the
            // reaction with its full count, and the mode it hands over to, which is 1 in the air
            // and 0 on the ground.
            const std::vector<ModeRun> runs = runToRiding(400, [&] { return modeNow() != c.mode; });
            ASSERT_EQ(runs.size(), 2u);
            EXPECT_EQ(runs[0], (ModeRun{c.mode, c.frames}));
            EXPECT_EQ(runs[1].mode, air ? 1 : 0);
            // Mode 25 clears a wider set of bits on its way out than the other two, so its row is
            // checked against that set. inFlight is masked out of the check because the same line
            // serves the exits into the air and onto the ground.
            const uint32_t cleared = c.mode == 25 ? game::reaction::kWideReactionBits : game::reaction::kReactionBits;
            EXPECT_EQ(flags() & cleared & ~flag::inFlight, 0u);
            EXPECT_NE(flags() & 0x10000000u, 0u);
        }
    }
}

TEST_F(ReactionModes, TheGlideCoastsOnTheLateralBackAndFrontFrictions) {
    // A grounded frame after the set-up, at heading 0 on level ground (the
    // velocity's local frame is the world's): the lateral friction (slot 4)
    // takes 0x300 off vx 0x8000; a backward local speed (oz < 0) loses the
    // back friction (slot 7, 0x500), a forward one the front friction (slot 8,
    // 0x700) under the half limit 0x30000, which its length (below 0x12000)
    // stays under.
    struct Case {
        int32_t vz;
        int32_t vx2, vz2;
    };
    const Case cases[] = {
        {-0x10000, 0x8000 - 0x300, -0x10000 + 0x500},
        {0x10000, 0x8000 - 0x300, 0x10000 - 0x700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vz);
        world.place(0, 0, 0, 0);
        world.set16(0, heading, 0);
        world.set32(0, stateFlags, 0);
        setAirborne(false);
        enter(25);
        // Entering the mode and then writing sub-mode 1 keeps the set-up from running, so the
        // velocities written below reach the friction code unchanged. The timer of 100 keeps the
        // glide from ending in this frame.
        world.set16(0, subMode, 1);  // past the set-up
        world.set32(0, modeTimer, 100);
        world.set32(0, velocityX, 0x8000);
        world.set32(0, velocityY, 0);
        world.set32(0, velocityZ, c.vz);
        step(25);
        EXPECT_EQ(modeNow(), 25);
        EXPECT_EQ(world.s32(0, velocityX), c.vx2);
        EXPECT_EQ(world.s32(0, velocityZ), c.vz2);
        EXPECT_EQ(world.s32(0, localLateralSpeed), c.vx2);
        EXPECT_EQ(world.s32(0, localForwardSpeed), c.vz2);
        // The position starts at 0 and ends at the reduced velocity, 0x7D00 in x, not at the
        // 0x8000 that was written. The friction must therefore be applied before the move; the
        // other order would change both positions.
        EXPECT_EQ(world.s32(0, positionX), c.vx2) << "moved by the velocity";
        EXPECT_EQ(world.s32(0, positionZ), c.vz2);
    }
}

TEST_F(ReactionModes, EachKnockBackDampsItsAirVelocityByItsOwnRule) {
    // One frame in the air after the set-up, vx 0x12345 (74565) and vz
    // -0x23456 (-144470): a length of about 162578, under the 0x60000 limit.
    struct Case {
        int16_t mode;
        int32_t vx, vz;
    };
    // A negative vz tells the rounding rules apart. -144470 / 15 truncates toward zero to -9631,
    // while -144470 >> 6 rounds down to -2258, where truncation would give -2257. Swapping a
    // division and a shift in a handler would miss by one here.
    const Case cases[] = {
        // v - trunc(v / 15): 74565 - 4971 = 69594; -144470 + 9631 = -134839.
        {4, 69594, -134839},
        // toward 0 by 0x2000: 74565 - 8192 = 66373; -144470 + 8192 = -136278.
        {3, 66373, -136278},
        // v - (v >> 6): 74565 - 1165 = 73400; -144470 + 2258 = -142212.
        {27, 73400, -142212},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        world.place(0, 0x100000, 0x400000, -0x200000);
        world.set16(0, heading, 0);
        world.set32(0, stateFlags, 0);
        setAirborne(true);
        enter(c.mode);
        world.set16(0, subMode, 1);  // past the set-up
        world.set32(0, velocityX, 0x12345);
        world.set32(0, velocityY, -0x10000);
        world.set32(0, velocityZ, -0x23456);
        step(c.mode);
        EXPECT_EQ(world.s32(0, velocityX), c.vx);
        EXPECT_EQ(world.s32(0, velocityZ), c.vz);
        // The move uses the velocity after damping, as in the glide, and is added to a start away
        // from the origin, so a handler that overwrites the position instead of adding to it would
        // fail.
        EXPECT_EQ(world.s32(0, positionX), 0x100000 + c.vx);
        EXPECT_EQ(world.s32(0, positionZ), -0x200000 + c.vz);
    }
}

TEST_F(ReactionModes, TheShoveAndTheGetUpTurnTowardTheFinishPointAtTheirOwnRates) {
    // In the finish section (100, the course record's first word), the course's
    // point straight along +x of a racer of heading 0 lies at angle -1024: d =
    // (-1024 - 0) & 0xFFF = 3072, less 4096: -1024, held to the mode's rate;
    // along -x at -3072: d = 1024, held to +rate.
    struct Case {
        int16_t mode;
        int32_t pointX;
        int16_t heading;
    };
    const Case cases[] = {
        {3, 0x1000000, -150},
        {3, -0x1000000, 150},
        {8, 0x1000000, -102},
        {8, -0x1000000, 102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " point " << c.pointX);
        const uint32_t record = game::raceCourseRecordTable;  // course 0
        world.memory().set_u32(record + game::course::race_course_info::referencePointX,
                               static_cast<uint32_t>(c.pointX));
        world.memory().set_u32(record + game::course::race_course_info::referencePointZ, 0);
        world.place(0, 0, 0, 0);
        // The finish section is what makes the handler turn toward the course record's point, so
        // the hint must be set as well as the point.
        world.set16(0, surfaceHint, 100);
        world.set16(0, heading, 0);
        world.set32(0, stateFlags, 0);
        setAirborne(false);
        // With no speed the racer stays at the origin, so the angle to the point is exactly a
        // quarter turn to one side or the other. Both are far beyond the limits of 150 and 102,
        // and one step shows the limit itself.
        world.set32(0, velocityX, 0);
        world.set32(0, velocityZ, 0);
        enter(c.mode);
        world.set16(0, subMode, 1);  // past the set-up
        step(c.mode);
        EXPECT_EQ(world.s16(0, heading), c.heading);
    }
}

// ---- Knock-back edge cases ----

TEST_F(ReactionModes, ASpinOutEndingInTheAirWaitsForTheGround) {
    // Mode 4 needs two things to end: its motion played out and the racer on the ground. The loop
    // runs five frames past the length of motion 14 in the air, so only the ground is still
    // lacking, and a single grounded step then hands over.
    enter(4);
    setAirborne(true);
    for (int i = 0; i < kLength14 + 5; ++i) {
        step(4);
        EXPECT_EQ(modeNow(), 4) << i;
    }
    setAirborne(false);
    step(4);
    EXPECT_EQ(modeNow(), 5);
}

TEST_F(ReactionModes, TheLaunchHitIsClampedToSixOnItsFirstFrame) {
    // The speed written is 16.0 in 16.16 fixed point. The first frame limits it to 0x60000 and
    // then takes off a sixteenth, 0x6000, leaving 0x5A000. Damping before the clamp would leave
    // 0x60000 instead, so the order matters.
    world.set32(0, velocityX, 0x100000);
    world.set32(0, velocityZ, 0);
    setAirborne(true);
    enter(11);
    step(11);
    // 6.0 after the clamp, less a sixteenth in the air.
    EXPECT_EQ(world.s32(0, velocityX), 0x60000 - 0x6000);
    EXPECT_EQ(world.s32(0, velocityY), -kTestAirGravity);
    EXPECT_EQ(world.s32(0, positionX), 0x60000 - 0x6000);
}

TEST_F(ReactionModes, TheTumbleLastsTwentyOneFramesOrUntilItLands) {
    for (const int airborneFrames : {0, 5}) {
        SCOPED_TRACE(airborneFrames);
        enter(26);
        setAirborne(false);
        int frames = 0;
        while (modeNow() == 26 && frames < 100) {
            // The racer is in the air from the 21st step on, for the given number of steps. The
            // countdown of 20 is over by then, so step 21 would end the mode on the ground; with
            // five airborne steps the 26th ends it.
            setAirborne(frames >= 20 && frames < 20 + airborneFrames);
            step(26);
            ++frames;
        }
        EXPECT_EQ(modeNow(), 12);
        EXPECT_EQ(frames, 21 + airborneFrames);
    }
}

TEST_F(ReactionModes, TheHopAndSpinStartsItsEffectOnceAndTurns64AFrameComingDown) {
    setAirborne(true);
    world.set16(0, heading, 1000);
    enter(27);
    const uint32_t effect = game::addr::initRaceUiSpinHitTransitionEffect;
    for (int f = 1; f <= 40; ++f) {
        // Speed and heading are read before the step so that the checks see the change made by
        // this frame alone.
        const int32_t vy = world.s32(0, velocityY);
        const int16_t before = world.s16(0, heading);
        step(27);
        // Rising from 8.0 by 0x7000 a frame: the 20th frame is the first at or past the top.
        EXPECT_EQ(tasksWithCallback(effect), f < 20 ? 0 : 1) << f;
        EXPECT_EQ(world.s16(0, heading) - before, f < 20 ? 0 : 64) << f;
        if (f >= 21) {
            EXPECT_EQ(world.s32(0, velocityY), vy - 2048) << "the slow descent";
        }
    }
    // longStun stays set through the whole flight. On landing the mode goes straight to the
    // get-up, mode 8, with inFlight and bit 0 cleared.
    EXPECT_NE(flags() & flag::longStun, 0u);
    setAirborne(false);
    step(27);
    EXPECT_EQ(modeNow(), 8);
    EXPECT_EQ(flags() & 0x201u, 0u);
}

TEST_F(ReactionModes, TheShovePlaysTheMotionOfTheHitsSide) {
    struct Case {
        int16_t hitAngle, heading, motion;
    };
    // The side comes from the hit angle less the heading, wrapped to 12 bits: below 2048 plays
    // motion 7, from 2048 up motion 6. 100 against 200 gives -100, which wraps to 3996 and so 6;
    // 3000 against 1000 gives 2000 and so 7.
    for (const Case& c : {Case{0, 0, 7}, Case{2047, 0, 7}, Case{2048, 0, 6}, Case{4095, 0, 6}, Case{100, 200, 6},
                          Case{3000, 1000, 7}, Case{1000, 3000, 6}}) {
        SCOPED_TRACE(testing::Message() << c.hitAngle << " against " << c.heading);
        world.set16(0, game::race_player::hitAngle, c.hitAngle);
        world.set16(0, heading, c.heading);
        enter(3);
        step(3);
        EXPECT_EQ(world.s16(0, motionNumber), c.motion);
    }
}

// ---- Stun edge cases ----

TEST_F(ReactionModes, AStunKnockedIntoTheAirRestartsItsMotionAndKeepsThirtyFrames) {
    for (const auto& [m, motion] : {std::pair<int16_t, int16_t>{5, 15}, std::pair<int16_t, int16_t>{12, 20}}) {
        SCOPED_TRACE(m);
        world.set32(0, stateFlags, 0);
        enter(m);
        setAirborne(false);
        step(m);
        // 10 is a countdown partly run down. Each airborne step puts it back to 30 and restarts
        // the motion, so the stun keeps its full length until the racer lands.
        world.set32(0, modeTimer, 10);
        setAirborne(true);
        for (int i = 0; i < 3; ++i) {
            step(m);
            EXPECT_EQ(world.s16(0, motionNumber), motion);
            EXPECT_EQ(world.s16(0, motionKeyframesLeft), motion == 15 ? kLength15 : kLength20) << "restarted";
            EXPECT_EQ(world.s32(0, modeTimer), 30);
            EXPECT_NE(flags() & flag::inFlight, 0u);
        }
        EXPECT_EQ(world.s32(0, modeWord80), m == 12 ? 7 : 0);
        setAirborne(false);
        // After landing the count starts from the full 30, not from the 10 left before the knock,
        // so 30 more grounded steps pass before the get-up. The restarted motion has to be over by
        // then as well, or the mode would last longer.
        int frames = 0;
        while (modeNow() == m && frames < 100) {
            step(m);
            ++frames;
        }
        EXPECT_EQ(frames, 30);
        EXPECT_EQ(modeNow(), 8);
    }
}

TEST_F(ReactionModes, AStunAtZeroWaitsForItsMotionsEnd) {
    enter(5);
    step(5);
    // Mode 5 ends only when the countdown is at zero and its motion is finished. Here the timer is
    // already at zero and motion 15 has just been restarted, so the three steps that follow are
    // the motion's alone.
    world.set32(0, modeTimer, 0);
    setRaceMotion(15);
    step(5);
    step(5);
    EXPECT_EQ(modeNow(), 5) << "two of three keyframes";
    step(5);
    EXPECT_EQ(modeNow(), 8);
}

TEST_F(ReactionModes, TheGetUpPlaysSeventeenAfterASpinOutAndSixteenOtherwise) {
    // 0x00010000 is the bit that the spin-out and its stun set, and the launch and its stun do
    // not. The get-up's own set-up clears it, so the handler has to read it before the clear to
    // choose motion 17 over 16.
    for (const auto& [prior, motion] : {std::pair{0x00010000u, 17}, std::pair{0u, 16}}) {
        world.set32(0, stateFlags, prior);
        enter(8);
        step(8);
        EXPECT_EQ(world.s16(0, motionNumber), motion);
        EXPECT_EQ(world.s32(0, rideHeight), 0x40000);
    }
}

TEST_F(ReactionModes, TheKnockdownRegrowsOverTwelveFramesAfterAPressOnItsLastCountdownFrame) {
    enter(24);
    step(24);
    EXPECT_EQ(world.s16(0, knockdownScale), 1);
    // A press pops the size to 3/8; it shrinks back a step a frame.
    world.set32(0, heldButtons, game::race_button::b);
    step(24);
    EXPECT_EQ(world.s16(0, knockdownScale), 3);
    // With the previous buttons equal to the held ones, b no longer counts as a fresh press, so
    // the size shrinks from 3 to 2 instead of popping again.
    world.set32(0, previousButtons, game::race_button::b);
    step(24);
    EXPECT_EQ(world.s16(0, knockdownScale), 2);
    world.set32(0, heldButtons, 0);
    world.set32(0, previousButtons, 0);
    // The loop leaves the timer at 2 so that the next fresh press takes it to exactly 0. On that
    // frame the size goes to 1 and not to 3, and sub-mode 2 begins the regrowth from there.
    while (world.s32(0, modeTimer) > 2) {
        step(24);
    }
    world.set32(0, heldButtons, game::race_button::a);
    step(24);  // 2 - (1 + 1) = 0
    EXPECT_EQ(world.s32(0, modeTimer), 0);
    EXPECT_EQ(world.s16(0, knockdownScale), 1);
    EXPECT_EQ(world.s16(0, subMode), 2);
    world.set32(0, heldButtons, 0);
    // The size is counted in eighths. It climbs from 2 to 6, falls back to 2 and climbs again to
    // the full 8, one value a frame. The mode is still 24 before each of the twelve steps, so
    // riding resumes on the frame that reaches 8.
    const std::vector<int16_t> regrow = {2, 3, 4, 5, 6, 2, 3, 4, 5, 6, 7, 8};
    for (size_t i = 0; i < regrow.size(); ++i) {
        EXPECT_EQ(modeNow(), 24) << i;
        step(24);
        EXPECT_EQ(world.s16(0, knockdownScale), regrow[i]) << i;
    }
    EXPECT_EQ(modeNow(), 0);
    EXPECT_EQ(world.s16(0, countdown2D4), 60);
}

// ---- Slides ----

TEST_F(ReactionModes, TheObstacleSlideKeepsARunningSlideMotionAndHoldsOnSurfaceThree) {
    setRaceMotion(18);
    // One step of the motion makes its keyframes left differ from a fresh start. If the set-up
    // restarted motion 18, the count would go back to the full length instead of one less.
    game::stepRaceMotionLoopingAnimation(world.rdram(), racer());
    const int16_t left = world.s16(0, motionKeyframesLeft);
    enter(10);
    world.set8(0, surfaceType, 3);
    step(10);
    EXPECT_EQ(world.s16(0, motionKeyframesLeft), left - 1) << "not restarted";
    // On surface type 3 the countdown is put back to 30 each frame, so a hundred steps do not end
    // the slide. Once the surface changes, the whole 30 frames still have to run.
    for (int i = 0; i < 100; ++i) {
        step(10);
    }
    EXPECT_EQ(modeNow(), 10);
    EXPECT_EQ(world.s32(0, modeTimer), 30);
    world.set8(0, surfaceType, 0);
    int frames = 0;
    while (modeNow() == 10 && frames < 100) {
        step(10);
        ++frames;
    }
    EXPECT_EQ(frames, 30);
    EXPECT_EQ(world.s16(0, loopingSoundVolume), 256);
    EXPECT_EQ(world.s16(0, loopingSoundId), 8);
}

TEST_F(ReactionModes, ASlideFacesAlongItsPath) {
    struct Case {
        int32_t vx, vz;
        bool backward;
        int16_t heading;
    };
    // A racer of heading h faces (-sin h, -cos h): travel toward -z is heading 0.
    for (const Case& c : {Case{0, -0x10000, false, 0}, Case{0, 0, false, 0}, Case{0, 0, true, 2048},
                          Case{-0x10000, 0, false, 1024}, Case{0, 0x10000, true, 4096}}) {
        world.set32(0, stateFlags, c.backward ? flag::ridingBackward : 0);
        world.set32(0, velocityX, c.vx);
        world.set32(0, velocityZ, c.vz);
        setAirborne(true);  // no ground velocity update
        enter(14);
        step(14);
        EXPECT_EQ(world.s16(0, heading) & 0xFFF, c.heading & 0xFFF) << c.vx << ", " << c.vz;
    }
}

TEST_F(ReactionModes, TheStunSlideLastsThirtyToFortyFiveFrames) {
    ground = Ground::Flat;
    for (const auto& [random, frames] : {std::pair{0x00, 30}, std::pair{0x80, 38}, std::pair{0xFF, 45}}) {
        setRandomBytes(static_cast<uint8_t>(random));
        world.set32(0, stateFlags, 0);
        enter(40);
        const std::vector<ModeRun> runs = runToRiding(100, [&] { return modeNow() != 40; });
        EXPECT_EQ(runs.front(), (ModeRun{40, frames - 1})) << "the entry frame counts";
        EXPECT_EQ(runs.back().mode, 12);
    }
}

// ---- Terrain falls ----

class TerrainFalls : public ReactionModes {
protected:
    // A course of `types.size()` cells of 100 stored units along +z, each on a
    // height of its own (20 per section); section `bare` has no ground.
    void installCourse(const std::vector<int8_t>& types, int bare = -1) {
        // Neighbouring cells are linked in order so that the sections form one course, and the
        // step of 20 units in height makes a wrong section visible in the respawn height as well
        // as in z.
        phc::test::CourseMeshBuilder course;
        for (size_t i = 0; i < types.size(); ++i) {
            const auto z0 = static_cast<int16_t>(100 * i);
            course.cell(-32, z0, 32, static_cast<int16_t>(z0 + 100), static_cast<int16_t>(20 * i), 0, types[i]);
            if (i > 0) {
                course.link_next(static_cast<int16_t>(i - 1), static_cast<int16_t>(i));
            }
        }
        if (bare >= 0) {
            // Setting the end of the polygon range to its first entry leaves the section in the
            // course with an empty range, so a height query there finds nothing while its spawn
            // point still exists.
            course.at(static_cast<int16_t>(bare)).polygonEnd = course.at(static_cast<int16_t>(bare)).firstPolygon;
        }
        course.block_address = game::relocatableHeapArena;
        course.install(world.memory());
    }
    // Stored coordinates of section s's spawn point.
    static int32_t originZ(int s) { return phc::test::mesh_world(100 * s); }
    static int32_t sectionHeight(int s) { return phc::test::mesh_world(20 * s); }

    // Calls of the handler alone until the fade is asked for, then one call
    // with the screen covered.
    void fallUntilPutBack(int16_t m) {
        setFadeLevel(0);
        // The handler asks for the fade by setting viewportOverlay but does not move the level
        // itself, so the helper writes 255 before the last step. The limit of 300 steps turns a
        // fall that never asks into a failure; the ASSERT leaves only this helper, and the calling
        // test goes on.
        for (int i = 0; i < 300 && (flags() & flag::viewportOverlay) == 0; ++i) {
            step(m);
        }
        ASSERT_NE(flags() & flag::viewportOverlay, 0u);
        setFadeLevel(255);
        step(m);
    }
};

TEST_F(TerrainFalls, AFallIsPutBackOnTheFrameTheFadeReads255AndRidesOnTheFrameItReads0) {
    for (const int16_t m : {int16_t{6}, int16_t{28}, int16_t{9}}) {
        SCOPED_TRACE(m);
        world.place(0, 0x100000, 0x80000, 0x200000);
        world.set16(0, surfaceHint, 3);
        world.set32(0, stateFlags, flag::ridingBackward | flag::inFlight | flag::airborne);
        setFadeLevel(0);
        enter(m);
        int putBackFrame = 0, ridingFrame = 0;
        // Mode 6 keeps the phase of its fall in modePhase and reaches 2 when it is put back; modes
        // 28 and 9 use subMode and reach 5.
        const uint32_t phaseField = m == 6 ? modePhase : subMode;
        const int16_t putBackPhase = m == 6 ? 2 : 5;
        for (int f = 1; f <= 400 && ridingFrame == 0; ++f) {
            // The level is read before the frame because that is the value the handler sees; the
            // same frame then moves the fade on. Reading it afterwards would shift every
            // comparison by one frame.
            const int32_t levelSeen = fadeLevel();
            const int16_t phaseBefore = world.s16(0, phaseField);
            frame();
            if (f == 1) {
                EXPECT_EQ(cameraMode(), 4);
            }
            if (modeNow() == m && phaseBefore != putBackPhase && world.s16(0, phaseField) == putBackPhase) {
                putBackFrame = f;
                EXPECT_EQ(levelSeen, 255);
                EXPECT_EQ(cameraMode(), 1);
                EXPECT_EQ(world.s32(0, rideHeight), 0x40000);
                EXPECT_EQ(flags() & flag::ridingBackward, 0u);
                EXPECT_EQ(world.s16(0, roll), 0);
            } else if (putBackFrame == 0) {
                EXPECT_NE(levelSeen, 255) << f;
            }
            if (modeNow() == 0) {
                ridingFrame = f;
                EXPECT_EQ(levelSeen, 0);
            } else if (putBackFrame != 0 && f > putBackFrame + 1) {
                EXPECT_NE(levelSeen, 0) << f;
            }
        }
        ASSERT_NE(putBackFrame, 0);
        ASSERT_NE(ridingFrame, 0);
        // The fade moves 16 a frame: 16 frames to cover the screen, 16 to clear it.
        EXPECT_EQ(ridingFrame - putBackFrame, 17);
        EXPECT_EQ(flags(), 0u) << "every bit clear when riding resumes";
        EXPECT_EQ(world.s16(0, motionNumber), 1);
        if (m == 6) {
            // 60 frames of fall, then the fade out.
            EXPECT_EQ(putBackFrame, 60 + 17);
        } else {
            // Motions 14 (one step in the set-up) and 15, then 60 frames.
            EXPECT_EQ(putBackFrame, (kLength14 - 1) + kLength15 + (m == 9 ? 60 : 60) + 17);
        }
    }
}

TEST_F(TerrainFalls, TheRespawnStepsBackPastSpawnPointsOnInvalidGroundAndStopsAtSectionZero) {
    struct Case {
        const char* name;
        std::vector<int8_t> types;
        int16_t fallSection;
        int16_t respawnSection;
    };
    std::vector<int8_t> twelveOnSeven(14, 0);
    twelveOnSeven[12] = 7;
    std::vector<int8_t> tenToTwelveInvalid(14, 0);
    tenToTwelveInvalid[10] = 3;
    tenToTwelveInvalid[11] = 16;
    tenToTwelveInvalid[12] = 7;
    // The search begins at the section of the fall and steps back while the surface type at the
    // spawn point is invalid, here 3, 7 or 16. From 12 with 10 to 12 invalid it stops at 9.
    // Section 0 ends the search even when its own type is invalid, as the last case shows.
    const Case cases[] = {
        {"a valid spawn point", std::vector<int8_t>(14, 0), 12, 12},
        {"section 12 on type 7", twelveOnSeven, 12, 11},
        {"three invalid in a row", tenToTwelveInvalid, 12, 9},
        {"nothing valid before: section 0", {7, 7, 7, 0}, 2, 0},
    };
    for (const int16_t m : {int16_t{6}, int16_t{28}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << m << ": " << c.name);
            installCourse(c.types);
            // The racer falls away from the spawn point in both x and z, so the positions checked
            // below can only come from the respawn.
            world.place(0, 0x10000, sectionHeight(c.fallSection), originZ(c.fallSection) + 0x100000);
            world.set16(0, surfaceHint, c.fallSection);
            world.set32(0, stateFlags, 0);
            enter(m);
            fallUntilPutBack(m);
            EXPECT_EQ(world.s16(0, surfaceHint), c.respawnSection);
            EXPECT_EQ(world.s32(0, positionX), 0);
            EXPECT_EQ(world.s32(0, positionZ), originZ(c.respawnSection));
            EXPECT_EQ(world.s16(0, heading), -2048) << "the section's spawn heading";
            // Its height, then the fall of the frame (mode 6 falls at the frame's end).
            EXPECT_EQ(world.s32(0, positionY), sectionHeight(c.respawnSection) - (m == 6 ? kTestGravity : 0));
            EXPECT_EQ(world.s32(0, previousPositionZ), originZ(c.respawnSection));
            EXPECT_EQ(world.s32(0, velocityX), 0);
            EXPECT_EQ(world.s32(0, velocityZ), 0);
        }
    }
}

TEST_F(TerrainFalls, TheCrashRespawnsTwoSectionsAheadWithinTheCourseAnd36Back) {
    struct Case {
        int16_t crashSection;
        int16_t spawnSection;
    };
    // The spawn section is the crash section plus 2, held to the last of the six sections: 3 gives
    // 5, and both 4 and 5 give 5. modeWord80 keeps the sum before that limit, so a crash in
    // section 4 leaves 6 there.
    for (const Case& c : {Case{1, 3}, Case{3, 5}, Case{4, 5}, Case{5, 5}}) {
        SCOPED_TRACE(c.crashSection);
        installCourse(std::vector<int8_t>(6, 0));
        world.place(0, 0x10000, sectionHeight(c.crashSection), originZ(c.crashSection) + 0x100000);
        world.set16(0, surfaceHint, c.crashSection);
        world.set32(0, stateFlags, 0);
        world.set32(0, slopeVerticalSpeed, 1234);
        enter(9);
        fallUntilPutBack(9);
        EXPECT_EQ(world.s32(0, modeWord80), c.crashSection + 2) << "kept as the game saves it";
        EXPECT_EQ(world.s16(0, surfaceHint), c.crashSection);
        EXPECT_EQ(world.s16(0, heading), -2048);
        EXPECT_EQ(world.s32(0, positionX), 0);
        // Heading -2048 faces +z; 36.0 back along it.
        EXPECT_EQ(world.s32(0, positionZ), originZ(c.spawnSection) + 0x240000);
        // The height is asked for at the spawn point's own z, without the 36.0 offset, and in the
        // crash section, which surfaceHint still names. On this stepped course the spawn section's
        // own height would be a different value.
        EXPECT_EQ(world.s32(0, positionY),
                  game::getRaceCourseSurfaceHeight(world.rdram(), c.crashSection, 0, originZ(c.spawnSection)))
            << "the height in the crash section at the spawn point";
        EXPECT_EQ(world.s32(0, slopeVerticalSpeed), 0);
    }
}

TEST_F(TerrainFalls, TheCrashKeepsTheMissingGroundOfTheCrashSection) {
    // A crash section with no ground under the spawn point two ahead: its
    // height query gives -16384.0, which the respawn takes.
    installCourse(std::vector<int8_t>(6, 0), 1);
    world.place(0, 0x10000, sectionHeight(1), originZ(1) + 0x10000);
    world.set16(0, surfaceHint, 1);
    enter(9);
    fallUntilPutBack(9);
    EXPECT_EQ(world.s32(0, positionY), game::kNoRaceCourseGround);
    EXPECT_EQ(world.s32(0, positionZ), originZ(3) + 0x240000);
}

TEST_F(ReactionModes, AGhostFallsWithoutTheBurstOfBreakParticles) {
    const uint32_t particle = game::addr::initRaceItemBreakParticle;
    for (const int16_t m : {int16_t{6}, int16_t{9}, int16_t{28}}) {
        for (const bool ghost : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << m << (ghost ? " ghost" : ""));
            // Starting the scheduler anew for each case drops the particle tasks of the case
            // before, so the count of 16 belongs to this fall alone.
            game::initCallbackTaskScheduler(world.rdram(), 1);  // the race's layout
            world.set8(0, isGhost, ghost ? 1 : 0);
            enter(m);
            step(m);
            EXPECT_EQ(tasksWithCallback(particle), ghost ? 0 : 16);
            step(m);
            EXPECT_EQ(tasksWithCallback(particle), ghost ? 0 : 16) << "only at the start";
        }
    }
}

TEST_F(TerrainFalls, TheSlidingFallsMoveYTwiceAFrameAndThePlainFallOnce) {
    constexpr int32_t kVelocityY = 0x18000;
    for (const auto& [m, times] :
         {std::pair<int16_t, int>{6, 1}, std::pair<int16_t, int>{28, 2}, std::pair<int16_t, int>{9, 2}}) {
        world.place(0, 0, 0x100000, 0);
        world.set32(0, maxSpeed, 0x60000);
        world.set32(0, modeWord80, 77);
        world.set32(0, velocityY, kVelocityY);
        world.set32(0, velocityX, 0x8000);
        enter(m);
        step(m);
        // Gravity is taken from the speed once, and the result is then added to the height once in
        // mode 6 and twice in modes 28 and 9. Applying gravity again before the second move would
        // give a lower position.
        EXPECT_EQ(world.s32(0, positionY), 0x100000 + times * (kVelocityY - kTestGravity)) << m;
        EXPECT_EQ(world.s32(0, positionX), m == 6 ? 0 : world.s32(0, velocityX)) << "mode 6 drops straight down";
        // 77 is a marker that mode 6 must leave alone. The sliding falls overwrite it with the
        // section two ahead, and they also bring maxSpeed down to 0x20000, which mode 6 does not
        // touch.
        EXPECT_EQ(world.s32(0, modeWord80), m == 6 ? 77 : 2) << "surface hint 0 + 2";
        EXPECT_EQ(world.s32(0, maxSpeed), m == 6 ? 0x60000 : 0x20000);
    }
}

// ---- The course-trigger mode ----

TEST_F(ReactionModes, TheTriggerVolumeHoldsHeadingAndPitchAndLoopsItsCarriedMotion) {
    for (const bool backward : {false, true}) {
        SCOPED_TRACE(backward);
        // The reaction bits are all set beforehand, so the exact flag check in the loop shows that
        // this mode clears none of them: only inFlight goes, and ridingBackward and
        // inTriggerVolume stay.
        const uint32_t prior =
            0x01F3E004u | flag::inFlight | flag::inTriggerVolume | (backward ? flag::ridingBackward : 0);
        world.set32(0, stateFlags, prior);
        world.set16(0, triggerHeading, 700);
        world.set16(0, triggerPitch, -300);
        world.set32(0, velocityX, 0x90000);
        world.set32(0, velocityZ, 0);
        world.set32(0, maxSpeed, 0x80000);
        world.set16(0, rumbleFrames, 0);
        // These fields start with nonzero values so that the zeros checked after the loop can only
        // come from the mode itself.
        world.set32(0, modeWord80, 5);
        world.set16(0, trickSubstate, 3);
        world.set8(0, cpuSteer, 9);
        world.set8(0, hitLandedFlag, 0);
        enter(29);
        std::vector<int16_t> motions;
        for (int f = 0; f < 12; ++f) {
            step(29);
            motions.push_back(world.s16(0, motionNumber));
            EXPECT_EQ(modeNow(), 29) << "the mode never ends itself";
            EXPECT_EQ(world.s16(0, heading), backward ? 700 + 2048 : 700);
            // Riding backward mirrors the pitch, and the value is stored without wrapping the
            // result. -300 & 0xFFF is 3796, negated -3796, which is the same angle as +300 on a
            // circle of 4096.
            EXPECT_EQ(world.s16(0, pitch), backward ? -(-300 & 0xFFF) : -300);
            // The countdown reads 6 after every frame, so the mode renews it each time instead of
            // letting it run down.
            EXPECT_EQ(world.s16(0, countdown), 6);
            EXPECT_EQ(world.s16(0, rumbleFrames), 0);
            EXPECT_EQ(flags(), prior & ~flag::inFlight) << "no reaction bits";
        }
        // Motion 30 to its end (the frame that ends it already starts 31), then 31.
        EXPECT_EQ(motions, (std::vector<int16_t>{30, 30, 30, 31, 31, 31, 31, 31, 31, 31, 31, 31}));
        EXPECT_EQ(world.s32(0, velocityX), 0x80000) << "clamped to the speed riding left";
        EXPECT_EQ(world.s32(0, modeWord80), 0);
        EXPECT_EQ(world.s16(0, trickSubstate), 0);
        EXPECT_EQ(world.s8(0, cpuSteer), 0);
    }
}

}  // namespace racer_reaction_modes_test
