// The pause menu's page and its savestate requests.
#include "engine/ui/PauseMenu.h"

#include <atomic>
#include <string>

#include "corevisor/src/threads/Threads.h"
#include "engine/savestate/Driver.h"
#include "reluxui/src/elements/Elements.h"
#include "reluxui/src/screens/Screens.h"

namespace phc::ui {

namespace {

// A single slot between the menu's buttons and poll_menu_actions. Zero means empty, so no request
// that is to be carried out may have the value 0.
std::atomic<uint32_t> g_pending_menu_request{0};

using reluxui::ButtonStyle;
using reluxui::Display;
using reluxui::FlexDirection;
using reluxui::LabelStyle;
using reluxui::Unit;

// The width is a wish: on a narrower page the limit of 100 percent shrinks the column.
reluxui::Element* column(reluxui::ContextId context, reluxui::Element* parent, float width) {
    auto* div = context.create_element<reluxui::Element>(parent, 0u, std::string("div"), false);
    div->set_display(Display::Flex);
    div->set_flex_direction(FlexDirection::Column);
    div->set_width(width);
    div->set_max_width(100, Unit::Percent);
    div->set_gap(12);
    div->set_as_navigation_container(reluxui::NavigationType::Vertical);
    return div;
}

// The callback is a plain function pointer, so a lambda passed here can't capture anything. The
// button is returned so that callers can chain set_enabled.
reluxui::Button* button(reluxui::ContextId context, reluxui::Element* parent, const char* text, ButtonStyle style,
                        void (*pressed)()) {
    auto* item = context.create_element<reluxui::Button>(parent, std::string(text), style);
    item->set_width(100, Unit::Percent);
    item->add_pressed_callback(pressed);
    return item;
}

// A request closes the settings only when it was recorded (and the page is
// in the settings modal: a page built on its own has nothing to close).
void record_and_close(MenuRequest wanted) {
    // request() stands first so that it runs even without a modal. If another request is still
    // waiting, it returns false and the menu stays open.
    if (request(wanted) && reluxui::config::is_modal_initialized())
        reluxui::config::close();
}

void request_quick_save() { record_and_close(MenuRequest::QuickSave); }

void request_quick_load() { record_and_close(MenuRequest::QuickLoad); }

}  // namespace

// Succeeds only on an empty slot, so the first request wins: with QuickSave waiting, a QuickLoad
// returns false and the save remains. A failed exchange overwrites none, which is why it is a
// local set afresh on each call.
bool request(MenuRequest wanted) {
    uint32_t none = 0;
    return g_pending_menu_request.compare_exchange_strong(none, static_cast<uint32_t>(wanted));
}

// Reads and clears in one atomic step, so a request is handed out once and none recorded in
// between is lost.
MenuRequest take_request() { return static_cast<MenuRequest>(g_pending_menu_request.exchange(0)); }

// Saving and loading happen here, not in the button callbacks. The slot is already empty when the
// driver runs, so a new request can be recorded meanwhile.
void poll_menu_actions() {
    switch (take_request()) {
        case MenuRequest::QuickLoad:
            // The same name as in the save below, so a load finds what the last quick save wrote.
            savestate::driver::quick_load("quick");
            break;
        case MenuRequest::QuickSave:
            savestate::driver::quick_save("quick");
            break;
        default:
            break;
    }
}

// The page builder keeps its own copy of the flag, so it can run after this function has returned.
void register_menu(bool frontend_preview) {
    reluxui::config::create_tab(
        "Menu", std::string(menu_tab_id),
        [frontend_preview](reluxui::ContextId context, reluxui::Element* parent) {
            build_menu_page(context, parent, frontend_preview);
        },
        nullptr, nullptr);
}

// In preview no game runs, so Resume and the savestate buttons are disabled, and Quit leaves
// directly instead of opening the prompt.
void build_menu_page(reluxui::ContextId context, reluxui::Element* parent, bool frontend_preview) {
    auto* root = context.create_element<reluxui::Element>(parent, 0u, std::string("div"), false);
    root->set_display(Display::Flex);
    root->set_flex_direction(FlexDirection::Column);
    root->set_width(100, Unit::Percent);
    root->set_height(100, Unit::Percent);
    root->set_padding(24);
    root->set_gap(16);
    // Lets the page scroll when its content is taller than the tab, as can happen once the columns
    // stack.
    root->set_overflow_y(reluxui::Overflow::Auto);

    auto* title = context.create_element<reluxui::Label>(root, std::string("POWDERHOP CREW"), LabelStyle::Header);
    title->set_font_family("Fredoka");
    title->set_font_size(48);
    context.create_element<reluxui::Label>(
        root, std::string(frontend_preview ? "PC PORT / FRONTEND PREVIEW" : "TAKE A BREATHER"), LabelStyle::Normal);

    auto* row = context.create_element<reluxui::Element>(root, 0u, std::string("div"), false);
    row->set_display(Display::Flex);
    row->set_flex_direction(FlexDirection::Row);
    row->set_flex_wrap(reluxui::FlexWrap::Wrap);
    // Side by side the columns need 420 + 32 + 480 = 932; with less room the right one wraps below
    // the left.
    row->set_gap(32);
    // The arrows go from one column to the other by where they lie: side by
    // side, or one above the other once the row wraps.
    row->set_as_navigation_container(reluxui::NavigationType::Auto);

    reluxui::Element* left = column(context, row, 420);
    button(context, left, "Resume", ButtonStyle::Primary, [] {
        reluxui::config::close();
    })->set_enabled(!frontend_preview);
    button(context, left, "Settings", ButtonStyle::Primary, [] { reluxui::config::set_tab("graphics"); });
    button(context, left, "Controller", ButtonStyle::Primary, [] { reluxui::config::set_tab("controls"); });
    button(context, left, "Quit", ButtonStyle::Primary,
           frontend_preview ? &corevisor::quit : &reluxui::open_quit_game_prompt);

    reluxui::Element* right = column(context, row, 480);
    context.create_element<reluxui::Label>(right, std::string("Savestates"), LabelStyle::Header)
        ->set_font_family("Fredoka");
    // Asked once while the page is built; a later change in the driver doesn't reach these buttons
    // until the page is built again.
    const bool savestates = !frontend_preview && savestate::driver::enabled();
    button(context, right, "Quick Save    F5", ButtonStyle::Secondary, request_quick_save)->set_enabled(savestates);
    button(context, right, "Quick Load    F8", ButtonStyle::Secondary, request_quick_load)->set_enabled(savestates);
    context.create_element<reluxui::Label>(
        right,
        std::string(frontend_preview ? "Available while a game is running."
                                     : "One quick slot. Loading returns to your last quick save."),
        LabelStyle::Normal);
    context.create_element<reluxui::Label>(right, std::string("Controller Pak: virtual / user data"),
                                           LabelStyle::Normal);
    auto* slope = context.create_element<reluxui::Svg>(right, std::string_view("slope.svg"));
    slope->set_width(360);
    // On a narrow column only the width shrinks; the height stays 160.
    slope->set_max_width(100, Unit::Percent);
    slope->set_height(160);
}

}  // namespace phc::ui
