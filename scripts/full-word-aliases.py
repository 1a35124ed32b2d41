#!/usr/bin/env python3
"""Replaces the game's one- and two-letter namespace aliases with the names
they stand for.

Each `namespace rp = race_player;` in game/ goes, and every `rp::` in its
scope (the rest of the file for one at namespace scope, the rest of its block
for one inside a function) becomes `race_player::`. The files changed are
formatted again. Run from anywhere; re-run after a rebase.
"""

import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
ALIAS = re.compile(r"^[ \t]*namespace[ \t]+(\w{1,2})[ \t]*=[ \t]*([\w:]+)[ \t]*;[^\n]*\n", re.M)


def scope_end(text, start, at_namespace_scope):
    """Where the block holding the alias at start closes (the file's end for one at namespace scope)."""
    if at_namespace_scope:
        return len(text)
    depth = 0
    for i in range(start, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            if depth == 0:
                return i
            depth -= 1
    return len(text)


def replace_aliases(text):
    aliases = list(ALIAS.finditer(text))
    for alias in reversed(aliases):
        name, target = alias.group(1), alias.group(2)
        at_namespace_scope = not alias.group(0)[0].isspace()
        end = scope_end(text, alias.end(), at_namespace_scope)
        region = text[alias.end() : end]
        region = re.sub(r"(?<![\w:])" + name + r"(?=\s*::)", target, region)
        region = re.sub(r"(\busing\s+namespace\s+)" + name + r"\s*;", r"\g<1>" + target + ";", region)
        text = text[: alias.start()] + region + text[end:]
    return text, len(aliases)


def main():
    changed = []
    total = 0
    for path in sorted((ROOT / "game").rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        text = path.read_text()
        new, count = replace_aliases(text)
        if count:
            path.write_text(new)
            changed.append(str(path))
            total += count
    if changed:
        subprocess.run(["clang-format-14", "-i"] + changed, check=True)
    print(f"full-word-aliases: {total} aliases replaced in {len(changed)} files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
