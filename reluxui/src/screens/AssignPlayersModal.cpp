// The player-assignment dialog: construction, opening and the two-phase
// close, the rows of cards, and the per-pass update of focus and buttons.

#include "reluxui/src/screens/AssignPlayersModal.h"

#include "reluxinput/ReluxInput.h"
#include "reluxui/src/core/Document.h"
#include "reluxui/src/core/Theme.h"
#include "reluxui/src/core/UiState.h"
#include "reluxui/src/elements/Button.h"
#include "reluxui/src/elements/Label.h"
#include "reluxui/src/screens/InContext.h"
#include "reluxui/src/screens/PlayerCard.h"

#include <string>

namespace reluxui {

using theme::color;
namespace players = reluxinput::players;
namespace playerassignment = reluxinput::playerassignment;

namespace {

// Runs the player-assignment dialog from opening to the end of its fade. The static operations
// reach the one dialog through the context and instance pointer kept here, and init must have
// filled both before open has an effect. Opening rebuilds the cards, samples whether the
// requirements are met and queues an update; from then on each update handled while the dialog is
// open queues the next, until the close finishes. Those updates refresh the cards, move focus
// between the invisible sink and Confirm, and time the two closing phases.
ContextId g_assign_context = ContextId::null();
AssignPlayersModal* g_assign_instance = nullptr;
AssignPlayersModal::Clock::time_point (*g_assign_clock)() = nullptr;

// The same 180 ms in two units: the animations take seconds and process_event compares
// nanoseconds. Change both together, or a phase will end before or after its animation.
constexpr float kClosePhaseSeconds = 0.18f;
constexpr float kClosePhaseNanoseconds = 180000000.0f;

// Phase starts and elapsed times both come from here, so a substituted clock drives the whole
// close and never mixes with the real one.
AssignPlayersModal::Clock::time_point assign_clock_now() {
    return g_assign_clock ? g_assign_clock() : AssignPlayersModal::Clock::now();
}

Rml::Property opacity_property(float value) { return Rml::Property(value, Rml::Unit::NUMBER); }

// The theme's dialog button palette over the button's own state styles.
struct DialogButtonPalette {
    // The button is given the addresses of these three styles, so a palette has to outlive the
    // button that uses it. That is why the palettes below are function statics and not locals.
    Style hover{kNoResource};
    Style focus{kNoResource};
    Style disabled{kNoResource};
};

// The normal look goes straight into the button's own style, while the three state looks are
// copied into the palette first and then registered by address under their state names.
void apply_dialog_palette(Button* button, DialogButtonPalette& states) {
    const theme::InteractiveStyle& look = theme::get_frontend_theme().player_assignment.interactive;
    button->Style::apply_style(look.normal);
    states.hover = look.hover;
    states.focus = look.focus;
    states.disabled = look.disabled;
    button->add_style(&states.hover, "hover");
    button->add_style(&states.focus, "focus");
    button->add_style(&states.disabled, "disabled");
    button->apply_styles();
}

// Retry and Confirm each have a palette of their own. Building another dialog assigns new looks to
// the same objects.
DialogButtonPalette& retry_palette() {
    static DialogButtonPalette states;
    return states;
}
DialogButtonPalette& confirm_palette() {
    static DialogButtonPalette states;
    return states;
}
// Confirm's own colours over the palette: black on light grey, black on
// white when hovered or focused.
Style& confirm_highlight() {
    static Style highlight{kNoResource};
    return highlight;
}

}  // namespace

// Compares the card's row with the last row, four cards to a row. With 9 cards the last row is 8 /
// 4 = 2: card 7 is in row 1 and gets padding, card 8 is in row 2 and does not. With 4 cards or
// fewer no card is padded.
bool assignment_card_padded(int index, int count) { return index / 4 < (count - 1) / 4; }

AssignPlayersModal::AssignPlayersModal(ResourceId id, Element* parent)
    : Element(id, parent, event_mask(EventType::MenuAction), "div", false) {
    // Registers the dialog for the static operations, so init does not need to keep what
    // create_element returns.
    g_assign_instance = this;
    const auto& pa = theme::get_frontend_theme().player_assignment;
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    Style::apply_style(pa.overlay);
    // Set after the overlay style is applied, so the dialog starts hidden whatever display that
    // style carries. open() makes it visible.
    set_display(Display::None);
    set_as_navigation_container(NavigationType::Auto);
    debug_name = "InGamePlayerAssignmentModal";

    // The children are created in the current context, so the constructor has to run with the
    // dialog's context current, as init arranges.
    ContextId ui = get_current_context();
    Element* backdrop = ui.create_element<Element>(this, 0u, std::string("div"), false);
    backdrop->Style::apply_style(pa.overlay);
    backdrop->set_position(Position::Absolute);
    backdrop->set_inset(0);

    // A second full-size layer, created after the backdrop, whose flex centring places the panel.
    // The panel is therefore a sibling's child and not part of the backdrop, and can fade by
    // itself in the first closing phase.
    Element* centring = ui.create_element<Element>(this, 0u, std::string("div"), false);
    centring->set_display(Display::Flex);
    centring->set_position(Position::Absolute);
    centring->set_inset(0);
    centring->set_align_items(AlignItems::Center);
    centring->set_justify_content(JustifyContent::Center);

    panel = ui.create_element<Element>(centring, 0u, std::string("div"), false);
    panel->set_display(Display::Flex);
    panel->set_position(Position::Relative);
    panel->set_flex(1, 1, 100, Unit::Percent);
    panel->set_flex_direction(FlexDirection::Column);
    panel->set_width(100, Unit::Percent);
    panel->set_gap(20);
    panel->set_max_width(1120);
    panel->set_height_auto();
    panel->set_margin_auto();
    panel->Style::apply_style(pa.prompt_box);

    // A real focusable button with no size and no opacity. It holds the focus while players press
    // keys to join, so those presses do not land on Retry or Confirm.
    focus_sink = ui.create_element<Element>(panel, 0u, std::string("button"), false);
    focus_sink->set_position(Position::Absolute);
    focus_sink->set_width(0);
    focus_sink->set_height(0);
    focus_sink->set_opacity(0);
    focus_sink->enable_focus();

    Element* header = ui.create_element<Element>(panel, 0u, std::string("div"), false);
    header->set_display(Display::Block);
    header->set_width(100, Unit::Percent);
    header->set_height_auto();
    header->set_padding_top(16);
    header->set_padding_left(20);
    header->set_padding_right(20);
    Label* title = ui.create_element<Label>(header, std::string("Assign Controllers"), theme::Typography::Header2);
    title->Style::apply_style(pa.title);
    description_label = ui.create_element<Label>(header, std::string(), LabelStyle::Normal);
    description_label->Style::apply_style(pa.description);
    description_label->set_margin_top(28);
    description_label->set_font_size(30);
    description_label->set_line_height(40);
    description_label->set_max_width(1120);
    description_label->set_white_space(WhiteSpace::Normal);

    players_area = ui.create_element<Element>(panel, 0u, std::string("div"), false);
    players_area->set_width(100, Unit::Percent);
    players_area->set_padding_left(20);
    players_area->set_padding_right(20);
    players_area->set_padding_top(0);
    players_area->set_padding_bottom(0);
    players_area->set_margin_top(36);
    players_area->set_margin_bottom(36);

    Element* footer = ui.create_element<Element>(panel, 0u, std::string("div"), false);
    footer->set_display(Display::Flex);
    footer->set_position(Position::Relative);
    footer->set_flex_direction(FlexDirection::Row);
    footer->set_as_navigation_container(NavigationType::Horizontal);
    footer->set_align_items(AlignItems::Center);
    footer->set_justify_content(JustifyContent::FlexEnd);
    footer->set_width(100, Unit::Percent);
    footer->set_height_auto();
    footer->set_border_top_width(3);
    footer->set_border_top_color(Color{255, 255, 255, 128});
    footer->set_padding_top(28);
    footer->set_padding_bottom(20);
    footer->set_padding_left(20);
    footer->set_padding_right(20);
    auto* buttons = ui.create_element<Container>(footer, FlexDirection::Row, JustifyContent::FlexEnd);
    buttons->set_align_items(AlignItems::Center);
    buttons->set_width_auto();
    buttons->set_height_auto();
    buttons->set_flex_basis_auto();
    buttons->set_gap(12);

    retry_button = ui.create_element<Button>(buttons, std::string("Retry"), ButtonStyle::Warning);
    retry_button->debug_name = "RetryPlayerAssignmentButton";
    // Both buttons get their real state from init_pending_state when the dialog opens.
    retry_button->set_enabled(false);
    retry_button->add_pressed_callback([this] { retry(); });
    confirm_button = ui.create_element<Button>(buttons, std::string("Confirm"), ButtonStyle::Primary);
    confirm_button->debug_name = "ConfirmPlayerAssignmentButton";
    confirm_button->add_pressed_callback([this] { confirm(); });

    // The palettes must go on before Confirm's own colours below, because applying the normal look
    // afterwards could overwrite them.
    apply_dialog_palette(retry_button, retry_palette());
    apply_dialog_palette(confirm_button, confirm_palette());
    const Color black{0, 0, 0, 255}, white{255, 255, 255, 255};
    confirm_button->set_color(black);
    confirm_button->set_background_color(Color{242, 242, 242, 255});
    confirm_button->set_border_color(white);
    Style& highlight = confirm_highlight();
    // The style is static and may still carry properties from an earlier dialog, so it is reset
    // before the three colours are set.
    highlight = Style(kNoResource);
    highlight.set_color(black);
    highlight.set_background_color(white);
    highlight.set_border_color(white);
    // One style object serves both states, so hover and focus look the same on Confirm.
    confirm_button->add_style(&highlight, {"hover"});
    confirm_button->add_style(&highlight, {"focus"});
    confirm_button->apply_styles();
}

AssignPlayersModal::~AssignPlayersModal() {
    // The pointer is cleared only if it still names this dialog; destroying an older one must not
    // unregister its successor.
    if (g_assign_instance == this)
        g_assign_instance = nullptr;
}

AssignPlayersModal* AssignPlayersModal::instance() { return g_assign_instance; }
ContextId AssignPlayersModal::context() { return g_assign_context; }
void AssignPlayersModal::set_clock(Clock::time_point (*clock)()) { g_assign_clock = clock; }

void AssignPlayersModal::init() {
    // Clears the old pointer first; the constructor that runs inside in_context sets it to the new
    // dialog.
    g_assign_instance = nullptr;
    g_assign_context = create_context();
    screens_detail::in_context(g_assign_context, [] {
        g_assign_context.create_element<AssignPlayersModal>(g_assign_context.get_root_element());
    });
}

void AssignPlayersModal::open() {
    AssignPlayersModal* self = g_assign_instance;
    if (self == nullptr || !g_assign_context.is_live())
        return;
    // The context may still be shown when the dialog is reopened during its fade, so it is shown
    // only if it is not already.
    if (!is_context_shown(g_assign_context))
        show_context(g_assign_context);
    screens_detail::in_context(g_assign_context, [self] {
        self->description_label->set_text(
            "You selected a " + std::to_string(players::get_assignment_max_number_of_players()) +
            "-player game, so each player needs an input device. Starting with Player 1, press any key on the "
            "keyboard or any button on that player's controller.");
        // These three flags restart the state machine. Reopening during a fade cancels the close,
        // since the next update no longer sees is_closing.
        self->is_open = true;
        self->is_closing = false;
        self->fade_started = false;
        self->set_pointer_events(PointerEvents::Auto);
        self->set_display(Display::Block);
        // The second closing phase fades the whole dialog, so its opacity is put back to 1 here.
        // The opening fade runs on the panel alone, from 0 to 1.
        self->set_opacity(1);
        self->panel->set_opacity(0);
        self->panel->animate_property(Rml::PropertyId::Opacity, opacity_property(1), kClosePhaseSeconds,
                                      Rml::Tween(Rml::Tween::Quadratic, Rml::Tween::Out));
        // The cards must match the current player count before the first update refreshes them.
        // The queued update then starts the chain that process_event keeps going.
        self->create_player_elements();
        self->init_pending_state();
        self->queue_update();
    });
}

void AssignPlayersModal::close(bool animate) {
    AssignPlayersModal* self = g_assign_instance;
    // is_open stays true through both closing phases, so this turns away a dialog that has fully
    // closed or never opened, but not one that is still fading.
    if (self == nullptr || !self->is_open)
        return;
    if (animate && is_context_shown(g_assign_context)) {
        // Starts the first phase: the panel fades while process_event measures the time from
        // close_phase_start. finish_close runs later, from an update.
        self->is_closing = true;
        self->close_phase_start = assign_clock_now();
        screens_detail::in_context(g_assign_context, [self] {
            // Stops the pointer from pressing Retry or Confirm while they fade; open() turns
            // pointer events back on.
            self->set_pointer_events(PointerEvents::None);
            self->panel->animate_property(Rml::PropertyId::Opacity, opacity_property(0), kClosePhaseSeconds,
                                          Rml::Tween(Rml::Tween::Quadratic, Rml::Tween::In));
            self->queue_update();
        });
        return;
    }
    // Without animation, or with the context not shown, both phases are skipped and the dialog is
    // closed before this call returns.
    screens_detail::in_context(g_assign_context, [self] { self->finish_close(); });
}

// Still true during the closing fade; it turns false in finish_close.
bool AssignPlayersModal::is_open_now() { return g_assign_instance != nullptr && g_assign_instance->is_open; }

// Common end of both ways to close. Clearing is_open also ends the update chain, because
// process_event returns at once when the dialog is not open.
void AssignPlayersModal::finish_close() {
    set_display(Display::None);
    if (is_context_shown(g_assign_context))
        hide_context(g_assign_context);
    is_open = false;
    is_closing = false;
    fade_started = false;
    // The second phase left the whole dialog at opacity 0, so it is restored for the next opening.
    set_opacity(1);
}

// The sink is enabled and made focusable together, so once switched off it can neither hold the
// focus nor be reached by navigation.
void AssignPlayersModal::set_fake_focus_enabled(bool enabled) {
    focus_sink->set_enabled(enabled);
    focus_sink->set_focusable(enabled);
}

// Takes the starting point for the change detection in process_event. If the requirements are
// already met, Confirm is marked to receive the focus on the next update; otherwise both buttons
// are disabled and the focus stays with the sink.
void AssignPlayersModal::init_pending_state() {
    const bool met = playerassignment::met_assignment_requirements();
    requirements_met = met;
    focus_confirm_pending = met;
    retry_button->set_enabled(met);
    confirm_button->set_enabled(met);
}

void AssignPlayersModal::lock_focus(bool lock) {
    if (lock) {
        if (!focus_sink->is_enabled())
            set_fake_focus_enabled(true);
        focus_sink->focus();
    } else if (focus_sink->is_enabled() && !focus_sink->is_pseudo_class_set("focus")) {
        set_fake_focus_enabled(false);
    }
}

void AssignPlayersModal::create_player_elements() {
    // The three lists hold raw pointers to elements under players_area, so they are emptied
    // together with its children.
    players_area->clear_children();
    player_cards.clear();
    card_rows.clear();
    fillers.clear();
    const int n = int(players::get_assignment_max_number_of_players());
    // Twelve players fill three rows; the thirteenth would start a fourth, so from there on the
    // area gets a height limit and scrolls.
    const bool scrolls = n >= 13;
    if (scrolls) {
        players_area->set_overflow_y(Overflow::Auto);
        players_area->set_max_height(528);
        players_area->set_padding_top(20);
        players_area->set_padding_bottom(20);
        players_area->set_border_top_width(theme::border::width);
        players_area->set_border_bottom_width(theme::border::width);
        players_area->set_border_top_color(color::Border);
        players_area->set_border_bottom_color(color::Border);
    } else {
        // The area outlives a rebuild, so this branch puts back each property the scrolling branch
        // sets. Otherwise going from 13 players to 4 would keep the borders and the height limit.
        players_area->set_max_height(1080);
        players_area->set_overflow_y(Overflow::Visible);
        players_area->set_padding_top(0);
        players_area->set_padding_bottom(0);
        players_area->set_border_top_width(0);
        players_area->set_border_bottom_width(0);
        players_area->set_border_top_color(color::Transparent);
        players_area->set_border_bottom_color(color::Transparent);
        if (n <= 0)
            return;
    }
    ContextId ui = get_current_context();
    Element* row = nullptr;
    for (int i = 0; i < n; ++i) {
        // Starts a row at cards 0, 4, 8 and so on. After the loop, row still points at the last
        // one, which the fillers below rely on.
        if (i % 4 == 0) {
            row = ui.create_element<Element>(players_area, 0u, std::string("div"), false);
            row->set_display(Display::Flex);
            row->set_flex_direction(FlexDirection::Row);
            row->set_justify_content(JustifyContent::Center);
            row->set_align_items(AlignItems::Center);
            row->set_width(100, Unit::Percent);
            row->set_gap(12);
            row->set_as_navigation_container(NavigationType::Horizontal);
            row->debug_name = "PlayerCardRowWrapper" + std::to_string(i / 4);
            card_rows.push_back(row);
        }
        auto* card = ui.create_element<PlayerCard>(row, i, true, PlayerCardVisualStyle::Themed);
        if (scrolls) {
            // The negative margin cancels the added top padding: the card's content stays where it
            // was, but its box reaches 20 further up.
            card->set_margin_top(-20);
            card->set_padding_top(20);
            card->set_padding_bottom(20);
        } else if (assignment_card_padded(i, n)) {
            card->set_padding_bottom(20);
        }
        player_cards.push_back(card);
    }
    // Completes a partly filled last row so that its centred cards line up with the columns above.
    // Six players leave 6 % 4 = 2 cards there, so 4 - 2 = 2 fillers are added. A single row gets
    // none and stays centred, and a full last row needs none.
    if (n > 4 && n % 4 != 0) {
        for (int i = 0; i < 4 - n % 4; ++i) {
            Element* filler = ui.create_element<Element>(row, 0u, std::string("div"), false);
            filler->set_width(128);
            fillers.push_back(filler);
        }
    }
}

void AssignPlayersModal::retry() {
    // The focus goes to the sink first, because init_pending_state may disable the Retry button
    // that was just pressed. The requirements are read after start(), so they describe the new
    // assignment.
    set_fake_focus_enabled(true);
    focus_sink->focus();
    playerassignment::start();
    init_pending_state();
}

void AssignPlayersModal::confirm() {
    // The devices are committed before the fade begins; close(true) only starts the animation.
    playerassignment::apply_player_assignment();
    close(true);
}

void AssignPlayersModal::process_event(const Event& event) {
    if (event.type != EventType::Update || !is_open)
        return;
    if (is_closing) {
        // Time since the current phase began. At 100 ms, 100000000 is below the limit and the
        // update just requeues itself; at 180 ms or later the first phase hands over to the
        // second, or the second ends the close.
        const float elapsed =
            float(std::chrono::duration_cast<std::chrono::nanoseconds>(assign_clock_now() - close_phase_start).count());
        if (elapsed < kClosePhaseNanoseconds) {
            queue_update();
        } else if (fade_started) {
            finish_close();
        } else {
            // Restarts the timer so that the second phase gets its own full 180 ms, however late
            // this update came.
            fade_started = true;
            close_phase_start = assign_clock_now();
            animate_property(Rml::PropertyId::Opacity, opacity_property(0), kClosePhaseSeconds,
                             Rml::Tween(Rml::Tween::Quadratic, Rml::Tween::In));
            queue_update();
        }
        // While closing, the cards, buttons and focus are left as they were when the close began.
        return;
    }
    const size_t requested = size_t(players::get_assignment_max_number_of_players());
    // The requested number of players can change while the dialog is open, so the cards are
    // rebuilt when their count no longer matches.
    if (player_cards.empty() || player_cards.size() != requested)
        create_player_elements();
    for (size_t i = 0; i < requested && i < player_cards.size(); ++i)
        player_cards[i]->update_assignment_player_card();
    // The request stays pending until focus() succeeds, so a failed attempt is repeated on the
    // next update. The sink is switched off only after Confirm has taken the focus. This runs
    // before the check below, so a request raised there is served one update later, with Confirm
    // already enabled.
    if (focus_confirm_pending && confirm_button->is_enabled() && confirm_button->focus()) {
        focus_confirm_pending = false;
        set_fake_focus_enabled(false);
    }
    if (playerassignment::is_active()) {
        const bool met = playerassignment::met_assignment_requirements();
        confirm_button->set_enabled(met);
        // Reacts to the change from unmet to met and not to the met state itself. Once Confirm has
        // had the focus, a player can move to Retry without being pulled back on each update.
        if (met && !requirements_met)
            focus_confirm_pending = true;
        // While the requirements are unmet, the focus is put back on the sink at each update and a
        // pending move to Confirm is dropped.
        if (!met) {
            focus_confirm_pending = false;
            if (!focus_sink->is_enabled())
                set_fake_focus_enabled(true);
            focus_sink->focus();
        }
        requirements_met = met;
        retry_button->set_enabled(met);
    } else if (focus_sink->is_enabled() && !focus_sink->is_pseudo_class_set("focus")) {
        set_fake_focus_enabled(false);
    }
    // Keeps the chain alive: the next update refreshes the cards and checks the requirements
    // again.
    queue_update();
}

}  // namespace reluxui
