#!/usr/bin/env bash
# How long the command interpreter takes for a listing, as the viewer runs it: `command /C DIR /B`
# in a small folder, the whole process from the shell's fork to its end. Each program given is run
# RUNS times (200 unless set), interleaved round by round in a turning order, beside /bin/true as
# the floor of starting any process. Prints the median, min and max of each in microseconds and
# the ratios of the medians to the first program's and to /bin/true's.
# A tool for comparing builds, not part of make bench.
# Usage: bench/compare/command_start.sh COMMAND [OTHER_COMMAND ...]
set -euo pipefail
export LC_ALL=C
source "$(dirname "$0")/interleave.sh"

if [[ $# -lt 1 ]]; then
    echo "usage: $0 COMMAND [OTHER_COMMAND ...]" >&2
    exit 2
fi
runs=${RUNS:-200}
programs=(/bin/true)
for program in "$@"; do programs+=("$(realpath "$program")"); done

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
for i in $(seq 1 20); do echo "file $i" >"$folder/FILE$i.TXT"; done
mkdir "$folder/ART"
cd "$folder"

run_interleaved /C DIR /B
count=${#programs[@]}
read -r floor _ _ < <(median "$folder/times0")
read -r first _ _ < <(median "$folder/times1")
printf '%-50s %8s %8s %8s %10s %10s\n' "program ($runs runs)" median min max "/first" "/true"
for ((p = 0; p < count; p++)); do
    read -r med low high < <(median "$folder/times$p")
    printf '%-50s %8d %8d %8d %10.2f %10.2f\n' "${programs[p]}" "$med" "$low" "$high" \
        "$(awk -v a="$med" -v b="$first" 'BEGIN {print a / b}')" \
        "$(awk -v a="$med" -v b="$floor" 'BEGIN {print a / b}')"
done
