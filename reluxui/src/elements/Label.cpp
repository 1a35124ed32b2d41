// Labels, images and scroll containers.

#include "reluxui/src/elements/Label.h"

namespace reluxui {

// Small elements that are configured once, in their constructors, and have no event handling of
// their own. Text elements take a typography, either directly or through a shorthand that is
// mapped to one, and then their text if it was given. The image and vector elements differ only in
// their tag and pass their source on.
Label::Label(ResourceId id, Element* parent, LabelStyle style) : Element(id, parent, 0, "div", true) {
    apply_label_style(style);
}

Label::Label(ResourceId id, Element* parent, const std::string& text, LabelStyle style)
    : Element(id, parent, 0, "div", true) {
    apply_label_style(style);
    set_text(text);
}

Label::Label(ResourceId id, Element* parent, theme::Typography typography) : Element(id, parent, 0, "div", true) {
    set_typography(typography);
}

Label::Label(ResourceId id, Element* parent, const std::string& text, theme::Typography typography)
    : Element(id, parent, 0, "div", true) {
    set_typography(typography);
    set_text(text);
}

void Label::apply_label_style(LabelStyle style) {
    using theme::Typography;
    switch (style) {
        case LabelStyle::Small:
            set_typography(Typography::LabelXSmall);
            break;
        case LabelStyle::Normal:
            set_typography(Typography::Body);
            break;
        case LabelStyle::Large:
            set_typography(Typography::LabelMedium);
            break;
        case LabelStyle::Header:
            set_typography(Typography::Header3);
            break;
    }
}

Image::Image(ResourceId id, Element* parent, std::string_view src) : Element(id, parent, 0, "img", false) {
    set_src(src);
}

Svg::Svg(ResourceId id, Element* parent, std::string_view src) : Element(id, parent, 0, "svg", false) { set_src(src); }

// Growing and shrinking from a 100 percent basis fits the container to the room its flex parent
// has left. The cap along the scroll axis keeps long content from stretching it, so that the
// content overflows and can scroll.
ScrollContainer::ScrollContainer(ResourceId id, Element* parent, ScrollDirection direction)
    : Element(id, parent, 0, "div", false) {
    set_flex(1, 1, 100, Unit::Percent);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    // A direction outside the two values gets neither a cap nor an overflow mode.
    if (direction == ScrollDirection::Horizontal) {
        set_max_width(100, Unit::Percent);
        set_overflow_x(Overflow::Auto);
    } else if (direction == ScrollDirection::Vertical) {
        set_max_height(100, Unit::Percent);
        set_overflow_y(Overflow::Auto);
    }
}

}  // namespace reluxui
