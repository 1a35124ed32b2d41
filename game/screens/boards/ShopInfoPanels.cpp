// The shop's information widgets around the mode picture: the description
// text of the highlighted row (or the intro text, or the unlock notice), the
// prompt panel, the money panel (also during the buy mode's board list) and
// the character picture made of tiles.

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuAsciiText.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/MenuPanels.h"
#include "game/frontend/MenuSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/FunctionIds.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/boards/BoardSelect.h"
#include "game/screens/boards/FunctionIds.h"

namespace game {

namespace {

// The work buffer is split at this offset: the finished money text takes bytes 0 to 23, and the
// copy of the format starts at byte 24.
constexpr uint32_t kMoneyTextSize = 24;
// A character's tile list holds 13 (dx, dy) pairs in its 52 bytes.
constexpr uint32_t kCharacterTilePairs = 13;

// Reads the menu state from player 0's record, the one signal the widgets here share for closing.
// They poll it for equality, so a value that changes again before a widget reaches its waiting
// state goes unnoticed by it.
uint8_t menuState(const uint8_t* rdram) { return load(rdram, racePlayerRecord(0) + race_player::menuHighlight); }

// Sets only the place and the update callback. State and shade are left as the task holds them,
// and the fade in stepInfoPanel runs only when state is 0.
void initInfoPanel(uint8_t* rdram, uint32_t task, int16_t x, int16_t y, uint32_t update) {
    store(rdram, task + shop_info_panel::x, x);
    store(rdram, task + shop_info_panel::y, y);
    setCallbackTaskCallback(rdram, task, update);
}

// The shared steps; `closeValue` is the menu state that sends it away,
// `toLeft` the description text's way out. Whether it goes on.
bool stepInfoPanel(uint8_t* rdram, uint32_t task, uint8_t closeValue, bool toLeft) {
    // States run 0 fade in, 1 wait, 2 slide out, 3 gone, with one branch taken per call. A state
    // set here therefore acts from the next call on, except 3, which is handled at the end of the
    // same call.
    uint8_t state = load(rdram, task + shop_info_panel::state);
    if (state == 0) {
        // Full shade is 256. From a shade of 0 the sixth call gives 228 and the seventh 266, which
        // is cut to 256 and ends the fade.
        const int32_t shade = load(rdram, task + shop_info_panel::shade) + 38;
        store(rdram, task + shop_info_panel::shade, static_cast<int16_t>(shade >= 256 ? 256 : shade));
        if (shade >= 256) {
            state = 1;
        }
    } else if (state == 1) {
        if (menuState(rdram) == closeValue) {
            state = 2;
        }
    } else if (state == 2) {
        // Moves 32 per call until the panel is past the edge. The description text goes from -132
        // to -260 in four calls, the prompt panel from -8 to 184 in six, and the money panel from
        // 48 to 176 in four.
        const int32_t x = load(rdram, task + shop_info_panel::x) + (toLeft ? -32 : 32);
        store(rdram, task + shop_info_panel::x, static_cast<int16_t>(x));
        if ((toLeft && x < -255) || (!toLeft && x > 159)) {
            state = 3;
        }
    }
    store(rdram, task + shop_info_panel::state, state);
    // The false result tells the caller that the task has been removed, so it must not queue a
    // draw that would still read the task's fields.
    if (state == 3) {
        removeCallbackTask(rdram, task);
        return false;
    }
    return true;
}

}  // namespace

void initShopMenuDescriptionText(uint8_t* rdram, uint32_t task) {
    initInfoPanel(rdram, task, -132, 12, addr::updateShopMenuDescriptionText);
}

void updateShopMenuDescriptionText(uint8_t* rdram, uint32_t task) {
    if (stepInfoPanel(rdram, task, 1, true)) {
        addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawShopMenuDescriptionText, task);
        return;
    }
    // Reached once, in the call that removes the task. The flags change only now because the draw
    // function reads them every frame: setting them earlier would swap the text while it is still
    // sliding out.
    store(rdram, shopMenuIntroShown, 1);
    store(rdram, shopMenuUnlockNotice, 0);
}

void drawShopMenuDescriptionText(uint8_t* rdram, uint32_t task) {
    // Chooses one of the scripts, which lie 140 bytes apart: the mode number by default, 3 for the
    // intro and 4 for the unlock notice, so the notice starts at byte 560. The intro is tested
    // first and wins when both apply.
    uint32_t m = load(rdram, courseSelectShopMode);
    if (load(rdram, shopMenuIntroShown) == 0) {
        m = 3;
    } else if (load(rdram, shopMenuUnlockNotice) == 1) {
        m = 4;
    }
    drawMenuGlyphScript(rdram, load(rdram, task + shop_info_panel::x), load(rdram, task + shop_info_panel::y),
                        shopMenuDescriptionScripts + 140 * m, 1,
                        static_cast<uint16_t>(load(rdram, task + shop_info_panel::shade)), 0);
}

void initShopMenuPromptPanel(uint8_t* rdram, uint32_t task) {
    initInfoPanel(rdram, task, -8, -92, addr::updateShopMenuPromptPanel);
}

void updateShopMenuPromptPanel(uint8_t* rdram, uint32_t task) {
    if (stepInfoPanel(rdram, task, 1, false)) {
        addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawShopMenuPromptPanel, task);
    }
}

void drawShopMenuPromptPanel(uint8_t* rdram, uint32_t task) {
    // Without a loaded sheet the draw is skipped, while the task goes on fading and sliding as
    // usual.
    if (const uint32_t sheet = screenAssetBase(rdram, kBoardShopSheetSlot); sheet != 0) {
        drawMenuSpriteWithAlpha(rdram, load(rdram, task + shop_info_panel::x), load(rdram, task + shop_info_panel::y),
                                sheet, 0, 32, 32, 0, static_cast<uint16_t>(load(rdram, task + shop_info_panel::shade)),
                                0);
    }
}

void initShopMenuMoneyPanel(uint8_t* rdram, uint32_t task) {
    initInfoPanel(rdram, task, 48, 64, addr::updateShopMenuMoneyPanel);
}

void updateShopMenuMoneyPanel(uint8_t* rdram, uint32_t task) {
    if (stepInfoPanel(rdram, task, 1, false)) {
        addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawShopMenuMoneyPanel, task);
    }
}

// Same place and same draw function as the other money panel; only the update callback differs,
// and with it the menu state that closes the panel.
void initShopMenuMoneyPanelForCourseSelectReturn(uint8_t* rdram, uint32_t task) {
    initInfoPanel(rdram, task, 48, 64, addr::updateShopMenuMoneyPanelForCourseSelectReturn);
}

// The board list's money panel ignores the 1 of an opened row menu.
void updateShopMenuMoneyPanelForCourseSelectReturn(uint8_t* rdram, uint32_t task) {
    if (stepInfoPanel(rdram, task, 3, false)) {
        addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawShopMenuMoneyPanel, task);
    }
}

// `work` must have room for the 24 bytes of text plus the format's copy behind it. The icon and
// the number are placed relative to the panel, so all parts slide together.
void drawShopMenuMoneyPanelWithBuffer(uint8_t* rdram, uint32_t task, uint32_t work) {
    const auto x = load(rdram, task + shop_info_panel::x);
    const auto y = load(rdram, task + shop_info_panel::y);
    const auto shade = static_cast<uint16_t>(load(rdram, task + shop_info_panel::shade));
    // The backdrop is given no shade, so the fade applies only to the icon and the number on top
    // of it.
    drawMenuPanelBackdrop(rdram, x, y, 0x5000, 0x4000);
    if (const uint32_t sheet = screenAssetBase(rdram, kBoardPanelSheetSlot); sheet != 0) {
        drawMenuSpriteWithAlpha(rdram, static_cast<int16_t>(x + 8), static_cast<int16_t>(y + 4), sheet, 17, 32, 32, 0,
                                shade, 0);
    }
    const uint32_t text = work;
    formatBoardSelectNumber(rdram, text, kMoneyTextSize, shopMoneyFormat, work + kMoneyTextSize,
                            load_as<uint32_t>(rdram, racePlayerRecord(0) + race_player::money));
    drawMenuAsciiText(rdram, static_cast<int16_t>(x + 16), static_cast<int16_t>(y + 16), text, 0, shade);
}

// (task): the money text and the format's copy on the stack.
PHC_STEP_FUNCTION(drawShopMenuMoneyPanel) {
    // The work area starts 16 bytes above the new stack pointer, which is why the frame is 16
    // larger than the work size. Opening and closing must use the same amount, or the caller gets
    // back a shifted stack.
    open_stack_frame(ctx, 16 + kShopDrawWorkSize);
    drawShopMenuMoneyPanelWithBuffer(rdram, arg(ctx, 0), stack_pointer(ctx) + 16);
    close_stack_frame(ctx, 16 + kShopDrawWorkSize);
    PHC_END;
}

// Place and first image come from the layout entry of the player's character. The character is
// copied into the task, so the draw function keeps using the matching tile list even if the
// player's record changes later.
void initShopMenuSparkles(uint8_t* rdram, uint32_t task) {
    const uint8_t c = load(rdram, racePlayerRecord(0) + race_player::setupCharacter);
    const uint32_t layout = shopCharacterPictureLayout + shop_picture_layout::size * c;
    store(rdram, task + shop_character_picture::x, 148);
    store(rdram, task + shop_character_picture::y, load(rdram, layout + shop_picture_layout::y));
    store(rdram, task + shop_character_picture::restX, load(rdram, layout + shop_picture_layout::restX));
    phc::guest::store(rdram, task + shop_character_picture::character, c);
    phc::guest::store(rdram, task + shop_character_picture::firstImage,
                      phc::guest::load(rdram, layout + shop_picture_layout::firstImage));
    store(rdram, task + shop_character_picture::shade, 256);
    setCallbackTaskCallback(rdram, task, addr::updateShopMenuSparkles);
}

void updateShopMenuSparkles(uint8_t* rdram, uint32_t task) {
    uint8_t state = load(rdram, task + shop_character_picture::state);
    if (state == 0) {
        const auto x = static_cast<int16_t>(load(rdram, task + shop_character_picture::x) - 32);
        store(rdram, task + shop_character_picture::x, x);
        // Steps of 32 rarely hit the resting place exactly, so an overshoot is set back. With a
        // restX of 30, x runs 148, 116, 84, 52, 20 and then becomes 30.
        if (load(rdram, task + shop_character_picture::restX) >= x) {
            store(rdram, task + shop_character_picture::x, load(rdram, task + shop_character_picture::restX));
            state = 1;
        }
    } else if (state == 1) {
        // This picture has no slide out: state 2 removes the task in the same call that sees the
        // closing state.
        if (menuState(rdram) == 1) {
            state = 2;
        }
    }
    store(rdram, task + shop_character_picture::state, state);
    if (state == 2) {
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawShopMenuSparkles, task);
}

// The tiles until the end mark; a list without one stops after the 13
// pairs of its 52 bytes instead of reading the next character's.
void drawShopMenuSparkles(uint8_t* rdram, uint32_t task) {
    const uint32_t pairs =
        shopCharacterPictureTiles + 52u * phc::guest::load(rdram, task + shop_character_picture::character);
    const int32_t x = load(rdram, task + shop_character_picture::x);
    const int32_t y = load(rdram, task + shop_character_picture::y);
    const uint16_t first = phc::guest::load(rdram, task + shop_character_picture::firstImage);
    // The index picks both the offset pair and the image, so the pairs must be in the order of the
    // sheet's images: pair 4 is drawn with image first + 4. A dx of -1 ends the list and so cannot
    // serve as a real offset.
    for (uint32_t i = 0; i < kCharacterTilePairs; ++i) {
        const int16_t dx = load(rdram, pairs + screen_point::size * i + screen_point::x);
        if (dx == -1) {
            break;
        }
        const int16_t dy = load(rdram, pairs + screen_point::size * i + screen_point::y);
        if (const uint32_t sheet = screenAssetBase(rdram, kBoardShopSheetSlot); sheet != 0) {
            drawMenuSpriteTile(rdram, static_cast<int16_t>(x + dx), static_cast<int16_t>(y + dy), sheet,
                               static_cast<uint16_t>(first + i), 0,
                               static_cast<uint16_t>(load(rdram, task + shop_character_picture::shade)));
        }
    }
}

// drawShopMenuMoneyPanel is not in this list because PHC_STEP_FUNCTION above already defines it,
// with the stack frame that its text needs.
PHC_PLAIN_FUNCTION(initShopMenuDescriptionText)
PHC_PLAIN_FUNCTION(updateShopMenuDescriptionText)
PHC_PLAIN_FUNCTION(drawShopMenuDescriptionText)
PHC_PLAIN_FUNCTION(initShopMenuPromptPanel)
PHC_PLAIN_FUNCTION(updateShopMenuPromptPanel)
PHC_PLAIN_FUNCTION(drawShopMenuPromptPanel)
PHC_PLAIN_FUNCTION(initShopMenuMoneyPanel)
PHC_PLAIN_FUNCTION(updateShopMenuMoneyPanel)
PHC_PLAIN_FUNCTION(initShopMenuMoneyPanelForCourseSelectReturn)
PHC_PLAIN_FUNCTION(updateShopMenuMoneyPanelForCourseSelectReturn)
PHC_PLAIN_FUNCTION(initShopMenuSparkles)
PHC_PLAIN_FUNCTION(updateShopMenuSparkles)
PHC_PLAIN_FUNCTION(drawShopMenuSparkles)

}  // namespace game
