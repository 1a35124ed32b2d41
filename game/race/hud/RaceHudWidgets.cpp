// The widgets' shared pieces.

#include "game/race/hud/RaceHudWidgets.h"

#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/hud/RaceHudDrawing.h"
#include "game/race/hud/RaceHudMemoryMap.h"

namespace game {

namespace {
// The slide needs kSlideFirstStep to be a multiple of this, as the phases end on exact equality.
// From 56 there are 14 steps, and 56 + 52 + ... + 4 = 420 is kSlideStart, so a widget moving in
// ends exactly at offset 0.
constexpr int32_t kStepChange = 4;
constexpr int16_t kOpaque = 255;
constexpr uint32_t kAmountEndImage = 55;
constexpr int32_t kCell = 8;
constexpr int32_t kWholePaymentBelow = 9;
constexpr int32_t kPaymentStep = 8;
// Colour and alpha = texel x primitive, both cycles; the translucent surface
// render mode of both cycles.
constexpr uint32_t kTexelTimesPrimitive[2] = {0xFC119623, 0xFF2FFFFF};
constexpr uint32_t kTranslucentSurface[2] = {0xB900031D, 0x00504240};
// The low byte is left at 0 because beginFadedDraw puts the alpha there.
constexpr uint32_t kWhite = 0xFFFFFF00;
constexpr uint16_t kNewRecordPalette = 16;
constexpr uint16_t kUpperRecordPalette = 12;
constexpr uint16_t kLowerRecordPalette = 13;
constexpr uint32_t kUpperRecordRows = 3;
constexpr uint32_t kFirstHolderCharacterImage = 81;
constexpr uint32_t kFirstHolderBoardImage = 124;
}  // namespace

void slideWidgetIn(uint8_t* rdram, uint32_t task, const SlidingWidget& widget) {
    // Moves by the old step before reducing it, so the first frame moves 56 and the last 4. The
    // step is left at 0, which is where slideWidgetOut has to start.
    const int32_t step = load(rdram, task + widget.slideStep);
    store(rdram, task + widget.xOffset,
          arith::wrapAdd(load(rdram, task + widget.xOffset), arith::wrapMultiply(widget.inDirection, step)));
    const int32_t next = arith::wrapSub(step, kStepChange);
    store(rdram, task + widget.slideStep, next);
    if (next == 0) {
        store(rdram, task + widget.holdCounter, widget.holdFrames);
        setCallbackTaskCallback(rdram, task, widget.holdPhase);
    }
    addRenderCallback(rdram, viewportSpriteQueue, widget.draw, task);
}

void holdWidget(uint8_t* rdram, uint32_t task, const SlidingWidget& widget) {
    // The count is decremented before the test, so holdFrames of 45 gives 45 held frames. A start
    // of 0 would wrap to 65535.
    const auto counter = static_cast<uint16_t>(load(rdram, task + widget.holdCounter) - 1);
    store(rdram, task + widget.holdCounter, counter);
    if (counter == 0) {
        setCallbackTaskCallback(rdram, task, widget.slideOutPhase);
    }
    addRenderCallback(rdram, viewportSpriteQueue, widget.draw, task);
}

void slideWidgetOut(uint8_t* rdram, uint32_t task, const SlidingWidget& widget) {
    // The mirror of the slide-in: the steps grow 0, 4, 8 and so on. The frame that would make the
    // step 56 removes the task and must return before queuing a draw that refers to it.
    const int32_t step = load(rdram, task + widget.slideStep);
    store(rdram, task + widget.xOffset,
          arith::wrapAdd(load(rdram, task + widget.xOffset), arith::wrapMultiply(widget.outDirection, step)));
    const int32_t next = arith::wrapAdd(step, kStepChange);
    store(rdram, task + widget.slideStep, next);
    if (next == kSlideFirstStep) {
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, viewportSpriteQueue, widget.draw, task);
}

// Must be paired with endFadedDraw using the same alpha, or the changed state would stay for later
// draws. The sync precedes the changes of mode and colour.
void beginFadedDraw(uint8_t* rdram, int16_t alpha) {
    if (alpha == kOpaque) {
        return;
    }
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    gfx::appendCommand(rdram, kTexelTimesPrimitive[0], kTexelTimesPrimitive[1]);
    gfx::appendCommand(rdram, kTranslucentSurface[0], kTranslucentSurface[1]);
    gfx::appendCommand(rdram, gfx::kSetPrimColor, kWhite | (static_cast<uint32_t>(alpha) & 0xFF));
}

void endFadedDraw(uint8_t* rdram, int16_t alpha) {
    if (alpha == kOpaque) {
        return;
    }
    gfx::appendCommand(rdram, gfx::kDisplayList, race_hud_data::restoreOverlayRenderStateList);
}

void drawAmount(uint8_t* rdram, uint32_t format, int32_t value, int32_t x, int32_t y, int32_t palette) {
    const HudText text = formatHudText(rdram, format, {value});
    int32_t at = x;
    for (size_t i = 0; i < text.length; ++i) {
        // A skipped space still advances the position, so the end image lands one cell after the
        // full formatted length.
        const uint8_t c = text.at(i);
        if (c != ' ') {
            drawHudImage(rdram, at, y, hudCharacterImage(c), palette);
        }
        at += kCell;
    }
    drawHudImage(rdram, at, y, kAmountEndImage, palette);
}

int32_t payStep(int32_t value, int32_t& money) {
    // A value of 20 is paid as 8, 8 and 4. A negative value goes to the last branch and lowers the
    // money at once.
    if (value >= kWholePaymentBelow) {
        money = arith::wrapAdd(money, kPaymentStep);
        return value - kPaymentStep;
    }
    money = arith::wrapAdd(money, value);
    return 0;
}

int32_t capMoney(int32_t money) {
    return money > static_cast<int32_t>(kMoneyCap) ? static_cast<int32_t>(kMoneyCap) : money;
}

uint16_t recordRowPalette(const uint8_t* rdram, uint32_t row, uint16_t recordRow) {
    // A recordRow that matches no row on the page leaves all rows in their steady palettes.
    if (row == recordRow && (load(rdram, renderFrameCounter) & 1) != 0) {
        return kNewRecordPalette;
    }
    return row < kUpperRecordRows ? kUpperRecordPalette : kLowerRecordPalette;
}

void drawRecordHolder(uint8_t* rdram, uint8_t holder, int32_t characterX, int32_t boardX, int32_t y) {
    // A holder byte of 0x1A gives character 2 and board 3, images 83 and 127. The two are checked
    // separately, so one can be drawn without the other.
    const uint32_t character = kFirstHolderCharacterImage + (holder & 7u);
    const uint32_t board = kFirstHolderBoardImage + (holder >> 3u);
    if (raceHudImageListed(rdram, character)) {
        drawHudImage(rdram, characterX, y, character);
    }
    if (raceHudImageListed(rdram, board)) {
        drawHudImage(rdram, boardX, y, board);
    }
}

}  // namespace game
