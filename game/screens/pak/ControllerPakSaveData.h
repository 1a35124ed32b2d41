#pragma once
// The per-port Controller Pak save image `ControllerPakSaveData` (four images
// back to back in RDRAM, big-endian fields, the time tables never word-aligned),
// its byte-sum checksum, the validation that decides whether a loaded image is
// accepted, and the note descriptor `ControllerPakNoteInfo`. The screens that
// change single fields own their meaning; this file fixes only the layout.

#include <cstdint>

#include "game/frame/GuestCells.h"

namespace game {

// The four save images, port p at controllerPakSaveData + p x the image size.
inline constexpr uint32_t controllerPakSaveData = 0x800EC9F0;   // 4 * kControllerPakSaveDataSize bytes
inline constexpr uint32_t kControllerPakSaveDataSize = 0x78F8;  // 30,968 bytes
constexpr uint32_t controllerPakSaveImage(uint32_t port) {
    return controllerPakSaveData + kControllerPakSaveDataSize * port;
}

// Offsets in a ControllerPakSaveData image. Tables marked [11][5] hold entry
// (course c, rank r) at c x 5 + r elements from their start.
namespace controller_pak_save {
inline constexpr Field<uint32_t> checksum{0x0000};                     // u32, byte sum of 0x0004..0x78DF
inline constexpr Field<int32_t> savedMoney{0x0004};                    // s32
inline constexpr ArrayField<int32_t, 11> bestScores{0x0008};           // s32[11]
inline constexpr ArrayField<uint8_t, 11> bestPlacings{0x0034};         // u8[11], 1..3, 0 none yet
inline constexpr ArrayField<uint8_t, 12> courseSlotList{0x003F};       // u8[12], 0xFF not yet bought
inline constexpr Field<uint8_t> rosterUnlockFlags{0x004B};             // u8
inline constexpr Field<uint8_t> passLevel{0x004C};                     // u8, 0..3
inline constexpr uint32_t timeTrialTimes = 0x004E;                     // RacePackedTime[11][5]
inline constexpr uint32_t timeTrialSplitTimes = 0x012A;                // RacePackedTime[11]
inline constexpr uint32_t courseRecordTimes = 0x0156;                  // RacePackedTime[11][5]
inline constexpr uint32_t replayDirectory = 0x0232;                    // 9 x {u16 length, u16 start} in halfwords
inline constexpr uint32_t replayData = 0x0256;                         // u8[29952]
inline constexpr ArrayField<uint16_t, 55> trickAttackScores{0x7756};   // u16[11][5], 0..9,999
inline constexpr ArrayField<uint8_t, 55> trickAttackHolders{0x77C4};   // u8[11][5]
inline constexpr ArrayField<uint8_t, 55> timeTrialHolders{0x77FB};     // u8[11][5]
inline constexpr ArrayField<uint8_t, 55> scoreAttackCounts{0x7832};    // u8[11][5], 0..60 (0..30 on course 9)
inline constexpr ArrayField<uint8_t, 55> scoreAttackHolders{0x7869};   // u8[11][5]
inline constexpr ArrayField<uint8_t, 55> courseRecordHolders{0x78A0};  // u8[11][5]
inline constexpr Field<uint8_t> extraUnlockMask{0x78D7};               // u8
inline constexpr uint32_t reserved = 0x78D8;                           // u8[8], saved and summed
inline constexpr uint32_t rdramOnly = 0x78E0;                          // u8[24], never saved
}  // namespace controller_pak_save

// An entry of the replay directory, one per course with a stored replay.
namespace replay_directory_entry {
inline constexpr Field<uint16_t> length{0};  // u16 halfwords, 0 = no replay stored
inline constexpr Field<uint16_t> start{2};   // u16 halfwords from replayData
inline constexpr uint32_t size = 4;
}  // namespace replay_directory_entry

inline constexpr uint32_t kSaveCourseCount = 11;
inline constexpr uint32_t kSaveRankCount = 5;
inline constexpr uint32_t kReplayDirectoryEntries = 9;
// The bytes that travel to and from the note, and the note's size (121 pages).
inline constexpr uint32_t kControllerPakSavedBytes = 0x78E0;
inline constexpr uint32_t kControllerPakNoteLength = 0x7900;
// The course on which score-attack counts stay below 31.
inline constexpr uint32_t kShortScoreAttackCourse = 9;

// `ControllerPakNoteInfo`, the descriptor of the game's note (30 bytes).
inline constexpr uint32_t controllerPakNoteInfo = 0x800E4F80;
namespace controller_pak_note_info {
inline constexpr Field<uint32_t> length{0x00};       // u32, 0x7900
inline constexpr Field<uint32_t> gameCode{0x04};     // u32
inline constexpr Field<uint16_t> companyCode{0x08};  // u16
inline constexpr uint32_t extName = 0x0A;            // u8[4]
inline constexpr uint32_t gameName = 0x0E;           // u8[16]
}  // namespace controller_pak_note_info
inline constexpr uint32_t kControllerPakGameCode = 0x4E504845;  // "NPHE"
inline constexpr uint16_t kControllerPakCompanyCode = 0x5158;   // "QX"

// `ControllerPakSaveDefaults` of the player's ROM: the note's name and extension.
inline constexpr uint32_t controllerPakSaveDefaultsNoteName = 0x800B30F4;       // u8[16]
inline constexpr uint32_t controllerPakSaveDefaultsExtensionName = 0x800B3104;  // u8[4]
// The default record's tables: times are 3 bytes {minutes, seconds, fraction}.
inline constexpr uint32_t controllerPakSaveDefaultsTimeTrialTimes = 0x800B31C8;      // [11][5] times
inline constexpr uint32_t controllerPakSaveDefaultsSplitTimes = 0x800B3270;          // [11] times, fraction unscaled
inline constexpr uint32_t controllerPakSaveDefaultsShortCourseRecords = 0x800B3294;  // [5] times, course 9
inline constexpr uint32_t controllerPakSaveDefaultsCourseRecords = 0x800B32A4;       // [2][5] times, even then odd
inline constexpr ArrayCell<uint8_t, 5> controllerPakSaveDefaultsShortScoreCounts{0x800B32C4};  // u8[5], course 9
inline constexpr ArrayCell<uint8_t, 5> controllerPakSaveDefaultsScoreCounts{0x800B32C9};       // u8[5]
inline constexpr ArrayCell<int16_t, 5> controllerPakSaveDefaultsTrickScores{0x800B32D0};       // s16[5]
inline constexpr uint32_t controllerPakSaveDefaultsUnlockedCourseSlots = 0x800B3490;           // u8[12], hidden mode
// A time of the default tables, 3 bytes.
namespace save_default_time {
inline constexpr Field<uint8_t> minutes{0};
inline constexpr Field<uint8_t> seconds{1};
inline constexpr Field<int8_t> fraction{2};  // s8, times 256 in the image unless unscaled
inline constexpr uint32_t size = 3;
}  // namespace save_default_time

// The unsigned 32-bit sum of the image's bytes 0x0004..0x78DF.
uint32_t controllerPakSaveChecksum(const uint8_t* rdram, uint32_t port);

// The rule set over the image of `port`: 1 when any time, holder byte, count or
// score is out of range, else 0. Reads only the image; nothing is corrected.
uint16_t validateControllerPakSaveData(const uint8_t* rdram, uint16_t port);
// What the read worker calls: the rule set's result, nothing else.
uint16_t validateControllerPakSave(const uint8_t* rdram, uint16_t port);

enum class NoteLength { Written, Kept };
// Fills ControllerPakNoteInfo from the game's codes and ControllerPakSaveDefaults;
// the length word only when asked (the read path leaves it as it was).
void fillControllerPakNoteInfo(uint8_t* rdram, NoteLength length);

}  // namespace game
