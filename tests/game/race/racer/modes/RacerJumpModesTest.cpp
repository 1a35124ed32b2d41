// The jump and the flights on the race harness: a tapped A (three crouch
// frames, the takeoff on the first charge frame at 4.0 without a trick), the
// crouch's countdown and release, the release boost from 60 charging frames
// (none in demo races), the start boost, the takeoff's lift and impulse, every
// row of the takeoff table (code to mode, kind, impulse, sound and voice;
// ghosts silent; a trick code without the full charge a plain jump), and the
// flight and the free fall as twins with their table of differences.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "game/kernel/KernelMemoryMap.h"
#include "game/race/racer/modes/RacerModes.h"
#include "tests/game/race/racer/modes/RacerRidingTestSupport.h"

namespace racer_modes_test::jump_test {

using game::race_button::a;

// Every draw of the main random sequence gives `value`.
void fixRandom(ModeWorld& w, uint8_t value) {
    for (uint32_t k = 0; k < 256; ++k) {
        w.world.memory().set_u8(game::randomTable + k, value);
    }
}

// A racer on its release frame: charged to `charge`, A let go.
void atRelease(ModeWorld& w, int32_t charge) {
    auto& r = w.world;
    r.set16(0, mode, 2);
    r.set16(0, subMode, 1);
    r.set16(0, modePhase, 1);
    r.set32(0, modeTimer, charge);
    r.set32(0, stateFlags, flag::jumpCharging);
    r.set32(0, heldButtons, 0);
}

TEST(RacerJump, ATappedATakesOffOnTheFirstChargeFrameAtTheLowImpulseWithoutATrick) {
    ModeWorld w;
    std::vector<int32_t> snap, timer, y, headings;
    for (int f = 0; f < 5; ++f) {
        w.hold(0, f == 0 ? a : 0, 90, 0);  // a stick direction held throughout
        w.frame();
        snap.push_back(w.world.s32(0, rideHeight));
        timer.push_back(w.world.s32(0, modeTimer));
        y.push_back(w.world.s32(0, positionY));
        headings.push_back(w.world.s16(0, heading));
    }
    EXPECT_EQ(w.log, (std::vector<ModeStep>{{2, 0}, {2, 0}, {2, 0}, {2, 1}, {1, 0}}));
    EXPECT_EQ(snap[1], 0x20000);
    EXPECT_EQ(snap[2], 0);
    EXPECT_EQ(timer[4], 0x40000);
    EXPECT_EQ(w.world.s16(0, trickKind), 0) << "no trick without the full charge";
    EXPECT_EQ(w.world.u32(0, stateFlags) & flag::badLanding, 0u);
    EXPECT_GE(y[4] - y[3], 0x60000 + 0x40000 - 2 * 0x4000) << "lifted by 6.0 and the impulse";
    EXPECT_NE(headings[0], 2048) << "riding steers";
    EXPECT_EQ(headings[4], headings[0]) << "the crouch and the charge do not steer";
}

TEST(RacerJump, TheCrouchLastsThreeFramesAndOnlyAHumanLosesTheChargeInIt) {
    for (const bool computer : {false, true}) {
        SCOPED_TRACE(computer);
        std::optional<ModeWorld> one;
        ModeWorld& w = one.emplace();
        auto& r = w.world;
        r.set8(0, cpuControlled, computer ? 1 : 0);
        r.set16(0, mode, 2);
        r.set16(0, chargeHoldFrames, 40);
        r.set16(0, trickKind, 3);
        std::vector<ModeStep> steps;
        for (int f = 0; f < 3; ++f) {
            w.run(game::fn::dispatchRacePlayerAirborneMode);
            steps.push_back({r.s16(0, mode), r.s16(0, subMode)});
        }
        EXPECT_EQ(steps, (std::vector<ModeStep>{{2, 0}, {2, 0}, {2, 1}}));
        EXPECT_EQ(r.s32(0, modeTimer), 0x40000);
        EXPECT_EQ(r.s16(0, chargeHoldFrames), 0);
        EXPECT_EQ(r.s16(0, trickKind), 0);
        EXPECT_EQ(r.s16(0, motionNumber), 5);
        EXPECT_EQ(r.u32(0, stateFlags) & flag::jumpCharging, computer ? flag::jumpCharging : 0u) << "A is not held";
    }
}

struct BoostCase {
    std::string name;
    int16_t held;
    bool demo;
    bool charging;
    int16_t heldAfter;
    bool boost;
};

TEST(RacerJump, TheReleaseBoostFromSixtyChargingFramesNoneInDemoRaces) {
    const std::vector<BoostCase> cases = {
        {"59 frames", 58, false, false, 59, false},
        {"60 frames", 59, false, false, 60, true},
        {"the count stops at 90", 90, false, false, 90, true},
        {"demo races do not count", 59, true, false, 59, false},
        {"still charging", 70, false, true, 71, false},
    };
    std::optional<ModeWorld> one;
    for (const BoostCase& c : cases) {
        SCOPED_TRACE(c.name);
        one.reset();
        ModeWorld& w = one.emplace();
        auto& r = w.world;
        atRelease(w, 0x46000);
        r.memory().set_u8(game::raceSession + game::race_session::titleDemoFlag, c.demo ? 1 : 0);
        r.set32(0, heldButtons, c.charging ? a : 0);
        r.set16(0, chargeHoldFrames, c.held);
        r.set32(0, targetMaxSpeed, 0x80000);
        w.run(game::fn::dispatchRacePlayerAirborneMode);
        EXPECT_EQ(r.s16(0, chargeHoldFrames), c.heldAfter);
        EXPECT_EQ(r.s32(0, targetMaxSpeed), c.boost ? 0xD0000 : 0x80000);
        EXPECT_EQ(r.s32(0, maxSpeed), c.boost ? 0xD0000 : 0x80000);
        const std::vector<int16_t> sounds = w.sounds();
        EXPECT_EQ(std::count(sounds.begin(), sounds.end(), kVoice0), c.boost ? 1 : 0);
        EXPECT_EQ(r.s16(0, mode), c.charging ? 2 : 1);
    }
}

TEST(RacerJump, AReleaseInTheStartWindowGetsTheStartBoost) {
    int32_t forward[2];
    for (const uint8_t window : {uint8_t{0}, uint8_t{3}}) {
        std::optional<ModeWorld> one;
        ModeWorld& w = one.emplace();
        atRelease(w, 0x40000);
        w.world.set8(0, countdown519, window);
        w.world.set32(0, maxSpeed, 0x400000);
        w.run(game::fn::dispatchRacePlayerAirborneMode);
        forward[window != 0] = w.world.s32(0, localForwardSpeed);
    }
    EXPECT_EQ(forward[1] - forward[0], -0x100000) << "16.0 more along the travel direction";
}

TEST(RacerJump, TheTakeoffPushGoesAlongTheTravelDirection) {
    // From rest, heading 2048, level ground: the push of 3.0 goes into the
    // local forward speed (its direction's speed is below 3.0), then the
    // friction of that side: forward (push -0x30000, oz < 0) the back friction
    // slot 7 (0x400); tail first (push +0x30000, oz >= 0) the front friction
    // slot 8 (0x480), under the half limit 0x40000.
    struct Case {
        bool backward;
        int32_t forward;
    };
    const Case cases[] = {
        {false, -0x30000 + 0x400},
        {true, 0x30000 - 0x480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backward);
        std::optional<ModeWorld> one;
        ModeWorld& w = one.emplace();
        atRelease(w, 0x40000);
        w.world.set32(0, stateFlags, flag::jumpCharging | (c.backward ? flag::ridingBackward : 0u));
        w.run(game::fn::dispatchRacePlayerAirborneMode);
        EXPECT_EQ(w.world.s32(0, localForwardSpeed), c.forward);
        EXPECT_EQ(w.world.u32(0, stateFlags) & flag::ridingBackward, c.backward ? flag::ridingBackward : 0u);
    }
}

TEST(RacerJump, TheTakeoffLiftsBySixAndAddsTheImpulseToTheVerticalSpeed) {
    ModeWorld w;
    auto& r = w.world;
    atRelease(w, 0x44000);
    r.set32(0, velocityY, 0x10000);
    r.set32(0, positionY, 0x20000);
    r.set16(0, grabTrickId, 5);
    w.run(game::fn::dispatchRacePlayerAirborneMode);
    const int32_t vy = 0x10000 - 0x4000 + 0x44000;  // gravity of the frame, then the impulse
    EXPECT_EQ(r.s32(0, velocityY), vy);
    EXPECT_EQ(r.s32(0, slopeVerticalSpeed), vy);
    EXPECT_EQ(r.s32(0, positionY), 0x20000 + 0x60000 + vy);
    EXPECT_EQ(r.s16(0, mode), 1);
    EXPECT_EQ(r.s16(0, subMode), 0);
    EXPECT_EQ(r.s16(0, modePhase), 0);
    EXPECT_EQ(r.s16(0, grabTrickId), 0);
    EXPECT_EQ(r.s16(0, motionNumber), 4);
    EXPECT_EQ(r.u32(0, stateFlags), flag::skipLanding | flag::inFlight);
}

// The takeoff table as the game's description gives it: code 1..34 to mode,
// trickKind and voice kind.
struct Row {
    int16_t mode, kind, voice;
};
constexpr Row kRows[34] = {
    {13, 1, 0},  {15, 2, 0},  {16, 3, 0},  {17, 4, 0},  {18, 5, 1},  {19, 6, 1},  {20, 7, 1},  {21, 8, 1},  {31, 11, 1},
    {32, 11, 1}, {33, 12, 1}, {34, 13, 1}, {35, 10, 1}, {36, 12, 1}, {37, 11, 1}, {38, 13, 1}, {39, 14, 1}, {41, 9, 1},
    {42, 10, 1}, {43, 12, 1}, {44, 9, 1},  {45, 10, 1}, {46, 14, 1}, {47, 9, 1},  {48, 11, 1}, {49, 13, 1}, {50, 9, 1},
    {51, 10, 1}, {52, 12, 1}, {53, 10, 1}, {54, 12, 1}, {55, 9, 1},  {56, 10, 1}, {57, 13, 1},
};

TEST(RacerJump, EveryTrickCodeTakesOffByItsRowAndGhostsTakeOffSilently) {
    std::optional<ModeWorld> one;
    for (int code = 0; code <= 40; ++code) {
        for (const bool ghost : {false, true}) {
            SCOPED_TRACE(testing::Message() << "code " << code << (ghost ? " ghost" : ""));
            one.reset();
            ModeWorld& w = one.emplace();
            auto& r = w.world;
            atRelease(w, 0x40000);
            // A computer racer's code is its random draw under its mask; the
            // full charge comes with its jump request.
            r.set8(0, cpuControlled, 1);
            r.set8(0, cpuFullCharge, 1);
            r.set8(0, cpuTrickMask, 0xFF);
            r.set8(0, isGhost, ghost ? 1 : 0);
            fixRandom(w, static_cast<uint8_t>(code));
            w.run(game::fn::dispatchRacePlayerAirborneMode);
            const bool trick = code >= 1 && code <= 34;
            const Row row = trick ? kRows[code - 1] : Row{1, 0, -1};
            EXPECT_EQ(r.s16(0, mode), row.mode);
            EXPECT_EQ(r.s16(0, trickKind), row.kind);
            EXPECT_EQ(r.s32(0, modeTimer), code > 8 ? 0x50000 : 0x46000) << "the impulse";
            EXPECT_EQ((r.u32(0, stateFlags) & flag::badLanding) != 0, trick);
            std::vector<int16_t> expected;
            if (trick && !ghost) {
                expected = {kTrickSound, static_cast<int16_t>(1000 + 10 * row.voice)};
            }
            EXPECT_EQ(w.sounds(), expected);
        }
    }
}

TEST(RacerJump, ATrickCodeWithoutTheFullChargeGivesAPlainJump) {
    for (const int32_t charge : {0x44000, 0x46000}) {
        SCOPED_TRACE(charge);
        std::optional<ModeWorld> one;
        ModeWorld& w = one.emplace();
        atRelease(w, charge);
        w.world.set8(0, cpuControlled, 1);
        w.world.set8(0, cpuTrickMask, 0xFF);
        fixRandom(w, 12);
        w.run(game::fn::dispatchRacePlayerAirborneMode);
        EXPECT_EQ(w.world.s16(0, mode), charge == 0x46000 ? 34 : 1);
        EXPECT_EQ(w.world.s32(0, modeTimer), charge == 0x46000 ? 0x50000 : charge);
    }
}

struct FlightCase {
    std::string name;
    int16_t mode;
    int16_t motionBefore;
};

TEST(RacerJump, TheFlightAndTheFreeFallAreTwinsWithTheirDifferences) {
    const std::vector<FlightCase> cases = {
        {"flight", 1, 1},
        {"flight keeps a current flight motion", 1, 4},
        {"free fall keeps the riding motion", 22, 1},
    };
    std::optional<ModeWorld> one;
    for (const FlightCase& c : cases) {
        SCOPED_TRACE(c.name);
        one.reset();
        ModeWorld& w = one.emplace();
        auto& r = w.world;
        const auto run = [&] {
            w.run(c.mode == 1 ? game::fn::updateRacePlayerMode01JumpStart : game::fn::updateRacePlayerMode22Airborne);
        };
        r.set16(0, mode, c.mode);
        game::setRaceMotionAnimation(r.rdram(), r.racer(0), c.motionBefore);
        r.set16(0, motionKeyframesLeft, 77);
        r.set32(0, rideHeight, 0x40000);
        r.set16(0, trickKind, 9);
        r.set32(0, modeWord80, 5);
        r.set16(0, trickSubstate, 3);
        r.set16(0, grabStartFrames, 4);
        r.set32(0, positionY, 0x400000);
        r.set32(0, velocityX, 0x100000);  // beyond maxSpeed
        r.set32(0, velocityY, 0x20000);
        r.set32(0, localForwardSpeed, -0x40000);
        r.set16(0, turnAccumulator, 300);
        r.set8(0, stickX, 50);
        run();
        const bool flight = c.mode == 1;
        EXPECT_EQ(r.s16(0, subMode), 1);
        EXPECT_EQ(r.s32(0, rideHeight), 0);
        EXPECT_EQ(r.s16(0, trickKind), 0);
        EXPECT_EQ(r.s16(0, trickSubstate), 0) << "the grab machine is reset";
        EXPECT_EQ(r.s16(0, grabStartFrames), 1) << "reset, then the machine's first Start frame";
        EXPECT_EQ(r.s32(0, modeWord80), flight ? 5 : 0);
        EXPECT_EQ(r.u32(0, stateFlags), flight ? flag::inFlight : flag::inFlight | flag::skipLanding);
        EXPECT_EQ(r.s16(0, motionNumber), flight ? 4 : c.motionBefore);
        if (c.motionBefore == 4 || !flight) {
            EXPECT_NE(r.s16(0, motionKeyframesLeft), 0) << "not restarted";
        }
        EXPECT_EQ(r.s16(0, turnAccumulator) != 300, flight) << "only the flight leans";
        EXPECT_EQ(r.s16(0, heading), 2048 - 24) << "the air steering against the stick";
        EXPECT_EQ(r.s32(0, velocityY), 0x20000 - 0x6000) << "the air gravity";
        EXPECT_EQ(r.s32(0, slopeVerticalSpeed), 0x20000 - 0x6000);
        EXPECT_EQ(r.s32(0, velocityX), 0x80000) << "the horizontal speed held to maxSpeed";
        EXPECT_EQ(r.s32(0, positionY), 0x400000 + 0x20000 - 0x6000);

        // While a trick substate runs there is no steering.
        r.set16(0, trickSubstate, 1);
        r.set8(0, stickX, -50);
        run();
        EXPECT_EQ(r.s16(0, heading), 2048 - 24);
    }
}

// The harness's course: one surface of heading 2048 whose origin is at stored
// (-4000, 0, -8000), world x -4000 << 17 (-8000.0). The target ahead of (x, z) on it, lane 0: the projection is
// p = -(z - o.z), 192.0 further p' = p - 192.0, P = (o.x, o.z - p') = (o.x,
// z + 192.0), carried to the same surface: the target is (o.x, z + 192.0).
// From x 0 it lies 8000.0 toward -x (angle about -3072, 192 / 8000 off the
// axis: some 16 units); from x -16000.0 as far toward +x (about -1024).
TEST(RacerJump, AComputerRacerInTheAirTurns24TowardTheSideItsTargetLiesOn) {
    struct Case {
        int32_t x;
        int16_t heading, after;
    };
    const Case cases[] = {
        // (-3072 - 0) into -2047..2048 is about +1024: held to +24.
        {0, 0, 24},
        // (-3072 - 2048) & 0xFFF = 3072, less 4096: about -1024, held to -24.
        {0, 2048, 2048 - 24},
        // (-1024 - 0): about -1024, -24.
        {-16000 * 0x10000, 0, -24},
        // (-1024 - 2048) & 0xFFF = 1024: +24.
        {-16000 * 0x10000, 2048, 2048 + 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " heading " << c.heading);
        ModeWorld w;
        auto& r = w.world;
        r.set8(0, cpuControlled, 1);
        r.set16(0, mode, 22);
        r.set16(0, subMode, 1);
        r.set32(0, positionX, c.x);
        r.set32(0, positionY, 0x400000);
        r.set16(0, heading, c.heading);
        w.run(game::fn::updateRacePlayerMode22Airborne);
        EXPECT_EQ(r.s16(0, heading), c.after);
    }
}

TEST(RacerJump, AComputerRacerSteersInTheAirTowardItsTargetByAtMost24) {
    ModeWorld w;
    auto& r = w.world;
    r.set8(0, cpuControlled, 1);
    r.set16(0, mode, 22);
    r.set16(0, subMode, 1);
    r.set32(0, positionY, 0x400000);
    r.set16(0, heading, 0);  // facing -z, the course ahead lies elsewhere
    int16_t previous = 0;
    for (int f = 0; f < 4; ++f) {
        w.run(game::fn::updateRacePlayerMode22Airborne);
        const int32_t step = ((r.s16(0, heading) - previous) & 0xFFF);
        EXPECT_TRUE(step <= 24 || step >= 4096 - 24) << step;
        previous = r.s16(0, heading);
    }
}

}  // namespace racer_modes_test::jump_test
