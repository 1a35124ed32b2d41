#!/usr/bin/env python3
"""A unit that reads a precompiled header is found in the compiler cache from a
clone in another folder, and never stale.

A small tree made with the project's CMake rules (cmake/PhcTargets.cmake)
precompiles a header for a program that prints a number the header defines.
Built with ccache as scripts/build-env sets it up, in one folder and then in a
copy in another folder: the copy's program unit and the header target's own
unit come from the cache, and the program prints the number. With the first
folder gone, the copy's header is changed: the program unit is compiled again
and prints the new number; a third copy with the old header then finds the old
unit again. Run with clang (a .pch) and with GCC (a .gch); a compiler or ccache
that is missing skips its case, and fails under CI=true.

Usage: PchChecksumTest.py PHC_TARGETS_CMAKE CMAKE [CASE...]
(CASE as unittest names it, PchChecksumTest.test_clang: the cases named, else both)."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PHC_TARGETS = sys.argv.pop(1)
CMAKE = sys.argv.pop(1)


def tree(number):
    return {
        "CMakeLists.txt": f"""cmake_minimum_required(VERSION 3.25)
project(pch CXX)
include({PHC_TARGETS})
add_library(shared STATIC shared.cpp)
target_precompile_headers(shared PRIVATE ${{PROJECT_SOURCE_DIR}}/Shared.h)
phc_pch_checksum(shared)
add_executable(user user.cpp)
target_precompile_headers(user REUSE_FROM shared)
target_link_libraries(user PRIVATE shared)
# A header forced ahead of the precompiled one, as the test programs have.
target_compile_options(user PRIVATE -include ${{PROJECT_SOURCE_DIR}}/First.h)
""",
        "Shared.h": f"#pragma once\n#include <map>\n#include <string>\ninline constexpr int kNumber = {number};\n",
        "First.h": "#pragma once\ninline int first() { return 1; }\n",
        "shared.cpp": "int sharedSize() { return static_cast<int>(std::map<std::string, int>{{\"a\", 1}}.size()); }\n",
        "user.cpp": "#include <cstdio>\nint sharedSize();\n"
                    "int main() { std::printf(\"%d %d\\n\", kNumber, sharedSize() * first()); }\n",
    }


def missing(*tools):
    return [tool for tool in tools if shutil.which(tool) is None]


class PchChecksumTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="phc-pch-checksum-")
        self.cache = os.path.join(self.work, "cache")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def write(self, name, number):
        folder = os.path.join(self.work, name)
        os.makedirs(folder, exist_ok=True)
        for file, text in tree(number).items():
            with open(os.path.join(folder, file), "w") as f:
                f.write(text)
        return folder

    def env(self, folder):
        env = dict(os.environ)
        for key in [k for k in env if k.startswith("CCACHE_")]:
            del env[key]
        env.update(CCACHE_DIR=self.cache, CCACHE_BASEDIR=folder, CCACHE_NOHASHDIR="1",
                   CCACHE_SLOPPINESS="pch_defines,time_macros", CCACHE_PCH_EXTSUM="1")
        return env

    def build(self, folder, compiler):
        """Builds FOLDER and returns (what its program printed, the units found in the cache)."""
        env = self.env(folder)
        subprocess.run(["ccache", "--zero-stats"], env=env, check=True, capture_output=True)
        build = os.path.join(folder, "build")
        for command in ([CMAKE, "-S", folder, "-B", build, "-G", "Ninja", f"-DCMAKE_CXX_COMPILER={compiler}",
                         "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"],
                        [CMAKE, "--build", build]):
            result = subprocess.run(command, env=env, capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        printed = subprocess.run([os.path.join(build, "user")], capture_output=True, text=True, check=True).stdout
        stats = subprocess.run(["ccache", "--print-stats"], env=env, capture_output=True, text=True,
                               check=True).stdout
        counts = dict(line.split("\t") for line in stats.splitlines() if "\t" in line)
        return printed, int(counts["direct_cache_hit"]) + int(counts["preprocessed_cache_hit"])

    def check(self, compiler):
        lacking = missing(compiler, "ccache", "ninja")
        if lacking:
            if os.environ.get("CI") == "true":
                self.fail(f"{', '.join(lacking)} missing: scripts/setup --tests installs them")
            self.skipTest(f"{', '.join(lacking)} not installed")
        first = self.write("first", 41)
        self.assertEqual(self.build(first, compiler), ("41 1\n", 0))
        # Another folder: both units that read the header come from the cache.
        second = self.write("second", 41)
        self.assertEqual(self.build(second, compiler), ("41 1\n", 2))
        shutil.rmtree(first)
        # A changed header: its units are compiled again, and see the change.
        with open(os.path.join(second, "Shared.h"), "w") as f:
            f.write(tree(43)["Shared.h"])
        self.assertEqual(self.build(second, compiler), ("43 1\n", 0))
        # The old header again, in a third folder: the old units are still right.
        self.assertEqual(self.build(self.write("third", 41), compiler), ("41 1\n", 2))

    def test_clang(self):
        self.check("clang++")

    def test_gcc(self):
        self.check("g++")


if __name__ == "__main__":
    unittest.main()
