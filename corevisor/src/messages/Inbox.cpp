// The external inbox: every event made outside the running guest thread is
// posted here and delivered into its guest queue by the next guest thread that
// enters a message operation or waits. Posting and the savestate operations
// hold the inbox lock; taking is lock-free (guest threads are the only takers
// and run one at a time). The queue's semaphore always counts exactly the
// messages in it, because every take and put goes through the queue's own
// operations.
#include "corevisor/src/messages/Messages.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>

#include <concurrentqueue/blockingconcurrentqueue.h>

#include "corevisor/src/messages/Ring.h"
#include "corevisor/src/threads/Threads.h"
#include "execution/quiescence/Quiescence.h"

namespace corevisor {

namespace quiescence = phc::quiescence;

namespace {

constexpr const char* kTrace = "external-events";

struct Held {
    uint64_t order;  // when it was first held, for export in arrival order
    QueuedMessage message;
};

using HeldMap = std::map<uint32_t, std::deque<Held>>;

size_t held_size(const HeldMap& held) {
    size_t total = 0;
    for (const auto& [queue, messages] : held) {
        total += messages.size();
    }
    return total;
}

struct Inbox {
    std::mutex lock;
    moodycamel::BlockingConcurrentQueue<QueuedMessage> queue{192};
    // One producer token used under the lock keeps every post in one sub-queue,
    // so messages are taken in the order they were posted.
    moodycamel::ProducerToken token{queue};
    bool sealed = false;
    std::vector<QueuedMessage> deferred;
    // Messages taken while their target was full and that want a retry, by
    // target queue, oldest first. They wait here rather than in the queue, so
    // that a waiter does not take the same undeliverable message again and
    // again at full speed, and a pass stops at a target's first failure.
    // Guarded by the lock; `held_count` lets delivery skip the lock when empty.
    std::map<uint32_t, std::deque<Held>> held;
    std::atomic<size_t> held_count{0};
    uint64_t held_order = 0;
    uint64_t identity_counter = 0;
    uint64_t enqueue_counter = 0;
};

// Never destroyed: detached device threads (the timer thread) may post until
// the process ends.
Inbox& inbox() {
    static Inbox* instance = new Inbox;
    return *instance;
}

// The inbox exists before main, so device threads can post from their start.
[[maybe_unused]] Inbox& made_at_load = inbox();

std::atomic<void (*)()> wait_check{nullptr};

void run_wait_check() {
    if (void (*check)() = wait_check.load(std::memory_order_acquire)) {
        check();
    }
}

enum class Delivery { Delivered, Retry, Dropped };

Delivery deliver(uint8_t* rdram, const QueuedMessage& message) {
    const detail::Ring ring = detail::read_ring(rdram, message.queue);
    if (!ring.full()) {
        detail::ring_put(rdram, ring, message.message, message.jam);
        quiescence::note(kTrace, "delivered", message.identity);
        return Delivery::Delivered;
    }
    if (message.retry_when_full) {
        quiescence::note(kTrace, "retry", message.identity);
        return Delivery::Retry;
    }
    quiescence::note(kTrace, "drop-full", message.identity);
    return Delivery::Dropped;
}

void hold(const std::vector<QueuedMessage>& messages) {
    if (messages.empty()) {
        return;
    }
    Inbox& box = inbox();
    std::lock_guard<std::mutex> guard(box.lock);
    for (const QueuedMessage& message : messages) {
        box.held[message.queue].push_back({++box.held_order, message});
    }
    box.held_count.store(held_size(box.held), std::memory_order_release);
}

// Tries the held messages of every target, oldest first, until the target is
// full again; the rest stay held in order. Returns how many were delivered.
size_t retry_held(uint8_t* rdram) {
    Inbox& box = inbox();
    if (box.held_count.load(std::memory_order_acquire) == 0) {
        return 0;
    }
    HeldMap pending;
    {
        std::lock_guard<std::mutex> guard(box.lock);
        pending.swap(box.held);
        box.held_count.store(0, std::memory_order_release);
    }
    size_t delivered = 0;
    for (auto& [queue, messages] : pending) {
        while (!messages.empty()) {
            const Delivery outcome = deliver(rdram, messages.front().message);
            if (outcome == Delivery::Retry) {
                break;  // still full: nothing behind it can be delivered now
            }
            delivered += outcome == Delivery::Delivered ? 1 : 0;
            messages.pop_front();
        }
    }
    std::lock_guard<std::mutex> guard(box.lock);
    for (auto& [queue, messages] : pending) {
        // Anything held meanwhile is newer and goes behind.
        auto& target = box.held[queue];
        if (target.empty()) {
            target = std::move(messages);
        } else {
            target.insert(target.begin(), messages.begin(), messages.end());
        }
        if (target.empty()) {
            box.held.erase(queue);
        }
    }
    box.held_count.store(held_size(box.held), std::memory_order_release);
    return delivered;
}

// Delivers one taken message, holding it when its target is full and it wants
// a retry.
void deliver_taken(uint8_t* rdram, const QueuedMessage& message) {
    if (deliver(rdram, message) == Delivery::Retry) {
        hold({message});
    }
}

// The lock is held. Puts a message into the lock-free queue as a new post.
void enqueue_locked(Inbox& box, const QueuedMessage& message) {
    ++box.enqueue_counter;
    quiescence::note(kTrace, "enqueue", box.enqueue_counter);
    quiescence::note(kTrace, "identity", message.identity);
    box.queue.enqueue(box.token, message);
}

}  // namespace

void enqueue_external_message(uint32_t queue, uint32_t message, bool jam, bool retry_when_full) {
    post_external_message(QueuedMessage{queue, message, jam, retry_when_full, 0});
}

void post_external_message(QueuedMessage message) {
    Inbox& box = inbox();
    std::lock_guard<std::mutex> guard(box.lock);
    if (message.identity == 0) {
        message.identity = ++box.identity_counter;
    }
    if (box.sealed) {
        quiescence::note(kTrace, "deferred", message.identity);
        box.deferred.push_back(message);
        return;
    }
    enqueue_locked(box, message);
}

void dequeue_external_messages(uint8_t* rdram) {
    quiescence::game_safepoint();
    retry_held(rdram);
    Inbox& box = inbox();
    std::vector<QueuedMessage> still_full;
    QueuedMessage message;
    while (box.queue.try_dequeue(message)) {
        if (deliver(rdram, message) == Delivery::Retry) {
            still_full.push_back(message);
        }
    }
    hold(still_full);
}

void wait_for_external_message(uint8_t* rdram) {
    Inbox& box = inbox();
    QueuedMessage message;
    for (;;) {
        // A waiting guest thread passes a safepoint at least once a millisecond.
        run_wait_check();
        quiescence::game_safepoint();
        if (retry_held(rdram) > 0) {
            return;
        }
        if (box.queue.wait_dequeue_timed(message, 1000)) {
            break;
        }
    }
    deliver_taken(rdram, message);
}

void set_external_wait_check(void (*check)()) { wait_check.store(check, std::memory_order_release); }

void wait_for_external_message_timed(uint8_t* rdram, uint32_t milliseconds) {
    run_wait_check();
    quiescence::game_safepoint();
    if (retry_held(rdram) > 0) {
        return;
    }
    QueuedMessage message;
    if (inbox().queue.wait_dequeue_timed(message, static_cast<int64_t>(milliseconds) * 1000)) {
        deliver_taken(rdram, message);
    }
}

uint64_t external_ready_count() { return inbox().queue.size_approx(); }
uint64_t external_held_count() { return inbox().held_count.load(); }

namespace savestate {

void seal_external_inbox() {
    Inbox& box = inbox();
    std::lock_guard<std::mutex> guard(box.lock);
    box.sealed = true;
}

bool external_inbox_sealed() {
    Inbox& box = inbox();
    std::lock_guard<std::mutex> guard(box.lock);
    return box.sealed;
}

std::vector<InboxMessage> export_external_inbox() {
    Inbox& box = inbox();
    std::lock_guard<std::mutex> guard(box.lock);
    std::vector<InboxMessage> result;
    std::vector<Held> held;
    for (const auto& [queue, messages] : box.held) {
        held.insert(held.end(), messages.begin(), messages.end());
    }
    std::sort(held.begin(), held.end(), [](const Held& a, const Held& b) { return a.order < b.order; });
    for (const Held& item : held) {
        const QueuedMessage& message = item.message;
        result.push_back({message.queue, message.message, message.jam, message.retry_when_full});
    }
    // Take everything out and put it back in the same order: each take lowers
    // the semaphore and each put raises it again, identities unchanged.
    std::vector<QueuedMessage> queued;
    QueuedMessage message;
    while (box.queue.try_dequeue(message)) {
        queued.push_back(message);
    }
    for (const QueuedMessage& item : queued) {
        box.queue.enqueue(box.token, item);
        result.push_back({item.queue, item.message, item.jam, item.retry_when_full});
    }
    return result;
}

void import_external_inbox(const std::vector<InboxMessage>& messages) {
    Inbox& box = inbox();
    std::lock_guard<std::mutex> guard(box.lock);
    for (const auto& [queue, messages] : box.held) {
        for (const Held& item : messages) {
            quiescence::note(kTrace, "replaced", item.message.identity);
        }
    }
    box.held.clear();
    box.held_count.store(0, std::memory_order_release);
    QueuedMessage message;
    while (box.queue.try_dequeue(message)) {
        quiescence::note(kTrace, "replaced", message.identity);
    }
    for (const InboxMessage& saved : messages) {
        enqueue_locked(
            box, QueuedMessage{saved.queue, saved.message, saved.jam, saved.retry_when_full, ++box.identity_counter});
    }
}

std::pair<uint64_t, uint64_t> unseal_external_inbox(bool admit) {
    Inbox& box = inbox();
    std::lock_guard<std::mutex> guard(box.lock);
    box.sealed = false;
    for (const QueuedMessage& message : box.deferred) {
        if (admit) {
            box.queue.enqueue(box.token, message);
            quiescence::note(kTrace, "deferred-admitted", message.identity);
        } else {
            quiescence::note(kTrace, "deferred-superseded", message.identity);
        }
    }
    const uint64_t count = box.deferred.size();
    box.deferred.clear();
    return admit ? std::pair<uint64_t, uint64_t>{count, 0} : std::pair<uint64_t, uint64_t>{0, count};
}

uint64_t deferred_external_count() {
    Inbox& box = inbox();
    std::lock_guard<std::mutex> guard(box.lock);
    return box.deferred.size();
}

}  // namespace savestate

}  // namespace corevisor
