#!/usr/bin/env bash
# Upload throughput on loopback: the same 1 GiB file sent to the stand-in
# storage by Mireloft (4 and 10 parallel parts), by N parallel `curl -T` PUTs of
# the same 16 MiB parts (the practical ceiling), and by one `curl -T` of the
# whole file. Every road ends with the service's /upload/complete, so each
# timing is that of a finished upload. Prints wall time, CPU seconds per GiB,
# peak RSS, MB/s and ratios.
#
#   bash bench/upload_bench.sh            (builds into build-bench first)
#   BUILD_DIR=... SIZE_MIB=1024 bash bench/upload_bench.sh
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-bench}"
SIZE_MIB="${SIZE_MIB:-1024}"
PART=$((16 * 1024 * 1024))

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRELOFT_GUI=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "${BUILD_JOBS:-3}" --target upload_bench fake_service >/dev/null

WORK="$(mktemp -d)"
SERVICE_PID=""
cleanup() {
  if [ -n "$SERVICE_PID" ]; then kill "$SERVICE_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# The stand-in service on a free loopback port.
"$BUILD_DIR/fake_service" >"$WORK/service.out" 2>"$WORK/service.err" &
SERVICE_PID=$!
for _ in $(seq 100); do
  grep -q '^PORT ' "$WORK/service.out" 2>/dev/null && break
  sleep 0.1
done
PORT="$(sed -n 's/^PORT //p' "$WORK/service.out")"
BASE="http://127.0.0.1:$PORT"
ctl() { curl -sS --fail -X "$1" -H 'Content-Type: application/json' "$BASE/_control$2" ${3:+--data "$3"}; }
json_get() { python3 -c 'import json,sys; print(json.load(sys.stdin)[sys.argv[1]])' "$1"; }
ctl POST /accounts '{"username":"bench","password":"bench-pw"}' >/dev/null
TOKEN="$(ctl POST /tokens '{"username":"bench"}' | json_get token)"
api() {
  curl -sS --fail -X "$1" -H "Authorization: Bearer $TOKEN" -H 'Content-Type: application/json' \
    "$BASE/api/desktop$2" ${3:+--data "$3"}
}

FILE="$WORK/bench.bin"
head -c "$((SIZE_MIB * 1024 * 1024))" /dev/urandom >"$FILE"
SIZE="$(stat -c %s "$FILE")"
cat "$FILE" >/dev/null # warm the page cache for every contender alike

# Each measured run appends "name wall user sys maxrss_kib" to this file.
RESULTS="$WORK/results"
: >"$RESULTS"
: >"$WORK/sent" # "name seconds": when the last byte had been sent, before the completion
measure() {
  local name="$1"
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$WORK/time" "$@" >"$WORK/out" 2>"$WORK/err" || {
    echo "$name failed:" >&2
    cat "$WORK/out" "$WORK/err" >&2
    exit 1
  }
  echo "$name $(cat "$WORK/time")" >>"$RESULTS"
}

clear_files() {
  # The stand-in keeps every upload in memory: drop the finished ones.
  local ids
  ids="$(api GET '/files?page=1&perPage=1000' |
    python3 -c 'import json,sys; print(",".join(str(f["numericId"]) for f in json.load(sys.stdin)["files"]))')"
  if [ -n "$ids" ]; then
    api POST /files/delete "{\"ids\":[$ids],\"permanent\":true}" >/dev/null || true
  fi
}

# Mireloft.
for parts in 4 10; do
  measure "mireloft-$parts" "$BUILD_DIR/upload_bench" --base "$BASE" --token "$TOKEN" --parts "$parts" \
    --uploads 1 "$FILE"
  echo "mireloft-$parts $(sed -n 's/^sent_seconds //p' "$WORK/out")" >>"$WORK/sent"
  grep -q '^link ' "$WORK/out" || {
    echo "no link from mireloft-$parts" >&2
    exit 1
  }
  clear_files
done

# N parallel curl PUTs of the same 16 MiB parts, then the same completion call
# Mireloft makes (the service's part of the work is the same for both).
split -b "$PART" -d -a 4 "$FILE" "$WORK/part."
COUNT="$(ls "$WORK"/part.* | wc -l)"
urlq() { python3 -c 'import urllib.parse,sys; print(urllib.parse.quote(sys.argv[1], safe=""))' "$1"; }
# The timed part: the PUTs, then /upload/complete with the ETags they gave.
cat >"$WORK/curl_parallel.sh" <<'EOS'
set -euo pipefail
work="$1" n="$2" token="$3" complete_url="$4"
declare -A part_of
while read -r url number; do part_of["$url"]="$number"; done <"$work/map"
start=$(date +%s%N)
xargs -a "$work/jobs" -d '\n' -P "$n" -n 2 curl -sS --fail -o /dev/null -w '%{url} %header{etag}\n' -T >"$work/etags"
echo "$start $(date +%s%N)" >"$work/sent_seconds"
declare -a tags
while read -r url etag; do tags[${part_of[$url]}]="$etag"; done <"$work/etags"
parts=""
for number in "${!tags[@]}"; do
  etag="${tags[$number]//\"/\\\"}"
  parts+="${parts:+,}{\"ETag\":\"$etag\",\"PartNumber\":$number}"
done
body="{\"MultipartUpload\":{\"Parts\":[$parts]},$(cat "$work/body_rest")"
curl -sS --fail -o /dev/null -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  --data "$body" "$complete_url"
EOS
for n in 4 10; do
  start="$(api POST /upload/start "{\"description\":\"\",\"file\":\"bench.bin\",\"fileSize\":$SIZE,\"folder\":null,\"password\":\"\",\"visibility\":1}")"
  upload_id="$(echo "$start" | json_get uploadId)"
  key="$(echo "$start" | json_get key)"
  provider="$(echo "$start" | json_get providerId)"
  echo "$start" | python3 -c 'import json,sys; s=json.load(sys.stdin); print(json.dumps({"UploadId": s["uploadId"], "filesize": int(sys.argv[1]), "metadata": s["metadata"]})[1:])' "$SIZE" >"$WORK/body_rest"
  : >"$WORK/jobs"
  : >"$WORK/map"
  for ((i = 1; i <= COUNT; i++)); do
    url="$(api GET "/upload/chunk-url?uploadId=$upload_id&part-number=$i&key=$(urlq "$key")&providerId=$provider" | json_get url)"
    printf '%s\n%s\n' "$WORK/part.$(printf %04d $((i - 1)))" "$url" >>"$WORK/jobs"
    printf '%s %s\n' "$url" "$i" >>"$WORK/map"
  done
  measure "curl-parallel-$n" bash "$WORK/curl_parallel.sh" "$WORK" "$n" "$TOKEN" \
    "$BASE/api/desktop/upload/complete?key=$(urlq "$key")&providerId=$provider"
  echo "curl-parallel-$n $(cat "$WORK/sent_seconds")" >>"$WORK/sent"
  clear_files
done

# One curl PUT of the whole file (a simple upload), then its completion.
ctl POST /settings "{\"multipart_threshold\":$((SIZE + 1))}" >/dev/null
start="$(api POST /upload/start "{\"description\":\"\",\"file\":\"bench.bin\",\"fileSize\":$SIZE,\"folder\":null,\"password\":\"\",\"visibility\":1}")"
put_url="$(echo "$start" | json_get putUrl)"
key="$(echo "$start" | json_get key)"
provider="$(echo "$start" | json_get providerId)"
echo "$start" | python3 -c 'import json,sys; s=json.load(sys.stdin); print(json.dumps({"filesize": int(sys.argv[1]), "metadata": s["metadata"]}))' "$SIZE" >"$WORK/single_body"
measure "curl-single" bash -c 'curl -sS --fail -o /dev/null -T "$1" "$2" &&
  curl -sS --fail -o /dev/null -X POST -H "Authorization: Bearer $3" -H "Content-Type: application/json" \
    --data @"$4" "$5"' _ "$FILE" "$put_url" "$TOKEN" "$WORK/single_body" \
  "$BASE/api/desktop/upload/complete?key=$(urlq "$key")&providerId=$provider"

python3 - "$RESULTS" "$SIZE" "$WORK/sent" <<'EOF'
import sys
rows = {}
for line in open(sys.argv[1]):
    name, wall, user, sys_, rss = line.split()
    rows[name] = (float(wall), float(user) + float(sys_), int(rss))
size = int(sys.argv[2])
gib = size / 2**30
print(f"file: {size} bytes ({gib:.2f} GiB), parts of 16 MiB, loopback; every run includes /upload/complete")
print(f"{'run':<18}{'wall s':>9}{'CPU s/GiB':>11}{'peak RSS MiB':>14}{'MB/s':>9}")
for name, (wall, cpu, rss) in rows.items():
    print(f"{name:<18}{wall:>9.2f}{cpu / gib:>11.2f}{rss / 1024:>14.1f}{size / 1e6 / wall:>9.1f}")
print()
for n in (4, 10):
    m, c = rows[f"mireloft-{n}"], rows[f"curl-parallel-{n}"]
    print(f"{n:>2} parts: throughput {c[0] / m[0] * 100:5.1f} % of parallel curl (target >= 90 %), "
          f"CPU {m[1] / c[1] * 100:5.1f} % of the curl processes (target <= 100 %), "
          f"peak RSS {m[2] / 1024:.1f} MiB (target < 64 MiB)")
sent = {}
for line in open(sys.argv[3]):
    f = line.split()
    sent[f[0]] = float(f[1]) if len(f) == 2 else (int(f[2]) - int(f[1])) / 1e9
print()
print("transfer phase alone (until the last byte was sent, before the completion call):")
for n in (4, 10):
    m, c = sent[f"mireloft-{n}"], sent[f"curl-parallel-{n}"]
    print(f"{n:>2} parts: mireloft {m:.2f} s ({size / 1e6 / m:.0f} MB/s), parallel curl {c:.2f} s "
          f"({size / 1e6 / c:.0f} MB/s): {c / m * 100:.1f} %")
print()
s = rows["curl-single"]
for n in (4, 10):
    print(f"mireloft-{n} vs one curl of the whole file: {s[0] / rows[f'mireloft-{n}'][0]:.2f}x")
EOF
