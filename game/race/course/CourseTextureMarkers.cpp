// The course's texture markers: camera-facing quads along the course, one task
// for the whole list. Their matrices (the identity moved to each marker) are
// packed once into a heap block of slot 33; every frame the list is walked from
// the game data for the collisions of kinds 0 to 2, and each viewport draws the
// markers near its camera, loading a kind's texture once for a run of markers
// of that kind. When the heap cannot hold the matrices the task keeps 0 in its
// field and draws no marker, where the game would pack them over address 0;
// the collisions still run. Kinds from 3 draw a quad past the game's
// three-entry table, as the game does.

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/FunctionIds.h"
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

namespace marker = course_texture_marker;

// Where the draw's picture lookup writes (the game's stack variables).
constexpr Field<uint32_t> kPictureImage{0x108};
constexpr Field<uint32_t> kPicturePalette{0x10C};
constexpr Field<uint16_t> kPictureWidth{0x110};   // u16
constexpr Field<uint16_t> kPictureHeight{0x112};  // u16

uint32_t markerList(const uint8_t* rdram) {
    const auto course = static_cast<uint32_t>(static_cast<int32_t>(load(rdram, raceSession + race_session::courseId)));
    return load(rdram, courseTextureMarkerLists.at(course));
}

int8_t markerKind(const uint8_t* rdram, uint32_t record) { return load(rdram, record + marker::kind); }

struct MarkerInit {
    uint32_t task;
    uint32_t matrices;
    uint32_t count;
};

}  // namespace

// (task): the markers' matrices, then the update.
PHC_STEP_FUNCTION(initCourseTextureMarkers, MarkerInit) {
    self.task = arg(ctx, 0);
    self.count = 0;
    for (uint32_t record = markerList(rdram); markerKind(rdram, record) != marker::kEndOfList;
         record += marker::stride) {
        ++self.count;
    }
    if (self.count != 0) {
        self.matrices = allocCourseMatrixBlock(rdram, kTextureMarkerMatrixAssetSlot, self.count, "texture marker");
        for (uint32_t i = 0; i < self.count && self.matrices != 0; ++i) {
            const uint32_t matrix = self.matrices + kConsoleMatrixSize * i;
            copy_guest(rdram, matrix, identityConsoleMatrix, kConsoleMatrixSize);
            setPackedMatrixTranslation(rdram, matrix, markerList(rdram) + marker::stride * i + marker::x);
        }
        store(rdram, self.task + course_texture_markers::markerMatrices, self.matrices);
        if (self.matrices != 0) {
            PHC_CALL_NATIVE(osWritebackDCache, self.matrices, self.count * kConsoleMatrixSize);
        }
    }
    setCallbackTaskCallback(rdram, self.task, addr::updateCourseTextureMarkers);
    PHC_END;
}

// Kinds 0 and 1 push racers out and hit them with bit 2; kind 2 hits fast
// racers with bit 4 and pushes slow ones out; others do not collide.
void updateCourseTextureMarkers(uint8_t* rdram, uint32_t task) {
    for (uint32_t record = markerList(rdram); markerKind(rdram, record) != marker::kEndOfList;
         record += marker::stride) {
        const int8_t kind = markerKind(rdram, record);
        if (kind == 0 || kind == 1) {
            pushRacePlayersOutOfCylinderAndApplyItemHit(rdram, record + marker::x, 0xC0000, 0x600000, 2);
        } else if (kind == 2) {
            pushRacePlayersOutOfCylinderOrApplyItemHit(rdram, record + marker::x, 0x20000, 0x40000, 0x30000, 4);
        }
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(5), addr::renderCourseTextureMarkers, task);
}

void renderCourseTextureMarkers(uint8_t* rdram, uint32_t task) {
    const uint32_t matrices = load(rdram, task + course_texture_markers::markerMatrices);
    gfx::appendCommand(rdram, gfx::kDisplayList, markerBeginDisplayList);
    int32_t lastKind = -1;
    uint32_t i = 0;
    for (uint32_t record = markerList(rdram); markerKind(rdram, record) != marker::kEndOfList;
         record += marker::stride, ++i) {
        if (matrices == 0 || isPositionNearCurrentRaceViewportCamera(rdram, record + marker::x) == 0) {
            continue;
        }
        const int8_t kind = markerKind(rdram, record);
        if (kind != lastKind) {
            lastKind = kind;
            getAssetTableImagePaletteAndSize(
                rdram, getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, kCoursePictureAssetSlot)),
                static_cast<uint16_t>(kind), task + kPictureImage, task + kPicturePalette, task + kPictureWidth,
                task + kPictureHeight);
            appendCi4TextureLoad(rdram, load(rdram, task + kPictureImage), load(rdram, task + kPicturePalette),
                                 load(rdram, task + kPictureWidth), load(rdram, task + kPictureHeight));
        }
        gfx::appendCommand(rdram, kLoadModelViewMatrix, matrices + kConsoleMatrixSize * i);
        gfx::appendCommand(rdram, kMultiplyModelViewMatrix, load(rdram, viewRotationMatrix));
        gfx::appendCommand(rdram, kLoadFourVertices,
                           courseTextureMarkerQuads + 64u * static_cast<uint32_t>(static_cast<int32_t>(kind)));
        gfx::appendCommand(rdram, kQuadTriangles0, kQuadTriangles1);
    }
    gfx::appendCommand(rdram, gfx::kDisplayList, markerEndDisplayList);
}

PHC_PLAIN_FUNCTION(updateCourseTextureMarkers)
PHC_PLAIN_FUNCTION(renderCourseTextureMarkers)

}  // namespace game
