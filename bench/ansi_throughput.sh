#!/usr/bin/env bash
# The ANSI driver next to ansilove on the same corpus file: one run each, whole process, wall
# time. Usage: ansi_throughput.sh BUILD_DIR [FILE]
set -euo pipefail
build="${1:-build-bench}"
root="$(cd "$(dirname "$0")/.." && pwd)"
corpus="${VLM_CORPUS:-$root/../shared/corpus}"
file="${2:-$corpus/ansi/RA-ROUTE.ANS}"
render="$build/bin/ansi_render"

[ -x "$render" ] || { echo "ansi_throughput: $render not built" >&2; exit 1; }
[ -r "$file" ] || { echo "ansi_throughput: $file not readable" >&2; exit 1; }
if ! command -v ansilove >/dev/null; then
  echo "ansi_throughput: ansilove not installed (scripts/install-deps)" >&2
  exit 1
fi

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

# Wall time of one command, in nanoseconds.
wall() {
  local start end
  start=$(date +%s%N)
  "$@" >"$out/stdout" 2>"$out/stderr" || { cat "$out/stderr" >&2; return 1; }
  end=$(date +%s%N)
  echo $((end - start))
}

ours=$(wall "$render" "$file")
theirs=$(wall ansilove -o "$out/render.png" "$file")
bytes=$(stat -c %s "$file")
# The driver alone, past the start-up of the process: the file sent many times over.
passes=200
many=$(wall "$render" "$file" "$passes")

awk -v name="$(basename "$file")" -v bytes="$bytes" -v ours="$ours" -v theirs="$theirs" \
    -v many="$many" -v passes="$passes" 'BEGIN {
  printf "file            %s (%d bytes)\n", name, bytes
  printf "ansi_render     %8.2f ms\n", ours / 1e6
  printf "ansilove        %8.2f ms\n", theirs / 1e6
  printf "ratio           %8.2f (ansilove time / ours; above 1 means the driver is faster)\n",
         theirs / ours
  printf "driver alone    %8.1f MB/s (%d passes of the file in %.0f ms)\n",
         bytes * passes / (many / 1e3), passes, many / 1e6
}'
