// The board select before a race: game task 4 with three phases (entry, every
// frame, fade-out). Each of one to four players browses a board list, opens a
// column's row menu and confirms a board; when all have decided the countdown
// runs to the race set-up, and B in a board list sends everybody back. What
// the players see is the widgets' (the other files of this folder), with
// which the phases talk through the players' state bytes and the cells of
// BoardSelectMemoryMap.h.

#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/MenuPanels.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/kernel/Viewports.h"
#include "game/race/camera/FunctionIds.h"
#include "game/screens/MainMenu.h"
#include "game/screens/ScreenSounds.h"
#include "game/screens/boards/BoardSelect.h"
#include "game/screens/boards/FunctionIds.h"

namespace game {

namespace {

// The fade tests compare with exactly 0 and exactly 255, and 255 is not a multiple of 36, so they
// count on stepMenuFadeAlpha stopping at the ends of the range instead of stepping past them.
constexpr int32_t kFadeStep = 36;
// A player's menuHighlight is 0 in the board list, 1 once the row menu is opened, 2 with a board
// confirmed, 9 when backed out and 3 when the screen is leaving. The leaving step needs 9 in the
// record of each served player.
constexpr uint8_t kBackedOut = 9;
// The countdown gains 1 a frame and the phase ends at 25. When all have decided it starts at 1, so
// 24 more frames pass; a back-out starts it at 15 and needs 10 more.
constexpr uint8_t kEndCountdownExit = 25;
constexpr uint8_t kBackOutCountdown = 15;
constexpr uint32_t kMenuConfirmButtons = kButtonA | kButtonStart;
// The sign tells which way the cursor went: negative towards a later entry, positive towards an
// earlier one. While the distance is not 0, confirm is refused and playerBusy holds back the exit.
constexpr int32_t kSlideToLater = -0x800000;
constexpr int32_t kSlideToEarlier = 0x800000;
// A player's board list: the three boards of the character, then the extra entry.
constexpr uint32_t kBoardListEntries = 4;

// Neighbouring entries share a boundary (one ends at 0x598A70, the next starts there), so romEnd
// is the first byte past the asset. The wide font takes 0x598A70 - 0x593D10 = 0x4D60 bytes of ROM.
struct BoardSelectAsset {
    uint32_t romStart;
    uint32_t romEnd;
    uint32_t slot;
};
// The compressed assets before the raw board block, then those after it.
constexpr BoardSelectAsset kAssetsBefore[] = {
    {0x5CBA80, 0x5CCD40, kBoardIconSheetSlot},    // board list icons, panel frames
    {0x593D10, 0x598A70, 34},                     // the wide menu font
    {0x598A70, 0x59AAA0, 35},                     // the narrow menu font
    {0x59AAA0, 0x59DFE0, kBoardBannerSheetSlot},  // complete panel sprites
    {0x5A1ED0, 0x5C5320, kBoardPanelSheetSlot},
    {0x59DFE0, 0x59E7F0, 38},  // the scrolling backdrop
};
constexpr BoardSelectAsset kAssetsAfter[] = {
    {0x1EF530, 0x1F1A90, kBoardTextureSlot},
    {0x245A80, 0x24C8E0, kBoardSpareSheetSlot},
};

uint32_t record(uint32_t i) { return racePlayerRecord(i); }
// The row state is 0 with the row menu closed and 9 while it opens, when the timer counts. States
// 2 to 4 mean the cursor is on row state - 2, and a confirm or cancel adds 3, giving 5 to 7. Input
// to the rows is taken in 2 to 4.
Cell<int16_t> rowStateCell(uint32_t i) { return courseSelectRowMenuState.at(i); }
Cell<uint16_t> repeatCell(uint32_t i) { return menuRepeatCounters.at(i); }
void sound(uint8_t* rdram, int32_t id) { enqueueSoundEffect(rdram, id, 50); }

// Player i's lists and ownership from port i's save image.
void setUpPlayerLists(uint8_t* rdram, uint32_t i) {
    store(rdram, courseSelectRowMenuTimer.at(i), 0);
    store(rdram, courseSelectExtraEntryMark.at(i), 0);
    store(rdram, courseSelectBoardChangeCount.at(i), 0);
    store(rdram, rowStateCell(i), 0);
    phc::guest::store(rdram, repeatCell(i), 0);
    store(rdram, courseSelectPlayerWord.at(i), 0);
    store(rdram, courseSelectSlideDistance.at(i), 0);
    // Read as signed, the save byte 0xFF of a board that is not owned becomes -1, which the sums
    // below rely on; read as unsigned it would count as 255.
    const auto owned = [&](uint32_t board) { return load_as<int8_t>(rdram, saveBoardCell(i, board)); };
    for (uint32_t c = 0; c < 3; ++c) {
        // Column c holds boards c, c + 3 and c + 6. Three unowned boards sum to -3; one owned
        // board lifts the sum above that. With only board 4 owned in paint 2, column 1 gives -1 +
        // 2 - 1 = 0 and is marked owned.
        const int32_t sum = owned(c) + owned(c + 3) + owned(c + 6);
        store(rdram, courseSelectColumnOwned.at(3 * i + c), sum == -3 ? 0 : 1);
    }
    const bool extra = owned(9) + owned(10) + owned(11) > -3;
    if (extra) {
        store(rdram, courseSelectExtraEntryMark.at(i), 4);
        // This cell is set here but not cleared when there is no extra board, so it must already
        // be 0. The entry phase clears it for all four players before it calls
        // setUpBoardSelectPlayers.
        store(rdram, courseSelectExtraEntryShown.at(i), 1);
    }
    const ArrayCell<uint8_t, kBoardListEntries> list{courseSelectBoardList.at(kBoardListEntries * i)};
    // The first three entries stand for columns, not single boards: each holds the column's row 0
    // board, and the row menu later adds 3 per row. The fourth entry holds the lowest owned board
    // of 9 to 11, or 0 without one.
    for (uint32_t k = 0; k < 3; ++k) {
        store(rdram, list.at(k), static_cast<uint8_t>(k));
    }
    store(rdram, list[3], 0);
    if (extra) {
        for (uint32_t b = 9; b <= 11; ++b) {
            if (owned(b) != -1) {
                store(rdram, list[3], static_cast<uint8_t>(b));
                break;
            }
        }
        // Owned extra boards are packed to the front, so that a row number can index them
        // directly: with 9 and 11 owned, row 0 is board 9 and row 1 is board 11. The position
        // moves on only after a board is stored.
        uint32_t position = 0;
        for (uint32_t b = 9; b <= 11; ++b) {
            store(rdram, courseSelectExtraBoardList.at(3 * i + position), 0);
            if (owned(b) != -1) {
                store(rdram, courseSelectExtraBoardList.at(3 * i + position), static_cast<uint8_t>(b));
                ++position;
            }
        }
    }
}

// Player i's cursor slot and start row from the board the last visit left.
void restorePlayerCursor(uint8_t* rdram, uint32_t i) {
    const uint8_t board = load(rdram, record(i) + race_player::setupBoard);
    const bool fifth = load(rdram, record(i) + race_player::setupCharacter) == 5;
    const ArrayCell<uint8_t, kBoardListEntries> list{courseSelectBoardList.at(kBoardListEntries * i)};
    uint32_t slot = 0;
    uint32_t entry = 0;
    uint8_t startRow = 0;
    if (board >= 9 && board <= 11) {
        slot = fifth ? 0 : 3;
        if (!fifth) {
            // The row is the board's place in the packed list, not board - 9. With 9 and 11 owned,
            // board 11 gives row 1. A board that is no longer in the list leaves the row at 0.
            for (uint8_t k = 0; k < 3; ++k) {
                if (load(rdram, courseSelectExtraBoardList.at(3 * i + k)) == board) {
                    startRow = k;
                    break;
                }
            }
        }
        entry = slot;
        // Back from the back entry the board is the entry before the slot's;
        // for character 5 on slot 0 there is none, so entry 0 is kept.
        if (load(rdram, courseSelectBackEntryState) == 1 && slot > 0) {
            entry = slot - 1;
        }
    } else {
        if (load(rdram, courseSelectBackEntryState) == 1) {
            slot = 0;
            store(rdram, courseSelectBackEntryState, 0);
        } else {
            // Boards are numbered across the columns, so the remainder is the column and the
            // quotient the row: board 7 gives slot 1 and row 2. Character 5's boards are stored
            // with 12 added, which keeps the remainder: board 13 also gives slot 1, with row 0.
            slot = board % 3;
        }
        if (!fifth && board < 9) {
            startRow = static_cast<uint8_t>(board / 3);
        }
        entry = slot;
    }
    store(rdram, courseSelectRowMenuStartRow.at(i), startRow);
    store(rdram, courseSelectCursorSlot.at(i), static_cast<int8_t>(slot));
    // The record goes back to the column's entry while the row survives in the start row cell.
    // Board 7 becomes board 1 with start row 2. This needs the list already filled, so
    // setUpPlayerLists has to run first.
    store(rdram, record(i) + race_player::setupBoard, load(rdram, list.at(entry)));
    for (const ArrayCell<uint8_t, 4> cells : std::initializer_list<ArrayCell<uint8_t, 4>>{
             courseSelectCursorState, courseSelectPreviewInState, courseSelectPreviewOutState,
             courseSelectPreviewInBlink, courseSelectPreviewOutBlink, courseSelectRowCount}) {
        store(rdram, cells.at(i), 0);
    }
    store(rdram, courseSelectPreviewInSpin.at(i), 0);
    store(rdram, courseSelectPreviewOutSpin.at(i), 0);
}

// The up/down step of one player's list or row menu: which way was taken
// (-1 up, +1 down, 0 none); the counter is left stepped.
int32_t takeDirection(uint8_t* rdram, uint32_t i, bool rowMenu) {
    const uint32_t held = load(rdram, inputHeld.at(i));
    const uint32_t pressed = load(rdram, inputPressed.at(i));
    uint16_t counter = phc::guest::load(rdram, repeatCell(i));
    // With neither direction held the counter returns to 0, which means idle. A fresh press acts
    // at once whatever the counter says; a held button acts only on the frames where the repeat
    // test fires. Up wins when both are pressed.
    if ((held & (kMenuUp | kMenuDown)) == 0) {
        counter = 0;
    }
    const bool repeat = rowMenu ? boardRowRepeatFires(counter) : boardListRepeatFires(counter);
    int32_t direction = 0;
    if ((pressed & kMenuUp) != 0 || ((held & kMenuUp) != 0 && repeat)) {
        direction = -1;
    } else if ((pressed & kMenuDown) != 0 || ((held & kMenuDown) != 0 && repeat)) {
        direction = 1;
    }
    // The first step starts the counter at 1, since nextBoardListRepeatCounter leaves a 0 alone.
    // The press frame therefore stores 2, and the next frame's repeat test sees 2 if the button is
    // still held.
    if (direction != 0 && counter == 0) {
        counter = 1;
    }
    phc::guest::store(rdram, repeatCell(i), nextBoardListRepeatCounter(counter));
    return direction;
}

// The preview model that shows the player's board: In while the change
// counter is 0, Out otherwise.
void setShownPreview(uint8_t* rdram, uint32_t i, uint8_t state, bool handOver) {
    const bool in = load(rdram, courseSelectBoardChangeCount.at(i)) == 0;
    // A confirm passes true and restarts the blink and spin of the shown model. Taking a confirm
    // back passes false, so the model changes state but keeps its present spin value.
    if (handOver) {
        store(rdram, (in ? courseSelectPreviewInBlink : courseSelectPreviewOutBlink).at(i), 1);
        store(rdram, (in ? courseSelectPreviewInSpin : courseSelectPreviewOutSpin).at(i), 0);
    }
    store(rdram, (in ? courseSelectPreviewInState : courseSelectPreviewOutState).at(i), state);
}

void handleBoardList(uint8_t* rdram, uint32_t i, uint32_t players) {
    const Cell<uint8_t> menu = record(i) + race_player::menuHighlight;
    // Input waits for a cursor in state 1, a closed menu and an even change count. Starting a
    // board change below makes the count odd, so the list ignores the player until the count is
    // even again.
    if (load(rdram, courseSelectCursorState.at(i)) != 1 || load(rdram, menu) != 0 ||
        load(rdram, courseSelectBoardChangeCount.at(i)) % 2 != 0) {
        return;
    }
    if (load(rdram, courseSelectBackOutFlag) == 1) {
        store(rdram, menu, kBackedOut);
        return;
    }
    const bool fifth = load(rdram, record(i) + race_player::setupCharacter) == 5;
    // n counts the board entries, and index n is the back entry, which a single player alone can
    // reach. One player with the extra entry moves over 0 to 4; two players without it move over 0
    // to 2. The ends do not wrap.
    const int32_t n = !fifth && load(rdram, courseSelectExtraEntryShown.at(i)) == 1 ? 4 : 3;
    const int32_t last = players == 1 ? n : n - 1;
    const int32_t old = load(rdram, courseSelectCursorSlot.at(i));
    int32_t slot = old;
    if (const int32_t direction = takeDirection(rdram, i, false); direction != 0) {
        const int32_t next = slot + direction;
        if (next >= 0 && next <= last) {
            slot = next;
            store(rdram, courseSelectCursorSlot.at(i), static_cast<int8_t>(slot));
            sound(rdram, 25);
            // The start row belonged to the column restored on entry, so a move to another column
            // drops it and the next row menu begins at row 0.
            store(rdram, courseSelectRowMenuStartRow.at(i), 0);
        }
    }
    // A slide is started only between two board entries. The back entry shows the same board as
    // entry n - 1, so stepping onto it or off it changes no board and must not lock the list.
    if (slot != old && old != n && slot != n) {
        store(rdram, courseSelectBoardChangeCount.at(i),
              static_cast<uint8_t>(load(rdram, courseSelectBoardChangeCount.at(i)) + 1));
        store(rdram, courseSelectSlideDistance.at(i), slot > old ? kSlideToLater : kSlideToEarlier);
    }
    const ArrayCell<uint8_t, kBoardListEntries> list{courseSelectBoardList.at(kBoardListEntries * i)};
    if (slot == n) {
        store(rdram, record(i) + race_player::setupBoard, load(rdram, list.at(static_cast<uint32_t>(n - 1))));
        // The next visit reads this in restorePlayerCursor: 1 means the player left from the back
        // entry, so the cursor is not simply placed from the stored board.
        store(rdram, courseSelectBackEntryState, 1);
    } else {
        store(rdram, record(i) + race_player::setupBoard, load(rdram, list.at(static_cast<uint32_t>(slot))));
        store(rdram, courseSelectBackEntryState, 0);
    }
    const uint32_t pressed = load(rdram, inputPressed.at(i));
    if (load(rdram, courseSelectSlideDistance.at(i)) == 0 && (pressed & kMenuConfirmButtons) != 0) {
        // The back entry is tested first because it has no column. Boards from 9 up then skip the
        // ownership test: the table has three cells per player, and slot 3 would index player i +
        // 1's first column.
        if (players == 1 && slot == n) {
            sound(rdram, 24);
            store(rdram, menu, kBackedOut);
            store(rdram, courseSelectBackOutFlag, 1);
            store(rdram, screenExitCode, 1);
        } else if (load(rdram, record(i) + race_player::setupBoard) < 9 &&
                   load(rdram, courseSelectColumnOwned.at(3 * i + static_cast<uint32_t>(slot))) == 0) {
            // A column without an owned board cannot be opened.
        } else {
            sound(rdram, 24);
            store(rdram, menu, 1);
            sound(rdram, fifth ? 64 : load(rdram, boardSelectEntrySounds.at(static_cast<uint32_t>(slot))));
            // State 9 passes control from this list to the opening menu, and handlePlayer counts
            // the timer up from 1 while it lasts. Clearing the repeat counter keeps the list's
            // hold time from carrying over to the rows.
            store(rdram, rowStateCell(i), 9);
            store(rdram, courseSelectRowMenuTimer.at(i), 1);
            phc::guest::store(rdram, repeatCell(i), 0);
        }
    } else if ((pressed & kButtonB) != 0) {
        sound(rdram, 24);
        store(rdram, menu, kBackedOut);
        // The flag is shared: the other players' handlers see it and back out as well, even after
        // a confirm. B is also accepted during a slide, unlike the confirm buttons.
        store(rdram, courseSelectBackOutFlag, 1);
    }
}

// The board of row s - 2 of the player's open row menu.
uint8_t rowBoard(const uint8_t* rdram, uint32_t i, int16_t s) {
    const int32_t row = s - 2;
    if (load(rdram, courseSelectExtraEntryShown.at(i)) == 1 && load(rdram, courseSelectCursorSlot.at(i)) == 3) {
        return load(rdram, courseSelectExtraBoardList.at(3 * i + static_cast<uint32_t>(row)));
    }
    // The remainder keeps the column although setupBoard was overwritten with the last row's
    // board. From board 7, moving up to state 3 gives row 1 and 1 * 3 + 7 % 3 = 4.
    return static_cast<uint8_t>(row * 3 + load(rdram, record(i) + race_player::setupBoard) % 3);
}

void handleRowMenu(uint8_t* rdram, uint32_t i, int16_t s) {
    const Cell<uint8_t> menu = record(i) + race_player::menuHighlight;
    if (load(rdram, courseSelectBackOutFlag) == 1) {
        store(rdram, menu, kBackedOut);
        return;
    }
    // States 2 to row count + 1 are the valid rows. With two rows the cursor moves between 2 and
    // 3, and a step past either end is dropped without a sound.
    if (const int32_t direction = takeDirection(rdram, i, true); direction < 0 && s > 2) {
        s = static_cast<int16_t>(s - 1);
        sound(rdram, 25);
    } else if (direction > 0 && s < load(rdram, courseSelectRowCount.at(i)) + 1) {
        s = static_cast<int16_t>(s + 1);
        sound(rdram, 25);
    }
    store(rdram, rowStateCell(i), s);
    store(rdram, record(i) + race_player::setupBoard, rowBoard(rdram, i, s));
    const uint32_t pressed = load(rdram, inputPressed.at(i));
    if ((pressed & kMenuConfirmButtons) != 0) {
        sound(rdram, 24);
        store(rdram, menu, 2);
        store(rdram, courseSelectBoardConfirmedFlag, 1);
        uint8_t board = rowBoard(rdram, i, s);
        const bool extraEntry =
            load(rdram, courseSelectExtraEntryShown.at(i)) == 1 && load(rdram, courseSelectCursorSlot.at(i)) == 3;
        // Character 5's boards are recorded 12 higher, so row 0 of column 2 is stored as 14. As 14
        // is not below 9, the paint lookup is skipped and the paint stays 0.
        if (!extraEntry && load(rdram, record(i) + race_player::setupCharacter) == 5) {
            board = static_cast<uint8_t>(board + 12);
        }
        store(rdram, record(i) + race_player::setupBoard, board);
        uint8_t paint = 0;
        if (board < 9) {
            // A row can reach a board that is not owned: it gets the paint the
            // shop gives such a board, so the paint is never 0xFF.
            paint = load(rdram, saveBoardCell(i, board));
            if (paint == 0xFF) {
                paint = board % 3;
            }
        }
        store(rdram, record(i) + race_player::setupBoardTexture, paint);
        // Adding 3 leaves the range that takes row input but remembers the row: row 1 goes from 3
        // to 6. handlePlayer subtracts the 3 again when the player takes the confirm back.
        store(rdram, rowStateCell(i), static_cast<int16_t>(s + 3));
        setShownPreview(rdram, i, kPreviewBlink, true);
    } else if ((pressed & kButtonB) != 0) {
        sound(rdram, 24);
        phc::guest::store(rdram, repeatCell(i), 0);
        store(rdram, rowStateCell(i), static_cast<int16_t>(s + 3));
        // Cancelling puts the column's own entry back, so board 7 becomes board 1 again.
        // menuHighlight is left at 1, and the list takes no input until it returns to 0.
        store(rdram, record(i) + race_player::setupBoard,
              load(rdram, courseSelectBoardList.at(kBoardListEntries * i +
                                                   static_cast<uint32_t>(load(rdram, courseSelectCursorSlot.at(i))))));
    }
}

// One player's frame; whether the player ends it decided.
bool handlePlayer(uint8_t* rdram, uint32_t i, uint32_t players) {
    const int16_t s = load(rdram, rowStateCell(i));
    if (s == 0) {
        handleBoardList(rdram, i, players);
    } else if (s == 9) {
        store(rdram, courseSelectRowMenuTimer.at(i),
              static_cast<uint8_t>(load(rdram, courseSelectRowMenuTimer.at(i)) + 1));
    } else {
        store(rdram, courseSelectRowMenuTimer.at(i), 0);
        if (s >= 2 && s <= 4) {
            handleRowMenu(rdram, i, s);
        }
    }
    const Cell<uint8_t> menu = record(i) + race_player::menuHighlight;
    // The byte is read again after the handlers, so a confirm made in this frame already counts as
    // decided. A back-out by another player overrides the decision, and B reopens the row menu on
    // the same row.
    if (load(rdram, menu) != 2) {
        return false;
    }
    if (load(rdram, courseSelectBackOutFlag) == 1) {
        store(rdram, menu, kBackedOut);
        return false;
    }
    if ((load(rdram, inputPressed.at(i)) & kButtonB) != 0) {
        sound(rdram, 24);
        phc::guest::store(rdram, repeatCell(i), 0);
        store(rdram, courseSelectBoardConfirmedFlag, 0);
        store(rdram, menu, 1);
        store(rdram, rowStateCell(i), static_cast<int16_t>(load(rdram, rowStateCell(i)) - 3));
        setShownPreview(rdram, i, kPreviewSpin, false);
        return false;
    }
    return true;
}

// These are the states a back-out must wait for: a running slide, state 1, and 5 or above, which
// takes in an opening menu (9) and one just confirmed or cancelled (5 to 7).
bool playerBusy(const uint8_t* rdram, uint32_t i) {
    const int16_t s = load(rdram, rowStateCell(i));
    return load(rdram, courseSelectSlideDistance.at(i)) != 0 || s == 1 || s >= 5;
}

void createBoardSelectWidgets(uint8_t* rdram, uint32_t players) {
    if (players == 1) {
        createCallbackTask(rdram, addr::initCourseSelectCourseIconList, 0, 99);
    } else {
        createCallbackTask(rdram, addr::initCourseSelectPlayerPanels, 0, 98);
        createCallbackTask(rdram, addr::initCourseSelectCompletePanels, 0, 99);
    }
    store(rdram, frontEndWidgetTask3, createCallbackTask(rdram, addr::initCourseSelectExtraCourseIconList, 0, 97));
}

// The frame's logic before the camera tail and the widget pass.
void boardSelectFrame(uint8_t* rdram) {
    const uint32_t players = boardSelectPlayers(rdram);
    // No player is served until the fade reaches 0. The widgets are created in that one frame,
    // because later frames find the fade at 0 and take the other branch.
    const Cell<int32_t> fade = screenWord(rdram, board_select_task::fadeAlpha);
    if (load(rdram, fade) != 0) {
        const int32_t alpha = stepMenuFadeAlpha(rdram, load(rdram, fade), kFadeStep, 0);
        store(rdram, fade, alpha);
        if (alpha == 0) {
            createBoardSelectWidgets(rdram, players);
        }
    } else {
        // Starting from players > 0 matters because the loop would otherwise leave this true for a
        // count of 0 and treat an empty screen as backed out.
        bool allBackedOut = players > 0;
        for (uint32_t i = 0; i < players; ++i) {
            allBackedOut = allBackedOut && load(rdram, record(i) + race_player::menuHighlight) == kBackedOut;
        }
        if (allBackedOut) {
            bool busy = false;
            for (uint32_t i = 0; i < players; ++i) {
                busy = busy || playerBusy(rdram, i);
            }
            if (!busy) {
                // Three players use the four-panel layout, so the fourth record is marked too.
                // Replacing 9 with 3 also keeps this branch from running again, so the countdown
                // set below can advance from the next frame.
                const uint32_t leaving = players < 3 ? players : 4;
                for (uint32_t j = 0; j < leaving; ++j) {
                    store(rdram, record(j) + race_player::menuHighlight, 3);
                }
                store(rdram, courseSelectEndCountdown, kBackOutCountdown);
                store(rdram, screenExitCode, 1);
            }
        } else if (const uint8_t countdown = load(rdram, courseSelectEndCountdown); countdown != 0) {
            // While the countdown runs handlePlayer is not called, so nobody can take back a
            // confirm or back out any more.
            store(rdram, courseSelectEndCountdown, static_cast<uint8_t>(countdown + 1));
        } else {
            uint32_t decided = 0;
            for (uint32_t i = 0; i < players; ++i) {
                decided += handlePlayer(rdram, i, players) ? 1 : 0;
            }
            if (decided == players) {
                store(rdram, courseSelectEndCountdown, 1);
            }
        }
    }
    if (load(rdram, courseSelectEndCountdown) == kEndCountdownExit) {
        setCurrentGameTaskCallback(rdram, addr::fadeOutMultiplayerCourseSelectMenu, 0);
        // Only the way on to the race asks for the music to stop. A back-out has set the exit code
        // to 1 and leaves the sequence playing.
        if (load(rdram, screenExitCode) == 0) {
            requestMusicSequenceStop(rdram, 8);
        }
    }
}

struct BoardSelectEntry {
    uint32_t next;   // the asset loaded next
    uint32_t block;  // the board block's base for its raw read
};

struct CameraTail {
    uint32_t camera;  // the camera whose update runs next
};

}  // namespace

// The clamp keeps the result within the four cells that the per-player tables hold. A count of 0
// passes through, so callers must cope with it.
uint32_t boardSelectPlayers(const uint8_t* rdram) {
    const uint8_t count = load(rdram, raceSession + race_session::playerCount);
    return count > 4 ? 4 : count;
}

// 0 means idle and stays 0. At 65535 the counter goes to 10 instead of wrapping to 0, so a very
// long hold is not mistaken for a released button.
uint16_t nextBoardListRepeatCounter(uint16_t counter) {
    if (counter == 0) {
        return 0;
    }
    return counter == 0xFFFF ? 10 : static_cast<uint16_t>(counter + 1);
}

// The viewports and the camera distance of each layout.
void configureBoardSelectViewports(uint8_t* rdram, uint32_t players) {
    // The aspect table holds the layouts one after another: cell 0 for one player, 1 and 2 for
    // two, 3 to 6 for four panels. Viewport 2 of the four-panel layout reads cell 5.
    const auto aspect = [&](uint32_t n) { return load(rdram, boardSelectViewportAspects.at(n)); };
    if (players <= 1) {
        configureViewport(rdram, {0, 232, 120, 144, 208, 160, 240, aspect(0)});
    } else if (players == 2) {
        configureViewport(rdram, {0, 228, 74, 132, 84, 168, 116, aspect(1)});
        configureViewport(rdram, {1, 228, 174, 132, 84, 168, 116, aspect(2)});
    } else {
        // Three players get all four viewports, the fourth for the spare panel.
        constexpr int32_t centres[4][2] = {{120, 68}, {120, 168}, {260, 68}, {260, 168}};
        for (uint32_t k = 0; k < 4; ++k) {
            configureViewport(rdram, {k, centres[k][0], centres[k][1], 68, 64, 96, 96, aspect(3 + k)});
        }
    }
    const uint32_t distance = players <= 1 ? 0x00A40000u : 0x00894000u;
    for (uint32_t k = 0; k < kRaceCameraCount; ++k) {
        // The update phase calls whatever function this cell holds for each camera, so it must be
        // filled before the first update frame, also for cameras without a viewport.
        store(rdram, raceCameraRecord(k) + race_camera::updateFunction,
              addr::updateMenuCameraObjectLookAtOriginCallback);
        store(rdram, raceCameraRecord(k) + race_camera::distance, distance);
    }
}

void setUpBoardSelectPlayers(uint8_t* rdram) {
    for (uint32_t i = 0; i < kRacePlayerCount; ++i) {
        store(rdram, record(i) + race_player::menuHighlight, 0);
    }
    const uint32_t players = boardSelectPlayers(rdram);
    // The lists are built before the cursors are restored, because restorePlayerCursor looks the
    // old board up in them and rewrites setupBoard from them.
    for (uint32_t i = 0; i < players; ++i) {
        setUpPlayerLists(rdram, i);
    }
    for (uint32_t i = 0; i < players; ++i) {
        restorePlayerCursor(rdram, i);
    }
    store(rdram, shopMenuCursorState, 0);
    store(rdram, shopMenuCursorShade, 0);
    phc::guest::store(rdram, courseSelectMessage, 0);
}

BoardSelectFadeOut stepBoardSelectFadeOut(uint8_t* rdram) {
    const Cell<int32_t> fade = screenWord(rdram, board_select_task::fadeAlpha);
    if (load(rdram, fade) < 255) {
        const int32_t alpha = stepMenuFadeAlpha(rdram, load(rdram, fade), kFadeStep, 1);
        store(rdram, fade, alpha);
        if (alpha != 255) {
            return BoardSelectFadeOut::fading;
        }
        // At full black, frames stop being submitted, but the task waits in later frames until two
        // framebuffers are free. The assets are released after that, so no frame still in progress
        // loses its data.
        store(rdram, frameSubmitHold, 1);
        return BoardSelectFadeOut::held;
    }
    if (load(rdram, freeFramebufferCount) != 2) {
        return BoardSelectFadeOut::held;
    }
    releaseMenuAssetHandles(rdram);
    store(rdram, frameSubmitHold, 0);
    store(rdram, renderFrameSkip, 0);
    resumeGameTask(rdram, kRaceFlowTask);
    removeGameTask(rdram, kScreenTask);
    return BoardSelectFadeOut::closed;
}

// The handle is put in the slot even when the allocation fails. The caller learns of the failure
// from the 0 returned and must skip the ROM read.
uint32_t allocBoardModelBlock(uint8_t* rdram) {
    const RelocatableHeapHandle handle = allocRelocatableHeapBlock(rdram, kBoardModelBlockSize);
    setAssetHandle(rdram, kBoardSnowboardModelSlot, handle);
    return handle == kNoRelocatableHeapBlock ? 0 : getRelocatableHeapBlockBase(rdram, handle);
}

PHC_STEP_FUNCTION(initMultiplayerCourseSelectMenu, BoardSelectEntry) {
    if (load(rdram, frontEndSession + front_end_session::gameMode) == 1) {
        requestMusicSequenceBank(rdram, 2);
    }
    PHC_CALL(resetRaceCameras);
    {
        resetAllViewports(rdram);
        configureBoardSelectViewports(rdram, boardSelectPlayers(rdram));
        for (uint32_t i = 0; i < 4; ++i) {
            store(rdram, courseSelectExtraEntryShown.at(i), 0);
            store(rdram, courseSelectRowMenuStartRow.at(i), 0);
        }
        store(rdram, courseSelectBoardConfirmedFlag, 0);
        store(rdram, courseSelectBackOutFlag, 0);
        store(rdram, renderFrameSkip, 0);
        store(rdram, frontEndSession + front_end_session::setupValue, 0);
        store(rdram, screenWord(rdram, board_select_task::fadeAlpha), 255);
        store(rdram, menuFadeAlpha, 255);
    }
    for (self.next = 0; self.next < std::size(kAssetsBefore); ++self.next) {
        PHC_CALL(loadCompressedRomAsset, kAssetsBefore[self.next].romStart, kAssetsBefore[self.next].romEnd,
                 kAssetsBefore[self.next].slot);
    }
    self.block = allocBoardModelBlock(rdram);
    // Without room for the board block nothing is read (the game would read
    // into whatever its failed handle points at); the boards are not drawn.
    if (self.block != 0) {
        PHC_CALL(dmaReadRom, kBoardModelRomStart, self.block, kBoardModelBlockSize);
    }
    for (self.next = 0; self.next < std::size(kAssetsAfter); ++self.next) {
        PHC_CALL(loadCompressedRomAsset, kAssetsAfter[self.next].romStart, kAssetsAfter[self.next].romEnd,
                 kAssetsAfter[self.next].slot);
    }
    {
        initCallbackTaskScheduler(rdram, 0);
        createCallbackTask(rdram, addr::initScrollingMenuBackdropActor, 0, 99);
        store(rdram, courseSelectEndCountdown, 0);
        store(rdram, courseSelectShopMode, 0);
        for (uint32_t k = 0; k < 3; ++k) {
            store(rdram, menuWidgetTasks.at(k), 0);
        }
        store(rdram, screenExitCode, 0);
        store(rdram, courseSelectPreviewTexture, 0);
        store(rdram, screenWord(rdram, board_select_task::promptAnswer), 0);
        store(rdram, screenWord(rdram, board_select_task::cardHandshake), 0);
        // The new callback is set before the players are, but no PHC_CALL lies between the two, so
        // the first update frame finds the lists and cursors complete.
        setCurrentGameTaskCallback(rdram, addr::updateMultiplayerCourseSelectMenu, 0);
        setUpBoardSelectPlayers(rdram);
    }
    PHC_END;
}

PHC_STEP_FUNCTION(updateMultiplayerCourseSelectMenu, CameraTail) {
    // The logic runs first, so cameras and widgets work with this frame's state. The widget pass
    // also runs in the frame that switches to the fade-out.
    boardSelectFrame(rdram);
    for (self.camera = 0; self.camera < kRaceCameraCount; ++self.camera) {
        PHC_CALL_POINTER(selectBoardSelectCamera(rdram, self.camera));
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(fadeOutMultiplayerCourseSelectMenu) {
    if (stepBoardSelectFadeOut(rdram) != BoardSelectFadeOut::fading) {
        PHC_RETURN;
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

}  // namespace game
