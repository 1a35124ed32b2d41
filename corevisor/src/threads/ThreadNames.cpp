// Host thread names of guest threads and the host thread settings.
#include "corevisor/src/threads/Threads.h"

#include <pthread.h>

#include <cstring>

namespace corevisor {

namespace {
threads::callbacks_t thread_callbacks;
}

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

}  // namespace corevisor
