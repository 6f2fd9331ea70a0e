#!/usr/bin/env bash
# Download benchmark, one command: builds the benchmark program and the stand-in
# service, serves one 1 GiB file from a local nginx (on tmpfs, on a loopback
# port), and downloads it into tmpfs with Mireloft (16 connections, through the
# service's link and DownloadManager::add_link), with aria2c -x16 -s16 -k8M and
# with one curl; once unthrottled and once with nginx's limit_rate per
# connection. Prints wall time, CPU seconds per GiB, peak RSS and MB/s of each,
# and the ratios. Last, a Mireloft download killed with SIGKILL mid-way shows how
# many finished chunks the kill lost.
#
#   bash bench/download_bench.sh            (environment: SIZE_MIB=1024 RATE=8m)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
size_mib=${SIZE_MIB:-1024}
rate=${RATE:-8m}
connections=16
build=${BUILD_DIR:-$root/build/bench}

echo "== building"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRELOFT_GUI=OFF -DMIRELOFT_TESTS=ON \
  -DMIRELOFT_BENCH=ON >/dev/null
cmake --build "$build" --target download_bench fake_service >/dev/null

work=$(mktemp -d /dev/shm/mireloft-bench.XXXXXX)
nginx_pid=""
service_pid=""
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  local p
  for _ in $(seq 1 200); do
    p=$((20000 + RANDOM % 30000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      echo "$p"
      return
    fi
  done
  echo "no free port" >&2
  exit 1
}

mkdir -p "$work/www" "$work/dl" "$work/nginx"
chmod 755 "$work" "$work/www" # nginx's workers run as an unprivileged user
echo "== making a ${size_mib} MiB file on tmpfs"
head -c "$((size_mib * 1048576))" /dev/urandom >"$work/www/big.bin"
chmod 644 "$work/www/big.bin"
bytes=$(stat -c %s "$work/www/big.bin")

port=$(free_port)
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 1024; }
http {
  log_format ranges '\$status \$body_bytes_sent "\$http_range"';
  access_log $work/nginx/access.log ranges;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    location /plain/ { alias $work/www/; }
    location /slow/ { alias $work/www/; limit_rate $rate; }
  }
}
EOF
nginx -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
nginx_pid=$!

"$build/fake_service" --port 0 >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
for _ in $(seq 1 100); do
  grep -q '^PORT ' "$work/service.out" 2>/dev/null && break
  sleep 0.05
done
api="http://127.0.0.1:$(sed -n 's/^PORT //p' "$work/service.out" | head -n1)"
for _ in $(seq 1 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/plain/" && break
  sleep 0.05
done

control() { curl -sf -X "$1" -H 'Content-Type: application/json' --data "${3:-}" "$api/_control$2"; }
json_field() { sed -n "s/.*\"$1\":\"\([^\"]*\)\".*/\1/p"; }
control POST /accounts '{"username":"bench","password":"bench"}' >/dev/null
token=$(control POST /tokens '{"username":"bench"}' | json_field token)
link_for() {
  local id
  id=$(curl -sf -X POST --data-binary '' \
    "$api/_control/files?owner=bench&name=big.bin&size=$bytes&external_url=http%3A%2F%2F127.0.0.1%3A$port%2F$1%2Fbig.bin" |
    json_field id)
  echo "$api/$id/file"
}

calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }

# runs NAME SETTING COMMAND...: times the command, checks the file, records a row.
rows=()
measure() {
  local name=$1 setting=$2
  shift 2
  rm -rf "$work/dl" && mkdir -p "$work/dl"
  sync
  if ! /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >"$work/out" 2>&1; then
    echo "$name ($setting) failed:" >&2
    cat "$work/out" >&2
    exit 1
  fi
  if ! cmp -s "$work/dl/big.bin" "$work/www/big.bin"; then
    echo "$name ($setting): the downloaded file differs" >&2
    exit 1
  fi
  read -r wall user sys rss <"$work/time"
  rows+=("$setting $name $wall $user $sys $rss")
  printf '%-10s %-9s %8.2f s %8.2f CPU s/GiB %8.1f MiB RSS %9.1f MB/s\n' "$setting" "$name" "$wall" \
    "$(calc "($user + $sys) * 1073741824 / $bytes")" "$(calc "$rss / 1024")" \
    "$(calc "$bytes / $wall / 1000000")"
}

run_all() {
  local setting=$1 path=$2
  local link
  link=$(link_for "$path")
  measure mireloft "$setting" "$build/download_bench" --api "$api" --token "$token" --link "$link" \
    --dir "$work/dl" --connections "$connections"
  measure aria2c "$setting" aria2c -x16 -s16 -k8M -d "$work/dl" -o big.bin --allow-overwrite=true \
    --auto-file-renaming=false --console-log-level=warn --summary-interval=0 --download-result=hide \
    "http://127.0.0.1:$port/$path/big.bin"
  measure curl "$setting" curl -sSf -o "$work/dl/big.bin" "http://127.0.0.1:$port/$path/big.bin"
}

echo "== downloads (file $bytes bytes, $connections connections, limit_rate $rate per connection when throttled)"
run_all unthrottled plain
run_all throttled slow

echo
echo "== figures"
value() {
  local setting=$1 name=$2 col=$3 r
  for r in "${rows[@]}"; do
    read -r s n wall user sys rss <<<"$r"
    if [ "$s" = "$setting" ] && [ "$n" = "$name" ]; then
      case $col in
        wall) echo "$wall" ;;
        cpu) calc "($user + $sys) * 1073741824 / $bytes" ;;
        rss) calc "$rss / 1024" ;;
        speed) calc "$bytes / $wall / 1000000" ;;
      esac
    fi
  done
}
rate_bytes=$(calc "$(echo "$rate" | sed -e 's/[mM]$/*1048576/' -e 's/[kK]$/*1024/')")
ideal=$(calc "$connections * $rate_bytes / 1000000")
printf 'unthrottled: Mireloft %.1f MB/s vs aria2c %.1f MB/s (x%.2f), CPU s/GiB %.2f vs %.2f (x%.2f), curl %.1f MB/s\n' \
  "$(value unthrottled mireloft speed)" "$(value unthrottled aria2c speed)" \
  "$(calc "$(value unthrottled mireloft speed) / $(value unthrottled aria2c speed)")" \
  "$(value unthrottled mireloft cpu)" "$(value unthrottled aria2c cpu)" \
  "$(calc "$(value unthrottled mireloft cpu) / $(value unthrottled aria2c cpu)")" \
  "$(value unthrottled curl speed)"
printf 'throttled:   ideal %.1f MB/s; Mireloft %.1f MB/s (%.1f %%), aria2c %.1f MB/s (%.1f %%), curl %.1f MB/s\n' \
  "$ideal" "$(value throttled mireloft speed)" "$(calc "100 * $(value throttled mireloft speed) / $ideal")" \
  "$(value throttled aria2c speed)" "$(calc "100 * $(value throttled aria2c speed) / $ideal")" \
  "$(value throttled curl speed)"
printf 'peak RSS:    Mireloft %.1f MiB (unthrottled), %.1f MiB (throttled)\n' \
  "$(value unthrottled mireloft rss)" "$(value throttled mireloft rss)"

echo
echo "== SIGKILL mid-download (throttled)"
rm -rf "$work/dl" && mkdir -p "$work/dl"
: >"$work/nginx/access.log"
link=$(link_for slow)
"$build/download_bench" --api "$api" --token "$token" --link "$link" --dir "$work/dl" \
  --connections "$connections" >/dev/null 2>&1 &
victim=$!
sleep "${KILL_AFTER:-5.5}"
kill -9 "$victim"
wait "$victim" 2>/dev/null || true
sleep 0.5 # nginx logs the cut requests once it notices
chunk=8388608
last_len=$((bytes - (bytes - 1) / chunk * chunk))
recorded=$(sed -n 's/.*"done":\[\([^]]*\)\].*/\1/p' "$work/dl/big.bin.mlpart.json" | tr ',' '\n' | grep -c . || true)
full=$(awk -v c="$chunk" -v l="$last_len" '$1 == 206 && ($2 == c || $2 == l) && $3 != "\"bytes=0-0\""' \
  "$work/nginx/access.log" | wc -l)
cut=$(awk -v c="$chunk" -v l="$last_len" '$1 == 206 && $2 != c && $2 != l && $3 != "\"bytes=0-0\""' \
  "$work/nginx/access.log" | wc -l)
echo "chunks complete on the wire before the kill: $full; in flight when killed: $cut"
echo "chunks recorded in the progress file: $recorded; complete chunks the kill lost: $((full - recorded))"
