#!/usr/bin/env python3
"""Gives the game's guest cells their types and converts their accesses.

Each `inline constexpr uint32_t` cell or record field of a game header that
the checked accessors reach (`load_s16(rdram, cell)`, `store_u8(rdram, base +
field, value)`) becomes a `Cell<T>` or `Field<T>`, T being the width and sign
those accesses use today; the racer and camera records' fields take theirs
from their tables' width and sign columns. Every such access becomes `load`,
`store` or, for a read under another sign than the cell's, `load_as<U>`. A
source's own constants at namespace scope are typed alike, for that source.
A helper's parameter that carries a record's field (`uint32_t offset`, read
as `task + offset`) becomes that field's `Field<T>` where every call passes
it a declared field and those fields all come out of one type; the fields
passed count as accessed as the helper accesses them. A parameter passed
fields of several types is kept, and listed.

A cell or field reached as a table, `load_u16(rdram, cell + 2 * i)` or
`base + field + 2 * i` with the stride the access's width, becomes an array
of that type, `ArrayCell<T, N>` or `ArrayField<T, N>`, when its comment
counts its elements of that width (`// 4 x u16`, `// u16[4]`), else a
`TableCell<T>` (a cell) or, a field of no count, is listed; its accesses
become `load(rdram, cell.at(i))`, `base + field.at(i)`, the whole one
`cell[0]`.

Where the accesses of one cell disagree on its width (or on float against
integer for a store), the script stops, lists them, and writes nothing: each
is examined, and either mended in the code or recorded in EXAMINED (scripts/guest_cells.py) with
the reason the cell stays a plain address.

    scripts/typed-cells.py            # convert the tree in place
    scripts/typed-cells.py --check    # list what would change, write nothing

Run from the repository root; re-run after a rebase.
"""

import argparse
import collections
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCE_DIRS = ["game", "tests", "benchmarks"]
CELL_HEADER = '#include "game/frame/GuestCells.h"'


sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from guest_cells import CPP_TO_KIND, EXAMINED, TYPES, block_count, is_float, reach_end, width  # noqa: E402,F401


# ---- declarations ----------------------------------------------------------

DECL = re.compile(r"^(?P<indent>[ \t]*)inline constexpr uint32_t (?P<name>\w+) = (?P<value>[^;]+);(?P<rest>.*)$")
# A source's own constant, at namespace scope: seen by that source alone.
SOURCE_DECL = re.compile(
    r"^(?P<indent>[ \t]*)(?P<storage>(?:static |inline )?)constexpr uint32_t (?P<name>\w+) = (?P<value>[^;]+);(?P<rest>.*)$")
COMMENT_KIND = re.compile(r"//\s*(u8|s8|u16|s16|u32|s32|f32|u64|f64)\b")


class Decl:
    def __init__(self, path, line, namespace, name, value, comment_kind, group=None):
        self.path = path
        self.line = line
        # The declarations of one comma declaration (`x = 0x18, y = 0x1A`), in
        # their order, and the lines it takes: it is written one a line.
        self.group = group
        self.namespace = namespace  # tuple of names, e.g. ("game", "race_session")
        self.name = name
        self.value = value
        self.comment_kind = comment_kind
        self.table_kind = None  # from a record table's columns
        self.sites = []
        self.kind = None  # the type chosen
        self.form = None  # "Cell" or "Field"
        self.source = None  # the source that alone sees it: a constant of a .cpp file
        self.storage = "inline "  # what comes before constexpr
        self.fixed = False  # typed already: nothing to write
        self.block = None  # the count its comment declares: several things, no one cell
        self.typed_line = None  # where a declaration typed already stands
        self.table = None  # the table its accesses by index make it (a TableProposal)

    @property
    def qualified(self):
        return "::".join(self.namespace + (self.name,))


COMMA_DECL = re.compile(r"^(?P<indent>[ \t]*)inline constexpr uint32_t (?P<body>\w+ = [^;]*,[^;]*);(?P<rest>.*)$", re.S)
ITEM = re.compile(r"^\s*(\w+)\s*=\s*(.+?)\s*$", re.S)


def blank_comments(text):
    """The text with its comments and string literals blanked, newlines kept: its braces are code."""
    def blank(match):
        return re.sub(r"[^\n]", " ", match.group(0))

    return re.sub(r'/\*.*?\*/|//[^\n]*|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', blank, text, flags=re.S)


def namespaces_by_line(text):
    """The namespaces open at the start of each line (index 0 is line 1), by the
    braces of the code: a namespace closed without its comment, an anonymous
    one and one opened on a line with code still count."""
    return [names for names, _ in scopes_by_line(text)]


def scopes_by_line(text):
    """(the namespaces open, whether inside a body) at the start of each line:
    a body is any brace that opens no namespace (a function's, a class's)."""
    code = blank_comments(text)
    opened = NS_EVENT.finditer(code)
    stack = []
    by_line = []
    line_starts = [0] + [i + 1 for i, c in enumerate(code) if c == "\n"]
    events = list(opened)
    index = 0
    for start in line_starts:
        while index < len(events) and events[index].start() < start:
            event = events[index]
            index += 1
            if event.group(1) is not None or event.group(0).startswith("namespace"):
                stack.append(tuple(p for p in (event.group(1) or "").split("::") if p))
            elif event.group(0) == "{":
                stack.append(None)
            elif stack:
                stack.pop()
        by_line.append((tuple(part for group in stack if group is not None for part in group), None in stack))
    return by_line


NS_EVENT = re.compile(r"\b(?:inline\s+)?namespace(?:\s+([\w:]+))?\s*\{|[{}]")


def scan_source_declarations(path, text):
    """A game source's constants at namespace scope (an anonymous namespace's
    too): the source alone reaches them."""
    decls = []
    scopes = scopes_by_line(text)
    for number, line in enumerate(text.splitlines(), 1):
        namespace, inside = scopes[number - 1] if number - 1 < len(scopes) else ((), False)
        if inside or not namespace:
            continue
        match = SOURCE_DECL.match(line)
        if not match or "," in match.group("value"):
            continue
        kind = COMMENT_KIND.search(match.group("rest"))
        decl = Decl(path, number, namespace, match.group("name"), match.group("value"), kind and kind.group(1))
        decl.block = block_count(match.group("rest"))
        decl.source = path
        decl.storage = match.group("storage")
        decls.append(decl)
    return decls


def scan_declarations(files):
    decls = []
    for path in files:
        if not str(path.relative_to(ROOT)).startswith("game/"):
            continue
        if path.suffix == ".cpp":
            decls += scan_source_declarations(path, path.read_text())
            continue
        if path.suffix != ".h":
            continue
        text = path.read_text()
        by_line = namespaces_by_line(text)
        lines = text.splitlines()
        number = 0
        while number < len(lines):
            line = lines[number]
            number += 1
            namespace = by_line[number - 1] if number - 1 < len(by_line) else ()
            if not namespace:
                continue
            match = DECL.match(line)
            if match and "," not in match.group("value"):
                kind = COMMENT_KIND.search(match.group("rest"))
                decl = Decl(path, number, namespace, match.group("name"), match.group("value"), kind and kind.group(1))
                decl.block = block_count(match.group("rest"))
                decls.append(decl)
                continue
            if not re.match(r"^\s*inline constexpr uint32_t \w+ = [^;]*,", line):
                continue
            # A comma declaration, on this line and the ones it goes on to.
            first = number
            joined = line
            while ";" not in blank_comments(joined) and number < len(lines):
                joined += "\n" + lines[number]
                number += 1
            match = COMMA_DECL.match(joined)
            if not match or "(" in match.group("body") or "{" in match.group("body"):
                continue
            group = []
            for item in match.group("body").split(","):
                parsed = ITEM.match(item)
                if not parsed:
                    group = []
                    break
                group.append(Decl(path, first, namespace, parsed.group(1), parsed.group(2), None, group))
            for decl in group:
                decl.span = (first, number)
                decl.rest = match.group("rest")
                decl.indent = match.group("indent")
            decls += group
    return decls


TYPED_DECL = re.compile(
    r"^[ \t]*(?:static |inline )?constexpr (?P<form>Cell|Field)<(?P<cpp>\w+)> (?P<name>\w+)\{(?P<value>[^;]*)\};")


def scan_typed_declarations(files, texts):
    """The cells and fields already typed, their type fixed: an access reaches them as it reaches the others."""
    decls = []
    for path in files:
        if not str(path.relative_to(ROOT)).startswith("game/") or path.suffix not in (".h", ".cpp"):
            continue
        scopes = scopes_by_line(texts[path])
        for number, line in enumerate(texts[path].splitlines(), 1):
            match = TYPED_DECL.match(line)
            if not match or match.group("cpp") not in CPP_TO_KIND:
                continue
            namespace, inside = scopes[number - 1] if number - 1 < len(scopes) else ((), False)
            if inside or not namespace:
                continue
            decl = Decl(path, 0, namespace, match.group("name"), match.group("value"), None)
            decl.typed_line = number
            decl.table_kind = CPP_TO_KIND[match.group("cpp")]
            decl.form = match.group("form")
            decl.fixed = True
            if path.suffix == ".cpp":
                decl.source = path
            decls.append(decl)
    return decls


# The racer and camera records: their fields come from their tables' columns.
TABLES = {
    "PHC_RACE_PLAYER_FIELDS": ("game", "race_player"),
    "PHC_RACE_CAMERA_FIELDS": ("game", "race_camera"),
}
ROW = re.compile(r"X\((\w+),\s*(0x[0-9A-Fa-f]+),\s*(\d+),\s*(0x[0-9A-Fa-f]+|\d+),\s*(Unsigned|Signed|Float)\)")


def table_kind(field_width, sign):
    if sign == "Float":
        return {4: "f32", 8: "f64"}[field_width]
    return ("s" if sign == "Signed" else "u") + str(8 * field_width)


def scan_tables():
    decls = []
    path = ROOT / "game/race/RaceMemoryMap.h"
    text = path.read_text()
    for macro, namespace in TABLES.items():
        start = text.index("#define " + macro)
        end = text.index("// clang-format on", start)
        for row in ROW.finditer(text, start, end):
            name, offset, field_width, count, sign = row.groups()
            if int(count, 0) != 1:
                continue  # an array or a block: its elements are addressed by arithmetic
            decl = Decl(path, 0, namespace, name, offset, None)
            decl.table_kind = table_kind(int(field_width), sign)
            decl.form = "Field"
            decls.append(decl)
    return decls


# ---- call sites ------------------------------------------------------------

ACCESS = re.compile(r"(?<![\w.>])(?P<prefix>(?:::)?(?:phc::)?(?:guest::)?)(?P<op>load|store)_(?P<kind>u8|s8|u16|s16|u32|s32|f32|u64|f64)\(")
NAMESPACE_ALIAS = re.compile(r"\bnamespace\s+(\w+)\s*=\s*(?:::)?([\w:]+)\s*;")
USING_NAMESPACE = re.compile(r"\busing\s+namespace\s+(?:::)?([\w:]+)\s*;")
QUALIFIED = re.compile(r"^(?:::)?[A-Za-z_]\w*(?:::[A-Za-z_]\w*)*$")


def split_arguments(text, open_index):
    """The top-level arguments of the call whose '(' is at open_index, and the index of its ')'."""
    depth = 0
    args = []
    start = open_index + 1
    i = open_index
    while i < len(text):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append((start, i))
                return args, i
        elif c == "," and depth == 1:
            args.append((start, i))
            start = i + 1
        elif c == '"' or c == "'":
            i += 1
            while i < len(text) and text[i] != c:
                i += 2 if text[i] == "\\" else 1
        elif text.startswith("//", i):
            i = text.index("\n", i)
            continue
        i += 1
    return None, None


def last_addend(expression):
    """(base, name) when the expression is `base + name` at its top level, (None, name) for a lone name."""
    stripped = expression.strip()
    if QUALIFIED.match(stripped):
        return None, stripped
    match = re.search(r"\+\s*((?:::)?[A-Za-z_]\w*(?:::[A-Za-z_]\w*)*)\s*$", stripped)
    if not match:
        return None, None
    base = stripped[: match.start()].rstrip()
    depth = 0
    for c in base:
        depth += c in "([{"
        depth -= c in ")]}"
        if depth < 0:
            return None, None
    if depth != 0 or not base or base[-1] in "+-*/%&|^<>=!?:,(":
        return None, None
    # A base of a lower precedence than + would take the sum inside it.
    top = re.sub(r"<[\w:\s,*]*>", "", strip_nested(base).replace("::", "").replace("->", "."))
    if re.search(r"(<<|>>|[&|^?<>=])", top):
        return None, None
    return base, match.group(1)


def strip_nested(text):
    out = []
    depth = 0
    for c in text:
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth == 0:
            out.append(c)
    return "".join(out)


class Site:
    def __init__(self, path, start, end, op, kind, prefix, rdram, address, value, name, whole):
        self.path = path
        self.start = start
        self.end = end
        self.op = op
        self.kind = kind
        self.prefix = prefix
        self.rdram = rdram
        self.address = address
        self.value = value
        self.name = name
        self.whole = whole  # the address is the name alone
        self.decl = None
        self.head_end = None  # one past the accessor's '('

    def where(self, texts):
        line = texts[self.path].count("\n", 0, self.start) + 1
        return f"{self.path.relative_to(ROOT)}:{line}: {self.op}_{self.kind}({self.address.strip()})"


def accesses(text):
    """Each call of a checked accessor outside a comment, with the arguments it
    takes: (the match of its name, its arguments' texts, the index of its ')')."""
    for match in ACCESS.finditer(text):
        line_start = text.rfind("\n", 0, match.start()) + 1
        if text[line_start : match.start()].lstrip().startswith("//"):
            continue
        args, close = split_arguments(text, match.end() - 1)
        expected = 2 if match.group("op") == "load" else 3
        if not args or len(args) != expected:
            continue
        yield match, [text[a:b] for a, b in args], close


def access_site(path, match, parts, close, name, whole):
    site = Site(path, match.start(), close + 1, match.group("op"), match.group("kind"), match.group("prefix"),
                parts[0], parts[1], parts[2] if len(parts) == 3 else None, name, whole)
    site.head_end = match.end()
    return site


def scan_sites(path, text):
    sites = []
    for match, parts, close in accesses(text):
        base, name = last_addend(parts[1])
        if name is not None:
            sites.append(access_site(path, match, parts, close, name, base is None))
    return sites


def file_scopes(text):
    """The file's namespace aliases (position, name, target), its using-directives (start, end of their reach,
    the namespace named) and the namespaces open at each of its lines (each as a full path)."""
    aliases = []
    for match in NAMESPACE_ALIAS.finditer(text):
        aliases.append((match.start(), match.group(1), tuple(p for p in match.group(2).split("::") if p)))
    code = blank_comments(text)
    usings = []
    for match in USING_NAMESPACE.finditer(code):
        usings.append((match.start(), reach_end(code, match.start()), tuple(p for p in match.group(1).split("::") if p)))
    return aliases, usings, namespaces_by_line(text)


def usings_at(usings, position):
    """The namespaces the using-directives in force at a position name."""
    return [used for start, end, used in usings if start < position < end]


def aliases_at(aliases, position):
    """The aliases in force at a position: a name defined more than once (one per function) means its nearest
    definition before the position."""
    found = {}
    for start, name, target in aliases:
        if start < position or name not in found:
            found[name] = target
    return found


def resolve(site_name, aliases, usings, namespace, by_name, path=None):
    """The declarations a name at a site can mean: through the file's aliases, from the namespaces the site is
    in (innermost first) and those the using-directives in force there name, each looked up from the site's
    namespaces outward. A source's own constant is seen from that source alone."""
    parts = [p for p in site_name.split("::") if p]
    name = parts[-1]
    candidates = [d for d in by_name.get(name, []) if d.source is None or d.source == path]
    if not candidates:
        return []
    qualifier = parts[:-1]
    if qualifier and qualifier[0] in aliases:
        qualifier = list(aliases[qualifier[0]]) + qualifier[1:]
    namespace = tuple(namespace)
    enclosing = [namespace[:depth] for depth in range(len(namespace), 0, -1)]
    if ("game",) not in enclosing:
        enclosing.append(("game",))
    used = set()
    for using in usings:
        if using[:1] in [(a,) for a in aliases]:
            using = aliases[using[0]] + using[1:]
        if using[:1] == ("game",):
            used.add(using)
        else:
            used.update(scope + using for scope in enclosing)
    if qualifier and qualifier[0] == "game":
        return [d for d in candidates if d.namespace == tuple(qualifier)]
    # The innermost enclosing namespace that holds the name decides, as C++ looks outward.
    for scope in enclosing:
        found = [d for d in candidates if d.namespace == scope + tuple(qualifier)]
        if found:
            return found
    return [d for d in candidates if any(d.namespace == scope + tuple(qualifier) for scope in used)]


def sites_naming_one(path, text, sites, by_name):
    """The sites of a file whose address names one declaration, each given it."""
    aliases, usings, by_line = file_scopes(text)
    for site in sites:
        line = text.count("\n", 0, site.start)
        found = resolve(site.name, aliases_at(aliases, site.start), usings_at(usings, site.start),
                        by_line[line] if line < len(by_line) else (), by_name, path)
        if len(found) == 1:
            site.decl = found[0]
            yield site


def resolve_sites(files, texts, by_name):
    """The accesses whose address names one declaration, each given it (and it them)."""
    sites = []
    for path in files:
        for site in sites_naming_one(path, texts[path], scan_sites(path, texts[path]), by_name):
            sites.append(site)
            site.decl.sites.append(site)
    return sites


# A helper that takes a record's field as a parameter (`int16_t field(rdram,
# task, uint32_t offset) { return load_s16(rdram, task + offset); }`): where
# every call passes it a field the maps declare, the parameter becomes that
# field's Field<T>, each field passed counts as accessed where the helper
# accesses it, and the helper's accesses go through load and store.
FUNCTION = re.compile(
    r"^(?:(?:static|inline|constexpr|\[\[\w+\]\])\s+)*[\w:<>]+[\s*&]+(?P<name>\w+)\((?P<params>[^()]*)\)\s*(?:const\s*)?\{",
    re.M)
FIELD_PARAMETER = re.compile(r"^\s*(?:const\s+)?uint32_t\s+(\w+)\s*$")


class FieldParameter:
    def __init__(self, path, name, index, parameter, span, accesses):
        self.path = path
        self.function = name
        self.index = index
        self.parameter = parameter
        self.span = span  # the parameter's declaration in the text
        self.accesses = accesses  # the helper's accesses through it
        self.decls = []  # the fields its calls pass


def body_end(code, open_index):
    """Where the brace at OPEN_INDEX closes."""
    return reach_end(code, open_index + 1)


def scan_field_parameters(path, text, by_name, header_calls):
    """The field parameters of a game source's helpers whose every call passes one declared field."""
    found = []
    if path.suffix != ".cpp" or not str(path.relative_to(ROOT)).startswith("game/"):
        return found
    code = blank_comments(text)
    scopes = scopes_by_line(text)
    aliases, usings, by_line = file_scopes(text)
    definitions = collections.Counter(m.group("name") for m in FUNCTION.finditer(code))
    for match in FUNCTION.finditer(code):
        name = match.group("name")
        line = code.count("\n", 0, match.start())
        if definitions[name] != 1 or name in header_calls or scopes[line][1]:
            continue
        params = match.group("params").split(",")
        end = body_end(code, match.end() - 1)
        body_sites = [s for s in scan_sites(path, text) if match.end() <= s.start < end and not s.whole]
        offset = match.start("params")
        for index, param in enumerate(params):
            parameter = FIELD_PARAMETER.match(param)
            span = (offset, offset + len(param))
            offset += len(param) + 1
            if not parameter:
                continue
            accesses = [s for s in body_sites if s.name == parameter.group(1)]
            if not accesses or len({width(s.kind) for s in accesses}) != 1:
                continue
            field = FieldParameter(path, name, index, parameter.group(1), span, accesses)
            calls = [c for c in re.finditer(r"(?<![\w.:>])" + name + r"\s*\(", code) if c.start() != match.start("name")]
            for call in calls:
                args, _ = split_arguments(code, call.end() - 1)
                if not args or len(args) != len(params):
                    field = None
                    break
                written = code[args[index][0] : args[index][1]].strip()
                call_line = code.count("\n", 0, call.start())
                decls = resolve(written, aliases_at(aliases, call.start()), usings_at(usings, call.start()),
                                by_line[call_line], by_name, path) if QUALIFIED.match(written) else []
                if len(decls) != 1:
                    field = None
                    break
                field.decls.append((decls[0], call.start(), written))
            if field and field.decls:
                found.append(field)
    return found


def count_field_parameters(fields):
    """Each field a helper's call passes counts as accessed as the helper accesses it."""
    for field in fields:
        for decl, start, written in field.decls:
            for access in field.accesses:
                site = Site(field.path, start, start, access.op, access.kind, "", "rdram", written, None, written,
                            False)
                site.decl = decl
                site.through = field
                decl.sites.append(site)


def typed_field_parameters(fields):
    """The field parameters whose passed fields all came out of one type: (parameter, its kind)."""
    typed = []
    for field in fields:
        kinds = {decl.kind for decl, _, _ in field.decls}
        if len(kinds) == 1 and None not in kinds:
            typed.append((field, kinds.pop()))
    return typed


# ---- tables reached by index -------------------------------------------------

STRIDE = re.compile(r"^\s*(?:(?P<before>\d+)u?\s*\*\s*(?P<right>.+?)|(?P<left>.+?)\s*\*\s*(?P<after>\d+)u?)\s*$", re.S)


def top_level_terms(expression):
    """The expression's terms at its top level, split at each `+`, or None
    where a unary or binary operator of lower precedence than + stands there."""
    terms, depth, start = [], 0, 0
    angle = re.sub(r"<[\w:\s,*]*>", lambda m: " " * len(m.group(0)), expression)
    for i, c in enumerate(angle):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth == 0 and c == "+":
            terms.append(expression[start:i])
            start = i + 1
    terms.append(expression[start:])
    top = strip_nested(angle).replace("::", "").replace("->", ".")
    if re.search(r"<<|>>|[&|^?<>=,]", top):
        return None
    return [t.strip() for t in terms]


def table_addend(expression):
    """(base or None, name, stride, index) when the address is `[base +] name + W * index`
    (or `index * W`), the index one operand (a name, a call, a cast, a parenthesised
    sum), else None."""
    terms = top_level_terms(expression)
    if not terms or len(terms) < 2 or not all(terms):
        return None
    match = STRIDE.match(terms[-1])
    if not match or not QUALIFIED.match(terms[-2]):
        return None
    stride = int(match.group("before") or match.group("after"))
    index = (match.group("right") or match.group("left")).strip()
    operand = re.sub(r"<[\w:\s,*]*>", "", strip_nested(index)).replace("::", "").replace("->", ".")
    if not re.fullmatch(r"[\w.]+", operand) or re.fullmatch(r"\d+u?", index):
        return None
    base = " + ".join(terms[:-2]) or None
    return base, terms[-2], stride, index


def in_game(path):
    return str(path.relative_to(ROOT)).startswith("game/")


class TableSite(Site):
    def __init__(self, site, base, stride, index):
        super().__init__(site.path, site.start, site.end, site.op, site.kind, site.prefix, site.rdram,
                         site.address, site.value, site.name, base is None)
        self.head_end = site.head_end
        self.base = base
        self.stride = stride
        self.index = index


def scan_table_sites(path, text):
    sites = []
    for match, parts, close in accesses(text):
        found = table_addend(parts[1])
        if found:
            base, name, stride, index = found
            sites.append(TableSite(access_site(path, match, parts, close, name, base is None), base, stride, index))
    return sites


def resolve_table_sites(files, texts, by_name):
    """The accesses by index whose table names one declaration, by the declaration."""
    found = collections.defaultdict(list)
    for path in files:
        # The game's own accesses decide; a test or a benchmark that fills a
        # table by index keeps its raw accessor, which the table converts for.
        if not in_game(path):
            continue
        for site in sites_naming_one(path, texts[path], scan_table_sites(path, texts[path]), by_name):
            found[site.decl].append(site)
    return found


class TableProposal:
    def __init__(self, decl, kind, count, sites):
        self.decl = decl
        self.kind = kind
        self.count = count  # None: a table of no fixed length
        self.sites = sites  # by index, then the whole ones

    @property
    def cpp(self):
        element = TYPES[self.kind][0]
        form = "Cell" if self.decl.form == "Cell" else "Field"
        return f"Array{form}<{element}, {self.count}>" if self.count else f"TableCell<{element}>"


ELEMENT_KIND = re.compile(r"\b(u8|s8|u16|s16|u32|s32|f32|u64|f64)\b")


def comment_count(decl, kind, texts):
    """The count of elements of KIND's width the declaration's comment gives
    (`// 4 x u32`, `// s16[9]`), else None."""
    line = (decl.typed_line or decl.line) - 1
    lines = texts[decl.path].split("\n")
    comment = lines[line].partition("//")[2] if 0 <= line < len(lines) else ""
    element = ELEMENT_KIND.search(comment)
    count = block_count("//" + comment)
    if not count or not element or width(element.group(1)) != width(kind):
        return None
    return count


TYPED_USE = r"\b(?:load|store|load_as<\w+>)\(\s*\w+\s*,[^,;()]*\b{}\b\s*[,)]"


def typed_uses(decl, texts):
    """Whether a declaration typed already is reached through load or store as one cell
    (`load(rdram, cell)`): a table of it would not compile there."""
    pattern = re.compile(TYPED_USE.format(re.escape(decl.name)))
    return any(pattern.search(text) for path, text in texts.items()
               if decl.source is None or path == decl.source)


def propose_tables(table_sites, texts):
    """(the tables proposed, what is listed and why): a declaration whose
    accesses by index all step by their width, with any whole accesses beside,
    all at one width, all of one form (cells or fields)."""
    proposals, listed = [], []
    for decl, by_index in table_sites.items():
        if decl.qualified in EXAMINED or decl.group or (decl.fixed and decl.typed_line is None):
            continue
        whole = [s for s in decl.sites if not isinstance(s, TableSite) and in_game(s.path)]
        sites = by_index + whole
        where = "; ".join(s.where(texts) for s in sites)
        if any(s.stride != width(s.kind) for s in by_index):
            listed.append((decl, f"reached at a stride not its width: {where}"))
            continue
        forms = {s.whole for s in sites}
        if len(forms) != 1:
            listed.append((decl, f"reached both as a cell and as a field: {where}"))
            continue
        form = "Cell" if forms == {True} else "Field"
        if decl.fixed and decl.form != form:
            continue
        if decl.fixed and typed_uses(decl, texts):
            listed.append((decl, f"reached by index and through load or store as one cell: {where}"))
            continue
        decl.form = form
        saved, decl.sites = decl.sites, sites
        problems = []
        kind = choose(decl, problems, texts) if not decl.fixed else decl.table_kind
        decl.sites = saved
        if decl.fixed and any(width(s.kind) != width(kind) for s in sites):
            problems.append((decl, "accessed at another width than its type"))
        if problems or not kind:
            listed.append((decl, f"accessed at widths that disagree: {where}"))
            continue
        count = comment_count(decl, kind, texts)
        if form == "Field" and not count:
            listed.append((decl, f"a field reached by index whose comment gives no count: {where}"))
            continue
        proposal = TableProposal(decl, kind, count, sites)
        decl.table = proposal
        proposals.append(proposal)
    return proposals, listed


def rewrite_table_site(site, proposal):
    """The whole access as the table's typed form writes it."""
    name = site.name
    if isinstance(site, TableSite):
        element = f"{name}.at({site.index})"
        address = f"{site.base} + {element}" if site.base else element
    else:
        first = "[0]" if proposal.count else ".at(0)"
        base, _ = last_addend(site.address)
        address = f"{base} + {name}{first}" if base else f"{name}{first}"
    rdram = site.rdram.strip()
    if site.op == "store":
        return f"{site.prefix}store({rdram}, {address}, {site.value.strip()})"
    if site.kind == proposal.kind:
        return f"{site.prefix}load({rdram}, {address})"
    return f"{site.prefix}load_as<{TYPES[site.kind][0]}>({rdram}, {address})"


def rewrite_table_declaration(text, proposal):
    decl = proposal.decl
    lines = text.split("\n")
    index = (decl.typed_line or decl.line) - 1
    pattern = TYPED_DECL if decl.fixed else (SOURCE_DECL if decl.source else DECL)
    match = pattern.match(lines[index])
    assert match and match.group("name") == decl.name, (decl.path, index + 1)
    indent = re.match(r"^[ \t]*", lines[index]).group(0)
    storage = re.match(r"^[ \t]*((?:static |inline )?)constexpr", lines[index]).group(1)
    rest = lines[index][match.end():] if decl.fixed else match.group("rest")
    lines[index] = f"{indent}{storage}constexpr {proposal.cpp} {decl.name}{{{decl.value}}};{rest}"
    return "\n".join(lines)


# ---- choosing types --------------------------------------------------------


def choose(decl, problems, texts):
    loads = [s.kind for s in decl.sites if s.op == "load"]
    stores = [s.kind for s in decl.sites if s.op == "store"]
    if decl.table_kind:
        kind = decl.table_kind
    else:
        widths = {width(k) for k in loads + stores}
        if len(widths) != 1:
            problems.append((decl, "accessed at widths " + ", ".join(str(w) for w in sorted(widths))))
            return None
        counts = collections.Counter(loads)
        if counts:
            top = max(counts.values())
            best = sorted(k for k, n in counts.items() if n == top)
            kind = decl.comment_kind if decl.comment_kind in best else best[0]
        elif any(is_float(k) for k in stores):
            kind = next(k for k in stores if is_float(k))
        elif decl.comment_kind and width(decl.comment_kind) == width(stores[0]):
            kind = decl.comment_kind
        elif any(k.startswith("s") for k in stores):
            kind = next(k for k in stores if k.startswith("s"))
        else:
            kind = stores[0]
    bad = [s for s in decl.sites if width(s.kind) != width(kind)]
    bad += [s for s in decl.sites if s.op == "store" and is_float(s.kind) != is_float(kind)]
    if bad:
        listed = "; ".join(s.where(texts) for s in bad)
        problems.append((decl, f"is {kind}, and accessed otherwise at {listed}"))
        return None
    return kind


def type_declarations(decls, texts, blocks=None):
    """(the declarations given a type, the disagreements found). A declared
    block is given none: it goes, if it is listed, into `blocks`."""
    problems = []
    typed = []
    for decl in decls:
        if not decl.sites and not decl.table_kind:
            continue
        if decl.qualified in EXAMINED or decl.table:
            continue
        if decl.block and not decl.table_kind:
            if blocks is not None:
                blocks.append(decl)
            continue
        forms = {s.whole for s in decl.sites}
        if not decl.table_kind:
            if len(forms) != 1:
                continue  # an address here and an offset there: no cell
            decl.form = "Cell" if forms == {True} else "Field"
        kind = choose(decl, problems, texts)
        if kind:
            decl.kind = kind
            typed.append(decl)
    return typed, problems


# ---- writing ---------------------------------------------------------------


def rewrite_head(site):
    """The accessor's name and opening parenthesis as the typed form has them; the arguments stay as written."""
    if site.op == "store":
        return f"{site.prefix}store("
    if site.kind == site.decl.kind:
        return f"{site.prefix}load("
    return f"{site.prefix}load_as<{TYPES[site.kind][0]}>("


def declaration_line(indent, decl, rest=""):
    if decl.kind:
        return f"{indent}{decl.storage}constexpr {decl.form}<{TYPES[decl.kind][0]}> {decl.name}{{{decl.value}}};{rest}"
    return f"{indent}{decl.storage}constexpr uint32_t {decl.name} = {decl.value};{rest}"


def rewrite_declarations(text, decls):
    lines = text.split("\n")
    # A comma declaration with a typed member is written one declaration a
    # line, its comment after the last. From the bottom up, so the lines above
    # keep their numbers.
    edits = {}
    for decl in decls:
        if decl.line == 0:
            continue
        if decl.group:
            edits[decl.group[0].span[0]] = ("group", decl.group)
        else:
            edits[decl.line] = ("one", decl)
    for line in sorted(edits, reverse=True):
        what, item = edits[line]
        if what == "group":
            first, last = item[0].span
            written = [declaration_line(item[0].indent, d) for d in item]
            written[-1] += item[0].rest
            lines[first - 1 : last] = written
            continue
        decl = item
        index = decl.line - 1
        match = (SOURCE_DECL if decl.source else DECL).match(lines[index])
        assert match and match.group("name") == decl.name, (decl.path, decl.line)
        lines[index] = declaration_line(match.group("indent"), decl, match.group("rest"))
    return "\n".join(lines)


def rewrite_table(text):
    old = "#define PHC_RACE_PLAYER_OFFSET_(name, offset, width, count, sign) inline constexpr uint32_t name = offset;"
    new = (
        "#define PHC_RACE_PLAYER_OFFSET_(name, offset, width, count, sign) \\\n"
        "    inline constexpr RecordFieldType<width, count, FieldSign::sign> name{offset};"
    )
    text = text.replace(old, new)
    old = "#define PHC_RACE_CAMERA_OFFSET_(name, offset, width, count, sign) inline constexpr uint32_t name = offset;"
    new = (
        "#define PHC_RACE_CAMERA_OFFSET_(name, offset, width, count, sign) \\\n"
        "    inline constexpr RecordFieldType<width, count, FieldSign::sign> name{offset};"
    )
    return text.replace(old, new)


def add_cell_header(text):
    if CELL_HEADER in text or '#include "game/frame/GameFunctions.h"' in text:
        return text
    includes = list(re.finditer(r'^#include "[^"]+"\n', text, re.M))
    if includes:
        at = includes[0].start()
        return text[:at] + CELL_HEADER + "\n" + text[at:]
    includes = list(re.finditer(r"^#include <[^>]+>\n", text, re.M))
    at = includes[-1].end()
    return text[:at] + "\n" + CELL_HEADER + "\n" + text[at:]


GUEST_INCLUDE = re.compile(r'^#include "execution/guest/GuestMemory\.h"\n', re.M)
PRELUDE_INCLUDE = '#include "game/frame/GameFunctions.h"'


def include_prelude(path, text):
    """A game file reaches guest memory through the prelude, never the guest-memory header itself."""
    relative = str(path.relative_to(ROOT))
    if not relative.startswith("game/") or relative in ("game/frame/GameFunctions.h", "game/frame/GuestCells.h"):
        return text
    match = GUEST_INCLUDE.search(text)
    if not match:
        return text
    replacement = "" if PRELUDE_INCLUDE in text else PRELUDE_INCLUDE + "\n"
    return text[: match.start()] + replacement + text[match.end() :]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true", help="list what would change, write nothing")
    options = parser.parse_args()

    files = sorted(
        p for d in SOURCE_DIRS for p in (ROOT / d).rglob("*") if p.suffix in (".h", ".cpp") and p.is_file()
    )
    texts = {p: p.read_text() for p in files}
    decls = scan_declarations(files) + scan_tables() + scan_typed_declarations(files, texts)
    by_name = collections.defaultdict(list)
    for decl in decls:
        by_name[decl.name].append(decl)

    sites = resolve_sites(files, texts, by_name)
    proposals, kept_tables = propose_tables(resolve_table_sites(files, texts, by_name), texts)
    # An access by index is the table's: the name its index ends in is no cell of it.
    by_index = {(s.path, s.start) for proposal in proposals for s in proposal.sites}
    sites = [s for s in sites if (s.path, s.start) not in by_index or s.decl.table]
    for decl in decls:
        if not decl.table:
            decl.sites = [s for s in decl.sites if (s.path, s.start) not in by_index]
    header_calls = {
        m.group(1)
        for path in files
        if path.suffix == ".h"
        for m in re.finditer(r"\b(\w+)\s*\(", blank_comments(texts[path]))
    }
    fields = [f for path in files for f in scan_field_parameters(path, texts[path], by_name, header_calls)]
    count_field_parameters(fields)

    blocks = []
    typed, problems = type_declarations(decls, texts, blocks)
    if problems:
        for decl, what in problems:
            print(f"{decl.path.relative_to(ROOT)}:{decl.line}: {decl.qualified} {what}", file=sys.stderr)
        print(f"typed-cells: {len(problems)} cells whose accesses disagree; examine each", file=sys.stderr)
        return 1

    # A helper's accesses through a typed field parameter are the field's.
    parameters = typed_field_parameters(fields)
    for field, kind in parameters:
        through = Decl(field.path, 0, (), field.parameter, "", None)
        through.kind = kind
        for access in field.accesses:
            access.decl = through
            sites.append(access)
    for field in fields:
        if field not in [f for f, _ in parameters]:
            passed = ", ".join(sorted({f"{d.qualified} ({d.kind})" for d, _, _ in field.decls}))
            print(f"kept: {field.path.relative_to(ROOT)}: {field.function}'s {field.parameter}, passed {passed}")

    for decl in blocks:
        print(f"block: {decl.path.relative_to(ROOT)}:{decl.line}: {decl.qualified}, {decl.block} declared: "
              "kept an address (an array of one kind is scripts/cell-components.py's)")
    for decl, why in kept_tables:
        print(f"table kept: {decl.path.relative_to(ROOT)}:{decl.typed_line or decl.line}: {decl.qualified}, {why}")
    if options.check:
        for proposal in proposals:
            decl = proposal.decl
            print(f"would make a table: {decl.path.relative_to(ROOT)}:{decl.typed_line or decl.line}: "
                  f"{decl.qualified} as {proposal.cpp}, {len(proposal.sites)} accesses")
        for decl in typed:
            if not decl.fixed and not decl.table_kind:
                print(f"would type: {decl.path.relative_to(ROOT)}:{decl.line}: {decl.qualified} as "
                      f"{decl.form}<{TYPES[decl.kind][0]}>")
    sites = [s for s in sites if not s.decl.table]
    reinterpreted = [s for s in sites if s.decl.kind and s.op == "load" and s.kind != s.decl.kind]
    for site in reinterpreted:
        print(f"load_as: {site.where(texts)} on {site.decl.qualified or site.decl.name} ({site.decl.kind})")
    converted = [s for s in sites if s.decl.kind and not s.decl.fixed or s.decl.fixed and s.head_end]
    print(f"typed-cells: {len(typed)} cells typed, {len(converted)} accesses converted, {len(reinterpreted)} load_as, "
          f"{len(parameters)} field parameters, {len(proposals)} tables")
    if options.check:
        return 0

    changed = set()
    by_file = collections.defaultdict(list)
    for site in converted:
        by_file[site.path].append((site.start, site.head_end, rewrite_head(site)))
    for field, kind in parameters:
        by_file[field.path].append((field.span[0], field.span[1], f" Field<{TYPES[kind][0]}> {field.parameter}"))
    for proposal in proposals:
        for site in proposal.sites:
            by_file[site.path].append((site.start, site.end, rewrite_table_site(site, proposal)))
    for path, edits in by_file.items():
        text = texts[path]
        for start, end, replacement in sorted(edits, reverse=True):
            text = text[:start] + replacement + text[end:]
        texts[path] = text
        changed.add(path)
    declared = collections.defaultdict(list)
    for decl in typed:
        declared[decl.path].append(decl)
    # A table's declaration keeps its one line: written first, while the lines
    # of the others still stand where they were read.
    for proposal in proposals:
        path = proposal.decl.path
        texts[path] = rewrite_table_declaration(texts[path], proposal)
        changed.add(path)
    for path, file_decls in declared.items():
        texts[path] = rewrite_declarations(texts[path], file_decls)
        changed.add(path)
    for path in set(declared) | {proposal.decl.path for proposal in proposals}:
        texts[path] = add_cell_header(texts[path])
    for path in files:
        text = include_prelude(path, texts[path])
        if text != texts[path]:
            texts[path] = text
            changed.add(path)
    race_map = ROOT / "game/race/RaceMemoryMap.h"
    texts[race_map] = rewrite_table(texts[race_map])
    changed.add(race_map)
    for path in changed:
        path.write_text(texts[path])
    subprocess.run(["clang-format-14", "-i"] + [str(p) for p in sorted(changed)], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
