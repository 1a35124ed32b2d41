// The SDL event filter with its two passengers, player assignment and binding
// capture: scripts of events (keys and mouse made up, controller events from
// SDL virtual pads or made up for them) against what the UI receives, the
// pending player slots and the bindings stored. The clock is the test's own.

#include <SDL2/SDL.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "reluxinput/ReluxInput.h"
#include "tests/fixtures/FreshInput.h"
#include "tests/fixtures/VirtualController.h"

namespace reluxinput {
namespace {

using phc::test::VirtualController;

// What the UI saw and was asked to do.
struct Ui {
    // Copies in order of arrival. Tests clear the list or replace the whole Ui before the step
    // they want to observe.
    std::vector<SDL_Event> events;
    int fullscreen_toggles = 0;
    int quit_prompts = 0;
    int mouse_activations = 0;
    int games_started = 0;
    int modal_opens = 0;
    int modal_closes = 0;
    // The state the fake modal reports back through is_assign_players_modal_open, whereas the two
    // counters above record how often it was asked to open or close.
    bool modal_open = false;
    int page_updates = 0;
    std::vector<std::filesystem::path> dropped;

    // Reduces the events to their types so that a whole sequence can be compared with one expected
    // vector.
    std::vector<uint32_t> types() const {
        std::vector<uint32_t> out;
        for (const SDL_Event& event : events)
            out.push_back(event.type);
        return out;
    }
};
// At namespace scope, so that the lambdas in install_hooks can reach it, like the variables below,
// without capturing anything.
Ui ui;
// Stands still unless a test moves it, which makes elapsed times exact.
int64_t clock_now = 1000;
bool started = false;
int quits = 0;
bool capturing = false;

// Resets the recorded state as well as registering the hooks, so tests that loop over cases call
// it again to start from zero.
void install_hooks() {
    ui = Ui{};
    clock_now = 1000;
    started = false;
    quits = 0;
    capturing = false;
    HostInputSources sources;
    sources.time_since_start = [] { return clock_now; };
    sources.game_started = [] { return started; };
    sources.quit = [] { ++quits; };
    sources.ui_capturing_input = [] { return capturing; };
    set_host_input_sources(sources);
    UiHooks hooks;
    hooks.queue_event = [](const SDL_Event& event) { ui.events.push_back(event); };
    hooks.toggle_fullscreen = [] { ++ui.fullscreen_toggles; };
    hooks.open_quit_game_prompt = [] { ++ui.quit_prompts; };
    hooks.activate_mouse = [] { ++ui.mouse_activations; };
    hooks.process_game_started = [] { ++ui.games_started; };
    // Records the modal as open at once. The filter asks for that state, for instance to decide
    // whether Escape may end an assignment.
    hooks.open_assign_players_modal = [] {
        ++ui.modal_opens;
        ui.modal_open = true;
    };
    hooks.close_assign_players_modal = [](bool) {
        ++ui.modal_closes;
        ui.modal_open = false;
    };
    hooks.is_assign_players_modal_open = [] { return ui.modal_open; };
    hooks.force_controls_page_update = [] { ++ui.page_updates; };
    hooks.drop_files = [](const std::vector<std::filesystem::path>& paths) { ui.dropped = paths; };
    set_ui_hooks(hooks);
}

// The scancode is the physical key and sym the character. Captures store the scancode, while
// adding a keyboard player depends on sym, so sym can stay 0 unless a test needs a letter or a
// plus.
SDL_Event key(int scancode, int sym = 0, uint16_t mod = 0, bool repeat = false) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    event.key.keysym.sym = sym;
    event.key.keysym.mod = mod;
    event.key.repeat = repeat ? 1 : 0;
    event.key.state = SDL_PRESSED;
    return event;
}

// `instance` is SDL's joystick instance id, as returned by pad(), not the position at which a pad
// was plugged in.
SDL_Event button(int32_t instance, int number, bool down = true) {
    SDL_Event event{};
    event.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    event.cbutton.which = instance;
    event.cbutton.button = static_cast<Uint8>(number);
    event.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return event;
}

// `number` is SDL's axis number, counted from zero. A binding stores it plus one, with the sign of
// the deflection.
SDL_Event axis(int32_t instance, int number, int16_t value) {
    SDL_Event event{};
    event.type = SDL_CONTROLLERAXISMOTION;
    event.caxis.which = instance;
    event.caxis.axis = static_cast<Uint8>(number);
    event.caxis.value = value;
    return event;
}

SDL_Event window(int what) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = static_cast<Uint8>(what);
    return event;
}

// Takes the event by value, so the filter works on a copy and the same constant case can be sent
// again. It calls the filter directly, without SDL's queue.
int filter(SDL_Event event) { return sdl_event_filter(nullptr, &event); }

class EventFilter : public phc::test::FreshInputWithControllers {
protected:
    void SetUp() override {
        FreshInputWithControllers::SetUp();
        // A skip in the base SetUp returns from that function alone, so this one has to stop by
        // itself.
        if (IsSkipped())
            return;
        install_hooks();
        // The path does not exist, so the load sets up the default profiles and a keyboard player
        // without reading any file.
        profiles::load_controls_config("/nonexistent/controls.json");
    }
    // Plugs in n pads and lets the filter make their records.
    void plug(int count) {
        for (int i = 0; i < count; ++i) {
            pads_.push_back(std::make_unique<VirtualController>(("pad " + std::to_string(i)).c_str()));
            ASSERT_TRUE(pads_.back()->ok());
        }
        // Runs the events SDL queued for the new pads through the filter. The list is then
        // cleared, so a test sees just the events it sends.
        handle_events();
        ui.events.clear();
    }
    // The id to put in an event's `which`, by the order of plugging in.
    int32_t pad(int i) const { return pads_[static_cast<std::size_t>(i)]->instance(); }
    std::vector<std::unique_ptr<VirtualController>> pads_;
};

// ---- The filter's own handling ----

TEST_F(EventFilter, WhatReachesTheUi) {
    plug(1);
    struct Case {
        const char* what;
        SDL_Event event;
        bool ui_capture;
        bool reaches_ui;
        int fullscreen_toggles;
    };
    // The two ways to fullscreen differ: Alt+Return is used up by the toggle, while F11 toggles
    // and still reaches the UI. Key repeats are dropped unless the UI is taking text, where a held
    // key should keep typing.
    const Case cases[] = {
        {"a key", key(SDL_SCANCODE_A), false, true, 0},
        {"a held key's repeat", key(SDL_SCANCODE_A, 0, 0, true), false, false, 0},
        {"a repeat while a text field takes keys", key(SDL_SCANCODE_A, 0, 0, true), true, true, 0},
        {"Return", key(SDL_SCANCODE_RETURN), false, true, 0},
        {"Alt+Return", key(SDL_SCANCODE_RETURN, 0, KMOD_LALT), false, false, 1},
        {"Return with the right Alt", key(SDL_SCANCODE_RETURN, 0, KMOD_RALT), false, false, 1},
        {"F11", key(SDL_SCANCODE_F11), false, true, 1},
        {"a window resize", window(SDL_WINDOWEVENT_RESIZED), false, false, 0},
        {"a window size change", window(SDL_WINDOWEVENT_SIZE_CHANGED), false, false, 0},
        {"a window focus", window(SDL_WINDOWEVENT_FOCUS_GAINED), false, true, 0},
        {"a controller button", button(pad(0), 0), false, true, 0},
        {"a controller button up", button(pad(0), 0, false), false, true, 0},
        {"a stick", axis(pad(0), 0, 20000), false, true, 0},
    };
    for (const Case& c : cases) {
        ui = Ui{};
        capturing = c.ui_capture;
        // The filter returns 0 for all of these, whether or not the event was passed to the UI.
        EXPECT_EQ(filter(c.event), 0) << c.what;
        EXPECT_EQ(ui.events.size(), c.reaches_ui ? 1u : 0u) << c.what;
        EXPECT_EQ(ui.fullscreen_toggles, c.fullscreen_toggles) << c.what;
    }
}

TEST_F(EventFilter, QuitBeforeTheGameStartsIsFinalAfterwardsItAsks) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // While the game runs, a quit request opens the prompt and activates the mouse, and quit
    // itself is not called.
    started = true;
    EXPECT_EQ(filter(quit), 0);
    EXPECT_EQ(ui.quit_prompts, 1);
    EXPECT_EQ(ui.mouse_activations, 1);
    EXPECT_EQ(quits, 0);

    started = false;
    // Before the game starts there is nothing to ask about. The filter calls quit and returns 1,
    // which is what ends polling in handle_events.
    EXPECT_EQ(filter(quit), 1);
    EXPECT_EQ(quits, 1);
    // handle_events stops polling: later calls drop at most one event each.
    SDL_PushEvent(&quit);
    handle_events();
    SDL_Event a = key(SDL_SCANCODE_A);
    SDL_PushEvent(&a);
    SDL_PushEvent(&a);
    ui.events.clear();
    // Two events are waiting and each call removes one without passing it on, so after two calls
    // the queue and the UI's list are both empty.
    handle_events();
    handle_events();
    EXPECT_TRUE(ui.events.empty());
    SDL_Event left;
    EXPECT_EQ(SDL_PollEvent(&left), 0) << "each call drops one";
}

TEST_F(EventFilter, WithoutAQuitPromptAQuitDuringTheGameEndsTheRuntime) {
    // Empty hooks, so there is nobody to show the prompt. The quit must then take effect instead
    // of being lost, though the return value stays 0, as for other quits during the game.
    UiHooks none;
    set_ui_hooks(none);
    started = true;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_EQ(filter(quit), 0);
    EXPECT_EQ(quits, 1);
}

TEST_F(EventFilter, MouseWheelDropsAndTheGameStartNotice) {
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 3;
    filter(wheel);
    wheel.wheel.y = 1;
    // A flipped wheel reports its direction reversed, so this 1 counts as -1 and the total is 3 -
    // 1 = 2.
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    filter(wheel);
    EXPECT_EQ(get_mouse_wheel_total(), 2);

    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.xrel = 4;
    motion.motion.yrel = -2;
    filter(motion);
    capturing = true;  // a UI text field: the game does not steer by the mouse
    // The same motion again, this time while the UI captures input. The delta read below is 4 and
    // not 8, so this one was not counted.
    filter(motion);
    capturing = false;
    // Motion is collected by the filter but becomes readable only through a poll, which also
    // starts a new collection.
    poll_inputs();
    float x = 0, y = 0;
    get_mouse_deltas(&x, &y);
    EXPECT_EQ(x, 4.0f);
    EXPECT_EQ(y, -2.0f);
    poll_inputs();
    get_mouse_deltas(&x, &y);
    EXPECT_EQ(x, 0.0f) << "a poll publishes only what came since the last one";

    SDL_Event drop{};
    // Files arrive one event at a time between a begin and a complete event. The UI receives them
    // as one list.
    drop.type = SDL_DROPBEGIN;
    filter(drop);
    for (const char* name : {"/tmp/one.zip", "/tmp/t\xc3\xa9st.zip"}) {
        drop.type = SDL_DROPFILE;
        // SDL 2 passes ownership of this string to whoever handles the event, to be freed with
        // SDL_free. Each event therefore needs its own SDL allocation and not a literal.
        drop.drop.file = SDL_strdup(name);
        filter(drop);
    }
    drop.type = SDL_DROPCOMPLETE;
    // The complete event carries no file. Clearing the pointer also keeps the previous name,
    // already handed over, from being passed on twice.
    drop.drop.file = nullptr;
    filter(drop);
    ASSERT_EQ(ui.dropped.size(), 2u);
    EXPECT_EQ(ui.dropped[1].string(), "/tmp/t\xc3\xa9st.zip");

    // The start of the game is noticed by handle_events, not by an event. The UI is told once, on
    // the first call after the source turns true, however many calls follow.
    handle_events();
    EXPECT_EQ(ui.games_started, 0);
    started = true;
    handle_events();
    handle_events();
    EXPECT_EQ(ui.games_started, 1);
}

// ---- Player assignment ----

TEST_F(EventFilter, AssignmentScripts) {
    // One pad more than the default limit of four players, so the first script can show the fifth
    // being turned away.
    plug(5);
    constexpr int kEquals = SDLK_EQUALS;
    struct Step {
        SDL_Event event;
        int pending;  // the pending count after the event
        bool active;
    };
    struct Script {
        const char* what;
        std::vector<Step> steps;
    };
    // Each script is a run of events with the number of pending players and the active state
    // expected after each one. A pad or key press claims the next free slot, and a full list
    // ignores newcomers. In the last script the final press comes after Escape has ended the
    // assignment, so the count stays at 1.
    const Script scripts[] = {
        {"five controllers for at most four players; a second press only refreshes",
         {{button(pad(0), 0), 1, true},
          {button(pad(0), 1), 1, true},
          {button(pad(1), 0), 2, true},
          {button(pad(2), 3), 3, true},
          {button(pad(3), 0), 4, true},
          {button(pad(4), 0), 4, true}}},
        {"Shift+= adds one keyboard player per press, up to the limit",
         {{key(SDL_SCANCODE_EQUALS, kEquals, KMOD_LSHIFT), 1, true},
          {key(SDL_SCANCODE_EQUALS, kEquals, KMOD_RSHIFT), 2, true},
          {key(SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS), 3, true},
          {key(SDL_SCANCODE_EQUALS, kEquals, KMOD_LSHIFT, true), 3, true},
          {key(SDL_SCANCODE_EQUALS, kEquals, KMOD_LSHIFT), 4, true},
          {key(SDL_SCANCODE_EQUALS, kEquals, KMOD_LSHIFT), 4, true}}},
        {"a letter adds a keyboard player only when there is none; arrows do nothing",
         {{key(SDL_SCANCODE_LEFT), 0, true},
          {key(SDL_SCANCODE_Q, 'q'), 1, true},
          {key(SDL_SCANCODE_W, 'w'), 1, true},
          {button(pad(0), 0), 2, true}}},
        {"Escape ends the assignment only with enough players",
         {{key(SDL_SCANCODE_ESCAPE), 0, true},
          {button(pad(1), 0), 1, true},
          {key(SDL_SCANCODE_ESCAPE), 1, false},
          {button(pad(2), 0), 1, false}}},
    };
    for (const Script& script : scripts) {
        // Starting again drops the pending players of the previous script, so each script counts
        // from zero.
        playerassignment::start();
        int step = 0;
        for (const Step& s : script.steps) {
            filter(s.event);
            // Outside a game request a single pending player is enough.
            EXPECT_EQ(playerassignment::met_assignment_requirements() ? 1 : 0, s.pending >= 1 ? 1 : 0)
                << script.what << ", step " << step;
            // The count is checked from both sides: for 3 pending players slot 2 must be taken
            // and, in the check after this one, slot 3 must be free. With none pending this asks
            // for slot -1, which has to answer false.
            EXPECT_EQ(players::get_player_is_assigned(s.pending - 1, true), s.pending > 0)
                << script.what << ", step " << step;
            EXPECT_FALSE(players::get_player_is_assigned(s.pending, true)) << script.what << ", step " << step;
            EXPECT_EQ(playerassignment::is_active(), s.active) << script.what << ", step " << step;
            ++step;
        }
    }
}

// The pad joins at 1000 and the keyboard at 1500. Read at 2000, the times since their last presses
// are 1000 and 500.
TEST_F(EventFilter, PressTimesComeFromTheClock) {
    plug(2);
    playerassignment::start();
    filter(button(pad(0), 0));
    clock_now = 1500;
    filter(key(SDL_SCANCODE_Q, 'q'));
    clock_now = 2000;
    EXPECT_EQ(playerassignment::get_player_time_since_last_button_press(0), 1000);
    EXPECT_EQ(playerassignment::get_player_time_since_last_button_press(1), 500);
    filter(button(pad(0), 2));
    // Joining ignores key repeats, but a held key still counts as activity for the keyboard player
    // that has already joined.
    filter(key(SDL_SCANCODE_E, 'e', 0, true));  // a repeat refreshes the keyboard player
    EXPECT_EQ(playerassignment::get_player_time_since_last_button_press(0), 0);
    EXPECT_EQ(playerassignment::get_player_time_since_last_button_press(1), 0);
    // Slot 2 is still empty, so it has no press to measure from and reports 0. It is also the next
    // slot to be filled, which makes it the one currently assigning.
    EXPECT_EQ(playerassignment::get_player_time_since_last_button_press(2), 0);
    EXPECT_TRUE(playerassignment::is_player_currently_assigning(2));
    EXPECT_FALSE(playerassignment::is_player_currently_assigning(1));
    EXPECT_TRUE(playerassignment::was_keyboard_assigned());
    EXPECT_EQ(players::get_player_input_device(0, true), InputDevice::Controller);
    EXPECT_EQ(players::get_player_input_device(1, true), InputDevice::Keyboard);
    // An index far beyond the player slots answers Unassigned and does not read out of bounds.
    EXPECT_EQ(players::get_player_input_device(130, false), InputDevice::Unassigned);
}

TEST_F(EventFilter, ApplyingTheAssignmentCommitsDevicesAndProfiles) {
    plug(2);
    players::set_single_player_mode(false);
    playerassignment::start();
    // Pad 1 is pressed before pad 0, so it becomes player 0. The order of pressing decides the
    // numbers, not the order of plugging in.
    filter(button(pad(1), 0));
    filter(key(SDL_SCANCODE_Q, 'q'));
    filter(button(pad(0), 0));
    EXPECT_EQ(players::get_number_of_assigned_players(), 0u) << "nothing is committed before the apply";
    // Moves the pending players into the committed ones and, in the same step, sets the device and
    // the profile of each player.
    playerassignment::commit_player_assignment();
    EXPECT_FALSE(playerassignment::is_active());
    ASSERT_EQ(players::get_number_of_assigned_players(), 3u);
    EXPECT_EQ(players::get_committed_player(0).controller, get_controller_from_joystick_id(pad(1)));
    EXPECT_TRUE(players::get_committed_player(1).keyboard);
    EXPECT_EQ(profiles::get_assigned_input_device_for_player(0), InputDevice::Controller);
    EXPECT_EQ(profiles::get_assigned_input_device_for_player(1), InputDevice::Keyboard);
    EXPECT_EQ(profiles::get_assigned_input_device_for_player(2), InputDevice::Controller);
    // The keyboard player gets the multiplayer profile that belongs to its player number, while a
    // controller player gets the profile that belongs to its pad.
    EXPECT_EQ(profiles::get_input_profile_for_player(1, InputDevice::Keyboard),
              profiles::get_or_create_mp_keyboard_profile_index(1));
    EXPECT_EQ(profiles::get_input_profile_for_player(0, InputDevice::Controller),
              profiles::get_controller_profile_index_from_sdl_controller(get_controller_from_joystick_id(pad(1))));
    EXPECT_EQ(ui.page_updates, 1);
    // The close request is served by the next event.
    filter(key(SDL_SCANCODE_A));
    EXPECT_EQ(ui.modal_closes, 1);
    // Closing the modal refreshes the controls page a second time, after the refresh made by the
    // commit itself.
    EXPECT_EQ(ui.page_updates, 2);
}

TEST_F(EventFilter, TheGamesPlayerCountRequests) {
    struct Case {
        std::vector<uint64_t> requests;  // before one UI frame
        bool single;
        bool assigning;
        uint64_t limit;
    };
    // Two or three players start an assignment with that limit. The counts 0, 1 and 129 all lead
    // to single-player mode with the default limit of 4, so an out-of-range count is harmless.
    const Case cases[] = {
        {{3, 1}, true, false, 4},  // only the last request counts
        {{1, 3}, false, true, 3}, {{2}, false, true, 2}, {{0}, true, false, 4}, {{129}, true, false, 4},
    };
    for (const Case& c : cases) {
        // Each case starts from fresh state, and install_hooks sets the counters back to zero, so
        // one opened modal is exactly 1.
        reset_for_tests();
        install_hooks();
        for (uint64_t count : c.requests)
            players::request_game_player_count(count);
        // A request is just noted when it is made. This call acts on it, which is why {3, 1} ends
        // in single-player mode without the modal ever opening.
        players::apply_pending_game_player_count();
        EXPECT_EQ(players::is_single_player_mode(), c.single) << c.requests.back();
        EXPECT_EQ(playerassignment::is_active(), c.assigning) << c.requests.back();
        EXPECT_EQ(playerassignment::is_game_assignment_active(), c.assigning) << c.requests.back();
        EXPECT_EQ(players::get_assignment_max_number_of_players(), c.limit) << c.requests.back();
        EXPECT_EQ(ui.modal_opens, c.assigning ? 1 : 0) << c.requests.back();
    }
    // A request for one player ends a running assignment.
    players::request_game_player_count(2);
    players::apply_pending_game_player_count();
    // Unlike the cases above, this request arrives while an assignment is running, so it has to
    // end the assignment and close the modal as well.
    players::request_game_player_count(1);
    players::apply_pending_game_player_count();
    EXPECT_TRUE(players::is_single_player_mode());
    EXPECT_FALSE(playerassignment::is_active());
    EXPECT_EQ(ui.modal_closes, 1);
    players::apply_pending_game_player_count();  // nothing pending: nothing happens
    EXPECT_EQ(ui.modal_closes, 1);
}

// The game's request of two players drives the whole road: the assignment
// asks for exactly two, the modal's Escape is ignored, and the two presses
// commit the players the game then reads.
TEST_F(EventFilter, AGameRequestForTwoPlayersIsFilledByTwoPresses) {
    // Three pads for a game that wants two players, so one press is left over to be refused.
    plug(3);
    players::request_game_player_count(2);
    players::apply_pending_game_player_count();
    filter(button(pad(2), 0));
    filter(key(SDL_SCANCODE_ESCAPE));
    EXPECT_TRUE(playerassignment::is_active()) << "Escape does nothing while the modal is open";
    // One player would be enough in a free assignment, but a request from the game needs its full
    // count.
    EXPECT_FALSE(playerassignment::met_assignment_requirements());
    filter(button(pad(0), 0));
    filter(button(pad(1), 0));  // beyond the game's count
    EXPECT_TRUE(playerassignment::met_assignment_requirements());
    // With two slots filled out of two there is no next slot waiting for a press.
    EXPECT_FALSE(playerassignment::is_player_currently_assigning(2));
    playerassignment::apply_player_assignment();
    EXPECT_EQ(players::get_number_of_assigned_players(), 2u);
    EXPECT_FALSE(playerassignment::is_game_assignment_active());
    // Pad 0 was the second to press, so it is player 1, although it was plugged in first.
    EXPECT_EQ(players::get_committed_player(1).controller, get_controller_from_joystick_id(pad(0)));
}

// ---- Binding capture ----

struct CaptureCase {
    const char* what;
    GameInput input;
    InputDevice device;
    std::vector<SDL_Event> events;
    // Compared with the binding in slot 1 after the whole script. A case that must store nothing
    // expects the marker value here.
    InputField stored;  // what the capture slot holds afterwards
    // True when none of the events ended the capture, as when a key is pressed while a controller
    // is wanted.
    bool still_binding;
    std::vector<uint32_t> ui_types;  // what the UI received, in order
};

// Each case arms a capture, feeds its events to the filter, and then checks three things: the
// stored binding, whether the capture is still waiting, and what got through to the UI.
TEST_F(EventFilter, CaptureScripts) {
    plug(1);
    const int32_t p = pad(0);
    const InputField untouched{InputType::Keyboard, 999};  // marks "nothing stored"
    // A stick must be pushed far enough to count. On axis 2 the value -10000 is about -0.31 of
    // full deflection and is held back, while -19661 is about -0.6 and binds as -3. ACCEPT_MENU
    // refuses the stick and the D-pad, which an ordinary game input accepts. A button release goes
    // through to the UI without ending the capture.
    const std::vector<CaptureCase> cases = {
        {"a key binds its scancode",
         GameInput::A,
         InputDevice::Keyboard,
         {key(SDL_SCANCODE_J)},
         {InputType::Keyboard, SDL_SCANCODE_J},
         false,
         {}},
        {"Escape cancels and is never bound",
         GameInput::A,
         InputDevice::Keyboard,
         {key(SDL_SCANCODE_ESCAPE)},
         untouched,
         false,
         {}},
        {"a key means nothing to a controller capture",
         GameInput::A,
         InputDevice::Controller,
         {key(SDL_SCANCODE_J)},
         untouched,
         true,
         {}},
        {"F11 toggles fullscreen and is still taken",
         GameInput::B,
         InputDevice::Keyboard,
         {key(SDL_SCANCODE_F11)},
         {InputType::Keyboard, SDL_SCANCODE_F11},
         false,
         {}},
        {"ACCEPT_MENU ignores the stick and the D-pad and takes A",
         GameInput::ACCEPT_MENU,
         InputDevice::Controller,
         {axis(p, 0, 30000), button(p, SDL_CONTROLLER_BUTTON_DPAD_UP), button(p, SDL_CONTROLLER_BUTTON_A)},
         {InputType::ControllerDigital, 0},
         false,
         {}},
        {"the right stick's X at -0.6 for C_LEFT",
         GameInput::C_LEFT,
         InputDevice::Controller,
         {axis(p, 2, -10000), axis(p, 2, -19661)},
         {InputType::ControllerAnalog, -3},
         false,
         {SDL_USEREVENT}},
        {"a stick direction for X_AXIS_POS",
         GameInput::X_AXIS_POS,
         InputDevice::Controller,
         {axis(p, 0, 20000)},
         {InputType::ControllerAnalog, 1},
         false,
         {SDL_USEREVENT}},
        {"D-pad for a game input",
         GameInput::DPAD_UP,
         InputDevice::Controller,
         {button(p, SDL_CONTROLLER_BUTTON_DPAD_UP)},
         {InputType::ControllerDigital, 11},
         false,
         {}},
        {"a button-up reaches the UI, the press that bound does not",
         GameInput::B,
         InputDevice::Controller,
         {button(p, 0, false), button(p, 1)},
         {InputType::ControllerDigital, 1},
         false,
         {SDL_CONTROLLERBUTTONUP}},
        {"the controller's menu toggle (Back) cancels",
         GameInput::B,
         InputDevice::Controller,
         {button(p, SDL_CONTROLLER_BUTTON_BACK)},
         untouched,
         false,
         {}},
        {"other events are held back",
         GameInput::B,
         InputDevice::Controller,
         {key(SDL_SCANCODE_A, 0, 0, false), window(SDL_WINDOWEVENT_FOCUS_GAINED)},
         untouched,
         true,
         {}},
    };
    const int profile = profiles::get_sp_controller_profile_index();
    const int keyboard = profiles::get_sp_keyboard_profile_index();
    for (const CaptureCase& c : cases) {
        const int target = c.device == InputDevice::Keyboard ? keyboard : profile;
        // Puts the marker in the slot first, so a capture that stored nothing can be told from one
        // that stored an empty binding.
        profiles::set_input_binding(target, c.input, 1, untouched);
        ui = Ui{};
        // Comes before start_scanning, so the counters and the clock are set back before the
        // capture begins.
        install_hooks();
        binding::start_scanning(0, c.input, 1, c.device);
        for (SDL_Event event : c.events)
            sdl_event_filter(nullptr, &event);
        EXPECT_EQ(profiles::get_input_binding(target, c.input, 1), c.stored) << c.what;
        EXPECT_EQ(binding::is_binding(), c.still_binding) << c.what;
        EXPECT_EQ(ui.types(), c.ui_types) << c.what;
        // A stick capture tells the UI by a user event whose code is SDL's own axis number. For
        // C_LEFT that is 2, while the stored binding is -3.
        if (c.ui_types == std::vector<uint32_t>{SDL_USEREVENT}) {
            EXPECT_EQ(ui.events[0].user.code, c.events.back().caxis.axis) << c.what;
        }
        // Some cases leave the capture waiting, and a finished capture leaves the filter skipping
        // events. Both have to be stopped or they would swallow the next case's events.
        binding::stop_scanning();
        binding::stop_skipping_events();
    }
}

// The keyboard's menu toggle holds a scancode, which is no controller button:
// a button of that number is bound, not taken for the toggle.
TEST_F(EventFilter, OnlyTheControllersMenuToggleCancelsAControllerCapture) {
    plug(1);
    // Scancode 3 on the keyboard's menu toggle has the same number as the controller button
    // pressed below. A check that compared numbers without the input type would cancel the
    // capture.
    profiles::set_input_binding(profiles::get_sp_keyboard_profile_index(), GameInput::TOGGLE_MENU, 1,
                                {InputType::Keyboard, 3});
    binding::start_scanning(0, GameInput::B, 0, InputDevice::Controller);
    filter(button(pad(0), 3));
    EXPECT_FALSE(binding::is_binding());
    EXPECT_EQ(profiles::get_input_binding(profiles::get_sp_controller_profile_index(), GameInput::B, 0),
              (InputField{InputType::ControllerDigital, 3}));
}

TEST_F(EventFilter, TheRestOfTheCapturesBatchIsSkippedTheNextBatchIsNot) {
    binding::start_scanning(0, GameInput::A, 0, InputDevice::Keyboard);
    // Both keys are queued before handle_events runs, so they belong to one batch. J ends the
    // capture and K is skipped, so that keys pressed together with the binding key do not act on
    // the menu.
    for (int scancode : {SDL_SCANCODE_J, SDL_SCANCODE_K}) {
        SDL_Event event = key(scancode);
        SDL_PushEvent(&event);
    }
    handle_events();
    EXPECT_TRUE(ui.events.empty()) << "the binding key and the one after it";
    EXPECT_EQ(profiles::get_input_binding(profiles::get_sp_keyboard_profile_index(), GameInput::A, 0),
              (InputField{InputType::Keyboard, SDL_SCANCODE_J}));
    SDL_Event next = key(SDL_SCANCODE_L);
    SDL_PushEvent(&next);
    // Nothing in the test ends the skipping. It is over once the earlier batch has been handled,
    // and L reaches the UI.
    handle_events();
    EXPECT_EQ(ui.events.size(), 1u);
}

TEST_F(EventFilter, InMultiplayerOnlyTheCapturingPlayersControllerAnswers) {
    plug(2);
    players::set_single_player_mode(false);
    // Player 0 has pad 0 and player 1 has pad 1. The capture below is for player 1.
    players::commit_players(
        {{get_controller_from_joystick_id(pad(0)), false}, {get_controller_from_joystick_id(pad(1)), false}});
    const int profile = profiles::get_or_create_controller_profile(
        profiles::get_guid_from_sdl_controller(get_controller_from_joystick_id(pad(1))));
    // The captured binding goes into the profile assigned to the player, so pad 1's own profile is
    // set here in order to know where to look for it.
    profiles::set_input_profile_for_player(1, profile, InputDevice::Controller);
    binding::start_scanning(1, GameInput::Z, 0, InputDevice::Controller);
    EXPECT_FALSE(binding::is_controller_being_bound(pad(0)));
    EXPECT_TRUE(binding::is_controller_being_bound(pad(1)));
    // A press on the other player's pad neither binds nor cancels, and the capture goes on waiting
    // for pad 1.
    filter(button(pad(0), 3));
    EXPECT_TRUE(binding::is_binding());
    filter(button(pad(1), 2));
    EXPECT_FALSE(binding::is_binding());
    EXPECT_EQ(profiles::get_input_binding(profile, GameInput::Z, 0), (InputField{InputType::ControllerDigital, 2}));
}

// The trace switch is read once per process: each case runs in a child.
TEST(UxTrace, OnlyExactlyOneSwitchesItOn) {
    // In this style the child starts the test program again from the beginning, so a value cached
    // once per process is read anew for each case.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in the child. It sets the variable before the first traced call, then makes one capture
    // from start to commit without SDL or the event filter.
    const auto trace_with = [](const char* value) {
        ::setenv("PHC_UX_TRACE", value, 1);
        binding::start_scanning(0, GameInput::START, 0, InputDevice::Keyboard);
        binding::set_scanned_input({InputType::Keyboard, 40});
        // _Exit does not flush the standard streams, so the trace is pushed out first. Leaving
        // this way also skips the destructors of global objects, which could print something or
        // change the exit code.
        std::fflush(stderr);
        std::_Exit(0);
    };
    // The capture was started for slot 0, and the trace prints slots counted from one.
    EXPECT_EXIT(trace_with("1"), ::testing::ExitedWithCode(0),
                "UX CAPTURE BEGIN .* slot=1 device=Keyboard\nUX CAPTURE INPUT device=Keyboard type=1 code=40 "
                "label=.*\nUX CAPTURE COMMIT .* slot=1\n");
    // Values that merely begin with 1 must not count, so the whole text has to match. The pattern
    // asks for a completely silent stderr.
    for (const char* value : {"1 ", "11", "0", ""}) {
        EXPECT_EXIT({ trace_with(value); }, ::testing::ExitedWithCode(0), "^$") << '"' << value << '"';
    }
}

// ---- Gyro ----

TEST(GyroTimeStep, FirstIsZeroLongGapsAreClampedAndTheClockNeverWraps) {
    struct Case {
        bool first;
        uint32_t previous, now;
        float step;
    };
    // Times are in milliseconds and steps in seconds, so 1000 to 1008 gives 0.008. A pause of a
    // minute is cut to 0.1, so that it does not turn into one huge rotation. When the time goes
    // backwards the step is 0. Unsigned subtraction would give 11 ms for 4294967290 to 5, and a
    // giant value for 1000 to 999.
    const Case cases[] = {
        {true, 0, 5000, 0.0f},    {false, 1000, 1008, 0.008f},   {false, 1000, 1100, 0.1f}, {false, 1000, 61000, 0.1f},
        {false, 1000, 999, 0.0f}, {false, 4294967290u, 5, 0.0f}, {false, 1000, 1000, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(gyro_time_step(c.first, c.previous, c.now), c.step, 1e-6) << c.previous << " -> " << c.now;
    }
}

// A pad at rest with a gyro offset learns the offset; tilted, its gravity
// follows; a turn about the world's vertical axis is the y rotation.
TEST(MotionFilterTest, CalibratesAtRestTracksGravityAndTurns) {
    MotionFilter motion;
    const float bias[3] = {1.5f, -0.8f, 0.4f};
    // One second at rest, as 100 steps of 0.01 s, with a constant offset on the gyro. The
    // accelerometer reads 1 g along y, as it does for a pad lying flat.
    for (int i = 0; i < 100; ++i)
        motion.process(bias[0], bias[1], bias[2], 0.0f, 1.0f, 0.0f, 0.01f);
    ASSERT_TRUE(motion.calibrated());
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(motion.calibrated_gyro()[i], 0.0f, 0.05f) << i;
    // An accelerometer at rest measures the push against gravity, so the gravity vector is its
    // opposite.
    EXPECT_NEAR(motion.gravity()[1], -1.0f, 1e-3);

    // Turning about the vertical axis (the body's y while flat) at 90 degrees
    // a second: x stays 0, y is the turn with gravity's sign taken off.
    motion.process(bias[0], bias[1] + 90.0f, bias[2], 0.0f, 1.0f, 0.0f, 0.01f);
    const auto turn = player_space_rotation(motion);
    EXPECT_NEAR(turn[0], 0.0f, 0.1f);
    EXPECT_NEAR(turn[1], 90.0f, 0.5f);
    const auto offset = motion.calibration_offset();
    EXPECT_NEAR(offset[1], bias[1], 0.05f) << "moving does not teach the offset";

    // Stood on its end (accelerometer along z) the gravity estimate follows.
    MotionFilter tilted;
    // Four seconds in the new position without any reported rotation. The accelerometer alone has
    // to bring the gravity estimate round to the z axis.
    for (int i = 0; i < 400; ++i)
        tilted.process(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.01f);
    EXPECT_NEAR(tilted.gravity()[2], -1.0f, 1e-3);
    // A turn about the controller's z axis is now the world yaw.
    tilted.process(0.0f, 0.0f, -45.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    // The sample before this has a time step of 0, so it supplies a rotation rate without moving
    // the gravity estimate that the check depends on.
    EXPECT_NEAR(player_space_rotation(tilted)[1], -45.0f, 0.5f);

    // A zero step (the first event, a clock that went back) turns nothing.
    MotionFilter fresh;
    fresh.process(0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    // 500 degrees a second over no time is no rotation, so gravity must stay exactly where the
    // first sample put it.
    fresh.process(500.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_NEAR(fresh.gravity()[1], -1.0f, 1e-6);
}

TEST_F(EventFilter, SensorEventsBecomeGyroDeltasForTheirPlayer) {
    plug(2);
    SDL_Event sensor{};
    sensor.type = SDL_CONTROLLERSENSORUPDATE;
    // Reuses one event and sets the pad, the sensor kind, the three values and the time for each
    // call.
    const auto send = [&](int32_t which, int kind, float a, float b, float c, uint32_t ms) {
        sensor.csensor.which = which;
        sensor.csensor.sensor = kind;
        sensor.csensor.data[0] = a;
        sensor.csensor.data[1] = b;
        sensor.csensor.data[2] = c;
        sensor.csensor.timestamp = ms;
        filter(sensor);
    };
    // SDL reports acceleration in metres per second squared. The record keeps it in g, hence the
    // 1.0 expected below.
    const float up = 9.80665f;
    const float turn = 1.0f;  // radians per second about y
    // The acceleration is sent before the gyro values, so the direction of gravity is known by the
    // time a rotation has to be expressed around the vertical axis.
    send(pad(0), SDL_SENSOR_ACCEL, 0.0f, up, 0.0f, 100);
    send(pad(0), SDL_SENSOR_GYRO, 0.0f, turn, 0.0f, 100);
    send(pad(0), SDL_SENSOR_GYRO, 0.0f, turn, 0.0f, 108);
    send(pad(1), SDL_SENSOR_ACCEL, 0.0f, up, 0.0f, 100);
    send(pad(1), SDL_SENSOR_GYRO, 0.5f, 0.0f, 0.0f, 100);
    send(12345, SDL_SENSOR_GYRO, 1.0f, 1.0f, 1.0f, 100);  // no record: ignored
    ControllerState record;
    ASSERT_TRUE(get_controller_state(pad(0), record));
    EXPECT_EQ(record.last_gyro_timestamp, 108u);
    EXPECT_NEAR(record.accelerometer[1], 1.0f, 1e-6);

    float x = 0, y = 0;
    get_gyro_deltas(0, &x, &y);
    EXPECT_EQ(x, 0.0f) << "nothing is published before a poll";
    poll_inputs();
    get_gyro_deltas(0, &x, &y);  // single-player: every pad
    // SDL gives radians per second and the deltas are in degrees, so pad 1's 0.5 becomes about
    // 28.6. Pad 0 turned around y alone and adds nothing here.
    EXPECT_NEAR(x, 0.5f * 57.29578f, 0.01f);
    // Pad 0 sent two gyro events at 1 radian per second, and the delta is their plain sum, about
    // 114.6, with no multiplication by the 8 ms between them.
    EXPECT_NEAR(y, 2 * 57.29578f, 0.5f);

    // No poll follows, so the same published values are now read per player. Player 0 owns pad 1
    // and no longer sees pad 0's turn around y.
    players::set_single_player_mode(false);
    players::commit_players({{get_controller_from_joystick_id(pad(1)), false}, {nullptr, true}});
    get_gyro_deltas(0, &x, &y);
    EXPECT_NEAR(x, 0.5f * 57.29578f, 0.01f);
    EXPECT_NEAR(y, 0.0f, 0.01f);
    get_gyro_deltas(1, &x, &y);  // a keyboard player has no gyro
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    pads_[1]->unplug();
    // The removal has to pass through the event filter before the record disappears, and the poll
    // after it publishes the new, empty result.
    handle_events();
    poll_inputs();
    get_gyro_deltas(0, &x, &y);
    EXPECT_EQ(x, 0.0f) << "a pad that left has no record";
}

}  // namespace
}  // namespace reluxinput
