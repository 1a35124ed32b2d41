// The neighbour hooks and their defaults.

#include "execution/continuation/Hooks.h"

#include <cstdio>
#include <stdexcept>
#include <unordered_map>

namespace phc::continuation {

namespace {

// Routes the runtime's calls to the scheduler, message layer, safepoint and function lookup
// through replaceable function pointers. The set functions store a default in place of a null
// pointer, and the wrappers in the hooks namespace make the same choice at each call, since a
// pointer is null until its first set call. A default does nothing or returns 0 where the caller
// can carry on, and throws where it would need a real result. The default lookup searches a table
// that add_test_function_address fills.
uint32_t default_this_thread() { return 0; }
void default_check_running_queue(uint8_t*) {}
[[noreturn]] void no_scheduler() { throw std::runtime_error("No guest thread scheduler is installed"); }
void default_run_next_thread_and_wait(uint8_t*) { no_scheduler(); }
void default_thread_queue_insert(uint8_t*, uint32_t, uint32_t) { no_scheduler(); }

// Must return quietly: message_operation calls it before every try, inbox or not.
void default_dequeue_external_messages(uint8_t*) {}
void default_wait_for_external_message(uint8_t*) { throw std::runtime_error("No external inbox is installed"); }
// Throws instead of returning false, because message_operation takes false as a failed try and
// would put a blocking caller on the wait list.
bool default_do_recv(uint8_t*, uint32_t, uint32_t, bool) {
    throw std::runtime_error("No message queue layer is installed");
}
bool default_do_send(uint8_t*, uint32_t, uint32_t, bool, bool) {
    throw std::runtime_error("No message queue layer is installed");
}

void default_game_safepoint() {}

// The table is built on first use, so entries can be added even from another file's static
// initialisers.
std::unordered_map<uint32_t, EntryFunction>& test_functions() {
    static std::unordered_map<uint32_t, EntryFunction> table;
    return table;
}

// The signed address is looked up by its 32-bit pattern: -2147483648 finds the entry added as
// 0x80000000.
EntryFunction default_get_function(int32_t address) {
    const auto& table = test_functions();
    if (auto found = table.find(static_cast<uint32_t>(address)); found != table.end()) {
        return found->second;
    }
    // The message takes 29 characters, 8 hex digits and the terminator, 38 bytes in all, so it is
    // never cut short.
    char text[64];
    std::snprintf(text, sizeof text, "Failed to find function at 0x%08X", static_cast<uint32_t>(address));
    throw std::runtime_error(text);
}

// Constant initialisation leaves these pointers null before any dynamic initialiser runs, so a
// hook called that early sees null and not garbage.
constinit SchedulerHooks g_scheduler{};
constinit MessageHooks g_messages{};
using SafepointHook = void (*)();
using FunctionLookup = EntryFunction (*)(int32_t);
constinit SafepointHook g_game_safepoint = nullptr;
constinit FunctionLookup g_get_function = nullptr;

template <typename T>
T or_default(T installed, T fallback) {
    return installed != nullptr ? installed : fallback;
}

}  // namespace

// Replaces the whole group: a member left null goes back to its default even if an earlier call
// had installed it, so one hook cannot be changed alone without passing the others again.
void set_scheduler_hooks(const SchedulerHooks& hooks) {
    g_scheduler.this_thread = or_default(hooks.this_thread, &default_this_thread);
    g_scheduler.check_running_queue = or_default(hooks.check_running_queue, &default_check_running_queue);
    g_scheduler.run_next_thread_and_wait =
        or_default(hooks.run_next_thread_and_wait, &default_run_next_thread_and_wait);
    g_scheduler.thread_queue_insert = or_default(hooks.thread_queue_insert, &default_thread_queue_insert);
}

void set_message_hooks(const MessageHooks& hooks) {
    g_messages.dequeue_external_messages =
        or_default(hooks.dequeue_external_messages, &default_dequeue_external_messages);
    g_messages.wait_for_external_message =
        or_default(hooks.wait_for_external_message, &default_wait_for_external_message);
    g_messages.do_recv = or_default(hooks.do_recv, &default_do_recv);
    g_messages.do_send = or_default(hooks.do_send, &default_do_send);
}

void set_safepoint_hook(void (*game_safepoint)()) {
    g_game_safepoint = or_default(game_safepoint, &default_game_safepoint);
}

void set_function_lookup(EntryFunction (*get_function)(int32_t address)) {
    g_get_function = or_default(get_function, &default_get_function);
}

// A second entry for the same address replaces the first. The entries have no effect while another
// lookup is installed.
void add_test_function_address(uint32_t address, EntryFunction entry) { test_functions()[address] = entry; }

// The empty structs carry only null members, which the set functions turn into defaults.
void reset_hooks() {
    set_scheduler_hooks({});
    set_message_hooks({});
    set_safepoint_hook(nullptr);
    set_function_lookup(nullptr);
    test_functions().clear();
}

// An unset member (static initialisation only) falls back to the default, so
// every hook works before anything was installed.
namespace hooks {
uint32_t this_thread() { return or_default(g_scheduler.this_thread, &default_this_thread)(); }
void check_running_queue(uint8_t* rdram) {
    or_default(g_scheduler.check_running_queue, &default_check_running_queue)(rdram);
}
void run_next_thread_and_wait(uint8_t* rdram) {
    or_default(g_scheduler.run_next_thread_and_wait, &default_run_next_thread_and_wait)(rdram);
}
void thread_queue_insert(uint8_t* rdram, uint32_t queue, uint32_t thread) {
    or_default(g_scheduler.thread_queue_insert, &default_thread_queue_insert)(rdram, queue, thread);
}
void dequeue_external_messages(uint8_t* rdram) {
    or_default(g_messages.dequeue_external_messages, &default_dequeue_external_messages)(rdram);
}
void wait_for_external_message(uint8_t* rdram) {
    or_default(g_messages.wait_for_external_message, &default_wait_for_external_message)(rdram);
}
bool do_recv(uint8_t* rdram, uint32_t queue, uint32_t destination, bool block) {
    return or_default(g_messages.do_recv, &default_do_recv)(rdram, queue, destination, block);
}
bool do_send(uint8_t* rdram, uint32_t queue, uint32_t message, bool jam, bool block) {
    return or_default(g_messages.do_send, &default_do_send)(rdram, queue, message, jam, block);
}
void game_safepoint() { or_default(g_game_safepoint, &default_game_safepoint)(); }
EntryFunction get_function(int32_t address) { return or_default(g_get_function, &default_get_function)(address); }
}  // namespace hooks

}  // namespace phc::continuation
