// The board shop: the single-player board select, game task 4 opened from the
// split-screen select in flow mode 3. A mode menu (buy, paint, leave), the
// board list with its row menu, the purchase prompt and the fade-out; the
// paint mode's phases are the paint menu's. The phases talk with their
// widgets through player 0's state byte, the task's user words and the cells
// of BoardSelectMemoryMap.h, and read controller port 0 only.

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
#include "game/screens/FunctionIds.h"
#include "game/screens/MainMenu.h"
#include "game/screens/ScreenSounds.h"
#include "game/screens/boards/BoardSelect.h"
#include "game/screens/boards/FunctionIds.h"

namespace game {

namespace {

constexpr int32_t kFadeStep = 36;
constexpr uint32_t kConfirmButtons = kButtonA | kButtonStart;
// B in the list, or a finished purchase, puts 9 in player 0's state byte. shopCourseListFrame
// waits for moving parts to settle, then writes 3 and starts the countdown back to the mode menu.
constexpr uint8_t kListClosing = 9;
constexpr uint8_t kListLeaving = 3;

struct ShopAsset {
    uint32_t romStart;
    uint32_t romEnd;
    uint32_t slot;
};
constexpr ShopAsset kShopAssetsBefore[] = {
    {0x5CBA80, 0x5CCD40, kBoardIconSheetSlot},
    {0x593D10, 0x598A70, 34},
    {0x598A70, 0x59AAA0, 35},
    {0x59AAA0, 0x59DFE0, kBoardBannerSheetSlot},
    {0x5A1ED0, 0x5C5320, kBoardPanelSheetSlot},
    {0x59DFE0, 0x59E7F0, 38},
    {0x5D4280, 0x5DAF30, kBoardShopSheetSlot},
};
constexpr ShopAsset kShopAssetsAfter[] = {
    {0x1EF530, 0x1F1A90, kBoardTextureSlot},
    {0x1E74E0, 0x1EC0F0, kShopSparkleSheetSlot},
};

uint32_t player0() { return racePlayerRecord(0); }
void sound(uint8_t* rdram, int32_t id) { enqueueSoundEffect(rdram, id, 50); }
uint32_t pressed(const uint8_t* rdram) { return load(rdram, inputPressed[0]); }
uint32_t held(const uint8_t* rdram) { return load(rdram, inputHeld[0]); }
uint8_t menuState(const uint8_t* rdram) { return load(rdram, player0() + race_player::menuHighlight); }
void setMenuState(uint8_t* rdram, uint8_t v) { store(rdram, player0() + race_player::menuHighlight, v); }
int16_t rowState(const uint8_t* rdram) { return load(rdram, courseSelectRowMenuState[0]); }

}  // namespace

// The caller invokes the returned function without a camera argument, so the session cell has to
// name the camera before that call. This is why the store and the lookup are done together, once
// per camera.
uint32_t selectBoardSelectCamera(uint8_t* rdram, uint32_t camera) {
    store(rdram, frontEndSession + front_end_session::menuCamera, raceCameraRecord(camera));
    return load(rdram, raceCameraRecord(camera) + race_camera::updateFunction);
}

// The end address is exclusive. The block is cleared after the entry phase's first widget pass and
// again whenever the course list returns to the mode menu.
void clearShopStateBlock(uint8_t* rdram) {
    fill_bytes(rdram, kShopClearedBlockStart, 0, kShopClearedBlockEnd - kShopClearedBlockStart);
}

int32_t takeShopDirection(uint8_t* rdram, ShopRepeat variant) {
    uint16_t counter = phc::guest::load(rdram, menuRepeatCounters[0]);
    if ((held(rdram) & (kMenuUp | kMenuDown)) == 0) {
        counter = 0;
    }
    bool repeat = false;
    if (variant == ShopRepeat::menu) {
        // The mode menu repeats at counter values 12, 15, 18 and so on. A press stores 2, so a
        // held button first repeats 11 frames after the press and then every third frame.
        repeat = counter > 10 && counter % 3 == 0;
    } else if (variant == ShopRepeat::list) {
        repeat = boardListRepeatFires(counter);
    } else {
        repeat = boardRowRepeatFires(counter);
    }
    int32_t direction = 0;
    if ((pressed(rdram) & kMenuUp) != 0 || ((held(rdram) & kMenuUp) != 0 && repeat)) {
        direction = -1;
    } else if ((pressed(rdram) & kMenuDown) != 0 || ((held(rdram) & kMenuDown) != 0 && repeat)) {
        direction = 1;
    }
    if (direction != 0 && counter == 0) {
        counter = 1;
    }
    if (counter != 0) {
        // The wrap value stays clear of 0, which means idle. The menu variant restarts at 12
        // because its repeat test needs more than 10; restarting at 10 would interrupt the repeat.
        if (counter == 0xFFFF) {
            counter = variant == ShopRepeat::menu ? 12 : 10;
        } else {
            ++counter;
        }
    }
    phc::guest::store(rdram, menuRepeatCounters[0], counter);
    return direction;
}

void setShownShopPreview(uint8_t* rdram, uint8_t state, ShopCard card) {
    const bool in = load(rdram, courseSelectBoardChangeCount[0]) == 0;
    // Opening the purchase card sets the spin of the shown model back to 0. With keepSpin only the
    // state changes, so a cancelled purchase leaves the model where it is.
    if (card == ShopCard::open && in) {
        store(rdram, courseSelectPreviewInSpin[0], 0);
    } else if (card == ShopCard::open) {
        store(rdram, courseSelectPreviewOutSpin[0], 0);
    }
    if (in) {
        store(rdram, courseSelectPreviewInState[0], state);
    } else {
        store(rdram, courseSelectPreviewOutState[0], state);
    }
}

namespace {

// The result is both the number of boards and the index of the back entry. The extra entry counts
// in buy mode for characters other than 5; paint mode (1) leaves it out, so there the back entry
// is 3 instead of 4.
uint32_t listEntries(const uint8_t* rdram) {
    const bool extra = load(rdram, player0() + race_player::setupCharacter) != 5 &&
                       load(rdram, courseSelectExtraEntryShown[0]) != 0 && load(rdram, courseSelectShopMode) != 1;
    return extra ? 4 : 3;
}

uint8_t listBoard(const uint8_t* rdram, uint32_t slot) { return load(rdram, courseSelectBoardList.at(slot)); }

// The row menu of the buy mode (row menu state s in 2..4).
void shopRowMenu(uint8_t* rdram, int16_t s) {
    // Rows run from state 2 to row count + 1. Each move also clears the message, since it spoke of
    // the board the cursor has just left.
    if (const int32_t d = takeShopDirection(rdram, ShopRepeat::row); d < 0 && s >= 3) {
        s = static_cast<int16_t>(s - 1);
        sound(rdram, 25);
        phc::guest::store(rdram, courseSelectMessage, 0);
    } else if (d > 0 && s < load(rdram, courseSelectRowCount[0]) + 1) {
        s = static_cast<int16_t>(s + 1);
        sound(rdram, 25);
        phc::guest::store(rdram, courseSelectMessage, 0);
    }
    store(rdram, courseSelectRowMenuState[0], s);
    const uint32_t slot = static_cast<uint32_t>(load(rdram, courseSelectCursorSlot[0]));
    uint8_t board = 0;
    if (load(rdram, courseSelectExtraEntryShown[0]) == 1 && slot == 3) {
        board = load(rdram, courseSelectExtraBoardList.at(static_cast<uint32_t>(s - 2)));
    } else {
        // Row and column make the board number; the column comes from the board stored last frame.
        // State 4 with board 1 gives 2 * 3 + 1 = 7, and moving up to state 3 gives 3 + 7 % 3 = 4.
        board = static_cast<uint8_t>((s - 2) * 3 + load(rdram, player0() + race_player::setupBoard) % 3);
    }
    store(rdram, player0() + race_player::setupBoard, board);
    // B is tested before the confirm buttons, so pressing both in one frame cancels. The board
    // returns to the column's entry and the state moves to 5 to 7, where row input is no longer
    // taken.
    if ((pressed(rdram) & kButtonB) != 0) {
        sound(rdram, 24);
        store(rdram, player0() + race_player::setupBoard, listBoard(rdram, slot));
        phc::guest::store(rdram, courseSelectMessage, 0);
        phc::guest::store(rdram, menuRepeatCounters[0], 0);
        store(rdram, courseSelectRowMenuState[0], static_cast<int16_t>(s + 3));
    } else if ((pressed(rdram) & kConfirmButtons) != 0) {
        const uint8_t paint = load(rdram, saveBoardCell(0, board));
        const uint32_t money = load_as<uint32_t>(rdram, player0() + race_player::money);
        const uint32_t price = load(rdram, boardPriceTable.at(board));
        // A board can be bought when its save byte is 0xFF and the money covers the price; equal
        // amounts are enough. Nothing is charged here: the hold state set below makes
        // shopCourseListFrame open the purchase prompt in the same frame.
        if (paint == 0xFF && money >= price) {
            sound(rdram, 73);
            // The paint of a board bought here is its unowned save byte, 0xFF.
            store(rdram, player0() + race_player::setupBoardTexture, paint);
            store(rdram, player0() + race_player::setupBoard, board);
            setShownShopPreview(rdram, kPreviewHold, ShopCard::open);
        } else if (phc::guest::load(rdram, courseSelectMessage) == 0) {
            if (paint == 0xFF) {
                sound(rdram, 71);
                phc::guest::store(rdram, courseSelectMessage, 1);
            } else {
                phc::guest::store(rdram, courseSelectMessage, 2);
            }
        }
    }
}

// The board list of either mode (row menu closed).
void shopBoardList(uint8_t* rdram) {
    const uint32_t players = boardSelectPlayers(rdram);
    const uint32_t n = listEntries(rdram);
    // As in the multiplayer list, input waits for a resting cursor, a closed menu and an even
    // change count. A board change adds 1, which locks the list until the count is even again.
    if (load(rdram, courseSelectCursorState[0]) == 1 && menuState(rdram) == 0 &&
        load(rdram, courseSelectBoardChangeCount[0]) % 2 == 0) {
        const int32_t old = load(rdram, courseSelectCursorSlot[0]);
        const int32_t last = players == 1 ? static_cast<int32_t>(n) : static_cast<int32_t>(n) - 1;
        int32_t slot = old;
        // A step outside 0 to last is dropped without a sound. With one player last is n, the back
        // entry; otherwise the cursor ends on the last board.
        if (const int32_t d = takeShopDirection(rdram, ShopRepeat::list); d != 0 && slot + d >= 0 && slot + d <= last) {
            slot += d;
            store(rdram, courseSelectCursorSlot[0], static_cast<int8_t>(slot));
            sound(rdram, 25);
        }
        const auto ni = static_cast<int32_t>(n);
        // The back entry shows board entry n - 1, so a step between those two changes no board and
        // starts no slide.
        if (slot != old && old != ni && slot != ni) {
            store(rdram, courseSelectBoardChangeCount[0],
                  static_cast<uint8_t>(load(rdram, courseSelectBoardChangeCount[0]) + 1));
            store(rdram, courseSelectSlideDistance[0], slot > old ? -0x800000 : 0x800000);
        }
        uint8_t board = 0;
        if (slot == ni) {
            board = listBoard(rdram, n - 1);
            // The back entry is marked with 2 here and with 1 in the multiplayer select.
            // restorePlayerCursor tests for 1, so a 2 from the shop does not move the cursor
            // there.
            store(rdram, courseSelectBackEntryState, 2);
        } else {
            board = listBoard(rdram, static_cast<uint32_t>(slot));
            store(rdram, courseSelectBackEntryState, 0);
        }
        store(rdram, player0() + race_player::setupBoard, board);
        uint8_t paint = 0;
        if (board <= 8) {
            paint = load(rdram, saveBoardCell(0, board));
            if (paint == 0xFF) {
                // An unowned board is shown in the paint of its column: board 7 gets 7 % 3 = 1.
                // Boards from 9 up keep paint 0, and 0xFF never reaches the texture cell from this
                // list.
                paint = board % 3;
            }
        }
        store(rdram, player0() + race_player::setupBoardTexture, paint);
        if (load(rdram, courseSelectSlideDistance[0]) == 0 && (pressed(rdram) & kConfirmButtons) != 0) {
            sound(rdram, 1);
            if (players == 1 && slot == ni) {
                setMenuState(rdram, kListClosing);
                store(rdram, screenExitCode, 1);
            } else {
                // No ownership test is made here, unlike in the multiplayer list, because a column
                // without owned boards is just what the buy mode must open. The price panel
                // belongs to that mode alone.
                store(rdram, courseSelectRowMenuTimer[0], 1);
                store(rdram, courseSelectRowMenuState[0], 9);
                phc::guest::store(rdram, menuRepeatCounters[0], 0);
                setMenuState(rdram, 1);
                if (load(rdram, courseSelectShopMode) == 0) {
                    createCallbackTask(rdram, addr::initCourseUnlockPricePanel, 0, 98);
                }
            }
        } else if ((pressed(rdram) & kButtonB) != 0) {
            sound(rdram, 1);
            phc::guest::store(rdram, menuRepeatCounters[0], 0);
            // B marks each served player as closing, but shopCourseListFrame looks at player 0's
            // byte alone to start the exit.
            for (uint32_t j = 0; j < players; ++j) {
                store(rdram, racePlayerRecord(j) + race_player::menuHighlight, kListClosing);
            }
        }
    }
    // In paint mode the confirm above has just set the state to 1, and this test passes control to
    // the paint menu in the same call. It cannot wait a frame: the row state is now 9, so this
    // function would not be called.
    if (menuState(rdram) == 1 && load(rdram, courseSelectShopMode) == 1) {
        setCurrentGameTaskCallback(rdram, addr::updateCourseSelectUnlockCourseList, 0);
        store(rdram, screenWord(rdram, board_select_task::cardHandshake), 0);
    }
}

void shopCourseListFrame(uint8_t* rdram) {
    const uint32_t players = boardSelectPlayers(rdram);
    const Cell<uint8_t> countdown = courseSelectEndCountdown;
    if (menuState(rdram) == kListClosing) {
        bool busy = false;
        for (uint32_t i = 0; i < players; ++i) {
            const int16_t s = load(rdram, courseSelectRowMenuState.at(i));
            // The exit waits for slides to end and for row menus to leave state 1 and states 5 and
            // above, which cover opening, confirmed and cancelled menus.
            busy = busy || load(rdram, courseSelectSlideDistance.at(i)) != 0 || s == 1 || s >= 5;
        }
        if (!busy) {
            const uint32_t k = players < 3 ? players : 4;
            for (uint32_t j = 0; j < k; ++j) {
                // Writing 3 over the closing value ends this branch, so the next frame advances
                // the countdown instead of setting it to 15 again. From 15 it takes 12 frames to
                // reach 27.
                store(rdram, racePlayerRecord(j) + race_player::menuHighlight, kListLeaving);
            }
            store(rdram, countdown, 15);
            store(rdram, screenExitCode, 1);
        }
    } else if (const uint8_t c = load(rdram, countdown); c != 0) {
        store(rdram, countdown, c + 1 > 33 ? 0 : static_cast<uint8_t>(c + 1));
    } else {
        if (const int16_t s = rowState(rdram); s != 0) {
            store(rdram, courseSelectRowMenuTimer[0],
                  s == 9 ? static_cast<uint8_t>(load(rdram, courseSelectRowMenuTimer[0]) + 1) : 0);
            // The rows' steps read s - 2 as a row: only an open menu takes them.
            if (s >= 2 && s <= 4) {
                shopRowMenu(rdram, s);
            }
        } else {
            shopBoardList(rdram);
        }
        // This test follows both handlers, so a purchase chosen in the row menu opens its prompt
        // in the same frame. The answer starts at 0, the entry that buys.
        if (load(rdram, courseSelectPreviewInState[0]) == kPreviewHold ||
            load(rdram, courseSelectPreviewOutState[0]) == kPreviewHold) {
            store(rdram, screenWord(rdram, board_select_task::promptAnswer), 0);
            setCurrentGameTaskCallback(rdram, addr::updateCourseSelectPurchasePrompt, 0);
            createCallbackTask(rdram, addr::initCourseUnlockPurchasePrompt, 0, 100);
        }
    }
    if (load(rdram, countdown) == 27) {
        // The fade is set to 1, not 0, so that the mode menu goes through its fade branch once
        // more. That branch creates the choice rows when the fade arrives at 0.
        store(rdram, screenWord(rdram, board_select_task::fadeAlpha), 1);
        setMenuState(rdram, 0);
        setCurrentGameTaskCallback(rdram, addr::updateCourseSelectModeMenu, 0);
        const uint32_t slot = static_cast<uint32_t>(load(rdram, courseSelectCursorSlot[0]));
        store(rdram, player0() + race_player::setupBoard, listBoard(rdram, slot));
        // The exit code must be read before it is cleared below. When it is 1, the stored board
        // falls back to 0, and the next list opens on the first column.
        if (load(rdram, screenExitCode) == 1) {
            store(rdram, player0() + race_player::setupBoard, 0);
        }
        store(rdram, screenExitCode, 0);
        store(rdram, countdown, 0);
        store(rdram, courseSelectRowMenuState[0], 0);
        store(rdram, courseSelectBoardChangeCount[0], 0);
        clearShopStateBlock(rdram);
    }
}

void shopPurchasePromptFrame(uint8_t* rdram) {
    const Cell<int32_t> answer = screenWord(rdram, board_select_task::promptAnswer);
    int32_t a = load(rdram, answer);
    // The answer cell is also the prompt's state. 0 and 1 are the two entries, 2 and 3 mean an
    // accepted purchase in progress, when input is ignored, and from 4 on the prompt is finished
    // and the course list closes.
    if (a == 2 || a == 3) {
        return;
    }
    if (a >= 4) {
        store(rdram, answer, 0);
        setMenuState(rdram, kListClosing);
        setCurrentGameTaskCallback(rdram, addr::updateCourseSelectCourseList, 0);
        return;
    }
    if (a == 1 && (pressed(rdram) & kMenuUp) != 0) {
        a = 0;
        sound(rdram, 25);
    } else if (a == 0 && (pressed(rdram) & kMenuDown) != 0) {
        a = 1;
        sound(rdram, 25);
    }
    store(rdram, answer, a);
    // Only A confirms here; Start does nothing in the prompt. B cancels on either entry, but A
    // together with B on entry 0 still buys, because that case is tested first.
    const bool confirm = (pressed(rdram) & kButtonA) != 0;
    if (confirm && a == 0) {
        store(rdram, screenExitCode, 1);
        sound(rdram, 69);
        store(rdram, answer, 2);
    } else if (confirm || (pressed(rdram) & kButtonB) != 0) {
        store(rdram, screenExitCode, 1);
        sound(rdram, 24);
        // The preview must leave the hold state before the course list resumes. Otherwise that
        // phase would find it at the end of its next frame and open the prompt again.
        setShownShopPreview(rdram, kPreviewSpin, ShopCard::keepSpin);
        setCurrentGameTaskCallback(rdram, addr::updateCourseSelectCourseList, 0);
    }
}

void shopModeMenuFrame(uint8_t* rdram) {
    const Cell<int32_t> fade = screenWord(rdram, board_select_task::fadeAlpha);
    if (load(rdram, fade) != 0) {
        const int32_t alpha = stepMenuFadeAlpha(rdram, load(rdram, fade), kFadeStep, 0);
        store(rdram, fade, alpha);
        if (alpha == 0) {
            // The choice rows are created once per fade, in the frame it reaches 0. The intro
            // sound is skipped once the player has moved in the menu or a newly unlocked board is
            // to be announced.
            createCallbackTask(rdram, addr::initShopMenuModeChoiceRows, 0, 99);
            if (load(rdram, shopMenuIntroShown) == 0) {
                sound(rdram, 68);
            }
        }
        return;
    }
    // A confirm sets the counter to 1, so it reaches 8 seven frames later and player 0's state
    // becomes 1. Storing 9 moves it past 8, and the next frame's 10 does not set the state again.
    if (const uint8_t closing = load(rdram, shopMenuClosingCounter); closing != 0) {
        const auto next = static_cast<uint8_t>(closing + 1);
        store(rdram, shopMenuClosingCounter, next);
        if (next == 8) {
            setMenuState(rdram, 1);
            store(rdram, shopMenuClosingCounter, 9);
        }
    } else if (menuState(rdram) == 0 && load(rdram, shopMenuCursorState) == 1) {
        const uint8_t choice = load(rdram, courseSelectShopMode);
        const int32_t d = takeShopDirection(rdram, ShopRepeat::menu);
        // The choice stays within 0 to 2 without wrapping: 0 buys, 1 paints and 2 leaves. A move
        // also takes down the unlock notice.
        if ((d < 0 && choice > 0) || (d > 0 && choice < 2)) {
            store(rdram, courseSelectShopMode, static_cast<uint8_t>(choice + d));
            sound(rdram, 25);
            store(rdram, shopMenuIntroShown, 1);
            store(rdram, shopMenuUnlockNotice, 0);
        }
        // The panels at rest each added 1 in the last widget pass.
        const bool settled = load(rdram, screenExitCode) == 2;
        // Both buttons share this closing sequence. The exit flag stores which way to go until the
        // state reaches 2, several frames later. B leaves from any choice without changing the
        // stored mode.
        const auto confirm = [&](bool leave) {
            store(rdram, shopMenuClosingCounter, 1);
            store(rdram, shopMenuCursorState, 2);
            store(rdram, shopMenuCursorShade, 256);
            store(rdram, frontEndExitFlag, leave ? 1 : 0);
            sound(rdram, leave ? 70 : 24);
        };
        if ((pressed(rdram) & kConfirmButtons) != 0 && settled) {
            confirm(load(rdram, courseSelectShopMode) == 2);
        } else if ((pressed(rdram) & kButtonB) != 0 && settled) {
            confirm(true);
        }
    }
    // State 2 ends the closing animation. The stored flag then picks the course list or the exit,
    // and the flag is cleared on the way out so that it cannot act on a later visit.
    if (menuState(rdram) == 2) {
        store(rdram, shopMenuClosingCounter, 0);
        if (load(rdram, frontEndExitFlag) == 0) {
            setCurrentGameTaskCallback(rdram, addr::initCourseSelectCourseList, 0);
        } else {
            setCurrentGameTaskCallback(rdram, addr::exitCourseSelectMenu, 0);
            requestMusicSequenceStop(rdram, 8);
            store(rdram, frontEndExitFlag, 0);
            store(rdram, courseSelectBackEntryState, 0);
        }
    }
}

}  // namespace

void announceUnlockedBoards(uint8_t* rdram) {
    const Cell<uint8_t> cell = controllerPakSaveImage(0) + controller_pak_save::extraUnlockMask;
    uint8_t mask = load(rdram, cell);
    for (uint32_t i = 0; i < 3; ++i) {
        // Bits 0 to 2 say which of the boards 9 to 11 are unlocked, and bits 3 to 5 which have
        // been announced. A mask of 0x04 raises the notice and becomes 0x24, so the next visit
        // stays quiet.
        if ((mask >> i & 1) != 0 && (mask >> (i + 3) & 1) == 0) {
            store(rdram, shopMenuUnlockNotice, 1);
            store(rdram, shopMenuIntroShown, 1);
            mask = static_cast<uint8_t>(mask | 1u << (i + 3));
        }
    }
    store(rdram, cell, mask);
}

namespace {

void setUpShopCourseList(uint8_t* rdram) {
    setMenuState(rdram, 0);
    store(rdram, courseSelectExtraEntryShown[0], 0);
    store(rdram, shopMenuClosingCounter, 0);
    phc::guest::store(rdram, menuRepeatCounters[0], 0);
    createCallbackTask(rdram, addr::initCourseSelectCourseIconList, 0, 99);
    store(rdram, frontEndWidgetTask3, createCallbackTask(rdram, addr::initCourseSelectExtraCourseIconList, 0, 97));
    // The shop lists extra boards that are unlocked, whether owned or not, while the multiplayer
    // select lists owned ones. Masking with 7 drops the announced bits: 0x24 becomes 4, which
    // stands for board 11.
    const uint8_t unlocked = load(rdram, controllerPakSaveImage(0) + controller_pak_save::extraUnlockMask) & 7;
    if (unlocked != 0) {
        store(rdram, courseSelectExtraEntryShown[0], 1);
    }
    for (uint32_t k = 0; k < 3; ++k) {
        store(rdram, courseSelectBoardList.at(k), static_cast<uint8_t>(k));
    }
    uint8_t first = 0;
    for (uint32_t k = 0; k < 3 && unlocked != 0; ++k) {
        if ((unlocked >> k & 1) != 0) {
            first = static_cast<uint8_t>(9 + k);
            break;
        }
    }
    store(rdram, courseSelectBoardList[3], first);
    if (unlocked != 0) {
        // Unlocked boards are packed to the front so that the row number indexes them. With bits 0
        // and 2 set, row 0 is board 9 and row 1 is board 11.
        uint32_t position = 0;
        for (uint32_t k = 0; k < 3; ++k) {
            store(rdram, courseSelectExtraBoardList.at(position), 0);
            if ((unlocked >> k & 1) != 0) {
                store(rdram, courseSelectExtraBoardList.at(position), static_cast<uint8_t>(9 + k));
                ++position;
            }
        }
    }
    const uint8_t board = load(rdram, player0() + race_player::setupBoard);
    // The cursor returns to the column of the stored board: 7 gives slot 1, and 9 to 11 give the
    // extra entry. The record is then set to that entry's board, so the lists must be filled
    // before this.
    const uint32_t slot = board >= 9 && board <= 11 ? 3 : board % 3;
    store(rdram, courseSelectCursorSlot[0], static_cast<int8_t>(slot));
    store(rdram, player0() + race_player::setupBoard, listBoard(rdram, slot));
}

struct ShopEntry {
    uint32_t next;
    uint32_t block;
};
struct ShopCameraTail {
    uint32_t camera;
};

}  // namespace

// Only boards 0 to 8 count. The extra boards are not looked at, so missing ones do not hold back
// the reward given on exit.
bool allShopBoardsOwned(const uint8_t* rdram) {
    for (uint32_t b = 0; b < 9; ++b) {
        if (load(rdram, saveBoardCell(0, b)) == 0xFF) {
            return false;
        }
    }
    return true;
}

PHC_STEP_FUNCTION(initCourseSelectMenu, ShopEntry) {
    requestMusicSequenceBank(rdram, 3);
    PHC_CALL(resetRaceCameras);
    {
        resetAllViewports(rdram);
        configureViewport(rdram, {0, 232, 120, 144, 208, 160, 240, load(rdram, shopViewportAspects[0])});
        for (uint32_t i = 0; i < 4; ++i) {
            store(rdram, courseSelectExtraEntryShown.at(i), 0);
            store(rdram, courseSelectRowMenuStartRow.at(i), 0);
            store(rdram, raceCameraRecord(i) + race_camera::updateFunction,
                  addr::updateMenuCameraObjectLookAtOriginCallback);
            store(rdram, raceCameraRecord(i) + race_camera::distance, 0x00A40000);
        }
        store(rdram, renderFrameSkip, 0);
        store(rdram, screenWord(rdram, board_select_task::fadeAlpha), 255);
    }
    for (self.next = 0; self.next < std::size(kShopAssetsBefore); ++self.next) {
        PHC_CALL(loadCompressedRomAsset, kShopAssetsBefore[self.next].romStart, kShopAssetsBefore[self.next].romEnd,
                 kShopAssetsBefore[self.next].slot);
    }
    // A return of 0 means there was no room for the models. The read is skipped then, and the rest
    // of the set-up still runs.
    self.block = allocBoardModelBlock(rdram);
    if (self.block != 0) {
        PHC_CALL(dmaReadRom, kBoardModelRomStart, self.block, kBoardModelBlockSize);
    }
    for (self.next = 0; self.next < std::size(kShopAssetsAfter); ++self.next) {
        PHC_CALL(loadCompressedRomAsset, kShopAssetsAfter[self.next].romStart, kShopAssetsAfter[self.next].romEnd,
                 kShopAssetsAfter[self.next].slot);
    }
    {
        initCallbackTaskScheduler(rdram, 0);
        createCallbackTask(rdram, addr::initScrollingMenuBackdropActor, 0, 94);
        // The two closing counters.
        store(rdram, courseSelectEndCountdown, 0);
        store(rdram, frontEndSession + front_end_session::screenSubState, 0);
        store(rdram, courseDetailsHideCursor, 0);
        setMenuState(rdram, 0);
        store(rdram, player0() + race_player::setupBoard, 0);
        store(rdram, courseSelectCursorSlot[0], 0);
        store(rdram, frontEndWidgetTask0, 0);
        store(rdram, screenWord(rdram, board_select_task::promptAnswer), 0);
        store(rdram, frontEndExitFlag, 0);
        store(rdram, shopMenuIntroShown, 0);
        store(rdram, shopMenuUnlockNotice, 0);
        store(rdram, courseDetailsCursor, 0);
        store(rdram, courseDetailsPage, 0);
        store(rdram, courseSelectPreviewTexture, 0);
        store(rdram, courseSelectBoardConfirmedFlag, 0);
        store(rdram, courseSelectRowMenuTimer[0], 0);
        store(rdram, courseSelectBackOutFlag, 0);
        store(rdram, courseSelectRowMenuState[0], 0);
        store(rdram, courseSelectBoardChangeCount[0], 0);
        phc::guest::store(rdram, menuRepeatCounters[0], 0);
        store(rdram, menuFadeAlpha, static_cast<int16_t>(load(rdram, screenWord(rdram, board_select_task::fadeAlpha))));
        // This comes after the intro and notice cells are cleared, because it may set both to 1;
        // in the other order its result would be lost.
        announceUnlockedBoards(rdram);
        // Leaving through the third choice keeps mode 2 in the cell, so a new visit would begin on
        // the leave entry. It is put back to 0, while a stored paint mode stays selected.
        if (load(rdram, courseSelectShopMode) == 2) {
            store(rdram, courseSelectShopMode, 0);
        }
        setCurrentGameTaskCallback(rdram, addr::updateCourseSelectModeMenu, 0);
    }
    PHC_CALL(updateCallbackTasks);
    clearShopStateBlock(rdram);
    PHC_END;
}

PHC_STEP_FUNCTION(updateCourseSelectModeMenu) {
    shopModeMenuFrame(rdram);
    // The exit code serves as the count of panels at rest. The frame reads the last count first,
    // then it is cleared, and the widget pass counts anew; clearing it earlier would keep the menu
    // from accepting a confirm.
    store(rdram, screenExitCode, 0);
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(initCourseSelectCourseList) {
    // This phase lasts a single frame: it fills the lists, names the next phase and runs the
    // widgets once.
    setUpShopCourseList(rdram);
    setCurrentGameTaskCallback(rdram, addr::updateCourseSelectCourseList, 0);
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

// The camera tail of the shop's phases: the served players' cameras re-aim,
// then the widget pass.
PHC_STEP_FUNCTION(updateCourseSelectCourseList, ShopCameraTail) {
    shopCourseListFrame(rdram);
    for (self.camera = 0; self.camera < boardSelectPlayers(rdram); ++self.camera) {
        PHC_CALL_POINTER(selectBoardSelectCamera(rdram, self.camera));
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(updateCourseSelectPurchasePrompt, ShopCameraTail) {
    // The prompt phase keeps cameras and widgets running, so the board preview and the prompt's
    // own task go on while the list's input is suspended.
    shopPurchasePromptFrame(rdram);
    for (self.camera = 0; self.camera < boardSelectPlayers(rdram); ++self.camera) {
        PHC_CALL_POINTER(selectBoardSelectCamera(rdram, self.camera));
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(exitCourseSelectMenu) {
    {
        const BoardSelectFadeOut pass = stepBoardSelectFadeOut(rdram);
        if (pass == BoardSelectFadeOut::closed) {
            store(rdram, screenExitCode, 0);
            // Owning all nine shop boards unlocks extra board 11.
            if (allShopBoardsOwned(rdram)) {
                const Cell<uint8_t> cell = controllerPakSaveImage(0) + controller_pak_save::extraUnlockMask;
                // Bit 2 marks board 9 + 2. Its announced bit 5 is not touched, so
                // announceUnlockedBoards raises the notice on the next visit to the shop.
                store(rdram, cell, static_cast<uint8_t>(load(rdram, cell) | 4));
            }
        }
        // The widget pass runs only while the screen is still fading. Once it is held or closed
        // the pass is skipped, since by then the assets are about to be released or already are.
        if (pass != BoardSelectFadeOut::fading) {
            PHC_RETURN;
        }
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

}  // namespace game
