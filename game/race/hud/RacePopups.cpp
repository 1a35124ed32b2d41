// The in-race score pop-ups (the points a racer scores, in its viewport), the
// trick attack's trick score and crash score pop-ups (viewport 0) and the
// board-reverse prompt (a blinking text once a racer has ridden reversed for
// 30 frames). The three pop-ups share one slide; each spawn is a task of its
// own, so pop-ups that overlap in time are all drawn.

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuAsciiText.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/hud/FunctionIds.h"
#include "game/race/hud/RaceHud.h"
#include "game/race/hud/RaceHudDrawing.h"
#include "game/race/hud/RaceHudMemoryMap.h"
#include "game/race/hud/RaceHudWidgets.h"

namespace game {

namespace {

namespace data = race_hud_data;
namespace popup = popup_task;

constexpr uint16_t kPopupHoldFrames = 45;
constexpr int32_t kDigitPalette = 14;
constexpr uint32_t kPopupLeftImage = 139;
constexpr uint32_t kBonusLeftImage = 141;
constexpr uint32_t kPopupRightImage = 142;
constexpr uint32_t kScoreEndImage = 55;
constexpr uint32_t kCrashImage = 143;
// The bonus row shows this fixed number; the value passed to the spawn decides whether the row
// appears, not what it says.
constexpr int32_t kTrickBonusPoints = 300;
constexpr uint32_t kReversedRiding = 0x400;
// Two flag bits in one mask; either of them is enough to restart the count.
constexpr uint32_t kReverseCountResets = 0x1040;
constexpr uint32_t kReverseFramesShown = 30;

// The three pop-ups differ in their phase and draw addresses alone. They come in from the right
// moving left and leave to the right again, and the hold is 45 frames for each.
SlidingWidget popupWidget(uint32_t hold, uint32_t slideOut, uint32_t draw) {
    return {popup::xOffset, popup::slideStep, popup::holdCounter, -1, +1, kPopupHoldFrames, hold, slideOut, draw};
}
const SlidingWidget kScorePopup =
    popupWidget(addr::updateRaceUiScorePopupHold, addr::updateRaceUiScorePopupSlideOut, addr::drawRaceUiScorePopup);
const SlidingWidget kTrickScorePopup = popupWidget(
    addr::updateRaceUiTrickScorePopupHold, addr::updateRaceUiTrickScorePopupSlideOut, addr::drawRaceUiTrickScorePopup);
const SlidingWidget kCrashScorePopup = popupWidget(
    addr::updateRaceUiCrashScorePopupHold, addr::updateRaceUiCrashScorePopupSlideOut, addr::drawRaceUiCrashScorePopup);

// The first frame of every pop-up: at the start of its slide, at height y.
void startPopup(uint8_t* rdram, uint32_t task, int32_t y, uint32_t slideIn) {
    // Offset and step belong together: the 14 slide-in steps add up to exactly 420, so a change to
    // one value would leave the pop-up resting away from its place. No draw is queued here; the
    // first comes from the slide-in phase.
    store(rdram, task + popup::xOffset, static_cast<uint32_t>(kSlideStart));
    store(rdram, task + popup::slideStep, static_cast<uint32_t>(kSlideFirstStep));
    store(rdram, task + popup::y, static_cast<uint32_t>(y));
    setCallbackTaskCallback(rdram, task, slideIn);
}

// Goes through an unsigned value and keeps the low 16 bits, so a large offset wraps instead of
// being clamped.
int16_t low16(int32_t value) { return static_cast<int16_t>(static_cast<uint32_t>(value)); }
int32_t popupX(const uint8_t* rdram, uint32_t task) { return load(rdram, task + popup::xOffset); }
// y is stored as a 32-bit value by startPopup. Guest memory is big-endian, so its low half lies 2
// bytes in.
int32_t popupY(const uint8_t* rdram, uint32_t task) { return load_s16(rdram, task + popup::y + 2); }
int32_t viewportBeingDrawn(const uint8_t* rdram) { return load(rdram, renderViewportIndex); }
bool onePlayer(const uint8_t* rdram) { return load(rdram, raceSession + race_session::playerCount) == 1; }

// The first `count` characters of a formatted number at x, x + 8, .. in the
// digit palette, spaces skipped but keeping their cells; positions as signed
// 16-bit values.
void drawPopupDigits(uint8_t* rdram, const HudText& text, size_t count, int32_t x, int32_t y) {
    // Counts cells, not the length of the text: anything formatted beyond `count` is not drawn.
    // The callers place their end image by this same count.
    for (size_t i = 0; i < count; ++i) {
        const uint8_t c = text.at(i);
        if (c != ' ') {
            drawHudImage(rdram, low16(x + 8 * static_cast<int32_t>(i)), low16(y), hudCharacterImage(c), kDigitPalette);
        }
    }
}

}  // namespace

void spawnRaceUiScorePopup(uint8_t* rdram, int32_t points, int16_t racerIndex) {
    // The task starts in the init function, which reads the points and the index from the task.
    // Both are stored right after the creation, before that first run.
    const uint32_t task = createCallbackTask(rdram, addr::initRaceUiScorePopup, 0, 100);
    // No task could be had, so this pop-up is dropped and nothing is written through address 0.
    if (task == 0) {
        return;
    }
    store(rdram, task + popup::points, static_cast<uint32_t>(points));
    store(rdram, task + popup::indexOrFlag, static_cast<uint8_t>(racerIndex));
}

void spawnRaceUiTrickScorePopup(uint8_t* rdram, int32_t points, int16_t bonus) {
    const uint32_t task = createCallbackTask(rdram, addr::initRaceUiTrickScorePopup, 0, 100);
    if (task == 0) {
        return;
    }
    store(rdram, task + popup::points, static_cast<uint32_t>(points));
    // One byte of the bonus is kept, so a flag must be nonzero in its low 8 bits. The cell is the
    // one that holds the racer index in the score pop-up.
    store(rdram, task + popup::indexOrFlag, static_cast<uint8_t>(bonus));
}

// The score pop-up of a racer whose viewport is not in use ends at once.
void initRaceUiScorePopup(uint8_t* rdram, uint32_t task) {
    // The byte is read back as signed and widened with its sign before it indexes the viewports,
    // so the index must be that of an existing viewport.
    const int8_t racer = load(rdram, task + popup::indexOrFlag);
    if (load_u8(rdram, viewports + kViewportSize * static_cast<uint32_t>(int32_t{racer})) == 0) {
        removeCallbackTask(rdram, task);
        return;
    }
    // One player has the pop-up at -36, further from the centre than the -22 used when the screen
    // is shared.
    startPopup(rdram, task, onePlayer(rdram) ? -36 : -22, addr::updateRaceUiScorePopupSlideIn);
}
void updateRaceUiScorePopupSlideIn(uint8_t* rdram, uint32_t task) { slideWidgetIn(rdram, task, kScorePopup); }
void updateRaceUiScorePopupHold(uint8_t* rdram, uint32_t task) { holdWidget(rdram, task, kScorePopup); }
void updateRaceUiScorePopupSlideOut(uint8_t* rdram, uint32_t task) { slideWidgetOut(rdram, task, kScorePopup); }

void drawRaceUiScorePopup(uint8_t* rdram, uint32_t task) {
    // The task is queued for viewport sprites and its draw can run for any viewport; this test
    // lets it through for the racer's own.
    if (viewportBeingDrawn(rdram) != load(rdram, task + popup::indexOrFlag)) {
        return;
    }
    // At rest x is 0: the left image is at -52, the four digit cells are at 4, 12, 20 and 28, and
    // the end image follows at 36. The y is 8 pixels above the stored one.
    const int32_t x = popupX(rdram, task);
    const int32_t y = popupY(rdram, task) - 8;
    drawHudImage(rdram, low16(x - 52), low16(y), kPopupLeftImage);
    drawPopupDigits(rdram, formatHudText(rdram, data::scorePopupPointsFormat, {load(rdram, task + popup::points)}), 4,
                    x + 4, y);
    drawHudImage(rdram, low16(x + 36), low16(y), kScoreEndImage, kDigitPalette);
}

void initRaceUiTrickScorePopup(uint8_t* rdram, uint32_t task) {
    startPopup(rdram, task, -44, addr::updateRaceUiTrickScorePopupSlideIn);
}
void updateRaceUiTrickScorePopupSlideIn(uint8_t* rdram, uint32_t task) { slideWidgetIn(rdram, task, kTrickScorePopup); }
void updateRaceUiTrickScorePopupHold(uint8_t* rdram, uint32_t task) { holdWidget(rdram, task, kTrickScorePopup); }
void updateRaceUiTrickScorePopupSlideOut(uint8_t* rdram, uint32_t task) {
    slideWidgetOut(rdram, task, kTrickScorePopup);
}

void drawRaceUiTrickScorePopup(uint8_t* rdram, uint32_t task) {
    // The trick score belongs to viewport 0, so no index is stored in the task and the cell is
    // free for the bonus flag.
    if (viewportBeingDrawn(rdram) != 0) {
        return;
    }
    const int32_t x = popupX(rdram, task);
    const int32_t y = popupY(rdram, task);
    drawHudImage(rdram, low16(x - 60), low16(y), kPopupLeftImage);
    drawHudImage(rdram, low16(x + 20), low16(y), kPopupRightImage);
    // Two cells at x + 4 and x + 12 reach up to the right image at x + 20. A format with more
    // characters would have its tail cut.
    drawPopupDigits(rdram, formatHudText(rdram, data::trickPopupPointsFormat, {load(rdram, task + popup::points)}), 2,
                    x + 4, y);
    // The bonus row lies 18 pixels below and uses the same x, so both rows slide as one. Its three
    // digits start at x + 8 and end where the right image begins, at x + 32.
    if (load_as<uint8_t>(rdram, task + popup::indexOrFlag) != 0) {
        drawHudImage(rdram, low16(x - 72), low16(y + 18), kBonusLeftImage);
        drawHudImage(rdram, low16(x + 32), low16(y + 18), kPopupRightImage);
        drawPopupDigits(rdram, formatHudText(rdram, data::trickPopupBonusFormat, {kTrickBonusPoints}), 3, x + 8,
                        y + 18);
    }
}

void initRaceUiCrashScorePopup(uint8_t* rdram, uint32_t task) {
    // The shared start is used although the draw ignores the offset, because the slide step still
    // times the first and last phase.
    startPopup(rdram, task, 12, addr::updateRaceUiCrashScorePopupSlideIn);
}
void updateRaceUiCrashScorePopupSlideIn(uint8_t* rdram, uint32_t task) { slideWidgetIn(rdram, task, kCrashScorePopup); }
void updateRaceUiCrashScorePopupHold(uint8_t* rdram, uint32_t task) { holdWidget(rdram, task, kCrashScorePopup); }
void updateRaceUiCrashScorePopupSlideOut(uint8_t* rdram, uint32_t task) {
    slideWidgetOut(rdram, task, kCrashScorePopup);
}

// The crash score does not move sideways: it only shows for its phases' frames.
void drawRaceUiCrashScorePopup(uint8_t* rdram, uint32_t task) {
    if (viewportBeingDrawn(rdram) != 0) {
        return;
    }
    // x is fixed and the task supplies just the height. The image is queued in 14 slide-in frames,
    // 45 held ones and 13 of the slide-out, 72 in all.
    drawHudImage(rdram, -60, low16(popupY(rdram, task)), kCrashImage);
}

// The creator keeps the record's old user area, so the count is started here.
void initRaceUiBoardReversePrompt(uint8_t* rdram, uint32_t task) {
    store(rdram, task + board_reverse_prompt::y, static_cast<uint16_t>(onePlayer(rdram) ? -16 : -8));
    // Without this the prompt could appear at once from whatever value the cell held before.
    store(rdram, task + board_reverse_prompt::reversedFrames, 0);
    setCallbackTaskCallback(rdram, task, addr::updateRaceUiBoardReversePrompt);
}

// The task's userId is the racer's index and later also the viewport that may show the prompt. The
// task stays in this phase and runs the count anew each frame; the prompt is not a task of its
// own.
void updateRaceUiBoardReversePrompt(uint8_t* rdram, uint32_t task) {
    const uint32_t racer = racePlayerRecord(load(rdram, task + callback_task::userId));
    const uint32_t flags = load(rdram, racer + race_player::stateFlags);
    uint32_t count = load(rdram, task + board_reverse_prompt::reversedFrames);
    if ((flags & kReversedRiding) != 0) {
        // The count stops at 30, so it can't wrap however long the racer rides reversed, and the
        // prompt begins on the 30th reversed frame in a row.
        if (count < kReverseFramesShown) {
            ++count;
        }
    } else {
        count = 0;
    }
    // Tested after the counting so that it wins: with the riding flag and one of these bits both
    // set, the count is 0.
    if ((flags & kReverseCountResets) != 0) {
        count = 0;
    }
    store(rdram, task + board_reverse_prompt::reversedFrames, count);
    // The draw is queued afresh each frame, so the prompt goes away in the same frame in which the
    // count falls to 0.
    if (count >= kReverseFramesShown) {
        addRenderCallback(rdram, viewportTextQueue, addr::drawRaceUiBoardReversePrompt, task);
    }
}

void drawRaceUiBoardReversePrompt(uint8_t* rdram, uint32_t task) {
    // Keeps the prompt of one racer out of the other viewports.
    if (static_cast<uint32_t>(viewportBeingDrawn(rdram)) != load(rdram, task + callback_task::userId)) {
        return;
    }
    const int16_t y = load(rdram, task + board_reverse_prompt::y);
    // Odd and even frames draw different texts with different last arguments at the same place,
    // which makes the blink. It follows the shared frame counter, so all prompts change together.
    if ((load(rdram, renderFrameCounter) & 1) != 0) {
        drawMenuAsciiTextDefaultScale(rdram, -52, y, data::boardReverseText, 0);
    } else {
        drawMenuAsciiTextDefaultScale(rdram, -52, y, data::boardReverseAlternateText, 1);
    }
}

PHC_PLAIN_FUNCTION(spawnRaceUiScorePopup)
PHC_PLAIN_FUNCTION(spawnRaceUiTrickScorePopup)
PHC_PLAIN_FUNCTION(initRaceUiScorePopup)
PHC_PLAIN_FUNCTION(updateRaceUiScorePopupSlideIn)
PHC_PLAIN_FUNCTION(updateRaceUiScorePopupHold)
PHC_PLAIN_FUNCTION(updateRaceUiScorePopupSlideOut)
PHC_PLAIN_FUNCTION(drawRaceUiScorePopup)
PHC_PLAIN_FUNCTION(initRaceUiTrickScorePopup)
PHC_PLAIN_FUNCTION(updateRaceUiTrickScorePopupSlideIn)
PHC_PLAIN_FUNCTION(updateRaceUiTrickScorePopupHold)
PHC_PLAIN_FUNCTION(updateRaceUiTrickScorePopupSlideOut)
PHC_PLAIN_FUNCTION(drawRaceUiTrickScorePopup)
PHC_PLAIN_FUNCTION(initRaceUiCrashScorePopup)
PHC_PLAIN_FUNCTION(updateRaceUiCrashScorePopupSlideIn)
PHC_PLAIN_FUNCTION(updateRaceUiCrashScorePopupHold)
PHC_PLAIN_FUNCTION(updateRaceUiCrashScorePopupSlideOut)
PHC_PLAIN_FUNCTION(drawRaceUiCrashScorePopup)
PHC_PLAIN_FUNCTION(initRaceUiBoardReversePrompt)
PHC_PLAIN_FUNCTION(updateRaceUiBoardReversePrompt)
PHC_PLAIN_FUNCTION(drawRaceUiBoardReversePrompt)

}  // namespace game
