// The SDK thread calls and the two host thread bodies: one for threads the game
// creates, one for threads restored from a savestate. A body sleeps until it is
// first woken, runs its guest thread's continuation and, when it still owns the
// thread at the end, hands the CPU to the next runnable thread.
#include "corevisor/src/threads/Threads.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <thread>

#include "execution/guest/Context.h"
#include "execution/guest/GuestMemory.h"
#include "execution/quiescence/Quiescence.h"

namespace corevisor {

namespace quiescence = phc::quiescence;

namespace continuation = phc::continuation;
namespace guest = phc::guest;

namespace detail {
void bind_guest_host_thread(uint32_t thread);
}

namespace {

std::atomic<ThreadFunction> thread_function{nullptr};

void run_thread_function(uint8_t* rdram, uint32_t entry, uint32_t sp, uint32_t argument) {
    if (ThreadFunction function = thread_function.load(std::memory_order_acquire)) {
        function(rdram, guest::sign_extend32(entry), guest::sign_extend32(sp), guest::sign_extend32(argument));
    }
}

[[noreturn]] void context_already_running() {
    std::fprintf(stderr, "[runtime] A guest thread's host thread was created twice\n");
    std::terminate();
}

// Steps shared by both bodies once the guest thread has ended for this host
// thread: retire the owner and hand over when still owner, then let the
// cleaner join this thread. Ownership lost means the destroyer or a savestate
// load runs, so nothing is handed over.
void finish_host_thread(uint8_t* rdram, UltraThreadContext* context) {
    if (continuation::finish_current_owner()) {
        run_next_thread(rdram);
    }
    // A body that ends at once (a restored thread whose park ends with no
    // cycle under way) can get here before its creator has stored the thread
    // it runs on, or while the creator is still in its wait for the start; the
    // cleaner would then join an empty std::thread or free the context under
    // the creator.
    while (!context->stored_semaphore.wait()) {
    }
    cleanup_thread(context);
    quiescence::owner_leave();
}

void bind_host_thread(uint8_t* rdram, uint32_t thread, UltraThreadContext* context) {
    continuation::bind_worker(context);
    quiescence::owner_enter(thread);
    detail::bind_guest_host_thread(thread);
    set_native_thread_name(threads::get_game_thread_name(thread_record(rdram, thread)));
}

// Both bodies run with an alternate signal stack: guest code (translated mod
// code above all) may overflow the host stack, and the crash report must still run.
void guest_thread_func(uint8_t* rdram, uint32_t thread, uint32_t entry, uint32_t argument,
                       UltraThreadContext* context) {
    const AlternateSignalStack signal_stack;
    bind_host_thread(rdram, thread, context);
    context->started_semaphore.signal();
    try {
        wait_for_resumed(rdram, context);
        run_thread_function(rdram, entry, thread_initial_sp(rdram, thread), argument);
    } catch (const thread_terminated&) {
    }
    finish_host_thread(rdram, context);
}

void restored_thread_func(uint8_t* rdram, uint32_t thread, UltraThreadContext* context) {
    const AlternateSignalStack signal_stack;
    bind_host_thread(rdram, thread, context);
    const continuation::RestoreStart start = continuation::take_restore_start();
    context->started_semaphore.signal();
    try {
        if (start == continuation::RestoreStart::WaitForResume) {
            wait_for_resumed(rdram, context);
        } else {
            quiescence::restored_owner_park();
        }
        if (continuation::owner_is_current()) {
            continuation::Execution* execution = continuation::current_execution();
            if (execution->started) {
                continuation::resume_execution(rdram, *execution);
            } else {
                run_thread_function(rdram, continuation::current_entrypoint(), thread_initial_sp(rdram, thread),
                                    continuation::current_argument());
            }
        }
    } catch (const thread_terminated&) {
    }
    finish_host_thread(rdram, context);
}

template <typename Body, typename... Args>
void start_host_thread(UltraThreadContext* context, Body body, Args... args) {
    if (context->host_thread.joinable()) {
        context_already_running();
    }
    context->host_thread = std::thread(body, args..., context);
    while (!context->started_semaphore.wait()) {
    }
    // Signalled last: the body's end waits for it before the cleaner may join
    // the thread and free the context, so this creator is done with the
    // context (its wait above included) by then.
    context->stored_semaphore.signal();
}

// The thread named by an SDK argument: 0 is the caller.
uint32_t named_thread(uint32_t thread) { return thread != 0 ? thread : this_thread(); }

}  // namespace

void set_thread_function(ThreadFunction function) { thread_function.store(function, std::memory_order_release); }

void osCreateThread(uint8_t* rdram, uint32_t thread, int32_t id, uint32_t entry, uint32_t argument, uint32_t stack_top,
                    int32_t priority) {
    OSThread_t* record = thread_record(rdram, thread);
    guest::store_u32(rdram, thread + thread_field::next, 0);
    guest::store_u32(rdram, thread + thread_field::queue, 0);
    guest::store_u32(rdram, thread + thread_field::priority, static_cast<uint32_t>(priority));
    guest::store_u32(rdram, thread + thread_field::id, static_cast<uint32_t>(id));
    set_thread_state(rdram, thread, ThreadState::Stopped);
    guest::store_u32(rdram, thread + thread_field::initial_sp, stack_top - 16);

    UltraThreadContext* context = continuation::create_owner(thread, record, entry, argument);
    start_host_thread(context, guest_thread_func, rdram, thread, entry, argument);
}

void osStartThread(uint8_t* rdram, uint32_t thread) {
    // Only a stopped thread outside every list is started: a runnable, running
    // or waiting one queued again would be linked twice.
    const bool stopped = thread_state(rdram, thread) == static_cast<uint16_t>(ThreadState::Stopped) &&
                         thread_queue_of(rdram, thread) == 0;
    if (this_thread() != 0) {
        if (stopped) {
            schedule_running_thread(rdram, thread);
        }
        check_running_queue(rdram);
        return;
    }
    // The start-up call on a host thread that runs no guest thread: the target
    // runs at once, outside the running queue.
    if (stopped) {
        set_thread_state(rdram, thread, ThreadState::Runnable);
        resume_thread(rdram, thread);
    }
}

void osStopThread(uint8_t* rdram, uint32_t thread) {
    const uint32_t target = named_thread(thread);
    if (target == 0) {
        throw std::runtime_error("Stop without guest thread");
    }
    if (target == this_thread()) {
        set_thread_state(rdram, target, ThreadState::Stopped);
        run_next_thread_and_wait(rdram);
        return;
    }
    const uint16_t state = thread_state(rdram, target);
    const bool queued =
        state == static_cast<uint16_t>(ThreadState::Runnable) || state == static_cast<uint16_t>(ThreadState::Waiting);
    const uint32_t queue = thread_queue_of(rdram, target);
    if (queued && queue != 0) {
        thread_queue_remove(rdram, queue, target);
    }
    if (queued) {
        set_thread_state(rdram, target, ThreadState::Stopped);
    }
}

void osDestroyThread(uint8_t* rdram, uint32_t thread) {
    if (thread == 0 || thread == this_thread()) {
        throw thread_terminated();
    }
    const uint32_t queue = thread_queue_of(rdram, thread);
    if (thread_state(rdram, thread) != static_cast<uint16_t>(ThreadState::Stopped) && queue != 0) {
        thread_queue_remove(rdram, queue, thread);
    }
    // The destroyed thread's host thread wakes without an owner signal, finds it
    // no longer owns the thread and unwinds.
    if (UltraThreadContext* context = continuation::detach_owner(thread_record(rdram, thread))) {
        context->resume_semaphore.signal();
    }
}

void osSetThreadPri(uint8_t* rdram, uint32_t thread, int32_t priority) {
    const uint32_t target = named_thread(thread);
    if (thread_priority(rdram, target) == priority) {
        return;
    }
    guest::store_u32(rdram, target + thread_field::priority, static_cast<uint32_t>(priority));
    const uint32_t queue = thread_queue_of(rdram, target);
    if (target != this_thread() && thread_state(rdram, target) != static_cast<uint16_t>(ThreadState::Stopped) &&
        queue != 0) {
        thread_queue_remove(rdram, queue, target);
        thread_queue_insert(rdram, queue, target);
    }
    check_running_queue(rdram);
}

int32_t osGetThreadPri(uint8_t* rdram, uint32_t thread) { return thread_priority(rdram, named_thread(thread)); }

int32_t osGetThreadId(uint8_t* rdram, uint32_t thread) { return thread_id(rdram, named_thread(thread)); }

namespace savestate {
void spawn_restored_thread(uint8_t* rdram, uint32_t thread, UltraThreadContext* context) {
    start_host_thread(context, restored_thread_func, rdram, thread);
}
}  // namespace savestate

}  // namespace corevisor
