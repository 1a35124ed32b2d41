#pragma once
// A horizontal strip of tab buttons with one active tab, an underline under
// it, wrap-around stepping that skips hidden tabs and one change callback.
// Which page a tab shows, and whether it may be left, is the tabbed modal's.

#include "reluxui/src/core/Element.h"
#include "reluxui/src/core/Theme.h"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace reluxui {

class Label;

class Tab : public Element {
public:
    // on_select is called with `index` on a click.
    Tab(ResourceId id, Element* parent, int index, std::string_view name, std::function<void(int)> on_select);
    void set_visible(bool visible);
    void set_selected(bool selected);
    void apply_theme(const theme::TabTheme& theme);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Tab"; }

    bool is_selected() const { return selected; }
    bool is_visible() const { return visible; }
    Element* get_indicator() const { return indicator; }
    Label* get_label() const { return label; }

private:
    void show_indicator(bool on);

    Style hover_style{kNoResource};
    Style checked_style{kNoResource};
    Style focus_style{kNoResource};
    Style disabled_style{kNoResource};
    int index;
    bool selected = false;
    std::function<void(int)> on_select;
    Label* label = nullptr;
    Element* indicator = nullptr;
    Color indicator_color;
    std::optional<Color> focus_color;
    bool visible = true;
};

class TabSet : public Element {
public:
    TabSet(ResourceId id, Element* parent);
    // Replaces the callback that hears every change of the active tab made
    // with notification.
    void set_change_tab_callback(std::function<void(int)> callback);
    // The first tab added becomes active without any callback; returns the index.
    int add_tab(std::string_view name);
    // Nothing for an index at or past the count or equal to the active tab
    // (a negative index leaves no tab selected).
    void set_active_tab(int index, bool notify);
    void focus_on_active_tab();
    void apply_theme(const theme::TabTheme& theme);
    // The next visible tab from `index` stepping by `direction`, wrapping; -1
    // when no tab is visible.
    int get_next_tab_in_direction(int index, int direction);
    // Hiding the active tab moves the strip to the next visible tab (notifying).
    void set_tab_visible(int index, bool visible);
    std::string_view get_type_name() override { return "TabSet"; }

    int get_active_tab() const { return active_tab; }
    const std::vector<Tab*>& get_tabs() const { return tabs; }

private:
    std::vector<Tab*> tabs;
    std::function<void(int)> change_tab_callback;
    int active_tab = -1;
};

}  // namespace reluxui
