#pragma once
// The layout tools' dump of a laid-out document for a browser: the document
// as HTML (every element a div carrying its local properties as inline CSS)
// and the border box of every element with an id, as the JSON members
// "html" and "boxes" (widget_layout.py lays the HTML out in Chromium and
// compares the boxes).

#include "rml/Rml.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace reluxui_layout_dump {

inline std::string json_string(const std::string& s) {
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
inline bool browser_property(const std::string& name) {
    for (const char* skip : {"nav-up", "nav-right", "nav-down", "nav-left", "tab-index", "focus", "drag", "image-color",
                             "cursor", "pointer-events"})
        if (name == skip)
            return false;
    return true;
}

inline std::string css_value(Rml::PropertyId id, const Rml::Property& p) {
    char buf[64];
    switch (p.unit) {
        case Rml::Unit::KEYWORD: {
            const Rml::PropertyDefinition* d = Rml::StyleSheetSpecification::GetProperty(id);
            int k = p.Get<int>();
            // A weight is kept as its number (400, 700), not as a keyword's index.
            if (id == Rml::PropertyId::FontWeight)
                return std::to_string(k);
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

inline std::string escape_html(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
    return out;
}

inline bool displayed(Rml::Element* e) {
    for (; e; e = e->GetParentNode())
        if (e->GetComputedValues().display == Rml::Style::Display::None)
            return false;
    return true;
}

// The width of the vertical scroll bar the element shows, 0 for none.
inline float own_scrollbar_width(Rml::Element* e) {
    for (int i = 0; i < e->GetNumChildren(true); ++i) {
        Rml::Element* c = e->GetChild(i);
        if (c->GetTagName() == "scrollbarvertical" && displayed(c))
            return c->GetBox().GetSize(Rml::BoxArea::Border).x;
    }
    return 0;
}

// The thickness of the scroll bars the layout shows (0 for none).
inline float scrollbar_width(Rml::Element* e) {
    float widest = own_scrollbar_width(e);
    for (int i = 0; i < e->GetNumChildren(true); ++i)
        widest = std::max(widest, scrollbar_width(e->GetChild(i)));
    return widest;
}

// The element and its subtree as HTML; elements with an id join `boxed`
// unless they (or an ancestor) carry a transform, which the two layouts
// report differently.
inline void to_html(Rml::Element* e, std::string& html, std::vector<Rml::Element*>& boxed, bool transformed) {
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
    // The browser gives bars to the elements that show them here.
    if (own_scrollbar_width(e) > 0)
        html += " data-bar=\"\"";
    html += ">";
    // A text field shows its value as its one line of text.
    if (e->GetTagName() == "input")
        html += escape_html(e->GetAttribute<std::string>("value", ""));
    for (int i = 0; i < e->GetNumChildren(); ++i)
        to_html(e->GetChild(i), html, boxed, transformed);
    html += "</div>";
}

// The members "html", "boxes" and "scrollbar" of the document's children,
// laid out.
inline std::string document_json(Rml::ElementDocument* document) {
    std::string html;
    std::vector<Rml::Element*> boxed;
    for (int i = 0; i < document->GetNumChildren(); ++i)
        to_html(document->GetChild(i), html, boxed, false);
    std::string out = "\"html\": " + json_string(html) + ",\n \"boxes\": {";
    bool first = true;
    for (Rml::Element* e : boxed) {
        // An element that is not displayed has no box; the two report its
        // position differently.
        if (!displayed(e))
            continue;
        Rml::Rectanglef r = e->GetBoundingClientRect();
        char buf[160];
        std::snprintf(buf, sizeof buf, ": [%.3f, %.3f, %.3f, %.3f]", r.x, r.y, r.width, r.height);
        out += (first ? "\n  " : ",\n  ") + json_string(e->GetId()) + buf;
        first = false;
    }
    char bar[64];
    std::snprintf(bar, sizeof bar, "\n},\n \"scrollbar\": %.3f", scrollbar_width(document));
    return out + bar;
}

}  // namespace reluxui_layout_dump
