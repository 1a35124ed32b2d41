#pragma once
// The neighbours the continuation runtime calls into, as settable hooks: the OS
// layer's run queue and hand-over, its message queues and external inbox,
// quiescence's safepoint and the function lookup by guest address. Each owner of
// a group installs it once at start-up, before game code runs; until then the
// defaults below keep a lone test or tool safe. A null member in a set_* call
// restores that member's default. Hooks are plain function pointers read
// without a lock, so set them only while no game code runs.

#include <cstdint>

#include "execution/continuation/Registry.h"

namespace phc::continuation {

// Filled by the OS layer's guest threads and run queue (corevisor threads).
struct SchedulerHooks {
    // Guest address of the OSThread_t the calling host thread runs; 0 on threads
    // that run no guest thread. Default: always 0 (the start-up thread).
    uint32_t (*this_thread)() = nullptr;
    // Yields to a runnable thread of higher priority and returns when the caller
    // runs again; does nothing while hle_active() is set. Default: does nothing.
    void (*check_running_queue)(uint8_t* rdram) = nullptr;
    // Wakes the running-queue head and sleeps until the caller is resumed; may
    // unwind the thread (corevisor::thread_terminated). Default: throws
    // runtime_error "No guest thread scheduler is installed".
    void (*run_next_thread_and_wait)(uint8_t* rdram) = nullptr;
    // Inserts the guest thread record `thread` into the list whose head word is at
    // guest address `queue` (0xFFFFFFFF: the running queue), by priority, in front
    // of its equals; sets the record's next and queue fields. Default: throws
    // runtime_error "No guest thread scheduler is installed".
    void (*thread_queue_insert)(uint8_t* rdram, uint32_t queue, uint32_t thread) = nullptr;
};

// Filled by the OS layer's message queues and external inbox (corevisor messages).
struct MessageHooks {
    // Delivers every external message waiting now, after a safepoint. Default:
    // does nothing (there is no inbox).
    void (*dequeue_external_messages)(uint8_t* rdram) = nullptr;
    // Waits until one external message has arrived and delivers it to its guest
    // queue. Default: throws runtime_error "No external inbox is installed".
    void (*wait_for_external_message)(uint8_t* rdram) = nullptr;
    // Non-blocking here (block is always false from this runtime): receives into
    // `destination` (0 = discard) / sends `message` (in front when jam), waking one
    // waiter of the other side; true on success. Default: throws runtime_error
    // "No message queue layer is installed".
    bool (*do_recv)(uint8_t* rdram, uint32_t queue, uint32_t destination, bool block) = nullptr;
    bool (*do_send)(uint8_t* rdram, uint32_t queue, uint32_t message, bool jam, bool block) = nullptr;
};

void set_scheduler_hooks(const SchedulerHooks& hooks);
void set_message_hooks(const MessageHooks& hooks);

// Filled by quiescence (phc::quiescence::game_safepoint): parks the calling owner
// while a freeze is in progress and may throw the retire exception. Default: does
// nothing (no freeze is ever requested).
void set_safepoint_hook(void (*game_safepoint)());

// Filled by the function lookup (relux::overlays get_function): the native entry
// loaded at a guest address; an unknown address ends the process there. Default:
// a lookup in the entries added with add_test_function_address below, else
// runtime_error "Failed to find function at 0x%08X".
void set_function_lookup(EntryFunction (*get_function)(int32_t address));

// The default lookup's table, for tools and tests that have no overlay tables.
void add_test_function_address(uint32_t address, EntryFunction entry);

// Restores every hook to its default and clears the default lookup's table.
void reset_hooks();

// The installed hooks, as the runtime calls them.
namespace hooks {
uint32_t this_thread();
void check_running_queue(uint8_t* rdram);
void run_next_thread_and_wait(uint8_t* rdram);
void thread_queue_insert(uint8_t* rdram, uint32_t queue, uint32_t thread);
void dequeue_external_messages(uint8_t* rdram);
void wait_for_external_message(uint8_t* rdram);
bool do_recv(uint8_t* rdram, uint32_t queue, uint32_t destination, bool block);
bool do_send(uint8_t* rdram, uint32_t queue, uint32_t message, bool jam, bool block);
void game_safepoint();
EntryFunction get_function(int32_t address);
}  // namespace hooks

}  // namespace phc::continuation
