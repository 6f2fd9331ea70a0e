#!/usr/bin/env bash
# Installs everything the build, the tests, the GUI tests and the benchmarks need
# on a Debian 12 machine. Safe to run more than once.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-format git ca-certificates
  # unpacks Debian's Dear ImGui sources (below)
  dpkg-dev xz-utils
  # libraries
  libcurl4-openssl-dev nlohmann-json3-dev libsodium-dev libsecret-1-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev libicu-dev
  libimgui-dev libglfw3-dev libgl-dev libstb-dev
  # system fonts for characters the embedded fonts lack, found through fontconfig
  libfontconfig1-dev fontconfig fonts-noto-core fonts-noto-cjk
  # a colour emoji font, which the kit must never load
  fonts-noto-color-emoji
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

# Dear ImGui's sources, the same version as Debian's libimgui-dev, which the build
# compiles with 32-bit characters (Debian's library keeps 16-bit ones, which lose
# every character above U+FFFF). They come from Debian's source package of that
# version through a source list of our own, made from the machine's archive entries;
# the machine's apt configuration is left as it is. Nothing is fetched at build time.
bash "$(dirname "$0")/fetch_imgui.sh"
