#pragma once
// OS-layer start-up: the one call that registers the host's callback records
// and the one call, on the runtime's "Game Start Thread", that starts the
// layer's threads. The layer's module state (inbox, queues, start time, timer
// set) is made by static initialisers before main, so nothing here builds it.

#include <cstdint>

#include "corevisor/src/callbacks/Callbacks.h"
#include "corevisor/src/threads/Threads.h"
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

// The SDK's start-up, cache, interrupt and floating-point calls and the hooks
// of the development hardware (none is present), in the form game code reaches
// them (StartupRoutines.cpp).
extern "C" {
void osInitialize_relux(uint8_t* rdram, relux_context* ctx);
void __osInitialize_common_relux(uint8_t* rdram, relux_context* ctx);
void osInvalDCache_relux(uint8_t* rdram, relux_context* ctx);
void osWritebackDCache_relux(uint8_t* rdram, relux_context* ctx);
void osWritebackDCacheAll_relux(uint8_t* rdram, relux_context* ctx);
void osSetIntMask_relux(uint8_t* rdram, relux_context* ctx);
void osInvalICache_relux(uint8_t* rdram, relux_context* ctx);
void __osDisableInt_relux(uint8_t* rdram, relux_context* ctx);
void __osRestoreInt_relux(uint8_t* rdram, relux_context* ctx);
void __osSetFpcCsr_relux(uint8_t* rdram, relux_context* ctx);
void __checkHardware_msp_relux(uint8_t* rdram, relux_context* ctx);
void __checkHardware_kmc_relux(uint8_t* rdram, relux_context* ctx);
void __checkHardware_isv_relux(uint8_t* rdram, relux_context* ctx);
void __osInitialize_msp_relux(uint8_t* rdram, relux_context* ctx);
void __osInitialize_kmc_relux(uint8_t* rdram, relux_context* ctx);
void __osInitialize_isv_relux(uint8_t* rdram, relux_context* ctx);
void isPrintfInit_relux(uint8_t* rdram, relux_context* ctx);
void __osRdbSend_relux(uint8_t* rdram, relux_context* ctx);
void is_proutSyncPrintf_relux(uint8_t* rdram, relux_context* ctx);
}
