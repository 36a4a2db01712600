#!/usr/bin/env bash
# A 1024x768 PCX shown by the viewer's decoder on a headless machine (build/bin/pcx_decode_timing:
# open, header, graphics start, palette, decoding and drawing every pixel into video memory), next
# to Pillow opening and decoding the same file into memory, in one run. Both sides time their own
# loop of `loops` pictures and give the median of one; the two take turns `rounds` times and the
# figures are the medians of those. Goal: ours at most 0.3x Pillow's time.
#
# The pictures, made here by Pillow: "mixed" (smooth areas with noise through them, like a scan)
# and "noise" (no runs at all); then a 320x200 one, to show that what a picture allocates does not
# grow with it (the machine's video memory is there before the picture and is not counted).
# Then photographs, what people mostly show: Debian's mate-backgrounds photos, scaled to 640x480
# and 1024x768 and dithered to 256 colours by Pillow, each timed the same way; per size the
# medians over the photos, and the least and the largest ratio of one photo.
# Usage: pcx_vs_pillow.sh BUILD_DIR
set -euo pipefail
build="${1:-build-bench}"
root="$(cd "$(dirname "$0")/.." && pwd)"
timing="$build/bin/pcx_decode_timing"
# Pillow is Debian's python3-pil, for Debian's interpreter.
python=/usr/bin/python3
loops=30
rounds=7

[ -x "$timing" ] || { echo "pcx_vs_pillow: $timing not built" >&2; exit 1; }
if ! "$python" -c 'import PIL' 2>/dev/null; then
  echo "pcx_vs_pillow: Pillow not installed (python3-pil, scripts/install-deps)" >&2
  exit 1
fi

# In the build folder: opening a file looks its folders up by name, and /tmp can be crowded.
out="$(mktemp -d "$build/pcx_vs_pillow.XXXXXX")"
trap 'rm -rf "$out"' EXIT

pillow() {
  "$python" - "$1" "$2" <<'EOF'
import sys, time
from PIL import Image
path, loops = sys.argv[1], int(sys.argv[2])
times = []
for _ in range(loops):
    start = time.perf_counter()
    with Image.open(path) as image:
        image.load()
    times.append((time.perf_counter() - start) * 1e6)
times.sort()
print(f"{times[len(times) // 2]:.1f}")
EOF
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-16s %9s %10s %7s %10s %7s %12s %14s\n' picture "ours us" "Pillow us" ratio \
  "rows us" ratio "allocated" "most at once"
for picture in 1024x768:mixed 1024x768:noise 320x200:mixed; do
  size=${picture%%:*} pattern=${picture#*:}
  file="$out/$pattern-$size.pcx"
  "$python" "$root/tests/viewer/pcx_reference.py" make "$file" "${size%x*}" "${size#*x}" "$pattern"
  : >"$out/ours" && : >"$out/theirs"
  for _ in $(seq "$rounds"); do
    "$timing" "$file" "$loops" >>"$out/ours"
    pillow "$file" "$loops" >>"$out/theirs"
  done
  ours=$(cut -d' ' -f1 "$out/ours" | median)
  theirs=$(median <"$out/theirs")
  frame=$(cut -d' ' -f4 "$out/ours" | median)
  rows=$(awk -v a="$ours" -v b="$frame" 'BEGIN { printf "%.1f", a - b }')
  read -r _ total peak _ < <(tail -n 1 "$out/ours")
  printf '%-16s %9s %10s %6.2fx %10s %6.2fx %10s B %12s B\n' "$size $pattern" "$ours" "$theirs" \
    "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')" "$rows" \
    "$(awk -v a="$rows" -v b="$theirs" 'BEGIN { print a / b }')" "$total" "$peak"
done
echo "(ours: the whole DecodePcx into video memory; rows: that less the same call on the file"
echo " without its rows, i.e. decoding and drawing alone; Pillow: open and load; goal: <= 0.3x)"

photos=(/usr/share/backgrounds/mate/nature/*.jpg)
if [ ! -f "${photos[0]}" ]; then
  echo "(no photographs: /usr/share/backgrounds/mate/nature is Debian's mate-backgrounds)"
  exit 0
fi

# Pillow in one process that stays: a file's name in, the median of `loops` of it out, so that
# each photo is timed on both sides back to back.
pillow_server='
import sys, time
from PIL import Image
loops = int(sys.argv[1])
for line in sys.stdin:
    times = []
    for _ in range(loops):
        start = time.perf_counter()
        with Image.open(line.rstrip("\n")) as image:
            image.load()
        times.append((time.perf_counter() - start) * 1e6)
    times.sort()
    print(f"{times[len(times) // 2]:.1f}", flush=True)
'
coproc PILLOW { "$python" -c "$pillow_server" "$loops"; }

dither() {
  "$python" - "$@" <<'EOF'
import os, sys
from PIL import Image
out, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for jpg in sys.argv[4:]:
    name = os.path.splitext(os.path.basename(jpg))[0]
    with Image.open(jpg) as photo:
        picture = photo.convert("RGB").resize((width, height))
    picture = picture.quantize(256, dither=Image.Dither.FLOYDSTEINBERG)
    picture.save(f"{out}/photo-{name}-{width}x{height}.pcx")
EOF
}

printf '\n%-16s %6s %9s %10s %7s %7s %7s %10s\n' "photos dithered" count "ours us" "Pillow us" \
  ratio least most "rows ratio"
for size in 640x480 1024x768; do
  dither "$out" "${size%x*}" "${size#*x}" "${photos[@]}"
  files=("$out"/photo-*-"$size".pcx)
  # A line a photo and round: ours (the whole call and the frame alone), then Pillow's.
  : >"$out/rounds"
  for _ in $(seq "$rounds"); do
    for file in "${files[@]}"; do
      read -r ours _ _ frame < <("$timing" "$file" "$loops")
      echo "$file" >&"${PILLOW[1]}"
      read -r theirs <&"${PILLOW[0]}"
      echo "$file $ours $theirs $frame" >>"$out/rounds"
    done
  done
  # A line a photo: the medians over the rounds of ours, Pillow's, the ratio of the two taken
  # back to back, and that of the rows alone.
  for file in "${files[@]}"; do
    awk -v f="$file" '$1 == f' "$out/rounds" >"$out/photo"
    echo "$(cut -d' ' -f2 "$out/photo" | median) $(cut -d' ' -f3 "$out/photo" | median)" \
      "$(awk '{ print $2 / $3 }' "$out/photo" | median)" \
      "$(awk '{ print ($2 - $4) / $3 }' "$out/photo" | median)"
  done >"$out/photos"
  awk -v size="$size" '
    function median(a, n,    i, j, t) {
      for (i = 2; i <= n; ++i)
        for (j = i; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return a[int((n + 1) / 2)]
    }
    { ours[NR] = $1; theirs[NR] = $2; ratio[NR] = $3; rows[NR] = $4 }
    END {
      least = most = ratio[1]
      for (i = 1; i <= NR; ++i) {
        if (ratio[i] < least) least = ratio[i]
        if (ratio[i] > most) most = ratio[i]
      }
      printf "%-16s %6d %9.1f %10.1f %6.2fx %6.2fx %6.2fx %9.2fx\n", size, NR, median(ours, NR),
        median(theirs, NR), median(ratio, NR), least, most, median(rows, NR)
    }' "$out/photos"
done
echo "(a photo: the medians over the rounds of each side and of the ratio of the two timed back to"
echo " back; a size: the medians of those over its photos, the least and the largest ratio of one"
echo " photo, and the median ratio of the rows alone, our call less its frame; goal: <= 0.3x)"
