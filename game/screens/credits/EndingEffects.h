#pragma once
// The ending's sprite effects the cast creates (EndingEffects.cpp), the actor
// shadow under a bone of a character (EndingActorShadow.cpp) and the
// developer's viewer of the ending sprite sheet (EndingSpriteDebugViewer.cpp).
// Every effect is a kind-0 callback task with an init, an update and a draw;
// the spawn functions create one and fill its arguments in. Game thread only.

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/credits/EndingCreditsMemoryMap.h"

namespace game {

// The spawn functions leave the new task's address in the screens' first
// widget task word; nothing in the ending reads it.
inline constexpr Cell<uint32_t> lastSpawnedEffectTask{menuWidgetTasks};     // u32
inline constexpr Cell<uint32_t> lastSpawnedBoardTask{menuWidgetTasks + 4};  // u32

// The effects that follow a character (poof, looping sparkle, aura).
namespace following_effect {
inline constexpr Field<int16_t> screenX{0x18};      // s16, bone 7's x on screen
inline constexpr Field<int16_t> screenY{0x1A};      // s16
inline constexpr Field<int16_t> offsetX{0x1C};      // s16
inline constexpr Field<int16_t> offsetY{0x1E};      // s16
inline constexpr Field<uint16_t> frameIndex{0x20};  // u16
inline constexpr Field<uint16_t> frameTimer{0x22};  // u16
inline constexpr Field<uint8_t> mirror{0x25};       // u8
inline constexpr Field<uint8_t> modelSlot{0x26};    // u8
}  // namespace following_effect

// The run dust and the effects drawn at a fixed place.
namespace placed_effect {
inline constexpr Field<int16_t> screenX{0x18};      // s16
inline constexpr Field<int16_t> screenY{0x1A};      // s16
inline constexpr Field<uint16_t> frameIndex{0x1C};  // u16
inline constexpr Field<uint16_t> frameTimer{0x1E};  // u16
}  // namespace placed_effect

namespace speed_lines_effect {
inline constexpr ArrayField<int16_t, 3> x{0x18};   // 3 x s16
inline constexpr ArrayField<int16_t, 3> y{0x1E};   // 3 x s16
inline constexpr Field<uint16_t> lineIndex{0x24};  // u16
inline constexpr Field<uint16_t> counter{0x26};    // u16
}  // namespace speed_lines_effect

namespace big_burst_effect {
inline constexpr Field<int16_t> baseX{0x18};         // s16
inline constexpr Field<int16_t> baseY{0x1A};         // s16
inline constexpr Field<int16_t> burstX{0x1C};        // s16
inline constexpr Field<int16_t> burstY{0x1E};        // s16
inline constexpr Field<uint16_t> frameIndex{0x20};   // u16
inline constexpr Field<uint16_t> frameTimer{0x22};   // u16
inline constexpr Field<uint16_t> repeatCount{0x24};  // u16
inline constexpr Field<uint8_t> stage{0x26};         // u8
}  // namespace big_burst_effect

// The sprite viewer's task.
namespace sprite_viewer {
inline constexpr Field<int16_t> screenX{0x18};     // s16, -104..104
inline constexpr Field<int16_t> screenY{0x1A};     // s16, -116..104
inline constexpr Field<int16_t> frameIndex{0x1C};  // s16, 0..52
inline constexpr Field<uint8_t> visible{0x1E};     // u8
inline constexpr Field<uint8_t> mirror{0x1F};      // u8, 0 or 1
// The frame number's text, 16 bytes: the game keeps it on its stack.
inline constexpr uint32_t text = 0x28;
inline constexpr uint32_t kTextSize = 16;
// The frame format as drawn (16 bytes), ended before a %s or %n.
inline constexpr uint32_t format = 0x38;
}  // namespace sprite_viewer

// A followed bone's raw 16.16 coordinate on screen: divided by 0x24000 (2.25
// world units a pixel), truncating toward zero.
constexpr int16_t endingBoneToScreen(int32_t raw) { return static_cast<int16_t>(raw / 0x24000); }

// ---- Spawns: a task that cannot be created (kind 0 exhausted) is dropped,
// and nothing is written ----
void spawnEndingCreditsCharacterVanishPoof(uint8_t* rdram, int16_t offsetX, int16_t offsetY, uint8_t modelSlot,
                                           uint8_t mirror);
void spawnEndingCreditsCharacterLoopingSparkle(uint8_t* rdram, int16_t offsetX, int16_t offsetY, uint8_t modelSlot);
void spawnEndingCreditsCharacterAura(uint8_t* rdram, int16_t offsetX, int16_t offsetY, uint8_t modelSlot,
                                     uint8_t mirror);
void spawnEndingCreditsSmallBurst(uint8_t* rdram, int16_t x, int16_t y);
void spawnEndingCreditsPhaseAdvanceSparkle(uint8_t* rdram, int16_t x, int16_t y);
void spawnEndingCreditsDelayedSparkle(uint8_t* rdram, int16_t x, int16_t y, uint8_t longHold);

// ---- The effects' callbacks (each takes its task) ----
void initEndingCreditsCharacterVanishPoof(uint8_t* rdram, uint32_t task);
void updateEndingCreditsCharacterVanishPoof(uint8_t* rdram, uint32_t task);
void drawEndingCreditsCharacterVanishPoof(uint8_t* rdram, uint32_t task);
void initEndingCreditsCharacterLoopingSparkle(uint8_t* rdram, uint32_t task);
void updateEndingCreditsCharacterLoopingSparkle(uint8_t* rdram, uint32_t task);
void drawEndingCreditsCharacterLoopingSparkle(uint8_t* rdram, uint32_t task);
void initEndingCreditsCharacterAura(uint8_t* rdram, uint32_t task);
void updateEndingCreditsCharacterAura(uint8_t* rdram, uint32_t task);
void drawEndingCreditsCharacterAura(uint8_t* rdram, uint32_t task);
void initEndingCreditsWrennaRunDust(uint8_t* rdram, uint32_t task);
void updateEndingCreditsWrennaRunDust(uint8_t* rdram, uint32_t task);
void drawEndingCreditsWrennaRunDust(uint8_t* rdram, uint32_t task);
void initEndingCreditsSmallBurst(uint8_t* rdram, uint32_t task);
void updateEndingCreditsSmallBurst(uint8_t* rdram, uint32_t task);
void drawEndingCreditsSmallBurst(uint8_t* rdram, uint32_t task);
void initEndingCreditsTarrowRisingStar(uint8_t* rdram, uint32_t task);
void updateEndingCreditsTarrowRisingStar(uint8_t* rdram, uint32_t task);
void drawEndingCreditsTarrowRisingStar(uint8_t* rdram, uint32_t task);
void initEndingCreditsIdleSparkle(uint8_t* rdram, uint32_t task);
void updateEndingCreditsIdleSparkle(uint8_t* rdram, uint32_t task);
void drawEndingCreditsIdleSparkle(uint8_t* rdram, uint32_t task);
void initEndingCreditsPhaseAdvanceSparkle(uint8_t* rdram, uint32_t task);
void updateEndingCreditsPhaseAdvanceSparkle(uint8_t* rdram, uint32_t task);
void drawEndingCreditsPhaseAdvanceSparkle(uint8_t* rdram, uint32_t task);
void initEndingCreditsDelayedSparkle(uint8_t* rdram, uint32_t task);
void updateEndingCreditsDelayedSparkle(uint8_t* rdram, uint32_t task);
void drawEndingCreditsDelayedSparkle(uint8_t* rdram, uint32_t task);
void initEndingCreditsBorinSnowmanEntrance(uint8_t* rdram, uint32_t task);
void updateEndingCreditsBorinSnowmanEntrance(uint8_t* rdram, uint32_t task);
void drawEndingCreditsBorinSnowmanEntrance(uint8_t* rdram, uint32_t task);
void initEndingCreditsBorinBigBurst(uint8_t* rdram, uint32_t task);
void updateEndingCreditsBorinBigBurst(uint8_t* rdram, uint32_t task);
void drawEndingCreditsBorinBigBurst(uint8_t* rdram, uint32_t task);
void initEndingCreditsWrennaSpeedLines(uint8_t* rdram, uint32_t task);
void updateEndingCreditsWrennaSpeedLines(uint8_t* rdram, uint32_t task);
void drawEndingCreditsWrennaSpeedLine(uint8_t* rdram, uint32_t task);

// ---- The actor shadow ----
// Queues the shadow described by `record` (endingActorShadow) for this frame.
void addEndingActorShadowRenderCallback(uint8_t* rdram, uint32_t record);
// The shadow's commands; `locals` is 64 bytes of guest memory for the draw's
// own transform and vectors (the registered function passes its stack).
void drawEndingActorShadowAt(uint8_t* rdram, uint32_t record, uint32_t locals);

// ---- The sprite viewer ----
void initEndingObjectSpriteDebugViewerActor(uint8_t* rdram, uint32_t task);
void drawEndingObjectSpriteDebugViewer(uint8_t* rdram, uint32_t task);

}  // namespace game
