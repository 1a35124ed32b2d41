// Player cards: the device label of every kind of slot, the icon state of
// both kinds of card, the profile selector without duplicates, and the
// press flash and the turning ring as functions of the logical clock.

#include "reluxui/src/screens/PlayerCard.h"

#include "reluxui/src/core/UiFiles.h"
#include "reluxui/src/elements/Button.h"
#include "reluxui/src/elements/Label.h"
#include "reluxui/src/elements/Select.h"
#include "tests/reluxui/elements/ElementsTestSupport.h"

#include <string>
#include <vector>

using namespace reluxui;
using reluxinput::InputDevice;
namespace profiles = reluxinput::profiles;
namespace players = reluxinput::players;
namespace playerassignment = reluxinput::playerassignment;
using PropertyId = Rml::PropertyId;

namespace {

// Fixture for cards that read shared input state: profiles, players and the running assignment.
// That state is outside the fixture, so it is reset on both sides of a test.
class PlayerCardTest : public reluxui_elements_test::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        reluxinput::reset_for_tests();
        // Runs after the reset, which would otherwise wipe the profiles that the cards look up.
        profiles::initialize_input_bindings();
    }
    void TearDown() override {
        // Reduced motion is a global setting, so it is put back to off for the tests that follow.
        set_reduced_motion(false);
        reluxinput::reset_for_tests();
        WidgetTest::TearDown();
    }
    // Builds the card under root, which holds it. Player numbers count from zero, and an
    // assignment card takes the themed style. No pass is run, so a test sees the state left by
    // construction until it runs one.
    PlayerCard* card(int player, bool assignment = false) {
        return id.create_element<PlayerCard>(root, player, assignment,
                                             assignment ? PlayerCardVisualStyle::Themed : PlayerCardVisualStyle::Plain);
    }
    static std::string icon_src(PlayerCard* c) {
        // A missing attribute gives a null pointer, which becomes an empty string so that
        // comparisons need no special case.
        const Rml::Variant* src = c->get_device_icon()->get_base()->GetAttribute("src");
        return src ? src->Get<std::string>() : "";
    }
    // Returns the selector's values in list order. They are profile indexes written as text, hence
    // the std::to_string in the expected lists.
    static std::vector<std::string> option_values(PlayerCard* c) {
        std::vector<std::string> values;
        for (Option* option : c->get_profile_select()->get_option_elements())
            values.push_back(option->get_option().value);
        return values;
    }
};

// Needs no fixture, because the label is computed from the arguments alone.
TEST(PlayerCardLabel, TheDeviceLabelNamesWhatTheSlotHas) {
    struct Case {
        const char* what;
        InputDevice device;
        bool assigned, has_handle, attached;
        const char* handle_name;
        bool any_controller;
        const char* first_name;
        const char* label;
    };
    // The rows fix which input wins. An assigned controller without a handle reads "Keyboard" even
    // with a pad connected; a detached one shows the reconnect text although its name is known; an
    // empty name and a null one both fall back to "Controller". The first connected pad's name
    // counts just for an unassigned controller slot.
    const Case cases[] = {
        {"keyboard", InputDevice::Keyboard, true, false, false, nullptr, true, "pad", "Keyboard"},
        {"controller with its handle", InputDevice::Controller, true, true, true, "Pad Pro", false, nullptr, "Pad Pro"},
        {"controller without a handle", InputDevice::Controller, true, false, false, nullptr, true, "pad", "Keyboard"},
        {"controller detached", InputDevice::Controller, true, true, false, "Pad Pro", true, "pad",
         "Disconnected - reconnect, then Re-assign Players"},
        {"controller with an empty name", InputDevice::Controller, true, true, true, "", false, nullptr, "Controller"},
        {"controller with no name", InputDevice::Controller, true, true, true, nullptr, false, nullptr, "Controller"},
        {"unassigned slot, a pad connected", InputDevice::Controller, false, false, false, nullptr, true, "Other Pad",
         "Other Pad"},
        {"unassigned slot, a nameless pad", InputDevice::Controller, false, false, false, nullptr, true, "",
         "Controller"},
        {"unassigned slot, none connected", InputDevice::Controller, false, false, false, nullptr, false, nullptr,
         "No controller connected"},
        {"no device", InputDevice::Unassigned, false, false, false, nullptr, true, "pad", "Not assigned"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(device_label_for(c.device, c.assigned, c.has_handle, c.attached, c.handle_name, c.any_controller,
                                   c.first_name),
                  c.label);
    }
}

TEST_F(PlayerCardTest, TheIconStateFollowsTheCommittedDeviceOrTheLiveAssignment) {
    // A controls-page card, by the committed device.
    struct Committed {
        InputDevice device;
        PlayerCardIcon state;
        const char* src;
        Display display;
    };
    const Committed committed[] = {
        {InputDevice::Keyboard, PlayerCardIcon::Keyboard, "icons/Keyboard.svg", Display::Block},
        {InputDevice::Controller, PlayerCardIcon::Controller, "icons/Cont.svg", Display::Block},
        {InputDevice::Unassigned, PlayerCardIcon::None, "icons/RecordBorder.svg", Display::None},
    };
    for (const Committed& c : committed) {
        SCOPED_TRACE(int(c.device));
        // The device is set before the card is built, and a new card is made for each case. The
        // checks run without a pass, so they show what construction alone sets.
        profiles::set_assigned_input_device_for_player(1, c.device);
        PlayerCard* page_card = card(1);
        EXPECT_EQ(page_card->get_icon_state(), c.state);
        EXPECT_EQ(icon_src(page_card), c.src);
        // With no device the icon still has a source, so the display value is what tells that
        // nothing is shown.
        EXPECT_EQ(page_card->get_device_icon()->get_display(), c.display);
    }

    // An assignment card: waiting, being assigned, assigned by the keyboard.
    players::set_player_count_range(1, 4);
    // The player range and multiplayer mode are set before the assignment starts, so that there is
    // a second slot to wait.
    players::set_single_player_mode(false);
    playerassignment::start();
    PlayerCard* first = card(0, true);
    PlayerCard* second = card(1, true);
    // The cards are refreshed by hand, as no pass has run since the assignment started. The first
    // open slot is the one being assigned and the next one waits.
    first->update_player_card_icon();
    second->update_player_card_icon();
    EXPECT_EQ(first->get_icon_state(), PlayerCardIcon::Assigning);
    EXPECT_EQ(icon_src(first), "icons/RecordSpinner.svg");
    EXPECT_EQ(second->get_icon_state(), PlayerCardIcon::Waiting);
    EXPECT_EQ(icon_src(second), "icons/RecordBorder.svg");
    // Joining with the keyboard fills slot 0 and moves the assignment on to slot 1. The cards take
    // this up at their next refresh.
    playerassignment::add_keyboard_player();
    first->update_player_card_icon();
    second->update_player_card_icon();
    EXPECT_EQ(first->get_icon_state(), PlayerCardIcon::Keyboard);
    EXPECT_EQ(second->get_icon_state(), PlayerCardIcon::Assigning);
    // The label's text is still empty after the refresh and reaches the element during the pass.
    // Player index 0 is shown as "P1".
    EXPECT_EQ(first->get_player_label()->get_base()->GetInnerRML(), "");
    PassOpen();
    EXPECT_EQ(shown_text(first->get_player_label()), "P1");
    playerassignment::stop();
}

TEST_F(PlayerCardTest, AnUnassignedPlayersCardListsItsKeyboardProfileButDisablesItsControls) {
    PlayerCard* c = card(2);
    PassOpen();
    EXPECT_EQ(shown_text(c->get_device_label()), "Not assigned");
    // Looked up after the card was built, and player 2 was given no device here, so a valid index
    // shows that the profile is there without one.
    const int keyboard_profile = profiles::get_input_profile_by_key(profiles::get_mp_keyboard_profile_key(2));
    ASSERT_GE(keyboard_profile, 0) << "created on demand";
    const std::vector<std::string> values = option_values(c);
    // The player's own keyboard profile comes first, followed by the single-player one. They are
    // separate entries because player 2 has a multiplayer profile of its own.
    EXPECT_EQ(values, (std::vector<std::string>{std::to_string(keyboard_profile),
                                                std::to_string(profiles::get_sp_keyboard_profile_index())}));
    EXPECT_FALSE(c->get_profile_select()->is_enabled());
    EXPECT_FALSE(c->get_edit_profile_button()->is_enabled());
}

TEST_F(PlayerCardTest, TheSelectorNeverListsAProfileTwice) {
    // Player 0's keyboard profile is the single-player one, and a custom
    // keyboard profile joins once.
    profiles::set_assigned_input_device_for_player(0, InputDevice::Keyboard);
    const int custom = profiles::add_input_profile("custom_kb", "Mine", InputDevice::Keyboard, true);
    profiles::set_input_profile_for_player(0, custom, InputDevice::Keyboard);
    PlayerCard* c = card(0);
    // The custom profile is both the player's current one and a member of the custom profiles, yet
    // it has one entry. The single-player profile follows once, though it is also this player's
    // own.
    EXPECT_EQ(option_values(c), (std::vector<std::string>{std::to_string(custom),
                                                          std::to_string(profiles::get_sp_keyboard_profile_index())}));
    EXPECT_TRUE(c->get_profile_select()->is_enabled());

    std::vector<std::pair<int, int>> chosen;
    c->select_profile_callback = [&](int player, int profile) { chosen.emplace_back(player, profile); };
    int edited = -1;
    c->edit_profile_callback = [&](int player) { edited = player; };
    // Calls the handler directly with 7. The card adds its own player index and passes on the pair
    // {0, 7}, once.
    c->on_select_player_profile(7);
    c->get_edit_profile_button()->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(chosen, (std::vector<std::pair<int, int>>{{0, 7}}));
    EXPECT_EQ(edited, 0);
}

TEST_F(PlayerCardTest, ThePressFlashAndTheRingFollowTheLogicalClock) {
    struct FlashCase {
        double seconds;
        bool reduced;
        float scale;
        int alpha;
    };
    // The flash lasts a quarter of a second and fades in a straight line from scale 1.15 and alpha
    // 255 to 1 and 200. At 0.0625 s a quarter has passed: 1 + 0.15 * 0.75 = 1.1125, and 200 + 55 *
    // 0.75 = 241.25, cut to 241. Zero seconds means no flash, and so does reduced motion.
    const FlashCase flashes[] = {
        {0.0, false, 1.0f, 200},     {0.001, false, 1.1494f, 254}, {0.0625, false, 1.1125f, 241},
        {0.125, false, 1.075f, 227}, {0.249, false, 1.0006f, 200}, {0.25, false, 1.0f, 200},
        {0.0625, true, 1.0f, 200},
    };
    for (const FlashCase& f : flashes) {
        SCOPED_TRACE(testing::Message() << f.seconds << " s, reduced " << f.reduced);
        const PlayerCard::Flash flash = PlayerCard::press_flash(f.seconds, f.reduced);
        // The scales in the table are rounded to four decimals, so they are compared with a
        // tolerance; alpha is an integer and must match exactly.
        EXPECT_NEAR(flash.scale, f.scale, 1e-3);
        EXPECT_EQ(flash.alpha, f.alpha);
    }
    struct RingCase {
        PlayerCardIcon state;
        int64_t ms;
        bool reduced;
        float degrees;
    };
    // The ring makes half a turn per second while assigning. 2500 ms gives 450 degrees, so the
    // angle keeps growing and is not wrapped at 360. Waiting or reduced motion holds it at 0.
    const RingCase rings[] = {
        {PlayerCardIcon::Assigning, 1000, false, 180},
        {PlayerCardIcon::Assigning, 2500, false, 450},
        {PlayerCardIcon::Waiting, 1000, false, 0},
        {PlayerCardIcon::Assigning, 1000, true, 0},
    };
    for (const RingCase& r : rings)
        EXPECT_FLOAT_EQ(PlayerCard::ring_rotation(r.state, r.ms, r.reduced), r.degrees);

    // On a card: the slot being assigned turns with the clock.
    players::set_single_player_mode(false);
    playerassignment::start();
    PlayerCard* c = card(0, true);
    // Set before the pass, because the pass writes the transform from the clock: 1.5 s at 180
    // degrees per second gives 270.
    set_clock_ms(1500);
    PassOpen();
    EXPECT_FLOAT_EQ(transform_value(c->get_device_icon(), Rml::TransformPrimitive::ROTATE2D), 270);
    // The icon being assigned is also drawn at 1.1 times its size, with no press involved.
    EXPECT_FLOAT_EQ(transform_value(c->get_device_icon(), Rml::TransformPrimitive::SCALE2D), 1.1f);
    playerassignment::stop();
}

}  // namespace
