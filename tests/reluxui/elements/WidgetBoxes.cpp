// phc-widget-boxes: builds a page of widgets with the widget set, lays it out
// and prints, as JSON, the page as HTML (every element a div carrying its
// local properties as inline CSS) and the border box of every element, so a
// browser can lay the same page out for comparison (widget_layout.py).
// Usage: phc-widget-boxes [--font FILE]

#include "reluxui/src/core/Document.h"
#include "reluxui/src/core/Theme.h"
#include "reluxui/src/elements/Elements.h"
#include "rml/Rml.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace reluxui;

namespace {

struct System : Rml::SystemInterface {
    double GetElapsedTime() override { return 0; }
    bool LogMessage(LogType, const Rml::String& message) override {
        std::fprintf(stderr, "%s\n", message.c_str());
        return true;
    }
};

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Properties the browser has no use for: navigation, focus and drag
// behaviour, the icon tint, the cursor.
bool browser_property(const std::string& name) {
    for (const char* skip : {"nav-up", "nav-right", "nav-down", "nav-left", "tab-index", "focus", "drag", "image-color",
                             "cursor", "pointer-events"})
        if (name == skip)
            return false;
    return true;
}

std::string css_value(Rml::PropertyId id, const Rml::Property& p) {
    char buf[64];
    switch (p.unit) {
        case Rml::Unit::KEYWORD: {
            const Rml::PropertyDefinition* d = Rml::StyleSheetSpecification::GetProperty(id);
            int k = p.Get<int>();
            return d && k >= 0 && size_t(k) < d->keywords.size() ? d->keywords[size_t(k)] : std::string();
        }
        case Rml::Unit::COLOUR: {
            Rml::Colourb c = p.Get<Rml::Colourb>();
            std::snprintf(buf, sizeof buf, "rgba(%d, %d, %d, %.4f)", c.red, c.green, c.blue, c.alpha / 255.0);
            return buf;
        }
        case Rml::Unit::PX:
        case Rml::Unit::DP:
            std::snprintf(buf, sizeof buf, "%.4fpx", p.Get<float>());
            return buf;
        case Rml::Unit::PERCENT:
            std::snprintf(buf, sizeof buf, "%.4f%%", p.Get<float>());
            return buf;
        case Rml::Unit::NUMBER:
            std::snprintf(buf, sizeof buf, "%.4f", p.Get<float>());
            return buf;
        case Rml::Unit::STRING: {
            std::string s = p.Get<std::string>();
            return id == Rml::PropertyId::FontFamily ? "'" + s + "'" : s;
        }
        default:
            return std::string();  // transforms and the rest: left out
    }
}

std::string escape_html(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
    return out;
}

// The element and its subtree as HTML; elements with an id join `boxed`
// unless they (or an ancestor) carry a transform, which the two layouts
// report differently.
void to_html(Rml::Element* e, std::string& html, std::vector<Rml::Element*>& boxed, bool transformed) {
    if (auto* text = dynamic_cast<Rml::ElementText*>(e)) {
        html += escape_html(text->GetText());
        return;
    }
    std::string style;
    for (auto& [id, p] : e->GetLocalStyleProperties()) {
        const std::string& name = Rml::StyleSheetSpecification::GetPropertyName(id);
        if (id == Rml::PropertyId::Transform)
            transformed = true;
        std::string value = css_value(id, p);
        if (!browser_property(name) || value.empty())
            continue;
        style += name + ": " + value + "; ";
        // A border here is a width and a colour; the browser also needs a style.
        if (name.rfind("border-", 0) == 0 && name.size() > 6 && name.compare(name.size() - 6, 6, "-width") == 0)
            style += name.substr(0, name.size() - 6) + "-style: solid; ";
    }
    html += "<div";
    if (!e->GetId().empty() && !e->HasAttribute("data-unboxed")) {
        html += " id=\"" + e->GetId() + "\"";
        if (!transformed)
            boxed.push_back(e);
    }
    if (!style.empty())
        html += " style=\"" + style + "\"";
    html += ">";
    for (int i = 0; i < e->GetNumChildren(); ++i)
        to_html(e->GetChild(i), html, boxed, transformed);
    html += "</div>";
}

void build_page(ContextId id, Document* root) {
    auto* page = id.create_element<Container>(root, FlexDirection::Column, JustifyContent::FlexStart, 0u);
    page->set_padding(16);
    page->set_gap(12);
    page->set_width(760);

    auto* header = id.create_element<ConfigHeaderFooter>(page, true);
    auto* tabs = id.create_element<TabSet>(header->left);
    for (const char* name : {"General", "Sound"})
        tabs->add_tab(name);
    id.create_element<PillButton>(header->right, "Quit", "", ButtonStyle::Danger, PillButtonSize::Small);

    auto* buttons = id.create_element<Container>(page, FlexDirection::Row, JustifyContent::FlexStart, 0u);
    buttons->set_gap(12);
    buttons->set_align_items(AlignItems::Center);
    id.create_element<Button>(buttons, "Small", ButtonStyle::Primary, ButtonSize::Small);
    id.create_element<Button>(buttons, "Medium", ButtonStyle::Secondary, ButtonSize::Medium);
    id.create_element<Button>(buttons, "Large", ButtonStyle::Elevated, ButtonSize::Large);
    id.create_element<PillButton>(buttons, "Pill", "", ButtonStyle::Success, PillButtonSize::Medium);

    auto* switches = id.create_element<Container>(page, FlexDirection::Row, JustifyContent::SpaceBetween, 0u);
    switches->set_align_items(AlignItems::Center);
    id.create_element<Toggle>(switches, ToggleSize::Small);
    id.create_element<Toggle>(switches, ToggleSize::Large)->set_checked(true);
    auto* radio = id.create_element<Radio>(switches);
    for (const char* name : {"Off", "Low", "High"})
        radio->add_option(name);

    auto* slider = id.create_element<Slider>(page, SliderType::Percent);
    slider->set_value(30);
    // The browser collapses the track's top margin with the thumb's negative
    // one (8 - 7); the document layer keeps nested margins apart, which is
    // what places the thumb on the track. The track's own box is left out.
    slider->get_track()->set_attribute("data-unboxed", "1");
    id.create_element<GameOption>(page, "Start", nullptr, GameOptionsMenuLayout::Center);
    auto* scroll = id.create_element<ScrollContainer>(page, ScrollDirection::Vertical);
    id.create_element<Label>(scroll, std::string("Scrolled text"), LabelStyle::Header);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> fonts;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--font" && i + 1 < argc) {
            fonts.push_back(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: phc-widget-boxes [--font FILE]...\n");
            return 2;
        }
    }
    if (fonts.empty())
        fonts.push_back("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    System system;
    Rml::SoftwareRenderInterface render(800, 600);
    Rml::SetSystemInterface(&system);
    Rml::SetRenderInterface(&render);
    Rml::Initialise();
    for (auto& f : fonts)
        Rml::LoadFontFace(f);
    Rml::Context* context = Rml::CreateContext("widgets", Rml::Vector2i(800, 600));
    Rml::ElementDocument* document = context->CreateDocument("body");
    document->SetProperty("font-family", "'DejaVu Sans'");
    document->Show();

    // Browsers draw borders in whole device pixels; a whole theme border width
    // keeps that rounding out of the comparison.
    theme::set_border_width(1);
    ContextId id = create_context(document);
    id.open();
    build_page(id, id.get_root_element());
    id.close();
    for (int pass = 0; pass < 2; ++pass) {
        context->Update();
        id.open();
        id.process_updates();
        id.close();
    }
    context->Update();

    std::string html;
    std::vector<Rml::Element*> boxed;
    for (int i = 0; i < document->GetNumChildren(); ++i)
        to_html(document->GetChild(i), html, boxed, false);
    std::string out = "{\"html\": " + json_string(html) + ",\n \"boxes\": {";
    bool first = true;
    for (Rml::Element* e : boxed) {
        Rml::Rectanglef r = e->GetBoundingClientRect();
        char buf[160];
        std::snprintf(buf, sizeof buf, ": [%.3f, %.3f, %.3f, %.3f]", r.x, r.y, r.width, r.height);
        out += (first ? "\n  " : ",\n  ") + json_string(e->GetId()) + buf;
        first = false;
    }
    out += "\n}}\n";
    std::fputs(out.c_str(), stdout);
    destroy_all_contexts();
    Rml::Shutdown();
    return 0;
}
