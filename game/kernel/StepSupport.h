#pragma once
// What the kernel's step functions share: the o32 convention's names, signed
// stores, and the SDK records the kernel builds in RDRAM (message queues,
// scheduler clients and tasks, the OSTask a task hands to the RSP).

#include <cstdint>

#include "execution/guest/Context.h"
#include "execution/guest/GuestMemory.h"
#include "execution/guest/O32Args.h"

namespace game::step_support {

using phc::guest::a0;
using phc::guest::a1;
using phc::guest::a2;
using phc::guest::a3;
using phc::guest::sp;
using phc::guest::v0;

// The calling convention is phc::guest::o32's; these names are its own.
using phc::guest::o32::arg;
using phc::guest::o32::close_stack_frame;
using phc::guest::o32::open_stack_frame;
using phc::guest::o32::result;
using phc::guest::o32::set_result;
using phc::guest::o32::stack_pointer;

// Signed stores of the widths the guest-memory accessors store unsigned.
inline void store_s16(uint8_t* rdram, uint32_t address, int16_t value) {
    phc::guest::store_u16(rdram, address, static_cast<uint16_t>(value));
}
inline void store_s32(uint8_t* rdram, uint32_t address, int32_t value) {
    phc::guest::store_u32(rdram, address, static_cast<uint32_t>(value));
}

// osRecvMesg / osSendMesg flags.
inline constexpr uint32_t kNoBlock = 0;
inline constexpr uint32_t kBlock = 1;
inline constexpr uint32_t kReceiveFailed = 0xFFFFFFFFu;  // -1

// `OSMesgQueue`, 24 bytes: waiting receivers, waiting senders, valid count,
// first, capacity, message array.
namespace mesg_queue {
inline constexpr uint32_t size = 0x18;
}

// `SchedulerClient`, 8 bytes.
namespace scheduler_client {
inline constexpr uint32_t next = 0x0;
inline constexpr uint32_t queue = 0x4;
inline constexpr uint32_t size = 0x8;
}  // namespace scheduler_client

// `SchedulerTask`: the record that travels on the scheduler's task queues.
namespace scheduler_task {
inline constexpr uint32_t next = 0x00;
inline constexpr uint32_t state = 0x04;
inline constexpr uint32_t flags = 0x08;
inline constexpr uint32_t framebuffer = 0x0C;
inline constexpr uint32_t task = 0x10;  // OSTask, 64 bytes
inline constexpr uint32_t doneQueue = 0x50;
inline constexpr uint32_t doneMessage = 0x54;
inline constexpr uint32_t earliestDisplayRetrace = 0x58;  // s16
inline constexpr uint32_t kSwapFlag = 0x40;
}  // namespace scheduler_task

// `OSTask`, sixteen words.
namespace os_task {
inline constexpr uint32_t type = 0x00;
inline constexpr uint32_t flags = 0x04;
inline constexpr uint32_t ucodeBoot = 0x08;
inline constexpr uint32_t ucodeBootSize = 0x0C;
inline constexpr uint32_t ucode = 0x10;
inline constexpr uint32_t ucodeSize = 0x14;
inline constexpr uint32_t ucodeData = 0x18;
inline constexpr uint32_t ucodeDataSize = 0x1C;
inline constexpr uint32_t dramStack = 0x20;
inline constexpr uint32_t dramStackSize = 0x24;
inline constexpr uint32_t outputBuffer = 0x28;
inline constexpr uint32_t outputBufferSize = 0x2C;  // the end address of the buffer
inline constexpr uint32_t dataPointer = 0x30;
inline constexpr uint32_t dataSize = 0x34;
inline constexpr uint32_t yieldDataPointer = 0x38;
inline constexpr uint32_t yieldDataSize = 0x3C;
inline constexpr uint32_t kGraphicsTask = 1;
inline constexpr uint32_t kAudioTask = 2;
}  // namespace os_task

}  // namespace game::step_support
