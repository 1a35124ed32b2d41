#!/usr/bin/env python3
"""The screen data recovery finds each table from the code that reads it, and binds nothing it cannot check.

The readers (recovery_readers/*.c) are compiled for the VR4300 with the MIPS
cross compiler and linked into a synthetic code-and-data image, their calls to
stubs and their tables at addresses drawn from a seeded generator. Without the
cross tools the test is skipped (exit 77), but fails under CI=true.

Usage: ScreenDataRecoveryTest.py RECOVERY SOURCE_DIR WORK_DIR
"""
import contextlib
import hashlib
import importlib.util
import io
import os
import pickle
import random
import re
import shutil
import struct
import subprocess
import sys

recovery, source, work = sys.argv[1:4]
readers = os.path.join(os.path.dirname(os.path.abspath(__file__)), "recovery_readers")
sys.path.insert(0, readers)
from reader_symbols import ROUTINES, symbols  # noqa: E402
screen_map = f"{source}/game/screens/ScreensMemoryMap.h"
demo_map = f"{source}/game/screens/demos/FrontEndRaces.h"
os.makedirs(work, exist_ok=True)

TOOLS = {name: shutil.which(f"mips-linux-gnu-{name}") for name in ("gcc", "ld", "objcopy", "nm")}
if not all(TOOLS.values()):
    missing = ", ".join(f"mips-linux-gnu-{n}" for n, path in TOOLS.items() if not path)
    if os.environ.get("CI") in ("true", "1"):
        print(f"FAIL the MIPS cross tools that scripts/setup --tests installs are missing under CI: {missing}")
        sys.exit(1)
    print(f"skipped: {missing} not installed")
    sys.exit(77)

IMAGE_VRAM, IMAGE_ROM, IMAGE_END = 0x80000400, 0x1000, 0x800E29C0


def matrix(rows):
    """A console matrix of four rows of four values: the s15.16 values' whole parts, then their fractions."""
    fixed = [round(v * 65536) for row in rows for v in row]
    return struct.pack(">16h", *[f >> 16 for f in fixed]) + struct.pack(">16H", *[f & 0xFFFF for f in fixed])


def scripts(size, *entries):
    """MenuGlyphScripts of the codes given, each padded to its table's entry size."""
    return b"".join(struct.pack(f">{len(codes)}H", *codes) + bytes(size - 2 * len(codes)) for codes in entries)


# A turned and scaled board, moved: no symmetry a swapped row or column keeps.
BOARD_MATRIX = [[0.5, 0, -0.75, 0], [0, 1.25, 0, 0], [0.75, 0, 0.5, 0], [12.5, -3, 40.25, 1]]
CODE = 0x80004000  # where the readers' code goes
STUBS = 0x80000450  # one `jr ra; nop` per routine the readers call
# The tables and their content as the screens expect it.
TABLES = {
    "startPromptText": b"PRESS START\0",
    "startPromptNoControllerText": b"Connect a controller\0",
    "titleMenuCornerText": b"V1.0\0",
    "mainMenuViewportAspect": struct.pack(">f", 4.0 / 3.0),
    "modeSelectViewportAspect": struct.pack(">f", 1.5),
    "settingsViewportAspect": struct.pack(">f", 1.25),
    "raceSetupViewportAspect": struct.pack(">f", 1.375),
    "splitscreenSelectViewportAspect": struct.pack(">f", 1.0),
    "raceTypeSelectViewportAspect": struct.pack(">f", 3.0),
    "splitscreenSelectEntryFeeFormat": b"$%d\0",
    "raceTypeSelectEntryFeeFormat": b"%6d G\0",
    "titleDemoViewportAspects": struct.pack(">3f", 1.25, 2.0, 1.5),
    "mainMenuDemoViewportAspects": struct.pack(">5f", 1.375, 1.0, 1.125, 2.5, 1.75),
    # The window is 320 by 140 and the full screen 320 by 240: the zoom goes
    # from one aspect to the other, start + delta = full.
    "modePreviewWindowAspect": struct.pack(">f", 2.25),
    "modePreviewZoomAspectStart": struct.pack(">d", 2.25),
    "modePreviewZoomAspectDelta": struct.pack(">d", -0.875),  # 2.25 - 0.875 = 1.375
    "modePreviewFullAspect": struct.pack(">f", 1.375),
    "trainingWindowAspect": struct.pack(">f", 2.5),
    "trainingZoomAspectStart": struct.pack(">d", 2.5),
    "trainingZoomAspectDelta": struct.pack(">d", -1.25),  # 2.5 - 1.25 = 1.25
    "trainingFullAspect": struct.pack(">f", 1.25),
    "characterSelectViewportAspect": struct.pack(">f", 1.625),
    "characterSelectRosterOrder": struct.pack(">6H", 5, 0, 1, 2, 3, 4),
    "modePreviewRaceDurations": struct.pack(">12h", 0, *range(100, 1200, 100)),  # entry 0 unused
    "saveMenuPanelNumberFormat": b"P%d\0",
    "saveMenuPanelMoneyFormat": b"%7d\0",
    "playerNumberFormat": b"%dP\0",
    "characterNumberFormat": b"NO.%02d\0",
    "characterPanelNumbers": struct.pack(">6H", 1, 2, 3, 4, 5, 6),
    "cursorMarkerFrames": struct.pack(">4H", 40, 41, 42, 43),
    "characterSelectVoiceSounds": struct.pack(">6H", 90, 91, 92, 93, 94, 95),
    "saveMenuNoPakText": b"NO CONTROLLER PAK\0",
    # two scripts in 56-byte entries: glyphs, a space, a palette change, a new line, the end
    "characterSelectBannerScripts": struct.pack(">28H", 1, 2, 0xFFFE, 3, 0xFFFF, *[0] * 23)
    + struct.pack(">28H", 0xFFFC, 2, 4, 0xFFFD, 5, 6, 0xFFFF, *[0] * 21),
    # "LESSON 0" with a space and a palette change: its tenth code (the digit) is the lesson number
    "trainingLessonHeaderScript": struct.pack(">14H", 11, 12, 13, 13, 14, 15, 0xFFFE, 0xFFFC, 3, 0, 0xFFFF, 0, 0, 0),
    # lesson n's title: n glyphs of code 20 + n, then the end
    "trainingLessonTitleScripts": b"".join(struct.pack(">20H", *[20 + n] * n, 0xFFFF, *[0] * (19 - n))
                                           for n in range(1, 10)),
    "trainingLessonTitleX": struct.pack(">10h", 0, -40, -48, -56, -64, -72, -80, -88, -96, -104),  # entry 0 unused
    # two lines, the second after a palette change
    "modePreviewGridCaptionScript": struct.pack(">9H", 7, 8, 0xFFFE, 9, 0xFFFD, 0xFFFC, 2, 10, 0xFFFF),
    "settingsCaptionScript": struct.pack(">4H", 3, 1, 4, 0xFFFF),
    "characterStatRatings": bytes([3, 5, 7, 10, 0, 1, 4, 4, 4, 2, 9, 6, 8, 8, 1, 6, 5, 10]),
    # up, down, left, right: the upper row 1-5 over the lower 6-11, the back button 12 right of both rows
    "modePreviewGridNeighbours": bytes([0, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 5, 12, 13, 14, 15])
    + bytes([0, 6, 7, 8, 9, 10, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15])
    + bytes([0, 1, 1, 2, 3, 4, 6, 6, 7, 8, 9, 10, 5, 13, 14, 15])
    + bytes([0, 2, 3, 4, 5, 12, 7, 8, 9, 10, 11, 12, 12, 13, 14, 15]),
    "modePreviewMenuAspect": struct.pack(">f", 1.75),
    "menuBoardStaticMatrix": matrix(BOARD_MATRIX),
    # "1 P", "2 PL", a palette change before "3 PL", "4 PL"
    "playerCountOptionLabels": scripts(20, [1, 0xFFFE, 17, 0xFFFF], [2, 0xFFFE, 17, 18, 0xFFFF],
                                       [0xFFFC, 3, 3, 0xFFFE, 17, 18, 0xFFFF], [4, 0xFFFE, 17, 18, 0xFFFF]),
    "raceSetupPromptScripts": scripts(104, [30, 31, 0xFFFF], [32, 0xFFFD, 33, 0xFFFF], [34, 35, 36, 0xFFFF],
                                      [37, 0xFFFE, 38, 0xFFFF], [39, 0xFFFF]),
    # option k's description: k + 2 glyphs of code 40 + k
    "splitscreenSelectPortraitScripts": scripts(140, *[[40 + k] * (k + 2) + [0xFFFF] for k in range(6)]),
    "raceTypeSelectPortraitScripts": scripts(140, [50, 0xFFFD, 51, 0xFFFF], [52, 0xFFFF], [53, 54, 0xFFFF],
                                             [0xFFFC, 1, 55, 0xFFFF]),
    "saveMenuHomePanelPositions": struct.pack(">8h", -150, -90, 6, -84, -142, 20, 12, 26),
    "titleMenuSparklePositions": struct.pack(">2h", 58, -41),
}
# The texts the two pointer tables of the mode description panel lead to, each table's entry n (1 to 11) at the
# n-th text; a twelfth text of each is read only by a spoiled table. Description n: two pages for odd n, one for
# even n; the twelfth a page of 232 glyphs, one more than a skip reveals. Title n: n % 4 + 1 glyphs; the twelfth
# 21, one more than the screen's width holds.
DESCRIPTIONS = [[n + 10, 0xFFFE, n + 11, 0xFFFB, 0xFFFC, 2, n + 12, 0xFFFD, n + 13, 0xFFFF] if n % 2 else
                [n + 10, n + 11, 0xFFFF] for n in range(1, 12)] + [[5] * 232 + [0xFFFF]]
TITLES = [[60 + n] * (n % 4 + 1) + [0xFFFF] for n in range(1, 12)] + [[7] * 21 + [0xFFFF]]
TEXTS = {"descriptionTexts": DESCRIPTIONS, "titleTexts": TITLES}


def text_offsets(texts):
    offsets, at = [], 0
    for codes in texts:
        offsets.append(at)
        at += 2 * len(codes)
    return offsets


def pointers(texts, entries=None):
    """A pointer table by preview number into the texts (entry 0 unused); entries: text index by preview number,
    or an address relative to the texts' place."""
    def content(places):
        offsets = text_offsets(TEXTS[texts])
        chosen = {n: n - 1 for n in range(1, 12)}
        chosen.update(entries or {})
        return struct.pack(">12I", 0, *[places[texts] + (offsets[chosen[n]] if isinstance(chosen[n], int)
                                                          else chosen[n][0]) for n in range(1, 12)])
    return content


def dialog_slots(*slots):
    return b"".join(struct.pack(f">{len(codes)}H", *codes) + bytes(760 - 2 * len(codes)) for codes in slots)


# slot k: two pages for even k (the second after a colour change and with a second line), one for odd k
DIALOGS = [[k + 1, 0xFFFE, k + 2, 0xFFFB, 0xFFFC, 3, k + 3, 0xFFFD, k + 4, 0xFFFF] if k % 2 == 0 else
           [k + 1, k + 2, 0xFFFF] for k in range(10)]
TABLES.update({
    # card i's tiles: frames 60 + 21 i to 80 + 21 i on the split-screen screen; every third frame from 200 on the
    # race type screen
    "splitscreenCardTileTable": struct.pack(">105H", *range(60, 165)),
    "raceTypeCardTileTable": struct.pack(">84H", *range(200, 452, 3)),
    "modePreviewDescriptionScripts": pointers("descriptionTexts"),
    "modePreviewTitleScripts": pointers("titleTexts"),
    "trainingDialogScripts": dialog_slots(*DIALOGS),
})
# The recordings of the demos' and the previews' races go in the ROM past the image: each a compressed asset
# whose header gives the 28,800 bytes of the replay input streams.
RECORDINGS = IMAGE_ROM + IMAGE_END - IMAGE_VRAM
RECORDING = struct.pack(">I", 28800) + bytes(range(60))


def recording(k):
    """Recording k's ROM range."""
    return RECORDINGS + 0x100 * k, RECORDINGS + 0x100 * k + len(RECORDING)


def demo_entry(course, mode, race_type, k, characters):
    return struct.pack(">4B2I4B", course, mode, race_type, k % 3, *recording(k), *characters)


def preview_entries(courses):
    """The preview table: entry 0 unused, entry n the race of preview n, its recording 5 + n."""
    return bytes(12) + b"".join(struct.pack(">B3x2I", c, *recording(4 + n)) for n, c in enumerate(courses, 1))


DEMOS = [(3, 0, 0, [0, 1, 2, 3]), (7, 1, 2, [5, 0, 4, 1]), (0, 2, 3, [2, 2, 2, 2]), (9, 4, 1, [1, 3, 5, 0]),
         (5, 3, 0, [4, 5, 3, 2])]
PREVIEW_COURSES = [1, 4, 6, 8, 2, 0, 9, 3, 5, 7, 4]
TABLES.update({
    "mainMenuDemoTable": b"".join(demo_entry(c, m, t, k, ch) for k, (c, m, t, ch) in enumerate(DEMOS)),
    "modePreviewRaceTable": preview_entries(PREVIEW_COURSES),
})
# Room kept after a table for a longer spoiled content than its own.
RESERVED = {"settingsCaptionScript": 944}
# Read by the readers but bound by no recipe yet.
UNRECOVERED = {"trainingLessonEndSections": bytes(20), "saveMenuStatusScripts": bytes(76),
               "modePreviewIconFrames": bytes(16)}
SHOWN = {  # what the report shows of each table's content, worked from TABLES by hand
    "startPromptText": 'ASCII "PRESS START"',
    "startPromptNoControllerText": 'ASCII "Connect a controller"',
    "titleMenuCornerText": 'ASCII "V1.0"',
    "mainMenuViewportAspect": "f32 1.33333",
    "modeSelectViewportAspect": "f32 1.5",
    "settingsViewportAspect": "f32 1.25",
    "raceSetupViewportAspect": "f32 1.375",
    "splitscreenSelectViewportAspect": "f32 1",
    "raceTypeSelectViewportAspect": "f32 3",
    "splitscreenSelectEntryFeeFormat": 'format "$%d"',
    "raceTypeSelectEntryFeeFormat": 'format "%6d G"',
    "titleDemoViewportAspects": "f32 1.25, 2, 1.5",
    "mainMenuDemoViewportAspects": "f32 1.375, 1, 1.125, 2.5, 1.75",
    "modePreviewWindowAspect": "f32 2.25",
    "modePreviewZoomAspectStart": "f64 2.25",
    "modePreviewZoomAspectDelta": "f64 -0.875",
    "modePreviewFullAspect": "f32 1.375",
    "trainingWindowAspect": "f32 2.5",
    "trainingZoomAspectStart": "f64 2.5",
    "trainingZoomAspectDelta": "f64 -1.25",
    "trainingFullAspect": "f32 1.25",
    "characterSelectViewportAspect": "f32 1.625",
    "characterSelectRosterOrder": "u16 5, 0, 1, 2, 3, 4",
    "modePreviewRaceDurations": "s16 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100 for previews 1 to 11",
    "saveMenuPanelNumberFormat": 'format "P%d"',
    "saveMenuPanelMoneyFormat": 'format "%7d"',
    "playerNumberFormat": 'format "%dP"',
    "characterNumberFormat": 'format "NO.%02d"',
    "characterPanelNumbers": "u16 1, 2, 3, 4, 5, 6",
    "cursorMarkerFrames": "u16 40, 41, 42, 43",
    "characterSelectVoiceSounds": "u16 90, 91, 92, 93, 94, 95",
    "saveMenuNoPakText": 'ASCII "NO CONTROLLER PAK"',
    "characterSelectBannerScripts": "2 scripts of 4, 6 codes",
    "trainingLessonHeaderScript": "a script of 10 codes",
    "trainingLessonTitleScripts": "9 scripts of 1, 2, 3, 4, 5, 6, 7, 8, 9 codes",
    "trainingLessonTitleX": "s16 -40, -48, -56, -64, -72, -80, -88, -96, -104 for lessons 1 to 9",
    "modePreviewGridCaptionScript": "a script of 8 codes",
    "settingsCaptionScript": "a script of 3 codes",
    "characterStatRatings": "u8 3, 5, 7, 10, 0, 1, 4, 4, 4, 2, 9, 6, 8, 8, 1, 6, 5, 10",
    # up from cells 6 to 11 (6), down from 1 to 5 (5), left from 2 to 5, 7 to 11 and 12 (10), right from 1 to 11
    # (11): 32 moves
    "modePreviewGridNeighbours": "u8 x 64, 32 moves",
    "modePreviewMenuAspect": "f32 1.75",
    "menuBoardStaticMatrix": "s15.16 0.5, 0, -0.75; 0, 1.25, 0; 0.75, 0, 0.5; 12.5, -3, 40.25",
    "playerCountOptionLabels": "4 scripts of 3, 4, 6, 4 codes",
    "raceSetupPromptScripts": "5 scripts of 2, 3, 3, 3, 1 codes",
    "splitscreenSelectPortraitScripts": "6 scripts of 2, 3, 4, 5, 6, 7 codes",
    "raceTypeSelectPortraitScripts": "4 scripts of 3, 1, 2, 3 codes",
    "saveMenuHomePanelPositions": "s16 (-150, -90), (6, -84), (-142, 20), (12, 26)",
    "titleMenuSparklePositions": "s16 (58, -41)",
    "modePreviewDescriptionScripts": "11 pointers to descriptions of " + ", ".join(
        "2 pages" if n % 2 else "1 page" for n in range(1, 12)),
    "modePreviewTitleScripts": "11 pointers to titles of " + ", ".join(f"{n % 4 + 1} codes" for n in range(1, 12)),
    "trainingDialogScripts": "10 texts of 2, 1, 2, 1, 2, 1, 2, 1, 2, 1 pages",
    "splitscreenCardTileTable": "5 entries of 21 frames, 60 to 164",
    "raceTypeCardTileTable": "4 entries of 21 frames, 200 to 449",
    "mainMenuDemoTable": "courses 3, 7, 0, 9, 5, each with its recording",
    "modePreviewRaceTable": "courses 1, 4, 6, 8, 2, 0, 9, 3, 5, 7, 4, each with its recording",
}
failures = 0


def expect(name, condition, detail=""):
    global failures
    print(("ok   " if condition else "FAIL ") + name + ("" if condition else f"\n     {detail}"))
    failures += 0 if condition else 1


def compile_reader(name):
    out = f"{work}/{name}.o"
    subprocess.run([TOOLS["gcc"], "-O2", "-G0", "-mno-abicalls", "-fno-pic", "-march=vr4300", "-Wall", "-Werror",
                    "-c", f"{readers}/{name}.c", "-o", out], check=True)
    return out


OBJECTS = {name: compile_reader(name) for name in ("readers", "second_start_prompt", "second_readers", "second_card",
                                                         "second_preview")}
# The routines each object defines.
DEFINED = {name: set(re.findall(r"^[0-9a-f]+ T (\w+)$", subprocess.run(
    [TOOLS["nm"], path], capture_output=True, text=True, check=True).stdout, re.M)) for name, path in OBJECTS.items()}


def table_places(seed):
    """Each table at its own address in the data part of the image, 8-byte aligned (as a double must be), 128
    bytes past the end of any other at least."""
    rng = random.Random(seed)
    places, taken = {}, []
    sizes = {**{n: 48 if callable(c) else len(c) for n, c in TABLES.items()},
             **{n: len(c) for n, c in UNRECOVERED.items()}, **{n: 2 * sum(map(len, t)) for n, t in TEXTS.items()},
             **RESERVED}
    for name in list(TABLES) + list(UNRECOVERED) + list(TEXTS):
        while True:
            address = rng.randrange(0x800A0000, 0x800E0000, 8)
            if all(address >= other + size + 128 or address + sizes[name] + 128 <= other for other, size in taken):
                break
        places[name] = address
        taken.append((address, sizes[name]))
    return places


LINKED = {}  # (objects, symbols) -> (code, functions): the spoiled ROMs share their code


def link(objects, places):
    """The code of the readers linked against the tables at places, and where each function went."""
    # a routine a second reader defines is linked to it, not to its stub
    defined = set().union(*(DEFINED[o] for o in objects))
    defsyms = [f"--defsym={s}=0x{a:08X}" for s, a in symbols(STUBS, places).items() if s not in defined]
    key = (tuple(objects), tuple(defsyms))
    if key not in LINKED:
        elf = f"{work}/linked-{len(LINKED)}.elf"
        subprocess.run([TOOLS["ld"], "-EB", "-nostdlib", "-N", f"-Ttext=0x{CODE:08X}", "-e", "0", *defsyms,
                        "-o", elf, *[OBJECTS[o] for o in objects]], check=True)
        code = f"{work}/linked-{len(LINKED)}.bin"
        subprocess.run([TOOLS["objcopy"], "-O", "binary", "--only-section=.text", elf, code], check=True)
        listing = subprocess.run([TOOLS["nm"], elf], capture_output=True, text=True, check=True).stdout
        functions = {m.group(2): int(m.group(1), 16)
                     for m in re.finditer(r"^(?:f{8})?([0-9a-f]{8}) T (\w+)$", listing, re.M)}
        LINKED[key] = (open(code, "rb").read(), functions)
    return LINKED[key]


def build(name, places, contents=None, objects=("readers",)):
    """A ROM of the readers linked against the tables at places, holding contents (name -> bytes)."""
    contents = dict(TABLES, **UNRECOVERED, **{n: b"".join(struct.pack(f">{len(c)}H", *c) for c in t)
                                              for n, t in TEXTS.items()}, **(contents or {}))
    contents = {n: c(places) if callable(c) else c for n, c in contents.items()}  # pointer tables
    code, functions = link(objects, places)
    rom = bytearray(RECORDINGS)
    rom[0:4] = b"\x80\x37\x12\x40"

    def put(address, data):
        offset = address - IMAGE_VRAM + IMAGE_ROM
        if 0 <= offset and offset + len(data) <= len(rom):  # a table placed past the image is left out
            rom[offset:offset + len(data)] = data

    for i in range(len(ROUTINES)):
        put(STUBS + 8 * i, struct.pack(">II", 0x03E00008, 0))
    put(CODE, code)
    for table, address in places.items():
        if contents[table] is not None:  # None: the image keeps what it holds there
            put(address, contents[table])
    for k in range(len(DEMOS) + len(PREVIEW_COURSES)):
        rom[recording(k)[0]:] = RECORDING + bytes(0x100 - len(RECORDING))
    path = f"{work}/{name}.z64"
    with open(path, "wb") as out:
        out.write(rom)
    return path, functions


# The recovery run in this process, as its command line would run it. Most ROMs here differ from the first in
# one table only, so a function's analysis is kept by what it depends on: its place and its words, with the one
# past its end (a delay slot's). Each run gets copies of what is kept, so no run sees what another did with it.
spec = importlib.util.spec_from_file_location("recover_screen_data", recovery)
recovery_module = importlib.util.module_from_spec(spec)
spec.loader.exec_module(recovery_module)
ANALYSED = {}


class FunctionWords:
    """The image as one function's analysis may read it: a read anywhere else fails the recovery, so the key
    below stays what the analysis depends on."""

    def __init__(self, image, start, end):
        self.image, self.start, self.end = image, start, end

    def word(self, address):
        if not self.start <= address <= self.end:
            raise LookupError(f"the analysis of 0x{self.start:08X}..0x{self.end:08X} read 0x{address:08X}")
        return self.image.word(address)


def analyse_kept(image, start, end):
    key = (start, end, hashlib.sha256(image.data[start - IMAGE_VRAM:end + 4 - IMAGE_VRAM]).digest())
    if key not in ANALYSED:
        ANALYSED[key] = pickle.dumps(analyse(FunctionWords(image, start, end), start, end))
    return pickle.loads(ANALYSED[key])


analyse, recovery_module.analyse = recovery_module.analyse, analyse_kept


class Run:
    def __init__(self, returncode, stdout, stderr):
        self.returncode, self.stdout, self.stderr = returncode, stdout, stderr


def recover(rom, own_process=False):
    output = f"{work}/recovered.inc"
    arguments = ["--output", output, "--screen-map", screen_map, "--demo-map", demo_map] + (["--rom", rom] if rom else [])
    if own_process:
        result = subprocess.run([sys.executable, recovery] + arguments, capture_output=True, text=True)
    else:
        stdout, stderr = io.StringIO(), io.StringIO()
        argv, sys.argv = sys.argv, [recovery] + arguments
        try:
            with contextlib.redirect_stdout(stdout), contextlib.redirect_stderr(stderr):
                returncode = recovery_module.main()
        finally:
            sys.argv = argv
        result = Run(returncode, stdout.getvalue(), stderr.getvalue())
    report = {}
    for line in result.stdout.splitlines():
        if match := re.match(r"recover_screen_data: (\w+) (bound at 0x[0-9A-F]{8} .*|unbound: .*)$", line):
            report[match.group(1)] = match.group(2)
    bound = {m.group(1): int(m.group(2), 16) for m in
             re.finditer(r"PHC_RECOVERED_(?:SCREEN|DEMO)_DATA\((\w+), 0x([0-9A-F]{8})u", open(output).read())}
    return result, report, bound


def entry_names(path, name):
    body = re.search(r"enum class " + name + r"\s*:\s*uint32_t\s*\{(.*?)\};", open(path).read(), re.S).group(1)
    names = [n.strip() for n in re.sub(r"//[^\n]*", "", body).split(",") if n.strip()]
    return [n for n in names if n != "count"]


ALL_ENTRIES = entry_names(screen_map, "ScreenData") + entry_names(demo_map, "DemoData")
SEED = 119
places = table_places(SEED)
print(f"tables placed with seed {SEED}: " + ", ".join(f"{n} 0x{a:08X}" for n, a in places.items()))

# Every reader found, every table bound at its own address, the report naming what it read.
rom, functions = build("whole", places)
result, report, bound = recover(rom, own_process=True)
expect("the recovery exits 0", result.returncode == 0, result.stdout + result.stderr)
expect("the report has one line per entry of both lists", sorted(report) == sorted(ALL_ENTRIES),
       f"{sorted(set(ALL_ENTRIES) ^ set(report))}")
for table in TABLES:
    address = places[table]
    expect(f"{table} is bound at its address", bound.get(table) == address,
           f"bound {bound.get(table)} report {report.get(table)}")
    expect(f"{table}'s report line gives the address and what it read",
           report.get(table, "").startswith(f"bound at 0x{address:08X} (") and SHOWN[table] in report[table],
           report.get(table))
expect("the start prompt's evidence names its reader",
       f"draw at 0x{functions['drawTitleScreenStartPrompt']:08X}" in report.get("startPromptText", ""),
       report.get("startPromptText"))
expect("the main menu's aspect names its set-up",
       f"set-up at 0x{functions['initMainMenu']:08X}" in report.get("mainMenuViewportAspect", ""),
       report.get("mainMenuViewportAspect"))
expect("no other table is bound", set(bound) == set(TABLES), f"{sorted(set(bound) - set(TABLES))}")
expect("an entry no recipe covers says so", report.get("mainMenuDemoIndex", "").startswith("unbound: "),
       report.get("mainMenuDemoIndex"))
# Run again, in this process: the first run there, so nothing is kept yet.
again = recover(rom)
expect("the same ROM gives the same bindings and the same report", again[1] == report and again[2] == bound)
other = table_places(SEED + 1)
rom_other, _ = build("whole-other", other)
_, _, bound_other = recover(rom_other)
expect("tables placed elsewhere are found there", bound_other == {n: other[n] for n in TABLES},
       f"{bound_other} {other}")

# One table spoiled per check: that entry stays unbound, says why, and the others are still bound.
SPOILED = [
    ("mainMenuViewportAspect", struct.pack(">f", 5.0), "its f32 5.0 is no aspect in [1.0, 3.0]"),
    ("modeSelectViewportAspect", struct.pack(">f", 0.75), "its f32 0.75 is no aspect in [1.0, 3.0]"),
    ("settingsViewportAspect", b"\x7f\xc0\x00\x00", "its f32 nan is no aspect"),
    ("startPromptText", b"PRESS\x01START\0", "byte 1 at +5 is no code its drawer shows"),
    # (160 - 104) / 8 = 7 cells to the screen's right edge
    ("titleMenuCornerText", b"VERSION1\0", "a line is longer than the 7 cells from x = 104"),
    ("titleMenuCornerText", b"v1.0\0", "byte 118 at +0 is no code its drawer shows"),
    # (160 + 92) / 8 = 31 cells
    ("startPromptNoControllerText", b"A" * 32 + b"\0", "a line is longer than the 31 cells from x = -92"),
    ("startPromptNoControllerText", b"  \0", "it draws nothing"),
    ("splitscreenSelectEntryFeeFormat", b"%s\0", "it has a %s conversion"),
    ("splitscreenSelectEntryFeeFormat", b"%d %d\0", "it has 2 integer conversions, not one"),
    ("raceTypeSelectEntryFeeFormat", b"%*d\0", "the conversion at +0 is no plain one"),
    ("raceTypeSelectEntryFeeFormat", b"%n%d\0", "it has a %n conversion"),
    ("raceTypeSelectEntryFeeFormat", b"%f\0", "it has a %f conversion"),
    ("raceTypeSelectEntryFeeFormat", b"g %d\0", "byte 103 at +0 is no code its drawer shows"),
    ("splitscreenSelectEntryFeeFormat", b"%d" + b"0" * 70 + b"\0", "no ending zero byte within 64 bytes"),
    ("titleDemoViewportAspects", struct.pack(">3f", 1.25, 2.0, 0.5), "entry 2: its f32 0.5 is no aspect"),
    ("saveMenuPanelMoneyFormat", b"%ld %s\0", "it has a %s conversion"),
    ("characterNumberFormat", b"No.%d\0", "byte 111 at +1 is no code its drawer shows"),
    ("characterNumberFormat", b"%s\0", "it has a %s conversion"),
    ("characterSelectVoiceSounds", struct.pack(">6H", 90, 91, 0, 93, 94, 95), "an entry of 0 is below 1"),
    ("characterSelectBannerScripts", struct.pack(">28H", 1, *[2] * 27) + struct.pack(">28H", 3, 0xFFFF, *[0] * 26),
     "entry 0 has no end code 0xFFFF within its 56 bytes"),
    ("characterSelectBannerScripts", struct.pack(">28H", 1, 0xFFFF, *[0] * 26) + struct.pack(">28H", 3, 0xFFFC, 0xFFFF,
                                                                                          *[0] * 25),
     "entry 1 changes the palette with no palette index before its end"),
    # a page end, which the banner's walker has not
    ("characterSelectBannerScripts", struct.pack(">28H", 1, 0xFFFB, 2, 0xFFFF, *[0] * 24) + struct.pack(">28H", 3, 0xFFFF,
                                                                                                   *[0] * 26),
     "entry 0 holds the control code 0xFFFB"),
    ("characterSelectBannerScripts", struct.pack(">28H", 0xFFFE, 0xFFFF, *[0] * 26) + struct.pack(">28H", 3, 0xFFFF,
                                                                                             *[0] * 26),
     "entry 0 draws no glyph"),
    # 3 x 64 / 8 = 24 cells in the status panel
    ("saveMenuNoPakText", b"NO CONTROLLER PAK INSERTED\0", "a line is longer than the 24 cells of its panel"),
    ("modePreviewRaceDurations", struct.pack(">12h", 5, 100, 0, *range(300, 1200, 100)),
     "preview 2 has the duration 0, not a positive one"),
    ("modePreviewRaceDurations", struct.pack(">12h", 0, *range(100, 1100, 100), -1),
     "preview 11 has the duration -1, not a positive one"),
    # a spoiled aspect leaves the set-up found, and the roster order it reads bound
    ("characterSelectViewportAspect", struct.pack(">f", 0.5), "its f32 0.5 is no aspect in [1.0, 3.0]"),
    ("characterSelectRosterOrder", struct.pack(">6H", 5, 0, 1, 2, 3, 3),
     "its six entries [5, 0, 1, 2, 3, 3] are no order of the roster indexes 0 to 5"),
    ("characterSelectRosterOrder", struct.pack(">6H", 5, 0, 1, 2, 3, 6),
     "its six entries [5, 0, 1, 2, 3, 6] are no order of the roster indexes 0 to 5"),
    ("mainMenuDemoViewportAspects", struct.pack(">5f", 1.375, 1.0, 1.125, 3.5, 1.75),
     "entry 3: its f32 3.5 is no aspect"),
    # the end at code 9, where the lesson digit is written
    ("trainingLessonHeaderScript", struct.pack(">14H", 11, 12, 13, 13, 14, 15, 0xFFFE, 16, 17, 0xFFFF, 0, 0, 0, 0),
     "it ends at code 9, before the lesson digit's code 9"),
    ("trainingLessonHeaderScript", struct.pack(">14H", 11, 12, 13, 0xFFFD, 14, 15, 16, 17, 18, 0, 0xFFFF, 0, 0, 0),
     "it has more than the 1 line that fit"),
    # (160 + 88) / 16 = 15 cells: sixteen are one too many
    ("trainingLessonHeaderScript", struct.pack(">17H", *range(1, 17), 0xFFFF),
     "a line is longer than the 15 cells from x = -88"),
    ("trainingLessonHeaderScript", struct.pack(">12H", 11, 12, 0xFFFB, 13, 14, 15, 16, 17, 18, 0, 0xFFFF, 0),
     "it holds the control code 0xFFFB"),
    # lesson 9's title has no end within its 40 bytes, and neither place holds nine scripts
    ("trainingLessonTitleScripts", b"".join(struct.pack(">20H", *[20 + n] * n, 0xFFFF, *[0] * (19 - n))
                                            for n in range(1, 9)) + struct.pack(">20H", *[29] * 20),
     "0 of the places"),
    # a tenth script after the nine: read from its own base or 40 bytes on, the table passes either way
    ("trainingLessonTitleScripts", TABLES["trainingLessonTitleScripts"] + struct.pack(">20H", 30, 0xFFFF, *[0] * 18),
     "2 of the places"),
    # (160 + 104) / 16 = 16 cells from x = -104; seventeen are one too many
    ("modePreviewGridCaptionScript", struct.pack(">18H", *range(1, 18), 0xFFFF), "a line is longer than the 16 cells"),
    # (120 + 88) / 16 = 13 lines below y = -88
    ("settingsCaptionScript", struct.pack(">28H", *[1, 0xFFFD] * 13, 1, 0xFFFF), "it has more than the 13 lines"),
    # 13 lines of 18 cells (17 and the end's) with a colour change before each: 2 x 13 x 18 + 2 = 470 codes
    ("settingsCaptionScript", struct.pack(">472H", *[0xFFFC, 1] * 236), "no end code 0xFFFF within the 470 codes"),
    ("modePreviewGridCaptionScript", struct.pack(">3H", 0xFFFE, 0xFFFE, 0xFFFF), "it draws no glyph"),
    ("modePreviewGridCaptionScript", struct.pack(">3H", 5, 0xFFFC, 0xFFFF),
     "it changes the palette with no palette index"),
    # (160 - 4 - 93) / 12 = 5 icons on the right-hand panels: ratings up to 10
    ("characterStatRatings", bytes([3, 5, 7, 10, 0, 1, 4, 4, 4, 2, 9, 6, 8, 11, 1, 6, 5, 10]),
     "roster index 4's rating 11 draws icons past the screen's edge (at most 10)"),
    ("modePreviewGridNeighbours", TABLES["modePreviewGridNeighbours"][:48]
     + bytes([0, 2, 3, 4, 5, 12, 7, 8, 9, 10, 11, 16, 12, 13, 14, 15]),
     "cell 11's right neighbour 16 is no cell 0 to 15"),
    ("trainingLessonTitleX", struct.pack(">10h", 0, -40, -48, -56, -64, 160, -80, -88, -96, -104),
     "lesson 5's x 160 is off the screen"),
    ("modePreviewMenuAspect", struct.pack(">f", 3.5), "its f32 3.5 is no aspect in [1.0, 3.0]"),
    ("menuBoardStaticMatrix", matrix(BOARD_MATRIX[:3] + [[12.5, -3, 40.25, 0.5]]), "its [3][3] is 0.5, not 1.0"),
    # a projective row: w grows with y
    ("menuBoardStaticMatrix", matrix([BOARD_MATRIX[0], [0, 1.25, 0, 0.25]] + BOARD_MATRIX[2:]),
     "its row 1 ends in 0.25, not 0: it is no affine transform"),
    # ten codes fill the 20-byte entry and leave no room for the end
    ("playerCountOptionLabels", scripts(20, [1, 0xFFFF], [2, 0xFFFF], [3] * 10, [4, 0xFFFF]),
     "entry 2 has no end code 0xFFFF within its 20 bytes"),
    ("playerCountOptionLabels", scripts(20, [1, 0xFFFB, 2, 0xFFFF], [2, 0xFFFF], [3, 0xFFFF], [4, 0xFFFF]),
     "entry 0 holds the control code 0xFFFB"),
    ("raceSetupPromptScripts", scripts(104, [30, 0xFFFF], [31, 0xFFFF], [32, 0xFFFF], [33, 0xFFFF], [0xFFFE, 0xFFFF]),
     "entry 4 draws no glyph"),
    ("splitscreenSelectPortraitScripts", scripts(140, *[[40, 0xFFFF]] * 5, [41, 0xFFFC, 0xFFFF]),
     "entry 5 changes the palette with no palette index"),
    ("raceTypeSelectPortraitScripts", scripts(140, [50, 0xFFFF], [51, 0xFFFF], [52, 0xFFFF], [53] * 70),
     "entry 3 has no end code 0xFFFF within its 140 bytes"),
    # y runs from -120 to 119 on the screen, x from -160 to 159
    ("saveMenuHomePanelPositions", struct.pack(">8h", -150, -90, 6, -84, -142, 120, 12, 26),
     "pair 2 (-142, 120) is off the screen"),
    ("saveMenuHomePanelPositions", struct.pack(">8h", -161, -90, 6, -84, -142, 20, 12, 26),
     "pair 0 (-161, -90) is off the screen"),
    ("titleMenuSparklePositions", struct.pack(">2h", 160, 0), "pair 0 (160, 0) is off the screen"),
    ("modePreviewDescriptionScripts", pointers("descriptionTexts", {5: (1,)}), "entry 5's 0x"),
    ("modePreviewDescriptionScripts", pointers("descriptionTexts", {3: 11}),
     "entry 3's description at 0x"),
    ("modePreviewTitleScripts", pointers("titleTexts", {11: 11}), "entry 11's title at 0x"),
    ("trainingDialogScripts", dialog_slots(*DIALOGS[:3], [4, 0xFF10, 5, 0xFFFF], *DIALOGS[4:]),
     "slot 3: page 1 holds the code 0xFF10, which a text has not"),
    # pages of one glyph each, to the slot's end
    ("trainingDialogScripts", dialog_slots(*DIALOGS[:9], [9, 0xFFFB] * 190),
     "slot 9: it has no end code 0xFFFF within its 760 bytes"),
    # 256 steps on the first page: a space is a step as a glyph is
    ("trainingDialogScripts", dialog_slots([0xFFFE] * 128 + [0xFFFC, 2] + [6] * 128 + [0xFFFF], *DIALOGS[1:]),
     "slot 0: page 1 has more than the 255 steps a page shows"),
    ("mainMenuDemoTable", TABLES["mainMenuDemoTable"][:32] + demo_entry(10, 2, 3, 2, [2, 2, 2, 2])
     + TABLES["mainMenuDemoTable"][48:], "entry 2's course 10 is no course 0 to 9"),
    ("mainMenuDemoTable", TABLES["mainMenuDemoTable"][:16] + demo_entry(7, 5, 2, 1, [5, 0, 4, 1])
     + TABLES["mainMenuDemoTable"][32:], "entry 1's mode byte 5 is no mode 0 to 4"),
    ("mainMenuDemoTable", TABLES["mainMenuDemoTable"][:48] + demo_entry(9, 4, 4, 3, [1, 3, 5, 0])
     + TABLES["mainMenuDemoTable"][64:], "entry 3's race type 4 is no race type 0 to 3"),
    ("mainMenuDemoTable", TABLES["mainMenuDemoTable"][:64] + demo_entry(5, 3, 0, 4, [4, 6, 3, 2]),
     "entry 4's character 6 is no character 0 to 5"),
    # the last demo's range on the preview table's first, unused entry: an asset of 0 bytes
    ("mainMenuDemoTable", lambda places: TABLES["mainMenuDemoTable"][:64] + struct.pack(
        ">4B2I4B", 5, 3, 0, 1, places["modePreviewRaceTable"] - IMAGE_VRAM + IMAGE_ROM,
        places["modePreviewRaceTable"] - IMAGE_VRAM + IMAGE_ROM + 12, 4, 5, 3, 2),
     "entry 4: its ROM range 0x"),
    # the range of preview 6 turned round
    ("modePreviewRaceTable", TABLES["modePreviewRaceTable"][:72] + struct.pack(">B3x2I", 0, *reversed(recording(10)))
     + TABLES["modePreviewRaceTable"][84:], f"entry 6: its ROM range 0x{recording(10)[1]:X}..0x{recording(10)[0]:X} "
                                            "is no compressed asset's in the ROM"),
    ("modePreviewRaceTable", TABLES["modePreviewRaceTable"][:132] + struct.pack(">B3x2I", 10, *recording(15)),
     "entry 11's course 10 is no course 0 to 9"),
]
# The reasons' rest, where the first part names an address that depends on the places.
SPOILED_DETAIL = {"entry 5's 0x": "is no even address of the data",
                  "entry 3's description at 0x": "page 1 has more than the 231 steps a page shows",
                  "entry 11's title at 0x": "it has no end code 0xFFFF within the 20 codes the screen's width holds",
                  "entry 4: its ROM range 0x": "holds an asset of 0 bytes decoded, not the 28800 of the replay "
                                               "input streams"}
# Spoiled so that a cross-check fails: the entries it binds stay unbound, the spoiled one may pass its own check.
ZOOM = ["trainingZoomAspectStart", "trainingZoomAspectDelta"]
PREVIEW_ZOOM = ["modePreviewZoomAspectStart", "modePreviewZoomAspectDelta"]
CROSS_SPOILED = [
    # 2.5 + -1.25 = 1.25, which the full aspect 1.5 no longer equals
    ("trainingFullAspect", struct.pack(">f", 1.5), ZOOM,
     "0 pairs of the zoom's doubles go from the window's aspect 2.5 to the full one 1.5, not one"),
    # 2.25 + -0.5 = 1.75, not the full aspect 1.375
    ("modePreviewZoomAspectDelta", struct.pack(">d", -0.5), PREVIEW_ZOOM,
     "0 pairs of the zoom's doubles go from the window's aspect 2.25 to the full one 1.375, not one"),
    # the window aspect no longer what the zoom starts from: 2.0 against 2.25
    ("modePreviewWindowAspect", struct.pack(">f", 2.0), PREVIEW_ZOOM,
     "0 pairs of the zoom's doubles go from the window's aspect 2 to the full one 1.375, not one"),
]
# The tables found through another one: unbound, and saying so, when it is.
DEPENDENTS = {"characterSelectRosterOrder": ["characterSelectVoiceSounds"],
              "characterNumberFormat": ["characterPanelNumbers"]}
CASES = [(table, content, {entry: reason for entry in refused}) for table, content, refused, reason in CROSS_SPOILED]
for table, content, reason in SPOILED:
    CASES.append((table, content, {table: reason, **{d: "is not bound" for d in DEPENDENTS.get(table, [])}}))
for number, (table, content, refused) in enumerate(CASES):
    rom_spoiled, _ = build(f"spoiled-{number}", places, {table: content})
    _, report_spoiled, bound_spoiled = recover(rom_spoiled)
    for entry, reason in refused.items():
        expect(f"with a spoiled {table}, {entry} is refused ({reason}{SPOILED_DETAIL.get(reason, '')})",
               entry not in bound_spoiled and report_spoiled.get(entry, "").startswith("unbound: ")
               and reason in report_spoiled[entry] and SPOILED_DETAIL.get(reason, "") in report_spoiled[entry],
               report_spoiled.get(entry))
    expect(f"the other tables stay bound beside a spoiled {table}",
           set(bound_spoiled) == set(TABLES) - set(refused), f"{sorted(set(TABLES) - set(bound_spoiled))}")

# Addresses no table can have: zero-initialised data, and inside a function.
PLACED = [
    ("raceSetupViewportAspect", 0x80200100, "0x80200100 is zero-initialised data"),
    ("titleMenuCornerText", None, "lies inside the function at"),
]
for number, (table, address, reason) in enumerate(PLACED):
    moved = dict(places)
    if address is None:
        address = functions["initMainMenuSettings"] + 8
        reason += f" 0x{functions['initMainMenuSettings']:08X}"
    moved[table] = address
    rom_moved, _ = build(f"placed-{number}", moved, {table: None})
    _, report_moved, bound_moved = recover(rom_moved)
    expect(f"{table} at 0x{address:08X} is refused ({reason})",
           table not in bound_moved and reason in report_moved.get(table, ""), report_moved.get(table))

# A second, different reader with the same fingerprint: the match is ambiguous.
rom_two, functions_two = build("ambiguous", places, objects=("readers", "second_start_prompt"))
_, report_two, bound_two = recover(rom_two)
for table in ("startPromptText", "startPromptNoControllerText"):
    expect(f"{table} is unbound when two functions draw the prompt's texts",
           table not in bound_two and "2 functions" in report_two.get(table, "")
           and "ambiguous" in report_two[table]
           and f"0x{functions_two['drawBlinkingStartPrompt']:08X}" in report_two[table], report_two.get(table))
expect("the other readers are still found beside the second prompt drawer",
       bound_two == {n: places[n] for n in TABLES if not n.startswith("startPrompt")}, f"{bound_two}")

# A second reader of each other kind beside the screens' own: a set-up loading the same assets, the same
# demo views (the title demo's, and the recorded demo's, whose race table is found only through its set-up), the same fee panel, marker, banner, race window, caption, lesson title and grid move, the same
# preview selection set-up, board draw, player count row, prompt panel, descriptions, save menu entry and a second
# main menu widget reading the sparkle's table. Each entry they read is ambiguous, named with the second reader's
# address, and so is every entry found only through it.
SECOND = {
    "reloadModeSelectAssets": ["modeSelectViewportAspect"],
    "skipTitleDemoIntroWait": ["titleDemoViewportAspects"],
    "restoreMainMenuDemoViews": ["mainMenuDemoViewportAspects", "mainMenuDemoTable"],
    "drawFixedEntryFee": ["splitscreenSelectEntryFeeFormat"],
    "drawOneCursorMarker": ["cursorMarkerFrames"],
    "drawBannerStrip": ["characterSelectBannerScripts"],
    "restartTrainingCourseRace": ["trainingWindowAspect", "trainingZoomAspectStart", "trainingZoomAspectDelta",
                                  "trainingFullAspect"],
    "drawSettingsCaptionOverFade": ["settingsCaptionScript"],
    "drawLessonTitleFor": ["trainingLessonHeaderScript", "trainingLessonTitleScripts", "trainingLessonTitleX"],
    "moveGridCursor": ["modePreviewGridNeighbours"],
    "reloadModePreviewSelectionAssets": ["modePreviewMenuAspect"],
    "drawStaticBoardModelAgain": ["menuBoardStaticMatrix"],
    "drawTwoPlayerRowDimmed": ["playerCountOptionLabels"],
    "drawPromptPanelFaded": ["raceSetupPromptScripts"],
    "drawSplitscreenPortraitShadow": ["splitscreenSelectPortraitScripts"],
    "drawRaceTypePortraitAt": ["raceTypeSelectPortraitScripts"],
    "resetSaveMenuPanels": ["saveMenuHomePanelPositions"],
    "initMainMenuTitleLogo": ["titleMenuSparklePositions"],
    "initRaceSetupPreviewCornerMasks": ["modePreviewDescriptionScripts", "modePreviewTitleScripts"],
    "restartTrainingEndingDialog": ["trainingDialogScripts"],
    "drawSplitscreenLeadCardPreview": ["splitscreenCardTileTable"],
    "drawRaceTypeLeadCardPreview": ["raceTypeCardTileTable"],
}
rom_second, functions_second = build("ambiguous-kinds", places, objects=("readers", "second_readers"))
_, report_second, bound_second = recover(rom_second)
for reader, tables in SECOND.items():
    for table in tables:
        expect(f"{table} is unbound beside {reader}",
               table not in bound_second and "2 functions" in report_second.get(table, "")
               and "ambiguous" in report_second[table]
               and f"0x{functions_second[reader]:08X}" in report_second[table], report_second.get(table))
ambiguous = {t for tables in SECOND.values() for t in tables}
expect("the other readers are still found beside the second readers",
       bound_second == {n: places[n] for n in TABLES if n not in ambiguous}, f"{sorted(set(TABLES) - set(bound_second))}")

# A stacked card of the select sheet reading the race type cards' table: not the table its lead card gives.
rom_card, functions_card = build("mismatched-card", places, objects=("readers", "second_card"))
_, report_card, bound_card = recover(rom_card)
expect("the split-screen tile table is unbound beside a card reading another table",
       "splitscreenCardTileTable" not in bound_card and f"0x{functions_card['drawMismatchedSplitscreenCard']:08X} "
       f"reads its tiles at 0x{places['raceTypeCardTileTable']:08X}, which its lead card's table does not give"
       in report_card.get("splitscreenCardTileTable", ""), report_card.get("splitscreenCardTileTable"))
expect("the other readers are still found beside the mismatched card",
       bound_card == {n: places[n] for n in TABLES if n != "splitscreenCardTileTable"},
       f"{sorted(set(TABLES) - set(bound_card))}")

# A second set-up opening the mode preview's race window into the same phases: the preview's aspects are
# ambiguous, and so is every entry found through its set-up or its phases.
rom_preview, functions_preview = build("ambiguous-preview", places, objects=("readers", "second_preview"))
_, report_preview, bound_preview = recover(rom_preview)
THROUGH_PREVIEW = ["modePreviewWindowAspect", "modePreviewZoomAspectStart", "modePreviewZoomAspectDelta",
                   "modePreviewFullAspect", "modePreviewRaceDurations", "modePreviewRaceTable",
                   "modePreviewDescriptionScripts", "modePreviewTitleScripts"]
for table in THROUGH_PREVIEW:
    expect(f"{table} is unbound beside a second mode preview set-up",
           table not in bound_preview and "2 functions" in report_preview.get(table, "")
           and "ambiguous" in report_preview[table]
           and f"0x{functions_preview['restartModePreviewRace']:08X}" in report_preview[table],
           report_preview.get(table))
expect("the other readers are still found beside the second mode preview set-up",
       bound_preview == {n: places[n] for n in TABLES if n not in THROUGH_PREVIEW},
       f"{sorted(set(TABLES) - set(bound_preview))}")

# No ROM, or a ROM that is no image at all: nothing bound, and the build goes on.
result_none, _, bound_none = recover(None)
expect("without a ROM nothing is bound and the recovery exits 0", result_none.returncode == 0 and not bound_none)
short = f"{work}/short.z64"
with open(short, "wb") as out:
    out.write(b"\x80\x37\x12\x40" + bytes(60))
result_short, report_short, bound_short = recover(short)
expect("a ROM too short to hold the image binds nothing and exits 0",
       result_short.returncode == 0 and not bound_short and sorted(report_short) == sorted(ALL_ENTRIES),
       result_short.stdout)

print(f"{failures} failed" if failures else "all passed")
sys.exit(1 if failures else 0)
