// Four racers moved by a test handler for 1,000 frames of the real frame loop
// on a built course (40 cells over hills, side walls of kinds 1 to 3, a
// finish surface and four checkpoints): they stay inside the walls and on the
// ground, are ranked by how far they got, fire each checkpoint once and are
// marked finished on the finish surface of their only lap.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "game/audio/SoundManager.h"
#include "game/race/course/CourseGeometry.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/game/kernel/DrawingTestSupport.h"
#include "tests/game/race/racer/RacerFrameTestSupport.h"

namespace racer_frame_run_test {

using namespace game::race_player;
namespace flag = game::race_player_flag;

// Builds a strip of linked cells in guest memory and gives the racers a host function as their
// mode handler, so the game's wall, ground, ranking and checkpoint code acts on movement whose
// amounts the test chooses. Each frame runs the racer update, then the post-update, and checks
// ranks between the two and positions and flags after both. The handler reports the checkpoints it
// sees through the global run pointer, which must be set before the first frame.
constexpr int16_t kCells = 40;
constexpr int16_t kCellLength = 16;  // stored: 32.0
constexpr int32_t kWall = 0x200000;
constexpr uint32_t kTestMode = 3;
constexpr uint32_t kCheckpointList = 0x80500100;
// One height more than there are cells: cell k climbs from entry k to entry k + 1, so neighbours
// meet at the same height.
constexpr int16_t kHills[kCells + 1] = {0, 0, 1, 2, 2, 3, 4, 4, 3, 2, 1, 1, 0, 0, -1, -2, -2, -1, 0, 1, 2,
                                        3, 3, 3, 2, 1, 0, 0, 1, 2, 3, 4, 5, 5, 4, 3,  2,  1,  0,  0, 0};
// In 16.16 the slowest, 0x15000, is 1.3125 per frame: from z = 4.0 it needs about 948 frames to
// the last cell at 1248.0, just inside the 1,000.
constexpr int32_t kSpeeds[4] = {0x15000, 0x18000, 0x16000, 0x17000};  // per frame along +z
// 0x800 is 1/32 per frame, so the outer lanes at 24.0 drift the 3.25 to the 27.25 limit in about
// 104 frames and then keep pressing outward.
constexpr int32_t kDrift[4] = {-0x800, 0, 0, 0x800};                  // the outer two lean on the walls
constexpr int32_t kLanes[4] = {-0x180000, -0x80000, 0x80000, 0x180000};

struct RunState {
    std::vector<int> checkpoints[4];
};
// The handler is a plain function without captures, so it reaches the test's local state through
// this pointer.
RunState* run = nullptr;

void moveRacer(uint8_t* rdram, relux_context* ctx) {
    const uint32_t racer = drawing_test::argument(ctx, 0);
    // The handler receives only the record's address; its distance from the first record gives the
    // index into the speed and drift tables.
    const uint32_t index = (racer - game::racePlayers) / game::kRacePlayerSize;
    if (phc::guest::load(rdram, racer + cpuJumpRequest) != 0) {
        run->checkpoints[index].push_back(phc::guest::load(rdram, racer + cpuTrickMask));
    }
    const auto add = [rdram, racer](uint32_t field, int32_t delta) {
        phc::guest::store_u32(rdram, racer + field,
                              static_cast<uint32_t>(phc::guest::load_s32(rdram, racer + field) + delta));
    };
    add(positionX, kDrift[index]);
    // Half a unit down each frame, so the racer follows the falling slopes and ground contact has
    // to hold it up.
    add(positionY, -0x8000);
    add(positionZ, kSpeeds[index]);
}

TEST(RacerFrameRun, FourRacersRunAThousandFramesInsideTheWallsOnTheGroundAndInOrder) {
    racer_test::RacerWorld world;
    RunState state;
    run = &state;

    phc::test::CourseMeshBuilder course;
    for (int16_t k = 0; k < kCells; ++k) {
        const int16_t s =
            course.cell(-16, static_cast<int16_t>(k * kCellLength), 16, static_cast<int16_t>((k + 1) * kCellLength),
                        kHills[k], static_cast<int16_t>(kHills[k + 1] - kHills[k]));
        // One side changes kind every cell and the other every three cells, so any nine cells in a
        // row pair each kind with each other: cell 5 gets -3 and -2.
        course.at(s).sideAC = static_cast<int16_t>(-(1 + k % 3));
        course.at(s).sideBD = static_cast<int16_t>(-(1 + (k / 3) % 3));
        if (k > 0) {
            course.link_next(static_cast<int16_t>(s - 1), s);
        }
    }
    course.info.finishSurface = kCells - 1;
    course.block_address = game::relocatableHeapArena;
    course.install(world.memory());
    world.memory().set_u16(game::raceSession + game::race_session::lapTotal, 1);
    world.memory().set_u32(game::raceCheckpointListTable, kCheckpointList);
    // The low halves, 1 to 4, are the values the handler is expected to read back from
    // cpuTrickMask.
    world.memory().set_words(kCheckpointList,
                             {(5u << 16) | 1, (15u << 16) | 2, (25u << 16) | 3, (35u << 16) | 4, 0xFFFF0000u});

    const uint32_t handler = drawing_test::defineGameFunction("runMoveRacer", moveRacer);
    // Table entries are four bytes wide, so mode 3 sits at offset 12; the racers' mode field must
    // hold the same number.
    world.memory().set_u32(game::racePlayerModeTable + 4 * kTestMode, handler);
    world.memory().set_u32(game::racePlayerPostUpdateTable + 4 * kTestMode,
                           game::addr::updateRacePlayerPostUpdateNudge);
    world.setRacerCount(4);
    for (uint32_t i = 0; i < 4; ++i) {
        world.place(i, kLanes[i], 0x40000, 0x40000);
        world.set16(i, racerIndex, static_cast<int32_t>(i));
        world.set16(i, mode, kTestMode);
        // Half of a 4096-step turn: heading 0 faces -z, so this faces the racers along the course.
        world.set16(i, heading, 2048);
        world.set8(i, cpuControlled, 1);  // the racer update fires checkpoints for computer racers
        world.set32(i, gravity, 0x8000);
        world.set8(i, rank, static_cast<int32_t>(i));
    }

    // Looks the ground up afresh from the racer's position, as a check independent of the
    // groundClearance field the update stores.
    const auto groundAt = [&](uint32_t i) {
        const int32_t x = world.s32(i, positionX);
        const int32_t z = world.s32(i, positionZ);
        const int32_t s = game::findRaceCourseSurfaceFromHint(world.rdram(), world.s16(i, surfaceHint), x, z);
        return game::getRaceCourseSurfaceHeight(world.rdram(), s, x, z);
    };
    int finishedSeen = 0;
    for (int frame = 0; frame < 1000; ++frame) {
        // Nothing else in this loop empties the scratch block, callback queues and sound requests,
        // so they are reset before each update.
        game::resetRenderScratchAllocator(world.rdram());
        game::resetRenderCallbackQueues(world.rdram());
        game::clearPendingPositionalSoundRequests(world.rdram());
        world.race.run(game::fn::updateRacePlayers);
        // The racers start level and ranked by index, so the first two frames are left for the
        // order to settle.
        if (frame >= 2) {
            // Places by distance: racers 1, 3, 2, 0 from the front.
            ASSERT_EQ(world.s8(1, rank), 0) << frame;
            ASSERT_EQ(world.s8(3, rank), 1) << frame;
            ASSERT_EQ(world.s8(2, rank), 2) << frame;
            ASSERT_EQ(world.s8(0, rank), 3) << frame;
        }
        world.race.run(game::fn::updateRacePlayersPostUpdate);
        for (uint32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "frame " << frame << " racer " << i);
            ASSERT_LE(std::abs(world.s32(i, positionX)), kWall - 0x4C000);
            ASSERT_LE(world.s32(i, positionZ),
                      game::course::add32(phc::test::mesh_world(kCells * kCellLength), -0x4C000));
            const int32_t clearance = world.s32(i, groundClearance);
            ASSERT_GE(clearance, 0);
            ASSERT_LE(clearance, 0x40000);
            const int32_t above = world.s32(i, positionY) - groundAt(i);
            ASSERT_GE(above, -0x10000) << "on the ground";
            ASSERT_LE(above, 0x50000);
            const bool onFinish = world.s16(i, surfaceHint) == kCells - 1;
            const bool finished = (world.u32(i, stateFlags) & flag::finished) != 0;
            // Checked in one direction only: standing on the finish cell must mean finished.
            if (onFinish) {
                ASSERT_TRUE(finished);
            }
            finishedSeen += finished ? 1 : 0;
        }
        // finishedSeen adds up over all frames so far; by now even the fastest racer has covered
        // only about 755 of the 1248 units to the last cell.
        if (frame == 500) {
            ASSERT_EQ(finishedSeen, 0) << "nobody finishes before the finish surface";
        }
    }
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(state.checkpoints[i], (std::vector<int>{1, 2, 3, 4})) << "each checkpoint once, in order";
        EXPECT_NE(world.u32(i, stateFlags) & flag::finished, 0u) << "every racer reached the finish surface";
    }
    EXPECT_NE(world.memory().u16(world.racer(0) + pendingHitBits) | world.memory().u16(world.racer(3) + pendingHitBits),
              0)
        << "the outer racers scraped their walls";
    run = nullptr;
}

}  // namespace racer_frame_run_test
