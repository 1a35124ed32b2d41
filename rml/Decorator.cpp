// Decorators: what the "decorator" property paints over an element's
// background, inside its padding box. Known kinds: "horizontal-gradient(A B)",
// "vertical-gradient(A B)", "linear-gradient([to side | angle,] stops...)" with
// stops of a colour and an optional percentage (the angle a multiple of 90
// degrees), and "image(path)" stretched over the box. Several decorators,
// separated by commas, paint in order.

#include "rml/Internal.h"

#include <algorithm>
#include <cmath>

namespace Rml {

namespace detail {
// Turns the text of a decorator property into a list of layers and paints them over a box. The
// text is parsed again only when it differs from the cached one, and images are loaded when first
// painted. Gradients become coloured quads between neighbouring stops, with flat rectangles
// filling the space outside the end stops. Directions are numbered 0 right, 1 down, 2 left and 3
// up, a coding that the parser and the renderer share.
void draw(std::vector<Vertex>& v, std::vector<int>& i, TextureHandle texture);
void draw_rect(Rectanglef r, Colourb colour, const float radius[4], TextureHandle texture, Rectanglef uv);
Colourb with_opacity(Colourb c, float opacity);
}  // namespace detail

namespace {
using detail::split_commas;
using detail::trim;

// Reuses the style sheet's own "color" parser, so decorators accept the same colour syntax. The
// unit is checked as well, because a value can parse without yielding a colour. The output is
// written only on success.
bool parse_colour(std::string_view text, Colourb& out) {
    PropertyParser* parser = StyleSheetSpecification::GetParser("color");
    Property p;
    if (!parser || !parser->ParseValue(p, String(trim(text)), {}) || p.unit != Unit::COLOUR)
        return false;
    out = p.value.Get<Colourb>();
    return true;
}
// "red", "red 40%"; a stop without a position gets one later.
bool parse_stop(std::string_view text, std::pair<float, Colourb>& out) {
    text = trim(text);
    // A negative position marks a stop as unplaced; real positions are clamped to 0..1, so the two
    // cannot be confused.
    out.first = -1;
    size_t space = text.find_last_of(" \t");
    if (space != std::string_view::npos && text.back() == '%') {
        // Takes the text between the last blank and the percent sign: in "red 40%" the blank is at
        // 3 and the size is 7, so two characters, "40", are read and the position becomes 0.4. The
        // conversion must use up the whole number, so "4x%" is rejected.
        String number(text.substr(space + 1, text.size() - space - 2));
        char* stop = nullptr;
        float v = std::strtof(number.c_str(), &stop);
        if (stop == number.c_str() || *stop || !std::isfinite(v))
            return false;
        out.first = std::clamp(v / 100.f, 0.f, 1.f);
        text = trim(text.substr(0, space));
    }
    return parse_colour(text, out.second);
}
}  // namespace

// All or nothing: one bad item empties the list and returns false, so a partly valid text paints
// nothing. "none" and blank text are valid and give no layers.
bool detail::parse_decorators(const String& text, std::vector<DecoratorLayer>& out) {
    out.clear();
    if (trim(text) == "none" || trim(text).empty())
        return true;
    for (std::string_view item : split_commas(text)) {
        size_t open = item.find('(');
        // The search for the bracket comes first, so an empty item is rejected before back() is
        // called on it.
        if (open == std::string_view::npos || item.back() != ')')
            return out.clear(), false;
        String kind(trim(item.substr(0, open)));
        std::string_view args = item.substr(open + 1, item.size() - open - 2);
        DecoratorLayer layer;
        if (kind == "image") {
            String path(trim(args));
            // The length test stops a lone quote character from being taken as both the opening
            // and the closing one.
            if (path.size() >= 2 && (path.front() == '"' || path.front() == '\'') && path.back() == path.front())
                path = path.substr(1, path.size() - 2);
            if (path.empty())
                return out.clear(), false;
            layer.kind = DecoratorLayer::Image;
            layer.image = path;
        } else if (kind == "horizontal-gradient" || kind == "vertical-gradient") {
            // Two colours separated by space (the older form).
            String a(trim(args));
            // Finds the first blank outside brackets, so "rgb(1, 2, 3) blue" is split after the
            // closing bracket and not inside the colour.
            size_t split = String::npos;
            int depth = 0;
            for (size_t i = 0; i < a.size(); ++i) {
                if (a[i] == '(')
                    ++depth;
                if (a[i] == ')')
                    --depth;
                if (std::isspace((unsigned char)a[i]) && depth == 0) {
                    split = i;
                    break;
                }
            }
            std::pair<float, Colourb> from{0, {}}, to{1, {}};
            if (split == String::npos || !parse_colour(std::string_view(a).substr(0, split), from.second) ||
                !parse_colour(std::string_view(a).substr(split + 1), to.second))
                return out.clear(), false;
            layer.direction = kind == "horizontal-gradient" ? 0 : 1;
            layer.stops = {from, to};
        } else if (kind == "linear-gradient") {
            auto parts = split_commas(args);
            // Index of the first colour stop. It stays 0 when the first part is not a direction,
            // and that part is then read as a stop.
            size_t first = 0;
            layer.direction = 1;  // to bottom
            if (!parts.empty()) {
                String head(parts[0]);
                static const std::pair<const char*, int> sides[] = {
                    {"to right", 0}, {"to bottom", 1}, {"to left", 2}, {"to top", 3}};
                bool named = false;
                for (auto& [name, d] : sides)
                    if (head == name) {
                        layer.direction = d;
                        named = true;
                    }
                if (named)
                    first = 1;
                else if (head.size() > 3 && head.compare(head.size() - 3, 3, "deg") == 0) {
                    char* stop = nullptr;
                    float deg = std::strtof(head.c_str(), &stop);
                    // The number must end exactly where "deg" begins, and only multiples of 90
                    // pass, so 45deg is rejected.
                    if (stop != head.c_str() + head.size() - 3 || !std::isfinite(deg) || std::fmod(deg, 90.f) != 0)
                        return out.clear(), false;
                    // 0deg points up, 90deg right.
                    int quarter = int(std::fmod(std::fmod(deg, 360.f) + 360.f, 360.f) / 90.f);
                    // Turns the clockwise angle into the direction code: 0deg gives (0+3)%4 = 3,
                    // up, and 90deg gives 0, right. Negative angles were wrapped first, so -90deg
                    // becomes 270, quarter 3, and code 2, left.
                    layer.direction = (quarter + 3) % 4;
                    first = 1;
                }
            }
            for (size_t i = first; i < parts.size(); ++i) {
                std::pair<float, Colourb> stop;
                if (!parse_stop(parts[i], stop))
                    return out.clear(), false;
                layer.stops.push_back(stop);
            }
            if (layer.stops.size() < 2)
                return out.clear(), false;
            // Unplaced stops: the ends at 0 and 1, the rest evenly between placed ones.
            auto& s = layer.stops;
            // Both ends must be placed before the gaps are filled, because the search below for
            // the next placed stop relies on the last one to end it.
            if (s.front().first < 0)
                s.front().first = 0;
            if (s.back().first < 0)
                s.back().first = 1;
            // A stop placed before an earlier one moves up to it.
            float placed = s.front().first;
            for (size_t i = 1; i < s.size(); ++i)
                if (s[i].first >= 0)
                    placed = s[i].first = std::max(s[i].first, placed);
            for (size_t i = 1; i + 1 < s.size(); ++i) {
                if (s[i].first >= 0)
                    continue;
                size_t j = i;
                while (s[j].first < 0)
                    ++j;
                // The run from i to j-1 is spread between its placed neighbours. With four stops
                // and only the ends placed at 0 and 1, i is 1 and j is 3, so the middle ones land
                // at 1/3 and 2/3.
                float a = s[i - 1].first, b = s[j].first;
                for (size_t k = i; k < j; ++k)
                    s[k].first = a + (b - a) * float(k - i + 1) / float(j - i + 1);
            }
        } else {
            return out.clear(), false;
        }
        out.push_back(std::move(layer));
    }
    return true;
}

// Textures go back through the current render interface; without one, the layers are simply
// dropped.
void detail::Decorators::Release() {
    for (auto& l : layers)
        if (l.texture && GetRenderInterface())
            GetRenderInterface()->ReleaseTexture(l.texture);
    layers.clear();
}

void detail::render_decorators(Element* element, Decorators& d, const String& text, Rectanglef box, float opacity) {
    if (text != d.text) {
        d.Release();
        // The text is stored before parsing, so an invalid decorator is warned about once and not
        // at each paint.
        d.text = text;
        if (!parse_decorators(text, d.layers))
            Log::Message(Log::Type::Warning, "invalid decorator '%s'", text.c_str());
    }
    if (box.width <= 0 || box.height <= 0)
        return;
    for (auto& l : d.layers) {
        if (l.kind == DecoratorLayer::Image) {
            RenderInterface* ri = GetRenderInterface();
            if (!l.loaded && ri) {
                // Set before the attempt, so a failing image is not tried again until the text
                // changes. Without a render interface the flag stays clear and a later paint tries
                // again.
                l.loaded = true;
                String path = element->GetOwnerDocument() ? element->GetOwnerDocument()->ResolvePath(l.image) : l.image;
                Vector2i size;
                if (!ri->LoadTexture(l.texture, size, path)) {
                    l.texture = 0;
                    Log::Message(Log::Type::Warning, "decorator image '%s' does not load", path.c_str());
                }
            }
            if (l.texture)
                draw_rect(box, with_opacity(Colourb(255, 255, 255, 255), opacity), nullptr, l.texture, {0, 0, 1, 1});
            continue;
        }
        // A strip between each pair of stops, across the gradient's direction.
        std::vector<Vertex> v;
        std::vector<int> idx;
        bool along_x = l.direction == 0 || l.direction == 2;
        bool reversed = l.direction == 2 || l.direction == 3;
        float length = along_x ? box.width : box.height;
        for (size_t i = 0; i + 1 < l.stops.size(); ++i) {
            float a = l.stops[i].first, b = l.stops[i + 1].first;
            // Two stops at the same position leave no strip, which gives a hard edge between their
            // colours.
            if (b <= a)
                continue;
            Colourb ca = with_opacity(l.stops[i].second, opacity), cb = with_opacity(l.stops[i + 1].second, opacity);
            // Left and up gradients mirror the positions: a stop at 0.25 over a length of 200
            // lands at 150 instead of 50.
            float pa = (reversed ? 1 - a : a) * length, pb = (reversed ? 1 - b : b) * length;
            int base = int(v.size());
            if (along_x) {
                v.push_back({{box.x + pa, box.y}, ca, {}});
                v.push_back({{box.x + pb, box.y}, cb, {}});
                v.push_back({{box.x + pb, box.Bottom()}, cb, {}});
                v.push_back({{box.x + pa, box.Bottom()}, ca, {}});
            } else {
                v.push_back({{box.x, box.y + pa}, ca, {}});
                v.push_back({{box.Right(), box.y + pa}, ca, {}});
                v.push_back({{box.Right(), box.y + pb}, cb, {}});
                v.push_back({{box.x, box.y + pb}, cb, {}});
            }
            // Two triangles per quad, offset by the vertices already collected, so all strips go
            // out in one draw call.
            idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
        // Beyond the first and last stops the end colours hold.
        auto pad = [&](float from, float to, Colourb c) {
            if (to <= from)
                return;
            Rectanglef r = along_x ? Rectanglef{box.x + from, box.y, to - from, box.height}
                                   : Rectanglef{box.x, box.y + from, box.width, to - from};
            draw_rect(r, with_opacity(c, opacity), nullptr, 0, {0, 0, 1, 1});
        };
        // For stops at 20% and 70% over a length of 200 these are 40 and 140, so the flat parts
        // cover 0 to 40 and 140 to 200. When reversed, the first colour covers 160 to 200 and the
        // last 0 to 60.
        float first = l.stops.front().first * length, last = l.stops.back().first * length;
        if (!reversed) {
            pad(0, first, l.stops.front().second);
            pad(last, length, l.stops.back().second);
        } else {
            pad(length - first, length, l.stops.front().second);
            pad(0, length - last, l.stops.back().second);
        }
        draw(v, idx, 0);
    }
}

}  // namespace Rml
