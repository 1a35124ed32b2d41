#!/usr/bin/env python3
"""Reads a JSON file with Python's own json module and prints every scalar as
"path<TAB>type<TAB>value" (strings as UTF-8 hex, floats by repr), after a first
line that says whether the file is laid out as json.dumps(indent=4,
sort_keys=True) would lay it out."""
import json
import sys


def walk(prefix, value, out):
    if isinstance(value, dict):
        for key in sorted(value):
            walk(prefix + "/" + key, value[key], out)
    elif isinstance(value, bool):
        out.append(f"{prefix}\tbool\t{'true' if value else 'false'}")
    elif isinstance(value, int):
        out.append(f"{prefix}\tint\t{value}")
    elif isinstance(value, float):
        out.append(f"{prefix}\tfloat\t{value!r}")
    elif isinstance(value, str):
        out.append(f"{prefix}\tstr\t{value.encode('utf-8').hex()}")
    elif value is None:
        out.append(f"{prefix}\tnull\t-")
    else:
        out.append(f"{prefix}\tother\t-")


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read()
    document = json.loads(text)
    canonical = json.dumps(document, indent=4, sort_keys=True, ensure_ascii=False)
    lines = ["layout\t" + ("same" if canonical == text else "different")]
    walk("", document, lines)
    print("\n".join(lines))


main()
