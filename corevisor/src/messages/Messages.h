#pragma once
// The SDK's message queues, worked on in place in RDRAM by the running guest
// thread, and the external inbox through which every other host thread's events
// reach them: posts go into one lock-free queue with a counting semaphore and
// are delivered by the next guest thread that enters a message operation or
// waits for an event. The inbox is also the savestate seam (seal, export,
// import, unseal). The idle waits of guest threads, which wait on the inbox,
// are here too.

#include <cstdint>
#include <utility>
#include <vector>
#include "execution/continuation/OsRoutines.h"
#include "execution/guest/Context.h"

namespace corevisor {

// ---- Message queue records (OSMesgQueue in RDRAM) ----

// Host view of the record; every field is one 32-bit word, so guest and host
// offsets agree.
struct OSMesgQueue {
    uint32_t waiting_receivers;  // head word of the receivers' wait list
    uint32_t waiting_senders;    // head word of the senders' wait list
    int32_t valid_count;         // messages held
    int32_t first;               // ring index of the oldest message
    int32_t capacity;            // ring size in messages
    uint32_t messages;           // guest address of `capacity` message words
};

namespace queue_field {
inline constexpr uint32_t waiting_receivers = 0x00;
inline constexpr uint32_t waiting_senders = 0x04;
inline constexpr uint32_t valid_count = 0x08;
inline constexpr uint32_t first = 0x0C;
inline constexpr uint32_t capacity = 0x10;
inline constexpr uint32_t messages = 0x14;
inline constexpr uint32_t extent = 0x18;
}  // namespace queue_field

// ---- Queue calls (a flags value blocks only when it is exactly 1) ----
// Queue records and their rings are checked before use: a ring index outside
// the ring, a count outside 0..capacity or a ring outside RDRAM throws
// std::runtime_error "Message queue at 0x%08X is corrupt" (a capacity of 0 or
// less is legal and counts as full and empty). Out-of-range records throw
// phc::guest::MemoryFault.

void osCreateMesgQueue(uint8_t* rdram, uint32_t queue, uint32_t messages, int32_t count);
// 0 sent; -1 full and not blocking. On a host thread that is not a game thread
// the message is posted to the inbox instead and 0 is returned.
int32_t osSendMesg(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t flags);
// As osSendMesg, with the message put in front of the queue.
int32_t osJamMesg(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t flags);
// 0 received (into destination unless it is 0); -1 empty and not blocking.
int32_t osRecvMesg(uint8_t* rdram, uint32_t queue, uint32_t destination, int32_t flags);

// The operations themselves. Blocking queues the calling guest thread on the
// queue's wait list (state unchanged) and hands the CPU over until woken;
// std::runtime_error "Blocking message operation without guest thread" on a
// host thread that runs no guest thread. Success wakes one waiter of the other
// side (it becomes runnable; the caller keeps running).
bool do_send(uint8_t* rdram, uint32_t queue, uint32_t message, bool jam, bool block);
bool do_recv(uint8_t* rdram, uint32_t queue, uint32_t destination, bool block);

int32_t MQ_GET_COUNT(const OSMesgQueue* queue);
bool MQ_IS_EMPTY(const OSMesgQueue* queue);
bool MQ_IS_FULL(const OSMesgQueue* queue);

// KSEG0 and KSEG1 addresses lose their top three bits; others are unchanged.
uint32_t osVirtualToPhysical(uint32_t address);

// ---- External inbox ----

// One posted event. A post with identity 0 is given the next trace identity.
struct QueuedMessage {
    uint32_t queue = 0;  // guest address of the target OSMesgQueue
    uint32_t message = 0;
    bool jam = false;              // put it in front instead of at the end
    bool retry_when_full = false;  // keep it for a later delivery while the target is full
    uint64_t identity = 0;
};

// Posts a device event from any host thread (never blocks on the guest).
void enqueue_external_message(uint32_t queue, uint32_t message, bool jam, bool retry_when_full);
// The posting step itself, keeping the message's identity when it has one.
void post_external_message(QueuedMessage message);

// Delivery, on guest threads only (one at a time; taking needs no lock).
// A message whose target is full is dropped ("drop-full") unless it has
// retry_when_full; such a message is kept aside in the inbox and tried again at
// every later delivery pass, before newer messages, until its target has room.
// Delivers everything in the inbox now, after a safepoint, without waiting.
void dequeue_external_messages(uint8_t* rdram);
// Waits until one message has been taken (passing a safepoint at least every
// millisecond) and delivers it. Messages kept for a full target are tried once
// per millisecond, so a full target never makes a waiter spin.
void wait_for_external_message(uint8_t* rdram);
// Installs the check both waits run before each of their waits on the inbox
// (the runtime's stop of the guest threads at shutdown parks the waiting
// thread there, as a thread that waits may see no message again); null
// removes it.
void set_external_wait_check(void (*check)());
// As wait_for_external_message, giving up after `milliseconds`.
void wait_for_external_message_timed(uint8_t* rdram, uint32_t milliseconds);

// Messages ready to be taken (the inbox semaphore's count) and messages kept
// for a full target; for diagnostics and tests.
uint64_t external_ready_count();
uint64_t external_held_count();

// ---- Idle waits of guest threads ----

// Waits for external events for ever, yielding to any higher-priority thread
// they make runnable; never returns. Mod code's live translator calls it.
[[noreturn]] void pause_self(uint8_t* rdram);
// Waits for and delivers one external message, then checks the run queue.
void yield_self(uint8_t* rdram);
// As yield_self, waiting at most 1 ms.
void yield_self_1ms(uint8_t* rdram);

// ---- Savestate operations (game frozen) ----

namespace savestate {

// One undelivered event in a savestate.
struct InboxMessage {
    uint32_t queue = 0;
    uint32_t message = 0;
    bool jam = false;
    bool retry_when_full = false;
    bool operator==(const InboxMessage&) const = default;
};

// While sealed, posts are deferred instead of queued.
void seal_external_inbox();
bool external_inbox_sealed();
// The undelivered messages in delivery order (those kept for a full target
// first); the inbox keeps them, with their identities.
std::vector<InboxMessage> export_external_inbox();
// Replaces every undelivered message with the given ones (new identities).
void import_external_inbox(const std::vector<InboxMessage>& messages);
// Clears the seal and admits (true) or drops the deferred posts; returns
// (admitted, dropped).
std::pair<uint64_t, uint64_t> unseal_external_inbox(bool admit);
uint64_t deferred_external_count();

}  // namespace savestate

}  // namespace corevisor
