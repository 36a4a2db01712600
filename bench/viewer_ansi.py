#!/usr/bin/python3
"""ANSI art to PNG through the viewer, against ansilove, over the sample pack's art and text
(written by the build into BUILD/samples) and the corpus's ANSI files (VLM_CORPUS, else the build's,
else ../shared/corpus; skipped with a note when not there).

Ours, a whole program: the viewer, headless on the virtual clock, in a folder holding the file
alone; the mask set to the file's name when the listing does not show it first, Enter, the file
sent to the console at display speed 0, a snap of the screen with the key prompt when the next key
is due, a key, Esc. Theirs: `ansilove -q -b 9 -o out.png FILE` (9-dot cells like the screen's).
ansilove draws the whole file however long it is, the viewer what the screen shows at the end, as
a user sees it; each takes the file to a PNG. Files ansilove does not draw are left out.

Figures: the median over the files of each file's ratio (its median over the rounds), and the
whole set's: per round the sum of ours over the sum of theirs.
    viewer_ansi.py BUILD_DIR
"""
import statistics
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
import benchlib as b  # noqa: E402

ROUNDS = 15


def art_files(build):
    files = []
    samples = build / "samples"
    for path in sorted(samples.glob("*")):
        if path.suffix.upper() in (".ANS", ".TXT"):
            files.append(path)
    corpus = b.corpus_dir(build) / "ansi"
    if corpus.is_dir():
        files += sorted(p for p in corpus.iterdir() if p.is_file())
    else:
        b.note(f"ANSI to PNG: no corpus at {corpus}; the sample pack's files only")
    return files


class Case:
    def __init__(self, build, path, index):
        self.path = path
        self.viewer = str(build / "bin" / "viewer")
        self.folder = b.scratch(build, f"ansi-{index:02d}")
        (self.folder / path.name).write_bytes(path.read_bytes())
        self.out = build / "bench-scratch" / f"ansi-{index:02d}"
        self.out.mkdir(exist_ok=True)
        self.keys = b.open_keys(self.folder, path.name, self.viewer)
        self.snap = self.out / "ours.png"
        self.theirs = self.out / "theirs.png"

    def ours(self):
        self.snap.unlink(missing_ok=True)
        keys = f"{self.keys}Enter snap:{self.snap} Space Esc"
        result = b.run([self.viewer], env=b.headless(keys), cwd=self.folder)
        if not self.snap.exists():
            raise RuntimeError(f"no snap of {self.path.name}")
        return result

    def ansilove(self):
        self.theirs.unlink(missing_ok=True)
        result = b.run(["ansilove", "-q", "-b", "9", "-o", str(self.theirs), str(self.path)])
        if not self.theirs.exists():
            raise RuntimeError(f"ansilove drew no {self.theirs}")
        return result


def main():
    return 0 if b.attempt("ANSI to PNG", measure) else 1


def measure():
    build = b.build_dir()
    name = "ANSI to PNG, viewer / ansilove"
    if not b.have("ansilove"):
        return b.skip(name, "ansilove not installed (scripts/install-deps)")
    cases = []
    for index, path in enumerate(art_files(build)):
        case = Case(build, path, index)
        try:
            case.ansilove()
        except RuntimeError:
            b.note(f"ANSI to PNG: ansilove does not draw {path.name}; left out")
            continue
        try:
            case.ours()
        except RuntimeError as error:
            b.note(f"ANSI to PNG: the viewer does not show {path.name} ({error}); left out")
            continue
        cases.append(case)
        b.inputs(path.name, f"{path.stat().st_size} bytes, from {path.parent}")
    if not cases:
        return b.skip(name, "no files")
    per_file, ours_set, theirs_set = [], [0.0] * ROUNDS, [0.0] * ROUNDS
    ours_all, theirs_all = [], []
    for case in cases:
        runs = b.take_turns({"ours": case.ours, "peer": case.ansilove}, ROUNDS)
        ours, theirs = b.seconds_of(runs["ours"]), b.seconds_of(runs["peer"])
        per_file.append(statistics.median(a / t for a, t in zip(ours, theirs)))
        for i in range(ROUNDS):
            ours_set[i] += ours[i]
            theirs_set[i] += theirs[i]
        ours_all.append(statistics.median(ours))
        theirs_all.append(statistics.median(theirs))
        b.note(f"ANSI to PNG, {case.path.name}: ours {statistics.median(ours) * 1e3:.2f} ms, "
               f"ansilove {statistics.median(theirs) * 1e3:.2f} ms, ratio {per_file[-1]:.2f}")
    low, high = min(per_file), max(per_file)
    median = statistics.median(per_file)
    print(f"FIGURE|{name}: per-file ratio ({len(cases)} files x {ROUNDS})|"
          f"{statistics.median(ours_all) * 1e3:.3f}|{statistics.median(theirs_all) * 1e3:.3f}|ms|"
          f"{median:.3f}|{low:.3f}|{high:.3f}|<=0.5|whole", flush=True)
    b.figure(f"{name}: the whole set ({len(cases)} files, {ROUNDS} rounds)", ours_set, theirs_set,
             "ms", "<=0.5", "whole", scale=1e3)


if __name__ == "__main__":
    sys.exit(main())
