// The game task scheduler: the list operations as plain functions and the
// per-frame pass, which calls the tasks' callbacks through the runtime.
//
// The list, its records and the free stack may come from a savestate, so every
// link and free-stack entry is checked to be one of the pool's records (or the
// list head) before it is followed or written through, and every walk stops
// after as many records as the pool holds. None of this changes the behaviour
// on a sound list.

#include "game/kernel/GameTasks.h"

#include "game/audio/FunctionIds.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/ControllerInput.h"
#include "game/kernel/FrameSubmission.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/RenderScratch.h"

namespace game {

namespace {

bool isGameTaskRecord(uint32_t address) {
    const uint32_t offset = address - gameTaskPool;
    return offset < kGameTaskSize * kGameTaskCount && offset % kGameTaskSize == 0;
}

bool isGameTaskLink(uint32_t address) { return address == gameTaskListHead || isGameTaskRecord(address); }

// The record a next word names, or 0 at the end of the list (or at a link that
// names no record).
uint32_t followNext(const uint8_t* rdram, uint32_t task) {
    const uint32_t next = load(rdram, task + game_task::next);
    return isGameTaskRecord(next) ? next : 0;
}

// The first task (in list order) whose id byte is `id`, or 0.
uint32_t findGameTask(const uint8_t* rdram, uint32_t id) {
    uint32_t task = firstGameTask(rdram);
    for (uint32_t visited = 0; task != 0 && visited < kGameTaskCount; ++visited) {
        if (load(rdram, task + game_task::id) == (id & 0xFF)) {
            return task;
        }
        task = nextGameTask(rdram, task);
    }
    return 0;
}

}  // namespace

uint32_t firstGameTask(const uint8_t* rdram) { return followNext(rdram, gameTaskListHead); }

uint32_t nextGameTask(const uint8_t* rdram, uint32_t task) { return followNext(rdram, task); }

void initGameTaskScheduler(uint8_t* rdram) {
    store(rdram, gameTaskListHead + game_task::next, 0);
    store(rdram, gameTaskListHead + game_task::priority, 0);
    for (uint32_t i = 0; i < kGameTaskCount; ++i) {
        store(rdram, gameTaskFreeStack.at(i), gameTaskRecord(i));
    }
    store(rdram, gameTaskLiveCount, 0);
    store(rdram, gameFrameCounter, 0);
    store(rdram, freeRenderTaskCount, 2);
    store(rdram, renderHold, 0);
    store(rdram, renderTaskIndex, 0);
    clearControllerInputState(rdram);
    resetRenderScratchAllocator(rdram);
    resetRenderCallbackQueues(rdram);
}

uint32_t allocateGameTask(uint8_t* rdram, uint32_t priority) {
    const uint8_t live = load(rdram, gameTaskLiveCount);
    if (live >= kGameTaskCount) {
        return 0;
    }
    const uint32_t task = load(rdram, gameTaskFreeStack.at(live));
    if (!isGameTaskRecord(task)) {
        return 0;
    }
    phc::guest::fill_bytes(rdram, task, 0, kGameTaskSize);
    store(rdram, gameTaskLiveCount, static_cast<uint8_t>(live + 1));

    // After every task of higher or equal priority: ties keep creation order.
    uint32_t point = gameTaskListHead;
    for (uint32_t visited = 0; visited < kGameTaskCount; ++visited) {
        const uint32_t next = followNext(rdram, point);
        if (next == 0 || load(rdram, next + game_task::priority) < (priority & 0xFF)) {
            break;
        }
        point = next;
    }
    const uint32_t after = followNext(rdram, point);
    store(rdram, task + game_task::prev, point);
    store(rdram, task + game_task::next, after);
    if (after != 0) {
        store(rdram, after + game_task::prev, task);
    }
    store(rdram, point + game_task::next, task);
    return task;
}

uint32_t createGameTask(uint8_t* rdram, uint32_t id, uint32_t callback, uint32_t priority) {
    const uint32_t task = allocateGameTask(rdram, priority);
    if (task != 0) {
        store(rdram, task + game_task::id, static_cast<uint8_t>(id));
        store(rdram, gameTaskSlot(task, 0), callback);
        store(rdram, task + game_task::state, kGameTaskStarting);
        store(rdram, task + game_task::priority, static_cast<uint8_t>(priority));
    }
    return task;
}

void removeGameTask(uint8_t* rdram, uint32_t id) { releaseGameTaskById(rdram, id); }

void releaseGameTaskById(uint8_t* rdram, uint32_t id) {
    uint32_t task = firstGameTask(rdram);
    for (uint32_t visited = 0; task != 0 && visited < kGameTaskCount; ++visited) {
        if (load(rdram, task + game_task::id) == (id & 0xFF)) {
            const uint32_t prev = load(rdram, task + game_task::prev);
            const uint32_t next = load(rdram, task + game_task::next);
            if (isGameTaskLink(prev)) {
                store(rdram, prev + game_task::next, next);
            }
            if (isGameTaskRecord(next)) {
                store(rdram, next + game_task::prev, prev);
            }
            const uint8_t live = static_cast<uint8_t>(load(rdram, gameTaskLiveCount) - 1);
            store(rdram, gameTaskLiveCount, live);
            if (live < kGameTaskCount) {
                store(rdram, gameTaskFreeStack.at(live), task);
            }
        }
        // A released record keeps its words, so the walk goes on from its next.
        task = nextGameTask(rdram, task);
    }
}

void suspendGameTask(uint8_t* rdram, uint32_t id) {
    if (const uint32_t task = findGameTask(rdram, id); task != 0) {
        store(rdram, task + game_task::state, kGameTaskSuspended);
    }
}

void resumeGameTask(uint8_t* rdram, uint32_t id) {
    if (const uint32_t task = findGameTask(rdram, id); task != 0) {
        store(rdram, task + game_task::state, kGameTaskStarting);
    }
}

void setCurrentGameTaskCallback(uint8_t* rdram, uint32_t callback, uint32_t slot) {
    if (slot < game_task::kSlotCount) {
        store(rdram, gameTaskSlot(load(rdram, currentGameTask), slot), callback);
    }
}

void clearCurrentGameTaskCallback(uint8_t* rdram, uint32_t slot) { setCurrentGameTaskCallback(rdram, 0, slot); }

PHC_PLAIN_FUNCTION(initGameTaskScheduler)
PHC_PLAIN_FUNCTION(allocateGameTask)
PHC_PLAIN_FUNCTION(createGameTask)
PHC_PLAIN_FUNCTION(removeGameTask)
PHC_PLAIN_FUNCTION(releaseGameTaskById)
PHC_PLAIN_FUNCTION(suspendGameTask)
PHC_PLAIN_FUNCTION(resumeGameTask)
PHC_PLAIN_FUNCTION(setCurrentGameTaskCallback)
PHC_PLAIN_FUNCTION(clearCurrentGameTaskCallback)

namespace {
// A pass visits each linked task once; callbacks that release and create tasks
// can make it revisit records, but never this often unless the list is cyclic.
constexpr uint64_t kPassVisitLimit = 64;
}  // namespace

// What the step functions below keep across their transfers.
namespace {
struct TaskPass {
    uint32_t visits;
};
}  // namespace

// The per-frame pass. the state counts the visits of the run walk; the
// walking pointer is currentGameTask itself, in guest memory.
PHC_STEP_FUNCTION(updateGameTaskScheduler, TaskPass) {
    store(rdram, gameFrameCounter, static_cast<int16_t>((load(rdram, gameFrameCounter) + 1) & 0xFFF));
    resetRenderScratchAllocator(rdram);
    resetRenderCallbackQueues(rdram);
    PHC_CALL(clearPendingPositionalSoundRequests);
    updateControllerPortInputs(rdram);

    // Activation: tasks created or resumed since the last pass start now.
    store(rdram, currentGameTask, firstGameTask(rdram));
    for (uint32_t visited = 0; visited < kGameTaskCount; ++visited) {
        const uint32_t task = load(rdram, currentGameTask);
        if (task == 0) {
            break;
        }
        if (load(rdram, task + game_task::state) == kGameTaskStarting) {
            store(rdram, task + game_task::state, kGameTaskActive);
        }
        store(rdram, currentGameTask, nextGameTask(rdram, task));
    }

    // Run: the state is tested once per visit; the slots are reread from the
    // record in currentGameTask after every callback.
    store(rdram, currentGameTask, firstGameTask(rdram));
    for (self.visits = 0; self.visits < kPassVisitLimit; ++self.visits) {
        if (load(rdram, currentGameTask) == 0) {
            break;
        }
        if (load(rdram, load(rdram, currentGameTask) + game_task::state) == kGameTaskActive) {
            if (load(rdram, gameTaskSlot(load(rdram, currentGameTask), 0)) != 0) {
                PHC_CALL_POINTER(load(rdram, gameTaskSlot(load(rdram, currentGameTask), 0)));
            }
            if (load(rdram, gameTaskSlot(load(rdram, currentGameTask), 1)) != 0) {
                PHC_CALL_POINTER(load(rdram, gameTaskSlot(load(rdram, currentGameTask), 1)));
            }
            if (load(rdram, gameTaskSlot(load(rdram, currentGameTask), 2)) != 0) {
                PHC_CALL_POINTER(load(rdram, gameTaskSlot(load(rdram, currentGameTask), 2)));
            }
        }
        store(rdram, currentGameTask, nextGameTask(rdram, load(rdram, currentGameTask)));
    }
    store(rdram, currentGameTask, 0);

    PHC_CALL(updateFramebufferRenderScheduler);
    PHC_CALL(playPendingPositionalSoundRequests);
    PHC_END;
}

}  // namespace game
