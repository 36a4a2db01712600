#!/usr/bin/python3
"""A module to WAV through the viewer, against openmpt123, whole programs taking turns: the viewer
headless on the virtual clock with its sound into a WAV file (the Sound Blaster), in a folder
holding the module alone: Enter on it, 60 s of program time before the key that stops it, Esc;
against `openmpt123 --render` of the same 60 s at 44.1 kHz, 16-bit stereo, as our WAV file is.
Our file also holds the start (the FM card's test, 800 ms) and the fade at the end, some 3 s of
near silence more than theirs. The module is the corpus's "Ode to Protracker" when the corpus is
there, else the sample pack's TIDEPOOL.MOD (our own).
    viewer_module.py BUILD_DIR
"""
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
import benchlib as b  # noqa: E402

ROUNDS = 15
SECONDS = 60


def main():
    return 0 if b.attempt("module to WAV", measure) else 1


def measure():
    build = b.build_dir()
    name = f"module to WAV {SECONDS} s: viewer / openmpt123 --render (x{ROUNDS})"
    if not b.have("openmpt123"):
        return b.skip(name, "openmpt123 not installed (scripts/install-deps)")
    module = b.corpus_dir(build) / "mod" / "ode2ptk.mod"
    if not module.exists():
        b.note(f"module to WAV: no corpus module at {module}; the sample pack's TIDEPOOL.MOD")
        module = build / "samples" / "TIDEPOOL.MOD"
    b.inputs(module.name, f"{module.stat().st_size} bytes, from {module.parent}")
    viewer = str(build / "bin" / "viewer")
    ours_folder = b.scratch(build, "module-viewer")
    peer_folder = b.scratch(build, "module-openmpt")
    for folder in (ours_folder, peer_folder):
        (folder / module.name).write_bytes(module.read_bytes())
    wav = build / "bench-scratch" / "module.wav"
    prefix = b.open_keys(ours_folder, module.name, viewer)
    env = b.headless(f"{prefix}Enter wait:{SECONDS * 1000} Space Esc", VLM_AUDIO=f"wav:{wav}",
                     VLM_SOUND="sb")
    peer = ["openmpt123", "--quiet", "--render", "--force", "--samplerate", "44100", "--channels",
            "2", "--no-float", "--end-time", str(SECONDS), str(peer_folder / module.name)]
    runs = b.take_turns({"ours": lambda: b.run([viewer], env=env, cwd=ours_folder),
                         "peer": lambda: b.run(peer)}, ROUNDS)
    b.note(f"module to WAV: our WAV holds {(wav.stat().st_size - 44) / 176400:.2f} s of sound")
    b.figure(name, b.seconds_of(runs["ours"]), b.seconds_of(runs["peer"]), "ms", "<=1.0", "whole",
             scale=1e3)


if __name__ == "__main__":
    sys.exit(main())
