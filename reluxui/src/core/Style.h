/*
 * Stores property values under their ids behind one set of typed setters, so the same calls can
 * fill a free-standing record or drive a live element. The setters themselves are not virtual;
 * what differs between the two uses is the virtual property operations underneath. A filled record
 * can be laid over another style with apply_style, where its values replace those with the same
 * id. display_hide and display_show work as a pair through last_display, so the hide has to come
 * first for the show to bring back the earlier display.
 */
#pragma once
// reluxui::Style: an ordered set of style properties with typed setters. A
// plain Style is only a record; Element overrides the two virtual property
// operations so that every setter also reaches its document element.

#include "reluxui/src/core/ResourceId.h"
#include "rml/Rml.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace reluxui {

// Declared, not included: Element derives from Style and needs this header first, and a pointer
// parameter in set_nav needs no more than the name.
class Element;

namespace theme {
// Theme.h includes this header, so it cannot be included from here. The fixed uint32_t makes both
// enums complete enough to pass by value, and it must match the definitions in Theme.h or the
// build fails.
enum class color : uint32_t;
enum class Typography : uint32_t;
}  // namespace theme

// Four 8-bit channels, set as the document layer's 8-bit colour.
struct Color {
    // Color{} is opaque black, not transparent; a transparent colour needs a set to 0. Color{10,
    // 20, 30} also gets alpha 255.
    uint8_t r = 0, g = 0, b = 0, a = 255;
    // Alpha counts too: white at alpha 51 and white at alpha 26 are different colours.
    bool operator==(const Color&) const = default;
};

enum class Unit : uint32_t { Px = 0, Dp = 1, Percent = 2 };
enum class Position : uint32_t { Absolute = 0, Relative = 1 };
enum class Visibility : uint32_t { Visible = 0, Hidden = 1 };
// The values run from None = 0 to TableCell = 13, and get_display takes 14 and above as Block. A
// new value at the end therefore has to move that limit as well.
enum class Display : uint32_t {
    None,
    Block,
    Inline,
    InlineBlock,
    FlowRoot,
    Flex,
    InlineFlex,
    Table,
    InlineTable,
    TableRow,
    TableRowGroup,
    TableColumn,
    TableColumnGroup,
    TableCell
};
// Both plain directions come before the reversed ones, so 1 is Column. CSS lists row-reverse
// second, so a number taken from a list in that order would choose the wrong direction here.
enum class FlexDirection : uint32_t { Row = 0, Column = 1, RowReverse = 2, ColumnReverse = 3 };
enum class FlexWrap : uint32_t { NoWrap = 0, Wrap = 1, WrapReverse = 2 };
enum class JustifyContent : uint32_t { FlexStart, FlexEnd, Center, SpaceBetween, SpaceAround, SpaceEvenly };
enum class AlignItems : uint32_t { FlexStart, FlexEnd, Center, Baseline, Stretch };
enum class Overflow : uint32_t { Visible, Hidden, Auto, Scroll };
enum class FontStyle : uint32_t { Normal = 0, Italic = 1 };
enum class TextAlign : uint32_t { Left, Right, Center, Justify };
enum class TextTransform : uint32_t { None, Capitalize, Uppercase, Lowercase };
enum class WhiteSpace : uint32_t { Normal, Pre, Nowrap, PreWrap, PreLine };
// The value Drag may share the enum's name because a scoped enum keeps its values to itself; it is
// written Drag::Drag.
enum class Drag : uint32_t { None, Drag, DragDrop, Block, Clone };
enum class TabIndex : uint32_t { None = 0, Auto = 1 };
enum class PointerEvents : uint32_t { None = 0, Auto = 1 };
enum class Cursor : uint32_t { None = 0, Pointer = 1 };
// Clockwise from Up, so the opposite of a direction is (value + 2) % 4: Right = 1 gives 3, Left.
enum class NavDirection : uint32_t { Up = 0, Right = 1, Down = 2, Left = 3 };

class Style {
public:
    // There is no default constructor, which is why the theme records initialise their Style
    // members with make_free_style().
    explicit Style(ResourceId id) : resource_id(id) {}
    Style(const Style&) = default;
    // Replaces the whole record, the remembered display and the resource id included, and drops
    // properties the source lacks. It copies the members directly without calling set_property, so
    // use apply_style where the values must reach a document element.
    Style& operator=(const Style&) = default;
    // Virtual so that an Element deleted through a Style pointer is destroyed completely.
    virtual ~Style() = default;

    // Inserts or replaces the property. Element also sets it on its document element.
    virtual void set_property(Rml::PropertyId id, const Rml::Property& property);
    // Erases the property when present.
    virtual void remove_property(Rml::PropertyId id);
    virtual void set_nav_auto(NavDirection direction);
    virtual void set_nav_none(NavDirection direction);
    // Sets the direction's nav property to "#" and the target's id.
    virtual void set_nav(NavDirection direction, Element* target);
    virtual void set_nav_manual(NavDirection direction, const std::string& target);
    // Tells a plain record from a live element through a Style reference, without a dynamic_cast.
    // A derived class has to override it to answer true.
    virtual bool is_element() const { return false; }

    // Sets every property of other here, in ascending property id.
    void apply_style(const Style& other);

    void set_position(Position position);
    void set_visibility(Visibility visibility);
    void set_left(float value, Unit unit = Unit::Dp);
    void set_top(float value, Unit unit = Unit::Dp);
    void set_right(float value, Unit unit = Unit::Dp);
    void set_bottom(float value, Unit unit = Unit::Dp);
    void unset_left();
    void unset_top();
    void unset_right();
    void unset_bottom();
    void set_inset(float value, Unit unit = Unit::Dp);
    void set_width(float value, Unit unit = Unit::Dp);
    void set_height(float value, Unit unit = Unit::Dp);
    void set_min_width(float value, Unit unit = Unit::Dp);
    void set_min_height(float value, Unit unit = Unit::Dp);
    void set_max_width(float value, Unit unit = Unit::Dp);
    void set_max_height(float value, Unit unit = Unit::Dp);
    // Auto has its own method because it is a keyword, not a length, and Unit has no value for it.
    void set_width_auto();
    void set_height_auto();
    void set_padding(float value, Unit unit = Unit::Dp);
    void set_padding_left(float value, Unit unit = Unit::Dp);
    void set_padding_top(float value, Unit unit = Unit::Dp);
    void set_padding_right(float value, Unit unit = Unit::Dp);
    void set_padding_bottom(float value, Unit unit = Unit::Dp);
    void set_margin(float value, Unit unit = Unit::Dp);
    void set_margin_left(float value, Unit unit = Unit::Dp);
    void set_margin_top(float value, Unit unit = Unit::Dp);
    void set_margin_right(float value, Unit unit = Unit::Dp);
    void set_margin_bottom(float value, Unit unit = Unit::Dp);
    void set_margin_auto();
    void set_margin_left_auto();
    void set_margin_top_auto();
    void set_margin_right_auto();
    void set_margin_bottom_auto();
    void set_border_width(float value, Unit unit = Unit::Dp);
    void set_border_left_width(float value, Unit unit = Unit::Dp);
    void set_border_top_width(float value, Unit unit = Unit::Dp);
    void set_border_right_width(float value, Unit unit = Unit::Dp);
    void set_border_bottom_width(float value, Unit unit = Unit::Dp);
    void set_border_radius(float value, Unit unit = Unit::Dp);
    void set_border_top_left_radius(float value, Unit unit = Unit::Dp);
    void set_border_top_right_radius(float value, Unit unit = Unit::Dp);
    void set_border_bottom_left_radius(float value, Unit unit = Unit::Dp);
    void set_border_bottom_right_radius(float value, Unit unit = Unit::Dp);
    void set_background_color(const Color& color);
    // The alpha is an int because a uint8_t could not hold the default -1: it would wrap to 255,
    // which is a real alpha. As theme::color is a scoped enum, it never converts to the Color
    // overload by accident.
    void set_background_color(theme::color color, int alpha = -1);
    void set_border_color(const Color& color);
    void set_border_color(theme::color color, int alpha = -1);
    void set_border_left_color(const Color& color);
    void set_border_left_color(theme::color color, int alpha = -1);
    void set_border_top_color(const Color& color);
    void set_border_top_color(theme::color color, int alpha = -1);
    void set_border_right_color(const Color& color);
    void set_border_right_color(theme::color color, int alpha = -1);
    void set_border_bottom_color(const Color& color);
    void set_border_bottom_color(theme::color color, int alpha = -1);
    void set_color(const Color& color);
    void set_color(theme::color color, int alpha = -1);
    void set_image_color(const Color& color);
    void set_image_color(theme::color color, int alpha = -1);
    void set_cursor(Cursor cursor);
    void set_opacity(float opacity);
    void set_display(Display display);
    void set_justify_content(JustifyContent justify);
    void set_flex_grow(float grow);
    void set_flex_shrink(float shrink);
    void set_flex_basis(float basis, Unit unit = Unit::Dp);
    void set_flex_basis_auto();
    void set_flex(float grow, float shrink);
    void set_flex(float grow, float shrink, float basis, Unit unit = Unit::Dp);
    void set_flex_direction(FlexDirection direction);
    void set_flex_wrap(FlexWrap wrap);
    void set_align_items(AlignItems align);
    void set_overflow(Overflow overflow);
    void set_overflow_x(Overflow overflow);
    void set_overflow_y(Overflow overflow);
    void set_font_size(float size, Unit unit = Unit::Dp);
    void set_letter_spacing(float spacing, Unit unit = Unit::Dp);
    void set_line_height(float height, Unit unit = Unit::Dp);
    void set_font_style(FontStyle style);
    void set_font_weight(uint32_t weight);
    void set_typography(theme::Typography typography);
    void set_text_align(TextAlign align);
    void set_white_space(WhiteSpace white_space);
    void set_text_transform(TextTransform transform);
    void set_gap(float gap, Unit unit = Unit::Dp);
    void set_row_gap(float gap, Unit unit = Unit::Dp);
    void set_column_gap(float gap, Unit unit = Unit::Dp);
    void set_drag(Drag drag);
    void set_tab_index(TabIndex index);
    void set_tab_index_auto();
    void set_tab_index_none();
    void set_focusable(bool focusable);
    void set_pointer_events(PointerEvents events);
    void set_font_family(std::string_view family);
    // The unit defaults to Px here, while the other length setters default to Dp; pass the unit
    // when an offset has to match a width or an inset.
    void set_translate_2D(float x, float y, Unit unit = Unit::Px);
    void set_scale_2D(float x, float y);
    void set_rotation(float degrees);
    void unset_transform();

    // The display in the own map: absent gives Block, unreadable None, 14 and above Block.
    Display get_display() const;
    // Hides the style and remembers the display it had; a hidden style stays as it is.
    void display_hide();
    // Sets the remembered display again.
    void display_show();
    // The transform of the own map, or an empty pointer.
    std::shared_ptr<Rml::Transform> get_existing_transform() const;
    // Replaces every primitive of the given kind, or appends it when there is none.
    void set_or_add_transformation(const Rml::TransformPrimitive& primitive);

    // This is the live map, not a snapshot: later setter calls show through it, and removing a
    // property during a loop over it invalidates the iterator at that entry. Copy the map to keep
    // a state.
    const std::map<Rml::PropertyId, Rml::Property>& get_property_map() const { return property_map; }
    ResourceId get_resource_id() const { return resource_id; }
    void set_resource_id(ResourceId id) { resource_id = id; }

protected:
    // One value per id, so the last write wins. The map's key order is also what gives apply_style
    // its ascending order.
    std::map<Rml::PropertyId, Rml::Property> property_map;
    // For a Flex style, hiding stores Flex here and showing sets Flex again. A second hide must
    // not write here, or None would be remembered and the show would leave the style hidden. Block
    // is the value before any hide.
    Display last_display = Display::Block;
    // Holds kNoResource for the records made by make_free_style().
    ResourceId resource_id;
};

}  // namespace reluxui
