#!/usr/bin/env bash
# How long the viewer takes to start and leave at once, as a user runs it headless: the sample
# pack's folder with its tune vlm-view.dat (given as TUNE_DIR, else BUILD/samples of the first
# viewer), keys Esc, the whole process from the shell's fork to its end, the listing's
# interpreter included. Each viewer given (each beside its own `command`, as a build puts them) is
# run RUNS times (60 unless set), interleaved round by round in a turning order. Prints the median,
# min and max of each in microseconds with the ratio of the medians to the first viewer's, and
# its peak RSS (/usr/bin/time, the median of 5 runs, in KiB).
# A tool for comparing builds, not part of make bench.
# Usage: bench/compare/viewer_start.sh VIEWER [OTHER_VIEWER ...]
set -euo pipefail
export LC_ALL=C
source "$(dirname "$0")/interleave.sh"

if [[ $# -lt 1 ]]; then
    echo "usage: $0 VIEWER [OTHER_VIEWER ...]" >&2
    exit 2
fi
runs=${RUNS:-60}
programs=()
for program in "$@"; do programs+=("$(realpath "$program")"); done
samples=${TUNE_DIR:-$(dirname "${programs[0]}")/../samples}

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir "$folder/pack"
cp "$samples"/* "$folder/pack/"
cd "$folder/pack"
export VLM_DISPLAY=none VLM_CLOCK=virtual VLM_KEYS=Esc
unset VLM_AUDIO VLM_SOUND VLM_FINAL_SNAP VLM_FINAL_DUMP

run_interleaved
count=${#programs[@]}
read -r first _ _ < <(median "$folder/times0")
printf '%-50s %8s %8s %8s %8s %10s\n' "viewer ($runs runs)" median min max /first "RSS KiB"
for ((p = 0; p < count; p++)); do
    read -r med low high < <(median "$folder/times$p")
    : >"$folder/rss$p"
    for _ in 1 2 3 4 5; do
        /usr/bin/time -f %M -o "$folder/rss-run" "${programs[p]}" >/dev/null 2>&1 || true
        cat "$folder/rss-run" >>"$folder/rss$p"
    done
    read -r rss _ _ < <(median "$folder/rss$p")
    printf '%-50s %8d %8d %8d %8.2f %10d\n' "${programs[p]}" "$med" "$low" "$high" \
        "$(awk -v a="$med" -v b="$first" 'BEGIN {print a / b}')" "$rss"
done
