#!/usr/bin/env python3
"""Writes the synthetic cartridge and builds the game module of it with the real
builder (scripts/build-game-module.py), the path a player's ROM takes.

Usage: build_cartridge_module.py --tool PROGRAM --out-dir DIR [--work-dir DIR]
       [--source-dir DIR] [--engine PROGRAM] [--jobs N]

DIR receives cartridge.z64, cartridge.xxh3 (its XXH3-64, 16 hex digits) and
modules/powderhopcrew-us/PowderhopCrewGame.so. The builder's tree is kept in the
work folder, so a second run compiles only what changed; beside the first-run
builder test's tree (PHC_TEST_REAL_BUILDER_WORK_DIR), at its depth, the compiler
cache serves the game's units of one to the other."""
import argparse
import os
import subprocess
import sys
from pathlib import Path


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True, help="phc-synthetic-cartridge")
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--work-dir", help="the builder's tree (default: PHC_TEST_REAL_BUILDER_WORK_DIR with "
                        "-cartridge added, else OUT-DIR/module-work)")
    parser.add_argument("--source-dir", default=str(Path(__file__).resolve().parents[3]))
    parser.add_argument("--engine", default="", help="PowderhopCrewEngine that checks the module")
    parser.add_argument("--jobs", default=os.environ.get("PHC_BUILDER_JOBS", "4"))
    args = parser.parse_args(argv)
    out = Path(args.out_dir)
    out.mkdir(parents=True, exist_ok=True)
    source = Path(args.source_dir)
    beside = os.environ.get("PHC_TEST_REAL_BUILDER_WORK_DIR", "")
    work = Path(args.work_dir or (beside + "-cartridge" if beside else out / "module-work"))
    rom = out / "cartridge.z64"
    subprocess.run([args.tool, str(rom)], check=True)
    digest = subprocess.run([sys.executable, str(source / "game" / "frame" / "rom_digest.py"), str(rom)],
                            capture_output=True, text=True, check=True).stdout.strip()
    (out / "cartridge.xxh3").write_text(digest + "\n")
    print(f"cartridge XXH3-64: {digest}", flush=True)
    command = [sys.executable, "-u", str(source / "scripts" / "build-game-module.py"),
               "--out-dir", str(out / "modules" / "powderhopcrew-us"), "--non-interactive",
               "--work-dir", str(work), "--source-dir", str(source), "--supported-digest", digest,
               "--jobs", str(args.jobs)]
    if args.engine:
        command += ["--engine", args.engine]
    command += ["--", str(rom)]
    return subprocess.run(command).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
