#!/usr/bin/env python3
"""Finds the screens' game data tables in the player's ROM from the code that reads them.

The screens read tables whose addresses the game's code holds but which this
port knows by their use only (ScreenData in game/screens/ScreensMemoryMap.h,
DemoData in game/screens/demos/FrontEndRaces.h). Each recipe locates the one
function that reads some of them by what that function must do (the asset ROM
ranges its set-up loads, the exact arguments of its calls), takes each table's
address from the shape of its use (an address formed into a call's argument, a
float loaded from it and passed on the stack) and checks the content the way
its kind asks. A table is bound only when exactly one function matches and
every check passes; anything else leaves it unbound, and the report says why.

The output holds one PHC_RECOVERED_SCREEN_DATA(entry, address) or
PHC_RECOVERED_DEMO_DATA(entry, address, count) line per bound table; the report
(standard output) has one line per entry of both lists. The script never fails
the build: without --rom, or on any fault of its own, it writes an output that
binds nothing. The output is rewritten only when its content changes.

Usage: recover_screen_data.py --output FILE --screen-map HEADER --demo-map HEADER [--rom ROM]
"""
import argparse
import math
import os
import re
import struct
import sys
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from code_facts import IMAGE_END, MAIN_BEGIN, Image, analyse, function_containing, sweep_functions  # noqa: E402
from rom_digest import big_endian  # noqa: E402

PREFIX = "recover_screen_data"


def enum_entries(path, name):
    """The entry names of `enum class name` in a header, in order, up to `count`."""
    text = open(path).read()
    match = re.search(r"enum class " + name + r"\s*:\s*uint32_t\s*\{(.*?)\};", text, re.S)
    if not match:
        raise ValueError(f"{path} declares no enum class {name}")
    body = re.sub(r"//[^\n]*", "", match.group(1))
    names = [n.strip() for n in body.split(",") if n.strip()]
    return [n for n in names if n != "count"]


# The asset ROM ranges a set-up loads, as (start, end) pairs.
MENU_GLYPHS = (0x593D10, 0x598A70)
NARROW_GLYPHS = (0x598A70, 0x59AAA0)
PROMPT_PARTS = (0x59AAA0, 0x59DFE0)
BACKDROP = (0x59DFE0, 0x59E7F0)
SELECT_SHEET = (0x5A1ED0, 0x5C5320)
NUMBER_SHEET = (0x245A80, 0x24C8E0)
BOARD_MODEL = (0x1467B0, 0x147910)
BOARD_SEGMENT = (0x1DE360, 0x1E0F70)
MODE_SELECT_SHEET = (0x1F1A90, 0x1F2220)
WINDOW_FRAME = (0x60F1A0, 0x60F990)
TITLE_SHEET = (0x5DB9D0, 0x5DCBE0)
TITLE_LOGO = (0x5DCBE0, 0x5DFDD0)
RACE_TYPE_CARDS = (0x5CCD40, 0x5D4280)

# Global records at the addresses the game gives them.
RACE_SESSION = 0x80121B50
RACE_PLAYERS = 0x80121D80
RACE_PLAYER_CHARACTER = RACE_PLAYERS + 0x05  # a player's roster index, u8
SETUP_COURSE_ID = 9  # the course the race setup starts from


def stores_setup_course(recovery, facts):
    """The race setup writes its starting course into the race session."""
    return any(address == RACE_SESSION and value == SETUP_COURSE_ID for _, address, value in facts.stores)


def reads_player_characters(recovery, facts):
    """The character select's full entry puts each player's cursor on the roster index the player has."""
    return any(address == RACE_PLAYER_CHARACTER for _, address, _ in facts.loads)


# Each screen's set-up with its viewport: (entry, the screen, the assets it
# loads[, what else it must do where another set-up loads the same assets]).
ASPECT_RECIPES = [
    ("mainMenuViewportAspect", "the main menu",
     {TITLE_SHEET, TITLE_LOGO, MENU_GLYPHS, BOARD_MODEL, BOARD_SEGMENT}),
    ("modeSelectViewportAspect", "the mode select", {BOARD_MODEL, BOARD_SEGMENT, MODE_SELECT_SHEET}),
    ("settingsViewportAspect", "the settings screen",
     {MENU_GLYPHS, MODE_SELECT_SHEET, WINDOW_FRAME, BOARD_MODEL, BOARD_SEGMENT}),
    ("raceSetupViewportAspect", "the race setup", {PROMPT_PARTS, NUMBER_SHEET, MENU_GLYPHS, NARROW_GLYPHS,
                                                   WINDOW_FRAME}, stores_setup_course),
    ("characterSelectViewportAspect", "the character select",
     {PROMPT_PARTS, NUMBER_SHEET, MENU_GLYPHS, NARROW_GLYPHS, WINDOW_FRAME}, reads_player_characters),
    ("splitscreenSelectViewportAspect", "the split-screen select",
     {SELECT_SHEET, MENU_GLYPHS, NARROW_GLYPHS, BACKDROP, NUMBER_SHEET, PROMPT_PARTS}),
    ("raceTypeSelectViewportAspect", "the race type select",
     {SELECT_SHEET, MENU_GLYPHS, NARROW_GLYPHS, PROMPT_PARTS, BACKDROP, RACE_TYPE_CARDS, NUMBER_SHEET}),
    ("modePreviewMenuAspect", "the mode preview selection",
     {MODE_SELECT_SHEET, MENU_GLYPHS, WINDOW_FRAME, NUMBER_SHEET, BOARD_MODEL, BOARD_SEGMENT}),
]
# The 2-D menu viewport every one of them configures: viewport 0 centred on
# (160, 120), 288 by 208 pixels of the 320 by 240 screen, then the aspect.
MENU_VIEWPORT = (0, 160, 120, 288, 208, 320, 240)

RACE_PLAYER_MONEY = RACE_PLAYERS + 0x0C  # player 1's money, 32-bit
RACE_TYPE_ROW = RACE_SESSION + 0x0E      # the highlighted race type
ENTRY_FEE_ICON_FRAME = 17

FORMAT_LIMIT = 64  # bytes a format text may take, its ending zero included
CONVERSION = re.compile(rb"%([-+ 0#]*)(\d*)(?:\.(\d*))?(hh|h|ll|l)?(.)", re.S)
INTEGER_CONVERSIONS = b"diuoxX"

# The title demo's three views: set up 176 pixels high, opened at no height,
# then the letterbox's growing height.
TITLE_DEMO_SET_UP_VIEW = (0, 160, 120, 288, 176, 320, 240)
TITLE_DEMO_OPENING_VIEW = (0, 160, 120, 288, 0, 320, 240)
TITLE_DEMO_LETTERBOX_VIEW = (0, 160, 120, 288, None, 320, 240)
# The recorded demo's four split views: (viewport, centre x, centre y), each
# 144 by 104 pixels with a 160 by 120 projection.
SPLIT_VIEWS = [(0, 87, 67), (1, 87, 173), (2, 233, 67), (3, 233, 173)]

# The race windows of the mode preview and the training course: 264 by 120
# pixels at the top of the screen, with a 320 by 140 projection.
RACE_WINDOW_VIEW = (0, 160, 80, 264, 120, 320, 140)
PLAYER_COURSE_SECTION = RACE_PLAYERS + 0x502  # player 0's course section, s16
PHASE_DEPTH = 4  # phases followed from a set-up to its zoom
FIRST_PREVIEW, LAST_PREVIEW = 1, 11  # the preview numbers a race table holds

# The character select's widgets.
MARKER_Y, MARKER_SHEET = -24, 33
SOUND_PRIORITY = 50
ROSTER_SIZE = 6
# The save menu's status text: drawn with this fourth argument, inside a
# panel of three 64-pixel bar pieces.
NO_PAK_TEXT_PALETTE = 7
SAVE_PANEL_CELLS = 3 * 64 // 8

# MenuGlyphScript codes: the end, the control codes, and where they begin.
SCRIPT_END, SCRIPT_SPACE, SCRIPT_NEW_LINE, SCRIPT_PALETTE = 0xFFFF, 0xFFFE, 0xFFFD, 0xFFFC
SCRIPT_CONTROLS = 0xFFFB  # the page end, which only the paged walkers have
BANNER_SCRIPT_STRIDE = 56

SCREEN_WIDTH = 320
SCREEN_HEIGHT = 240
# The training course's lesson title panel: the header at x - 16 from the
# panel's x of -72, its tenth code the lesson number, then nine 40-byte title
# scripts and their lines' x by lesson number, all in 16-pixel cells of slot 41.
LESSON_HEADER_COLOUR, LESSON_TITLE_COLOUR, LESSON_GLYPH_SLOT, FULL_COLOUR = 5, 4, 41, 256
LESSON_DIGIT_CODE = 9
LESSON_HEADER_X, LESSON_PANEL_Y = -72 - 16, -72
LESSONS, LESSON_TITLE_SIZE = 9, 40
# The captions of the mode select grid and the settings screen: (entry, the
# screen, x, y), each drawn in colour 5 at full colour from slot 41.
CAPTIONS = [("modePreviewGridCaptionScript", "the mode select grid", -104, -88),
            ("settingsCaptionScript", "the settings screen", -118, -88)]
# The character select's stats panels: three rating bytes per roster index,
# a rating v drawn as (v + 1) / 2 icons 12 pixels apart from x + 93; on the
# right-hand panels (x = 4) they stay on the screen while 4 + 93 + 12 x
# icons <= 160, so for v up to 10.
RATING_ROWS = 3
# The mode select grid: the preview number (RaceSession +0x0B) moved by four
# neighbour tables of 16 cells, a move sounding 25, a confirm 24, B putting
# the back button's cell 12 there.
PREVIEW_NUMBER = RACE_SESSION + 0x0B
GRID_CELLS, GRID_DIRECTIONS, BACK_CELL = 16, 4, 12
MOVE_SOUND, CONFIRM_SOUND = 25, 24
MOST_RATING = 2 * ((SCREEN_WIDTH // 2 - 4 - 93) // 12)

# Records at the game's own addresses.
FRONT_END_SESSION = 0x800EC9C0
FRONT_END_MODE = FRONT_END_SESSION + 0x02        # the highlighted split-screen option
SAVE_MENU_READY_COUNTER = FRONT_END_SESSION + 0x01
SAVE_MENU_CREATION_DELAY = FRONT_END_SESSION + 0x24
SCREEN_OVERLAY_QUEUE = 0x80124868

# The static board model's display-list commands: a pipe sync, segments 2 and
# 3, the model-view matrix load (its second word the matrix) and the call of
# its list, which the turned board's differs from.
BOARD_COMMANDS = {0xE7000000, 0xBC000806, 0xBC000C06, 0x01020040, 0x02000E70}
LOAD_MATRIX = 0x01020040

# The race setup's prompt panel: the window frame's pieces and fill; five
# scripts of 104 bytes by phase. The player count rows: the bullet (frame 3,
# palette 0 on the 1-player row and n on row n) and the player icons (frame
# 7), each row's label one of four 20-byte scripts in narrow cells.
WINDOW_PIECES = {2, 3, 4, 5, 6, 7, 8, 9}
WINDOW_FILL = 11
PROMPT_SCRIPTS, PROMPT_SCRIPT_SIZE = 5, 104
ROW_BULLET, ROW_ICON = 3, 7
LABELS, LABEL_SIZE = 4, 20
# The select screens' descriptions: 140-byte scripts in narrow cells, six on
# the split-screen screen (the sixth for option 3 closed to character 5),
# four on the race type screen.
PORTRAIT_SIZE = 140
# The save menu's panels and the title menu's sparkle: (x, y) pairs of
# signed 16-bit values, each a place on the screen.
SAVE_PANELS = 4

# The mode description panel: a page pointer and a title pointer by preview
# number (1 to 11), the title drawn whole in colour 4 from slot 41 and centred
# on x = 0 (16 pixels a code), the pages revealed up to 231 glyphs at once.
PREVIEW_POINTERS = 12
TITLE_COLOUR = 4
MOST_PAGE_GLYPHS = 231
# The training dialogs: nine lessons' opening texts and the ending text, in
# 760-byte slots; the opening dialog starts at (-128, 4), the ending at
# (-128, -36) with its ending flag (+0x2C) set; a page shows 255 steps at most.
DIALOG_SLOTS, DIALOG_SLOT_SIZE = 10, 760
DIALOG_X, OPENING_Y, ENDING_Y = -128, 4, -36
DIALOG_PAGE, DIALOG_ENDING_FLAG = 0x1C, 0x2C
MOST_DIALOG_STEPS = 255
SCRIPT_PAGE_END = 0xFFFB
LESSON_NUMBER = RACE_SESSION + 0x0A

# The select screens' option cards: 21 tiles each from an entry of its
# screen's table (five split-screen entries, four race type ones), tiles drawn
# unshaded (0, 256), the stacked cards' clipped to 160 by 73; the lead cards
# draw the border, frames 51 to 58 of the select sheet (slot 33); the race
# type cards 0 to 2 draw their tiles from slot 37, the bounce card (entry 3)
# from slot 33.
ASSET_HANDLES = 0x80112130
CARD_TILES = 21
CARD_BORDER = set(range(51, 59))
SELECT_SLOT, RACE_TYPE_CARD_SLOT = 33, 37
CARD_CLIP = (160, 73)

# The recorded demos' table (five 16-byte entries: course, mode byte, race
# type, layout, the recording's ROM start and end, four character ids) and
# the mode previews' (12-byte entries by preview number: course, the
# recording's ROM start and end); each recording is loaded into slot 43 and
# holds the replay input streams, 28,800 bytes decoded.
RECORDING_SLOT = 43
REPLAY_STREAMS_SIZE = 28800
COURSES, MODES, RACE_TYPES, CHARACTERS = 10, 5, 4, 6
DEMOS, DEMO_ENTRY = 5, 16
PREVIEW_ENTRY = 12

CELL = 8
# The bytes each text drawer shows: the self-contained one draws 32..95, the
# shared-state one lower-case letters too; both take 10 as a line break.
PLAIN_CODES = set(range(32, 96)) | {10}
DEFAULT_SCALE_CODES = PLAIN_CODES | set(range(97, 123))


class Recovery:
    def __init__(self, image, screen_names, demo_names, rom=b""):
        self.image = image
        self.rom = rom  # the whole ROM in big-endian order, where the recordings' ranges lie
        self.functions = sweep_functions(image)
        self.facts = [analyse(image, start, end) for start, end in self.functions]
        self.by_start = {facts.start: facts for facts in self.facts}
        self.set_ups = {}  # aspect entry -> the facts of the set-up that reads it
        self.bound = {}   # entry -> (address, count, evidence)
        self.refused = {}  # entry -> reason
        self.screen_names, self.demo_names = screen_names, demo_names

    # -- the checks every table passes -------------------------------------
    def place_problem(self, address, size):
        if address >= IMAGE_END:
            return f"0x{address:08X} is zero-initialised data, which the ROM does not hold"
        if address < MAIN_BEGIN or not self.image.holds(address, size):
            return f"0x{address:08X} lies outside the code-and-data image"
        inside = function_containing(self.functions, address) or function_containing(self.functions,
                                                                                       address + size - 1)
        if inside:
            return f"0x{address:08X} lies inside the function at 0x{inside[0]:08X}"
        return None

    def bind(self, entry, address, size, check, evidence, count=0):
        problem = self.place_problem(address, size)
        if problem is None:
            problem, shown = check(address)
        if problem:
            self.refused[entry] = problem
        else:
            self.bound[entry] = (address, count, f"{evidence}; {shown}")

    def refuse(self, entries, reason):
        for entry in entries:
            self.refused.setdefault(entry, reason)

    def unique(self, entries, matches, what):
        """The one matching function, or None with every entry refused."""
        if not matches:
            self.refuse(entries, f"no function {what}")
            return None
        if len(matches) > 1:
            places = ", ".join(f"0x{m[0].start:08X}" for m in matches[:4])
            self.refuse(entries, f"{len(matches)} functions {what} ({places}): ambiguous")
            return None
        return matches[0]

    # -- the checks of each kind -------------------------------------------
    def aspect_check(self, address):
        raw = self.image.bytes_at(address, 4)
        value = struct.unpack(">f", raw)[0]
        if not math.isfinite(value) or not 1.0 <= value <= 3.0:
            return f"its f32 {value!r} is no aspect in [1.0, 3.0]", None
        return None, f"f32 {value:.6g}"

    def text_check(self, x, codes, cells=None):
        # cells from x to the screen's right edge, unless the drawer's own width is less
        most = cells if cells is not None else (SCREEN_WIDTH // 2 - x) // CELL

        def check(address):
            text = bytearray()
            line = 0
            limit = 4 * most + 4
            at = address
            while True:
                byte = self.image.bytes_at(at, 1)
                if byte is None:
                    return "it runs past the image without its ending zero byte", None
                if byte[0] == 0:
                    break
                if byte[0] not in codes:
                    return f"byte {byte[0]} at +{at - address} is no code its drawer shows", None
                line = 0 if byte[0] == 10 else line + 1
                if line > most:
                    where = f"from x = {x} to the screen's edge" if cells is None else "of its panel"
                    return f"a line is longer than the {most} cells {where}", None
                text.append(byte[0])
                if len(text) > limit:
                    return "it has no ending zero byte within its drawn width", None
                at += 1
            if not any(c != 10 and c != 32 for c in text):
                return "it draws nothing", None
            return None, f"ASCII \"{text.decode('ascii').replace(chr(10), '|')}\""
        return check

    def format_check(self, codes):
        """A printf format of one integer conversion, no %s, %n, %f or *, its
        other bytes ones the drawer shows."""
        def check(address):
            at, raw = address, bytearray()
            while True:
                byte = self.image.bytes_at(at, 1)
                if byte is None or len(raw) >= FORMAT_LIMIT:
                    return f"it has no ending zero byte within {FORMAT_LIMIT} bytes", None
                if byte[0] == 0:
                    break
                raw.append(byte[0])
                at += 1
            text, integers, position = bytes(raw), 0, 0
            while position < len(text):
                if text[position] != ord("%"):
                    if text[position] not in codes:
                        return f"byte {text[position]} at +{position} is no code its drawer shows", None
                    position += 1
                    continue
                if text[position:position + 2] == b"%%":
                    position += 2
                    continue
                match = CONVERSION.match(text, position)
                if not match or b"*" in text[position:match.end()]:
                    return f"the conversion at +{position} is no plain one", None
                conversion = match.group(5)
                if conversion not in INTEGER_CONVERSIONS:
                    return f"it has a %{conversion.decode('latin-1')} conversion", None
                integers += 1
                position = match.end()
            if integers != 1:
                return f"it has {integers} integer conversions, not one", None
            return None, f"format \"{text.decode('ascii')}\""
        return check

    # -- the recipes --------------------------------------------------------
    def calls_with(self, facts, *args):
        """The calls of facts whose leading arguments are args (None: any)."""
        found = []
        for call in facts.calls:
            if all(want is None or call.signed_arg(n) == want for n, want in enumerate(args)):
                found.append(call)
        return found

    def recover_start_prompt(self):
        entries = ["startPromptText", "startPromptNoControllerText"]
        matches = []
        for facts in self.facts:
            shown = [c for c in self.calls_with(facts, -68, 56) if isinstance(c.arg(2), int)]
            alone = [c for c in self.calls_with(facts, -92, 56) if isinstance(c.arg(2), int)]
            pairs = {(a.arg(2), b.arg(2)) for a in shown for b in alone if a.target == b.target}
            if len(pairs) == 1:
                matches.append((facts, pairs.pop()))
        found = self.unique(entries, matches, "drawing texts at (-68, 56) and at (-92, 56) with one drawer")
        if found:
            facts, (shown, alone) = found
            evidence = f"the start prompt's draw at 0x{facts.start:08X}"
            self.bind(entries[0], shown, 1, self.text_check(-68, DEFAULT_SCALE_CODES), evidence + " (-68, 56)")
            self.bind(entries[1], alone, 1, self.text_check(-92, DEFAULT_SCALE_CODES), evidence + " (-92, 56)")

    def recover_corner_text(self):
        entries = ["titleMenuCornerText"]
        matches = []
        for facts in self.facts:
            if not self.calls_with(facts, -72, 79, 33, 10) or not self.calls_with(facts, -72, 90, 33, 11):
                continue
            texts = {c.arg(2) for c in self.calls_with(facts, 104, -26) if isinstance(c.arg(2), int)}
            if len(texts) == 1:
                matches.append((facts, texts.pop()))
        found = self.unique(entries, matches, "drawing sheet 33's frames 10 and 11 at (-72, 79) and (-72, 90) "
                                              "and one text at (104, -26)")
        if found:
            facts, text = found
            self.bind(entries[0], text, 1, self.text_check(104, PLAIN_CODES),
                      f"the title options' draw at 0x{facts.start:08X} (104, -26)")

    def loaded_ranges(self, facts):
        ranges = set()
        for call in facts.calls:
            start, end = call.arg(0), call.arg(1)
            if isinstance(start, int) and isinstance(end, int) and 0x1000 <= start < end < 0x04000000:
                ranges.add((start, end))
        return ranges

    def recover_aspects(self):
        for entry, screen, assets, *also in ASPECT_RECIPES:
            matches = []
            for facts in self.facts:
                if self.loaded_ranges(facts) != assets or not all(need(self, facts) for need in also):
                    continue
                aspects = set()
                for call in self.calls_with(facts, *MENU_VIEWPORT):
                    aspect = call.arg(7)
                    if isinstance(aspect, tuple) and aspect[0] == "f32":
                        aspects.add(aspect[1])
                if len(aspects) == 1:
                    matches.append((facts, aspects.pop()))
            found = self.unique([entry], matches, f"loading {screen}'s {len(assets)} assets and configuring "
                                                  f"the menu viewport with a float read from the data")
            if found:
                facts, address = found
                self.bind(entry, address, 4, self.aspect_check, f"{screen}'s set-up at 0x{facts.start:08X}")
                self.set_ups[entry] = facts

    def format_calls(self, facts):
        """(format address, value formatted) of each call that formats into a
        stack buffer with a format from the data."""
        return [(c.arg(1), c.arg(2)) for c in facts.calls
                if isinstance(c.arg(0), tuple) and c.arg(0)[0] == "sp" and isinstance(c.arg(1), int)
                and MAIN_BEGIN <= c.arg(1) < IMAGE_END]

    def frames_drawn(self, facts):
        return {c.arg(3) for c in facts.calls if isinstance(c.arg(3), int)}

    def is_money(self, value):
        return isinstance(value, tuple) and value[:3] == ("load", "u32", RACE_PLAYER_MONEY)

    def recover_panel_formats(self):
        """The race setup's save menu panels (bar frames 10 to 12, the money
        icon 144) format each player's number and money; the character
        select's panel frames (35, 36 and 12, 144 for an absent player) format
        the player number only; its stats panels (rating icons 37 and 38)
        format the character's panel number."""
        recipes = [
            ("the save menu's player panels", {10, 11, 12, 144},
             [("saveMenuPanelMoneyFormat", True), ("saveMenuPanelNumberFormat", False)]),
            ("the character select's panel frames", {35, 36, 12, 144}, [("playerNumberFormat", False)]),
            ("the character select's stats panels", {37, 38}, [("characterNumberFormat", False)]),
        ]
        for what, frames, entries in recipes:
            matches = []
            for facts in self.facts:
                if not frames <= self.frames_drawn(facts):
                    continue
                calls = self.format_calls(facts)
                money = {f for f, value in calls if self.is_money(value)}
                other = {f for f, value in calls if not self.is_money(value)} - money
                wants_money = any(m for _, m in entries)
                if len(other) == 1 and (len(money) == 1 if wants_money else not money):
                    matches.append((facts, {True: next(iter(money), None), False: next(iter(other))}))
            frames_text = ", ".join(map(str, sorted(frames)))
            found = self.unique([e for e, _ in entries], matches,
                                f"drawing frames {frames_text} and formatting "
                                f"{'the money and one more value' if len(entries) == 2 else 'one value, not the money'}")
            if found:
                facts, formats = found
                for entry, is_money in entries:
                    self.bind(entry, formats[is_money], 1, self.format_check(PLAIN_CODES),
                              f"{what}' draw at 0x{facts.start:08X}")

    def recover_entry_fee_formats(self):
        """The two select screens' entry fee panels: player 1's money formatted
        into a stack buffer beside the fee icon; the race type screen's panel
        reads the highlighted race type first, the split-screen one does not."""
        entries = {True: "raceTypeSelectEntryFeeFormat", False: "splitscreenSelectEntryFeeFormat"}
        matches = {True: [], False: []}
        for facts in self.facts:
            formats = {f for f, value in self.format_calls(facts) if self.is_money(value)}
            if len(formats) != 1 or not any(c.arg(3) == ENTRY_FEE_ICON_FRAME for c in facts.calls):
                continue
            reads_race_type = any(address == RACE_TYPE_ROW for _, address, _ in facts.loads)
            matches[reads_race_type].append((facts, formats.pop()))
        for race_type, entry in entries.items():
            screen = "race type" if race_type else "split-screen"
            found = self.unique([entry], matches[race_type],
                                f"formatting player 1's money beside the fee icon"
                                f"{' after reading the race type' if race_type else ' without reading the race type'}")
            if found:
                facts, address = found
                self.bind(entry, address, 1, self.format_check(PLAIN_CODES),
                          f"the {screen} select's entry fee panel at 0x{facts.start:08X}")

    def float_args(self, calls, n=7):
        return {c.arg(n)[1] for c in calls if isinstance(c.arg(n), tuple) and c.arg(n)[0] == "f32"}

    def aspects_check(self, count):
        def check(address):
            shown = []
            for i in range(count):
                problem, value = self.aspect_check(address + 4 * i)
                if problem:
                    return f"entry {i}: {problem}", None
                shown.append(value.split()[1])
            return None, f"f32 {', '.join(shown)}"
        return check

    def recover_title_demo_aspects(self):
        """The title demo's three views read one table of three floats in
        order: the set-up's, the opening's and the letterbox's."""
        entry = "titleDemoViewportAspects"
        found = {}
        for name, view in (("set-up", TITLE_DEMO_SET_UP_VIEW), ("opening", TITLE_DEMO_OPENING_VIEW)):
            matches = []
            for facts in self.facts:
                aspects = self.float_args(self.calls_with(facts, *view))
                if len(aspects) == 1:
                    matches.append((facts, aspects.pop()))
            what = f"configuring the title demo's {name} view, 288 by {view[4]}, with a float read from the data"
            found[name] = self.unique([entry], matches, what)
        if not all(found.values()):
            return
        first = found["set-up"][1]
        if found["opening"][1] != first + 4:
            self.refuse([entry], f"the opening view's float 0x{found['opening'][1]:08X} does not follow the set-up "
                                 f"view's 0x{first:08X}")
            return
        letterbox = [f for f in self.facts if first + 8 in self.float_args(self.calls_with(f, *TITLE_DEMO_LETTERBOX_VIEW))]
        if len(letterbox) != 1:
            self.refuse([entry], f"{len(letterbox)} functions configure the letterbox view with the float at "
                                 f"0x{first + 8:08X}, not one")
            return
        self.bind(entry, first, 12, self.aspects_check(3),
                  f"the title demo's set-up at 0x{found['set-up'][0].start:08X}, opening at "
                  f"0x{found['opening'][0].start:08X} and letterbox at 0x{letterbox[0].start:08X}")

    def recover_menu_demo_aspects(self):
        """The recorded demo's set-up: one full view, or four split views, each
        with its float of one table of five, in that order."""
        entry = "mainMenuDemoViewportAspects"
        matches = []
        for facts in self.facts:
            single = self.float_args(self.calls_with(facts, *MENU_VIEWPORT))
            if len(single) != 1:
                continue
            first = next(iter(single))
            if all(self.float_args(self.calls_with(facts, viewport, x, y, 144, 104, 160, 120)) == {first + 4 + 4 * i}
                   for i, (viewport, x, y) in enumerate(SPLIT_VIEWS)):
                matches.append((facts, first))
        found = self.unique([entry], matches, "configuring one full view and the four split views with five "
                                              "floats read in order")
        if found:
            self.set_ups["recorded demo"] = found[0]
            self.bind(entry, found[1], 20, self.aspects_check(5),
                      f"the recorded demo's set-up at 0x{found[0].start:08X}")

    def function_at(self, address):
        return self.by_start.get(address)

    def phases(self, facts):
        """The functions facts installs as a game task's phase (a code address
        passed with slot 0)."""
        found = []
        for call in facts.calls:
            target = call.arg(0)
            if isinstance(target, int) and call.arg(1) == 0:
                installed = self.function_at(target)
                if installed is not None and installed is not facts and installed not in found:
                    found.append(installed)
        return found

    def f64_at(self, address):
        raw = self.image.bytes_at(address, 8)
        return None if raw is None else struct.unpack(">d", raw)[0]

    def doubles_read(self, facts):
        """The constant addresses facts reads a double from: into a float
        register, or as two words (a double argument passed in a register pair
        or on the stack)."""
        words = {address for kind, address, indexed in facts.loads if kind == "u32" and not indexed}
        found = {address for kind, address, indexed in facts.loads if kind == "f64" and not indexed}
        found |= {address for address in words if address % 8 == 0 and address + 4 in words}
        return sorted(found)

    def recover_race_window_zooms(self):
        """The mode preview's and the training course's set-ups open a race
        window; phases later the zoom grows it to the full screen from the
        window's aspect to the full one, in doubles; the phase after the zoom
        tells them apart (the training's compares player 0's course section)."""
        kinds = {True: ("training", "trainingWindowAspect", "trainingZoomAspectStart", "trainingZoomAspectDelta",
                        "trainingFullAspect"),
                 False: ("mode preview", "modePreviewWindowAspect", "modePreviewZoomAspectStart",
                         "modePreviewZoomAspectDelta", "modePreviewFullAspect")}
        chains = {True: [], False: []}
        unmatched = []
        for facts in self.facts:
            windows = self.float_args(self.calls_with(facts, *RACE_WINDOW_VIEW))
            if len(windows) != 1:
                continue
            window = windows.pop()
            seen, frontier, zoom = {facts.start}, [facts], None
            for _ in range(PHASE_DEPTH):
                following = []
                for phase in frontier:
                    for installed in self.phases(phase):
                        if installed.start in seen:
                            continue
                        seen.add(installed.start)
                        following.append(installed)
                zooms = [f for f in following if len(self.float_args(self.calls_with(f, *MENU_VIEWPORT))) == 1
                         and self.doubles_read(f)]
                if zooms:
                    zoom = zooms[0] if len(zooms) == 1 else None
                    break
                frontier = following
            if zoom is None:
                unmatched.append(facts)
                continue
            after = self.phases(zoom)
            training = any(address == PLAYER_COURSE_SECTION for f in after for _, address, _ in f.loads)
            chains[training].append((facts, window, zoom, after))
        for training, (name, window_entry, start_entry, delta_entry, full_entry) in kinds.items():
            entries = [window_entry, start_entry, delta_entry, full_entry]
            what = f"setting up the {name}'s race window and zooming it to the full screen"
            found = self.unique(entries, chains[training], what)
            if not found:
                if not training:  # the preview's durations are found only through its set-up's phases
                    self.refuse(["modePreviewRaceDurations"], self.set_up_missing(name, window_entry))
                continue
            set_up, window, zoom, after = found
            self.set_ups[name] = set_up
            if not training:
                self.recover_preview_durations(after)
            full = next(iter(self.float_args(self.calls_with(zoom, *MENU_VIEWPORT))))
            evidence = f"the {name}'s set-up at 0x{set_up.start:08X} and zoom at 0x{zoom.start:08X}"
            self.bind(window_entry, window, 4, self.aspect_check, evidence)
            self.bind(full_entry, full, 4, self.aspect_check, evidence)
            if window_entry not in self.bound or full_entry not in self.bound:
                self.refuse([start_entry, delta_entry], "the window's or the full screen's aspect is not bound")
                continue
            window_value = struct.unpack(">f", self.image.bytes_at(window, 4))[0]
            full_value = struct.unpack(">f", self.image.bytes_at(full, 4))[0]
            doubles = self.doubles_read(zoom)
            pairs = []
            for start in doubles:
                for delta in doubles:
                    a, b = self.f64_at(start), self.f64_at(delta)
                    if start == delta or a is None or b is None or not math.isfinite(a) or not math.isfinite(b):
                        continue
                    narrowed = struct.unpack(">f", struct.pack(">f", a))[0]
                    reached = struct.unpack(">f", struct.pack(">f", a + b))[0]
                    if narrowed == window_value and reached == full_value:
                        pairs.append((start, delta))
            if len(pairs) != 1:
                self.refuse([start_entry, delta_entry],
                            f"{len(pairs)} pairs of the zoom's doubles go from the window's aspect {window_value:.6g} "
                            f"to the full one {full_value:.6g}, not one")
                continue
            start, delta = pairs[0]
            for entry, address in ((start_entry, start), (delta_entry, delta)):
                self.bind(entry, address, 8, lambda at: (None, f"f64 {self.f64_at(at):.6g}"),
                          evidence + f"; from {window_value:.6g} to {full_value:.6g}")

    def tables_read(self, facts, kind, stride):
        """The tables of `kind` facts reads through an index: each the lowest
        address of a run of its reads (the first entries of a loop may be read
        at their own addresses before the index takes over), `stride` bytes
        apart at most."""
        reads = sorted({(address, indexed) for k, address, indexed in facts.loads if k == kind})
        runs = []
        for address, indexed in reads:
            if runs and address - runs[-1][1] <= stride:
                runs[-1][1] = address
                runs[-1][2] |= indexed
            else:
                runs.append([address, address, indexed])
        return [low for low, _, indexed in runs if indexed]

    def recover_preview_durations(self, runs):
        """The mode preview's run phase, installed by its zoom, ends the race
        when its frame count equals the preview's duration: the one indexed
        16-bit table it reads."""
        entry = "modePreviewRaceDurations"
        found = [(f, t) for f in runs for t in self.tables_read(f, "s16", 2)]
        if len(found) != 1:
            self.refuse([entry], f"the phases after the mode preview's zoom read {len(found)} indexed 16-bit "
                                 f"tables, not one")
            return
        run, table = found[0]

        def check(address):
            values = struct.unpack(f">{LAST_PREVIEW + 1}h", self.image.bytes_at(address, 2 * (LAST_PREVIEW + 1)))
            short = [n for n in range(FIRST_PREVIEW, LAST_PREVIEW + 1) if values[n] <= 0]
            if short:
                return f"preview {short[0]} has the duration {values[short[0]]}, not a positive one", None
            return None, f"s16 {', '.join(map(str, values[FIRST_PREVIEW:]))} for previews 1 to 11"
        self.bind(entry, table, 2 * (LAST_PREVIEW + 1), check, f"the mode preview's run phase at 0x{run.start:08X}")

    def recover_roster_order(self):
        """The character select's full entry searches the roster order (u16 by
        cursor position) for each player's roster index: the one indexed
        16-bit table its set-up reads. Bound only with the screen's set-up
        found through its aspect."""
        entry = "characterSelectRosterOrder"
        set_up = self.set_ups.get("characterSelectViewportAspect")
        if set_up is None:
            self.refuse([entry], "the character select's set-up is not found (see its viewport aspect)")
            return
        tables = self.tables_read(set_up, "u16", 2)
        if len(tables) != 1:
            self.refuse([entry], f"the character select's set-up reads {len(tables)} indexed 16-bit tables, not one")
            return

        def check(address):
            values = struct.unpack(">6H", self.image.bytes_at(address, 12))
            if sorted(values) != list(range(6)):
                return f"its six entries {list(values)} are no order of the roster indexes 0 to 5", None
            return None, f"u16 {', '.join(map(str, values))}"
        self.bind(entry, tables[0], 12, check, f"the character select's set-up at 0x{set_up.start:08X}")

    def indexed_u16_args(self, facts, n, **fixed):
        """The tables whose indexed 16-bit entries are argument n of a call whose
        other arguments are fixed (argument number -> value)."""
        found = set()
        for call in facts.calls:
            value = call.arg(n)
            if not (isinstance(value, tuple) and value[0] == "load" and value[1] == "u16" and value[3]):
                continue
            if all(call.signed_arg(int(k[1:])) == v for k, v in fixed.items()):
                found.add(value[2])
        return found

    def u16_table_check(self, count, least=0):
        def check(address):
            values = struct.unpack(f">{count}H", self.image.bytes_at(address, 2 * count))
            low = [v for v in values if v < least]
            if low:
                return f"an entry of {low[0]} is below {least}", None
            return None, f"u16 {', '.join(map(str, values))}"
        return check

    def recover_character_select_tables(self):
        """Tables read as call arguments in the character select's widgets: the
        cursor markers' frames (sheet 33 at y = -24), the confirm voices (a sound
        posted with priority 50 by the function that reads the roster order
        found above) and the stats panels' character numbers (the value their
        number format formats)."""
        matches = []
        for facts in self.facts:
            tables = self.indexed_u16_args(facts, 3, a1=MARKER_Y, a2=MARKER_SHEET)
            if len(tables) == 1:
                matches.append((facts, tables.pop()))
        found = self.unique(["cursorMarkerFrames"], matches,
                            f"drawing sheet {MARKER_SHEET} at y = {MARKER_Y} with frames from one indexed 16-bit table")
        if found:
            self.bind("cursorMarkerFrames", found[1], 8, self.u16_table_check(4),
                      f"the cursor markers' draw at 0x{found[0].start:08X}")

        roster = self.bound.get("characterSelectRosterOrder")
        if roster is None:
            self.refuse(["characterSelectVoiceSounds"], "the roster order it is read beside is not bound")
        else:
            matches = []
            for facts in self.facts:
                if not any(address == roster[0] for _, address, _ in facts.loads):
                    continue
                tables = self.indexed_u16_args(facts, 0, a1=SOUND_PRIORITY)
                if len(tables) == 1:
                    matches.append((facts, tables.pop()))
            found = self.unique(["characterSelectVoiceSounds"], matches,
                                f"reading the roster order at 0x{roster[0]:08X} and posting one indexed 16-bit table's "
                                f"sound")
            if found:
                self.bind("characterSelectVoiceSounds", found[1], 12, self.u16_table_check(6, least=1),
                          f"the character select's update at 0x{found[0].start:08X}")

        stats = self.bound.get("characterNumberFormat")
        if stats is None:
            self.refuse(["characterPanelNumbers"], "the character number format it is formatted with is not bound")
            return
        tables = set()
        for facts in self.facts:
            for address, value in self.format_calls(facts):
                if address == stats[0] and isinstance(value, tuple) and value[0] == "load" and value[1] == "u16":
                    tables.add(value[2])
        if len(tables) != 1:
            self.refuse(["characterPanelNumbers"], f"{len(tables)} 16-bit tables are formatted with the character "
                                                   f"number format, not one")
            return
        self.bind("characterPanelNumbers", tables.pop(), 2 * ROSTER_SIZE, self.u16_table_check(ROSTER_SIZE),
                  f"formatted with the character number format at 0x{stats[0]:08X}")

    def recover_save_menu_no_pak_text(self):
        """The save menu's status widget: the banner (frames 8 and 9), a status
        script in narrow cells (1 as its fourth argument), and in the no-pak
        state one text drawn with 7 as its fourth argument."""
        entry = "saveMenuNoPakText"
        matches = []
        for facts in self.facts:
            if not {1, 8, 9} <= self.frames_drawn(facts):
                continue
            texts = {c.arg(2) for c in facts.calls if c.arg(3) == NO_PAK_TEXT_PALETTE and isinstance(c.arg(2), int)
                     and MAIN_BEGIN <= c.arg(2) < IMAGE_END}
            if len(texts) == 1:
                matches.append((facts, texts.pop()))
        found = self.unique([entry], matches, "drawing frames 8 and 9, a script in narrow cells and one text "
                                              "with 7 as its fourth argument")
        if found:
            self.bind(entry, found[1], 1, self.text_check(0, PLAIN_CODES, cells=SAVE_PANEL_CELLS),
                      f"the save menu's status draw at 0x{found[0].start:08X}")

    def script_check(self, size, count=1, stride=None, palette_changes=True):
        """count MenuGlyphScripts stride bytes apart, each ended by 0xFFFF
        within size bytes, with no control code but the walker's own."""
        stride = stride or size
        controls = {SCRIPT_NEW_LINE, SCRIPT_SPACE} | ({SCRIPT_PALETTE} if palette_changes else set())

        def check(address):
            lengths = []
            for entry in range(count):
                raw = self.image.bytes_at(address + entry * stride, size)
                codes = struct.unpack(f">{size // 2}H", raw)
                if SCRIPT_END not in codes:
                    return f"entry {entry} has no end code 0xFFFF within its {size} bytes", None
                length = codes.index(SCRIPT_END)
                glyphs, at = 0, 0
                while at < length:
                    code = codes[at]
                    if code >= SCRIPT_CONTROLS and code not in controls:
                        return f"entry {entry} holds the control code 0x{code:04X}, which its walker has not", None
                    if code == SCRIPT_PALETTE:
                        if at + 1 >= length:
                            return f"entry {entry} changes the palette with no palette index before its end", None
                        at += 2  # the palette index is consumed, not drawn
                        continue
                    glyphs += code < SCRIPT_CONTROLS
                    at += 1
                if glyphs == 0:
                    return f"entry {entry} draws no glyph", None
                lengths.append(str(length))
            return None, f"{count} script{'s' if count > 1 else ''} of {', '.join(lengths)} codes"
        return check

    def recover_character_select_banner(self):
        """The character select's banner: its frame of sheet 41 (frames 2, 3,
        4, 7, 8, 9), the question's option (frame 23), and the intro text or
        the question, two scripts 56 bytes apart, drawn in 16-pixel cells."""
        entry = "characterSelectBannerScripts"
        matches = []
        for facts in self.facts:
            if not {2, 3, 4, 7, 8, 9, 23} <= self.frames_drawn(facts):
                continue
            scripts = {c.arg(2) for c in facts.calls if c.arg(3) == 0 and isinstance(c.arg(2), int)
                       and MAIN_BEGIN <= c.arg(2) < IMAGE_END}
            if len(scripts) == 2 and max(scripts) - min(scripts) == BANNER_SCRIPT_STRIDE:
                matches.append((facts, min(scripts)))
        found = self.unique([entry], matches, "drawing the banner's frames and two scripts 56 bytes apart")
        if found:
            self.bind(entry, found[1], 2 * BANNER_SCRIPT_STRIDE,
                      self.script_check(BANNER_SCRIPT_STRIDE, count=2),
                      f"the character select's banner draw at 0x{found[0].start:08X}")

    def screen_script_check(self, x, y, lines=None, digit=None):
        """A script drawn in 16-pixel cells from (x, y): ended by 0xFFFF, its
        lines within the cells from x to the screen's right edge, no more
        lines than fit below y (or `lines`), only the control codes its walker
        has, at least one glyph; code `digit`, written before each draw, comes
        before the end."""
        cells = (SCREEN_WIDTH // 2 - x) // 16
        lines = lines if lines is not None else (SCREEN_HEIGHT // 2 - y) // 16
        limit = 2 * lines * (cells + 1) + 2  # every cell with a colour change before it, and the end

        def check(address):
            codes = []
            while len(codes) < limit:
                raw = self.image.bytes_at(address + 2 * len(codes), 2)
                if raw is None:
                    return "it runs past the image without its end code", None
                codes.append(struct.unpack(">H", raw)[0])
                if codes[-1] == SCRIPT_END:
                    break
            else:
                return f"it has no end code 0xFFFF within the {limit} codes its {lines} lines can hold", None
            length = len(codes) - 1
            if digit is not None:
                if length <= digit:
                    return f"it ends at code {length}, before the lesson digit's code {digit}", None
                codes[digit] = 1  # any lesson digit is a glyph
            cell, line, glyphs, at = 0, 1, 0, 0
            while at < length:
                code = codes[at]
                if code == SCRIPT_NEW_LINE:
                    line, cell = line + 1, 0
                    if line > lines:
                        return f"it has more than the {lines} line{'s' if lines > 1 else ''} that fit", None
                    at += 1
                    continue
                if code == SCRIPT_PALETTE:
                    if at + 1 >= length:
                        return "it changes the palette with no palette index before its end", None
                    at += 2
                    continue
                if code >= SCRIPT_CONTROLS and code != SCRIPT_SPACE:
                    return f"it holds the control code 0x{code:04X}, which its walker has not", None
                cell += 1
                glyphs += code != SCRIPT_SPACE
                if cell > cells:
                    return f"a line is longer than the {cells} cells from x = {x} to the screen's edge", None
                at += 1
            if glyphs == 0:
                return "it draws no glyph", None
            return None, f"a script of {length} codes"
        return check

    def recover_lesson_title_panel(self):
        """The lesson title panel's draw writes the lesson number into the
        header's tenth code and draws the header in colour 5, then the title
        line in colour 4 at an x read from a 16-bit table by lesson; its title
        script is read through (lesson - 1) x 40 bytes, which the compiler may
        fold into the base: the base is bound only where one of the two
        places holds nine scripts that pass."""
        entries = ["trainingLessonHeaderScript", "trainingLessonTitleScripts", "trainingLessonTitleX"]
        matches = []
        for facts in self.facts:
            styled = [c for c in facts.calls if c.arg(4) == FULL_COLOUR and c.arg(6) == LESSON_GLYPH_SLOT]
            headers = {c.arg(2) for c in styled if c.arg(5) == LESSON_HEADER_COLOUR and isinstance(c.arg(2), int)}
            titles = [c for c in styled if c.arg(5) == LESSON_TITLE_COLOUR]
            if len(headers) != 1 or not titles:
                continue
            header = next(iter(headers))
            if not any(size == 2 and address == header + 2 * LESSON_DIGIT_CODE for size, address, _ in facts.stores):
                continue
            scripts = {c.arg(2)[1] for c in titles if isinstance(c.arg(2), tuple) and c.arg(2)[0] == "idx"}
            xs = {c.arg(0)[2] for c in titles if isinstance(c.arg(0), tuple) and c.arg(0)[:2] == ("load", "s16")
                  and c.arg(0)[3]}
            if len(scripts) == 1 and len(xs) == 1:
                matches.append((facts, header, scripts.pop(), xs.pop()))
        found = self.unique(entries, matches, "writing the lesson digit into a header script drawn in colour 5 and "
                                              "drawing a title script by lesson in colour 4 at an x read by lesson")
        if not found:
            return
        facts, header, scripts, xs = found
        evidence = f"the lesson title panel's draw at 0x{facts.start:08X}"
        header_check = self.screen_script_check(LESSON_HEADER_X, LESSON_PANEL_Y, lines=1, digit=LESSON_DIGIT_CODE)
        self.bind(entries[0], header, 2 * (LESSON_DIGIT_CODE + 2), header_check, evidence)
        check = self.script_check(LESSON_TITLE_SIZE, count=LESSONS)
        passing = [(at, shown) for at in (scripts, scripts + LESSON_TITLE_SIZE)
                   if self.place_problem(at, LESSONS * LESSON_TITLE_SIZE) is None
                   for problem, shown in [check(at)] if problem is None]
        if len(passing) != 1:
            problem = check(scripts)[0] or check(scripts + LESSON_TITLE_SIZE)[0]
            self.refuse([entries[1]], f"{len(passing)} of the places 0x{scripts:08X} and "
                                      f"0x{scripts + LESSON_TITLE_SIZE:08X} hold nine title scripts, not one"
                                      + (f" ({problem})" if not passing else ""))
        else:
            self.bind(entries[1], passing[0][0], LESSONS * LESSON_TITLE_SIZE, check, evidence)

        def x_check(address):
            values = struct.unpack(f">{LESSONS + 1}h", self.image.bytes_at(address, 2 * (LESSONS + 1)))
            off = [n for n in range(1, LESSONS + 1) if not -SCREEN_WIDTH // 2 <= values[n] < SCREEN_WIDTH // 2]
            if off:
                return f"lesson {off[0]}'s x {values[off[0]]} is off the screen", None
            return None, f"s16 {', '.join(map(str, values[1:]))} for lessons 1 to 9"
        self.bind(entries[2], xs, 2 * (LESSONS + 1), x_check, evidence)

    def recover_captions(self):
        for entry, screen, x, y in CAPTIONS:
            matches = []
            for facts in self.facts:
                scripts = {c.arg(2) for c in self.calls_with(facts, x, y, None, 0, FULL_COLOUR, 5, LESSON_GLYPH_SLOT)
                           if isinstance(c.arg(2), int)}
                if len(scripts) == 1:
                    matches.append((facts, scripts.pop()))
            found = self.unique([entry], matches, f"drawing one script at ({x}, {y}) in colour 5 from slot 41")
            if found:
                self.bind(entry, found[1], 2, self.screen_script_check(x, y),
                          f"{screen}'s caption draw at 0x{found[0].start:08X}")

    def recover_stat_ratings(self):
        """The stats panels' draw (rating icons 37 and 38) reads the ratings as
        the one indexed byte table of the image it reads."""
        entry = "characterStatRatings"
        matches = []
        for facts in self.facts:
            if not {37, 38} <= self.frames_drawn(facts):
                continue
            tables = [t for t in self.tables_read(facts, "u8", RATING_ROWS) if MAIN_BEGIN <= t < IMAGE_END]
            if len(tables) == 1:
                matches.append((facts, tables[0]))
        found = self.unique([entry], matches, "drawing rating icons 37 and 38 with one indexed byte table")
        if not found:
            return

        def check(address):
            values = self.image.bytes_at(address, RATING_ROWS * ROSTER_SIZE)
            high = [i for i, v in enumerate(values) if v > MOST_RATING]
            if high:
                return (f"roster index {high[0] // RATING_ROWS}'s rating {values[high[0]]} draws icons past the "
                        f"screen's edge (at most {MOST_RATING})"), None
            return None, "u8 " + ", ".join(map(str, values))
        self.bind(entry, found[1], RATING_ROWS * ROSTER_SIZE, check,
                  f"the character select's stats panels at 0x{found[0].start:08X}")

    def recover_grid_neighbours(self):
        """The grid's update reads the preview number, stores the back
        button's cell into it, sounds a move and a confirm, and reads the one
        indexed byte table of the image its moves come from."""
        entry = "modePreviewGridNeighbours"
        matches = []
        for facts in self.facts:
            if (1, PREVIEW_NUMBER, BACK_CELL) not in facts.stores or \
                    not any(address == PREVIEW_NUMBER for _, address, _ in facts.loads):
                continue
            if not self.calls_with(facts, MOVE_SOUND, SOUND_PRIORITY) or \
                    not self.calls_with(facts, CONFIRM_SOUND, SOUND_PRIORITY):
                continue
            tables = [t for t in self.tables_read(facts, "u8", GRID_CELLS) if MAIN_BEGIN <= t < IMAGE_END]
            if len(tables) == 1:
                matches.append((facts, tables[0]))
        found = self.unique([entry], matches, "moving the preview number by one indexed byte table with sound 25, "
                                              "confirming with sound 24 and putting the back button's cell 12 there")
        if not found:
            return

        def check(address):
            values = self.image.bytes_at(address, GRID_DIRECTIONS * GRID_CELLS)
            off = [i for i, v in enumerate(values) if v >= GRID_CELLS]
            if off:
                direction = ("up", "down", "left", "right")[off[0] // GRID_CELLS]
                return (f"cell {off[0] % GRID_CELLS}'s {direction} neighbour {values[off[0]]} is no cell 0 to "
                        f"{GRID_CELLS - 1}"), None
            moves = sum(v != i % GRID_CELLS for i, v in enumerate(values))
            return None, f"u8 x 64, {moves} moves"
        self.bind(entry, found[1], GRID_DIRECTIONS * GRID_CELLS, check,
                  f"the mode select grid's update at 0x{found[0].start:08X}")

    # -- tables read through an index, or at their own entries' addresses --
    def in_data(self, value):
        return isinstance(value, int) and MAIN_BEGIN <= value < IMAGE_END

    def addresses_passed(self, calls, n):
        """Argument n of calls where it is an address of the data: a constant,
        or a constant base with an index (("idx", base))."""
        found = set()
        for call in calls:
            value = call.arg(n)
            if self.in_data(value) or (isinstance(value, tuple) and value[0] == "idx" and self.in_data(value[1])):
                found.add(value)
        return found

    def entry_table(self, entry, places, size, count, check, evidence):
        """Binds the table of count entries of size bytes that a reader reads
        at places: constant entry addresses, and bases plus an index (whose
        base the compiler may have moved back by whole entries, folding the
        index's constant part in). The table is bound only when exactly one
        start fits every place and passes the check."""
        constants = {p for p in places if isinstance(p, int)}
        bases = {p[1] for p in places if isinstance(p, tuple)}
        starts = constants | {b + k * size for b in bases for k in range(count)}

        def fits(start):
            return all(0 <= a - start < size * count and (a - start) % size == 0 for a in constants) and \
                all(0 <= start - b < size * count and (start - b) % size == 0 for b in bases)
        starts = sorted(a for a in starts if fits(a))
        if not starts:
            self.refuse([entry], f"no table of {count} entries of {size} bytes holds every place it is read at")
            return
        passing = [a for a in starts if self.place_problem(a, size * count) is None and check(a)[0] is None]
        if len(passing) != 1:
            problem = self.place_problem(starts[0], size * count) or check(starts[0])[0]
            places_text = ", ".join(f"0x{a:08X}" for a in starts[:4])
            self.refuse([entry], f"{len(passing)} of the places {places_text} hold the table, not one"
                        + (f" ({problem})" if not passing else ""))
            return
        self.bind(entry, passing[0], size * count, check, evidence)

    def code_pointers(self, facts):
        """The functions whose address facts passes to a call (a widget's init,
        an update installed, a draw queued)."""
        found = []
        for call in facts.calls:
            for n in range(4):
                target = call.arg(n)
                if isinstance(target, int):
                    pointed = self.function_at(target)
                    if pointed is not None and pointed is not facts and pointed not in found:
                        found.append(pointed)
        return found

    def data_runs(self, facts, kinds, stride):
        """The lowest address of each run of facts' reads of the data in kinds,
        stride bytes apart at most, read through an index or at the entries'
        own addresses."""
        reads = sorted({address for kind, address, _ in facts.loads if kind in kinds and self.in_data(address)})
        runs = []
        for address in reads:
            if runs and address - runs[-1][1] <= stride:
                runs[-1][1] = address
            else:
                runs.append([address, address])
        return [low for low, _ in runs]

    def positions_check(self, count):
        def check(address):
            values = struct.unpack(f">{2 * count}h", self.image.bytes_at(address, 4 * count))
            for k in range(count):
                x, y = values[2 * k], values[2 * k + 1]
                if not (-SCREEN_WIDTH // 2 <= x < SCREEN_WIDTH // 2 and -SCREEN_HEIGHT // 2 <= y < SCREEN_HEIGHT // 2):
                    return f"pair {k} ({x}, {y}) is off the screen", None
            return None, "s16 " + ", ".join(f"({values[2 * k]}, {values[2 * k + 1]})" for k in range(count))
        return check

    # -- the recipes of the race setup, the select screens and the main menu --
    def recover_board_matrix(self):
        """The static board model's draw writes its display-list commands, the
        matrix load's second word the matrix's address."""
        entry = "menuBoardStaticMatrix"
        matches = []
        for facts in self.facts:
            words = {(offset, value) for size, offset, value in facts.field_stores if size == 4 and isinstance(value, int)}
            if not BOARD_COMMANDS <= {value for _, value in words}:
                continue
            loads = {offset for offset, value in words if value == LOAD_MATRIX}
            matrices = {value for offset, value in words if offset - 4 in loads and self.in_data(value)}
            if len(matrices) == 1:
                matches.append((facts, matrices.pop()))
        found = self.unique([entry], matches, "writing the static board model's display-list commands with one "
                                              "matrix of the data")
        if not found:
            return

        def check(address):
            raw = self.image.bytes_at(address, 64)
            whole, parts = struct.unpack(">16h", raw[:32]), struct.unpack(">16H", raw[32:])
            value = [[whole[4 * i + j] + parts[4 * i + j] / 65536 for j in range(4)] for i in range(4)]
            for i in range(3):
                if value[i][3] != 0:
                    return f"its row {i} ends in {value[i][3]:g}, not 0: it is no affine transform", None
            if value[3][3] != 1.0:
                return f"its [3][3] is {value[3][3]:g}, not 1.0", None
            return None, "s15.16 " + "; ".join(", ".join(f"{v:g}" for v in row[:3]) for row in value)
        self.bind(entry, found[1], 64, check, f"the static board model's draw at 0x{found[0].start:08X}")

    def recover_player_count_labels(self):
        """Each player count row's draw: the bullet with its row's palette, the
        player icons and the label, the four labels 20 bytes apart."""
        entry = "playerCountOptionLabels"
        rows = {n: [] for n in range(1, LABELS + 1)}
        for facts in self.facts:
            if not {ROW_BULLET, ROW_ICON} <= self.frames_drawn(facts):
                continue
            # frame 3 at its own size: the bullet, and on the 4-player row its number, in palette 0
            palettes = {c.arg(8) for c in self.calls_with(facts, None, None, None, ROW_BULLET, 32, 32, 0)
                        if isinstance(c.arg(8), int)}
            labels = {c.arg(2) for c in facts.calls if c.arg(3) == 1 and self.in_data(c.arg(2))}
            rows_drawn = palettes & set(range(2, LABELS + 1)) or palettes & {0}
            if len(rows_drawn) == 1 and len(labels) == 1:
                palette = rows_drawn.pop()
                row = 1 if palette == 0 else palette
                if row in rows:
                    rows[row].append((facts, labels.pop()))
        found = {}
        for row, matches in rows.items():
            found[row] = self.unique([entry], matches, f"drawing the {row}-player row's bullet with palette "
                                                       f"{0 if row == 1 else row}, its icons and one label")
            if not found[row]:
                return
        first = found[1][1]
        for row in range(2, LABELS + 1):
            if found[row][1] != first + LABEL_SIZE * (row - 1):
                self.refuse([entry], f"the {row}-player row's label 0x{found[row][1]:08X} is not entry {row - 1} "
                                     f"of the table at 0x{first:08X}")
                return
        self.bind(entry, first, LABELS * LABEL_SIZE, self.script_check(LABEL_SIZE, count=LABELS),
                  "the player count rows' draws at " + ", ".join(f"0x{found[n][0].start:08X}" for n in rows))

    def recover_prompt_scripts(self):
        """The race setup's prompt panel: the window frame with its fill and
        one script of a table of five by the panel's phase."""
        entry = "raceSetupPromptScripts"
        matches = []
        for facts in self.facts:
            if not WINDOW_PIECES | {WINDOW_FILL} <= self.frames_drawn(facts):
                continue
            places = self.addresses_passed([c for c in facts.calls if c.arg(3) == 0 and c.arg(5) == 0], 2)
            if places:
                matches.append((facts, places))
        found = self.unique([entry], matches, "drawing the window frame with its fill and a script of the data")
        if found:
            self.entry_table(entry, found[1], PROMPT_SCRIPT_SIZE, PROMPT_SCRIPTS,
                             self.script_check(PROMPT_SCRIPT_SIZE, count=PROMPT_SCRIPTS),
                             f"the race setup prompt's draw at 0x{found[0].start:08X}")

    def recover_portrait_scripts(self):
        """The select screens' descriptions: a script of the data in narrow
        cells, by the split-screen option (with player 1's character read for
        option 3) or by the race type."""
        kinds = [("splitscreenSelectPortraitScripts", "the split-screen select", 6,
                  lambda loads: FRONT_END_MODE in loads and RACE_PLAYER_CHARACTER in loads and RACE_TYPE_ROW not in loads),
                 ("raceTypeSelectPortraitScripts", "the race type select", 4,
                  lambda loads: RACE_TYPE_ROW in loads and FRONT_END_MODE not in loads)]
        for entry, screen, count, reads in kinds:
            matches = []
            for facts in self.facts:
                if not reads({address for _, address, _ in facts.loads}):
                    continue
                places = self.addresses_passed([c for c in facts.calls if c.arg(3) == 1 and c.arg(5) == 0], 2)
                if places:
                    matches.append((facts, places))
            found = self.unique([entry], matches, f"drawing {screen}'s description, a script of the data in narrow "
                                                  f"cells by the highlighted row")
            if found:
                self.entry_table(entry, found[1], PORTRAIT_SIZE, count, self.script_check(PORTRAIT_SIZE, count=count),
                                 f"{screen}'s description draw at 0x{found[0].start:08X}")

    def recover_save_menu_home_positions(self):
        """The save menu's entry clears the widget-creation delay and the
        ready counter and copies the panels' home positions, the one table of
        16-bit pairs it reads."""
        entry = "saveMenuHomePanelPositions"
        matches = []
        for facts in self.facts:
            if (1, SAVE_MENU_CREATION_DELAY, 0) not in facts.stores or (1, SAVE_MENU_READY_COUNTER, 0) not in facts.stores:
                continue
            runs = self.data_runs(facts, ("s16", "u16"), 2)
            if len(runs) == 1:
                matches.append((facts, runs[0]))
        found = self.unique([entry], matches, "clearing the save menu's creation delay and ready counter and reading "
                                              "one table of 16-bit values")
        if found:
            self.bind(entry, found[1], 4 * SAVE_PANELS, self.positions_check(SAVE_PANELS),
                      f"the save menu's entry at 0x{found[0].start:08X}")

    def recover_sparkle_positions(self):
        """Of the widgets the main menu's set-up creates, the sparkle's init is
        the one that reads a 16-bit table by the task's user id; the menu
        creates one sparkle, user id 0."""
        entry = "titleMenuSparklePositions"
        set_up = self.set_ups.get("mainMenuViewportAspect")
        if set_up is None:
            self.refuse([entry], "the main menu's set-up is not found (see its viewport aspect)")
            return
        matches = []
        for facts in self.code_pointers(set_up):
            tables = self.data_runs(facts, ("s16", "u16"), 2)
            if tables:
                matches.append((facts, tables))
        found = self.unique([entry], matches, f"created by the main menu's set-up at 0x{set_up.start:08X} and "
                                              f"reading a 16-bit table")
        if not found:
            return
        if len(found[1]) != 1:
            self.refuse([entry], f"the sparkle's init at 0x{found[0].start:08X} reads {len(found[1])} tables, not one")
            return
        self.bind(entry, found[1][0], 4, self.positions_check(1),
                  f"the sparkle's init at 0x{found[0].start:08X}, created by the main menu's set-up")

    # -- paged texts and the tables that lead to them -----------------------
    def paged_text_problem(self, address, limit=None, most_steps=MOST_PAGE_GLYPHS, only_controls=False):
        """What keeps the paged MenuGlyphScript text at address from being
        walked to its end (None when nothing does), and the page count: pages
        end in 0xFFFB, the last in 0xFFFF; 0xFFFC takes the next code as the
        colour, 0xFFFD starts a line, every other code is one step (only the
        space 0xFFFE among the codes from 0xFF00 up where only_controls is
        set); a page takes most_steps at most; limit: bytes the text must end
        within."""
        at, steps, pages = address, 0, 1
        while True:
            if limit is not None and at + 2 > address + limit:
                return f"it has no end code 0xFFFF within its {limit} bytes", pages
            raw = self.image.bytes_at(at, 2)
            if raw is None:
                return "it runs past the image without its end code", pages
            code = struct.unpack(">H", raw)[0]
            at += 2
            if code == SCRIPT_END:
                return None, pages
            if code == SCRIPT_PAGE_END:
                steps, pages = 0, pages + 1
            elif code == SCRIPT_PALETTE:
                at += 2
            elif code == SCRIPT_NEW_LINE:
                pass
            elif only_controls and 0xFF00 <= code != SCRIPT_SPACE:
                return f"page {pages} holds the code 0x{code:04X}, which a text has not", pages
            else:
                steps += 1
                if steps > most_steps:
                    return f"page {pages} has more than the {most_steps} steps a page shows", pages

    def pointer_table_check(self, count, first, target_check, what):
        """count 32-bit pointers of which entries first.. are read, each an even
        address of the data whose target passes target_check."""
        def check(address):
            pointers = struct.unpack(f">{count}I", self.image.bytes_at(address, 4 * count))
            shown = []
            for n in range(first, count):
                target = pointers[n]
                if target % 2 or not self.in_data(target):
                    return f"entry {n}'s 0x{target:08X} is no even address of the data", None
                problem = self.place_problem(target, 2)
                if problem is None:
                    problem, target_shown = target_check(target)
                if problem:
                    return f"entry {n}'s {what} at 0x{target:08X}: {problem}", None
                shown.append(target_shown)
            return None, f"{count - first} pointers to {what}s of " + ", ".join(shown)
        return check

    def title_check(self, address):
        """A title drawn whole and centred on x = 0: its codes before 0xFFFF fit the screen at 16 pixels each."""
        most = SCREEN_WIDTH // 16
        codes = []
        while len(codes) <= most:
            raw = self.image.bytes_at(address + 2 * len(codes), 2)
            if raw is None:
                return "it runs past the image without its end code", None
            code = struct.unpack(">H", raw)[0]
            if code == SCRIPT_END:
                break
            codes.append(code)
        else:
            return f"it has no end code 0xFFFF within the {most} codes the screen's width holds", None
        return self.script_check(2 * (len(codes) + 1))(address)[0], f"{len(codes)} codes"

    def recover_mode_description_tables(self):
        """The mode preview's set-up creates the description panel, whose init
        takes the preview's first page from a pointer table by the preview
        number; the panel's update queues its draw, which draws the title a
        second pointer table gives, in colour 4."""
        entries = ["modePreviewDescriptionScripts", "modePreviewTitleScripts"]
        set_up = self.set_ups.get("mode preview")
        if set_up is None:
            self.refuse(entries, self.set_up_missing("mode preview", "modePreviewWindowAspect"))
            return
        matches = []
        for facts in self.code_pointers(set_up):
            if not any(address == PREVIEW_NUMBER for _, address, _ in facts.loads):
                continue
            tables = [t for t in self.tables_read(facts, "u32", 4) if self.in_data(t)]
            if len(tables) == 1:
                matches.append((facts, tables[0]))
        found = self.unique(entries, matches, f"created by the mode preview's set-up at 0x{set_up.start:08X}, reading "
                                              f"one pointer table by the preview number")
        if not found:
            return
        panel, pages = found
        evidence = f"the description panel's init at 0x{panel.start:08X}"

        def page_check(address):
            problem, count = self.paged_text_problem(address)
            return problem, f"{count} page{'s' if count > 1 else ''}"
        self.bind(entries[0], pages, 4 * PREVIEW_POINTERS,
                  self.pointer_table_check(PREVIEW_POINTERS, FIRST_PREVIEW, page_check, "description"), evidence)
        # the panel's update and draw: the functions its init and their own calls pass on
        reached, frontier = [], [panel]
        for _ in range(2):
            frontier = [f for g in frontier for f in self.code_pointers(g) if f not in reached and f is not panel]
            reached += frontier
        titles = set()
        for facts in reached:
            for call in self.calls_with(facts, None, None, None, 0, FULL_COLOUR, TITLE_COLOUR, LESSON_GLYPH_SLOT):
                value = call.arg(2)
                if isinstance(value, tuple) and value[:2] == ("load", "u32") and value[3] and self.in_data(value[2]):
                    titles.add((facts.start, value[2]))
        if len({t for _, t in titles}) != 1:
            self.refuse([entries[1]], f"the description panel's draws show titles of {len({t for _, t in titles})} "
                                      f"pointer tables, not one")
            return
        draw, table = titles.pop()
        self.bind(entries[1], table, 4 * PREVIEW_POINTERS,
                  self.pointer_table_check(PREVIEW_POINTERS, FIRST_PREVIEW, self.title_check, "title"),
                  f"the description panel's draw at 0x{draw:08X}, reached from its init at 0x{panel.start:08X}")

    def halfwords_stored(self, facts):
        """The 16-bit values facts stores through an unknown base by offset,
        from halfword stores and from word stores of two."""
        found = {}
        for size, offset, value in facts.field_stores:
            if not isinstance(value, int):
                continue
            if size == 2:
                found.setdefault(offset, set()).add(value & 0xFFFF)
            elif size == 4:
                found.setdefault(offset, set()).add(value >> 16 & 0xFFFF)
                found.setdefault(offset + 2, set()).add(value & 0xFFFF)
        return found

    def dialog_start(self, facts, y):
        halves = self.halfwords_stored(facts)
        return DIALOG_X & 0xFFFF in halves.get(0x18, ()) and y & 0xFFFF in halves.get(0x1A, ())

    def recover_training_dialogs(self):
        """The opening dialog's init starts at (-128, 4) on its lesson's slot,
        reading the lesson number; the ending dialog's init starts at (-128,
        -36) with its ending flag on the slot after the ninth, a constant: the
        table starts nine slots before it, where the opening's page must lie
        too."""
        entry = "trainingDialogScripts"
        openings = []
        for facts in self.facts:
            if self.dialog_start(facts, OPENING_Y) and any(a == LESSON_NUMBER for _, a, _ in facts.loads):
                pages = {v for size, offset, v in facts.field_stores if size == 4 and offset == DIALOG_PAGE}
                openings.append((facts, pages))
        opening = self.unique([entry], openings, f"starting a dialog at ({DIALOG_X}, {OPENING_Y}) on a page by the "
                                                 f"lesson number")
        if not opening:
            return
        endings = []
        for facts in self.facts:
            if not self.dialog_start(facts, ENDING_Y) or (1, DIALOG_ENDING_FLAG, 1) not in \
                    {(size, offset, value & 0xFF) for size, offset, value in facts.field_stores if isinstance(value, int)}:
                continue
            pages = {v for size, offset, v in facts.field_stores if size == 4 and offset == DIALOG_PAGE
                     and self.in_data(v)}
            if len(pages) == 1:
                endings.append((facts, pages.pop()))
        ending = self.unique([entry], endings, f"starting the ending dialog at ({DIALOG_X}, {ENDING_Y}) with its "
                                               f"ending flag on a text of the data")
        if not ending:
            return
        start = ending[1] - (DIALOG_SLOTS - 1) * DIALOG_SLOT_SIZE
        span = DIALOG_SLOTS * DIALOG_SLOT_SIZE
        for page in opening[1]:
            base = page if isinstance(page, int) else page[1] if isinstance(page, tuple) and page[0] == "idx" else None
            # the opening reads slot lesson - 1: its base is the table's start, or one slot before it folded in
            if base is None or start - base not in (0, DIALOG_SLOT_SIZE):
                self.refuse([entry], f"the opening dialog's page {page!r} does not lie in the table of 0x{start:08X} "
                                     f"that the ending's 0x{ending[1]:08X} gives")
                return

        def check(address):
            shown = []
            for slot in range(DIALOG_SLOTS):
                problem, pages = self.paged_text_problem(address + slot * DIALOG_SLOT_SIZE, DIALOG_SLOT_SIZE,
                                                         MOST_DIALOG_STEPS, only_controls=True)
                if problem:
                    return f"slot {slot}: {problem}", None
                shown.append(str(pages))
            return None, f"{DIALOG_SLOTS} texts of {', '.join(shown)} pages"
        self.bind(entry, start, span, check, f"the opening dialog's init at 0x{opening[0].start:08X} and the ending's "
                                             f"at 0x{ending[0].start:08X}")

    def recover_card_tiles(self):
        """Each option card's draw reads its 21 tiles from an entry of its
        screen's table. The lead cards (with the border) read entry 0: the
        split-screen one draws from the select sheet alone, the race type one
        from the race type cards' sheet too. The stacked cards read their own
        entry of the same table through their index, and the race type's
        bounce card entry 3; each must read the table its lead card gives."""
        entries = {"split": "splitscreenCardTileTable", "race": "raceTypeCardTileTable"}
        leads = {"split": [], "race": []}
        clipped = []
        for facts in self.facts:
            tiles = [c for c in facts.calls if c.arg(4) == 0 and c.arg(5) == FULL_COLOUR and isinstance(c.arg(3), tuple)
                     and c.arg(3)[:2] == ("load", "u16") and self.in_data(c.arg(3)[2])]
            if not tiles:
                continue
            first = min(a for kind, a, _ in facts.loads if kind == "u16" and self.in_data(a))
            # what it draws itself or through the functions it calls (a border helper)
            drawing = [facts] + [f for f in (self.function_at(c.target) for c in facts.calls if c.target) if f]
            slots = {(a - ASSET_HANDLES) // 4 for f in drawing for kind, a, _ in f.loads if kind == "u32"
                     and ASSET_HANDLES <= a < ASSET_HANDLES + 4 * 64 and (a - ASSET_HANDLES) % 4 == 0}
            if self.calls_with(facts, None, None, None, None, 0, FULL_COLOUR, *CARD_CLIP):
                clipped.append((facts, first, slots))
            elif CARD_BORDER <= set().union(*(self.frames_drawn(f) for f in drawing)):
                if slots == {SELECT_SLOT}:
                    leads["split"].append((facts, first))
                elif slots == {SELECT_SLOT, RACE_TYPE_CARD_SLOT}:
                    leads["race"].append((facts, first))
        tables = {}
        for kind, entry in entries.items():
            sheets = "the select sheet alone" if kind == "split" else "the race type cards' sheet and the select sheet"
            found = self.unique([entry], leads[kind], f"drawing a lead card's border and its tiles from {sheets}")
            if found:
                tables[kind] = found
        split, race = tables.get("split"), tables.get("race")
        readers = {"split": [], "race": []}
        for facts, first, slots in clipped:
            if slots == {RACE_TYPE_CARD_SLOT} and race and first == race[1]:
                readers["race"].append(facts)
            elif slots == {SELECT_SLOT} and race and first == race[1] + 3 * 2 * CARD_TILES:
                readers["race"].append(facts)  # the bounce card
            elif slots == {SELECT_SLOT} and split and first == split[1]:
                readers["split"].append(facts)
            else:
                kind = "race" if slots == {RACE_TYPE_CARD_SLOT} else "split"
                self.refuse([entries[kind]], f"the card draw at 0x{facts.start:08X} reads its tiles at 0x{first:08X}, "
                                             f"which its lead card's table does not give")
        for kind, count in (("split", 5), ("race", 4)):
            entry = entries[kind]
            if kind not in tables or entry in self.refused:
                continue
            if not readers[kind]:
                self.refuse([entry], "no stacked card reads the table its lead card gives")
                continue
            lead, table = tables[kind]

            def check(address, count=count):
                values = struct.unpack(f">{count * CARD_TILES}H", self.image.bytes_at(address, 2 * count * CARD_TILES))
                return None, f"{count} entries of {CARD_TILES} frames, {min(values)} to {max(values)}"
            self.bind(entry, table, 2 * count * CARD_TILES, check,
                      f"the lead card's draw at 0x{lead.start:08X} and the cards' at "
                      + ", ".join(f"0x{f.start:08X}" for f in readers[kind]))

    def set_up_missing(self, screen, aspect):
        """The reason an entry found through a set-up is refused when the set-up is not found: the set-up's own."""
        return f"the {screen}'s set-up is not found: {self.refused.get(aspect, 'no recipe finds it')}"

    def recording_problem(self, start, end):
        """What keeps the ROM range [start, end) from being a compressed
        recording of the replay input streams, or None."""
        if not start < end <= len(self.rom) or end - start <= 5:
            return f"its ROM range 0x{start:X}..0x{end:X} is no compressed asset's in the ROM"
        decoded = int.from_bytes(self.rom[start:start + 4], "big")
        if decoded != REPLAY_STREAMS_SIZE:
            return (f"its ROM range 0x{start:X}..0x{end:X} holds an asset of {decoded} bytes decoded, not the "
                    f"{REPLAY_STREAMS_SIZE} of the replay input streams")
        return None

    def recording_tables(self, facts):
        """The tables facts reads a recording's ROM range from: a load into
        slot 43 whose start and end are indexed reads 4 bytes apart, the
        table starting 4 bytes before the start."""
        found = set()
        for call in self.calls_with(facts, None, None, RECORDING_SLOT):
            start, end = call.arg(0), call.arg(1)
            if all(isinstance(v, tuple) and v[:2] == ("load", "u32") and v[3] for v in (start, end)) and \
                    end[2] == start[2] + 4 and self.in_data(start[2] - 4):
                found.add(start[2] - 4)
        return found

    def recover_race_tables(self):
        """The recorded demo's set-up and the mode preview's read their race
        from an entry of a table: the course at the entry's start, the
        recording's ROM range at +4 and +8 loaded into slot 43."""
        kinds = [("mainMenuDemoTable", "recorded demo", "mainMenuDemoViewportAspects", DEMO_ENTRY, 0, DEMOS),
                 ("modePreviewRaceTable", "mode preview", "modePreviewWindowAspect", PREVIEW_ENTRY, FIRST_PREVIEW,
                  LAST_PREVIEW + 1)]
        for entry, screen, aspect, size, first, count in kinds:
            set_up = self.set_ups.get(screen)
            if set_up is None:
                self.refuse([entry], self.set_up_missing(screen, aspect))
                continue
            tables = self.recording_tables(set_up)
            if len(tables) != 1:
                self.refuse([entry], f"the {screen}'s set-up at 0x{set_up.start:08X} loads recordings of "
                                     f"{len(tables)} tables into slot {RECORDING_SLOT}, not one")
                continue
            table = tables.pop()
            if not any(kind == "u8" and address == table and indexed
                                                 for kind, address, indexed in set_up.loads):
                self.refuse([entry], f"the {screen}'s set-up does not read the course of its table's entry")
                continue

            def check(address, size=size, first=first, count=count):
                raw = self.image.bytes_at(address, size * count)
                courses = []
                for n in range(first, count):
                    e = raw[n * size:(n + 1) * size]
                    start, end = struct.unpack(">II", e[4:12])
                    if e[0] >= COURSES:
                        return f"entry {n}'s course {e[0]} is no course 0 to {COURSES - 1}", None
                    if size == DEMO_ENTRY:
                        if e[1] >= MODES:
                            return f"entry {n}'s mode byte {e[1]} is no mode 0 to {MODES - 1}", None
                        if e[2] >= RACE_TYPES:
                            return f"entry {n}'s race type {e[2]} is no race type 0 to {RACE_TYPES - 1}", None
                        high = [c for c in e[12:16] if c >= CHARACTERS]
                        if high:
                            return f"entry {n}'s character {high[0]} is no character 0 to {CHARACTERS - 1}", None
                    problem = self.recording_problem(start, end)
                    if problem:
                        return f"entry {n}: {problem}", None
                    courses.append(str(e[0]))
                return None, f"courses {', '.join(courses)}, each with its recording"
            self.bind(entry, table, size * count, check, f"the {screen}'s set-up at 0x{set_up.start:08X}")

    def run(self):
        self.recover_start_prompt()
        self.recover_corner_text()
        self.recover_aspects()
        self.recover_roster_order()
        self.recover_entry_fee_formats()
        self.recover_panel_formats()
        self.recover_character_select_tables()
        self.recover_save_menu_no_pak_text()
        self.recover_character_select_banner()
        self.recover_title_demo_aspects()
        self.recover_menu_demo_aspects()
        self.recover_race_window_zooms()
        self.recover_lesson_title_panel()
        self.recover_captions()
        self.recover_stat_ratings()
        self.recover_grid_neighbours()
        self.recover_board_matrix()
        self.recover_player_count_labels()
        self.recover_prompt_scripts()
        self.recover_portrait_scripts()
        self.recover_save_menu_home_positions()
        self.recover_sparkle_positions()
        self.recover_mode_description_tables()
        self.recover_training_dialogs()
        self.recover_card_tiles()
        self.recover_race_tables()


def report_lines(recovery, screen_names, demo_names):
    lines = []
    for entry in screen_names + demo_names:
        if recovery is not None and entry in recovery.bound:
            address, _, evidence = recovery.bound[entry]
            lines.append(f"{PREFIX}: {entry} bound at 0x{address:08X} ({evidence})")
        elif recovery is not None and entry in recovery.refused:
            lines.append(f"{PREFIX}: {entry} unbound: {recovery.refused[entry]}")
        else:
            lines.append(f"{PREFIX}: {entry} unbound: no recipe finds it in the game's code")
    return lines


def generated_source(recovery, screen_names, demo_names):
    lines = ["// Generated by game/frame/recover_screen_data.py; do not edit."]
    if recovery is not None:
        for entry in screen_names:
            if entry in recovery.bound:
                lines.append(f"PHC_RECOVERED_SCREEN_DATA({entry}, 0x{recovery.bound[entry][0]:08X}u)")
        for entry in demo_names:
            if entry in recovery.bound:
                address, count, _ = recovery.bound[entry]
                lines.append(f"PHC_RECOVERED_DEMO_DATA({entry}, 0x{address:08X}u, {count}u)")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--output", required=True)
    parser.add_argument("--screen-map", required=True)
    parser.add_argument("--demo-map", required=True)
    parser.add_argument("--rom")
    args = parser.parse_args()
    recovery, screen_names, demo_names = None, [], []
    try:
        screen_names = enum_entries(args.screen_map, "ScreenData")
        demo_names = enum_entries(args.demo_map, "DemoData")
        if args.rom:
            rom = big_endian(open(args.rom, "rb").read())
            recovery = Recovery(Image(rom), screen_names, demo_names, rom)
            recovery.run()
        else:
            print(f"{PREFIX}: no ROM given: every screen data table stays unbound")
    except Exception:  # the build goes on without bindings, and says why
        print(f"{PREFIX}: the recovery failed, so nothing is bound:")
        print(traceback.format_exc().rstrip())
        recovery = None
    if args.rom or recovery is not None:
        for line in report_lines(recovery, screen_names, demo_names):
            print(line)
    text = generated_source(recovery, screen_names, demo_names)
    try:
        if not (os.path.exists(args.output) and open(args.output).read() == text):
            with open(args.output, "w") as out:
                out.write(text)
    except OSError as error:
        print(f"{PREFIX}: cannot write {args.output}: {error.strerror}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
