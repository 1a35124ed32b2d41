#!/usr/bin/env python3
"""The sources-alone check over a small CMake tree of its own, built in part.

The tree is a unity build with warnings as errors: a library whose unit joins a
source that declares a name with one that uses it undeclared, a library of one
source, and libraries outside "all" that the build leaves out: one with a
GCC and clang warning, one reading a header a custom command generates, one
reading a header another target precompiles; a
folder is globbed with CONFIGURE_DEPENDS, as in the project's trees. The
check parses each source that shares a unit and each source whose unit was not
built, prepares the generated header first, leaves the source the build
compiled alone in its unit, and parses nothing again that passed and did not
change.

A second pair of trees, one by clang that builds everything and one by GCC
that builds only the product, shows a test source that clang accepts and
GCC's warnings refuse caught by the GCC tree whichever order the trees come
in. Without either compiler that case is skipped, and fails under CI=true.

Usage: SourcesAloneTest.py SOURCES_ALONE CMAKE"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = sys.argv.pop(1)
CMAKE = sys.argv.pop(1)

TREE = {
    "CMakeLists.txt": """cmake_minimum_required(VERSION 3.25)
project(alone CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_UNITY_BUILD ON)
add_compile_options(-Wall -Wextra -Werror)
# A globbed folder, as the project's trees have: ninja re-checks it before any build.
file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
add_library(joined STATIC declares.cpp leans.cpp)
add_library(single STATIC single.cpp)
add_library(warns STATIC EXCLUDE_FROM_ALL warns.cpp)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/gen/Generated.h
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/Generated.h.in ${CMAKE_CURRENT_BINARY_DIR}/gen/Generated.h
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Generated.h.in)
add_library(generated STATIC EXCLUDE_FROM_ALL reads_generated.cpp ${CMAKE_CURRENT_BINARY_DIR}/gen/Generated.h)
target_include_directories(generated PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/gen)
# A header precompiled by one target and read by another's units, as the test programs read theirs.
add_executable(pch_host pch_host.cpp)
target_precompile_headers(pch_host PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Pre.h)
add_library(precompiled STATIC EXCLUDE_FROM_ALL on_pch.cpp more_on_pch.cpp)
target_precompile_headers(precompiled REUSE_FROM pch_host)
""",
    "declares.cpp": "#include <string>\nstd::string declared() { return \"d\"; }\n",
    # Compiles only after declares.cpp in the same unit: <string> comes from it.
    "leans.cpp": "std::string leans() { return \"l\"; }\n",
    "single.cpp": "int single() { return 1; }\n",
    # An unused variable: the build leaves this library out, so only the check sees it. The line
    # ends in a Latin-1 byte, which GCC's diagnostic quotes as it is: not UTF-8.
    "warns.cpp": "int warns() { int unused = 3; return 2; } // caf\xe9\n",
    "Generated.h.in": "inline int generated() { return 7; }\n",
    "reads_generated.cpp": "#include \"Generated.h\"\nint reads() { return generated(); }\n",
    "Pre.h": "inline int pre() { return 5; }\n",
    "pch_host.cpp": "int main() { return pre() - 5; }\n",
    # Leans on the precompiled header alone, as tests do on GoogleTest.
    "on_pch.cpp": "int on_pch() { return pre(); }\n",
    "more_on_pch.cpp": "int more_on_pch() { return 1; }\n",
}


class SourcesAloneTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="phc-alone-test-")
        self.source = os.path.join(self.scratch.name, "source")
        self.tree = os.path.join(self.scratch.name, "tree")
        self.cache = os.path.join(self.scratch.name, "cache")
        for name, text in TREE.items():
            self.write(name, text)
        subprocess.run([CMAKE, "-S", self.source, "-B", self.tree, "-G", "Ninja"], check=True,
                       capture_output=True)
        subprocess.run([CMAKE, "--build", self.tree], check=True, capture_output=True)

    def tearDown(self):
        self.scratch.cleanup()

    def write(self, name, text):
        os.makedirs(self.source, exist_ok=True)
        with open(os.path.join(self.source, name), "w", encoding="latin-1") as out:
            out.write(text)

    def check(self, cache=True):
        env = {name: value for name, value in os.environ.items() if name != "PHC_ALONE_CACHE"}
        if cache:
            env["PHC_ALONE_CACHE"] = self.cache
        return run_check([self.tree], env)

    def test_parses_shared_and_unbuilt_sources_and_reports_each_failure(self):
        run, failed = self.check()
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        # single.cpp, pch_host.cpp and the precompiled header's own unit were compiled as their own
        # units: left out, the header's unit too though ninja's log holds no dependencies of the unit
        # before it (reads_generated.cpp's, which the build left out). The other six are parsed.
        self.assertIn("== parsing 6 sources on their own", run.stdout)
        self.assertEqual(failed, {"leans.cpp", "warns.cpp"}, run.stdout)
        self.assertRegex(run.stdout, r"unused")
        self.assertIn("0 unchanged since they last passed", run.stdout)
        # The generated header was made for the parse of its reader.
        self.assertTrue(os.path.isfile(os.path.join(self.tree, "gen", "Generated.h")))

    def test_remembers_what_passed_until_a_file_it_read_changes(self):
        self.write("leans.cpp", "#include <string>\nstd::string leans() { return \"l\"; }\n")
        self.write("warns.cpp", "int warns() { return 2; }\n")
        # The verdicts are kept in the tree's own folder when no other is named.
        first, failed = self.check(cache=False)
        self.assertEqual((first.returncode, failed), (0, set()), first.stdout + first.stderr)
        self.assertTrue(os.listdir(os.path.join(self.tree, "sources-alone")))
        self.assertFalse(os.path.exists(self.cache))
        again, _ = self.check(cache=False)
        self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
        self.assertIn("6 passed (6 unchanged since they last passed)", again.stdout)
        # A header a parse read changes: its reader is parsed again, and fails.
        with open(os.path.join(self.tree, "gen", "Generated.h"), "w") as out:
            out.write("inline int generated() { int unused = 1; return 7; }\n")
        changed, failed = self.check(cache=False)
        self.assertEqual(failed, {"reads_generated.cpp"}, changed.stdout)
        self.assertIn("5 unchanged since they last passed", changed.stdout)

    def test_a_changed_precompiled_header_parses_its_readers_again(self):
        self.write("leans.cpp", "#include <string>\nstd::string leans() { return \"l\"; }\n")
        self.write("warns.cpp", "int warns() { return 2; }\n")
        first, failed = self.check()
        self.assertEqual((first.returncode, failed), (0, set()), first.stdout + first.stderr)
        # The parse read the header precompiled, which its dependency list does not name.
        self.assertTrue(any(name.endswith(".gch") or name.endswith(".pch")
                            for _, _, names in os.walk(self.tree) for name in names))
        self.write("Pre.h", "inline int renamed() { return 5; }\n")
        self.write("pch_host.cpp", "int main() { return renamed() - 5; }\n")
        changed, failed = self.check()
        self.assertEqual(failed, {"on_pch.cpp"}, changed.stdout)
        # The two readers of the precompiled header are parsed again, the other four are not.
        self.assertIn("4 unchanged since they last passed", changed.stdout)


def run_check(trees, env=None, script=SCRIPT):
    """The check's run over TREES, and the names of the sources it reported failed."""
    run = subprocess.run([sys.executable, script, "-j", "2", *trees], capture_output=True, text=True,
                         env=env if env is not None else os.environ)
    failed = set(re.findall(r"^== (?:\S*/)?(\w+\.cpp) does not compile on its own", run.stdout, re.M))
    return run, failed


def both_compilers(test, case):
    """{"clang++": path, "g++": path}; without one the test CASE skips, and fails under CI=true."""
    compilers = {name: shutil.which(name) for name in ("clang++", "g++")}
    missing = [name for name, path in compilers.items() if not path]
    if missing:
        message = f"the check's {case} case needs {' and '.join(missing)}"
        if os.environ.get("CI") == "true":
            test.fail(message)
        test.skipTest(message)
    return compilers


COMPILERS_TREE = {
    "CMakeLists.txt": """cmake_minimum_required(VERSION 3.25)
project(compilers CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_UNITY_BUILD ON)
add_compile_options(-Wall -Wextra -Werror)
add_library(product STATIC shared.cpp uses.cpp)
# Built by neither tree: ninja has no dependencies of its unit, and the unit after it is still known
# as compiled.
add_library(aside STATIC EXCLUDE_FROM_ALL aside.cpp)
add_library(checks STATIC checks.cpp more_checks.cpp)
""",
    "shared.cpp": "int shared() { return 3; }\n",
    "aside.cpp": "int aside() { return 4; }\n",
    "uses.cpp": "int shared();\nint uses() { return shared() + 1; }\n",
    # The shape of GoogleTest's checks, a statement that ends in an if-else, under an unbraced if:
    # GCC's -Wdangling-else (in -Wall) reports it, clang leaves macro expansions alone.
    "checks.cpp": """void report();
#define EXPECT_TRUE(c) switch (0) case 0: default: if (c) ; else report()
void checks(bool ready, bool value) { if (ready) EXPECT_TRUE(value); }
""",
    "more_checks.cpp": "void report() {}\n",
}


class CompilersTest(unittest.TestCase):
    def setUp(self):
        self.compilers = both_compilers(self, "two-compiler")
        self.scratch = tempfile.TemporaryDirectory(prefix="phc-alone-compilers-")
        self.addCleanup(self.scratch.cleanup)
        source = os.path.join(self.scratch.name, "source")
        os.makedirs(source)
        for name, text in COMPILERS_TREE.items():
            with open(os.path.join(source, name), "w") as out:
                out.write(text)
        self.trees = {}
        # Clang builds everything, checks.cpp included (it accepts it with warnings as errors);
        # GCC builds only the product, as the release tree leaves out the tests it declares.
        for name, target in (("clang++", "all"), ("g++", "product")):
            tree = os.path.join(self.scratch.name, name)
            subprocess.run([CMAKE, "-S", source, "-B", tree, "-G", "Ninja", f"-DCMAKE_CXX_COMPILER={self.compilers[name]}"],
                           check=True, capture_output=True)
            subprocess.run([CMAKE, "--build", tree, "--target", target], check=True, capture_output=True)
            self.trees[name] = tree

    def test_a_source_only_gccs_warnings_refuse_fails_whichever_tree_comes_first(self):
        clang, gcc = self.trees["clang++"], self.trees["g++"]
        # (trees in order, sources parsed with each tree's commands): the product, built by both,
        # and the library neither built go to the first tree; the checks library, which only clang
        # built, always to GCC's.
        cases = [
            ([clang, gcc], {clang: 3, gcc: 2}),
            ([gcc, clang], {gcc: 5, clang: 0}),
        ]
        for trees, shares in cases:
            with self.subTest(first=os.path.basename(trees[0])):
                run, failed = run_check(trees)
                self.assertEqual((run.returncode, failed), (1, {"checks.cpp"}), run.stdout + run.stderr)
                self.assertIn("dangling-else", run.stdout)
                listing = ", ".join(f"{shares[tree]} with {tree}'s commands" for tree in trees)
                self.assertIn(f"== parsing 5 sources on their own (each shares a unity unit or was not built): {listing}",
                              run.stdout)


MET_TREE = {
    "CMakeLists.txt": """cmake_minimum_required(VERSION 3.25)
project(met CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_UNITY_BUILD ON)
add_compile_options(-Wall -Wextra -Werror)
add_library(product STATIC shared.cpp uses.cpp)
add_library(concurrent STATIC joins.cpp joined.cpp)
add_library(plain STATIC plain.cpp plain_too.cpp)
""",
    "shared.cpp": "int shared() { return 3; }\n",
    "uses.cpp": "int shared();\nint uses() { return shared() + 1; }\n",
    "joins.cpp": "#include <string>\nstd::string joins() { return \"j\"; }\n",
    # Compiles only after joins.cpp in the same unit: <string> comes from it.
    "joined.cpp": "std::string joined() { return \"k\"; }\n",
    "plain.cpp": "int plain() { return 1; }\n",
    "plain_too.cpp": "int plainToo() { return 2; }\n",
}


class MetTest(unittest.TestCase):
    """Three trees as the test command has them: clang builds everything, one GCC tree the product
    alone (the release tree) and another GCC tree the concurrency tests alone (the ThreadSanitizer
    tree). A source that a GCC tree built has met GCC: it is parsed alone with clang's command, and
    only the sources no GCC tree built are parsed with GCC."""

    def test_only_what_no_tree_of_a_compiler_built_is_parsed_with_that_compiler(self):
        compilers = both_compilers(self, "three-tree")
        scratch = tempfile.TemporaryDirectory(prefix="phc-alone-met-")
        self.addCleanup(scratch.cleanup)
        source = os.path.join(scratch.name, "source")
        for name, text in MET_TREE.items():
            write_file(os.path.join(source, name), text)
        trees = []
        for name, compiler, target in (("clang", "clang++", "all"), ("release", "g++", "product"),
                                       ("tsan", "g++", "concurrent")):
            tree = os.path.join(scratch.name, name)
            subprocess.run([CMAKE, "-S", source, "-B", tree, "-G", "Ninja", f"-DCMAKE_CXX_COMPILER={compilers[compiler]}"],
                           check=True, capture_output=True)
            subprocess.run([CMAKE, "--build", tree, "--target", target], check=True, capture_output=True)
            trees.append(tree)
        env = dict(os.environ, PHC_ALONE_CACHE=os.path.join(scratch.name, "cache"))
        run, failed = run_check(trees, env)
        self.assertEqual((run.returncode, failed), (1, {"joined.cpp"}), run.stdout + run.stderr)
        clang, release, tsan = trees
        # The product and the concurrency library with clang's commands, the plain library (which
        # no GCC tree built) with the release tree's.
        self.assertIn(f"== parsing 6 sources on their own (each shares a unity unit or was not built): "
                      f"4 with {clang}'s commands, 2 with {release}'s commands, 0 with {tsan}'s commands",
                      run.stdout)
        self.assertRegex(run.stdout, r"joined\.cpp:1:\d+: error")


FIRST_TREE = {
    "CMakeLists.txt": """cmake_minimum_required(VERSION 3.25)
project(first CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_UNITY_BUILD ON)
add_compile_options(-Wall -Wextra -Werror)
add_library(internal STATIC declares_internal.cpp defines_internal.cpp)
""",
    # First in its unit, and compiled there with nothing before it; still it compiles only beside
    # its neighbour, which defines the internal function it declares and calls, at the unit's end.
    "declares_internal.cpp": "static int internal();\nint first() { return internal() + 1; }\n",
    "defines_internal.cpp": "static int internal() { return 2; }\nint second() { return internal(); }\n",
}


class FirstOfUnitTest(unittest.TestCase):
    """A source first in a unity unit the build compiled is parsed alone all the same: what the unit
    checks at its end (internal functions used but not defined, definitions left unused) sees the
    sources after it."""

    def test_the_first_source_of_a_built_unit_fails_when_it_leans_on_a_later_neighbour(self):
        scratch = tempfile.TemporaryDirectory(prefix="phc-alone-first-")
        self.addCleanup(scratch.cleanup)
        source, tree = os.path.join(scratch.name, "source"), os.path.join(scratch.name, "tree")
        for name, text in FIRST_TREE.items():
            write_file(os.path.join(source, name), text)
        subprocess.run([CMAKE, "-S", source, "-B", tree, "-G", "Ninja"], check=True, capture_output=True)
        subprocess.run([CMAKE, "--build", tree], check=True, capture_output=True)
        env = dict(os.environ, PHC_ALONE_CACHE=os.path.join(scratch.name, "cache"))
        run, failed = run_check([tree], env)
        self.assertEqual((run.returncode, failed), (1, {"declares_internal.cpp"}), run.stdout + run.stderr)
        self.assertIn("== parsing 2 sources on their own", run.stdout)


class ClonesTest(unittest.TestCase):
    """Two checkouts of the same tree in different folders, each with its build folder inside it and
    the check's script in its scripts/ (whose parent the check takes for the checkout), sharing one
    folder of verdicts, as clones share the one beside the compiler cache."""

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="phc-alone-clones-")
        self.addCleanup(self.scratch.cleanup)
        self.cache = os.path.join(self.scratch.name, "verdicts")
        self.clones = [os.path.join(self.scratch.name, name) for name in ("first", "second-clone")]
        for clone in self.clones:
            texts = dict(TREE, **{"leans.cpp": "#include <string>\nstd::string leans() { return \"l\"; }\n",
                                  "warns.cpp": "int warns() { return 2; }\n"})
            for name, text in texts.items():
                write_file(os.path.join(clone, name), text)
            os.makedirs(os.path.join(clone, "scripts"))
            shutil.copy(SCRIPT, os.path.join(clone, "scripts", "sources-alone.py"))
            build = os.path.join(clone, "build")
            subprocess.run([CMAKE, "-S", clone, "-B", build, "-G", "Ninja"], check=True, capture_output=True)
            subprocess.run([CMAKE, "--build", build], check=True, capture_output=True)

    def check(self, clone):
        env = {name: value for name, value in os.environ.items() if name != "PHC_ALONE_CACHE"}
        env["PHC_ALONE_CACHE"] = self.cache
        run, failed = run_check([os.path.join(clone, "build")], env,
                                script=os.path.join(clone, "scripts", "sources-alone.py"))
        self.assertEqual(run.returncode, 0 if not failed else 1, run.stdout + run.stderr)
        return run.stdout, failed

    def test_a_verdict_serves_the_same_files_in_another_clone_until_one_changes_there(self):
        first, second = self.clones
        output, failed = self.check(first)
        self.assertEqual(failed, set(), output)
        self.assertIn("6 passed (0 unchanged since they last passed)", output)
        # The other clone's commands, its precompiled header and the header CMake writes for it name
        # its own folder: the verdicts hold all the same.
        output, failed = self.check(second)
        self.assertIn("6 passed (6 unchanged since they last passed)", output)
        # There the precompiled header's source changes: its two readers are parsed again, and one
        # fails.
        write_file(os.path.join(second, "Pre.h"), "inline int renamed() { return 5; }\n")
        write_file(os.path.join(second, "pch_host.cpp"), "int main() { return renamed() - 5; }\n")
        subprocess.run([CMAKE, "--build", os.path.join(second, "build")], check=True, capture_output=True)
        output, failed = self.check(second)
        self.assertEqual(failed, {"on_pch.cpp"}, output)
        self.assertIn("4 unchanged since they last passed", output)
        # The first clone's verdicts were kept beside the second's.
        output, failed = self.check(first)
        self.assertIn("6 passed (6 unchanged since they last passed)", output)


def write_file(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)


if __name__ == "__main__":
    unittest.main()
