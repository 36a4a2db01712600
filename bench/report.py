#!/usr/bin/python3
"""The report of one `make bench`: reads the log of the whole run (every bench's output, each
after a "== NAME" line), gathers the lines bench/benchlib.py describes (FIGURE, INPUT, SKIP,
NOTE), and prints one table (figure, ours, peer, ratio median [min-max], goal, met?, part or
whole); the same with the inputs, the peers' versions and the notes goes to REPORT.

Benches that do not print FIGURE lines yet are read by the patterns of LEGACY below, each named
after its bench; a bench that prints FIGURE lines of its own is not read by its patterns.
    report.py LOG REPORT
"""
import re
import subprocess
import sys
from pathlib import Path

PEERS = ["ansilove", "giflib-tools", "libgif7", "python3-pil", "imagemagick", "openmpt123",
         "libopenmpt0", "mate-backgrounds", "xvfb", "tmux"]


def legacy_figure(name, ours, peer, unit, ratio, goal, kind):
    low = high = ratio
    return {"name": name, "ours": ours, "peer": peer, "unit": unit, "ratio": ratio, "min": low,
            "max": high, "goal": goal, "kind": kind}


def spread_figure(name, m, goal, kind):
    """ours, peer, ratio, least and largest ratio from groups 3 to 7 of a match."""
    return {"name": name, "ours": num(m[3]), "peer": num(m[4]), "unit": "ms", "ratio": num(m[5]),
            "min": num(m[6]), "max": num(m[7]), "goal": goal, "kind": kind}


def absolute(name, value, unit, goal, kind):
    return legacy_figure(name, value, None, unit, value, goal, kind)


def num(text):
    return float(text.replace(",", ""))


# bench -> [(pattern, make figure from the match)]: the human lines of benches that print no
# FIGURE line yet, each figure one run (a median within the bench where it says so).
LEGACY = {
    "bench_gif_decoder": [
        (r"gif decoder: ours ([\d.]+) ms .*giflib ([\d.]+) ms",
         lambda m: legacy_figure("GIF 1024x768 plasma (synthetic) in-process: DecodeGif / "
                                 "DGifSlurp, 1 run",
                                 num(m[1]), num(m[2]), "ms", num(m[1]) / num(m[2]), "-", "part")),
        (r"photographs (\d+x\d+) \((\d+), 256 colours dithered\): ours ([\d.]+) ms, giflib ([\d.]+) ms"
         r".*?ours / giflib ([\d.]+), from ([\d.]+) to ([\d.]+)",
         lambda m: spread_figure(f"GIF {m[1]} photos in-process: DecodeGif / DGifSlurp "
                                 f"({m[2]} photos x 15)", m, "<=0.5;gate<=0.8", "part"),
         "all"),
        (r"whole view of a (\d+x\d+) photograph \((\d+)\) ([\d.]+) ms, gif2rgb ([\d.]+) ms"
         r".*?viewer / gif2rgb ([\d.]+), from ([\d.]+) to ([\d.]+)",
         lambda m: spread_figure(f"GIF {m[1]} photo, viewer's whole view / gif2rgb "
                                 f"({m[2]} photos x 15)", m, "<=0.6", "whole")),
    ],
    "bench_modkit": [
        (r"to WAV: kit ([\d.]+) s\n.*openmpt123 ([\d.]+) s; kit / openmpt123 = ([\d.]+)",
         lambda m: legacy_figure("module to WAV 60 s: the kit in a bench / openmpt123 (x9, in turns)",
                                 num(m[1]) * 1e3, num(m[2]) * 1e3, "ms",
                                 num(m[1]) / num(m[2]), "<=1.0", "part")),
        (r"the viewer's whole run \(tune at the browser\): ([\d.]+) s \(([\d.]+)-([\d.]+)\); "
         r"openmpt123 ([\d.]+) s .*?= ([\d.]+)",
         lambda m: legacy_figure("module to WAV 60 s: the viewer's whole run / openmpt123 "
                                 "(x9, in turns)", num(m[1]) * 1e3, num(m[4]) * 1e3, "ms",
                                 num(m[5]), "<=1.0", "whole")),
        (r"playback on the audio thread, device 7: ([\d.]+)%",
         lambda m: absolute("module playback, audio thread (Sound Blaster), 1 run",
                            num(m[1]), "% core", "-", "part")),
    ],
    "bench_viewer_audio": [
        (r"audio underruns: (\d+) of (\d+) buffers",
         lambda m: absolute(f"audio underruns, a minute browsing in a window "
                            f"(of {m[2]}), 1 run", num(m[1]), "buffers", "<=0", "part")),
        (r"the sound device's thread: [\d.]+ s of CPU, ([\d.]+)% of a core",
         lambda m: absolute("the tune, sound thread, browsing in a window, 1 run", num(m[1]),
                            "% core", "-", "part")),
    ],
    "bench_sdl_host": [
        (r"cpu while waiting for a key in the window, blocking read: ([\d.]+)%",
         lambda m: absolute("probe program idle in a window, 1 run", num(m[1]), "% core",
                            "<=0.3", "part")),
    ],
    "tty_idle.sh": [
        (r"waiting for a key, blocking read, [\d.]+ s: CPU ([\d.]+)%",
         lambda m: absolute("probe program idle in the terminal, 1 run", num(m[1]), "% core",
                            "<=0.2", "part")),
    ],
    "bench_viewer_listing": [
        (r"NewListing/real_time\s+([\d.]+) ms",
         lambda m: absolute("a new listing of 255 SAUCE files, in-process (mean)", num(m[1]),
                            "ms", "<=30", "part")),
        (r"BigFolder/(\w+)/.*dir_max=([\d.]+) dir_med=([\d.]+) dir_min=([\d.]+) "
         r"listing_max=([\d.]+) listing_med=([\d.]+) listing_min=([\d.]+) ratio=([\d.]+)",
         lambda m: {"name": f"10,000 files, {'long host' if 'long' in m[1] else 'short'} names: a "
                            f"new listing in-process / command /C DIR alone (x31)",
                    "ours": num(m[6]), "peer": num(m[3]), "unit": "ms", "ratio": num(m[8]),
                    "min": num(m[8]), "max": num(m[8]), "goal": "<=1.2", "kind": "part"},
         "all"),
    ],
    "pcx_vs_pillow.sh": [
        (r"1024x768 mixed\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)x",
         lambda m: legacy_figure("PCX 1024x768 synthetic in-process: DecodePcx / "
                                 "Pillow, 1 run", num(m[1]) / 1e3,
                                 num(m[2]) / 1e3, "ms", num(m[3]), "-", "part")),
    ],
}


def sections(log):
    """[(bench name, its text)] in the order they ran."""
    parts = re.split(r"^== (.+)$", log, flags=re.M)
    return [(parts[i].strip(), parts[i + 1]) for i in range(1, len(parts) - 1, 2)]


def parse(log):
    figures, inputs, skips, notes = [], [], [], []
    for bench, text in sections(log):
        own = False
        for line in text.splitlines():
            fields = line.split("|")
            if fields[0] == "FIGURE" and len(fields) == 10:
                own = True
                _, name, ours, peer, unit, ratio, low, high, goal, kind = fields
                figures.append({"name": name, "ours": float(ours),
                                "peer": None if peer == "-" else float(peer), "unit": unit,
                                "ratio": float(ratio), "min": float(low), "max": float(high),
                                "goal": goal, "kind": kind})
            elif fields[0] == "INPUT" and len(fields) == 3:
                inputs.append((fields[1], fields[2]))
            elif fields[0] == "SKIP" and len(fields) == 3:
                skips.append((fields[1], fields[2]))
            elif fields[0] == "NOTE" and len(fields) == 2:
                notes.append(fields[1])
        if own:
            continue
        for pattern, make, *every in LEGACY.get(bench, []):
            matches = list(re.finditer(pattern, text)) if every else [re.search(pattern, text)]
            matches = [match for match in matches if match]
            figures += [make(match) for match in matches]
            if not matches:
                skips.append((f"{bench}", f"its line /{pattern[:40]}/ is not in the log"))
    return figures, inputs, skips, notes


def verdict(figure):
    goal = figure["goal"]
    if goal in ("", "-"):
        return "-"
    value = figure["ratio"]
    checks = goal.split(";")

    def holds(check):
        check = check.replace("gate", "")
        if check.startswith("<="):
            return value <= float(check[2:])
        if check.startswith(">="):
            return value >= float(check[2:])
        if check.startswith("=="):
            return abs(value - float(check[2:])) < 0.005
        return False

    if holds(checks[0]):
        return "yes"
    if len(checks) > 1 and holds(checks[1]):
        return "gate only"
    return "NO"


def number(value):
    return f"{value:.0f}" if abs(value) >= 100 else f"{value:.2f}" if abs(value) >= 1 else \
        f"{value:.3g}"


# The table's order: whole programs first, then parts, each by subject in this order and then as
# they ran.
SUBJECTS = ["GIF", "PCX", "ANSI", "start-up", "10,000", "module", "browser idle", "probe",
            "4,000", "peak RSS", "web"]


def order(figure):
    subject = next((i for i, s in enumerate(SUBJECTS) if figure["name"].startswith(s)),
                   len(SUBJECTS))
    return (figure["kind"] != "whole", subject)


def row(figure):
    unit = figure["unit"]
    if figure["peer"] is None:
        ours = f"{number(figure['ours'])} {unit}"
        if figure["min"] != figure["max"]:
            ours += f" [{number(figure['min'])}-{number(figure['max'])}]"
        peer, ratio = "-", "-"
    else:
        ours = f"{number(figure['ours'])} {unit}"
        peer = f"{number(figure['peer'])} {unit}"
        ratio = f"{figure['ratio']:.2f}x"
        if figure["min"] != figure["max"]:
            ratio += f" [{figure['min']:.2f}-{figure['max']:.2f}]"
    goal = figure["goal"] or "-"
    if goal != "-":
        suffix = "x" if figure["peer"] is not None else f" {unit}"
        checks = [check + suffix for check in goal.split(";")]
        goal = checks[0] + "".join(f" ({check.replace('gate', 'gate ')})" for check in checks[1:])
    return [figure["name"], ours, peer, ratio, goal, verdict(figure), figure["kind"]]


def table(rows, header):
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    lines = ["| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |",
             "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    lines += ["| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |" for r in rows]
    return "\n".join(lines)


def versions():
    found = []
    for package in PEERS:
        answer = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                                capture_output=True, text=True)
        installed = answer.returncode == 0 and answer.stdout.strip()
        found.append((package, answer.stdout.strip() if installed else "not installed"))
    return found


def main():
    log_path, report_path = Path(sys.argv[1]), Path(sys.argv[2])
    figures, inputs, skips, notes = parse(log_path.read_text(errors="replace"))
    ordered = sorted(figures, key=order)
    header = ["figure", "ours", "peer", "ratio median [min-max]", "goal", "met?", "part/whole"]
    final = table([row(f) for f in ordered], header)
    text = ["# vlmpack benchmark report", "",
            "Each figure is ours against its peer in the same run, the two sides taking turns "
            "(A B A B ...); ratio = ours / peer per round, median [least-most]. \"whole\": the "
            "program as a user runs it (a process from start to end) against the peer's whole "
            "run; \"part\": something inside one process (a decoder's call, a thread). Figures "
            "marked \"1 run\" come from benches that print one median, with no spread. The "
            "machine is shared: read the spread before the median.", "",
            "Where they come from: bench/viewer_pictures.py, viewer_ansi.py, viewer_startup.py, "
            "viewer_module.py and viewer_guards.py (the viewer as a program, headless on the "
            "virtual clock unless a figure says window or terminal; each script's opening comment "
            "says how), bench/gif_decode_timing and pcx_decode_timing (the decoders in-process), "
            "and the other benches' own lines (their output is above the table in the log, "
            "BUILD/bench-log.txt).", "",
            "## Inputs", ""]
    text += [f"- {name}: {what}" for name, what in inputs] or ["- (none named)"]
    text += ["", "## Peers (Debian packages)", ""]
    peers = versions()
    text += [f"- {package} {version}" for package, version in peers]
    if skips:
        text += ["", "## Skipped", ""] + [f"- {name}: skipped: {why}" for name, why in skips]
    if notes:
        text += ["", "## Notes", ""] + [f"- {note}" for note in notes]
    text += ["", "## Figures", "", final, ""]
    report_path.write_text("\n".join(text))
    print()
    print("== the report (also in %s)" % report_path)
    print(f"inputs: {len(inputs)} files (named in the report); peers: " +
          ", ".join(f"{package} {version}" for package, version in peers))
    for name, why in skips:
        print(f"skipped: {name}: {why}")
    print(final)
    return 0


if __name__ == "__main__":
    sys.exit(main())
