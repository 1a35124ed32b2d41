// The markup parser: documents (<rml> with <head> and <body>) and fragments
// for inner markup; entities, comments, self-closing tags and custom tags.
// Errors carry source, line and column; nesting is capped.

#include "rml/Internal.h"

#include <cstring>

namespace Rml::detail {

// Turns markup text into elements under a given parent, and holds the UTF-8 and escaping helpers
// that go with it. parse_markup builds a Parser, a cursor that tracks line and column, and
// parse_content runs it over the input in one pass. A stack of open elements decides where new
// nodes go, while style sheets, links and the title go to the document header if there is one.
// Errors are logged and clear a shared flag, but parsing goes on where it can, so a failed parse
// may still leave nodes in the tree.
std::u32string utf8_decode(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = (unsigned char)s[i];
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        // The lead byte gives the number of continuation bytes, or -1 if it cannot start a
        // sequence. For E2 82 AC that is 2, and the payload bits 2, 02 and 2C join to U+20AC.
        int n = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        bool ok = n > 0 && i + size_t(n) < s.size();
        char32_t cp = n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; ok && k <= n; ++k) {
            unsigned char d = (unsigned char)s[i + size_t(k)];
            if ((d >> 6) != 2)
                ok = false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // A bad or cut-off sequence yields one replacement character and skips just one byte, so
        // decoding picks up again at the next valid lead byte.
        if (!ok || cp > 0x10FFFF) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += size_t(n) + 1;
    }
    return out;
}

// Writes one to four bytes depending on the size of the code point. Values above 0x10FFFF append
// nothing.
void utf8_append(String& out, char32_t c) {
    if (c < 0x80)
        out += char(c);
    else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}
// Steps over one lead byte and the continuation bytes after it. At or past the end it returns the
// size, so a cursor cannot run out of the string.
size_t utf8_next(const String& s, size_t i) {
    if (i >= s.size())
        return s.size();
    ++i;
    while (i < s.size() && ((unsigned char)s[i] >> 6) == 2)
        ++i;
    return i;
}
// Steps back over continuation bytes to the start of the character before i; 0 stays 0. Expects i
// to be no larger than the size.
size_t utf8_prev(const String& s, size_t i) {
    if (i == 0)
        return 0;
    --i;
    while (i > 0 && ((unsigned char)s[i] >> 6) == 2)
        --i;
    return i;
}

// Parser::decode turns these four entities back, so escaped text survives a round trip. The
// apostrophe is left alone, so the result fits double-quoted attribute values but not
// single-quoted ones.
String escape_markup(const String& text) {
    String out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

namespace {

struct Parser {
    // A view, not a copy: the markup string must outlive the parser.
    std::string_view text;
    String source;
    size_t pos = 0;
    int line = 1, column = 1;
    // Cleared by the first error and not set again; it becomes the result of parse_markup.
    bool ok = true;

    bool eof() const { return pos >= text.size(); }
    // Gives '\0' past the end, so callers can test the next characters without checking the length
    // first.
    char peek(size_t o = 0) const { return pos + o < text.size() ? text[pos + o] : '\0'; }
    // Moves are made through here to keep line and column right. It stops at the end of the text,
    // so pos never passes the size, which starts() relies on for its substr. Columns count bytes,
    // not characters.
    void advance(size_t n = 1) {
        for (size_t i = 0; i < n && pos < text.size(); ++i) {
            if (text[pos] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
            ++pos;
        }
    }
    bool starts(const char* s) const { return text.substr(pos, std::strlen(s)) == s; }
    void error(int l, int c, const String& message) {
        ok = false;
        Log::Message(Log::Type::Error, "%s:%d:%d: %s", source.c_str(), l, c, message.c_str());
    }
    void skip_space() {
        while (!eof() && std::isspace((unsigned char)peek()))
            advance();
    }

    // Decodes entities in raw text.
    String decode(std::string_view raw, int l, int c) {
        String out;
        out.reserve(raw.size());
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '&') {
                out += raw[i];
                continue;
            }
            size_t semi = raw.find(';', i);
            // An ampersand with no semicolon within 12 bytes is taken as plain text and not
            // reported, so "a & b" passes through as it is.
            if (semi == std::string_view::npos || semi - i > 12) {
                out += '&';
                continue;
            }
            std::string_view name = raw.substr(i + 1, semi - i - 1);
            char32_t cp = 0;
            if (name == "lt")
                cp = '<';
            else if (name == "gt")
                cp = '>';
            else if (name == "amp")
                cp = '&';
            else if (name == "quot")
                cp = '"';
            else if (name == "apos")
                cp = '\'';
            else if (name == "nbsp")
                cp = 0xA0;
            else if (name.size() > 1 && name[0] == '#') {
                // For "&#x41;" the digits are "41" in hex, so v goes 4, then 4 * 16 + 1 = 65, the
                // letter A.
                bool hex = name[1] == 'x' || name[1] == 'X';
                std::string_view digits = name.substr(hex ? 2 : 1);
                uint32_t v = 0;
                bool valid = !digits.empty();
                for (char d : digits) {
                    int x = std::isdigit((unsigned char)d)           ? d - '0'
                            : hex && std::isxdigit((unsigned char)d) ? (std::tolower(d) - 'a' + 10)
                                                                     : -1;
                    // The range test comes before the multiplication, so v stays small enough not
                    // to overflow 32 bits however many digits follow.
                    if (x < 0 || v > 0x10FFFF) {
                        valid = false;
                        break;
                    }
                    v = v * (hex ? 16 : 10) + uint32_t(x);
                }
                // Zero and the surrogate range are not characters that can be written out, so they
                // fall through to the unknown-entity error.
                if (valid && v > 0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF))
                    cp = v;
            }
            if (cp == 0) {
                error(l, c, "unknown entity '&" + String(name) + ";'");
                // Only the ampersand is written and i stays put, so the rest of the unknown entity
                // is copied as ordinary text.
                out += '&';
                continue;
            }
            utf8_append(out, cp);
            // Continues at the semicolon; the loop's increment then steps past it.
            i = semi;
        }
        return out;
    }
};

// The cast matters: bytes above 0x7F may be negative as char, which isalnum does not accept.
bool name_char(char c) { return std::isalnum((unsigned char)c) || c == '-' || c == '_' || c == ':' || c == '.'; }

struct Open {
    Element* element;  // null while skipping content deeper than the cap
    String tag;
};

// Parses until the end of input, adding into parent; the head elements of a
// document go to the header.
void parse_content(Parser& p, Element* root, DocumentHeader* header, bool as_document) {
    // The root sits at index 0 with an empty tag and is never popped, so stack.back() is valid
    // throughout.
    std::vector<Open> stack{{root, ""}};
    int skipped_depth = 0;  // elements open beyond the cap
    bool in_head = false;
    while (!p.eof()) {
        Element* parent = stack.back().element;
        if (p.peek() != '<') {
            int l = p.line, c = p.column;
            size_t b = p.pos;
            while (!p.eof() && p.peek() != '<')
                p.advance();
            std::string_view raw = p.text.substr(b, p.pos - b);
            // The run has already been consumed here, so dropping it still moves the parse
            // forward.
            if (!parent || skipped_depth > 0 || in_head)
                continue;
            String text = p.decode(raw, l, c);
            bool blank = true;
            for (char ch : text)
                if (!std::isspace((unsigned char)ch)) {
                    blank = false;
                    break;
                }
            // White space between the top-level parts of a document is dropped; inside elements
            // and in fragments it is kept as a text node.
            if (as_document && stack.size() == 1 && blank)
                continue;
            parent->AppendChild(std::make_unique<ElementText>(text));
            continue;
        }
        // Remembers where the '<' stands, so errors found further on still point at the start of
        // the construct.
        int l = p.line, c = p.column;
        if (p.starts("<!--")) {
            // The search begins after the opening four characters, so the dashes of "<!-->" do not
            // also count as its end.
            size_t end = p.text.find("-->", p.pos + 4);
            if (end == std::string_view::npos) {
                p.error(l, c, "comment is not closed");
                p.advance(p.text.size() - p.pos);
                break;
            }
            p.advance(end + 3 - p.pos);
            continue;
        }
        // Comments and CDATA must be tested before the general "<!" case, which would end at the
        // first '>' inside them.
        if (p.starts("<![CDATA[")) {
            size_t end = p.text.find("]]>", p.pos);
            if (end == std::string_view::npos) {
                p.error(l, c, "CDATA section is not closed");
                break;
            }
            // The 9 is the length of "<![CDATA[". The content is taken as it stands, without
            // decoding entities.
            String raw(p.text.substr(p.pos + 9, end - p.pos - 9));
            p.advance(end + 3 - p.pos);
            if (parent && skipped_depth == 0)
                parent->AppendChild(std::make_unique<ElementText>(raw));
            continue;
        }
        if (p.starts("<?") || p.starts("<!")) {
            size_t end = p.text.find('>', p.pos);
            if (end == std::string_view::npos) {
                p.error(l, c, "declaration is not closed");
                break;
            }
            p.advance(end + 1 - p.pos);
            continue;
        }
        if (p.starts("</")) {
            p.advance(2);
            size_t b = p.pos;
            while (!p.eof() && name_char(p.peek()))
                p.advance();
            String name(p.text.substr(b, p.pos - b));
            p.skip_space();
            if (p.peek() != '>')
                p.error(p.line, p.column, "expected '>' in closing tag </" + name + ">");
            // Skips whatever is left before the '>', so a malformed closer costs one error and
            // parsing resumes after it.
            while (!p.eof() && p.peek() != '>')
                p.advance();
            p.advance();
            for (char& ch : name)
                ch = char(std::tolower((unsigned char)ch));
            // While content beyond the cap is being dropped, a closer only takes one level off the
            // count; its name is not compared, since dropped tags are not on the stack.
            if (skipped_depth > 0) {
                --skipped_depth;
                continue;
            }
            if (name == "head") {
                in_head = false;
                continue;
            }
            // These wrappers are never pushed, so their closers have nothing to match.
            if (as_document && (name == "rml" || name == "body" || name == "html"))
                continue;
            if (in_head)
                continue;
            // Close up to the matching open tag; unmatched closers are reported.
            size_t match = stack.size();
            // Searches from the innermost tag outwards and stops before index 0, so the root
            // cannot be closed.
            for (size_t i = stack.size(); i-- > 1;)
                if (stack[i].tag == name) {
                    match = i;
                    break;
                }
            if (match == stack.size()) {
                p.error(l, c, "closing tag </" + name + "> has no open tag");
                continue;
            }
            // With div, p and b open, "</p>" matches index 2 while the top is 3: b is reported,
            // and cutting the stack to 2 entries closes both p and b.
            if (match != stack.size() - 1)
                p.error(l, c, "tag <" + stack.back().tag + "> is not closed before </" + name + ">");
            stack.resize(match);
            continue;
        }
        // An opening tag.
        p.advance();
        size_t b = p.pos;
        while (!p.eof() && name_char(p.peek()))
            p.advance();
        String name(p.text.substr(b, p.pos - b));
        for (char& ch : name)
            ch = char(std::tolower((unsigned char)ch));
        // A '<' without a name is reported but kept as text, and what follows is read as normal
        // content.
        if (name.empty()) {
            p.error(l, c, "expected a tag name after '<'");
            if (parent && skipped_depth == 0 && !in_head)
                parent->AppendChild(std::make_unique<ElementText>("<"));
            continue;
        }
        XMLAttributes attributes;
        std::vector<String> attribute_order;
        bool self_closing = false, closed = false;
        while (!p.eof()) {
            p.skip_space();
            if (p.peek() == '>') {
                p.advance();
                closed = true;
                break;
            }
            // The slash counts only directly before '>'. Elsewhere between attributes it is
            // reported as an unexpected character.
            if (p.peek() == '/' && p.peek(1) == '>') {
                p.advance(2);
                self_closing = closed = true;
                break;
            }
            int al = p.line, ac = p.column;
            size_t ab = p.pos;
            while (!p.eof() && name_char(p.peek()))
                p.advance();
            String an(p.text.substr(ab, p.pos - ab));
            if (an.empty()) {
                p.error(al, ac, String("unexpected character '") + p.peek() + "' in tag <" + name + ">");
                // Steps over the offending character; without this the loop would meet it again
                // forever.
                p.advance();
                continue;
            }
            for (char& ch : an)
                ch = char(std::tolower((unsigned char)ch));
            p.skip_space();
            // Stays empty for an attribute written without '='.
            String value;
            if (p.peek() == '=') {
                p.advance();
                p.skip_space();
                char q = p.peek();
                if (q == '"' || q == '\'') {
                    p.advance();
                    int vl = p.line, vc = p.column;
                    size_t vb = p.pos;
                    // Only the matching quote ends the value, so it may hold '>', line breaks and
                    // the other kind of quote.
                    while (!p.eof() && p.peek() != q)
                        p.advance();
                    if (p.eof()) {
                        p.error(al, ac, "attribute value of '" + an + "' is not closed");
                        break;
                    }
                    value = p.decode(p.text.substr(vb, p.pos - vb), vl, vc);
                    p.advance();
                } else {
                    size_t vb = p.pos;
                    // An unquoted value ends at white space, '>' or "/>", so a single slash as in
                    // a/b stays part of it.
                    while (!p.eof() && !std::isspace((unsigned char)p.peek()) && p.peek() != '>' &&
                           !(p.peek() == '/' && p.peek(1) == '>'))
                        p.advance();
                    value = p.decode(p.text.substr(vb, p.pos - vb), al, ac);
                }
            }
            if (!attributes.count(an))
                attribute_order.push_back(an);
            // When an attribute is repeated, the last value wins.
            attributes[an] = value;
        }
        // Reached only with the input used up, so the element is not created and the parse ends.
        if (!closed) {
            p.error(l, c, "tag <" + name + "> is not closed");
            break;
        }
        // Raw-text elements.
        if (name == "style" || name == "script") {
            String close = "</" + name;
            size_t end = p.text.find(close, p.pos);
            // Taken before advancing, so the header gets the line where the sheet's content
            // begins.
            int content_line = p.line;
            std::string_view content =
                self_closing ? std::string_view()
                             : p.text.substr(p.pos, end == std::string_view::npos ? String::npos : end - p.pos);
            if (!self_closing) {
                if (end == std::string_view::npos) {
                    p.error(l, c, "<" + name + "> is not closed");
                    p.advance(p.text.size() - p.pos);
                } else {
                    p.advance(end - p.pos);
                    // The closer was searched without its '>', so "</style >" matches too; this
                    // finds where it really ends.
                    size_t gt = p.text.find('>', p.pos);
                    p.advance((gt == std::string_view::npos ? p.text.size() : gt + 1) - p.pos);
                }
            }
            if (name == "style" && header)
                header->rcss_inline.emplace_back(String(content), content_line);
            continue;
        }
        if (as_document && (name == "rml" || name == "html"))
            continue;
        if (as_document && name == "head") {
            // A self-closed head has no closer to reset the flag, so it must not set it.
            in_head = !self_closing;
            continue;
        }
        // Head elements never enter the tree: title and link feed the header, and others are
        // ignored.
        if (in_head) {
            if (name == "title" && header) {
                size_t end = p.text.find("</title", p.pos);
                if (end != std::string_view::npos) {
                    header->title = p.decode(p.text.substr(p.pos, end - p.pos), p.line, p.column);
                    // Stops in front of "</title", which the closing-tag branch then consumes and
                    // ignores because in_head is set.
                    p.advance(end - p.pos);
                }
            } else if (name == "link" && header) {
                String type = attributes.count("type") ? attributes["type"].Get<String>() : "";
                String rel = attributes.count("rel") ? attributes["rel"].Get<String>() : "";
                if (type == "text/rcss" || type == "text/css" || rel == "stylesheet")
                    header->rcss_external.push_back(attributes.count("href") ? attributes["href"].Get<String>() : "");
            }
            continue;
        }
        // No element is made for body; its content lands directly under the root.
        if (as_document && name == "body") {
            // The document element takes the body's attributes.
            root->SetAttributes(attributes);
            continue;
        }
        // Only tags that expect a closer are counted, to balance the decrement in the closing-tag
        // branch.
        if (!parent || skipped_depth > 0) {
            if (!self_closing)
                ++skipped_depth;
            continue;
        }
        // The stack includes the root, so kMaxMarkupDepth elements may be open below it. Tags
        // inside the dropped one are caught by the test above, so the error appears once per
        // dropped subtree.
        if (int(stack.size()) > kMaxMarkupDepth) {
            p.error(l, c,
                    "elements nest deeper than " + std::to_string(kMaxMarkupDepth) + " levels; <" + name +
                        "> and its content are dropped");
            if (!self_closing)
                ++skipped_depth;
            continue;
        }
        XMLAttributes ordered;
        ElementPtr element = Factory::InstanceElement(parent, name, name, attributes);
        Element* e = parent->AppendChild(std::move(element));
        // Self-closed tags and these childless ones are not pushed, so the next node becomes their
        // sibling. A closer such as "</br>" is therefore reported as having no open tag.
        if (!self_closing && name != "br" && name != "img" && name != "input" && name != "link" && name != "meta" &&
            name != "hr")
            stack.push_back({e, name});
    }
    // Also reached after an early break. The elements listed, outermost first, stay in the tree.
    // The rml and body tags of a document are not on the stack, so leaving them open is no error.
    if (stack.size() > 1) {
        String open;
        for (size_t i = 1; i < stack.size(); ++i)
            open += " <" + stack[i].tag + ">";
        p.error(p.line, p.column, "end of input with unclosed tags:" + open);
    }
}
}  // namespace

// False means at least one error was logged, not that nothing was added to parent. A null header
// is allowed: styles are then dropped.
bool parse_markup(Element* parent, const String& text, const String& source, DocumentHeader* header, bool as_document) {
    Parser p{text, source};
    parse_content(p, parent, header, as_document);
    return p.ok;
}

}  // namespace Rml::detail
