#!/usr/bin/python3
"""The site of the web build (`make web`, build-web/) in headless Chromium, as a visitor meets it:

  - page load: a fresh browser each round (nothing cached), from the navigation's start to the
    viewer running, and to its first key look, its browser drawn on the canvas, against the native
    viewer's start to its browser (headless, real clock), in turns;
  - what the page downloads for all four programs with the pack, each file gzip -9 (what a
    server that compresses sends);
  - CPU of the page's process (and of the whole browser) while the viewer waits at its browser
    with the tune playing, against a page that plays a tone and nothing else, in turns;
  - the loader's fade out and in on the canvas (the 200 delays of 30 ms between its first darker
    frame and the last of the way back) against the native machine's fade on the real clock, in
    turns;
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
FADE_PROGRAM_MS = 200 * 30  # from the out-fade's first darker step to the in-fade's last: 200 delays

# Watches what the page puts on the canvas: each present's time and the sum of a sample of the
# canvas's pixels (a fade changes every colour, so the sum follows it; the cursor's blink does
# not count), the time of each key
# event and of each key script mark.
WATCH = r"""
window.vlmBench = { presents: [], keys: [], marks: {}, running: null };
window.vlmOnMark = (label) => { window.vlmBench.marks[label] = performance.now(); };
window.addEventListener('vlmstatus', () => {
  if (window.vlmStatus === 'running' && window.vlmBench.running === null)
    window.vlmBench.running = performance.now();
});
(() => {
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
    put.call(this, image, ...rest);
    // The whole frame (a present puts only the rows that changed), all but the last text row,
    // where the cursor blinks.
    const whole = image.data, end = Math.max(1, image.height - 16) * image.width * 4;
    let sum = 0;
    for (let i = 0; i < end; i += 4 * 7) sum += whole[i] + whole[i + 1] + whole[i + 2];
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


def web_start(pages, cdp):
    """A fresh browser opens the viewer's link: ms from the navigation's start to the program
    running, and to its browser on the canvas."""
    browser = cdp.Browser()
    try:
        page = cdp.Page(browser, WATCH)
        page.send("Network.enable")
        page.send("Network.setCacheDisabled", {"cacheDisabled": True})
        # The key script's mark comes when the viewer first looks for a key: the browser is
        # drawn, and presented (the web host presents before it tells the page).
        page.navigate(pages.url("viewer", "mark:browser"))
        wait_for(page, "window.vlmBench.marks.browser !== undefined", 30)
        running = page.evaluate("window.vlmBench.running")
        shown = page.evaluate("window.vlmBench.marks.browser")
        page.close()
        return running, shown
    finally:
        browser.close()


def native_start(viewer, pack, folder):
    """The native viewer started in a fresh copy of the pack, headless on the real clock, its
    sound into a WAV file: ms from the spawn to its browser (the key script's mark writes the
    figures file)."""
    import shutil
    import subprocess
    import tarfile
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    with tarfile.open(pack) as tar:
        tar.extractall(folder)
    figures = folder.parent / "figures.txt"
    figures.unlink(missing_ok=True)
    # With sound going somewhere, as on the page: the machine has its card, and the viewer
    # shows what it found for the 800 ms it always has.
    env = b.clean_environment(VLM_DISPLAY="none", VLM_CLOCK="real", VLM_KEYS="mark:browser",
                              VLM_FIGURES=str(figures), VLM_AUDIO=f"wav:{folder.parent}/tune.wav")
    start = time.perf_counter()
    child = subprocess.Popen([str(viewer)], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not (figures.exists() and figures.stat().st_size > 0):
            if child.poll() is not None:
                raise RuntimeError(f"the native viewer ended with {child.returncode} first")
            time.sleep(0.0005)
        return (time.perf_counter() - start) * 1000
    finally:
        child.kill()
        child.wait()


def page_load(pages, cdp):
    viewer = b.build_dir() / "bin" / "viewer"
    running, shown, native = [], [], []
    scratch = b.scratch(b.build_dir(), "web-start")
    for round_ in range(LOAD_ROUNDS + 1):  # the first round of each side is a warm-up
        web = web_start(pages, cdp)
        ours = native_start(viewer, pages.pack, scratch / "run") if viewer.exists() else None
        if round_ == 0:
            continue
        running.append(web[0])
        shown.append(web[1])
        if ours is not None:
            native.append(ours)
    b.absolute(f"web: page load (fresh browser, no cache) to the viewer running (x{LOAD_ROUNDS})",
               running, "ms", "<=1000", "whole")
    if native:
        b.figure("web: page load to the viewer's browser on the canvas / the native viewer's "
                 f"start to its browser, headless, real clock, sound to WAV (x{LOAD_ROUNDS}, in "
                 "turns)", shown,
                 native, "ms", "-", "whole")
    else:
        b.absolute(f"web: page load to the viewer's browser on the canvas (x{LOAD_ROUNDS})", shown,
                   "ms", "-", "whole")
        b.skip("web page load", f"no native viewer in {viewer.parent} to compare with")


# A page that plays a steady tone through an AudioWorklet and does nothing else: what any page
# with sound costs this browser.
TONE_PAGE = """<!doctype html><title>tone</title><script>
const code = `registerProcessor('tone', class extends AudioWorkletProcessor {
  constructor() { super(); this.phase = 0; }
  process(inputs, outputs) {
    for (const channel of outputs[0])
      for (let i = 0; i < channel.length; ++i) channel[i] = 0.1 * Math.sin(this.phase + i * 0.06);
    this.phase += 128 * 0.06;
    return true;
  }
});`;
const context = new AudioContext({ latencyHint: 'playback' });
context.audioWorklet.addModule(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })))
  .then(() => { new AudioWorkletNode(context, 'tone', { outputChannelCount: [2] })
                  .connect(context.destination); window.toneOn = true; });
</script>"""


def process_cpu(browser):
    """CPU seconds of each kind of process under the browser: renderer, audio, the rest."""
    kinds = {}
    root = browser.process.pid
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            command = (entry / "cmdline").read_bytes().replace(b"\0", b" ")
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(entry.name) != root and b"chromium" not in command.split(b" ")[0]:
            continue
        kind = ("renderer" if b"--type=renderer" in command else
                "audio" if b"AudioService" in command else "other")
        kinds[kind] = kinds.get(kind, 0) + (int(fields[11]) + int(fields[12]))
    return {k: v / os.sysconf("SC_CLK_TCK") for k, v in kinds.items()}


def idle_round(browser, page, ready):
    wait_for(page, ready, 30)
    time.sleep(2)  # past the start's own work: what is measured is the waiting
    before, start = process_cpu(browser), time.monotonic()
    time.sleep(IDLE_SECONDS)
    after, seconds = process_cpu(browser), time.monotonic() - start
    return {k: (after.get(k, 0) - before.get(k, 0)) / seconds * 100 for k in after}


def idle_cpu(pages, cdp):
    ours, tone = [], []
    tone_folder = b.scratch(b.build_dir(), "web-tone")
    (tone_folder / "index.html").write_text(TONE_PAGE)
    import site_tests  # noqa: E402
    tone_site = site_tests.Site(str(tone_folder))
    try:
        for _ in range(IDLE_ROUNDS):
            for side in ("viewer", "tone"):
                browser = cdp.Browser()
                try:
                    page = cdp.Page(browser)
                    if side == "viewer":
                        page.navigate(pages.url("viewer"))
                        shares = idle_round(browser, page, "window.Module && Module.vlmAudio && "
                                                           "Module.vlmAudio.frames > 0")
                        peak = page.evaluate("Module.vlmAudio.peak")
                        if not peak > 0:
                            raise RuntimeError(f"the tune is silent (peak {peak})")
                        ours.append(shares)
                    else:
                        page.navigate(f"{tone_site.base}/index.html")
                        tone.append(idle_round(browser, page, "window.toneOn"))
                    page.close()
                finally:
                    browser.close()
    finally:
        tone_site.close()
    name = f"x{IDLE_ROUNDS}, {IDLE_SECONDS} s, in turns"
    b.absolute(f"web: the page's process (renderer), the viewer at its browser with the tune "
               f"({name})", [s.get("renderer", 0) for s in ours], "% of a core", "<=2", "whole")
    b.absolute(f"web: the page's process (renderer), a page playing a tone and nothing else "
               f"({name})", [s.get("renderer", 0) for s in tone], "% of a core", "-", "whole")
    b.absolute(f"web: the whole browser, the viewer at its browser with the tune ({name})",
               [sum(s.values()) for s in ours], "% of a core", "-", "whole")
    b.absolute(f"web: the whole browser, a page playing a tone and nothing else ({name})",
               [sum(s.values()) for s in tone], "% of a core", "-", "whole")


def fade_time(pages, cdp):
    measured, native = [], []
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
            native.append(native_fade())
    finally:
        browser.close()
    if None in native:
        b.figure(f"web: the loader's fade out and in on the canvas / its {FADE_PROGRAM_MS} ms of "
                 f"delays (x{FADE_ROUNDS})", measured, [FADE_PROGRAM_MS] * len(measured), "ms",
                 "<=1.01;gate>=0.99", "whole")
        b.skip("web fade", "no bench_fade in the bench build to time the native machine's fade")
        return
    b.figure(f"web: the loader's fade out and in on the canvas / the native machine's fade on the "
             f"real clock, the same {FADE_PROGRAM_MS // 30} delays (x{FADE_ROUNDS}, in turns)",
             measured, native, "ms", "<=1.01;gate>=0.99", "whole")
    b.note(f"web fade: the program's delays alone take {FADE_PROGRAM_MS} ms; the page "
           f"{statistics.median(measured) / FADE_PROGRAM_MS:.4f} of that, the native machine "
           f"{statistics.median(native) / FADE_PROGRAM_MS:.4f}")


def native_fade():
    """The machine's own fade on the real clock (bench_fade: the same palette loads and 30 ms
    delays, natively), scaled from its 101 delays to the 200 the page's figure spans; None
    without the bench."""
    import re
    import subprocess
    bench = b.build_dir() / "bin" / "bench_fade"
    if not bench.exists():
        return None
    out = subprocess.run([str(bench)], capture_output=True, text=True, check=True).stdout
    seconds = float(re.search(r"median ([\d.]+) s", out)[1])
    return seconds * 1000 * (FADE_PROGRAM_MS // 30) / 101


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
            self.pack = site / "pack.tar"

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
