#!/usr/bin/env python3
"""Lays out the pages a layout tool prints (phc-widget-boxes: the widget page;
phc-screen-boxes: the prompt in its three kinds and a settings page) in
headless Chromium and checks that the border box of every element with an id
agrees within 1 px with the document layer's layout. The browser gets each
page as the tool prints it (every element a div with its local properties
inline) under the same reset the document-layer corpus uses.

A tool prints either one page, {"html": ..., "boxes": ..., "scrollbar": ...},
laid out at 800x600, or {"pages": [{"name", "width", "height", "html",
"boxes", "scrollbar"}, ...]}; "scrollbar" is the width of the page's scroll
bars (0 or left out for none), which the browser gives the elements the
tool marks as showing one (data-bar); no other element has a bar there.

Usage: widget_layout.py TOOL
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "rml"))
import chromium_layout  # noqa: E402


def pages_of(printed):
    if "pages" in printed:
        return printed["pages"]
    return [dict(printed, name="widget page", width=800, height=600)]


def compare(name, ours, theirs):
    bad = []
    for key, mine in sorted(ours.items()):
        box = theirs.get(key)
        if box is None or any(abs(a - b) > 1.0 for a, b in zip(mine, box)):
            bad.append("  %s: ours %s, browser %s" % (key, mine, box and [round(v, 3) for v in box]))
    if bad:
        print("MISMATCH %s\n%s" % (name, "\n".join(bad)))
        return False
    print("ok %s (%d boxes)" % (name, len(ours)))
    return True


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    printed = json.loads(subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout)
    workdir = tempfile.mkdtemp(prefix="phc-widgets-")
    failures = 0
    try:
        browsers = {}
        for page in pages_of(printed):
            size = (page["width"], page["height"])
            if size not in browsers:
                folder = os.path.join(workdir, "%dx%d" % size)
                os.makedirs(folder)
                browsers[size] = chromium_layout.Browser(size[0], size[1], folder)
            # The elements that show a scroll bar here (data-bar) get one as
            # thick in the browser, where it takes the same room.
            bar = page.get("scrollbar", 0)
            html = ("<!DOCTYPE html><html><head><style>%s%s* { box-sizing: border-box; }"
                    "[data-bar]::-webkit-scrollbar { width: %.3fpx; height: %.3fpx; }</style></head>"
                    "<body>%s</body></html>") % (chromium_layout.BROWSER_RESET, chromium_layout.SHARED, bar, bar,
                                                 page["html"])
            if not compare(page["name"], page["boxes"], browsers[size].boxes(html)):
                failures += 1
        for browser in browsers.values():
            browser.close()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
