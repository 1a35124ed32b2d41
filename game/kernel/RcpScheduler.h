#pragma once
// The game's RCP and video scheduler: the Scheduler record, whose two threads
// (the scheduler thread and the framebuffer swap thread) count retraces, start
// audio and graphics tasks on the RSP, notify the retrace clients and swap the
// framebuffer no earlier than a task's earliest display retrace. The functions
// are step functions (Functions.def); this header holds the record layout and
// the two plain queue getters.

#include <cstdint>

#include "game/kernel/KernelMemoryMap.h"

namespace game {

// Offsets in the `Scheduler` record.
namespace scheduler_record {
inline constexpr uint32_t retraceMessageType = 0x000;  // u16, 1
inline constexpr uint32_t preNmiMessageType = 0x002;   // u16, 3
inline constexpr uint32_t audioTaskQueue = 0x004;      // 16 messages at +0x01C
inline constexpr uint32_t graphicsTaskQueue = 0x05C;   // 16 messages at +0x074
inline constexpr uint32_t eventQueue = 0x0B4;          // 32 messages at +0x0CC
inline constexpr uint32_t graphicsDoneQueue = 0x14C;   // 16 messages at +0x164
inline constexpr uint32_t rdpDoneQueue = 0x1A4;        // 16 messages at +0x1BC
inline constexpr uint32_t retraceWaitQueue = 0x1FC;    // 16 messages at +0x214
inline constexpr uint32_t schedulerThread = 0x258;     // OSThread_t
inline constexpr uint32_t swapThread = 0x408;          // OSThread_t
inline constexpr uint32_t clientListHead = 0x768;
inline constexpr uint32_t currentGraphicsTask = 0x76C;
inline constexpr uint32_t currentAudioTask = 0x770;
inline constexpr uint32_t screenBlanked = 0x774;
inline constexpr uint32_t size = 0x778;
// A queue's message array follows its 24-byte record.
constexpr uint32_t messages(uint32_t queue) { return queue + 0x18; }
}  // namespace scheduler_record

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
