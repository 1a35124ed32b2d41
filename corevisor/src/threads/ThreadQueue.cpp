// Thread records and the priority-ordered thread lists linked through them: the
// running queue (head kept here) and the message-queue wait lists (head words in
// RDRAM). Only the running guest thread touches them, so nothing is locked.
#include "corevisor/src/threads/Threads.h"

#include <cstdio>
#include <stdexcept>

#include "execution/guest/GuestMemory.h"

namespace corevisor {

namespace guest = phc::guest;

namespace {

// Head of the running queue; 0 when empty.
uint32_t running_queue_head = 0;

// Every guest thread has a host thread of its own, so no real list comes near
// this length; a longer walk means a cycle in a list restored from a savestate.
constexpr uint64_t kMaxWalk = 65536;

[[noreturn]] void corrupt_queue(uint32_t queue) {
    char text[64];
    std::snprintf(text, sizeof text, "Thread queue at 0x%08X is corrupt", queue);
    throw std::runtime_error(text);
}

// Reads a link word: the running-queue head or a word in RDRAM.
uint32_t read_link(const uint8_t* rdram, uint32_t queue, uint32_t link) {
    if (link == 0) {
        return queue == kRunningQueue ? running_queue_head : guest::load_u32(rdram, queue);
    }
    return guest::load_u32(rdram, link + thread_field::next);
}

void write_link(uint8_t* rdram, uint32_t queue, uint32_t link, uint32_t value) {
    if (link == 0) {
        if (queue == kRunningQueue) {
            running_queue_head = value;
        } else {
            guest::store_u32(rdram, queue, value);
        }
        return;
    }
    guest::store_u32(rdram, link + thread_field::next, value);
}

// A thread address read from a list must name a whole record in RDRAM.
uint32_t checked_element(uint32_t queue, uint32_t element) {
    if (!guest::in_range(element, thread_field::extent)) {
        corrupt_queue(queue);
    }
    return element;
}

}  // namespace

OSThread_t* thread_record(uint8_t* rdram, uint32_t thread) {
    return reinterpret_cast<OSThread_t*>(guest::host_words(rdram, thread, thread_field::extent));
}

uint32_t thread_next(const uint8_t* rdram, uint32_t thread) {
    return guest::load_u32(rdram, thread + thread_field::next);
}
int32_t thread_priority(const uint8_t* rdram, uint32_t thread) {
    return guest::load_s32(rdram, thread + thread_field::priority);
}
uint32_t thread_queue_of(const uint8_t* rdram, uint32_t thread) {
    return guest::load_u32(rdram, thread + thread_field::queue);
}
uint16_t thread_state(const uint8_t* rdram, uint32_t thread) {
    return guest::load_u16(rdram, thread + thread_field::state);
}
int32_t thread_id(const uint8_t* rdram, uint32_t thread) { return guest::load_s32(rdram, thread + thread_field::id); }
uint32_t thread_initial_sp(const uint8_t* rdram, uint32_t thread) {
    return guest::load_u32(rdram, thread + thread_field::initial_sp);
}
void set_thread_state(uint8_t* rdram, uint32_t thread, ThreadState state) {
    guest::store_u16(rdram, thread + thread_field::state, static_cast<uint16_t>(state));
}

void thread_queue_insert(uint8_t* rdram, uint32_t queue, uint32_t thread) {
    // A thread in some list already would be linked twice and the lists broken.
    if (thread_queue_of(rdram, thread) != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Thread 0x%08X is already queued", thread);
        throw std::logic_error(text);
    }
    const int32_t priority = thread_priority(rdram, thread);
    // `link` is the record whose next word points at `element` (0: the head word).
    uint32_t link = 0;
    uint32_t element = read_link(rdram, queue, 0);
    for (uint64_t steps = 0; element != 0; ++steps) {
        if (steps == kMaxWalk || element == thread) {
            // Walking into the inserted thread itself would close a cycle.
            corrupt_queue(queue);
        }
        checked_element(queue, element);
        if (thread_priority(rdram, element) <= priority) {
            break;
        }
        link = element;
        element = thread_next(rdram, element);
    }
    guest::store_u32(rdram, thread + thread_field::next, element);
    write_link(rdram, queue, link, thread);
    guest::store_u32(rdram, thread + thread_field::queue, queue);
}

uint32_t thread_queue_pop(uint8_t* rdram, uint32_t queue) {
    const uint32_t head = read_link(rdram, queue, 0);
    if (head == 0) {
        return 0;
    }
    checked_element(queue, head);
    write_link(rdram, queue, 0, thread_next(rdram, head));
    guest::store_u32(rdram, head + thread_field::queue, 0);
    return head;
}

bool thread_queue_remove(uint8_t* rdram, uint32_t queue, uint32_t thread) {
    uint32_t link = 0;
    uint32_t element = read_link(rdram, queue, 0);
    for (uint64_t steps = 0; element != 0; ++steps) {
        if (steps == kMaxWalk) {
            corrupt_queue(queue);
        }
        checked_element(queue, element);
        const uint32_t next = thread_next(rdram, element);
        if (element == thread) {
            write_link(rdram, queue, link, next);
            guest::store_u32(rdram, thread + thread_field::next, 0);
            guest::store_u32(rdram, thread + thread_field::queue, 0);
            return true;
        }
        link = element;
        element = next;
    }
    return false;
}

bool thread_queue_empty(const uint8_t* rdram, uint32_t queue) { return thread_queue_peek(rdram, queue) == 0; }

uint32_t thread_queue_peek(const uint8_t* rdram, uint32_t queue) { return read_link(rdram, queue, 0); }

void schedule_running_thread(uint8_t* rdram, uint32_t thread) {
    thread_queue_insert(rdram, kRunningQueue, thread);
    set_thread_state(rdram, thread, ThreadState::Runnable);
}

namespace savestate {
uint32_t get_running_queue_head() { return running_queue_head; }
void set_running_queue_head(uint32_t head) { running_queue_head = head; }
}  // namespace savestate

}  // namespace corevisor
