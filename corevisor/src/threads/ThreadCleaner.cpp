// The thread cleaner: joins the host threads of finished guest threads and then
// frees their continuation owners (which own the contexts). Bodies hand their
// context over as the last thing they do before ending.
#include "corevisor/src/threads/Threads.h"

#include <thread>

#include <concurrentqueue/blockingconcurrentqueue.h>

namespace corevisor {

namespace {

struct Cleaner {
    moodycamel::BlockingConcurrentQueue<UltraThreadContext*> queue{192};
    std::thread thread;
};

// Never destroyed: the process may end by an exit while the thread runs.
Cleaner& cleaner() {
    static Cleaner* instance = new Cleaner;
    return *instance;
}

// Made before main so that a body finishing at any time finds its queue.
[[maybe_unused]] Cleaner& made_at_load = cleaner();

void thread_cleaner_func() {
    Cleaner& state = cleaner();
    // The exit flag is read before every wait; the join wakes the wait with a
    // null context, and the longest wait bounds how late an exit is seen
    // without it.
    while (!exited.load()) {
        UltraThreadContext* context = nullptr;
        if (state.queue.wait_dequeue_timed(context, 1000000) && context != nullptr) {
            context->host_thread.join();
            phc::continuation::release_joined_owner(context);
        }
    }
}

}  // namespace

void init_thread_cleanup() { cleaner().thread = std::thread(thread_cleaner_func); }

void cleanup_thread(UltraThreadContext* context) { cleaner().queue.enqueue(context); }

void join_thread_cleaner_thread() {
    if (cleaner().thread.joinable()) {
        cleaner().queue.enqueue(nullptr);
        cleaner().thread.join();
    }
}

}  // namespace corevisor
