#!/usr/bin/env bash
# scripts/run-sample with no window and no terminal, for each program: one line of advice, nothing
# run, no scratch folder made; and the picture it advises is taken by a run that ends with 0, in
# a scratch copy that the next run makes afresh.
#   run_sample_test.sh SOURCE_DIR BIN_DIR
set -uo pipefail
source_dir=$1
bin=$2
. "$(dirname "$0")/script_test_setup.sh"

mkdir "$scratch/tmp"
for program in viewer appgen loader intro; do
  run_folder="$scratch/run-$program"
  advice="$(TMPDIR="$scratch/tmp" "$source_dir/scripts/run-sample" "$bin" "$program" \
    "$run_folder" </dev/null 2>&1)"
  status=$?
  [ "$status" -eq 0 ] || fail "$program: ended with $status: $advice"
  [ "$(printf '%s\n' "$advice" | wc -l)" -eq 1 ] || fail "$program: more than one line: $advice"
  [ -z "$(ls -A "$scratch/tmp")" ] || fail "$program: a scratch folder was made: $(ls "$scratch/tmp")"
  [ ! -e "$run_folder" ] || fail "$program: the copy was made without a run"

  # The settings it gives, as a person would copy them: VLM_DISPLAY=none VLM_KEYS='...' ...
  chosen=""
  [ "$program" = viewer ] || chosen=" PROGRAM=$program"
  settings="${advice#*take a picture: }"
  settings="${settings% make run$chosen}"
  [ "$settings" != "$advice" ] || fail "$program: no settings for a picture in: $advice"
  picture="$(sed -n "s/.*VLM_FINAL_SNAP=\([^ ]*\).*/\1/p" <<<"$settings")"
  [ -n "$picture" ] || fail "$program: no VLM_FINAL_SNAP in: $settings"
  # What an earlier run left is gone, read-only or not.
  mkdir -p "$run_folder/old"
  touch "$run_folder/old/LEFT.TXT"
  chmod a-w "$run_folder/old/LEFT.TXT" "$run_folder/old"
  run="$(eval "env $settings TMPDIR=\"$scratch/tmp\" \"$source_dir/scripts/run-sample\" \
    \"$bin\" $program \"$run_folder\"" </dev/null 2>&1)"
  status=$?
  [ "$status" -eq 0 ] || fail "$program: the advised run ended with $status: $run"
  folder="${run##*its files are in }"
  [ "$folder" -ef "$run_folder" ] || fail "$program: the run was not in $run_folder: $run"
  [ -s "$folder/$picture" ] || fail "$program: no picture $picture in $folder: $run"
  [ ! -e "$folder/old" ] || fail "$program: the last run's files were kept"
  [ -s "$folder/vlm-view.dat" ] || fail "$program: the pack was not copied into $folder"
  echo "ok: $advice"
done

unknown="$("$source_dir/scripts/run-sample" "$bin" nosuch </dev/null 2>&1)"
[ $? -eq 2 ] || fail "an unknown program did not end with 2: $unknown"
