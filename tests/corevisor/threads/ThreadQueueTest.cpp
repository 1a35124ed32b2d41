// The priority-ordered thread lists linked through the thread records.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "corevisor/src/threads/Threads.h"
#include "tests/fixtures/GuestRdram.h"

namespace {

using namespace corevisor;
using phc::test::GuestRdram;

// Exercises insert, pop and remove on lists made only of thread records in guest memory; no guest
// thread is run. A list is named by its queue value: kWaitList is the address of its head word in
// RDRAM, while the head of kRunningQueue is kept outside RDRAM and reset around each test. Misuse
// by a caller raises std::logic_error, and a damaged chain raises std::runtime_error.
constexpr uint32_t kWaitList = 0x80010000u;  // a list-head word in RDRAM

class ThreadQueue : public ::testing::Test {
protected:
    void SetUp() override { savestate::set_running_queue_head(0); }
    void TearDown() override { savestate::set_running_queue_head(0); }

    uint32_t make_thread(int32_t priority) {
        // Records are 0x40 bytes apart: the first is at 0x80100000, the second at 0x80100040.
        // made_ starts at 0 again with each test's fixture.
        const uint32_t address = 0x80100000u + static_cast<uint32_t>(made_++) * 0x40u;
        ram_.set_u32(address + thread_field::next, 0);
        ram_.set_u32(address + thread_field::priority, static_cast<uint32_t>(priority));
        // A queue field of 0 means that the thread is in no list, which insert requires.
        ram_.set_u32(address + thread_field::queue, 0);
        return address;
    }

    // The list as addresses, head first.
    std::vector<uint32_t> list(uint32_t queue) {
        std::vector<uint32_t> out;
        // Ends at a zero link, so it suits intact lists; the cyclic one below is not walked this
        // way.
        for (uint32_t t = thread_queue_peek(ram_.rdram(), queue); t != 0; t = thread_next(ram_.rdram(), t)) {
            out.push_back(t);
        }
        return out;
    }

    GuestRdram ram_;
    int made_ = 0;
};

TEST_F(ThreadQueue, InsertGoesInFrontOfEqualPriorities) {
    uint8_t* rdram = ram_.rdram();
    const uint32_t p20 = make_thread(20), p10a = make_thread(10), p10b = make_thread(10), p5 = make_thread(5);
    // p10b goes in before p10a, and a newcomer lands in front of its equals, so the list reads
    // p10a, p10b.
    for (uint32_t t : {p5, p10b, p10a, p20}) {
        thread_queue_insert(rdram, kRunningQueue, t);
    }
    ASSERT_EQ(list(kRunningQueue), (std::vector<uint32_t>{p20, p10a, p10b, p5}));

    const uint32_t inserted = make_thread(10);
    thread_queue_insert(rdram, kRunningQueue, inserted);
    EXPECT_EQ(list(kRunningQueue), (std::vector<uint32_t>{p20, inserted, p10a, p10b, p5}));
    EXPECT_EQ(thread_queue_of(rdram, inserted), kRunningQueue);
    EXPECT_EQ(savestate::get_running_queue_head(), p20);
}

TEST_F(ThreadQueue, WaitListHeadLivesInRdram) {
    uint8_t* rdram = ram_.rdram();
    const uint32_t low = make_thread(1), high = make_thread(9);
    thread_queue_insert(rdram, kWaitList, low);
    // The higher priority goes to the front, so the head word itself changes from low to high.
    thread_queue_insert(rdram, kWaitList, high);
    EXPECT_EQ(ram_.u32(kWaitList), high);
    EXPECT_EQ(thread_queue_of(rdram, low), kWaitList);
    EXPECT_TRUE(thread_queue_empty(rdram, kRunningQueue));
}

TEST_F(ThreadQueue, PopClearsQueueButKeepsNext) {
    uint8_t* rdram = ram_.rdram();
    const uint32_t a = make_thread(3), b = make_thread(2);
    thread_queue_insert(rdram, kWaitList, a);
    thread_queue_insert(rdram, kWaitList, b);
    EXPECT_EQ(thread_queue_pop(rdram, kWaitList), a);
    EXPECT_EQ(thread_queue_of(rdram, a), 0u);
    // The popped record still links to b, so membership must be judged by the queue field and not
    // by next.
    EXPECT_EQ(thread_next(rdram, a), b);
    EXPECT_EQ(thread_queue_pop(rdram, kWaitList), b);
    // An empty list gives 0 rather than a failure.
    EXPECT_EQ(thread_queue_pop(rdram, kWaitList), 0u);
    EXPECT_TRUE(thread_queue_empty(rdram, kWaitList));
}

TEST_F(ThreadQueue, RemoveUnlinksAnywhereAndReportsMissing) {
    uint8_t* rdram = ram_.rdram();
    // The stranger shares b's priority, so a match by priority instead of by address would be
    // noticed.
    const uint32_t a = make_thread(3), b = make_thread(2), c = make_thread(1), stranger = make_thread(2);
    for (uint32_t t : {a, b, c}) {
        thread_queue_insert(rdram, kRunningQueue, t);
    }
    EXPECT_FALSE(thread_queue_remove(rdram, kRunningQueue, stranger));
    EXPECT_TRUE(thread_queue_remove(rdram, kRunningQueue, b));
    // Unlike pop, remove clears next as well.
    EXPECT_EQ(thread_next(rdram, b), 0u);
    EXPECT_EQ(thread_queue_of(rdram, b), 0u);
    EXPECT_EQ(list(kRunningQueue), (std::vector<uint32_t>{a, c}));
    // Here a is the head and c the last entry left, so these two calls cover the head update and
    // the change to an empty list.
    EXPECT_TRUE(thread_queue_remove(rdram, kRunningQueue, a));
    EXPECT_TRUE(thread_queue_remove(rdram, kRunningQueue, c));
    EXPECT_TRUE(thread_queue_empty(rdram, kRunningQueue));
}

TEST_F(ThreadQueue, InsertingAQueuedThreadIsRefused) {
    uint8_t* rdram = ram_.rdram();
    const uint32_t a = make_thread(5), b = make_thread(5);
    thread_queue_insert(rdram, kRunningQueue, a);
    thread_queue_insert(rdram, kRunningQueue, b);
    EXPECT_THROW(thread_queue_insert(rdram, kRunningQueue, a), std::logic_error);
    // A different list is refused too: a record has a single next field, so it can be in one list
    // at a time.
    EXPECT_THROW(thread_queue_insert(rdram, kWaitList, a), std::logic_error);
    EXPECT_EQ(list(kRunningQueue), (std::vector<uint32_t>{b, a}));
}

TEST_F(ThreadQueue, BrokenListsFromRdramAreRefused) {
    uint8_t* rdram = ram_.rdram();
    const uint32_t a = make_thread(5), b = make_thread(4);
    struct Case {
        const char* what;
        uint32_t a_next;
    };
    // A cycle (a -> b -> a) and a link outside RDRAM, as a savestate could hold.
    for (const Case& c : {Case{"cycle", b}, Case{"wild link", 0x00001000u}}) {
        SCOPED_TRACE(c.what);
        // The links are written directly, since going through insert would not produce such a
        // list.
        ram_.set_u32(kWaitList, a);
        ram_.set_u32(a + thread_field::next, c.a_next);
        ram_.set_u32(b + thread_field::next, a);
        // Priority 1 is below 5 and 4, so insert has to walk past the queued records and meets the
        // bad link. Remove has to search on as well, because this thread is not in the list.
        const uint32_t inserted = make_thread(1);
        EXPECT_THROW(thread_queue_insert(rdram, kWaitList, inserted), std::runtime_error);
        EXPECT_THROW(thread_queue_remove(rdram, kWaitList, inserted), std::runtime_error);
    }
}

TEST_F(ThreadQueue, RecordAccessorsFollowGuestByteOrder) {
    uint8_t* rdram = ram_.rdram();
    const uint32_t t = make_thread(1);
    set_thread_state(rdram, t, ThreadState::Waiting);
    EXPECT_EQ(thread_state(rdram, t), 3);
    // The 16-bit state at guest offset 0x10 is the upper half of its word.
    EXPECT_EQ(ram_.u32(t + 0x10), 0x00030000u);
    // 0xFFFFFFFD in guest memory has to read back as the signed id -3.
    ram_.set_u32(t + thread_field::id, static_cast<uint32_t>(-3));
    EXPECT_EQ(thread_id(rdram, t), -3);
    // The address lies outside RDRAM and must fault instead of giving a record.
    EXPECT_THROW(thread_record(rdram, 0x9FFFFFF0u), phc::guest::MemoryFault);
}

}  // namespace
