#!/usr/bin/env python3
"""The routine lists' check: a small tree of lists and sources it accepts, and
each way a routine can be missing from a list or from the sources, refused.

Usage: RoutineListsTest.py CHECKER SCRATCH_DIR
"""
import importlib.util
import os
import sys
import tempfile
import unittest

CHECKER, SCRATCH = sys.argv[1:3]
del sys.argv[1:3]
spec = importlib.util.spec_from_file_location("check_routines", CHECKER)
checker = importlib.util.module_from_spec(spec)
spec.loader.exec_module(checker)

TABLE = """// the table
PHC_NATIVE_ROUTINE(osRecvMesg, Receive)
PHC_NATIVE_ROUTINE(__ll_mul, Plain)
"""
EXPORTED = """PHC_EXPORTED_ROUTINE(osGetTime)
PHC_EXPORTED_ROUTINE(osPfsChecker)
"""
ADDRESSES = """PHC_ROUTINE_ADDRESS(osRecvMesg, 0x800A0000u)
PHC_ROUTINE_ADDRESS(osGetTime, 0x800A0010u)
"""
# One block with single definitions, one with a block list (two routines on a
# line, as a formatter may leave them); the macros' own definitions, a comment
# and a call of a routine are no definitions.
MESSAGES = """#define PHC_OS_ROUTINE(name, function) extern "C" void name##_relux(uint8_t* rdram, relux_context* ctx)
PHC_OS_ROUTINE(osRecvMesg, &receive)
PHC_OS_ROUTINE_ZERO_EXTENDED(osGetTime, &time)  // a comment naming PHC_OS_ROUTINE(osStray, x)
void caller() { osRecvMesg_relux(rdram, ctx); }
"""
PAK = """#define PHC_PAK_ROUTINES(routine) \\
    routine(__ll_mul, &multiply) routine(osPfsChecker, &checker)

PHC_PAK_ROUTINES(PHC_OS_ROUTINE)
"""


class RoutineLists(unittest.TestCase):
    def tree(self, table=TABLE, exported=EXPORTED, addresses=ADDRESSES, sources=(MESSAGES, PAK)):
        directory = tempfile.mkdtemp(dir=SCRATCH)
        paths = []
        for name, text in (("NativeRoutines.def", table), ("ExportedRoutines.def", exported),
                           ("RoutineAddresses.def", addresses)):
            paths.append(os.path.join(directory, name))
            with open(paths[-1], "w") as out:
                out.write(text)
        for index, text in enumerate(sources):
            paths.append(os.path.join(directory, f"Block{index}.cpp"))
            with open(paths[-1], "w") as out:
                out.write(text)
        return paths[0], paths[1], paths[2], paths[3:]

    def test_a_tree_whose_lists_and_definitions_agree_passes(self):
        checker.check(*self.tree())
        stamp = os.path.join(SCRATCH, "stamp")
        table, exported, addresses, sources = self.tree()
        sys.argv[1:] = ["--table", table, "--exported", exported, "--addresses", addresses, "--stamp", stamp,
                        *sources]
        self.assertEqual(checker.main(), 0)
        self.assertTrue(os.path.exists(stamp))

    def test_each_mismatch_is_refused_with_its_reason(self):
        cases = [
            ("a listed routine that no source defines",
             dict(table=TABLE + "PHC_NATIVE_ROUTINE(osSendMesg, Send)\n"),
             "osSendMesg is listed but no source defines osSendMesg_relux"),
            ("an exported routine that no source defines",
             dict(exported=EXPORTED + "PHC_EXPORTED_ROUTINE(osSetTime)\n"),
             "osSetTime is listed but no source defines osSetTime_relux"),
            ("a defined routine in neither list",
             dict(sources=(MESSAGES + "PHC_OS_ROUTINE(osStopTimer, &stop)\n", PAK)),
             "Block0.cpp:5: osStopTimer_relux is defined but in neither routine list"),
            ("a block list's routine in neither list",
             dict(sources=(MESSAGES, PAK.replace("routine(osPfsChecker", "routine(osPfsRepairId"))),
             "Block1.cpp:2: osPfsRepairId_relux is defined but in neither routine list"),
            ("a routine defined twice",
             dict(sources=(MESSAGES, PAK + "PHC_OS_ROUTINE(osRecvMesg, &again)\n")),
             "osRecvMesg_relux is defined already at"),
            ("a routine written out by hand",
             dict(sources=(MESSAGES + 'extern "C" void osSetTime_relux(uint8_t* rdram, relux_context* ctx) {\n',
                           PAK)),
             "osSetTime_relux is written out by hand"),
            ("a ROM address of an unlisted routine",
             dict(addresses=ADDRESSES + "PHC_ROUTINE_ADDRESS(osSetTimer, 0x800A0020u)\n"),
             "osSetTimer has a ROM address but is in neither routine list"),
            ("a routine in both lists",
             dict(exported=EXPORTED + "PHC_EXPORTED_ROUTINE(__ll_mul)\n"),
             "__ll_mul is listed already"),
            ("an unknown kind",
             dict(table=TABLE.replace("Receive", "Recieve")),
             "'Recieve' is not a kind"),
            ("a malformed line",
             dict(exported=EXPORTED + "PHC_EXPORTED_ROUTINE(osA, osB)\n"),
             "not a PHC_EXPORTED_ROUTINE(name) line"),
        ]
        for what, change, message in cases:
            with self.subTest(what):
                with self.assertRaises(checker.Refusal) as refused:
                    checker.check(*self.tree(**change))
                self.assertIn(message, str(refused.exception))

    def test_a_refusal_fails_the_command_and_writes_no_stamp(self):
        stamp = os.path.join(SCRATCH, "refused-stamp")
        table, exported, addresses, sources = self.tree(table=TABLE + "PHC_NATIVE_ROUTINE(osJamMesg, Jam)\n")
        sys.argv[1:] = ["--table", table, "--exported", exported, "--addresses", addresses, "--stamp", stamp,
                        *sources]
        self.assertEqual(checker.main(), 1)
        self.assertFalse(os.path.exists(stamp))


if __name__ == "__main__":
    unittest.main()
