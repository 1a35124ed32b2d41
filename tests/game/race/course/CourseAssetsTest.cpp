// Race asset loading: the ROM range data (each course column runs on without
// gaps and every column that continues another starts at its end), and the two
// loaders run over a scripted cartridge of the synthetic race ROM: every slot
// holds exactly its range, course 7 without its slot 29, a course id without
// course blocks, racers not taking part, two racers of one character, a heap
// too full for a raw block, and both loaders carried on from a copy of their
// frames at every step.

#include <gtest/gtest.h>

#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseAssets.h"
#include "game/race/course/CourseMemoryMap.h"
#include "tests/fixtures/RunStepFunction.h"
#include "tests/fixtures/ScriptedCartridge.h"
#include "tests/game/race/course/CourseSceneSupport.h"

namespace {

using namespace game;
using namespace game::course;
using phc::test::ScriptedCartridge;
using phc::test::synthetic_character_range;
using phc::test::SyntheticRaceRom;
using Bytes = std::vector<uint8_t>;

// Each column is a chain: the first range starts where the block in front of it ends, the last
// ends where the block behind it starts, and each range in between meets its successor. front()
// and back() need a column with at least one present range.
TEST(RaceAssetRanges, EachColumnRunsOnAndContinuesTheColumnBeforeIt) {
    auto column = [](RomRange CourseAssetRanges::*field) {
        std::vector<RomRange> ranges;
        // Ranges are collected in course order and absent ones are dropped, so in the slot 29
        // column the end of course 6 is compared directly with the start of course 8. The "entry"
        // number in a failure message therefore counts present ranges and is not always a course
        // id.
        for (const CourseAssetRanges& course : kCourseAssetRanges) {
            if ((course.*field).present()) {
                ranges.push_back(course.*field);
            }
        }
        return ranges;
    };
    struct Column {
        const char* name;
        RomRange CourseAssetRanges::*field;
        uint32_t startsAt;  // the end of the block it continues
        uint32_t endsAt;    // the start of the block that continues it
    };
    const Column columns[] = {
        {"slot 8", &CourseAssetRanges::model, 0x0E35C0, 0x145380},
        {"slot 9", &CourseAssetRanges::modelData, 0x163410, kCommonRaceBlocks[0].range.start},
        {"slot 27", &CourseAssetRanges::mesh, 0x21D9D0, kPersistentMenuAssetRomStart},
        {"slot 29", &CourseAssetRanges::extras, kCommonRaceBlocks[1].range.end, kBoardModels.range.start},
    };
    for (const Column& c : columns) {
        const std::vector<RomRange> ranges = column(c.field);
        EXPECT_EQ(ranges.front().start, c.startsAt) << c.name;
        EXPECT_EQ(ranges.back().end, c.endsAt) << c.name;
        for (size_t i = 0; i + 1 < ranges.size(); ++i) {
            EXPECT_EQ(ranges[i].end, ranges[i + 1].start) << c.name << " after entry " << i;
        }
        // The chain check alone would accept an empty range, since its start and end can both meet
        // the neighbours, so the strict comparison is needed as well.
        for (const RomRange& range : ranges) {
            EXPECT_LT(range.start, range.end) << c.name;
        }
    }
    EXPECT_EQ(column(&CourseAssetRanges::extras).size(), 9u) << "course 7 has no slot 29 block";
    EXPECT_FALSE(kCourseAssetRanges[7].extras.present());
    EXPECT_EQ(kCourseObjectModels.range.end, kCharacterCommonModels.range.start) << "slot 10 runs on into slot 12";
}

TEST(RaceAssetRanges, RawBlocksAreAsLargeAsTheirRanges) {
    // The sizes are written out because the chain test cannot notice a boundary moved between two
    // neighbouring courses. They also agree with the slot 8 column as a whole: the ten add up to
    // 400832, which is 0x145380 - 0x0E35C0.
    const uint32_t courseSizes[kCourseSceneCount] = {37856, 38848, 35904, 48400, 56256,
                                                     54816, 48640, 27168, 28416, 24528};
    for (uint32_t id = 0; id < kCourseSceneCount; ++id) {
        EXPECT_EQ(kCourseAssetRanges[id].model.size(), courseSizes[id]) << "course " << id;
    }
    EXPECT_EQ(kCourseObjectModels.range.size(), 15168u);
    EXPECT_EQ(kCharacterCommonModels.range.size(), 20048u);
}

// A cleared register set with just a stack pointer, sign-extended as a 64-bit register holds a
// 32-bit address: 0x80300000 becomes 0xFFFFFFFF80300000. The loaders get no arguments from it;
// their input is the course id and the racer records in memory.
relux_context registers() {
    relux_context ctx{};
    ctx.r[phc::guest::sp] = phc::guest::sign_extend32(0x80300000u);
    return ctx;
}

// Each test writes a course id or racer records, runs a loader to its end and then reads the
// result back through the slot table, the heap records and the blocks' bytes. The expected bytes
// come from the same synthetic ROM that the cartridge serves.
class RaceAssetLoading : public ::testing::Test {
protected:
    RaceAssetLoading() : cartridge(rom.image) {
        // The heap and the slot table are reset as a pair, here and inside the tests: a slot holds
        // a heap handle, so one kept across a heap reset would name a block that no longer exists.
        initRelocatableHeap(rdram());
        initMenuAssetHandles(rdram());
        rom.write_character_ranges(rdram());
        // Every course's record names the synthetic mesh's last surface.
        for (uint32_t id = 0; id < kCourseSceneCount; ++id) {
            world.memory.set_u16(raceCourseInfoTable + kRaceCourseInfoSize * id + race_course_info::lastSurfaceIndex,
                                 2);
        }
    }
    uint8_t* rdram() { return world.rdram(); }
    void setCourse(int16_t id) {
        // The id is stored as its 16-bit pattern, so -1 goes into memory as 0xFFFF.
        world.memory.set_u16(raceSession + race_session::courseId, static_cast<uint16_t>(id));
    }
    // Racer i takes part (or not) as character c.
    void setRacer(uint32_t i, bool takesPart, uint8_t character) {
        world.memory.set_u8(racePlayerRecord(i) + race_player::isRacing, takesPart ? 1 : 0);
        world.memory.set_u8(racePlayerRecord(i) + race_player::characterId, character);
    }
    void run(phc::continuation::FunctionId function) { phc::test::run_function(rdram(), function, registers()); }
    int16_t slot(uint32_t s) { return getAssetHandle(rdram(), s); }
    Bytes slotBytes(uint32_t s, uint32_t size) {
        // The slot must be filled: its handle is used unchecked to find the block, and -1 marks a
        // slot with nothing in it.
        return world.memory.bytes(getRelocatableHeapBlockBase(rdram(), slot(s)), size);
    }
    // The slot holds exactly the range: raw bytes, or the asset's decoded bytes.
    void expectRaw(uint32_t s, const RomRange& range) {
        // A fatal assertion leaves just this helper, not the calling test. It has to come first
        // because the lines after it turn the handle into a record address, which means nothing
        // for -1.
        ASSERT_NE(slot(s), -1) << "slot " << s;
        // The heap record's size is the range rounded up to a multiple of 16: 37856 stays as it
        // is, while 37857 would become 37872.
        EXPECT_EQ(world.memory.u32(relocatableHeapRecordAddress(slot(s)) + relocatable_heap_block::size),
                  (range.size() + 15) & ~15u)
            << "slot " << s;
        EXPECT_EQ(slotBytes(s, range.size()), rom.raw(range)) << "slot " << s;
    }
    void expectCompressed(uint32_t s, const RomRange& range) {
        ASSERT_NE(slot(s), -1) << "slot " << s;
        // Decoded contents are keyed by the ROM start of their range, and at() throws for a range
        // the synthetic ROM has no compressed asset for. Just the content is compared here, not
        // the size of the heap block.
        const Bytes& content = rom.decoded.at(range.start);
        EXPECT_EQ(slotBytes(s, static_cast<uint32_t>(content.size())), content) << "slot " << s;
    }
    uint8_t heapState(uint32_t s) {
        return world.memory.u8(relocatableHeapRecordAddress(slot(s)) + relocatable_heap_block::state);
    }

    // The order of these members matters: the cartridge is built from rom.image, and members are
    // initialised in the order of their declaration, so rom has to stay above it.
    SyntheticRaceRom rom;
    phc::test::CourseSceneWorld world;
    phc::test::ScriptedCartridge cartridge;
};

TEST_F(RaceAssetLoading, EveryCourseFillsItsSlotsWithExactlyItsRanges) {
    for (int16_t id = 0; id < static_cast<int16_t>(kCourseSceneCount); ++id) {
        SCOPED_TRACE(id);
        // Without a fresh heap and slot table, the blocks of the previous course could pass for
        // this one's; course 7 would still show the slot 29 block of course 6.
        initRelocatableHeap(rdram());
        initMenuAssetHandles(rdram());
        setCourse(id);
        run(fn::loadRaceCourseAssets);
        const CourseAssetRanges& course = kCourseAssetRanges[id];
        expectRaw(kCourseModelAssetSlot, course.model);
        EXPECT_EQ(heapState(kCourseModelAssetSlot), relocatableHeapBlockLocked);
        expectCompressed(kCourseModelDataAssetSlot, course.modelData);
        expectCompressed(kRaceCourseMeshAssetSlot, course.mesh);
        if (id == 7) {
            EXPECT_EQ(slot(kCourseExtrasAssetSlot), -1) << "course 7 has no slot 29 block";
        } else {
            expectCompressed(kCourseExtrasAssetSlot, course.extras);
        }
        expectRaw(kCourseObjectModels.slot, kCourseObjectModels.range);
        EXPECT_EQ(heapState(kCourseObjectModels.slot), relocatableHeapBlockLocked);
        for (const SlotRange& block : kCommonRaceBlocks) {
            expectCompressed(block.slot, block.range);
        }
        // The mesh index points into the mesh block just loaded.
        EXPECT_EQ(world.memory.u32(raceCourseMeshVertices),
                  getRelocatableHeapBlockBase(rdram(), slot(kRaceCourseMeshAssetSlot)) + 2);
        // A handle left in the staging slot would keep its heap block occupied after the loader
        // has returned.
        EXPECT_EQ(slot(kCompressedAssetStagingSlot), -1);
    }
}

TEST_F(RaceAssetLoading, ACourseIdAboveNineLoadsOnlyTheCommonBlocks) {
    // The mesh state is filled with a recognisable byte, so the comparison after the load shows
    // that the mesh index was not rebuilt for a course without a mesh.
    const Bytes meshState(kRaceCourseMeshStateSize, 0x5A);
    world.memory.set_bytes(raceCourseMeshState, meshState);
    // 10 is the first id past the table, and -1 checks that a negative id is refused too instead
    // of indexing in front of the table.
    for (const int16_t id : {int16_t{10}, int16_t{-1}}) {
        initRelocatableHeap(rdram());
        initMenuAssetHandles(rdram());
        setCourse(id);
        run(fn::loadRaceCourseAssets);
        for (uint32_t s :
             {kCourseModelAssetSlot, kCourseModelDataAssetSlot, kRaceCourseMeshAssetSlot, kCourseExtrasAssetSlot}) {
            EXPECT_EQ(slot(s), -1) << "course " << id << " slot " << s;
        }
        EXPECT_EQ(world.memory.bytes(raceCourseMeshState, kRaceCourseMeshStateSize), meshState);
        expectRaw(kCourseObjectModels.slot, kCourseObjectModels.range);
        for (const SlotRange& block : kCommonRaceBlocks) {
            expectCompressed(block.slot, block.range);
        }
    }
}

TEST_F(RaceAssetLoading, CharacterBlocksGoByRecordIndexForTheRacersTakingPart) {
    // Racers 0 and 3 share character 2; racer 1 does not take part; racer 2 is 5.
    setRacer(0, true, 2);
    setRacer(1, false, 4);
    setRacer(2, true, 5);
    setRacer(3, true, 2);
    run(fn::loadRaceCharacterAssets);
    expectRaw(kCharacterCommonModels.slot, kCharacterCommonModels.range);
    EXPECT_EQ(heapState(kCharacterCommonModels.slot), relocatableHeapBlockInUse) << "not locked";
    expectCompressed(kBoardModels.slot, kBoardModels.range);
    expectCompressed(kItemProjectileModels.slot, kItemProjectileModels.range);
    // The character of each racer record, with -1 for one that must stay empty. Slots follow the
    // record index and not the character: racer 2 fills the slots at base + 2 from the ranges of
    // character 5, and racer 1 leaves a gap at base + 1.
    const int characters[4] = {2, -1, 5, 2};
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        if (characters[i] < 0) {
            EXPECT_EQ(slot(kRacerModelAssetSlot + i), -1);
            EXPECT_EQ(slot(kRacerModelDataAssetSlot + i), -1);
            EXPECT_EQ(slot(kRacerMotionAssetSlot + i), -1);
            continue;
        }
        const auto c = static_cast<uint32_t>(characters[i]);
        expectRaw(kRacerModelAssetSlot + i, rom.character[0][c]);
        EXPECT_EQ(heapState(kRacerModelAssetSlot + i), relocatableHeapBlockInUse);
        expectCompressed(kRacerModelDataAssetSlot + i, rom.character[1][c]);
        expectCompressed(kRacerMotionAssetSlot + i, rom.character[2][c]);
    }
    // Both blocks hold the same bytes, so comparing contents could not tell a shared block from
    // two separate ones; the handles can.
    EXPECT_NE(slot(kRacerModelAssetSlot + 0), slot(kRacerModelAssetSlot + 3)) << "a block of its own each";
}

TEST_F(RaceAssetLoading, ARawBlockTheHeapCannotHoldKeepsMinusOneAndIsNeitherLockedNorRead) {
    // Room for everything but the course model block of course 4.
    const uint32_t room = kCourseAssetRanges[4].model.size() - 16;
    ASSERT_NE(allocRelocatableHeapBlock(rdram(), relocatableHeapArenaSize - room), -1);
    setCourse(4);
    testing::internal::CaptureStderr();
    run(fn::loadRaceCourseAssets);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("for slot 8: no room in the relocatable heap"), std::string::npos) << report;
    EXPECT_EQ(slot(kCourseModelAssetSlot), -1);
    // Argument 3 of a DMA call is compared with the ROM start of the model. A read issued despite
    // the handle -1 would have no block to write into.
    for (const ScriptedCartridge::Call& call : cartridge.calls()) {
        if (call.kind == ScriptedCartridge::CallKind::startDma) {
            EXPECT_NE(call.args[3], kCourseAssetRanges[4].model.start) << "the failed block was read";
        }
    }

    // A character range that ends before its start asks for a block no heap holds.
    initRelocatableHeap(rdram());
    initMenuAssetHandles(rdram());
    // Entries are pairs of start and end, 8 bytes each, so + 4 is the end word of character 1. An
    // end 4 below the start gives a difference of -4, or 0xFFFFFFFC as an unsigned size.
    world.memory.set_u32(raceCharacterModelRomRanges + 8 * 1 + 4, synthetic_character_range(0, 1).start - 4);
    setRacer(0, true, 1);
    cartridge.clear_calls();
    testing::internal::CaptureStderr();
    run(fn::loadRaceCharacterAssets);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("for slot 14: no room"), std::string::npos);
    EXPECT_EQ(slot(kRacerModelAssetSlot), -1);
    // One failed block does not stop the loader: the racer's next block is still loaded.
    expectCompressed(kRacerModelDataAssetSlot, rom.character[1][1]);
}

TEST_F(RaceAssetLoading, BothLoadersCarryOnFromACopyOfTheirFramesAtEveryStep) {
    setCourse(3);
    setRacer(0, true, 0);
    setRacer(1, true, 3);
    setRacer(2, false, 1);
    setRacer(3, true, 3);
    // The second loader runs on the heap and slots the first one leaves behind, so the checks
    // below also show that neither disturbs the other's blocks. Racers 1 and 3 share character 3,
    // and racer 2 is skipped in the middle of the loop.
    phc::test::drive_from_copies(rdram(), fn::loadRaceCourseAssets, registers(), rom.image);
    phc::test::drive_from_copies(rdram(), fn::loadRaceCharacterAssets, registers(), rom.image);
    expectRaw(kCourseModelAssetSlot, kCourseAssetRanges[3].model);
    expectCompressed(kRaceCourseMeshAssetSlot, kCourseAssetRanges[3].mesh);
    expectCompressed(kCourseExtrasAssetSlot, kCourseAssetRanges[3].extras);
    expectCompressed(kCommonRaceBlocks[2].slot, kCommonRaceBlocks[2].range);
    expectRaw(kRacerModelAssetSlot + 1, rom.character[0][3]);
    expectRaw(kRacerModelAssetSlot + 3, rom.character[0][3]);
    expectCompressed(kRacerMotionAssetSlot + 0, rom.character[2][0]);
    EXPECT_EQ(slot(kRacerModelAssetSlot + 2), -1);
    expectCompressed(kItemProjectileModels.slot, kItemProjectileModels.range);
}

}  // namespace
