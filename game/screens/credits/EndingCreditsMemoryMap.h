#pragma once
// The ending credits' guest cells: the credits globals every part of the
// ending shares (0x8010B1A0..0x8010B1CF), the credits task's user words, the
// assets the screen loads and the game data it reads in place. One name per
// cell; other components' names for these cells are aliases of these, but for
// the orbit camera's target offset, the menu camera's cell, which the front end
// names below the credits.

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/frontend/MenuCameraObject.h"
#include "game/frontend/ScreenFlow.h"

namespace game {

// ---- The credits globals ----
inline constexpr uint32_t endingCreditsGlobals = 0x8010B1A0;  // u16, cleared at start, no further use
// The choreography counter: 0 at start, 1 from the page text, the cast's
// values after it, 0x42 closes the logo and 0x43 starts the count to the end.
inline constexpr Cell<uint16_t> endingCreditsPhase{0x8010B1A2};  // u16
// The handshake relay's turn token (Tarrow 0, Oriel 1, Pippo 2, Oriel 3,
// Tarrow 4 -> 0; 5 ends the relay).
inline constexpr Cell<uint8_t> endingHandshakeLoopCount{0x8010B1A4};  // u8
// The snowboard icon's per-frame spin step; Tarrow's rotation states change it.
inline constexpr Cell<uint8_t> endingSpinStep{0x8010B1A5};   // u8
inline constexpr uint32_t endingCreditsUnused = 0x8010B1A6;  // u16, cleared at start, no further use
// One byte per model slot 0..4: 0 lets the aura of that slot run, non-zero
// makes it remove itself.
inline constexpr ArrayCell<uint8_t, 5> endingAuraStopFlags{0x8010B1A8};  // 5 x u8
inline constexpr uint32_t kEndingAuraSlots = 5;
// The orbit camera's target offset: x, y, z, s32 16.16; the menu camera's cell
// (game/frontend/MenuCameraObject.h), which reads it.
inline constexpr VectorCell<int32_t> endingCameraTargetOffset{menuCameraTargetOffset};  // 3 x s32
// The one actor shadow record, which Borin and Tarrow take turns with.
inline constexpr uint32_t endingActorShadow = 0x8010B1C0;      // 16 bytes
inline constexpr uint32_t kEndingCreditsAreaEnd = 0x8010B1D0;  // one past the last byte
// The bytes the credits clear at once at their start (endingCreditsGlobals
// through endingCreditsUnused).
inline constexpr uint32_t kEndingCreditsClearedBlockStart = endingCreditsGlobals;
inline constexpr uint32_t kEndingCreditsClearedBlockEnd = endingAuraStopFlags;

// `endingActorShadow`.
namespace ending_actor_shadow {
inline constexpr Field<int32_t> offsetX{0x00};    // s32 16.16
inline constexpr Field<int32_t> offsetY{0x04};    // s32 16.16
inline constexpr Field<int32_t> offsetZ{0x08};    // s32 16.16
inline constexpr Field<uint8_t> bone{0x0C};       // u8
inline constexpr Field<uint8_t> modelSlot{0x0D};  // u8, the model it is drawn under
inline constexpr uint32_t size = 16;
}  // namespace ending_actor_shadow

// The credits game task's user words.
namespace ending_credits_task {
inline constexpr TaskWord<int32_t> fadeAlpha{0};     // s32, 255 covered .. 0 shown
inline constexpr TaskWord<int32_t> frameCounter{1};  // s32, the fade-in delay, then the frames spent at phase 0x43
}  // namespace ending_credits_task

// ---- What the screen loads ----
// assetHandles slots.
inline constexpr uint32_t kEndingSpriteSheetSlot = 33;  // the ending's sprite sheet
inline constexpr uint32_t kEndingCreditsFontSlot = 34;  // the credits font
inline constexpr uint32_t kEndingIconTilemapSlot = 38;  // the snowflake and snowboard icons
inline constexpr uint32_t kEndingLogoTilemapSlot = 39;  // the logo wipe
inline constexpr uint32_t kEndingBoardModelSlot = 12;   // read by drawSnowboardModel
inline constexpr uint32_t kEndingBoardTextureSlot = 13;

// The compressed assets in load order before the board block, then the
// board textures after it.
struct EndingCreditsAsset {
    uint32_t romStart;
    uint32_t romEnd;
    uint32_t slot;
};
inline constexpr EndingCreditsAsset kEndingCreditsAssets[] = {
    {0x608560, 0x609AA0, kEndingSpriteSheetSlot},
    {0x593D10, 0x598A70, kEndingCreditsFontSlot},
    {0x609AA0, 0x60ECB0, kEndingIconTilemapSlot},
    {0x60ECB0, 0x60F1A0, kEndingLogoTilemapSlot},
};
inline constexpr EndingCreditsAsset kEndingBoardTextureAsset = {0x1EF530, 0x1F1A90, kEndingBoardTextureSlot};
// The board model block, read raw (uncompressed) into a block of its size.
inline constexpr uint32_t kEndingBoardModelRomStart = 0x14B450;
inline constexpr uint32_t kEndingBoardModelRomEnd = 0x1502A0;
inline constexpr uint32_t kEndingBoardModelSize = 20048;
static_assert(kEndingBoardModelRomEnd - kEndingBoardModelRomStart == kEndingBoardModelSize);

// ---- Game data read in place (the player's ROM) ----
inline constexpr Cell<float> endingViewportAspect{0x800E0A70};  // f32
// 25 entries of 24 bytes: s16 line count, then s16 x, s16 y per line (5 lines).
inline constexpr uint32_t endingCreditsPageLayouts = 0x800B92D4;
// 25 entries of 180 bytes: the page's MenuGlyphScript lines, each ended by 0xFFFF.
inline constexpr uint32_t endingCreditsPageText = 0x800B8140;
inline constexpr uint32_t kEndingCreditsPageCount = 25;
inline constexpr uint32_t kEndingPageLayoutSize = 24;
inline constexpr uint32_t kEndingPageTextSize = 180;
inline constexpr uint32_t kEndingPageMaxLines = 5;
// An entry of endingCreditsPageLayouts: the line count, then each line's x and y.
namespace ending_page_layout {
inline constexpr Field<int16_t> lineCount{0};
inline constexpr uint32_t lines = 2;  // screen_point per line
}  // namespace ending_page_layout

// Render queues of the ending's drawing.
inline constexpr uint32_t endingIconRenderQueue = 0x80124838;    // the two icons
inline constexpr uint32_t endingSpriteRenderQueue = 0x80124868;  // the logo, the texts, the effects

// Render queue of the ending's three-dimensional extras (the actor shadow,
// the tumbling snowboard).
inline constexpr uint32_t ending3dRenderQueue = 0x80124898;

// ---- The effects, the shadow and the sprite viewer ----
// (lastSpawnedEffectTask and lastSpawnedBoardTask, the screens' widget task
// words under the ending's names, are in EndingEffects.h.)
// Game data: four s16 frame offsets each.
inline constexpr TableCell<int16_t> endingRunDustFrameOffsets{0x800B9530};
inline constexpr TableCell<int16_t> endingSnowmanFrameOffsets{0x800B9538};
// Game data: the display list that restores the sprite state after the big
// burst's translucent trail.
inline constexpr uint32_t endingSpriteStateDisplayList = 0x800DEFF8;
// Game data: the shadow's render state display list and its four corners.
inline constexpr uint32_t endingShadowStateDisplayList = 0x800D6270;
inline constexpr uint32_t endingShadowVertices = 0x800B8100;
inline constexpr uint16_t kEndingShadowSheetEntry = 49;
// Game data: the viewer's formats (the frame number; the position report).
inline constexpr uint32_t endingViewerFrameFormat = 0x800E1060;
inline constexpr uint32_t endingViewerPositionFormat = 0x800E1070;

// ---- Phase values the screen itself gives meaning to ----
inline constexpr uint16_t kEndingPhaseStart = 0x01;       // the page text's first page has gone
inline constexpr uint16_t kEndingPhaseCloseLogo = 0x42;   // the logo starts closing
inline constexpr uint16_t kEndingPhaseLogoClosed = 0x43;  // the count to the end runs

}  // namespace game
