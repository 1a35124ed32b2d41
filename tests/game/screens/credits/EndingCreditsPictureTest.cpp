// The credits as pictures, the queues run as the frame runs them and the
// frame's list rendered by phc-render-task: page 0 at full brightness and the
// open logo, queued as a pass queues them (the logo first, so it is drawn
// over the page: its band shows its tiles over a glyph placed under it, the
// other glyphs their colours); a poof with the big burst, whose current
// frame covers its translucent trail and whose base sprite lies on top; and
// the actor shadow under a synthetic model's bone.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "execution/continuation/Continuation.h"
#include "game/frame/GameFunctionIds.h"
#include "game/frontend/MainMenuSceneModel.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/screens/credits/EndingCredits.h"
#include "game/screens/credits/EndingCreditsMemoryMap.h"
#include "game/screens/credits/EndingEffects.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/game/frontend/MenuPictureCheck.h"

namespace phc::test {
namespace ending_credits_picture_test {

namespace w = game::ending_transition_widget;
namespace p = game::ending_page_text;

// Glyph k is one colour: index k % 15 + 1 of the one palette.
std::vector<uint8_t> solidFont() { return menu_test::solidSheet(16, 16, 1); }
uint16_t glyphColour(uint32_t k) { return menu_test::distinctPalette(1)[k % 15 + 1]; }

TEST(EndingCreditsPicture, PageZeroAtFullBrightnessUnderTheOpenLogo) {
    for (const auto& row : game::detail::FolderTable<36>::rows())
        continuation::add_test_function_address(row.address, row.func);
    menu_test::MenuWorld world;
    uint8_t* rdram = world.rdram();
    game::initCallbackTaskScheduler(rdram, 0);
    menu_test::placeInSlot(rdram, game::kEndingCreditsFontSlot, solidFont());
    // The logo: 18 x 14 tiles, only map row 6 drawn (the band the open wipe shows).
    menu_test::placeInSlot(
        rdram, game::kEndingLogoTilemapSlot,
        menu_test::tilemapAsset(18, 14, 16, false, {0, 0, 0, 0}, [](uint32_t, uint32_t r) { return r != 6; }));
    // Page 0: two lines, the first under the logo's band.
    world.memory.set_u16(game::endingCreditsPageLayouts, 2);
    const int16_t lines[2][2] = {{-100, -104}, {-48, 0}};
    for (uint32_t i = 0; i < 2; ++i) {
        world.memory.set_u16(game::endingCreditsPageLayouts + 2 + 4 * i, static_cast<uint16_t>(lines[i][0]));
        world.memory.set_u16(game::endingCreditsPageLayouts + 4 + 4 * i, static_cast<uint16_t>(lines[i][1]));
    }
    const uint16_t text[] = {4, 4, 0xFFFF, 1, 2, 0xFFFE, 3, 0xFFFF};
    for (uint32_t i = 0; i < std::size(text); ++i)
        world.memory.set_u16(game::endingCreditsPageText + 2 * i, text[i]);

    const uint32_t logo = game::createCallbackTask(rdram, game::addr::initEndingCreditsTransitionLogoWipe, 0, 100);
    const uint32_t page = game::createCallbackTask(rdram, game::addr::initEndingCreditsPageTextActor, 0, 100);
    game::initEndingCreditsTransitionLogoWipe(rdram, logo);
    world.memory.set_u16(logo + w::verticalOffset, 96);
    world.memory.set_u32(logo + game::callback_task::callback,
                         game::addr::updateEndingCreditsTransitionLogoWipeWaitClose);
    game::initEndingCreditsPageTextActor(rdram, page);
    world.memory.set_u16(page + p::textBrightness, 256);
    game::resetRenderCallbackQueues(rdram);
    game::updateEndingCreditsTransitionLogoWipeWaitClose(rdram, logo);
    world.memory.set_u8(page + p::pageMode, p::kHold);
    game::updateEndingCreditsPageText(rdram, page);
    // Logo map cell (c, 6) holds tile 1 + (c + 6) % 3, whose texel x has index
    // (x + tile) & 15 in palette tile - 1 (distinctPalette(5 (tile - 1))).
    const auto logoAt = [](int screenX) {
        const int mapX = screenX - 16;
        const int tile = 1 + (mapX / 16 + 6) % 3;
        return menu_test::distinctPalette(static_cast<uint32_t>(5 * (tile - 1)))[(mapX % 16 + tile) & 15];
    };
    const std::vector<menu_test::ExpectedPatch> expected = {
        {"the logo's band at its left", 16, 20, 1, 4, logoAt(16), 256, false},
        {"the logo over the glyph under it", 64, 24, 1, 4, logoAt(64), 256, false},
        {"the second line's first glyph", 160 - 48 + 2, 120 + 2, 12, 12, glyphColour(1), 256, true},
        {"its second", 160 - 48 + 16 + 2, 120 + 2, 12, 12, glyphColour(2), 256, true},
        {"after the space", 160 - 48 + 48 + 2, 120 + 2, 12, 12, glyphColour(3), 256, true},
    };
    bool skipped = false;
    const std::string failure = menu_test::renderMenuFrameAndCompare(world, PHC_RENDER_TASK, expected, skipped);
    if (skipped)
        PHC_PEER_MISSING(failure);
    EXPECT_EQ(failure, "");
}

// Frame k of the sheet is one colour: index k % 15 + 1 of the one palette.
std::vector<uint8_t> solidSheet(uint32_t frames) { return menu_test::solidSheet(frames, 16, 1); }

TEST(EndingCreditsPicture, APoofAndTheBigBurstWithItsTrailAndBase) {
    for (const auto& row : game::detail::FolderTable<36>::rows())
        continuation::add_test_function_address(row.address, row.func);
    menu_test::MenuWorld world;
    uint8_t* rdram = world.rdram();
    game::initCallbackTaskScheduler(rdram, 0);
    menu_test::placeInSlot(rdram, game::kEndingSpriteSheetSlot, solidSheet(56));
    // The game's list that restores the sprite state after the trail.
    {
        using namespace gbi;
        const std::vector<Command> restore = {gsDPPipeSync(),
                                              combine({kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kTexel0},
                                                      {kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kTexel0}),
                                              gsDPSetRenderMode(0), gsSPEndDisplayList()};
        for (size_t i = 0; i < restore.size(); ++i) {
            world.memory.set_u32(game::endingSpriteStateDisplayList + 8 * static_cast<uint32_t>(i), restore[i].w0);
            world.memory.set_u32(game::endingSpriteStateDisplayList + 8 * static_cast<uint32_t>(i) + 4, restore[i].w1);
        }
    }
    game::resetRenderCallbackQueues(rdram);
    // A poof under a slot without a model: drawn at its offsets from (0, 0).
    game::spawnEndingCreditsCharacterVanishPoof(rdram, 10, -64, 0, 0);
    const uint32_t poof = world.memory.u32(game::lastSpawnedEffectTask);
    game::initEndingCreditsCharacterVanishPoof(rdram, poof);
    const uint32_t burst = game::createCallbackTask(rdram, game::addr::initEndingCreditsBorinBigBurst, 0, 100);
    game::initEndingCreditsBorinBigBurst(rdram, burst);
    for (int i = 0; i < 6; ++i)
        game::updateEndingCreditsBorinBigBurst(rdram, burst);  // on frame 2
    ASSERT_EQ(world.memory.u16(burst + game::big_burst_effect::frameIndex), 2);
    game::resetRenderCallbackQueues(rdram);
    game::resetRenderScratchAllocator(rdram);
    game::updateEndingCreditsCharacterVanishPoof(rdram, poof);
    game::updateEndingCreditsBorinBigBurst(rdram, burst);
    const auto colour = [](uint32_t frame) { return menu_test::distinctPalette(1)[frame % 15 + 1]; };
    const std::vector<menu_test::ExpectedPatch> expected = {
        {"the poof's first frame", 160 + 10 + 2, 120 - 64 + 2, 12, 12, colour(50), 256, false},
        // Below the drawing area's top edge (y 16), beside the base.
        {"the burst's current frame, stretched", 160 - 78 + 2, 16, 15, 4, colour(39), 256, false},
        {"the base sprite over it", 160 - 61 + 2, 120 - 99 + 2, 12, 12, colour(49), 256, false},
    };
    bool skipped = false;
    const std::string failure = menu_test::renderMenuFrameAndCompare(world, PHC_RENDER_TASK, expected, skipped);
    if (skipped)
        PHC_PEER_MISSING(failure);
    EXPECT_EQ(failure, "");
}

// The shadow under bone 9 of a synthetic model in slot 4, in an orthographic
// scene of one pixel a unit around the screen's centre (y up): the game's
// state list, the square's corners and the identity template are written as
// the game data would hold them.
TEST(EndingCreditsPicture, TheShadowLiesUnderItsBone) {
    for (const auto& row : game::detail::FolderTable<36>::rows())
        continuation::add_test_function_address(row.address, row.func);
    menu_test::MenuWorld world;
    uint8_t* rdram = world.rdram();
    menu_test::placeInSlot(rdram, game::kEndingSpriteSheetSlot, solidSheet(56));
    const uint32_t model =
        menu_test::placeInSlot(rdram, game::sceneModelRecordSlot(4), std::vector<uint8_t>(game::scene_model::size, 0));
    const uint16_t identity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    const uint32_t bone = game::scene_model::world(model, 9);
    for (uint32_t i = 0; i < 9; ++i) {
        world.memory.set_u16(game::kFixedTransformTemplateAddress + 2 * i, identity[i]);
        world.memory.set_u16(bone + 2 * i, identity[i]);
    }
    world.memory.set_u32(bone + 0x14, 20u << 16);
    world.memory.set_u32(bone + 0x18, 10u << 16);
    world.memory.set_u8(game::endingActorShadow + game::ending_actor_shadow::bone, 9);
    world.memory.set_u8(game::endingActorShadow + game::ending_actor_shadow::modelSlot, 4);
    // The square's corners: -8..8, texture 0..16 texels (10.5).
    const int16_t corners[4][4] = {{-8, -8, 0, 0}, {8, -8, 512, 0}, {8, 8, 512, 512}, {-8, 8, 0, 512}};
    for (uint32_t v = 0; v < 4; ++v) {
        const uint32_t at = game::endingShadowVertices + 16 * v;
        world.memory.set_u16(at + 0, static_cast<uint16_t>(corners[v][0]));
        world.memory.set_u16(at + 2, static_cast<uint16_t>(corners[v][1]));
        world.memory.set_u16(at + 4, 0);
        world.memory.set_u16(at + 8, static_cast<uint16_t>(corners[v][2]));
        world.memory.set_u16(at + 10, static_cast<uint16_t>(corners[v][3]));
        world.memory.set_u32(at + 12, 0xFFFFFFFF);
    }
    using namespace gbi;
    const std::vector<Command> state = {{0xB6000000, 0xFFFFFFFF},
                                        {0xBB000001, 0xFFFFFFFF},
                                        gsDPPipeSync(),
                                        combine({kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kTexel0},
                                                {kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kTexel0}),
                                        gsDPSetRenderMode(0),
                                        gsDPSetTextureLUT(true, false),
                                        gsSPEndDisplayList()};
    for (size_t i = 0; i < state.size(); ++i) {
        world.memory.set_u32(game::endingShadowStateDisplayList + 8 * static_cast<uint32_t>(i), state[i].w0);
        world.memory.set_u32(game::endingShadowStateDisplayList + 8 * static_cast<uint32_t>(i) + 4, state[i].w1);
    }
    // The viewport (160 x 120 around the centre) and a projection of 1/160, 1/120.
    constexpr uint32_t kViewport = 0x80600000, kProjection = 0x80600040;
    const uint16_t vp[8] = {640, 480, 511, 0, 640, 480, 511, 0};
    for (uint32_t i = 0; i < 8; ++i)
        world.memory.set_u16(kViewport + 2 * i, vp[i]);
    const int32_t m[16] = {65536 / 160, 0, 0, 0, 0, 65536 / 120, 0, 0, 0, 0, 65536 / 1024, 0, 0, 0, 0, 65536};
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t whole = static_cast<uint32_t>(m[i]) >> 16, fraction = static_cast<uint32_t>(m[i]) & 0xFFFF;
        const uint32_t word = i / 2, high = i % 2 == 0;
        const uint32_t intAt = kProjection + 4 * word, fracAt = kProjection + 32 + 4 * word;
        world.memory.set_u32(intAt, high ? (world.memory.u32(intAt) & 0xFFFF) | (whole << 16)
                                         : (world.memory.u32(intAt) & 0xFFFF0000) | whole);
        world.memory.set_u32(fracAt, high ? (world.memory.u32(fracAt) & 0xFFFF) | (fraction << 16)
                                          : (world.memory.u32(fracAt) & 0xFFFF0000) | fraction);
    }
    game::resetRenderCallbackQueues(rdram);
    game::resetRenderScratchAllocator(rdram);
    game::addEndingActorShadowRenderCallback(rdram, game::endingActorShadow);
    // The square spans x 172..188 and y 102..118 on screen.
    const uint16_t image = menu_test::distinctPalette(1)[49 % 15 + 1];
    const std::vector<menu_test::ExpectedPatch> expected = {
        {"the shadow", 174, 104, 12, 12, image, 256, false},
        {"left of it", 160, 104, 8, 12, 0x0001, 256, false},
        {"above it", 174, 92, 12, 6, 0x0001, 256, false},
    };
    bool skipped = false;
    const std::string failure = menu_test::renderMenuFrameAndCompare(
        world, PHC_RENDER_TASK, {{0x03800010, kViewport}, {0x01030040, kProjection}}, {game::ending3dRenderQueue},
        expected, skipped);
    if (skipped)
        PHC_PEER_MISSING(failure);
    EXPECT_EQ(failure, "");
}

}  // namespace ending_credits_picture_test
}  // namespace phc::test
