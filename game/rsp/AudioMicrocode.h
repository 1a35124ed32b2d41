#pragma once
// The game's audio microcode: `aspMain` runs one audio task's command list on
// the RSP data memory and leaves the samples and per-voice state records in
// RDRAM. The engine's task runner reaches it through the module's microcode
// callback; tests also run the scalar reference of the same microcode.

#include <cstdint>

extern "C" {
// Runs the audio task placed in DMEM (data segment at 0x000-0xF7F, task record
// at 0xFC0-0xFFF) on the "SP Task Thread". Returns 1 when the list finished,
// 3 when it stopped: an unhandled jump target or a transfer outside DMEM, each
// with its message.
int aspMain(uint8_t* rdram, uint32_t ucode_addr);
}

namespace game::rsp {

// The exit reasons of a microcode.
inline constexpr int kListFinished = 1;
inline constexpr int kStopped = 3;

// Which arithmetic the sample commands use: the vectorised lanes `aspMain`
// runs (with the processor's AVX2 forms where it has them), the same lanes in
// their portable form only, or the sample-by-sample reference they are
// checked against.
enum class Lanes { Vector, VectorPortable, Scalar };

// Runs the task in DMEM like aspMain, with the chosen arithmetic.
int run_audio_task(uint8_t* rdram, Lanes lanes);

// The DMEM map while a task runs.
namespace dmem_map {
inline constexpr uint32_t kConstants = 0x000;     // eight signed halfwords K[0..7]
inline constexpr uint32_t kCommandTable = 0x010;  // sixteen instruction addresses
inline constexpr uint32_t kSegments = 0x320;      // sixteen segment bases
inline constexpr uint32_t kBufferState = 0x360;   // in, out, count, volumes, aux buffers
inline constexpr uint32_t kListBuffer = 0x380;    // the current chunk, 320 bytes
inline constexpr uint32_t kListChunk = 320;
inline constexpr uint32_t kCodebook = 0x4C0;
inline constexpr uint32_t kSampleArea = 0x5C0;  // buffer offsets count from here
inline constexpr uint32_t kStateScratch = 0xF90;
inline constexpr uint32_t kWetScratch = 0xFE0;  // the envelope mixer's wet lines without aux
inline constexpr uint32_t kTask = 0xFC0;
inline constexpr uint32_t kTaskDataPtr = 0xFF0;
inline constexpr uint32_t kTaskDataSize = 0xFF4;
inline constexpr uint32_t kDataSegmentSize = 0xF80;
}  // namespace dmem_map

// The instruction addresses the data segment's command table names.
namespace entry {
inline constexpr uint32_t kAdpcmDecode = 0x1470;
inline constexpr uint32_t kClearBuffer = 0x11DC;
inline constexpr uint32_t kEnvMix = 0x1B38;
inline constexpr uint32_t kLoadBuffer = 0x1214;
inline constexpr uint32_t kResample = 0x187C;
inline constexpr uint32_t kSaveBuffer = 0x1254;
inline constexpr uint32_t kSegment = 0x12D0;
inline constexpr uint32_t kSetBuffer = 0x12EC;
inline constexpr uint32_t kSetVolume = 0x1328;
inline constexpr uint32_t kDmemMove = 0x140C;
inline constexpr uint32_t kLoadCodebook = 0x1294;
inline constexpr uint32_t kMix = 0x1E24;
inline constexpr uint32_t kInterleave = 0x138C;
inline constexpr uint32_t kPoleFilter = 0x170C;
inline constexpr uint32_t kSetLoop = 0x144C;
}  // namespace entry

}  // namespace game::rsp
