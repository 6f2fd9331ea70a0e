#!/usr/bin/env bash
# Runs a command on a virtual X server of its own, for the tests in real windows.
#   with_xvfb.sh WIDTHxHEIGHTxDEPTH COMMAND [ARGS...]
# Xvfb picks a free display number itself (-displayfd) and holds it from the start,
# so any number of these can start side by side; xvfb-run -a looks for a free number
# first and starts the server after, which two starting at once can both pick. The
# server ends with this script, also when the script is killed (it is told when its
# parent goes).
set -euo pipefail
screen=$1
shift

dir=$(mktemp -d)
xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

# Xvfb writes the display number to the descriptor once it accepts clients. The file
# is made first: the background shell opens it only when it gets to run.
: >"$dir/display"
setpriv --pdeathsig TERM Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
display=""
for _ in $(seq 1 2400); do
  display=$(sed -n '1s/^\([0-9][0-9]*\)$/\1/p' "$dir/display")
  [ -n "$display" ] && break
  if ! kill -0 "$xvfb" 2>/dev/null; then
    echo "with_xvfb.sh: Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    exit 1
  fi
  sleep 0.05
done
if [ -z "$display" ]; then
  echo "with_xvfb.sh: Xvfb gave no display number within 120 s" >&2
  exit 1
fi

status=0
DISPLAY=":$display" "$@" || status=$?
exit "$status"
