#pragma once
// The callback task scheduler: the pool of 216 CallbackTask records in guest
// memory, the per-kind quotas that split it, creation and removal, and the
// passes that run every task's callback once per frame (the passes are step
// functions, because a callback is a game function reached through its N64
// address). Game thread only; every record lives at its fixed guest address.

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/kernel/KernelMemoryMap.h"

namespace game {

inline constexpr uint32_t kCallbackTaskKindCount = 7;
inline constexpr uint32_t kCallbackTaskUserAreaSize = 256;

// Offsets in a CallbackTask record.
namespace callback_task {
inline constexpr Field<uint32_t> previous{0x00};
inline constexpr Field<uint32_t> next{0x04};
inline constexpr Field<uint32_t> callback{0x08};
inline constexpr Field<uint16_t> kindAndFlags{0x0C};  // u16, low byte the kind
inline constexpr Field<uint16_t> priority{0x0E};      // u16, higher runs earlier
// The user id: a halfword the user-id creations store, which most owners read
// unsigned as a table or racer index; the few that read it signed say so with
// load_as<int16_t>.
inline constexpr Field<uint16_t> userId{0x10};    // u16
inline constexpr Field<int16_t> passMark{0x14};   // s16
inline constexpr Field<int16_t> inUse{0x16};      // s16
inline constexpr Field<uint32_t> userArea{0x18};  // 256 bytes
}  // namespace callback_task

constexpr uint32_t callbackTaskRecord(uint32_t index) { return callbackTaskPool + kCallbackTaskSize * index; }

// The guest cell of the free counter of one kind (0..6); the cells are not in
// kind order.
Cell<uint16_t> callbackTaskKindFreeCounter(uint32_t kind);

// Frees every record at once (no callback runs), empties the render queues and
// sets the quotas of layout 0, 1 or 2; another layout keeps the per-kind counters.
void initCallbackTaskScheduler(uint8_t* rdram, uint32_t layout);

// A new task linked before the first task of lower priority, or 0 when the
// kind is above 6 or its quota or the pool is used up (nothing changes then).
// kindAndFlags is cut to 16 bits, priority stored as 16 bits. The plain form
// zeroes the user area; the preserving form keeps what the record held.
uint32_t createCallbackTask(uint8_t* rdram, uint32_t callback, uint32_t kindAndFlags, uint32_t priority);
uint32_t createCallbackTaskPreservingArgs(uint8_t* rdram, uint32_t callback, uint32_t kindAndFlags, uint32_t priority);
// The same, then the user id = low 16 bits of userId when a task was made.
uint32_t createCallbackTaskWithUserId(uint8_t* rdram, uint32_t callback, uint32_t kindAndFlags, uint32_t priority,
                                      uint32_t userId);
uint32_t createCallbackTaskWithUserIdPreservingArgs(uint8_t* rdram, uint32_t callback, uint32_t kindAndFlags,
                                                    uint32_t priority, uint32_t userId);

// Unlinks the task and gives its record back to the pool and its kind's quota;
// the record keeps its own links, so a pass running it goes on with the task
// that followed it. A record that is not in use is left alone.
void removeCallbackTask(uint8_t* rdram, uint32_t task);

// The callback the next pass calls for this task.
void setCallbackTaskCallback(uint8_t* rdram, uint32_t task, uint32_t callback);

}  // namespace game
