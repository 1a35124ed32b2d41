// The mods menu's details panel.

#include "reluxui/src/screens/ModDetailsPanel.h"

#include "librelux/src/mods/Mods.h"
#include "reluxui/src/core/Theme.h"
#include "reluxui/src/elements/Button.h"
#include "reluxui/src/elements/Label.h"
#include "reluxui/src/elements/Toggle.h"

namespace reluxui {

using theme::color;

// Builds a column of header, scrolling body and footer once, then refills the same elements for
// each mod shown. The constructor creates the elements through the current context and keeps plain
// pointers to those that are changed later, so set_mod_details creates nothing and only writes
// texts, image source and states. Input runs the other way: the toggle and the button call
// handlers of the panel, and these pass the event on to whichever callback is stored at that
// moment. The two text helpers turn the authors and the deprecation status into the lines that
// set_mod_details shows.
std::string mod_authors_line(const std::vector<std::string>& authors) {
    std::string line = "Authors:";
    for (size_t i = 0; i < authors.size(); ++i)
        line += (i == 0 ? " " : ", ") + authors[i];
    return line;
}

// Deprecation takes precedence: a mod that is both deprecated and required by an enabled mod shows
// the deprecation message, because the fixed sentence is reached only for NotDeprecated.
std::string mod_status_line(relux::mods::DeprecationStatus status) {
    if (status != relux::mods::DeprecationStatus::NotDeprecated)
        return relux::mods::deprecation_status_to_message(status);
    return "A currently enabled mod requires this mod";
}

ModDetailsPanel::ModDetailsPanel(ResourceId id, Element* parent) : Element(id, parent) {
    ContextId context = get_current_context();
    set_flex(1, 1, 200, Unit::Percent);
    set_height(100, Unit::Percent);
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_background_color(color::BGOverlay);

    header_container = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart);
    // Grow and shrink of 0 keep the header at the size its content needs, however long the
    // description in the body is; the footer is set up the same way.
    header_container->set_flex(0, 0);
    header_container->set_padding(16);
    header_container->set_gap(16);
    header_container->set_background_color(color::BGShadow);
    header_container->set_border_bottom_width(theme::border::width);
    header_container->set_border_bottom_color(color::BorderSoft);

    thumbnail_container =
        context.create_element<Container>(header_container, FlexDirection::Column, JustifyContent::SpaceEvenly);
    thumbnail_container->set_flex(0, 0);
    thumbnail_image = context.create_element<Image>(thumbnail_container, std::string_view());
    thumbnail_image->set_width(100);
    thumbnail_image->set_height(100);
    thumbnail_image->set_background_color(color::BGOverlay);

    title_column =
        context.create_element<Container>(header_container, FlexDirection::Column, JustifyContent::SpaceEvenly);
    // Grow 1 lets the titles take the width that the fixed thumbnail column leaves in the header
    // row.
    title_column->set_flex(1, 1, 100, Unit::Percent);
    title_column->set_text_align(TextAlign::Left);
    title_label = context.create_element<Label>(title_column, LabelStyle::Header);
    version_label = context.create_element<Label>(title_column, LabelStyle::Large);

    body_scroll = context.create_element<ScrollContainer>(this, ScrollDirection::Vertical);
    body_scroll->set_text_align(TextAlign::Left);
    body_scroll->set_padding(16);
    authors_label = context.create_element<Label>(body_scroll, LabelStyle::Large);
    authors_label->set_margin_bottom(16);
    description_label = context.create_element<Label>(body_scroll, theme::Typography::Body);
    description_label->set_font_size(24);
    description_label->set_line_height(28);

    footer_container = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::SpaceAround);
    // Replaces the SpaceAround given at creation, so that the toggle row sits at one end of the
    // footer and the Configure button at the other.
    footer_container->set_justify_content(JustifyContent::SpaceBetween);
    const Style& theme_style = theme::get_frontend_theme().mod_details_panel;
    apply_style(&theme_style);
    thumbnail_image->apply_style(&theme_style);
    body_scroll->apply_style(&theme_style);
    footer_container->set_as_navigation_container(NavigationType::Horizontal);
    footer_container->set_flex(0, 0);
    footer_container->set_padding(16);
    footer_container->set_border_top_width(theme::border::width);
    footer_container->set_border_top_color(color::BorderSoft);
    footer_container->set_background_color(color::BGShadow);

    toggle_row = context.create_element<Container>(footer_container, FlexDirection::Row, JustifyContent::FlexStart);
    toggle_row->set_align_items(AlignItems::Center);
    toggle_row->set_gap(16);
    enable_toggle = context.create_element<Toggle>(toggle_row, ToggleSize::Large);
    // The lambda captures the panel and not the stored callback, so a callback set or replaced
    // later takes effect without registering again. The captured pointer must stay valid for as
    // long as the toggle can fire.
    enable_toggle->add_checked_callback([this](bool checked) { enable_toggle_checked(checked); });
    status_label = context.create_element<Label>(toggle_row, std::string(), LabelStyle::Small);
    status_label->set_color(color::Primary);

    configure_button =
        context.create_element<Button>(footer_container, std::string("Configure"), ButtonStyle::Secondary);
    configure_button->add_pressed_callback([this] { configure_button_pressed(); });
}

ModDetailsPanel::~ModDetailsPanel() = default;

void ModDetailsPanel::set_mod_details(const relux::mods::ModDetails& shown, const std::string& thumbnail,
                                      bool mod_enabled, bool toggle_enabled, bool show_status, bool configure_enabled,
                                      relux::mods::DeprecationStatus deprecation_status) {
    // The panel keeps its own copy, which get_details returns, and the labels below are filled
    // from that copy.
    details = shown;
    thumbnail_image->set_src(thumbnail);
    title_label->set_text(details.display_name);
    version_label->set_text(details.version.to_string());
    authors_label->set_text(mod_authors_line(details.authors));
    description_label->set_text(details.description);
    enable_toggle->set_checked(mod_enabled);
    enable_toggle->set_enabled(toggle_enabled);
    configure_button->set_enabled(configure_enabled);
    status_label->set_display(show_status ? Display::Block : Display::None);
    // A hidden line keeps the text of an earlier mod; that text never reappears through this
    // method, since a call that shows the line also writes it.
    if (show_status)
        status_label->set_text(mod_status_line(deprecation_status));
}

void ModDetailsPanel::set_mod_toggled_callback(std::function<void(bool)> callback) {
    mod_toggled_callback = std::move(callback);
}

void ModDetailsPanel::set_mod_configure_pressed_callback(std::function<void()> callback) {
    configure_pressed_callback = std::move(callback);
}

// Locks the toggle without touching its checked state. The lock lasts until the next
// set_mod_details, which sets it again from toggle_enabled.
void ModDetailsPanel::disable_toggle() { enable_toggle->set_enabled(false); }

void ModDetailsPanel::enable_toggle_checked(bool checked) {
    // Calling an empty std::function throws, so a toggle used before a callback is set, or after
    // an empty one was passed, does nothing here.
    if (mod_toggled_callback)
        mod_toggled_callback(checked);
}

void ModDetailsPanel::configure_button_pressed() {
    if (configure_pressed_callback)
        configure_pressed_callback();
}

}  // namespace reluxui
