// Falling confetti: one callback task per particle, created at the top of the
// screen by the pass award and the race results, fluttering through four
// frames of the sheet in asset slot 42 while it sways or drifts down, and
// removing itself at the bottom. Every random byte comes from the main stream
// in a fixed order, since the rest of the game draws from the same stream.

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/RandomNumbers.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/award/FunctionIds.h"
#include "game/screens/award/PassAward.h"

namespace game {

namespace {

constexpr int16_t kStartY = -1920;
constexpr int16_t kBigSize = 32;
constexpr int16_t kSmallSize = 27;
constexpr int32_t kSwayPhaseStep = 32;
constexpr int32_t kSwayBaseAmplitude = 48;
constexpr int16_t kRampStep = 4;

int16_t field(const uint8_t* rdram, uint32_t task, Field<int16_t> offset) { return load(rdram, task + offset); }
void setField(uint8_t* rdram, uint32_t task, Field<int16_t> offset, int32_t value) {
    store(rdram, task + offset, static_cast<int16_t>(value));
}

// The shared tail of both motions: the particle goes once it reaches the
// bottom (undrawn in that frame), else its draw is queued.
void fallOrDraw(uint8_t* rdram, uint32_t task) {
    if (field(rdram, task, falling_confetti::y) >= kConfettiBottom) {
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, confettiRenderQueue, addr::drawFallingConfetti, task);
}

void nextFrame(uint8_t* rdram, uint32_t task) {
    setField(rdram, task, falling_confetti::frame, (field(rdram, task, falling_confetti::frame) + 1) & 3);
}

}  // namespace

void initFallingConfetti(uint8_t* rdram, uint32_t task) {
    const bool sway = (randomNextMain(rdram) & 1) == 0;
    setField(rdram, task, falling_confetti::x, 16 * randomNextMain(rdram) - 2048);
    setField(rdram, task, falling_confetti::y, kStartY);
    if (sway) {
        setField(rdram, task, falling_confetti::amplitude, randomNextMain(rdram) & 15);
        setField(rdram, task, falling_confetti::phase, randomNextMain(rdram) * 16);
        const bool big = (randomNextMain(rdram) & 1) != 0;
        setField(rdram, task, falling_confetti::size, big ? kBigSize : kSmallSize);
        setField(rdram, task, falling_confetti::fallSpeed, (randomNextMain(rdram) & 7) | (big ? 64 : 32));
        setField(rdram, task, falling_confetti::colour, randomNextMain(rdram) % 5);
        setCallbackTaskCallback(rdram, task, addr::updateFallingConfettiSway);
        return;
    }
    // Two bytes the drift draws and never uses: they keep the stream's count.
    randomNextMain(rdram);
    randomNextMain(rdram);
    const bool big = (randomNextMain(rdram) & 1) != 0;
    setField(rdram, task, falling_confetti::size, big ? kBigSize : kSmallSize);
    setField(rdram, task, falling_confetti::fallSpeed, (randomNextMain(rdram) & 7) + (big ? 60 : 34));
    setField(rdram, task, falling_confetti::colour, randomNextMain(rdram) % 5);
    setField(rdram, task, falling_confetti::direction, (randomNextMain(rdram) & 1) - 1);
    setField(rdram, task, falling_confetti::velocity, (randomNextMain(rdram) & 1) != 0 ? 8 : 0);
    setField(rdram, task, falling_confetti::rampCount, randomNextMain(rdram) & 15);
    setCallbackTaskCallback(rdram, task, addr::updateFallingConfettiDrift);
}

void updateFallingConfettiSway(uint8_t* rdram, uint32_t task) {
    nextFrame(rdram, task);
    setField(rdram, task, falling_confetti::y,
             field(rdram, task, falling_confetti::y) + field(rdram, task, falling_confetti::fallSpeed));
    const int32_t phase = (field(rdram, task, falling_confetti::phase) + kSwayPhaseStep) & 0xFFF;
    setField(rdram, task, falling_confetti::phase, phase);
    const int32_t swing =
        fixedSine(rdram, phase) * (field(rdram, task, falling_confetti::amplitude) + kSwayBaseAmplitude);
    setField(rdram, task, falling_confetti::x, field(rdram, task, falling_confetti::x) + swing / 4096);
    if (phase == 0 || phase == 2048) {
        setField(rdram, task, falling_confetti::amplitude, randomNextMain(rdram) & 15);
    }
    fallOrDraw(rdram, task);
}

// The velocity ramps by 4 a frame while the count lasts, then back by 4 until
// it meets zero, where a new count and the other direction are drawn. A
// particle already past zero in the return ramp's direction never meets it
// again and accelerates off the screen (the game's own motion).
void updateFallingConfettiDrift(uint8_t* rdram, uint32_t task) {
    nextFrame(rdram, task);
    int32_t velocity = field(rdram, task, falling_confetti::velocity);
    int32_t count = field(rdram, task, falling_confetti::rampCount);
    int32_t direction = field(rdram, task, falling_confetti::direction);
    const int32_t step = direction >= 0 ? kRampStep : -kRampStep;
    if (count != 0) {
        velocity = static_cast<int16_t>(velocity + step);
        --count;
    } else {
        velocity = static_cast<int16_t>(velocity - step);
        if (velocity == 0) {
            count = (randomNextMain(rdram) & 31) + 16;
            direction = direction >= 0 ? -1 : 1;
        }
    }
    setField(rdram, task, falling_confetti::velocity, velocity);
    setField(rdram, task, falling_confetti::rampCount, count);
    setField(rdram, task, falling_confetti::direction, direction);
    setField(rdram, task, falling_confetti::y,
             field(rdram, task, falling_confetti::y) + field(rdram, task, falling_confetti::fallSpeed));
    setField(rdram, task, falling_confetti::x, field(rdram, task, falling_confetti::x) + velocity);
    fallOrDraw(rdram, task);
}

// Drawn only in the viewport the particle's user id names, at its position in
// whole pixels (arithmetic shifts).
void drawFallingConfetti(uint8_t* rdram, uint32_t task) {
    if (load(rdram, currentViewportIndex) != load_as<int16_t>(rdram, task + callback_task::userId)) {
        return;
    }
    const uint32_t sheet = screenAssetBase(rdram, kConfettiSheetSlot);
    if (sheet == 0) {
        return;  // the creator loaded no confetti sheet
    }
    const auto size = static_cast<uint16_t>(field(rdram, task, falling_confetti::size));
    drawMenuSprite(rdram, static_cast<int16_t>(field(rdram, task, falling_confetti::x) >> 4),
                   static_cast<int16_t>(field(rdram, task, falling_confetti::y) >> 4), sheet,
                   static_cast<uint16_t>(field(rdram, task, falling_confetti::frame) + 2), size, size, 0,
                   static_cast<uint8_t>(field(rdram, task, falling_confetti::colour) + 2));
}

PHC_PLAIN_FUNCTION(initFallingConfetti)
PHC_PLAIN_FUNCTION(updateFallingConfettiSway)
PHC_PLAIN_FUNCTION(updateFallingConfettiDrift)
PHC_PLAIN_FUNCTION(drawFallingConfetti)

}  // namespace game
