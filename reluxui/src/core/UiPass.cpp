// The per-frame UI pass of the draw hook: events from the input code's queue
// turned into document-layer input (with stick thresholds, key repeat and the
// mouse/keyboard/controller arbitration), focus repair, the queued element
// updates, and the draw through the UI render interface.

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdio>
#include <exception>

#include "execution/verbosity/Verbosity.h"
#include "reluxinput/ReluxInput.h"
#include "reluxui/src/core/RmlSdl.h"
#include "reluxui/src/core/UiInput.h"
#include "reluxui/src/core/UiStateInternal.h"

namespace reluxui::detail {

namespace {

constexpr float kStickPress = 0.5f;
constexpr float kStickRelease = 0.15f;
constexpr double kMouseTakeoverDistance = 100.0;
constexpr auto kFirstRepeat = std::chrono::milliseconds(500);
constexpr auto kRepeatInterval = std::chrono::milliseconds(50);

// The position of a mouse event in the document layer's pixels: the window
// is in window coordinates, the context in framebuffer pixels.
void scale_position(const UIState& state, int32_t& x, int32_t& y) {
    int window_width = 0;
    int window_height = 0;
    if (state.window != nullptr)
        SDL_GetWindowSize(state.window, &window_width, &window_height);
    if (window_width <= 0 || window_height <= 0 || state.context == nullptr)
        return;
    const Rml::Vector2i size = state.context->GetDimensions();
    x = static_cast<int32_t>(std::lround(static_cast<double>(x) * size.x / window_width));
    y = static_cast<int32_t>(std::lround(static_cast<double>(y) * size.y / window_height));
}

SDL_Event scaled_motion(const UIState& state, const SDL_Event& event) {
    SDL_Event copy = event;
    scale_position(state, copy.motion.x, copy.motion.y);
    return copy;
}

SDL_Event scaled_button(const UIState& state, const SDL_Event& event) {
    SDL_Event copy = event;
    scale_position(state, copy.button.x, copy.button.y);
    return copy;
}

void send_key_down(UIState& state, int32_t sdl_key) {
    if (state.context != nullptr) {
        state.context->ProcessKeyDown(convert_sdl_to_rml(sdl_key), rml_sdl::get_key_modifier_state());
    }
}

void hold_for_repeat(int32_t sdl_key) {
    repeat_state().held_key = sdl_key;
    repeat_state().next_repeat = now() + kFirstRepeat;
}

// The button's menu key under the first player's controller profile.
int controller_menu_key(SDL_ControllerButtonEvent button) { return cont_button_to_key(button); }

// The profile that decides whether a controller button opens the settings.
int controlling_profile(const SDL_ControllerButtonEvent& button) {
    if (reluxinput::players::is_single_player_mode())
        return reluxinput::profiles::get_sp_controller_profile_index();
    return reluxinput::profiles::get_controller_profile_index_from_sdl_controller(
        reluxinput::get_controller_from_joystick_id(button.which));
}

struct PassFlags {
    bool mouse_moved = false;
    bool non_mouse_input = false;
    bool controller_input = false;
    bool keyboard_input = false;
};

void handle_event(UIState& state, const SDL_Event& event, PassFlags& flags, bool input_disabled) {
    const bool capturing_input = state.is_context_capturing_input();
    const bool capturing_mouse = state.is_context_capturing_mouse();
    auto forward = [&](const SDL_Event& e) { rml_sdl::input_event_handler(state.context, e); };
    auto forward_if_capturing = [&](const SDL_Event& e) {
        if (capturing_input)
            forward(e);
    };

    if (event.type == SDL_CONTROLLERBUTTONUP) {
        const int key = controller_menu_key(event.cbutton);
        if (key != 0 && key == repeat_state().held_key)
            repeat_state().held_key = 0;
    }
    if (input_disabled)
        return;

    switch (event.type) {
        case SDL_KEYDOWN: {
            const SDL_Keycode key = event.key.keysym.sym;
            if (key == SDLK_F8) {
                flags.keyboard_input = true;
                flags.non_mouse_input = true;
                const FrontendHooks& hooks = frontend();
                if (hooks.get_debug_mode_enabled != nullptr && hooks.get_debug_mode_enabled()) {
                    // The document layer has no debugger to show.
                    std::fprintf(stderr, "UI debugger is not available in this build\n");
                }
            } else if (key != SDLK_ESCAPE) {
                flags.keyboard_input = true;
                flags.non_mouse_input = true;
            }
            forward_if_capturing(event);
            break;
        }
        case SDL_MOUSEMOTION: {
            if (!state.mouse_is_active) {
                const double dx = static_cast<double>(event.motion.x) - state.last_mouse_x;
                const double dy = static_cast<double>(event.motion.y) - state.last_mouse_y;
                if (std::sqrt(dx * dx + dy * dy) < kMouseTakeoverDistance) {
                    // A jiggle: the document layer hears it (at its own scale),
                    // the active input stays.
                    if (capturing_input)
                        forward(scaled_motion(state, event));
                    break;
                }
            }
            state.last_mouse_x = event.motion.x;
            state.last_mouse_y = event.motion.y;
            if (state.cont_is_active) {
                if (capturing_input)
                    forward(scaled_motion(state, event));
                break;
            }
            flags.mouse_moved = true;
            if (capturing_mouse)
                forward(scaled_motion(state, event));
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const bool down = event.type == SDL_MOUSEBUTTONDOWN;
            if (!capturing_mouse) {
                if (down)
                    flags.mouse_moved = true;
                break;
            }
            if (down)
                flags.mouse_moved = true;
            const SDL_Event copy = scaled_button(state, event);
            if (state.context != nullptr) {
                state.context->ProcessMouseMove(copy.button.x, copy.button.y, rml_sdl::get_key_modifier_state());
            }
            forward(copy);
            break;
        }
        case SDL_MOUSEWHEEL:
            if (capturing_mouse)
                forward(event);
            break;
        case SDL_CONTROLLERAXISMOTION: {
            const int axis = event.caxis.axis;
            if (axis != SDL_CONTROLLER_AXIS_LEFTX && axis != SDL_CONTROLLER_AXIS_LEFTY) {
                forward_if_capturing(event);
                break;
            }
            const float value = static_cast<float>(event.caxis.value) / 32768.0f;
            const float magnitude = std::fabs(value);
            if (magnitude > kStickPress) {
                flags.controller_input = true;
                if (state.axis_held[axis]) {
                    flags.non_mouse_input = true;
                    forward_if_capturing(event);
                    break;
                }
                state.axis_held[axis] = true;
                SDL_ControllerAxisEvent axis_event = event.caxis;
                const int key = cont_axis_to_key(axis_event, value);
                state.axis_key[axis] = key;
                flags.non_mouse_input = true;
                if (capturing_input) {
                    send_key_down(state, key);
                    hold_for_repeat(key);
                    forward(event);
                }
            } else if (magnitude < kStickRelease && state.axis_held[axis]) {
                state.axis_held[axis] = false;
                // The key this axis sent when pressed: the direction of the
                // released value may be the other one.
                if (state.axis_key[axis] != 0 && state.axis_key[axis] == repeat_state().held_key) {
                    repeat_state().held_key = 0;
                }
                state.axis_key[axis] = 0;
                forward_if_capturing(event);
            } else {
                forward_if_capturing(event);
            }
            break;
        }
        case SDL_CONTROLLERBUTTONDOWN: {
            flags.controller_input = true;
            const int key = controller_menu_key(event.cbutton);
            flags.non_mouse_input = true;
            if (key == 0 || !capturing_input) {
                forward_if_capturing(event);
                break;
            }
            send_key_down(state, key);
            hold_for_repeat(key);
            forward(event);
            break;
        }
        case SDL_USEREVENT:
            if (event.user.code == 0 || event.user.code == 1) {
                state.axis_held[event.user.code] = true;
                state.axis_key[event.user.code] = 0;
            }
            forward_if_capturing(event);
            break;
        default:
            forward_if_capturing(event);
            break;
    }
}

// Escape, or a controller's menu toggle, opens the settings while playing.
bool opens_settings(const SDL_Event& event) {
    if (event.type == SDL_KEYDOWN)
        return event.key.keysym.sym == SDLK_ESCAPE;
    if (event.type != SDL_CONTROLLERBUTTONDOWN)
        return false;
    return check_menu_button_pressed(controlling_profile(event.cbutton), reluxinput::GameInput::TOGGLE_MENU,
                                     event.cbutton.button);
}

}  // namespace

void process_events(UIState& state) {
    const FrontendHooks& hooks = frontend();
    if (hooks.apply_pending_game_player_count != nullptr) {
        hooks.apply_pending_game_player_count();
    } else {
        reluxinput::players::apply_pending_game_player_count();
    }
    ContextId config = config_context();
    bool config_shown = config != ContextId::null() && is_context_shown(config);
    const bool input_disabled =
        hooks.all_input_disabled != nullptr ? hooks.all_input_disabled() : reluxinput::all_input_disabled();
    const bool started = game_started();
    PassFlags flags;

    // The events there at the start of the pass: a producer that never pauses
    // cannot keep one pass from ending (later events wait for the next pass).
    SDL_Event event;
    for (std::size_t left = queued_event_count(); left > 0 && try_deque_event(event); --left) {
        handle_event(state, event, flags, input_disabled);
        if (!config_shown && started && opens_settings(event) && hooks.open_config != nullptr) {
            hooks.open_config();
            // A second Escape in the same pass must not open it again.
            config_shown = true;
        }
    }

    RepeatState& repeat = repeat_state();
    if (repeat.held_key != 0 && now() >= repeat.next_repeat) {
        send_key_down(state, repeat.held_key);
        repeat.next_repeat += kRepeatInterval;
    }

    if (flags.controller_input || flags.keyboard_input || flags.mouse_moved) {
        state.cont_is_active = flags.controller_input;
    }
    state.update_primary_input(flags.mouse_moved, flags.non_mouse_input);
    state.update_focus(flags.mouse_moved, flags.non_mouse_input);
}

namespace {

// The pass recorded for the frame about to be presented, drawn by the draw
// hook (present thread only).
struct RecordedPass {
    UIState* state = nullptr;  // the state whose renderer holds the recording
};
RecordedPass& recorded_pass() {
    static RecordedPass pass;
    return pass;
}

// Ends a recording left open by a frame that was not presented.
void drop_recorded_pass() {
    RecordedPass& pass = recorded_pass();
    if (pass.state != nullptr && ui_state().get() == pass.state)
        pass.state->render_interface->end(nullptr, nullptr);
    pass.state = nullptr;
}

// The pass up to the update: events, the frame's size and the contexts'
// queued element updates. Called with the UI lock held; returns the state to
// draw, or null when nothing is drawn this frame.
UIState* begin_pass(int width, int height) {
    drop_recorded_pass();
    if (ui_state() == nullptr)
        return nullptr;
    UIState& state = *ui_state();
    process_events(state);

    if (state.shown_contexts.empty() || state.context == nullptr || width <= 0 || height <= 0) {
        state.last_recorded.valid = false;
        return nullptr;
    }
    state.context->SetDensityIndependentPixelRatio(static_cast<float>(height) / 1080.0f);
    UiSize& last = last_ui_size();
    if (last.width != width || last.height != height) {
        state.context->SetDimensions(Rml::Vector2i(width, height));
        last = {width, height};
    }
    ContextId launcher = launcher_context();
    if (launcher != ContextId::null() && is_context_shown(launcher) && frontend().update_launcher_menu != nullptr) {
        frontend().update_launcher_menu();
    }
    // A copy: an update callback may show or hide contexts.
    const std::vector<ContextDetails> shown = state.shown_contexts;
    for (ContextDetails details : shown) {
        details.context.open();
        details.context.process_updates();
        details.context.close();
    }
    return &state;
}

// Whether a frame of this size would draw what the last recorded pass drew:
// nothing changed in the documents since, and the renderer could tell what
// that pass drew.
bool unchanged_since_recorded(const UIState& state, int width, int height) {
    const UIState::RecordedFrame& last = state.last_recorded;
    return last.valid && last.digest.has_value() && last.width == width && last.height == height &&
           last.changes == state.context->GetChangeCount();
}

// The documents' update and the recording of their geometry for the frame.
// The count is read before the update: what the update itself changes (an
// animation's step, an element's own update) is seen by the next pass.
void record(UIState& state, int width, int height) {
    const uint64_t changes = state.context->GetChangeCount();
    state.render_interface->start(nullptr, width, height);
    state.context->Update();
    state.context->Render();
    recorded_pass().state = &state;
    state.last_recorded = {true, changes, width, height, state.render_interface->digest()};
    // One line when the UI first lays out a frame: by then its style sheet,
    // fonts and the first page's images are loaded, so a missing one has
    // already said so in the log.
    static bool first_frame_reported = false;
    if (!first_frame_reported) {
        first_frame_reported = true;
        if (phc::verbosity::verbose()) {
            std::fprintf(stderr, "ReluxUI: first frame laid out at %dx%d\n", width, height);
            std::fflush(stderr);
        }
    }
}

// Shows the launcher before the game starts when nothing else is shown.
void show_launcher_when_idle() {
    apply_background_input_mode();
    if (!is_any_ui_up())
        return;
    ContextId launcher = launcher_context();
    if (launcher != ContextId::null() && !is_any_context_shown() && !game_started())
        show_context(launcher);
}

bool prepare_pass(uint32_t width, uint32_t height, uint64_t* digest) {
    show_launcher_when_idle();
    std::lock_guard lock(ui_state_mutex());
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    UIState* state = begin_pass(w, h);
    if (state == nullptr) {
        *digest = 0;  // nothing drawn
        return true;
    }
    if (unchanged_since_recorded(*state, w, h)) {
        // The frame would draw what the last one drew: the update and the
        // recording are left out (the draw hook records anew should the
        // frame be presented after all).
        ++state->passes_left_out;
        *digest = *state->last_recorded.digest;
        return true;
    }
    record(*state, w, h);
    const std::optional<uint64_t> recorded = state->last_recorded.digest;
    *digest = recorded.value_or(0);
    return recorded.has_value();
}

void draw_pass(plume::RenderCommandList* command_list, plume::RenderFramebuffer* framebuffer) {
    {
        std::lock_guard lock(ui_state_mutex());
        RecordedPass& pass = recorded_pass();
        UIState* state = pass.state;
        pass.state = nullptr;
        if (state != nullptr && ui_state().get() == state) {
            state->render_interface->end(framebuffer != nullptr ? command_list : nullptr, framebuffer);
            return;
        }
    }
    // No pass was recorded for this frame: the whole pass runs now.
    show_launcher_when_idle();
    std::lock_guard lock(ui_state_mutex());
    const int width = framebuffer != nullptr ? static_cast<int>(framebuffer->width()) : 0;
    const int height = framebuffer != nullptr ? static_cast<int>(framebuffer->height()) : 0;
    UIState* state = begin_pass(width, height);
    if (state == nullptr)
        return;
    record(*state, width, height);
    recorded_pass().state = nullptr;
    state->render_interface->end(command_list, framebuffer);
}

}  // namespace

bool is_any_ui_up() {
    std::lock_guard lock(ui_state_mutex());
    return ui_state() != nullptr;
}

void run_draw_pass(plume::RenderCommandList* command_list, plume::RenderFramebuffer* framebuffer) {
    draw_pass(command_list, framebuffer);
}

bool run_prepare_pass(uint32_t width, uint32_t height, uint64_t* digest) { return prepare_pass(width, height, digest); }

}  // namespace reluxui::detail

bool prepare_hook(uint32_t width, uint32_t height, uint64_t* digest) {
    // As the draw hook: nothing may escape to the present thread; a failed
    // preparation presents the frame.
    try {
        return reluxui::detail::run_prepare_pass(width, height, digest);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "UI pass failed: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "UI pass failed\n");
    }
    return false;
}

void draw_hook(plume::RenderCommandList* command_list, plume::RenderFramebuffer* framebuffer) {
    // The renderer's present thread must never see an exception: a failed
    // pass is reported and the frame goes out with the game picture alone.
    try {
        reluxui::detail::run_draw_pass(command_list, framebuffer);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "UI pass failed: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "UI pass failed\n");
    }
}
