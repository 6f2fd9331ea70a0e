#!/usr/bin/env bash
# Moves one user between a desktop session (an unlocked keyring on the session
# bus), a login without a session bus address but with the user's bus in the
# runtime folder, and a session with no bus at all; after each move the sign-in
# and the protected passwords must still open. Each step runs in a process of
# its own, so the key is looked up afresh. Argument: the test_util program.
set -euo pipefail
test_util=$1
scratch=$(mktemp -d)
bus_pid=""
stop_bus() {
  if [ -n "$bus_pid" ]; then
    kill "$bus_pid" 2>/dev/null || true
    bus_pid=""
  fi
}
trap 'stop_bus; rm -rf "$scratch"' EXIT

# A fresh user with a bus in the runtime folder and an unlocked keyring on it.
new_user() {
  echo "== $2"
  stop_bus
  user="$scratch/$1"
  mkdir -p "$user/home" "$user/run" "$user/norun"
  chmod 700 "$user/run" "$user/norun"
  export HOME="$user/home" XDG_DATA_HOME="$user/home/data" XDG_CONFIG_HOME="$user/home/config"
  bus="unix:path=$user/run/bus"
  bus_pid=$(dbus-daemon --session --address="$bus" --fork --print-pid)
  printf 'test-keyring' | DBUS_SESSION_BUS_ADDRESS="$bus" XDG_RUNTIME_DIR="$user/run" \
    gnome-keyring-daemon --unlock --components=secrets >/dev/null
  # The daemon takes its name on the bus a moment after it forks.
  for _ in $(seq 1 600); do
    if dbus-send --bus="$bus" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
      break
    fi
    sleep 0.1
  done
}

# step desktop|userbus|nobus seal|open NAMES [present|absent]
step() {
  local session=$1
  shift
  local where=()
  case $session in
    desktop) where=(DBUS_SESSION_BUS_ADDRESS="$bus" XDG_RUNTIME_DIR="$user/run") ;;
    userbus) where=(-u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$user/run") ;;
    nobus) where=(-u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$user/norun") ;;
  esac
  echo "-- $session: $*"
  local out
  if ! out=$(env "${where[@]}" MIRELOFT_KEY_STEP="$1" MIRELOFT_KEY_NAMES="$2" MIRELOFT_KEY_FILE="${3:-}" \
    "$test_util" --gtest_filter=KeyStoreMove.Step 2>&1) || ! grep -q '^\[  PASSED  \] 1 test\.' <<<"$out"; then
    echo "$out"
    exit 1
  fi
}

new_user file-first "a key file made without a bus moves into the keyring"
step nobus seal a present
step desktop open a present
rm "$XDG_DATA_HOME/mireloft-keys/master.key"
step desktop open a absent
step desktop seal b absent
step desktop open a,b absent

new_user keyring-first "the keyring's key is found from a login without a session bus address"
step desktop seal a absent
step userbus open a absent
step userbus seal b absent
step desktop open a,b absent

new_user split "a key file made while no bus answered still opens on the desktop"
step desktop seal a absent
step nobus seal b present
step desktop open a,b present
step desktop seal c present
step desktop open a,b,c present
echo "all moves kept the sign-in and the passwords"
