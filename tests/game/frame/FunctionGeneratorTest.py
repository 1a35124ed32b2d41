#!/usr/bin/env python3
"""The function generator: the ids and addresses it assigns and every list it refuses.

Usage: FunctionGeneratorTest.py GENERATOR REPOSITORY_ROOT SCRATCH_DIR
"""
import importlib.util
import os
import re
import sys
import tempfile
import unittest

GENERATOR, ROOT, SCRATCH = sys.argv[1:4]
del sys.argv[1:4]
spec = importlib.util.spec_from_file_location("generate_functions", GENERATOR)
gen = importlib.util.module_from_spec(spec)
spec.loader.exec_module(gen)

ROUTINES = os.path.join(ROOT, "game/frame/RoutineAddresses.def")
WATCHED = os.path.join(ROOT, "game/frame/WatchedFunctions.def")


def write(directory, name, text):
    path = os.path.join(directory, name)
    with open(path, "w") as out:
        out.write(text)
    return path


def run(directory, lists, aliases=None, routines=ROUTINES):
    """Generates for {folder: (index, text)}; returns {folder: {name: (id, address)}}."""
    specs = [f"{name}:{index}:{write(directory, name + '.def', text)}" for name, (index, text) in lists.items()]
    alias_path = write(directory, "RomBindings.inc", aliases) if aliases is not None else None
    gen.generate(directory, routines, WATCHED, alias_path, specs)
    result = {}
    for name in lists:
        text = open(os.path.join(directory, "game", name, "FunctionIds.h")).read()
        ids = dict(re.findall(r"uint64_t (\w+) = 0x(\w+)ull;", text))
        addresses = dict(re.findall(r"uint32_t (\w+) = 0x(\w+)u;", text))
        result[name] = {n: (int(ids[n], 16), int(addresses[n], 16)) for n in ids}
    return result


class Generator(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(dir=SCRATCH)

    def test_kernel_ids_are_the_ones_savestates_hold(self):
        kernel = run(self.scratch, {"kernel": (1, open(os.path.join(ROOT, "game/kernel/Functions.def")).read()),
                                    "frontend": (4, open(os.path.join(ROOT, "game/frontend/Functions.def")).read())})
        known = {
            ("kernel", "relux_entrypoint"): (0x0000100100000000, 0x80000400),
            ("kernel", "main_relux"): (0x0000105100099250, 0x800996A0),
            # The first game task's phase, which the front end's screen flow owns.
            ("frontend", "initStartupControllerPakFlow"): (0x00001051000727E0, 0x80072C30),
        }
        for (folder, name), expected in known.items():
            self.assertEqual(kernel[folder][name], expected, name)
        # An assigned address lies in the kernel's stretch, off every boundary.
        _, address = kernel["kernel"]["gameThreadMain"]
        self.assertEqual(address & 3, 2)
        self.assertTrue(gen.MAIN_VRAM + gen.FOLDER_STRIDE <= address < gen.MAIN_VRAM + 2 * gen.FOLDER_STRIDE)

    def test_section_and_offset_make_the_id(self):
        self.assertEqual(gen.function_id(0x80000400), 0x0000100100000000)
        self.assertEqual(gen.function_id(0x8004209C), 0x0000105100041C4C)
        self.assertEqual(gen.function_id(0x80000450), 0x0000105100000000)

    def test_assigned_addresses_are_unique_stable_and_never_on_an_instruction_boundary(self):
        text = ("PHC_GAME_FUNCTION(alpha, PHC_AUTO, 0, Step)\nPHC_GAME_FUNCTION(beta, 0x80001000u, 0, Step)\n"
                "PHC_GAME_FUNCTION(gamma, PHC_AUTO, 0, Plain)\nPHC_GAME_FUNCTION(alpha2, PHC_AUTO, 0, Step)\n")
        first = run(self.scratch, {"f": (3, text)})["f"]
        again = run(self.scratch, {"f": (3, "// a comment moves nothing\n\n" + text)})["f"]
        self.assertEqual(first, again)
        self.assertEqual(first["beta"][1], 0x80001000)
        assigned = [first[n][1] for n in ("alpha", "gamma", "alpha2")]
        for address in assigned:
            self.assertEqual(address & 3, 2)
            self.assertTrue(gen.MAIN_VRAM + 3 * gen.FOLDER_STRIDE <= address < gen.MAIN_VRAM + 4 * gen.FOLDER_STRIDE)
        self.assertEqual(len(set(assigned)), 3)

    def test_a_crowded_folder_fills_every_slot(self):
        # Every slot of a folder taken: names that hash to a held slot step on.
        names = [f"f{i}" for i in range(gen.FOLDER_SLOTS)]
        functions = [gen.Function(n, None, 0, "Step", "x") for n in names]
        gen.assign_addresses(functions, 0)
        addresses = sorted(f.address for f in functions)
        self.assertEqual(len(set(addresses)), len(addresses))
        self.assertEqual(addresses[0], gen.MAIN_VRAM + 2)
        self.assertEqual(addresses[-1], gen.MAIN_VRAM + (gen.FOLDER_SLOTS - 1) * 4 + 2)
        with self.assertRaisesRegex(gen.Refusal, "stretch of the main section is full"):
            gen.assign_addresses(functions + [gen.Function("one_more", None, 0, "Step", "x")], 0)

    def test_refusals(self):
        line = "PHC_GAME_FUNCTION({}, {}, 0, {})\n"
        cases = [
            ("a name twice", {"f": (1, line.format("a", "PHC_AUTO", "Step") * 2)}, None, "already declared"),
            ("a name in two folders", {"f": (1, line.format("a", "PHC_AUTO", "Step")),
                                       "g": (2, line.format("a", "PHC_AUTO", "Step"))}, None, "already declared"),
            ("an address twice", {"f": (1, line.format("a", "0x80001000u", "Step") +
                                        line.format("b", "0x80001000u", "Step"))}, None, "already"),
            ("an address of two folders", {"f": (1, line.format("a", "0x80001000u", "Step")),
                                           "g": (2, line.format("b", "0x80001000u", "Step"))}, None, "already"),
            ("a native routine's address", {"f": (1, line.format("a", "0x800A0990u", "Step"))}, None,
             "native routine osRecvMesg"),
            ("misaligned", {"f": (1, line.format("a", "0x80001002u", "Step"))}, None, "4-aligned"),
            ("outside the code", {"f": (1, line.format("a", "0x80100000u", "Step"))}, None, "4-aligned"),
            ("below the code", {"f": (1, line.format("a", "0x800003FCu", "Step"))}, None, "4-aligned"),
            ("a watched function declared plain",
             {"f": (1, line.format("updateRaceSetupPlayerCountMenu", "PHC_AUTO", "Plain"))}, None, "must be a Step"),
            ("an unknown kind", {"f": (1, line.format("a", "PHC_AUTO", "Leaf"))}, None, "neither Step nor Plain"),
            ("the old five columns", {"f": (1, "PHC_GAME_FUNCTION(a, PHC_AUTO, 0, 0, Step)\n")}, None,
             "takes name, address, code size, kind"),
            ("a stray line", {"f": (1, "PHC_GAME_FUNCTON(a, PHC_AUTO, 0, Step)\n")}, None, "not a PHC_GAME_FUNCTION"),
            ("a folder index twice", {"f": (1, line.format("a", "PHC_AUTO", "Step")),
                                      "g": (1, line.format("b", "PHC_AUTO", "Step"))}, None, "index 1"),
            ("a ROM table entry on a function's address", {"f": (1, line.format("a", "0x80001000u", "Step") +
                                                                 line.format("b", "PHC_AUTO", "Step"))},
             "PHC_ROM_ALIAS(b, 0x80001000u)\n", "ROM table entry for b"),
            ("a ROM table entry for no function", {"f": (1, line.format("a", "PHC_AUTO", "Step"))},
             "PHC_ROM_ALIAS(nobody, 0x80002000u)\n", "which no list declares"),
        ]
        for label, lists, aliases, message in cases:
            with self.subTest(label):
                directory = tempfile.mkdtemp(dir=self.scratch)
                with self.assertRaisesRegex(gen.Refusal, message):
                    run(directory, lists, aliases)
                self.assertFalse(os.path.exists(os.path.join(directory, "GameFunctionTables.h")))

    def test_routine_addresses_come_from_the_games_list(self):
        function = {"f": (1, "PHC_GAME_FUNCTION(a, 0x80001000u, 0, Step)\n")}
        # The shipped list claims 0x800A0990 for osRecvMesg; a list of the game's
        # own decides alone which addresses routines hold.
        own = write(self.scratch, "Addresses.def", "PHC_ROUTINE_ADDRESS(osGetTime, 0x80001000u)\n")
        with self.assertRaisesRegex(gen.Refusal, "native routine osGetTime"):
            run(tempfile.mkdtemp(dir=self.scratch), function, routines=own)
        moved = {"f": (1, "PHC_GAME_FUNCTION(a, 0x800A0990u, 0, Step)\n")}
        self.assertEqual(run(tempfile.mkdtemp(dir=self.scratch), moved, routines=own)["f"]["a"][1], 0x800A0990)
        # The engine's list names routines and kinds only: it is no address list.
        with open(os.path.join(ROOT, "execution/continuation/NativeRoutines.def")) as engine_list:
            for line in engine_list:
                self.assertNotRegex(line.split("//")[0], r"0x[0-9A-Fa-f]+")
        cases = [
            ("the engine's list", open(os.path.join(ROOT, "execution/continuation/NativeRoutines.def")).read(),
             "not a PHC_ROUTINE_ADDRESS"),
            ("a routine twice", "PHC_ROUTINE_ADDRESS(osGetTime, 0x80001000u)\n"
                                "PHC_ROUTINE_ADDRESS(osGetTime, 0x80001004u)\n", "osGetTime has an address already"),
            ("two routines on one address", "PHC_ROUTINE_ADDRESS(osGetTime, 0x80001000u)\n"
                                            "PHC_ROUTINE_ADDRESS(osGetCount, 0x80001000u)\n", "already native routine"),
            ("misaligned", "PHC_ROUTINE_ADDRESS(osGetTime, 0x80001002u)\n", "4-aligned"),
            ("outside the main section", "PHC_ROUTINE_ADDRESS(osGetTime, 0x80000400u)\n", "4-aligned"),
            ("no address", "PHC_ROUTINE_ADDRESS(osGetTime)\n", "not a PHC_ROUTINE_ADDRESS"),
        ]
        for label, text, message in cases:
            with self.subTest(label):
                directory = tempfile.mkdtemp(dir=self.scratch)
                with self.assertRaisesRegex(gen.Refusal, message):
                    run(directory, {"f": (1, "PHC_GAME_FUNCTION(b, PHC_AUTO, 0, Step)\n")},
                        routines=write(directory, "Addresses.def", text))

    def test_an_unchanged_list_leaves_its_header_untouched(self):
        lists = {"f": (1, "PHC_GAME_FUNCTION(a, PHC_AUTO, 0, Step)\n"),
                 "g": (2, "PHC_GAME_FUNCTION(b, PHC_AUTO, 0, Step)\n")}
        run(self.scratch, lists)
        header = os.path.join(self.scratch, "game", "g", "FunctionIds.h")
        os.utime(header, (1, 1))
        lists["f"] = (1, lists["f"][1] + "PHC_GAME_FUNCTION(c, PHC_AUTO, 0, Plain)\n")
        run(self.scratch, lists)
        self.assertEqual(os.stat(header).st_mtime, 1)


if __name__ == "__main__":
    unittest.main()
