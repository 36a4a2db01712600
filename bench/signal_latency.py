#!/usr/bin/python3
"""How soon the viewer acts on a first SIGTERM (or SIGINT), in real time: from the kill to the removal of its
driver file "svga256.bgi", the fourth step of its exit routine (the first three take no time).
The viewer runs as a user runs it, on the real clock, headless, in a terminal (a pty of this
script's) and in a window (a private Xvfb), with no sound, and is signalled

  - while it draws ANSI art at display speed 9 (a corpus file, else the sample pack's title),
  - while it decodes a photograph dithered to 256 colours at 1024x768 (mate-backgrounds' Storm,
    by ImageMagick) and while it shows it, waiting for a key,
  - while it plays a module (the sample pack's),
  - while its command interpreter lists a folder of 10,000 files (SIGTERM and SIGINT),
  - while the browser waits for a key.

    signal_latency.py BUILD_DIR [OTHER_BUILD_DIR] [ROUNDS]

With two builds (for instance one of the branch and one of what it started from, each without
sanitizers) the two take turns, round by round, and each line gives both medians and the ratio
of the first to the second. A run not acted on within 20 s counts as 20 s. Prints one line a
case: median [least-most] in milliseconds over ROUNDS runs (5 unless given).
"""
import fcntl
import os
import pty
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import termios
import threading
import time
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
import benchlib as b  # noqa: E402

LIMIT = 20.0
PHOTO = Path("/usr/share/backgrounds/mate/nature/Storm.jpg")


def clean_env(front, keys, display=None):
    env = b.clean_environment(VLM_CLOCK="real", VLM_AUDIO="none", VLM_KEYS=keys)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    if front == "headless":
        env["VLM_DISPLAY"] = "none"
    elif front == "terminal":
        env.update(VLM_DISPLAY="tty", TERM="xterm-256color", COLORTERM="truecolor")
    else:
        env.update(VLM_DISPLAY="sdl", DISPLAY=display, SDL_VIDEODRIVER="x11")
    return env


class Started:
    """The viewer started in `folder` in one of the front ends."""

    def __init__(self, viewer, folder, front, keys, display):
        env = clean_env(front, keys, display)
        self.master = None
        if front == "terminal":
            pid, master = pty.fork()
            if pid == 0:
                os.chdir(folder)
                os.execve(viewer, [viewer], env)
            fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            self.pid, self.master = pid, master
            # The terminal is read, as a terminal would, so that the viewer never waits on it.
            threading.Thread(target=self._drain, daemon=True).start()
        else:
            self.process = subprocess.Popen([viewer], env=env, cwd=folder,
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
            self.pid = self.process.pid

    def _drain(self):
        try:
            while os.read(self.master, 65536):
                pass
        except OSError:
            pass

    def ended(self):
        done, _ = os.waitpid(self.pid, os.WNOHANG)
        return done == self.pid

    def finish(self):
        deadline = time.monotonic() + LIMIT
        while time.monotonic() < deadline:
            if self.ended():
                break
            time.sleep(0.01)
        else:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        if self.master is not None:
            os.close(self.master)


def has_open(pid, path):
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}") == str(path):
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


def runs_command(pid):
    """Whether the viewer's child is its command interpreter (a window has others of its own)."""
    try:
        children = Path(f"/proc/{pid}/task/{pid}/children").read_text().split()
    except OSError:
        return False
    for child in children:
        try:
            if Path(f"/proc/{child}/comm").read_text().strip() == "command":
                return True
        except OSError:
            pass
    return False


def wait_until(condition, limit=LIMIT):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.0005)
    return False


def make_folders(build, viewer):
    """{case: (folder, keys, trigger)}; a trigger(run, folder) returns once the moment to signal
    has come (False: it never came)."""
    cases = {}
    samples = build / "samples"
    corpus = b.corpus_dir(build) / "ansi" / "RA-ROUTE.ANS"
    art_source = corpus if corpus.exists() else samples / "VLMTITLE.ANS"
    art = b.scratch(build, "signal-art")
    shutil.copy(art_source, art / "ART.ANS")
    prefix = b.open_keys(art, "ART.ANS", viewer)

    def drawing(run, folder):
        if not wait_until(lambda: has_open(run.pid, folder / "ART.ANS")):
            return False
        time.sleep(0.3)
        return True
    cases[f"text draw at speed 9 ({art_source.name})"] = (art, "< " * 9 + prefix + "Enter",
                                                          drawing)

    if PHOTO.exists() and shutil.which("convert"):
        picture = b.scratch(build, "signal-picture")
        gif = picture / "STORM10.GIF"
        b.run(["convert", str(PHOTO), "-resize", "1024x768^", "-gravity", "center", "-extent",
               "1024x768", "-dither", "FloydSteinberg", "-colors", "256", "-interlace", "none",
               "-strip", "+repage", f"GIF87:{gif}"])
        prefix = b.open_keys(picture, gif.name, viewer)

        def decoding(run, folder):
            return wait_until(lambda: has_open(run.pid, folder / "STORM10.GIF"))

        def shown(run, folder):
            if not decoding(run, folder):
                return False
            if not wait_until(lambda: not has_open(run.pid, folder / "STORM10.GIF")):
                return False
            time.sleep(0.3)
            return True
        cases["GIF 1024x768 being decoded"] = (picture, prefix + "Enter", decoding)
        cases["GIF 1024x768 shown, waiting for a key"] = (picture, prefix + "Enter", shown)
    else:
        print("skipped: the pictures need ImageMagick and mate-backgrounds' Storm.jpg")

    music = b.scratch(build, "signal-module")
    shutil.copy(samples / "TIDEPOOL.MOD", music / "TIDEPOOL.MOD")
    prefix = b.open_keys(music, "TIDEPOOL.MOD", viewer)

    def playing(run, folder):
        # Read whole at once and closed: playing soon after the browser is there.
        if not wait_until(lambda: (folder / "svga256.bgi").exists()):
            return False
        time.sleep(1.5)
        return True
    cases["module playing"] = (music, prefix + "Enter", playing)

    many = b.scratch(build, "signal-listing")
    for i in range(10_000):
        (many / f"F{i:05d}.TXT").write_bytes(b"")

    def listing(run, folder):
        return wait_until(lambda: runs_command(run.pid))
    cases["listing of 10,000 files"] = (many, "", listing)
    # An interrupt was the child's alone while it ran.
    cases["listing of 10,000 files, SIGINT"] = (many, "", listing, signal.SIGINT)

    def idle(run, folder):
        if not wait_until(lambda: (folder / "svga256.bgi").exists()):
            return False
        time.sleep(1.0)
        return True
    cases["browser idle"] = (art, "", idle)
    return cases


def one_run(viewer, folder, front, keys, trigger, display, sig=signal.SIGTERM):
    run = Started(viewer, folder, front, keys, display)
    try:
        if not trigger(run, folder):
            return None
        driver = folder / "svga256.bgi"
        if not driver.exists():
            return None
        start = time.perf_counter()
        os.kill(run.pid, sig)
        wait_until(lambda: not driver.exists())
        return min(time.perf_counter() - start, LIMIT)
    finally:
        run.finish()
        for name in ("svga256.bgi", "temp.$$$"):
            (folder / name).unlink(missing_ok=True)


def spread(values):
    ms = [v * 1000 for v in values]
    return f"{statistics.median(ms):8.1f} [{min(ms):.1f}-{max(ms):.1f}]"


def main():
    builds = [Path(arg).resolve() for arg in sys.argv[1:3] if not arg.isdigit()]
    rounds = int(sys.argv[-1]) if sys.argv[-1].isdigit() else 5
    if not builds:
        print(__doc__)
        return 2
    viewers = [str(build / "bin" / "viewer") for build in builds]
    cases = make_folders(builds[0], viewers[0])
    fronts = ["headless", "terminal"]
    server = None
    if shutil.which("Xvfb") and all((build / "bin" / "vlm-sdl.so").exists() for build in builds):
        from viewer_guards import Xvfb
        server = Xvfb()
        fronts.append("window")
    else:
        print("skipped: the window needs Xvfb and vlm-sdl.so")
    print("ms from SIGTERM to the driver file's removal: median [least-most] of", rounds,
          "runs;", " vs ".join(str(build) for build in builds))
    try:
        for front in fronts:
            for name, (folder, keys, trigger, *sig) in cases.items():
                times = [[] for _ in viewers]
                for _ in range(rounds):
                    for side, viewer in enumerate(viewers):
                        took = one_run(viewer, folder, front, keys, trigger,
                                       server.display if server else None, *sig)
                        if took is not None:
                            times[side].append(took)
                line = f"{front:9} {name:45}"
                if not all(times):
                    print(line, "the moment to signal never came")
                    continue
                line += " ".join(spread(side) for side in times)
                if len(times) == 2:
                    line += f"  ratio {statistics.median(times[0]) / statistics.median(times[1]):.3f}"
                print(line, flush=True)
    finally:
        if server:
            server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
