// Style: the property map and its typed setters.

#include "reluxui/src/core/Style.h"

#include "reluxui/src/core/Element.h"
#include "reluxui/src/core/Theme.h"

namespace reluxui {

namespace {

using Rml::PropertyId;

// A keyword property: its unit and the name's index in the property's list.
Rml::Property keyword(PropertyId id, const char* name) {
    // Index 0 stands when the property has no definition or the name is not in its list, so the
    // spelling passed in must match the document layer's keyword exactly.
    int index = 0;
    if (const Rml::PropertyDefinition* d = Rml::StyleSheetSpecification::GetProperty(id))
        for (size_t i = 0; i < d->keywords.size(); ++i)
            if (d->keywords[i] == name)
                index = int(i);
    return Rml::Property(index, Rml::Unit::KEYWORD);
}

// Pairs the number with the document layer's unit and does no scaling, so dp and percent values
// are left for the layer to resolve.
Rml::Property length(float value, Unit unit) {
    switch (unit) {
        case Unit::Px:
            return Rml::Property(value, Rml::Unit::PX);
        case Unit::Dp:
            return Rml::Property(value, Rml::Unit::DP);
        case Unit::Percent:
            return Rml::Property(value, Rml::Unit::PERCENT);
    }
    // Reached only by a value that is none of the Unit enumerators.
    return Rml::Property(value, Rml::Unit::UNKNOWN);
}

Rml::Property number(float value) { return Rml::Property(value, Rml::Unit::NUMBER); }

Rml::Property colour(const Color& c) { return Rml::Property(Rml::Colourb(c.r, c.g, c.b, c.a), Rml::Unit::COLOUR); }

// Reads the theme at the time of the call. The setters store the resulting plain colour, so a
// style already filled in does not follow a later theme change.
Color themed(theme::color name, int alpha) {
    Color c = theme::get_theme_color(name);
    // Only -1 keeps the theme's alpha. Other values are cut to their low eight bits, so 128 stays
    // 128 and 256 becomes 0.
    if (alpha != -1)
        c.a = uint8_t(alpha & 0xFF);
    return c;
}

// A value outside the four directions gives Invalid, which the nav setters test for before they
// write.
PropertyId nav_property(NavDirection direction) {
    switch (direction) {
        case NavDirection::Up:
            return PropertyId::NavUp;
        case NavDirection::Right:
            return PropertyId::NavRight;
        case NavDirection::Down:
            return PropertyId::NavDown;
        case NavDirection::Left:
            return PropertyId::NavLeft;
    }
    return PropertyId::Invalid;
}

// Looks a keyword up in a list indexed by the enumerator; out of range gives fallback (null: set nothing).
template <size_t N>
const char* pick(uint32_t value, const char* const (&names)[N], const char* fallback) {
    // N comes from the array itself, so the bound follows the list: with two names, value 2 gives
    // the fallback. Each list must stay in the order of its enumerators.
    return value < N ? names[value] : fallback;
}

}  // namespace

// The typed setters below store through this function, so the last call for an id wins, whichever
// setter made it.
void Style::set_property(PropertyId id, const Rml::Property& property) { property_map[id] = property; }

// Leaves no entry for the id, and does nothing when there was none.
void Style::remove_property(PropertyId id) { property_map.erase(id); }

// Ids present in both styles take the other's value, and ids found only here stay. The loop copies
// the map alone, so last_display keeps this style's own value.
void Style::apply_style(const Style& other) {
    for (auto& [id, p] : other.property_map)
        set_property(id, p);
}

// A direction above 3 names no property and so sets nothing.
void Style::set_nav_auto(NavDirection d) {
    // The same id is passed to keyword() because each property has its own keyword list, and the
    // index of "auto" is valid only within that list.
    if (PropertyId id = nav_property(d); id != PropertyId::Invalid)
        set_property(id, keyword(id, "auto"));
}
void Style::set_nav_none(NavDirection d) {
    if (PropertyId id = nav_property(d); id != PropertyId::Invalid)
        set_property(id, keyword(id, "none"));
}
// Stores the target as "#" plus its id, so an element with id "ok" becomes "#ok". The id is read
// now, so the target must not be null and should already have its final id.
void Style::set_nav(NavDirection d, Element* target) {
    if (PropertyId id = nav_property(d); id != PropertyId::Invalid)
        set_property(id, Rml::Property(std::string("#") + target->get_id(), Rml::Unit::STRING));
}
// The string is stored as given. Unlike set_nav no "#" is added, so a caller naming an element by
// id passes "#ok" and not "ok".
void Style::set_nav_manual(NavDirection d, const std::string& target) {
    if (PropertyId id = nav_property(d); id != PropertyId::Invalid)
        set_property(id, Rml::Property(target, Rml::Unit::STRING));
}

void Style::set_position(Position position) {
    static const char* const names[] = {"absolute", "relative"};
    // The null fallback leaves the present value alone when the enumerator is out of range.
    // Setters that give pick() a default name overwrite it instead.
    if (const char* k = pick(uint32_t(position), names, nullptr))
        set_property(PropertyId::Position, keyword(PropertyId::Position, k));
}
void Style::set_visibility(Visibility visibility) {
    static const char* const names[] = {"visible", "hidden"};
    if (const char* k = pick(uint32_t(visibility), names, nullptr))
        set_property(PropertyId::Visibility, keyword(PropertyId::Visibility, k));
}

void Style::set_left(float v, Unit u) { set_property(PropertyId::Left, length(v, u)); }
void Style::set_top(float v, Unit u) { set_property(PropertyId::Top, length(v, u)); }
void Style::set_right(float v, Unit u) { set_property(PropertyId::Right, length(v, u)); }
void Style::set_bottom(float v, Unit u) { set_property(PropertyId::Bottom, length(v, u)); }
// Unsetting removes the entry, which is different from a length of 0: the style then says nothing
// about that side.
void Style::unset_left() { remove_property(PropertyId::Left); }
void Style::unset_top() { remove_property(PropertyId::Top); }
void Style::unset_right() { remove_property(PropertyId::Right); }
void Style::unset_bottom() { remove_property(PropertyId::Bottom); }
// Writes four separate entries, so one side can still be changed or unset afterwards, but sides
// set earlier are overwritten.
void Style::set_inset(float v, Unit u) {
    set_top(v, u);
    set_left(v, u);
    set_right(v, u);
    set_bottom(v, u);
}
void Style::set_width(float v, Unit u) { set_property(PropertyId::Width, length(v, u)); }
void Style::set_height(float v, Unit u) { set_property(PropertyId::Height, length(v, u)); }
void Style::set_min_width(float v, Unit u) { set_property(PropertyId::MinWidth, length(v, u)); }
void Style::set_min_height(float v, Unit u) { set_property(PropertyId::MinHeight, length(v, u)); }
void Style::set_max_width(float v, Unit u) { set_property(PropertyId::MaxWidth, length(v, u)); }
void Style::set_max_height(float v, Unit u) { set_property(PropertyId::MaxHeight, length(v, u)); }
// Shares its entry with set_width, so a length set before is lost and a length set later replaces
// auto.
void Style::set_width_auto() { set_property(PropertyId::Width, keyword(PropertyId::Width, "auto")); }
void Style::set_height_auto() { set_property(PropertyId::Height, keyword(PropertyId::Height, "auto")); }

// Call this before the setters for single sides, since it overwrites all four.
void Style::set_padding(float v, Unit u) {
    set_padding_left(v, u);
    set_padding_top(v, u);
    set_padding_right(v, u);
    set_padding_bottom(v, u);
}
void Style::set_padding_left(float v, Unit u) { set_property(PropertyId::PaddingLeft, length(v, u)); }
void Style::set_padding_top(float v, Unit u) { set_property(PropertyId::PaddingTop, length(v, u)); }
void Style::set_padding_right(float v, Unit u) { set_property(PropertyId::PaddingRight, length(v, u)); }
void Style::set_padding_bottom(float v, Unit u) { set_property(PropertyId::PaddingBottom, length(v, u)); }

void Style::set_margin(float v, Unit u) {
    set_margin_left(v, u);
    set_margin_top(v, u);
    set_margin_right(v, u);
    set_margin_bottom(v, u);
}
void Style::set_margin_left(float v, Unit u) { set_property(PropertyId::MarginLeft, length(v, u)); }
void Style::set_margin_top(float v, Unit u) { set_property(PropertyId::MarginTop, length(v, u)); }
void Style::set_margin_right(float v, Unit u) { set_property(PropertyId::MarginRight, length(v, u)); }
void Style::set_margin_bottom(float v, Unit u) { set_property(PropertyId::MarginBottom, length(v, u)); }
// Replaces lengths set earlier on the four margins, as both kinds of value live in the same
// entries.
void Style::set_margin_auto() {
    set_margin_left_auto();
    set_margin_top_auto();
    set_margin_right_auto();
    set_margin_bottom_auto();
}
void Style::set_margin_left_auto() { set_property(PropertyId::MarginLeft, keyword(PropertyId::MarginLeft, "auto")); }
void Style::set_margin_top_auto() { set_property(PropertyId::MarginTop, keyword(PropertyId::MarginTop, "auto")); }
void Style::set_margin_right_auto() { set_property(PropertyId::MarginRight, keyword(PropertyId::MarginRight, "auto")); }
void Style::set_margin_bottom_auto() {
    set_property(PropertyId::MarginBottom, keyword(PropertyId::MarginBottom, "auto"));
}

// Writes widths only; the border colours are separate properties with their own setters.
void Style::set_border_width(float v, Unit u) {
    set_border_top_width(v, u);
    set_border_bottom_width(v, u);
    set_border_left_width(v, u);
    set_border_right_width(v, u);
}
void Style::set_border_left_width(float v, Unit u) { set_property(PropertyId::BorderLeftWidth, length(v, u)); }
void Style::set_border_top_width(float v, Unit u) { set_property(PropertyId::BorderTopWidth, length(v, u)); }
void Style::set_border_right_width(float v, Unit u) { set_property(PropertyId::BorderRightWidth, length(v, u)); }
void Style::set_border_bottom_width(float v, Unit u) { set_property(PropertyId::BorderBottomWidth, length(v, u)); }

// Each corner is its own property, so one can be altered after this call without touching the
// other three.
void Style::set_border_radius(float v, Unit u) {
    set_border_top_left_radius(v, u);
    set_border_top_right_radius(v, u);
    set_border_bottom_left_radius(v, u);
    set_border_bottom_right_radius(v, u);
}
void Style::set_border_top_left_radius(float v, Unit u) { set_property(PropertyId::BorderTopLeftRadius, length(v, u)); }
void Style::set_border_top_right_radius(float v, Unit u) {
    set_property(PropertyId::BorderTopRightRadius, length(v, u));
}
void Style::set_border_bottom_left_radius(float v, Unit u) {
    set_property(PropertyId::BorderBottomLeftRadius, length(v, u));
}
void Style::set_border_bottom_right_radius(float v, Unit u) {
    set_property(PropertyId::BorderBottomRightRadius, length(v, u));
}

void Style::set_background_color(const Color& c) { set_property(PropertyId::BackgroundColor, colour(c)); }
// The theme overloads turn the name into a concrete colour with themed() and then call the plain
// overload, so both forms end in the same entry. An alpha of 64 replaces the theme's alpha, and -1
// keeps it.
void Style::set_background_color(theme::color c, int alpha) { set_background_color(themed(c, alpha)); }
void Style::set_border_color(const Color& c) {
    set_border_top_color(c);
    set_border_bottom_color(c);
    set_border_left_color(c);
    set_border_right_color(c);
}
void Style::set_border_color(theme::color c, int alpha) { set_border_color(themed(c, alpha)); }
void Style::set_border_left_color(const Color& c) { set_property(PropertyId::BorderLeftColor, colour(c)); }
void Style::set_border_left_color(theme::color c, int alpha) { set_border_left_color(themed(c, alpha)); }
void Style::set_border_top_color(const Color& c) { set_property(PropertyId::BorderTopColor, colour(c)); }
void Style::set_border_top_color(theme::color c, int alpha) { set_border_top_color(themed(c, alpha)); }
void Style::set_border_right_color(const Color& c) { set_property(PropertyId::BorderRightColor, colour(c)); }
void Style::set_border_right_color(theme::color c, int alpha) { set_border_right_color(themed(c, alpha)); }
void Style::set_border_bottom_color(const Color& c) { set_property(PropertyId::BorderBottomColor, colour(c)); }
void Style::set_border_bottom_color(theme::color c, int alpha) { set_border_bottom_color(themed(c, alpha)); }
void Style::set_color(const Color& c) { set_property(PropertyId::Color, colour(c)); }
void Style::set_color(theme::color c, int alpha) { set_color(themed(c, alpha)); }
void Style::set_image_color(const Color& c) { set_property(PropertyId::ImageColor, colour(c)); }
void Style::set_image_color(theme::color c, int alpha) { set_image_color(themed(c, alpha)); }

// The cursor is kept as a name and not as a keyword index. "pointer" is the name
// SystemInterface::SetMouseCursor maps to the hand. An enumerator other than the two tested here
// changes nothing.
void Style::set_cursor(Cursor cursor) {
    if (cursor == Cursor::None)
        set_property(PropertyId::Cursor, Rml::Property(std::string(), Rml::Unit::STRING));
    else if (cursor == Cursor::Pointer)
        set_property(PropertyId::Cursor, Rml::Property(std::string("pointer"), Rml::Unit::STRING));
}
void Style::set_opacity(float opacity) { set_property(PropertyId::Opacity, number(opacity)); }

void Style::set_display(Display display) {
    // The enumerator is stored directly as the keyword index, so its order must match the
    // property's keyword list. Values of 14 and above become Block before they are stored.
    if (uint32_t(display) >= 14)
        display = Display::Block;
    set_property(PropertyId::Display, Rml::Property(int(display), Rml::Unit::KEYWORD));
    // Remembers the mode that display_show brings back. None is skipped so that hiding does not
    // erase it: after Block and then None, display_show restores Block.
    if (display != Display::None)
        last_display = display;
}

void Style::set_justify_content(JustifyContent justify) {
    static const char* const names[] = {"flex-start",    "flex-end",     "center",
                                        "space-between", "space-around", "space-evenly"};
    // The default name means that an out-of-range value still writes the property, here as
    // flex-start.
    set_property(PropertyId::JustifyContent,
                 keyword(PropertyId::JustifyContent, pick(uint32_t(justify), names, "flex-start")));
}
void Style::set_flex_grow(float grow) { set_property(PropertyId::FlexGrow, number(grow)); }
void Style::set_flex_shrink(float shrink) { set_property(PropertyId::FlexShrink, number(shrink)); }
void Style::set_flex_basis(float basis, Unit u) { set_property(PropertyId::FlexBasis, length(basis, u)); }
void Style::set_flex_basis_auto() { set_property(PropertyId::FlexBasis, keyword(PropertyId::FlexBasis, "auto")); }
// Also resets the basis to auto, so a basis set earlier is lost. The overload with four arguments
// takes a length instead.
void Style::set_flex(float grow, float shrink) {
    set_flex_grow(grow);
    set_flex_shrink(shrink);
    set_flex_basis_auto();
}
void Style::set_flex(float grow, float shrink, float basis, Unit u) {
    set_flex_grow(grow);
    set_flex_shrink(shrink);
    set_flex_basis(basis, u);
}
void Style::set_flex_direction(FlexDirection direction) {
    // The order is that of the FlexDirection enumerators and need not match the document layer's
    // own list, because keyword() searches by name. Value 1 picks "column", whatever index the
    // layer gives that word.
    static const char* const names[] = {"row", "column", "row-reverse", "column-reverse"};
    if (const char* k = pick(uint32_t(direction), names, nullptr))
        set_property(PropertyId::FlexDirection, keyword(PropertyId::FlexDirection, k));
}
void Style::set_flex_wrap(FlexWrap wrap) {
    static const char* const names[] = {"nowrap", "wrap", "wrap-reverse"};
    if (const char* k = pick(uint32_t(wrap), names, nullptr))
        set_property(PropertyId::FlexWrap, keyword(PropertyId::FlexWrap, k));
}
void Style::set_align_items(AlignItems align) {
    static const char* const names[] = {"flex-start", "flex-end", "center", "baseline", "stretch"};
    set_property(PropertyId::AlignItems, keyword(PropertyId::AlignItems, pick(uint32_t(align), names, "flex-start")));
}
// Each axis is a property of its own, so a single axis can be changed after this call.
void Style::set_overflow(Overflow overflow) {
    set_overflow_x(overflow);
    set_overflow_y(overflow);
}
void Style::set_overflow_x(Overflow overflow) {
    static const char* const names[] = {"visible", "hidden", "auto", "scroll"};
    set_property(PropertyId::OverflowX, keyword(PropertyId::OverflowX, pick(uint32_t(overflow), names, "visible")));
}
void Style::set_overflow_y(Overflow overflow) {
    static const char* const names[] = {"visible", "hidden", "auto", "scroll"};
    set_property(PropertyId::OverflowY, keyword(PropertyId::OverflowY, pick(uint32_t(overflow), names, "visible")));
}

void Style::set_font_size(float v, Unit u) { set_property(PropertyId::FontSize, length(v, u)); }
void Style::set_letter_spacing(float v, Unit u) { set_property(PropertyId::LetterSpacing, length(v, u)); }
void Style::set_line_height(float v, Unit u) { set_property(PropertyId::LineHeight, length(v, u)); }
void Style::set_font_style(FontStyle style) {
    static const char* const names[] = {"normal", "italic"};
    if (const char* k = pick(uint32_t(style), names, nullptr))
        set_property(PropertyId::FontStyle, keyword(PropertyId::FontStyle, k));
}
// The weight skips the name lookup and is stored as the number itself, so 700 stays 700. Only the
// low 16 bits are kept: 65936 would be stored as 400.
void Style::set_font_weight(uint32_t weight) {
    set_property(PropertyId::FontWeight, Rml::Property(int(weight & 0xFFFF), Rml::Unit::KEYWORD));
}
// Spreads a preset over five properties, with the three lengths in dp. It overwrites earlier
// values of those five, so individual changes must come after it. Font family and colour are not
// touched.
void Style::set_typography(theme::Typography typography) {
    const theme::TypographyPreset& t = theme::get_typography_preset(typography);
    set_font_size(t.font_size, Unit::Dp);
    set_letter_spacing(t.letter_spacing, Unit::Dp);
    set_line_height(t.line_height, Unit::Dp);
    set_font_weight(t.weight);
    set_font_style(t.font_style);
}
void Style::set_text_align(TextAlign align) {
    static const char* const names[] = {"left", "right", "center", "justify"};
    set_property(PropertyId::TextAlign, keyword(PropertyId::TextAlign, pick(uint32_t(align), names, "left")));
}
void Style::set_white_space(WhiteSpace white_space) {
    static const char* const names[] = {"normal", "pre", "nowrap", "pre-wrap", "pre-line"};
    set_property(PropertyId::WhiteSpace, keyword(PropertyId::WhiteSpace, pick(uint32_t(white_space), names, "normal")));
}
void Style::set_text_transform(TextTransform transform) {
    static const char* const names[] = {"none", "capitalize", "uppercase", "lowercase"};
    set_property(PropertyId::TextTransform,
                 keyword(PropertyId::TextTransform, pick(uint32_t(transform), names, "none")));
}
// Row and column gap are separate entries, so either can be changed on its own later.
void Style::set_gap(float v, Unit u) {
    set_row_gap(v, u);
    set_column_gap(v, u);
}
void Style::set_row_gap(float v, Unit u) { set_property(PropertyId::RowGap, length(v, u)); }
void Style::set_column_gap(float v, Unit u) { set_property(PropertyId::ColumnGap, length(v, u)); }
void Style::set_drag(Drag drag) {
    static const char* const names[] = {"none", "drag", "drag-drop", "block", "clone"};
    // An out-of-range value falls back to "none", which turns dragging off.
    set_property(PropertyId::Drag, keyword(PropertyId::Drag, pick(uint32_t(drag), names, "none")));
}
void Style::set_tab_index(TabIndex index) {
    // Every value other than Auto is stored as "none".
    set_property(PropertyId::TabIndex, keyword(PropertyId::TabIndex, index == TabIndex::Auto ? "auto" : "none"));
}
void Style::set_tab_index_auto() { set_tab_index(TabIndex::Auto); }
void Style::set_tab_index_none() { set_tab_index(TabIndex::None); }
// Focus and tab index are separate properties, so an element can accept focus and still be left
// out of tab order.
void Style::set_focusable(bool focusable) {
    set_property(PropertyId::Focus, keyword(PropertyId::Focus, focusable ? "auto" : "none"));
}
void Style::set_pointer_events(PointerEvents events) {
    // "none" comes first, so value 0 switches pointer events off.
    static const char* const names[] = {"none", "auto"};
    if (const char* k = pick(uint32_t(events), names, nullptr))
        set_property(PropertyId::PointerEvents, keyword(PropertyId::PointerEvents, k));
}
// Copies the characters into an owned string, so the caller's buffer need not outlive the call.
void Style::set_font_family(std::string_view family) {
    set_property(PropertyId::FontFamily, Rml::Property(std::string(family), Rml::Unit::UNKNOWN));
}

void Style::set_translate_2D(float x, float y, Unit u) {
    // The same mapping as in length(), repeated because Translate2D takes a bare unit for both
    // axes and not a Property.
    Rml::Unit unit = u == Unit::Px        ? Rml::Unit::PX
                     : u == Unit::Dp      ? Rml::Unit::DP
                     : u == Unit::Percent ? Rml::Unit::PERCENT
                                          : Rml::Unit::UNKNOWN;
    set_or_add_transformation(Rml::Transforms::Translate2D(x, y, unit));
}
// Replaces an earlier 2D scale and does not multiply with it: 2 followed by 3 leaves a scale of 3.
void Style::set_scale_2D(float x, float y) { set_or_add_transformation(Rml::Transforms::Scale2D(x, y)); }
void Style::set_rotation(float degrees) {
    set_or_add_transformation(Rml::Transforms::Rotate2D(degrees, Rml::Unit::DEG));
}
// Drops the whole list of primitives, so translation, scale and rotation go together.
void Style::unset_transform() { remove_property(PropertyId::Transform); }

Display Style::get_display() const {
    auto it = property_map.find(PropertyId::Display);
    // With no entry the display counts as Block, so display_hide on such a style records Block as
    // the mode to return to.
    if (it == property_map.end())
        return Display::Block;
    int value = 0;
    // A value that cannot be read as an integer counts as hidden, and so does a negative one.
    if (!it->second.value.GetInto(value))
        return Display::None;
    if (value < 0)
        return Display::None;
    // Applies the same limit as set_display, for values that reached the map by another route.
    if (value >= 14)
        return Display::Block;
    return Display(value);
}

void Style::display_hide() {
    Display d = get_display();
    // Without this return, a second hide would store None in last_display and display_show could
    // no longer bring the element back.
    if (d == Display::None)
        return;
    // set_display already records the modes it stores, but a display that came in through
    // set_property or apply_style has not been recorded until now.
    last_display = d;
    set_display(Display::None);
}

// Writes last_display even when the style is not hidden, so it can replace a display that was
// stored directly through set_property.
void Style::display_show() { set_display(last_display); }

// Gives null when there is no transform entry or its value does not hold a transform. The pointer
// refers to the stored list itself and not to a copy, so callers should treat it as read-only.
std::shared_ptr<Rml::Transform> Style::get_existing_transform() const {
    auto it = property_map.find(PropertyId::Transform);
    if (it == property_map.end())
        return nullptr;
    Rml::TransformPtr t;
    if (!it->second.value.GetInto(t))
        return nullptr;
    return t;
}

// Replaces a primitive of the same type in place, or appends the new one. Position matters because
// transforms are applied in sequence. With translate and then rotate 30 stored, a rotation of 45
// gives translate, rotate 45, and a scale added afterwards goes third.
void Style::set_or_add_transformation(const Rml::TransformPrimitive& primitive) {
    // A new list is built because copied properties share the transform through its pointer.
    // Editing the old list would also change other styles that received it through apply_style.
    auto transform = std::make_shared<Rml::Transform>();
    bool replaced = false;
    if (auto existing = get_existing_transform()) {
        for (const Rml::TransformPrimitive& p : existing->GetPrimitives()) {
            // Only the type is compared, so a 2D translation in percent takes the place of one in
            // px.
            if (p.type == primitive.type) {
                transform->AddPrimitive(primitive);
                replaced = true;
            } else {
                transform->AddPrimitive(p);
            }
        }
    }
    // Covers both a type not yet in the list and a style that had no transform.
    if (!replaced)
        transform->AddPrimitive(primitive);
    set_property(PropertyId::Transform, Rml::Property(Rml::TransformPtr(transform), Rml::Unit::TRANSFORM));
}

}  // namespace reluxui
