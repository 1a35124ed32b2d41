// The main menu's 2-D widgets (also used by the demos): the title logo, the
// three options, the cursor beside the highlighted option, the twinkling
// sparkle and the blinking start prompt. Each is a callback task of kind 0
// whose init fills its user area and switches to its update, which queues its
// draw every pass; none removes itself.

#include "game/screens/MainMenuWidgets.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuAsciiText.h"
#include "game/frontend/MenuSprites.h"
#include "game/frontend/MenuTilemapSprites.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/FunctionIds.h"
#include "game/screens/MainMenu.h"

namespace game {

namespace {

// The main menu's cursor: user word 1 of the running game task.
int32_t mainMenuCursor(const uint8_t* rdram) { return load(rdram, screenWord(rdram, main_menu_task::cursor)); }

}  // namespace

// Looks up where a slot's asset lies now, or 0 when the slot has no block. The heap can move
// blocks, so callers fetch the base at each use instead of storing it, and they test for 0 before
// drawing.
uint32_t screenAssetBase(const uint8_t* rdram, uint32_t slot) {
    const RelocatableHeapHandle handle = getAssetHandle(rdram, slot);
    return handle == kNoRelocatableHeapBlock ? 0 : getRelocatableHeapBlockBase(rdram, handle);
}

// ---- Logo ----

void initMainMenuTitleLogo(uint8_t* rdram, uint32_t task) {
    const uint32_t record = task + title_logo::record;
    const uint32_t asset = screenAssetBase(rdram, kTitleLogoSlot);
    // Without the asset the record is not set up; drawMainMenuTitleLogo tests the same slot before
    // it uses the record.
    if (asset != 0) {
        initMenuTilemapSprite(rdram, record, asset);
    }
    store(rdram, record + tilemap_record::scrollX, 16);
    store(rdram, record + tilemap_record::scrollY, 16);
    // The position is read from the record's map size, so these two lines must follow
    // initMenuTilemapSprite.
    store(rdram, task + title_logo::x, load(rdram, record + tilemap_record::mapStride));
    store(rdram, task + title_logo::y, load(rdram, record + tilemap_record::mapRows));
    setCallbackTaskCallback(rdram, task, addr::updateMainMenuTitleLogo);
}

void updateMainMenuTitleLogo(uint8_t* rdram, uint32_t task) {
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawMainMenuTitleLogo, task);
}

void drawMainMenuTitleLogo(uint8_t* rdram, uint32_t task) {
    if (screenAssetBase(rdram, kTitleLogoSlot) == 0) {
        return;  // no logo asset: the record points at nothing
    }
    drawMenuTilemapSprite(rdram, task + title_logo::record, 1, load(rdram, task + title_logo::x),
                          load(rdram, task + title_logo::y));
}

// ---- Options ----

void initMainMenuTitleOptions(uint8_t* rdram, uint32_t task) {
    // The top left of the option column. Rows are 16 apart, at y 32, 48 and 64, and
    // updateMainMenuTitleCursor uses the same spacing, so a change here must be made there too.
    store(rdram, task + title_options::x, -44);
    store(rdram, task + title_options::y, 32);
    phc::guest::store(rdram, task + title_options::shownCursor, 0);
    setCallbackTaskCallback(rdram, task, addr::updateMainMenuTitleOptions);
}

void updateMainMenuTitleOptions(uint8_t* rdram, uint32_t task) {
    // The draw callback reads this copy of the cursor, not the task's word, so the highlight is
    // the one fixed when the draw was queued.
    const auto cursor = static_cast<uint16_t>(mainMenuCursor(rdram));
    if (phc::guest::load(rdram, task + title_options::shownCursor) != cursor) {
        phc::guest::store(rdram, task + title_options::shownCursor, cursor);
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawMainMenuTitleOptions, task);
}

void drawMainMenuTitleOptions(uint8_t* rdram, uint32_t task) {
    // Only the three options depend on a controller; the two sprites and the corner text below are
    // drawn either way.
    if (load(rdram, connectedControllerCount) != 0) {
        const int16_t x = load(rdram, task + title_options::x);
        const int16_t y = load(rdram, task + title_options::y);
        const uint16_t shown = phc::guest::load(rdram, task + title_options::shownCursor);
        for (uint16_t i = 0; i < 3; ++i) {
            // The base is looked up again for each sprite and not held across the draw calls.
            const uint32_t sheet = screenAssetBase(rdram, kTitleMenuSheetSlot);
            if (sheet == 0) {
                break;
            }
            const bool highlighted = i == shown;
            // Sheet entries come in pairs, the highlighted picture first: option 1 uses entry 6
            // when highlighted and 7 otherwise, and the three options together span entries 4 to
            // 9.
            drawMenuSpriteWithAlpha(rdram, x, static_cast<int16_t>(y + 16 * i), sheet,
                                    static_cast<uint16_t>(highlighted ? 4 + 2 * i : 5 + 2 * i), 32, 32, 0, 256,
                                    highlighted ? 3 : 4);
        }
    }
    // Each of the remaining items checks its own source, so a missing sheet does not suppress the
    // text, nor the reverse.
    if (const uint32_t sheet = screenAssetBase(rdram, kTitleMenuSheetSlot); sheet != 0) {
        drawMenuSprite(rdram, -72, 79, sheet, 10, 32, 32, 0, 0);
    }
    if (const uint32_t text = screenDataAddress(ScreenData::titleMenuCornerText); text != 0) {
        drawMenuAsciiText(rdram, 104, -26, text, 0, 256);  // palette 0 at full brightness
    }
    if (const uint32_t sheet = screenAssetBase(rdram, kTitleMenuSheetSlot); sheet != 0) {
        drawMenuSprite(rdram, -72, 90, sheet, 11, 32, 32, 0, 0);
    }
}

// ---- Cursor ----

void initMainMenuTitleCursor(uint8_t* rdram, uint32_t task) {
    // Only y is set here; the update writes both coordinates before it queues the first draw.
    store(rdram, task + title_cursor::y, 32);
    setCallbackTaskCallback(rdram, task, addr::updateMainMenuTitleCursor);
}

void updateMainMenuTitleCursor(uint8_t* rdram, uint32_t task) {
    const int32_t cursor = mainMenuCursor(rdram);
    // The middle option's cursor stands 8 further left than the others. The y follows the option
    // rows, so cursor 2 gives 64.
    store(rdram, task + title_cursor::x, static_cast<int16_t>(cursor == 1 ? -60 : -52));
    store(rdram, task + title_cursor::y, static_cast<int16_t>(32 + 16 * cursor));
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawMainMenuTitleCursor, task);
}

void drawMainMenuTitleCursor(uint8_t* rdram, uint32_t task) {
    const uint32_t sheet = screenAssetBase(rdram, kTitleMenuSheetSlot);
    if (sheet == 0) {
        return;
    }
    drawMenuSprite(rdram, load(rdram, task + title_cursor::x), load(rdram, task + title_cursor::y), sheet, 3, 32, 32, 0,
                   0);
}

// ---- Sparkle ----

void initTitleMenuSparkle(uint8_t* rdram, uint32_t task) {
    if (const uint32_t positions = screenDataAddress(ScreenData::titleMenuSparklePositions); positions != 0) {
        // The user id given at creation selects the point: the main menu passes 0 and gets the
        // first one. The position is read once here and does not change afterwards.
        const uint32_t at = positions + screen_point::size * static_cast<uint16_t>(
                                                                 load_as<int16_t>(rdram, task + callback_task::userId));
        store(rdram, task + title_sparkle::x, load(rdram, at + screen_point::x));
        store(rdram, task + title_sparkle::y, load(rdram, at + screen_point::y));
    }
    setCallbackTaskCallback(rdram, task, addr::renderTitleMenuSparkle);
}

void renderTitleMenuSparkle(uint8_t* rdram, uint32_t task) {
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawTitleMenuSparkle, task);
}

// Chooses the sprite from a cycle of 64 frames. In the half where bit 0x20 is set the entry is
// fixed at 1; in the other half a table of sixteen bytes is stepped through, each byte lasting two
// frames. Counter 11 reads byte 5, counter 31 reads byte 15, and counter 40 gives entry 1.
uint16_t titleMenuSparkleEntry(const uint8_t* rdram, int16_t frameCounter, uint32_t frames) {
    if ((frameCounter & 0x20) != 0) {
        return 1;
    }
    return load(rdram, TableCell<uint8_t>{frames}.at(static_cast<uint32_t>((frameCounter & 0x1E) / 2)));
}

void drawTitleMenuSparkle(uint8_t* rdram, uint32_t task) {
    const uint32_t frames = screenDataAddress(ScreenData::titleMenuSparkleFrames);
    const uint32_t table = screenAssetBase(rdram, kSharedMenuSpriteSlot);
    // Both the frame table and the sprite asset are needed; if either is missing, nothing is
    // drawn.
    if (frames == 0 || table == 0) {
        return;
    }
    // The phase comes from the global frame counter and not from the task, so several sparkles
    // would twinkle in step.
    drawAssetTableSprite(rdram, load(rdram, task + title_sparkle::x), load(rdram, task + title_sparkle::y), table,
                         titleMenuSparkleEntry(rdram, load(rdram, gameFrameCounter), frames));
}

// ---- Start prompt ----

void updateTitleScreenStartPrompt(uint8_t* rdram, uint32_t /*task*/) {
    // Bit 3 of the frame counter makes the blink: counts 0 to 7 queue nothing, 8 to 15 queue the
    // prompt, and so on in turn.
    if ((load(rdram, gameFrameCounter) & 8) != 0) {
        addRenderCallback(rdram, screenTextRenderQueue, addr::drawTitleScreenStartPrompt, 0);
    }
}

void drawTitleScreenStartPrompt(uint8_t* rdram, uint32_t /*data*/) {
    // The controller count is read at each draw, so the message follows the current count even
    // though the widget was chosen when the menu was set up. A text whose address is unknown is
    // skipped.
    if (load(rdram, connectedControllerCount) != 0) {
        if (const uint32_t text = screenDataAddress(ScreenData::startPromptText); text != 0) {
            drawMenuAsciiTextDefaultScale(rdram, -68, 56, text, 0);
        }
    } else if (const uint32_t text = screenDataAddress(ScreenData::startPromptNoControllerText); text != 0) {
        drawMenuAsciiTextDefaultScale(rdram, -92, 56, text, 0);
    }
}

PHC_PLAIN_FUNCTION(initMainMenuTitleLogo)
PHC_PLAIN_FUNCTION(updateMainMenuTitleLogo)
PHC_PLAIN_FUNCTION(drawMainMenuTitleLogo)
PHC_PLAIN_FUNCTION(initMainMenuTitleOptions)
PHC_PLAIN_FUNCTION(updateMainMenuTitleOptions)
PHC_PLAIN_FUNCTION(drawMainMenuTitleOptions)
PHC_PLAIN_FUNCTION(initMainMenuTitleCursor)
PHC_PLAIN_FUNCTION(updateMainMenuTitleCursor)
PHC_PLAIN_FUNCTION(drawMainMenuTitleCursor)
PHC_PLAIN_FUNCTION(initTitleMenuSparkle)
PHC_PLAIN_FUNCTION(renderTitleMenuSparkle)
PHC_PLAIN_FUNCTION(drawTitleMenuSparkle)
PHC_PLAIN_FUNCTION(updateTitleScreenStartPrompt)
PHC_PLAIN_FUNCTION(drawTitleScreenStartPrompt)

}  // namespace game
