#!/usr/bin/env python3
"""The lint's guest-cell rules inside game/: a raw accessor on a typed cell or
field is refused, and so is one on a vector or an array, whole or at a literal
offset (its component has a name), found by the declaration the access reaches with its
namespace (a plain address, an array's first byte, a name the reached
namespace declares untyped or a function's own variable is not; a source's
own constant is seen by that source alone, a using-directive in a function
reaches that function alone), and so is one on a plain cell whose comment
gives it a width and that is not examined; so is a
direct include of the guest-memory header past the prelude, and so is a one-
or two-letter namespace alias.

Runs the lint's own check over small trees written into a temporary folder."""
import importlib.machinery
import importlib.util
import os
import sys
import tempfile
import unittest

LINT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "lint")


def load_lint():
    loader = importlib.machinery.SourceFileLoader("phc_lint", LINT)
    spec = importlib.util.spec_from_loader("phc_lint", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


MAP = """#pragma once
#include "game/frame/GuestCells.h"
namespace game {
inline constexpr Cell<int16_t> courseTimer{0x80100000};
inline constexpr uint32_t courseTable = 0x80100010;
namespace lap_record {
inline constexpr Field<uint8_t> laps{0x04};
inline constexpr uint32_t size = 0x08;
}  // namespace lap_record
#define PHC_SAMPLE_FIELDS(X)                  \\
    X(heading,          0x02C, 2, 1,  Signed) \\
    X(points,           0x030, 4, 3,  Signed) \\
    X(parts,            0x040, 1, 0x10, Unsigned)
namespace lap_marker {
inline constexpr VectorField<int32_t> position{0x00};
inline constexpr ArrayField<uint8_t, 4> colour{0x0C};
}  // namespace lap_marker
inline constexpr VectorCell<int16_t> courseAngles{0x80100020};
inline constexpr TableCell<uint16_t> courseTitles{0x80100040};  // u16 per course
}  // namespace game
"""


class CellsTest(unittest.TestCase):
    def run_cells(self, files):
        """The findings of the cells check over FILES ({path: text}) under a fresh root."""
        lint = load_lint()
        with tempfile.TemporaryDirectory() as root:
            for relative, text in files.items():
                path = os.path.join(root, relative)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as out:
                    out.write(text)
            lint.ROOT = root
            lint.check_cells([os.path.join(root, p) for p in files])
            return [finding.replace(root + os.sep, "") for finding in lint.findings]

    def test_raw_accessors_on_typed_cells(self):
        cases = [
            # (the access, refused)
            ("load_s16(rdram, courseTimer)", True),
            ("store_u16(rdram, game::courseTimer, 3)", True),
            ("load_u8(rdram, record + lap_record::laps)", True),
            ("phc::guest::load_s16(rdram, racer + heading)", True),  # a scalar row of a record table
            ("store_u8(\n        rdram, record + lap_record::laps, 1)", True),  # across lines
            ("load(rdram, courseTimer)", False),
            ("load_as<uint16_t>(rdram, courseTimer)", False),
            ("load_u32(rdram, courseTable)", False),  # an untyped address
            ("load_u32(rdram, courseTable + 4 * index)", False),
            ("load_u8(rdram, racer + parts)", False),  # a block's first byte
            ("load_u8(rdram, racer + parts + 4)", False),
            ("load_u8(rdram, courseTimer + 1)", False),  # arithmetic past the cell is a plain address
            ("// load_s16(rdram, courseTimer)", False),  # a comment
        ]
        for access, refused in cases:
            with self.subTest(access=access):
                files = {
                    "game/race/CourseMemoryMap.h": MAP,
                    "game/race/Course.cpp": f"namespace game {{\nvoid f() {{\n    {access};\n}}\n}}\n",
                }
                findings = self.run_cells(files)
                self.assertEqual([f.startswith("game/race/Course.cpp:3: a raw accessor on the typed cell")
                                  for f in findings], [True] if refused else [], findings)

    # A vector's or an array's element has its own name: a raw accessor on the
    # whole, or on it plus a literal offset, is refused; an index chosen at run
    # time stays arithmetic.
    def test_raw_accessors_on_vectors_and_arrays(self):
        whole = "a raw accessor on the vector or array {}: name the component"
        element = "a raw accessor on an element of {} at a literal offset: name the component"
        cases = [
            # (the access, the finding's start or None)
            ("load_s32(rdram, racer + points)", whole.format("points")),  # a vector row of a record table
            ("load_s32(rdram, racer + points + 4)", element.format("points")),
            ("store_u8(rdram, marker + lap_marker::colour + 0x2, 1)", element.format("colour")),
            ("load_s32(rdram, marker + lap_marker::position)", whole.format("position")),
            ("load_s16(rdram, game::courseAngles + 4)", element.format("courseAngles")),
            ("load_s32(rdram, racer + points + 4 * axis)", None),
            ("load(rdram, marker + lap_marker::position.y)", None),
            ("load_u16(rdram, courseTimer + 2)", None),  # past a scalar cell: a plain address
            # A table of no fixed length: its entries are reached by at(index).
            ("load_u16(rdram, courseTitles)", whole.format("courseTitles")),
            ("load_u16(rdram, game::courseTitles + 2)", element.format("courseTitles")),
            ("load(rdram, courseTitles.at(course))", None),
        ]
        for access, finding in cases:
            with self.subTest(access=access):
                files = {
                    "game/race/CourseMemoryMap.h": MAP,
                    "game/race/Course.cpp": f"namespace game {{\nvoid f() {{\n    {access};\n}}\n}}\n",
                }
                findings = self.run_cells(files)
                self.assertEqual([f.startswith("game/race/Course.cpp:3: " + finding) for f in findings],
                                 [True] if finding else [], findings)

    def test_a_name_also_declared_untyped_is_not_taken_for_the_typed_one(self):
        files = {
            "game/race/CourseMemoryMap.h": MAP,
            "game/race/Other.h": "namespace game::other {\ninline constexpr uint32_t laps = 0x10;\n}\n",
            "game/race/Course.cpp": "void f() {\n    load_u32(rdram, base + other::laps);\n}\n",
        }
        self.assertEqual(self.run_cells(files), [])

    # The check goes by the declaration an access reaches, namespace and all:
    # a typed field stays checked where another namespace declares its name
    # untyped, and a name a function declares shadows the typed cell.
    def test_an_access_is_checked_by_the_declaration_it_reaches(self):
        other = "namespace game::other {\ninline constexpr uint32_t laps = 0x10;\nnamespace inner {\n" \
                "inline constexpr uint32_t courseTimer = 0x80100100;\n}  // namespace inner\n}  // namespace game::other\n"
        cases = [
            # (the function, refused)
            ("void f() {\n    load_u8(rdram, record + lap_record::laps);\n}", True),
            ("void f() {\n    load_u32(rdram, base + other::laps);\n}", False),
            ("void f() {\n    load_s16(rdram, game::courseTimer);\n}", True),
            ("void f() {\n    load_u32(rdram, other::inner::courseTimer);\n}", False),
            # A using-directive and a namespace alias reach the typed field.
            ("using namespace lap_record;\nvoid f() {\n    load_u8(rdram, record + laps);\n}", True),
            ("namespace record_fields = lap_record;\nvoid f() {\n    load_u8(rdram, record + record_fields::laps);\n}",
             True),
            ("using namespace other;\nvoid f() {\n    load_u32(rdram, base + laps);\n}", False),
            # A parameter or a variable of the same name is no cell.
            ("void f(uint32_t courseTimer) {\n    load_u16(rdram, courseTimer);\n}", False),
            ("void f() {\n    const uint32_t laps = 4;\n    load_u8(rdram, record + laps);\n}", False),
            # Inside a namespace of its own the bare name reaches that namespace's declaration first.
            ("namespace other {\nvoid f() {\n    load_u32(rdram, base + laps);\n}\n}  // namespace other", False),
            ("namespace other {\nvoid f() {\n    load_s16(rdram, courseTimer);\n}\n}  // namespace other", True),
        ]
        for function, refused in cases:
            with self.subTest(function=function):
                files = {
                    "game/race/CourseMemoryMap.h": MAP,
                    "game/race/Other.h": other,
                    "game/race/Course.cpp": f"namespace game {{\n{function}\n}}  // namespace game\n",
                }
                findings = self.run_cells(files)
                self.assertEqual([": a raw accessor on the typed cell" in f for f in findings],
                                 [True] if refused else [], findings)

    # A source's own constant is a cell or field for that source alone, and a
    # using-directive in a function reaches the rest of that function only.
    def test_a_sources_constants_and_a_functions_using_directive(self):
        audio = ("namespace game {\nnamespace {\nconstexpr Field<uint32_t> kMessageSlot{0x20};\n"
                 "constexpr uint32_t kFrame = 0x28;\n}  // namespace\n"
                 "void f(uint32_t sp) {\n    load_u32(rdram, sp + kMessageSlot);\n    load_u32(rdram, sp + kFrame);\n}\n"
                 "void g() {\n    using namespace lap_record;\n    load_u8(rdram, record + laps);\n}\n"
                 "void h() {\n    load_u8(rdram, record + laps);\n}\n}  // namespace game\n")
        # Another source names its own slot alike, a plain offset.
        boot = ("namespace game {\nconstexpr uint32_t kMessageSlot = 0x10;\n"
                "void f(uint32_t sp) {\n    load_u32(rdram, sp + kMessageSlot);\n}\n}  // namespace game\n")
        # And a third has none: the name reaches nothing there.
        other = "namespace game {\nvoid f(uint32_t sp) {\n    load_u32(rdram, sp + kMessageSlot);\n}\n}\n"
        findings = self.run_cells({"game/race/CourseMemoryMap.h": MAP, "game/audio/Audio.cpp": audio,
                                   "game/kernel/Boot.cpp": boot, "game/kernel/Other.cpp": other})
        self.assertEqual(findings, [
            "game/audio/Audio.cpp:7: a raw accessor on the typed cell kMessageSlot: use load, store or load_as",
            "game/audio/Audio.cpp:12: a raw accessor on the typed cell laps: use load, store or load_as",
        ])

    # A using-directive in an unnamed namespace reaches the rest of the file,
    # past that namespace's close (what it nominates is found from the scope
    # around it), and so through a second unnamed namespace around the first;
    # one in a named namespace's block or in a function stops at its close.
    def test_a_using_directive_in_an_unnamed_namespace_reaches_on_past_it(self):
        cases = [
            ("namespace {\nusing namespace lap_record;\n}  // namespace\n", True),
            ("namespace {\nnamespace {\nusing namespace lap_record;\n}  // namespace\n}  // namespace\n", True),
            ("namespace {\nnamespace helpers {\nusing namespace lap_record;\n}  // namespace helpers\n"
             "}  // namespace\n", False),
            ("namespace helpers {\nusing namespace lap_record;\n}  // namespace helpers\n", False),
            ("void setUp() {\n    using namespace lap_record;\n}\n", False),
        ]
        for opening, refused in cases:
            with self.subTest(opening=opening):
                source = ("namespace game {\n" + opening +
                          "void f(uint32_t record) {\n    load_u8(rdram, record + laps);\n}\n}  // namespace game\n")
                findings = self.run_cells({"game/race/CourseMemoryMap.h": MAP, "game/race/Laps.cpp": source})
                self.assertEqual([": a raw accessor on the typed cell laps" in f for f in findings],
                                 [True] if refused else [], findings)

    # A plain cell whose comment gives it one width should carry its type: a
    # raw accessor on it is refused, unless the cell is examined and kept
    # plain; an array or block, or an address of data without a width, is not.
    def test_plain_cells_of_a_stated_width(self):
        plain = ("namespace game {\ninline constexpr uint32_t courseFlags = 0x80100020;  // u16, the lap bits\n"
                 "inline constexpr uint32_t courseSplits = 0x80100030;  // 4 x s32\n"
                 "inline constexpr uint32_t courseScratch = 0x80100040;  // 24 bytes\n"
                 "inline constexpr uint32_t courseData = 0x80100060;\n}  // namespace game\n")
        examined = ("namespace game::audio {\nnamespace event {\ninline constexpr uint32_t data1 = 0x08;  // u32\n"
                    "}  // namespace event\n}  // namespace game::audio\n")
        cases = [
            # (the access, refused)
            ("load_u16(rdram, courseFlags)", True),
            ("store_u16(rdram, game::courseFlags, 1)", True),
            ("load_s32(rdram, courseSplits)", False),
            ("load_u8(rdram, courseScratch)", False),
            ("load_u32(rdram, courseData)", False),
            ("load_u16(rdram, courseFlags + 2)", False),
            ("load_u16(rdram, e + audio::event::data1)", False),  # examined
        ]
        for access, refused in cases:
            with self.subTest(access=access):
                findings = self.run_cells({
                    "game/race/CourseMemoryMap.h": plain,
                    "game/audio/Synthesizer.h": examined,
                    "game/race/Course.cpp": f"namespace game {{\nvoid f() {{\n    {access};\n}}\n}}\n",
                })
                self.assertEqual(findings, ["game/race/Course.cpp:3: a raw accessor on the plain cell courseFlags: give it "
                                            "its type (scripts/typed-cells.py), or record why it has none in EXAMINED "
                                            "(scripts/guest_cells.py)"] if refused else [])

    def test_guest_memory_comes_through_the_prelude(self):
        include = '#include "execution/guest/GuestMemory.h"\n'
        cases = [
            ("game/race/Course.cpp", True),
            ("game/kernel/Heap.h", True),
            ("game/frame/GameFunctions.h", False),  # the prelude itself
            ("corevisor/src/Pak.cpp", False),  # outside the game
        ]
        for path, refused in cases:
            with self.subTest(path=path):
                findings = self.run_cells({path: "#include <cstdint>\n" + include})
                expected = [f"{path}:2: includes execution/guest/GuestMemory.h: game code reaches guest memory "
                            "through the prelude, game/frame/GameFunctions.h"] if refused else []
                self.assertEqual(findings, expected)
        findings = self.run_cells({"game/race/Map.h": '#include "execution/guest/GuestCell.h"\n'})
        self.assertEqual(len(findings), 1, findings)

    def test_namespace_aliases_are_full_words(self):
        text = ("namespace game {\nnamespace rp = race_player;\nvoid f() {\n    namespace w = score_widget;\n"
                "    namespace player = race_player;\n}\n}  // namespace game\n")
        self.assertEqual(self.run_cells({"game/race/Course.cpp": text}), [
            "game/race/Course.cpp:2: namespace alias rp: name the namespace in full words",
            "game/race/Course.cpp:4: namespace alias w: name the namespace in full words",
        ])


if __name__ == "__main__":
    unittest.main()
