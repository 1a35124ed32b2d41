// Reading the controller ports: get_n64_input for all four ports (the target
// is under 1 microsecond per frame's four reads) in single-player and
// multiplayer mode over SDL virtual game controllers, and the event handling:
// controllers coming and going, and a mix of the events play brings (the
// target: 1,000 events a second cost under 1% of one core, which the counter
// core_percent_at_1000_per_s reports).

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "reluxinput/ReluxInput.h"

namespace {

std::array<uint8_t, 512> keys{};
const uint8_t* keyboard_state(int* length) {
    *length = static_cast<int>(keys.size());
    return keys.data();
}
uint16_t no_modifiers() { return 0; }
double deadzone() { return 5.0; }

SDL_Joystick* attach_pad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "bench pad";
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    return device >= 0 ? SDL_JoystickOpen(device) : nullptr;
}

// Sets up the subsystem with `pads` virtual controllers; false when SDL has
// no joysticks here.
bool set_up(benchmark::State& state, int pads, std::array<SDL_Joystick*, 4>& joysticks) {
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) {
        state.SkipWithError("SDL game controllers unavailable");
        return false;
    }
    reluxinput::reset_for_tests();
    reluxinput::set_host_input_sources({&keyboard_state, &no_modifiers, &deadzone, nullptr});
    reluxinput::profiles::load_controls_config("/nonexistent/controls.json");
    for (int i = 0; i < pads; ++i) {
        joysticks[i] = attach_pad();
        SDL_JoystickSetVirtualButton(joysticks[i], 0, 1);
        SDL_JoystickSetVirtualAxis(joysticks[i], 0, 20000);
    }
    keys[26] = 1;
    reluxinput::handle_events();
    reluxinput::poll_inputs();
    return true;
}

void tear_down() {
    reluxinput::reset_for_tests();
    SDL_Quit();
}

void read_four_ports(benchmark::State& state) {
    for (auto _ : state) {
        for (int port = 0; port < 4; ++port) {
            uint16_t buttons;
            float x, y;
            reluxinput::profiles::get_n64_input(port, &buttons, &x, &y);
            benchmark::DoNotOptimize(buttons);
            benchmark::DoNotOptimize(x);
            benchmark::DoNotOptimize(y);
        }
    }
}

void BM_FourPortsSinglePlayer(benchmark::State& state) {
    std::array<SDL_Joystick*, 4> joysticks{};
    if (!set_up(state, 2, joysticks))
        return;
    read_four_ports(state);
    tear_down();
}
BENCHMARK(BM_FourPortsSinglePlayer);

void BM_FourPortsMultiplayer(benchmark::State& state) {
    std::array<SDL_Joystick*, 4> joysticks{};
    if (!set_up(state, 3, joysticks))
        return;
    reluxinput::players::set_single_player_mode(false);
    std::vector<reluxinput::players::PlayerSlot> slots;
    for (int i = 0; i < 3; ++i) {
        slots.push_back({reluxinput::get_controller_from_joystick_id(SDL_JoystickInstanceID(joysticks[i])), false});
        reluxinput::profiles::set_input_profile_for_player(i, reluxinput::profiles::get_sp_controller_profile_index(),
                                                           reluxinput::InputDevice::Controller);
    }
    slots.push_back({nullptr, true});
    reluxinput::profiles::set_input_profile_for_player(3, reluxinput::profiles::get_sp_keyboard_profile_index(),
                                                       reluxinput::InputDevice::Keyboard);
    reluxinput::players::commit_players(slots);
    read_four_ports(state);
    tear_down();
}
BENCHMARK(BM_FourPortsMultiplayer);

// One controller plugged in and out per iteration: two SDL events handled.
void BM_HotPlugEvents(benchmark::State& state) {
    std::array<SDL_Joystick*, 4> joysticks{};
    if (!set_up(state, 1, joysticks))
        return;
    for (auto _ : state) {
        SDL_Joystick* pad = attach_pad();
        reluxinput::handle_events();
        const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
        SDL_JoystickClose(pad);
        for (int device = 0; device < SDL_NumJoysticks(); ++device) {
            if (SDL_JoystickGetDeviceInstanceID(device) == id)
                SDL_JoystickDetachVirtual(device);
        }
        reluxinput::handle_events();
    }
    state.SetItemsProcessed(state.iterations() * 2);
    tear_down();
}
BENCHMARK(BM_HotPlugEvents);

// Events the input code passes by (mouse motion): the cost per event of the
// main loop's drain.
void BM_PassingEvents(benchmark::State& state) {
    std::array<SDL_Joystick*, 4> joysticks{};
    if (!set_up(state, 1, joysticks))
        return;
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    for (auto _ : state) {
        reluxinput::sdl_event_filter(nullptr, &event);
    }
    state.SetItemsProcessed(state.iterations());
    tear_down();
}
BENCHMARK(BM_PassingEvents);

// A batch of the events of play (keys, mouse, wheel, controller buttons,
// sticks, gyro and accelerometer) queued through SDL and drained by the main
// loop's handle_events, with a UI that takes its share.
void ui_takes(const SDL_Event&) {}

void BM_EventMix(benchmark::State& state) {
    std::array<SDL_Joystick*, 4> joysticks{};
    if (!set_up(state, 1, joysticks))
        return;
    reluxinput::UiHooks ui;
    ui.queue_event = &ui_takes;
    reluxinput::set_ui_hooks(ui);
    const SDL_JoystickID pad = SDL_JoystickInstanceID(joysticks[0]);
    std::vector<SDL_Event> batch;
    for (int i = 0; i < 10; ++i) {
        SDL_Event event{};
        event.type = i % 2 == 0 ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.keysym.scancode = SDL_SCANCODE_W;
        batch.push_back(event);
        event = {};
        event.type = SDL_MOUSEMOTION;
        event.motion.xrel = 3;
        batch.push_back(event);
        event = {};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.y = 1;
        batch.push_back(event);
        event = {};
        event.type = i % 2 == 0 ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        event.cbutton.which = pad;
        batch.push_back(event);
        event = {};
        event.type = SDL_CONTROLLERAXISMOTION;
        event.caxis.which = pad;
        event.caxis.value = static_cast<Sint16>(1000 * i);
        batch.push_back(event);
        for (int sensor : {SDL_SENSOR_ACCEL, SDL_SENSOR_GYRO, SDL_SENSOR_ACCEL, SDL_SENSOR_GYRO, SDL_SENSOR_GYRO}) {
            event = {};
            event.type = SDL_CONTROLLERSENSORUPDATE;
            event.csensor.which = pad;
            event.csensor.sensor = sensor;
            event.csensor.data[1] = 9.8f;
            event.csensor.timestamp = static_cast<Uint32>(batch.size());
            batch.push_back(event);
        }
    }
    for (auto _ : state) {
        for (SDL_Event& event : batch)
            SDL_PushEvent(&event);
        reluxinput::handle_events();
    }
    const double events = static_cast<double>(state.iterations()) * static_cast<double>(batch.size());
    state.SetItemsProcessed(static_cast<int64_t>(events));
    // Seconds per event x 1,000 events a second x 100%.
    state.counters["core_percent_at_1000_per_s"] =
        benchmark::Counter(events * 1e-5, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    tear_down();
}
BENCHMARK(BM_EventMix);

}  // namespace
