// The save image's checksum and validation, and the note descriptor's fill.

#include "game/screens/pak/ControllerPakSaveData.h"

#include "game/frame/GameFunctions.h"
#include "game/race/hud/RaceHudMemoryMap.h"
#include "game/screens/pak/FunctionIds.h"

namespace game {

namespace {

namespace save = controller_pak_save;

// Two single bytes and a u16, so this is also the stride from one entry to the next in the time
// tables.
constexpr uint32_t kTimeSize = 4;
// The limits here are exclusive: 99 minutes passes and 100 fails.
constexpr uint32_t kMinuteLimit = 100;
constexpr uint32_t kSecondLimit = 60;
// 99 hundredths of a second at 25,600 per second.
constexpr uint32_t kFractionLimit = 25345;
constexpr uint32_t kScoreAttackLimit = 61;
constexpr uint32_t kShortScoreAttackLimit = 31;
constexpr uint32_t kTrickAttackLimit = 10000;
constexpr uint32_t kCharacterCount = 6;
// All four board bits set, the largest value the field can hold.
constexpr uint32_t kNoBoard = 15;

// A RacePackedTime: byte minutes, byte seconds, u16 fraction (unaligned).
bool timeValid(const uint8_t* rdram, uint32_t time) {
    return load_as<uint8_t>(rdram, time + race_packed_time::minutes) < kMinuteLimit &&
           load_as<uint8_t>(rdram, time + race_packed_time::seconds) < kSecondLimit &&
           load_as<uint16_t>(rdram, time + race_packed_time::fraction) < kFractionLimit;
}

// Bits 0-2 the character, bits 3-6 the board.
bool holderValid(uint8_t holder) { return (holder & 7) < kCharacterCount && ((holder >> 3) & 15) != kNoBoard; }

}  // namespace

// Adds the bytes one by one into 32 bits. Even 30,940 bytes of 255 give 7,889,700, so the sum
// cannot wrap.
uint32_t controllerPakSaveChecksum(const uint8_t* rdram, uint32_t port) {
    const uint32_t image = controllerPakSaveImage(port);
    uint32_t sum = 0;
    // Starting after the checksum word keeps the stored sum out of its own calculation, so the
    // write worker can store the result without changing it.
    for (uint32_t offset = save::savedMoney; offset < kControllerPakSavedBytes; ++offset) {
        sum += load_u8(rdram, image + offset);
    }
    return sum;
}

// Walks every table to the end and gathers the verdict in one flag, which a single bad entry
// clears for good. The port is used unmasked; the read worker has already cut it to 0..3.
uint16_t validateControllerPakSaveData(const uint8_t* rdram, uint16_t port) {
    const uint32_t image = controllerPakSaveImage(port);
    bool valid = true;
    for (uint32_t course = 0; course < kSaveCourseCount; ++course) {
        for (uint32_t rank = 0; rank < kSaveRankCount; ++rank) {
            // Course 9, rank 2 gives entry 47, whose time-trial time lies at 0x004E + 188 =
            // 0x010A.
            const uint32_t entry = course * kSaveRankCount + rank;
            valid &= timeValid(rdram, image + save::timeTrialTimes + kTimeSize * entry);
            valid &= timeValid(rdram, image + save::courseRecordTimes + kTimeSize * entry);
            for (const ArrayField<uint8_t, 55> holders : {save::trickAttackHolders, save::timeTrialHolders,
                                                          save::scoreAttackHolders, save::courseRecordHolders}) {
                // 0x0D (character 5, board 1) passes, while 0x7D (character 5, board 15) fails.
                valid &= holderValid(load(rdram, image + holders.at(entry)));
            }
            const uint32_t countLimit = course == kShortScoreAttackCourse ? kShortScoreAttackLimit : kScoreAttackLimit;
            valid &= load(rdram, image + save::scoreAttackCounts.at(entry)) < countLimit;
            valid &= load(rdram, image + save::trickAttackScores.at(entry)) < kTrickAttackLimit;
        }
        // Split times have one entry per course, so the index is the course itself and the check
        // sits outside the rank loop.
        valid &= timeValid(rdram, image + save::timeTrialSplitTimes + kTimeSize * course);
    }
    return valid ? 0 : 1;
}

uint16_t validateControllerPakSave(const uint8_t* rdram, uint16_t port) {
    return validateControllerPakSaveData(rdram, port);
}

// All ports share this one descriptor, and the workers take the codes and name addresses for the
// find call from it, so it must be filled first.
void fillControllerPakNoteInfo(uint8_t* rdram, NoteLength length) {
    namespace info = controller_pak_note_info;
    if (length == NoteLength::Written) {
        store(rdram, controllerPakNoteInfo + info::length, kControllerPakNoteLength);
    }
    store(rdram, controllerPakNoteInfo + info::gameCode, kControllerPakGameCode);
    store(rdram, controllerPakNoteInfo + info::companyCode, kControllerPakCompanyCode);
    // The 4 bytes end at 0x0E, exactly where the game name begins.
    copy_guest(rdram, controllerPakNoteInfo + info::extName, controllerPakSaveDefaultsExtensionName, 4);
    copy_guest(rdram, controllerPakNoteInfo + info::gameName, controllerPakSaveDefaultsNoteName, 16);
}

PHC_PLAIN_FUNCTION(validateControllerPakSave)
PHC_PLAIN_FUNCTION(validateControllerPakSaveData)

}  // namespace game
