#pragma once
// OS-layer start-up: the one call that registers the host's callback records
// and the one call, on the runtime's "Game Start Thread", that starts the
// layer's threads. The layer's module state (inbox, queues, start time, timer
// set) is made by static initialisers before main, so nothing here builds it.

#include <cstdint>

#include "corevisor/src/callbacks/Callbacks.h"
#include "corevisor/src/threads/Threads.h"
#include "execution/continuation/OsRoutines.h"
#include "execution/guest/Context.h"

namespace corevisor {

// Stores the records in order (rsp, renderer, audio, input, events, errors,
// thread names); the gfx record is accepted and not stored. Call before the
// "Game Start Thread" exists; a later call replaces the records.
void set_callbacks(const rsp::callbacks_t& rsp, const renderer::callbacks_t& renderer, const audio_callbacks_t& audio,
                   const input::callbacks_t& input, const gfx_callbacks_t& gfx, const events::callbacks_t& events,
                   const error_handling::callbacks_t& error_handling, const threads::callbacks_t& threads);

// The device start-up steps of preinit that live in the device components:
// starting the event threads (VI, graphics, SP task; throws when the renderer
// cannot be set up) and audio. A null member is skipped.
struct DeviceStartup {
    void (*init_events)(uint8_t* rdram, SDL_Window* window) = nullptr;
    void (*init_audio)() = nullptr;
};
void set_device_startup(const DeviceStartup& startup);

// On the "Game Start Thread", once: marks it the main thread (a game thread
// whose this_thread() is 0), starts the event threads, the timer thread, audio
// and the thread cleaner, in that order.
void preinit(uint8_t* rdram, SDL_Window* window);

// Does nothing: the layer needs no guest-side initialisation.
void osInitialize();

}  // namespace corevisor
