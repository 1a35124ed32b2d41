// The record a player without save data starts from: written into one port's
// save image from the default tables of the game's data, with the extras
// unlocked when the main menu's hidden sequence was entered. Only the image in
// RDRAM changes; the checksum stays 0 until the Pak service writes the note.

#include "game/frame/GameFunctions.h"
#include "game/race/hud/RaceHudMemoryMap.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "game/screens/setup/FunctionIds.h"
#include "game/screens/setup/RaceSetup.h"

namespace game {

namespace {

namespace save = controller_pak_save;
constexpr uint32_t kClearedTail = 32;  // +0x78D8 to +0x78F7
constexpr uint32_t kCourseSlots = 12;

// A 3-byte default time into a RacePackedTime: minutes, seconds, then the
// third byte as a signed fraction, times 256 unless `unscaled`.
void copyTime(uint8_t* rdram, uint32_t to, uint32_t from, bool unscaled) {
    store(rdram, to + race_packed_time::minutes, load(rdram, from + save_default_time::minutes));
    store(rdram, to + race_packed_time::seconds, load(rdram, from + save_default_time::seconds));
    const int8_t third = load(rdram, from + save_default_time::fraction);
    const int32_t fraction = unscaled ? third : third * 256;
    store(rdram, to + race_packed_time::fraction, static_cast<int16_t>(fraction));
}

}  // namespace

void initRaceSetupPlayerSaveData(uint8_t* rdram, uint32_t port) {
    // The mask keeps the port within 0 to 3, so port 4 would write the image of port 0.
    const uint32_t image = controllerPakSaveImage(port & 3);
    store(rdram, image + save::checksum, 0);
    store(rdram, image + save::savedMoney, 0);
    for (uint32_t c = 0; c < kSaveCourseCount; ++c) {
        store(rdram, image + save::bestScores.at(c), 0);
        store(rdram, image + save::bestPlacings.at(c), 0);
    }
    for (uint32_t i = 0; i < kCourseSlots; ++i) {
        // The first three of the twelve slots hold courses 0, 1 and 2; the rest are marked with
        // 0xFF.
        store(rdram, image + save::courseSlotList.at(i), i < 3 ? static_cast<uint8_t>(i) : 0xFF);
    }
    store(rdram, image + save::rosterUnlockFlags, 0);
    store(rdram, image + save::passLevel, 0);
    store(rdram, image + save::extraUnlockMask, 0);
    for (uint32_t c = 0; c < kSaveCourseCount; ++c) {
        for (uint32_t k = 0; k < kSaveRankCount; ++k) {
            // The per-course tables are flat, with all ranks of one course together, so the same
            // slot indexes times, scores and holders. The packed times take 4 bytes each in the
            // image, while the default times are stepped by their own record size.
            const uint32_t slot = kSaveRankCount * c + k;
            copyTime(rdram, image + save::timeTrialTimes + 4 * slot,
                     controllerPakSaveDefaultsTimeTrialTimes + save_default_time::size * slot, false);
            // Default holders of times are numbered from 16, while those of the score and trick
            // tables below are numbered from 0.
            store(rdram, image + save::timeTrialHolders.at(slot), static_cast<uint8_t>(16 + k));
            // One course has a table of its own. The others share two blocks of record times by
            // parity, so courses 1 and 3 start with the same records.
            const uint32_t records =
                c == kShortScoreAttackCourse
                    ? controllerPakSaveDefaultsShortCourseRecords
                    : controllerPakSaveDefaultsCourseRecords + save_default_time::size * kSaveRankCount * (c & 1);
            copyTime(rdram, image + save::courseRecordTimes + 4 * slot, records + save_default_time::size * k, false);
            store(rdram, image + save::courseRecordHolders.at(slot), static_cast<uint8_t>(16 + k));
            const ArrayCell<uint8_t, 5> counts = c == kShortScoreAttackCourse
                                                     ? controllerPakSaveDefaultsShortScoreCounts
                                                     : controllerPakSaveDefaultsScoreCounts;
            store(rdram, image + save::scoreAttackCounts.at(slot), load(rdram, counts.at(k)));
            store(rdram, image + save::scoreAttackHolders.at(slot), static_cast<uint8_t>(k));
            // The trick scores depend on the rank alone, so every course gets the same list.
            store(rdram, image + save::trickAttackScores.at(slot),
                  load(rdram, controllerPakSaveDefaultsTrickScores.at(k)));
            store(rdram, image + save::trickAttackHolders.at(slot), static_cast<uint8_t>(k));
        }
        // There is one split time per course, not one per rank, and it is the only time copied
        // with its fraction unscaled.
        copyTime(rdram, image + save::timeTrialSplitTimes + 4 * c,
                 controllerPakSaveDefaultsSplitTimes + save_default_time::size * c, true);
    }
    for (uint32_t j = 0; j < kReplayDirectoryEntries; ++j) {
        // Only the length of each entry is set to 0; its other fields keep what the image held
        // before.
        store(rdram, image + save::replayDirectory + replay_directory_entry::size * j + replay_directory_entry::length,
              0);
    }
    fill_bytes(rdram, image + save::reserved, 0, kClearedTail);
    // This must stay after the defaults, because it overwrites cells they have just filled. Every
    // course gets a best placing of 1 and the mask its six low bits (63), while money, best
    // scores, times and records keep their default values.
    if (load(rdram, hiddenModeFlag) == 1) {
        fill_bytes(rdram, image + save::bestPlacings, 1, kSaveCourseCount);
        copy_guest(rdram, image + save::courseSlotList, controllerPakSaveDefaultsUnlockedCourseSlots, kCourseSlots);
        store(rdram, image + save::rosterUnlockFlags, 1);
        store(rdram, image + save::passLevel, 3);
        store(rdram, image + save::extraUnlockMask, 63);
    }
}

PHC_PLAIN_FUNCTION(initRaceSetupPlayerSaveData)

}  // namespace game
