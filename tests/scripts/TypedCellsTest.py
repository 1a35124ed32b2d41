#!/usr/bin/env python3
"""The typed-cell script's reading of declarations: a comma declaration gives
one declaration a name, each in the namespace the code's braces put it in (a
namespace closed without its comment, an anonymous one), and one with a typed
member is written back one declaration a line; a source's own constants are
reached from that source alone, and a using-directive in a function from that
function alone.

Runs the script's own functions over a small tree in a temporary folder."""
import contextlib
import importlib.machinery
import io
import importlib.util
import os
import pathlib
import re
import shutil
import sys
import tempfile
import unittest
from unittest import mock

SCRIPT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "scripts", "typed-cells.py")


def load_script():
    loader = importlib.machinery.SourceFileLoader("phc_typed_cells", SCRIPT)
    spec = importlib.util.spec_from_loader("phc_typed_cells", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


HEADER = """#pragma once
namespace game {
namespace shop_panel {
inline constexpr uint32_t x = 0x18, y = 0x1A, shade = 0x1C,
                          state = 0x1E;  // state 0 in, 1 rest
}
namespace shop_cursor {
inline constexpr uint32_t pulse = 0x1F;  // u8
}  // namespace shop_cursor
namespace {
inline constexpr uint32_t hidden = 0x20;
}  // namespace
inline constexpr uint32_t shopTimer = 0x80100000;  // s16
}  // namespace game
"""


class TypedCellsTest(unittest.TestCase):
    def setUp(self):
        self.script = load_script()
        self.folder = tempfile.TemporaryDirectory()
        root = pathlib.Path(self.folder.name)
        self.script.ROOT = root
        self.path = root / "game" / "screens" / "Shop.h"
        self.path.parent.mkdir(parents=True)
        self.path.write_text(HEADER)

    def tearDown(self):
        self.folder.cleanup()

    def write_tree(self, files):
        """Writes each (path, text) under the tree's root: the paths, and each one's text."""
        paths = []
        for relative, text in files.items():
            path = self.script.ROOT / relative
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
            paths.append(path)
        return paths, {path: path.read_text() for path in paths}

    @staticmethod
    def by_name(decls):
        found = {}
        for decl in decls:
            found.setdefault(decl.name, []).append(decl)
        return found

    def test_each_declaration_is_in_the_namespace_the_braces_give(self):
        decls = self.script.scan_declarations([self.path])
        found = {d.qualified: d.value for d in decls}
        self.assertEqual(found, {
            "game::shop_panel::x": "0x18",
            "game::shop_panel::y": "0x1A",
            "game::shop_panel::shade": "0x1C",
            "game::shop_panel::state": "0x1E",
            # Not in shop_panel, whose closing brace has no comment.
            "game::shop_cursor::pulse": "0x1F",
            "game::hidden": "0x20",
            "game::shopTimer": "0x80100000",
        })

    def test_a_comma_declaration_with_a_typed_member_is_written_one_a_line(self):
        decls = {d.qualified: d for d in self.script.scan_declarations([self.path])}
        x, state, pulse = decls["game::shop_panel::x"], decls["game::shop_panel::state"], decls[
            "game::shop_cursor::pulse"]
        x.kind, x.form = "s16", "Field"
        state.kind, state.form = "u8", "Field"
        pulse.kind, pulse.form = "u8", "Field"
        written = self.script.rewrite_declarations(HEADER, [x, state, pulse])
        self.assertIn("namespace shop_panel {\n"
                      "inline constexpr Field<int16_t> x{0x18};\n"
                      "inline constexpr uint32_t y = 0x1A;\n"
                      "inline constexpr uint32_t shade = 0x1C;\n"
                      "inline constexpr Field<uint8_t> state{0x1E};  // state 0 in, 1 rest\n"
                      "}\n"
                      "namespace shop_cursor {\n"
                      "inline constexpr Field<uint8_t> pulse{0x1F};  // u8\n", written)

    # A source's constants at namespace scope are its own: another source's
    # name alike reaches its own one or none, and a constant in a function is
    # no declaration the script types. A using-directive in a function reaches
    # that function alone, and names its namespace from where it stands.
    def test_a_sources_constants_and_a_functions_using_directive(self):
        root = self.script.ROOT
        files = {
            "game/audio/Channel.h": "namespace game::audio {\nnamespace channel {\n"
                                    "inline constexpr uint32_t volume = 0x10;\n}  // namespace channel\n}\n",
            "game/audio/Thread.cpp": "namespace game::audio {\nnamespace {\nconstexpr uint32_t kSlot = 0x20;\n"
                                     "}  // namespace\n"
                                     "void f(uint32_t sp) {\n    constexpr uint32_t kLocal = 0x8;\n"
                                     "    load_u32(rdram, sp + kSlot);\n    load_u8(rdram, sp + kLocal);\n}\n"
                                     "void g(uint32_t c) {\n    using namespace channel;\n"
                                     "    store_u8(rdram, c + volume, 1);\n}\n"
                                     "void h(uint32_t c) {\n    load_u8(rdram, c + volume);\n}\n}\n",
            "game/kernel/Boot.cpp": "namespace game {\nstatic constexpr uint32_t kSlot = 0x10;\n"
                                    "void f(uint32_t sp) {\n    load_s16(rdram, sp + kSlot);\n}\n}\n",
            "game/kernel/Other.cpp": "namespace game {\nvoid f(uint32_t sp) {\n    load_u8(rdram, sp + kSlot);\n}\n}\n",
        }
        paths = []
        for relative, text in files.items():
            path = root / relative
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
            paths.append(path)
        texts = {path: path.read_text() for path in paths}
        decls = self.script.scan_declarations(paths)
        self.assertEqual(sorted((d.qualified, str(d.path.relative_to(root))) for d in decls), [
            ("game::audio::channel::volume", "game/audio/Channel.h"),
            ("game::audio::kSlot", "game/audio/Thread.cpp"),
            ("game::kSlot", "game/kernel/Boot.cpp"),
        ])
        by_name = {}
        for decl in decls:
            by_name.setdefault(decl.name, []).append(decl)
        sites = self.script.resolve_sites(paths, texts, by_name)
        found = sorted((str(s.path.relative_to(root)), s.op + "_" + s.kind, s.decl.qualified) for s in sites)
        self.assertEqual(found, [
            ("game/audio/Thread.cpp", "load_u32", "game::audio::kSlot"),
            ("game/audio/Thread.cpp", "store_u8", "game::audio::channel::volume"),
            ("game/kernel/Boot.cpp", "load_s16", "game::kSlot"),
        ])
        # Written back as the source wrote it, typed.
        boot = next(d for d in decls if d.qualified == "game::kSlot")
        boot.kind, boot.form = "s16", "Field"
        self.assertIn("static constexpr Field<int16_t> kSlot{0x10};\n",
                      self.script.rewrite_declarations(texts[boot.path], [boot]))

    # A helper's parameter carrying a record's field is typed from the fields
    # its calls pass, and those fields from the helper's accesses: it stays a
    # plain offset where a call passes anything else or the fields differ in
    # sign, and a helper a header names is left to its header.
    def test_a_helpers_field_parameter(self):
        header = ("namespace game {\nnamespace state {\ninline constexpr uint32_t timer = 0x10;\n"
                  "inline constexpr uint32_t alpha = 0x12;\ninline constexpr uint32_t mode = 0x14;\n"
                  "inline constexpr uint32_t lean = 0x15;\ninline constexpr Field<uint8_t> stage{0x16};\n"
                  "inline constexpr uint32_t spin = 0x18;\n}  // namespace state\n"
                  "uint8_t shared(const uint8_t* rdram, uint32_t task, uint32_t offset);\n}  // namespace game\n")
        source = ("namespace game {\nnamespace {\n"
                  "int16_t field(const uint8_t* rdram, uint32_t task, uint32_t offset) "
                  "{ return load_s16(rdram, task + offset); }\n"
                  "void setByte(uint8_t* rdram, uint32_t task, uint32_t offset, uint8_t value) "
                  "{ store_u8(rdram, task + offset, value); }\n"
                  "uint16_t word(const uint8_t* rdram, uint32_t task, uint32_t offset) "
                  "{ return load_u16(rdram, task + offset); }\n"
                  "}  // namespace\n"
                  "uint8_t shared(const uint8_t* rdram, uint32_t task, uint32_t offset) "
                  "{ return load_u8(rdram, task + offset); }\n"
                  "void f(uint8_t* rdram, uint32_t task) {\n"
                  "    field(rdram, task, state::timer);\n    field(rdram, task, state::alpha);\n"
                  "    store_u16(rdram, task + state::alpha, 4);\n"
                  "    setByte(rdram, task, state::mode, 1);\n    setByte(rdram, task, state::lean, 2);\n"
                  "    setByte(rdram, task, state::stage, 3);\n    load_s8(rdram, task + state::lean);\n"
                  "    word(rdram, task, state::spin);\n    word(rdram, task, 0x1A);\n"
                  "    shared(rdram, task, state::spin);\n}\n}  // namespace game\n")
        paths, texts = self.write_tree({"game/race/State.h": header, "game/race/State.cpp": source})
        decls = self.script.scan_declarations(paths) + self.script.scan_typed_declarations(paths, texts)
        by_name = self.by_name(decls)
        self.script.resolve_sites(paths, texts, by_name)
        fields = self.script.scan_field_parameters(paths[1], texts[paths[1]], by_name, {"shared"})
        self.script.count_field_parameters(fields)
        _, problems = self.script.type_declarations(decls, texts)
        self.assertEqual(problems, [])
        typed = [(f.function, f.parameter, kind) for f, kind in self.script.typed_field_parameters(fields)]
        # alpha, stored beside, is read through the helper alone: s16. setByte is passed
        # u8 fields and one s8 (lean, read signed beside): kept, and so is word, passed
        # a number once; spin is passed to it and to the header's helper alone: untyped.
        self.assertEqual(typed, [("field", "offset", "s16")])
        kinds = {d.qualified: d.kind for d in decls}
        self.assertEqual((kinds["game::state::timer"], kinds["game::state::alpha"], kinds["game::state::mode"],
                          kinds["game::state::lean"], kinds["game::state::spin"]), ("s16", "s16", "u8", "s8", None))

    # A declaration whose comment gives it several things (a count of records,
    # of elements in either spelling) is a block: the store to its first
    # element does not make it one cell of that element's type. One whose
    # comment gives a count of one, or a kind alone, is typed from its accesses.
    def test_a_declared_block_is_no_cell_of_its_first_element(self):
        header = ("namespace game {\nnamespace pak_save {\n"
                  "inline constexpr uint32_t directory = 0x0232;  // 9 x {u16 length, u16 start} in halfwords\n"
                  "inline constexpr uint32_t marks = 0x0260;      // u8[4]\n"
                  "inline constexpr uint32_t lengths = 0x0264;    // s16 x 3\n"
                  "inline constexpr uint32_t counts = 0x026A;     // 4 \u00d7 u8\n"
                  "inline constexpr uint32_t single = 0x0270;     // 1 x u16\n"
                  "inline constexpr uint32_t course = 0x0272;     // u16, 0..9\n"
                  "}  // namespace pak_save\n}  // namespace game\n")
        source = ("namespace game {\nvoid clear(uint8_t* rdram, uint32_t save) {\n"
                  "    store_u16(rdram, save + pak_save::directory, 0);\n"
                  "    store_u8(rdram, save + pak_save::marks, 0);\n"
                  "    load_s16(rdram, save + pak_save::lengths);\n"
                  "    load_u8(rdram, save + pak_save::counts);\n"
                  "    load_u16(rdram, save + pak_save::single);\n"
                  "    store_s16(rdram, save + pak_save::course, 3);\n}\n}  // namespace game\n")
        paths, texts = self.write_tree({"game/screens/PakSave.h": header, "game/screens/PakSave.cpp": source})
        decls = self.script.scan_declarations(paths)
        by_name = self.by_name(decls)
        self.script.resolve_sites(paths, texts, by_name)
        blocks = []
        typed, problems = self.script.type_declarations(decls, texts, blocks)
        self.assertEqual(problems, [])
        self.assertEqual(sorted((d.name, d.block) for d in blocks),
                         [("counts", 4), ("directory", 9), ("lengths", 3), ("marks", 4)])
        self.assertEqual(sorted((d.name, d.form, d.kind) for d in typed),
                         [("course", "Field", "u16"), ("single", "Field", "u16")])


    # A declaration reached by index at the stride of its accesses' width is
    # proposed as a table and written as one: an array of the count its
    # comment gives (a cell's or a field's), a table of no length for a cell
    # whose comment gives none, a read under the other sign through load_as,
    # its whole access as element 0. A field of no count, a stride other than
    # the width and an index that is no single operand stay as written. Runs
    # the script whole over the tree, as it is run on the game.
    def test_a_table_reached_by_index(self):
        if shutil.which("clang-format-14") is None:
            if os.environ.get("CI") == "true":
                self.fail("clang-format-14 is missing (scripts/setup --tests installs it)")
            self.skipTest("clang-format-14 is not installed")
        header = ("#pragma once\n#include <cstdint>\n\nnamespace game {\n"
                  "inline constexpr uint32_t portHeld = 0x80100000;     // 4 x u32\n"
                  "inline constexpr uint32_t yawOffsets = 0x80100020;   // s16 per user id\n"
                  "inline constexpr uint32_t spawnPoints = 0x80100040;  // 12 bytes per spawner\n"
                  "namespace sparkle {\n"
                  "inline constexpr uint32_t images = 0x20;  // 4 x u32\n"
                  "inline constexpr uint32_t work = 0x30;\n"
                  "}  // namespace sparkle\n}  // namespace game\n")
        source = ("#include \"game/race/Sparkle.h\"\n\nnamespace game {\n\n"
                  "uint32_t held(const uint8_t* rdram, uint32_t port) {\n"
                  "    return load_u32(rdram, portHeld + 4 * port) | load_u32(rdram, portHeld);\n}\n\n"
                  "int32_t yaw(uint8_t* rdram, int16_t id, uint32_t k) {\n"
                  "    store_u16(rdram, yawOffsets + static_cast<uint32_t>(id) * 2, 7);\n"
                  "    return load_s16(rdram, yawOffsets + 2 * static_cast<uint32_t>(id)) +\n"
                  "           load_u16(rdram, yawOffsets + 2 * k - 2) + load_u16(rdram, yawOffsets + 2 * k);\n}\n\n"
                  "uint32_t image(const uint8_t* rdram, uint32_t task, uint32_t frame, uint32_t b) {\n"
                  "    return load_u32(rdram, task + sparkle::images + 4 * frame) +\n"
                  "           load_u32(rdram, task + sparkle::work + 4 * frame) + load_u32(rdram, spawnPoints + 12 * b);\n"
                  "}\n\n}  // namespace game\n")
        stub = ("#define PHC_RACE_PLAYER_FIELDS(X)\n// clang-format on\n"
                "#define PHC_RACE_CAMERA_FIELDS(X)\n// clang-format on\n")
        paths, _ = self.write_tree({"game/race/Sparkle.h": header, "game/race/Sparkle.cpp": source,
                                    "game/race/RaceMemoryMap.h": stub})
        (self.script.ROOT / ".clang-format").write_text(
            (pathlib.Path(SCRIPT).resolve().parent.parent / ".clang-format").read_text())
        self.path.unlink()
        listed = io.StringIO()
        with mock.patch.object(sys, "argv", ["typed-cells.py"]), contextlib.redirect_stdout(listed):
            self.assertEqual(self.script.main(), 0)
        # Compared with one space for each run of spaces and line ends, however the format lays them out.
        header, source = (" ".join(path.read_text().split()) for path in paths[:2])
        self.assertIn("inline constexpr ArrayCell<uint32_t, 4> portHeld{0x80100000}; // 4 x u32", header)
        self.assertIn("inline constexpr TableCell<int16_t> yawOffsets{0x80100020}; // s16 per user id", header)
        self.assertIn("inline constexpr uint32_t spawnPoints = 0x80100040;", header)
        self.assertIn("inline constexpr ArrayField<uint32_t, 4> images{0x20}; // 4 x u32", header)
        self.assertIn("inline constexpr uint32_t work = 0x30;", header)
        self.assertIn("return load(rdram, portHeld.at(port)) | load(rdram, portHeld[0]);", source)
        self.assertIn("store(rdram, yawOffsets.at(static_cast<uint32_t>(id)), 7);", source)
        self.assertIn("return load(rdram, yawOffsets.at(static_cast<uint32_t>(id))) +", source)
        # 2 * k - 2 is no element of the table: the raw read stays as written.
        self.assertIn("load_u16(rdram, yawOffsets + 2 * k - 2) + load_as<uint16_t>(rdram, yawOffsets.at(k));", source)
        self.assertIn("return load(rdram, task + sparkle::images.at(frame)) +", source)
        self.assertIn("load_u32(rdram, task + sparkle::work + 4 * frame) + load_u32(rdram, spawnPoints + 12 * b);",
                      source)
        kept = sorted(re.findall(r"^table kept: [^:]+:\d+: ([\w:]+),", listed.getvalue(), re.M))
        self.assertEqual(kept, ["game::sparkle::work", "game::spawnPoints"])
        self.assertIn("3 tables", listed.getvalue())


if __name__ == "__main__":
    unittest.main()
