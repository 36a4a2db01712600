#!/usr/bin/env bash
# `make install` into a scratch DESTDIR: the programs reach their modules and `command` through
# the symlinks in bin/, nothing installed points back into the build, the installed viewer
# browses a folder it was not built in and leaves nothing behind, and the manual pages are clean
# roff that name every setting of the machine.
#   install_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build=$2
. "$(dirname "$0")/script_test_setup.sh"

root="$scratch/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 ||
  fail "install: $(cat "$scratch/install.log")"
programs="$root/usr/lib/vlmpack"
for program in viewer appgen loader intro; do
  link="$root/usr/bin/$program"
  [ -L "$link" ] || fail "usr/bin/$program is not a symlink"
  [ "$link" -ef "$programs/$program" ] || fail "usr/bin/$program does not lead to $programs"
  [ -x "$programs/$program" ] || fail "$program is not installed in usr/lib/vlmpack"
done
for file in command vlm-sdl.so vlm-openmpt.so; do
  [ -f "$programs/$file" ] || fail "$file is not beside the programs"
done
for file in vlm-view.dat VLMLOGO.ANS SUNSET.GIF DAWN.PCX LANTERN.MOD README.TXT; do
  [ -s "$root/usr/share/vlmpack/$file" ] || fail "the pack has no $file"
done
build_real="$(cd "$build" && pwd -P)"
for file in "$programs"/*; do
  paths="$(readelf -d "$file" 2>/dev/null | grep -E 'RPATH|RUNPATH')"
  case "$paths" in
    *"$build_real"* | *"$build"*) fail "$file looks for libraries in the build: $paths" ;;
  esac
done

# The settings of the machine, as the machine reads them.
settings="$(grep -o 'Env("VLM_[A-Z_]*")' "$source_dir/platform/machine/machine.cpp" |
  sed 's/Env("\(.*\)")/\1/' | sort -u)"
[ -n "$settings" ] || fail "no VLM_ settings found in platform/machine/machine.cpp"
for page in viewer appgen loader intro command; do
  file="$root/usr/share/man/man1/$page.1vlm.gz"
  [ -s "$file" ] || fail "no manual page $page.1vlm"
  warnings="$(zcat "$file" | groff -man -ww -z 2>&1)"
  [ -z "$warnings" ] || fail "$page.1: $warnings"
  [ "$page" = command ] && continue
  for setting in $settings; do
    zcat "$file" | grep -q "$setting" || fail "$page.1 does not name $setting"
  done
done

# browse FOLDER MASK NAME...: the installed viewer, started in FOLDER through its symlink, lists
# the NAMEs for the file mask MASK, ends with 0 and leaves FOLDER and TMPDIR as they were.
browse() {
  local folder=$1 mask=$2
  shift 2
  local before after screen status
  before="$(ls -A "$folder")"
  mkdir -p "$scratch/tmp"
  screen="$scratch/browser.txt"
  rm -f "$screen"
  (cd "$folder" && TMPDIR="$scratch/tmp" COMSPEC='C:\NOWHERE\COMMAND.COM' VLM_DISPLAY=none \
    VLM_KEYS="F1 \"$mask\" Enter dump:$screen Esc" "$root/usr/bin/viewer" >"$scratch/viewer.log" 2>&1)
  status=$?
  [ "$status" -eq 0 ] || fail "the viewer in $folder ended with $status: $(cat "$scratch/viewer.log")"
  [ -s "$screen" ] || fail "no screen of the browser in $folder: $(cat "$scratch/viewer.log")"
  for name in "$@"; do
    grep -q "$name" "$screen" || fail "the viewer in $folder did not list $name: $(cat "$screen")"
  done
  after="$(ls -A "$folder")"
  [ "$before" = "$after" ] || fail "the viewer left files in $folder: $after"
  [ -z "$(ls -A "$scratch/tmp")" ] || fail "the viewer left $(ls "$scratch/tmp") in TMPDIR"
}

# A folder of the user's, without the background tune: it browses in silence.
mkdir "$scratch/art"
cp "$root/usr/share/vlmpack/VLMLOGO.ANS" "$root/usr/share/vlmpack/SUNSET.GIF" "$scratch/art/"
browse "$scratch/art" '*.*' VLMLOGO.ANS SUNSET.GIF
# The installed pack itself, which its users may not write.
chmod -R a-w "$root/usr/share/vlmpack"
browse "$root/usr/share/vlmpack" 'VLM*.*' VLMINFO.ANS VLMLOGO.ANS VLMLOGO.PCX VLMTITLE.ANS
echo "ok: installed in $root and browsed from outside the build"
