// The FrostelMountain snowfall: a heap block of flakes in a 256-unit cube that
// repeats through the world, drifting 10.0 a frame along x and falling 3.0,
// each wrapping inside the cube; every viewport draws the copy of each flake
// nearest its own eye as one camera-facing triangle. When the heap has no room
// for the flakes the snowfall is skipped (reported when the task starts): nothing
// moves and nothing is drawn, where the game would use address 0. The
// FixedTransform of each flake lies in the unused end of the task's user area,
// where the game keeps it on its stack.

#include <cstdio>

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/RandomNumbers.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseDecorations.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/course/CourseObjects.h"
#include "game/race/course/CoursePickups.h"
#include "game/race/course/FunctionIds.h"

namespace game {

using namespace course;

namespace {

namespace snow = snow_particles;

constexpr uint32_t kLocalTransform = 0xF8;  // to the end of the user area (0x118)
constexpr uint32_t kFlakeSize = 12;
constexpr uint32_t kSnowTextureSize = 32;
constexpr uint32_t kCubeMask = 0xFFFFFF;

int32_t randomCoordinate(uint8_t* rdram) {
    return static_cast<int32_t>(static_cast<uint32_t>(randomNextMain(rdram)) << 16);
}

uint32_t flakeCount(const uint8_t* rdram, uint32_t task) {
    const int16_t count = load(rdram, task + snow::count);
    return count > 0 ? static_cast<uint32_t>(count) : 0;
}

}  // namespace

void initFrostelMountainSnowParticles(uint8_t* rdram, uint32_t task) {
    const int16_t count = load(rdram, raceSession + race_session::playerCount) != 0 ? 15 : 60;
    store(rdram, task + snow::count, count);
    getAssetTableImageAndPalette(rdram,
                                 getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, kCoursePictureAssetSlot)),
                                 snow::kPicture, task + snow::image, task + snow::palette);
    const RelocatableHeapHandle handle = allocRelocatableHeapBlock(rdram, static_cast<uint32_t>(count) * kFlakeSize);
    setAssetHandle(rdram, kSnowParticleAssetSlot, handle);
    if (handle == kNoRelocatableHeapBlock) {
        std::fprintf(stderr, "[race] %d snowflakes: no room in the relocatable heap; no snowfall\n", count);
        store(rdram, task + snow::particles, 0);
    } else {
        const uint32_t flakes = getRelocatableHeapBlockBase(rdram, handle);
        store(rdram, task + snow::particles, flakes);
        for (uint32_t k = 0; k < static_cast<uint32_t>(count); ++k) {
            const VectorCell<int32_t> flake{flakes + kFlakeSize * k};
            store(rdram, flake.x, randomCoordinate(rdram));
            store(rdram, flake.y, randomCoordinate(rdram));
            store(rdram, flake.z, randomCoordinate(rdram));
        }
    }
    setCallbackTaskCallback(rdram, task, addr::updateFrostelMountainSnowParticles);
}

// Moves on frozen frames too, as the game does. A flake past the cube's x end
// restarts at x 0 with a new z, then a new y.
void updateFrostelMountainSnowParticles(uint8_t* rdram, uint32_t task) {
    const uint32_t flakes = load(rdram, task + snow::particles);
    if (flakes == 0) {
        return;
    }
    for (uint32_t k = 0; k < flakeCount(rdram, task); ++k) {
        const VectorCell<uint32_t> flake{flakes + kFlakeSize * k};
        const int32_t x = static_cast<int32_t>(load(rdram, flake.x) + static_cast<uint32_t>(snow::kDrift));
        store(rdram, flake.x, x);
        if (x >= snow::kCube) {
            store(rdram, flake.z, randomCoordinate(rdram));
            store(rdram, flake.y, randomCoordinate(rdram));
            store(rdram, flake.x, 0);
        }
        store(rdram, flake.y, (load(rdram, flake.y) - static_cast<uint32_t>(snow::kFall)) & kCubeMask);
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(5), addr::renderFrostelMountainSnowParticles, task);
}

// Each flake's copy in the cube centred on this viewport's eye, facing the
// camera; a flake whose matrix the scratch cannot hold is left out.
void renderFrostelMountainSnowParticles(uint8_t* rdram, uint32_t task) {
    const uint32_t flakes = load(rdram, task + snow::particles);
    if (flakes == 0) {
        return;
    }
    appendCi4TextureLoad(rdram, load(rdram, task + snow::image), load(rdram, task + snow::palette), kSnowTextureSize,
                         kSnowTextureSize);
    gfx::appendCommand(rdram, gfx::kDisplayList, snowBeginDisplayList);
    const uint32_t camera = raceCameras + kRaceCameraSize * load(rdram, currentViewportIndex);
    uint32_t eye[3];
    for (uint32_t axis = 0; axis < 3; ++axis) {
        eye[axis] = 0u - load(rdram, camera + race_camera_eye::negated.at(axis));
    }
    const uint32_t local = task + kLocalTransform;
    for (uint32_t k = 0; k < flakeCount(rdram, task); ++k) {
        copy_guest(rdram, local, identityFixedTransform, kFixedTransformSize);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            const uint32_t p = load_u32(rdram, flakes + kFlakeSize * k + 4 * axis);
            store_u32(rdram, local + kFixedTransformTranslationOffset + 4 * axis,
                      ((p - (eye[axis] & kCubeMask)) & kCubeMask) + eye[axis] - 0x800000u);
        }
        const uint32_t matrix = allocFixedTransformMatrix(rdram, local);
        if (matrix == 0) {
            continue;
        }
        gfx::appendCommand(rdram, kLoadModelViewMatrix, matrix);
        gfx::appendCommand(rdram, kMultiplyModelViewMatrix, load(rdram, viewRotationMatrix));
        gfx::appendCommand(rdram, 0x04000C2F, snowFlakeVertices);
        gfx::appendCommand(rdram, 0xBF000000, 0x00000402);
    }
}

PHC_PLAIN_FUNCTION(initFrostelMountainSnowParticles)
PHC_PLAIN_FUNCTION(updateFrostelMountainSnowParticles)
PHC_PLAIN_FUNCTION(renderFrostelMountainSnowParticles)

}  // namespace game
