#pragma once
// A fake OS layer behind the continuation runtime's hooks, for tests of the
// execution engine and the native call phases: message queues are counters, the
// run queue is a log, and "sleeping" runs a test-supplied callback. One instance
// at a time installs itself and restores the default hooks when destroyed.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "execution/continuation/Continuation.h"

namespace phc::test {

class FakeOs {
public:
    struct Queue {
        int capacity = 1;
        std::vector<uint32_t> messages;  // front is received first
    };

    FakeOs();
    ~FakeOs();
    FakeOs(const FakeOs&) = delete;
    FakeOs& operator=(const FakeOs&) = delete;

    // The guest thread the calling host thread runs (0: the start-up thread).
    uint32_t self = 0;
    std::map<uint32_t, Queue> queues;

    // Everything the runtime asked of the OS layer, in order ("check", "switch",
    // "insert 0x...", "dequeue", "wait", "safepoint", "recv 0x...", "send 0x...").
    std::vector<std::string> log;

    // Run while the thread "sleeps" in run_next_thread_and_wait, while it waits for
    // an external message, at a run-queue check and at a safepoint.
    std::function<void()> on_switch;
    std::function<void()> on_wait;
    std::function<void()> on_check;
    std::function<void()> on_safepoint;

    int count(const std::string& entry) const;

private:
    static FakeOs* current_;
    static uint32_t this_thread();
    static void check_running_queue(uint8_t*);
    static void run_next_thread_and_wait(uint8_t*);
    static void thread_queue_insert(uint8_t*, uint32_t queue, uint32_t thread);
    static void dequeue_external_messages(uint8_t*);
    static void wait_for_external_message(uint8_t*);
    static bool do_recv(uint8_t*, uint32_t queue, uint32_t destination, bool block);
    static bool do_send(uint8_t*, uint32_t queue, uint32_t message, bool jam, bool block);
    static void game_safepoint();
};

}  // namespace phc::test
