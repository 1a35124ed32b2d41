// The external inbox: delivery order, full targets, sealing, export and import.
// Runs on a game thread that runs no guest thread, as the start-up code does.
#include <gtest/gtest.h>

#include <vector>

#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/threads/Threads.h"
#include "tests/fixtures/GuestRdram.h"

namespace {

using namespace corevisor;
using phc::test::GuestRdram;
using savestate::InboxMessage;

// Checks how messages posted from outside the guest reach a guest queue, and what happens to them
// when that queue is full or the inbox is sealed. A post goes to the ready messages; a delivery
// moves it into its target queue, drops it, or holds it for a retry, according to its last flag.
// While sealed, posts are set aside as deferred until the unseal admits or drops them. Export and
// import work on the held and ready messages but not on the deferred ones. The inbox is shared by
// all the tests, so each one starts and ends by emptying it.
constexpr uint32_t kQueue = 0x80020000u;
constexpr uint32_t kRing = 0x80020100u;
constexpr uint32_t kOut = 0x80020200u;

class ExternalInbox : public ::testing::Test {
protected:
    void SetUp() override {
        // Marks the test's thread as the game thread, the side that delivers messages and may
        // touch the queues directly.
        set_main_thread();
        savestate::import_external_inbox({});
        osCreateMesgQueue(ram_.rdram(), kQueue, kRing, 8);
    }
    void TearDown() override {
        // Unsealing comes first because an import leaves the seal and the deferred posts in place;
        // without it a test that stopped while sealed would affect the next one.
        savestate::unseal_external_inbox(false);
        savestate::import_external_inbox({});
    }

    // Every message the queue holds, oldest first, taken out of it.
    std::vector<uint32_t> drain_queue() {
        std::vector<uint32_t> out;
        // The receive does not block, so the loop ends at the first failure, when the queue is
        // empty. It does not run a delivery itself; tests call that first.
        while (do_recv(ram_.rdram(), kQueue, kOut, false)) {
            out.push_back(ram_.u32(kOut));
        }
        return out;
    }

    GuestRdram ram_;
};

// The check the waits run before each wait on the inbox: the runtime's stop
// of the guest threads parks a waiting thread there. Here it ends the wait by
// throwing, on an empty inbox and with a message there alike.
struct Stopped {};
// Counts the calls so that the test can tell a check that ran from a wait that ended for some
// other reason.
int wait_checks = 0;
void stop_the_wait() {
    ++wait_checks;
    throw Stopped{};
}

TEST_F(ExternalInbox, BothWaitsRunTheWaitCheckBeforeWaitingAndTakeNothingWhenItStopsThem) {
    set_external_wait_check(&stop_the_wait);
    wait_checks = 0;
    EXPECT_THROW(wait_for_external_message(ram_.rdram()), Stopped);
    EXPECT_THROW(wait_for_external_message_timed(ram_.rdram(), 1000), Stopped);
    enqueue_external_message(kQueue, 7, false, false);
    EXPECT_THROW(wait_for_external_message(ram_.rdram()), Stopped);
    EXPECT_EQ(wait_checks, 3);
    EXPECT_EQ(external_ready_count(), 1u) << "a stopped wait takes nothing";
    // The check must be removed before the last wait, and TearDown does not do it: left in place,
    // it would throw out of every later wait.
    set_external_wait_check(nullptr);
    wait_for_external_message(ram_.rdram());
    EXPECT_EQ(drain_queue(), std::vector<uint32_t>{7});
}

TEST_F(ExternalInbox, EventsArriveInPostingOrderAndJamsGoInFront) {
    enqueue_external_message(kQueue, 1, false, false);
    enqueue_external_message(kQueue, 2, false, false);
    EXPECT_EQ(external_ready_count(), 2u);
    dequeue_external_messages(ram_.rdram());
    EXPECT_EQ(external_ready_count(), 0u);
    // Messages 1 and 2 already sit in the guest queue when this jam is delivered, so it goes in
    // front of them and not merely in front of the inbox.
    enqueue_external_message(kQueue, 3, true, false);
    dequeue_external_messages(ram_.rdram());
    EXPECT_EQ(drain_queue(), (std::vector<uint32_t>{3, 1, 2}));
}

TEST_F(ExternalInbox, FullTargetDropsPlainEventsAndRetriesTheOthersLater) {
    // Creates the queue again with room for one message, which the next line fills, so that both
    // posts find their target full.
    osCreateMesgQueue(ram_.rdram(), kQueue, kRing, 1);
    do_send(ram_.rdram(), kQueue, 100, false, false);
    enqueue_external_message(kQueue, 1, false, false);  // a retrace: dropped
    enqueue_external_message(kQueue, 2, false, true);   // a timer: kept
    dequeue_external_messages(ram_.rdram());
    EXPECT_EQ(external_held_count(), 1u);
    EXPECT_EQ(external_ready_count(), 0u);

    // The receive delivers first (still full), then makes room.
    ASSERT_EQ(osRecvMesg(ram_.rdram(), kQueue, kOut, 0), 0);
    EXPECT_EQ(ram_.u32(kOut), 100u);
    ASSERT_EQ(osRecvMesg(ram_.rdram(), kQueue, kOut, 0), 0);
    EXPECT_EQ(ram_.u32(kOut), 2u);
    EXPECT_EQ(external_held_count(), 0u);
    // Nothing is left: message 1 was dropped for good when it met the full queue, not just
    // delayed.
    EXPECT_EQ(osRecvMesg(ram_.rdram(), kQueue, kOut, 0), -1);
}

TEST_F(ExternalInbox, HeldRetriesGoBeforeNewerEventsOnceThereIsRoom) {
    osCreateMesgQueue(ram_.rdram(), kQueue, kRing, 1);
    do_send(ram_.rdram(), kQueue, 100, false, false);
    enqueue_external_message(kQueue, 1, false, true);
    dequeue_external_messages(ram_.rdram());
    // Makes room without a delivery, so message 1 is still held when message 2 is posted. The
    // single slot then shows which goes first: 1 takes it and 2 is held in turn.
    do_recv(ram_.rdram(), kQueue, kOut, false);
    enqueue_external_message(kQueue, 2, false, true);
    dequeue_external_messages(ram_.rdram());
    EXPECT_EQ(drain_queue(), (std::vector<uint32_t>{1}));
    dequeue_external_messages(ram_.rdram());
    EXPECT_EQ(drain_queue(), (std::vector<uint32_t>{2}));
}

TEST_F(ExternalInbox, AWaiterDoesNotTakeAHeldMessageAgainWhileItsTargetIsFull) {
    osCreateMesgQueue(ram_.rdram(), kQueue, kRing, 1);
    do_send(ram_.rdram(), kQueue, 100, false, false);
    enqueue_external_message(kQueue, 1, false, true);
    wait_for_external_message(ram_.rdram());  // takes it once; the target is full
    EXPECT_EQ(external_held_count(), 1u);
    // Were it posted straight back, every later wait would take it at once and
    // an idle thread would spin; held, it leaves the waiter blocked.
    for (int i = 0; i < 3; ++i) {
        wait_for_external_message_timed(ram_.rdram(), 1);
        EXPECT_EQ(external_ready_count(), 0u);
        EXPECT_EQ(external_held_count(), 1u);
    }
    do_recv(ram_.rdram(), kQueue, kOut, false);
    // No new message is ready here, only the held one. The untimed wait must still return, because
    // its target has room again; otherwise the test would hang.
    wait_for_external_message(ram_.rdram());  // delivers the held message
    EXPECT_EQ(drain_queue(), (std::vector<uint32_t>{1}));
}

TEST_F(ExternalInbox, TimedWaitOnAnEmptyInboxChangesNothing) {
    // Compares the whole queue record, so a wait that touched the waiting lists or the ring
    // position would show as well as one that added a message.
    const auto before = ram_.bytes(kQueue, queue_field::extent);
    wait_for_external_message_timed(ram_.rdram(), 1);
    EXPECT_EQ(ram_.bytes(kQueue, queue_field::extent), before);
    EXPECT_EQ(external_ready_count(), 0u);
}

TEST_F(ExternalInbox, SealedPostsAreDeferredThenAdmittedInOrder) {
    savestate::seal_external_inbox();
    EXPECT_TRUE(savestate::external_inbox_sealed());
    for (uint32_t m : {1u, 2u, 3u}) {
        enqueue_external_message(kQueue, m, false, false);
    }
    EXPECT_EQ(external_ready_count(), 0u);
    EXPECT_EQ(savestate::deferred_external_count(), 3u);
    // The pair is the number of posts admitted, then the number dropped.
    EXPECT_EQ(savestate::unseal_external_inbox(true), (std::pair<uint64_t, uint64_t>{3, 0}));
    EXPECT_FALSE(savestate::external_inbox_sealed());
    EXPECT_EQ(savestate::deferred_external_count(), 0u);
    EXPECT_EQ(external_ready_count(), 3u);
    dequeue_external_messages(ram_.rdram());
    EXPECT_EQ(drain_queue(), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(ExternalInbox, UnsealingWithoutAdmitDropsTheDeferredPosts) {
    savestate::seal_external_inbox();
    savestate::seal_external_inbox();  // twice is harmless
    for (uint32_t m : {1u, 2u, 3u}) {
        enqueue_external_message(kQueue, m, false, false);
    }
    EXPECT_EQ(savestate::unseal_external_inbox(false), (std::pair<uint64_t, uint64_t>{0, 3}));
    // A second unseal finds nothing deferred and reports 0 and 0, so calling it on an open inbox
    // does no harm.
    EXPECT_EQ(savestate::unseal_external_inbox(false), (std::pair<uint64_t, uint64_t>{0, 0}));
    dequeue_external_messages(ram_.rdram());
    EXPECT_TRUE(drain_queue().empty());
}

TEST_F(ExternalInbox, ExportKeepsEveryMessageDeliverableAndCounted) {
    enqueue_external_message(kQueue, 1, false, true);
    enqueue_external_message(kQueue, 2, true, false);
    // The export keeps posting order and records the jam as a flag. The reordering happens only on
    // delivery, where 2 goes in front of 1.
    const std::vector<InboxMessage> expected{{kQueue, 1, false, true}, {kQueue, 2, true, false}};
    EXPECT_EQ(savestate::export_external_inbox(), expected);
    EXPECT_EQ(savestate::export_external_inbox(), expected);
    EXPECT_EQ(external_ready_count(), 2u);
    dequeue_external_messages(ram_.rdram());
    EXPECT_EQ(drain_queue(), (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(external_ready_count(), 0u);
}

TEST_F(ExternalInbox, ExportListsHeldRetriesFirstAndImportReplacesThemToo) {
    constexpr uint32_t kFull = 0x80021000u;
    // A queue with capacity 0 never has room, so the message for it stays held through every
    // delivery.
    osCreateMesgQueue(ram_.rdram(), kFull, kRing + 0x40, 0);
    enqueue_external_message(kFull, 9, false, true);
    dequeue_external_messages(ram_.rdram());
    enqueue_external_message(kQueue, 1, false, false);
    EXPECT_EQ(savestate::export_external_inbox(),
              (std::vector<InboxMessage>{{kFull, 9, false, true}, {kQueue, 1, false, false}}));

    // Import replaces the whole content, held messages included: the one for the full queue is
    // gone afterwards, not added to.
    savestate::import_external_inbox({{kQueue, 5, false, false}});
    EXPECT_EQ(external_held_count(), 0u);
    EXPECT_EQ(external_ready_count(), 1u);
    EXPECT_EQ(savestate::export_external_inbox(), (std::vector<InboxMessage>{{kQueue, 5, false, false}}));
    dequeue_external_messages(ram_.rdram());
    EXPECT_EQ(drain_queue(), (std::vector<uint32_t>{5}));
}

TEST_F(ExternalInbox, ImportWorksWhileSealedAndLeavesTheDeferredPosts) {
    savestate::seal_external_inbox();
    enqueue_external_message(kQueue, 1, false, false);
    // Imported messages pass the seal and are ready at once, while post 1 from before stays
    // deferred and is then dropped by the unseal.
    savestate::import_external_inbox({{kQueue, 7, false, false}, {kQueue, 8, false, false}});
    EXPECT_EQ(external_ready_count(), 2u);
    EXPECT_EQ(savestate::deferred_external_count(), 1u);
    EXPECT_EQ(savestate::unseal_external_inbox(false), (std::pair<uint64_t, uint64_t>{0, 1}));
    dequeue_external_messages(ram_.rdram());
    EXPECT_EQ(drain_queue(), (std::vector<uint32_t>{7, 8}));
}

}  // namespace
