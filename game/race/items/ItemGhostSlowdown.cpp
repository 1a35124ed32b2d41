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

// The ghost uses this queue while rising and falling, and the drift queue once it has struck.
constexpr uint32_t kNearQueue = 3;
constexpr uint32_t kDriftQueue = 2;
constexpr uint32_t kLoadModelView = 0x01020040;
constexpr int32_t kUnitSpeed = 0x10000;
constexpr uint16_t kGhostHit = 0x1000;

// Both the user and target fields hold racer indices written by the spawn, so one helper serves
// either.
uint32_t racerAt(const uint8_t* rdram, uint32_t task, Field<int16_t> field) {
    return racePlayerRecord(load_as<uint16_t>(rdram, task + field));
}
// Asked for at each draw rather than kept in the actor, since a block in a relocatable heap can
// move.
uint32_t segmentBase(const uint8_t* rdram, uint32_t slot) {
    return getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, slot));
}

// position = the racer's draw position with the height added to y.
void placeOver(uint8_t* rdram, uint32_t task, uint32_t racer) {
    // The caller picks the racer: the rise passes the user and the fall passes the target. The
    // switch happens between two updates at the top of the path, with no steps in between.
    copy_guest(rdram, task + ghost_slowdown_actor::position, racer + race_player::drawPosition, 12);
    store(rdram, task + ghost_slowdown_actor::position.y,
          load(rdram, task + ghost_slowdown_actor::position.y) +
              load_as<uint32_t>(rdram, task + ghost_slowdown_actor::height));
}

// Called even while the race is frozen, so both the warning and the ghost hold through a freeze. A
// ghost still waiting out its delay does not get here, so its target is not warned yet.
void warnAndDraw(uint8_t* rdram, uint32_t task) {
    store(rdram, racerAt(rdram, task, ghost_slowdown_actor::target) + race_player::itemUseFrameByte, 1);
    addRenderCallback(rdram, sceneLayerRenderQueue(kNearQueue), addr::renderGhostSlowdownActor, task);
}

// The speed changes first and the new value moves the height, so a rise from rest gives 1, 3, 6,
// 10 and so on. The sums are unsigned so that negative speeds wrap correctly.
void addSpeed(uint8_t* rdram, uint32_t task, int32_t change) {
    const uint32_t speed = load(rdram, task + ghost_slowdown_actor::speed) + static_cast<uint32_t>(change);
    store(rdram, task + ghost_slowdown_actor::speed, speed);
    store(rdram, task + ghost_slowdown_actor::height,
          load_as<uint32_t>(rdram, task + ghost_slowdown_actor::height) + speed);
}
}  // namespace

// Ghosts are staggered by how many were created, not by target index. With four racers and user 1,
// the targets 0, 2 and 3 get delays of 0, 3 and 6.
void spawnGhostSlowdownTargets(uint8_t* rdram, int16_t userIndex) {
    int16_t created = 0;
    for (int16_t target = 0;; ++target) {
        const auto count = static_cast<int8_t>(load(rdram, raceSession + race_session::activeRacerCount));
        if (target >= count || target >= static_cast<int16_t>(kRacePlayerCount)) {
            return;
        }
        if (target == userIndex) {
            continue;
        }
        const uint32_t task = createCallbackTaskPreservingArgs(rdram, addr::initGhostSlowdownActor, 0, 30);
        // When no task is available this target goes without a ghost. The counter is not raised,
        // so the next ghost takes the unused delay and leaves no gap.
        if (task == 0) {
            continue;
        }
        // These fields must be set before the init callback runs, as it uses the user index for
        // its sound and does not fill in any of the three.
        store(rdram, task + ghost_slowdown_actor::user, userIndex);
        store(rdram, task + ghost_slowdown_actor::target, target);
        store(rdram, task + ghost_slowdown_actor::delay, static_cast<int16_t>(3 * created));
        ++created;
    }
}

// Leaves user, target and delay as the spawn set them. The sound plays here, before the delay has
// been waited out.
void initGhostSlowdownActor(uint8_t* rdram, uint32_t task) {
    store(rdram, task + ghost_slowdown_actor::growth, 1);
    store(rdram, task + ghost_slowdown_actor::height, 0);
    store(rdram, task + ghost_slowdown_actor::speed, 0);
    store(rdram, task + ghost_slowdown_actor::armed, 1);
    enqueuePositionalSoundEffect(rdram, 13, racerAt(rdram, task, ghost_slowdown_actor::user) + race_player::positionX,
                                 127, 50);
    setCallbackTaskCallback(rdram, task, addr::updateGhostSlowdownRise);
}

void updateGhostSlowdownRise(uint8_t* rdram, uint32_t task) {
    const int16_t delay = load(rdram, task + ghost_slowdown_actor::delay);
    // A delay of 3 uses up three unfrozen updates, including the one that brings it to 0, and the
    // ghost first moves and shows on the fourth.
    if (delay != 0) {
        if (!raceFrozen(rdram)) {
            store(rdram, task + ghost_slowdown_actor::delay, static_cast<int16_t>(delay - 1));
        }
        return;
    }
    if (!raceFrozen(rdram)) {
        addSpeed(rdram, task, kUnitSpeed);
        // The transform must be reset before each scaling, or the factors would multiply from one
        // frame to the next.
        initFixedTransform(rdram, task + ghost_slowdown_actor::transform);
        placeOver(rdram, task, racerAt(rdram, task, ghost_slowdown_actor::user));
        const int16_t growth = load(rdram, task + ghost_slowdown_actor::growth);
        for (uint32_t entry = 0; entry < 9; ++entry) {
            const Cell<int16_t> at = kFixedTransformMatrix.of(task + ghost_slowdown_actor::transform).at(entry);
            // The nine matrix entries are scaled by growth / 64, from 1/64 on the first moving
            // update to 16/64, a quarter, on the sixteenth. Later states never reset the
            // transform, so the ghost keeps that size.
            store(rdram, at, static_cast<int16_t>(load(rdram, at) * growth / 64));
        }
        if (growth != 16) {
            store(rdram, task + ghost_slowdown_actor::growth, static_cast<int16_t>(growth + 1));
        }
        // With heights of n(n+1)/2, the seventeenth moving update reaches 153 and the eighteenth
        // 171, which ends the rise. The speed is replaced with -1.0, so the fall does not have to
        // use up the upward speed first.
        if (load(rdram, task + ghost_slowdown_actor::height) > 0xA00000) {  // 160.0
            store(rdram, task + ghost_slowdown_actor::speed, -kUnitSpeed);
            setCallbackTaskCallback(rdram, task, addr::updateGhostSlowdownImpact);
        }
    }
    warnAndDraw(rdram, task);
}

void updateGhostSlowdownImpact(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        addSpeed(rdram, task, -kUnitSpeed);
        const int32_t height = load(rdram, task + ghost_slowdown_actor::height);
        const uint32_t target = racerAt(rdram, task, ghost_slowdown_actor::target);
        // From 171 the fall reaches 36, then 19, then 1. The hit lands at 19, and the armed flag
        // stops a second one at 1, which is also below 32.
        if (height < 0x200000 && load(rdram, task + ghost_slowdown_actor::armed) != 0) {  // 32.0
            enqueuePositionalSoundEffect(rdram, 12, target + race_player::positionX, 127, 50);
            // The bit is ORed in so that other hits already pending on the target are kept.
            store(rdram, target + race_player::pendingHitBits,
                  load(rdram, target + race_player::pendingHitBits) | kGhostHit);
            store(rdram, target + race_player::lastAttackerIndex, load(rdram, task + ghost_slowdown_actor::user));
            store(rdram, task + ghost_slowdown_actor::armed, 0);
        }
        if (height < 0x100000) {  // 16.0
            // The delay field is reused as the drift's countdown, and the speed turns upward to
            // start it.
            store(rdram, task + ghost_slowdown_actor::delay, 20);
            store(rdram, task + ghost_slowdown_actor::speed, 0x80000);
            setCallbackTaskCallback(rdram, task, addr::updateGhostSlowdownDriftAway);
        }
        // Runs after the height has moved, and also on the update that changes state, so the drift
        // starts from the ghost's last place over the target.
        placeOver(rdram, task, target);
    }
    warnAndDraw(rdram, task);
}

// The position is now moved directly, so the ghost no longer follows its target. It shifts 2 in x
// and 1 in z per update, while y gains 7, 6, 5 and so on, then sinks as the speed turns negative.
void updateGhostSlowdownDriftAway(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        const uint32_t speed = load(rdram, task + ghost_slowdown_actor::speed) - static_cast<uint32_t>(kUnitSpeed);
        store(rdram, task + ghost_slowdown_actor::speed, speed);
        store(rdram, task + ghost_slowdown_actor::position.x,
              load(rdram, task + ghost_slowdown_actor::position.x) + 0x20000u);
        store(rdram, task + ghost_slowdown_actor::position.y,
              load(rdram, task + ghost_slowdown_actor::position.y) + speed);
        store(rdram, task + ghost_slowdown_actor::position.z,
              load(rdram, task + ghost_slowdown_actor::position.z) + 0x10000u);
        store(rdram, task + ghost_slowdown_actor::delay,
              static_cast<int16_t>(load(rdram, task + ghost_slowdown_actor::delay) - 1));
    }
    // Tested outside the frozen check, but a freeze leaves the delay above zero, so the ghost is
    // still drawn. From 20, nineteen drift updates are drawn and the twentieth removes the task.
    if (load(rdram, task + ghost_slowdown_actor::delay) == 0) {
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(kDriftQueue), addr::renderGhostSlowdownActor, task);
}

void renderGhostSlowdownActor(uint8_t* rdram, uint32_t task) {
    const int16_t now = load(rdram, drawFrameCounter);
    if (firstViewportPass(rdram)) {
        store(rdram, task + ghost_slowdown_actor::rebuild, 1);
    }
    if (load(rdram, task + ghost_slowdown_actor::rebuild) != 0) {
        store(rdram, task + ghost_slowdown_actor::rebuild, 0);
        const VectorCell<uint32_t> translation{task + ghost_slowdown_actor::transform +
                                               kFixedTransformTranslationOffset};
        copy_guest(rdram, translation, task + ghost_slowdown_actor::position, 12);
        // The lift of 3.5 is added to the transform's copy, not to the actor's position, so it
        // does not build up from frame to frame.
        store(rdram, translation.y, load(rdram, translation.y) + 0x38000u);  // 3.5
        store(rdram, task + ghost_slowdown_actor::matrix,
              allocFixedTransformMatrix(rdram, task + ghost_slowdown_actor::transform));
        store(rdram, task + ghost_slowdown_actor::builtInFrame, now);
    }
    const uint32_t matrix = load(rdram, task + ghost_slowdown_actor::matrix);
    // The zero test is needed besides the frame test, because the frame number is stored whatever
    // the allocation returned.
    if (matrix == 0 || load(rdram, task + ghost_slowdown_actor::builtInFrame) != now) {
        return;
    }
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    // Both segment bases and the matrix are set before the model's display list is called, because
    // the list is drawn with whatever state is current at that point.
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
