// The setup driver: builds, buttons, the window loop and the console setup.

#include "engine/first_run/SetupDriver.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/module/GameModule.h"

namespace phc::first_run {

namespace fs = std::filesystem;

namespace {

// Takes a ROM through check, build and module load, either in a window or on the console.
// start_build() checks the file and starts the child process; its output lines then move the
// phase, and once it has ended finish_build() loads the module and settles on Ready or
// NeedsAttention. Failures are not returned: they become the phase and message of `view`, which
// the window draws and the console prints. In the window loop each pass handles events, polls the
// builder and draws, and the layout drawn serves the hit tests of the next pass. run() falls back
// to run_console() whenever it cannot get a usable window.
constexpr const char* kWelcome =
    "No game module was found. Choose your own Powderhop Crew (USA) ROM and this computer builds one "
    "locally. Nothing is downloaded or uploaded.";
// About 61 percent of the stick's full travel of 32767, so drift and light touches do not move the
// focus.
constexpr int kStickThreshold = 20000;
// One mask for both the init and the quit calls, since SDL counts the users of each subsystem and
// the two have to balance.
constexpr Uint32 kSubsystems = SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;

bool regular_file(const fs::path& path) {
    std::error_code error;
    return !path.empty() && fs::is_regular_file(path, error);
}

}  // namespace

// Without a data folder the result is empty, which regular_file() rejects, so start_build() then
// uses the path it was given.
fs::path stored_rom(const Host& host) {
    return host.data_folder.empty() ? fs::path() : host.data_folder / kStoredRomFile;
}

fs::path installed_module(const Host& host) { return host.module_folder / module::kModuleFileName; }

// After a window run the list is already empty, because run() closes the controllers before it
// shuts SDL's subsystems down.
SetupDriver::~SetupDriver() {
    for (SDL_GameController* controller : controllers) {
        SDL_GameControllerClose(controller);
    }
}

// Returns nothing: afterwards either process.running is true or the phase is NeedsAttention with
// the reason as its message. The check runs on the calling thread, so the window is not redrawn
// until it returns.
void SetupDriver::start_build(const fs::path& rom_path) {
    // Kept from the start, even if the check refuses the file, so that Retry can try the same one
    // again.
    rom = rom_path;
    set_phase(Phase::ValidateRom, "Checking " + rom_path.filename().string() + " against the supported USA release.");
    // An empty string means accepted. A host without a check counts as a refusal, so no build
    // starts unchecked.
    std::string refusal = host.check_rom ? host.check_rom(rom_path) : std::string("No ROM check is available.");
    if (!refusal.empty()) {
        set_phase(Phase::NeedsAttention, std::move(refusal));
        return;
    }
    std::error_code ignored;
    // The error can be ignored here: if the folder is missing, process.start() cannot open the log
    // and reports that.
    fs::create_directories(host.log_file.parent_path(), ignored);
    // The builder reads the copy the check accepted, so the file the player
    // named cannot change between the check and the build.
    const fs::path stored = stored_rom(host);
    const fs::path& built = regular_file(stored) ? stored : rom_path;
    const std::vector<std::string> command = builder_command(host.app_folder, built, host.module_folder, true);
    if (command.empty()) {
        set_phase(Phase::NeedsAttention, "The module builder script is missing from this installation.");
        return;
    }
    // Both belong to one run. Old lines would be quoted in the failure text of the new build, and
    // an old cancel flag would send a finished build back to Welcome.
    recent_lines.clear();
    cancelled = false;
    std::string error;
    if (process.start(command, host.log_file, error)) {
        set_phase(Phase::ValidateRom, "Builder started. Your ROM stays on this computer.");
    } else {
        set_phase(Phase::NeedsAttention, std::move(error));
    }
}

// Call only after the process has stopped, since it reads the final exit_code.
void SetupDriver::finish_build() {
    // The phase already carries a failure and its message; going on would overwrite them or even
    // load the module.
    if (view.phase == Phase::NeedsAttention) {
        return;
    }
    if (process.exit_code != 0) {
        std::string text = "Module build stopped (exit " + std::to_string(process.exit_code) + ").";
        // The last ordinary output lines usually hold the cause. If Python cannot be launched, for
        // example, the text reads "exit 127" followed by the launch message that the child wrote
        // to the pipe.
        for (const std::string& line : recent_lines) {
            text += "\n" + line;
        }
        text += "\nLog: " + host.log_file.string();
        set_phase(Phase::NeedsAttention, std::move(text));
        return;
    }
    // Exit code 0 alone is not enough for Ready; the module has to load as well. The phase is set
    // before the attempt so that a refusal counts as a failure of this step.
    set_phase(Phase::ValidateModule, "Loading the new module and checking its ABI.");
    std::string refusal = host.load_module ? host.load_module() : std::string("No module loader is available.");
    if (!refusal.empty()) {
        set_phase(Phase::NeedsAttention, std::move(refusal));
    } else {
        set_phase(Phase::Ready, "Game module installed in your user data folder. Have fun on the slopes!");
    }
}

void SetupDriver::activate(Action action) {
    switch (action) {
        case Action::UseSavedRom:
            start_build(host.saved_rom);
            break;
        case Action::ChooseRom: {
            set_phase(Phase::ChooseRom, "Pick the ROM file in the dialog.");
            fs::path chosen;
            // The loop stands still until pick_rom returns. A missing callback is treated like a
            // closed dialog and leads back to Welcome.
            if (host.pick_rom && host.pick_rom(chosen)) {
                start_build(chosen);
            } else {
                set_phase(Phase::Welcome, "No ROM selected. Choose your Powderhop Crew (USA) ROM to continue.");
            }
            break;
        }
        case Action::Cancel:
            // Only asks for the stop. The phase stays as it is, and the message is written
            // directly, until poll_builder() sees the process end and uses this flag to choose
            // Welcome.
            cancelled = true;
            process.cancel();
            view.message = "Stopping the builder...";
            break;
        case Action::Retry:
            // `rom` is empty until a first build has been tried; the saved ROM stands in for it
            // then.
            start_build(rom.empty() ? host.saved_rom : rom);
            break;
        case Action::Start:
            // Ends the window loop through its condition, so the current pass is still completed
            // before run() returns this result.
            result = kSetupReady;
            running = false;
            break;
        case Action::Quit:
            result = kSetupClosed;
            running = false;
            break;
        default:
            break;
    }
}

void SetupDriver::poll_builder() {
    // Together with the second test below this makes the end of a run handled once: only the call
    // in which running changes from true to false gets past both.
    if (!process.running) {
        return;
    }
    process.poll([this](const std::string& line) { on_builder_line(line); });
    if (process.running) {
        return;
    }
    // Tested before the exit code, because a builder stopped by TERM ends with a nonzero code (143
    // if the signal killed it) and would be reported as a failed build.
    if (cancelled) {
        set_phase(Phase::Welcome, "Setup cancelled. Nothing was installed.");
    } else {
        finish_build();
    }
    // A ROM given on the command line needs no press of Start: success closes the window by
    // itself, while a failure leaves it open with its message.
    if (!host.rom_argument.empty() && view.phase == Phase::Ready) {
        result = kSetupReady;
        running = false;
    }
}

void SetupDriver::move_focus(int step) {
    const int count = view.action_count;
    // Also keeps the remainder below from dividing by zero.
    if (count <= 0) {
        return;
    }
    // The second remainder is needed because C++ keeps the sign: with 3 buttons, focus 0 and step
    // -1, -1 % 3 is -1, plus 3 is 2, so the focus wraps to the last button.
    view.focus = ((view.focus + step) % count + count) % count;
}

// Looks for the action and not for a position, so it works with any button row. The first Cancel
// or Quit wins, and with neither the key does nothing.
void SetupDriver::press_cancel() {
    for (int i = 0; i < view.action_count; ++i) {
        const Action action = view.actions[static_cast<size_t>(i)];
        if (action == Action::Cancel || action == Action::Quit) {
            activate(action);
            return;
        }
    }
}

int SetupDriver::hit_button(int x, int y, const WindowSizes& sizes) const {
    // Mouse positions come in window units, the layout is in output pixels. On a display with
    // double density a 1280 wide window has 2560 pixels, so x = 100 becomes 200. The max() avoids
    // a division by zero for a window of no size.
    const int px = x * sizes.output_width / std::max(1, sizes.window_width);
    const int py = y * sizes.output_height / std::max(1, sizes.window_height);
    for (int i = 0; i < layout.button_count; ++i) {
        if (layout.buttons[static_cast<size_t>(i)].contains(px, py)) {
            return i;
        }
    }
    return -1;
}

void SetupDriver::handle_event(const SDL_Event& event, const WindowSizes& sizes) {
    auto press_focused = [this] {
        // With no buttons action_count is 0 and the test fails, so the array is not read.
        if (view.focus >= 0 && view.focus < view.action_count) {
            activate(view.actions[static_cast<size_t>(view.focus)]);
        }
    };
    switch (event.type) {
        case SDL_QUIT:
            // Does nothing when no builder runs. Otherwise it only sends the TERM; the wait for
            // the end is left to the destructor of the process.
            process.cancel();
            result = kSetupClosed;
            running = false;
            break;
        case SDL_KEYDOWN:
            switch (event.key.keysym.sym) {
                case SDLK_TAB:
                    move_focus((event.key.keysym.mod & KMOD_SHIFT) != 0 ? -1 : 1);
                    break;
                case SDLK_RETURN:
                case SDLK_SPACE:
                case SDLK_KP_ENTER:
                    press_focused();
                    break;
                case SDLK_ESCAPE:
                    press_cancel();
                    break;
                case SDLK_RIGHT:
                case SDLK_DOWN:
                    move_focus(1);
                    break;
                case SDLK_LEFT:
                case SDLK_UP:
                    move_focus(-1);
                    break;
                default:
                    break;
            }
            break;
        case SDL_MOUSEMOTION: {
            view.hover = hit_button(event.motion.x, event.motion.y, sizes);
            // The focus follows the pointer onto a button but stays there when the pointer leaves,
            // so the keyboard and the controller always have a place to go on from.
            if (view.hover >= 0) {
                view.focus = view.hover;
            }
            break;
        }
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT) {
                const int hit = hit_button(event.button.x, event.button.y, sizes);
                if (hit >= 0) {
                    activate(view.actions[static_cast<size_t>(hit)]);
                }
            }
            break;
        case SDL_CONTROLLERAXISMOTION:
            if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX || event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
                const int direction =
                    event.caxis.value > kStickThreshold ? 1 : (event.caxis.value < -kStickThreshold ? -1 : 0);
                // One step for each push: going from 0 to 25000 moves the focus, going on to 30000
                // does not, and only a value back within the threshold arms it again.
                if (direction != 0 && stick_direction == 0) {
                    move_focus(direction);
                }
                stick_direction = direction;
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            switch (event.cbutton.button) {
                case SDL_CONTROLLER_BUTTON_A:
                    press_focused();
                    break;
                case SDL_CONTROLLER_BUTTON_B:
                case SDL_CONTROLLER_BUTTON_X:
                    press_cancel();
                    break;
                case SDL_CONTROLLER_BUTTON_DPAD_UP:
                case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
                    move_focus(-1);
                    break;
                case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
                case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
                    move_focus(1);
                    break;
                default:
                    break;
            }
            break;
        case SDL_CONTROLLERDEVICEADDED:
            // For this event `which` is a device index, as the open call expects. SDL also sends
            // it for controllers connected before the start, so no separate scan is needed, and a
            // controller has to stay open to deliver its button and axis events.
            if (SDL_GameController* controller = SDL_GameControllerOpen(event.cdevice.which)) {
                controllers.push_back(controller);
            }
            break;
        default:
            break;
    }
}

int run_console(const Host& host) {
    SetupDriver driver(host);
    // The command line wins over the saved ROM, and the dialog is tried only when both are empty.
    fs::path chosen = !host.rom_argument.empty() ? host.rom_argument : host.saved_rom;
    if (chosen.empty()) {
        std::printf("[FIRST-RUN] Please select your Powderhop Crew (USA) ROM to generate the local game module...\n");
        std::fflush(stdout);
        fs::path picked;
        if (host.pick_rom && host.pick_rom(picked)) {
            chosen = picked;
        }
    }
    if (chosen.empty()) {
        std::printf("[FIRST-RUN] No ROM selected. Pass one: PowderhopCrewEngine <path-to-rom>\n");
        std::fflush(stdout);
        return kSetupClosed;
    }
    // If this fails no process runs, the loop below is skipped and the reason is printed at the
    // end.
    driver.start_build(chosen);
    Phase printed_phase = Phase::Welcome;
    // No real count is -1, so the first pass prints a line.
    int32_t printed_done = -1;
    while (driver.process.running) {
        driver.process.poll([&driver](const std::string& line) { driver.on_builder_line(line); });
        // Polling happens about every 10 ms, so a line is printed only when the phase or the count
        // has changed.
        if (driver.view.phase != printed_phase || driver.view.done != printed_done) {
            printed_phase = driver.view.phase;
            printed_done = driver.view.done;
            std::string counts;
            // A total of 0 means that there is nothing to count in this phase; otherwise the line
            // ends like " [12/340]".
            if (driver.view.total != 0) {
                counts = " [" + std::to_string(driver.view.done) + "/" + std::to_string(driver.view.total) + "]";
            }
            std::printf("[FIRST-RUN] %s%s\n", phase_name(driver.view.phase), counts.c_str());
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A build that never started has no exit code of its own, and its message must stay as it is.
    if (driver.view.phase != Phase::NeedsAttention) {
        driver.finish_build();
    }
    std::printf("[FIRST-RUN] %s: %s\n", phase_name(driver.view.phase), driver.view.message.c_str());
    std::fflush(stdout);
    return driver.view.phase == Phase::Ready ? kSetupReady : kSetupFailed;
}

int run(const Host& host) {
    const char* console = std::getenv("PHC_FIRST_RUN_CONSOLE");
    // Only the exact value "1" asks for the console, and the short circuit then leaves SDL
    // untouched. A failed init takes the same way out.
    if ((console != nullptr && std::strcmp(console, "1") == 0) || SDL_InitSubSystem(kSubsystems) != 0) {
        return run_console(host);
    }
    // Without a display SDL starts its invisible drivers, whose window nobody
    // could see or press: that is no window, so the console setup runs.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
        SDL_QuitSubSystem(kSubsystems);
        return run_console(host);
    }
    SDL_Window* window =
        SDL_CreateWindow("Powderhop Crew: Reluxed - Setup", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720,
                         SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    SDL_Renderer* renderer = nullptr;
    if (window != nullptr) {
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
        // The software renderer is the second choice for machines where the first one cannot be
        // created.
        if (renderer == nullptr) {
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        }
    }
    auto fonts = std::make_unique<Fonts>(host.fonts_folder);
    if (window == nullptr || renderer == nullptr || !fonts->has_faces()) {
        // Copied into a string before the clean-up, since later SDL calls may replace the error
        // text.
        const std::string reason = (window == nullptr || renderer == nullptr) ? SDL_GetError() : "fonts missing";
        std::fprintf(stderr, "[FIRST-RUN] Setup window unavailable (%s); using console setup.\n", reason.c_str());
        fonts.reset();
        if (renderer != nullptr) {
            SDL_DestroyRenderer(renderer);
        }
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_QuitSubSystem(kSubsystems);
        return run_console(host);
    }
    SDL_SetWindowMinimumSize(window, 960, 540);

    int result = kSetupClosed;
    {
        // The inner scope makes the driver end after the window is destroyed, so waiting for a
        // cancelled builder does not leave a frozen window on screen.
        SetupDriver driver(host);
        if (!host.saved_rom.empty()) {
            driver.view.saved_rom_name = host.saved_rom.filename().string();
        }
        std::string welcome = kWelcome;
        if (!driver.view.saved_rom_name.empty()) {
            welcome += "\nSaved ROM: " + driver.view.saved_rom_name;
        }
        driver.set_phase(Phase::Welcome, std::move(welcome));
        if (!host.rom_argument.empty()) {
            driver.start_build(host.rom_argument);
        }
        // The first events are handled before anything has been drawn, so the hit tests need a
        // layout for the initial size.
        driver.layout = layout_for(1280, 720, driver.view.action_count);
        while (driver.running) {
            WindowSizes sizes;
            SDL_GetWindowSize(window, &sizes.window_width, &sizes.window_height);
            SDL_GetRendererOutputSize(renderer, &sizes.output_width, &sizes.output_height);
            SDL_Event event;
            while (SDL_PollEvent(&event)) {
                driver.handle_event(event, sizes);
            }
            driver.poll_builder();
            int width = 0;
            int height = 0;
            // Read again because the events just handled may have resized the window since `sizes`
            // was filled.
            SDL_GetRendererOutputSize(renderer, &width, &height);
            // The returned layout replaces the old one, which keeps clicks matched to the buttons
            // last drawn.
            driver.layout = render(renderer, *fonts, driver.view, width, height, SDL_GetTicks());
            SDL_RenderPresent(renderer);
            // The software renderer may not wait for the display, so this limits the loop to at
            // most 125 passes a second.
            SDL_Delay(8);
        }
        result = driver.result;
        // Has to happen before SDL_QuitSubSystem(); clearing the list then keeps the driver's
        // destructor from closing the same controllers twice.
        for (SDL_GameController* controller : driver.controllers) {
            SDL_GameControllerClose(controller);
        }
        driver.controllers.clear();
        fonts.reset();
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(kSubsystems);
        // The driver goes here; a builder still running is stopped and reaped first.
    }
    return result;
}

}  // namespace phc::first_run
