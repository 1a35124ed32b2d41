#pragma once
// The UI state's module globals, shared by the state, the pass and the mod
// callbacks of this folder. Everything here is guarded by ui_state_mutex
// unless it says otherwise.

#include <atomic>
#include <mutex>

#include "reluxui/src/core/UiState.h"

namespace reluxui::detail {

std::recursive_mutex& ui_state_mutex();
// Null outside the init and deinit hooks.
std::unique_ptr<UIState>& ui_state();

// Key repeat of the navigation key last sent (0: none).
struct RepeatState {
    int32_t held_key = 0;
    UiClock::time_point next_repeat{};
};
RepeatState& repeat_state();

// The framebuffer size the previous pass saw.
struct UiSize {
    int32_t width = 0;
    int32_t height = 0;
};
UiSize& last_ui_size();

UiClock::time_point now();
const FrontendHooks& frontend();
// The hook's answer, or the default.
bool game_started();
ContextId launcher_context();
ContextId config_context();

// Contexts that mod callbacks hold open on guest threads right now (atomic);
// the deinit hook leaves the UI alone while any are.
std::atomic<int>& mod_callbacks_running();

// Events waiting in the UI's queue (approximate while producers run).
std::size_t queued_event_count();

// One UI pass's event handling (events, repeat, active input, focus), under the lock.
void process_events(UIState& state);
// Whether the state exists.
bool is_any_ui_up();
// The whole draw-hook pass (may throw; draw_hook catches).
void run_draw_pass(plume::RenderCommandList* command_list, plume::RenderFramebuffer* framebuffer);
// The pass for a frame of this size up to its drawing; the digest of what it
// will draw (0: nothing), false when the renderer cannot tell.
bool run_prepare_pass(uint32_t width, uint32_t height, uint64_t* digest);

// The UI lock as every entry point takes it: out of the caller's open context
// first, back in after. The draw hook opens contexts while it holds the UI
// lock, so a thread that waited for the UI lock with a context open could wait
// for ever.
class UiLock {
public:
    UiLock() : previous_(try_close_current_context()), lock_(ui_state_mutex()) {}
    ~UiLock() {
        lock_.unlock();
        if (previous_ != ContextId::null())
            previous_.open();
    }
    UiLock(const UiLock&) = delete;
    UiLock& operator=(const UiLock&) = delete;

private:
    ContextId previous_;
    std::unique_lock<std::recursive_mutex> lock_;
};

}  // namespace reluxui::detail
