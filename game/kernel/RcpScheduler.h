#pragma once
// The game's RCP and video scheduler: the Scheduler record, whose two threads
// (the scheduler thread and the framebuffer swap thread) count retraces, start
// audio and graphics tasks on the RSP, notify the retrace clients and swap the
// framebuffer no earlier than a task's earliest display retrace. The functions
// are step functions (Functions.def); this header holds the record layouts
// (the scheduler's, its clients' and tasks', and the OSTask a task hands to the
// RSP) and the two plain queue getters.

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/kernel/KernelMemoryMap.h"

namespace game {

// Offsets in the `Scheduler` record.
namespace scheduler_record {
inline constexpr Field<uint16_t> retraceMessageType{0x000};  // u16, 1
inline constexpr Field<uint16_t> preNmiMessageType{0x002};   // u16, 3
inline constexpr uint32_t audioTaskQueue = 0x004;            // 16 messages at +0x01C
inline constexpr uint32_t graphicsTaskQueue = 0x05C;         // 16 messages at +0x074
inline constexpr uint32_t eventQueue = 0x0B4;                // 32 messages at +0x0CC
inline constexpr uint32_t graphicsDoneQueue = 0x14C;         // 16 messages at +0x164
inline constexpr uint32_t rdpDoneQueue = 0x1A4;              // 16 messages at +0x1BC
inline constexpr uint32_t retraceWaitQueue = 0x1FC;          // 16 messages at +0x214
inline constexpr uint32_t schedulerThread = 0x258;           // OSThread_t
inline constexpr uint32_t swapThread = 0x408;                // OSThread_t
inline constexpr Field<uint32_t> clientListHead{0x768};
inline constexpr Field<uint32_t> currentGraphicsTask{0x76C};
inline constexpr Field<uint32_t> currentAudioTask{0x770};
inline constexpr Field<uint32_t> screenBlanked{0x774};
inline constexpr uint32_t size = 0x778;
// A queue's message array follows its 24-byte record.
constexpr uint32_t messages(uint32_t queue) { return queue + 0x18; }
}  // namespace scheduler_record

// `SchedulerClient`, 8 bytes.
namespace scheduler_client {
inline constexpr Field<uint32_t> next{0x0};
inline constexpr Field<uint32_t> queue{0x4};
inline constexpr uint32_t size = 0x8;
}  // namespace scheduler_client

// `SchedulerTask`: the record that travels on the scheduler's task queues.
namespace scheduler_task {
inline constexpr Field<uint32_t> next{0x00};
inline constexpr uint32_t state = 0x04;
inline constexpr Field<uint32_t> flags{0x08};
inline constexpr Field<uint32_t> framebuffer{0x0C};
inline constexpr uint32_t task = 0x10;  // OSTask, 64 bytes
inline constexpr Field<uint32_t> doneQueue{0x50};
inline constexpr Field<uint32_t> doneMessage{0x54};
inline constexpr Field<int16_t> earliestDisplayRetrace{0x58};  // s16
inline constexpr uint32_t kSwapFlag = 0x40;
}  // namespace scheduler_task

// `OSTask`, sixteen words.
namespace os_task {
inline constexpr Field<uint32_t> type{0x00};
inline constexpr Field<uint32_t> flags{0x04};
inline constexpr Field<uint32_t> ucodeBoot{0x08};
inline constexpr Field<uint32_t> ucodeBootSize{0x0C};
inline constexpr Field<uint32_t> ucode{0x10};
inline constexpr uint32_t ucodeSize = 0x14;
inline constexpr Field<uint32_t> ucodeData{0x18};
inline constexpr Field<uint32_t> ucodeDataSize{0x1C};
inline constexpr Field<uint32_t> dramStack{0x20};
inline constexpr Field<uint32_t> dramStackSize{0x24};
inline constexpr Field<uint32_t> outputBuffer{0x28};
inline constexpr Field<uint32_t> outputBufferSize{0x2C};  // the end address of the buffer
inline constexpr Field<uint32_t> dataPointer{0x30};
inline constexpr Field<uint32_t> dataSize{0x34};
inline constexpr Field<uint32_t> yieldDataPointer{0x38};
inline constexpr Field<uint32_t> yieldDataSize{0x3C};
inline constexpr uint32_t kGraphicsTask = 1;
inline constexpr uint32_t kAudioTask = 2;
}  // namespace os_task

// The values on the event queue.
inline constexpr uint32_t kRetraceEvent = 666;
inline constexpr uint32_t kRspDoneEvent = 667;
inline constexpr uint32_t kRdpDoneEvent = 668;
inline constexpr uint32_t kPreNmiEvent = 669;
inline constexpr uint32_t kGraphicsTaskReady = 1;

// `rspBusyFlags` bits.
inline constexpr uint32_t kRspGraphics = 1;
inline constexpr uint32_t kRspAudio = 2;

// `graphicsYieldResult` values.
inline constexpr uint32_t kGraphicsYielded = 1;
inline constexpr uint32_t kGraphicsFinishedBeforeYield = 2;

// After the pre-NMI event this many retraces are handled normally.
inline constexpr uint32_t kPreNmiRetraces = 22;

constexpr uint32_t getSchedulerAudioTaskQueue(uint32_t record) { return record + scheduler_record::audioTaskQueue; }
constexpr uint32_t getSchedulerGraphicsTaskQueue(uint32_t record) {
    return record + scheduler_record::graphicsTaskQueue;
}

}  // namespace game
