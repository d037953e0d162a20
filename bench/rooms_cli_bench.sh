#!/usr/bin/env bash
# kivo-rooms against what a user would type instead, end to end over
# loopback: both fetch the same page from kivo-demo-site and list the rooms,
# on a 10 MB page with 20,000 room markers and on a 200 KB one with 400. Runs
# alternate (the one that goes first changes every round); printed are the
# minimum, median and maximum of each side's times and of the per-round
# ratios, kivo-rooms' peak memory (with /usr/bin/time), and the start-up
# alone (--version against curl --version).
#
#   bench/rooms_cli_bench.sh [BUILD_DIR] [ROUNDS]    (defaults: build 10)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
rounds=${2:-10}
pattern='data-sid="([0-9]+)" data-ssid="[0-9]+" data-uid="[0-9]+"'

rooms_cli=$build/src/rooms/kivo-rooms
demo_site=$build/src/demo/kivo-demo-site
for binary in "$rooms_cli" "$demo_site"; do
  [[ -x $binary ]] || {
    echo "bench: $binary missing; build it: cmake --build $build --target kivo-rooms kivo-demo-site" >&2
    exit 1
  }
done
command -v curl >/dev/null || { echo "bench: curl missing" >&2; exit 1; }

# Both sides go straight to 127.0.0.1.
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

workdir=$(mktemp -d)
site_pid=""
stop_site() {
  [[ -z $site_pid ]] || kill -TERM "$site_pid" 2>/dev/null || true
  [[ -z $site_pid ]] || wait "$site_pid" 2>/dev/null || true
  site_pid=""
}
cleanup() {
  stop_site
  rm -rf "$workdir"
}
trap cleanup EXIT

# Microseconds of one run, output discarded.
time_us() {
  local start=${EPOCHREALTIME//[.,]/}
  "$@" >/dev/null
  echo $((${EPOCHREALTIME//[.,]/} - start))
}

# min, median and max of the numbers on stdin, one a line.
spread() {
  sort -g | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    print v[1], m, v[NR] }'
}

# Serves a page with $1 rooms; sets url.
start_site() {
  "$demo_site" --rooms "$1" >"$workdir/site.log" 2>&1 &
  site_pid=$!
  local line=""
  for _ in $(seq 200); do
    line=$(head -n 1 "$workdir/site.log")
    [[ -n $line ]] && break
    sleep 0.05
  done
  [[ $line =~ 127\.0\.0\.1:([0-9]+)$ ]] || { echo "bench: demo site did not start: $line" >&2; exit 1; }
  url=http://127.0.0.1:${BASH_REMATCH[1]}/
}

run_rooms() { "$rooms_cli" "$url"; }
run_grep() { curl -s "$url" | grep -oiE "$pattern"; }

bench_page() {
  local rooms=$1
  start_site "$rooms"
  # Same page, same rooms, before anything is timed.
  local page_bytes rooms_lines grep_lines
  page_bytes=$(curl -s "$url" | wc -c)
  rooms_lines=$(run_rooms | wc -l)
  grep_lines=$(run_grep | wc -l)
  if ((rooms_lines != rooms || grep_lines != rooms)); then
    echo "bench: expected $rooms rooms, kivo-rooms listed $rooms_lines, grep $grep_lines" >&2
    exit 1
  fi
  local rooms_times=() grep_times=() ratios=() a b
  for ((i = 0; i < rounds; i++)); do
    if ((i % 2 == 0)); then
      a=$(time_us run_rooms)
      b=$(time_us run_grep)
    else
      b=$(time_us run_grep)
      a=$(time_us run_rooms)
    fi
    rooms_times+=("$a")
    grep_times+=("$b")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')")
  done
  local peak="n/a"
  if [[ -x /usr/bin/time ]]; then
    peak=$( { /usr/bin/time -f %M "$rooms_cli" "$url" >/dev/null; } 2>&1 | tail -n 1)
  fi
  stop_site
  local rs gs qs
  rs=$(printf '%s\n' "${rooms_times[@]}" | spread)
  gs=$(printf '%s\n' "${grep_times[@]}" | spread)
  qs=$(printf '%s\n' "${ratios[@]}" | spread)
  awk -v p="$page_bytes" -v n="$rooms" -v r="$rounds" -v rs="$rs" -v gs="$gs" -v qs="$qs" \
      -v peak="$peak" 'BEGIN {
    split(rs, a, " "); split(gs, b, " "); split(qs, q, " ")
    printf "page: %.2f MB, %d markers, %d rounds each; min / median / max:\n", p / 1048576, n, r
    printf "  kivo-rooms URL                %8.1f %8.1f %8.1f ms\n", a[1] / 1000, a[2] / 1000, a[3] / 1000
    printf "  curl -s URL | grep -oiE ...   %8.1f %8.1f %8.1f ms\n", b[1] / 1000, b[2] / 1000, b[3] / 1000
    printf "  ratio per round               %8.2f %8.2f %8.2f   (goal: at most 1.20)\n", q[1], q[2], q[3]
    if (peak != "n/a")
      printf "  kivo-rooms peak memory        %8.1f MB = %.2f x the page (goal: at most 2)\n",
             peak / 1024, peak * 1024 / p
  }'
}

bench_page 20000
bench_page 400

# Start-up alone.
startup_rooms=() startup_curl=()
for ((i = 0; i < rounds * 3; i++)); do
  startup_rooms+=("$(time_us "$rooms_cli" --version)")
  startup_curl+=("$(time_us curl --version)")
done
rs=$(printf '%s\n' "${startup_rooms[@]}" | spread)
cs=$(printf '%s\n' "${startup_curl[@]}" | spread)
awk -v rs="$rs" -v cs="$cs" 'BEGIN {
  split(rs, a, " "); split(cs, b, " ")
  printf "start-up, min / median / max:\n"
  printf "  kivo-rooms --version          %8.2f %8.2f %8.2f ms\n", a[1] / 1000, a[2] / 1000, a[3] / 1000
  printf "  curl --version                %8.2f %8.2f %8.2f ms\n", b[1] / 1000, b[2] / 1000, b[3] / 1000
}'
