"""The types a guest cell can hold, for the scripts that read and write the
game's cells (scripts/guest-cell-list.py, scripts/typed-cells.py): each kind a
checked accessor names (`load_s16`) with the C++ type a `Cell<T>` or `Field<T>`
of it holds and its width in bytes."""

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


def width(kind):
    return TYPES[kind][1]


def is_float(kind):
    return kind.startswith("f")
