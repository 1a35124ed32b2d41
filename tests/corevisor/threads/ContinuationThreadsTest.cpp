// Guest threads that run real continuations: the runtime's blocking message
// routines, stopping oneself and the run-queue check after a native routine go
// through the OS layer's run queue and hand-over.
#include <gtest/gtest.h>

#include <vector>

#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/threads/Threads.h"
#include "execution/continuation/Continuation.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/GuestThreads.h"
#include "tests/fixtures/ScriptedGame.h"

namespace {

using namespace corevisor;
using phc::continuation::FunctionId;
using phc::test::GuestRdram;
using phc::test::GuestThreads;
using phc::test::ScriptedGame;
using Events = std::vector<uint64_t>;
namespace op = phc::test::op;
namespace guest = phc::guest;

// Guest addresses with the top bit set, which is why the scripts sign-extend them when they load
// them into 64-bit registers. The queue, the received word and the message buffer at 0x80021000
// are kept apart.
constexpr uint32_t kQueue = 0x80020000u;
constexpr uint32_t kOut = 0x80020400u;

// The body of a guest thread whose entry is a registered game function.
GuestThreads::Body continuation_body(FunctionId root) {
    // The root is captured by value because the body runs later, after this function has returned.
    // The current execution is looked up inside the body for the same reason: it belongs to the
    // guest thread that runs it.
    return [root](uint8_t* rdram) {
        phc::continuation::Execution* execution = phc::continuation::current_execution();
        guest::point_odd_floats(&execution->context);
        phc::continuation::run_execution(rdram, *execution, root);
    };
}

// osStartThread_relux as the libultra exports carry it: the thread in a0.
void start_thread_routine(uint8_t* rdram, relux_context* ctx) { osStartThread(rdram, guest::low32(ctx->r[guest::a0])); }

class ContinuationThreads : public ::testing::Test {
protected:
    // The run queue and the inbox of external messages outlive a test, so both are emptied before
    // the guest threads are made. The message queue has room for 2 messages.
    void SetUp() override {
        savestate::set_running_queue_head(0);
        savestate::import_external_inbox({});
        osCreateMesgQueue(ram_.rdram(), kQueue, 0x80021000u, 2);
    }
    void TearDown() override {
        // The guest threads are stopped before the run queue they use is cleared. An EXPECT lets
        // the clean-up go on even if stopping fails.
        EXPECT_TRUE(threads_.stop());
        savestate::set_running_queue_head(0);
        savestate::import_external_inbox({});
    }

    phc::test::Op record(uint64_t event) {
        return op::run([this, event](uint8_t*, relux_context*, phc::continuation::Frame&) { threads_.record(event); });
    }
    // Reads v0 when the step runs, so it must follow the native call directly, before another step
    // can change the register.
    phc::test::Op record_v0() {
        return op::run(
            [this](uint8_t*, relux_context* ctx, phc::continuation::Frame&) { threads_.record(ctx->r[guest::v0]); });
    }

    // Declared before threads_, which is built from its memory and, as the later member, is
    // destroyed first.
    GuestRdram ram_;
    GuestThreads threads_{ram_.rdram()};
};

TEST_F(ContinuationThreads, ABlockingReceiveWaitsInStateThreeUntilASendArrives) {
    // The send script captures this by reference. It is 0 while the scripts are defined and is
    // filled in before the threads run.
    uint32_t receiver = 0;
    const FunctionId receive =
        ScriptedGame::define("receiveOne", {op::set_reg(guest::a0, guest::sign_extend32(kQueue)),
                                            op::set_reg(guest::a1, guest::sign_extend32(kOut)),
                                            op::set_reg(guest::a2, 1), op::call_native("osRecvMesg_relux"), record_v0(),
                                            op::run([this](uint8_t* rdram, relux_context*, phc::continuation::Frame&) {
                                                threads_.record(guest::load_u32(rdram, kOut));
                                            })});
    const FunctionId send = ScriptedGame::define(
        "sendOne", {op::run([&](uint8_t* rdram, relux_context*, phc::continuation::Frame&) {
                        threads_.record(thread_state(rdram, receiver));
                        // Recorded as 1 when the blocked receiver is at the head of the queue's
                        // waiting list.
                        threads_.record(thread_queue_peek(rdram, kQueue) == receiver);
                    }),
                    op::set_reg(guest::a0, guest::sign_extend32(kQueue)), op::set_reg(guest::a1, 42),
                    op::set_reg(guest::a2, 0), op::call_native("osSendMesg_relux"), record(7)});
    receiver = threads_.create(1, 10, continuation_body(receive));
    const uint32_t sender = threads_.create(2, 5, continuation_body(send));
    // The receiver has priority 10 against 5, so it runs first and blocks on the empty queue. The
    // sender then records 3 and 1 and sends 42; the receiver wakes and records its result 0 and
    // the message 42 before the sender gets to 7.
    threads_.run({receiver, sender});
    ASSERT_TRUE(threads_.wait_for_events(5));
    // The receiver preempts the sender right after its send completed.
    EXPECT_EQ(threads_.events(), (Events{3, 1, 0, 42, 7}));
}

TEST_F(ContinuationThreads, StoppingItselfThroughTheRuntimeSleepsUntilStarted) {
    uint32_t stopper = 0;
    const FunctionId stop = ScriptedGame::define(
        "stopSelf", {record(1), op::set_reg(guest::a0, 0), op::call_native("osStopThread_relux"), record(3)});
    const FunctionId start =
        ScriptedGame::define("startOther", {op::run([&](uint8_t* rdram, relux_context*, phc::continuation::Frame&) {
                                                // Records 2 only if the stopped thread is in state
                                                // 0; any other state leaves a 99 that breaks the
                                                // expected list.
                                                threads_.record(thread_state(rdram, stopper) == 0 ? 2 : 99);
                                                // The started thread has the higher priority, so it
                                                // records 3 before this script reaches its 4.
                                                osStartThread(rdram, stopper);
                                            }),
                                            record(4)});
    stopper = threads_.create(1, 10, continuation_body(stop));
    const uint32_t starter = threads_.create(2, 5, continuation_body(start));
    threads_.run({stopper, starter});
    ASSERT_TRUE(threads_.wait_for_events(4));
    EXPECT_EQ(threads_.events(), (Events{1, 2, 3, 4}));
}

TEST_F(ContinuationThreads, TheSwitchAfterANativeRoutineWaitsUntilItHasReturned) {
    // Binds the wrapper under the export's name so that the script's native call reaches it; the
    // null binding at the end takes it away for later tests.
    ASSERT_TRUE(phc::continuation::bind_hle_routine("osStartThread_relux", start_thread_routine));
    uint32_t high = 0;
    const FunctionId urgent = ScriptedGame::define("urgent", {record(2)});
    const FunctionId starter_script = ScriptedGame::define(
        "startUrgent", {record(1), op::run([&](uint8_t*, relux_context* ctx, phc::continuation::Frame&) {
                            ctx->r[guest::a0] = guest::sign_extend32(high);
                        }),
                        op::call_native("osStartThread_relux"), record(3)});
    high = threads_.create(2, 10, continuation_body(urgent));
    const uint32_t starter = threads_.create(1, 5, continuation_body(starter_script));
    // Only the starter is run here. The urgent thread exists but can start only through the native
    // call, so its 2 proves that the call worked, and its place before 3 that the switch came
    // before the starter's next step.
    threads_.run({starter});
    ASSERT_TRUE(threads_.wait_for_events(3));
    EXPECT_EQ(threads_.events(), (Events{1, 2, 3}));
    phc::continuation::bind_hle_routine("osStartThread_relux", nullptr);
}

TEST_F(ContinuationThreads, AWaitForAnExternalEventIsMetByAHostThreadPost) {
    const FunctionId waiter = ScriptedGame::define(
        "waitForEvent",
        {record(1), op::wait(), op::run([this](uint8_t* rdram, relux_context*, phc::continuation::Frame&) {
             // Does not block: the wait before it ends only once something has been posted, so the
             // message can be taken from the queue at once.
             do_recv(rdram, kQueue, kOut, false);
             threads_.record(guest::load_u32(rdram, kOut));
         })});
    const uint32_t thread = threads_.create(1, 10, continuation_body(waiter));
    threads_.run({thread});
    // Waits for the first event so that the post comes from the test's host thread while the
    // waiter is already under way.
    ASSERT_TRUE(threads_.wait_for_events(1));
    enqueue_external_message(kQueue, 0x77, false, false);
    ASSERT_TRUE(threads_.wait_for_events(2));
    EXPECT_EQ(threads_.events(), (Events{1, 0x77}));
}

}  // namespace
