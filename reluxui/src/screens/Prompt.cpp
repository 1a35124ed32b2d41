// The shared prompt: its context and elements, the three ways of filling and
// showing it, the two buttons and the prompt theme.

#include "reluxui/src/screens/Prompt.h"

#include "corevisor/src/threads/Threads.h"
#include "reluxinput/ReluxInput.h"
#include "reluxui/src/core/Document.h"
#include "reluxui/src/core/Theme.h"
#include "reluxui/src/core/UiState.h"
#include "reluxui/src/elements/Label.h"
#include "reluxui/src/screens/InContext.h"

#include <cstdint>
#include <mutex>

namespace reluxui {

using screens_detail::in_context;
using theme::color;

namespace {

enum class PromptKind { Choice, Info, Notification };

// The prompt palette's hover, focus and disabled looks of one button. They
// are attached to the button once, after the button's own state styles, so
// that they win while their state is on; each use of the palette rewrites
// them in place.
struct PaletteStates {
    Style hover{kNoResource};
    Style focus{kNoResource};
    Style disabled{kNoResource};
    bool attached = false;
};

struct PromptState {
    PromptElements elements;
    std::function<void()> confirm_action;
    std::function<void()> cancel_action;
    // Bumped by every open: a button whose action opened the next prompt
    // leaves that prompt on screen.
    uint64_t generation = 0;
    std::mutex mutex;  // guards the four fields above, never held over UI work
    // Touched only with the prompt context open on the calling thread.
    PaletteStates confirm_palette;
    PaletteStates cancel_palette;
};

PromptState& prompt() {
    static PromptState state;
    return state;
}

PromptElements current_elements() {
    PromptState& state = prompt();
    std::lock_guard lock(state.mutex);
    return state.elements;
}

bool usable(ContextId context) { return !(context == ContextId::null()) && context.is_live(); }

PaletteStates* palette_of(Button* button) {
    PromptState& state = prompt();
    const PromptElements e = current_elements();
    if (button == e.confirm_button)
        return &state.confirm_palette;
    if (button == e.cancel_button)
        return &state.cancel_palette;
    return nullptr;
}

// The look on the button itself, the three state looks over the button's own
// state styles, then the theme's border width.
void apply_palette(Button* button, const theme::InteractiveStyle& look) {
    button->Style::apply_style(look.normal);
    if (PaletteStates* states = palette_of(button)) {
        states->hover = look.hover;
        states->focus = look.focus;
        states->disabled = look.disabled;
        if (!states->attached) {
            button->add_style(&states->hover, "hover");
            button->add_style(&states->focus, "focus");
            button->add_style(&states->disabled, "disabled");
            states->attached = true;
        }
    }
    button->set_border_width(theme::border::width);
    button->apply_styles();
}

// A Secondary cancel button takes the theme's secondary prompt palette, or,
// in a theme without one, keeps the Secondary colours over the prompt palette.
void restyle_secondary_cancel(Button* button) {
    const auto& secondary = theme::get_frontend_theme().prompt.secondary_button;
    if (secondary) {
        apply_palette(button, *secondary);
        return;
    }
    if (PaletteStates* states = palette_of(button)) {
        states->hover = theme::make_free_style();
        states->focus = theme::make_free_style();
        states->disabled = theme::make_free_style();
    }
    button->apply_button_style(ButtonStyle::Secondary);
    button->apply_styles();
}

void fill_in_place(const PromptElements& e, PromptKind kind, const std::string& header_text,
                   const std::string& content_text, const std::string& confirm_label, const std::string& cancel_label,
                   ButtonStyle confirm_style, ButtonStyle cancel_style) {
    e.header->set_text(header_text);
    e.content->set_text(content_text);
    switch (kind) {
        case PromptKind::Choice:
            e.actions->set_display(Display::Flex);
            e.confirm_button->set_display(Display::Flex);
            e.cancel_button->set_display(Display::Flex);
            e.confirm_button->set_text(confirm_label);
            e.cancel_button->set_text(cancel_label);
            e.confirm_button->apply_button_style(confirm_style);
            e.cancel_button->apply_button_style(cancel_style);
            apply_prompt_button_style(e.confirm_button);
            apply_prompt_button_style(e.cancel_button);
            if (cancel_style == ButtonStyle::Secondary)
                restyle_secondary_cancel(e.cancel_button);
            break;
        case PromptKind::Info:
            e.actions->set_display(Display::Flex);
            e.cancel_button->set_display(Display::Flex);
            e.confirm_button->set_display(Display::None);
            e.cancel_button->set_text(cancel_label);
            e.cancel_button->apply_button_style(cancel_style);
            apply_prompt_button_style(e.cancel_button);
            break;
        case PromptKind::Notification:
            e.actions->set_display(Display::None);
            e.confirm_button->set_display(Display::None);
            e.cancel_button->set_display(Display::None);
            break;
    }
}

// Opening, in the order every caller relies on: the record takes the new
// actions (the shown prompt's cancel action is taken out), the elements take
// the new texts, the context is shown or, when it was shown already, the
// replaced cancel action runs; then the chosen button gets the focus. Only
// the record's fields are read and written under the prompt mutex.
void open_prompt(PromptKind kind, const std::string& header_text, const std::string& content_text,
                 const std::string& confirm_label, const std::string& cancel_label,
                 std::function<void()> confirm_action, std::function<void()> cancel_action, ButtonStyle confirm_style,
                 ButtonStyle cancel_style, bool focus_cancel) {
    PromptState& state = prompt();
    with_ui_up([&] {
        std::function<void()> replaced_cancel_action;
        PromptElements e;
        {
            std::lock_guard lock(state.mutex);
            e = state.elements;
            if (!usable(e.context))
                return;
            replaced_cancel_action = std::move(state.cancel_action);
            state.confirm_action = kind == PromptKind::Choice ? std::move(confirm_action) : nullptr;
            state.cancel_action = kind == PromptKind::Notification ? nullptr : std::move(cancel_action);
            ++state.generation;
        }
        reluxinput::ux_trace::log("PROMPT OPEN %s", header_text.c_str());
        in_context(e.context, [&] {
            fill_in_place(e, kind, header_text, content_text, confirm_label, cancel_label, confirm_style, cancel_style);
        });
        const bool on_cancel = (kind == PromptKind::Choice && focus_cancel) || kind == PromptKind::Info;
        Button* target = on_cancel ? e.cancel_button : e.confirm_button;
        e.context.set_autofocus_element(target);
        if (!is_context_shown(e.context)) {
            show_context(e.context);
        } else if (replaced_cancel_action) {
            replaced_cancel_action();
        }
        in_context(e.context, [&] {
            // The button may have been hidden a moment ago (a notification
            // replaced): its document's computed style must show it first.
            if (Rml::ElementDocument* document = e.context.get_document())
                document->UpdateDocument();
            target->focus();
        });
    });
}

// A press: the button's action leaves the record (it runs at most once) and
// the other one is dropped with it, both under the mutex; the action runs
// without the mutex; the prompt is hidden unless a new one was opened since.
void run_button(bool confirm) {
    PromptState& state = prompt();
    std::function<void()> action;
    uint64_t generation = 0;
    ContextId context;
    {
        std::lock_guard lock(state.mutex);
        action = std::move(confirm ? state.confirm_action : state.cancel_action);
        state.confirm_action = nullptr;
        state.cancel_action = nullptr;
        generation = state.generation;
        context = state.elements.context;
    }
    if (action)
        action();
    with_ui_up([&] {
        {
            std::lock_guard lock(state.mutex);
            if (state.generation != generation)
                return;
        }
        if (usable(context) && is_context_shown(context))
            hide_context(context);
    });
}

}  // namespace

void init_prompt_context() {
    ContextId context = create_context();
    PromptElements e;
    e.context = context;
    in_context(context, [&] {
        Element* root = context.create_element<Element>(context.get_root_element(), 0u, std::string("div"), false);
        root->set_display(Display::Flex);
        root->set_flex_direction(FlexDirection::Column);
        root->set_background_color(color::Transparent);

        e.overlay = context.create_element<Element>(root, 0u, std::string("div"), false);
        e.overlay->set_background_color(color::BGOverlay);
        e.overlay->set_position(Position::Absolute);
        e.overlay->set_inset(0);

        Element* centring = context.create_element<Element>(root, 0u, std::string("div"), false);
        centring->set_display(Display::Flex);
        centring->set_position(Position::Absolute);
        centring->set_inset(0);
        centring->set_align_items(AlignItems::Center);
        centring->set_justify_content(JustifyContent::Center);

        e.panel = context.create_element<Element>(centring, 0u, std::string("div"), false);
        e.panel->set_display(Display::Flex);
        e.panel->set_position(Position::Relative);
        e.panel->set_flex(1, 1, 100, Unit::Percent);
        e.panel->set_flex_direction(FlexDirection::Column);
        e.panel->set_width(100, Unit::Percent);
        e.panel->set_max_width(700);
        e.panel->set_height_auto();
        e.panel->set_margin_auto();
        e.panel->set_border_width(theme::border::width);
        e.panel->set_border_radius(theme::border::radius_lg);
        e.panel->set_border_color(color::WhiteA20);
        e.panel->set_background_color(color::ModalOverlay);
        e.panel->set_overflow(Overflow::Hidden);

        e.header = context.create_element<Label>(e.panel, std::string(), LabelStyle::Header);
        e.header->set_margin(32);
        e.content = context.create_element<Label>(e.panel, std::string(), LabelStyle::Normal);
        e.content->set_margin(32);
        e.content->set_margin_top(0);

        e.actions = context.create_element<Element>(e.panel, 0u, std::string("div"), false);
        e.actions->set_display(Display::Flex);
        e.actions->set_flex_direction(FlexDirection::Row);
        e.actions->set_as_navigation_container(NavigationType::Horizontal);
        e.actions->set_justify_content(JustifyContent::SpaceBetween);
        e.actions->set_align_items(AlignItems::Center);
        e.actions->set_padding(32);
        e.actions->set_border_top_width(theme::border::width);
        e.actions->set_border_top_color(color::BorderSoft);
        e.actions->set_border_bottom_left_radius(theme::border::radius_lg);
        e.actions->set_border_bottom_right_radius(theme::border::radius_lg);

        e.confirm_button = context.create_element<Button>(e.actions, std::string(), ButtonStyle::Success);
        e.confirm_button->set_min_width(185);
        e.confirm_button->debug_name = "PromptConfirm";
        e.confirm_button->add_pressed_callback(run_confirm_callback);
        e.cancel_button = context.create_element<Button>(e.actions, std::string(), ButtonStyle::Danger);
        e.cancel_button->set_min_width(185);
        e.cancel_button->debug_name = "PromptCancel";
        e.cancel_button->add_pressed_callback(run_cancel_callback);
    });
    PromptState& state = prompt();
    {
        std::lock_guard lock(state.mutex);
        state.elements = e;
        state.confirm_action = nullptr;
        state.cancel_action = nullptr;
        ++state.generation;
    }
    state.confirm_palette = PaletteStates{};
    state.cancel_palette = PaletteStates{};
    in_context(context, [] { apply_prompt_theme(); });
}

void open_choice_prompt(const std::string& header_text, const std::string& content_text,
                        const std::string& confirm_label, const std::string& cancel_label,
                        std::function<void()> confirm_action, std::function<void()> cancel_action,
                        ButtonStyle confirm_style, ButtonStyle cancel_style, bool focus_cancel) {
    open_prompt(PromptKind::Choice, header_text, content_text, confirm_label, cancel_label, std::move(confirm_action),
                std::move(cancel_action), confirm_style, cancel_style, focus_cancel);
}

void open_info_prompt(const std::string& header_text, const std::string& content_text, const std::string& button_label,
                      std::function<void()> action, ButtonStyle button_style) {
    open_prompt(PromptKind::Info, header_text, content_text, std::string(), button_label, nullptr, std::move(action),
                button_style, button_style, true);
}

void open_notification(const std::string& header_text, const std::string& content_text) {
    open_prompt(PromptKind::Notification, header_text, content_text, std::string(), std::string(), nullptr, nullptr,
                ButtonStyle::Primary, ButtonStyle::Primary, false);
}

void close_prompt() {
    PromptState& state = prompt();
    with_ui_up([&] {
        const ContextId context = current_elements().context;
        if (!usable(context) || !is_context_shown(context))
            return;
        std::function<void()> action;
        uint64_t generation = 0;
        {
            std::lock_guard lock(state.mutex);
            action = std::move(state.cancel_action);
            state.confirm_action = nullptr;
            state.cancel_action = nullptr;
            generation = state.generation;
        }
        if (action)
            action();
        {
            std::lock_guard lock(state.mutex);
            if (state.generation != generation)
                return;
        }
        if (is_context_shown(context))
            hide_context(context);
    });
}

bool is_prompt_open() {
    const ContextId context = current_elements().context;
    return usable(context) && is_context_shown(context);
}

void run_confirm_callback() { run_button(true); }
void run_cancel_callback() { run_button(false); }

void apply_prompt_theme() {
    const PromptElements e = current_elements();
    if (e.overlay == nullptr)
        return;
    const auto& look = theme::get_frontend_theme().prompt;
    e.overlay->apply_style(&look.overlay);
    e.panel->apply_style(&look.prompt_box);
    e.actions->apply_style(&look.footer);
    apply_prompt_button_style(e.confirm_button);
    apply_prompt_button_style(e.cancel_button);
}

void apply_prompt_button_style(Button* button) { apply_palette(button, theme::get_frontend_theme().prompt.button); }

PromptElements get_prompt_elements() { return current_elements(); }

}  // namespace reluxui
