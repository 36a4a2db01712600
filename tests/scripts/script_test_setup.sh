# What every script test starts with, sourced after `set -uo pipefail`: none of the machine's
# settings of the shell that runs the tests, no display, a scratch folder removed at the end
# (read-only leftovers too), and fail MESSAGE.
for name in $(compgen -e | grep '^VLM_'); do unset "$name"; done
unset DISPLAY WAYLAND_DISPLAY
scratch="$(mktemp -d)"
trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
