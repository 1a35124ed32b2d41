#!/usr/bin/env python3
"""The racers' game-data tables bind as the racers' Functions.def declares them:
a synthetic ROM holding a mode table of 58 distinct handler addresses and a
post-update table whose pinned entries hold their own addresses (the nudge's at
its listed address) and one address over every other mode binds every entry;
a post-update table with a second unpinned address stops the build naming it.

Usage: RaceRomTablesTest.py BINDER RACER_FUNCTIONS_DEF WORK_DIR
"""
import re
import subprocess
import sys

binder, racer_def, work = sys.argv[1:4]
MODE_TABLE, POST_TABLE = 0x800DEBD8, 0x800DED48
NUDGE, NOOP = 0x800978C0, 0x80012340
failures = 0


def expect(name, condition):
    global failures
    print(("ok   " if condition else "FAIL ") + name)
    failures += 0 if condition else 1


def handler(mode):
    return 0x80040000 + 0x100 * mode


def rom(post_words):
    image = bytearray(0x101000)
    image[0:4] = (0x80371240).to_bytes(4, "big")
    for base, words in ((MODE_TABLE, [handler(m) for m in range(58)]), (POST_TABLE, post_words)):
        offset = base - 0x80000400 + 0x1000
        for i, word in enumerate(words):
            image[offset + 4 * i:offset + 4 * i + 4] = word.to_bytes(4, "big")
    path = f"{work}/race-tables.z64"
    with open(path, "wb") as out:
        out.write(image)
    return path


def bind(post_words):
    result = subprocess.run([sys.executable, binder, "--output", f"{work}/race-tables.inc", "--rom", rom(post_words),
                             racer_def], capture_output=True, text=True)
    text = open(f"{work}/race-tables.inc").read() if result.returncode == 0 else ""
    return result.returncode, result.stderr, dict(
        (int(a, 16), f) for f, a in re.findall(r"PHC_ROM_ALIAS\((\w+), (0x[0-9A-F]+)u\)", text))


tricks = [13, *range(15, 22), *range(31, 40), *range(41, 58)]
pinned = {0: 0x80050000, 2: 0x80050100, 3: NUDGE, 7: 0x80050200, 22: 0x80050300, 29: 0x80050400, 30: 0x80050500}
post = [pinned.get(m, 0x80050600 if m in tricks else NOOP) for m in range(58)]
code, err, aliases = bind(post)
expect("the tables bind", code == 0)
expect("every mode binds its own handler", len({aliases.get(handler(m)) for m in range(58)} - {None}) == 58)
expect("mode 0 and mode 30 name their handlers", aliases.get(handler(0)) == "updateRacePlayerMode00Grounded"
       and aliases.get(handler(30)) == "dispatchRacePlayerMode30Attack")
expect("the tricks share their post-update", aliases.get(0x80050600) == "updateRacePlayerPostUpdateAirborneTrick")
expect("the nudge is bound at its own address", aliases.get(NUDGE) == "updateRacePlayerPostUpdateNudge")
expect("the other modes' address is the contact-only post-update", aliases.get(NOOP) == "updateRacePlayerPostUpdateNoop")

post[40] = 0x80012380
code, err, _ = bind(post)
expect("a second address over the other modes stops the build naming it",
       code != 0 and "racePlayerPostUpdateTable[40] holds 0x80012380" in err)
print(f"{7 - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)
