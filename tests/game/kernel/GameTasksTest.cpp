// The game task scheduler: the list operations and the per-frame pass, whose
// callbacks are scripted game functions that record their calls and change the
// list the way screens do.

#include <gtest/gtest.h>

#include "game/frame/GameFunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "tests/fixtures/ScriptedGame.h"
#include "tests/game/kernel/KernelHarness.h"

namespace phc::test {
namespace {

using game::game_task::id;
using game::game_task::priority;
using game::game_task::state;

// Fixture for the scheduler tests. List operations are called directly on guest memory, while the
// pass goes through the harness by function id, so the callbacks stored in task slots run as
// scripted game functions. What ran, and in which order, is read back from ScriptedGame's marks.
class GameTasks : public ::testing::Test {
protected:
    GameTasks() {
        game::initGameTaskScheduler(rdram());
        kernel.memory.set_u8(game::renderHold, 1);  // the pass submits no frame here
        // Marks are kept by ScriptedGame itself and not by the fixture object, so without this a
        // test would start with marks left by the one before it.
        ScriptedGame::clear_marks();
    }

    uint8_t* rdram() { return kernel.rdram(); }
    void pass() { kernel.call(game::fn::updateGameTaskScheduler); }

    // A callback that marks `value` and then runs `body` (if any).
    uint32_t callback(uint64_t value, std::function<void(uint8_t*)> body = {}) {
        // The mark comes before the body, so a call is recorded even when the body then removes or
        // suspends its own task.
        std::vector<Op> script = {op::mark(value)};
        if (body) {
            // The body is copied into the script, which outlives this call. Whatever a test's
            // lambda captures by reference must still be alive at its last pass.
            script.push_back(op::run([body](uint8_t* rdram, relux_context*, continuation::Frame&) { body(rdram); }));
        }
        return ScriptedGame::expose(ScriptedGame::define("gameTaskCallback", std::move(script)));
    }

    std::vector<uint32_t> list() {
        std::vector<uint32_t> tasks;
        // The walk ends only when the next task reads as 0, so the result is the live list in
        // running order, the first entry being the one the pass reaches first.
        for (uint32_t t = game::firstGameTask(rdram()); t != 0; t = game::nextGameTask(rdram(), t)) {
            tasks.push_back(t);
        }
        return tasks;
    }

    KernelHarness kernel;
};

// Priorities 100, 200, 100 for tasks 1, 2, 3 give the order 2, 1, 3: a new task goes behind those
// already there with the same priority.
TEST_F(GameTasks, TasksRunByDescendingPriorityWithTiesInCreationOrder) {
    game::createGameTask(rdram(), 1, callback(1), 100);
    game::createGameTask(rdram(), 2, callback(2), 200);
    game::createGameTask(rdram(), 3, callback(3), 100);
    // Created tasks start at the next pass, in which they run at once.
    for (uint32_t task : list()) {
        EXPECT_EQ(kernel.memory.s16(task + state), game::kGameTaskStarting);
    }
    pass();
    EXPECT_EQ(ScriptedGame::marks(), (std::vector<uint64_t>{2, 1, 3}));
    for (uint32_t task : list()) {
        EXPECT_EQ(kernel.memory.s16(task + state), game::kGameTaskActive);
    }
    // The current-task word is set only while callbacks run; operations on the current task have
    // nothing to act on after the pass.
    EXPECT_EQ(kernel.memory.u32(game::currentGameTask), 0u);
    // The list links both ways.
    const auto tasks = list();
    // The first record's prev names the list head, not 0.
    EXPECT_EQ(kernel.memory.u32(tasks[0] + game::game_task::prev), game::gameTaskListHead);
    EXPECT_EQ(kernel.memory.u32(tasks[1] + game::game_task::prev), tasks[0]);
    EXPECT_EQ(kernel.memory.u32(tasks[2] + game::game_task::prev), tasks[1]);
}

// The pass reads a slot when it gets to it and takes no copy beforehand. Slot 0 marks 10 and puts
// the replacement in slot 2, so the 99 stored there never runs and the marks are 10, 20, 30.
TEST_F(GameTasks, SlotsRunInOrderAndASlotChangedEarlierInThePassRunsWithItsNewValue) {
    const uint32_t replacement = callback(30);
    const uint32_t first = callback(10, [&](uint8_t* r) { game::setCurrentGameTaskCallback(r, replacement, 2); });
    const uint32_t task = game::createGameTask(rdram(), 1, first, 50);
    kernel.memory.set_u32(game::gameTaskSlot(task, 1), callback(20));
    kernel.memory.set_u32(game::gameTaskSlot(task, 2), callback(99));
    pass();
    EXPECT_EQ(ScriptedGame::marks(), (std::vector<uint64_t>{10, 20, 30}));
    // Slot numbers outside 0..2 change nothing.
    ScriptedGame::clear_marks();
    kernel.memory.set_u32(game::gameTaskSlot(task, 0), callback(11, [&](uint8_t* r) {
                              game::setCurrentGameTaskCallback(r, replacement, 3);
                              game::clearCurrentGameTaskCallback(r, 3);
                          }));
    // Taken after slot 0 is rewritten and with the task already active from the first pass, so a
    // difference afterwards could only come from the calls with slot 3.
    const auto before = kernel.memory.bytes(game::gameTaskPool, 8 * 40 + 0x80);
    pass();
    EXPECT_EQ(ScriptedGame::marks(), (std::vector<uint64_t>{11, 20, 30}));
    EXPECT_EQ(kernel.memory.bytes(game::gameTaskPool, 8 * 40 + 0x80), before);
}

// Task 2 has priority 10 and lands behind the running task, where the walk still passes it. It is
// skipped because it is in the starting state, and starting tasks become active only at the
// beginning of a pass.
TEST_F(GameTasks, ATaskCreatedDuringAPassRunsFromTheNextPass) {
    const uint32_t late = callback(2);
    game::createGameTask(rdram(), 1, callback(1, [&](uint8_t* r) { game::createGameTask(r, 2, late, 10); }), 100);
    pass();
    EXPECT_EQ(ScriptedGame::marks(), (std::vector<uint64_t>{1}));
    ScriptedGame::clear_marks();
    // Without this removal task 1 would run again in the second pass, marking 1 and creating
    // another task 2.
    game::removeGameTask(rdram(), 1);
    pass();
    EXPECT_EQ(ScriptedGame::marks(), (std::vector<uint64_t>{2}));
}

// Both tasks share id 3. With priority 90 against 80, a comes first in the list and is the one
// that suspend and resume find, while b keeps running.
TEST_F(GameTasks, SuspendAndResumeTouchTheFirstMatchRemoveTakesEveryOne) {
    const uint32_t a = game::createGameTask(rdram(), 3, callback(1), 90);
    const uint32_t b = game::createGameTask(rdram(), 3, callback(2), 80);
    pass();
    game::suspendGameTask(rdram(), 3);
    EXPECT_EQ(kernel.memory.s16(a + state), game::kGameTaskSuspended);
    EXPECT_EQ(kernel.memory.s16(b + state), game::kGameTaskActive);
    ScriptedGame::clear_marks();
    pass();
    EXPECT_EQ(ScriptedGame::marks(), (std::vector<uint64_t>{2}));
    game::resumeGameTask(rdram(), 3);
    // Resuming leads to the starting state and not straight to active, so the task runs from the
    // next pass on.
    EXPECT_EQ(kernel.memory.s16(a + state), game::kGameTaskStarting);
    game::suspendGameTask(rdram(), 9);  // no such id: nothing changes
    game::resumeGameTask(rdram(), 9);
    ScriptedGame::clear_marks();
    pass();
    EXPECT_EQ(ScriptedGame::marks(), (std::vector<uint64_t>{1, 2}));
    game::removeGameTask(rdram(), 3);
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(kernel.memory.u8(game::gameTaskLiveCount), 0);
}

// The state is checked once, before slot 0, and not again between slots. The suspension therefore
// takes effect in the following pass, which marks nothing.
TEST_F(GameTasks, ATaskThatSuspendsItselfFromSlotZeroStillRunsItsOtherSlotsOnce) {
    const uint32_t task =
        game::createGameTask(rdram(), 4, callback(1, [](uint8_t* r) { game::suspendGameTask(r, 4); }), 60);
    kernel.memory.set_u32(game::gameTaskSlot(task, 1), callback(2));
    kernel.memory.set_u32(game::gameTaskSlot(task, 2), callback(3));
    pass();
    EXPECT_EQ(ScriptedGame::marks(), (std::vector<uint64_t>{1, 2, 3}));
    ScriptedGame::clear_marks();
    pass();
    EXPECT_TRUE(ScriptedGame::marks().empty());
}

// Task 6 (priority 20) runs ahead of task 7 (priority 10). The pass first makes both active, then
// 6 resumes 7, which puts it back to starting, and the walk skips it when it gets there.
TEST_F(GameTasks, ATaskResumedMidPassIsSkippedForTheRestOfIt) {
    const uint32_t later = game::createGameTask(rdram(), 7, callback(7), 10);
    // Captured by reference, so the test can switch the resuming off between passes without
    // replacing the callback.
    bool resume = true;
    game::createGameTask(rdram(), 6,
                         callback(6,
                                  [&](uint8_t* r) {
                                      if (resume)
                                          game::resumeGameTask(r, 7);
                                  }),
                         20);
    pass();
    EXPECT_EQ(ScriptedGame::marks(), (std::vector<uint64_t>{6}));
    EXPECT_EQ(kernel.memory.s16(later + state), game::kGameTaskStarting);
    // Resumed in every pass before it is reached, it never runs.
    ScriptedGame::clear_marks();
    pass();
    EXPECT_EQ(ScriptedGame::marks(), (std::vector<uint64_t>{6}));
    resume = false;
    ScriptedGame::clear_marks();
    pass();
    EXPECT_EQ(ScriptedGame::marks(), (std::vector<uint64_t>{6, 7}));
}

TEST_F(GameTasks, ANinthTaskIsRefusedAndTheLastFreedRecordIsHandedOutNext) {
    std::vector<uint32_t> tasks;
    for (uint32_t i = 0; i < 8; ++i) {
        // No pass runs in this test, so these callback addresses are only stored and need not name
        // real functions. Priorities go from 0 to 70.
        tasks.push_back(game::createGameTask(rdram(), i, 0x80001000 + 4 * i, 10 * i));
        ASSERT_NE(tasks.back(), 0u);
    }
    // A refused request must leave the pool as it was: both the full creation and the bare
    // allocation return 0 without a partly filled record or a changed link.
    const auto before = kernel.memory.bytes(game::gameTaskPool, 0x1A0);
    EXPECT_EQ(game::createGameTask(rdram(), 8, 0x80002000, 1), 0u);
    EXPECT_EQ(game::allocateGameTask(rdram(), 1), 0u);
    EXPECT_EQ(kernel.memory.bytes(game::gameTaskPool, 0x1A0), before);
    EXPECT_EQ(list().size(), 8u);

    // A leftover value in the user area, to show that a reused record is cleared before it is
    // handed out.
    kernel.memory.set_u32(tasks[5] + game::game_task::userArea, 0xDEADBEEF);
    game::removeGameTask(rdram(), 5);
    // With the other seven records in use, the one just freed is the only one available. Priority
    // 255 also checks that the byte is compared unsigned: read as signed it would be -1 and sort
    // last, behind 70 and even 0.
    const uint32_t reused = game::createGameTask(rdram(), 9, 0x80003000, 255);
    EXPECT_EQ(reused, tasks[5]);
    EXPECT_EQ(kernel.memory.u32(reused + game::game_task::userArea), 0u);  // cleared
    EXPECT_EQ(list().front(), reused);                                     // 255 goes first
    EXPECT_EQ(kernel.memory.u8(reused + id), 9);
    EXPECT_EQ(kernel.memory.u8(reused + priority), 255);
}

// The counter advances once per pass, even with no tasks in the list, and wraps at 4096: 4094,
// 4095, 0, 1.
TEST_F(GameTasks, TheFrameCounterKeepsTwelveBits) {
    kernel.memory.set_u16(game::gameFrameCounter, 4094);
    pass();
    EXPECT_EQ(kernel.memory.s16(game::gameFrameCounter), 4095);
    pass();
    EXPECT_EQ(kernel.memory.s16(game::gameFrameCounter), 0);
    pass();
    EXPECT_EQ(kernel.memory.s16(game::gameFrameCounter), 1);
}

// The order inside the callback matters. Releasing first puts A's record on top of the free stack,
// so the creation right after it gets that same record, and the list changes from A, B to B, new
// task. The walk reads the next link only after the callbacks, from a record that is now last.
TEST_F(GameTasks, ACallbackThatReleasesItsTaskAndCreatesOneMakesTheWalkSkipTheTaskAfterIt) {
    const uint32_t fresh = callback(3);
    const uint32_t a = game::createGameTask(rdram(), 1,
                                            callback(1,
                                                     [&](uint8_t* r) {
                                                         game::removeGameTask(r, 1);
                                                         game::createGameTask(r, 3, fresh, 10);
                                                     }),
                                            100);
    kernel.memory.set_u32(game::gameTaskSlot(a, 1), callback(11));
    kernel.memory.set_u32(game::gameTaskSlot(a, 2), callback(12));
    game::createGameTask(rdram(), 2, callback(2), 50);
    pass();
    // The new task took A's record (cleared: its slots 1 and 2 are gone) and
    // stands after B now; the walk went on from there, so B did not run.
    EXPECT_EQ(ScriptedGame::marks(), (std::vector<uint64_t>{1}));
    EXPECT_EQ(list().back(), a);
    EXPECT_EQ(kernel.memory.u8(a + id), 3);
    ScriptedGame::clear_marks();
    // This pass starts from the head again, so B runs, followed by the new task, which has become
    // active.
    pass();
    EXPECT_EQ(ScriptedGame::marks(), (std::vector<uint64_t>{2, 3}));
}

// The reverse order of the test above. A's record is still in use when the new task is created, so
// that task gets another one. A is then released but not reused, and its link still leads the walk
// to B. The new task is starting and waits, which leaves 1 and 2.
TEST_F(GameTasks, ACallbackThatCreatesFirstAndReleasesAfterKeepsTheWalkOnItsSuccessor) {
    const uint32_t fresh = callback(3);
    game::createGameTask(rdram(), 1,
                         callback(1,
                                  [&](uint8_t* r) {
                                      game::createGameTask(r, 3, fresh, 10);
                                      game::removeGameTask(r, 1);
                                  }),
                         100);
    game::createGameTask(rdram(), 2, callback(2), 50);
    pass();
    EXPECT_EQ(ScriptedGame::marks(), (std::vector<uint64_t>{1, 2}));
}

TEST_F(GameTasks, ADamagedListNeitherHangsThePassNorWritesOutsideThePool) {
    const uint32_t a = game::createGameTask(rdram(), 1, callback(1), 100);
    const uint32_t b = game::createGameTask(rdram(), 2, callback(2), 50);
    // b's next points back at a: a cycle, as a corrupt savestate could hold.
    kernel.memory.set_u32(b + game::game_task::next, a);
    pass();
    // An upper bound and not an exact list: what counts is that the pass stops by itself, however
    // often it went round the cycle.
    EXPECT_LE(ScriptedGame::marks().size(), 64u);
    // No task has id 9, so these searches cannot stop at a match and must end on their own in the
    // cycle.
    game::suspendGameTask(rdram(), 9);
    game::releaseGameTaskById(rdram(), 9);
    // Priority 1 is below both others, so the search for the insertion point finds no earlier
    // place and has to end by itself as well.
    EXPECT_NE(game::createGameTask(rdram(), 5, 0x80001000, 1), 0u);
    // A link that names no record ends the list there.
    kernel.memory.set_u32(a + game::game_task::next, 0x80300000);
    EXPECT_EQ(list(), (std::vector<uint32_t>{a}));
    // A free-stack entry that is no record is not handed out.
    game::initGameTaskScheduler(rdram());
    // Right after initialisation this first word of the stack is the entry the next creation
    // takes.
    kernel.memory.set_u32(game::gameTaskFreeStack, 0x80300000);
    EXPECT_EQ(game::createGameTask(rdram(), 1, 0x80001000, 1), 0u);
}

// Calls creation by function id with its arguments in guest registers, as opposed to the direct
// calls above: id in a0, callback in a1, priority in a2. It does not use the fixture, so it sets
// up its own harness and scheduler.
TEST(GameTasksThroughTheRuntime, TheRegisteredCreateReturnsTheRecordInV0) {
    KernelHarness kernel;
    game::initGameTaskScheduler(kernel.rdram());
    continuation::Execution execution;
    execution.context.r[guest::a0] = 4;
    // Guest registers are 64 bits wide and hold 32-bit values sign-extended, so this address is
    // stored as 0xFFFFFFFF80001230. The result is cut back to its low 32 bits for the same reason.
    execution.context.r[guest::a1] = guest::sign_extend32(0x80001230);
    execution.context.r[guest::a2] = 0xC8;
    execution.context.r[guest::sp] = guest::sign_extend32(0x80300000u);
    continuation::run_execution(kernel.rdram(), execution, game::fn::createGameTask);
    // The first creation after initialisation gets record 0.
    EXPECT_EQ(guest::low32(execution.context.r[guest::v0]), game::gameTaskRecord(0));
    EXPECT_EQ(kernel.memory.u8(game::gameTaskRecord(0) + priority), 0xC8);
}

}  // namespace
}  // namespace phc::test
