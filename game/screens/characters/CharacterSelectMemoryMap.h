#pragma once
// The character select screen's guest cells: the CharacterSelectState record
// through which its phases and its six widgets talk, the widgets' user areas,
// and the assets it draws from. The record lives in bytes of the front-end
// globals area no other cell uses (0x8010AE2C..0x8010AE48, above the race
// setup's cells); the RacePlayer set-up bytes it writes are
// the race's (game/race/RaceMemoryMap.h).

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/frontend/ScreenFlow.h"
#include "game/race/RaceMemoryMap.h"

namespace game {

// `CharacterSelectState`.
inline constexpr uint32_t characterSelectState = 0x8010AE2C;  // character_select::size bytes
namespace character_select {
inline constexpr Field<uint8_t> phase{0x00};                   // u8, CharacterSelectPhase
inline constexpr Field<uint8_t> panelMailbox{0x01};            // u8, the panel frames' state 0..4
inline constexpr Field<uint8_t> rosterReady{0x02};             // u8, 1 once the roster strip arrived
inline constexpr ArrayField<uint8_t, 4> tokenStates{0x03};     // 4 x u8, CharacterSelectTokenState
inline constexpr Field<int16_t> bannerProgress{0x08};          // s16, 0..256
inline constexpr Field<int16_t> pulseAlphaSeed{0x0A};          // s16, the question's highlight alpha at its start
inline constexpr Field<uint8_t> questionCursor{0x0C};          // u8, 0 go on, 1 choose again
inline constexpr Field<uint8_t> pulseCounterSeed{0x0D};        // u8
inline constexpr Field<uint8_t> extraUnlocked{0x0E};           // u8, 1: position 0 (the extra character) selectable
inline constexpr Field<int16_t> exitSlopeX{0x10};              // s16, 140 when the players go on
inline constexpr Field<int16_t> exitSlopeY{0x12};              // s16, 68 when the players go on
inline constexpr ArrayField<int8_t, 4> cursorPositions{0x14};  // 4 x s8, 0..5, kept across entries
inline constexpr Field<uint8_t> sharingAllowed{0x18};          // u8, hiddenModeFlag at entry
// The direction of the most recent cursor step of any player, which pushes a
// cursor standing on a taken position: right at every entry, so a push before
// the first step is defined (and a savestate carries it).
inline constexpr Field<uint8_t> stepDirection{0x1A};  // u8, CharacterSelectStep
inline constexpr uint32_t size = 0x1C;
}  // namespace character_select
inline constexpr uint32_t kCharacterSelectGlobalsStart = characterSelectState;
inline constexpr uint32_t kCharacterSelectGlobalsEnd = characterSelectState + character_select::size;

enum CharacterSelectPhase : uint8_t {
    kCharacterSelectFadingIn = 0,
    kCharacterSelectIntro = 1,
    kCharacterSelectIntroDismissed = 2,
    kCharacterSelectSelecting = 3,
    kCharacterSelectQuestion = 4,
};
enum CharacterSelectTokenState : uint8_t {
    kTokenNone = 0,
    kTokenStart = 1,
    kTokenFlying = 2,
    kTokenArrived = 3,
};
enum CharacterSelectStep : uint8_t {
    kStepRight = 0,
    kStepLeft = 1,
};

// The RacePlayer set-up bytes this screen writes, under its names.
inline constexpr Field<uint8_t> kRosterIndex{race_player::setupCharacter};  // u8, 0..5
inline constexpr Field<uint8_t> kConfirmed{race_player::menuHighlight};     // u8, 0 or 1

// The screen task's user words.
namespace character_select_task {
inline constexpr TaskWord<int32_t> fadeAlpha{0};  // s32, 255 covered .. 0 shown
inline constexpr TaskWord<int32_t> cleared{1};    // s32, cleared at a full entry
}  // namespace character_select_task

// `CharacterSelectPanelFramesState` (menuWidgetTasks entry 2).
namespace panel_frames {
inline constexpr ArrayField<int16_t, 4> x{0x18};     // 4 x s16
inline constexpr ArrayField<int16_t, 4> y{0x20};     // 4 x s16
inline constexpr Field<int16_t> exitSlopeX{0x28};    // s16
inline constexpr Field<int16_t> exitSlopeY{0x2A};    // s16
inline constexpr Field<uint16_t> accumulator{0x2C};  // u16, the slide-out's exit accumulator
inline constexpr Field<uint8_t> state{0x30};         // u8, 0 idle 1 opening 2 open 3 leaving 4 gone
inline constexpr uint32_t text = 0x40;               // the player number's text (draw only)
inline constexpr uint32_t kTextSize = 16;
}  // namespace panel_frames

// `CharacterSelectRosterState` (menuWidgetTasks entry 1).
namespace roster_icons {
inline constexpr Field<int16_t> x{0x18};              // s16, 184 at start
inline constexpr Field<int16_t> y{0x1A};              // s16, -16
inline constexpr Field<int16_t> targetX{0x1C};        // s16, -64 unlocked, -80 locked
inline constexpr Field<uint8_t> extraUnlocked{0x22};  // u8
inline constexpr Field<uint8_t> state{0x24};          // u8, 0 waiting 1 sliding in 2 arrived
inline constexpr Field<uint8_t> blink{0x25};          // u8, 0..19
}  // namespace roster_icons

// `CharacterSelectCursorMarkersState` (menuWidgetTasks entry 3).
namespace cursor_markers {
inline constexpr ArrayField<int16_t, 4> x{0x18};  // 4 x s16
inline constexpr Field<int16_t> y{0x20};          // s16, -24
inline constexpr Field<int16_t> baseX{0x22};      // s16, position 0's x
inline constexpr Field<int16_t> alpha{0x24};      // s16, pulsing 112..256
inline constexpr Field<uint8_t> visible{0x26};    // u8, the mirror of roster ready
inline constexpr Field<uint8_t> pulse{0x27};      // u8, 0..31
}  // namespace cursor_markers

// `CharacterSelectStatsPanelsState` (not kept in menuWidgetTasks).
namespace stats_panels {
inline constexpr ArrayField<int16_t, 4> x{0x18};          // 4 x s16
inline constexpr ArrayField<int16_t, 4> y{0x20};          // 4 x s16
inline constexpr ArrayField<uint8_t, 4> blink{0x2C};      // 4 x u8, 0..19
inline constexpr ArrayField<uint8_t, 4> blinkFlag{0x30};  // 4 x u8
inline constexpr uint32_t text = 0x40;                    // the number's text (draw only)
inline constexpr uint32_t kTextSize = 16;
}  // namespace stats_panels

// `CharacterSelectTokensState` (menuWidgetTasks entry 4), per player i.
namespace tokens {
inline constexpr ArrayField<int16_t, 4> x{0x18};               // 4 x s16
inline constexpr ArrayField<int16_t, 4> y{0x20};               // 4 x s16
inline constexpr ArrayField<int16_t, 4> distanceX{0x28};       // 4 x s16, non-negative
inline constexpr ArrayField<int16_t, 4> distanceY{0x30};       // 4 x s16, non-negative
inline constexpr ArrayField<int16_t, 4> error{0x38};           // 4 x s16
inline constexpr ArrayField<int16_t, 4> scale{0x40};           // 4 x s16, 1..32
inline constexpr ArrayField<int16_t, 4> stepX{0x48};           // 4 x s16, +1 or -1
inline constexpr ArrayField<int16_t, 4> steps{0x50};           // 4 x s16
inline constexpr ArrayField<int16_t, 4> stepsPerPass{0x58};    // 4 x s16
inline constexpr ArrayField<uint8_t, 4> verticalLonger{0x60};  // 4 x u8
inline constexpr ArrayField<uint8_t, 4> growInterval{0x64};    // 4 x u8
inline constexpr ArrayField<uint8_t, 4> state{0x68};           // 4 x u8, CharacterSelectTokenState
}  // namespace tokens

// `CharacterSelectBannerState` (menuWidgetTasks entry 0).
namespace banner {
inline constexpr Field<int16_t> x{0x18};           // s16, -112
inline constexpr Field<int16_t> y{0x1A};           // s16, -28
inline constexpr Field<int16_t> progress{0x1C};    // s16, 0..256, also the banner's alpha
inline constexpr Field<int16_t> pulseAlpha{0x1E};  // s16
inline constexpr Field<uint8_t> state{0x20};       // u8, the phase it shows
inline constexpr Field<uint8_t> blink{0x21};       // u8, 0..15
inline constexpr Field<uint8_t> cursor{0x22};      // u8, the question cursor's copy
inline constexpr Field<uint8_t> pulse{0x23};       // u8, 0..31
}  // namespace banner

// assetHandles slots the widgets draw from (loaded by the race setup or the
// full entry: game/screens/setup/RaceSetup.h's kRaceSetupAssets).
inline constexpr uint32_t kCharacterSelectWidgetSheetSlot = 33;  // raceSetupWidgetSheet
inline constexpr uint32_t kCharacterSelectNumberSheetSlot = 31;  // menuNumberSheet
inline constexpr uint32_t kCharacterSelectWindowFrameSlot = 41;  // menuWindowFrameSheet
inline constexpr uint32_t kCharacterSelectBannerScriptSize = 56;

}  // namespace game
