// The RCSS parser and selector matching. Bad input gives an error with source,
// line and column and the parser goes on after the broken rule.

#include "rml/StyleSheet.h"

#include "rml/Element.h"
#include "rml/RenderInterface.h"

#include <algorithm>
#include <cstring>

namespace Rml {

namespace {
constexpr int kMaxBlockDepth = 32;
constexpr int kMaxNotDepth = 8;

String lower(std::string_view s) {
    String r(s);
    for (char& c : r) c = char(std::tolower((unsigned char)c));
    return r;
}
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace((unsigned char)s.front())) s.remove_prefix(1);
    while (!s.empty() && std::isspace((unsigned char)s.back())) s.remove_suffix(1);
    return s;
}
bool ident_char(char c) { return std::isalnum((unsigned char)c) || c == '-' || c == '_' || (unsigned char)c >= 0x80; }

// Parses one compound selector at text[pos...]; false on a syntax error.
bool parse_compound(std::string_view text, size_t& pos, SimpleSelector& out, int depth) {
    size_t start = pos;
    auto read_ident = [&](String& into) {
        size_t b = pos;
        while (pos < text.size() && ident_char(text[pos])) ++pos;
        into = String(text.substr(b, pos - b));
        return pos > b;
    };
    if (pos < text.size() && text[pos] == '*') {
        out.tag = "*";
        ++pos;
    } else if (pos < text.size() && ident_char(text[pos])) {
        read_ident(out.tag);
        out.tag = lower(out.tag);
    }
    while (pos < text.size()) {
        char c = text[pos];
        if (c == '#') {
            ++pos;
            if (!read_ident(out.id)) return false;
        } else if (c == '.') {
            ++pos;
            String cls;
            if (!read_ident(cls)) return false;
            out.classes.push_back(cls);
        } else if (c == '[') {
            size_t close = text.find(']', pos);
            if (close == std::string_view::npos) return false;
            std::string_view inner = trim(text.substr(pos + 1, close - pos - 1));
            size_t eq = inner.find('=');
            if (eq == std::string_view::npos) {
                out.attributes.emplace_back(String(inner), String());
                out.attribute_has_value.push_back(false);
            } else {
                std::string_view value = trim(inner.substr(eq + 1));
                if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) value = value.substr(1, value.size() - 2);
                out.attributes.emplace_back(String(trim(inner.substr(0, eq))), String(value));
                out.attribute_has_value.push_back(true);
            }
            if (out.attributes.back().first.empty()) return false;
            pos = close + 1;
        } else if (c == ':') {
            ++pos;
            bool element = false;
            if (pos < text.size() && text[pos] == ':') { ++pos; element = true; }
            String name;
            if (!read_ident(name)) return false;
            name = lower(name);
            if (name == "not" && !element) {
                if (pos >= text.size() || text[pos] != '(' || depth >= kMaxNotDepth) return false;
                ++pos;
                size_t close = pos;
                int level = 1;
                while (close < text.size() && level > 0) {
                    if (text[close] == '(') ++level;
                    if (text[close] == ')') --level;
                    if (level > 0) ++close;
                }
                if (close >= text.size()) return false;
                std::string_view inner = trim(text.substr(pos, close - pos));
                size_t ip = 0;
                SimpleSelector neg;
                if (inner.empty() || !parse_compound(inner, ip, neg, depth + 1) || ip != inner.size()) return false;
                out.negations.push_back(std::move(neg));
                pos = close + 1;
            } else if (element || name == "before" || name == "after" || name == "first-line" || name == "first-letter" ||
                       name == "selection" || name == "placeholder") {
                out.never_matches = true;
            } else {
                out.pseudo_classes.push_back(name);
            }
        } else {
            break;
        }
    }
    return pos > start;
}

bool parse_selector(std::string_view text, Selector& out) {
    size_t pos = 0;
    text = trim(text);
    if (text.empty()) return false;
    while (pos < text.size()) {
        SimpleSelector part;
        if (!parse_compound(text, pos, part, 0)) return false;
        out.parts.push_back(std::move(part));
        bool space = false;
        while (pos < text.size() && std::isspace((unsigned char)text[pos])) { ++pos; space = true; }
        if (pos >= text.size()) break;
        Combinator comb = Combinator::Descendant;
        char c = text[pos];
        if (c == '>' || c == '+' || c == '~') {
            comb = c == '>' ? Combinator::Child : c == '+' ? Combinator::NextSibling : Combinator::SubsequentSibling;
            ++pos;
            while (pos < text.size() && std::isspace((unsigned char)text[pos])) ++pos;
        } else if (!space) {
            return false;
        }
        out.combinators.push_back(comb);
        if (pos >= text.size()) return false;
    }
    out.specificity = 0;
    for (auto& p : out.parts) out.specificity += p.Specificity();
    return out.combinators.size() + 1 == out.parts.size();
}

const Element* previous_sibling(const Element& e) {
    for (Element* s = e.GetPreviousSibling(); s; s = s->GetPreviousSibling())
        if (s->GetTagName() != "#text") return s;
    return nullptr;
}

bool match_from(const Selector& sel, int index, const Element& element) {
    if (!sel.parts[size_t(index)].Matches(element)) return false;
    if (index == 0) return true;
    switch (sel.combinators[size_t(index - 1)]) {
        case Combinator::Child: {
            const Element* p = element.GetParentNode();
            return p && match_from(sel, index - 1, *p);
        }
        case Combinator::Descendant:
            for (const Element* p = element.GetParentNode(); p; p = p->GetParentNode())
                if (match_from(sel, index - 1, *p)) return true;
            return false;
        case Combinator::NextSibling: {
            const Element* s = previous_sibling(element);
            return s && match_from(sel, index - 1, *s);
        }
        case Combinator::SubsequentSibling:
            for (const Element* s = previous_sibling(element); s; s = previous_sibling(*s))
                if (match_from(sel, index - 1, *s)) return true;
            return false;
    }
    return false;
}

void report(std::vector<StyleSheetError>* errors, const String& source, int line, int column, String message) {
    StyleSheetError e{source, line, column, std::move(message)};
    Log::Message(Log::Type::Warning, "%s", e.ToString().c_str());
    if (errors) errors->push_back(std::move(e));
}

// Walks the text keeping line and column, skipping comments.
struct Cursor {
    std::string_view text;
    size_t pos = 0;
    int line = 1, column = 1;
    int base_line = 0;
    bool eof() const { return pos >= text.size(); }
    char peek() const { return text[pos]; }
    void advance() {
        if (text[pos] == '\n') { ++line; column = 1; } else { ++column; }
        ++pos;
    }
    void skip_space_and_comments() {
        while (!eof()) {
            if (std::isspace((unsigned char)peek())) advance();
            else if (peek() == '/' && pos + 1 < text.size() && text[pos + 1] == '*') {
                advance(); advance();
                while (!eof() && !(peek() == '*' && pos + 1 < text.size() && text[pos + 1] == '/')) advance();
                if (!eof()) { advance(); advance(); }
            } else break;
        }
    }
    // Reads up to (not including) one of the stop characters, outside strings,
    // parentheses and comments.
    String read_until(const char* stops) {
        String out;
        char quote = 0;
        int paren = 0;
        while (!eof()) {
            char c = peek();
            if (quote) {
                out += c;
                advance();
                if (c == quote) quote = 0;
                continue;
            }
            if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '*') {
                advance(); advance();
                while (!eof() && !(peek() == '*' && pos + 1 < text.size() && text[pos + 1] == '/')) advance();
                if (!eof()) { advance(); advance(); }
                out += ' ';
                continue;
            }
            if (c == '"' || c == '\'') quote = c;
            if (c == '(') ++paren;
            if (c == ')' && paren > 0) --paren;
            if (paren == 0 && c != '\0' && std::strchr(stops, c)) break;
            out += c;
            advance();
        }
        return out;
    }
    // Skips a { ... } block whose opening brace is at pos, nesting bounded.
    bool skip_block() {
        int depth = 0;
        while (!eof()) {
            char c = peek();
            advance();
            if (c == '{') { if (++depth > kMaxBlockDepth) return false; }
            else if (c == '}') { if (--depth == 0) return true; }
        }
        return false;
    }
};

void parse_declarations(Cursor& cur, const String& source, PropertyMap& out, std::vector<StyleSheetError>* errors, bool in_block) {
    while (true) {
        cur.skip_space_and_comments();
        if (cur.eof()) {
            if (in_block) report(errors, source, cur.line, cur.column, "unexpected end of style sheet, missing '}'");
            return;
        }
        if (cur.peek() == '}') {
            if (in_block) { cur.advance(); return; }
            report(errors, source, cur.line, cur.column, "unexpected '}'");
            cur.advance();
            continue;
        }
        if (cur.peek() == ';') { cur.advance(); continue; }
        int line = cur.line, column = cur.column;
        String name = cur.read_until(":;{}");
        if (cur.eof() || cur.peek() != ':') {
            report(errors, source, line, column, "expected ':' after property name '" + String(trim(name)) + "'");
            if (!cur.eof() && cur.peek() == '{') {
                if (!cur.skip_block()) return;
            } else if (!cur.eof() && cur.peek() == ';') {
                cur.advance();
            }
            continue;
        }
        cur.advance();
        String value = cur.read_until(";{}");
        if (!cur.eof() && cur.peek() == '{') {
            report(errors, source, cur.line, cur.column, "unexpected '{' in a declaration");
            if (!cur.skip_block()) return;
            continue;
        }
        std::string_view v = trim(value);
        bool important = false;
        if (v.size() >= 10 && lower(v.substr(v.size() - 10)) == "!important") {
            important = true;
            v = trim(v.substr(0, v.size() - 10));
        }
        PropertyMap parsed;
        String pname = String(trim(name));
        if (!StyleSheetSpecification::ParsePropertyDeclaration(parsed, pname, String(v))) {
            if (StyleSheetSpecification::GetPropertyId(lower(pname)) == PropertyId::Invalid &&
                !StyleSheetSpecification::ParsePropertyDeclaration(parsed, pname, "0"))
                report(errors, source, line, column, "unknown property '" + pname + "'");
            else
                report(errors, source, line, column, "invalid value '" + String(v) + "' for property '" + pname + "'");
        } else {
            for (auto& [id, p] : parsed) {
                p.source = source;
                p.source_line = line;
                p.specificity = important ? 1 : 0;   // marks !important for the cascade
                out[id] = std::move(p);
            }
        }
        if (!cur.eof() && cur.peek() == ';') cur.advance();
    }
}
}  // namespace

String StyleSheetError::ToString() const {
    return source + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

int SimpleSelector::Specificity() const {
    int s = 0;
    if (!id.empty()) s += 10000;
    s += 100 * int(classes.size() + pseudo_classes.size() + attributes.size());
    if (!tag.empty() && tag != "*") s += 1;
    for (auto& n : negations) s += n.Specificity();
    return s;
}

bool SimpleSelector::Matches(const Element& element) const {
    if (never_matches) return false;
    const String& t = element.GetTagName();
    if (t == "#text") return false;
    if (!tag.empty() && tag != "*" && tag != t) return false;
    if (!id.empty() && id != element.GetId()) return false;
    for (auto& c : classes)
        if (!element.IsClassSet(c)) return false;
    for (auto& p : pseudo_classes)
        if (!element.IsPseudoClassSet(p)) return false;
    for (size_t i = 0; i < attributes.size(); ++i) {
        const Variant* v = element.GetAttribute(attributes[i].first);
        if (!v) return false;
        if (attribute_has_value[i] && v->Get<String>() != attributes[i].second) return false;
    }
    for (auto& n : negations)
        if (n.Matches(element)) return false;
    return true;
}

bool Selector::Matches(const Element& element) const {
    return !parts.empty() && match_from(*this, int(parts.size()) - 1, element);
}

SharedPtr<StyleSheet> StyleSheet::Parse(const String& text, const String& source, std::vector<StyleSheetError>* errors) {
    auto sheet = std::make_shared<StyleSheet>();
    Cursor cur{text};
    int order = 0;
    while (true) {
        cur.skip_space_and_comments();
        if (cur.eof()) break;
        int line = cur.line, column = cur.column;
        if (cur.peek() == '@') {
            // At-rules (media queries, sprite sheets, keyframes) are not used: skip them.
            String head = cur.read_until(";{}");
            if (cur.eof()) break;
            if (cur.peek() == '{') {
                report(errors, source, line, column, "at-rule '" + String(trim(head)) + "' is not supported and is skipped");
                if (!cur.skip_block()) {
                    report(errors, source, cur.line, cur.column, "unbalanced braces");
                    break;
                }
            } else {
                cur.advance();
            }
            continue;
        }
        if (cur.peek() == '}') {
            report(errors, source, line, column, "unexpected '}'");
            cur.advance();
            continue;
        }
        String selector_text = cur.read_until("{};");
        if (cur.eof()) {
            report(errors, source, line, column, "expected '{' after selector");
            break;
        }
        if (cur.peek() != '{') {
            report(errors, source, line, column, "expected '{' after selector '" + String(trim(selector_text)) + "'");
            cur.advance();
            continue;
        }
        cur.advance();
        auto props = std::make_shared<PropertyMap>();
        parse_declarations(cur, source, *props, errors, true);
        // A group applies the block to every selector; a bad selector drops only itself.
        std::vector<Selector> selectors;
        size_t start = 0;
        int paren = 0;
        std::string_view st = selector_text;
        bool bad = false;
        for (size_t i = 0; i <= st.size(); ++i) {
            if (i < st.size() && st[i] == '(') ++paren;
            if (i < st.size() && st[i] == ')') --paren;
            if (i == st.size() || (st[i] == ',' && paren == 0)) {
                Selector sel;
                if (parse_selector(st.substr(start, i - start), sel)) selectors.push_back(std::move(sel));
                else bad = true;
                start = i + 1;
            }
        }
        if (bad) report(errors, source, line, column, "invalid selector '" + String(trim(selector_text)) + "'");
        for (auto& sel : selectors) sheet->rules_.push_back({std::move(sel), props, order++});
    }
    sheet->Index();
    return sheet;
}

void StyleSheet::ParseDeclarations(const String& text, const String& source, PropertyMap& out, std::vector<StyleSheetError>* errors) {
    Cursor cur{text};
    parse_declarations(cur, source, out, errors, false);
}

void StyleSheet::Merge(const StyleSheet& other) {
    int order = rules_.empty() ? 0 : rules_.back().order + 1;
    for (const auto& r : other.rules_) {
        StyleRule copy = r;
        copy.order = order++;
        rules_.push_back(std::move(copy));
    }
    Index();
}

void StyleSheet::Index() {
    by_id_.clear();
    by_class_.clear();
    by_tag_.clear();
    universal_.clear();
    for (size_t i = 0; i < rules_.size(); ++i) {
        const SimpleSelector& key = rules_[i].selector.parts.back();
        if (!key.id.empty()) by_id_[key.id].push_back(i);
        else if (!key.classes.empty()) by_class_[key.classes.front()].push_back(i);
        else if (!key.tag.empty() && key.tag != "*") by_tag_[key.tag].push_back(i);
        else universal_.push_back(i);
    }
}

void StyleSheet::MatchRules(const Element& element, std::vector<const StyleRule*>& out) const {
    out.clear();
    auto consider = [&](const std::vector<size_t>& list) {
        for (size_t i : list)
            if (rules_[i].selector.Matches(element)) out.push_back(&rules_[i]);
    };
    if (!element.GetId().empty()) {
        auto it = by_id_.find(element.GetId());
        if (it != by_id_.end()) consider(it->second);
    }
    for (const String& c : element.GetClassList()) {
        auto it = by_class_.find(c);
        if (it != by_class_.end()) consider(it->second);
    }
    auto it = by_tag_.find(element.GetTagName());
    if (it != by_tag_.end()) consider(it->second);
    consider(universal_);
    // A class listed twice on an element would match its rules twice.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    std::sort(out.begin(), out.end(), [](const StyleRule* a, const StyleRule* b) {
        if (a->selector.specificity != b->selector.specificity) return a->selector.specificity < b->selector.specificity;
        return a->order < b->order;
    });
}

bool StyleSheetContainer::LoadStyleSheetContainer(const String& text, const String& source) {
    std::vector<StyleSheetError> errors;
    sheet_ = StyleSheet::Parse(text, source, &errors);
    return errors.empty();
}

SharedPtr<StyleSheetContainer> StyleSheetContainer::CombineStyleSheetContainer(const StyleSheetContainer& other) const {
    auto sheet = std::make_shared<StyleSheet>(*sheet_);
    sheet->Merge(*other.sheet_);
    return std::make_shared<StyleSheetContainer>(sheet);
}

void StyleSheetContainer::MergeStyleSheetContainer(const StyleSheetContainer& other) {
    auto sheet = std::make_shared<StyleSheet>(*sheet_);
    sheet->Merge(*other.sheet_);
    sheet_ = sheet;
}

}  // namespace Rml
