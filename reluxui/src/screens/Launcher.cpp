// The launcher page, its option column, the ROM selection and the launcher's
// context and callbacks.

#include "reluxui/src/screens/Launcher.h"

#include "corevisor/src/threads/Threads.h"
#include "librelux/src/mods/Mods.h"
#include "librelux/src/runtime/Runtime.h"
#include "reluxui/src/core/Document.h"
#include "reluxui/src/core/Theme.h"
#include "reluxui/src/core/UiFiles.h"
#include "reluxui/src/core/UiState.h"
#include "reluxui/src/screens/ConfigRegistry.h"
#include "reluxui/src/screens/FrontendOptions.h"
#include "reluxui/src/screens/GameModeMenu.h"
#include "reluxui/src/screens/InContext.h"
#include "reluxui/src/screens/ModMenuHooks.h"
#include "reluxui/src/screens/Prompt.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace reluxui {

using screens_detail::in_context;
using theme::color;

namespace {

// Builds the page shown before the game runs and turns its rows into actions: loading a ROM,
// starting the game, opening the settings or quitting. This shared state holds what start-up
// registers; init_launcher_menu reads it to make the context, the page and the option column, and
// update_launcher_menu then runs against the result. The start row goes through select_rom until a
// ROM is valid, then to the game mode overlay or to start_game. Many elements are made in
// whichever context is open, so the entry points open the launcher's own context before calling
// out.
struct LauncherState {
    ContextId context = ContextId::null();
    LauncherMenu* menu = nullptr;
    std::function<void(LauncherMenu*)> init_callback;
    std::function<void(LauncherMenu*)> update_callback;
    const std::vector<relux::GameEntry>* supported_games = nullptr;
    GameStarter starter = nullptr;
};

// The state is constructed on the first call, so a registration made before init_launcher_menu
// finds it ready. The element and game list pointers in it own nothing.
LauncherState& launcher() {
    static LauncherState state;
    return state;
}

}  // namespace

// ---- The page ----

LauncherMenu::LauncherMenu(ResourceId id, Document* parent, ContextId launcher_context)
    : Element(id, parent, 0u, "div", false), context(launcher_context) {
    set_position(Position::Relative);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    set_background_color(color::Background1);

    // Made before its siblings, so that the title, the options and the version label, which are
    // positioned too, paint over whatever picture is put in here later.
    background_container = context.create_element<Element>(this, 0u, std::string("div"), false);
    background_container->set_position(Position::Absolute);
    background_container->set_top(0);
    background_container->set_left(0);
    background_container->set_width(100, Unit::Percent);
    background_container->set_height(100, Unit::Percent);

    title_wrapper = context.create_element<Element>(this, 0u, std::string("div"), false);
    title_wrapper->set_position(Position::Absolute);
    // The offsets place the title's top-left corner, and the translation then moves it back by
    // half its own size, so its centre lands on the point whatever the name's length. On a 1280 by
    // 720 page that centre is at 640, 180.
    title_wrapper->set_top(25, Unit::Percent);
    title_wrapper->set_left(50, Unit::Percent);
    title_wrapper->set_translate_2D(-50, -50, Unit::Percent);
    title_wrapper->set_width_auto();
    title_wrapper->set_height_auto();
    Label* title =
        context.create_element<Label>(title_wrapper, programconfig::get_program_name(), theme::Typography::Header1);
    title->set_color(color::Primary);

    // The inset makes this area the page less 24 on every side. The option column is positioned
    // against it, so the column's own offsets add to that margin.
    options_area = context.create_element<Element>(this, 0u, std::string("div"), false);
    options_area->set_position(Position::Absolute);
    options_area->set_inset(24);

    // Appended rather than "v" + ...: GCC 12 at -O3 reports a false overlap
    // (-Wrestrict) inside libstdc++ for a literal prepended to a string.
    version_label = context.create_element<Label>(
        this, std::string("v").append(relux::get_project_version().to_string()), LabelStyle::Normal);
    version_label->set_position(Position::Absolute);
    version_label->set_bottom(4);
    version_label->set_left(4);
}

LauncherMenu::~LauncherMenu() = default;

void LauncherMenu::update_version_label(bool covered) {
    // This runs on every launcher frame, so the style is touched only when the answer changes. The
    // flag starts as false, which matches a label that is created visible.
    if (covered == version_label_hidden)
        return;
    version_label_hidden = covered;
    version_label->set_visibility(covered ? Visibility::Hidden : Visibility::Visible);
}

void LauncherMenu::remove_default_title() {
    if (title_wrapper == nullptr)
        return;
    remove_child(title_wrapper->get_resource_id(), true);
    // Clearing the pointer makes a second call do nothing, and get_title_wrapper returns null from
    // here on.
    title_wrapper = nullptr;
}

GameOptionsMenu* LauncherMenu::init_game_options_menu(const std::u8string& game_id, const std::string& mod_game_id,
                                                      const std::string& display_name,
                                                      std::span<const uint8_t> thumbnail,
                                                      GameOptionsMenuLayout layout) {
    // A column made before goes with its rows (no caller of this program
    // makes a second one). Kept out of the area's children but alive, it
    // would outlive the document element it stands on.
    ContextId open = get_current_context();
    if (game_options_menu != nullptr) {
        // The context keeps a plain pointer to its autofocus element, so it must let go of the old
        // start row before that row is destroyed below. An autofocus element set to something else
        // is left alone.
        if (GameOption* start = game_options_menu->get_start_option(); start && open.get_autofocus_element() == start)
            open.set_autofocus_element(nullptr);
        options_area->remove_child(game_options_menu->get_resource_id(), true);
        game_options_menu = nullptr;
    }
    game_options_menu =
        open.create_element<GameOptionsMenu>(options_area, game_id, mod_game_id, display_name, thumbnail, layout);
    update_game_mod_id(mod_game_id);
    return game_options_menu;
}

Svg* LauncherMenu::set_launcher_background_svg(std::string_view file) {
    if (background_svg != nullptr) {
        // Empties the whole container, so anything else placed in it goes along with the old
        // picture. On the first call there is no picture yet and the container is left as it is.
        background_container->clear_children();
        background_svg = nullptr;
    }
    background_svg = get_current_context().create_element<Svg>(background_container, file);
    background_svg->set_position(Position::Absolute);
    background_svg->set_top(50, Unit::Percent);
    // Full width with automatic height keeps the picture's proportions. Top at half the page and a
    // shift up by half the picture's own height centre it, so a picture taller than the page
    // overflows equally above and below.
    background_svg->set_left(0);
    background_svg->set_width(100, Unit::Percent);
    background_svg->set_height_auto();
    background_svg->set_translate_2D(0, -50, Unit::Percent);
    return background_svg;
}

void LauncherMenu::show_game_mode_menu(const std::u8string& game_id, const std::string& display_name,
                                       std::span<const uint8_t> thumbnail) {
    if (game_options_menu != nullptr)
        game_options_menu->display_hide();
    // The overlay is made once and then only hidden and shown, so later calls reuse it and prepare
    // hands it the game's values again each time.
    if (game_mode_menu == nullptr)
        game_mode_menu = get_current_context().create_element<GameModeMenu>(this, this);
    game_mode_menu->display_show();
    game_mode_menu->prepare(game_id, display_name, thumbnail);
}

// Works in any state: without an overlay or a column the matching half is skipped, and a column
// without a start row is shown but given no focus.
void LauncherMenu::hide_game_mode_menu() {
    if (game_mode_menu != nullptr) {
        game_mode_menu->display_hide();
        game_mode_menu->release_images();
    }
    if (game_options_menu != nullptr) {
        game_options_menu->display_show();
        if (GameOption* start = game_options_menu->get_start_option()) {
            // The column was hidden a moment ago: the document's computed
            // style must show it before its row can take the focus.
            if (Rml::ElementDocument* document = context.get_document())
                document->UpdateDocument();
            start->focus();
        }
    }
}

// ---- The option column ----

GameOptionsMenu::GameOptionsMenu(ResourceId id, Element* parent, const std::u8string& game, const std::string& mod_game,
                                 const std::string& name, std::span<const uint8_t> thumbnail_bytes,
                                 GameOptionsMenuLayout column_layout)
    : Element(id, parent, 0u, "div", false),
      game_id(game),
      mod_game_id(mod_game),
      display_name(name),
      thumbnail(thumbnail_bytes),
      rom_valid(relux::is_rom_valid(game)),
      layout(column_layout) {
    // The thumbnail was stored as a view, not a copy, so the bytes behind it must stay alive as
    // long as this column, which passes them on when the game mode overlay opens.
    set_position(Position::Absolute);
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::Center);
    set_gap(8);
    set_width(50, Unit::Percent);
    set_height_auto();
    set_as_navigation_container(NavigationType::Vertical);
    set_nav_wrapping(true);
    // Left and Right pin a bottom corner, 48 from the page's edges once the area's own 24 is
    // added. Center puts the bottom edge a quarter of the way up the area and pulls the column
    // back by half its width: in an area 1232 wide the column is 616 wide, and its left edge moves
    // from 616 to 308.
    switch (layout) {
        case GameOptionsMenuLayout::Left:
            set_left(24);
            set_bottom(24);
            break;
        case GameOptionsMenuLayout::Center:
            set_left(50, Unit::Percent);
            set_bottom(25, Unit::Percent);
            set_translate_2D(-50, 0, Unit::Percent);
            break;
        case GameOptionsMenuLayout::Right:
            set_right(24);
            set_bottom(24);
            break;
    }
}

GameOptionsMenu::~GameOptionsMenu() = default;

// Needs the launcher's context open, since the row is made in the current one. The list keeps rows
// in creation order but does not own them; they are destroyed with the column's elements.
GameOption* GameOptionsMenu::add_option(const std::string& title, std::function<void()> callback) {
    GameOption* row = get_current_context().create_element<GameOption>(this, title, std::move(callback), layout);
    options.push_back(row);
    return row;
}

GameOption* GameOptionsMenu::add_start_game_or_load_rom_option(const std::string& load_rom_title,
                                                               const std::string& start_game_title) {
    // Added without a callback because the callback needs the row's own pointer, which exists only
    // after this call.
    GameOption* row = add_option(rom_valid ? start_game_title : load_rom_title, nullptr);
    row->set_as_primary_focus(true);
    get_current_context().set_autofocus_element(row);
    // The start title is captured by value because the parameter is gone by the time the row is
    // chosen. The ROM flag is read at each press, not when the row is built, so one row serves
    // both purposes: with no ROM the first press opens the dialog and, on success, retitles the
    // row, and the next press starts the game.
    row->set_callback([this, row, start_game_title] {
        if (!rom_valid) {
            select_rom([this, row, start_game_title](bool valid) {
                if (!valid)
                    return;
                rom_valid = true;
                // The title is changed with the launcher's context explicitly open, so this step
                // does not depend on which context is current when the dialog answers.
                in_context(launcher().context, [&] { row->set_title(start_game_title); });
            });
            return;
        }
        update_game_mod_id(mod_game_id);
        // Asked at each press, so mods enabled since the column was built count. With any game
        // mode on offer the choice moves to the overlay and nothing is started here.
        if (relux::mods::game_mode_count(mod_game_id, false) != 0) {
            if (LauncherMenu* page = launcher().menu)
                page->show_game_mode_menu(game_id, display_name, thumbnail);
            return;
        }
        start_game(game_id, "");
        // A starter that answered with a prompt started nothing: the
        // launcher stays under it.
        if (!is_prompt_open())
            hide_all_contexts();
    });
    start_option = row;
    return row;
}

// The order matters: the mod game id and the tab are set before the settings appear, and
// everything is hidden before they open, as hiding afterwards would take the settings away too.
void GameOptionsMenu::open_settings_tab(std::string_view tab_id) {
    update_game_mod_id(mod_game_id);
    config::set_tab(std::string(tab_id));
    hide_all_contexts();
    config::open();
}

GameOption* GameOptionsMenu::add_setup_controls_option(const std::string& title) {
    return add_option(title, [this] { open_settings_tab(config::controls::id); });
}

GameOption* GameOptionsMenu::add_settings_option(const std::string& title) {
    return add_option(title, [this] { open_settings_tab("general"); });
}

GameOption* GameOptionsMenu::add_mods_option(const std::string& title) {
    return add_option(title, [this] { open_settings_tab(config::mods::id); });
}

GameOption* GameOptionsMenu::add_exit_option(const std::string& title) {
    return add_option(title, [] { corevisor::quit(); });
}

// The order of these calls is the order on screen and of vertical navigation, which wraps from the
// last row to the first. With no ROM and no mods tab the column reads Load ROM, Controls,
// Settings, Exit.
void GameOptionsMenu::add_default_options() {
    add_start_game_or_load_rom_option("Load ROM", "Start Game");
    add_setup_controls_option("Controls");
    add_settings_option("Settings");
    // Without a mods tab the row would only open the settings on whatever
    // tab they showed last: a program that registers none has no such row.
    const std::vector<std::string> tabs = config::registered_tab_ids();
    if (std::find(tabs.begin(), tabs.end(), config::mods::id) != tabs.end())
        add_mods_option("Mods");
    add_exit_option("Exit");
}

void GameOptionsMenu::select_rom(const std::function<void(bool)>& callback) {
    // The callback is captured by reference, which relies on the dialog answering before this
    // method returns. Each answer reports once: a cancelled dialog gives false without a message,
    // a failed check shows its message first. The ROM flag is not touched here; the start row's
    // callback sets it.
    file::open_file_dialog([this, &callback](bool chosen, const std::filesystem::path& path) {
        if (!chosen) {
            callback(false);
            return;
        }
        // The qualified name reaches the library's function, which checks the file against this
        // game; unqualified, the name would find this method instead.
        const relux::RomValidationError result = relux::select_rom(path, game_id);
        if (result == relux::RomValidationError::Good) {
            callback(true);
            return;
        }
        message_box(rom_error_message(result).c_str());
        callback(false);
    });
}

std::string rom_error_message(relux::RomValidationError error) {
    using relux::RomValidationError;
    // A good result gives an empty text, so callers test for it before showing a box, as
    // select_rom does. A value without a case of its own gets the general message.
    switch (error) {
        case RomValidationError::Good:
            return {};
        case RomValidationError::FailedToOpen:
            return "Failed to open ROM file.";
        case RomValidationError::NotARom:
            return "This is not a valid ROM file.";
        case RomValidationError::IncorrectRom:
            return "This ROM is not the correct game.";
        case RomValidationError::NotYet:
            return "This game isn't supported yet.";
        case RomValidationError::IncorrectVersion:
            return "This ROM is the correct game, but the wrong version.\n"
                   "This project requires the NTSC-U N64 version of the game.";
        case RomValidationError::FailedToStore:
            // The image was the right one, but its copy could not be written:
            // the player must not be told the file is wrong.
            return "The ROM is correct, but it could not be saved to the program's data folder.";
        case RomValidationError::OtherError:
        default:
            return "An unknown error has occurred.";
    }
}

// ---- The launcher's context and callbacks ----

void init_launcher_menu() {
    LauncherState& state = launcher();
    state.context = create_context();
    state.menu = nullptr;
    in_context(state.context, [&] {
        // The pointer is stored before the init callback runs, so code called from there can
        // already use get_launcher_menu. A registered callback replaces the default one entirely
        // and must build its own option column.
        state.menu = state.context.create_element<LauncherMenu>(state.context.get_root_element(), state.context);
        if (state.init_callback)
            state.init_callback(state.menu);
        else
            default_launcher_init_callback(state.menu);
    });
}

void update_launcher_menu() {
    LauncherState& state = launcher();
    // No page exists before init_launcher_menu or after a reset, and then the update callback does
    // not run either.
    if (state.menu == nullptr)
        return;
    in_context(state.context, [&] {
        if (state.update_callback)
            state.update_callback(state.menu);
        // After the callback, which may have opened something over the page.
        state.menu->update_version_label(is_context_covered(state.context));
    });
}

ContextId get_launcher_context_id() { return launcher().context; }

LauncherMenu* get_launcher_menu() { return launcher().menu; }

void register_launcher_init_callback(std::function<void(LauncherMenu*)> callback) {
    launcher().init_callback = std::move(callback);
}

// Read on every update, so unlike the init callback this one also takes effect when registered
// after the page is built.
void register_launcher_update_callback(std::function<void(LauncherMenu*)> callback) {
    launcher().update_callback = std::move(callback);
}

void default_launcher_init_callback(LauncherMenu* menu) {
    const std::vector<relux::GameEntry>* games = launcher().supported_games;
    // Without a game the page keeps its title and version label but has no option column.
    if (games == nullptr || games->empty())
        return;
    const relux::GameEntry& game = games->front();
    GameOptionsMenu* column = menu->init_game_options_menu(game.game_id, game.mod_game_id, game.display_name,
                                                           game.launcher_data, GameOptionsMenuLayout::Center);
    update_game_mod_id(game.mod_game_id);
    column->add_default_options();
}

void set_supported_games(const std::vector<relux::GameEntry>* games) { launcher().supported_games = games; }

void set_game_starter(GameStarter starter) { launcher().starter = starter; }

void start_game(const std::u8string& game_id, const std::string& game_mode_id) {
    // Looked up on each start, so a replacement applies from the next one.
    if (GameStarter starter = launcher().starter)
        starter(game_id, game_mode_id);
    else
        relux::start_game(game_id, game_mode_id);
}

// Only drops the pointers and callbacks: the page's elements are not destroyed here, and the list
// of supported games and the starter stay as they were set.
void reset_launcher_for_tests() {
    LauncherState& state = launcher();
    state.context = ContextId::null();
    state.menu = nullptr;
    state.init_callback = nullptr;
    state.update_callback = nullptr;
}

}  // namespace reluxui
