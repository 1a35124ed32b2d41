#!/usr/bin/env python3
"""Lays out every document of the corpus with phc-ui-boxes and with headless
Chromium and checks that the border box of every element with an id agrees
within 1 px, and so does the scroll extent (scrollWidth, scrollHeight) of
every such element that is a scroll container.

A corpus document is a style sheet, a line '---' and body markup. The same
sheet and markup become an RML document and an HTML page; the only changes
for the browser are those where our dialect differs from CSS on purpose:
borders gain the style 'solid' (a border here is a width and a colour) and a
reset takes the browser's default margins and automatic minimum sizes away
(there is no default style sheet here, and min-width/min-height start at 0).

Usage: chromium_layout.py PHC_UI_BOXES CORPUS_DIR [--width W --height H]
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
SHARED = "body { font-family: 'DejaVu Sans'; height: 100%; } div, p { display: block; }\n"
BROWSER_RESET = ("html { height: 100%; } html, body { margin: 0; padding: 0; }\n"
                 "* { min-width: 0; min-height: 0; } p { margin: 0; }\n"
                 "html { font-size: 12px; line-height: 1.2; color: white; }\n")
FONTS_CONF = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>{font_dir}</dir>
  <cachedir>{cache}</cachedir>
  <match target="font">
    <edit name="hinting" mode="assign"><bool>false</bool></edit>
    <edit name="hintstyle" mode="assign"><const>hintnone</const></edit>
    <edit name="antialias" mode="assign"><bool>true</bool></edit>
    <edit name="rgba" mode="assign"><const>none</const></edit>
    <edit name="embeddedbitmap" mode="assign"><bool>false</bool></edit>
  </match>
  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
</fontconfig>
"""


def to_css(sheet):
    # A border here is a width and a colour; the browser also needs a style.
    def add_style(m):
        value = m.group(2).strip()
        if "solid" in value or value in ("0", "none"):
            return m.group(0)
        return "%s: %s solid" % (m.group(1), value)
    return re.sub(r"(border(?:-top|-right|-bottom|-left)?)\s*:\s*([^;}]+)", add_style, sheet)


def split_rule_properties(sheet):
    # Percentage heights of the document resolve against the viewport in both.
    return sheet


class Browser:
    def __init__(self, width, height, workdir):
        self.workdir = workdir
        conf = os.path.join(workdir, "fonts.conf")
        with open(conf, "w") as f:
            f.write(FONTS_CONF.format(font_dir=FONT_DIR, cache=os.path.join(workdir, "fc-cache")))
        env = dict(os.environ, FONTCONFIG_FILE=conf, HOME=workdir)
        exe = shutil.which("chromium") or shutil.which("chromium-browser")
        if not exe:
            raise RuntimeError("chromium is not installed")
        cmd_r, self.cmd_w = os.pipe()
        self.res_r, res_w = os.pipe()

        def wire():
            # The pipes are made non-inheritable; the browser expects them at 3 and 4.
            read_end, write_end = os.dup(cmd_r), os.dup(res_w)
            os.dup2(read_end, 3)
            os.dup2(write_end, 4)
            os.set_inheritable(3, True)
            os.set_inheritable(4, True)

        args = [exe, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-extensions", "--hide-scrollbars", "--font-render-hinting=none",
                "--remote-debugging-pipe", "--user-data-dir=" + os.path.join(workdir, "profile"), "about:blank"]
        self.proc = subprocess.Popen(args, env=env, preexec_fn=wire, close_fds=False,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(cmd_r)
        os.close(res_w)
        self.buffer = b""
        self.next_id = 0
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False}, session=True)

    def call(self, method, params, session=False):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = self.session
        os.write(self.cmd_w, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self.buffer:
                chunk = os.read(self.res_r, 1 << 16)
                if not chunk:
                    raise RuntimeError("chromium closed the pipe")
                self.buffer += chunk
            raw, self.buffer = self.buffer.split(b"\0", 1)
            reply = json.loads(raw)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply["result"]

    def boxes(self, html):
        script = ("document.open(); document.write(%s); document.close();"
                  "(() => { const out = {}; for (const e of document.querySelectorAll('[id]')) {"
                  " const r = e.getBoundingClientRect(); out[e.id] = [r.x, r.y, r.width, r.height];"
                  " const s = getComputedStyle(e);"
                  " if (s.overflowX != 'visible' || s.overflowY != 'visible') out[e.id + ':scroll'] = [e.scrollWidth, e.scrollHeight]; }"
                  " return JSON.stringify(out); })()") % json.dumps(html)
        result = self.call("Runtime.evaluate", {"expression": script, "returnByValue": True}, session=True)
        return json.loads(result["result"]["value"])

    def close(self):
        try:
            self.call("Browser.close", {})
        except Exception:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    tool, corpus = sys.argv[1], sys.argv[2]
    width, height = 800, 600
    workdir = tempfile.mkdtemp(prefix="phc-chromium-")
    failures = 0
    try:
        browser = Browser(width, height, workdir)
        for name in sorted(os.listdir(corpus)):
            if not name.endswith(".doc"):
                continue
            with open(os.path.join(corpus, name)) as f:
                sheet, body = f.read().split("\n---\n", 1)
            rml_path = os.path.join(workdir, name + ".rml")
            with open(rml_path, "w") as f:
                f.write("<rml><head><style>%s%s</style></head><body>%s</body></rml>" % (SHARED, sheet, body))
            ours = json.loads(subprocess.run([tool, rml_path, "--width", str(width), "--height", str(height), "--scroll"],
                                             check=True, capture_output=True, text=True).stdout)
            html = "<!DOCTYPE html><html><head><style>%s%s%s</style></head><body>%s</body></html>" % (
                BROWSER_RESET, SHARED, to_css(sheet), body)
            theirs = browser.boxes(html)
            bad = []
            for key, box in theirs.items():
                mine = ours.get(key)
                if mine is None or any(abs(a - b) > 1.0 for a, b in zip(mine, box)):
                    bad.append("  %s: ours %s, browser %s" % (key, mine, [round(v, 3) for v in box]))
            if bad:
                failures += 1
                print("MISMATCH %s\n%s" % (name, "\n".join(bad)))
            else:
                print("ok %s (%d boxes)" % (name, len(theirs)))
        browser.close()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
