#!/usr/bin/env bash
# Download benchmark, one command: builds the benchmark program and the stand-in
# service, serves one 1 GiB file from a local nginx (on tmpfs, on a loopback
# port), and downloads it into tmpfs with Mireloft (16 connections, through the
# service's link and DownloadManager::add_link), with aria2c -x16 -s16 -k8M and
# with one curl; once unthrottled and once with nginx's limit_rate per
# connection. Prints wall time, CPU seconds per GiB, peak RSS and MB/s of each,
# and the ratios. Then the time from adding a link of a 1-byte file to its `Done`
# (median of TINY_RUNS runs), and a folder link of 300 files of 1 MiB and 20 of
# 50 MiB downloaded N files at once (N from FOLDER_DOWNLOADS; 16 connections per
# file) beside aria2c -j N on the same addresses, with Mireloft's peak RSS; each
# figure is printed beside its target. Last, a Mireloft download killed with
# SIGKILL mid-way shows how many finished chunks the kill lost.
#
#   bash bench/download_bench.sh   (environment: SIZE_MIB=1024 RATE=8m TINY_RUNS=15
#                                   FOLDER_DOWNLOADS="3 10" CASES="big tiny folder kill")
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
size_mib=${SIZE_MIB:-1024}
rate=${RATE:-8m}
connections=16
tiny_runs=${TINY_RUNS:-15}
folder_downloads=${FOLDER_DOWNLOADS:-3 10}
cases=" ${CASES:-big tiny folder kill} "
build=${BUILD_DIR:-$root/build/bench}

echo "== building"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRELOFT_GUI=OFF -DMIRELOFT_TESTS=ON \
  -DMIRELOFT_BENCH=ON >/dev/null
cmake --build "$build" -j "${BUILD_JOBS:-3}" --target download_bench fake_service >/dev/null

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
if [[ $cases == *" big "* || $cases == *" kill "* ]]; then
  echo "== making a ${size_mib} MiB file on tmpfs"
  head -c "$((size_mib * 1048576))" /dev/urandom >"$work/www/big.bin"
else
  : >"$work/www/big.bin"
fi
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
# file_for URL_PATH NAME SIZE [FOLDER]: a file of the service kept at nginx's /URL_PATH; gives its id.
file_for() {
  local extra=""
  [ -n "${4:-}" ] && extra="&folder=$4"
  curl -sf -X POST --data-binary '' \
    "$api/_control/files?owner=bench&name=$2&size=$3$extra&external_url=http%3A%2F%2F127.0.0.1%3A$port%2F${1//\//%2F}" |
    json_field id
}
link_for() { echo "$api/$(file_for "$1/big.bin" big.bin "$bytes")/file"; }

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

big_case() {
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
}

# The time from add_link to `Done` of a 1-byte file (API call, probe, one read, rename).
tiny_case() {
  echo
  echo "== 1-byte link to Done ($tiny_runs runs, each a fresh process)"
  printf 'x' >"$work/www/tiny.bin"
  chmod 644 "$work/www/tiny.bin"
  local times=() i out
  for i in $(seq 1 "$tiny_runs"); do
    rm -rf "$work/dl" && mkdir -p "$work/dl"
    out=$("$build/download_bench" --api "$api" --token "$token" --dir "$work/dl" \
      --link "$api/$(file_for plain/tiny.bin tiny.bin 1)/file")
    if [ "$(cat "$work/dl/tiny.bin")" != "x" ]; then
      echo "1-byte download $i failed: $out" >&2
      exit 1
    fi
    times+=("$(sed -n 's/^link_to_done \([0-9.]*\) ms$/\1/p' <<<"$out")")
  done
  local sorted median
  sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  median=$(sed -n "$(((tiny_runs + 1) / 2))p" <<<"$sorted")
  printf '1-byte link to Done: median %.1f ms, best %.1f ms, worst %.1f ms (target: within 100 ms)\n' \
    "$median" "$(head -n1 <<<"$sorted")" "$(tail -n1 <<<"$sorted")"
}

# A folder link of 300 files of 1 MiB and 20 of 50 MiB, N at once, beside aria2c -j N.
folder_case() {
  echo
  echo "== folder of 320 files (300 x 1 MiB, 20 x 50 MiB), $connections connections per file"
  mkdir -p "$work/www/set"
  chmod 755 "$work/www/set"
  local i name size folder folder_id folder_num
  folder=$(control POST /folders '{"owner":"bench","name":"set"}')
  folder_num=$(sed -n 's/.*"numericId":\([0-9]*\).*/\1/p' <<<"$folder")
  folder_id=$(json_field id <<<"$folder")
  : >"$work/urls"
  for i in $(seq 1 320); do
    if [ "$i" -le 300 ]; then size=1; else size=50; fi
    name=$(printf 'f%03d.bin' "$i")
    head -c "$((size * 1048576))" /dev/urandom >"$work/www/set/$name"
    file_for "plain/set/$name" "$name" "$((size * 1048576))" "$folder_num" >/dev/null
    echo "http://127.0.0.1:$port/plain/set/$name" >>"$work/urls"
  done
  chmod 644 "$work/www/set/"*
  local total
  total=$(du -sb "$work/www/set" | cut -f1)
  check_set() {
    local name
    for name in $(ls "$work/www/set"); do
      if ! cmp -s "$1/$name" "$work/www/set/$name"; then
        echo "$2: $name differs or is missing" >&2
        exit 1
      fi
    done
  }
  local n wall_m wall_a rss_m cpu_m cpu_a user sys rss
  for n in $folder_downloads; do
    rm -rf "$work/dl" && mkdir -p "$work/dl"
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$build/download_bench" --api "$api" --token "$token" \
      --link "$api/$folder_id/folder" --dir "$work/dl" --connections "$connections" --downloads "$n" --quiet 1 --timeout 600 \
      >"$work/out" 2>&1 || { cat "$work/out" >&2; exit 1; }
    check_set "$work/dl/set" "Mireloft -j $n"
    read -r wall_m user sys rss_m <"$work/time"
    cpu_m=$(calc "$user + $sys")
    rm -rf "$work/dl" && mkdir -p "$work/dl"
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" aria2c -j "$n" -x16 -s16 -k8M -d "$work/dl" -i "$work/urls" \
      --allow-overwrite=true --auto-file-renaming=false --console-log-level=warn --summary-interval=0 \
      --download-result=hide >"$work/out" 2>&1 || { cat "$work/out" >&2; exit 1; }
    check_set "$work/dl" "aria2c -j $n"
    read -r wall_a user sys rss <"$work/time"
    cpu_a=$(calc "$user + $sys")
    printf '%2d at once: Mireloft %6.2f s (%6.1f MB/s, CPU %.2f s, peak RSS %.1f MiB), aria2c -j %d %6.2f s (CPU %.2f s)\n' \
      "$n" "$wall_m" "$(calc "$total / $wall_m / 1000000")" "$cpu_m" "$(calc "$rss_m / 1024")" "$n" "$wall_a" "$cpu_a"
    printf '            time x%.2f of aria2c (target: at most x1.50)' "$(calc "$wall_m / $wall_a")"
    if [ "$n" -eq 10 ]; then
      printf '; peak RSS %.1f MiB with 10 downloads of %d connections (target: at most 64 MiB)' \
        "$(calc "$rss_m / 1024")" "$connections"
    fi
    echo
  done

  # Every file long enough for all 16 connections: 10 files of 128 MiB, 10 at once.
  local ten ten_id
  ten=$(control POST /folders '{"owner":"bench","name":"ten"}')
  mkdir -p "$work/www/ten"
  chmod 755 "$work/www/ten"
  for i in $(seq 1 10); do
    name=$(printf 't%02d.bin' "$i")
    head -c $((128 * 1048576)) /dev/urandom >"$work/www/ten/$name"
    chmod 644 "$work/www/ten/$name"
    file_for "plain/ten/$name" "$name" $((128 * 1048576)) "$(sed -n 's/.*"numericId":\([0-9]*\).*/\1/p' <<<"$ten")" \
      >/dev/null
  done
  ten_id=$(json_field id <<<"$ten")
  rm -rf "$work/dl" && mkdir -p "$work/dl"
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$build/download_bench" --api "$api" --token "$token" \
    --link "$api/$ten_id/folder" --dir "$work/dl" --connections "$connections" --downloads 10 --quiet 1 \
    --timeout 600 >"$work/out" 2>&1 || { cat "$work/out" >&2; exit 1; }
  for name in $(ls "$work/www/ten"); do
    cmp -s "$work/dl/ten/$name" "$work/www/ten/$name" || { echo "ten: $name differs" >&2; exit 1; }
  done
  read -r wall_m user sys rss_m <"$work/time"
  printf '10 x 128 MiB, 10 at once: Mireloft %.2f s, peak RSS %.1f MiB with 10 downloads of %d connections each (target: at most 64 MiB)\n' \
    "$wall_m" "$(calc "$rss_m / 1024")" "$connections"
  rm -rf "$work/www/ten" "$work/dl"
}

kill_case() {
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
}

[[ $cases == *" big "* ]] && big_case
[[ $cases == *" tiny "* ]] && tiny_case
[[ $cases == *" folder "* ]] && folder_case
[[ $cases == *" kill "* ]] && kill_case
exit 0
