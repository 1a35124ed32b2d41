// The callback task pool, its quotas, creation, removal and the update passes.
// The pass cursor lives in guest memory, so a callback that removes itself or the
// task after it steers the pass exactly as in the game.

#include "game/kernel/CallbackTasks.h"

#include "execution/guest/GuestWriteWatch.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/RenderScratch.h"

namespace game {

namespace {

constexpr Cell<uint16_t> kKindFreeCounters[kCallbackTaskKindCount] = {
    {0x8012183A}, {0x80121840}, {0x80121842}, {0x80121844}, {0x80121846}, {0x8012183E}, {0x8012183C}};

// Per-kind quotas of the three layouts; each adds up to the 216 records.
constexpr uint16_t kQuotaLayouts[3][kCallbackTaskKindCount] = {
    {216, 0, 0, 0, 0, 0, 0},
    {100, 6, 6, 6, 6, 76, 16},
    {100, 24, 0, 0, 0, 76, 16},
};

constexpr Cell<uint32_t> kListHeadNext{callbackTaskListHead + callback_task::next};

// Whether address is the start of one of the pool's records. Free stack entries
// come from guest memory (a savestate), so they are checked before use.
bool isCallbackTaskRecord(uint32_t address) {
    const uint32_t offset = address - callbackTaskPool;
    return offset < kCallbackTaskCount * kCallbackTaskSize && offset % kCallbackTaskSize == 0;
}

uint32_t createTask(uint8_t* rdram, uint32_t callback, uint32_t kindAndFlags, uint32_t priority, bool zeroUserArea) {
    const uint16_t kindFlags = static_cast<uint16_t>(kindAndFlags);
    const uint32_t kind = kindFlags & 0xFF;
    if (kind >= kCallbackTaskKindCount) {
        return 0;
    }
    const Cell<uint16_t> kindCell = kKindFreeCounters[kind];
    const uint16_t kindFree = load(rdram, kindCell);
    const uint16_t total = load(rdram, callbackTaskFreeTotal);
    // A total above the pool size can only come from a damaged savestate; it
    // would index past the free stack.
    if (kindFree == 0 || total == 0 || total > kCallbackTaskCount) {
        return 0;
    }
    const uint32_t task = load(rdram, callbackTaskFreeStack.at(total - 1u));
    if (!isCallbackTaskRecord(task)) {
        return 0;
    }
    store(rdram, kindCell, static_cast<uint16_t>(kindFree - 1));
    store(rdram, callbackTaskFreeTotal, static_cast<uint16_t>(total - 1));

    // After the last task of equal or higher priority, so equal priorities run in
    // creation order. The list holds at most the pool's records; the bound only
    // matters for a damaged (cyclic) list.
    const uint16_t priority16 = static_cast<uint16_t>(priority);
    uint32_t point = callbackTaskListHead;
    uint32_t visited = load(rdram, kListHeadNext);
    for (uint32_t steps = 0; visited != 0 && steps < kCallbackTaskCount; ++steps) {
        if (load(rdram, visited + callback_task::priority) < priority16) {
            break;
        }
        point = visited;
        visited = load(rdram, visited + callback_task::next);
    }

    const uint32_t after = load(rdram, point + callback_task::next);
    store(rdram, task + callback_task::previous, point);
    store(rdram, task + callback_task::next, after);
    if (after != 0) {
        store(rdram, after + callback_task::previous, task);
    }
    store(rdram, point + callback_task::next, task);

    store(rdram, task + callback_task::callback, callback);
    store(rdram, task + callback_task::kindAndFlags, kindFlags);
    store(rdram, task + callback_task::priority, priority16);
    store(rdram, task + callback_task::inUse, 1);
    // The user area is the task's own while it is in use, laid out by the
    // kind of task its first callback makes (a write watch in the tests).
    phc::guest::watch_allow_record(rdram, task, callback_task::userArea, kCallbackTaskUserAreaSize, callback,
                                   "callbackTask.userArea");
    if (zeroUserArea) {
        phc::guest::fill_bytes(rdram, task + callback_task::userArea, 0, kCallbackTaskUserAreaSize);
    }
    return task;
}

}  // namespace

Cell<uint16_t> callbackTaskKindFreeCounter(uint32_t kind) { return kKindFreeCounters[kind]; }

void initCallbackTaskScheduler(uint8_t* rdram, uint32_t layout) {
    store(rdram, kListHeadNext, 0);
    resetRenderCallbackQueues(rdram);
    for (uint32_t i = 0; i < kCallbackTaskCount; ++i) {
        const uint32_t task = callbackTaskRecord(i);
        store(rdram, callbackTaskFreeStack.at(i), task);
        store(rdram, task + callback_task::passMark, 0);
        store(rdram, task + callback_task::inUse, 0);
    }
    store(rdram, callbackTaskFreeTotal, kCallbackTaskCount);
    if (layout < 3) {
        for (uint32_t kind = 0; kind < kCallbackTaskKindCount; ++kind) {
            store(rdram, kKindFreeCounters[kind], kQuotaLayouts[layout][kind]);
        }
    }
}

uint32_t createCallbackTask(uint8_t* rdram, uint32_t callback, uint32_t kindAndFlags, uint32_t priority) {
    return createTask(rdram, callback, kindAndFlags, priority, true);
}

uint32_t createCallbackTaskPreservingArgs(uint8_t* rdram, uint32_t callback, uint32_t kindAndFlags, uint32_t priority) {
    return createTask(rdram, callback, kindAndFlags, priority, false);
}

uint32_t createCallbackTaskWithUserId(uint8_t* rdram, uint32_t callback, uint32_t kindAndFlags, uint32_t priority,
                                      uint32_t userId) {
    const uint32_t task = createTask(rdram, callback, kindAndFlags, priority, true);
    if (task != 0) {
        store(rdram, task + callback_task::userId, static_cast<uint16_t>(userId));
    }
    return task;
}

uint32_t createCallbackTaskWithUserIdPreservingArgs(uint8_t* rdram, uint32_t callback, uint32_t kindAndFlags,
                                                    uint32_t priority, uint32_t userId) {
    const uint32_t task = createTask(rdram, callback, kindAndFlags, priority, false);
    if (task != 0) {
        store(rdram, task + callback_task::userId, static_cast<uint16_t>(userId));
    }
    return task;
}

void removeCallbackTask(uint8_t* rdram, uint32_t task) {
    // The game checks nothing here: a second removal would unlink through stale
    // links and put the record on the free stack twice, so two later creations
    // would share it. A record that is not in use is already free.
    if (load(rdram, task + callback_task::inUse) == 0) {
        return;
    }
    store(rdram, task + callback_task::inUse, 0);
    phc::guest::watch_revoke(rdram, task + callback_task::userArea, kCallbackTaskUserAreaSize);
    const uint32_t previous = load(rdram, task + callback_task::previous);
    const uint32_t next = load(rdram, task + callback_task::next);
    store(rdram, previous + callback_task::next, next);
    if (next != 0) {
        store(rdram, next + callback_task::previous, previous);
    }
    const uint16_t total = load(rdram, callbackTaskFreeTotal);
    if (total >= kCallbackTaskCount) {
        return;  // a damaged count: the stack has no entry left to write
    }
    store(rdram, callbackTaskFreeStack.at(total), task);
    store(rdram, callbackTaskFreeTotal, static_cast<uint16_t>(total + 1));
    const uint32_t kind = load(rdram, task + callback_task::kindAndFlags) & 0xFF;
    if (kind < kCallbackTaskKindCount) {
        const Cell<uint16_t> cell = kKindFreeCounters[kind];
        store(rdram, cell, static_cast<uint16_t>(load(rdram, cell) + 1));
    }
}

void setCallbackTaskCallback(uint8_t* rdram, uint32_t task, uint32_t callback) {
    store(rdram, task + callback_task::callback, callback);
}

namespace {

uint32_t passCursor(const uint8_t* rdram) { return phc::guest::load(rdram, game::callbackTaskPassCursor); }

// Clears the cursor task's pass mark and puts it in a0 for its callback.
void prepareCursorTask(uint8_t* rdram, relux_context* ctx) {
    const uint32_t task = passCursor(rdram);
    phc::guest::store(rdram, task + game::callback_task::passMark, 0);
    ctx->r[a0] = phc::guest::sign_extend32(task);
}

uint32_t cursorCallback(const uint8_t* rdram) {
    return phc::guest::load(rdram, passCursor(rdram) + game::callback_task::callback);
}

// After a callback: the next word of the task at the cursor as it stands now.
void advanceCursor(uint8_t* rdram) {
    phc::guest::store(rdram, game::callbackTaskPassCursor,
                      phc::guest::load(rdram, passCursor(rdram) + game::callback_task::next));
}

}  // namespace

PHC_PLAIN_FUNCTION(initCallbackTaskScheduler)
PHC_PLAIN_FUNCTION(createCallbackTask)
PHC_PLAIN_FUNCTION(createCallbackTaskPreservingArgs)
PHC_PLAIN_FUNCTION(createCallbackTaskWithUserId)
PHC_PLAIN_FUNCTION(createCallbackTaskWithUserIdPreservingArgs)
PHC_PLAIN_FUNCTION(removeCallbackTask)
PHC_PLAIN_FUNCTION(setCallbackTaskCallback)

// What the step functions below keep across their transfers.
namespace {
struct MinPriority {
    uint32_t minPriority;
};
}  // namespace

// One pass over the whole list, from the head.
PHC_STEP_FUNCTION(updateCallbackTasks) {
    phc::guest::store(rdram, game::callbackTaskPassCursor,
                      phc::guest::load(rdram, game::callbackTaskListHead + game::callback_task::next));
    while (passCursor(rdram) != 0) {
        prepareCursorTask(rdram, ctx);
        PHC_CALL_POINTER(cursorCallback(rdram));
        advanceCursor(rdram);
    }
    PHC_END;
}

// A pass from the head that stops at the first task below minPriority (a0, low
// 16 bits), leaving the cursor on it with its pass mark already cleared.
PHC_STEP_FUNCTION(updateCallbackTasksWithMinPriority, MinPriority) {
    self.minPriority = arg(ctx, 0) & 0xFFFF;
    phc::guest::store(rdram, game::callbackTaskPassCursor,
                      phc::guest::load(rdram, game::callbackTaskListHead + game::callback_task::next));
    while (passCursor(rdram) != 0) {
        prepareCursorTask(rdram, ctx);
        if (phc::guest::load(rdram, passCursor(rdram) + game::callback_task::priority) < self.minPriority) {
            PHC_RETURN;
        }
        PHC_CALL_POINTER(cursorCallback(rdram));
        advanceCursor(rdram);
    }
    PHC_END;
}

// Finishes a pass from the cursor a split pass left behind.
PHC_STEP_FUNCTION(updateRemainingCallbackTasks) {
    while (passCursor(rdram) != 0) {
        prepareCursorTask(rdram, ctx);
        PHC_CALL_POINTER(cursorCallback(rdram));
        advanceCursor(rdram);
    }
    PHC_END;
}

// Callbacks that do nothing; the two with arguments store them in their home
// slots at the caller's stack pointer, as the game's compiled code does.
PHC_PLAIN_ADAPTER(noopCallbackTask) {}
PHC_PLAIN_ADAPTER(noopThreeArgs) {
    const uint32_t sp = stack_pointer(ctx);
    for (unsigned i = 0; i < 3; ++i) {
        store_u32(rdram, sp + 4 * i, arg(rdram, ctx, i));
    }
}
PHC_PLAIN_ADAPTER(noopFourArgs) {
    const uint32_t sp = stack_pointer(ctx);
    for (unsigned i = 0; i < 4; ++i) {
        store_u32(rdram, sp + 4 * i, arg(rdram, ctx, i));
    }
}

}  // namespace game
