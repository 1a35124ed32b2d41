#pragma once
// The game's synthesizer library: its records in RDRAM (big-endian layouts at
// the offsets below) and the host forms of its plain game functions. Every
// unit record starts with the 20-byte unit header; units are chained through
// the N64 addresses of their pull and parameter handlers, which alFilterNew
// writes and pullUnit / setUnitParam follow.

#include <cstdint>

#include "game/frame/GuestCells.h"

namespace game::audio {

// `AudioHeap`, 16 bytes.
namespace heap {
inline constexpr Field<uint32_t> base{0x00};
inline constexpr Field<uint32_t> current{0x04};
inline constexpr Field<uint32_t> length{0x08};
inline constexpr Field<uint32_t> count{0x0C};
}  // namespace heap

// `SynthLink`, 8 bytes.
namespace link {
inline constexpr Field<uint32_t> next{0x0};
inline constexpr Field<uint32_t> prev{0x4};
}  // namespace link

// The 20-byte unit header and the unit types.
namespace unit {
inline constexpr Field<uint32_t> source{0x00};
inline constexpr Field<uint32_t> pull{0x04};
inline constexpr Field<uint32_t> param{0x08};
inline constexpr Field<int16_t> inputBuffer{0x0C};   // s16
inline constexpr Field<int16_t> outputBuffer{0x0E};  // s16
inline constexpr Field<uint32_t> type{0x10};
inline constexpr int32_t kLoader = 0;
inline constexpr int32_t kResampler = 1;
inline constexpr int32_t kSave = 3;
inline constexpr int32_t kEnvmixer = 4;
inline constexpr int32_t kEffects = 5;
inline constexpr int32_t kAuxBus = 6;
inline constexpr int32_t kMainBus = 7;
}  // namespace unit

// Parameter codes of the unit contract.
namespace code {
inline constexpr int32_t setSource = 1;
inline constexpr int32_t addSource = 2;
inline constexpr int32_t addUpdate = 3;
inline constexpr int32_t reset = 4;
inline constexpr int32_t setWaveTable = 5;
inline constexpr int32_t setOutput = 6;
inline constexpr int32_t setPitch = 7;
inline constexpr int32_t unityPitch = 8;
inline constexpr int32_t start = 9;
}  // namespace code

// `SynthConfig`.
namespace synth_config {
inline constexpr Field<int32_t> maxChannels{0x00};  // s32, the client's: the synthesizer does not read it
inline constexpr Field<int32_t> voiceCount{0x04};
inline constexpr Field<int32_t> eventCount{0x08};
inline constexpr Field<uint32_t> dmaNew{0x10};
inline constexpr Field<uint32_t> heap{0x14};
inline constexpr Field<int32_t> outputRate{0x18};
inline constexpr Field<uint8_t> effectsType{0x1C};  // u8
inline constexpr Field<uint32_t> effectsParams{0x20};
}  // namespace synth_config

// `SynthDriver`, 76 bytes at the start of `SynthGlobals`.
namespace driver {
inline constexpr Field<uint32_t> players{0x00};
inline constexpr uint32_t freeVoices = 0x04;
inline constexpr uint32_t allocatedVoices = 0x0C;
inline constexpr uint32_t releasedVoices = 0x14;
inline constexpr Field<uint32_t> paramSamples{0x1C};
inline constexpr Field<int32_t> curSamples{0x20};
inline constexpr Field<uint32_t> dmaNew{0x24};
inline constexpr Field<uint32_t> heap{0x28};
inline constexpr Field<uint32_t> freeEvents{0x2C};
inline constexpr Field<uint32_t> mainBus{0x30};
inline constexpr Field<uint32_t> auxBuses{0x34};
inline constexpr Field<uint32_t> outputUnit{0x38};
inline constexpr Field<uint32_t> voiceCount{0x3C};
inline constexpr Field<uint32_t> auxBusCount{0x40};
inline constexpr Field<int32_t> outputRate{0x44};
inline constexpr Field<int32_t> chunkMaximum{0x48};
inline constexpr int32_t kChunkSamples = 160;
}  // namespace driver

// `SynthPlayer`: the words the synthesizer touches, and the client's own word.
namespace player {
inline constexpr Field<uint32_t> next{0x00};
inline constexpr Field<uint32_t> clientWord{0x04};  // u32, the client's: the music player keeps its own address
inline constexpr Field<uint32_t> callback{0x08};
inline constexpr Field<int32_t> samplesLeft{0x10};
}  // namespace player

// `SynthParamEvent`, 28 bytes, and the event kinds.
namespace event {
inline constexpr Field<uint32_t> next{0x00};
inline constexpr Field<int32_t> time{0x04};
inline constexpr Field<int16_t> kind{0x08};   // s16
inline constexpr Field<int16_t> unity{0x0A};  // s16
inline constexpr Field<uint32_t> data0{0x0C};
inline constexpr uint32_t data1 = 0x10;
// data1 of a start with parameters: the level, the pan and the mix.
inline constexpr Field<int16_t> startLevel{data1};    // s16
inline constexpr Field<uint8_t> startPan{data1 + 2};  // u8
inline constexpr Field<uint8_t> startMix{data1 + 3};  // u8
inline constexpr Field<int32_t> data2{0x14};
inline constexpr Field<uint32_t> data3{0x18};
inline constexpr uint32_t size = 28;
inline constexpr int16_t kFreeVoice = 0;
inline constexpr int16_t kPitch = 7;
inline constexpr int16_t kVolume = 11;
inline constexpr int16_t kPan = 12;
inline constexpr int16_t kStartWithParameters = 13;
inline constexpr int16_t kStartVoice = 14;
inline constexpr int16_t kStopVoice = 15;
inline constexpr int16_t kEffectsMix = 16;
}  // namespace event

// `SynthVoice` (client voice) and `VoiceConfig`.
namespace voice {
inline constexpr Field<uint32_t> physical{0x08};
inline constexpr Field<uint32_t> waveTable{0x0C};
inline constexpr Field<int16_t> state{0x14};       // s16
inline constexpr Field<int16_t> priority{0x16};    // s16
inline constexpr Field<int16_t> effectsBus{0x18};  // s16
inline constexpr Field<int16_t> unityPitch{0x1A};  // s16
}  // namespace voice
namespace voice_config {
inline constexpr Field<int16_t> priority{0x00};    // s16
inline constexpr Field<int16_t> effectsBus{0x02};  // s16
inline constexpr Field<uint8_t> unityPitch{0x04};  // u8
}  // namespace voice_config

// `PhysicalVoice`, 220 bytes.
namespace pvoice {
inline constexpr Field<uint32_t> owner{0x08};
inline constexpr Field<uint32_t> knob{0x0C};
inline constexpr uint32_t loader = 0x10;
inline constexpr uint32_t resampler = 0x58;
inline constexpr uint32_t envmixer = 0x8C;
inline constexpr Field<int32_t> offset{0xD8};
inline constexpr uint32_t size = 220;
inline constexpr int32_t kStealOffset = 512;
}  // namespace pvoice

// Sample loader, 72 bytes.
namespace loader {
inline constexpr Field<uint32_t> decoderState{0x14};
inline constexpr Field<uint32_t> loopState{0x18};
inline constexpr Field<int32_t> loopStart{0x1C};  // s32
inline constexpr Field<int32_t> loopEnd{0x20};    // s32
inline constexpr Field<int32_t> loopCount{0x24};  // s32, -1 for ever
inline constexpr Field<uint32_t> waveTable{0x28};
inline constexpr Field<int32_t> bookSize{0x2C};  // s32
inline constexpr Field<uint32_t> dma{0x30};
inline constexpr Field<uint32_t> dmaState{0x34};
inline constexpr Field<int32_t> sample{0x38};      // s32
inline constexpr Field<int32_t> lastSample{0x3C};  // s32
inline constexpr Field<int32_t> first{0x40};       // s32
inline constexpr Field<uint32_t> dataAddress{0x44};
}  // namespace loader

// `WaveTable`, the loop records and the ADPCM book.
namespace wave {
inline constexpr Field<uint32_t> base{0x00};
inline constexpr Field<int32_t> length{0x04};
inline constexpr Field<uint8_t> type{0x08};       // u8
inline constexpr Field<uint8_t> relocated{0x09};  // u8
inline constexpr Field<uint32_t> loop{0x0C};
inline constexpr Field<uint32_t> book{0x10};
inline constexpr uint8_t kAdpcm = 0;
inline constexpr uint8_t kRaw16 = 1;
}  // namespace wave
namespace wave_loop {
inline constexpr Field<int32_t> start{0x00};
inline constexpr Field<int32_t> end{0x04};
inline constexpr Field<int32_t> count{0x08};
inline constexpr uint32_t state = 0x0C;  // ADPCM loops: 32 bytes
}  // namespace wave_loop
namespace book {
inline constexpr Field<int32_t> order{0x00};
inline constexpr Field<int32_t> predictors{0x04};
inline constexpr uint32_t table = 0x08;
}  // namespace book

// Resampler, 52 bytes.
namespace resampler {
inline constexpr Field<uint32_t> state{0x14};
inline constexpr uint32_t ratio = 0x18;  // f32
inline constexpr Field<int32_t> unity{0x1C};
inline constexpr Field<float> fraction{0x20};  // f32
inline constexpr Field<uint32_t> first{0x24};
inline constexpr Field<uint32_t> reserved0{0x28};
inline constexpr Field<uint32_t> reserved1{0x2C};
inline constexpr Field<uint32_t> motion{0x30};
inline constexpr uint32_t size = 52;
}  // namespace resampler

// Envelope mixer, 76 bytes.
namespace envmixer {
inline constexpr Field<uint32_t> state{0x14};
inline constexpr Field<int16_t> pan{0x18};          // s16
inline constexpr Field<int16_t> volume{0x1A};       // s16
inline constexpr Field<int16_t> currentLeft{0x1C};  // s16
inline constexpr Field<int16_t> currentRight{0x1E};
inline constexpr Field<int16_t> dry{0x20};
inline constexpr Field<int16_t> wet{0x22};
inline constexpr Field<uint16_t> leftRateLow{0x24};  // u16
inline constexpr Field<int16_t> leftRateHigh{0x26};  // s16
inline constexpr Field<int16_t> leftTarget{0x28};
inline constexpr Field<uint16_t> rightRateLow{0x2A};
inline constexpr Field<int16_t> rightRateHigh{0x2C};
inline constexpr Field<int16_t> rightTarget{0x2E};
inline constexpr Field<int32_t> position{0x30};  // s32
inline constexpr Field<int32_t> segmentLength{0x34};
inline constexpr Field<int32_t> first{0x38};
inline constexpr Field<uint32_t> firstEvent{0x3C};
inline constexpr Field<uint32_t> lastEvent{0x40};
inline constexpr Field<uint32_t> reserved{0x44};
// The pull's data-memory cursor, kept in the reserved word's first halfword.
inline constexpr Field<int16_t> inputCursor{0x44};  // s16, one with reserved
inline constexpr Field<int32_t> motion{0x48};
}  // namespace envmixer

// Main bus (32 bytes), aux bus (76 bytes, its effects unit at 0x20), output
// save unit (28 bytes).
namespace bus {
inline constexpr Field<int32_t> sourceCount{0x14};
inline constexpr Field<uint32_t> capacity{0x18};
inline constexpr Field<uint32_t> sources{0x1C};
inline constexpr uint32_t effects = 0x20;  // aux bus only
inline constexpr uint32_t mainSize = 32;
inline constexpr uint32_t auxSize = 76;
}  // namespace bus
namespace save {
inline constexpr Field<uint32_t> output{0x14};
inline constexpr Field<uint32_t> created{0x18};
inline constexpr uint32_t size = 28;
}  // namespace save

// Effects unit (44 bytes), its sections (40 bytes) and low-pass records (48).
namespace fx {
inline constexpr Field<uint32_t> lineStart{0x14};
inline constexpr Field<uint32_t> linePosition{0x18};
inline constexpr Field<uint32_t> lineLength{0x1C};
inline constexpr Field<uint32_t> sections{0x20};
inline constexpr Field<uint8_t> sectionCount{0x24};  // u8
inline constexpr Field<uint32_t> paramHandler{0x28};
}  // namespace fx
// An effects parameter list: the section count (its low byte used), the line
// length in samples, then eight words a section.
namespace fx_parameters {
inline constexpr Field<uint32_t> sectionCount{0x00};
inline constexpr Field<int32_t> lineLength{0x04};
inline constexpr uint32_t sections = 0x08;
inline constexpr uint32_t sectionSize = 32;
namespace section {
inline constexpr Field<int32_t> inputTap{0x00};
inline constexpr Field<int32_t> outputTap{0x04};
inline constexpr Field<uint32_t> feedBack{0x08};
inline constexpr Field<uint32_t> feedForward{0x0C};
inline constexpr Field<uint32_t> gain{0x10};
inline constexpr Field<int32_t> modulationRate{0x14};  // 0 = no modulation
inline constexpr Field<int32_t> modulationDepth{0x18};
inline constexpr Field<int32_t> lowPassCutoff{0x1C};  // 0 = no filter
}  // namespace section
}  // namespace fx_parameters
namespace section {
inline constexpr Field<int32_t> inputTap{0x00};
inline constexpr Field<int32_t> outputTap{0x04};
inline constexpr Field<int16_t> feedForward{0x08};  // s16
inline constexpr Field<int16_t> feedBack{0x0A};
inline constexpr Field<int16_t> gain{0x0C};
inline constexpr Field<float> modStep{0x10};   // f32
inline constexpr Field<float> modPhase{0x14};  // f32
inline constexpr Field<int32_t> modOffset{0x18};
inline constexpr Field<float> modDepth{0x1C};  // f32
inline constexpr Field<uint32_t> lowPass{0x20};
inline constexpr Field<uint32_t> modResampler{0x24};
inline constexpr uint32_t size = 40;
}  // namespace section
namespace low_pass {
inline constexpr Field<int16_t> cutoff{0x00};                 // s16
inline constexpr Field<int16_t> inputGain{0x02};              // s16
inline constexpr ArrayField<int16_t, 16> coefficients{0x08};  // 16 × s16
inline constexpr Field<uint32_t> filterState{0x28};
inline constexpr Field<uint32_t> first{0x2C};
inline constexpr uint32_t size = 48;
}  // namespace low_pass

// Data memory buffers of the microcode that the trunk shares.
namespace dmem {
inline constexpr uint32_t voiceOut = 0x000;
inline constexpr uint32_t loaderIn = 0x140;
inline constexpr uint32_t modulatedRead = 0x280;
inline constexpr uint32_t mainLeft = 0x440;
inline constexpr uint32_t mainRight = 0x580;
inline constexpr uint32_t auxLeft = 0x6C0;
inline constexpr uint32_t auxRight = 0x800;
}  // namespace dmem

}  // namespace game::audio

// Host forms of the plain game functions (game code calls them directly).
namespace game {

// Heap, links and the unit header.
void alHeapInit(uint8_t* rdram, uint32_t heap, uint32_t base, int32_t length);
uint32_t alHeapDBAlloc(uint8_t* rdram, uint32_t file, int32_t line, uint32_t heap, int32_t count, int32_t size);
void alLink(uint8_t* rdram, uint32_t element, uint32_t after);
void alUnlink(uint8_t* rdram, uint32_t element);
void alCopy(uint8_t* rdram, uint32_t source, uint32_t destination, int32_t length);
void alFilterNew(uint8_t* rdram, uint32_t unit, uint32_t pull, uint32_t param, int32_t type);
// alHeapDBAlloc(0, 0, heap, count, size), as every caller in the library writes it.
inline uint32_t heapAlloc(uint8_t* rdram, uint32_t heap, int32_t count, int32_t size) {
    return alHeapDBAlloc(rdram, 0, 0, heap, count, size);
}

// A call through a unit header's pull or parameter handler. The headers hold
// the N64 addresses alFilterNew wrote, always those of this library's units;
// any other address is reported as a fault.
uint32_t pullUnit(uint8_t* rdram, uint32_t unitAddress, uint32_t out, int32_t count, int32_t sampleTime, uint32_t cmd);
int32_t setUnitParam(uint8_t* rdram, uint32_t unitAddress, int32_t code, uint32_t value);

// Sample DMA.
uint32_t initAudioDmaCallback(uint8_t* rdram, uint32_t stateOut);
uint32_t audioDmaCallback(uint8_t* rdram, uint32_t address, int32_t length, uint32_t state);
// The loaders' calls through their DMA set-up routine and DMA routine pointers.
uint32_t callDmaNew(uint8_t* rdram, uint32_t routine, uint32_t stateOut);
uint32_t callDma(uint8_t* rdram, uint32_t routine, uint32_t address, int32_t length, uint32_t state);

// Driver.
void alInit(uint8_t* rdram, uint32_t globals, uint32_t config);
void alClose(uint8_t* rdram, uint32_t globals);
void alSynNew(uint8_t* rdram, uint32_t driverAddress, uint32_t config);
void alSynDelete(uint8_t* rdram, uint32_t driverAddress);
uint32_t __allocParam(uint8_t* rdram);
void __freeParam(uint8_t* rdram, uint32_t eventAddress);
int32_t _timeToSamples(uint8_t* rdram, uint32_t driverAddress, int32_t time);
// The callback time conversion of alAudioFrame, without the rounding to 16.
int32_t callbackTimeToSamples(uint8_t* rdram, uint32_t driverAddress, int32_t time);
// The driver in `synthGlobals`.
uint32_t currentDriver(const uint8_t* rdram);

// Voices.
int32_t alSynAllocVoice(uint8_t* rdram, uint32_t driverAddress, uint32_t voiceAddress, uint32_t config);
void alSynStartVoice(uint8_t* rdram, uint32_t driverAddress, uint32_t voiceAddress, uint32_t waveTable);
void alSynStopVoice(uint8_t* rdram, uint32_t driverAddress, uint32_t voiceAddress);
void alSynSetPitch(uint8_t* rdram, uint32_t driverAddress, uint32_t voiceAddress, float pitch);
void alSynSetVol(uint8_t* rdram, uint32_t driverAddress, uint32_t voiceAddress, int16_t volume, int32_t time);
void alSynSetPan(uint8_t* rdram, uint32_t driverAddress, uint32_t voiceAddress, uint8_t pan);
void alSynSetFXMix(uint8_t* rdram, uint32_t driverAddress, uint32_t voiceAddress, uint8_t mix);
int32_t _allocatePVoice(uint8_t* rdram, uint32_t driverAddress, uint32_t pvoiceOut, int16_t priority);
void _freePVoice(uint8_t* rdram, uint32_t driverAddress, uint32_t pvoiceAddress);
void _collectPVoices(uint8_t* rdram, uint32_t driverAddress);

// Sample loaders.
void alLoadNew(uint8_t* rdram, uint32_t unitAddress, uint32_t dmaNew, uint32_t heapAddress);
int32_t alLoadParam(uint8_t* rdram, uint32_t unitAddress, int32_t code, uint32_t value);
uint32_t alAdpcmPull(uint8_t* rdram, uint32_t unitAddress, uint32_t out, int32_t count, int32_t sampleTime,
                     uint32_t cmd);
uint32_t alRaw16Pull(uint8_t* rdram, uint32_t unitAddress, uint32_t out, int32_t count, int32_t sampleTime,
                     uint32_t cmd);

// Resampler.
void alResampleNew(uint8_t* rdram, uint32_t unitAddress, uint32_t heapAddress);
int32_t alResampleParam(uint8_t* rdram, uint32_t unitAddress, int32_t code, uint32_t value);
uint32_t alResamplePull(uint8_t* rdram, uint32_t unitAddress, uint32_t out, int32_t count, int32_t sampleTime,
                        uint32_t cmd);

// Envelope mixer.
void alEnvmixerNew(uint8_t* rdram, uint32_t unitAddress, uint32_t heapAddress);
int32_t alEnvmixerParam(uint8_t* rdram, uint32_t unitAddress, int32_t code, uint32_t value);
uint32_t alEnvmixerPull(uint8_t* rdram, uint32_t unitAddress, uint32_t out, int32_t count, int32_t sampleTime,
                        uint32_t cmd);
// The per-8-sample volume factor of a ramp from vol to tgt over count samples:
// high (s16) and low (u16) words.
struct EnvelopeRate {
    int16_t high;
    uint16_t low;
};
EnvelopeRate envmixerGetRate(const uint8_t* rdram, double vol, double tgt, int32_t count);
float envmixerGetVolume(float vol, int32_t position, EnvelopeRate rate);

// Buses and output save.
void alMainBusNew(uint8_t* rdram, uint32_t busAddress, uint32_t sourceArray, int32_t capacity);
int32_t alMainBusParam(uint8_t* rdram, uint32_t busAddress, int32_t code, uint32_t value);
uint32_t alMainBusPull(uint8_t* rdram, uint32_t busAddress, uint32_t out, int32_t count, int32_t sampleTime,
                       uint32_t cmd);
void alAuxBusNew(uint8_t* rdram, uint32_t busAddress, uint32_t sourceArray, int32_t capacity);
int32_t alAuxBusParam(uint8_t* rdram, uint32_t busAddress, int32_t code, uint32_t value);
uint32_t alAuxBusPull(uint8_t* rdram, uint32_t busAddress, uint32_t out, int32_t count, int32_t sampleTime,
                      uint32_t cmd);
void alSaveNew(uint8_t* rdram, uint32_t unitAddress);
int32_t alSaveParam(uint8_t* rdram, uint32_t unitAddress, int32_t code, uint32_t value);
uint32_t alSavePull(uint8_t* rdram, uint32_t unitAddress, uint32_t out, int32_t count, int32_t sampleTime,
                    uint32_t cmd);
uint32_t alSynAllocFX(uint8_t* rdram, uint32_t driverAddress, int16_t busIndex, uint32_t config, uint32_t heapAddress);

// Effects unit.
void alFxNew(uint8_t* rdram, uint32_t fxAddress, uint32_t config, uint32_t heapAddress);
int32_t alFxParam(uint8_t* rdram, uint32_t fxAddress, int32_t code, uint32_t value);
int32_t alFxParamHdl(uint8_t* rdram, uint32_t fxAddress, int32_t code, uint32_t valueAddress);
uint32_t alFxPull(uint8_t* rdram, uint32_t fxAddress, uint32_t out, int32_t count, int32_t sampleTime, uint32_t cmd);
void init_lpfilter(uint8_t* rdram, uint32_t lowPassAddress);

}  // namespace game

namespace game::audio {
// The longest delay line the effects unit accepts, in samples.
inline constexpr int32_t kMaxEffectsLine = 65535;
}  // namespace game::audio
