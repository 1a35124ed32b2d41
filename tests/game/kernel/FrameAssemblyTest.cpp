// A game frame's road from a widget to its display list, all through the
// continuation runtime: a callback task's pass pushes a draw callback, and the
// frame's assembly runs it, which draws a sprite of a loaded image table. Two
// frames alternate the frame records and their display-list scratch blocks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "tests/game/kernel/DrawingTestSupport.h"

namespace {

using namespace game;
using drawing_test::argument;
using drawing_test::DrawingWorld;
using Lines = std::vector<std::string>;

constexpr uint32_t kTableSlot = 7;

// The widget's user area: word 0 the x position it draws at, word 1 its frame count.
constexpr uint32_t kX = callback_task::userArea;
constexpr uint32_t kFrames = callback_task::userArea + 4;

class FrameAssemblyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An image table of one 16 x 8 entry in a heap block, as a screen loads it.
        setAssetHandle(rdram(), kTableSlot, allocRelocatableHeapBlock(rdram(), 0x200));
        world.memory.set_words(table(), {0, 1, 0x100, 0x00001008});

        // The draw callback: the sprite at the widget's x, through the game function.
        using namespace phc::test;
        drawSprite = ScriptedGame::expose(ScriptedGame::define(
            "drawWidgetSprite", {op::run([this](uint8_t* ram, relux_context* ctx, phc::continuation::Frame&) {
                                     const uint32_t task = argument(ctx, 0);
                                     ctx->r[phc::guest::a0] = phc::guest::sign_extend32(world.memory.u32(task + kX));
                                     ctx->r[phc::guest::a1] = 0;
                                     ctx->r[phc::guest::a2] = phc::guest::sign_extend32(
                                         getRelocatableHeapBlockBase(ram, getAssetHandle(ram, kTableSlot)));
                                     ctx->r[phc::guest::a3] = 0;
                                 }),
                                 op::call(fn::drawAssetTableSprite), op::ret()}));
        // The widget: counts its frames, moves and queues its draw callback.
        widget = drawing_test::defineGameFunction("updateWidget", [this](uint8_t* ram, relux_context* ctx) {
            const uint32_t task = argument(ctx, 0);
            world.memory.set_u32(task + kFrames, world.memory.u32(task + kFrames) + 1);
            world.memory.set_u32(task + kX, world.memory.u32(task + kX) + 10);
            addRenderCallback(ram, screenOverlayRenderQueue, drawSprite, task);
        });
        initCallbackTaskScheduler(rdram(), 0);
    }
    uint8_t* rdram() { return world.rdram(); }
    uint32_t table() { return getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), kTableSlot)); }

    // One game frame: the task pass's resets, the callback tasks, then the
    // frame submission's set-up of record `index` and the viewport assembly.
    Lines frame(uint32_t index) {
        resetRenderScratchAllocator(rdram());
        resetRenderCallbackQueues(rdram());
        world.call(fn::updateCallbackTasks);
        world.beginFrame(index, 0x8038E800 + 153600 * index);
        world.call(fn::appendViewportDisplayLists, {index});
        return world.commands();
    }

    static Lines expectedFrame(int x, const std::string& table) {
        const std::string left = std::to_string(160 + x);
        const std::string right = std::to_string(176 + x);
        return {"gsDPPipeSync()",
                "gsDPSetScissor(G_SC_NON_INTERLACE, 0, 0, 320, 240)",
                "gsSPViewport(0x800DEF18)",
                "gsSPFogFactor(128, 128)",
                "gsDPSetFogColor(0, 0, 0, 255)",
                "gsDPSetScissor(G_SC_NON_INTERLACE, 0, 0, 320, 240)",
                "gsSPDisplayList(0x800DEFF8)",
                "gsDPSetTextureImage(G_IM_FMT_CI, G_IM_SIZ_8b, 8, " + table + ")",
                "gsDPSetTile(G_IM_FMT_CI, G_IM_SIZ_8b, 1, 0, 7, 0, G_TX_CLAMP, 0, 0, G_TX_CLAMP, 0, 0)",
                "gsDPLoadSync()",
                "gsDPLoadTile(7, 0, 0, 8, 8)",
                "gsDPPipeSync()",
                "gsDPSetTile(G_IM_FMT_CI, G_IM_SIZ_4b, 1, 0, 0, 0, G_TX_CLAMP, 0, 0, G_TX_CLAMP, 0, 0)",
                "gsDPSetTileSize(0, 0, 0, 16, 8)",
                "gsDPSetTextureImage(G_IM_FMT_RGBA, G_IM_SIZ_16b, 1, " + table + ")",
                "gsDPTileSync()",
                "gsDPSetTile(G_IM_FMT_RGBA, G_IM_SIZ_4b, 0, 256, 7, 0, G_TX_WRAP, 0, 0, G_TX_WRAP, 0, 0)",
                "gsDPLoadSync()",
                "gsDPLoadTLUTCmd(7, 15)",
                "gsDPPipeSync()",
                "gsSPTextureRectangle(" + left + ", 120, " + right + ", 128, 0, 0, 0, 1, 1)",
                "gsDPPipeSync()",
                "gsDPSetScissor(G_SC_NON_INTERLACE, 0, 0, 320, 240)"};
    }
    std::string hex(uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", value);
        return text;
    }

    DrawingWorld world;
    uint32_t drawSprite = 0;
    uint32_t widget = 0;
};

TEST_F(FrameAssemblyTest, AWidgetsDrawCallbackBecomesTheFramesSpriteCommands) {
    const uint32_t task = createCallbackTask(rdram(), widget, 0, 100);
    ASSERT_NE(task, 0u);
    // The image and its palette (palette 0 sits right after the one entry).
    const std::string image = hex(table() + 0x100);
    const std::string palette = hex(table() + 16);

    Lines first = frame(0);
    Lines expected = expectedFrame(10, image);
    expected[14] = "gsDPSetTextureImage(G_IM_FMT_RGBA, G_IM_SIZ_16b, 1, " + palette + ")";
    EXPECT_EQ(first, expected);

    // The next frame is built in record 1; the queue holds only this frame's node.
    Lines second = frame(1);
    expected = expectedFrame(20, image);
    expected[14] = "gsDPSetTextureImage(G_IM_FMT_RGBA, G_IM_SIZ_16b, 1, " + palette + ")";
    EXPECT_EQ(second, expected);
    EXPECT_EQ(world.memory.u32(task + kFrames), 2u);
    EXPECT_EQ(world.memory.u32(displayListScratchBase),
              getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), 2)));

    // Once the widget removes itself, the frame has no sprite.
    removeCallbackTask(rdram(), task);
    const Lines empty = frame(0);
    EXPECT_EQ(empty.size(), 7u);
}

}  // namespace
