"""What the scripts that read and write the game's cells share
(scripts/guest-cell-list.py, scripts/typed-cells.py, scripts/lint): the types
a guest cell can hold, each kind a checked accessor names (`load_s16`) with the
C++ type a `Cell<T>` or `Field<T>` of it holds and its width in bytes, the
cells examined and kept plain addresses, and how far a using-directive reaches."""

import re

TYPES = {
    "u8": ("uint8_t", 1),
    "s8": ("int8_t", 1),
    "u16": ("uint16_t", 2),
    "s16": ("int16_t", 2),
    "u32": ("uint32_t", 4),
    "s32": ("int32_t", 4),
    "f32": ("float", 4),
    "u64": ("uint64_t", 8),
    "f64": ("double", 8),
}

# The width of each C++ type, and the kind it is.
CPP_WIDTH = {cpp: width for cpp, width in TYPES.values()}
CPP_TO_KIND = {cpp: kind for kind, (cpp, _) in TYPES.items()}


# A comment that declares several things one after another: `9 x {u16
# length, u16 start}`, `4 x s32`, `u8[4]`, `s16 x 5`. What it comments is a
# block, whatever its first element's accesses say: one typed cell of its
# first element would be a cell of the wrong extent.
BLOCK_COMMENT = re.compile(
    r"//\s*(?:(?P<count>\d+)\s*[x\u00d7]\s*\S|\w+\s*\[\s*(?P<index>\d+)\s*\]|\w+\s*[x\u00d7]\s*(?P<after>\d+)\b)")


def block_count(comment):
    """The count a declaration's comment gives it when it declares more than one thing, else None."""
    match = BLOCK_COMMENT.search(comment or "")
    if not match:
        return None
    count = int(match.group("count") or match.group("index") or match.group("after"))
    return count if count > 1 else None


def width(kind):
    return TYPES[kind][1]


def is_float(kind):
    return kind.startswith("f")


# Cells whose accesses disagree on purpose: they stay plain addresses, read and
# written by the raw accessors, and the lint lets them be.
EXAMINED = {
    # An event's data words hold what its kind gives: a word, or a level and two bytes.
    "game::audio::event::data1": "a word or a halfword and two bytes, by the event's kind",
    # The pitch parameter arrives as a float's bits in a 32-bit parameter word and is stored as it came.
    "game::audio::resampler::ratio": "set from the bits of a parameter word",
}


# Cells and fields read at their base plus a literal offset on purpose, which
# keep that arithmetic instead of naming a component.
WHOLE_EXAMINED = {
    # A word whose low halfword is drawn: the reads take the low 16 bits at +2.
    "game::popup_task::y": "a word drawn from its low halfword",
}


_ANONYMOUS_NAMESPACE_OPEN = re.compile(r"\bnamespace\s*$")


def reach_end(code, position):
    """Where the using-directive at POSITION stops reaching in CODE (comments
    blanked): where the brace around it closes, or the text's end at file scope.
    A directive in a function reaches the rest of that function alone; one in an
    unnamed namespace reaches on past its close, since the namespace's members,
    and so what its directives nominate, are found from the scope around it."""
    depth = 0
    for index in range(position, len(code)):
        if code[index] == "{":
            depth += 1
        elif code[index] == "}":
            depth -= 1
            if depth >= 0:
                continue
            if not _ANONYMOUS_NAMESPACE_OPEN.search(code, 0, _opening_brace(code, index)):
                return index
            depth = 0
    return len(code)


def _opening_brace(code, close):
    """The brace that the one at CLOSE closes."""
    depth = 0
    for index in range(close - 1, -1, -1):
        if code[index] == "}":
            depth += 1
        elif code[index] == "{":
            if depth == 0:
                return index
            depth -= 1
    return 0
