#pragma once
// The document layer's SDL back end: SDL events handed to a context (keys,
// text, mouse) and the system interface (clock, clipboard, cursor) over the
// program window. The key conversion is declared in UiInput.h.

#include <SDL2/SDL_events.h>

#include <string>

#include "rml/Rml.h"

struct SDL_Window;
struct SDL_Cursor;

namespace reluxui::rml_sdl {

// The modifier bits of SDL's current key state.
int get_key_modifier_state();
// Document-layer mouse button numbers: left 0, right 1, middle 2, others 3.
int convert_mouse_button(int sdl_button);
// Hands one SDL event to the context; returns what the context answered (true
// when the documents did not consume it). Events it does not know are ignored.
bool input_event_handler(Rml::Context* context, const SDL_Event& event);

class SystemInterface : public Rml::SystemInterface {
public:
    SystemInterface();
    ~SystemInterface() override;
    void set_window(SDL_Window* window) { window_ = window; }
    double GetElapsedTime() override;
    void SetMouseCursor(const Rml::String& cursor_name) override;
    void SetClipboardText(const Rml::String& text) override;
    void GetClipboardText(Rml::String& text) override;

private:
    SDL_Window* window_ = nullptr;
    SDL_Cursor* cursor_default_ = nullptr;
    SDL_Cursor* cursor_pointer_ = nullptr;
    SDL_Cursor* cursor_text_ = nullptr;
    uint64_t start_ = 0;
};

}  // namespace reluxui::rml_sdl
