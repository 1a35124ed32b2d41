// The coin markers and collectible sprites: camera-facing quads along a
// course, one task per member for its whole list, collected by riding through
// them. Coins are racer 0's alone, never come back and feed its speed fan;
// collectibles go to the lowest racer index inside, score 100 and come back
// once no viewport focus is near. The lists are game data whose `active`
// words the tasks write in place. The matrices (the identity moved to each
// marker) are packed once into a heap block of slot 36, which both members use;
// when the heap cannot hold them the field stays 0 and no marker is drawn,
// where the game would pack them over address 0, while collection goes on.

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

namespace placement = course_sprite_placement;
namespace markers = course_sprite_markers;

// Where the draw's picture lookup writes (the game's stack variables).
constexpr Field<uint32_t> kPictureImage{0x108};
constexpr Field<uint32_t> kPicturePalette{0x10C};

constexpr uint32_t kRacer0 = racePlayers;
constexpr int16_t kSpeedFanFrames = 240;

// What sets the two members apart.
struct SpriteMember {
    TableCell<uint32_t> lists;  // by course id
    uint32_t quad;
    uint32_t pictureSlot;
    uint32_t textureSize;
    bool coins;
};
constexpr SpriteMember kCoins{{raceCourseCoinMarkerLists}, coinMarkerQuad, kCoinPictureAssetSlot, 32, true};
constexpr SpriteMember kCollectibles{
    {courseCollectibleSpriteLists}, collectibleSpriteQuad, kCoursePictureAssetSlot, 16, false};
constexpr uint16_t kCoinPicture = 20;
constexpr uint16_t kCollectiblePictureOffset = 4;

uint32_t spriteList(const uint8_t* rdram, const SpriteMember& member) {
    const auto course = static_cast<uint32_t>(static_cast<int32_t>(load(rdram, raceSession + race_session::courseId)));
    return load(rdram, member.lists.at(course));
}
bool endOfList(const uint8_t* rdram, uint32_t record) {
    return load(rdram, record + placement::imageBase) == placement::kEndOfList;
}
int16_t countSprites(const uint8_t* rdram, const SpriteMember& member) {
    int16_t count = 0;
    for (uint32_t record = spriteList(rdram, member); !endOfList(rdram, record); record += placement::stride) {
        ++count;
    }
    return count;
}

// Marks every record present and packs its matrix when there is a block.
void buildSpriteMatrices(uint8_t* rdram, uint32_t task, const SpriteMember& member) {
    const uint32_t list = spriteList(rdram, member);
    const uint32_t matrices = load(rdram, task + markers::markerMatrices);
    const int16_t count = load(rdram, task + markers::markerCount);
    for (int16_t i = 0; i < count; ++i) {
        const uint32_t record = list + placement::stride * static_cast<uint32_t>(i);
        store(rdram, record + placement::active, 1);
        if (matrices != 0) {
            const uint32_t matrix = matrices + kConsoleMatrixSize * static_cast<uint32_t>(i);
            copy_guest(rdram, matrix, identityConsoleMatrix, kConsoleMatrixSize);
            setPackedMatrixTranslation(rdram, matrix, record + placement::position);
        }
    }
}

void allocSpriteMatrices(uint8_t* rdram, uint32_t task, const char* what) {
    const auto count = static_cast<uint32_t>(load(rdram, task + markers::markerCount));
    store(rdram, task + markers::markerMatrices,
          allocCourseMatrixBlock(rdram, kSpriteMarkerMatrixAssetSlot, count, what));
}

// Six pictures, each held two frames: the step comes on odd frame counts.
void stepAnimation(uint8_t* rdram, uint32_t task) {
    const Cell<int16_t> frame = task + markers::animationFrame;
    if ((load(rdram, gameFrameCounter) & 1) != 0) {
        store(rdram, frame, static_cast<int16_t>(load(rdram, frame) + 1));
    }
    if (load(rdram, frame) > 5) {
        store(rdram, frame, 0);
    }
}

void drawSprites(uint8_t* rdram, uint32_t task, const SpriteMember& member) {
    const uint32_t matrices = load(rdram, task + markers::markerMatrices);
    gfx::appendCommand(rdram, gfx::kDisplayList, markerBeginDisplayList);
    int16_t lastIndex = -1;
    uint32_t i = 0;
    for (uint32_t record = spriteList(rdram, member); !endOfList(rdram, record); record += placement::stride, ++i) {
        if (matrices == 0 || load(rdram, record + placement::active) == 0 ||
            isPositionNearCurrentRaceViewportCamera(rdram, record + placement::position) == 0) {
            continue;
        }
        const auto index = static_cast<int16_t>(load(rdram, record + placement::imageBase) +
                                                load(rdram, task + markers::animationFrame));
        if (index != lastIndex) {
            lastIndex = index;
            const uint16_t entry =
                member.coins ? kCoinPicture : static_cast<uint16_t>(index + kCollectiblePictureOffset);
            getAssetTableImageAndPalette(rdram,
                                         getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, member.pictureSlot)),
                                         entry, task + kPictureImage, task + kPicturePalette);
            appendCi4TextureLoad(rdram, load(rdram, task + kPictureImage), load(rdram, task + kPicturePalette),
                                 member.textureSize, member.textureSize);
        }
        gfx::appendCommand(rdram, kLoadModelViewMatrix, matrices + kConsoleMatrixSize * i);
        gfx::appendCommand(rdram, kMultiplyModelViewMatrix, load(rdram, viewRotationMatrix));
        gfx::appendCommand(rdram, kLoadFourVertices, member.quad);
        gfx::appendCommand(rdram, kQuadTriangles0, kQuadTriangles1);
    }
    gfx::appendCommand(rdram, gfx::kDisplayList, markerEndDisplayList);
}

struct SpriteInit {
    uint32_t task;
};

}  // namespace

// ---- Coin markers ----

// (task): the count into racer 0 and the task, the matrices, then the update;
// with an empty list the task stays on this callback.
PHC_STEP_FUNCTION(initRaceCourseCoinMarkers, SpriteInit) {
    self.task = arg(ctx, 0);
    {
        const int16_t count = countSprites(rdram, kCoins);
        store(rdram, kRacer0 + race_player::coinMarkersOnCourse, count);  // coinMarkerTotal
        store(rdram, self.task + markers::markerCount, count);
    }
    if (load(rdram, self.task + markers::markerCount) == 0) {
        PHC_RETURN;
    }
    allocSpriteMatrices(rdram, self.task, "coin marker");
    PHC_CALL(initRaceCourseCoinMarkerMatrices, self.task);
    setCallbackTaskCallback(rdram, self.task, addr::updateRaceCourseCoinMarkers);
    PHC_END;
}

PHC_STEP_FUNCTION(initRaceCourseCoinMarkerMatrices, SpriteInit) {
    self.task = arg(ctx, 0);
    buildSpriteMatrices(rdram, self.task, kCoins);
    if (load(rdram, self.task + markers::markerMatrices) != 0) {
        PHC_CALL_NATIVE(osWritebackDCache, load(rdram, self.task + markers::markerMatrices),
                        static_cast<uint32_t>(load(rdram, self.task + markers::markerCount)) * kConsoleMatrixSize);
    }
    PHC_END;
}

// Racer 0 riding through a present coin near some viewport focus collects it.
void updateRaceCourseCoinMarkers(uint8_t* rdram, uint32_t task) {
    stepAnimation(rdram, task);
    for (uint32_t record = spriteList(rdram, kCoins); !endOfList(rdram, record); record += placement::stride) {
        const uint32_t position = record + placement::position;
        if (load(rdram, record + placement::active) == 0 || isPositionNearAnyRaceViewportFocus(rdram, position) == 0 ||
            isRacePlayerInsideCylinder(rdram, position, 0x70000, 0xC0000, 0) == 0) {
            continue;
        }
        store(rdram, record + placement::active, 0);
        enqueuePositionalSoundEffect(rdram, 24, position, 127, 50);
        const Cell<int16_t> collected = kRacer0 + race_player::coinMarkersPassed;  // coinsCollected
        store(rdram, collected, static_cast<int16_t>(load(rdram, collected) + 1));
        if (load(rdram, kRacer0 + race_player::speedFanTimer) != 0) {
            store(rdram, kRacer0 + race_player::speedFanTimer, kSpeedFanFrames);
        } else {
            startSpeedFanEffect(rdram, kRacer0);
        }
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(5), addr::renderRaceCourseCoinMarkers, task);
}

// Always picture 20 of the coins' table; reloaded whenever the marker's
// animation index differs from the last drawn one's.
void renderRaceCourseCoinMarkers(uint8_t* rdram, uint32_t task) { drawSprites(rdram, task, kCoins); }

PHC_PLAIN_FUNCTION(updateRaceCourseCoinMarkers)
PHC_PLAIN_FUNCTION(renderRaceCourseCoinMarkers)

// ---- Collectible sprites ----

// (task): the count, the matrices when there are sprites, then the update.
PHC_STEP_FUNCTION(initCourseCollectibleSprites, SpriteInit) {
    self.task = arg(ctx, 0);
    store(rdram, self.task + markers::markerCount, countSprites(rdram, kCollectibles));
    if (load(rdram, self.task + markers::markerCount) != 0) {
        allocSpriteMatrices(rdram, self.task, "collectible sprite");
        PHC_CALL(initCourseCollectibleSpriteMatrices, self.task);
    }
    setCallbackTaskCallback(rdram, self.task, addr::updateCourseCollectibleSprites);
    PHC_END;
}

PHC_STEP_FUNCTION(initCourseCollectibleSpriteMatrices, SpriteInit) {
    self.task = arg(ctx, 0);
    buildSpriteMatrices(rdram, self.task, kCollectibles);
    if (load(rdram, self.task + markers::markerMatrices) != 0) {
        PHC_CALL_NATIVE(osWritebackDCache, load(rdram, self.task + markers::markerMatrices),
                        static_cast<uint32_t>(load(rdram, self.task + markers::markerCount)) * kConsoleMatrixSize);
    }
    PHC_END;
}

// A sprite no viewport focus is near is present again; a present one near a
// focus goes to the lowest racer index inside it.
void updateCourseCollectibleSprites(uint8_t* rdram, uint32_t task) {
    stepAnimation(rdram, task);
    for (uint32_t record = spriteList(rdram, kCollectibles); !endOfList(rdram, record); record += placement::stride) {
        const uint32_t position = record + placement::position;
        if (isPositionNearAnyRaceViewportFocus(rdram, position) == 0) {
            store(rdram, record + placement::active, 1);
            continue;
        }
        if (load(rdram, record + placement::active) == 0) {
            continue;
        }
        for (int16_t i = 0; i < 4; ++i) {
            if (isRacePlayerInsideCylinder(rdram, position, 0x68000, 0xC0000, i) != 0) {
                addRacePlayerScore(rdram, racePlayerRecord(static_cast<uint32_t>(i)), 100);
                store(rdram, record + placement::active, 0);
                enqueuePositionalSoundEffect(rdram, 26, position, 127, 50);
                break;
            }
        }
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(5), addr::renderCourseCollectibleSprites, task);
}

// Picture imageBase + animationFrame + 4 of the course pictures, 16 x 16.
void renderCourseCollectibleSprites(uint8_t* rdram, uint32_t task) { drawSprites(rdram, task, kCollectibles); }

PHC_PLAIN_FUNCTION(updateCourseCollectibleSprites)
PHC_PLAIN_FUNCTION(renderCourseCollectibleSprites)

}  // namespace game
