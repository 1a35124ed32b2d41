// Guest threads on real host threads: priority hand-over, the SDK thread calls
// and the thread bodies, with exactly one guest thread running at a time.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <string>
#include <vector>

#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/threads/Threads.h"
#include "execution/continuation/Continuation.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/GuestThreads.h"

namespace {

using namespace corevisor;
using phc::test::GuestRdram;
using phc::test::GuestThreads;
using Events = std::vector<uint64_t>;
namespace guest = phc::guest;

// Guest thread bodies record numbers, and the order of these numbers shows when the scheduler
// switched. The bodies share queues, output words and captured locals without locks, because one
// guest thread runs at a time. Tests create the threads first, start them, wait for the expected
// number of events and then compare. TearDown stops what is left, including parked threads, and
// then requires an empty running queue.
constexpr uint32_t kQueueA = 0x80020000u;
constexpr uint32_t kQueueB = 0x80020040u;
constexpr uint32_t kPark = 0x80020080u;  // a queue nobody sends to
constexpr uint32_t kOut = 0x80020400u;

// Gives each test its own guest memory with three empty queues. threads_ is built from ram_ and
// must stay declared after it.
class Scheduler : public ::testing::Test {
protected:
    void SetUp() override {
        savestate::set_running_queue_head(0);
        uint8_t* rdram = ram_.rdram();
        osCreateMesgQueue(rdram, kQueueA, 0x80021000u, 4);
        osCreateMesgQueue(rdram, kQueueB, 0x80021100u, 4);
        osCreateMesgQueue(rdram, kPark, 0x80021200u, 1);
    }
    void TearDown() override {
        EXPECT_TRUE(threads_.stop());
        // Checked before the reset below, which would hide a thread left linked in the running
        // queue.
        EXPECT_TRUE(thread_queue_empty(ram_.rdram(), kRunningQueue));
        savestate::set_running_queue_head(0);
    }

    // Blocks the calling guest thread for good (until it is destroyed).
    static void park(uint8_t* rdram) { osRecvMesg(rdram, kPark, 0, 1); }

    // The running queue as priorities, head first.
    std::vector<int32_t> running_priorities() {
        std::vector<int32_t> out;
        // The thread that is running is not in this list. The trailing 0 that tests expect belongs
        // to a thread they did not create themselves.
        for (uint32_t t = thread_queue_peek(ram_.rdram(), kRunningQueue); t != 0; t = thread_next(ram_.rdram(), t)) {
            out.push_back(thread_priority(ram_.rdram(), t));
        }
        return out;
    }

    GuestRdram ram_;
    GuestThreads threads_{ram_.rdram()};
};

// Each side blocks until the other has answered, so the turns alternate whichever thread starts: i
// goes out on kQueueB and i + 1000 comes back on kQueueA, for example 7 and then 1007.
TEST_F(Scheduler, BlockingMessagesHandTheCpuBackAndForth) {
    constexpr uint32_t kRounds = 50;
    const uint32_t ping = threads_.create(1, 10, [&](uint8_t* rdram) {
        for (uint32_t i = 0; i < kRounds; ++i) {
            osSendMesg(rdram, kQueueB, i, 1);
            osRecvMesg(rdram, kQueueA, kOut, 1);
            threads_.record(guest::load_u32(rdram, kOut));
        }
    });
    const uint32_t pong = threads_.create(2, 10, [&](uint8_t* rdram) {
        for (uint32_t i = 0; i < kRounds; ++i) {
            // Uses the word after kOut, so that it does not overwrite the reply that ping reads
            // from kOut.
            osRecvMesg(rdram, kQueueB, kOut + 4, 1);
            osSendMesg(rdram, kQueueA, guest::load_u32(rdram, kOut + 4) + 1000, 1);
        }
    });
    threads_.run({ping, pong});
    ASSERT_TRUE(threads_.wait_for_events(kRounds));
    const Events events = threads_.events();
    for (uint32_t i = 0; i < kRounds; ++i) {
        EXPECT_EQ(events[i], i + 1000);
    }
}

TEST_F(Scheduler, StartingAHigherThreadSwitchesAtOnceAndAnEqualOneWaits) {
    uint32_t high = 0, equal = 0;
    high = threads_.create(2, 10, [&](uint8_t*) { threads_.record(2); });
    equal = threads_.create(3, 5, [&](uint8_t*) { threads_.record(5); });
    const uint32_t low = threads_.create(1, 5, [&](uint8_t* rdram) {
        threads_.record(1);
        // Priority 10 beats 5, so 2 is recorded before this call returns.
        osStartThread(rdram, high);
        threads_.record(3);
        // Equal priority does not preempt: 4 is recorded first, and the equal thread gets its turn
        // when this one parks.
        osStartThread(rdram, equal);
        threads_.record(4);
        park(rdram);
    });
    threads_.run({low});
    ASSERT_TRUE(threads_.wait_for_events(5));
    EXPECT_EQ(threads_.events(), (Events{1, 2, 3, 4, 5}));
}

TEST_F(Scheduler, SettingThePriorityReschedulesOnlyWhenItChanges) {
    const uint32_t b = threads_.create(2, 8, [&](uint8_t*) { threads_.record(3); });
    const uint32_t a = threads_.create(1, 10, [&](uint8_t* rdram) {
        threads_.record(1);
        // A thread argument of 0 means the caller. The priority is already 10, so this must not
        // cause a switch.
        osSetThreadPri(rdram, 0, 10);
        threads_.record(2);
        osSetThreadPri(rdram, 0, 5);  // below b: b runs now
        threads_.record(4);
        EXPECT_EQ(osGetThreadPri(rdram, 0), 5);
        EXPECT_EQ(osGetThreadId(rdram, 0), 1);
    });
    threads_.run({a, b});
    ASSERT_TRUE(threads_.wait_for_events(4));
    EXPECT_EQ(threads_.events(), (Events{1, 2, 3, 4}));
}

TEST_F(Scheduler, RaisingAQueuedThreadReordersTheRunningQueue) {
    uint32_t first = 0, second = 0;
    first = threads_.create(2, 4, [&](uint8_t*) { threads_.record(20); });
    second = threads_.create(3, 3, [&](uint8_t*) { threads_.record(30); });
    const uint32_t boss = threads_.create(1, 10, [&](uint8_t* rdram) {
        EXPECT_EQ(running_priorities(), (std::vector<int32_t>{4, 3, 0}));
        // Raising second from 3 to 6 moves it ahead of first, at 4, but leaves it below the boss
        // at 10. The list changes at once, yet the switch waits until the boss parks, which gives
        // 1, 30, 20.
        osSetThreadPri(rdram, second, 6);
        EXPECT_EQ(running_priorities(), (std::vector<int32_t>{6, 4, 0}));
        threads_.record(1);
        park(rdram);
    });
    threads_.run({boss, first, second});
    ASSERT_TRUE(threads_.wait_for_events(3));
    EXPECT_EQ(threads_.events(), (Events{1, 30, 20}));
}

TEST_F(Scheduler, AThreadThatStopsItselfSleepsUntilStartedAgain) {
    uint32_t stopper = 0;
    stopper = threads_.create(1, 10, [&](uint8_t* rdram) {
        threads_.record(1);
        // The caller sleeps inside this call. When starter starts it again, execution goes on from
        // here, so 3 is recorded before 4.
        osStopThread(rdram, 0);
        threads_.record(3);
    });
    const uint32_t starter = threads_.create(2, 5, [&](uint8_t* rdram) {
        // A stopped thread has state 0 and belongs to no queue, so it takes a new start to run it
        // again.
        EXPECT_EQ(thread_state(rdram, stopper), 0);
        EXPECT_EQ(thread_queue_of(rdram, stopper), 0u);
        threads_.record(2);
        osStartThread(rdram, stopper);
        threads_.record(4);
    });
    threads_.run({stopper, starter});
    ASSERT_TRUE(threads_.wait_for_events(4));
    EXPECT_EQ(threads_.events(), (Events{1, 2, 3, 4}));
}

TEST_F(Scheduler, StoppingAnotherThreadTakesItOutOfItsQueue) {
    uint32_t waiter = 0;
    waiter = threads_.create(2, 10, [&](uint8_t* rdram) {
        osRecvMesg(rdram, kQueueA, kOut, 1);
        threads_.record(99);  // never: it is stopped and destroyed while waiting
    });
    const uint32_t stopper = threads_.create(1, 5, [&](uint8_t* rdram) {
        // The waiter has the higher priority and ran first, so it is already blocked in kQueueA's
        // wait list here.
        EXPECT_EQ(thread_queue_peek(rdram, kQueueA), waiter);
        osStopThread(rdram, waiter);
        EXPECT_EQ(thread_state(rdram, waiter), 0);
        EXPECT_TRUE(thread_queue_empty(rdram, kQueueA));
        osSendMesg(rdram, kQueueA, 1, 0);  // wakes nobody
        // At priority 10 the waiter would stand at the head if the send had queued it, so looking
        // at the head is enough.
        EXPECT_TRUE(thread_queue_empty(rdram, kRunningQueue) || thread_queue_peek(rdram, kRunningQueue) != waiter);
        threads_.record(1);
    });
    threads_.run({waiter, stopper});
    ASSERT_TRUE(threads_.wait_for_events(1));
    EXPECT_EQ(threads_.events(), (Events{1}));
}

TEST_F(Scheduler, StartingARunnableOrWaitingThreadDoesNotQueueItTwice) {
    uint32_t waiter = 0, runnable = 0;
    waiter = threads_.create(2, 8, [&](uint8_t* rdram) {
        osRecvMesg(rdram, kQueueA, kOut, 1);
        threads_.record(2);
    });
    runnable = threads_.create(3, 3, [&](uint8_t*) { threads_.record(3); });
    const uint32_t starter = threads_.create(1, 5, [&](uint8_t* rdram) {
        // None of these three starts may change a link: each thread has one next field, and
        // inserting it a second time would break the list it is in.
        osStartThread(rdram, waiter);             // waiting in kQueueA's list
        osStartThread(rdram, runnable);           // already in the running queue
        osStartThread(rdram, 0 + this_thread());  // running
        EXPECT_EQ(thread_queue_peek(rdram, kQueueA), waiter);
        EXPECT_EQ(thread_next(rdram, waiter), 0u);
        EXPECT_EQ(running_priorities(), (std::vector<int32_t>{3, 0}));
        threads_.record(1);
        // Priority 8 beats 5, so 2 is recorded before this send returns, then 4, and the runnable
        // thread at 3 comes last.
        osSendMesg(rdram, kQueueA, 7, 0);  // the waiter preempts
        threads_.record(4);
    });
    threads_.run({waiter, runnable, starter});
    ASSERT_TRUE(threads_.wait_for_events(4));
    EXPECT_EQ(threads_.events(), (Events{1, 2, 4, 3}));
}

TEST_F(Scheduler, DestroyingItselfUnwindsAndTheNextThreadRuns) {
    const uint32_t doomed = threads_.create(1, 10, [&](uint8_t* rdram) {
        threads_.record(1);
        // Does not return when the target is the caller, so 99 must not appear. The next thread
        // gets the CPU without any further call from this body.
        osDestroyThread(rdram, 0);
        threads_.record(99);
    });
    const uint32_t next = threads_.create(2, 5, [&](uint8_t*) { threads_.record(2); });
    threads_.run({doomed, next});
    ASSERT_TRUE(threads_.wait_for_events(2));
    EXPECT_EQ(threads_.events(), (Events{1, 2}));
}

TEST_F(Scheduler, DestroyingASleepingThreadEndsItsHostThread) {
    const uint32_t sleeper = threads_.create(2, 10, [&](uint8_t* rdram) {
        threads_.record(1);
        park(rdram);
        threads_.record(99);
    });
    const uint32_t killer = threads_.create(1, 5, [&](uint8_t* rdram) {
        // Compared as a difference, since the count also covers the killer itself. The sleeper's
        // owner must be gone by the time the destroy call returns.
        const uint64_t live = phc::continuation::live_owner_count();
        osDestroyThread(rdram, sleeper);
        EXPECT_EQ(phc::continuation::live_owner_count(), live - 1);
        EXPECT_TRUE(thread_queue_empty(rdram, kPark));
        threads_.record(2);
    });
    threads_.run({sleeper, killer});
    ASSERT_TRUE(threads_.wait_for_events(2));
    EXPECT_EQ(threads_.events(), (Events{1, 2}));
}

TEST_F(Scheduler, StartFromAHostThreadWakesTheTargetOutsideTheRunningQueue) {
    const uint32_t booted = threads_.create(7, 3, [&](uint8_t* rdram) {
        // The started thread reports on itself: state 1, no head in the running queue, and a true
        // is_game_thread().
        threads_.record(thread_state(rdram, this_thread()));
        threads_.record(savestate::get_running_queue_head());
        threads_.record(is_game_thread());
        GuestThreads::leave_without_handover(rdram);
    });
    // No guest thread runs on this host thread, so there is no caller whose priority could be
    // weighed against the target's.
    EXPECT_EQ(this_thread(), 0u);
    osStartThread(ram_.rdram(), booted);
    ASSERT_TRUE(threads_.wait_for_events(3));
    EXPECT_EQ(threads_.events(), (Events{1, 0, 1}));
}

std::string shell_thread_name(const OSThread_t* thread) { return "N64-" + std::to_string(thread->id); }

TEST_F(Scheduler, HostThreadsAreNamedAfterTheGuestThread) {
    auto name_of_self = [] {
        // Room for 15 characters and the terminator, which is the Linux limit for thread names;
        // "Game Thread 7" takes 13.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        return std::string(name);
    };
    // Sized in advance, so each body writes its own element and nothing is reallocated while they
    // run.
    std::vector<std::string> names(2);
    const uint32_t plain = threads_.create(7, 3, [&](uint8_t*) { names[0] = name_of_self(); });
    // Names are fixed when a thread is created: plain keeps the default, and named keeps the
    // callback's name although the callback is cleared before either body runs.
    threads::set_callbacks({shell_thread_name});
    const uint32_t named = threads_.create(-3, 2, [&](uint8_t*) {
        // The name is stored before the event is recorded. This thread has the lower priority, 2
        // against 3, so its one event means that both names are there.
        names[1] = name_of_self();
        threads_.record(1);
    });
    threads::set_callbacks({});
    threads_.run({plain, named});
    ASSERT_TRUE(threads_.wait_for_events(1));
    EXPECT_EQ(names[0], "Game Thread 7");
    EXPECT_EQ(names[1], "N64--3");

    OSThread_t record{};
    record.id = -3;
    EXPECT_EQ(threads::get_game_thread_name(&record), "Game Thread -3");
    threads::set_callbacks({shell_thread_name});
    record.id = 7;
    EXPECT_EQ(threads::get_game_thread_name(&record), "N64-7");
    // The callbacks are global and would rename the threads of later tests if left set.
    threads::set_callbacks({});
}

TEST_F(Scheduler, CreateWritesTheRecordAndLeavesTheThreadStopped) {
    // Old values at the start of the record show that create overwrites its fields instead of
    // relying on zeroed memory.
    ram_.set_words(0x80040000u, {0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC});
    GuestThreads own(ram_.rdram(), 0x80040000u);
    const uint32_t t = own.create(42, 6, [](uint8_t*) {});
    EXPECT_EQ(t, 0x80040000u);
    EXPECT_EQ(ram_.u32(t + thread_field::next), 0u);
    EXPECT_EQ(ram_.s32(t + thread_field::priority), 6);
    EXPECT_EQ(ram_.u32(t + thread_field::queue), 0u);
    EXPECT_EQ(ram_.u16(t + thread_field::state), 0);
    EXPECT_EQ(ram_.s32(t + thread_field::id), 42);
    // The initial stack pointer lies 16 bytes below the stack top, at 0x806FFFF0.
    EXPECT_EQ(ram_.u32(t + thread_field::initial_sp), 0x80700000u - 16);
    // The host context exists from creation, before any start, and must be detached again by the
    // destroy below.
    EXPECT_NE(phc::continuation::thread_host_context(thread_record(ram_.rdram(), t)), nullptr);
    osDestroyThread(ram_.rdram(), t);  // from a host thread: it ends without running
    EXPECT_EQ(phc::continuation::thread_host_context(thread_record(ram_.rdram(), t)), nullptr);
    EXPECT_TRUE(own.stop());
}

}  // namespace
