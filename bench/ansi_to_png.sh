#!/usr/bin/env bash
# ANSI file to PNG, next to ansilove, in one run: both sides are processes that read the file and
# write a PNG of it. Ours is build/bin/ansi_render, a part of the viewer made for this bench (the
# viewer's own whole run is bench/viewer_ansi.py): it replays the file through the ANSI driver on
# a headless machine and ends with the final snap (VLM_FINAL_SNAP); theirs is
# `ansilove -b 9` (9-dot cells, 720 pixels wide like the screen). Only art that fits one screen
# is compared, as only there both pictures show the same art.
#
# The files: two one-screen files the build makes (the title screen and a screen of coloured
# text), then every corpus file of 10 to 25 rows when the corpus is there (VLM_CORPUS, else the
# build's VLM_CORPUS, else ../shared/corpus). Each side runs `runs` times, taking turns; the
# figures are medians of wall time.
# Usage: ansi_to_png.sh BUILD_DIR
set -euo pipefail
build="${1:-build-bench}"
root="$(cd "$(dirname "$0")/.." && pwd)"
render="$build/bin/ansi_render"
make_art="$build/bin/make_bench_art"
runs=21

for tool in "$render" "$make_art"; do
  [ -x "$tool" ] || { echo "ansi_to_png: $tool not built" >&2; exit 1; }
done
if ! command -v ansilove >/dev/null; then
  echo "SKIP|ANSI to PNG, ansi_render / ansilove|ansilove not installed (scripts/install-deps)"
  exit 0
fi
corpus="${VLM_CORPUS:-}"
if [ -z "$corpus" ] && [ -r "$build/CMakeCache.txt" ]; then
  corpus="$(sed -n 's/^VLM_CORPUS:[A-Z]*=//p' "$build/CMakeCache.txt")"
fi
corpus="${corpus:-$root/../shared/corpus}"

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
"$make_art" "$out"

# Microseconds of wall time of one command; its PNG must be there afterwards.
wall() {
  local png="$1" start end
  shift
  rm -f "$png"
  start=${EPOCHREALTIME/./}
  "$@" >"$out/stdout" 2>"$out/stderr" || { cat "$out/stderr" >&2; return 1; }
  end=${EPOCHREALTIME/./}
  [ -s "$png" ] || { echo "ansi_to_png: no $png from $*" >&2; return 1; }
  echo $((end - start))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Height in pixels of a PNG, from its header.
png_height() { od -An -tu1 -j20 -N4 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }'; }

ours() { VLM_FINAL_SNAP="$out/ours.png" wall "$out/ours.png" "$render" "$1"; }
theirs() { wall "$out/theirs.png" ansilove -q -b 9 -o "$out/theirs.png" "$1"; }

# One line of the table: both sides `runs` times, taking turns.
compare() {
  local file="$1" name="$2" i
  : >"$out/ours.times"
  : >"$out/theirs.times"
  for ((i = 0; i < runs; i++)); do
    ours "$file" >>"$out/ours.times"
    theirs "$file" >>"$out/theirs.times"
  done
  awk -v name="$name" -v bytes="$(stat -c %s "$file")" -v rows="$(($(png_height "$out/theirs.png") / 16))" \
      -v ours="$(median <"$out/ours.times")" -v theirs="$(median <"$out/theirs.times")" 'BEGIN {
    printf "%-16s %7d %5d %10.2f %10.2f %8.2f\n", name, bytes, rows, ours / 1e3, theirs / 1e3,
           ours / theirs
  }'
  # This file's times and its median ratio over the rounds, for the figure of the whole set.
  paste "$out/ours.times" "$out/theirs.times" | awk '{ print $1 / $2 }' | median >>"$out/ratios"
  median <"$out/ours.times" >>"$out/ours.medians"
  median <"$out/theirs.times" >>"$out/theirs.medians"
}

files=("$out/title.ans" "$out/colours.ans")
names=("title screen" "coloured text")
skipped=()
if [ -d "$corpus/ansi" ]; then
  for file in "$corpus"/ansi/*; do
    [ -f "$file" ] && [ -r "$file" ] || continue
    rm -f "$out/theirs.png"
    ansilove -q -b 9 -o "$out/theirs.png" "$file" >/dev/null 2>&1 || continue
    [ -s "$out/theirs.png" ] || continue
    rows=$(($(png_height "$out/theirs.png") / 16))
    if [ "$rows" -ge 10 ] && [ "$rows" -le 25 ]; then
      files+=("$file")
      names+=("$(basename "$file")")
    else
      skipped+=("$(basename "$file") ($rows rows)")
    fi
  done
else
  echo "corpus          $corpus/ansi not there: the files the build makes only"
fi

echo "ANSI file to PNG, whole process each, median of $runs runs (ratio: our time / ansilove's;"
echo "goal 0.5 or less)"
printf "%-16s %7s %5s %10s %10s %8s\n" file bytes rows "ours ms" "ansilove" ratio
: >"$out/ratios" && : >"$out/ours.medians" && : >"$out/theirs.medians"
for i in "${!files[@]}"; do compare "${files[$i]}" "${names[$i]}"; done
# One line for bench/report.py: the median over the files of each file's ratio, least and most.
sort -g "$out/ratios" | awk -v n="${#files[@]}" -v runs="$runs" \
    -v ours="$(median <"$out/ours.medians")" -v theirs="$(median <"$out/theirs.medians")" '
  { v[NR] = $1 }
  END {
    printf "FIGURE|ANSI to PNG, one-screen files: ansi_render (a part) / ansilove "
    printf "(%d files x %d)|%.3f|%.3f|ms|%.3f|%.3f|%.3f|-|part\n", n, runs, ours / 1e3,
           theirs / 1e3, v[int((NR + 1) / 2)], v[1], v[NR]
  }'
if [ "${#skipped[@]}" -gt 0 ]; then
  echo "not compared (not one screen of art): ${skipped[*]}"
fi

# Where our time goes: the start of the process alone (an empty file, no picture), what the final
# snap adds to a run, and the driver alone past the start of the process.
run_plain() {
  local start end
  start=${EPOCHREALTIME/./}
  "$render" "$1" >/dev/null
  end=${EPOCHREALTIME/./}
  echo $((end - start))
}
: >"$out/empty.ans"
: >"$out/start.times"
: >"$out/plain.times"
: >"$out/snap.times"
for ((i = 0; i < runs; i++)); do
  run_plain "$out/empty.ans" >>"$out/start.times"
  run_plain "$out/title.ans" >>"$out/plain.times"
  ours "$out/title.ans" >>"$out/snap.times"
done
big="$corpus/ansi/RA-ROUTE.ANS"
[ -r "$big" ] || big="$out/colours.ans"
passes=200
start=${EPOCHREALTIME/./}
"$render" "$big" "$passes" >/dev/null
end=${EPOCHREALTIME/./}
awk -v start="$(median <"$out/start.times")" -v plain="$(median <"$out/plain.times")" \
    -v snap="$(median <"$out/snap.times")" -v bytes="$(stat -c %s "$big")" -v passes="$passes" \
    -v many=$((end - start)) -v name="$(basename "$big")" 'BEGIN {
  printf "start-up        %8.2f ms (ansi_render of an empty file, no picture)\n", start / 1e3
  printf "final snap      %8.2f ms added to a run of the title screen (%.2f ms without, %.2f with)\n",
         (snap - plain) / 1e3, plain / 1e3, snap / 1e3
  printf "driver alone    %8.1f MB/s (%s, %d passes in %.0f ms; no PNG, not compared)\n",
         bytes * passes / many, name, passes, many / 1e3
}'
