#pragma once
// The registry of the game's named guest cells around the front-end globals
// area (0x800EC9C0, the session record, up to the end of the replay buffers at
// 0x80110180) and of the cells the screens share with the kernel and the race:
// each cell at its full extent (record arrays and the blocks a screen clears
// in one go included), from the memory maps' own constants. A byte that is
// written may have one owner only, unless the cells that share it are declared
// aliases of each other (the rumble check prompt's control bytes, the widget
// task words) or one of them is a block that clears its own owner's cells.
// Game data read in place may overlap anything.

#include <cstdint>
#include <vector>

#include "game/frontend/ScreenFlow.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/flow/RaceReplay.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/boards/BoardSelectMemoryMap.h"
#include "game/screens/characters/CharacterSelectMemoryMap.h"
#include "game/screens/courses/CourseMenu.h"
#include "game/screens/credits/EndingCreditsMemoryMap.h"
#include "game/screens/credits/EndingEffects.h"
#include "game/screens/demos/FrontEndRaces.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "game/screens/pak/ControllerPakService.h"
#include "game/screens/pak/PakScreens.h"
#include "game/screens/pak/RumbleCheckPrompt.h"
#include "game/screens/select/SelectScreens.h"

namespace phc::test {
namespace guest_cells {

enum class Kind {
    written,   // a cell or a record the game writes
    block,     // a range one owner clears or keeps whole: its own cells may lie inside
    readOnly,  // game data read in place
};
// Cells of one alias group name the same bytes under different names.
enum class Alias { none, rumblePrompt, widgetTasks };

struct Cell {
    const char* name;
    uint32_t address;
    uint32_t size;     // bytes, the whole extent
    uint32_t element;  // the width of one element (its alignment)
    const char* owner;
    Kind kind = Kind::written;
    Alias alias = Alias::none;
};

constexpr const char* kFrontEnd = "frontend";
constexpr const char* kKernel = "kernel";
constexpr const char* kRace = "race";
constexpr const char* kScreens = "screens";
constexpr const char* kSetup = "screens/setup";
constexpr const char* kDemos = "screens/demos";
constexpr const char* kCharacters = "screens/characters";
constexpr const char* kSelect = "screens/select";
constexpr const char* kCourses = "screens/courses";
constexpr const char* kBoards = "screens/boards";
constexpr const char* kPak = "screens/pak";
constexpr const char* kCredits = "screens/credits";

namespace g = game;

// clang-format off
inline const std::vector<Cell> kRegistry = {
    // The front end's session record, then the four save images right after it.
    {"frontEndSession", g::frontEndSession, 48, 4, kFrontEnd},
    {"controllerPakSaveData", g::controllerPakSaveData, 4 * g::kControllerPakSaveDataSize, 4, kPak},
    // The rumble check prompt's control bytes, under the prompt's names and the save menu's.
    {"rumbleCheckPromptPhaseMailbox", g::rumbleCheckPromptPhaseMailbox, 1, 1, kPak, Kind::written, Alias::rumblePrompt},
    {"rumbleCheckPromptMessage", g::rumbleCheckPromptMessage, 2, 2, kPak, Kind::written, Alias::rumblePrompt},
    {"rumbleCheckPromptAfterFadeIn", g::rumbleCheckPromptAfterFadeIn, 1, 1, kPak, Kind::written, Alias::rumblePrompt},
    {"rumbleCheckPromptChoice", g::rumbleCheckPromptChoice, 1, 1, kPak, Kind::written, Alias::rumblePrompt},
    {"rumblePromptState", g::rumblePromptState, 1, 1, kScreens, Kind::written, Alias::rumblePrompt},
    {"rumblePromptMessage", g::rumblePromptMessage, 2, 2, kScreens, Kind::written, Alias::rumblePrompt},
    {"rumblePromptTimer", g::rumblePromptTimer, 2, 2, kScreens},
    {"rumblePromptAllReady", g::rumblePromptAllReady, 1, 1, kScreens, Kind::written, Alias::rumblePrompt},
    {"rumblePromptChoice", g::rumblePromptChoice, 1, 1, kScreens, Kind::written, Alias::rumblePrompt},
    // The current screen's widget task words, under the screens' names and the race record save's.
    {"menuWidgetTasks", g::menuWidgetTasks, 20, 4, kScreens, Kind::written, Alias::widgetTasks},
    {"raceRecordSaveWidgets", g::raceRecordSaveWidgets, 16, 4, kPak, Kind::written, Alias::widgetTasks},
    {"frontEndWidgetTask3", g::frontEndWidgetTask3, 4, 4, kBoards, Kind::written, Alias::widgetTasks},
    {"lastSpawnedBoardTask", g::lastSpawnedBoardTask, 4, 4, kCredits, Kind::written, Alias::widgetTasks},
    {"menuRepeatCounters", g::menuRepeatCounters, 8, 2, kScreens},
    {"menuBackFlag", g::menuBackFlag, 1, 1, kScreens},
    {"raceSetupUnlockLevel", g::raceSetupUnlockLevel, 1, 1, kScreens},
    {"rumblePakPortMask", g::rumblePakPortMask, 1, 1, kKernel},
    // The race setup screen's cells.
    {"raceSetupGlobals", g::kRaceSetupGlobalsStart, g::kRaceSetupGlobalsEnd - g::kRaceSetupGlobalsStart, 1, kSetup, Kind::block},
    {"raceSetupPromptState", g::raceSetupPromptState, 1, 1, kSetup},
    {"raceSetupPromptAlpha", g::raceSetupPromptAlpha, 2, 2, kSetup},
    {"saveMenuFramePhase", g::saveMenuFramePhase, 1, 1, kSetup},
    {"saveMenuTransitionPhase", g::saveMenuTransitionPhase, 4, 1, kSetup},
    {"saveMenuPanelX", g::saveMenuPanelX, 8, 2, kSetup},
    {"saveMenuPanelY", g::saveMenuPanelY, 8, 2, kSetup},
    {"saveMenuPendingState", g::saveMenuPendingState, 8, 2, kSetup},
    {"saveMenuTransitionTarget", g::saveMenuTransitionTarget, 8, 2, kSetup},
    // The character select's record.
    {"characterSelectState", g::characterSelectState, g::character_select::size, 2, kCharacters},
    // The demos' cells.
    {"demosGlobals", g::kDemosGlobalsStart, g::kDemosGlobalsEnd - g::kDemosGlobalsStart, 1, kDemos, Kind::block},
    {"titleDemoLetterboxHeight", g::titleDemoLetterboxHeight, 1, 1, kDemos},
    {"titleDemoFadeStep", g::titleDemoFadeStep, 1, 1, kDemos},
    {"mainMenuDemoIndexFallback", g::mainMenuDemoIndexFallback, 1, 1, kDemos},
    {"descriptionGlyphScript", g::descriptionGlyphScript, 4, 2, kDemos},
    // The select screens' cursors.
    {"splitscreenSelectCursorState", g::splitscreenSelectCursorState, 1, 1, kScreens},
    {"splitscreenSelectCursorAlpha", g::splitscreenSelectCursorAlpha, 2, 2, kScreens},
    {"splitscreenSelectPortraitAlpha", g::splitscreenSelectPortraitAlpha, 2, 2, kSelect},
    {"raceTypeSelectCursorAlpha", g::raceTypeSelectCursorAlpha, 2, 2, kScreens},
    {"raceTypeSelectCursorState", g::raceTypeSelectCursorState, 1, 1, kScreens},
    // The course menu's cells.
    {"courseMenuGlobals", g::kCourseMenuGlobalsStart, g::kCourseMenuGlobalsEnd - g::kCourseMenuGlobalsStart, 1, kCourses, Kind::block},
    {"courseMenuCourseCount", g::courseMenuCourseCount, 2, 2, kCourses},
    {"courseMenuCursorState", g::courseMenuCursorState, 1, 1, kCourses},
    {"courseMenuPopupState", g::courseMenuPopupState, 1, 1, kCourses},
    {"courseMenuPreviewState", g::courseMenuPreviewState, 1, 1, kCourses},
    {"courseMenuCursorShade", g::courseMenuCursorShade, 2, 2, kCourses},
    {"courseMenuCursorPulse", g::courseMenuCursorPulse, 1, 1, kCourses},
    {"courseMenuPopupStep", g::courseMenuPopupStep, 1, 1, kCourses},
    {"courseMenuCourseList", g::courseMenuCourseList, 4, 4, kCourses},
    // The board select screens' cells, and the block the shop clears.
    {"courseSelectCursorSlot", g::courseSelectCursorSlot, 4, 1, kBoards},
    {"courseSelectExtraEntryShown", g::courseSelectExtraEntryShown, 4, 1, kBoards},
    {"courseSelectRowMenuTimer", g::courseSelectRowMenuTimer, 4, 1, kBoards},
    {"courseSelectBoardConfirmedFlag", g::courseSelectBoardConfirmedFlag, 1, 1, kBoards},
    {"courseSelectRowMenuStartRow", g::courseSelectRowMenuStartRow, 4, 1, kBoards},
    {"courseSelectBackOutFlag", g::courseSelectBackOutFlag, 1, 1, kBoards},
    {"courseSelectColumnOwned", g::courseSelectColumnOwned, 12, 1, kBoards},
    {"courseSelectExtraEntryMark", g::courseSelectExtraEntryMark, 4, 1, kBoards},
    {"courseSelectBoardChangeCount", g::courseSelectBoardChangeCount, 4, 1, kBoards},
    {"courseSelectPreviewTexture", g::courseSelectPreviewTexture, 2, 2, kBoards},
    {"courseSelectPlayerWord", g::courseSelectPlayerWord, 16, 4, kBoards},
    {"courseSelectSlideDistance", g::courseSelectSlideDistance, 16, 4, kBoards},
    {"courseSelectBoardList", g::courseSelectBoardList, 16, 1, kBoards},
    {"courseSelectExtraBoardList", g::courseSelectExtraBoardList, 12, 1, kBoards},
    {"shopClearedBlock", g::kShopClearedBlockStart, g::kShopClearedBlockEnd - g::kShopClearedBlockStart, 1, kBoards, Kind::block},
    {"courseSelectCursorState", g::courseSelectCursorState, 4, 1, kBoards},
    {"courseSelectPreviewInState", g::courseSelectPreviewInState, 4, 1, kBoards},
    {"courseSelectPreviewOutState", g::courseSelectPreviewOutState, 4, 1, kBoards},
    {"courseSelectPreviewInBlink", g::courseSelectPreviewInBlink, 4, 1, kBoards},
    {"courseSelectPreviewOutBlink", g::courseSelectPreviewOutBlink, 4, 1, kBoards},
    {"courseSelectPreviewInSpin", g::courseSelectPreviewInSpin, 8, 2, kBoards},
    {"courseSelectPreviewOutSpin", g::courseSelectPreviewOutSpin, 8, 2, kBoards},
    {"courseSelectRowCount", g::courseSelectRowCount, 4, 1, kBoards},
    {"shopMenuCursorState", g::shopMenuCursorState, 1, 1, kBoards},
    {"courseDetailsMenuState", g::courseDetailsMenuState, 1, 1, kBoards},
    {"shopMenuCursorShade", g::shopMenuCursorShade, 2, 2, kBoards},
    {"courseSelectMessage", g::courseSelectMessage, 2, 2, kBoards},
    {"courseSelectBackEntryState", g::courseSelectBackEntryState, 1, 1, kBoards},
    {"shopMenuIntroShown", g::shopMenuIntroShown, 1, 1, kBoards},
    {"shopMenuUnlockNotice", g::shopMenuUnlockNotice, 1, 1, kBoards},
    {"courseDetailsCursor", g::courseDetailsCursor, 1, 1, kBoards},
    {"courseDetailsPage", g::courseDetailsPage, 1, 1, kBoards},
    {"courseDetailsHideCursor", g::courseDetailsHideCursor, 1, 1, kBoards},
    {"courseDetailsPreviewHeight", g::courseDetailsPreviewHeight, 2, 2, kBoards},
    // The Controller Pak screens' cells, the note list and the free space.
    {"pakMessagePhase", g::pakMessagePhase, 1, 1, kPak},
    {"pakMessageAlpha", g::pakMessageAlpha, 2, 2, kPak},
    {"pakMessageId", g::pakMessageId, 2, 2, kPak},
    {"pakChoiceOutcome", g::pakChoiceOutcome, 2, 2, kPak},
    {"continuePromptAlpha", g::continuePromptAlpha, 2, 2, kPak},
    {"continuePromptPhase", g::continuePromptPhase, 1, 1, kPak},
    {"controllerPakFileDeleteState", g::controllerPakFileDeleteState, g::file_delete_state::errorPromptState + 1, 1, kPak},
    {"controllerPakFileStates", g::controllerPakFileStates, 16 * g::kControllerPakFileStateSize, 4, kPak},
    {"controllerPakFreeSpaceInfo", g::controllerPakFreeSpaceInfo, 8, 4, kPak},
    {"controllerPakFileNumbers", g::controllerPakFileNumbers, 16, 4, kPak},
    // The ending's globals; the credits clear the first eight bytes at once.
    {"endingCreditsCleared", g::endingCreditsGlobals, g::endingAuraStopFlags - g::endingCreditsGlobals, 1, kCredits, Kind::block},
    {"endingCreditsGlobals", g::endingCreditsGlobals, 2, 2, kCredits},
    {"endingCreditsPhase", g::endingCreditsPhase, 2, 2, kCredits},
    {"endingHandshakeLoopCount", g::endingHandshakeLoopCount, 1, 1, kCredits},
    {"endingSpinStep", g::endingSpinStep, 1, 1, kCredits},
    {"endingCreditsUnused", g::endingCreditsUnused, 2, 2, kCredits},
    {"endingAuraStopFlags", g::endingAuraStopFlags, g::kEndingAuraSlots, 1, kCredits},
    {"endingCameraTargetOffset", g::endingCameraTargetOffset, 12, 4, kCredits},
    {"endingActorShadow", g::endingActorShadow, 16, 4, kCredits},
    // The title, main menu and board model cells.
    {"screensGlobals", g::kScreensGlobalsStart, g::kScreensGlobalsEnd - g::kScreensGlobalsStart, 1, kScreens, Kind::block},
    {"mainMenuDemoPending", g::mainMenuDemoPending, 1, 1, kScreens},
    {"mainMenuSecretCodeProgress", g::mainMenuSecretCodeProgress, 1, 1, kScreens},
    {"menuFadeOverlayFlag", g::menuFadeOverlayFlag, 1, 1, kScreens},
    {"menuSelectionDone", g::menuSelectionDone, 1, 1, kScreens},
    {"boardModelTransform", g::boardModelTransform, 32, 4, kScreens},
    // The replay buffers after them.
    {"raceReplayPackBuffer", g::raceReplayPackBuffer, g::kRaceReplayMaxPayload, 4, kRace},
    {"raceReplayTokenBuffer", g::raceReplayTokenBuffer, 2 * g::kRaceReplayMaxStream, 2, kRace},
    // Cells the screens name elsewhere.
    {"hiddenModeFlag", g::hiddenModeFlag, 1, 1, kScreens},
    {"settingsOptionBytes", g::settingsOptionBytes, 3, 1, kKernel},
    {"menuFadeWhite", g::menuFadeWhite, 1, 1, kKernel},
    // Game data read in place near those cells.
    {"controllerPakSaveDefaultsNoteName", g::controllerPakSaveDefaultsNoteName, 16, 1, kPak, Kind::readOnly},
    {"controllerPakSaveDefaultsExtensionName", g::controllerPakSaveDefaultsExtensionName, 4, 1, kPak, Kind::readOnly},
    {"pakChoiceStartTable", g::pakChoiceStartTable, g::kSaveLastStatus + 1, 1, kPak, Kind::readOnly},
    {"controllerPakSaveDefaultsTimeTrialTimes", g::controllerPakSaveDefaultsTimeTrialTimes, 165, 1, kPak, Kind::readOnly},
    {"boardSelectEntrySounds", g::boardSelectEntrySounds, 8, 2, kBoards, Kind::readOnly},
    {"boardPriceTable", g::boardPriceTable, 48, 4, kBoards, Kind::readOnly},
};
// clang-format on

// The window the registry maps cell by cell, from the session record to the
// end of the replay buffers: a store there lands in one of its cells.
inline constexpr uint32_t kMappedWindowStart = game::frontEndSession;
inline constexpr uint32_t kMappedWindowEnd = game::raceReplayTokenBuffer + 2 * game::kRaceReplayMaxStream;

}  // namespace guest_cells
}  // namespace phc::test
