#pragma once
// The race setup screen, game task 4 through all its stages: the player count
// menu (its prompt panel, four option rows and cursor), the save menu, the
// rumble check, then the character select. The screen's cells are in
// game/screens/ScreensMemoryMap.h; the widgets' user areas and the functions
// tests call directly are here.

#include <cstdint>

namespace game {

// The screen task's user words.
namespace race_setup_task {
inline constexpr uint32_t fadeAlpha = 0;  // s32, 0: shown at once
inline constexpr uint32_t inputGate = 1;  // s32, 1 = the cursor is in, 2 = the rows have left
}  // namespace race_setup_task

// `RaceSetupPromptWidgetState`.
namespace race_setup_prompt {
inline constexpr uint32_t x = 0x18;         // s16
inline constexpr uint32_t y = 0x1A;         // s16
inline constexpr uint32_t alpha = 0x1C;     // s16, 0..256
inline constexpr uint32_t phase = 0x1E;     // u8, 0..8
inline constexpr uint32_t blink = 0x1F;     // u8, 0..15
inline constexpr uint32_t firstRow = 0x20;  // u32, the 1-player row's task
}  // namespace race_setup_prompt

// `PlayerCountOptionState`.
namespace player_count_option {
inline constexpr uint32_t x = 0x18;        // s16
inline constexpr uint32_t y = 0x1A;        // s16
inline constexpr uint32_t state = 0x1C;    // u8, 0 entering, 1 shown, 2 leaving
inline constexpr uint32_t nextRow = 0x20;  // u32, the next row's task (rows 1 to 3)
}  // namespace player_count_option

// `PlayerCountCursorState`.
namespace player_count_cursor {
inline constexpr uint32_t x = 0x18;      // s16
inline constexpr uint32_t y = 0x1A;      // s16, its y for a count of 1
inline constexpr uint32_t alpha = 0x1C;  // s16
}  // namespace player_count_cursor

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
