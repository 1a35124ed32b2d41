// Message queue calls on records in RDRAM, on a game thread that runs no guest
// thread (as the start-up code does), so nothing blocks or switches.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/threads/Threads.h"
#include "tests/fixtures/GuestRdram.h"

namespace {

using namespace corevisor;
using phc::test::GuestRdram;

// Checks creating, sending, jamming and receiving on queue records laid out in guest memory, along
// with the wake-up of waiting guest threads. The fixture's helpers act on one queue address, and
// each test creates the queue with the capacity it needs before using them. Results are read both
// from the return values and from the raw record, so the field layout is tested too. Calls that
// cannot go on either return -1 or throw, depending on whether the queue is merely full or empty,
// or its record is corrupt.
constexpr uint32_t kQueue = 0x80020000u;
constexpr uint32_t kRing = 0x80020100u;
constexpr uint32_t kOut = 0x80020200u;

class MessageQueue : public ::testing::Test {
protected:
    void SetUp() override {
        set_main_thread();
        // The running queue's head is kept outside the guest memory, so it outlives a fixture. One
        // test puts threads on that queue, and a stale head would point at thread records that the
        // next test does not have.
        savestate::set_running_queue_head(0);
    }
    void TearDown() override {
        savestate::import_external_inbox({});
        savestate::set_running_queue_head(0);
    }

    // Flag 0 makes a call return -1 where it would otherwise block; blocking is impossible on this
    // thread.
    int32_t send(uint32_t message, int32_t flags = 0) { return osSendMesg(ram_.rdram(), kQueue, message, flags); }
    int32_t jam(uint32_t message) { return osJamMesg(ram_.rdram(), kQueue, message, 0); }
    int32_t recv(uint32_t destination = kOut, int32_t flags = 0) {
        return osRecvMesg(ram_.rdram(), kQueue, destination, flags);
    }
    int32_t count() { return ram_.s32(kQueue + queue_field::valid_count); }

    GuestRdram ram_;
};

TEST_F(MessageQueue, CreateWritesAnEmptyRecord) {
    // Fills all six words with junk first, so that a field the creation forgot to write would show
    // up.
    ram_.set_words(kQueue, {1, 2, 3, 4, 5, 6});
    osCreateMesgQueue(ram_.rdram(), kQueue, kRing, 8);
    for (uint32_t field :
         {queue_field::waiting_receivers, queue_field::waiting_senders, queue_field::valid_count, queue_field::first}) {
        EXPECT_EQ(ram_.u32(kQueue + field), 0u);
    }
    EXPECT_EQ(ram_.s32(kQueue + queue_field::capacity), 8);
    EXPECT_EQ(ram_.u32(kQueue + queue_field::messages), kRing);
}

TEST_F(MessageQueue, JamIsReceivedFirstAndAFullQueueRefusesASend) {
    osCreateMesgQueue(ram_.rdram(), kQueue, kRing, 2);
    ASSERT_EQ(send(11), 0);
    ASSERT_EQ(jam(22), 0);
    // The send puts 11 in slot 0. The jam steps the start back by one, from 0 round to the last
    // slot, 1, and puts 22 there. The later send of 33 reuses the slot that 22 left, which tests
    // the wrap in both directions.
    EXPECT_EQ(ram_.s32(kQueue + queue_field::first), 1);
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(send(33), -1);
    EXPECT_EQ(jam(44), -1);
    EXPECT_EQ(count(), 2);

    ASSERT_EQ(recv(), 0);
    EXPECT_EQ(ram_.u32(kOut), 22u);
    ASSERT_EQ(send(33), 0);
    ASSERT_EQ(recv(), 0);
    EXPECT_EQ(ram_.u32(kOut), 11u);
    ASSERT_EQ(recv(), 0);
    EXPECT_EQ(ram_.u32(kOut), 33u);
    EXPECT_EQ(recv(), -1);
}

TEST_F(MessageQueue, ReceiveIntoZeroDiscardsTheOldest) {
    osCreateMesgQueue(ram_.rdram(), kQueue, kRing, 4);
    send(1);
    send(2);
    ram_.set_u32(kOut, 0xDEAD);
    // Destination 0 means that the message is taken but stored nowhere: 1 leaves the queue and the
    // output word keeps its value.
    ASSERT_EQ(recv(0), 0);
    EXPECT_EQ(ram_.u32(kOut), 0xDEADu);
    ASSERT_EQ(recv(), 0);
    EXPECT_EQ(ram_.u32(kOut), 2u);
}

TEST_F(MessageQueue, OnlyFlagOneBlocks) {
    osCreateMesgQueue(ram_.rdram(), kQueue, kRing, 1);
    EXPECT_EQ(recv(kOut, 2), -1);
    // The value -1 has its lowest bit set as well, so this fails if the flag is tested as a bit
    // instead of compared with 1.
    EXPECT_EQ(recv(kOut, -1), -1);
    send(5);
    EXPECT_EQ(send(6, 2), -1);
    // Flag 1 would block, which a thread that runs no guest thread cannot do.
    EXPECT_THROW(send(6, 1), std::runtime_error);
}

TEST_F(MessageQueue, CapacityZeroOrLessIsFullAndEmpty) {
    for (int32_t capacity : {0, -1, INT32_MIN}) {
        SCOPED_TRACE(capacity);
        osCreateMesgQueue(ram_.rdram(), kQueue, kRing, capacity);
        EXPECT_EQ(send(1), -1);
        EXPECT_EQ(jam(1), -1);
        // The count is forced to 1 because an empty record would be refused anyway; this shows
        // that the capacity is looked at too.
        ram_.set_u32(kQueue + queue_field::valid_count, 1);  // even with a count
        EXPECT_EQ(recv(), -1);
    }
}

TEST_F(MessageQueue, CorruptRingsAreRefusedUnchanged) {
    struct Case {
        const char* what;
        int32_t count, first, capacity;
        uint32_t ring;
        bool sending;
    };
    // Each row breaks one rule: the start must lie in 0 to capacity - 1, the count in 0 to
    // capacity, and the whole ring inside RDRAM. The last row needs 0x40000000 * 4 bytes, which is
    // 0x100000000 and wraps to 0 in 32 bits, so the size check needs wider arithmetic.
    const Case cases[] = {
        {"first past the ring", 1, 4, 4, kRing, false},      {"negative first", 1, -1, 4, kRing, true},
        {"count above capacity", 5, 0, 4, kRing, false},     {"negative count", -2, 0, 4, kRing, true},
        {"ring outside RDRAM", 1, 0, 4, 0x9FFFFFF8u, false}, {"ring longer than RDRAM", 0, 0, 0x40000000, kRing, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ram_.set_words(kQueue, {0, 0, static_cast<uint32_t>(c.count), static_cast<uint32_t>(c.first),
                                static_cast<uint32_t>(c.capacity), c.ring});
        const auto before = ram_.bytes(kQueue, queue_field::extent);
        if (c.sending) {
            EXPECT_THROW(send(9), std::runtime_error);
        } else {
            EXPECT_THROW(recv(), std::runtime_error);
        }
        // The check must come before any write: a refused call leaves the record byte for byte as
        // it was.
        EXPECT_EQ(ram_.bytes(kQueue, queue_field::extent), before);
    }
    EXPECT_THROW(osRecvMesg(ram_.rdram(), 0x00000010u, kOut, 0), phc::guest::MemoryFault);
}

TEST_F(MessageQueue, SuccessWakesTheFirstWaiterOfTheOtherSide) {
    uint8_t* rdram = ram_.rdram();
    osCreateMesgQueue(rdram, kQueue, kRing, 1);
    const uint32_t low = 0x80030000u, high = 0x80030040u;
    ram_.set_u32(low + thread_field::priority, 1);
    ram_.set_u32(high + thread_field::priority, 7);
    thread_queue_insert(rdram, kQueue + queue_field::waiting_receivers, low);
    // Inserted second but with the higher priority, this thread goes ahead of the other, and so it
    // is the one the send wakes.
    thread_queue_insert(rdram, kQueue + queue_field::waiting_receivers, high);
    set_thread_state(rdram, high, ThreadState::Waiting);

    ASSERT_EQ(send(1), 0);
    EXPECT_EQ(savestate::get_running_queue_head(), high);
    EXPECT_EQ(thread_state(rdram, high), 1);
    EXPECT_EQ(thread_queue_peek(rdram, kQueue), low);

    // Moves the remaining thread from the receivers to the senders, so that the receive has
    // someone to wake. It joins the running queue behind the thread with priority 7.
    thread_queue_insert(rdram, kQueue + queue_field::waiting_senders, thread_queue_pop(rdram, kQueue));
    ASSERT_EQ(recv(), 0);
    EXPECT_EQ(thread_queue_peek(rdram, kRunningQueue), high);
    EXPECT_EQ(thread_next(rdram, high), low);
    EXPECT_TRUE(thread_queue_empty(rdram, kQueue + queue_field::waiting_senders));
}

TEST_F(MessageQueue, SendFromAHostThreadGoesThroughTheInbox) {
    uint8_t* rdram = ram_.rdram();
    osCreateMesgQueue(rdram, kQueue, kRing, 4);
    int32_t result = 1;
    std::thread device([&] {
        EXPECT_FALSE(is_game_thread());
        // Flag 1 does not block here: from a host thread the call only posts to the inbox and
        // returns 0, leaving the queue's count at 0 until the game thread receives.
        result = osSendMesg(rdram, kQueue, 7, 1);
        osJamMesg(rdram, kQueue, 8, 0);
    });
    // Joining first makes the other thread's write to the result visible and guarantees that both
    // posts are in the inbox. The jam then comes out before the earlier send.
    device.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(count(), 0);
    ASSERT_EQ(recv(), 0);  // the receive delivers the inbox first
    EXPECT_EQ(ram_.u32(kOut), 8u);
    ASSERT_EQ(recv(), 0);
    EXPECT_EQ(ram_.u32(kOut), 7u);
}

TEST(MessageQueueMacros, ReadTheHostRecord) {
    OSMesgQueue queue{0, 0, 2, 0, 2, 0};
    EXPECT_EQ(MQ_GET_COUNT(&queue), 2);
    EXPECT_TRUE(MQ_IS_FULL(&queue));
    EXPECT_FALSE(MQ_IS_EMPTY(&queue));
    queue.valid_count = 0;
    EXPECT_TRUE(MQ_IS_EMPTY(&queue));
    EXPECT_FALSE(MQ_IS_FULL(&queue));
}

TEST(VirtualToPhysical, StripsOnlyTheDirectMappedSegments) {
    // Addresses from 0x80000000 to 0xBFFFFFFF keep their low 29 bits, so 0x80123456 becomes
    // 0x00123456. The rows just outside that range, 0x7FFFFFFF and 0xC0000000, must come back
    // unchanged.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0x80000000u, 0u},          {0xA0000000u, 0u},          {0x80123456u, 0x00123456u}, {0xBFFFFFFFu, 0x1FFFFFFFu},
        {0xC0000000u, 0xC0000000u}, {0x7FFFFFFFu, 0x7FFFFFFFu}, {0x00000400u, 0x00000400u}, {0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(osVirtualToPhysical(in), out) << std::hex << in;
    }
}

}  // namespace
