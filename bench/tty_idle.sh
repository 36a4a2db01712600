#!/usr/bin/env bash
# The terminal front end while a program waits for a key: bytes written to the terminal per
# second (expected 0) and CPU time per second of waiting, over 10 s; then the delay from a key
# sent to the pane to the program having read it (tmux's own delivery included).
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

cat > "$dir/run.sh" <<SCRIPT
while [ ! -e "$dir/go" ]; do sleep 0.02; done
env VLM_DISPLAY=tty VLM_CLOCK=real VLM_PROBE=screen VLM_PROBE_OUT="$dir/log" COLORTERM=truecolor "$probe"
exec sleep 600
SCRIPT
tmux_ new-session -d -x 100 -y 30 -s bench "sh $dir/run.sh"
tmux_ pipe-pane -t bench -o "cat > $dir/stream"
touch "$dir/go"
for _ in $(seq 500); do grep -q '^ready' "$dir/log" 2>/dev/null && break; sleep 0.01; done
pid="$(sed -n 's/^pid //p' "$dir/log")"
sleep 1  # the first frame is drawn and settled

cpu() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
size() { stat -c %s "$dir/stream"; }
hz="$(getconf CLK_TCK)"
bytes0="$(size)"; cpu0="$(cpu)"; t0="$(date +%s%N)"
sleep "$seconds"
bytes1="$(size)"; cpu1="$(cpu)"; t1="$(date +%s%N)"
awk -v b="$((bytes1 - bytes0))" -v c="$((cpu1 - cpu0))" -v hz="$hz" -v ns="$((t1 - t0))" 'BEGIN {
  s = ns / 1e9
  printf "waiting for a key, %.1f s: %.1f bytes/s written to the terminal (expected 0)\n", s, b / s
  printf "waiting for a key, %.1f s: CPU %.2f%% of a core (target under 2%%)\n", s, 100 * c / hz / s
}'

# Key to program: send one key, time until the probe has logged it.
delays=()
for i in $(seq 10); do
  before="$(wc -l < "$dir/log")"
  start="$(date +%s%N)"
  tmux_ send-keys -t bench z
  while [ "$(wc -l < "$dir/log")" -le "$before" ]; do :; done
  delays+=("$(( ($(date +%s%N) - start) / 1000 ))")
  sleep 0.05
done
printf '%s\n' "${delays[@]}" | sort -n | awk '{ d[NR] = $1 } END {
  printf "key to program (through tmux): median %d us, worst %d us (a frame is 14286 us)\n", d[int((NR + 1) / 2)], d[NR]
}'
tmux_ send-keys -t bench q
