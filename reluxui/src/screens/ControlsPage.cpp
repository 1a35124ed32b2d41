// The controls page: its modes, the rows of one profile, the player cards
// with the assignment buttons, the reset prompt and the update loop.

#include "reluxui/src/screens/ControlsPage.h"

#include "reluxui/src/core/Theme.h"
#include "reluxui/src/core/UiState.h"
#include "reluxui/src/elements/Button.h"
#include "reluxui/src/elements/Label.h"
#include "reluxui/src/elements/Toggle.h"
#include "reluxui/src/screens/ConfigRegistry.h"
#include "reluxui/src/screens/InContext.h"
#include "reluxui/src/screens/PlayerCard.h"
#include "reluxui/src/screens/Prompt.h"

namespace reluxui {

using reluxinput::GameInput;
using reluxinput::InputDevice;
using theme::color;
namespace players = reluxinput::players;
namespace profiles = reluxinput::profiles;
namespace playerassignment = reluxinput::playerassignment;
namespace ux_trace = reluxinput::ux_trace;

namespace {

// Compared only for inequality with the value the page last rendered, so wrapping past the top of
// uint32_t does no harm, and several requests between two updates cost one rebuild.
std::atomic<uint32_t> g_update_requests{0};
// Written by the page's constructor and destructor in the UI pass; read under
// the UI lock.
ConfigPageControls* g_controls_page = nullptr;

// Given to the spacers that stand in for absent cards. It has to match the width of a real card,
// or the cards of a partly filled last row drift out of their columns.
constexpr float kPlayerCardWidth = 256;

}  // namespace

void force_controls_page_update() { g_update_requests.fetch_add(1); }
uint32_t controls_page_update_requests() { return g_update_requests.load(); }
ConfigPageControls* get_controls_page() { return g_controls_page; }

// The order here is the order of the blocks on the page. The pointers lead into this object, and
// those to extra sections hold only until that vector changes.
std::vector<GameInputSection*> ConfigPageControls::Sections::get_all_sections() {
    std::vector<GameInputSection*> all{&game, &menu};
    for (GameInputSection& section : extra)
        all.push_back(&section);
    return all;
}

// The pointers go stale as soon as create_game_input_contexts refills the vectors, so use them at
// once and don't store them.
std::vector<GameInputContext*> ConfigPageControls::Sections::get_all_contexts() {
    std::vector<GameInputContext*> all;
    for (GameInputSection* section : get_all_sections())
        for (GameInputContext& context : section->contexts)
            all.push_back(&context);
    return all;
}

// Members initialise in the order the class declares them, so max_players has to stay declared
// ahead of multiplayer and editing_profile, which are computed from it. The player limit is read
// once and holds for the life of the page: with 1 the page starts in the bindings view, with 2 or
// more it starts on the player cards.
ConfigPageControls::ConfigPageControls(ResourceId id, Element* parent)
    : ConfigPage(id, parent, 0),
      rendered_forced_updates(g_update_requests.load()),
      max_players(size_t(players::get_configured_max_number_of_players())),
      multiplayer(max_players >= 2),
      editing_profile(max_players < 2),
      assignment_active(playerassignment::is_active()) {
    g_controls_page = this;
    set_as_navigation_container(NavigationType::Vertical);
    debug_name = "ConfigPageControls";
    // Renders at once. Both request counters already match what was rendered, so the first update
    // event does not build the page a second time unless something asks in between.
    render_all();
}

ConfigPageControls::~ConfigPageControls() {
    // Clears the pointer only if it still names this page. When a replacement is constructed
    // before this one is destroyed, the replacement stays registered.
    if (g_controls_page == this)
        g_controls_page = nullptr;
}

// With several players the device comes from the selected player's assignment, so selected_player
// must be set before rows are built or refreshed. With one player it follows the profile toggle
// alone.
InputDevice ConfigPageControls::get_player_input_device() const {
    if (multiplayer)
        return profiles::get_assigned_input_device_for_player(selected_player);
    return keyboard_selected ? InputDevice::Keyboard : InputDevice::Controller;
}

void ConfigPageControls::set_current_profile_index() {
    // In multiplayer the index was chosen by on_edit_player_profile and must not be overwritten
    // with a single-player profile.
    if (multiplayer)
        return;
    current_profile =
        keyboard_selected ? profiles::get_sp_keyboard_profile_index() : profiles::get_sp_controller_profile_index();
}

// Polls for changes made elsewhere (assignment starting or ending, a binding scan finishing,
// rebuild requests) and then queues the next update. The polling steps come before the counter
// comparison, so a rebuild they request happens within the same event.
void ConfigPageControls::process_event(const Event& event) {
    if (event.type != EventType::Update)
        return;
    const bool active = playerassignment::is_active();
    if (assignment_active != active) {
        assignment_active = active;
        request_render();
    }
    // Set by on_bind_click. Once the scan is over, by whatever outcome, the rows are refilled in
    // place from the profile, without a rebuild.
    if (awaiting_binding && !reluxinput::binding::is_binding()) {
        awaiting_binding = false;
        update_control_mappings();
        // A menu input's binding may have changed, so the modal's action hints are drawn again.
        // The check comes first because get_config_modal throws while there is no modal.
        if (binding_menu_input && config::is_modal_initialized())
            config::get_config_modal()->render_menu_actions();
    }
    // Both counters are sampled before rendering and the samples are what gets remembered. If a
    // request raises the count from 3 to 4 during render_all, 3 is stored and the next update sees
    // 4 and rebuilds again.
    const uint32_t count = update_count.load();
    const uint32_t requests = g_update_requests.load();
    if (count != rendered_update_count || requests != rendered_forced_updates) {
        rendered_update_count = count;
        rendered_forced_updates = requests;
        render_all();
    }
    if (multiplayer && !editing_profile && active) {
        const bool met = playerassignment::met_assignment_requirements();
        // These are null when the cards were last built with no assignment running, hence the
        // check on each.
        for (Button* button : {confirm_assignment_button, retry_assignment_button})
            if (button)
                button->set_enabled(met);
        for (PlayerCard* card : player_cards)
            card->update_assignment_player_card();
    }
    // Keeps the polling going: each update event queues the next one. Returning from the update
    // path before this line would break the chain.
    queue_update();
}

// Header, body and footer each read the mode flags for themselves, so change editing_profile or
// current_profile before the rebuild, as the callbacks do, and not partway through it.
void ConfigPageControls::render_all() {
    ++render_count;
    render_header();
    render_body();
    render_footer();
}

void ConfigPageControls::render_body() {
    // The right column holds the description of the hovered input and has a use only beside the
    // binding rows. The players view hides it without clearing it, so the description pointer
    // stays usable until the next mappings render replaces the element.
    if (should_show_mappings()) {
        body->right->set_display(Display::Flex);
        render_body_mappings();
    } else {
        body->right->set_display(Display::None);
        render_body_players();
    }
}

void ConfigPageControls::render_header() {
    if (!(multiplayer && editing_profile)) {
        hide_header();
        return;
    }
    ConfigHeaderFooter* bar = add_header();
    bar->set_as_navigation_container(NavigationType::Horizontal);
    const std::string text = "Editing: " + profiles::get_input_profile_name(current_profile);
    ContextId context = get_current_context();
    // The label and the back button are created once and reused by later rebuilds, unlike the
    // footer's content. The text is set again only when the profile name differs from the one
    // shown.
    if (header_label) {
        if (text != header_text)
            header_label->set_text(text);
    } else {
        header_label = context.create_element<Label>(bar->left, text, LabelStyle::Large);
    }
    header_text = text;
    header_label->set_display(Display::Block);
    if (!back_button) {
        back_button = context.create_element<Button>(bar->right, std::string("Go back"), ButtonStyle::Elevated);
        back_button->set_as_primary_focus(true);
        // Only sets flags and requests a render, leaving the switch to the next update event.
        // returning_from_edit makes render_body_players put the focus back on the card the player
        // came from.
        back_button->add_pressed_callback([this] {
            editing_profile = false;
            returning_from_edit = true;
            request_render();
        });
    }
    back_button->set_display(Display::Flex);
}

void ConfigPageControls::render_footer() {
    // The player cards have no single profile on show, so there is nothing for the toggle or the
    // reset button to act on.
    if (multiplayer && !editing_profile) {
        hide_footer();
        return;
    }
    ConfigHeaderFooter* bar = add_footer();
    bar->set_as_navigation_container(NavigationType::Horizontal);
    ContextId context = get_current_context();

    // Clearing removes the old toggle, so its pointer is reset straight after. In multiplayer no
    // new one is made and the pointer stays null.
    bar->left->clear_children();
    profile_toggle = nullptr;
    if (!multiplayer) {
        profile_toggle =
            context.create_element<IconToggle>(bar->left, "icons/Cont.svg", "icons/Keyboard.svg", ToggleSize::Large);
        if (theme::get_frontend_theme().controls.toggle_color_preset == 1)
            profile_toggle->set_color_preset(1);
        profile_toggle->debug_name = "InputProfileToggle";
        // Set before the callback is attached, so restoring the state on a rebuild cannot run the
        // callback.
        profile_toggle->set_checked(keyboard_selected);
        profile_toggle->add_checked_callback([this](bool checked) {
            ux_trace::log("PROFILE %s", checked ? "Keyboard" : "Controller");
            keyboard_selected = checked;
            // Switching device needs no rebuild: this picks the other single-player profile, shows
            // or hides the menu block and refills the rows.
            update_control_mappings();
        });
    }

    bar->right->clear_children();
    reset_button = context.create_element<Button>(bar->right, std::string("Reset to defaults"), ButtonStyle::Warning);
    reset_button->debug_name = "ResetControlsButton";
    reset_button->add_pressed_callback([this] {
        ux_trace::log("RESET MODAL OPEN default_focus=Cancel");
        const int profile = current_profile;
        const InputDevice device = get_player_input_device();
        // The page may be rebuilt or gone when the player answers: the
        // actions keep what was shown when the prompt opened.
        open_choice_prompt(
            "Reset controls?",
            "Every binding in \"" + profiles::get_input_profile_name(profile) +
                "\" returns to its default. This cannot be undone.",
            "Reset", "Cancel",
            [profile, device] {
                ux_trace::log("RESET CONFIRM");
                profiles::reset_profile_bindings(profile, device);
                // The profile is reset whether or not a page exists; only the refresh depends on
                // one. The modal check matters because get_config_context_id throws before
                // init_modal.
                if (get_controls_page() && config::is_modal_initialized())
                    screens_detail::in_context(config::get_config_context_id(), [] {
                        // Asks for the page again inside the context instead of capturing the
                        // outer result. If the page has gone back to the player cards,
                        // update_control_mappings returns without doing anything.
                        if (ConfigPageControls* page = get_controls_page())
                            page->update_control_mappings();
                    });
            },
            [] { ux_trace::log("RESET CANCEL"); }, ButtonStyle::Warning, ButtonStyle::Secondary, true);
    });
}

void ConfigPageControls::render_body_mappings() {
    body->set_as_navigation_container(NavigationType::Horizontal);
    // Rows are built before the description element, so on the first render their hover callbacks
    // exist while description is still null. on_option_hover checks for that.
    render_control_mappings();
    body->right->clear_children();
    description = get_current_context().create_element<Element>(body->right, 0u, std::string("p"), true);
    description->set_font_family(get_primary_font_family());
    description->set_font_weight(400);
    description->set_font_size(30);
    description->set_line_height(40);
    description->set_color(color::Text);
    description->set_width(100, Unit::Percent);
    description->set_margin_top(0);
    description->set_margin_bottom(4);
    description->set_text("");
}

void ConfigPageControls::render_control_mappings() {
    Element* left = body->left;
    // Everything in the left column goes, including the cards and buttons of the players view.
    // Each stored pointer to them must be dropped with it, because process_event uses the card
    // list and the assignment buttons.
    left->clear_children();
    player_cards.clear();
    card_rows.clear();
    card_spacers.clear();
    reassign_players_button = retry_assignment_button = confirm_assignment_button = nullptr;
    left->set_display(Display::Block);
    left->set_padding(0);
    left->set_as_navigation_container(NavigationType::Vertical);
    left->set_position(Position::Relative);
    left->set_height(100, Unit::Percent);
    left->set_max_height(100, Unit::Percent);
    left->set_overflow_y(Overflow::Auto);

    ContextId context = get_current_context();
    Element* scroll = context.create_element<Element>(left, 0u, std::string("div"), false);
    scroll->set_display(Display::Block);
    scroll->set_width(100, Unit::Percent);
    scroll->set_max_height(100, Unit::Percent);
    scroll->set_overflow_y(Overflow::Scroll);
    scroll->set_as_navigation_container(NavigationType::GridVertical);
    scroll->set_padding_left(8);
    scroll->set_padding_right(8);
    scroll->debug_name = "Mappings Scroll Container";

    rows.clear();
    create_game_input_contexts();
    if (!multiplayer)
        set_current_profile_index();
    row_wrappers.clear();
    for (GameInputSection* section : sections.get_all_sections()) {
        // A section with no enabled inputs gets no wrapper, so no heading appears above an empty
        // block.
        if (section->contexts.empty())
            continue;
        auto* wrapper = context.create_element<GameInputRowsWrapper>(scroll, section->name, section == &sections.menu);
        row_wrappers.push_back(wrapper);
        for (const GameInputContext& input_context : section->contexts) {
            // Copied so that the hover callback holds the value itself. The contexts are cleared
            // at the next rebuild, so a captured reference would dangle.
            const GameInput input = input_context.input;
            auto* row = context.create_element<GameInputRow>(
                wrapper, input_context, [this, input] { on_option_hover(input); },
                [this](GameInput bound, int slot) { on_bind_click(bound, slot); },
                [this](GameInput changed, bool reset) { on_clear_or_reset_game_input(changed, reset); });
            rows.push_back(row);
            row->set_as_navigation_container(NavigationType::GridHorizontal);
        }
    }
    ux_trace::log("PROFILE %s", get_player_input_device() == InputDevice::Keyboard ? "Keyboard" : "Controller");
    update_control_mappings();
    // A one-time request from on_edit_player_profile. The flag is kept while there are no rows to
    // focus, and later rebuilds leave the focus alone.
    if (focus_first_binding && !rows.empty()) {
        rows.front()->focus_on_first_binding();
        focus_first_binding = false;
    }
}

// Refills the sections from the input table in enum order, which becomes the row order. Clearing
// first keeps a rebuild from listing inputs twice, and disabled inputs are left out.
void ConfigPageControls::create_game_input_contexts() {
    sections.game.contexts.clear();
    sections.menu.contexts.clear();
    sections.extra.clear();
    for (uint32_t i = 0; i < uint32_t(reluxinput::kGameInputCount); ++i) {
        const GameInput input = GameInput(i);
        if (reluxinput::get_game_input_disabled(input))
            continue;
        GameInputContext context{reluxinput::get_game_input_name(input), reluxinput::get_game_input_description(input),
                                 input, reluxinput::get_game_input_clearable(input)};
        (reluxinput::get_game_input_is_menu(input) ? sections.menu : sections.game).contexts.push_back(context);
    }
}

// Refreshes the existing rows in place, without creating elements. It serves the toggle, finished
// scans, clears and resets as well as the initial fill, so it has to work from the current state
// each time.
void ConfigPageControls::update_control_mappings() {
    if (!multiplayer) {
        selected_player = 0;
        set_current_profile_index();
    } else if (!editing_profile) {
        // The player cards are showing and the row lists are empty, so there is nothing to
        // refresh.
        return;
    }
    const bool keyboard = get_player_input_device() == InputDevice::Keyboard;
    std::vector<GameInputRowsWrapper*> displayed;
    for (GameInputRowsWrapper* wrapper : row_wrappers) {
        // Margins are reset first because the outermost visible block changes with the device.
        // With a game and a menu block on a controller, game gets 8 on top and menu 8 below; on a
        // keyboard menu is hidden and game gets both.
        wrapper->set_margin_top(0);
        wrapper->set_margin_bottom(0);
        if (wrapper->is_menu_section && keyboard) {
            wrapper->display_hide();
        } else {
            wrapper->display_show();
            displayed.push_back(wrapper);
        }
    }
    if (!displayed.empty()) {
        displayed.front()->set_margin_top(8);
        displayed.back()->set_margin_bottom(8);
    }
    for (GameInputRow* row : rows) {
        const GameInput input = row->get_input();
        // Each row shows two bindings, slots 0 and 1 of the current profile.
        row->update_bindings({profiles::get_input_binding(current_profile, input, 0),
                              profiles::get_input_binding(current_profile, input, 1)});
    }
}

void ConfigPageControls::render_body_players() {
    body->set_as_navigation_container(NavigationType::Horizontal);
    body->set_max_height(100, Unit::Percent);
    const bool active = playerassignment::is_active();

    Element* left = body->left;
    // Counterpart of the clearing in render_control_mappings. The row and wrapper lists are
    // emptied too, so that a later refresh cannot reach removed elements.
    left->clear_children();
    player_cards.clear();
    card_rows.clear();
    card_spacers.clear();
    rows.clear();
    row_wrappers.clear();
    reassign_players_button = retry_assignment_button = confirm_assignment_button = nullptr;
    left->set_display(Display::Flex);
    left->set_flex_direction(FlexDirection::Column);
    left->set_align_items(AlignItems::Center);
    left->set_padding_top(0);
    left->set_padding_bottom(32);
    left->set_padding_left(64);
    left->set_padding_right(64);
    left->set_as_navigation_container(NavigationType::Vertical);
    left->set_position(Position::Relative);
    left->set_height_auto();
    left->set_max_height(100, Unit::Percent);
    left->set_overflow_y(Overflow::Auto);

    ContextId context = get_current_context();
    Label* instruction = context.create_element<Label>(
        left,
        std::string(active ? "Press any button on each keyboard or controller to assign players. Confirm when all "
                             "desired players are assigned."
                           : "Use the 'Re-assign Players' button to add more players or remap a player to a "
                             "different device, such as a controller. Keybind configuration is available once a "
                             "controller or keyboard has been assigned."),
        LabelStyle::Normal);
    // Blocks that keep their size: the column scrolls instead of squeezing them.
    instruction->set_display(Display::Block);
    // The column is a flex container with a maximum height, and its children would by default
    // shrink to fit it.
    instruction->set_flex_shrink(0);
    instruction->set_font_family(get_primary_font_family());
    instruction->set_font_weight(400);
    instruction->set_font_size(30);
    instruction->set_line_height(40);
    instruction->set_color(color::Text);
    instruction->set_width(100, Unit::Percent);
    instruction->set_max_width(1120);
    instruction->set_height(120);
    instruction->set_margin_top(56);
    instruction->set_margin_bottom(4);

    Element* grid = context.create_element<Element>(left, 0u, std::string("div"), false);
    grid->set_display(Display::Block);
    grid->set_width(100, Unit::Percent);
    grid->set_height_auto();
    grid->set_as_navigation_container(NavigationType::GridVertical);
    grid->set_flex_shrink(0);

    // Lays the cards out four to a row. With 6 players the first row holds cards 0 to 3 and the
    // second cards 4 and 5 plus two spacers. With 3 the loop breaks after card 2, and the single
    // row is centred without spacers.
    for (size_t first = 0; first < max_players; first += 4) {
        Element* row = context.create_element<Element>(grid, 0u, std::string("div"), false);
        row->set_as_navigation_container(NavigationType::GridHorizontal);
        row->set_display(Display::Flex);
        row->set_flex_direction(FlexDirection::Row);
        row->set_justify_content(JustifyContent::Center);
        row->set_align_items(AlignItems::Center);
        row->set_width(100, Unit::Percent);
        row->set_height_auto();
        row->set_gap(64);
        // Pulls the following row up by 64. The last row is set back to 0 after the loop,
        // otherwise the assignment buttons below the grid would be pulled up as well.
        row->set_margin_bottom(-64);
        card_rows.push_back(row);
        for (size_t player = first; player < first + 4; ++player) {
            if (player >= max_players) {
                if (max_players <= 4)
                    break;
                // Keeps the last row's cards under the columns above.
                Element* spacer = context.create_element<Element>(row, 0u, std::string("div"), false);
                spacer->set_width(kPlayerCardWidth);
                card_spacers.push_back(spacer);
                continue;
            }
            auto* card = context.create_element<PlayerCard>(row, int(player), false, PlayerCardVisualStyle::Plain);
            card->select_profile_callback = [this](int p, int profile) { on_select_player_profile(p, profile); };
            card->edit_profile_callback = [this](int p) { on_edit_player_profile(p); };
            // Taken from the value read at the top of this render. When an assignment starts or
            // ends, process_event notices the change and rebuilds the cards.
            card->set_assignment_state_enabled(active);
            if (player == 0)
                card->set_as_primary_focus(true);
            player_cards.push_back(card);
        }
    }
    if (!card_rows.empty())
        card_rows.back()->set_margin_bottom(0);

    if (returning_from_edit) {
        // Cleared even when the selected player has no card, so an old request cannot move the
        // focus on some later rebuild.
        returning_from_edit = false;
        if (selected_player >= 0 && size_t(selected_player) < player_cards.size()) {
            PlayerCard* card = player_cards[size_t(selected_player)];
            // The focus is left to the card's own update, which is queued here, and is not set
            // directly on the new element.
            card->focus_edit_request = true;
            card->queue_update();
        }
    }
    render_player_assignment_actions(left);
}

void ConfigPageControls::render_player_assignment_actions(Element* parent) {
    ContextId context = get_current_context();
    Element* actions = context.create_element<Element>(parent, 0u, std::string("div"), false);
    actions->set_display(Display::Flex);
    actions->set_flex_direction(FlexDirection::Row);
    actions->set_align_items(AlignItems::Center);
    actions->set_justify_content(JustifyContent::Center);
    actions->set_gap(12);
    actions->set_width(480);
    actions->set_height(64);
    actions->set_margin_top(32);
    actions->set_margin_bottom(-16);
    actions->set_as_navigation_container(NavigationType::Horizontal);
    actions->set_flex_shrink(0);

    // Either the Confirm and Retry pair or the Re-assign button is created. The pointers of the
    // other set stay null from the clearing in the caller, so call this only after that clearing.
    if (playerassignment::is_active()) {
        const bool met = playerassignment::met_assignment_requirements();
        confirm_assignment_button =
            context.create_element<Button>(actions, std::string("Confirm"), ButtonStyle::Primary);
        confirm_assignment_button->debug_name = "ConfirmPlayerAssignmentButton";
        confirm_assignment_button->set_width(180);
        // Only the starting state; process_event re-evaluates the requirement at every update
        // while the assignment runs.
        confirm_assignment_button->set_enabled(met);
        // Requests no render itself. If applying ends the assignment, process_event sees the
        // active state change and rebuilds.
        confirm_assignment_button->add_pressed_callback([] { playerassignment::apply_player_assignment(); });
        retry_assignment_button = context.create_element<Button>(actions, std::string("Retry"), ButtonStyle::Secondary);
        retry_assignment_button->debug_name = "RetryPlayerAssignmentButton";
        retry_assignment_button->set_width(180);
        retry_assignment_button->set_enabled(met);
        retry_assignment_button->add_pressed_callback([this] {
            playerassignment::start();
            // Needed because restarting a running assignment can leave the active state true
            // throughout, which process_event would not see as a change.
            request_render();
        });
    } else {
        reassign_players_button =
            context.create_element<Button>(actions, std::string("Re-assign Players"), ButtonStyle::Primary);
        reassign_players_button->debug_name = "AssignPlayersButton";
        reassign_players_button->set_width(340);
        reassign_players_button->add_pressed_callback([this] {
            playerassignment::start();
            request_render();
        });
    }
}

void ConfigPageControls::on_bind_click(GameInput input, int slot) {
    // Starts the scan and returns. The new binding appears in the row only after process_event
    // finds the scan finished, and binding_menu_input tells it then whether to refresh the modal's
    // hints too.
    reluxinput::binding::start_scanning(selected_player, input, slot, get_player_input_device());
    awaiting_binding = true;
    binding_menu_input = reluxinput::get_game_input_is_menu(input);
}

// Clearing works on the profile alone, while a reset also passes the device. Either way the rows
// are refilled at once, since no scan is involved.
void ConfigPageControls::on_clear_or_reset_game_input(GameInput input, bool reset) {
    if (reset)
        profiles::reset_input_binding(current_profile, get_player_input_device(), input);
    else
        profiles::clear_input_binding(current_profile, input);
    update_control_mappings();
}

void ConfigPageControls::on_option_hover(GameInput input) {
    if (!description)
        return;
    for (const GameInputContext* context : sections.get_all_contexts()) {
        if (context->input == input) {
            description->set_text(context->description);
            return;
        }
    }
    // The input is not among the listed contexts, so the text of the previously hovered row is
    // removed.
    description->set_text("");
}

void ConfigPageControls::on_select_player_profile(int player, int profile) {
    const InputDevice device = profiles::get_assigned_input_device_for_player(player);
    // The profile choice is stored per player and device, so without an assigned device the
    // selection is ignored.
    if (device != InputDevice::Unassigned)
        profiles::set_input_profile_for_player(player, profile, device);
}

void ConfigPageControls::on_edit_player_profile(int player) {
    // Set before the device check, so the player becomes the selected one even when no device is
    // assigned and the view stays on the cards.
    selected_player = player;
    const InputDevice device = profiles::get_assigned_input_device_for_player(player);
    if (device == InputDevice::Unassigned)
        return;
    // The profile index and the flags must be in place before the rebuild: the header takes the
    // profile name from the index, and the rows take their bindings from it.
    current_profile = profiles::get_input_profile_for_player(player, device);
    editing_profile = true;
    focus_first_binding = true;
    request_render();
}

}  // namespace reluxui
