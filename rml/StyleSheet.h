#pragma once
// Style sheets: the RCSS parser, selectors with their specificity, rule
// matching against elements, and the container a document holds.

#include "rml/Property.h"

namespace Rml {

class Element;

struct SimpleSelector {
    String tag;  // empty or "*" matches any tag
    String id;
    StringList classes;
    StringList pseudo_classes;
    std::vector<std::pair<String, String>> attributes;  // [name] (empty value with has_value false) or [name=value]
    std::vector<bool> attribute_has_value;
    std::vector<SimpleSelector> negations;  // :not(...)
    bool never_matches = false;             // pseudo-elements (:before, ::after) name no element
    int Specificity() const;
    bool Matches(const Element& element) const;
};

enum class Combinator : uint8_t { Descendant, Child, NextSibling, SubsequentSibling };

struct Selector {
    std::vector<SimpleSelector> parts;    // left to right
    std::vector<Combinator> combinators;  // combinators[i] joins parts[i] and parts[i + 1]
    int specificity = 0;
    bool Matches(const Element& element) const;
};

struct StyleRule {
    Selector selector;
    SharedPtr<const PropertyMap> properties;
    int order = 0;   // position in the combined sheet; later wins at equal specificity
    int media = -1;  // index of the media query that must hold, -1 for none
};

// What a media query is tested against: the context of the element.
struct MediaState {
    float width = 0, height = 0;  // in pixels
    float dp_ratio = 1;
};

// "@media (min-width: 800px) and (orientation: landscape), (max-height: 400px)":
// a list of alternatives, each a conjunction of features.
struct MediaQuery {
    struct Feature {
        enum Kind : uint8_t { Width, Height, AspectRatio, Resolution, Orientation } kind = Width;
        int8_t compare = 0;  // -1 max (value at most), 0 exact, 1 min (value at least)
        float value = 0;     // pixels, a ratio, a dp ratio; orientation 0 portrait, 1 landscape
        Unit unit = Unit::PX;
    };
    std::vector<std::vector<Feature>> alternatives;
    bool Matches(const MediaState& state) const;
};

// The steps of one "@keyframes" rule, ascending by time (0 to 1).
struct Keyframes {
    std::vector<std::pair<float, PropertyMap>> blocks;
};

struct StyleSheetError {
    String source;
    int line = 0, column = 0;
    String message;
    String ToString() const;
};

// One parsed sheet. Rules are indexed by the id, first class or tag of their
// rightmost compound so matching looks only at rules that can apply.
class StyleSheet {
public:
    // Parses the text; errors are collected (and logged) and the rest loads.
    static SharedPtr<StyleSheet> Parse(const String& text, const String& source,
                                       std::vector<StyleSheetError>* errors = nullptr);
    const std::vector<StyleRule>& GetRules() const { return rules_; }
    // Appends the other sheet's rules after this sheet's (they win ties).
    void Merge(const StyleSheet& other);
    // The rules that apply to the element, in cascade order (lowest first).
    void MatchRules(const Element& element, std::vector<const StyleRule*>& out) const;
    // Parses one declaration block ("width: 10px; color: red").
    static void ParseDeclarations(const String& text, const String& source, PropertyMap& out,
                                  std::vector<StyleSheetError>* errors = nullptr);
    // The keyframes of a name, null when the sheet has none.
    const Keyframes* GetKeyframes(const String& name) const;
    bool HasMediaQueries() const { return !media_.empty(); }
    // Parses the condition of an "@media" rule; false when it has no valid feature.
    static bool ParseMediaQuery(std::string_view text, MediaQuery& out);

private:
    friend struct SheetParser;
    void Index();
    std::vector<StyleRule> rules_;
    std::vector<MediaQuery> media_;
    std::unordered_map<String, Keyframes> keyframes_;
    std::unordered_map<String, std::vector<size_t>> by_id_, by_class_, by_tag_;
    std::vector<size_t> universal_;
};

// What a document holds: one combined sheet.
class StyleSheetContainer {
public:
    StyleSheetContainer() : sheet_(std::make_shared<StyleSheet>()) {}
    explicit StyleSheetContainer(SharedPtr<StyleSheet> sheet) : sheet_(std::move(sheet)) {}
    bool LoadStyleSheetContainer(const String& text, const String& source);
    // A new container with this one's rules followed by the other's.
    SharedPtr<StyleSheetContainer> CombineStyleSheetContainer(const StyleSheetContainer& other) const;
    void MergeStyleSheetContainer(const StyleSheetContainer& other);
    const StyleSheet* GetCompiledStyleSheet() const { return sheet_.get(); }
    StyleSheet* GetCompiledStyleSheet() { return sheet_.get(); }

private:
    SharedPtr<StyleSheet> sheet_;
};

}  // namespace Rml
