#pragma once
// The race setup screen, game task 4 through all its stages: the player count
// menu (its prompt panel, four option rows and cursor), the save menu, the
// rumble check, then the character select. The screen's shared cells are in
// game/screens/ScreensMemoryMap.h; the save menu's names for its
// FrontEndSession fields, the widgets' user areas and the functions tests
// call directly are here.

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/frontend/ScreenFlow.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/pak/ControllerPakService.h"
#include "game/screens/pak/PakScreens.h"

namespace game {

// The screen task's user words.
namespace race_setup_task {
inline constexpr TaskWord<int32_t> fadeAlpha{0};  // s32, 0: shown at once
inline constexpr TaskWord<int32_t> inputGate{1};  // s32, 1 = the cursor is in, 2 = the rows have left
}  // namespace race_setup_task

// `RaceSetupPromptWidgetState`.
namespace race_setup_prompt {
inline constexpr Field<int16_t> x{0x18};          // s16
inline constexpr Field<int16_t> y{0x1A};          // s16
inline constexpr Field<int16_t> alpha{0x1C};      // s16, 0..256
inline constexpr Field<uint8_t> phase{0x1E};      // u8, 0..8
inline constexpr Field<uint8_t> blink{0x1F};      // u8, 0..15
inline constexpr Field<uint32_t> firstRow{0x20};  // u32, the 1-player row's task
}  // namespace race_setup_prompt

// `PlayerCountOptionState`.
namespace player_count_option {
inline constexpr Field<int16_t> x{0x18};         // s16
inline constexpr Field<int16_t> y{0x1A};         // s16
inline constexpr Field<uint8_t> state{0x1C};     // u8, 0 entering, 1 shown, 2 leaving
inline constexpr Field<uint32_t> nextRow{0x20};  // u32, the next row's task (rows 1 to 3)
}  // namespace player_count_option

// `PlayerCountCursorState`.
namespace player_count_cursor {
inline constexpr Field<int16_t> x{0x18};      // s16
inline constexpr Field<int16_t> y{0x1A};      // s16, its y for a count of 1
inline constexpr Field<int16_t> alpha{0x1C};  // s16
}  // namespace player_count_cursor

// ---- The save menu ----

// The save menu's cells of FrontEndSession, per player i (= port i): the
// Controller Pak service's per-port cells under the menu's names. The state
// shares the halfword of the player's pak status code, which the menu reads
// as the signed SaveMenuState (load_as<int16_t>).
constexpr Cell<uint16_t> saveMenuStateCell(uint32_t i) { return pakStatusCell(i); }
constexpr Cell<int16_t> saveMenuPromptCell(uint32_t i) {
    return front_end_session::listSelections.of(frontEndSession).at(i);
}
constexpr Cell<uint8_t> saveMenuFailureCell(uint32_t i) { return pakErrorCountCell(i); }
constexpr Cell<uint8_t> saveMenuCheckCell(uint32_t i) { return pakOutcomeCountCell(i); }
// The ready counter and the widget-creation delay.
inline constexpr Cell<uint8_t> saveMenuReadyCounter{frontEndSession + front_end_session::screenSubState};   // u8
inline constexpr Cell<uint8_t> saveMenuCreationDelay{frontEndSession + front_end_session::setupSaveEntry};  // u8

// The entries of menuWidgetTasks the stage uses: the player count prompt
// (entry 0, which serves on as the press-to-continue prompt), the panel
// frame, the choice prompts and the status widget.
inline constexpr uint32_t kPlayerCountPromptEntry = 0;
inline constexpr uint32_t kSavePanelFrameEntry = 1;
inline constexpr uint32_t kSaveChoicePromptsEntry = 2;
inline constexpr uint32_t kSaveStatusEntry = 3;
constexpr Cell<uint32_t> menuWidgetTask(uint32_t entry) { return menuWidgetTasks.at(entry); }

// The save menu's states (the player's saveMenuStateCell).
enum SaveMenuState : int16_t {
    kSaveMenuCheckPak = 0,
    kSaveMenuFindNote = 1,
    kSaveMenuReadNote = 2,
    kSaveMenuRepair = 3,
    kSaveMenuWaitRetry = 4,
    kSaveMenuReadyFresh = 5,
    kSaveMenuChoosing = 6,
    kSaveMenuIdDamaged = 7,
    kSaveMenuSaveRead = 8,
    kSaveMenuNoNote = 9,
    kSaveMenuNoPak = 10,
    kSaveMenuNoRoom = 11,
    kSaveMenuNotesFull = 12,
    kSaveMenuUnreadable = 13,
    kSaveMenuRepairFailed = 14,
    kSaveMenuRepaired = 15,
    kSaveMenuRumblePak = 16,
    kSaveMenuRepairFailedNote = 17,
    kSaveMenuReadyLoaded = 18,
};
inline constexpr int16_t kSaveMenuLastState = 18;

// The prompt sub-states (saveMenuPromptCell).
enum SaveMenuPrompt : int16_t {
    kSavePromptClosed = 0,
    kSavePromptOpeningUpper = 1,
    kSavePromptOpeningLower = 2,
    kSavePromptOnUpper = 3,
    kSavePromptOnLower = 4,
    kSavePromptClosingUpper = 5,
    kSavePromptClosingLower = 6,
};

// The status widget's transition phases (saveMenuTransitionPhase).
enum SaveMenuTransition : uint8_t {
    kSaveTransitionIdle = 0,
    kSaveTransitionFadingIn = 1,
    kSaveTransitionFadingOut = 2,
    kSaveTransitionClosed = 3,
};

inline constexpr uint32_t kSaveMenuWidgetPriority = 99;
inline constexpr uint8_t kSaveMenuCreationPasses = 5;
inline constexpr uint8_t kSaveMenuReadyPasses = 15;
inline constexpr uint8_t kSaveMenuFailureLimit = 3;

// The game data the save menu reads in place that the Controller Pak
// service's screens place: the status texts, the choice images and the
// course icon order have the same shape and numbering there.
inline constexpr uint32_t saveMenuStatusScripts = pakStatusTextTable;  // MenuGlyphScript per state, 76 bytes
inline constexpr uint32_t kSaveMenuStatusScriptSize = kPakStatusTextSize;
inline constexpr uint32_t saveMenuChoiceFrames = pakChoiceImageTable;  // u8[2] per state: upper, lower
inline constexpr TableCell<int16_t> saveMenuCourseIconOrder{raceRecordSaveCourseIconTable};  // s16 per icon position

// `SaveMenuPanelFrameState`.
namespace save_panel_frame {
inline constexpr ArrayField<int16_t, 4> x{0x18};  // s16[4]
inline constexpr ArrayField<int16_t, 4> y{0x20};  // s16[4]
inline constexpr Field<int16_t> run{0x28};        // s16, 140
inline constexpr Field<int16_t> rise{0x2A};       // s16, 68
inline constexpr Field<int16_t> error{0x2C};      // s16, the rise accumulator
inline constexpr Field<uint8_t> phase{0x30};      // u8, 0 sliding in, 1 in place
// The formatted player number and money (any 32-bit value fits).
inline constexpr uint32_t text = 0x40;
inline constexpr uint32_t kTextSize = 32;
}  // namespace save_panel_frame

// `SaveMenuPanelIconState`.
namespace save_panel_icons {
inline constexpr ArrayField<int16_t, 4> x{0x18};  // s16[4]
inline constexpr ArrayField<int16_t, 4> y{0x20};  // s16[4]
inline constexpr Field<int16_t> levelDx{0x28};    // s16, 4
inline constexpr Field<int16_t> levelDy{0x2A};    // s16, 17
inline constexpr Field<int16_t> courseDx{0x2C};   // s16, 2
inline constexpr Field<int16_t> courseDy{0x2E};   // s16, 39
}  // namespace save_panel_icons

// `SaveMenuStatusState`.
namespace save_status {
inline constexpr ArrayField<int16_t, 4> x{0x18};       // s16[4]
inline constexpr ArrayField<int16_t, 4> y{0x20};       // s16[4]
inline constexpr ArrayField<int16_t, 4> alpha{0x28};   // s16[4]
inline constexpr Field<uint8_t> blink{0x30};           // u8, 0..15
inline constexpr ArrayField<uint8_t, 4> phase{0x31};   // u8[4], SaveMenuTransition
inline constexpr ArrayField<int16_t, 4> target{0x36};  // s16[4]
}  // namespace save_status

// `SaveMenuChoicePromptState`.
namespace save_choice {
inline constexpr ArrayField<int16_t, 4> x{0x18};            // s16[4]
inline constexpr ArrayField<int16_t, 4> upperY{0x20};       // s16[4]
inline constexpr ArrayField<int16_t, 4> lowerY{0x28};       // s16[4]
inline constexpr ArrayField<int16_t, 4> size{0x30};         // s16[4], 0..32
inline constexpr ArrayField<int16_t, 4> pending{0x38};      // s16[4]
inline constexpr ArrayField<int16_t, 4> cursorAlpha{0x40};  // s16[4]
inline constexpr ArrayField<int16_t, 4> pulse{0x48};        // s16[4], 0..31
}  // namespace save_choice

// The palette selector of an icon whose override lies outside the sheet's
// palettes 0..254 (9 - j past the ninth icon, b + 6 past 248): the icon's own.
constexpr uint8_t saveIconPalette(int32_t selector) {
    return selector < 0 || selector > 254 ? 0 : static_cast<uint8_t>(selector);
}

// assetHandles slots and ROM ranges the screen loads at entry, in order.
struct RaceSetupAsset {
    uint32_t romStart;
    uint32_t romEnd;
    uint32_t slot;
};
inline constexpr RaceSetupAsset kRaceSetupAssets[] = {
    {0x59AAA0, 0x59DFE0, 33},  // raceSetupWidgetSheet
    {0x245A80, 0x24C8E0, 31},  // menuNumberSheet
    {0x593D10, 0x598A70, 34},  // menuTextGlyphSheet
    {0x598A70, 0x59AAA0, 35},  // the small glyph font
    {0x60F1A0, 0x60F990, 41},  // menuWindowFrameSheet
};
inline constexpr uint32_t kRaceSetupWidgetSheetSlot = 33;
inline constexpr uint32_t kRaceSetupNumberSheetSlot = 31;
inline constexpr uint32_t kRaceSetupWindowFrameSlot = 41;
inline constexpr uint32_t kRaceSetupPromptScriptSize = 104;
inline constexpr uint32_t kPlayerCountLabelSize = 20;

// The hold counter's step of one pass: 0 when neither direction is held, then
// counts on; 0xFFFE goes to 10 so a long hold keeps repeating.
uint16_t nextMenuRepeatCounter(uint16_t counter);
// Whether a held direction repeats on a pass that sees `counter`.
constexpr bool menuRepeatFires(uint16_t counter) { return counter >= 9 && counter % 3 == 0; }
// The highest count the menu offers: connectedControllerCount within 1 to 4.
uint8_t raceSetupMaxPlayerCount(const uint8_t* rdram);
// The player count as the per-player loops use it: at most 4, the size of
// every per-player array.
uint32_t raceSetupPlayers(const uint8_t* rdram);

// Writes the default record into port's save image (checksum left 0); with
// the hidden mode on, the extras unlocked.
void initRaceSetupPlayerSaveData(uint8_t* rdram, uint32_t port);

void initRaceSetupSavePanelFrame(uint8_t* rdram, uint32_t task);
void updateRaceSetupSavePanelFrame(uint8_t* rdram, uint32_t task);
void drawRaceSetupSavePlayerPanels(uint8_t* rdram, uint32_t task);
void initRaceSetupSavePanelIcons(uint8_t* rdram, uint32_t task);
void updateRaceSetupSavePanelIcons(uint8_t* rdram, uint32_t task);
void drawRaceSetupSavePanelIcons(uint8_t* rdram, uint32_t task);
void initRaceSetupSaveStatusWidgets(uint8_t* rdram, uint32_t task);
void updateRaceSetupSaveStatusWidgets(uint8_t* rdram, uint32_t task);
void drawRaceSetupSaveStatusWidgets(uint8_t* rdram, uint32_t task);
void initRaceSetupSaveChoicePrompts(uint8_t* rdram, uint32_t task);
void updateRaceSetupSaveChoicePrompts(uint8_t* rdram, uint32_t task);
void drawRaceSetupSaveChoicePrompts(uint8_t* rdram, uint32_t task);

void initRaceSetupPlayerCountPrompt(uint8_t* rdram, uint32_t task);
void updateRaceSetupPlayerCountPrompt(uint8_t* rdram, uint32_t task);
void drawRaceSetupPlayerCountPrompt(uint8_t* rdram, uint32_t task);
void initRaceSetupOnePlayerOption(uint8_t* rdram, uint32_t task);
void updateRaceSetupOnePlayerOption(uint8_t* rdram, uint32_t task);
void drawRaceSetupOnePlayerOption(uint8_t* rdram, uint32_t task);
void initRaceSetupTwoPlayerOption(uint8_t* rdram, uint32_t task);
void updateRaceSetupTwoPlayerOption(uint8_t* rdram, uint32_t task);
void drawRaceSetupTwoPlayerOption(uint8_t* rdram, uint32_t task);
void initRaceSetupThreePlayerOption(uint8_t* rdram, uint32_t task);
void updateRaceSetupThreePlayerOption(uint8_t* rdram, uint32_t task);
void drawRaceSetupThreePlayerOption(uint8_t* rdram, uint32_t task);
void initRaceSetupFourPlayerOption(uint8_t* rdram, uint32_t task);
void updateRaceSetupFourPlayerOption(uint8_t* rdram, uint32_t task);
void drawRaceSetupFourPlayerOption(uint8_t* rdram, uint32_t task);
void initRaceSetupPlayerCountCursor(uint8_t* rdram, uint32_t task);
void updateRaceSetupPlayerCountCursor(uint8_t* rdram, uint32_t task);
void drawRaceSetupPlayerCountCursor(uint8_t* rdram, uint32_t task);

}  // namespace game
