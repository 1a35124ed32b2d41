#pragma once
// The passive building blocks: a text element with a typography preset, a
// raster image, a vector image and a flex child that scrolls along one axis.
// None handles events; text is changed with Element::set_text (queued).

#include "reluxui/src/core/Element.h"
#include "reluxui/src/core/Theme.h"

#include <string>
#include <string_view>

namespace reluxui {

// A shorthand for a typography preset; other values set no typography.
enum class LabelStyle : uint32_t { Small = 0, Normal = 1, Large = 2, Header = 3 };

enum class ScrollDirection : uint32_t { Horizontal = 0, Vertical = 1 };

class Label : public Element {
public:
    Label(ResourceId id, Element* parent, LabelStyle style);
    Label(ResourceId id, Element* parent, const std::string& text, LabelStyle style);
    Label(ResourceId id, Element* parent, theme::Typography typography);
    Label(ResourceId id, Element* parent, const std::string& text, theme::Typography typography);
    std::string_view get_type_name() override { return "Label"; }

private:
    void apply_label_style(LabelStyle style);
};

// An image handed to the UI render interface under the name `src`.
class Image : public Element {
public:
    Image(ResourceId id, Element* parent, std::string_view src);
    std::string_view get_type_name() override { return "ImageView"; }
};

// An SVG file such as "icons/Caret.svg", resolved against the asset folder.
class Svg : public Element {
public:
    Svg(ResourceId id, Element* parent, std::string_view src);
    std::string_view get_type_name() override { return "Svg"; }
};

// Fills its flex parent and scrolls along `direction` only.
class ScrollContainer : public Element {
public:
    ScrollContainer(ResourceId id, Element* parent, ScrollDirection direction);
    std::string_view get_type_name() override { return "ScrollContainer"; }
};

}  // namespace reluxui
