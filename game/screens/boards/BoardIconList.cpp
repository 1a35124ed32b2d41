// The board icon list: every player's board list as a column of icons. It
// slides the icons in, flashes the confirmed entry, moves the confirmed icon
// to the head of its column while the others leave (the row menu then opens
// below it), brings everything back when the row menu has closed, steps
// aside for the shop's paint card and clears the column when the screen
// moves on. It reads no input: it follows the cells the screens keep.

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/FunctionIds.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/boards/BoardSelect.h"
#include "game/screens/boards/FunctionIds.h"
#include "game/screens/boards/IconColumnLayout.h"

namespace game {

namespace {

using board_icon_list::icon;

// Runs one state machine per player inside a single callback task. The init lays the columns out
// from iconColumnLayout and hands over to the update, which steps the players through stepPlayer,
// creates the companion widgets when player 0's column has arrived and queues the draw. The states
// follow shared cells: the exit code, the card word, the row menu's timer and state, and
// menuHighlight in the player record. Some of these are also written here as answers. Player 0's
// state ends the task for the whole list.
constexpr uint32_t kIcons = 5;

int32_t cardHandshake(const uint8_t* rdram) { return load(rdram, screenWord(rdram, board_select_task::cardHandshake)); }
int16_t s16At(const uint8_t* rdram, uint32_t task, ArrayField<int16_t, 4> field, uint32_t p) {
    return load(rdram, task + field.at(p));
}
uint8_t u8At(const uint8_t* rdram, uint32_t task, ArrayField<uint8_t, 4> field, uint32_t p) {
    return load(rdram, task + field.at(p));
}
bool fifthCharacter(const uint8_t* rdram, uint32_t p) {
    return load(rdram, racePlayerRecord(p) + race_player::setupCharacter) == 5;
}

// Moves icon k of player p by dx.
int16_t moveIconX(uint8_t* rdram, uint32_t task, uint32_t p, uint32_t k, int32_t dx) {
    // Returns the new x so a caller can test for arrival without loading it again. Nothing is
    // clamped here; a caller that needs an exact end value stores it afterwards.
    const Cell<int16_t> cell = task + icon(board_icon_list::iconX, p, k);
    const auto x = static_cast<int16_t>(load(rdram, cell) + dx);
    store(rdram, cell, x);
    return x;
}

// The step of player p's state; whether the column's widgets are due.
bool stepPlayer(uint8_t* rdram, uint32_t task, uint32_t p) {
    // The overrides below come before the switch, so a newly forced state takes its first step in
    // the same frame.
    const Cell<uint8_t> stateCell = task + board_icon_list::state.at(p);
    uint8_t state = load(rdram, stateCell);
    const int32_t handshake = cardHandshake(rdram);
    if (handshake == 1) {
        state = 9;
    }
    // The < 11 test lets the return start once: a word that stays 3 does not throw state 12 back
    // to 11.
    if (handshake == 3 && state < 11) {
        state = 11;
    }
    if (handshake == 9) {
        state = 13;
    }
    // An exit request cuts short the arrival, the waiting and the move to the head: states 0 to 3
    // jump to 4 and wait there for menuHighlight 3. If that happens in state 0, the companion
    // widgets are not created.
    if (load(rdram, screenExitCode) != 0 && state < 4) {
        state = 4;
    }
    const int32_t c = load(rdram, courseSelectCursorSlot.at(p));
    const uint32_t confirmed = static_cast<uint32_t>(c);
    const int32_t spacing = u8At(rdram, task, board_icon_list::iconSpacing, p);
    const uint32_t visible = u8At(rdram, task, board_icon_list::visibleCount, p);
    const int16_t hidden = s16At(rdram, task, board_icon_list::hiddenX, p);
    const int16_t rest = s16At(rdram, task, board_icon_list::restX, p);
    const int16_t headY = s16At(rdram, task, board_icon_list::headY, p);
    const int16_t direction = s16At(rdram, task, board_icon_list::headDirection, p);
    const Cell<uint8_t> menuCell = racePlayerRecord(p) + race_player::menuHighlight;
    const Cell<int16_t> rowCell = courseSelectRowMenuState.at(p);
    // The unconfirmed icons move in step, so one of them stands for the group in the arrival
    // tests: icon 1 when icon 0 is confirmed, otherwise icon 0.
    const uint32_t firstOther = c == 0 ? 1 : 0;
    const Cell<int16_t> yCell = task + icon(board_icon_list::iconY, p, confirmed);
    bool created = false;
    switch (state) {
        case 0: {
            uint32_t moved = 0;
            for (uint32_t k = 0; k < visible; ++k) {
                const int16_t x = load(rdram, task + icon(board_icon_list::iconX, p, k));
                if (x < rest) {
                    const int16_t next = moveIconX(rdram, task, p, k, 16);
                    store(rdram, task + icon(board_icon_list::iconX, p, k), next > rest ? rest : next);
                    ++moved;
                }
            }
            // Even counts show one more icon, so the visible count becomes 2, 3 and 4 on frames 2,
            // 4 and 6. It was read before this, so a new icon takes its first step on the next
            // frame.
            const auto frames = static_cast<uint8_t>(u8At(rdram, task, board_icon_list::frameCount, p) + 1);
            store(rdram, task + board_icon_list::frameCount.at(p), frames);
            const bool extra = !fifthCharacter(rdram, p) && load(rdram, courseSelectExtraEntryShown.at(p)) != 0 &&
                               load(rdram, courseSelectShopMode) != 1;
            const uint32_t length = extra ? 5 : 4;
            if (frames % 2 == 0 && visible < length) {
                store(rdram, task + board_icon_list::visibleCount.at(p), static_cast<uint8_t>(visible + 1));
            }
            // A pass that finds no visible icon short of rest means the column has arrived. No
            // state leads back to 0, so created is reported at most once per player.
            if (moved == 0) {
                state = 1;
                created = true;
            }
            break;
        }
        case 1:
            if (load(rdram, menuCell) == 1) {
                state = 2;
            }
            break;
        case 2:
            // The draw flashes the confirmed icon on timer values up to 7, so waiting for 9 lets
            // the flash finish before the others leave.
            if (load(rdram, courseSelectRowMenuTimer.at(p)) >= 9) {
                for (uint32_t k = 0; k < visible; ++k) {
                    if (k != confirmed) {
                        moveIconX(rdram, task, p, k, -32);
                    }
                }
                if (load(rdram, task + icon(board_icon_list::iconX, p, firstOther)) <= hidden) {
                    state = 3;
                    // The direction is stored because state 5 needs it to undo the move. An icon
                    // already at headY gets -1, and state 3 puts it back on headY in its first
                    // step.
                    store(rdram, task + board_icon_list::headDirection.at(p), load(rdram, yCell) < headY ? 1 : -1);
                }
            }
            break;
        case 3: {
            const auto y = static_cast<int16_t>(load(rdram, yCell) + spacing * direction);
            store(rdram, yCell, y);
            // A step is one whole spacing and can pass headY, so the test looks from the side of
            // approach and the store sets the exact y. The 1 in the row menu's cell signals that
            // the head is in place.
            if ((direction > 0 && y >= headY) || (direction <= 0 && y <= headY)) {
                store(rdram, yCell, headY);
                store(rdram, rowCell, 1);
                state = 4;
            }
            break;
        }
        case 4:
            // The row menu's cell back at 0 sends the icons home, and menuHighlight 3 starts the
            // departure. The second test wins when both hold.
            if (load(rdram, screenExitCode) == 0 && load(rdram, rowCell) == 0) {
                state = 5;
            }
            if (load(rdram, menuCell) == 3) {
                state = 7;
            }
            break;
        case 5: {
            // The icon's own place, worked out as in the init: with a topY of -60 and a spacing of
            // 20, icon 2 goes home to -20. State 3's step is undone, so the comparisons are turned
            // round too.
            const auto home = static_cast<int16_t>(s16At(rdram, task, board_icon_list::columnTopY, p) + c * spacing);
            const auto y = static_cast<int16_t>(load(rdram, yCell) - spacing * direction);
            store(rdram, yCell, y);
            if ((direction > 0 && y <= home) || (direction <= 0 && y >= home)) {
                store(rdram, yCell, home);
                state = 6;
            }
            break;
        }
        case 6:
            // No clamp is needed: the others left rest in steps of 32 and return in as many steps
            // of the same size, so they land on it exactly.
            for (uint32_t k = 0; k < visible; ++k) {
                if (k != confirmed) {
                    moveIconX(rdram, task, p, k, 32);
                }
            }
            if (load(rdram, task + icon(board_icon_list::iconX, p, firstOther)) >= rest) {
                state = 1;
                // State 1 would take a 1 left in this cell as a new confirmation.
                store(rdram, menuCell, 0);
            }
            break;
        case 7:
            // With an exit pending the others may still be in the column, since states 0 to 3 can
            // jump straight to 4, so all visible icons leave together.
            if (load(rdram, screenExitCode) != 0) {
                for (uint32_t k = 0; k < visible; ++k) {
                    moveIconX(rdram, task, p, k, -32);
                }
            } else {
                moveIconX(rdram, task, p, confirmed, -32);
            }
            if (load(rdram, task + icon(board_icon_list::iconX, p, confirmed)) <= hidden) {
                state = 8;
            }
            break;
        case 9:
            if (moveIconX(rdram, task, p, confirmed, -32) <= hidden) {
                state = 10;
            }
            break;
        case 11:
            if (moveIconX(rdram, task, p, confirmed, 32) >= rest) {
                store(rdram, task + icon(board_icon_list::iconX, p, confirmed), rest);
                state = 12;
            }
            break;
        case 12:
            if (handshake == 4) {
                state = 4;
            }
            break;
        default:
            break;
    }
    store(rdram, stateCell, state);
    return created;
}

// With one player the two preview model tasks start here. With more,
// updateCourseSelectPlayerPanels stores its own pair in the same two words, and the list adds the
// stats and the cursors instead.
void createListWidgets(uint8_t* rdram, uint32_t players) {
    if (players == 1) {
        store(rdram, frontEndWidgetTask1, createCallbackTask(rdram, addr::initCourseSelectPreviewModelIn, 0, 99));
        store(rdram, frontEndWidgetTask2, createCallbackTask(rdram, addr::initCourseSelectPreviewModelOut, 0, 98));
        createCallbackTask(rdram, addr::initCourseSelectCourseListBackdrop, 0, 96);
    } else {
        createCallbackTask(rdram, addr::initCourseSelectCourseStats, 0, 98);
        store(rdram, frontEndWidgetTask0, createCallbackTask(rdram, addr::initCourseSelectCourseCursors, 0, 100));
    }
}

}  // namespace

void initCourseSelectCourseIconList(uint8_t* rdram, uint32_t task) {
    const uint32_t players = boardSelectPlayers(rdram);
    for (uint32_t p = 0; p < players; ++p) {
        const IconColumnLayout layout = iconColumnLayout(rdram, p);
        store(rdram, task + board_icon_list::iconSpacing.at(p), layout.spacing);
        store(rdram, task + board_icon_list::columnTopY.at(p), layout.topY);
        store(rdram, task + board_icon_list::headY.at(p), layout.headY);
        store(rdram, task + board_icon_list::hiddenX.at(p), layout.hiddenX);
        store(rdram, task + board_icon_list::restX.at(p), layout.restX);
        // All five places are filled although one icon is visible at first, so the slide-in can
        // raise the count without placing anything.
        for (uint32_t k = 0; k < kIcons; ++k) {
            store(rdram, task + icon(board_icon_list::iconX, p, k), layout.hiddenX);
            store(rdram, task + icon(board_icon_list::iconY, p, k),
                  static_cast<int16_t>(layout.topY + static_cast<int32_t>(k) * layout.spacing));
        }
        store(rdram, task + board_icon_list::state.at(p), 0);
        store(rdram, task + board_icon_list::frameCount.at(p), 0);
        store(rdram, task + board_icon_list::visibleCount.at(p), 1);
    }
    store(rdram, task + board_icon_list::clipLeft, static_cast<int16_t>(iconListClipLeft(players)));
    store(rdram, task + board_icon_list::clipRight, 160);
    store(rdram, task + board_icon_list::clipTop, 120);
    store(rdram, task + board_icon_list::clipBottom, 120);
    setCallbackTaskCallback(rdram, task, addr::updateCourseSelectCourseIconList);
}

void updateCourseSelectCourseIconList(uint8_t* rdram, uint32_t task) {
    const uint32_t players = boardSelectPlayers(rdram);
    // stepPlayer must stand before the p == 0 test: the other way round, short-circuit evaluation
    // would skip the steps of the other players.
    for (uint32_t p = 0; p < players; ++p) {
        // Only player 0's arrival creates the list's other widgets.
        if (stepPlayer(rdram, task, p) && p == 0) {
            createListWidgets(rdram, players);
        }
    }
    const uint8_t first = load(rdram, task + board_icon_list::state[0]);
    // States 8 and 13 end the list whatever the other columns are doing. The return keeps the
    // removed task from being queued for drawing.
    if (players > 0 && (first == 8 || first == 13)) {
        removeCallbackTask(rdram, task);
        finishCourseSelectUiTask(rdram, 3);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCourseSelectCourseIconList, task);
}

void drawCourseSelectCourseIconList(uint8_t* rdram, uint32_t task) {
    const uint32_t players = boardSelectPlayers(rdram);
    const auto clipLeft = load(rdram, task + board_icon_list::clipLeft);
    const auto clipRight = load(rdram, task + board_icon_list::clipRight);
    const auto clipTop = load(rdram, task + board_icon_list::clipTop);
    const auto clipBottom = load(rdram, task + board_icon_list::clipBottom);
    const bool shop = load(rdram, frontEndSession + front_end_session::gameMode) == kSinglePlayerShopMode;
    for (uint32_t p = 0; p < players; ++p) {
        const uint32_t visible = u8At(rdram, task, board_icon_list::visibleCount, p);
        const uint8_t timer = load(rdram, courseSelectRowMenuTimer.at(p));
        // Timer values 1, 3, 5 and 7 light the entry and the even ones between leave it plain,
        // which makes the blink.
        const bool flash = timer % 2 == 1 && timer >= 1 && timer <= 7;
        const uint8_t board = load(rdram, racePlayerRecord(p) + race_player::setupBoard);
        // Boards come in groups of three and the remainder is the row: board 7 lights icon 1.
        // Numbers from 9 up light icon 3.
        const uint32_t flashed = board < 9 ? board % 3 : 3;
        // The panels of players 2 and 3 rest 140 further right (4 against -136), and the left clip
        // value drops by the same 140.
        const auto shift = static_cast<int16_t>(p >= 2 ? 140 : 0);
        const bool fifth = fifthCharacter(rdram, p);
        for (uint32_t k = 0; k < visible; ++k) {
            uint16_t image = 0;
            uint8_t palette = 0;
            uint32_t slot = kBoardIconSheetSlot;
            // Icon 2, for example, is image 3 with one player and 22 with more, or 8 and 26 for
            // character 5. While the column grows, the icon that was last becomes a board as soon
            // as the next one is shown.
            if (k + 1 < visible) {
                image =
                    static_cast<uint16_t>(fifth ? (players == 1 ? k + 6 : k + 24) : (players == 1 ? k + 1 : k + 20));
                palette = flash && k == flashed ? 255 : 0;
            } else {
                // The newest icon is the back entry's, drawn with one player only.
                if (players != 1) {
                    continue;
                }
                image = 5;
                slot = shop ? kBoardShopSheetSlot : kBoardIconSheetSlot;
                palette = flash && load(rdram, courseSelectBackEntryState) == 1 ? 255 : 0;
            }
            if (const uint32_t sheet = screenAssetBase(rdram, slot); sheet != 0) {
                drawMenuSpriteClipped(rdram, load(rdram, task + icon(board_icon_list::iconX, p, k)),
                                      load(rdram, task + icon(board_icon_list::iconY, p, k)), sheet, image, 32, 32, 0,
                                      palette, static_cast<int16_t>(clipLeft - shift), clipTop, clipRight, clipBottom);
            }
        }
    }
}

PHC_PLAIN_FUNCTION(initCourseSelectCourseIconList)
PHC_PLAIN_FUNCTION(updateCourseSelectCourseIconList)
PHC_PLAIN_FUNCTION(drawCourseSelectCourseIconList)

}  // namespace game
