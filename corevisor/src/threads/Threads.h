#pragma once
// Guest N64 threads on host threads: the thread records in RDRAM, the run queue
// and wait lists linked through the records, the semaphore hand-over that keeps
// exactly one guest thread running, the SDK thread calls, the thread cleaner and
// the runtime's game status. Message queues and the idle waits that wait on the
// external inbox live in corevisor/src/messages.

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include "execution/continuation/Continuation.h"
#include "execution/continuation/OsRoutines.h"

namespace corevisor {

// ---- Thread records (OSThread_t in RDRAM, addressed by guest address) ----

// Guest offsets of the fields this layer touches; nothing else is read or written.
namespace thread_field {
inline constexpr uint32_t next = 0x00;          // u32 guest address of the next thread; 0 ends
inline constexpr uint32_t priority = 0x04;      // s32, greater runs first
inline constexpr uint32_t queue = 0x08;         // u32 queue holding the thread (below)
inline constexpr uint32_t state = 0x10;         // u16 ThreadState
inline constexpr uint32_t id = 0x14;            // s32, used in host thread names
inline constexpr uint32_t host_context = 0x20;  // 8 bytes: native UltraThreadContext pointer
inline constexpr uint32_t initial_sp = 0x28;    // u32 stack top - 16
inline constexpr uint32_t extent = 0x2C;        // bytes of the record this layer touches
}  // namespace thread_field

// The values of the state field.
enum class ThreadState : uint16_t { Stopped = 0, Runnable = 1, Waiting = 3 };

// The queue value that names the running queue; any other non-zero value is the
// guest address of a list-head word (a message queue's two wait lists).
inline constexpr uint32_t kRunningQueue = 0xFFFFFFFFu;

// Host pointer to a thread record after checking that the touched fields lie in
// RDRAM; throws phc::guest::MemoryFault otherwise.
OSThread_t* thread_record(uint8_t* rdram, uint32_t thread);

// Checked field accessors (guest byte order rules of GuestMemory.h).
uint32_t thread_next(const uint8_t* rdram, uint32_t thread);
int32_t thread_priority(const uint8_t* rdram, uint32_t thread);
uint32_t thread_queue_of(const uint8_t* rdram, uint32_t thread);
uint16_t thread_state(const uint8_t* rdram, uint32_t thread);
int32_t thread_id(const uint8_t* rdram, uint32_t thread);
uint32_t thread_initial_sp(const uint8_t* rdram, uint32_t thread);
void set_thread_state(uint8_t* rdram, uint32_t thread, ThreadState state);

// ---- Queue primitives (running guest thread only; no lock) ----
// Every walk is bounded and every link is range-checked, because the lists come
// back from savestates: a broken list throws std::runtime_error
// "Thread queue at 0x%08X is corrupt" instead of looping or writing wild.

// Inserts by descending priority, in front of threads of equal priority; sets
// the thread's next and queue fields. std::logic_error "Thread 0x%08X is already
// queued" when the thread's queue field is not 0 (it would be linked twice).
void thread_queue_insert(uint8_t* rdram, uint32_t queue, uint32_t thread);
// Unlinks the head and returns it (0 when the queue is empty); its queue becomes
// 0, its next is left as it was.
uint32_t thread_queue_pop(uint8_t* rdram, uint32_t queue);
// Unlinks the thread wherever it is and zeroes its next and queue; false (no
// change) when it is not in the list.
bool thread_queue_remove(uint8_t* rdram, uint32_t queue, uint32_t thread);
bool thread_queue_empty(const uint8_t* rdram, uint32_t queue);
// The head's guest address; 0 when empty.
uint32_t thread_queue_peek(const uint8_t* rdram, uint32_t queue);

// ---- Scheduling (running guest thread) ----

// Inserts the thread into the running queue with state 1.
void schedule_running_thread(uint8_t* rdram, uint32_t thread);
// Yields to a runnable thread of strictly higher priority; returns when the
// caller runs again. Does nothing inside a native routine run by the
// continuation runtime (it checks itself afterwards) or on a non-guest thread.
void check_running_queue(uint8_t* rdram);
// Pops the running-queue head and wakes it; std::runtime_error
// "No threads left to run!\n" when the queue is empty.
void run_next_thread(uint8_t* rdram);
// run_next_thread, then sleeps until resumed. Throws corevisor::thread_terminated
// when the caller lost its guest thread while asleep.
void run_next_thread_and_wait(uint8_t* rdram);
// Wakes the given thread, then sleeps until resumed (thread_terminated as above).
void resume_thread_and_wait(uint8_t* rdram, uint32_t thread);
// Queues the caller as runnable, then resume_thread_and_wait.
void swap_to_thread(uint8_t* rdram, uint32_t thread);
// Wakes the given thread's host thread without waiting (owner signal, one post).
void resume_thread(uint8_t* rdram, uint32_t thread);
// The waiting half of a hand-over on the given context.
void wait_for_resumed(uint8_t* rdram, UltraThreadContext* context);
// Guest address of the thread the calling host thread runs; 0 on other threads.
uint32_t this_thread();

// ---- Thread-locals of host threads ----

// Marks the calling thread as the main thread, which counts as a game thread.
void set_main_thread();
bool is_game_thread();
bool is_main_thread();

// ---- SDK thread calls (a thread of 0 names the caller, except create/start) ----

// Creates the thread stopped, with its continuation owner and a host thread that
// sleeps until first woken.
void osCreateThread(uint8_t* rdram, uint32_t thread, int32_t id, uint32_t entry, uint32_t argument, uint32_t stack_top,
                    int32_t priority);
// Makes a stopped thread runnable. A thread that is already runnable, running or
// waiting is left where it is, so it can never be queued twice.
void osStartThread(uint8_t* rdram, uint32_t thread);
void osStopThread(uint8_t* rdram, uint32_t thread);
// Ends the thread's host thread; destroying the caller throws thread_terminated.
void osDestroyThread(uint8_t* rdram, uint32_t thread);
void osSetThreadPri(uint8_t* rdram, uint32_t thread, int32_t priority);
int32_t osGetThreadPri(uint8_t* rdram, uint32_t thread);
int32_t osGetThreadId(uint8_t* rdram, uint32_t thread);

// Thrown on a guest thread's host thread to unwind it once it no longer owns its
// guest thread; caught only by the guest thread bodies.
class thread_terminated : public std::exception {};

// The body every guest thread's host thread runs once woken: the runtime's
// run_thread_function (entry, stack pointer and argument sign-extended). Until
// one is installed a woken thread runs nothing and finishes at once.
using ThreadFunction = void (*)(uint8_t* rdram, uint64_t entry, uint64_t sp, uint64_t argument);
void set_thread_function(ThreadFunction function);

// ---- Names and host thread settings ----

namespace threads {
// The engine shell's record; a null member leaves the default name.
struct callbacks_t {
    std::string (*get_game_thread_name)(const OSThread_t* thread) = nullptr;
};
void set_callbacks(const callbacks_t& callbacks);
// The callback's name when one is registered, else "Game Thread " and the id.
std::string get_game_thread_name(const OSThread_t* thread);
}  // namespace threads

enum class ThreadPriority { Low, Normal, High, VeryHigh, Critical };
// Sets the calling thread's Linux name (the system keeps 15 bytes).
void set_native_thread_name(const std::string& name);
// Host thread priorities are not changed: does nothing.
void set_native_thread_priority(ThreadPriority priority);

// A stack of its own for the calling thread's signal handlers, so that one set
// with SA_ONSTACK (the crash report) still runs when the thread has overflowed
// its stack. Made and destroyed on the same thread; the destructor puts back the
// alternate stack the thread had before. Without memory for it the thread keeps
// the one it had.
class AlternateSignalStack {
public:
    AlternateSignalStack();
    ~AlternateSignalStack();
    AlternateSignalStack(const AlternateSignalStack&) = delete;
    AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;

private:
    void* mapping_ = nullptr;
    stack_t previous_{};
};

// ---- Thread cleaner ----

// Starts the cleaner, which joins finished host threads and frees their owners.
void init_thread_cleanup();
// Hands a finished thread's context to the cleaner.
void cleanup_thread(UltraThreadContext* context);
// Joins the cleaner (it ends within about 10 ms of quit()).
void join_thread_cleaner_thread();

// ---- Game status (shared with the runtime start) ----

enum class GameStatus : uint32_t { None = 0, Running = 1, Quit = 2 };
extern std::atomic<bool> exited;
// Waiters block with game_status.wait(); every change is followed by notify_all.
extern std::atomic<GameStatus> game_status;
// The chosen game id (set by relux::start_game), kept until the process ends.
extern std::optional<std::u8string> current_game;
extern std::mutex current_game_mutex;

bool is_game_started();
// Requests exit: sets exited and turns a game that never started into Quit
// (waking its waiters). current_game is left as it is.
void quit();
// Requests exit as quit() does, for a failure the game cannot go on after: the
// program still ends through its normal path (guest threads stopped, saves
// flushed) and then with `status` (the first one given) instead of 0.
void quit_with_failure(int status);
// 0 until quit_with_failure ran, then its status.
int exit_status();

// ---- Savestate operations (game frozen) ----

namespace savestate {
uint32_t get_running_queue_head();
void set_running_queue_head(uint32_t head);
// Starts the host thread of a guest thread whose owner was restored with
// create_restored_owner, and waits until it has bound itself.
void spawn_restored_thread(uint8_t* rdram, uint32_t thread, UltraThreadContext* context);
}  // namespace savestate

}  // namespace corevisor
