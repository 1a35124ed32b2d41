// The race memory map's structure: the racer record's fields fit the record
// without overlap and at their alignment, the records and the race globals
// keep to their places, every alias names a field of its width, the flag masks
// are the unions their users name, and the cells other components read land on
// the map's fields.

#include "game/race/RaceMemoryMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/ViewportDisplayLists.h"
#include "game/race/course/CourseMemoryMap.h"

namespace {

using namespace game;

// Checks constant tables of offsets, addresses and flag bits against each other, without running
// game code or touching guest memory. For the racer and camera records, each field becomes a
// half-open byte span; the spans are sorted and neighbours compared to find overlaps. Aliases and
// watched cells are then resolved to the field that starts at their offset and compared with it.
// The watched cells come from a shared definition list, expanded here through macros. The tests
// share no changing state, so they can run in any order.
uint32_t fieldBytes(const RecordField& field) { return uint32_t{field.width} * field.count; }

// Matches only the start of a field. An offset inside one, such as the second element of an array
// field, gives nullptr, so callers assert on the result before using it.
const RecordField* fieldAt(uint32_t offset) {
    for (const RecordField& field : race_player::kFields) {
        if (field.offset == offset) {
            return &field;
        }
    }
    return nullptr;
}

TEST(RaceMemoryMap, RacerFieldsFitTheRecordAlignedAndDisjoint) {
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    std::set<std::string> names;
    for (const RecordField& field : race_player::kFields) {
        SCOPED_TRACE(field.name);
        // insert reports false when the name is already in the set, which is how a duplicate
        // shows.
        EXPECT_TRUE(names.insert(field.name).second) << "named twice";
        EXPECT_TRUE(field.width == 1 || field.width == 2 || field.width == 4);
        EXPECT_EQ(field.offset % field.width, 0u) << "misaligned";
        EXPECT_LE(field.offset + fieldBytes(field), kRacePlayerSize);
        spans.emplace_back(field.offset, field.offset + fieldBytes(field));
    }
    // The field list need not be in offset order. Once sorted, comparing neighbours is enough: if
    // each span ends at or before the next one's start, no two overlap. Spans 0-2 and 2-4 pass,
    // 0-4 and 2-4 fail.
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i) {
        EXPECT_LE(spans[i - 1].second, spans[i].first) << "overlap at +0x" << std::hex << spans[i].first;
    }
    // Literal offsets catch a shift that moves fields together, which the fit and overlap checks
    // could still accept.
    EXPECT_EQ(race_player::racerIndex, 0u);
    EXPECT_EQ(race_player::rumblePattern, 0x608u);
    EXPECT_EQ(race_player::stateFlags, 0x2FCu);
}

TEST(RaceMemoryMap, RecordsEndBelowTheRaceFlowWordAndGlobalsAreDisjoint) {
    // The stride is 1548 bytes, so four records take 6192 = 0x1830 bytes and end at 0x801235B0,
    // four bytes before the flow word.
    EXPECT_EQ(racePlayerRecord(1), 0x80121D80u + 1548u);
    EXPECT_EQ(racePlayerRecord(3) + kRacePlayerSize - 1, 0x801235AFu);
    EXPECT_EQ(racePlayersEnd, 0x801235B0u);
    EXPECT_EQ(kRacePlayerSize - kRacePlayerSetUpSize, 1520u);
    // Unlike the field spans, this list is not sorted before the comparison, so a new range must
    // be inserted in address order. Gaps between ranges are allowed.
    const std::vector<std::pair<uint32_t, uint32_t>> globals = {
        {raceSession, raceSession + race_session::size},
        {pendingRaceHitCue, raceHitGlobalsEnd},
        {raceRankOrder, raceRankOrder + 4},
        {racePlayers, racePlayersEnd},
        {0x801235B4, 0x801235B8},  // the race flows' flag word
    };
    for (size_t i = 1; i < globals.size(); ++i) {
        EXPECT_LE(globals[i - 1].second, globals[i].first) << i;
    }
    // The control block's 64 bytes run up to the course mesh state.
    EXPECT_EQ(raceSession + race_session::size, course::raceCourseMeshState);
    // The bonus table begins right after the last 4-byte mode pointer, so changing the mode count
    // alone breaks this line.
    EXPECT_EQ(raceRankSpeedBonusTable, racePlayerModeTable + 4 * kRacePlayerModeCount);
}

TEST(RaceMemoryMap, EveryAliasNamesAFieldOfItsWidthUnderAnotherName) {
    // All canonical names are collected first, so that each alias can be compared with every one
    // of them.
    std::set<std::string> canonical;
    for (const RecordField& field : race_player::kFields) {
        canonical.insert(field.name);
    }
    for (const RecordField& alias : race_player_alias::kAliases) {
        SCOPED_TRACE(alias.name);
        EXPECT_EQ(canonical.count(alias.name), 0u) << "an alias may not be a canonical name";
        const RecordField* field = fieldAt(alias.offset);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(fieldBytes(*field), fieldBytes(alias));
        // Equal byte totals do not settle the shape: two halfwords and one word both take 4 bytes,
        // and only the width tells them apart.
        EXPECT_EQ(field->width, alias.width);
        EXPECT_EQ(field->sign, alias.sign);
    }
}

TEST(RaceMemoryMap, CameraFieldsFitTheRecordAndTheOtherNamesLandOnThem) {
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    for (const RecordField& field : race_camera::kFields) {
        SCOPED_TRACE(field.name);
        EXPECT_EQ(field.offset % field.width, 0u) << "misaligned";
        EXPECT_LE(field.offset + fieldBytes(field), kRaceCameraSize);
        spans.emplace_back(field.offset, field.offset + fieldBytes(field));
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i) {
        EXPECT_LE(spans[i - 1].second, spans[i].first) << "overlap at +0x" << std::hex << spans[i].first;
    }
    for (const RecordField& alias : race_camera_alias::kAliases) {
        SCOPED_TRACE(alias.name);
        const RecordField* field = nullptr;
        for (const RecordField& f : race_camera::kFields) {
            // fieldAt searches the racer's fields only, so the camera's are scanned here. The
            // pointer keeps its earlier value when an entry does not match and stays null if none
            // does.
            field = f.offset == alias.offset ? &f : field;
        }
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(fieldBytes(*field), fieldBytes(alias));
        EXPECT_EQ(field->sign, alias.sign);
    }
    // The viewport assembly's names for the two blocks it reads.
    EXPECT_EQ(race_camera::transform, race_camera::viewTransform);
    EXPECT_EQ(race_camera::viewMatrix, race_camera::orientationMatrix);
    // The records end where currentRaceCamera and the viewports begin.
    EXPECT_EQ(raceCameraRecord(4), currentRaceCamera);
    EXPECT_EQ(currentRaceCamera + 0x10, viewports);
    EXPECT_EQ(raceCameraPositionTransitionTable,
              raceCameraRotationTransitionTable + 8 * kRaceCameraRotationTransitionSize);
    EXPECT_EQ(raceChaseCameraAngleOffsets, raceCameraModeTable + 4 * kRaceCameraModeCount);
}

TEST(RaceMemoryMap, FlagMasksAreTheUnionsTheirUsersName) {
    using namespace race_player_flag;
    EXPECT_EQ(clearsInvisibility, 0x00403040u);
    // Masking with both bits at once shows that the reaction mask contains hitReaction and leaves
    // out onCourseObject.
    EXPECT_EQ(reactionBits & (hitReaction | onCourseObject), 0u + hitReaction);
    EXPECT_EQ(reactionBits, 0x01F3E004u);
    const uint32_t all[] = {airborne,         keepTrickRotation, pitchLocked,       skipLanding,     jumpCharging,
                            courseObjectBusy, finished,          partMatricesReady, shadowReady,     inFlight,
                            ridingBackward,   badLanding,        onCourseObject,    hitReaction,     sparkBlock,
                            viewportOverlay,  bodyHidden,        longStun,          inTriggerVolume, rankBonusActive,
                            finishPoseShown};
    uint32_t seen = 0;
    for (uint32_t bit : all) {
        // Clearing the lowest set bit leaves zero only if there was no other: 0x40 & 0x3F is 0,
        // while 0x60 & 0x5F is 0x40 and fails.
        EXPECT_EQ(bit & (bit - 1), 0u) << std::hex << bit;
        // seen gathers the bits met so far, so two names for the same bit fail at the second one.
        EXPECT_EQ(seen & bit, 0u) << std::hex << bit;
        seen |= bit;
    }
}

// The cells of the watch table that lie in the race's records.
struct WatchedCell {
    const char* role;
    uint32_t address;
    uint32_t width;
};
// These macros decide what each row of the included list becomes. Cell rows turn into array
// initializers with the role as text, the player count gets a literal role because its row carries
// none, and function and pad rows expand to nothing.
#define PHC_WATCHED_FUNCTION(name, role, event)
#define PHC_WATCHED_CELL(role, address, width, sign) {#role, address, width},
#define PHC_WATCHED_PLAYER_COUNT(address, width, sign) {"PlayerCount", address, width},
#define PHC_WATCHED_PAD_CELL(role, address, width, sign)
constexpr WatchedCell kWatchedCells[] = {
#include "game/frame/WatchedFunctions.def"
};
#undef PHC_WATCHED_FUNCTION
#undef PHC_WATCHED_CELL
#undef PHC_WATCHED_PLAYER_COUNT
#undef PHC_WATCHED_PAD_CELL

TEST(RaceMemoryMap, CellsOtherComponentsReadLandOnTheMapsFields) {
    EXPECT_EQ(kRecordRandomCursorOffset, race_player::randomCursor);
    // The session fields a watched cell may name. Watching another one means adding it here, or
    // the count below comes out 0.
    const std::set<uint32_t> sessionFields = {race_session::courseId,         race_session::lapTotal,
                                              race_session::activeRacerCount, race_session::playerCount,
                                              race_session::resultState,      race_session::challengeType};
    int checked = 0;
    for (const WatchedCell& cell : kWatchedCells) {
        SCOPED_TRACE(cell.role);
        if (cell.address >= racePlayers && cell.address < racePlayersEnd) {
            // The remainder removes the racer's slot: a cell at +0x2FC of record 2 is 3096 + 764 =
            // 3860 bytes in, and 3860 % 1548 is 764 again.
            const RecordField* field = fieldAt((cell.address - racePlayers) % kRacePlayerSize);
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->width, cell.width);
            ++checked;
        } else if (cell.address >= raceSession && cell.address < raceSession + race_session::size) {
            EXPECT_EQ(sessionFields.count(cell.address - raceSession), 1u);
            ++checked;
        }
    }
    // Cells outside both ranges are passed over, so without a minimum the test could succeed
    // having compared nothing.
    EXPECT_GE(checked, 4);
}

}  // namespace
