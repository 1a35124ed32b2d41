#pragma once
// The ending credits screen: game task 4 from its set-up to its hand-back
// (EndingCreditsFlow.cpp), the three transition widgets
// (EndingCreditsTransitions.cpp) and the page text actor
// (EndingCreditsPageText.cpp). The cast the screen creates runs on the frame
// of EndingCast.h. The cells are in EndingCreditsMemoryMap.h; the widgets'
// records and the functions tests call directly are here.

#include <cstdint>

#include "game/frame/GuestCells.h"

namespace game {

// A transition widget's CallbackTask: its draw place and a tilemap record.
namespace ending_transition_widget {
inline constexpr Field<int16_t> x{0x18};                 // s16, passed to the tilemap draw as its wrap width
inline constexpr Field<int16_t> y{0x1A};                 // s16, its wrap height
inline constexpr Field<int16_t> counter{0x1C};           // s16, the logo's frame counter
inline constexpr uint32_t tilemap = 0x20;                // the tilemap record (MenuTilemapSprites.h)
inline constexpr Field<int16_t> horizontalOffset{0x20};  // s16, the record's scroll x
inline constexpr Field<int16_t> verticalOffset{0x22};    // s16, the record's scroll y
inline constexpr Field<int16_t> tilemapWord0{0x28};      // s16, the tilemap's first halfword
inline constexpr Field<int16_t> tilemapWord1{0x2A};      // s16, its second
}  // namespace ending_transition_widget

// The page text actor's CallbackTask.
namespace ending_page_text {
inline constexpr Field<int16_t> theEndX{0x1C};         // s16, the closing text's left half
inline constexpr Field<int16_t> theEndY{0x1E};         // s16
inline constexpr Field<uint16_t> pageIndex{0x20};      // u16, 0..24
inline constexpr Field<uint16_t> stepCounter{0x22};    // u16, frames in the wait and hold modes
inline constexpr Field<int16_t> textBrightness{0x24};  // s16, 0..256
inline constexpr Field<uint8_t> pageMode{0x26};        // u8
// The line being drawn, 42 codes: the game keeps it on its stack, here it
// lives in the actor's unused user area.
inline constexpr uint32_t lineBuffer = 0x28;
inline constexpr uint8_t kFadeIn = 0;
inline constexpr uint8_t kHold = 1;
inline constexpr uint8_t kFadeOut = 2;
inline constexpr uint8_t kWait = 3;
}  // namespace ending_page_text

// The line buffer's room: 41 codes and the end code.
inline constexpr uint32_t kEndingPageLineCodes = 41;

// What copying one line gives: the codes copied (the end code after them not
// counted) and the read position after the line's end code (or the entry's end).
struct EndingPageLine {
    uint32_t codes;
    uint32_t next;
};
// Copies the line at `from` into `buffer` and ends it with 0xFFFF; reads stop
// at `entryEnd`, and codes past the 41st are passed over, not copied.
EndingPageLine copyEndingCreditsPageLine(uint8_t* rdram, uint32_t from, uint32_t entryEnd, uint32_t buffer);

// The widgets' and the page text's callbacks (each takes its task).
void initEndingCreditsTransitionLogoWipe(uint8_t* rdram, uint32_t task);
void updateEndingCreditsTransitionLogoWipeOpen(uint8_t* rdram, uint32_t task);
void updateEndingCreditsTransitionLogoWipeWaitClose(uint8_t* rdram, uint32_t task);
void updateEndingCreditsTransitionLogoWipeClose(uint8_t* rdram, uint32_t task);
void updateEndingCreditsTransitionLogoWipeIdle(uint8_t* rdram, uint32_t task);
void drawEndingCreditsTransitionLogoWipe(uint8_t* rdram, uint32_t task);
void initEndingCreditsTransitionSnowflakeIcon(uint8_t* rdram, uint32_t task);
void updateEndingCreditsTransitionSnowflakeIconIdle(uint8_t* rdram, uint32_t task);
void updateEndingCreditsTransitionSnowflakeIconForwardSpin(uint8_t* rdram, uint32_t task);
void updateEndingCreditsTransitionSnowflakeIconReverseSpin(uint8_t* rdram, uint32_t task);
void drawEndingCreditsTransitionSnowflakeIcon(uint8_t* rdram, uint32_t task);
void initEndingCreditsTransitionSnowboardIcon(uint8_t* rdram, uint32_t task);
void updateEndingCreditsTransitionSnowboardIconWaitStart(uint8_t* rdram, uint32_t task);
void updateEndingCreditsTransitionSnowboardIconFastSpin(uint8_t* rdram, uint32_t task);
void updateEndingCreditsTransitionSnowboardIconExpandSpin(uint8_t* rdram, uint32_t task);
void updateEndingCreditsTransitionSnowboardIconResetSpin(uint8_t* rdram, uint32_t task);
void updateEndingCreditsTransitionSnowboardIconSlowSpin(uint8_t* rdram, uint32_t task);
void updateEndingCreditsTransitionSnowboardIconWaitSecondSpin(uint8_t* rdram, uint32_t task);
void updateEndingCreditsTransitionSnowboardIconSecondSpin(uint8_t* rdram, uint32_t task);
void updateEndingCreditsTransitionSnowboardIconFinalSpin(uint8_t* rdram, uint32_t task);
void updateEndingCreditsTransitionSnowboardIconIdle(uint8_t* rdram, uint32_t task);
void drawEndingCreditsTransitionSnowboardIcon(uint8_t* rdram, uint32_t task);
void initEndingCreditsPageTextActor(uint8_t* rdram, uint32_t task);
void updateEndingCreditsPageText(uint8_t* rdram, uint32_t task);
void updateEndingCreditsTheEndTextFadeIn(uint8_t* rdram, uint32_t task);
void drawEndingCreditsPageText(uint8_t* rdram, uint32_t task);
void drawEndingCreditsTheEndText(uint8_t* rdram, uint32_t task);

}  // namespace game
