// Rankings, checkpoints and the final lap: the per-course remap as cases and
// as data, the two sort passes (ties keep places, a finished racer neither
// passes nor is passed), the session's gates, the checkpoint window and its
// mask (a 40-entry list aliasing bits past 31) and the final-lap gates with the
// prompt task.

#include <gtest/gtest.h>

#include <vector>

#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/game/race/racer/RacerFrameTestSupport.h"

namespace {

using namespace game::race_player;
namespace flag = game::race_player_flag;

// Four racers stand at one spot with ranks 0 to 3 in index order, so each test changes only the
// keys it wants the sort to see.
class Rankings : public ::testing::Test {
protected:
    Rankings() {
        for (uint32_t i = 0; i < 4; ++i) {
            world.place(i, 0, 0, 0);
            world.set8(i, rank, static_cast<int32_t>(i));
        }
        world.setRacerCount(4);
    }
    // The id is stored as 16 bits, so course -1 is written as 0xFFFF and has to be read back as
    // signed to match no course.
    void setCourse(int16_t course) {
        world.memory().set_u16(game::raceSession + game::race_session::courseId, static_cast<uint16_t>(course));
    }
    void rankings() { game::updateRacePlayerRankings(world.rdram()); }
    // Slot k holds the index of the racer in place k. This is the inverse of places(): an order of
    // {2, 1, 3, 0} goes with places {3, 1, 0, 2}.
    std::vector<int> order() {
        std::vector<int> out;
        for (uint32_t k = 0; k < 4; ++k) {
            out.push_back(world.memory().u8(game::raceRankOrder + k));
        }
        return out;
    }
    // Element i is racer i's own rank field. Tests compare it beside order() because the update
    // has to keep the two views in agreement.
    std::vector<int> places() {
        std::vector<int> out;
        for (uint32_t i = 0; i < 4; ++i) {
            out.push_back(world.s8(i, rank));
        }
        return out;
    }

    racer_test::RacerWorld world;
};

// Course and surface are the input and progress is the expected main key. `negated` says whether
// the sub-progress must come back with its sign flipped, which goes with the reversal rows.
struct RemapCase {
    int16_t course;
    int16_t surface;
    int32_t progress;
    bool negated;
};

TEST_F(Rankings, ProgressIsRemappedPerCourse) {
    // Rows outside a range keep p = 8 x surface: course 0 at surface 175 gives 1400. One surface
    // further p is 1408, and the reversal gives 1432 - 1408 = 24. A reversal may go below zero, as
    // 1168 - 1208 = -40 on course 2. Divisions truncate before C is added, so 34560 / 232 counts
    // as 148.
    const std::vector<RemapCase> cases = {
        {0, 179, 0, true},
        {0, 176, 24, true},
        {0, 175, 1400, false},
        {1, 149, 1192 - 1192, true},
        {2, 152, 128, false},
        {2, 154, 184, false},
        {2, 146, 1168 - 1168, true},
        {2, 151, 1168 - 1208, true},
        {3, 202, 96, false},
        {4, 195, 1560 - 1560, true},
        {5, 223, 1784 - 1784, true},
        {5, 224, 416, false},
        {6, 247, 2040 - 1976, true},
        {7, 300, 2400, false},
        {8, 62, 0, true},
        {9, 179, 1432, false},
        {-1, 179, 1432, false},
        // A row inside every range (p = 8 x surface; a mapping gives
        // (p x A - lo x A) / B + C, a reversal base - p):
        {1, 150, 1192 - 1200, true},             // p 1200
        {2, 170, 120 * 288 / 232 + 392, false},  // p 1360: 34560 / 232 = 148, 540
        {2, 190, 40 * 88 / 88 + 656, false},     // p 1520: 696
        {3, 200, 1576 - 1600, true},             // p 1600: -24
        {3, 225, 245, false},                    // p 1800: 184 x 312 / 384 = 149, + 96
        {3, 260, 802, false},                    // p 2080: 72 x 184 / 264 = 50, + 752
        {3, 290, 1386, false},                   // p 2320: 40 x 104 / 56 = 74, + 1312
        {4, 205, 940, false},                    // p 1640: 32 x 112 / 80 = 44, + 896
        {5, 220, 1784 - 1760, true},             // p 1760: 24
        {5, 240, 530, false},                    // p 1920: 128 x 208 / 232 = 114, + 416
        {5, 300, 1158, false},                   // p 2400: 368 x 640 / 528 = 446, + 712
        {5, 325, 1408, false},                   // p 2600: 32 x 72 / 48 = 48, + 1360
        {6, 250, 2040 - 2000, true},             // p 2000: 40
        {8, 64, 496 - 512, true},                // p 512: -16
    };
    for (const RemapCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "course " << c.course << " surface " << c.surface);
        setCourse(c.course);
        world.set16(1, surfaceHint, c.surface);
        // A non-zero sub-progress is needed here, since with 0 a flipped sign could not be told
        // from an unflipped one.
        world.set32(1, sectionProgress, 77);
        const game::RaceRankingProgress p = game::rankingProgressOf(world.rdram(), 1);
        EXPECT_EQ(p.progress, c.progress);
        EXPECT_EQ(p.subProgress, c.negated ? -77 : 77);
        // The guest form writes the same two words.
        game::getRacePlayerRankingProgress(world.rdram(), 1, 0x80500000, 0x80500004);
        EXPECT_EQ(world.memory().s32(0x80500000), c.progress);
        // p.subProgress was already checked against the case above, so matching it also ties the
        // guest form's second word to the expected sign.
        EXPECT_EQ(world.memory().s32(0x80500004), p.subProgress);
    }
}

// Checks the rule tables as data, which catches a bad row even where no sample surface falls into
// it.
TEST_F(Rankings, EachCoursesRangesAscendAndDoNotOverlap) {
    for (int32_t course = -1; course <= 10; ++course) {
        SCOPED_TRACE(course);
        // Starting at the lowest integer lets the first rule pass the order check whatever its
        // lower bound is.
        int32_t end = INT32_MIN;
        for (const game::RaceRankRemapRule& rule : game::raceRankRemapRules(course)) {
            EXPECT_LT(rule.lo, rule.hi);
            // Equality is allowed, so a range may begin exactly where the one before it ends.
            EXPECT_GE(rule.lo, end);
            end = rule.hi;
            // Only the mapping form divides by b, so a zero matters there and is not checked for a
            // reversal.
            if (!rule.reversal) {
                EXPECT_NE(rule.b, 0);
            }
        }
        // Course 7 and ids outside 0 to 8 have no rules, which is why their rows in the remap
        // cases come out as plain 8 x surface.
        if (course == 7 || course < 0 || course > 8) {
            EXPECT_TRUE(game::raceRankRemapRules(course).empty());
        }
    }
}

// Each key decides one pair. Racer 0 leads on laps although its surface is not advanced, racer 3
// is next with 320 + 100 = 420 against 400, and racers 1 and 2 tie at 400 until the sub-progress
// of 5 puts racer 2 ahead.
TEST_F(Rankings, RacersAreOrderedByLapThenProgressThenSubProgress) {
    world.set8(0, lapCount, 1);
    world.set16(1, surfaceHint, 50);
    world.set16(2, surfaceHint, 50);
    world.set32(2, sectionProgress, 5);
    world.set16(3, surfaceHint, 40);
    // The bonus value is paired with its state flag here; the test sets both so that the 100 is
    // counted.
    world.set32(3, stateFlags, flag::rankBonusActive);
    world.set16(3, courseObjectRankBonus, 100);  // 8 x 40 + 100 passes 8 x 50
    rankings();
    EXPECT_EQ(order(), (std::vector<int>{0, 3, 2, 1}));
    EXPECT_EQ(places(), (std::vector<int>{0, 3, 2, 1}));
}

// All keys are equal, so the result is the previous ranks turned into an order. The ranks are
// shuffled on purpose: a sort that started from racer indexes would give {0, 1, 2, 3} instead.
TEST_F(Rankings, TiesKeepThePreviousPlaces) {
    world.set8(0, rank, 3);
    world.set8(1, rank, 1);
    world.set8(2, rank, 0);
    world.set8(3, rank, 2);
    rankings();
    EXPECT_EQ(order(), (std::vector<int>{2, 1, 3, 0}));
    EXPECT_EQ(places(), (std::vector<int>{3, 1, 0, 2}));
}

TEST_F(Rankings, AFinishedRacerKeepsItsPlace) {
    // Racer 1 finished in place 2; racer 0 behind it with more laps, racer 3
    // ahead of the others on progress. Racer 0 moves up past racer 2 in the
    // first slot's pass and racer 3 past racer 2 in the second's; racer 1's
    // slot takes part in no swap.
    world.set8(0, rank, 3);
    world.set8(1, rank, 2);
    world.set8(2, rank, 0);
    world.set8(3, rank, 1);
    // Racer 1 now holds slot 2 of the starting order {2, 3, 1, 0}, and the other three have to be
    // sorted around it.
    world.set32(1, stateFlags, flag::finished);
    world.set8(0, lapCount, 3);
    world.set8(2, lapCount, 2);
    world.set8(3, lapCount, 2);
    world.set16(3, surfaceHint, 90);
    rankings();
    EXPECT_EQ(world.s8(1, rank), 2) << "kept its place";
    EXPECT_EQ(order(), (std::vector<int>{0, 3, 1, 2}));
    // Finished racers hold their slots even against more laps.
    world.set32(0, stateFlags, flag::finished);
    // Nine laps would beat racer 0's three if the two were compared, so an unchanged order shows
    // that the finished flag is tested before the keys.
    world.set8(1, lapCount, 9);
    rankings();
    EXPECT_EQ(order(), (std::vector<int>{0, 3, 1, 2}));
}

TEST_F(Rankings, TheSessionGatesAndTheRacerCount) {
    // 9 is not the index of any of the four racers, so a slot that still reads 9 was not written.
    world.memory().set_words(game::raceRankOrder, {0x09090909});
    // This puts racer 1 ahead of the others on progress, so its position tells whether the sort
    // passes ran.
    world.set16(1, surfaceHint, 10);
    world.memory().set_u8(game::frontEndSession + game::front_end_session::gameMode, 2);
    rankings();
    EXPECT_EQ(order(), (std::vector<int>{9, 9, 9, 9})) << "front-end mode 2: nothing";
    world.memory().set_u8(game::frontEndSession + game::front_end_session::gameMode, 1);

    // With a screen exit pending the order list is still filled from the ranks, but nothing is
    // sorted: racer 1 stays second despite its lead.
    world.memory().set_u32(game::screenExitCode, 1);
    rankings();
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(places(), (std::vector<int>{0, 1, 2, 3})) << "places untouched";
    world.memory().set_u32(game::screenExitCode, 0);

    world.memory().set_words(game::raceRankOrder, {0x09090909});
    world.setRacerCount(1);
    // Rank 2 is deliberately wrong for a lone racer; the update has to bring it back to 0 and
    // leave slots 1 to 3 alone.
    world.set8(0, rank, 2);
    rankings();
    EXPECT_EQ(order(), (std::vector<int>{0, 9, 9, 9})) << "one racer: place 0 only";
    EXPECT_EQ(world.s8(0, rank), 0);

    // A corrupted count of 6: the four records are placed, nothing after them.
    const std::vector<uint8_t> after = world.memory().bytes(game::racePlayersEnd, 2 * game::kRacePlayerSize);
    // The snapshot above covers two record sizes past the end of the array, just where records 4
    // and 5 would lie if the count were used as it stands.
    world.setRacerCount(6);
    rankings();
    // The exit code is 0 again, so the sort runs and racer 1 at last takes first place from racer
    // 0.
    EXPECT_EQ(order(), (std::vector<int>{1, 0, 2, 3}));
    EXPECT_EQ(world.memory().bytes(game::racePlayersEnd, 2 * game::kRacePlayerSize), after);
    // With no racers not even slot 0 may be written, so the whole marker pattern has to survive.
    world.setRacerCount(0);
    world.memory().set_words(game::raceRankOrder, {0x09090909});
    rankings();
    EXPECT_EQ(order(), (std::vector<int>{9, 9, 9, 9}));
}

// ---- Checkpoints ----

constexpr uint32_t kCheckpointList = 0x80500100;
// World values are 16.16 fixed point at twice the stored number: 16 becomes 32.0, or 0x200000.
constexpr int32_t kCellLength = 16;  // stored: 32.0 world

// Racer 0 drives a straight corridor, and the list address goes into the table's first entry, for
// course 0. Tests write a list with list(), put the racer somewhere with at() and run one update
// with fired().
class Checkpoints : public ::testing::Test {
protected:
    Checkpoints() {
        // Twelve cells toward +z, cell k from z 32k to 32(k+1); each one's
        // projection counts toward -z from its back edge.
        phc::test::CourseMeshBuilder course;
        course.corridor(12, 16, kCellLength);
        course.block_address = game::relocatableHeapArena;
        course.install(world.memory());
        world.memory().set_u32(game::raceCheckpointListTable, kCheckpointList);  // course 0
        world.place(0, 0, 0, 0);
    }
    // Each entry is a surface and a value of 16 bits each, and surface -1 ends the list: {8,
    // 0x1234} becomes 0x00081234, 0xFFFF0000. The vector is taken by value so that the end marker
    // is not left in the caller's copy, which one test edits and writes again.
    void list(std::vector<std::pair<int16_t, int16_t>> entries) {
        entries.push_back({-1, 0});
        for (uint32_t k = 0; k < entries.size(); ++k) {
            world.memory().set_u16(kCheckpointList + 4 * k, static_cast<uint16_t>(entries[k].first));
            world.memory().set_u16(kCheckpointList + 4 * k + 2, static_cast<uint16_t>(entries[k].second));
        }
    }
    // The racer on surface `surface`, `distance` before the back edge of `cell`.
    void at(int16_t surface, int16_t cell, int32_t distance) {
        // Surface and position are set independently, so a test can put the racer on surface 5
        // while its distance is still measured from cell 8.
        world.set16(0, surfaceHint, surface);
        // Distance counts toward -z, hence the subtraction. For cell 8 the back edge is at 256.0,
        // so a distance of 0x10000 gives z = 0xFF0000.
        world.set32(0, positionZ, phc::test::mesh_world(kCellLength * cell) - distance);
    }
    // Runs one update and reads the request byte. Nothing here resets that byte between calls, so
    // a false result after a true one also shows that the update clears an old request itself.
    bool fired() {
        game::updateRacePlayerCheckpointEvents(world.rdram(), world.racer(0));
        return world.memory().u8(world.racer(0) + cpuJumpRequest) != 0;
    }

    racer_test::RacerWorld world;
};

TEST(CheckpointsOnATurnedSurface, TheProjectionTakesTheSurfacesOwnHeading) {
    // One cell at heading 1024, its origin at stored (4, 0) (world x 0x80000):
    // sin 4096, cos 0, so d = (-4096 * (x - 0x80000) + 0 * dz) / 4096 = 0x80000 - x.
    racer_test::RacerWorld world;
    phc::test::CourseMeshBuilder course;
    course.cell(-8, 0, 16, 32, 0, 0, 0, 1024);
    course.block_address = game::relocatableHeapArena;
    course.install(world.memory());
    world.memory().set_u32(game::raceCheckpointListTable, kCheckpointList);
    world.memory().set_words(kCheckpointList, {0x00000077, 0xFFFF0000});  // surface 0, value 0x77; the end
    struct Case {
        int32_t x;
        bool fires;
    };
    // Both cases share one z and differ only in x. A projection that ignored the heading and
    // measured along z would treat them alike.
    const Case cases[] = {
        {0x80000 - 0xA0000, true},   // 10.0 toward -x: d = 0xA0000
        {0x80000 + 0xA0000, false},  // 10.0 toward +x: d = -0xA0000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        world.place(0, c.x, 0, 0x40000);
        world.set16(0, surfaceHint, 0);
        // The first case spends bit 0. Without this reset the second would stay silent because of
        // the mask and prove nothing about the projection.
        world.set32(0, checkpointMask, 0);
        game::updateRacePlayerCheckpointEvents(world.rdram(), world.racer(0));
        EXPECT_EQ(world.memory().u8(world.racer(0) + cpuJumpRequest) != 0, c.fires);
        EXPECT_EQ(world.u32(0, checkpointMask), c.fires ? 1u : 0u);
    }
}

TEST_F(Checkpoints, ACheckpointFiresFromTwoSurfacesBeforeItWithinItsReach) {
    struct Case {
        int16_t surface;
        int32_t distance;
        bool fires;
    };
    // The first row varies the surface: the checkpoint's own and the two before it fire, three
    // before or one past do not. The second varies the distance, which must be above 0 and below
    // 0x600000, or 96.0, the length of three cells; both ends are excluded.
    const std::vector<Case> cases = {
        {8, 0x10000, true}, {7, 0x10000, true},  {6, 0x10000, true}, {5, 0x10000, false},  {9, 0x10000, false},
        {8, 1, true},       {8, 0x5FFFFF, true}, {8, 0, false},      {8, 0x600000, false}, {8, -1, false},
    };
    list({{8, 0x1234}});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.surface << " at " << c.distance);
        world.set32(0, checkpointMask, 0);
        at(c.surface, 8, c.distance);
        EXPECT_EQ(fired(), c.fires);
        EXPECT_EQ(world.u32(0, checkpointMask), c.fires ? 1u : 0u);
        // The value byte is compared only for cases that fire, because the loop does not reset it
        // and it may still hold an earlier case's value.
        if (c.fires) {
            EXPECT_EQ(world.memory().u8(world.racer(0) + cpuTrickMask), 0x34) << "the value's low byte";
        }
    }
}

TEST_F(Checkpoints, OnlyTheLowestFiresAndOnlyOncePerMask) {
    // The first two entries are reachable from surface 8 at once, while the third, on surface 3,
    // lies behind the racer and must never take a bit.
    list({{8, 1}, {8, 2}, {3, 3}});
    at(8, 8, 0x10000);
    EXPECT_TRUE(fired());
    EXPECT_EQ(world.memory().u8(world.racer(0) + cpuTrickMask), 1);
    EXPECT_TRUE(fired());
    EXPECT_EQ(world.memory().u8(world.racer(0) + cpuTrickMask), 2) << "the next one waits a frame";
    EXPECT_FALSE(fired()) << "both spent";
    // Bits 0 and 1 are set, one for each entry that fired; bit 2 stays clear for the entry out of
    // reach.
    EXPECT_EQ(world.u32(0, checkpointMask), 3u);
    // On a course object the mask is cleared every frame: it fires again.
    world.set32(0, stateFlags, flag::onCourseObject);
    // The mask still holds 3 from before, so this can fire only if it is cleared before the list
    // is scanned. Entry 0 then wins on both calls.
    EXPECT_TRUE(fired());
    EXPECT_TRUE(fired());
    EXPECT_EQ(world.memory().u8(world.racer(0) + cpuTrickMask), 1);
}

TEST_F(Checkpoints, EntriesPast31ShareTheMaskBitsOfEarlierOnes) {
    // 40 entries; only entry 35 is reachable, and it takes bit 3.
    std::vector<std::pair<int16_t, int16_t>> entries(40, {11, 0});
    // The filler entries sit on surface 11, which cannot be reached from surface 8, so the scan
    // has to go all the way to index 35. Its bit is 35 & 31 = 3.
    entries[35] = {8, 35};
    list(entries);
    at(8, 8, 0x10000);
    EXPECT_TRUE(fired());
    EXPECT_EQ(world.u32(0, checkpointMask), 1u << 3);
    EXPECT_EQ(world.memory().u8(world.racer(0) + cpuTrickMask), 35);
    EXPECT_FALSE(fired());
    world.set32(0, checkpointMask, 1u << 3);
    // Entry 3 becomes reachable as well, but with bit 3 already set neither it nor entry 35 may
    // fire.
    entries[3] = {8, 3};
    list(entries);
    EXPECT_FALSE(fired()) << "entry 3's bit is entry 35's";
}

// ---- The final lap ----

class FinalLap : public ::testing::Test {
protected:
    // Sets up the case where everything passes: racer 1 is on lap 0 of a one-lap race, on the
    // finish surface, with its own camera's view shown. The scheduler is started first so that the
    // task list holds no prompts.
    FinalLap() {
        game::initCallbackTaskScheduler(world.rdram(), 1);
        world.place(1, 0, 0, 0);
        world.set16(1, racerIndex, 1);
        world.set16(1, surfaceHint, 100);  // the harness course's finish surface
        world.set8(1, lapCount, 0);
        world.memory().set_u16(game::raceSession + game::race_session::lapTotal, 1);
        world.memory().set_u8(game::raceCameras + game::kRaceCameraSize + game::race_camera::viewState, 1);
    }
    // The prompt tasks in the callback task list.
    std::vector<uint32_t> prompts() {
        // Walks the linked task list until a next pointer of 0 and keeps the tasks whose callback
        // is the prompt's init function. The walk also stops once ten prompts are found, far more
        // than a test expects.
        std::vector<uint32_t> found;
        for (uint32_t task = world.memory().u32(game::callbackTaskListHead + 4); task != 0 && found.size() < 10;
             task = world.memory().u32(task + game::callback_task::next)) {
            if (world.memory().u32(task + game::callback_task::callback) == game::addr::initFinalLapPrompt) {
                found.push_back(task);
            }
        }
        return found;
    }
    void status() { game::updateRacePlayerFinalLapStatus(world.rdram(), world.racer(1)); }

    racer_test::RacerWorld world;
};

TEST_F(FinalLap, AOneLapRaceFlagsTheFinishSurfaceAndShowsThePrompt) {
    status();
    // The whole flag word is compared, so setting any other bit along with `finished` would fail
    // too.
    EXPECT_EQ(world.u32(1, stateFlags), flag::finished);
    const std::vector<uint32_t> tasks = prompts();
    ASSERT_EQ(tasks.size(), 1u);
    // The prompt carries the racer's index, which is 1 here.
    EXPECT_EQ(world.memory().s16(tasks[0] + game::callback_task::userId), 1);
    // Only the low byte is the task's kind; the upper half holds flags and is masked off.
    EXPECT_EQ(world.memory().u16(tasks[0] + game::callback_task::kindAndFlags) & 0xFF, 6);
    EXPECT_EQ(world.memory().u16(tasks[0] + game::callback_task::priority), 100);
    // The finished flag set by the first call is still there, and a second update in that state
    // must not queue another prompt.
    status();
    EXPECT_EQ(prompts().size(), 1u) << "once";
}

TEST_F(FinalLap, TheGates) {
    struct Case {
        const char* name;
        int8_t lapCount;
        int16_t lapTotal;
        int16_t surface;
        uint32_t flags;
        uint8_t lock, view;
        bool flagged, prompted;
    };
    // With three laps the last one is lapCount 2, and 5 passes as well, so the test is \"at
    // least\", not \"equal\". Surface, lap and course object gate both results, while the camera
    // lock and the view byte hold back only the prompt: the racer is still flagged.
    const std::vector<Case> cases = {
        {"last lap of three", 2, 3, 100, 0, 0, 1, true, true},
        {"a lap before", 1, 3, 100, 0, 0, 1, false, false},
        {"past the last", 5, 3, 100, 0, 0, 1, true, true},
        {"not the finish surface", 2, 3, 99, 0, 0, 1, false, false},
        {"on a course object", 2, 3, 100, flag::onCourseObject, 0, 1, false, false},
        {"camera mode locked", 2, 3, 100, 0, 1, 1, true, false},
        {"view not shown", 2, 3, 100, 0, 0, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting the scheduler again drops the prompt of the case before, so the count below
        // belongs to this case alone.
        game::initCallbackTaskScheduler(world.rdram(), 1);
        world.set8(1, lapCount, c.lapCount);
        world.memory().set_u16(game::raceSession + game::race_session::lapTotal, static_cast<uint16_t>(c.lapTotal));
        world.set16(1, surfaceHint, c.surface);
        // Overwrites the whole word, which also removes the finished flag left by an earlier case.
        world.set32(1, stateFlags, c.flags);
        world.memory().set_u8(game::raceSession + game::race_session::cameraModeLock, c.lock);
        world.memory().set_u8(game::raceCameras + game::kRaceCameraSize + game::race_camera::viewState, c.view);
        status();
        EXPECT_EQ((world.u32(1, stateFlags) & flag::finished) != 0, c.flagged);
        EXPECT_EQ(prompts().size(), c.prompted ? 1u : 0u);
    }
}

}  // namespace
