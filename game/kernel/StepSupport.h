#pragma once
// Small helpers the kernel's step functions share: arguments and results in
// the o32 registers, the guest stack frames that carry a call's fifth and later
// arguments, and the SDK records the kernel builds in RDRAM (message queues,
// scheduler clients and tasks, the OSTask a task hands to the RSP).

#include <cstdint>

#include "engine/guest/Context.h"
#include "engine/guest/GuestMemory.h"

namespace game::step_support {

using phc::guest::a0;
using phc::guest::a1;
using phc::guest::a2;
using phc::guest::a3;
using phc::guest::sp;
using phc::guest::v0;

// The 32-bit argument in register `reg` (a0..a3).
inline uint32_t arg(const relux_context* ctx, unsigned reg) { return phc::guest::low32(ctx->r[reg]); }

inline void set_args(relux_context* ctx, uint32_t first) { ctx->r[a0] = phc::guest::sign_extend32(first); }
inline void set_args(relux_context* ctx, uint32_t first, uint32_t second) {
    set_args(ctx, first);
    ctx->r[a1] = phc::guest::sign_extend32(second);
}
inline void set_args(relux_context* ctx, uint32_t first, uint32_t second, uint32_t third) {
    set_args(ctx, first, second);
    ctx->r[a2] = phc::guest::sign_extend32(third);
}
inline void set_args(relux_context* ctx, uint32_t first, uint32_t second, uint32_t third,
                     uint32_t fourth) {
    set_args(ctx, first, second, third);
    ctx->r[a3] = phc::guest::sign_extend32(fourth);
}

// The 32-bit result of the last call.
inline uint32_t result(const relux_context* ctx) { return phc::guest::low32(ctx->r[v0]); }
inline void set_result(relux_context* ctx, uint32_t value) { ctx->r[v0] = phc::guest::sign_extend32(value); }

// Signed stores of the widths the guest-memory accessors store unsigned.
inline void store_s16(uint8_t* rdram, uint32_t address, int16_t value) {
    phc::guest::store_u16(rdram, address, static_cast<uint16_t>(value));
}
inline void store_s32(uint8_t* rdram, uint32_t address, int32_t value) {
    phc::guest::store_u32(rdram, address, static_cast<uint32_t>(value));
}

inline uint32_t stack_pointer(const relux_context* ctx) { return phc::guest::low32(ctx->r[sp]); }

// A function that passes arguments on the stack or keeps a record on it opens a
// frame of its own below the caller's stack pointer, as MIPS code does, and
// closes it before it returns; the sizes keep the stack 8-aligned.
inline void open_stack_frame(relux_context* ctx, uint32_t size) {
    ctx->r[sp] = phc::guest::sign_extend32(stack_pointer(ctx) - size);
}
inline void close_stack_frame(relux_context* ctx, uint32_t size) {
    ctx->r[sp] = phc::guest::sign_extend32(stack_pointer(ctx) + size);
}

// The fifth and later arguments of a call (index 4, 5, ...) at sp + 16 + 4 (index - 4).
inline void set_stack_arg(uint8_t* rdram, const relux_context* ctx, uint32_t index, uint32_t value) {
    phc::guest::store_u32(rdram, stack_pointer(ctx) + 16 + 4 * (index - 4), value);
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
