// The shards a collected pickup throws out: eight triangles launched along the
// game's shard table turned by the box's yaw, each spinning by three random
// steps, falling 1.0 per frame per frame and gone after nine drawn frames. The
// task is created keeping its user area, so the angles the spawn does not
// write start as the record last held them, as in the game. The rotation the
// init turns the launch vector by lies in the unused end of the user area,
// where the game keeps it on its stack.

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/RandomNumbers.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/course/CourseObjects.h"
#include "game/race/course/CoursePickups.h"
#include "game/race/course/FunctionIds.h"

namespace game {

using namespace course;

namespace {

namespace shard = pickup_shard;

constexpr uint32_t kLocalTransform = 0xF8;  // to the end of the user area (0x118)
constexpr uint32_t kShardTextureSize = 32;

bool raceFrozen(const uint8_t* rdram) { return load(rdram, raceSession + race_session::freezeFlag) != 0; }

int16_t randomSpin(uint8_t* rdram) { return static_cast<int16_t>(static_cast<int32_t>(randomNextMain(rdram)) - 128); }

void addAngle(uint8_t* rdram, uint32_t angle, uint32_t spin) {
    store_s16(rdram, angle, static_cast<int16_t>(load_s16(rdram, angle) + load_s16(rdram, spin)));
}

}  // namespace

void spawnPickupShardParticle(uint8_t* rdram, int32_t x, int32_t y, int32_t z, int16_t yaw, int16_t shardIndex) {
    const uint32_t task =
        createCallbackTaskPreservingArgs(rdram, addr::initPickupShardParticle, shard::kKind, shard::kPriority);
    if (task == 0) {
        return;
    }
    store(rdram, task + shard::shardIndex, shardIndex);
    store(rdram, task + shard::position.x, x);
    store(rdram, task + shard::position.y, y);
    store(rdram, task + shard::position.z, z);
    store(rdram, task + shard::angleY, yaw);
}

void initPickupShardParticle(uint8_t* rdram, uint32_t task) {
    store(rdram, task + shard::lifetime, shard::kLifetime);
    store(rdram, task + shard::spinX, randomSpin(rdram));
    store(rdram, task + shard::spinY, randomSpin(rdram));
    store(rdram, task + shard::spinZ, randomSpin(rdram));
    const uint32_t local = task + kLocalTransform;
    makeFixedRotationY(rdram, local, load(rdram, task + shard::angleY));
    const auto index = static_cast<uint32_t>(static_cast<int32_t>(load(rdram, task + shard::shardIndex)));
    transformVec3iByFixedMatrix(rdram, local, pickupShardVelocityTable + 12u * index, task + shard::velocity);
    getAssetTableImageAndPalette(rdram,
                                 getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, kCoursePictureAssetSlot)),
                                 race_pickup::kTopPicture, task + shard::shardImage, task + shard::shardPalette);
    setCallbackTaskCallback(rdram, task, addr::updatePickupShardParticle);
}

// Ages, moves and spins unless the race is frozen; freed on the update that
// finds its lifetime at 0.
void updatePickupShardParticle(uint8_t* rdram, uint32_t task) {
    const bool frozen = raceFrozen(rdram);
    if (!frozen) {
        store(rdram, task + shard::lifetime, static_cast<int16_t>(load(rdram, task + shard::lifetime) - 1));
    }
    if (load(rdram, task + shard::lifetime) == 0) {
        removeCallbackTask(rdram, task);
        return;
    }
    if (!frozen) {
        for (uint32_t axis = 0; axis < 12; axis += 4) {
            store_u32(rdram, task + shard::position + axis,
                      load_u32(rdram, task + shard::position + axis) + load_u32(rdram, task + shard::velocity + axis));
        }
        store(rdram, task + shard::velocity.y, load_as<uint32_t>(rdram, task + shard::velocity.y) - 0x10000u);
        addAngle(rdram, task + shard::angleX, task + shard::spinX);
        addAngle(rdram, task + shard::angleY, task + shard::spinY);
        addAngle(rdram, task + shard::angleZ, task + shard::spinZ);
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(5), addr::renderPickupShardParticle, task);
}

// One triangle of the box's vertices in both windings, so it shows from
// either side; its matrix is built in the first viewport that sees it.
void renderPickupShardParticle(uint8_t* rdram, uint32_t task) {
    if (load(rdram, isFirstViewportPass) != 0) {
        store(rdram, task + shard::rebuildMatrices, 1);
    }
    if (isPositionNearCurrentRaceViewportCamera(rdram, task + shard::position) == 0) {
        return;
    }
    if (load(rdram, task + shard::rebuildMatrices) != 0) {
        const uint32_t local = task + kLocalTransform;
        makeFixedRotationXYZ(rdram, local, load(rdram, task + shard::angleX), load(rdram, task + shard::angleY),
                             load(rdram, task + shard::angleZ));
        copy_guest(rdram, local + kFixedTransformTranslationOffset, task + shard::position, 12);
        store(rdram, task + shard::rebuildMatrices, 0);
        store(rdram, task + shard::shardMatrix, allocFixedTransformMatrix(rdram, local));
    }
    const uint32_t matrix = load(rdram, task + shard::shardMatrix);
    if (matrix == 0) {
        return;
    }
    gfx::appendCommand(rdram, gfx::kDisplayList, markerBeginDisplayList);
    appendCi4TextureLoad(rdram, load(rdram, task + shard::shardImage), load(rdram, task + shard::shardPalette),
                         kShardTextureSize, kShardTextureSize);
    gfx::appendCommand(rdram, kLoadModelViewMatrix, matrix);
    gfx::appendCommand(rdram, kLoadFourVertices, pickupBoxVertices);
    gfx::appendCommand(rdram, 0xBF000000, 0x00000402);
    gfx::appendCommand(rdram, 0xBF000000, 0x00000204);
    gfx::appendCommand(rdram, gfx::kDisplayList, markerEndDisplayList);
}

PHC_PLAIN_FUNCTION(spawnPickupShardParticle)
PHC_PLAIN_FUNCTION(initPickupShardParticle)
PHC_PLAIN_FUNCTION(updatePickupShardParticle)
PHC_PLAIN_FUNCTION(renderPickupShardParticle)

}  // namespace game
