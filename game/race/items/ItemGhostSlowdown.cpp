// The ghost action: one ghost for every other racer rises out of the user,
// flies over to its target, drops onto it and gives it the ghost-slowdown hit
// (hit-request bit 0x1000, the user as its attacker), then drifts away. While
// it rises and falls it sets its target's warning byte every frame.
//
// The spawn stops at the four racer records even when the race's racer count
// says more: a larger count would have its ghosts write hit bits and warning
// bytes past the last record.
//
// The draw keeps its matrix word from the frame's first viewport pass; the
// frame of the build is kept beside it so that a pass whose frame built no
// matrix draws nothing rather than use scratch of an earlier frame.

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FixedMath.h"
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
namespace gs = ghost_slowdown_actor;

constexpr uint32_t kNearQueue = 3;
constexpr uint32_t kDriftQueue = 2;
constexpr uint32_t kLoadModelView = 0x01020040;
constexpr int32_t kUnitSpeed = 0x10000;
constexpr uint16_t kGhostHit = 0x1000;

uint32_t racerAt(const uint8_t* rdram, uint32_t task, uint32_t field) {
    return racePlayerRecord(load_u16(rdram, task + field));
}
uint32_t segmentBase(const uint8_t* rdram, uint32_t slot) {
    return getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, slot));
}

// position = the racer's draw position with the height added to y.
void placeOver(uint8_t* rdram, uint32_t task, uint32_t racer) {
    copy_guest(rdram, task + gs::position, racer + race_player::drawPosition, 12);
    store_u32(rdram, task + gs::position + 4,
              load_u32(rdram, task + gs::position + 4) + load_u32(rdram, task + gs::height));
}

void warnAndDraw(uint8_t* rdram, uint32_t task) {
    store_u8(rdram, racerAt(rdram, task, gs::target) + race_player::itemUseFrameByte, 1);
    addRenderCallback(rdram, sceneLayerRenderQueue(kNearQueue), addr::renderGhostSlowdownActor, task);
}

void addSpeed(uint8_t* rdram, uint32_t task, int32_t change) {
    const uint32_t speed = load_u32(rdram, task + gs::speed) + static_cast<uint32_t>(change);
    store_u32(rdram, task + gs::speed, speed);
    store_u32(rdram, task + gs::height, load_u32(rdram, task + gs::height) + speed);
}
}  // namespace

void spawnGhostSlowdownTargets(uint8_t* rdram, int16_t userIndex) {
    int16_t created = 0;
    for (int16_t target = 0;; ++target) {
        const auto count = static_cast<int8_t>(load_u8(rdram, raceSession + race_session::activeRacerCount));
        if (target >= count || target >= static_cast<int16_t>(kRacePlayerCount)) {
            return;
        }
        if (target == userIndex) {
            continue;
        }
        const uint32_t task = createCallbackTaskPreservingArgs(rdram, addr::initGhostSlowdownActor, 0, 30);
        if (task == 0) {
            continue;
        }
        store_s16(rdram, task + gs::user, userIndex);
        store_s16(rdram, task + gs::target, target);
        store_s16(rdram, task + gs::delay, static_cast<int16_t>(3 * created));
        ++created;
    }
}

void initGhostSlowdownActor(uint8_t* rdram, uint32_t task) {
    store_s16(rdram, task + gs::growth, 1);
    store_s32(rdram, task + gs::height, 0);
    store_s32(rdram, task + gs::speed, 0);
    store_u8(rdram, task + gs::armed, 1);
    enqueuePositionalSoundEffect(rdram, 13, racerAt(rdram, task, gs::user) + race_player::positionX, 127, 50);
    setCallbackTaskCallback(rdram, task, addr::updateGhostSlowdownRise);
}

void updateGhostSlowdownRise(uint8_t* rdram, uint32_t task) {
    const int16_t delay = load_s16(rdram, task + gs::delay);
    if (delay != 0) {
        if (!raceFrozen(rdram)) {
            store_s16(rdram, task + gs::delay, static_cast<int16_t>(delay - 1));
        }
        return;
    }
    if (!raceFrozen(rdram)) {
        addSpeed(rdram, task, kUnitSpeed);
        initFixedTransform(rdram, task + gs::transform);
        placeOver(rdram, task, racerAt(rdram, task, gs::user));
        const int16_t growth = load_s16(rdram, task + gs::growth);
        for (uint32_t entry = 0; entry < 9; ++entry) {
            const uint32_t at = task + gs::transform + 2 * entry;
            store_s16(rdram, at, static_cast<int16_t>(load_s16(rdram, at) * growth / 64));
        }
        if (growth != 16) {
            store_s16(rdram, task + gs::growth, static_cast<int16_t>(growth + 1));
        }
        if (load_s32(rdram, task + gs::height) > 0xA00000) {  // 160.0
            store_s32(rdram, task + gs::speed, -kUnitSpeed);
            setCallbackTaskCallback(rdram, task, addr::updateGhostSlowdownImpact);
        }
    }
    warnAndDraw(rdram, task);
}

void updateGhostSlowdownImpact(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        addSpeed(rdram, task, -kUnitSpeed);
        const int32_t height = load_s32(rdram, task + gs::height);
        const uint32_t target = racerAt(rdram, task, gs::target);
        if (height < 0x200000 && load_u8(rdram, task + gs::armed) != 0) {  // 32.0
            enqueuePositionalSoundEffect(rdram, 12, target + race_player::positionX, 127, 50);
            store_u16(rdram, target + race_player::pendingHitBits,
                      load_u16(rdram, target + race_player::pendingHitBits) | kGhostHit);
            store_s16(rdram, target + race_player::lastAttackerIndex, load_s16(rdram, task + gs::user));
            store_u8(rdram, task + gs::armed, 0);
        }
        if (height < 0x100000) {  // 16.0
            store_s16(rdram, task + gs::delay, 20);
            store_s32(rdram, task + gs::speed, 0x80000);
            setCallbackTaskCallback(rdram, task, addr::updateGhostSlowdownDriftAway);
        }
        placeOver(rdram, task, target);
    }
    warnAndDraw(rdram, task);
}

void updateGhostSlowdownDriftAway(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        const uint32_t speed = load_u32(rdram, task + gs::speed) - static_cast<uint32_t>(kUnitSpeed);
        store_u32(rdram, task + gs::speed, speed);
        store_u32(rdram, task + gs::position, load_u32(rdram, task + gs::position) + 0x20000u);
        store_u32(rdram, task + gs::position + 4, load_u32(rdram, task + gs::position + 4) + speed);
        store_u32(rdram, task + gs::position + 8, load_u32(rdram, task + gs::position + 8) + 0x10000u);
        store_s16(rdram, task + gs::delay, static_cast<int16_t>(load_s16(rdram, task + gs::delay) - 1));
    }
    if (load_s16(rdram, task + gs::delay) == 0) {
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(kDriftQueue), addr::renderGhostSlowdownActor, task);
}

void renderGhostSlowdownActor(uint8_t* rdram, uint32_t task) {
    const int16_t now = load_s16(rdram, drawFrameCounter);
    if (firstViewportPass(rdram)) {
        store_u8(rdram, task + gs::rebuild, 1);
    }
    if (load_u8(rdram, task + gs::rebuild) != 0) {
        store_u8(rdram, task + gs::rebuild, 0);
        const uint32_t translation = task + gs::transform + kFixedTransformTranslationOffset;
        copy_guest(rdram, translation, task + gs::position, 12);
        store_u32(rdram, translation + 4, load_u32(rdram, translation + 4) + 0x38000u);  // 3.5
        store_u32(rdram, task + gs::matrix, allocFixedTransformMatrix(rdram, task + gs::transform));
        store_s16(rdram, task + gs::builtInFrame, now);
    }
    const uint32_t matrix = load_u32(rdram, task + gs::matrix);
    if (matrix == 0 || load_s16(rdram, task + gs::builtInFrame) != now) {
        return;
    }
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    gfx::appendCommand(rdram, 0xBC000806, segmentBase(rdram, kRaceEffectModelSlot));  // segment 2
    gfx::appendCommand(rdram, 0xBC000C06, segmentBase(rdram, kRaceEffectDataSlot));   // segment 3
    gfx::appendCommand(rdram, kLoadModelView, matrix);
    gfx::appendCommand(rdram, gfx::kDisplayList, raceGhostSlowdownModel);
}

PHC_PLAIN_FUNCTION(spawnGhostSlowdownTargets)
PHC_PLAIN_FUNCTION(initGhostSlowdownActor)
PHC_PLAIN_FUNCTION(updateGhostSlowdownRise)
PHC_PLAIN_FUNCTION(updateGhostSlowdownImpact)
PHC_PLAIN_FUNCTION(updateGhostSlowdownDriftAway)
PHC_PLAIN_FUNCTION(renderGhostSlowdownActor)

}  // namespace game
