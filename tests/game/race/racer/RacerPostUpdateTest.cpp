// The racer's post-update: the landings of the flights and tricks as one table
// (contact x skipLanding x badLanding x trickSubstate x the ramp's claim, to
// mode, sub-mode, landing lock, landing score and voice), riding leaving the
// ground and reaching the ramp, the trigger-volume mode inside and outside its
// volume with the 9999 cap and the 300 points, the course-object post-update's
// two halves, and the board sparks that ghosts, bits 0x1000 and 0x40000 and a
// held race never make.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/racer/RacerPostUpdate.h"
#include "tests/game/kernel/DrawingTestSupport.h"
#include "tests/game/race/racer/modes/RacerRidingTestSupport.h"

namespace racer_modes_test::post_update_test {

constexpr int32_t kHigh = 0x400000;  // well above the flat course: no contact
// The ramp stands well away from x = 0, so a racer at the origin is on the ground without being
// claimed by it.
constexpr int32_t kRampX = 0x300000;
constexpr uint32_t kJumpCountScoreTable = 0x800DE8D0;

// The value selects both the routine to call and the mode to start from: 22 for a flight, 31 for a
// trick.
enum class Post { Flight, Trick };

// The racer at height y, its cylinder's base 6.0 below as the racer update
// leaves it: 6.0 or more above the ground the contact reports no ground.
void setHeight(racer_test::RacerWorld& world, int32_t y) {
    world.set32(0, positionY, y);
    // Both heights have to move together, because the contact works from the cylinder's base. A
    // height of 0 puts the base at -6.0 and gives contact, while kHigh leaves it at 58.0.
    world.set32(0, lowerPositionY, y - 0x60000);
}

// One row gives the racer's state before a single post-update call and what it must leave. The
// voices are listed in the order they were played.
struct LandingCase {
    std::string name;
    Post post;
    bool airborne;
    uint32_t flags;
    int16_t substate;
    bool atRamp;
    int16_t mode, subMode;
    uint8_t lock;
    bool scored;  // the landing score ran (landedTrickBits gained trickKind 1's bit)
    std::vector<int16_t> voices;
    uint32_t flagsAfter;
};

// For the tests that need one world only. The table tests are plain TESTs, since this fixture's
// world would exist beside the one they build for each case.
class RacerPostUpdate : public ::testing::Test {
protected:
    RacerPostUpdate() {
        w.setRampPoint(kRampX, 0);
        w.world.memory().set_u16(game::raceSession + game::race_session::courseObjectArrivalCounter, 100);
        w.world.memory().set_u16(kJumpCountScoreTable + 2, 50);
    }
    uint32_t racer() { return w.world.racer(0); }
    ModeWorld w;
};

TEST(RacerPostUpdateCases, FlightAndTrickLandingsByContactFlagsSubstateAndRamp) {
    const uint32_t skip = flag::skipLanding;
    const uint32_t bad = flag::badLanding;
    const uint32_t fly = flag::inFlight;
    // The rows follow the order of the decisions. In the air nothing changes. The first contact
    // only uses up the skip bit, even with a bad landing pending. After that a bad landing crashes
    // into mode 14, and a good one goes to mode 0, or to mode 7 on the ramp. A flight without a
    // grab lands unscored in sub-mode 1, yet on the ramp the same flight is scored.
    const std::vector<LandingCase> cases = {
        {"flight in the air", Post::Flight, true, fly, 0, false, 22, 1, 0, false, {}, fly},
        {"trick in the air with a bad landing", Post::Trick, true, fly | bad, 0, false, 31, 1, 0, false, {}, fly | bad},
        {"first contact after the takeoff", Post::Flight, false, fly | skip, 0, false, 22, 1, 0, false, {}, fly},
        {"first contact beats a bad landing",
         Post::Trick,
         false,
         fly | skip | bad,
         0,
         false,
         31,
         1,
         0,
         false,
         {},
         fly | bad},
        {"unfinished trick crashes", Post::Trick, false, fly | bad, 0, false, 14, 0, 0, false, {kVoice2}, bad},
        {"unfinished grab crashes", Post::Flight, false, fly | bad, 1, false, 14, 0, 0, false, {kVoice2}, bad},
        {"plain landing without a grab", Post::Flight, false, fly, 0, false, 0, 1, 2, false, {}, 0},
        {"plain landing with a grab running", Post::Flight, false, fly, 2, false, 0, 0, 2, true, {}, 0},
        {"trick landing", Post::Trick, false, fly, 0, false, 0, 0, 2, true, {}, 0},
        {"flight landing on the ramp",
         Post::Flight,
         false,
         fly,
         0,
         true,
         7,
         0,
         0,
         true,
         {},
         flag::rankBonusActive | flag::onCourseObject | flag::courseObjectBusy},
        {"trick landing on the ramp",
         Post::Trick,
         false,
         fly,
         0,
         true,
         7,
         0,
         0,
         true,
         {},
         flag::rankBonusActive | flag::onCourseObject | flag::courseObjectBusy},
    };
    std::optional<ModeWorld> one;  // one harness at a time
    for (const LandingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The old world is destroyed before the next one is built, so no state leaks from row to
        // row.
        one.reset();
        ModeWorld& fresh = one.emplace();
        fresh.setRampPoint(kRampX, 0);
        fresh.world.memory().set_u16(kJumpCountScoreTable + 2, 50);
        auto& world = fresh.world;
        world.set16(0, mode, c.post == Post::Flight ? 22 : 31);
        world.set16(0, subMode, 1);
        // The phase of 5 is a marker: it must survive while the mode is kept and be 0 as soon as
        // the mode changes.
        world.set16(0, modePhase, 5);
        world.set32(0, stateFlags, c.flags);
        world.set16(0, trickSubstate, c.substate);
        world.set16(0, trickKind, 1);
        // A nonzero result is planted so that the crash rows can show it being cleared.
        world.set8(0, trickResult, 7);
        world.set32(0, positionX, c.atRamp ? kRampX : 0);
        setHeight(world, c.airborne ? kHigh : 0);
        // Sounds queued by the set-up are dropped, so the list holds only what the post-update
        // plays.
        fresh.clearSounds();
        if (c.post == Post::Flight) {
            game::updateRacePlayerPostUpdateMode22(world.rdram(), world.racer(0), racer_test::kWorkArea);
        } else {
            game::updateRacePlayerPostUpdateAirborneTrick(world.rdram(), world.racer(0), racer_test::kWorkArea);
        }
        EXPECT_EQ(world.s16(0, mode), c.mode);
        EXPECT_EQ(world.s16(0, subMode), c.subMode);
        // The expected mode is compared with the starting mode of this row: if they are equal, the
        // phase keeps its 5.
        EXPECT_EQ(world.s16(0, modePhase), c.mode == (c.post == Post::Flight ? 22 : 31) ? 5 : 0);
        EXPECT_EQ(world.memory().u8(world.racer(0) + landingTimer57A), c.lock);
        // The trick kind is 1, so its bit is 1 << 1 = 0x2.
        EXPECT_EQ((world.memory().u16(world.racer(0) + landedTrickBits) & 0x2) != 0, c.scored);
        EXPECT_EQ(world.u32(0, stateFlags) & ~flag::airborne, c.flagsAfter) << "the contact keeps bit 0x1 itself";
        std::vector<int16_t> voices;
        // Sound ids from 1000 up are the voices. Other effects may play as well and are not part
        // of this table.
        for (int16_t s : fresh.sounds()) {
            if (s >= 1000) {
                voices.push_back(s);
            }
        }
        EXPECT_EQ(voices, c.voices);
        if (c.mode == 14) {
            EXPECT_EQ(world.memory().u8(world.racer(0) + trickResult), 0);
        }
    }
}

TEST_F(RacerPostUpdate, RidingLeavesTheGroundIntoTheFreeFallOrReachesTheRamp) {
    auto& world = w.world;
    for (const bool jumping : {false, true}) {
        SCOPED_TRACE(jumping);
        // Riding and the jump share the same expectations, so one loop body runs both routines and
        // differs only in the starting mode, 0 or 2.
        const auto post =
            jumping ? game::updateRacePlayerPostUpdateAirborneLaunch : game::updateRacePlayerPostUpdateMode00;
        world.set16(0, mode, jumping ? 2 : 0);
        world.set16(0, subMode, 1);
        world.set32(0, stateFlags, 0);
        // The pass before this one ended on the ramp, so x has to go back to 0 first.
        world.set32(0, positionX, 0);
        setHeight(world, kHigh);
        post(world.rdram(), racer(), racer_test::kWorkArea);
        EXPECT_EQ(world.s16(0, mode), 22);
        EXPECT_EQ(world.s16(0, subMode), 0);
        EXPECT_NE(world.u32(0, stateFlags) & flag::inFlight, 0u);

        world.set16(0, mode, jumping ? 2 : 0);
        // The step into the free fall has set the flight bit. It is cleared here so that the
        // ground case starts from plain riding again.
        world.set32(0, stateFlags, 0);
        setHeight(world, 0);
        post(world.rdram(), racer(), racer_test::kWorkArea);
        EXPECT_EQ(world.s16(0, mode), jumping ? 2 : 0) << "on the ground away from the ramp";

        // Only x changes, with the height still on the ground, so the ramp alone accounts for the
        // new mode.
        world.set32(0, positionX, kRampX);
        post(world.rdram(), racer(), racer_test::kWorkArea);
        EXPECT_EQ(world.s16(0, mode), 7);
        // Comparing with the mask itself asks for all of its bits, where a test for nonzero would
        // accept just one.
        EXPECT_EQ(world.u32(0, stateFlags) & flag::courseObjectBusy, flag::courseObjectBusy);
    }
}

// The first three values choose the rule that applies, and the rest are the trick counter before
// and after, the race points and the tasks started.
struct TriggerCase {
    std::string name;
    uint8_t gameMode, raceType, cameraInUse;
    int16_t crashScore, crashScoreAfter;
    int32_t points;
    int popups;  // crash score tasks or score pop-ups
};

TEST(RacerPostUpdateCases, TheTriggerVolumeModeEndsOutsideItsVolumeWithItsScore) {
    std::optional<ModeWorld> one;  // one harness at a time
    auto& world = one.emplace().world;
    world.set16(0, mode, 29);
    world.set16(0, subMode, 3);
    world.set32(0, stateFlags, flag::inTriggerVolume);
    // The racer is high in the air, so it is the volume's flag and not ground contact that keeps
    // the mode.
    setHeight(world, kHigh);
    game::updateRacePlayerPostUpdateMode29(world.rdram(), world.racer(0), racer_test::kWorkArea);
    EXPECT_EQ(world.s16(0, mode), 29) << "held by the volume";
    EXPECT_EQ(world.s16(0, subMode), 3);

    // The flag is not set in these rows, so each one leaves the mode. Doubling takes 1200 to 2400,
    // and 6000 would become 12000 but stops at 9999. The race points are given with or without a
    // shown view; the view only decides about the pop-up.
    const std::vector<TriggerCase> cases = {
        {"score challenge doubles", 1, 2, 0, 1200, 2400, 0, 1},
        {"score challenge caps at 9999", 1, 2, 0, 6000, 9999, 0, 1},
        {"other challenge", 1, 1, 0, 1200, 1200, 0, 0},
        {"race: 300 points", 0, 0, 0, 1200, 1200, 300, 0},
        {"race in a shown view: 300 points and a pop-up", 0, 0, 1, 1200, 1200, 300, 1},
        {"other game mode", 2, 2, 1, 1200, 1200, 0, 0},
    };
    for (const TriggerCase& c : cases) {
        SCOPED_TRACE(c.name);
        one.reset();
        ModeWorld& fresh = one.emplace();
        auto& m = fresh.world;
        m.memory().set_u8(game::frontEndSession + game::front_end_session::gameMode, c.gameMode);
        m.memory().set_u8(game::raceSession + game::race_session::raceType, c.raceType);
        m.memory().set_u8(game::raceCameras + game::race_camera::viewState, c.cameraInUse);
        m.set16(0, mode, 29);
        m.set16(0, subMode, 3);
        m.set16(0, trickScoreCounter, c.crashScore);
        setHeight(m, kHigh);
        // The scheduler is set up afresh before its free count is read, so the drop in that count
        // is the number of tasks this call started.
        game::initCallbackTaskScheduler(m.rdram(), 1);
        const int tasksBefore = m.memory().u16(game::callbackTaskFreeTotal);
        game::updateRacePlayerPostUpdateMode29(m.rdram(), m.racer(0), racer_test::kWorkArea);
        EXPECT_EQ(m.s16(0, mode), 1);
        EXPECT_EQ(m.s16(0, subMode), 0);
        EXPECT_EQ(m.s16(0, trickScoreCounter), c.crashScoreAfter);
        EXPECT_EQ(m.s32(0, score), c.points);
        EXPECT_EQ(tasksBefore - m.memory().u16(game::callbackTaskFreeTotal), c.popups);
        // The write index moves by one when a pop-up is made and stays at 0 otherwise, so the
        // sound goes with the pop-up and not with the points.
        EXPECT_EQ(m.memory().u32(game::soundEffectQueueWriteIndex), c.popups != 0 ? 1u : 0u) << "sound 81";
    }
}

TEST_F(RacerPostUpdate, TheCourseObjectPostUpdateAlignsOnTheRampAndLiftsFreeFromTheTakeoff) {
    auto& world = w.world;
    world.set16(0, mode, 7);
    world.set16(0, subMode, 6);
    world.set32(0, positionY, 0x20000);
    // The value is an arbitrary marker: any alignment to the ground replaces it.
    world.set32(0, groundLift, 0x1234);
    game::updateRacePlayerPostUpdateCourseObject(world.rdram(), racer(), racer_test::kWorkArea);
    EXPECT_NE(world.s32(0, groundLift), 0x1234) << "sub-mode 6 is aligned to the ground";

    world.set16(0, subMode, 7);
    world.set32(0, groundLift, 0x1234);
    // The first half may have written the clearance already. Starting from 0 shows that the 3.0
    // found below comes from this call.
    world.set32(0, groundClearance, 0);
    // At 80.0 the racer is far above the course, so a snap to the ground would change the height
    // visibly.
    world.set32(0, positionY, 0x500000);
    game::updateRacePlayerPostUpdateCourseObject(world.rdram(), racer(), racer_test::kWorkArea);
    EXPECT_EQ(world.s32(0, groundLift), 0);
    EXPECT_EQ(world.s32(0, groundClearance), 0x30000);
    EXPECT_EQ(world.s32(0, positionY), 0x500000) << "no snap to the ground";
}

struct SparkCase {
    std::string name;
    uint32_t flags;
    int8_t ghost;
    uint32_t exitCode;
    uint8_t contacts;
    int bursts;
};

TEST(RacerPostUpdateCases, BoardSparksByContactAndNeverForGhostsBlockedRacersOrAHeldRace) {
    // Each burst draws one random byte: the main random cursor counts them.
    const std::vector<SparkCase> cases = {
        {"front pair", 0, 0, 0, 0x1, 1},
        {"both pairs", 0, 0, 0, 0x6, 2},
        {"no contact", 0, 0, 0, 0, 0},
        {"ghost", 0, 1, 0, 0xF, 0},
        {"on a course object", flag::onCourseObject, 0, 0, 0xF, 0},
        {"bit 0x40000", flag::sparkBlock, 0, 0, 0xF, 0},
        {"race held", 0, 0, 1, 0xF, 0},
    };
    std::optional<ModeWorld> one;  // one harness at a time
    for (const SparkCase& c : cases) {
        SCOPED_TRACE(c.name);
        one.reset();
        ModeWorld& fresh = one.emplace();
        auto& m = fresh.world;
        // A post-update that leaves the contact mask as the case sets it.
        const uint32_t keep = drawing_test::defineGameFunction("keepContacts", [](uint8_t*, relux_context*) {});
        // The table holds 4-byte entries indexed by mode, so entry 3 is the one that mode 3, set
        // below, will call.
        m.memory().set_u32(game::racePlayerPostUpdateTable + 4 * 3, keep);
        m.set16(0, mode, 3);
        m.set32(0, stateFlags, c.flags);
        m.set8(0, isGhost, c.ghost);
        m.set8(0, groundContactMask, c.contacts);
        m.memory().set_u32(game::screenExitCode, c.exitCode);
        m.memory().set_u16(game::gameFrameCounter, 1);  // one step of the cursor per draw
        const uint16_t before = m.memory().u16(game::mainRandomCursor);
        // The whole post-update runs here, not just one mode's routine, because the sparks come
        // after the call through the table.
        fresh.run(game::fn::updateRacePlayerPostUpdate);
        // The cast keeps the difference right if the 16-bit cursor wraps: from 0xFFFF to 0 still
        // counts as 1.
        EXPECT_EQ(static_cast<uint16_t>(m.memory().u16(game::mainRandomCursor) - before), c.bursts);
    }
}

}  // namespace racer_modes_test::post_update_test
