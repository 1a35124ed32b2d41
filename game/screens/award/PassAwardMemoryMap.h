#pragma once
// The pass award screen's guest cells: its task's user word, the widgets'
// user areas, the asset slots it loads, the render queues it draws from and
// the game data tables it reads (ROM data, only read). The cells other
// components give are used under their own names.

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RenderScratch.h"

namespace game {

// Game task 4's user word 0 (+0x18): the intro countdown (5), then the show
// countdown (300), finally 255.
inline constexpr TaskWord<int32_t> kPassAwardCountdownWord{0};  // s32
inline constexpr int32_t kPassAwardIntroFrames = 5;
inline constexpr int32_t kPassAwardShowFrames = 300;

// The highest pass level and the courses whose first places earn the levels.
inline constexpr uint8_t kPassAwardTopLevel = 3;

// The winner's task (user id = the winner's character).
namespace pass_award_winner {
inline constexpr Field<uint8_t> voicePending{0x18};  // u8, 1 until the voice has played
}  // namespace pass_award_winner

// An opponent's task (user id = the opponent's character).
namespace pass_award_opponent {
inline constexpr Field<int32_t> modelSlot{0x18};   // s32, k = 1..4
inline constexpr Field<int16_t> startDelay{0x1C};  // s16, 15 x k frames
}  // namespace pass_award_opponent

// The banner model's task and its afterimages.
namespace banner_model {
inline constexpr Field<int32_t> x{0x18};               // s32 16.16
inline constexpr Field<int32_t> y{0x1C};               // s32 16.16
inline constexpr Field<int32_t> z{0x20};               // s32 16.16
inline constexpr VectorField<int32_t> position{0x18};  // s32[3], one with x, y and z
inline constexpr Field<int32_t> counter{0x30};         // s32, the flight, +16 a frame (the model only)
inline constexpr Field<int16_t> roll{0x34};            // s16 FixedAngle about z
inline constexpr Field<int16_t> alpha{0x36};           // s16
// The FixedTransform the draw builds; the game builds it on its stack, this
// build in the record's unused user area.
inline constexpr uint32_t drawTransform = 0x40;  // 32 bytes
}  // namespace banner_model

// The banner sprite's task (created without an init: its area starts zeroed).
namespace banner_sprite {
inline constexpr Field<int16_t> glint{0x18};        // s16, 0..60
inline constexpr Field<int16_t> paletteStep{0x1A};  // s16, 0..9
}  // namespace banner_sprite

// The award label's task (user id = level - 1).
namespace pass_award_label {
inline constexpr Field<int16_t> delay{0x18};  // s16, 80 frames
inline constexpr Field<int16_t> alpha{0x1A};  // s16, 0 rising by 32 to 255
}  // namespace pass_award_label

// A confetti particle's task (user id = the viewport it is drawn in).
namespace falling_confetti {
inline constexpr Field<int16_t> x{0x18};           // s16, 1/16 pixel
inline constexpr Field<int16_t> y{0x1A};           // s16, 1/16 pixel, grows downwards
inline constexpr Field<int16_t> frame{0x1C};       // s16, 0..3
inline constexpr Field<int16_t> amplitude{0x1E};   // s16, 0..15 (sway)
inline constexpr Field<int16_t> velocity{0x20};    // s16, 1/16 pixel a frame (drift)
inline constexpr Field<int16_t> fallSpeed{0x22};   // s16, 1/16 pixel a frame
inline constexpr Field<int16_t> phase{0x24};       // s16 FixedAngle (sway), ramp direction -1, 0, 1 (drift)
inline constexpr Field<int16_t> direction{phase};  // the drift's name of the same field
inline constexpr Field<int16_t> rampCount{0x26};   // s16 (drift)
inline constexpr Field<int16_t> size{0x28};        // s16, 32 or 27 (1/32 of natural size)
inline constexpr Field<int16_t> colour{0x2A};      // s16, 0..4
}  // namespace falling_confetti
inline constexpr uint32_t kConfettiKind = 5;
inline constexpr int16_t kConfettiBottom = 1761;  // y at which a particle goes

// assetHandles slots the screen loads (ROM ranges in PassAwardCelebration.cpp).
inline constexpr uint32_t kConfettiSheetSlot = 42;
inline constexpr uint32_t kPassAwardSheetSlot = 34;
inline constexpr uint32_t kPodiumModelSlot = 8;           // raw: the display lists (segment 2)
inline constexpr uint32_t kPodiumTextureSlot = 9;         // segment 3
inline constexpr uint32_t kCourseBackdropModelSlot = 14;  // raw: the display list (segment 2)
inline constexpr uint32_t kCourseBackdropTextureSlot = 18;

// Render queues (heads) the widgets queue their draws on.
inline constexpr uint32_t passAwardBackdropRenderQueue = farSceneRenderQueue;     // 0x801248F8
inline constexpr uint32_t passAwardPodiumRenderQueue = sceneLayerRenderQueue(1);  // 0x801248A4
inline constexpr uint32_t bannerModelRenderQueue = sceneLayerRenderQueue(5);      // 0x801248D4
inline constexpr uint32_t confettiRenderQueue = viewportOverlayRenderQueue;       // 0x80124878
inline constexpr uint32_t bannerSpriteRenderQueue = viewportOverlayRenderQueue;   // 0x80124878
inline constexpr uint32_t passAwardLabelRenderQueue = screenOverlayRenderQueue;   // 0x80124868
static_assert(passAwardPodiumRenderQueue == 0x801248A4 && bannerModelRenderQueue == 0x801248D4);

// Game data (the player's ROM).
inline constexpr TableCell<uint8_t> passAwardOpponentTable{0x800BB810};       // u8 [character][4]
inline constexpr TableCell<uint8_t> passAwardWinnerAnimations{0x800D5730};    // u8 by character
inline constexpr ArrayCell<int16_t, 6> passAwardWinnerVoices{0x800D5738};     // s16 by character
inline constexpr TableCell<uint8_t> passAwardOpponentAnimations{0x800D5744};  // u8 by character
inline constexpr ArrayCell<int32_t, 5> passAwardOpponentX{0x800D5748};  // s32 16.16 by model slot 1..4 (entry 0 unused)
inline constexpr uint32_t congratulationsBannerVertices = 0x800D57C8;   // 4 vertices
inline constexpr ArrayCell<int16_t, 10> congratulationsBannerPalettes{0x800D5808};  // 10 x s16
inline constexpr ArrayCell<int16_t, 4> passAwardLabelPalettes{0x800D581C};          // 4 x s16
inline constexpr uint32_t congratulationsBannerRenderMode = 0x800D60E0;             // display list
// The list the label calls last: the sprites' render mode list (0x800DEFF8).
inline constexpr uint32_t passAwardLabelRenderModeEnd = spriteRenderModeDisplayList;
inline constexpr ArrayCell<float, 3> passAwardViewportAspects{0x800E1090};  // 3 x f32
inline constexpr uint32_t passAwardModelMatrix = identityMatrixTemplate;    // 0x800DEE50

}  // namespace game
