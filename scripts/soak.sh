#!/usr/bin/env bash
# Soak run, not part of CI: the real tool (bms-soak, the main window over the
# real transports) against bms-sim with faults for SECONDS (default 3600).
# The simulator drops, damages, splits and floods lines, cuts the connection
# mid-line after 50 to 300 replies, and is restarted every BMS_SOAK_CYCLE
# seconds (default 180, at most a third of the run); the driver presses Start
# whenever the link is idle. Prints the driver's reports, then a summary.
#   scripts/soak.sh 120      two minutes
# BMS_SOAK_FAULTS overrides the simulator's fault options, BMS_BUILD_DIR the
# build directory (default build-soak), BMS_SOAK_KEEP=1 keeps the logs.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-3600}"
faults="${BMS_SOAK_FAULTS:---drop 0.05 --garble 0.05 --split --flood 50}"
build="${BMS_BUILD_DIR:-build-soak}"
case "$seconds" in '' | *[!0-9]* | 0)
  echo "usage: scripts/soak.sh [SECONDS]" >&2
  exit 2
  ;;
esac
cycle="${BMS_SOAK_CYCLE:-$((seconds / 3 < 180 ? seconds / 3 : 180))}"
[ "$cycle" -ge 5 ] || cycle=5

bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBMS_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target bms-sim bms-soak

work="$(mktemp -d "${TMPDIR:-/tmp}/bms-soak.XXXXXX")"
sim=""
driver=""
# shellcheck disable=SC2317 # called by the trap
cleanup() {
  if [ -n "$driver" ]; then kill "$driver" 2>/dev/null || true; fi
  if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  if [ "${BMS_SOAK_KEEP:-0}" = 1 ]; then
    echo "logs kept in $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

# One simulator run; $1 is the port (0 picks one), $2 the run's number.
start_sim() {
  local after=$((50 + RANDOM % 250))
  # shellcheck disable=SC2086 # the fault options are meant to split
  "$build/sim/bms-sim" --mode direct --port "$1" --bics 4 --ping-ms 2000 --seed "$2" $faults \
    --disconnect-after "$after" >"$work/sim-$2.log" 2>"$work/sim-$2.err" &
  sim=$!
  for _ in $(seq 100); do
    grep -q '^listening ' "$work/sim-$2.log" 2>/dev/null && return 0
    kill -0 "$sim" 2>/dev/null || break
    sleep 0.05
  done
  echo "bms-sim did not start:" >&2
  cat "$work/sim-$2.err" >&2
  return 1
}

run=1
start_sim 0 "$run"
port="$(sed -n 's/^listening 127\.0\.0\.1://p' "$work/sim-$run.log" | head -n 1)"
echo "soak: ${seconds}s against bms-sim on 127.0.0.1:$port ($faults, restarted every ${cycle}s)"

QT_QPA_PLATFORM=offscreen "$build/tests/bms-soak" --port "$port" --seconds "$seconds" \
  > >(tee "$work/driver.log") 2>"$work/driver.err" &
driver=$!

# The driver runs the clock; restart the simulator until it has finished.
next=$((SECONDS + cycle))
while kill -0 "$driver" 2>/dev/null; do
  if [ "$SECONDS" -ge "$next" ]; then
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
    run=$((run + 1))
    start_sim "$port" "$run" || break
    next=$((SECONDS + cycle))
  fi
  sleep 1
done
status=0
wait "$driver" || status=$?
kill "$sim" 2>/dev/null || true
wait "$sim" 2>/dev/null || true
sim=""
driver=""

# What the simulators saw, summed over their runs (a run cut short by the end
# of the soak prints its summary on SIGTERM too).
awk '/^summary /{for (i = 2; i <= NF; i++) {split($i, kv, "="); sum[kv[1]] += kv[2]}}
     /^disconnected$/{cuts++}
     END {printf "sim summary: runs=%d received=%d sent=%d dropped=%d garbled=%d cut_mid_line=%d\n",
          '"$run"', sum["received"], sum["sent"], sum["dropped"], sum["garbled"], cuts}' "$work"/sim-*.log
if [ -s "$work/driver.err" ]; then
  echo "driver's messages (last 20 lines):"
  tail -n 20 "$work/driver.err"
fi
grep -q '^soak summary' "$work/driver.log" || {
  echo "soak: the driver ended without a summary (status $status)" >&2
  exit 1
}
exit "$status"
