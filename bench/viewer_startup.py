#!/usr/bin/python3
"""The viewer's start, as whole programs, headless on the virtual clock (keys: Esc at the browser;
so each run is start, listing, descriptions, browser drawn, and the way out):

  - in the sample pack's folder with its background tune vlm-view.dat, against the same folder
    without it (headless there is no sound: the tune is read and made ready, not rendered);
  - in a folder of 10,000 files (the first 255 listed), short DOS names and again long host names
    that get aliases, against our interpreter's own `command /C DIR /B` in that folder.
Prints the lines of bench/benchlib.py.
    viewer_startup.py BUILD_DIR
"""
import shutil
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
import benchlib as b  # noqa: E402

ROUNDS = 21
BIG_ROUNDS = 15
FILES = 10_000


def sauce(title, author):
    record = b"SAUCE00" + title.ljust(35).encode() + author.ljust(20).encode()
    return record.ljust(128, b"\0")


def art(index):
    """A small ANSI file, every third one with a SAUCE record as art files have."""
    body = b"\x1b[0;1;34m" + (b"\xdb\xb2\xb1\xb0 " * 40) + b"\x1b[0m\r\n"
    if index % 3:
        return body
    return body + b"\x1a" + sauce(f"Study number {index}", "Fernwick")


def big_folder(build, name, long_names):
    folder = b.scratch(build, name)
    for i in range(FILES):
        file = (f"Harbour at dusk, a study in blue, number {i:05d}.ansi" if long_names
                else f"ART{i:05d}.ANS")
        (folder / file).write_bytes(art(i))
    return folder


def tune_figure(build, viewer):
    samples = build / "samples"
    if not (samples / "vlm-view.dat").exists():
        return b.skip("start-up with vlm-view.dat", f"no tune in {samples}")
    with_tune = b.scratch(build, "start-tune")
    without = b.scratch(build, "start-no-tune")
    for path in samples.iterdir():
        shutil.copy(path, with_tune / path.name)
        if path.name != "vlm-view.dat":
            shutil.copy(path, without / path.name)
    b.inputs("sample pack", f"{len(list(with_tune.iterdir()))} files of {samples}, vlm-view.dat "
             f"{(samples / 'vlm-view.dat').stat().st_size} bytes")
    keys = b.headless("Esc")
    runs = b.take_turns({"tune": lambda: b.run([viewer], env=keys, cwd=with_tune),
                         "none": lambda: b.run([viewer], env=keys, cwd=without)}, ROUNDS)
    b.figure(f"start-up to the browser: with vlm-view.dat / without (x{ROUNDS})",
             b.seconds_of(runs["tune"]), b.seconds_of(runs["none"]), "ms", "<=1.2", "whole",
             scale=1e3)
    rss = [b.peak_rss_mib([viewer], env=keys, cwd=with_tune) for _ in range(5)]
    if None not in rss:
        b.absolute(f"peak RSS, headless viewer, sample pack with the tune ({len(rss)} runs)", rss,
                   "MiB", "<=5.0", "whole")


def big_figure(build, viewer, command, long_names):
    kind = "long host names" if long_names else "short names"
    folder = big_folder(build, "big-long" if long_names else "big-short", long_names)
    b.inputs(f"10,000-file folder, {kind}", f"made here: {FILES} ANSI files of {len(art(1))} "
             f"bytes, every third with a SAUCE record ({len(art(0))} bytes)")
    keys = b.headless("Esc")
    runs = b.take_turns({"viewer": lambda: b.run([viewer], env=keys, cwd=folder),
                         "dir": lambda: b.run([command, "/C", "DIR", "/B"], cwd=folder)},
                        BIG_ROUNDS)
    b.figure(f"10,000 files, {kind}: viewer to browser / command /C DIR /B (x{BIG_ROUNDS})",
             b.seconds_of(runs["viewer"]), b.seconds_of(runs["dir"]), "ms", "<=1.2", "whole",
             scale=1e3)
    shutil.rmtree(folder, ignore_errors=True)


def main():
    build = b.build_dir()
    viewer = str(build / "bin" / "viewer")
    command = str(build / "bin" / "command")
    ok = b.attempt("start-up with the tune", tune_figure, build, viewer)
    for long_names in (False, True):
        ok &= b.attempt("10,000-file folder", big_figure, build, viewer, command, long_names)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
