#pragma once
// The scrolling menu backdrop: a callback task whose tilemap (the asset in
// slot 38) scrolls one pixel right and one up per frame and wraps; and the
// debug scroller that moves a tilemap with the C buttons. Game thread only.

#include <cstdint>

#include "game/frame/GuestCells.h"

namespace game {

// Offsets in the backdrop task (from the record's start; the user area is at +0x18).
namespace scrolling_backdrop {
inline constexpr Field<int16_t> wrapColumns{0x18};  // s16, the map's stride
inline constexpr Field<int16_t> wrapRows{0x1A};     // s16, the map's rows
inline constexpr uint32_t tilemap = 0x1C;           // tilemap record (scroll X at +0x1C, Y at +0x1E)
}  // namespace scrolling_backdrop

// The debug scroller's tilemap record lies at +0x18 of its task.
inline constexpr uint32_t kDebugScrollerTilemap = 0x18;

void initScrollingMenuBackdropActor(uint8_t* rdram, uint32_t task);
void updateScrollingMenuBackdropActor(uint8_t* rdram, uint32_t task);
void drawScrollingMenuBackdropActor(uint8_t* rdram, uint32_t task);
void initMenuSpriteActorDebugControls(uint8_t* rdram, uint32_t task);
void updateMenuSpriteActorDebugControls(uint8_t* rdram, uint32_t task);

// Empty routines among the menu drawing code; nothing refers to them.
void noOpMenuTilemapCallback(uint8_t* rdram);
void noOpMenuRendererCallback(uint8_t* rdram);
void n_alSynFreeFX(uint8_t* rdram, uint32_t pointer);

}  // namespace game
