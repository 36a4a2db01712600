#!/usr/bin/python3
"""Photographs in the viewer, against giflib and Pillow, on pictures made here from the photographs
Debian's mate-backgrounds ships, dithered to 256 colours by ImageMagick (GIF: plain,
non-interlaced, nothing before the image) and written as PCX by Pillow from the same dithered
picture, at 640x480 and 1024x768. Each picture is first shown by the viewer and its snap compared
with Pillow's decode; a picture the viewer does not show is left out, and says so.

Whole programs (a process each, as a user runs it):
  - the viewer's whole view: start, listing, Enter on the picture, decoding, a key, Esc (headless,
    virtual clock) against gif2rgb writing the picture's RGB to /dev/null, or against Python
    starting and Pillow opening and loading the PCX;
Parts (inside one process):
  - bench/gif_decode_timing: DecodeGif into the headless graphics layer against DGifSlurp;
  - pcx_decode_timing: DecodePcx against Pillow's open and load, each timed in its own loop.
Prints the lines of bench/benchlib.py.
    viewer_pictures.py BUILD_DIR
"""
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
import benchlib as b  # noqa: E402

PHOTOS = ["Storm.jpg", "GreenMeadow.jpg", "LadyBird.jpg"]
PHOTO_DIR = Path("/usr/share/backgrounds/mate/nature")
SIZES = [(1024, 768), (640, 480)]
WHOLE_ROUNDS = 21
GIF_ROUNDS = 21
PCX_ROUNDS, PCX_LOOPS = 11, 10

PILLOW_LOAD = "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).load()"
PILLOW_LOOP = """import sys, time
from PIL import Image
times = []
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    with Image.open(sys.argv[1]) as image:
        image.load()
    times.append((time.perf_counter() - start) * 1e6)
times.sort()
print(times[len(times) // 2])
"""
# The viewer's snap against Pillow's decode, in the DAC's 6 bits a component.
SAME_PICTURE = """import sys
from PIL import Image
snap = Image.open(sys.argv[1]).convert("RGB")
picture = Image.open(sys.argv[2]).convert("RGB")
same = snap.size == picture.size and all(
    (a >> 2) == (b >> 2) for a, b in zip(snap.tobytes(), picture.tobytes()))
print("same" if same else "different")
"""


def make_pictures(folder):
    """{(format, w, h): [path]} of the pictures made, each named after its photograph."""
    made = {}
    for photo in PHOTOS:
        source = PHOTO_DIR / photo
        stem = Path(photo).stem.upper()[:6]
        for w, h in SIZES:
            gif = folder / f"{stem}{w // 100:02d}.GIF"
            b.run(["convert", str(source), "-resize", f"{w}x{h}^", "-gravity", "center",
                   "-extent", f"{w}x{h}", "-dither", "FloydSteinberg", "-colors", "256",
                   "-interlace", "none", "-strip", "+repage", f"GIF87:{gif}"])
            pcx = gif.with_suffix(".PCX")
            b.run([b.PYTHON, "-c", "import sys\nfrom PIL import Image\n"
                   "Image.open(sys.argv[1]).save(sys.argv[2])", str(gif), str(pcx)])
            made.setdefault(("GIF", w, h), []).append(gif)
            made.setdefault(("PCX", w, h), []).append(pcx)
            for path in (gif, pcx):
                b.inputs(path.name, f"{photo} ({source.stat().st_size} bytes) at {w}x{h}, "
                         f"256 colours, {path.stat().st_size} bytes")
    return made


class Viewer:
    """A folder holding one picture, and the keys that view it."""

    def __init__(self, build, picture):
        self.bin = str(build / "bin" / "viewer")
        self.folder = b.scratch(build, "view-" + picture.stem.lower() + picture.suffix[1:])
        (self.folder / picture.name).write_bytes(picture.read_bytes())
        self.picture = picture
        self.prefix = b.open_keys(self.folder, picture.name, self.bin)

    def shows(self, build):
        snap = build / "bench-scratch" / f"{self.picture.name}.png"
        b.run([self.bin], env=b.headless(f"{self.prefix}Enter snap:{snap} Space Esc"),
              cwd=self.folder)
        answer = subprocess.run([b.PYTHON, "-c", SAME_PICTURE, str(snap), str(self.picture)],
                                capture_output=True, text=True).stdout.strip()
        return answer == "same"

    def view(self):
        return b.run([self.bin], env=b.headless(f"{self.prefix}Enter Space Esc"),
                     cwd=self.folder)


def whole_views(build, pictures, fmt, w, h):
    name = f"{fmt} {w}x{h} photo, viewer's whole view"
    peer_name = "gif2rgb" if fmt == "GIF" else "Pillow's python3 -c"
    if fmt == "GIF" and not b.have("gif2rgb"):
        return b.skip(f"{name} vs gif2rgb", "gif2rgb not installed (giflib-tools)")
    if fmt == "PCX" and not b.pillow_ok():
        return b.skip(f"{name} vs Pillow", "Pillow not installed (python3-pil)")
    ours, theirs, rss = [], [], []
    rss_runs = 5 if w == 1024 else 0
    for picture in pictures:
        viewer = Viewer(build, picture)
        if not viewer.shows(build):
            b.skip(f"{name}, {picture.name}", "the viewer's picture is not the file's")
            continue
        if fmt == "GIF":
            peer = ["gif2rgb", "-1", "-o", "/dev/null", str(picture)]
        else:
            peer = [b.PYTHON, "-c", PILLOW_LOAD, str(picture)]
        runs = b.take_turns({"ours": viewer.view, "peer": lambda: b.run(peer)}, WHOLE_ROUNDS)
        ours += b.seconds_of(runs["ours"])
        theirs += b.seconds_of(runs["peer"])
        if picture == pictures[0]:
            keys = b.headless(f"{viewer.prefix}Enter Space Esc")
            rss = [b.peak_rss_mib([viewer.bin], env=keys, cwd=viewer.folder)
                   for _ in range(rss_runs)]
    if not ours:
        return
    goal = "<=0.6" if (fmt, w) == ("GIF", 1024) else "-"
    b.figure(f"{name} / {peer_name} ({len(pictures)} photos x {WHOLE_ROUNDS})", ours, theirs,
             "ms", goal, "whole", scale=1e3)
    if rss and None not in rss:
        b.absolute(f"peak RSS, headless viewer, {w}x{h} {fmt} photo view ({len(rss)} runs)", rss,
                   "MiB", "<=5.0", "whole")


def gif_in_process(build, pictures, w, h):
    timing = build / "bin" / "gif_decode_timing"
    name = f"GIF {w}x{h} photos in-process: DecodeGif / DGifSlurp"
    if not timing.exists():
        return b.skip(name, f"{timing} not built")
    ours, theirs = [], []
    for picture in pictures:
        # The first round warms the caches and is dropped.
        lines = subprocess.run([str(timing), str(picture), str(GIF_ROUNDS + 1)],
                               capture_output=True, text=True, check=True).stdout.split("\n")
        pairs = [tuple(map(float, line.split())) for line in lines if line.strip()][1:]
        ours += [p[0] for p in pairs]
        theirs += [p[1] for p in pairs]
    goal = "<=0.5;gate<=0.8"
    b.figure(f"{name} ({len(pictures)} photos x {GIF_ROUNDS})", ours, theirs, "ms", goal, "part",
             scale=1e-3)


def pcx_in_process(build, pictures, w, h):
    timing = build / "bin" / "pcx_decode_timing"
    name = f"PCX {w}x{h} photos in-process: DecodePcx / Pillow open+load"
    if not timing.exists():
        return b.skip(name, f"{timing} not built")
    if not b.pillow_ok():
        return b.skip(name, "Pillow not installed (python3-pil)")
    ours, theirs = [], []
    for picture in pictures:
        for _ in range(PCX_ROUNDS):
            mine = subprocess.run([str(timing), str(picture), str(PCX_LOOPS)], capture_output=True,
                                  text=True, check=True).stdout.split()
            peer = subprocess.run([b.PYTHON, "-c", PILLOW_LOOP, str(picture), str(PCX_LOOPS)],
                                  capture_output=True, text=True, check=True).stdout.split()
            ours.append(float(mine[0]))
            theirs.append(float(peer[0]))
    b.figure(f"{name} ({len(pictures)} photos x {PCX_ROUNDS}x{PCX_LOOPS})", ours, theirs,
             "ms", "<=0.3", "part", scale=1e-3)


def main():
    build = b.build_dir()
    missing = [tool for tool in ("convert",) if not b.have(tool)]
    if missing or not b.pillow_ok() or not PHOTO_DIR.is_dir():
        for name in ("GIF photos", "PCX photos"):
            b.skip(name, "needs ImageMagick, python3-pil and mate-backgrounds' photographs "
                   "(scripts/install-deps)")
        return 0
    folder = b.scratch(build, "photos")
    made = {}
    if not b.attempt("GIF and PCX photos", lambda: made.update(make_pictures(folder))):
        return 1
    ok = True
    for w, h in SIZES:
        ok &= b.attempt(f"GIF {w}x{h} in-process", gif_in_process, build, made[("GIF", w, h)], w, h)
        ok &= b.attempt(f"PCX {w}x{h} in-process", pcx_in_process, build, made[("PCX", w, h)], w, h)
    for w, h in SIZES:
        for fmt in ("GIF", "PCX"):
            ok &= b.attempt(f"{fmt} {w}x{h} whole view", whole_views, build, made[(fmt, w, h)],
                            fmt, w, h)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
