// The race pickups and their shards frame by frame: who collects and what
// (price, prize row and column, lessons, course 8), the push of racers who
// cannot pay, the 40-frame cycle with its pushes and frozen frames, the three
// draw callbacks' matrix cache and commands, and the shards' spins, launch,
// flight and end. Then courses 0 and 1 set up by the scene, their pickups,
// markers, collectibles, coins and rings collected and rewarded.

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/FixedMath.h"
#include "game/race/course/CourseDecorations.h"
#include "game/race/course/CourseMovingObjects.h"
#include "game/race/course/CourseObjects.h"
#include "game/race/course/WhirlaLandRides.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/game/race/course/CoursePickupsTestSupport.h"

namespace course_pickups_test {

using namespace game;
using namespace game::course;
using phc::test::kPickupUnit;
using phc::test::gbi::Command;

namespace pickup = race_pickup;
namespace shard = pickup_shard;

// Drives the game code through guest memory: a test writes placement records, prize tables, object
// lists and racer fields, runs whole frames, then reads back task records, racer fields and the
// graphics commands drawn. A task's callback address is its state, so comparing it tells idle,
// collected, bounce and respawn apart. The first fixture creates single pickup tasks by hand,
// while the second lets the scene set-up create a course's tasks from lists. Inputs are written
// just before the frame that uses them, because an earlier frame may have changed the racers,
// cursors or timers.
constexpr int32_t kUnit = kPickupUnit;
constexpr uint32_t kPlacement = 3;  // the pickups' user id

class Pickups : public phc::test::PickupWorld {
protected:
    // Gives every table cell its own value, so a prize read back names the row and column it came
    // from. Rows are places and columns are rolls: place 2 with roll 5 gives 0x25 in the item
    // table and 0x65 in the action table, and the 0x40 offset keeps the two tables from being
    // confused.
    Pickups() {
        course(1);
        for (uint32_t row = 0; row < 4; ++row) {
            for (uint32_t column = 0; column < 16; ++column) {
                m().set_u8(racePickupItemPrizeTable + 16 * row + column, static_cast<uint8_t>(0x10 * row + column));
                m().set_u8(racePickupActionPrizeTable + 16 * row + column,
                           static_cast<uint8_t>(0x40 + 0x10 * row + column));
            }
        }
    }
    // A pickup of `kind` at (x, y, z) facing yaw, after its init frame.
    uint32_t make_pickup(int16_t kind, int32_t x = 0, int32_t y = 0, int32_t z = 0, int16_t yaw = 0) {
        // Each call rewrites the same placement record, so a test removes its earlier pickup
        // before making another one.
        const uint32_t record = racePickupPlacementTable + race_pickup_placement::stride * kPlacement;
        m().set_u32(record, static_cast<uint32_t>(x));
        m().set_u32(record + 4, static_cast<uint32_t>(y));
        m().set_u32(record + 8, static_cast<uint32_t>(z));
        m().set_u16(record + race_pickup_placement::yaw, static_cast<uint16_t>(yaw));
        m().set_u16(record + race_pickup_placement::kind, static_cast<uint16_t>(kind));
        const uint32_t task = createCallbackTaskWithUserId(rdram(), addr::initRacePickup, 0, 100, kPlacement);
        // This frame runs only the init callback. Racers left at the spot by an earlier case must
        // not collect yet, which the idle check confirms, so a test can place its racers and
        // scores after this call and have them judged on the next frame.
        frame();
        EXPECT_EQ(callback(task), addr::updateRacePickupIdle);
        return task;
    }
    uint32_t racer(uint32_t i) { return racePlayerRecord(i); }
    int32_t score(uint32_t i) { return m().s32(racer(i) + race_player::secondScore); }
    void set_score(uint32_t i, int32_t points) {
        m().set_u32(racer(i) + race_player::secondScore, static_cast<uint32_t>(points));
    }
    // The live shard tasks, in list order.
    std::vector<uint32_t> shards() {
        std::vector<uint32_t> found;
        // Both callbacks count as a shard: one spawned directly by a test still has the init
        // callback until a task pass has run, while shards spawned during a pass have moved on to
        // the update callback by its end.
        for (uint32_t i = 0; i < kCallbackTaskCount; ++i) {
            const uint32_t task = callbackTaskRecord(i);
            if (alive(task) && (callback(task) == addr::initPickupShardParticle ||
                                callback(task) == addr::updatePickupShardParticle)) {
                found.push_back(task);
            }
        }
        return found;
    }
    void clear_shards() {
        // The list is a finished copy, so removing tasks here does not disturb the walk over the
        // task records.
        for (const uint32_t task : shards()) {
            removeCallbackTask(rdram(), task);
        }
    }
};

struct RacerSetUp {
    bool inside;
    int32_t score;
    bool computer;
};
// One frame of the idle pickup: two racers, the session settings and the random cursor go in, and
// the scores, prize and push come out. The prize is compared only for the collector; the other
// racer's held item or action must stay 0. With a collector of -1 the prize is not used.
struct RuleCase {
    const char* name;
    RacerSetUp racers[2];
    uint8_t lesson;
    int16_t course;
    int16_t kind;
    // The cursor is advanced before the table is read, and the table holds its own indices. A
    // cursor of 0 therefore yields 1, and 255 wraps round to entry 0 and yields 0; the two
    // computer cases on course 8 use these to get both outcomes.
    uint16_t mainCursor;  // the main random cursor before the frame
    int collector;        // -1: nobody
    int32_t scoreAfter[2];
    int8_t prize;  // the collector's item or action
    bool pushedWithBit;
};

TEST_F(Pickups, TheRulesDecideWhoCollectsWhatAndWhoIsPushed) {
    // Racer 0's cursor byte is 4, racer 1's 9: their rolls are 5 and 10 (columns
    // 5 and 10); both hold place 2, so the item prize is 0x25 or 0x2A.
    const RuleCase cases[] = {
        {"99 points: no collection, pushed", {{true, 99, false}, {false, 0, false}}, 0, 1, 0, 0, -1, {99, 0}, 0, true},
        {"racer 0 cannot pay, racer 1 with 150 collects",
         {{true, 10, false}, {true, 150, false}},
         0,
         1,
         0,
         0,
         1,
         {10, 50},
         0x2A,
         false},
        {"a computer racer with 30 collects and keeps 0",
         {{true, 30, true}, {false, 0, false}},
         0,
         1,
         0,
         0,
         0,
         {0, 0},
         0x25,
         false},
        {"two eligible racers: the lower index",
         {{true, 100, false}, {true, 500, false}},
         0,
         1,
         0,
         0,
         0,
         {0, 500},
         0x25,
         false},
        {"an action pickup", {{true, 200, false}, {false, 0, false}}, 0, 1, 1, 0, 0, {100, 0}, 0x65, false},
        {"lesson 7: an action pickup of prize 1",
         {{true, 200, false}, {false, 0, false}},
         7,
         1,
         0,
         0,
         0,
         {100, 0},
         1,
         false},
        {"lesson 8: an item pickup of prize 1",
         {{true, 200, false}, {false, 0, false}},
         8,
         1,
         1,
         0,
         0,
         {100, 0},
         1,
         false},
        {"lesson 3: prize 1", {{true, 200, false}, {false, 0, false}}, 3, 1, 1, 0, 0, {100, 0}, 1, false},
        {"course 8, computer, action 4, randomNextMain 1: action 6",
         {{true, 0, true}, {false, 0, false}},
         0,
         8,
         1,
         0,
         0,
         {0, 0},
         6,
         false},
        {"course 8, computer, action 4, randomNextMain 0: action 4",
         {{true, 0, true}, {false, 0, false}},
         0,
         8,
         1,
         255,
         0,
         {0, 0},
         4,
         false},
        {"course 8, human, action 4", {{true, 100, false}, {false, 0, false}}, 0, 8, 1, 0, 0, {0, 0}, 4, false},
        {"nobody inside", {{false, 0, false}, {false, 500, false}}, 0, 1, 0, 0, -1, {0, 500}, 0, false},
    };
    // The cases share one world, so each pass sets again every field that a previous case could
    // have changed, and at the end removes its shards and its pickup.
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        course(c.course);
        m().set_u8(raceSession + race_session::trainingFlag, c.lesson);
        const uint32_t task = make_pickup(c.kind, 40 * kUnit, 0, 0);
        // The action prize of column 5 in place 2 is 4 on this course's table.
        m().set_u8(racePickupActionPrizeTable + 16 * 2 + 5, c.course == 8 ? 4 : 0x65);
        for (uint32_t i = 0; i < 2; ++i) {
            // Inside means 3 units off the box's centre at x 43, so a push shows as a change in x.
            // Outside is 900 units, far beyond the 8-unit racer radius.
            place_racer(i, c.racers[i].inside ? 40 * kUnit + 3 * kUnit : 900 * kUnit, 0, 0);
            set_score(i, c.racers[i].score);
            m().set_u8(racer(i) + race_player::cpuControlled, c.racers[i].computer ? 1 : 0);
            m().set_u8(racer(i) + race_player::rank, 2);
            m().set_u8(racer(i) + race_player::randomCursor, i == 0 ? 4 : 9);
            m().set_u8(racer(i) + race_player::heldItemKind, 0);
            m().set_u8(racer(i) + race_player::heldActionKind, 0);
            m().set_u16(racer(i) + race_player::pendingHitBits, 0);
        }
        // Set after the pickup's init frame and right before the frame under test, so the case's
        // value is the one the prize rule sees.
        m().set_u16(mainRandomCursor, c.mainCursor);
        frame();
        const bool collected = callback(task) == addr::updateRacePickupCollected;
        EXPECT_EQ(collected, c.collector >= 0);
        for (uint32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(score(i), c.scoreAfter[i]) << "racer " << i;
            const bool isCollector = static_cast<int>(i) == c.collector;
            // Lesson 7 turns the pickup into an action and lesson 8 into an item, whatever its
            // placement says. Lesson 3 also forces prize 1 but keeps the placed kind, so that case
            // still looks in the action field.
            const int16_t kind = c.lesson == 7 ? 1 : c.lesson == 8 ? 0 : c.kind;
            const uint32_t held = racer(i) + (kind == 0 ? race_player::heldItemKind : race_player::heldActionKind);
            EXPECT_EQ(static_cast<int8_t>(m().u8(held)), isCollector ? c.prize : 0) << "racer " << i;
            if (isCollector) {
                // A new prize starts its slot's pop-in at 4, with slot A for items and slot B for
                // actions. An item also arrives with a count of 3, which has no counterpart for
                // actions here.
                EXPECT_EQ(m().u8(racer(i) + (kind == 0 ? race_player::itemSlotAPopIn : race_player::itemSlotBPopIn)),
                          4u);
                if (kind == 0) {
                    EXPECT_EQ(m().u8(racer(i) + race_player::heldItemCount), 3u);
                }
            }
            // The hit bit is expected only where nobody collects. In the second case racer 0
            // cannot pay and stands in the box, yet gets neither bit nor push, because racer 1's
            // collection takes that frame.
            EXPECT_EQ(hit_bits(i), c.pushedWithBit && c.racers[i].inside ? 0x0800u : 0u) << "racer " << i;
        }
        if (c.pushedWithBit) {
            EXPECT_NE(racer_x(0), 43 * kUnit) << "pushed out";
        } else if (c.racers[0].inside) {
            EXPECT_EQ(racer_x(0), 43 * kUnit) << "nobody pushed on a collecting frame";
        }
        // A collection spawns eight shards and anything else spawns none. They outlive the frame,
        // so they are cleared before the next case, whose count would otherwise include them.
        EXPECT_EQ(shards().size(), collected ? 8u : 0u);
        clear_shards();
        removeCallbackTask(rdram(), task);
    }
}

TEST_F(Pickups, TheCycleTakesFortyFramesAndFrozenFramesStillDraw) {
    const uint32_t task = make_pickup(0, 0, 10 * kUnit, 0);
    place_racer(0, 0, 10 * kUnit, 0);
    // A computer racer collects without having the full price, so this test needs no score.
    m().set_u8(racer(0) + race_player::cpuControlled, 1);
    frame();  // collected on this frame
    // The racer leaves at once, so that it is neither pushed during the cycle nor collects again
    // when the box is idle.
    place_racer(0, 900 * kUnit, 0, 0);
    ASSERT_EQ(callback(task), addr::updateRacePickupCollected);
    std::string states;
    for (int f = 1; f <= 41; ++f) {
        // Extra frozen frames are slipped in before frames 4, 13, 22, 31 and 40, which fall in the
        // collected, collected, bounce, respawn and respawn states. Each must draw but change
        // neither state nor height, and since they are not counted in the cycle, the state string
        // below also proves that no timer moved.
        if (f % 9 == 4) {
            freeze(true);
            const uint32_t before = callback(task);
            const int32_t y = m().s32(task + pickup::displayPosition + 4);
            const std::vector<Command> drawn = frame();
            EXPECT_FALSE(drawn.empty()) << "frozen frame before " << f;
            EXPECT_EQ(callback(task), before);
            EXPECT_EQ(m().s32(task + pickup::displayPosition + 4), y);
            freeze(false);
        }
        frame();
        const uint32_t now = callback(task);
        // One letter is added per unfrozen frame. The string reads c for frames 1 to 15, b for 16
        // to 23, r for 24 to 39 and i for 40 and 41, so a state that ends one frame early or late
        // shifts every letter after it.
        states += now == addr::updateRacePickupCollected ? 'c'
                  : now == addr::updateRacePickupBounce  ? 'b'
                  : now == addr::updateRacePickupRespawn ? 'r'
                  : now == addr::updateRacePickupIdle    ? 'i'
                                                         : '?';
        const int16_t t = m().s16(task + pickup::respawnTimer);
        // While respawning, the box lies 1.25 units below its base for each count left on the
        // timer: at 8 it is 10 units down, at y 0, and at 0 it is level with the base at y 10.
        // Counts of 16 and above are left out of this check.
        if (now == addr::updateRacePickupRespawn && t < 16) {
            EXPECT_EQ(m().s32(task + pickup::boxTransform + kFixedTransformTranslationOffset + 4),
                      10 * kUnit - t * 0x14000);
        }
    }
    // The state after each frame: the 16th collected frame lands, the 8th
    // bounce frame lands, the 16th respawn frame ends it.
    EXPECT_EQ(states, std::string(15, 'c') + std::string(8, 'b') + std::string(16, 'r') + "ii");
    // Back in idle, the display position floats 20 units above the placement's y of 10, which is
    // why the collected-state test below puts its racer at the base plus 20.
    EXPECT_EQ(m().s32(task + pickup::displayPosition + 4), 30 * kUnit);
}

TEST_F(Pickups, TheCollectedBoxPushesOnlyWhileItsHeightIsNegativeTheOthersAtTheBase) {
    // The display height is the base plus 20, so the two bases give heights of 30 and -40. Only
    // the second is negative, and only there may the collected state push.
    for (const int32_t base : {10 * kUnit, -60 * kUnit}) {
        SCOPED_TRACE(base);
        const uint32_t task = make_pickup(0, 0, base, 0);
        place_racer(1, 0, base, 0);
        m().set_u8(racer(1) + race_player::cpuControlled, 1);
        frame();
        // The collecting frame also spawned shards; they are dropped so that only the pickup
        // remains for the push check.
        clear_shards();
        // Racer 1 stands at the billboard's height in the collected state's first frame.
        place_racer(1, 2 * kUnit, base + 20 * kUnit, 0);
        frame();
        EXPECT_EQ(racer_x(1) != 2 * kUnit, base < 0) << "collected state";
        removeCallbackTask(rdram(), task);
    }
    const uint32_t task = make_pickup(0, 0, 10 * kUnit, 0);
    // The state is entered by setting the callback directly instead of playing the cycle up to it,
    // so the field that the state works from must be given a value first. The respawn timer is set
    // below for the same reason.
    store(rdram(), task + pickup::verticalSpeed, 0);
    setCallbackTaskCallback(rdram(), task, addr::updateRacePickupBounce);
    place_racer(2, 2 * kUnit, 10 * kUnit, 0);
    frame();
    EXPECT_NE(racer_x(2), 2 * kUnit) << "the bounce pushes at the base";
    setCallbackTaskCallback(rdram(), task, addr::updateRacePickupRespawn);
    store(rdram(), task + pickup::respawnTimer, 10);
    // The bounce has just pushed the racer away, so it is put back 2 units off centre before the
    // respawn is tried.
    place_racer(2, 2 * kUnit, 10 * kUnit, 0);
    frame();
    EXPECT_NE(racer_x(2), 2 * kUnit) << "the respawn pushes at the base";
}

TEST_F(Pickups, TheIdleDrawIsTheEmblemBillboardAndBoxWithMatricesBuiltOncePerFrame) {
    const uint32_t task = make_pickup(1, 0, 0, 0, 1024);
    const std::vector<std::vector<Command>> views = frame_views(2);
    const std::vector<Command>& v0 = views[0];
    // The 57 commands are 6 of set-up and emblem, three texture loads of 13, 4 for the billboard,
    // 6 for the box's matrix, vertices and sides, and 2 to draw the top and close.
    ASSERT_EQ(v0.size(), 57u);
    const uint32_t billboard = m().u32(task + pickup::billboardMatrix);
    const uint32_t box = m().u32(task + pickup::boxMatrix);
    const uint32_t emblem = m().u32(task + pickup::emblemMatrix);
    ASSERT_NE(billboard * box * emblem, 0u);
    EXPECT_EQ(views[1].size(), 57u);
    EXPECT_EQ(views[1][3], v0[3]) << "the second viewport reuses the emblem matrix";
    // Two viewports would use 384 bytes if each built its own matrices. The 192 used show that the
    // second one took the addresses cached in the task.
    EXPECT_EQ(m().u32(displayListScratchUsed), 3u * 64) << "three matrices for both viewports";
    const uint32_t slot28 = kCoursePictureAssetSlot;
    std::vector<Command> expected = {
        {0xE7000000, 0},
        {0xBC000806, getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), 10))},
        {0xBC000C06, getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), 11))},
        {0x01020040, emblem},
        {0x06000000, actionPickupEmblemDisplayList},
        {0x06000000, markerBeginDisplayList},
    };
    auto add = [&](const std::vector<Command>& more) { expected.insert(expected.end(), more.begin(), more.end()); };
    add(phc::test::sdk_ci4_texture_load(picture_image(slot28, 30), picture_palette(slot28, 30), 32, 32));
    // The cached billboard matrix is loaded and then multiplied by the viewport's rotation matrix,
    // so the picture can face each camera while the cached part is shared. That rotation is
    // command 20, the one that differs between the two viewports.
    add({{0x01020040, billboard},
         {0x01000040, 0x80390000},
         {0x0400207F, pickupBillboardVertices},
         {0xB1060402, 0x00060200}});
    add(phc::test::sdk_ci4_texture_load(picture_image(slot28, 33), picture_palette(slot28, 33), 32, 32));
    // The vertex command loads 20 vertices, four for each of five faces. Each command after it
    // draws two triangles, which is one face: four sides with picture 33, then the top with
    // picture 34, which needs a texture load in between.
    add({{0x01020040, box},
         {0x0400513F, pickupBoxVertices},
         {0xB1060402, 0x00060200},
         {0xB10E0C0A, 0x000E0A08},
         {0xB1161412, 0x00161210},
         {0xB11E1C1A, 0x001E1A18}});
    add(phc::test::sdk_ci4_texture_load(picture_image(slot28, 34), picture_palette(slot28, 34), 32, 32));
    add({{0xB1262422, 0x00262220}, {0x06000000, markerEndDisplayList}});
    EXPECT_EQ(v0, expected);
    EXPECT_EQ(views[1][20], (Command{0x01000040, 0x80390040})) << "each viewport's own rotation";
    // The emblem: half the box's turn, 48.0 up and bobbing (frame counter 5:
    // angle 640, sine(640) << 7).
    const int32_t bob = static_cast<int32_t>(static_cast<uint32_t>(fixedSine(rdram(), 640)) << 7);
    // The emblem's local transform sits at this offset in the task, with 16-bit rotation entries
    // first, so byte 4 is the third entry of the first row. A sine of 1.0 is 4096, so a quarter
    // turn at half scale gives -2048.
    const uint32_t local = task + 0xF8;
    EXPECT_EQ(m().s16(local + 4), -2048) << "-sin(1024) / 2: the first row's z";
    EXPECT_EQ(m().s32(local + kFixedTransformTranslationOffset + 4), 0x300000 + bob);
}

TEST_F(Pickups, ABoxFarFromTheCameraKeepsItsRebuildForALaterViewportAndAFullScratchDrawsNothing) {
    const uint32_t task = make_pickup(0);
    // Only viewport 0's camera is moved away, so the first viewport drawn cannot see the box and
    // the second can. If the matrices were built only in the first viewport, the second would have
    // none to draw with.
    world.place_camera(0, 5000 * kUnit, 0, 0);
    const std::vector<std::vector<Command>> views = frame_views(2);
    EXPECT_TRUE(views[0].empty());
    EXPECT_EQ(views[1].size(), 57u) << "built in the first viewport that sees it";
    EXPECT_EQ(m().u32(task + pickup::emblemMatrix) != 0, true);
    // A scratch too full for the emblem's matrix suppresses the whole idle draw.
    world.place_camera(0, 0, 0, 0);
    // The frame is run by hand from here, because the usual helper resets the scratch and would
    // undo the filling. The loop takes 64-byte blocks, the size of one matrix, until none is left.
    game::resetRenderScratchAllocator(rdram());
    while (allocMenuRenderScratch(rdram(), 64) != 0) {
    }
    game::resetRenderCallbackQueues(rdram());
    world.task_pass();
    m().set_u8(firstViewportPending, 1);
    // The draw must leave the command cursor where it was. A partly written draw would fail here
    // even if the emblem's matrix address were 0.
    const uint32_t from = world.cursor();
    world.draw_viewport(0);
    EXPECT_EQ(world.cursor(), from);
    EXPECT_EQ(m().u32(task + pickup::emblemMatrix), 0u);
}

TEST_F(Pickups, ShardsFlyNineDrawnFramesWithSpinsFromSuccessiveRandomBytes) {
    // Shard k's table vector: straight up for k = 0, along z for the others.
    for (uint32_t k = 0; k < 8; ++k) {
        const uint32_t entry = pickupShardVelocityTable + 12 * k;
        m().set_u32(entry + 0, 0);
        m().set_u32(entry + 4, k == 0 ? 3 * kUnit : 0);
        m().set_u32(entry + 8, k == 0 ? 0 : static_cast<uint32_t>(2 * kUnit * static_cast<int32_t>(k)));
    }
    const uint32_t task = make_pickup(0, 0, 10 * kUnit, 0, 1024);
    place_racer(0, 0, 10 * kUnit, 0);
    m().set_u8(racer(0) + race_player::cpuControlled, 1);
    // Course 1 is in use, where the prize does not draw on the main cursor, so the first byte
    // taken after 20 belongs to the first shard.
    m().set_u16(mainRandomCursor, 20);
    frame();  // collected: eight shards spawn, then run their init in this pass
    ASSERT_EQ(callback(task), addr::updateRacePickupCollected);
    const std::vector<uint32_t> made = shards();
    ASSERT_EQ(made.size(), 8u);
    std::vector<std::vector<int16_t>> spins;
    for (const uint32_t s : made) {
        EXPECT_EQ(callback(s), addr::updatePickupShardParticle);
        const uint32_t k = m().u16(s + shard::shardIndex);
        spins.push_back(
            {m().s16(s + shard::spinX), m().s16(s + shard::spinY), m().s16(s + shard::spinZ), static_cast<int16_t>(k)});
        EXPECT_EQ(m().s16(s + shard::lifetime), 10);
        EXPECT_EQ(m().s16(s + shard::angleY), 1024);
        EXPECT_EQ(m().s32(s + shard::position + 4), 10 * kUnit);
        // With a yaw of 1024, a quarter turn, a speed of 2k along z must come out as 2k along x
        // with nothing left in z. The vertical speed has no horizontal part to turn.
        if (k == 0) {
            EXPECT_EQ(m().s32(s + shard::velocity), 0);
            EXPECT_EQ(m().s32(s + shard::velocity + 4), 3 * kUnit) << "a vertical vector is not turned";
            EXPECT_EQ(m().s32(s + shard::velocity + 8), 0);
        } else {
            // (0, 0, v) turned a quarter turn: row z of the rotation is (sin, 0, cos).
            EXPECT_EQ(m().s32(s + shard::velocity), 2 * kUnit * static_cast<int32_t>(k));
            EXPECT_EQ(m().s32(s + shard::velocity + 8), 0);
        }
        EXPECT_EQ(m().u32(s + shard::shardImage), picture_image(kCoursePictureAssetSlot, 34));
        EXPECT_EQ(m().u32(s + shard::shardPalette), picture_palette(kCoursePictureAssetSlot, 34));
    }
    // The shards run their init in creation order, three bytes each: the main
    // cursor goes 21, 22, ... over the table that counts up.
    std::sort(spins.begin(), spins.end(), [](const auto& a, const auto& b) { return a[3] < b[3]; });
    for (uint32_t k = 0; k < 8; ++k) {
        // A spin is a random byte less 128. Shard 0 takes bytes 21, 22 and 23 and gets -107, -106
        // and -105; shard 7 takes 42, 43 and 44 and gets -86, -85 and -84.
        const int16_t first = static_cast<int16_t>(21 + 3 * k - 128);
        EXPECT_EQ(spins[k], (std::vector<int16_t>{first, static_cast<int16_t>(first + 1),
                                                  static_cast<int16_t>(first + 2), static_cast<int16_t>(k)}));
    }
    int drawn = 0;
    for (int f = 1; f <= 12; ++f) {
        // Two updates have brought the lifetime from 10 to 8, and the frozen frame must leave it
        // there. Its commands are not counted, so the total of nine below covers unfrozen frames
        // only.
        if (f == 3) {
            freeze(true);
            frame();
            EXPECT_EQ(m().s16(made[0] + shard::lifetime), 8) << "frozen: no ageing";
            freeze(false);
        }
        const std::vector<Command> commands = frame();
        const bool any = std::count(commands.begin(), commands.end(), Command{0xBF000000, 0x00000402}) > 0;
        drawn += any ? 1 : 0;
        // Position takes the old velocity before the fall of 1 unit per frame is applied: y goes
        // from 10 to 13 while the speed drops from 3 to 2. In the opposite order the shard would
        // be at 12.
        if (f == 1) {
            // Shard 0 moved by its velocity before the fall: y 10 + 3.
            for (const uint32_t s : made) {
                if (m().u16(s + shard::shardIndex) == 0) {
                    EXPECT_EQ(m().s32(s + shard::position + 4), 13 * kUnit);
                    EXPECT_EQ(m().s32(s + shard::velocity + 4), 2 * kUnit);
                }
            }
        }
    }
    // Updates 1 to 9 draw and the tenth frees the shard without drawing. The loop runs on to frame
    // 12 to show that nothing is drawn afterwards.
    EXPECT_EQ(drawn, 9);
    EXPECT_TRUE(shards().empty()) << "freed on the tenth update";
}

TEST_F(Pickups, AShardDrawsOneTriangleInBothWindingsWithTheTopTexture) {
    spawnPickupShardParticle(rdram(), 0, 0, 0, 0, 2);
    const std::vector<uint32_t> made = shards();
    ASSERT_EQ(made.size(), 1u);
    frame();  // the init
    const std::vector<Command> commands = frame();
    // One opening command, 13 for the texture load and 5 for the matrix, vertices, two triangles
    // and closing list make 19.
    ASSERT_EQ(commands.size(), 19u);
    const uint32_t matrix = m().u32(made[0] + shard::shardMatrix);
    std::vector<Command> expected = {{0x06000000, markerBeginDisplayList}};
    const auto load = phc::test::sdk_ci4_texture_load(picture_image(kCoursePictureAssetSlot, 34),
                                                      picture_palette(kCoursePictureAssetSlot, 34), 32, 32);
    expected.insert(expected.end(), load.begin(), load.end());
    // Both triangle commands name the same three vertices with the last two swapped, so one of
    // them faces the camera whichever way the shard has tumbled.
    expected.insert(expected.end(), {{0x01020040, matrix},
                                     {0x0400103F, pickupBoxVertices},
                                     {0xBF000000, 0x00000402},
                                     {0xBF000000, 0x00000204},
                                     {0x06000000, markerEndDisplayList}});
    EXPECT_EQ(commands, expected);
}

}  // namespace course_pickups_test

namespace course_pickups_scene_test {

using namespace game;
using namespace game::course;
using phc::test::gbi::Command;

constexpr int32_t kUnit = phc::test::kPickupUnit;
constexpr uint32_t kEmptyList = 0x80201000;  // 0xFF bytes: every kind of list ends at once
constexpr uint32_t kObjectList = 0x80202000;

// The course scene's own set-up on courses 0 and 1, every list of the course
// empty unless the test fills it, then frames with racers riding through.
class CourseScenePlay : public phc::test::PickupWorld {
protected:
    CourseScenePlay() {
        for (uint32_t b = 0; b < 0x100; ++b) {
            m().set_u8(kEmptyList + b, 0xFF);
        }
        for (uint32_t course = 0; course < 10; ++course) {
            for (const uint32_t table : std::initializer_list<uint32_t>{
                     raceCourseSceneryLists, courseTextureMarkerLists, raceCourseCoinMarkerLists,
                     courseCollectibleSpriteLists, raceScoreAttackRingLists}) {
                m().set_u32(table + 4 * course, kEmptyList);
            }
        }
        for (uint32_t id = 0; id < 4; ++id) {
            m().set_u32(raceCoursePropModelLists + 4 * id, kEmptyList);
            m().set_u32(fallingRockSpawnLists + 4 * id, kEmptyList);
        }
        // A flat course under every point the objects use.
        phc::test::CourseMeshBuilder mesh;
        mesh.at(mesh.cell(-8000, -8000, 8000, 8000));
        mesh.block_address = 0x80280000;
        mesh.heap_handle = 70;  // clear of the picture tables' blocks
        mesh.install(world.memory);
    }
    // The course, mode and race type must be in place before the set-up call, which chooses the
    // tasks to create from them. The frame that follows runs the init callbacks, so on return the
    // tasks are in their update states.
    void scene(int16_t id, uint8_t frontEndMode, uint8_t raceType) {
        course(id);
        m().set_u8(frontEndSession + front_end_session::gameMode, frontEndMode);
        m().set_u8(raceSession + race_session::raceType, raceType);
        m().set_u8(raceSession + race_session::playerCount, 1);
        world.call(fn::initRaceCourseSceneTasks);
        frame();
    }
    uint32_t racer(uint32_t i) { return racePlayerRecord(i); }
};

TEST_F(CourseScenePlay, Course1sBoxesPayOutAndComeBackItsShardsFlyAndItsMarkersPush) {
    // Pickup 6 of course 1 at (100, 0, 0), an action pickup; a marker of kind 1 at (-100, 0, 0).
    const uint32_t placement = racePickupPlacementTable + race_pickup_placement::stride * 6;
    m().set_u32(placement, static_cast<uint32_t>(100 * kUnit));
    m().set_u16(placement + race_pickup_placement::kind, 1);
    m().set_u32(courseTextureMarkerLists + 4 * 1, kObjectList);
    // A marker entry is 16 bytes, with the kind in byte 0 and x at byte 4. The 0xFF in the next
    // entry's kind byte ends the list after this one marker.
    m().set_u8(kObjectList, 1);
    m().set_u32(kObjectList + 4, static_cast<uint32_t>(-100 * kUnit));
    m().set_u8(kObjectList + 16, 0xFF);
    m().set_u8(racePickupActionPrizeTable + 16 * 0 + 1, 5);
    scene(1, 0, 0);
    place_racer(0, 100 * kUnit, 0, 0);
    m().set_u32(racer(0) + race_player::secondScore, 250);
    m().set_u8(racer(0) + race_player::randomCursor, 0);  // the roll is 1: column 1 of place 0
    place_racer(1, -100 * kUnit + 4 * kUnit, 0, 0);
    frame();
    EXPECT_EQ(m().s32(racer(0) + race_player::secondScore), 150);
    EXPECT_EQ(m().u8(racer(0) + race_player::heldActionKind), 5u);
    EXPECT_EQ(hit_bits(1), 2u) << "the marker's push and item-hit bit";
    EXPECT_NE(racer_x(1), -96 * kUnit);
    // Racer 0 still has 150 points, enough to pay again, so it is moved away until the box has
    // come back.
    place_racer(0, 900 * kUnit, 0, 0);
    // The shards fly up and are gone after ten updates; the box is back on the 41st frame.
    uint32_t shardDraws = 0;
    for (int f = 1; f <= 41; ++f) {
        const std::vector<Command> drawn = frame();
        shardDraws += static_cast<uint32_t>(std::count(drawn.begin(), drawn.end(), Command{0xBF000000, 0x00000402}));
    }
    // Each of the eight shards issues this triangle command once per drawn frame for nine frames,
    // 72 in all.
    EXPECT_EQ(shardDraws, 8u * 9);
    place_racer(0, 100 * kUnit, 0, 0);
    frame();
    // The price of 100 is taken a second time, from 150 to 50, which proves that the respawned box
    // works like a new one.
    EXPECT_EQ(m().s32(racer(0) + race_player::secondScore), 50) << "collected again";
}

TEST_F(CourseScenePlay, Course0sCollectiblesCoinsAndRingsAreCollectedAndRewarded) {
    // Mode 0: the collectible sprites and the pickups.
    m().set_u32(courseCollectibleSpriteLists, kObjectList);
    // This list ends on a 16-bit 0xFFFF in an entry's kind field at byte 2, not on a single byte
    // at the start as the marker list does.
    m().set_u16(kObjectList + 2, 0);
    m().set_u32(kObjectList + 4, static_cast<uint32_t>(50 * kUnit));
    m().set_u16(kObjectList + 16 + 2, 0xFFFF);
    scene(0, 0, 0);
    place_racer(2, 50 * kUnit, 0, 0);
    frame();
    EXPECT_EQ(m().s32(racer(2) + race_player::score), 100);
    // Every task is removed before the next set-up, since tasks of the earlier scene would
    // otherwise keep running beside the new ones and could collect or count as well.
    for (uint32_t task = 0; task < kCallbackTaskCount; ++task) {
        if (alive(callbackTaskRecord(task))) {
            removeCallbackTask(rdram(), callbackTaskRecord(task));
        }
    }
    // Mode 1, race type 0: the coin markers, collected by racer 0.
    m().set_u32(raceCourseCoinMarkerLists, kObjectList);
    scene(0, 1, 0);
    EXPECT_EQ(m().s16(racer(0) + race_player::coinMarkersOnCourse), 1);
    place_racer(0, 50 * kUnit, 0, 0);
    frame();
    EXPECT_EQ(m().s16(racer(0) + race_player::coinMarkersPassed), 1);
    for (uint32_t task = 0; task < kCallbackTaskCount; ++task) {
        if (alive(callbackTaskRecord(task))) {
            removeCallbackTask(rdram(), callbackTaskRecord(task));
        }
    }
    // Race type 1: the rings, one hit by a shot's volume.
    const uint32_t ringList = 0x80203000;
    m().set_u32(raceScoreAttackRingLists, ringList);
    // A ring entry is 20 bytes and its first field is 1 while the ring can be hit. It gets a block
    // of its own because the hit writes to it.
    m().set_u16(ringList, 1);
    m().set_u32(ringList + 4, static_cast<uint32_t>(-50 * kUnit));
    m().set_u16(ringList + 20, 0xFFFF);
    // Racer 0 still stands at x 50 from the coin part, so it is moved off before the ring scene;
    // the hit must come from the volume alone.
    place_racer(0, 900 * kUnit, 0, 0);
    scene(0, 1, 1);
    EXPECT_EQ(m().s16(racer(0) + race_player::ringsOnCourse), 1);
    const uint32_t node = 0x80210000;
    // The node's second word repeats the ring's x of -50, so the volume meets the ring on the next
    // frame. It is reached through the racer's field, which holds the node's address.
    m().set_words(node, {0, static_cast<uint32_t>(-50 * kUnit), static_cast<uint32_t>(14 * kUnit), 0,
                         static_cast<uint32_t>(3 * kUnit), 0});
    m().set_u32(racer(0) + race_player::shieldActive, node);
    frame();
    EXPECT_EQ(m().s16(racer(0) + race_player::ringsHit), 1);
    // The hit clears the entry in the course's list itself, so a later set-up from the same memory
    // would need the 1 written again.
    EXPECT_EQ(m().s16(ringList), 0);
}

TEST_F(CourseScenePlay, Course4sRidesAndTexturesAndCourse6sSnowMoveFrameByFrame) {
    scene(4, 0, 0);
    // Finds a task by its update callback, so it works only after the scene's first frame has
    // replaced the init callbacks. It returns the first match in record order, or 0 if there is
    // none.
    auto find = [&](uint32_t callback) {
        for (uint32_t i = 0; i < kCallbackTaskCount; ++i) {
            const uint32_t task = callbackTaskRecord(i);
            if (alive(task) && m().u32(task + callback_task::callback) == callback) {
                return task;
            }
        }
        return 0u;
    };
    const uint32_t carouselTask = find(addr::updateWhirlaLandCarousel);
    const uint32_t wheel = find(addr::updateWhirlaLandFerrisWheel);
    const uint32_t texture = find(addr::updateRaceCourseScrollingTexture);
    ASSERT_NE(carouselTask * wheel * texture, 0u);
    // Each value is read just before its frame and compared just after, so the check is on the
    // step per frame and not on the starting value. The scroll offset wraps at 64: from 62 it goes
    // to 0.
    for (int f = 1; f <= 3; ++f) {
        const int16_t angle = m().s16(carouselTask + carousel::angle);
        const int16_t wheelAngle = m().s16(wheel + ferris_wheel::angle);
        const int16_t scroll = m().s16(texture + scrolling_texture::scrollOffset);
        const std::vector<Command> drawn = frame();
        EXPECT_EQ(m().s16(carouselTask + carousel::angle), angle + 4);
        EXPECT_EQ(m().s16(wheel + ferris_wheel::angle), wheelAngle + 8);
        EXPECT_EQ(m().s16(texture + scrolling_texture::scrollOffset), (scroll + 2) & 0x3F);
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), Command{0x06000000, 0x0200C1C8}), drawn.end());
    }
    for (uint32_t i = 0; i < kCallbackTaskCount; ++i) {
        if (alive(callbackTaskRecord(i))) {
            removeCallbackTask(rdram(), callbackTaskRecord(i));
        }
    }
    scene(6, 0, 0);
    const uint32_t snow = find(addr::updateFrostelMountainSnowParticles);
    ASSERT_NE(snow, 0u);
    EXPECT_EQ(m().s16(snow + snow_particles::count), 15) << "one player";
    const uint32_t flakes = m().u32(snow + snow_particles::particles);
    for (int f = 1; f <= 3; ++f) {
        const uint32_t y = m().u32(flakes + 4);
        const std::vector<Command> drawn = frame();
        // The flake falls 3 units per frame and wraps within 256 units: from y 1.0, 0x10000 less
        // 0x30000 masked to 24 bits is 0xFE0000, which is 254.0. Unsigned arithmetic makes the
        // wrap below zero well defined.
        EXPECT_EQ(m().u32(flakes + 4), (y - 0x30000) & 0xFFFFFF);
        // Each flake loads its three vertices with one such command, so the count equals the
        // number of flakes and shows that none is skipped.
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), Command{0x04000C2F, snowFlakeVertices}), 15);
    }
}

}  // namespace course_pickups_scene_test
