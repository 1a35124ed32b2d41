#!/usr/bin/env python3
"""The component script's naming of vector and array cells: a field or cell of
stated elements read at a literal offset becomes its component (`.y`, `[2]`),
the first component's plain access gets `.x`, a read under the other sign
becomes `load_as`, and a record or a table's entry without a stated count is
left to its arithmetic; an access of another width, between two elements or
past the last stops the script with the place, and it writes nothing.

Runs the script's main over a small tree in a temporary folder."""
import contextlib
import importlib.machinery
import importlib.util
import io
import os
import pathlib
import shutil
import sys
import tempfile
import unittest

SCRIPT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "scripts", "cell-components.py")
STYLE = pathlib.Path(SCRIPT).resolve().parent.parent / ".clang-format"

HEADER = """#pragma once
#include "game/frame/GuestCells.h"
namespace game {
namespace billboard {
inline constexpr Field<int32_t> velocity{0x0C};  // s32[3], in its own frame
inline constexpr uint32_t colour = 0x18;         // u8[3]
inline constexpr uint32_t frames = 0x20;         // u8[2] per state
}  // namespace billboard
inline constexpr uint32_t billboardTarget = 0x80200000;  // 3 x s32
inline constexpr uint32_t billboardPlayer = 0x80200010;  // SynthPlayer
}  // namespace game
"""

SOURCE = """#include "game/x/Billboard.h"
namespace game {
void step(uint8_t* rdram, uint32_t task) {
    const int32_t x = load(rdram, task + billboard::velocity);
    const uint32_t y = load_u32(rdram, task + billboard::velocity + 4);
    store_s32(rdram, task + billboard::velocity + 8, x);
    store_u8(rdram, task + billboard::colour + 2, 1);
    store_u8(rdram, task + billboard::frames + 1, 2);
    store_s32(rdram, billboardTarget + 4, static_cast<int32_t>(y));
    store_u32(rdram, billboardPlayer + 4, billboardPlayer);
}
}  // namespace game
"""


class CellComponentsTest(unittest.TestCase):
    def setUp(self):
        loader = importlib.machinery.SourceFileLoader("phc_cell_components", SCRIPT)
        spec = importlib.util.spec_from_loader("phc_cell_components", loader)
        self.script = importlib.util.module_from_spec(spec)
        loader.exec_module(self.script)
        self.folder = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.folder.name)
        shutil.copy(STYLE, self.root / ".clang-format")
        self.script.ROOT = self.root
        (self.root / "game" / "x").mkdir(parents=True)
        self.header = self.root / "game" / "x" / "Billboard.h"
        self.source = self.root / "game" / "x" / "Billboard.cpp"

    def tearDown(self):
        self.folder.cleanup()

    def run_script(self, source):
        self.header.write_text(HEADER)
        self.source.write_text(source)
        return self.invoke()

    def invoke(self):
        out, err = io.StringIO(), io.StringIO()
        argv = sys.argv
        sys.argv = ["cell-components.py"]
        try:
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
                status = self.script.main()
        finally:
            sys.argv = argv
        return status, out.getvalue(), err.getvalue()

    def test_stated_elements_are_named_and_the_rest_left(self):
        status, out, err = self.run_script(SOURCE)
        self.assertEqual(status, 0, err)
        header = self.header.read_text()
        self.assertIn("inline constexpr VectorField<int32_t> velocity{0x0C};", header)
        self.assertIn("inline constexpr ArrayField<uint8_t, 3> colour{0x18};", header)
        self.assertIn("inline constexpr VectorCell<int32_t> billboardTarget{0x80200000};", header)
        # A table's entry and a record with no stated count keep their plain offsets.
        self.assertIn("inline constexpr uint32_t frames = 0x20;", header)
        self.assertIn("inline constexpr uint32_t billboardPlayer = 0x80200010;", header)
        source = self.source.read_text()
        for line in [
                "const int32_t x = load(rdram, task + billboard::velocity.x);",
                "const uint32_t y = load_as<uint32_t>(rdram, task + billboard::velocity.y);",
                "store(rdram, task + billboard::velocity.z, x);",
                "store(rdram, task + billboard::colour[2], 1);",
                "store_u8(rdram, task + billboard::frames + 1, 2);",
                "store(rdram, billboardTarget.y, static_cast<int32_t>(y));",
                "store_u32(rdram, billboardPlayer + 4, billboardPlayer);",
        ]:
            self.assertIn(line, source)
        self.assertIn("load_as:", out)
        # A second run finds nothing more to name.
        status, out, err = self.invoke()
        self.assertEqual(status, 0, err)
        self.assertIn("0 accesses named", out)
        self.assertEqual(self.source.read_text(), source)

    def test_an_access_that_is_no_element_stops_the_script(self):
        cases = [
            ("load_s16(rdram, task + billboard::velocity + 2)", "game/x/Billboard.h:5: game::billboard::velocity"),
            ("load_s32(rdram, task + billboard::velocity + 6)", "game::billboard::velocity holds 3 x s32"),
            ("load_u8(rdram, task + billboard::colour + 3)", "game::billboard::colour holds 3 x u8"),
        ]
        for access, message in cases:
            with self.subTest(access=access):
                source = SOURCE.replace("store_s32(rdram, billboardTarget + 4", f"(void){access};\n    "
                                        "store_s32(rdram, billboardTarget + 4")
                status, _, err = self.run_script(source)
                self.assertEqual(status, 1)
                self.assertIn(message, err)
                self.assertIn(access, err)
                self.assertEqual(self.header.read_text(), HEADER)
                self.assertEqual(self.source.read_text(), source)


if __name__ == "__main__":
    unittest.main()
