// The credits as pictures, the queues run as the frame runs them and the
// frame's list rendered by phc-render-task: page 0 at full brightness and the
// open logo, queued as a pass queues them (the logo first, so it is drawn
// over the page: its band shows its tiles over a glyph placed under it, the
// other glyphs their colours); and a poof with the big burst, whose current
// frame covers its translucent trail and whose base sprite lies on top.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "execution/continuation/Continuation.h"
#include "game/frame/GameFunctionIds.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/screens/credits/EndingCredits.h"
#include "game/screens/credits/EndingCreditsMemoryMap.h"
#include "game/screens/credits/EndingEffects.h"
#include "tests/fixtures/RenderTaskPicture.h"
#include "tests/game/frontend/MenuDrawingTestSupport.h"

namespace phc::test {
namespace ending_credits_picture_test {

namespace w = game::ending_transition_widget;
namespace p = game::ending_page_text;

std::array<int, 3> rgb(uint16_t c) {
    const auto eight = [](int five) { return (five << 3) | (five >> 2); };
    return {eight(c >> 11), eight((c >> 6) & 31), eight((c >> 1) & 31)};
}

// Glyph k is one colour: index k % 15 + 1 of the one palette.
std::vector<uint8_t> solidFont() {
    std::vector<menu_test::FrameSpec> frames;
    for (uint32_t k = 0; k < 16; ++k) {
        const auto index = static_cast<uint8_t>(k % 15 + 1);
        frames.push_back({16, 16, 0, false, [index](uint32_t, uint32_t) { return index; }});
    }
    return menu_test::sheetBytes(frames, menu_test::distinctPalette(1));
}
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
    world.beginFrame(0, 0x8038E800);
    world.call(game::fn::runRenderCallbacks, {game::endingSpriteRenderQueue});

    const RenderTaskPicture shot = render_frame_with_render_task(world.memory, PHC_RENDER_TASK, world.words());
    if (shot.skipped)
        GTEST_SKIP() << shot.failure;
    ASSERT_EQ(shot.failure, "");
    struct Spot {
        const char* what;
        int x, y;
        std::array<int, 3> colour;
    };
    // Logo map cell (c, 6) holds tile 1 + (c + 6) % 3, whose texel x has index
    // (x + tile) & 15 in palette tile - 1 (distinctPalette(5 (tile - 1))).
    const auto logoAt = [](int screenX) {
        const int mapX = screenX - 16;
        const int tile = 1 + (mapX / 16 + 6) % 3;
        return rgb(menu_test::distinctPalette(static_cast<uint32_t>(5 * (tile - 1)))[(mapX % 16 + tile) & 15]);
    };
    const Spot spots[] = {
        {"the logo's band at its left", 16, 20, logoAt(16)},
        {"the logo over the glyph under it", 64, 24, logoAt(64)},
        {"the second line's first glyph", 160 - 48 + 4, 120 + 4, rgb(glyphColour(1))},
        {"its second", 160 - 48 + 16 + 4, 120 + 8, rgb(glyphColour(2))},
        {"after the space", 160 - 48 + 48 + 4, 120 + 8, rgb(glyphColour(3))},
    };
    for (const Spot& spot : spots) {
        const uint8_t* px = shot.picture.at(static_cast<uint32_t>(spot.x), static_cast<uint32_t>(spot.y));
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(px[k], spot.colour[k], 10) << spot.what << " channel " << k;
    }
}

// Frame k of the sheet is one colour: index k % 15 + 1 of the one palette.
std::vector<uint8_t> solidSheet(uint32_t frames) {
    std::vector<menu_test::FrameSpec> specs;
    for (uint32_t k = 0; k < frames; ++k) {
        const auto index = static_cast<uint8_t>(k % 15 + 1);
        specs.push_back({16, 16, 0, false, [index](uint32_t, uint32_t) { return index; }});
    }
    return menu_test::sheetBytes(specs, menu_test::distinctPalette(1));
}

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
    world.beginFrame(0, 0x8038E800);
    world.call(game::fn::runRenderCallbacks, {game::endingSpriteRenderQueue});

    const RenderTaskPicture shot = render_frame_with_render_task(world.memory, PHC_RENDER_TASK, world.words());
    if (shot.skipped)
        GTEST_SKIP() << shot.failure;
    ASSERT_EQ(shot.failure, "");
    const auto colour = [](uint32_t frame) { return rgb(menu_test::distinctPalette(1)[frame % 15 + 1]); };
    struct Spot {
        const char* what;
        int x, y;
        std::array<int, 3> colour;
    };
    const Spot spots[] = {
        {"the poof's first frame", 160 + 10 + 4, 120 - 64 + 4, colour(50)},
        {"the burst's current frame, 1.5 times as wide", 160 - 78 + 20, 120 - 108 + 4, colour(39)},
        {"the base sprite over it", 160 - 61 + 12, 120 - 99 + 12, colour(49)},
    };
    for (const Spot& spot : spots) {
        const uint8_t* px = shot.picture.at(static_cast<uint32_t>(spot.x), static_cast<uint32_t>(spot.y));
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(px[k], spot.colour[k], 10) << spot.what << " channel " << k;
    }
}

}  // namespace ending_credits_picture_test
}  // namespace phc::test
