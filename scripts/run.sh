#!/usr/bin/env bash
# Builds the client and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)"
if [ ! -x build/release/Mireloft ]; then
  echo "Mireloft: the window is not built yet; only the library and its tests exist so far." >&2
  exit 1
fi
exec build/release/Mireloft "$@"
