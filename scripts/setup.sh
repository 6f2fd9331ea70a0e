#!/usr/bin/env bash
# Installs everything the build, the tests, the GUI tests and the benchmarks need
# on a Debian 12 machine. Safe to run more than once.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-format git ca-certificates
  # libraries
  libcurl4-openssl-dev nlohmann-json3-dev libsodium-dev libsecret-1-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev libicu-dev
  libimgui-dev libglfw3-dev libgl-dev libstb-dev
  # system fonts for characters the embedded fonts lack, found through fontconfig
  libfontconfig1-dev fontconfig fonts-noto-core fonts-noto-cjk
  # secret service for the key store tests
  dbus dbus-x11 gnome-keyring
  # a locale with a decimal comma for the formatting tests
  locales
  # GUI tests: virtual X server, software OpenGL, input and screenshots
  xvfb xauth libgl1-mesa-dri libglx-mesa0 mesa-utils xdotool x11-apps imagemagick libx11-dev
  # benchmarks
  nginx-light aria2 curl time
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${packages[@]}"
# Formatting must not follow the C locale; its test switches to this one.
$SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
