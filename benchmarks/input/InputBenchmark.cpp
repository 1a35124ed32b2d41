// Reading the controller ports: get_n64_input for all four ports (the target
// is under 1 microsecond per frame's four reads) in single-player and
// multiplayer mode over SDL virtual game controllers, and the event handling
// of controllers coming and going.

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <array>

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
    if (!set_up(state, 2, joysticks)) return;
    read_four_ports(state);
    tear_down();
}
BENCHMARK(BM_FourPortsSinglePlayer);

void BM_FourPortsMultiplayer(benchmark::State& state) {
    std::array<SDL_Joystick*, 4> joysticks{};
    if (!set_up(state, 3, joysticks)) return;
    reluxinput::players::set_single_player_mode(false);
    std::vector<reluxinput::players::PlayerSlot> slots;
    for (int i = 0; i < 3; ++i) {
        slots.push_back({reluxinput::get_controller_from_joystick_id(SDL_JoystickInstanceID(joysticks[i])), false});
        reluxinput::profiles::set_input_profile_for_player(
            i, reluxinput::profiles::get_sp_controller_profile_index(), reluxinput::InputDevice::Controller);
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
    if (!set_up(state, 1, joysticks)) return;
    for (auto _ : state) {
        SDL_Joystick* pad = attach_pad();
        reluxinput::handle_events();
        const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
        SDL_JoystickClose(pad);
        for (int device = 0; device < SDL_NumJoysticks(); ++device) {
            if (SDL_JoystickGetDeviceInstanceID(device) == id) SDL_JoystickDetachVirtual(device);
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
    if (!set_up(state, 1, joysticks)) return;
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    for (auto _ : state) {
        reluxinput::sdl_event_filter(nullptr, &event);
    }
    state.SetItemsProcessed(state.iterations());
    tear_down();
}
BENCHMARK(BM_PassingEvents);

}  // namespace
