#!/usr/bin/env python3
"""Builds the game module PowderhopCrewGame from the player's own ROM.

Checks the ROM (any of the three byte orders, XXH3-64 of its big-endian image
against the supported digest) and the tools, configures this repository's game
sources with CMake and Ninja against the ROM (its function tables are bound and
its digest goes into the module record), compiles the module on every core,
checks it (exported entry, then `PowderhopCrewEngine --validate-module` when
that program is there) and installs it atomically into the output folder.

Usage: build-game-module.py [options] [--] ROM

The engine's first-run setup starts it as
    python3 -u build-game-module.py --out-dir DIR --non-interactive --progress-protocol -- ROM
and it runs from a terminal by hand with the same arguments. With
--progress-protocol it writes "PHC_PROGRESS<TAB>word<TAB>a<TAB>b" lines (words:
validate, cpu, rsp, compile, validate_module, install; compile counts the
translation units Ninja has finished). It exits 0 only when the module is
installed; on a failure its last line says how to fix it.

Defaults come from build-game-module.json beside this script (written by the
engine's build), else from this repository's tree and the environment.
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

MODULE_NAME = "PowderhopCrewGame.so"
ENGINE_NAME = "PowderhopCrewEngine"
ENTRY_SYMBOL = "phc_game_module_get_api"
MAX_ROM_BYTES = 64 * 1024 * 1024
ROM_ORDERS = {
    b"\x80\x37\x12\x40": ("big-endian (.z64)", None),
    b"\x37\x80\x40\x12": ("byte-swapped (.v64)", 2),
    b"\x40\x12\x37\x80": ("word-swapped (.n64)", 4),
}
COMPILE_LINE = re.compile(r"^\[\d+/\d+\] Building (?:C|CXX) object ")
COMPILE_OBJECT = re.compile(r"\s-o\s\S+\.o(?:\s|$)")
COMPILE_SOURCE = re.compile(r"\s-c\s")
GENERATED = re.compile(r"^(\S*(?:phc_game_frame-generated/(?:RomBindings\.inc|ModuleDigests\.h)"
                       r"|frame/recovered/RecoveredGameData\.inc)):")
SETUP_FIX = "Install the build tools with: sudo bash scripts/setup (in the source folder)"


class BuildError(Exception):
    """A failure with the one thing the player can do about it."""

    def __init__(self, message, fix):
        super().__init__(message)
        self.fix = fix


class Cancelled(Exception):
    pass


class Reporter:
    def __init__(self, protocol):
        self.protocol = protocol

    def phase(self, word, title, done=0, total=0):
        if self.protocol:
            print(f"PHC_PROGRESS\t{word}\t{done}\t{total}", flush=True)
        if title:
            print(f"== {title}", flush=True)

    def count(self, done, total):
        if self.protocol:
            print(f"PHC_PROGRESS\tcompile\t{done}\t{total}", flush=True)


def say(text):
    print(text, flush=True)


def settings_file():
    return Path(__file__).resolve().with_suffix(".json")


def load_settings():
    path = settings_file()
    if path.is_file():
        try:
            return json.loads(path.read_text())
        except (OSError, ValueError) as error:
            raise BuildError(f"cannot read {path}: {error}", "Rebuild the engine so that it writes its builder settings again")
    return {}


def default_out_dir():
    if "PHC_USER_DATA_DIR" in os.environ:
        base = Path(os.environ["PHC_USER_DATA_DIR"])
    elif os.environ.get("XDG_DATA_HOME"):
        base = Path(os.environ["XDG_DATA_HOME"]) / "PowderhopCrew"
    else:
        base = Path.home() / ".local" / "share" / "PowderhopCrew"
    return base / "modules" / "powderhopcrew-us"


def jobs_from_environment():
    """The compile jobs PHC_BUILDER_JOBS, else PHC_JOBS (the build scripts' own
    setting), asks for: a positive whole number; 0 when neither does."""
    for name in ("PHC_BUILDER_JOBS", "PHC_JOBS"):
        text = os.environ.get(name, "").strip()
        if not text:
            continue
        if not text.isdigit() or int(text) == 0:
            raise BuildError(f"{name}={text} is not a number of compile jobs", f"Set {name} to a whole number above 0")
        return int(text)
    return 0


def parse_arguments(argv, settings):
    parser = argparse.ArgumentParser(description="Build the Powderhop Crew game module from your own ROM.")
    parser.add_argument("rom", help="your Powderhop Crew (USA) ROM (.z64, .v64 or .n64)")
    parser.add_argument("--out-dir", help="folder that receives PowderhopCrewGame.so")
    parser.add_argument("--non-interactive", action="store_true", help="never ask anything (the setup's mode)")
    parser.add_argument("--progress-protocol", action="store_true", help="write PHC_PROGRESS lines")
    parser.add_argument("--work-dir", help="folder of the module's build tree (default: OUT-DIR/.build)")
    parser.add_argument("--source-dir", help="this repository's source folder")
    parser.add_argument("--supported-digest", help="XXH3-64 of the supported ROM image, 16 hex digits")
    parser.add_argument("--engine", help="PowderhopCrewEngine that checks the module (--validate-module)")
    parser.add_argument("--jobs", type=int, help="parallel compile jobs (default: PHC_JOBS, else every core "
                        "this process may run on)")
    args = parser.parse_args(argv)
    script_dir = Path(__file__).resolve().parent
    args.out_dir = Path(args.out_dir) if args.out_dir else default_out_dir()
    args.work_dir = Path(args.work_dir) if args.work_dir else args.out_dir / ".build"
    args.source_dir = Path(args.source_dir or settings.get("source_dir") or script_dir.parent)
    args.supported_digest = (args.supported_digest or os.environ.get("PHC_SUPPORTED_ROM_XXH3")
                             or settings.get("supported_rom_xxh3") or "")
    if args.engine is None:
        beside = script_dir.parent / ENGINE_NAME
        args.engine = str(beside) if beside.is_file() else ""
    if args.jobs is None:
        args.jobs = jobs_from_environment() or len(os.sched_getaffinity(0))
    args.launcher = settings.get("compiler_launcher", "")
    args.c_compiler = settings.get("c_compiler", "")
    args.cxx_compiler = settings.get("cxx_compiler", "")
    return args


def big_endian(data, step):
    if step == 2:
        swapped = bytearray(len(data))
        swapped[0::2], swapped[1::2] = data[1::2], data[0::2]
        return bytes(swapped)
    if step == 4:
        words = bytearray(data)
        for lane in range(4):
            words[lane::4] = data[3 - lane::4]
        return bytes(words)
    return data


def xxh3_64(image):
    if shutil.which("xxhsum") is None:
        raise BuildError("xxhsum is not installed", "Install it with: sudo apt-get install xxhash")
    result = subprocess.run(["xxhsum", "-H3", "-"], input=image, capture_output=True, check=False)
    if result.returncode != 0:
        raise BuildError("xxhsum failed: " + result.stderr.decode(errors="replace").strip(),
                         "Install a working xxhsum with: sudo apt-get install xxhash")
    return result.stdout.decode().split()[-1].upper().removeprefix("XXH3_")


def read_rom(path):
    try:
        size = path.stat().st_size
        if size > MAX_ROM_BYTES:
            raise BuildError(f"{path} is larger than any N64 ROM ({size} bytes)", "Choose your Powderhop Crew (USA) ROM file")
        data = path.read_bytes()
    except OSError as error:
        raise BuildError(f"cannot read the ROM {path}: {error.strerror}", "Check that the ROM file exists and is readable")
    order = ROM_ORDERS.get(data[:4])
    if order is None or len(data) % 4:
        raise BuildError(f"{path.name} is not an N64 ROM image", "Choose your Powderhop Crew (USA) ROM (.z64, .v64 or .n64)")
    say(f"ROM: {path} ({len(data)} bytes, {order[0]})")
    return big_endian(data, order[1])


def check_rom(args, reporter):
    reporter.phase("validate", "Validate ROM and tools")
    image = read_rom(Path(args.rom))
    digest = xxh3_64(image)
    say(f"ROM XXH3-64: {digest}")
    wanted = args.supported_digest.upper().removeprefix("0X")
    if not wanted:
        raise BuildError("this build knows no supported ROM digest",
                         "Configure the engine with -DPHC_SUPPORTED_ROM_XXH3=<digest> or pass --supported-digest")
    if digest != wanted.rjust(16, "0"):
        raise BuildError(f"this ROM is not the supported Powderhop Crew (USA) release (XXH3-64 {digest})",
                         "Choose your own dump of the Powderhop Crew (USA) cartridge")
    for tool, package in (("cmake", "cmake"), ("ninja", "ninja-build"), ("nm", "binutils")):
        if shutil.which(tool) is None:
            raise BuildError(f"{tool} is not installed", f"Install it with: sudo apt-get install {package}")
    compiler = args.cxx_compiler or shutil.which("c++") or ""
    if not compiler or not Path(compiler).exists():
        raise BuildError("no C++ compiler was found", "Install one with: sudo apt-get install build-essential")
    say(f"Tools: cmake, ninja, {compiler}")
    return image, digest


def write_if_changed(path, data):
    if path.is_file() and path.stat().st_size == len(data) and path.read_bytes() == data:
        return
    temporary = path.with_name(path.name + ".tmp")
    temporary.write_bytes(data)
    os.replace(temporary, path)


def run_streamed(command, cwd=None, env=None, on_line=None):
    """Runs a tool with its output line by line on ours; returns its exit status."""
    with subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          stdin=subprocess.DEVNULL) as child:
        for raw in child.stdout:
            line = raw.decode(errors="replace").rstrip("\r\n")
            if on_line is None or on_line(line):
                say(line)
        return child.wait()


def configure(args, reporter, image, digest):
    reporter.phase("cpu", "Prepare CPU code")
    source = args.source_dir
    for needed in ("CMakeLists.txt", "game/CMakeLists.txt", "execution/abi/ModuleAbi.h"):
        if not (source / needed).is_file():
            raise BuildError(f"the game sources are missing from {source} ({needed})",
                             "Reinstall the program from its source tree, or pass --source-dir")
    say(f"Game sources: {source}")
    try:
        args.work_dir.mkdir(parents=True, exist_ok=True)
        rom_copy = args.work_dir / "rom.z64"
        write_if_changed(rom_copy, image)
    except OSError as error:
        raise BuildError(f"cannot write the build folder {args.work_dir}: {error.strerror}",
                         "Free some disk space or pass a writable --work-dir")
    # The work folder is the CMake build tree itself, with the ROM copy beside
    # its cache: two trees at the same depth under the source folder compile
    # the module's sources with the same command lines, so the compiler cache
    # (which keeps paths relative) serves one from the other.
    build = args.work_dir
    command = ["cmake", "-S", str(source), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
               "-DPHC_BUILD_TESTS=OFF", "-DPHC_BUILD_BENCHMARKS=OFF", f"-DPHC_ROM_PATH={rom_copy}",
               f"-DPHC_SUPPORTED_ROM_XXH3={digest}"]
    launcher = args.launcher or ("ccache" if shutil.which("ccache") else "")
    if launcher:
        command += [f"-DCMAKE_C_COMPILER_LAUNCHER={launcher}", f"-DCMAKE_CXX_COMPILER_LAUNCHER={launcher}"]
    if args.c_compiler and args.cxx_compiler and not (build / "CMakeCache.txt").exists():
        command += [f"-DCMAKE_C_COMPILER={args.c_compiler}", f"-DCMAKE_CXX_COMPILER={args.cxx_compiler}"]
    if run_streamed(command) != 0:
        raise BuildError("CMake could not configure the game module",
                         f"Read the CMake messages above; missing libraries come with: sudo bash {source}/scripts/setup")
    return build


def generate(args, reporter, build):
    reporter.phase("rsp", "Generate audio code")
    listing = subprocess.run(["ninja", "-C", str(build), "-t", "targets", "all"], capture_output=True, text=True)
    outputs = sorted({m.group(1) for m in map(GENERATED.match, listing.stdout.splitlines()) if m})
    if outputs and run_streamed(["ninja", "-C", str(build)] + outputs) != 0:
        raise BuildError("the code generated from your ROM could not be made",
                         "Check that the ROM is the supported release; the messages above name the failing table")


def count_translation_units(build):
    """The compile steps the module still needs. A dry run plans them, unless the
    build's globbed sources must be re-checked first, which a dry run cannot do;
    then every compile step of the module counts (exact for a first build)."""
    status = dict(os.environ, NINJA_STATUS="[%f/%t] ")
    plan = subprocess.run(["ninja", "-C", str(build), "-n", "PowderhopCrewGame"], capture_output=True, text=True,
                          env=status)
    if "Re-running CMake" not in plan.stdout:
        return sum(1 for line in plan.stdout.splitlines() if COMPILE_LINE.match(line))
    commands = subprocess.run(["ninja", "-C", str(build), "-t", "commands", "PowderhopCrewGame"],
                              capture_output=True, text=True)
    return sum(1 for line in commands.stdout.splitlines() if COMPILE_OBJECT.search(line) and COMPILE_SOURCE.search(line))


def compile_module(args, reporter, build):
    total = count_translation_units(build)
    reporter.phase("compile", f"Compile game module ({total} translation units, {args.jobs} jobs)", 0, total)
    done = 0

    def on_line(line):
        nonlocal done, total
        if COMPILE_LINE.match(line):
            done += 1
            total = max(total, done)
            reporter.count(done, total)
        return True

    status = run_streamed(["ninja", "-C", str(build), "-j", str(args.jobs), "PowderhopCrewGame"],
                          env=dict(os.environ, NINJA_STATUS="[%f/%t] "), on_line=on_line)
    if status != 0:
        raise BuildError("the game module did not compile",
                         "The compiler's messages above say why; update the sources or install g++ 12 or newer")
    reporter.count(total, total)
    module = build / "game" / MODULE_NAME
    if not module.is_file():
        found = sorted(build.rglob(MODULE_NAME))
        if not found:
            raise BuildError(f"the build made no {MODULE_NAME}", "Delete the build folder " + str(args.work_dir) + " and retry")
        module = found[0]
    return module


def validate_module(args, reporter, module):
    reporter.phase("validate_module", "Validate game module")
    symbols = subprocess.run(["nm", "-D", "--defined-only", str(module)], capture_output=True, text=True)
    if symbols.returncode != 0 or not re.search(rf"\b{ENTRY_SYMBOL}\b", symbols.stdout):
        raise BuildError(f"{module.name} does not export {ENTRY_SYMBOL}",
                         f"Delete the build folder {args.work_dir} and retry")
    say(f"Exported entry: {ENTRY_SYMBOL}")
    if not args.engine:
        say(f"Engine check skipped: no {ENGINE_NAME} beside this script (pass --engine to check the module)")
        return
    engine = Path(args.engine)
    if not engine.is_file():
        raise BuildError(f"the engine {engine} does not exist", "Pass the engine program's path with --engine")
    say(f"Engine check: {engine} --validate-module {module}")
    try:
        result = subprocess.run([str(engine), "--validate-module", str(module)], capture_output=True, text=True,
                                errors="replace", timeout=300, stdin=subprocess.DEVNULL)
    except (OSError, subprocess.TimeoutExpired) as error:
        raise BuildError(f"the engine could not check the module: {error}", "Rebuild the engine and retry")
    for line in (result.stdout + result.stderr).splitlines():
        say(line)
    if result.returncode == 0 and "MODULE_" not in result.stdout + result.stderr:
        # An engine from before module validation answers with its usage text.
        say(f"Engine check skipped: {engine.name} does not know --validate-module yet")
        return
    if result.returncode != 0 or "MODULE_VALID" not in result.stdout:
        raise BuildError(f"the engine refused the new module (exit {result.returncode})",
                         "Build the engine and the module from the same sources, then retry")


def install(args, reporter, module):
    reporter.phase("install", "Install game module")
    out_dir = args.out_dir
    target = out_dir / MODULE_NAME
    temporary = None
    try:
        out_dir.mkdir(parents=True, exist_ok=True)
        handle, name = tempfile.mkstemp(prefix="." + MODULE_NAME + ".", suffix=".tmp", dir=out_dir)
        temporary = Path(name)
        with os.fdopen(handle, "wb") as out, open(module, "rb") as source:
            shutil.copyfileobj(source, out, 1 << 20)
            out.flush()
            os.fsync(out.fileno())
        os.chmod(temporary, 0o755)
        os.replace(temporary, target)
        temporary = None
        directory = os.open(out_dir, os.O_RDONLY)
        try:
            os.fsync(directory)
        finally:
            os.close(directory)
    except OSError as error:
        raise BuildError(f"cannot install into {out_dir}: {error.strerror}",
                         "Free some disk space or make the folder writable, then retry")
    finally:
        if temporary is not None:
            temporary.unlink(missing_ok=True)
    say(f"Installed: {target}")


def on_terminate(signum, frame):
    raise Cancelled()


def main(argv):
    signal.signal(signal.SIGTERM, on_terminate)
    try:
        settings = load_settings()
        args = parse_arguments(argv, settings)
        reporter = Reporter(args.progress_protocol)
        image, digest = check_rom(args, reporter)
        build = configure(args, reporter, image, digest)
        generate(args, reporter, build)
        module = compile_module(args, reporter, build)
        validate_module(args, reporter, module)
        install(args, reporter, module)
    except BuildError as error:
        say(f"Build failed: {error}")
        say(f"Fix: {error.fix}")
        return 1
    except (Cancelled, KeyboardInterrupt):
        say("Build cancelled; nothing was installed.")
        return 128 + signal.SIGTERM
    say("Game module built and installed.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
