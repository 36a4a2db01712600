"""What the whole-program benches share: running a program as a user runs it and timing it,
taking turns between our side and the peer's, and the lines that bench/report.py gathers.

The lines, one a figure (fields joined by "|", none of them holding one):

    FIGURE|name|ours|peer|unit|ratio|min|max|goal|kind
        ours, peer  medians in unit; peer "-" when the figure has none
        ratio, min, max
                    with a peer: median, least and most of ours / peer over the rounds, each
                    round one run of each side, taking turns; without one: median, least and
                    most of ours, in unit
        goal        "<=X" or ">=X" on ratio (or on ours without a peer), optionally
                    ";gate<=Y" for the least that is acceptable; "-" for a figure without one
        kind        "whole" (a program as a user runs it, against the peer's whole run) or
                    "part" (something inside a process: a decoder's call, a thread's CPU)
    INPUT|name|what it is (size, where it comes from)
    SKIP|figure|why
    NOTE|text
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PYTHON = "/usr/bin/python3"  # Debian's interpreter, the one python3-pil is for


def build_dir():
    return Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build-bench").resolve()


def corpus_dir(build):
    """VLM_CORPUS, else the build's VLM_CORPUS, else the shared corpus beside the tree."""
    corpus = os.environ.get("VLM_CORPUS", "")
    cache = build / "CMakeCache.txt"
    if not corpus and cache.exists():
        match = re.search(r"^VLM_CORPUS:[A-Z]*=(.*)$", cache.read_text(), re.M)
        corpus = match.group(1) if match else ""
    return Path(corpus or ROOT.parent / "shared" / "corpus")


def scratch(build, name):
    """A fresh folder in the build folder (/tmp may be crowded, and a clone's home is 0700)."""
    folder = build / "bench-scratch" / name
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    return folder


def clean_environment(**settings):
    """The caller's environment without any VLM_ setting, and then the given ones."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("VLM_")}
    env.update({k: str(v) for k, v in settings.items()})
    return env


def headless(keys, **more):
    return clean_environment(VLM_DISPLAY="none", VLM_CLOCK="virtual", VLM_KEYS=keys, **more)


class Run:
    def __init__(self, seconds, code, stderr=b""):
        self.seconds, self.code, self.stderr = seconds, code, stderr


def run(argv, env=None, cwd=None, stdout=subprocess.DEVNULL, check=True):
    """One process from fork to its end: wall seconds and exit code."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout,
                             stderr=subprocess.PIPE)
    err = child.stderr.read()
    _, status = os.waitpid(child.pid, 0)
    seconds = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    child.stderr.close()
    if check and child.returncode != 0:
        raise RuntimeError(f"{' '.join(map(str, argv))} ended with {child.returncode}: "
                           f"{err.decode(errors='replace').strip()[:300]}")
    return Run(seconds, child.returncode, stderr=err)


def peak_rss_mib(argv, env=None, cwd=None):
    """The most memory the program held at once, in MiB, as /usr/bin/time sees it: a small
    launcher, so that the figure is the program's own and not a forked copy of this script's
    (the peak of a process carries over its exec)."""
    if not Path("/usr/bin/time").exists():
        return None
    report = Path(cwd or ".") / ".." / f"rss-{os.getpid()}.txt"
    run(["/usr/bin/time", "-f", "%M", "-o", str(report)] + list(argv), env=env, cwd=cwd)
    kib = int(report.read_text().split()[-1])
    report.unlink()
    return kib / 1024


def take_turns(sides, rounds, warmup=1):
    """Each side once a round, in the order given (A B A B ...), after `warmup` untimed rounds;
    returns each side's list of Run."""
    results = {name: [] for name in sides}
    for round_ in range(warmup + rounds):
        for name, side in sides.items():
            result = side()
            if round_ >= warmup:
                results[name].append(result)
    return results


def seconds_of(runs):
    return [r.seconds for r in runs]


def spread(values):
    return statistics.median(values), min(values), max(values)


def figure(name, ours, peer, unit, goal, kind, scale=1.0):
    """A figure with a peer: ours and peer are the same rounds' values (seconds, say); unit and
    scale say how the medians are shown (scale 1e3 and "ms" for seconds shown in ms)."""
    ratios = [a / b for a, b in zip(ours, peer)]
    median, low, high = spread(ratios)
    print(f"FIGURE|{name}|{statistics.median(ours) * scale:.3f}|"
          f"{statistics.median(peer) * scale:.3f}|{unit}|{median:.3f}|{low:.3f}|{high:.3f}|"
          f"{goal}|{kind}", flush=True)


def absolute(name, values, unit, goal, kind, scale=1.0):
    median, low, high = spread([v * scale for v in values])
    print(f"FIGURE|{name}|{median:.3f}|-|{unit}|{median:.3f}|{low:.3f}|{high:.3f}|{goal}|{kind}",
          flush=True)


def inputs(name, what):
    print(f"INPUT|{name}|{what}", flush=True)


def skip(name, why):
    print(f"SKIP|{name}|{why}", flush=True)


def note(text):
    print(f"NOTE|{text}", flush=True)


def attempt(name, step, *args):
    """One figure's work; a failure is told as that figure skipped, and the rest goes on.
    Answers whether it went through."""
    try:
        step(*args)
        return True
    except (OSError, RuntimeError, subprocess.SubprocessError, ValueError, IndexError) as error:
        skip(name, f"failed: {error}".replace("|", "/").replace("\n", " ")[:300])
        return False


def have(tool):
    return shutil.which(tool) is not None


def pillow_ok():
    return subprocess.run([PYTHON, "-c", "import PIL"], capture_output=True).returncode == 0


def dos_name_first(dump_text, name):
    """Whether the first row of the browser's list (screen row 19) shows `name`."""
    rows = dump_text.split("\n")
    return len(rows) > 18 and rows[18][1:].startswith(name.upper())


def open_keys(folder, name, viewer):
    """The keys that select `name` in a folder holding it alone: nothing when the listing has it
    first (DIR's order), else the mask set to its name (F1, the name, Enter)."""
    dump = folder / "order.txt"
    run([viewer], env=headless(f"dump:{dump} Esc"), cwd=folder)
    first = dos_name_first(dump.read_text(encoding="utf-8"), name)
    dump.unlink()
    return "" if first else f'F1 "{name}" Enter '
