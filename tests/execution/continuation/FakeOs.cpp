// The fake OS layer's hook functions.

#include "tests/execution/continuation/FakeOs.h"

#include <algorithm>
#include <cstdio>

#include "execution/guest/GuestMemory.h"

namespace phc::test {

// Static hook functions stand in for the scheduler, message and safepoint layer and reach the live
// instance through this pointer, since plain function pointers carry no object. The constructor
// sets the pointer before installing the hooks, and the destructor resets the hooks before
// clearing it, so no installed hook finds it null. Each hook except this_thread first logs its
// entry, then runs the test's callback or works on the queue.
FakeOs* FakeOs::current_ = nullptr;

namespace {
// Eight upper-case digits, so queue 0x80200000 gives "insert 0x80200000", the exact text count()
// compares.
std::string hex(const char* what, uint32_t value) {
    char text[48];
    std::snprintf(text, sizeof text, "%s 0x%08X", what, value);
    return text;
}
}  // namespace

FakeOs::FakeOs() {
    current_ = this;
    continuation::set_scheduler_hooks(
        {&this_thread, &check_running_queue, &run_next_thread_and_wait, &thread_queue_insert});
    continuation::set_message_hooks({&dequeue_external_messages, &wait_for_external_message, &do_recv, &do_send});
    continuation::set_safepoint_hook(&game_safepoint);
}

FakeOs::~FakeOs() {
    continuation::reset_hooks();
    current_ = nullptr;
}

int FakeOs::count(const std::string& entry) const {
    return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

uint32_t FakeOs::this_thread() { return current_->self; }

void FakeOs::check_running_queue(uint8_t*) {
    current_->log.push_back("check");
    if (current_->on_check)
        current_->on_check();
}

void FakeOs::run_next_thread_and_wait(uint8_t*) {
    current_->log.push_back("switch");
    if (current_->on_switch)
        current_->on_switch();
}

void FakeOs::thread_queue_insert(uint8_t*, uint32_t queue, uint32_t thread) {
    current_->log.push_back(hex("insert", queue));
    (void)thread;
}

void FakeOs::dequeue_external_messages(uint8_t*) { current_->log.push_back("dequeue"); }

void FakeOs::wait_for_external_message(uint8_t*) {
    current_->log.push_back("wait");
    if (current_->on_wait)
        current_->on_wait();
}

bool FakeOs::do_recv(uint8_t* rdram, uint32_t queue, uint32_t destination, bool block) {
    current_->log.push_back(hex("recv", queue));
    // An unknown queue is created here, empty and with capacity 1.
    Queue& q = current_->queues[queue];
    // A call with block set is refused even when a message is there; the waiting is left to the
    // runtime.
    if (block || q.messages.empty()) {
        return false;
    }
    // Destination 0 discards the message, which is still removed below.
    if (destination != 0) {
        guest::store_u32(rdram, destination, q.messages.front());
    }
    q.messages.erase(q.messages.begin());
    return true;
}

bool FakeOs::do_send(uint8_t*, uint32_t queue, uint32_t message, bool jam, bool block) {
    current_->log.push_back(hex(jam ? "jam" : "send", queue));
    Queue& q = current_->queues[queue];
    // Capacity 0 refuses every send.
    if (block || static_cast<int>(q.messages.size()) >= q.capacity) {
        return false;
    }
    if (jam) {
        q.messages.insert(q.messages.begin(), message);
    } else {
        q.messages.push_back(message);
    }
    return true;
}

void FakeOs::game_safepoint() {
    current_->log.push_back("safepoint");
    if (current_->on_safepoint)
        current_->on_safepoint();
}

}  // namespace phc::test
