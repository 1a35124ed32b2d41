// The coordinator's cycle with real owner and device threads, its refusals and
// stale generations, cancellation, the status copy and the trace ring.

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/execution/quiescence/BarrierFixture.h"

namespace phc::quiescence::test {
namespace {

using namespace std::chrono_literals;

// Outlives a single test, so each test that reads it clears it first.
std::vector<bool> audio_calls;
void record_audio(bool paused) { audio_calls.push_back(paused); }

using CoordinatorTest = BarrierTest;

// Runs one full cycle with two running owners and one sleeping owner, then proves the order of the
// steps by comparing positions in the trace. The positions come from find_record, which gives -1
// for a missing record, so each chain of comparisons is anchored to a position already known to be
// valid.
TEST_F(CoordinatorTest, CycleFreezesEveryPartyInTheOrderOfTheDrainAndResumes) {
    audio_calls.clear();
    set_audio_callback(record_audio);
    RunningGame game(2);
    OwnerThread sleeper(0x80200000u, OwnerThread::Start::Sleeping);
    // The sleeper must rest in its scheduler wait before the request; only then is it acknowledged
    // as dormant instead of being waited for at a safepoint.
    ASSERT_TRUE(sleeper.reaches(ParkKind::SchedulerWait));
    game.devices.submit(Device::Rsp);
    game.devices.submit(Device::Graphics);
    // Both items are finished before the request, so the drain starts with nothing pending.
    ASSERT_TRUE(eventually([] { return status().rsp_pending == 0 && status().graphics_pending == 0; }));

    const uint64_t generation = game.freeze();
    // SetUp resets the barrier, so the first accepted request is generation 1.
    ASSERT_EQ(generation, 1u);
    const Status frozen = status();
    EXPECT_TRUE(frozen.vi_closed && frozen.timer_acknowledged && frozen.rsp_drained && frozen.graphics_drained &&
                frozen.audio_acknowledged);
    EXPECT_EQ(frozen.active_owners, 0u);
    // Two runners and the sleeper are registered, yet none counts as active once frozen.
    EXPECT_EQ(frozen.owners, 3u);
    EXPECT_EQ(audio_calls, std::vector<bool>{true});

    // Nothing moves while frozen, however long it lasts.
    const uint64_t work[2] = {game.owners[0]->work(), game.owners[1]->work()};
    const uint64_t ticks = game.devices.vi_ticks();
    const WallTime guest_time = logical_now();
    FakeWallClock::advance(5s);
    // Further polls must not move a Frozen cycle on, and the yields give any thread that is
    // wrongly still running a chance to show it.
    for (int i = 0; i < 200; ++i) {
        poll();
        std::this_thread::yield();
    }
    EXPECT_EQ(game.owners[0]->work(), work[0]);
    EXPECT_EQ(game.owners[1]->work(), work[1]);
    EXPECT_EQ(game.devices.vi_ticks(), ticks);
    EXPECT_EQ(logical_now(), guest_time);
    EXPECT_EQ(status().state, State::Frozen);

    const std::vector<Trace> records = trace();
    const long requested = find_record(records, "coordinator", "Requested");
    const long park_game = find_record(records, "coordinator", "ParkGame");
    const long close_vi = find_record(records, "coordinator", "CloseVI");
    const long drain = find_record(records, "coordinator", "DrainDevices");
    const long frozen_at = find_record(records, "coordinator", "Frozen");
    ASSERT_GE(requested, 0);
    EXPECT_LT(requested, park_game);
    // One acknowledgement per owner inside the request, by serial, before ParkGame.
    EXPECT_EQ(records[requested + 1].operation, "requested");
    // The runners registered first and the sleeper last, so by serial the sleeper is third. With
    // Requested at position 10, the runners are at 11 and 12, the dormant acknowledgement at 13
    // and ParkGame at 14.
    EXPECT_EQ(records[requested + 2].operation, "requested");
    EXPECT_EQ(records[requested + 3].operation, "dormant-ack");
    EXPECT_EQ(records[requested + 3].detail, sleeper.serial());
    EXPECT_EQ(park_game, requested + 4);
    for (const auto& owner : game.owners) {
        long park = -1;
        // find_record does not look at the detail, and here the detail holds the serial that tells
        // the two owners apart, so the search is written out.
        for (long i = park_game; i < static_cast<long>(records.size()); ++i) {
            if (records[i].operation == "park-ack" && records[i].detail == owner->serial()) {
                park = i;
                break;
            }
        }
        // Each running owner parks between ParkGame and CloseVI: the VI is closed only when no
        // game code runs any more.
        EXPECT_GT(park, park_game);
        EXPECT_LT(park, close_vi);
    }
    EXPECT_LT(find_record(records, "vi", "transaction-closed", park_game), drain);
    // Audio acknowledges after the VI is closed and before the devices drain, unlike the three
    // devices below, which answer during the drain.
    const long audio = find_record(records, "audio", "ack");
    EXPECT_GT(audio, close_vi);
    EXPECT_LT(audio, drain);
    for (const char* device : {"timer", "rsp", "graphics"}) {
        // The timer has no queue to drain and acknowledges under another operation name. The
        // std::string makes this a comparison of text, not of pointers.
        const long ack = find_record(records, device, device == std::string("timer") ? "canonical-ack" : "drain-ack");
        EXPECT_GT(ack, drain) << device;
        EXPECT_LT(ack, frozen_at) << device;
    }
    // The 3 is the value the fixture's timer thread passes to timer_boundary.
    EXPECT_EQ(records[find_record(records, "timer", "canonical-ack")].detail, 3u);
    // Sequence numbers rise by one from record to record, whichever thread wrote them.
    for (long i = 1; i < static_cast<long>(records.size()); ++i) {
        EXPECT_EQ(records[i].sequence, records[i - 1].sequence + 1);
    }
    EXPECT_EQ(records[frozen_at].generation, 1u);
    EXPECT_EQ(records[frozen_at].state, State::Frozen);

    ASSERT_TRUE(game.thaw(generation));
    EXPECT_EQ(audio_calls, (std::vector<bool>{true, false}));
    // Compared with the values saved while frozen, so both must have moved since the resume.
    EXPECT_TRUE(eventually([&] { return game.owners[0]->work() > work[0] && game.devices.vi_ticks() > ticks; }));
    // The flags of the finished cycle stay until the next request.
    const Status after = status();
    EXPECT_EQ(after.state, State::Idle);
    EXPECT_TRUE(after.vi_closed && after.timer_acknowledged && after.rsp_drained && after.graphics_drained);
    EXPECT_TRUE(after.failure.empty());
    // Signals the owner and then posts, as a real wake does; the destructor alone would post
    // without the signal.
    sleeper.wake();
}

// One transaction can be open at a time, and only end_transaction leads back to Frozen, from where
// another may begin or the cycle may resume. After the first end, a Restore on the same generation
// is accepted.
TEST_F(CoordinatorTest, TransactionsOpenAndCloseOnTheFrozenCycle) {
    RunningGame game(1);
    const uint64_t generation = game.freeze();
    ASSERT_NE(generation, 0u);
    ASSERT_TRUE(begin_transaction(generation, State::Capture));
    EXPECT_EQ(status().state, State::Capture);
    EXPECT_FALSE(resume(generation)) << "the transaction must be ended first";
    EXPECT_FALSE(begin_transaction(generation, State::Restore));
    ASSERT_TRUE(end_transaction(generation));
    EXPECT_EQ(status().state, State::Frozen);
    ASSERT_TRUE(begin_transaction(generation, State::Restore));
    ASSERT_TRUE(end_transaction(generation));
    ASSERT_TRUE(game.thaw(generation));
    const std::vector<std::string> coordinator = operations(trace(), "coordinator");
    // The last seven coordinator records start at the first Frozen; the steps that led there are
    // cut off. Ending a transaction records Frozen again, hence its three entries.
    const std::vector<std::string> tail(coordinator.end() - 7, coordinator.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Frozen", "Capture", "Frozen", "Restore", "Frozen", "Resume", "Idle"}));
}

// arrange runs on a barrier that was just reset, enabled and made ready, and spoils one condition
// that request needs.
struct Refusal {
    const char* why;
    std::function<void()> arrange;
};

TEST_F(CoordinatorTest, RefusedRequestsReturnZeroAndChangeNothing) {
    const std::vector<Refusal> cases = {
        {"no owner registered", [] {}},
        {"game not admitted",
         [] {
             detail::barrier().ready = false;
             // Each case but the first registers the test thread as an owner, so that a missing
             // owner cannot be the reason for the refusal.
             owner_enter(0x80300000u);
         }},
        {"barrier off",
         [] {
             owner_enter(0x80300000u);
             detail::barrier().enabled.store(false);
         }},
        {"cycle under way (ParkGame)",
         [] {
             owner_enter(0x80300000u);
             force_state(State::ParkGame);
         }},
        {"cycle under way (Frozen)",
         [] {
             owner_enter(0x80300000u);
             force_state(State::Frozen);
         }},
        {"previous cycle still leaving (Resume)",
         [] {
             owner_enter(0x80300000u);
             force_state(State::Resume);
         }},
        {"transaction open (Capture)",
         [] {
             owner_enter(0x80300000u);
             force_state(State::Capture);
         }},
    };
    for (const Refusal& refusal : cases) {
        SCOPED_TRACE(refusal.why);
        // Each case starts afresh; otherwise a state forced by the case before would cause the
        // refusal.
        detail::reset_for_testing();
        enable();
        ready();
        refusal.arrange();
        // Taken after arrange, which may itself add records or change the state, so that only the
        // effect of request is compared.
        const Status before = status();
        const size_t records = trace().size();
        EXPECT_EQ(request(), 0u);
        const Status after = status();
        EXPECT_EQ(after.generation, before.generation);
        EXPECT_EQ(after.state, before.state);
        EXPECT_EQ(trace().size(), records);
        // Also runs after the first case, where this thread never entered as an owner.
        owner_leave();
    }
}

// A refused request uses up no number: the four calls give 1, 0, 0 and 2.
TEST_F(CoordinatorTest, GenerationsCountAcceptedRequestsOnly) {
    RunningGame game(1);
    EXPECT_EQ(request(), 1u);
    EXPECT_EQ(request(), 0u);
    cancel("first");
    EXPECT_EQ(request(), 0u) << "Resume turns into Idle only on poll";
    ASSERT_TRUE(poll_until(State::Idle));
    EXPECT_EQ(request(), 2u);
    EXPECT_EQ(status().generation, 2u);
}

// One row of a sequence: `at` is the state the rows before it must have left, `invoke` receives
// the current generation, and `expected` is the answer.
struct CycleCall {
    const char* call;
    State at;
    std::function<bool(uint64_t current)> invoke;
    bool expected;
};

TEST_F(CoordinatorTest, CycleOperationsRefuseStaleGenerationsAndWrongStates) {
    RunningGame game(1);
    // Generation 1 ends; generation 2 is the one being driven.
    ASSERT_TRUE(game.thaw(game.freeze()));
    const uint64_t current = game.freeze();
    ASSERT_EQ(current, 2u);
    // The rows run in order on one cycle, and the accepted ones carry it on: capture opens
    // Capture, end returns to Frozen, resume enters Resume. A new row must fit the state at its
    // place. With the current generation at 2, g - 1 is the finished cycle 1 and g + 1 is 3, which
    // was never given out.
    const std::vector<CycleCall> calls = {
        {"resume with the old generation", State::Frozen, [](uint64_t g) { return resume(g - 1); }, false},
        {"capture with the old generation", State::Frozen,
         [](uint64_t g) { return begin_transaction(g - 1, State::Capture); }, false},
        {"restore with a future generation", State::Frozen,
         [](uint64_t g) { return begin_transaction(g + 1, State::Restore); }, false},
        {"transaction of kind Frozen", State::Frozen, [](uint64_t g) { return begin_transaction(g, State::Frozen); },
         false},
        {"transaction of kind Idle", State::Frozen, [](uint64_t g) { return begin_transaction(g, State::Idle); },
         false},
        {"end without an open transaction", State::Frozen, [](uint64_t g) { return end_transaction(g); }, false},
        {"capture with the current generation", State::Frozen,
         [](uint64_t g) { return begin_transaction(g, State::Capture); }, true},
        {"end with the old generation", State::Capture, [](uint64_t g) { return end_transaction(g - 1); }, false},
        {"resume inside the capture", State::Capture, [](uint64_t g) { return resume(g); }, false},
        {"second transaction inside the capture", State::Capture,
         [](uint64_t g) { return begin_transaction(g, State::Restore); }, false},
        {"end with the current generation", State::Capture, [](uint64_t g) { return end_transaction(g); }, true},
        {"resume with the current generation", State::Frozen, [](uint64_t g) { return resume(g); }, true},
        {"resume twice", State::Resume, [](uint64_t g) { return resume(g); }, false},
        {"capture after the resume", State::Resume, [](uint64_t g) { return begin_transaction(g, State::Capture); },
         false},
    };
    for (const CycleCall& call : calls) {
        SCOPED_TRACE(call.call);
        // Nothing polls during the table, so after the resume the state stays at Resume for the
        // last two rows.
        ASSERT_EQ(status().state, call.at);
        const uint64_t generation_before = status().generation;
        // Owners leaving their waits record concurrently; the coordinator's own
        // records show whether the call changed anything.
        const size_t records = operations(trace(), "coordinator").size();
        EXPECT_EQ(call.invoke(current), call.expected);
        EXPECT_EQ(status().generation, generation_before);
        // For an accepted call the new state is checked by `at` of the next row, so here only a
        // refused call is held to having changed nothing.
        if (!call.expected) {
            EXPECT_EQ(status().state, call.at);
            EXPECT_EQ(operations(trace(), "coordinator").size(), records);
        }
    }
}

// With no cycle to end, cancel neither replaces the stored reason nor adds a record, so the reason
// for the last real failure can still be read afterwards.
TEST_F(CoordinatorTest, CancelInIdleKeepsTheLastFailure) {
    RunningGame game(1);
    ASSERT_NE(request(), 0u);
    cancel("savestate freeze timeout");
    ASSERT_TRUE(poll_until(State::Idle));
    const size_t records = trace().size();
    cancel("shutdown");
    EXPECT_EQ(status().failure, "savestate freeze timeout");
    EXPECT_EQ(trace().size(), records);
}

TEST_F(CoordinatorTest, CancelBeforeTheFreezeLeavesClockAndAudioAlone) {
    audio_calls.clear();
    set_audio_callback(record_audio);
    // The main thread as an owner that never reaches a safepoint keeps the cycle
    // in ParkGame.
    owner_enter(0x80400000u);
    ASSERT_NE(request(), 0u);
    poll();
    EXPECT_EQ(status().state, State::ParkGame);
    // These three seconds pass before any freeze, so none of them may be taken out of guest time.
    FakeWallClock::advance(3s);
    cancel("shutdown");
    EXPECT_EQ(status().state, State::Resume);
    EXPECT_EQ(status().failure, "shutdown");
    // Audio was never paused, so the cancel must not send it a resume either.
    EXPECT_TRUE(audio_calls.empty());
    EXPECT_EQ(excluded_wall_time(), 0ns);
    // No thread waits in the barrier, so a single poll is enough to go from Resume to Idle.
    poll();
    EXPECT_EQ(status().state, State::Idle);
    owner_leave();
}

// A cancel must undo a freeze completely even from inside an open transaction, without
// end_transaction or resume being called first.
TEST_F(CoordinatorTest, CancelAfterTheFreezeResumesAudioAndExcludesTheFrozenSpan) {
    audio_calls.clear();
    set_audio_callback(record_audio);
    RunningGame game(1);
    const uint64_t generation = game.freeze();
    ASSERT_TRUE(begin_transaction(generation, State::Capture));
    // Time spent in Capture counts as frozen, so all two seconds are excluded once the cancel ends
    // the freeze.
    FakeWallClock::advance(2s);
    cancel("shutdown");
    EXPECT_EQ(status().state, State::Resume);
    EXPECT_EQ(audio_calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(excluded_wall_time(), 2s);
    const std::vector<std::string> coordinator = operations(trace(), "coordinator");
    // The cancel leaves two coordinator records: its own, then the change to Resume.
    EXPECT_EQ(coordinator[coordinator.size() - 2], "cancel");
    EXPECT_EQ(coordinator.back(), "Resume");
    // Cancelling during Resume records again and stays in Resume.
    cancel("second");
    EXPECT_EQ(status().failure, "second");
    EXPECT_EQ(status().state, State::Resume);
    EXPECT_EQ(audio_calls.size(), 2u) << "audio is resumed only once";
    EXPECT_TRUE(poll_until(State::Idle));
}

// What the drain waker saw each time it was called.
std::vector<State> waker_calls;
// Keeps the state at each call, so one comparison shows both how often and when the waker ran.
void record_waker() { waker_calls.push_back(status().state); }

// A device thread that blocks until work comes is woken as the devices start
// to drain, once a cycle, whatever the polls around it; the same waker added
// twice is called once.
TEST_F(CoordinatorTest, DrainWakersAreCalledOnceAsTheCycleStartsToDrainTheDevices) {
    waker_calls.clear();
    add_drain_waker(record_waker);
    add_drain_waker(record_waker);
    // Each pass forces its state anew, whatever the poll before made of the last one. CloseVI is
    // included while vi_closed is still false, so it must not lead on to the drain.
    for (State state : {State::Idle, State::ParkGame, State::CloseVI, State::Frozen, State::Resume}) {
        force_state(state);
        poll();
    }
    EXPECT_TRUE(waker_calls.empty()) << "no call before the VI is closed";
    force_state(State::CloseVI);
    // No VI thread runs in this test, so its acknowledgement is set by hand; the next poll then
    // moves to DrainDevices and calls the waker.
    detail::barrier().vi_closed = true;
    poll();
    ASSERT_EQ(status().state, State::DrainDevices);
    // No device answers, so the cycle stays in DrainDevices and these polls could call the waker
    // again if it were not limited to once a cycle.
    poll();
    poll();
    // A single entry covers both rules: the waker added twice ran once, and the later polls did
    // not repeat it.
    EXPECT_EQ(waker_calls, std::vector<State>{State::DrainDevices});
    cancel("done");
    set_audio_callback(nullptr);
}

TEST_F(CoordinatorTest, ResumeWaitsForTheLastWaiterBeforeIdle) {
    force_state(State::Resume);
    // Stands for a thread that has not yet left its wait. Idle would allow a new request, so the
    // cycle must hold at Resume until the count is zero.
    detail::barrier().waiters = 1;
    poll();
    EXPECT_EQ(status().state, State::Resume);
    detail::barrier().waiters = 0;
    poll();
    EXPECT_EQ(status().state, State::Idle);
}

TEST_F(CoordinatorTest, PendingWorkAtTheLastAcknowledgementCancelsTheCycleInsteadOfThrowing) {
    // A broken count must not end the process from the main loop: the cycle is
    // abandoned with the reason and the game goes on.
    owner_enter(0x80400000u);
    detail::Barrier& b = detail::barrier();
    {
        std::lock_guard<std::mutex> lock(b.lock);
        b.state = State::DrainDevices;
        // All acknowledgements are set at once, with one task still pending for a device that
        // claims to be drained. The next poll would otherwise freeze, and it meets the
        // contradiction there.
        b.timer_acknowledged = b.drained[0] = b.drained[1] = b.audio_acknowledged = true;
        b.pending[1] = 1;
    }
    EXPECT_NO_THROW(poll());
    const Status s = status();
    EXPECT_EQ(s.state, State::Resume);
    EXPECT_EQ(s.failure, "P2 drain acknowledged with pending tasks");
    // The cycle ends through the normal Resume path, so no Frozen record follows.
    EXPECT_EQ(trace().back().operation, "Resume");
    owner_leave();
    // Takes back the planted task, for which no completion will ever come.
    b.pending[1] = 0;
}

TEST_F(CoordinatorTest, TraceRingKeepsTheNewest32768Records) {
    // Sequences count from 1 after the reset in SetUp, so as long as the ring has not wrapped, its
    // size equals the last sequence given.
    const size_t start = trace().size();
    const size_t total = detail::kTraceCapacity + 10;
    for (size_t i = 0; i < total; ++i) {
        note("test", "fill", i);
    }
    const std::vector<Trace> records = trace();
    ASSERT_EQ(records.size(), detail::kTraceCapacity);
    EXPECT_EQ(records.back().detail, total - 1);
    // Ten records more than the capacity are written, with details counting from 0. Those with
    // details 0 to 9 are overwritten, along with the records from SetUp, so the oldest one left
    // has detail 10 and sequence start + 11.
    EXPECT_EQ(records.front().detail, total - detail::kTraceCapacity);
    EXPECT_EQ(records.back().sequence, start + total);
    EXPECT_EQ(records.front().sequence, start + total - detail::kTraceCapacity + 1);
}

// A plain TEST, because the fixture's SetUp would already have enabled the barrier; it therefore
// does its own resets at both ends.
TEST(CoordinatorSwitch, InertUntilEnabledAndEnabledOnlyOnce) {
    detail::reset_for_testing(true);
    note("test", "ignored", 0);
    EXPECT_TRUE(trace().empty());
    EXPECT_FALSE(enabled());
    EXPECT_EQ(request(), 0u);
    poll();
    EXPECT_EQ(status().state, State::Idle);
    enable();
    // The second call must change nothing: the barrier stays on and, as the count below shows, no
    // record is added.
    enable();
    EXPECT_TRUE(enabled());
    note("test", "kept", 7);
    ASSERT_EQ(trace().size(), 1u);
    // The note ignored while the barrier was off used up no sequence number, so the first one kept
    // is 1. Its generation is 0 because no request was accepted yet.
    EXPECT_EQ(trace()[0].sequence, 1u);
    EXPECT_EQ(trace()[0].generation, 0u);
    detail::reset_for_testing(true);
}

TEST(CoordinatorSwitch, EnableAfterUncountedDeviceWorkThrowsAndStaysOff) {
    detail::reset_for_testing(true);
    // The barrier is still off here, so this item escapes its pending count. Enabling now would
    // start from a count that does not match the work under way.
    accepted(Device::Graphics);
    try {
        enable();
        FAIL() << "enable must refuse";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "P2 enabled after unaccounted device work");
    }
    EXPECT_FALSE(enabled());
    detail::reset_for_testing(true);
}

TEST(CoordinatorNames, EveryStateHasItsFixedName) {
    // The order follows the numeric values of State, so Capture and Restore come after Resume, at
    // 7 and 8. A new state needs its name at its own value here and a higher loop bound.
    const char* expected[] = {"Idle",   "Requested", "ParkGame", "CloseVI", "DrainDevices",
                              "Frozen", "Resume",    "Capture",  "Restore"};
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_STREQ(name(static_cast<State>(i)), expected[i]);
    }
}

}  // namespace
}  // namespace phc::quiescence::test
