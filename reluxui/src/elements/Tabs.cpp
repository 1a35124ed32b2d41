// The tab strip and its tabs.

#include "reluxui/src/elements/Tabs.h"

#include "reluxui/src/core/UiFiles.h"
#include "reluxui/src/core/UiState.h"
#include "reluxui/src/elements/Label.h"
#include "reluxui/src/elements/WidgetStates.h"

namespace reluxui {

using theme::color;

// Builds clickable tabs and the strip that keeps one of them selected. A click on a tab calls the
// function the strip gave it, which runs set_active_tab; that stores the index, reselects across
// the whole row and then tells the strip's callback. The strip owns the choice in active_tab,
// while each tab mirrors it in its own selected flag so it can redraw its underline after theme,
// enable and update events. Hiding a tab goes through the strip, so that the choice can move on to
// a visible neighbour.
Tab::Tab(ResourceId id, Element* parent, int tab_index, std::string_view name, std::function<void(int)> select)
    : Element(id, parent, widget::kPressableMask, "button", false),
      index(tab_index),
      on_select(std::move(select)),
      indicator_color(theme::get_theme_color(color::BorderSolid)) {
    set_enabled(true);
    set_focusable(true);
    set_display(Display::Block);
    set_position(Position::Relative);
    set_margin(0);
    set_padding_top(20);
    set_padding_bottom(20);
    set_padding_left(24);
    set_padding_right(24);
    set_focusable(true);
    set_tab_index(TabIndex::Auto);
    set_cursor(Cursor::Pointer);
    set_color(color::TextInactive);
    set_background_color(color::Transparent);
    set_opacity(1);
    hover_style.set_color(color::WhiteA80);
    checked_style.set_color(color::White);
    focus_style.set_color(color::WhiteA80);
    disabled_style.set_cursor(Cursor::None);
    disabled_style.set_color(color::TextDim);
    disabled_style.set_opacity(0.5f);

    ContextId context = get_current_context();
    label = context.create_element<Label>(this, std::string(name), theme::Typography::Header3);
    // Absolutely positioned and pinned to both sides of the relatively positioned tab, so the
    // underline spans the full width without pushing the label.
    indicator = context.create_element<Element>(this, 0u, std::string("div"), false);
    indicator->set_display(Display::Block);
    indicator->set_position(Position::Absolute);
    indicator->set_height(2);
    indicator->set_bottom(2);
    indicator->set_left(0);
    indicator->set_right(0);
    indicator->set_background_color(color::Transparent);

    add_style(&hover_style, "hover");
    add_style(&checked_style, "checked");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
}

// The underline is hidden by colour alone; the element stays in the layout in both cases.
void Tab::show_indicator(bool on) {
    if (on)
        indicator->set_background_color(indicator_color);
    else
        indicator->set_background_color(color::Transparent);
}

// The flag is stored as well as shown because later theme, enable and update handling reads it to
// redraw the underline.
void Tab::set_selected(bool s) {
    selected = s;
    set_as_primary_focus(s);
    set_style_enabled("checked", s);
    show_indicator(s);
}

// Leaves the selected flag alone, so hiding a selected tab has to go through
// TabSet::set_tab_visible to move the choice. Showing a tab again does not give it back the
// primary focus that hiding took; set_selected(true) does.
void Tab::set_visible(bool v) {
    visible = v;
    set_enabled(v);
    set_focusable(v);
    if (v) {
        set_display(Display::Block);
    } else {
        set_display(Display::None);
        set_as_primary_focus(false);
    }
}

void Tab::apply_theme(const theme::TabTheme& tab_theme) {
    Style::apply_style(tab_theme.tab);
    hover_style.apply_style(tab_theme.hover);
    checked_style.apply_style(tab_theme.checked);
    focus_style.apply_style(tab_theme.focus);
    indicator->apply_style(&tab_theme.indicator);
    indicator_color = tab_theme.indicator_color;
    focus_color = tab_theme.focus_color;
    // Has to follow the indicator style and the new indicator_color, since it repaints the
    // underline from that colour or makes it transparent.
    show_indicator(selected);
    apply_styles();
}

void Tab::process_event(const Event& event) {
    switch (event.type) {
        case EventType::Click:
            if (on_select)
                on_select(index);
            break;
        case EventType::Focus:
            widget::follow_focus_and_pulse(*this, std::get<EventFocus>(event.variant));
            break;
        case EventType::Hover:
            set_style_enabled("hover", std::get<EventHover>(event.variant).active);
            break;
        case EventType::Enable:
            set_style_enabled("disabled", !std::get<EventEnable>(event.variant).active);
            // A disabled tab shows no underline even when selected; enabling it again brings the
            // underline back from the stored flag.
            show_indicator(std::get<EventEnable>(event.variant).active && selected);
            break;
        case EventType::Update:
            if (!is_style_enabled("focus"))
                break;
            // Without the mouse the focus colour pulses, or stays at the theme's focus_color if
            // there is one, and each update queues the next. With the mouse active the colour is
            // fixed and nothing is queued, so the loop ends here, as it does above once focus is
            // gone.
            if (!is_mouse_active()) {
                focus_style.set_color(focus_color ? *focus_color : get_pulse_color(750));
                show_indicator(selected);
                apply_styles();
                queue_update();
            } else {
                focus_style.set_color(focus_color ? *focus_color : theme::get_theme_color(color::White));
                show_indicator(selected);
                apply_styles();
            }
            break;
        default:
            break;
    }
}

TabSet::TabSet(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_justify_content(JustifyContent::FlexStart);
    set_align_items(AlignItems::Stretch);
    set_gap(0);
    set_as_navigation_container(NavigationType::Horizontal);
}

void TabSet::set_change_tab_callback(std::function<void(int)> callback) { change_tab_callback = std::move(callback); }

int TabSet::add_tab(std::string_view name) {
    int index = int(tabs.size());
    // The tab keeps its position in the vector as its index, so the order of tabs must not change
    // after this.
    Tab* tab = get_current_context().create_element<Tab>(this, index, name, [this](int i) { set_active_tab(i, true); });
    tabs.push_back(tab);
    if (active_tab < 0) {
        active_tab = 0;
        tab->set_selected(true);
    } else {
        tab->set_selected(false);
    }
    return index;
}

void TabSet::set_active_tab(int index, bool notify) {
    if (index >= int(tabs.size()) || index == active_tab)
        return;
    active_tab = index;
    // With three tabs and index 2, tabs 0 and 1 are deselected and 2 is selected. With -1 no
    // position matches, so all are deselected and a notified callback receives -1.
    for (int i = 0; i < int(tabs.size()); ++i)
        tabs[i]->set_selected(i == index);
    if (notify && change_tab_callback)
        change_tab_callback(active_tab);
}

void TabSet::focus_on_active_tab() {
    if (active_tab >= 0 && active_tab < int(tabs.size()))
        tabs[active_tab]->focus();
}

// Reaches just the tabs added so far; a tab added later needs another call.
void TabSet::apply_theme(const theme::TabTheme& tab_theme) {
    for (Tab* tab : tabs)
        tab->apply_theme(tab_theme);
}

int TabSet::get_next_tab_in_direction(int index, int direction) {
    const int count = int(tabs.size());
    if (count == 0)
        return -1;
    // Steps past either end land on the opposite end and not on a remainder: with 3 tabs, 5
    // becomes 0. This suits a direction of 1 or -1.
    auto wrap = [count](int i) { return i < 0 ? count - 1 : (i >= count ? 0 : i); };
    int i = index;
    // Each tab is visited at most once, also when `index` is out of range.
    for (int steps = 0; steps < count; ++steps) {
        // From tab 3 of 4 going forward, 4 wraps to 0; if tab 0 is hidden the next step tries 1.
        i = wrap(i + direction);
        if (i == index)
            break;
        if (tabs[i]->is_visible())
            return i;
    }
    // No other tab was visible, so the starting tab is the answer if it is visible itself.
    if (index >= 0 && index < count && tabs[index]->is_visible())
        return index;
    return -1;
}

void TabSet::set_tab_visible(int index, bool visible) {
    if (index < 0 || index >= int(tabs.size()))
        return;
    // Must come before the search below, which would otherwise still count this tab as visible and
    // could return it. If none is left, the search gives -1 and the strip ends with no active tab.
    tabs[index]->set_visible(visible);
    if (!visible && index == active_tab)
        set_active_tab(get_next_tab_in_direction(index, 1), true);
}

}  // namespace reluxui
