// The racer update driver: the speed limit as one table of cases, the surface
// push by type and flight, and whole frames on the race harness through the
// mode table: a recording handler sees the record as the driver leaves it
// before the call, the one-frame state after it, the fade, the countdowns and
// the distance moved; every mode index reaches its entry and an index outside
// the table stops.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "game/frontend/ScreenFlow.h"
#include "game/kernel/Viewports.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/RacePlayer.h"
#include "game/race/racer/modes/RacerModes.h"
#include "tests/game/kernel/DrawingTestSupport.h"
#include "tests/game/race/RaceHarness.h"
#include "tests/game/race/racer/RacerFrameTestSupport.h"

namespace {

using namespace game;
using namespace game::race_player;
namespace flag = game::race_player_flag;

constexpr uint32_t kRacer = 0x80121D80;  // racer 0

class RacePlayerUpdateTest : public ::testing::Test {
protected:
    uint8_t* rdram() { return race.rdram(); }
    phc::test::GuestRdram& memory() { return race.memory; }
    // The fixture's accessors take a field offset and add racer 0's base. The signed view matters
    // for positions and speeds, which the memory helper returns unsigned.
    int32_t s32(uint32_t field) { return static_cast<int32_t>(memory().u32(kRacer + field)); }
    void setS32(uint32_t field, int32_t value) { memory().set_u32(kRacer + field, static_cast<uint32_t>(value)); }
    void setFlags(uint32_t flags) { memory().set_u32(kRacer + stateFlags, flags); }
    uint32_t flags() { return memory().u32(kRacer + stateFlags); }
    // With a single active racer a frame calls one mode handler, so the recorders below can expect
    // exactly one entry per frame.
    void oneRacer() { memory().set_u8(raceSession + race_session::activeRacerCount, 1); }

    phc::test::RaceHarness race;
};

// A speed-limit case: what the record and the globals hold, and the limit the
// steps around the hit resolver leave.
struct SpeedCase {
    // target is the finished targetMaxSpeed, with the rank bonus already in it; bonus is the
    // separate rankSpeedBonus field after the same single step, and zero unless a case says
    // otherwise.
    const char* name;
    std::function<void(phc::test::GuestRdram&)> setUp;
    int32_t target;
    int32_t bonus = 0;
};

TEST(RacePlayerUpdate, SpeedLimitFollowsPenaltiesBoostsPaceAndTheFinalStretch) {
    const auto cell = [](uint32_t field) { return kRacer + field; };
    // A computer racer starts from 0x86000 in these cases, which is the base 0x80000 plus 0x6000,
    // before its pace is applied.
    const auto cpu = [cell](phc::test::GuestRdram& m, int8_t pace) {
        m.set_u8(cell(cpuControlled), 1);
        m.set_u8(cell(cpuPaceMode), static_cast<uint8_t>(pace));
    };
    // The table pins the order of the steps as well as their sizes. Each step works on the result
    // of the one before, so the mixed cases give other numbers if two steps are swapped.
    const std::vector<SpeedCase> cases = {
        {"base", [](auto&) {}, 0x80000},
        {"two penalties give 9/16", [cell](auto& m) { m.set_u16(cell(speedPenaltyCount), 2); }, 0x48000},
        {"a negative penalty count is none", [cell](auto& m) { m.set_u16(cell(speedPenaltyCount), 0xFFFF); }, 0x80000},
        {"slow surface caps", [cell](auto& m) { m.set_u8(cell(surfaceType), 1); }, 0x50000},
        // 0x80000 - 0x20000 = 0x60000, - 0x18000 = 0x48000, under the cap; a cap
        // taken first would give 0x50000 - 0x14000 - 0xF000 = 0x2D000.
        {"the slow surface caps after two penalties",
         [cell](auto& m) {
             m.set_u8(cell(surfaceType), 1);
             m.set_u16(cell(speedPenaltyCount), 2);
         },
         0x48000},
        {"slow surface with a hit does not",
         [cell](auto& m) {
             m.set_u8(cell(surfaceType), 1);
             // A pending hit lifts the slow-surface cap, so the limit stays at the base 0x80000
             // instead of dropping to 0x50000.
             m.set_u16(cell(pendingHitBits), 0x0200);
         },
         0x80000},
        {"fan in front-end mode 1, race type 0",
         [cell](auto& m) {
             m.set_u16(cell(speedFanTimer), 5);
             // The race type is left at 0, and with mode 1 that gives the larger fan boost of
             // 0x40000.
             m.set_u8(frontEndSession + front_end_session::gameMode, 1);
         },
         0xC0000},
        {"fan otherwise",
         [cell](auto& m) {
             m.set_u16(cell(speedFanTimer), 5);
             m.set_u8(frontEndSession + front_end_session::gameMode, 1);
             // Race type 2 gives the smaller boost of 0x30000 although the front-end mode is still
             // 1.
             m.set_u8(raceSession + race_session::raceType, 2);
         },
         0xB0000},
        {"computer pace 1", [cpu](auto& m) { cpu(m, 1); }, 0x86000 + 0x70000},
        {"computer pace 2 divides by 3", [cpu](auto& m) { cpu(m, 2); }, 0x86000 / 3},
        {"pace 2 divides after the fan",
         [cpu, cell](auto& m) {
             cpu(m, 2);
             // The boost goes in before the division: (0x86000 + 0x30000) / 3 is 248490, with the
             // remainder dropped. Dividing first would give 182954 + 196608 = 379562.
             m.set_u16(cell(speedFanTimer), 1);
         },
         (0x86000 + 0x30000) / 3},
        {"pace 3 in last place keeps the limit",
         [cpu, cell](auto& m) {
             cpu(m, 3);
             // Ranks count from 0, so 3 is the last of four places.
             m.set_u8(cell(rank), 3);
         },
         0x86000},
        {"pace 3 ahead loses a sixteenth",
         [cpu, cell](auto& m) {
             cpu(m, 3);
             // The shift takes 0x8600 from 0x86000 and leaves 0x7DA00.
             m.set_u8(cell(rank), 0);
         },
         0x86000 - (0x86000 >> 4)},
        {"final stretch drops everything",
         [cpu, cell](auto& m) {
             cpu(m, 1);
             // The penalties are there to be dropped: the stretch puts the limit back to the plain
             // base, without penalties, the computer's 0x6000 or the pace bonus.
             m.set_u16(cell(speedPenaltyCount), 3);
             m.set_u16(raceSession + race_session::lapTotal, 3);
             // Laps count from 0, so 2 of 3 is the last lap.
             m.set_u8(cell(lapCount), 2);
             // The finish is at section 100 on this course. Section 81 is 19 before it and lies in
             // the stretch, while 80, in the next case, is 20 before it and does not.
             m.set_u16(cell(surfaceHint), 81);
         },
         0x80000},
        {"twenty sections before the finish is not the stretch",
         [cpu, cell](auto& m) {
             cpu(m, 1);
             m.set_u16(raceSession + race_session::lapTotal, 3);
             m.set_u8(cell(lapCount), 2);
             m.set_u16(cell(surfaceHint), 80);
         },
         0x86000 + 0x70000},
        {"the finish section itself is not the stretch",
         [cpu, cell](auto& m) {
             cpu(m, 1);
             m.set_u16(raceSession + race_session::lapTotal, 1);
             // On the finish section the distance left is 0, which does not count as the stretch,
             // so the pace bonus still applies. The lap count stays 0, already the last lap of
             // one.
             m.set_u16(cell(surfaceHint), 100);
         },
         0x86000 + 0x70000},
        {"rank bonus rises by at most 32", [cell](auto& m) { m.set_u8(cell(rank), 3); }, 0x80000 + 32, 32},
        {"rank bonus falls by at most 48", [cell](auto& m) { m.set_u8(cell(rank), 0); }, 0x80000 - 48, -48},
        {"a computer racer at pace 0 takes the rank bonus",
         [cpu, cell](auto& m) {
             cpu(m, 0);
             // Rank 2 moves the bonus up by the same 32 that rank 3 gives a human racer, since one
             // call moves it by no more than that.
             m.set_u8(cell(rank), 2);
         },
         0x86000 + 32, 32},
    };
    for (const SpeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        phc::test::RaceHarness fresh;
        fresh.memory.set_u32(kRacer + baseMaxSpeed, 0x80000);
        // The rank is written before setUp, so a case that is about rank can replace it.
        fresh.memory.set_u8(kRacer + rank, 1);  // target bonus 0
        c.setUp(fresh.memory);
        // The two halves must run in this order: the first builds the target limit and the second
        // finishes it with the rank bonus. In a whole frame the pending hits are resolved between
        // them.
        buildRacePlayerTargetMaxSpeed(fresh.rdram(), kRacer);
        finishRacePlayerMaxSpeed(fresh.rdram(), kRacer);
        EXPECT_EQ(static_cast<int32_t>(fresh.memory.u32(kRacer + targetMaxSpeed)), c.target);
        EXPECT_EQ(static_cast<int32_t>(fresh.memory.u32(kRacer + rankSpeedBonus)), c.bonus);
    }
}

TEST_F(RacePlayerUpdateTest, VerticalSpeedKeepsUnderTheSlopeBoundAndWithin64) {
    struct Case {
        const char* what;
        // dy is the rise this frame, slope the bound left for it, and vy the speed expected from
        // the two.
        int32_t dy, slope, vy;
    };
    // The rise is first cut to the slope bound and then held within 64.0. In the last case a bound
    // of -72.0 takes a rise of 0 down to -72.0, and the second limit brings it back to -64.0.
    const Case cases[] = {
        {"a climb held to the slope bound", 0x30000, 0x10000, 0x10000},
        {"a climb under the bound keeps its rise", 0x30000, 0x7FFFFFFF, 0x30000},
        {"a fall held to -64.0", -0x500000, 0x7FFFFFFF, -0x400000},
        {"a bound below -64.0 held there too", 0, -0x480000, -0x400000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setS32(previousPositionY, 0x1000000);
        setS32(positionY, 0x1000000 + c.dy);
        setS32(slopeVerticalSpeed, c.slope);
        deriveRacePlayerVelocity(rdram(), kRacer);
        EXPECT_EQ(s32(velocityY), c.vy);
        // The bound is used up by the derivation. It goes back to the largest positive value,
        // which limits nothing, so it holds for one frame unless it is set again.
        EXPECT_EQ(s32(slopeVerticalSpeed), 0x7FFFFFFF);
    }
}

TEST_F(RacePlayerUpdateTest, LimitInUseMovesAtMost3584AFrame) {
    setS32(baseMaxSpeed, 0x50000);
    setS32(maxSpeed, 0x50000);
    // Rank 1 aims at a rank bonus of 0, so the fan is the only thing that moves the limit.
    memory().set_u8(kRacer + rank, 1);
    memory().set_u16(kRacer + speedFanTimer, 1);
    int frames = 0;
    // The frame count also bounds the loop, so a limit that never arrives fails the check below
    // instead of hanging.
    while (s32(maxSpeed) != 0x80000 && frames < 100) {
        const int32_t before = s32(maxSpeed);
        buildRacePlayerTargetMaxSpeed(rdram(), kRacer);
        finishRacePlayerMaxSpeed(rdram(), kRacer);
        EXPECT_LE(s32(maxSpeed) - before, 3584);
        ++frames;
    }
    // 0x30000 is 196608. After 54 steps of 3584 the limit has risen by 193536, and the 55th step
    // adds the remaining 3072 without overshooting.
    EXPECT_EQ(frames, 55);  // a 0x30000 fan boost
    memory().set_u16(kRacer + speedFanTimer, 0);
    buildRacePlayerTargetMaxSpeed(rdram(), kRacer);
    finishRacePlayerMaxSpeed(rdram(), kRacer);
    // The way down has the same step: when the fan ends, the limit does not fall back at once.
    EXPECT_EQ(s32(maxSpeed), 0x80000 - 3584);
}

TEST_F(RacePlayerUpdateTest, PushSurfacesMoveAnEighthAlongTheirTurnedDirection) {
    struct Case {
        uint8_t type;
        uint32_t flags;
        bool pushed;
        int32_t dx, dz;  // from spawn heading 0
    };
    // Types 17 to 24 push, each turned 512 units of a 4096-unit circle further than the one
    // before. Type 17 moves along -z, 19, a quarter turn on, along +x, and 21 along +z. The row
    // with 0x91 shows that the high bit of the type is not masked away.
    const Case cases[] = {
        {16, 0, false, 0, 0}, {17, 0, true, 0, -0x2000}, {19, 0, true, 0x2000, 0}, {21, 0, true, 0, 0x2000},
        {24, 0, true, 0, 0},  {25, 0, false, 0, 0},      {0x91, 0, false, 0, 0},   {17, flag::inFlight, false, 0, 0},
    };
    // The push needs guest memory to work in, at an address away from the racer records.
    constexpr uint32_t kScratch = 0x80200000;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        memory().set_u8(kRacer + surfaceType, c.type);
        setFlags(c.flags);
        EXPECT_EQ(isRacePlayerPushedBySurface(rdram(), kRacer), c.pushed);
        // Type 24 points along a diagonal, so its row checks only that it pushes and gives no move
        // to compare.
        if (!c.pushed || c.type == 24) {
            continue;
        }
        setS32(positionX, 0x100000);
        setS32(positionY, 0x50000);
        setS32(positionZ, -0x100000);
        pushRacePlayerAlongSurface(rdram(), kRacer, 0, kScratch);
        EXPECT_EQ(s32(positionX), 0x100000 + c.dx);
        EXPECT_EQ(s32(positionY), 0x50000);
        EXPECT_EQ(s32(positionZ), -0x100000 + c.dz);
    }
}

TEST_F(RacePlayerUpdateTest, AFramePushesAlongTheTurnedSectionBeforeTheHandler) {
    oneRacer();
    // The handler records where the racer stands when it is called.
    std::vector<std::array<int32_t, 3>> seen;
    // The callback is registered under a guest address, which can stand in the mode table like a
    // real handler. It captures by reference, so seen must outlive the frames that call it.
    const uint32_t recorder = drawing_test::defineGameFunction("recordPushed", [&](uint8_t* ram, relux_context* ctx) {
        const uint32_t racer = drawing_test::argument(ctx, 0);
        seen.push_back({phc::guest::load(ram, racer + positionX), phc::guest::load(ram, racer + positionY),
                        phc::guest::load(ram, racer + positionZ)});
    });
    // The racer stays in mode 0, so replacing the first entry is enough.
    memory().set_u32(racePlayerModeTable, recorder);
    // Section heading 1024: the spawn heading is -1024, sin -4096 and cos 0.
    // The move is (0, 0, -0x2000) times the Y rotation's third row (s, 0, c):
    // type 17 at angle -1024: (-0x2000 * -4096 / 4096, 0, 0) = (+0x2000, 0, 0);
    // type 21 at angle -1024 - 4 * 512 = -3072 (sin 4096): (-0x2000, 0, 0).
    struct Case {
        int8_t type;
        uint32_t flags;
        int32_t dx;
    };
    const Case cases[] = {
        {17, 0, 0x2000},
        {21, 0, -0x2000},
        {17, flag::inFlight, 0},
        {21, flag::inFlight, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.type) << " flags " << c.flags);
        // The type and the heading are put into the course itself, so the frame has to find them
        // through its own surface search before it can push.
        race.set_course_ground(c.type, 1024);
        seen.clear();
        setFlags(c.flags);
        setS32(positionX, 0x100000);
        setS32(positionY, 0x50000);
        setS32(positionZ, -0x300000);
        race.frame();
        // The size is asserted before seen[0] is read; it also proves that the handler ran once.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(memory().u8(kRacer + surfaceType), static_cast<uint8_t>(c.type));
        // In flight the racer stands where it was placed, although the surface type is still read
        // from the ground below.
        EXPECT_EQ(seen[0], (std::array<int32_t, 3>{0x100000 + c.dx, 0x50000, -0x300000}));
    }
}

TEST_F(RacePlayerUpdateTest, AFrameCapsTheSlowSurfaceBeforeItResolvesTheHits) {
    oneRacer();
    // The limit as the handler finds it: base 0x80000, rank 1 (bonus target 0),
    // a hit bit that offers no cue (0x4000). The resolver clears the bits, so
    // the cap must have looked before it: no cap, 0x80000; without the bit the
    // cap gives min(0x80000, 0x50000).
    std::vector<int32_t> seen;
    const uint32_t recorder = drawing_test::defineGameFunction("recordLimit", [&](uint8_t* ram, relux_context* ctx) {
        seen.push_back(phc::guest::load(ram, drawing_test::argument(ctx, 0) + targetMaxSpeed));
    });
    memory().set_u32(racePlayerModeTable, recorder);
    race.set_course_ground(1, 1024);
    // The run with a hit comes first and the run without it second, in the order of the two limits
    // expected below.
    for (const uint16_t bits : {uint16_t{0x4000}, uint16_t{0}}) {
        // The inputs are written again for each frame, because the frame before may have changed
        // them.
        setS32(baseMaxSpeed, 0x80000);
        memory().set_u8(kRacer + rank, 1);
        memory().set_u16(kRacer + pendingHitBits, bits);
        race.frame();
        // The bits are gone after the frame, so a cap applied after the resolver could not tell
        // the two runs apart.
        EXPECT_EQ(memory().u16(kRacer + pendingHitBits), 0);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{0x80000, 0x50000}));
}

TEST_F(RacePlayerUpdateTest, AFrameThroughARecordingHandler) {
    oneRacer();
    // A copy of the record at the moment of the call. The values have to be captured inside the
    // handler, since the driver changes several of them again afterwards.
    struct Seen {
        uint32_t racer, flags;
        int32_t vx, vy, previousX, slope;
        uint8_t surface, previousSurface;
        int32_t shield;
    };
    std::vector<Seen> seen;
    const uint32_t recorder = drawing_test::defineGameFunction("recordRacer", [&](uint8_t* ram, relux_context* ctx) {
        const uint32_t racer = drawing_test::argument(ctx, 0);
        seen.push_back({racer, phc::guest::load(ram, racer + stateFlags), phc::guest::load(ram, racer + velocityX),
                        phc::guest::load(ram, racer + velocityY), phc::guest::load(ram, racer + previousPositionX),
                        phc::guest::load(ram, racer + slopeVerticalSpeed), phc::guest::load(ram, racer + surfaceType),
                        phc::guest::load(ram, racer + previousSurfaceType),
                        phc::guest::load(ram, racer + shieldActive)});
        // The handler moves the racer and sets this frame's one-frame state.
        phc::guest::store(ram, racer + positionX, phc::guest::load_as<uint32_t>(ram, racer + positionX) + 0x30000);
        // Together with the x step of 0x30000 this makes a horizontal move of exactly 0x50000,
        // which needs no rounding.
        phc::guest::store(ram, racer + positionZ, phc::guest::load_as<uint32_t>(ram, racer + positionZ) + 0x40000);
        phc::guest::store(ram, racer + stateFlags,
                          phc::guest::load(ram, racer + stateFlags) | flag::inTriggerVolume | flag::keepTrickRotation);
        // These bytes are raised for this frame alone; the driver has to clear them after the
        // handler returns, and later reads expect zero.
        phc::guest::store(ram, racer + hitLandedFlag, 1);
        phc::guest::store(ram, racer + landingCheer, 1);
        phc::guest::store(ram, racer + itemUseFrameByte, 1);
    });
    // The table holds four-byte addresses indexed by mode, so mode 5 is at +20.
    memory().set_u32(racePlayerModeTable + 4 * 5, recorder);
    memory().set_u16(kRacer + mode, 5);
    memory().set_u8(kRacer + surfaceType, 9);
    // The velocity the handler sees comes from the frame before: 0x10000 - 0x8000 = 0x8000 along
    // x. The rise of 80.0 set below is cut to 64.0.
    setS32(positionX, 0x10000);
    setS32(previousPositionX, 0x8000);
    setS32(positionY, 0x500000);
    setS32(previousPositionY, 0);
    setS32(slopeVerticalSpeed, 0x7FFFFFFF);
    setS32(shieldActive, 1);
    // badLanding must be gone before the handler runs. inTriggerVolume must still be there when
    // the surface type is chosen, because it overrides the type found on the ground.
    setFlags(flag::badLanding | flag::inTriggerVolume);
    memory().set_u16(kRacer + trickRotationX, 100);

    race.frame();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].racer, kRacer);
    EXPECT_EQ(seen[0].flags & flag::badLanding, 0u);
    EXPECT_EQ(seen[0].surface, 11) << "a trigger volume reads as type 11";
    // The type placed in the record before the frame moves to previousSurfaceType before the new
    // one is written.
    EXPECT_EQ(seen[0].previousSurface, 9);
    EXPECT_EQ(seen[0].shield, 0);
    EXPECT_EQ(seen[0].vx, 0x8000);
    EXPECT_EQ(seen[0].vy, 0x400000) << "vertical speed held to 64.0";
    // The previous position is moved up to the current one before the call, so what the handler
    // adds becomes the next velocity.
    EXPECT_EQ(seen[0].previousX, 0x10000);
    EXPECT_EQ(seen[0].slope, 0x7FFFFFFF);

    // Both flags were raised by the handler and cleared after it, so neither reaches the next
    // frame unless it is raised again.
    EXPECT_EQ(flags() & (flag::inTriggerVolume | flag::keepTrickRotation), 0u);
    EXPECT_EQ(memory().u8(kRacer + hitLandedFlag), 0);
    EXPECT_EQ(memory().u8(kRacer + landingCheer), 0);
    EXPECT_EQ(memory().u8(kRacer + itemUseFrameByte), 0);
    EXPECT_EQ(memory().u16(kRacer + trickRotationX), 100) << "kept for one frame by keepTrickRotation";
    // The speed is measured from what the handler moved, not from velocityX, which was 0x8000 in
    // this frame.
    EXPECT_EQ(s32(horizontalSpeed), 0x50000);  // a 3-4-5 move
    EXPECT_EQ(s32(lowerPositionY), 0x500000 - 0x60000);
    EXPECT_EQ(s32(lastVelocityX), 0x8000);

    // Next frame without keepTrickRotation from the handler: the angles go.
    memory().set_u32(racePlayerModeTable + 4 * 5, game::addr::updateRacePlayerMode00Grounded);
    race.frame();
    EXPECT_EQ(memory().u16(kRacer + trickRotationX), 0);
}

TEST_F(RacePlayerUpdateTest, OverlayFadesIn16FramesAndCountdownsStopAtZero) {
    oneRacer();
    // Racer 0 dims viewport 0.
    const uint32_t overlay = viewportRecord(0) + viewport::dimAlpha;
    setFlags(flag::viewportOverlay);
    // The timers start at different small values, so they reach zero in different frames and must
    // then stay there while the others run on.
    memory().set_u16(kRacer + countdown, 2);
    memory().set_u16(kRacer + countdown2D4, 1);
    memory().set_u16(kRacer + invisibleTimer, 3);
    memory().set_u8(kRacer + countdown519, 2);
    // A zero exit code lets countdown519 run; the end of this test sets it to 1 to hold the
    // counter.
    memory().set_u32(screenExitCode, 0);
    for (int frame = 1; frame <= 16; ++frame) {
        race.frame();
        // The alpha gains 16 a frame. Frame 15 gives 240, and frame 16 would give 256, which is
        // held to 255.
        EXPECT_EQ(memory().u16(overlay), std::min(16 * frame, 255)) << frame;
    }
    race.frame();
    // One more frame shows that the alpha does not step past 255, and the checks below that no
    // timer wrapped to 0xFFFF.
    EXPECT_EQ(memory().u16(overlay), 255);
    EXPECT_EQ(memory().u16(kRacer + countdown), 0);
    EXPECT_EQ(memory().u16(kRacer + countdown2D4), 0);
    EXPECT_EQ(memory().u16(kRacer + invisibleTimer), 0);
    EXPECT_EQ(memory().u8(kRacer + countdown519), 0);
    setFlags(0);
    for (int frame = 1; frame <= 16; ++frame) {
        race.frame();
    }
    // Fading back takes 16 frames too: 15 steps leave 255 - 240 = 15, and the last is held at 0
    // instead of going negative.
    EXPECT_EQ(memory().u16(overlay), 0);

    // countdown519 holds while the racers are held before the start; the
    // invisibility ends at once while a clearing flag is set.
    memory().set_u8(kRacer + countdown519, 4);
    memory().set_u32(screenExitCode, 1);
    memory().set_u16(kRacer + invisibleTimer, 9);
    // With this flag up the invisibility does not count down from 9 to 8 but drops straight to 0.
    setFlags(flag::bodyHidden);
    race.frame();
    EXPECT_EQ(memory().u8(kRacer + countdown519), 4);
    EXPECT_EQ(memory().u16(kRacer + invisibleTimer), 0);
}

TEST_F(RacePlayerUpdateTest, SpeedFanSoundAndRumbleAndAWideMove) {
    oneRacer();
    // The fan timer is one frame above 220, the value used further down to show that the rumble
    // has stopped.
    memory().set_u16(kRacer + speedFanTimer, 221);
    const uint32_t still = drawing_test::defineGameFunction("standStill", [](uint8_t*, relux_context*) {});
    memory().set_u32(racePlayerModeTable, still);
    // The step from the old position does not fit in a signed word, so this frame also exercises
    // the velocity derivation at its limit.
    setS32(positionX, INT32_MIN);
    setS32(previousPositionX, 0);
    race.frame();
    EXPECT_EQ(memory().u16(kRacer + loopingSoundId), 7);
    EXPECT_EQ(memory().u16(kRacer + loopingSoundVolume), 127);
    EXPECT_EQ(memory().u16(kRacer + rumbleFrames), 2);
    // The handler did not move the racer; a 2^31 step in one frame measures
    // through the derived start of the frame.
    EXPECT_EQ(memory().u32(kRacer + horizontalSpeed), 0u);
    setS32(previousPositionX, 0);
    memory().set_u16(kRacer + speedFanTimer, 220);
    // The rumble is cleared by hand, so the zero checked below shows that this frame did not start
    // it again.
    memory().set_u16(kRacer + rumbleFrames, 0);
    const uint32_t mover = drawing_test::defineGameFunction("moveFar", [](uint8_t* ram, relux_context* ctx) {
        const uint32_t racer = drawing_test::argument(ctx, 0);
        // The addition is unsigned, so that passing the end of the range wraps instead of
        // overflowing a signed value.
        phc::guest::store(ram, racer + positionX, phc::guest::load_as<uint32_t>(ram, racer + positionX) + 0x80000000u);
    });
    memory().set_u32(racePlayerModeTable, mover);
    race.frame();
    // A speed of 2^31 is negative when read as signed, so it is compared as an unsigned word.
    EXPECT_EQ(memory().u32(kRacer + horizontalSpeed), 0x80000000u);
    EXPECT_EQ(memory().u16(kRacer + rumbleFrames), 0) << "rumble only from 221 frames up";
    // Both axes moved by 2^31: the squares sum to 2^63, past a signed sum;
    // floor(sqrt(2^63)) = floor(2^31 x 1.41421356237...) = 3,037,000,499.
    const uint32_t diagonal = drawing_test::defineGameFunction("moveFarBoth", [](uint8_t* ram, relux_context* ctx) {
        const uint32_t racer = drawing_test::argument(ctx, 0);
        phc::guest::store(ram, racer + positionX, phc::guest::load_as<uint32_t>(ram, racer + positionX) + 0x80000000u);
        phc::guest::store(ram, racer + positionZ, phc::guest::load_as<uint32_t>(ram, racer + positionZ) + 0x80000000u);
    });
    memory().set_u32(racePlayerModeTable, diagonal);
    race.frame();
    // 0xB504F333 is 3,037,000,499, the floored root worked out above. It fits an unsigned word but
    // not a signed one.
    EXPECT_EQ(memory().u32(kRacer + horizontalSpeed), 0xB504F333u);
}

TEST_F(RacePlayerUpdateTest, EveryModeIndexReachesItsEntry) {
    oneRacer();
    // The modes whose minimal bodies hand the racer back to riding at once (the
    // hit reactions, the course-object mode and the finish run their own
    // frames: tests/game/race/racer/modes/).
    const std::set<uint32_t> reactions = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 23, 24, 25, 26, 27, 28, 29, 30, 40};
    for (uint32_t m = 0; m < kRacePlayerModeCount; ++m) {
        // Riding, the jump, the flights and the tricks have their own tests (modes/).
        if (m == 0 || m == 1 || m == 2 || m == 22 || game::raceAerialTrick(static_cast<int32_t>(m)) != nullptr) {
            continue;
        }
        SCOPED_TRACE(m);
        if (reactions.count(m) != 0) {
            continue;
        }
        setFlags(0);
        memory().set_u16(kRacer + mode, static_cast<uint16_t>(m));
        // A non-zero sub-mode is planted so that its zero afterwards shows that the handover to
        // riding reset it as well.
        memory().set_u16(kRacer + subMode, 3);
        race.frame();
        EXPECT_EQ(memory().u16(kRacer + mode), 0);
        EXPECT_EQ(memory().u16(kRacer + subMode), m == 0 ? 3 : 0);
    }
    // Each index calls the address its own entry holds.
    std::vector<uint32_t> reached;
    const uint32_t recorder = drawing_test::defineGameFunction("recordMode", [&](uint8_t* ram, relux_context* ctx) {
        // The recorder notes the mode from the record it is given, so the list tells which racer
        // state reached the planted entry.
        reached.push_back(phc::guest::load_as<uint16_t>(ram, drawing_test::argument(ctx, 0) + mode));
    });
    for (uint32_t m = 0; m < kRacePlayerModeCount; ++m) {
        // The entry is saved and restored around its frame, so the recorder stands at one index at
        // a time. A driver that read the wrong entry would not reach it, and the count below would
        // fall short.
        const uint32_t saved = memory().u32(racePlayerModeTable + 4 * m);
        memory().set_u32(racePlayerModeTable + 4 * m, recorder);
        memory().set_u16(kRacer + mode, static_cast<uint16_t>(m));
        race.frame();
        memory().set_u32(racePlayerModeTable + 4 * m, saved);
    }
    // One call per index is asserted before the list is indexed.
    ASSERT_EQ(reached.size(), kRacePlayerModeCount);
    for (uint32_t m = 0; m < kRacePlayerModeCount; ++m) {
        EXPECT_EQ(reached[m], m);
    }
}

TEST_F(RacePlayerUpdateTest, FourRacersUpdateThroughTheBoundTable) {
    memory().set_u8(raceSession + race_session::activeRacerCount, 4);
    // Each of modes 3 to 6 hands its racer back to riding from a recorder.
    std::vector<std::pair<uint32_t, uint32_t>> reached;  // (racer, mode)
    const uint32_t recorder =
        drawing_test::defineGameFunction("recordRacerMode", [&](uint8_t* ram, relux_context* ctx) {
            const uint32_t racer = drawing_test::argument(ctx, 0);
            // The racer's own index and its mode are kept together, so a handler called with the
            // wrong record shows up as a mismatched pair.
            reached.emplace_back(phc::guest::load(ram, racer + racerIndex),
                                 phc::guest::load_as<uint16_t>(ram, racer + mode));
            phc::guest::store(ram, racer + mode, 0);
        });
    for (uint32_t i = 0; i < 4; ++i) {
        // Racer i gets mode 3 + i, so the four racers go through four different entries in the
        // same frame.
        memory().set_u32(racePlayerModeTable + 4 * (3 + i), recorder);
        memory().set_u16(racePlayerRecord(i) + mode, static_cast<uint16_t>(3 + i));
        memory().set_u16(racePlayerRecord(i) + countdown, 1);
    }
    race.frame();
    ASSERT_EQ(reached.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        // The pairs are compared in sequence: the racers are updated in index order, 0 to 3.
        EXPECT_EQ(reached[i], std::make_pair(i, 3 + i));
        EXPECT_EQ(memory().u16(racePlayerRecord(i) + mode), 0) << i;
        // The countdown of 1 ends for all four racers, so the driver's own steps run for each of
        // them and not just for the first.
        EXPECT_EQ(memory().u16(racePlayerRecord(i) + countdown), 0) << i;
    }
}

TEST_F(RacePlayerUpdateTest, PostUpdateReachesEveryModesEntry) {
    // The landings queue their sounds in the render scratch.
    racer_test::installRenderScratch(memory());
    // The first pass leaves the bound table alone and checks only that no mode stops the run. The
    // second plants a recorder and checks which entries are reached.
    for (uint32_t m = 0; m < kRacePlayerModeCount; ++m) {
        memory().set_u16(kRacer + mode, static_cast<uint16_t>(m));
        race.run(game::fn::updateRacePlayerPostUpdate, {kRacer});  // every bound entry answers
    }
    std::vector<uint32_t> reached;
    const uint32_t recorder =
        drawing_test::defineGameFunction("recordPostUpdate", [&](uint8_t* ram, relux_context* ctx) {
            reached.push_back(phc::guest::load_as<uint16_t>(ram, drawing_test::argument(ctx, 0) + mode));
        });
    // A sample that includes both ends: 57 is the last index, since 58 is already outside the
    // table.
    for (const uint32_t m : {0u, 3u, 30u, 57u}) {
        memory().set_u32(racePlayerPostUpdateTable + 4 * m, recorder);
        memory().set_u16(kRacer + mode, static_cast<uint16_t>(m));
        // The dispatcher is called directly, so the mode written above is still in the record when
        // it is read.
        race.run(game::fn::updateRacePlayerPostUpdate, {kRacer});
    }
    EXPECT_EQ(reached, (std::vector<uint32_t>{0, 3, 30, 57}));
}

using RacePlayerUpdateDeathTest = RacePlayerUpdateTest;

TEST_F(RacePlayerUpdateDeathTest, AModeOutsideTheTableStopsNamingTheDriver) {
    // In this style the child process runs the test again from its start instead of going on from
    // a fork, so the fixture is built anew there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 58 is the first index past the end. 0xFFFF would be -1 if the mode were read as signed, so a
    // check against the upper bound alone would let it through.
    for (const uint16_t bad : {uint16_t{58}, uint16_t{0xFFFF}}) {
        // The statement runs in a child process, so the bad mode does not remain in this one. The
        // text is matched against the child's error output, so the stop must name the driver.
        EXPECT_DEATH(
            {
                memory().set_u16(kRacer + mode, bad);
                race.run(game::fn::updateRacePlayer, {kRacer});
            },
            "updateRacePlayer");
    }
    // The post-update has a table of its own and checks the index itself, so its stop has to carry
    // its own name.
    EXPECT_DEATH(
        {
            memory().set_u16(kRacer + mode, 58);
            race.run(game::fn::updateRacePlayerPostUpdate, {kRacer});
        },
        "updateRacePlayerPostUpdate");
}

}  // namespace
