// The race pickups: a prize box per placement that the first racer in index
// order who can pay 100 points (or who is computer-controlled) collects,
// taking an item or an action by its place and a roll of its own random
// cursor. A collected box bursts into eight shards, hops its billboard for 24
// frames and rises back over 16 more; racers touching it are pushed out. Its
// three draw callbacks share matrices built in the first viewport pass; their
// FixedTransforms lie in the unused end of the task's user area, where the game
// keeps them on its stack. Also the CI4 texture load every course quad uses.

#include <algorithm>
#include <cstdio>

#include "game/audio/SoundManager.h"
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
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/course/CourseObjects.h"
#include "game/race/course/CoursePickups.h"
#include "game/race/course/FunctionIds.h"

namespace game {

using namespace course;

// ---- The CI4 texture load ----

void course::appendCi4TextureLoad(uint8_t* rdram, uint32_t image, uint32_t palette, uint32_t width, uint32_t height) {
    // Load words as gDPLoadBlock takes them: 4-bit texels, four to a 16-bit
    // load texel; dxt the reciprocal of the 64-bit words per line in 11 bits.
    const int32_t texels = static_cast<int32_t>((width * height + 3) >> 2) - 1;
    const uint32_t lrs = static_cast<uint32_t>(std::min(texels, 0x7FF)) & 0xFFF;
    const uint32_t words = std::max(1u, width / 16);
    const uint32_t dxt = (2048 + words - 1) / words;
    const uint32_t line = (((width >> 1) + 7) >> 3) & 0x1FF;
    gfx::appendCommand(rdram, 0xFD500000, image);
    gfx::appendCommand(rdram, 0xF5500000, 0x07080200);
    gfx::appendCommand(rdram, gfx::kLoadSync, 0);
    gfx::appendCommand(rdram, 0xF3000000, 0x07000000 | lrs << 12 | (dxt & 0xFFF));
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    gfx::appendCommand(rdram, 0xF5400000 | line << 9, 0x00080200);
    gfx::appendCommand(rdram, 0xF2000000, ((width - 1) & 0x3FF) << 14 | (((height - 1) << 2) & 0xFFC));
    gfx::appendCommand(rdram, 0xFD100000, palette);
    gfx::appendCommand(rdram, gfx::kTileSync, 0);
    gfx::appendCommand(rdram, 0xF5000100, 0x07000000);
    gfx::appendCommand(rdram, gfx::kLoadSync, 0);
    gfx::appendCommand(rdram, 0xF0000000, 0x0703C000);
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
}

uint32_t course::allocCourseMatrixBlock(uint8_t* rdram, uint32_t slot, uint32_t count, const char* what) {
    const RelocatableHeapHandle handle = allocRelocatableHeapBlock(rdram, count * kConsoleMatrixSize);
    setAssetHandle(rdram, slot, handle);
    if (handle == kNoRelocatableHeapBlock) {
        std::fprintf(stderr, "[race] %u %s matrices: no room in the relocatable heap; drawn without them\n", count,
                     what);
        return 0;
    }
    return getRelocatableHeapBlockBase(rdram, handle);
}

namespace {

namespace pickup = race_pickup;

// The draw callbacks' FixedTransforms.
constexpr uint32_t kBillboardTransform = 0xD8;
constexpr uint32_t kEmblemTransform = 0xF8;  // to the end of the user area (0x118)

constexpr uint32_t kPickupTextureSize = 32;
constexpr uint32_t kLoadEightVertices = 0x0400207F;
constexpr uint32_t kLoadBoxVertices = 0x0400513F;

bool raceFrozen(const uint8_t* rdram) { return load(rdram, raceSession + race_session::freezeFlag) != 0; }
uint8_t trainingLesson(const uint8_t* rdram) { return load(rdram, raceSession + race_session::trainingFlag); }
int16_t courseIdOf(const uint8_t* rdram) { return load(rdram, raceSession + race_session::courseId); }

int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

void queuePickupDraw(uint8_t* rdram, uint32_t draw, uint32_t task) {
    addRenderCallback(rdram, sceneLayerRenderQueue(5), draw, task);
}

void pushRacersOut(uint8_t* rdram, uint32_t position) {
    for (int16_t i = 0; i < 4; ++i) {
        pushRacePlayerOutOfCylinder(rdram, position, pickup::kPushRadius, pickup::kPushHeight, i);
    }
}

uint32_t pictureTable(const uint8_t* rdram) {
    return getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, kCoursePictureAssetSlot));
}

// The prize of the racer that collects: the price, an item or an action, the
// shards and the sound.
void collectRacePickup(uint8_t* rdram, uint32_t task, uint32_t racer) {
    store(rdram, task + pickup::verticalSpeed, pickup::kCollectedHop);
    // The collector's money is the record's secondScore (+0x568), not score.
    const int32_t score = load(rdram, racer + race_player::secondScore);
    store(rdram, racer + race_player::secondScore, score >= pickup::kPrice ? score - pickup::kPrice : 0);
    const uint32_t column = randomNextObject(rdram, racer) & 15u;
    const auto row = 16u * static_cast<uint32_t>(static_cast<int32_t>(load(rdram, racer + race_player::rank)));
    if (load(rdram, task + pickup::kind) == 0) {
        int8_t item = load_s8(rdram, racePickupItemPrizeTable + row + column);
        if (trainingLesson(rdram) != 0) {
            item = 1;
        }
        store(rdram, racer + race_player::heldItemKind, item);
        store(rdram, racer + race_player::heldItemCount, 3);
        store(rdram, racer + race_player::itemSlotAPopIn, 4);  // heldItemIconScale
    } else {
        int8_t action = load_s8(rdram, racePickupActionPrizeTable + row + column);
        if (trainingLesson(rdram) != 0) {
            action = 1;
        }
        store(rdram, racer + race_player::heldActionKind, action);
        if (courseIdOf(rdram) == 8 && load(rdram, racer + race_player::cpuControlled) != 0 && action == 4 &&
            randomNextMain(rdram) != 0) {
            store(rdram, racer + race_player::heldActionKind, 6);
        }
        store(rdram, racer + race_player::itemSlotBPopIn, 4);  // heldActionIconScale
    }
    setCallbackTaskCallback(rdram, task, addr::updateRacePickupCollected);
    const VectorCell<int32_t> base{task + pickup::basePosition};
    for (uint32_t k = 0; k < pickup::kShardCount; ++k) {
        spawnPickupShardParticle(rdram, load(rdram, base.x), load(rdram, base.y), load(rdram, base.z),
                                 load(rdram, task + pickup::yaw), static_cast<int16_t>(k));
    }
    enqueuePositionalSoundEffect(rdram, pickup::kSound, base, 127, 50);
}

// The hop of the billboard in the collected and bounce states: true on the
// frame it lands below its base height.
bool hopBillboard(uint8_t* rdram, uint32_t task) {
    const Cell<int32_t> y = task + pickup::displayPosition.y;
    const int32_t speed = load(rdram, task + pickup::verticalSpeed);
    const int32_t height = wrapAdd(load(rdram, y), speed);
    store(rdram, y, height);
    store(rdram, task + pickup::verticalSpeed, wrapAdd(speed, -pickup::kHopGravity));
    const int32_t base = load(rdram, task + pickup::basePosition.y);
    if (height < base) {
        store(rdram, y, base);
        return true;
    }
    return false;
}

// The matrix cache of the three draw callbacks: false when the pickup is too
// far from this viewport's camera; true with the flag cleared when the caller
// builds its matrices now.
enum class MatrixCache { culled, reuse, rebuild };
MatrixCache pickupMatrixCache(uint8_t* rdram, uint32_t task) {
    if (load(rdram, isFirstViewportPass) != 0) {
        store(rdram, task + pickup::rebuildMatrices, 1);
    }
    if (isPositionNearCurrentRaceViewportCamera(rdram, task + pickup::basePosition) == 0) {
        return MatrixCache::culled;
    }
    if (load(rdram, task + pickup::rebuildMatrices) == 0) {
        return MatrixCache::reuse;
    }
    store(rdram, task + pickup::rebuildMatrices, 0);
    return MatrixCache::rebuild;
}

void buildBillboardMatrix(uint8_t* rdram, uint32_t task) {
    const uint32_t local = task + kBillboardTransform;
    copy_guest(rdram, local, identityFixedTransform, kFixedTransformSize);
    copy_guest(rdram, local + kFixedTransformTranslationOffset, task + pickup::displayPosition, 12);
    store(rdram, task + pickup::billboardMatrix, allocFixedTransformMatrix(rdram, local));
}
void buildBoxMatrix(uint8_t* rdram, uint32_t task) {
    store(rdram, task + pickup::boxMatrix, allocFixedTransformMatrix(rdram, task + pickup::boxTransform));
}
// Half the box's size, 48.0 above it, bobbing by 8.0 over 32 frames.
void buildEmblemMatrix(uint8_t* rdram, uint32_t task) {
    const uint32_t local = task + kEmblemTransform;
    copy_guest(rdram, local, task + pickup::boxTransform, kFixedTransformSize);
    for (uint32_t e = 0; e < 9; ++e) {
        const Cell<int16_t> entry = kFixedTransformMatrix.of(local).at(e);
        store(rdram, entry, static_cast<int16_t>(load(rdram, entry) / 2));
    }
    const int32_t angle = (static_cast<int32_t>(load(rdram, gameFrameCounter)) * 128) & 0xF80;
    const Cell<int32_t> y = local + kFixedTransformTranslationOffset.y;
    const auto bob = static_cast<int32_t>(static_cast<uint32_t>(fixedSine(rdram, angle)) << 7);
    store(rdram, y, wrapAdd(load(rdram, y), wrapAdd(pickup::kEmblemLift, bob)));
    store(rdram, task + pickup::emblemMatrix, allocFixedTransformMatrix(rdram, local));
}

void loadPickupTexture(uint8_t* rdram, uint32_t task, Field<uint32_t> image, Field<uint32_t> palette) {
    appendCi4TextureLoad(rdram, load(rdram, task + image), load(rdram, task + palette), kPickupTextureSize,
                         kPickupTextureSize);
}

// The camera-facing billboard quad, with `vertexLoad` of its vertices.
void drawBillboard(uint8_t* rdram, uint32_t task, uint32_t vertexLoad) {
    loadPickupTexture(rdram, task, pickup::billboardImage, pickup::billboardPalette);
    gfx::appendCommand(rdram, kLoadModelViewMatrix, load(rdram, task + pickup::billboardMatrix));
    gfx::appendCommand(rdram, kMultiplyModelViewMatrix, load(rdram, viewRotationMatrix));
    gfx::appendCommand(rdram, vertexLoad, pickupBillboardVertices);
    gfx::appendCommand(rdram, kQuadTriangles0, kQuadTriangles1);
}

// The billboard and the box (four textured sides and the top), framed by the
// marker lists.
void drawBillboardAndBox(uint8_t* rdram, uint32_t task, uint32_t billboardVertexLoad) {
    gfx::appendCommand(rdram, gfx::kDisplayList, markerBeginDisplayList);
    drawBillboard(rdram, task, billboardVertexLoad);
    loadPickupTexture(rdram, task, pickup::sideImage, pickup::sidePalette);
    gfx::appendCommand(rdram, kLoadModelViewMatrix, load(rdram, task + pickup::boxMatrix));
    gfx::appendCommand(rdram, kLoadBoxVertices, pickupBoxVertices);
    gfx::appendCommand(rdram, 0xB1060402, 0x00060200);
    gfx::appendCommand(rdram, 0xB10E0C0A, 0x000E0A08);
    gfx::appendCommand(rdram, 0xB1161412, 0x00161210);
    gfx::appendCommand(rdram, 0xB11E1C1A, 0x001E1A18);
    loadPickupTexture(rdram, task, pickup::topImage, pickup::topPalette);
    gfx::appendCommand(rdram, 0xB1262422, 0x00262220);
    gfx::appendCommand(rdram, gfx::kDisplayList, markerEndDisplayList);
}

void setSegment(uint8_t* rdram, uint32_t segment, uint32_t slot) {
    gfx::appendCommand(rdram, 0xBC000006u | (segment * 4u) << 8,
                       getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, slot)));
}

}  // namespace

// ---- The pickup's states ----

void initRacePickup(uint8_t* rdram, uint32_t task) {
    namespace placement = race_pickup_placement;
    const uint32_t record = racePickupPlacementTable + placement::stride * load(rdram, task + callback_task::userId);
    copy_guest(rdram, task + pickup::basePosition, record + placement::x, 12);
    store(rdram, task + pickup::yaw, load(rdram, record + placement::yaw));
    store(rdram, task + pickup::kind, load(rdram, record + placement::kind));
    if (trainingLesson(rdram) == 7) {
        store(rdram, task + pickup::kind, 1);
    } else if (trainingLesson(rdram) == 8) {
        store(rdram, task + pickup::kind, 0);
    }
    copy_guest(rdram, task + pickup::displayPosition, task + pickup::basePosition, 12);
    store(rdram, task + pickup::displayPosition.y,
          wrapAdd(load(rdram, task + pickup::basePosition.y), pickup::kBillboardLift));
    makeFixedRotationY(rdram, task + pickup::boxTransform, load(rdram, task + pickup::yaw));
    copy_guest(rdram, task + pickup::boxTransform + kFixedTransformTranslationOffset, task + pickup::basePosition, 12);
    getAssetTableImageAndPalette(rdram, pictureTable(rdram), pickup::kBillboardPicture, task + pickup::billboardImage,
                                 task + pickup::billboardPalette);
    getAssetTableImageAndPalette(
        rdram, pictureTable(rdram),
        load(rdram, task + pickup::kind) != 0 ? pickup::kActionSidePicture : pickup::kItemSidePicture,
        task + pickup::sideImage, task + pickup::sidePalette);
    getAssetTableImageAndPalette(rdram, pictureTable(rdram), pickup::kTopPicture, task + pickup::topImage,
                                 task + pickup::topPalette);
    setCallbackTaskCallback(rdram, task, addr::updateRacePickupIdle);
}

// The first racer inside that may pay collects; when someone was inside but
// nobody collected, everyone inside is pushed out with the hit bit 0x0800.
void updateRacePickupIdle(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        const uint32_t base = task + pickup::basePosition;
        bool someoneInside = false;
        bool collected = false;
        for (int16_t i = 0; i < 4 && !collected; ++i) {
            if (isRacePlayerInsideCylinder(rdram, base, pickup::kTouchRadius, pickup::kTouchHeight, i) == 0) {
                continue;
            }
            someoneInside = true;
            const uint32_t racer = racePlayerRecord(static_cast<uint32_t>(i));
            if (load(rdram, racer + race_player::secondScore) >= pickup::kPrice ||
                load(rdram, racer + race_player::cpuControlled) != 0) {
                collectRacePickup(rdram, task, racer);
                collected = true;
            }
        }
        if (!collected && someoneInside) {
            pushRacePlayersOutOfCylinderAndApplyItemHit(rdram, base, pickup::kTouchRadius, pickup::kTouchHeight,
                                                        pickup::kUntouchedHitBits);
        }
    }
    queuePickupDraw(rdram, addr::renderRacePickupIdle, task);
}

// The billboard's hop at 6.0 from its rest; pushes only while its height is
// negative, as the game tests the height itself.
void updateRacePickupCollected(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        if (hopBillboard(rdram, task)) {
            store(rdram, task + pickup::verticalSpeed, pickup::kBounceHop);
            setCallbackTaskCallback(rdram, task, addr::updateRacePickupBounce);
        }
        if (load(rdram, task + pickup::displayPosition.y) < 0) {
            pushRacersOut(rdram, task + pickup::displayPosition);
        }
    }
    queuePickupDraw(rdram, addr::renderRacePickupBase, task);
}

void updateRacePickupBounce(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        if (hopBillboard(rdram, task)) {
            store(rdram, task + pickup::respawnTimer, pickup::kRespawnFrames);
            setCallbackTaskCallback(rdram, task, addr::updateRacePickupRespawn);
        }
        pushRacersOut(rdram, task + pickup::basePosition);
    }
    queuePickupDraw(rdram, addr::renderRacePickupBase, task);
}

// The box rises 1.25 per frame from 18.75 below its place.
void updateRacePickupRespawn(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        const auto left = static_cast<int16_t>(load(rdram, task + pickup::respawnTimer) - 1);
        store(rdram, task + pickup::respawnTimer, left);
        const int32_t y = wrapAdd(
            load(rdram, task + pickup::basePosition.y),
            static_cast<int32_t>(0u - static_cast<uint32_t>(left) * static_cast<uint32_t>(pickup::kRespawnRise)));
        store(rdram, task + pickup::boxTransform + kFixedTransformTranslationOffset.y, y);
        store(rdram, task + pickup::displayPosition.y, wrapAdd(y, pickup::kBillboardLift));
        if (left == 0) {
            setCallbackTaskCallback(rdram, task, addr::updateRacePickupIdle);
        }
        pushRacersOut(rdram, task + pickup::basePosition);
    }
    queuePickupDraw(rdram, addr::renderRacePickupRespawn, task);
}

PHC_PLAIN_FUNCTION(initRacePickup)
PHC_PLAIN_FUNCTION(updateRacePickupIdle)
PHC_PLAIN_FUNCTION(updateRacePickupCollected)
PHC_PLAIN_FUNCTION(updateRacePickupBounce)
PHC_PLAIN_FUNCTION(updateRacePickupRespawn)

// ---- The draw callbacks ----

// The emblem over the box, the billboard and the box; nothing without the
// emblem's matrix.
void renderRacePickupIdle(uint8_t* rdram, uint32_t task) {
    const MatrixCache cache = pickupMatrixCache(rdram, task);
    if (cache == MatrixCache::culled) {
        return;
    }
    if (cache == MatrixCache::rebuild) {
        buildBillboardMatrix(rdram, task);
        buildBoxMatrix(rdram, task);
        buildEmblemMatrix(rdram, task);
    }
    if (load(rdram, task + pickup::emblemMatrix) == 0) {
        return;
    }
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    setSegment(rdram, 2, kCourseObjectModelAssetSlot);
    setSegment(rdram, 3, kCourseObjectDataAssetSlot);
    gfx::appendCommand(rdram, kLoadModelViewMatrix, load(rdram, task + pickup::emblemMatrix));
    gfx::appendCommand(
        rdram, gfx::kDisplayList,
        load(rdram, task + pickup::kind) == 0 ? itemPickupEmblemDisplayList : actionPickupEmblemDisplayList);
    drawBillboardAndBox(rdram, task, kLoadEightVertices);
}

// The billboard alone, while it hops.
void renderRacePickupBase(uint8_t* rdram, uint32_t task) {
    const MatrixCache cache = pickupMatrixCache(rdram, task);
    if (cache == MatrixCache::culled) {
        return;
    }
    if (cache == MatrixCache::rebuild) {
        buildBillboardMatrix(rdram, task);
    }
    if (load(rdram, task + pickup::billboardMatrix) == 0) {
        return;
    }
    gfx::appendCommand(rdram, gfx::kDisplayList, markerBeginDisplayList);
    drawBillboard(rdram, task, kLoadEightVertices);
    gfx::appendCommand(rdram, gfx::kDisplayList, markerEndDisplayList);
}

// The billboard and the rising box, without the emblem.
void renderRacePickupRespawn(uint8_t* rdram, uint32_t task) {
    const MatrixCache cache = pickupMatrixCache(rdram, task);
    if (cache == MatrixCache::culled) {
        return;
    }
    if (cache == MatrixCache::rebuild) {
        buildBillboardMatrix(rdram, task);
        buildBoxMatrix(rdram, task);
    }
    if (load(rdram, task + pickup::billboardMatrix) == 0 || load(rdram, task + pickup::boxMatrix) == 0) {
        return;
    }
    drawBillboardAndBox(rdram, task, kLoadFourVertices);
}

PHC_PLAIN_FUNCTION(renderRacePickupIdle)
PHC_PLAIN_FUNCTION(renderRacePickupBase)
PHC_PLAIN_FUNCTION(renderRacePickupRespawn)

}  // namespace game
