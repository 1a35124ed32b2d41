// The speed fan: a fan model mounted beside a racer while its speed-fan timer
// runs (the racer update adds the boost). It grows in over 15 frames, spins at
// full size while the timer counts down, and comes off when the timer reaches
// 0 or the racer finishes or is hit: then the expired fan, a short task, tosses
// the model up and lets it fall for 15 frames.
//
// The attached fan's state is in the racer record and its update runs for
// every racer once a frame. Its record has no room for the transforms its
// update builds on the way (the game kept them on its stack), so they are
// built in 32 bytes of the frame's render scratch; a frame whose scratch is
// full leaves the fan's transforms as the last frame built them.
//
// Both draws keep their matrix words from the frame's first viewport pass;
// the frame of the build is kept beside them so that a pass whose frame built
// no matrices draws nothing rather than use scratch of an earlier frame. The
// fan record has one spare byte for it, so the fan keeps the frame number's
// low byte.

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/GuestVectors.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/items/FunctionIds.h"
#include "game/race/items/ItemBillboards.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"

namespace game {

using namespace items;

namespace {

constexpr uint32_t kFanQueue = 3;
constexpr uint32_t kExpiredFanQueue = 2;
constexpr uint32_t kLoadModelView = 0x01020040;
constexpr int16_t kSpinStep = 576;
constexpr int16_t kFullGrowth = 16;
constexpr int16_t kTimer = 240;
constexpr uint32_t kEndsFan =
    race_player_flag::finished | race_player_flag::onCourseObject | race_player_flag::hitReaction;  // 0x3040
constexpr uint32_t kPart0 = race_player::partTransforms;

uint32_t segmentBase(const uint8_t* rdram, uint32_t slot) {
    return getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, slot));
}

// 15.0, 35.0, 0.
void setSpinOffset(uint8_t* rdram, VectorCell<int32_t> at) { storeVector(rdram, at, 0xF0000, 0x230000, 0); }

// spinTransform = (X rotation by `angle` at spinOffset) followed by transform.
void buildSpin(uint8_t* rdram, uint32_t work, int16_t angle, uint32_t spinOffset, uint32_t transform,
               uint32_t spinTransform) {
    makeFixedRotationX(rdram, work, angle);
    copy_guest(rdram, work + kFixedTransformTranslationOffset, spinOffset, 12);
    composeFixedTransforms(rdram, work, transform, spinTransform);
}

// Where a fan keeps its draw state. The frame stamp of its matrices is the
// frame counter's low byte (u8) in the racer's fan, the whole counter (s16) in
// the expired one. Made through its constructor: as an aggregate, brace
// elision would take a field of another type for a field's offset.
template <CellValue Stamp>
struct FanDraw {
    uint32_t transform;
    uint32_t spinTransform;
    Field<uint32_t> matrix;
    Field<uint32_t> spinMatrix;
    Field<uint8_t> rebuild;
    Field<Stamp> builtInFrame;
    constexpr FanDraw(uint32_t transformOffset, uint32_t spinTransformOffset, Field<uint32_t> matrixField,
                      Field<uint32_t> spinMatrixField, Field<uint8_t> rebuildField, Field<Stamp> builtInFrameField)
        : transform(transformOffset),
          spinTransform(spinTransformOffset),
          matrix(matrixField),
          spinMatrix(spinMatrixField),
          rebuild(rebuildField),
          builtInFrame(builtInFrameField) {}
};

template <CellValue Stamp>
void drawFan(uint8_t* rdram, uint32_t record, const FanDraw<Stamp>& d) {
    const int16_t now = load(rdram, drawFrameCounter);
    if (firstViewportPass(rdram)) {
        store(rdram, record + d.rebuild, 1);
    }
    if (load(rdram, record + d.rebuild) != 0) {
        store(rdram, record + d.rebuild, 0);
        store(rdram, record + d.matrix, allocFixedTransformMatrix(rdram, record + d.transform));
        store(rdram, record + d.spinMatrix, allocFixedTransformMatrix(rdram, record + d.spinTransform));
        store(rdram, record + d.builtInFrame, static_cast<Stamp>(now));
    }
    const uint32_t matrix = load(rdram, record + d.matrix);
    const int16_t built = static_cast<int16_t>(load(rdram, record + d.builtInFrame));
    if (matrix == 0 || built != static_cast<int16_t>(static_cast<Stamp>(now))) {
        return;
    }
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    gfx::appendCommand(rdram, 0xBC000806, segmentBase(rdram, kRaceEffectModelSlot));  // segment 2
    gfx::appendCommand(rdram, 0xBC000C06, segmentBase(rdram, kRaceEffectDataSlot));   // segment 3
    gfx::appendCommand(rdram, kLoadModelView, matrix);
    gfx::appendCommand(rdram, gfx::kDisplayList, raceSpeedFanModel);
    // A frame's scratch may have had room for the body's matrix only: the
    // body is drawn, the spinning part is left out rather than drawn through
    // whatever lies at address 0.
    const uint32_t spinMatrix = load(rdram, record + d.spinMatrix);
    if (spinMatrix == 0) {
        return;
    }
    gfx::appendCommand(rdram, kLoadModelView, spinMatrix);
    gfx::appendCommand(rdram, gfx::kDisplayList, raceSpeedFanSpinModel);
}
}  // namespace

// ---- The attached fan ----

void startSpeedFanEffect(uint8_t* rdram, uint32_t racer) {
    const uint32_t fan = racer + race_player::speedFan;
    store(rdram, racer + race_player::speedFanTimer, kTimer);
    const bool plusSide = (load(rdram, racer + race_player::stateFlags) & race_player_flag::ridingBackward) != 0;
    store(rdram, fan + race_player_speed_fan::mountOffset.x, plusSide ? 0x300000u : 0xFFD00000u);  // +48.0 or -48.0
    store(rdram, fan + race_player_speed_fan::mountOffset.y, 0);
    store(rdram, fan + race_player_speed_fan::mountOffset.z, 0);
    store(rdram, fan + race_player_speed_fan::heading, plusSide ? int16_t{0} : int16_t{2048});
    store(rdram, racer + race_player::speedFanReverse, plusSide ? 1 : 0);
    setSpinOffset(rdram, race_player_speed_fan::spinOffset.of(fan));
    store(rdram, fan + race_player_speed_fan::spinAngle, 0);
    store(rdram, fan + race_player_speed_fan::growth, 1);
    store(rdram, fan + race_player_speed_fan::state, 1);
}

void updateSpeedFanEffect(uint8_t* rdram, uint32_t racer) {
    const uint32_t fan = racer + race_player::speedFan;
    const int16_t state = load(rdram, fan + race_player_speed_fan::state);
    if (state == 0) {
        return;
    }
    const auto spin = static_cast<int16_t>(load(rdram, fan + race_player_speed_fan::spinAngle) + kSpinStep);
    store(rdram, fan + race_player_speed_fan::spinAngle, spin);
    transformVec3iByFixedMatrix(rdram, racer + kPart0, fan + race_player_speed_fan::mountOffset,
                                fan + race_player_speed_fan::position);
    addVector(rdram, fan + race_player_speed_fan::position, racer + kPart0 + kFixedTransformTranslationOffset);
    const int16_t growth = load(rdram, fan + race_player_speed_fan::growth);
    const uint32_t work = allocRenderCallbackScratch(rdram, 32);
    if (work != 0) {
        makeFixedRotationY(rdram, work, load(rdram, fan + race_player_speed_fan::heading));
        multiplyFixedMatrix3s(rdram, work, racer + kPart0, fan + race_player_speed_fan::transform);
        if (state == 1) {
            for (uint32_t entry = 0; entry < 9; ++entry) {
                const Cell<int16_t> at = kFixedTransformMatrix.of(fan + race_player_speed_fan::transform).at(entry);
                store(rdram, at, static_cast<int16_t>(load(rdram, at) * growth / 16));
            }
        }
        copy_guest(rdram, fan + race_player_speed_fan::transform + kFixedTransformTranslationOffset,
                   fan + race_player_speed_fan::position, 12);
        buildSpin(rdram, work, spin, fan + race_player_speed_fan::spinOffset, fan + race_player_speed_fan::transform,
                  fan + race_player_speed_fan::spinTransform);
    }
    const bool drawn = load(rdram, racer + race_player::isGhost) == 0;
    if (state == 1) {
        if (!raceFrozen(rdram)) {
            store(rdram, fan + race_player_speed_fan::growth, static_cast<int16_t>(growth + 1));
            if (growth + 1 == kFullGrowth) {
                store(rdram, fan + race_player_speed_fan::state, 2);
            }
        }
    } else {
        if ((load(rdram, racer + race_player::stateFlags) & kEndsFan) != 0) {
            store(rdram, racer + race_player::speedFanTimer, 0);
        }
        int16_t timer = load(rdram, racer + race_player::speedFanTimer);
        if (!raceFrozen(rdram) && timer != 0) {
            timer = static_cast<int16_t>(timer - 1);
            store(rdram, racer + race_player::speedFanTimer, timer);
        }
        if (timer == 0) {
            store(rdram, fan + race_player_speed_fan::state, 0);
            spawnRaceUiExpiredSpeedFanEffect(rdram, racer);
            return;
        }
    }
    if (drawn) {
        addRenderCallback(rdram, sceneLayerRenderQueue(kFanQueue), addr::renderSpeedFanEffect, fan);
    }
}

void renderSpeedFanEffect(uint8_t* rdram, uint32_t fan) {
    drawFan(rdram, fan,
            FanDraw<uint8_t>{race_player_speed_fan::transform, race_player_speed_fan::spinTransform,
                             race_player_speed_fan::matrix, race_player_speed_fan::spinMatrix,
                             race_player_speed_fan::rebuild, race_player_speed_fan::builtInFrame});
}

// ---- The expired fan ----

void spawnRaceUiExpiredSpeedFanEffect(uint8_t* rdram, uint32_t racer) {
    const uint32_t task = createCallbackTaskPreservingArgs(rdram, addr::initRaceUiExpiredSpeedFanEffect, 0, 98);
    if (task == 0) {
        return;
    }
    const uint32_t fan = racer + race_player::speedFan;
    store(rdram, task + race_ui_expired_speed_fan::racerIndex,
          load_as<int16_t>(rdram, racer + race_player::racerIndex));
    copy_guest(rdram, task + race_ui_expired_speed_fan::position, fan + race_player_speed_fan::position, 12);
    copy_guest(rdram, task + race_ui_expired_speed_fan::transform, fan + race_player_speed_fan::transform, 32);
    store(rdram, task + race_ui_expired_speed_fan::spinAngle, load(rdram, fan + race_player_speed_fan::spinAngle));
}

void initRaceUiExpiredSpeedFanEffect(uint8_t* rdram, uint32_t task) {
    setSpinOffset(rdram, race_ui_expired_speed_fan::spinOffset.of(task));
    store(rdram, task + race_ui_expired_speed_fan::framesLeft, 15);
    store(rdram, task + race_ui_expired_speed_fan::speed, 0x20000);
    updateRaceUiExpiredSpeedFanEffect(rdram, task);
    setCallbackTaskCallback(rdram, task, addr::updateRaceUiExpiredSpeedFanEffect);
}

// Frames left count down while frozen too.
void updateRaceUiExpiredSpeedFanEffect(uint8_t* rdram, uint32_t task) {
    const auto spin = static_cast<int16_t>(load(rdram, task + race_ui_expired_speed_fan::spinAngle) + kSpinStep);
    store(rdram, task + race_ui_expired_speed_fan::spinAngle, spin);
    if (!raceFrozen(rdram)) {
        const int32_t speed = load(rdram, task + race_ui_expired_speed_fan::speed);
        store(rdram, task + race_ui_expired_speed_fan::position.y,
              load_as<uint32_t>(rdram, task + race_ui_expired_speed_fan::position.y) + static_cast<uint32_t>(speed));
        store(rdram, task + race_ui_expired_speed_fan::speed, static_cast<uint32_t>(speed) - 0x8000u);
    }
    copy_guest(rdram, task + race_ui_expired_speed_fan::transform + kFixedTransformTranslationOffset,
               task + race_ui_expired_speed_fan::position, 12);
    buildSpin(rdram, task + race_ui_expired_speed_fan::workSpin, spin, task + race_ui_expired_speed_fan::spinOffset,
              task + race_ui_expired_speed_fan::transform, task + race_ui_expired_speed_fan::spinTransform);
    const auto left = static_cast<int16_t>(load(rdram, task + race_ui_expired_speed_fan::framesLeft) - 1);
    store(rdram, task + race_ui_expired_speed_fan::framesLeft, left);
    if (left == 0) {
        removeCallbackTask(rdram, task);
        return;
    }
    const uint32_t racer = racePlayerRecord(load(rdram, task + race_ui_expired_speed_fan::racerIndex));
    if (load(rdram, racer + race_player::isGhost) == 0) {
        addRenderCallback(rdram, sceneLayerRenderQueue(kExpiredFanQueue), addr::renderRaceUiExpiredSpeedFanEffect,
                          task);
    }
}

void renderRaceUiExpiredSpeedFanEffect(uint8_t* rdram, uint32_t task) {
    drawFan(rdram, task,
            FanDraw<int16_t>{race_ui_expired_speed_fan::transform, race_ui_expired_speed_fan::spinTransform,
                             race_ui_expired_speed_fan::matrix, race_ui_expired_speed_fan::spinMatrix,
                             race_ui_expired_speed_fan::rebuild, race_ui_expired_speed_fan::builtInFrame});
}

PHC_PLAIN_FUNCTION(startSpeedFanEffect)
PHC_PLAIN_FUNCTION(updateSpeedFanEffect)
PHC_PLAIN_FUNCTION(renderSpeedFanEffect)
PHC_PLAIN_FUNCTION(spawnRaceUiExpiredSpeedFanEffect)
PHC_PLAIN_FUNCTION(initRaceUiExpiredSpeedFanEffect)
PHC_PLAIN_FUNCTION(updateRaceUiExpiredSpeedFanEffect)
PHC_PLAIN_FUNCTION(renderRaceUiExpiredSpeedFanEffect)

}  // namespace game
