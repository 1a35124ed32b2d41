// Modal and tabbed modal: the footer of menu-action hints, menu actions,
// open and close, and the tab close protocol.

#include "reluxui/src/elements/ConfigHeaderFooter.h"
#include "reluxui/src/elements/Label.h"
#include "reluxui/src/elements/Modal.h"
#include "reluxui/src/elements/Tabs.h"

#include "tests/reluxui/elements/ElementsTestSupport.h"

#include <SDL2/SDL_scancode.h>

using namespace reluxui;
using reluxinput::GameInput;
using reluxinput::InputField;
using reluxinput::InputType;
using PropertyId = Rml::PropertyId;

namespace {

class ModalTest : public reluxui_elements_test::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        reluxinput::reset_for_tests();
        reluxinput::profiles::initialize_input_bindings();
        keyboard = reluxinput::profiles::get_sp_keyboard_profile_index();
        for (GameInput input : {GameInput::ACCEPT_MENU, GameInput::BACK_MENU, GameInput::TOGGLE_MENU,
                                GameInput::APPLY_MENU, GameInput::TAB_LEFT_MENU, GameInput::TAB_RIGHT_MENU})
            reluxinput::profiles::clear_input_binding(keyboard, input);
    }
    void TearDown() override {
        WidgetTest::TearDown();
        reluxinput::reset_for_tests();
    }
    void bind(GameInput input, size_t slot, int scancode) {
        reluxinput::profiles::set_input_binding(keyboard, input, slot, InputField{InputType::Keyboard, scancode});
    }
    // Each footer entry as its label texts joined by "|", after a pass.
    std::vector<std::string> footer(Modal* m) {
        PassOpen();
        std::vector<std::string> out;
        if (!m->get_footer())
            return out;
        for (Element* entry : m->get_footer()->get_children()) {
            std::string text;
            for (Element* label : entry->get_children())
                text += (text.empty() ? "" : "|") + label->get_base()->GetInnerRML();
            out.push_back(text);
        }
        return out;
    }
    static std::string glyph(int scancode) { return InputField{InputType::Keyboard, scancode}.to_string(); }

    int keyboard = -1;
};

TEST_F(ModalTest, FooterShowsBoundActionsWithTheirGlyphs) {
    auto* modal = id.create_element<Modal>(root, id, ModalType::Default);
    EXPECT_TRUE(footer(modal).empty());  // Close is bound, but nothing triggers it in the profile
    bind(GameInput::TOGGLE_MENU, 0, SDL_SCANCODE_ESCAPE);
    bind(GameInput::TOGGLE_MENU, 1, SDL_SCANCODE_Q);
    // A binding change inside the profile does not redraw by itself...
    EXPECT_TRUE(footer(modal).empty());
    // ...a change of the modal's own bindings does.
    modal->set_menu_action_callback(
        MenuAction::Accept, [] {}, "Select");
    bind(GameInput::ACCEPT_MENU, 0, SDL_SCANCODE_RETURN);
    modal->remove_menu_action_callback(MenuAction::Apply);  // not bound: still redraws
    EXPECT_EQ(footer(modal),
              (std::vector<std::string>{"Select:|" + glyph(SDL_SCANCODE_RETURN),
                                        "Close:|" + glyph(SDL_SCANCODE_ESCAPE) + "|" + glyph(SDL_SCANCODE_Q)}));
    // The substitute keys are not shown; an action bound only to one has no entry.
    modal->set_menu_action_callback(
        MenuAction::Back, [] {}, "Back");
    bind(GameInput::BACK_MENU, 0, SDL_SCANCODE_F15);
    bind(GameInput::TOGGLE_MENU, 1, SDL_SCANCODE_F16);
    modal->set_menu_action_callback(
        MenuAction::Apply, [] {}, "");  // bound, no entry
    bind(GameInput::APPLY_MENU, 0, SDL_SCANCODE_F);
    EXPECT_EQ(footer(modal), (std::vector<std::string>{"Select:|" + glyph(SDL_SCANCODE_RETURN),
                                                       "Close:|" + glyph(SDL_SCANCODE_ESCAPE)}));
    const Rml::Property* family =
        modal->get_footer()->get_children()[0]->get_children()[1]->get_base()->GetLocalProperty(PropertyId::FontFamily);
    ASSERT_NE(family, nullptr);
    EXPECT_EQ(family->Get<std::string>(), "promptfont");
}

TEST_F(ModalTest, FooterFollowsPlayerZerosDeviceInMultiplayer) {
    auto* modal = id.create_element<Modal>(root, id, ModalType::Default);
    bind(GameInput::TOGGLE_MENU, 0, SDL_SCANCODE_ESCAPE);
    modal->render_menu_actions();
    EXPECT_EQ(footer(modal).size(), 1u);
    reluxinput::players::set_single_player_mode(false);
    modal->render_menu_actions();
    EXPECT_TRUE(footer(modal).empty());  // player 0 unassigned
    // An open modal polls in every pass; assigning a device redraws it.
    modal->open();
    reluxinput::players::commit_players({reluxinput::players::PlayerSlot{nullptr, true}});
    ASSERT_EQ(reluxinput::players::get_player_input_device(0, false), reluxinput::InputDevice::Keyboard);
    reluxinput::profiles::set_input_profile_for_player(0, keyboard, reluxinput::InputDevice::Keyboard);
    EXPECT_EQ(footer(modal).size(), 1u);
}

TEST_F(ModalTest, MenuActionsOpenAndClose) {
    auto* modal = id.create_element<Modal>(root, id, ModalType::Default);
    int closes = 0, accepts = 0;
    modal->set_on_close_callback([&] { ++closes; });
    modal->set_menu_action_callback(
        MenuAction::Accept, [&] { ++accepts; }, "OK");
    modal->open();
    EXPECT_TRUE(modal->is_modal_open());
    EXPECT_EQ(modal->get_display(), Display::Block);
    modal->handle_event(Event::menu_action_event(MenuAction::Accept));
    modal->handle_event(Event::menu_action_event(MenuAction::Apply));  // unbound: nothing
    EXPECT_EQ(accepts, 1);
    // The Toggle action closes; a modal that was never shown runs the callback too.
    modal->handle_event(Event::menu_action_event(MenuAction::Toggle));
    EXPECT_FALSE(modal->is_modal_open());
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(modal->close());
    EXPECT_EQ(closes, 2);
    // A callback that unbinds its own action runs to its end.
    modal->set_menu_action_callback(
        MenuAction::Back,
        [&] {
            modal->remove_menu_action_callback(MenuAction::Back);
            ++accepts;
        },
        "Back");
    modal->handle_event(Event::menu_action_event(MenuAction::Back));
    modal->handle_event(Event::menu_action_event(MenuAction::Back));
    EXPECT_EQ(accepts, 2);
    // Its header is the settings bar with two groups.
    EXPECT_EQ(modal->header->get_type_name(), "ConfigHeaderFooter");
    EXPECT_EQ(modal->header->left->get_base()->GetParentNode(), modal->header->get_base());
}

class TabbedModalTest : public ModalTest {
protected:
    // Three tabs whose callbacks log, with the first refusing to be left while `hold` is set.
    TabbedModal* MakeModal() {
        auto* m = id.create_element<TabbedModal>(root, id, ModalType::Default);
        for (int i = 0; i < 3; ++i) {
            std::string name = "T" + std::to_string(i);
            m->add_tab(
                name, "id" + std::to_string(i),
                [this, name](ContextId context, Element* body) {
                    log.push_back("create " + name);
                    context.create_element<Element>(body);
                },
                [this, name](TabCloseContext c) {
                    log.push_back("can_close " + name + " " + std::to_string(c.reason));
                    return !hold;
                },
                [this, name](TabCloseContext c) {
                    log.push_back("on_close " + name + " " + std::to_string(c.reason));
                });
        }
        return m;
    }
    std::vector<std::string> log;
    bool hold = false;
};

TEST_F(TabbedModalTest, PagesAreBuiltInThePassAfterTheChangeIsAccepted) {
    TabbedModal* m = MakeModal();
    EXPECT_EQ(m->get_tab_set()->get_tabs().size(), 3u);
    m->open();  // selects tab 0: nothing to leave yet
    EXPECT_EQ(m->get_selected_tab(), 0);
    EXPECT_TRUE(log.empty());
    PassOpen();
    EXPECT_EQ(log, (std::vector<std::string>{"create T0"}));
    EXPECT_EQ(m->body->get_children().size(), 1u);
    log.clear();
    m->handle_event(Event::menu_action_event(MenuAction::TabRight));
    EXPECT_EQ(log, (std::vector<std::string>{"can_close T0 0", "on_close T0 0"}));
    EXPECT_EQ(m->get_rendered_tab(), 0);  // the page follows in the pass
    PassOpen();
    EXPECT_EQ(m->get_rendered_tab(), 1);
    EXPECT_EQ(log.back(), "create T1");
    EXPECT_EQ(m->body->get_children().size(), 1u);  // the old page is gone
    // Opening again asks the current page once and keeps it.
    log.clear();
    m->open();
    PassOpen();
    EXPECT_EQ(log, (std::vector<std::string>{"can_close T1 0", "on_close T1 0"}));
}

TEST_F(TabbedModalTest, ARefusingPageKeepsTheStripAndTheModal) {
    TabbedModal* m = MakeModal();
    m->open();
    PassOpen();
    hold = true;
    log.clear();
    m->set_selected_tab("id2");
    EXPECT_EQ(log, (std::vector<std::string>{"can_close T0 0"}));
    EXPECT_EQ(m->get_selected_tab(), 0);
    EXPECT_EQ(m->get_tab_set()->get_active_tab(), 0);  // put back
    EXPECT_FALSE(m->close());
    EXPECT_TRUE(m->is_modal_open());
    hold = false;
    log.clear();
    EXPECT_TRUE(m->close());
    EXPECT_EQ(log, (std::vector<std::string>{"can_close T0 1", "on_close T0 1"}));
    EXPECT_FALSE(m->is_modal_open());
}

TEST_F(TabbedModalTest, SteppingWrapsAndHidingTheSelectedTabRunsTheProtocol) {
    TabbedModal* m = MakeModal();
    m->open();
    m->handle_event(Event::menu_action_event(MenuAction::TabLeft));  // wraps to the last
    EXPECT_EQ(m->get_selected_tab(), 2);
    m->handle_event(Event::menu_action_event(MenuAction::TabRight));  // and back to the first
    EXPECT_EQ(m->get_selected_tab(), 0);
    log.clear();
    m->set_tab_visible("id0", false);
    EXPECT_EQ(m->get_selected_tab(), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"can_close T0 0", "on_close T0 0"}));
    m->set_tab_visible("id2", false);
    log.clear();
    // One visible tab: the strip stays on it and it is focused.
    m->handle_event(Event::menu_action_event(MenuAction::TabRight));
    EXPECT_EQ(m->get_selected_tab(), 1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(rml->GetFocusElement(), m->get_tab_set()->get_tabs()[1]->get_base());
    m->set_selected_tab("nope");  // no such tab: nothing
    EXPECT_EQ(m->get_selected_tab(), 1);
    // The tabbed modal's footer names its four actions in order.
    bind(GameInput::BACK_MENU, 0, SDL_SCANCODE_B);
    bind(GameInput::TOGGLE_MENU, 0, SDL_SCANCODE_ESCAPE);
    bind(GameInput::TAB_LEFT_MENU, 0, SDL_SCANCODE_Q);
    bind(GameInput::TAB_RIGHT_MENU, 0, SDL_SCANCODE_E);
    m->render_menu_actions();
    std::vector<std::string> entries = footer(m);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].rfind("Back:", 0), 0u);
    EXPECT_EQ(entries[1].rfind("Close:", 0), 0u);
    EXPECT_EQ(entries[2].rfind("Previous Tab:", 0), 0u);
    EXPECT_EQ(entries[3].rfind("Next Tab:", 0), 0u);
}

}  // namespace

namespace {

// The tab strip keeps its place whatever page is under it: a page much
// taller than the modal (as the controls page is at 720p) squeezes neither
// the header bar nor the strip in it, a short one stretches neither.
TEST_F(TabbedModalTest, TheTabStripKeepsItsPlaceOverPagesOfAnyHeight) {
    auto* m = id.create_element<TabbedModal>(root, id, ModalType::Default);
    const float heights[] = {40, 2400, 700, 0};
    for (int i = 0; i < 4; ++i)
        m->add_tab(
            "T" + std::to_string(i), "id" + std::to_string(i),
            [height = heights[i]](ContextId context, Element* body) {
                Element* page = context.create_element<Element>(body);
                page->set_width(100, Unit::Percent);
                page->set_height(height);
                page->set_flex_shrink(0);
            },
            nullptr, nullptr);
    m->open();
    struct Place {
        float header_top, header_height, tab_top;
        bool operator==(const Place&) const = default;
    };
    std::vector<Place> places;
    for (int i = 0; i < 4; ++i) {
        m->set_selected_tab(i);
        PassOpen();
        PassOpen();
        ASSERT_EQ(m->get_rendered_tab(), i);
        Rml::Element* header = m->header->get_base();
        Rml::Element* tab = m->get_tab_set()->get_tabs()[1]->get_label()->get_base();
        places.push_back({header->GetAbsoluteOffset(Rml::BoxArea::Border).y,
                          header->GetBox().GetSize(Rml::BoxArea::Border).y,
                          tab->GetAbsoluteOffset(Rml::BoxArea::Border).y});
        EXPECT_GT(places.back().header_height, 40.f) << "page " << i;
    }
    for (int i = 1; i < 4; ++i) {
        EXPECT_FLOAT_EQ(places[i].header_top, places[0].header_top) << "page " << i;
        EXPECT_FLOAT_EQ(places[i].header_height, places[0].header_height) << "page " << i;
        EXPECT_FLOAT_EQ(places[i].tab_top, places[0].tab_top) << "page " << i;
    }
}

}  // namespace
