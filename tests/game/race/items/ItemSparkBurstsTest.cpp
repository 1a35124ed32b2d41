// The spark bursts of a board edge and the item texture effects that draw
// them: the movement thresholds on the high word of the squared movement, the
// frame sequences, where the two particles land, the lists they join, and the
// renderer's texture loads, matrices per viewport, full scratch and a list
// whose node is linked twice.

#include <gtest/gtest.h>

#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"
#include "tests/game/race/items/ItemEffectsTestSupport.h"

namespace item_spark_bursts_test {

using namespace game;
namespace gbi = phc::test::gbi;
using gbi::Command;
using World = phc::test::ItemEffectsWorld;
constexpr int32_t kUnit = World::kUnit;

// Four vectors of three 32-bit words laid end to end, 12 bytes apart, so writing one with set3
// leaves its neighbours untouched.
constexpr uint32_t kEdge0 = 0x80702000, kEdge1 = 0x8070200C, kPrevious0 = 0x80702018, kPrevious1 = 0x80702024;
// First word of the matrix load that goes with a drawn quad. The tests count quads by counting
// this word, since a quad that is skipped leaves none behind.
constexpr uint32_t kLoadModelView = 0x01020040;

class SparkBursts : public ::testing::Test {
protected:
    SparkBursts() {
        // Surface n gets type n, so a test's surface argument can be read as the type until the
        // test maps that surface again.
        for (uint32_t surface = 0; surface < 8; ++surface) {
            world.set_effect_type(surface, static_cast<uint8_t>(surface));
        }
    }
    uint8_t* rdram() { return world.rdram(); }
    void set3(uint32_t at, int32_t x, int32_t y, int32_t z) {
        world.memory.set_u32(at, static_cast<uint32_t>(x));
        world.memory.set_u32(at + 4, static_cast<uint32_t>(y));
        world.memory.set_u32(at + 8, static_cast<uint32_t>(z));
    }
    std::vector<int32_t> get3(uint32_t at) {
        return {world.memory.s32(at), world.memory.s32(at + 4), world.memory.s32(at + 8)};
    }
    // A segment standing at the origin that moved by (dx, dy, dz) since the
    // last frame.
    void spawn(int32_t dx, int32_t dy, int32_t dz, int16_t surface = 0) {
        // Both ends stand at the origin and their earlier places at minus the movement, so current
        // less previous is (dx, dy, dz) for either end and for the midpoint.
        set3(kEdge0, 0, 0, 0);
        set3(kEdge1, 0, 0, 0);
        set3(kPrevious0, -dx, -dy, -dz);
        set3(kPrevious1, -dx, -dy, -dz);
        spawnRaceItemTrackSparkBurst(rdram(), kEdge0, kEdge1, kPrevious0, kPrevious1, 0, surface);
    }
    std::vector<uint32_t> bursts() {
        // Both callbacks are searched because tests look for bursts before their first frame, when
        // the init is still pending, as well as after it.
        return world.tasks_with({addr::initRaceItemSparkBurst, addr::updateRaceItemSparkBurst});
    }
    uint32_t textureEffects() { return createCallbackTask(rdram(), addr::initRaceItemTextureEffects, 5, 110); }
    uint32_t head(uint32_t list) { return world.memory.u32(raceItemTextureEffectLists + 4 * list); }
    World world;
};

TEST_F(SparkBursts, TheHighWordOfTheSquaredMovementPicksNoneOrASequence) {
    struct Row {
        int32_t dx, dy, dz;
        uint32_t sequence;  // 0: no burst
    };
    // Components are 16.16, so the sum of their squares has whole squared units in its high word.
    // (5, 3, 1) gives 25 + 9 + 1 = 35, still slow, and 6 squared gives 36, the first medium value;
    // 81 + 9 + 9 = 99 is the last medium one and 100 the first fast one. One raw step below 1.0
    // squares to less than 2^32, so the high word is 0 and no burst is made.
    const Row rows[] = {
        {kUnit, 0, 0, raceSparkBurstSlowSequence},  // D = 2^32 exactly
        {kUnit - 1, 0, 0, 0},
        {0, 0, -kUnit + 1, 0},
        {5 * kUnit, 3 * kUnit, kUnit, raceSparkBurstSlowSequence},         // 35
        {6 * kUnit, 0, 0, raceSparkBurstMediumSequence},                   // 36
        {9 * kUnit, -3 * kUnit, 3 * kUnit, raceSparkBurstMediumSequence},  // 99
        {0, 10 * kUnit, 0, raceSparkBurstFastSequence},                    // 100
        {0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.dx << ", " << row.dy << ", " << row.dz);
        // Starts the row with an empty scheduler; a burst left from the row before would spoil the
        // count below.
        initCallbackTaskScheduler(rdram(), 1);
        spawn(row.dx, row.dy, row.dz);
        const std::vector<uint32_t> made = bursts();
        ASSERT_EQ(made.size(), row.sequence == 0 ? 0u : 1u);
        if (!made.empty()) {
            EXPECT_EQ(world.memory.u32(made[0] + race_item_spark_burst::sequence), row.sequence);
            // The kind sits in the low byte, so the mask drops the flags stored above it.
            EXPECT_EQ(world.memory.u16(made[0] + callback_task::kindAndFlags) & 0xFF, 5);
            EXPECT_EQ(world.memory.u16(made[0] + callback_task::priority), 50);
        }
    }
}

TEST_F(SparkBursts, ParticlesLieOnTheSegmentAndTheTypeChoosesTheList) {
    // Random 0 puts particle 0 on edge1, 15 puts particle 1 on edge0; the
    // midpoint halves toward zero.
    set3(kEdge0, 15 * kUnit, -30 * kUnit, 45 * kUnit + 1);
    set3(kEdge1, 0, 3, 0);
    // The earlier ends lie at x = -40.0, so the segment has moved at least 40.0 along x, far
    // beyond the 1.0 a burst needs.
    set3(kPrevious0, -40 * kUnit, 0, 0);
    set3(kPrevious1, -40 * kUnit, 0, 0);
    // The low four bits matter here: 0x30 gives 0 for particle 0 and 0x4F gives 15 for particle 1.
    // The high bits are set to show that they are dropped.
    world.next_random({0x30, 0x4F});
    spawnRaceItemTrackSparkBurst(rdram(), kEdge0, kEdge1, kPrevious0, kPrevious1, 0, 2);
    const std::vector<uint32_t> made = bursts();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(get3(made[0] + race_item_spark_burst::particle0), get3(kEdge1));
    EXPECT_EQ(get3(made[0] + race_item_spark_burst::particle1), get3(kEdge0));
    EXPECT_EQ(world.memory.u16(made[0] + callback_task::userId), 2);

    // Type 4 never sprays; 5 and above draw into list 0.
    initCallbackTaskScheduler(rdram(), 1);
    // A movement of 20.0 squares to 400, well into the fast range, so the type is the one reason
    // for the missing burst.
    spawn(20 * kUnit, 0, 0, 4);
    EXPECT_TRUE(bursts().empty());
    textureEffects();
    spawn(20 * kUnit, 0, 0, 5);
    spawn(20 * kUnit, 0, 0, 3);
    // With no viewports the frame runs the tasks, which link their nodes, and draws nothing. The
    // list heads can then be read as the bursts left them.
    world.frame({});
    const std::vector<uint32_t> live = bursts();
    ASSERT_EQ(live.size(), 2u);
    // The order in which the scheduler returns the two tasks is not relied on; the stored user id
    // tells them apart.
    const uint32_t type5 = world.memory.u16(live[0] + callback_task::userId) == 5 ? live[0] : live[1];
    const uint32_t type3 = type5 == live[0] ? live[1] : live[0];
    EXPECT_EQ(head(0), type5 + race_item_spark_burst::node1) << "node 1 ends at the head";
    // Node 0 is linked first and node 1 pushed in front of it, so the list reads head, node 1,
    // node 0, 0.
    EXPECT_EQ(world.memory.u32(type5 + race_item_spark_burst::node1), type5 + race_item_spark_burst::node0);
    EXPECT_EQ(world.memory.u32(type5 + race_item_spark_burst::node0), 0u);
    EXPECT_EQ(head(3), type3 + race_item_spark_burst::node1);
    EXPECT_EQ(head(1), 0u);
    // The node holds the address of its particle, not a copy of the coordinates, so the burst task
    // must outlive its place in the list.
    EXPECT_EQ(world.memory.u32(type5 + race_item_spark_burst::node0 + race_item_texture_effect_node::position),
              type5 + race_item_spark_burst::particle0);
}

// Four sequence entries on four frames, gone on the fifth update; frozen on
// its first frame it holds entry 0.
TEST_F(SparkBursts, ABurstShowsItsFourEntriesAndHoldsWhileFrozen) {
    struct Row {
        std::vector<bool> frozen;
        std::vector<int> entries;  // the vertex entry of node 0 each frame, -1 gone
    };
    // In the second row the first two frames are frozen: both show entry 1, and the first free
    // frame after them moves on to 2. The freeze delays the end by one frame because the first
    // frame shows entry 1 whether frozen or not.
    const Row rows[] = {
        {{false, false, false, false, false}, {1, 2, 3, 4, -1}},
        {{true, true, false, false, false, false}, {1, 1, 2, 3, 4, -1}},
    };
    for (const Row& row : rows) {
        initCallbackTaskScheduler(rdram(), 1);
        textureEffects();
        world.freeze(row.frozen[0]);
        spawn(2 * kUnit, 0, 0);  // slow: entries 1, 2, 3, 4
        std::vector<int> seen;
        for (size_t f = 0; f < row.entries.size(); ++f) {
            world.freeze(row.frozen[f]);
            world.frame({});
            const uint32_t node = head(0);
            // An empty list means the burst has gone. Otherwise the vertex address is turned back
            // into an entry number, at 16 bytes an entry: an offset of 48 is entry 3.
            seen.push_back(node == 0
                               ? -1
                               : static_cast<int>((world.memory.u32(node + race_item_texture_effect_node::vertices) -
                                                   raceSparkBurstVertices) /
                                                  16));
        }
        world.freeze(false);
        EXPECT_EQ(seen, row.entries);
    }
}

TEST_F(SparkBursts, TheRendererLoadsATexturePerNonEmptyList) {
    textureEffects();
    std::vector<Command> words = world.frame().front();
    EXPECT_EQ(gbi::decode_list(words), gbi::decode_list({gbi::gsSPDisplayList(raceBillboardRenderState),
                                                         gbi::gsSPDisplayList(raceBillboardRestoreState)}))
        << "no producers: the two game-data lists only";

    world.set_effect_type(6, 0);
    spawn(20 * kUnit, 0, 0, 6);  // list 0
    spawn(20 * kUnit, 0, 0, 2);  // list 2
    words = world.frame().front();
    // The image is 10 plus the list number, so lists 0 and 2 load 10 and 12. Lists 1 and 3 are
    // empty and load nothing.
    EXPECT_EQ(world.images_loaded(words), (std::vector<int>{10, 12})) << "one load per list, in list order";
    int quads = 0;
    for (const Command& c : words) {
        quads += c.w0 == kLoadModelView ? 1 : 0;
    }
    // Two bursts of two particles each, with one matrix load per particle.
    EXPECT_EQ(quads, 4);
}

TEST_F(SparkBursts, ANodeNearOnlyTheSecondViewportIsBuiltInThatPass) {
    textureEffects();
    // The product is formed first and still fits: 20000 * 65536 is 1,310,720,000, below the signed
    // 32-bit limit.
    world.place_camera(0, 20000 * kUnit / 4, 0, 0);  // 5000 units away: out of range
    spawn(20 * kUnit, 0, 0, 1);
    const auto passes = world.frame({0, 1});
    int built0 = 0, built1 = 0;
    for (const Command& c : passes[0]) {
        built0 += c.w0 == kLoadModelView ? 1 : 0;
    }
    for (const Command& c : passes[1]) {
        built1 += c.w0 == kLoadModelView ? 1 : 0;
    }
    EXPECT_EQ(built0, 0);
    EXPECT_EQ(built1, 2);
    const uint32_t node = head(1);
    // Building the matrix clears the flag. The first viewport skipped the node as out of range, so
    // the work was left to the second pass.
    EXPECT_EQ(world.memory.u8(node + race_item_texture_effect_node::rebuild), 0);
    EXPECT_EQ(world.memory.u32(node + race_item_texture_effect_node::matrix), menuRenderScratchBlockBase(rdram(), 0))
        << "the head node was built first, in the second pass";
    // Two matrices of 64 bytes, one per particle; the first pass took no scratch.
    EXPECT_EQ(world.memory.u32(displayListScratchUsed), 128u);
}

TEST_F(SparkBursts, AFullScratchDrawsNoQuad) {
    textureEffects();
    spawn(20 * kUnit, 0, 0, 1);
    // Lets the burst link its nodes before the scratch is filled. The pass below then draws the
    // same lists without running the tasks again.
    world.frame({});
    // Leaves 32 bytes of the 32,768, half of what a 64-byte matrix takes.
    world.memory.set_u32(displayListScratchCursor, world.memory.u32(displayListScratchBase) + 32768 - 32);
    const std::vector<Command> words = world.pass(0, true);
    for (const Command& c : words) {
        EXPECT_NE(c.w0, kLoadModelView);
    }
    EXPECT_EQ(world.memory.u32(head(1) + race_item_texture_effect_node::matrix), 0u);
    EXPECT_EQ(world.images_loaded(words).size(), 1u) << "the list's texture is still loaded";
}

// A node linked twice (onto itself) would make the walk endless: it stops
// after 432 nodes and the frame goes on.
TEST_F(SparkBursts, ALoopInAListStopsTheWalk) {
    textureEffects();
    world.frame({});
    constexpr uint32_t kNode = 0x80703000;
    set3(0x80703020, 0, 0, 0);
    world.memory.set_u32(kNode + race_item_texture_effect_node::next, kNode);
    world.memory.set_u32(kNode + race_item_texture_effect_node::position, 0x80703020);
    world.memory.set_u32(kNode + race_item_texture_effect_node::vertices, raceSparkBurstVertices);
    // Word 1 of the head table, so the looped node is the whole of list 1.
    world.memory.set_u32(raceItemTextureEffectLists + 4, kNode);
    testing::internal::CaptureStderr();
    const std::vector<Command> words = world.pass(0, true);
    const std::string err = testing::internal::GetCapturedStderr();
    int quads = 0;
    for (const Command& c : words) {
        quads += c.w0 == kLoadModelView ? 1 : 0;
    }
    // Each visit to the node draws one quad, so the quad count shows where the walk stopped.
    EXPECT_EQ(quads, static_cast<int>(kRaceItemTextureEffectWalkLimit));
    // The restore list still comes last: stopping the walk early must not skip it, or the
    // billboard state would leak into later drawing.
    EXPECT_EQ(words.back(), gbi::gsSPDisplayList(raceBillboardRestoreState));
    EXPECT_NE(err.find("linked twice"), std::string::npos) << err;
}

}  // namespace item_spark_bursts_test
