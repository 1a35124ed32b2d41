// The buy mode's price panel (the chosen board's price, or the owned image;
// the payment counted down from the money and the purchase recorded in port
// 0's save image) and the purchase prompt (the question, two answers and a
// pulsing pointer). The screen owns the input; these show it and pay.

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuAsciiText.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/MenuPanels.h"
#include "game/frontend/MenuSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/boards/BoardSelect.h"
#include "game/screens/boards/FunctionIds.h"

namespace game {

namespace {

// The panel's update is a state machine that fades in, follows the chosen board, pays, waits and
// slides away; the prompt's update has no states and mirrors the current answer. Both are tied to
// the screen by one word: 0 and 1 are the answers, 2 or more starts the payment, and the panel
// adds 2 when it has finished. Each update queues its draw until its task is removed, and the
// draws only read what the updates stored.
constexpr uint32_t kPriceTextSize = 12;
constexpr uint32_t kHeldA = 0x8000;

uint8_t chosenBoard(const uint8_t* rdram) { return load(rdram, racePlayerRecord(0) + race_player::setupBoard); }
uint32_t priceOf(const uint8_t* rdram, uint8_t board) { return load(rdram, boardPriceTable.at(board)); }
Cell<int32_t> purchaseWord(const uint8_t* rdram) { return screenWord(rdram, board_select_task::promptAnswer); }

}  // namespace

// State, shade and wait are not set here, so the fade relies on the task's memory starting at
// zero.
void initCourseUnlockPricePanel(uint8_t* rdram, uint32_t task) {
    store(rdram, task + board_price_panel::x, 32);
    store(rdram, task + board_price_panel::y, -8);
    store(rdram, task + board_price_panel::owed, priceOf(rdram, chosenBoard(rdram)));
    setCallbackTaskCallback(rdram, task, addr::updateCourseUnlockPricePanel);
}

void updateCourseUnlockPricePanel(uint8_t* rdram, uint32_t task) {
    uint8_t state = load(rdram, task + board_price_panel::state);
    // Only a frame that starts in state 4 or 5 moves the panel: the frame on
    // which the wait ends (3 to 4) leaves it in place.
    const uint8_t started = state;
    const Cell<int32_t> money = racePlayerRecord(0) + race_player::money;
    if (state == 0) {
        // From 0, steps of 38 reach 228 after six frames; the seventh is clamped to 256 and ends
        // the fade.
        const int32_t shade = load(rdram, task + board_price_panel::shade) + 38;
        store(rdram, task + board_price_panel::shade, static_cast<int16_t>(shade >= 256 ? 256 : shade));
        if (shade >= 256) {
            state = 1;
        }
    } else if (state == 1) {
        // Read again each frame so that the amount follows the choice. Nothing here compares price
        // and money, so that must be settled before the purchase word reaches 2.
        store(rdram, task + board_price_panel::owed, priceOf(rdram, chosenBoard(rdram)));
        if (load(rdram, purchaseWord(rdram)) >= 2) {
            state = 2;
        }
    } else if (state == 2) {
        const uint32_t owed = load(rdram, task + board_price_panel::owed);
        uint32_t step = owed;
        // Pays 500 a frame, or 5000 with the button held, and whatever is left when that is less:
        // 1200 goes as 500, 500 and 200. The step never exceeds the amount owed, so the countdown
        // ends at exactly 0 and the money falls by exactly the price.
        if (owed >= 100) {
            if ((load(rdram, inputHeld[0]) & kHeldA) != 0) {
                step = owed >= 5000 ? 5000 : owed;
            } else {
                step = owed >= 500 ? 500 : owed;
            }
        }
        store(rdram, task + board_price_panel::owed, owed - step);
        store(rdram, money, load_as<uint32_t>(rdram, money) - step);
        if (owed - step == 0) {
            state = 3;
            // The purchase is recorded only when nothing is owed. The board is read afresh here,
            // so the choice must not move while the payment runs.
            store(rdram, saveBoardCell(0, chosenBoard(rdram)), 9);
        }
    } else if (state == 3) {
        const auto wait = static_cast<uint8_t>(load(rdram, task + board_price_panel::wait) + 1);
        store(rdram, task + board_price_panel::wait, wait);
        // The paid board stays on show for 20 frames before the screen is told. Adding 2 keeps the
        // word above the answers: 2 becomes 4.
        if (wait == 20) {
            store(rdram, task + board_price_panel::wait, 0);
            state = 4;
            store(rdram, purchaseWord(rdram), load(rdram, purchaseWord(rdram)) + 2);
        }
    }
    if (started == 4 || started == 5) {
        if (state == 4 && load(rdram, racePlayerRecord(0) + race_player::menuHighlight) == 3) {
            state = 5;
        }
        // From 32 the panel moves to 64, 96, 128 and 160, so it passes 148 and ends in its fourth
        // moving frame.
        const auto x = static_cast<int16_t>(load(rdram, task + board_price_panel::x) + 32);
        store(rdram, task + board_price_panel::x, x);
        if (x >= 148) {
            state = 6;
        }
    }
    store(rdram, task + board_price_panel::state, state);
    const int16_t rows = load(rdram, courseSelectRowMenuState[0]);
    // The panel lives while the row menu state is below 5 or exactly 9; otherwise the task is
    // removed whatever its own state.
    if ((rows < 5 || rows == 9) && state != 6) {
        addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCourseUnlockPricePanel, task);
        return;
    }
    removeCallbackTask(rdram, task);
}

void drawCourseUnlockPricePanelWithBuffer(uint8_t* rdram, uint32_t task, uint32_t work) {
    const auto x = load(rdram, task + board_price_panel::x);
    const auto y = load(rdram, task + board_price_panel::y);
    const auto shade = static_cast<uint16_t>(load(rdram, task + board_price_panel::shade));
    const uint8_t board = chosenBoard(rdram);
    // Any entry but 0xFF counts as owned, so the last payment step already switches the panel from
    // the number to the image.
    if (load(rdram, saveBoardCell(0, board)) != 0xFF) {
        if (const uint32_t sheet = screenAssetBase(rdram, kBoardShopSheetSlot); sheet != 0) {
            drawMenuSpriteWithAlpha(rdram, x, y, sheet, 6, 32, 32, 0, shade, 0);
        }
        return;
    }
    // The layout follows the full price and not the amount still owed, so the panel keeps its
    // width and place while the number runs down. The formats lie 8 bytes apart: six digits first,
    // then five, then fewer.
    const uint32_t price = priceOf(rdram, board);
    uint32_t format = boardPriceFormats + 16;
    int16_t offset = 8;
    uint16_t width = 0x3000;
    if (price >= 100000) {
        format = boardPriceFormats;
        offset = 0;
        width = 0x4000;
    } else if (price >= 10000) {
        format = boardPriceFormats + 8;
        offset = 4;
        width = 0x3800;
    }
    // The text takes the first 12 bytes of the work area and the format's copy follows it, so the
    // caller's buffer must hold both.
    formatBoardSelectNumber(rdram, work, kPriceTextSize, format, work + kPriceTextSize,
                            load(rdram, task + board_price_panel::owed));
    drawMenuPanelBackdrop(rdram, static_cast<int16_t>(x + offset), y, width, 0x2000);
    const uint32_t money = load_as<uint32_t>(rdram, racePlayerRecord(0) + race_player::money);
    // Palette 1 marks a price the money does not cover. The payment state is left out because the
    // money can drop below the full price while it is being paid.
    const uint16_t palette = money < price && load(rdram, task + board_price_panel::state) != 2 ? 1 : 0;
    drawMenuAsciiText(rdram, static_cast<int16_t>(x + offset + 4), static_cast<int16_t>(y + 4), work, palette, shade);
}

// (task): the price text and the format's copy on the stack.
PHC_STEP_FUNCTION(drawCourseUnlockPricePanel) {
    open_stack_frame(ctx, 16 + kShopDrawWorkSize);
    drawCourseUnlockPricePanelWithBuffer(rdram, arg(ctx, 0), stack_pointer(ctx) + 16);
    close_stack_frame(ctx, 16 + kShopDrawWorkSize);
    PHC_END;
}

void initCourseUnlockPurchasePrompt(uint8_t* rdram, uint32_t task) {
    store(rdram, task + board_purchase_prompt::x, -118);
    store(rdram, task + board_purchase_prompt::y, -64);
    store(rdram, task + board_purchase_prompt::shade, 256);
    setCallbackTaskCallback(rdram, task, addr::updateCourseUnlockPurchasePrompt);
}

void updateCourseUnlockPurchasePrompt(uint8_t* rdram, uint32_t task) {
    store(rdram, task + board_purchase_prompt::answer, load(rdram, purchaseWord(rdram)));
    const uint16_t pulse = phc::guest::load(rdram, task + board_purchase_prompt::pulse);
    const int16_t shade = load(rdram, task + board_purchase_prompt::shade);
    // Sixteen frames down by 9 and sixteen up again: from 256 the shade falls to 112 and comes
    // back, so a full cycle of 32 leaves no drift.
    store(rdram, task + board_purchase_prompt::shade, static_cast<int16_t>(pulse < 16 ? shade - 9 : shade + 9));
    phc::guest::store(rdram, task + board_purchase_prompt::pulse, static_cast<uint16_t>((pulse + 1) % 32));
    // An exit code of 1 closes the prompt and is set back to 0 in reply; with other codes it keeps
    // running.
    if (load(rdram, screenExitCode) == 1) {
        removeCallbackTask(rdram, task);
        store(rdram, screenExitCode, 0);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCourseUnlockPurchasePrompt, task);
}

void drawCourseUnlockPurchasePrompt(uint8_t* rdram, uint32_t task) {
    const int32_t x = load(rdram, task + board_purchase_prompt::x);
    const int32_t y = load(rdram, task + board_purchase_prompt::y);
    const int32_t a = load(rdram, task + board_purchase_prompt::answer);
    // A negative shade selects the plain draw without alpha. With no sheet in the slot nothing is
    // drawn.
    const auto sprite = [&](int32_t px, int32_t py, uint16_t image, int32_t shade) {
        if (const uint32_t sheet = screenAssetBase(rdram, kBoardBannerSheetSlot); sheet != 0) {
            if (shade < 0) {
                drawMenuSprite(rdram, static_cast<int16_t>(px), static_cast<int16_t>(py), sheet, image, 32, 32, 0, 0);
            } else {
                drawMenuSpriteWithAlpha(rdram, static_cast<int16_t>(px), static_cast<int16_t>(py), sheet, image, 32, 32,
                                        0, static_cast<uint16_t>(shade), 0);
            }
        }
    };
    sprite(x, y, 0, -1);
    sprite(x + 64, y, 1, -1);
    sprite(x + 120, y, 1, -1);
    sprite(x + 176, y, 2, -1);
    drawMenuGlyphScript(rdram, static_cast<int16_t>(x + 48), static_cast<int16_t>(y + 4), boardPurchaseQuestionScript,
                        0, 256, 0);
    // The current answer is drawn at 256 and the other at 96: 0 lights the first, any other value
    // the second.
    const int32_t first = a != 0 ? 96 : 256;
    sprite(x + 80, y + 20, 23, first);
    sprite(x + 80, y + 36, 24, first == 256 ? 96 : 256);
    // The answers are 16 apart, so the pointer sits at y + 20 for answer 0 and y + 36 for answer
    // 1.
    sprite(x + 80, y + 20 + 16 * a, 18, load(rdram, task + board_purchase_prompt::shade));
}

PHC_PLAIN_FUNCTION(initCourseUnlockPricePanel)
PHC_PLAIN_FUNCTION(updateCourseUnlockPricePanel)
PHC_PLAIN_FUNCTION(initCourseUnlockPurchasePrompt)
PHC_PLAIN_FUNCTION(updateCourseUnlockPurchasePrompt)
PHC_PLAIN_FUNCTION(drawCourseUnlockPurchasePrompt)

}  // namespace game
