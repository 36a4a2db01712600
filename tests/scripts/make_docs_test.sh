#!/usr/bin/env bash
# The pictures committed in docs/ are what `make docs` makes today: scripts/make-docs run into a
# scratch folder, each picture compared with the committed one pixel for pixel (decoded, so that
# another zlib's bytes for the same picture still match), and no picture missing or left over.
#   make_docs_test.sh SOURCE_DIR BIN_DIR
# Exit code 77 (a skip): the fixed folder the pictures are taken in belongs to another user.
set -uo pipefail
source_dir=$1
bin=$2
python=/usr/bin/python3
. "$(dirname "$0")/script_test_setup.sh"

if ! "$python" -c 'import PIL' 2>/dev/null; then
  echo "skipped: no Pillow for $python to read the pictures with (python3-pil)"
  exit 77
fi
made="$("$source_dir/scripts/make-docs" "$bin" "$scratch/docs" 2>&1)"
status=$?
if [ "$status" -eq 3 ]; then
  echo "skipped: $made"
  exit 77
fi
[ "$status" -eq 0 ] || fail "make-docs ended with $status: $made"

committed="$(cd "$source_dir/docs" && ls -- *.png | sort)"
today="$(cd "$scratch/docs" && ls -- *.png | sort)"
[ "$committed" = "$today" ] ||
  fail "docs/ holds $(echo $committed), make docs makes $(echo $today): run make docs"

"$python" - "$source_dir/docs" "$scratch/docs" $today <<'EOF' || exit 1
import sys
from PIL import Image

committed_dir, today_dir, names = sys.argv[1], sys.argv[2], sys.argv[3:]
stale = []
for name in names:
    old = Image.open(f"{committed_dir}/{name}").convert("RGB")
    new = Image.open(f"{today_dir}/{name}").convert("RGB")
    if old.size != new.size:
        stale.append(f"{name} is {old.size[0]}x{old.size[1]}, today {new.size[0]}x{new.size[1]}")
        continue
    a, b = old.tobytes(), new.tobytes()
    if a != b:
        first = next(i for i in range(len(a)) if a[i] != b[i]) // 3
        x, y = first % old.size[0], first // old.size[0]
        stale.append(f"{name} differs, first at ({x}, {y})")
if stale:
    print("FAIL: docs/ is not what make docs makes today (run make docs):", file=sys.stderr)
    for line in stale:
        print("  " + line, file=sys.stderr)
    sys.exit(1)
print(f"ok: {len(names)} pictures as make docs makes them")
EOF
