// The two widgets that open a race: the start overlay, a pair of camera-facing
// quads that glide down in front of racer 0, wait, animate with a sound and
// fall away; and the countdown prompt, the ready and go sprites whose go
// state releases the racers by clearing screenExitCode bit 0. Both are
// callback tasks of kind 6 at priority 100; each state runs once per frame.

#include <cstdio>

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/kernel/SpriteCommands.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseGeometry.h"
#include "game/race/flow/FunctionIds.h"
#include "game/race/flow/RaceControl.h"

namespace game {

namespace {

namespace overlay = race_start_overlay;
namespace countdown = race_countdown_prompt;

// Used for both the start height in init and the length of the glide, so the two stay matched. The
// start lies 0.125 × n(n+1)/2 above the rest height, which for 64 frames is 0.125 × 2080 = 260.0.
constexpr int32_t kRiseFrames = 64;
constexpr int32_t kRiseAcceleration = 0x2000;    // 0.125 a frame
constexpr int32_t kAnimateAcceleration = 0xC00;  // 0.046875 a frame
constexpr int32_t kFallAcceleration = 0x2000;
constexpr int16_t kAnimateWait = 20;
constexpr int16_t kFallFrames = 60;
// The number of animation steps rather than a frame that is shown: steps 0 to 10 run, and the
// state ends when the next would be 11.
constexpr int16_t kLastAnimationFrame = 11;
constexpr int32_t kOverlayAhead = 0x700000;  // 112.0 before racer 0
constexpr int32_t kOverlayLift = 0x200000;   // 32.0 over the course
constexpr uint16_t kOverlayStillImage = 58;
// Steps are halved to pick the image, so 59 to 63 are set for two frames each. Step 10 gives 64,
// which then stays up for the whole exit.
constexpr uint16_t kOverlayFirstAnimatedImage = 59;
constexpr int16_t kOverlaySound = 9;

constexpr uint16_t kCountdownDelay = 20;
constexpr uint16_t kReadyHold = 60;
constexpr uint16_t kGoHold = 20;
// Where growing in starts and shrinking away ends. Both move by one a frame, so each takes four
// frames.
constexpr int16_t kFarthestShrink = 4;
constexpr int16_t kReadySound = 75;
constexpr int16_t kGoSound = 76;
constexpr int32_t kCountdownSoundPriority = 90;
// These two index the race effect sprites, not the HUD sprites the overlay uses, so the overlay's
// image 64 and the go image are different sprites.
constexpr uint16_t kReadyImage = 63;
constexpr uint16_t kGoImage = 64;

// The frame below a drawer's caller that holds its FixedTransform.
constexpr uint32_t kDrawFrame = 0x38;
constexpr uint32_t kDrawLocalTransform = 0x18;

// Raw access at a byte offset in the task's user area. Positions and speeds read this way are
// 16.16 fixed point, so 0x10000 is 1.0.
int32_t field(const uint8_t* rdram, uint32_t task, uint32_t offset) {
    return load_s32(rdram, task + callback_task::userArea + offset);
}
void setField(uint8_t* rdram, uint32_t task, Field<int32_t> offset, int32_t value) {
    store(rdram, task + callback_task::userArea + offset, value);
}
int16_t half(const uint8_t* rdram, uint32_t task, uint32_t offset) {
    return load_s16(rdram, task + callback_task::userArea + offset);
}
// Takes an int32_t so that callers can pass sums such as counter - 1 directly; the value is
// narrowed to 16 bits here.
void setHalf(uint8_t* rdram, uint32_t task, Field<int16_t> offset, int32_t value) {
    store(rdram, task + callback_task::userArea + offset, static_cast<int16_t>(value));
}

// The image and palette of `index` of the HUD sprites into the two words at
// `image` and `image` − 4 of the user area; nothing is looked up (both stay 0)
// when the HUD's block is missing.
void overlayImage(uint8_t* rdram, uint32_t task, uint32_t imageField, uint16_t index) {
    // The renderer reads each palette from its own field, so stillPalette and animatedPalette must
    // stay the words directly below their images.
    const uint32_t table = raceAssetTable(rdram, kRaceHudSpriteSlot);
    const uint32_t image = task + callback_task::userArea + imageField;
    if (table == 0) {
        store_u32(rdram, image, 0);
        store_u32(rdram, image - 4, 0);
        return;
    }
    getAssetTableImageAndPalette(rdram, table, index, image, image - 4);
}

void queueOverlay(uint8_t* rdram, uint32_t task) {
    // Only queues the draw, with the task's address as its argument. The renderer reads the task's
    // fields when it runs, so a state that removes the task must not queue it.
    addRenderCallback(rdram, sceneLayerRenderQueue(kRaceWidgetRenderLayer), addr::renderRaceStartOverlay, task);
}

// Y += speed, then speed += the state's acceleration.
void fall(uint8_t* rdram, uint32_t task, int32_t acceleration) {
    // The old speed moves Y before the acceleration is added, so the first call from rest does not
    // move the overlay. Y increases here, against the direction of the glide in, so the overlay
    // leaves towards the side it came from.
    const int32_t speed = field(rdram, task, overlay::speed);
    setField(rdram, task, overlay::y, arith::wrapAdd(field(rdram, task, overlay::y), speed));
    setField(rdram, task, overlay::speed, arith::wrapAdd(speed, acceleration));
}

}  // namespace

// ---- The start overlay ----

void initRaceStartOverlay(uint8_t* rdram, uint32_t task) {
    // Racer 0's position is read once, so the overlay keeps this Z even if the racer moves. The
    // racer must already be placed; initRaceSceneFlow runs initRacePlayers before it creates the
    // countdown tasks.
    const int32_t z = arith::wrapSub(load(rdram, racePlayerRecord(0) + race_player::positionZ), kOverlayAhead);
    setField(rdram, task, overlay::x, 0);
    setField(rdram, task, overlay::z, z);
    // The height is sampled at the overlay's own spot, X 0 and the Z just computed, not under the
    // racer, so the rest height follows the course where the quads will hang.
    const int32_t surface = findRaceCourseSurfaceFromHint(rdram, 0, 0, z);
    int32_t y = arith::wrapAdd(getRaceCourseSurfaceHeight(rdram, surface, 0, z), kOverlayLift);
    // The glide run backwards from its rest: 260.0 higher at 8.0 a frame.
    int32_t speed = 0;
    // Speed grows before it is applied, the reverse of the update's order. The steps added here
    // are 0.125, 0.25 and so on up to 8.0, the same ones the glide later takes off from the
    // largest down.
    for (int32_t i = 0; i < kRiseFrames; ++i) {
        speed = arith::wrapAdd(speed, kRiseAcceleration);
        y = arith::wrapAdd(y, speed);
    }
    setField(rdram, task, overlay::y, y);
    setField(rdram, task, overlay::speed, speed);
    setHalf(rdram, task, overlay::counter, kRiseFrames);
    overlayImage(rdram, task, overlay::stillImage, kOverlayStillImage);
    overlayImage(rdram, task, overlay::animatedImage, kOverlayFirstAnimatedImage);
    setCallbackTaskCallback(rdram, task, addr::updateRaceStartOverlayRiseIn);
}

void updateRaceStartOverlayRiseIn(uint8_t* rdram, uint32_t task) {
    const int16_t counter = half(rdram, task, overlay::counter);
    if (counter != 0) {
        const int32_t speed = field(rdram, task, overlay::speed);
        // Moves first and slows afterwards, undoing init's loop step by step. The 64th move is
        // 0.125, which leaves Y exactly at the rest height and the speed at 0, where the next
        // state's acceleration has to begin.
        setField(rdram, task, overlay::y, arith::wrapSub(field(rdram, task, overlay::y), speed));
        setField(rdram, task, overlay::speed, arith::wrapSub(speed, kRiseAcceleration));
        setHalf(rdram, task, overlay::counter, counter - 1);
    } else {
        // This 65th call moves nothing; it only prepares the next state. It still queues the
        // overlay below, so the change of state causes no blank frame.
        setHalf(rdram, task, overlay::counter, kAnimateWait);
        setHalf(rdram, task, overlay::animationFrame, 0);
        setCallbackTaskCallback(rdram, task, addr::updateRaceStartOverlayAnimate);
    }
    queueOverlay(rdram, task);
}

void updateRaceStartOverlayAnimate(uint8_t* rdram, uint32_t task) {
    const int16_t counter = half(rdram, task, overlay::counter);
    if (counter != 0) {
        // For 20 frames only the wait counts down, though the overlay is already drifting, because
        // the movement below runs in both branches. The counter then stays 0 while the 11 steps
        // play.
        setHalf(rdram, task, overlay::counter, counter - 1);
    } else {
        const int16_t frame = half(rdram, task, overlay::animationFrame);
        if (frame == 0) {
            // Step 0 occurs once, so the sound plays once, when the wait ends. It is given the
            // address of the overlay's X field as its position, not a copy of the coordinates.
            enqueuePositionalSoundEffect(rdram, kOverlaySound, task + callback_task::userArea + overlay::x, 127, 50);
        }
        overlayImage(rdram, task, overlay::animatedImage,
                     static_cast<uint16_t>(kOverlayFirstAnimatedImage + (frame >> 1)));
        setHalf(rdram, task, overlay::animationFrame, frame + 1);
        if (frame + 1 == kLastAnimationFrame) {
            // The speed is deliberately not reset. After 31 calls in this state it is 31 ×
            // 0.046875 = 1.453125, and the exit goes on accelerating from there.
            setHalf(rdram, task, overlay::counter, kFallFrames);
            setCallbackTaskCallback(rdram, task, addr::updateRaceStartOverlayFallOut);
        }
    }
    fall(rdram, task, kAnimateAcceleration);
    queueOverlay(rdram, task);
}

void updateRaceStartOverlayFallOut(uint8_t* rdram, uint32_t task) {
    const int16_t counter = half(rdram, task, overlay::counter);
    // Tested before moving, so the overlay is drawn for 60 more frames and removed on the 61st
    // call. Returning at once keeps a draw from being queued for a removed task.
    if (counter == 0) {
        removeCallbackTask(rdram, task);
        return;
    }
    fall(rdram, task, kFallAcceleration);
    setHalf(rdram, task, overlay::counter, counter - 1);
    queueOverlay(rdram, task);
}

// The overlay's matrix is built in the first viewport's pass of a frame and
// serves every viewport; each turns it to its own camera.
void renderRaceStartOverlay(uint8_t* rdram, uint32_t task, uint32_t local) {
    const uint32_t user = task + callback_task::userArea;
    // The request is kept in the task, and clearing it below makes later viewport passes reuse the
    // stored matrix instead of allocating one each.
    if (load(rdram, firstViewportPending) != 0) {
        store(rdram, user + overlay::rebuildFlag, 1);
    }
    if (load(rdram, user + overlay::rebuildFlag) != 0) {
        store(rdram, user + overlay::rebuildFlag, 0);
        // The template must be copied first, since the translation is then written over part of
        // it. The 12 bytes are X, Y and Z in one run, so those fields must stay adjacent and in
        // that order.
        copy_guest(rdram, local, kFixedTransformTemplateAddress, kFixedTransformSize);
        copy_guest(rdram, local + kFixedTransformTranslationOffset, user + overlay::x, 12);
        store(rdram, user + overlay::matrix, allocFixedTransformMatrix(rdram, local));
    }
    const uint32_t matrix = load(rdram, user + overlay::matrix);
    // Checked after the rebuild, so a pass without room still leaves this frame's matrix for the
    // later viewports. A matrix of 0 is kept too, and then no viewport draws the overlay this
    // frame.
    if (matrix == 0 || !gfx::drawerHasRoom(rdram, 32)) {
        return;
    }
    gfx::appendCommand(rdram, gfx::kDisplayList, raceWidgetSetUpDisplayList);
    gfx::appendIndexedImageLoad(rdram, load(rdram, user + overlay::stillImage), 48, 40, gfx::TexelDepth::Four);
    gfx::appendPaletteLoad(rdram, load(rdram, user + overlay::stillPalette), gfx::TexelDepth::Four);
    gfx::appendCommand(rdram, kRaceLoadModelView, matrix);
    // Multiplying by the current view's rotation is what turns the shared matrix to each camera,
    // so it has to be issued in every pass and cannot be baked into the stored matrix.
    gfx::appendCommand(rdram, kRaceMultiplyModelView, load(rdram, viewRotationMatrix));
    gfx::appendCommand(rdram, 0x0400207F, raceStartOverlayVertices);
    gfx::appendCommand(rdram, 0xB1060402, 0x00060200);
    // Display list commands take effect in order, so the animated image and palette must be loaded
    // between the two draws; loaded earlier, they would replace the still image on the first quad.
    gfx::appendIndexedImageLoad(rdram, load(rdram, user + overlay::animatedImage), 48, 40, gfx::TexelDepth::Four);
    gfx::appendPaletteLoad(rdram, load(rdram, user + overlay::animatedPalette), gfx::TexelDepth::Four);
    gfx::appendCommand(rdram, 0xB10E0C0A, 0x000E0A08);
}

PHC_PLAIN_FUNCTION(initRaceStartOverlay)
PHC_PLAIN_FUNCTION(updateRaceStartOverlayRiseIn)
PHC_PLAIN_FUNCTION(updateRaceStartOverlayAnimate)
PHC_PLAIN_FUNCTION(updateRaceStartOverlayFallOut)

// (task): a leaf, whose FixedTransform lies in the frame below its caller's
// stack pointer.
PHC_PLAIN_ADAPTER(renderRaceStartOverlay) {
    // The transform's address works out as the caller's stack pointer - 0x38 + 0x18, that is 0x20
    // bytes below it.
    game::renderRaceStartOverlay(rdram, arg(ctx, 0), stack_pointer(ctx) - kDrawFrame + kDrawLocalTransform);
}

// ---- The countdown prompt ----

namespace {

uint16_t counterOf(const uint8_t* rdram, uint32_t task) {
    return load(rdram, task + callback_task::userArea + countdown::counter);
}
void setCounter(uint8_t* rdram, uint32_t task, uint16_t value) {
    store(rdram, task + callback_task::userArea + countdown::counter, value);
}
int16_t shrinkOf(const uint8_t* rdram, uint32_t task) {
    return load(rdram, task + callback_task::userArea + countdown::shrink);
}
void setShrink(uint8_t* rdram, uint32_t task, int32_t value) {
    store(rdram, task + callback_task::userArea + countdown::shrink, static_cast<int16_t>(value));
}
// A hold state's step: the shrink one nearer 0.
void growIn(uint8_t* rdram, uint32_t task) {
    // Stops at 0 and stays there, so a hold may call it every frame. From 4 it gives 3, 2, 1, 0 on
    // the first four frames, then leaves the sprite at full size.
    const int16_t shrink = shrinkOf(rdram, task);
    if (shrink > 0) {
        setShrink(rdram, task, shrink - 1);
    } else if (shrink < 0) {
        setShrink(rdram, task, shrink + 1);
    }
}
// True on the frame the counter is found at 1 (it becomes 0); else counts down.
bool holdOver(uint8_t* rdram, uint32_t task) {
    // A counter set to n makes the nth call return true, so a state lasts exactly n frames. It
    // must be set to at least 1: from 0 the unsigned count would wrap to 65535 and hold for 65536
    // calls.
    const uint16_t counter = counterOf(rdram, task);
    if (counter == 1) {
        setCounter(rdram, task, 0);
        return true;
    }
    setCounter(rdram, task, static_cast<uint16_t>(counter - 1));
    return false;
}
void queueCountdown(uint8_t* rdram, uint32_t task, uint32_t draw) {
    addRenderCallback(rdram, screenOverlayRenderQueue, draw, task);
}
void drawPrompt(uint8_t* rdram, uint32_t task, int16_t x, uint16_t image) {
    const uint32_t table = raceAssetTable(rdram, kRaceEffectSpriteSlot);
    // Without the sprites nothing is drawn, but the states keep counting, so the racers are still
    // released on time.
    if (table == 0) {
        return;
    }
    const int16_t shrink = shrinkOf(rdram, task);
    // Full size has its own drawer; the scaled one receives 1 to 4 from the states here. A
    // negative shrink would become a huge value in the unsigned cast.
    if (shrink == 0) {
        drawAssetTableSprite(rdram, x, -12, table, image);
    } else {
        drawScaledAssetTableSprite(rdram, x, -12, table, image, static_cast<uint16_t>(shrink));
    }
}

}  // namespace

void initRaceCountdownPrompt(uint8_t* rdram, uint32_t task) {
    setCounter(rdram, task, kCountdownDelay);
    setCallbackTaskCallback(rdram, task, addr::updateRaceCountdownInitialDelay);
}

void updateRaceCountdownInitialDelay(uint8_t* rdram, uint32_t task) {
    if (holdOver(rdram, task)) {
        // Nothing is queued in this state, so the ready sprite first appears on the next frame,
        // already grown to shrink 3, one frame after its sound.
        enqueueSoundEffect(rdram, kReadySound, kCountdownSoundPriority);
        setShrink(rdram, task, kFarthestShrink);
        setCounter(rdram, task, kReadyHold);
        setCallbackTaskCallback(rdram, task, addr::updateRaceCountdownReadyPromptHold);
    }
}

void updateRaceCountdownReadyPromptHold(uint8_t* rdram, uint32_t task) {
    growIn(rdram, task);
    if (holdOver(rdram, task)) {
        setCallbackTaskCallback(rdram, task, addr::updateRaceCountdownReadyPromptIn);
    }
    queueCountdown(rdram, task, addr::drawRaceCountdownReadyPrompt);
}

void updateRaceCountdownReadyPromptIn(uint8_t* rdram, uint32_t task) {
    // Despite the name, this is where the ready sprite leaves: the hold brought the shrink to 0,
    // and it climbs 1, 2, 3, 4 here.
    setShrink(rdram, task, shrinkOf(rdram, task) + 1);
    if (shrinkOf(rdram, task) == kFarthestShrink) {
        enqueueSoundEffect(rdram, kGoSound, kCountdownSoundPriority);
        // The shrink is left at 4, which is just where the go sprite starts to grow in. The ready
        // sprite is still the one drawn this frame.
        setCounter(rdram, task, kGoHold);
        setCallbackTaskCallback(rdram, task, addr::updateRaceCountdownGoPromptHold);
    }
    queueCountdown(rdram, task, addr::drawRaceCountdownReadyPrompt);
}

void updateRaceCountdownGoPromptHold(uint8_t* rdram, uint32_t task) {
    growIn(rdram, task);
    if (holdOver(rdram, task)) {
        // Clears just the one bit and keeps the rest of the exit code. This comes on the 104th
        // update after init: 20 of delay, 60 of ready, 4 of shrinking and 20 of go.
        store(rdram, screenExitCode, load_as<uint32_t>(rdram, screenExitCode) & ~race_exit::inputHeld);
        setCallbackTaskCallback(rdram, task, addr::updateRaceCountdownGoPromptOut);
    }
    queueCountdown(rdram, task, addr::drawRaceCountdownGoPrompt);
}

void updateRaceCountdownGoPromptOut(uint8_t* rdram, uint32_t task) {
    setShrink(rdram, task, shrinkOf(rdram, task) + 1);
    // At 4 the task goes without a last draw, so the go sprite is seen at 1, 2 and 3 while the
    // racers are already free.
    if (shrinkOf(rdram, task) == kFarthestShrink) {
        removeCallbackTask(rdram, task);
        return;
    }
    queueCountdown(rdram, task, addr::drawRaceCountdownGoPrompt);
}

void drawRaceCountdownReadyPrompt(uint8_t* rdram, uint32_t task) { drawPrompt(rdram, task, -52, kReadyImage); }
void drawRaceCountdownGoPrompt(uint8_t* rdram, uint32_t task) { drawPrompt(rdram, task, -32, kGoImage); }

PHC_PLAIN_FUNCTION(initRaceCountdownPrompt)
PHC_PLAIN_FUNCTION(updateRaceCountdownInitialDelay)
PHC_PLAIN_FUNCTION(updateRaceCountdownReadyPromptHold)
PHC_PLAIN_FUNCTION(updateRaceCountdownReadyPromptIn)
PHC_PLAIN_FUNCTION(updateRaceCountdownGoPromptHold)
PHC_PLAIN_FUNCTION(updateRaceCountdownGoPromptOut)
PHC_PLAIN_FUNCTION(drawRaceCountdownReadyPrompt)
PHC_PLAIN_FUNCTION(drawRaceCountdownGoPrompt)

// ---- Creating the countdown ----

bool createRaceCountdownTasks(uint8_t* rdram) {
    // Created before the overlay, so if there is room for only one task the countdown gets it. The
    // overlay's result is ignored because nothing waits for it.
    const uint32_t countdownTask = createCallbackTask(rdram, addr::initRaceCountdownPrompt, kRaceWidgetKind, 100);
    createCallbackTask(rdram, addr::initRaceStartOverlay, kRaceWidgetKind, 100);
    if (countdownTask != 0) {
        return true;
    }
    // No countdown would ever release the racers: release them now.
    std::fprintf(stderr, "[race] no room for the countdown (kind %u full): the racers start at once\n",
                 kRaceWidgetKind);
    // initRaceSceneFlow sets this bit before it gets here. Setting it afterwards would undo this
    // release and hold the racers with no countdown to free them.
    store(rdram, screenExitCode, load_as<uint32_t>(rdram, screenExitCode) & ~race_exit::inputHeld);
    return false;
}

}  // namespace game
