// Property values: variant conversions, transforms, the value parsers, the
// table of property definitions and the shorthands that expand into them.

#include "rml/Property.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>

namespace Rml {

// ---- Variant ----

template <>
bool Variant::GetInto<bool>(bool& out) const {
    // Where a conversion returns false, out is left as it was, so a caller may preset a fallback
    // in it. The other GetInto conversions keep the same rule.
    switch (value_.index()) {
        case BOOL:
            out = std::get<bool>(value_);
            return true;
        case INT:
            out = std::get<int>(value_) != 0;
            return true;
        case FLOAT:
            out = std::get<float>(value_) != 0;
            return true;
        case STRING: {
            const String& s = std::get<String>(value_);
            // The test on text is exact and case-sensitive: the empty string, "0" and "false" give
            // false, and other text, such as "no" or "0.0", gives true.
            out = !(s.empty() || s == "0" || s == "false");
            return true;
        }
        default:
            return false;
    }
}
template <>
bool Variant::GetInto<int>(int& out) const {
    switch (value_.index()) {
        case BOOL:
            out = std::get<bool>(value_);
            return true;
        case INT:
            out = std::get<int>(value_);
            return true;
        case FLOAT: {
            float f = std::get<float>(value_);
            // Converting a float outside the int range is undefined behaviour, so the range is
            // checked first. The condition is written negated so that NaN, for which both
            // comparisons are false, is refused too. Values that pass are cut toward zero: 2.9
            // gives 2 and -2.9 gives -2.
            if (!(f > -2147483648.f && f < 2147483648.f))
                return false;
            out = int(f);
            return true;
        }
        case STRING: {
            const String& s = std::get<String>(value_);
            int v = 0;
            // from_chars reads a leading integer and stops, so "12px" gives 12. It skips no
            // leading space and accepts no plus sign, so " 12" and "+12" fail, as does a number
            // too large for int.
            auto r = std::from_chars(s.data(), s.data() + s.size(), v);
            if (r.ec != std::errc() || r.ptr == s.data())
                return false;
            out = v;
            return true;
        }
        default:
            return false;
    }
}
template <>
bool Variant::GetInto<unsigned>(unsigned& out) const {
    // Unsigned values go through the int conversion, so text above the int maximum fails, while a
    // stored -1 succeeds and wraps to the largest unsigned value.
    int v = 0;
    if (!GetInto<int>(v))
        return false;
    out = unsigned(v);
    return true;
}
template <>
bool Variant::GetInto<float>(float& out) const {
    switch (value_.index()) {
        case BOOL:
            out = std::get<bool>(value_);
            return true;
        case INT:
            out = float(std::get<int>(value_));
            return true;
        case FLOAT:
            out = std::get<float>(value_);
            return true;
        case STRING: {
            const String& s = std::get<String>(value_);
            char* end = nullptr;
            // strtof skips leading space and stops at the first character it can't use, so "1.5em"
            // gives 1.5. If end has not moved, there was no number at all.
            float v = std::strtof(s.c_str(), &end);
            if (end == s.c_str())
                return false;
            out = v;
            return true;
        }
        default:
            return false;
    }
}
template <>
bool Variant::GetInto<double>(double& out) const {
    // The value passes through float, so a double result has float precision: the text "0.1" comes
    // out as about 0.100000001.
    float f = 0;
    if (!GetInto<float>(f))
        return false;
    out = f;
    return true;
}
template <>
bool Variant::GetInto<String>(String& out) const {
    switch (value_.index()) {
        case BOOL:
            out = std::get<bool>(value_) ? "1" : "0";
            return true;
        case INT:
            out = std::to_string(std::get<int>(value_));
            return true;
        case FLOAT: {
            char buf[32];
            // to_chars writes the shortest text that reads back as the same float, with a dot
            // whatever the locale, and 32 characters are ample for it. It adds no terminating
            // zero, which is why the string is assigned from a pointer range.
            auto r = std::to_chars(buf, buf + sizeof buf, std::get<float>(value_));
            out.assign(buf, r.ptr);
            return true;
        }
        case STRING:
            out = std::get<String>(value_);
            return true;
        case COLOURB: {
            const Colourb& c = std::get<Colourb>(value_);
            // Alpha is written on the 0 to 255 scale, the one ColourParser expects, so
            // "rgba(255,0,0,128)" parses back to the same colour.
            out = "rgba(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + "," +
                  std::to_string(c.alpha) + ")";
            return true;
        }
        // The remaining alternatives, TRANSFORMPTR among them, have no text form.
        default:
            return false;
    }
}
template <>
bool Variant::GetInto<Colourb>(Colourb& out) const {
    // No conversion from text happens here; turning a string into a colour is the work of
    // ColourParser.
    if (value_.index() != COLOURB)
        return false;
    out = std::get<Colourb>(value_);
    return true;
}
template <>
bool Variant::GetInto<TransformPtr>(TransformPtr& out) const {
    if (value_.index() != TRANSFORMPTR)
        return false;
    out = std::get<TransformPtr>(value_);
    return true;
}
bool Variant::operator==(const Variant& o) const {
    // Values of different alternatives are unequal even when they would convert to the same
    // number, such as int 1 and float 1.
    if (value_.index() != o.value_.index())
        return false;
    // The variant's own comparison would compare the shared pointers, so two transforms parsed
    // separately from the same text would differ. Comparing what they point to avoids that. The
    // null test must come before the dereference; two nulls have already matched as equal
    // pointers.
    if (value_.index() == TRANSFORMPTR) {
        const auto& a = std::get<TransformPtr>(value_);
        const auto& b = std::get<TransformPtr>(o.value_);
        if (a == b)
            return true;
        if (!a || !b)
            return false;
        return *a == *b;
    }
    return value_ == o.value_;
}

// ---- Transforms ----

bool TransformPrimitive::operator==(const TransformPrimitive& o) const {
    // Just the first count values are compared, because the slots after them may hold leftovers.
    // Units count as well, so a 0 in PX differs from a 0 in PERCENT.
    if (type != o.type || count != o.count)
        return false;
    for (int i = 0; i < count; ++i)
        if (values[i].number != o.values[i].number || values[i].unit != o.values[i].unit)
            return false;
    return true;
}
namespace Transforms {
// Fills type, values and count together so that count matches the slots written. There is no
// bounds check: values must have room for the longest list passed, the six entries of Matrix2D.
static void set(TransformPrimitive& p, TransformPrimitive::Type t, std::initializer_list<NumericValue> v) {
    p.type = t;
    p.count = 0;
    for (auto& x : v)
        p.values[p.count++] = x;
}
TranslateX::TranslateX(float x, Unit u) { set(*this, TRANSLATEX, {{x, u}}); }
TranslateY::TranslateY(float y, Unit u) { set(*this, TRANSLATEY, {{y, u}}); }
Translate2D::Translate2D(float x, float y, Unit u) { set(*this, TRANSLATE2D, {{x, u}, {y, u}}); }
ScaleX::ScaleX(float x) { set(*this, SCALEX, {{x, Unit::NUMBER}}); }
ScaleY::ScaleY(float y) { set(*this, SCALEY, {{y, Unit::NUMBER}}); }
Scale2D::Scale2D(float x, float y) { set(*this, SCALE2D, {{x, Unit::NUMBER}, {y, Unit::NUMBER}}); }
Rotate2D::Rotate2D(float a, Unit u) { set(*this, ROTATE2D, {{a, u}}); }
Skew2D::Skew2D(float x, float y, Unit u) { set(*this, SKEW2D, {{x, u}, {y, u}}); }
Matrix2D::Matrix2D(float a, float b, float c, float d, float e, float f) {
    set(*this, MATRIX2D,
        {{a, Unit::NUMBER}, {b, Unit::NUMBER}, {c, Unit::NUMBER}, {d, Unit::NUMBER}, {e, Unit::PX}, {f, Unit::PX}});
}
}  // namespace Transforms

// The list is moved into a shared Transform, so copies of the property's pointer refer to the same
// object instead of duplicating the list.
Property Transform::MakeProperty(std::vector<TransformPrimitive> primitives) {
    return Property(TransformPtr(std::make_shared<Transform>(std::move(primitives))), Unit::TRANSFORM);
}

// Turns a length into pixels. A percentage is taken of reference, the box side along the axis in
// question: 50% of a 200 pixel side gives 100. Clamping comes after the multiplication, so that a
// product that grows too large is caught as well.
static float resolve_length(NumericValue v, float reference, float dp_ratio, float font_size) {
    switch (v.unit) {
        case Unit::DP:
            return detail::clamp_pixels(v.number * dp_ratio);
        case Unit::PERCENT:
            return detail::clamp_pixels(v.number * 0.01f * reference);
        case Unit::EM:
        case Unit::REM:
            return detail::clamp_pixels(v.number * font_size);
        default:
            return detail::clamp_pixels(v.number);
    }
}
// A scale factor or matrix entry: finite, and no larger than a length can be.
static float factor(NumericValue v) { return detail::clamp_pixels(v.number); }
// Angles not in RAD are taken as degrees: 90 becomes about 1.5708.
static float resolve_angle(NumericValue v) {
    return v.unit == Unit::RAD ? v.number : v.number * 3.14159265358979f / 180.f;
}

// Multiplies the primitives into one matrix in list order, each new step on the right. The order
// matters: a translate followed by a scale gives a different result from the reverse. Percentages
// on x refer to box.x and those on y to box.y, so the matrix has to be computed again when the box
// changes size.
Matrix4f Transform::ToMatrix(Vector2f box, float dp_ratio, float font_size) const {
    // The loop relies on a default Matrix4f being the identity, both as the starting product and
    // as the result for an empty list, which is how "none" is stored.
    Matrix4f m;
    for (const auto& p : primitives_) {
        const NumericValue* v = p.values;
        Matrix4f step;
        switch (p.type) {
            case TransformPrimitive::TRANSLATEX:
                step = Matrix4f::Translate(resolve_length(v[0], box.x, dp_ratio, font_size), 0);
                break;
            case TransformPrimitive::TRANSLATEY:
                step = Matrix4f::Translate(0, resolve_length(v[0], box.y, dp_ratio, font_size));
                break;
            case TransformPrimitive::TRANSLATE2D:
                step = Matrix4f::Translate(resolve_length(v[0], box.x, dp_ratio, font_size),
                                           resolve_length(v[1], box.y, dp_ratio, font_size));
                break;
            case TransformPrimitive::SCALEX:
                step = Matrix4f::Scale(factor(v[0]), 1);
                break;
            case TransformPrimitive::SCALEY:
                step = Matrix4f::Scale(1, factor(v[0]));
                break;
            case TransformPrimitive::SCALE2D:
                step = Matrix4f::Scale(factor(v[0]), factor(v[1]));
                break;
            case TransformPrimitive::ROTATE2D:
                step = Matrix4f::Rotate(resolve_angle(v[0]));
                break;
            case TransformPrimitive::SKEWX:
                step = Matrix4f::Skew(resolve_angle(v[0]), 0);
                break;
            case TransformPrimitive::SKEWY:
                step = Matrix4f::Skew(0, resolve_angle(v[0]));
                break;
            case TransformPrimitive::SKEW2D:
                step = Matrix4f::Skew(resolve_angle(v[0]), resolve_angle(v[1]));
                break;
            case TransformPrimitive::MATRIX2D:
                // The six entries go in column by column: the first pair into 0 and 1, the second
                // into 4 and 5, and the translation into 12 and 13. The other entries keep the
                // values of the default matrix.
                step.m[0] = factor(v[0]);
                step.m[1] = factor(v[1]);
                step.m[4] = factor(v[2]);
                step.m[5] = factor(v[3]);
                step.m[12] = factor(v[4]);
                step.m[13] = factor(v[5]);
                break;
        }
        m = m * step;
    }
    return m;
}

// ---- Value text helpers ----

static std::string_view trim(std::string_view s) {
    // The cast matters because isspace is undefined for negative values, which a plain char
    // holding a UTF-8 byte can be. The result is a view into the caller's text and must not
    // outlive it.
    while (!s.empty() && std::isspace((unsigned char)s.front()))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace((unsigned char)s.back()))
        s.remove_suffix(1);
    return s;
}
static String lower(std::string_view s) {
    String r(s);
    for (char& c : r)
        c = char(std::tolower((unsigned char)c));
    return r;
}

// Splits at whitespace (or at the separator) outside parentheses and quotes.
static std::vector<String> split_value(std::string_view s, char separator = 0) {
    // Without a separator, "1px rgb(1, 2, 3)" gives two pieces, "1px" and "rgb(1, 2, 3)". With ','
    // as separator, the inside of those parentheses gives "1", "2" and "3". The pieces are
    // trimmed.
    std::vector<String> out;
    String cur;
    int depth = 0;
    char quote = 0;
    for (char c : s) {
        // Inside quotes nothing splits and parentheses are not counted. The quote characters stay
        // in the piece, and an unclosed quote runs to the end of the text.
        if (quote) {
            cur += c;
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            cur += c;
            continue;
        }
        if (c == '(')
            ++depth;
        // A stray closing parenthesis is not counted, since a negative depth would stop all later
        // splitting.
        if (c == ')' && depth > 0)
            --depth;
        bool split = depth == 0 && (separator ? c == separator : std::isspace((unsigned char)c));
        if (split) {
            auto t = trim(cur);
            // Runs of whitespace give no empty pieces, but an explicit separator keeps them, so
            // "a,,b" yields three pieces and a caller that counts arguments notices the gap. The
            // piece is a view into cur and has to be copied into out before cur is cleared.
            if (!t.empty() || separator)
                out.emplace_back(t);
            cur.clear();
        } else {
            cur += c;
        }
    }
    auto t = trim(cur);
    // The last piece has no separator after it, so it is added here. "a," gives "a" and an empty
    // piece, while text that is empty altogether gives an empty list.
    if (!t.empty() || (separator && !out.empty()))
        out.emplace_back(t);
    return out;
}

// Reads a number and its unit suffix; false when the text is not a number.
static bool parse_number_unit(std::string_view s, float& number, String& unit) {
    s = trim(s);
    if (s.empty())
        return false;
    // strtof needs a terminating zero, which a string_view does not promise, hence the copy.
    String text(s);
    char* end = nullptr;
    number = std::strtof(text.c_str(), &end);
    if (end == text.c_str())
        return false;
    // strtof accepts "inf" and "nan" and returns infinity for text such as "1e999"; none of these
    // may reach a property.
    if (!std::isfinite(number))
        return false;
    // Reject hexadecimal floats and the like that strtof accepts.
    for (const char* p = text.c_str(); p < end; ++p)
        if (!(std::isdigit((unsigned char)*p) || *p == '.' || *p == '-' || *p == '+' || *p == 'e' || *p == 'E'))
            return false;
    // What follows the number is the unit. In "1em" the e starts no valid exponent, so the number
    // ends after the 1 and the unit is "em". A space between them stays in the suffix, so "10 px"
    // gives " px", which matches no known unit.
    unit = lower(std::string_view(end));
    return true;
}

// The match is exact and expects the lower-case suffix that parse_number_unit produces. An empty
// suffix counts as a plain number, and unit is left unset when nothing matches.
static bool unit_from_suffix(const String& suffix, Unit& unit) {
    static const std::pair<const char*, Unit> table[] = {
        {"px", Unit::PX}, {"dp", Unit::DP}, {"%", Unit::PERCENT}, {"em", Unit::EM},   {"rem", Unit::REM},
        {"vw", Unit::VW}, {"vh", Unit::VH}, {"deg", Unit::DEG},   {"rad", Unit::RAD}, {"", Unit::NUMBER},
    };
    for (auto& [name, u] : table)
        if (suffix == name) {
            unit = u;
            return true;
        }
    return false;
}

// ---- Default parsers ----

namespace {
// One class serves the number, length and angle parsers, which differ in their flags alone. A
// value passes when its unit belongs to an allowed group.
struct NumericParser : PropertyParser {
    // Accepted units of each registered name.
    bool allow_length, allow_percent, allow_number, allow_angle, number_is_px;
    NumericParser(bool length, bool percent, bool number, bool angle, bool number_px)
        : allow_length(length),
          allow_percent(percent),
          allow_number(number),
          allow_angle(angle),
          number_is_px(number_px) {}
    bool ParseValue(Property& property, const String& value, const ParameterMap&) const override {
        float n;
        String suffix;
        if (!parse_number_unit(value, n, suffix))
            return false;
        Unit u;
        if (!unit_from_suffix(suffix, u))
            return false;
        bool ok = false;
        switch (u) {
            case Unit::NUMBER:
                // allow_number is tested first and keeps the value a plain NUMBER. Otherwise
                // number_is_px gives the bare number a default unit: "10" becomes 10 PX for the
                // length parsers and 10 DEG for the angle parser.
                if (allow_number)
                    ok = true;
                else if (number_is_px) {
                    u = allow_angle ? Unit::DEG : Unit::PX;
                    ok = true;
                }
                break;
            case Unit::PX:
            case Unit::DP:
            case Unit::EM:
            case Unit::REM:
            case Unit::VW:
            case Unit::VH:
                ok = allow_length;
                break;
            case Unit::PERCENT:
                ok = allow_percent;
                break;
            case Unit::DEG:
            case Unit::RAD:
                ok = allow_angle;
                break;
            default:
                break;
        }
        if (!ok)
            return false;
        // The property is written after all checks have passed, so a rejected value leaves it
        // unchanged.
        property.value = n;
        property.unit = u;
        return true;
    }
};

// Stores a keyword as its position in the definition's keyword list, not as text. The parameter
// map built by define supplies that position, and Property::ToString uses it to find the name
// again.
struct KeywordParser : PropertyParser {
    bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const override {
        // The input is lowercased but the map keys are not, so keywords have to be registered in
        // lower case to be found.
        auto it = parameters.find(lower(trim(value)));
        if (it == parameters.end())
            return false;
        // atoi reports no errors, but define writes these map values with std::to_string, so they
        // are plain decimal numbers.
        property.value = std::atoi(it->second.c_str());
        property.unit = Unit::KEYWORD;
        return true;
    }
};

// Accepts any text, even empty text, so a parser listed after this one in a definition would not
// be reached.
struct StringParser : PropertyParser {
    bool ParseValue(Property& property, const String& value, const ParameterMap&) const override {
        std::string_view v = trim(value);
        // One matching pair of outer quotes is removed. The size test keeps a lone quote
        // character, which is both front and back, from being taken for a pair.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        property.value = String(v);
        property.unit = Unit::STRING;
        return true;
    }
};

// Stores the weight itself under the KEYWORD unit. The font-weight definition has no keyword
// names, so ToString finds no name for 700 and falls through to the number.
struct FontWeightParser : PropertyParser {
    bool ParseValue(Property& property, const String& value, const ParameterMap&) const override {
        String v = lower(trim(value));
        int w = -1;
        if (v == "normal")
            w = 400;
        else if (v == "bold")
            w = 700;
        else if (v == "auto")
            w = 0;
        else {
            auto r = std::from_chars(v.data(), v.data() + v.size(), w);
            // The whole text must be digits, so "700px" is refused. The range starts at 1, which
            // leaves 0 to mean "auto".
            if (r.ec != std::errc() || r.ptr != v.data() + v.size() || w < 1 || w > 1000)
                return false;
        }
        property.value = w;
        property.unit = Unit::KEYWORD;
        return true;
    }
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Colours: #rgb, #rgba, #rrggbb, #rrggbbaa, rgb(), rgba() with alpha 0 to 255,
// hsl(), hsla() and the named colours.
struct ColourParser : PropertyParser {
    bool ParseValue(Property& property, const String& text, const ParameterMap&) const override {
        std::string_view v = trim(text);
        if (v.empty())
            return false;
        // Opaque black is the starting value; each branch below replaces it or fails.
        Colourb c(0, 0, 0, 255);
        if (v[0] == '#') {
            std::string_view h = v.substr(1);
            int d[8];
            // The loop stops at eight digits so that d can't overflow. Longer text is refused
            // afterwards by the length checks, which also guarantee that the digits used below
            // have been filled in.
            for (size_t i = 0; i < h.size() && i < 8; ++i)
                if ((d[i] = hex_digit(h[i])) < 0)
                    return false;
            if (h.size() == 3 || h.size() == 4) {
                // In the short forms a digit stands for itself doubled, and multiplying by 17 does
                // that: f is 15 and gives 255, 8 gives 136, which is hexadecimal 88.
                c = Colourb(byte(d[0] * 17), byte(d[1] * 17), byte(d[2] * 17), h.size() == 4 ? byte(d[3] * 17) : 255);
            } else if (h.size() == 6 || h.size() == 8) {
                // Two digits make one channel: "80" gives 8 * 16 + 0 = 128.
                c = Colourb(byte(d[0] * 16 + d[1]), byte(d[2] * 16 + d[3]), byte(d[4] * 16 + d[5]),
                            h.size() == 8 ? byte(d[6] * 16 + d[7]) : 255);
            } else {
                return false;
            }
        } else if (v.size() > 3 && (lower(v.substr(0, 3)) == "rgb" || lower(v.substr(0, 3)) == "hsl")) {
            // Only the first three letters choose the branch, so rgb and rgba are handled alike.
            // Whether there is an alpha is decided by the number of arguments, not by the name.
            bool hsl = lower(v.substr(0, 3)) == "hsl";
            size_t open = v.find('('), close = v.rfind(')');
            if (open == std::string_view::npos || close == std::string_view::npos || close < open)
                return false;
            // Arguments are separated by commas; "rgb(1 2 3)" comes back as a single piece and
            // fails the count below.
            auto parts = split_value(v.substr(open + 1, close - open - 1), ',');
            if (parts.size() != 3 && parts.size() != 4)
                return false;
            // The fourth entry stays at 255, fully opaque, when three arguments are given.
            float vals[4] = {0, 0, 0, 255};
            for (size_t i = 0; i < parts.size(); ++i) {
                float n;
                String suffix;
                if (!parse_number_unit(parts[i], n, suffix))
                    return false;
                // Percentages map to the scale each argument needs. Saturation and lightness
                // become fractions, so 50% is 0.5. Colour channels and alpha go to 0 to 255, so
                // 50% is about 127.5.
                if (suffix == "%")
                    n = (hsl && i > 0 && i < 3) ? n / 100.f : n * 2.55f;
                else if (!suffix.empty() && !(hsl && i == 0 && suffix == "deg"))
                    return false;
                vals[i] = n;
            }
            if (hsl) {
                // The hue is reduced to a fraction of a full turn. fmod keeps the sign, so -90
                // degrees gives -0.25, and adding 1 below brings it to 0.75.
                float hue = std::fmod(vals[0], 360.f) / 360.f, s = std::clamp(vals[1], 0.f, 1.f),
                      l = std::clamp(vals[2], 0.f, 1.f);
                if (hue < 0)
                    hue += 1;
                // Computes one channel from the hue shifted by a third of a turn for red and blue;
                // q is the highest channel level and p the lowest. For hsl(120, 100%, 50%) q is 1
                // and p is 0: green, at t = 1/3, gets q, while red at 2/3 and blue at 0 get p,
                // which gives (0, 255, 0).
                auto f = [&](float t) {
                    float q = l < 0.5f ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
                    // The hue lies between 0 and 1 and is shifted by at most a third, so a single
                    // correction in either direction is enough.
                    if (t < 0)
                        t += 1;
                    if (t > 1)
                        t -= 1;
                    if (t < 1.f / 6)
                        return p + (q - p) * 6 * t;
                    if (t < 0.5f)
                        return q;
                    if (t < 2.f / 3)
                        return p + (q - p) * (2.f / 3 - t) * 6;
                    return p;
                };
                // The channels return to the 0 to 255 scale that alpha in vals[3] already has, so
                // the conversion below treats hsl and rgb alike.
                vals[0] = f(hue + 1.f / 3) * 255.f;
                vals[1] = f(hue) * 255.f;
                vals[2] = f(hue - 1.f / 3) * 255.f;
            }
            // Clamping has to come before the cast, since converting an out-of-range float to a
            // byte is undefined. Fractions are dropped, so 127.5 is stored as 127.
            c = Colourb(byte(std::clamp(vals[0], 0.f, 255.f)), byte(std::clamp(vals[1], 0.f, 255.f)),
                        byte(std::clamp(vals[2], 0.f, 255.f)), byte(std::clamp(vals[3], 0.f, 255.f)));
        } else {
            static const std::unordered_map<String, Colourb> names = {
                {"black", {0, 0, 0}},          {"silver", {192, 192, 192}},     {"gray", {128, 128, 128}},
                {"grey", {128, 128, 128}},     {"white", {255, 255, 255}},      {"maroon", {128, 0, 0}},
                {"red", {255, 0, 0}},          {"orange", {255, 165, 0}},       {"purple", {128, 0, 128}},
                {"fuchsia", {255, 0, 255}},    {"green", {0, 128, 0}},          {"lime", {0, 255, 0}},
                {"olive", {128, 128, 0}},      {"yellow", {255, 255, 0}},       {"navy", {0, 0, 128}},
                {"blue", {0, 0, 255}},         {"teal", {0, 128, 128}},         {"aqua", {0, 255, 255}},
                {"transparent", {0, 0, 0, 0}}, {"whitesmoke", {245, 245, 245}},
            };
            // The text is lowercased for the lookup, so the names in the table have to be in lower
            // case.
            auto it = names.find(lower(v));
            if (it == names.end())
                return false;
            c = it->second;
        }
        property.value = c;
        property.unit = Unit::COLOUR;
        return true;
    }
};

// transform: none | a list of translate/scale/rotate/skew/matrix functions.
struct TransformParser : PropertyParser {
    bool ParseValue(Property& property, const String& text, const ParameterMap&) const override {
        // Lowercasing the whole text makes function names, units and "none" case-insensitive.
        String v = lower(trim(text));
        if (v == "none") {
            // "none" is stored as an empty transform, not as a null pointer, so a reader of a
            // parsed value can use the pointer directly.
            property.value = TransformPtr(std::make_shared<Transform>());
            property.unit = Unit::TRANSFORM;
            return true;
        }
        std::vector<TransformPrimitive> list;
        size_t pos = 0;
        while (pos < v.size()) {
            while (pos < v.size() && std::isspace((unsigned char)v[pos]))
                ++pos;
            if (pos >= v.size())
                break;
            // The function name is whatever lies between pos and the next opening parenthesis.
            // Functions may be separated by whitespace but not by a comma, which would become part
            // of the next name and match nothing.
            size_t open = v.find('(', pos);
            if (open == String::npos)
                return false;
            size_t close = v.find(')', open);
            if (close == String::npos)
                return false;
            String name(trim(std::string_view(v).substr(pos, open - pos)));
            auto args = split_value(std::string_view(v).substr(open + 1, close - open - 1), ',');
            // Arguments may be separated by spaces instead of commas: "scale(2 3)" first gives the
            // single piece "2 3", which is then split again. The new list is complete before it
            // replaces the old one, so reading args[0] on the right-hand side is fine.
            if (args.size() == 1 && args[0].find(' ') != String::npos)
                args = split_value(args[0]);
            std::vector<NumericValue> nums;
            for (auto& a : args) {
                float n;
                String suffix;
                Unit u;
                // One argument with an unknown unit rejects the whole transform, not just the
                // function it belongs to.
                if (!parse_number_unit(a, n, suffix) || !unit_from_suffix(suffix, u))
                    return false;
                nums.push_back({n, u});
            }
            // Each branch below states how many arguments it accepts. A known name with the wrong
            // count matches no branch and ends in the final failure, the same as an unknown name.
            auto need = [&](size_t lo, size_t hi) { return nums.size() >= lo && nums.size() <= hi; };
            // Bare numbers take the unit the function implies: translate(10) means 10px, and the
            // angle helper below reads rotate(45) as 45deg.
            auto len = [](NumericValue x) {
                if (x.unit == Unit::NUMBER)
                    x.unit = Unit::PX;
                return x;
            };
            auto ang = [](NumericValue x) {
                if (x.unit == Unit::NUMBER)
                    x.unit = Unit::DEG;
                return x;
            };
            TransformPrimitive p;
            if (name == "translate" && need(1, 2)) {
                // The constructor sets the type and the count; the values are then overwritten so
                // that each argument keeps its own unit. translate(10px, 50%) needs this, because
                // the constructor takes one unit for both axes.
                p = Transforms::Translate2D(0, 0);
                p.values[0] = len(nums[0]);
                // A missing second argument means no movement on y. Scale differs: scale(2)
                // applies its single number to both axes.
                p.values[1] = nums.size() > 1 ? len(nums[1]) : NumericValue{0, Unit::PX};
            } else if (name == "translatex" && need(1, 1)) {
                p = Transforms::TranslateX(0);
                p.values[0] = len(nums[0]);
            } else if (name == "translatey" && need(1, 1)) {
                p = Transforms::TranslateY(0);
                p.values[0] = len(nums[0]);
            } else if (name == "scale" && need(1, 2))
                p = Transforms::Scale2D(nums[0].number, nums.size() > 1 ? nums[1].number : nums[0].number);
            else if (name == "scalex" && need(1, 1))
                p = Transforms::ScaleX(nums[0].number);
            else if (name == "scaley" && need(1, 1))
                p = Transforms::ScaleY(nums[0].number);
            else if ((name == "rotate" || name == "rotatez") && need(1, 1)) {
                p = Transforms::Rotate2D(0);
                p.values[0] = ang(nums[0]);
            } else if (name == "skew" && need(1, 2)) {
                p = Transforms::Skew2D(0, 0);
                p.values[0] = ang(nums[0]);
                p.values[1] = nums.size() > 1 ? ang(nums[1]) : NumericValue{0, Unit::DEG};
            } else if (name == "skewx" && need(1, 1)) {
                p = Transforms::Skew2D(0, 0);
                // A one-axis skew starts as a Skew2D and is retagged. Lowering count to 1 matters,
                // because equality compares exactly count values.
                p.type = TransformPrimitive::SKEWX;
                p.count = 1;
                p.values[0] = ang(nums[0]);
            } else if (name == "skewy" && need(1, 1)) {
                p = Transforms::Skew2D(0, 0);
                p.type = TransformPrimitive::SKEWY;
                p.count = 1;
                p.values[0] = ang(nums[0]);
            } else if (name == "matrix" && need(6, 6))
                p = Transforms::Matrix2D(nums[0].number, nums[1].number, nums[2].number, nums[3].number, nums[4].number,
                                         nums[5].number);
            else
                return false;
            list.push_back(p);
            pos = close + 1;
        }
        // Empty text is an error; "none" is the way to write an empty list.
        if (list.empty())
            return false;
        property = Transform::MakeProperty(std::move(list));
        return true;
    }
};

// Holds the parser objects themselves and the tables that point at them. Definitions refer to
// parsers by name and look them up in the map at each parse.
struct Registry {
    std::unordered_map<String, PropertyParser*> parsers;
    std::vector<PropertyDefinition> definitions;  // index = id
    std::unordered_map<String, PropertyId> by_name;
    // The flags are, in order: length, percent, number, angle, and whether a bare number gets a
    // default unit.
    NumericParser number{false, false, true, false, false};
    NumericParser length{true, false, false, false, true};
    NumericParser length_percent{true, true, false, false, true};
    NumericParser number_length_percent{true, true, true, false, false};
    NumericParser angle{false, false, false, true, true};
    KeywordParser keyword;
    StringParser string;
    ColourParser colour;
    TransformParser transform;
    FontWeightParser font_weight;
    Registry();
    void define(PropertyId id, const char* name, bool inherited, bool layout, const char* def, const char* keywords,
                const char* parsers);
};

// Set as the first step of the constructor so that PropertyDefinition::ParseValue can reach the
// registry while it is still being built. Calling registry() at that point would re-enter the
// initialisation of its static object, which is undefined.
Registry* constructed_registry = nullptr;
Registry& registry() {
    // Built on first use, so the table is ready even when another static initialiser asks for a
    // property.
    static Registry r;
    return r;
}

void Registry::define(PropertyId id, const char* name, bool inherited, bool layout, const char* def,
                      const char* keywords, const char* parser_names) {
    // The id is the index, so definitions must already have its full size before this is called.
    PropertyDefinition& d = definitions[size_t(id)];
    d.id = id;
    d.name = name;
    d.inherited = inherited;
    d.affects_layout = layout;
    d.default_text = def;
    ParameterMap keyword_map;
    if (*keywords) {
        auto names = split_value(keywords, ',');
        for (size_t i = 0; i < names.size(); ++i) {
            d.keywords.push_back(names[i]);
            // A keyword's position in the comma-separated list becomes its stored number: for
            // position, "static" is 0 and "relative" is 1. Reordering a list or inserting into it
            // changes the numbers that code reading the values sees.
            keyword_map[names[i]] = std::to_string(i);
        }
        // The keyword parser goes in first, so a keyword wins over the parsers added after it. For
        // nav-up this keeps "none" a keyword, where the string parser would otherwise take it as
        // text.
        d.parsers.emplace_back("keyword", keyword_map);
    }
    if (*parser_names)
        for (auto& p : split_value(parser_names, ','))
            d.parsers.emplace_back(p, ParameterMap{});
    by_name[name] = id;
}

Registry::Registry() {
    constructed_registry = this;
    parsers = {{"number", &number},
               {"length", &length},
               {"length_percent", &length_percent},
               {"number_length_percent", &number_length_percent},
               {"angle", &angle},
               {"keyword", &keyword},
               {"string", &string},
               {"color", &colour},
               {"transform", &transform},
               {"font_weight", &font_weight}};
    // Sized once, before the first define. The default values filled in below keep pointers to
    // their definitions, and GetProperty hands such pointers out, so a later resize would leave
    // them dangling.
    definitions.resize(kNumPropertyIds);
    using P = PropertyId;
    const char* lpa = "length_percent";
    // The two flags in these calls are inherited and affects_layout, followed by the default text,
    // the keywords and the other parsers. Margins accept "auto", whereas the paddings below pass
    // an empty keyword list and so refuse it.
    for (auto [id, name] : {std::pair{P::MarginTop, "margin-top"},
                            {P::MarginRight, "margin-right"},
                            {P::MarginBottom, "margin-bottom"},
                            {P::MarginLeft, "margin-left"}})
        define(id, name, false, true, "0px", "auto", lpa);
    for (auto [id, name] : {std::pair{P::PaddingTop, "padding-top"},
                            {P::PaddingRight, "padding-right"},
                            {P::PaddingBottom, "padding-bottom"},
                            {P::PaddingLeft, "padding-left"}})
        define(id, name, false, true, "0px", "", lpa);
    for (auto [id, name] : {std::pair{P::BorderTopWidth, "border-top-width"},
                            {P::BorderRightWidth, "border-right-width"},
                            {P::BorderBottomWidth, "border-bottom-width"},
                            {P::BorderLeftWidth, "border-left-width"}})
        define(id, name, false, true, "0px", "", "length");
    for (auto [id, name] : {std::pair{P::BorderTopColor, "border-top-color"},
                            {P::BorderRightColor, "border-right-color"},
                            {P::BorderBottomColor, "border-bottom-color"},
                            {P::BorderLeftColor, "border-left-color"}})
        define(id, name, false, false, "white", "", "color");
    for (auto [id, name] : {std::pair{P::BorderTopLeftRadius, "border-top-left-radius"},
                            {P::BorderTopRightRadius, "border-top-right-radius"},
                            {P::BorderBottomRightRadius, "border-bottom-right-radius"},
                            {P::BorderBottomLeftRadius, "border-bottom-left-radius"}})
        define(id, name, false, false, "0px", "", lpa);
    define(P::Display, "display", false, true, "inline",
           "none,block,inline,inline-block,flow-root,flex,inline-flex,table,inline-table,table-row,table-row-group,"
           "table-column,table-column-group,table-cell",
           "");
    define(P::Position, "position", false, true, "static", "static,relative,absolute,fixed", "");
    for (auto [id, name] : {std::pair{P::Top, "top"}, {P::Right, "right"}, {P::Bottom, "bottom"}, {P::Left, "left"}})
        define(id, name, false, true, "auto", "auto", lpa);
    define(P::Float, "float", false, true, "none", "none,left,right", "");
    define(P::Clear, "clear", false, true, "none", "none,left,right,both", "");
    define(P::BoxSizing, "box-sizing", false, true, "content-box", "content-box,border-box", "");
    // Keyword and number can carry the same value, so readers must check the unit: "auto" is
    // stored as KEYWORD 0, "0" as NUMBER 0.
    define(P::ZIndex, "z-index", false, false, "auto", "auto", "number");
    define(P::Width, "width", false, true, "auto", "auto", lpa);
    define(P::MinWidth, "min-width", false, true, "0px", "", lpa);
    define(P::MaxWidth, "max-width", false, true, "none", "none", lpa);
    define(P::Height, "height", false, true, "auto", "auto", lpa);
    define(P::MinHeight, "min-height", false, true, "0px", "", lpa);
    define(P::MaxHeight, "max-height", false, true, "none", "none", lpa);
    // This parser leaves a bare number as a NUMBER, so "1.2" stays distinct from "20px", which is
    // stored as PX.
    define(P::LineHeight, "line-height", true, true, "1.2", "normal", "number_length_percent");
    define(P::VerticalAlign, "vertical-align", false, true, "baseline",
           "baseline,middle,sub,super,text-top,text-bottom,top,center,bottom", lpa);
    define(P::OverflowX, "overflow-x", false, true, "visible", "visible,hidden,auto,scroll", "");
    define(P::OverflowY, "overflow-y", false, true, "visible", "visible,hidden,auto,scroll", "");
    define(P::Clip, "clip", true, false, "auto", "auto,none,always", "number");
    define(P::Visibility, "visibility", true, false, "visible", "visible,hidden", "");
    define(P::BackgroundColor, "background-color", false, false, "transparent", "", "color");
    define(P::Color, "color", true, false, "white", "", "color");
    define(P::CaretColor, "caret-color", true, false, "white", "", "color");
    define(P::ImageColor, "image-color", false, false, "white", "", "color");
    define(P::Opacity, "opacity", true, false, "1", "", "number");
    define(P::FontFamily, "font-family", true, true, "", "", "string");
    define(P::FontStyle, "font-style", true, true, "normal", "normal,italic", "");
    // No keyword list is given here; "normal" and "bold" are understood by the font weight parser,
    // which turns them into 400 and 700.
    define(P::FontWeight, "font-weight", true, true, "normal", "", "font_weight");
    define(P::FontSize, "font-size", true, true, "12px", "", lpa);
    define(P::LetterSpacing, "letter-spacing", true, true, "normal", "normal", "length");
    define(P::TextAlign, "text-align", true, true, "left", "left,right,center,justify", "");
    define(P::TextDecoration, "text-decoration", false, false, "none", "none,underline,overline,line-through", "");
    define(P::TextTransform, "text-transform", true, true, "none", "none,capitalize,uppercase,lowercase", "");
    define(P::WhiteSpace, "white-space", true, true, "normal", "normal,pre,nowrap,pre-wrap,pre-line", "");
    define(P::WordBreak, "word-break", true, true, "normal", "normal,break-all,break-word", "");
    define(P::RowGap, "row-gap", false, true, "0px", "normal", lpa);
    define(P::ColumnGap, "column-gap", false, true, "0px", "normal", lpa);
    define(P::Cursor, "cursor", true, false, "", "", "string");
    define(P::Drag, "drag", false, false, "none", "none,drag,drag-drop,block,clone", "");
    define(P::TabIndex, "tab-index", false, false, "none", "none,auto", "");
    define(P::ScrollbarMargin, "scrollbar-margin", false, true, "0px", "", "length");
    define(P::Focus, "focus", true, false, "auto", "none,auto", "");
    define(P::PointerEvents, "pointer-events", true, false, "auto", "none,auto", "");
    define(P::ScrollBehavior, "scroll-behavior", false, false, "auto", "auto,smooth", "");
    define(P::Perspective, "perspective", false, false, "none", "none", "length");
    // The x and y keyword lists differ in their words but agree in position: left and top are 0,
    // center is 1, right and bottom are 2. The default of 50% is stored as a percentage, not as
    // the keyword center.
    define(P::PerspectiveOriginX, "perspective-origin-x", false, false, "50%", "left,center,right", lpa);
    define(P::PerspectiveOriginY, "perspective-origin-y", false, false, "50%", "top,center,bottom", lpa);
    define(P::Transform, "transform", false, false, "none", "", "transform");
    define(P::TransformOriginX, "transform-origin-x", false, false, "50%", "left,center,right", lpa);
    define(P::TransformOriginY, "transform-origin-y", false, false, "50%", "top,center,bottom", lpa);
    define(P::TransformOriginZ, "transform-origin-z", false, false, "0px", "", "length");
    // Transition and animation values are kept as plain text here; their syntax is not checked at
    // this stage.
    define(P::Transition, "transition", false, false, "none", "", "string");
    define(P::Animation, "animation", false, false, "none", "", "string");
    define(P::AlignContent, "align-content", false, true, "stretch",
           "flex-start,flex-end,center,space-between,space-around,space-evenly,stretch", "");
    define(P::AlignItems, "align-items", false, true, "stretch", "flex-start,flex-end,center,baseline,stretch", "");
    define(P::AlignSelf, "align-self", false, true, "auto", "auto,flex-start,flex-end,center,baseline,stretch", "");
    define(P::FlexBasis, "flex-basis", false, true, "auto", "auto", lpa);
    define(P::FlexDirection, "flex-direction", false, true, "row", "row,row-reverse,column,column-reverse", "");
    define(P::FlexGrow, "flex-grow", false, true, "0", "", "number");
    define(P::FlexShrink, "flex-shrink", false, true, "1", "", "number");
    define(P::FlexWrap, "flex-wrap", false, true, "nowrap", "nowrap,wrap,wrap-reverse", "");
    define(P::JustifyContent, "justify-content", false, true, "flex-start",
           "flex-start,flex-end,center,space-between,space-around,space-evenly", "");
    // Text that is not one of the four keywords is kept as a string.
    for (auto [id, name] : {std::pair{P::NavUp, "nav-up"},
                            {P::NavRight, "nav-right"},
                            {P::NavDown, "nav-down"},
                            {P::NavLeft, "nav-left"}})
        define(id, name, false, false, "none", "none,auto,horizontal,vertical", "string");
    // These too are stored as unparsed text. Font effects are the one property of the group that
    // is inherited.
    for (auto [id, name] : {std::pair{P::Decorator, "decorator"},
                            {P::FontEffect, "font-effect"},
                            {P::BoxShadow, "box-shadow"},
                            {P::Filter, "filter"},
                            {P::BackdropFilter, "backdrop-filter"},
                            {P::MaskImage, "mask-image"}})
        define(id, name, id == P::FontEffect, false, "none", "", "string");
    // Parses the default texts with the same parsers that handle declarations, which is why the
    // parser map has to be filled before this loop runs.
    for (auto& d : definitions) {
        if (d.id == PropertyId::Invalid)
            continue;
        if (!d.ParseValue(d.default_value, d.default_text)) {
            // Empty defaults (font-family, cursor) are strings.
            d.default_value = Property(String(), Unit::STRING);
        }
        d.default_value.definition = &d;
    }
}
}  // namespace

bool PropertyDefinition::ParseValue(Property& property, const String& value) const {
    // The registry parses the defaults while it is being built.
    auto& reg = constructed_registry ? *constructed_registry : registry();
    // Parsers are tried in order and the first to accept the value wins. Each attempt gets a fresh
    // Property, so a failed one leaves nothing behind and the caller's property changes on success
    // alone.
    for (size_t i = 0; i < parsers.size(); ++i) {
        auto it = reg.parsers.find(parsers[i].first);
        // A name that is not registered, or is registered with a null pointer, is skipped instead
        // of failing the whole value.
        if (it == reg.parsers.end() || !it->second)
            continue;
        Property p;
        if (it->second->ParseValue(p, value, parsers[i].second)) {
            // Only the value and unit are taken from the parser's result. The definition and the
            // parser index are known here and not to the parser, so they are filled in now.
            property.value = std::move(p.value);
            property.unit = p.unit;
            property.definition = this;
            property.parser_index = int(i);
            return true;
        }
    }
    return false;
}

String Property::ToString() const {
    String s;
    if (unit == Unit::KEYWORD && definition) {
        // A keyword number is turned back into its name through the definition. A number outside
        // the list, such as a font weight of 700, falls through and is written as a number.
        int k = value.Get<int>();
        if (k >= 0 && size_t(k) < definition->keywords.size())
            return definition->keywords[size_t(k)];
    }
    // If the value has no text form, as with a transform, s simply stays empty.
    value.GetInto(s);
    // The table is indexed by the numeric value of Unit, so its entries must stay in the order of
    // that enum, with one entry for each enumerator. A 10 in PX comes out as "10px".
    static const char* suffix[] = {"", "", "", "", "px", "dp", "%", "em", "rem", "vw", "vh", "deg", "rad", "", "", ""};
    return s + suffix[size_t(unit)];
}

const PropertyDefinition* StyleSheetSpecification::GetProperty(PropertyId id) {
    if (id == PropertyId::Invalid || size_t(id) >= kNumPropertyIds)
        return nullptr;
    // The pointer stays valid after the call because the definitions are held in a static object
    // and are not resized once built.
    return &registry().definitions[size_t(id)];
}
const PropertyDefinition* StyleSheetSpecification::GetProperty(const String& name) {
    return GetProperty(GetPropertyId(name));
}
PropertyId StyleSheetSpecification::GetPropertyId(const String& name) {
    auto& reg = registry();
    // The lookup is exact, so the name must be in lower case. Shorthand names such as "margin" are
    // not in the table and give Invalid.
    auto it = reg.by_name.find(name);
    return it == reg.by_name.end() ? PropertyId::Invalid : it->second;
}
const String& StyleSheetSpecification::GetPropertyName(PropertyId id) {
    // A static object, because the function returns a reference that must stay valid after the
    // call.
    static const String empty;
    auto* d = GetProperty(id);
    return d ? d->name : empty;
}
PropertyParser* StyleSheetSpecification::GetParser(const String& name) {
    auto& reg = registry();
    auto it = reg.parsers.find(name);
    return it == reg.parsers.end() ? nullptr : it->second;
}
void StyleSheetSpecification::RegisterParser(const String& name, PropertyParser* parser) {
    // An existing parser of the same name is replaced, and definitions using that name pick up the
    // new one at their next parse. The registry does not delete the pointer, so the parser must
    // live as long as it may be used.
    registry().parsers[name] = parser;
}
bool StyleSheetSpecification::IsInherited(PropertyId id) {
    auto* d = GetProperty(id);
    return d && d->inherited;
}

// ---- Shorthands ----

static bool parse_into(PropertyMap& out, PropertyId id, const String& value) {
    // out gains or replaces an entry only when parsing succeeds. Several callers rely on this to
    // try one property and then another with the same text.
    auto* d = StyleSheetSpecification::GetProperty(id);
    Property p;
    if (!d || !d->ParseValue(p, value))
        return false;
    out[id] = std::move(p);
    return true;
}

// Four sides from one to four values, in top right bottom left order.
static bool parse_box(PropertyMap& out, const PropertyId ids[4], const std::vector<String>& v) {
    if (v.empty() || v.size() > 4)
        return false;
    // The row is the number of values, the column is the side, and the entry is the index of the
    // value to use. With "1px 2px", row 2 gives top and bottom 1px, right and left 2px. With three
    // values, left repeats the value of right.
    static const int map[5][4] = {{0}, {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
    // All four sides are parsed into tmp first, so an error in the last value does not leave out
    // half changed. The longer shorthands below do the same.
    PropertyMap tmp;
    for (int i = 0; i < 4; ++i)
        if (!parse_into(tmp, ids[i], v[size_t(map[v.size()][i])]))
            return false;
    for (auto& [k, p] : tmp)
        out[k] = p;
    return true;
}

bool StyleSheetSpecification::ParsePropertyDeclaration(PropertyMap& out, const String& raw_name, const String& value) {
    using P = PropertyId;
    String name = lower(trim(raw_name));
    // The pieces serve the shorthands; a single property at the end of the function gets the
    // unsplit value. A blank value is refused here for both.
    auto v = split_value(value);
    if (v.empty())
        return false;
    static const P margins[4] = {P::MarginTop, P::MarginRight, P::MarginBottom, P::MarginLeft};
    static const P paddings[4] = {P::PaddingTop, P::PaddingRight, P::PaddingBottom, P::PaddingLeft};
    static const P widths[4] = {P::BorderTopWidth, P::BorderRightWidth, P::BorderBottomWidth, P::BorderLeftWidth};
    static const P colours[4] = {P::BorderTopColor, P::BorderRightColor, P::BorderBottomColor, P::BorderLeftColor};
    // Corners run clockwise from the top left, so the expansion for sides also fits radii: with
    // two values the first goes to top left and bottom right.
    static const P radii[4] = {P::BorderTopLeftRadius, P::BorderTopRightRadius, P::BorderBottomRightRadius,
                               P::BorderBottomLeftRadius};
    static const P insets[4] = {P::Top, P::Right, P::Bottom, P::Left};
    if (name == "margin")
        return parse_box(out, margins, v);
    if (name == "padding")
        return parse_box(out, paddings, v);
    if (name == "border-width")
        return parse_box(out, widths, v);
    if (name == "border-color") {
        // Colours may hold spaces inside rgb(); split_value keeps them together.
        return parse_box(out, colours, v);
    }
    if (name == "border-radius")
        return parse_box(out, radii, v);
    if (name == "inset")
        return parse_box(out, insets, v);
    // A border is a width and a colour, in either order; there is no style.
    auto border_side = [&](int side, PropertyMap& into) {
        if (v.size() > 2)
            return false;
        // Each part is tried as a width first and then as a colour, each at most once, so "2px
        // red" and "red 2px" give the same result while "2px 3px" fails. A part that is not given
        // is not reset: "border: 2px" writes no colour.
        bool have_width = false, have_colour = false;
        for (auto& part : v) {
            if (!have_width && parse_into(into, widths[side], part)) {
                have_width = true;
                continue;
            }
            if (!have_colour && parse_into(into, colours[side], part)) {
                have_colour = true;
                continue;
            }
            return false;
        }
        return true;
    };
    if (name == "border") {
        PropertyMap tmp;
        for (int s = 0; s < 4; ++s)
            if (!border_side(s, tmp))
                return false;
        for (auto& [k, p] : tmp)
            out[k] = p;
        return true;
    }
    static const char* sides[4] = {"border-top", "border-right", "border-bottom", "border-left"};
    // The names are in the same order as widths and colours, so s selects the matching side. The
    // comparison is on the whole name, so "border-top-width" passes by and reaches the table
    // lookup at the end.
    for (int s = 0; s < 4; ++s)
        if (name == sides[s]) {
            PropertyMap tmp;
            if (!border_side(s, tmp))
                return false;
            for (auto& [k, p] : tmp)
                out[k] = p;
            return true;
        }
    // Accepts a single colour and nothing else.
    if (name == "background")
        return v.size() == 1 && parse_into(out, P::BackgroundColor, v[0]);
    if (name == "overflow") {
        if (v.size() > 2)
            return false;
        PropertyMap tmp;
        // A single value applies to both axes; with two, the first is x and the second y.
        if (!parse_into(tmp, P::OverflowX, v[0]) || !parse_into(tmp, P::OverflowY, v.size() > 1 ? v[1] : v[0]))
            return false;
        for (auto& [k, p] : tmp)
            out[k] = p;
        return true;
    }
    if (name == "gap") {
        if (v.size() > 2)
            return false;
        PropertyMap tmp;
        // The row gap comes first, and a single value sets both gaps.
        if (!parse_into(tmp, P::RowGap, v[0]) || !parse_into(tmp, P::ColumnGap, v.size() > 1 ? v[1] : v[0]))
            return false;
        for (auto& [k, p] : tmp)
            out[k] = p;
        return true;
    }
    if (name == "flex") {
        PropertyMap tmp;
        String first = lower(v[0]);
        // The three keywords stand for fixed triples of grow, shrink and basis: none is 0 0 auto,
        // auto is 1 1 auto and initial is 0 1 auto. They count only when they are the sole value.
        if (v.size() == 1 && first == "none") {
            parse_into(tmp, P::FlexGrow, "0");
            parse_into(tmp, P::FlexShrink, "0");
            parse_into(tmp, P::FlexBasis, "auto");
        } else if (v.size() == 1 && first == "auto") {
            parse_into(tmp, P::FlexGrow, "1");
            parse_into(tmp, P::FlexShrink, "1");
            parse_into(tmp, P::FlexBasis, "auto");
        } else if (v.size() == 1 && first == "initial") {
            parse_into(tmp, P::FlexGrow, "0");
            parse_into(tmp, P::FlexShrink, "1");
            parse_into(tmp, P::FlexBasis, "auto");
        } else {
            if (v.size() > 3)
                return false;
            // grow [shrink] [basis]; a lone length is the basis.
            size_t i = 0;
            bool grow = false;
            // The number parser refuses units, and that is what tells a grow factor from a basis.
            // "100px" fails here, leaves i at 0 and is read as the basis further down.
            if (parse_into(tmp, P::FlexGrow, v[0])) {
                grow = true;
                i = 1;
            }
            // Shrink is considered only after a grow factor. In "1 30px" the second part is not a
            // plain number, so i stays at 1 and that part becomes the basis.
            if (grow && i < v.size() && parse_into(tmp, P::FlexShrink, v[i]))
                ++i;
            if (i < v.size()) {
                if (!parse_into(tmp, P::FlexBasis, v[i]))
                    return false;
                ++i;
            } else {
                // Without a basis the value is 0%, so "flex: 2" means grow 2, shrink 1, basis 0%.
                parse_into(tmp, P::FlexBasis, "0%");
            }
            // Anything left over is an error: in "100px 1 1" the length is taken as the basis and
            // two parts remain.
            if (i != v.size())
                return false;
            // Reached when the value began with a basis: "100px" gives grow 1 and shrink 1.
            if (!grow)
                parse_into(tmp, P::FlexGrow, "1");
            if (!tmp.count(P::FlexShrink))
                parse_into(tmp, P::FlexShrink, "1");
        }
        for (auto& [k, p] : tmp)
            out[k] = p;
        return true;
    }
    if (name == "flex-flow") {
        PropertyMap tmp;
        // The direction and wrap keywords do not overlap, so each part fits one property at most
        // and the order is free. A property that is not mentioned is not written.
        for (auto& part : v)
            if (!parse_into(tmp, P::FlexDirection, part) && !parse_into(tmp, P::FlexWrap, part))
                return false;
        for (auto& [k, p] : tmp)
            out[k] = p;
        return true;
    }
    if (name == "transform-origin") {
        if (v.size() > 3)
            return false;
        PropertyMap tmp;
        // A missing second value means center: "left" gives left and center, while "top" is
        // swapped to give center and top.
        String x = v[0], y = v.size() > 1 ? v[1] : "center";
        // A lone vertical keyword names the y origin.
        if (v.size() == 1 && (lower(x) == "top" || lower(x) == "bottom"))
            std::swap(x, y), x = "center";
        if (!parse_into(tmp, P::TransformOriginX, x) || !parse_into(tmp, P::TransformOriginY, y))
            return false;
        // The depth is written only when a third value is given, and it must be a length.
        if (v.size() > 2 && !parse_into(tmp, P::TransformOriginZ, v[2]))
            return false;
        for (auto& [k, p] : tmp)
            out[k] = p;
        return true;
    }
    if (name == "nav") {
        static const P navs[4] = {P::NavUp, P::NavRight, P::NavDown, P::NavLeft};
        // Either one value for all four directions, or one each in the order up, right, down,
        // left. Unlike margins, two or three values are refused.
        if (v.size() != 1 && v.size() != 4)
            return false;
        PropertyMap tmp;
        for (int i = 0; i < 4; ++i)
            if (!parse_into(tmp, navs[i], v[v.size() == 1 ? 0 : size_t(i)]))
                return false;
        for (auto& [k, p] : tmp)
            out[k] = p;
        return true;
    }
    if (name == "font")
        return false;
    // What remains must be the name of a single property in the table. Unknown names fail without
    // touching out.
    PropertyId id = GetPropertyId(name);
    if (id == PropertyId::Invalid)
        return false;
    // Strings (font-family, cursor, nav targets) take the whole value.
    return parse_into(out, id, value);
}

}  // namespace Rml
