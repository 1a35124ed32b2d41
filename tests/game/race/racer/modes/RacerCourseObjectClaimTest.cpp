// The launch ramp's claim: the square of half-width 24.0 around the ramp
// point (24.0 claims, 24.0 + 1/65536 does not, on either axis), the refusals
// (finished, a busy ramp held by another racing racer, an index outside the
// four records) and what does not block (a record that is not racing, the
// racer itself), and the arrival bonuses 100, 99, then 0 once the counter is
// spent.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/race/racer/modes/RacerModes.h"
#include "tests/game/race/racer/modes/RacerRidingTestSupport.h"

namespace racer_modes_test::claim_test {

constexpr int32_t kRampX = 0x300000;
constexpr int32_t kRampZ = -0x500000;
constexpr int32_t kReach = 0x180000;
constexpr uint32_t kClaimBits = flag::rankBonusActive | flag::onCourseObject | flag::courseObjectBusy;

struct ClaimCase {
    std::string name;
    int32_t dx, dz;
    std::function<void(racer_test::RacerWorld&)> setUp;
    int32_t claimed;
};

// Four racers on a course whose ramp point is (kRampX, kRampZ), the arrival
// counter as a race set-up leaves it.
void prepare(ModeWorld& w) {
    w.setRampPoint(kRampX, kRampZ);
    w.world.memory().set_u16(game::raceSession + game::race_session::courseObjectArrivalCounter, 100);
}
void placeAtRamp(ModeWorld& w, uint32_t index, int32_t dx, int32_t dz) {
    w.world.set32(index, positionX, kRampX + dx);
    w.world.set32(index, positionZ, kRampZ + dz);
}

class CourseObjectClaim : public ::testing::Test {
protected:
    CourseObjectClaim() : w(4) { prepare(w); }
    int32_t claim(int16_t index) { return game::tryStartRacePlayerCourseObjectMode(w.world.rdram(), index); }
    void placeAtRamp(uint32_t index, int32_t dx, int32_t dz) { claim_test::placeAtRamp(w, index, dx, dz); }
    ModeWorld w;
};

TEST(CourseObjectClaimCases, TheSquareTheRefusalsAndWhatDoesNotBlock) {
    const auto busy = [](uint32_t index) {
        return [index](racer_test::RacerWorld& world) { world.set32(index, stateFlags, flag::courseObjectBusy); };
    };
    const std::vector<ClaimCase> cases = {
        {"at the point", 0, 0, {}, 1},
        {"24.0 off on x", kReach, 0, {}, 1},
        {"24.0 off on -x", -kReach, 0, {}, 1},
        {"24.0 off on both", kReach, -kReach, {}, 1},
        {"24.0 + 1/65536 on x", kReach + 1, 0, {}, 0},
        {"24.0 + 1/65536 on -z", 0, -kReach - 1, {}, 0},
        {"finished", 0, 0, [](auto& world) { world.set32(1, stateFlags, flag::finished); }, 0},
        {"another racer holds the ramp", 0, 0, busy(2), 0},
        {"a record not racing holds the flag", 0, 0,
         [busy](auto& world) {
             busy(3)(world);
             world.set8(3, isRacing, 0);
         },
         1},
        {"the racer itself holds the flag", 0, 0, busy(1), 1},
    };
    std::optional<ModeWorld> world;  // one harness at a time
    for (const ClaimCase& c : cases) {
        SCOPED_TRACE(c.name);
        world.reset();
        ModeWorld& fresh = world.emplace(4);
        prepare(fresh);
        for (uint32_t i = 0; i < 4; ++i) {
            claim_test::placeAtRamp(fresh, i, 0x7000000, 0);  // the others far away
        }
        claim_test::placeAtRamp(fresh, 1, c.dx, c.dz);
        if (c.setUp) {
            c.setUp(fresh.world);
        }
        const uint32_t before = fresh.world.u32(1, stateFlags);
        EXPECT_EQ(game::tryStartRacePlayerCourseObjectMode(fresh.world.rdram(), 1), c.claimed);
        if (c.claimed != 0) {
            EXPECT_EQ(fresh.world.u32(1, stateFlags), before | kClaimBits);
            EXPECT_EQ(fresh.world.s16(1, courseObjectRankBonus), 100);
        } else {
            EXPECT_EQ(fresh.world.u32(1, stateFlags), before) << "a refused racer is left alone";
            EXPECT_EQ(fresh.world.s16(1, courseObjectRankBonus), 0);
        }
    }
}

TEST_F(CourseObjectClaim, ArrivalsGetOneHundredThenNinetyNineThenNothingOnceTheCounterIsSpent) {
    placeAtRamp(0, 0, 0);
    ASSERT_EQ(claim(0), 1);
    EXPECT_EQ(w.world.s16(0, courseObjectRankBonus), 100);
    // The ramp is busy until the first racer's takeoff clears the flag.
    placeAtRamp(1, 0, 0);
    EXPECT_EQ(claim(1), 0);
    w.world.set32(0, stateFlags, w.world.u32(0, stateFlags) & ~flag::courseObjectBusy);
    ASSERT_EQ(claim(1), 1);
    EXPECT_EQ(w.world.s16(1, courseObjectRankBonus), 99);
    EXPECT_EQ(w.world.memory().s16(game::raceSession + game::race_session::courseObjectArrivalCounter), 98);

    w.world.set32(1, stateFlags, 0);
    w.world.memory().set_u16(game::raceSession + game::race_session::courseObjectArrivalCounter, 0);
    w.world.set16(1, courseObjectRankBonus, 55);
    ASSERT_EQ(claim(1), 1);
    EXPECT_EQ(w.world.s16(1, courseObjectRankBonus), 0);
    EXPECT_EQ(w.world.memory().s16(game::raceSession + game::race_session::courseObjectArrivalCounter), 0)
        << "a spent counter stays at 0";
}

TEST_F(CourseObjectClaim, AnIndexOutsideTheFourRecordsIsNeverClaimed) {
    // Index 4 would be the cells right after the records; -1 the ones before.
    const uint32_t past = game::racePlayerRecord(4) + stateFlags;
    const uint32_t before = game::racePlayerRecord(0) - game::kRacePlayerSize + stateFlags;
    w.world.memory().set_u32(past, 0x5A5A5A5A);
    w.world.memory().set_u32(before, 0xA5A5A5A5);
    for (const int16_t index : {int16_t{4}, int16_t{-1}, int16_t{0x7FFF}, int16_t{-0x8000}}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(claim(index), 0);
    }
    EXPECT_EQ(w.world.memory().u32(past), 0x5A5A5A5Au);
    EXPECT_EQ(w.world.memory().u32(before), 0xA5A5A5A5u);
}

}  // namespace racer_modes_test::claim_test
