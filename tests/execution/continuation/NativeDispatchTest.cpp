// The phases of a native call: plain routines, the engine's own message
// operations with their blocking, stopping the calling thread, and the errors.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "execution/continuation/Continuation.h"
#include "tests/execution/continuation/FakeOs.h"
#include "tests/fixtures/ErrorOf.h"
#include "tests/fixtures/GuestRdram.h"

namespace phc::continuation {
namespace {

using test::FakeOs;

// Steps native calls through advance_hle by hand and checks the returned progress, the phase,
// register v0 and the fake OS log. Each test builds an Execution in the Issued phase and advances
// it until it has run, yielded, finished or thrown. Guest memory and the fake OS are fixture
// members, so each test starts with new ones. Routine bindings are not part of the fixture, so a
// test that binds a routine has to unbind it at its end.
constexpr uint32_t kQueue = 0x80200000;
constexpr uint32_t kThread = 0x80300000;

using test::error_of;

class NativeDispatchTest : public ::testing::Test {
protected:
    // An execution with a native call of `name` issued with arguments a0..a2.
    Execution issued(const char* name, uint64_t a0, uint64_t a1, uint64_t a2) {
        Execution execution;
        execution.hle_id = hle_routine_id(name);
        execution.hle_phase = HlePhase::Issued;
        execution.hle_args = {a0, a1, a2, 0};
        // A marker value: a test that still finds 0x5555 in v0 knows that the call wrote no
        // result.
        execution.context.r[guest::v0] = 0x5555;
        return execution;
    }
    // The tests expect 3 here once the thread waits on a queue and 0 once it has stopped itself.
    uint16_t thread_state() const { return rdram.u16(kThread + 0x10); }

    test::GuestRdram rdram;
    FakeOs os;
};

TEST_F(NativeDispatchTest, NonBlockingReceiveOnEmptyQueueCompletesWithMinusOne) {
    // 0x100000000 has a low word of 0, so it would count as non-zero only if the whole 64-bit
    // argument were tested.
    for (uint64_t flag : {0ull, 2ull, 0x100000000ull}) {  // only a low word of exactly 1 blocks
        Execution execution = issued("osRecvMesg_relux", kQueue, 0, flag);
        EXPECT_EQ(advance_hle(rdram.rdram(), execution), HleProgress::Ran) << flag;
        // The result -1 is sign-extended over the whole 64-bit register, not just its low word.
        EXPECT_EQ(execution.context.r[guest::v0], ~uint64_t{0});
        EXPECT_EQ(execution.hle_result, -1);
        EXPECT_EQ(execution.hle_phase, HlePhase::Completed);
        // A completed call needs one more advance, which runs nothing and returns the phase to
        // Idle.
        EXPECT_EQ(advance_hle(rdram.rdram(), execution), HleProgress::Finished);
        EXPECT_EQ(execution.hle_phase, HlePhase::Idle);
    }
    // External messages are delivered before every try.
    EXPECT_EQ(os.log.front(), "dequeue");
    // The log grows over all three rounds; the first two entries belong to the first round.
    EXPECT_EQ(os.log[1], "recv 0x80200000");
    // An insert entry would mean that the thread had been put on a wait list.
    EXPECT_EQ(os.count("insert 0x80200000"), 0);
}

TEST_F(NativeDispatchTest, BlockingReceiveWaitsOnTheReceiverListUntilAMessageCame) {
    os.self = kThread;
    // Starts from a state other than 3, so that the 3 checked below must come from the wait.
    rdram.set_u16(kThread + 0x10, 1);
    Execution execution = issued("osRecvMesg_relux", kQueue, 0x80200100, 1);
    EXPECT_EQ(advance_hle(rdram.rdram(), execution), HleProgress::Yield);
    EXPECT_EQ(execution.hle_phase, HlePhase::Blocked);
    EXPECT_EQ(thread_state(), 3u);
    EXPECT_EQ(os.count("insert 0x80200000"), 1);
    EXPECT_EQ(execution.context.r[guest::v0], 0x5555u);  // nothing written yet

    // Woken with the queue still empty (someone else took the message): waits again.
    EXPECT_EQ(advance_hle(rdram.rdram(), execution), HleProgress::Yield);
    // Each failed try queues the thread again, so the count rises from 1 to 2.
    EXPECT_EQ(os.count("insert 0x80200000"), 2);

    os.queues[kQueue].messages.push_back(0xCAFE);
    EXPECT_EQ(advance_hle(rdram.rdram(), execution), HleProgress::Ran);
    EXPECT_EQ(execution.context.r[guest::v0], 0u);
    EXPECT_EQ(execution.hle_result, 0);
    // The message goes to the destination address in a1, while v0 carries only the status 0.
    EXPECT_EQ(rdram.u32(0x80200100), 0xCAFEu);
    EXPECT_EQ(execution.hle_phase, HlePhase::Completed);
}

TEST_F(NativeDispatchTest, BlockingSendAndJamWaitOnTheSenderList) {
    os.self = kThread;
    os.queues[kQueue].capacity = 1;
    // One message in a queue of capacity 1 makes it full, so both operations have to wait.
    os.queues[kQueue].messages = {1};
    for (const char* name : {"osSendMesg_relux", "osJamMesg_relux"}) {
        Execution execution = issued(name, kQueue, 2, 1);
        EXPECT_EQ(advance_hle(rdram.rdram(), execution), HleProgress::Yield) << name;
        EXPECT_EQ(thread_state(), 3u);
    }
    // Senders wait on the list at the queue address plus 4, receivers on the one at the queue
    // address itself. The two inserts are one for the send and one for the jam.
    EXPECT_EQ(os.count("insert 0x80200004"), 2);
    EXPECT_EQ(os.count("send 0x80200000"), 1);
    EXPECT_EQ(os.count("jam 0x80200000"), 1);

    // A jammed message lands in front of those sent earlier.
    os.queues[kQueue].capacity = 3;
    // Flag 0 makes this a non-blocking jam, which succeeds because the queue now has room.
    Execution jam = issued("osJamMesg_relux", kQueue, 7, 0);
    EXPECT_EQ(advance_hle(rdram.rdram(), jam), HleProgress::Ran);
    EXPECT_EQ(jam.context.r[guest::v0], 0u);
    // Message 2 is absent: both earlier calls that carried it only waited and never stored it.
    EXPECT_EQ(os.queues[kQueue].messages, (std::vector<uint32_t>{7, 1}));
}

TEST_F(NativeDispatchTest, MessageOperationsThatWouldBlockTheStartupThreadFail) {
    os.self = 0;
    for (const char* name : {"osRecvMesg_relux", "osSendMesg_relux", "osJamMesg_relux"}) {
        // Capacity 0 leaves no room to send and the queue holds nothing to receive, so with flag 1
        // all three operations would have to wait.
        os.queues[kQueue].capacity = 0;
        Execution execution = issued(name, kQueue, 0, 1);
        EXPECT_EQ(error_of([&] { advance_hle(rdram.rdram(), execution); }),
                  "Blocking message operation without guest thread")
            << name;
        // The error leaves the call Issued, and the active flag is down again although advance_hle
        // was left by an exception.
        EXPECT_EQ(execution.hle_phase, HlePhase::Issued);
        EXPECT_FALSE(hle_active());
    }
}

// A global, because a routine is bound as a plain function pointer and cannot capture the test's
// variables.
int g_stop_calls = 0;
void count_stop(uint8_t*, relux_context*) { ++g_stop_calls; }

TEST_F(NativeDispatchTest, StoppingTheCallingThreadSleepsWithoutTheRoutine) {
    ASSERT_TRUE(bind_hle_routine("osStopThread_relux", &count_stop));
    g_stop_calls = 0;
    os.self = kThread;
    rdram.set_u16(kThread + 0x10, 1);
    // Target 0 and the thread's own address both name the calling thread.
    for (uint64_t target : {uint64_t{0}, uint64_t{kThread}}) {
        Execution execution = issued("osStopThread_relux", target, 0, 0);
        EXPECT_EQ(advance_hle(rdram.rdram(), execution), HleProgress::Yield);
        EXPECT_EQ(thread_state(), 0u);
        // The phase is Completed before the thread sleeps, so the advance after a restart only
        // retires the call and does not stop the thread again.
        EXPECT_EQ(execution.hle_phase, HlePhase::Completed);
        EXPECT_EQ(execution.context.r[guest::v0], 0x5555u);
        // Restarted later: the call is retired.
        EXPECT_EQ(advance_hle(rdram.rdram(), execution), HleProgress::Finished);
    }
    // Both rounds stopped the caller without entering the bound routine.
    EXPECT_EQ(g_stop_calls, 0);

    // Stopping another thread runs the routine and the caller continues.
    Execution other = issued("osStopThread_relux", 0x80310000, 0, 0);
    EXPECT_EQ(advance_hle(rdram.rdram(), other), HleProgress::Ran);
    EXPECT_EQ(g_stop_calls, 1);

    // On the start-up thread stopping oneself is an error; another thread is fine.
    os.self = 0;
    Execution startup = issued("osStopThread_relux", 0, 0, 0);
    EXPECT_EQ(error_of([&] { advance_hle(rdram.rdram(), startup); }), "Stop without guest thread");
    EXPECT_EQ(startup.hle_phase, HlePhase::Issued);
    Execution startup_other = issued("osStopThread_relux", 0x80310000, 0, 0);
    EXPECT_EQ(advance_hle(rdram.rdram(), startup_other), HleProgress::Ran);
    // Without this, later tests in the same process would still find count_stop bound.
    bind_hle_routine("osStopThread_relux", nullptr);
}

bool g_active_inside = false;
std::string g_nested_error;
Execution* g_nested = nullptr;
// Runs as the bound routine and tries to advance a second call from inside the first. It catches
// the error itself, so the outer call still ends normally.
void nested_advance(uint8_t* rdram, relux_context*) {
    g_active_inside = hle_active();
    g_nested_error = error_of([&] { advance_hle(rdram, *g_nested); });
}

TEST_F(NativeDispatchTest, NativeCallFlagIsSetWhileARoutineRunsAndForbidsReentry) {
    ASSERT_TRUE(bind_hle_routine("osViBlack_relux", &nested_advance));
    Execution nested = issued("osViBlack_relux", 0, 0, 0);
    // Points at a local of this test, so the routine must not run again after the test returns.
    g_nested = &nested;
    Execution execution = issued("osViBlack_relux", 0, 0, 0);
    EXPECT_FALSE(hle_active());
    EXPECT_EQ(advance_hle(rdram.rdram(), execution), HleProgress::Ran);
    EXPECT_TRUE(g_active_inside);
    EXPECT_EQ(g_nested_error, "Reentrant continuation HLE");
    // The refused call was not used up: its phase is unchanged.
    EXPECT_EQ(nested.hle_phase, HlePhase::Issued);
    EXPECT_FALSE(hle_active());
    bind_hle_routine("osViBlack_relux", nullptr);
}

TEST_F(NativeDispatchTest, BrokenNativeCallsAreRefused) {
    Execution unknown;
    // An id that no table entry has; it is set directly because issued() derives the id from a
    // name.
    unknown.hle_id = 123456789;
    unknown.hle_phase = HlePhase::Issued;
    ::testing::internal::CaptureStderr();
    // The exception and the line on stderr both carry the id in decimal.
    EXPECT_EQ(error_of([&] { advance_hle(rdram.rdram(), unknown); }), "Unclassified continuation HLE 123456789");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "P4A rejected unclassified continuation HLE: 123456789\n");

    Execution bad_phase = issued("osViBlack_relux", 0, 0, 0);
    // Forced in by a cast, as issued() sets only the Issued phase.
    bad_phase.hle_phase = static_cast<HlePhase>(4);
    EXPECT_EQ(error_of([&] { advance_hle(rdram.rdram(), bad_phase); }), "Invalid continuation HLE phase");

    // A table routine whose engine function was never bound names itself.
    Execution unbound = issued("osViSetMode_relux", 0, 0, 0);
    // Holds only while nothing in the test process has bound this routine.
    EXPECT_EQ(error_of([&] { advance_hle(rdram.rdram(), unbound); }), "Native routine is not bound: osViSetMode_relux");
    EXPECT_EQ(unbound.hle_phase, HlePhase::Issued);
    EXPECT_FALSE(hle_active());
}

}  // namespace
}  // namespace phc::continuation
