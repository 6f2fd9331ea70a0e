#!/usr/bin/env bash
# Cuts the Japanese, Korean and Chinese font subsets in assets/fonts/cjk/ from
# Debian's Noto Sans CJK, in the Regular and the Bold weight (the kit's semibold and
# bold text), keeping exactly the characters of that language's translation document
# and of the native names of the four CJK languages (the Settings language list shows
# those in every language). Run it again after a
# change to ja.json, ko.json, zh-CN.json or zh-TW.json; the ui tests fail while a
# document holds a character its subset lacks.
#
# Needs (only to run this script, not to build): fonts-noto-cjk and fonttools
#   apt-get install fonts-noto-cjk fonttools
set -euo pipefail
cd "$(dirname "$0")/.."

fonts=/usr/share/fonts/opentype/noto
out=assets/fonts/cjk
# The native names of ja, ko, zh-CN and zh-TW, as in the language list.
names="日本語한국어简体中文繁體中文"

command -v pyftsubset >/dev/null || { echo "missing pyftsubset (apt-get install fonttools)" >&2; exit 1; }
py=""
for candidate in python3 /usr/bin/python3; do
  if "$candidate" -c 'import fontTools' 2>/dev/null; then py=$candidate; break; fi
done
[ -n "$py" ] || { echo "missing the fontTools Python module (apt-get install python3-fonttools)" >&2; exit 1; }
for weight in Regular Bold; do
  [ -f "$fonts/NotoSansCJK-$weight.ttc" ] || { echo "missing $fonts/NotoSansCJK-$weight.ttc (apt-get install fonts-noto-cjk)" >&2; exit 1; }
done
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# language code : face number in the collection : face tag
for entry in ja:0:JP ko:1:KR zh-CN:2:SC zh-TW:3:TC; do
  IFS=: read -r lang face tag <<<"$entry"
  # Every character above U+007F of the document's texts and of the names, one
  # per line as U+XXXX, sorted.
  "$py" - "assets/i18n/$lang.json" "$names" >"$work/$lang.txt" <<'PY'
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    doc = json.load(f)
chars = {c for text in doc.values() for c in text} | set(sys.argv[2])
print("\n".join("U+%04X" % ord(c) for c in sorted(chars) if ord(c) > 0x7F))
PY
  for weight in Regular Bold; do
    collection=$fonts/NotoSansCJK-$weight.ttc
    family=$("$py" -c 'import sys; from fontTools.ttLib import TTFont; print(TTFont(sys.argv[1], fontNumber=int(sys.argv[2]))["name"].getDebugName(1))' "$collection" "$face")
    [ "$family" = "Noto Sans CJK $tag" ] || { echo "face $face of $collection is $family, not Noto Sans CJK $tag" >&2; exit 1; }
    subset=$out/NotoSansCJK$tag-$weight-subset.otf
    pyftsubset "$collection" --font-number="$face" \
      --unicodes-file="$work/$lang.txt" \
      --layout-features='' --no-hinting --notdef-outline \
      --drop-tables+=BASE,GDEF,GPOS,GSUB,VORG,vhea,vmtx \
      --name-IDs=0,1,2,3,4,5,6,7,8,9,11,13,14 \
      --output-file="$subset"
    echo "$subset: $(grep -c . "$work/$lang.txt") characters, $(stat -c %s "$subset") bytes"
  done
done
