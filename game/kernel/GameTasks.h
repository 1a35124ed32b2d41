#pragma once
// The game task scheduler: at most eight game tasks (one per screen or flow of
// the game) in one list by descending priority, each with three callback slots
// that the per-frame pass calls in order. The records, the list and the free
// stack live in RDRAM at fixed addresses (KernelMemoryMap.h); only the game
// thread touches them.
//
// All operations except the pass are plain functions; the pass calls the
// callbacks through the continuation runtime (updateGameTaskScheduler in
// Functions.def).

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/kernel/KernelMemoryMap.h"

namespace game {

// `GameTask`, 40 bytes.
namespace game_task {
inline constexpr Field<uint32_t> prev{0x00};
inline constexpr Field<uint32_t> next{0x04};
inline constexpr ArrayField<uint32_t, 3> slots{0x08};  // three N64 function addresses, 0 = empty
inline constexpr Field<uint8_t> priority{0x14};        // u8
inline constexpr Field<uint8_t> id{0x15};              // u8
inline constexpr Field<int16_t> state{0x16};           // s16
inline constexpr uint32_t userArea = 0x18;             // 16 bytes
inline constexpr uint32_t kSlotCount = 3;
}  // namespace game_task

enum GameTaskState : int16_t { kGameTaskActive = 0, kGameTaskSuspended = 1, kGameTaskStarting = 2 };

constexpr uint32_t gameTaskRecord(uint32_t index) { return gameTaskPool + kGameTaskSize * index; }
constexpr Cell<uint32_t> gameTaskSlot(uint32_t task, uint32_t slot) { return task + game_task::slots.at(slot); }

void initGameTaskScheduler(uint8_t* rdram);
// Takes a zeroed record and links it after every task of higher or equal
// priority; 0 when all eight are in use.
uint32_t allocateGameTask(uint8_t* rdram, uint32_t priority);
// A new task in the starting state with `callback` in slot 0; 0 when none is free.
uint32_t createGameTask(uint8_t* rdram, uint32_t id, uint32_t callback, uint32_t priority);
void removeGameTask(uint8_t* rdram, uint32_t id);
void releaseGameTaskById(uint8_t* rdram, uint32_t id);
void suspendGameTask(uint8_t* rdram, uint32_t id);
void resumeGameTask(uint8_t* rdram, uint32_t id);
// Write through currentGameTask: only from a game task's callback.
void setCurrentGameTaskCallback(uint8_t* rdram, uint32_t callback, uint32_t slot);
void clearCurrentGameTaskCallback(uint8_t* rdram, uint32_t slot);

// The first task of the list and a task's successor, 0 at the end.
uint32_t firstGameTask(const uint8_t* rdram);
uint32_t nextGameTask(const uint8_t* rdram, uint32_t task);

}  // namespace game
