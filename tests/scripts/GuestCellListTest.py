#!/usr/bin/env python3
"""The guest-cell list's refusals: a comment whose width is not the cell's, a
block without its other end, a name two maps declare and a cell declared one
with a cell no map declares stop the script with the place, and it writes
nothing; a comment that gives another sign than the
type only is no disagreement.

Runs the script over small trees written into a temporary folder."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "scripts", "guest-cell-list.py")


def header(*lines):
    return "\n".join(["#pragma once", "namespace game {", *lines, "}  // namespace game", ""])


class GuestCellListTest(unittest.TestCase):
    def run_list(self, files):
        """(exit status, standard error, the list or None) over FILES ({path: text})."""
        with tempfile.TemporaryDirectory() as root:
            for relative, text in files.items():
                path = os.path.join(root, relative)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as out:
                    out.write(text)
            out = os.path.join(root, "out", "List.h")
            done = subprocess.run([sys.executable, SCRIPT, "--root", root, "--out", out, *files],
                                  capture_output=True, text=True)
            listed = open(out, encoding="utf-8").read() if os.path.exists(out) else None
            return done.returncode, done.stderr, listed

    def test_refusals(self):
        cases = [
            # (maps, the message's place and words)
            ({"game/a/AMemoryMap.h": header("inline constexpr Cell<uint16_t> lapTimer{0x80200000};  // 2 x u32")},
             "game/a/AMemoryMap.h:3: lapTimer is a Cell<uint16_t> but its comment says u32"),
            ({"game/a/AMemoryMap.h": header("inline constexpr ArrayCell<uint8_t, 4> lapColour{0x80200000};  // 3 x u8")},
             "game/a/AMemoryMap.h:3: lapColour holds 4 x uint8_t but its comment says 3 x u8"),
            ({"game/a/AMemoryMap.h": header("inline constexpr VectorCell<int16_t> lapAngles{0x80200000};  // 3 x s32")},
             "game/a/AMemoryMap.h:3: lapAngles holds 3 x int16_t but its comment says 3 x s32"),
            ({"game/a/AMemoryMap.h": header("inline constexpr uint32_t kLapGlobalsStart = 0x80200000;")},
             "game/a/AMemoryMap.h:3: kLapGlobalsStart has no kLapGlobalsEnd"),
            ({"game/a/AMemoryMap.h": header("inline constexpr Cell<uint8_t> lapFlag{0x80200000};  // u8"),
              "game/b/BMemoryMap.h": header("inline constexpr uint32_t lapFlag = 0x80200004;  // u8")},
             "game/b/BMemoryMap.h:3: lapFlag is declared in game/a/AMemoryMap.h:3 too"),
            ({"game/a/AMemoryMap.h": header("inline constexpr Cell<bool> lapFlag{0x80200000};")},
             "lapFlag is a Cell of bool"),
            ({"game/a/AMemoryMap.h": header("inline constexpr uint32_t lapFlags = 0x80200000;  // 2 x u8, one with lapBit")},
             "game/a/AMemoryMap.h:3: lapFlags is one with lapBit, which no map declares"),
        ]
        for files, message in cases:
            with self.subTest(message=message):
                status, error, listed = self.run_list(files)
                self.assertEqual(status, 1)
                self.assertIn(message, error)
                self.assertIsNone(listed)

    def test_sign_in_a_comment_is_the_types_to_say(self):
        status, error, listed = self.run_list({
            "game/a/AMemoryMap.h": header(
                "inline constexpr Cell<uint8_t> stickX{0x80200000};  // 4 x s8",
                "inline constexpr uint32_t kLapTimes = 0x80200010;  // 4 x u32",
                "inline constexpr uint32_t lapTable = 0x80200020;  // u8 per lap",
            )})
        self.assertEqual(status, 0, error)
        self.assertIn('{"stickX", static_cast<uint32_t>(stickX), static_cast<uint32_t>(4 * 1), 1, "a"', listed)
        # A vector or an array of cells reaches as far as its type says, a comment or none.
        status, error, listed = self.run_list({
            "game/a/AMemoryMap.h": header(
                "inline constexpr VectorCell<int32_t> lapTarget{0x80200030};  // 3 x s32, 16.16",
                "inline constexpr ArrayCell<uint16_t, 5> lapSlots{0x80200040};",
            )})
        self.assertEqual(status, 0, error)
        self.assertIn('{"lapTarget", static_cast<uint32_t>(lapTarget), static_cast<uint32_t>(3 * 4), 4, "a"', listed)
        self.assertIn('{"lapSlots", static_cast<uint32_t>(lapSlots), static_cast<uint32_t>(5 * 2), 2, "a"', listed)
        # A constant and an address with no stated width are no cells.
        self.assertNotIn("kLapTimes", listed)
        self.assertNotIn("lapTable", listed)


if __name__ == "__main__":
    unittest.main()
