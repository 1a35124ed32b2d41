// The hand-over between guest threads: exactly one guest thread runs; a switch
// wakes the target's host thread (one post of its resume semaphore) and then
// sleeps the switcher on its own. Every sleep and wake is reported to quiescence
// so that a freeze can tell which guest threads are parked.
#include "corevisor/src/threads/Threads.h"

#include <stdexcept>

#include "execution/quiescence/Quiescence.h"

namespace corevisor {

namespace quiescence = phc::quiescence;

namespace continuation = phc::continuation;

namespace {

thread_local uint32_t thread_self = 0;
thread_local bool game_thread_flag = false;
thread_local bool main_thread_flag = false;

[[noreturn]] void throw_thread_terminated() { throw thread_terminated(); }

// The continuation runtime reaches the run queue through its scheduler hooks,
// and quiescence unwinds retired owners through the retire thrower; both are
// installed before main so that no game code can run without them.
struct Installer {
    Installer() {
        continuation::SchedulerHooks hooks;
        hooks.this_thread = this_thread;
        hooks.check_running_queue = check_running_queue;
        hooks.run_next_thread_and_wait = run_next_thread_and_wait;
        hooks.thread_queue_insert = thread_queue_insert;
        continuation::set_scheduler_hooks(hooks);
        quiescence::set_retire_thrower(throw_thread_terminated);
    }
} installer;

}  // namespace

namespace detail {
// Binds the calling host thread to a guest thread (the guest thread bodies).
void bind_guest_host_thread(uint32_t thread) {
    thread_self = thread;
    game_thread_flag = true;
}
}  // namespace detail

uint32_t this_thread() { return thread_self; }

void set_main_thread() {
    main_thread_flag = true;
    game_thread_flag = true;
}

bool is_game_thread() { return game_thread_flag; }
bool is_main_thread() { return main_thread_flag; }

void resume_thread(uint8_t* rdram, uint32_t thread) {
    OSThread_t* record = thread_record(rdram, thread);
    UltraThreadContext* context = continuation::context_for(record);
    const uint32_t address = continuation::address_for(record);
    quiescence::owner_signal(address);
    context->resume_semaphore.signal();
}

void wait_for_resumed(uint8_t* rdram, UltraThreadContext* context) {
    quiescence::owner_sleep();
    while (!context->resume_semaphore.wait()) {
    }
    quiescence::owner_wake();
    if (!continuation::owner_is_current()) {
        throw thread_terminated();
    }
}

void run_next_thread(uint8_t* rdram) {
    if (thread_queue_empty(rdram, kRunningQueue)) {
        throw std::runtime_error("No threads left to run!\n");
    }
    resume_thread(rdram, thread_queue_pop(rdram, kRunningQueue));
}

void run_next_thread_and_wait(uint8_t* rdram) {
    // The caller's context is taken before anything is woken: once the target
    // runs, it may change the owner registry.
    UltraThreadContext* self = continuation::current_context();
    run_next_thread(rdram);
    wait_for_resumed(rdram, self);
}

void resume_thread_and_wait(uint8_t* rdram, uint32_t thread) {
    UltraThreadContext* self = continuation::current_context();
    resume_thread(rdram, thread);
    wait_for_resumed(rdram, self);
}

void swap_to_thread(uint8_t* rdram, uint32_t thread) {
    schedule_running_thread(rdram, thread_self);
    resume_thread_and_wait(rdram, thread);
}

void check_running_queue(uint8_t* rdram) {
    if (continuation::hle_active() || thread_self == 0) {
        return;
    }
    quiescence::game_safepoint();
    const uint32_t head = thread_queue_peek(rdram, kRunningQueue);
    if (head == 0 || thread_priority(rdram, head) <= thread_priority(rdram, thread_self)) {
        return;
    }
    thread_queue_pop(rdram, kRunningQueue);
    // The caller lands in front of its equals, so it runs again before them.
    schedule_running_thread(rdram, thread_self);
    resume_thread_and_wait(rdram, head);
}

}  // namespace corevisor
