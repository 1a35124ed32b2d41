// Player cards: construction by kind, the icon and device label of a slot,
// the profile selector and the live assignment look.

#include "reluxui/src/screens/PlayerCard.h"

#include "corevisor/src/timers/Timers.h"
#include "reluxui/src/core/Theme.h"
#include "reluxui/src/core/UiFiles.h"
#include "reluxui/src/elements/Button.h"
#include "reluxui/src/elements/Label.h"
#include "reluxui/src/elements/Select.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace reluxui {

using reluxinput::InputDevice;
using theme::color;
namespace border = theme::border;
namespace players = reluxinput::players;
namespace profiles = reluxinput::profiles;
namespace playerassignment = reluxinput::playerassignment;

namespace {

// Builds a card for one player slot and keeps its icon, device text and colours in step with the
// input state, which it polls. A full card also offers a profile choice and an edit button, while
// an assignment card has just the framed icon and a short label. Update events drive the refresh:
// a full card queues its next update each time it handles one, so the queue_update in the
// constructor starts a lasting loop. icon_state links the steps, since choosing the icon sets it
// and the ring's rotation reads it.
struct PlayerCardSize {
    float card;
    float icon;
};

// The style matters for assignment cards only; a full card is 256 wide whatever its style. The
// icon is half the card's side in each case.
PlayerCardSize player_card_size(bool assignment_card, PlayerCardVisualStyle style) {
    if (!assignment_card)
        return {256, 128};
    return style == PlayerCardVisualStyle::Themed ? PlayerCardSize{192, 96} : PlayerCardSize{128, 64};
}

Color card_theme_colour(theme::color c) { return theme::get_theme_color(c); }

// Clamps before narrowing to a byte, because a plain cast would wrap: 300 would become 44 instead
// of 255.
Color card_colour_with_alpha(Color c, int alpha) {
    c.a = uint8_t(std::clamp(alpha, 0, 255));
    return c;
}

// Every card reads the same clock, so rings that spin at the same time stay in step.
int64_t card_clock_milliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(corevisor::time_since_start()).count();
}

}  // namespace

// Works from its arguments alone, without asking SDL or the player state. For a controller slot,
// `assigned` decides which arguments count: the handle ones when true, the `any_controller` pair
// when false. An assigned slot without a handle reads "Keyboard", and a handle that is no longer
// attached gives the reconnect text whatever its name.
std::string device_label_for(InputDevice device, bool assigned, bool has_handle, bool attached, const char* handle_name,
                             bool any_controller, const char* first_controller_name) {
    // The name may be null or empty, and building a std::string from null is undefined, so both
    // cases fall back to a generic word.
    auto or_controller = [](const char* name) {
        return name == nullptr || *name == '\0' ? std::string("Controller") : std::string(name);
    };
    switch (device) {
        case InputDevice::Keyboard:
            return "Keyboard";
        case InputDevice::Controller:
            if (assigned) {
                if (!has_handle)
                    return "Keyboard";
                if (!attached)
                    return "Disconnected - reconnect, then Re-assign Players";
                return or_controller(handle_name);
            }
            return any_controller ? or_controller(first_controller_name) : "No controller connected";
        default:
            return "Not assigned";
    }
}

// Builds the frame and icon for both kinds of card, then returns early for an assignment card. The
// profile selector, edit button and device label therefore exist on full cards only, and code
// shared by both kinds must check before using them.
PlayerCard::PlayerCard(ResourceId id, Element* parent, int player_index, bool assignment_card,
                       PlayerCardVisualStyle style)
    : Element(id, parent, event_mask(EventType::Focus), "div", false),
      player_index(player_index),
      assignment_card(assignment_card),
      visual_style(style) {
    const PlayerCardSize size = player_card_size(assignment_card, style);
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::FlexStart);
    set_justify_content(JustifyContent::FlexStart);
    set_width(size.card);
    set_height_auto();
    set_gap(8);

    ContextId context = get_current_context();
    if (!assignment_card) {
        set_as_navigation_container(NavigationType::GridVertical);
        set_padding_top(64);
        set_padding_bottom(64);
        context.create_element<Label>(this, "Player " + std::to_string(player_index + 1), LabelStyle::Normal);
    }

    icon_frame = context.create_element<Element>(this, 0u, std::string("div"), false);
    icon_frame->set_display(Display::Flex);
    // Makes the frame the reference for its absolutely positioned children, the player label and
    // the pill.
    icon_frame->set_position(Position::Relative);
    icon_frame->set_flex_direction(FlexDirection::Column);
    icon_frame->set_align_items(AlignItems::Center);
    icon_frame->set_justify_content(JustifyContent::Center);
    icon_frame->set_width(size.card);
    icon_frame->set_height(size.card);
    icon_frame->set_border_color(color::BorderSoft);
    icon_frame->set_border_width(border::width);
    icon_frame->set_border_radius(border::radius_sm);
    icon_frame->set_background_color(color::Transparent);

    if (assignment_card) {
        // Player indices start at 0 and the shown numbers at 1, so index 0 gives "P1".
        player_label = context.create_element<Label>(
            icon_frame, std::string(1, 'P').append(std::to_string(player_index + 1)), LabelStyle::Small);
        player_label->set_position(Position::Absolute);
        player_label->set_top(8);
        player_label->set_left(8);
        player_label->set_color(color::TextDim);
    }
    // Has to come after the default colours above, which it overrides. The label check is needed
    // because a full card may be themed too and has no such label.
    if (style == PlayerCardVisualStyle::Themed) {
        const auto& pa = theme::get_frontend_theme().player_assignment;
        icon_frame->set_border_color(pa.card_border);
        if (player_label) {
            player_label->set_color(pa.card_text);
            player_label->set_font_size(30);
        }
    }

    device_icon = context.create_element<Svg>(icon_frame, "icons/RecordBorder.svg");
    device_icon->set_width(size.icon);
    device_icon->set_height(size.icon);
    device_icon->set_image_color(color::TextDim);
    // Stays hidden until update_player_card_icon picks a picture; for an assignment card that does
    // not happen in the constructor.
    device_icon->set_display(Display::None);

    if (assignment_card)
        return;

    update_player_card_icon();
    device_label_text = get_device_label_text();
    device_label = context.create_element<Label>(this, device_label_text, LabelStyle::Normal);
    device_label->debug_name = "PlayerDeviceLabel";
    device_label->set_width(100, Unit::Percent);
    queue_update();

    Label* profile_heading = context.create_element<Label>(this, std::string("Profile"), LabelStyle::Normal);
    profile_heading->set_margin_top(8);

    const InputDevice assigned = profiles::get_assigned_input_device_for_player(player_index);
    // An unassigned slot counts as keyboard here, so the selector has profiles to list even while
    // it is disabled.
    const InputDevice device = assigned == InputDevice::Controller ? InputDevice::Controller : InputDevice::Keyboard;
    std::vector<SelectOption> options;
    // Skips negative indices and profiles already listed, so the sources below may overlap and the
    // first one to name a profile fixes its place. If they yield 3, 3, 1, then 1 and 5, the
    // options are 3, 1, 5. The value is the index as text, which the change callback parses back.
    auto add_option = [&](int profile) {
        if (profile < 0)
            return;
        const std::string value = std::to_string(profile);
        if (std::any_of(options.begin(), options.end(), [&](const SelectOption& o) { return o.value == value; }))
            return;
        options.emplace_back(profiles::get_input_profile_name(profile), value);
    };
    // Goes first so that the profile of the controller actually held by the player heads the list.
    if (assigned == InputDevice::Controller && players::get_player_is_assigned(player_index, false)) {
        add_option(profiles::get_controller_profile_index_from_sdl_controller(
            players::get_player(player_index, false).controller));
    }
    switch (assigned) {
        case InputDevice::Keyboard:
            add_option(profiles::get_input_profile_for_player(player_index, InputDevice::Keyboard));
            break;
        case InputDevice::Controller:
            add_option(profiles::get_input_profile_for_player(player_index, InputDevice::Controller));
            break;
        default:
            add_option(profiles::get_or_create_mp_keyboard_profile_index(player_index));
            break;
    }
    add_option(device == InputDevice::Controller ? profiles::get_sp_controller_profile_index()
                                                 : profiles::get_sp_keyboard_profile_index());
    for (int profile : profiles::get_indices_for_custom_profiles(device))
        add_option(profile);

    const int selected = profiles::get_input_profile_for_player(player_index, device);
    profile_select = context.create_element<Select>(this, options, std::to_string(selected));
    profile_select->set_width(100, Unit::Percent);
    profile_select->add_change_callback([this](SelectOption& option, int) {
        try {
            on_select_player_profile(std::stoi(option.value));
        } catch (const std::exception&) {
            // Every option's value is a profile index written above.
        }
    });

    edit_profile_button =
        context.create_element<Button>(this, std::string("Edit Profile"), ButtonStyle::Secondary, ButtonSize::Medium);
    edit_profile_button->set_width(100, Unit::Percent);
    edit_profile_button->add_pressed_callback([this] { on_edit_profile(); });

    set_profile_controls_enabled(assigned != InputDevice::Unassigned);
}

// Only the plain colour is looked up in the theme; the themed one is already a finished colour and
// passes through unchanged.
Color PlayerCard::style_colour(theme::color plain, const Color& themed_colour) const {
    return visual_style == PlayerCardVisualStyle::Themed ? themed_colour : card_theme_colour(plain);
}

// Sets the picture and icon_state together. With assignment state the player assignment decides,
// and an empty slot still shows a ring, spinning or plain. Otherwise the slot's stored device
// decides, and an unassigned slot hides the icon.
void PlayerCard::update_player_card_icon() {
    const char* source = nullptr;
    if (uses_assignment_state()) {
        const bool active = playerassignment::is_active();
        if (players::get_player_is_assigned(player_index, active)) {
            const bool controller = players::get_player_input_device(player_index, active) == InputDevice::Controller;
            icon_state = controller ? PlayerCardIcon::Controller : PlayerCardIcon::Keyboard;
            source = controller ? "icons/Cont.svg" : "icons/Keyboard.svg";
        } else {
            const bool assigning = playerassignment::is_player_currently_assigning(player_index);
            icon_state = assigning ? PlayerCardIcon::Assigning : PlayerCardIcon::Waiting;
            device_icon->set_src(assigning ? "icons/RecordSpinner.svg" : "icons/RecordBorder.svg");
            device_icon->set_display(Display::Block);
            return;
        }
    } else {
        switch (profiles::get_assigned_input_device_for_player(player_index)) {
            case InputDevice::Controller:
                icon_state = PlayerCardIcon::Controller;
                source = "icons/Cont.svg";
                break;
            case InputDevice::Keyboard:
                icon_state = PlayerCardIcon::Keyboard;
                source = "icons/Keyboard.svg";
                break;
            default:
                icon_state = PlayerCardIcon::None;
                device_icon->set_display(Display::None);
                return;
        }
    }
    // `source` is never null here: every branch that leaves it unset has returned.
    device_icon->set_src(source);
    device_icon->set_display(Display::Block);
}

std::string PlayerCard::get_device_label_text() {
    const InputDevice device = profiles::get_assigned_input_device_for_player(player_index);
    // The other arguments are ignored for these devices, so SDL need not be asked.
    if (device != InputDevice::Controller)
        return device_label_for(device, false, false, false, nullptr, false, nullptr);
    const bool assigned = players::get_player_is_assigned(player_index, false);
    SDL_GameController* handle = assigned ? players::get_player(player_index, false).controller : nullptr;
    const bool attached = handle != nullptr && SDL_GameControllerGetAttached(handle) == SDL_TRUE;
    // The name is read only from an attached handle; a detached one gets the reconnect text, which
    // needs no name.
    const char* handle_name = attached ? SDL_GameControllerName(handle) : nullptr;
    bool any_controller = false;
    const char* first_name = nullptr;
    if (!assigned) {
        // Takes the first joystick that SDL knows as a game controller and passes over the rest.
        // SDL reports failure as a negative count, which skips the loop and reads as no
        // controller.
        const int count = SDL_NumJoysticks();
        for (int index = 0; index < count; ++index) {
            if (SDL_IsGameController(index)) {
                any_controller = true;
                first_name = SDL_GameControllerNameForIndex(index);
                break;
            }
        }
    }
    return device_label_for(device, assigned, handle != nullptr, attached, handle_name, any_controller, first_name);
}

// Half a turn a second, so 500 ms gives 90 degrees and 2000 ms a full 360. Any other state, or
// reduced motion, gives 0, which also straightens an icon that was spinning.
float PlayerCard::ring_rotation(PlayerCardIcon state, int64_t milliseconds, bool reduced_motion) {
    if (state != PlayerCardIcon::Assigning || reduced_motion)
        return 0.0f;
    return float(double(milliseconds) * 0.001 * 360.0 * 0.5);
}

// Fades linearly over a quarter of a second from scale 1.15 and alpha 255 down to 1.0 and 200. At
// 0.125 s, e is 0.5, giving scale 1.075 and alpha 227, as 27.5 is cut to 27. Zero seconds counts
// as no press and gets the resting look.
PlayerCard::Flash PlayerCard::press_flash(double seconds, bool reduced_motion) {
    if (seconds > 0 && seconds < 0.25 && !reduced_motion) {
        const double e = 1.0 - 4.0 * seconds;
        return {float(1.0 + 0.15 * e), 200 + int(55.0 * e)};
    }
    return {1.0f, 200};
}

// Refreshes the icon first, because the rotation below depends on the icon_state it sets. The rest
// picks one of three looks, filled, idle or assigning, and each sets scale, background and icon
// colour so that nothing lingers from the look before.
void PlayerCard::update_assignment_player_card() {
    update_player_card_icon();
    const bool reduced = get_reduced_motion();
    device_icon->set_rotation(ring_rotation(icon_state, card_clock_milliseconds(), reduced));

    const bool assigning = playerassignment::is_player_currently_assigning(player_index);
    if (assigning) {
        if (playerassignment::was_keyboard_assigned())
            create_add_multiplayer_pill();
        // Scrolls only on the update where assigning begins; doing it on each update would keep
        // pulling the view back to this card.
        if (!was_assigning)
            scroll_into_view(true);
    } else if (add_multiplayer_pill) {
        icon_frame->remove_child(add_multiplayer_pill->get_resource_id(), true);
        // Cleared with the removal, so the pointer does not dangle and a later turn can create the
        // pill again.
        add_multiplayer_pill = nullptr;
    }
    was_assigning = assigning;

    const auto& pa = theme::get_frontend_theme().player_assignment;
    const bool filled = uses_assignment_state()
                            ? players::get_player_is_assigned(player_index, playerassignment::is_active())
                            : profiles::get_assigned_input_device_for_player(player_index) != InputDevice::Unassigned;
    if (filled) {
        icon_frame->set_background_color(style_colour(color::PrimaryA20, pa.card_assigned_background));
        // Stays 0 without assignment state, which press_flash turns into the resting look.
        double seconds = 0;
        if (uses_assignment_state()) {
            const int64_t nanoseconds = playerassignment::get_player_time_since_last_button_press(player_index);
            // Whole milliseconds first, then seconds: 125,900,000 ns becomes 125 ms and so 0.125.
            // A press less than 1 ms old yields 0 and does not flash yet.
            seconds = double(nanoseconds / 1000000) / 1000.0;
        }
        const Flash flash = press_flash(seconds, reduced);
        device_icon->set_scale_2D(flash.scale, flash.scale);
        device_icon->set_image_color(card_colour_with_alpha(style_colour(color::Text, pa.icon_assigned), flash.alpha));
    } else if (!assigning) {
        device_icon->set_scale_2D(1, 1);
        icon_frame->set_background_color(color::Transparent);
        device_icon->set_image_color(style_colour(color::TextDim, pa.icon_idle));
    } else {
        device_icon->set_scale_2D(1.1f, 1.1f);
        if (visual_style == PlayerCardVisualStyle::Themed) {
            // A fifth of the active colour's own alpha; a fully opaque 255 gives 51, the same tint
            // as the plain style below.
            icon_frame->set_background_color(card_colour_with_alpha(pa.icon_active, pa.icon_active.a / 5));
            device_icon->set_image_color(pa.icon_active);
        } else {
            icon_frame->set_background_color(color::PrimaryL, 51);
            device_icon->set_image_color(color::PrimaryL);
        }
    }
}

// The profile controls work only while this is off and the slot has a device. The look is
// refreshed at once in both directions, so switching off also replaces the assignment look without
// waiting for the next update.
void PlayerCard::set_assignment_state_enabled(bool enabled) {
    assignment_state_enabled = enabled;
    set_profile_controls_enabled(!enabled && profiles::get_assigned_input_device_for_player(player_index) !=
                                                 InputDevice::Unassigned);
    update_assignment_player_card();
    queue_update();
}

void PlayerCard::set_profile_controls_enabled(bool enabled) {
    if (profile_select)
        profile_select->set_enabled(enabled);
    if (edit_profile_button)
        edit_profile_button->set_enabled(enabled);
}

void PlayerCard::on_select_player_profile(int profile) {
    if (select_profile_callback)
        select_profile_callback(player_index, profile);
}

void PlayerCard::on_edit_profile() {
    if (edit_profile_callback)
        edit_profile_callback(player_index);
}

// Called on each update while a keyboard is assigned and this card is assigning, so it must do
// nothing once the pill exists.
void PlayerCard::create_add_multiplayer_pill() {
    if (add_multiplayer_pill)
        return;
    add_multiplayer_pill = get_current_context().create_element<PillButton>(
        icon_frame, std::string(), std::string("icons/PlusKeyboard.svg"), ButtonStyle::Elevated, PillButtonSize::Small);
    add_multiplayer_pill->set_position(Position::Absolute);
    add_multiplayer_pill->set_right(4);
    add_multiplayer_pill->set_bottom(4);
    add_multiplayer_pill->debug_name = "AddMultiplayerPill";
    add_multiplayer_pill->add_pressed_callback([] { playerassignment::add_keyboard_player(); });
}

void PlayerCard::process_event(const Event& event) {
    if (event.type == EventType::Update) {
        if (uses_assignment_state())
            update_assignment_player_card();
        if (!assignment_card) {
            const std::string text = get_device_label_text();
            // The text is rebuilt on every update but handed to the label only when it differs,
            // which spares needless changes to the element.
            if (text != device_label_text) {
                device_label_text = text;
                device_label->set_text(text);
            }
            // Keeps a full card polling, so a controller being plugged in or pulled out shows up
            // without any notification.
            queue_update();
        }
        if (focus_edit_request) {
            focus_edit_request = false;
            // Set before focus() so that the Focus branch below, when it next scrolls for an
            // active focus, jumps instead of gliding. That branch clears it again, making the
            // effect last for one scroll.
            suppress_smooth_scroll = true;
            if (edit_profile_button)
                edit_profile_button->focus();
        }
    } else if (event.type == EventType::Focus) {
        if (!assignment_card && std::get<EventFocus>(event.variant).active) {
            scroll_into_view(!suppress_smooth_scroll);
            suppress_smooth_scroll = false;
        }
    }
}

}  // namespace reluxui
