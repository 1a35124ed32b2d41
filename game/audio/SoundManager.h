#pragma once
// The game's sound manager: the records game code leaves for it (the effect
// request ring, the music request words, the positional request list) and the
// host forms of its plain game functions. The step functions that call the
// music player (starting and stopping effects and songs, the per-frame update)
// are reached by their ids in game/audio/FunctionIds.h.
//
// Everything lives in RDRAM at the fixed addresses of AudioMemoryMap.h; guest
// threads run one at a time, so nothing here locks.

#include <cstdint>

#include "game/audio/AudioMemoryMap.h"
#include "game/frame/GuestCells.h"

namespace game::audio {

// `SoundEffectRequest`, 6 bytes, packed.
namespace sound_effect_request {
inline constexpr Field<uint8_t> active{0};
inline constexpr Field<uint8_t> effect{1};
inline constexpr Field<uint8_t> volume{2};
inline constexpr Field<uint8_t> pan{3};
inline constexpr Field<uint8_t> priority{4};
inline constexpr Field<uint8_t> reserved{5};
inline constexpr uint32_t size = 6;
}  // namespace sound_effect_request

// `SoundEffectHandleNode`, 16 bytes.
namespace sound_effect_handle_node {
inline constexpr Field<uint32_t> prev{0x00};
inline constexpr Field<uint32_t> next{0x04};
inline constexpr Field<uint32_t> handle{0x08};
inline constexpr Field<uint16_t> priority{0x0C};  // u16
inline constexpr Field<uint8_t> playing{0x0E};
inline constexpr Field<uint8_t> reserved{0x0F};
inline constexpr uint32_t size = 0x10;
}  // namespace sound_effect_handle_node

// `PositionalSoundRequest`, 32 bytes from the render scratch.
namespace positional_sound_request {
inline constexpr Field<uint32_t> next{0x00};
inline constexpr VectorField<int32_t> position{0x04};
inline constexpr Field<int16_t> effect{0x10};  // s16
inline constexpr Field<int16_t> volume{0x12};  // s16
inline constexpr Field<int16_t> minimumVolume{0x14};
inline constexpr Field<int16_t> priority{0x16};
inline constexpr Field<int16_t> kind{0x18};
inline constexpr Field<float> frequencyOffset{0x1C};  // f32
inline constexpr uint32_t size = 0x20;
}  // namespace positional_sound_request

inline constexpr uint32_t kSoundEffectQueueLength = 64;
inline constexpr uint32_t kSoundEffectHandleNodeCount = 13;
// Effect numbers from here up play effect 0.
inline constexpr uint32_t kSoundEffectCount = 112;
inline constexpr int32_t kRacerCount = 4;

// Request kinds of `musicRequestKind`.
inline constexpr int32_t kMusicRequestNone = 0;
inline constexpr int32_t kMusicRequestPlay = 1;
inline constexpr int32_t kMusicRequestStop = 2;

// Kinds of a positional request.
inline constexpr int16_t kPositionalPointOneShot = -1;
inline constexpr int16_t kPositionalRacerOneShotBase = 4;  // 4..7: one-shot of racer kind - 4
inline constexpr int16_t kPositionalSingleLoop = 10;

// Music-player priorities and the unity scale the sound manager passes.
inline constexpr int32_t kRacerOneShotPriority = 90;
inline constexpr int32_t kRacerLoopPriority = 70;
inline constexpr int32_t kSingleLoopPriority = 50;
inline constexpr int32_t kUnityScale = 128;

// The sound memory's relocatable heap blocks, by their assetHandles slot.
inline constexpr uint32_t kAudioHeapSlot = 3;
inline constexpr uint32_t kSoundBankSlot = 4;
inline constexpr uint32_t kSongBufferSlot = 5;
inline constexpr uint32_t kAudioHeapSize = 0x80000;
inline constexpr uint32_t kSongBufferSize = 0x10000;
// The sound bank: its compressed pointer part and the ROM its samples count from.
inline constexpr uint32_t kSoundBankRomStart = 0x275A90;
inline constexpr uint32_t kSoundBankRomEnd = 0x27E290;
inline constexpr uint32_t kSampleRomBase = 0x27E290;
// musicBankRomTable holds this many banks; the course table follows it.
inline constexpr int32_t kMusicBankCount = 19;

// The ROM range of a bank's song data, as the game data holds it.
struct MusicBankRange {
    uint32_t start;
    uint32_t end;
};

constexpr uint32_t soundEffectQueueEntry(uint32_t index) {
    return soundEffectQueue + sound_effect_request::size * index;
}
constexpr uint32_t soundEffectHandleNode(uint32_t index) {
    return soundEffectHandleNodes + sound_effect_handle_node::size * index;
}

}  // namespace game::audio

namespace game {

// Effect requests.
int32_t reserveSoundEffectQueueWriteIndex(uint8_t* rdram);
int32_t reserveSoundEffectQueueReadIndex(uint8_t* rdram);
int32_t enqueueSoundEffect(uint8_t* rdram, int32_t effect, int32_t priority);
int32_t enqueueSoundEffectWithVolume(uint8_t* rdram, int32_t effect, int16_t volume, int32_t priority);
uint32_t acquireSoundEffectHandleNode(uint8_t* rdram);
void releaseSoundEffectHandleNode(uint8_t* rdram, uint32_t node);

// Music requests.
void requestMusicSequenceBank(uint8_t* rdram, int32_t bank);
void requestMusicSequenceStop(uint8_t* rdram, int32_t fadeFrames);
void requestCourseMusicSequence(uint8_t* rdram);
// The bank's entry of musicBankRomTable, and whether its song data can be read
// into a song buffer of `bufferSize` bytes: a bank outside the table, an end
// before the start or data longer than the buffer is refused.
audio::MusicBankRange musicBankRange(const uint8_t* rdram, int32_t bank);
bool musicBankFits(int32_t bank, audio::MusicBankRange range, uint32_t bufferSize);

// Positional requests.
void enqueuePositionalSoundRequest(uint8_t* rdram, int16_t effect, uint32_t position, int16_t volume, int16_t priority,
                                   float frequencyOffset, int16_t kind, int16_t minimumVolume);
void enqueuePositionalSoundEffect(uint8_t* rdram, int16_t effect, uint32_t position, int16_t volume, int16_t priority);
void enqueuePlayerPositionalSoundEffect(uint8_t* rdram, int16_t effect, uint32_t position, int16_t volume,
                                        int16_t priority, int16_t racer, int16_t minimumVolume);
void enqueuePlayerLoopingPositionalSoundRequest(uint8_t* rdram, int16_t effect, uint32_t position, int16_t volume,
                                                int16_t priority, float frequencyOffset, int16_t kind);
void clearPendingPositionalSoundRequests(uint8_t* rdram);
// 0..127: the volume scaled by the distance to the nearest race camera in use.
int32_t calculatePositionalSoundVolume(const uint8_t* rdram, uint32_t position, int32_t volume);
// The racer loop's volume after the split-screen reduction for `cameras` views.
int32_t splitScreenLoopVolume(int32_t volume, int32_t cameras);
// The frequency offset a racer loop plays with: -6.0 to 6.0.
float clampLoopFrequencyOffset(float offset);

}  // namespace game
