// The base style sheet, the plug-in that gives it to every document, the
// custom element table and the colour parser with theme names.

#include "reluxui/src/core/BaseStyles.h"

#include "reluxui/src/core/ElementColor.h"
#include "reluxui/src/core/Theme.h"
#include "reluxui/src/core/UiContext.h"
#include "reluxui/src/core/UiSeams.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <vector>

namespace reluxui {

namespace {

// Styling is assembled as text, parsed into a shared container and combined into documents as they
// load. init_styling parses the generated body rule plus these fixed rules, merges the program
// sheet and registers the plug-in whose OnDocumentLoad does the combining. Colour values go
// through PropertyParserColorHack and its static name map. PrimaryL here and Text in the body rule
// are found through that map's theme entries, so apply_color_hack has to run before the sheet is
// parsed. A separate table owns the instancers for custom tags.
const char* const kFixedRules = R"(
*, *:before, *:after { box-sizing: border-box; }
div, p, h1 { display: block; }
em { font-style: italic; }
strong { font-weight: bold; }
select { text-align: left; }
p { text-align: left; }
input.text, input.password, select, textarea { height: auto; }
input.radio { flex: 0; width: 0dp; nav-up: auto; nav-right: auto; nav-down: auto; nav-left: auto; tab-index: auto; focus: auto; }
input.checkbox { width: 20dp; height: 20dp; nav-up: auto; nav-right: auto; nav-down: auto; nav-left: auto; tab-index: auto; focus: auto; }
scrollbarvertical, scrollbarhorizontal { margin: 0; border: 0; }
scrollbarvertical slidertrack, scrollbarhorizontal slidertrack { background: PrimaryL; opacity: 0.05; }
scrollbarvertical sliderbar, scrollbarhorizontal sliderbar { border-radius: 5dp; background: PrimaryL; opacity: 0.1; }
scrollbarvertical sliderbar:hover:not(:active), scrollbarhorizontal sliderbar:hover:not(:active) { opacity: 0.2; }
scrollbarvertical sliderbar:active, scrollbarhorizontal sliderbar:active { opacity: 0.3; }
scrollbarvertical sliderarrowdec, scrollbarvertical sliderarrowinc, scrollbarhorizontal sliderarrowdec, scrollbarhorizontal sliderarrowinc { width: 0; height: 0; }
scrollbarvertical { width: 12dp; }
scrollbarvertical slidertrack { width: 12dp; }
scrollbarvertical sliderbar { width: 12dp; }
scrollbarhorizontal { height: 12dp; }
scrollbarhorizontal slidertrack { height: 12dp; }
scrollbarhorizontal sliderbar { height: 12dp; }
)";

struct CustomElement {
    const char* tag;
    std::unique_ptr<Rml::ElementInstancer> instancer;
};

// Built on first use and kept in a function-local static. The table owns the instancers, and
// callers receive raw pointers into it, so an entry must not be removed while its instancer is
// registered or elements made by it exist. The entry is pushed as a temporary because a unique_ptr
// cannot be copied out of an initializer list.
std::vector<CustomElement>& custom_elements() {
    static std::vector<CustomElement> table = [] {
        std::vector<CustomElement> t;
        t.push_back({"relux-color", std::make_unique<Rml::ElementInstancerGeneric<ElementColor>>()});
        return t;
    }();
    return table;
}

std::string lower(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace((unsigned char)s[a]))
        ++a;
    while (b > a && std::isspace((unsigned char)s[b - 1]))
        --b;
    return std::string(s.substr(a, b - a));
}

bool hex_digit(char c, int& out) {
    if (c >= '0' && c <= '9')
        out = c - '0';
    else if (c >= 'a' && c <= 'f')
        out = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        out = c - 'A' + 10;
    else
        return false;
    return true;
}

// A number as text; false when the text is not wholly a number.
bool to_float(const std::string& text, float& out) {
    // from_chars ignores the locale and takes no leading space or plus sign. Comparing the end
    // pointer refuses trailing text such as "12px", and isfinite refuses "inf" and "nan", which
    // from_chars would accept.
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(out);
}

bool to_int(const std::string& text, int& out) {
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Clamping comes before the cast because converting an out-of-range float to uint8_t is undefined.
// The fraction is cut off, so 127.5 becomes 127.
uint8_t clamp_channel(float v) { return uint8_t(std::clamp(v, 0.f, 255.f)); }

bool parse_hex(const std::string& v, Rml::Colourb& c) {
    // The caller has already seen '#' at index 0, so the text is not empty and this subtraction
    // cannot wrap around.
    size_t n = v.size() - 1;
    if (n != 3 && n != 4 && n != 6 && n != 8)
        return false;
    int digits[8];
    for (size_t i = 0; i < n; ++i)
        if (!hex_digit(v[i + 1], digits[i]))
            return false;
    // Alpha starts at 255, so the 3 and 6 digit forms, which fill just three channels, come out
    // opaque.
    uint8_t ch[4] = {0, 0, 0, 255};
    for (size_t k = 0; k < n / (n <= 4 ? 1 : 2); ++k) {
        // Multiplying by 17 repeats the digit: 8 becomes 136, the same as 88 in hex, and f becomes
        // 255. The long form joins two digits instead, so "80" gives 8 * 16 + 0 = 128.
        if (n <= 4)
            ch[k] = uint8_t(digits[k] * 17);
        else
            ch[k] = uint8_t(digits[2 * k] * 16 + digits[2 * k + 1]);
    }
    c = Rml::Colourb(ch[0], ch[1], ch[2], ch[3]);
    return true;
}

bool parse_rgb(const std::string& v, Rml::Colourb& c) {
    size_t open = v.find('('), close = v.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    std::vector<std::string> parts;
    std::string inner = v.substr(open + 1, close - open - 1);
    size_t start = 0;
    // Splits at commas and keeps empty pieces, so "1,,3" gives three parts and passes the count
    // check, then fails when the empty part is converted to a number.
    for (;;) {
        size_t comma = inner.find(',', start);
        parts.push_back(trim(
            std::string_view(inner).substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // The fourth character separates "rgba" from "rgb(", and the number of parts has to match the
    // form exactly.
    bool with_alpha = v.size() > 3 && v[3] == 'a';
    if (with_alpha ? parts.size() != 4 : parts.size() != 3)
        return false;
    // The alpha branch below multiplies by 255, so this filler becomes 65025 and is clamped back
    // to 255, fully opaque.
    if (!with_alpha)
        parts.push_back("255");
    uint8_t ch[4];
    for (int i = 0; i < 4; ++i) {
        const std::string& p = parts[size_t(i)];
        float value;
        if (!p.empty() && p.back() == '%') {
            if (!to_float(p.substr(0, p.size() - 1), value))
                return false;
            // Percentages work for colour channels and alpha alike: 50% gives about 127.5, stored
            // as 127.
            value *= 2.55f;
        } else if (i < 3) {
            int n;
            // Colour channels without a percent sign must be whole numbers; "12.5" is refused
            // because parsing stops at the dot.
            if (!to_int(p, n))
                return false;
            value = float(n);
        } else {
            if (!to_float(p, value))
                return false;
            value *= 255.f;
        }
        ch[i] = clamp_channel(value);
    }
    c = Rml::Colourb(ch[0], ch[1], ch[2], ch[3]);
    return true;
}

}  // namespace

std::unordered_map<std::string, Rml::Colourb> PropertyParserColorHack::html_colours;

PropertyParserColorHack::PropertyParserColorHack() {
    // Assigning the whole map drops earlier entries, so constructing another parser rebuilds the
    // names from the current theme. The map is static and therefore shared by every instance.
    html_colours = {
        {"black", {0, 0, 0}},          {"silver", {192, 192, 192}},     {"gray", {128, 128, 128}},
        {"grey", {128, 128, 128}},     {"white", {255, 255, 255}},      {"maroon", {128, 0, 0}},
        {"red", {255, 0, 0}},          {"orange", {255, 165, 0}},       {"purple", {128, 0, 128}},
        {"fuchsia", {255, 0, 255}},    {"green", {0, 128, 0}},          {"lime", {0, 255, 0}},
        {"olive", {128, 128, 0}},      {"yellow", {255, 255, 0}},       {"navy", {0, 0, 128}},
        {"blue", {0, 0, 255}},         {"teal", {0, 128, 128}},         {"aqua", {0, 255, 255}},
        {"transparent", {0, 0, 0, 0}}, {"whitesmoke", {245, 245, 245}},
    };
    for (size_t i = 0; i < theme::kColorCount; ++i) {
        const Color& c = theme::get_theme_color(theme::color(i));
        // Keys are stored in lower case because ParseValue lowers the name before looking it up. A
        // theme colour whose lowered name matches a built-in one replaces it.
        html_colours[lower(theme::get_theme_color_name(theme::color(i)))] = Rml::Colourb(c.r, c.g, c.b, c.a);
    }
}

// Picks the form from the start of the trimmed text: '#' for hex, "rgb" for the function forms,
// anything else as a name. The property is written only after a successful parse, so a refused
// value leaves it untouched.
bool PropertyParserColorHack::ParseValue(Rml::Property& property, const std::string& text,
                                         const Rml::ParameterMap&) const {
    std::string value = trim(text);
    if (value.empty())
        return false;
    Rml::Colourb colour;
    if (value[0] == '#') {
        if (!parse_hex(value, colour))
            return false;
    } else if (value.compare(0, 3, "rgb") == 0) {
        if (!parse_rgb(value, colour))
            return false;
    } else {
        auto it = html_colours.find(lower(value));
        if (it == html_colours.end())
            return false;
        colour = it->second;
    }
    property.value = colour;
    property.unit = Rml::Unit::COLOUR;
    return true;
}

void apply_color_hack() {
    // The document layer looks parsers up by name on every parse, so the one
    // registered under "color" serves every colour property defined before.
    static PropertyParserColorHack* hack = nullptr;
    // The registered pointer stays the same across calls. On later calls it is the temporary's
    // constructor that matters, since it refills the shared map with the current theme colours.
    if (!hack)
        hack = new PropertyParserColorHack();
    else
        *hack = PropertyParserColorHack();
    Rml::StyleSheetSpecification::RegisterParser("color", hack);
}

std::string build_base_rcss(const std::string& font_family) {
    const theme::TypographyPreset& body = theme::get_typography_preset(theme::Typography::Body);
    // Truncates toward zero, so a letter spacing of 0.5 is written as 0dp and a line height of
    // 19.8 as 19dp.
    auto whole = [](float v) { return std::to_string(int32_t(std::trunc(v))); };
    std::string text = "body {\n  width: 100%;\n  height: 100%;\n  color: Text;\n  font-size: ";
    text += whole(body.font_size) + "dp;\n  letter-spacing: " + whole(body.letter_spacing) +
            "dp;\n  line-height: " + whole(body.line_height) +
            "dp;\n  font-style: " + (body.font_style == FontStyle::Italic ? "italic" : "normal") +
            ";\n  font-weight: " + std::to_string(body.weight) + ";\n  font-family: \"" + font_family + "\";\n}\n";
    text += "\n";
    text += kFixedRules;
    return text;
}

const std::string& get_base_rcss() {
    // The font family is read once, on the first call; a primary font set later does not change
    // this text.
    static const std::string text = build_base_rcss(seams::primary_font_family());
    return text;
}

int InitializeBaseRcssPlugin::GetEventClasses() { return Rml::Plugin::EVT_DOCUMENT; }

void InitializeBaseRcssPlugin::OnDocumentLoad(Rml::ElementDocument* document) {
    std::shared_ptr<Rml::StyleSheetContainer> base = get_base_style_sheet();
    if (!base)
        return;
    // Combining yields a new container, so the shared base sheet stays unchanged by any one
    // document. A document without a sheet combines the base with an empty container and so also
    // gets one of its own.
    if (const auto& own = document->GetStyleSheetContainer())
        document->SetStyleSheetContainer(own->CombineStyleSheetContainer(*base));
    else
        document->SetStyleSheetContainer(base->CombineStyleSheetContainer(Rml::StyleSheetContainer()));
}

bool init_styling(const std::filesystem::path& program_sheet) {
    auto container = std::make_shared<Rml::StyleSheetContainer>();
    container->LoadStyleSheetContainer(get_base_rcss(), "reluxui base styles");
    std::string text;
    bool read = Rml::ReadFile(program_sheet.string(), text);
    if (read) {
        Rml::StyleSheetContainer program;
        program.LoadStyleSheetContainer(text, program_sheet.filename().string());
        // Merging after the base rules have loaded lets program rules win over base rules of equal
        // specificity.
        container->MergeStyleSheetContainer(program);
    } else {
        // A worded message instead of an exception nobody catches at start-up.
        std::string message = "Could not read the UI style sheet \"" + program_sheet.string() + "\"";
        seams::show_message_box(message.c_str());
    }
    set_base_style_sheet(container);
    // The document layer keeps the raw pointer, so the plug-in must outlive this call. Searching
    // the list first keeps a repeated init_styling from registering it twice, which would combine
    // the base sheet into each document twice.
    static InitializeBaseRcssPlugin plugin;
    const auto& plugins = Rml::GetPlugins();
    if (std::find(plugins.begin(), plugins.end(), &plugin) == plugins.end())
        Rml::RegisterPlugin(&plugin);
    return read;
}

void register_custom_elements() {
    for (CustomElement& e : custom_elements())
        Rml::Factory::RegisterElementInstancer(e.tag, e.instancer.get());
}

// The tag is compared exactly, including case. The returned instancer still belongs to the table
// and must not be deleted by the caller.
Rml::ElementInstancer* get_custom_element_instancer(std::string tag) {
    for (CustomElement& e : custom_elements())
        if (tag == e.tag)
            return e.instancer.get();
    return nullptr;
}

Rml::ElementPtr create_custom_element(Rml::Element* parent, std::string tag) {
    Rml::ElementInstancer* instancer = get_custom_element_instancer(tag);
    if (!instancer)
        return nullptr;
    Rml::XMLAttributes attributes;
    Rml::ElementPtr element = instancer->InstanceElement(parent, tag, attributes);
    if (!element)
        return nullptr;
    // The instancer was called directly rather than through the factory, so the element has to be
    // told which instancer will release it.
    element->SetInstancer(instancer);
    element->SetAttributes(attributes);
    return element;
}

}  // namespace reluxui
