#!/usr/bin/env python3
"""The check that units read only precompiled headers made with their own options, over a small tree.

The tree, configured (not built) with clang and with GCC, precompiles a
header in one target and has others read it: one at -O3 (the fault: it builds
only where the build type's level is -O3 too), one that adds a definition of
its own, one whose single source adds an option that changes only its own code,
one that lacks a definition the header was made with, and one at -O3 that
precompiles the header for itself. The check names exactly the -O3 reader's
units and the one lacking the definition, with what differs. A compiler that is
missing skips its case, and fails under CI=true.

Usage: PchFlagsTest.py PCH_FLAGS CMAKE"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = sys.argv.pop(1)
CMAKE = sys.argv.pop(1)

TREE = {
    "CMakeLists.txt": """cmake_minimum_required(VERSION 3.25)
project(pch CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
add_compile_options(-Wall)
add_library(host STATIC host.cpp)
target_precompile_headers(host PRIVATE ${PROJECT_SOURCE_DIR}/Pre.h)
add_library(fast STATIC fast.cpp fast_too.cpp)
target_compile_options(fast PRIVATE -O3 -Wextra)
target_precompile_headers(fast REUSE_FROM host)
add_library(adds STATIC adds.cpp)
target_compile_definitions(adds PRIVATE ADDS_PATH="/here")
target_precompile_headers(adds REUSE_FROM host)
add_library(interposes STATIC interposes.cpp)
set_source_files_properties(interposes.cpp PROPERTIES COMPILE_OPTIONS -fsemantic-interposition)
target_precompile_headers(interposes REUSE_FROM host)
add_library(defined_host STATIC defined_host.cpp)
target_compile_definitions(defined_host PRIVATE HOST_MODE=2)
target_precompile_headers(defined_host PRIVATE ${PROJECT_SOURCE_DIR}/Pre.h)
add_library(lacks STATIC lacks.cpp)
target_precompile_headers(lacks REUSE_FROM defined_host)
add_library(own STATIC own.cpp)
target_compile_options(own PRIVATE -O3)
target_precompile_headers(own PRIVATE ${PROJECT_SOURCE_DIR}/Pre.h)
""",
    "Pre.h": "inline int pre() { return 5; }\n",
}
for _name in ("host", "fast", "fast_too", "adds", "interposes", "defined_host", "lacks", "own"):
    TREE[f"{_name}.cpp"] = f"int {_name}() {{ return pre(); }}\n"


class PchFlagsTest(unittest.TestCase):
    def check(self, compiler):
        if shutil.which(compiler) is None or shutil.which("ninja") is None:
            if os.environ.get("CI") == "true":
                self.fail(f"{compiler} or ninja missing: scripts/setup --tests installs them")
            self.skipTest(f"{compiler} or ninja not installed")
        with tempfile.TemporaryDirectory(prefix="phc-pch-flags-") as work:
            source, tree = os.path.join(work, "source"), os.path.join(work, "tree")
            os.makedirs(source)
            for name, text in TREE.items():
                with open(os.path.join(source, name), "w") as f:
                    f.write(text)
            configure = subprocess.run([CMAKE, "-S", source, "-B", tree, "-G", "Ninja",
                                        f"-DCMAKE_CXX_COMPILER={compiler}"], capture_output=True, text=True)
            self.assertEqual(configure.returncode, 0, configure.stdout + configure.stderr)
            run = subprocess.run([sys.executable, SCRIPT, tree], capture_output=True, text=True)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        findings = {line.partition(":")[0]: line for line in run.stdout.splitlines() if line.startswith(source)}
        self.assertEqual(sorted(os.path.basename(unit) for unit in findings),
                         ["fast.cpp", "fast_too.cpp", "lacks.cpp"], run.stdout)
        fast = findings[os.path.join(source, "fast.cpp")]
        self.assertIn("options only the unit gives: -O3; only the header's build: -", fast)
        self.assertIn("host.dir/cmake_pch.hxx", fast)
        self.assertIn("definitions of the header's build the unit lacks: -DHOST_MODE=2",
                      findings[os.path.join(source, "lacks.cpp")])
        self.assertIn("3 unit(s) read a precompiled header made with other options", run.stdout)

    def test_clang(self):
        self.check("clang++")

    def test_gcc(self):
        self.check("g++")


if __name__ == "__main__":
    unittest.main()
