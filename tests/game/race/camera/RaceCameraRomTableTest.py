#!/usr/bin/env python3
"""The camera mode table binds as the cameras' Functions.def declares it, on
synthetic ROM images whose stand-in functions carry what the binder finds each
entry by: the shared synthetic ROM's table binds every entry (two bare returns
to the first two no-ops in order, follow by its lift and 64.0 negated, course
start through an indexed load of the course table's +0x2C in the update its
entry installs, chase by its angle offsets there, static follow, the left-over
fixed-position follow, and entries 7 to 31); the intro pan and menu preview
are found where they stand; an entry left unknown beside the left-over one, an
entry matching two candidates and one candidate at two addresses stop the
build naming the entries.

Usage: RaceCameraRomTableTest.py BINDER ROM_MAKER CAMERA_FUNCTIONS_DEF WORK_DIR
"""
import importlib.util
import re
import subprocess
import sys

binder, maker, camera_def, work = sys.argv[1:5]
spec = importlib.util.spec_from_file_location("maker", maker)
rom_maker = importlib.util.module_from_spec(spec)
spec.loader.exec_module(rom_maker)
TABLE = 0x800DA880
failures = 0


def expect(name, condition, detail=""):
    global failures
    print(("ok   " if condition else "FAIL ") + name + ("" if condition else f"  {detail}"))
    failures += 0 if condition else 1


def lui(rt, imm):
    return 0x3C000000 | rt << 16 | (imm & 0xFFFF)


JR, NOP = 0x03E00008, 0


def bind(patches):
    """Binds the camera list against the shared synthetic image with `patches`
    ({address: [words]}) written over it."""
    image = bytearray(0x101000)
    image[0:4] = (0x80371240).to_bytes(4, "big")
    for address, words in [*rom_maker.tables(), *patches.items()]:
        offset = address - 0x80000400 + 0x1000
        for i, word in enumerate(words):
            image[offset + 4 * i:offset + 4 * i + 4] = word.to_bytes(4, "big")
    path = f"{work}/camera-table.z64"
    with open(path, "wb") as out:
        out.write(image)
    result = subprocess.run([sys.executable, binder, "--output", f"{work}/camera-table.inc", "--rom", path, camera_def],
                            capture_output=True, text=True)
    text = open(f"{work}/camera-table.inc").read() if result.returncode == 0 else ""
    aliases = {int(a, 16): f for f, a in re.findall(r"PHC_ROM_ALIAS\((\w+), (0x[0-9A-F]+)u\)", text)}
    return result.returncode, result.stderr, aliases


def entry(index, address):
    return {TABLE + 4 * index: [address]}


code, err, aliases = bind({})
expected = {0x80060000: "noopRaceCameraUpdate", 0x80060010: "unusedRaceCameraNoop1",
            0x80060100: "initRaceCameraFollowPlayer", 0x80060200: "initRaceCameraCourseStart",
            0x80060300: "initRaceCameraFixedPositionFollow", 0x80060400: "initRaceCameraChase",
            0x80060500: "initRaceCameraStaticFollow", 0x80060600: "initRaceCameraReplayPosition",
            0x80060700: "initRaceCameraRotationTransition", 0x80060800: "initRaceCameraPositionTransition"}
expect("the shared synthetic ROM's table binds", code == 0, err)
for address, function in expected.items():
    expect(f"0x{address:08X} is {function}", aliases.get(address) == function, aliases.get(address))

# The intro pan (416.0 subtracted) at entry 2 and the menu preview (73.0, 80.0)
# at entry 0, in place of the two no-ops.
code, err, aliases = bind({0x80061000: [lui(14, 0x01A0), JR, NOP], 0x80061100: [lui(14, 0x49), lui(15, 0x50), JR, NOP],
                           **entry(2, 0x80061000), **entry(0, 0x80061100)})
expect("the intro pan and the menu preview are found", code == 0 and aliases.get(0x80061000) == "initRaceCameraIntroPan"
       and aliases.get(0x80061100) == "initRaceCameraMenuPreview", err)

# A second function without constants beside the fixed-position follow.
code, err, _ = bind({0x80061200: [lui(14, 0x1234), JR, NOP], **entry(6, 0x80061200)})
expect("two left-over entries are refused, named", code != 0 and "raceCameraModeTable[4] at 0x80060300" in err
       and "raceCameraModeTable[6] at 0x80061200" in err and "match no candidate" in err, err)

# One function with the follow's constants and the static follow's.
code, err, _ = bind({0x80061300: [lui(14, 0x012C), lui(15, 0x40), lui(14, 0x31), lui(15, 0x90), lui(24, 0x67), JR, NOP],
                     **entry(1, 0x80061300)})
expect("an entry matching two candidates is refused, named", code != 0 and "raceCameraModeTable[1] at 0x80061300" in err
       and "initRaceCameraFollowPlayer and initRaceCameraStaticFollow" in err, err)

# A second follow at another address.
code, err, _ = bind({0x80061400: [lui(14, 0x012C), lui(15, 0x40), JR, NOP], **entry(2, 0x80061400)})
expect("one candidate at two addresses is refused", code != 0 and "raceCameraModeTable[2] at 0x80061400" in err
       and "found already at 0x80060100" in err, err)

# A chase entry that stores its update's address elsewhere than +0x2C installs
# nothing: its update's constants are not its own, and it is left over too.
code, err, _ = bind({0x80061500: [lui(14, 0x8006), 0x25CE0440, 0x3C028011, 0x8C4224A0, 0xAC4E0030, JR, NOP],
                     **entry(5, 0x80061500)})
expect("a value stored at another offset installs nothing", code != 0 and "raceCameraModeTable[5] at 0x80061500" in err,
       err)

print(f"{failures} failed")
sys.exit(1 if failures else 0)
