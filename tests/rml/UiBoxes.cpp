// phc-ui-boxes: lays out a document at a viewport size and density ratio and
// prints the border box of every element with an id as JSON; with --scroll
// also the scroll extent of each scroll container ("ID:scroll"), with --clip
// also the part of each box that is drawn, inside its ancestors' clipping and
// the viewport ("ID:visible", all zero when nothing is).
// Usage: phc-ui-boxes DOCUMENT --width W --height H [--dp RATIO] [--font FILE]... [--scroll] [--clip]

#include "rml/Rml.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Arguments are checked before the Rml layer starts, so a bad command line exits with 2 without
// loading anything. main then loads the fonts and the document, shows it and runs one update,
// which the boxes read afterwards depend on. collect gathers the elements with an id, and main
// appends their entries to a single string. That string is written only at the end and messages go
// to stderr, so a failed run leaves stdout empty.
int usage() {
    std::fprintf(stderr,
                 "usage: phc-ui-boxes DOCUMENT --width W --height H [--dp RATIO] [--font FILE]... [--scroll] "
                 "[--clip]\n");
    return 2;
}

// strtod must use up the whole text: "12px" stops at the p and is refused, and empty text leaves
// end equal to text. The range test also refuses zero, negatives, infinity and NaN, which fails
// every comparison. out is overwritten even when the result is false.
bool parse_number(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end && *end == '\0' && end != text && out > 0 && out < 1e6;
}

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
        } else
            out += char(c);
    }
    return out + "\"";
}

// Visits the parent before its children, so the output follows document order.
void collect(Rml::Element* e, std::vector<Rml::Element*>& out) {
    if (!e->GetId().empty())
        out.push_back(e);
    for (int i = 0; i < e->GetNumChildren(); ++i)
        collect(e->GetChild(i), out);
}

}  // namespace

int main(int argc, char** argv) {
    const char* document = nullptr;
    double width = 0, height = 0, dp = 1;
    std::vector<std::string> fonts;
    bool scroll = false, clip = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--scroll") {
            scroll = true;
        } else if (a == "--clip") {
            clip = true;
        } else if ((a == "--width" || a == "--height" || a == "--dp" || a == "--font") && i + 1 < argc) {
            // Takes the value and moves i past it. An option that ends the command line without a
            // value fails the test above and falls through to usage.
            const char* v = argv[++i];
            if (a == "--font") {
                fonts.push_back(v);
                continue;
            }
            double& target = a == "--width" ? width : a == "--height" ? height : dp;
            if (!parse_number(v, target)) {
                std::fprintf(stderr, "phc-ui-boxes: bad value '%s' for %s\n", v, a.c_str());
                return 2;
            }
        } else if (a.rfind("--", 0) == 0 || document) {
            return usage();
        } else {
            document = argv[i];
        }
    }
    // Both sizes start at 0, so this also catches an option that was never given.
    if (!document || width <= 0 || height <= 0)
        return usage();
    if (fonts.empty())
        fonts.push_back("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");

    Rml::Initialise();
    for (auto& f : fonts)
        Rml::LoadFontFace(f);
    Rml::Context* context = Rml::CreateContext("boxes", Rml::Vector2i(int(width), int(height)));
    context->SetDensityIndependentPixelRatio(float(dp));
    Rml::ElementDocument* doc = context->LoadDocument(document);
    if (!doc) {
        std::fprintf(stderr, "phc-ui-boxes: the document '%s' does not load\n", document);
        Rml::Shutdown();
        return 1;
    }
    doc->Show();
    context->Update();
    std::vector<Rml::Element*> elements;
    collect(doc, elements);
    std::string out = "{";
    bool first = true;
    for (Rml::Element* e : elements) {
        Rml::Rectanglef r = e->GetBoundingClientRect();
        char buf[160];
        std::snprintf(buf, sizeof buf, ": [%.3f, %.3f, %.3f, %.3f]", r.x, r.y, r.width, r.height);
        out += (first ? "\n  " : ",\n  ") + json_string(e->GetId()) + buf;
        first = false;
        if (clip) {
            // Works with edges instead of sizes, cut to the viewport first: a box at x = -10 with
            // width 50 gives x0 = 0 and x1 = 40, a visible width of 40.
            float x0 = std::max(r.x, 0.f), y0 = std::max(r.y, 0.f);
            float x1 = std::min(r.x + r.width, float(width)), y1 = std::min(r.y + r.height, float(height));
            Rml::Rectanglef region;
            if (Rml::ElementUtilities::GetClippingRegion(region, e)) {
                x0 = std::max(x0, region.x);
                y0 = std::max(y0, region.y);
                x1 = std::min(x1, region.Right());
                y1 = std::min(y1, region.Bottom());
            }
            // Without this, a box wholly outside the region would print a negative width or
            // height.
            if (x1 <= x0 || y1 <= y0)
                x0 = y0 = x1 = y1 = 0;
            std::snprintf(buf, sizeof buf, ": [%.3f, %.3f, %.3f, %.3f]", x0, y0, x1 - x0, y1 - y0);
            out += ",\n  " + json_string(e->GetId() + ":visible") + buf;
        }
        // With --scroll, a scroll container also gives its scroll extent as "ID:scroll".
        const Rml::ComputedValues& v = e->GetComputedValues();
        if (scroll &&
            (v.overflow_x != Rml::Style::Overflow::Visible || v.overflow_y != Rml::Style::Overflow::Visible)) {
            std::snprintf(buf, sizeof buf, ": [%.3f, %.3f]", e->GetScrollWidth(), e->GetScrollHeight());
            out += ",\n  " + json_string(e->GetId() + ":scroll") + buf;
        }
    }
    // With no ids in the document this closes the brace at once and prints {}.
    out += first ? "}\n" : "\n}\n";
    std::fputs(out.c_str(), stdout);
    Rml::Shutdown();
    return 0;
}
