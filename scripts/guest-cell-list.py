#!/usr/bin/env python3
"""Writes the list of the game's guest cells from its memory maps.

Every cell a memory map declares in namespace game is listed with its address,
its extent and the width of one element, so the cell-overlap test and the
write watch read the maps themselves and a new cell is in them as it is
declared:

- `inline constexpr Cell<T> name{address};` is a cell of one T, or of the
  elements its comment counts (`// s16 x 4`, `// 4 x s16`, `// u8 [4][3]`);
  a `VectorCell<T>` is three Ts and an `ArrayCell<T, N>` N of them;
- `inline constexpr uint32_t name = address;  // u8` is a cell of the width its
  comment names first (`// s16, the alpha`, `// 3 x u8`), or of the bytes it
  gives (`// 16 bytes`, `// 16 x 32 bytes`, `// 32-byte work area`,
  `// front_end_session::size bytes`);
- `kNameGlobalsStart` and `kNameGlobalsEnd` (one past), or `kNameBlockStart`
  and `kNameBlockEnd`, are a block, a range its owner clears or keeps whole,
  which its own cells lie inside;
- a cell given as another cell, or as a cell or record plus an offset
  (`{menuWidgetTasks + 12}`, `{frontEndSession + front_end_session::gameMode}`),
  is declared as that cell: they name the same bytes and may overlap; so is
  a cell whose comment says it is `one with` other cells (`// 3 x u8, one
  with mainMenuSettingsByte`), for bytes two maps name apart.

Everything else (record fields in their own namespaces, counts, slots, ROM
offsets, addresses of game data without a stated width) is no cell. A
comment whose width disagrees with the cell's type stops the script (the sign
is the type's to say).

    scripts/guest-cell-list.py [--root DIR] [--function NAME] --out FILE.cpp HEADER...

Headers are given from the repository root; the owner of a cell is the
folder of its header under game/.
"""

import argparse
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from guest_cells import CPP_WIDTH, TYPES  # noqa: E402

DECLARATION = re.compile(
    r"^inline constexpr (?:(?:Cell<(?P<type>\w+)>|VectorCell<(?P<vector>\w+)>|ArrayCell<(?P<array>\w+), (?P<count>\w+)>)"
    r" (?P<cell>\w+)\{(?P<init>.*)\};"
    r"|uint32_t (?P<plain>\w+) = (?P<value>[^;]*);)\s*(?://\s*(?P<comment>.*))?$"
)
TABLE = re.compile(r"^inline constexpr TableCell<\w+> (?P<name>\w+)\{(?P<init>[^;]*)\};")
NAMESPACE_OPEN = re.compile(r"^namespace (\w+) \{")
NAMESPACE_CLOSE = re.compile(r"^\}\s*//\s*namespace")
KIND = r"(?P<kind>[us](?:8|16|32|64)|f32|f64)"
COUNT_AFTER = re.compile(r"^" + KIND + r"\s*(?:x\s*(?P<count>\d[\d,]*)\b|(?P<dims>(?:\s*\[\d+\])+))?\s*(?:$|[,;(])")
COUNT_BEFORE = re.compile(r"^(?P<count>\d[\d,]*) x " + KIND + r"\b")
BYTES = re.compile(r"^(?P<bytes>\d[\d,]*(?: x \d[\d,]*)?|[\w:]+(?: \* [\w:]+)?)(?:-byte\b| bytes\b)")
IDENTIFIER = re.compile(r"^([A-Za-z_]\w*)")
ONE_WITH = re.compile(r"\bone with (\w+(?:(?:, | and )\w+)*)")


class ListError(Exception):
    pass


def extent(comment):
    """(kind or None, element count or byte count expression) the comment states, or None."""
    if comment is None:
        return None
    text = comment.strip()
    match = COUNT_BEFORE.match(text)
    if match:
        return match["kind"], match["count"].replace(",", "")
    match = COUNT_AFTER.match(text)
    if match:
        count = 1
        if match["count"]:
            count = int(match["count"].replace(",", ""))
        elif match["dims"]:
            for dim in re.findall(r"\d+", match["dims"]):
                count *= int(dim)
        return match["kind"], str(count)
    match = BYTES.match(text)
    if match:
        return None, match["bytes"].replace(",", "").replace(" x ", " * ")
    return None


def one_with(comment):
    """The cells a comment declares this one to be one with."""
    match = ONE_WITH.search(comment or "")
    return re.split(r", | and ", match.group(1)) if match else []


def owner_of(path):
    parts = pathlib.PurePosixPath(path).parts
    if parts[0] != "game" or len(parts) < 3:
        raise ListError(f"{path}: not a header under game/")
    return "/".join(parts[1:-1])


def scan(path, text):
    """The cells and blocks a header declares in namespace game, in its order."""
    cells = []
    starts = {}
    ends = {}
    depth = []
    owner = owner_of(path)
    lines = text.splitlines()
    number = 0
    while number < len(lines):
        line = lines[number].strip()
        number += 1
        # A declaration that goes on over several lines is read as one.
        if line.startswith("inline constexpr ") and ";" not in line.split("//")[0]:
            while number < len(lines) and ";" not in line.split("//")[0]:
                line = line.split("//")[0].rstrip() + " " + lines[number].strip()
                number += 1
        opened = NAMESPACE_OPEN.match(line)
        if opened:
            depth.append(opened.group(1))
            continue
        if NAMESPACE_CLOSE.match(line):
            if depth:
                depth.pop()
            continue
        if depth != ["game"]:
            continue
        # A table of no fixed length is listed as the plain address it starts
        # at, with the extent its comment states.
        line = TABLE.sub(r"inline constexpr uint32_t \g<name> = \g<init>;", line)
        match = DECLARATION.match(line)
        if not match:
            continue
        where = f"{path}:{number}"  # the declaration's last line
        if match["cell"]:
            name = match["cell"]
            cpp = match["type"] or match["vector"] or match["array"]
            if cpp not in CPP_WIDTH:
                raise ListError(f"{where}: {name} is a Cell of {cpp}, no width the list knows")
            width = CPP_WIDTH[cpp]
            stated = extent(match["comment"])
            count = "1"
            # A vector or an array of cells: its type gives the count.
            typed_count = "3" if match["vector"] else match["count"]
            if typed_count is not None:
                count = str(int(typed_count, 0)) if re.match(r"^(0x[0-9A-Fa-f]+|\d+)$", typed_count) else typed_count
                if stated is not None and stated[0] is not None and (
                        TYPES[stated[0]][1] != width or stated[1] not in ("1", count)):
                    raise ListError(f"{where}: {name} holds {count} x {cpp} but its comment says "
                                    f"{stated[1]} x {stated[0]}")
                stated = None
            if stated is not None:
                kind, amount = stated
                if kind is not None:
                    if TYPES[kind][1] != width:
                        raise ListError(f"{where}: {name} is a Cell<{cpp}> but its comment says {kind}")
                    count = amount
                else:
                    count = f"({amount}) / {width}"
            size = str(width) if count == "1" else f"{count} * {width}"
            cells.append(dict(name=name, size=size, element=width, owner=owner, init=match["init"], where=where,
                              one_with=one_with(match["comment"])))
            continue
        name = match["plain"]
        value = match["value"].strip()
        if re.match(r"^k[A-Z]\w*(?:Globals|Block)Start$", name):
            starts[name[1:-5]] = (value, where)
            continue
        if re.match(r"^k[A-Z]\w*(?:Globals|Block)End$", name):
            ends[name[1:-3]] = (value, where)
            continue
        if not re.match(r"^[a-z]", name) or re.match(r"^k[A-Z0-9]", name):
            continue
        stated = extent(match["comment"])
        if stated is None:
            continue
        kind, amount = stated
        if kind is not None:
            width = TYPES[kind][1]
            size = str(width) if amount == "1" else f"{amount} * {width}"
        else:
            width = 1
            size = amount
        cells.append(dict(name=name, size=size, element=width, owner=owner, init=value, where=where,
                          one_with=one_with(match["comment"])))
    for stem, (_, where) in starts.items():
        if stem not in ends:
            raise ListError(f"{where}: k{stem}Start has no k{stem}End")
    for stem, (_, where) in ends.items():
        if stem not in starts:
            raise ListError(f"{where}: k{stem}End has no k{stem}Start")
    blocks = [
        dict(name=stem[0].lower() + stem[1:], start=f"k{stem}Start", end=f"k{stem}End", owner=owner, where=where)
        for stem, (_, where) in starts.items()
    ]
    return cells, blocks


def alias_roots(cells):
    """Each cell's alias group: the first name of the cells declared as one."""
    by_name = {cell["name"]: cell for cell in cells}
    root = {}

    def find(name, seen=()):
        if name in root:
            return root[name]
        if name in seen:
            raise ListError(f"{by_name[name]['where']}: {name} is declared as itself")
        init = " ".join(by_name[name]["init"].split())
        first = IDENTIFIER.match(init)
        base = first.group(1) if first else None
        if base in by_name and base != name:
            root[name] = find(base, seen + (name,))
        elif base is not None:
            # A record the maps give no extent: cells declared by the same
            # expression are one.
            root[name] = init
        else:
            root[name] = name
        return root[name]

    for cell in cells:
        find(cell["name"])
    # Groups a comment declares one are joined under the first group's name.
    order = {cell["name"]: index for index, cell in enumerate(cells)}
    for cell in cells:
        for other in cell["one_with"]:
            if other not in by_name:
                raise ListError(f"{cell['where']}: {cell['name']} is one with {other}, which no map declares")
            first, second = sorted((root[cell["name"]], root[other]), key=lambda group: order.get(group, len(order)))
            for name, group in root.items():
                if group == second:
                    root[name] = first
    # A group of one declares nothing.
    members = {}
    for name, group in root.items():
        members.setdefault(group, []).append(name)
    return {name: (group if len(members[group]) > 1 else None) for name, group in root.items()}


def render(headers, cells, blocks, aliases, function):
    lines = [
        "// Generated by scripts/guest-cell-list.py from the memory maps named below:",
        "// edit the maps, not this list. Its own source, so that only it includes",
        "// every map at once.",
        "",
        "#include <cstdint>",
        "#include <vector>",
        "",
        '#include "tests/game/GuestCellRegistry.h"',
        "",
    ]
    lines += [f'#include "{header}"' for header in headers]
    lines += [
        "",
        "namespace phc::test::guest_cells {",
        "",
        "// Every cell and block the maps declare, in the order of the maps.",
        f"std::vector<Cell> {function}() {{",
        "    using namespace game;",
        "    return {",
    ]
    for cell in cells:
        alias = aliases.get(cell["name"])
        alias_text = '"' + alias.replace('"', '\\"') + '"' if alias else "nullptr"
        lines.append(
            f'        {{"{cell["name"]}", static_cast<uint32_t>({cell["name"]}), static_cast<uint32_t>({cell["size"]}), '
            f'{cell["element"]}, "{cell["owner"]}", Kind::written, {alias_text}}},'
        )
    for block in blocks:
        lines.append(
            f'        {{"{block["name"]}", static_cast<uint32_t>({block["start"]}), '
            f'static_cast<uint32_t>({block["end"]} - {block["start"]}), 1, "{block["owner"]}", Kind::block, nullptr}},'
        )
    lines += ["    };", "}", "", "}  // namespace phc::test::guest_cells", ""]
    return "\n".join(lines)


def build(root, headers, function="mapCells"):
    cells = []
    blocks = []
    for header in headers:
        text = (root / header).read_text()
        found, found_blocks = scan(header, text)
        cells += found
        blocks += found_blocks
    seen = {}
    for cell in cells + blocks:
        if cell["name"] in seen:
            raise ListError(f"{cell['where']}: {cell['name']} is declared in {seen[cell['name']]} too")
        seen[cell["name"]] = cell["where"]
    aliases = alias_roots(cells)
    return render(headers, cells, blocks, aliases, function)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=".", help="the repository root")
    parser.add_argument("--out", required=True, help="the source to write")
    parser.add_argument("--function", default="mapCells", help="the name of the function that returns the list")
    parser.add_argument("headers", nargs="+")
    args = parser.parse_args()
    root = pathlib.Path(args.root)
    headers = sorted(set(args.headers))
    try:
        text = build(root, headers, args.function)
    except ListError as error:
        print(f"guest-cell-list: {error}", file=sys.stderr)
        return 1
    out = pathlib.Path(args.out)
    # Written only when it changes, so it is not compiled again for nothing.
    if not out.exists() or out.read_text() != text:
        out.parent.mkdir(parents=True, exist_ok=True)
        out.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
