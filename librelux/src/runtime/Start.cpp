// relux::start: guest memory, the wiring between the runtime's components, the
// "Game Start Thread", the host loop on the main thread and the shutdown that
// stops the guest threads and joins every thread the runtime started.
#include <sys/mman.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "corevisor/src/audio/Audio.h"
#include "corevisor/src/error_handling/ErrorHandling.h"
#include "corevisor/src/events/Events.h"
#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/startup/Startup.h"
#include "corevisor/src/threads/Threads.h"
#include "corevisor/src/timers/Timers.h"
#include "execution/continuation/Continuation.h"
#include "execution/guest/GuestReservation.h"
#include "execution/quiescence/Quiescence.h"
#include "librelux/src/cartridge/Cartridge.h"
#include "librelux/src/config/Config.h"
#include "librelux/src/heap/Heap.h"
#include "librelux/src/overlays/Overlays.h"
#include "librelux/src/runtime/Runtime.h"
#include "librelux/src/saving/Saving.h"

namespace relux {

namespace detail {
void call_mod_manager(std::function<void()> ModManagerHooks::*member);
}

namespace {

// The fatal conditions of the runtime's components end the process through the
// OS layer's message box and quick exit.
const overlays::ErrorHooks kOsErrorHooks{&corevisor::error_handling::message_box,
                                         &corevisor::error_handling::quick_exit};

// The stop of the guest threads at shutdown. Once it is set, a guest thread
// that reaches its next scheduling point (a safepoint, the run-queue check
// after a native routine, a hand-over) parks there for the rest of the process
// instead of running on: the one running guest thread stops, and the others
// sleep on their semaphores, which only a running guest thread posts. Nothing
// of the stop is ever destroyed, so a parked thread never waits on freed state.
struct GuestStop {
    std::atomic<bool> requested{false};
    std::mutex mutex;
    std::condition_variable parked_changed;
    uint64_t parked = 0;
};
GuestStop& guest_stop() {
    static GuestStop* stop = new GuestStop;
    return *stop;
}

void park_if_stopping() {
    GuestStop& stop = guest_stop();
    if (!stop.requested.load(std::memory_order_acquire) || corevisor::this_thread() == 0) {
        return;
    }
    std::unique_lock lock(stop.mutex);
    ++stop.parked;
    stop.parked_changed.notify_all();
    for (;;) {
        stop.parked_changed.wait(lock);
    }
}

void stopping_check_running_queue(uint8_t* rdram) {
    park_if_stopping();
    corevisor::check_running_queue(rdram);
}

void stopping_run_next_thread_and_wait(uint8_t* rdram) {
    park_if_stopping();
    corevisor::run_next_thread_and_wait(rdram);
}

void stopping_safepoint() {
    park_if_stopping();
    phc::quiescence::game_safepoint();
}

// The OS layer's scheduling points, each with the stop in front.
void install_guest_stop() {
    phc::continuation::SchedulerHooks hooks;
    hooks.this_thread = &corevisor::this_thread;
    hooks.check_running_queue = &stopping_check_running_queue;
    hooks.run_next_thread_and_wait = &stopping_run_next_thread_and_wait;
    hooks.thread_queue_insert = &corevisor::thread_queue_insert;
    phc::continuation::set_scheduler_hooks(hooks);
    phc::continuation::set_safepoint_hook(&stopping_safepoint);
    // A guest thread that waits for the next device event (the idle thread,
    // the game thread between its polls) may see none again once the devices
    // stop: it parks in its wait.
    corevisor::set_external_wait_check(&park_if_stopping);
}

// Hands every component what it needs of the others before any thread starts.
void wire_components() {
    install_guest_stop();
    corevisor::set_thread_function(&run_thread_function);
    corevisor::set_device_startup({&corevisor::init_events, &corevisor::init_audio});
    overlays::set_error_hooks(kOsErrorHooks);
    set_cartridge_error_hooks(kOsErrorHooks);
    set_game_error_hooks(kOsErrorHooks);
    saving::set_hooks({[] { return current_game_id(); },
                       [](const char* text) { corevisor::error_handling::message_box(text); },
                       [] { return corevisor::exited.load(); }});
    config::set_runtime_version_source([] { return get_project_version().to_string(); });

    // The native routines game code reaches through the routine table.
    bind_native_routines();
}

void game_start_thread(uint8_t* rdram, SDL_Window* window) {
    // It runs the game's start-up code, which may reach mod code.
    const corevisor::AlternateSignalStack signal_stack;
    corevisor::set_native_thread_name("Game Start Thread");
    corevisor::preinit(rdram, window);
    relux_context ctx{};
    while (!wait_for_game_started(rdram, &ctx)) {
    }
}

}  // namespace

bool guest_threads_stopping() { return guest_stop().requested.load(std::memory_order_acquire); }

uint64_t parked_guest_threads() {
    GuestStop& stop = guest_stop();
    std::lock_guard lock(stop.mutex);
    return stop.parked;
}

bool wait_for_parked_guest_threads(uint64_t count, std::chrono::milliseconds limit) {
    GuestStop& stop = guest_stop();
    std::unique_lock lock(stop.mutex);
    return stop.parked_changed.wait_for(lock, limit, [&] { return stop.parked >= count; });
}

uint8_t* reserve_guest_memory(size_t reserved, size_t usable) {
    uint8_t* mapping = phc::guest::map_guest_reservation(reserved);
    if (mapping == nullptr) {
        return nullptr;
    }
    if (usable > reserved || mprotect(mapping, usable, PROT_READ | PROT_WRITE) != 0) {
        phc::guest::unmap_guest_reservation(mapping, reserved);
        return nullptr;
    }
    return mapping;
}

void start(const Version& version, SDL_Window* window, const rsp::callbacks_t& rsp_callbacks,
           const corevisor::renderer::callbacks_t& renderer_callbacks,
           const corevisor::audio_callbacks_t& audio_callbacks, const corevisor::input::callbacks_t& input_callbacks,
           const corevisor::gfx_callbacks_t& gfx_callbacks, const corevisor::events::callbacks_t& event_callbacks,
           const corevisor::error_handling::callbacks_t& error_handling_callbacks,
           const corevisor::threads::callbacks_t& thread_callbacks) {
    // The quiescence barrier is not switched on here: whoever drives it (the
    // savestate driver's start-up or the probe) has switched it on already,
    // before the shell applied any graphics settings; otherwise it stays off.

    set_project_version(version);
    check_all_stored_roms();

    rsp::set_callbacks(rsp_callbacks);
    corevisor::set_callbacks({&rsp::constants_init, &rsp::run_task}, renderer_callbacks, audio_callbacks,
                             input_callbacks, gfx_callbacks, event_callbacks, error_handling_callbacks,
                             thread_callbacks);
    wire_components();

    void* graphics_context = gfx_callbacks.init_graphics != nullptr ? gfx_callbacks.init_graphics() : nullptr;
    if (window == nullptr && gfx_callbacks.create_window != nullptr) {
        window = gfx_callbacks.create_window(graphics_context);
    }

    detail::call_mod_manager(&ModManagerHooks::initialize_mods);
    detail::call_mod_manager(&ModManagerHooks::scan_mods);

    uint8_t* rdram = reserve_guest_memory();
    if (rdram == nullptr) {
        corevisor::error_handling::message_box("Failed to allocate memory!");
        return;
    }

    register_heap_exports();
    detail::call_mod_manager(&ModManagerHooks::register_config_exports);
    detail::call_mod_manager(&ModManagerHooks::register_hook_exports);

    std::thread boot_thread(game_start_thread, rdram, window);

    while (!corevisor::exited.load()) {
        corevisor::sleep_milliseconds(1);
        if (gfx_callbacks.update_host != nullptr) {
            gfx_callbacks.update_host(graphics_context);
        }
    }

    phc::quiescence::cancel("shutdown");
    guest_stop().requested.store(true, std::memory_order_release);
    corevisor::graphics_shutdown_ready.signal();
    boot_thread.join();
    corevisor::join_event_threads();
    corevisor::join_thread_cleaner_thread();
    corevisor::join_saving_thread();
}

}  // namespace relux
