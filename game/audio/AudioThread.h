#pragma once
// The audio thread's task records and the arithmetic of its frame sizes.

#include <cstdint>

#include "game/frame/GuestCells.h"

namespace game::audio {

// `AudioTaskRecord`, 112 bytes; from 0x08 on, the kernel scheduler's task
// record with its OSTask at 0x18.
namespace audio_task {
inline constexpr Field<uint32_t> outputBuffer{0x00};
inline constexpr Field<int16_t> sampleCount{0x04};  // s16
inline constexpr Field<uint32_t> schedulerTask{0x08};
inline constexpr Field<uint32_t> schedulerFlags{0x10};
inline constexpr uint32_t os_task = 0x18;
inline constexpr Field<uint32_t> doneQueue{0x58};
inline constexpr Field<uint32_t> doneMessage{0x5C};
inline constexpr Field<int16_t> messageKind{0x68};  // s16
inline constexpr Field<uint32_t> self{0x6C};
inline constexpr uint32_t size = 112;
inline constexpr int16_t kDoneKind = 2;
}  // namespace audio_task

// A message of the scheduler's queues: the address of an s16 kind; on the
// task-done queue the kind is a record's messageKind, its own address after it.
namespace audio_message {
inline constexpr Field<int16_t> kind{0};
inline constexpr Field<uint32_t> record{audio_task::self.offset - audio_task::messageKind.offset};
}  // namespace audio_message

// `AudioFrameConfig`.
namespace frame_config {
inline constexpr Field<uint32_t> outputRate{0x0};
inline constexpr Field<int32_t> retracesPerFrame{0x4};
inline constexpr Field<int32_t> maxRspCommands{0x8};
}  // namespace frame_config

// Scheduler message kinds on the audio thread's queue.
inline constexpr int16_t kRetraceMessage = 1;
inline constexpr int16_t kQuitMessage = 10;

// The audio thread: guest thread id 3 (its priority comes with the set-up).
inline constexpr uint32_t kAudioThreadId = 3;
// Sample pairs an output buffer holds beyond the frame size.
inline constexpr int32_t kFrameSlack = 104;

// Samples per audio frame: retracesPerFrame × rate ÷ retracesPerSecond in
// single precision, rounded up to a whole sample and then to a multiple of 16.
int32_t audioFrameSize(int32_t retracesPerFrame, int32_t rate, int32_t retracesPerSecond);

// The sample pairs of the next frame from the bytes the audio interface still
// holds: (frame − remaining ÷ 4 + 104) AND 0xFFF0, at least the minimum. A
// count the interface reports above (frame + 104) × 4 bytes is taken as that
// much, so that no frame is built outside minimum..maximum.
int32_t audioFrameSampleCount(int32_t frameSamples, int32_t minSamples, uint32_t remainingBytes);

}  // namespace game::audio
