#!/usr/bin/env bash
# Runs a command inside a private session bus with an unlocked keyring, so the
# key store's Secret Service road can be tested. Run under dbus-run-session.
set -euo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
eval "$(printf 'test-keyring' | gnome-keyring-daemon --unlock --components=secrets)"
export MIRELOFT_SECRET_SERVICE_TEST=1
"$@"
