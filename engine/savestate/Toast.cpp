/*
 * Keeps the timing of the notice box and leaves the drawing to an optional surface. A show stores
 * a hide time and later update calls compare the clock with it, so a notice stays up until update
 * runs past that time. The free functions forward to one process-wide toast.
 */
#include "engine/savestate/Toast.h"

#include <cstdlib>

#include "corevisor/src/threads/Threads.h"

namespace phc::savestate::toast {

Hooks program_hooks() {
    Hooks hooks;
    hooks.now = [] { return Clock::now(); };
    hooks.game_started = [] { return corevisor::is_game_started(); };
    hooks.setting = []() -> std::optional<std::string> {
        const char* value = std::getenv("PHC_SAVESTATE_TOAST");
        if (value == nullptr)
            return std::nullopt;
        return std::string(value);
    };
    return hooks;
}

void Toast::show(const std::string& text, bool error) {
    // Read once and kept, so a later change of the variable has no effect; only the exact text 0
    // disables.
    if (!disabled_)
        disabled_ = hooks_.setting() == std::optional<std::string>("0");
    if (*disabled_)
        return;
    if (!hooks_.game_started())
        return;
    if (surface_ != nullptr) {
        if (!surface_->built())
            surface_->build();
        surface_->set(text, error ? Border::Danger : Border::Normal);
        if (!surface_->shown())
            surface_->show();
    }
    visible_ = true;
    // An error at 0 s would hide at 3.5 s; a normal notice at 1 s brings that to 3 s.
    hide_time_ = hooks_.now() + (error ? kErrorShowTime : kShowTime);
}

void Toast::update() {
    if (!visible_ || hooks_.now() < hide_time_)
        return;
    visible_ = false;
    if (surface_ != nullptr && surface_->shown())
        surface_->hide();
}

namespace {
struct ProcessToast {
    std::unique_ptr<Surface> surface;
    Toast toast{program_hooks()};
};
ProcessToast& process_toast() {
    static ProcessToast instance;
    return instance;
}
}  // namespace

void set_surface(std::unique_ptr<Surface> surface) {
    ProcessToast& process = process_toast();
    // Repointed first, because the move below destroys the old surface.
    process.toast.set_surface(surface.get());
    process.surface = std::move(surface);
}

bool has_surface() { return process_toast().surface != nullptr; }

void show(const std::string& text, bool error) { process_toast().toast.show(text, error); }
void update() { process_toast().toast.update(); }

}  // namespace phc::savestate::toast
