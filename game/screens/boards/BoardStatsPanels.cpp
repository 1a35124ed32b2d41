// The board list's information panels: the stats panel (each player's three
// ratings of the column under the cursor, as stars, numbers or the extra
// boards' texts) and, with one player, the description panel (the entry's or
// the row's text, the shop's row number and price line, and the purchase
// messages).

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuAsciiText.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/MenuSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/FunctionIds.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/boards/BoardSelect.h"
#include "game/screens/boards/FunctionIds.h"

namespace game {

namespace {

// Bytes at the start of work that hold one rating's text; the formatter also gets the address just
// past them, so work must reach beyond these six.
constexpr uint32_t kRatingTextSize = 6;
constexpr uint32_t kLargestPrice = 999999;

// Player 0's record speaks for the whole screen here: in a race select, the stats of all players
// fade out when this one value reaches 3.
uint8_t menuState(const uint8_t* rdram) { return load(rdram, racePlayerRecord(0) + race_player::menuHighlight); }
int32_t handshake(const uint8_t* rdram) { return load(rdram, screenWord(rdram, board_select_task::cardHandshake)); }
bool inShop(const uint8_t* rdram) {
    return load(rdram, frontEndSession + front_end_session::gameMode) == kSinglePlayerShopMode;
}
// An asset slot whose base is 0 draws nothing, so the panels can run while a sheet is absent.
void sprite(uint8_t* rdram, uint32_t slot, int32_t x, int32_t y, uint16_t image, uint16_t shade) {
    if (const uint32_t sheet = screenAssetBase(rdram, slot); sheet != 0) {
        drawMenuSpriteWithAlpha(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), sheet, image, 32, 32, 0, shade,
                                0);
    }
}
// The glyph drawing takes a guest address, so a script built in a host array is first copied to
// guest memory, two bytes a cell.
void writeScript(uint8_t* rdram, uint32_t at, const uint16_t* cells, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        phc::guest::store_u16(rdram, at + 2 * i, cells[i]);
    }
}

}  // namespace

// Line layout: two colour cells, the digit cells from 2 to last, glyph 16, then the end code. A
// six-digit price ends in cell 9, so kPriceLineCells must be at least 10.
void buildBoardPriceLine(uint16_t (&cells)[kPriceLineCells], uint32_t price, bool rowWithoutPrice) {
    for (uint16_t& c : cells) {
        c = glyph_script::kEnd;
    }
    cells[0] = glyph_script::kPaletteChange;
    cells[1] = 6;
    if (rowWithoutPrice) {
        // Fills cells 2 to 6; cell 7 still holds kEnd from the loop above, which ends the script.
        for (uint32_t i = 2; i < 7; ++i) {
            cells[i] = 0x2B;
        }
        return;
    }
    // Six digit cells: a larger price would write over the colour code and
    // the cells before the script, so it shows as 999,999.
    if (price > kLargestPrice) {
        price = kLargestPrice;
    }
    // The field is at least four digits wide and grows to five or six: 2500 ends in cell 5, 25000
    // in cell 6, 250000 in cell 7.
    const uint32_t last = price < 10000 ? 5 : (price < 100000 ? 6 : 7);
    for (uint32_t i = 2; i <= last; ++i) {
        cells[i] = glyph_script::kSpace;  // the cells a short price leaves blank
    }
    uint32_t p = price;
    // Digits go in from the right. For 500, cells 5, 4 and 3 get 0, 0 and 5, then p is 0 and cell
    // 2 stays a space. The digit is stored before the test, so a price of 0 still shows one 0.
    for (uint32_t i = last; i >= 2; --i) {
        cells[i] = static_cast<uint16_t>(p % 10);
        p /= 10;
        if (p == 0) {
            break;
        }
    }
    cells[last + 1] = 16;
    cells[last + 2] = glyph_script::kEnd;
}

void initCourseSelectCourseStats(uint8_t* rdram, uint32_t task) {
    const uint32_t players = boardSelectPlayers(rdram);
    // Three layouts of two points each: one player, two players, three or more. Players 2 and 3
    // reuse the points of players 0 and 1, moved 140 to the right, so players 0 and 2 share a y.
    const uint32_t layout = courseStatsPanelPositionTable + 8 * (players <= 1 ? 0 : (players == 2 ? 1 : 2));
    for (uint32_t p = 0; p < players; ++p) {
        const uint32_t row = layout + screen_point::size * (p & 1);
        store(rdram, task + board_stats_panel::panelX.at(p),
              static_cast<int16_t>(load(rdram, row + screen_point::x) + (p >= 2 ? 140 : 0)));
        store(rdram, task + board_stats_panel::panelY.at(p), load(rdram, row + screen_point::y));
    }
    // Hands the task over to the update function, so the positions are worked out once.
    setCallbackTaskCallback(rdram, task, addr::updateCourseSelectCourseStats);
}

// States: 0 fades in, 1 holds, 2 fades out, 3 passes one more call, 4 removes the task. From shade
// 0 the steps of 38 reach the cap of 256 on the seventh call; the way down takes four steps of 64.
void updateCourseSelectCourseStats(uint8_t* rdram, uint32_t task) {
    uint8_t state = load(rdram, task + board_stats_panel::state);
    const int32_t shade = load(rdram, task + board_stats_panel::shade);
    if (state == 0) {
        store(rdram, task + board_stats_panel::shade, static_cast<int16_t>(shade + 38 >= 256 ? 256 : shade + 38));
        if (shade + 38 >= 256) {
            state = 1;
        }
    } else if (state == 1) {
        if (menuState(rdram) == 3) {
            state = 2;
        }
        // Tested after the menu state so that it wins when both hold: state 4 skips the fade, and
        // the task is removed further down in this same call.
        if (handshake(rdram) == 9) {
            state = 4;
        }
    } else if (state == 2) {
        store(rdram, task + board_stats_panel::shade, static_cast<int16_t>(shade - 64 < 1 ? 0 : shade - 64));
        if (shade - 64 < 1) {
            state = 3;
        }
    } else if (state == 3) {
        state = 4;
    }
    store(rdram, task + board_stats_panel::state, state);
    // Returns before the draw is queued, because the draw callback reads its shade and positions
    // from this task.
    if (state == 4) {
        removeCallbackTask(rdram, task);
        finishCourseSelectUiTask(rdram, 5);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCourseSelectCourseStats, task);
}

void drawCourseSelectCourseStatsWithBuffer(uint8_t* rdram, uint32_t task, uint32_t work) {
    const uint32_t players = boardSelectPlayers(rdram);
    const auto shade = static_cast<uint16_t>(load(rdram, task + board_stats_panel::shade));
    for (uint32_t p = 0; p < players; ++p) {
        // With one player the ratings share the screen with the row menu and the back entry, so
        // they show just while both are at 0. With more players they are drawn regardless.
        if (players == 1 && (menuState(rdram) != 0 || load(rdram, courseSelectBackEntryState) != 0)) {
            continue;
        }
        const uint8_t b = load(rdram, racePlayerRecord(p) + race_player::setupBoard);
        const bool extra = b >= 9 && b <= 11;
        // Boards 0 to 8 are rated by column: board 7 gives v = 1, whose ratings are entries 3 to
        // 5. An extra board keeps its own number, but its branches below never index the
        // nine-entry table with it.
        const uint32_t v = extra ? b : b % 3u;
        const int32_t x = load(rdram, task + board_stats_panel::panelX.at(p));
        const int32_t y = load(rdram, task + board_stats_panel::panelY.at(p));
        sprite(rdram, kBoardIconSheetSlot, x, y, players <= 2 ? 16 : 17, shade);
        for (uint32_t r = 0; r < 3; ++r) {
            const int32_t rr = static_cast<int32_t>(r);
            if (players <= 2) {
                if (extra) {
                    drawMenuAsciiText(rdram, static_cast<int16_t>(x + 56), static_cast<int16_t>(y + 12 * rr),
                                      extraBoardRatingTexts + 4 * r, 0, shade);
                } else {
                    const uint8_t stars = load(rdram, boardRatingTable.at(3 * v + r));
                    // Stars stand 12 apart: a rating of 3 draws at x + 56, x + 68 and x + 80, and
                    // a rating of 0 draws none.
                    for (int32_t m = 0; m < stars; ++m) {
                        sprite(rdram, kBoardBannerSheetSlot, x + 56 + 12 * m, y - 2 + 12 * rr, 37, shade);
                    }
                }
            } else {
                if (extra) {
                    store_u8(rdram, work, '?');
                    store_u8(rdram, work + 1, 0);
                } else {
                    formatBoardSelectNumber(rdram, work, kRatingTextSize, boardRatingFormats + 4 * r,
                                            work + kRatingTextSize, load(rdram, boardRatingTable.at(3 * v + r)));
                }
                drawMenuAsciiText(rdram, static_cast<int16_t>(x + 52), static_cast<int16_t>(y + 8 * rr), work, 0,
                                  shade);
            }
        }
        if (players >= 2) {
            // Three and four players share the second marker layout; as with the panels, players 2
            // and 3 take the points of 0 and 1 plus 140.
            const uint32_t marker =
                courseStatsMarkerPositionTable + 8 * (players == 2 ? 0 : 1) + screen_point::size * (p & 1);
            sprite(rdram, kBoardIconSheetSlot, load(rdram, marker + screen_point::x) + (p >= 2 ? 140 : 0),
                   load(rdram, marker + screen_point::y), 18, shade);
        }
    }
}

// (task): the ratings' text on the stack.
PHC_STEP_FUNCTION(drawCourseSelectCourseStats) {
    // The work area starts 16 bytes above the new stack pointer. Opening and closing must use the
    // same size, or the caller's stack pointer is not restored.
    open_stack_frame(ctx, 16 + kShopDrawWorkSize);
    drawCourseSelectCourseStatsWithBuffer(rdram, arg(ctx, 0), stack_pointer(ctx) + 16);
    close_stack_frame(ctx, 16 + kShopDrawWorkSize);
    PHC_END;
}

void initCourseSelectCourseDescription(uint8_t* rdram, uint32_t task) {
    // The resting x. State 5 of the update slides back to this same value, so the two must change
    // together.
    store(rdram, task + board_description_panel::x, -132);
    store(rdram, task + board_description_panel::y, 12);
    setCallbackTaskCallback(rdram, task, addr::updateCourseSelectCourseDescription);
}

// States: 0 brightens, 1 rests, 2 slides out, 4 waits off screen, 5 slides back in, 6 waits to
// rest again, 3 removes the task. The handshake is applied before the state is run, so a slide
// begins in the call that sees it.
void updateCourseSelectCourseDescription(uint8_t* rdram, uint32_t task) {
    const int32_t hs = handshake(rdram);
    uint8_t state = load(rdram, task + board_description_panel::state);
    if (hs == 1) {
        state = 2;
    }
    // The limit of 5 keeps a handshake that stays at 3 from restarting the slide once state 6 is
    // reached.
    if (hs == 3 && state < 5) {
        state = 5;
    }
    const int16_t x = load(rdram, task + board_description_panel::x);
    if (state == 0) {
        const int32_t b = load(rdram, task + board_description_panel::brightness) + 38;
        store(rdram, task + board_description_panel::brightness, static_cast<int16_t>(b >= 256 ? 256 : b));
        if (b >= 256) {
            state = 1;
        }
    } else if (state == 1) {
        if (menuState(rdram) == 3) {
            state = 2;
        }
    } else if (state == 2) {
        store(rdram, task + board_description_panel::x, static_cast<int16_t>(x - 32));
        // From -132 the fourth step gives -260 and ends the slide. With no handshake running the
        // panel is removed at once; otherwise it parks in state 4, from where 3 brings it back or
        // 9 removes it.
        if (x - 32 <= -256) {
            state = hs == 0 ? 3 : 4;
        }
    } else if (state == 4) {
        if (hs == 9) {
            state = 3;
        }
    } else if (state == 5) {
        store(rdram, task + board_description_panel::x, static_cast<int16_t>(x + 32 >= -132 ? -132 : x + 32));
        if (x + 32 >= -132) {
            state = 6;
        }
    } else if (state == 6) {
        if (hs == 4) {
            state = 1;
        }
    }
    store(rdram, task + board_description_panel::state, state);
    // Ends the row freeze set by the draw function, so the next opening of the row menu follows
    // its cursor again.
    if (menuState(rdram) == 0) {
        store(rdram, task + board_description_panel::rowFrozen, 0);
    }
    if (state == 3) {
        removeCallbackTask(rdram, task);
        finishCourseSelectUiTask(rdram, 6);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCourseSelectCourseDescription, task);
}

// Picks one main text by priority: a pending message, then the entry's text, then the row's text.
// It also writes rowFrozen and savedRow to the task, so drawing is not free of side effects.
void drawCourseSelectCourseDescriptionWithBuffer(uint8_t* rdram, uint32_t task, uint32_t work) {
    const auto x = load(rdram, task + board_description_panel::x);
    const auto y = load(rdram, task + board_description_panel::y);
    const auto brightness = static_cast<uint16_t>(load(rdram, task + board_description_panel::brightness));
    const uint8_t b = load(rdram, racePlayerRecord(0) + race_player::setupBoard);
    const bool extra = b >= 9 && b <= 11;
    const uint16_t message = phc::guest::load(rdram, courseSelectMessage);
    const auto text = [&](int16_t tx, int16_t ty, uint32_t script) {
        drawMenuGlyphScript(rdram, tx, ty, script, 1, brightness, 0);
    };
    if (message > 0) {
        // Messages count from 1, as 0 means none: message 3 is at offset 100.
        text(x, y, courseSelectMessageTable + 50u * (message - 1u));
        return;
    }
    const uint8_t menu = menuState(rdram);
    if (load(rdram, courseSelectBoardConfirmedFlag) == 0 && (menu == 0 || menu == 3 || menu == 9)) {
        const uint8_t back = load(rdram, courseSelectBackEntryState);
        // Scripts 0 to 2 belong to the columns, 3 and 4 to the back entry's states, 5 to the extra
        // boards. The back entry is tested first and so outranks the board still set for the
        // player.
        const uint32_t i = back == 1 ? 3 : (back == 2 ? 4 : (extra ? 5 : b % 3u));
        text(x, y, boardDescriptionTable + 70 * i);
        return;
    }
    const int16_t f = load(rdram, courseSelectRowMenuState[0]);
    uint8_t r = 1;
    // Row menu states 2 to 4 are rows 1 to 3, and those below 2 or equal to 9 count as row 1. Any
    // other state freezes the row: after state 3 saved row 2, state 5 goes on showing row 2.
    if (f >= 2 && f <= 4) {
        r = static_cast<uint8_t>(f - 1);
    } else if (!(f < 2 || f == 9)) {
        store(rdram, task + board_description_panel::rowFrozen, 1);
    }
    if (load(rdram, task + board_description_panel::rowFrozen) != 0) {
        r = load(rdram, task + board_description_panel::savedRow);
    } else {
        store(rdram, task + board_description_panel::savedRow, r);
    }
    const auto extraBoard = [&](uint32_t row) {
        // Rows count from 1 and the list from 0; a row of 0 falls back to the first entry instead
        // of wrapping to a huge index.
        return load(rdram, courseSelectExtraBoardList.at((row >= 1 ? row - 1 : 0)));
    };
    if (inShop(rdram) && b < 9) {
        text(x, y, boardShopRowDescriptionTable + 48u * (b % 3u));
    } else if (extra) {
        text(x, y, extraBoardDescriptionTable + 96u * (extraBoard(r) % 3u));
    } else {
        text(x, y, boardRowDescriptionText);
    }
    if (!inShop(rdram) || (menu != 1 && menu != 2)) {
        return;
    }
    const bool extraUnlocked = (load(rdram, controllerPakSaveImage(0) + controller_pak_save::extraUnlockMask) & 7) != 0;
    if (!(load(rdram, courseSelectCursorSlot[0]) == 3 && extraUnlocked)) {
        // The row goes in unchanged as a glyph code, since digits are their own codes, as in the
        // price line.
        const uint16_t number[4] = {glyph_script::kPaletteChange, 6, r, glyph_script::kEnd};
        writeScript(rdram, work, number, 4);
        text(static_cast<int16_t>(x + 72), static_cast<int16_t>(y + 16), work);
    }
    if (load(rdram, courseSelectShopMode) != 0) {
        return;
    }
    uint16_t cells[kPriceLineCells];
    // Row 1 of a normal column has no price, so it gets the filler cells; the extra boards are
    // priced on each row.
    if (r < 2 && b < 9) {
        buildBoardPriceLine(cells, 0, true);
    } else {
        // The price table runs by row, three columns each: board 4 on row 2 gives 3 + 1 = entry 4.
        // For an extra board the list value is itself the index.
        const uint32_t k = extra ? extraBoard(r) : 3u * (r - 1u) + b % 3u;
        buildBoardPriceLine(cells, load(rdram, boardPriceTable.at(k)), false);
    }
    // The row number's script fills the first 8 bytes of work; starting at 16 keeps the two
    // scripts apart.
    writeScript(rdram, work + 16, cells, kPriceLineCells);
    text(static_cast<int16_t>(x + 32), static_cast<int16_t>(y + 32), work + 16);
}

// (task): the row number's and the price line's scripts on the stack.
PHC_STEP_FUNCTION(drawCourseSelectCourseDescription) {
    open_stack_frame(ctx, 16 + kShopDrawWorkSize);
    drawCourseSelectCourseDescriptionWithBuffer(rdram, arg(ctx, 0), stack_pointer(ctx) + 16);
    close_stack_frame(ctx, 16 + kShopDrawWorkSize);
    PHC_END;
}

PHC_PLAIN_FUNCTION(initCourseSelectCourseStats)
PHC_PLAIN_FUNCTION(updateCourseSelectCourseStats)
PHC_PLAIN_FUNCTION(initCourseSelectCourseDescription)
PHC_PLAIN_FUNCTION(updateCourseSelectCourseDescription)

}  // namespace game
