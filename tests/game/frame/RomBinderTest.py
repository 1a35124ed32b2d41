#!/usr/bin/env python3
"""The ROM binder refuses entries it cannot bind soundly and binds the rest.

Usage: RomBinderTest.py BINDER SYNTHETIC_ROM_MAKER WORK_DIR
"""
import glob
import os
import subprocess
import sys

binder, maker, work = sys.argv[1:4]
rom = f"{work}/binder-test.v64"
subprocess.run([sys.executable, maker, rom], check=True)
failures = 0


def run(def_text):
    path = f"{work}/binder-test.def"
    with open(path, "w") as out:
        out.write(def_text)
    result = subprocess.run([sys.executable, binder, "--output", f"{work}/binder-test.inc", "--rom", rom, path],
                            capture_output=True, text=True)
    return result.returncode, result.stderr, open(f"{work}/binder-test.inc").read() if result.returncode == 0 else ""


def expect(name, condition):
    global failures
    print(("ok   " if condition else "FAIL ") + name)
    failures += 0 if condition else 1


table = "PHC_ROM_FUNCTION_TABLE(handlers, 0x80090000u, 4)\n"
code, _, text = run(table + "PHC_ROM_TABLE_ENTRY(handlers, 1, second)\nPHC_ROM_TABLE_ENTRY(handlers, 3, fourth)\n")
expect("entries bind to the addresses the ROM holds",
       code == 0 and "PHC_ROM_ALIAS(second, 0x80022220u)" in text and "PHC_ROM_ALIAS(fourth, 0x80044440u)" in text)
code, err, _ = run(table + "PHC_ROM_TABLE_ENTRY(handlers, 4, beyond)\n")
expect("an index outside the table is refused", code != 0 and "outside handlers" in err)
code, err, _ = run("PHC_ROM_TABLE_ENTRY(missing, 0, f)\n")
expect("an entry of an undeclared table is refused", code != 0 and "no PHC_ROM_FUNCTION_TABLE" in err)
code, err, _ = run("PHC_ROM_FUNCTION_TABLE(handlers, 0x80090004u, 4)\nPHC_ROM_TABLE_ENTRY(handlers, 3, past)\n")
expect("a word that is no main-code address is refused", code != 0 and "not a function" in err)
code, err, _ = run("PHC_ROM_FUNCTION_TABLE(a, 0x80090000u, 4)\nPHC_ROM_FUNCTION_TABLE(b, 0x80090000u, 4)\n"
                   "PHC_ROM_TABLE_ENTRY(a, 0, one)\nPHC_ROM_TABLE_ENTRY(b, 0, other)\n")
expect("one address claimed by two functions is refused", code != 0 and "claimed by" in err)
shared = "PHC_ROM_FUNCTION_TABLE(shared, 0x80090100u, 5)\nPHC_ROM_TABLE_ENTRY(shared, 0, pinned)\n"
code, err, text = run(table + "PHC_ROM_TABLE_ENTRY(handlers, 0, first)\n" + shared + "PHC_ROM_TABLE_REST(shared, rest)\n")
expect("the other entries hold bound addresses or one further one, bound to the rest's function",
       code == 0 and "PHC_ROM_ALIAS(rest, 0x80066660u)" in text and "PHC_ROM_ALIAS(pinned, 0x80055550u)" in text
       and "PHC_ROM_ALIAS(first, 0x80011110u)" in text and text.count("PHC_ROM_ALIAS") == 3)
code, err, _ = run(shared.replace(", 5)", ", 6)") + "PHC_ROM_TABLE_REST(shared, rest)\n")
expect("a second further address stops the build naming the entry",
       code != 0 and "shared[4] holds 0x80011110" in err and "0x80066660 bound to rest" in err)
code, err, _ = run("PHC_ROM_TABLE_REST(nothing, rest)\n")
expect("a rest of an undeclared table is refused", code != 0 and "no PHC_ROM_FUNCTION_TABLE" in err)
# The synthetic ROM holds a sound table wherever the game's function lists
# declare one, as the real builder's test on the C++ fixture's ROM needs.
game = os.path.dirname(os.path.dirname(os.path.abspath(binder)))
defs = sorted(glob.glob(f"{game}/**/Functions.def", recursive=True))
result = subprocess.run([sys.executable, binder, "--output", f"{work}/binder-test-game.inc", "--rom", rom, *defs],
                        capture_output=True, text=True)
expect("the synthetic ROM binds every function table of the game",
       result.returncode == 0 and defs and "PHC_ROM_ALIAS" in open(f"{work}/binder-test-game.inc").read())
print(result.stderr, end="")
print(f"{4 + 1 + 3 + 1 - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)
