// SDL events and system services for the document layer.

#include "reluxui/src/core/RmlSdl.h"

#include <SDL2/SDL.h>

#include "reluxui/src/core/UiInput.h"

namespace reluxui::rml_sdl {

namespace ki = Rml::Input;

// Connects SDL to the document layer in both directions. input_event_handler turns one SDL event
// at a time into a call on an Rml context, with the modifier state read from SDL and the button
// numbers translated on the way. In the other direction, SystemInterface answers the layer's
// requests for time, cursor shape and clipboard text. It measures time from its own construction,
// needs a window set before it touches cursors, and owns the cursors it creates until it is
// destroyed.
Rml::Input::KeyIdentifier convert_key(int sdl_key) {
    // Letters, digits and function keys are numbered consecutively on both sides, so an offset is
    // enough: SDLK_c is two past SDLK_a and gives KI_A + 2, which is KI_C.
    if (sdl_key >= SDLK_a && sdl_key <= SDLK_z)
        return static_cast<ki::KeyIdentifier>(ki::KI_A + (sdl_key - SDLK_a));
    if (sdl_key >= SDLK_0 && sdl_key <= SDLK_9)
        return static_cast<ki::KeyIdentifier>(ki::KI_0 + (sdl_key - SDLK_0));
    if (sdl_key >= SDLK_F1 && sdl_key <= SDLK_F12)
        return static_cast<ki::KeyIdentifier>(ki::KI_F1 + (sdl_key - SDLK_F1));
    // SDL does not number F13 directly after F12, so this run needs its own base.
    if (sdl_key >= SDLK_F13 && sdl_key <= SDLK_F15)
        return static_cast<ki::KeyIdentifier>(ki::KI_F13 + (sdl_key - SDLK_F13));
    // SDL places keypad 0 after keypad 9, so 1 to 9 form the run and 0 has its own case below.
    if (sdl_key >= SDLK_KP_1 && sdl_key <= SDLK_KP_9)
        return static_cast<ki::KeyIdentifier>(ki::KI_NUMPAD1 + (sdl_key - SDLK_KP_1));
    switch (sdl_key) {
        case SDLK_SPACE:
            return ki::KI_SPACE;
        case SDLK_SEMICOLON:
            return ki::KI_OEM_1;
        // Plus and equals share one identifier, as do the two quote characters below, because the
        // OEM identifiers stand for a key and not for the character it types.
        case SDLK_PLUS:
            return ki::KI_OEM_PLUS;
        case SDLK_EQUALS:
            return ki::KI_OEM_PLUS;
        case SDLK_COMMA:
            return ki::KI_OEM_COMMA;
        case SDLK_MINUS:
            return ki::KI_OEM_MINUS;
        case SDLK_PERIOD:
            return ki::KI_OEM_PERIOD;
        case SDLK_SLASH:
            return ki::KI_OEM_2;
        case SDLK_BACKQUOTE:
            return ki::KI_OEM_3;
        case SDLK_LEFTBRACKET:
            return ki::KI_OEM_4;
        case SDLK_BACKSLASH:
            return ki::KI_OEM_5;
        case SDLK_RIGHTBRACKET:
            return ki::KI_OEM_6;
        case SDLK_QUOTE:
            return ki::KI_OEM_7;
        case SDLK_QUOTEDBL:
            return ki::KI_OEM_7;
        case SDLK_KP_0:
            return ki::KI_NUMPAD0;
        case SDLK_KP_ENTER:
            return ki::KI_NUMPADENTER;
        case SDLK_KP_MULTIPLY:
            return ki::KI_MULTIPLY;
        case SDLK_KP_PLUS:
            return ki::KI_ADD;
        case SDLK_KP_MINUS:
            return ki::KI_SUBTRACT;
        case SDLK_KP_PERIOD:
            return ki::KI_DECIMAL;
        case SDLK_KP_DIVIDE:
            return ki::KI_DIVIDE;
        case SDLK_KP_EQUALS:
            return ki::KI_OEM_NEC_EQUAL;
        case SDLK_BACKSPACE:
            return ki::KI_BACK;
        case SDLK_TAB:
            return ki::KI_TAB;
        case SDLK_CLEAR:
            return ki::KI_CLEAR;
        case SDLK_RETURN:
            return ki::KI_RETURN;
        case SDLK_PAUSE:
            return ki::KI_PAUSE;
        case SDLK_CAPSLOCK:
            return ki::KI_CAPITAL;
        case SDLK_PAGEUP:
            return ki::KI_PRIOR;
        case SDLK_PAGEDOWN:
            return ki::KI_NEXT;
        case SDLK_END:
            return ki::KI_END;
        case SDLK_HOME:
            return ki::KI_HOME;
        case SDLK_LEFT:
            return ki::KI_LEFT;
        case SDLK_UP:
            return ki::KI_UP;
        case SDLK_RIGHT:
            return ki::KI_RIGHT;
        case SDLK_DOWN:
            return ki::KI_DOWN;
        case SDLK_INSERT:
            return ki::KI_INSERT;
        case SDLK_DELETE:
            return ki::KI_DELETE;
        case SDLK_HELP:
            return ki::KI_HELP;
        case SDLK_ESCAPE:
            return ki::KI_ESCAPE;
        case SDLK_NUMLOCKCLEAR:
            return ki::KI_NUMLOCK;
        case SDLK_SCROLLLOCK:
            return ki::KI_SCROLL;
        case SDLK_LSHIFT:
            return ki::KI_LSHIFT;
        case SDLK_RSHIFT:
            return ki::KI_RSHIFT;
        case SDLK_LCTRL:
            return ki::KI_LCONTROL;
        case SDLK_RCTRL:
            return ki::KI_RCONTROL;
        case SDLK_LALT:
            return ki::KI_LMENU;
        case SDLK_RALT:
            return ki::KI_RMENU;
        case SDLK_LGUI:
            return ki::KI_LWIN;
        case SDLK_RGUI:
            return ki::KI_RWIN;
        case SDLK_APPLICATION:
            return ki::KI_APPS;
        default:
            return ki::KI_UNKNOWN;
    }
}

int get_key_modifier_state() {
    const SDL_Keymod sdl = SDL_GetModState();
    int state = 0;
    // SDL's combined masks cover the left and right key, so either one sets the single modifier
    // bit.
    if (sdl & KMOD_CTRL)
        state |= ki::KM_CTRL;
    if (sdl & KMOD_SHIFT)
        state |= ki::KM_SHIFT;
    if (sdl & KMOD_ALT)
        state |= ki::KM_ALT;
    if (sdl & KMOD_GUI)
        state |= ki::KM_META;
    if (sdl & KMOD_CAPS)
        state |= ki::KM_CAPSLOCK;
    if (sdl & KMOD_NUM)
        state |= ki::KM_NUMLOCK;
    return state;
}

int convert_mouse_button(int sdl_button) {
    // SDL numbers the buttons left 1, middle 2, right 3, so subtracting one would swap right and
    // middle.
    switch (sdl_button) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        default:
            return 3;
    }
}

bool input_event_handler(Rml::Context* context, const SDL_Event& event) {
    if (context == nullptr)
        return true;
    // SDL mouse events carry no modifiers of their own, so the current keyboard state is read for
    // every event type.
    const int modifiers = get_key_modifier_state();
    switch (event.type) {
        case SDL_MOUSEMOTION:
            return context->ProcessMouseMove(event.motion.x, event.motion.y, modifiers);
        case SDL_MOUSEBUTTONDOWN:
            return context->ProcessMouseButtonDown(convert_mouse_button(event.button.button), modifiers);
        case SDL_MOUSEBUTTONUP:
            return context->ProcessMouseButtonUp(convert_mouse_button(event.button.button), modifiers);
        case SDL_MOUSEWHEEL:
            // SDL counts scrolling away from the user as positive, while the document layer takes
            // positive as downward, so a wheel step of 1 is passed as -1.
            return context->ProcessMouseWheel(static_cast<float>(-event.wheel.y), modifiers);
        case SDL_KEYDOWN: {
            bool result = context->ProcessKeyDown(convert_sdl_to_rml(event.key.keysym.sym), modifiers);
            // These two keys bring no SDL_TEXTINPUT event, so the line break is sent as text here.
            // It is sent even if the key press was consumed, and the &= makes the result false
            // when either call consumed its part.
            if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER) {
                result &= context->ProcessTextInput("\n");
            }
            return result;
        }
        case SDL_KEYUP:
            return context->ProcessKeyUp(convert_sdl_to_rml(event.key.keysym.sym), modifiers);
        case SDL_TEXTINPUT:
            return context->ProcessTextInput(event.text.text);
        case SDL_WINDOWEVENT:
            // Tells the documents that the pointer is gone, since no further motion events would
            // end a hover. Other window events count as not consumed.
            if (event.window.event == SDL_WINDOWEVENT_LEAVE)
                return context->ProcessMouseLeave();
            return true;
        default:
            return true;
    }
}

SystemInterface::SystemInterface() : start_(SDL_GetPerformanceCounter()) {}

SystemInterface::~SystemInterface() {
    for (SDL_Cursor* cursor : {cursor_default_, cursor_pointer_, cursor_text_}) {
        if (cursor != nullptr)
            SDL_FreeCursor(cursor);
    }
}

double SystemInterface::GetElapsedTime() {
    const uint64_t frequency = SDL_GetPerformanceFrequency();
    // Avoids dividing by zero below.
    if (frequency == 0)
        return 0;
    // The subtraction is done on integers, so a large counter loses no precision before the
    // division: 5,000,000 ticks at 10,000,000 per second give 0.5.
    return static_cast<double>(SDL_GetPerformanceCounter() - start_) / static_cast<double>(frequency);
}

void SystemInterface::SetMouseCursor(const Rml::String& cursor_name) {
    // Cursors need the video subsystem; without a window nothing is shown anyway.
    if (window_ == nullptr)
        return;
    // The arrow is the starting choice, so a name other than "pointer" or "text" selects it.
    SDL_Cursor** slot = &cursor_default_;
    SDL_SystemCursor kind = SDL_SYSTEM_CURSOR_ARROW;
    if (cursor_name == "pointer") {
        slot = &cursor_pointer_;
        kind = SDL_SYSTEM_CURSOR_HAND;
    } else if (cursor_name == "text") {
        slot = &cursor_text_;
        kind = SDL_SYSTEM_CURSOR_IBEAM;
    }
    // Each cursor is created on first use and kept in its slot for later requests. If creation
    // fails the slot stays null, the current cursor remains, and the next request tries again.
    if (*slot == nullptr)
        *slot = SDL_CreateSystemCursor(kind);
    if (*slot != nullptr)
        SDL_SetCursor(*slot);
}

void SystemInterface::SetClipboardText(const Rml::String& text) { SDL_SetClipboardText(text.c_str()); }

void SystemInterface::GetClipboardText(Rml::String& text) {
    // SDL hands over a buffer that the caller must release, so the text is copied into the string
    // before SDL_free.
    char* clipboard = SDL_GetClipboardText();
    text = clipboard != nullptr ? clipboard : "";
    SDL_free(clipboard);
}

}  // namespace reluxui::rml_sdl
