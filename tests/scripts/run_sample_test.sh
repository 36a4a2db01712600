#!/usr/bin/env bash
# scripts/run-sample with no window and no terminal: one line of advice, nothing run, no scratch
# folder left; and the picture it advises is taken by a run that ends with 0.
#   run_sample_test.sh SOURCE_DIR BIN_DIR
set -uo pipefail
source_dir=$1
bin=$2
for name in $(compgen -e | grep '^VLM_'); do unset "$name"; done
unset DISPLAY WAYLAND_DISPLAY
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

mkdir "$scratch/tmp"
advice="$(TMPDIR="$scratch/tmp" "$source_dir/scripts/run-sample" "$bin" </dev/null 2>&1)"
status=$?
[ "$status" -eq 0 ] || fail "ended with $status: $advice"
[ "$(printf '%s\n' "$advice" | wc -l)" -eq 1 ] || fail "more than one line: $advice"
[ -z "$(ls -A "$scratch/tmp")" ] || fail "a scratch folder was made: $(ls "$scratch/tmp")"

# The settings it gives, as a person would copy them: VLM_DISPLAY=none VLM_KEYS='...' ...
settings="${advice#*take a picture: }"
settings="${settings% make run}"
[ "$settings" != "$advice" ] || fail "no settings for a picture in: $advice"
picture="$(sed -n "s/.*VLM_FINAL_SNAP=\([^ ]*\).*/\1/p" <<<"$settings")"
[ -n "$picture" ] || fail "no VLM_FINAL_SNAP in: $settings"
run="$(eval "env $settings TMPDIR=\"$scratch/tmp\" \"$source_dir/scripts/run-sample\" \"$bin\"" \
  </dev/null 2>&1)"
status=$?
[ "$status" -eq 0 ] || fail "the advised run ended with $status: $run"
folder="${run##*its files are in }"
[ -s "$folder/$picture" ] || fail "no picture $picture in $folder: $run"
echo "ok: $advice"
