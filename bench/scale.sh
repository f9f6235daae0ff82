#!/usr/bin/env bash
# A large site: N simulated devices (default 10, 100 and 1000) with 200 events each in ring
# mode, one ixan-sim process serving them all, polled by `pollwerk debug` (one cycle) into
# a fresh embedded database and, with the test services running (scripts/test-services),
# into PostgreSQL through ODBC. For each N: the first cycle (every event new) and the
# second (every event a repeat), wall time, events/s and peak memory; then the same with 5%
# of the devices never answering (they hold their exchange until the deadline), and when
# every answering device's events were stored, counted from the cycle's start. Baseline in
# the same run: one device with the same number of events (N x 200), first cycle.
# Usage: bench/scale.sh [N ...]   (IXAN_BUILD_DIR: build folder, default build-bench;
#        PARALLEL: [Global] parallel, default 100; DEADLINE: seconds, default 15)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${IXAN_BUILD_DIR:-$root/build-bench}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10 100 1000)
events=200
parallel=${PARALLEL:-100}
deadline=${DEADLINE:-15}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DIXAN_BUILD_TESTS=OFF -DIXAN_BUILD_GUI=OFF >/dev/null
fi
ninja -C "$build" ixan-sim pollwerk >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# start_sim NAME COUNT ARGS...: one process with COUNT devices; their ports in NAME.ports
start_sim() {
  local name=$1 count=$2; shift 2
  local listen=()
  for _ in $(seq "$count"); do listen+=(--listen 127.0.0.1:0); done
  "$build/tools/ixan-sim" "${listen[@]}" --threads 1 "$@" >"$work/$name.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 600); do
    [ "$(grep -c '^listening on' "$work/$name.out" || true)" -ge "$count" ] && break
    sleep 0.1
  done
  sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$work/$name.out" > "$work/$name.ports"
  [ "$(wc -l < "$work/$name.ports")" -eq "$count" ] || { echo "ixan-sim $name did not start" >&2; exit 1; }
}

schema="$root/events/schema/z_servicelog.sqlite.sql"
db="$work/ixan_log.db"
printf 'path=%s\nmdb_path=%s\n' "$work/ixan.ini" "$db" > "$work/registry"
export IXAN_REGISTRY="$work/registry"

have_pg=0
if [ -n "${IXAN_TEST_PG_DSN:-}" ]; then
  have_pg=1
  export PGPASSWORD=$IXAN_TEST_PG_PASS
fi
pg() { psql -q -h 127.0.0.1 -p "$IXAN_TEST_PG_PORT" -U "$IXAN_TEST_PG_USER" -d ixan_test "$@"; }

# write_config TARGET PORTFILE...: the devices of the port files, in that order
write_config() {
  local target=$1; shift
  {
    printf '[Global]\nlog=%s\nparallel=%s\ndeadline=%s\n' "$work/ixansys.log" "$parallel" "$deadline"
    if [ "$target" = sqlite ]; then
      printf 'dsn=nodsn\n'
    else
      printf 'dsn=%s\nuser=%s\npass=%s\n' "$IXAN_TEST_PG_DSN" "$IXAN_TEST_PG_USER" "$IXAN_TEST_PG_PASS"
    fi
    cat "$@" | while read -r port; do
      printf '[127.0.0.1]\nport=%s\nuser=Service\npass=Fenwix\n' "$port"
    done
  } > "$work/ixan.ini"
}
fresh() {
  if [ "$1" = sqlite ]; then
    rm -f "$db" "$db-wal" "$db-shm"; sqlite3 "$db" < "$schema" >/dev/null
  else
    pg -c 'TRUNCATE Z_servicelog;'
  fi
}
rows() {
  if [ "$1" = sqlite ]; then sqlite3 "$db" 'SELECT count(*) FROM Z_servicelog;' 2>/dev/null || echo 0
  else pg -At -c 'SELECT count(*) FROM Z_servicelog;'; fi
}

# cycle TARGET EXPECTED: one pollwerk debug; prints "wall_s stored_at_s peak_kib rows"
cycle() {
  local target=$1 expected=$2
  local start; start=$(date +%s.%N)
  /usr/bin/time -f '%e %M' -o "$work/time" "$build/service/pollwerk" debug >/dev/null 2>&1 &
  local pid=$!
  local stored_at=""
  while kill -0 "$pid" 2>/dev/null; do
    if [ -z "$stored_at" ] && [ "$(rows "$target")" -ge "$expected" ]; then
      stored_at=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {printf "%.2f", b - a}')
    fi
    sleep 0.25
  done
  wait "$pid" || true
  read -r wall peak < "$work/time"
  [ -n "$stored_at" ] || stored_at=$wall
  echo "$wall $stored_at $peak $(rows "$target")"
}

targets=(sqlite)
[ "$have_pg" -eq 1 ] && targets+=(postgresql)
printf '%-10s %6s %5s %6s %8s %10s %10s %9s %7s\n' target devices dead cycle wall_s stored_at_s events/s peak_MiB ratio
for n in "${sizes[@]}"; do
  dead=$(( n / 20 )); [ "$dead" -ge 1 ] || dead=1
  start_sim "live$n" "$n" --events "$events" --seed 5 --mode ring
  start_sim "dead$n" "$dead" --delay-ms 3600000
  start_sim "one$n" 1 --events $(( n * events )) --seed 5 --mode ring
  for target in "${targets[@]}"; do
    write_config "$target" "$work/one$n.ports"; fresh "$target"
    read -r base_wall _ _ _ < <(cycle "$target" $(( n * events )))
    for variant in all dead; do
      if [ "$variant" = all ]; then
        write_config "$target" "$work/live$n.ports"; answering=$n; silent=0
      else
        # the silent devices first in the file: nothing may wait for them
        write_config "$target" "$work/dead$n.ports" "$work/live$n.ports"
        answering=$n; silent=$dead
      fi
      fresh "$target"
      for which in first second; do
        read -r wall stored_at peak got < <(cycle "$target" $(( answering * events )))
        [ "$got" -eq $(( answering * events )) ] || { echo "$target N=$n: $got of $(( answering * events )) rows" >&2; exit 1; }
        if [ "$which" = second ]; then
          # every row is there before the cycle begins: only the wall time tells
          if [ "$silent" -eq 0 ]; then stored_at=$wall; else stored_at="-"; fi
        fi
        if [ "$stored_at" = "-" ]; then
          rate="-"; ratio="-"
        else
          rate=$(awk -v e=$(( answering * events )) -v t="$stored_at" 'BEGIN {printf "%.0f", e / t}')
          ratio=$(awk -v t="$stored_at" -v b="$base_wall" 'BEGIN {printf "%.2f", t / b}')
        fi
        printf '%-10s %6s %5s %6s %8s %10s %10s %9s %7s\n' "$target" "$n" "$silent" "$which" \
          "$wall" "$stored_at" "$rate" "$(( peak / 1024 ))" "$ratio"
      done
    done
    printf '%-10s %6s %5s %6s %8s %10s %10s %9s %7s\n' "$target" 1 0 "base" "$base_wall" "$base_wall" \
      "$(awk -v e=$(( n * events )) -v t="$base_wall" 'BEGIN {printf "%.0f", e / t}')" "-" "1.00"
  done
done
echo "stored_at_s: first cycle, when every answering device's events were in the table (polled"
echo "every 0.25 s); second cycle without silent devices, the wall time"
echo "ratio: stored_at_s / one device with N x $events events (first cycle)"
