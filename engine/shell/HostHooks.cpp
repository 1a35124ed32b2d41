// The host hooks the runtime calls: SDL and the window, the main-loop update,
// the video tick that starts the game, controller state, rumble, the RSP
// microcode lookup, the renderer context, errors and thread names. Hooks that
// reach SDL pass the host gate, which close_host shuts before SDL goes away.
#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "corevisor/src/pfs/Pfs.h"
#include "corevisor/src/threads/Threads.h"
#include "engine/host_audio/HostAudio.h"
#include "engine/module/GameModule.h"
#include "engine/savestate/Savestate.h"
#include "engine/shell/Seams.h"
#include "engine/shell/Shell.h"
#include "engine/ui/PauseMenu.h"
#include "engine/virtual_pad/VirtualPad.h"
#include "execution/continuation/Continuation.h"
#include "execution/quiescence/Quiescence.h"
#include "execution/verbosity/Verbosity.h"
#include "librelux/src/runtime/Runtime.h"
#include "reluxinput/ReluxInput.h"

namespace phc::shell {

// While true, vi_callback does not start the game; its rumble updates go on.
bool frontend_preview = false;

namespace {

constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;

// Counts the hook calls inside SDL; once closed, no call enters any more and
// close waits for those inside. Sequentially consistent, so a caller either
// sees the gate closed or is counted before close looks.
class HostGate {
public:
    // The count goes up before the check on purpose. With the check first, a thread could pass it,
    // close could then read zero users and return, and the thread would enter SDL after the
    // shutdown. A refused caller takes its count back, so the wait in close still ends.
    bool enter() {
        users_.fetch_add(1);
        if (!open_.load()) {
            users_.fetch_sub(1);
            return false;
        }
        return true;
    }
    void leave() { users_.fetch_sub(1); }
    // Must not be called by a thread that is itself inside the gate: it would wait for its own
    // count forever. Nothing sets open_ back to true, so closing is final.
    void close() {
        open_.store(false);
        while (users_.load() != 0) {
            std::this_thread::yield();
        }
    }

private:
    std::atomic<int> users_{0};
    std::atomic<bool> open_{true};
};

HostGate g_gate;

// Holds the gate for one scope. The destructor leaves only if enter succeeded, otherwise the count
// would drop twice for a refused call. Keep it a plain local, since a copy would leave a second
// time.
struct GateUse {
    GateUse() : entered(g_gate.enter()) {}
    ~GateUse() {
        if (entered)
            g_gate.leave();
    }
    bool entered;
};

SDL_Window* g_window = nullptr;
// Bit n stands for port n, so 0x05 means ports 0 and 2. The main loop writes it and the controller
// hooks read it from other threads.
std::atomic<uint8_t> g_connected_ports{0};
// Set once the main loop has stored the mask the first time: the game reads
// which controllers are present once, at its controller start-up, so it starts
// only after that.
std::atomic<bool> g_connected_ports_known{false};
std::atomic<bool> g_single_player_ports{false};
uint8_t g_last_printed_mask = 0;
// The mask last handed to the pfs code, kept so that update_connected_ports calls it only on a
// change.
uint8_t g_applied_pak_ports = 0x01;  // the start-up left port 0 present
SavestateKeyEdges g_savestate_keys;
uint64_t g_frame_counter = 0;
bool g_game_started = false;

std::once_flag g_present_mode_once;
corevisor::renderer::PresentationMode g_present_mode = corevisor::renderer::PresentationMode::Console;

}  // namespace

// Failures here end the process with _Exit, which skips exit handlers and static destructors and
// does not flush stdio, hence the explicit fflush. The null result is what create_window receives
// and ignores.
void* create_gfx() {
    SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        std::fflush(nullptr);
        std::_Exit(1);
    }
    // After SDL_Init, which installs SDL's own handlers (a quit event): ours
    // calls them.
    install_termination_signals();
    if (const char* video = SDL_GetCurrentVideoDriver(); video != nullptr && std::strcmp(video, "x11") == 0) {
        install_display_loss_handlers();
    }
    // Audio has its own subsystem start: a machine without any audio device
    // runs the game silent instead of refusing to start.
    std::string error;
    // The first two failures leave the game running silent. Only a device that opened but whose
    // output could not be set up ends the process.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "SDL audio unavailable: %s; the game runs without sound\n", SDL_GetError());
    } else if (auto device = host_audio::open_sdl_device(error); device == nullptr) {
        std::fprintf(stderr, "SDL_OpenAudioDevice failed: %s\n", error.c_str());
        std::fprintf(stderr, "No audio device; the game runs without sound\n");
    } else if (!host_audio::output().open(std::move(device), error)) {
        std::fprintf(stderr, "SDL_BuildAudioCVT failed: %s\n", error.c_str());
        std::fflush(nullptr);
        std::_Exit(1);
    } else {
        if (phc::verbosity::verbose())
            std::printf("SDL audio device opened at %u Hz\n", host_audio::kDeviceRate);
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (phc::verbosity::verbose())
        std::printf("SDL video driver: %s\n", driver != nullptr ? driver : "(none)");
    return nullptr;
}

SDL_Window* create_window(void*) {
    g_window = SDL_CreateWindow(kProgramName, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWindowWidth,
                                kWindowHeight, SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE);
    if (g_window == nullptr) {
        std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
        std::fflush(nullptr);
        std::_Exit(1);
    }
    if (phc::verbosity::verbose())
        std::printf("SDL/Vulkan window created: %dx%d\n", kWindowWidth, kWindowHeight);
    set_ui_window(g_window);
    return g_window;
}

// One port is present even without a controller. For example, 0 or 1 controllers give (1 << 1) - 1
// = 0x01, 3 give 0x07, and 6 are cut to 4 ports and give 0x0F.
uint8_t single_player_port_mask(int controllers) {
    int ports = controllers >= 2 ? controllers : 1;
    if (ports > 4)
        ports = 4;
    return static_cast<uint8_t>((1u << ports) - 1u);
}

uint8_t connected_ports() { return g_connected_ports.load(std::memory_order_acquire); }
bool single_player_ports() { return g_single_player_ports.load(std::memory_order_acquire); }

namespace {

// The number of attached game controllers, counted again only after SDL
// reported a device added, removed or remapped: asking SDL whether each
// joystick is a game controller searches its mapping table, which costs far
// more than the rest of a main-loop update.
std::atomic<bool> g_controllers_changed{true};
int g_controller_count = 0;
bool g_watching_devices = false;

// SDL may run an event watch on whichever thread adds the event, so this only sets an atomic flag
// and leaves the counting to attached_game_controllers.
int watch_devices(void*, SDL_Event* event) {
    switch (event->type) {
        case SDL_JOYDEVICEADDED:
        case SDL_JOYDEVICEREMOVED:
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
        case SDL_CONTROLLERDEVICEREMAPPED:
            g_controllers_changed.store(true);
            break;
        default:
            break;
    }
    // SDL ignores the result of an event watch; the event stays in the queue for the normal
    // handling.
    return 1;
}

int attached_game_controllers() {
    // The watch is added once, as soon as SDL's event subsystem runs. Devices that appeared before
    // that were not seen by it, so the flag is set again to force a fresh count.
    if (!g_watching_devices && SDL_WasInit(SDL_INIT_EVENTS) != 0) {
        SDL_AddEventWatch(&watch_devices, nullptr);
        g_watching_devices = true;
        g_controllers_changed.store(true);
    }
    // The flag is cleared before counting, not after. A device event that arrives during the loop
    // sets it again and the next update recounts; clearing it afterwards would lose that change.
    if (g_controllers_changed.exchange(false)) {
        int count = 0;
        for (int index = 0; index < SDL_NumJoysticks(); ++index) {
            if (SDL_IsGameController(index)) {
                ++count;
            }
        }
        g_controller_count = count;
    }
    return g_controller_count;
}

}  // namespace

// Works out the port mask for this update. In single-player mode the number of controllers
// decides; otherwise a port needs an assigned player whose device is the keyboard or a controller
// still attached. With player 0 on the keyboard, player 1 unplugged and player 2 on an attached
// pad, the mask is 0x01 | 0x04 = 0x05.
void update_connected_ports() {
    const InputHooks& input = input_hooks();
    uint8_t mask = 0;
    bool single = false;
    if (input.is_single_player_mode()) {
        single = true;
        mask = single_player_port_mask(attached_game_controllers());
    } else {
        for (int port = 0; port < 4; ++port) {
            if (!input.player_is_assigned(port)) {
                continue;
            }
            SDL_GameController* controller = input.player_controller(port);
            if (input.player_is_keyboard(port) ||
                (controller != nullptr && SDL_GameControllerGetAttached(controller) == SDL_TRUE)) {
                mask = static_cast<uint8_t>(mask | (1u << port));
            }
        }
    }
    // The driver's ports are added in both modes, cut to the four that exist.
    mask = static_cast<uint8_t>(mask | (pad_driver().ports() & 0x0F));
    if (std::getenv("PHC_TEST_MULTI_PAD_FILE") != nullptr && mask != g_last_printed_mask) {
        std::fprintf(stderr, "VMULTI ports mask=%02x single=%d\n", mask, single ? 1 : 0);
        g_last_printed_mask = mask;
    }
    // The known flag is stored last with release order. A thread that reads it as true with
    // acquire, as vi_callback does, therefore also sees the mask and the mode stored before it.
    g_single_player_ports.store(single, std::memory_order_release);
    g_connected_ports.store(mask, std::memory_order_release);
    g_connected_ports_known.store(true, std::memory_order_release);
    // With the starting value 0x01, a first update that finds only port 0 makes no call.
    if (mask != g_applied_pak_ports) {
        phc::pfs::apply_connected_ports(mask);
        g_applied_pak_ports = mask;
    }
}

// Turns held keys into single presses by comparing with the previous update: F5 held for three
// updates gives quick_save only in the first. A blocked key counts as not held, so letting go of
// Ctrl while F5 stays down is seen as a new press.
SavestateKeyActions SavestateKeyEdges::update(const SavestateKeys& keys) {
    const bool blocked = keys.ctrl || keys.alt || keys.ui_capture;
    const bool save_down = keys.f5 && !blocked;
    const bool load_down = keys.f8 && !blocked;
    SavestateKeyActions actions;
    actions.quick_save = save_down && !save_down_;
    actions.quick_load = load_down && !load_down_;
    // These two follow the held state, not the press: they stay true in each update while both
    // keys are down, and neither Alt nor UI capture blocks them.
    actions.dev_capture = keys.ctrl && keys.f6;
    actions.dev_restore = keys.ctrl && keys.f7;
    save_down_ = save_down;
    load_down_ = load_down;
    return actions;
}

// One main-loop update. Events come first, because SDL calls the device watch while it gathers
// them; a controller plugged in now is then counted by update_connected_ports in the same update.
void update_gfx(void*) {
    input_hooks().handle_events();
    if (termination_requested()) {
        corevisor::quit();
    }
    phc::ui::poll_menu_actions();
    phc::quiescence::probe_poll();
    phc::virtual_pad::poll();
    update_connected_ports();

    if (phc::savestate::driver::enabled()) {
        // The keys come through the input model's keyboard source, the one the
        // game's controller reads use.
        int length = 0;
        const uint8_t* held_keys = reluxinput::keyboard_state(&length);
        const auto held = [&](SDL_Scancode code) {
            // A missing key array, or a scancode beyond its length, reads as not held.
            return held_keys != nullptr && code < length && held_keys[code] != 0;
        };
        SavestateKeys keys;
        keys.f5 = held(SDL_SCANCODE_F5);
        keys.f8 = held(SDL_SCANCODE_F8);
        keys.f6 = held(SDL_SCANCODE_F6);
        keys.f7 = held(SDL_SCANCODE_F7);
        keys.ctrl = held(SDL_SCANCODE_LCTRL) || held(SDL_SCANCODE_RCTRL);
        keys.alt = held(SDL_SCANCODE_LALT) || held(SDL_SCANCODE_RALT);
        keys.ui_capture = reluxinput::game_input_disabled();
        const SavestateKeyActions actions = g_savestate_keys.update(keys);
        if (actions.quick_save)
            phc::savestate::driver::quick_save("quick");
        if (actions.quick_load)
            phc::savestate::driver::quick_load("quick");
        phc::savestate::dev::poll(actions.dev_capture, actions.dev_restore);
        phc::savestate::driver::poll();
        phc::savestate::toast::update();
    }

    ++g_frame_counter;
    // Printed every 120th update, and only in verbose mode.
    if (g_frame_counter % 120 == 0 && phc::verbosity::verbose()) {
        std::fprintf(stderr,
                     "P4A heartbeat frame=%llu live_owners=%zu total_owners=%llu total_dispatches=%llu "
                     "startup_retired=%d\n",
                     static_cast<unsigned long long>(g_frame_counter),
                     static_cast<size_t>(phc::continuation::live_owner_count()),
                     static_cast<unsigned long long>(phc::continuation::total_registered_owners()),
                     static_cast<unsigned long long>(phc::continuation::total_dispatch_count()),
                     phc::continuation::startup_is_retired() ? 1 : 0);
    }
}

void vi_callback() {
    // The VI Thread's first tick comes at once, while the main loop may not
    // have run its first update yet (a loaded machine): a game started then
    // would find no controller at all and never read one.
    if (!frontend_preview && !g_game_started && g_connected_ports_known.load(std::memory_order_acquire)) {
        // Set before the start, so later ticks do not start the game again.
        g_game_started = true;
        if (phc::verbosity::verbose()) {
            std::printf("First safe VI reached; starting Powderhop Crew...\n");
            std::fflush(stdout);
        }
        relux::start_game(u8"powderhopcrew.n64.us", "");
    }
    // After close_host has shut the gate, ticks may still arrive; they then skip the rumble update
    // because it would reach SDL.
    GateUse gate;
    if (gate.entered) {
        input_hooks().update_rumble();
    }
}

void poll_input() {
    GateUse gate;
    if (gate.entered) {
        input_hooks().poll_inputs();
    }
}

// Asks the sources in a fixed order: the probe, the pad driver, then the input model, and the
// first that answers wins. The outputs are zeroed once the port is known to be valid, so a later
// false result still leaves an idle state behind.
bool get_input(int port, uint16_t* buttons, float* x, float* y) {
    if (phc::quiescence::probe_input(port, buttons, x, y)) {
        return true;
    }
    // Has to precede the shift by port below, which is undefined for a negative number.
    if (port < 0 || port > 3) {
        return false;
    }
    *buttons = 0;
    *x = 0.0f;
    *y = 0.0f;
    if ((connected_ports() & (1u << port)) == 0) {
        return false;
    }
    if (pad_driver().read(port, buttons, x, y)) {
        return true;
    }
    // In single-player mode all devices drive port 0, so the other connected ports answer as idle
    // pads. With three controllers the mask is 0x07, and port 2 returns true with no buttons and a
    // centred stick.
    if (port != 0 && single_player_ports()) {
        return true;
    }
    GateUse gate;
    // The gate is taken only here, as the input model is the one source in this function treated
    // as reaching SDL.
    if (!gate.entered) {
        return false;
    }
    return input_hooks().get_n64_input(port, buttons, x, y);
}

void set_rumble(int port, bool on) {
    // The game's port number comes from guest code.
    if (port < 0 || port > 3) {
        return;
    }
    GateUse gate;
    if (gate.entered) {
        input_hooks().set_rumble(port, on);
    }
}

// A connected port gives 1 in both 32-bit halves, 0x0000000100000001. A port out of range or not
// connected gives 0; the range test comes first so that the shift stays valid.
uint64_t get_connected_device_info(int port) {
    if (port < 0 || port > 3 || (connected_ports() & (1u << port)) == 0) {
        return 0;
    }
    return uint64_t{1} | (uint64_t{1} << 32);
}

// The loaded module chooses the microcode. Without a module the task type is reported and the
// caller gets null.
PhcRspUcodeFunction get_rsp_microcode(const OSTask* task) {
    if (phc::g_game_module.is_loaded()) {
        return phc::g_game_module.record()->get_rsp_microcode(task);
    }
    uint32_t type = 0;
    // Takes the first four bytes of the task, used only for the message.
    std::memcpy(&type, task, sizeof type);
    std::fprintf(stderr, "Unknown RSP task type: %u\n", type);
    return nullptr;
}

// An unset variable means console without a message. The comparison is exact, so "Console" with a
// capital is reported as unknown and also ends up as console.
corevisor::renderer::PresentationMode presentation_mode_from(const char* value) {
    using corevisor::renderer::PresentationMode;
    if (value == nullptr || std::strcmp(value, "console") == 0)
        return PresentationMode::Console;
    if (std::strcmp(value, "skip-buffering") == 0)
        return PresentationMode::SkipBuffering;
    if (std::strcmp(value, "present-early") == 0)
        return PresentationMode::PresentEarly;
    std::fprintf(stderr, "Unknown PHC_PRESENT_MODE='%s'; using console.\n", value);
    return PresentationMode::Console;
}

const char* presentation_mode_name(corevisor::renderer::PresentationMode mode) {
    switch (mode) {
        case corevisor::renderer::PresentationMode::SkipBuffering:
            return "skip-buffering";
        case corevisor::renderer::PresentationMode::PresentEarly:
            return "present-early";
        default:
            return "console";
    }
}

std::unique_ptr<corevisor::renderer::RendererContext> create_render_context(uint8_t* rdram, SDL_Window* window,
                                                                            bool developer_mode) {
    // The variable is read once per process, so each later context uses the same mode and an
    // unknown value is reported only once.
    std::call_once(g_present_mode_once,
                   [] { g_present_mode = presentation_mode_from(std::getenv("PHC_PRESENT_MODE")); });
    if (phc::verbosity::verbose())
        std::printf("RT64 presentation mode: %s\n", presentation_mode_name(g_present_mode));
    return render_context_factory()(rdram, window, g_present_mode, developer_mode);
}

void message_box(const char* text) { std::fprintf(stderr, "[runtime] %s\n", text); }

std::string get_game_thread_name(const OSThread_t* thread) { return "N64-" + std::to_string(thread->id); }

// The braced lists are filled by position, so their order must match the field order of the
// records. The pointers refer to plain functions and stay valid for the whole run.
HostRecords host_records() {
    HostRecords records;
    records.rsp.get_rsp_microcode = &get_rsp_microcode;
    records.renderer.create_render_context = &create_render_context;
    records.audio = {&host_audio::queue_samples, &host_audio::get_frames_remaining, &host_audio::set_frequency};
    records.input = {&poll_input, &get_input, &set_rumble, &get_connected_device_info};
    records.gfx = {&create_gfx, &create_window, &update_gfx};
    records.events.vi_callback = &vi_callback;
    records.errors.message_box = &message_box;
    records.threads.get_game_thread_name = &get_game_thread_name;
    return records;
}

// The order matters. Closing the gate waits for hook calls still inside SDL and turns later ones
// away; then the device watch and the audio output go, while SDL is still up; SDL_Quit comes last.
// A caller that holds a GateUse would never get past the first step.
void close_host() {
    g_gate.close();
    if (g_watching_devices) {
        SDL_DelEventWatch(&watch_devices, nullptr);
        g_watching_devices = false;
    }
    host_audio::output().close();
    SDL_Quit();
}

}  // namespace phc::shell
