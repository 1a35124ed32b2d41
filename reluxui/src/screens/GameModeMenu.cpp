// The game mode overlay and its rows.

#include "reluxui/src/screens/GameModeMenu.h"

#include "librelux/src/mods/Mods.h"
#include "reluxui/src/core/Theme.h"
#include "reluxui/src/core/UiFiles.h"
#include "reluxui/src/core/UiState.h"
#include "reluxui/src/elements/Button.h"
#include "reluxui/src/screens/Launcher.h"
#include "reluxui/src/screens/ModMenuHooks.h"
#include "reluxui/src/screens/Prompt.h"

#include <utility>

namespace reluxui {

using theme::color;

// Shows the overlay on which the player picks a game mode, and starts the game in the picked one.
// prepare stores the game's data, drops the old rows and asks for an update; that update has
// make_options create the new rows, and a short countdown then scrolls the selected one into view.
// A click on a row runs the callback it was given, which leads to choose. Rows and pictures meet
// only through names: the bytes are queued under the same name the row's image gets, and
// queued_images remembers those names for release_images.
std::string game_thumbnail_name(const std::u8string& game_id) {
    return "?/game/" + std::string(game_id.begin(), game_id.end()) + "/thumb";
}

// The id "abc" gives "?/mods/abc/thumb". The separate "mods" part keeps a mod's picture apart from
// a game's even if their ids are equal.
std::string mod_thumbnail_name(const std::string& mod_id) { return "?/mods/" + mod_id + "/thumb"; }

// ---- The overlay ----

GameModeMenu::GameModeMenu(ResourceId id, Element* parent, LauncherMenu* launcher_page)
    : Element(id, parent, event_mask(EventType::MenuAction), "div", false), launcher(launcher_page) {
    // The child elements are created through the current context, so one has to be open here. Only
    // the frame is built; the rows wait for prepare and the update after it.
    ContextId context = get_current_context();
    set_display(Display::Flex);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    set_position(Position::Absolute);
    set_left(0);
    set_top(0);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    set_background_color(color::ModalOverlay);

    content = context.create_element<Element>(this, 0u, std::string("div"), false);
    content->set_position(Position::Relative);
    content->set_height_auto();
    content->set_width(100, Unit::Percent);
    content->set_max_width(1376);
    content->set_as_navigation_container(NavigationType::Vertical);

    Element* header = context.create_element<Element>(content, 0u, std::string("div"), false);
    header->set_display(Display::Flex);
    header->set_align_items(AlignItems::Center);
    header->set_justify_content(JustifyContent::Center);
    header->set_height(112);
    header->set_width(100, Unit::Percent);
    header->set_gap(16);
    context.create_element<Label>(header, std::string("Select Game Mode"), theme::Typography::Header3);

    // Grows with the rows up to 612 and scrolls beyond that: four rows of 136 take 544 and fit, a
    // fifth does not.
    Element* scroll = context.create_element<Element>(content, 0u, std::string("div"), false);
    scroll->set_position(Position::Relative);
    scroll->set_height_auto();
    scroll->set_max_height(612);
    scroll->set_width(100, Unit::Percent);
    scroll->set_overflow_y(Overflow::Scroll);
    // Holds nothing but the rows, so prepare can clear all its children without touching the
    // header, the footer or the scrolling box.
    option_list = context.create_element<Element>(scroll, 0u, std::string("div"), false);
    option_list->set_position(Position::Relative);
    option_list->set_height_auto();
    option_list->set_width(100, Unit::Percent);
    option_list->set_as_navigation_container(NavigationType::Vertical);

    Element* footer = context.create_element<Element>(content, 0u, std::string("div"), false);
    footer->set_display(Display::Flex);
    footer->set_justify_content(JustifyContent::SpaceBetween);
    footer->set_align_items(AlignItems::Center);
    footer->set_height(112);
    footer->set_width(100, Unit::Percent);
    footer->set_as_navigation_container(NavigationType::Horizontal);
    Element* group = context.create_element<Element>(footer, 0u, std::string("div"), false);
    group->set_flex(1, 1);
    group->set_flex_basis_auto();
    group->set_display(Display::Flex);
    group->set_flex_direction(FlexDirection::Row);
    group->set_justify_content(JustifyContent::FlexStart);
    group->set_align_items(AlignItems::Center);
    Button* back =
        context.create_element<Button>(group, std::string("Go back"), ButtonStyle::ElevatedQuiet, ButtonSize::Medium);
    back->set_width_auto();
    back->set_white_space(WhiteSpace::Nowrap);
    back->debug_name = "GameModeGoBack";
    back->add_pressed_callback([this] { launcher->hide_game_mode_menu(); });
    back_button = back;
}

// The queued pictures are held by name outside the element tree, so they are released here
// explicitly.
GameModeMenu::~GameModeMenu() { release_images(); }

void GameModeMenu::prepare(const std::u8string& game, const std::string& name, std::span<const uint8_t> bytes) {
    // Only the thumbnail is kept as a view. Its bytes must stay alive until make_options copies
    // them at the next update, while the id and name are copied here.
    game_id = game;
    display_name = name;
    thumbnail = bytes;
    option_list->clear_children();
    // These pointers refer to the children just removed, so they have to go in the same step.
    options.clear();
    needs_rebuild = true;
    queue_update();
}

void GameModeMenu::release_images() {
    for (const std::string& name : queued_images)
        release_image(name);
    queued_images.clear();
}

void GameModeMenu::make_options() {
    // Must come before the queuing below: a rebuild uses the same names again, and a later release
    // would drop the new pictures.
    release_images();
    // Empty is the base game's mode id, so this is also the selection that stays if no mod row
    // matches.
    selected_mode_id.clear();
    const std::string latest = relux::mods::get_latest_game_mode_id();
    ContextId context = get_current_context();
    const auto on_choose = [this](const std::string& mode_id) { choose(mode_id); };

    const std::string game_picture = game_thumbnail_name(game_id);
    // Without a thumbnail nothing is queued or remembered, though the row is still created with
    // the picture's name.
    if (!thumbnail.empty()) {
        queue_image_from_bytes_file(game_picture, std::vector<char>(thumbnail.begin(), thumbnail.end()));
        queued_images.insert(game_picture);
    }
    // The base game's row is always made and comes first, so there is a row to focus even with no
    // mods.
    GameModeOption* base_row =
        context.create_element<GameModeOption>(option_list, on_choose, std::string(), display_name, game_picture);
    options.push_back(base_row);

    bool found = false;
    for (const relux::mods::ModDetails& details : relux::mods::get_all_mod_details(get_game_mod_id())) {
        if (!details.custom_gamemode)
            continue;
        // A mod that is only auto-enabled counts too; one that is neither is left out, even if it
        // was the latest mode.
        if (!relux::mods::is_mod_enabled(details.mod_id) && !relux::mods::is_mod_auto_enabled(details.mod_id))
            continue;
        const std::string picture = mod_thumbnail_name(details.mod_id);
        const std::vector<char>& bytes = relux::mods::get_mod_thumbnail(details.mod_id);
        if (!bytes.empty()) {
            queue_image_from_bytes_file(picture, bytes);
            queued_images.insert(picture);
        }
        GameModeOption* row = context.create_element<GameModeOption>(option_list, on_choose, details.mod_id,
                                                                     details.display_name, picture);
        options.push_back(row);
        if (details.mod_id == latest) {
            // Set before focus, because the row's focus handling reads the flag and clears it.
            row->instant_scroll_on_focus = true;
            row->focus();
            found = true;
        }
    }
    // If the latest mode was "race" and that mod is now disabled, the loop skipped it and found is
    // false. The base row then takes the focus, and the empty selected id matches it in the later
    // scroll.
    if (found && !latest.empty()) {
        selected_mode_id = latest;
    } else {
        base_row->instant_scroll_on_focus = true;
        base_row->focus();
    }
}

// Runs inside the clicked row's own event handling, and mode_id refers to the string stored in
// that row.
void GameModeMenu::choose(const std::string& mode_id) {
    selected_mode_id = mode_id;
    // The menu's own members go with the hiding; the game starts with copies.
    const std::u8string game = game_id;
    const std::string mode = selected_mode_id;
    launcher->hide_game_mode_menu();
    start_game(game, mode);
    // A prompt open after start_game needs its context visible, so the contexts are hidden only
    // when there is none.
    if (!is_prompt_open())
        hide_all_contexts();
}

void GameModeMenu::process_event(const Event& event) {
    switch (event.type) {
        case EventType::MenuAction: {
            const MenuAction action = std::get<EventMenuAction>(event.variant).action;
            if (action == MenuAction::Back || action == MenuAction::Toggle)
                launcher->hide_game_mode_menu();
            break;
        }
        case EventType::Update:
            if (needs_rebuild) {
                make_options();
                needs_rebuild = false;
                // The scroll is put off until the new rows have been through another update. This
                // update sets 2, the next makes it 1 and queues again, and the one after reaches 0
                // and scrolls.
                scroll_countdown = 2;
                queue_update();
                break;
            }
            // Zero means no scroll is waiting. Without this check the countdown would turn
            // negative and queue updates without end.
            if (scroll_countdown == 0)
                break;
            if (--scroll_countdown == 0) {
                // The base game's row has an empty id and so matches an empty selection.
                for (GameModeOption* row : options)
                    if (row->get_mode_id() == selected_mode_id) {
                        row->scroll_into_view(false);
                        break;
                    }
            } else {
                queue_update();
            }
            break;
        default:
            break;
    }
}

// ---- A row ----

GameModeOption::GameModeOption(ResourceId id, Element* parent, std::function<void(const std::string&)> row_callback,
                               const std::string& row_mode_id, const std::string& name, const std::string& image_name)
    : Element(id, parent,
              event_mask(EventType::Click) | event_mask(EventType::Focus) | event_mask(EventType::Hover) |
                  event_mask(EventType::Update),
              "div", false),
      mode_id(row_mode_id),
      callback(std::move(row_callback)) {
    ContextId context = get_current_context();
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_width(100, Unit::Percent);
    // Fits the picture exactly: 120 high, with 8 of padding above and below.
    set_height(136);
    set_padding(8);
    set_border_left_width(2);
    set_border_color(color::Transparent);
    set_background_color(color::Transparent);
    set_cursor(Cursor::Pointer);
    set_color(color::Text);
    set_focusable(true);
    set_tab_index_auto();
    hover_style.set_background_color(color::Elevated);
    focus_style.set_color(color::SecondaryA80);

    image = context.create_element<Image>(this, image_name);
    image->set_width(120);
    image->set_height(120);
    // The minimum sizes keep the picture square when a long name presses on the row's width.
    image->set_min_width(120);
    image->set_min_height(120);

    text_column = context.create_element<Element>(this, 0u, std::string("div"), false);
    text_column->set_display(Display::Flex);
    text_column->set_flex_direction(FlexDirection::Column);
    text_column->set_justify_content(JustifyContent::Center);
    text_column->set_align_items(AlignItems::FlexStart);
    text_column->set_width_auto();
    text_column->set_margin_left(16);
    text_column->set_padding_top(8);
    text_column->set_padding_bottom(8);
    text_column->set_height(120);
    text_column->set_max_height(120);
    // A name that wraps past the column's 120 is cut off instead of making the row taller.
    text_column->set_overflow_y(Overflow::Hidden);
    name_label = context.create_element<Label>(text_column, name, theme::Typography::Header2);

    // The styles are registered by address, which is why they are members and why the pulse can
    // change focus_style later and apply it again.
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    debug_name = "GameModeOption " + mode_id;
}

GameModeOption::~GameModeOption() = default;

void GameModeOption::process_event(const Event& event) {
    switch (event.type) {
        // The callback may hide the menu and start the game, so nothing of the row is used after
        // it.
        case EventType::Click:
            if (callback)
                callback(mode_id);
            break;
        case EventType::Focus: {
            const bool active = std::get<EventFocus>(event.variant).active;
            set_style_enabled("focus", active);
            // The argument asks for smooth scrolling, so the flag is passed inverted; clearing it
            // afterwards makes the jump count for one focus event only.
            scroll_into_view(!instant_scroll_on_focus);
            instant_scroll_on_focus = false;
            // Starts the pulse when focus is gained. When it is lost, the update finds the style
            // disabled and does nothing.
            queue_update();
            break;
        }
        case EventType::Hover:
            set_style_enabled("hover", std::get<EventHover>(event.variant).active);
            break;
        case EventType::Update:
            // Each update recolours the focused row and queues the next one, so the pulse keeps
            // itself going and ends by itself once the focus style is off.
            if (is_style_enabled("focus")) {
                focus_style.set_color(get_pulse_color(750));
                apply_styles();
                queue_update();
            }
            break;
        default:
            break;
    }
}

}  // namespace reluxui
