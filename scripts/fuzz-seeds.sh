#!/usr/bin/env bash
# Seeds the receive targets from real sessions: bms-cli against bms-sim with
# --capture (direct, relay and serial, live data, cells, every parameter),
# each capture cut into seeds by bms-fuzz-seeds.
#   scripts/fuzz-seeds.sh [BUILD] [FUZZ_BUILD]   (default build, build-fuzz)
# BUILD holds bms-sim and bms-cli, FUZZ_BUILD bms-fuzz-seeds. New seeds go to
# fuzz/corpus/<target>/, named by content; minimise with scripts/fuzz.sh --merge.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
fuzz_build=$(cd "${2:-build-fuzz}" && pwd)
sim="$build/sim/bms-sim"
cli="$build/cli/bms-cli"
seeds="$fuzz_build/fuzz/bms-fuzz-seeds"
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT

# start NAME ARGS...: a simulator; its first lines tell the port or the pty.
start() {
  local name=$1
  shift
  "$sim" "$@" >"$work/$name.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    grep -qE '^(listening|pty) ' "$work/$name.out" && return 0
    sleep 0.05
  done
  echo "fuzz-seeds: $name did not start" >&2
  return 1
}
port() { sed -n 's/^listening .*:\([0-9]*\)$/\1/p' "$work/$1.out" | head -1; }
pty() { sed -n 's/^pty //p' "$work/$1.out" | head -1; }

# capture NAME BMS-CLI-ARGS...: one session, its seeds.
capture() {
  local name=$1 relay=()
  shift
  [[ " $* " == *" --relay "* ]] && relay=(--relay)
  "$cli" --capture "$work/$name.cap" "$@" >/dev/null 2>&1 || true
  "$seeds" "$work/$name.cap" fuzz/corpus "${relay[@]}"
}

start direct --mode direct --port 0 --bics 3 --env-sensors 2 --charger vout=400 --factory-prefix 09A130 \
  --board 2:cells=12,sensors=6,vmask=0F0F,tmask=03
tcp=127.0.0.1:$(port direct)
capture info --tcp "$tcp" info
capture backup --tcp "$tcp" --window 4 backup --with-calibration "$work/backup.json"
capture watch --tcp "$tcp" watch --count 4
capture cells --tcp "$tcp" cells --all

start faults --mode direct --port 0 --faults FF --warnings 5A --refuse cell.charge_end_voltage --nak
capture faults --tcp "127.0.0.1:$(port faults)" set cell.charge_end_voltage=3600

start relay --mode relay --port 0 --password 123456 --ping-ms 200
BMS_PASSWORD=123456 capture relay --relay "127.0.0.1:$(port relay)" watch --count 2
BMS_PASSWORD=654321 capture refused --relay "127.0.0.1:$(port relay)" info

start serial --mode serial --bics 2
capture serial --serial "$(pty serial)" watch --count 2
