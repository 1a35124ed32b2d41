#pragma once
// The guest thread record and the host side of one guest thread, as the
// continuation owners hold them. The OS layer (corevisor threads) gives these
// their meaning: it creates the host thread, sleeps and wakes it on the
// semaphores and keeps the records in its run queue and wait lists. They are
// declared here because every continuation owner holds its thread's context.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>

// The semaphore header relies on the queue header's macros and on <cassert>.
#include <concurrentqueue/concurrentqueue.h>
#include <concurrentqueue/lightweightsemaphore.h>
#include <cassert>

// The SDK's thread record as it lies in RDRAM (host-order 32-bit words, so the
// 16-bit state at guest offset 0x10 sits in the upper half of its word, at host
// byte 0x12). Only these fields are touched by the engine.
struct OSThread_t {
    uint32_t next;     // guest 0x00: next thread in whichever queue holds this one
    int32_t priority;  // guest 0x04
    uint32_t queue;    // guest 0x08: 0xFFFFFFFF running queue, wait-list word, or 0
    uint32_t tlnext;   // guest 0x0C: not used by the engine
    uint16_t flags;    // guest 0x12: not used by the engine
    uint16_t state;    // guest 0x10: 0 stopped, 1 runnable or running, 3 waiting
    int32_t id;        // guest 0x14
    uint32_t fp;       // guest 0x18: not used by the engine
    uint32_t thprof;   // guest 0x1C: not used by the engine
    // guest 0x20: host pointer to the thread's UltraThreadContext; guest records
    // are only 4-aligned, so it is read and written through the helpers below.
    uint32_t host_context_words[2];
    uint32_t initial_sp;  // guest 0x28: the stack top given to osCreateThread minus 16
};

static_assert(offsetof(OSThread_t, next) == 0x00);
static_assert(offsetof(OSThread_t, priority) == 0x04);
static_assert(offsetof(OSThread_t, queue) == 0x08);
static_assert(offsetof(OSThread_t, state) == 0x12);
static_assert(offsetof(OSThread_t, id) == 0x14);
static_assert(offsetof(OSThread_t, host_context_words) == 0x20);
static_assert(offsetof(OSThread_t, initial_sp) == 0x28);

namespace corevisor {

// Host side of one guest thread. Owned by the thread's continuation owner.
struct UltraThreadContext {
    std::thread host_thread;                             // empty until the creator sets it
    moodycamel::LightweightSemaphore resume_semaphore;   // slept on until the CPU is handed over
    moodycamel::LightweightSemaphore started_semaphore;  // posted once when the thread body has bound itself
    // Posted by the creator once host_thread holds the thread: the body waits
    // for it before handing itself to the cleaner, which joins host_thread.
    moodycamel::LightweightSemaphore stored_semaphore;
};

}  // namespace corevisor

namespace phc::continuation {

// Reads and writes the 8-byte host pointer of a thread record (one native store
// over the two words at guest 0x20 and 0x24).
inline corevisor::UltraThreadContext* thread_host_context(const OSThread_t* thread) {
    corevisor::UltraThreadContext* context;
    std::memcpy(&context, thread->host_context_words, sizeof context);
    return context;
}

inline void set_thread_host_context(OSThread_t* thread, corevisor::UltraThreadContext* context) {
    std::memcpy(thread->host_context_words, &context, sizeof context);
}

}  // namespace phc::continuation
