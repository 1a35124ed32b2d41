#pragma once
// The guest cells of the title, main menu, mode select and settings screens.
// Cells other components already name are aliases of their names; the cells
// no other component gives live in bytes of the front-end globals area that
// no other cell uses: the screens' own at 0x8010B1D0, between the ending's
// shadow record and the replay buffer. One name per cell, except the aliases
// the rumble check prompt's bytes and the widget task words declare; every
// cell is in the one registry of guest cells (tests/game/GuestCellsTest.cpp).

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/KernelMemoryMap.h"

namespace game {

// A position of the game's layout tables (panels, sparkles, picture tiles):
// s16 x, then s16 y.
namespace screen_point {
inline constexpr Field<int16_t> x{0};
inline constexpr Field<int16_t> y{2};
inline constexpr uint32_t size = 4;
}  // namespace screen_point

// `MainMenuTaskState`: the four user words of the main menu's game task.
namespace main_menu_task {
inline constexpr TaskWord<int32_t> fadeAlpha{0};   // user word 0, 255 covered .. 0 shown
inline constexpr TaskWord<int32_t> cursor{1};      // user word 1, option 0..2
inline constexpr TaskWord<int32_t> musicDelay{2};  // user word 2, passes before the music
inline constexpr TaskWord<int32_t> idleTimer{3};   // user word 3, passes before the demo
}  // namespace main_menu_task

// Game data: 1 once the hidden button sequence matched since the main menu
// was last set up; a new save reads it as its all-unlock switch.
inline constexpr Cell<uint8_t> hiddenModeFlag{0x800B3190};  // u8
// The three on/off options of multiplayer races (the kernel clears them at
// boot under its names mainMenuSettingsWord and mainMenuSettingsByte).
inline constexpr ArrayCell<uint8_t, 3> settingsOptionBytes{
    mainMenuSettingsWord};  // 3 x u8, one with mainMenuSettingsByte
static_assert(mainMenuSettingsByte == settingsOptionBytes + 2);
// RaceSession +0x0B: the preview grid's cell 0..15 (1..11 previews, 12 back).
inline constexpr Cell<uint8_t> previewRaceNumber{raceSession + 0x0B};  // u8

// The kernel's frame pacing cells under the names the screens use.
inline constexpr Cell<uint8_t> frameSubmitHold{renderHold};                // u8
inline constexpr Cell<uint8_t> freeFramebufferCount{freeRenderTaskCount};  // u8
inline constexpr Cell<uint8_t> renderFrameSkip{renderSkipInterval};        // u8
inline constexpr uint32_t viewportBackdropRenderQueue = viewportBackgroundRenderQueue;
inline constexpr Cell<uint8_t> currentDrawViewportIndex{currentViewportIndex};  // u8

// Front-end globals of these screens.
inline constexpr Cell<uint8_t> mainMenuDemoPending{0x8010B1D0};         // u8, 1 = next timeout plays a demo race
inline constexpr Cell<uint8_t> mainMenuSecretCodeProgress{0x8010B1D1};  // u8, 0..15 matching, 255 off
inline constexpr Cell<uint8_t> menuFadeOverlayFlag{0x8010B1D2};         // u8, 1 while the menu fades in
inline constexpr Cell<uint8_t> menuSelectionDone{0x8010B1D3};           // u8, set on the confirming pass
inline constexpr uint32_t boardModelTransform = 0x8010B1D4;             // 32-byte FixedTransform work area
inline constexpr uint32_t kScreensGlobalsStart = 0x8010B1D0;
inline constexpr uint32_t kScreensGlobalsEnd = 0x8010B1F4;  // one past the last byte

// The race setup screen's cells (player count, save menu, rumble check). The
// rumble check prompt's control bytes are these cells, which the Controller
// Pak service names after the prompt (game/screens/pak/RumbleCheckPrompt.h).
inline constexpr Cell<uint8_t> rumblePromptState{0x8010ADD2};     // u8, the prompt's phase
inline constexpr Cell<uint16_t> rumblePromptMessage{0x8010ADD4};  // u16, taken over at a phase change
inline constexpr Cell<uint16_t> rumblePromptTimer{0x8010ADD6};    // u16, the wait after a re-check
inline constexpr Cell<uint8_t> rumblePromptAllReady{0x8010ADD8};  // u8, 1 = every player has a pak
inline constexpr Cell<uint8_t> rumblePromptChoice{0x8010ADD9};    // u8, 0 go on, 1 check again
// The current screen's widget tasks (5 words) and the ports' hold counters.
inline constexpr ArrayCell<uint32_t, 5> menuWidgetTasks{0x8010ADDC};     // 5 x u32 CallbackTask
inline constexpr ArrayCell<uint16_t, 4> menuRepeatCounters{0x8010ADF0};  // 4 x u16
// The highest unlock level among the players' saves.
inline constexpr Cell<uint8_t> raceSetupUnlockLevel{0x8010ADF9};  // u8
// The player count prompt's published phase and alpha, which a screen writes
// to force a phase.
inline constexpr Cell<uint8_t> raceSetupPromptState{0x8010AE00};  // u8, 0..8
inline constexpr Cell<int16_t> raceSetupPromptAlpha{0x8010AE02};  // s16
// The save menu's shared cells.
inline constexpr Cell<uint8_t> saveMenuFramePhase{0x8010AE04};                // u8, 0 sliding in, 1 in place
inline constexpr ArrayCell<uint8_t, 4> saveMenuTransitionPhase{0x8010AE08};   // 4 x u8, 0 idle 1 in 2 out 3 closed
inline constexpr ArrayCell<int16_t, 4> saveMenuPanelX{0x8010AE0C};            // 4 x s16
inline constexpr ArrayCell<int16_t, 4> saveMenuPanelY{0x8010AE14};            // 4 x s16
inline constexpr ArrayCell<int16_t, 4> saveMenuPendingState{0x8010AE1C};      // 4 x s16
inline constexpr ArrayCell<int16_t, 4> saveMenuTransitionTarget{0x8010AE24};  // 4 x s16
inline constexpr uint32_t kRaceSetupGlobalsStart = 0x8010AE00;
inline constexpr uint32_t kRaceSetupGlobalsEnd = 0x8010AE2C;  // one past the last byte

// The select screens' cursor cells, which the course menu clears when it hands
// the task back: the state a screen forces (the cursor mirrors its own into
// it) and the alpha the cursor takes with a forced state.
inline constexpr Cell<uint8_t> splitscreenSelectCursorState{0x8010AE70};  // u8, 0..4
inline constexpr Cell<int16_t> splitscreenSelectCursorAlpha{0x8010AE72};  // s16
inline constexpr Cell<int16_t> raceTypeSelectCursorAlpha{0x8010AF50};     // s16
inline constexpr Cell<uint8_t> raceTypeSelectCursorState{0x8010AF52};     // u8, 0..4
// 1 while the current screen is being left by going back, 0 when it is left
// by a confirmed choice.
inline constexpr Cell<uint8_t> menuBackFlag{0x8010ADF8};  // u8

// assetHandles slots these screens load.
inline constexpr uint32_t kBoardModelSlot = 8;           // raw, display lists (segment 2)
inline constexpr uint32_t kBoardModelSegmentSlot = 9;    // compressed (segment 3)
inline constexpr uint32_t kSharedMenuSpriteSlot = 6;     // loaded by the start-up flow
inline constexpr uint32_t kMenuNumberSheetSlot = 31;     // the HUD's numbers and icons
inline constexpr uint32_t kTitleMenuSheetSlot = 33;      // cursor, option sprites
inline constexpr uint32_t kMenuGlyphSheetMainSlot = 34;  // the main menu's glyph sheet
inline constexpr uint32_t kTitleLogoSlot = 37;           // the logo's tilemap
inline constexpr uint32_t kModeSelectSheetSlot = 40;     // option images and labels
inline constexpr uint32_t kMenuTextGlyphSlot = 41;       // glyphs of the caption scripts
inline constexpr uint32_t kMenuWindowFrameSlot = 42;     // window frame pieces

// ROM byte ranges of the assets.
inline constexpr uint32_t kTitleMenuSheetRom[2] = {0x5DB9D0, 0x5DCBE0};
inline constexpr uint32_t kTitleLogoRom[2] = {0x5DCBE0, 0x5DFDD0};
inline constexpr uint32_t kMenuTextGlyphSheetRom[2] = {0x593D10, 0x598A70};
inline constexpr uint32_t kBoardModelRom[2] = {0x1467B0, 0x147910};
inline constexpr uint32_t kBoardModelSegmentRom[2] = {0x1DE360, 0x1E0F70};
inline constexpr uint32_t kModeSelectSheetRom[2] = {0x1F1A90, 0x1F2220};
inline constexpr uint32_t kMenuWindowFrameSheetRom[2] = {0x60F1A0, 0x60F990};

// Game data tables of these screens whose addresses no component has given
// yet. Each starts as 0 (not known): code that finds 0 leaves that draw or
// lookup out and says so once on standard error (ScreenData.cpp).
enum class ScreenData : uint32_t {
    mainMenuViewportAspect,        // f32
    modeSelectViewportAspect,      // f32
    settingsViewportAspect,        // f32
    titleMenuSparklePositions,     // s16 x, y per sparkle
    titleMenuSparkleFrames,        // 16 bytes
    startPromptText,               // ASCII
    startPromptNoControllerText,   // ASCII
    titleMenuCornerText,           // ASCII
    menuBoardStaticMatrix,         // 64-byte console matrix
    modePreviewGridNeighbours,     // 4 x 16 bytes: up, down, left, right
    modePreviewIconFrames,         // 16 bytes
    modePreviewGridCaptionScript,  // MenuGlyphScript
    settingsCaptionScript,         // MenuGlyphScript
    raceSetupViewportAspect,       // f32
    raceSetupPromptScripts,        // 5 MenuGlyphScripts of 104 bytes
    playerCountOptionLabels,       // 4 MenuGlyphScripts of 20 bytes
    // The select screens' (game/screens/select/).
    splitscreenSelectViewportAspect,   // f32
    raceTypeSelectViewportAspect,      // f32
    splitscreenCardTileTable,          // 5 x 21 u16 frames
    raceTypeCardTileTable,             // 4 x 21 u16 frames
    splitscreenSelectPortraitScripts,  // 6 MenuGlyphScripts of 140 bytes
    raceTypeSelectPortraitScripts,     // 4 MenuGlyphScripts of 140 bytes
    splitscreenSelectEntryFeeFormat,   // printf format, one 32-bit integer
    raceTypeSelectEntryFeeFormat,      // printf format, one 32-bit integer
    // The race setup screen's save menu (game/screens/setup/).
    saveMenuHomePanelPositions,  // 4 x (s16 x, s16 y)
    saveMenuPromptOpenTable,     // u8 per save menu state from 7
    saveMenuNoPakText,           // ASCII
    saveMenuPanelNumberFormat,   // printf format, one int
    saveMenuPanelMoneyFormat,    // printf format, one int
    // The character select's (game/screens/characters/).
    characterSelectViewportAspect,  // f32
    characterSelectRosterOrder,     // u16 x 6, the roster index at each cursor position
    characterSelectVoiceSounds,     // u16 x 6, the sound of a confirm at each position
    characterStatRatings,           // 3 bytes per roster index
    characterPanelNumbers,          // u16 per roster index
    characterNumberFormat,          // sprintf format of that number
    playerNumberFormat,             // sprintf format of the player number
    cursorMarkerFrames,             // u16 x 4
    characterSelectBannerScripts,   // 2 MenuGlyphScripts, 56 bytes apart
    count,
};

// The table's address of `data`, 0 when not known; the first lookup of an
// unknown entry says so on standard error.
uint32_t screenDataAddress(ScreenData data);
// Sets an entry (tests place synthetic tables with it; a ROM table binding
// would too). 0 makes it unknown again.
void setScreenDataAddress(ScreenData data, uint32_t address);

// Front-end globals the course menu and the board select share, under their
// names there (aliases of the cells above where those are already named).
inline constexpr Cell<uint32_t> frontEndWidgetTask0{menuWidgetTasks + 0};  // u32 CallbackTask
inline constexpr Cell<uint32_t> frontEndWidgetTask1{menuWidgetTasks + 4};  // u32 CallbackTask
inline constexpr Cell<uint32_t> frontEndWidgetTask2{menuWidgetTasks + 8};  // u32 CallbackTask
inline constexpr Cell<uint16_t> menuRepeatCounter{menuRepeatCounters};     // u16, port 0's
inline constexpr Cell<uint8_t> frontEndExitFlag{menuBackFlag};             // u8, 1 = went back with 2+ players
inline constexpr Cell<uint8_t> courseProgressLevel{raceSetupUnlockLevel};  // u8, 0..3 course list level
static_assert(frontEndExitFlag >= menuRepeatCounters + 8 && frontEndExitFlag < courseProgressLevel);

}  // namespace game
