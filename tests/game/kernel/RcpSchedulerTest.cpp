// The RCP and video scheduler's two threads on the runtime over the scripted
// OS: audio and graphics tasks sharing the RSP, retrace notices to the
// clients, and the framebuffer swap no earlier than a task's display retrace.

#include <gtest/gtest.h>

#include <algorithm>

#include "game/frame/GameFunctionIds.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RcpScheduler.h"
#include "tests/game/kernel/KernelHarness.h"

namespace phc::test {
namespace {

namespace sr = game::scheduler_record;

constexpr uint32_t kClient = 0x80301000;
constexpr uint32_t kClientQueue = 0x80301010;
constexpr uint32_t kDoneQueue = 0x80301100;
constexpr uint32_t kAudioTask = 0x80302000;
constexpr uint32_t kGraphicsTask = 0x80302100;
constexpr uint32_t kFramebuffer = 0x803B4000;
constexpr uint32_t kRetraceWord = game::scheduler + sr::retraceMessageType;
constexpr uint32_t kPreNmiWord = game::scheduler + sr::preNmiMessageType;

class RcpScheduler : public ::testing::Test {
protected:
    RcpScheduler() {
        kernel.os.auto_complete_tasks = false;
        kernel.memory.set_u16(game::schedulerRetraceCount, 100);
        kernel.call(game::fn::initScheduler, {game::scheduler, 2, 1});
        kernel.os.run_until_idle();
        kernel.os.create_queue(kClientQueue, kClientQueue + 0x18, 8);
        kernel.os.create_queue(kDoneQueue, kDoneQueue + 0x18, 8);
        kernel.call(game::fn::addSchedulerClient, {game::scheduler, kClient, kClientQueue});
        make_task(kAudioTask, 2, 0, 0, 0, 0xA0D10);
        make_task(kGraphicsTask, 1, 0x40, kFramebuffer, 103, 0x6F0);
    }

    void make_task(uint32_t task, uint32_t type, uint32_t flags, uint32_t framebuffer, int16_t earliest,
                   uint32_t done_message) {
        kernel.memory.set_u32(task + 0x08, flags);
        kernel.memory.set_u32(task + 0x0C, framebuffer);
        kernel.memory.set_u32(task + 0x10, type);
        kernel.memory.set_u32(task + 0x50, kDoneQueue);
        kernel.memory.set_u32(task + 0x54, done_message);
        kernel.memory.set_u16(task + 0x58, static_cast<uint16_t>(earliest));
    }

    void post(uint32_t queue_offset, uint32_t task) {
        kernel.os.post(game::scheduler + queue_offset, task);
        kernel.os.run_until_idle();
    }
    void retrace() { kernel.retrace(); }
    // A retrace notice the VI sent before it last showed a new framebuffer,
    // reaching the scheduler late (as on a starved host): the video interface
    // shows what it showed.
    void late_retrace() { post(sr::eventQueue, game::kRetraceEvent); }
    void complete() {
        kernel.os.complete_rsp_task();
        kernel.os.run_until_idle();
    }

    std::vector<uint32_t> started() const {
        std::vector<uint32_t> tasks;
        for (const auto& task : kernel.os.rsp_tasks())
            tasks.push_back(task.os_task - 0x10);
        return tasks;
    }
    size_t notices() const {
        const auto queued = kernel.os.queued(kClientQueue);
        return static_cast<size_t>(std::count(queued.begin(), queued.end(), kRetraceWord));
    }
    uint32_t busy() const { return kernel.memory.u32(game::rspBusyFlags); }

    KernelHarness kernel;
};

TEST_F(RcpScheduler, InitialisationSetsUpTheRecordAndBindsTheEvents) {
    EXPECT_EQ(kernel.memory.u16(kRetraceWord), 1);
    EXPECT_EQ(kernel.memory.u16(kPreNmiWord), 3);
    EXPECT_EQ(kernel.memory.u32(game::scheduler + sr::screenBlanked), 1u);
    EXPECT_TRUE(kernel.os.screen_black());
    const auto vi = kernel.os.calls_of("osViSetEvent");
    ASSERT_EQ(vi.size(), 1u);
    EXPECT_EQ(vi[0].args, (std::vector<uint32_t>{game::scheduler + sr::eventQueue, 666, 1}));
    std::vector<std::vector<uint32_t>> events;
    for (const auto& call : kernel.os.calls_of("osSetEventMesg"))
        events.push_back(call.args);
    EXPECT_EQ(events, (std::vector<std::vector<uint32_t>>{{4, game::scheduler + sr::eventQueue, 667},
                                                          {14, game::scheduler + sr::eventQueue, 669},
                                                          {9, game::scheduler + sr::rdpDoneQueue, 668}}));
    std::vector<uint32_t> capacities;
    for (const auto& call : kernel.os.calls_of("osCreateMesgQueue"))
        capacities.push_back(call.args[0] - game::scheduler);
    EXPECT_EQ(capacities, (std::vector<uint32_t>{sr::eventQueue, sr::rdpDoneQueue, sr::graphicsTaskQueue,
                                                 sr::audioTaskQueue, sr::retraceWaitQueue, sr::graphicsDoneQueue}));
    // Every retrace counts (12 bits) and notifies the client.
    retrace();
    retrace();
    EXPECT_EQ(kernel.memory.u16(game::schedulerRetraceCount), 102);
    EXPECT_EQ(notices(), 2u);
}

TEST_F(RcpScheduler, AnAudioTaskPostedWhileIdleStartsAtTheNextRetrace) {
    post(sr::audioTaskQueue, kAudioTask);
    EXPECT_TRUE(started().empty());
    retrace();
    EXPECT_EQ(started(), (std::vector<uint32_t>{kAudioTask}));
    EXPECT_EQ(busy(), game::kRspAudio);
    EXPECT_EQ(kernel.memory.u8(game::audioTaskActive), 1);
    // The notice of that retrace waits for the audio task.
    EXPECT_EQ(notices(), 0u);
    complete();
    EXPECT_EQ(kernel.os.queued(kDoneQueue), (std::vector<uint32_t>{0xA0D10}));
    EXPECT_EQ(kernel.memory.u8(game::audioTaskActive), 0);
    EXPECT_EQ(busy(), 0u);
    EXPECT_EQ(notices(), 1u);
}

TEST_F(RcpScheduler, TwoRetracesDuringOneAudioTaskGiveOneDeferredNotice) {
    post(sr::audioTaskQueue, kAudioTask);
    retrace();
    retrace();
    retrace();
    EXPECT_EQ(notices(), 0u);
    EXPECT_EQ(kernel.memory.u16(game::schedulerRetraceCount), 103);
    complete();
    EXPECT_EQ(notices(), 1u);
    retrace();
    EXPECT_EQ(notices(), 2u);
}

TEST_F(RcpScheduler, AGraphicsTaskMadeReadyDuringAnAudioTaskStartsAtItsEnd) {
    post(sr::audioTaskQueue, kAudioTask);
    retrace();
    post(sr::graphicsTaskQueue, kGraphicsTask);
    EXPECT_EQ(started(), (std::vector<uint32_t>{kAudioTask}));
    complete();
    EXPECT_EQ(started(), (std::vector<uint32_t>{kAudioTask, kGraphicsTask}));
    EXPECT_EQ(busy(), game::kRspGraphics);
    // The graphics task ends: its done message goes out, the swap waits.
    complete();
    EXPECT_EQ(busy(), 0u);
    EXPECT_EQ(kernel.os.queued(kDoneQueue), (std::vector<uint32_t>{0xA0D10, 0x6F0}));
}

TEST_F(RcpScheduler, AnAudioTaskMakesARunningGraphicsTaskYieldAndStartsAtItsRspDone) {
    for (uint32_t yielded : {0u, 1u}) {
        SCOPED_TRACE(yielded);
        kernel.os.yielded_result = yielded;
        kernel.os.clear_log();
        post(sr::graphicsTaskQueue, kGraphicsTask);
        ASSERT_EQ(started(), (std::vector<uint32_t>{kGraphicsTask}));
        post(sr::audioTaskQueue, kAudioTask);
        retrace();
        EXPECT_EQ(kernel.os.calls_of("osSpTaskYield").size(), 1u);
        EXPECT_EQ(kernel.memory.u32(game::graphicsYieldRequested), 1u);
        EXPECT_EQ(started().size(), 1u);
        complete();  // the graphics task stops
        EXPECT_EQ(started(), (std::vector<uint32_t>{kGraphicsTask, kAudioTask}));
        EXPECT_EQ(kernel.memory.u32(game::graphicsYieldResult), yielded == 1 ? 1u : 2u);
        EXPECT_EQ(busy(), game::kRspGraphics | game::kRspAudio);
        complete();  // the audio task ends
        if (yielded == 1) {
            // The yielded task goes on where it stopped and ends later.
            EXPECT_EQ(started(), (std::vector<uint32_t>{kGraphicsTask, kAudioTask, kGraphicsTask}));
            EXPECT_EQ(busy(), game::kRspGraphics);
            complete();
        } else {
            EXPECT_EQ(started().size(), 2u);
        }
        EXPECT_EQ(busy(), 0u);
        // The graphics task's done message went out after its RDP done.
        const auto done = kernel.os.queued(kDoneQueue);
        EXPECT_NE(std::find(done.begin(), done.end(), 0x6F0u), done.end());
        kernel.os.create_queue(kDoneQueue, kDoneQueue + 0x18, 8);
        kernel.retraces(4);  // lets the swap of this task happen
        ASSERT_EQ(kernel.os.calls_of("osViSwapBuffer").size(), 1u);
        kernel.os.set_framebuffers(0, 0);
    }
}

TEST_F(RcpScheduler, TheSwapWaitsForTheEarliestDisplayRetraceInTwelveBits) {
    struct Case {
        uint16_t count;
        int16_t earliest;
        int retraces_to_swap;
    };
    for (const Case& c : {Case{10, 12, 2}, Case{4095, 2, 3}, Case{10, 10, 0}, Case{10, 5, 0}}) {
        SCOPED_TRACE(c.count);
        kernel.os.clear_log();
        kernel.os.auto_complete_tasks = true;
        kernel.memory.set_u16(game::schedulerRetraceCount, c.count);
        kernel.memory.set_u16(kGraphicsTask + 0x58, static_cast<uint16_t>(c.earliest));
        post(sr::graphicsTaskQueue, kGraphicsTask);
        int waited = 0;
        while (kernel.os.calls_of("osViSwapBuffer").empty() && waited < 10) {
            retrace();
            ++waited;
        }
        EXPECT_EQ(waited, c.retraces_to_swap);
        ASSERT_EQ(kernel.os.calls_of("osViSwapBuffer").size(), 1u);
        EXPECT_EQ(kernel.os.calls_of("osViSwapBuffer")[0].args[0], kFramebuffer);
        kernel.os.set_framebuffers(0, 0);
    }
}

TEST_F(RcpScheduler, OnlyTheFirstSwapEndsTheBlanking) {
    kernel.os.auto_complete_tasks = true;
    kernel.memory.set_u16(kGraphicsTask + 0x58, 100);
    post(sr::graphicsTaskQueue, kGraphicsTask);
    EXPECT_FALSE(kernel.os.screen_black());
    EXPECT_EQ(kernel.memory.u32(game::scheduler + sr::screenBlanked), 0u);
    kernel.os.clear_log();
    kernel.os.set_framebuffers(0, 0);
    post(sr::graphicsTaskQueue, kGraphicsTask);
    EXPECT_EQ(kernel.os.calls_of("osViSwapBuffer").size(), 1u);
    EXPECT_TRUE(kernel.os.calls_of("osViBlack").empty());
}

TEST_F(RcpScheduler, ATaskWaitsRetraceByRetraceWhileItsFramebufferIsShownOrNext) {
    constexpr uint32_t kOther = 0x8038E800;
    kernel.os.auto_complete_tasks = true;
    kernel.memory.set_u16(kGraphicsTask + 0x58, 100);  // no wait for the display retrace
    // Ours shown with another one next, and another shown with ours next.
    for (const auto& [current, next] : {std::pair{kFramebuffer, kOther}, std::pair{kOther, kFramebuffer}}) {
        SCOPED_TRACE(current == kFramebuffer ? "shown" : "next");
        kernel.os.clear_log();
        kernel.os.set_framebuffers(current, next);
        post(sr::graphicsTaskQueue, kGraphicsTask);
        EXPECT_TRUE(started().empty());
        late_retrace();
        late_retrace();
        EXPECT_TRUE(started().empty());
        kernel.os.set_framebuffers(kFramebuffer, kOther);
        retrace();  // another framebuffer took its place
        EXPECT_EQ(kernel.os.current_framebuffer(), kOther);
        EXPECT_EQ(started(), (std::vector<uint32_t>{kGraphicsTask}));
        // The temporary client went again after each wait.
        EXPECT_EQ(kernel.memory.u32(game::scheduler + sr::clientListHead), kClient);
    }
}

// The stall of a starved machine: the swap thread swapped twice within one
// retrace and waits with the next clear task for its framebuffer to leave the
// screen; retrace notices the VI sent before it showed the last swap reach the
// game late, and the game, running frames on them, rebuilds the clear record
// for a later frame, whose framebuffer is the one the swap thread swapped to
// last. Once the VI shows that one it is both shown and next until the swap
// thread swaps again, which it cannot while it waits: the task goes on.
TEST_F(RcpScheduler, AClearTaskRebuiltForTheFramebufferItsThreadSwappedToLastStillStarts) {
    constexpr uint32_t kClearTask = 0x80302200;
    constexpr uint32_t kShown = 0x8038E800;
    kernel.os.auto_complete_tasks = true;
    make_task(kClearTask, 1, 0, kShown, 0, 0);
    kernel.os.set_framebuffers(kShown, kFramebuffer);  // the swap to kFramebuffer is not shown yet
    post(sr::graphicsTaskQueue, kClearTask);
    late_retrace();
    ASSERT_TRUE(started().empty());                          // held in its wait for kShown to leave the screen
    kernel.memory.set_u32(kClearTask + 0x0C, kFramebuffer);  // the game rebuilds the record
    late_retrace();
    for (int retraces = 0; retraces < 8 && started().empty(); ++retraces) {
        retrace();
    }
    EXPECT_EQ(kernel.os.current_framebuffer(), kFramebuffer);
    EXPECT_EQ(kernel.os.next_framebuffer(), kFramebuffer);
    EXPECT_EQ(started(), (std::vector<uint32_t>{kClearTask}));
    EXPECT_TRUE(kernel.os.calls_of("osViSwapBuffer").empty());
    EXPECT_EQ(kernel.memory.u32(game::scheduler + sr::clientListHead), kClient);
}

TEST_F(RcpScheduler, ATaskWithoutTheSwapFlagGetsNeitherDoneMessageNorSwap) {
    kernel.os.auto_complete_tasks = true;
    kernel.memory.set_u32(kGraphicsTask + 0x08, 0);
    post(sr::graphicsTaskQueue, kGraphicsTask);
    EXPECT_EQ(started(), (std::vector<uint32_t>{kGraphicsTask}));
    EXPECT_TRUE(kernel.os.queued(kDoneQueue).empty());
    EXPECT_TRUE(kernel.os.calls_of("osViSwapBuffer").empty());
    // The swap thread is ready for the next task at once.
    kernel.os.clear_log();
    post(sr::graphicsTaskQueue, kGraphicsTask);
    EXPECT_EQ(started().size(), 1u);
}

TEST_F(RcpScheduler, ClientsAreNotifiedNewestFirstAndAFullQueueLosesTheNotice) {
    constexpr uint32_t kSecond = 0x80301200;
    constexpr uint32_t kSecondQueue = 0x80301210;
    kernel.os.create_queue(kSecondQueue, kSecondQueue + 0x18, 1);
    kernel.call(game::fn::addSchedulerClient, {game::scheduler, kSecond, kSecondQueue});
    EXPECT_EQ(kernel.memory.u32(game::scheduler + sr::clientListHead), kSecond);
    EXPECT_EQ(kernel.memory.u32(kSecond), kClient);
    kernel.os.clear_log();
    retrace();
    retrace();
    std::vector<uint32_t> order;
    for (const auto& m : kernel.os.sent()) {
        if (m.message == kRetraceWord)
            order.push_back(m.queue);
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{kSecondQueue, kClientQueue, kClientQueue}));
    EXPECT_EQ(notices(), 2u);

    // Removing a client that is not linked changes nothing; removing one does.
    const auto before = kernel.memory.bytes(game::scheduler + sr::clientListHead, 4);
    kernel.call(game::fn::removeSchedulerClient, {game::scheduler, 0x80301300});
    EXPECT_EQ(kernel.memory.bytes(game::scheduler + sr::clientListHead, 4), before);
    kernel.call(game::fn::removeSchedulerClient, {game::scheduler, kClient});
    EXPECT_EQ(kernel.memory.u32(kSecond), 0u);
    kernel.call(game::fn::removeSchedulerClient, {game::scheduler, kSecond});
    EXPECT_EQ(kernel.memory.u32(game::scheduler + sr::clientListHead), 0u);
    // The mask is set and restored around each change.
    EXPECT_EQ(kernel.os.calls_of("osSetIntMask").size(), 6u);
}

TEST_F(RcpScheduler, AfterThePreNmiEventTwentyTwoRetracesAreHandledThenOnlyBlanking) {
    kernel.os.fire_event(14);
    kernel.os.run_until_idle();
    EXPECT_EQ(kernel.os.queued(kClientQueue), (std::vector<uint32_t>{kPreNmiWord}));
    kernel.os.create_queue(kClientQueue, kClientQueue + 0x18, 64);
    kernel.os.clear_log();
    for (int i = 0; i < 22; ++i)
        retrace();
    EXPECT_EQ(notices(), 22u);
    EXPECT_EQ(kernel.memory.u32(game::preNmiRetraceCount), 22u);
    EXPECT_TRUE(kernel.os.calls_of("osViBlack").empty());
    // From the 23rd on: the screen is kept black, no notice, no audio task.
    post(sr::audioTaskQueue, kAudioTask);
    for (int i = 0; i < 5; ++i)
        retrace();
    EXPECT_EQ(notices(), 22u);
    EXPECT_EQ(kernel.os.calls_of("osViBlack").size(), 5u);
    EXPECT_TRUE(started().empty());
    EXPECT_EQ(kernel.memory.u16(game::schedulerRetraceCount), 100 + 27);
}

TEST_F(RcpScheduler, OtherEventValuesAreIgnored) {
    const auto before = kernel.memory.bytes(game::scheduler, sr::size);
    kernel.os.post(game::scheduler + sr::eventQueue, 668);
    kernel.os.post(game::scheduler + sr::eventQueue, 12345);
    kernel.os.post(game::scheduler + sr::eventQueue, 667);  // RSP done with nothing on it
    kernel.os.run_until_idle();
    EXPECT_TRUE(kernel.os.queued(game::scheduler + sr::eventQueue).empty());
    EXPECT_TRUE(kernel.os.queued(game::scheduler + sr::graphicsDoneQueue).empty());
    EXPECT_EQ(busy(), 0u);
    // Only the received event words in the threads' stacks differ; the record's
    // fields and queues are as they were.
    EXPECT_EQ(kernel.memory.bytes(game::scheduler + sr::clientListHead, 16),
              std::vector<uint8_t>(before.end() - 16, before.end()));
}

}  // namespace
}  // namespace phc::test
