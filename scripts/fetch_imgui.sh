#!/usr/bin/env bash
# Puts Debian's source package of Dear ImGui (the version of libimgui-dev) into
# third_party/imgui, where the build finds it. The machine's apt configuration is not
# changed: the source entries live in a folder of this script's own, made from the
# machine's archive entries with their type turned to deb-src, and apt checks the
# package against the archive's signed index as for any other download. Safe to run
# again: a folder that already holds this version is kept.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
version=$(dpkg-query -W -f='${source:Version}' libimgui-dev)
dest=$root/third_party/imgui
if [ -f "$dest/.debian-version" ] && [ "$(cat "$dest/.debian-version")" = "$version" ] && [ -f "$dest/imgui.cpp" ]; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sources.list.d" "$work/lists/partial" "$work/cache/archives/partial" "$work/get"

# deb822 files: their "Types: deb" lines become "Types: deb-src".
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  sed -E 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/' "$f" >"$work/sources.list.d/$(basename "$f")"
done
# One-line entries: each "deb" line becomes a "deb-src" line.
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f" >"$work/sources.list.d/$(basename "$f").list"
done

apt_opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/sources.list.d"
  -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache" -o APT::Sandbox::User=root)
apt-get "${apt_opts[@]}" update >/dev/null
(cd "$work/get" && apt-get "${apt_opts[@]}" source "imgui=$version" >/dev/null)

unpacked=$(find "$work/get" -mindepth 1 -maxdepth 1 -type d -name 'imgui-*' | head -n 1)
if [ -z "$unpacked" ] || [ ! -f "$unpacked/imgui.cpp" ]; then
  echo "fetch_imgui: the source package imgui $version did not unpack" >&2
  exit 1
fi
echo "$version" >"$unpacked/.debian-version"
rm -rf "$dest"
mkdir -p "$(dirname "$dest")"
mv "$unpacked" "$dest"
echo "Dear ImGui $version sources in $dest"
