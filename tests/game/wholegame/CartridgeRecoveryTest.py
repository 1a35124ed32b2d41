#!/usr/bin/env python3
"""The synthetic cartridge's table readers: their bytes come from their current source, and the module builder's
recovery binds every table they read on the cartridge, at its address, with the reader as its evidence.

Usage: CartridgeRecoveryTest.py CARTRIDGE_TOOL SOURCE_DIR WORK_DIR
"""
import hashlib
import os
import re
import subprocess
import sys

tool, source, work = sys.argv[1:4]
os.makedirs(work, exist_ok=True)
readers = f"{source}/tests/game/frame/recovery_readers"
listing = open(f"{source}/tests/fixtures/SyntheticCartridgeReaders.def").read()
failures = 0


def expect(name, condition, detail=""):
    global failures
    print(("ok   " if condition else "FAIL ") + name + ("" if condition else f"\n     {detail}"))
    failures += 0 if condition else 1


def entry_names(path, name):
    body = re.search(r"enum class " + name + r"\s*:\s*uint32_t\s*\{(.*?)\};", open(path).read(), re.S).group(1)
    names = [n.strip() for n in re.sub(r"//[^\n]*", "", body).split(",") if n.strip()]
    return [n for n in names if n != "count"]


# The bytes the cartridge carries were written from the readers and the script as they are now.
for name in ("readers.c", "reader_symbols.py", "cartridge_readers.py"):
    digest = hashlib.sha256(open(f"{readers}/{name}", "rb").read()).hexdigest()
    expect(f"the cartridge's readers were written from the current {name} "
           f"(run tests/game/frame/recovery_readers/cartridge_readers.py)",
           f"// {name} SHA-256 {digest}" in listing, digest)

screen_map = f"{source}/game/screens/ScreensMemoryMap.h"
demo_map = f"{source}/game/screens/demos/FrontEndRaces.h"
entries = entry_names(screen_map, "ScreenData") + entry_names(demo_map, "DemoData")
spans = {m.group(1): int(m.group(2), 16) for m in re.finditer(r"PHC_CARTRIDGE_READER_SPAN\((\w+), 0x([0-9A-F]{8})u",
                                                               listing)}
functions = {m.group(1): int(m.group(2), 16)
             for m in re.finditer(r"PHC_CARTRIDGE_READER_FUNCTION\((\w+), 0x([0-9A-F]{8})u\)", listing)}
# The tables a recipe covers; the readers' others (the lesson end sections, the save menu's status scripts, the
# preview icons' frames, the texts the description panel's pointer tables lead to) are read too but bound by none,
# and the demos' and previews' race tables are bound by none here: the cartridge carries no race recordings.
UNCOVERED = {"trainingLessonEndSections", "saveMenuStatusScripts", "modePreviewIconFrames",
             "modePreviewDescriptionTexts", "modePreviewTitleTexts", "mainMenuDemoTable", "modePreviewRaceTable"}
carried = {name: address for name, address in spans.items() if name in entries and name not in UNCOVERED}
expect("the cartridge carries tables of the screens' entries", len(carried) > 30, sorted(spans))

rom = f"{work}/cartridge.z64"
subprocess.run([tool, rom], check=True, capture_output=True)
output = f"{work}/RecoveredGameData.inc"
result = subprocess.run([sys.executable, f"{source}/game/frame/recover_screen_data.py", "--output", output,
                         "--screen-map", screen_map, "--demo-map", demo_map, "--rom", rom],
                        capture_output=True, text=True)
expect("the recovery exits 0 on the cartridge", result.returncode == 0, result.stdout + result.stderr)
report = {m.group(1): m.group(2) for m in re.finditer(r"^recover_screen_data: (\w+) (.*)$", result.stdout, re.M)}
bound = {m.group(1): int(m.group(2), 16) for m in
         re.finditer(r"PHC_RECOVERED_(?:SCREEN|DEMO)_DATA\((\w+), 0x([0-9A-F]{8})u", open(output).read())}
expect("the report names every entry", sorted(report) == sorted(entries), sorted(set(entries) ^ set(report)))
for name, address in sorted(carried.items()):
    expect(f"{name} is bound at 0x{address:08X}", bound.get(name) == address, report.get(name))
expect("nothing is bound that the cartridge does not carry", set(bound) <= set(carried),
       sorted(set(bound) - set(carried)))
expect("the tables no recipe covers are the readers' others", set(spans) - {"code", "stubs"} - set(bound)
       == UNCOVERED, sorted(set(spans) - set(bound)))
# The evidence names the reader the cartridge carries, not some function of the cartridge's data.
for entry, reader, what in (("startPromptText", "drawTitleScreenStartPrompt", "draw"),
                            ("mainMenuViewportAspect", "initMainMenu", "set-up"),
                            ("characterSelectBannerScripts", "drawCharacterSelectBanner", "draw"),
                            ("titleDemoViewportAspects", "initTitleDemoRaceIntro", "set-up")):
    expect(f"{entry}'s evidence is {reader}", f"{what} at 0x{functions[reader]:08X}" in report.get(entry, ""),
           report.get(entry))

print(f"{failures} failed" if failures else "all passed")
sys.exit(1 if failures else 0)
