// Owners at the barrier: registration rules, parking at safepoints and in
// scheduler waits, wake-ups held during a cycle, settling, and retirement with
// restored owners during a Restore transaction.

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/execution/quiescence/BarrierFixture.h"

namespace phc::quiescence::test {
namespace {

using namespace std::chrono_literals;

using OwnersTest = BarrierTest;

// Gives the message of a std::logic_error, or "" if the call returns. Other exceptions, such as
// owner_retired, are not caught here.
std::string logic_error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::logic_error& error) {
        return error.what();
    }
    return "";
}

TEST(OwnersOff, NoOwnerIsMadeWhileTheBarrierIsOff) {
    detail::reset_for_testing(true);
    owner_enter(0x80100000u);
    // With the barrier off none of these calls may block, throw or leave a record, even though
    // they run in an order that no real owner would follow.
    owner_sleep();
    owner_wake();
    game_safepoint();
    restored_owner_park();
    owner_signal(0x80100000u);
    EXPECT_EQ(owner_count(), 0u);
    EXPECT_EQ(detail::current_owner_serial, 0u);
    owner_leave();
    EXPECT_TRUE(trace().empty());
}

TEST_F(OwnersTest, RegistrationRecordsSerialAndGuestAddressAndRefusesNesting) {
    owner_enter(0x80123450u);
    // One thread can hold only one registration. The refused call leaves the first owner as it
    // was, which the checks below confirm.
    EXPECT_EQ(logic_error_of([] { owner_enter(0x80000000u); }), "nested P2 execution owner");
    ASSERT_EQ(owner_count(), 1u);
    const OwnerStatus owner = owner_status()[0];
    EXPECT_EQ(owner.serial, 1u);
    EXPECT_EQ(owner.guest_address, 0x80123450u);
    EXPECT_EQ(owner.active, 1);
    EXPECT_EQ(owner.park, static_cast<uint8_t>(ParkKind::Running));
    const std::vector<Trace> records = trace();
    // A registration writes two records in a fixed order, first the serial and then the guest
    // address. The refused nested call adds neither.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].operation, "register");
    EXPECT_EQ(records[0].detail, 1u);
    EXPECT_EQ(records[1].operation, "guest-address");
    EXPECT_EQ(records[1].detail, 0x80123450u);
    owner_leave();
    EXPECT_EQ(trace().back().operation, "retire");
    EXPECT_EQ(owner_count(), 0u);
    // Serials are never reused.
    owner_enter(0);
    EXPECT_EQ(owner_status()[0].serial, 2u);
    owner_leave();
}

TEST_F(OwnersTest, RegistrationClosesFromCloseVIUntilTheCycleEnds) {
    // Registration is closed from CloseVI through Capture but open in Restore, where the saved
    // owners have to be made again.
    const struct {
        State state;
        bool admitted;
    } cases[] = {
        {State::Idle, true},    {State::ParkGame, true}, {State::CloseVI, false}, {State::DrainDevices, false},
        {State::Frozen, false}, {State::Capture, false}, {State::Restore, true},  {State::Resume, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(name(c.state));
        force_state(c.state);
        const uint64_t before = owner_count();
        const std::string error = logic_error_of([] { owner_enter(0x80100000u); });
        EXPECT_EQ(error.empty(), c.admitted);
        if (!c.admitted) {
            EXPECT_EQ(error, "P2 owner created after game admission closed");
            EXPECT_EQ(owner_count(), before);
        } else {
            // An owner made during Restore starts inactive, since the game is still stopped; in
            // the other open states it starts active. The newest owner is last in the list.
            EXPECT_EQ(owner_status().back().active, c.state == State::Restore ? 0 : 1);
        }
        // Also reached after a refused registration, where there is no owner and the call has to
        // do nothing.
        owner_leave();
    }
    force_state(State::Idle);
}

TEST_F(OwnersTest, AnOwnerAdmittedDuringParkGameHoldsTheCycleUntilItParks) {
    RunningGame game(1);
    ASSERT_NE(request(), 0u);
    ASSERT_TRUE(game.owners[0]->reaches(ParkKind::Safepoint));
    // The main thread joins as a late owner: active, so the cycle waits for it.
    owner_enter(0x80200000u);
    // The late owner belongs to the polling thread itself, so it cannot park in the meantime and
    // no number of polls may move the cycle on.
    for (int i = 0; i < 50; ++i) {
        poll();
    }
    EXPECT_EQ(status().state, State::ParkGame);
    // Only the late owner counts; the game's own owner is already parked at its safepoint.
    EXPECT_EQ(status().active_owners, 1u);
    // Makes the owner inactive without blocking, so the main thread can go on polling.
    owner_sleep();
    ASSERT_TRUE(poll_until(State::Frozen));
    ASSERT_TRUE(game.thaw(status().generation));
    owner_wake();
    owner_leave();
}

TEST_F(OwnersTest, SafepointOutsideACycleRecordsNothing) {
    owner_enter(0x80100000u);
    const size_t records = trace().size();
    game_safepoint();
    force_state(State::Resume);
    game_safepoint();
    EXPECT_EQ(trace().size(), records);
    force_state(State::Idle);
    restored_owner_park();
    const std::vector<std::string> ops = operations(trace(), "game");
    // In Idle the restored owner does not wait, but both its park and its release are recorded.
    // Only the last two entries are compared because the registration comes before them.
    EXPECT_EQ(std::vector<std::string>(ops.end() - 2, ops.end()),
              (std::vector<std::string>{"restored-park", "restored-owner-released"}));
    owner_leave();
}

TEST_F(OwnersTest, AWakeDuringACycleIsHeldUntilResumeAndSettlesOnceHeld) {
    RunningGame game(1);
    OwnerThread sleeper(0x80200000u, OwnerThread::Start::Sleeping);
    // The sleeper has to be parked before the freeze, so that the wake below arrives from a
    // settled state.
    ASSERT_TRUE(sleeper.reaches(ParkKind::SchedulerWait));
    const uint64_t generation = game.freeze();
    ASSERT_NE(generation, 0u);
    ASSERT_TRUE(begin_transaction(generation, State::Capture));
    EXPECT_TRUE(owners_settled());

    // Marking the wake-up alone makes the sleeper unsettled: the capture must
    // wait until it has landed in WakeHeld.
    owner_signal(0x80200000u);
    EXPECT_FALSE(owners_settled());
    owner_signal(0x80999990u);  // nobody's address: nothing changes
    sleeper.wake();
    ASSERT_TRUE(sleeper.reaches(ParkKind::WakeHeld));
    EXPECT_TRUE(owners_settled());
    // Index 1 is the sleeper, which registered after the game's single owner. Landing in WakeHeld
    // has used up the signal, and the owner stays inactive until the release.
    const OwnerStatus held = owner_status()[1];
    EXPECT_EQ(held.signalled, 0);
    EXPECT_EQ(held.active, 0);
    EXPECT_EQ(sleeper.safepoints(), 0u) << "a held owner runs no game code";

    ASSERT_TRUE(end_transaction(generation));
    ASSERT_TRUE(game.thaw(generation));
    EXPECT_TRUE(eventually([&] { return sleeper.safepoints() > 0; }));
    const std::vector<Trace> records = trace();
    const long wake = find_record(records, "game", "scheduler-wake");
    ASSERT_GE(wake, 0);
    // Positions in the trace give the order of events: the wake may be recorded only after the
    // coordinator has entered Resume.
    EXPECT_GT(wake, find_record(records, "coordinator", "Resume"));
}

TEST_F(OwnersTest, RestoreRetiresEveryOwnerAndReleasesTheRestoredOnesOnResume) {
    RunningGame game(2);
    OwnerThread sleeper(0x80200000u, OwnerThread::Start::Sleeping);
    ASSERT_TRUE(sleeper.reaches(ParkKind::SchedulerWait));
    const uint64_t generation = game.freeze();
    ASSERT_NE(generation, 0u);
    // Being Frozen is not enough; the Restore transaction has to be open first.
    EXPECT_EQ(logic_error_of([] { retire_owners(); }), "owners retire only inside a Restore transaction");

    ASSERT_TRUE(begin_transaction(generation, State::Restore));
    // Two owners from the running game plus the sleeper.
    EXPECT_EQ(retire_owners(), 3u);
    EXPECT_EQ(retire_owners(), 0u) << "owners already flagged are not counted again";
    // The continuation runtime posts the run semaphore of every bound thread;
    // a signal for a retiring owner sets nothing.
    sleeper.wake();
    EXPECT_TRUE(eventually([] { return owner_count() == 0; }));
    EXPECT_TRUE(game.owners[0]->retired() && game.owners[1]->retired());
    EXPECT_TRUE(eventually([&] { return sleeper.retired(); }));
    EXPECT_EQ(operations(trace(), "game").back(), "retire");

    // A restored owner registers inactive, is unsettled until it parks, and a
    // second retire in the same transaction would count only it.
    OwnerThread restored(0x80300000u, OwnerThread::Start::Running);
    ASSERT_TRUE(restored.enter_failure().empty());
    // The retired owners have left the list by now, so the restored one is at index 0.
    const OwnerStatus fresh = owner_status()[0];
    EXPECT_EQ(fresh.active, 0);
    EXPECT_EQ(find_record(trace(), "game", "register-restored") >= 0, true);
    ASSERT_TRUE(restored.reaches(ParkKind::Safepoint));
    EXPECT_TRUE(owners_settled());
    ASSERT_TRUE(end_transaction(generation));
    // The restored owner starts to run game code only after the thaw, and without being retired by
    // the earlier call.
    ASSERT_TRUE(game.thaw(generation));
    EXPECT_TRUE(eventually([&] { return restored.safepoints() > 0; }));
    EXPECT_FALSE(restored.retired());
}

TEST_F(OwnersTest, RestoredOwnerParkWaitsForTheCycleAndObeysARetire) {
    const uint64_t generation = [] {
        owner_enter(0);  // the start-up owner that keeps the game admitted
        const uint64_t g = request();
        owner_sleep();
        return g;
    }();
    // There is no RunningGame here, so these threads supply the device acknowledgements that the
    // cycle needs to reach Frozen.
    DeviceThreads devices;
    ASSERT_TRUE(poll_until(State::Frozen));
    ASSERT_TRUE(begin_transaction(generation, State::Restore));
    // 0 means still parked, 1 released normally and 2 retired. It tells apart the two ways out of
    // the park, both of which end in owner_leave().
    std::atomic<int> outcome{0};
    std::thread restored([&] {
        owner_enter(0x80400000u);
        try {
            restored_owner_park();
            outcome = 1;
        } catch (const owner_retired&) {
            outcome = 2;
        }
        owner_leave();
    });
    ASSERT_TRUE(eventually([] {
        for (const OwnerStatus& owner : owner_status()) {
            if (owner.park == static_cast<uint8_t>(ParkKind::RestoredPark)) {
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(outcome.load(), 0);
    // Both owners (the main thread's too) are flagged; the parked one throws.
    EXPECT_EQ(retire_owners(), 2u);
    restored.join();
    EXPECT_EQ(outcome.load(), 2);
    EXPECT_GE(find_record(trace(), "game", "retired-exit"), 0);
    // The main thread's owner is flagged too, but it is asleep and never reaches a point that
    // throws, so it can simply leave.
    owner_leave();
    ASSERT_TRUE(end_transaction(generation));
    ASSERT_TRUE(resume(generation));
}

[[noreturn]] void throw_custom() { throw std::runtime_error("custom retire"); }

TEST_F(OwnersTest, TheInstalledRetireThrowerUnwindsARetiredOwnerWithTheLockReleased) {
    set_retire_thrower(throw_custom);
    owner_enter(0x80100000u);
    force_state(State::Restore);
    // Flags the main thread's own owner, so its next call into the barrier has to unwind instead
    // of returning.
    retire_owners();
    try {
        owner_wake();
        FAIL() << "a retired owner must not wake";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "custom retire");
    }
    // The lock is free and the waiters count is back at 0.
    EXPECT_EQ(status().state, State::Restore);
    EXPECT_EQ(detail::barrier().waiters, 0u);
    // A null thrower brings back the default exception, owner_retired. The owner stays flagged
    // until it leaves, so the safepoint below throws as well.
    set_retire_thrower(nullptr);
    try {
        game_safepoint();
        FAIL();
    } catch (const owner_retired&) {
    }
    // Removes the flagged owner while Restore is still forced, before the state goes back to Idle.
    owner_leave();
    force_state(State::Idle);
}

}  // namespace
}  // namespace phc::quiescence::test
