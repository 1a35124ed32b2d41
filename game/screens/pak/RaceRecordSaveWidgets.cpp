// The race record save screen's five widgets: the score panel (money, passes,
// cleared courses), the prompt frame behind the status text, the status
// message, the status choice prompt and the exit message. No widget reads
// input: the status message applies the changes the flow posts, the choice
// prompt turns the player's choice into such a change, and every widget
// queues its draw again each frame until it removes itself.

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuAsciiText.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/MenuSprites.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/TextFormatting.h"
#include "game/race/RaceMemoryMap.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "game/screens/pak/ControllerPakService.h"
#include "game/screens/pak/FunctionIds.h"
#include "game/screens/pak/PakScreens.h"

namespace game {

namespace {

// Used as both the x and y scale of every sprite these widgets draw.
constexpr uint16_t kScale = 32;
constexpr int32_t kFullAlpha = 256;
// A full fade takes seven updates. Rising from 0, six steps give 228 and the seventh gives 266,
// which is clamped to 256; falling from 256, six steps leave 28 and the seventh goes below 1 and
// is clamped to 0.
constexpr int32_t kFadeStep = 38;
constexpr int32_t kSlideStep = 32;
// From here the score panel needs seven slide steps to leave: six bring it to -260, the seventh to
// -292, which is past kSlidOutX.
constexpr int32_t kPanelRestX = -68;
constexpr int32_t kSlidOutX = -279;      // below it a sliding widget is gone
constexpr int32_t kExitSlidOutX = -215;  // the exit message's
// Four steps open the choice completely. The opening test compares for equality with kFullyOpen,
// so that value must stay a multiple of this step.
constexpr int16_t kOpenStep = 8;
constexpr int16_t kFullyOpen = 32;
constexpr int32_t kCursorPulseStep = 9;
constexpr uint16_t kDimOption = 96;
constexpr uint16_t kDimIcon = 112;
constexpr uint32_t kAsciiSlot = 6;

// Gives 0 for a slot that has no asset handle, and the draw helpers take 0 as the sign to draw
// nothing. They ask again for each draw and do not keep the address.
uint32_t slotBase(const uint8_t* rdram, uint32_t slot) {
    const RelocatableHeapHandle handle = getAssetHandle(rdram, slot);
    return handle == kNoRelocatableHeapBlock ? 0 : getRelocatableHeapBlockBase(rdram, handle);
}

uint16_t screenStatus(const uint8_t* rdram) { return load(rdram, pakStatusCell(0)); }
// The flow raises this countdown by one per frame, so the equality is a moment and not a
// threshold. A widget acts on it only if it is in its waiting phase at that moment.
bool exitSlideStarts(const uint8_t* rdram) {
    return load(rdram, raceRecordSaveExitCountdown) == kRaceRecordSaveSlideOutCount;
}

// Sprites of the sheet in slot 33, whose base is fetched before every call.
void plainSprite(uint8_t* rdram, int32_t x, int32_t y, uint16_t image) {
    if (const uint32_t sheet = slotBase(rdram, kRaceRecordSaveSheetSlot); sheet != 0) {
        drawMenuSprite(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), sheet, image, kScale, kScale, 0, 0);
    }
}
void alphaSprite(uint8_t* rdram, int32_t x, int32_t y, uint16_t image, int32_t alpha, uint8_t palette) {
    if (const uint32_t sheet = slotBase(rdram, kRaceRecordSaveSheetSlot); sheet != 0) {
        drawMenuSpriteWithAlpha(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), sheet, image, kScale, kScale,
                                0, static_cast<uint16_t>(alpha), palette);
    }
}
// ASCII texts need the menu's persistent font, glyph scripts the small font:
// without them nothing is drawn (the walkers would read a missing table).
void asciiText(uint8_t* rdram, int32_t x, int32_t y, uint32_t text) {
    if (slotBase(rdram, kAsciiSlot) != 0) {
        drawMenuAsciiText(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), text, 0, kFullAlpha);
    }
}
bool smallFontLoaded(const uint8_t* rdram) { return slotBase(rdram, kPakSmallFontSlot) != 0; }

// Slides x left by one step; true once it is below `gone`.
bool slideOut(uint8_t* rdram, Cell<int16_t> cell, int32_t gone) {
    // The step is done in 32 bits and the new x is stored even when the widget is gone. The
    // comparison is strict, so a widget exactly at the limit stays for one more step.
    const int32_t x = load(rdram, cell) - kSlideStep;
    store(rdram, cell, static_cast<int16_t>(x));
    return x < gone;
}
// Raises an alpha by the fade step; true once it has reached full.
bool fadeIn(uint8_t* rdram, Cell<int16_t> cell) {
    int32_t alpha = load(rdram, cell) + kFadeStep;
    const bool full = alpha > 255;
    // The clamp to exactly 256 matters: the status message tests its alpha for equality with
    // kFullAlpha before it shows its blinking icon.
    if (full) {
        alpha = kFullAlpha;
    }
    store(rdram, cell, static_cast<int16_t>(alpha));
    return full;
}

// The task is handed to the draw function as its argument, so a draw reads its position and alpha
// from the same fields the update has just written.
void queueDraw(uint8_t* rdram, uint32_t draw, uint32_t task) {
    addRenderCallback(rdram, screenOverlayRenderQueue, draw, task);
}

// A palette override the sheet can take; anything else keeps the image's own.
uint8_t paletteOverride(int32_t value) { return value >= 0 && value <= 254 ? static_cast<uint8_t>(value) : 0; }

}  // namespace

// ---- The score panel's icons ----

uint32_t scorePanelPassIconCount(uint8_t passLevel) { return passLevel == 3 ? 3u : passLevel + 1u; }

// Six courses are shown at level 0 and one more for each level up to 3, so level 2 gives eight. A
// level above 3 falls back to six.
uint32_t scorePanelCourseIconCount(uint8_t passLevel) { return passLevel >= 1 && passLevel <= 3 ? 6u + passLevel : 6u; }

// Icons sit 16 pixels apart and the first passLevel of them are bright. At level 2, icons 0 and 1
// get full alpha and icon 2 gets 112, with palettes 9, 8 and 7. From index 10 on, the palette
// number would be negative and paletteOverride turns it into 0.
PanelIcon scorePanelPassIcon(uint8_t passLevel, uint32_t i) {
    const auto index = static_cast<int32_t>(i);
    return {4 + 16 * index, 17, 25, static_cast<uint16_t>(i + 1 <= passLevel ? kFullAlpha : kDimIcon),
            paletteOverride(9 - index)};
}

// A placing of 0 means none is recorded and gives a dim icon with palette 9. Placings 1, 2 and 3
// give palettes 7, 8 and 9, so a third place and an unplaced course share a palette and differ
// only in alpha. Placings from 249 on would pass 254 and get no override.
PanelIcon scorePanelCourseIcon(uint32_t j, uint8_t placing) {
    const auto index = static_cast<int32_t>(j);
    if (placing != 0) {
        return {4 + 14 * index, 39, static_cast<uint16_t>(26 + j), kFullAlpha, paletteOverride(placing + 6)};
    }
    return {4 + 14 * index, 39, static_cast<uint16_t>(26 + j), kDimIcon, 9};
}

// ---- The score panel ----

void initControllerPakRaceRecordSaveScorePanel(uint8_t* rdram, uint32_t task) {
    // The start values come from the field table, then the task's callback is switched to the
    // update function, so this setup is not run again for the task. The other widgets start in the
    // same way.
    storeWidgetFields(rdram, task, score_panel_widget::kFields);
    store(rdram, task + score_panel_widget::phase, 0);
    setCallbackTaskCallback(rdram, task, addr::updateControllerPakRaceRecordSaveScorePanel);
}

// Phase 0 slides in, 1 rests, 2 slides out and 3 removes the task. The panel's arrival starts a
// chain: it creates the prompt frame, which creates the status message once it has faded in. Until
// that message reports itself shown, pakMessagePhase stays absent and the flow makes no pak
// request.
void updateControllerPakRaceRecordSaveScorePanel(uint8_t* rdram, uint32_t task) {
    uint8_t phase = load(rdram, task + score_panel_widget::phase);
    if (phase == 0) {
        int32_t x = load(rdram, task + score_panel_widget::x) - kSlideStep;
        // The x is pinned to the rest position, so the panel stops at the same place whatever x it
        // started from. The phase changes in the same step, so the two tasks below are created
        // only once.
        if (x <= kPanelRestX) {
            x = kPanelRestX;
            phase = 1;
            store(rdram, raceRecordSaveWidget(kRaceRecordSavePromptFrameHandle),
                  createCallbackTask(rdram, addr::initControllerPakRaceRecordSavePromptFrame, 0,
                                     kRaceRecordSaveFramePriority));
            createCallbackTask(rdram, addr::initControllerPakRaceRecordSaveExitMessage, 0, kRaceRecordSaveTextPriority);
        }
        store(rdram, task + score_panel_widget::x, static_cast<int16_t>(x));
    } else if (phase == 1) {
        // The panel leaves from any status but kSaveProbe, while the frame, the status message and
        // the exit message wait for kSaveDone.
        if (screenStatus(rdram) != kSaveProbe && exitSlideStarts(rdram)) {
            phase = 2;
        }
    } else if (phase == 2) {
        if (slideOut(rdram, task + score_panel_widget::x, kSlidOutX)) {
            phase = 3;
        }
    }
    store(rdram, task + score_panel_widget::phase, phase);
    if (phase == 3) {
        // The return keeps a draw from being queued for a task that has just been removed.
        removeCallbackTask(rdram, task);
        return;
    }
    queueDraw(rdram, addr::drawControllerPakRaceRecordSaveScorePanel, task);
}

void drawControllerPakRaceRecordSaveScorePanel(uint8_t* rdram, uint32_t task) {
    const int32_t x = load(rdram, task + score_panel_widget::x);
    const int32_t y = load(rdram, task + score_panel_widget::y);
    plainSprite(rdram, x, y, 10);
    plainSprite(rdram, x + 64, y, 11);
    plainSprite(rdram, x + 128, y, 12);
    // The text helper takes an rdram address, so this one-digit string and its terminator are
    // built in the task's own fields before each draw.
    store(rdram, task + score_panel_widget::digitText[0], '1');
    store(rdram, task + score_panel_widget::digitText[1], 0);
    asciiText(rdram, x + 50, y + 2, task + score_panel_widget::digitText);
    // The buffer holds any 32-bit amount the format gives (the record's word
    // is not bounded by the payouts' cap once a pak has been read).
    const uint32_t money = load_as<uint32_t>(rdram, racePlayerRecord(0) + race_player::money);
    formatGameTextInto(rdram, task + score_panel_widget::moneyText, score_panel_widget::kMoneyTextSize,
                       raceRecordSaveMoneyFormat, {&money, 1});
    asciiText(rdram, x + 68, y + 27, task + score_panel_widget::moneyText);
    // The money above comes from the race player record, but the pass level and the placings are
    // read from port 0's save image, so the icons follow whatever that image holds at the time.
    const uint32_t image = controllerPakSaveImage(0);
    const uint8_t level = load(rdram, image + controller_pak_save::passLevel);
    // The count goes one past the level until level 3, so the next pass to earn is shown dim:
    // level 1 draws two icons, one bright and one dim. At level 3 all three are bright.
    for (uint32_t i = 0; i < scorePanelPassIconCount(level); ++i) {
        const PanelIcon icon = scorePanelPassIcon(level, i);
        alphaSprite(rdram, x + icon.dx, y + icon.dy, icon.image, icon.alpha, icon.palette);
    }
    for (uint32_t j = 0; j < scorePanelCourseIconCount(level); ++j) {
        // The table turns the icon's position in the row into an index of the placings, so the
        // icon order can differ from the order in the save image.
        const int32_t offset = load(rdram, raceRecordSaveCourseIconTable.at(j));
        const uint8_t placing =
            load(rdram, image + controller_pak_save::bestPlacings.at(static_cast<uint32_t>(offset)));
        const PanelIcon icon = scorePanelCourseIcon(j, placing);
        alphaSprite(rdram, x + icon.dx, y + icon.dy, icon.image, icon.alpha, icon.palette);
    }
}

// ---- The prompt frame ----

void initControllerPakRaceRecordSavePromptFrame(uint8_t* rdram, uint32_t task) {
    storeWidgetFields(rdram, task, prompt_frame_widget::kFields);
    store(rdram, task + prompt_frame_widget::phase, 0);
    setCallbackTaskCallback(rdram, task, addr::updateControllerPakRaceRecordSavePromptFrame);
}

// Phase 0 fades in, 1 lasts a single update, 2 waits for the exit, 3 slides out and 4 removes the
// task.
void updateControllerPakRaceRecordSavePromptFrame(uint8_t* rdram, uint32_t task) {
    uint8_t phase = load(rdram, task + prompt_frame_widget::phase);
    if (phase == 0) {
        // The status message is created only when the frame is at full alpha, so no status text
        // appears on a half-faded frame.
        if (fadeIn(rdram, task + prompt_frame_widget::alpha)) {
            phase = 1;
            store(rdram, raceRecordSaveWidget(kRaceRecordSaveStatusMessageHandle),
                  createCallbackTask(rdram, addr::initControllerPakRaceRecordSaveStatusMessage, 0,
                                     kRaceRecordSaveTextPriority));
        }
    } else if (phase == 1) {
        phase = 2;
    } else if (phase == 2) {
        if (screenStatus(rdram) == kSaveDone && exitSlideStarts(rdram)) {
            phase = 3;
        }
    } else if (phase == 3) {
        if (slideOut(rdram, task + prompt_frame_widget::x, kSlidOutX)) {
            phase = 4;
        }
    }
    store(rdram, task + prompt_frame_widget::phase, phase);
    if (phase == 4) {
        removeCallbackTask(rdram, task);
        return;
    }
    queueDraw(rdram, addr::drawControllerPakRaceRecordSavePromptFrame, task);
}

void drawControllerPakRaceRecordSavePromptFrame(uint8_t* rdram, uint32_t task) {
    // During the offer only the choice images are shown. The task keeps updating, so the frame is
    // back as soon as the status changes.
    if (screenStatus(rdram) == kSaveOffer) {
        return;
    }
    const int32_t x = load(rdram, task + prompt_frame_widget::x);
    const int32_t y = load(rdram, task + prompt_frame_widget::y);
    const int32_t alpha = load(rdram, task + prompt_frame_widget::alpha);
    alphaSprite(rdram, x - 2, y + 12, 8, alpha, 0);
    alphaSprite(rdram, x + 62, y + 12, 9, alpha, 0);
}

// ---- The status message ----

void initControllerPakRaceRecordSaveStatusMessage(uint8_t* rdram, uint32_t task) {
    storeWidgetFields(rdram, task, status_message_widget::kFields);
    // This is the value the flow's setup put in pakMessagePhase, so the first update sees no
    // difference and copies nothing from the shared cells.
    store(rdram, task + status_message_widget::phase, kPakMessageAbsent);
    store(rdram, task + status_message_widget::blink, 0);
    // The flow's setup left this cell at 0. It must be full from here on, because the choice
    // prompt posts a new status without storing an alpha, and the fade-out starts from the value
    // found here.
    store(rdram, pakMessageAlpha, kFullAlpha);
    setCallbackTaskCallback(rdram, task, addr::updateControllerPakRaceRecordSaveStatusMessage);
}

// The shared phase works in both directions. The flow or the choice prompt writes it to request a
// change, and this update writes its own phase back at the end, which tells the flow when it may
// go on.
void updateControllerPakRaceRecordSaveStatusMessage(uint8_t* rdram, uint32_t task) {
    uint8_t phase = load(rdram, task + status_message_widget::phase);
    // A difference between the own and the shared phase is the only sign of a post. A restart
    // stores the shown phase, which matches a shown message, so nothing is copied then.
    if (phase != load(rdram, pakMessagePhase)) {
        phase = load(rdram, pakMessagePhase);
        store(rdram, task + status_message_widget::alpha, load(rdram, pakMessageAlpha));
        store(rdram, task + status_message_widget::messageId, load(rdram, pakMessageId));
    }
    // The first update goes straight to shown. Publishing that phase below is what lets the flow
    // begin its first probe.
    if (phase == kPakMessageAbsent) {
        phase = kPakMessageShown;
    } else if (phase == kPakMessageShown) {
        if (screenStatus(rdram) == kSaveDone && exitSlideStarts(rdram)) {
            phase = kPakMessageSlidingOut;
        }
    } else if (phase == kPakMessageFadingIn) {
        if (fadeIn(rdram, task + status_message_widget::alpha)) {
            phase = kPakMessageShown;
        }
    } else if (phase == kPakMessageFadingOut) {
        int32_t alpha = load(rdram, task + status_message_widget::alpha) - kFadeStep;
        // The status is changed only at alpha 0, so the text is swapped while it cannot be seen.
        // The new text then fades in from 0, and the flow acts on the new status only after the
        // shown phase is reached.
        if (alpha < 1) {
            alpha = 0;
            phase = kPakMessageFadingIn;
            store(rdram, pakChoiceState, kPakChoiceIdle);
            store(rdram, pakStatusCell(0), load(rdram, task + status_message_widget::messageId));
        }
        store(rdram, task + status_message_widget::alpha, static_cast<int16_t>(alpha));
    } else if (phase == kPakMessageSlidingOut) {
        if (slideOut(rdram, task + status_message_widget::x, kSlidOutX)) {
            phase = kPakMessageGone;
        }
    }
    store(rdram, task + status_message_widget::phase, phase);
    // The counter runs from 0 to 15 and wraps, which gives the icon eight updates with each of its
    // two images.
    store(rdram, task + status_message_widget::blink,
          static_cast<uint8_t>((load(rdram, task + status_message_widget::blink) + 1) & 15));
    // Without this the next update would take its own phase change for a post and reload the alpha
    // and the message id.
    store(rdram, pakMessagePhase, phase);
    if (phase == kPakMessageGone) {
        removeCallbackTask(rdram, task);
        return;
    }
    queueDraw(rdram, addr::drawControllerPakRaceRecordSaveStatusMessage, task);
}

void drawControllerPakRaceRecordSaveStatusMessage(uint8_t* rdram, uint32_t task) {
    const uint16_t status = screenStatus(rdram);
    if (status == kSaveOffer) {
        return;
    }
    const int32_t x = load(rdram, task + status_message_widget::x);
    const int32_t y = load(rdram, task + status_message_widget::y);
    const int32_t alpha = load(rdram, task + status_message_widget::alpha);
    if (smallFontLoaded(rdram)) {
        drawMenuGlyphScript(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), pakStatusText(status), 1,
                            static_cast<uint16_t>(alpha), 0);
    }
    // The icon waits for text at full alpha and an idle choice, so it is hidden during both fades
    // and while options are open.
    if ((status == kSaveRetry || status >= kSaveIdDamaged) && loadPakChoiceState(rdram) == kPakChoiceIdle &&
        alpha == kFullAlpha) {
        plainSprite(rdram, x + 112, y + 16, load(rdram, task + status_message_widget::blink) < 8 ? 5 : 6);
    }
}

// ---- The status choice prompt ----

void initControllerPakRaceRecordSaveStatusChoicePrompt(uint8_t* rdram, uint32_t task) {
    // There is no phase to set: pakChoiceState serves as this widget's phase. The task is created
    // once by the flow's setup and does not remove itself; between choices it stays idle and its
    // draw returns early.
    storeWidgetFields(rdram, task, status_choice_widget::kFields);
    setCallbackTaskCallback(rdram, task, addr::updateControllerPakRaceRecordSaveStatusChoicePrompt);
}

void updateControllerPakRaceRecordSaveStatusChoicePrompt(uint8_t* rdram, uint32_t task) {
    // The flow stores the outcome when the player takes an option. The copy is refreshed on each
    // update, so the draw has it by the time the closing ends.
    store(rdram, task + status_choice_widget::outcome, load(rdram, pakChoiceOutcome));
    const uint16_t c = loadPakChoiceState(rdram);
    const auto add = [&](Field<int16_t> field, int32_t delta) {
        store(rdram, task + field, static_cast<int16_t>(load(rdram, task + field) + delta));
    };
    if (c == kPakChoiceOpeningTop || c == kPakChoiceOpeningBottom) {
        add(status_choice_widget::openness, kOpenStep);
        if (load(rdram, task + status_choice_widget::openness) == kFullyOpen) {
            // Adding 2 goes from an opening state to the open state with the same option under the
            // cursor. The flow adds 2 in the same way to go from open to closing.
            store(rdram, pakChoiceState, static_cast<uint16_t>(c + 2));
            store(rdram, task + status_choice_widget::pulse, 0);
            store(rdram, task + status_choice_widget::cursorAlpha, kFullAlpha);
        }
        // Openness has already been raised here, so the top option moves at 8 and 16 only, 16
        // pixels in all, while the bottom one moves on all four steps, 32 pixels. The options
        // therefore end 16 pixels further apart than they began.
        if (load(rdram, task + status_choice_widget::openness) < 24) {
            add(status_choice_widget::topY, kOpenStep);
        }
        add(status_choice_widget::bottomY, kOpenStep);
    } else if (c >= kPakChoiceClosingTop) {
        add(status_choice_widget::openness, -kOpenStep);
        // This undoes the opening exactly. Openness falls through 24, 16, 8 and 0, and the top
        // option moves back at 8 and 0, so both options return to their start positions for the
        // next choice.
        if (load(rdram, task + status_choice_widget::openness) < 16) {
            add(status_choice_widget::topY, -kOpenStep);
        }
        add(status_choice_widget::bottomY, -kOpenStep);
    } else if (c == kPakChoiceOnTop || c == kPakChoiceOnBottom) {
        int32_t alpha = load(rdram, task + status_choice_widget::cursorAlpha);
        uint32_t counter = load(rdram, task + status_choice_widget::pulse);
        // The pulse works on 32-bit locals, which are then written back to the narrower fields.
        stepPakHighlightPulse(alpha, counter, kCursorPulseStep);
        store(rdram, task + status_choice_widget::cursorAlpha, static_cast<int16_t>(alpha));
        store(rdram, task + status_choice_widget::pulse, static_cast<uint16_t>(counter));
    }
    queueDraw(rdram, addr::drawControllerPakRaceRecordSaveStatusChoicePrompt, task);
}

void drawControllerPakRaceRecordSaveStatusChoicePrompt(uint8_t* rdram, uint32_t task) {
    const uint16_t c = loadPakChoiceState(rdram);
    if (c == kPakChoiceIdle) {
        return;
    }
    const uint16_t status = screenStatus(rdram);
    const int32_t x = load(rdram, task + status_choice_widget::x);
    const int32_t topY = load(rdram, task + status_choice_widget::topY);
    // The top states are odd and the bottom ones even, so this one bit picks the bright option
    // while opening, open and closing alike.
    const bool topBright = (c & 1) != 0;
    // The table has one entry per status, so the status must not change before the choice has
    // closed. The hand-over below keeps to this by posting the outcome only then.
    const uint32_t images = pakChoiceImageTable + pak_choice_images::size * status;
    alphaSprite(rdram, x, load(rdram, task + status_choice_widget::bottomY),
                load(rdram, images + pak_choice_images::bottom), topBright ? kDimOption : kFullAlpha, 0);
    alphaSprite(rdram, x, topY, load(rdram, images + pak_choice_images::top), topBright ? kFullAlpha : kDimOption, 0);
    if (c == kPakChoiceOnTop || c == kPakChoiceOnBottom) {
        // State 3 puts the cursor on the top option's y, state 4 puts it 16 pixels lower.
        alphaSprite(rdram, x, topY + 16 * c - 48, 18, load(rdram, task + status_choice_widget::cursorAlpha), 7);
    }
    // The hand-over: once closed, the chosen status goes to the status
    // message; 0 restarts the machine at once, without the text fade.
    if (c >= kPakChoiceClosingTop && load(rdram, task + status_choice_widget::openness) == 0) {
        const uint16_t outcome = load(rdram, task + status_choice_widget::outcome);
        store(rdram, pakChoiceState, kPakChoiceIdle);
        if (outcome == kSaveProbe) {
            store(rdram, pakMessageAlpha, kFullAlpha);
            // The status message is already in the shown phase, so it sees no post, and the flow
            // can probe again on its next frame.
            store(rdram, pakMessagePhase, kPakMessageShown);
            store(rdram, pakStatusCell(0), kSaveProbe);
        } else {
            // The status cell is left alone here. The status message stores the outcome there when
            // its old text has faded out, and the flow waits until the new text is shown.
            store(rdram, pakMessageId, outcome);
            store(rdram, pakMessagePhase, kPakMessageFadingOut);
        }
    }
}

// ---- The exit message ----

void initControllerPakRaceRecordSaveExitMessage(uint8_t* rdram, uint32_t task) {
    storeWidgetFields(rdram, task, exit_message_widget::kFields);
    store(rdram, task + exit_message_widget::phase, 0);
    setCallbackTaskCallback(rdram, task, addr::updateControllerPakRaceRecordSaveExitMessage);
}

// Phase 0 fades in, 1 waits for the exit and 2 slides out. The end phase is 4, and 3 is not used.
// The message is created together with the prompt frame but does not wait for it.
void updateControllerPakRaceRecordSaveExitMessage(uint8_t* rdram, uint32_t task) {
    uint8_t phase = load(rdram, task + exit_message_widget::phase);
    if (phase == 0) {
        if (fadeIn(rdram, task + exit_message_widget::alpha)) {
            phase = 1;
        }
    } else if (phase == 1) {
        if (screenStatus(rdram) == kSaveDone && exitSlideStarts(rdram)) {
            phase = 2;
        }
    } else if (phase == 2) {
        if (slideOut(rdram, task + exit_message_widget::x, kExitSlidOutX)) {
            phase = 4;
        }
    }
    store(rdram, task + exit_message_widget::phase, phase);
    if (phase == 4) {
        removeCallbackTask(rdram, task);
        return;
    }
    queueDraw(rdram, addr::drawControllerPakRaceRecordSaveExitMessage, task);
}

// Unlike the frame and the status text, this message does not look at the status, so it stays
// visible during the offer as well.
void drawControllerPakRaceRecordSaveExitMessage(uint8_t* rdram, uint32_t task) {
    if (smallFontLoaded(rdram)) {
        drawMenuGlyphScriptDefaultFont(rdram, load(rdram, task + exit_message_widget::x),
                                       load(rdram, task + exit_message_widget::y), raceRecordSaveExitScript, 1,
                                       static_cast<uint16_t>(load(rdram, task + exit_message_widget::alpha)));
    }
}

// The list names the init, update and draw function of each of the five widgets, the same names
// that the addr constants carry when a task or a render callback is set up.
PHC_PLAIN_FUNCTION(initControllerPakRaceRecordSaveScorePanel)
PHC_PLAIN_FUNCTION(updateControllerPakRaceRecordSaveScorePanel)
PHC_PLAIN_FUNCTION(drawControllerPakRaceRecordSaveScorePanel)
PHC_PLAIN_FUNCTION(initControllerPakRaceRecordSavePromptFrame)
PHC_PLAIN_FUNCTION(updateControllerPakRaceRecordSavePromptFrame)
PHC_PLAIN_FUNCTION(drawControllerPakRaceRecordSavePromptFrame)
PHC_PLAIN_FUNCTION(initControllerPakRaceRecordSaveStatusMessage)
PHC_PLAIN_FUNCTION(updateControllerPakRaceRecordSaveStatusMessage)
PHC_PLAIN_FUNCTION(drawControllerPakRaceRecordSaveStatusMessage)
PHC_PLAIN_FUNCTION(initControllerPakRaceRecordSaveStatusChoicePrompt)
PHC_PLAIN_FUNCTION(updateControllerPakRaceRecordSaveStatusChoicePrompt)
PHC_PLAIN_FUNCTION(drawControllerPakRaceRecordSaveStatusChoicePrompt)
PHC_PLAIN_FUNCTION(initControllerPakRaceRecordSaveExitMessage)
PHC_PLAIN_FUNCTION(updateControllerPakRaceRecordSaveExitMessage)
PHC_PLAIN_FUNCTION(drawControllerPakRaceRecordSaveExitMessage)

}  // namespace game
