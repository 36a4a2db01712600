#!/usr/bin/python3
"""Regression guards of the viewer as a user runs it, each a whole program:

  - CPU while the browser waits for a key, on the real clock, in a window on a private Xvfb and in
    the terminal (a private tmux server), in the sample pack's folder with the background tune
    playing (SDL's sound; its "dummy" driver where there is no card, unless SDL_AUDIODRIVER says
    otherwise), in the same folder without vlm-view.dat and without sound (the front end alone),
    and without the tune but with the sound device open. The six runs go at the same time,
    ROUNDS times; each is measured over MEASURE seconds once it has settled, as the CPU time of all
    its threads (/proc/PID/task/*/schedstat, nanoseconds).
  - The text view's pacing: a file of a BEL, 3,999 characters and a BEL at display speed 9,
    headless on the virtual clock with the sound into a WAV file; the program time from the end
    of the first BEL's tone to the start of the second is that of 4,000 characters sent.
Prints the lines of bench/benchlib.py.
    viewer_guards.py BUILD_DIR
"""
import array
import os
import random
import shutil
import signal
import subprocess
import sys
import time
import wave
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
import benchlib as b  # noqa: E402

ROUNDS = 3
SETTLE, MEASURE = 4.0, 10.0


def cpu_ns(pid):
    total = 0
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            total += int((task / "schedstat").read_text().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended meanwhile
    return total


class Xvfb:
    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as answer:
            self.display = ":" + answer.readline().strip()

    def close(self):
        self.process.terminate()
        self.process.wait()


class WindowRun:
    def __init__(self, viewer, folder, display, keys, audio):
        env = b.clean_environment(VLM_DISPLAY="sdl", VLM_CLOCK="real", VLM_AUDIO=audio,
                                  VLM_KEYS=keys, DISPLAY=display, SDL_VIDEODRIVER="x11")
        env.setdefault("SDL_AUDIODRIVER", "dummy")
        self.process = subprocess.Popen([viewer], env=env, cwd=folder, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pid = self.process.pid

    def close(self):
        # The window keeps the last screen until it is closed: we close it.
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class TerminalRun:
    def __init__(self, viewer, folder, socket, session, keys, audio):
        self.tmux = ["tmux", "-L", socket, "-f", "/dev/null"]
        driver = os.environ.get("SDL_AUDIODRIVER", "dummy")
        command = (f"exec env -u DISPLAY VLM_DISPLAY=tty VLM_CLOCK=real VLM_AUDIO={audio} "
                   f"SDL_AUDIODRIVER={driver} COLORTERM=truecolor VLM_KEYS='{keys}' {viewer}")
        env = b.clean_environment()
        subprocess.run(self.tmux + ["new-session", "-d", "-x", "100", "-y", "30", "-s", session,
                                    "-c", str(folder), command], env=env, check=True)
        self.session = session
        self.pid = int(subprocess.run(self.tmux + ["display", "-p", "-t", session,
                                                   "#{pane_pid}"], capture_output=True,
                                      text=True, check=True).stdout)

    def close(self):
        subprocess.run(self.tmux + ["kill-session", "-t", self.session],
                       stderr=subprocess.DEVNULL)


def idle_figures(build):
    viewer = str(build / "bin" / "viewer")
    samples = build / "samples"
    window = shutil.which("Xvfb") is not None and (build / "bin" / "vlm-sdl.so").exists()
    terminal = shutil.which("tmux") is not None
    if not window:
        b.skip("browser idle in a window", "needs Xvfb and the window's module vlm-sdl.so")
    if not terminal:
        b.skip("browser idle in the terminal", "needs tmux")
    if not (window or terminal):
        return
    tune = b.scratch(build, "idle-tune")
    quiet = b.scratch(build, "idle-quiet")
    for path in samples.iterdir():
        shutil.copy(path, tune / path.name)
        if path.name != "vlm-view.dat":
            shutil.copy(path, quiet / path.name)
    # What runs: the tune with the sound on; the browser alone, no sound; the sound device open
    # with nothing to play.
    cases = {"tune": (tune, "sdl"), "quiet": (quiet, "none"), "device": (quiet, "sdl")}
    keys = f"wait:{int((SETTLE + MEASURE + 2) * 1000)} Esc"
    socket = f"vlm-bench-guards-{os.getpid()}"
    server = Xvfb() if window else None
    shares = {}
    try:
        for round_ in range(ROUNDS):
            runs = {}
            for name, (folder, audio) in cases.items():
                if window:
                    runs[("window", name)] = WindowRun(viewer, folder, server.display, keys,
                                                       audio)
                if terminal:
                    runs[("terminal", name)] = TerminalRun(viewer, folder, socket,
                                                           f"{name}{round_}", keys, audio)
            time.sleep(SETTLE)
            before = {key: cpu_ns(run.pid) for key, run in runs.items()}
            start = time.monotonic()
            time.sleep(MEASURE)
            after = {key: cpu_ns(run.pid) for key, run in runs.items()}
            seconds = time.monotonic() - start
            for key, run in runs.items():
                shares.setdefault(key, []).append((after[key] - before[key]) / 1e9 / seconds * 100)
                run.close()
    finally:
        if server:
            server.close()
        subprocess.run(["tmux", "-L", socket, "kill-server"], stderr=subprocess.DEVNULL)
    goals = {("window", "tune"): "<=0.5", ("terminal", "tune"): "<=0.5",
             ("window", "quiet"): "<=0.3", ("terminal", "quiet"): "<=0.2"}
    what = {"tune": "the tune playing", "quiet": "no tune, no sound",
            "device": "no tune, the sound device open"}
    for (where, name), values in sorted(shares.items()):
        b.absolute(f"browser idle in the {where}, {what[name]} ({ROUNDS} x {MEASURE:.0f} s)",
                   values, "% core",
                   goals.get((where, name), "-"), "whole")


def tones(path):
    """(start, end) seconds of each stretch of sound in a WAV file."""
    with wave.open(str(path)) as wav:
        rate = wav.getframerate()
        samples = array.array("h", wav.readframes(wav.getnframes()))[0::wav.getnchannels()]
    stretches, start, last = [], None, None
    for i, value in enumerate(samples):
        if value == 0:
            continue
        if start is None:
            start = i
        elif i - last > rate // 100:
            stretches.append((start / rate, (last + 1) / rate))
            start = i
        last = i
    if start is not None:
        stretches.append((start / rate, (last + 1) / rate))
    return stretches


def pacing_figure(build):
    viewer = str(build / "bin" / "viewer")
    folder = b.scratch(build, "pacing")
    generator = random.Random(9)
    text = "".join(generator.choice("abcdefghij klmnop") for _ in range(3999))
    (folder / "PACE.TXT").write_bytes(b"\x07" + text.encode() + b"\x07")
    b.inputs("PACE.TXT", "made here: BEL, 3,999 letters and blanks, BEL (4,001 bytes)")
    prefix = b.open_keys(folder, "PACE.TXT", viewer)
    wav = build / "bench-scratch" / "pacing.wav"
    spans = []
    for _ in range(3):
        b.run([viewer], cwd=folder, env=b.headless(
            "< " * 9 + f"{prefix}Enter Space Esc", VLM_AUDIO=f"wav:{wav}", VLM_SOUND="sb"))
        found = tones(wav)
        if len(found) != 2:
            return b.skip("4,000 characters at speed 9", f"{len(found)} tones in the WAV, not 2")
        spans.append(found[1][0] - found[0][1])
    b.absolute(f"4,000 characters at speed 9, program time ({len(spans)} runs)", spans, "s",
               "==16.00",
               "whole")


def main():
    build = b.build_dir()
    ok = b.attempt("4,000 characters at speed 9", pacing_figure, build)
    ok &= b.attempt("browser idle", idle_figures, build)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
