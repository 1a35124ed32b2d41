#!/usr/bin/env python3
"""Lays out every document of the corpus with phc-ui-boxes and with headless
Chromium and checks that the border box of every element with an id agrees
within 1 px, and so do the scroll extent (scrollWidth, scrollHeight) of every
such element that is a scroll container and the part of every such box that
is drawn inside its ancestors' clipping (the browser's intersection rectangle
with the viewport).

Each document is laid out at every size of SIZES: 800x600 at a density ratio
of 1 and two screen sizes at the engine's ratio (the height over 1080), where
a length in dp is that many times the ratio in px.

A corpus document is a style sheet, a line '---' and body markup. The same
sheet and markup become an RML document and an HTML page; the only changes
for the browser are those where our dialect differs from CSS on purpose:
borders gain the style 'solid' (a border here is a width and a colour) and a
reset takes the browser's default margins and automatic minimum sizes away
(there is no default style sheet here, and min-width/min-height start at 0),
and its scroll bars (the corpus styles none; a page that styles its own gives
the browser bars of their width).

Usage: chromium_layout.py PHC_UI_BOXES CORPUS_DIR [DOCUMENT.doc...]
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
SIZES = [(800, 600, 1.0), (1280, 720, 720 / 1080), (2560, 1440, 1440 / 1080)]
SHARED = "body { font-family: 'DejaVu Sans'; height: 100%; } div, p { display: block; }\n"
BROWSER_RESET = ("html { height: 100%; } html, body { margin: 0; padding: 0; }\n"
                 "* { min-width: 0; min-height: 0; } p { margin: 0; }\n"
                 "html { font-size: 12px; line-height: 1.2; color: white; }\n"
                 "::-webkit-scrollbar { width: 0; height: 0; }\n")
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


def dp_to_px(text, dp):
    # The browser has no dp: a length in dp is that many times the ratio in px.
    return re.sub(r"(-?\d*\.?\d+)dp\b", lambda m: "%.6gpx" % (float(m.group(1)) * dp), text)


def to_css(sheet, dp=1.0):
    # A border here is a width and a colour; the browser also needs a style.
    def add_style(m):
        value = m.group(2).strip()
        if "solid" in value or value in ("0", "none"):
            return m.group(0)
        return "%s: %s solid" % (m.group(1), value)
    return re.sub(r"(border(?:-top|-right|-bottom|-left)?)\s*:\s*([^;}\"]+)", add_style, dp_to_px(sheet, dp))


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
                "--disable-extensions", "--font-render-hinting=none",
                "--remote-debugging-pipe", "--user-data-dir=" + os.path.join(workdir, "profile"), "about:blank"]
        self.proc = subprocess.Popen(args, env=env, preexec_fn=wire, close_fds=False,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(cmd_r)
        os.close(res_w)
        self.buffer = b""
        self.next_id = 0
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.resize(width, height)

    def resize(self, width, height):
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

    def boxes(self, html, visible=False):
        script = ("document.open(); document.write(%s); document.close();"
                  "(() => { const out = {}; for (const e of document.querySelectorAll('[id]')) {"
                  " const r = e.getBoundingClientRect(); out[e.id] = [r.x, r.y, r.width, r.height];"
                  " const s = getComputedStyle(e);"
                  " if (s.overflowX != 'visible' || s.overflowY != 'visible') out[e.id + ':scroll'] = [e.scrollWidth, e.scrollHeight]; }"
                  " return JSON.stringify(out); })()") % json.dumps(html)
        result = self.call("Runtime.evaluate", {"expression": script, "returnByValue": True}, session=True)
        out = json.loads(result["result"]["value"])
        if visible:
            out.update(self.visible())
        return out

    def visible(self):
        # The browser's own clipping: each box's intersection with the viewport
        # through every ancestor that clips it, as an observer first reports it.
        script = ("new Promise(resolve => { const all = [...document.querySelectorAll('[id]')], out = {};"
                  " if (!all.length) return resolve('{}');"
                  " const io = new IntersectionObserver(entries => { for (const en of entries) {"
                  " const r = en.intersectionRect; out[en.target.id + ':visible'] = [r.x, r.y, r.width, r.height]; }"
                  " if (Object.keys(out).length >= all.length) { io.disconnect(); resolve(JSON.stringify(out)); } });"
                  " all.forEach(e => io.observe(e)); })")
        result = self.call("Runtime.evaluate", {"expression": script, "returnByValue": True, "awaitPromise": True},
                           session=True)
        out = json.loads(result["result"]["value"])
        for key, r in out.items():
            if r[2] <= 0 or r[3] <= 0:
                out[key] = [0, 0, 0, 0]
        return out

    def close(self):
        try:
            self.call("Browser.close", {})
        except Exception:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def compare(ours, theirs):
    bad = []
    for key, box in sorted(theirs.items()):
        mine = ours.get(key)
        if mine is None or any(abs(a - b) > 1.0 for a, b in zip(mine, box)):
            bad.append("  %s: ours %s, browser %s" % (key, mine, [round(v, 3) for v in box]))
    return bad


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    tool, corpus = sys.argv[1], sys.argv[2]
    names = sys.argv[3:] or sorted(n for n in os.listdir(corpus) if n.endswith(".doc"))
    workdir = tempfile.mkdtemp(prefix="phc-chromium-")
    failures = 0
    try:
        browser = Browser(SIZES[0][0], SIZES[0][1], workdir)
        for width, height, dp in SIZES:
            browser.resize(width, height)
            for name in names:
                with open(os.path.join(corpus, name)) as f:
                    sheet, body = f.read().split("\n---\n", 1)
                rml_path = os.path.join(workdir, name + ".rml")
                with open(rml_path, "w") as f:
                    f.write("<rml><head><style>%s%s</style></head><body>%s</body></rml>" % (SHARED, sheet, body))
                ours = json.loads(subprocess.run(
                    [tool, rml_path, "--width", str(width), "--height", str(height), "--dp", "%.9g" % dp,
                     "--scroll", "--clip"], check=True, capture_output=True, text=True).stdout)
                html = "<!DOCTYPE html><html><head><style>%s%s%s</style></head><body>%s</body></html>" % (
                    BROWSER_RESET, SHARED, to_css(sheet, dp), to_css(body, dp))
                theirs = browser.boxes(html, visible=True)
                bad = compare(ours, theirs)
                label = "%s at %dx%d (dp %.4g)" % (name, width, height, dp)
                if bad:
                    failures += 1
                    print("MISMATCH %s\n%s" % (label, "\n".join(bad)))
                else:
                    print("ok %s (%d boxes)" % (label, len(theirs)))
        browser.close()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
