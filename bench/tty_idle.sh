#!/usr/bin/env bash
# The terminal front end while a program waits for a key, for a blocking read and for a loop on
# KeyPressed side by side: bytes written to the terminal per second (expected 0) and CPU time per
# second of waiting, over 10 s each; then the delay from a key sent to the pane to the program
# having read it (tmux's own delivery included).
# Usage: bench/tty_idle.sh [build-dir]
set -euo pipefail
build="${1:-build-bench}"
probe="$build/bin/tty_probe"
if ! command -v tmux >/dev/null || [ ! -x "$probe" ]; then
  echo "tty_idle: skipped (needs tmux and $probe)"
  exit 0
fi
probe="$(cd "$(dirname "$probe")" && pwd)/tty_probe"
seconds="${TTY_IDLE_SECONDS:-10}"
dir="$(mktemp -d /tmp/vlm-tty-bench-XXXXXX)"
socket="vlm-bench-$$"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() { tmux_ kill-server 2>/dev/null || true; rm -rf "$dir"; }
trap cleanup EXIT
hz="$(getconf CLK_TCK)"

# measure NAME WAIT: one run of the probe whose key waits are WAIT ("" blocking, "poll").
measure() {
  local name="$1" wait="$2" run="$dir/$2-run"
  mkdir -p "$run"
  cat > "$run/run.sh" <<SCRIPT
while [ ! -e "$run/go" ]; do sleep 0.02; done
env VLM_DISPLAY=tty VLM_CLOCK=real VLM_PROBE=screen VLM_PROBE_WAIT="$wait" VLM_PROBE_OUT="$run/log" COLORTERM=truecolor "$probe"
exec sleep 600
SCRIPT
  tmux_ new-session -d -x 100 -y 30 -s "bench$wait" "sh $run/run.sh"
  tmux_ pipe-pane -t "bench$wait" -o "cat > $run/stream"
  touch "$run/go"
  for _ in $(seq 500); do grep -q '^ready' "$run/log" 2>/dev/null && break; sleep 0.01; done
  local pid
  pid="$(sed -n 's/^pid //p' "$run/log")"
  sleep 1  # the first frame is drawn and settled

  cpu() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
  size() { stat -c %s "$run/stream"; }
  local bytes0 cpu0 t0 bytes1 cpu1 t1
  bytes0="$(size)"; cpu0="$(cpu)"; t0="$(date +%s%N)"
  sleep "$seconds"
  bytes1="$(size)"; cpu1="$(cpu)"; t1="$(date +%s%N)"
  awk -v name="$name" -v b="$((bytes1 - bytes0))" -v c="$((cpu1 - cpu0))" -v hz="$hz" \
      -v ns="$((t1 - t0))" 'BEGIN {
    s = ns / 1e9
    printf "waiting for a key, %s, %.1f s: %.1f bytes/s written to the terminal (expected 0)\n", name, s, b / s
    printf "waiting for a key, %s, %.1f s: CPU %.2f%% of a core (target under 0.5%%)\n", name, s, 100 * c / hz / s
  }'

  # Key to program: send one key, time until the probe has logged it.
  local delays=() before start
  for _ in $(seq 10); do
    before="$(wc -l < "$run/log")"
    start="$(date +%s%N)"
    tmux_ send-keys -t "bench$wait" z
    while [ "$(wc -l < "$run/log")" -le "$before" ]; do :; done
    delays+=("$(( ($(date +%s%N) - start) / 1000 ))")
    sleep 0.05
  done
  printf '%s\n' "${delays[@]}" | sort -n | awk -v name="$name" '{ d[NR] = $1 } END {
    printf "key to program (through tmux), %s: median %d us, worst %d us (a frame is 14286 us)\n", name, d[int((NR + 1) / 2)], d[NR]
  }'
  tmux_ send-keys -t "bench$wait" q
}

measure "blocking read" ""
measure "polling loop" poll
