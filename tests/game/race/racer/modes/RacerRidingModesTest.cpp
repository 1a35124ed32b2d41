// Grounded riding on the race harness: a racer rides, jumps, flies and lands
// back in riding and takes off again only on the third grounded frame with A
// held; the riding direction flips on the seventh disagreeing frame, at once
// in a landing lock, and by the finish section's facing rule; a held race
// falls and moves but neither turns, leans nor jumps; slow computer racers
// hop; the trigger-volume and finish exits override a jump; the turning model
// at its edges; and a riding scenario saved between frames runs on identically
// in a fresh harness.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "game/frontend/ScreenFlow.h"
#include "game/kernel/FixedMath.h"
#include "game/race/racer/modes/RacerModes.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/game/race/racer/modes/RacerRidingTestSupport.h"

namespace racer_modes_test::riding_test {

using game::race_button::a;

// The log's steps from `first` up to (not including) `end`.
std::vector<ModeStep> span(const std::vector<ModeStep>& log, size_t first, size_t end) {
    return {log.begin() + static_cast<std::ptrdiff_t>(first), log.begin() + static_cast<std::ptrdiff_t>(end)};
}

TEST(RacerRiding, RidesJumpsFliesAndLandsThenTakesOffAgainOnTheThirdGroundedFrame) {
    ModeWorld w;
    std::vector<uint32_t> flags;
    std::vector<int32_t> timers;
    for (int f = 0; f < 80; ++f) {
        // A for frames 5 to 11 (the jump), and again from frame 20 on.
        w.hold(0, (f >= 5 && f < 12) || f >= 20 ? a : 0);
        w.frame();
        flags.push_back(w.world.u32(0, stateFlags));
        timers.push_back(w.world.s32(0, modeTimer));
    }
    const std::vector<ModeStep> start = {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {2, 0}, {2, 0},
                                         {2, 0}, {2, 1}, {2, 1}, {2, 1}, {2, 1}, {1, 0}, {1, 1}};
    ASSERT_EQ(span(w.log, 0, start.size()), start);
    // Three charging frames reach the full charge, the release takes off with
    // it and no trick (a centred stick), both takeoff flags set.
    EXPECT_EQ(timers[9], 0x42000);
    EXPECT_EQ(timers[10], 0x44000);
    EXPECT_EQ(timers[11], 0x46000);
    EXPECT_EQ(flags[12] & (flag::skipLanding | flag::inFlight | flag::badLanding), flag::skipLanding | flag::inFlight);
    EXPECT_EQ(w.world.s16(0, trickKind), 0);

    // The flight: mode 1 until the landing; the first contact only clears
    // skipLanding.
    size_t landing = 13;
    while (landing < w.log.size() && w.log[landing].mode == 1) {
        ++landing;
    }
    ASSERT_LT(landing + 3, w.log.size()) << "the racer landed";
    EXPECT_EQ(w.log[landing], (ModeStep{0, 1})) << "a plain landing with no grab";
    EXPECT_EQ(flags[landing - 2] & flag::skipLanding, flag::skipLanding);
    EXPECT_EQ(flags[landing - 1] & flag::skipLanding, 0u) << "the first contact is ignored";
    EXPECT_EQ(flags[landing] & flag::inFlight, 0u);
    // A held through the landing: two locked frames, the third jumps.
    EXPECT_EQ(span(w.log, landing + 1, landing + 4), (std::vector<ModeStep>{{0, 1}, {0, 1}, {2, 0}}));
}

struct DirectionCase {
    std::string name;
    bool computer;
    bool backward;
    uint8_t lock;
    std::vector<int32_t> speeds;  // localForwardSpeed before each frame
    int flipAt;                   // 1-based frame of the flip, 0 for none
};

TEST(RacerRiding, TheRidingDirectionFlipsOnTheSeventhDisagreeingFrameOrAtOnceInALandingLock) {
    constexpr int32_t back = 0x9000;  // travelling toward the racer's back
    constexpr int32_t ahead = -0x9000;
    const std::vector<DirectionCase> cases = {
        {"seven disagreeing frames", false, false, 0, std::vector<int32_t>(8, back), 7},
        {"agreeing frames do not reset the count",
         false,
         false,
         0,
         {back, back, ahead, 0, back, back, back, back, back, back},
         9},
        {"0x8000 still agrees", false, false, 0, std::vector<int32_t>(9, 0x8000), 0},
        {"riding backward, travelling forward", false, true, 0, std::vector<int32_t>(8, ahead), 7},
        {"a landing lock flips at once", false, false, 2, {back}, 1},
        {"right after the lock", false, false, 1, {0, back}, 2},
        {"computer racers never flip", true, false, 0, std::vector<int32_t>(9, back), 0},
    };
    std::optional<ModeWorld> one;
    for (const DirectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        one.reset();
        ModeWorld& w = one.emplace();
        w.world.set8(0, cpuControlled, c.computer ? 1 : 0);
        w.world.set32(0, stateFlags, c.backward ? flag::ridingBackward : 0);
        w.world.set8(0, landingTimer57A, c.lock);
        w.world.set16(0, subMode, 1);
        int flipped = 0;
        for (size_t k = 0; k < c.speeds.size() && flipped == 0; ++k) {
            w.world.set32(0, localForwardSpeed, c.speeds[k]);
            w.run(game::fn::updateRacePlayerMode00Grounded);
            if (((w.world.u32(0, stateFlags) & flag::ridingBackward) != 0) != c.backward) {
                flipped = static_cast<int>(k + 1);
                // A landing lock sets the count to 6 again later in the frame.
                EXPECT_EQ(w.world.s8(0, backwardFrames), c.lock > k ? 6 : 0);
                EXPECT_EQ(w.world.s8(0, turnaroundFrames), 5) << "the turn-around starts";
                EXPECT_EQ(w.world.s16(0, motionNumber), 13);
            }
        }
        EXPECT_EQ(flipped, c.flipAt);
    }
}

struct FacingCase {
    std::string name;
    bool facesPoint;
    bool backward;
    bool finished;
    bool flips;
};

TEST(RacerRiding, InTheFinishSectionAHumanRacerFacingAwayFromTheReferencePointRidesTailFirst) {
    constexpr int32_t kPointX = 0x300000, kPointZ = 0x900000;
    const std::vector<FacingCase> cases = {
        {"facing the point, forward", true, false, false, false},
        {"facing the point, backward", true, true, false, true},
        {"facing away, forward", false, false, false, true},
        {"facing away, backward", false, true, false, false},
        {"finished: the velocity test instead", false, false, true, false},
    };
    std::optional<ModeWorld> one;
    for (const FacingCase& c : cases) {
        SCOPED_TRACE(c.name);
        one.reset();
        ModeWorld& w = one.emplace();
        auto& m = w.world.memory();
        const uint32_t record = game::raceCourseRecordTable;
        m.set_u32(record + game::course::race_course_info::referencePointX, kPointX);
        m.set_u32(record + game::course::race_course_info::referencePointZ, kPointZ);
        const int16_t toPoint = game::calculateFixedAngleBetweenXZPoints(w.world.rdram(), 0, 0, kPointX, kPointZ);
        w.world.set16(0, surfaceHint, m.s16(record + game::course::race_course_info::finishSection));
        w.world.set16(0, heading, c.facesPoint ? toPoint : toPoint + 2048);
        w.world.set16(0, subMode, 1);
        uint32_t flags = (c.backward ? flag::ridingBackward : 0) | (c.finished ? flag::finished : 0);
        w.world.set32(0, stateFlags, flags);
        // The velocity agrees with the riding direction, and a debounce that
        // would flip at once elsewhere: only the facing rule decides.
        w.world.set32(0, localForwardSpeed, c.backward ? 0x9000 : -0x9000);
        w.world.set8(0, backwardFrames, 6);
        w.run(game::fn::updateRacePlayerMode00Grounded);
        const bool now = (w.world.u32(0, stateFlags) & flag::ridingBackward) != 0;
        EXPECT_EQ(now != c.backward, c.flips);
    }
}

TEST(RacerRiding, AHeldRaceFallsAndMovesButNeitherTurnsLeansNorJumps) {
    ModeWorld w;
    auto& r = w.world;
    r.memory().set_u32(game::screenExitCode, 1);
    r.set16(0, subMode, 1);
    r.set32(0, heldButtons, a);
    r.set8(0, stickX, 100);
    r.set8(0, stickY, -80);
    r.set32(0, velocityX, 0x10000);
    r.set32(0, velocityY, 0);
    r.set32(0, velocityZ, 0x20000);
    r.set32(0, localForwardSpeed, -0x20000);
    r.set16(0, leanBlend, 20);
    r.set16(0, roll, 30);
    r.set32(0, positionY, 0x50000);
    w.run(game::fn::updateRacePlayerMode00Grounded);
    EXPECT_EQ(r.s16(0, mode), 0) << "no jump";
    EXPECT_EQ(r.s16(0, heading), 2048) << "no turn";
    EXPECT_EQ(r.s16(0, leanBlend), 20) << "no lean";
    EXPECT_EQ(r.s16(0, roll), 30);
    EXPECT_EQ(r.s32(0, velocityY), -0x4000) << "gravity";
    EXPECT_EQ(r.s32(0, positionX), 0x10000);
    EXPECT_EQ(r.s32(0, positionY), 0x50000 - 0x4000);
    EXPECT_EQ(r.s32(0, positionZ), 0x20000);
    EXPECT_EQ(r.s16(0, carveFactor), 112) << "the steering input still runs";
}

struct ComputerJumpCase {
    std::string name;
    uint8_t request;
    int32_t horizontal;
    int32_t forwardVelocity;  // along the heading, + ahead
    int16_t mode;
    uint8_t fullCharge;
};

TEST(RacerRiding, SlowComputerRacersHopAndARequestedJumpTakesTheFullCharge) {
    const std::vector<ComputerJumpCase> cases = {
        {"standing", 0, 0, 0, 2, 0},
        {"fast but slow on the ground", 0, 0x30000, 0x20000, 2, 0},
        {"fast forward", 0, 0x30000, 0x40000, 0, 9},
        {"slow horizontal speed", 0, 0x2FFFF, 0x40000, 2, 0},
        {"a checkpoint's request", 1, 0x30000, 0x40000, 2, 1},
    };
    std::optional<ModeWorld> one;
    for (const ComputerJumpCase& c : cases) {
        SCOPED_TRACE(c.name);
        one.reset();
        ModeWorld& w = one.emplace();
        auto& r = w.world;
        r.set8(0, cpuControlled, 1);
        r.set8(0, cpuJumpRequest, c.request);
        r.set8(0, cpuFullCharge, 9);
        r.set32(0, horizontalSpeed, c.horizontal);
        r.set32(0, velocityZ, c.forwardVelocity);  // heading 2048 faces +z
        w.run(game::fn::updateRacePlayerMode00Grounded);
        EXPECT_EQ(r.s16(0, mode), c.mode);
        EXPECT_EQ(r.memory().u8(r.racer(0) + cpuFullCharge), c.fullCharge);
        EXPECT_EQ(r.s16(0, subMode), c.mode == 2 ? 0 : 1);
    }
}

struct ExitCase {
    std::string name;
    uint32_t flags;
    uint8_t lock;
    int16_t mode;
};

TEST(RacerRiding, TheTriggerVolumeAndFinishExitsOverrideAJump) {
    const std::vector<ExitCase> cases = {
        {"A held: a jump", 0, 0, 2},
        {"trigger volume", flag::inTriggerVolume, 0, 29},
        {"finished", flag::finished, 0, 30},
        {"both: the run-out wins", flag::inTriggerVolume | flag::finished, 0, 30},
        {"trigger volume in a landing lock", flag::inTriggerVolume, 2, 29},
        {"landing lock: no jump", 0, 2, 0},
    };
    std::optional<ModeWorld> one;
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        one.reset();
        ModeWorld& w = one.emplace();
        auto& r = w.world;
        r.set16(0, subMode, 1);
        r.set16(0, modePhase, 4);
        r.set32(0, heldButtons, a);
        r.set32(0, stateFlags, c.flags);
        r.set8(0, landingTimer57A, c.lock);
        w.run(game::fn::updateRacePlayerMode00Grounded);
        EXPECT_EQ(r.s16(0, mode), c.mode);
        if (c.mode != 0) {
            EXPECT_EQ(r.s16(0, subMode), 0);
            EXPECT_EQ(r.s16(0, modePhase), 0);
        }
        EXPECT_EQ(r.memory().u8(r.racer(0) + landingTimer57A), c.lock == 0 ? 0 : c.lock - 1);
    }
}

TEST(RacerRiding, TheEntryClearsTheRidingStateAndALandingCheerSaysItsVoice) {
    ModeWorld w;
    auto& r = w.world;
    r.set32(0, stateFlags, flag::inFlight | flag::ridingBackward);
    r.set8(0, backwardFrames, 3);
    r.set8(0, turnaroundFrames, 0);
    r.set16(0, trickSubstate, 2);
    r.set16(0, grabButton, 4);
    r.set16(0, leanBlend, 40);
    r.set8(0, cpuSteer, 9);
    r.set32(0, localLateralSpeed, 0x1234);
    r.set8(0, landingCheer, 1);
    // A held race: the body motion is not stepped, so the landing motion stays.
    r.memory().set_u32(game::screenExitCode, 1);
    w.run(game::fn::updateRacePlayerMode00Grounded);
    EXPECT_EQ(r.s16(0, subMode), 1);
    EXPECT_EQ(r.u32(0, stateFlags) & (flag::inFlight | flag::ridingBackward), flag::ridingBackward);
    EXPECT_EQ(r.s16(0, trickSubstate), 0);
    EXPECT_EQ(r.s16(0, grabButton), 0);
    EXPECT_EQ(r.s8(0, cpuSteer), 0);
    EXPECT_EQ(r.s16(0, motionNumber), 34) << "the landing motion";
    EXPECT_EQ(w.sounds(), (std::vector<int16_t>{kVoice7}));
    // Without a cheer the entry says nothing; later frames do not enter again.
    r.set16(0, subMode, 0);
    r.set8(0, landingCheer, 0);
    w.run(game::fn::updateRacePlayerMode00Grounded);
    EXPECT_TRUE(w.sounds().empty());
}

struct TurnCase {
    std::string name;
    int32_t speed, steer, carve, slot3, slot5, slot6;
    int32_t turn;  // -1: the same as `sameAs`
};

TEST(RacerRiding, TheTurningModelAtItsEdges) {
    ModeWorld w;
    const auto turn = [&](int32_t speed, int32_t steer, int32_t carve, int32_t slot3, int32_t slot5, int32_t slot6) {
        return game::raceRidingHeadingTurn(w.world.rdram(), speed, steer, carve, slot3, slot5, slot6);
    };
    // A standing racer turns as one at -0.25: the model never sees speed 0.
    EXPECT_EQ(game::raceRidingSignedSpeed(0), -0x4000);
    EXPECT_EQ(game::raceRidingSignedSpeed(0x100), 0x4000);
    EXPECT_EQ(game::raceRidingSignedSpeed(-0x100), -0x4000);
    EXPECT_EQ(game::raceRidingSignedSpeed(-0x50000), -0x50000);
    EXPECT_EQ(turn(0, 100, 63, 0x40, 0x100, 0x80), turn(-0x4000, 100, 63, 0x40, 0x100, 0x80));
    EXPECT_NE(turn(0, 100, 63, 0x40, 0x100, 0x80), 0) << "a standing racer still turns a little";
    // A centred stick, or a steering term that truncates to 0, keeps the heading.
    EXPECT_EQ(turn(-0x40000, 0, 63, 0x40, 0x100, 0x80), 0);
    EXPECT_EQ(turn(-0x40000, 1, 63, 15, 0x100, 0x80), 0) << "-16 x 15 / 256 is 0";
    // A stiffness of 0 gives a radius of 0: no turn.
    EXPECT_EQ(turn(-0x40000, 100, 63, 0x40, 0, 0), 0);
    // However hard the steering, at most 128 a frame either way.
    EXPECT_EQ(turn(-0x40000, 127, 31, 0x7FFF, 1, 1), 128);
    EXPECT_EQ(turn(-0x40000, -128, 31, 0x7FFF, 1, 1), 4096 - 128);
    // Turning left and right mirror each other.
    const int32_t left = turn(-0x60000, 60, 40, 0x40, 0x200, 0x100);
    const int32_t right = turn(-0x60000, -60, 40, 0x40, 0x200, 0x100);
    EXPECT_GT(left, 0);
    EXPECT_EQ((left + right) & 0xFFF, 0);
    // The most negative products and speeds neither trap nor overflow.
    for (const int32_t speed : {INT32_MIN, INT32_MAX, 1, -1}) {
        for (const int32_t slot : {INT32_MIN, -1, INT32_MAX}) {
            const int32_t t = turn(speed, -128, 112, slot, slot, INT32_MIN);
            EXPECT_TRUE(t == 0 || t <= 128 || t >= 3968) << speed << " " << slot;
        }
    }
}

// Turns worked through the turning model by hand. The arctangent entries are
// the fixture table's round(atan(i / 640) * 4096 / 2pi): entry 40 is 40.69 ->
// 41, entry 41 is 41.70 -> 42.
TEST(RacerRiding, TheTurningModelGivesTheWorkedTurns) {
    ModeWorld w;
    struct Case {
        const char* what;
        int32_t speed, steer, carve, slot3, slot5, slot6;
        int32_t turn;
    };
    const Case cases[] = {
        // vs = m = -0x20000; k = 256 + ((63 - 47) * (128 - 256)) / 32 = 192;
        // g = (-16 * 10 * 64) / 256 = -40; q = (-131072 - 255) / 256 = -512;
        // R = 192 * 262144 / -40 = -1258291, less 0xC0000: -2044723;
        // a = angle(2044723, -131072): X >= Y, phi = 1024 - entry((131072 *
        // 640) / 2044723 = 41) = 982, a = -982; turn (-982 - 3072) & 0xFFF = 42.
        {"forward, steering left", -0x20000, 10, 47, 0x40, 0x100, 0x80, 42},
        // g = 40: R = +2044723; a = angle(-2044723, -131072): Y < |X|, phi =
        // 3072 + 42, a = -3114; turn (-3114 - 1024) & 0xFFF = 4054, over 3968.
        {"forward, steering right", -0x20000, -10, 47, 0x40, 0x100, 0x80, 4054},
        // vs = +0x20000, m and R as the first row; a = angle(2044723, 131072):
        // |Y| < X, phi = 1024 + 42, a = -1066; turn (-1066 - 3072) & 0xFFF = 4054.
        {"tail first, steering left", 0x20000, 10, 47, 0x40, 0x100, 0x80, 4054},
        // vs = -0x20001: q = (-131073 - 255) / 256 = -513 exactly; R = 192 *
        // 263169 / -40 = -1263211, less 0xC0000: -2049643; index (131073 *
        // 640) / 2049643 = 40, entry 41: phi 983, turn (-983 - 3072) & 0xFFF = 41.
        {"the speed's 1/256 taken with the 255 below", -0x20001, 10, 47, 0x40, 0x100, 0x80, 41},
        // k = 1 at carve 63 (slot 5); g = (-16 * 31 * 64) / 256 = -124; vs =
        // -0x40000, q = (-262144 - 255) / 256 = -1024; R = 1048576 / -124 =
        // -8456, less 0xC0000: -794888; index (262144 * 640) / 794888 = 211,
        // entry 211 about 208: phi about 816, a turn of about 208, held to 128.
        {"a tight radius held to 128", -0x40000, 31, 63, 0x40, 1, 0x7000, 128},
        {"the other way held to 3968", -0x40000, -31, 63, 0x40, 1, 0x7000, 3968},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(game::raceRidingHeadingTurn(w.world.rdram(), c.speed, c.steer, c.carve, c.slot3, c.slot5, c.slot6),
                  c.turn)
            << c.what;
    }
}

TEST(RacerRiding, DownASlopeARacerRidesJumpsFliesAndLandsWhileAComputerRacerFollowsItsLane) {
    ModeWorld w(2);
    constexpr int16_t kCells = 48, kLength = 16, kHalfWidth = 24;
    phc::test::CourseMeshBuilder course;
    int16_t previous = -1;
    for (int16_t k = 0; k < kCells; ++k) {
        const int16_t s = course.cell(-kHalfWidth, static_cast<int16_t>(k * kLength), kHalfWidth,
                                      static_cast<int16_t>((k + 1) * kLength), static_cast<int16_t>(-2 * k), -2);
        if (previous >= 0) {
            course.link_next(previous, s);
        }
        previous = s;
    }
    course.info.finishSurface = kCells - 1;
    course.block_address = game::relocatableHeapArena;
    course.install(w.world.memory());
    w.setRampPoint(0x40000000, 0x40000000);  // the course record is written anew
    // Inside cell 0, 16.0 from its back wall, and still: a racer on the back
    // wall's line is pushed off it in its first frame, and the next frame
    // counts the push as its own movement, a hit against its facing that
    // spins it out.
    w.world.set32(0, positionX, -0x100000);
    w.world.set32(0, positionZ, 0x100000);
    w.world.set32(1, positionX, 0x200000);
    // Ahead of the player, so the two never meet: a body collision would start
    // a hit reaction and take the computer racer off its lane.
    w.world.set32(1, positionZ, 0x600000);
    for (uint32_t r = 0; r < 2; ++r) {
        w.world.set32(r, previousPositionX, w.world.s32(r, positionX));
        w.world.set32(r, previousPositionY, w.world.s32(r, positionY));
        w.world.set32(r, previousPositionZ, w.world.s32(r, positionZ));
    }
    w.world.set8(1, cpuControlled, 1);
    w.world.set16(1, heading, 2048 + 300);  // off its line at the start

    std::vector<int16_t> modes;
    std::vector<int32_t> laneGap;
    int32_t lowest = 0;
    for (int f = 0; f < 160; ++f) {
        w.hold(0, f % 50 < 8 ? a : 0, f % 40 < 20 ? 20 : -20, 0);
        w.frame();
        modes.push_back(w.world.s16(0, mode));
        lowest = std::min(lowest, w.world.s32(0, positionY));
        const int32_t x = w.world.s32(1, positionX);
        laneGap.push_back(x < 0 ? -x : x);
    }
    EXPECT_GT(w.world.s32(0, positionZ), 0x400000) << "down the slope";
    EXPECT_LT(lowest, -0x80000) << "and lower";
    const auto seen = [&](int16_t m) { return std::find(modes.begin(), modes.end(), m) != modes.end(); };
    EXPECT_TRUE(seen(2) && seen(1)) << "jumped and flew";
    EXPECT_FALSE(seen(4) || seen(5)) << "no rival near: no spin-out";
    size_t landings = 0;
    for (size_t k = 1; k < modes.size(); ++k) {
        landings += modes[k - 1] == 1 && modes[k] == 0 ? 1 : 0;
    }
    EXPECT_GE(landings, 2u) << "landed back in riding";
    // The third takeoff, steered to the left, meets the course's side wall
    // head-on and hard enough for the nudge: the shove (mode 3) holds the
    // racer until its motion ends.
    EXPECT_TRUE(seen(3)) << "the side wall shoves the racer";
    // The computer racer turns onto its lane (the course's centre line here)
    // and keeps it.
    EXPECT_GT(w.world.s32(1, positionZ), 0x400000);
    EXPECT_LT(laneGap.back(), laneGap.front());
    EXPECT_LT(laneGap.back(), 0x80000);
}

TEST(RacerRiding, ARidingScenarioSavedBetweenFramesRunsOnIdenticallyInAFreshHarness) {
    const auto input = [](int f) { return f % 17 < 6 ? a : 0u; };
    const auto stick = [](int f) { return static_cast<int8_t>((f * 37) % 200 - 100); };
    std::vector<uint8_t> saved;
    std::vector<ModeStep> straight;
    std::vector<uint8_t> straightEnd;
    const uint32_t records = game::racePlayers;
    const uint32_t recordsSize = game::kRacePlayerSize * 2;
    {
        ModeWorld w(2);
        w.world.set8(1, cpuControlled, 1);
        for (int f = 0; f < 60; ++f) {
            if (f == 25) {
                saved = w.world.memory().bytes(phc::guest::kRdramBase, phc::guest::kConsoleMemorySize);
            }
            w.hold(0, input(f), stick(f), 0);
            w.frame();
            if (f >= 25) {
                straight.push_back(w.log.back());
            }
        }
        straightEnd = w.world.memory().bytes(records, recordsSize);
    }
    ModeWorld loaded(2);
    loaded.world.memory().set_bytes(phc::guest::kRdramBase, saved);
    for (int f = 25; f < 60; ++f) {
        loaded.hold(0, input(f), stick(f), 0);
        loaded.frame();
    }
    EXPECT_EQ(loaded.log, straight);
    EXPECT_EQ(loaded.world.memory().bytes(records, recordsSize), straightEnd);
    bool jumped = false;
    for (const ModeStep& s : straight) {
        jumped = jumped || s.mode != 0;
    }
    EXPECT_TRUE(jumped) << "the scenario leaves riding";
}

}  // namespace racer_modes_test::riding_test
