#!/usr/bin/env python3
"""Names the components of the game's vector and array cells and fields.

A cell or record field that holds several values one after another (a
position of three words, a colour of three bytes, a pair of halfwords) is read
today at its base plus a literal offset: `load_s32(rdram, task +
billboard::velocity + 4)`. Each such declaration becomes a `VectorField<T>`
(three components of two bytes or more, named x, y and z), an
`ArrayField<T, N>` (elements named by a constant index), or the `VectorCell` and
`ArrayCell` forms of a cell at a guest address; each access at a literal offset
becomes the typed access of its component: `load(rdram, task +
billboard::velocity.y)`, `store(rdram, fogColor[2], blue)`. An access of the
first component without an offset gets `.x` or `[0]`.

The element type is the declaration's own (`Field<int32_t>`, a table's width
and sign columns), else the one its comment states (`// s32[3]`, `// 3 x s16`),
else the one its accesses use. The count is the comment's, else three when
the accesses of elements of two bytes or more reach the third and no further
(a vector). A declaration with no stated count whose accesses reach other
elements is a record or a table: its offsets are fields to name by hand, or
indexes that stay arithmetic. A read under the other sign becomes `load_as<U>`.

A block (a comment that gives bytes) or a table's entry (`// u8[2] per state`)
is left to its arithmetic, and so are the cells in WHOLE_EXAMINED
(scripts/guest_cells.py), read at an offset on purpose.

Where an access disagrees with the element (another width, an offset that is
no element's start, an element past the count), the script stops, lists it,
and writes nothing: each is examined, then mended or left as arithmetic.

    scripts/cell-components.py            # convert the tree in place
    scripts/cell-components.py --check    # list what would change, write nothing

Run from the repository root; re-run after a rebase.
"""

import argparse
import collections
import importlib.machinery
import importlib.util
import pathlib
import re
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(HERE))
from guest_cells import CPP_TO_KIND, EXAMINED, TYPES, WHOLE_EXAMINED, is_float, width  # noqa: E402


def load_typed_cells():
    loader = importlib.machinery.SourceFileLoader("phc_typed_cells", str(HERE / "typed-cells.py"))
    spec = importlib.util.spec_from_loader("phc_typed_cells", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


cells = load_typed_cells()

KIND = r"(?P<kind>[us](?:8|16|32|64)|f32|f64)"
# `s32[3]`, `u8 [4]`, `3 x s32`, `s16 x 4`: a kind and a count.
COUNT_COMMENTS = [
    re.compile(r"^\s*" + KIND + r"\s*\[(?P<count>\d+)\]"),
    re.compile(r"^\s*(?P<count>\d+)\s*[x\u00d7]\s*" + KIND + r"\b"),
    re.compile(r"^\s*" + KIND + r"\s*[x\u00d7]\s*(?P<count>\d+)\b"),
]
LONE_KIND = re.compile(r"^\s*" + KIND + r"\b(?!\s*(?:\[|x\s*\d))")

DECLARATION = re.compile(
    r"^(?P<indent>[ \t]*)(?P<storage>(?:static |inline )?)constexpr "
    r"(?:uint32_t (?P<plain>\w+) = (?P<value>[^;{}]+)"
    r"|(?P<form>Cell|Field)<(?P<cpp>\w+)> (?P<typed>\w+)\{(?P<typed_value>[^;{}]*)\}"
    r"|(?P<shape>VectorField|VectorCell|ArrayField|ArrayCell)<(?P<shape_cpp>\w+)(?:, (?P<shape_count>\w+))?> "
    r"(?P<shaped>\w+)\{(?P<shaped_value>[^;{}]*)\});(?P<rest>.*)$")

# Any accessor: raw (`load_s16(`), typed (`load(`, `store(`) or `load_as<T>(`.
ACCESS = re.compile(
    r"(?<![\w.>])(?P<prefix>(?:::)?(?:phc::)?(?:guest::)?)"
    r"(?:(?P<op>load|store)_(?P<kind>u8|s8|u16|s16|u32|s32|f32|u64|f64)|(?P<typed>load|store)|load_as<(?P<as>\w+)>)\(")
LITERAL = re.compile(r"^(?P<head>.+?)\s*\+\s*(?P<literal>0x[0-9A-Fa-f]+|\d+)u?\s*$", re.S)
AXES = "xyz"
# A comment that gives a block's bytes, or an entry of a table (`u8[2] per state`).
BLOCK_COMMENT = re.compile(r"\bbytes?\b|\bper\b")


class Declaration:
    def __init__(self, path, line, namespace, name, value, indent, storage, rest):
        self.path, self.line, self.namespace, self.name, self.value = path, line, namespace, name, value
        self.indent, self.storage, self.rest = indent, storage, rest
        self.source = path if path.suffix == ".cpp" else None
        self.typed_kind = None  # the element type the declaration already gives
        self.comment_kind, self.comment_count = None, None
        self.shape = None  # already a vector or array: "VectorField", ..., with its count
        self.shape_count = None
        self.is_cell = None  # an address (True) or a record's field (False), from its form or accesses
        self.sites = []
        self.kind = None
        self.count = None
        self.table = False  # a row of a record table: the table's macro writes it

    @property
    def qualified(self):
        return "::".join(self.namespace + (self.name,))

    def where(self):
        return f"{self.path.relative_to(ROOT)}:{self.line}: {self.qualified}"


def read_comment(decl, rest):
    comment = rest.split("//", 1)[1] if "//" in rest else ""
    if re.search(r"\bper\b|\]\s*\[", comment):
        return  # an entry of a table, or a table of several dimensions: indexed, not named
    for pattern in COUNT_COMMENTS:
        match = pattern.match(comment)
        if match:
            decl.comment_kind, decl.comment_count = match["kind"], int(match["count"])
            return
    match = LONE_KIND.match(comment)
    if match:
        decl.comment_kind = match["kind"]


def scan_declarations(files, texts):
    decls = []
    for path in files:
        relative = str(path.relative_to(ROOT))
        if not relative.startswith("game/") or path.suffix not in (".h", ".cpp"):
            continue
        scopes = cells.scopes_by_line(texts[path])
        for number, line in enumerate(texts[path].split("\n"), 1):
            match = DECLARATION.match(line)
            if not match:
                continue
            namespace, inside = scopes[number - 1] if number - 1 < len(scopes) else ((), False)
            if inside or not namespace:
                continue
            if path.suffix == ".h" and match["storage"] != "inline ":
                continue
            name = match["plain"] or match["typed"] or match["shaped"]
            value = match["value"] if match["plain"] else match["typed_value"] if match["typed"] else match[
                "shaped_value"]
            if match["plain"] and "," in value:
                continue
            decl = Declaration(path, number, namespace, name, value.strip(), match["indent"], match["storage"],
                               match["rest"])
            read_comment(decl, match["rest"])
            if match["typed"]:
                if match["cpp"] not in CPP_TO_KIND:
                    continue
                decl.typed_kind = CPP_TO_KIND[match["cpp"]]
                decl.is_cell = match["form"] == "Cell"
            elif match["shaped"]:
                if match["shape_cpp"] not in CPP_TO_KIND:
                    continue
                decl.typed_kind = CPP_TO_KIND[match["shape_cpp"]]
                decl.shape = match["shape"]
                decl.shape_count = 3 if decl.shape.startswith("Vector") else int(match["shape_count"], 0)
                decl.is_cell = decl.shape.endswith("Cell")
            decls.append(decl)
    return decls


def scan_tables():
    """The rows of the racer's and the camera's tables that hold several elements of two bytes or more."""
    decls = []
    path = ROOT / "game/race/RaceMemoryMap.h"
    if not path.exists():
        return decls
    text = path.read_text()
    for macro, namespace in cells.TABLES.items():
        start = text.index("#define " + macro)
        end = text.index("// clang-format on", start)
        for row in cells.ROW.finditer(text, start, end):
            name, offset, field_width, count, sign = row.groups()
            count = int(count, 0)
            if count == 1 or int(field_width) == 1:
                continue
            decl = Declaration(path, 0, namespace, name, offset, "", "", "")
            decl.typed_kind = cells.table_kind(int(field_width), sign)
            decl.is_cell = False
            decl.table = True
            decl.shape = "VectorField" if count == 3 else "ArrayField"
            decl.shape_count = count
            decls.append(decl)
    return decls


class Site:
    def __init__(self, path, start, head_end, close, match, rdram, address, value, head, literal, name):
        self.path, self.start, self.head_end, self.close = path, start, head_end, close
        self.prefix = match["prefix"]
        if match["op"]:
            self.op, self.kind, self.raw = match["op"], match["kind"], True
        elif match["typed"]:
            self.op, self.kind, self.raw = match["typed"], None, False
        else:
            self.op, self.kind, self.raw = "load", CPP_TO_KIND.get(match["as"]), False
            self.load_as = True
        self.rdram, self.address, self.value = rdram, address, value
        self.head = head  # the address before the literal: `task + billboard::velocity`
        self.literal = literal  # the literal offset, or None
        self.name = name  # the name the head ends with
        self.whole = False  # the head is the name alone: the declaration is an address
        self.decl = None
        self.name_end = None  # where the name ends in the text

    def where(self, texts):
        line = texts[self.path].count("\n", 0, self.start) + 1
        return f"{self.path.relative_to(ROOT)}:{line}: {texts[self.path][self.start:self.close + 1]}"


def scan_sites(path, text):
    sites = []
    code = cells.blank_comments(text)
    for match in ACCESS.finditer(code):
        args, close = cells.split_arguments(code, match.end() - 1)
        if not args:
            continue
        expected = 2 if (match["op"] or match["typed"] or "load") == "load" else 3
        if len(args) != expected:
            continue
        start, end = args[1]
        address = text[start:end]
        literal = None
        head = address
        found = LITERAL.match(address.strip())
        if found:
            head, literal = found["head"], found["literal"]
        base, name = cells.last_addend(head)
        if name is None:
            continue
        site = Site(path, match.start(), match.end(), close, match, text[args[0][0]:args[0][1]], address,
                    text[args[2][0]:args[2][1]] if expected == 3 else None, head, literal, name)
        site.whole = base is None
        # The name's end in the text: the head's end, where `.y` or `[2]` goes.
        head_at = address.index(head.strip()) if literal else address.index(address.strip())
        site.name_end = start + head_at + len(head.strip())
        site.address_end = end
        sites.append(site)
    return sites


def resolve_sites(files, texts, by_name):
    sites = []
    for path in files:
        aliases, usings, by_line = cells.file_scopes(texts[path])
        for site in scan_sites(path, texts[path]):
            line = texts[path].count("\n", 0, site.start)
            found = cells.resolve(site.name, cells.aliases_at(aliases, site.start), cells.usings_at(usings, site.start),
                                  by_line[line] if line < len(by_line) else (), by_name, path)
            if len(found) == 1:
                site.decl = found[0]
                found[0].sites.append(site)
                sites.append(site)
    return sites


def site_kind(site):
    return site.kind or site.decl.typed_kind


def choose(decl, problems, texts):
    """The element type and count of a declaration with accesses at literal offsets, or None to leave it."""
    reached = [s for s in decl.sites if s.literal is not None]
    if not reached and not decl.shape or decl.qualified in EXAMINED or decl.qualified in WHOLE_EXAMINED:
        return None
    if BLOCK_COMMENT.search(decl.rest) and not decl.comment_count and not decl.shape:
        return None  # a block of bytes or a table of entries: its accesses are arithmetic
    forms = {s.whole for s in decl.sites}
    if len(forms) != 1:
        return None  # an address here and an offset there: not one declaration's components
    is_cell = forms == {True}
    if decl.is_cell is not None and decl.is_cell != is_cell:
        return None
    kinds = [site_kind(s) for s in decl.sites if site_kind(s)]
    kind = decl.typed_kind or decl.comment_kind
    if kind is None:
        loads = collections.Counter(k for s, k in zip(decl.sites, kinds) if s.op == "load")
        kind = (loads.most_common(1)[0][0] if loads else kinds[0]) if kinds else None
    if kind is None:
        return None
    element = width(kind)
    bad = []
    indexes = []
    for site in decl.sites:
        offset = int(site.literal, 0) if site.literal is not None else 0
        accessed = site_kind(site)
        if accessed is None or width(accessed) != element or offset % element:
            bad.append(site)
            continue
        if site.op == "store" and site.raw and is_float(accessed) != is_float(kind):
            bad.append(site)
            continue
        indexes.append(offset // element)
    count = decl.shape_count or decl.comment_count
    if count is None:
        if element < 2 or max(indexes, default=0) != 2:
            return None  # no stated count: a record's fields or a table's entries, named by hand or indexed
        count = 3
    bad += [s for s in decl.sites if s.literal is not None and s not in bad and
            int(s.literal, 0) // element >= count]
    if bad:
        listed = "; ".join(s.where(texts) for s in bad)
        problems.append((decl, f"holds {count} x {kind}, and is accessed otherwise at {listed}"))
        return None
    if count < 2:
        return None
    decl.kind, decl.count, decl.is_cell = kind, count, is_cell
    return decl


def shape_of(decl):
    vector = decl.count == 3 and width(decl.kind) >= 2
    return ("Vector" if vector else "Array") + ("Cell" if decl.is_cell else "Field")


def declaration_text(decl):
    cpp = TYPES[decl.kind][0]
    shape = shape_of(decl)
    spelled = f"{shape}<{cpp}>" if shape.startswith("Vector") else f"{shape}<{cpp}, {decl.count}>"
    return f"{decl.indent}{decl.storage}constexpr {spelled} {decl.name}{{{decl.value}}};{decl.rest}"


def component(decl, index):
    return f".{AXES[index]}" if shape_of(decl).startswith("Vector") else f"[{index}]"


def rewrite_site(site, texts):
    """The edits that make a site the typed access of its component: (start, end, replacement)."""
    decl = site.decl
    kind = site_kind(site)
    index = int(site.literal, 0) // width(decl.kind) if site.literal is not None else 0
    edits = []
    if site.raw:
        if site.op == "store":
            head = f"{site.prefix}store("
        elif kind == decl.kind:
            head = f"{site.prefix}load("
        else:
            head = f"{site.prefix}load_as<{TYPES[kind][0]}>("
        edits.append((site.start, site.head_end, head))
    elif getattr(site, "load_as", False) and kind == decl.kind:
        edits.append((site.start, site.head_end, f"{site.prefix}load("))
    # `head + 4` becomes `head.y`: the literal goes, the component follows the name.
    edits.append((site.name_end, site.address_end, component(decl, index)))
    return edits


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true", help="list what would change, write nothing")
    options = parser.parse_args()
    cells.ROOT = ROOT

    files = sorted(p for d in cells.SOURCE_DIRS for p in (ROOT / d).rglob("*")
                   if p.suffix in (".h", ".cpp") and p.is_file())
    texts = {p: p.read_text() for p in files}
    decls = scan_declarations(files, texts) + scan_tables()
    by_name = collections.defaultdict(list)
    for decl in decls:
        by_name[decl.name].append(decl)
    # Other declarations of the same names (typed or not) keep a lookup from taking the wrong one.
    tables = cells.scan_tables() if (ROOT / "game/race/RaceMemoryMap.h").exists() else []
    for other in cells.scan_declarations(files) + cells.scan_typed_declarations(files, texts) + tables:
        if not any(d.qualified == other.qualified and d.source == other.source for d in by_name[other.name]):
            by_name[other.name].append(other)
    resolve_sites(files, texts, by_name)

    problems = []
    chosen = [d for d in decls if choose(d, problems, texts)]
    if problems:
        for decl, what in problems:
            print(f"{decl.where()} {what}", file=sys.stderr)
        print(f"cell-components: {len(problems)} declarations whose accesses disagree; examine each",
              file=sys.stderr)
        return 1

    edits = collections.defaultdict(list)
    count = 0
    for decl in chosen:
        if not decl.table and not (decl.shape and decl.shape == shape_of(decl) and decl.shape_count == decl.count):
            lines = texts[decl.path].split("\n")
            start = sum(len(line) + 1 for line in lines[: decl.line - 1])
            edits[decl.path].append((start, start + len(lines[decl.line - 1]), declaration_text(decl)))
        for site in decl.sites:
            for edit in rewrite_site(site, texts):
                edits[site.path].append(edit)
            count += 1
            if site.op == "load" and site_kind(site) != decl.kind:
                print(f"load_as: {site.where(texts)} on {decl.qualified} ({decl.kind})")
    print(f"cell-components: {len(chosen)} declarations, {count} accesses named")
    if options.check:
        return 0
    for path, file_edits in edits.items():
        text = texts[path]
        for start, end, replacement in sorted(set(file_edits), reverse=True):
            text = text[:start] + replacement + text[end:]
        path.write_text(text)
    if edits:
        subprocess.run(["clang-format-14", "-i"] + [str(p) for p in sorted(edits)], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
