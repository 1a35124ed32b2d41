#pragma once
// Shared internals of the document layer (not part of its interface).

#include "rml/Context.h"
#include "rml/Core.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace Rml::detail {

constexpr int kMaxMarkupDepth = 128;

// One animated property. User animations (Element::Animate) leave their value
// as a local property; transitions and keyframe animations drive an override
// above the cascade that goes when they end.
struct Animation {
    enum class Origin : uint8_t { User, Transition, Keyframes };
    PropertyId id;
    std::vector<std::pair<float, Property>> keys;  // (fraction of a cycle, value), ascending
    double start_time = 0;
    float duration = 0, delay = 0;
    Tween tween;
    int iterations = 1;  // -1 repeats for ever
    bool alternate = true;
    Origin origin = Origin::User;
};

// A parsed "transition" or "animation" value.
struct TransitionSpec {
    std::vector<PropertyId> ids;  // empty with all set: every property
    std::vector<PropertyId> excluded;
    bool all = false;
    float duration = 0, delay = 0;
    Tween tween;
};
struct AnimationSpec {
    String name;
    float duration = 0, delay = 0;
    Tween tween;
    int iterations = 1;
    bool alternate = false, paused = false;
};
// A smooth scroll in progress: from where the view was to the target, eased
// out over a fixed time on the context's clock.
constexpr double kSmoothScrollDuration = 0.25;
struct SmoothScroll {
    Vector2f from, to;
    double start = 0;
    bool stepping = false;  // set while the scroll itself moves the offset
};
void start_smooth_scroll(Element* container, Vector2f target);

// One decorator of an element and what it has loaded.
struct DecoratorLayer {
    enum Kind : uint8_t { Gradient, Image } kind = Gradient;
    int direction = 0;                             // towards 0 right, 1 bottom, 2 left, 3 top
    std::vector<std::pair<float, Colourb>> stops;  // position 0 to 1, colour
    String image;
    TextureHandle texture = 0;
    bool loaded = false;
};
struct Decorators {
    String text;
    std::vector<DecoratorLayer> layers;
    void Release();
    ~Decorators() { Release(); }
};
// Reads a "decorator" value; false (and nothing) when a part is not understood.
bool parse_decorators(const String& text, std::vector<DecoratorLayer>& out);
// Narrows the scissor to the box (in the coordinates the transform maps to the
// screen) inside the clip of the element being drawn, for content that must
// not spill out of its own box.
void clip_content(Rectanglef box, const Matrix4f* transform);

// Paints the decorators of the value over the box (the padding box).
void render_decorators(Element* element, Decorators& decorators, const String& text, Rectanglef box, float opacity);

// What an element remembers for its transitions and keyframe animations.
struct MotionState {
    String transition_text = "none", animation_text = "none";
    std::vector<TransitionSpec> transitions;
    PropertyMap last;  // cascaded values of the transitioning properties at the last style pass
    bool styled = false;
};

// Reads "opacity color 0.2s quadratic-out, all 1s" (false for none or nonsense).
bool parse_transitions(const String& text, std::vector<TransitionSpec>& out);
// Reads "1s 0.5s cubic-in-out infinite alternate name, ...".
bool parse_animations(const String& text, std::vector<AnimationSpec>& out);
// Reads a tween keyword ("back-in", "quadratic-in-out", "linear").
bool parse_tween(const String& word, Tween& out);

// Interpolates between two values of one property; t in [0, 1].
Property interpolate(const Property& a, const Property& b, float t, Element& element);

// Elements destroyed while an event is dispatched; the dispatch skips them.
struct DispatchGuard {
    static int depth;
    static std::unordered_set<const Element*> destroyed;
    DispatchGuard() { ++depth; }
    ~DispatchGuard() {
        if (--depth == 0)
            destroyed.clear();
    }
    static bool alive(const Element* e) { return !destroyed.count(e); }
};

struct CoreState {
    SystemInterface default_system;
    SystemInterface* system = &default_system;
    RenderInterface* render = nullptr;
    std::vector<std::unique_ptr<Context>> contexts;
    std::unordered_map<String, ElementInstancer*> instancers;
    std::vector<EventListenerInstancer*> listener_instancers;
    std::vector<Plugin*> plugins;
    bool initialised = false;
};
CoreState& core();
void notify_document_load(ElementDocument* document);
void notify_element_create(Element* element);
void notify_element_destroy(Element* element);

// Parses markup into the parent (a document gets its header and body).
bool parse_markup(Element* parent, const String& text, const String& source, DocumentHeader* header_out,
                  bool as_document);
String escape_markup(const String& text);

inline std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace((unsigned char)s.front()))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace((unsigned char)s.back()))
        s.remove_suffix(1);
    return s;
}
// Splits at commas outside parentheses; the parts are trimmed.
inline std::vector<std::string_view> split_commas(std::string_view text) {
    std::vector<std::string_view> out;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] == '(')
            ++depth;
        if (i < text.size() && text[i] == ')' && depth > 0)
            --depth;
        if (i == text.size() || (text[i] == ',' && depth == 0)) {
            out.push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    return out;
}

// Decodes UTF-8 to code points, with U+FFFD for malformed bytes.
std::u32string utf8_decode(std::string_view text);
void utf8_append(String& out, char32_t c);
size_t utf8_next(const String& s, size_t i);
size_t utf8_prev(const String& s, size_t i);

}  // namespace Rml::detail

#include "rml/Font.h"

namespace Rml::detail {

// Inline text of an element after line layout: fragments with their baseline
// start relative to the element's border box.
struct TextFragment {
    std::u32string text;
    Vector2f baseline;
    float width = 0;
};
struct TextLayout {
    std::vector<TextFragment> fragments;
    FontHandle font = nullptr;
    // Words of the text as last split, with widths, for relayout without measuring.
    struct Word {
        std::u32string text;
        float width = 0;
        bool space = false;  // a collapsible space
        bool forced_break = false;
    };
    std::vector<Word> words;
    String words_source;
    FontHandle words_font = nullptr;
    int words_white_space = -1, words_transform = -1;
    float words_letter_spacing = 0;
};

struct LayoutInput {
    float cb_width = 0, cb_height = 0;
    bool cb_height_definite = false;
    float width = -1, height = -1;  // imposed border-box sizes, -1 for none
    bool shrink_to_fit = false;
    float available = -1;         // width to shrink into
    bool content_height = false;  // the height of the content alone: height, min-height and max-height set aside
    bool operator==(const LayoutInput&) const = default;
};

// Adjoining vertical margins as they collapse: the largest positive and the
// most negative of them, which add up to the collapsed margin.
struct MarginSet {
    float positive = 0, negative = 0;
    static MarginSet Of(float margin) {
        MarginSet m;
        m.Add(margin);
        return m;
    }
    void Add(float margin) {
        positive = std::max(positive, margin);
        negative = std::min(negative, margin);
    }
    void Add(const MarginSet& other) {
        positive = std::max(positive, other.positive);
        negative = std::min(negative, other.negative);
    }
    float Value() const { return positive + negative; }
};

struct LayoutState {
    LayoutInput last;
    bool has_last = false;
    float max_content = -1, min_content = -1;
    float baseline = -1;       // from the border box top; -1 when the box has no line
    Vector2f static_position;  // border box position in flow, relative to the parent
    bool out_of_flow = false;
    // The box's margins as its parent's block flow collapses them: the top one
    // with those of the first children it collapses with, the bottom one with
    // the last children's; `through` when top and bottom adjoin (an empty box).
    MarginSet top_margins, bottom_margins;
    bool margins_through = false;
    // Whether the box's own top and bottom margins adjoin its children's.
    bool joins_first_child = false, joins_last_child = false;
};

}  // namespace Rml::detail
