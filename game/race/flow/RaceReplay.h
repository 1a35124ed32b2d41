#pragma once
// Race replays: the input history a race records of racer 0 and plays back
// (into racer 0 after the race, into racer 1 as the ghost of a stored record),
// the demo races' input streams, the replay course grid of snapshots the
// post-race replay cuts through, and the compressed course replays kept in port
// 0's save image. Their layouts, the buffers and heap slots they use, and the
// functions. Game thread only.
//
// Every heap block is found through its asset slot and written only inside the
// block's own length, and the stored replays are read only inside the save
// image's replay area: the blocks may be missing, the grid lists are ROM data
// and the replays come from the player's Controller Pak.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "game/frame/GuestCells.h"
#include "game/race/racer/RacerInputRecording.h"

namespace game {

// `RaceInputHistory`, a 13,516-byte heap block (13,513 bytes used): the race's
// own history in asset slot 43, the stored record a ghost plays in slot 7.
inline constexpr uint32_t kRaceInputHistoryBlockSize = 13516;
inline constexpr int32_t kRaceInputHistoryFrames = 4500;
namespace race_input_history {
inline constexpr Field<int32_t> frameCursor{0x00};   // s32: the next frame to record or play
inline constexpr Field<int32_t> frameCount{0x04};    // s32: frames recorded
inline constexpr Field<uint8_t> active{0x08};        // u8: 1 may be played; 0 once 4,500 frames are full
inline constexpr Field<uint8_t> courseId{0x09};      // u8
inline constexpr Field<uint8_t> characterId{0x0A};   // u8, of the recorded racer
inline constexpr Field<uint8_t> boardId{0x0B};       // u8
inline constexpr Field<uint8_t> boardVariant{0x0C};  // u8 (0 in a decoded stored record)
// The three streams, one entry a frame.
inline constexpr ArrayField<int8_t, kRaceInputHistoryFrames> stickXStream{0x0D};     // s8[4500]
inline constexpr ArrayField<int8_t, kRaceInputHistoryFrames> stickYStream{0x11A1};   // s8[4500]
inline constexpr ArrayField<uint8_t, kRaceInputHistoryFrames> buttonStream{0x2335};  // u8[4500], button bytes
inline constexpr uint32_t used = buttonStream + kRaceInputHistoryFrames;
}  // namespace race_input_history
static_assert(race_input_history::used == 13513);

// `RaceReplayInputStreams`, the demo races' layout in asset slot 43: four
// streams of 2,400 frames, one per racer slot, each frame {button byte, stick
// X, stick Y}.
namespace race_replay_input_streams {
inline constexpr uint32_t kStreamSize = 7200;
inline constexpr int32_t kFrames = 2400;
inline constexpr uint32_t kFrameSize = 3;
inline constexpr uint32_t kRacerSlots = 4;
inline constexpr uint32_t size = kStreamSize * kRacerSlots;  // 28,800
}  // namespace race_replay_input_streams

// The heap blocks through assetHandles.
namespace replay_asset_slot {
inline constexpr uint32_t storedRecord = 7;  // RaceInputHistory decoded from the save image
inline constexpr uint32_t saveScratch = 32;  // the save's copy of the replay area while it runs
inline constexpr uint32_t history = 43;      // the race's RaceInputHistory, or the demo streams
inline constexpr uint32_t snapshots = 44;    // racer 0's record for each grid entry
}  // namespace replay_asset_slot

// The live block an asset slot holds: its address and its length (a block's
// length is its request rounded up to 16). Nothing for an empty slot.
struct ReplayBlock {
    uint32_t base;
    uint32_t size;
    // Whether `length` bytes at `offset` lie inside the block.
    bool holds(uint64_t offset, uint64_t length) const { return offset + length <= size; }
};
std::optional<ReplayBlock> replayAssetBlock(const uint8_t* rdram, uint32_t slot);

// RacePlayer's record mode (+0x15) and playback source (+0x16) as the replays read them.
inline constexpr uint8_t kRecordDemoStreams = 5;
namespace playback_source {
inline constexpr uint8_t live = 0;
inline constexpr uint8_t storedRecord = 1;
inline constexpr uint8_t history = 2;
inline constexpr uint8_t demoStreams = 5;
}  // namespace playback_source

// The button byte: bit k of the byte stands for the button word bit kButtonByteBits[k].
inline constexpr std::array<uint32_t, 7> kButtonByteBits = {0x0008, 0x0004, 0x0002, 0x0001, 0x8000, 0x4000, 0x2000};
uint8_t packRaceButtonByte(uint32_t buttons);
uint32_t unpackRaceButtonByte(uint8_t byte);

// `RaceReplayCourseGridEntry` (16 bytes) and the per-course lists (ROM data),
// one RDRAM pointer per course id, each list ended by state -2.
inline constexpr TableCell<uint32_t> raceReplayCourseGridTable{0x800DC490};
namespace race_replay_grid_entry {
inline constexpr Field<int16_t> state{0x00};    // s16: -1 empty, -2 end, else the history cursor taken
inline constexpr Field<int16_t> trigger{0x02};  // s16: the course section that takes the snapshot
inline constexpr uint32_t cameraX = 0x04;       // s32, and Y, Z after it
inline constexpr uint32_t size = 0x10;
inline constexpr int16_t kEmpty = -1;
inline constexpr int16_t kEnd = -2;
}  // namespace race_replay_grid_entry
// The grid's triggers compare with racer 0's course section number
// (race_player::surfaceHint); the demo streams count a racer's frames in
// race_player::demoFrameCounter.

// The stored course replays (`RaceRecordReplayData`): the directory of nine
// {u16 length, u16 offset} slots in halfwords and the 29,952-byte area of
// port 0's save image (ControllerPakSaveData.h), and the two buffers.
inline constexpr Cell<uint16_t> raceReplayPackBuffer{0x8010B200};  // 12,160 bytes: the payload
inline constexpr uint32_t raceReplayTokenBuffer = 0x8010E180;      // 4,096 x u16: the compressor's output
// The payload in raceReplayPackBuffer: its head, then three bytes a frame.
namespace race_replay_payload {
inline constexpr Field<uint16_t> frameCount{0x00};  // u16
inline constexpr Field<uint8_t> characterId{0x02};  // u8
inline constexpr Field<uint8_t> boardId{0x03};      // u8
inline constexpr uint32_t frames = 0x04;            // 3 bytes a frame
inline constexpr uint32_t kFrameSize = 3;
}  // namespace race_replay_payload
namespace race_replay_payload_frame {
inline constexpr Field<uint8_t> stickX{0x00};   // u8, the s8 stick value's bits
inline constexpr Field<uint8_t> stickY{0x01};   // u8, the s8 stick value's bits
inline constexpr Field<uint8_t> buttons{0x02};  // u8, bit 6 clear
}  // namespace race_replay_payload_frame
inline constexpr uint32_t kRaceReplayAreaHalfwords = 14976;
inline constexpr uint32_t kRaceReplaySlotCount = 9;
inline constexpr uint32_t kRaceReplayMaxFrames = 4052;
inline constexpr uint32_t kRaceReplayMaxPayload = 4 + 3 * kRaceReplayMaxFrames;  // 12,160
inline constexpr uint32_t kRaceReplayMaxStream = 4096;                           // halfwords, header included
// Slot k belongs to kRaceReplaySlotCourses[k] and keeps at least kRaceReplayMinimumShares[k] halfwords.
inline constexpr std::array<int16_t, kRaceReplaySlotCount> kRaceReplaySlotCourses = {0, 1, 2, 3, 4, 5, 6, 8, 9};
inline constexpr std::array<uint16_t, kRaceReplaySlotCount> kRaceReplayMinimumShares = {1408, 1408, 1408, 1408, 1408,
                                                                                        1408, 1408, 768,  768};
inline constexpr uint16_t kRaceReplayNoSlotShare = 1408;
// The slot of a course id; none for course 7 and ids from 10 on.
std::optional<uint32_t> raceReplaySlotOfCourse(int32_t course);

// The codec on host bytes. The compressor's tokens are the console's: the
// longest match over every distance 1..1,023 within the input so far (the
// smallest distance among equals), a one-byte match written as a match, else a
// literal. Returns the stream (header first), or nothing when it would need
// more than 4,096 halfwords; `written` then holds the 4,096 written.
std::optional<std::vector<uint16_t>> compressRaceReplayPayload(std::span<const uint8_t> payload,
                                                               std::vector<uint16_t>* written = nullptr);
// Decodes a stored stream of `stream.size()` halfwords; nothing when it is not
// one this writer could have made: a payload length that is not 4 + 3n with
// n <= 4,052, a copy reaching before the payload's start or past its end, a
// length-0 distance, or tokens running out before the payload is complete.
std::optional<std::vector<uint8_t>> decodeRaceReplayStream(std::span<const uint16_t> stream);

// (source, length, destination): the stream of the length bytes at source at
// destination; its halfword count, or -1 after 4,096 halfwords of an
// unfinished stream.
int32_t compressRaceRecordReplayData(uint8_t* rdram, uint32_t source, uint32_t length, uint32_t destination);
// Stores the race's history (slot 43) as the current course's replay,
// repacking the area in slot order. 0 when the area was rewritten; 1 when
// nothing changed (no history, more than 4,052 frames, a stream past 4,096
// halfwords, no room, or no block for the area's copy).
int32_t saveRaceRecordReplayData(uint8_t* rdram);
// Decodes the current course's replay into raceReplayPackBuffer and the record
// in slot 7. A course without a slot, an empty slot, a directory entry past the
// area or a stream the writer could not have made leave the record inactive.
void loadCurrentRaceRecordReplayData(uint8_t* rdram);

// The per-frame operations of the racer input step (a racer's record address):
// the history's frame, which the input step calls (declared on the racers'
// floor, game/race/racer/RacerInputRecording.h), and the demo streams' frame
// it turns to.
void recordRaceReplayInputFrame(uint8_t* rdram, uint32_t racer);
void playRaceReplayInputFrame(uint8_t* rdram, uint32_t racer);

// The replay course grid. loadNextRaceReplayCourseGridEntry is a step function
// (it forces camera 0 to mode 7) whose result, 1 or 0, is in v0.
void clearRaceReplayCourseGrid(uint8_t* rdram);
void saveRaceReplayCourseGridEntry(uint8_t* rdram);
int32_t hasPendingRaceReplayCourseGridEntry(uint8_t* rdram);

}  // namespace game
