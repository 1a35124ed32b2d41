// The launcher and its game mode menu on the real UI state, with the real
// ROM check and mod manager underneath: the page, the option column's rows
// and their actions, the start-or-load row through the UI's file-dialog seam
// and a fake game start, the game mode menu built from mods in the mods
// folder, and the mods menu hooks without a menu.

#include "corevisor/src/threads/Threads.h"
#include "librelux/src/files/Files.h"
#include "librelux/src/mods/Mods.h"
#include "librelux/src/rom/Rom.h"
#include "reluxui/src/core/Theme.h"
#include "reluxui/src/core/UiFiles.h"
#include "reluxui/src/elements/Modal.h"
#include "tests/fixtures/ModPackages.h"
#include "tests/fixtures/SyntheticRom.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/reluxui/screens/ScreensUiTestSupport.h"

#include <xxhash.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace reluxui;
using phc::test::manifest_text;
using phc::test::TempFolder;
using screens_test::ScreensUiTest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kProgramName = "Launcher Test Program";
constexpr const char* kRomName = "POWDERHOP TEST";
constexpr const char* kModGame = "launcher_game";
const std::u8string kGameId = u8"launcher.test.game";
const std::string kGameIdText = "launcher.test.game";

// What the fakes saw.
struct Seen {
    int dialog_opens = 0;
    std::optional<fs::path> dialog_answer;  // none: the player cancels
    std::vector<std::string> started_modes;
    std::vector<std::string> started_games;
    std::map<std::string, int> queued;  // image name -> times queued
    std::set<std::string> released;
};
Seen& seen() {
    static Seen state;
    return state;
}

bool scripted_dialog(bool, std::vector<fs::path>& chosen) {
    ++seen().dialog_opens;
    if (!seen().dialog_answer)
        return false;
    chosen = {*seen().dialog_answer};
    return true;
}

// The game start as the runtime's: the game counts as started from then on.
void fake_start(const std::u8string& game_id, const std::string& mode_id) {
    seen().started_games.emplace_back(game_id.begin(), game_id.end());
    seen().started_modes.push_back(mode_id);
    reluxui_test::steering().game_started = true;
}

// Draws nothing; records the images queued and released.
class NullRml : public Rml::RenderInterface {
public:
    void RenderGeometry(Rml::Vertex*, int, int*, int, Rml::TextureHandle, const Rml::Vector2f&) override {}
    void EnableScissorRegion(bool) override {}
    void SetScissorRegion(int, int, int, int) override {}
};
class ImageRecorder : public UiRenderer {
public:
    void init(plume::RenderInterface*, plume::RenderDevice*) override {}
    void reset() override {}
    Rml::RenderInterface* get_rml_interface() override { return &rml_; }
    void start(plume::RenderCommandList*, int, int) override {}
    void end(plume::RenderCommandList*, plume::RenderFramebuffer*) override {}
    void queue_image_from_bytes_file(const std::string& name, const std::vector<char>&) override {
        ++seen().queued[name];
        seen().released.erase(name);
    }
    void queue_image_from_bytes_rgba32(const std::string&, const std::vector<char>&, uint32_t, uint32_t) override {}
    void release_image(const std::string& name) override { seen().released.insert(name); }

private:
    NullRml rml_;
};

// A mod in the mods folder.
struct Mod {
    std::string id;
    std::string extra{};  // more manifest members
    std::string thumbnail{};
};

class LauncherTest : public ScreensUiTest {
protected:
    void install_hooks(FrontendHooks& hooks) override {
        add_screen_hooks(hooks);
        hooks.init_config_modal = nullptr;
        set_frontend_hooks(hooks);
    }
    // The UI comes up in each test once its ROM, mods and tabs are in place.
    void start_ui() override {}

    void SetUp() override {
        seen() = Seen{};
        set_ui_renderer_factory([]() -> std::unique_ptr<UiRenderer> { return std::make_unique<ImageRecorder>(); });
        ScreensUiTest::SetUp();
        reluxui_test::steering().game_started = false;
        programconfig::set_program_name(kProgramName);
        file::set_file_dialog_runner(&scripted_dialog);
        set_game_starter(&fake_start);
        set_supported_games(&games);
    }
    void TearDown() override {
        bring_down();
        set_supported_games(nullptr);
        set_game_starter(nullptr);
        file::set_file_dialog_runner(nullptr);
        corevisor::exited.store(false);
        corevisor::game_status.store(corevisor::GameStatus::None);
        ScreensUiTest::TearDown();
    }

    // A fresh data folder with the game registered (by the digest of the good
    // image), the stored copy when asked, and the mods given, scanned, in
    // that mod order.
    void prepare(bool rom_stored, const std::vector<Mod>& mods = {}) {
        bring_down();
        data.emplace();
        relux::register_config_path(data->path());
        relux::GameEntry entry;
        entry.rom_hash = XXH3_64bits(good_rom.data(), good_rom.size());
        entry.internal_name = kRomName;
        entry.display_name = "Launcher Test";
        entry.game_id = kGameId;
        entry.mod_game_id = kModGame;
        entry.launcher_data = std::span<const uint8_t>(game_thumbnail);
        relux::register_game(entry);
        games = {entry};
        if (rom_stored) {
            TempFolder::write_file(data->path() / entry.stored_filename(), good_rom);
            relux::check_all_stored_roms();
        }
        relux::mods::initialize_mods();
        relux::mods::register_game(kModGame);
        for (const Mod& mod : mods) {
            std::vector<phc::test::PackageMember> members{{"mod.json", manifest_text(mod.id, kModGame, mod.extra)}};
            if (!mod.thumbnail.empty())
                members.emplace_back("thumb.png", mod.thumbnail);
            phc::test::write_folder_package(relux::mods::get_mods_directory() / mod.id, members);
        }
        testing::internal::CaptureStdout();
        relux::mods::scan_mods();
        testing::internal::GetCapturedStdout();
        for (size_t i = 0; i < mods.size(); ++i)
            relux::mods::set_mod_index(kModGame, mods[i].id, i);
    }
    // The settings' tabs registered as at start-up (with a mods tab when
    // asked), the UI with the launcher, then the settings modal.
    void bring_up(bool mods_tab = false) {
        config::create_tab("Menu", "phc_menu", nullptr, nullptr, nullptr);
        config::create_tab("General", "general", nullptr, nullptr, nullptr);
        config::create_tab("Controls", "controls", nullptr, nullptr, nullptr);
        if (mods_tab)
            config::create_tab("Mods", std::string(config::mods::id), nullptr, nullptr, nullptr);
        init_hook(nullptr, nullptr);
        up = true;
        config::finalize();
        config::init_modal();
        pass();
    }
    void bring_down() {
        if (up) {
            deinit_hook();
            up = false;
        }
        config::reset_for_tests();
        reset_launcher_for_tests();
        reset_mod_menu_hooks_for_tests();
        relux::mods::close_mods();
        relux::reset_games_for_tests();
        relux::register_config_path({});
        data.reset();
        reluxui_test::steering().game_started = false;
        seen() = Seen{};
    }

    LauncherMenu* page() { return get_launcher_menu(); }
    GameOptionsMenu* column() { return page()->get_game_options_menu(); }
    GameOption* row(size_t index) { return column()->get_options().at(index); }
    GameModeMenu* mode_menu() { return page()->get_game_mode_menu(); }
    ContextId launcher() { return get_launcher_context_id(); }
    bool shown(ContextId context) { return is_context_shown(context); }
    bool mode_menu_shown() { return mode_menu() != nullptr && mode_menu()->get_display() != Display::None; }
    std::string title_of(GameOption* option) { return text_after_pass(option->get_label()); }
    // A menu action on the overlay inside its context, as the UI pass delivers it.
    void action(Element* element, MenuAction what) {
        launcher().open();
        element->handle_event(Event::menu_action_event(what));
        launcher().close();
    }
    // The file the dialog answers with, of each kind.
    fs::path answer_file(const std::string& kind) {
        const fs::path file = dialog_folder / (kind + ".z64");
        if (kind == "good")
            TempFolder::write_file(file, good_rom);
        else if (kind == "garbage")
            TempFolder::write_text(file, "this is no cartridge image at all");
        else if (kind == "other_game")
            TempFolder::write_file(file, phc::test::synthetic_rom(0x10000, "ANOTHER GAME", 2));
        else if (kind == "wrong_version")
            TempFolder::write_file(file, phc::test::synthetic_rom(0x10000, kRomName, 3));
        return file;  // "missing": not written
    }

    const std::vector<uint8_t> good_rom = phc::test::synthetic_rom(0x10000, kRomName, 1);
    const std::vector<uint8_t> game_thumbnail = {0x89, 'P', 'N', 'G', 1, 2, 3};
    std::vector<relux::GameEntry> games;
    std::optional<TempFolder> data;
    TempFolder dialog_folder;
    bool up = false;
};

// The page's four layers in order, the title in the program's name and the
// Primary colour, the version right after "v", and the centred column with
// the default rows, the start row focused whenever the launcher shows.
TEST_F(LauncherTest, ThePageShowsTheProgramTheVersionAndTheDefaultRows) {
    prepare(false);
    relux::set_project_version(relux::Version(0, 4, 12, "-test"));
    bring_up();
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(page()->get_type_name(), "LauncherMenu");
    EXPECT_EQ(page()->get_children(),
              (std::vector<Element*>{page()->get_background_container(), page()->get_title_wrapper(),
                                     page()->get_options_area(), page()->get_version_label()}));
    ASSERT_EQ(page()->get_title_wrapper()->get_children().size(), 1u);
    auto* title = dynamic_cast<Label*>(page()->get_title_wrapper()->get_children()[0]);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(text_after_pass(title), kProgramName);
    EXPECT_EQ(shown_colour(title, Rml::PropertyId::Color), rml_colour(theme::get_theme_color(theme::color::Primary)));
    EXPECT_EQ(text_after_pass(page()->get_version_label()), "v0.4.12-test");

    ASSERT_NE(column(), nullptr);
    EXPECT_EQ(column()->get_type_name(), "GameOptionsMenu");
    EXPECT_TRUE(column()->get_game_id() == kGameId);
    EXPECT_EQ(column()->get_layout(), GameOptionsMenuLayout::Center);
    EXPECT_EQ(get_game_mod_id(), kModGame);
    std::vector<std::string> titles;
    for (GameOption* option : column()->get_options())
        titles.push_back(title_of(option));
    EXPECT_EQ(titles, (std::vector<std::string>{"Load ROM", "Controls", "Settings", "Exit"}))
        << "no mods tab is registered: no Mods row";
    EXPECT_EQ(column()->get_start_option(), row(0));
    EXPECT_EQ(launcher().get_autofocus_element(), row(0));

    // Not started and nothing else shown: the UI pass shows the launcher.
    EXPECT_TRUE(shown(launcher()));
    pass();
    EXPECT_TRUE(focused(row(0)));
    relux::set_project_version(relux::Version());
}

// The start row as a table: the stored ROM, the dialog's answer, how often the
// row is chosen and the game modes that mods offer, to the row's title, the
// check's outcome, the message, the game start and what is shown after.
TEST_F(LauncherTest, TheStartRowLoadsChecksAndStartsAsTheRomAndTheModsSay) {
    enum class Modes { None, Enabled, OnlyDisabled };
    struct Case {
        bool rom_stored;
        const char* answer;  // the dialog's file kind; null: cancelled
        int presses;
        Modes modes;
        const char* title;
        bool rom_valid;
        const char* message;  // the message box's text; "" for none
        int dialog_opens;
        bool started;
        bool mode_menu;
    };
    const char* wrong_version =
        "This ROM is the correct game, but the wrong version.\n"
        "This project requires the NTSC-U N64 version of the game.";
    const Case cases[] = {
        {false, nullptr, 1, Modes::None, "Load ROM", false, "", 1, false, false},
        {false, "missing", 1, Modes::None, "Load ROM", false, "Failed to open ROM file.", 1, false, false},
        {false, "garbage", 1, Modes::None, "Load ROM", false, "This is not a valid ROM file.", 1, false, false},
        {false, "other_game", 1, Modes::None, "Load ROM", false, "This ROM is not the correct game.", 1, false, false},
        {false, "wrong_version", 1, Modes::None, "Load ROM", false, wrong_version, 1, false, false},
        // A failure leaves the row as it was: the player tries again.
        {false, "garbage", 2, Modes::None, "Load ROM", false, "This is not a valid ROM file.", 2, false, false},
        // A good ROM retitles the row and does not start the game yet.
        {false, "good", 1, Modes::None, "Start Game", true, "", 1, false, false},
        {false, "good", 2, Modes::None, "Start Game", true, "", 1, true, false},
        {false, "good", 2, Modes::Enabled, "Start Game", true, "", 1, false, true},
        {true, nullptr, 1, Modes::None, "Start Game", true, "", 0, true, false},
        {true, nullptr, 1, Modes::Enabled, "Start Game", true, "", 0, false, true},
        // A disabled mod's game mode does not count.
        {true, nullptr, 1, Modes::OnlyDisabled, "Start Game", true, "", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << c.rom_stored << ", answer " << (c.answer ? c.answer : "cancel")
                                        << ", presses " << c.presses << ", modes " << int(c.modes));
        std::vector<Mod> mods;
        if (c.modes == Modes::Enabled)
            mods.push_back({"moded", "\"custom_gamemode\": true"});
        if (c.modes == Modes::OnlyDisabled)
            mods.push_back({"resting", "\"custom_gamemode\": true, \"enabled_by_default\": false"});
        prepare(c.rom_stored, mods);
        if (c.answer)
            seen().dialog_answer = answer_file(c.answer);
        bring_up();
        EXPECT_EQ(title_of(row(0)), c.rom_stored ? "Start Game" : "Load ROM");
        testing::internal::CaptureStdout();
        for (int i = 0; i < c.presses; ++i)
            press(row(0));
        const std::string printed = testing::internal::GetCapturedStdout();

        EXPECT_EQ(row(0)->get_title(), c.title);
        if (!c.started) {
            EXPECT_EQ(title_of(row(0)), c.title);
        }
        EXPECT_EQ(column()->is_rom_valid(), c.rom_valid);
        EXPECT_EQ(seen().dialog_opens, c.dialog_opens);
        if (*c.message != 0) {
            EXPECT_NE(printed.find(std::string("[ERROR] ") + c.message + "\n"), std::string::npos) << printed;
        } else
            EXPECT_EQ(printed.find("[ERROR]"), std::string::npos) << printed;
        EXPECT_EQ(fs::exists(data->path() / "launcher.test.game.z64"), c.rom_valid);
        if (c.started) {
            EXPECT_EQ(seen().started_games, std::vector<std::string>{kGameIdText});
            EXPECT_EQ(seen().started_modes, std::vector<std::string>{""});
        } else {
            EXPECT_TRUE(seen().started_modes.empty());
        }
        // Started: every context hidden, and the launcher stays away.
        pass();
        EXPECT_EQ(shown(launcher()), !c.started);
        EXPECT_FALSE(is_any_context_shown() && c.started);
        EXPECT_EQ(mode_menu_shown(), c.mode_menu);
        EXPECT_EQ(column()->get_display() == Display::None, c.mode_menu);
    }
}

// The footer of a modal over the launcher puts its hints in the bottom-left
// corner, where the version label is: the label is hidden while another
// context covers the launcher and shown again once it is alone.
TEST_F(LauncherTest, TheVersionLabelHidesWhileAContextCoversTheLauncher) {
    prepare(true);
    bring_up();
    Label* label = page()->get_version_label();
    const auto hidden = [&] {
        const Rml::Property* value = label->get_base()->GetLocalProperty(Rml::PropertyId::Visibility);
        return value != nullptr && value->Get<int>() == int(Rml::Style::Visibility::Hidden);
    };
    pass();
    EXPECT_FALSE(hidden());
    config::open();
    pass();
    EXPECT_TRUE(hidden()) << "the settings cover the launcher";
    config::close();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        pass();
    } while (is_context_covered(launcher()) && std::chrono::steady_clock::now() < deadline);
    pass();
    EXPECT_FALSE(hidden()) << "the launcher is alone again";
    open_info_prompt("Header", "Text", "OK", nullptr, ButtonStyle::Elevated);
    pass();
    EXPECT_TRUE(hidden()) << "a prompt covers it too";
}

// A starter that answers with a prompt (the frontend preview's, which has no
// game to start) leaves the launcher shown under its prompt.
void prompting_start(const std::u8string&, const std::string&) {
    open_info_prompt("Frontend Preview", "Nothing to start.", "OK", nullptr, ButtonStyle::Elevated);
}

// One row looks chosen at a time, the one the input used last chose: the
// pointer rests on "Settings" while the arrow keys move the focus up the
// column, and only the focused row keeps the look; the mouse moving again
// gives it back to the row under the pointer, and the focus goes.
TEST_F(LauncherTest, OnlyTheRowTheLastInputChoseLooksChosen) {
    prepare(true);
    bring_up();
    pass();
    const auto looks_chosen = [&] {
        std::vector<std::string> rows;
        for (GameOption* option : column()->get_options())
            if (option->is_style_enabled("hover") || option->is_style_enabled("focus"))
                rows.push_back(option->get_title());
        return rows;
    };
    // The column is centred by a translation, which its offsets leave out:
    // the row's middle is the window's.
    const Rml::Vector2f corner = row(2)->get_base()->GetAbsoluteOffset(Rml::BoxArea::Border);
    const Rml::Vector2f size = row(2)->get_base()->GetBox().GetSize(Rml::BoxArea::Border);
    const int x = state().context->GetDimensions().x / 2, y = int(corner.y + size.y / 2);
    pass_with({motion(x, y)});
    pass();
    EXPECT_EQ(looks_chosen(), std::vector<std::string>{"Settings"});
    // The first key puts the focus where the pointer was; the next ones move it.
    for (const char* focused_title : {"Settings", "Controls", "Start Game"}) {
        pass_with({key(SDLK_UP)});
        pass();
        EXPECT_EQ(looks_chosen(), std::vector<std::string>{focused_title}) << "after Up";
    }
    pass_with({motion(x + 150, y)});
    pass();
    EXPECT_EQ(looks_chosen(), std::vector<std::string>{"Settings"}) << "the mouse moved again";
}

TEST_F(LauncherTest, AStarterThatAnswersWithAPromptLeavesTheLauncherShown) {
    prepare(true);
    bring_up();
    set_game_starter(&prompting_start);
    press(row(0));
    pass();
    EXPECT_TRUE(is_prompt_open());
    EXPECT_TRUE(shown(launcher()));
    EXPECT_EQ(text_after_pass(get_prompt_elements().header), "Frontend Preview");
}

// Without a program name the launcher cannot be built: the exception goes to
// the caller and the launcher's context holds nothing of the failed page.
TEST_F(LauncherTest, WithoutAProgramNameTheLauncherThrowsAndLeavesNothingBehind) {
    prepare(true);
    bring_up();
    programconfig::set_program_name("");
    EXPECT_THROW(init_launcher_menu(), std::runtime_error);
    programconfig::set_program_name(kProgramName);
    EXPECT_EQ(get_launcher_menu(), nullptr);
    launcher().open();
    EXPECT_TRUE(launcher().get_root_element()->get_children().empty());
    launcher().close();
    pass();
}

// The settings rows open the settings modal over nothing else on their tab:
// "Controls", "Settings", and "Mods" where a mods tab is registered (the only
// program with a Mods row); "Exit" quits.
TEST_F(LauncherTest, TheSettingsRowsOpenTheirTabsAndExitQuits) {
    struct Case {
        size_t row;
        int before;  // the tab selected before
        int after;
        bool mods_tab;
    };
    const Case cases[] = {{1, 0, 2, false}, {2, 2, 1, false}, {1, 3, 2, true}, {3, 2, 3, true}, {3, 0, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " from tab " << c.before << " mods tab " << c.mods_tab);
        prepare(true);
        bring_up(c.mods_tab);
        std::vector<std::string> titles;
        for (GameOption* option : column()->get_options())
            titles.push_back(title_of(option));
        const std::vector<std::string> expected =
            c.mods_tab ? std::vector<std::string>{"Start Game", "Controls", "Settings", "Mods", "Exit"}
                       : std::vector<std::string>{"Start Game", "Controls", "Settings", "Exit"};
        EXPECT_EQ(titles, expected);
        config::set_tab(config::registered_tab_ids()[c.before]);
        pass();
        ASSERT_TRUE(shown(launcher()));
        update_game_mod_id("");
        press(row(c.row));
        pass();
        EXPECT_EQ(config::get_config_modal()->get_selected_tab(), c.after);
        EXPECT_TRUE(shown(config::get_config_context_id()));
        EXPECT_FALSE(shown(launcher()));
        EXPECT_EQ(get_game_mod_id(), kModGame);
        EXPECT_TRUE(seen().started_modes.empty());
        EXPECT_FALSE(corevisor::exited.load());
    }
    press(row(4));  // the last case has the Mods row: Exit is the fifth
    EXPECT_TRUE(corevisor::exited.load());
    EXPECT_TRUE(seen().started_modes.empty());
}

// Only the last update callback registered runs, once a pass while the
// launcher is shown, with the page; an init callback replaces the default.
TEST_F(LauncherTest, ASecondCallbackReplacesTheFirst) {
    prepare(false);
    std::vector<std::string> heard;
    register_launcher_update_callback([&](LauncherMenu*) { heard.push_back("first"); });
    register_launcher_update_callback(
        [&](LauncherMenu* menu) { heard.push_back(menu == get_launcher_menu() ? "second" : "other page"); });
    register_launcher_init_callback([&](LauncherMenu*) { heard.push_back("init one"); });
    register_launcher_init_callback([&](LauncherMenu* menu) {
        heard.push_back("init two");
        menu->remove_default_title();
        menu->remove_default_title();
    });
    bring_up();
    pass();
    EXPECT_EQ(heard, (std::vector<std::string>{"init two", "second", "second"}));
    EXPECT_EQ(column(), nullptr) << "the default init did not run";
    EXPECT_EQ(page()->get_title_wrapper(), nullptr);
    EXPECT_EQ(page()->get_children().size(), 3u);
    // Hidden, the launcher hears nothing.
    hide_all_contexts();
    reluxui_test::steering().game_started = true;
    pass();
    EXPECT_EQ(heard.size(), 3u);
}

// The column's place and its rows' alignment in each layout.
TEST_F(LauncherTest, TheColumnStandsWhereItsLayoutSays) {
    using PropertyId = Rml::PropertyId;
    struct Case {
        GameOptionsMenuLayout layout;
        std::optional<float> left, right;
        std::optional<float> bottom_percent;
    };
    prepare(false);
    register_launcher_init_callback([](LauncherMenu*) {});
    bring_up();
    const Case cases[] = {
        {GameOptionsMenuLayout::Left, 24.0f, std::nullopt, std::nullopt},
        {GameOptionsMenuLayout::Center, std::nullopt, std::nullopt, 25.0f},
        {GameOptionsMenuLayout::Right, std::nullopt, 24.0f, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.layout));
        launcher().open();
        GameOptionsMenu* menu = page()->init_game_options_menu(kGameId, kModGame, "Launcher Test", {}, c.layout);
        GameOption* option = menu->add_option("Row", [] {});
        launcher().close();
        EXPECT_EQ(page()->get_game_options_menu(), menu);
        EXPECT_EQ(page()->get_options_area()->get_children(), std::vector<Element*>{menu});
        const auto length = [&](PropertyId id) -> std::optional<Rml::Property> {
            const Rml::Property* value = menu->get_base()->GetLocalProperty(id);
            return value ? std::optional<Rml::Property>(*value) : std::nullopt;
        };
        const auto dp = [&](PropertyId id, std::optional<float> want) {
            std::optional<Rml::Property> value = length(id);
            if (!want) {
                EXPECT_FALSE(value && value->unit == Rml::Unit::DP) << int(id);
                return;
            }
            ASSERT_TRUE(value) << int(id);
            EXPECT_EQ(value->unit, Rml::Unit::DP);
            EXPECT_FLOAT_EQ(value->Get<float>(), *want);
        };
        dp(PropertyId::Left, c.left);
        dp(PropertyId::Right, c.right);
        if (c.bottom_percent) {
            ASSERT_TRUE(length(PropertyId::Bottom));
            EXPECT_EQ(length(PropertyId::Bottom)->unit, Rml::Unit::PERCENT);
            EXPECT_FLOAT_EQ(length(PropertyId::Bottom)->Get<float>(), *c.bottom_percent);
        } else {
            dp(PropertyId::Bottom, 24.0f);
        }
        EXPECT_EQ(option->get_type_name(), "GameOption");
    }
}

// The mods whose rows the game mode menu lists, in mod order: an enabled one
// with a thumbnail, one enabled only as a dependency, a disabled one, an
// enabled one without a game mode (its dependant) and one with a game mode
// but no thumbnail.
std::vector<Mod> mode_mods() {
    return {
        {"alpha", "\"custom_gamemode\": true", "alpha picture"},
        {"helper", "\"custom_gamemode\": true, \"enabled_by_default\": false", "helper picture"},
        {"resting", "\"custom_gamemode\": true, \"enabled_by_default\": false", "resting picture"},
        {"plain", "\"dependencies\": [\"helper\"]", "plain picture"},
        {"bare", "\"custom_gamemode\": true"},
    };
}

// The game mode menu as a table over the latest game mode: the rows, the
// focused row and the selection, the images queued and released, the scroll
// two updates after the rows were built, and the row chosen at the end.
TEST_F(LauncherTest, TheGameModeMenuListsEnabledModesAndSelectsTheLatest) {
    struct Case {
        const char* latest;
        size_t focused;  // index of the row with focus
        const char* selected;
    };
    const Case cases[] = {
        {"", 0, ""},         {"alpha", 1, "alpha"}, {"helper", 2, "helper"},  // enabled only as a dependency
        {"bare", 3, "bare"}, {"resting", 0, ""},                              // disabled: no row
        {"plain", 0, ""},                                                     // no game mode: no row
        {"ghost", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latest);
        prepare(true, mode_mods());
        relux::mods::set_latest_game_mode_id(c.latest);
        bring_up();
        ASSERT_TRUE(relux::mods::is_mod_auto_enabled("helper"));
        ASSERT_FALSE(relux::mods::is_mod_enabled("resting"));
        press(row(0));
        ASSERT_NE(mode_menu(), nullptr);
        EXPECT_EQ(mode_menu()->get_type_name(), "GameModeMenu");
        EXPECT_EQ(page()->get_children().back(), mode_menu());
        EXPECT_TRUE(mode_menu()->get_options().empty()) << "built in the next pass";
        EXPECT_TRUE(seen().started_modes.empty());

        pass();
        std::vector<std::string> ids, names, pictures;
        for (GameModeOption* option : mode_menu()->get_options()) {
            ids.push_back(option->get_mode_id());
            names.push_back(option->get_name_label()->get_base()->GetInnerRML());
            pictures.push_back(option->get_image()->get_base()->GetAttribute<Rml::String>("src", ""));
        }
        EXPECT_EQ(ids, (std::vector<std::string>{"", "alpha", "helper", "bare"}));
        EXPECT_EQ(names, (std::vector<std::string>{"Launcher Test", "alpha mod", "helper mod", "bare mod"}));
        EXPECT_EQ(pictures, (std::vector<std::string>{"?/game/launcher.test.game/thumb", "?/mods/alpha/thumb",
                                                      "?/mods/helper/thumb", "?/mods/bare/thumb"}));
        // A picture is queued only where there are bytes.
        EXPECT_EQ(seen().queued,
                  (std::map<std::string, int>{
                      {"?/game/launcher.test.game/thumb", 1}, {"?/mods/alpha/thumb", 1}, {"?/mods/helper/thumb", 1}}));
        EXPECT_EQ(
            mode_menu()->get_queued_images(),
            (std::set<std::string>{"?/game/launcher.test.game/thumb", "?/mods/alpha/thumb", "?/mods/helper/thumb"}));
        EXPECT_EQ(mode_menu()->get_selected_mode_id(), c.selected);
        EXPECT_EQ(mode_menu()->get_scroll_countdown(), 2);
        pass();
        EXPECT_EQ(mode_menu()->get_scroll_countdown(), 1);
        pass();
        EXPECT_EQ(mode_menu()->get_scroll_countdown(), 0);
        pass();
        GameModeOption* focused_row = mode_menu()->get_options().at(c.focused);
        EXPECT_TRUE(focused(focused_row));
        EXPECT_FALSE(focused_row->instant_scroll_on_focus) << "the focus used the instant scroll";
        EXPECT_TRUE(seen().released.empty());

        // The last row is chosen: the game starts in its mode, the overlay
        // goes, its images are released and every context is hidden.
        press(mode_menu()->get_options().back());
        EXPECT_EQ(seen().started_modes, std::vector<std::string>{"bare"});
        EXPECT_EQ(seen().started_games, std::vector<std::string>{kGameIdText});
        EXPECT_EQ(seen().released, (std::set<std::string>{"?/game/launcher.test.game/thumb", "?/mods/alpha/thumb",
                                                          "?/mods/helper/thumb"}));
        EXPECT_TRUE(mode_menu()->get_queued_images().empty());
        EXPECT_FALSE(mode_menu_shown());
        pass();
        EXPECT_FALSE(is_any_context_shown());
    }
}

// "Go back", Back and the toggle-menu action return to the options with the
// start row focused, the images released and no game started; the next
// showing builds the rows afresh; the base game's row starts the base game.
TEST_F(LauncherTest, LeavingTheGameModeMenuReturnsToTheStartRow) {
    enum class Leave { GoBack, Back, Toggle, ChooseBase };
    prepare(true, mode_mods());
    bring_up();
    for (Leave leave : {Leave::GoBack, Leave::Back, Leave::Toggle, Leave::ChooseBase}) {
        SCOPED_TRACE(int(leave));
        press(row(0));
        pass();
        ASSERT_EQ(mode_menu()->get_options().size(), 4u);
        const std::vector<GameModeOption*> built = mode_menu()->get_options();
        pass();
        pass();
        // An action nobody handles here changes nothing.
        action(mode_menu(), MenuAction::Apply);
        EXPECT_TRUE(mode_menu_shown());
        switch (leave) {
            case Leave::GoBack:
                press(mode_menu()->get_back_button());
                break;
            case Leave::Back:
                action(mode_menu(), MenuAction::Back);
                break;
            case Leave::Toggle:
                action(mode_menu(), MenuAction::Toggle);
                break;
            case Leave::ChooseBase:
                press(mode_menu()->get_options().front());
                break;
        }
        EXPECT_FALSE(mode_menu_shown());
        EXPECT_TRUE(mode_menu()->get_queued_images().empty());
        EXPECT_EQ(seen().released.size(), 3u);
        if (leave == Leave::ChooseBase) {
            EXPECT_EQ(seen().started_modes, std::vector<std::string>{""});
            break;
        }
        EXPECT_TRUE(seen().started_modes.empty());
        EXPECT_NE(column()->get_display(), Display::None);
        pass();
        EXPECT_TRUE(focused(row(0)));
        seen().released.clear();
        // Shown again: the old rows are gone and new ones built.
        press(row(0));
        EXPECT_TRUE(mode_menu()->get_options().empty());
        pass();
        ASSERT_EQ(mode_menu()->get_options().size(), 4u);
        EXPECT_NE(mode_menu()->get_options()[1], built[1]);
        press(mode_menu()->get_back_button());
        pass();
        seen().released.clear();
    }
}

// The focused row's text takes the pulse colour at its updates (with reduced
// motion the steady Secondary, in place of the focus look's SecondaryA80); an
// unfocused row keeps the theme's Text.
TEST_F(LauncherTest, TheFocusedGameModeRowPulses) {
    prepare(true, mode_mods());
    bring_up();
    set_reduced_motion(true);
    press(row(0));
    pass();
    pass();
    GameModeOption* base = mode_menu()->get_options().at(0);
    GameModeOption* other = mode_menu()->get_options().at(1);
    ASSERT_TRUE(base->is_style_enabled("focus"));
    EXPECT_FALSE(other->is_style_enabled("focus"));
    for (int i = 0; i < 3; ++i) {
        pass();
        EXPECT_EQ(shown_colour(base, Rml::PropertyId::Color),
                  rml_colour(theme::get_theme_color(theme::color::Secondary)));
    }
    EXPECT_EQ(shown_colour(other, Rml::PropertyId::Color), rml_colour(theme::get_theme_color(theme::color::Text)));
    set_reduced_motion(false);
}

// The texts of every ROM check result the launcher can be told.
TEST(LauncherRomMessages, EachFailureHasItsText) {
    using relux::RomValidationError;
    const std::pair<RomValidationError, const char*> cases[] = {
        {RomValidationError::FailedToOpen, "Failed to open ROM file."},
        {RomValidationError::NotARom, "This is not a valid ROM file."},
        {RomValidationError::IncorrectRom, "This ROM is not the correct game."},
        {RomValidationError::NotYet, "This game isn't supported yet."},
        {RomValidationError::IncorrectVersion,
         "This ROM is the correct game, but the wrong version.\nThis project requires the NTSC-U N64 version of the "
         "game."},
        {RomValidationError::OtherError, "An unknown error has occurred."},
        // The right image whose copy could not be written is not called a
        // wrong file.
        {RomValidationError::FailedToStore,
         "The ROM is correct, but it could not be saved to the program's data folder."},
        {static_cast<RomValidationError>(99), "An unknown error has occurred."},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(rom_error_message(error), text) << int(error);
}

// Without a mods menu no hook opens a context or changes anything; the mod
// game id is empty until stored; the configuration dialog is made once.
TEST_F(LauncherTest, TheModsMenuHooksDoNothingWithoutAMenu) {
    EXPECT_EQ(get_game_mod_id(), "");
    prepare(false);
    bring_up();
    ASSERT_EQ(mod_menu, nullptr);
    ContextId other = create_context();
    other.open();
    update_mod_list(true);
    process_game_started();
    focus_mod_configure_button();
    EXPECT_EQ(get_current_context(), other) << "the thread's own context stays open";
    other.close();
    update_mod_list(false);
    EXPECT_EQ(try_close_current_context(), ContextId::null()) << "and none is left open";

    ASSERT_EQ(mod_config_modal, nullptr);
    create_mod_config_modal();
    Modal* made = mod_config_modal;
    ASSERT_NE(made, nullptr);
    create_mod_config_modal();
    EXPECT_EQ(mod_config_modal, made);
}

// With a menu the hooks reach it in the settings context: a refresh (with or
// without a rescan) runs at its next update; the menu refuses to be built
// without a mod game id.
TEST_F(LauncherTest, TheModsMenuHooksReachALiveMenu) {
    prepare(false, {{"alpha", ""}});
    bring_up();
    ContextId settings = config::get_config_context_id();
    update_game_mod_id("");
    settings.open();
    EXPECT_THROW(settings.create_element<ModMenu>(settings.get_root_element()), std::runtime_error);
    update_game_mod_id(kModGame);
    ModMenu* menu = settings.create_element<ModMenu>(settings.get_root_element());
    Element* button = settings.create_element<Element>(menu, 0u, std::string("button"), false);
    button->enable_focus();
    menu->configure_button = button;
    settings.close();
    EXPECT_EQ(mod_menu, menu);
    EXPECT_EQ(menu->get_type_name(), "ModMenu");

    // A mod that arrived since the scan is found by the rescan only.
    phc::test::write_folder_package(relux::mods::get_mods_directory() / "late",
                                    {{"mod.json", manifest_text("late", kModGame)}});
    config::open();
    pass();
    update_mod_list(false);
    EXPECT_TRUE(menu->pending_refresh);
    EXPECT_FALSE(menu->pending_rescan);
    pass();
    EXPECT_FALSE(menu->pending_refresh);
    EXPECT_EQ(relux::mods::get_all_mod_details(kModGame).size(), 1u);
    update_mod_list(true);
    EXPECT_TRUE(menu->pending_rescan);
    testing::internal::CaptureStdout();
    pass();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(menu->pending_refresh || menu->pending_rescan);
    EXPECT_EQ(relux::mods::get_all_mod_details(kModGame).size(), 2u);

    focus_mod_configure_button();
    EXPECT_TRUE(focused(button));
    process_game_started();
    pass();
    settings.open();
    settings.get_root_element()->remove_child(menu->get_resource_id(), true);
    settings.close();
    EXPECT_EQ(mod_menu, nullptr);
}

}  // namespace
