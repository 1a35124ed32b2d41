// The shop's paint mode: the phases of the shop's task from the row menu of a
// column to the paint menu, the page turns, the paint preview in viewport 1
// and the two ways back (to the board rows or to the mode menu). The phases
// talk with the list backdrop, the previews and the paint menu through the
// task's card word and the paint menu's state cell, and read port 0 only.

#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/kernel/Viewports.h"
#include "game/screens/MainMenu.h"
#include "game/screens/ScreenSounds.h"
#include "game/screens/boards/BoardSelect.h"
#include "game/screens/boards/FunctionIds.h"

namespace game {

namespace {

constexpr uint32_t kConfirmButtons = kButtonA | kButtonStart;
// The card word's values of the paint mode.
constexpr int32_t kCardRequested = 1;
constexpr int32_t kCardOpen = 2;
constexpr int32_t kBackToRows = 3;
constexpr int32_t kCardClosed = 5;
constexpr int32_t kBackToModeMenu = 9;
constexpr int32_t kAllClosed = 11;
// frontEndExitFlag in the paint menu.
constexpr uint8_t kLeftPressed = 1;
constexpr uint8_t kBPressed = 2;
constexpr int16_t kPreviewHeight = 120;
constexpr uint32_t kPreviewCameras = 2;

Cell<int32_t> cardWord(const uint8_t* rdram) { return screenWord(rdram, board_select_task::cardHandshake); }
uint32_t player0() { return racePlayerRecord(0); }
void sound(uint8_t* rdram, int32_t id) { enqueueSoundEffect(rdram, id, 50); }
uint32_t pressed(const uint8_t* rdram) { return load(rdram, inputPressed[0]); }
// The save byte of a board not owned.
constexpr uint8_t kUnownedBoard = 0xFF;
uint8_t boardOfPlayer0(const uint8_t* rdram) { return load(rdram, player0() + race_player::setupBoard); }

// The row menu of the paint mode: rows of player 0's column; A opens the
// board's paint card.
void paintRowMenuFrame(uint8_t* rdram) {
    int16_t s = load(rdram, courseSelectRowMenuState[0]);
    store(rdram, courseSelectRowMenuTimer[0],
          s == 9 ? static_cast<uint8_t>(load(rdram, courseSelectRowMenuTimer[0]) + 1) : 0);
    if (s < 2 || s > 4) {
        if (s == 0) {
            setCurrentGameTaskCallback(rdram, addr::updateCourseSelectCourseList, 0);
        }
    } else {
        if (const int32_t d = takeShopDirection(rdram, ShopRepeat::row); d < 0 && s >= 3) {
            s = static_cast<int16_t>(s - 1);
            sound(rdram, 25);
        } else if (d > 0 && s < load(rdram, courseSelectRowCount[0]) + 1) {
            s = static_cast<int16_t>(s + 1);
            sound(rdram, 25);
        }
        store(rdram, courseSelectRowMenuState[0], s);
        const auto column = static_cast<uint8_t>(boardOfPlayer0(rdram) % 3);
        const auto board = static_cast<uint8_t>((s - 2) * 3 + column);
        store(rdram, player0() + race_player::setupBoard, board);
        if ((pressed(rdram) & kButtonB) != 0) {
            sound(rdram, 24);
            store(rdram, player0() + race_player::setupBoard, column);
            phc::guest::store(rdram, menuRepeatCounters[0], 0);
            store(rdram, courseSelectRowMenuState[0], static_cast<int16_t>(s + 3));
        } else if ((pressed(rdram) & kConfirmButtons) != 0 && load(rdram, saveBoardCell(0, board)) != kUnownedBoard) {
            // Rows count owned boards but a row's board is found by its
            // place: on a note this shop did not write, a row may fall on a
            // board not owned, which must not be painted into being owned.
            sound(rdram, 24);
            store(rdram, player0() + race_player::setupBoardTexture, load(rdram, saveBoardCell(0, board)));
            store(rdram, player0() + race_player::setupBoard, board);
            setShownShopPreview(rdram, kPreviewHold, ShopCard::open);
        }
    }
    if (load(rdram, courseSelectPreviewInState[0]) == kPreviewHold ||
        load(rdram, courseSelectPreviewOutState[0]) == kPreviewHold) {
        store(rdram, cardWord(rdram), kCardRequested);
        setCurrentGameTaskCallback(rdram, addr::initCourseSelectCourseDetailsMenu, 0);
    }
}

void openPaintMenuFrame(uint8_t* rdram) {
    if (load(rdram, cardWord(rdram)) != kCardOpen) {
        return;
    }
    createCallbackTask(rdram, addr::initCourseDetailsMenu, 0, 99);
    const PaintMenuPlace place = paintMenuPlaceFor(load(rdram, saveBoardCell(0, boardOfPlayer0(rdram))));
    store(rdram, courseDetailsCursor, place.cursor);
    store(rdram, courseDetailsPage, place.page);
    phc::guest::store(rdram, menuRepeatCounters[0], 0);
    store(rdram, frontEndExitFlag, 0);
    setCurrentGameTaskCallback(rdram, addr::updateCourseSelectCourseDetailsMenu, 0);
}

void paintMenuFrame(uint8_t* rdram) {
    if (load(rdram, courseDetailsMenuState) < kPaintMenuReady) {
        return;
    }
    const uint8_t cursor = load(rdram, courseDetailsCursor);
    const int32_t d = takeShopDirection(rdram, ShopRepeat::menu);
    if ((d < 0 && cursor > 0) || (d > 0 && cursor < board_paint_menu::kRows - 1)) {
        store(rdram, courseDetailsCursor, static_cast<uint8_t>(cursor + d));
        sound(rdram, 25);
    }
    if (d == 0 && (pressed(rdram) & kMenuLeft) != 0) {
        store(rdram, frontEndExitFlag, kLeftPressed);
    }
    if ((pressed(rdram) & kButtonB) != 0) {
        store(rdram, frontEndExitFlag, kBPressed);
    }
    const uint8_t f = load(rdram, frontEndExitFlag);
    if ((pressed(rdram) & kConfirmButtons) == 0 && f == 0) {
        return;
    }
    const uint8_t c = load(rdram, courseDetailsCursor);
    if (c >= 7 || f != 0) {
        sound(rdram, 24);
    }
    if ((c == 7 || f == kLeftPressed) && f != kBPressed) {
        store(rdram, courseDetailsMenuState, kPaintMenuPageOut);
        if (f == kLeftPressed) {
            store(rdram, courseDetailsHideCursor, 1);
        }
        store(rdram, frontEndExitFlag, 0);
        setCurrentGameTaskCallback(rdram, addr::waitCourseSelectRecordsClose, 0);
    } else if (c == 8 || f == kBPressed) {
        setCurrentGameTaskCallback(rdram, addr::returnToCourseSelectUnlockCourseList, 0);
        store(rdram, frontEndExitFlag, 0);
        store(rdram, cardWord(rdram), kBackToRows);
    } else if (c == 9) {
        setCurrentGameTaskCallback(rdram, addr::returnToCourseSelectModeMenu, 0);
        store(rdram, cardWord(rdram), kBackToModeMenu);
    } else {
        setCurrentGameTaskCallback(rdram, addr::initCourseSelectPreview, 0);
    }
}

void configurePreviewViewport(uint8_t* rdram, int16_t height, Cell<float> aspect) {
    configureViewport(rdram, {1, 232, 120, 144, static_cast<uint32_t>(height), 160, 240, load(rdram, aspect)});
}

struct PaintCameraTail {
    uint32_t camera;
};

}  // namespace

PaintMenuPlace paintMenuPlaceFor(uint8_t saveByte) {
    const auto v = static_cast<int8_t>(saveByte);
    // A board without a paint has no place in the menu; it opens on the first.
    if (v < 0) {
        return {0, 0};
    }
    return {static_cast<uint8_t>(v % 7), static_cast<uint8_t>(v / 7)};
}

PHC_STEP_FUNCTION(updateCourseSelectUnlockCourseList, PaintCameraTail) {
    paintRowMenuFrame(rdram);
    for (self.camera = 0; self.camera < boardSelectPlayers(rdram); ++self.camera) {
        PHC_CALL_POINTER(selectBoardSelectCamera(rdram, self.camera));
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(initCourseSelectCourseDetailsMenu, PaintCameraTail) {
    openPaintMenuFrame(rdram);
    for (self.camera = 0; self.camera < boardSelectPlayers(rdram); ++self.camera) {
        PHC_CALL_POINTER(selectBoardSelectCamera(rdram, self.camera));
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(updateCourseSelectCourseDetailsMenu, PaintCameraTail) {
    paintMenuFrame(rdram);
    for (self.camera = 0; self.camera < boardSelectPlayers(rdram); ++self.camera) {
        PHC_CALL_POINTER(selectBoardSelectCamera(rdram, self.camera));
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

// The page turn has ended when the paint menu is ready again.
PHC_STEP_FUNCTION(waitCourseSelectRecordsClose, PaintCameraTail) {
    if (load(rdram, courseDetailsMenuState) == kPaintMenuReady) {
        phc::guest::store(rdram, menuRepeatCounters[0], 0);
        store(rdram, courseDetailsHideCursor, 0);
        setCurrentGameTaskCallback(rdram, addr::updateCourseSelectCourseDetailsMenu, 0);
    }
    for (self.camera = 0; self.camera < boardSelectPlayers(rdram); ++self.camera) {
        PHC_CALL_POINTER(selectBoardSelectCamera(rdram, self.camera));
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

// Back to the rows once the card has closed: the shown preview turns again.
PHC_STEP_FUNCTION(returnToCourseSelectUnlockCourseList, PaintCameraTail) {
    if (load(rdram, cardWord(rdram)) == kCardClosed) {
        setShownShopPreview(rdram, kPreviewSpin, ShopCard::keepSpin);
        store(rdram, courseDetailsMenuState, kPaintMenuSlideIn);
        store(rdram, cardWord(rdram), 0);
        phc::guest::store(rdram, menuRepeatCounters[0], 0);
        setCurrentGameTaskCallback(rdram, addr::updateCourseSelectUnlockCourseList, 0);
    }
    for (self.camera = 0; self.camera < boardSelectPlayers(rdram); ++self.camera) {
        PHC_CALL_POINTER(selectBoardSelectCamera(rdram, self.camera));
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

// Back to the mode menu once the previews have flown back: the list's state
// is reset as the board list's own return does.
PHC_STEP_FUNCTION(returnToCourseSelectModeMenu, PaintCameraTail) {
    if (load(rdram, cardWord(rdram)) == kAllClosed) {
        setCurrentGameTaskCallback(rdram, addr::updateCourseSelectModeMenu, 0);
        const uint32_t task = load(rdram, currentGameTask);
        store(rdram, taskWord(task, board_select_task::fadeAlpha), 1);
        store(rdram, taskWord(task, board_select_task::promptAnswer), 0);
        store(rdram, taskWord(task, board_select_task::cardHandshake), 0);
        store(rdram, player0() + race_player::menuHighlight, 0);
        store(rdram, player0() + race_player::setupBoard, static_cast<uint8_t>(boardOfPlayer0(rdram) % 3));
        store(rdram, courseSelectRowMenuState[0], 0);
        store(rdram, courseSelectBoardChangeCount[0], 0);
        phc::guest::store(rdram, menuRepeatCounters[0], 0);
        clearShopStateBlock(rdram);
    }
    for (self.camera = 0; self.camera < boardSelectPlayers(rdram); ++self.camera) {
        PHC_CALL_POINTER(selectBoardSelectCamera(rdram, self.camera));
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

// One frame: the chosen paint goes into the save, viewport 1 opens over the
// preview with the paint it replaces, and the sparkles start.
PHC_STEP_FUNCTION(initCourseSelectPreview, PaintCameraTail) {
    {
        store(rdram, courseDetailsPreviewHeight, kPreviewHeight);
        configurePreviewViewport(rdram, kPreviewHeight, paintPreviewOpenAspect);
        enableViewportClear(rdram, 1);
        const Cell<uint8_t> cell = saveBoardCell(0, boardOfPlayer0(rdram));
        const int8_t old = load_as<int8_t>(rdram, cell);
        store(rdram, courseSelectPreviewTexture, static_cast<int16_t>(old + 1));
        const Cell<uint16_t> entry =
            boardPaintValueTable.at(7u * load(rdram, courseDetailsPage) + load(rdram, courseDetailsCursor));
        store(rdram, cell, static_cast<uint8_t>(load(rdram, entry) & 0xFF));
        store(rdram, courseDetailsMenuState, kPaintMenuPreview);
        createCallbackTask(rdram, addr::initCoursePreviewCloseSparkles, 0, 100);
        setCurrentGameTaskCallback(rdram, addr::updateCourseSelectPreviewClose, 0);
    }
    for (self.camera = 0; self.camera < kPreviewCameras; ++self.camera) {
        PHC_CALL_POINTER(selectBoardSelectCamera(rdram, self.camera));
    }
    PHC_CALL(updateCallbackTasks);
    sound(rdram, 23);
    PHC_END;
}

// Viewport 1 closes by 4 lines a frame; at 0 the paint menu is ready again.
PHC_STEP_FUNCTION(updateCourseSelectPreviewClose, PaintCameraTail) {
    {
        const int32_t next = load(rdram, courseDetailsPreviewHeight) - 4;
        const auto height = static_cast<int16_t>(next < 0 ? 0 : next);
        store(rdram, courseDetailsPreviewHeight, height);
        configurePreviewViewport(rdram, height, paintPreviewCloseAspect);
        if (height == 0) {
            resetViewport(rdram, 1);
            setCurrentGameTaskCallback(rdram, addr::updateCourseSelectCourseDetailsMenu, 0);
            store(rdram, courseDetailsMenuState, kPaintMenuReady);
            store(rdram, courseSelectPreviewTexture, 0);
        }
    }
    for (self.camera = 0; self.camera < kPreviewCameras; ++self.camera) {
        PHC_CALL_POINTER(selectBoardSelectCamera(rdram, self.camera));
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

}  // namespace game
