// The modal dialog and its footer of menu-action hints.

#include "reluxui/src/elements/Modal.h"

#include "reluxui/src/core/Theme.h"
#include "reluxui/src/core/UiInput.h"
#include "reluxui/src/core/UiState.h"
#include "reluxui/src/elements/ConfigHeaderFooter.h"
#include "reluxui/src/elements/Label.h"
#include "reluxui/src/elements/WidgetStates.h"

namespace reluxui {

using reluxinput::InputDevice;
using theme::color;

namespace {

// Top, right, bottom and left 0.
void fill_parent(Element& e) {
    // With absolute placement the four zero insets stretch the element over its containing block,
    // so callers need to give no width or height.
    e.set_position(Position::Absolute);
    e.set_inset(0);
}

// Whether a binding is worth a glyph: bound, and not one of the substitute
// keys that stand in for controller-only actions.
bool shown_binding(const reluxinput::InputField& field) {
    if (field.input_type == reluxinput::InputType::None)
        return false;
    // The substitute test applies to keyboard fields only: a controller field whose input_id
    // happens to equal a substitute key's number still gets its glyph.
    return !(field.input_type == reluxinput::InputType::Keyboard &&
             menu_action_mapping::is_sdl_input_fake_mapped(field.input_id));
}

}  // namespace

// Parent of both the centred box and the footer, so hiding the modal hides everything drawn on top
// of the dimming as well.
ModalOverlay::ModalOverlay(ResourceId id, Element* parent, Modal* owner)
    : Element(id, parent, widget::kPressableMask, "div", false), modal(owner) {
    set_display(Display::Block);
    fill_parent(*this);
    set_background_color(color::BGOverlay);
}

// The context is open only around the constructor, which needs it to create the child elements;
// open it again before changing the returned modal's elements.
Modal* Modal::create_modal(ModalType type) { return create_in_new_context<Modal>(type); }

// Builds the chain modal, overlay, centring element, container, with the header and body stacked
// in the container and the footer directly under the overlay. Children come from
// get_current_context(), so the modal's own context has to be the open one. The modal has display
// none until open() is called.
Modal::Modal(ResourceId id, Document* parent, ContextId modal_context, ModalType type)
    : Element(id, parent, event_mask(EventType::MenuAction), "div", false), modal_type(type), context(modal_context) {
    set_display(Display::None);
    fill_parent(*this);

    ContextId current = get_current_context();
    overlay = current.create_element<ModalOverlay>(this, this);

    Element* centring = current.create_element<Element>(overlay, 0u, std::string("div"), false);
    centring->set_display(Display::Flex);
    fill_parent(*centring);
    centring->set_padding(64);
    centring->set_align_items(AlignItems::Center);
    centring->set_justify_content(JustifyContent::Center);

    container = current.create_element<Element>(centring, 0u, std::string("div"), false);
    container->set_display(Display::Flex);
    container->set_position(Position::Relative);
    container->set_flex(1, 1, 100, Unit::Percent);
    container->set_flex_direction(FlexDirection::Column);
    container->set_width(100, Unit::Percent);
    // The centring element's padding takes 64 on each side, so this cap starts to act when the
    // overlay is wider than 2048 (64 + 1920 + 64); the auto margins then keep the box in the
    // middle.
    container->set_max_width(1920);
    container->set_height(100, Unit::Percent);
    container->set_margin_auto();
    container->set_border_width(theme::border::width);
    container->set_border_radius(theme::border::radius_lg);
    container->set_border_color(color::Border);
    container->set_background_color(color::ModalOverlay);
    container->set_overflow(Overflow::Hidden);
    container->set_as_navigation_container(NavigationType::Vertical);
    container->set_nav_wrapping(true);

    header = current.create_element<ConfigHeaderFooter>(container, true);
    header->set_padding_top(0);
    header->set_padding_bottom(0);
    header->set_padding_left(8);
    header->set_padding_right(8);
    header->set_border_top_left_radius(theme::border::radius_lg);
    header->set_border_top_right_radius(theme::border::radius_lg);
    // The bar keeps its height whatever page the body holds: a page taller
    // than the box scrolls inside the body instead of squeezing the bar.
    header->set_flex_shrink(0);

    body = current.create_element<Element>(container, 0u, std::string("div"), false);
    body->set_display(Display::Flex);
    body->set_position(Position::Relative);
    body->set_flex_grow(1);
    body->set_flex_shrink(1);
    body->set_flex_basis_auto();
    body->set_flex_direction(FlexDirection::Row);
    body->set_width(100, Unit::Percent);
    body->set_border_bottom_left_radius(theme::border::radius_lg);
    body->set_border_bottom_right_radius(theme::border::radius_lg);

    // The theme's styles go on after the built-in values, so the setters above cannot overwrite
    // what the theme sets.
    const auto& look = theme::get_frontend_theme().modal;
    overlay->apply_style(&look.overlay);
    container->apply_style(&look.container);
    header->apply_style(&look.header);
    body->apply_style(&look.body);

    // This binding also draws the footer for the first time, so the overlay must exist by now. The
    // lambda runs after construction and close() is virtual, so a derived modal's override decides
    // whether Toggle closes it.
    set_menu_action_callback(
        MenuAction::Toggle,
        [this] {
            reluxinput::ux_trace::log("OVERLAY CLOSE REQUEST reason=Toggle");
            close();
        },
        "Close");
}

// An already shown context is not shown again. Opening does not redraw the footer; the first
// update afterwards does so if the device or profile differs from the pair last drawn.
void Modal::open() {
    if (!is_context_shown(context))
        show_context(context);
    is_open = true;
    set_display(Display::Block);
    reluxinput::ux_trace::log("OVERLAY OPEN");
}

// Only the hiding depends on the context being shown. The flag, the log line and the callback run
// on each call, so closing twice runs the callback twice.
bool Modal::close() {
    if (is_context_shown(context)) {
        set_display(Display::None);
        hide_context(context);
    }
    // Cleared before the callback, which therefore sees a closed modal and may call open() again
    // without the rest of this method undoing it.
    is_open = false;
    reluxinput::ux_trace::log("OVERLAY CLOSE reason=ModalClose");
    if (on_close_callback)
        on_close_callback();
    return true;
}

// Holds one callback: a new one replaces the old, and an empty function turns it off.
void Modal::set_on_close_callback(std::function<void()> callback) { on_close_callback = std::move(callback); }

// An action has at most one callback and label, as a second binding overwrites the first. A label
// with an empty callback still shows its hint, but process_event then ignores the action.
void Modal::set_menu_action_callback(MenuAction action, std::function<void()> callback, std::string label) {
    menu_action_callbacks[action] = MenuActionCallback{std::move(callback), std::move(label)};
    render_menu_actions();
}

void Modal::remove_menu_action_callback(MenuAction action) {
    menu_action_callbacks.erase(action);
    render_menu_actions();
}

void Modal::current_input(InputDevice& device, int& profile) {
    namespace profiles = reluxinput::profiles;
    // A player without a device gets profile -1 here, and render_menu_actions stops at Unassigned
    // before it would use that index. Outside multiplayer the active device is asked for on each
    // call, so a switch between controller and keyboard shows as a changed pair at the next
    // update.
    if (!reluxinput::players::is_single_player_mode()) {
        device = reluxinput::players::get_player_input_device(0, false);
        profile = device == InputDevice::Unassigned ? -1 : profiles::get_input_profile_for_player(0, device);
    } else if (get_cont_active()) {
        device = InputDevice::Controller;
        profile = profiles::get_sp_controller_profile_index();
    } else {
        device = InputDevice::Keyboard;
        profile = profiles::get_sp_keyboard_profile_index();
    }
}

// Rebuilds all entries for the present device: the bar is created on the first call and only
// emptied on later ones, so the pointer from get_footer() stays the same across redraws.
void Modal::render_menu_actions() {
    ContextId current = get_current_context();
    ++footer_renders;
    if (footer) {
        footer->clear_children();
    } else {
        footer = current.create_element<Element>(overlay, 0u, std::string("div"), false);
        footer->set_position(Position::Absolute);
        footer->set_bottom(0);
        footer->set_margin_left_auto();
        footer->set_margin_right_auto();
        footer->set_padding_left(64);
        footer->set_padding_right(64);
        footer->set_width(100, Unit::Percent);
        // Equals the box's cap of 1920 plus 64 of padding on both sides.
        footer->set_max_width(2048);
        footer->set_height(64);
        footer->set_display(Display::Flex);
        footer->set_justify_content(JustifyContent::FlexStart);
        footer->set_align_items(AlignItems::Center);
        footer->set_gap(32);
    }

    InputDevice device;
    int profile;
    current_input(device, profile);
    // Stored before the early return below. Otherwise, once a device went away, process_event
    // would find a difference at each update and redraw an empty footer every time.
    last_input_device = device;
    last_profile_index = profile;
    if (device == InputDevice::Unassigned)
        return;

    // The map is unordered, so this list fixes the order of the hints from left to right. An
    // action that is not listed gets no hint, even when it has a label.
    for (MenuAction action : {MenuAction::Accept, MenuAction::Back, MenuAction::Toggle, MenuAction::TabLeft,
                              MenuAction::TabRight, MenuAction::Apply}) {
        auto found = menu_action_callbacks.find(action);
        if (found == menu_action_callbacks.end() || found->second.label.empty())
            continue;
        reluxinput::GameInput input = menu_action_mapping::game_input_from_menu_action(action);
        if (input == reluxinput::GameInput::COUNT)
            continue;
        // Glyphs are collected before the entry is created, so an action without a showable
        // binding leaves no lone label. With a substitute key in slot 0 and nothing in slot 1, the
        // list stays empty and the action is skipped.
        std::vector<reluxinput::InputField> shown;
        for (size_t slot = 0; slot < 2; ++slot) {
            reluxinput::InputField field = reluxinput::profiles::get_input_binding(profile, input, slot);
            if (shown_binding(field))
                shown.push_back(field);
        }
        if (shown.empty())
            continue;
        Element* entry = current.create_element<Element>(footer, 0u, std::string("span"), false);
        entry->set_display(Display::Flex);
        entry->set_flex_direction(FlexDirection::Row);
        entry->set_align_items(AlignItems::Center);
        entry->set_gap(4);
        entry->set_color(color::TextA80);
        current.create_element<Label>(entry, found->second.label + ":", theme::Typography::LabelSmall);
        for (const reluxinput::InputField& field : shown) {
            Label* glyph = current.create_element<Label>(entry, field.to_string(), theme::Typography::LabelSmall);
            // Set after the Label constructor has applied its preset, so the preset cannot replace
            // the glyph font.
            glyph->set_font_family("promptfont");
            glyph->set_font_style(FontStyle::Normal);
            glyph->set_font_weight(400);
        }
    }
}

// Menu actions go to their bound callbacks, and updates poll for a changed device or profile;
// other events are ignored.
void Modal::process_event(const Event& event) {
    if (event.type == EventType::MenuAction) {
        auto found = menu_action_callbacks.find(std::get<EventMenuAction>(event.variant).action);
        if (found == menu_action_callbacks.end() || !found->second.callback)
            return;
        // A copy: the callback may rebind or unbind its own action.
        std::function<void()> callback = found->second.callback;
        callback();
        return;
    }
    if (event.type != EventType::Update)
        return;
    // The poll is skipped while closed, but the last drawn pair is kept, so a change made in the
    // meantime is noticed at the first update after opening.
    if (is_open) {
        InputDevice device;
        int profile;
        current_input(device, profile);
        if (device != last_input_device || profile != last_profile_index)
            render_menu_actions();
    }
    // Each update asks for the next one, also while closed. Without this the poll would stop and
    // the footer would no longer follow the player's device.
    queue_update();
}

}  // namespace reluxui
