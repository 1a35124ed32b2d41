#!/usr/bin/env python3
"""Lays out the widget page of phc-widget-boxes in headless Chromium and checks
that the border box of every element with an id agrees within 1 px with the
document layer's layout. The browser gets the page as the tool prints it
(every element a div with its local properties inline) under the same reset
the document-layer corpus uses.

Usage: widget_layout.py PHC_WIDGET_BOXES
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "rml"))
import chromium_layout  # noqa: E402


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    page = json.loads(subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout)
    html = "<!DOCTYPE html><html><head><style>%s%s* { box-sizing: border-box; }</style></head><body>%s</body></html>" % (
        chromium_layout.BROWSER_RESET, chromium_layout.SHARED, page["html"])
    workdir = tempfile.mkdtemp(prefix="phc-widgets-")
    try:
        browser = chromium_layout.Browser(800, 600, workdir)
        theirs = browser.boxes(html)
        browser.close()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    ours = page["boxes"]
    bad = []
    for key, mine in sorted(ours.items()):
        box = theirs.get(key)
        if box is None or any(abs(a - b) > 1.0 for a, b in zip(mine, box)):
            bad.append("  %s: ours %s, browser %s" % (key, mine, box and [round(v, 3) for v in box]))
    if bad:
        print("MISMATCH widget page\n" + "\n".join(bad))
        return 1
    print("ok widget page (%d boxes)" % len(ours))
    return 0


if __name__ == "__main__":
    sys.exit(main())
