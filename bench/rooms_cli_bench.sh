#!/usr/bin/env bash
# kivo-rooms against what a user would type instead, end to end over
# loopback: both fetch the same 10 MB page with 20,000 room markers from
# kivo-demo-site and list the rooms. Runs alternate (the one that goes first
# changes every round); the medians and their ratio are printed.
#
#   bench/rooms_cli_bench.sh [BUILD_DIR] [ROUNDS]    (defaults: build 10)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
rounds=${2:-10}
rooms=20000
pattern='data-sid="([0-9]+)" data-ssid="[0-9]+" data-uid="[0-9]+"'

rooms_cli=$build/src/app/rooms/kivo-rooms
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
cleanup() {
  [[ -z $site_pid ]] || kill -TERM "$site_pid" 2>/dev/null || true
  [[ -z $site_pid ]] || wait "$site_pid" 2>/dev/null || true
  rm -rf "$workdir"
}
trap cleanup EXIT

"$demo_site" --rooms "$rooms" >"$workdir/site.log" 2>&1 &
site_pid=$!
line=""
for _ in $(seq 200); do
  line=$(head -n 1 "$workdir/site.log")
  [[ -n $line ]] && break
  sleep 0.05
done
[[ $line =~ 127\.0\.0\.1:([0-9]+)$ ]] || { echo "bench: demo site did not start: $line" >&2; exit 1; }
url=http://127.0.0.1:${BASH_REMATCH[1]}/

run_rooms() { "$rooms_cli" "$url"; }
run_grep() { curl -s "$url" | grep -oiE "$pattern"; }

# Same page, same rooms, before anything is timed.
page_bytes=$(curl -s "$url" | wc -c)
rooms_lines=$(run_rooms | wc -l)
grep_lines=$(run_grep | wc -l)
if ((rooms_lines != rooms || grep_lines != rooms)); then
  echo "bench: expected $rooms rooms, kivo-rooms listed $rooms_lines, grep $grep_lines" >&2
  exit 1
fi

# Microseconds of one run, output discarded.
time_us() {
  local start=${EPOCHREALTIME//[.,]/}
  "$@" >/dev/null
  echo $((${EPOCHREALTIME//[.,]/} - start))
}

median() {
  sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

rooms_times=()
grep_times=()
for ((i = 0; i < rounds; i++)); do
  if ((i % 2 == 0)); then
    rooms_times+=("$(time_us run_rooms)")
    grep_times+=("$(time_us run_grep)")
  else
    grep_times+=("$(time_us run_grep)")
    rooms_times+=("$(time_us run_rooms)")
  fi
done

rooms_median=$(printf '%s\n' "${rooms_times[@]}" | median)
grep_median=$(printf '%s\n' "${grep_times[@]}" | median)
awk -v p="$page_bytes" -v n="$rooms" -v r="$rounds" -v a="$rooms_median" -v b="$grep_median" 'BEGIN {
  printf "page: %.1f MB, %d markers, %d rounds each, medians:\n", p / 1048576, n, r
  printf "  kivo-rooms URL                %8.1f ms\n", a / 1000
  printf "  curl -s URL | grep -oiE ...   %8.1f ms\n", b / 1000
  printf "  ratio kivo-rooms / curl+grep  %8.2f  (goal: at most 1.50)\n", a / b
}'
