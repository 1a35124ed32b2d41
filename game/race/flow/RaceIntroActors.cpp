// The course decoration actors: flat textured quads placed on the course by a
// per-course list (the intro model meshes, and the animated billboards whose
// two frames alternate every 4 passes), and three billboards that wait, fly
// a fixed heading dropping ever faster, and wait again. The placement
// matrices are packed once, at init, into a heap block of their own (slot 39
// for the meshes, 40 for the animated billboards).
//
// When that block cannot be had the actor keeps 0 in its matrix word and its
// draw walks no entries (the game would pack and read the matrices at address
// 0). A course whose table entry holds no list has an empty one, and
// without the image table of their asset slot the decorations draw no quads
// (where the game would read the table at address 0). The walks
// also stop at the entry count taken at init, which itself stops
// at kRaceIntroPlacementLimit, so a list whose end marker is missing from the
// data cannot run a draw off it.

#include "game/race/flow/RaceIntroActors.h"

#include <cstdio>

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RandomNumbers.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/kernel/SpriteCommands.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/RaceViewportCulling.h"
#include "game/race/flow/FunctionIds.h"

namespace game {

namespace {

constexpr uint32_t kDecorationQueue = 5;
constexpr uint32_t kLoadModelView = 0x01020040;
constexpr uint32_t kMultiplyModelView = 0x01000040;
constexpr uint32_t kFourVertices = 0x0400103F;
constexpr uint32_t kTwoTriangles0 = 0xB1060402;
constexpr uint32_t kTwoTriangles1 = 0x00060200;
constexpr uint32_t kMeshImageSlot = 29;
constexpr uint32_t kAnimatedImageSlot = 28;
constexpr int16_t kFlightFrames = 90;
constexpr int16_t kFlightHeading = 1744;
constexpr int32_t kFlightSpeed = -0x100000;  // -16.0 along its own z
constexpr int32_t kFallStep = 0x4000;        // 0.25 a frame

uint32_t courseId(const uint8_t* rdram) {
    return static_cast<uint32_t>(static_cast<int32_t>(load(rdram, raceSession + race_session::courseId)));
}
uint32_t listOf(const uint8_t* rdram, uint32_t table) { return load_u32(rdram, table + 4u * courseId(rdram)); }
// The AssetTable of a slot, or 0 when the slot holds no block.
uint32_t tableBase(const uint8_t* rdram, uint32_t slot) {
    const RelocatableHeapHandle handle = getAssetHandle(rdram, slot);
    return handle == kNoRelocatableHeapBlock ? 0 : getRelocatableHeapBlockBase(rdram, handle);
}

// The entries before the list's end, at most kRaceIntroPlacementLimit; a
// course without a list (a null pointer in the table) has none.
uint32_t placementCount(const uint8_t* rdram, uint32_t list) {
    uint32_t count = 0;
    if (list == 0) {
        return 0;
    }
    while (load(rdram, list + race_intro_placement::stride * count + race_intro_placement::model) != -1) {
        if (++count == kRaceIntroPlacementLimit) {
            std::fprintf(stderr, "[race] decoration list at 0x%08X has no end within %u entries\n", list,
                         kRaceIntroPlacementLimit);
            break;
        }
    }
    return count;
}

// One identity console matrix per entry, translated to its position, in a
// new heap block named by `slot`; the block's base, or 0 (reported) when the
// heap has no room.
uint32_t packPlacements(uint8_t* rdram, uint32_t list, uint32_t count, uint32_t slot) {
    const RelocatableHeapHandle handle = allocRelocatableHeapBlock(rdram, count * kConsoleMatrixSize);
    setAssetHandle(rdram, slot, handle);
    if (handle == kNoRelocatableHeapBlock) {
        std::fprintf(stderr, "[race] %u decoration matrices for slot %u: no room in the relocatable heap\n", count,
                     slot);
        return 0;
    }
    const uint32_t base = getRelocatableHeapBlockBase(rdram, handle);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t matrix = base + kConsoleMatrixSize * i;
        copy_guest(rdram, matrix, identityMatrixTemplate, kConsoleMatrixSize);
        setPackedMatrixTranslation(rdram, matrix,
                                   list + race_intro_placement::stride * i + race_intro_placement::position);
    }
    return base;
}

struct PlacementInit {
    uint32_t task;
    uint32_t matrices;
    uint32_t count;
};

// The matrix block and the count of the list; the init writes the block back.
PlacementInit preparePlacements(uint8_t* rdram, uint32_t task, uint32_t table, uint32_t slot) {
    const uint32_t list = listOf(rdram, table);
    uint32_t count = placementCount(rdram, list);
    uint32_t matrices = 0;
    if (count != 0) {
        matrices = packPlacements(rdram, list, count, slot);
        store(rdram, task + race_intro_placements::matrices, matrices);
    }
    if (matrices == 0) {
        count = 0;
    }
    store(rdram, task + race_intro_placements::count, count);
    return {task, matrices, count};
}

enum class ListKind { Meshes, Animated };

void drawPlacementList(uint8_t* rdram, uint32_t task, ListKind kind) {
    gfx::appendCommand(rdram, gfx::kDisplayList, raceDecorationRenderState);
    const bool meshes = kind == ListKind::Meshes;
    const uint32_t list = listOf(rdram, meshes ? raceIntroMeshPlacementLists : raceIntroAnimatedPlacementLists);
    const uint32_t matrices = load(rdram, task + race_intro_placements::matrices);
    const uint32_t count = matrices == 0 ? 0 : load(rdram, task + race_intro_placements::count);
    const uint32_t vertices = meshes ? listOf(rdram, raceIntroMeshVertexTables) : 0;
    int32_t last = -1;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = list + race_intro_placement::stride * i;
        const int8_t model = load(rdram, entry + race_intro_placement::model);
        if (model == -1) {
            break;
        }
        if (isPositionNearCurrentRaceViewportCamera(rdram, entry + race_intro_placement::position) == 0) {
            continue;
        }
        // The meshes reload on a new model; the billboards on a new image.
        int32_t image = model;
        if (!meshes) {
            image = load(rdram, raceIntroAnimatedBillboardImages.at(static_cast<uint32_t>(model))) +
                    ((load_as<uint16_t>(rdram, gameFrameCounter) & 4) >> 2);
        }
        const uint32_t table = tableBase(rdram, meshes ? kMeshImageSlot : kAnimatedImageSlot);
        if (table == 0) {
            break;
        }
        if (image != last) {
            last = image;
            getAssetTableImagePaletteAndSize(
                rdram, table, static_cast<uint16_t>(image), task + race_intro_placements::workImage,
                task + race_intro_placements::workPalette, task + race_intro_placements::workWidth,
                task + race_intro_placements::workHeight);
            appendRaceDecorationTextureLoad(rdram, load(rdram, task + race_intro_placements::workImage),
                                            load(rdram, task + race_intro_placements::workPalette),
                                            load(rdram, task + race_intro_placements::workWidth),
                                            load(rdram, task + race_intro_placements::workHeight));
        }
        gfx::appendCommand(rdram, kLoadModelView, matrices + kConsoleMatrixSize * i);
        gfx::appendCommand(rdram, kMultiplyModelView, load(rdram, viewRotationMatrix));
        gfx::appendCommand(rdram, kFourVertices,
                           meshes ? vertices + 64u * static_cast<uint32_t>(model) : raceIntroAnimatedBillboardQuad);
        gfx::appendCommand(rdram, kTwoTriangles0, kTwoTriangles1);
    }
    gfx::appendCommand(rdram, gfx::kDisplayList, raceDecorationRestoreState);
}
}  // namespace

void appendRaceDecorationTextureLoad(uint8_t* rdram, uint32_t image, uint32_t palette, uint32_t width,
                                     uint32_t height) {
    const uint32_t texels = std::min<uint32_t>((width * height + 3) / 4 - 1, 0x7FF);
    const uint32_t n = std::max<uint32_t>(width / 16, 1);
    const uint32_t dxt = (2047 + n) / n;
    const uint32_t line = ((width / 2) + 7) / 8;
    gfx::appendCommand(rdram, 0xFD500000, image);
    gfx::appendCommand(rdram, 0xF5500000, 0x07080200);
    gfx::appendCommand(rdram, gfx::kLoadSync, 0);
    gfx::appendCommand(rdram, 0xF3000000, 0x07000000 | (texels & 0xFFF) << 12 | (dxt & 0xFFF));
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    gfx::appendCommand(rdram, 0xF5400000 | (line & 0x1FF) << 9, 0x00080200);
    gfx::appendCommand(rdram, 0xF2000000, (((width - 1) * 4) & 0xFFF) << 12 | (((height - 1) * 4) & 0xFFF));
    gfx::appendPaletteLoad(rdram, palette, gfx::TexelDepth::Four);
}

// ---- Intro model meshes and animated billboards ----

PHC_STEP_FUNCTION(initRaceIntroModelMeshes, PlacementInit) {
    self = preparePlacements(rdram, arg(ctx, 0), raceIntroMeshPlacementLists, kRaceIntroMeshMatrixSlot);
    if (self.matrices != 0) {
        PHC_CALL_NATIVE(osWritebackDCache, self.matrices, self.count * kConsoleMatrixSize);
    }
    setCallbackTaskCallback(rdram, self.task, addr::enqueueDrawRaceIntroModelMeshes);
    PHC_END;
}

void enqueueDrawRaceIntroModelMeshes(uint8_t* rdram, uint32_t task) {
    addRenderCallback(rdram, sceneLayerRenderQueue(kDecorationQueue), addr::drawRaceIntroModelMeshes, task);
}

void drawRaceIntroModelMeshes(uint8_t* rdram, uint32_t task) { drawPlacementList(rdram, task, ListKind::Meshes); }

PHC_STEP_FUNCTION(initRaceIntroAnimatedBillboards, PlacementInit) {
    self = preparePlacements(rdram, arg(ctx, 0), raceIntroAnimatedPlacementLists, kRaceIntroAnimatedMatrixSlot);
    if (self.matrices != 0) {
        PHC_CALL_NATIVE(osWritebackDCache, self.matrices, self.count * kConsoleMatrixSize);
    }
    setCallbackTaskCallback(rdram, self.task, addr::enqueueDrawRaceIntroAnimatedBillboards);
    PHC_END;
}

void enqueueDrawRaceIntroAnimatedBillboards(uint8_t* rdram, uint32_t task) {
    addRenderCallback(rdram, sceneLayerRenderQueue(kDecorationQueue), addr::drawRaceIntroAnimatedBillboards, task);
}

void drawRaceIntroAnimatedBillboards(uint8_t* rdram, uint32_t task) {
    drawPlacementList(rdram, task, ListKind::Animated);
}

PHC_PLAIN_FUNCTION(enqueueDrawRaceIntroModelMeshes)
PHC_PLAIN_FUNCTION(drawRaceIntroModelMeshes)
PHC_PLAIN_FUNCTION(enqueueDrawRaceIntroAnimatedBillboards)
PHC_PLAIN_FUNCTION(drawRaceIntroAnimatedBillboards)

// ---- Intro billboards ----

void initRaceIntroBillboard(uint8_t* rdram, uint32_t task) {
    const int16_t id = load_as<int16_t>(rdram, task + callback_task::userId);
    store(rdram, task + race_intro_billboard::timer, static_cast<int16_t>(30 * (id + 1)));
    const uint32_t table = tableBase(rdram, kMeshImageSlot);
    store(rdram, task + race_intro_billboard::image, 0);
    store(rdram, task + race_intro_billboard::palette, 0);
    if (table != 0) {
        getAssetTableImageAndPalette(rdram, table, static_cast<uint16_t>(id + 3), task + race_intro_billboard::image,
                                     task + race_intro_billboard::palette);
    }
    setCallbackTaskCallback(rdram, task, addr::waitRaceIntroBillboardSpawn);
}

void waitRaceIntroBillboardSpawn(uint8_t* rdram, uint32_t task) {
    const auto timer = static_cast<int16_t>(load(rdram, task + race_intro_billboard::timer) - 1);
    store(rdram, task + race_intro_billboard::timer, timer);
    if (timer != 0) {
        return;
    }
    store(rdram, task + race_intro_billboard::timer, kFlightFrames);
    copy_guest(rdram, task + race_intro_billboard::position,
               raceIntroBillboardSpawnPoints + 12u * load(rdram, task + callback_task::userId), 12);
    store(rdram, task + race_intro_billboard::velocity.x, 0);
    store(rdram, task + race_intro_billboard::velocity.y, 0);
    store(rdram, task + race_intro_billboard::velocity.z, kFlightSpeed);
    setCallbackTaskCallback(rdram, task, addr::updateRaceIntroBillboard);
}

void updateRaceIntroBillboard(uint8_t* rdram, uint32_t task) {
    const auto timer = static_cast<int16_t>(load(rdram, task + race_intro_billboard::timer) - 1);
    store(rdram, task + race_intro_billboard::timer, timer);
    if (timer == 0) {
        store(rdram, task + race_intro_billboard::timer, static_cast<int16_t>(randomNextMain(rdram) + 30));
        setCallbackTaskCallback(rdram, task, addr::waitRaceIntroBillboardSpawn);
    }
    makeFixedRotationY(rdram, task + race_intro_billboard::workTransform, kFlightHeading);
    transformVec3iByFixedMatrix(rdram, task + race_intro_billboard::workTransform,
                                task + race_intro_billboard::velocity, task + race_intro_billboard::workVector);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        const auto at = task + race_intro_billboard::position.at(axis);
        store(rdram, at, load(rdram, at) + load(rdram, task + race_intro_billboard::workVector.at(axis)));
    }
    store(rdram, task + race_intro_billboard::velocity.y,
          load_as<uint32_t>(rdram, task + race_intro_billboard::velocity.y) - static_cast<uint32_t>(kFallStep));
    addRenderCallback(rdram, sceneLayerRenderQueue(kDecorationQueue), addr::drawRaceIntroBillboard, task);
}

void drawRaceIntroBillboard(uint8_t* rdram, uint32_t task) {
    if (load(rdram, firstViewportPending) != 0) {
        store(rdram, task + race_intro_billboard::build, 1);  // never cleared again
    }
    if (isPositionNearCurrentRaceViewportCamera(rdram, task + race_intro_billboard::position) == 0) {
        return;
    }
    if (load(rdram, task + race_intro_billboard::build) != 0) {
        copy_guest(rdram, task + race_intro_billboard::workTransform, kFixedTransformTemplateAddress,
                   kFixedTransformSize);
        copy_guest(rdram, task + race_intro_billboard::workTransform + kFixedTransformTranslationOffset,
                   task + race_intro_billboard::position, 12);
        store(rdram, task + race_intro_billboard::matrix,
              allocFixedTransformMatrix(rdram, task + race_intro_billboard::workTransform));
    }
    const uint32_t matrix = load(rdram, task + race_intro_billboard::matrix);
    if (matrix == 0 || load(rdram, task + race_intro_billboard::image) == 0) {
        return;
    }
    gfx::appendCommand(rdram, gfx::kDisplayList, raceDecorationRenderState);
    appendRaceDecorationTextureLoad(rdram, load(rdram, task + race_intro_billboard::image),
                                    load(rdram, task + race_intro_billboard::palette), 32, 32);
    gfx::appendCommand(rdram, kLoadModelView, matrix);
    gfx::appendCommand(rdram, kMultiplyModelView, load(rdram, viewRotationMatrix));
    gfx::appendCommand(rdram, kFourVertices, raceIntroBillboardQuad);
    gfx::appendCommand(rdram, kTwoTriangles0, kTwoTriangles1);
    gfx::appendCommand(rdram, gfx::kDisplayList, raceDecorationRestoreState);
}

PHC_PLAIN_FUNCTION(initRaceIntroBillboard)
PHC_PLAIN_FUNCTION(waitRaceIntroBillboardSpawn)
PHC_PLAIN_FUNCTION(updateRaceIntroBillboard)
PHC_PLAIN_FUNCTION(drawRaceIntroBillboard)

}  // namespace game
