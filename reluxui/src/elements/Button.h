#pragma once
// The push buttons: a text button, a round icon button and a capsule with an
// optional icon and an optional text, with their shared colour sets. A click
// on an enabled button runs its pressed callbacks in the order added; the
// looks follow the style states "hover", "focus", "disabled" and the pair
// "hover" + "disabled".

#include "reluxui/src/core/Element.h"
#include "reluxui/src/core/Theme.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace reluxui {

class Label;
class Svg;

// The colour set of a button; any other value leaves the colours as they are.
enum class ButtonStyle : uint32_t {
    Primary = 0,
    Secondary = 1,
    Elevated = 2,
    Success = 3,
    Warning = 4,
    Danger = 5,
    ElevatedQuiet = 6,
};

// Each value is the button's outer height in dp.
enum class ButtonSize : uint32_t { Small = 32, Medium = 48, Large = 72 };
enum class IconButtonSize : uint32_t { XSmall = 20, Small = 32, Medium = 48, Large = 56, XLarge = 72 };
enum class PillButtonSize : uint32_t { XSmall = 20, Small = 32, Medium = 48, Large = 56, XLarge = 72 };

namespace theme {
// Which optional colour set of the front-end theme a button takes.
enum class ButtonPalette : uint32_t { Primary = 0, Secondary = 1 };
}  // namespace theme

// Gives the button and its four state styles the front-end theme's palette
// and attaches the styles; false, changing nothing, when the theme has none.
bool apply_button_palette(Element& button, Style& hover, Style& focus, Style& disabled, Style& hover_disabled,
                          theme::ButtonPalette palette);

// What the three buttons share: the colour set, the four state styles (free
// styles, not context resources) and the pressed callbacks.
class ButtonBase : public Element {
public:
    ButtonBase(ResourceId id, Element* parent, ButtonStyle style);
    void add_pressed_callback(std::function<void()> callback);
    // Records the colour set and applies its colours: the front-end theme's
    // palette or the theme colour (PillButton has a table of its own).
    virtual void apply_button_style(ButtonStyle style);
    // The colour set of one theme colour, quiet or not.
    virtual void apply_theme_style(theme::color colour, bool quiet) = 0;
    void process_event(const Event& event) override;
    ButtonStyle get_button_style() const { return style; }

protected:
    // Attaches the four state styles (once) and re-applies the active ones.
    void attach_state_styles();

    ButtonStyle style;
    Style hover_style{kNoResource};
    Style focus_style{kNoResource};
    Style disabled_style{kNoResource};
    Style hover_disabled_style{kNoResource};
    std::vector<std::function<void()>> pressed_callbacks;
    bool styles_attached = false;
};

class Button : public ButtonBase {
public:
    Button(ResourceId id, Element* parent, const std::string& text, ButtonStyle style,
           ButtonSize size = ButtonSize::Large);
    void apply_theme_style(theme::color colour, bool quiet) override;
    std::string_view get_type_name() override { return "Button"; }
    // Sets the label's text (queued).
    void set_text(std::string_view text) override;
    Label* get_label() const { return label; }

private:
    ButtonSize size;
    Label* label = nullptr;
};

class IconButton : public ButtonBase {
public:
    IconButton(ResourceId id, Element* parent, const std::string& svg_src, ButtonStyle style,
               IconButtonSize size = IconButtonSize::Large);
    void apply_theme_style(theme::color colour, bool quiet) override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "IconButton"; }
    Svg* get_svg() const { return svg; }

private:
    IconButtonSize size;
    Svg* svg = nullptr;
};

class PillButton : public ButtonBase {
public:
    // An empty text gives no label, an empty svg_src no icon.
    PillButton(ResourceId id, Element* parent, const std::string& text, const std::string& svg_src, ButtonStyle style,
               PillButtonSize size = PillButtonSize::Large);
    void apply_button_style(ButtonStyle style) override;
    // With tint, the text and the icon take the colour too.
    void apply_theme_style(theme::color colour, bool quiet, bool tint);
    void apply_theme_style(theme::color colour, bool quiet) override { apply_theme_style(colour, quiet, false); }
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "PillButton"; }
    Svg* get_svg() const { return svg; }
    Label* get_label() const { return label; }

private:
    PillButtonSize size;
    Svg* svg = nullptr;
    Label* label = nullptr;
    bool tint_content = false;
};

}  // namespace reluxui
