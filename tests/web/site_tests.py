"""The site of the web build in headless Chromium, against the native programs.

Usage: site_tests.py WEB_BUILD NATIVE_BIN [CASE...]
WEB_BUILD is the folder `make web` leaves (index.html, bin/, pack.tar); NATIVE_BIN holds the
native build's programs. Each case opens the page afresh on a local server; what the page shows
at a key script's mark is compared with the native program's headless snap at the same place of
the same script, both on the virtual clock. Cases whose program (or the page's canvas) is not in
the build are skipped with the reason. The runner waits for the page's own signals (marks,
window.vlmStatus); only a case that hangs runs into its time limit.
"""
import base64
import functools
import http.server
import io
import os
import random
import shutil
import subprocess
import sys
import tarfile
import tempfile
import threading
import traceback
import urllib.parse

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import Browser, Page, ProtocolError  # noqa: E402

CASE_SECONDS = 120
# Where the page puts the sample pack unless told otherwise.
PACK_FOLDER = "/VLMPACK"

# Put into every page before its own scripts: holds the program at each mark until the test
# lets it go, and reads the canvas and the machine's files.
PAGE_HELPERS = r"""
window.vlmHeld = [];
window.vlmOnMark = (label) => new Promise((resolve) => {
  window.vlmHeld.push({ label, resolve });
  window.dispatchEvent(new Event('vlmheld'));
});
window.vlmTest = {
  // The next mark the program is held at, or how the page ended up without one.
  next() {
    return new Promise((resolve) => {
      const names = ['vlmheld', 'vlmstatus'];
      const check = () => {
        const status = String(window.vlmStatus);
        if (window.vlmHeld.length) resolve({ mark: window.vlmHeld[0].label });
        else if (/^(exited:|error:|idle$)/.test(status)) resolve({ status });
        else return false;
        for (const name of names) window.removeEventListener(name, check);
        return true;
      };
      if (!check()) for (const name of names) window.addEventListener(name, check);
    });
  },
  release() { window.vlmHeld.shift().resolve(); },
  base64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  },
  canvas() {
    const canvas = Module.canvas;
    const context = canvas.getContext('2d');
    if (!context) return null;
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
    return { width: canvas.width, height: canvas.height,
             rgba: this.base64(new Uint8Array(pixels.buffer)) };
  },
  file(path) {
    try { return this.base64(Module.FS.readFile(path)); } catch (e) { return null; }
  },
  drop(name, base64) {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], name));
    return new Promise((resolve) => {
      window.addEventListener('vlmdropped', (event) => resolve(event.detail), { once: true });
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true,
                                                          cancelable: true }));
    });
  },
};
"""


class Skip(Exception):
    pass


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def log_message(self, *args):
        pass


class Site:
    """The build's site on a free port of localhost (a secure context, for the worker)."""

    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.base = f"http://localhost:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def plain_dos_name(name):
    """Whether a host name is its own DOS name (no alias, whatever its neighbours are called)."""
    stem, dot, extension = name.partition(".")
    allowed = set("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-!#$%&'()@^`{}~")
    return (0 < len(stem) <= 8 and len(extension) <= 3 and "." not in extension
            and (not dot or extension) and set(stem + extension) <= allowed)


def short_scratch_folder():
    """A fresh folder whose every part is its own DOS name, so that its DOS path is the same on
    the host and in the page's memory (an alias would depend on the folder's neighbours): in the
    temporary folder when that is such a path, else in /tmp. None when neither is."""
    for base in (tempfile.gettempdir(), "/tmp"):
        parts = [part for part in os.path.realpath(base).split("/") if part]
        if not all(plain_dos_name(part) for part in parts) or not os.access(base, os.W_OK):
            continue
        for _ in range(100):
            folder = os.path.join(os.path.realpath(base), f"VLM{random.randrange(100000):05d}")
            try:
                os.mkdir(folder)
                return folder
            except FileExistsError:
                continue
    return None


class Native:
    """The native programs, headless on the virtual clock, each run in a fresh copy of the pack
    the page unpacks (the same files with the same times)."""

    def __init__(self, bin_folder, pack):
        self.bin = bin_folder
        self.pack = pack
        self.scratch = short_scratch_folder()
        self.runs = 0

    def run(self, program, keys):
        if self.scratch is None:
            raise Skip("no temporary folder whose path is the same in DOS names on both sides")
        self.runs += 1
        folder = os.path.join(self.scratch, f"RUN{self.runs}")
        os.mkdir(folder)
        with tarfile.open(self.pack) as tar:
            tar.extractall(folder)
        environment = {name: value for name, value in os.environ.items()
                       if not name.startswith("VLM_")}
        environment.update(VLM_DISPLAY="none", VLM_CLOCK="virtual", VLM_KEYS=keys)
        done = subprocess.run([os.path.join(self.bin, program)], cwd=folder, env=environment,
                              stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=CASE_SECONDS)
        return folder, done.returncode

    def close(self):
        if self.scratch:
            shutil.rmtree(self.scratch, ignore_errors=True)


class Suite:
    def __init__(self, web_build, native_bin):
        self.web_build = web_build
        self.site = Site(web_build)
        self.native = Native(native_bin, os.path.join(web_build, "pack.tar"))
        self.browser = Browser()
        with open(os.path.join(web_build, "programs.js")) as listing:
            text = listing.read()
        self.programs = {name for name in ("viewer", "loader", "intro", "appgen")
                         if f"'{name}'" in text}
        self._canvas = None

    def close(self):
        self.browser.close()
        self.site.close()
        self.native.close()

    def page(self):
        return Page(self.browser, PAGE_HELPERS)

    def url(self, program=None, keys=None, **settings):
        query = {}
        if program:
            query["run"] = program
            query["VLM_CLOCK"] = "virtual"
        if keys is not None:
            query["keys"] = keys
        query.update(settings)
        return f"{self.site.base}/index.html" + (
            "?" + urllib.parse.urlencode(query, quote_via=urllib.parse.quote) if query else "")

    def need(self, program):
        if program not in self.programs:
            raise Skip(f"{program} is not in this web build")

    def need_canvas(self):
        """Whether the module side presents frames and calls the page at marks: found once, by
        an intro run with a mark at its first key."""
        if self._canvas is None:
            self.need("intro")
            page = self.page()
            try:
                page.navigate(self.url("intro", "wait:100 mark:probe Esc"))
                self._canvas = "mark" in page.evaluate("vlmTest.next()")
                if self._canvas:
                    page.evaluate("vlmTest.release()")
            finally:
                page.close()
        if not self._canvas:
            raise Skip("the web host does not present frames or call the page at marks yet")


def decode_rgba(png_bytes):
    image = Image.open(io.BytesIO(png_bytes)).convert("RGBA")
    return image.size, image.tobytes()


def first_difference(size, ours, theirs):
    width = size[0]
    for index in range(0, len(ours), 4):
        if ours[index:index + 4] != theirs[index:index + 4]:
            pixel = index // 4
            return (f"first at ({pixel % width}, {pixel // width}): "
                    f"page {tuple(ours[index:index + 4])}, snap {tuple(theirs[index:index + 4])}")
    return "lengths differ"


def read_native(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def run_script(suite, page, program, keys, at_mark=None, **settings):
    """Runs PROGRAM on KEYS in the page (with the machine's settings given); at each mark calls
    at_mark(label) (when given) and lets the program go on. Returns the status it ended with and
    the marks it was held at."""
    page.navigate(suite.url(program, keys, **settings))
    marks = []
    while True:
        state = page.evaluate("vlmTest.next()", timeout=CASE_SECONDS)
        if "status" in state:
            return state["status"], marks
        marks.append(state["mark"])
        if at_mark:
            at_mark(state["mark"])
        page.evaluate("vlmTest.release()")


# ---- The cases. Each takes the suite and a fresh page; it returns, raises Skip or fails.

def case_page_loads_without_console_error(suite, page):
    page.navigate(suite.url())
    assert page.evaluate("window.vlmStatus") == "idle"
    buttons = page.evaluate(
        "[...document.querySelectorAll('#programs button')]"
        ".map(b => [b.dataset.program, b.disabled, b.nextSibling.textContent])")
    assert [b[0] for b in buttons] == ["viewer", "loader", "intro", "appgen"], buttons
    for name, disabled, keys in buttons:
        assert disabled == (name not in suite.programs), (name, disabled)
        assert keys, f"no keys shown for {name}"
    assert page.evaluate("document.getElementById('missing').hidden"), "a capability is reported missing"
    # The worker that keeps the site for offline use takes charge of the page.
    assert page.evaluate("navigator.serviceWorker.ready.then(r => !!r.active)")


def case_unknown_program_is_an_error_line(suite, page):
    page.navigate(suite.url(run="nosuch"))
    status = page.evaluate("vlmTest.next()")["status"]
    assert status.startswith("error:") and "nosuch" in status, status


# What the page says, in one line, when the browser lacks a part; and whether a program still runs.
MISSING_PARTS = [
    ("delete window.AudioContext; delete window.webkitAudioContext;", "Web Audio", "exited:0"),
    ("delete window.WebAssembly;", "WebAssembly", "error:no WebAssembly"),
]


def case_missing_parts_are_said_in_one_line(suite, page):
    suite.need("loader")
    for removal, part, outcome in MISSING_PARTS:
        lacking = Page(suite.browser, removal + PAGE_HELPERS)
        try:
            lacking.navigate(suite.url("loader", "wait:300 Enter Enter"))
            assert lacking.evaluate("vlmTest.next()", timeout=CASE_SECONDS) == {"status": outcome}, part
            line = lacking.evaluate("(m => m.hidden ? '' : m.textContent)(document.getElementById('missing'))")
            assert part in line and "\n" not in line, (part, line)
            height, line_height = lacking.evaluate(
                "(m => [m.getBoundingClientRect().height, parseFloat(getComputedStyle(m).lineHeight)])"
                "(document.getElementById('missing'))")
            assert height < 1.5 * line_height, (part, height, line_height)
            lacking.collect_events()
            assert not lacking.errors, lacking.errors
        finally:
            lacking.close()


# Scripts with a snap and a mark at the same places: the native run writes the snaps, the page
# is held at the marks, and writes the snaps into its own files too.
SNAP_SCRIPTS = {
    "intro": "wait:2000 snap:early.png mark:early.png wait:6000 snap:later.png mark:later.png "
             "wait:20000 snap:flash.png mark:flash.png Esc",
    "loader": "wait:300 snap:title.png mark:title.png Enter wait:1500 snap:fade.png "
              "mark:fade.png Enter",
    "appgen": "wait:500 snap:title.png mark:title.png Space snap:menu.png mark:menu.png 5",
}


def snaps_match_native(program, canvas):
    def case(suite, page):
        suite.need(program)
        if canvas:
            suite.need_canvas()
        keys = SNAP_SCRIPTS[program]
        native_folder, native_code = suite.native.run(program, keys)
        seen = {}

        def at_mark(label):
            if canvas:
                seen[label] = page.evaluate("vlmTest.canvas()")

        status, marks = run_script(suite, page, program, keys, at_mark)
        assert status == f"exited:{native_code}", (status, native_code)
        labels = [word[5:] for word in keys.split() if word.startswith("mark:")]
        for label in labels:
            size, theirs = decode_rgba(read_native(native_folder, label))
            if canvas:
                assert label in marks, f"the page was never held at mark:{label} ({marks})"
                shown = seen[label]
                assert shown, "the canvas has no 2d context"
                assert (shown["width"], shown["height"]) == size, (label, shown["width"],
                                                                   shown["height"], size)
                ours = base64.b64decode(shown["rgba"])
            else:
                written = page.evaluate(f"vlmTest.file('{PACK_FOLDER}/{label}')")
                assert written, f"the page's run wrote no {label}"
                written_size, ours = decode_rgba(base64.b64decode(written))
                assert written_size == size, (label, written_size, size)
            assert ours == theirs, f"{label} differs: {first_difference(size, ours, theirs)}"
    return case


def case_typed_keys_reach_the_program(suite, page):
    suite.need("appgen")
    suite.need_canvas()
    page.navigate(suite.url("appgen", "wait:500 mark:title"))
    assert page.evaluate("vlmTest.next()")["mark"] == "title"
    page.evaluate("vlmTest.release()")
    # The script is used up: what is typed now goes on to the menu, and 5 quits.
    page.key("Space", " ", " ", 32)
    page.key("Digit5", "5", "5", 53)
    assert page.evaluate("vlmTest.next()", timeout=CASE_SECONDS) == {"status": "exited:0"}


def case_dropped_file_lands_in_the_folder(suite, page):
    suite.need("loader")
    page.navigate(suite.url("loader", "wait:300 mark:drop Enter Enter"))
    state = page.evaluate("vlmTest.next()", timeout=CASE_SECONDS)
    # The screen on the page is 4:3 whatever the frame's own size.
    width, height = page.evaluate("(r => [r.width, r.height])("
                                  "document.getElementById('screen').getBoundingClientRect())")
    assert height > 0 and abs(width * 3 - height * 4) <= 4, (width, height)
    content = b"dropped on the page\r\n"
    paths = page.evaluate(f"vlmTest.drop('DROPPED.TXT', '{base64.b64encode(content).decode()}')")
    folder = page.evaluate("Module.vlmFolder")
    assert paths == [f"{folder.rstrip('/')}/DROPPED.TXT"], (paths, folder)
    assert base64.b64decode(page.evaluate(f"vlmTest.file('{paths[0]}')")) == content
    if "mark" in state:
        page.evaluate("vlmTest.release()")
    status = page.evaluate("vlmTest.next()", timeout=CASE_SECONDS)["status"]
    assert status == "exited:0", status


APPGEN_ARTIST = ('Enter 1 "Zed Quill" Enter "Ada Marsh" Enter "555" Enter "555-0142" Enter '
                 '"Artist" Enter "Hollowmere, The Vault" Enter "No" Enter "ANSI, VGA" Enter '
                 '"Six years" Enter "None right now" Enter "No" Enter "Logos and fonts" Enter '
                 '"Ten" Enter wait:3000')


def case_appgen_file_is_offered_for_download(suite, page):
    suite.need("appgen")
    native_folder, native_code = suite.native.run("appgen", APPGEN_ARTIST)
    with tarfile.open(suite.native.pack) as tar:
        packed = set(tar.getnames())
    made = sorted(name for name in os.listdir(native_folder) if name not in packed)
    assert made, "the native run wrote no file"
    status, _ = run_script(suite, page, "appgen", APPGEN_ARTIST)
    assert status == f"exited:{native_code}", (status, native_code)
    offered = page.evaluate("Promise.all([...document.querySelectorAll('#downloads a')].map("
                            "a => fetch(a.href).then(r => r.arrayBuffer()).then(b => "
                            "[a.download, vlmTest.base64(new Uint8Array(b))])))")
    assert sorted(name for name, _ in offered) == made, (offered and [o[0] for o in offered], made)
    for name, data in offered:
        assert base64.b64decode(data) == read_native(native_folder, name), f"{name} differs"
    assert page.evaluate("!document.getElementById('ended').hidden && "
                         "!!document.querySelector('#back[href]')")


def case_nothing_written_nothing_offered(suite, page):
    suite.need("appgen")
    status, _ = run_script(suite, page, "appgen", "wait:500 Space 5")
    assert status == "exited:0", status
    assert page.evaluate("document.querySelectorAll('#downloads a').length") == 0


def case_works_offline_once_loaded(suite, page):
    suite.need("loader")
    # A server of its own, which then goes away: the second load has only what the worker kept.
    site = Site(suite.web_build)
    try:
        page.navigate(f"{site.base}/index.html")
        page.evaluate("navigator.serviceWorker.ready.then(() => caches.open('vlmpack-site'))"
                      ".then(c => c.match('pack.tar')).then(r => { if (!r) throw 'pack not kept'; })")
    finally:
        site.close()
    page.navigate(suite.url("loader", "wait:300 Enter Enter").replace(suite.site.base, site.base))
    status = page.evaluate("vlmTest.next()", timeout=CASE_SECONDS)["status"]
    assert status == "exited:0", status


# The viewer, once it is in the web build: its screens against the native ones.
VIEWER_SCRIPT = ("wait:1500 snap:browse.png mark:browse.png Down Down snap:moved.png "
                 "mark:moved.png F1 \"*.ANS\" Enter Enter wait:8000 snap:ansi.png mark:ansi.png "
                 "Esc F1 \"*.GIF\" Enter Enter wait:8000 snap:gif.png mark:gif.png Esc "
                 "F1 \"*.PCX\" Enter Enter wait:8000 snap:pcx.png mark:pcx.png Esc Esc wait:3000")


def case_viewer_screens_match_native(suite, page):
    suite.need("viewer")
    suite.need_canvas()
    native_folder, native_code = suite.native.run("viewer", VIEWER_SCRIPT)
    seen = {}
    # The browser shows its folder's path: the page's pack lies where the native run's did.
    status, marks = run_script(suite, page, "viewer", VIEWER_SCRIPT,
                               lambda label: seen.setdefault(label, page.evaluate("vlmTest.canvas()")),
                               folder=native_folder)
    assert status == f"exited:{native_code}", (status, native_code)
    for label in ("browse.png", "moved.png", "ansi.png", "gif.png", "pcx.png"):
        size, theirs = decode_rgba(read_native(native_folder, label))
        assert label in seen, f"never held at {label}: {marks}"
        ours = base64.b64decode(seen[label]["rgba"])
        assert (seen[label]["width"], seen[label]["height"]) == size, label
        assert ours == theirs, f"{label} differs: {first_difference(size, ours, theirs)}"
    assert seen["browse.png"] != seen["moved.png"], "the bar did not move"


def case_viewer_module_is_heard(suite, page):
    suite.need("viewer")
    suite.need_canvas()
    peak = {}

    def at_mark(label):
        peak[label] = page.evaluate("Module.vlmAudio ? Module.vlmAudio.peak : null")

    status, _ = run_script(suite, page, "viewer",
                           'F1 "*.MOD" Enter Enter wait:3000 mark:playing Esc Esc wait:3000',
                           at_mark, VLM_CLOCK="real")  # sound goes to a device on the real clock
    assert status.startswith("exited:"), status
    assert peak.get("playing") is not None, "no Module.vlmAudio"
    assert peak["playing"] > 0, f"module audio peak {peak['playing']}"


def sauce_ansi(title, author, group):
    body = b"\x1b[0;1;36mdropped art\x1b[0m\r\n"
    record = (b"SAUCE00" + title.encode().ljust(35) + author.encode().ljust(20)
              + group.encode().ljust(20) + b"20261225" + len(body).to_bytes(4, "little")
              + bytes([1, 1]) + (80).to_bytes(2, "little") + (1).to_bytes(2, "little")
              + bytes(4) + bytes([0, 0]) + bytes(22))
    assert len(record) == 128
    return body + b"\x1a" + record


def case_viewer_lists_dropped_ans_with_its_artist(suite, page):
    suite.need("viewer")
    suite.need_canvas()
    art = sauce_ansi("Dropped Piece", "Wren Tallow", "Velmora")

    def at_mark(label):
        if label == "drop":
            page.evaluate(f"vlmTest.drop('DROPPED.ANS', '{base64.b64encode(art).decode()}')")

    status, _ = run_script(suite, page, "viewer",
                           'wait:1500 mark:drop F1 "*.ANS" Enter wait:500 dump:list.txt Esc '
                           'wait:3000', at_mark)
    assert status.startswith("exited:"), status
    listing = base64.b64decode(page.evaluate(f"vlmTest.file('{PACK_FOLDER}/list.txt')") or "")
    assert b"DROPPED.ANS" in listing and b"Wren Tallow" in listing, listing[:400]


CASES = [
    ("PageLoadsWithoutConsoleError", case_page_loads_without_console_error),
    ("UnknownProgramIsAnErrorLine", case_unknown_program_is_an_error_line),
    ("MissingPartsAreSaidInOneLine", case_missing_parts_are_said_in_one_line),
    *[(f"{program.capitalize()}SnapsMatchNative", snaps_match_native(program, canvas=False))
      for program in SNAP_SCRIPTS],
    *[(f"{program.capitalize()}CanvasAtMarksMatchesNativeSnaps",
       snaps_match_native(program, canvas=True)) for program in SNAP_SCRIPTS],
    ("TypedKeysReachTheProgram", case_typed_keys_reach_the_program),
    ("DroppedFileLandsInTheFolder", case_dropped_file_lands_in_the_folder),
    ("AppgenFileIsOfferedForDownload", case_appgen_file_is_offered_for_download),
    ("NothingWrittenNothingOffered", case_nothing_written_nothing_offered),
    ("WorksOfflineOnceLoaded", case_works_offline_once_loaded),
    ("ViewerScreensMatchNative", case_viewer_screens_match_native),
    ("ViewerModuleIsHeard", case_viewer_module_is_heard),
    ("ViewerListsDroppedAnsWithItsArtist", case_viewer_lists_dropped_ans_with_its_artist),
]


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    wanted = set(argv[3:])
    suite = Suite(os.path.abspath(argv[1]), os.path.abspath(argv[2]))
    failed = []
    try:
        for name, case in CASES:
            if wanted and name not in wanted:
                continue
            page = suite.page()
            try:
                case(suite, page)
                page.collect_events()
                if page.errors:
                    raise AssertionError("errors in the page: " + "; ".join(page.errors))
                print(f"[  PASSED ] Site.{name}", flush=True)
            except Skip as reason:
                print(f"[ SKIPPED ] Site.{name}: {reason}", flush=True)
            except (AssertionError, ProtocolError, subprocess.TimeoutExpired) as fault:
                print(f"[  FAILED ] Site.{name}: {fault}", flush=True)
                traceback.print_exc(limit=3)
                failed.append(name)
            finally:
                page.close()
    finally:
        suite.close()
    print(f"site tests: {len(failed)} failed" + (": " + ", ".join(failed) if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
