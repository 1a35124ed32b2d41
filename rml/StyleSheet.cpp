// The RCSS parser and selector matching. Bad input gives an error with source,
// line and column and the parser goes on after the broken rule.

#include "rml/StyleSheet.h"

#include "rml/Context.h"
#include "rml/Element.h"
#include "rml/Internal.h"
#include "rml/RenderInterface.h"

#include <algorithm>
#include <cstring>

namespace Rml {

namespace {
// The deepest brace nesting skip_block() accepts: 32 open blocks pass, the 33rd makes it give up.
constexpr int kMaxBlockDepth = 32;
// The top level runs at depth 0 and each ":not(" parses its argument one deeper, so eight nested
// negations parse and a ninth is a syntax error. This bounds the recursion of parse_compound().
constexpr int kMaxNotDepth = 8;

// The cast to unsigned char in the loop matters: std::tolower() has undefined behaviour for
// negative values, which plain char can give for bytes above 0x7F.
String lower(std::string_view s) {
    String r(s);
    for (char& c : r)
        c = char(std::tolower((unsigned char)c));
    return r;
}
using detail::trim;
// Bytes from 0x80 up count as name characters, so a multi-byte UTF-8 name is read whole. A leading
// digit is accepted too.
bool ident_char(char c) { return std::isalnum((unsigned char)c) || c == '-' || c == '_' || (unsigned char)c >= 0x80; }

// Parses one compound selector at text[pos...]; false on a syntax error.
bool parse_compound(std::string_view text, size_t& pos, SimpleSelector& out, int depth) {
    // On success pos stands on the first character that is not part of the compound. On failure
    // pos and out may be half advanced and half filled, so callers must drop both.
    size_t start = pos;
    // Returns false when no character was taken, which is how a lone "#", "." or ":" becomes a
    // syntax error.
    auto read_ident = [&](String& into) {
        size_t b = pos;
        while (pos < text.size() && ident_char(text[pos]))
            ++pos;
        into = String(text.substr(b, pos - b));
        return pos > b;
    };
    if (pos < text.size() && text[pos] == '*') {
        out.tag = "*";
        ++pos;
    } else if (pos < text.size() && ident_char(text[pos])) {
        read_ident(out.tag);
        // Tags and pseudo-class names are lowered, while ids, classes and attribute names keep
        // their case. Matches() compares exactly, so a tag selector needs a lower-case tag name on
        // the element.
        out.tag = lower(out.tag);
    }
    while (pos < text.size()) {
        char c = text[pos];
        if (c == '#') {
            ++pos;
            if (!read_ident(out.id))
                return false;
        } else if (c == '.') {
            ++pos;
            String cls;
            if (!read_ident(cls))
                return false;
            out.classes.push_back(cls);
        } else if (c == '[') {
            size_t close = text.find(']', pos);
            if (close == std::string_view::npos)
                return false;
            std::string_view inner = trim(text.substr(pos + 1, close - pos - 1));
            size_t eq = inner.find('=');
            if (eq == std::string_view::npos) {
                out.attributes.emplace_back(String(inner), String());
                // Both vectors get one entry per attribute in either branch. Matches() reads them
                // with the same index, so they must stay equally long.
                out.attribute_has_value.push_back(false);
            } else {
                std::string_view value = trim(inner.substr(eq + 1));
                // The size test keeps a lone quote character from being taken as both the opening
                // and the closing quote.
                if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
                    value = value.substr(1, value.size() - 2);
                out.attributes.emplace_back(String(trim(inner.substr(0, eq))), String(value));
                out.attribute_has_value.push_back(true);
            }
            if (out.attributes.back().first.empty())
                return false;
            pos = close + 1;
        } else if (c == ':') {
            ++pos;
            bool element = false;
            if (pos < text.size() && text[pos] == ':') {
                ++pos;
                element = true;
            }
            String name;
            if (!read_ident(name))
                return false;
            name = lower(name);
            if (name == "not" && !element) {
                if (pos >= text.size() || text[pos] != '(' || depth >= kMaxNotDepth)
                    return false;
                ++pos;
                // Finds the ')' that balances the '(' just passed by counting levels. In
                // ":not(:not(.a))" the first ')' lowers the level from 2 to 1 and the second ends
                // the search, so inner is ":not(.a)".
                size_t close = pos;
                int level = 1;
                while (close < text.size() && level > 0) {
                    if (text[close] == '(')
                        ++level;
                    if (text[close] == ')')
                        --level;
                    if (level > 0)
                        ++close;
                }
                if (close >= text.size())
                    return false;
                std::string_view inner = trim(text.substr(pos, close - pos));
                size_t ip = 0;
                SimpleSelector neg;
                // The argument must be a single compound that uses up all of inner. ":not(a b)"
                // fails because parsing stops at the space with ip at 1 and not 3.
                if (inner.empty() || !parse_compound(inner, ip, neg, depth + 1) || ip != inner.size())
                    return false;
                out.negations.push_back(std::move(neg));
                pos = close + 1;
            } else if (element || name == "before" || name == "after" || name == "first-line" ||
                       name == "first-letter" || name == "selection" || name == "placeholder") {
                // Pseudo-elements are accepted so that the selector parses without an error, but
                // the compound is marked so that it matches no element.
                out.never_matches = true;
            } else {
                // Other names are kept unchecked; whether one holds is asked of the element at
                // match time. A functional form such as ":nth-child(2)" still fails: the name is
                // read, the loop stops at '(' and parse_selector() rejects that character.
                out.pseudo_classes.push_back(name);
            }
        } else {
            // Any other character ends the compound. Whether it may stand there, as a space or a
            // combinator may, is decided by parse_selector().
            break;
        }
    }
    // False when nothing was consumed, which rejects a selector that starts with a combinator,
    // such as "> a".
    return pos > start;
}

// Splits a selector into compounds and the combinators between them. "ul > li.on b" gives the
// parts ul, li.on and b with Child and Descendant between them, and a specificity of 1 + 101 + 1 =
// 103.
bool parse_selector(std::string_view text, Selector& out) {
    size_t pos = 0;
    text = trim(text);
    if (text.empty())
        return false;
    while (pos < text.size()) {
        SimpleSelector part;
        if (!parse_compound(text, pos, part, 0))
            return false;
        out.parts.push_back(std::move(part));
        // White space alone means Descendant, but around '>', '+' or '~' it has no meaning, so it
        // is only remembered until the next character is known.
        bool space = false;
        while (pos < text.size() && std::isspace((unsigned char)text[pos])) {
            ++pos;
            space = true;
        }
        if (pos >= text.size())
            break;
        Combinator comb = Combinator::Descendant;
        char c = text[pos];
        if (c == '>' || c == '+' || c == '~') {
            comb = c == '>' ? Combinator::Child : c == '+' ? Combinator::NextSibling : Combinator::SubsequentSibling;
            ++pos;
            while (pos < text.size() && std::isspace((unsigned char)text[pos]))
                ++pos;
        } else if (!space) {
            // Two compounds need a space or a combinator between them; anything else here is a
            // character that parse_compound() could not use.
            return false;
        }
        out.combinators.push_back(comb);
        // A combinator with nothing after it, as in "a >", is an error.
        if (pos >= text.size())
            return false;
    }
    out.specificity = 0;
    for (auto& p : out.parts)
        out.specificity += p.Specificity();
    // One combinator fewer than parts is the rule match_from() depends on when it indexes
    // combinators with index - 1.
    return out.combinators.size() + 1 == out.parts.size();
}

// Text nodes are stepped over, so "a + b" still matches when there is text between the two
// elements.
const Element* previous_sibling(const Element& e) {
    for (Element* s = e.GetPreviousSibling(); s; s = s->GetPreviousSibling())
        if (s->GetTagName() != "#text")
            return s;
    return nullptr;
}

// Matches parts[0..index] with parts[index] placed on the element, working from right to left and
// recursing for the part before it. The index must be valid for sel.parts.
bool match_from(const Selector& sel, int index, const Element& element) {
    if (!sel.parts[size_t(index)].Matches(element))
        return false;
    if (index == 0)
        return true;
    switch (sel.combinators[size_t(index - 1)]) {
        case Combinator::Child: {
            const Element* p = element.GetParentNode();
            return p && match_from(sel, index - 1, *p);
        }
        case Combinator::Descendant:
            // Every ancestor is tried, not just the nearest that fits. For "a > b c" the closest b
            // may have no a as its parent while a b further up does, so a failed attempt must go
            // on to the next ancestor.
            for (const Element* p = element.GetParentNode(); p; p = p->GetParentNode())
                if (match_from(sel, index - 1, *p))
                    return true;
            return false;
        case Combinator::NextSibling: {
            const Element* s = previous_sibling(element);
            return s && match_from(sel, index - 1, *s);
        }
        case Combinator::SubsequentSibling:
            // Backtracks over the earlier siblings in the same way as the descendant case does
            // over ancestors.
            for (const Element* s = previous_sibling(element); s; s = previous_sibling(*s))
                if (match_from(sel, index - 1, *s))
                    return true;
            return false;
    }
    return false;
}

void report(std::vector<StyleSheetError>* errors, const String& source, int line, int column, String message) {
    StyleSheetError e{source, line, column, std::move(message)};
    // The text goes in as an argument to "%s" and not as the format, since messages quote style
    // sheet text that may contain '%'. Logging happens before the move below, which empties the
    // error.
    Log::Message(Log::Type::Warning, "%s", e.ToString().c_str());
    if (errors)
        errors->push_back(std::move(e));
}

// Walks the text keeping line and column, skipping comments.
struct Cursor {
    // A view, not a copy: the string given to the cursor must outlive it.
    std::string_view text;
    size_t pos = 0;
    // Both count from 1, and a column is one byte, so a multi-byte character advances it by more
    // than one.
    int line = 1, column = 1;
    int base_line = 0;
    bool eof() const { return pos >= text.size(); }
    // Neither peek() nor advance() checks for the end; callers must test eof() first.
    char peek() const { return text[pos]; }
    void advance() {
        if (text[pos] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
        ++pos;
    }
    void skip_space_and_comments() {
        while (!eof()) {
            if (std::isspace((unsigned char)peek()))
                advance();
            else if (peek() == '/' && pos + 1 < text.size() && text[pos + 1] == '*') {
                advance();
                advance();
                while (!eof() && !(peek() == '*' && pos + 1 < text.size() && text[pos + 1] == '/'))
                    advance();
                if (!eof()) {
                    advance();
                    advance();
                }
            } else
                break;
        }
    }
    // Reads up to (not including) one of the stop characters, outside strings,
    // parentheses and comments.
    String read_until(const char* stops) {
        // On return the cursor stands on the stop character or at the end of the text, so callers
        // must check eof() before they peek to see which stop was met.
        String out;
        char quote = 0;
        // Stop characters count only at level 0, which keeps a value such as "url(a;b)" in one
        // piece.
        int paren = 0;
        while (!eof()) {
            char c = peek();
            if (quote) {
                out += c;
                advance();
                if (c == quote)
                    quote = 0;
                continue;
            }
            if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '*') {
                advance();
                advance();
                while (!eof() && !(peek() == '*' && pos + 1 < text.size() && text[pos + 1] == '/'))
                    advance();
                if (!eof()) {
                    advance();
                    advance();
                }
                out += ' ';
                continue;
            }
            // The opening quote is not skipped here; it falls through to be appended below, so the
            // result keeps its quotes.
            if (c == '"' || c == '\'')
                quote = c;
            if (c == '(')
                ++paren;
            if (c == ')' && paren > 0)
                --paren;
            // The test for '\0' is needed because strchr() also finds the terminator of stops, so
            // a zero byte in the text would otherwise count as a stop.
            if (paren == 0 && c != '\0' && std::strchr(stops, c))
                break;
            out += c;
            advance();
        }
        return out;
    }
    // Skips a { ... } block whose opening brace is at pos, nesting bounded.
    bool skip_block() {
        // On success the cursor is just past the matching '}'. The first character must be the
        // '{', otherwise the count does not start at 1. False means the text ended or the nesting
        // passed the limit.
        int depth = 0;
        while (!eof()) {
            char c = peek();
            advance();
            if (c == '{') {
                if (++depth > kMaxBlockDepth)
                    return false;
            } else if (c == '}') {
                if (--depth == 0)
                    return true;
            }
        }
        return false;
    }
};

void parse_declarations(Cursor& cur, const String& source, PropertyMap& out, std::vector<StyleSheetError>* errors,
                        bool in_block) {
    // With in_block set the cursor starts after the '{', and the closing '}' is consumed here.
    // Without it the text is a bare list of declarations: its end is normal and a '}' is the
    // error.
    while (true) {
        cur.skip_space_and_comments();
        if (cur.eof()) {
            if (in_block)
                report(errors, source, cur.line, cur.column, "unexpected end of style sheet, missing '}'");
            return;
        }
        if (cur.peek() == '}') {
            if (in_block) {
                cur.advance();
                return;
            }
            report(errors, source, cur.line, cur.column, "unexpected '}'");
            cur.advance();
            continue;
        }
        if (cur.peek() == ';') {
            cur.advance();
            continue;
        }
        // Taken before the name is read, so that errors found later, even in the value, point at
        // the start of the declaration.
        int line = cur.line, column = cur.column;
        String name = cur.read_until(":;{}");
        if (cur.eof() || cur.peek() != ':') {
            report(errors, source, line, column, "expected ':' after property name '" + String(trim(name)) + "'");
            // A nested block is skipped whole, so that its contents are not read as declarations
            // of this one. A '}' met here is left for the next pass, which ends the block.
            if (!cur.eof() && cur.peek() == '{') {
                if (!cur.skip_block())
                    return;
            } else if (!cur.eof() && cur.peek() == ';') {
                cur.advance();
            }
            continue;
        }
        cur.advance();
        // Stopping at '}' as well as ';' lets the last declaration of a block go without its
        // semicolon.
        String value = cur.read_until(";{}");
        if (!cur.eof() && cur.peek() == '{') {
            report(errors, source, cur.line, cur.column, "unexpected '{' in a declaration");
            if (!cur.skip_block())
                return;
            continue;
        }
        std::string_view v = trim(value);
        bool important = false;
        // Ten is the length of "!important". For "red !important", 14 characters long, the last
        // ten match and the first four are trimmed to "red".
        if (v.size() >= 10 && lower(v.substr(v.size() - 10)) == "!important") {
            important = true;
            v = trim(v.substr(0, v.size() - 10));
        }
        // Each declaration is parsed into its own map, so a failed one leaves out untouched.
        PropertyMap parsed;
        String pname = String(trim(name));
        if (!StyleSheetSpecification::ParsePropertyDeclaration(parsed, pname, String(v))) {
            // The failed parse does not tell whether the name or the value was wrong. A name with
            // a property id has a bad value; a name without one is tried again with "0", and if
            // that is accepted the value is blamed as well. Only when both checks fail is the
            // property reported as unknown.
            if (StyleSheetSpecification::GetPropertyId(lower(pname)) == PropertyId::Invalid &&
                !StyleSheetSpecification::ParsePropertyDeclaration(parsed, pname, "0"))
                report(errors, source, line, column, "unknown property '" + pname + "'");
            else
                report(errors, source, line, column, "invalid value '" + String(v) + "' for property '" + pname + "'");
        } else {
            // One declaration can yield several properties, and each gets the same origin.
            // Assigning by id lets a later declaration in the block replace an earlier one of the
            // same property.
            for (auto& [id, p] : parsed) {
                p.source = source;
                p.source_line = line;
                p.specificity = important ? 1 : 0;  // marks !important for the cascade
                out[id] = std::move(p);
            }
        }
        if (!cur.eof() && cur.peek() == ';')
            cur.advance();
    }
}
}  // namespace

// Gives the "file:line:column: message" form, for example "menu.rcss:12:5: unexpected '}'".
String StyleSheetError::ToString() const {
    return source + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

// Ids, classes and tags are packed into one number with the weights 10000, 100 and 1.
// "div#a.b:hover" gives 1 + 10000 + 200 = 10201. A negation adds the specificity of its argument,
// so "p:not(.x)" gives 101, and "*" adds nothing.
int SimpleSelector::Specificity() const {
    int s = 0;
    if (!id.empty())
        s += 10000;
    s += 100 * int(classes.size() + pseudo_classes.size() + attributes.size());
    if (!tag.empty() && tag != "*")
        s += 1;
    for (auto& n : negations)
        s += n.Specificity();
    return s;
}

// Each condition can only rule the element out, so a compound with none of them matches any
// element that is not a text node.
bool SimpleSelector::Matches(const Element& element) const {
    if (never_matches)
        return false;
    const String& t = element.GetTagName();
    if (t == "#text")
        return false;
    if (!tag.empty() && tag != "*" && tag != t)
        return false;
    if (!id.empty() && id != element.GetId())
        return false;
    for (auto& c : classes)
        if (!element.IsClassSet(c))
            return false;
    for (auto& p : pseudo_classes)
        if (!element.IsPseudoClassSet(p))
            return false;
    for (size_t i = 0; i < attributes.size(); ++i) {
        const Variant* v = element.GetAttribute(attributes[i].first);
        if (!v)
            return false;
        // A bare "[name]" needs just the attribute to exist; with a value, the attribute is
        // converted to a string and compared exactly.
        if (attribute_has_value[i] && v->Get<String>() != attributes[i].second)
            return false;
    }
    for (auto& n : negations)
        if (n.Matches(element))
            return false;
    return true;
}

// Starts at the rightmost compound, the one that describes the element itself. The empty test
// keeps match_from() from getting index -1.
bool Selector::Matches(const Element& element) const {
    return !parts.empty() && match_from(*this, int(parts.size()) - 1, element);
}

// The rule loop, shared by the top level and "@media" blocks.
struct SheetParser {
    Cursor cur;
    // Held by reference, like the sheet below, so the parser must not outlive the objects passed
    // to it.
    const String& source;
    std::vector<StyleSheetError>* errors;
    // The parser writes to the sheet's private members. The friend declaration in the header names
    // Rml::SheetParser, so this struct must stay outside the unnamed namespace.
    StyleSheet& sheet;
    // Counts selectors, not blocks, and runs on through "@media" blocks, so each rule in the sheet
    // gets its own place in source order.
    int order = 0;

    // Reads rules until the end, or until the '}' closing a block when nested.
    void rules(int media, bool nested) {
        // The media argument is stored in every rule read here: an index into the sheet's media_,
        // or -1 outside "@media". A nested call starts after the block's '{' and consumes its '}'.
        while (true) {
            cur.skip_space_and_comments();
            if (cur.eof()) {
                if (nested)
                    report(errors, source, cur.line, cur.column, "unexpected end of style sheet, missing '}'");
                return;
            }
            int line = cur.line, column = cur.column;
            if (cur.peek() == '@') {
                if (!at_rule(media, nested))
                    return;
                continue;
            }
            if (cur.peek() == '}') {
                cur.advance();
                if (nested)
                    return;
                report(errors, source, line, column, "unexpected '}'");
                continue;
            }
            // A ';' is a stop as well, so a stray statement costs only itself: in "foo; p {...}"
            // the text foo is reported and the rule for p is still read.
            String selector_text = cur.read_until("{};");
            if (cur.eof()) {
                report(errors, source, line, column, "expected '{' after selector");
                return;
            }
            if (cur.peek() != '{') {
                report(errors, source, line, column,
                       "expected '{' after selector '" + String(trim(selector_text)) + "'");
                // This '}' closes the enclosing "@media" block, so it must end the nested call and
                // not be skipped as part of the broken rule.
                if (cur.peek() == '}' && nested) {
                    cur.advance();
                    return;
                }
                cur.advance();
                continue;
            }
            cur.advance();
            // The rules made from one selector group share this map, so it must not be changed
            // once they are stored.
            auto props = std::make_shared<PropertyMap>();
            // The block is read before the selectors are checked. This moves the cursor past its
            // '}' even if no selector turns out valid, so the next rule starts in the right place.
            parse_declarations(cur, source, *props, errors, true);
            // A group applies the block to every selector; a bad selector drops only itself.
            std::vector<Selector> selectors;
            size_t start = 0;
            int paren = 0;
            std::string_view st = selector_text;
            bool bad = false;
            // The loop runs one step past the end so that the last selector, which has no comma
            // after it, is handled by the same code. This is why st[i] is read only after i has
            // been compared with the size.
            for (size_t i = 0; i <= st.size(); ++i) {
                if (i < st.size() && st[i] == '(')
                    ++paren;
                if (i < st.size() && st[i] == ')')
                    --paren;
                // Commas inside parentheses do not split the group.
                if (i == st.size() || (st[i] == ',' && paren == 0)) {
                    Selector sel;
                    // An empty entry, as in "h1,,p", fails here and counts as a bad selector; h1
                    // and p are still kept.
                    if (parse_selector(st.substr(start, i - start), sel))
                        selectors.push_back(std::move(sel));
                    else
                        bad = true;
                    start = i + 1;
                }
            }
            // Reported once for the group, with its full text, however many of its selectors were
            // bad.
            if (bad)
                report(errors, source, line, column, "invalid selector '" + String(trim(selector_text)) + "'");
            // For "h1, p {...}" as the first rule this adds h1 with order 0 and p with order 1,
            // both pointing to the same properties.
            for (auto& sel : selectors)
                sheet.rules_.push_back({std::move(sel), props, order++, media});
        }
    }

    // One at-rule at the cursor; false when the sheet cannot go on.
    bool at_rule(int media, bool nested) {
        int line = cur.line, column = cur.column;
        String head = cur.read_until(";{}");
        if (cur.eof())
            return false;
        if (cur.peek() != '{') {
            // The brace is left in place on purpose, so that rules() sees it and ends the nested
            // block.
            if (cur.peek() == '}' && nested)
                return true;  // the enclosing block's end
            // Reached for at-rules without a block, such as "@charset ...;", which are dropped
            // without a report.
            cur.advance();
            return true;
        }
        std::string_view h = trim(head);
        // The '(' in the set lets "@media(min-width: 1px)" work without a space. With no separator
        // find_first_of() gives npos, which min() turns into the full length.
        String keyword = lower(h.substr(0, std::min(h.find_first_of(" \t\r\n("), h.size())));
        // A "@media" inside another one does not pass this test and falls through to the
        // unsupported case, because a rule has room for just one media index.
        if (keyword == "@media" && media < 0) {
            MediaQuery query;
            if (!StyleSheet::ParseMediaQuery(h.substr(keyword.size()), query)) {
                report(errors, source, line, column,
                       "invalid media query '" + String(trim(h.substr(keyword.size()))) + "'; its rules are skipped");
                // The cursor is still on the '{', as skip_block() requires; the branches that read
                // the block step over it first.
                return skip();
            }
            cur.advance();
            // Added before its rules are read, since they store its index. Nested media blocks are
            // refused, so the query is still the last one when the index is computed.
            sheet.media_.push_back(std::move(query));
            rules(int(sheet.media_.size()) - 1, true);
            return true;
        }
        if (keyword == "@keyframes") {
            String name(trim(h.substr(keyword.size())));
            cur.advance();
            keyframes(name);
            return true;
        }
        report(errors, source, line, column, "at-rule '" + String(h) + "' is not supported and is skipped");
        return skip();
    }

    // Failure means the end of the broken block is unknown. The false result travels through
    // at_rule() to rules(), which then stops reading.
    bool skip() {
        if (cur.skip_block())
            return true;
        report(errors, source, cur.line, cur.column, "unbalanced braces");
        return false;
    }

    // The blocks of "@keyframes name { from {...} 50% {...} to {...} }".
    void keyframes(const String& name) {
        // The cursor must be just past the '{' of the at-rule. The whole body is read even when
        // the name is empty, so that parsing can go on after it.
        Keyframes frames;
        while (true) {
            cur.skip_space_and_comments();
            if (cur.eof()) {
                report(errors, source, cur.line, cur.column, "unexpected end of style sheet, missing '}'");
                break;
            }
            if (cur.peek() == '}') {
                cur.advance();
                break;
            }
            int line = cur.line, column = cur.column;
            String selector = cur.read_until("{}");
            // At the end of the text or on a '}' the top of the loop does the work: it reports the
            // missing brace or closes the rule.
            if (cur.eof() || cur.peek() != '{')
                continue;
            cur.advance();
            PropertyMap props;
            parse_declarations(cur, source, props, errors, true);
            // One block can serve several times: "0%, 100% {...}" stores the same properties at 0
            // and at 1.
            for (auto& part : detail::split_commas(selector)) {
                String key = lower(trim(part));
                // Negative stands for "not valid" until one of the forms below sets a time from 0
                // to 1.
                float at = -1;
                if (key == "from")
                    at = 0;
                else if (key == "to")
                    at = 1;
                else if (key.size() > 1 && key.back() == '%') {
                    char* stop = nullptr;
                    float pct = std::strtof(key.c_str(), &stop);
                    // The number must end exactly at the '%', so "5x%" is rejected, and the range
                    // test also fails for NaN. "25%" gives 0.25.
                    if (stop == key.c_str() + key.size() - 1 && pct >= 0 && pct <= 100)
                        at = pct / 100.f;
                }
                if (at < 0) {
                    report(errors, source, line, column, "invalid keyframe selector '" + String(trim(part)) + "'");
                    continue;
                }
                // Blocks with the same time are merged, with later properties replacing earlier
                // ones; "from" and "0%" are both 0 and share a block. Times are therefore unique
                // when they are sorted below.
                auto it =
                    std::find_if(frames.blocks.begin(), frames.blocks.end(), [&](auto& b) { return b.first == at; });
                if (it == frames.blocks.end())
                    frames.blocks.emplace_back(at, props);
                else
                    for (auto& [id, p] : props)
                        it->second[id] = p;
            }
        }
        std::sort(frames.blocks.begin(), frames.blocks.end(), [](auto& a, auto& b) { return a.first < b.first; });
        if (name.empty())
            report(errors, source, cur.line, cur.column, "keyframes without a name");
        else
            sheet.keyframes_[name] = std::move(frames);
    }
};

SharedPtr<StyleSheet> StyleSheet::Parse(const String& text, const String& source,
                                        std::vector<StyleSheetError>* errors) {
    // The result is not null even when the text is full of errors; it then holds whatever rules
    // could be read.
    auto sheet = std::make_shared<StyleSheet>();
    SheetParser parser{Cursor{text}, source, errors, *sheet};
    parser.rules(-1, false);
    // Must come after the rules are complete, since the index stores their positions and
    // MatchRules() finds rules only through it.
    sheet->Index();
    return sheet;
}

bool StyleSheet::ParseMediaQuery(std::string_view text, MediaQuery& out) {
    out.alternatives.clear();
    // One bad alternative rejects the whole query, and the caller then skips the block, even if
    // another alternative is valid.
    for (std::string_view alternative : detail::split_commas(text)) {
        std::vector<MediaQuery::Feature> features;
        size_t pos = 0;
        while (true) {
            size_t open = alternative.find('(', pos);
            if (open == std::string_view::npos)
                break;
            // Between features only "and" (and the media types "all" and "screen") may stand.
            String between = lower(trim(alternative.substr(pos, open - pos)));
            // Other words, such as "not", "or" and "print", make the query invalid.
            if (!between.empty() && between != "and" && between != "all" && between != "screen" &&
                between != "all and" && between != "screen and")
                return false;
            size_t close = alternative.find(')', open);
            if (close == std::string_view::npos)
                return false;
            std::string_view inside = alternative.substr(open + 1, close - open - 1);
            pos = close + 1;
            size_t colon = inside.find(':');
            // A feature without a value, such as "(color)", is refused.
            if (colon == std::string_view::npos)
                return false;
            String name = lower(trim(inside.substr(0, colon)));
            String value = lower(trim(inside.substr(colon + 1)));
            MediaQuery::Feature f;
            // rfind() with position 0 tests for a prefix: "min-width" becomes compare 1 with the
            // name "width".
            if (name.rfind("min-", 0) == 0) {
                f.compare = 1;
                name = name.substr(4);
            } else if (name.rfind("max-", 0) == 0) {
                f.compare = -1;
                name = name.substr(4);
            }
            if (name == "orientation") {
                // Orientation has no order, so the "min-" and "max-" forms are refused.
                if (f.compare != 0 || (value != "landscape" && value != "portrait"))
                    return false;
                f.kind = MediaQuery::Feature::Orientation;
                f.value = value == "landscape" ? 1.f : 0.f;
            } else if (name == "aspect-ratio") {
                f.kind = MediaQuery::Feature::AspectRatio;
                size_t slash = value.find('/');
                char* stop = nullptr;
                float a = std::strtof(value.c_str(), &stop);
                // "16/9" gives a = 16, since strtof() stops at the slash, and b = 9, so the value
                // is about 1.78. A plain "2" is divided by 1. Writing the test below as !(b > 0)
                // rejects NaN along with zero and negative numbers.
                float b = slash == String::npos ? 1.f : std::strtof(value.c_str() + slash + 1, nullptr);
                if (stop == value.c_str() || !(b > 0) || !std::isfinite(a))
                    return false;
                f.value = a / b;
            } else if (name == "width" || name == "height" || name == "resolution") {
                f.kind = name == "width"    ? MediaQuery::Feature::Width
                         : name == "height" ? MediaQuery::Feature::Height
                                            : MediaQuery::Feature::Resolution;
                char* stop = nullptr;
                f.value = std::strtof(value.c_str(), &stop);
                if (stop == value.c_str() || !std::isfinite(f.value))
                    return false;
                // What strtof() left over is the unit: "800px" gives 800 and "px".
                String unit = String(trim(std::string_view(stop)));
                if (f.kind == MediaQuery::Feature::Resolution) {
                    if (unit != "x" && unit != "dppx")
                        return false;
                } else if (unit == "dp")
                    f.unit = Unit::DP;
                else if (unit != "px" && !(unit.empty() && f.value == 0))
                    return false;
            } else {
                return false;
            }
            features.push_back(f);
        }
        // Whatever follows the last ')' must be empty, so trailing text such as "(width: 1px) foo"
        // is an error.
        String rest = lower(trim(alternative.substr(pos)));
        if (features.empty() && (rest == "all" || rest == "screen"))
            rest.clear();  // a media type alone always holds
        else if (features.empty())
            return false;
        if (!rest.empty())
            return false;
        // For a media type alone the list of features is empty, which MediaQuery::Matches() treats
        // as fulfilled.
        out.alternatives.push_back(std::move(features));
    }
    return !out.alternatives.empty();
}

// True when all features of at least one alternative hold. An alternative without features holds,
// but a query without alternatives does not.
bool MediaQuery::Matches(const MediaState& state) const {
    for (auto& alternative : alternatives) {
        bool all = true;
        for (auto& f : alternative) {
            float actual = 0, wanted = f.value;
            switch (f.kind) {
                case Feature::Width:
                    actual = state.width;
                    break;
                case Feature::Height:
                    actual = state.height;
                    break;
                case Feature::AspectRatio:
                    // A height of zero gives a ratio of 0 instead of a division by zero.
                    actual = state.height > 0 ? state.width / state.height : 0;
                    break;
                case Feature::Resolution:
                    actual = state.dp_ratio;
                    break;
                case Feature::Orientation:
                    // A square context counts as portrait. The values 1 and 0 must agree with
                    // those ParseMediaQuery() stores.
                    actual = state.width > state.height ? 1.f : 0.f;
                    break;
            }
            // With a ratio of 1.5, "min-width: 400dp" asks for at least 600 pixels.
            if (f.unit == Unit::DP)
                wanted *= state.dp_ratio;
            bool ok = f.compare > 0 ? actual >= wanted : f.compare < 0 ? actual <= wanted : actual == wanted;
            if (!ok) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}

// The pointer refers into the sheet's own map and must not be kept longer than the sheet; a
// Merge() that brings the same name changes what it points to.
const Keyframes* StyleSheet::GetKeyframes(const String& name) const {
    auto it = keyframes_.find(name);
    return it == keyframes_.end() ? nullptr : &it->second;
}

void StyleSheet::ParseDeclarations(const String& text, const String& source, PropertyMap& out,
                                   std::vector<StyleSheetError>* errors) {
    Cursor cur{text};
    // Adds to what out already holds, replacing properties that the text sets again.
    parse_declarations(cur, source, out, errors, false);
}

void StyleSheet::Merge(const StyleSheet& other) {
    // Rules are stored in ascending order, so the last one has the highest number and the appended
    // ones continue from there. With orders 0 to 4 present, the first appended rule gets 5.
    int order = rules_.empty() ? 0 : rules_.back().order + 1;
    int media_base = int(media_.size());
    media_.insert(media_.end(), other.media_.begin(), other.media_.end());
    for (const auto& r : other.rules_) {
        StyleRule copy = r;
        copy.order = order++;
        // The other sheet's indices count from its own list. If this sheet already had two
        // queries, index 0 there becomes 2 here, while -1 must stay as it is.
        if (copy.media >= 0)
            copy.media += media_base;
        rules_.push_back(std::move(copy));
    }
    // Later keyframes of a name replace earlier ones.
    for (const auto& [name, frames] : other.keyframes_)
        keyframes_[name] = frames;
    // Appending leaves the old index without the new rules, so it is rebuilt from scratch.
    Index();
}

void StyleSheet::Index() {
    by_id_.clear();
    by_class_.clear();
    by_tag_.clear();
    universal_.clear();
    // Positions are stored and not pointers, so they survive a reallocation of rules_ and stay
    // right in a copy of the sheet.
    for (size_t i = 0; i < rules_.size(); ++i) {
        // Each rule goes into exactly one list, chosen by its rightmost compound: "ul li.a.b" is
        // filed under class a. The first class is enough, since an element must have all of them
        // to match. parse_selector() accepts no selector without parts, so back() is valid.
        const SimpleSelector& key = rules_[i].selector.parts.back();
        if (!key.id.empty())
            by_id_[key.id].push_back(i);
        else if (!key.classes.empty())
            by_class_[key.classes.front()].push_back(i);
        else if (!key.tag.empty() && key.tag != "*")
            by_tag_[key.tag].push_back(i);
        else
            universal_.push_back(i);
    }
}

void StyleSheet::MatchRules(const Element& element, std::vector<const StyleRule*>& out) const {
    // The results point into rules_, so they become invalid when the sheet is merged into or
    // destroyed.
    out.clear();
    // Media queries hold or fail for the whole sheet at once.
    std::vector<char> media_holds(media_.size(), 0);
    if (!media_.empty()) {
        MediaState state;
        // An element without a context is tested against the defaults, a size of 0 by 0 and a
        // ratio of 1.
        if (Context* context = element.GetContext()) {
            state.width = float(context->GetDimensions().x);
            state.height = float(context->GetDimensions().y);
            state.dp_ratio = context->GetDensityIndependentPixelRatio();
        }
        for (size_t i = 0; i < media_.size(); ++i)
            media_holds[i] = media_[i].Matches(state);
    }
    auto consider = [&](const std::vector<size_t>& list) {
        // The lists only narrow the choice. The full selector is still tested, after the cheaper
        // media check.
        for (size_t i : list)
            if ((rules_[i].media < 0 || media_holds[size_t(rules_[i].media)]) && rules_[i].selector.Matches(element))
                out.push_back(&rules_[i]);
    };
    if (!element.GetId().empty()) {
        auto it = by_id_.find(element.GetId());
        if (it != by_id_.end())
            consider(it->second);
    }
    for (const String& c : element.GetClassList()) {
        auto it = by_class_.find(c);
        if (it != by_class_.end())
            consider(it->second);
    }
    auto it = by_tag_.find(element.GetTagName());
    if (it != by_tag_.end())
        consider(it->second);
    consider(universal_);
    // A class listed twice on an element would match its rules twice.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    // Lowest priority first, so that applying the rules in sequence lets the stronger ones
    // overwrite. Order numbers differ within a sheet, so no two rules tie and the result does not
    // depend on the address sort.
    std::sort(out.begin(), out.end(), [](const StyleRule* a, const StyleRule* b) {
        if (a->selector.specificity != b->selector.specificity)
            return a->selector.specificity < b->selector.specificity;
        return a->order < b->order;
    });
}

bool StyleSheetContainer::LoadStyleSheetContainer(const String& text, const String& source) {
    std::vector<StyleSheetError> errors;
    // The new sheet replaces the old one even if there were errors. A false result means that
    // something was reported, not that nothing was loaded.
    sheet_ = StyleSheet::Parse(text, source, &errors);
    return errors.empty();
}

SharedPtr<StyleSheetContainer> StyleSheetContainer::CombineStyleSheetContainer(const StyleSheetContainer& other) const {
    // Works on a copy, so neither container changes. Both must hold a sheet, since the pointers
    // are dereferenced without a test. The copied rules still share their property maps with the
    // originals.
    auto sheet = std::make_shared<StyleSheet>(*sheet_);
    sheet->Merge(*other.sheet_);
    return std::make_shared<StyleSheetContainer>(sheet);
}

void StyleSheetContainer::MergeStyleSheetContainer(const StyleSheetContainer& other) {
    // Builds a new sheet and then swaps the pointer, so others who share the old sheet see no
    // change. Raw pointers from GetCompiledStyleSheet() still refer to the old sheet and dangle
    // once its last owner lets go.
    auto sheet = std::make_shared<StyleSheet>(*sheet_);
    sheet->Merge(*other.sheet_);
    sheet_ = sheet;
}

}  // namespace Rml
