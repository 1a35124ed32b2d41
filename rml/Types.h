#pragma once
// Small value types of the document layer: vectors, colours, matrices, vertices
// and the variant that carries attribute, parameter and property values.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace Rml {

using String = std::string;
using StringList = std::vector<String>;
template <typename T>
using UniquePtr = std::unique_ptr<T>;
template <typename T>
using SharedPtr = std::shared_ptr<T>;
using byte = uint8_t;
using TextureHandle = uint64_t;

namespace detail {
// Lengths and coordinates in pixels are held to what a layout can mean, as a
// browser's layout units are: beyond 2^25 they saturate, and not-a-number is
// 0, so no size or position that reaches the drawing overflows an int.
constexpr float kMaxPixels = 33554432.f;
inline float clamp_pixels(float v) {
    if (v >= -kMaxPixels && v <= kMaxPixels)
        return v;
    return v > 0 ? kMaxPixels : v < 0 ? -kMaxPixels : 0.f;
}
// Whole pixels at or below (floor) or above (ceil) a clamped coordinate.
inline int floor_pixels(float v) { return int(std::floor(clamp_pixels(v))); }
inline int ceil_pixels(float v) { return int(std::ceil(clamp_pixels(v))); }
}  // namespace detail

struct Vector2f {
    float x = 0, y = 0;
    Vector2f() = default;
    Vector2f(float x_, float y_) : x(x_), y(y_) {}
    Vector2f operator+(Vector2f o) const { return {x + o.x, y + o.y}; }
    Vector2f operator-(Vector2f o) const { return {x - o.x, y - o.y}; }
    Vector2f operator*(float s) const { return {x * s, y * s}; }
    bool operator==(const Vector2f&) const = default;
};

struct Vector2i {
    int x = 0, y = 0;
    Vector2i() = default;
    Vector2i(int x_, int y_) : x(x_), y(y_) {}
    bool operator==(const Vector2i&) const = default;
};

struct Colourb {
    byte red = 255, green = 255, blue = 255, alpha = 255;
    Colourb() = default;
    Colourb(byte r, byte g, byte b, byte a = 255) : red(r), green(g), blue(b), alpha(a) {}
    bool operator==(const Colourb&) const = default;
};

// A 4 x 4 float matrix stored column-major (element [column * 4 + row]).
struct Matrix4f {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    static Matrix4f Identity() { return {}; }
    static Matrix4f Translate(float x, float y) {
        Matrix4f r;
        r.m[12] = x;
        r.m[13] = y;
        return r;
    }
    static Matrix4f Scale(float x, float y) {
        Matrix4f r;
        r.m[0] = x;
        r.m[5] = y;
        return r;
    }
    static Matrix4f Rotate(float radians) {
        Matrix4f r;
        float c = std::cos(radians), s = std::sin(radians);
        r.m[0] = c;
        r.m[1] = s;
        r.m[4] = -s;
        r.m[5] = c;
        return r;
    }
    static Matrix4f Skew(float ax, float ay) {
        Matrix4f r;
        r.m[4] = std::tan(ax);
        r.m[1] = std::tan(ay);
        return r;
    }
    Matrix4f operator*(const Matrix4f& o) const {
        Matrix4f r;
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row) {
                float v = 0;
                for (int k = 0; k < 4; ++k)
                    v += m[k * 4 + row] * o.m[c * 4 + k];
                r.m[c * 4 + row] = v;
            }
        return r;
    }
    Vector2f Apply(Vector2f p) const {
        float x = m[0] * p.x + m[4] * p.y + m[12];
        float y = m[1] * p.x + m[5] * p.y + m[13];
        float w = m[3] * p.x + m[7] * p.y + m[15];
        if (w != 0 && w != 1) {
            x /= w;
            y /= w;
        }
        return {x, y};
    }
    bool IsIdentity() const { return *this == Matrix4f{}; }
    bool operator==(const Matrix4f& o) const {
        for (int i = 0; i < 16; ++i)
            if (m[i] != o.m[i])
                return false;
        return true;
    }
    const float* data() const { return m; }
};

// One vertex as the render interface receives it: 20 bytes, position at 0,
// colour at 8, texture coordinate at 12.
struct Vertex {
    Vector2f position;
    Colourb colour;
    Vector2f tex_coord;
};
static_assert(sizeof(Vertex) == 20);

struct Rectanglef {
    float x = 0, y = 0, width = 0, height = 0;
    float Right() const { return x + width; }
    float Bottom() const { return y + height; }
    bool Contains(Vector2f p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
};

class Transform;
using TransformPtr = SharedPtr<Transform>;

// The value of an attribute, an event parameter or a property.
class Variant {
public:
    enum Type { NONE, BOOL, INT, FLOAT, STRING, COLOURB, TRANSFORMPTR };
    Variant() = default;
    Variant(bool v) : value_(v) {}
    Variant(int v) : value_(v) {}
    Variant(unsigned v) : value_(int(v)) {}
    Variant(int64_t v) : value_(int(v)) {}
    Variant(float v) : value_(v) {}
    Variant(double v) : value_(float(v)) {}
    Variant(const char* v) : value_(String(v)) {}
    Variant(String v) : value_(std::move(v)) {}
    Variant(Colourb v) : value_(v) {}
    Variant(TransformPtr v) : value_(std::move(v)) {}

    Type GetType() const { return Type(value_.index()); }
    template <typename T>
    T Get(T fallback = T()) const {
        T out = fallback;
        GetInto(out);
        return out;
    }
    template <typename T>
    bool GetInto(T& out) const;
    bool operator==(const Variant& o) const;
    bool operator!=(const Variant& o) const { return !(*this == o); }

private:
    std::variant<std::monostate, bool, int, float, String, Colourb, TransformPtr> value_;
};

using Dictionary = std::unordered_map<String, Variant>;
using ElementAttributes = Dictionary;
using XMLAttributes = Dictionary;
using ParameterMap = std::unordered_map<String, String>;

template <>
bool Variant::GetInto<bool>(bool& out) const;
template <>
bool Variant::GetInto<int>(int& out) const;
template <>
bool Variant::GetInto<unsigned>(unsigned& out) const;
template <>
bool Variant::GetInto<float>(float& out) const;
template <>
bool Variant::GetInto<double>(double& out) const;
template <>
bool Variant::GetInto<String>(String& out) const;
template <>
bool Variant::GetInto<Colourb>(Colourb& out) const;
template <>
bool Variant::GetInto<TransformPtr>(TransformPtr& out) const;

}  // namespace Rml
