#!/usr/bin/env python3
"""Writes the screens' table readers the synthetic cartridge carries (tests/fixtures/SyntheticCartridgeReaders.def).

readers.c is compiled for the VR4300 with Debian's MIPS cross compiler and linked at CODE, its calls going to
one `jr ra; nop` stub per routine at STUBS and its tables at addresses a seeded generator draws from TABLE_SPAN,
each holding the content below. The output holds every span (the stubs, the code, each table) as bytes at its
N64 address, and the SHA-256 of readers.c, of the symbols it links against and of this script, which a test
compares with the files so that the
cartridge never carries readers older than their source. The cartridge is built without the cross tools; only
this script needs them.

Usage: cartridge_readers.py [OUTPUT]
"""
import hashlib
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reader_symbols import ROUTINES, symbols  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", "..", ".."))
OUTPUT = os.path.join(ROOT, "tests", "fixtures", "SyntheticCartridgeReaders.def")
SOURCE = os.path.join(HERE, "readers.c")
SYMBOLS = os.path.join(HERE, "reader_symbols.py")

# Spans of the main code that no function list names and no table of the game
# or the cartridge uses (the cartridge checks the bytes it overwrites are zero):
# tables below the cartridge's data at 0x80090000..0x80090200; the stubs and the
# code above it, then more tables from the next 256-byte boundary on.
TABLES_BELOW = (0x8008D000, 0x80090000)
STUBS = 0x80090200
CODE = 0x80090600
SPAN_END = 0x80096E00
TABLE_GAP = 64
SEED = 119


def matrix(rows):
    """A console matrix of four rows of four values: the s15.16 values' whole parts, then their fractions."""
    fixed = [round(v * 65536) for row in rows for v in row]
    return struct.pack(">16h", *[f >> 16 for f in fixed]) + struct.pack(">16H", *[f & 0xFFFF for f in fixed])


def scripts(size, *entries):
    """MenuGlyphScripts of the codes given, each padded to its table's entry size."""
    return b"".join(struct.pack(f">{len(codes)}H", *codes) + bytes(size - 2 * len(codes)) for codes in entries)


# What the cartridge's screens read from each table. Strings in upper case (the
# title's corner text is drawn by the drawer that shows 32..95 only).
TABLES = {
    "startPromptText": b"PRESS START\0",
    "startPromptNoControllerText": b"CONNECT A CONTROLLER\0",
    "titleMenuCornerText": b"V1.0\0",
    "mainMenuViewportAspect": struct.pack(">f", 1.375),
    "modeSelectViewportAspect": struct.pack(">f", 1.375),
    "settingsViewportAspect": struct.pack(">f", 1.375),
    "raceSetupViewportAspect": struct.pack(">f", 1.375),
    "splitscreenSelectViewportAspect": struct.pack(">f", 1.375),
    "raceTypeSelectViewportAspect": struct.pack(">f", 1.375),
    "splitscreenSelectEntryFeeFormat": b"$%d\0",
    "raceTypeSelectEntryFeeFormat": b"$%d\0",
    # set-up, opening, letterbox: three aspects a viewport's projection tells apart
    "titleDemoViewportAspects": struct.pack(">3f", 1.25, 1.5, 1.625),
    "mainMenuDemoViewportAspects": struct.pack(">5f", 1.375, 1.375, 1.375, 1.375, 1.375),
    # the race window is 320 by 140, the full screen 320 by 240; 2.25 - 0.875 = 1.375
    "modePreviewWindowAspect": struct.pack(">f", 2.25),
    "modePreviewZoomAspectStart": struct.pack(">d", 2.25),
    "modePreviewZoomAspectDelta": struct.pack(">d", -0.875),
    "modePreviewFullAspect": struct.pack(">f", 1.375),
    "trainingWindowAspect": struct.pack(">f", 2.25),
    "trainingZoomAspectStart": struct.pack(">d", 2.25),
    "trainingZoomAspectDelta": struct.pack(">d", -0.875),
    "trainingFullAspect": struct.pack(">f", 1.375),
    "characterSelectViewportAspect": struct.pack(">f", 1.375),
    # The widgets draw roster index r at position r + 1 and the extra character, 5, at position 0.
    "characterSelectRosterOrder": struct.pack(">6H", 5, 0, 1, 2, 3, 4),
    "modePreviewRaceDurations": struct.pack(">12h", 0, *[600] * 11),  # entry 0 unused
    "saveMenuPanelNumberFormat": b"%dP\0",
    "saveMenuPanelMoneyFormat": b"$%d\0",
    "playerNumberFormat": b"%dP\0",
    "characterNumberFormat": b"NO.%d\0",
    "characterPanelNumbers": struct.pack(">6H", 1, 2, 3, 4, 5, 6),
    "cursorMarkerFrames": struct.pack(">4H", 24, 25, 26, 27),
    "characterSelectVoiceSounds": struct.pack(">6H", 11, 12, 13, 14, 15, 16),
    "saveMenuNoPakText": b"NO CONTROLLER PAK\0",
    "characterSelectBannerScripts": struct.pack(">28H", 1, 2, 0xFFFE, 3, 0xFFFF, *[0] * 23)
    + struct.pack(">28H", 4, 5, 0xFFFD, 6, 0xFFFF, *[0] * 23),
    "trainingLessonHeaderScript": struct.pack(">12H", 11, 12, 13, 13, 14, 15, 0xFFFE, 16, 0xFFFE, 0, 0xFFFF, 0),
    "trainingLessonTitleScripts": b"".join(struct.pack(">20H", *[20 + n] * 3, 0xFFFF, *[0] * 16)
                                           for n in range(1, 10)),
    "trainingLessonTitleX": struct.pack(">10h", 0, *[-24] * 9),  # entry 0 unused
    "modePreviewGridCaptionScript": struct.pack(">5H", 7, 8, 0xFFFE, 9, 0xFFFF),
    "settingsCaptionScript": struct.pack(">4H", 3, 1, 4, 0xFFFF),
    "characterStatRatings": bytes([6, 4, 5, 5, 6, 4, 4, 5, 6, 7, 3, 5, 3, 7, 5, 5, 5, 5]),
    # up, down, left, right: the upper row 1-5 over the lower 6-11, the back button 12 right of both rows
    "modePreviewGridNeighbours": bytes([0, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 5, 12, 13, 14, 15])
    + bytes([0, 6, 7, 8, 9, 10, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15])
    + bytes([0, 1, 1, 2, 3, 4, 6, 6, 7, 8, 9, 10, 5, 13, 14, 15])
    + bytes([0, 2, 3, 4, 5, 12, 7, 8, 9, 10, 11, 12, 12, 13, 14, 15]),
    "modePreviewMenuAspect": struct.pack(">f", 1.375),
    "menuBoardStaticMatrix": matrix([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, -8, 0, 1]]),
    "playerCountOptionLabels": scripts(20, [1, 0xFFFE, 16, 0xFFFF], [2, 0xFFFE, 16, 0xFFFF], [3, 0xFFFE, 16, 0xFFFF],
                                       [4, 0xFFFE, 16, 0xFFFF]),
    "raceSetupPromptScripts": scripts(104, [5, 6, 7, 0xFFFF], [8, 9, 0xFFFF], [8, 10, 0xFFFF], [11, 12, 0xFFFF],
                                      [13, 14, 0xFFFF]),
    "splitscreenSelectPortraitScripts": scripts(140, *[[20 + k, 0xFFFE, 21 + k, 0xFFFF] for k in range(6)]),
    "raceTypeSelectPortraitScripts": scripts(140, *[[30 + k, 0xFFFD, 31 + k, 0xFFFF] for k in range(4)]),
    # the four players' panels, two by two
    "saveMenuHomePanelPositions": struct.pack(">8h", -144, -64, 0, -64, -144, 16, 0, 16),
    "titleMenuSparklePositions": struct.pack(">2h", 40, -60),
}
# The texts the mode description panel's two pointer tables lead to: by preview number 1 to 11, a description of
# one page and a title of two glyphs.
TEXTS = {"modePreviewDescriptionTexts": [[40 + n, 0xFFFE, 41, 0xFFFF] for n in range(1, 12)],
         "modePreviewTitleTexts": [[20 + n, 21, 0xFFFF] for n in range(1, 12)]}
POINTERS = {"modePreviewDescriptionScripts": "modePreviewDescriptionTexts",
            "modePreviewTitleScripts": "modePreviewTitleTexts"}
TABLES.update({name: bytes(4 * 12) for name in POINTERS})  # written once the texts are placed
# the option cards' tiles: frames of the sheets' first glyph rows
TABLES["splitscreenCardTileTable"] = struct.pack(">105H", *[n % 16 for n in range(105)])
TABLES["raceTypeCardTileTable"] = struct.pack(">84H", *[n % 16 for n in range(84)])
TABLES["trainingDialogScripts"] = b"".join(struct.pack(">4H", 1 + k, 0xFFFE, 2 + k, 0xFFFF) + bytes(752)
                                           for k in range(10))
# Read by the readers, bound by no recipe, or, for the demos' and the previews' race tables, by none on the
# cartridge, which carries no race recordings for their entries to give: zero bytes of their size.
UNRECOVERED = {"trainingLessonEndSections": 20, "saveMenuStatusScripts": 76, "modePreviewIconFrames": 16,
               "mainMenuDemoTable": 5 * 16, "modePreviewRaceTable": 12 * 12,
               **{name: 2 * sum(map(len, texts)) for name, texts in TEXTS.items()}}


def text_bytes(texts):
    return b"".join(struct.pack(f">{len(codes)}H", *codes) for codes in texts)


def pointer_table(texts, place):
    """Entry 0 unused, entry n the n-th text's address."""
    at, entries = place, []
    for codes in texts:
        entries.append(at)
        at += 2 * len(codes)
    return struct.pack(">12I", 0, *entries)


def digest(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


def table_places(first):
    """Each table at an 8-byte aligned address of TABLES_BELOW or from first to SPAN_END, TABLE_GAP bytes past the
    end of any other at least."""
    rng = random.Random(SEED)
    spans = [TABLES_BELOW, (first, SPAN_END)]
    places, taken = {}, []
    sizes = {**{name: len(content) for name, content in TABLES.items()}, **UNRECOVERED}
    for name in sorted(sizes, key=lambda n: -sizes[n]):  # the largest first, while there is room for them
        for _ in range(100000):
            begin, end = rng.choice([span for span in spans if span[1] - span[0] > sizes[name]])
            address = rng.randrange(begin, end - sizes[name], 8)
            if all(address >= other + size + TABLE_GAP or address + sizes[name] + TABLE_GAP <= other
                   for other, size in taken):
                break
        else:
            sys.exit(f"cartridge_readers.py: no room left for {name} ({sizes[name]} bytes)")
        places[name] = address
        taken.append((address, sizes[name]))
    return places


def tool(name):
    path = shutil.which(f"mips-linux-gnu-{name}")
    if not path:
        sys.exit(f"cartridge_readers.py: mips-linux-gnu-{name} is not installed (scripts/setup --tests)")
    return path


def linked_code(places, work):
    obj, elf, code = (os.path.join(work, n) for n in ("readers.o", "readers.elf", "readers.bin"))
    subprocess.run([tool("gcc"), "-O2", "-G0", "-mno-abicalls", "-fno-pic", "-march=vr4300", "-Wall", "-Werror",
                    "-c", SOURCE, "-o", obj], check=True)
    subprocess.run([tool("ld"), "-EB", "-nostdlib", "-N", f"-Ttext=0x{CODE:08X}", "-e", "0",
                    *[f"--defsym={s}=0x{a:08X}" for s, a in symbols(STUBS, places).items()], "-o", elf, obj],
                   check=True)
    subprocess.run([tool("objcopy"), "-O", "binary", "--only-section=.text", "--only-section=.rodata", elf, code],
                   check=True)
    listing = subprocess.run([tool("nm"), elf], capture_output=True, text=True, check=True).stdout
    sections = subprocess.run([tool("objdump"), "-h", elf], capture_output=True, text=True, check=True).stdout
    for name in re.findall(r"^\s*\d+\s+(\.\S+)\s+([0-9a-f]+)", sections, re.M):
        if name[0] not in (".text", ".rodata", ".reginfo", ".MIPS.abiflags", ".pdr", ".comment", ".gnu.attributes",
                           ".mdebug.abi32") and int(name[1], 16):
            sys.exit(f"cartridge_readers.py: the readers have a {name[0]} section the cartridge would not carry")
    functions = {m.group(2): int(m.group(1), 16)
                 for m in re.finditer(r"^(?:f{8})?([0-9a-f]{8}) T (\w+)$", listing, re.M)}
    return open(code, "rb").read(), functions


def byte_lines(data):
    lines = []
    for at in range(0, len(data), 16):
        lines.append("    " + ", ".join(f"0x{b:02X}" for b in data[at:at + 16]) + ",")
    return lines


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else OUTPUT
    if STUBS + 8 * len(ROUTINES) > CODE:
        sys.exit(f"cartridge_readers.py: the {len(ROUTINES)} routines' stubs reach into the readers' code")
    with tempfile.TemporaryDirectory() as work:
        # the code's size does not depend on where the tables are: the tables start past it
        size = len(linked_code({name: SPAN_END for name in list(TABLES) + list(UNRECOVERED)}, work)[0])
        if CODE + size > SPAN_END:
            sys.exit(f"cartridge_readers.py: the readers' {size} bytes reach past 0x{SPAN_END:08X}")
        places = table_places((CODE + size + 0xFF) & ~0xFF)
        code, functions = linked_code(places, work)
    spans = [("stubs", STUBS, b"".join(struct.pack(">II", 0x03E00008, 0) for _ in ROUTINES)), ("code", CODE, code)]
    for name, texts in POINTERS.items():
        TABLES[name] = pointer_table(TEXTS[texts], places[texts])
    spans += [(name, places[name], TABLES[name]) for name in TABLES]
    spans += [(name, places[name], text_bytes(TEXTS[name]) if name in TEXTS else bytes(size))
              for name, size in UNRECOVERED.items()]
    out = ["// Generated by tests/game/frame/recovery_readers/cartridge_readers.py; do not edit.",
           f"// readers.c SHA-256 {digest(SOURCE)}",
           f"// cartridge_readers.py SHA-256 {digest(os.path.abspath(__file__))}",
           f"// reader_symbols.py SHA-256 {digest(SYMBOLS)}",
           "// PHC_CARTRIDGE_READER_FUNCTION(name, address): a reader's entry.",
           "// PHC_CARTRIDGE_READER_SPAN(name, address, bytes...): the stubs the readers call, their code (with its",
           "// constants) or a table, which the recovery binds when its name is an entry's."]
    entries = sorted((address, name) for name, address in functions.items() if not name.startswith("_"))
    for address, name in entries:
        out.append(f"PHC_CARTRIDGE_READER_FUNCTION({name}, 0x{address:08X}u)")
    for name, address, data in spans:
        out.append(f"PHC_CARTRIDGE_READER_SPAN({name}, 0x{address:08X}u,")
        body = byte_lines(data)
        body[-1] = body[-1].rstrip(",") + ")"
        out.extend(body)
    with open(output, "w") as file:
        file.write("\n".join(out) + "\n")
    print(f"{output}: {len(code)} bytes of code, {len(TABLES) + len(UNRECOVERED)} tables")


if __name__ == "__main__":
    main()
