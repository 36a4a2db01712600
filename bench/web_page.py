#!/usr/bin/python3
"""The site of the web build (`make web`, build-web/) in headless Chromium, as a visitor meets it:

  - page load to the viewer's browser screen: a fresh browser each round (nothing cached), from
    the navigation's start to the viewer's first key look, its browser drawn on the canvas;
  - what the page downloads for all four programs with the pack, each file gzip -9 (what a
    server that compresses sends);
  - CPU of the whole browser while the viewer waits at its browser with the tune playing, and of
    the same browser on a blank page in the same rounds;
  - the loader's fade out and in on the canvas against the machine's own time for it: 2 x 99
    steps of 30 ms between the first darker frame and the last of the way back;
  - key to canvas: a Down or Up at the viewer's browser, from the page's key event to the frame
    that shows the bar moved.
Prints the lines of bench/benchlib.py.
    web_page.py BUILD_DIR   (the web build is build-web/ of the tree, or VLM_WEB_BUILD)
"""
import gzip
import os
import statistics
import sys
import time
import urllib.parse
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "web"))
import benchlib as b  # noqa: E402

LOAD_ROUNDS = 7
IDLE_ROUNDS = 3
IDLE_SECONDS = 10
FADE_ROUNDS = 3
KEY_PRESSES = 21
FADE_PROGRAM_MS = 2 * 99 * 30  # from the first step darker to the last step of the way back

# Watches what the page puts on the canvas: each present's time and the sum of a sample of the
# canvas's pixels (a fade changes every colour, so the sum follows it), the time of each key
# event and of each key script mark.
WATCH = r"""
window.vlmBench = { presents: [], keys: [], marks: {} };
window.vlmOnMark = (label) => { window.vlmBench.marks[label] = performance.now(); };
(() => {
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
    put.call(this, image, ...rest);
    const whole = this.getImageData(0, 0, this.canvas.width, this.canvas.height).data;
    let sum = 0;
    for (let i = 0; i < whole.length; i += 4 * 7) sum += whole[i] + whole[i + 1] + whole[i + 2];
    window.vlmBench.presents.push([performance.now(), sum]);
  };
  window.addEventListener('keydown', () => window.vlmBench.keys.push(performance.now()), true);
})();
"""


def web_build():
    return Path(os.environ.get("VLM_WEB_BUILD") or b.ROOT / "build-web").resolve()


def served_files(site):
    """What the page fetches for all its programs: the page, its scripts, the pack, and each
    program's module (the interpreter is inside the viewer's, not fetched)."""
    files = [site / name for name in ("index.html", "site.js", "site.css", "sw.js",
                                      "programs.js", "pack.tar")]
    for program in ("viewer", "loader", "intro", "appgen"):
        files += [site / "bin" / f"{program}.js", site / "bin" / f"{program}.wasm"]
    return files


def download_size(site):
    files = served_files(site)
    missing = [str(f) for f in files if not f.exists()]
    if missing:
        raise RuntimeError(f"not in the web build: {', '.join(missing)}")
    raw = sum(f.stat().st_size for f in files)
    packed = sum(len(gzip.compress(f.read_bytes(), 9)) for f in files)
    b.inputs("web download", f"{len(files)} files, {raw / 1e6:.2f} MB as built")
    b.absolute("web: what the page downloads for all programs with the pack, gzip -9",
               [packed / 1e6], "MB", "<=3.0", "whole")


def wait_for(page, expression, timeout=60):
    """Polls a page expression until it is true (the page's own state, not a fixed sleep)."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if page.evaluate(f"!!({expression})"):
            return
        time.sleep(0.02)
    raise RuntimeError(f"timed out waiting for {expression}")


def browser_tree_cpu(browser):
    """CPU seconds of the browser and every process under it."""
    children = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append((int(entry.name), fields))
    root = browser.process.pid
    total = 0
    try:
        fields = (Path("/proc") / str(root) / "stat").read_text().rsplit(")", 1)[1].split()
        total += int(fields[11]) + int(fields[12])
    except OSError:
        pass
    stack = [root]
    while stack:
        for pid, fields in children.get(stack.pop(), []):
            total += int(fields[11]) + int(fields[12])
            stack.append(pid)
    return total / os.sysconf("SC_CLK_TCK")


def page_load(pages, cdp):
    times = []
    for _ in range(LOAD_ROUNDS):
        browser = cdp.Browser()
        try:
            page = cdp.Page(browser, WATCH)
            page.send("Network.enable")
            page.send("Network.setCacheDisabled", {"cacheDisabled": True})
            # The key script's mark comes when the viewer first looks for a key: the browser is
            # drawn, and presented (the web host presents before it tells the page).
            page.navigate(pages.url("viewer", "mark:browser"))
            wait_for(page, "window.vlmBench.marks.browser !== undefined", 30)
            times.append(page.evaluate("window.vlmBench.marks.browser"))
            page.close()
        finally:
            browser.close()
    b.absolute("web: page load (fresh browser, no cache) to the viewer's browser screen on the "
               f"canvas (x{LOAD_ROUNDS})", times, "ms", "<=1000", "whole")


def idle_cpu(pages, cdp):
    ours, blank = [], []
    for _ in range(IDLE_ROUNDS):
        for side in ("viewer", "blank"):
            browser = cdp.Browser()
            try:
                page = cdp.Page(browser, WATCH)
                if side == "viewer":
                    page.navigate(pages.url("viewer"))
                    wait_for(page, "window.Module && Module.vlmAudio && Module.vlmAudio.frames > 0",
                             30)
                else:
                    page.navigate("about:blank")
                time.sleep(2)  # past the start's own work: what is measured is the waiting
                start_cpu, start = browser_tree_cpu(browser), time.monotonic()
                time.sleep(IDLE_SECONDS)
                share = (browser_tree_cpu(browser) - start_cpu) / (time.monotonic() - start)
                if side == "viewer":
                    peak = page.evaluate("Module.vlmAudio.peak")
                    if not peak > 0:
                        raise RuntimeError(f"the tune is silent (peak {peak})")
                (ours if side == "viewer" else blank).append(share * 100)
                page.close()
            finally:
                browser.close()
    b.absolute(f"web: browser idle, the viewer at its browser with the tune, whole Chromium "
               f"(x{IDLE_ROUNDS}, {IDLE_SECONDS} s)", ours, "% of a core", "<=2", "whole")
    b.absolute(f"web: browser idle, a blank page, whole Chromium (x{IDLE_ROUNDS}, the same "
               "rounds)", blank, "% of a core", "-", "whole")


def fade_time(pages, cdp):
    measured = []
    browser = cdp.Browser()
    try:
        for _ in range(FADE_ROUNDS):
            page = cdp.Page(browser, WATCH)
            # The mark comes at the loader's first key look: its title is up.
            page.navigate(pages.url("loader", "mark:title"))
            wait_for(page, "window.vlmBench.marks.title !== undefined", 30)
            full = page.evaluate("window.vlmBench.presents.at(-1)[1]")
            page.key("Enter", "Enter", "\r", 13)
            # Out to black and back to the title as it was.
            wait_for(page, "(() => { const p = window.vlmBench.presents; "
                           "const black = p.findIndex(x => x[1] === 0); "
                           f"return black >= 0 && p.slice(black).some(x => x[1] === {full}); }})()",
                     30)
            presents = page.evaluate("window.vlmBench.presents")
            darker = next(t for t, s in presents if s < full)
            black = next(i for i, (t, s) in enumerate(presents) if s == 0)
            back = next(t for t, s in presents[black:] if s == full)
            measured.append(back - darker)
            page.close()
    finally:
        browser.close()
    b.figure(f"web: the loader's fade out and in on the canvas / the machine's {FADE_PROGRAM_MS} "
             f"ms (x{FADE_ROUNDS})", measured, [FADE_PROGRAM_MS] * len(measured), "ms",
             "<=1.01;gate>=0.99", "whole")


def key_to_canvas(pages, cdp):
    latencies = []
    browser = cdp.Browser()
    try:
        page = cdp.Page(browser, WATCH)
        page.navigate(pages.url("viewer"))
        wait_for(page, "window.vlmBench.presents.length > 0 && "
                       "performance.now() - window.vlmBench.presents.at(-1)[0] > 1500", 30)
        for press in range(KEY_PRESSES):
            before = page.evaluate("window.vlmBench.presents.length")
            keys = page.evaluate("window.vlmBench.keys.length")
            if press % 2:
                page.key("ArrowUp", "ArrowUp", "", 38)
            else:
                page.key("ArrowDown", "ArrowDown", "", 40)
            wait_for(page, f"window.vlmBench.presents.length > {before} && "
                           f"window.vlmBench.keys.length > {keys}", 10)
            pressed = page.evaluate(f"window.vlmBench.keys[{keys}]")
            shown = page.evaluate(f"window.vlmBench.presents.slice({before})"
                                  f".find(p => p[0] >= {pressed})[0]")
            latencies.append(shown - pressed)
            time.sleep(0.3)  # a visitor's pace
        page.close()
    finally:
        browser.close()
    b.absolute(f"web: key to canvas, Down/Up at the viewer's browser (x{KEY_PRESSES})", latencies,
               "ms", "-", "whole")


def main():
    site = web_build()
    names = ["web download", "web page load", "web browser idle", "web fade", "web key to canvas"]
    if not (site / "index.html").exists():
        for name in names:
            b.skip(name, f"no web build in {site} (make web)")
        return
    b.attempt("web download", download_size, site)
    if not b.have("chromium"):
        for name in names[1:]:
            b.skip(name, "no chromium (scripts/install-deps web installs it)")
        return
    import cdp  # noqa: E402
    import site_tests  # noqa: E402

    class Pages:
        """The site on a local server, the programs on the page's defaults (the real clock)."""

        def __init__(self):
            self.site = site_tests.Site(str(site))

        def url(self, program, keys=None):
            query = f"?run={program}" + (f"&keys={urllib.parse.quote(keys)}" if keys else "")
            return f"{self.site.base}/index.html{query}"

    pages = Pages()
    try:
        b.inputs("web site", f"{site}, served from localhost by Python's http.server")
        for name, step in (("web page load", page_load), ("web browser idle", idle_cpu),
                           ("web fade", fade_time), ("web key to canvas", key_to_canvas)):
            try:
                b.attempt(name, step, pages, cdp)
            except cdp.ProtocolError as error:
                b.skip(name, f"the browser: {error}".replace("|", "/")[:300])
    finally:
        pages.site.close()


if __name__ == "__main__":
    main()
