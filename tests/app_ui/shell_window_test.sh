#!/usr/bin/env bash
# The client in a real window under a virtual X server (software OpenGL), against
# the stand-in service: the sign-in screen's art panel and card, typing a user name
# and a password, Enter, and the main screen's sidebar, checked by their pixels.
# Screenshots go to the artifacts folder.
#   shell_window_test.sh MIRELOFT FAKE_SERVICE ARTIFACTS_DIR
set -euo pipefail
[ -n "${SHELL_WINDOW_TRACE:-}" ] && set -x

if [ "${1:-}" = "--inside" ]; then
  # Inside the X session.
  app=$2
  out=$3
  "$app" >"$WORK/app.log" 2>&1 &
  pid=$!
  trap 'kill $pid 2>/dev/null || true' EXIT

  # The colour of one pixel of the screen as #RRGGBB.
  pixel() { import -window root -crop "1x1+$1+$2" -depth 8 txt:- | grep -o '#[0-9A-Fa-f]\{6\}' | head -1; }
  # Waits (generously: the machine may be loaded) until the pixel has the colour.
  wait_pixel() {
    local x=$1 y=$2 want=$3 what=$4 got=""
    for _ in $(seq 1 240); do
      got=$(pixel "$x" "$y" || true)
      [ "${got^^}" = "${want^^}" ] && return 0
      sleep 0.25
    done
    echo "FAIL: $what: pixel ($x, $y) is $got, expected $want" >&2
    import -window root "$out/shell_window_failure.png" || true
    return 1
  }
  # True when the pixel is clearly blue (the art panel's gradient).
  is_art() {
    local c r b
    c=$(pixel "$1" "$2")
    r=$((16#${c:1:2}))
    b=$((16#${c:5:2}))
    [ $((b - r)) -gt 30 ]
  }

  # The sign-in screen: art panel 42 % of 1280 capped at 520, the page background right of it.
  wait_pixel 700 760 "#0B1020" "sign-in background"
  sleep 1 # the card's entrance
  import -window root "$out/shell_window_sign_in.png"
  is_art 5 400 || { echo "FAIL: no art panel at the left edge" >&2; exit 1; }
  is_art 516 400 || { echo "FAIL: art panel narrower than 520" >&2; exit 1; }
  [ "$(pixel 524 400)" = "#0B1020" ] || { echo "FAIL: art panel wider than 520" >&2; exit 1; }

  # The empty user-name field has the keyboard; Enter moves on to the password.
  xdotool type --delay 30 alice
  xdotool key Return
  sleep 0.5
  xdotool type --delay 30 pw
  xdotool key Return

  # The main screen: the 236 wide dark sidebar with its stroke, the page to its right.
  wait_pixel 200 450 "#080D1A" "sidebar"
  wait_pixel 240 450 "#0B1020" "page right of the sidebar"
  [ "$(pixel 235 450)" = "#1A2338" ] || { echo "FAIL: no sidebar stroke at x 235" >&2; exit 1; }
  import -window root "$out/shell_window_main.png"
  exit 0
fi

app=$1
service=$2
out=$3
mkdir -p "$out"
WORK=$(mktemp -d)
export WORK
service_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

"$service" --port 0 >"$WORK/service.out" 2>&1 &
service_pid=$!
port=""
for _ in $(seq 1 200); do
  port=$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$WORK/service.out" | head -1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "FAIL: the stand-in service did not start" >&2; exit 1; }
base="http://127.0.0.1:$port"
curl -sf -X POST "$base/_control/accounts" -d '{"username":"alice","password":"pw"}' >/dev/null

mkdir -p "$WORK/config/Mireloft" "$WORK/data"
echo '{"theme": "dark", "remember": false}' >"$WORK/config/Mireloft/config.json"
export XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" MIRELOFT_API="$base" LIBGL_ALWAYS_SOFTWARE=1
xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" --inside "$app" "$out"

# Exactly one sign-in request reached the service.
logins=$(curl -sf "$base/_control/log" | grep -o '"path":"[^"]*/login"' | wc -l)
[ "$logins" -eq 1 ] || { echo "FAIL: $logins sign-in requests, expected 1" >&2; exit 1; }
echo "ok"
