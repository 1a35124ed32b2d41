#pragma once
// The game's music player (its sequencer): the player's globals at their fixed
// guest addresses, the channel record, the song header and the game data it
// reads, and the host forms of its plain game functions. Songs and effects
// play on a fixed pool of channels; channel i always drives synthesizer voice i.
// Every record lies in RDRAM with the console's big-endian layout.

#include <cstdint>

#include "game/frame/GuestCells.h"

namespace game {

// The player's globals (`MusicPlayerState`).
namespace music {
inline constexpr uint32_t player = 0x8015A630;                   // SynthPlayer, the synthesizer's client record
inline constexpr uint32_t heap = 0x8015A648;                     // AudioHeap over the configuration's block
inline constexpr Cell<int32_t> maxChannels{0x8015A658};          // s32
inline constexpr Cell<uint32_t> voices{0x8015A65C};              // u32: maxChannels × SynthVoice (28 bytes)
inline constexpr Cell<uint32_t> channels{0x8015A660};            // u32: maxChannels × MusicChannel
inline constexpr Cell<uint32_t> waveNoteOffsets{0x8015A664};     // u32: one byte per wave
inline constexpr Cell<uint32_t> waveFineTunes{0x8015A668};       // u32: one f32 per wave
inline constexpr Cell<uint32_t> effectTable{0x8015A66C};         // u32: one track address per effect
inline constexpr Cell<uint32_t> effectPriorities{0x8015A670};    // u32: one s32 per effect
inline constexpr Cell<uint32_t> waveTable{0x8015A674};           // u32: waveCount × WaveTable address
inline constexpr Cell<int32_t> retracesPerSecond{0x8015A678};    // s32: 50 (PAL) or 60
inline constexpr Cell<uint16_t> effectMasterVolume{0x8015A67C};  // u16
inline constexpr Cell<uint16_t> songMasterVolume{0x8015A67E};    // u16
inline constexpr Cell<int32_t> nextHandle{0x8015A680};           // s32
inline constexpr Cell<uint32_t> randomSeed{0x8015A684};          // u32
inline constexpr Cell<int32_t> waveCount{0x8015A688};            // s32
inline constexpr Cell<int32_t> frameCount{0x8015A68C};           // s32
inline constexpr Cell<uint32_t> pointerBank{0x8015A690};         // u32

// Game data the player reads at every use (ROM data).
inline constexpr TableCell<uint32_t> commandTable{0x800DF160};  // 41 handler addresses, bytes 0x80..0xA8
inline constexpr uint32_t commandCount = 41;
inline constexpr uint32_t velocityTable = 0x800DF204;              // one volume byte per velocity
inline constexpr uint32_t noChannelMessage = 0x800E1A60;           // debug text
inline constexpr Cell<double> pitchScale{0x800E1A70};              // f64: note units to a power-of-two exponent
inline constexpr Cell<double> vibratoScale{0x800E1A78};            // f64: the vibrato's phase scale
inline constexpr uint32_t powerCoefficientsPositive = 0x800E1A80;  // 6 × f64
inline constexpr uint32_t powerCoefficientsNegative = 0x800E1AB0;  // 6 × f64
inline constexpr Cell<float> initialLastPitch{0x800E1AE0};         // f32

// Kind flags of MusStop, MusAsk and MusSetMasterVolume.
inline constexpr uint32_t kEffects = 1;
inline constexpr uint32_t kSongs = 2;

// Special values.
inline constexpr uint16_t kHeldNote = 0x7FFF;
inline constexpr uint32_t kNeverRelease = 0x7FFFFFFF;
inline constexpr int32_t kNotStopping = -1;
inline constexpr uint32_t kVoiceSize = 28;
// Notes and commands one __MusIntGetNewNote call and one channel's frame step
// read at most before the track is taken as one that never advances time.
inline constexpr int32_t kMaxCommandsPerNote = 4096;
inline constexpr int32_t kMaxNotesPerFrame = 4096;
}  // namespace music

// `MusicChannel`, 284 bytes.
namespace channel {
inline constexpr uint32_t size = 0x11C;
inline constexpr Field<uint32_t> clock{0x000};
inline constexpr Field<uint32_t> volumeStreamClock{0x004};
inline constexpr Field<uint32_t> pitchBendStreamClock{0x008};
inline constexpr Field<uint32_t> noteEndTime{0x00C};
inline constexpr Field<uint32_t> noteStartTime{0x010};
inline constexpr Field<int32_t> handle{0x014};         // s32
inline constexpr Field<int32_t> stopCountdown{0x018};  // s32
inline constexpr Field<uint32_t> stopFrames{0x01C};    // s32
inline constexpr Field<int32_t> priority{0x020};       // s32
inline constexpr Field<float> lastPitch{0x024};        // f32
inline constexpr Field<float> noteLengthFloat{0x028};
inline constexpr Field<float> distortion{0x02C};
inline constexpr Field<float> envelopeRate1{0x030};
inline constexpr Field<float> envelopeRate2{0x034};
inline constexpr Field<float> envelopeRate3{0x038};
inline constexpr Field<float> portamentoFrom{0x03C};
inline constexpr Field<float> noteTicksFloat{0x040};
inline constexpr Field<float> vibratoDepth{0x044};
inline constexpr Field<float> vibratoOffset{0x048};
inline constexpr Field<float> basePitch{0x04C};
inline constexpr Field<float> freqOffset{0x050};
inline constexpr Field<uint32_t> song{0x054};
inline constexpr Field<uint32_t> trackPointer{0x058};
inline constexpr Field<uint32_t> trackStart{0x05C};
inline constexpr Field<uint32_t> volumeStream{0x060};
inline constexpr Field<uint32_t> volumeStreamStart{0x064};
inline constexpr Field<uint32_t> pitchBendStream{0x068};
inline constexpr Field<uint32_t> pitchBendStreamStart{0x06C};
inline constexpr Field<uint32_t> drumTable{0x070};
inline constexpr ArrayField<uint32_t, 5> loopReturn{0x074};           // u32[5]
inline constexpr ArrayField<uint32_t, 5> loopVolumeStream{0x088};     // u32[5]
inline constexpr ArrayField<uint32_t, 5> loopPitchBendStream{0x09C};  // u32[5]
inline constexpr Field<int16_t> volumeScale{0x0B0};                   // s16
inline constexpr Field<int16_t> panScale{0x0B2};                      // s16
inline constexpr Field<int16_t> tempoScale{0x0B4};                    // s16
inline constexpr Field<uint16_t> lastVolume{0x0B6};                   // u16
inline constexpr Field<uint16_t> tempoStep{0x0B8};
inline constexpr Field<uint16_t> baseTempoStep{0x0BA};
inline constexpr Field<uint16_t> noteLength{0x0BC};
inline constexpr Field<uint16_t> effectNumber{0x0BE};
inline constexpr Field<uint16_t> fixedLength{0x0C0};
inline constexpr Field<uint16_t> cutoffTicks{0x0C2};
inline constexpr Field<uint16_t> endTicks{0x0C4};
inline constexpr Field<uint16_t> noteTicks{0x0C6};
inline constexpr Field<uint16_t> volumeStreamCountdown{0x0C8};
inline constexpr Field<uint16_t> pitchBendStreamCountdown{0x0CA};
inline constexpr Field<uint16_t> waveNumber{0x0CC};
inline constexpr ArrayField<uint16_t, 5> loopVolumeCountdown{0x0CE};     // u16[5]
inline constexpr ArrayField<uint16_t, 5> loopPitchBendCountdown{0x0D8};  // u16[5]
inline constexpr Field<uint8_t> lastReverb{0x0E2};                       // bytes from here
inline constexpr Field<uint8_t> lastPan{0x0E3};
inline constexpr Field<uint8_t> voiceActive{0x0E4};
inline constexpr Field<uint8_t> retriggerOff{0x0E5};
inline constexpr Field<uint8_t> readLengthOnce{0x0E6};
inline constexpr Field<uint8_t> ignoreTransposeOnce{0x0E7};
inline constexpr Field<uint8_t> envelopeOff{0x0E8};
inline constexpr Field<uint8_t> vibratoSpeed{0x0E9};
inline constexpr Field<uint8_t> portamentoTime{0x0EA};
inline constexpr Field<uint8_t> wobbleOnTime{0x0EB};
inline constexpr Field<uint8_t> loopDepth{0x0EC};
inline constexpr Field<uint8_t> velocityInStream{0x0ED};
inline constexpr Field<uint8_t> fixedVelocity{0x0EE};
inline constexpr Field<uint8_t> volume{0x0EF};
inline constexpr Field<uint8_t> pitchBend{0x0F0};
inline constexpr Field<uint8_t> bendRange{0x0F1};
inline constexpr Field<uint8_t> pan{0x0F2};
inline constexpr Field<uint8_t> reverb{0x0F3};
inline constexpr Field<uint8_t> envelopeInterval{0x0F4};
inline constexpr Field<uint8_t> envelopeStartLevel{0x0F5};
inline constexpr Field<uint8_t> envelopeLevel1{0x0F6};
inline constexpr Field<uint8_t> envelopeLevel2{0x0F7};
inline constexpr Field<uint8_t> envelopePhase{0x0F8};
inline constexpr Field<uint8_t> envelopeLevel{0x0F9};
inline constexpr Field<uint8_t> envelopeCountdown{0x0FA};
inline constexpr Field<uint8_t> envelopeTime1{0x0FB};
inline constexpr Field<uint8_t> envelopeTime2{0x0FC};
inline constexpr Field<uint8_t> envelopeTime3{0x0FD};
inline constexpr Field<uint8_t> note{0x0FE};
inline constexpr Field<int8_t> pitchNote{0x0FF};  // s8
inline constexpr Field<uint32_t> releaseTime{0x100};
inline constexpr Field<uint8_t> releaseLevel{0x104};
inline constexpr Field<uint8_t> vibratoDelay{0x105};
inline constexpr Field<uint8_t> wobbleOffTime{0x106};
inline constexpr Field<uint8_t> wobbleCountdown{0x107};
inline constexpr Field<uint8_t> noteVolume{0x108};
inline constexpr uint32_t loopCount = 0x109;                   // byte[5]
inline constexpr ArrayField<uint8_t, 5> loopVolume{0x10E};     // byte[5]
inline constexpr ArrayField<uint8_t, 5> loopPitchBend{0x113};  // byte[5]
inline constexpr Field<int8_t> transpose{0x118};               // s8
inline constexpr Field<uint8_t> wobbleAmount{0x119};           // s8
inline constexpr Field<int8_t> wobbleOffset{0x11A};            // s8
inline constexpr uint32_t kLoopLevels = 5;
// Envelope phases.
inline constexpr uint8_t kIdle = 0;
inline constexpr uint8_t kAttack = 1;
inline constexpr uint8_t kDecay = 2;
inline constexpr uint8_t kSustain = 3;
inline constexpr uint8_t kRelease = 4;
inline constexpr uint8_t kFinished = 5;
}  // namespace channel

// `MusicSong` header; the five address words and the 3N table entries after the
// track count are offsets from the song's start until MusStartSong relocates them.
namespace song_header {
inline constexpr Field<int32_t> trackCount{0x00};
inline constexpr Field<uint32_t> tracks{0x04};
inline constexpr Field<uint32_t> volumeStreams{0x08};
inline constexpr Field<uint32_t> pitchBendStreams{0x0C};
inline constexpr Field<uint32_t> envelopes{0x10};
inline constexpr Field<uint32_t> drumMaps{0x14};
inline constexpr uint32_t kRelocatedFrom = 1024;  // a tracks word below this still holds an offset
inline constexpr uint32_t kEnvelopeSize = 7;
}  // namespace song_header

// An entry of a drum map, one a note from note 12 upward.
namespace drum_map_entry {
inline constexpr Field<uint8_t> waveNumber{0};
inline constexpr Field<uint8_t> envelopeNumber{1};
inline constexpr Field<uint8_t> pan{2};  // 0..255, used shifted right by one
inline constexpr Field<uint8_t> note{3};
inline constexpr uint32_t size = 4;
inline constexpr uint32_t kFirstNote = 12;
}  // namespace drum_map_entry

// `MusicPlayerConfig`, 68 bytes (filled by the sound manager).
namespace music_config {
inline constexpr Field<uint32_t> channelCount{0x00};
inline constexpr Field<uint32_t> scheduler{0x04};
inline constexpr Field<uint32_t> threadPriority{0x08};
inline constexpr Field<uint32_t> heapBase{0x0C};
inline constexpr Field<int32_t> heapLength{0x10};
inline constexpr Field<uint32_t> pointerBank{0x14};
inline constexpr Field<uint32_t> sampleRomBase{0x18};
inline constexpr Field<uint32_t> waveNoteOffsets{0x1C};
inline constexpr Field<uint32_t> waveFineTunes{0x20};
inline constexpr Field<uint32_t> effectTable{0x24};
inline constexpr Field<uint32_t> effectPriorities{0x28};
inline constexpr Field<uint32_t> maxUpdates{0x2C};
inline constexpr Field<uint32_t> outputRate{0x30};
inline constexpr Field<uint32_t> maxRspCommands{0x34};
inline constexpr Field<uint32_t> retracesPerFrame{0x38};
inline constexpr Field<uint32_t> dmaBufferCount{0x3C};
inline constexpr Field<uint32_t> dmaBufferSize{0x40};
inline constexpr uint32_t size = 0x44;
}  // namespace music_config

// `MusicPointerBank`: the wave count, then one offset per wave record.
namespace pointer_bank {
inline constexpr Field<int32_t> waveCount{0x10};
inline constexpr uint32_t waveOffsets = 0x14;
}  // namespace pointer_bank

// Set-up (MusInitialize and __MusIntRemapPtrBank are step functions). The
// pieces of MusInitialize around its calls of the synthesizer's set-up: the
// globals and the voice and channel arrays from the configuration; master
// volumes, handle counter, random seed and the player record; every channel
// reset with its voice allocated (with `voiceConfig` as the VoiceConfig).
void initMusicPlayerRecords(uint8_t* rdram, uint32_t config);
void initMusicPlayerCounters(uint8_t* rdram);
void initMusicPlayerChannels(uint8_t* rdram, uint32_t voiceConfig, int16_t priority);
void __MusIntInitialiseChannel(uint8_t* rdram, uint32_t channel);
void __MusIntMemSet(uint8_t* rdram, uint32_t dest, int32_t value, int32_t count);
// The relocation of __MusIntRemapPtrBank without its cache write-back (which
// does nothing here): builds `waveTable` from the heap and relocates the bank.
void remapPointerBank(uint8_t* rdram, uint32_t bank, uint32_t sampleRomBase);
// The address of channel `index`'s record and voice.
uint32_t channelAddress(const uint8_t* rdram, int32_t index);
uint32_t voiceAddress(const uint8_t* rdram, int32_t index);

// Songs, effects and handles.
int32_t MusStartSong(uint8_t* rdram, uint32_t song);
int32_t MusStartEffect(uint8_t* rdram, int32_t number);
int32_t MusStartEffect2(uint8_t* rdram, int32_t number, int32_t volume, int32_t pan, int32_t restart, int32_t priority);
void MusStop(uint8_t* rdram, uint32_t flags, int32_t frames);
int32_t MusAsk(uint8_t* rdram, uint32_t flags);
int32_t MusHandleStop(uint8_t* rdram, int32_t handle, int32_t frames);
int32_t MusHandleAsk(uint8_t* rdram, int32_t handle);
int32_t MusHandleSetVolume(uint8_t* rdram, int32_t handle, int32_t volume);
int32_t MusHandleSetPan(uint8_t* rdram, int32_t handle, int32_t pan);
int32_t MusHandleSetFreqOffset(uint8_t* rdram, int32_t handle, float offset);
int32_t MusHandleSetTempo(uint8_t* rdram, int32_t handle, int32_t tempo);
void MusSetMasterVolume(uint8_t* rdram, uint32_t flags, int32_t volume);
int32_t __MusIntFindChannel(uint8_t* rdram, uint32_t song, int32_t track);
int32_t __MusIntStartEffect(uint8_t* rdram, uint32_t channel, int32_t number, int32_t volume, int32_t pan,
                            int32_t priority);

// Frame step and note start.
int32_t __MusIntMain(uint8_t* rdram, uint32_t player);
void __MusIntGetNewNote(uint8_t* rdram, uint32_t channel, int32_t index);
int32_t __MusIntRandom(uint8_t* rdram, int32_t range);
// One command through the command table: the handler of command byte
// `command` on the channel, its operands at `operands`; the address at which
// reading goes on, 0 to end the channel (also for a byte past the table's end
// and for a table word that names no command handler).
uint32_t runMusicCommand(uint8_t* rdram, uint32_t channel, uint8_t command, uint32_t operands);

// Pitch, volume and pan.
void __MusIntSetPitch(uint8_t* rdram, uint32_t channel, int32_t index);
void __MusIntSetVolumeAndPan(uint8_t* rdram, uint32_t channel, int32_t index);
float __MusIntPowerOf2(const uint8_t* rdram, float x);

// Envelopes and modulation.
void __MusIntInitEnvelope(uint8_t* rdram, uint32_t channel);
void __MusIntProcessEnvelope(uint8_t* rdram, uint32_t channel);
void __MusIntProcessVibrato(uint8_t* rdram, uint32_t channel);
void __MusIntProcessWobble(uint8_t* rdram, uint32_t channel);
void __MusIntProcessContinuousVolume(uint8_t* rdram, uint32_t channel);
void __MusIntProcessContinuousPitchBend(uint8_t* rdram, uint32_t channel);

// The 41 command handlers, in their order in memory (their N64 addresses are
// in Functions.def): (channel, first operand byte) -> where reading goes on.
// clang-format off
#define PHC_MUSIC_COMMANDS(X) \
    X(Fstop) \
    X(Fwave) \
    X(Fport) \
    X(Fportoff) \
    X(Fdefa) \
    X(Ftempo) \
    X(Fendit) \
    X(Fcutoff) \
    X(Fvibup) \
    X(Fvibdown) \
    X(Fviboff) \
    X(Flength) \
    X(Fignore) \
    X(Ftrans) \
    X(Fignore_trans) \
    X(Fdistort) \
    X(Fenvelope) \
    X(Fenvoff) \
    X(Fenvon) \
    X(Ftroff) \
    X(Ftron) \
    X(Ffor) \
    X(Fnext) \
    X(Fwobble) \
    X(Fwobbleoff) \
    X(Fvelon) \
    X(Fveloff) \
    X(Fvelocity) \
    X(Fpan) \
    X(Fstereo) \
    X(Fdrums) \
    X(Fdrumsoff) \
    X(Fprint) \
    X(Fgoto) \
    X(Freverb) \
    X(FrandNote) \
    X(FrandVolume) \
    X(FrandPan) \
    X(Fvolume) \
    X(Fstartfx) \
    X(Fbendrange)
// clang-format on

#define PHC_MUSIC_COMMAND_DECLARATION(name) uint32_t name(uint8_t* rdram, uint32_t channel, uint32_t operands);
PHC_MUSIC_COMMANDS(PHC_MUSIC_COMMAND_DECLARATION)
#undef PHC_MUSIC_COMMAND_DECLARATION

}  // namespace game
