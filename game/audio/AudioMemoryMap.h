#pragma once
// Fixed guest addresses of game audio's globals and of the game data it reads.
// Other game code, savestates and the audio microcode's tests address these
// cells directly, so they never move. One name per cell; the list only grows.

#include <cstdint>

// The race's records the positional sounds read (racers, cameras, the race
// control block) are the race's.
#include "game/frame/GuestCells.h"
#include "game/race/RaceMemoryMap.h"

namespace game {

// The synthesizer: the word that names the running one.
inline constexpr Cell<uint32_t> synthGlobals{0x800E0060};  // u32

// The sound manager: music requests, the effect ring and its handle nodes,
// the positional sound list and handle slots.
inline constexpr Cell<int32_t> musicRequestKind{0x80121850};                       // s32
inline constexpr Cell<uint32_t> musicRequestValue{0x80121854};                     // s32
inline constexpr Cell<uint32_t> currentMusicHandle{0x80121858};                    // u32
inline constexpr Cell<int32_t> musicStopIssued{0x8012185C};                        // s32
inline constexpr uint32_t soundEffectHandleNodes = 0x80121860;                     // 13 × 16 bytes
inline constexpr Cell<uint32_t> activeSoundEffectHandleHead{0x80121930};           // u32
inline constexpr Cell<uint32_t> activeSoundEffectHandleTail{0x80121934};           // u32
inline constexpr Cell<uint32_t> pendingPositionalSoundRequests{0x80121938};        // u32
inline constexpr Cell<int32_t> freeSoundEffectHandleCount{0x8012193C};             // s32, 0..13
inline constexpr ArrayCell<uint32_t, 13> freeSoundEffectHandleStack{0x80121940};   // 13 × u32
inline constexpr Cell<int32_t> currentMusicBank{0x80121974};                       // s32
inline constexpr uint32_t soundEffectQueue = 0x80121978;                           // 64 × 6 bytes
inline constexpr Cell<uint32_t> soundEffectQueueWriteIndex{0x80121AF8};            // u32
inline constexpr Cell<uint32_t> soundEffectQueueReadIndex{0x80121AFC};             // u32
inline constexpr uint32_t currentSoundEffectRequest = 0x80121B00;                  // 6 bytes
inline constexpr ArrayCell<uint32_t, 4> racerPositionalEffectHandles{0x80121B08};  // 4 × u32
inline constexpr ArrayCell<uint32_t, 4> racerLoopingEffectHandles{0x80121B18};     // 4 × u32
inline constexpr ArrayCell<int16_t, 4> racerLoopingEffectNumbers{0x80121B28};      // 4 × s16
inline constexpr Cell<uint32_t> singleLoopingEffectHandle{0x80121B30};             // u32

// Game data the sound manager reads or hands to the music player.
inline constexpr uint32_t waveNoteOffsetTable = 0x800DABB0;             // one byte per wave
inline constexpr uint32_t waveFineTuneTable = 0x800DACAC;               // one f32 per wave
inline constexpr uint32_t effectTrackTable = 0x800DB8FC;                // one u32 per effect
inline constexpr uint32_t effectPriorityTable = 0x800DBAAC;             // one s32 per effect
inline constexpr uint32_t musicBankRomTable = 0x800DBC5C;               // (u32 start, u32 end) per bank
inline constexpr TableCell<uint16_t> courseMusicBankTable{0x800DBCF4};  // u16 by course id
// An entry of musicBankRomTable.
namespace music_bank_rom_range {
inline constexpr Field<uint32_t> romStart{0};
inline constexpr Field<uint32_t> romEnd{4};
inline constexpr uint32_t size = 8;
}  // namespace music_bank_rom_range

// Audio thread and audio task.
inline constexpr ArrayCell<uint32_t, 2> audioCommandLists{0x8015A6A0};  // 2 × u32
inline constexpr ArrayCell<uint32_t, 3> audioTaskRecords{0x8015A6A8};   // 3 × u32
inline constexpr uint32_t audioThread = 0x8015A6B8;                     // OSThread
inline constexpr uint32_t audioClientQueue = 0x8015A868;                // OSMesgQueue
inline constexpr uint32_t audioClientMessages = 0x8015A880;             // 8 messages
inline constexpr uint32_t audioTaskDoneQueue = 0x8015A8A0;              // OSMesgQueue
inline constexpr uint32_t audioTaskDoneMessages = 0x8015A8B8;           // 8 messages
inline constexpr uint32_t audioSynthGlobals = 0x8015A8D8;               // SynthGlobals
inline constexpr uint32_t audioThreadStackTop = 0x8015C928;             // the thread's initial stack pointer
inline constexpr Cell<int32_t> audioMinFrameSamples{0x8015C934};        // s32
inline constexpr Cell<int32_t> audioFrameSamples{0x8015C938};           // s32
inline constexpr Cell<int32_t> audioMaxFrameSamples{0x8015C93C};        // s32
inline constexpr Cell<uint32_t> audioScheduler{0x8015C960};             // u32
inline constexpr Cell<uint32_t> audioCommandListIndex{0x800DF298};      // u32
inline constexpr Cell<uint32_t> audioThreadCreated{0x800DF29C};         // u32
inline constexpr Cell<uint32_t> lastAudioTask{0x800DF2A0};              // u32

// Sample DMA.
inline constexpr Cell<uint8_t> audioDmaState{0x8015C928};        // AudioDmaState, 12 bytes
inline constexpr uint32_t audioDmaQueue = 0x8015C948;            // OSMesgQueue
inline constexpr Cell<uint32_t> audioDmaBuffers{0x8015C964};     // u32
inline constexpr Cell<uint32_t> audioDmaIoMessages{0x8015C968};  // u32
inline constexpr Cell<uint32_t> audioDmaMessages{0x8015C96C};    // u32
inline constexpr Cell<uint32_t> audioDmaBufferSize{0x8015C970};  // u32
inline constexpr Cell<uint32_t> audioFrameCounter{0x800DF290};   // u32
inline constexpr Cell<uint32_t> audioDmaCount{0x800DF294};       // u32

// Game data the synthesizer reads at every use.
inline constexpr uint32_t synthTimeUnitsPerSecond = 0x800E1BD0;          // f64, _timeToSamples
inline constexpr uint32_t synthFrameTimeUnitsPerSecond = 0x800E1BD8;     // f64, alAudioFrame
inline constexpr Cell<double> resampleRatioLimit{0x800E1DF8};            // f64
inline constexpr Cell<float> resampleRatioReplacement{0x800E1E00};       // f32
inline constexpr ArrayCell<int16_t, 128> envmixerGainTable{0x800E0340};  // 128 × s16
inline constexpr ArrayCell<double, 8> envmixerRateTable{0x800E0440};     // 8 × f64
inline constexpr Cell<double> envmixerRateScale{0x800E1E10};             // f64
inline constexpr Cell<double> envmixerFractionScale{0x800E1E18};         // f64
inline constexpr Cell<double> effectsDepthDivisor{0x800E1DC8};           // f64, set-up
inline constexpr Cell<double> effectsDepthDivisorLive{0x800E1EF0};       // f64, parameter changes
inline constexpr uint32_t effectsParamsType1 = 0x800E01B0;
inline constexpr uint32_t effectsParamsType2 = 0x800E0218;
inline constexpr uint32_t effectsParamsType3 = 0x800E02C8;
inline constexpr uint32_t effectsParamsType4 = 0x800E02F0;
inline constexpr uint32_t effectsParamsType5 = 0x800E02A0;
inline constexpr uint32_t effectsParamsOther = 0x800E0318;

// The RSP code and data an audio task names, in the game's code and data image.
inline constexpr uint32_t audioBootMicrocode = 0x800B0DD0;
inline constexpr uint32_t audioBootMicrocodeSize = 0xD0;
inline constexpr uint32_t audioMicrocode = 0x800B0EA0;
inline constexpr uint32_t audioMicrocodeData = 0x800E1F00;
inline constexpr uint32_t audioMicrocodeDataSize = 2048;

}  // namespace game
