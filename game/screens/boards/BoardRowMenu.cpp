// The row menu of a confirmed board list entry: a short column of up to three
// board icons that drops below the chosen icon (the boards of the entry's
// column, or the extra boards, that the player owns or, in the shop, may
// buy), carries the screen's pulsing cursor and folds back when the player
// leaves it. One widget serves every player. Also the badge of the shop's
// board list, which shows the shop mode.

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/boards/BoardSelect.h"
#include "game/screens/boards/FunctionIds.h"
#include "game/screens/boards/IconColumnLayout.h"

namespace game {

namespace {

using board_row_menu::icon;

// The word steers the list between its update functions: 1 sends it off to the left, 3 lets it
// come back, 4 returns it to normal running and 9 ends it while it is out.
int32_t commandWord(const uint8_t* rdram) { return load(rdram, screenWord(rdram, board_select_task::cardHandshake)); }
// Two values matter here: 3 closes the list or badge when player 0 has it, and 2 freezes that
// player's row menu, which is still drawn.
uint8_t menuState(const uint8_t* rdram, uint32_t i) {
    return load(rdram, racePlayerRecord(i) + race_player::menuHighlight);
}
// The cell is both phase and cursor: 0 closed, 1 opening, 2 to 4 the cursor on icon 0 to 2, 5 to 8
// folding. At 0 and 9 nothing is drawn.
Cell<int16_t> rowCell(uint32_t i) { return courseSelectRowMenuState.at(i); }
bool inShop(const uint8_t* rdram) {
    return load(rdram, frontEndSession + front_end_session::gameMode) == kSinglePlayerShopMode;
}

// The resting y of player i's icons: the s16 of the layout table.
int16_t restingIconY(const uint8_t* rdram, uint32_t i) {
    // Only the low bit of i picks the table row, so players 0 and 2 share one height and players 1
    // and 3 the other.
    return load(rdram, iconColumnYRow(boardSelectPlayers(rdram), i & 1) + icon_column_y_row::columnTopY[0]);
}

// Fills the player's images and icon count. The count is built up by increments from the stored
// value, so it must be 0 on entry; the caller checks this and the end of a fold clears it again.
void buildList(uint8_t* rdram, uint32_t task, uint32_t i) {
    const uint32_t players = boardSelectPlayers(rdram);
    const bool one = players == 1;
    const uint32_t record = racePlayerRecord(i);
    const uint32_t save = controllerPakSaveImage(i);
    const uint8_t e = load(rdram, record + race_player::setupBoard);
    const Cell<uint8_t> countCell = task + board_row_menu::iconCount.at(i);
    const auto setImage = [&](uint32_t k, uint32_t image) {
        store(rdram, task + icon(board_row_menu::iconImage, i, k), static_cast<uint16_t>(image));
    };
    // Character 5 gets one fixed icon, whatever the save image holds.
    if (load(rdram, record + race_player::setupCharacter) == 5) {
        store(rdram, countCell, 1);
        setImage(0, one ? 9 : 28);
    } else {
        for (uint32_t k = 0; k < 3; ++k) {
            // Extra boards are packed without gaps: with only k = 0 and k = 2 offered, a single
            // player gets images 12 and 14 in rows 0 and 1.
            if (e >= 9) {
                // The shop goes by the unlock bits, so an unlocked board is listed before it is
                // bought; outside the shop the board's own slot byte decides.
                const bool offered = inShop(rdram)
                                         ? (load(rdram, save + controller_pak_save::extraUnlockMask) >> k & 1) != 0
                                         : load(rdram, save + controller_pak_save::courseSlotList.at(9 + k)) != 0xFF;
                if (offered) {
                    const uint8_t count = static_cast<uint8_t>(load(rdram, countCell) + 1);
                    store(rdram, countCell, count);
                    setImage(count - 1u, one ? k + 12 : k + 31);
                }
            } else if (load(rdram, save + controller_pak_save::courseSlotList.at(e % 3 + 3 * k)) != 0xFF) {
                // Stored at the row of its own board, not at the list's end.
                store(rdram, countCell, static_cast<uint8_t>(load(rdram, countCell) + 1));
                // The column of e holds the boards with the same remainder by 3: for e = 4 these
                // are boards 1, 4 and 7, in rows 0, 1 and 2.
                setImage(k, one ? k + 9 : k + 28);
            }
        }
    }
    // In shop mode 0 a column gets one row more than the boards owned, for the next one on offer.
    // With one board owned the count becomes 2 and row 1 gets image 10.
    if (inShop(rdram) && load(rdram, courseSelectShopMode) == 0) {
        uint8_t count = load(rdram, countCell);
        if (e < 9) {
            ++count;
        }
        // With all three boards owned the extra row would make 4, past the three icons a player
        // has room for. The clamp brings it back to 3, and row 2 is given image 11, the one it
        // already had.
        count = count > 3 ? 3 : count;
        store(rdram, countCell, count);
        if (e < 9 && count > 0) {
            setImage(count - 1u, count + 8u);
        }
    }
}

// One frame of the drop (+1) or the fold (-1).
void animate(uint8_t* rdram, uint32_t task, uint32_t i, int32_t d) {
    // The step counts up while opening and back down while folding, so a fold starts from where
    // the opening ended, 3 * count.
    const Cell<uint8_t> stepCell = task + board_row_menu::openStep.at(i);
    const int32_t q = load(rdram, stepCell);
    const int32_t g = load(rdram, task + board_row_menu::iconSpacing.at(i));
    const uint32_t count = load(rdram, task + board_row_menu::iconCount.at(i));
    for (uint32_t k = 0; k < count; ++k) {
        const Cell<int16_t> y = task + icon(board_row_menu::iconY, i, k);
        const int32_t kk = static_cast<int32_t>(k);
        // Row k moves for its first 3k + 3 steps, a third of the spacing each time, so lower rows
        // travel longer. At spacing 12 the rows end 12, 24 and 36 below the resting y.
        if (d > 0 && q < 3 * kk + 3) {
            store(rdram, y, static_cast<int16_t>(load(rdram, y) + g / 3));
        } else if (d < 0 && q <= 2 * kk + 2) {
            // The way back takes half the spacing per step, over the last 2k + 2 steps. With three
            // icons the step starts at 9, so row 2 waits until it is 6 and row 0 until it is 2,
            // and they all arrive together.
            store(rdram, y, static_cast<int16_t>(load(rdram, y) - g / 2));
        }
    }
    const auto next = static_cast<uint8_t>(q + d);
    store(rdram, stepCell, next);
    // The last row has arrived after 3 * count steps. Only then does the cell leave 1, and the
    // cursor appears on the start row.
    if (d > 0 && next == 3 * count) {
        store(rdram, rowCell(i), static_cast<int16_t>(load(rdram, courseSelectRowMenuStartRow.at(i)) + 2));
    }
    // Clearing the count makes the next opening build its list afresh. Setting every y again drops
    // any remainder the divisions by 3 and by 2 left when the spacing is not a multiple of 6.
    if (d < 0 && next == 0) {
        store(rdram, rowCell(i), 0);
        store(rdram, task + board_row_menu::iconCount.at(i), 0);
        for (uint32_t k = 0; k < 3; ++k) {
            store(rdram, task + icon(board_row_menu::iconY, i, k), restingIconY(rdram, i));
        }
    }
}

// The shade falls by 9 for 16 frames, from 256 to 112, and climbs back for 16. It is changed
// relative to its last value, so it stays in range only while shade and phase keep in step: 256
// belongs to phase 0.
void pulseCursor(uint8_t* rdram, uint32_t task, uint32_t i) {
    const Cell<uint8_t> phaseCell = task + board_row_menu::cursorPulseStep.at(i);
    const Cell<uint16_t> shadeCell = task + board_row_menu::cursorShade.at(i);
    const uint8_t p = load(rdram, phaseCell);
    const int32_t shade = phc::guest::load(rdram, shadeCell);
    phc::guest::store(rdram, shadeCell, static_cast<uint16_t>(p <= 15 ? shade - 9 : shade + 9));
    store(rdram, phaseCell, static_cast<uint8_t>((p + 1) & 31));
}

void queueDraw(uint8_t* rdram, uint32_t task) {
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCourseSelectExtraCourseIconList, task);
}

// The limit holds only for moves to the right; calls with a negative dx pass a 0 that is not used.
void moveIcons(uint8_t* rdram, uint32_t task, uint32_t i, int32_t dx, int32_t limit) {
    for (uint32_t k = 0; k < 3; ++k) {
        const Cell<int16_t> x = task + icon(board_row_menu::iconX, i, k);
        int32_t next = load(rdram, x) + dx;
        if (dx > 0 && next > limit) {
            next = limit;
        }
        store(rdram, x, static_cast<int16_t>(next));
    }
}

}  // namespace

void initCourseSelectExtraCourseIconList(uint8_t* rdram, uint32_t task) {
    const uint32_t players = boardSelectPlayers(rdram);
    const uint32_t y = iconColumnYRecord(players);
    const uint32_t x = iconColumnXRecord(players);
    for (uint32_t i = 0; i < players; ++i) {
        // With three or four players the table's spacing gives way to a fixed 12, which divides
        // evenly by both the 3 of the drop and the 2 of the fold.
        store(rdram, task + board_row_menu::iconSpacing.at(i),
              players >= 3 ? 12 : load(rdram, y + icon_column_y_layout::spacing));
        store(rdram, task + board_row_menu::iconCount.at(i), 0);
        phc::guest::store(rdram, task + board_row_menu::cursorShade.at(i), 256);
        // Players 2 and 3 take their x from the second column record.
        const int32_t columnX =
            load(rdram, x + (i >= 2 ? icon_column_x_layout::columnSize : 0) + icon_column_x_layout::restX) +
            (players == 1 ? 8 : 4);
        for (uint32_t k = 0; k < 3; ++k) {
            store(rdram, task + icon(board_row_menu::iconX, i, k), static_cast<int16_t>(columnX));
            store(rdram, task + icon(board_row_menu::iconY, i, k), restingIconY(rdram, i));
        }
    }
    store(rdram, task + board_row_menu::clipLeft, static_cast<int16_t>(iconListClipLeft(players)));
    store(rdram, task + board_row_menu::clipRight, 160);
    store(rdram, task + board_row_menu::clipTop, 120);
    store(rdram, task + board_row_menu::clipBottom, 120);
    setCallbackTaskCallback(rdram, task, addr::updateCourseSelectExtraCourseIconList);
}

void updateCourseSelectExtraCourseIconList(uint8_t* rdram, uint32_t task) {
    const uint32_t players = boardSelectPlayers(rdram);
    // Player 0's state closes the menus of all players. It is tested before the command word, so
    // closing wins when both are set in the same frame.
    if (menuState(rdram, 0) == 3) {
        for (uint32_t i = 0; i < players; ++i) {
            phc::guest::store(rdram, task + board_row_menu::cursorShade.at(i), 256);
        }
        setCallbackTaskCallback(rdram, task, addr::updateCourseSelectExtraCourseIconListClose);
        queueDraw(rdram, task);
        return;
    }
    // Only player 0 is reset, since the slide out and back moves only that player's icons. The
    // pulse phase goes to 0 together with the shade, or the pulse would resume out of range.
    if (commandWord(rdram) == 1) {
        phc::guest::store(rdram, task + board_row_menu::cursorShade[0], 256);
        store(rdram, task + board_row_menu::cursorPulseStep[0], 0);
        setCallbackTaskCallback(rdram, task, addr::updateCourseSelectExtraCourseIconListOut);
        queueDraw(rdram, task);
        return;
    }
    for (uint32_t i = 0; i < players; ++i) {
        if (menuState(rdram, i) != 2) {
            const int16_t s = load(rdram, rowCell(i));
            if (s == 1) {
                // A count of 0 marks a list not built yet, so the build runs on the first opening
                // frame and later frames only animate.
                if (load(rdram, task + board_row_menu::iconCount.at(i)) == 0) {
                    buildList(rdram, task, i);
                }
                animate(rdram, task, i, 1);
            } else if (s >= 5 && s <= 8) {
                animate(rdram, task, i, -1);
            }
            // The cell is read again because the animation may have just finished the opening; the
            // cursor then starts pulsing in that same frame.
            const int16_t now = load(rdram, rowCell(i));
            if (now >= 2 && now <= 4) {
                pulseCursor(rdram, task, i);
            }
        }
        // The count is passed on every frame, for a frozen menu too, so it reads 0 once a fold has
        // ended.
        store(rdram, courseSelectRowCount.at(i), load(rdram, task + board_row_menu::iconCount.at(i)));
    }
    queueDraw(rdram, task);
}

// Slides player 0's icons left and then holds them there until the command word brings them back
// or ends the list. Icon 0 stands for the whole column in the position tests.
void updateCourseSelectExtraCourseIconListOut(uint8_t* rdram, uint32_t task) {
    const int16_t x = load(rdram, task + icon(board_row_menu::iconX, 0, 0));
    if (x >= -231) {
        moveIcons(rdram, task, 0, -32, 0);
        // Icon 0 alone is set to -232. From -116, four steps lead to -244 for the other two; four
        // steps of +32 then bring them to exactly -116, while icon 0 is stopped there by the
        // limit.
        if (load(rdram, task + icon(board_row_menu::iconX, 0, 0)) < -231) {
            store(rdram, task + icon(board_row_menu::iconX, 0, 0), -232);
        }
    } else if (commandWord(rdram) == 3) {
        setCallbackTaskCallback(rdram, task, addr::updateCourseSelectExtraCourseIconListIn);
    }
    // This is tested in both branches, so the list can also be ended in the middle of its slide.
    if (commandWord(rdram) == 9) {
        removeCallbackTask(rdram, task);
        return;
    }
    queueDraw(rdram, task);
}

// Once icon 0 has reached -116 the list waits for command 4 before input-driven running resumes,
// so the row menu neither opens nor folds during the slide.
void updateCourseSelectExtraCourseIconListIn(uint8_t* rdram, uint32_t task) {
    if (load(rdram, task + icon(board_row_menu::iconX, 0, 0)) < -116) {
        moveIcons(rdram, task, 0, 32, -116);
    } else if (commandWord(rdram) == 4) {
        setCallbackTaskCallback(rdram, task, addr::updateCourseSelectExtraCourseIconList);
    }
    queueDraw(rdram, task);
}

void updateCourseSelectExtraCourseIconListClose(uint8_t* rdram, uint32_t task) {
    const uint32_t players = boardSelectPlayers(rdram);
    for (uint32_t i = 0; i < players; ++i) {
        moveIcons(rdram, task, i, -32, 0);
    }
    // A single player without an open row menu has nothing to slide off, so the task ends on the
    // first frame.
    if (players == 1 && load(rdram, task + board_row_menu::iconCount[0]) == 0) {
        removeCallbackTask(rdram, task);
        return;
    }
    // Player 0's first icon decides for everyone, and the task ends without waiting for the other
    // columns.
    if (load(rdram, task + icon(board_row_menu::iconX, 0, 0)) < -223) {
        removeCallbackTask(rdram, task);
        finishCourseSelectUiTask(rdram, 8);
        store(rdram, frontEndWidgetTask3, 0);
        return;
    }
    queueDraw(rdram, task);
}

void drawCourseSelectExtraCourseIconList(uint8_t* rdram, uint32_t task) {
    const uint32_t players = boardSelectPlayers(rdram);
    const auto clipLeft = load(rdram, task + board_row_menu::clipLeft);
    const auto clipTop = load(rdram, task + board_row_menu::clipTop);
    const auto clipRight = load(rdram, task + board_row_menu::clipRight);
    const auto clipBottom = load(rdram, task + board_row_menu::clipBottom);
    for (uint32_t i = 0; i < players; ++i) {
        const int16_t s = load(rdram, rowCell(i));
        if (s == 0 || s == 9) {
            continue;
        }
        // Players 2 and 3 get a left clip edge 140 further left than the stored one.
        const auto shift = static_cast<int16_t>(i >= 2 ? 140 : 0);
        const int32_t count = load(rdram, task + board_row_menu::iconCount.at(i));
        // Rows are drawn from the bottom up, so row 0 comes last.
        for (int32_t k = count - 1; k >= 0; --k) {
            const auto kk = static_cast<uint32_t>(k);
            // All icons are at full shade while the menu drops; after that only the one under the
            // cursor is. At s = 3 that is k = 1, and during the fold (5 to 8) every icon is at 96.
            const uint16_t shade = s == 1 || s == k + 2 ? 256 : 96;
            if (const uint32_t sheet = screenAssetBase(rdram, kBoardIconSheetSlot); sheet != 0) {
                drawMenuSpriteWithAlphaClipped(rdram, load(rdram, task + icon(board_row_menu::iconX, i, kk)),
                                               load(rdram, task + icon(board_row_menu::iconY, i, kk)), sheet,
                                               load(rdram, task + icon(board_row_menu::iconImage, i, kk)), 32, 32, 0,
                                               shade, 0, static_cast<int16_t>(clipLeft - shift), clipTop, clipRight,
                                               clipBottom);
            }
        }
        if (load(rdram, courseSelectBackOutFlag) == 0 && s >= 2 && s <= 4) {
            // The cursor's y is worked out from icon 0 and the spacing: at s = 4 and spacing 12 it
            // lies 24 below the first icon.
            const int32_t y = (s - 2) * load(rdram, task + board_row_menu::iconSpacing.at(i)) +
                              load(rdram, task + icon(board_row_menu::iconY, i, 0));
            if (const uint32_t sheet = screenAssetBase(rdram, kBoardIconSheetSlot); sheet != 0) {
                drawMenuSpriteWithAlpha(rdram, load(rdram, task + icon(board_row_menu::iconX, i, 0)),
                                        static_cast<int16_t>(y), sheet, players == 1 ? 15 : 27, 32, 32, 0,
                                        phc::guest::load(rdram, task + board_row_menu::cursorShade.at(i)), 0);
            }
        }
    }
}

void initCourseSelectExtraCourseBadge(uint8_t* rdram, uint32_t task) {
    store(rdram, task + board_badge::x, -8);
    store(rdram, task + board_badge::y, -92);
    store(rdram, task + board_badge::shade, 0);
    store(rdram, task + board_badge::state, 0);
    setCallbackTaskCallback(rdram, task, addr::updateCourseSelectExtraCourseBadge);
}

// Fades in, rests, then slides off to the right. The state is read once at the top, so a change of
// state takes effect in the next frame's step.
void updateCourseSelectExtraCourseBadge(uint8_t* rdram, uint32_t task) {
    const uint8_t state = load(rdram, task + board_badge::state);
    if (state == 0) {
        const int32_t shade = load(rdram, task + board_badge::shade) + 38;
        // Steps of 38 do not hit 256 exactly: the seventh gives 266, which is cut to 256 and ends
        // the fade.
        store(rdram, task + board_badge::shade, static_cast<int16_t>(shade >= 256 ? 256 : shade));
        if (shade >= 256) {
            store(rdram, task + board_badge::state, 1);
        }
    } else if (state == 1) {
        if (menuState(rdram, 0) == 3 || commandWord(rdram) == 9) {
            store(rdram, task + board_badge::state, 2);
        }
    } else if (state == 2) {
        // From -8 the badge passes 24, 56, 88 and 120 and reaches 152 on the fifth step, beyond
        // the 148 at which it is removed.
        store(rdram, task + board_badge::x, static_cast<int16_t>(load(rdram, task + board_badge::x) + 32));
    }
    // The state is loaded again here, and the test follows the move, so the frame that crosses the
    // edge removes the task and queues no draw.
    if (load(rdram, task + board_badge::state) == 2 && load(rdram, task + board_badge::x) >= 148) {
        removeCallbackTask(rdram, task);
        finishCourseSelectUiTask(rdram, 7);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCourseSelectExtraCourseBadge, task);
}

void drawCourseSelectExtraCourseBadge(uint8_t* rdram, uint32_t task) {
    // Shop mode 1 changes both the sheet and the image number, so the two choices must stay
    // paired.
    const bool paint = load(rdram, courseSelectShopMode) == 1;
    if (const uint32_t sheet = screenAssetBase(rdram, paint ? kBoardShopSheetSlot : kBoardIconSheetSlot); sheet != 0) {
        drawMenuSpriteWithAlpha(rdram, load(rdram, task + board_badge::x), load(rdram, task + board_badge::y), sheet,
                                paint ? 1 : 0, 32, 32, 0, static_cast<uint16_t>(load(rdram, task + board_badge::shade)),
                                0);
    }
}

PHC_PLAIN_FUNCTION(initCourseSelectExtraCourseIconList)
PHC_PLAIN_FUNCTION(updateCourseSelectExtraCourseIconList)
PHC_PLAIN_FUNCTION(updateCourseSelectExtraCourseIconListOut)
PHC_PLAIN_FUNCTION(updateCourseSelectExtraCourseIconListIn)
PHC_PLAIN_FUNCTION(updateCourseSelectExtraCourseIconListClose)
PHC_PLAIN_FUNCTION(drawCourseSelectExtraCourseIconList)
PHC_PLAIN_FUNCTION(initCourseSelectExtraCourseBadge)
PHC_PLAIN_FUNCTION(updateCourseSelectExtraCourseBadge)
PHC_PLAIN_FUNCTION(drawCourseSelectExtraCourseBadge)

}  // namespace game
