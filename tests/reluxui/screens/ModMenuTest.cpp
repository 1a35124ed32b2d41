// The mods menu under a mods tab the test registers, on the real UI state and
// the real mod manager: the empty notice, selection, the toggle rules, the
// dependants' opacity, the configuration dialog's Back action and the
// texture-pack switch, the drag that reorders, the rescan and the locks of a
// running game, the install dialog and "Open Mods Folder".

#include "corevisor/src/renderer/TexturePacks.h"
#include "corevisor/src/threads/Threads.h"
#include "librelux/src/files/Files.h"
#include "librelux/src/mods/Mods.h"
#include "reluxui/src/core/UiFiles.h"
#include "reluxui/src/elements/Button.h"
#include "reluxui/src/elements/Modal.h"
#include "reluxui/src/elements/Toggle.h"
#include "reluxui/src/screens/ConfigOptionsMenu.h"
#include "tests/fixtures/ModPackages.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/reluxui/screens/ScreensUiTestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

using namespace reluxui;
using phc::test::manifest_text;
using phc::test::TempFolder;
using screens_test::ScreensUiTest;
namespace fs = std::filesystem;

namespace {

// Every manifest add_mod() writes names this game, and the fixture registers it before each scan,
// so order() and the menu list exactly the mods these tests put on disk.
constexpr const char* kGame = "menu_game";

// Content whose mods cannot be switched while the game runs.
relux::mods::ModContentTypeId fixed_content_type() {
    // A function-local static registers the type once per process, although SetUp() calls this for
    // each test. A mod takes on the type by having a file named fixed_payload.bin in its package.
    static const relux::mods::ModContentTypeId id =
        relux::mods::register_mod_content_type({"fixed_payload.bin", false, nullptr, nullptr, nullptr});
    return id;
}

// Each test gets a fresh mod manager over its own folder. The usual order is add_mod() for the
// packages, then bring_up(), which scans them and opens the menu. Later changes go through
// in_settings() or press(), and a pass() follows wherever a check depends on the updated elements.
class ModMenuTest : public ScreensUiTest {
protected:
    void SetUp() override {
        ScreensUiTest::SetUp();
        config::reset_for_tests();
        reset_mod_menu_hooks_for_tests();
        // The config path points into the test's own folder before the mod manager starts, so
        // option files land there and not in the user's configuration.
        relux::register_config_path(data.path());
        relux::mods::initialize_mods();
        relux::mods::register_game(kGame);
        fixed_content_type();
        // The action queue is global and outlives a test. An action left in it would be taken
        // first by the configuration dialog test, which expects one particular action and then an
        // empty queue.
        renderer::TexturePackAction drained;
        while (renderer::take_texture_pack_action(drained)) {
        }
    }
    // Everything undone here is process-wide and would leak into the next test. The toggle test,
    // for instance, ends with the game status at Running, and the footer test leaves its file
    // dialog runner installed.
    void TearDown() override {
        file::set_file_dialog_runner(nullptr);
        corevisor::game_status.store(corevisor::GameStatus::None);
        config::reset_for_tests();
        reset_mod_menu_hooks_for_tests();
        relux::mods::close_mods();
        relux::register_config_path({});
        ScreensUiTest::TearDown();
    }
    fs::path mods() { return relux::mods::get_mods_directory(); }
    // Writes the mod as a folder named after its id. The text in extra goes into the manifest as
    // raw JSON members, so its quotes have to be escaped by the caller. The list comes by value
    // because the manifest is put in front of it. The menu learns of the mod at the next scan.
    void add_mod(const std::string& id, const std::string& extra = {},
                 std::vector<phc::test::PackageMember> more = {}) {
        more.insert(more.begin(), {"mod.json", manifest_text(id, kGame, extra)});
        phc::test::write_folder_package(mods() / id, more);
    }
    // The scan prints to standard output; the capture swallows those lines and the text is thrown
    // away.
    void scan() {
        testing::internal::CaptureStdout();
        relux::mods::scan_mods();
        testing::internal::GetCapturedStdout();
    }
    // The settings modal with a general and a mods tab, on the mods tab.
    void bring_up() {
        // The scan comes first so that the mods tab finds the mods when it is built. Packages
        // added after this point need a press on the refresh button.
        scan();
        update_game_mod_id(kGame);
        config::create_tab("General", "general", nullptr, nullptr, nullptr);
        config::create_mods_tab("Mods");
        config::finalize();
        config::init_modal();
        config::set_tab("mods");
        config::open();
        pass();
        pass();
        // A failed ASSERT leaves just this helper, not the test that called it. Code that goes on
        // to use the menu through a pointer has to check again, as open_level_options() does.
        ASSERT_NE(mod_menu, nullptr);
    }
    ModMenu& menu() { return *mod_menu; }
    // The options dialog of a mod "tuned" with one number option "level"
    // (default 2), open on the mods tab; its options menu, or null.
    ConfigPageOptionsMenu* open_level_options() {
        // The default of 2 matters to the callers: they set other values, so a 6 or a 9 found
        // later can only come from their edits.
        add_mod("tuned",
                "\"config_schema\": {\"options\": [{\"id\": \"level\", \"name\": \"Level\", \"type\": "
                "\"Number\", \"min\": 0, \"max\": 10, \"default\": 2}]}");
        bring_up();
        // ASSERT macros return without a value and so cannot be used in a function that returns a
        // pointer. Failures come back as null instead, and each caller asserts on the result.
        if (mod_menu == nullptr)
            return nullptr;
        in_settings([&] { menu().mod_selected(0); });
        press(menu().get_details_panel()->get_configure_button());
        if (mod_config_modal == nullptr)
            return nullptr;
        pass();
        const auto& children = mod_config_modal->body->get_children();
        EXPECT_EQ(children.size(), 1u);
        // The cast also gives null when the single child is another kind of page, so callers need
        // just the one null check.
        return children.size() == 1 ? dynamic_cast<ConfigPageOptionsMenu*>(children[0]) : nullptr;
    }
    // The mod's option file once it holds `wanted`, or what it holds when the
    // deadline passed.
    static std::string option_file_once_it_holds(const std::string& mod_id, const std::string& wanted,
                                                 std::chrono::steady_clock::time_point deadline) {
        const fs::path file = relux::get_config_path() / "mod_config" / (mod_id + ".json");
        std::string text;
        // The file is read again every 20 ms because another thread writes it. The last text read
        // is returned even when the wanted part never came, so a failing check can print it; a
        // file that never appeared gives an empty string. A deadline already past returns empty
        // without a look at the file.
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(file))
                text = TempFolder::read_text(file);
            if (text.find(wanted) != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return text;
    }
    // Runs `work` with the settings context open, as the UI pass runs the menu.
    template <typename Work>
    void in_settings(Work&& work) {
        // The context is open just while the work runs. An ASSERT inside the lambda returns from
        // the lambda alone, so the close below still happens.
        ContextId settings = config::get_config_context_id();
        settings.open();
        work();
        settings.close();
    }
    static std::string shown(Element* element) { return element->get_base()->GetInnerRML(); }
    // Reads the property set on the element itself, not one from a style sheet. With none set it
    // gives -1, which no real opacity equals, so a row whose opacity was never written fails the
    // comparison with 1.0 as well.
    static float opacity(Element* element) {
        const Rml::Property* value = element->get_base()->GetLocalProperty(Rml::PropertyId::Opacity);
        return value ? value->Get<float>() : -1;
    }
    // An element with no display property of its own counts as displayed. Parents are not looked
    // at: a child of a hidden element still gives true here.
    static bool displayed(Element* element) {
        const Rml::Property* value = element->get_base()->GetLocalProperty(Rml::PropertyId::Display);
        return value == nullptr || value->Get<int>() != int(Display::None);
    }
    // The ids in the mod manager's order, which is also the order of the rows: the id at position
    // 1 belongs to entry button 1. The result is a copy, so one taken before a drag can be
    // compared with one taken after it.
    std::vector<std::string> order() {
        std::vector<std::string> ids;
        for (const relux::mods::ModDetails& details : relux::mods::get_all_mod_details(kGame))
            ids.push_back(details.mod_id);
        return ids;
    }
    // As a member the folder lives until after TearDown(), so the mod manager still has its files
    // when it is closed there.
    TempFolder data;
};

TEST_F(ModMenuTest, WithoutModsTheNoticeReplacesTheListAndThePanel) {
    bring_up();
    EXPECT_EQ(menu().get_selected_index(), -1);
    EXPECT_TRUE(menu().get_entry_buttons().empty());
    // The list has two more spacers than rows: 2 for no mods, 4 for two mods, 5 for three. A
    // spacer before each row shares the row's index, then come the slot after the last row and the
    // padding.
    EXPECT_EQ(menu().get_entry_spacers().size(), 2u) << "the slot after the last row and the padding";
    EXPECT_FALSE(displayed(menu().get_body()));
    EXPECT_TRUE(displayed(menu().get_empty_notice()));
    ASSERT_EQ(menu().get_empty_notice()->get_children().size(), 3u);
    EXPECT_EQ(text_after_pass(menu().get_empty_notice()->get_children()[1]), "You have no mods. Go get some!");
}

// A refresh selects the first mod and fills the panel; selecting another moves
// the checked state; a rescan from the refresh button finds a new mod.
TEST_F(ModMenuTest, TheFirstModIsSelectedAndThePanelShowsTheSelection) {
    add_mod("alpha", "\"display_name\": \"Alpha\", \"authors\": [\"Ann\", \"Bo\"], \"description\": \"Long\"",
            {{"thumb.png", "not really a png"}});
    add_mod("beta", "\"display_name\": \"Beta\", \"short_description\": \"Short B\"");
    bring_up();
    ASSERT_EQ(menu().get_entry_buttons().size(), 2u);
    EXPECT_EQ(menu().get_entry_spacers().size(), 4u);
    EXPECT_TRUE(displayed(menu().get_body()));
    EXPECT_FALSE(displayed(menu().get_empty_notice()));
    // Nothing here relies on which of the two mods the scan lists first; the expected ids and
    // indices are taken from the real order.
    const std::vector<std::string> ids = order();
    ASSERT_EQ(menu().get_selected_index(), 0);
    EXPECT_EQ(menu().get_details_panel()->get_details().mod_id, ids[0]);
    // Alpha alone has a thumb.png, so the set holds one name. Its bytes are no image, which does
    // not matter here: the checks compare the source name, not a decoded picture.
    EXPECT_EQ(menu().get_loaded_thumbnails(), (std::set<std::string>{"?/mods/alpha/thumb"}));
    ModEntryButton* first = menu().get_entry_buttons()[0];
    ModEntryButton* second = menu().get_entry_buttons()[1];
    EXPECT_TRUE(first->get_view()->is_style_enabled("checked"));
    in_settings([&] { menu().mod_selected(1); });
    EXPECT_FALSE(first->get_view()->is_style_enabled("checked"));
    EXPECT_TRUE(second->get_view()->is_style_enabled("checked"));
    EXPECT_EQ(menu().get_details_panel()->get_details().mod_id, ids[1]);
    pass();
    // With two mods the other index is 1 - alpha: if alpha is row 0, beta is row 1, and the
    // reverse.
    const size_t alpha = ids[0] == "alpha" ? 0 : 1;
    in_settings([&] { menu().mod_selected(uint32_t(alpha)); });
    ModDetailsPanel* panel = menu().get_details_panel();
    EXPECT_EQ(text_after_pass(panel->get_title_label()), "Alpha");
    EXPECT_EQ(shown(panel->get_authors_label()), "Authors: Ann, Bo");
    EXPECT_EQ(shown(panel->get_description_label()), "Long");
    EXPECT_EQ(shown(panel->get_version_label()), "1.0.0");
    EXPECT_EQ(panel->get_thumbnail_image()->get_base()->GetAttribute<Rml::String>("src", ""), "?/mods/alpha/thumb");
    // The row shows the short description, while the panel above shows the long one.
    EXPECT_EQ(shown(menu().get_entry_buttons()[1 - alpha]->get_view()->get_description_label()), "Short B");

    add_mod("gamma");
    press(menu().get_refresh_button());
    EXPECT_EQ(menu().get_entry_buttons().size(), 3u);
    EXPECT_EQ(menu().get_selected_index(), 0) << "a rebuilt list keeps no old selection";
}

// The toggle of each kind of mod, before and after the game started.
TEST_F(ModMenuTest, TheToggleIsLockedForRequiredDeprecatedAndFixedMods) {
    add_mod("plain");
    add_mod("user", "\"dependencies\": [\"needed\"]");
    add_mod("needed");
    add_mod("old");
    add_mod("fixed", {}, {{"fixed_payload.bin", "x"}});
    relux::mods::register_deprecated_mod("old", relux::mods::DeprecationStatus::UninstallRequired,
                                         relux::Version(-1, -1, -1, ""));
    bring_up();
    // Needed is switched off by itself, yet its case below expects a checked toggle: user is
    // enabled and depends on it, so it stays on and its toggle is locked.
    in_settings([] { relux::mods::enable_mod("needed", false); });
    struct Case {
        const char* mod;
        bool game_started;
        int checked;  // -1: either
        bool toggle_enabled, status_shown;
        std::string status;
    };
    // The order of the cases matters. The second one starts the game, so every case after it
    // checks the install and refresh locks with the game having run once, even where the status is
    // back to None.
    const Case cases[] = {
        {"plain", false, 1, true, false, ""},
        {"plain", true, 1, true, false, ""},
        {"needed", false, 1, false, true, "A currently enabled mod requires this mod"},
        {"old", false, -1, false, true,
         relux::mods::deprecation_status_to_message(relux::mods::DeprecationStatus::UninstallRequired)},
        {"fixed", false, 1, true, false, ""},
        {"fixed", true, 1, false, false, ""},
    };
    const std::vector<std::string> ids = order();
    bool started_once = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mod) + (c.game_started ? ", game started" : ""));
        // The toggle follows the present game status, but the two buttons stay locked after the
        // first start. In the case of needed the status is None again and the buttons are still
        // expected to be disabled.
        started_once = started_once || c.game_started;
        corevisor::game_status.store(c.game_started ? corevisor::GameStatus::Running : corevisor::GameStatus::None);
        const uint32_t index = uint32_t(std::find(ids.begin(), ids.end(), c.mod) - ids.begin());
        // A mod missing from the list gives an index equal to the size, which stops the test here
        // before it selects a row that does not exist.
        ASSERT_LT(index, ids.size());
        in_settings([&] {
            menu().mod_selected(index);
            // Two cases in a row can select the same mod, as the two for plain do, with just the
            // game status changed. The queued update has the menu look at it again in the next
            // pass.
            menu().queue_update();
        });
        pass();
        ModDetailsPanel* panel = menu().get_details_panel();
        if (c.checked >= 0) {
            EXPECT_EQ(panel->get_enable_toggle()->is_checked(), c.checked == 1);
        }
        EXPECT_EQ(panel->get_enable_toggle()->is_enabled(), c.toggle_enabled);
        EXPECT_EQ(displayed(panel->get_status_label()), c.status_shown);
        if (c.status_shown) {
            // The label is read back as RML, so the plain message must be escaped before the two
            // can be equal.
            EXPECT_EQ(shown(panel->get_status_label()), escape_rml(c.status));
        }
        // Once the game has started, installing and rescanning stay locked.
        EXPECT_EQ(menu().get_install_button()->is_enabled(), !started_once);
        EXPECT_EQ(menu().get_refresh_button()->is_enabled(), !started_once);
    }
}

// Disabling a mod that an enabled mod needs keeps its row at full opacity;
// once nothing needs it, it dims.
TEST_F(ModMenuTest, ADependantKeepsItsRequiredModAtFullOpacity) {
    add_mod("user", "\"dependencies\": [\"needed\"]");
    add_mod("needed");
    bring_up();
    const std::vector<std::string> ids = order();
    // Each index is 0 or 1 depending on the order of the scan, and the other mod has the remaining
    // one.
    const uint32_t user = ids[0] == "user" ? 0 : 1;
    const uint32_t needed = 1 - user;
    ModEntryView* needed_view = menu().get_entry_buttons()[needed]->get_view();
    ModEntryView* user_view = menu().get_entry_buttons()[user]->get_view();
    in_settings([&] {
        // mod_toggled() acts on the selected mod, so the selection has to come first.
        menu().mod_selected(needed);
        menu().mod_toggled(false);
    });
    EXPECT_FALSE(relux::mods::is_mod_enabled("needed"));
    EXPECT_FLOAT_EQ(opacity(needed_view), 1.0f) << "still auto-enabled";
    in_settings([&] {
        menu().mod_selected(user);
        menu().mod_toggled(false);
    });
    EXPECT_FLOAT_EQ(opacity(user_view), 0.5f);
    // Needed was already disabled above; it dims now because user, the last enabled mod that
    // required it, is off as well.
    EXPECT_FLOAT_EQ(opacity(needed_view), 0.5f);
    in_settings([&] {
        menu().mod_selected(user);
        // This time the change enters through the panel's toggle handler and has to reach the mod
        // manager from there. Needed returns to full opacity without being switched on itself,
        // since user requires it again.
        menu().get_details_panel()->enable_toggle_checked(true);
    });
    EXPECT_TRUE(relux::mods::is_mod_enabled("user"));
    EXPECT_FLOAT_EQ(opacity(needed_view), 1.0f);
}

// Back once focuses "Back", Back again closes the dialog, saves the options,
// returns focus to Configure and re-applies the texture pack.
TEST_F(ModMenuTest, TheConfigurationDialogBacksOutInTwoStepsAndReappliesTheTexturePack) {
    add_mod("packed",
            "\"display_name\": \"Packed\", \"config_schema\": {\"options\": [{\"id\": \"_relux_texture_pack_enabled\", "
            "\"name\": \"Pack\", \"type\": \"Bool\", \"default\": true}, {\"id\": \"level\", \"name\": \"Level\", "
            "\"type\": \"Number\", \"min\": 0, \"max\": 10, \"default\": 2}]}");
    // This mod has no config_schema, which is what keeps its Configure button disabled.
    add_mod("bare");
    bring_up();
    const std::vector<std::string> ids = order();
    const uint32_t packed = ids[0] == "packed" ? 0 : 1;
    in_settings([&] { menu().mod_selected(1 - packed); });
    EXPECT_FALSE(menu().get_details_panel()->get_configure_button()->is_enabled()) << "no options";
    in_settings([&] { menu().mod_selected(packed); });
    EXPECT_TRUE(menu().get_details_panel()->get_configure_button()->is_enabled());

    press(menu().get_details_panel()->get_configure_button());
    ASSERT_NE(mod_config_modal, nullptr);
    Modal* dialog = mod_config_modal;
    EXPECT_TRUE(dialog->is_modal_open());
    ContextId context = dialog->get_context();
    Button* back = menu().get_config_back_button();
    ASSERT_NE(back, nullptr);
    pass();
    ASSERT_EQ(dialog->header->left->get_children().size(), 2u);
    EXPECT_EQ(text_after_pass(dialog->header->left->get_children()[1]), "Packed");
    ASSERT_EQ(dialog->body->get_children().size(), 1u);
    EXPECT_EQ(dialog->body->get_children()[0]->get_type_name(), "ConfigPageOptionsMenu");

    // The option is set in the mod manager directly, not through the page, so the disable action
    // expected further down has to come from closing the dialog.
    relux::mods::set_mod_config_value("packed", "_relux_texture_pack_enabled", false);
    const auto back_action = [&] {
        context.open();
        dialog->handle_event(Event::menu_action_event(MenuAction::Back));
        context.close();
    };
    context.open();
    // Focus has to be away from the Back button here; with it already there, the first Back action
    // would close the dialog and the two steps could not be told apart.
    dialog->body->get_children()[0]->focus();
    context.close();
    back_action();
    EXPECT_TRUE(dialog->is_modal_open());
    context.open();
    EXPECT_EQ(context.get_focused_element(), back);
    context.close();
    back_action();
    EXPECT_FALSE(dialog->is_modal_open());
    pass();
    EXPECT_TRUE(focused(menu().get_details_panel()->get_configure_button()));
    // The writer thread writes the options with its next batch.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fs::is_empty(relux::get_config_path() / "mod_config") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(fs::is_empty(relux::get_config_path() / "mod_config")) << "the options were saved";
    renderer::TexturePackAction action;
    ASSERT_TRUE(renderer::take_texture_pack_action(action));
    ASSERT_TRUE(std::holds_alternative<renderer::TexturePackSecondaryDisableAction>(action));
    EXPECT_EQ(std::get<renderer::TexturePackSecondaryDisableAction>(action).mod_id, "packed");
    // A second take must find the queue empty: closing the dialog queues exactly one action.
    EXPECT_FALSE(renderer::take_texture_pack_action(action)) << "only the first special option counts";

    in_settings([&] { menu().mod_hd_textures_enabled_changed(1); });
    ASSERT_TRUE(renderer::take_texture_pack_action(action));
    EXPECT_TRUE(std::holds_alternative<renderer::TexturePackSecondaryEnableAction>(action));
    in_settings([&] { menu().mod_number_option_changed("level", 7); });
    // The value is a variant, and variants are equal just when they hold the same type. The option
    // is stored as a double, so the expected value is written 7.0.
    EXPECT_EQ(relux::mods::get_mod_config_value("packed", "level"), relux::config::ConfigOptionValue(7.0));
}

// A running mod reads its options while the player edits them in the dialog
// and closes it: the dialog's edits and reads hold the mod manager's lock over
// the pages, and the file is written by the writer thread, which the dialog
// leaves alone. (Run under ThreadSanitizer, a write without the lock is
// reported.)
TEST_F(ModMenuTest, AModReadsItsOptionsWhileTheDialogEditsAndCloses) {
    ConfigPageOptionsMenu* options = open_level_options();
    ASSERT_NE(options, nullptr);
    Modal* dialog = mod_config_modal;
    ContextId context = dialog->get_context();

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    // From here to the join no ASSERT may be used: its early return would destroy a thread that is
    // still joinable, which ends the whole program.
    std::thread mod([&] {
        while (!stop) {
            const relux::config::ConfigOptionValue value = relux::mods::get_mod_config_value("tuned", "level");
            EXPECT_TRUE(std::holds_alternative<double>(value));
            ++reads;
        }
    });
    // Starting at 3 skips the default of 2, so every step is a real change, and 9 is the value
    // left at the end.
    for (int level = 3; level <= 9; ++level) {
        context.open();
        options->on_set_option_value("level", double(level));
        context.close();
        pass();
    }
    context.open();
    dialog->close();
    context.close();
    pass();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // At least 100 reads show that the other thread really ran beside the dialog. The deadline
    // keeps a stuck reader from hanging the test, and the wait for the file further down shares
    // it.
    while (reads < 100 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stop = true;
    mod.join();
    EXPECT_EQ(relux::mods::get_mod_config_value("tuned", "level"), relux::config::ConfigOptionValue(9.0));
    // The close queued the write; the writer thread makes the file.
    const std::string text = option_file_once_it_holds("tuned", "9", deadline);
    EXPECT_NE(text.find("\"level\""), std::string::npos) << text;
}

// The option file has one writer, the writer thread: closing the dialog
// queues the write and never has the page write its own file on the UI
// thread (the page reports each write of its own through on_saved; the
// writer thread writes the page's document without it).
TEST_F(ModMenuTest, ClosingTheDialogLeavesTheOptionFileToTheWriterThread) {
    ConfigPageOptionsMenu* options = open_level_options();
    ASSERT_NE(options, nullptr);
    Modal* dialog = mod_config_modal;
    ContextId context = dialog->get_context();
    int own_writes = 0;
    {
        // The block releases the lock before the edit below, since the dialog's edits take the
        // same lock.
        std::lock_guard lock(relux::mods::mod_config_lock());
        relux::mods::get_mod_config("tuned")->on_saved = [&] { ++own_writes; };
    }
    context.open();
    options->on_set_option_value("level", 6.0);
    dialog->close();
    context.close();
    pass();

    // The pattern includes the option's name and the space after the colon, so it depends on how
    // the file is formatted, and a stray 6 elsewhere does not match.
    const std::string text =
        option_file_once_it_holds("tuned", "\"level\": 6", std::chrono::steady_clock::now() + std::chrono::seconds(30));
    EXPECT_NE(text.find("\"level\": 6"), std::string::npos) << text;
    std::lock_guard lock(relux::mods::mod_config_lock());
    EXPECT_EQ(own_writes, 0) << "the page wrote its file itself, on the UI thread";
    // The callback refers to a local counter, while the mod's configuration lives on until
    // TearDown(). It has to be cleared before the test returns, which is why the checks above are
    // EXPECTs that let the test go on.
    relux::mods::get_mod_config("tuned")->on_saved = nullptr;
}

// Dragging: a release without moving keeps the order (and still stores the
// row's own place); the first row dragged below the last lands at the end
// through the slot after the last row; every spacer closes at the drop.
TEST_F(ModMenuTest, DraggingARowMovesTheModAndClosesEverySpacer) {
    add_mod("one");
    add_mod("two");
    add_mod("three");
    bring_up();
    pass();
    const std::vector<std::string> before = order();
    // Copies of both lists, so that the checks after the drop can tell the same row objects from
    // rebuilt ones.
    const std::vector<ModEntryButton*> rows = menu().get_entry_buttons();
    const std::vector<ModEntrySpacer*> spacers = menu().get_entry_spacers();
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_LT(rows[0]->get_offset_top(), rows[2]->get_offset_top()) << "the rows are laid out";

    const auto drag = [&](uint32_t row, float y, DragPhase phase) {
        in_settings([&] { rows[row]->handle_event(Event::drag_event(10, y, phase)); });
    };
    drag(1, 100, DragPhase::Start);
    EXPECT_FALSE(displayed(rows[1]));
    EXPECT_TRUE(displayed(menu().get_drag_view()));
    // The row being dragged is hidden and the spacer at its own index opens in its place, at full
    // height from the start. The last spacer, the padding, opens too.
    EXPECT_TRUE(spacers[1]->is_active());
    EXPECT_FLOAT_EQ(spacers[1]->get_height(), 128);
    EXPECT_FLOAT_EQ(spacers.back()->get_height(), 128);
    drag(1, 100, DragPhase::End);
    EXPECT_EQ(order(), before);
    EXPECT_EQ(menu().get_selected_index(), 1);

    // The rows need a new layout after the first drop; without it the offsets measured next could
    // be stale.
    pass();
    const float span = rows[2]->get_offset_top() - rows[0]->get_offset_top();
    drag(0, 50, DragPhase::Start);
    // Moving by the distance between the first and last rows plus 40 takes row 0 past the top of
    // row 2.
    drag(0, 50 + span + 40, DragPhase::Move);
    // The drop index is the mod's place in the finished order, while the spacers are counted with
    // the dragged row still in the list. Moving row 0 to the end therefore gives drop index 2 but
    // opens spacer 3.
    EXPECT_EQ(menu().get_drop_index(), 2u);
    EXPECT_TRUE(spacers[3]->is_active()) << "the slot after the last row";
    EXPECT_FALSE(spacers[0]->is_active());
    // The target height is checked because the spacer may still be on its way to it; the height
    // itself can lag behind.
    EXPECT_FLOAT_EQ(spacers[0]->get_target_height(), 0);
    EXPECT_FLOAT_EQ(spacers[3]->get_target_height(), 128);
    drag(0, 50 + span + 40, DragPhase::End);
    EXPECT_EQ(order(), (std::vector<std::string>{before[1], before[2], before[0]}));
    EXPECT_EQ(menu().get_selected_index(), 2);
    EXPECT_EQ(menu().get_details_panel()->get_details().mod_id, before[0]);
    for (ModEntrySpacer* spacer : spacers) {
        EXPECT_FALSE(spacer->is_active());
        EXPECT_FLOAT_EQ(spacer->get_target_height(), 0);
    }
    EXPECT_FALSE(displayed(menu().get_drag_view()));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_TRUE(displayed(rows[i]));
        EXPECT_EQ(rows[i]->get_mod_index(), i) << "the rows stay; their contents follow the new order";
    }
    EXPECT_EQ(menu().get_entry_buttons(), rows) << "no rebuild";
    pass();
    EXPECT_EQ(shown(rows[2]->get_view()->get_name_label()), relux::mods::get_all_mod_details(kGame)[2].display_name);
    EXPECT_EQ(relux::mods::get_all_mod_details(kGame)[2].mod_id, before[0]);
}

// "Install Mods" hands the dialog's files to the drop flow; "Open Mods
// Folder" starts the opener with the folder as its only argument, and a
// missing opener is reported.
TEST_F(ModMenuTest, TheFooterInstallsPickedFilesAndOpensTheFolder) {
    bring_up();
    TempFolder sources;
    // The runner is a plain function pointer, so its lambda cannot capture anything; a static can
    // be used without a capture. It is assigned separately below because a static's initializer
    // runs once, and a repeated run has a new folder.
    static fs::path picked;
    picked = sources.path() / "picked.nlm";
    ASSERT_TRUE(phc::test::write_zip_package(picked, {{"mod.json", manifest_text("picked", kGame)}}));
    file::set_file_dialog_runner(+[](bool multiple, std::vector<fs::path>& chosen) {
        EXPECT_TRUE(multiple);
        chosen = {picked};
        return true;
    });
    press(menu().get_install_button());
    pass();
    EXPECT_TRUE(fs::exists(mods() / "picked.nlm"));
    EXPECT_EQ(menu().get_entry_buttons().size(), 1u) << "the list was rescanned";

    TempFolder bin;
    const fs::path record = bin.path() / "record.txt";
    TempFolder::write_text(bin.path() / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" + record.string() +
                                                        ".part\"\nmv \"" + record.string() + ".part\" \"" +
                                                        record.string() + "\"\n");
    fs::permissions(bin.path() / "xdg-open", fs::perms::owner_all);
    const char* old_path = std::getenv("PATH");
    // Copied into a string because setenv() may invalidate the pointer from getenv().
    const std::string saved_path = old_path ? old_path : "";
    // The test's folder comes first so that its xdg-open is found before an installed one. The
    // system folders stay on the path because the script needs mv.
    setenv("PATH", (bin.path().string() + ":/usr/bin:/bin").c_str(), 1);
    press(menu().get_open_folder_button());
    // The opener runs as a process of its own, so the test waits for the record, for about 10
    // seconds at most.
    for (int i = 0; i < 1000 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(TempFolder::read_text(record), "1\n" + mods().string() + "\n");

    TempFolder empty;
    setenv("PATH", empty.path().c_str(), 1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(open_folder_on_desktop(mods()));
    const std::string said = testing::internal::GetCapturedStdout();
    // The path is restored before the last check, and the capture has ended by then, so a failure
    // message reaches the real output.
    setenv("PATH", saved_path.c_str(), 1);
    EXPECT_NE(said.find("The mods folder cannot be opened: xdg-open was not found."), std::string::npos) << said;
}

}  // namespace
