// The UI state: hooks, showing and hiding contexts, focus, fonts, documents,
// the event queue and the small entry points around them.

#include "reluxui/src/core/UiState.h"

#include <SDL2/SDL.h>
#include <concurrentqueue/concurrentqueue.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <locale>
#include <stdexcept>

#include "corevisor/src/threads/Threads.h"
#include "reluxui/src/core/BaseStyles.h"
#include "reluxui/src/core/Document.h"
#include "reluxui/src/core/Element.h"
#include "reluxui/src/core/RmlSdl.h"
#include "reluxui/src/core/TabFocus.h"
#include "reluxui/src/core/UiFiles.h"
#include "reluxui/src/core/UiStateInternal.h"
#include "rt64/RT64.h"

namespace reluxui {

namespace {

// The null render interface: draws nothing, makes no textures.
class NullRmlInterface : public Rml::RenderInterface {
public:
    void RenderGeometry(Rml::Vertex*, int, int*, int, Rml::TextureHandle, const Rml::Vector2f&) override {}
    void EnableScissorRegion(bool) override {}
    void SetScissorRegion(int, int, int, int) override {}
};

// Stands in when no renderer factory is set, so the UI state can always call its renderer without
// a null check. It still hands out a real Rml::RenderInterface, because the UIState constructor
// passes that pointer to RmlUi before initialising it.
class NullUiRenderer : public UiRenderer {
public:
    void init(plume::RenderInterface*, plume::RenderDevice*) override {}
    void reset() override {}
    Rml::RenderInterface* get_rml_interface() override { return &rml_; }
    void start(plume::RenderCommandList*, int, int) override {}
    void end(plume::RenderCommandList*, plume::RenderFramebuffer*) override {}
    std::optional<uint64_t> digest() const override { return 0; }  // draws nothing, ever
    void queue_image_from_bytes_file(const std::string&, const std::vector<char>&) override {}
    void queue_image_from_bytes_rgba32(const std::string&, const std::vector<char>&, uint32_t, uint32_t) override {}
    void release_image(const std::string&) override {}

private:
    NullRmlInterface rml_;
};

std::unique_ptr<UiRenderer> make_null_renderer() { return std::make_unique<NullUiRenderer>(); }

// Read by the UIState constructor alone, so a factory set after init_hook has run takes effect
// only at the next init.
UiRendererFactory g_renderer_factory = nullptr;
FrontendHooks g_frontend;
SDL_Window* g_window = nullptr;
// Replaces the UI's time source when set; null means the real UiClock (see detail::now).
UiClock::time_point (*g_clock)() = nullptr;

moodycamel::ConcurrentQueue<SDL_Event>& event_queue() {
    // 1024 is the starting capacity, not a limit: enqueue allocates more room when the queue is
    // full.
    static moodycamel::ConcurrentQueue<SDL_Event> queue(1024);
    return queue;
}

// Atomic and outside UIState, so it can be read without the UI lock and keeps its value when there
// is no state.
std::atomic<bool> g_cursor_visible{true};

struct Fonts {
    std::string primary_file;
    std::string primary_family;
    // Each extra face's file and the family it is known by (empty: the file's own).
    std::vector<std::pair<std::string, std::string>> extra_files;
};
Fonts& fonts() {
    static Fonts registered;
    return registered;
}

// Background input: whether a value was applied, and which.
bool g_background_applied = false;
bool g_background_value = false;

bool is_focusable_element(Element* element) { return element != nullptr && element->is_focusable(); }

bool listed(const std::vector<ContextDetails>& shown, ContextId id) {
    for (const ContextDetails& details : shown) {
        if (details.context == id)
            return true;
    }
    return false;
}

}  // namespace

namespace detail {

// Guards the UI state pointer and what it owns. It is recursive because code that runs with it
// held, such as the menu hooks called from init_hook, may enter functions that lock it again.
std::recursive_mutex& ui_state_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// Null before init_hook, after deinit_hook, and when the constructor threw. Hold ui_state_mutex
// while using the result, and test it for null.
std::unique_ptr<UIState>& ui_state() {
    static std::unique_ptr<UIState> state;
    return state;
}

// Lives outside UIState, so deinit_hook has to clear it separately.
RepeatState& repeat_state() {
    static RepeatState state;
    return state;
}

UiSize& last_ui_size() {
    static UiSize size;
    return size;
}

UiClock::time_point now() { return g_clock != nullptr ? g_clock() : UiClock::now(); }

const FrontendHooks& frontend() { return g_frontend; }

// The frontend's answer takes precedence; without that hook the engine's own flag is used.
bool game_started() {
    return g_frontend.is_game_started != nullptr ? g_frontend.is_game_started() : corevisor::is_game_started();
}

ContextId launcher_context() {
    return g_frontend.get_launcher_context_id != nullptr ? g_frontend.get_launcher_context_id() : ContextId::null();
}

ContextId config_context() {
    return g_frontend.get_config_context_id != nullptr ? g_frontend.get_config_context_id() : ContextId::null();
}

// Deinit_hook reads this before it takes any lock: above zero, it leaves the whole UI standing.
std::atomic<int>& mod_callbacks_running() {
    static std::atomic<int> running{0};
    return running;
}

}  // namespace detail

using detail::ui_state;
using detail::ui_state_mutex;

void set_ui_renderer_factory(UiRendererFactory factory) { g_renderer_factory = factory; }
// Keeps a copy, so hooks changed in the caller's struct afterwards are not seen until this is
// called again.
void set_frontend_hooks(const FrontendHooks& hooks) { g_frontend = hooks; }
// Set the window before init_hook runs: the UIState constructor sizes its RmlUi context from it,
// and without a window that size is 0 by 0.
void set_window(SDL_Window* window) { g_window = window; }
SDL_Window* get_window() { return g_window; }
void set_ui_clock(UiClock::time_point (*now)()) { g_clock = now; }

void set_render_hooks() {
    RT64::SetRenderHooks(init_hook, draw_hook, deinit_hook);
    RT64::SetRenderPrepareHook(prepare_hook);
}

// Takes the hooks by value and overwrites just the three entries this side provides; whatever else
// the caller filled in is passed on unchanged.
void install_input_hooks(reluxinput::UiHooks hooks) {
    hooks.queue_event = queue_event;
    hooks.get_cursor_visible = get_cursor_visible;
    hooks.activate_mouse = activate_mouse;
    reluxinput::set_ui_hooks(hooks);
}

// Must run before init_hook: the UIState constructor loads the fonts and throws if the primary
// file is still empty. A second call replaces the first, while register_extra_font adds to a list.
void register_primary_font(const std::string& file, const std::string& family) {
    fonts().primary_file = file;
    fonts().primary_family = family;
}
const std::string& get_primary_font_family() { return fonts().primary_family; }
void register_extra_font(const std::string& file, const std::string& family) {
    fonts().extra_files.emplace_back(file, family);
}

bool get_cursor_visible() { return g_cursor_visible.load(); }
void set_cursor_visible(bool visible) { g_cursor_visible.store(visible); }

void queue_event(const SDL_Event& event) { event_queue().enqueue(event); }
bool try_deque_event(SDL_Event& event) { return event_queue().try_dequeue(event); }

// An estimate while other threads are adding or taking events, so use it as a hint and let
// try_deque_event decide whether an event is there.
std::size_t detail::queued_event_count() { return event_queue().size_approx(); }

bool get_cont_active() {
    detail::UiLock lock;
    return ui_state() != nullptr && ui_state()->cont_is_active;
}

// Without a UI state the value is dropped, not kept for a state built later. While it is true,
// update_focus ignores mouse movement.
void set_cont_active(bool active) {
    detail::UiLock lock;
    if (ui_state() != nullptr)
        ui_state()->cont_is_active = active;
}

bool is_mouse_active() {
    detail::UiLock lock;
    return ui_state() != nullptr && ui_state()->mouse_is_active;
}

// Acts as if the mouse had just moved with no other input: the cursor is shown first, then focus
// may be dropped, since update_focus looks at the mouse flag set by the first call.
void activate_mouse() {
    detail::UiLock lock;
    if (ui_state() == nullptr)
        return;
    ui_state()->update_primary_input(true, false);
    ui_state()->update_focus(true, false);
}

// ---- Showing and hiding ----

UIState::UIState(SDL_Window* window_, plume::RenderInterface* interface, plume::RenderDevice* device)
    : window(window_) {
    system_interface = std::make_unique<rml_sdl::SystemInterface>();
    system_interface->set_window(window);
    render_interface = g_renderer_factory != nullptr ? g_renderer_factory() : make_null_renderer();
    render_interface->init(interface, device);

    // Both interfaces and the listener instancer are handed over before Initialise and remain
    // owned by this object, so they must outlive RmlUi's use of them. That is why deinit_hook
    // shuts RmlUi down before it destroys the state.
    Rml::SetSystemInterface(system_interface.get());
    Rml::SetRenderInterface(render_interface->get_rml_interface());
    Rml::Factory::RegisterEventListenerInstancer(&event_listener_instancer);
    Rml::Initialise();
    register_custom_elements();
    apply_color_hack();

    int width = 0;
    int height = 0;
    get_window_size(width, height);
    context = Rml::CreateContext("main", Rml::Vector2i(width, height));

    // The emoji face is a fallback the program can run without (Debian ships
    // only a colour emoji font, which the font layer cannot draw): when it is
    // not beside the program, one line says so and emoji show as missing glyphs.
    const std::filesystem::path emoji_face = file::get_asset_path("NotoEmoji-Regular.ttf");
    // With an error code the file test reports failure as false instead of throwing, so an
    // unreadable path takes the same branch as an absent face.
    std::error_code missing;
    if (std::filesystem::is_regular_file(emoji_face, missing)) {
        Rml::LoadFontFace(emoji_face.string(), true);
    } else {
        std::fprintf(stderr,
                     "ReluxUI: no emoji fallback face (%s is not beside the program); emoji show as missing glyphs\n",
                     emoji_face.string().c_str());
    }
    Rml::LoadFontFace(file::get_asset_path("promptfont/promptfont.ttf").string());
    if (fonts().primary_file.empty()) {
        // Throwing destroys the members already built, among them the interfaces RmlUi points to,
        // so RmlUi has to be shut down before the throw.
        Rml::Shutdown();
        throw std::runtime_error("No primary font was registered with reluxui::register_primary_font");
    }
    // Faces are known by the families the theme names, whatever family name the
    // files carry, so a style asking for a family finds its own face.
    Rml::LoadFontFaceAs(file::get_asset_path(fonts().primary_file.c_str()).string(), fonts().primary_family);
    for (const auto& [extra, family] : fonts().extra_files) {
        Rml::LoadFontFaceAs(file::get_asset_path(extra.c_str()).string(), family);
    }
}

UIState::~UIState() = default;

void UIState::create_menus() {
    // Styling is set up before the hooks run, so the screens they build can rely on it.
    init_styling(file::get_asset_path("relux.rcss"));
    const FrontendHooks& hooks = g_frontend;
    for (void (*step)() : {hooks.init_launcher_menu, hooks.init_prompt_context, hooks.init_assign_players_modal,
                           hooks.init_config_modal}) {
        // A hook may be left null and is then skipped. The steps run in the listed order, and an
        // exception from one leaves the loop, so those after it do not run.
        if (step != nullptr)
            step();
    }
}

void UIState::show_context(ContextId id) {
    if (listed(shown_contexts, id)) {
        // Listing it twice would leave it on screen after one hide.
        message_box("Attemped to show the same context twice");
        // The old entry goes and a new one is added at the end, so the context moves to the top:
        // with A and B shown, showing A again gives B, A.
        std::erase_if(shown_contexts, [&](const ContextDetails& details) { return details.context == id; });
    }
    Rml::ElementDocument* document = id.get_document();
    // The list is ordered from bottom to top. Pulling the document to the front below keeps the
    // drawn order in step with it, and the topmost searches depend on the last entry being the
    // uppermost.
    shown_contexts.push_back({id, document});
    if (document != nullptr) {
        document->PullToFront();
        document->Show(Rml::ElementDocument::ModalFlag::None, Rml::ElementDocument::FocusFlag::Auto);
    }
    // With the mouse in use nothing is focused here; update_focus finds an element once keyboard
    // or controller input arrives.
    if (!mouse_is_active) {
        if (Element* autofocus = id.get_autofocus_element(); autofocus != nullptr)
            autofocus->focus();
    }
}

// A context that is not listed is reported, yet its document is still hidden. Focus is not handled
// here but in the free hide_context, which calls this.
void UIState::hide_context(ContextId id) {
    const std::size_t removed =
        std::erase_if(shown_contexts, [&](const ContextDetails& details) { return details.context == id; });
    if (removed == 0)
        message_box("Attemped to hide a context that isn't shown");
    if (Rml::ElementDocument* document = id.get_document(); document != nullptr)
        document->Hide();
}

bool UIState::is_context_capturing_input() {
    for (ContextDetails details : shown_contexts) {
        if (details.context.captures_input())
            return true;
    }
    return false;
}

bool UIState::is_context_capturing_mouse() {
    for (ContextDetails details : shown_contexts) {
        if (details.context.captures_mouse())
            return true;
    }
    return false;
}

// Walks from the last shown context down and passes over those that do not capture the mouse: with
// A capturing and B above it not, the answer is A. Null when none captures it.
ContextId UIState::topmost_mouse_context() {
    for (auto it = shown_contexts.rbegin(); it != shown_contexts.rend(); ++it) {
        ContextId id = it->context;
        if (id.captures_mouse())
            return id;
    }
    return ContextId::null();
}

// Sets top even when it returns null, so a caller can tell a context without a document from no
// context at all.
Rml::ElementDocument* UIState::topmost_mouse_document(ContextId& top) {
    top = topmost_mouse_context();
    return top == ContextId::null() ? nullptr : top.get_document();
}

// Non-mouse input wins when both flags are true. With neither flag set, the cursor is made to
// match the last known mode, but only once some input has decided one; until then its visibility
// is left alone.
void UIState::update_primary_input(bool mouse_moved, bool non_mouse_input) {
    if (non_mouse_input) {
        mouse_is_active = false;
        mouse_is_active_initialized = true;
        set_cursor_visible(mouse_is_active);
    } else if (mouse_moved) {
        mouse_is_active = true;
        mouse_is_active_initialized = true;
        set_cursor_visible(true);
    } else if (mouse_is_active_initialized) {
        set_cursor_visible(mouse_is_active);
    }
    ContextId top;
    Rml::ElementDocument* document = topmost_mouse_document(top);
    if (document == nullptr)
        return;
    // The search walks the whole document: its answer stands while nothing
    // in the documents changed (removing the element would have moved the
    // count).
    const uint64_t changes = context->GetChangeCount();
    if (document != window_search.document || changes != window_search.changes)
        window_search = {document, changes, document->GetElementById("window")};
    // Null is a remembered answer too: a document without a "window" element is not searched again
    // until it changes.
    Rml::Element* window_element = window_search.element;
    if (window_element == nullptr)
        return;
    // The attribute mirrors the input mode for the document. It is written only when it differs,
    // so repeated calls in the same mode leave the document untouched.
    if (mouse_is_active) {
        if (!window_element->HasAttribute("mouse-active"))
            window_element->SetAttribute("mouse-active", true);
    } else if (window_element->HasAttribute("mouse-active")) {
        window_element->RemoveAttribute("mouse-active");
    }
}

// Non-mouse input makes sure something is focused; mouse movement drops focus, unless a controller
// is active. With a controller active and no new non-mouse input nothing happens, even if the
// mouse moved.
void UIState::update_focus(bool mouse_moved, bool non_mouse_input) {
    ContextId top;
    Rml::ElementDocument* document = topmost_mouse_document(top);
    if (document == nullptr)
        return;
    if (cont_is_active || non_mouse_input) {
        if (!non_mouse_input)
            return;
        top.open();
        Element* focused = top.get_focused_element();
        // A valid focus is left where it is. Otherwise the last hovered element is preferred, so
        // navigation carries on from where the pointer was, and the document's autofocus element
        // comes second.
        if (!is_focusable_element(focused)) {
            Document* root = top.get_root_element();
            Element* hovered = root != nullptr ? root->get_last_hovered() : nullptr;
            if (is_focusable_element(hovered)) {
                hovered->focus();
            } else if (Rml::Element* autofocus = find_autofocus_element(document); autofocus != nullptr) {
                autofocus->Focus();
            }
        }
        top.close();
    } else if (mouse_is_active && mouse_moved) {
        Rml::Context* rml_context = document->GetContextPtr();
        Rml::Element* leaf = rml_context != nullptr ? rml_context->GetFocusElement() : nullptr;
        // Leaves focus alone when it belongs to another document, or when it rests on the document
        // itself and so on no particular control.
        if (leaf == nullptr || leaf == document || leaf->GetOwnerDocument() != document)
            return;
        const std::string& tag = leaf->GetTagName();
        // These three keep focus while the mouse moves; blurring them would interrupt typing or an
        // open selection.
        if (tag != "select" && tag != "input" && tag != "textarea")
            leaf->Blur();
    }
}

void show_context(ContextId context, std::string_view) {
    detail::UiLock lock;
    if (ui_state() != nullptr)
        ui_state()->show_context(context);
}

void hide_context(ContextId context) {
    detail::UiLock lock;
    if (ui_state() == nullptr)
        return;
    UIState& state = *ui_state();
    // Must be read before the hide, since the context is gone from the list afterwards. With A and
    // B both capturing the mouse, hiding B gives focus back to A, whereas hiding A leaves the
    // focus in B untouched.
    ContextId top_before = state.topmost_mouse_context();
    state.hide_context(context);
    if (context != top_before)
        return;
    ContextId top = state.topmost_mouse_context();
    if (top == ContextId::null())
        return;
    // Returns to the element the player left, and falls back to the autofocus element when that
    // one is gone or can no longer take focus.
    Element* last_focused = top.get_last_focused_element();
    if (is_focusable_element(last_focused)) {
        last_focused->focus();
    } else if (Element* autofocus = top.get_autofocus_element(); autofocus != nullptr) {
        autofocus->focus();
    }
}

void hide_all_contexts() {
    detail::UiLock lock;
    if (ui_state() == nullptr)
        return;
    // Uses the document recorded when each context was shown, and hides them all before clearing
    // the list. Focus is not moved, as nothing remains on screen to receive it.
    for (const ContextDetails& details : ui_state()->shown_contexts) {
        if (details.document != nullptr)
            details.document->Hide();
    }
    ui_state()->shown_contexts.clear();
}

bool is_context_shown(ContextId context) {
    detail::UiLock lock;
    return ui_state() != nullptr && listed(ui_state()->shown_contexts, context);
}

// Covered means that anything was shown after it, whether or not the later context captures input:
// with A and B shown, A is covered and B is not. A context that is not shown is not covered.
bool is_context_covered(ContextId context) {
    detail::UiLock lock;
    if (ui_state() == nullptr)
        return false;
    const std::vector<ContextDetails>& shown = ui_state()->shown_contexts;
    const auto found = std::find_if(shown.begin(), shown.end(),
                                    [&](const ContextDetails& details) { return details.context == context; });
    return found != shown.end() && std::next(found) != shown.end();
}

bool is_any_context_shown() {
    detail::UiLock lock;
    return ui_state() != nullptr && !ui_state()->shown_contexts.empty();
}

bool is_context_capturing_input() {
    detail::UiLock lock;
    return ui_state() != nullptr && ui_state()->is_context_capturing_input();
}

bool is_context_capturing_mouse() {
    detail::UiLock lock;
    return ui_state() != nullptr && ui_state()->is_context_capturing_mouse();
}

// Runs the change with the UI lock held and reports whether it ran. On false the change was not
// called and is not kept for later, so the caller must retry if it still matters.
bool with_ui_up(const std::function<void()>& change) {
    detail::UiLock lock;
    if (ui_state() == nullptr || ui_state()->context == nullptr)
        return false;
    change();
    return true;
}

Rml::ElementDocument* load_document(const std::filesystem::path& path) {
    detail::UiLock lock;
    if (ui_state() == nullptr || ui_state()->context == nullptr)
        return nullptr;
    return ui_state()->context->LoadDocument(path.string());
}

Rml::ElementDocument* create_empty_document() {
    detail::UiLock lock;
    if (ui_state() == nullptr || ui_state()->context == nullptr)
        return nullptr;
    return ui_state()->context->CreateDocument("body");
}

void message_box(const char* text) {
    std::string title;
    try {
        title = programconfig::get_program_name();
    } catch (const std::runtime_error&) {
        // A message must reach the player even before the name is set.
    }
    // The box needs SDL's video; tools and tests without it get the line alone.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
        file::show_error_message_box(title.c_str(), text);
    // Printed whether or not a box was shown, and flushed so that the line is out even if the
    // process ends right after.
    std::printf("[ERROR] %s\n", text);
    std::fflush(stdout);
}

void get_window_size(int& width, int& height) {
    width = 0;
    height = 0;
    if (g_window != nullptr)
        SDL_GetWindowSizeInPixels(g_window, &width, &height);
}

// The bytes are dropped when there is no UI state, so images have to be queued after init_hook has
// built one.
void queue_image_from_bytes_file(const std::string& name, const std::vector<char>& bytes) {
    detail::UiLock lock;
    if (ui_state() != nullptr)
        ui_state()->render_interface->queue_image_from_bytes_file(name, bytes);
}

void queue_image_from_bytes_rgba32(const std::string& name, const std::vector<char>& bytes, uint32_t width,
                                   uint32_t height) {
    detail::UiLock lock;
    if (ui_state() != nullptr)
        ui_state()->render_interface->queue_image_from_bytes_rgba32(name, bytes, width, height);
}

void release_image(const std::string& name) {
    detail::UiLock lock;
    if (ui_state() != nullptr)
        ui_state()->render_interface->release_image(name);
}

// ---- Event attributes ----

Rml::EventListener* UiEventListenerInstancer::InstanceEventListener(const std::string& value, Rml::Element*) {
    // Keyed by the whole attribute value, so elements with identical text share one listener and
    // its arguments.
    if (auto found = listeners.find(value); found != listeners.end())
        return found->second.get();
    // The colon stays with the arguments: "open:3" gives the name "open" and the arguments ":3",
    // while "open" alone gives empty arguments.
    const std::size_t colon = value.find(':');
    const std::string name = value.substr(0, colon);
    const std::string args = colon == std::string::npos ? std::string() : value.substr(colon);
    auto handler = handlers.find(name);
    // A failed lookup is not remembered, so the same value works once its handler has been
    // registered.
    if (handler == handlers.end())
        return nullptr;
    auto listener = std::make_unique<UiEventListener>(handler->second, args);
    // The map keeps ownership and the caller gets a plain pointer, which stays valid for as long
    // as the instancer keeps the entry.
    UiEventListener* made = listener.get();
    listeners.emplace(value, std::move(listener));
    return made;
}

void register_event(UiEventListenerInstancer& instancer, const std::string& name, UiEventListener::Handler handler) {
    // The first handler registered under a name stays; emplace ignores a later one with the same
    // name.
    instancer.handlers.emplace(name, handler);
}

}  // namespace reluxui

// ---- Hooks ----

using reluxui::detail::ui_state;
using reluxui::detail::ui_state_mutex;

void init_hook(plume::RenderInterface* interface, plume::RenderDevice* device) {
    // The classic locale uses a point as the decimal mark, so number parsing and printing do not
    // vary with the player's region.
    std::locale::global(std::locale::classic());
    // The state is built and replaced under the lock, so a show or query from
    // another thread never sees it half made.
    std::lock_guard lock(ui_state_mutex());
    // The old state is destroyed before the new constructor hands its interfaces to RmlUi;
    // assignment alone would destroy it afterwards. It also leaves the pointer null if that
    // constructor throws.
    ui_state().reset();
    // The kit's set-up must not fail over the UI: without a state (no primary
    // font) the game runs without menus; a screen that fails to build leaves
    // the others.
    try {
        ui_state() = std::make_unique<reluxui::UIState>(reluxui::get_window(), interface, device);
        // Runs after the pointer is assigned, because entry points such as load_document return
        // null until there is a state. If this throws, the state remains in place.
        ui_state()->create_menus();
    } catch (const std::exception& error) {
        reluxui::message_box(error.what());
    }
}

void deinit_hook() {
    if (reluxui::detail::mod_callbacks_running().load() > 0) {
        // A guest thread still holds a context open for a mod callback (guest
        // threads were not stopped first); taking its lock would never return.
        // The UI is left as it is for the process's exit.
        std::fprintf(stderr, "UI shutdown skipped: a mod UI callback still holds a UI context\n");
        return;
    }
    // Done before the UI lock is taken and while RmlUi is still running, as the contexts'
    // documents belong to it.
    reluxui::destroy_all_contexts();
    std::lock_guard lock(ui_state_mutex());
    if (ui_state() == nullptr)
        return;
    // RmlUi gives back its geometry and textures through the render interface, so it shuts down
    // first; then the renderer is reset, and last the state that owns it is destroyed.
    Rml::Shutdown();
    ui_state()->render_interface->reset();
    ui_state().reset();
    // These two outlive the state, so they are cleared here for the next init_hook to start from
    // defaults.
    reluxui::detail::last_ui_size() = {};
    reluxui::detail::repeat_state() = {};
}

void apply_background_input_mode() {
    const auto& hooks = reluxui::detail::frontend();
    const bool enabled =
        hooks.get_background_input_mode_enabled != nullptr && hooks.get_background_input_mode_enabled();
    std::lock_guard lock(ui_state_mutex());
    // The hint is set on the first call whatever the value, then only when the value changes. A
    // missing hook counts as disabled, so that first call sets "0".
    if (reluxui::g_background_applied && reluxui::g_background_value == enabled)
        return;
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", enabled ? "1" : "0");
    reluxui::g_background_applied = true;
    reluxui::g_background_value = enabled;
}

// Maps a label to the control it stands for. Any other element, null included, is returned as it
// is.
Rml::Element* get_target(Rml::ElementDocument* document, Rml::Element* element) {
    if (element == nullptr || element->GetTagName() != "label")
        return element;
    const std::string for_id = element->GetAttribute<std::string>("for", "");
    if (!for_id.empty()) {
        Rml::Element* target = document != nullptr ? document->GetElementById(for_id) : nullptr;
        // A "for" attribute settles the matter: an id that is not found gives null without a
        // search of the children, and so does a label that names itself.
        return target == element ? nullptr : target;
    }
    static const char* const kControls[] = {"button", "input", "textarea", "progress", "progressbar", "select"};
    // Depth first, each child's subtree before the next child.
    std::vector<Rml::Element*> pending;
    // Children are pushed last to first, so the first is popped first. For a label holding a span
    // with an input inside, followed by a button, the span is popped, its input pushed and then
    // returned before the button is looked at.
    for (int i = element->GetNumChildren() - 1; i >= 0; --i)
        pending.push_back(element->GetChild(i));
    while (!pending.empty()) {
        Rml::Element* candidate = pending.back();
        pending.pop_back();
        for (const char* tag : kControls) {
            if (candidate->GetTagName() == tag)
                return candidate;
        }
        for (int i = candidate->GetNumChildren() - 1; i >= 0; --i)
            pending.push_back(candidate->GetChild(i));
    }
    return nullptr;
}

// Returns the first element in tab order that has the "autofocus" attribute. When a full round
// finds none, it returns the element the walk began with, and it returns null when there is
// nothing to tab to.
Rml::Element* find_autofocus_element(Rml::Element* element) {
    Rml::Element* first = ReluxRml::FindNextTabElement(element, true);
    Rml::Element* current = first;
    // Every step moves on in tab order, which wraps; the bound only guards a
    // document that changes while it is walked.
    for (int steps = 0; current != nullptr && steps < 1 << 20; ++steps) {
        if (current->HasAttribute("autofocus"))
            return current;
        current = ReluxRml::FindNextTabElement(current, true);
        // Back at the start, so every stop has been tested once.
        if (current == first)
            return first;
    }
    return nullptr;
}
