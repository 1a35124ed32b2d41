// Render callback queues and the per-frame scratch allocators: queue order,
// the command limit checked before every node, the two allocators' boundaries,
// the copy into the display-list scratch, the writeback call and the seam the
// fixed-point matrix builders allocate through.

#include "game/kernel/RenderCallbacks.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/kernel/FixedMath.h"
#include "tests/game/kernel/DrawingTestSupport.h"

namespace {

using namespace game;
using drawing_test::argument;
using drawing_test::defineGameFunction;
using drawing_test::DrawingWorld;

constexpr uint32_t kQueue = screenOverlayRenderQueue;

// The recorder is registered as a game function whose address goes into the nodes. Each time a
// queue calls it, its first argument is added to drawn, so drawn shows which nodes ran and in what
// order.
class RenderCallbacksTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda captures this fixture, so it is registered again for every test rather than
        // shared between them.
        recorder = defineGameFunction("recordDraw",
                                      [this](uint8_t*, relux_context* ctx) { drawn.push_back(argument(ctx, 0)); });
    }
    uint8_t* rdram() { return world.rdram(); }
    // The render scratch is the heap block held by asset handle 0, so its address comes from the
    // heap and is not a constant.
    uint32_t renderScratchBase() { return getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), 0)); }
    void run(uint32_t queue) { world.call(fn::runRenderCallbacks, {queue}); }

    DrawingWorld world;
    uint32_t recorder = 0;
    std::vector<uint32_t> drawn;
};

// Each new node becomes the queue's head and points to the previous one, giving C, B, A and then
// 0. Nodes are 12 bytes and come one after another from the render scratch.
TEST_F(RenderCallbacksTest, NodesPushedAThenBThenCAreDrawnCThenBThenA) {
    const uint32_t a = addRenderCallback(rdram(), kQueue, recorder, 0xA);
    const uint32_t b = addRenderCallback(rdram(), kQueue, recorder, 0xB);
    const uint32_t c = addRenderCallback(rdram(), kQueue, recorder, 0xC);
    EXPECT_EQ(a, renderScratchBase());
    EXPECT_EQ(b, a + 12);
    EXPECT_EQ(world.memory.u32(kQueue), c);
    EXPECT_EQ(world.memory.u32(c + render_callback_node::next), b);
    EXPECT_EQ(world.memory.u32(a + render_callback_node::next), 0u);
    EXPECT_EQ(world.memory.u32(b + render_callback_node::drawFunction), recorder);
    run(kQueue);
    EXPECT_EQ(drawn, (std::vector<uint32_t>{0xC, 0xB, 0xA}));
}

TEST_F(RenderCallbacksTest, ResetEmptiesEveryQueueWhileTheOldNodesStayInTheScratch) {
    std::vector<uint32_t> heads = {preViewportRenderQueue,   viewportBackgroundRenderQueue, screenTextRenderQueue,
                                   screenOverlayRenderQueue, viewportOverlayRenderQueue,    viewportTextRenderQueue,
                                   farSceneRenderQueue};
    for (uint32_t layer = 0; layer < 8; ++layer)
        heads.push_back(sceneLayerRenderQueues + 12 * layer);
    // Every node carries its own queue head's address as data, so the value read back at the end
    // identifies the farSceneRenderQueue node.
    for (uint32_t head : heads)
        ASSERT_NE(addRenderCallback(rdram(), head, recorder, head), 0u);
    // Read before the reset, because clearing the head loses the way to the node.
    const uint32_t lastNode = world.memory.u32(farSceneRenderQueue);
    resetRenderCallbackQueues(rdram());
    for (uint32_t head : heads) {
        EXPECT_EQ(world.memory.u32(head), 0u) << std::hex << head;
        run(head);
    }
    EXPECT_TRUE(drawn.empty());
    // Resetting clears the heads and does not touch the nodes, so the bytes stay in the scratch
    // memory.
    EXPECT_EQ(world.memory.u32(lastNode + render_callback_node::data), farSceneRenderQueue);
}

// The block has 16,384 bytes. The cursor goes to 4, then 16,380, then 16,384, and the next byte is
// refused with 0. A request that ends exactly at the end is granted.
TEST_F(RenderCallbacksTest, RenderScratchHandsOutItsLastByteAndThenRefuses) {
    const uint32_t base = renderScratchBase();
    EXPECT_EQ(allocRenderCallbackScratch(rdram(), 0), base) << "size 0 returns the cursor";
    EXPECT_EQ(world.memory.u32(renderScratchCursor), base);
    EXPECT_EQ(allocRenderCallbackScratch(rdram(), 1), base);
    EXPECT_EQ(world.memory.u32(renderScratchCursor), base + 4) << "rounded up to 4";
    EXPECT_EQ(allocRenderCallbackScratch(rdram(), 16380 - 4), base + 4);
    EXPECT_EQ(allocRenderCallbackScratch(rdram(), 4), base + 16380) << "ends exactly at the end";
    EXPECT_EQ(allocRenderCallbackScratch(rdram(), 1), 0u);
    EXPECT_EQ(world.memory.u32(renderScratchCursor), base + 16384) << "a refusal leaves the cursor";
    // A node needs scratch memory of its own. When that is refused, the queue head must stay
    // unchanged, or the queue would point to a node at address 0.
    EXPECT_EQ(addRenderCallback(rdram(), kQueue, recorder, 1), 0u);
    EXPECT_EQ(world.memory.u32(kQueue), 0u) << "nothing queued";

    resetRenderScratchAllocator(rdram());
    EXPECT_EQ(allocRenderCallbackScratch(rdram(), 8), base);
}

// The limit here is stricter than in the render scratch: a request must end below 32,768, not on
// it. After 32,764 bytes, 4 more would reach it exactly and are refused, with the cursor and the
// used count unchanged.
TEST_F(RenderCallbacksTest, DisplayListScratchRefusesTheAllocationThatWouldFillIt) {
    const uint32_t base = world.memory.u32(displayListScratchBase);
    EXPECT_EQ(base, getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), 1)));
    EXPECT_EQ(allocMenuRenderScratch(rdram(), 0), base);
    EXPECT_EQ(allocMenuRenderScratch(rdram(), 32762), base);  // rounds to 32764
    EXPECT_EQ(world.memory.u32(displayListScratchUsed), 32764u);
    EXPECT_EQ(allocMenuRenderScratch(rdram(), 4), 0u) << "would end at exactly 32,768";
    EXPECT_EQ(world.memory.u32(displayListScratchCursor), base + 32764);
    EXPECT_EQ(world.memory.u32(displayListScratchUsed), 32764u);
    EXPECT_EQ(allocMenuRenderScratch(rdram(), 0), base + 32764);

    // Record 1 builds its frame in the other block, from its start again.
    selectMenuRenderScratchBuffer(rdram(), 1);
    // Asset handles 1 and 2 hold the two display-list blocks. Selecting one also sets the used
    // count back to 0.
    const uint32_t other = getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), 2));
    EXPECT_NE(other, base);
    EXPECT_EQ(world.memory.u32(displayListScratchUsed), 0u);
    EXPECT_EQ(allocMenuRenderScratch(rdram(), 64), other);
}

TEST_F(RenderCallbacksTest, TheMatrixBuildersAllocateFromTheDisplayListScratch) {
    const uint32_t base = world.memory.u32(displayListScratchBase);
    const uint32_t transform = 0x80200000;
    // Sets the first matrix entry to 0x1000, which stands for 1.0 in the input's fixed-point
    // format.
    world.memory.set_u16(transform, 0x1000);
    const uint32_t matrix = allocFixedTransformMatrix(rdram(), transform);
    EXPECT_EQ(matrix, base);
    EXPECT_EQ(world.memory.u32(displayListScratchUsed), 64u);
    // The upper half of the first output word holds the integer part of entry (0, 0), so 1.0
    // appears there as 1.
    EXPECT_EQ(world.memory.u32(matrix) >> 16, 1u) << "entry (0, 0) packed as 1.0";
}

TEST_F(RenderCallbacksTest, ACommandBlockIsCopiedIntoTheScratchOrNotAtAll) {
    const uint32_t source = 0x80200000;
    // Each of the 16 words is different, so a copy that mixes up or repeats words is noticed.
    for (uint32_t word = 0; word < 16; ++word)
        world.memory.set_u32(source + 4 * word, 0x11110000 + word);
    const relux_context result = world.call(fn::copyGfxCommandBlockToScratch, {source});
    const uint32_t copy = phc::guest::low32(result.r[phc::guest::v0]);
    EXPECT_EQ(copy, world.memory.u32(displayListScratchBase));
    EXPECT_EQ(world.memory.bytes(copy, 64), world.memory.bytes(source, 64));

    // With the 64 bytes of the first copy this makes 32,708. Another 64 would end at 32,772, past
    // the limit, so the copy returns 0.
    allocMenuRenderScratch(rdram(), 32768 - 64 - 60);  // 32,708 bytes used
    EXPECT_EQ(copyGfxCommandBlockToScratch(rdram(), source), 0u);
}

// A draw callback that moves the display-list cursor on by `bytes`, as if it
// had written that many bytes of commands.
uint32_t defineCommandWriter(DrawingWorld& world, std::vector<uint32_t>& drawn, uint32_t bytes) {
    // World and drawn are captured by reference, so both must outlive the registered function. The
    // caller passes members of its fixture.
    return defineGameFunction("writeCommands", [&world, &drawn, bytes](uint8_t*, relux_context* ctx) {
        drawn.push_back(argument(ctx, 0));
        world.memory.set_u32(displayListCursor, world.memory.u32(displayListCursor) + bytes);
    });
}

TEST_F(RenderCallbacksTest, CallbacksStopOnceTheFrameHasUsed82305CommandBytes) {
    const uint32_t commandArea = world.memory.u32(frameWorkArea) + kFrameCommandAreaOffset;
    EXPECT_EQ(commandArea, world.listStart()) << "the command area is the record's display list";

    // 82,304 bytes used: the next node still runs; it takes the frame to the limit.
    world.memory.set_u32(displayListCursor, commandArea + 82304);
    const uint32_t writer = defineCommandWriter(world, drawn, 1);
    addRenderCallback(rdram(), kQueue, recorder, 3);
    addRenderCallback(rdram(), kQueue, recorder, 2);
    addRenderCallback(rdram(), kQueue, writer, 1);
    // The writer was pushed last and so runs first. It passes the check at 82,304 bytes and raises
    // the count to 82,305, which stops the two recorder nodes behind it.
    run(kQueue);
    EXPECT_EQ(drawn, std::vector<uint32_t>{1}) << "the check comes before every node";

    addRenderCallback(rdram(), screenTextRenderQueue, recorder, 4);
    // The count comes from the display-list cursor, not from the queue, so a new queue meets the
    // same limit at its first node.
    run(screenTextRenderQueue);
    EXPECT_EQ(drawn.size(), 1u) << "a later queue of the frame draws nothing";

    // A cursor behind the command area reads as a huge count: nothing runs.
    world.memory.set_u32(displayListCursor, commandArea - 8);
    run(screenTextRenderQueue);
    EXPECT_EQ(drawn.size(), 1u);
}

TEST_F(RenderCallbacksTest, WritebackPassesTheNamedBlockWithTheSelectedBlocksCount) {
    struct Call {
        uint32_t address;
        uint32_t length;
    };
    // The routine below has no captures, so it reaches the list through static storage. That
    // storage outlives one run of the test, hence the clear.
    static std::vector<Call> calls;
    calls.clear();
    ASSERT_TRUE(phc::continuation::bind_hle_routine("osWritebackDCache_relux", [](uint8_t*, relux_context* ctx) {
        calls.push_back({argument(ctx, 0), argument(ctx, 1)});
    }));
    allocMenuRenderScratch(rdram(), 100);
    // Buffer 0 is selected and has used 100 bytes. Naming buffer 1 passes that block's address but
    // still the 100 bytes counted for the selected one.
    world.call(fn::writebackMenuRenderScratchBuffer, {1});
    world.call(fn::writebackMenuRenderScratchBuffer, {0});
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].address, getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), 2)));
    EXPECT_EQ(calls[0].length, 100u);
    EXPECT_EQ(calls[1].address, getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), 1)));
    EXPECT_EQ(calls[1].length, 100u);
}

}  // namespace
