// Guest-thread owners: creation, binding, detaching, release, restore and export.
// The owner registry is process-wide: every test releases what it made.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "execution/continuation/Continuation.h"
#include "tests/fixtures/ErrorOf.h"
#include "tests/fixtures/GuestRdram.h"

namespace phc::continuation {
namespace {

using corevisor::UltraThreadContext;

using test::error_of;

// Runs `body` on a fresh host thread (the current owner is thread-local and is
// never reset, so the test's own thread stays unbound).
template <typename F>
void on_worker(F&& body) {
    // Joined before returning, so a body may capture the test's locals by reference, and the test
    // sees all its effects on the next line.
    std::thread worker(std::forward<F>(body));
    worker.join();
}

// Gives each test guest memory and keeps a list of the owners it makes, so that they can be
// released whatever state the test leaves them in. Tests make owners through create() and
// restore(), which add to the list, and TearDown works through it. A test that calls create_owner
// directly must expect it to fail, release the owner itself or run in a child process.
class OwnersTest : public ::testing::Test {
protected:
    // A test that left an owner behind is noticed here, before its leftovers can spoil the counts
    // of the next one.
    void SetUp() override {
        ASSERT_EQ(live_owner_count(), 0u);
        ASSERT_EQ(stored_owner_count(), 0u);
    }

    // Retires and releases everything this test made.
    void TearDown() override {
        // Has to come first: release refuses a live owner, and retiring also signals every stored
        // owner's resume semaphore, so a host thread waiting there can go on and be joined.
        retire_all_owners();
        for (UltraThreadContext* context : made_) {
            // Joining a thread object that was never started, or was already joined, would throw.
            if (context->host_thread.joinable()) {
                context->host_thread.join();
            }
            release_joined_owner(context);
        }
        EXPECT_EQ(stored_owner_count(), 0u);
        // Allowed only with no live owner, which the retiring above has ensured. It also undoes
        // the extreme counter values some tests set.
        set_logical_lifetime_counter(0);
    }

    // Turns a guest address into a host pointer by its offset from the start of RDRAM. Nothing is
    // checked, so the address must lie inside guest memory.
    OSThread_t* record(uint32_t address) {
        return reinterpret_cast<OSThread_t*>(rdram.rdram() + (address - guest::kRdramBase));
    }

    // Makes an owner and notes it for TearDown. If create_owner throws, nothing is noted, as there
    // is nothing to release.
    UltraThreadContext* create(uint32_t address, uint32_t entry = 0x80001000, uint32_t argument = 0) {
        UltraThreadContext* context = create_owner(address, record(address), entry, argument);
        made_.push_back(context);
        return context;
    }

    // Takes the address from the saved record, so the owner is linked from the same thread record
    // it had when it was saved.
    UltraThreadContext* restore(const OwnerRecord& saved, RestoreStart mode) {
        UltraThreadContext* context = create_restored_owner(saved, record(saved.address), mode);
        made_.push_back(context);
        return context;
    }

    // Releases one owner early (it must be detached already).
    void release(UltraThreadContext* context) {
        release_joined_owner(context);
        // Taken off the list, or TearDown would release it a second time and get an error.
        std::erase(made_, context);
    }

    test::GuestRdram rdram;

private:
    // Owners made through the fixture and not yet released, both live and detached.
    std::vector<UltraThreadContext*> made_;
};

TEST_F(OwnersTest, CreatedOwnerIsLiveStoredAndLinkedFromItsThreadRecord) {
    // Both counters go on from whatever earlier tests left, so the checks compare with the values
    // read here and not with fixed numbers.
    const uint64_t serials = total_registered_owners();
    const uint64_t lifetimes = logical_lifetime_counter();
    UltraThreadContext* context = create(0x80300000, 0x80001234, 77);
    EXPECT_EQ(thread_host_context(record(0x80300000)), context);
    // The host pointer is one native store over the two words at 0x20 and 0x24.
    const auto host = reinterpret_cast<uintptr_t>(context);
    // The low half of the host pointer is at 0x20 and the high half at 0x24.
    EXPECT_EQ(rdram.u32(0x80300020), static_cast<uint32_t>(host));
    EXPECT_EQ(rdram.u32(0x80300024), static_cast<uint32_t>(host >> 32));
    EXPECT_EQ(live_owner_count(), 1u);
    EXPECT_EQ(stored_owner_count(), 1u);
    EXPECT_EQ(total_registered_owners(), serials + 1);
    EXPECT_EQ(logical_lifetime_counter(), lifetimes + 1);
    EXPECT_EQ(context_for(record(0x80300000)), context);
    EXPECT_EQ(address_for(record(0x80300000)), 0x80300000u);
    // Both semaphores start without a signal, so a wait on either blocks until someone signals it.
    EXPECT_EQ(context->resume_semaphore.availableApprox(), 0);
    EXPECT_EQ(context->started_semaphore.availableApprox(), 0);

    on_worker([&] {
        // A new host thread has no owner until bind_worker gives it one.
        EXPECT_EQ(current_execution(), nullptr);
        bind_worker(context);
        ASSERT_NE(current_execution(), nullptr);
        EXPECT_EQ(current_execution()->step_count, 0u);
        EXPECT_FALSE(current_execution()->started);
        EXPECT_EQ(current_context(), context);
        // The key joins the guest address with the registration serial, which is the total just
        // after this owner was registered.
        EXPECT_EQ(current_owner_key(), (OwnerKey{0x80300000, serials + 1}));
        EXPECT_EQ(current_entrypoint(), 0x80001234u);
        EXPECT_EQ(current_argument(), 77u);
        EXPECT_TRUE(owner_is_current());
        // An owner that was not restored has no start mode to take.
        EXPECT_EQ(take_restore_start(), RestoreStart::None);
    });
}

TEST_F(OwnersTest, InvalidOrDuplicateOwnersAreRefusedAndChangeNothing) {
    create(0x80300000);
    const uint64_t serials = total_registered_owners();
    const uint64_t lifetimes = logical_lifetime_counter();
    EXPECT_EQ(error_of([&] { create_owner(0, record(0x80300100), 0, 0); }), "Invalid execution owner");
    EXPECT_THROW(create_owner(0x80300100, nullptr, 0, 0), std::invalid_argument);
    EXPECT_EQ(error_of([&] { create_owner(0x80300000, record(0x80300000), 0, 0); }), "Thread already owned");
    // The same refusal as above, now checked for its exception type instead of its text.
    EXPECT_THROW(create_owner(0x80300000, record(0x80300000), 0, 0), std::logic_error);
    // The four refused calls used up neither a serial nor a lifetime number.
    EXPECT_EQ(total_registered_owners(), serials);
    EXPECT_EQ(logical_lifetime_counter(), lifetimes);
    EXPECT_EQ(stored_owner_count(), 1u);

    EXPECT_EQ(error_of([&] { context_for(record(0x80300100)); }), "Thread has no live execution owner");
    EXPECT_EQ(error_of([&] { address_for(record(0x80300100)); }), "Thread has no live execution owner");
    // A context that never went through create_owner, so the registry does not know it.
    UltraThreadContext stranger;
    // The bind fails, so the test's own host thread stays without an owner.
    EXPECT_THROW(bind_worker(&stranger), std::out_of_range);
    on_worker([] {
        EXPECT_EQ(current_execution(), nullptr);
        EXPECT_EQ(error_of([] { current_context(); }), "No current execution owner");
        EXPECT_EQ(error_of([] { current_owner_key(); }), "No current execution owner");
        EXPECT_EQ(error_of([] { current_entrypoint(); }), "No current execution owner");
        EXPECT_EQ(error_of([] { current_argument(); }), "No current execution owner");
        EXPECT_EQ(error_of([] { take_restore_start(); }), "No current execution owner");
        // These two answer false without an owner, where the calls above throw.
        EXPECT_FALSE(owner_is_current());
        EXPECT_FALSE(finish_current_owner());
    });
}

TEST_F(OwnersTest, RecreatedThreadGetsANewOwnerWhileTheOldOneIsStillStored) {
    UltraThreadContext* old_context = create(0x80300000);
    OwnerKey old_key{};
    on_worker([&] {
        bind_worker(old_context);
        // The key can only be read on a thread bound to the owner, so it is carried out through a
        // captured local.
        old_key = current_owner_key();
    });
    EXPECT_EQ(detach_owner(record(0x80300000)), old_context);
    // Detaching clears the link in the thread record, so a second detach finds nothing and returns
    // null.
    EXPECT_EQ(thread_host_context(record(0x80300000)), nullptr);
    EXPECT_EQ(detach_owner(record(0x80300000)), nullptr);

    UltraThreadContext* new_context = create(0x80300000);
    OwnerKey new_key{};
    on_worker([&] {
        bind_worker(new_context);
        new_key = current_owner_key();
    });
    // Both owners have the same address, so only the serial tells them apart.
    EXPECT_EQ(new_key.serial, old_key.serial + 1);
    // Stored counts owners until they are released, live only those not detached: the old owner is
    // in the first count alone.
    EXPECT_EQ(stored_owner_count(), 2u);
    EXPECT_EQ(live_owner_count(), 1u);
    EXPECT_FALSE(key_is_live(old_key));
    EXPECT_TRUE(key_is_live(new_key));
    EXPECT_EQ(context_for(record(0x80300000)), new_context);

    // The old owner's host thread finds it no longer owns the thread.
    on_worker([&] {
        // An owner that is detached but still stored can still be bound.
        bind_worker(old_context);
        EXPECT_FALSE(owner_is_current());
        // The address now belongs to the newer serial, so the old owner has nothing left to
        // finish.
        EXPECT_FALSE(finish_current_owner());
    });
}

TEST_F(OwnersTest, FinishingTheCurrentOwnerSucceedsOnce) {
    UltraThreadContext* context = create(0x80300000);
    on_worker([&] {
        bind_worker(context);
        EXPECT_TRUE(finish_current_owner());
        // The first call already ended the ownership, so a second one reports false and does not
        // throw.
        EXPECT_FALSE(finish_current_owner());
        EXPECT_FALSE(owner_is_current());
        EXPECT_NE(current_execution(), nullptr);  // the pointer is never reset
    });
    EXPECT_EQ(live_owner_count(), 0u);

    // Here another thread ends the ownership first by detaching, and the owner's own finish then
    // reports false.
    UltraThreadContext* destroyed = create(0x80300100);
    EXPECT_EQ(detach_owner(record(0x80300100)), destroyed);
    on_worker([&] {
        bind_worker(destroyed);
        EXPECT_FALSE(finish_current_owner());
    });
}

TEST_F(OwnersTest, ReleaseNeedsAJoinedDetachedOwner) {
    UltraThreadContext* context = create(0x80300000);
    // Refused because the owner is still live, although it has no host thread to join.
    EXPECT_EQ(error_of([&] { release_joined_owner(context); }), "Cannot release an unjoined or live execution owner");
    detach_owner(record(0x80300000));
    // The body ends at once, but the thread object stays joinable until join(), and that alone is
    // enough to refuse the release.
    context->host_thread = std::thread([] {});
    EXPECT_EQ(error_of([&] { release_joined_owner(context); }), "Cannot release an unjoined or live execution owner");
    // The refused releases removed nothing.
    EXPECT_EQ(stored_owner_count(), 1u);
    context->host_thread.join();
    release(context);
    EXPECT_EQ(stored_owner_count(), 0u);
    // The owner is no longer stored, so a second release gets the same error.
    EXPECT_EQ(error_of([&] { release_joined_owner(context); }), "Cannot release an unjoined or live execution owner");
}

// Whatever ends the process may do so while a guest thread's host thread runs
// (Xlib's exit when the display connection is lost): the exit ends it with its
// own status, not with the abort of the stored owner's running thread object
// destroyed at exit.
TEST_F(OwnersTest, AnExitWhileAGuestThreadRunsEndsWithItsOwnStatus) {
    // The statement runs in a child process, so its owner and its endless thread never enter this
    // process's registry, and TearDown has nothing to do for them.
    EXPECT_EXIT(
        {
            UltraThreadContext* context = create_owner(0x80300000, record(0x80300000), 0x80001000, 0);
            std::atomic<bool> running{false};
            context->host_thread = std::thread([&running] {
                // Tells the main thread that the host thread is really running; without the wait
                // for it, the exit could come before the thread's first step.
                running.store(true);
                // Never ends, so the thread is certain to be still running and joinable at the
                // exit.
                while (true) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            });
            while (!running.load()) {
                std::this_thread::yield();
            }
            std::fprintf(stderr, "exiting while a guest thread runs\n");
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "^exiting while a guest thread runs\n$");
}

TEST_F(OwnersTest, RetiringDetachesEveryOwnerAndWakesEveryStoredOne) {
    UltraThreadContext* contexts[] = {create(0x80300000), create(0x80300100), create(0x80300200), create(0x80300300)};
    detach_owner(record(0x80300300));  // detached but not yet released
    // The count is of stored owners: three live ones and the one detached before.
    EXPECT_EQ(retire_all_owners(), 4u);
    EXPECT_EQ(live_owner_count(), 0u);
    EXPECT_EQ(stored_owner_count(), 4u);
    for (UltraThreadContext* context : contexts) {
        // Exactly one signal each. The detached owner gets one too, so that its host thread can
        // leave its wait as well.
        EXPECT_EQ(context->resume_semaphore.availableApprox(), 1);
    }
    // The fourth record is left out, because detach_owner had cleared its link before.
    for (uint32_t address : {0x80300000u, 0x80300100u, 0x80300200u}) {
        EXPECT_EQ(thread_host_context(record(address)), nullptr);
    }
}

TEST_F(OwnersTest, ExportListsLiveOwnersByAddressWithDeepCopiedFrames) {
    EXPECT_TRUE(export_owners().empty());
    // Made before the owner with the lower address, so creation order and address order differ and
    // the export has to sort.
    UltraThreadContext* high = create(0x80400000, 0x80002000, 2);
    create(0x80300000, 0x80001000, 1);
    create(0x80350000);
    // Lies between the other two addresses and is detached, so it must be missing from the export.
    detach_owner(record(0x80350000));
    on_worker([&] {
        bind_worker(high);
        // The owner's own execution, not a copy: what is written here is what the export reads.
        Execution& execution = *current_execution();
        execution.context.r[guest::sp] = 0x803FFFF0;
        execution.frames.push_back(Frame{0x0000100100000000ull, 5, {1, 2, 3, 4}, {9, 8}});
        execution.hle_id = hle_routine_id("osRecvMesg_relux");
        execution.hle_phase = HlePhase::Blocked;
        execution.hle_args = {1, 2, 3, 4};
        execution.hle_result = -1;
        execution.hle_tail = 1;
        execution.rounding_mode = 0x400;
        execution.step_count = 12;
        execution.started = 1;
        execution.pending_scheduler_op = PendingSchedulerOp::CheckRunQueue;
    });
    std::vector<OwnerRecord> records = export_owners();
    // Ends the test if a record is missing, before the indexing below.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].address, 0x80300000u);
    EXPECT_EQ(records[0].entry, 0x80001000u);
    EXPECT_EQ(records[1].address, 0x80400000u);
    const OwnerRecord& saved = records[1];
    EXPECT_EQ(saved.argument, 2u);
    EXPECT_EQ(saved.context.r[guest::sp], 0x803FFFF0u);
    ASSERT_EQ(saved.frames.size(), 1u);
    // The scratch words are a vector of their own inside each frame, so they show whether the copy
    // reaches below the frame list.
    EXPECT_EQ(saved.frames[0].scratch, (std::vector<uint64_t>{9, 8}));
    EXPECT_EQ(saved.frames[0].saved, (std::array<uint64_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(saved.hle_phase, HlePhase::Blocked);
    EXPECT_EQ(saved.hle_result, -1);
    EXPECT_EQ(saved.step_count, 12u);
    EXPECT_EQ(saved.pending_scheduler_op, PendingSchedulerOp::CheckRunQueue);
    // A deep copy: changing the live frames leaves the record alone.
    on_worker([&] {
        // The same owner may be bound again from another host thread after the first has ended.
        bind_worker(high);
        current_execution()->frames[0].scratch[0] = 0;
    });
    EXPECT_EQ(saved.frames[0].scratch[0], 9u);
}

TEST_F(OwnersTest, RestoredOwnersKeepTheSavedStateAndItsLifetime) {
    // The counter has to be set before any owner exists, and must reach at least the saved
    // lifetime, here 5.
    set_logical_lifetime_counter(5);
    OwnerRecord saved;
    saved.address = 0x80300000;
    saved.logical_lifetime = 5;
    saved.entry = 0x80001000;
    saved.argument = 3;
    saved.context.r[guest::a0] = 3;
    saved.frames.push_back(Frame{0x0000100100000010ull, 2, {}, {7}});
    saved.hle_id = 99;
    saved.hle_phase = HlePhase::Issued;
    saved.started = 1;
    saved.step_count = 40;

    // The start mode is checked before the lifetime.
    OwnerRecord no_lifetime = saved;
    no_lifetime.logical_lifetime = 0;
    // This record has two errors, a lifetime of 0 and no start mode, and the start mode is the one
    // reported.
    EXPECT_EQ(error_of([&] { create_restored_owner(no_lifetime, record(0x80300000), RestoreStart::None); }),
              "Restored owner needs a start mode");
    EXPECT_THROW(create_restored_owner(saved, record(0x80300000), RestoreStart::None), std::invalid_argument);
    EXPECT_EQ(error_of([&] { create_restored_owner(no_lifetime, record(0x80300000), RestoreStart::WaitForResume); }),
              "Restored logical lifetime outside the restored counter");
    OwnerRecord beyond = saved;
    // One above the counter of 5. Valid lifetimes run from 1 to the counter, so 5 itself is
    // accepted further down.
    beyond.logical_lifetime = 6;
    EXPECT_EQ(error_of([&] { create_restored_owner(beyond, record(0x80300000), RestoreStart::WaitForResume); }),
              "Restored logical lifetime outside the restored counter");
    // None of the refused restores left an owner behind.
    EXPECT_EQ(stored_owner_count(), 0u);

    const uint64_t serials = total_registered_owners();
    UltraThreadContext* context = restore(saved, RestoreStart::ParkUntilResume);
    // A restored owner gets a new serial like any other, but keeps its saved lifetime, so the
    // counter stays at 5.
    EXPECT_EQ(total_registered_owners(), serials + 1);
    EXPECT_EQ(logical_lifetime_counter(), 5u);
    EXPECT_EQ(thread_host_context(record(0x80300000)), context);
    on_worker([&] {
        bind_worker(context);
        // Taking the mode clears it, so the second call returns None and the special start happens
        // once.
        EXPECT_EQ(take_restore_start(), RestoreStart::ParkUntilResume);
        EXPECT_EQ(take_restore_start(), RestoreStart::None);
        const Execution& execution = *current_execution();
        EXPECT_EQ(execution.context.r[guest::a0], 3u);
        ASSERT_EQ(execution.frames.size(), 1u);
        EXPECT_EQ(execution.frames[0].scratch, (std::vector<uint64_t>{7}));
        EXPECT_EQ(execution.hle_id, 99u);
        EXPECT_EQ(execution.step_count, 40u);
        EXPECT_EQ(current_entrypoint(), 0x80001000u);
        EXPECT_EQ(current_argument(), 3u);
    });
    // A second export gives the saved lifetime back unchanged, so saving and restoring can be
    // repeated.
    EXPECT_EQ(export_owners()[0].logical_lifetime, 5u);

    // The next thread the game creates continues the saved numbering.
    create(0x80300100);
    // The saved 5 is followed by 6, so a new thread cannot share a lifetime with a restored one.
    EXPECT_EQ(logical_lifetime_counter(), 6u);
}

TEST_F(OwnersTest, LifetimeCounterChangesOnlyWithoutLiveOwners) {
    create(0x80300000);
    const uint64_t lifetimes = logical_lifetime_counter();
    EXPECT_EQ(error_of([] { set_logical_lifetime_counter(100); }),
              "Logical lifetime counter changes only with no live owner");
    EXPECT_EQ(logical_lifetime_counter(), lifetimes);
    // Retired owners are still stored but no longer live, which is enough for the counter to be
    // set.
    retire_all_owners();
    // The highest value: one more would wrap round to 0, which is not a valid lifetime, so
    // creation has to fail.
    set_logical_lifetime_counter(std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(error_of([&] { create_owner(0x80300100, record(0x80300100), 0, 0); }), "Logical lifetime exhausted");
    EXPECT_THROW(create_owner(0x80300100, record(0x80300100), 0, 0), std::overflow_error);
    // Just the owner retired above; the two failed creations stored nothing.
    EXPECT_EQ(stored_owner_count(), 1u);
}

TEST_F(OwnersTest, ConcurrentThreadsMakeAndReleaseTheirOwnOwners) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    const uint64_t serials = total_registered_owners();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The loop variable is captured by value, as the loop changes it while the thread already
        // runs.
        threads.emplace_back([&, t] {
            // Each thread has an address of its own, such as 0x80300300 for t = 3, because two
            // live owners of one address would be refused.
            const uint32_t address = 0x80300000u + 0x100u * static_cast<uint32_t>(t);
            for (int round = 0; round < kRounds; ++round) {
                // Called directly and not through create(), whose list has no lock and must not be
                // changed by several threads.
                UltraThreadContext* context = create_owner(address, record(address), 0, 0);
                // A fresh host thread each round, since a thread's current owner is never reset.
                std::thread host([context] {
                    bind_worker(context);
                    EXPECT_TRUE(owner_is_current());
                    EXPECT_TRUE(finish_current_owner());
                });
                // The join has to come before the release; finishing the owner on that thread has
                // already made it no longer live.
                host.join();
                // Finishing clears the link in the thread record just as detaching does, so the
                // next round can use the address again.
                EXPECT_EQ(thread_host_context(record(address)), nullptr);
                release_joined_owner(context);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // 4 threads with 200 rounds each make 800 serials: none is lost or given out twice.
    EXPECT_EQ(total_registered_owners(), serials + kThreads * kRounds);
    EXPECT_EQ(live_owner_count(), 0u);
    EXPECT_EQ(stored_owner_count(), 0u);
}

}  // namespace
}  // namespace phc::continuation
