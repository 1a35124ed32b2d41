// OS-layer start-up and callback registration.
#include "corevisor/src/startup/Startup.h"

#include "corevisor/src/timers/Timers.h"

namespace corevisor {

namespace {
// Hands each callback record to the module that uses it, and runs the device start-up steps
// through the two function pointers stored here. Both start null and preinit skips a null one, so
// set_device_startup must come before preinit for those steps to run.
DeviceStartup device_startup;
}

void set_callbacks(const rsp::callbacks_t& rsp, const renderer::callbacks_t& renderer, const audio_callbacks_t& audio,
                   const input::callbacks_t& input, const gfx_callbacks_t&, const events::callbacks_t& events,
                   const error_handling::callbacks_t& error_handling, const threads::callbacks_t& threads) {
    rsp::set_callbacks(rsp);
    renderer::set_callbacks(renderer);
    set_audio_callbacks(audio);
    input::set_callbacks(input);
    events::set_callbacks(events);
    error_handling::set_callbacks(error_handling);
    threads::set_callbacks(threads);
}

void set_device_startup(const DeviceStartup& startup) { device_startup = startup; }

void preinit(uint8_t* rdram, SDL_Window* window) {
    // The mark is thread-local: it covers the calling host thread, not the threads started below.
    set_main_thread();
    if (device_startup.init_events != nullptr) {
        device_startup.init_events(rdram, window);
    }
    init_timers(rdram);
    if (device_startup.init_audio != nullptr) {
        device_startup.init_audio();
    }
    init_thread_cleanup();
}

void osInitialize() {}

}  // namespace corevisor
