// The settings modal and its tab registry on the real UI state: every misuse
// text, what finalize and init_modal build, the Quit and close icons, and
// leaving a tab (direct and confirmation pages, switching and closing, Apply
// and Discard) with the page files read back by Python's json module.

#include "corevisor/src/threads/Threads.h"
#include "librelux/src/files/Files.h"
#include "reluxinput/ReluxInput.h"
#include "reluxui/src/elements/Slider.h"
#include "reluxui/src/elements/Tabs.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/reluxui/screens/SamplePage.h"
#include "tests/reluxui/screens/ScreensUiTestSupport.h"

#include <SDL2/SDL.h>

#include <functional>
#include <stdexcept>

using namespace reluxui;
using relux::config::Config;
using relux::config::ConfigOptionValue;
using screens_test::python_json;
using screens_test::ScreensUiTest;

namespace {

// Drives the settings modal from registration to closing against a temporary config folder. A test
// registers tabs, calls finalize to load the page files, then init_modal to build the modal, and
// from there opens it, switches tabs and answers prompts, with pass() running the UI in between.
// The registry, the input profiles and the game status are global, so reset() and TearDown put
// them back, and reset() also lets one test replay this sequence for each row of a table. Results
// are read from the modal, from the page objects and from the files on disk.
class ConfigModalTest : public ScreensUiTest {
protected:
    void SetUp() override {
        ScreensUiTest::SetUp();
        reset();
    }
    // The exit flag and game status are process-wide and some tests change them, so they go back
    // to their starting values here. The config path is cleared because the folder it names is
    // deleted with the fixture.
    void TearDown() override {
        config::reset_for_tests();
        corevisor::exited.store(false);
        corevisor::game_status.store(corevisor::GameStatus::None);
        relux::register_config_path({});
        ScreensUiTest::TearDown();
        reluxinput::reset_for_tests();
    }
    void reset() {
        // The registry is dropped before its files go, and the path is registered again last, so
        // the next registration starts with no pages and an empty folder.
        config::reset_for_tests();
        // The backups too: a page finding only its ".bak" reads that one.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            std::filesystem::remove_all(entry.path());
        relux::register_config_path(folder.path());
    }
    // The pause-menu-like tab, a direct page, a confirmation page and a plain tab.
    void register_tabs() {
        // Registration order fixes the tab indexes the tests compare with: menu 0, general 1,
        // graphics 2, extras 3. The first one is active when the modal opens for the first time.
        config::create_tab(
            "Menu", "menu",
            [](ContextId context, Element* parent) {
                context.create_element<Label>(parent, std::string("Paused"), LabelStyle::Header);
            },
            nullptr, nullptr);
        // The last argument selects a confirmation page. With false, as here, leaving the tab
        // writes the changes at once; with true, as for graphics, they wait for Apply or Discard.
        general = config::create_config_tab("General", "general", false);
        screens_test::add_sample_options(*general);
        graphics = config::create_config_tab("Graphics", "graphics", true);
        screens_test::add_sample_options(*graphics);
        config::create_tab("Extras", "extras", nullptr, nullptr, nullptr);
    }
    // The order is fixed: init_modal raises an error before finalize.
    void build() {
        register_tabs();
        config::finalize();
        config::init_modal();
    }
    // Raises an error until init_modal has run, so it is of use only after build() or the same
    // steps by hand.
    TabbedModal* modal() { return config::get_config_modal(); }
    bool modal_shown() { return is_context_shown(config::get_config_context_id()); }
    // Opens the modal and goes to the tab, with the passes that build it.
    void open_on(const std::string& id) {
        config::open();
        pass();
        config::set_tab(id);
        pass();
    }
    // Null when the tab has built nothing yet or when its first element is something else, such as
    // the label of the Menu tab.
    ConfigPageOptionsMenu* shown_menu() {
        if (modal()->body->get_children().empty())
            return nullptr;
        return dynamic_cast<ConfigPageOptionsMenu*>(modal()->body->get_children()[0]);
    }
    // Changes the page behind the UI's back, under the page's own mutex. On a confirmation page
    // the value stays temporary until it is applied.
    void edit_fps(Config* page, double value) {
        std::lock_guard lock(config::get_config_mutex(page->get_id()));
        page->set_option_value("fps", value);
    }
    std::string file(const std::string& id) { return python_json(folder / (id + ".json")); }
    // The whole expected file with keys in alphabetical order, where only fps varies. The other
    // values are those the sample options start with, and an untouched page has fps 60.
    static std::string file_with(int fps) {
        return R"({"debug":false,"fps":)" + std::to_string(fps) +
               R"(,"name":"Rider","quality":"medium","subtitles":true,"volume":50})";
    }
    // An empty result means the call raised nothing, which is how the tables below mark calls that
    // must succeed. Exceptions of other types pass through and fail the test.
    static std::string error_of(const std::function<void()>& call) {
        try {
            call();
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "";
    }

    phc::test::TempFolder folder;
    // Set anew by each register_tabs(), so after a reset() they are not to be used until the tabs
    // are registered again.
    Config* general = nullptr;
    Config* graphics = nullptr;
};

TEST_F(ConfigModalTest, EveryMisuseRaisesItsTextAndChangesNothing) {
    // How far the set-up goes before the call: tabs registered, then finalize, then init_modal.
    // Each stage includes the ones before it.
    enum class Stage { Registered, Loaded, Built };
    const std::string not_built = "Config modal has not been initialized.";
    struct Case {
        Stage stage;
        const char* what;
        std::function<void()> call;
        std::string error;
    };
    const Case cases[] = {
        {Stage::Registered, "get_config unknown", [] { config::get_config("nope"); },
         "Could not find config with ID 'nope'."},
        {Stage::Registered, "get_config_mutex unknown", [] { config::get_config_mutex("nope"); },
         "Could not find config with ID 'nope'."},
        {Stage::Registered, "get_config", [] { EXPECT_EQ(config::get_config("graphics").get_name(), "Graphics"); }, ""},
        {Stage::Registered, "init_modal before finalize", [] { config::init_modal(); },
         "Configurations have not been loaded. Call reluxui::config::finalize() first."},
        // Before the modal exists, even a registered tab is unknown to set_tab.
        {Stage::Registered, "set_tab before the modal", [] { config::set_tab("general"); },
         "No tab with ID 'general' has been added to the config modal."},
        {Stage::Registered, "set_tab_visible unknown", [] { config::set_tab_visible("nope", false); },
         "No tab with ID 'nope' has been added to the config modal."},
        {Stage::Registered, "set_tab_visible registered", [] { config::set_tab_visible("extras", false); }, ""},
        {Stage::Loaded, "finalize twice", [] { config::finalize(); }, "Configurations have already been loaded."},
        {Stage::Loaded, "get_config_context_id", [] { config::get_config_context_id(); }, not_built},
        {Stage::Loaded, "get_config_modal", [] { config::get_config_modal(); }, not_built},
        {Stage::Loaded, "open", [] { config::open(); }, not_built},
        {Stage::Loaded, "close", [] { config::close(); }, not_built},
        {Stage::Built, "init_modal twice", [] { config::init_modal(); }, "Config modal has already been initialized."},
        {Stage::Built, "close callback after the modal", [] { config::set_modal_on_close_callback([] {}); },
         "Config modal close callback must be set before the modal is initialized."},
        {Stage::Built, "set_tab unknown",
         [] {
             // Once the modal exists, an unknown id is ignored and the active tab stays, while the
             // same call before init_modal raises an error.
             config::set_tab("nope");
             EXPECT_EQ(config::get_config_modal()->get_tab_set()->get_active_tab(), 0);
         },
         ""},
        {Stage::Built, "set_tab registered",
         [] {
             config::set_tab("graphics");
             EXPECT_EQ(config::get_config_modal()->get_tab_set()->get_active_tab(), 2);
         },
         ""},
        {Stage::Built, "set_tab_visible unknown", [] { config::set_tab_visible("nope", false); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh start per case, because a stage cannot be undone: finalize and init_modal each
        // refuse a second call.
        reset();
        register_tabs();
        if (c.stage != Stage::Registered)
            config::finalize();
        if (c.stage == Stage::Built)
            config::init_modal();
        EXPECT_EQ(error_of(c.call), c.error);
    }
    // A failed second finalize reads nothing again.
    reset();
    phc::test::TempFolder::write_text(folder / "general.json", R"({"fps": 90})");
    register_tabs();
    int loads = 0;
    general->on_loaded = [&] { ++loads; };
    config::finalize();
    EXPECT_EQ(loads, 1);
    // The file now disagrees with the loaded value, so a second read would show as fps 30 or as a
    // second on_loaded call. Both stay as they were: 90 and 1.
    phc::test::TempFolder::write_text(folder / "general.json", R"({"fps": 30})");
    EXPECT_NE(error_of([] { config::finalize(); }), "");
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(general->get_option_value("fps"), ConfigOptionValue(90.0));
}

TEST_F(ConfigModalTest, FinalizeLoadsEveryPageInOrderAndTheControlsFile) {
    phc::test::TempFolder::write_text(folder / "general.json", R"({"fps": 90})");
    phc::test::TempFolder::write_text(folder / "graphics.json", R"({"fps": 120})");
    reluxinput::reset_for_tests();
    reluxinput::profiles::initialize_input_bindings();
    const int keyboard = reluxinput::profiles::get_sp_keyboard_profile_index();
    const reluxinput::InputField bound{reluxinput::InputType::Keyboard, SDL_SCANCODE_K};
    reluxinput::profiles::set_input_binding(keyboard, reluxinput::GameInput::A, 0, bound);
    ASSERT_TRUE(reluxinput::profiles::save_controls_config(folder / "controls.json"));
    // Forgets the binding just saved, so the one found at the end can only have come from
    // controls.json through finalize.
    reluxinput::reset_for_tests();

    register_tabs();
    std::vector<std::string> log;
    for (Config* page : {general, graphics}) {
        // Registered before finalize so that loading itself is observed. The differing values, 90
        // and 120, tell the two pages apart in the log.
        page->add_option_change_callback("fps", [&log, page](const ConfigOptionValue& value, const ConfigOptionValue&,
                                                             relux::config::OptionChangeContext context) {
            log.push_back(page->get_id() + " fps " + std::to_string(int(std::get<double>(value))) + " context " +
                          std::to_string(int(context)));
        });
        page->on_loaded = [&log, page] { log.push_back(page->get_id() + " loaded"); };
    }
    config::finalize();
    // A page's option callbacks run before its on_loaded, and one page is done before the next
    // begins, in the order of registration.
    EXPECT_EQ(log, (std::vector<std::string>{"general fps 90 context 0", "general loaded", "graphics fps 120 context 0",
                                             "graphics loaded"}));
    EXPECT_EQ(reluxinput::profiles::get_input_binding(reluxinput::profiles::get_sp_keyboard_profile_index(),
                                                      reluxinput::GameInput::A, 0),
              bound);
}

TEST_F(ConfigModalTest, TheModalHoldsTheTabsInOrderWithTheHiddenOnesHiddenAndTheTwoIcons) {
    register_tabs();
    // Hiding works before the modal exists: the tab is still created and keeps its index, but it
    // is invisible from the start.
    config::set_tab_visible("extras", false);
    int closes = 0;
    // Has to come before init_modal, which closes the door on setting this callback.
    config::set_modal_on_close_callback([&] { ++closes; });
    config::finalize();
    config::init_modal();
    TabSet* strip = modal()->get_tab_set();
    ASSERT_EQ(strip->get_tabs().size(), 4u);
    // The strip's texts, once the modal's queued texts are applied.
    ContextId context = config::get_config_context_id();
    context.open();
    context.process_updates();
    context.close();
    std::vector<std::string> names;
    for (Tab* tab : strip->get_tabs())
        names.push_back(tab->get_label()->get_base()->GetInnerRML());
    EXPECT_EQ(names, (std::vector<std::string>{"Menu", "General", "Graphics", "Extras"}));
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(strip->get_tabs()[i]->is_visible());
    EXPECT_FALSE(strip->get_tabs()[3]->is_visible());
    EXPECT_EQ(strip->get_active_tab(), 0);
    // Building the modal does not show it; that takes config::open().
    EXPECT_FALSE(modal_shown());

    const std::vector<Element*>& icons = modal()->header->right->get_children();
    ASSERT_EQ(icons.size(), 2u);
    const char* sources[] = {"icons/Quit.svg", "icons/X.svg"};
    for (size_t i = 0; i < 2; ++i) {
        auto* icon = dynamic_cast<IconButton*>(icons[i]);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->get_button_style(), ButtonStyle::ElevatedQuiet);
        EXPECT_EQ(icon->get_svg()->get_base()->GetAttribute<std::string>("src", ""), sources[i]);
    }

    config::open();
    pass();
    EXPECT_TRUE(modal_shown());
    EXPECT_EQ(text_after_pass(modal()->body->get_children()[0]), "Paused");
    press(icons[1]);  // the close icon
    EXPECT_FALSE(modal_shown());
    EXPECT_EQ(closes, 1);
}

TEST_F(ConfigModalTest, TheQuitIconEndsTheProgramBeforeTheGameStartsAndAsksAfter) {
    build();
    Element* quit = modal()->header->right->get_children()[0];
    for (bool started : {false, true}) {
        SCOPED_TRACE(started ? "game started" : "before the game");
        // The first round leaves the exit flag set, so it is cleared before each press. Before the
        // game starts the press sets it at once without a prompt; while the game runs it stays
        // false until the prompt is confirmed.
        corevisor::exited.store(false);
        corevisor::game_status.store(started ? corevisor::GameStatus::Running : corevisor::GameStatus::None);
        press(quit);
        EXPECT_EQ(corevisor::exited.load(), !started);
        EXPECT_EQ(is_prompt_open(), started);
        if (started) {
            EXPECT_EQ(text_after_pass(prompt().header), "Are you sure you want to quit?");
            press(prompt().confirm_button);
            EXPECT_TRUE(corevisor::exited.load());
        }
    }
}

TEST_F(ConfigModalTest, LeavingATabWritesAsksOrStaysByPageKindDirtinessAndReason) {
    enum class Page { Direct, Confirmation };
    enum class Leave { Switch, Close };
    // None stands for a case in which no question may appear, not for a question left unanswered.
    enum class Answer { None, Apply, Discard };
    struct Case {
        Page page;
        bool edited;
        Leave leave;
        Answer answer;
        // The fps expected in the file afterwards: 90 if the edit was kept, 60 if there was none
        // or it was discarded.
        int file_fps;
        bool modal_open;
        const char* tab_after;
    };
    // Answering finishes a close but not a switch. After Apply or Discard on a switch to the menu
    // the modal is still on graphics and the tab has to be chosen again, whereas a close goes
    // through and hides the modal.
    const Case cases[] = {
        {Page::Direct, true, Leave::Switch, Answer::None, 90, true, "menu"},
        {Page::Direct, true, Leave::Close, Answer::None, 90, false, "general"},
        {Page::Direct, false, Leave::Switch, Answer::None, 60, true, "menu"},
        {Page::Confirmation, false, Leave::Switch, Answer::None, 60, true, "menu"},
        {Page::Confirmation, true, Leave::Switch, Answer::Apply, 90, true, "graphics"},
        {Page::Confirmation, true, Leave::Switch, Answer::Discard, 60, true, "graphics"},
        {Page::Confirmation, true, Leave::Close, Answer::Apply, 90, false, "graphics"},
        {Page::Confirmation, true, Leave::Close, Answer::Discard, 60, false, "graphics"},
    };
    // Turns a tab index into its id and so has to follow the order in register_tabs().
    const char* tab_ids[] = {"menu", "general", "graphics", "extras"};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.page == Page::Direct ? "direct" : "confirmation") << " edited "
                                        << c.edited << (c.leave == Leave::Switch ? " switch" : " close") << " answer "
                                        << int(c.answer));
        reset();
        build();
        Config* page = c.page == Page::Direct ? general : graphics;
        open_on(page->get_id());
        ASSERT_NE(shown_menu(), nullptr);
        if (c.edited)
            edit_fps(page, 90);
        if (c.leave == Leave::Switch)
            config::set_tab("menu");
        else
            config::close();
        const bool asks = c.answer != Answer::None;
        EXPECT_EQ(is_prompt_open(), asks);
        if (asks) {
            EXPECT_EQ(text_after_pass(prompt().header), page->get_name() + " options have unapplied changes.");
            EXPECT_EQ(prompt().content->get_base()->GetInnerRML(), "Would you like to apply or discard the changes?");
            EXPECT_EQ(prompt().confirm_button->get_label()->get_base()->GetInnerRML(), "Apply");
            EXPECT_EQ(prompt().cancel_button->get_label()->get_base()->GetInnerRML(), "Discard");
            EXPECT_EQ(prompt().confirm_button->get_button_style(), ButtonStyle::Success);
            EXPECT_EQ(prompt().cancel_button->get_button_style(), ButtonStyle::Danger);
            EXPECT_TRUE(focused(prompt().cancel_button));
            // The modal stays while the question is open, on the same tab.
            EXPECT_TRUE(modal_shown());
            EXPECT_EQ(tab_ids[modal()->get_tab_set()->get_active_tab()], page->get_id());
            press(c.answer == Answer::Apply ? prompt().confirm_button : prompt().cancel_button);
            EXPECT_FALSE(is_prompt_open());
            EXPECT_FALSE(page->is_dirty());
            // Apply keeps the edited 90 and Discard brings back 60, so either answer leaves the
            // page clean, with nothing to ask about at the next attempt.
            EXPECT_EQ(page->get_temp_option_value("fps"), ConfigOptionValue(double(c.file_fps)));
        }
        EXPECT_EQ(file(page->get_id()), file_with(c.file_fps));
        EXPECT_EQ(modal_shown(), c.modal_open);
        // The modal and its tab strip each report a current tab, and after a refused or finished
        // switch the two have to agree.
        EXPECT_EQ(tab_ids[modal()->get_selected_tab()], std::string(c.tab_after));
        EXPECT_EQ(tab_ids[modal()->get_tab_set()->get_active_tab()], std::string(c.tab_after));
        // The next round resets the registry, so neither the modal nor a prompt left by a failed
        // check may stay open.
        if (modal_shown())
            config::close();
        if (is_prompt_open())
            close_prompt();
    }
}

TEST_F(ConfigModalTest, ADirectPageIsWrittenOnEveryOpeningAfterTheFirst) {
    build();
    // Removes any file left by build(), so "missing" below shows that the first opening wrote
    // nothing.
    std::filesystem::remove(folder / "general.json");
    config::open();  // the first opening leaves no tab
    pass();
    EXPECT_EQ(file("general"), "missing");
    config::set_tab("general");
    pass();
    config::close();
    EXPECT_EQ(file("general"), file_with(60));

    edit_fps(general, 75);  // a getter or another screen changes the page meanwhile
    EXPECT_EQ(file("general"), file_with(60));
    config::open();  // the active tab is left and entered again
    // Checked without a pass in between: the write happens inside open() itself, when the active
    // tab is left.
    EXPECT_EQ(file("general"), file_with(75));
    config::close();
}

TEST_F(ConfigModalTest, ARegisteredPageShowsInTheModalAndAsksBeforeItIsLeftDirty) {
    build();
    // Escape during play opens the settings, as the draw hook does.
    pass_with({key(SDLK_ESCAPE)});
    EXPECT_TRUE(modal_shown());
    pass();
    config::set_tab("graphics");
    pass();
    ConfigPageOptionsMenu* menu = shown_menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->get_option_elements().size(), 6u);
    auto* fps = dynamic_cast<ConfigOptionNumber*>(menu->get_element_from_option_id("fps"));
    ASSERT_NE(fps, nullptr);
    // The edit goes through the slider this time, not through edit_fps, so it also proves that the
    // control reaches the page. The context is held open around it because the call changes
    // elements outside a pass.
    config::get_config_context_id().open();
    fps->get_slider()->set_value_internal(144, false, true);
    config::get_config_context_id().close();
    EXPECT_TRUE(graphics->is_dirty());
    EXPECT_TRUE(menu->get_apply_button()->is_enabled());

    config::close();
    EXPECT_TRUE(modal_shown());
    EXPECT_TRUE(is_prompt_open());
    EXPECT_TRUE(focused(prompt().cancel_button));
    // The cancel button is Discard here. The close that was held back now goes through, and the
    // 144 is gone from the page and never reached the file.
    press(prompt().cancel_button);
    EXPECT_FALSE(modal_shown());
    EXPECT_EQ(graphics->get_temp_option_value("fps"), ConfigOptionValue(60.0));
    EXPECT_EQ(file("graphics"), file_with(60));

    // Open again: the page is rebuilt from the page's state.
    config::open();
    pass();
    pass();
    menu = shown_menu();
    ASSERT_NE(menu, nullptr);
    // The rebuilt slider shows the restored 60, not the 144 it was last set to.
    EXPECT_EQ(dynamic_cast<ConfigOptionNumber*>(menu->get_element_from_option_id("fps"))->get_slider()->get_value(),
              60);
}

// Escape opens the settings during play and the next Escape closes them, with
// no other key between: the opening puts the focus inside the modal, which
// hears its close action from there. Twice, since the second opening is the
// one that leaves and enters the tab again.
TEST_F(ConfigModalTest, EscapeClosesTheSettingsItOpenedAtTheNextPress) {
    build();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(testing::Message() << "opening " << round + 1);
        pass_with({key(SDLK_ESCAPE)});
        ASSERT_TRUE(modal_shown());
        // Focus lands on the first tab, the active one in both rounds. Without focus inside the
        // modal the second Escape would not reach its close action.
        EXPECT_TRUE(focused(modal()->get_tab_set()->get_tabs()[0]));
        pass_with({key(SDLK_ESCAPE)});
        EXPECT_FALSE(modal_shown());
    }
}

// The Controls tab: leaving it either way writes the controls file, even
// unchanged, and stops a player assignment unless the game asked for it.
TEST_F(ConfigModalTest, LeavingTheControlsTabWritesTheControlsFileAndStopsOnlyAPlainAssignment) {
    struct Case {
        const char* what;
        bool game_asked;
        bool close;  // close the modal instead of switching tabs
    };
    const Case cases[] = {
        {"a plain assignment, switching tabs", false, false},
        {"a plain assignment, closing", false, true},
        {"the game's assignment, switching tabs", true, false},
        {"the game's assignment, closing", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        // Input state is global as well: this drops an assignment or request from the case before.
        reluxinput::reset_for_tests();
        config::create_tab("Menu", "menu", nullptr, nullptr, nullptr);
        config::create_controls_tab(std::string(config::controls::tab_name));
        config::finalize();
        config::init_modal();
        open_on("controls");
        if (c.game_asked) {
            // The game's request is only pending until it is applied, and applying it is what
            // starts the assignment. The other branch starts one directly, with no request behind
            // it.
            reluxinput::players::request_game_player_count(2);
            reluxinput::players::apply_pending_game_player_count();
        } else {
            reluxinput::playerassignment::start();
        }
        ASSERT_TRUE(reluxinput::playerassignment::is_active());
        // Neither finalize nor entering the tab writes the file, so its presence later is due to
        // leaving the tab.
        ASSERT_FALSE(std::filesystem::exists(folder / "controls.json"));
        if (c.close)
            config::close();
        else
            config::set_tab("menu");
        EXPECT_EQ(reluxinput::playerassignment::is_active(), c.game_asked);
        EXPECT_NE(python_json(folder / "controls.json"), "missing");
        // The game's assignment survives leaving the tab by design of the rule above, so it is
        // ended here before the next case.
        reluxinput::playerassignment::stop();
        if (modal_shown())
            config::close();
    }
}

}  // namespace
