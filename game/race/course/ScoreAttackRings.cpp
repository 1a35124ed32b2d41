// The score attack rings: target models standing on a course, solid for every
// racer and hit by racer 0's attack volumes. A hit ring bursts into eight
// text particles, counts one hit for racer 0 and is gone for the rest of the
// race. The list is game data whose state words the task writes in place; the
// ring matrices (the heading, at a twelfth of the model's size) are packed once
// into a heap block of slot 38. When the heap cannot hold them the field stays
// 0 and no ring is drawn, where the game would pack them over address 0, while
// the pushes and hits go on.

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/race/FunctionIds.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/course/CourseObjects.h"
#include "game/race/course/CoursePickups.h"
#include "game/race/course/CourseRacerContacts.h"
#include "game/race/course/FunctionIds.h"
#include "game/race/course/RaceEffectSpawns.h"

namespace game {

using namespace course;

namespace {

namespace ring = score_attack_ring;
namespace rings = score_attack_rings;
namespace volume = race_attack_volume;

// The matrix init's FixedTransform (the game's stack variable).
constexpr uint32_t kLocalTransform = 0xF8;  // to the end of the user area (0x118)

constexpr uint32_t kRacer0 = racePlayers;
constexpr int32_t kRingRadius = 0xE0000;  // 14.0: the cylinder, and the hit sphere's centre height
constexpr int32_t kRingHeight = 0x100000;
constexpr int32_t kBurstLift = 0x70000;
// Attack volume lists are a few nodes long; a longer walk can only be a list
// that loops back on itself (a damaged savestate), which ends it.
constexpr uint32_t kAttackVolumeWalkLimit = 256;

uint32_t ringList(const uint8_t* rdram) {
    const auto course = static_cast<uint32_t>(static_cast<int32_t>(load(rdram, raceSession + race_session::courseId)));
    return load(rdram, raceScoreAttackRingLists.at(course));
}
int16_t ringState(const uint8_t* rdram, uint32_t record) { return load(rdram, record + ring::state); }

int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
bool strictlyWithin(int32_t value, int32_t reach) { return -static_cast<int64_t>(reach) < value && value < reach; }

// Whether an unspent volume reaches the sphere of radius 14.0 centred 14.0
// above the ring's base point: a strict box test, then the distance.
bool volumeHitsRing(const uint8_t* rdram, uint32_t node, uint32_t record) {
    const int32_t reach = static_cast<int32_t>(static_cast<uint32_t>(load(rdram, node + volume::radius)) +
                                               static_cast<uint32_t>(kRingRadius));
    const VectorCell<int32_t> at{record + ring::position};
    const int32_t dx = wrapSub(load(rdram, node + volume::position.x), load(rdram, at.x));
    const int32_t dy = wrapSub(wrapSub(load(rdram, node + volume::position.y), load(rdram, at.y)), kRingRadius);
    const int32_t dz = wrapSub(load(rdram, node + volume::position.z), load(rdram, at.z));
    if (!strictlyWithin(dx, reach) || !strictlyWithin(dy, reach) || !strictlyWithin(dz, reach)) {
        return false;
    }
    // Signed 64-bit squares summed in 64 bits, wrapping as the console's do.
    const uint64_t sum = static_cast<uint64_t>(static_cast<int64_t>(dx) * dx) +
                         static_cast<uint64_t>(static_cast<int64_t>(dy) * dy) +
                         static_cast<uint64_t>(static_cast<int64_t>(dz) * dz);
    return static_cast<int64_t>(integerSquareRoot64(sum)) < reach;
}

// The first unspent volume of racer 0 that hits the ring, or 0.
uint32_t firstHittingVolume(const uint8_t* rdram, uint32_t record) {
    uint32_t node = load_as<uint32_t>(rdram, kRacer0 + race_player::shieldActive);  // attackVolumeListHead
    for (uint32_t walked = 0; node != 0 && walked < kAttackVolumeWalkLimit; ++walked) {
        if (load(rdram, node + volume::spent) == 0 && volumeHitsRing(rdram, node, record)) {
            return node;
        }
        node = load(rdram, node + volume::next);
    }
    return 0;
}

struct RingInit {
    uint32_t task;
};

}  // namespace

// (task): the count into racer 0 and the task, the matrices, then the update;
// with an empty list the task stays on this callback.
PHC_STEP_FUNCTION(initRaceScoreAttackRings, RingInit) {
    self.task = arg(ctx, 0);
    {
        int16_t count = 0;
        for (uint32_t record = ringList(rdram); ringState(rdram, record) != ring::kEndOfList; record += ring::stride) {
            ++count;
        }
        store(rdram, kRacer0 + race_player::ringsOnCourse, count);  // scoreAttackRingTotal
        store(rdram, self.task + rings::ringCount, count);
    }
    if (load(rdram, self.task + rings::ringCount) == 0) {
        PHC_RETURN;
    }
    store(
        rdram, self.task + rings::ringMatrices,
        allocCourseMatrixBlock(rdram, kScoreAttackRingMatrixAssetSlot,
                               static_cast<uint32_t>(load(rdram, self.task + rings::ringCount)), "score attack ring"));
    PHC_CALL(initRaceScoreAttackRingMatrices, self.task);
    setCallbackTaskCallback(rdram, self.task, addr::updateRaceScoreAttackRings);
    PHC_END;
}

// Each ring standing, and its matrix when there is a block: the heading with
// every element divided by 12 (truncating), at the ring's base point.
PHC_STEP_FUNCTION(initRaceScoreAttackRingMatrices, RingInit) {
    self.task = arg(ctx, 0);
    {
        const uint32_t matrices = load(rdram, self.task + rings::ringMatrices);
        const int16_t count = load(rdram, self.task + rings::ringCount);
        const uint32_t local = self.task + kLocalTransform;
        for (int16_t i = 0; i < count; ++i) {
            const uint32_t record = ringList(rdram) + ring::stride * static_cast<uint32_t>(i);
            makeFixedRotationY(rdram, local, load(rdram, record + ring::heading));
            for (uint32_t e = 0; e < 9; ++e) {
                const Cell<int16_t> entry = kFixedTransformMatrix.of(local).at(e);
                store(rdram, entry, static_cast<int16_t>(load(rdram, entry) / 12));
            }
            copy_guest(rdram, local + kFixedTransformTranslationOffset, record + ring::position, 12);
            if (matrices != 0) {
                packFixedTransformMatrix(rdram, local, matrices + kConsoleMatrixSize * static_cast<uint32_t>(i));
            }
            store(rdram, record + ring::state, 1);
        }
    }
    if (load(rdram, self.task + rings::ringMatrices) != 0) {
        PHC_CALL_NATIVE(osWritebackDCache, load(rdram, self.task + rings::ringMatrices),
                        static_cast<uint32_t>(load(rdram, self.task + rings::ringCount)) * kConsoleMatrixSize);
    }
    PHC_END;
}

// Standing rings push every racer out and take the first of racer 0's unspent
// volumes that reaches them, which is spent on that ring alone.
void updateRaceScoreAttackRings(uint8_t* rdram, uint32_t task) {
    for (uint32_t record = ringList(rdram); ringState(rdram, record) != ring::kEndOfList; record += ring::stride) {
        if (ringState(rdram, record) == 0) {
            continue;
        }
        const VectorCell<int32_t> position{record + ring::position};
        pushRacePlayersOutOfCylinderAndApplyItemHit(rdram, position, kRingRadius, kRingHeight, 2);
        const uint32_t node = firstHittingVolume(rdram, record);
        if (node == 0) {
            continue;
        }
        store(rdram, node + volume::spent, 1);
        for (uint8_t k = 0; k < 8; ++k) {
            spawnRaceUiAltBurstTextParticle(
                rdram, load(rdram, position.x),
                static_cast<int32_t>(load_as<uint32_t>(rdram, position.y) + static_cast<uint32_t>(kBurstLift)),
                load(rdram, position.z), static_cast<int16_t>(k));
        }
        store(rdram, record + ring::state, 0);
        const Cell<int16_t> hits = kRacer0 + race_player::ringsHit;  // scoreAttackRingsHit
        store(rdram, hits, static_cast<int16_t>(load(rdram, hits) + 1));
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(2), addr::renderRaceScoreAttackRings, task);
}

// The standing rings near this viewport's camera; the segments go before the
// first one drawn, and nothing is written when none is.
void renderRaceScoreAttackRings(uint8_t* rdram, uint32_t task) {
    const uint32_t matrices = load(rdram, task + rings::ringMatrices);
    bool segmentsSet = false;
    uint32_t i = 0;
    for (uint32_t record = ringList(rdram); ringState(rdram, record) != ring::kEndOfList; record += ring::stride, ++i) {
        if (matrices == 0 || ringState(rdram, record) == 0 ||
            isPositionNearCurrentRaceViewportCamera(rdram, record + ring::position) == 0) {
            continue;
        }
        if (!segmentsSet) {
            gfx::appendCommand(rdram, gfx::kPipeSync, 0);
            gfx::appendCommand(rdram, 0xBC000806,
                               getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, kCourseObjectModelAssetSlot)));
            gfx::appendCommand(rdram, 0xBC000C06,
                               getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, kCourseObjectDataAssetSlot)));
            segmentsSet = true;
        }
        gfx::appendCommand(rdram, kLoadModelViewMatrix, matrices + kConsoleMatrixSize * i);
        gfx::appendCommand(rdram, gfx::kDisplayList, scoreAttackRingDisplayList);
    }
}

PHC_PLAIN_FUNCTION(updateRaceScoreAttackRings)
PHC_PLAIN_FUNCTION(renderRaceScoreAttackRings)

}  // namespace game
