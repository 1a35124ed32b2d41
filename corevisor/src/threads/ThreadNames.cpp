// Host thread names of guest threads and the host thread settings: names,
// priorities and the alternate signal stack.
#include "corevisor/src/threads/Threads.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace corevisor {

namespace {
threads::callbacks_t thread_callbacks;

// Room for the crash report's backtrace and symbol lookup, with an inaccessible
// page below it so that a handler overrunning it faults instead of writing
// into whatever lies there.
constexpr size_t kSignalStackBytes = 256 * 1024;

size_t page_bytes() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
}  // namespace

namespace threads {

void set_callbacks(const callbacks_t& callbacks) { thread_callbacks = callbacks; }

std::string get_game_thread_name(const OSThread_t* thread) {
    if (thread_callbacks.get_game_thread_name != nullptr) {
        return thread_callbacks.get_game_thread_name(thread);
    }
    // Read by bytes: a guest record is only as aligned as the game placed it.
    int32_t id;
    std::memcpy(&id, reinterpret_cast<const uint8_t*>(thread) + thread_field::id, sizeof id);
    return "Game Thread " + std::to_string(id);
}

}  // namespace threads

void set_native_thread_name(const std::string& name) {
    // Linux keeps 15 bytes and refuses longer names outright.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void set_native_thread_priority(ThreadPriority) {}

AlternateSignalStack::AlternateSignalStack() {
    const size_t guard = page_bytes();
    void* mapping =
        mmap(nullptr, guard + kSignalStackBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) {
        return;
    }
    uint8_t* stack = static_cast<uint8_t*>(mapping) + guard;
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = kSignalStackBytes;
    if (mprotect(stack, kSignalStackBytes, PROT_READ | PROT_WRITE) != 0 || sigaltstack(&alternate, &previous_) != 0) {
        munmap(mapping, guard + kSignalStackBytes);
        return;
    }
    mapping_ = mapping;
}

AlternateSignalStack::~AlternateSignalStack() {
    if (mapping_ == nullptr) {
        return;
    }
    sigaltstack(&previous_, nullptr);
    munmap(mapping_, page_bytes() + kSignalStackBytes);
}

}  // namespace corevisor
