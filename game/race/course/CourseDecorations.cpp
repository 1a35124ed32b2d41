// The course's decorations: scrolling textures (a 32 x 64 CI4 texture whose
// top row moves down two texels a frame over course model geometry, some with
// a looping sound at a fixed place), the start/finish sprites (a double-sided
// quad of world-space corners whose picture scrolls and, at the finish, turns
// to its final-lap picture in the view of a racer on its final lap) and the
// rank models (a course model on surface 1 or the finish surface, drawn with
// its final-lap list in such a view). Per-frame matrices and vertex copies are
// made in the first viewport that sees the object and reused by the later ones.

#include "game/race/course/CourseDecorations.h"

#include "game/audio/SoundManager.h"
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
#include "game/race/course/CourseGeometry.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/course/CourseObjects.h"
#include "game/race/course/CoursePickups.h"
#include "game/race/course/FunctionIds.h"

namespace game {

using namespace course;

namespace {

uint32_t courseIdOf(const uint8_t* rdram) {
    return static_cast<uint32_t>(static_cast<int32_t>(load(rdram, raceSession + race_session::courseId)));
}
// The base is looked up through the slot's handle on each call, so a caller gets the block's
// address as it stands at that moment. Pointers that the init functions derive from it and keep in
// a task hold only while the block stays in place.
uint32_t tableBase(const uint8_t* rdram, uint32_t slot) {
    return getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, slot));
}
// The command word carries the segment number times 4 in bits 8 and up: segment 2 gives 0xBC000806
// and segment 3 gives 0xBC000C06. Display lists that address their data through a segment need
// this to come before them.
void setSegment(uint8_t* rdram, uint32_t segment, uint32_t slot) {
    gfx::appendCommand(rdram, 0xBC000006u | (segment * 4u) << 8, tableBase(rdram, slot));
}
int16_t finishSurface(const uint8_t* rdram) {
    return load(rdram, raceCourseInfoTable + kRaceCourseInfoSize * courseIdOf(rdram) + race_course_info::finishSurface);
}
// Whether the racer of the viewport being drawn is on its final lap.
bool viewOnFinalLap(const uint8_t* rdram) {
    // Laps are counted from 0, hence the + 1. In a race of 3 laps a count of 1 gives 2 >= 3,
    // false, and a count of 2 gives 3 >= 3, true. The >= keeps the answer true once the count goes
    // past the last lap, and a race of one lap is on its final lap from the start.
    const uint32_t racer = racePlayerRecord(load(rdram, currentViewportIndex));
    return static_cast<int32_t>(load(rdram, racer + race_player::lapCount)) + 1 >=
           static_cast<int32_t>(load(rdram, raceSession + race_session::lapTotal));
}
// The palette half of the 16-colour CI4 loads.
void appendPaletteLoad(uint8_t* rdram, uint32_t palette) {
    gfx::appendCommand(rdram, 0xFD100000, palette);
    gfx::appendCommand(rdram, gfx::kTileSync, 0);
    // The palette goes to the upper half of texture memory, away from the picture's texels in the
    // lower half. That is why callers may load it before the picture (the start/finish sprite) or
    // after it (the scrolling textures and the water).
    gfx::appendCommand(rdram, 0xF5000100, 0x07000000);
    gfx::appendCommand(rdram, gfx::kLoadSync, 0);
    gfx::appendCommand(rdram, 0xF0000000, 0x0703C000);
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
}

}  // namespace

// ---- Scrolling textures ----

void initRaceCourseScrollingTexture(uint8_t* rdram, uint32_t task) {
    namespace entry = scrolling_texture_entry;
    store(rdram, task + scrolling_texture::scrollOffset, 0);
    // The task's userId picks the record. All that the later callbacks need from it is copied into
    // the task here, so they don't read the table again.
    const uint32_t record = raceCourseScrollingTextureTable + entry::stride * load(rdram, task + callback_task::userId);
    getAssetTableImageAndPalette(rdram, tableBase(rdram, kCoursePictureAssetSlot), load(rdram, record + entry::picture),
                                 task + scrolling_texture::textureImage, task + scrolling_texture::texturePalette);
    // The list address is stored as the table gives it. The render callback sets segments 2 and 3
    // before it runs the list.
    store(rdram, task + scrolling_texture::geometryDisplayList, load(rdram, record + entry::displayList));
    store(rdram, task + scrolling_texture::useLateQueue, load(rdram, record + entry::lateQueue));
    // Index 0 means a silent texture; the update callback tests for it.
    store(rdram, task + scrolling_texture::soundPositionIndex, load(rdram, record + entry::soundPosition));
    // Replacing the task's callback is what makes the setup run once; from then on the update runs
    // in its place.
    setCallbackTaskCallback(rdram, task, addr::updateRaceCourseScrollingTexture);
}

// Scrolls on frozen frames too, as the game does.
void updateRaceCourseScrollingTexture(uint8_t* rdram, uint32_t task) {
    // The offset counts whole texels and wraps at the picture's height of 64: 62 + 2 = 64 becomes
    // 0. The wrap therefore falls on the same picture row and shows no jump, and a full turn takes
    // 32 frames.
    store(rdram, task + scrolling_texture::scrollOffset,
          static_cast<int16_t>((load(rdram, task + scrolling_texture::scrollOffset) + 2) & 0x3F));
    const uint32_t sound = load(rdram, task + scrolling_texture::soundPositionIndex);
    if (sound != 0) {
        // A position is 12 bytes, three 4-byte coordinates. Entry 0 of the table is never played
        // from here, because index 0 stands for no sound. The request is made anew on each update.
        enqueuePlayerLoopingPositionalSoundRequest(rdram, scrolling_texture::kLoopSound,
                                                   raceCourseScrollingTextureSoundPositions + 12u * sound, 127, 50,
                                                   0.0f, 10);
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(load(rdram, task + scrolling_texture::useLateQueue) != 0 ? 7 : 1),
                      addr::renderRaceCourseScrollingTexture, task);
}

// Loads the picture once at a fixed place in texture memory and scrolls by moving the tile's
// window over it, so neither the geometry nor its texture coordinates are touched. With nothing to
// allocate, this callback needs no first-viewport step and emits the same commands for each view.
void renderRaceCourseScrollingTexture(uint8_t* rdram, uint32_t task) {
    const auto scroll =
        static_cast<uint32_t>(static_cast<int32_t>(load(rdram, task + scrolling_texture::scrollOffset)));
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    setSegment(rdram, 2, kCourseModelAssetSlot);
    setSegment(rdram, 3, kCourseModelDataAssetSlot);
    // The identity matrix leaves the vertices where the course model has them; the geometry needs
    // no placement of its own.
    gfx::appendCommand(rdram, kLoadModelViewMatrix, identityConsoleMatrix);
    gfx::appendCommand(rdram, 0xFD500000, load(rdram, task + scrolling_texture::textureImage));
    gfx::appendCommand(rdram, 0xF5500000, 0x07018050);
    gfx::appendCommand(rdram, gfx::kLoadSync, 0);
    // The 4-bit picture is loaded as 16-bit units: 32 x 64 texels at half a byte are 1024 bytes,
    // or 512 units, and the command holds the last index, 0x1FF.
    gfx::appendCommand(rdram, 0xF3000000, 0x071FF400);
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    gfx::appendCommand(rdram, 0xF5400400, 0x00018050);
    gfx::appendCommand(rdram, 0xF2000000, 0x0007C0FC);
    // This replaces the tile size set just above with one shifted by the scroll. Tile sizes are in
    // quarter texels, hence the << 2: a scroll of 62 gives a top of 248 and a bottom of (62 + 64)
    // * 4 = 504. The mask keeps each value inside its 12-bit field.
    gfx::appendCommand(rdram, 0xF2000000 | ((scroll << 2) & 0xFFC), ((scroll + 64) << 2) & 0xFFC);
    appendPaletteLoad(rdram, load(rdram, task + scrolling_texture::texturePalette));
    gfx::appendCommand(rdram, gfx::kDisplayList, load(rdram, task + scrolling_texture::geometryDisplayList));
}

PHC_PLAIN_FUNCTION(initRaceCourseScrollingTexture)
PHC_PLAIN_FUNCTION(updateRaceCourseScrollingTexture)
PHC_PLAIN_FUNCTION(renderRaceCourseScrollingTexture)

// ---- Water layers ----

void initCourseWaterLayer(uint8_t* rdram, uint32_t task) {
    namespace entry = water_layer_entry;
    const uint32_t record = courseWaterLayerTable + entry::stride * load(rdram, task + callback_task::userId);
    getAssetTableImageAndPalette(rdram, tableBase(rdram, kCoursePictureAssetSlot), load(rdram, record + entry::picture),
                                 task + water_layer::textureImage, task + water_layer::texturePalette);
    // The table holds an offset into the course model block, resolved here to an address, because
    // the CPU itself reads these vertices when it makes the frame's copy.
    store(rdram, task + water_layer::sourceVertices,
          resolveAssetTableRelativePointer(tableBase(rdram, kCourseModelAssetSlot),
                                           load(rdram, record + entry::vertexOffset)));
    store(rdram, task + water_layer::vertexCount, load(rdram, record + entry::vertexCount));
    store(rdram, task + water_layer::setupDisplayList, load(rdram, record + entry::setupDisplayList));
    store(rdram, task + water_layer::surfaceDisplayList, load(rdram, record + entry::surfaceDisplayList));
    // Only the lowest bit of the flags picks the queue; the other bits are dropped.
    store(rdram, task + water_layer::useLateQueue, load(rdram, record + entry::flags) & 1u);
    setCallbackTaskCallback(rdram, task, addr::updateCourseWaterLayer);
}

// Flows on frozen frames too, as the game does.
void updateCourseWaterLayer(uint8_t* rdram, uint32_t task) {
    // The offset is in texture coordinate units, 32 to a texel, so each frame moves 2 texels and
    // the range of 2048 is the 64 rows of the picture. Going down from 0, -64 masks to 1984, so
    // the stored value stays between 0 and 1984.
    store(rdram, task + water_layer::scrollOffset,
          static_cast<int16_t>((load(rdram, task + water_layer::scrollOffset) - 64) & 0x7FF));
    addRenderCallback(rdram, sceneLayerRenderQueue(load(rdram, task + water_layer::useLateQueue) != 0 ? 7 : 1),
                      addr::renderCourseWaterLayer, task);
}

// The vertex count is the game data's and may pass the 32 vertices one load
// holds; the commands stay the game's.
void renderCourseWaterLayer(uint8_t* rdram, uint32_t task) {
    const int16_t count = load(rdram, task + water_layer::vertexCount);
    // Only the first viewport's pass makes the copy; later passes of the frame draw from the
    // address kept in the task. There is no distance test before this, so the copy can't be missed
    // by a first view that is far away.
    if (load(rdram, isFirstViewportPass) != 0) {
        const uint32_t bytes = static_cast<uint32_t>(static_cast<int32_t>(count)) * 16u;
        const uint32_t vertices = allocMenuRenderScratch(rdram, bytes);
        // The address is stored even when the allocation gave 0. That overwrites the previous
        // frame's pointer, so each view of this frame skips the layer rather than drawing from old
        // scratch memory.
        store(rdram, task + water_layer::frameVertices, vertices);
        const uint32_t source = load(rdram, task + water_layer::sourceVertices);
        for (int16_t i = 0; vertices != 0 && i < count; ++i) {
            const uint32_t to = vertices + 16u * static_cast<uint32_t>(i);
            copy_guest(rdram, to, source + 16u * static_cast<uint32_t>(i), 16);
            const auto t = to + gfx::console_vertex::textureCoordinate[1];
            // The scroll is added to the copy and not to the source, so it doesn't build up from
            // frame to frame. The sum is cut back to the 16 bits of a texture coordinate.
            store(rdram, t, static_cast<int16_t>(load(rdram, t) + load(rdram, task + water_layer::scrollOffset)));
        }
    }
    const uint32_t vertices = load(rdram, task + water_layer::frameVertices);
    if (vertices == 0) {
        return;
    }
    const auto n = static_cast<uint32_t>(static_cast<int32_t>(count));
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    setSegment(rdram, 2, kCourseModelAssetSlot);
    gfx::appendCommand(rdram, kLoadModelViewMatrix, identityConsoleMatrix);
    // The setup list runs before the texture commands and the surface list comes last, since the
    // surface list draws with the texture, palette and vertices loaded in between.
    gfx::appendCommand(rdram, gfx::kDisplayList, load(rdram, task + water_layer::setupDisplayList));
    gfx::appendCommand(rdram, 0xFD500000, load(rdram, task + water_layer::textureImage));
    gfx::appendCommand(rdram, 0xF5500000, 0x07018050);
    gfx::appendCommand(rdram, gfx::kLoadSync, 0);
    gfx::appendCommand(rdram, 0xF3000000, 0x071FF400);
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    gfx::appendCommand(rdram, 0xF5400400, 0x00018050);
    gfx::appendCommand(rdram, 0xF2000000, 0x0007C0FC);
    appendPaletteLoad(rdram, load(rdram, task + water_layer::texturePalette));
    // The low half holds the vertex count from bit 10 up and the byte length less one below it: 4
    // vertices give 0x1000 | 0x3F, so the word is 0x0400103F. The mask keeps a large count from
    // spilling into the command byte.
    gfx::appendCommand(rdram, 0x04000000 | (((n << 10) | (n * 16u - 1u)) & 0xFFFF), vertices);
    gfx::appendCommand(rdram, gfx::kDisplayList, load(rdram, task + water_layer::surfaceDisplayList));
}

PHC_PLAIN_FUNCTION(initCourseWaterLayer)
PHC_PLAIN_FUNCTION(updateCourseWaterLayer)
PHC_PLAIN_FUNCTION(renderCourseWaterLayer)

// ---- Start/finish sprites ----

void initCourseStartFinishSprite(uint8_t* rdram, uint32_t task) {
    const uint16_t id = load(rdram, task + callback_task::userId);
    // Id 0 is the sprite on surface 0 and id 1 the one on the course's finish surface. Any other
    // id gets no position or picture here, yet still goes on to the update callback.
    if (id == 0 || id == 1) {
        getRaceCourseSurfaceSpawnTransform(
            rdram, id == 0 ? 0 : finishSurface(rdram), task + start_finish_sprite::position,
            task + start_finish_sprite::position + 4, task + start_finish_sprite::position + 8,
            task + start_finish_sprite::heading);
        // The id doubles as the picture's index in the block: 0 for the start, 1 for the finish.
        getAssetTableImageAndPalette(rdram, tableBase(rdram, kStartFinishPictureAssetSlot), id,
                                     task + start_finish_sprite::normalImage,
                                     task + start_finish_sprite::normalPalette);
        // The start sprite has no final-lap picture, so its normal one fills both pairs. The
        // render callback can then choose by lap alone, without looking at the id.
        if (id == 0) {
            store(rdram, task + start_finish_sprite::finalLapImage,
                  load(rdram, task + start_finish_sprite::normalImage));
            store(rdram, task + start_finish_sprite::finalLapPalette,
                  load(rdram, task + start_finish_sprite::normalPalette));
        } else {
            // Picture 2 is the finish sprite's final-lap picture.
            getAssetTableImageAndPalette(rdram, tableBase(rdram, kStartFinishPictureAssetSlot), 2,
                                         task + start_finish_sprite::finalLapImage,
                                         task + start_finish_sprite::finalLapPalette);
        }
    }
    setCallbackTaskCallback(rdram, task, addr::updateCourseStartFinishSprite);
}

// The picture moves 4 texels every 8 frames.
void updateCourseStartFinishSprite(uint8_t* rdram, uint32_t task) {
    // A full turn of the 64 texels takes 16 steps of 8 frames, 128 frames in all. The steps follow
    // the shared frame counter, so both sprites move on the same frame.
    if ((load(rdram, gameFrameCounter) & 7) == 0) {
        store(rdram, task + start_finish_sprite::scrollOffset,
              static_cast<int16_t>((load(rdram, task + start_finish_sprite::scrollOffset) + 4) & 0x3F));
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(4), addr::renderCourseStartFinishSprite, task);
}

// The first pass only marks the vertices as stale; the first viewport near enough to draw the
// sprite then builds them. Building them straight in the first pass, after the distance test,
// would leave later views with an old copy whenever the first view was too far away.
void renderCourseStartFinishSprite(uint8_t* rdram, uint32_t task) {
    if (load(rdram, isFirstViewportPass) != 0) {
        store(rdram, task + start_finish_sprite::rebuildVertices, 1);
    }
    if (isPositionNearCurrentRaceViewportCamera(rdram, task + start_finish_sprite::position) == 0) {
        return;
    }
    if (load(rdram, task + start_finish_sprite::rebuildVertices) != 0) {
        // The mark is cleared before the allocation is tried, so a failed one isn't repeated by
        // the frame's later viewports. They find the stored 0 and skip the sprite.
        store(rdram, task + start_finish_sprite::rebuildVertices, 0);
        const uint32_t vertices = allocMenuRenderScratch(rdram, 64);
        store(rdram, task + start_finish_sprite::frameVertices, vertices);
        if (vertices != 0) {
            // Each quad is four vertices of 16 bytes, already in world space, so only the scroll
            // has to be applied to the copy.
            copy_guest(rdram, vertices, courseStartFinishSpriteQuads + 64u * load(rdram, task + callback_task::userId),
                       64);
            // The offset is in texels and a texture coordinate has 32 units to a texel. The
            // largest offset, 60, gives 1920, well inside 16 bits.
            const auto shift = static_cast<int16_t>(load(rdram, task + start_finish_sprite::scrollOffset) * 32);
            for (uint32_t v = 0; v < 4; ++v) {
                // Byte 8 of a vertex is its horizontal texture coordinate, so this picture runs
                // sideways, unlike the scrolling textures and the water.
                const uint32_t s = vertices + 16 * v + 8;
                store_s16(rdram, s, static_cast<int16_t>(load_s16(rdram, s) + shift));
            }
        }
    }
    const uint32_t vertices = load(rdram, task + start_finish_sprite::frameVertices);
    if (vertices == 0) {
        return;
    }
    // The lap is tested for each viewport, not once a frame: in split screen one view can show the
    // final-lap picture while another shows the normal one, both with the same vertices.
    const bool finalLap = viewOnFinalLap(rdram);
    gfx::appendCommand(rdram, gfx::kDisplayList, snowBeginDisplayList);
    gfx::appendCommand(rdram, kLoadModelViewMatrix, identityConsoleMatrix);
    appendPaletteLoad(rdram, finalLap ? load(rdram, task + start_finish_sprite::finalLapPalette)
                                      : load(rdram, task + start_finish_sprite::normalPalette));
    gfx::appendCommand(rdram, 0xFD500000,
                       finalLap ? load(rdram, task + start_finish_sprite::finalLapImage)
                                : load(rdram, task + start_finish_sprite::normalImage));
    gfx::appendCommand(rdram, 0xF5500000, 0x07080060);
    gfx::appendCommand(rdram, gfx::kLoadSync, 0);
    // The same loading scheme as the scrolling textures with a smaller picture: 64 x 16 texels at
    // half a byte are 512 bytes, or 256 16-bit units, with a last index of 0xFF.
    gfx::appendCommand(rdram, 0xF3000000, 0x070FF200);
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    gfx::appendCommand(rdram, 0xF5400800, 0x00080060);
    gfx::appendCommand(rdram, 0xF2000000, 0x000FC03C);
    gfx::appendCommand(rdram, kLoadFourVertices, vertices);
    gfx::appendCommand(rdram, kQuadTriangles0, kQuadTriangles1);
    // Vertex numbers are doubled in this command: 2, 4, 6 are vertices 1, 2, 3 and 0, 2, 6 are
    // vertices 0, 1, 3. These two triangles cover the quad once more, for its other side.
    gfx::appendCommand(rdram, 0xB1020406, 0x00020600);
}

PHC_PLAIN_FUNCTION(initCourseStartFinishSprite)
PHC_PLAIN_FUNCTION(updateCourseStartFinishSprite)
PHC_PLAIN_FUNCTION(renderCourseStartFinishSprite)

// ---- Rank models ----

void initRaceCourseRankModel(uint8_t* rdram, uint32_t task) {
    const uint16_t id = load(rdram, task + callback_task::userId);
    if (id == 0 || id == 1) {
        // Id 0 stands on surface 1, not on surface 0 where the start sprite is; id 1 shares the
        // finish surface with the finish sprite.
        getRaceCourseSurfaceSpawnTransform(rdram, id == 0 ? 1 : finishSurface(rdram), task + rank_model::position,
                                           task + rank_model::position + 4, task + rank_model::position + 8,
                                           task + rank_model::heading);
    }
    // The model never moves, so its rotation and translation are worked out once here, and the
    // render callback only turns the result into a matrix each frame.
    makeFixedRotationY(rdram, task + rank_model::modelTransform, load(rdram, task + rank_model::heading));
    copy_guest(rdram, task + rank_model::modelTransform + kFixedTransformTranslationOffset, task + rank_model::position,
               12);
    // A course has 16 bytes in the table, and the id picks the entry within them. Each entry holds
    // the normal and the final-lap list.
    const uint32_t entry =
        raceCourseRankModelDisplayLists + 16u * courseIdOf(rdram) + rank_model_display_lists::size * id;
    store(rdram, task + rank_model::normalDisplayList, load(rdram, entry + rank_model_display_lists::normal));
    store(rdram, task + rank_model::finalLapDisplayList, load(rdram, entry + rank_model_display_lists::finalLap));
    setCallbackTaskCallback(rdram, task, addr::updateRaceCourseRankModel);
}

void updateRaceCourseRankModel(uint8_t* rdram, uint32_t task) {
    addRenderCallback(rdram, sceneLayerRenderQueue(4), addr::renderRaceCourseRankModel, task);
}

void renderRaceCourseRankModel(uint8_t* rdram, uint32_t task) {
    // The matrix follows the same rule as the start/finish vertices: marked stale in the first
    // pass, built by the first view that is near enough and shared by the later ones.
    if (load(rdram, isFirstViewportPass) != 0) {
        store(rdram, task + rank_model::rebuildMatrices, 1);
    }
    if (isPositionNearCurrentRaceViewportCamera(rdram, task + rank_model::position) == 0) {
        return;
    }
    if (load(rdram, task + rank_model::rebuildMatrices) != 0) {
        store(rdram, task + rank_model::rebuildMatrices, 0);
        store(rdram, task + rank_model::modelMatrix,
              allocFixedTransformMatrix(rdram, task + rank_model::modelTransform));
    }
    const uint32_t matrix = load(rdram, task + rank_model::modelMatrix);
    // No matrix could be allocated this frame, so the model is left out of this view.
    if (matrix == 0) {
        return;
    }
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    setSegment(rdram, 2, kCourseModelAssetSlot);
    setSegment(rdram, 3, kCourseModelDataAssetSlot);
    gfx::appendCommand(rdram, kLoadModelViewMatrix, matrix);
    // Only the choice of list depends on the view; the matrix is the same for all of them.
    gfx::appendCommand(rdram, gfx::kDisplayList,
                       viewOnFinalLap(rdram) ? load(rdram, task + rank_model::finalLapDisplayList)
                                             : load(rdram, task + rank_model::normalDisplayList));
}

PHC_PLAIN_FUNCTION(initRaceCourseRankModel)
PHC_PLAIN_FUNCTION(updateRaceCourseRankModel)
PHC_PLAIN_FUNCTION(renderRaceCourseRankModel)

}  // namespace game
