#!/usr/bin/env bash
# Builds the client and starts it. The service's address is the build's own, or the
# value of MIRELOFT_API when that is set.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target Mireloft
exec build/release/Mireloft "$@"
