#!/usr/bin/env python3
"""The lint's floors inside game/: an include from a lower floor into a higher
one is refused unless it is a call by id, a shared record or a named upward
include; a named one that is gone is reported; a game folder with code needs a
floor and a component, and a component may link only those on its own floor or
below.

Runs the lint's own check over small trees written into a temporary folder."""
import importlib.machinery
import importlib.util
import os
import sys
import tempfile
import unittest

LINT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "lint")


def load_lint():
    loader = importlib.machinery.SourceFileLoader("phc_lint", LINT)
    spec = importlib.util.spec_from_loader("phc_lint", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def component_list(name, links=""):
    return f"add_library({name} STATIC a.cpp)\ntarget_link_libraries({name} PUBLIC phc_guest{links})\n" \
           f"phc_game_component({name})\n"


class FloorsTest(unittest.TestCase):
    def run_floors(self, files, upward=None):
        """The findings of the floors check over FILES ({path: text}) under a fresh root."""
        lint = load_lint()
        with tempfile.TemporaryDirectory() as root:
            for relative, text in files.items():
                path = os.path.join(root, relative)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as out:
                    out.write(text)
            lint.ROOT = root
            lint.GAME_UPWARD = upward or {}
            lint.check_floors([os.path.join(root, p) for p in files if p.endswith((".cpp", ".h"))])
            return [finding.replace(root + os.sep, "") for finding in lint.findings]

    # Every folder a component, so that only the include under test can be found.
    BASE = {
        "game/kernel/CMakeLists.txt": component_list("phc_game_kernel"),
        "game/kernel/Kernel.cpp": "",
        "game/kernel/KernelMemoryMap.h": "",
        "game/race/course/CMakeLists.txt": component_list("phc_game_race_course"),
        "game/race/racer/CMakeLists.txt": component_list("phc_game_race_racer"),
        "game/race/hud/CMakeLists.txt": component_list("phc_game_race_hud"),
        "game/race/hud/RaceHud.h": "",
        "game/race/hud/Hud.cpp": "",
        "game/frontend/CMakeLists.txt": component_list("phc_game_frontend"),
        "game/screens/credits/CMakeLists.txt": component_list("phc_game_screens_credits"),
        "game/screens/credits/Credits.cpp": "",
    }

    def test_includes_by_floor(self):
        cases = [
            # (the including file, the include, refused)
            ("game/race/course/Course.cpp", "game/race/hud/RaceHud.h", True),  # two floors up
            ("game/race/racer/Racer.cpp", "game/race/hud/RaceHud.h", True),
            ("game/frontend/Menu.h", "game/screens/credits/EndingCreditsMemoryMap.h", True),
            ("game/kernel/Boot.cpp", "game/race/racer/RacerDrawing.h", True),
            ("game/race/hud/Hud2.cpp", "game/race/course/CourseGeometry.h", False),  # downward
            ("game/race/hud/Hud2.cpp", "game/kernel/KernelMemoryMap.h", False),
            ("game/race/course/Course.cpp", "game/race/course/CourseObjects.h", False),  # its own folder
            ("game/kernel/Boot.cpp", "game/race/hud/FunctionIds.h", False),  # a call by id
            ("game/frontend/Menu.h", "game/race/RaceMemoryMap.h", False),  # a shared record
            ("game/kernel/Boot.cpp", "game/screens/pak/ControllerPakSaveData.h", False),
            ("game/screens/credits/Credits2.cpp", "game/race/hud/RaceHud.h", False),  # the screens stand above
            ("game/race/racer/modes/Mode.cpp", "game/race/camera/RaceCamera.h", False),  # the same floor
        ]
        for source, target, refused in cases:
            with self.subTest(source=source, target=target):
                files = dict(self.BASE)
                files[source] = f'#include <cstdint>\n\n#include "{target}"\n'
                files.setdefault(os.path.join(os.path.dirname(source), "CMakeLists.txt"),
                                 component_list("phc_game_" + os.path.dirname(source)[5:].replace("/", "_")))
                findings = self.run_floors(files)
                expected = [f"{source}:3: includes {target}"] if refused else []
                self.assertEqual([f.split(": game/")[0] for f in findings], expected, findings)

    def test_a_named_upward_include_passes_and_a_gone_one_is_reported(self):
        files = dict(self.BASE)
        files["game/race/racer/Racer.cpp"] = '#include "game/race/hud/RaceHud.h"\n'
        files["game/race/racer/Other.cpp"] = '#include "game/race/hud/RaceHud.h"\n'
        upward = {"game/race/racer/Racer.cpp": ["game/race/hud/RaceHud.h"],
                  "game/race/course/Gone.cpp": ["game/race/hud/RaceHud.h"]}
        findings = self.run_floors(files, upward)
        self.assertEqual(findings, [
            "game/race/racer/Other.cpp:1: includes game/race/hud/RaceHud.h: game/race/racer/ stands below "
            "game/race/hud/ in scripts/lint's GAME_FLOORS (call upward by id, or move what both use a floor down)",
            "game/race/course/Gone.cpp:0: no longer includes game/race/hud/RaceHud.h from above: take it off "
            "scripts/lint's GAME_UPWARD",
        ])

    def test_components_and_their_links(self):
        files = dict(self.BASE)
        # A folder of code with no floor, and a folder of code with no component.
        files["game/tools/Tool.cpp"] = ""
        files["game/tools/CMakeLists.txt"] = component_list("phc_game_tools")
        files["game/race/racer/Racer.cpp"] = ""
        del files["game/race/racer/CMakeLists.txt"]
        # Links: the HUD down to the kernel is fine; the course up to the HUD is not.
        files["game/race/hud/CMakeLists.txt"] = component_list("phc_game_race_hud", " phc_game_kernel")
        files["game/race/course/Course.cpp"] = ""
        files["game/race/course/CMakeLists.txt"] = component_list("phc_game_race_course", " phc_game_race_hud")
        findings = self.run_floors(files)
        self.assertEqual(sorted(findings), sorted([
            "game/tools:0: a game folder with code but no floor in scripts/lint's GAME_FLOORS table",
            "game/race/racer/CMakeLists.txt:0: game/race/racer/ is no component: its CMakeLists.txt declares "
            "phc_game_component(phc_game_race_racer)",
            "game/race/course/CMakeLists.txt:2: phc_game_race_course links phc_game_race_hud, a component on a "
            "floor above its own (scripts/lint's GAME_FLOORS)",
        ]))

    def test_links_by_floor(self):
        cases = [
            # (the linking component's folder, what its link line adds, refused)
            ("race/camera", " phc_game_race_items", False),  # the same floor
            ("race/camera", " phc_game_race_course phc_game_kernel", False),  # floors below
            ("race/results", " phc_game_race_hud", False),
            ("race/hud", " phc_game_race_results", True),  # the result screens stand above the HUD
            ("race/course", " phc_game_race_racer", True),
            ("kernel", " $<LINK_LIBRARY:WHOLE_ARCHIVE,phc_game_race_hud>", True),  # however it is spelled
            ("race/racer", " phc_game_functions", False),  # the function lists are no floor's
        ]
        folders = ["kernel", "race/course", "race/racer", "race/camera", "race/items", "race/hud", "race/results"]
        for folder, links, refused in cases:
            with self.subTest(folder=folder, links=links):
                files = {}
                for other in folders:
                    name = "phc_game_" + other.replace("/", "_")
                    files[f"game/{other}/CMakeLists.txt"] = component_list(name, links if other == folder else "")
                    files[f"game/{other}/Code.cpp"] = ""
                findings = self.run_floors(files)
                name = "phc_game_" + folder.replace("/", "_")
                prefix = f"game/{folder}/CMakeLists.txt:2: {name} links "
                self.assertEqual([f.startswith(prefix) and f.endswith("a component on a floor above its own "
                                                                      "(scripts/lint's GAME_FLOORS)")
                                  for f in findings], [True] if refused else [], findings)


if __name__ == "__main__":
    unittest.main()
