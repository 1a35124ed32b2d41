#pragma once
// The UI's one state between the renderer kit's init and deinit hooks: the
// document layer's context "main", the shown UI contexts in stacking order,
// which input the player uses (mouse, or keyboard and controller), and the
// queue through which the input code hands SDL events to the UI. The kit's
// present thread runs the UI pass in the draw hook; every other thread shows,
// hides and queries through the functions below, all under one recursive lock.

#include <SDL2/SDL_events.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plume/Plume.h"
#include "reluxinput/ReluxInput.h"
#include "reluxui/src/core/UiContext.h"
#include "rml/Rml.h"

struct SDL_Window;

namespace reluxui {

// ---- What the UI needs of its neighbours ----

// The UI render interface on the renderer kit: the draw hook brackets each
// pass with start and end and runs the document layer's update and render in
// between. The renderer bridge supplies the real one; without a factory the UI
// draws nothing (a null interface).
class UiRenderer {
public:
    virtual ~UiRenderer() = default;
    virtual void init(plume::RenderInterface* interface, plume::RenderDevice* device) = 0;
    // Releases the kit resources.
    virtual void reset() = 0;
    // The document layer's render interface to install; never null after init.
    virtual Rml::RenderInterface* get_rml_interface() = 0;
    virtual void start(plume::RenderCommandList* list, int width, int height) = 0;
    virtual void end(plume::RenderCommandList* list, plume::RenderFramebuffer* framebuffer) = 0;
    // Between start and end: a digest of what the pass draws, equal for two
    // passes that draw the same; none when this renderer cannot tell.
    virtual std::optional<uint64_t> digest() const { return std::nullopt; }
    // Any thread: images that documents show by name.
    virtual void queue_image_from_bytes_file(const std::string& name, const std::vector<char>& bytes) = 0;
    virtual void queue_image_from_bytes_rgba32(const std::string& name, const std::vector<char>& bytes, uint32_t width,
                                               uint32_t height) = 0;
    // Releases the texture made for the named image, if any.
    virtual void release_image(const std::string& name) = 0;
};
using UiRendererFactory = std::unique_ptr<UiRenderer> (*)();

// A UiRenderer over any render interface class with the same operations
// (init, reset, get_rml_interface, start, end and the two image queues; a
// release_image of its own is used when it has one), so the bridge's
// interface plugs in with one line:
//   set_ui_renderer_factory([] { return make_ui_renderer<RmlRenderInterface_RT64>(); });
template <typename T>
class UiRendererOver : public UiRenderer {
public:
    void init(plume::RenderInterface* interface, plume::RenderDevice* device) override {
        inner.init(interface, device);
    }
    void reset() override { inner.reset(); }
    Rml::RenderInterface* get_rml_interface() override { return inner.get_rml_interface(); }
    void start(plume::RenderCommandList* list, int width, int height) override { inner.start(list, width, height); }
    void end(plume::RenderCommandList* list, plume::RenderFramebuffer* framebuffer) override {
        inner.end(list, framebuffer);
    }
    std::optional<uint64_t> digest() const override {
        if constexpr (requires { inner.digest(); })
            return inner.digest();
        return std::nullopt;
    }
    void queue_image_from_bytes_file(const std::string& name, const std::vector<char>& bytes) override {
        inner.queue_image_from_bytes_file(name, bytes);
    }
    void queue_image_from_bytes_rgba32(const std::string& name, const std::vector<char>& bytes, uint32_t width,
                                       uint32_t height) override {
        inner.queue_image_from_bytes_rgba32(name, bytes, width, height);
    }
    void release_image(const std::string& name) override {
        if constexpr (requires { inner.release_image(name); })
            inner.release_image(name);
    }
    T inner;
};
template <typename T>
std::unique_ptr<UiRenderer> make_ui_renderer() {
    return std::make_unique<UiRendererOver<T>>();
}
// Set before the renderer starts (main thread); null restores the null one.
void set_ui_renderer_factory(UiRendererFactory factory);

// The screens and settings of the frontend (built after the base styles with
// the program's "relux.rcss") and the input code's player and capture state. Each null member keeps its default: no
// screen, none ids, false, nothing done. Set before the renderer starts.
struct FrontendHooks {
    void (*init_launcher_menu)() = nullptr;
    void (*init_prompt_context)() = nullptr;
    void (*init_assign_players_modal)() = nullptr;
    void (*init_config_modal)() = nullptr;
    ContextId (*get_launcher_context_id)() = nullptr;
    void (*update_launcher_menu)() = nullptr;
    ContextId (*get_config_context_id)() = nullptr;
    void (*open_config)() = nullptr;
    bool (*get_debug_mode_enabled)() = nullptr;
    bool (*get_background_input_mode_enabled)() = nullptr;
    // Input: the player count the game asked for (once per pass, under the UI
    // lock) and whether a binding capture disables menu input. Default: the
    // input subsystem's own.
    void (*apply_pending_game_player_count)() = nullptr;
    bool (*all_input_disabled)() = nullptr;
    // Default: the OS layer's game status.
    bool (*is_game_started)() = nullptr;
};
void set_frontend_hooks(const FrontendHooks& hooks);

// The program window (the shell's window callback sets it before the renderer
// starts). Null leaves the UI without a window: sizes come from the frame only.
void set_window(SDL_Window* window);
SDL_Window* get_window();

// The clock of key repeat; tests install a fake one. Null restores the system clock.
using UiClock = std::chrono::system_clock;
void set_ui_clock(UiClock::time_point (*now)());

// Installs init_hook, draw_hook and deinit_hook with the renderer kit.
void set_render_hooks();
// Gives the input subsystem the UI's event queue, cursor flag and mouse
// activation, over the other members of `hooks` (the frontend's prompts and
// modals); main thread, before events flow.
void install_input_hooks(reluxinput::UiHooks hooks = {});

// ---- Fonts and cursor ----
// File names relative to the asset folder; set before the renderer starts.
void register_primary_font(const std::string& file, const std::string& family);
const std::string& get_primary_font_family();
// family: the name styles ask for it by; empty for the family the file carries.
void register_extra_font(const std::string& file, const std::string& family = "");
bool get_cursor_visible();
void set_cursor_visible(bool visible);

// ---- Events ----
// Any thread (the input code's SDL event filter); the draw hook drains them.
void queue_event(const SDL_Event& event);
bool try_deque_event(SDL_Event& event);

// ---- Active input (UI lock; the UI must be up) ----
bool get_cont_active();
void set_cont_active(bool active);
bool is_mouse_active();
void activate_mouse();

// ---- Contexts on screen ----
// Show and hide step out of the calling thread's open context and back in.
// Showing a shown context reports "Attemped to show the same context twice"
// and keeps it listed once, moved to the top; hiding one that is not shown
// reports "Attemped to hide a context that isn't shown".
void show_context(ContextId context, std::string_view unused = {});
void hide_context(ContextId context);
void hide_all_contexts();
// False while the UI is down.
bool is_context_shown(ContextId context);
// Whether another context is shown above this shown one (false while the UI is
// down or the context is not shown).
bool is_context_covered(ContextId context);
bool is_any_context_shown();
bool is_context_capturing_input();
bool is_context_capturing_mouse();

// Runs `change` under the UI lock while the UI is up, so the draw hook is not
// laying documents out while their elements change; true when it ran, false
// (without running it) while the UI is down. Any thread except one that holds
// a context open.
bool with_ui_up(const std::function<void()>& change);

// ---- Documents (UI up) ----
Rml::ElementDocument* load_document(const std::filesystem::path& path);
Rml::ElementDocument* create_empty_document();

// An error message box titled with the program name, then "[ERROR] text" on
// standard output.
void message_box(const char* text);
// The program window's size in pixels; 0 x 0 without a window.
void get_window_size(int& width, int& height);

// ---- Images, forwarded to the render interface (UI up) ----
void queue_image_from_bytes_file(const std::string& name, const std::vector<char>& bytes);
void queue_image_from_bytes_rgba32(const std::string& name, const std::vector<char>& bytes, uint32_t width,
                                   uint32_t height);
// Releases the document layer's texture of that name.
void release_image(const std::string& name);

// ---- RML event attributes ----
class UiEventListener : public Rml::EventListener {
public:
    using Handler = void (*)(const std::string& args, Rml::Event& event);
    UiEventListener(Handler handler, std::string args) : handler_(handler), args_(std::move(args)) {}
    void ProcessEvent(Rml::Event& event) override { handler_(args_, event); }

private:
    Handler handler_;
    std::string args_;
};

// "name:args" attribute values to named handlers; one listener per value,
// shared by every element that uses it.
class UiEventListenerInstancer : public Rml::EventListenerInstancer {
public:
    Rml::EventListener* InstanceEventListener(const std::string& value, Rml::Element* element) override;
    std::unordered_map<std::string, UiEventListener::Handler> handlers;
    std::unordered_map<std::string, std::unique_ptr<UiEventListener>> listeners;
};
// A name already present keeps its first handler.
void register_event(UiEventListenerInstancer& instancer, const std::string& name, UiEventListener::Handler handler);

// ---- The state itself ----

struct ContextDetails {
    ContextId context;
    Rml::ElementDocument* document = nullptr;
};

namespace rml_sdl {
class SystemInterface;
}

class UIState {
public:
    // Brings the document layer up over the window and the kit's interface and
    // device; throws std::runtime_error without a primary font.
    UIState(SDL_Window* window, plume::RenderInterface* interface, plume::RenderDevice* device);
    ~UIState();
    UIState(const UIState&) = delete;
    UIState& operator=(const UIState&) = delete;

    void create_menus();
    void update_primary_input(bool mouse_moved, bool non_mouse_input);
    void update_focus(bool mouse_moved, bool non_mouse_input);
    void show_context(ContextId context);
    void hide_context(ContextId context);
    bool is_context_capturing_input();
    bool is_context_capturing_mouse();
    // The topmost shown context that captures the mouse, or none.
    ContextId topmost_mouse_context();
    // That context (in `top`) and its document; null without one.
    Rml::ElementDocument* topmost_mouse_document(ContextId& top);

    std::vector<ContextDetails> shown_contexts;
    bool mouse_is_active_initialized = false;
    bool mouse_is_active = false;
    bool cont_is_active = false;
    bool axis_held[2] = {false, false};
    // The key each left-stick axis sent when it was pressed (0: none).
    int32_t axis_key[2] = {0, 0};
    int32_t last_mouse_x = 0;
    int32_t last_mouse_y = 0;
    SDL_Window* window = nullptr;
    std::unique_ptr<rml_sdl::SystemInterface> system_interface;
    std::unique_ptr<UiRenderer> render_interface;
    Rml::Context* context = nullptr;
    UiEventListenerInstancer event_listener_instancer;
    // The last pass recorded for a frame: the document layer's change count
    // read before its update, the frame's size and the digest of what it drew
    // (none when the renderer cannot tell). A frame of the same size with the
    // count where it was would draw the same, so its pass is left out.
    struct RecordedFrame {
        bool valid = false;
        uint64_t changes = 0;
        int width = 0, height = 0;
        std::optional<uint64_t> digest;
    } last_recorded;
    // Passes that left out the documents' update and recording because
    // nothing had changed.
    uint64_t passes_left_out = 0;
    // The "window" element the primary input marks, as last looked up in
    // this document at this change count.
    struct WindowSearch {
        Rml::ElementDocument* document = nullptr;
        uint64_t changes = 0;
        Rml::Element* element = nullptr;
    } window_search;
};

}  // namespace reluxui

// The renderer kit's hooks: init on the "Gfx Thread" while the renderer is
// built, draw on the present thread once per presented frame, deinit at
// shutdown; prepare before each frame (the pass up to its drawing, which the
// draw hook then finishes). None throws into the kit: a failure is reported (the message box
// for init, a line for a pass) and the UI stays down or skips the frame.
void init_hook(plume::RenderInterface* interface, plume::RenderDevice* device);
void draw_hook(plume::RenderCommandList* command_list, plume::RenderFramebuffer* framebuffer);
bool prepare_hook(uint32_t width, uint32_t height, uint64_t* digest);
void deinit_hook();

// Sets SDL's background-joystick hint from the general setting when it changed.
void apply_background_input_mode();
// A label's target: the element "for" names (null when the label names
// itself), else its first form-control descendant; any other element itself.
Rml::Element* get_target(Rml::ElementDocument* document, Rml::Element* element);
// The first element after `element` in tab order carrying "autofocus", else
// the first tab element when the walk comes back to it, else null.
Rml::Element* find_autofocus_element(Rml::Element* element);
