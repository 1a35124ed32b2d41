// The N64 controller state through SDL's real game-controller path: virtual
// pads are plugged in and driven, SDL's controller-added events create the
// live records, and get_n64_input reads the ports while pads come and go.

#include <SDL2/SDL.h>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>

#include "reluxinput/ReluxInput.h"
#include "tests/fixtures/FreshInput.h"
#include "tests/fixtures/VirtualController.h"

namespace reluxinput {
namespace {

// The keyboard snapshot SDL cannot be made to hold in a headless test.
std::array<uint8_t, 512> keys{};
uint16_t modifiers = 0;
double deadzone_percent = 0;
bool ui_capturing = false;

// Hands out the address of the file's own array, in the shape of SDL_GetKeyboardState. A test that
// writes to keys therefore changes what the next read sees, with nothing to register again.
const uint8_t* keyboard_state(int* length) {
    *length = static_cast<int>(keys.size());
    return keys.data();
}
uint16_t keyboard_modifiers() { return modifiers; }
double deadzone() { return deadzone_percent; }
bool capturing() { return ui_capturing; }

using Pad = phc::test::VirtualController;

struct Port {
    uint16_t buttons = 0;
    float x = 0, y = 0;
};

// Checks on each read that get_n64_input returns true, which also holds for ports with no player.
// The expectation is non-fatal, so the caller still gets the values to compare.
Port read_port(int port) {
    Port out;
    EXPECT_TRUE(profiles::get_n64_input(port, &out.buttons, &out.x, &out.y));
    return out;
}

class N64Input : public phc::test::FreshInputWithControllers {
protected:
    void SetUp() override {
        FreshInputWithControllers::SetUp();
        // A skip raised in the base SetUp returns only from that function. Without this check the
        // code below would run on a fixture that is not set up.
        if (IsSkipped())
            return;
        // These globals outlive a test, so each test puts them back before it registers the
        // functions that read them.
        keys.fill(0);
        modifiers = 0;
        deadzone_percent = 0;
        ui_capturing = false;
        set_host_input_sources({&keyboard_state, &keyboard_modifiers, &deadzone, &capturing});
        // Nothing exists at this path, and the cases below still expect the built-in bindings,
        // such as A on pad button 0 and on Space.
        profiles::load_controls_config("/nonexistent/controls.json");
    }
};

TEST_F(N64Input, SinglePlayerReadsEveryControllerAndTheKeyboard) {
    Pad pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    // The added event has to be handled before the pad has a live record, so a frame runs between
    // plugging in and the first lookup.
    frame();
    ASSERT_TRUE(has_controller_state(pad.instance()));

    // Buttons and axes are SDL numbers, held_keys are scancodes, and word is the whole expected
    // N64 button word, so an extra bit fails a case as surely as a missing one.
    const struct {
        const char* name;
        std::vector<int> buttons;
        std::vector<std::pair<int, int16_t>> axes;
        std::vector<int> held_keys;
        uint16_t mods;
        uint16_t word;
        float x, y;
    } cases[] = {
        {"idle", {}, {}, {}, 0, 0x0000, 0, 0},
        {"A button", {0}, {}, {}, 0, 0x8000, 0, 0},
        {"X is B", {2}, {}, {}, 0, 0x4000, 0, 0},
        {"left trigger is Z", {}, {{4, 32767}}, {}, 0, 0x2000, 0, 0},
        // A trigger's raw axis runs from -32768 (released) to 32767; SDL scales
        // it to 0 to 32767, so raw 1 is the first value that reads as held.
        {"half trigger is Z", {}, {{4, 1}}, {}, 0, 0x2000, 0, 0},
        {"trigger below half", {}, {{4, 0}}, {}, 0, 0x0000, 0, 0},
        {"right trigger is R", {}, {{5, 32767}}, {}, 0, 0x0010, 0, 0},
        {"Y and B are C left and right", {3, 1}, {}, {}, 0, 0x0003, 0, 0},
        {"right stick left is C left", {}, {{2, -32768}}, {}, 0, 0x0002, 0, 0},
        {"D-pad", {11, 14}, {}, {}, 0, 0x0900, 0, 0},
        {"Space and Return", {}, {}, {44, 40}, 0, 0x9000, 0, 0},
        {"Alt+Return is no key", {}, {}, {40}, KMOD_LALT, 0x0000, 0, 0},
        {"stick full diagonal", {}, {{0, 32767}, {1, -32768}}, {}, 0, 0, 0.70710677f, 0.70710677f},
        {"keyboard W and stick up", {}, {{1, -32768}}, {26}, 0, 0, 0, 1},
        {"W and D are not normalised", {}, {}, {26, 7}, 0, 0, 1, 1},
        {"S and stick up cancel", {}, {{1, -32768}}, {22}, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pad keeps its state from one case to the next, so everything is released first. Axes
        // 4 and 5 are triggers and rest at -32768; the sticks rest at 0.
        for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; ++button)
            pad.button(button, false);
        for (int axis = 0; axis < SDL_CONTROLLER_AXIS_MAX; ++axis)
            pad.axis(axis, axis >= 4 ? -32768 : 0);
        keys.fill(0);
        for (int button : c.buttons)
            pad.button(button, true);
        for (const auto& [axis, value] : c.axes)
            pad.axis(axis, value);
        for (int key : c.held_keys)
            keys[key] = 1;
        modifiers = c.mods;
        frame();
        const Port port = read_port(0);
        // Held inputs are combined bit by bit: D-pad up 0x0800 and right 0x0100 give 0x0900, and
        // Space 0x8000 with Return 0x1000 gives 0x9000.
        EXPECT_EQ(port.buttons, c.word);
        EXPECT_NEAR(port.x, c.x, 1e-4);
        // SDL's vertical axis grows downwards and the N64's upwards, so raw -32768 reads as +1. A
        // full stick diagonal is scaled to length 1, about 0.7071 on each axis, while W and D
        // together stay at 1, 1. W plus a full stick up gives 1, not 2, so the sum is limited.
        EXPECT_NEAR(port.y, c.y, 1e-4);
    }
}

TEST_F(N64Input, RightStickBindingsObeySuppressionButTheRightAnalogReadDoesNot) {
    Pad pad;
    ASSERT_TRUE(pad.ok());
    pad.axis(2, -32768);
    frame();
    EXPECT_EQ(read_port(0).buttons, 0x0002);
    // No frame runs between this call and the next read, so suppression has to act when the
    // bindings are read, not when the pad is polled.
    set_right_analog_suppressed(true);
    EXPECT_EQ(read_port(0).buttons, 0x0000);
    float x = 0, y = 0;
    // The same stick position is still reported here in full, which shows that suppression masks
    // the bindings and leaves the axis state alone.
    get_right_analog(0, &x, &y);
    EXPECT_FLOAT_EQ(x, -1.0f);
    EXPECT_FLOAT_EQ(y, 0.0f);
}

TEST_F(N64Input, DeadzoneMapsTheRingOntoTheFullRange) {
    const struct {
        double percent;
        float x, y;
        float out_x, out_y;
    } cases[] = {
        {10, 0.1f, 0.0f, 0.0f, 0.0f},
        {10, 0.0f, 0.55f, 0.0f, 0.5f},
        {10, 0.33f, 0.44f, 0.3f, 0.4f},  // magnitude 0.55 keeps its direction
        {0, 1.0f, 1.0f, 0.70710677f, 0.70710677f},
        {0, 0.0f, 0.0f, 0.0f, 0.0f},
        {200, 1.0f, 0.0f, 1.0f, 0.0f},  // the setting is capped at 95 percent
        {200, 0.9f, 0.0f, 0.0f, 0.0f},
        {-5, 0.25f, 0.0f, 0.25f, 0.0f},
    };
    for (const auto& c : cases) {
        // With 10 percent, 0.55 becomes (0.55 - 0.1) / (1 - 0.1) = 0.5. The pair 0.33, 0.44 has
        // the same length, so it is scaled to length 0.5 along 0.6, 0.8, giving 0.3, 0.4. A
        // negative setting acts as 0.
        deadzone_percent = c.percent;
        // Starting from 9, a value no case expects, shows that both outputs are written even when
        // the result is zero.
        float x = 9, y = 9;
        apply_joystick_deadzone(c.x, c.y, &x, &y);
        EXPECT_NEAR(x, c.out_x, 1e-5) << c.percent << " " << c.x << "," << c.y;
        EXPECT_NEAR(y, c.out_y, 1e-5) << c.percent << " " << c.x << "," << c.y;
    }
}

TEST_F(N64Input, AUiCaptureIdlesEveryPort) {
    Pad pad;
    ASSERT_TRUE(pad.ok());
    pad.button(0, true);
    pad.axis(0, 32767);
    // Space and pad button 0 are both bound to A, so the word below is 0x8000 whether one or both
    // are read. The capture has to silence both devices and the stick.
    keys[44] = 1;
    frame();
    EXPECT_EQ(read_port(0).buttons, 0x8000);
    ui_capturing = true;
    const Port port = read_port(0);
    EXPECT_EQ(port.buttons, 0);
    EXPECT_EQ(port.x, 0);
    EXPECT_EQ(port.y, 0);
}

TEST_F(N64Input, MultiplayerPortsReadTheirOwnDevice) {
    Pad first, second;
    ASSERT_TRUE(first.ok() && second.ok());
    frame();
    players::set_single_player_mode(false);
    first.button(0, true);   // A on the pad of nobody's port
    second.button(6, true);  // Start on port 0's pad
    second.axis(0, 32767);
    keys[20] = 1;  // Q: Z on the keyboard player
    frame();
    // The position in this list is the port: the second pad becomes port 0 and the keyboard player
    // port 1. The first pad is in no entry, so its held A must not show up anywhere.
    players::commit_players({{get_controller_from_joystick_id(second.instance()), false}, {nullptr, true}});
    // Committing a player assigns the device only. The bindings come from a profile set
    // separately, which is why port 1 reads nothing until its keyboard profile is set below.
    profiles::set_input_profile_for_player(0, profiles::get_sp_controller_profile_index(), InputDevice::Controller);

    const Port zero = read_port(0);
    EXPECT_EQ(zero.buttons, 0x1000);
    EXPECT_NEAR(zero.x, 1.0f, 1e-4);
    EXPECT_EQ(read_port(1).buttons, 0x0000);  // no keyboard profile for player 1 yet
    EXPECT_EQ(read_port(2).buttons, 0x0000);  // unassigned
    profiles::set_input_profile_for_player(1, profiles::get_sp_keyboard_profile_index(), InputDevice::Keyboard);
    EXPECT_EQ(read_port(1).buttons, 0x2000);
    // A port far beyond the last player reads as idle and does not fail the call.
    EXPECT_EQ(read_port(200).buttons, 0x0000);
}

// The game thread reads all four ports while the main thread plugs a second
// pad in and out: the pad that stays keeps its port and its held button.
TEST_F(N64Input, HotPlugKeepsThePortOfThePadThatStayed) {
    Pad stays;
    ASSERT_TRUE(stays.ok());
    frame();
    players::set_single_player_mode(false);
    stays.button(0, true);
    frame();
    players::commit_players({{get_controller_from_joystick_id(stays.instance()), false}});
    profiles::set_input_profile_for_player(0, profiles::get_sp_controller_profile_index(), InputDevice::Controller);

    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<int> reads{0};
    std::thread game([&] {
        // The loop runs for at least 100 reads even if the main thread finishes its rounds first,
        // so the check cannot pass without having read anything.
        while (!done.load() || reads.load() < 100) {
            poll_inputs();
            for (int port = 0; port < 4; ++port) {
                // These start without a value, so the comparison relies on get_n64_input writing
                // its outputs for unassigned ports too.
                uint16_t buttons;
                float x, y;
                profiles::get_n64_input(port, &buttons, &x, &y);
                // Counts two errors at once: port 0 not showing exactly A, and another port
                // showing it.
                if ((port == 0) != (buttons == 0x8000))
                    wrong.fetch_add(1);
            }
            reads.fetch_add(1);
        }
    });
    for (int round = 0; round < 30; ++round) {
        Pad comes_and_goes;
        // The visiting pad holds A as well, so if it were given a port of its own, that port would
        // read 0x8000 and be counted as wrong.
        comes_and_goes.button(0, true);
        handle_events();
        comes_and_goes.unplug();
        handle_events();
    }
    done.store(true);
    game.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(profiles::get_controller_count(), 1) << "one model, one known controller";
}

}  // namespace
}  // namespace reluxinput
