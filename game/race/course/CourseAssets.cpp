// Loading a race's assets from the ROM: the course's blocks with its collision
// mesh index, the blocks every race has, and the character blocks of the racers
// that take part. Every block is a read of the kernel's dmaReadRom (raw blocks)
// or loadCompressedRomAsset, so a savestate can stop the load between any two
// pieces. A raw block whose allocation fails keeps -1 in its slot and is neither
// locked nor read: the game would lock nothing, take address 0 and read the ROM
// over low memory.

#include "game/race/course/CourseAssets.h"

#include <cstdio>

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/FunctionIds.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseGeometry.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/course/FunctionIds.h"

namespace game {

using namespace course;

namespace {

// What the course loader keeps across its reads.
struct CourseAssetLoad {
    int32_t courseId;
    uint32_t base;  // the raw block being read, 0 when it has none
};

// What the character loader keeps across its reads.
struct CharacterAssetLoad {
    uint32_t racer;
    uint32_t character;
    uint32_t base;
};

// Allocates a raw block of the range into the slot (locked when asked) and
// gives its address, or 0 after reporting when the heap has no room (the slot
// then holds -1).
uint32_t allocRawRaceBlock(uint8_t* rdram, uint32_t slot, uint32_t start, uint32_t end, bool lock) {
    const RelocatableHeapHandle handle = allocRelocatableHeapBlock(rdram, end - start);
    setAssetHandle(rdram, slot, handle);
    if (handle == kNoRelocatableHeapBlock) {
        std::fprintf(stderr, "[race] ROM asset 0x%08X..0x%08X for slot %u: no room in the relocatable heap\n", start,
                     end, slot);
        return 0;
    }
    if (lock) {
        lockRelocatableHeapBlock(rdram, handle);
    }
    return getRelocatableHeapBlockBase(rdram, handle);
}

uint32_t characterRange(const uint8_t* rdram, uint32_t table, uint32_t character, uint32_t word) {
    return load_u32(rdram, table + kRaceCharacterRomRangeSize * character + 4 * word);
}

}  // namespace

// (): the course's blocks by the RaceSession course id (0 to 9; any other id
// loads none and leaves the mesh index as it was), then the common blocks.
PHC_STEP_FUNCTION(loadRaceCourseAssets, CourseAssetLoad) {
    self.courseId = load(rdram, raceSession + race_session::courseId);
    if (static_cast<uint32_t>(self.courseId) < kCourseSceneCount) {
        self.base = allocRawRaceBlock(rdram, kCourseModelAssetSlot, kCourseAssetRanges[self.courseId].model.start,
                                      kCourseAssetRanges[self.courseId].model.end, true);
        if (self.base != 0) {
            PHC_CALL(dmaReadRom, kCourseAssetRanges[self.courseId].model.start, self.base,
                     kCourseAssetRanges[self.courseId].model.size());
        }
        PHC_CALL(loadCompressedRomAsset, kCourseAssetRanges[self.courseId].modelData.start,
                 kCourseAssetRanges[self.courseId].modelData.end, kCourseModelDataAssetSlot);
        PHC_CALL(loadCompressedRomAsset, kCourseAssetRanges[self.courseId].mesh.start,
                 kCourseAssetRanges[self.courseId].mesh.end, kRaceCourseMeshAssetSlot);
        initRaceCourseSurfaceData(rdram);
        if (kCourseAssetRanges[self.courseId].extras.present()) {
            PHC_CALL(loadCompressedRomAsset, kCourseAssetRanges[self.courseId].extras.start,
                     kCourseAssetRanges[self.courseId].extras.end, kCourseExtrasAssetSlot);
        }
    }
    self.base = allocRawRaceBlock(rdram, kCourseObjectModels.slot, kCourseObjectModels.range.start,
                                  kCourseObjectModels.range.end, true);
    if (self.base != 0) {
        PHC_CALL(dmaReadRom, kCourseObjectModels.range.start, self.base, kCourseObjectModels.range.size());
    }
    PHC_CALL(loadCompressedRomAsset, kCommonRaceBlocks[0].range.start, kCommonRaceBlocks[0].range.end,
             kCommonRaceBlocks[0].slot);
    PHC_CALL(loadCompressedRomAsset, kCommonRaceBlocks[1].range.start, kCommonRaceBlocks[1].range.end,
             kCommonRaceBlocks[1].slot);
    PHC_CALL(loadCompressedRomAsset, kCommonRaceBlocks[2].range.start, kCommonRaceBlocks[2].range.end,
             kCommonRaceBlocks[2].slot);
    PHC_END;
}

// (): the common character blocks, three blocks for each of the four racer
// records that takes part (by record index, whatever the race's racer count),
// then the item projectiles. Nothing here is locked.
PHC_STEP_FUNCTION(loadRaceCharacterAssets, CharacterAssetLoad) {
    self.base = allocRawRaceBlock(rdram, kCharacterCommonModels.slot, kCharacterCommonModels.range.start,
                                  kCharacterCommonModels.range.end, false);
    if (self.base != 0) {
        PHC_CALL(dmaReadRom, kCharacterCommonModels.range.start, self.base, kCharacterCommonModels.range.size());
    }
    PHC_CALL(loadCompressedRomAsset, kBoardModels.range.start, kBoardModels.range.end, kBoardModels.slot);
    for (self.racer = 0; self.racer < kRacePlayerCount; ++self.racer) {
        if (load(rdram, racePlayerRecord(self.racer) + race_player::isRacing) == 0) {
            continue;
        }
        self.character = load(rdram, racePlayerRecord(self.racer) + race_player::characterId);
        self.base = allocRawRaceBlock(rdram, kRacerModelAssetSlot + self.racer,
                                      characterRange(rdram, raceCharacterModelRomRanges, self.character, 0),
                                      characterRange(rdram, raceCharacterModelRomRanges, self.character, 1), false);
        if (self.base != 0) {
            PHC_CALL(dmaReadRom, characterRange(rdram, raceCharacterModelRomRanges, self.character, 0), self.base,
                     characterRange(rdram, raceCharacterModelRomRanges, self.character, 1) -
                         characterRange(rdram, raceCharacterModelRomRanges, self.character, 0));
        }
        PHC_CALL(loadCompressedRomAsset, characterRange(rdram, raceCharacterModelDataRomRanges, self.character, 0),
                 characterRange(rdram, raceCharacterModelDataRomRanges, self.character, 1),
                 kRacerModelDataAssetSlot + self.racer);
        PHC_CALL(loadCompressedRomAsset, characterRange(rdram, raceCharacterMotionRomRanges, self.character, 0),
                 characterRange(rdram, raceCharacterMotionRomRanges, self.character, 1),
                 kRacerMotionAssetSlot + self.racer);
    }
    PHC_CALL(loadCompressedRomAsset, kItemProjectileModels.range.start, kItemProjectileModels.range.end,
             kItemProjectileModels.slot);
    PHC_END;
}

}  // namespace game
