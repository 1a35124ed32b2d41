// The board select's player panels (a frame per player area that slides in
// on a line, creates the previews and the icon list once in place, and slides
// out when the player's preview has flown away), the complete panels (a
// banner over each decided player) and the widgets' common end hook.

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuAsciiText.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/MenuSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/TextFormatting.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/boards/BoardSelect.h"
#include "game/screens/boards/FunctionIds.h"

namespace game {

namespace {

// Two callback tasks and a shared hook. The panel task keeps a state per panel (0 sliding in, 1
// waiting, 2 sliding out, 3 done) and moves the panels with stepPanel; the last panel's arrival
// creates the two preview model tasks and the icon list. A panel leaves when menuHighlight in its
// player record is 4. The complete panels read the model tasks through frontEndWidgetTask1 and
// frontEndWidgetTask2 and fade in a banner per player. Near the end they write menuHighlight 3,
// the value that makes the waiting icon columns leave.
constexpr uint32_t kStepsPerFrame = 24;
constexpr uint32_t kNumberTextSize = 16;
// 16 bytes below the text and 16 for the text itself, which starts at sp + 16.
constexpr uint32_t kNumberTextFrame = 32;

// Three players still get four panels, and the draw gives the spare one a lower shade.
uint32_t panelCount(const uint8_t* rdram) { return boardSelectPlayers(rdram) == 2 ? 2 : 4; }
uint8_t menuState(const uint8_t* rdram, uint32_t i) {
    return load(rdram, racePlayerRecord(i) + race_player::menuHighlight);
}

// xDistance must equal the gap between x and targetX, because stepPanel spreads the 104 steps in y
// over that many steps in x: from 144 to -126 is 270.
struct PanelStart {
    int16_t x, y, targetX, xStep, yStep;
    uint16_t xDistance;
};
constexpr PanelStart kTwoPanels[2] = {{144, -200, -126, -1, 1, 270}, {-396, 108, -126, 1, -1, 270}};
// The order is top left, bottom left, top right, bottom right, the same places the complete
// banners use. The resting y is -200 + 104 = -96 or 108 - 104 = 4.
constexpr PanelStart kFourPanels[4] = {{-280, -200, -136, 1, 1, 144},
                                       {-280, 108, -136, 1, -1, 144},
                                       {148, -200, 4, -1, 1, 144},
                                       {148, 108, 4, -1, -1, 144}};

// One line step of panel i, forwards (the slide in) or backwards (out).
void stepPanel(uint8_t* rdram, uint32_t task, uint32_t i, int32_t sign) {
    const Cell<int16_t> x = task + board_player_panels::x.at(i);
    const Cell<int16_t> y = task + board_player_panels::y.at(i);
    const Cell<uint16_t> error = task + board_player_panels::error.at(i);
    // x moves on each call, y only when the summed 104s reach the run. With a run of 144 the error
    // goes to 104, then to 208, which moves y and leaves 64, then to 168, which moves y and leaves
    // 24.
    store(rdram, x, static_cast<int16_t>(load(rdram, x) + sign * load(rdram, task + board_player_panels::xStep.at(i))));
    uint16_t e = static_cast<uint16_t>(phc::guest::load(rdram, error) +
                                       phc::guest::load(rdram, task + board_player_panels::yDistance.at(i)));
    const uint16_t run = phc::guest::load(rdram, task + board_player_panels::xDistance.at(i));
    if (e >= run) {
        store(rdram, y,
              static_cast<int16_t>(load(rdram, y) + sign * load(rdram, task + board_player_panels::yStep.at(i))));
        // Subtracting the run instead of clearing the error keeps the remainder, so y has moved
        // exactly 104 when x arrives.
        e = static_cast<uint16_t>(e - run);
    }
    phc::guest::store(rdram, error, e);
}

}  // namespace

// Does nothing with its arguments; the icon list removes its own task before it calls this.
void finishCourseSelectUiTask(uint8_t*, uint32_t) {}

void initCourseSelectPlayerPanels(uint8_t* rdram, uint32_t task) {
    const uint32_t n = panelCount(rdram);
    const PanelStart* starts = n == 2 ? kTwoPanels : kFourPanels;
    for (uint32_t i = 0; i < n; ++i) {
        store(rdram, task + board_player_panels::x.at(i), starts[i].x);
        store(rdram, task + board_player_panels::y.at(i), starts[i].y);
        store(rdram, task + board_player_panels::targetX.at(i), starts[i].targetX);
        store(rdram, task + board_player_panels::xStep.at(i), starts[i].xStep);
        store(rdram, task + board_player_panels::yStep.at(i), starts[i].yStep);
        phc::guest::store(rdram, task + board_player_panels::xDistance.at(i), starts[i].xDistance);
        phc::guest::store(rdram, task + board_player_panels::yDistance.at(i), 104);
        phc::guest::store(rdram, task + board_player_panels::error.at(i), 0);
        store(rdram, task + board_player_panels::state.at(i), 0);
    }
    // Where panel 0 ends the slide out, 16 beyond its starting x on the side it came from: 144 +
    // 16 or -280 - 16.
    store(rdram, task + board_player_panels::exitX, n == 2 ? 160 : -296);
    setCallbackTaskCallback(rdram, task, addr::updateCourseSelectPlayerPanels);
}

void updateCourseSelectPlayerPanels(uint8_t* rdram, uint32_t task) {
    const uint32_t n = panelCount(rdram);
    for (uint32_t i = 0; i < n; ++i) {
        const Cell<uint8_t> state = task + board_player_panels::state.at(i);
        const uint8_t s = load(rdram, state);
        if (s == 0) {
            // At 24 single-pixel steps a frame, a distance of 144 takes six frames and 270 ends in
            // the twelfth. Single steps let the test compare x with the target for equality, and
            // the break keeps the remaining steps from carrying the panel past it.
            for (uint32_t k = 0; k < kStepsPerFrame; ++k) {
                stepPanel(rdram, task, i, 1);
                if (load(rdram, task + board_player_panels::x.at(i)) ==
                    load(rdram, task + board_player_panels::targetX.at(i))) {
                    store(rdram, state, 1);
                    // The panels of a layout travel the same distance, so the others are in place
                    // when the last one arrives. Testing for it also creates the tasks once
                    // instead of once per panel.
                    if (i == n - 1) {
                        store(rdram, frontEndWidgetTask1,
                              createCallbackTask(rdram, addr::initCourseSelectPreviewModelIn, 0, 98));
                        store(rdram, frontEndWidgetTask2,
                              createCallbackTask(rdram, addr::initCourseSelectPreviewModelOut, 0, 98));
                        createCallbackTask(rdram, addr::initCourseSelectCourseIconList, 0, 98);
                    }
                    break;
                }
            }
        } else if (s == 1) {
            // Each panel watches its own player record, so panels can start to leave on different
            // frames. The error starts from 0 again for the way back.
            if (menuState(rdram, i) == 4) {
                store(rdram, state, 2);
                phc::guest::store(rdram, task + board_player_panels::error.at(i), 0);
            }
        } else if (s == 2) {
            // Only the last panel looks for the end of the slide, and it
            // looks at panel 0's x: the others move on until it finds it.
            for (uint32_t k = 0; k < kStepsPerFrame; ++k) {
                stepPanel(rdram, task, i, -1);
                if (i != n - 1) {
                    continue;
                }
                // The comparison follows the side panel 0 leaves by: right with two panels, left
                // with four. Setting all states to 3 stops the panels together; that state has no
                // branch, so they stay put while the draw is still queued.
                const int16_t x0 = load(rdram, task + board_player_panels::x[0]);
                const int16_t exit = load(rdram, task + board_player_panels::exitX);
                if (n == 2 ? x0 >= exit : x0 <= exit) {
                    for (uint32_t j = 0; j < n; ++j) {
                        store(rdram, task + board_player_panels::state.at(j), 3);
                    }
                    break;
                }
            }
        }
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCourseSelectPlayerPanels, task);
}

void drawCourseSelectPlayerPanelsWithBuffer(uint8_t* rdram, uint32_t task, uint32_t text) {
    const uint32_t n = panelCount(rdram);
    const uint32_t players = boardSelectPlayers(rdram);
    const bool two = n == 2;
    // These three belong together. The bottom edge has 14 or 6 tiles, 16 apart from x + 16, and so
    // ends at 240 or 112, which is width - 8, where its corner piece goes. The top ends at 232 or
    // 104, 16 short of width.
    const int32_t top = two ? 11 : 3, bottom = two ? 14 : 6, width = two ? 248 : 120;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t x = load(rdram, task + board_player_panels::x.at(i));
        const int32_t y = load(rdram, task + board_player_panels::y.at(i));
        // With three players, panel 3 has no player. The value 192 also serves as the mark for it
        // further down, where that panel gets an extra sprite.
        const uint16_t shade = i == players ? 192 : 256;
        const uint8_t palette = i == 0 ? 2 : static_cast<uint8_t>(i + 5);
        const auto piece = [&](int32_t px, int32_t py, uint16_t image) {
            if (const uint32_t sheet = screenAssetBase(rdram, kBoardIconSheetSlot); sheet != 0) {
                drawMenuSpriteWithAlpha(rdram, static_cast<int16_t>(px), static_cast<int16_t>(py), sheet, image, 32, 32,
                                        0, shade, palette);
            }
        };
        piece(x, y, 34);
        for (int32_t k = 0; k < top; ++k) {
            piece(x + 56 + 16 * k, y, 35);
        }
        piece(x + 56 + 16 * top, y, 36);
        // Four pieces 16 apart fill the sides from y + 16 to y + 80, where the bottom edge begins.
        for (int32_t r = 0; r < 4; ++r) {
            piece(x, y + 16 + 16 * r, 37);
            piece(x + width, y + 16 + 16 * r, 38);
        }
        piece(x, y + 80, 39);
        for (int32_t k = 0; k < bottom; ++k) {
            piece(x + 16 + 16 * k, y + 80, 40);
        }
        piece(x + width - 8, y + 80, 41);
        const uint32_t number = i + 1;
        // The one text buffer serves all panels, so a number has to be drawn before the next is
        // formatted.
        formatGameTextInto(rdram, text, kNumberTextSize, boardPanelNumberFormat, {&number, 1});
        drawMenuAsciiText(rdram, static_cast<int16_t>(x + 52), static_cast<int16_t>(y + 2), text, 0, shade);
        if (shade == 192) {
            if (const uint32_t spare = screenAssetBase(rdram, kBoardSpareSheetSlot); spare != 0) {
                drawMenuSpriteWithAlpha(rdram, static_cast<int16_t>(x + 2), static_cast<int16_t>(y + 36), spare, 144,
                                        32, 32, 0, 240, 0);
            }
        }
    }
}

// (task): the panels, the number's text formatted on the stack.
PHC_STEP_FUNCTION(drawCourseSelectPlayerPanels) {
    open_stack_frame(ctx, kNumberTextFrame);
    drawCourseSelectPlayerPanelsWithBuffer(rdram, arg(ctx, 0), stack_pointer(ctx) + 16);
    close_stack_frame(ctx, kNumberTextFrame);
    PHC_END;
}

void initCourseSelectCompletePanels(uint8_t* rdram, uint32_t task) {
    const bool two = boardSelectPlayers(rdram) == 2;
    store(rdram, task + board_complete_panels::originX, two ? -110 : -140);
    store(rdram, task + board_complete_panels::originY, two ? -76 : -70);
    setCallbackTaskCallback(rdram, task, addr::updateCourseSelectCompletePanels);
}

void updateCourseSelectCompletePanels(uint8_t* rdram, uint32_t task) {
    const uint32_t players = boardSelectPlayers(rdram);
    for (uint32_t i = 0; i < players; ++i) {
        const Cell<uint16_t> cell = task + board_complete_panels::shade.at(i);
        uint16_t v = phc::guest::load(rdram, cell);
        // 0 means no banner. The start value 1 is there to be told apart from it, so that the next
        // update takes the fading branch. Either model waiting for release is enough to bring the
        // banner up.
        if (v == 0) {
            const uint32_t in = load(rdram, frontEndWidgetTask1);
            if (in != 0) {
                // The Out model's word is read only when it holds a task: a
                // failed creation leaves 0 there, which is no record.
                const uint32_t out = load(rdram, frontEndWidgetTask2);
                if (load(rdram, in + board_preview::boardState.at(i)) == kPreviewWaitRelease ||
                    (out != 0 && load(rdram, out + board_preview::boardState.at(i)) == kPreviewWaitRelease)) {
                    v = 1;
                }
            }
        } else {
            if (v != 256) {
                // The shade goes from 1 through 49, 97, 145, 193 and 241 to 256, as 289 is held to
                // the limit.
                v = static_cast<uint16_t>(v + 48 > 256 ? 256 : v + 48);
            }
            // Tested after the fade step so that it wins: a highlight of 1 takes the banner down
            // at once, and it can fade in again later from 1.
            if (menuState(rdram, i) == 1) {
                v = 0;
            }
        }
        phc::guest::store(rdram, cell, v);
    }
    // The test is for equality, so an update has to run while the countdown stands at 16. The 3
    // written below moves the icon list from its state 4 to the departure in state 7.
    if (load(rdram, courseSelectEndCountdown) == 16) {
        removeCallbackTask(rdram, task);
        for (uint32_t i = 0; i < players; ++i) {
            store(rdram, racePlayerRecord(i) + race_player::menuHighlight, 3);
        }
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCourseSelectCompletePanels, task);
}

void drawCourseSelectCompletePanels(uint8_t* rdram, uint32_t task) {
    const uint32_t players = boardSelectPlayers(rdram);
    const int32_t x0 = load(rdram, task + board_complete_panels::originX);
    const int32_t y0 = load(rdram, task + board_complete_panels::originY);
    for (uint32_t i = 0; i < players; ++i) {
        const uint16_t v = phc::guest::load(rdram, task + board_complete_panels::shade.at(i));
        if (v == 0) {
            continue;
        }
        const auto piece = [&](int32_t px, int32_t py, uint16_t image) {
            if (const uint32_t sheet = screenAssetBase(rdram, kBoardBannerSheetSlot); sheet != 0) {
                drawMenuSpriteWithAlpha(rdram, static_cast<int16_t>(px), static_cast<int16_t>(py), sheet, image, 32, 32,
                                        0, v, 0);
            }
        };
        if (players == 2) {
            // Two wide banners lie one above the other, 100 apart like the resting y of the two
            // panels, -96 and 4.
            const int32_t y = y0 + 100 * static_cast<int32_t>(i);
            piece(x0, y, 0);
            piece(x0 + 64, y, 1);
            piece(x0 + 120, y, 1);
            piece(x0 + 176, y, 2);
            drawMenuGlyphScript(rdram, static_cast<int16_t>(x0 + 46), static_cast<int16_t>(y + 12),
                                boardCompleteBannerScript, 0, v, 0);
        } else {
            // Players 0 and 1 take the left column, 2 and 3 the right, and odd numbers the lower
            // row: with origin -140, -70, player 3's banner is at x 0, y 30.
            const int32_t x = i >= 2 ? x0 + 140 : x0;
            const int32_t y = (i & 1) != 0 ? y0 + 100 : y0;
            piece(x, y, 8);
            piece(x + 64, y, 9);
            drawMenuGlyphScript(rdram, static_cast<int16_t>(x + 36), static_cast<int16_t>(y + 3),
                                boardCompleteBannerScript, 1, v, 0);
        }
    }
}

PHC_PLAIN_FUNCTION(finishCourseSelectUiTask)
PHC_PLAIN_FUNCTION(initCourseSelectPlayerPanels)
PHC_PLAIN_FUNCTION(updateCourseSelectPlayerPanels)
PHC_PLAIN_FUNCTION(initCourseSelectCompletePanels)
PHC_PLAIN_FUNCTION(updateCourseSelectCompletePanels)
PHC_PLAIN_FUNCTION(drawCourseSelectCompletePanels)

}  // namespace game
