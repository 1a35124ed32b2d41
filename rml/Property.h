#pragma once
// Properties: the ids and names of every style property the layer knows, the
// value units, property values, transforms and the parsers that read values.

#include "rml/Types.h"

#include <map>
#include <optional>

namespace Rml {

enum class Unit : uint8_t {
    UNKNOWN,
    KEYWORD,
    STRING,
    NUMBER,
    PX,
    DP,
    PERCENT,
    EM,
    REM,
    VW,
    VH,
    DEG,
    RAD,
    COLOUR,
    TRANSFORM,
    TRANSITION,
};

// Ids in a fixed order; Invalid (0) names no property.
enum class PropertyId : uint8_t {
    Invalid,
    MarginTop,
    MarginRight,
    MarginBottom,
    MarginLeft,
    PaddingTop,
    PaddingRight,
    PaddingBottom,
    PaddingLeft,
    BorderTopWidth,
    BorderRightWidth,
    BorderBottomWidth,
    BorderLeftWidth,
    BorderTopColor,
    BorderRightColor,
    BorderBottomColor,
    BorderLeftColor,
    BorderTopLeftRadius,
    BorderTopRightRadius,
    BorderBottomRightRadius,
    BorderBottomLeftRadius,
    Display,
    Position,
    Top,
    Right,
    Bottom,
    Left,
    Float,
    Clear,
    BoxSizing,
    ZIndex,
    Width,
    MinWidth,
    MaxWidth,
    Height,
    MinHeight,
    MaxHeight,
    LineHeight,
    VerticalAlign,
    OverflowX,
    OverflowY,
    Clip,
    Visibility,
    BackgroundColor,
    Color,
    CaretColor,
    ImageColor,
    Opacity,
    FontFamily,
    FontStyle,
    FontWeight,
    FontSize,
    LetterSpacing,
    TextAlign,
    TextDecoration,
    TextTransform,
    WhiteSpace,
    WordBreak,
    RowGap,
    ColumnGap,
    Cursor,
    Drag,
    TabIndex,
    ScrollbarMargin,
    Focus,
    PointerEvents,
    Perspective,
    PerspectiveOriginX,
    PerspectiveOriginY,
    Transform,
    TransformOriginX,
    TransformOriginY,
    TransformOriginZ,
    Transition,
    Animation,
    AlignContent,
    AlignItems,
    AlignSelf,
    FlexBasis,
    FlexDirection,
    FlexGrow,
    FlexShrink,
    FlexWrap,
    JustifyContent,
    NavUp,
    NavRight,
    NavDown,
    NavLeft,
    Decorator,
    FontEffect,
    BoxShadow,
    Filter,
    BackdropFilter,
    MaskImage,
    ScrollBehavior,
    NumDefinedIds
};
constexpr size_t kNumPropertyIds = size_t(PropertyId::NumDefinedIds);

struct PropertyDefinition;

// One property value with its unit. Keywords carry their index in the
// property's keyword list as an int; colours a Colourb; transforms a TransformPtr.
struct Property {
    Variant value;
    Unit unit = Unit::UNKNOWN;
    int specificity = -1;
    const PropertyDefinition* definition = nullptr;
    int parser_index = -1;
    String source;
    int source_line = 0;

    Property() = default;
    template <typename T>
    Property(T v, Unit u, int specificity_value = -1) : value(std::move(v)), unit(u), specificity(specificity_value) {}
    template <typename T>
    T Get() const {
        return value.Get<T>();
    }
    String ToString() const;
    bool operator==(const Property& o) const { return unit == o.unit && value == o.value; }

    static constexpr Unit UNKNOWN = Unit::UNKNOWN, KEYWORD = Unit::KEYWORD, STRING = Unit::STRING,
                          NUMBER = Unit::NUMBER, PX = Unit::PX, DP = Unit::DP, PERCENT = Unit::PERCENT, EM = Unit::EM,
                          REM = Unit::REM, DEG = Unit::DEG, RAD = Unit::RAD, COLOUR = Unit::COLOUR,
                          TRANSFORM = Unit::TRANSFORM;
};
using PropertyMap = std::map<PropertyId, Property>;

struct NumericValue {
    float number = 0;
    Unit unit = Unit::PX;
};

// One 2-D transform step. The derived types in Transforms:: build each kind.
struct TransformPrimitive {
    enum Type : uint8_t {
        TRANSLATEX,
        TRANSLATEY,
        TRANSLATE2D,
        SCALEX,
        SCALEY,
        SCALE2D,
        ROTATE2D,
        SKEWX,
        SKEWY,
        SKEW2D,
        MATRIX2D
    };
    Type type = TRANSLATE2D;
    NumericValue values[6];
    int count = 0;
    bool operator==(const TransformPrimitive& o) const;
};
namespace Transforms {
struct TranslateX : TransformPrimitive {
    TranslateX(float x, Unit u = Unit::PX);
};
struct TranslateY : TransformPrimitive {
    TranslateY(float y, Unit u = Unit::PX);
};
struct Translate2D : TransformPrimitive {
    Translate2D(float x, float y, Unit u = Unit::PX);
};
struct ScaleX : TransformPrimitive {
    explicit ScaleX(float x);
};
struct ScaleY : TransformPrimitive {
    explicit ScaleY(float y);
};
struct Scale2D : TransformPrimitive {
    Scale2D(float x, float y);
    explicit Scale2D(float s) : Scale2D(s, s) {}
};
struct Rotate2D : TransformPrimitive {
    explicit Rotate2D(float angle, Unit u = Unit::DEG);
};
struct Skew2D : TransformPrimitive {
    Skew2D(float x, float y, Unit u = Unit::DEG);
};
struct Matrix2D : TransformPrimitive {
    Matrix2D(float a, float b, float c, float d, float e, float f);
};
}  // namespace Transforms

class Transform {
public:
    Transform() = default;
    explicit Transform(std::vector<TransformPrimitive> primitives) : primitives_(std::move(primitives)) {}
    static Property MakeProperty(std::vector<TransformPrimitive> primitives);
    const std::vector<TransformPrimitive>& GetPrimitives() const { return primitives_; }
    std::vector<TransformPrimitive>& GetPrimitives() { return primitives_; }
    void AddPrimitive(const TransformPrimitive& p) { primitives_.push_back(p); }
    void ClearPrimitives() { primitives_.clear(); }
    size_t GetNumPrimitives() const { return primitives_.size(); }
    const TransformPrimitive& GetPrimitive(size_t i) const { return primitives_[i]; }
    // The matrix for a border box of the given size; percentages of translations
    // resolve against it, dp by the ratio.
    Matrix4f ToMatrix(Vector2f box_size, float dp_ratio, float font_size) const;
    bool operator==(const Transform& o) const { return primitives_ == o.primitives_; }

private:
    std::vector<TransformPrimitive> primitives_;
};

// Reads one property value from text. The default parsers are registered by
// name ("number", "length", "length_percent", "angle", "keyword", "string",
// "color", "transform"); registering another under a name replaces it for every
// property that names it, including the properties defined before.
class PropertyParser {
public:
    virtual ~PropertyParser() = default;
    virtual bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const = 0;
};

struct PropertyDefinition {
    PropertyId id = PropertyId::Invalid;
    String name;
    bool inherited = false;
    bool affects_layout = true;
    String default_text;
    Property default_value;
    // Parsers in the order they are tried, by registered name, each with its
    // parameters (keywords list the names of a keyword parser, index = value).
    std::vector<std::pair<String, ParameterMap>> parsers;
    StringList keywords;

    // Parses the text into a property; false when no parser accepts it.
    bool ParseValue(Property& property, const String& value) const;
};

struct ShorthandDefinition;

class StyleSheetSpecification {
public:
    static const PropertyDefinition* GetProperty(PropertyId id);
    static const PropertyDefinition* GetProperty(const String& name);
    static PropertyId GetPropertyId(const String& name);
    static const String& GetPropertyName(PropertyId id);
    static PropertyParser* GetParser(const String& name);
    // Replaces (or adds) the parser of a name; the registry keeps the pointer,
    // and the caller keeps the object alive while it is registered.
    static void RegisterParser(const String& name, PropertyParser* parser);
    // Parses "name: value" into one or more properties (shorthands expand).
    // False when the name is unknown or the value does not parse.
    static bool ParsePropertyDeclaration(PropertyMap& out, const String& name, const String& value);
    static bool IsInherited(PropertyId id);
};

// Keyword values of the properties the layout reads.
namespace Style {
enum class Display : uint8_t {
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
enum class Position : uint8_t { Static, Relative, Absolute, Fixed };
enum class Visibility : uint8_t { Visible, Hidden };
enum class BoxSizing : uint8_t { ContentBox, BorderBox };
enum class Overflow : uint8_t { Visible, Hidden, Auto, Scroll };
enum class FlexDirection : uint8_t { Row, RowReverse, Column, ColumnReverse };
enum class FlexWrap : uint8_t { Nowrap, Wrap, WrapReverse };
enum class JustifyContent : uint8_t { FlexStart, FlexEnd, Center, SpaceBetween, SpaceAround, SpaceEvenly };
enum class AlignItems : uint8_t { FlexStart, FlexEnd, Center, Baseline, Stretch };
enum class AlignSelf : uint8_t { Auto, FlexStart, FlexEnd, Center, Baseline, Stretch };
enum class AlignContent : uint8_t { FlexStart, FlexEnd, Center, SpaceBetween, SpaceAround, SpaceEvenly, Stretch };
enum class FontStyle : uint8_t { Normal, Italic };
enum class FontWeight : uint16_t { Auto = 0, Normal = 400, Bold = 700 };
enum class TextAlign : uint8_t { Left, Right, Center, Justify };
enum class TextTransform : uint8_t { None, Capitalize, Uppercase, Lowercase };
enum class TextDecoration : uint8_t { None, Underline, Overline, LineThrough };
enum class WhiteSpace : uint8_t { Normal, Pre, Nowrap, Prewrap, Preline };
enum class WordBreak : uint8_t { Normal, BreakAll, BreakWord };
enum class Drag : uint8_t { None, Drag, DragDrop, Block, Clone };
enum class TabIndex : uint8_t { None, Auto };
enum class Focus : uint8_t { None, Auto };
enum class PointerEvents : uint8_t { None, Auto };
enum class Float : uint8_t { None, Left, Right };
enum class Clear : uint8_t { None, Left, Right, Both };
enum class Nav : uint8_t { None, Auto, Horizontal, Vertical };
enum class LengthKind : uint8_t { Length, Percentage, Auto, None };
// The keywords of vertical-align in their keyword order, then a length.
enum class VerticalAlign : uint8_t { Baseline, Middle, Sub, Super, TextTop, TextBottom, Top, Center, Bottom, Length };

// A length as computed: px already resolved (dp, em and rem scaled); percent
// kept until the containing block is known.
struct Length {
    LengthKind kind = LengthKind::Length;
    float value = 0;
    static Length Px(float v) { return {LengthKind::Length, v}; }
    static Length Percent(float v) { return {LengthKind::Percentage, v}; }
    static Length Auto() { return {LengthKind::Auto, 0}; }
    static Length None() { return {LengthKind::None, 0}; }
    bool IsAuto() const { return kind == LengthKind::Auto; }
    bool IsNone() const { return kind == LengthKind::None; }
    bool IsDefinite(bool have_reference) const {
        return kind == LengthKind::Length || (kind == LengthKind::Percentage && have_reference);
    }
    float Resolve(float reference) const {
        return kind == LengthKind::Length       ? value
               : kind == LengthKind::Percentage ? detail::clamp_pixels(value * 0.01f * reference)
                                                : 0.f;
    }
    bool operator==(const Length&) const = default;
};

// The computed style of one element, with every property the layer uses.
struct ComputedValues {
    Display display = Display::Inline;
    Position position = Position::Static;
    Visibility visibility = Visibility::Visible;
    BoxSizing box_sizing = BoxSizing::ContentBox;
    Float float_ = Float::None;
    Clear clear = Clear::None;
    Length margin[4] = {Length::Px(0), Length::Px(0), Length::Px(0), Length::Px(0)};  // top right bottom left
    Length padding[4] = {Length::Px(0), Length::Px(0), Length::Px(0), Length::Px(0)};
    float border_width[4] = {0, 0, 0, 0};
    Colourb border_color[4] = {{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}};
    Length border_radius[4] = {Length::Px(0), Length::Px(0), Length::Px(0), Length::Px(0)};  // tl tr br bl
    Length inset[4] = {Length::Auto(), Length::Auto(), Length::Auto(), Length::Auto()};      // top right bottom left
    Length width = Length::Auto(), min_width = Length::Px(0), max_width = Length::None();
    Length height = Length::Auto(), min_height = Length::Px(0), max_height = Length::None();
    bool z_index_auto = true;
    float z_index = 0;
    float line_height = 0;            // px
    float line_height_number = 1.2f;  // when line_height_is_number
    bool line_height_is_number = true;
    VerticalAlign vertical_align_kind = VerticalAlign::Baseline;
    Length vertical_align = Length::Px(0);  // raise of a length (or percentage of the line height)
    Overflow overflow_x = Overflow::Visible, overflow_y = Overflow::Visible;
    int clip = 0;
    Colourb background_color = {0, 0, 0, 0};
    String decorator = "none";
    Colourb color = {255, 255, 255, 255};
    Colourb caret_color = {255, 255, 255, 255};
    Colourb image_color = {255, 255, 255, 255};
    float opacity = 1;
    String font_family;
    FontStyle font_style = FontStyle::Normal;
    uint16_t font_weight = 400;
    float font_size = 12;
    float letter_spacing = 0;
    TextAlign text_align = TextAlign::Left;
    TextDecoration text_decoration = TextDecoration::None;
    TextTransform text_transform = TextTransform::None;
    WhiteSpace white_space = WhiteSpace::Normal;
    WordBreak word_break = WordBreak::Normal;
    Length row_gap = Length::Px(0), column_gap = Length::Px(0);
    String cursor;
    Drag drag = Drag::None;
    TabIndex tab_index = TabIndex::None;
    Focus focus = Focus::Auto;
    PointerEvents pointer_events = PointerEvents::Auto;
    bool smooth_scrolling = false;  // scroll-behavior: smooth
    float scrollbar_margin = 0;
    TransformPtr transform;
    Length transform_origin_x = Length::Percent(50), transform_origin_y = Length::Percent(50);
    AlignContent align_content = AlignContent::Stretch;
    AlignItems align_items = AlignItems::Stretch;
    AlignSelf align_self = AlignSelf::Auto;
    Length flex_basis = Length::Auto();
    FlexDirection flex_direction = FlexDirection::Row;
    float flex_grow = 0, flex_shrink = 1;
    FlexWrap flex_wrap = FlexWrap::Nowrap;
    JustifyContent justify_content = JustifyContent::FlexStart;
    Property nav[4];  // up right down left: keyword none/auto/horizontal/vertical or "#id" string
    bool operator==(const ComputedValues&) const = default;
};
}  // namespace Style

using ComputedValues = Style::ComputedValues;

}  // namespace Rml
