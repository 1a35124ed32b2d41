// The pause menu's savestate requests: at most one waits, the first wins, the
// main-loop update takes it exactly once, and presses racing on two threads
// record exactly one request. Its page in frontend preview, in a game with
// savestates off and with them on: the texts in tree order, which buttons
// work, and what Quit and the savestate buttons do.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "corevisor/src/threads/Threads.h"
#include "engine/savestate/Driver.h"
#include "engine/ui/PauseMenu.h"
#include "reluxui/src/elements/Elements.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/reluxui/elements/ElementsTestSupport.h"

namespace {

using phc::savestate::driver::Notice;
using phc::ui::MenuRequest;

// The process's savestate driver over a folder of this run, the notices it
// publishes recorded (on the main thread, from the driver's poll). Switched
// on at the first use, it stays on for the rest of the process.
struct Savestates {
    phc::test::TempFolder folder;
    std::vector<Notice> notices;
};

Savestates& savestates_on() {
    static Savestates savestates;
    if (!phc::savestate::driver::enabled()) {
        phc::savestate::driver::Config config;
        config.folder = savestates.folder.path();
        config.on_notice = [](Notice notice) { savestates.notices.push_back(notice); };
        EXPECT_TRUE(phc::savestate::driver::init(config));
    }
    return savestates;
}

TEST(PauseMenuRequests, TheFirstRequestWaitsAloneAndIsTakenOnce) {
    ASSERT_EQ(phc::ui::take_request(), MenuRequest::None);
    EXPECT_TRUE(phc::ui::request(MenuRequest::QuickSave));
    EXPECT_FALSE(phc::ui::request(MenuRequest::QuickLoad));  // a save waits: the load is dropped
    EXPECT_EQ(phc::ui::take_request(), MenuRequest::QuickSave);
    EXPECT_EQ(phc::ui::take_request(), MenuRequest::None);
    EXPECT_TRUE(phc::ui::request(MenuRequest::QuickLoad));
    EXPECT_EQ(phc::ui::take_request(), MenuRequest::QuickLoad);
}

TEST(PauseMenuRequests, TheUpdateConsumesTheRequestEvenWithSavestatesOff) {
    EXPECT_TRUE(phc::ui::request(MenuRequest::QuickLoad));
    phc::ui::poll_menu_actions();  // the driver was never initialised: it ignores the load
    EXPECT_EQ(phc::ui::take_request(), MenuRequest::None);
}

TEST(PauseMenuRequests, RacingPressesRecordExactlyOneRequest) {
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> recorded{0};
        std::thread save([&] { recorded += phc::ui::request(MenuRequest::QuickSave) ? 1 : 0; });
        std::thread load([&] { recorded += phc::ui::request(MenuRequest::QuickLoad) ? 1 : 0; });
        save.join();
        load.join();
        ASSERT_EQ(recorded.load(), 1);
        ASSERT_NE(phc::ui::take_request(), MenuRequest::None);
    }
}

// What the page shows, in tree order: each label's and button's text, a
// button marked "[off]" while it does not take presses, the picture by name.
struct Shown {
    std::vector<std::string> items;
    std::vector<reluxui::Button*> buttons;
};

void collect(reluxui::Element* element, Shown& shown) {
    const std::string_view type = element->get_type_name();
    if (type == "Button") {
        auto* button = static_cast<reluxui::Button*>(element);
        shown.items.push_back(button->get_label()->get_base()->GetInnerRML() + (button->is_enabled() ? "" : " [off]"));
        shown.buttons.push_back(button);
        return;
    }
    if (type == "Label")
        shown.items.push_back(element->get_base()->GetInnerRML());
    else if (type == "Svg")
        shown.items.push_back("<" + element->get_base()->GetAttribute<Rml::String>("src", "") + ">");
    for (reluxui::Element* child : element->get_children())
        collect(child, shown);
}

class PauseMenuPage : public reluxui_elements_test::WidgetTest {
protected:
    Shown build(bool frontend_preview) {
        auto* parent = id.create_element<reluxui::Element>(root);
        phc::ui::build_menu_page(id, parent, frontend_preview);
        PassOpen();
        Shown shown;
        collect(parent, shown);
        return shown;
    }
    static reluxui::Button* find(const Shown& shown, const std::string& text) {
        for (reluxui::Button* button : shown.buttons)
            if (button->get_label()->get_base()->GetInnerRML() == text)
                return button;
        ADD_FAILURE() << "no button " << text;
        return nullptr;
    }
    static void press(reluxui::Button* button) { button->handle_event(reluxui::Event::click_event(0, 0)); }
};

TEST_F(PauseMenuPage, PreviewAndGameShowTheirTextsAndEnableTheirButtons) {
    struct Case {
        const char* what;
        bool preview;
        bool savestates;  // the savestate driver is switched on before the page is built
        std::vector<std::string> items;
    };
    const std::string svg = "<slope.svg>";
    const Case cases[] = {
        {"frontend preview",
         true,
         false,
         {"POWDERHOP CREW", "PC PORT / FRONTEND PREVIEW", "Resume [off]", "Settings", "Controller", "Quit",
          "Savestates", "Quick Save    F5 [off]", "Quick Load    F8 [off]", "Available while a game is running.",
          "Controller Pak: virtual / user data", svg}},
        {"a game with savestates off",
         false,
         false,
         {"POWDERHOP CREW", "TAKE A BREATHER", "Resume", "Settings", "Controller", "Quit", "Savestates",
          "Quick Save    F5 [off]", "Quick Load    F8 [off]",
          "One quick slot. Loading returns to your last quick save.", "Controller Pak: virtual / user data", svg}},
        // Once on, the driver stays on for the rest of the process: last.
        {"a game with savestates on",
         false,
         true,
         {"POWDERHOP CREW", "TAKE A BREATHER", "Resume", "Settings", "Controller", "Quit", "Savestates",
          "Quick Save    F5", "Quick Load    F8", "One quick slot. Loading returns to your last quick save.",
          "Controller Pak: virtual / user data", svg}},
        {"frontend preview with savestates on",
         true,
         true,
         {"POWDERHOP CREW", "PC PORT / FRONTEND PREVIEW", "Resume [off]", "Settings", "Controller", "Quit",
          "Savestates", "Quick Save    F5 [off]", "Quick Load    F8 [off]", "Available while a game is running.",
          "Controller Pak: virtual / user data", svg}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.savestates)
            savestates_on();
        const Shown shown = build(c.preview);
        EXPECT_EQ(shown.items, c.items);

        // A savestate button only records its request while it works.
        ASSERT_EQ(phc::ui::take_request(), MenuRequest::None);
        press(find(shown, "Quick Load    F8"));
        EXPECT_EQ(phc::ui::take_request(), c.savestates && !c.preview ? MenuRequest::QuickLoad : MenuRequest::None);
    }
}

// The arrow keys reach every button that takes presses, from the first one,
// across the two columns too (Right from the left column to the savestate
// buttons, Left back), whether the row lies side by side or wraps.
TEST_F(PauseMenuPage, TheArrowKeysReachEveryButtonOfBothColumns) {
    savestates_on();
    const Shown shown = build(false);
    const auto press = [&](reluxui::Button* from, Rml::Input::KeyIdentifier key) {
        id.close();
        rml->Update();
        EXPECT_TRUE(from->get_base()->Focus());
        rml->ProcessKeyDown(key, 0);
        id.open();
        return dynamic_cast<reluxui::Button*>(id.get_focused_element());
    };
    for (int width : {1280, 800}) {
        SCOPED_TRACE(testing::Message() << width << " wide");
        rml->SetDimensions(Rml::Vector2i(width, 720));
        PassOpen();
        const bool side_by_side = find(shown, "Quick Save    F5")->get_base()->GetAbsoluteTop() <
                                  find(shown, "Controller")->get_base()->GetAbsoluteTop();
        EXPECT_EQ(side_by_side, width == 1280);
        if (side_by_side) {
            reluxui::Button* across = press(find(shown, "Settings"), Rml::Input::KI_RIGHT);
            ASSERT_NE(across, nullptr);
            EXPECT_NE(across->get_label()->get_base()->GetInnerRML().find("Quick"), std::string::npos);
            reluxui::Button* back = press(across, Rml::Input::KI_LEFT);
            ASSERT_NE(back, nullptr);
            EXPECT_NE(std::find(shown.buttons.begin(), shown.buttons.begin() + 4, back), shown.buttons.begin() + 4);
        }
        std::set<reluxui::Button*> reached{find(shown, "Resume")};
        std::vector<reluxui::Button*> walk{find(shown, "Resume")};
        while (!walk.empty()) {
            reluxui::Button* from = walk.back();
            walk.pop_back();
            for (auto key : {Rml::Input::KI_UP, Rml::Input::KI_DOWN, Rml::Input::KI_LEFT, Rml::Input::KI_RIGHT})
                if (reluxui::Button* to = press(from, key); to != nullptr && reached.insert(to).second)
                    walk.push_back(to);
        }
        std::vector<std::string> names;
        for (reluxui::Button* b : shown.buttons)
            if (reached.count(b))
                names.push_back(b->get_label()->get_base()->GetInnerRML());
        EXPECT_EQ(names, (std::vector<std::string>{"Resume", "Settings", "Controller", "Quit", "Quick Save    F5",
                                                   "Quick Load    F8"}));
    }
}

TEST_F(PauseMenuPage, QuitEndsTheRuntimeAtOnceOnlyInFrontendPreview) {
    corevisor::exited.store(false);
    const Shown game = build(false);
    // The title is the large header face of the menu.
    EXPECT_EQ(game.items.front(), "POWDERHOP CREW");
    press(find(build(true), "Quit"));
    EXPECT_TRUE(corevisor::exited.load());
    corevisor::exited.store(false);
    // A disabled Resume does nothing; the game's Quit asks first (its prompt
    // belongs to the settings' UI, which is not up here).
    press(find(build(true), "Resume"));
    EXPECT_FALSE(corevisor::exited.load());
}

// The driver's first notices after the update ran the pending request: a
// save resolves its slot and starts freezing the game at once ("Saving"); a
// load resolves its slot, reads the file on a job thread ("Loading") and
// rejects what it read.
TEST(PauseMenuUpdate, RunsASaveAsTheDriversQuickSaveAndALoadAsItsQuickLoadOnTheQuickSlot) {
    Savestates& savestates = savestates_on();
    ASSERT_TRUE(phc::savestate::driver::enabled());
    // Not a savestate: a load of the quick slot rejects it as corrupted; a
    // load of another slot would find no file.
    phc::test::TempFolder::write_text(savestates.folder / "quick.phcs", "not a savestate");
    struct Case {
        const char* what;
        MenuRequest request;
        std::vector<Notice> notices;  // once the driver has answered
        phc::savestate::driver::DriverState state;
    };
    // The save stays frozen-waiting (no game runs here): it comes last.
    const Case cases[] = {
        {"quick load",
         MenuRequest::QuickLoad,
         {Notice::Loading, Notice::Corrupted},
         phc::savestate::driver::DriverState::Idle},
        {"quick save", MenuRequest::QuickSave, {Notice::Saving}, phc::savestate::driver::DriverState::Freezing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        savestates.notices.clear();
        ASSERT_TRUE(phc::ui::request(c.request));
        phc::ui::poll_menu_actions();
        EXPECT_EQ(phc::ui::take_request(), MenuRequest::None) << "the update took the request";
        // The load's file read runs on a thread of its own: poll until the
        // driver has said all it will, or a deadline far past any read.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            phc::savestate::driver::poll();
            if (savestates.notices.size() >= c.notices.size())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (std::chrono::steady_clock::now() < deadline);
        EXPECT_EQ(savestates.notices, c.notices);
        EXPECT_EQ(phc::savestate::driver::instance().state(), c.state);
    }
}

}  // namespace
