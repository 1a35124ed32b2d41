#pragma once
// The split-screen select and the race type select: two twin screens, each
// game task 4, each showing its options as a stack of cards with six side
// widgets around them. The screens, the cards and the widgets talk through
// the cells of game/screens/ScreensMemoryMap.h (the cursor cells), the one
// below, screenExitCode (the settled-card count while the screen runs) and
// player 1's RacePlayer +0x08 (the leave signal). The widgets' user areas and
// the host forms tests call are here.

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/frontend/ScreenFlow.h"
#include "game/screens/ScreensMemoryMap.h"

namespace game {

// The split-screen description's alpha, written by the description widget
// every pass; the screen takes input only while it is 256.
inline constexpr Cell<int16_t> splitscreenSelectPortraitAlpha{0x8010AE74};  // s16

// The leave signal: 0 while choosing, 1 the widgets leave, 2 the lead card has
// left and the screen hands over.
inline constexpr Cell<uint8_t> selectLeaveSignal{racePlayers + race_player::menuHighlight};       // u8
inline constexpr Cell<uint8_t> selectPlayerCharacter{racePlayers + race_player::setupCharacter};  // u8
inline constexpr Cell<int32_t> selectPlayerMoney{racePlayers + race_player::money};               // s32
// The highlights: FrontEndSession +0x02 and RaceSession +0x0E.
inline constexpr Cell<uint8_t> splitscreenSelectHighlight{frontEndSession + front_end_session::gameMode};  // u8, 0..4
inline constexpr Cell<uint8_t> raceTypeSelectHighlight{raceSession + race_session::raceType};              // u8, 0..3
// The confirmation counter: 0 choosing, then 1 up to 8 (9 on the race type screen).
inline constexpr Cell<uint8_t> selectConfirmCounter{frontEndSession + front_end_session::screenSubState};  // u8

// The screens' task words.
namespace select_screen_task {
inline constexpr TaskWord<int32_t> fadeAlpha{0};  // s32, 255 black .. 0 shown
inline constexpr TaskWord<int32_t> spare{1};      // s32, cleared at entry and re-entry
}  // namespace select_screen_task

// `SelectLeadCardState`.
namespace select_lead_card {
inline constexpr Field<int16_t> x{0x18};              // s16
inline constexpr Field<int16_t> y{0x1A};              // s16
inline constexpr Field<uint16_t> index{0x20};         // u16, 0
inline constexpr Field<uint8_t> state{0x22};          // u8
inline constexpr Field<uint8_t> enteringCount{0x23};  // u8
}  // namespace select_lead_card
// `SelectStackedCardState`.
namespace select_stacked_card {
inline constexpr Field<int16_t> x{0x18};       // s16
inline constexpr Field<int16_t> y{0x1A};       // s16
inline constexpr Field<uint16_t> index{0x1C};  // u16
inline constexpr Field<uint8_t> state{0x1E};   // u8
}  // namespace select_stacked_card
// `SelectBounceCardState`.
namespace select_bounce_card {
inline constexpr Field<int16_t> x{0x18};           // s16
inline constexpr Field<int16_t> y{0x1A};           // s16
inline constexpr Field<int16_t> bounceStep{0x1E};  // s16
inline constexpr Field<uint8_t> state{0x20};       // u8
}  // namespace select_bounce_card

// Card states.
namespace select_card_state {
inline constexpr uint8_t entering = 0;  // the lead card; other cards: not yet placed
inline constexpr uint8_t rising = 1;
inline constexpr uint8_t dropping = 2;
inline constexpr uint8_t settled = 3;
inline constexpr uint8_t leaving = 4;
inline constexpr uint8_t gone = 5;
inline constexpr uint8_t bounceUp = 6;
inline constexpr uint8_t bounceDown = 7;
}  // namespace select_card_state

// `SelectCursorWidgetState`.
namespace select_cursor {
inline constexpr Field<int16_t> x{0x18};      // s16
inline constexpr Field<int16_t> y{0x1A};      // s16, the top of row 0
inline constexpr Field<int16_t> alpha{0x1C};  // s16
inline constexpr Field<uint8_t> state{0x1E};  // u8, 0 fading in 1 pulsing 2 held 3 leaving 4 gone
inline constexpr Field<uint8_t> pulse{0x1F};  // u8, 0..31
}  // namespace select_cursor
// `SelectCornerSpritesState`.
namespace select_corners {
inline constexpr Field<int16_t> x{0x18};      // s16
inline constexpr Field<int16_t> y{0x1A};      // s16
inline constexpr Field<uint8_t> state{0x1C};  // u8
}  // namespace select_corners
// `SelectPanelWidgetState` (description, arrow prompt, entry fee panel). The
// entry fee panel formats its money line at +0x20.
namespace select_panel {
inline constexpr Field<int16_t> x{0x18};      // s16
inline constexpr Field<int16_t> y{0x1A};      // s16
inline constexpr Field<int16_t> alpha{0x1C};  // s16
inline constexpr Field<uint8_t> state{0x1E};  // u8, 0 fading in 1 waiting 2 leaving 3 removed
inline constexpr uint32_t moneyText = 0x20;   // the formatted money line
inline constexpr uint32_t kMoneyTextSize = 64;
}  // namespace select_panel
// `SelectIconColumnState`.
namespace select_icons {
inline constexpr ArrayField<int16_t, 5> x{0x18};    // 5 x s16, one per row
inline constexpr Field<int16_t> y{0x22};            // s16, the top of row 0
inline constexpr Field<uint8_t> state{0x24};        // u8, 0 arriving 1 waiting 2 leaving 3 removed
inline constexpr Field<uint8_t> passCounter{0x25};  // u8
inline constexpr Field<uint8_t> shown{0x26};        // u8, icons shown
}  // namespace select_icons

// Sheets: assetHandles slots the screens load.
inline constexpr uint32_t kSelectWidgetSheetSlot = 33;  // selectScreenWidgetSheet
inline constexpr uint32_t kRaceTypeCardSheetSlot = 37;  // raceTypeCardSheet
inline constexpr uint32_t kSelectPortraitScriptSize = 140;
inline constexpr uint32_t kSelectCardTileCount = 21;
inline constexpr uint32_t kSelectCardTileEntrySize = 2 * kSelectCardTileCount;

// An asset a screen loads at entry.
struct SelectScreenAsset {
    uint32_t romStart;
    uint32_t romEnd;
    uint32_t slot;
};
inline constexpr SelectScreenAsset kSplitscreenSelectAssets[] = {
    {0x5A1ED0, 0x5C5320, 33},                                                      // selectScreenWidgetSheet
    {0x593D10, 0x598A70, 34}, {0x598A70, 0x59AAA0, 35}, {0x59DFE0, 0x59E7F0, 38},  // the backdrop's tilemap
    {0x245A80, 0x24C8E0, 31}, {0x59AAA0, 0x59DFE0, 36},
};
inline constexpr SelectScreenAsset kRaceTypeSelectAssets[] = {
    {0x5A1ED0, 0x5C5320, 33},  // selectScreenWidgetSheet
    {0x593D10, 0x598A70, 34}, {0x598A70, 0x59AAA0, 35},
    {0x59AAA0, 0x59DFE0, 36}, {0x59DFE0, 0x59E7F0, 38},  // the backdrop's tilemap
    {0x5CCD40, 0x5D4280, 37},                            // raceTypeCardSheet
    {0x245A80, 0x24C8E0, 31},
};

// The hold counter's step after a pass that read `counter` (0: nothing held):
// counts on, 0xFFFE going back to `wrapTo` so a long hold keeps repeating.
uint16_t nextSelectRepeatCounter(uint16_t counter, uint16_t wrapTo);

// The option cards.
void initRaceSplitscreenSelectOption0Frame(uint8_t* rdram, uint32_t task);
void updateRaceSplitscreenSelectOption0Frame(uint8_t* rdram, uint32_t task);
void drawRaceSplitscreenSelectOption0Frame(uint8_t* rdram, uint32_t task);
void initRaceSplitscreenSelectOption1Frame(uint8_t* rdram, uint32_t task);
void updateRaceSplitscreenSelectOption1Frame(uint8_t* rdram, uint32_t task);
void drawRaceSplitscreenSelectOption1Frame(uint8_t* rdram, uint32_t task);
void initRaceSplitscreenSelectOption2Frame(uint8_t* rdram, uint32_t task);
void updateRaceSplitscreenSelectOption2Frame(uint8_t* rdram, uint32_t task);
void drawRaceSplitscreenSelectOption2Frame(uint8_t* rdram, uint32_t task);
void initRaceSplitscreenSelectOption3Frame(uint8_t* rdram, uint32_t task);
void updateRaceSplitscreenSelectOption3Frame(uint8_t* rdram, uint32_t task);
void drawRaceSplitscreenSelectOption3Frame(uint8_t* rdram, uint32_t task);
void initRaceSplitscreenSelectOption4Frame(uint8_t* rdram, uint32_t task);
void updateRaceSplitscreenSelectOption4Frame(uint8_t* rdram, uint32_t task);
void drawRaceSplitscreenSelectOption4Frame(uint8_t* rdram, uint32_t task);
void initRaceTypeSelectOption0Frame(uint8_t* rdram, uint32_t task);
void updateRaceTypeSelectOption0Frame(uint8_t* rdram, uint32_t task);
void drawRaceTypeSelectOption0Frame(uint8_t* rdram, uint32_t task);
void initRaceTypeSelectOption1Frame(uint8_t* rdram, uint32_t task);
void updateRaceTypeSelectOption1Frame(uint8_t* rdram, uint32_t task);
void drawRaceTypeSelectOption1Frame(uint8_t* rdram, uint32_t task);
void initRaceTypeSelectOption2Frame(uint8_t* rdram, uint32_t task);
void updateRaceTypeSelectOption2Frame(uint8_t* rdram, uint32_t task);
void drawRaceTypeSelectOption2Frame(uint8_t* rdram, uint32_t task);
void initRaceTypeSelectOption3Frame(uint8_t* rdram, uint32_t task);
void updateRaceTypeSelectOption3Frame(uint8_t* rdram, uint32_t task);
void drawRaceTypeSelectOption3Frame(uint8_t* rdram, uint32_t task);

// The side widgets.
void initRaceSplitscreenSelectCursor(uint8_t* rdram, uint32_t task);
void updateRaceSplitscreenSelectCursor(uint8_t* rdram, uint32_t task);
void drawRaceSplitscreenSelectCursor(uint8_t* rdram, uint32_t task);
void initRaceSplitscreenSelectPlayerCountIcons(uint8_t* rdram, uint32_t task);
void updateRaceSplitscreenSelectPlayerCountIcons(uint8_t* rdram, uint32_t task);
void drawRaceSplitscreenSelectPlayerCountIcons(uint8_t* rdram, uint32_t task);
void initRaceSplitscreenSelectCornerSprites(uint8_t* rdram, uint32_t task);
void updateRaceSplitscreenSelectCornerSprites(uint8_t* rdram, uint32_t task);
void drawRaceSplitscreenSelectCornerSprites(uint8_t* rdram, uint32_t task);
void initRaceSplitscreenSelectPortrait(uint8_t* rdram, uint32_t task);
void updateRaceSplitscreenSelectPortrait(uint8_t* rdram, uint32_t task);
void drawRaceSplitscreenSelectPortrait(uint8_t* rdram, uint32_t task);
void initRaceSplitscreenSelectArrowPrompt(uint8_t* rdram, uint32_t task);
void updateRaceSplitscreenSelectArrowPrompt(uint8_t* rdram, uint32_t task);
void drawRaceSplitscreenSelectArrowPrompt(uint8_t* rdram, uint32_t task);
void initRaceSplitscreenSelectEntryFee(uint8_t* rdram, uint32_t task);
void updateRaceSplitscreenSelectEntryFee(uint8_t* rdram, uint32_t task);
void drawRaceSplitscreenSelectEntryFee(uint8_t* rdram, uint32_t task);
void initRaceTypeSelectCursor(uint8_t* rdram, uint32_t task);
void updateRaceTypeSelectCursor(uint8_t* rdram, uint32_t task);
void drawRaceTypeSelectCursor(uint8_t* rdram, uint32_t task);
void initRaceTypeSelectOptionIcons(uint8_t* rdram, uint32_t task);
void updateRaceTypeSelectOptionIcons(uint8_t* rdram, uint32_t task);
void drawRaceTypeSelectOptionIcons(uint8_t* rdram, uint32_t task);
void initRaceTypeSelectCornerSprites(uint8_t* rdram, uint32_t task);
void updateRaceTypeSelectCornerSprites(uint8_t* rdram, uint32_t task);
void drawRaceTypeSelectCornerSprites(uint8_t* rdram, uint32_t task);
void initRaceTypeSelectPortrait(uint8_t* rdram, uint32_t task);
void updateRaceTypeSelectPortrait(uint8_t* rdram, uint32_t task);
void drawRaceTypeSelectPortrait(uint8_t* rdram, uint32_t task);
void initRaceTypeSelectArrowPrompt(uint8_t* rdram, uint32_t task);
void updateRaceTypeSelectArrowPrompt(uint8_t* rdram, uint32_t task);
void drawRaceTypeSelectArrowPrompt(uint8_t* rdram, uint32_t task);
void initRaceTypeSelectEntryFee(uint8_t* rdram, uint32_t task);
void updateRaceTypeSelectEntryFee(uint8_t* rdram, uint32_t task);
void drawRaceTypeSelectEntryFee(uint8_t* rdram, uint32_t task);

}  // namespace game
