// Held items, shields and actions: fired on Z and B, or on a computer racer's
// rolls (every 11th frame, an item only when a human racer is ahead within
// the aim box and cone). Each use creates its effect's callback task from the
// item and action tables (init, quota kind, priority, user id), or calls the
// effect's spawn function; the items and effects themselves are their own
// component's.

#include "game/race/racer/RacerItemUse.h"

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/RandomNumbers.h"
#include "game/race/FunctionIds.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/RaceEffectSpawns.h"
#include "game/race/items/FunctionIds.h"
#include "game/race/racer/FunctionIds.h"

namespace game {

namespace {

using namespace race_player;
using arith::wrapSub;

constexpr uint32_t kZ = 0x2000;
constexpr uint32_t kB = 0x4000;
constexpr uint8_t kRollInterval = 10;
constexpr uint8_t kAfterAimedUse = 0xC2;  // 194 frames before the next roll
constexpr int32_t kAimBox = 0x5FFFFFF;
constexpr int32_t kConeLow = 0x200;
constexpr int32_t kConeHigh = 0xE00;
constexpr uint32_t kItemPriority = 60;
constexpr uint32_t kShockKind = 5;
constexpr uint32_t kShockPriority = 4;
constexpr int16_t kActionSixFrames = 180;
constexpr int16_t kActionSixSound = 16;

constexpr RaceItemUse kItems[] = {
    {1, addr::initWideHomingItemProjectile},       {2, addr::initLongRangeHomingItemProjectile},
    {3, addr::initCloseRangeHomingItemProjectile}, {4, addr::initBouncingItemProjectile},
    {5, addr::initAreaBlastItemProjectile},
};

// A roll of the countdown byte at `field`: when it is 0 it is reloaded and a
// random byte at most `chance` says yes; otherwise it counts down, wrapping
// as a byte.
bool rollUse(uint8_t* rdram, uint32_t racer, Field<uint8_t> field, uint8_t chance) {
    const uint8_t left = load(rdram, racer + field);
    if (left == 0) {
        store(rdram, racer + field, kRollInterval);
        return randomNextMain(rdram) <= chance;
    }
    store(rdram, racer + field, static_cast<uint8_t>(left - 1));
    return false;
}

// A human racer ahead of the computer racer within the box and the cone.
bool aimAtHumanAhead(uint8_t* rdram, uint32_t racer) {
    bool use = false;
    for (uint32_t i = 0; i < kRacePlayerCount; ++i) {
        const uint32_t other = racePlayerRecord(i);
        if (load(rdram, other + cpuControlled) != 0) {
            continue;
        }
        const int32_t dx = wrapSub(load(rdram, other + positionX), load(rdram, racer + positionX));
        const int32_t dz = wrapSub(load(rdram, other + positionZ), load(rdram, racer + positionZ));
        if (dx < -kAimBox || dx > kAimBox || dz < -kAimBox || dz > kAimBox) {
            continue;
        }
        const int32_t rel =
            wrapSub(calculateFixedAngleFromDeltaXZ(rdram, dx, dz), load(rdram, racer + heading)) & 0xFFF;
        if (rel < kConeLow || rel > kConeHigh) {
            use = true;
            store(rdram, racer + itemUseCountdown, kAfterAimedUse);
        }
    }
    return use;
}

// Creates a use's task; after it, the shock effect. Whether it was created.
bool createUse(uint8_t* rdram, uint32_t init, uint16_t index) {
    if (createCallbackTaskWithUserIdPreservingArgs(rdram, init, index + 1u, kItemPriority, index) == 0) {
        return false;
    }
    createCallbackTaskWithUserIdPreservingArgs(rdram, addr::initRacePlayerShockEffect, kShockKind, kShockPriority,
                                               index);
    return true;
}

}  // namespace

std::span<const RaceItemUse> raceItemUses() { return kItems; }

void updateRacePlayerItemEffectUse(uint8_t* rdram, uint32_t racer) {
    bool use = false;
    if (load(rdram, racer + cpuControlled) == 0) {
        use = (load(rdram, racer + pressedButtons) & kZ) != 0;
    } else {
        use = rollUse(rdram, racer, itemUseCountdown, load(rdram, racer + itemUseChance));
        if (use && load(rdram, racer + heldItemCount) != 0) {
            use = aimAtHumanAhead(rdram, racer);
        }
    }
    if (!use) {
        return;
    }
    const uint16_t index = load(rdram, racer + racerIndex);
    if (load(rdram, racer + heldItemCount) != 0) {
        const int8_t kind = load(rdram, racer + heldItemKind);
        for (const RaceItemUse& item : kItems) {
            if (item.kind == kind && createUse(rdram, item.init, index)) {
                store(rdram, racer + heldItemCount, static_cast<int8_t>(load(rdram, racer + heldItemCount) - 1));
            }
        }
        if (load(rdram, racer + heldItemCount) == 0) {
            store(rdram, racer + heldItemKind, 0);
        }
    }
    if (load(rdram, racer + itemUseWord) != 0 && createUse(rdram, addr::initShieldProjectile, index)) {
        store(rdram, racer + itemUseWord, static_cast<int16_t>(load(rdram, racer + itemUseWord) - 1));
    }
}

void updateRacePlayerActionEffectUse(uint8_t* rdram, uint32_t racer) {
    const bool computer = load(rdram, racer + cpuControlled) != 0;
    const uint8_t kind = load_as<uint8_t>(rdram, racer + heldActionKind);
    bool use = false;
    if (!computer) {
        use = (load(rdram, racer + pressedButtons) & kB) != 0;
    } else {
        use = rollUse(rdram, racer, actionUseCountdown, load(rdram, racer + actionUseChance));
        if (kind == 6) {
            use = load(rdram, racer + itemUseFrameByte) != 0;
        }
    }
    if (!use || kind == 0) {
        return;
    }
    const uint16_t index = load(rdram, racer + racerIndex);
    bool consumed = true;
    switch (kind) {
        case 1:
            consumed = load(rdram, racer + speedFanTimer) == 0;
            if (consumed) {
                startSpeedFanEffect(rdram, racer);
            }
            break;
        case 2:
            spawnRacePlayerSparkleEffect(rdram, index);
            break;
        case 3:
            spawnGhostSlowdownTargets(rdram, index);
            break;
        case 4:
            // Consumed even when the pool had no room for its task.
            createCallbackTaskWithUserIdPreservingArgs(rdram, addr::initFallingActionProjectile, 0, kItemPriority,
                                                       index);
            break;
        case 5:
            if (!computer) {
                createCallbackTaskWithUserIdPreservingArgs(rdram, addr::initForwardActionProjectileEffect, 0, 3, index);
            }
            break;
        case 6:
            consumed = load(rdram, racer + invisibleTimer) == 0;
            if (consumed) {
                store(rdram, racer + invisibleTimer, kActionSixFrames);
                enqueuePositionalSoundEffect(rdram, kActionSixSound, racer + positionX, 127, 50);
            }
            break;
        default:
            consumed = false;
            break;
    }
    if (consumed) {
        store(rdram, racer + heldActionKind, 0);
    }
}

PHC_PLAIN_FUNCTION(updateRacePlayerItemEffectUse)
PHC_PLAIN_FUNCTION(updateRacePlayerActionEffectUse)

}  // namespace game
