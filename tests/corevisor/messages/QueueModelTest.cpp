// A small reference model of the run queue, the message-queue wait lists and
// the message rings, checked against the real code over random sequences of
// operations (there is no independent N64 OS to compare with).
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <vector>

#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/threads/Threads.h"
#include "tests/fixtures/GuestRdram.h"

namespace {

using namespace corevisor;
using phc::test::GuestRdram;

// Runs random queue and ring operations on the real code in guest memory and on a plain C++ model,
// and compares the two after each step. The Model constructor lays out threads and queues in guest
// memory; step() applies one operation to both sides and check() reads guest memory back. Sends
// and receives tie the parts together, since a success can move a waiting thread to the run queue.
// The head of the run queue lives outside GuestRdram, so it has to be reset before a new Model
// starts from empty lists.
constexpr int kThreads = 12;
constexpr int kQueues = 3;

struct ModelThread {
    uint32_t address;
    int32_t priority;
    uint32_t queue = 0;  // the list holding it, 0 for none
    uint16_t state = 0;
};

struct ModelRing {
    uint32_t address;
    uint32_t ring;
    int32_t capacity;
    // Slot of the oldest message. Message i sits in slot (first + i) % capacity: with capacity 4
    // and first 3, messages 0 and 1 are in slots 3 and 0.
    int32_t first = 0;
    std::deque<uint32_t> messages;
};

class Model {
public:
    Model(GuestRdram& ram, uint32_t seed) : ram_(ram), random_(seed) {
        for (int i = 0; i < kThreads; ++i) {
            const uint32_t address = 0x80100000u + static_cast<uint32_t>(i) * 0x40u;
            threads_.push_back({address, pick(0, 4)});
            ram.set_u32(address + thread_field::next, 0);
            ram.set_u32(address + thread_field::priority, static_cast<uint32_t>(threads_.back().priority));
            ram.set_u32(address + thread_field::queue, 0);
            ram.set_u32(address + thread_field::state, 0);
        }
        // Indexing creates an empty list. The seven keys must exist from the start, because
        // any_list() and check() see only lists that are in the map.
        lists_[kRunningQueue];
        for (int q = 0; q < kQueues; ++q) {
            const uint32_t address = 0x80200000u + static_cast<uint32_t>(q) * 0x100u;
            // Capacities of -1 and 0 are drawn too; such a queue refuses each send and receive.
            // The ring starts 0x40 past its queue, and its four slots at most end before the next
            // queue.
            rings_.push_back({address, address + 0x40, pick(-1, 4), 0, {}});
            osCreateMesgQueue(ram.rdram(), address, address + 0x40, rings_.back().capacity);
            lists_[address + queue_field::waiting_receivers];
            lists_[address + queue_field::waiting_senders];
        }
    }

    void step() {
        switch (pick(0, 6)) {
            case 0:
                insert();
                break;
            case 1:
                pop();
                break;
            case 2:
                remove();
                break;
            case 3:
                reprioritise();
                break;
            case 4:
                send(false);
                break;
            case 5:
                send(true);
                break;
            case 6:
                receive();
                break;
        }
    }

    void check() {
        uint8_t* rdram = ram_.rdram();
        for (const auto& [queue, expected] : lists_) {
            std::vector<uint32_t> real;
            // A sound list holds at most 12 threads. The size limit ends the walk after 13, so a
            // list linked into a loop fails the comparison instead of hanging the test.
            for (uint32_t t = thread_queue_peek(rdram, queue); t != 0 && real.size() <= kThreads;
                 t = thread_next(rdram, t)) {
                real.push_back(t);
            }
            ASSERT_EQ(real, expected) << "list " << std::hex << queue;
        }
        for (const ModelThread& t : threads_) {
            ASSERT_EQ(thread_queue_of(rdram, t.address), t.queue);
            ASSERT_EQ(thread_state(rdram, t.address), t.state);
            ASSERT_EQ(thread_priority(rdram, t.address), t.priority);
        }
        for (const ModelRing& r : rings_) {
            ASSERT_EQ(ram_.s32(r.address + queue_field::valid_count), static_cast<int32_t>(r.messages.size()));
            ASSERT_EQ(ram_.s32(r.address + queue_field::first), r.first);
            for (size_t i = 0; i < r.messages.size(); ++i) {
                // The modulo is never reached with a capacity of 0 or -1, since send() adds no
                // message to such a ring.
                const uint32_t slot = static_cast<uint32_t>((r.first + static_cast<int32_t>(i)) % r.capacity);
                ASSERT_EQ(ram_.u32(r.ring + 4 * slot), r.messages[i]);
            }
        }
    }

private:
    // Both ends are included. Draws share one generator, so adding or reordering a draw changes
    // the rest of the sequence for a given seed.
    int32_t pick(int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random_); }

    template <typename T>
    T& any(std::vector<T>& items) {
        return items[static_cast<size_t>(pick(0, static_cast<int32_t>(items.size()) - 1))];
    }

    uint32_t any_list() {
        auto it = lists_.begin();
        std::advance(it, pick(0, static_cast<int32_t>(lists_.size()) - 1));
        return it->first;
    }

    // Addresses in lists_ come from threads_, so the search finds a match; an address from
    // elsewhere must not be passed.
    ModelThread& thread_at(uint32_t address) {
        return *std::find_if(threads_.begin(), threads_.end(),
                             [&](const ModelThread& t) { return t.address == address; });
    }

    void model_insert(uint32_t queue, ModelThread& t) {
        auto& list = lists_[queue];
        auto at =
            std::find_if(list.begin(), list.end(), [&](uint32_t a) { return thread_at(a).priority <= t.priority; });
        list.insert(at, t.address);
        t.queue = queue;
    }

    uint32_t model_pop(uint32_t queue) {
        auto& list = lists_[queue];
        if (list.empty()) {
            return 0;
        }
        const uint32_t head = list.front();
        list.erase(list.begin());
        thread_at(head).queue = 0;
        return head;
    }

    void insert() {
        ModelThread& t = any(threads_);
        // A thread has a single next link and can be on one list only, so a queued one is left
        // alone and the step does nothing.
        if (t.queue != 0) {
            return;
        }
        const uint32_t queue = any_list();
        thread_queue_insert(ram_.rdram(), queue, t.address);
        model_insert(queue, t);
    }

    void pop() {
        const uint32_t queue = any_list();
        ASSERT_EQ(thread_queue_pop(ram_.rdram(), queue), model_pop(queue));
    }

    void remove() {
        ModelThread& t = any(threads_);
        // A queued thread is removed from its own list about three times in four. Otherwise any
        // list is drawn, so that removing a thread from a list that does not hold it is tried as
        // well and has to return false.
        const uint32_t queue = t.queue != 0 && pick(0, 3) != 0 ? t.queue : any_list();
        auto& list = lists_[queue];
        const auto found = std::find(list.begin(), list.end(), t.address);
        const bool expected = found != list.end();
        if (expected) {
            list.erase(found);
            t.queue = 0;
        }
        ASSERT_EQ(thread_queue_remove(ram_.rdram(), queue, t.address), expected);
    }

    // osSetThreadPri of another thread: a queued thread is re-sorted in its list.
    void reprioritise() {
        ModelThread& t = any(threads_);
        t.priority = pick(0, 4);
        ram_.set_u32(t.address + thread_field::priority, static_cast<uint32_t>(t.priority));
        if (t.queue != 0) {
            const uint32_t queue = t.queue;
            ASSERT_TRUE(thread_queue_remove(ram_.rdram(), queue, t.address));
            thread_queue_insert(ram_.rdram(), queue, t.address);
            auto& list = lists_[queue];
            list.erase(std::find(list.begin(), list.end(), t.address));
            model_insert(queue, t);
        }
    }

    // A successful operation makes the first waiter of the other side runnable.
    void wake_first(uint32_t list) {
        // An empty wait list gives 0 and nothing is woken. Otherwise the thread leaves the wait
        // list before it joins the run queue, and this is the one place where the model changes a
        // state.
        if (const uint32_t head = model_pop(list)) {
            ModelThread& t = thread_at(head);
            model_insert(kRunningQueue, t);
            t.state = 1;
        }
    }

    void send(bool jam) {
        ModelRing& r = any(rings_);
        const auto message = static_cast<uint32_t>(pick(1, 1000));
        const bool room = r.capacity > 0 && static_cast<int32_t>(r.messages.size()) < r.capacity;
        ASSERT_EQ(do_send(ram_.rdram(), r.address, message, jam, false), room);
        if (!room) {
            return;
        }
        if (jam) {
            // A jammed message goes in front of the oldest one. Adding the capacity first keeps
            // the value from going negative: first 0 with capacity 4 becomes 3.
            r.first = (r.first + r.capacity - 1) % r.capacity;
            r.messages.push_front(message);
        } else {
            r.messages.push_back(message);
        }
        wake_first(r.address + queue_field::waiting_receivers);
    }

    void receive() {
        ModelRing& r = any(rings_);
        const bool any_message = r.capacity > 0 && !r.messages.empty();
        constexpr uint32_t kOut = 0x80300000u;
        // Messages are drawn from 1 up, so with this word cleared a receive that reports success
        // but stores nothing fails the comparison below.
        ram_.set_u32(kOut, 0);
        ASSERT_EQ(do_recv(ram_.rdram(), r.address, kOut, false), any_message);
        if (!any_message) {
            return;
        }
        ASSERT_EQ(ram_.u32(kOut), r.messages.front());
        r.messages.pop_front();
        r.first = (r.first + 1) % r.capacity;
        wake_first(r.address + queue_field::waiting_senders);
    }

    GuestRdram& ram_;
    std::mt19937 random_;
    std::vector<ModelThread> threads_;
    std::vector<ModelRing> rings_;
    // Waiting threads in order, keyed by list address. A thread's address is in a list exactly
    // when its queue field holds that key, so both must change together.
    std::map<uint32_t, std::vector<uint32_t>> lists_;
};

TEST(QueueModel, RealQueuesMatchTheModelOverRandomSequences) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        savestate::set_running_queue_head(0);
        GuestRdram ram;
        Model model(ram, seed);
        for (int i = 0; i < 1500; ++i) {
            // An ASSERT inside step() or check() only returns from that method. This wrapper ends
            // the whole test, so later steps do not run on sides that already differ.
            ASSERT_NO_FATAL_FAILURE(model.step());
            ASSERT_NO_FATAL_FAILURE(model.check());
        }
    }
    savestate::set_running_queue_head(0);
}

}  // namespace
