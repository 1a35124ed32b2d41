// The mods menu: its layout, the list and selection, enabling, the drag that
// reorders, the per-mod configuration dialog and the footer's actions.

#include "reluxui/src/screens/ModMenu.h"

#include "corevisor/src/renderer/TexturePacks.h"
#include "corevisor/src/threads/Threads.h"
#include "librelux/src/mods/Mods.h"
#include "reluxui/src/core/Theme.h"
#include "reluxui/src/core/UiFiles.h"
#include "reluxui/src/core/UiState.h"
#include "reluxui/src/elements/Button.h"
#include "reluxui/src/elements/ConfigHeaderFooter.h"
#include "reluxui/src/elements/Label.h"
#include "reluxui/src/elements/Modal.h"
#include "reluxui/src/elements/Toggle.h"
#include "reluxui/src/renderer/TexturePackOptions.h"
#include "reluxui/src/screens/ConfigOptionsMenu.h"
#include "reluxui/src/screens/GameModeMenu.h"
#include "reluxui/src/screens/ModDetailsPanel.h"
#include "reluxui/src/screens/ModEntries.h"
#include "reluxui/src/screens/ModInstaller.h"
#include "reluxui/src/screens/ModMenuHooks.h"

#include <spawn.h>
#include <sys/wait.h>
#include <cerrno>
#include <cstring>
#include <list>
#include <optional>
#include <stdexcept>
#include <thread>
#include <variant>

// The process environment, handed to posix_spawnp below so that the opener starts with the same
// variables as this program.
extern char** environ;

namespace reluxui {

using theme::color;

// Starts the desktop's opener for the folder and returns without waiting for it. True means only
// that the opener was started; whether it then managed to show the folder is not learned. When it
// cannot be started, the player gets a message box and the result is false.
bool open_folder_on_desktop(const std::filesystem::path& folder) {
    const std::string path = folder.string();
    char opener[] = "xdg-open";
    // The argument vector takes pointers to writable characters, so the path is copied into a
    // buffer of its own and given the terminating zero that a vector of characters lacks.
    std::vector<char> argument(path.begin(), path.end());
    argument.push_back('\0');
    char* argv[] = {opener, argument.data(), nullptr};
    pid_t child = 0;
    // posix_spawnp looks the opener up in PATH and returns the error number itself instead of
    // setting errno, so the result is what gets compared and turned into text.
    const int error = posix_spawnp(&child, opener, nullptr, nullptr, argv, environ);
    if (error != 0) {
        const std::string text = error == ENOENT
                                     ? std::string("The mods folder cannot be opened: xdg-open was not found.")
                                     : "The mods folder cannot be opened: " + std::string(std::strerror(error)) + ".";
        message_box(text.c_str());
        return false;
    }
    // The opener is not waited for, but it is reaped once it ends. The reaper
    // may still wait when the process ends: it holds only the child's id and
    // touches nothing with a static destructor.
    std::thread([child] {
        int status = 0;
        // A signal can interrupt the wait before the child has ended; only that case waits again.
        // Any other failure ends the loop, and the exit status is dropped.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

namespace {

// The checks come before the element joins its parent: a menu that throws
// must leave nothing behind in the tree.
Element* checked_menu_parent(Element* parent) {
    // Both checks run while the base class's arguments are being evaluated, which is the last
    // moment before the Element constructor can attach anything. The id must be set first because
    // the menu takes it over at construction and asks for its mods by it from then on.
    if (get_game_mod_id().empty())
        throw std::runtime_error("ModMenu created before game mod ID was set. call update_game_mod_id() first.");
    if (mod_menu != nullptr)
        throw std::runtime_error("A mod menu exists already.");
    return parent;
}

}  // namespace

// Builds the whole element tree, connects the callbacks and fills the list last, since filling it
// writes to the body, the empty notice and the details panel, which must all exist by then.
ModMenu::ModMenu(ResourceId id, Element* parent)
    : Element(id, checked_menu_parent(parent), event_mask(EventType::Update)), game_mod_id(get_game_mod_id()) {
    // Marks this menu as the single live one; checked_menu_parent refuses a second until the
    // destructor has cleared the pointer.
    mod_menu = this;
    ContextId context = get_current_context();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex(1, 1, 100, Unit::Percent);
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::FlexStart);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);

    body = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart);
    body->set_as_navigation_container(NavigationType::Horizontal);
    body->set_flex(1, 1, 100, Unit::Percent);
    body->set_width(100, Unit::Percent);
    body->set_height(100, Unit::Percent);

    list_column = context.create_element<Container>(body, FlexDirection::Column, JustifyContent::Center);
    list_column->set_as_navigation_container(NavigationType::Vertical);
    list_column->set_as_primary_focus(true);
    list_column->set_display(Display::Block);
    list_column->set_flex_basis(100, Unit::Percent);
    list_column->set_align_items(AlignItems::Center);
    list_column->set_height(100, Unit::Percent);
    list_column->set_background_color(color::BGShadow);
    list_column->set_border_bottom_left_radius(16);
    list = context.create_element<ScrollContainer>(list_column, ScrollDirection::Vertical);

    details_panel = context.create_element<ModDetailsPanel>(body);
    if (theme::get_frontend_theme().mod_toggle_color_preset == kToggleColorPresetElevated)
        details_panel->get_enable_toggle()->set_color_preset(kToggleColorPresetElevated);
    configure_button = details_panel->get_configure_button();

    // Stands in for the body when there are no mods: create_mod_list shows exactly one of the two.
    // The empty elements before and after the label share out the free height, which keeps the
    // text in the middle.
    empty_notice = context.create_element<Container>(this, FlexDirection::Column, JustifyContent::SpaceBetween);
    empty_notice->set_flex(1, 1, 100, Unit::Percent);
    empty_notice->set_display(Display::None);
    context.create_element<Element>(empty_notice, 0u, std::string("div"), false);
    context.create_element<Label>(empty_notice, std::string("You have no mods. Go get some!"), LabelStyle::Header);
    context.create_element<Element>(empty_notice, 0u, std::string("div"), false);

    footer = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart);
    footer->set_as_navigation_container(NavigationType::Horizontal);
    footer->set_width(100, Unit::Percent);
    footer->set_align_items(AlignItems::Center);
    footer->set_background_color(color::BGShadow);
    footer->set_border_top_width(theme::border::width);
    footer->set_border_top_color(color::BorderSoft);
    footer->set_padding(20);
    footer->set_gap(20);
    footer->set_border_bottom_left_radius(16);
    footer->set_border_bottom_right_radius(16);
    install_button = context.create_element<Button>(footer, std::string("Install Mods"), ButtonStyle::Primary);
    // The filler grows to take the free width, which pushes the refresh and folder buttons to the
    // right end while the install button stays at the left.
    Element* filler = context.create_element<Element>(footer, 0u, std::string("div"), false);
    filler->set_flex(1, 0);
    refresh_button = context.create_element<IconButton>(footer, std::string("icons/Reset.svg"), ButtonStyle::Secondary,
                                                        IconButtonSize::XLarge);
    open_folder_button =
        context.create_element<Button>(footer, std::string("Open Mods Folder"), ButtonStyle::Secondary);

    // The picture of the row being dragged. It is a child of the menu and not of the list, with
    // absolute position, so it can move freely without shifting the rows; its top is therefore
    // counted from the menu's top.
    drag_view = context.create_element<ModEntryView>(this);
    drag_view->set_display(Display::None);
    drag_view->set_position(Position::Absolute);
    drag_view->set_selected(true);

    details_panel->set_mod_toggled_callback([this](bool enabled) { mod_toggled(enabled); });
    details_panel->set_mod_configure_pressed_callback([this] { mod_configure_requested(); });
    install_button->add_pressed_callback([this] { open_install_dialog(); });
    refresh_button->add_pressed_callback([this] { refresh_mods(true); });
    open_folder_button->add_pressed_callback([this] { open_mods_folder(); });

    // The dialog is made by the first menu and is not destroyed with it; a later menu finds the
    // pointer set and uses the same dialog again.
    if (mod_config_modal == nullptr) {
        // The dialog lives in a context of its own; a thread holds one at a time.
        ContextId own = try_close_current_context();
        create_mod_config_modal();
        if (!(own == ContextId::null()))
            own.open();
    }
    // The first fill takes the mods the manager already knows and does not scan the mods folder.
    refresh_mods(false);
}

ModMenu::~ModMenu() {
    // The pointer is cleared only when it still names this menu, so that destroying one menu
    // cannot unregister another.
    if (mod_menu == this)
        mod_menu = nullptr;
}

Element* ModMenu::get_list() const { return list; }

// A mod counts as enabled in the list when the player enabled it or when the manager enabled it
// automatically; the details panel's check mark follows the same rule.
bool ModMenu::shows_as_enabled(const relux::mods::ModDetails& details) const {
    return relux::mods::is_mod_enabled(details.mod_id) || relux::mods::is_mod_auto_enabled(details.mod_id);
}

// ---- The list ----

void ModMenu::refresh_mods(bool rescan) {
    // The old images are released before the list is built, because create_mod_list queues images
    // under the same names again; releasing them afterwards would drop the new ones.
    for (const std::string& name : loaded_thumbnails)
        release_image(name);
    // Once the game has started the folder is not scanned any more, even when a rescan is asked
    // for. The list is still rebuilt from what the manager holds.
    if (rescan && !corevisor::is_game_started())
        relux::mods::scan_mods();
    mod_details = relux::mods::get_all_mod_details(game_mod_id);
    create_mod_list();
}

// Rebuilds every row from mod_details. Entry i of entry_buttons shows entry i of mod_details, and
// the selection, toggling and dragging all index both with one number, so the two must keep the
// same order and length.
void ModMenu::create_mod_list() {
    ContextId context = get_current_context();
    list->clear_children();
    entry_buttons.clear();
    entry_spacers.clear();
    // The rows the old selection pointed to are gone. With -1 the handlers that need a mod return
    // early, which is also the lasting state of an empty list.
    selected_index = -1;
    for (uint32_t i = 0; i < mod_details.size(); ++i) {
        const relux::mods::ModDetails& details = mod_details[i];
        const std::string thumbnail = mod_thumbnail_name(details.mod_id);
        const std::vector<char>& bytes = relux::mods::get_mod_thumbnail(details.mod_id);
        // A mod without thumbnail bytes queues no image and is not remembered for release, though
        // its row is still given the name.
        if (!bytes.empty()) {
            queue_image_from_bytes_file(thumbnail, bytes);
            loaded_thumbnails.insert(thumbnail);
        }
        entry_spacers.push_back(context.create_element<ModEntrySpacer>(list));
        ModEntryButton* button = context.create_element<ModEntryButton>(list, i);
        button->set_mod_selected_callback([this](uint32_t index) { mod_selected(index); });
        button->set_mod_drag_callback([this](uint32_t index, const EventDrag& drag) { mod_dragged(index, drag); });
        button->set_mod_details(details);
        button->set_mod_thumbnail(thumbnail);
        button->set_mod_enabled(shows_as_enabled(details));
        entry_buttons.push_back(button);
    }
    // One spacer stands before each row, one after the last row, and one more at the very end that
    // serves as extra room during a drag. Three mods give five spacers: 0 to 2 before the rows, 3
    // after the last, and 4, the one back() returns.
    entry_spacers.push_back(context.create_element<ModEntrySpacer>(list));
    entry_spacers.push_back(context.create_element<ModEntrySpacer>(list));
    // Sized here so that drag_start can write each row's top by index.
    entry_tops.resize(entry_buttons.size());
    if (mod_details.empty()) {
        body->set_display(Display::None);
        empty_notice->set_display(Display::Flex);
    } else {
        body->set_display(Display::Flex);
        empty_notice->set_display(Display::None);
        mod_selected(0);
    }
}

// Moves the selection to one row and fills the details panel for it. An index past the last row is
// ignored. Selecting the row that is selected already is allowed and refreshes the panel, which
// drag_end relies on after the rows have changed their contents.
void ModMenu::mod_selected(uint32_t index) {
    if (index >= entry_buttons.size())
        return;
    // The old row gives up its mark and its primary focus first, so that one row at most holds
    // them. The bounds check covers the state with no selection.
    if (selected_index >= 0 && size_t(selected_index) < entry_buttons.size()) {
        entry_buttons[selected_index]->get_view()->set_selected(false);
        entry_buttons[selected_index]->set_as_primary_focus(false);
    }
    selected_index = int32_t(index);
    const relux::mods::ModDetails& details = mod_details[index];
    const std::string thumbnail = mod_thumbnail_name(details.mod_id);
    const relux::config::ConfigSchema& schema = relux::mods::get_mod_config_schema(details.mod_id);
    const bool auto_enabled = relux::mods::is_mod_auto_enabled(details.mod_id);
    const bool checked = relux::mods::is_mod_enabled(details.mod_id) || auto_enabled;
    const relux::mods::DeprecationStatus status = relux::mods::get_mod_deprecation_status(details.mod_id);
    const bool deprecated = relux::mods::is_mod_deprecated(details.mod_id, details.version);
    // The player may switch a mod only if it is neither deprecated nor automatically enabled, and,
    // once the game runs, only if it can be toggled at run time. An ordinary mod that is not
    // runtime toggleable is thus free before the start and locked after it.
    const bool toggle_enabled =
        !deprecated && !auto_enabled && (details.runtime_toggleable || !corevisor::is_game_started());
    const bool show_status = deprecated || auto_enabled;
    const bool configurable = !schema.options.empty();
    details_panel->set_mod_details(details, thumbnail, checked, toggle_enabled, show_status, configurable, status);
    entry_buttons[index]->get_view()->set_selected(true);
    entry_buttons[index]->set_as_primary_focus(true);
}

// Reads the state of every row again and not just of the toggled one, so a change that also
// affects whether other mods are enabled becomes visible at once.
void ModMenu::update_entry_opacities() {
    for (size_t i = 0; i < entry_buttons.size() && i < mod_details.size(); ++i)
        entry_buttons[i]->set_mod_enabled(shows_as_enabled(mod_details[i]));
}

void ModMenu::mod_toggled(bool enabled) {
    if (selected_index < 0)
        return;
    relux::mods::enable_mod(mod_details[selected_index].mod_id, enabled);
    update_entry_opacities();
}

// ---- Dragging ----

void ModMenu::mod_dragged(uint32_t row, const EventDrag& drag) {
    if (row >= entry_buttons.size())
        return;
    switch (drag.phase) {
        case DragPhase::Start:
            drag_start(row, drag);
            break;
        case DragPhase::Move:
            drag_move(row, drag);
            break;
        case DragPhase::End:
            drag_end(row);
            break;
        default:
            break;
    }
}

void ModMenu::drag_start(uint32_t row, const EventDrag& drag) {
    const float menu_top = get_absolute_top();
    // The tops are measured before the row is hidden and the spacers open, so drag_move compares
    // against the list as it stood at rest. They are not measured again during the drag.
    for (size_t i = 0; i < entry_buttons.size(); ++i)
        entry_tops[i] = entry_buttons[i]->get_offset_top();
    ModEntryButton* button = entry_buttons[row];
    const float width = button->get_client_width();
    const float height = button->get_client_height();
    const float left = button->get_absolute_left();
    const float top = button->get_absolute_top();
    // The real row leaves the layout while the floating view shows its mod. Its size and position
    // were read just above because a hidden element no longer has useful ones.
    button->set_display(Display::None);
    button->get_view()->set_focused(false);
    button->get_view()->queue_update();

    const relux::mods::ModDetails& details = mod_details[row];
    drag_view->set_display(Display::Flex);
    drag_view->set_mod_details(details);
    drag_view->set_mod_thumbnail(mod_thumbnail_name(details.mod_id));
    drag_view->set_mod_enabled(shows_as_enabled(details));
    drag_view->set_left(0, Unit::Px);
    // Both tops are absolute, so the difference is the position inside the menu: a row at 300 in a
    // menu that starts at 100 puts the view at 200.
    drag_view->set_top(top - menu_top, Unit::Px);
    drag_view->set_width(width, Unit::Px);
    drag_view->set_height(height, Unit::Px);

    drag_start_x = drag.x;
    drag_start_y = drag.y;
    drag_row_left = left;
    drag_row_top = top;
    // The drag begins with the row's own place as the target, so letting go without moving sets
    // the index it already had.
    drop_index = row;
    // The spacer before the hidden row opens to fill the gap the row left, and the one at the very
    // end opens to give room below the last row for the length of the drag.
    entry_spacers[row]->set_target_height(kModSpacerOpenHeight, false);
    entry_spacers[row]->set_active(true);
    entry_spacers.back()->set_target_height(kModSpacerOpenHeight, false);
}

// Follows the pointer vertically and moves the open gap when another row's top becomes the
// nearest. The horizontal position stays fixed.
void ModMenu::drag_move(uint32_t row, const EventDrag& drag) {
    const float dy = drag.y - drag_start_y;
    const float menu_top = get_absolute_top();
    const float scroll_top = list->get_scroll_top();
    drag_view->set_left(0, Unit::Px);
    drag_view->set_top(drag_row_top + dy - menu_top, Unit::Px);
    // The same position measured in the scrolled list. With a row top of 300, a pointer moved down
    // by 50, a menu top of 100 and a scroll of 40, the view sits at 250 and the place in the list
    // is 290.
    const float top_in_list = scroll_top + (drag_row_top + dy) - menu_top;
    const uint32_t candidate = nearest_entry_top(entry_tops, top_in_list);
    // Without a new target the spacers are left alone, so they are not set again by every small
    // movement.
    if (candidate == drop_index)
        return;
    // The old gap has to be closed while drop_index still holds the old target, since the slot is
    // computed from it; after the assignment the open spacer could no longer be found.
    ModEntrySpacer* old_slot = entry_spacers[mod_drop_slot(row, drop_index)];
    old_slot->set_target_height(0, true);
    old_slot->set_active(false);
    drop_index = candidate;
    ModEntrySpacer* new_slot = entry_spacers[mod_drop_slot(row, drop_index)];
    new_slot->set_target_height(kModSpacerOpenHeight, true);
    new_slot->scroll_into_view(!get_reduced_motion());
    new_slot->set_active(true);
}

// Ends the drag: restores the hidden row, closes the gap, tells the manager the new index and
// shows the resulting order.
void ModMenu::drag_end(uint32_t row) {
    ModEntryButton* button = entry_buttons[row];
    button->set_display(Display::Block);
    // This button is about to show whichever mod moves into its place, so it drops the mark and
    // the focus; mod_selected below gives them to the row where the dragged mod landed.
    button->get_view()->set_selected(false);
    button->set_as_primary_focus(false);
    ModEntrySpacer* slot = entry_spacers[mod_drop_slot(row, drop_index)];
    slot->set_target_height(0, false);
    slot->set_active(false);
    drag_view->set_display(Display::None);

    // The dragged mod's id is read from the old order, so this must come before mod_details is
    // fetched again.
    relux::mods::set_mod_index(game_mod_id, mod_details[row].mod_id, drop_index);
    mod_details = relux::mods::get_all_mod_details(game_mod_id);
    // The buttons are reused and not moved. If A, B, C becomes B, C, A, button 0 now shows B and
    // button 2 shows A. The thumbnails need no loading, as their names depend on the mod ids
    // alone.
    for (size_t i = 0; i < entry_buttons.size() && i < mod_details.size(); ++i) {
        entry_buttons[i]->set_mod_details(mod_details[i]);
        entry_buttons[i]->set_mod_thumbnail(mod_thumbnail_name(mod_details[i].mod_id));
        entry_buttons[i]->set_mod_enabled(shows_as_enabled(mod_details[i]));
    }
    mod_selected(drop_index);
    // A mod dropped in the last place scrolls to the end spacer and not to its own row. With three
    // rows that is index 2, where 2 + 1 reaches the count.
    if (drop_index + 1 >= entry_buttons.size())
        entry_spacers.back()->scroll_into_view(true);
    else
        entry_buttons[drop_index]->scroll_into_view(true);
    entry_spacers.back()->set_target_height(0, false);
}

// ---- Updates ----

void ModMenu::process_event(const Event& event) {
    if (event.type != EventType::Update)
        return;
    // The request is copied and cleared before the refresh, so a request made while the list is
    // being rebuilt is kept for the next update and not lost.
    if (pending_refresh) {
        pending_refresh = false;
        const bool rescan = pending_rescan;
        pending_rescan = false;
        refresh_mods(rescan);
    }
    const bool started = corevisor::is_game_started();
    // Starting the game ends installing and refreshing for this menu; nothing here enables these
    // buttons again.
    if (started) {
        install_button->set_enabled(false);
        refresh_button->set_enabled(false);
    }
    // The toggle was set when the mod was selected, but the game may have started since. Checking
    // at each update locks a mod that is not runtime toggleable without the player having to
    // select it again.
    if (selected_index >= 0 && size_t(selected_index) < mod_details.size()) {
        const relux::mods::ModDetails& details = mod_details[selected_index];
        if (relux::mods::is_mod_auto_enabled(details.mod_id) ||
            relux::mods::is_mod_deprecated(details.mod_id, details.version) || (started && !details.runtime_toggleable))
            details_panel->disable_toggle();
    }
}

// ---- The footer ----

void ModMenu::open_mods_folder() { open_folder_on_desktop(relux::mods::get_mods_directory()); }

// Hands the chosen files to the same entry as files dropped on the window. The callback captures
// nothing, so it does not depend on this menu; a dialog that reports no success changes nothing.
void ModMenu::open_install_dialog() {
    file::open_file_dialog_multiple([](bool success, const std::list<std::filesystem::path>& paths) {
        if (!success)
            return;
        // The open context is given up for the call, since drop_files opens the settings itself,
        // and is restored afterwards only if there was one.
        ContextId previous = try_close_current_context();
        drop_files(std::vector<std::filesystem::path>(paths.begin(), paths.end()));
        if (!(previous == ContextId::null()))
            previous.open();
    });
}

// ---- A mod's configuration ----

void ModMenu::mod_configure_requested() {
    if (selected_index < 0 || mod_config_modal == nullptr)
        return;
    // Builds the dialog's contents for the selected mod in the dialog's own context, then gives
    // the thread its former context back before opening the dialog.
    const relux::mods::ModDetails details = mod_details[selected_index];
    Modal* modal = mod_config_modal;
    ContextId previous = try_close_current_context();
    ContextId dialog = modal->get_context();
    dialog.open();
    modal->set_on_close_callback([this] { config_modal_closed(); });

    Container* bar = modal->header->left;
    bar->set_padding(16);
    bar->set_padding_left(20);
    bar->set_gap(24);
    bar->set_flex(1, 1, 100, Unit::Percent);
    // The dialog is shared by all mods, so what the last opening left is removed first; otherwise
    // each opening would add another button and title. The body is cleared below for the same
    // reason.
    bar->clear_children();
    Button* back = dialog.create_element<Button>(bar, std::string("Back"), ButtonStyle::Secondary, ButtonSize::Medium);
    back->add_pressed_callback([modal] { modal->close(); });
    config_back_button = back;
    // The back action takes two steps: from anywhere else in the dialog it first moves the focus
    // to the Back button, and only when that is focused does it close.
    modal->set_menu_action_callback(
        MenuAction::Back,
        [modal, back, dialog]() mutable {
            if (dialog.get_focused_element() != back)
                back->focus();
            else
                modal->close();
        },
        "");
    dialog.create_element<Label>(bar, details.display_name, theme::Typography::Header3);

    modal->body->clear_children();
    // A running mod reads its page while the player edits it: every access
    // of the dialog holds the mod manager's lock over the pages.
    dialog.create_element<ConfigPageOptionsMenu>(modal->body, relux::mods::get_mod_config(details.mod_id), false,
                                                 &relux::mods::mod_config_lock());

    dialog.close();
    if (!(previous == ContextId::null()))
        previous.open();
    modal->open();
    back->focus();
}

// Saves the mod's page, returns the focus to the configure button and then applies the option that
// switches a texture pack, if the mod has one. A mod without a page only gets the focus step.
void ModMenu::config_modal_closed() {
    if (selected_index < 0 || size_t(selected_index) >= mod_details.size())
        return;
    const std::string mod_id = mod_details[selected_index].mod_id;
    const bool has_page = relux::mods::get_mod_config(mod_id) != nullptr;
    // The writer thread writes the option file, as it does for every other
    // change of the page; the values are read through the manager's lock.
    if (has_page)
        relux::mods::save_mod_config(mod_id);
    focus_mod_configure_button();
    if (!has_page)
        return;
    // The search ends at the first option that is recognised, so at most one option of a mod
    // switches its texture pack.
    for (const relux::config::ConfigOption& option : relux::mods::get_mod_config_schema(mod_id).options)
        if (handle_special_config_options(option, relux::mods::get_mod_config_value(mod_id, option.id)))
            break;
}

// Returns whether the option is the one that enables a texture pack, not whether anything was
// switched: with no mod selected, or a value of an unexpected type, it still returns true and
// changes nothing.
bool ModMenu::handle_special_config_options(const relux::config::ConfigOption& option,
                                            const relux::config::ConfigOptionValue& value) {
    if (!renderer::is_texture_pack_enable_config_option(option, true))
        return false;
    if (selected_index < 0)
        return true;
    const std::string& mod_id = mod_details[selected_index].mod_id;
    // Stays empty unless the value's type fits the option's. A Bool counts as it is; for an Enum
    // choice 0 means off and any other means on, so 2 enables the pack.
    std::optional<bool> enable;
    if (option.type == relux::config::ConfigOptionType::Bool && std::holds_alternative<bool>(value))
        enable = std::get<bool>(value);
    else if (option.type == relux::config::ConfigOptionType::Enum && std::holds_alternative<uint32_t>(value))
        enable = std::get<uint32_t>(value) != 0;
    if (enable.has_value()) {
        if (*enable)
            renderer::secondary_enable_texture_pack(mod_id);
        else
            renderer::secondary_disable_texture_pack(mod_id);
    }
    return true;
}

// Applies the same rule to a bare number: 0 disables the selected mod's texture pack, anything
// else enables it.
void ModMenu::mod_hd_textures_enabled_changed(uint32_t value) {
    if (selected_index < 0)
        return;
    const std::string& mod_id = mod_details[selected_index].mod_id;
    if (value != 0)
        renderer::secondary_enable_texture_pack(mod_id);
    else
        renderer::secondary_disable_texture_pack(mod_id);
}

// This and the two functions below pass a changed value to the manager for the selected mod, each
// with the type its option holds; without a selection the change is dropped.
void ModMenu::mod_enum_option_changed(const std::string& option_id, uint32_t value) {
    if (selected_index >= 0)
        relux::mods::set_mod_config_value(mod_details[selected_index].mod_id, option_id, value);
}

void ModMenu::mod_string_option_changed(const std::string& option_id, const std::string& value) {
    if (selected_index >= 0)
        relux::mods::set_mod_config_value(mod_details[selected_index].mod_id, option_id, value);
}

void ModMenu::mod_number_option_changed(const std::string& option_id, double value) {
    if (selected_index >= 0)
        relux::mods::set_mod_config_value(mod_details[selected_index].mod_id, option_id, value);
}

}  // namespace reluxui
