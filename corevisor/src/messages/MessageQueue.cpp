// The SDK's message queue calls on the records in RDRAM. Only the running guest
// thread touches a queue, so nothing is locked; other host threads go through
// the external inbox.
#include "corevisor/src/messages/Messages.h"

#include <cstdio>
#include <stdexcept>

#include "corevisor/src/messages/Ring.h"
#include "corevisor/src/threads/Threads.h"
#include "execution/continuation/Continuation.h"
#include "execution/guest/GuestMemory.h"

namespace corevisor {

namespace guest = phc::guest;

namespace detail {

namespace {

[[noreturn]] void corrupt_queue(uint32_t queue) {
    char text[64];
    std::snprintf(text, sizeof text, "Message queue at 0x%08X is corrupt", queue);
    throw std::runtime_error(text);
}

// The index and count are in range and the whole ring lies in RDRAM.
void check_ring(const Ring& ring, int32_t min_count, int32_t max_count) {
    // Requiring 0 <= first < capacity also rules out a zero or negative capacity, so the modulo
    // steps in ring_put and ring_take cannot divide by zero. The size is compared in 64 bits
    // before the 32-bit multiplication, which could otherwise wrap to a small, acceptable length.
    if (ring.first < 0 || ring.first >= ring.capacity || ring.valid_count < min_count || ring.valid_count > max_count ||
        static_cast<uint64_t>(ring.capacity) * 4 > guest::kUsableSize ||
        !guest::in_range(ring.messages, static_cast<uint32_t>(ring.capacity) * 4)) {
        corrupt_queue(ring.queue);
    }
}

uint32_t slot_address(const Ring& ring, int64_t index) { return ring.messages + static_cast<uint32_t>(index) * 4; }

// Takes one thread off the list, since one message or one freed slot can serve only one waiter.
// The thread is only made runnable here; the calling routine gives it the CPU later through
// check_running_queue.
void wake_first(uint8_t* rdram, uint32_t list) {
    if (!thread_queue_empty(rdram, list)) {
        schedule_running_thread(rdram, thread_queue_pop(rdram, list));
    }
}

}  // namespace

// The result is a copy of the guest's fields. It goes stale as soon as another thread runs, so it
// has to be read again after blocking.
Ring read_ring(const uint8_t* rdram, uint32_t queue) {
    return Ring{queue, guest::load_s32(rdram, queue + queue_field::valid_count),
                guest::load_s32(rdram, queue + queue_field::first),
                guest::load_s32(rdram, queue + queue_field::capacity),
                guest::load_u32(rdram, queue + queue_field::messages)};
}

// The new count is computed from the copy in `ring`, so that copy must be current. A full ring
// fails the check and throws, which is why callers test for space first.
void ring_put(uint8_t* rdram, const Ring& ring, uint32_t message, bool jam) {
    check_ring(ring, 0, ring.capacity - 1);
    const int64_t capacity = ring.capacity;
    int64_t slot;
    if (jam) {
        // Jamming steps the head back one slot, so the message is the next one taken: with
        // capacity 4 and first 0, the slot is (0 + 4 - 1) % 4 = 3, and first becomes 3.
        slot = (ring.first + capacity - 1) % capacity;
        guest::store_u32(rdram, ring.queue + queue_field::first, static_cast<uint32_t>(slot));
    } else {
        // Appending goes just past the last message: first 3 with 2 messages in a ring of 4 gives
        // (3 + 2) % 4 = 1.
        slot = (ring.first + static_cast<int64_t>(ring.valid_count)) % capacity;
    }
    guest::store_u32(rdram, slot_address(ring, slot), message);
    guest::store_u32(rdram, ring.queue + queue_field::valid_count, static_cast<uint32_t>(ring.valid_count + 1));
    wake_first(rdram, ring.queue + queue_field::waiting_receivers);
}

void ring_take(uint8_t* rdram, const Ring& ring, uint32_t destination) {
    check_ring(ring, 1, ring.capacity);
    // A zero destination discards the message; the ring still advances.
    if (destination != 0) {
        guest::store_u32(rdram, destination, guest::load_u32(rdram, slot_address(ring, ring.first)));
    }
    const int64_t next = (ring.first + int64_t{1}) % ring.capacity;
    guest::store_u32(rdram, ring.queue + queue_field::first, static_cast<uint32_t>(next));
    guest::store_u32(rdram, ring.queue + queue_field::valid_count, static_cast<uint32_t>(ring.valid_count - 1));
    wake_first(rdram, ring.queue + queue_field::waiting_senders);
}

}  // namespace detail

namespace {

// Queues the calling guest thread on a wait list and hands the CPU over until
// it is woken. Its state is left as it was.
void block_on(uint8_t* rdram, uint32_t list) {
    // Only a guest thread can be put on a guest wait list, so a caller without one gets an
    // exception.
    const uint32_t self = this_thread();
    if (self == 0) {
        throw std::runtime_error("Blocking message operation without guest thread");
    }
    // The thread must be on the list before it gives up the CPU, or wake_first could not find it.
    thread_queue_insert(rdram, list, self);
    run_next_thread_and_wait(rdram);
}

// The continuation runtime carries out its message routines through these.
struct Installer {
    // The constructor of this static object registers the hooks during static initialisation,
    // without an explicit call.
    Installer() {
        phc::continuation::MessageHooks hooks;
        hooks.dequeue_external_messages = dequeue_external_messages;
        hooks.wait_for_external_message = wait_for_external_message;
        hooks.do_recv = do_recv;
        hooks.do_send = do_send;
        phc::continuation::set_message_hooks(hooks);
    }
} installer;

}  // namespace

void osCreateMesgQueue(uint8_t* rdram, uint32_t queue, uint32_t messages, int32_t count) {
    guest::store_u32(rdram, queue + queue_field::waiting_receivers, 0);
    guest::store_u32(rdram, queue + queue_field::waiting_senders, 0);
    guest::store_u32(rdram, queue + queue_field::valid_count, 0);
    guest::store_u32(rdram, queue + queue_field::first, 0);
    // The count is stored as given; check_ring tests it whenever a message is put or taken.
    guest::store_u32(rdram, queue + queue_field::capacity, static_cast<uint32_t>(count));
    guest::store_u32(rdram, queue + queue_field::messages, messages);
}

bool do_send(uint8_t* rdram, uint32_t queue, uint32_t message, bool jam, bool block) {
    detail::Ring ring = detail::read_ring(rdram, queue);
    // Being woken does not reserve the slot: another thread may fill it before this one runs, so
    // the ring is read and tested again each time.
    while (ring.full()) {
        if (!block) {
            return false;
        }
        block_on(rdram, queue + queue_field::waiting_senders);
        ring = detail::read_ring(rdram, queue);
    }
    detail::ring_put(rdram, ring, message, jam);
    return true;
}

bool do_recv(uint8_t* rdram, uint32_t queue, uint32_t destination, bool block) {
    detail::Ring ring = detail::read_ring(rdram, queue);
    // As in do_send, a woken receiver looks again, because another thread may already have taken
    // the message.
    while (ring.empty()) {
        if (!block) {
            return false;
        }
        block_on(rdram, queue + queue_field::waiting_receivers);
        ring = detail::read_ring(rdram, queue);
    }
    detail::ring_take(rdram, ring, destination);
    return true;
}

namespace {
int32_t send_or_jam(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t flags, bool jam) {
    if (!is_game_thread()) {
        // Other host threads must not touch the ring, so the message goes to the inbox. The 0
        // means only that it was posted: with no retry requested, it is dropped if the queue is
        // full at delivery.
        enqueue_external_message(queue, message, jam, false);
        return 0;
    }
    // Events already posted go in first, so a normal send queues behind them.
    dequeue_external_messages(rdram);
    // Only a flags value of exactly 1 blocks; any other value makes a full queue return -1.
    const bool sent = do_send(rdram, queue, message, jam, flags == 1);
    // Needed even after a failed send, since delivering the inbox may have woken a higher-priority
    // thread.
    check_running_queue(rdram);
    return sent ? 0 : -1;
}
}  // namespace

int32_t osSendMesg(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t flags) {
    return send_or_jam(rdram, queue, message, flags, false);
}

int32_t osJamMesg(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t flags) {
    return send_or_jam(rdram, queue, message, flags, true);
}

int32_t osRecvMesg(uint8_t* rdram, uint32_t queue, uint32_t destination, int32_t flags) {
    // Delivering first lets a non-blocking receive find an event that is still waiting in the
    // inbox.
    dequeue_external_messages(rdram);
    const bool received = do_recv(rdram, queue, destination, flags == 1);
    check_running_queue(rdram);
    return received ? 0 : -1;
}

int32_t MQ_GET_COUNT(const OSMesgQueue* queue) { return queue->valid_count; }
bool MQ_IS_EMPTY(const OSMesgQueue* queue) { return queue->valid_count == 0; }
bool MQ_IS_FULL(const OSMesgQueue* queue) { return queue->valid_count >= queue->capacity; }

uint32_t osVirtualToPhysical(uint32_t address) {
    // Both direct-mapped segments lose their top three bits, so 0x80001000 and 0xA0001000 each
    // become 0x00001000. Addresses outside this range come back unchanged.
    if (address >= 0x80000000u && address <= 0xBFFFFFFFu) {
        return address & 0x1FFFFFFFu;
    }
    return address;
}

}  // namespace corevisor
