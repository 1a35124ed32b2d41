#pragma once
// The state of one setup and the steps both front ends share: starting and
// finishing a build, pressing a button and, for the window, handling one SDL
// event. Internal to the component (its tests drive it directly).

#include <filesystem>
#include <vector>

#include "engine/first_run/FirstRun.h"
#include "engine/first_run/SetupWindow.h"

union SDL_Event;
struct _SDL_GameController;

namespace phc::first_run {

// Sizes that map mouse positions from window points to renderer pixels.
struct WindowSizes {
    int window_width = 1280;
    int window_height = 720;
    int output_width = 1280;
    int output_height = 720;
};

class SetupDriver {
public:
    explicit SetupDriver(const Host& host) : host(host) {}
    ~SetupDriver();
    SetupDriver(const SetupDriver&) = delete;
    SetupDriver& operator=(const SetupDriver&) = delete;

    void set_phase(Phase phase, std::string&& message) { first_run::set_phase(view, phase, std::move(message)); }
    void on_builder_line(const std::string& line) { first_run::on_builder_line(view, recent_lines, line); }

    // Checks the ROM and starts the builder on it; every refusal ends in NeedsAttention.
    void start_build(const std::filesystem::path& rom_path);
    // After the builder was reaped without a cancel: failure text, or loading the new module.
    void finish_build();
    // Presses a button.
    void activate(Action action);
    // One poll of a running builder; when it has ended, the next phase.
    void poll_builder();
    // One window event (the window's event table).
    void handle_event(const SDL_Event& event, const WindowSizes& sizes);

    const Host& host;
    View view;
    Process process;
    std::filesystem::path rom;
    RecentLines recent_lines;
    bool cancelled = false;

    // The window loop's state.
    int result = kSetupClosed;
    bool running = true;
    Layout layout = layout_for(1280, 720, 0);
    int stick_direction = 0;
    std::vector<_SDL_GameController*> controllers;

private:
    void move_focus(int step);
    void press_cancel();
    int hit_button(int x, int y, const WindowSizes& sizes) const;
};

}  // namespace phc::first_run
