#pragma once
// Style sheets: the RCSS parser, selectors with their specificity, rule
// matching against elements, and the container a document holds.

#include "rml/Property.h"

namespace Rml {

class Element;

struct SimpleSelector {
    String tag;   // empty or "*" matches any tag
    String id;
    StringList classes;
    StringList pseudo_classes;
    std::vector<std::pair<String, String>> attributes;   // [name] (empty value with has_value false) or [name=value]
    std::vector<bool> attribute_has_value;
    std::vector<SimpleSelector> negations;   // :not(...)
    bool never_matches = false;              // pseudo-elements (:before, ::after) name no element
    int Specificity() const;
    bool Matches(const Element& element) const;
};

enum class Combinator : uint8_t { Descendant, Child, NextSibling, SubsequentSibling };

struct Selector {
    std::vector<SimpleSelector> parts;       // left to right
    std::vector<Combinator> combinators;     // combinators[i] joins parts[i] and parts[i + 1]
    int specificity = 0;
    bool Matches(const Element& element) const;
};

struct StyleRule {
    Selector selector;
    SharedPtr<const PropertyMap> properties;
    int order = 0;   // position in the combined sheet; later wins at equal specificity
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
    static SharedPtr<StyleSheet> Parse(const String& text, const String& source, std::vector<StyleSheetError>* errors = nullptr);
    const std::vector<StyleRule>& GetRules() const { return rules_; }
    // Appends the other sheet's rules after this sheet's (they win ties).
    void Merge(const StyleSheet& other);
    // The rules that apply to the element, in cascade order (lowest first).
    void MatchRules(const Element& element, std::vector<const StyleRule*>& out) const;
    // Parses one declaration block ("width: 10px; color: red").
    static void ParseDeclarations(const String& text, const String& source, PropertyMap& out, std::vector<StyleSheetError>* errors = nullptr);

private:
    void Index();
    std::vector<StyleRule> rules_;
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
