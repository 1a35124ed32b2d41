// The page text actor: the 25 credits pages, each waited for, faded in, held
// and faded out (234 frames a page), the choreography's start signal (phase
// 0 -> 1 at the end of a fade-out) and, after the last page, the closing text
// that fades in while the phase is 0x43.

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/MenuSprites.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/credits/EndingCredits.h"
#include "game/screens/credits/EndingCreditsMemoryMap.h"
#include "game/screens/credits/FunctionIds.h"

namespace game {

namespace {

// Plays the pages as a small state machine held in the task's own cells, then replaces its
// callback with the closing text's. An update changes brightness, mode and page, then queues a
// draw that is handed only the task and reads those cells itself. The draw copies a line at a time
// from the game data into the task's line buffer and passes that to the glyph drawing. The closing
// text reuses the brightness cell, which the last fade-out leaves at 0, and waits for the phase
// that also starts the flow's count to the end.
constexpr int16_t kFullBrightness = 256;
// Fading in takes 26 frames: 25 steps reach 250 and the next gives 260, stored as 256. Fading out
// takes 26 as well: 25 steps leave 6 and the next gives -4, stored as 0. With 32 frames of waiting
// and 150 of holding, a page lasts 32 + 26 + 150 + 26 = 234 frames.
constexpr int16_t kPageFadeStep = 10;
constexpr int16_t kTheEndFadeStep = 16;
constexpr uint16_t kWaitFrames = 32;
constexpr uint16_t kHoldFrames = 150;
constexpr uint16_t kTheEndLeftFrame = 53;
constexpr uint16_t kTheEndRightFrame = 54;
constexpr int16_t kTheEndHalfWidth = 64;

void queue(uint8_t* rdram, uint32_t task, uint32_t draw) {
    addRenderCallback(rdram, endingSpriteRenderQueue, draw, task);
}

}  // namespace

// Reads on past the 41st code so that the returned position is the start of the next line even
// when this one is cut. A line of 43 codes and its end code gives 41 codes and a next position 88
// bytes after `from`. With `from` at `entryEnd` nothing is read and the buffer holds just the end
// code.
EndingPageLine copyEndingCreditsPageLine(uint8_t* rdram, uint32_t from, uint32_t entryEnd, uint32_t buffer) {
    uint32_t codes = 0;
    uint32_t at = from;
    // Tests for a whole halfword, so a line without an end code stops at the entry's end and does
    // not run into the next page.
    while (at + 2 <= entryEnd) {
        const uint16_t code = load_u16(rdram, at);
        at += 2;
        if (code == glyph_script::kEnd) {
            break;
        }
        // A line longer than the buffer keeps its first codes; the rest of it
        // is passed over up to its end code.
        if (codes < kEndingPageLineCodes) {
            store_u16(rdram, buffer + 2 * codes, code);
            ++codes;
        }
    }
    // At most 41 codes precede this one, so it lands at index 41 at the latest, the last of the
    // buffer's 42 places.
    store_u16(rdram, buffer + 2 * codes, glyph_script::kEnd);
    return {codes, at};
}

// Starts in the wait mode with brightness 0, so the first page gets the same lead-in as the later
// ones.
void initEndingCreditsPageTextActor(uint8_t* rdram, uint32_t task) {
    store(rdram, task + ending_page_text::theEndX, -64);
    store(rdram, task + ending_page_text::theEndY, 16);
    store(rdram, task + ending_page_text::pageIndex, 0);
    store(rdram, task + ending_page_text::textBrightness, 0);
    store(rdram, task + ending_page_text::pageMode, ending_page_text::kWait);
    setCallbackTaskCallback(rdram, task, addr::updateEndingCreditsPageText);
}

// The mode is read once at the top, so one mode is handled per call and a change takes effect in
// the next frame. The counter is worked out up front but stored only by the wait and hold modes.
void updateEndingCreditsPageText(uint8_t* rdram, uint32_t task) {
    const uint8_t mode = load(rdram, task + ending_page_text::pageMode);
    const auto counter = static_cast<uint16_t>(load(rdram, task + ending_page_text::stepCounter) + 1);
    const int16_t brightness = load(rdram, task + ending_page_text::textBrightness);
    if (mode == ending_page_text::kWait) {
        store(rdram, task + ending_page_text::stepCounter, counter);
        if (counter == kWaitFrames) {
            store(rdram, task + ending_page_text::stepCounter, 0);
            store(rdram, task + ending_page_text::pageMode, ending_page_text::kFadeIn);
        }
    } else if (mode == ending_page_text::kFadeIn) {
        auto next = static_cast<int16_t>(brightness + kPageFadeStep);
        // Testing against 255 and storing 256 makes the fade end exactly on full brightness, which
        // is not a multiple of the step.
        if (next > 255) {
            next = kFullBrightness;
            store(rdram, task + ending_page_text::stepCounter, 0);
            store(rdram, task + ending_page_text::pageMode, ending_page_text::kHold);
        }
        store(rdram, task + ending_page_text::textBrightness, next);
    } else if (mode == ending_page_text::kHold) {
        store(rdram, task + ending_page_text::stepCounter, counter);
        if (counter == kHoldFrames) {
            store(rdram, task + ending_page_text::stepCounter, 0);
            store(rdram, task + ending_page_text::pageMode, ending_page_text::kFadeOut);
        }
    } else if (mode == ending_page_text::kFadeOut) {
        const auto next = static_cast<int16_t>(brightness - kPageFadeStep);
        store(rdram, task + ending_page_text::textBrightness, next);
        if (next <= 0) {
            // Replaces a negative result such as -4, which the draw's cast to an unsigned halfword
            // would turn into 65532.
            store(rdram, task + ending_page_text::textBrightness, 0);
            auto page = static_cast<uint16_t>(load(rdram, task + ending_page_text::pageIndex) + 1);
            store(rdram, task + ending_page_text::pageMode, ending_page_text::kWait);
            // After page 24 the index goes back to 0, because the page draw is still queued below
            // in this frame and 25 would lie past both tables.
            if (page == kEndingCreditsPageCount) {
                page = 0;
                setCallbackTaskCallback(rdram, task, addr::updateEndingCreditsTheEndTextFadeIn);
            }
            store(rdram, task + ending_page_text::pageIndex, page);
            // Only a phase of 0 is moved on, so the first page to finish sends the signal and
            // later pages leave the cast's values alone.
            if (load(rdram, endingCreditsPhase) == 0) {
                store(rdram, endingCreditsPhase, kEndingPhaseStart);
            }
        }
    }
    queue(rdram, task, addr::drawEndingCreditsPageText);
}

// Needs both the last page gone, which installs this callback, and the phase at 0x43; until then
// nothing is queued. From 0, sixteen steps of 16 reach 256, and the text is then queued at that
// level each frame.
void updateEndingCreditsTheEndTextFadeIn(uint8_t* rdram, uint32_t task) {
    if (load(rdram, endingCreditsPhase) != kEndingPhaseLogoClosed) {
        return;
    }
    const int16_t brightness = load(rdram, task + ending_page_text::textBrightness);
    if (brightness != kFullBrightness) {
        auto next = static_cast<int16_t>(brightness + kTheEndFadeStep);
        if (next > 255) {
            next = kFullBrightness;
        }
        store(rdram, task + ending_page_text::textBrightness, next);
    }
    queue(rdram, task, addr::drawEndingCreditsTheEndText);
}

// The line count and every line come from game data: at most five lines are
// drawn (the layout's room), each of at most 41 codes, and no read leaves the
// page's 180-byte entry. Each line starts in palette 0, which the game leaves
// to an unwritten local.
void drawEndingCreditsPageText(uint8_t* rdram, uint32_t task) {
    const uint32_t page = load(rdram, task + ending_page_text::pageIndex);
    const uint32_t layout = endingCreditsPageLayouts + kEndingPageLayoutSize * page;
    const int16_t lines = load(rdram, layout + ending_page_layout::lineCount);
    // Page 24's entry ends at 0x800B92D4, where the layout table begins, so reading past it would
    // take coordinates for glyph codes.
    const uint32_t entry = endingCreditsPageText + kEndingPageTextSize * page;
    const uint32_t entryEnd = entry + kEndingPageTextSize;
    const uint16_t brightness = static_cast<uint16_t>(load(rdram, task + ending_page_text::textBrightness));
    uint32_t at = entry;
    // The count is compared as a signed number, so zero or a negative count draws nothing.
    for (int32_t i = 0; i < lines && i < static_cast<int32_t>(kEndingPageMaxLines); ++i) {
        if (at >= entryEnd) {
            break;
        }
        // Every line goes through the same buffer, so a line has to be drawn before the next pass
        // overwrites it.
        at = copyEndingCreditsPageLine(rdram, at, entryEnd, task + ending_page_text::lineBuffer).next;
        const uint32_t line = layout + ending_page_layout::lines + screen_point::size * static_cast<uint32_t>(i);
        const int16_t x = load(rdram, line + screen_point::x);
        const int16_t y = load(rdram, line + screen_point::y);
        drawMenuGlyphScript(rdram, x, y, task + ending_page_text::lineBuffer, 0, brightness, 0);
    }
}

// The closing text is two sprites from one sheet, the right one 64 further along: with x at -64
// they are placed at -64 and 0. The sheet's address is looked up from its handle for each sprite
// and not kept in the task.
void drawEndingCreditsTheEndText(uint8_t* rdram, uint32_t task) {
    const int16_t x = load(rdram, task + ending_page_text::theEndX);
    const int16_t y = load(rdram, task + ending_page_text::theEndY);
    const uint16_t alpha = static_cast<uint16_t>(load(rdram, task + ending_page_text::textBrightness));
    drawMenuSpriteWithAlpha(rdram, x, y,
                            getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, kEndingSpriteSheetSlot)),
                            kTheEndLeftFrame, 32, 32, 0, alpha, 0);
    drawMenuSpriteWithAlpha(rdram, static_cast<int16_t>(x + kTheEndHalfWidth), y,
                            getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, kEndingSpriteSheetSlot)),
                            kTheEndRightFrame, 32, 32, 0, alpha, 0);
}

// These five are the functions installed or queued by their addr values; copyEndingCreditsPageLine
// is called directly and has no such entry.
PHC_PLAIN_FUNCTION(initEndingCreditsPageTextActor)
PHC_PLAIN_FUNCTION(updateEndingCreditsPageText)
PHC_PLAIN_FUNCTION(updateEndingCreditsTheEndTextFadeIn)
PHC_PLAIN_FUNCTION(drawEndingCreditsPageText)
PHC_PLAIN_FUNCTION(drawEndingCreditsTheEndText)

}  // namespace game
